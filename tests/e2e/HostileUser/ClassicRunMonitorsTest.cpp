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

    quint16 channelPort() const
    {
        return quint16(PropertyList::readFile(root.filePath(QStringLiteral("run/kavora/DaemonPort.plist")))
                           .toMap()
                           .value(QStringLiteral("port"))
                           .toInt());
    }

    // Her monitor, before she signed in to any account: it listens for as
    // long as the test runs and prints every frame it hears.
    void startSecondUsersMonitor(QProcess &monitor)
    {
        const QJsonObject ping{{QStringLiteral("type"), QStringLiteral("PingFromMonitor")},
                               {QStringLiteral("data"), QJsonObject{{QStringLiteral("kavoraUserName"), QString()},
                                                                    {QStringLiteral("profileName"), second.name}}}};
        runAsUser(monitor, second);
        monitor.start(QStringLiteral(CHANNEL_CLIENT_PROGRAM),
                      {QStringLiteral("--port=%1").arg(channelPort()), QStringLiteral("--wait-type=NothingTheDaemonSends"),
                       QStringLiteral("--timeout=600"),
                       QStringLiteral("--send=") + QString::fromUtf8(QJsonDocument(ping).toJson(QJsonDocument::Compact))});
    }

    ScratchLinuxUsers users;
    LinuxUser second;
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

    QProcess hers;
    startSecondUsersMonitor(hers);
    ASSERT_TRUE(hers.waitForStarted());
    QByteArray heard;
    // The test runs no event loop: the process's output is read on demand.
    const auto hear = [&] {
        hers.waitForReadyRead(100);
        heard += hers.readAllStandardOutput();
        return heard;
    };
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
