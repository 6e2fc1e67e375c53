// The classic driver all the way: the built daemon, asked on its channel to
// start an online backup of an older account, walks the profile's set into
// list files, runs its two engines (the rsync-style client's stand-in, which
// runs the real rsync client) through its own stunnel client to a real
// stunnel and rsync server, and says how the run ended. An engine that
// cannot reach the server is reported as a failed backup.
#include "Platform/AtomicFile.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "tests/e2e/LocalBackup/AttachedDrive.h"
#include "tests/e2e/Support/NoticeBus.h"
#include "tests/e2e/Support/Listing/OlderAccountListing.h"
#include "tests/e2e/Support/OlderAccountRoad.h"
#include "tests/e2e/Support/Polling.h"
#include "tests/e2e/Support/ProcessSockets.h"
#include "Platform/PropertyList.h"

#include <QDirIterator>
#include <QHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>

#include <optional>
#include <utility>

namespace {

class ClassicDriver : public OlderAccountRoad
{
protected:
    // Files in two folders, one of them deep, with blanks and non-ASCII
    // names, enough for both engines to take lists.
    QStringList makeFiles()
    {
        QStringList files;
        for (int i = 0; i < 6; ++i) {
            const QByteArray content = QByteArray::number(i * 104729).repeated(50 + i * 400);
            files << addFile(i % 2 ? QStringLiteral("Docs/with spaces/ünï %1.txt").arg(i)
                                   : QStringLiteral("Docs/a/b/c/plain%1.bin").arg(i),
                             content, 1600000000 + i * 60);
        }
        return files;
    }

    // The account's used quota in mebibytes as the daemon keeps it (scrambled
    // text, or a number where the sign-in wrote one).
    double usedQuota() const
    {
        const QVariant used = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/UserDetails.plist")))
                                  .toMap()
                                  .value(QStringLiteral("USEDQUOTASIZE"));
        return used.typeId() == QMetaType::QString ? KVStringExtensions::decryptedString(used.toString()).toDouble()
                                                   : used.toDouble();
    }

    // Files of random bytes, which compression cannot shrink, so that the
    // engines take a while over them.
    QStringList makeLargeFiles(int count, int bytes, const QString &folder = QStringLiteral("Large"))
    {
        QStringList files;
        for (int i = 0; i < count; ++i) {
            QByteArray content(bytes, Qt::Uninitialized);
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(content.data()), bytes / 4);
            files << addFile(QStringLiteral("%1/part %2.bin").arg(folder).arg(i), content);
        }
        return files;
    }

    // Bytes the server holds of the account's files so far.
    qint64 bytesOnServer() const
    {
        qint64 bytes = 0;
        QDirIterator walk(server->moduleFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (walk.hasNext())
            bytes += walk.nextFileInfo().size();
        return bytes;
    }

    // The bytes on the server once what was on its way when the engines
    // stopped has landed: nothing towards the server is left in the
    // connections of the engines' road (the daemon's tunnel, the server's
    // tunnel, the rsync daemon), and two reads of the server's files agree
    // around that look.
    qint64 bytesOnServerOnceLanded()
    {
        const QList<quint16> road{backupPort, OlderAccountServer::kTunnelPort, OlderAccountServer::kRsyncPort};
        qint64 landed = bytesOnServer();
        const bool settled = waitFor([&] {
            const qint64 before = std::exchange(landed, bytesOnServer());
            return bytesQueuedTowardsPorts(road) == 0 && landed == before && bytesOnServer() == landed;
        }, 60000);
        EXPECT_TRUE(settled) << "still on its way: " << bytesQueuedTowardsPorts(road) << " bytes";
        return landed;
    }

    // Pushed messages, kept in seen, until one the test waits for.
    QVariantMap receiveUntil(const std::function<bool(const QVariantMap &)> &wanted, int timeoutMs = 120000)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            const QVariantMap message = client.receive(int(timeoutMs - waited.elapsed()));
            if (message.isEmpty())
                break;
            seen << message;
            if (wanted(message))
                return message;
        }
        return {};
    }

    static std::function<bool(const QVariantMap &)> progressIn(const char *state)
    {
        return [state](const QVariantMap &message) {
            return message.value(QStringLiteral("type")) == QLatin1String("Progress")
                   && message.value(QStringLiteral("State")) == QLatin1String(state);
        };
    }

    // Waits for the notice whose text begins so and gives it. The daemon
    // also tells a user with no scheduled backup so, half a minute after it
    // starts: on a loaded machine that notice can come before a run's own.
    static std::optional<RecordedNotice> waitForNotice(const NoticeBus &bus, const QString &start)
    {
        std::optional<RecordedNotice> found;
        waitFor([&] {
            const QList<RecordedNotice> notices = bus.notices();
            const auto it = std::find_if(notices.cbegin(), notices.cend(),
                                         [&](const RecordedNotice &notice) { return notice.body.startsWith(start); });
            if (it != notices.cend())
                found = *it;
            return found.has_value();
        });
        return found;
    }

    static std::string noticeTexts(const NoticeBus &bus)
    {
        QStringList texts;
        for (const RecordedNotice &notice : bus.notices())
            texts << notice.title + QStringLiteral(": ") + notice.body;
        return texts.join(QLatin1Char('\n')).toStdString();
    }

    static std::function<bool(const QVariantMap &)> ofType(const char *type)
    {
        return [type](const QVariantMap &message) { return message.value(QStringLiteral("type")) == QLatin1String(type); };
    }

    QVariantMap classicControl(const char *state, const QVariantMap &extra = {}) const
    {
        QVariantMap request = classicRequest(state);
        request.insert(extra);
        return request;
    }

    // The notice e-mails the account service was asked to send, as forms.
    QList<QJsonObject> mailsSent() const
    {
        QList<QJsonObject> mails;
        for (const QByteArray &line : readAll(root.filePath(QStringLiteral("service-requests.jsonl"))).split('\n')) {
            const QJsonObject request = QJsonDocument::fromJson(line).object();
            if (request.value(QStringLiteral("path")) == QLatin1String("/cgi-bin/Notify_email_kavora"))
                mails << request.value(QStringLiteral("form")).toObject();
        }
        return mails;
    }

    // Asks for a run that cannot start: the reason its end gives the
    // account's programs.
    QString refusedStart()
    {
        client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
        const QVariantMap end = receiveUntil(progressIn("FailWithError"), 60000);
        EXPECT_FALSE(end.isEmpty()) << trace("DaemonTrace.log").toStdString();
        EXPECT_EQ(end.value(QStringLiteral("UserName")).toString(), kAccount);
        return end.value(QStringLiteral("data")).toMap().value(QStringLiteral("ErrorMessage")).toString();
    }

    // The account's daily online backup job of alice, in progress since two
    // hours ago as the scheduler leaves it when it starts the job; its time.
    QDateTime waitingJob()
    {
        const QDateTime time = QDateTime::currentDateTime().addSecs(-2 * 3600);
        writeDailyJob(time, KavoraScheduleItem::kInProgress);
        return time;
    }

    // The schedule archive holds alice's daily online backup job of the
    // account, at that time and in that state.
    void writeDailyJob(const QDateTime &time, int status)
    {
        KavoraScheduleItem job;
        job.setKavoraUserName(kAccount);
        job.setProfileName(QStringLiteral("alice"));
        job.setScheduleType(KavoraScheduleItem::kBackupJob);
        job.setBackupType(KavoraScheduleItem::kOnlineBackup);
        job.setFrequency(KavoraScheduleItem::kDaily);
        job.setStatus(status);
        job.setScheduleTime(time);
        const QString archive = root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist"));
        QDir().mkpath(QFileInfo(archive).path());
        EXPECT_TRUE(KavoraScheduleArchive::write(archive, {job}));
    }

    // The account's failure-day record, started by the first failure of a
    // run of the job: counted from the job's time, failing since the run.
    void expectFirstFailureRecorded(const QDateTime &jobTime, const QDateTime &started, const QString &message)
    {
        const QString path = root.filePath(QStringLiteral("var/lib/kavora/acc/BackupFailCount.plist"));
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(path); })) << trace("DaemonTrace.log").toStdString();
        const QVariantMap record = PropertyList::readFile(path).toMap();
        EXPECT_EQ(record.value(QStringLiteral("ScheduleTime")).toDateTime().toSecsSinceEpoch(), jobTime.toSecsSinceEpoch());
        EXPECT_EQ(record.value(QStringLiteral("BackuoFailCount")).toInt(), 1);
        EXPECT_EQ(record.value(QStringLiteral("BackupFailUser")).toString(), kAccount);
        EXPECT_EQ(record.value(QStringLiteral("BackupFailureMsg")).toString(), message);
        for (const char *key : {"BackupFailTime", "PoupNotifyTime"})
            EXPECT_GE(record.value(QLatin1String(key)).toDateTime().toSecsSinceEpoch(), started.toSecsSinceEpoch() - 1) << key;
        EXPECT_FALSE(record.value(QStringLiteral("IsPopShown")).toBool());
    }

    // Asks for the classic restore of the data folder into a folder.
    void restoreDataInto(const QString &into)
    {
        sendClassic(QStringLiteral("IntRestore"), QStringLiteral("Start"),
                    {{QStringLiteral("dragDrop"),
                      QVariantMap{{QStringLiteral("restoreLocation"), into},
                                  {QStringLiteral("restoreFilesSize"),
                                   QVariantList{QVariantMap{{QStringLiteral("FileName"), data()},
                                                            {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}}}});
    }

    QList<QVariantMap> seen;

    // The daemon's offspring that run as the profile's user (the engines'
    // clients and the rsync each runs): how many there are, and how many of
    // them are stopped.
    std::pair<int, int> enginesAtWork() const
    {
        struct Process
        {
            qint64 parent = 0;
            uint uid = 0;
            bool stopped = false;
        };
        QHash<qint64, Process> processes;
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            const QString status = QString::fromUtf8(readAll(QStringLiteral("/proc/%1/status").arg(pid)));
            const auto field = [&](const char *name) {
                return QRegularExpression(QStringLiteral("^%1:\\s+(\\S+)").arg(QLatin1String(name)), QRegularExpression::MultilineOption)
                    .match(status)
                    .captured(1);
            };
            if (pid.toLongLong() > 0 && !status.isEmpty())
                processes.insert(pid.toLongLong(), {field("PPid").toLongLong(), field("Uid").toUInt(), field("State") == QLatin1String("T")});
        }
        const auto descends = [&](qint64 pid) {
            for (int depth = 0; depth < 16 && pid > 1; ++depth) {
                pid = processes.value(pid).parent;
                if (pid == daemon.processId())
                    return true;
            }
            return false;
        };
        int running = 0;
        int stopped = 0;
        for (auto it = processes.cbegin(); it != processes.cend(); ++it)
            if (it->uid == kAliceUid && descends(it.key())) {
                ++running;
                stopped += it->stopped ? 1 : 0;
            }
        return {running, stopped};
    }

    // The first run's probe of the account's root and what it decides.
    void expectRootProbedOnce(bool olderBackups)
    {
        const QStringList files = makeFiles();
        signInOlder();
        QDir().mkpath(server->moduleFolder());
        if (olderBackups)
            root.writeFile(QDir(root.path()).relativeFilePath(server->moduleFolder() + QStringLiteral("/old notes.txt")), "from before");
        restartAccountService({{QStringLiteral("listingFolder"), server->moduleFolder()}});
        const QString state = QStringLiteral("var/lib/kavora/MultiplePCState.plist");
        QFile::remove(root.filePath(state));
        startDaemon();

        client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
        const QString end = waitForClassicEnd(1);
        EXPECT_TRUE(end.startsWith(QLatin1String("Backup completed successfully (files backed up 6"))) << end.toStdString();
        const QVariantMap entry = PropertyList::readFile(root.filePath(state)).toMap().value(kAccount).toMap();
        EXPECT_EQ(entry.value(QStringLiteral("EnableMultipleMacBackupKey")).toString(), olderBackups ? QStringLiteral("2") : QStringLiteral("1"));
        const QString folder = olderBackups ? QString() : QLatin1Char('/') + entry.value(QStringLiteral("MultipleMacFolderName")).toString();
        if (!olderBackups)
            EXPECT_GT(folder.size(), 1);
        for (const QString &file : files)
            EXPECT_EQ(readAll(server->moduleFolder() + folder + file), readAll(file)) << file.toStdString();

        const auto listings = [this] {
            int count = 0;
            for (const QByteArray &line : readAll(root.filePath(QStringLiteral("service-requests.jsonl"))).split('\n')) {
                const QJsonObject request = QJsonDocument::fromJson(line).object();
                if (request.value(QStringLiteral("path")) != QLatin1String("/cgi-bin/list_files_mac_new.cgi"))
                    continue;
                ++count;
                EXPECT_FALSE(request.value(QStringLiteral("query")).toObject().contains(QStringLiteral("passwd")))
                    << "the password goes in the body: " << line.toStdString();
                EXPECT_TRUE(request.value(QStringLiteral("form")).toObject().contains(QStringLiteral("passwd"))) << line.toStdString();
            }
            return count;
        };
        EXPECT_EQ(listings(), 1);
        client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
        waitForClassicEnd(2);
        EXPECT_EQ(listings(), 1) << "the account is probed once";
    }
};

} // namespace

