#include "KavoraDaemon/Foundations/KVDaemonWebService.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QMutex>

namespace {

QMutex gIdentitySourceLock;
std::function<ClientIdentity()> gIdentitySource;

QString daemonWebSetting(const char *key)
{
    return PropertyList::readFile(TRLocalizedString(QStringLiteral("DeamonPreferencePath")))
        .toMap()
        .value(QLatin1String(key))
        .toString();
}

} // namespace

QUrl KVDaemonWebService::serviceURL(const QString &path)
{
    const QString configured = daemonWebSetting("AccountServiceURL");
    QUrl url(configured.isEmpty() ? KVWebRequest::kDefaultServiceURL : configured);
    url.setPath(url.path().chopped(url.path().endsWith(QLatin1Char('/')) ? 1 : 0) + path);
    return url;
}

QString KVDaemonWebService::trustedCertificateFile()
{
    return daemonWebSetting("TrustedCertificateFile");
}

QString KVDaemonWebService::pinnedRootCertificateFile()
{
    const QString pinned = daemonWebSetting("PinnedRootCertificateFile");
    return pinned.isEmpty() ? trustedCertificateFile() : pinned;
}

void KVDaemonWebService::setClientIdentitySource(std::function<ClientIdentity()> source)
{
    QMutexLocker lock(&gIdentitySourceLock);
    gIdentitySource = std::move(source);
}

ClientIdentity KVDaemonWebService::clientIdentity()
{
    std::function<ClientIdentity()> source;
    {
        QMutexLocker lock(&gIdentitySourceLock);
        source = gIdentitySource;
    }
    return source ? source() : ClientIdentity();
}

QSslConfiguration KVDaemonWebService::tlsConfiguration()
{
    QSslConfiguration configuration = KVWebRequest::tlsConfiguration(trustedCertificateFile());
    // Only the identity's own certificate is presented, no intermediates.
    const ClientIdentity identity = clientIdentity();
    if (!identity.isNull()) {
        configuration.setLocalCertificate(identity.certificate);
        configuration.setPrivateKey(identity.key);
    }
    return configuration;
}

void KVDaemonWebService::appInterfaceTrace(const QString &line)
{
    TRBackupProgressLogger::progressLogger()->logAppInterfaceTrace(line, true);
}

URLConnection::Response KVDaemonWebService::postForm(const QUrl &url, const QList<QPair<QString, QString>> &fields,
                                                     int timeoutMs)
{
    return send(KVWebRequest::formRequest(url, KVWebRequest::formBody(fields), tlsConfiguration(), timeoutMs));
}

std::optional<QByteArray> KVDaemonWebService::postAccountForm(const QString &path, const QList<QPair<QString, QString>> &fields,
                                                              int timeoutMs, QString *error, int *status)
{
    if (status)
        *status = 0;
    const QUrl url = serviceURL(path);
    if (!url.isValid() || url.scheme() != QLatin1String("https")) {
        *error = QStringLiteral("no account service address is set");
        return std::nullopt;
    }
    const URLConnection::Response response = postForm(url, fields, timeoutMs);
    if (!response.answered()) {
        *error = response.error;
        return std::nullopt;
    }
    if (status)
        *status = response.status;
    if (response.status >= 400) {
        *error = QStringLiteral("the web service answered %1").arg(response.status);
        return std::nullopt;
    }
    return response.body.isNull() ? QByteArray("") : response.body;
}

URLConnection::Response KVDaemonWebService::send(const KVHttpRequest &request)
{
    URLConnection connection;
    connection.setShouldRetry(false);
    connection.setProxy(ProxyController());
    connection.setTrace(&KVDaemonWebService::appInterfaceTrace);
    return connection.sendSynchronousRequest(request);
}
