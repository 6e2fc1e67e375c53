/*
 * Checks how one line of the tool's output, in bracketed columns or as an XML element, becomes key
 * and value pairs in a record. TRSYNCParser splits the line and hands each pair to the record's
 * Data method, value first and key second, and the kind of record decides which keys it keeps.
 * Records are reused from line to line, so many checks make sure that nothing of an earlier line
 * survives. TRXMLParserController is tested separately, as it reads a whole document and collects
 * attribute sets or network names. The last tests cover two records that interpret their values, a
 * folder size and a transfer rate.
 */
#include "CommonSources/StovaLib/FileTransferData.h"
#include "CommonSources/StovaLib/FileTransferRateData.h"
#include "CommonSources/StovaLib/FolderSizeData.h"
#include "CommonSources/StovaLib/LinkFileTransferData.h"
#include "CommonSources/StovaLib/SearchData.h"
#include "CommonSources/StovaLib/StovaFileListHandler.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/StovaLib/TRSYNCParserDictionaryData.h"
#include "CommonSources/StovaLib/TRXMLParserController.h"

#include <gtest/gtest.h>

namespace {

struct LineCase
{
    // Also becomes part of the test's name, so it must be unique among the rows and hold only
    // letters, digits or underscores.
    const char *name;
    QString line;
    // Chooses the column layout of a bracketed line. An XML line carries its own keys, and the XML
    // rows simply pass 0.
    int type;
    // 0 for a parsed line, -1 when the columns do not fit the type or the line is too short, and
    // -2 when the text has neither shape.
    int result;
    QVariantMap expected; // key -> value; keys not listed must be absent
};

// Builds a progress line of ten columns, with the name last. The numbers are padded with blanks on
// purpose: the parser must hand the padding on, so "[ 50]" is expected as " 50".
QString progressLine(const QString &fname)
{
    return QStringLiteral("[         0][   1048576][    524288][   2097152][    524288][ 50][1.25MB/s][00:00:02][FULL]")
           + QLatin1Char('[') + fname + QLatin1Char(']');
}

} // namespace

void PrintTo(const LineCase &c, std::ostream *out)
{
    *out << c.name;
}

class FlatAndXmlLines : public ::testing::TestWithParam<LineCase>
{
};

// Runs one row on a record that already holds something, then compares both the return value and
// the complete contents.
TEST_P(FlatAndXmlLines, GiveTheirValues)
{
    const LineCase &c = GetParam();
    TRSYNCParserDictionaryData record;
    // Data takes the value first and the key second, so this plants the key "left-over". No row
    // expects it, which proves that the record is emptied before a line is read, even for lines
    // that then fail.
    record.Data(QStringLiteral("stale"), QStringLiteral("left-over"));
    EXPECT_EQ(TRSYNCParser::ParseLineStr(c.line, &record, c.type), c.result);
    // Comparing whole maps catches a surplus key as well as a wrong value.
    EXPECT_EQ(record.dataDictionary, c.expected);
}

