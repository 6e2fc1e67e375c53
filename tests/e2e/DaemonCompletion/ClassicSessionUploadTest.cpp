// A classic run of an older account ends with its report: the run's session
// file, every line of it, and the day's upload record go to the account's
// logs folder in the module, beside the files of the set, and the upload
// folder keeps the run's counts and time. A second run of the day adds its
// record to the same day's file.
#include "CommonSources/Utility/DailyLogIndex.h"
#include "tests/e2e/Support/OlderAccountRoad.h"
#include "tests/e2e/Support/Polling.h"
#include "Platform/PropertyList.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

class DaemonCompletion : public OlderAccountRoad
{
protected:
    struct Sent
    {
        QString records;
        QStringList sessions;
    };

    // What the module's logs folder holds: the computer's day record file
    // and the session files in its "log" folder.
    Sent sent() const
    {
        Sent found;
        const QString logs = server->moduleFolder() + QStringLiteral("/backup_restore_logs_do_not_delete");
        QDirIterator files(logs, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (QFileInfo(path).path().endsWith(QLatin1String("/log")))
                found.sessions << path;
            else
                found.records = path;
        }
        found.sessions.sort();
        return found;
    }

    QString uploadFolder(const QString &computer) const
    {
        return root.filePath(QStringLiteral("var/lib/kavora/acc/SessionUpload/") + computer);
    }

    // No staging folder is left in the upload folder of the record's computer.
    bool uploadEnded(const Sent &sent) const
    {
        const QString computer = QFileInfo(QFileInfo(sent.records).path()).fileName();
        return !computer.isEmpty() && QDir(uploadFolder(computer)).entryList({QStringLiteral("TEMP*")}, QDir::Dirs).isEmpty();
    }
};

