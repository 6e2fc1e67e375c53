// A second user of the machine who listens on the daemon's port once the
// daemon has stopped, where the port file still names it (as one left
// behind would): the first user's programs (the application's link and
// its proxy window's request, the monitor, the sync engine) take her
// connection and send her nothing, act on nothing she sends, and say that
// the service is not running. The daemon itself leaves no port file when it
// stops and publishes none in a run folder another user could write.
#include "tests/Kavora/Support/FakeDaemon.h"
#include "tests/Support/EndsWithTheTest.h"
#include "tests/Support/ForeignListener.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/DaemonLink/KVCommandLink.h"
#include "KavoraMonitor/DaemonLink/KVMonitorDaemonLink.h"
#include "CommonSources/DaemonLink/KVProxySettingRequest.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/e2e/Support/TwoUserDaemonFixture.h"
#include "CommonSources/Utility/UserProxyCredentials.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class HostileUser : public TwoUserDaemonFixture
{
protected:
    // Where every program looks for the daemon's port.
    static QString portFile() { return QDir::cleanPath(TRLocalizedString(QStringLiteral("TCPPortFile"))); }

    static QByteArray frameOf(const QString &type, const QJsonValue &data)
    {
        return FakeDaemon::frame(
            QJsonDocument(QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}}).toJson(QJsonDocument::Compact));
    }

    // What the second user's listener says at once to whoever connects: a
    // proxy of hers for the engine's tool runs, asking for a password, and
    // an order to show a file she chose.
    QByteArray impostorsWords() const
    {
        const QJsonObject proxy{{QStringLiteral("ProxyEnable"), 1},
                                {QStringLiteral("ProxyAuthEnable"), 1},
                                {QStringLiteral("ProxyAddress"), QStringLiteral("127.0.0.1")},
                                {QStringLiteral("ProxyPort"), QString::number(kImpostorsProxyPort)},
                                {QStringLiteral("ProxyUserName"), QStringLiteral("bob")}};
        return frameOf(QStringLiteral("GetProxySetting"),
                       QJsonObject{{QStringLiteral("Status"), QStringLiteral("Success")}, {QStringLiteral("ProxySetting"), proxy}})
               + frameOf(QStringLiteral("OpenWindowToViewFile"), secondHome() + QStringLiteral("/lure.txt"));
    }

    // The daemon ran and stopped; its port is the second user's now, and a
    // port file naming it lies where the daemon's lay, root's and readable
    // by all, as one left behind would be.
    void takeOverTheStoppedDaemonsPort()
    {
        ASSERT_NO_FATAL_FAILURE(startDaemon());
        const quint16 port = quint16(PropertyList::readFile(portFile()).toMap().value(QStringLiteral("port")).toInt());
        ASSERT_NE(port, 0);
        stopDaemon();
        impostor = std::make_unique<ForeignListener>(second.uid, second.gid, port, impostorsWords());
        ASSERT_EQ(impostor->port(), port) << "the second user listens on the daemon's port";
        QDir().mkpath(QFileInfo(portFile()).path());
        ASSERT_TRUE(PropertyList::writeFile(portFile(), QVariantMap{{QStringLiteral("port"), int(port)}}));
        ASSERT_EQ(::chmod(QFile::encodeName(portFile()).constData(), 0644), 0);
    }

    QString firstsSyncFile(const QString &name) const { return home() + QStringLiteral("/.local/share/kavora/Sync/") + name; }

    static constexpr int kImpostorsProxyPort = 3129;
    std::unique_ptr<ForeignListener> impostor;
};

} // namespace

