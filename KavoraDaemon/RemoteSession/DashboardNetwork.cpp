#include "KavoraDaemon/RemoteSession/DashboardNetwork.h"

#include "CommonSources/Utility/KVWebRequest.h"

#include "Platform/InputBounds.h"
#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "CommonSources/Utility/KVSecurity.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QWebSocket>

namespace {

QMutex gNetworkLock;
QThread *gThread = nullptr;
QNetworkAccessManager *gManager = nullptr;
// Hubs at work; touched only on the thread.
int gWorkingHubs = 0;

// Marks a reply whose end already asks for the kept connections to go.
const char kLetGoAtItsEnd[] = "kavoraLetGoAtItsEnd";

// With no hub at work, lets the manager's kept connections go, once no reply
// of the manager is left. Letting them go ends the manager's transfer thread
// and waits for it, here on the remote-management thread; a transfer whose
// reply is still alive (aborted at a hub's stop, its deletion not yet run)
// can at that moment be waiting for this very thread, as the end of a TLS
// handshake and an asked-for authentication are handed to the reply and
// waited for. The two then waited on each other: the thread stood still for
// five seconds, and the manager gave up on its transfer thread and left it
// running with nothing to end it, so that it went on with its TLS work past
// the daemon's exit and crashed it. A reply's deletion releases what its
// transfer waits for: the connections go once the last reply has gone.
void letConnectionsGoWhenIdle(QNetworkAccessManager *manager)
{
    if (gWorkingHubs != 0)
        return;
    const QList<QNetworkReply *> replies = manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    if (replies.isEmpty()) {
        manager->clearConnectionCache();
        return;
    }
    for (QNetworkReply *reply : replies) {
        if (reply->property(kLetGoAtItsEnd).toBool())
            continue;
        reply->setProperty(kLetGoAtItsEnd, true);
        // Queued: the reply is still being destroyed when it says so.
        QObject::connect(reply, &QObject::destroyed, manager, [manager] {
            QMetaObject::invokeMethod(manager, [manager] { letConnectionsGoWhenIdle(manager); }, Qt::QueuedConnection);
        });
    }
}

void startOnce()
{
    QMutexLocker lock(&gNetworkLock);
    if (gThread)
        return;
    gThread = new QThread;
    gThread->setObjectName(QStringLiteral("RemoteManagement"));
    gManager = KVWebRequest::followRedirectsOnOriginOnly(new QNetworkAccessManager);
    // An exchange still under way when the last hub stopped puts its
    // connection back into the cache after the cache was cleared: with no
    // hub at work, each finished exchange lets its connection go (once the
    // manager has taken it back).
    QNetworkAccessManager *const manager = gManager;
    QObject::connect(manager, &QNetworkAccessManager::finished, manager, [manager] {
        QMetaObject::invokeMethod(manager, [manager] { letConnectionsGoWhenIdle(manager); }, Qt::QueuedConnection);
    });
    gManager->moveToThread(gThread);
    gThread->start();
}

} // namespace

