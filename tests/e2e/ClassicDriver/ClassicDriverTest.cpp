// The classic driver all the way: the built daemon, asked on its channel to
// start an online backup of an older account, walks the profile's set into
// list files, runs its two engines (the rsync-style client's stand-in, which
// runs the real rsync client) through its own stunnel client to a real
// stunnel and rsync server, and says how the run ended. An engine that
// cannot reach the server is reported as a failed backup.
#include "KVStringExtensions.h"
#include "OlderAccountRoad.h"
#include "Polling.h"
#include "PropertyList.h"

#include <QFileInfo>
#include <QRegularExpression>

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
    // Both engines ran, through the daemon's tunnel on its backup port; the
    // password went in the environment, never on the command line.
    EXPECT_TRUE(daemonTrace.contains(QLatin1String("engine 1 starts on BackupSet_0.txt")));
    EXPECT_TRUE(daemonTrace.contains(QLatin1String("engine 2 starts on BackupSet_1.txt")));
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
}