// The application's link greets the daemon with its profile and account,
// and its proxy window sends the password typed there; the monitor pings
// with profile and account and opens the files the daemon names. To the
// second user's listener they send no byte and act on nothing; each tells
// its user that the service is not running, and the trace names the port
// and the listener's owner. Each asks again later and refuses again.
TEST_F(HostileUser, AListenerOfAnotherUserGetsNoByteFromTheApplicationOrTheMonitor)
{
    signInFirst();
    ASSERT_NO_FATAL_FAILURE(takeOverTheStoppedDaemonsPort());
    // The first user's programs, here in the test's process.
    KVAppUser::set(kProfile, home());

    KVCommandLink application(portFile());
    QObject::connect(&application, &KVCommandLink::didConnect, &application, [&] {
        application.sendGreeting({{QStringLiteral("type"), QStringLiteral("PingMessage")},
                                  {QStringLiteral("data"), QVariantMap{{QStringLiteral("profileName"), kProfile},
                                                                       {QStringLiteral("kavoraUserName"), kAccount}}}});
    });
    int applicationHeard = 0;
    QObject::connect(&application, &KVCommandLink::messageReceived, &application, [&] { ++applicationHeard; });
    application.connectToDaemon();

    KVMonitorDaemonLink monitor(portFile(), kProfile);
    monitor.setAccount(kAccount);
    QList<QVariantList> monitorHeard;
    QObject::connect(&monitor, &KVMonitorDaemonLink::didReceiveIPCMessage, &monitor,
                     [&](const QVariantList &message) { monitorHeard << message; });
    monitor.connectToDaemon();

    std::optional<QString> saveAnswer;
    KVProxySettingRequest::send({{QStringLiteral("ProxyEnable"), 1},
                                 {QStringLiteral("ProxyAuthEnable"), 1},
                                 {QStringLiteral("ProxyAddress"), QStringLiteral("proxy.lan")},
                                 {QStringLiteral("ProxyPort"), QStringLiteral("3128")},
                                 {QStringLiteral("ProxyUserName"), QStringLiteral("alice")},
                                 {QStringLiteral("ProxyPassword"), QStringLiteral("typed-in-the-window")}},
                                portFile(), [&](bool stored, const QString &reason) { saveAnswer = stored ? QString() : reason; });

    // Each of the three reached her; then the application's link and the
    // monitor, refused, try again after 10 ms and after 1 s.
    const auto runEventsUntil = [](const std::function<bool()> &done, int timeoutMs) {
        return waitFor([&] {
            QCoreApplication::processEvents();
            return done();
        }, timeoutMs, 5);
    };
    ASSERT_TRUE(runEventsUntil([&] { return impostor->connections() >= 3; }, 20000)) << impostor->connections();
    runEventsUntil([] { return false; }, 1500);
    EXPECT_EQ(impostor->received(), QByteArray()) << "the impostor heard " << impostor->received().left(300).toStdString();
    EXPECT_EQ(applicationHeard, 0);
    EXPECT_TRUE(monitorHeard.isEmpty());
    EXPECT_GE(impostor->connections(), 5) << "each reconnect is checked anew";
    EXPECT_TRUE(runEventsUntil([&] { return saveAnswer.has_value(); }, KVProxySettingRequest::kAnswerTimeoutMs + 2000));
    EXPECT_EQ(saveAnswer.value_or(QString()), KVCommandLink::kServiceNotRunning);
    EXPECT_EQ(application.unreachableReason(), KVCommandLink::kServiceNotRunning);
    EXPECT_EQ(monitor.unreachableReason(), KVCommandLink::kServiceNotRunning);
    EXPECT_TRUE(readAll(KVAppTrace::path())
                    .contains(QStringLiteral("Daemon port %1 refused: its listener belongs to uid %2, not root")
                                  .arg(impostor->port())
                                  .arg(second.uid)
                                  .toUtf8()));
}

