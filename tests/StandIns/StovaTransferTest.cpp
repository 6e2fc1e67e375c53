// Round trips through the stand-in storage tool: upload, versions, restore,
// search and delete, run with argument files as the engines run it.
#include "tests/StandIns/StovaHarness.h"
#include "tests/Support/TestFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file must be open before setFileTime can work on it, and ReadWrite opens it without
// truncating, so the bytes written earlier survive. Call this after the last write to the file,
// since a later write would move the modification time again. The ASSERT macros need a void
// function and leave only this helper: the calling test goes on after such a failure, though it is
// marked as failed.
void touch(const QString &path, qint64 secondsSinceEpoch)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(secondsSinceEpoch), QFileDevice::FileModificationTime));
}

// Holds two small source files and a backup list that most of the tests start from. Google Test
// builds a new fixture object for each test, so a test may reassign list or rewrite the files
// without disturbing the next one.
class StovaTransferTest : public ::testing::Test
{
protected:
    // The contents and times set here are numbers that the tests later compare with. "first a" is
    // 7 bytes, which comes back as offset or size "7", and the times 1600000000 and 1600000100 are
    // expected on stored and restored copies. The list names a before b, which is why tests read
    // items[0] as a and items[1] as b.
    void SetUp() override
    {
        a = h.write(QStringLiteral("src/Docs/a.txt"), "first a");
        b = h.write(QStringLiteral("src/Docs/sub/b.txt"), "bee");
        touch(a, 1600000000);
        touch(b, 1600000100);
        list = h.writeList(QStringLiteral("lists/backup"), {a, b});
    }

    // Uploads whatever list names at the moment of the call, so a test that wants other files must
    // reassign list first. The extra options go after the source and the remote place. Without
    // "--xml-output" among them the run prints the flat bracketed lines, which StovaHarness::items
    // is not used to read here.
    StovaHarness::Run upload(const QStringList &extra = {})
    {
        return h.run(QStringList{QStringLiteral("--files-from=") + list, QStringLiteral("--app-id=MAC"),
                                 QStringLiteral("--add-progress"), QStringLiteral("--relative"),
                                 QStringLiteral("--timeout=900"), QStringLiteral("/"), QStringLiteral("--port=443"),
                                 StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/backup"))}
                     + extra);
    }

    // Expects an absolute local path: its leading slash joins it to "/backup", so
    // "/x/src/Docs/a.txt" becomes "/backup/x/src/Docs/a.txt". The result is a path within the
    // account. To look at the copy on disk, a test puts h.storage() and "/alice/home" in front of
    // it.
    QString stored(const QString &local) const { return QStringLiteral("/backup") + local; }

    // Sizes on both sides of those the tool reads whole and copies whole.
    inline static const QList<qsizetype> kSizes = {0, 1, 4095, 65535, 65536, 65537, 300000};
    // One file of each size, of bytes its place in the list tells apart, at
    // pattern ("%1" the place's parity, "%2" the place), with the time
    // firstTime plus its place.
    void writeSizedFiles(const QString &pattern, qint64 firstTime, QStringList *files, QList<QByteArray> *contents)
    {
        // The two arg calls fill the lowest remaining marker in turn, parity first and then place,
        // so the pattern "src/Up/%1/f%2.bin" at place 3 gives "src/Up/1/f3.bin". Neighbouring
        // files of the list therefore land in different folders, which makes a run change folders
        // between them.
        for (qsizetype i = 0; i < kSizes.size(); ++i) {
            QByteArray bytes(kSizes.at(i), '\0');
            // The pattern repeats every 251 bytes, which does not divide the usual block sizes:
            // 4096 leaves 80 over. A block that is dropped, repeated or put in the wrong place
            // therefore changes the content instead of matching by chance. The place i shifts the
            // sequence, so file 2 begins 2, 33, 64 while file 3 begins 3, 34, 65.
            for (qsizetype at = 0; at < bytes.size(); ++at)
                bytes[at] = char((at * 31 + i) % 251);
            *files << h.write(pattern.arg(i % 2).arg(i), bytes);
            // The time is set after the write, as writing would replace it. One second between
            // neighbours lets a test notice a copy that was given another file's time.
            touch(files->constLast(), firstTime + i);
            *contents << bytes;
        }
    }

    StovaHarness h;
    QString a;
    QString b;
    QString list;
};

TEST_F(StovaTransferTest, UploadReportsEveryFileDoneInTheXmlForm)
{
    // The lines are expected in list order and with the leading slash of the path removed, hence
    // mid(1) in the name comparison. The error file has to exist even after a run without errors,
    // and be empty, so both are checked separately.
    const StovaHarness::Run run = upload({QStringLiteral("--xml-output")});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.error);
    EXPECT_TRUE(run.errorFileExists);
    EXPECT_TRUE(run.error.isEmpty());
    const QStringList items = StovaHarness::items(run);
    ASSERT_EQ(items.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(items[i].size(), 76);
        EXPECT_EQ(StovaHarness::attribute(items[i], QStringLiteral("per")), QStringLiteral("100"));
        EXPECT_EQ(StovaHarness::attribute(items[i], QStringLiteral("trf_type")), QStringLiteral("FULL"));
        EXPECT_EQ(StovaHarness::attribute(items[i], QStringLiteral("file_ver")), QStringLiteral("1"));
        EXPECT_EQ(StovaHarness::attribute(items[i], QStringLiteral("fname")), (i == 0 ? a : b).mid(1));
    }
    // The offset is that of a finished file, so it equals the 7 bytes of "first a".
    EXPECT_EQ(StovaHarness::attribute(items[0], QStringLiteral("offset")), QStringLiteral("7"));
    EXPECT_EQ(TestFiles::readOrMissing(h.storage() + QStringLiteral("/alice/home") + stored(a)), QByteArray("first a"));
    // The stored copy keeps the file's time, as a restore gives it back.
    EXPECT_EQ(QFileInfo(h.storage() + QStringLiteral("/alice/home") + stored(a)).lastModified().toSecsSinceEpoch(), 1600000000);
}

TEST_F(StovaTransferTest, UploadWritesTenColumnFlatLinesWithoutXmlOutput)
{
    const StovaHarness::Run run = upload();
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.error);
    QStringList flat;
    // Lines that do not begin with a bracket are passed over, so that the count below is one of
    // file lines alone.
    for (const QString &line : run.output) {
        if (line.startsWith(QLatin1Char('[')))
            flat.append(line);
    }
    ASSERT_EQ(flat.size(), 2);
    // Each column ends in "]", so splitting there leaves the opening bracket on every piece and an
    // empty piece at the end: ten columns give eleven pieces. mid(1) takes the bracket off again.
    // Column 5 is padded with blanks and needs trimming too, while columns 8 and 9 are compared as
    // they stand.
    const QStringList columns = flat[0].split(QLatin1Char(']'));
    ASSERT_EQ(columns.size(), 11); // ten columns and the empty rest
    EXPECT_GE(flat[0].size(), 76);
    EXPECT_EQ(columns[5].mid(1).trimmed(), QStringLiteral("100"));
    EXPECT_EQ(columns[8].mid(1), QStringLiteral("FULL"));
    EXPECT_EQ(columns[9].mid(1), a.mid(1));
}