QWebSocket *DashboardNetwork::newSocket(const QString &origin, QObject *parent)
{
    auto *socket = new QWebSocket(origin, QWebSocketProtocol::VersionLatest, parent);
    socket->setSslConfiguration(KVDaemonWebService::tlsConfiguration());
    socket->setMaxAllowedIncomingMessageSize(quint64(InputBounds::kMaxReplyBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(InputBounds::kMaxReplyBytes));
    return socket;
}

QThread *DashboardNetwork::thread()
{
    startOnce();
    return gThread;
}

QNetworkAccessManager *DashboardNetwork::manager()
{
    startOnce();
    return gManager;
}

bool DashboardNetwork::finishForExit(int waitMs)
{
    QThread *thread = nullptr;
    QNetworkAccessManager *manager = nullptr;
    {
        QMutexLocker lock(&gNetworkLock);
        thread = gThread;
        manager = gManager;
    }
    if (!thread)
        return true;
    // Queued behind what is waiting there, so that a hub's stop, which
    // closes the kept connections, runs whole before the thread ends.
    // The manager goes first, on its own thread: it does its transfers on a
    // thread of its own, which only its deletion ends. Left running, that
    // thread read a connection's encrypted bytes while the process's exit
    // tore the TLS library down under it, and the daemon ended on SIGSEGV
    // instead of cleanly.
    QMetaObject::invokeMethod(
        manager,
        [thread, manager] {
            {
                QMutexLocker lock(&gNetworkLock);
                gManager = nullptr;
            }
            delete manager;
            thread->quit();
        },
        Qt::QueuedConnection);
    return thread->wait(QDeadlineTimer(waitMs));
}

void DashboardNetwork::hubStarted()
{
    ++gWorkingHubs;
}

void DashboardNetwork::hubStopped()
{
    if (gWorkingHubs > 0 && --gWorkingHubs == 0) {
        QNetworkAccessManager *manager = nullptr;
        {
            QMutexLocker lock(&gNetworkLock);
            manager = gManager;
        }
        // None once the exit has let the manager go.
        if (manager)
            letConnectionsGoWhenIdle(manager);
    }
}

KVHttpRequest DashboardNetwork::exchangeRequest(const QUrl &url, const QByteArray &body, int timeoutMs)
{
    KVHttpRequest request = KVWebRequest::formRequest(url, body, KVDaemonWebService::tlsConfiguration(), timeoutMs);
    // The dashboard speaks HTTP/1.1 only. With HTTP/2 offered as well, the
    // first exchanges a channel posted at its start were at times never
    // sent on a loaded machine (the dashboard never saw them), and its
    // first group poll waited for its time-out: HTTP/1.1 alone is asked.
    request.request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

KVHttpRequest DashboardNetwork::loginRequest(const QString &user, const QString &scrambledPassword, int timeoutMs)
{
    const QString body =
        QStringLiteral("uid=%1&pwd=%2")
            .arg(KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncodingForKey(user),
                 KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncodingForKey(
                     KVStringExtensions::decryptedString(scrambledPassword)));
    return KVWebRequest::formRequest(KVDaemonWebService::serviceURL(QStringLiteral("/kavora/viewjsp/RemoteLogin.jsp")),
                                     body.toUtf8(), KVDaemonWebService::tlsConfiguration(), timeoutMs);
}

KVHttpRequest DashboardNetwork::userGroupsRequest(const QString &user, const QString &scrambledPassword)
{
    // The key the account web services read their encrypted request
    // fields with.
    static const QByteArray kRemoteFieldKey = QByteArrayLiteral("q7$Rm2!xT9@wK4#p");
    constexpr int kGroupsTimeoutMs = 60000;
    const auto escaped = &KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncodingForKey;
    const QString body = QStringLiteral("uname=%1&pwd=%2&auth=%3")
                             .arg(escaped(user),
                                  escaped(KVSecurity::encryptURLComponent(KVStringExtensions::decryptedString(scrambledPassword), kRemoteFieldKey)),
                                  escaped(KVSecurity::encryptURLComponent(user, kRemoteFieldKey)));
    KVHttpRequest request = KVWebRequest::formRequest(KVDaemonWebService::serviceURL(QStringLiteral("/kavora/remote/websock/user_groups")),
                                                      body.toUtf8(), KVDaemonWebService::tlsConfiguration(), kGroupsTimeoutMs);
    request.request.setRawHeader("User-Agent", TRUtility::getUserAgent().toUtf8());
    return request;
}

KVHttpRequest DashboardNetwork::adminTokenRequest(const QString &user, const QString &scrambledPassword, const QString &parent)
{
    const QString body =
        QStringLiteral("uid=%1&pwd=%2&parent=%3")
            .arg(KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncodingForKey(user),
                 KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncodingForKey(
                     KVStringExtensions::decryptedString(scrambledPassword)),
                 KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncodingForKey(parent));
    return KVWebRequest::formRequest(KVDaemonWebService::serviceURL(QStringLiteral("/kavorabiz/api/token/getNSToken")), body.toUtf8(),
                                     KVDaemonWebService::tlsConfiguration(), kTokenTimeoutMs);
}

URLConnection::Response DashboardNetwork::sendAndWait(const KVHttpRequest &request)
{
    URLConnection connection;
    connection.setShouldRetry(false);
    return connection.sendSynchronousRequest(request);
}
