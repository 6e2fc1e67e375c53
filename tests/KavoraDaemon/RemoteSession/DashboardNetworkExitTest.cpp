// The remote-management network's end at the daemon's exit: the manager
// does its transfers on a thread of its own, and a transfer thread still
// running when the process tore the TLS library down crashed the daemon
// (SIGSEGV) at its stop. Once the exit's finish is done, no such thread is
// left.
#include "KavoraDaemon/RemoteSession/DashboardNetwork.h"

#include "tests/Support/SpinUntil.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The threads of this process the manager started for its transfers.
int networkTransferThreads()
{
    int found = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("QNetworkAccess"))
            ++found;
    }
    return found;
}

// Exit codes of the child that ends the network; the parent's own thread
// stays as it was for the tests after it.
enum ExitOutcome { Ended = 0, NoTransferThread = 2, NotFinished = 3, ThreadLeft = 4 };

[[noreturn]] void finishAfterATransfer()
{
    // A peer on the loopback that takes the connection and never answers:
    // the transfer is still open at the exit, as a hub's can be.
    QTcpServer peer;
    peer.listen(QHostAddress::LocalHost);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(peer.serverPort()));
    QNetworkAccessManager *manager = DashboardNetwork::manager();
    QMetaObject::invokeMethod(manager, [manager, url] { manager->get(QNetworkRequest(url)); }, Qt::BlockingQueuedConnection);
    if (!spinUntil([] { return networkTransferThreads() > 0; }))
        std::_Exit(NoTransferThread);
    if (!DashboardNetwork::finishForExit(10000))
        std::_Exit(NotFinished);
    std::_Exit(networkTransferThreads() == 0 ? Ended : ThreadLeft);
}

} // namespace

TEST(DashboardNetworkExit, NoTransferThreadOutlivesTheExitsFinish)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(finishAfterATransfer(), testing::ExitedWithCode(Ended), "");
}