// Every file's line is built byte by byte: names with characters the XML
// form escapes, a control character and characters beyond ASCII keep the
// line's shape in both forms, whether the file moved or was found in sync.
TEST_F(StovaTransferTest, TransferLinesKeepTheirShapeWhateverTheFileIsCalled)
{
    // Each row pairs a file name with the text expected in the fname attribute. The tab has to
    // become a numeric reference, the markup characters become named ones, and the characters
    // beyond ASCII stay as they are.
    const struct
    {
        QString name;
        QString escaped; // as the XML form carries it
    } cases[] = {
        {QStringLiteral("plain.txt"), QStringLiteral("plain.txt")},
        {QStringLiteral("a&b <c> \"d\" 'e'.txt"), QStringLiteral("a&amp;b &lt;c&gt; &quot;d&quot; &apos;e&apos;.txt")},
        {QStringLiteral("tab\there.txt"), QStringLiteral("tab&#9;here.txt")},
        {QStringLiteral("\u00fcn\u00efc\u00f8d\u00e9 \u65e5\u672c.txt"), QStringLiteral("\u00fcn\u00efc\u00f8d\u00e9 \u65e5\u672c.txt")},
    };
    QStringList files;
    for (const auto &c : cases)
        files.append(h.write(QStringLiteral("odd/") + c.name, "12345"));
    const QString oddList = h.writeList(QStringLiteral("lists/odd"), files);
    // Six number columns padded on the left come first, then a rate with two decimals, the
    // remaining time, the transfer type and the name. The first group repeats, so group 2 is the
    // type and group 3 the name. The name group accepts a tab, as the flat form carries names
    // without escaping.
    const QRegularExpression flatShape(QStringLiteral(
        "^(\\[ *[0-9]+\\]){6}\\[[0-9]+\\.[0-9]{2}kB/s\\]\\[00:00:00\\]\\[(FULL|SYNC)\\]\\[(.*)\\]$"));
    for (const bool xml : {false, true}) {
        // The order of the passes matters. The first run stores the files and must report FULL;
        // the second sends the same list to the same place and must find them in sync. The remote
        // folder takes the xml flag as a number, "/odd0" or "/odd1", so the second form starts
        // with nothing stored there and gets a FULL pass of its own.
        for (const QString &pass : {QStringLiteral("FULL"), QStringLiteral("SYNC")}) {
            QStringList arguments = {QStringLiteral("--files-from=") + oddList, QStringLiteral("--relative"),
                                     QStringLiteral("/"), QStringLiteral("--port=443"),
                                     StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/odd%1").arg(xml))};
            if (xml)
                arguments.prepend(QStringLiteral("--xml-output"));
            const StovaHarness::Run run = h.run(arguments);
            ASSERT_EQ(run.exitCode, 0) << qPrintable(run.error);
            QStringList lines;
            for (const QString &line : run.output) {
                // In the XML form every line beginning with "<" is counted, so the size check
                // below also shows that the run prints no other element beside the four file
                // lines.
                if (line.startsWith(QLatin1Char(xml ? '<' : '[')))
                    lines.append(line);
            }
            ASSERT_EQ(lines.size(), int(std::size(cases))) << qPrintable(run.output.join(QLatin1Char('\n')));
            for (int i = 0; i < lines.size(); ++i) {
                const QString &line = lines[i];
                const QString name = files[i].mid(1);
                SCOPED_TRACE(qPrintable(xml ? QStringLiteral("xml ") + line : line));
                EXPECT_GE(line.size(), 76);
                if (xml) {
                    // The folder part of the path is cut off by length and put back as it is. Only
                    // the file's own name is compared in escaped form, so this relies on the
                    // folders above it having no characters that need escaping.
                    const QString prefix = name.left(name.size() - cases[i].name.size());
                    // The raw line is searched here, since the escapes themselves are what is
                    // being tested. The quotes and the blanks around the attribute make sure that
                    // the name matches whole and not as part of a longer one.
                    EXPECT_TRUE(line.contains(QStringLiteral(" fname=\"") + prefix + cases[i].escaped + QStringLiteral("\" ")));
                    EXPECT_EQ(StovaHarness::attribute(line, QStringLiteral("trf_type")), pass);
                    EXPECT_EQ(StovaHarness::attribute(line, QStringLiteral("remain_time")), QStringLiteral("00:00:00"));
                    EXPECT_EQ(StovaHarness::attribute(line, QStringLiteral("size")), QStringLiteral("5"));
                    EXPECT_TRUE(line.endsWith(QStringLiteral("\" />")));
                    continue;
                }
                const QRegularExpressionMatch match = flatShape.match(line);
                ASSERT_TRUE(match.hasMatch());
                EXPECT_EQ(match.captured(2), pass);
                EXPECT_EQ(match.captured(3), name);
                const QStringList columns = line.split(QLatin1Char(']'));
                // A column is 15 characters wide. With the opening bracket kept and the closing
                // one taken by the split, that makes 16, so the size 5 appears as a bracket, 14
                // blanks and the digit.
                for (int column = 0; column < 6; ++column)
                    EXPECT_EQ(columns[column].size(), 16) << column;
                EXPECT_EQ(columns[1], QStringLiteral("[              5"));
                EXPECT_EQ(columns[5], QStringLiteral("[            100"));
                // A file in sync moved no bytes, so its rate is exactly zero. For a FULL transfer
                // the rate is held to its shape alone.
                if (pass == QLatin1String("SYNC"))
                    EXPECT_EQ(columns[6], QStringLiteral("[0.00kB/s"));
            }
        }
    }
}

TEST_F(StovaTransferTest, ChangedFileGetsNewVersionAndUnchangedFileIsInSync)
{
    ASSERT_EQ(upload().exitCode, 0);
    // Both the length and the time of a change, while b is left alone. One run then shows both
    // outcomes: a becomes INCREMENTAL with version 2, and b is SYNC and still reported at 100
    // percent.
    h.write(QStringLiteral("src/Docs/a.txt"), "second a, longer");
    touch(a, 1600000500);
    const StovaHarness::Run again = upload({QStringLiteral("--xml-output")});
    ASSERT_EQ(again.exitCode, 0) << qPrintable(again.error);
    const QStringList items = StovaHarness::items(again);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(StovaHarness::attribute(items[0], QStringLiteral("trf_type")), QStringLiteral("INCREMENTAL"));
    EXPECT_EQ(StovaHarness::attribute(items[0], QStringLiteral("file_ver")), QStringLiteral("2"));
    EXPECT_EQ(StovaHarness::attribute(items[1], QStringLiteral("trf_type")), QStringLiteral("SYNC"));
    EXPECT_EQ(StovaHarness::attribute(items[1], QStringLiteral("per")), QStringLiteral("100"));
    // The replaced content moves out of "home" into the "versions" tree, under the same path with
    // "_TRVER001" added. The number is that of the version which was replaced, not of the new one.
    EXPECT_EQ(TestFiles::readOrMissing(h.storage() + QStringLiteral("/alice/versions") + stored(a) + QStringLiteral("_TRVER001")),
              QByteArray("first a"));
}

// A run's transfers in progress lie in a folder of its own, and go with the
// run whether it ends well or stops part way: the account's folder of them
// is left empty, and the files the run stored are whole.
TEST_F(StovaTransferTest, UploadsLeaveNoTransferInProgressBehind)
{
    // The file number in a fault plan counts from one: a refusal at file 2 lets file 1 through, so
    // one item is reported and the run ends with exit code 10. The empty plan gives the ordinary
    // outcome, two files and 0.
    const struct
    {
        const char *plan; // fault plan of the run
        int exitCode;
        int stored; // files stored by the run
    } cases[] = {{"[]", 0, 2}, {R"([{"op": "upload", "file": 2, "error": "refused"}])", 10, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.plan);
        // The whole account goes before each round. Otherwise the files stored in the first round
        // would still be there in the second, and its result would not show what the refused run
        // stored by itself.
        QDir(h.storage() + QStringLiteral("/alice")).removeRecursively();
        h.setFaultPlan(c.plan);
        const StovaHarness::Run run = upload({QStringLiteral("--xml-output")});
        EXPECT_EQ(run.exitCode, c.exitCode) << qPrintable(run.error);
        EXPECT_EQ(StovaHarness::items(run).size(), c.stored);
        const QDir partial(h.storage() + QStringLiteral("/alice/.partial"));
        // Existence is checked first because entryList of a missing folder is empty as well, and
        // the next check would then pass without showing anything. Joining the names makes a
        // failure print what was left behind.
        ASSERT_TRUE(partial.exists());
        EXPECT_EQ(partial.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).join(u','), QString());
        EXPECT_EQ(TestFiles::readOrMissing(h.storage() + QStringLiteral("/alice/home") + stored(a)), QByteArray("first a"));
    }
}