TEST_F(ClassicDriver, BacksUpAnOlderAccountThroughTheTunnelAndRetriesAFailingEngine)
{
    const QStringList files = makeFiles();
    signInOlder();
    startDaemon();
    const double quotaBefore = usedQuota();
    qint64 bytes = 0;
    for (const QString &file : files)
        bytes += QFileInfo(file).size();

    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    const QString first = waitForClassicEnd(1);
    EXPECT_TRUE(first.startsWith(QLatin1String("Backup completed successfully (files backed up 6, in sync 0, failed 0, total 6)")))
        << first.toStdString();
    for (const QString &file : files)
        EXPECT_EQ(readAll(server->moduleFolder() + file), readAll(file)) << file.toStdString();
    const QString daemonTrace = trace("DaemonTrace.log");
    // Both lists ran, through the daemon's tunnel on its backup port; the
    // password went in the environment, never on the command line. The
    // first list goes to engine 1; the second to whichever engine is free
    // when it is written, which on a loaded machine can be engine 1 again.
    EXPECT_TRUE(daemonTrace.contains(QLatin1String("engine 1 starts on BackupSet_0.txt"))) << daemonTrace.toStdString();
    EXPECT_TRUE(daemonTrace.contains(QRegularExpression(QStringLiteral("engine [12] starts on BackupSet_1.txt")))) << daemonTrace.toStdString();
    EXPECT_TRUE(daemonTrace.contains(QStringLiteral("--port=%1").arg(backupPort)));
    EXPECT_TRUE(daemonTrace.contains(QLatin1String(" / acc@localhost::")));
    EXPECT_FALSE(daemonTrace.contains(kPassword));
    // The files sent in full take their size from the account's quota.
    EXPECT_NEAR(usedQuota(), quotaBefore + double(bytes) / 1048576.0, 1e-5);

    // A second run finds the files in sync.
    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    const QString second = waitForClassicEnd(2);
    EXPECT_TRUE(second.startsWith(QLatin1String("Backup completed successfully (files backed up 0, in sync 6, failed 0, total 6)")))
        << second.toStdString();
    // Files in sync take nothing more.
    EXPECT_NEAR(usedQuota(), quotaBefore + double(bytes) / 1048576.0, 1e-5);
    EXPECT_TRUE(trace("ScheduledBackupSession.log").contains(QLatin1String("Backup completed successfully")));

    // With the server's tunnel gone the engines cannot reach it: each one
    // that fails waits ten seconds for its retry, which sends its list
    // again, and says so once in the session log. Stopped while it waits,
    // the run ends as cancelled with every file unsent counted as failed,
    // never as a success.
    server->stopTunnel();
    addFile(QStringLiteral("Docs/a/new.txt"), "new after the tunnel went");
    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    // Which engine meets the missing server first depends on the machine's
    // load. Three failures mean a retried engine ran again and failed again.
    const QRegularExpression failed(QStringLiteral("Classic backup: engine [12] failed with status"));
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count(failed) >= 3; }, 90000))
        << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QRegularExpression(QStringLiteral("Classic backup: Retrying Engine [12] with retyTime 10"))));
    EXPECT_TRUE(trace("ScheduledBackupSession.log").contains(QLatin1String("Retrying...")))
        << trace("ScheduledBackupSession.log").toStdString();
    client.send(QStringLiteral("BackupRestore"), classicRequest("Stop"));
    const QString third = waitForClassicEnd(3);
    EXPECT_TRUE(third.startsWith(QLatin1String("Backup operation cancelled by the user (files backed up 0, in sync 0, failed 7, total 7)")))
        << third.toStdString();
    EXPECT_TRUE(trace("ScheduledBackupSession.log").contains(QLatin1String("Backup operation cancelled by user")));
    // Each run, whichever way it ended, closes its lines once.
    EXPECT_EQ(trace("ScheduledBackupSession.log").count(QLatin1String("acc has logged out")), 3);
}

