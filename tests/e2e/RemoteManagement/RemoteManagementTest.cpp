// The daemon's remote-management hub against the dashboard of the service
// stand-in: the application signs an account in, and the computer shows on
// the dashboard, keeps its alive time, survives a refused token and goes
// quiet when the account's channels are stopped.
#include "AppTestEnvironment.h"
#include "DaemonRoadFixture.h"
#include "PropertyList.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kMachineId = QStringLiteral("kavora-test-mid");

class RemoteManagement : public DaemonRoadFixture
{
protected:
    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QString error;
        ASSERT_TRUE(service.start(root.filePath(QStringLiteral("etc/kavora/standins.json")), root.filePath(QStringLiteral("service")),
                                  &error))
            << qPrintable(error);
        basePreferences = service.addressSettings();
        // Short cycles: the alive push every 2 s, the browser poll every
        // second, no pause before a hub is built.
        basePreferences.insert({{QStringLiteral("RemoteManagePort"), service.port()},
                                {QStringLiteral("RemoteAliveIntervalSeconds"), 2},
                                {QStringLiteral("RemoteBrowserPollSeconds"), 1},
                                {QStringLiteral("RemoteRestartPauseSeconds"), 0},
                                {QStringLiteral("RemoteTokenRetryPauseSeconds"), 1},
                                {QStringLiteral("RemoteRefusedTokenPauseSeconds"), 1}});
        writeDaemonPreferences();
        // Not a quick restart: remote management starts at once.
        writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
                   QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc().addDays(-1)}});
        writePlist(QStringLiteral("var/lib/kavora/MachineInfo.plist"), QVariantMap{{QStringLiteral("machineId"), kMachineId}});
    }

    // The application's sign-in: its files, naming the dashboard, then the
    // "NormalLogin" message.
    void signInWithDashboard()
    {
        leaveSignInFiles();
        logIn(0);
    }
    void leaveSignInFiles()
    {
        signIn();
        const QString path = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
        QVariantMap details = PropertyList::readFile(path).toMap();
        details.insert(QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(PropertyList::writeFile(path, details));
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kAliceUid, kAliceUid), 0);
    }

    QJsonObject store() const
    {
        return QJsonDocument::fromJson(readAll(root.filePath(QStringLiteral("service/dashboard-store.json")))).object();
    }
    QJsonObject computer() const
    {
        for (const QJsonValue &entry : store().value(QStringLiteral("computers")).toArray()) {
            const QJsonObject record = entry.toObject();
            if (record.value(QStringLiteral("mid")).toString() == kMachineId)
                return record;
        }
        return store().value(QStringLiteral("computers")).toObject().value(QStringLiteral("acc") + kMachineId + kProfile).toObject();
    }
    QJsonObject account() const
    {
        return store().value(QStringLiteral("accounts")).toObject().value(QStringLiteral("acc")).toObject();
    }
    int accountCount(const char *key) const { return account().value(QLatin1String(key)).toInt(); }

    // A dashboard user's action through the stand-in's control interface.
    void control(const QString &what, const QString &form)
    {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("--cacert"), service.caCertificate(),
                    QStringLiteral("--data"), form,
                    QStringLiteral("https://127.0.0.1:%1/dashboard/control/%2").arg(service.port()).arg(what)});
        ASSERT_TRUE(curl.waitForFinished(20000));
        ASSERT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
    }

    // Sockets of the daemon connected to the stand-in's port.
    int daemonSocketsToService() const
    {
        QSet<QString> inodes;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(daemon.processId()));
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
            const QString target = QFile::symLinkTarget(fds.filePath(fd));
            if (target.contains(QLatin1String("socket:[")))
                inodes.insert(target.section(QLatin1Char('['), 1).chopped(1));
        }
        const QString port = QStringLiteral("%1").arg(service.port(), 4, 16, QLatin1Char('0')).toUpper();
        int count = 0;
        for (const char *table : {"tcp", "tcp6"}) {
            const QList<QByteArray> lines = readAll(QStringLiteral("/proc/%1/net/%2").arg(daemon.processId()).arg(QLatin1String(table))).split('\n');
            for (const QByteArray &line : lines) {
                const QStringList fields = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
                if (fields.size() > 9 && fields.at(2).endsWith(QLatin1Char(':') + port) && inodes.contains(fields.at(9)))
                    ++count;
            }
        }
        return count;
    }

    ServiceStandIn service;
};