// A killed run leaves its folder of transfers behind; the next run on the
// account removes it, but not the folder of a run that still holds it, nor
// pieces that lie beside the folders with no run to tell.
TEST_F(StovaTransferTest, ARunRemovesTheTransfersOfRunsThatAreGone)
{
    // This first run sets up the account's folders, so that the leftovers written next lie in an
    // account that has been used before.
    ASSERT_EQ(upload().exitCode, 0);
    const QString partial = h.storage() + QStringLiteral("/alice/.partial");
    const QString gone = h.write(QStringLiteral("storage/alice/.partial/gone-run/1"), "half a copy");
    const QString live = h.write(QStringLiteral("storage/alice/.partial/live-run/1"), "a copy on its way");
    const QString beside = h.write(QStringLiteral("storage/alice/.partial/other-run-1"), "a piece with no folder");
    // Stands in for a run that is still alive by holding an exclusive lock on its folder. An flock
    // lock belongs to the open descriptor, so another process that opens the folder itself cannot
    // take the lock. The descriptor has to stay open until the upload has ended; closing it
    // earlier would release the lock and make this folder look like that of a finished run.
    const int held = ::open(QFile::encodeName(partial + QStringLiteral("/live-run")).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const StovaHarness::Run run = upload({QStringLiteral("--xml-output")});
    ::close(held);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.error);
    // The folder nobody holds must be gone together with its piece, while the locked one and the
    // loose file keep their bytes. Comparing contents, not just existence, also rules out that
    // they were emptied or written again.
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_FALSE(QFileInfo::exists(partial + QStringLiteral("/gone-run")));
    EXPECT_EQ(TestFiles::readOrMissing(live), QByteArray("a copy on its way"));
    EXPECT_EQ(TestFiles::readOrMissing(beside), QByteArray("a piece with no folder"));
}

// A stored file stands where a later file needs a folder: that file fails
// with the storage's reason and the stored one stays as it was.
TEST_F(StovaTransferTest, AStoredFileInTheWayOfAFolderFailsOnlyTheFileBelowIt)
{
    ASSERT_EQ(upload().exitCode, 0);
    // The local file has to go before a folder can take its name. Its stored copy remains in the
    // account as a plain file, and that is what blocks the path of c.txt on the storage side.
    ASSERT_TRUE(QFile::remove(a));
    const QString below = h.write(QStringLiteral("src/Docs/a.txt/c.txt"), "sea");
    const QString d = h.write(QStringLiteral("src/Docs/new/deeper/d.txt"), "dee");
    // upload reads list, so it is pointed at the two new files. The blocked file comes first and d
    // second, which shows that the run goes on after the failure and still makes the new folders
    // that d needs.
    list = h.writeList(QStringLiteral("lists/again"), {below, d});
    const StovaHarness::Run run = upload({QStringLiteral("--xml-output")});
    EXPECT_TRUE(run.error.contains(QStringLiteral("A file name with the same directory name already exists")))
        << qPrintable(run.error);
    EXPECT_EQ(TestFiles::readOrMissing(h.storage() + QStringLiteral("/alice/home") + stored(a)), QByteArray("first a"));
    EXPECT_EQ(TestFiles::readOrMissing(h.storage() + QStringLiteral("/alice/home") + stored(d)), QByteArray("dee"));
    EXPECT_FALSE(QFileInfo::exists(h.storage() + QStringLiteral("/alice/home") + stored(below)));
}

TEST_F(StovaTransferTest, RestoreBringsBackFolderEntriesAndOlderVersions)
{
    ASSERT_EQ(upload().exitCode, 0);
    // The time is moved along with the content, so the second upload sees a changed file and keeps
    // "first a" as version 1 for the restore further down.
    h.write(QStringLiteral("src/Docs/a.txt"), "second a");
    touch(a, 1600000500);
    ASSERT_EQ(upload().exitCode, 0);

    const QString restored = h.path(QStringLiteral("restored"));
    // A list entry can be a file or a folder. "Docs/sub" brings back the b.txt inside it, so the
    // two entries yield two items. With "--relative" the entries keep their folders below the
    // target.
    const QString folderList = h.writeList(QStringLiteral("lists/restore"), {QStringLiteral("Docs/a.txt"), QStringLiteral("Docs/sub")});
    // Taking the parent twice leads from ".../src/Docs/a.txt" to ".../src". As base begins with a
    // slash, the remote place below has two slashes in a row after "/backup", and the tool has to
    // accept that.
    const QString base = QFileInfo(QFileInfo(a).path()).path(); // the folder holding Docs
    const StovaHarness::Run run = h.run({QStringLiteral("--files-from=") + folderList, QStringLiteral("--relative"),
                                         QStringLiteral("--add-progress"), QStringLiteral("--xml-output"),
                                         QStringLiteral("--port=443"),
                                         StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/backup/") + base + QStringLiteral("/")),
                                         restored});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.error);
    EXPECT_EQ(StovaHarness::items(run).size(), 2);
    EXPECT_EQ(TestFiles::readOrMissing(restored + QStringLiteral("/Docs/a.txt")), QByteArray("second a"));
    EXPECT_EQ(TestFiles::readOrMissing(restored + QStringLiteral("/Docs/sub/b.txt")), QByteArray("bee"));
    EXPECT_EQ(QFileInfo(restored + QStringLiteral("/Docs/sub/b.txt")).lastModified().toSecsSinceEpoch(), 1600000100);

    // An older version is asked for by its suffix. The entry is already a full path in the
    // account, so the remote place is "/". "--no-relative" drops the folders, and the file arrives
    // as "a.txt" without the suffix, while file_ver tells which version it was.
    const QString versionList = h.writeList(QStringLiteral("lists/version"), {stored(a) + QStringLiteral("_TRVER001")});
    const QString older = h.path(QStringLiteral("older"));
    const StovaHarness::Run version = h.run({QStringLiteral("--files-from=") + versionList,
                                             QStringLiteral("--no-relative"), QStringLiteral("--xml-output"),
                                             QStringLiteral("--port=443"),
                                             StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/")), older});
    ASSERT_EQ(version.exitCode, 0) << qPrintable(version.error);
    EXPECT_EQ(TestFiles::readOrMissing(older + QStringLiteral("/a.txt")), QByteArray("first a"));
    // value(0) gives an empty string when there are no items, so the check fails in the normal way
    // where an index would be out of range.
    EXPECT_EQ(StovaHarness::attribute(StovaHarness::items(version).value(0), QStringLiteral("file_ver")), QStringLiteral("1"));
}

// Around the size up to which a file is read once into memory: each
// stored copy holds the file's bytes and time, and the checksum the run
// reports is that of those bytes.
TEST_F(StovaTransferTest, UploadedFilesOfEverySizeKeepTheirBytesTimesAndChecksums)
{
    QStringList files;
    QList<QByteArray> contents;
    writeSizedFiles(QStringLiteral("src/Up/%1/f%2.bin"), 1600002000, &files, &contents);
    list = h.writeList(QStringLiteral("lists/up-sizes"), files);
    // The md5 sum is read from the chk attribute, which the tests look at in runs given
    // "--seekid".
    const StovaHarness::Run run = upload({QStringLiteral("--xml-output"), QStringLiteral("--seekid")});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.error);
    const QStringList items = StovaHarness::items(run);
    ASSERT_EQ(items.size(), kSizes.size());
    for (qsizetype i = 0; i < kSizes.size(); ++i) {
        const QString kept = h.storage() + QStringLiteral("/alice/home") + stored(files.at(i));
        EXPECT_EQ(TestFiles::readOrMissing(kept), contents.at(i)) << kSizes.at(i);
        EXPECT_EQ(QFileInfo(kept).lastModified().toSecsSinceEpoch(), 1600002000 + i) << kSizes.at(i);
        // The line is found by its name and not by its place, so this test does not depend on the
        // order in which files from the two folders are reported. The slash in front of the name
        // keeps the match to the whole file name.
        const auto item = std::find_if(items.cbegin(), items.cend(), [&](const QString &line) {
            return StovaHarness::attribute(line, QStringLiteral("fname")).endsWith(QStringLiteral("/f%1.bin").arg(i));
        });
        // This must stop the test when no line matched, since the iterator is dereferenced right
        // after it.
        ASSERT_NE(item, items.cend()) << kSizes.at(i);
        EXPECT_EQ(StovaHarness::attribute(*item, QStringLiteral("chk")),
                  QString::fromLatin1(QCryptographicHash::hash(contents.at(i), QCryptographicHash::Md5).toHex()))
            << kSizes.at(i);
    }
}