// A run that starts throttled to a tenth of each second shows its progress
// and time left; paused, it sends nothing more to the server until the
// resume, a throttle change reaches it while it runs, and it ends with its
// counts in the last message.
TEST_F(ClassicDriver, ShowsTimeLeftAndIsPausedThrottledAndResumed)
{
    NoticeBus bus;
    QString error;
    ASSERT_TRUE(bus.start(root.filePath(QStringLiteral("run/user/1000/bus")), kAliceUid, kAliceUid, &error)) << qPrintable(error);
    const QStringList files = makeLargeFiles(12, 3 * 1024 * 1024);
    // The throttle's on and off stretches run on the daemon's timers, which
    // a loaded machine delays: at full speed on loopback a run could end in
    // one long first stretch, before the test pauses it. At 3 MiB/s an
    // engine, the two take six seconds for the set even unthrottled.
    capTransferRate(3 * 1024 * 1024);
    choosePreferences({{QStringLiteral("BandwidthThrottleKey"), 10}});
    signInOlder();
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/NotificationDetails.plist"),
               QVariantMap{{QStringLiteral("desktopNotfnState"), true}});
    startDaemon();

    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    ASSERT_FALSE(receiveUntil(progressIn("Start")).isEmpty());
    const QVariantMap first = receiveUntil(progressIn("InProgress"));
    ASSERT_FALSE(first.isEmpty()) << trace("DaemonTrace.log").toStdString();
    const QVariantMap shown = first.value(QStringLiteral("data")).toMap();
    EXPECT_TRUE(shown.value(QStringLiteral("filename")).toString().contains(QLatin1String("/Large/part ")));
    EXPECT_EQ(shown.value(QStringLiteral("RemoteTotalSize")).toString(), QString::number(12 * 3 * 1024 * 1024));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(shown.value(QStringLiteral("estimatedTime")).toString()).hasMatch())
        << shown.value(QStringLiteral("estimatedTime")).toString().toStdString();
    EXPECT_LT(shown.value(QStringLiteral("percentage")).toInt(), 100);
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("throttle BandwidthThrottleKey in force: the engines run 10% of the time")));

    // Another profile of the computer that names the account pauses
    // nothing: the run is this profile's. The throttle change sent behind it
    // (a new value, so that it is announced) is answered once the daemon has
    // taken both.
    client.send(QStringLiteral("BackupRestore"), classicControl("Pause", {{QStringLiteral("Profile"), QStringLiteral("bob")}}));
    client.send(QStringLiteral("BackupRestore"), classicControl("BandwidthChanged", {{QStringLiteral("Bandwidthvalue"), 11}}));
    ASSERT_FALSE(receiveUntil(progressIn("BandwidthChanged"), 30000).isEmpty());
    EXPECT_NE(readAll(root.filePath(QStringLiteral("var/lib/kavora/acc/pause.txt"))), "1");
    EXPECT_FALSE(std::any_of(seen.cbegin(), seen.cend(), ofType("SetPauseState")));

    client.send(QStringLiteral("BackupRestore"), classicRequest("Pause"));
    ASSERT_FALSE(receiveUntil(ofType("SetPauseState"), 30000).isEmpty());
    EXPECT_EQ(readAll(root.filePath(QStringLiteral("var/lib/kavora/acc/pause.txt"))), "1");
    // What was on its way when the engines stopped lands first.
    const qint64 atPause = bytesOnServerOnceLanded();
    EXPECT_TRUE(holdsFor([&] { return bytesOnServer() == atPause; }, 2500));
    EXPECT_LT(atPause, qint64(12) * 3 * 1024 * 1024);

    // The older schedule's throttle message, a bare value, is the limit of
    // the connection's account and reaches its run.
    client.sendValue(QStringLiteral("ScThrottlechanged"), 12);
    const QVariantMap scheduled = receiveUntil(progressIn("BandwidthChanged"), 30000);
    EXPECT_EQ(scheduled.value(QStringLiteral("data")).toStringList(), (QStringList{QStringLiteral("BandwidthThrottleKey"), QStringLiteral("12")}));

    // The user lifts the throttle while paused: announced, and the run
    // stays paused.
    client.send(QStringLiteral("BackupRestore"), classicControl("BandwidthChanged", {{QStringLiteral("Bandwidthvalue"), 100}}));
    const QVariantMap changed = receiveUntil(progressIn("BandwidthChanged"), 30000);
    EXPECT_EQ(changed.value(QStringLiteral("data")).toStringList(), (QStringList{QStringLiteral("BandwidthThrottleKey"), QStringLiteral("100")}));
    QThread::msleep(500);
    EXPECT_EQ(bytesOnServer(), atPause);

    client.send(QStringLiteral("BackupRestore"), classicRequest("Resume"));
    ASSERT_FALSE(receiveUntil(ofType("SetResumeState"), 30000).isEmpty());
    const QVariantMap end = receiveUntil(progressIn("Success"));
    ASSERT_FALSE(end.isEmpty()) << trace("DaemonTrace.log").toStdString();
    EXPECT_EQ(end.value(QStringLiteral("data")).toMap().value(QStringLiteral("SuccessCount")).toInt(), 12);
    EXPECT_EQ(readAll(root.filePath(QStringLiteral("var/lib/kavora/acc/pause.txt"))), "0");
    for (const QString &file : files)
        EXPECT_EQ(readAll(server->moduleFolder() + file), readAll(file)) << file.toStdString();

    // The percentage never goes back and ends at 100 with no time left.
    int percent = 0;
    QVariantMap last;
    for (const QVariantMap &message : seen) {
        if (!progressIn("InProgress")(message))
            continue;
        last = message.value(QStringLiteral("data")).toMap();
        EXPECT_GE(last.value(QStringLiteral("percentage")).toInt(), percent);
        percent = last.value(QStringLiteral("percentage")).toInt();
    }
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(last.value(QStringLiteral("estimatedTime")).toString(), QStringLiteral("00:00:00"));
    // The user wants a notice at the end of a backup: it gives the counts.
    const std::optional<RecordedNotice> done = waitForNotice(bus, QStringLiteral("Backed up"));
    ASSERT_TRUE(done) << noticeTexts(bus) << "\n" << qPrintable(trace("DaemonTrace.log"));
    EXPECT_EQ(done->title, QStringLiteral("Kavora Backup"));
    EXPECT_EQ(done->body, QStringLiteral("Backed up file(s): 12 of 12"));
    const QString daemonTrace = trace("DaemonTrace.log");
    EXPECT_TRUE(daemonTrace.contains(QLatin1String("Classic backup: paused")));
    EXPECT_TRUE(daemonTrace.contains(QLatin1String("Classic backup: resumed")));
}

// A personal account with 10 MB left and three new files of 7 MB: the
// first engine's list of two is cut to the first file, the second engine's
// list to none; the files left out count as failed.
TEST_F(ClassicDriver, AQuotaTooSmallTrimsEachEnginesList)
{
    makeLargeFiles(3, 7 * 1024 * 1024);
    signInOlder();
    writePlist(QStringLiteral("var/lib/kavora/acc/UserDetails.plist"),
               QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), 1000}, {QStringLiteral("USEDQUOTASIZE"), 990}});
    startDaemon();

    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    const QString end = waitForClassicEnd(1);
    EXPECT_TRUE(end.startsWith(QLatin1String("Backup failed. (files backed up 1, in sync 0, failed 2, total 3)"))) << end.toStdString();
    const QString daemonTrace = trace("DaemonTrace.log");
    EXPECT_TRUE(daemonTrace.contains(QLatin1String("the quota left holds 1 of the 2 files of BackupSet_0.txt; 3 MB are left")))
        << daemonTrace.toStdString();
    EXPECT_TRUE(daemonTrace.contains(QLatin1String("the quota left holds 0 of the 1 files of BackupSet_1.txt; 3 MB are left")));
    QDirIterator walk(server->moduleFolder(), QDir::Files, QDirIterator::Subdirectories);
    int stored = 0;
    // The run's session log goes to the account's logs folder beside the set.
    while (walk.hasNext())
        stored += walk.next().contains(QLatin1String("/backup_restore_logs_do_not_delete/")) ? 0 : 1;
    EXPECT_EQ(stored, 1);
    EXPECT_TRUE(trace("ScheduledBackupSession.log").contains(QLatin1String("the account's storage space is used up")));
}

// A personal account's lists are measured against its quota over the
// network before they go. A server that takes the connection and never
// answers holds up neither the daemon, which still answers a pause at once,
// nor the stop, which ends the run as cancelled.
TEST_F(ClassicDriver, AMeasurementThatHangsHoldsUpNeitherTheDaemonNorTheStop)
{
    makeLargeFiles(2, 1024 * 1024);
    signInOlder();
    writePlist(QStringLiteral("var/lib/kavora/acc/UserDetails.plist"),
               QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), 1000}, {QStringLiteral("USEDQUOTASIZE"), 10}});
    server->stopTunnel();
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(server->address()), 10900)) << qPrintable(silent.errorString());
    startDaemon();

    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    ASSERT_FALSE(receiveUntil(progressIn("Start"), 20000).isEmpty()) << trace("DaemonTrace.log").toStdString();
    // The walk goes on its own thread: the lists, and so the measurement
    // that hangs, come once it has ended.
    const auto walked = progressIn("SizeCalculated");
    ASSERT_TRUE(std::any_of(seen.cbegin(), seen.cend(), walked) || !receiveUntil(walked, 20000).isEmpty())
        << trace("DaemonTrace.log").toStdString();
    client.send(QStringLiteral("BackupRestore"), classicRequest("Pause"));
    EXPECT_FALSE(receiveUntil(ofType("SetPauseState"), 20000).isEmpty()) << trace("DaemonTrace.log").toStdString();
    client.send(QStringLiteral("BackupRestore"), classicRequest("Stop"));
    const QString end = waitForClassicEnd(1);
    EXPECT_TRUE(end.startsWith(QLatin1String("Backup operation cancelled by the user (files backed up 0, in sync 0, failed 2, total 2)")))
        << end.toStdString();
}

// The set is walked beside the engines: a stop that comes while the walk
// may still go on ends the run as cancelled only once the walk has ended,
// and every file it listed is counted, none twice.
TEST_F(ClassicDriver, AStopDuringTheWalkEndsTheRunAfterTheWalk)
{
    for (int i = 0; i < 4000; ++i)
        addFile(QStringLiteral("Walked/d%1/f%2.txt").arg(i / 100).arg(i), QByteArray::number(i));
    signInOlder();
    startDaemon();

    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    client.send(QStringLiteral("BackupRestore"), classicRequest("Stop"));
    const QString end = waitForClassicEnd(1);
    const QRegularExpressionMatch counts =
        QRegularExpression(QStringLiteral("^Backup operation cancelled by the user \\(files backed up (\\d+), in sync (\\d+), "
                                          "failed (\\d+), total (\\d+)\\)"))
            .match(end);
    ASSERT_TRUE(counts.hasMatch()) << end.toStdString();
    EXPECT_EQ(counts.captured(1).toInt() + counts.captured(2).toInt() + counts.captured(3).toInt(), counts.captured(4).toInt())
        << end.toStdString();
    EXPECT_LE(counts.captured(4).toInt(), 4000);
    const QString daemonTrace = trace("DaemonTrace.log");
    const qsizetype walked = daemonTrace.indexOf(QLatin1String("Classic backup: the set is walked: "));
    ASSERT_GE(walked, 0) << daemonTrace.toStdString();
    EXPECT_LT(walked, daemonTrace.indexOf(QLatin1String("Classic backup: Backup operation cancelled by the user")));
}

