// The remote-management network's transfer thread: the manager does its
// transfers on a thread of its own. A transfer thread still running when the
// process tore the TLS library down crashed the daemon (SIGSEGV) at its
// stop; once the exit's finish is done, no such thread is left. Nor does the
// last hub's stop end that thread under a reply still alive: the transfer
// can be waiting there for the reply, and the stop then waited five seconds
// for it before the manager left the thread running with nothing to end it.
// Each case runs in a child, so that the parent's remote-management thread
// stays as it was for the tests after it.
#include "KavoraDaemon/RemoteSession/DashboardNetwork.h"

#include "CommonSources/Utility/URLConnection.h"
#include "tests/Support/SpinUntil.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Exit codes of the children.
enum ExitOutcome { Ended = 0, NoTransferThread = 2, NotFinished = 3, ThreadLeft = 4, EndedUnderAReply = 5, ConnectionsKept = 6 };

// A peer on the loopback that takes each connection and never answers: a
// transfer to it is still open, as a hub's can be.
class SilentPeer
{
public:
    SilentPeer() { mServer.listen(QHostAddress::LocalHost); }
    QNetworkRequest request() const { return QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(mServer.serverPort()))); }
    // The connections taken so far (the server keeps them open).
    int taken()
    {
        while (mServer.nextPendingConnection())
            ++mTaken;
        return mTaken;
    }

private:
    QTcpServer mServer;
    int mTaken = 0;
};

// A request of a hub at work on the remote-management thread.
QNetworkReply *startExchange(const SilentPeer &peer)
{
    QNetworkAccessManager *manager = DashboardNetwork::manager();
    QNetworkReply *reply = nullptr;
    QMetaObject::invokeMethod(
        manager,
        [&] {
            DashboardNetwork::hubStarted();
            reply = manager->get(peer.request());
        },
        Qt::BlockingQueuedConnection);
    return reply;
}

void onTheThread(const std::function<void()> &work)
{
    QMetaObject::invokeMethod(DashboardNetwork::manager(), work, Qt::BlockingQueuedConnection);
}

[[noreturn]] void finishAfterATransfer()
{
    SilentPeer peer;
    startExchange(peer);
    if (!spinUntil([] { return !URLConnection::transferThreads().isEmpty(); }))
        std::_Exit(NoTransferThread);
    if (!DashboardNetwork::finishForExit(10000))
        std::_Exit(NotFinished);
    std::_Exit(URLConnection::transferThreadsEnded(10000) ? Ended : ThreadLeft);
}

[[noreturn]] void stopTheLastHubUnderALiveReply()
{
    SilentPeer peer;
    QNetworkReply *first = startExchange(peer);
    if (!spinUntil([&] { return peer.taken() == 1; }))
        std::_Exit(NoTransferThread);
    const QStringList before = URLConnection::transferThreads();
    // The hub stops with its aborted reply still alive, as a hub's are
    // until the thread is back in its event loop.
    onTheThread([first] {
        first->abort();
        DashboardNetwork::hubStopped();
    });
    // The connections stay while that reply lives (its transfer may be
    // waiting for this thread), and a second hub's exchange is done on the
    // same transfer thread: ended at the stop, the thread would have been
    // replaced by a new one.
    QNetworkReply *second = startExchange(peer);
    if (!spinUntil([&] { return peer.taken() == 2; }))
        std::_Exit(NoTransferThread);
    if (URLConnection::transferThreads() != before)
        std::_Exit(EndedUnderAReply);
    // Once the last hub has stopped and its replies have gone, the
    // connections go, and the transfer thread with them.
    onTheThread([first, second] {
        second->abort();
        DashboardNetwork::hubStopped();
        first->deleteLater();
        second->deleteLater();
    });
    if (!spinUntil([] { return URLConnection::transferThreads().isEmpty(); }, 20000))
        std::_Exit(ConnectionsKept);
    std::_Exit(Ended);
}

} // namespace

TEST(DashboardNetworkExit, NoTransferThreadOutlivesTheExitsFinish)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(finishAfterATransfer(), testing::ExitedWithCode(Ended), "");
}

TEST(DashboardNetworkExit, TheLastHubsStopLetsTheConnectionsGoOnlyOnceItsRepliesHaveGone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stopTheLastHubUnderALiveReply(), testing::ExitedWithCode(Ended), "");
}