// Large files are summed while the run copies the next ones: each stored
// copy still carries the checksum of its own bytes, the lines keep the
// list's order (small files between large ones included), a run the
// service stops in the middle still records the copies made before it
// (one of them a large file whose sum was under way), and no copy is left
// half made.
TEST_F(StovaTransferTest, LargeFilesSummedSideBySideKeepTheirOwnChecksumsAndOrder)
{
    // 8 MiB is 8388608 bytes. The large files differ from each other by a byte or two in length
    // and have shifted contents, so a sum given to the wrong file cannot match. The 10 and 100000
    // byte files between them are quick to sum, and would show up too early if lines were printed
    // as the sums become ready.
    const qsizetype large = 8 * 1024 * 1024;
    const QList<qsizetype> sizes = {large + 1, 10, large + 2, large, 100000, large + 3};
    QStringList files;
    QList<QByteArray> contents;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        QByteArray bytes(sizes.at(i), '\0');
        for (qsizetype at = 0; at < bytes.size(); ++at)
            bytes[at] = char((at * 7 + i * 13) % 253);
        files << h.write(QStringLiteral("src/Large/f%1.bin").arg(i), bytes);
        contents << bytes;
    }
    list = h.writeList(QStringLiteral("lists/large"), files);
    // The refusal hits the fourth file, so the first three remain: a large one, the 10 byte one
    // and another large one. The last large file before the stop is the one whose sum may still be
    // running when the service refuses the next.
    const struct
    {
        const char *plan;
        int exitCode;
        qsizetype stored; // the files stored, the first of the list
    } cases[] = {{"[]", 0, 6}, {R"([{"op": "upload", "file": 4, "error": "refused"}])", 10, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.plan);
        // Without this the files of the first round would still be stored, and the checks that
        // later files do not exist would fail in the second round.
        QDir(h.storage() + QStringLiteral("/erin")).removeRecursively();
        h.setFaultPlan(c.plan);
        // An account without a quota: the files are larger than alice's.
        const StovaHarness::Run run = h.run(
            {QStringLiteral("--files-from=") + list, QStringLiteral("--xml-output"), QStringLiteral("--seekid"), QStringLiteral("--add-progress"),
             QStringLiteral("--relative"), QStringLiteral("/"), QStringLiteral("--port=443"),
             StovaHarness::remote(QStringLiteral("erin"), QStringLiteral("/backup"))},
            QStringLiteral("pw5"));
        EXPECT_EQ(run.exitCode, c.exitCode) << qPrintable(run.error);
        // The names are compared as one joined text, so that a wrong order, a missing line or an
        // extra one all fail in a single check and the message shows both lists. It also
        // guarantees enough items for the indexing below.
        QStringList expected;
        for (qsizetype i = 0; i < c.stored; ++i)
            expected << files.at(i).mid(1);
        QStringList reported;
        const QStringList items = StovaHarness::items(run);
        for (const QString &line : items)
            reported << StovaHarness::attribute(line, QStringLiteral("fname"));
        ASSERT_EQ(reported.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
        // line moves on only for files that were stored, as the others have no line in the output.
        // The stored files are the first c.stored of the list; everything after them, the refused
        // file included, must have no copy.
        for (qsizetype i = 0, line = 0; i < files.size(); ++i) {
            const QString kept = h.storage() + QStringLiteral("/erin/home") + stored(files.at(i));
            if (i >= c.stored) {
                EXPECT_FALSE(QFileInfo::exists(kept));
                continue;
            }
            EXPECT_EQ(TestFiles::readOrMissing(kept), contents.at(i)) << i;
            EXPECT_EQ(StovaHarness::attribute(items.at(line++), QStringLiteral("chk")),
                      QString::fromLatin1(QCryptographicHash::hash(contents.at(i), QCryptographicHash::Md5).toHex()))
                << i;
        }
        const QDir partial(h.storage() + QStringLiteral("/erin/.partial"));
        EXPECT_EQ(partial.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).join(u','), QString());
    }
}