// The first run of an account probes its root with the account service
// before anything is walked; the daemon's thread waits for that answer on
// its event loop. What the user asks for meanwhile (from the connection
// that started the run, or from the profile's monitor) reaches the run: a
// stop ends it as cancelled with nothing sent, a pause holds it once it
// runs, a pause taken back by a resume leaves it running.
TEST_F(ClassicDriver, WhatIsAskedWhileTheAccountIsProbedReachesTheRun)
{
    struct Case
    {
        const char *name;
        QStringList during;
        bool fromMonitor;
        const char *end;
        bool paused;
    };
    const QList<Case> cases{
        // The starting connection's next frame may be read only once the
        // start has returned (the set is walked then, and nothing sent);
        // the monitor's is read while the run starts (nothing is walked).
        {"stop", {QStringLiteral("Stop")}, false, "Backup operation cancelled by the user (files backed up 0, in sync 0, ", false},
        {"stop from the monitor", {QStringLiteral("Stop")}, true,
         "Backup operation cancelled by the user (files backed up 0, in sync 0, failed 0, total 0)", false},
        {"pause", {QStringLiteral("Pause")}, false, "Backup completed successfully (files backed up 6, in sync 0, failed 0, total 6)", true},
        // The files went in the run before.
        {"pause and resume", {QStringLiteral("Pause"), QStringLiteral("Resume")}, true,
         "Backup completed successfully (files backed up 0, in sync 6, failed 0, total 6)", false},
    };
    const QStringList files = makeFiles();
    signInOlder();
    QDir().mkpath(server->moduleFolder());
    restartAccountService({{QStringLiteral("listingFolder"), server->moduleFolder()}, {QStringLiteral("olderListingDelayMsecs"), 3000}});
    const QString state = QStringLiteral("var/lib/kavora/MultiplePCState.plist");
    const QString requests = root.filePath(QStringLiteral("service-requests.jsonl"));
    startDaemon();
    ChannelClient monitor;
    ASSERT_NO_FATAL_FAILURE(connectMonitor(monitor));
    int runs = 0;
    int pausedRuns = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each run is the account's first: it probes again.
        QFile::remove(root.filePath(state));
        const qsizetype probesBefore = readAll(requests).count("/cgi-bin/list_files_mac_new.cgi");
        seen.clear();
        client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
        ASSERT_TRUE(waitFor([&] { return readAll(requests).count("/cgi-bin/list_files_mac_new.cgi") > probesBefore; }))
            << trace("DaemonTrace.log").toStdString();
        for (const QString &request : c.during)
            (c.fromMonitor ? monitor : client).send(QStringLiteral("BackupRestore"), classicRequest(request.toLatin1().constData()));
        if (c.paused) {
            ASSERT_FALSE(receiveUntil(ofType("SetPauseState"), 30000).isEmpty()) << trace("DaemonTrace.log").toStdString();
            client.send(QStringLiteral("BackupRestore"), classicRequest("Resume"));
        }
        const QString end = waitForClassicEnd(++runs);
        EXPECT_TRUE(end.startsWith(QLatin1String(c.end))) << end.toStdString() << "\n" << trace("DaemonTrace.log").toStdString();
        pausedRuns += c.paused ? 1 : 0;
        EXPECT_EQ(trace("DaemonTrace.log").count(QLatin1String("Classic backup: paused")), pausedRuns);
        const QString folder = server->moduleFolder() + QLatin1Char('/')
                               + PropertyList::readFile(root.filePath(state)).toMap().value(kAccount).toMap().value(QStringLiteral("MultipleMacFolderName")).toString();
        for (const QString &file : files) {
            if (QLatin1String(c.end).startsWith(QLatin1String("Backup operation cancelled")))
                EXPECT_FALSE(QFileInfo::exists(folder + file)) << file.toStdString();
            else
                EXPECT_EQ(readAll(folder + file), readAll(file)) << file.toStdString();
        }
    }
}

// A scheduled run stops at the account's cut-off time, and its notice says
// so with the time.
TEST_F(ClassicDriver, AScheduledRunStopsAtItsCutoffTime)
{
    NoticeBus bus;
    QString error;
    ASSERT_TRUE(bus.start(root.filePath(QStringLiteral("run/user/1000/bus")), kAliceUid, kAliceUid, &error)) << qPrintable(error);
    makeLargeFiles(12, 3 * 1024 * 1024);
    choosePreferences({{QStringLiteral("BandwidthThrottleKey"), 5}});
    signInOlder();
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/NotificationDetails.plist"),
               QVariantMap{{QStringLiteral("desktopNotfnState"), true}});
    startDaemon();

    client.send(QStringLiteral("BackupRestore"), classicControl("Start", {{QStringLiteral("isTimerBackup"), 1}}));
    // The cut-off comes once the run is under way, however long a loaded
    // machine took to get there; the run looks at it every second, and the
    // throttled files last well past it.
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QStringLiteral("Classic backup: engine 1 starts")); }, 60000))
        << trace("DaemonTrace.log").toStdString();
    const QDateTime cutoff = QDateTime::currentDateTime().addSecs(3);
    writePlist(QStringLiteral("var/lib/kavora/acc/NotificationDetails.plist"),
               QVariantMap{{QStringLiteral("EnableCutoffTimeKey"), true}, {QStringLiteral("CutoffTimeKey"), cutoff}});
    const QString end = waitForClassicEnd(1);
    EXPECT_TRUE(end.startsWith(QLatin1String("Backup stopped at the cut-off time (files backed up "))) << end.toStdString();
    EXPECT_TRUE(trace("ScheduledBackupSession.log").contains(QLatin1String("Backup stopped due to cut off")));
    EXPECT_LE(QDateTime::currentDateTime(), cutoff.addSecs(30)) << "the run went on past its cut-off";
    const std::optional<RecordedNotice> stopped = waitForNotice(bus, QStringLiteral("Backup stopped!"));
    ASSERT_TRUE(stopped) << noticeTexts(bus) << "\n" << qPrintable(trace("DaemonTrace.log"));
    EXPECT_EQ(stopped->body,
              QStringLiteral("Backup stopped! Some files selected for backup may not have been backed up as the operation stopped "
                             "due to cut-off time (%1) set by you.")
                  .arg(cutoff.toString(QStringLiteral("hh:mm:ss AP"))));
}

// A run that cannot start ends at once, with its reason, for the programs
// that wait for its end.
TEST_F(ClassicDriver, ARefusedRunEndsAtOnceWithItsReason)
{
    QDir().mkpath(data());
    signInOlder();
    startDaemon();
    EXPECT_EQ(refusedStart(), QStringLiteral("the backup set holds no file to back up"));
    EXPECT_EQ(trace("ScheduledBackupSession.log").count(QLatin1String("acc has logged out")), 1);
}

// A computer that backs up beside others keeps its files in its own folder
// of the account: an entry turned on without a name is given the computer's
// folder name, stored for later runs, and nothing lands at the account's
// root. A folder name that would leave the module refuses the run before
// any engine runs.
TEST_F(ClassicDriver, BacksUpIntoThisComputersFolderWhenItBacksUpBesideOthers)
{
    const QStringList files = makeFiles();
    signInOlder();
    const QString state = QStringLiteral("var/lib/kavora/MultiplePCState.plist");
    writePlist(state, QVariantMap{{kAccount, QVariantMap{{QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("1")}}},
                                  {QStringLiteral("other"), QVariantMap{{QStringLiteral("MultipleMacFolderName"), QStringLiteral("Theirs")}}}});
    startDaemon();

    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    const QString end = waitForClassicEnd(1);
    EXPECT_TRUE(end.startsWith(QLatin1String("Backup completed successfully (files backed up 6, in sync 0, failed 0, total 6)")))
        << end.toStdString();
    const QVariantMap stored = PropertyList::readFile(root.filePath(state)).toMap();
    const QString folder = stored.value(kAccount).toMap().value(QStringLiteral("MultipleMacFolderName")).toString();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_NE(folder, QStringLiteral("MYMAC_MAC"));
    for (const QString &file : files) {
        EXPECT_EQ(readAll(server->moduleFolder() + QLatin1Char('/') + folder + file), readAll(file)) << file.toStdString();
        EXPECT_FALSE(QFileInfo::exists(server->moduleFolder() + file)) << file.toStdString();
    }
    EXPECT_EQ(stored.value(QStringLiteral("other")).toMap().value(QStringLiteral("MultipleMacFolderName")).toString(), QStringLiteral("Theirs"));
    EXPECT_TRUE(trace("ScheduledBackupSession.log").contains(QStringLiteral("Backup location: '%1'").arg(folder)));

    // Its restore reads them from there: the account's root holds none.
    ASSERT_FALSE(readClassicSession().isEmpty());
    const QString into = home() + QStringLiteral("/Restored");
    restoreDataInto(into);
    const QList<QVariantMap> restore = readClassicSession();
    ASSERT_FALSE(restore.isEmpty());
    ASSERT_EQ(restore.last().value("State").toString(), QStringLiteral("Success")) << trace("InteractiveTrace.log").toStdString();
    for (const QString &file : files)
        EXPECT_EQ(readAll(into + file), readAll(file)) << file.toStdString();

    // The backup's six files went as two lists. Which engine took which is
    // the machine's timing (an engine that is done takes the next list
    // written, so one engine may take both): the refused start adds no
    // start of either.
    const auto engineStarts = [this] { return trace("DaemonTrace.log").count(QRegularExpression(QStringLiteral("engine \\d starts"))); };
    const qsizetype startsBefore = engineStarts();
    EXPECT_GE(startsBefore, 2) << trace("DaemonTrace.log").toStdString();
    writePlist(state, QVariantMap{{kAccount, QVariantMap{{QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("1")},
                                                         {QStringLiteral("MultipleMacFolderName"), QStringLiteral("..")}}}});
    EXPECT_EQ(refusedStart(), QStringLiteral("this computer's folder name \"..\" on the account cannot name a folder"));
    EXPECT_EQ(engineStarts(), startsBefore) << trace("DaemonTrace.log").toStdString();
}

