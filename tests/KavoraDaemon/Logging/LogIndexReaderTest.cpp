// One rule for a damaged record of the daily log index, whoever reads it:
// the record is skipped (and counted for the trace line) and every intact
// record around it is kept, by the shared reader, by the daemon's parse of
// a profile's index and by a writer that adds to a damaged file.
#include "CommonSources/Utility/DailyLogIndex.h"
#include "CommonSources/Utility/LogIndexReader.h"
#include "KavoraDaemon/Logging/LogNode.h"
#include "KavoraDaemon/Logging/LogParseOperation.h"
#include "tests/Support/TempRoot.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

QByteArray intact(const char *user)
{
    return QByteArray("<record>\n    <datetime>03-05-2024 14:07:09</datetime>\n    <uname>") + user
           + "</uname>\n    <optype>1</optype>\n</record>\n";
}

QByteArray document(const QByteArray &damaged)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<records>\n" + intact("first") + damaged + intact("last")
           + "</records>\n";
}

struct DamagedCase
{
    const char *what;
    QByteArray text;  // stands between two intact records
    int damaged;      // the records the reader counts as damaged
};

const QList<DamagedCase> &damagedCases()
{
    static const QList<DamagedCase> cases = {
        {"cut off before the next record", "<record>\n    <uname>cut</uname>\n    <optype>1</opt", 1},
        {"a field closed by another name", "<record><datetime>x</datetime><status>bro</ken></record>\n", 1},
        {"a field never closed", "<record><uname>open<optype>1</optype></record>\n", 1},
        {"an unescaped ampersand", "<record><content>a & b</content></record>\n", 1},
        {"control characters inside", QByteArray("<record><uname>\x01\x02\x1b</uname></record>\n"), 1},
        {"binary junk between records", QByteArray("\x00\xff\xfe\x89PNG\r\n\x1a\n\x7f", 12), 0},
        {"empty lines", "\n\n   \n\t\n", 0},
        {"a closing tag alone", "</record>\n", 0},
        {"two damaged in a row", "<record><a>1</b></record>\n<record><uname>x</uname>\n", 2},
    };
    return cases;
}

QStringList unames(const QList<LogNode> &records)
{
    QStringList names;
    for (const LogNode &record : records)
        names << record.uname();
    return names;
}

} // namespace

TEST(LogIndexReader, SkipsEachDamagedRecordAndKeepsTheOthers)
{
    for (const DamagedCase &c : damagedCases()) {
        const QByteArray data = document(c.text);
        const LogIndexReader reader(data);
        ASSERT_EQ(reader.records().size(), 2) << c.what;
        EXPECT_EQ(reader.records()[0].value(1).value, QStringLiteral("first")) << c.what;
        EXPECT_EQ(reader.records()[1].value(1).value, QStringLiteral("last")) << c.what;
        EXPECT_EQ(reader.damagedCount(), c.damaged) << c.what;
        EXPECT_EQ(reader.traceLine(QStringLiteral("03-05-2024"), 2).isEmpty(), c.damaged == 0) << c.what;
        if (c.damaged > 0)
            EXPECT_EQ(reader.traceLine(QStringLiteral("03-05-2024"), 2),
                      QStringLiteral("Log index 03-05-2024: skipped %1 damaged record(s), read 2").arg(c.damaged));

        // The daemon's parse takes the same records; the file is not
        // well-formed, which parsedData says.
        const LogParseOperation parse(data, nullptr);
        EXPECT_EQ(unames(parse.recordsRead()), (QStringList{"first", "last"})) << c.what;
        if (c.damaged > 0)
            EXPECT_FALSE(parse.parsedData().has_value()) << c.what;
    }
}

TEST(LogIndexReader, AWriterAddingToADamagedFileKeepsTheRecordsAfterTheDamage)
{
    for (const DamagedCase &c : damagedCases()) {
        TempRoot root;
        const QString path = root.writeFile(QStringLiteral("Sessions/LOGXML/03-05-2024.xml"), document(c.text));
        ASSERT_TRUE(DailyLogIndex::appendRecord(path, {{QStringLiteral("uname"), QStringLiteral("new")}}, false)) << c.what;
        const LogParseOperation parse(TestFiles::read(path), nullptr);
        ASSERT_TRUE(parse.parsedData().has_value()) << c.what << ": " << TestFiles::read(path).constData();
        EXPECT_EQ(unames(*parse.parsedData()), (QStringList{"first", "last", "new"})) << c.what;
    }
}