TEST_F(RemoteManagement, SigningInMakesTheComputerAppearOnTheDashboardWithItsRegistration)
{
    startDaemon();
    signInWithDashboard();
    ASSERT_TRUE(waitFor([&] { return !computer().isEmpty(); }, 60000)) << readAll(root.filePath(QStringLiteral("service/dashboard-store.json"))).toStdString();
    const QJsonObject record = computer();
    EXPECT_EQ(record.value(QStringLiteral("cname")).toString(), QStringLiteral("acc"));
    EXPECT_EQ(record.value(QStringLiteral("aname")).toString(), QStringLiteral("acc"));
    EXPECT_EQ(record.value(QStringLiteral("pname")).toString(), kProfile);
    EXPECT_EQ(record.value(QStringLiteral("ver")).toString(), QStringLiteral("stova004"));
    EXPECT_EQ(record.value(QStringLiteral("type")).toString(), QStringLiteral("mac"));
    EXPECT_EQ(record.value(QStringLiteral("ct")).toString(), QStringLiteral("0"));
    EXPECT_FALSE(record.value(QStringLiteral("hname")).toString().isEmpty());
    // The start-up's login gave the token the registration carried.
    EXPECT_GE(accountCount("logins"), 1);
    EXPECT_EQ(accountCount("refused"), 0);
    EXPECT_TRUE(waitFor([&] { return accountCount("browserPolls") >= 2; }));
}

TEST_F(RemoteManagement, ADaemonStartingWithASignedInAccountRegistersTheComputer)
{
    leaveSignInFiles();
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return !computer().isEmpty(); }, 60000));
    EXPECT_EQ(computer().value(QStringLiteral("pname")).toString(), kProfile);
}

TEST_F(RemoteManagement, ADaemonRestartedWithinTwoMinutesHoldsRemoteManagementBack)
{
    writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
               QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc().addSecs(-30)}});
    leaveSignInFiles();
    startDaemon();
    ASSERT_TRUE(waitFor([&] {
        return trace("RemoteTrace.log").contains(QStringLiteral("Skipping Remote Manage due to Daemon Quit within  2 mins."));
    }));
    QThread::msleep(3000);
    EXPECT_TRUE(computer().isEmpty());
    EXPECT_EQ(accountCount("logins"), 0) << "no token is asked for";
}

TEST_F(RemoteManagement, ADashboardWhoseCertificateIsNotTrustedLearnsNothing)
{
    // Without the stand-in's authority among the trusted ones, its
    // certificate is refused before any request is sent.
    basePreferences.remove(QStringLiteral("TrustedCertificateFile"));
    writeDaemonPreferences();
    startDaemon();
    signInWithDashboard();
    ASSERT_TRUE(waitFor([&] {
        return trace("RemoteTrace.log").contains(QStringLiteral("Remote access not started as ST not available."));
    }, 60000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(computer().isEmpty());
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QLatin1String("SSL"), Qt::CaseInsensitive)) << trace("RemoteTrace.log").toStdString();
    for (const QJsonObject &request : service.requests())
        EXPECT_FALSE(request.value(QStringLiteral("path")).toString().contains(QLatin1String("RemoteLogin")));
}

TEST_F(RemoteManagement, ABrowserShowingTheComputerStartsTheAliveTimeWhichIsRenewed)
{
    startDaemon();
    signInWithDashboard();
    ASSERT_TRUE(waitFor([&] { return !computer().isEmpty(); }, 60000));
    EXPECT_TRUE(computer().value(QStringLiteral("alivePushes")).isUndefined()) << "no browser, no alive time";
    control(QStringLiteral("browser"), QStringLiteral("user=acc&bid=b1&stage=") + kMachineId + kProfile);
    ASSERT_TRUE(waitFor([&] { return computer().value(QStringLiteral("alivePushes")).toInt() >= 1; }));
    const qint64 first = computer().value(QStringLiteral("aliveTime")).toInteger();
    EXPECT_LE(qAbs(first - QDateTime::currentSecsSinceEpoch()), 60);
    // The pushes go on, and the time they carry follows the dashboard's
    // clock in its ten-second steps.
    EXPECT_TRUE(waitFor([&] { return computer().value(QStringLiteral("alivePushes")).toInt() >= 3; }));
    EXPECT_TRUE(waitFor([&] { return computer().value(QStringLiteral("aliveTime")).toInteger() > first; }, 30000));
}