// An account this computer has never looked at is probed once with its
// root listing (the password in the request's body, never in its address):
// an empty account makes this computer back up into a folder of its own;
// an account holding older backups at its root keeps the root. The
// decision is stored, and the next run does not ask again.
TEST_F(ClassicDriver, TheFirstRunOfAnEmptyAccountProbesItsRootAndTakesAFolderOfItsOwn)
{
    expectRootProbedOnce(false);
}

TEST_F(ClassicDriver, TheFirstRunOfAnAccountWithOlderBackupsAtItsRootProbesItAndStaysThere)
{
    expectRootProbedOnce(true);
}

// Another program that holds the tunnel's port before the daemon's stunnel
// gets it (any local user can listen on a free port) never receives the
// engines' connections: the run is refused with its reason.
TEST_F(ClassicDriver, ATunnelPortHeldByAnotherProgramRefusesTheRun)
{
    makeFiles();
    signInOlder();
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, backupPort)) << qPrintable(squatter.errorString());
    startDaemon();

    EXPECT_EQ(refusedStart(), QStringLiteral("the tunnel to the server cannot be started"));
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QStringLiteral("is port %1 in use?").arg(backupPort)))
        << trace("InteractiveTrace.log").toStdString();
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("engine 1 starts")));
    EXPECT_FALSE(squatter.waitForNewConnection(1000));

    // The set is walked while the tunnel starts: the refused run's walk
    // ends with it, and once the port is free the next run walks the set
    // anew and sends every file once.
    squatter.close();
    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    const QString end = waitForClassicEnd(1);
    EXPECT_TRUE(end.startsWith(QLatin1String("Backup completed successfully (files backed up 6, in sync 0, failed 0, total 6)")))
        << end.toStdString();
    EXPECT_EQ(trace("DaemonTrace.log").count(QLatin1String("the set is walked")), 1) << trace("DaemonTrace.log").toStdString();
}

// A file that goes away while the run waits to send it fails on its own:
// its engine is not sent the list again, the session log names the file and
// why, and, as it is no longer part of the set, it does not count as failed.
TEST_F(ClassicDriver, AFileGoneBeforeItsListRunsIsReportedAndNotRetried)
{
    // Three lists: the third waits until an engine has finished its first.
    for (int i = 0; i < 1901; ++i)
        addFile(QStringLiteral("Many/f%1.txt").arg(i, 4, 10, QLatin1Char('0')), QByteArray::number(i));
    choosePreferences({{QStringLiteral("BandwidthThrottleKey"), 10}});
    signInOlder();
    startDaemon();

    // Paused behind its start, the run holds its engines while the test
    // takes the file away, however long a loaded machine keeps the test
    // from it.
    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    client.send(QStringLiteral("BackupRestore"), classicRequest("Pause"));
    ASSERT_FALSE(receiveUntil(ofType("SetPauseState")).isEmpty()) << trace("DaemonTrace.log").toStdString();
    // The set is walked while the engines start: its last list is there
    // once the walk has ended.
    const auto walked = progressIn("SizeCalculated");
    ASSERT_TRUE(std::any_of(seen.cbegin(), seen.cend(), walked) || !receiveUntil(walked).isEmpty())
        << trace("DaemonTrace.log").toStdString();
    const QStringList third = QString::fromUtf8(readAll(root.filePath(QStringLiteral("var/lib/kavora/acc/Classic/BackupSet_2.txt"))))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(third.size(), 1) << trace("DaemonTrace.log").toStdString();
    const QString gone = third.first().startsWith(QLatin1Char('/')) ? third.first() : QLatin1Char('/') + third.first();
    ASSERT_TRUE(QFile::remove(gone)) << gone.toStdString();
    ASSERT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("starts on BackupSet_2.txt"))) << "the third list ran too early";

    client.send(QStringLiteral("BackupRestore"), classicControl("BandwidthChanged", {{QStringLiteral("Bandwidthvalue"), 100}}));
    client.send(QStringLiteral("BackupRestore"), classicRequest("Resume"));
    const QString end = waitForClassicEnd(1);
    EXPECT_TRUE(end.startsWith(QLatin1String("Backup completed successfully (files backed up 1900, in sync 0, failed 0, total 1901)")))
        << end.toStdString();
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("Retrying Engine")));
    EXPECT_TRUE(trace("ScheduledBackupSession.log").contains(QRegularExpression(
        QStringLiteral("Error: \\[[^\\]]+\\] %1 Reason: No such file or directory").arg(QRegularExpression::escape(gone)))))
        << trace("ScheduledBackupSession.log").toStdString();
}

// The user wants a notice e-mail only after a failed backup: a run that
// succeeds sends none; one that the quota cuts short sends one, with its
// counts and the failure in its subject.
TEST_F(ClassicDriver, SendsItsNoticeMailWhenTheUsersSettingsAskForIt)
{
    makeLargeFiles(3, 7 * 1024 * 1024);
    signInOlder();
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/NotificationDetails.plist"),
               QVariantMap{{QStringLiteral("emailEnableState"), 1},
                           {QStringLiteral("notifyMe"), 1},
                           {QStringLiteral("emailIDs"), QStringLiteral("a@x.test; b@x.test")}});
    startDaemon();

    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    EXPECT_TRUE(waitForClassicEnd(1).startsWith(QLatin1String("Backup completed successfully")));
    makeLargeFiles(3, 7 * 1024 * 1024, QStringLiteral("More"));
    writePlist(QStringLiteral("var/lib/kavora/acc/UserDetails.plist"),
               QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), 1000}, {QStringLiteral("USEDQUOTASIZE"), 990}});
    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    const QString end = waitForClassicEnd(2);
    EXPECT_TRUE(end.startsWith(QLatin1String("Backup failed. (files backed up 1, in sync 3, failed 2, total 6)"))) << end.toStdString();

    ASSERT_TRUE(waitFor([&] { return !mailsSent().isEmpty(); })) << trace("DaemonTrace.log").toStdString();
    QThread::msleep(500);
    const QList<QJsonObject> mails = mailsSent();
    ASSERT_EQ(mails.size(), 1) << "the successful run sent a mail too";
    EXPECT_EQ(mails.first().value(QStringLiteral("EMAIL")).toString(), QStringLiteral("a@x.test,,b@x.test"));
    EXPECT_EQ(mails.first().value(QStringLiteral("SUBJECT")).toString(),
              QStringLiteral("Backup Status Report [acc] [Backed up file(s): 1 of 6] [Failed Backup]"));
    const QString content = mails.first().value(QStringLiteral("CONTENT")).toString();
    // The run was cut to the quota left: its mail tells the quota.
    for (const char *part : {"Dear Kavora User (acc)", "Files considered for backup: 6", "Files already present in your account: 3", "Files backed up now: 1",
                             "Files failed to backup: 2",
                             "You have exceeded the allocated quota limit. For further backups you have to upgrade your account."})
        EXPECT_TRUE(content.contains(QLatin1String(part))) << part << "\n" << content.toStdString();
    EXPECT_FALSE(content.contains(kPassword));
}

// The files a run sent reach the account's listing database, through the
// journal the daemon's file-database updater writes and the listing job
// merges, as those of the older account type's other backups do.
TEST_F(ClassicDriver, TheBackedUpFilesReachTheAccountsListing)
{
    const QStringList files = makeFiles();
    signInOlder();
    startDaemon();

    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    const QString end = waitForClassicEnd(1);
    ASSERT_TRUE(end.startsWith(QLatin1String("Backup completed successfully (files backed up 6"))) << end.toStdString();
    const QString folder = root.filePath(QStringLiteral("var/lib/kavora/LDB/acc"));
    EXPECT_TRUE(waitFor([&] { return OlderAccountListing::listsAll(folder, files); }, 30000))
        << OlderAccountListing::listedPaths(folder).join(QLatin1Char('\n')).toStdString()
        << trace("DaemonTrace.log").right(3000).toStdString();
}

