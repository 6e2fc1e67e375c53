// Lines the stand-in storage tool writes, read back by the system's own
// output parser and records: what the tool means is what the system reads.
#include "CommonSources/StovaLib/FileTransferData.h"
#include "CommonSources/StovaLib/LinkFileTransferData.h"
#include "CommonSources/StovaLib/StovaFileListHandler.h"
#include "tests/StandIns/StovaHarness.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/StovaLib/TRSYNCParserDictionaryData.h"
#include "CommonSources/StovaLib/TRXMLParserController.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString kLinkSeparator = QStringLiteral(u"27\u03B1/\u00DF20");

// Reads one line into a dictionary with the given parser option. A helper that returns a value
// cannot use ASSERT, so a refused line is recorded as a failure with its text and whatever was
// parsed still goes back to the caller.
QVariantMap parse(const QString &line, int option)
{
    TRSYNCParserDictionaryData record;
    EXPECT_EQ(TRSYNCParser::ParseLineStr(line, &record, option), 0) << qPrintable(line);
    return record.dataDictionary;
}

// Keeps each output line with the given start, in output order. The callers take value(0), so a
// run that printed no such line yields an empty string instead of an index out of range.
QStringList firstOf(const StovaHarness::Run &run, const QString &start)
{
    QStringList lines;
    for (const QString &line : run.output) {
        if (line.startsWith(start))
            lines.append(line);
    }
    return lines;
}

// One line of tool output with the parser option it is read with; what serves only to name the
// case in a failure trace.
struct LineCase
{
    QString what;
    QString line;
    int option;
    QVariantMap expected; // keys the parsed line must carry with these values
};

// Gives each test two local files of equal content under different names, which the link test
// needs: one is uploaded and the other is linked to it. The helpers run the tool as dave or make
// the checksum lines that other runs take as their file list.
class StovaParserCompatibilityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The name holds an ampersand, quotes and angle brackets, which XML must escape, so a
        // field that reads back equal shows that escaping and parsing undo each other. The content
        // is 7 bytes long, the size the tests expect later.
        name = h.write(QStringLiteral("src/R&D \"q\" <1>.txt"), "special");
        copy = h.write(QStringLiteral("src/copy.txt"), "special");
        QFile file(name);
        // setFileTime needs an open file, and ReadWrite keeps the content; WriteOnly would cut the
        // file to nothing and break the expected size of 7.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // 1600000000 is 2020-09-13 12:26:40 UTC, the mod_time that the XML search case expects.
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1600000000), QFileDevice::FileModificationTime));
    }

    // Runs the tool with dave's password and his key; the runs for alice leave these arguments at
    // the harness defaults.
    StovaHarness::Run dave(const QStringList &arguments) { return h.run(arguments, QStringLiteral("pw2"), QStringLiteral("k3y")); }
    QString daveRemote(const QString &path = QString()) const { return StovaHarness::remote(QStringLiteral("dave"), path); }

    // Has the tool compute the checksum line of one file and returns its first output line, or an
    // empty string if there was none. The line is the path, a colon and fields parted by dollar
    // signs, with the checksum first and the seek id sixth. It can be put into a --files-from list
    // unchanged.
    QString checksumLine(const QString &path)
    {
        const StovaHarness::Run run = h.run({QStringLiteral("--create-chk"), QStringLiteral("--server-root=/mac"),
                                             QStringLiteral("--files-from=") + h.writeList(QStringLiteral("chk"), {path})},
                                            QString());
        return run.output.value(0);
    }

    StovaHarness h;
    QString name;
    QString copy;
};

