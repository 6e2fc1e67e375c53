// The monitor's end of the command channel against a daemon side written
// for the tests.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/Kavora/Support/FakeDaemon.h"
#include "tests/Support/ForeignListener.h"
#include "KavoraMonitor/DaemonLink/KVMonitorDaemonLink.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include "tests/Support/QtPrinters.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Runs a real KVMonitorDaemonLink against a FakeDaemon, the two finding each other through one
// port file inside the test's own environment. The link reads the port from that file, connects
// and sends a ping, and frames then pass both ways: the daemon records what it receives, while the
// link turns what it receives into signals. All of this happens in the event loop, so the tests
// wait with spinUntil before they look at a result. The last test puts another user's listener
// behind the same port file to check whom the link will talk to.
class MonitorDaemonLink : public ::testing::Test
{
protected:
    QString portFile() const { return env.root.filePath(QStringLiteral("run/kavora/DaemonPort.plist")); }

    // Must stay declared before daemon: daemon's initializer calls portFile(), which reads
    // env.root, and members are built in the order they are declared.
    AppTestEnvironment env;
    FakeDaemon daemon{portFile()};
};

} // namespace

TEST_F(MonitorDaemonLink, EveryConnectionStartsWithThePingAndTheLinkComesBackAfterADrop)
{
    KVMonitorDaemonLink link(portFile(), QStringLiteral("alice"));
    link.setAccount(QStringLiteral("acc"));
    // No daemon yet: the link keeps trying and connects once the port is published.
    link.connectToDaemon();
    // A condition that never holds makes this a plain wait with the event loop running, so the
    // link has time to try while no port is published. The result is ignored on purpose.
    spinUntil([] { return false; }, 100);
    ASSERT_TRUE(daemon.listen());
    ASSERT_TRUE(spinUntil([&] { return !daemon.frames().isEmpty(); }));
    const QVariantMap ping = daemon.frames().first();
    EXPECT_EQ(ping.value(QStringLiteral("type")).toString(), QStringLiteral("PingFromMonitor"));
    // The whole map is compared, so a further field in the ping would fail here too. The profile
    // name comes from the constructor, the account from setAccount, which is called before
    // connecting.
    EXPECT_EQ(ping.value(QStringLiteral("data")).toMap(),
              (QVariantMap{{QStringLiteral("profileName"), QStringLiteral("alice")},
                           {QStringLiteral("kavoraUserName"), QStringLiteral("acc")}}));
    link.sendData(QStringLiteral("6000"), QStringLiteral(""));
    link.sendData(QStringLiteral("SetResumeState"), QStringLiteral(""));
    // Three frames are the ping and the two sends, and the list below also checks that they arrive
    // in the order they were sent.
    ASSERT_TRUE(spinUntil([&] { return daemon.frames().size() == 3; }));
    EXPECT_EQ(daemon.types(), (QStringList{QStringLiteral("PingFromMonitor"), QStringLiteral("6000"),
                                           QStringLiteral("SetResumeState")}));
    daemon.dropPeer();
    // The daemon's frames add up over its connections: three from the first and one ping from the
    // second make four. Waiting for the second connection as well ties the fourth frame to the
    // reconnect.
    ASSERT_TRUE(spinUntil([&] { return daemon.connections() == 2 && daemon.frames().size() == 4; }));
    EXPECT_EQ(daemon.frames().last().value(QStringLiteral("type")).toString(), QStringLiteral("PingFromMonitor"));
}