// A scheduled run that fails starts the account's failure-day record from
// its job's schedule time, with the failure's time: the scheduler's notice
// counts this day already. The job waits in the schedule archive; the
// daemon's watcher is kept from ticking so it changes nothing in it.
TEST_F(ClassicDriver, AFailingScheduledRunCountsItsFailureFromItsJobsTime)
{
    addFile(QStringLiteral("Docs/one.txt"), QByteArray(3 * 1024 * 1024, 'x'));
    addFile(QStringLiteral("Docs/two.txt"), QByteArray(3 * 1024 * 1024, 'y'));
    choosePreferences({{QStringLiteral("SchedulerTickSeconds"), 86400}});
    signInOlder();
    // No quota left: every file is cut from its list, and the run fails.
    writePlist(QStringLiteral("var/lib/kavora/acc/UserDetails.plist"),
               QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), 1000}, {QStringLiteral("USEDQUOTASIZE"), 1000}});
    const QDateTime jobTime = waitingJob();
    startDaemon();
    const QDateTime started = QDateTime::currentDateTime();

    client.send(QStringLiteral("BackupRestore"), classicControl("Start", {{QStringLiteral("isTimerBackup"), 1}}));
    const QString end = waitForClassicEnd(1);
    ASSERT_TRUE(end.startsWith(QLatin1String("Backup failed. (files backed up 0, in sync 0, failed 2, total 2)"))) << end.toStdString();
    expectFirstFailureRecorded(jobTime, started, QStringLiteral("Backup failed."));
    // The trace of the run's notices names its job and its failures; the
    // run's end was not yet made when they went.
    const QString traced = trace("DaemonTrace.log");
    EXPECT_TRUE(traced.contains(QStringLiteral("SendNotificationReports status : Backup failed. CleanUpCalledOnce 0")))
        << qPrintable(traced.right(3000));
    EXPECT_TRUE(traced.contains(QStringLiteral("Details of Scheduled data: Scheduled Date and time : %1 Scheduled frequency : Daily")
                                    .arg(jobTime.toString(Qt::ISODate))))
        << qPrintable(traced.right(3000));
    EXPECT_EQ(traced.count(QLatin1String("Failure Count: 2, Message: 1")), 1) << qPrintable(traced.right(3000));
}

// A scheduled run whose set holds no file fails its day all the same.
TEST_F(ClassicDriver, AScheduledRunWithNothingToBackUpFailsItsDay)
{
    QDir().mkpath(data());
    choosePreferences({{QStringLiteral("SchedulerTickSeconds"), 86400}});
    signInOlder();
    const QDateTime jobTime = waitingJob();
    startDaemon();
    const QDateTime started = QDateTime::currentDateTime();

    client.send(QStringLiteral("BackupRestore"), classicControl("Start", {{QStringLiteral("isTimerBackup"), 1}}));
    ASSERT_FALSE(receiveUntil(progressIn("FailWithError"), 60000).isEmpty()) << trace("DaemonTrace.log").toStdString();
    expectFirstFailureRecorded(jobTime, started, QString());
}

// The console as the login manager records it: alice's session, active on
// the seat, or no active session after her logout. The daemon reads these
// records instead of a fixed console user.
class ClassicDriverSessions : public ClassicDriver
{
protected:
    void SetUp() override
    {
        ClassicDriver::SetUp();
        daemonCommand = {QStringLiteral("/usr/bin/env"), QStringLiteral("-u"), QStringLiteral("KAVORA_CONSOLE_USER"),
                         QStringLiteral(KAVORA_DAEMON_PROGRAM)};
        QDir().mkpath(root.filePath(QStringLiteral("run/systemd/seats")));
        QDir().mkpath(root.filePath(QStringLiteral("run/systemd/sessions")));
    }

    void logIn(const QString &session)
    {
        writeText(QStringLiteral("run/systemd/sessions/") + session, "USER=alice\nSTATE=active\nCLASS=user\n");
        writeText(QStringLiteral("run/systemd/seats/seat0"), "ACTIVE=" + session.toUtf8() + '\n');
    }

    void logOut(const QString &session)
    {
        QFile::remove(root.filePath(QStringLiteral("run/systemd/sessions/") + session));
        writeText(QStringLiteral("run/systemd/seats/seat0"), "ACTIVE=\n");
    }

    void writeText(const QString &relative, const QByteArray &content)
    {
        QString error;
        ASSERT_TRUE(AtomicFile::write(root.filePath(relative), content, &error)) << qPrintable(error);
    }

    QVariantMap logoutEntry() const
    {
        for (const QVariant &entry : PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/LogoutState.plist"))).toList()) {
            if (entry.toMap().value(QStringLiteral("UserName")) == QLatin1String("alice"))
                return entry.toMap();
        }
        return {};
    }

    static std::function<bool(const QVariantMap &)> scheduledStatus(const char *text)
    {
        return [text](const QVariantMap &message) {
            return message.value(QStringLiteral("type")) == QLatin1String("ScheduledBackupStatus")
                   && message.value(QStringLiteral("data")).toMap().value(QStringLiteral("message")) == QLatin1String(text);
        };
    }
};

// A paused run whose user logs out goes on unpaused, since nobody is left to
// resume it (her programs are gone and hear nothing); when she logs in again
// the daemon keeps running (ending it would kill the engines and lose the
// run), her programs hear that the run goes on, and it ends with every file
// sent.
TEST_F(ClassicDriverSessions, ARunGoesOnThroughItsUsersLogoutAndReturn)
{
    logIn(QStringLiteral("c1"));
    // Slow enough to outlast the logout and the return.
    const QStringList files = makeLargeFiles(24, 3 * 1024 * 1024);
    choosePreferences({{QStringLiteral("BandwidthThrottleKey"), 2}});
    signInOlder();
    startDaemon();

    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    ASSERT_FALSE(receiveUntil(progressIn("InProgress")).isEmpty()) << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(logoutEntry().value(QStringLiteral("BackupProgressState")).toBool());
    client.send(QStringLiteral("BackupRestore"), classicRequest("Pause"));
    ASSERT_FALSE(receiveUntil(ofType("SetPauseState"), 30000).isEmpty());
    const qint64 atPause = bytesOnServerOnceLanded();

    logOut(QStringLiteral("c1"));
    // The resume is the last step of the logout.
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QLatin1String("the paused run goes on, as nobody is left to resume it")); }))
        << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("checkForShowProgress: Backup in progress and user logged out")));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Classic backup: alice logged out: the run goes on")));
    EXPECT_EQ(readAll(root.filePath(QStringLiteral("var/lib/kavora/acc/pause.txt"))), "0");
    EXPECT_TRUE(waitFor([&] { return bytesOnServer() > atPause; })) << "the run stayed paused";

    logIn(QStringLiteral("c2"));
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QLatin1String("alice logged in again while the run goes on")); }))
        << trace("DaemonTrace.log").toStdString();
    EXPECT_FALSE(receiveUntil(scheduledStatus("Start"), 30000).isEmpty());
    client.send(QStringLiteral("BackupRestore"), classicControl("BandwidthChanged", {{QStringLiteral("Bandwidthvalue"), 100}}));
    const QString end = waitForClassicEnd(1);
    EXPECT_TRUE(end.startsWith(QLatin1String("Backup completed successfully (files backed up 24, in sync 0, failed 0, total 24)")))
        << end.toStdString();
    for (const QString &file : files)
        EXPECT_EQ(readAll(server->moduleFolder() + file), readAll(file)) << file.toStdString();
    EXPECT_EQ(daemon.state(), QProcess::Running);
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("[LMode]: Statement 9")));
    EXPECT_TRUE(waitFor([&] { return !logoutEntry().value(QStringLiteral("BackupProgressState")).toBool(); }));
    EXPECT_FALSE(logoutEntry().contains(QStringLiteral("Session")));
}

