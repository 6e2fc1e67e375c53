// The notice of a running or ended classic backup names the profile's
// session log: a second user of the machine whose monitor listens on the
// daemon's channel hears nothing of the first user's run, while the first
// user's own monitor does.
#include "tests/e2e/Support/LinuxUsers.h"
#include "tests/e2e/Support/OlderAccountRoad.h"
#include "tests/e2e/Support/Polling.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

class HostileClassicRunMonitors : public OlderAccountRoad
{
protected:
    void SetUp() override
    {
        OlderAccountRoad::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QString error;
        ASSERT_TRUE(users.make(1, &error)) << qPrintable(error);
        second = users.at(0);
        const QString passwd = root.filePath(QStringLiteral("etc/passwd"));
        root.writeFile(QStringLiteral("etc/passwd"), readAll(passwd) + second.passwdLine());
        const QString secondHome = root.filePath(QStringLiteral("home/") + second.name);
        ASSERT_TRUE(QDir().mkpath(secondHome));
        ASSERT_EQ(::chown(QFile::encodeName(secondHome).constData(), second.uid, second.gid), 0);
    }

    quint16 channelPort() const { return ChannelClient::publishedPort(root); }

    // A program of hers on the channel that greets the daemon with the first
    // of the types and sends the others after it, each with the names: it
    // listens for as long as the test runs and prints every frame it hears.
    void startSecondUsersClient(QProcess &program, const QStringList &types, const QString &account, const QString &profile)
    {
        const QJsonObject names{{QStringLiteral("kavoraUserName"), account}, {QStringLiteral("profileName"), profile}};
        QStringList arguments{QStringLiteral("--port=%1").arg(channelPort()), QStringLiteral("--wait-type=NothingTheDaemonSends"),
                              QStringLiteral("--timeout=600")};
        for (const QString &type : types)
            arguments << QStringLiteral("--send=")
                             + QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("data"), names}})
                                                     .toJson(QJsonDocument::Compact));
        runAsUser(program, second);
        program.start(QStringLiteral(CHANNEL_CLIENT_PROGRAM), arguments);
    }

    // Her monitor, before she signed in to any account.
    void startSecondUsersMonitor(QProcess &monitor)
    {
        startSecondUsersClient(monitor, {QStringLiteral("PingFromMonitor")}, QString(), second.name);
    }

    // Everything her program printed so far. The test runs no event loop:
    // the output is read on demand.
    const QByteArray &hear()
    {
        hers.waitForReadyRead(100);
        heard += hers.readAllStandardOutput();
        return heard;
    }

    ScratchLinuxUsers users;
    LinuxUser second;
    QProcess hers;
    QByteArray heard;
};

int countOf(const QByteArray &frames, const char *type)
{
    return int(frames.count(QByteArray("\"type\":\"") + type + '"'));
}

} // namespace

TEST_F(HostileClassicRunMonitors, TheRunsNoticeReachesOnlyItsOwnProfilesMonitor)
{
    addFile(QStringLiteral("Docs/a.txt"), "some words");
    signInOlder();
    startDaemon();

    startSecondUsersMonitor(hers);
    ASSERT_TRUE(hers.waitForStarted());
    // The daemon greets every monitor that joins with the profile list.
    ASSERT_TRUE(waitFor([&] { return countOf(hear(), "ResetProfileUser") >= 1; })) << hers.readAllStandardError().toStdString();

    ChannelClient alices;
    connectMonitor(alices);
    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    ASSERT_TRUE(waitForClassicEnd(1).startsWith(QLatin1String("Backup completed successfully")));
    const QString sessionLog = nextMessage(alices, QStringLiteral("InProgressLog")).value(QStringLiteral("logFilePath")).toString();
    ASSERT_FALSE(sessionLog.isEmpty()) << trace("DaemonTrace.log").right(3000).toStdString();

    // One more monitor joins: its greeting reaches hers after anything the
    // daemon wrote her before it, the notice included.
    const int greetings = countOf(hear(), "ResetProfileUser");
    ChannelClient late;
    connectMonitor(late);
    ASSERT_TRUE(waitFor([&] { return countOf(hear(), "ResetProfileUser") > greetings; }));
    hers.kill();
    hers.waitForFinished();
    hear();
    EXPECT_EQ(countOf(hear(), "InProgressLog"), 0) << heard.toStdString();
    EXPECT_FALSE(heard.contains(QFile::encodeName(sessionLog))) << heard.toStdString();
    // Her greetings name her own profile only, never which account alice
    // backs up to.
    EXPECT_FALSE(heard.contains("\"alice\"")) << heard.toStdString();
}

