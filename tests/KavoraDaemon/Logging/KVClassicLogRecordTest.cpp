/*
 * Checks how a short record text from a finished run is completed for the daily index.
 * KVClassicLogRecord::complete takes that text and a Values object with counts, times, paths and
 * flags, and returns a text that DailyLogIndex::appendRecordText accepts. The tests look at
 * fragments of the string and, once, at the record as LogParseOperation reads it back. The last
 * test covers the choice of the index file.
 */
#include "DailyLogIndex.h"
#include "KVClassicLogRecord.h"
#include "LogParseOperation.h"
#include "TempRoot.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Several parts are still in the incoming form: the element name DateTime has capitals, the
// operation is given as words, and the text ends with the record, without the closing root tag
// that the index writer needs.
QString classicRecord(const QString &status, const QString &operation)
{
    return QStringLiteral("<record><DateTime>2024-03-05 14:07:09</DateTime><uname>ann@example.com</uname>"
                          "<status>%1</status><content><![CDATA[Ref : x]]></content><optype>%2</optype>"
                          "<lpath><![CDATA[Backup03-5-2024-14-7-9]]></lpath>        \n</record>")
        .arg(status, operation);
}

// The times are 61 seconds apart, which gives a duration of 00:01:01. The value now equals the end
// time and not the time inside classicRecord, so a test can tell which of the two a datetime came
// from.
KVClassicLogRecord::Values values(qint64 total)
{
    KVClassicLogRecord::Values v;
    v.totalFileCount = total;
    v.fileInSyncCount = 1;
    v.sessionLogsFolder = QStringLiteral("/home/ann/.local/state/kavora/logs/Sessions");
    v.sessionFilePath = QStringLiteral("/var/log/kavora/Sessions/Schedule03-5-2024-14-7-9");
    v.logXmlFilePath = QStringLiteral("/home/ann/.local/state/kavora/logs/Sessions/LOGXML/03-05-2024.xml");
    v.startTime = QStringLiteral("03-05-2024 14:07:09");
    v.endTime = QStringLiteral("03-05-2024 14:08:10");
    v.now = QDateTime(QDate(2024, 3, 5), QTime(14, 8, 10));
    return v;
}

} // namespace

TEST(KVClassicLogRecord, CompletesTheRecordForTheIndex)
{
    auto v = values(3);
    v.hasDetails = true;
    v.details = {{QStringLiteral("backupSize"), QStringLiteral("4096")}, {QStringLiteral("alertString"), QStringLiteral("a < b")}};
    const QString record = KVClassicLogRecord::complete(classicRecord(QStringLiteral("Success"), QStringLiteral("Schedule Backup")), v);
    // The time is 02:08:10 PM, taken from now; the 14:07:09 in the incoming record is replaced
    // along with the element's name.
    EXPECT_TRUE(record.startsWith(QLatin1String("<record><datetime>Mar 05, 2024 02:08:10 PM</datetime><uname>")));
    EXPECT_TRUE(record.contains(QLatin1String("<optype>2</optype>")));
    EXPECT_TRUE(record.contains(QLatin1String("    <duration>00:01:01</duration>\n")));
    EXPECT_TRUE(record.endsWith(QLatin1String("</record>        \n</records>")));

    TempRoot root;
    const QString path = root.filePath(QStringLiteral("LOGXML/03-05-2024.xml"));
    // Appending and parsing prove more than the string checks: the alert a < b would break the XML
    // if it had been inserted unescaped.
    ASSERT_TRUE(DailyLogIndex::appendRecordText(path, record, false));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const LogParseOperation parse(file.readAll(), nullptr);
    ASSERT_TRUE(parse.parsedData().has_value());
    const LogNode node = parse.parsedData()->value(0);
    EXPECT_EQ(node.status(), QStringLiteral("Success"));
    EXPECT_EQ(node.files(), QStringLiteral("3"));
    EXPECT_EQ(node.filesinsync(), QStringLiteral("1"));
    EXPECT_EQ(node.logname(), QStringLiteral("03-05-2024"));
    // The size and the alert come from the details map, under its keys backupSize and alertString.
    EXPECT_EQ(node.size(), QStringLiteral("4096"));
    EXPECT_EQ(node.alert(), QStringLiteral("a < b"));
    EXPECT_EQ(node.lpath(), QStringLiteral("Backup03-5-2024-14-7-9"));
}