TEST_F(StovaParserCompatibilityTest, EveryLineFormReadsBackAsMeant)
{
    // The runs below depend on their order: the uploads put the file in place, the searches need
    // it there, and the deletion comes last because it takes it away.
    const QString up = h.writeList(QStringLiteral("up"), {name});
    // With --relative and the source "/", the whole local path is kept below the target, so the
    // file is stored as "/b" followed by name.
    const QStringList uploadArguments = {QStringLiteral("--files-from=") + up, QStringLiteral("--relative"), QStringLiteral("/"),
                                         QStringLiteral("--port=443"), StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/b"))};
    const StovaHarness::Run xml = h.run(QStringList{QStringLiteral("--xml-output")} + uploadArguments);
    // Sends the same unchanged file a second time. The flat case expects SYNC where the case of
    // the first run expects FULL, so the two runs cannot change places.
    const StovaHarness::Run flat = h.run(QStringList{QStringLiteral("--no-versions")} + uploadArguments);
    // The stored folder of the file with its closing slash: a name of /x/src/f gives /b/x/src/.
    const QString searchRoot = QStringLiteral("/b") + name.left(name.lastIndexOf(QLatin1Char('/')) + 1);
    const StovaHarness::Run searchXml = h.run({QStringLiteral("--xml-output"), QStringLiteral("--search"), QStringLiteral("--file"),
                                               QStringLiteral("--port=443"),
                                               StovaHarness::remote(QStringLiteral("alice"), searchRoot)});
    const StovaHarness::Run searchFlat = h.run({QStringLiteral("--search"), QStringLiteral("--file"), QStringLiteral("--port=443"),
                                                StovaHarness::remote(QStringLiteral("alice"), searchRoot)});
    // The list names the item without a leading slash, as the remote path is the root, and the
    // reply repeats it in that form. A second item in the reply carries the count.
    const StovaHarness::Run deleted = h.run({QStringLiteral("--delete-items"), QStringLiteral("--xml-output"),
                                             QStringLiteral("--files-from=") + h.writeList(QStringLiteral("del"), {QStringLiteral("b") + name}),
                                             QStringLiteral("--port=443"), StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/"))});
    // Transfer lines give the path without its leading slash: /x/src/f is reported as x/src/f.
    const QString fname = name.mid(1);

    // Transfers are read with option 0, searches with 1 and deletions with 4. The flat transfer
    // line pads its numbers to 15 columns and the parser keeps the blanks, so "7" is expected as
    // 14 blanks and a 7; the XML forms and the flat search give the bare number. A missing item
    // becomes an empty line, which then fails in its own case.
    const QList<LineCase> cases = {
        {QStringLiteral("transfer, XML"), StovaHarness::items(xml).value(0), 0,
         {{QStringLiteral("fname"), fname}, {QStringLiteral("per"), QStringLiteral("100")},
          {QStringLiteral("trf_type"), QStringLiteral("FULL")}, {QStringLiteral("size"), QStringLiteral("7")},
          {QStringLiteral("offset"), QStringLiteral("7")}, {QStringLiteral("file_ver"), QStringLiteral("1")}}},
        {QStringLiteral("transfer, flat"), firstOf(flat, QStringLiteral("[")).value(0), 0,
         {{QStringLiteral("fname"), fname}, {QStringLiteral("per"), QStringLiteral("100").rightJustified(15)},
          {QStringLiteral("trf_type"), QStringLiteral("SYNC")},
          {QStringLiteral("size"), QStringLiteral("7").rightJustified(15)}}},
        {QStringLiteral("search, XML"), StovaHarness::items(searchXml).value(0), 1,
         {{QStringLiteral("fname"), QStringLiteral("/b") + name}, {QStringLiteral("restype"), QStringLiteral("F")},
          {QStringLiteral("size"), QStringLiteral("7")}, {QStringLiteral("in_trash"), QStringLiteral("0")},
          {QStringLiteral("mod_time"), QStringLiteral("2020-09-13 12:26:40")}}},
        {QStringLiteral("search, flat"), firstOf(searchFlat, QStringLiteral("[")).value(0), 1,
         {{QStringLiteral("fname"), QStringLiteral("/b") + name}, {QStringLiteral("size"), QStringLiteral("7")},
          {QStringLiteral("file_ver"), QStringLiteral("1")}, {QStringLiteral("in_trash"), QStringLiteral("0")}}},
        {QStringLiteral("delete"), StovaHarness::items(deleted).value(0), 4,
         {{QStringLiteral("op"), QStringLiteral("deleted")}, {QStringLiteral("fname"), QStringLiteral("b") + name}}},
        {QStringLiteral("delete count"), StovaHarness::items(deleted).value(1), 4,
         {{QStringLiteral("tot_items_deleted"), QStringLiteral("1")}}},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(qPrintable(c.what + QStringLiteral(": ") + c.line));
        const QVariantMap parsed = parse(c.line, c.option);
        // Only the expected keys are compared, so a line may carry more. A key the parser did not
        // set reads as an empty string and fails, since no expected value is empty.
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_EQ(parsed.value(it.key()).toString(), it.value().toString()) << qPrintable(it.key());
    }
}

TEST_F(StovaParserCompatibilityTest, TransferRecordReadsTheDedupFields)
{
    // The checksum line serves twice: as the list entry that hands the tool the checksum and seek
    // id, and as the source of the values the record must return.
    const QString line = checksumLine(name);
    const StovaHarness::Run run = dave({QStringLiteral("--files-from=") + h.writeList(QStringLiteral("up"), {line}),
                                        QStringLiteral("--xml-output"), QStringLiteral("--device-id=DEV1"),
                                        QStringLiteral("--seekid"), QStringLiteral("/"), QStringLiteral("--port=443"), daveRemote()});
    FileTransferData record;
    ASSERT_EQ(TRSYNCParser::ParseLineStr(StovaHarness::items(run).value(0), &record, 0), 0) << qPrintable(run.error);
    // Cuts at the last colon, so path:c$1$2$3$4$s gives c as fields[0] and s as fields[5]. The
    // checks below index up to 5 and so need at least six fields.
    const QStringList fields = line.mid(line.lastIndexOf(QLatin1Char(':')) + 1).split(QLatin1Char('$'));
    EXPECT_EQ(record.fname(), name.mid(1));
    EXPECT_EQ(record.chk(), fields[0]);
    EXPECT_EQ(record.complete_seekid(), fields[5]);
    EXPECT_EQ(record.version(), QStringLiteral("1"));
    // An unchanged checksum goes together with an initial checksum equal to the one sent, which
    // the next check confirms.
    EXPECT_EQ(record.checksum_changed(), QStringLiteral("0"));
    EXPECT_EQ(record.initial_checksum(), fields[0]);
}

TEST_F(StovaParserCompatibilityTest, LinkRecordsReadSuccessAndFailure)
{
    // The target has to be stored before the link run, as a link can only point to content the
    // account already holds. ASSERT ends the test here if that upload fails.
    const QString target = checksumLine(name);
    ASSERT_EQ(dave({QStringLiteral("--files-from=") + h.writeList(QStringLiteral("up"), {target}), QStringLiteral("--device-id=DEV1"),
                    QStringLiteral("/"), QStringLiteral("--port=443"), daveRemote()})
                  .exitCode,
              0);
    const QString copyLine = checksumLine(copy);
    // A line for a file that was never written, made by renaming the copy in its own line. Only
    // the path up to the colon is used below; the fields after it are made up.
    const QString missing = checksumLine(copy).replace(QStringLiteral("copy.txt"), QStringLiteral("gone.txt"));
    // Sends one good and one bad entry in a single run. Each entry is a checksum line, the
    // separator and the target with its own fields. The good one is answered on the output and the
    // bad one on the error output, so the failure of one does not hide the success of the other.
    const StovaHarness::Run run = dave(
        {QStringLiteral("--xml-output"), QStringLiteral("--device-id=DEV1"), QStringLiteral("--create-link"),
         QStringLiteral("--files-from=")
             + h.writeList(QStringLiteral("link"), {copyLine + kLinkSeparator + name + QStringLiteral("$1$NA$0"),
                                                    missing.left(missing.indexOf(QLatin1Char(':')) + 1) + QStringLiteral("0123$1$7$1$2$3")
                                                        + kLinkSeparator + QStringLiteral("NA$1$NA$0")}),
         QStringLiteral("--port=443"), daveRemote()});
    LinkFileTransferData record;
    ASSERT_EQ(TRSYNCParser::ParseLineStr(StovaHarness::items(run).value(0), &record, 0), 0) << qPrintable(run.error);
    EXPECT_EQ(record.status(), QStringLiteral("SUCCESS"));
    EXPECT_EQ(record.fname(), copy);
    EXPECT_EQ(record.fileSize(), QStringLiteral("7"));
    // Splitting path:c$1$2 at the dollar signs leaves path:c first, and the part after its last
    // colon is c.
    EXPECT_EQ(record.checksum(), copyLine.split(QLatin1Char('$')).first().split(QLatin1Char(':')).last());
    EXPECT_EQ(record.fullPathSeekID(), copyLine.split(QLatin1Char('$')).last());

    LinkFileTransferData failed;
    // The whole error output is read as a single line, so the failed link must be the one thing
    // reported there.
    ASSERT_EQ(TRSYNCParser::ParseLineStr(run.error.trimmed(), &failed, 0), 0) << qPrintable(run.error);
    EXPECT_NE(failed.status(), QStringLiteral("SUCCESS"));
    // For a failed link fname holds the entry as it was sent, path and fields together, so it is
    // split at the colon first. The made-up fields 0123$1$7$1$2$3 count six, which also shows that
    // the separator and target are not part of it.
    EXPECT_EQ(failed.fname().split(QLatin1Char(':')).first(), h.path(QStringLiteral("src/gone.txt")));
    EXPECT_EQ(failed.fname().split(QLatin1Char(':')).last().split(QLatin1Char('$')).size(), 6);
}

TEST_F(StovaParserCompatibilityTest, ListingRecordAndXmlReplyReadSearchAndLastIndex)
{
    // Without --relative only the file name is kept, so the file lands directly in /docs of the
    // device's tree, whatever its local folder.
    ASSERT_EQ(dave({name, QStringLiteral("--device-id=DEV1"), QStringLiteral("--port=443"), daveRemote(QStringLiteral("/docs"))}).exitCode, 0);
    const StovaHarness::Run search = dave({QStringLiteral("--xml-output"), QStringLiteral("--search"), QStringLiteral("--device-id=DEV1"),
                                           QStringLiteral("--port=443"), daveRemote(QStringLiteral("/docs/"))});
    StovaFileListHandler listing;
    ASSERT_EQ(TRSYNCParser::ParseLineStr(StovaHarness::items(search).value(0), &listing, 1), 0);
    EXPECT_EQ(listing.fileName(), QStringLiteral("/docs/R&D \"q\" <1>.txt"));
    EXPECT_EQ(listing.fileVersion(), QStringLiteral("1"));
    EXPECT_EQ(listing.thumbnail(), QStringLiteral("0"));
    EXPECT_FALSE(listing.refId().isEmpty());

    // runPlain is given the password and the key among the arguments, where dave() hands them to
    // the harness separately.
    const StovaHarness::Run last = h.runPlain({QStringLiteral("--xml-output"), QStringLiteral("--fileindex-last"),
                                               QStringLiteral("--device-id=DEV1"), QStringLiteral("--password-file=pw2"),
                                               QStringLiteral("--pvt-key=k3y"), QStringLiteral("--port=443"), daveRemote(QStringLiteral("/"))});
    // The reply is taken from the second output line. If it is missing, the parser gets empty
    // input and the ASSERT below stops the test.
    TRXMLParserController reply(last.output.value(1).toUtf8());
    ASSERT_TRUE(reply.parseXML());
    // An empty item array gives an empty map here, so the index check fails instead of reading
    // past the end.
    const QVariantMap item = reply.iTemArray().value(0).toMap();
    EXPECT_EQ(item.value(QStringLiteral("index")).toString(), QStringLiteral("1"));
    EXPECT_FALSE(item.value(QStringLiteral("last_recreate_time")).toString().isEmpty());
}

} // namespace