// The sync engine asks the daemon for the machine's proxy at its start and
// lends its user's own proxy password to the proxy named. From the second
// user's listener it takes nothing: it sends her no question, keeps no
// proxy of hers (so neither it nor the versions tool, which runs with the
// kept settings, ever sends the password to her proxy), keeps the settings
// it had, and traces that the service is not running.
TEST_F(HostileUser, AListenerOfAnotherUserGetsNoByteFromTheSyncEngineAndNamesItNoProxy)
{
    signInFirst();
    QString error;
    ASSERT_TRUE(UserProxyCredentials::store(firstsSyncFile(UserProxyCredentials::kFileName), QStringLiteral("bob"),
                                            QStringLiteral("firsts-proxy-secret"), &error))
        << qPrintable(error);
    const QVariantMap keptBefore{{QStringLiteral("ProxyEnable"), 0}, {QStringLiteral("ProxyAuthEnable"), 0}};
    ASSERT_TRUE(PropertyList::writeFile(firstsSyncFile(QStringLiteral("ProxySetting.plist")), keptBefore));
    giveTo(home(), first);
    ASSERT_NO_FATAL_FAILURE(takeOverTheStoppedDaemonsPort());

    QProcess engine;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KAVORA_ROOT"), root.path());
    environment.insert(QStringLiteral("KAVORA_CONSOLE_USER"), kProfile);
    environment.insert(QStringLiteral("HOME"), home());
    engine.setProcessEnvironment(environment);
    engine.setProcessChannelMode(QProcess::ForwardedChannels);
    runAsUser(engine, first);
    endWithTheTest(engine);
    engine.start(builtProgram(QStringLiteral("KavoraSync/KavoraSyncDaemon")), {});
    ASSERT_TRUE(engine.waitForStarted());
    const QString trace = home() + QStringLiteral("/.local/state/kavora/logs/KavoraSyncTrace.log");
    // Whatever the engine made of the answer, it says so before its account starts.
    const bool told = waitFor([&] {
        const QByteArray lines = readAll(trace);
        return lines.contains("Proxy settings not received from the daemon") || lines.contains("Proxy settings received from the daemon");
    }, 30000);
    engine.kill();
    engine.waitForFinished();
    ASSERT_TRUE(told) << readAll(trace).right(2000).toStdString();

    EXPECT_GE(impostor->connections(), 1) << "the engine went to the port its port file names";
    EXPECT_EQ(impostor->received(), QByteArray()) << "the impostor heard " << impostor->received().left(300).toStdString();
    EXPECT_TRUE(readAll(trace).contains("Proxy settings not received from the daemon (the Kavora service is not running)"));
    const QByteArray kept = readAll(firstsSyncFile(QStringLiteral("ProxySetting.plist")));
    EXPECT_EQ(PropertyList::readFile(firstsSyncFile(QStringLiteral("ProxySetting.plist"))).toMap(), keptBefore)
        << kept.toStdString();
    EXPECT_FALSE(kept.contains(QByteArray::number(kImpostorsProxyPort)));
    EXPECT_FALSE(kept.contains("firsts-proxy-secret"));
}

// The port file lives in the daemon's run folder, root's and open to
// readers, is root's and readable by all, and is gone once the daemon
// stops: no port stays named for whoever listens there next.
TEST_F(HostileUser, TheDaemonLeavesNoPortFileWhenItStops)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    struct stat folder = {};
    struct stat file = {};
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(portFile()).path()).constData(), &folder), 0);
    ASSERT_EQ(::lstat(QFile::encodeName(portFile()).constData(), &file), 0);
    EXPECT_EQ(folder.st_uid, 0U);
    EXPECT_EQ(folder.st_mode & 07777, 0755U);
    EXPECT_EQ(file.st_uid, 0U);
    EXPECT_EQ(file.st_mode & 07777, 0644U);
    EXPECT_TRUE(QFileInfo(portFile()).path().endsWith(QLatin1String("/run/kavora"))) << qPrintable(portFile());

    stopDaemon();
    EXPECT_EQ(daemon.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(QFileInfo::exists(portFile())) << "a stopped daemon's port file is left behind";
}

// A run folder the daemon did not make as it must be (another user's, or
// one others may write) could hold a port file of anyone's: the daemon
// publishes no port there, says why, and the file planted there stays as
// it was, so that nobody reads the daemon's port from it.
TEST_F(HostileUser, TheDaemonPublishesNoPortInARunFolderAnotherUserCouldWrite)
{
    struct Case
    {
        const char *name;
        bool seconds;
        mode_t mode;
    };
    for (const Case &test : {Case{"the second user's folder", true, 0755}, Case{"root's folder open to all", false, 0777}}) {
        SCOPED_TRACE(test.name);
        const QString folder = QFileInfo(portFile()).path();
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        const QVariantMap planted{{QStringLiteral("port"), 1}};
        ASSERT_TRUE(PropertyList::writeFile(portFile(), planted));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), test.mode), 0);
        if (test.seconds)
            giveTo(folder, second);

        const qsizetype refusalsBefore = trace("DaemonTrace.log").count(QLatin1String("Unable to write the command channel's port file"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KAVORA_ROOT"), root.path());
        environment.insert(QStringLiteral("KAVORA_CONSOLE_USER"), kProfile);
        daemon.setProcessEnvironment(environment);
        daemon.setProcessChannelMode(QProcess::ForwardedChannels);
        endWithTheTest(daemon);
        daemon.start(builtProgram(QStringLiteral("KavoraDaemon/KavoraDaemon")), {});
        ASSERT_TRUE(daemon.waitForStarted());
        EXPECT_TRUE(waitFor([&] {
            return trace("DaemonTrace.log").count(QLatin1String("Unable to write the command channel's port file")) > refusalsBefore;
        }, 30000));
        stopDaemon();
        EXPECT_EQ(PropertyList::readFile(portFile()).toMap(), planted);
    }
}
