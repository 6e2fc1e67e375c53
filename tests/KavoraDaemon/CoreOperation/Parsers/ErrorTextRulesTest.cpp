/*
 * Checks how KavoraErrorTextRules turns the tool's error lines into reasons, file names and
 * descriptions. Some tests call the filters and path extractors directly, while two parameterized
 * suites send LineCase rows through errorDictionary and errorDictionaryDedupFlow. Both return a
 * flat string list: a reason, then its file and, for deduplicated names, two further entries. The
 * last test passes such groups to updateErrorFileData, so the order and spacing pinned in the rows
 * matter there too.
 */
#include "KavoraDaemon/CoreOperation/KavoraErrorTextRules.h"
#include "tests/KavoraDaemon/CoreOperation/Parsers/ParserTestSupport.h"
#include "tests/Support/QtPrinters.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using Rules = KavoraErrorTextRules;

namespace {

struct LineCase
{
    const char *name;
    QString line;
    // Flat and ordered: reason, file, then seek id and checksum where the name carries them. An
    // empty list means the line is not taken as an error.
    QStringList details;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// LineCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const LineCase &c, std::ostream *out)
{
    *out << c.name;
}

// "Error Info: [<session time>] " and the rest.
QRegularExpression errorInfo(const QString &rest)
{
    // The time is matched by its digit pattern alone because it changes with every run. The rest
    // is escaped so that dots or brackets in a path match literally.
    return QRegularExpression(QStringLiteral("^Error Info: \\[\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\\] ")
                              + QRegularExpression::escape(rest) + QLatin1Char('$'));
}

} // namespace

TEST(ErrorTextRules, FilterTheToolsTextBeforeClassifying)
{
    // A text of nothing but line breaks must come back null; isNull is stricter here than a
    // comparison with an empty string.
    EXPECT_TRUE(Rules::filteredErrorStringWithoutSpace(QStringLiteral("\n\r\n")).isNull());
    // Line breaks go from both ends, but the one between a and b stays.
    EXPECT_EQ(Rules::filteredErrorStringWithoutSpace(QStringLiteral("\r\na\nb\n\n")), QStringLiteral("a\nb"));
    // The closing sentence is removed together with its own line break, while the break that ends
    // the line before it is kept.
    EXPECT_EQ(Rules::filterSkipMessageString(
                  QStringLiteral("IOERROR: [/a], : x\nkvstova error: some files could not be transferred (code 23)\n")),
              QStringLiteral("IOERROR: [/a], : x\n"));
    // Another letter case of the sentence: the whole text stays.
    EXPECT_EQ(Rules::filterSkipMessageString(QStringLiteral("KVSTOVA ERROR: Some files could not be transferred")),
              QStringLiteral("KVSTOVA ERROR: Some files could not be transferred"));
}

TEST(ErrorTextRules, PathOfAnErrorLine)
{
    // The path runs between the outer brackets, so the inner pair around "draft" stays part of the
    // name.
    EXPECT_EQ(Rules::pathvalueForError(QStringLiteral("IOERROR: [/a/[draft] b.txt], : reason")),
              QStringLiteral("/a/[draft] b.txt"));
    EXPECT_EQ(Rules::pathvalueForError(QStringLiteral("SFERROR: [/a/b]")), QStringLiteral("/a/b"));
    // With no brackets, what follows the SFERROR word is returned untrimmed, hence the leading
    // space.
    EXPECT_EQ(Rules::pathvalueForError(QStringLiteral("SFERROR /a/b")), QStringLiteral(" /a/b"));
    // QString compares null and empty as equal, so this pins only that there is no text. The two
    // checks below ask for null when one bracket of the pair is absent.
    EXPECT_EQ(Rules::pathvalueForError(QStringLiteral("x []")), QString(""));
    EXPECT_TRUE(Rules::pathvalueForError(QStringLiteral("no path here [")).isNull());
    EXPECT_TRUE(Rules::pathvalueForError(QStringLiteral("closing only]")).isNull());
    // Here the name is delimited by double quotes instead of brackets; a line without them gives
    // null.
    EXPECT_EQ(Rules::getFileNameFromSkippingError(QStringLiteral("skipping non-regular file \"/a/fifo\"")),
              QStringLiteral("/a/fifo"));
    EXPECT_TRUE(Rules::getFileNameFromSkippingError(QStringLiteral("skipping directory /a")).isNull());
}

class PlainErrorLines : public ::testing::TestWithParam<LineCase>
{
protected:
    TempRoot root;
};

TEST_P(PlainErrorLines, GiveReasonAndFile)
{
    EXPECT_EQ(Rules::errorDictionary(GetParam().line), GetParam().details);
}

// Permission errors keep the tool's wording and number, while a missing file or a long name gets a
// fixed text. "error in file write for [...]" is cut before "for", which leaves the trailing space
// in the reason. WriteFailedTooLarge yields two reason and file pairs in one list, so four entries
// here do not mean seek id and checksum. A known error without a path keeps an empty file entry,
// so that the pairs stay aligned.
INSTANTIATE_TEST_SUITE_P(
    ToolLines, PlainErrorLines,
    ::testing::Values(
        LineCase{"Unreadable", "IOERROR: [/home/ann/a b.txt], : Permission denied (13)",
                 {"Reason: Permission denied (13)", "/home/ann/a b.txt"}},
        LineCase{"Missing", "IOERROR: [/home/ann/gone.txt], : No such file or directory (2)",
                 {"Reason: File / Folder does not exist", "/home/ann/gone.txt"}},
        LineCase{"BracketsInName", "IOERROR: [/a/[draft] v2.txt], : No such file or directory (2)",
                 {"Reason: File / Folder does not exist", "/a/[draft] v2.txt"}},
        LineCase{"FileWriteNamesTheFileAfterFor", "error in file write for [/media/usb/forms.iso]",
                 {"Reason:error in file write ", "/media/usb/forms.iso"}},
        LineCase{"NonRegular", "skipping non-regular file \"/home/ann/fifo\"",
                 {"Reason: skipping non-regular file", "/home/ann/fifo"}},
        LineCase{"Travine", "SFERROR: [/a/b] (in travine), Reason: read error", {"Reason: read error", "/a/b"}},
        LineCase{"LongName", "IOERROR: [/a/long-name.txt], : File name too long (36)",
                 {"Reason: file name too long", "/a/long-name.txt"}},
        LineCase{"WriteFailedTooLarge",
                 "IOERROR: [/media/usb/big.iso], : write failed on /media/usb/big.iso: File too large (27)",
                 {"Reason: write failed on /media/usb/big.iso: File too large (27)", "/media/usb/big.iso",
                  "Reason: Write failed. File too large", "/media/usb/big.iso"}},
        LineCase{"DirectoryNotEmptyWithoutName", "delete_file: rmdir(/a/b) failed: Directory not empty",
                 {"Reason: A directory name with the same file name already exists", ""}},
        LineCase{"DeduplicatedNameTakesItsFirstPart", "IOERROR: [/a/b.txt$$$1234$$$abcd], : Permission denied (13)",
                 {"Reason: Permission denied (13)", "/a/b.txt"}},
        LineCase{"NoErrorLine", "kvstova: failed to connect to store (443): connection refused (111)", {}}));

class DeduplicatedErrorLines : public ::testing::TestWithParam<LineCase>
{
protected:
    TempRoot root;
};

TEST_P(DeduplicatedErrorLines, CarrySeekIdAndChecksum)
{
    EXPECT_EQ(Rules::errorDictionaryDedupFlow(GetParam().line), GetParam().details);
}

// "/a/b.txt$$$1234$$$abcd" splits at "$$$" into file, seek id and checksum. The invalid entry is
// laid out differently: the file ends at the colon, the checksum 0123abcd follows it, and the last
// "$" field, 33, becomes the third entry. A plain name gives two entries, so the list size has to
// be checked before the third is read. A missing-file text without a name gives an empty list
// here.
INSTANTIATE_TEST_SUITE_P(
    ToolLines, DeduplicatedErrorLines,
    ::testing::Values(
        LineCase{"Unreadable", "IOERROR: [/a/b.txt$$$1234$$$abcd], : Permission denied (13)",
                 {"Reason: Permission denied (13)", "/a/b.txt", "1234", "abcd"}},
        LineCase{"InvalidEntry",
                 "kvstova error: invalid entry found in --files-from file "
                 "[/a/b.txt:0123abcd$00000000001700000000$00000000000000000042$11$22$33]",
                 {"Reason:Invalid entry found", "/a/b.txt", "33", "0123abcd"}},
        LineCase{"Missing", "IOERROR: [/a/gone.txt$$$55$$$ffee], : No such file or directory (2)",
                 {"Reason: File / Folder does not exist", "/a/gone.txt", "55", "ffee"}},
        LineCase{"MissingWithoutName", "stat: No such file or directory", {}},
        LineCase{"PlainName", "IOERROR: [/a/b.txt], : Permission denied (13)",
                 {"Reason: Permission denied (13)", "/a/b.txt"}}));

TEST(ErrorTextRules, DescriptionOfOneGroup)
{
    TempRoot root;
    // Groups of two or four entries are described; an empty group and one of three give null.
    EXPECT_TRUE(Rules::updateErrorFileData({}).isNull());
    EXPECT_TRUE(Rules::updateErrorFileData({"Reason: x", "/a", "Reason: y"}).isNull());
    EXPECT_TRUE(Rules::updateErrorFileData({"Reason: x", "/a/b"}).contains(errorInfo("/a/b Reason: x")));
    // The seek id and checksum leave no trace in the description: the expected text equals that of
    // the two-entry group.
    EXPECT_TRUE(Rules::updateErrorFileData({"Reason: x", "/a/b", "12", "ab"}).contains(errorInfo("/a/b Reason: x")));

    // The description below includes the file's size, so the file has to exist with a known
    // length.
    const QString file = root.writeFile(QStringLiteral("media/usb/forms.iso"), QByteArray(1234, 'x'));
    // This is the reason exactly as the FileWriteNamesTheFileAfterFor row expects it, with no
    // space after the colon and one at the end.
    const QString description = Rules::updateErrorFileData({"Reason:error in file write ", file});
    EXPECT_TRUE(description.startsWith(QStringLiteral("[Error] [")));
    // Start and end are checked separately because the time between them varies. The three spaces
    // before "File size" are the reason's own trailing space plus two more.
    EXPECT_TRUE(description.endsWith(QStringLiteral("] File: ") + file + QStringLiteral(", Reason:error in file write   File size: ")
                                     + TRUtility::formatedFileSizeAsString(1234)
                                     + QStringLiteral(" Description: The destination drive format is of FAT32, so it "
                                                      "can backup files only up to 4 GB in size.")))
        << description.toStdString();
}