// A classic run is listed in the running-jobs file from its start to its
// end, as a job its profile's user started: the application asks before a
// sign-out stops it, and shows it running when it opens again. Held by a
// pause, it is still listed; stopped, it leaves the list.
TEST_F(ClassicDriver, IsListedInTheRunningJobsFileWhileItRuns)
{
    makeLargeFiles(2, 1024 * 1024);
    signInOlder();
    startDaemon();
    const QString path = root.filePath(QStringLiteral("var/lib/kavora/CurrentJobs.plist"));
    const auto records = [&] { return PropertyList::readFile(path).toMap().value(kAccount).toList(); };
    EXPECT_TRUE(records().isEmpty());

    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    ASSERT_FALSE(receiveUntil(progressIn("Start"), 20000).isEmpty()) << trace("DaemonTrace.log").toStdString();
    client.send(QStringLiteral("BackupRestore"), classicRequest("Pause"));
    ASSERT_FALSE(receiveUntil(ofType("SetPauseState"), 20000).isEmpty()) << trace("DaemonTrace.log").toStdString();
    ASSERT_EQ(records().size(), 1) << readAll(path).toStdString();
    const QVariantMap record = records().constFirst().toMap();
    EXPECT_EQ(record.value(QStringLiteral("jobType")).toString(), QStringLiteral("IntBackup"));
    EXPECT_EQ(record.value(QStringLiteral("profileName")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(record.value(QStringLiteral("operationType")).toInt(), 0);
    EXPECT_EQ(record.value(QStringLiteral("operationDetailedType")).toInt(), 0);
    EXPECT_EQ(record.value(QStringLiteral("operationStartType")).toInt(), 0) << "started by the user: a sign-out asks";
    // Every user's programs read it; only root writes it.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());

    client.send(QStringLiteral("BackupRestore"), classicRequest("Stop"));
    waitForClassicEnd(1);
    EXPECT_TRUE(waitFor([&] { return !PropertyList::readFile(path).toMap().contains(kAccount); }))
        << readAll(path).toStdString();
}

// Each ending of a classic run posts its notice in its case: a set with
// nothing to back up, a run that went through (its counts and the account's
// next scheduled job), and an account the server refuses, for a key that
// fails its verification, because it was cancelled or because its password
// no longer matches.
TEST_F(ClassicDriver, EachEndingPostsItsNoticeInItsCase)
{
    NoticeBus bus;
    QString error;
    ASSERT_TRUE(bus.start(root.filePath(QStringLiteral("run/user/1000/bus")), kAliceUid, kAliceUid, &error)) << qPrintable(error);
    choosePreferences({{QStringLiteral("SchedulerTickSeconds"), 86400}});
    signInOlder();
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/NotificationDetails.plist"),
               QVariantMap{{QStringLiteral("desktopNotfnState"), true}});
    // The account's daily backup, due tomorrow.
    const QDateTime tomorrow(QDate::currentDate().addDays(1), QTime(9, 0));
    writeDailyJob(tomorrow, KavoraScheduleItem::kWaiting);
    QDir().mkpath(data());
    startDaemon();

    const struct
    {
        const char *what;
        std::function<void()> prepare;
        QString notice;
    } cases[] = {
        {"an empty set", [] {},
         QStringLiteral("Unable to perform the backup operation. Reason: There are no items in the Backup set. Check the contents of the Backup set.")},
        {"a run through", [&] { addFile(QStringLiteral("Docs/a.txt"), "first"); },
         QStringLiteral("Backed up file(s): 1 of 1\nNext scheduled job: %1").arg(tomorrow.toString(QStringLiteral("MM/dd/yyyy")))},
        {"an encryption failure", [&] { ASSERT_TRUE(server->refuseTransfersWith(QStringLiteral("@ERROR: encryption verification failed"))); },
         QStringLiteral("Unable to perform the Backup operation. Reason : Private encryption key verification has failed.")},
        {"an account under maintenance", [&] { ASSERT_TRUE(server->refuseTransfersWith(QStringLiteral("@ERROR: account is under maintenance"))); },
         QStringLiteral("Unable to perform the backup operation. Reason: Account is under maintenance.")},
        {"an unauthorised user", [&] { ASSERT_TRUE(server->refuseTransfersWith(QStringLiteral("@ERROR: unauthorized user"))); },
         QStringLiteral("Unable to continue the backup operation. Reason : Unexpected error.")},
        {"an expired account", [&] { ASSERT_TRUE(server->refuseTransfersWith(QStringLiteral("@ERROR: account has been expired"))); },
         QStringLiteral("Unable to perform the backup operation. Reason: Account has been expired.")},
        {"a cancelled account", [&] { ASSERT_TRUE(server->refuseTransfersWith(QStringLiteral("@ERROR: account has been cancelled"))); },
         QStringLiteral("Unable to connect to the server.\nReason: Account 'acc' has been canceled.")},
        {"a password that no longer matches", [&] { ASSERT_TRUE(server->refuseTransfersWith(QStringLiteral("@ERROR: password mismatch"))); },
         QStringLiteral("Unable to perform the backup operation. Reason: Password mismatch")},
    };
    for (const auto &c : cases) {
        c.prepare();
        client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
        EXPECT_TRUE(waitForNotice(bus, c.notice)) << c.what << "\n" << noticeTexts(bus) << "\n" << qPrintable(trace("DaemonTrace.log").right(3000));
        // The run is over before the next one is asked for.
        EXPECT_FALSE(receiveUntil([](const QVariantMap &m) {
                         return m.value(QStringLiteral("type")) == QLatin1String("Progress")
                                && (m.value(QStringLiteral("State")) == QLatin1String("Success")
                                    || m.value(QStringLiteral("State")) == QLatin1String("FailWithError"));
                     }, 60000).isEmpty())
            << c.what;
    }
    // Each run's notices go out in one round, bracketed in the trace.
    const QString traced = trace("DaemonTrace.log");
    EXPECT_EQ(traced.count(QLatin1String("Classic backup: Start of sendNotificationReports KavoraDaemonController")), qsizetype(std::size(cases)))
        << qPrintable(traced.right(3000));
    EXPECT_EQ(traced.count(QLatin1String("Classic backup: Exit of sendNotificationReports KavoraDaemonController")), qsizetype(std::size(cases)));
}

// A scheduled run of a daily job gives way to a battery at or below the
// profile's threshold: one that comes while the battery is low is skipped,
// one under way is stopped when it gets low, each with its notice; a run
// the user starts is not the battery's to stop.
TEST_F(ClassicDriver, AScheduledRunGivesWayToALowBatteryWithItsNotice)
{
    NoticeBus bus;
    QString error;
    ASSERT_TRUE(bus.start(root.filePath(QStringLiteral("run/user/1000/bus")), kAliceUid, kAliceUid, &error)) << qPrintable(error);
    const auto battery = [&](int percent) {
        root.writeFile(QStringLiteral("sys/class/power_supply/BAT0/type"), "Battery\n");
        root.writeFile(QStringLiteral("sys/class/power_supply/BAT0/present"), "1\n");
        root.writeFile(QStringLiteral("sys/class/power_supply/BAT0/status"), "Discharging\n");
        root.writeFile(QStringLiteral("sys/class/power_supply/BAT0/capacity"), QByteArray::number(percent) + '\n');
    };
    makeLargeFiles(4, 3 * 1024 * 1024);
    // Six seconds for a set of twelve: long enough to get low while it runs.
    capTransferRate(3 * 1024 * 1024);
    // The daemon's own scheduler stays out of the way: the job is due tomorrow.
    choosePreferences({{QStringLiteral("SchedulerTickSeconds"), 86400}});
    signInOlder();
    // Mails only after a failed run: the skip is one.
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/NotificationDetails.plist"),
               QVariantMap{{QStringLiteral("desktopNotfnState"), true},
                           {QStringLiteral("emailEnableState"), 1},
                           {QStringLiteral("notifyMe"), 1},
                           {QStringLiteral("emailIDs"), QStringLiteral("a@x.test")}});
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"),
               QVariantMap{{kAccount, QVariantMap{{QStringLiteral("batteryButtonStatus"), 1}, {QStringLiteral("batteryPercent"), 20}}}});
    writeDailyJob(QDateTime(QDate::currentDate().addDays(1), QTime(9, 0)), KavoraScheduleItem::kWaiting);
    battery(15);
    startDaemon();

    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    ASSERT_FALSE(receiveUntil(progressIn("Success")).isEmpty()) << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_TRUE(waitForNotice(bus, QStringLiteral("Backed up file(s): 4 of 4"))) << noticeTexts(bus);

    client.send(QStringLiteral("BackupRestore"), classicControl("Start", {{QStringLiteral("isTimerBackup"), 1}}));
    const QVariantMap skipped = receiveUntil(progressIn("FailWithError"), 60000);
    EXPECT_EQ(skipped.value(QStringLiteral("data")).toMap().value(QStringLiteral("ErrorMessage")).toString(),
              QStringLiteral("Backup has been skipped due to low battery"));
    const std::optional<RecordedNotice> skippedNotice = waitForNotice(bus, QStringLiteral("Backup has been skipped due to low battery"));
    ASSERT_TRUE(skippedNotice) << noticeTexts(bus);
    EXPECT_EQ(skippedNotice->body, QStringLiteral("Backup has been skipped due to low battery"));
    const auto skipMail = [&] {
        for (const QJsonObject &mail : mailsSent())
            if (mail.value(QStringLiteral("CONTENT")).toString().contains(QLatin1String("Backup has been skipped due to low battery")))
                return std::optional<QJsonObject>(mail);
        return std::optional<QJsonObject>();
    };
    ASSERT_TRUE(waitFor([&] { return skipMail().has_value(); })) << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_EQ(skipMail()->value(QStringLiteral("EMAIL")).toString(), QStringLiteral("a@x.test"));
    EXPECT_TRUE(skipMail()->value(QStringLiteral("SUBJECT")).toString().endsWith(QLatin1String("[Failed Backup]")))
        << skipMail()->value(QStringLiteral("SUBJECT")).toString().toStdString();

    // Charged again, the next run starts; it gets low on the way.
    battery(80);
    makeLargeFiles(12, 3 * 1024 * 1024, QStringLiteral("More"));
    client.send(QStringLiteral("BackupRestore"), classicControl("Start", {{QStringLiteral("isTimerBackup"), 1}}));
    ASSERT_FALSE(receiveUntil(progressIn("Start"), 60000).isEmpty());
    battery(10);
    EXPECT_FALSE(receiveUntil(progressIn("Cancel"), 60000).isEmpty()) << trace("DaemonTrace.log").right(3000).toStdString();
    const std::optional<RecordedNotice> stopped =
        waitForNotice(bus, QStringLiteral("Unable to perform the backup operation. Reason: Operation has been cancelled due to low battery"));
    EXPECT_TRUE(stopped) << noticeTexts(bus);
    EXPECT_TRUE(trace("ScheduledBackupSession.log").contains(QLatin1String("Backup operation has been cancelled due to low battery")));
    EXPECT_EQ(trace("DaemonTrace.log").count(QLatin1String("Classic backup: stopped for low battery")), 1);
}

