// The application's link to the daemon when the daemon takes each
// connection and closes it at once (as it does when it cannot check the
// account): the link asks again after a growing wait instead of in a tight
// loop, and a steady link starts the waits anew.
#include "AppTestEnvironment.h"
#include "KVCommandLink.h"
#include "PropertyList.h"
#include "SpinUntil.h"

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
    const QString portFile = env.root.filePath(QStringLiteral("var/lib/kavora/DaemonPort.plist"));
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
    KVCommandLink link(env.root.filePath(QStringLiteral("var/lib/kavora/DaemonPort.plist")));
    int lost = 0;
    QObject::connect(&link, &KVCommandLink::linkLost, [&lost] { ++lost; });
    QElapsedTimer clock;
    clock.start();
    link.connectToDaemon();
    ASSERT_TRUE(spinUntil([&] { return lost == 1; }, 10000));
    EXPECT_LT(clock.elapsed(), KVCommandLink::kConnectTimeoutMs / 2);
}

} // namespace