TEST_F(DaemonCompletion, AClassicRunSendsItsSessionFileAndRecordToTheAccountsLogs)
{
    const QStringList files = {addFile(QStringLiteral("Docs/a.txt"), "first"), addFile(QStringLiteral("Docs/deep/b c.txt"), "second"),
                               addFile(QStringLiteral("Docs/ü.txt"), "third")};
    signInOlder();
    // The account's scheduled backups have been failing for days.
    const QDateTime lastSuccess = QDateTime::currentDateTimeUtc().addDays(-5);
    writePlist(QStringLiteral("var/lib/kavora/acc/BackupFailCount.plist"),
               QVariantMap{{QStringLiteral("BackupFailUser"), QStringLiteral("acc")}, {QStringLiteral("BackupSuccessTime"), lastSuccess}});
    startDaemon();

    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    const QString end = waitForClassicEnd(1);
    ASSERT_TRUE(end.startsWith(QLatin1String("Backup completed successfully (files backed up 3"))) << end.toStdString();
    // The client writes the files in place on the server: only once its
    // run is over (the staging folder gone) is the session file whole.
    Sent first;
    ASSERT_TRUE(waitFor([&] {
        first = sent();
        return first.sessions.size() == 1 && readAll(first.records).contains("</records>") && uploadEnded(first);
    }, 60000)) << trace("DaemonTrace.log").right(3000).toStdString();

    // The record names the run, its counts and its session file.
    const QString records = QString::fromUtf8(readAll(first.records));
    EXPECT_TRUE(records.startsWith(QLatin1String("<?xml version=\"1.0\" encoding=\"utf-8\"?><records><record><DateTime>")))
        << records.toStdString();
    EXPECT_TRUE(QFileInfo(first.records).fileName().startsWith(QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy_"))));
    for (const QString &part : {QStringLiteral("<uname>acc</uname>"), QStringLiteral("<status>Success</status>"),
                                QStringLiteral("!!!Backup completed successfully!!!"), QStringLiteral("Files considered for backup: 3 !!!"),
                                QStringLiteral("Files backed up now: 3 Size: "), QStringLiteral("<optype>Schedule Backup</optype>"),
                                QStringLiteral("<lpath><![CDATA[%1]]></lpath>").arg(QFileInfo(first.sessions.first()).fileName())})
        EXPECT_TRUE(records.contains(part)) << part.toStdString() << " in " << records.toStdString();
    EXPECT_FALSE(records.contains(QLatin1String("Files failed")));

    // The session file holds the set and the run's lines, each ending in
    // CR LF, and no password.
    const QByteArray session = readAll(first.sessions.first());
    EXPECT_TRUE(session.startsWith("Backup set content:\n")) << session.toStdString();
    EXPECT_TRUE(session.contains(QFile::encodeName(data()))) << session.toStdString();
    EXPECT_TRUE(session.endsWith("Backup completed successfully\r\n")) << session.toStdString();
    EXPECT_FALSE(session.contains(kPassword.toUtf8()));
    EXPECT_FALSE(records.contains(kPassword));

    // The computer's upload folder keeps the counts and the time; the sent
    // session file and its staging folder are gone.
    const QString computer = QFileInfo(QFileInfo(first.records).path()).fileName();
    const QVariantMap counts = PropertyList::readFile(uploadFolder(computer) + QStringLiteral("/FileCountInfo.plist")).toMap();
    EXPECT_EQ(counts.value(QStringLiteral("FileCount")).toString(), QStringLiteral("3"));
    EXPECT_EQ(counts.value(QStringLiteral("SuccessCount")).toString(), QStringLiteral("3"));
    EXPECT_EQ(counts.value(QStringLiteral("AlreadyPresent")).toString(), QStringLiteral("0"));
    EXPECT_TRUE(QFileInfo(uploadFolder(computer) + QStringLiteral("/BackupTime.txt")).size() > 0);
    EXPECT_TRUE(waitFor([&] { return QDir(uploadFolder(computer)).entryList({QStringLiteral("TEMP*")}, QDir::Dirs).isEmpty(); }));
    EXPECT_TRUE(QDir(root.filePath(QStringLiteral("var/lib/kavora/acc/SessionUpload/Sch"))).entryList(QDir::Files).isEmpty());
    // The success ends the failing days the repeated-failure notice counts.
    EXPECT_GT(PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/BackupFailCount.plist")))
                  .toMap()
                  .value(QStringLiteral("BackupSuccessTime"))
                  .toDateTime(),
              lastSuccess);

    // A second run of the day: its own session file, its record added to
    // the day's file.
    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    const QString again = waitForClassicEnd(2);
    ASSERT_TRUE(again.contains(QLatin1String("in sync 3"))) << again.toStdString();
    Sent second;
    ASSERT_TRUE(waitFor([&] {
        second = sent();
        return second.sessions.size() == 2 && readAll(second.records).count("</record>") == 2 && uploadEnded(second);
    }, 60000)) << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_EQ(second.records, first.records);
    EXPECT_TRUE(readAll(second.records).contains("Files already present in your account: 3 !!!"));
    for (const QString &file : files)
        EXPECT_EQ(readAll(server->moduleFolder() + file), readAll(file)) << file.toStdString();
}

// The classic run is one of the day's operations for the profile's log
// views: its record in the day's log index, with its counts, a details log
// of the run's lines and its summary the profile's user owns, and the
// monitors hear of its end.
TEST_F(DaemonCompletion, AClassicRunAddsItsRecordAndDetailsLogToTheProfilesDayIndex)
{
    addFile(QStringLiteral("Docs/a.txt"), "first");
    addFile(QStringLiteral("Docs/b.txt"), "second");
    signInOlder();
    startDaemon();
    ChannelClient monitor;
    ASSERT_NO_FATAL_FAILURE(connectMonitor(monitor));
    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    const QString end = waitForClassicEnd(1);
    ASSERT_TRUE(end.startsWith(QLatin1String("Backup completed successfully (files backed up 2"))) << end.toStdString();

    QVariantMap monitored;
    for (int message = 0; message < 50 && monitored.isEmpty(); ++message) {
        const QVariantMap next = monitor.receive(10000);
        if (next.isEmpty())
            break;
        if (next.value(QStringLiteral("type")) == QLatin1String("InProgressLog"))
            monitored = next.value(QStringLiteral("data")).toMap();
    }
    const QString index = home() + QStringLiteral("/.local/state/kavora/logs/Sessions/LOGXML/")
                          + QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")) + QStringLiteral(".xml");
    QList<LogRecordElements> records;
    ASSERT_TRUE(waitFor([&] {
        bool wellFormed = false;
        records = DailyLogIndex::readRecords(readAll(index), &wellFormed);
        return wellFormed && !records.isEmpty();
    })) << readAll(index).toStdString() << trace("DaemonTrace.log").right(3000).toStdString();
    ASSERT_EQ(records.size(), 1);
    QMap<QString, QString> record;
    for (const LogRecordElement &element : records.first())
        record.insert(element.name, element.value);
    EXPECT_EQ(record.value("optype"), QStringLiteral("2"));
    EXPECT_EQ(record.value("status"), QStringLiteral("Success"));
    EXPECT_EQ(record.value("uname"), QStringLiteral("acc"));
    EXPECT_EQ(record.value("files"), QStringLiteral("2"));
    EXPECT_EQ(record.value("backedupfiles"), QStringLiteral("2"));
    EXPECT_EQ(record.value("logname"), QFileInfo(index).completeBaseName());
    EXPECT_FALSE(record.contains("alert"));
    EXPECT_TRUE(QDateTime::fromString(record.value("datetime"), QStringLiteral("MMM dd, yyyy hh:mm:ss AP")).isValid())
        << record.value("datetime").toStdString();

    const QString details = record.value("logfile");
    EXPECT_TRUE(details.startsWith(home() + QStringLiteral("/.local/state/kavora/logs/Sessions/Backup/"))) << details.toStdString();
    EXPECT_EQ(QFileInfo(details).ownerId(), kAliceUid);
    EXPECT_EQ(QFileInfo(index).ownerId(), kAliceUid);
    EXPECT_TRUE(readAll(details).contains("Backup completed successfully")) << readAll(details).toStdString();
    // The details log ends with the time the run ended.
    EXPECT_TRUE(QString::fromUtf8(readAll(details))
                    .contains(QRegularExpression(QStringLiteral("\\r\\n\\nEnd Time: \\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\\r\\n$"))))
        << readAll(details).toStdString();

    // The details log ends the run's lines with its bandwidth and counts;
    // the summary beside it, the profile's user's too, holds the counts the
    // log view shows first.
    const QString lines = QString::fromUtf8(readAll(details));
    EXPECT_TRUE(lines.contains(QLatin1String("Current bandwidth throttle value: "))) << lines.toStdString();
    EXPECT_TRUE(lines.contains(QString(50, QLatin1Char('-'))));
    const QString summary = QString::fromUtf8(readAll(details + QStringLiteral(".summary")));
    for (const char *line : {"Files considered for backup: 2 ", "Files already present in your account: 0 ", "Files backed up now: 2, Size: "})
        EXPECT_TRUE(summary.contains(QLatin1String(line))) << line << " in " << summary.toStdString();
    EXPECT_FALSE(summary.contains(QLatin1String("Files failed")));
    EXPECT_EQ(QFileInfo(details + QStringLiteral(".summary")).ownerId(), kAliceUid);
    const QString sessionLog = trace("ScheduledBackupSession.log");
    EXPECT_TRUE(sessionLog.contains(QLatin1String("Files considered for backup: 2 "))) << sessionLog.toStdString();
    EXPECT_TRUE(sessionLog.contains(QLatin1String("Files backed up now: 2 Size: ")));

    EXPECT_EQ(monitored.value("opType").toString(), QStringLiteral("Schedule Backup"));
    EXPECT_EQ(monitored.value("Status").toString(), QStringLiteral("Success"));
    EXPECT_EQ(monitored.value("logFilePath").toString(), details);
}

// An account the server no longer serves fails every retry alike: the
// classic run ends at once with the reason the user acts on, without the
// retries a server out of reach is given, the application is asked for
// what would mend it, and the day's record names the run a failure.
TEST_F(DaemonCompletion, AClassicRunOfAnAccountTheServerRefusesEndsAtOnceWithItsReason)
{
    struct Refusal
    {
        const char *line;
        const char *reason;
        const char *asked;
    };
    const Refusal refusals[] = {
        {"@ERROR: account has been cancelled", "Reason: Account 'acc' has been canceled.", nullptr},
        {"@ERROR: encryption verification failed", "Reason: encryption verification failed", "IncorrectEncryptionKey"},
        {"@ERROR: failed to get the device information", "Reason: Failed to get the device information", "InvalidDeviceId"},
    };
    const QString file = addFile(QStringLiteral("Docs/a.txt"), "first");
    signInOlder();
    startDaemon();
    const QString index = home() + QStringLiteral("/.local/state/kavora/logs/Sessions/LOGXML/")
                          + QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")) + QStringLiteral(".xml");
    int runs = 0;
    for (const Refusal &refusal : refusals) {
        ASSERT_TRUE(server->refuseTransfersWith(QLatin1String(refusal.line)));
        client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
        ++runs;
        QStringList asked;
        QString ended;
        for (int message = 0; message < 200 && ended.isEmpty(); ++message) {
            const QVariantMap next = client.receive(60000);
            if (next.isEmpty())
                break;
            if (next.value(QStringLiteral("type")) == QLatin1String("Progress")
                && next.value(QStringLiteral("State")) == QLatin1String("FailWithError"))
                ended = next.value(QStringLiteral("data")).toMap().value(QStringLiteral("Status")).toString();
            else
                asked << next.value(QStringLiteral("type")).toString();
        }
        EXPECT_TRUE(ended.contains(QLatin1String(refusal.reason))) << refusal.line << ": " << ended.toStdString()
                                                                   << trace("DaemonTrace.log").right(3000).toStdString();
        if (refusal.asked)
            EXPECT_TRUE(asked.contains(QLatin1String(refusal.asked))) << refusal.line << ": " << asked.join(' ').toStdString();
        else
            EXPECT_FALSE(asked.contains(QStringLiteral("IncorrectEncryptionKey")) || asked.contains(QStringLiteral("InvalidDeviceId")));
        EXPECT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("Retrying Engine"))) << refusal.line;

        QList<LogRecordElements> records;
        ASSERT_TRUE(waitFor([&] {
            bool wellFormed = false;
            records = DailyLogIndex::readRecords(readAll(index), &wellFormed);
            return wellFormed && records.size() == runs;
        })) << readAll(index).toStdString();
        QMap<QString, QString> record;
        for (const LogRecordElement &element : records.last())
            record.insert(element.name, element.value);
        EXPECT_EQ(record.value("status"), QStringLiteral("Failure")) << refusal.line;
        EXPECT_TRUE(record.value("alert").contains(QLatin1String(refusal.reason))) << record.value("alert").toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(server->moduleFolder() + file));
}