// An entry of the set on a drive that is not plugged in: the run's summary
// says that drives of the set were disconnected; an entry gone from the
// computer's own disk says nothing of drives.
TEST_F(ClassicDriver, ADriveOfTheSetThatIsNotThereIsNotedInTheSummary)
{
    addFile(QStringLiteral("Docs/a.txt"), "first");
    signInOlder();
    const QString volume = root.filePath(QStringLiteral("media/Photos"));
    QDir().mkpath(volume);
    const QString note = QStringLiteral("NOTE:  Files / folders may not be considered for backup if the selected drives are disconnected.");
    const QString summaries = home() + QStringLiteral("/.local/state/kavora/logs/Sessions/Backup");
    // The runs' summaries, oldest first.
    const auto summaryFiles = [&] {
        QFileInfoList found = QDir(summaries).entryInfoList({QStringLiteral("*.summary")}, QDir::Files, QDir::Time | QDir::Reversed);
        QStringList texts;
        for (const QFileInfo &file : std::as_const(found))
            texts << QString::fromUtf8(readAll(file.filePath()));
        return texts;
    };
    const struct
    {
        const char *what;
        QString missing;
        bool noted;
    } cases[] = {
        {"a deleted file of the home folder", home() + QStringLiteral("/deleted.txt"), false},
        {"a folder of a drive not plugged in", volume + QStringLiteral("/Holidays"), true},
    };
    startDaemon();
    int run = 0;
    for (const auto &c : cases) {
        writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/Backupset.plist"), QVariantList{data(), c.missing});
        giveTree(home() + QStringLiteral("/.local"));
        client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
        const QString end = waitForClassicEnd(++run);
        EXPECT_TRUE(end.startsWith(QLatin1String("Backup completed successfully"))) << c.what << ": " << end.toStdString();
        ASSERT_TRUE(waitFor([&] {
            const QStringList texts = summaryFiles();
            return texts.size() == run && texts.constLast().contains(QLatin1String("Files considered for backup: "));
        })) << c.what << " " << summaryFiles().join(QStringLiteral("\n----\n")).toStdString();
        const QString summary = summaryFiles().constLast();
        EXPECT_EQ(summary.contains("\n\n" + note), c.noted) << c.what << ":\n" << summary.toStdString();
        EXPECT_EQ(trace("DaemonTrace.log").contains(QStringLiteral("the volume %1 of the set is not mounted").arg(volume)), c.noted) << c.what;
    }
}

// A run whose set was cut to the quota left has a chain of its own: a run
// that went through tells nothing on the desktop (its notice mail tells the
// quota), a stop of the user's is told.
TEST_F(ClassicDriver, AQuotaLimitedRunTellsOnlyItsStopOnTheDesktop)
{
    NoticeBus bus;
    QString error;
    ASSERT_TRUE(bus.start(root.filePath(QStringLiteral("run/user/1000/bus")), kAliceUid, kAliceUid, &error)) << qPrintable(error);
    makeLargeFiles(3, 7 * 1024 * 1024);
    // Seven seconds for the one file the quota lets through.
    capTransferRate(1024 * 1024);
    signInOlder();
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/NotificationDetails.plist"),
               QVariantMap{{QStringLiteral("desktopNotfnState"), true}});
    const auto quotaLeft = [&] {
        writePlist(QStringLiteral("var/lib/kavora/acc/UserDetails.plist"),
                   QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), 1000}, {QStringLiteral("USEDQUOTASIZE"), 990}});
    };
    quotaLeft();
    // The account has a scheduled backup, due tomorrow: no notice of its
    // having none comes between.
    choosePreferences({{QStringLiteral("SchedulerTickSeconds"), 86400}});
    writeDailyJob(QDateTime(QDate::currentDate().addDays(1), QTime(9, 0)), KavoraScheduleItem::kWaiting);
    startDaemon();

    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    EXPECT_FALSE(receiveUntil(progressIn("FailWithError")).isEmpty()) << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_TRUE(waitForClassicEnd(1).startsWith(QLatin1String("Backup failed.")));
    EXPECT_TRUE(trace("ScheduledBackupSession.log").contains(QLatin1String("the account's storage space is used up")));

    // The same quota left again: the next run cuts its set too, and is stopped.
    quotaLeft();
    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    ASSERT_FALSE(receiveUntil(progressIn("Start"), 60000).isEmpty()) << trace("DaemonTrace.log").right(3000).toStdString();
    ASSERT_FALSE(receiveUntil(progressIn("InProgress"), 60000).isEmpty()) << trace("DaemonTrace.log").right(3000).toStdString();
    client.send(QStringLiteral("BackupRestore"), classicRequest("Stop"));
    waitForClassicEnd(2);
    const std::optional<RecordedNotice> stopped =
        waitForNotice(bus, QStringLiteral("Unable to perform the backup operation. Reason: Operation has been cancelled."));
    ASSERT_TRUE(stopped) << noticeTexts(bus) << "\n" << qPrintable(trace("DaemonTrace.log").right(3000));
    // The first run's end told nothing: the stop's notice is the only one.
    EXPECT_EQ(bus.notices().size(), 1) << noticeTexts(bus);
}

// A drive that holds part of the set is unplugged while the run backs it
// up: the summary says that drives of the set were disconnected.
TEST_F(ClassicDriver, ADriveOfTheSetUnpluggedDuringTheRunIsNotedInTheSummary)
{
    makeLargeFiles(4, 2 * 1024 * 1024);
    capTransferRate(1024 * 1024);
    signInOlder();
    AttachedDrive drive;
    const QString volume = root.filePath(QStringLiteral("media/Photos"));
    if (!drive.plugImage(root.filePath(QStringLiteral("photos.img")), volume))
        GTEST_SKIP() << "no loop mounts here";
    for (int i = 0; i < 4; ++i)
        root.writeFile(QStringLiteral("media/Photos/picture %1.jpg").arg(i), QByteArray(2 * 1024 * 1024, char('a' + i)));
    giveTree(volume);
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/Backupset.plist"), QVariantList{data(), volume});
    giveTree(home() + QStringLiteral("/.local"));
    startDaemon();

    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    ASSERT_FALSE(receiveUntil(progressIn("InProgress"), 60000).isEmpty()) << trace("DaemonTrace.log").right(3000).toStdString();
    drive.detach();
    waitForClassicEnd(1);
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("Classic backup: the volume %1 of the set left during the run").arg(volume)))
        << trace("DaemonTrace.log").right(3000).toStdString();
    const QString summaries = home() + QStringLiteral("/.local/state/kavora/logs/Sessions/Backup");
    QString summary;
    ASSERT_TRUE(waitFor([&] {
        const QFileInfoList found = QDir(summaries).entryInfoList({QStringLiteral("*.summary")}, QDir::Files);
        summary = found.isEmpty() ? QString() : QString::fromUtf8(readAll(found.constFirst().filePath()));
        return summary.contains(QLatin1String("Files considered for backup: "));
    }));
    EXPECT_TRUE(summary.contains(QLatin1String("\n\nNOTE:  Files / folders may not be considered for backup if the selected drives are disconnected.")))
        << summary.toStdString();
}

// A paused restore of an older account holds its engines (the client and
// the rsync it runs) where they are: no byte arrives until it is resumed,
// and then it ends whole.
TEST_F(ClassicDriver, APausedRestoreHoldsItsEnginesUntilResumedAndThenEndsWhole)
{
    const QStringList files = makeLargeFiles(4, 2 * 1024 * 1024);
    signInOlder();
    startDaemon();
    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    const QList<QVariantMap> backup = readClassicSession();
    ASSERT_FALSE(backup.isEmpty());
    ASSERT_EQ(backup.last().value("State").toString(), QStringLiteral("Success"));
    // Eight seconds for the two engines at the least.
    capTransferRate(512 * 1024);

    const QString into = home() + QStringLiteral("/Held restore");
    restoreDataInto(into);
    ASSERT_TRUE(waitFor([&] { return bytesBelow(into) > 0; }, 60000)) << trace("DaemonTrace.log").right(3000).toStdString();
    sendClassic(QStringLiteral("IntRestore"), QStringLiteral("Pause"));
    ASSERT_TRUE(waitFor([&] {
        const auto [running, stopped] = enginesAtWork();
        return running > 0 && stopped == running;
    })) << "the engines were not held: " << enginesAtWork().first << " at work, " << enginesAtWork().second << " stopped";
    const qint64 held = bytesBelow(into);
    qint64 whole = 0;
    for (const QString &file : files)
        whole += QFileInfo(file).size();
    ASSERT_LT(held, whole) << "the restore ended before it was paused";
    EXPECT_TRUE(holdsFor([&] { return bytesBelow(into) == held; }, 2000)) << "bytes arrived while the restore was paused";

    sendClassic(QStringLiteral("IntRestore"), QStringLiteral("Resume"));
    const QList<QVariantMap> restore = readClassicSession();
    ASSERT_FALSE(restore.isEmpty());
    EXPECT_EQ(restore.last().value("State").toString(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(3000).toStdString();
    for (const QString &file : files)
        EXPECT_EQ(readAll(into + file), readAll(file)) << file.toStdString();
}