// Any spelling XML allows for a record's tags, as the XML writers of the
// index may use: an empty record closes itself.
TEST(LogIndexReader, RecordTagsAreFoundInEveryFormXmlAllows)
{
    const LogIndexReader reader("<records><record/><RECORD >\n<uname>a</uname></RECORD ><record\n/><recordset>x</recordset></records>");
    EXPECT_TRUE(reader.isWellFormed());
    EXPECT_EQ(reader.damagedCount(), 0);
    ASSERT_EQ(reader.records().size(), 3);
    EXPECT_TRUE(reader.records()[0].isEmpty());
    EXPECT_EQ(reader.records()[1].value(0).value, QStringLiteral("a"));
}

TEST(LogIndexReader, AnEmptyOrRecordlessFileHasNoRecords)
{
    for (const QByteArray &data : {QByteArray(), QByteArray("\n\n"), QByteArray("<records>\n</records>\n"),
                                   QByteArray("not an index at all")}) {
        const LogIndexReader reader(data);
        EXPECT_TRUE(reader.records().isEmpty()) << data.constData();
        EXPECT_EQ(reader.damagedCount(), 0) << data.constData();
    }
}

// The session log of a record lies in the home of the index's owner: a path
// outside it is read inside it, whether or not a file of that name exists
// (the daemon reads every user's index as root), and never in the home of
// the program that reads.
TEST(LogIndexReader, LogFilesAreReadInTheHomeOfTheIndexOwner)
{
    TempRoot root;
    const QString home = root.filePath(QStringLiteral("home/ann"));
    const QString existing = root.writeFile(QStringLiteral("elsewhere/Backup/03-05-2024-14-07-09"), "log");
    const struct
    {
        QString given, expected;
    } cases[] = {
        {home + QStringLiteral("/.local/state/kavora/logs/Backup/B1"), home + QStringLiteral("/.local/state/kavora/logs/Backup/B1")},
        {QStringLiteral("/.local/state/kavora/logs/Backup/B1"), home + QStringLiteral("/.local/state/kavora/logs/Backup/B1")},
        {QStringLiteral("/home/bob/.local/state/kavora/logs/Backup/B1"), home + QStringLiteral("/home/bob/.local/state/kavora/logs/Backup/B1")},
        {QStringLiteral("Logs/B1"), home + QStringLiteral("/Logs/B1")},
        {existing, home + existing},
        {home + QStringLiteral("/../bob/B1"), home + root.filePath(QStringLiteral("home/bob/B1"))},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(LogIndexReader::resolvedLogFile(c.given, home), c.expected) << qPrintable(c.given);
        const QByteArray data = "<records><record><logfile>" + c.given.toUtf8() + "</logfile></record></records>";
        const LogParseOperation parse(data, nullptr, home);
        ASSERT_EQ(parse.recordsRead().size(), 1);
        EXPECT_EQ(parse.recordsRead()[0].logfile(), c.expected) << qPrintable(c.given);
    }
    // Without a home to read against, a path stays as written.
    EXPECT_EQ(LogIndexReader::resolvedLogFile(QStringLiteral("Logs/B1"), QString()), QStringLiteral("Logs/B1"));
}

// A content element may hold any text in its CDATA section, a record's
// markup included: it is text, as to an XML parser.
TEST(LogIndexReader, MarkupInsideCdataOrACommentIsText)
{
    const QByteArray data = "<records>\n<!-- <record><uname>no</uname></record> -->\n" + intact("first")
                            + "<record><uname>cdata</uname><content><![CDATA[a <record> b </record> c]]></content></record>\n"
                            + intact("last") + "</records>\n";
    const LogIndexReader reader(data);
    EXPECT_TRUE(reader.isWellFormed());
    EXPECT_EQ(reader.damagedCount(), 0);
    ASSERT_EQ(reader.records().size(), 3);
    EXPECT_EQ(reader.records()[1].value(1).value, QStringLiteral("a <record> b </record> c"));
    EXPECT_TRUE(reader.records()[1].value(1).cdata);
    EXPECT_EQ(reader.records()[2].value(1).value, QStringLiteral("last"));
}
