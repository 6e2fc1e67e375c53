#include "DashboardNetwork.h"

#include "KVDaemonWebService.h"
#include "KVStringExtensions.h"

#include <QMutex>
#include <QNetworkAccessManager>
#include <QThread>

namespace {

QMutex gNetworkLock;
QThread *gThread = nullptr;
QNetworkAccessManager *gManager = nullptr;

void startOnce()
{
    QMutexLocker lock(&gNetworkLock);
    if (gThread)
        return;
    gThread = new QThread;
    gThread->setObjectName(QStringLiteral("RemoteManagement"));
    gManager = new QNetworkAccessManager;
    gManager->moveToThread(gThread);
    gThread->start();
}

} // namespace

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

KVHttpRequest DashboardNetwork::exchangeRequest(const QUrl &url, const QByteArray &body)
{
    KVHttpRequest request = KVWebRequest::formRequest(url, body, KVDaemonWebService::tlsConfiguration(), kExchangeTimeoutMs);
    request.request.setRawHeader("Connection", "close");
    return request;
}

KVHttpRequest DashboardNetwork::loginRequest(const QString &user, const QString &scrambledPassword, int timeoutMs)
{
    const QString body =
        QStringLiteral("uid=%1&pwd=%2")
            .arg(KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncodingForKey(user),
                 KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncodingForKey(
                     KVStringExtensions::decryptedString(scrambledPassword)));
    KVHttpRequest request = KVWebRequest::formRequest(KVDaemonWebService::serviceURL(QStringLiteral("/kavora/viewjsp/RemoteLogin.jsp")),
                                                      body.toUtf8(), KVDaemonWebService::tlsConfiguration(), timeoutMs);
    request.request.setRawHeader("Connection", "close");
    return request;
}

URLConnection::Response DashboardNetwork::sendAndWait(const KVHttpRequest &request)
{
    URLConnection connection;
    connection.setShouldRetry(false);
    return connection.sendSynchronousRequest(request);
}