// The bracketed rows show that the last column runs to the final bracket: "/home/ann/a]b/[draft]
// v2].txt" stays whole although it holds brackets itself. A progress line with nine columns has no
// cumulative size, and the parser fills in a padded 0 so that readers find the key either way. In
// the XML rows, text before the element is skipped, and blanks or "/>" inside quotes do not end a
// value.
INSTANTIATE_TEST_SUITE_P(
    RealLines, FlatAndXmlLines,
    ::testing::Values(
        LineCase{"ProgressLine", progressLine(QStringLiteral("/home/ann/Documents/report.pdf")), 0, 0,
                 {{"offset", "         0"}, {"size", "   1048576"}, {"tottrf_sz", "    524288"},
                  {"tot_sz", "   2097152"}, {"cum_size", "    524288"}, {"per", " 50"},
                  {"rate_trf", "1.25MB/s"}, {"remain_time", "00:00:02"}, {"trf_type", "FULL"},
                  {"fname", "/home/ann/Documents/report.pdf"}}},
        LineCase{"NameWithBrackets", progressLine(QStringLiteral("/home/ann/a]b/[draft] v2].txt")), 7, 0,
                 {{"offset", "         0"}, {"size", "   1048576"}, {"tottrf_sz", "    524288"},
                  {"tot_sz", "   2097152"}, {"cum_size", "    524288"}, {"per", " 50"},
                  {"rate_trf", "1.25MB/s"}, {"remain_time", "00:00:02"}, {"trf_type", "FULL"},
                  {"fname", "/home/ann/a]b/[draft] v2].txt"}}},
        LineCase{"ProgressWithoutCumulativeSize",
                 QStringLiteral("[0][10][10][20][ 50][1kB/s][00:00:01][INCREMENTAL][/home/ann/x.txt]"), 0, 0,
                 {{"offset", "0"}, {"size", "10"}, {"tottrf_sz", "10"}, {"tot_sz", "20"},
                  {"cum_size", "              0"}, {"per", " 50"}, {"rate_trf", "1kB/s"},
                  {"remain_time", "00:00:01"}, {"trf_type", "INCREMENTAL"}, {"fname", "/home/ann/x.txt"}}},
        LineCase{"Listing", QStringLiteral("[2024/03/05 14:07:09][      2048][3][0][/home/ann/photo one.jpg]"), 1, 0,
                 {{"mod_time", "2024/03/05 14:07:09"}, {"size", "      2048"}, {"file_ver", "3"},
                  {"in_trash", "0"}, {"fname", "/home/ann/photo one.jpg"}}},
        LineCase{"PermissionListing", QStringLiteral("[-rw-r--r--][12][1][2024/01/01 00:00:00][/a]"), 2, 0,
                 {{"perm", "-rw-r--r--"}, {"size", "12"}, {"file_ver", "1"},
                  {"mod_time", "2024/01/01 00:00:00"}, {"fname", "/a"}}},
        LineCase{"Version", QStringLiteral("[2024/01/01 00:00:00][100][4]"), 3, 0,
                 {{"mod_time", "2024/01/01 00:00:00"}, {"size", "100"}, {"ver", "4"}}},
        LineCase{"Deletion", QStringLiteral("[deleting][/home/ann/old.txt]"), 4, 0,
                 {{"op", "deleting"}, {"fname", "/home/ann/old.txt"}}},
        LineCase{"Quota", QStringLiteral("[1073741824][5123]"), 5, 0,
                 {{"quota_used", "1073741824"}, {"files_count", "5123"}}},
        LineCase{"FolderSize", QStringLiteral("[4096][2]"), 6, 0, {{"folder_size", "4096"}, {"files_count", "2"}}},
        LineCase{"NoPermissionVersion", QStringLiteral("[-rw-------][1][2024/01/01 00:00:00][/b]"), 8, 0,
                 {{"perm", "-rw-------"}, {"size", "1"}, {"mod_time", "2024/01/01 00:00:00"}, {"fname", "/b"}}},
        LineCase{"TooFewColumns", QStringLiteral("[1][2]"), 1, -1, {}},
        LineCase{"TypeWithoutColumns", QStringLiteral("[1][2]"), 9, -1, {}},
        LineCase{"OneCharacter", QStringLiteral("["), 0, -1, {}},
        LineCase{"NeitherShape", QStringLiteral("done"), 0, -2, {}},
        LineCase{"XmlItem",
                 QStringLiteral("<item fname=\"/home/ann/My Files/a.txt\" size=\"12\" mod_time=\"2024/01/02 10:00:00\" "
                                "restype=\"F\" in_trash=\"0\" file_ver=\"1\"/>"),
                 0, 0,
                 {{"fname", "/home/ann/My Files/a.txt"}, {"size", "12"}, {"mod_time", "2024/01/02 10:00:00"},
                  {"restype", "F"}, {"in_trash", "0"}, {"file_ver", "1"}}},
        LineCase{"XmlEntities",
                 QStringLiteral("<item fname=\"/a&amp;b &lt;c&gt; &quot;q&quot; &apos;s&apos; &#65;&#x42;&#x1F600;\" "
                                "note=\"&amp;lt; &bogus; &#xZZ; AT&T\" />"),
                 0, 0,
                 {{"fname", QString::fromUtf8("/a&b <c> \"q\" 's' AB\xF0\x9F\x98\x80")},
                  {"note", "&lt; &bogus; &#xZZ; AT&T"}}},
        LineCase{"TextBeforeElement", QStringLiteral("progress: <item fname=\"x.txt\" size=\"1\"/>"), 0, 0,
                 {{"fname", "x.txt"}, {"size", "1"}}},
        LineCase{"ElementClosedWithoutSlash", QStringLiteral("<item a=\"1\" b=\"2\">"), 0, 0, {{"a", "1"}}},
        LineCase{"QuotedBlanksAndSlash", QStringLiteral("<r fname=\"/x y/z w\" v=\"a /> b\"/>"), 0, 0,
                 {{"fname", "/x y/z w"}, {"v", "a /> b"}}}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

// Walks one element from token to token. The result is the offset where the next token starts, 0
// when no token follows, and -1 for a start beyond the text. A loop over tokens must stop on both,
// since taking 0 as an offset would start the line again.
TEST(TRSYNCParser, LocatesTokenEnds)
{
    // Counted from 0, the blanks stand at 2, 7 and 10, the slash at 16 and the closing bracket at
    // 17, in a text of 18 characters. The blank at 7 lies inside quotes, so the second token runs
    // on to the one at 10.
    const QString line = QStringLiteral("<i a=\"1 2\" b=\"3\"/>");
    EXPECT_EQ(TRSYNCParser::LocateNextDataLocation(line, 0), 3);  // after "<i "
    EXPECT_EQ(TRSYNCParser::LocateNextDataLocation(line, 3), 11); // the blank inside quotes is skipped
    EXPECT_EQ(TRSYNCParser::LocateNextDataLocation(line, 11), 17); // the ">" of "/>"
    EXPECT_EQ(TRSYNCParser::LocateNextDataLocation(line, 17), 0);
    // Offset 16 is the slash itself: with only the element's end left there is no token, just as
    // at 17.
    EXPECT_EQ(TRSYNCParser::LocateNextDataLocation(line, 16), 0); // at "/>"
    // Offset 18 equals the length, so there is nothing left to read.
    EXPECT_EQ(TRSYNCParser::LocateNextDataLocation(line, 18), -1);
    // A text of 5 characters with no blank after it gives 6, as if a separator stood at the end.
    // The result can therefore be larger than the length.
    EXPECT_EQ(TRSYNCParser::LocateNextDataLocation(QStringLiteral("a=\"1\""), 0), 6);
}

TEST(TRSYNCParser, ExtractsKeyAndValue)
{
    QString key;
    QString value;
    // The token still carries the blank that ended it, as LocateNextDataLocation would cut it; the
    // value comes without blank or quotes.
    EXPECT_EQ(TRSYNCParser::ExtractData(QStringLiteral("size=\"42\" "), &key, &value), 0);
    EXPECT_EQ(key, QStringLiteral("size"));
    EXPECT_EQ(value, QStringLiteral("42"));
    // The element's opening word holds no key and value, and is refused with -1.
    EXPECT_EQ(TRSYNCParser::ExtractData(QStringLiteral("<item "), &key, &value), -1);
}

// A web reply arrives with a document head and an enclosing tree element, which are no records.
// They give -2, so a caller can tell them from a parsed item.
TEST(TRSYNCParser, WebRepliesSkipHeadAndTree)
{
    TRSYNCParserDictionaryData record;
    EXPECT_EQ(TRSYNCParser::xmlWebParseStringData(QStringLiteral("<?xml version=\"1.0\"?>"), &record), -2);
    EXPECT_EQ(TRSYNCParser::xmlWebParseStringData(QStringLiteral("<tree message=\"SUCCESS\">"), &record), -2);
    EXPECT_EQ(TRSYNCParser::xmlWebParseStringData(QStringLiteral("</tree>"), &record), -2);
    // The tree element does carry an attribute, message, yet nothing of it may reach the record.
    EXPECT_TRUE(record.dataDictionary.isEmpty());
    EXPECT_EQ(TRSYNCParser::xmlWebParseStringData(QStringLiteral("<item resname=\"a\" lmd=\"b\"/>"), &record), 0);
    EXPECT_EQ(record.dataDictionary.value(QStringLiteral("resname")), QStringLiteral("a"));
}

// Feeds two lines to the same record, the second with fewer keys than the first.
TEST(TRSYNCParser, RecordsKeepOnlyTheLastLine)
{
    LinkFileTransferData link;
    ASSERT_EQ(TRSYNCParser::ParseLineStr(QStringLiteral("<item status=\"SUCCESS\" fname=\"/a\" fileSize=\"9\" "
                                                        "checksum=\"abc\" fullPathSeekID=\"7\" mpc=\"mac\"/>"),
                                         &link, 0),
              0);
    EXPECT_EQ(link.fileSize(), QStringLiteral("9"));
    EXPECT_EQ(link.mpc(), QStringLiteral("mac"));
    ASSERT_EQ(TRSYNCParser::ParseLineStr(QStringLiteral("<item status=\"FILE IN SYNC\" fname=\"/b\"/>"), &link, 0), 0);
    EXPECT_EQ(link.status(), QStringLiteral("FILE IN SYNC"));
    EXPECT_EQ(link.fname(), QStringLiteral("/b"));
    // The first line set these fields and the second does not name them. If they still held "9",
    // "abc" or "mac", the second file would be shown with the first one's details.
    EXPECT_TRUE(link.fileSize().isEmpty());
    EXPECT_TRUE(link.checksum().isEmpty());
    EXPECT_TRUE(link.mpc().isEmpty());
}

// Sends lines to three kinds of record and reads them back through their accessors, whose names
// often differ from the keys: restype is read with fileType, and thumb with thumbnail.
TEST(TRSYNCParser, FillsEachRecordKindByItsKeys)
{
    FileTransferData transfer;
    ASSERT_EQ(TRSYNCParser::ParseLineStr(QStringLiteral("<f mod_time=\"t\" enc_name=\"e\" mpc=\"m\" folder_id=\"9\" "
                                                        "unknown=\"u\"/>"),
                                         &transfer, 0),
              0);
    // The description lists the four fields the line gave and leaves out the ones that were not
    // set. The key "unknown" leaves no trace.
    EXPECT_EQ(transfer.description(), QStringLiteral("mModTime t \nmEncFile e \nmMPCName m \nmFolderID 9"));

    StovaFileListHandler listing;
    ASSERT_EQ(TRSYNCParser::ParseLineStr(QStringLiteral("<i fname=\"/d\" restype=\"D\" size=\"0\" file_ver=\"2\" "
                                                        "mod_time=\"m\" thumb=\"1\" in_trash=\"1\" ref_id=\"r\"/>"),
                                         &listing, 0),
              0);
    EXPECT_EQ(listing.fileName(), QStringLiteral("/d"));
    EXPECT_EQ(listing.fileType(), QStringLiteral("D"));
    EXPECT_EQ(listing.thumbnail(), QStringLiteral("1"));
    EXPECT_EQ(listing.inTrash(), QStringLiteral("1"));
    EXPECT_EQ(listing.refId(), QStringLiteral("r"));

    SearchData hit;
    // Type 2 has five columns: permissions, size, version, time and name. The name "/s]x" keeps
    // its inner bracket because the last bracket of the line closes the column.
    ASSERT_EQ(TRSYNCParser::ParseLineStr(QStringLiteral("[-rw-r--r--][5][1][2024/01/01 00:00:00][/s]x]"), &hit, 2), 0);
    EXPECT_EQ(hit.Permissions(), QStringLiteral("-rw-r--r--"));
    EXPECT_EQ(hit.FilePath(), QStringLiteral("/s]x"));
    EXPECT_EQ(hit.FileVersion(), QStringLiteral("1"));
}

TEST(TRXMLParserController, CollectsAttributeSetsInOrder)
{
    // Four elements are opened but only two carry attributes. The tree and the empty element add
    // no set, and the text inside the second item is ignored.
    TRXMLParserController parser(QByteArrayLiteral("<?xml version=\"1.0\"?><tree><item message=\"SUCCESS\" acctype=\"KAVORA\"/>"
                                                   "<empty/><item accstat=\"Y\">text</item></tree>"));
    EXPECT_TRUE(parser.parseXML());
    const auto items = parser.iTemArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toMap().value(QStringLiteral("acctype")), QStringLiteral("KAVORA"));
    EXPECT_EQ(items[1].toMap().value(QStringLiteral("accstat")), QStringLiteral("Y"));
    // The sets stay in the parser until they are reset.
    parser.resetItems();
    EXPECT_TRUE(parser.iTemArray().isEmpty());

    // The text breaks off inside the second item. parseXML reports the failure, but the first item
    // remains in the list, so the return value has to be checked before the items are trusted to
    // be complete.
    TRXMLParserController broken(QByteArrayLiteral("<tree><item a=\"1\"/><item b="));
    EXPECT_FALSE(broken.parseXML());
    EXPECT_EQ(broken.iTemArray().size(), 1);
}

// A device's network list: only an "ap" with both texts counts, the name
// is percent-decoded, and texts never leak from one "ap" into the next.
TEST(TRXMLParserController, PairsEachAccessPointsNameWithItsAddress)
{
    // The order of the entries is what tests the leak: a name without an address is followed
    // directly by an address without a name. If texts were carried over, "NoAddress" would be
    // paired with the next entry's ip.
    TRXMLParserController parser(QByteArrayLiteral("<root><wifi_client>"
                                                   "<ap><SSID>Home%20Net</SSID><ip>192.168.1.20</ip></ap>"
                                                   "<ap><SSID>NoAddress</SSID></ap>"
                                                   "<ap><ip>10.0.0.9</ip></ap>"
                                                   "<ap><SSID>Caf%C3%A9</SSID><ip>172.16.0.4</ip></ap>"
                                                   "</wifi_client></root>"));
    EXPECT_TRUE(parser.parseXML());
    // "%C3%A9" is two bytes of UTF-8 for one letter, so the decoding has to join the bytes before
    // it makes characters of them.
    const QMap<QString, QString> expected = {{QStringLiteral("Home Net"), QStringLiteral("192.168.1.20")},
                                             {QString::fromUtf8("Caf\xc3\xa9"), QStringLiteral("172.16.0.4")}};
    EXPECT_EQ(parser.ssidIP(), expected);
}

namespace {

// Pairs a key with a pointer to the accessor that reads it. Being a template, it lets one check
// run over tables for different record classes.
template <class Record>
struct FieldCase
{
    const char *key;
    QString (Record::*read)() const;
};

// Every key a transfer or link record keeps, with the accessor that gives it.
const FieldCase<FileTransferData> kTransferFields[] = {
    {"offset", &FileTransferData::offset},
    {"size", &FileTransferData::size},
    {"tottrf_sz", &FileTransferData::tottrf_sz},
    {"tot_sz", &FileTransferData::tot_sz},
    {"cum_size", &FileTransferData::cum_size},
    {"per", &FileTransferData::per},
    {"rate_trf", &FileTransferData::rate_trf},
    {"remain_time", &FileTransferData::remain_time},
    {"trf_type", &FileTransferData::trf_type},
    {"fname", &FileTransferData::fname},
    {"file_ver", &FileTransferData::file_ver},
    {"mpc", &FileTransferData::mpc},
    {"enc_name", &FileTransferData::enc_name},
    {"folder_id", &FileTransferData::folder_id},
    {"mod_time", &FileTransferData::mod_time},
    {"chk", &FileTransferData::chk},
    {"checksum_changed", &FileTransferData::checksum_changed},
    {"initial_checksum", &FileTransferData::initial_checksum},
    {"version", &FileTransferData::version},
    {"complete_seekid", &FileTransferData::complete_seekid},
};
// The keys a link record has beyond those of a transfer record. A new field needs a row in the
// matching table, or the test below will not look at it.
const FieldCase<LinkFileTransferData> kLinkFields[] = {
    {"checksum", &LinkFileTransferData::checksum},
    {"fileSeekID", &LinkFileTransferData::fileSeekID},
    {"folderSeekID", &LinkFileTransferData::folderSeekID},
    {"fullPathSeekID", &LinkFileTransferData::fullPathSeekID},
    {"mdt", &LinkFileTransferData::mdt},
    {"status", &LinkFileTransferData::status},
    {"fileSize", &LinkFileTransferData::fileSize},
};

// Each field of the record: the line's value under the line's key, null
// under every other.
template <class Record, class Fields>
void expectOnlyField(const Record &record, const Fields &fields, const char *lineKey)
{
    // The line's key need not be in the table at all. Then every field must be null, which is how
    // a transfer record is shown to ignore a link key such as "checksum".
    for (const auto &field : fields) {
        // A link record is also read through pointers to FileTransferData accessors. This compiles
        // because LinkFileTransferData derives from that class.
        const QString value = (record.*field.read)();
        // Compares the characters and not the pointers, as equal keys may come from different
        // literals.
        if (qstrcmp(field.key, lineKey) == 0)
            EXPECT_EQ(value, QStringLiteral("value of %1").arg(QLatin1String(lineKey)));
        else
            EXPECT_TRUE(value.isNull()) << field.key << " after a line of " << lineKey;
    }
}

} // namespace

// A line of one key fills that key's field and no other; a transfer record
// keeps the transfer keys only. The records are reused, as the parsers do.
TEST(TRSYNCParser, EachKeyFillsItsOwnField)
{
    // Both records live through the whole loop, so a value left from the previous key would show
    // up as a second filled field.
    LinkFileTransferData link;
    FileTransferData transfer;
    // The two tables give 20 and 7 keys, so 27 lines are parsed into each record.
    QList<const char *> keys;
    for (const auto &field : kTransferFields)
        keys << field.key;
    for (const auto &field : kLinkFields)
        keys << field.key;
    for (const char *key : std::as_const(keys)) {
        // The single argument replaces both places of "%1". For the key "per" the line reads <item
        // per="value of per" unknown="u"/>, and a value that lands in the wrong field can be
        // recognised by its text.
        const QString line = QStringLiteral("<item %1=\"value of %1\" unknown=\"u\"/>").arg(QLatin1String(key));
        ASSERT_EQ(TRSYNCParser::ParseLineStr(line, &link, 0), 0);
        ASSERT_EQ(TRSYNCParser::ParseLineStr(line, &transfer, 0), 0);
        expectOnlyField(link, kTransferFields, key);
        expectOnlyField(link, kLinkFields, key);
        // For the seven link keys, this call expects a transfer record with no field set.
        expectOnlyField(transfer, kTransferFields, key);
    }
}

// An empty value is a value: readers tell it from an absent key, in the XML
// form and in the token split alike.
TEST(TRSYNCParser, EmptyValuesAreNotAbsentKeys)
{
    FileTransferData record;
    ASSERT_EQ(TRSYNCParser::ParseLineStr(QStringLiteral("<item per=\"\" fname=\"/a\" file_ver=\"\"/>"), &record, 0), 0);
    // isEmpty is also true for a null string, so it cannot tell an empty value from an absent key.
    // The isNull check on the next line does that.
    EXPECT_TRUE(record.per().isEmpty());
    EXPECT_FALSE(record.per().isNull());
    EXPECT_FALSE(record.file_ver().isNull());
    // The line has no rate_trf, and this is how absence looks to a reader: null and not merely
    // empty.
    EXPECT_TRUE(record.rate_trf().isNull());
    EXPECT_EQ(record.fname(), QStringLiteral("/a"));

    QString key;
    QString value;
    ASSERT_EQ(TRSYNCParser::ExtractData(QStringLiteral("per=\"\" "), &key, &value), 0);
    EXPECT_EQ(key, QStringLiteral("per"));
    EXPECT_TRUE(value.isEmpty());
    EXPECT_FALSE(value.isNull());
    // Even a null input must decode to an empty string that is not null, or an empty value would
    // turn into an absent one on its way through the decoder. On the next line the bare "&" before
    // "c" starts no entity and is kept.
    EXPECT_FALSE(TRSYNCParser::stringByDecodingXMLEntities(QStringView()).isNull());
    EXPECT_EQ(TRSYNCParser::stringByDecodingXMLEntities(QStringView(u"a&amp;b&c")), QStringLiteral("a&b&c"));
}

// A size line of the tool gives its two whole numbers; a value that is not
// one (it would be shown as the folder's size) is left out, the line's
// other value kept; the record holds the last line only.
TEST(FolderSizeData, TakesTheTwoWholeNumbersOfASizeLineAndNothingElse)
{
    // An empty expected text means that the value was left out. The two values are judged
    // separately, so a refused size does not cost the line its file count. Eighteen digits are
    // kept and nineteen are not, although that number would still fit a signed 64-bit integer. The
    // row with character references decodes to Arabic-Indic digits, which do not count as digits
    // here.
    const struct
    {
        const char *line;
        const char *size;
        const char *count;
    } cases[] = {
        {"<item folder_size=\"4096\" files_count=\"3\"/>", "4096", "3"},
        {"<item folder_size=\"0\" files_count=\"0\"/>", "0", "0"},
        {"<item files_count=\"12\"/>", "", "12"},
        {"<item folder_size=\"123456789012345678\"/>", "123456789012345678", ""},
        {"<item folder_size=\"1234567890123456789\" files_count=\"2\"/>", "", "2"},
        {"<item folder_size=\"-1\" files_count=\"2\"/>", "", "2"},
        {"<item folder_size=\"12 GB\" files_count=\"1e3\"/>", "", ""},
        {"<item folder_size=\"\" files_count=\"\"/>", "", ""},
        {"<item folder_size=\"&#x661;&#x662;\"/>", "", ""},
        {"<item size=\"55\" fname=\"a\"/>", "", ""},
    };
    // One record serves all the rows. The third line gives no size, so without clearing it would
    // still show the "0" of the second.
    FolderSizeData record;
    for (const auto &c : cases) {
        // Type 6 is the folder size layout, but these lines are XML and bring their keys with
        // them.
        ASSERT_EQ(TRSYNCParser::ParseLineStr(QLatin1String(c.line), &record, 6), 0) << c.line;
        EXPECT_EQ(record.folderSize(), QLatin1String(c.size)) << c.line;
        EXPECT_EQ(record.totalFilesCount(), QLatin1String(c.count)) << c.line;
    }
}

// A rate reading takes the transfer type and the rate of a line and nothing
// else: a line of other keys, the progress line's own "rate_trf" among them,
// leaves it as it was, and a line of its keys replaces both.
TEST(FileTransferRateData, TakesItsTwoKeysOnly)
{
    // The constructor takes the type first and the rate second. Both are strings, so a swap would
    // compile.
    FileTransferRateData reading(QStringLiteral("FULL"), QStringLiteral("1.00kB/s"));
    // Value first, key second. The key this record listens to is "trf_rate"; the progress line's
    // "rate_trf" differs only in word order and must not change the reading.
    reading.Data(QStringLiteral("2.00MB/s"), QStringLiteral("rate_trf"));
    reading.Data(QStringLiteral("x"), QStringLiteral("fname"));
    EXPECT_EQ(reading.FileTransferType(), QStringLiteral("FULL"));
    EXPECT_EQ(reading.FileTransferRate(), QStringLiteral("1.00kB/s"));

    ASSERT_EQ(TRSYNCParser::ParseLineStr(QStringLiteral("<item trf_type=\"upload\" trf_rate=\"512kB/s\" bwrate=\"9\"/>"),
                                         &reading, 0),
              0);
    EXPECT_EQ(reading.FileTransferType(), QStringLiteral("upload"));
    EXPECT_EQ(reading.FileTransferRate(), QStringLiteral("512kB/s"));
    // 512 times 1024 is 524288 bytes: the "k" of the tool counts in steps of 1024.
    EXPECT_DOUBLE_EQ(reading.bytesPerSecond(), 512 * 1024);
    // Unlike the direct Data calls above, a parsed line clears the record first. A line with
    // neither key therefore empties both values, and the rate falls to 0.
    ASSERT_EQ(TRSYNCParser::ParseLineStr(QStringLiteral("<item fname=\"/a\"/>"), &reading, 0), 0);
    EXPECT_TRUE(reading.FileTransferType().isEmpty());
    EXPECT_TRUE(reading.FileTransferRate().isEmpty());
    EXPECT_DOUBLE_EQ(reading.bytesPerSecond(), 0);
}

// Units step by 1024, so "1.50kB/s" is 1.5 times 1024, or 1536, and "0.5 GB/s" is half of
// 1073741824. Blanks around the text or before the unit do no harm, and a number without a unit is
// taken as bytes. Text without a number gives 0 and no error, so a caller cannot tell it from a
// stalled transfer.
TEST(FileTransferRateData, RateInBytesASecond)
{
    const struct
    {
        const char *rate;
        double bytesPerSecond;
    } cases[] = {
        {"1.50kB/s", 1536},
        {" 2MB/s ", 2.0 * 1048576},
        {"0.5 GB/s", 536870912},
        {"300B/s", 300},
        {"300", 300},
        {"0.00kB/s", 0},
        {"", 0},
        {"fast", 0},
    };
    // The transfer type is left null, as the conversion depends on the rate text alone.
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(FileTransferRateData(QString(), QLatin1String(c.rate)).bytesPerSecond(), c.bytesPerSecond)
            << c.rate;
}
