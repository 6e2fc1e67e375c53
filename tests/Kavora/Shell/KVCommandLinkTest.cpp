// The application's link to the daemon when the daemon takes each
// connection and closes it at once (as it does when it cannot check the
// account): the link asks again after a growing wait instead of in a tight
// loop, and a steady link starts the waits anew.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/Support/ForeignListener.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/DaemonLink/KVCommandLink.h"
#include "CommonSources/DaemonLink/KVProxySettingRequest.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"

#include <QFile>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts the connections it takes; closes each at once while it refuses,
// keeps it otherwise.
class RefusingDaemon
{
public:
    RefusingDaemon()
    {
        QObject::connect(&mServer, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = mServer.nextPendingConnection()) {
                ++mTaken;
                mLast.reset(socket);
                if (mRefusing)
                    socket->close();
            }
        });
    }
    bool listen(const QString &portFile)
    {
        return mServer.listen(QHostAddress::LocalHost)
            && PropertyList::writeFile(portFile, QVariantMap{{QStringLiteral("port"), int(mServer.serverPort())}});
    }
    int taken() const { return mTaken; }
    void setRefusing(bool refusing) { mRefusing = refusing; }
    void closeLast() { mLast->close(); }

private:
    QTcpServer mServer;
    std::unique_ptr<QTcpSocket> mLast;
    int mTaken = 0;
    bool mRefusing = true;
};

TEST(KVCommandLinkTest, ARefusingDaemonIsAskedAgainAfterGrowingWaitsUntilALinkIsSteady)
{
    AppTestEnvironment env;
    const QString portFile = env.root.filePath(QStringLiteral("run/kavora/DaemonPort.plist"));
    RefusingDaemon daemon;
    ASSERT_TRUE(daemon.listen(portFile));
    KVCommandLink link(portFile);
    int lost = 0;
    QObject::connect(&link, &KVCommandLink::linkLost, [&lost] { ++lost; });
    link.connectToDaemon();

    // Attempts at about 0 s, 0.01 s, 1 s and 3 s; the next one at 7 s. A
    // retry every 10 ms made hundreds.
    spinUntil([] { return false; }, 3500);
    EXPECT_GE(daemon.taken(), 3);
    EXPECT_LE(daemon.taken(), 5);
    EXPECT_GE(lost, 1);

    // The daemon takes the next connection and keeps it past the steady
    // time; when it closes that one, the link asks again at once.
    daemon.setRefusing(false);
    const int refused = daemon.taken();
    ASSERT_TRUE(spinUntil([&] { return daemon.taken() > refused && link.isConnected(); }, 10000));
    spinUntil([] { return false; }, KVCommandLink::kSteadyLinkMs + 500);
    ASSERT_TRUE(link.isConnected());
    daemon.closeLast();
    QElapsedTimer sinceClose;
    sinceClose.start();
    ASSERT_TRUE(spinUntil([&] { return daemon.taken() > refused + 1; }, 10000));
    EXPECT_LT(sinceClose.elapsed(), KVCommandLink::kFirstBackOffMs) << "the waits start anew after a steady link";
}

// Without a running daemon (no port file) the link is lost at once, not at
// the end of a connect time-out.
TEST(KVCommandLinkTest, WithoutAPortFileTheLinkIsLostAtOnce)
{
    AppTestEnvironment env;
    KVCommandLink link(env.root.filePath(QStringLiteral("run/kavora/DaemonPort.plist")));
    int lost = 0;
    QObject::connect(&link, &KVCommandLink::linkLost, [&lost] { ++lost; });
    QElapsedTimer clock;
    clock.start();
    link.connectToDaemon();
    ASSERT_TRUE(spinUntil([&] { return lost == 1; }, 10000));
    EXPECT_LT(clock.elapsed(), KVCommandLink::kConnectTimeoutMs / 2);
}

// The daemon has stopped and another user listens on the port its port
// file still names, answering at once with an order of her own. The link
// takes the connection, sends nothing on it (neither its greeting nor what
// waits in its queue), hears nothing of it, says the service is not
// running and tries again later, refusing her listener again; a proxy
// request with a typed password sends nothing either and is told the same.
TEST(KVCommandLinkTest, AListenerThatIsNotRootGetsNoByteAndHearsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's listener needs root to make";
    AppTestEnvironment env;
    const QString portFile = env.root.filePath(QStringLiteral("run/kavora/DaemonPort.plist"));
    const uid_t nobody = 65534;
    const QByteArray order = KVCommandLink::frameForMessage(
        {{QStringLiteral("type"), QStringLiteral("OpenWindowToViewFile")}, {QStringLiteral("data"), QStringLiteral("/etc/shadow")}});
    const ForeignListener impostor(nobody, nobody, 0, order);
    ASSERT_NE(impostor.port(), 0);
    ASSERT_TRUE(PropertyList::writeFile(portFile, QVariantMap{{QStringLiteral("port"), int(impostor.port())}}));

    KVCommandLink link(portFile);
    int lost = 0;
    int heard = 0;
    QObject::connect(&link, &KVCommandLink::linkLost, [&lost] { ++lost; });
    QObject::connect(&link, &KVCommandLink::messageReceived, [&heard] { ++heard; });
    QObject::connect(&link, &KVCommandLink::didConnect, [&link] {
        link.sendGreeting({{QStringLiteral("type"), QStringLiteral("PingMessage")}, {QStringLiteral("data"), QVariantMap{}}});
    });
    link.sendData({{QStringLiteral("type"), QStringLiteral("GetProxySetting")}, {QStringLiteral("data"), QVariantMap{}}});
    link.connectToDaemon();
    // The first attempt and the one after 10 ms, then one after 1 s.
    ASSERT_TRUE(spinUntil([&] { return impostor.connections() >= 3; }, 5000)) << impostor.connections();
    EXPECT_EQ(impostor.received(), QByteArray());
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(link.unreachableReason(), KVCommandLink::kServiceNotRunning);
    QFile trace(KVAppTrace::path());
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    EXPECT_TRUE(trace.readAll().contains(QStringLiteral("Daemon port %1 refused: its listener belongs to uid %2, not root")
                                             .arg(impostor.port())
                                             .arg(nobody)
                                             .toUtf8()));

    std::optional<QString> saved;
    KVProxySettingRequest::send({{QStringLiteral("ProxyEnable"), 1}, {QStringLiteral("ProxyPassword"), QStringLiteral("typed-secret")}},
                                portFile, [&](bool stored, const QString &reason) { saved = stored ? QString() : reason; });
    ASSERT_TRUE(spinUntil([&] { return saved.has_value(); }, KVProxySettingRequest::kAnswerTimeoutMs / 2));
    EXPECT_EQ(*saved, KVCommandLink::kServiceNotRunning);
    EXPECT_EQ(impostor.received(), QByteArray());
}

} // namespace