TEST(KVClassicLogRecord, StatusRules)
{
    QStringList notes;
    // A negative total counts as nothing done. The incoming status Success gives way to dashes,
    // the duration too although both times are set, and the file count becomes 0 instead of -2.
    // The correction is reported through the optional notes list.
    auto empty = values(-2);
    const QString nothing = KVClassicLogRecord::complete(classicRecord(QStringLiteral("Success"), QStringLiteral("Schedule Backup")), empty, &notes);
    EXPECT_TRUE(nothing.contains(QLatin1String("<status>--</status>")));
    EXPECT_TRUE(nothing.contains(QLatin1String("<duration>--:--:--</duration>")));
    EXPECT_TRUE(nothing.contains(QLatin1String("<files>0</files>")));
    EXPECT_EQ(notes, QStringList{QStringLiteral("Resetting -ve count in appendXmlSessionLogToLogXML mTotalFileCount :-2 ")});

    auto cancelled = values(3);
    // The same object is used for three calls and its flags add up, so their order matters.
    // Cancelled alone must not leave Failure standing, with localBackup the status is Cancelled,
    // and an ejected disk brings Failure back although cancelled is still set.
    cancelled.cancelled = true;
    EXPECT_TRUE(KVClassicLogRecord::complete(classicRecord(QStringLiteral("Failure"), QStringLiteral("Local Backup")), cancelled)
                    .contains(QLatin1String("<status>Failure</status>")) == false);
    cancelled.localBackup = true;
    const QString local = KVClassicLogRecord::complete(classicRecord(QStringLiteral("Failure"), QStringLiteral("Local Backup")), cancelled);
    EXPECT_TRUE(local.contains(QLatin1String("<status>Cancelled</status><content>")));
    EXPECT_TRUE(local.contains(QLatin1String("<optype>14</optype>")));
    cancelled.diskEjectedDuringRun = true;
    EXPECT_TRUE(KVClassicLogRecord::complete(classicRecord(QStringLiteral("Failure"), QStringLiteral("Local Backup")), cancelled)
                    .contains(QLatin1String("<status>Failure</status>")));

    auto continuous = values(3);
    continuous.continuousBackup = true;
    continuous.cutoffBackup = true;
    const QString cdp = KVClassicLogRecord::complete(classicRecord(QStringLiteral("Failure"), QStringLiteral("Continuous Backup")), continuous);
    EXPECT_TRUE(cdp.contains(QLatin1String("<optype>7</optype>")));
    // A continuous backup that was cut off keeps its Failure.
    EXPECT_TRUE(cdp.contains(QLatin1String("<status>Failure</status>")));
    // The log path is built from the sessions folder and the day with a zero time, in place of
    // sessionFilePath. The blank before the date belongs to the expected name.
    EXPECT_TRUE(cdp.contains(QLatin1String("<logfile>/home/ann/.local/state/kavora/logs/Sessions/Backup/ 03-05-2024-00-00-00</logfile>")));
}

TEST(KVClassicLogRecord, IndexFileOfTheScheduledUsersHome)
{
    const QDate day(2024, 3, 5);
    // The schedule file's path decides whose home is used: the sessions folder is ann's, the
    // schedule is bob's, and the index lands in bob's. Without a schedule path the given sessions
    // folder stands, and the bool picks the _cdp file.
    EXPECT_EQ(KVClassicLogRecord::logXmlFilePath(QStringLiteral("/r/home/ann/.local/state/kavora/logs/Sessions"),
                                                 QStringLiteral("/r/home/bob/.local/share/kavora/Schedule.plist"), false, day),
              QStringLiteral("/r/home/bob/.local/state/kavora/logs/Sessions/LOGXML/03-05-2024.xml"));
    EXPECT_EQ(KVClassicLogRecord::logXmlFilePath(QStringLiteral("/r/home/ann/.local/state/kavora/logs/Sessions"), QString(), true, day),
              QStringLiteral("/r/home/ann/.local/state/kavora/logs/Sessions/LOGXML/03-05-2024_cdp.xml"));
}