TEST_F(RemoteManagement, ARefusedTokenIsRenewedOnceAndTheBrowserPollComesBack)
{
    startDaemon();
    signInWithDashboard();
    // The registration and the first poll go out together: both answered.
    ASSERT_TRUE(waitFor([&] { return !computer().isEmpty() && accountCount("browserPolls") >= 1; }, 60000));
    const int logins = accountCount("logins");
    control(QStringLiteral("refuse"), QStringLiteral("user=acc&count=1"));
    ASSERT_TRUE(waitFor([&] { return accountCount("refused") == 1; }));
    const int pollsAtRefusal = accountCount("browserPolls");
    ASSERT_TRUE(waitFor([&] { return accountCount("logins") == logins + 1; })) << "the token was not renewed";
    EXPECT_TRUE(waitFor([&] { return accountCount("browserPolls") >= pollsAtRefusal + 2; })) << "the poll did not come back";
    EXPECT_EQ(accountCount("logins"), logins + 1);
    EXPECT_EQ(accountCount("refused"), 1);
}

TEST_F(RemoteManagement, AStaleTokenIsRefusedAndRenewedFromTheDashboardsClock)
{
    startDaemon();
    signInWithDashboard();
    // The registration and the first poll go out together: both answered.
    ASSERT_TRUE(waitFor([&] { return !computer().isEmpty() && accountCount("browserPolls") >= 1; }, 60000));
    const int logins = accountCount("logins");
    // The dashboard's clock moves an hour on: the token the hub holds is stale.
    control(QStringLiteral("clock"), QStringLiteral("offset=3600"));
    ASSERT_TRUE(waitFor([&] { return accountCount("refused") >= 1; }));
    const int pollsAtRefusal = accountCount("browserPolls");
    EXPECT_TRUE(waitFor([&] { return accountCount("logins") > logins; }));
    // The new token takes over at the clock's next step.
    EXPECT_TRUE(waitFor([&] { return accountCount("browserPolls") >= pollsAtRefusal + 2; }, 40000)) << "the poll did not come back";
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

TEST_F(RemoteManagement, ABackupsStatusReachesTheDashboardAtItsStartAndItsEnd)
{
    addFile(QStringLiteral("note.txt"), "a note for the dashboard", 1600000000);
    startDaemon();
    signInWithDashboard();
    ASSERT_TRUE(waitFor([&] { return !computer().isEmpty(); }, 60000));
    ASSERT_EQ(backUp(), 0);
    ASSERT_TRUE(waitFor([&] { return computer().value(QStringLiteral("statuses")).toArray().size() >= 2; }));
    const QJsonArray statuses = computer().value(QStringLiteral("statuses")).toArray();
    EXPECT_EQ(statuses.first().toObject().value(QStringLiteral("inprogress")).toString(), QStringLiteral("1"));
    EXPECT_EQ(statuses.first().toObject().value(QStringLiteral("status")).toString(), QStringLiteral("0"));
    EXPECT_EQ(statuses.last().toObject().value(QStringLiteral("inprogress")).toString(), QStringLiteral("0"));
    EXPECT_EQ(statuses.last().toObject().value(QStringLiteral("status")).toString(), QStringLiteral("0"));
    EXPECT_LE(qAbs(statuses.last().toObject().value(QStringLiteral("time")).toString().toLongLong() - QDateTime::currentSecsSinceEpoch()),
              60);
}

TEST_F(RemoteManagement, StoppingTheAccountsChannelsStopsTheHubWithNoSocketLeft)
{
    startDaemon();
    signInWithDashboard();
    ASSERT_TRUE(waitFor([&] { return accountCount("browserPolls") >= 2; }, 60000));
    // The polls keep a connection to the dashboard open.
    ASSERT_TRUE(waitFor([&] { return daemonSocketsToService() > 0; }));
    client.send(QStringLiteral("StopAllChannel"), {{QStringLiteral("UserName"), kAccount}});
    ASSERT_TRUE(waitFor([&] {
        return trace("RemoteTrace.log").contains(QStringLiteral("stopping and removing connected channel for User:acc"));
    })) << trace("RemoteTrace.log").toStdString();
    QThread::msleep(1500);
    const int polls = accountCount("browserPolls");
    QThread::msleep(3500);
    EXPECT_EQ(accountCount("browserPolls"), polls) << "the hub still polls";
    EXPECT_EQ(daemonSocketsToService(), 0);
    // The daemon goes on.
    client.send(QStringLiteral("PingMessage"), {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), kProfile}});
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

} // namespace