// An application that joins while a classic run holds is told of the run,
// so that it shows it: alice's is; a second user's application that names
// alice's account in its greeting hears nothing of it.
TEST_F(HostileClassicRunMonitors, AJoiningApplicationOfAnotherUserIsNotToldOfTheRun)
{
    addFile(QStringLiteral("Docs/a.txt"), "some words");
    signInOlder();
    // The run holds at its engine until the stop.
    ASSERT_NO_FATAL_FAILURE(startClassicBackupHeldAtItsEngine());

    // Her application, naming alice's account and profile in its greeting.
    startSecondUsersClient(hers, {QStringLiteral("PingMessage")}, kAccount, kProfile);
    ASSERT_TRUE(hers.waitForStarted());

    // Alice's own application, joining after hers, is told.
    ChannelClient alices;
    ASSERT_TRUE(alices.connectTo(channelPort()));
    alices.send(QStringLiteral("PingMessage"), {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), kProfile}});
    QVariantMap told;
    for (int i = 0; i < 50 && told.isEmpty(); ++i) {
        const QVariantMap message = alices.receive(2000);
        if (message.value(QStringLiteral("operation")) == QLatin1String("IntBackup")
            && message.value(QStringLiteral("State")) == QLatin1String("Start"))
            told = message;
    }
    EXPECT_EQ(told.value(QStringLiteral("UserName")).toString(), kAccount);

    // Her greeting was answered before she is let go.
    EXPECT_TRUE(waitFor([&] {
        hear();
        return trace("DaemonTrace.log").contains(QStringLiteral("its user (%1) may not act for profile %2").arg(second.uid).arg(kProfile));
    })) << trace("DaemonTrace.log").toStdString();
    hers.kill();
    hers.waitForFinished();
    hear();
    EXPECT_FALSE(heard.contains("IntBackup")) << heard.toStdString();
    EXPECT_FALSE(heard.contains("\"Progress\"")) << heard.toStdString();

    client.send(QStringLiteral("BackupRestore"), classicRequest("Stop"));
    EXPECT_TRUE(waitForClassicEnd(1).startsWith(QLatin1String("Backup operation cancelled by the user")));
}

// She signs in to her own account (the daemon holds it for her) before
// alice's classic run: the run's notice to alice's monitor names alice's
// account, not hers. Before, a sign-in of any user made hers the account
// every such notice named.
TEST_F(HostileClassicRunMonitors, HerSignInLeavesTheRunsNoticeNamingTheRunsAccount)
{
    const QString herAccount = QStringLiteral("macc");
    addFile(QStringLiteral("Docs/a.txt"), "some words");
    signInOlder();
    recordChannelAccount(second.uid, herAccount);
    startDaemon();

    startSecondUsersClient(hers, {QStringLiteral("PingMessage"), QStringLiteral("NormalLogin")}, herAccount, second.name);
    ASSERT_TRUE(hers.waitForStarted());
    ASSERT_TRUE(waitFor([&] {
        hear();
        return trace("DaemonTrace.log").contains(QStringLiteral("NormalLogin Received User : %1 Profile : %2").arg(herAccount, second.name));
    })) << trace("DaemonTrace.log").right(3000).toStdString();

    ChannelClient alices;
    connectMonitor(alices);
    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    ASSERT_TRUE(waitForClassicEnd(1).startsWith(QLatin1String("Backup completed successfully")));
    const QVariantMap notice = nextMessage(alices, QStringLiteral("InProgressLog"));
    ASSERT_FALSE(notice.isEmpty()) << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_EQ(notice.value(QStringLiteral("kavoraUserName")).toString(), kAccount);
    hers.kill();
    hers.waitForFinished();
}