TEST_F(MonitorDaemonLink, ABrokenBodyIsSkippedAndMessagesArePassedOnAsTheirValues)
{
    ASSERT_TRUE(daemon.listen());
    KVMonitorDaemonLink link(portFile(), QStringLiteral("alice"));
    QList<QVariantList> messages;
    QList<QVariantMap> reports;
    QObject::connect(&link, &KVMonitorDaemonLink::didReceiveIPCMessage,
                     [&](const QVariantList &message) { messages.append(message); });
    QObject::connect(&link, &KVMonitorDaemonLink::didReceiveIPCMessageOperationForProgress,
                     [&](const QVariantMap &report) { reports.append(report); });
    link.connectToDaemon();
    // The daemon can write only to a peer it has, so the frames below must wait for the
    // connection.
    ASSERT_TRUE(spinUntil([&] { return daemon.hasPeer(); }));
    // The frame around the body is well formed and only the JSON inside is broken, so the link can
    // still find where the next frame begins.
    daemon.sendRaw(FakeDaemon::frame("{not json"));
    // No "State": the user name moves up to third place.
    daemon.send({{QStringLiteral("type"), QStringLiteral("SetToolTip")},
                 {QStringLiteral("data"), QVariantMap{{QStringLiteral("message"), QStringLiteral("Hi")}}},
                 {QStringLiteral("UserName"), QStringLiteral("acc")}});
    // A progress report has a signal of its own and arrives there as the whole map, not as a list
    // of values.
    const QVariantMap report = {{QStringLiteral("type"), QStringLiteral("operationProgress")},
                                {QStringLiteral("userName"), QStringLiteral("acc")},
                                {QStringLiteral("progressType"), 1}};
    daemon.send(report);
    ASSERT_TRUE(spinUntil([&] { return messages.size() == 1 && reports.size() == 1; }));
    const QVariantList values = messages.first();
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values.at(0).toString(), QStringLiteral("SetToolTip"));
    EXPECT_EQ(values.at(1).toMap().value(QStringLiteral("message")).toString(), QStringLiteral("Hi"));
    EXPECT_EQ(values.at(2).toString(), QStringLiteral("acc"));
    EXPECT_EQ(reports.first(), report);
}

// The daemon stops while the monitor is linked, and another user listens on
// the port its port file still names, with an order of her own ready: at
// the reconnect the monitor sends her no ping (no profile, no account) and
// acts on nothing she sends, and says why it has no daemon.
TEST_F(MonitorDaemonLink, AfterTheDaemonStopsAListenerThatIsNotRootGetsNoPing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's listener needs root to make";
    KVMonitorDaemonLink link(portFile(), QStringLiteral("alice"));
    link.setAccount(QStringLiteral("acc"));
    QList<QVariantList> messages;
    QObject::connect(&link, &KVMonitorDaemonLink::didReceiveIPCMessage,
                     [&](const QVariantList &message) { messages.append(message); });
    ASSERT_TRUE(daemon.listen());
    link.connectToDaemon();
    // Shows that this link does ping a listener run by root, so the silence checked further down
    // comes from who is listening and not from a link that never speaks.
    ASSERT_TRUE(spinUntil([&] { return daemon.frames().size() == 1; })) << "a root daemon gets the ping";

    const QByteArray order = FakeDaemon::frame(
        QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("OpenWindowToViewFile")},
                                  {QStringLiteral("data"), QStringLiteral("/home/alice/private.txt")}})
            .toJson(QJsonDocument::Compact));
    const uid_t nobody = 65534;
    const ForeignListener impostor(nobody, nobody, 0, order);
    ASSERT_NE(impostor.port(), 0);
    // The file names the other listener before the daemon stops, so the reconnect that follows the
    // drop is led to her port.
    ASSERT_TRUE(PropertyList::writeFile(portFile(), QVariantMap{{QStringLiteral("port"), int(impostor.port())}}));
    daemon.stop();
    // Waiting for a second connection shows that the link came, left and tried again. The checks
    // below then cover more than the moment just after connecting, when a ping might still be on
    // its way.
    ASSERT_TRUE(spinUntil([&] { return impostor.connections() >= 2; }, 5000)) << impostor.connections();
    EXPECT_EQ(impostor.received(), QByteArray());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(link.unreachableReason(), KVCommandLink::kServiceNotRunning);
}