// Files of every size around the one the tool reads whole come back with
// their bytes and times, in one folder and across folders.
TEST_F(StovaTransferTest, RestoredFilesOfEverySizeKeepTheirBytesAndTimes)
{
    const QList<qsizetype> &sizes = kSizes;
    QStringList files;
    QList<QByteArray> contents;
    // The times start at 1600001000, so the copy at place 3 has to come back with 1600001003. All
    // files lie below "src/Sizes", in the folders "0" and "1".
    writeSizedFiles(QStringLiteral("src/Sizes/%1/f%2.bin"), 1600001000, &files, &contents);
    list = h.writeList(QStringLiteral("lists/sizes"), files);
    ASSERT_EQ(upload().exitCode, 0);

    const QString restored = h.path(QStringLiteral("restored"));
    // A single folder entry stands for the whole tree: the tool has to find both subfolders and
    // all the sizes by itself.
    const QString restoreList = h.writeList(QStringLiteral("lists/restore-sizes"), {QStringLiteral("Sizes")});
    // Three steps up this time, from "src/Sizes/0/f0.bin" to "src", because the files lie one
    // folder deeper than in the fixture's own tree.
    const QString base = QFileInfo(QFileInfo(QFileInfo(files.constFirst()).path()).path()).path();
    const StovaHarness::Run run = h.run({QStringLiteral("--files-from=") + restoreList, QStringLiteral("--relative"),
                                         QStringLiteral("--add-progress"), QStringLiteral("--xml-output"),
                                         QStringLiteral("--port=443"),
                                         StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/backup/") + base + QStringLiteral("/")),
                                         restored});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.error);
    EXPECT_EQ(StovaHarness::items(run).size(), sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const QString back = restored + QStringLiteral("/Sizes/%1/f%2.bin").arg(i % 2).arg(i);
        EXPECT_EQ(TestFiles::readOrMissing(back), contents.at(i)) << sizes.at(i);
        EXPECT_EQ(QFileInfo(back).lastModified().toSecsSinceEpoch(), 1600001000 + i) << sizes.at(i);
    }
    // The temporary names begin with a dot, so QDir::Hidden is needed; without it the listing
    // would leave them out and the check would pass whatever lay there.
    EXPECT_TRUE(QDir(restored + QStringLiteral("/Sizes/0")).entryList({QStringLiteral(".stova-*")}, QDir::Files | QDir::Hidden).isEmpty())
        << "no piece stays behind";
}

// A local file stands where a restored folder goes: the files below it
// fail with the reason, the file stays as it was, and the run's other
// files still come back.
TEST_F(StovaTransferTest, ALocalFileInTheWayOfARestoredFolderFailsOnlyTheFilesBelowIt)
{
    ASSERT_EQ(upload().exitCode, 0);
    const QString restored = h.path(QStringLiteral("restored"));
    // A plain file now has the name that the folder "sub" needs. Writing it also creates
    // "restored/Docs", so a.txt finds its folder already there and can be restored beside the
    // obstacle.
    h.write(QStringLiteral("restored/Docs/sub"), "in the way");
    // This list hides the fixture's member of the same name. upload has already run with the
    // member, and the restore below uses this one.
    const QString list = h.writeList(QStringLiteral("lists/blocked"), {QStringLiteral("Docs/a.txt"), QStringLiteral("Docs/sub")});
    const QString base = QFileInfo(QFileInfo(a).path()).path();
    const StovaHarness::Run run = h.run({QStringLiteral("--files-from=") + list, QStringLiteral("--relative"),
                                         QStringLiteral("--xml-output"), QStringLiteral("--port=443"),
                                         StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/backup/") + base + QStringLiteral("/")),
                                         restored});
    // Exit code 23 is what these tests expect when entries of a run failed on their own. The
    // message names b.txt and not the list entry "Docs/sub", since the failure is reported for the
    // file inside the folder.
    EXPECT_EQ(run.exitCode, 23);
    EXPECT_TRUE(run.error.contains(QStringLiteral("IOERROR: [Docs/sub/b.txt], : A file name with the same directory name already exists")))
        << qPrintable(run.error);
    EXPECT_EQ(TestFiles::readOrMissing(restored + QStringLiteral("/Docs/a.txt")), QByteArray("first a"));
    EXPECT_EQ(TestFiles::readOrMissing(restored + QStringLiteral("/Docs/sub")), QByteArray("in the way"));
}

// A restore looks at each target once: the same size and time (through a
// link too) is in sync and left alone; anything else is written whole.
TEST_F(StovaTransferTest, RestoreLeavesAnUnchangedTargetAndRewritesAChangedOne)
{
    ASSERT_EQ(upload().exitCode, 0);
    struct Case
    {
        const char *what;
        QByteArray content;
        qint64 mtime;
        bool throughLink;
        const char *type;
    };
    // The stored file has 7 bytes and the time 1600000000. The third row has the same bytes but is
    // one second later, and the fourth has the right time with 8 bytes: a difference in either one
    // is enough for a rewrite.
    const Case cases[] = {
        {"unchanged", "first a", 1600000000, false, "SYNC"},
        {"unchanged behind a link", "first a", 1600000000, true, "SYNC"},
        {"another time", "first a", 1600000001, false, "INCREMENTAL"},
        {"another size", "first a!", 1600000000, false, "INCREMENTAL"},
    };
    const QString base = QFileInfo(QFileInfo(a).path()).path();
    const QString list = h.writeList(QStringLiteral("lists/one"), {QStringLiteral("Docs/a.txt")});
    int round = 0;
    for (const Case &c : cases) {
        // A new target folder for each row keeps the result of one restore from being the starting
        // state of the next.
        const QString restored = h.path(QStringLiteral("restored-%1").arg(++round));
        const QString target = restored + QStringLiteral("/Docs/a.txt");
        // For the link row the content goes to "restored-2/held", outside "Docs", and the target
        // becomes a link to it. In the other rows the file is written straight to the target.
        const QString local = h.write(QStringLiteral("restored-%1/%2").arg(round).arg(QLatin1String(c.throughLink ? "held" : "Docs/a.txt")),
                                      c.content);
        touch(local, c.mtime);
        if (c.throughLink) {
            // The file "held" needed only the outer folder, so "Docs" has to be made before the
            // link can be placed in it.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
            ASSERT_TRUE(QFile::link(local, target));
        }
        const StovaHarness::Run run = h.run({QStringLiteral("--files-from=") + list, QStringLiteral("--relative"),
                                             QStringLiteral("--xml-output"), QStringLiteral("--port=443"),
                                             StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/backup/") + base + QStringLiteral("/")),
                                             restored});
        ASSERT_EQ(run.exitCode, 0) << c.what << qPrintable(run.error);
        EXPECT_EQ(StovaHarness::attribute(StovaHarness::items(run).value(0), QStringLiteral("trf_type")), QLatin1String(c.type))
            << c.what;
        // Whatever was there before, the target must end with the stored bytes and time. For the
        // rows in sync this shows that nothing was damaged; for the others, that both were
        // replaced.
        EXPECT_EQ(TestFiles::readOrMissing(target), QByteArray("first a")) << c.what;
        EXPECT_EQ(QFileInfo(target).lastModified().toSecsSinceEpoch(), 1600000000) << c.what;
    }
}

// An entry with a ".." component is refused whole, even one that would
// lead back inside: the restore never names a place by climbing.
TEST_F(StovaTransferTest, RestoreRefusesEntriesThatClimb)
{
    ASSERT_EQ(upload().exitCode, 0);
    // The first entry would resolve to a file that is really stored, so a tool that tidied the
    // path before checking it would restore a.txt. The third ends in ".." and would name all of
    // "Docs". The ordinary entry added after them shows that the refusals do not stop the run.
    const QStringList climbing = {QStringLiteral("Docs/../Docs/a.txt"), QStringLiteral("../Docs/a.txt"), QStringLiteral("Docs/sub/..")};
    const QString list = h.writeList(QStringLiteral("lists/climbing"), climbing + QStringList{QStringLiteral("Docs/sub/b.txt")});
    const QString base = QFileInfo(QFileInfo(a).path()).path();
    const QString restored = h.path(QStringLiteral("restored"));
    const StovaHarness::Run run = h.run({QStringLiteral("--files-from=") + list, QStringLiteral("--relative"),
                                         QStringLiteral("--xml-output"), QStringLiteral("--port=443"),
                                         StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/backup/") + base + QStringLiteral("/")),
                                         restored});
    EXPECT_EQ(run.exitCode, 23);
    for (const QString &entry : climbing)
        EXPECT_TRUE(run.error.contains(QStringLiteral("IOERROR: [%1], : Path not Found").arg(entry))) << qPrintable(run.error);
    EXPECT_FALSE(QFileInfo::exists(restored + QStringLiteral("/Docs/a.txt")));
    EXPECT_EQ(TestFiles::readOrMissing(restored + QStringLiteral("/Docs/sub/b.txt")), QByteArray("bee"));
}

TEST_F(StovaTransferTest, RestoreOfAMissingEntryIsAPathNotFoundError)
{
    ASSERT_EQ(upload().exitCode, 0);
    // The one entry of the list has nothing stored under its name, and the run still ends with 23,
    // the same code as a run in which some of the entries came back.
    const QString missing = h.writeList(QStringLiteral("lists/missing"), {QStringLiteral("Docs/none.txt")});
    const StovaHarness::Run run = h.run({QStringLiteral("--files-from=") + missing, QStringLiteral("--port=443"),
                                         StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/backup/")),
                                         h.path(QStringLiteral("restored"))});
    EXPECT_EQ(run.exitCode, 23);
    EXPECT_TRUE(run.error.contains(QStringLiteral("IOERROR: [Docs/none.txt], : Path not Found"))) << qPrintable(run.error);
}

// A restore from a storage device takes back only the files the tool staged
// there: each needs its companion, whose path stays below the restore
// location; a link on the device is not followed.
TEST_F(StovaTransferTest, RestoreFromADeviceTakesOnlyItsOwnFilesBackUnderTheirPaths)
{
    const QString device = h.path(QStringLiteral("device/acc"));
    // Writes a staged file and its companion, named with "_.chk" after it. The companion has three
    // lines: the md5 of the content in hex, the modification time in seconds, and the original
    // path. The restore takes the time and the place from there, which is why a.txt is later
    // expected below "/home/ann/Docs" with the time 1600000200.
    const auto stage = [&](const QString &entry, const QByteArray &content, const QString &originalPath) {
        const QString file = h.write(QStringLiteral("device/acc/") + entry, content);
        const QByteArray checksum = QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex();
        h.write(QStringLiteral("device/acc/") + entry + QStringLiteral("_.chk"),
                checksum + "\n1600000200\n" + originalPath.toUtf8() + "\n");
        return file;
    };
    stage(QStringLiteral("PC/11/a.txt"), "kept", QStringLiteral("/home/ann/Docs/a.txt"));
    // From "out/restored" this path goes into "home", back out, up to "out" and then to the
    // harness's top folder. The search at the end looks for "escaped.txt" in these last two
    // places.
    stage(QStringLiteral("PC/11/up.txt"), "climbs", QStringLiteral("/home/../../../escaped.txt"));
    h.write(QStringLiteral("device/acc/PC/11/alone.txt"), "no companion");
    const QString secret = h.write(QStringLiteral("secret.txt"), "not on the device");
    // The companion is made with the same content as the secret file, so its checksum would match
    // if the link were followed. Then the staged file is replaced by a link, and being a link is
    // what remains as the ground for refusing it.
    stage(QStringLiteral("PC/11/link.txt"), "not on the device", QStringLiteral("/home/ann/link.txt"));
    QFile::remove(device + QStringLiteral("/PC/11/link.txt"));
    ASSERT_TRUE(QFile::link(secret, device + QStringLiteral("/PC/11/link.txt")));

    const QStringList refused = {QStringLiteral("PC/11/up.txt"), QStringLiteral("PC/11/alone.txt"),
                                 QStringLiteral("PC/11/link.txt"), QStringLiteral("PC/11/none.txt")};
    const QString list = h.writeList(QStringLiteral("lists/device"), QStringList{QStringLiteral("PC/11/a.txt")} + refused);
    const QString restored = h.path(QStringLiteral("out/restored"));
    const StovaHarness::Run run = h.run({QStringLiteral("--files-from=") + list, QStringLiteral("--relative"),
                                         QStringLiteral("--enc-opt"), QStringLiteral("--portable"),
                                         QStringLiteral("--portable-dest=") + device + QStringLiteral("/"),
                                         QStringLiteral("--xml-output"), QStringLiteral("--port=443"),
                                         StovaHarness::remote(QStringLiteral("alice"), device + QStringLiteral("//")),
                                         restored});
    EXPECT_EQ(run.exitCode, 23) << qPrintable(run.error);
    // A climbing path, a missing companion, a link and a missing file all give the same message,
    // so the report does not tell them apart.
    for (const QString &entry : refused)
        EXPECT_TRUE(run.error.contains(QStringLiteral("IOERROR: [%1], : Path not Found").arg(entry))) << qPrintable(run.error);
    EXPECT_EQ(TestFiles::readOrMissing(restored + QStringLiteral("/home/ann/Docs/a.txt")), QByteArray("kept"));
    EXPECT_EQ(QFileInfo(restored + QStringLiteral("/home/ann/Docs/a.txt")).lastModified().toSecsSinceEpoch(), 1600000200);
    EXPECT_EQ(StovaHarness::items(run).size(), 1);
    QStringList written;
    for (const QString &place : {h.path(QStringLiteral("out")), h.path(QString())}) {
        for (const QFileInfo &item : QDir(place).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
            written << item.fileName();
    }
    EXPECT_FALSE(written.contains(QStringLiteral("escaped.txt"))) << qPrintable(written.join(','));
    EXPECT_FALSE(QFileInfo::exists(restored + QStringLiteral("/home/ann/link.txt")));
}

// A restore reads a drive's staged files and their companions without
// writing their access times: a backup drive read back is not written to.
TEST_F(StovaTransferTest, RestoreFromADeviceLeavesTheAccessTimesOfItsFiles)
{
    const QString device = h.path(QStringLiteral("device/acc"));
    // The companion is written by hand with the content's real checksum, so the restore succeeds
    // and both files really have to be read.
    const QByteArray content = "staged bytes";
    const QString file = h.write(QStringLiteral("device/acc/PC/11/a.txt"), content);
    const QString companion = h.write(QStringLiteral("device/acc/PC/11/a.txt_.chk"),
                                      QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()
                                          + "\n1600000200\n/home/ann/Docs/a.txt\n");
    // An access time before the modification time: any read would move it.
    const struct timespec times[2] = {{1000, 0}, {2000, 0}};
    for (const QString &path : {file, companion})
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    const QString list = h.writeList(QStringLiteral("lists/device"), {QStringLiteral("PC/11/a.txt")});
    const QString restored = h.path(QStringLiteral("out/restored"));
    const StovaHarness::Run run = h.run({QStringLiteral("--files-from=") + list, QStringLiteral("--relative"),
                                         QStringLiteral("--portable"), QStringLiteral("--portable-dest=") + device + QStringLiteral("/"),
                                         QStringLiteral("--xml-output"), QStringLiteral("--port=443"),
                                         StovaHarness::remote(QStringLiteral("alice"), device + QStringLiteral("//")), restored});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.error);
    EXPECT_EQ(TestFiles::readOrMissing(restored + QStringLiteral("/home/ann/Docs/a.txt")), content);
    for (const QString &path : {file, companion}) {
        struct stat info {};
        // stat looks at the inode and does not read the file, so the check itself leaves the
        // access time alone.
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_atim.tv_sec, 1000) << qPrintable(path);
    }
}

// Two copies of one name restored by name alone into a folder the run
// makes: the second lands on the first, which the run wrote there, and
// says so, as it would over any file already in place.
TEST_F(StovaTransferTest, RestoreIntoAFolderItMakesSeesTheFilesItWroteThere)
{
    // A second file called a.txt, in another folder, with a content and a time different from the
    // first, so that the two cannot be taken for the same.
    const QString other = h.write(QStringLiteral("src/Other/a.txt"), "the other a, longer");
    touch(other, 1600000300);
    list = h.writeList(QStringLiteral("lists/backup"), {a, other});
    ASSERT_EQ(upload().exitCode, 0);
    // Only "out" is made here. "out/new" is left for the tool to create, which is the situation
    // under test: a folder that was empty when made, but is not once the first file is in it.
    ASSERT_TRUE(QDir().mkpath(h.path(QStringLiteral("out"))));
    const QString into = h.path(QStringLiteral("out/new"));
    // Both entries are full stored paths, and "--no-relative" reduces them to "a.txt", so they
    // meet at one target in list order. The first is FULL as nothing was there, the second
    // INCREMENTAL, and its content is what remains.
    const QString names = h.writeList(QStringLiteral("lists/names"), {stored(a), stored(other)});
    const StovaHarness::Run run = h.run({QStringLiteral("--files-from=") + names, QStringLiteral("--no-relative"),
                                         QStringLiteral("--xml-output"), QStringLiteral("--port=443"),
                                         StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/")), into});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.error);
    const QStringList items = StovaHarness::items(run);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(StovaHarness::attribute(items[0], QStringLiteral("trf_type")), QStringLiteral("FULL"));
    EXPECT_EQ(StovaHarness::attribute(items[1], QStringLiteral("trf_type")), QStringLiteral("INCREMENTAL"));
    EXPECT_EQ(TestFiles::readOrMissing(into + QStringLiteral("/a.txt")), QByteArray("the other a, longer"));
}

TEST_F(StovaTransferTest, SearchListsFilesAndFolders)
{
    ASSERT_EQ(upload().exitCode, 0);
    // The trailing slash marks the place as a folder to search in. The same string serves as the
    // start of the wildcard pattern below.
    const QString docs = stored(QFileInfo(a).path()) + QStringLiteral("/");
    const QStringList common = {QStringLiteral("--timeout=900"), QStringLiteral("--case"), QStringLiteral("--xml-output"),
                                QStringLiteral("--encode"), QStringLiteral("--search"), QStringLiteral("--port=443"),
                                StovaHarness::remote(QStringLiteral("alice"), docs)};
    const StovaHarness::Run files = h.run(common + QStringList{QStringLiteral("--file")});
    ASSERT_EQ(files.exitCode, 0) << qPrintable(files.error);
    const QStringList fileItems = StovaHarness::items(files);
    ASSERT_EQ(fileItems.size(), 2);
    // Search results carry the full path in the account with its leading slash, unlike the lines
    // of an upload, where the slash is missing.
    EXPECT_EQ(StovaHarness::attribute(fileItems[0], QStringLiteral("fname")), stored(a));
    EXPECT_EQ(StovaHarness::attribute(fileItems[0], QStringLiteral("size")), QStringLiteral("7"));
    EXPECT_EQ(StovaHarness::attribute(fileItems[0], QStringLiteral("restype")), QStringLiteral("F"));
    EXPECT_EQ(StovaHarness::attribute(fileItems[0], QStringLiteral("in_trash")), QStringLiteral("0"));
    EXPECT_FALSE(StovaHarness::attribute(fileItems[0], QStringLiteral("ref_id")).isEmpty());

    // Without "--file" the folder "sub" is listed as well, making three items. It comes first and
    // its name ends in a slash; "Docs" itself is not among the results.
    const StovaHarness::Run all = h.run(common);
    const QStringList allItems = StovaHarness::items(all);
    ASSERT_EQ(allItems.size(), 3);
    EXPECT_EQ(StovaHarness::attribute(allItems[0], QStringLiteral("fname")), stored(QFileInfo(b).path()) + QStringLiteral("/"));
    EXPECT_EQ(StovaHarness::attribute(allItems[0], QStringLiteral("restype")), QStringLiteral("D"));

    // This run leaves out "--case", and the upper case pattern has to match both ".txt" files. One
    // of them lies in "sub", so the pattern also reaches below the folder it is given.
    const StovaHarness::Run wildcard = h.run({QStringLiteral("--xml-output"), QStringLiteral("--search"),
                                              QStringLiteral("--file"), QStringLiteral("--port=443"),
                                              StovaHarness::remote(QStringLiteral("alice"), docs + QStringLiteral("*.TXT"))});
    EXPECT_EQ(StovaHarness::items(wildcard).size(), 2);
}

TEST_F(StovaTransferTest, SnapshotSearchListsFilesAsTheyStoodAtTheEndDate)
{
    ASSERT_EQ(upload().exitCode, 0);
    h.write(QStringLiteral("src/Docs/a.txt"), "second a");
    touch(a, 1600000500);
    ASSERT_EQ(upload().exitCode, 0);
    const QStringList snapshot = {QStringLiteral("--timeout=900"), QStringLiteral("--all"), QStringLiteral("--xml-output"),
                                  QStringLiteral("--encode"), QStringLiteral("--snap-shot2"), QStringLiteral("--snapshot-sdate=0"),
                                  QStringLiteral("--case"), QStringLiteral("--port=443"),
                                  StovaHarness::remote(QStringLiteral("alice"), stored(QFileInfo(a).path()))};
    // The end date lies far beyond the times of the files, so the current state is expected. The
    // later run ends at 1000, before any of them, and has to list nothing.
    const StovaHarness::Run now = h.run(snapshot + QStringList{QStringLiteral("--snapshot-edate=4102444800")});
    QStringList versions;
    for (const QString &item : StovaHarness::items(now)) {
        if (StovaHarness::attribute(item, QStringLiteral("restype")) == QLatin1String("F"))
            versions.append(StovaHarness::attribute(item, QStringLiteral("file_ver")));
    }
    // After the two uploads a has versions 1 and 2 and b has version 1. Listing every version of
    // both files would give three numbers, so the two allowed here also rule that out.
    EXPECT_EQ(versions, (QStringList{QStringLiteral("2"), QStringLiteral("1")}));
    const StovaHarness::Run before = h.run(snapshot + QStringList{QStringLiteral("--snapshot-edate=1000")});
    EXPECT_TRUE(StovaHarness::items(before).isEmpty());
}

TEST_F(StovaTransferTest, DeleteMovesEntriesToTheTrash)
{
    ASSERT_EQ(upload().exitCode, 0);
    // The entries are written without a leading slash, relative to the remote place "/". The
    // second one does not exist, to show that one failure leaves the other deletion in effect.
    const QString deleteList = h.writeList(QStringLiteral("lists/delete"), {stored(a).mid(1), QStringLiteral("not/there.txt")});
    const StovaHarness::Run run = h.run({QStringLiteral("--delete-items"), QStringLiteral("--encode"),
                                         QStringLiteral("--xml-output"), QStringLiteral("--files-from=") + deleteList,
                                         QStringLiteral("--port=443"),
                                         StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/"))});
    EXPECT_EQ(run.exitCode, 23);
    const QStringList items = StovaHarness::items(run);
    // The two items are not one for each entry: the first is the deleted file, the second the
    // closing line with the total. The missing entry appears in the error output alone and is not
    // counted, so the total is 1.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(StovaHarness::attribute(items[0], QStringLiteral("op")), QStringLiteral("deleted"));
    EXPECT_EQ(StovaHarness::attribute(items[0], QStringLiteral("fname")), stored(a).mid(1));
    EXPECT_EQ(StovaHarness::attribute(items[1], QStringLiteral("tot_items_deleted")), QStringLiteral("1"));
    EXPECT_TRUE(run.error.contains(QStringLiteral("IOERROR: [not/there.txt], : No such file or directory")));

    const QString docs = stored(QFileInfo(a).path()) + QStringLiteral("/");
    // The same folder is searched twice, with "--trash" and without. Together the two results show
    // that a has moved and was not copied: it is found in the trash and no longer among the files,
    // where b is left alone.
    const StovaHarness::Run trash = h.run({QStringLiteral("--xml-output"), QStringLiteral("--search"), QStringLiteral("--trash"),
                                           QStringLiteral("--port=443"), StovaHarness::remote(QStringLiteral("alice"), docs)});
    ASSERT_EQ(StovaHarness::items(trash).size(), 1);
    EXPECT_EQ(StovaHarness::attribute(StovaHarness::items(trash)[0], QStringLiteral("in_trash")), QStringLiteral("1"));
    const StovaHarness::Run left = h.run({QStringLiteral("--xml-output"), QStringLiteral("--search"), QStringLiteral("--file"),
                                          QStringLiteral("--port=443"), StovaHarness::remote(QStringLiteral("alice"), docs)});
    ASSERT_EQ(StovaHarness::items(left).size(), 1);
    EXPECT_EQ(StovaHarness::attribute(StovaHarness::items(left)[0], QStringLiteral("fname")), stored(b));

    const QString restored = h.path(QStringLiteral("fromTrash"));
    const QString restoreList = h.writeList(QStringLiteral("lists/trash"), {stored(a)});
    // The trashed file is asked for by the path it had before it was deleted; "--trash" sends the
    // lookup to the trash. The content comes back whole, so the deletion kept the bytes.
    const StovaHarness::Run back = h.run({QStringLiteral("--files-from=") + restoreList, QStringLiteral("--trash"),
                                          QStringLiteral("--no-relative"), QStringLiteral("--port=443"),
                                          StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/")), restored});
    ASSERT_EQ(back.exitCode, 0) << qPrintable(back.error);
    EXPECT_EQ(TestFiles::readOrMissing(restored + QStringLiteral("/a.txt")), QByteArray("first a"));
}

} // namespace

// Engines run side by side on one account: each run waits for the other's
// catalogue commits instead of failing on a locked catalogue. With every
// other file already stored, each run goes from looking files up to
// recording them again and again while the other run commits.
struct ConcurrentCase
{
    // When set, the files with even numbers are uploaded before the two runs start, and these must
    // then be SYNC while the odd ones are FULL.
    bool everyOtherStored;
};

class StovaConcurrentUploadTest : public ::testing::TestWithParam<ConcurrentCase>
{
protected:
    // With every other file stored in advance, 150 of the 300 are already in sync for each run,
    // and each run switches between the two kinds of file from one entry to the next.
    static constexpr int kFiles = 300;

    // The argument file of run's list; the list's even files are stored first when asked.
    QString prepare(int run)
    {
        QStringList files;
        // Each run has its own source folder, "src1" or "src2", so the two never send the same
        // path and share the account alone. The sizes go from 64 to 363 bytes, small enough for
        // the time to be spent on records rather than on copying.
        for (int n = 0; n < kFiles; ++n)
            files << h.write(QStringLiteral("src%1/f%2").arg(run).arg(n), QByteArray(64 + n, 'x'));
        if (GetParam().everyOtherStored) {
            QStringList even;
            for (int n = 0; n < kFiles; n += 2)
                even << files.at(n);
            // This upload has ended before prepare returns, so it never overlaps with the runs
            // under test. EXPECT is used because ASSERT returns without a value and cannot stand
            // in a function that returns a QString.
            EXPECT_EQ(upload(argumentsFor(h.writeList(QStringLiteral("even%1").arg(run), even))).exitCode, 0);
        }
        return argumentsFor(h.writeList(QStringLiteral("list%1").arg(run), files));
    }

    QString argumentsFor(const QString &list)
    {
        // The counter gives each argument file a name of its own. With files stored in advance the
        // first run uses ArgData1.txt and ArgData2.txt and the second the next two; a shared name
        // would let one run read the arguments of the other. The counter has no lock, so this is
        // called from the test's own thread before the runs start.
        return h.writeList(QStringLiteral("ArgData%1.txt").arg(++mArgumentFiles),
                           {QStringLiteral("--files-from=") + list, QStringLiteral("--xml-output"), QStringLiteral("--relative"),
                            QStringLiteral("/"), QStringLiteral("--port=443"),
                            StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/in"))});
    }

    // Both threads call this at the same time on one fixture. It is const and leaves the fixture's
    // members alone; whatever differs between the runs comes in through the argument file.
    StovaHarness::Run upload(const QString &arguments) const
    {
        return h.runPlain({StovaHarness::tool(), QStringLiteral("--password-file=pw1"), QString(),
                           QStringLiteral("--utf8-cmd=") + arguments});
    }

    StovaHarness h;
    int mArgumentFiles = 0;
};

TEST_P(StovaConcurrentUploadTest, TwoRunsOnOneAccountBothRecordEveryFile)
{
    // Both preparations are finished before either run starts. They write files and advance the
    // shared counter, which must not happen while the threads are at work.
    const QString firstArguments = prepare(1);
    const QString secondArguments = prepare(2);
    // std::launch::async asks for a thread of its own. With the default policy the call could be
    // put off until get, and the two runs would then follow each other without ever meeting.
    auto first = std::async(std::launch::async, [&] { return upload(firstArguments); });
    auto second = std::async(std::launch::async, [&] { return upload(secondArguments); });
    // Both results are collected before the loop body runs for the first time. A failed ASSERT on
    // the first run therefore cannot leave the test while the second is still using the fixture.
    for (const StovaHarness::Run &run : {first.get(), second.get()}) {
        EXPECT_EQ(run.exitCode, 0) << qPrintable(run.error);
        EXPECT_TRUE(run.error.isEmpty()) << qPrintable(run.error);
        const QStringList items = StovaHarness::items(run);
        ASSERT_EQ(items.size(), kFiles);
        for (int n = 0; n < kFiles; ++n) {
            // The item at n belongs to the file numbered n, as the lines follow the list. The size
            // check above must come first, since a run that lost a file would otherwise be indexed
            // past its end.
            const bool stored = GetParam().everyOtherStored && n % 2 == 0;
            EXPECT_EQ(StovaHarness::attribute(items[n], QStringLiteral("trf_type")),
                      stored ? QStringLiteral("SYNC") : QStringLiteral("FULL"))
                << qPrintable(items[n]);
        }
    }
}

// With false nothing is stored in advance and all lines must be FULL; with true FULL and SYNC
// alternate, beginning with SYNC for file 0.
INSTANTIATE_TEST_SUITE_P(Catalogues, StovaConcurrentUploadTest,
                         ::testing::Values(ConcurrentCase{false}, ConcurrentCase{true}));
