#include "CommonSources/Utility/KVWebRequest.h"

#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslCertificate>

#include <memory>

const QString KVWebRequest::kDefaultServiceURL = QStringLiteral("https://accounts.kavora.com");

QSslConfiguration KVWebRequest::tlsConfiguration(const QString &caFile)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (!caFile.isEmpty())
        configuration.addCaCertificates(caFile, QSsl::Pem);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

std::optional<QSslConfiguration> KVWebRequest::pinnedConfiguration(const QString &rootFile)
{
    const QList<QSslCertificate> roots = QSslCertificate::fromPath(rootFile, QSsl::Pem);
    if (rootFile.isEmpty() || roots.isEmpty())
        return std::nullopt;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(roots);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

KVHttpRequest KVWebRequest::formRequest(const QUrl &url, const QByteArray &body, const QSslConfiguration &tls,
                                        int timeoutMs)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(timeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, TRUtility::getUserAgent());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setSslConfiguration(tls);
    return {request, QByteArrayLiteral("POST"), body};
}

QUrl KVWebRequest::serviceURL(const QString &configured, const QString &path)
{
    QUrl url(configured.isEmpty() ? kDefaultServiceURL : configured);
    url.setPath(url.path().chopped(url.path().endsWith(QLatin1Char('/')) ? 1 : 0) + path);
    return url;
}

QByteArray KVWebRequest::formBody(const QList<QPair<QString, QString>> &fields)
{
    QStringList pairs;
    for (const auto &[key, value] : fields)
        pairs << key + QLatin1Char('=') + KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncodingForKey(value);
    return pairs.join(QLatin1Char('&')).toUtf8();
}

QNetworkAccessManager *KVWebRequest::followRedirectsOnOriginOnly(QNetworkAccessManager *manager)
{
    manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    return manager;
}

bool KVWebRequest::isSameOrigin(const QUrl &one, const QUrl &other)
{
    const auto defaultPort = [](const QUrl &url) {
        if (url.scheme() == QLatin1String("https"))
            return 443;
        return url.scheme() == QLatin1String("http") ? 80 : -1;
    };
    return one.isValid() && other.isValid() && one.scheme() == other.scheme() && one.host() == other.host()
        && one.port(defaultPort(one)) == other.port(defaultPort(other));
}

void KVWebRequest::useProxy(QNetworkAccessManager &manager, const ProxyController &proxy)
{
    manager.setProxy(proxy.networkProxy());
    // The answer given with an earlier proxy is not this one's.
    QObject::disconnect(&manager, &QNetworkAccessManager::proxyAuthenticationRequired, nullptr, nullptr);
    QString user;
    QString password;
    if (!proxy.isProxyEnabled(&user, &password))
        return;
    // A challenge that comes back after the credentials were given means
    // the proxy refused them: the request then fails instead of asking again.
    auto answered = std::make_shared<int>(0);
    QObject::connect(&manager, &QNetworkAccessManager::proxyAuthenticationRequired, &manager,
                     [user, password, answered](const QNetworkProxy &, QAuthenticator *authenticator) {
                         if (user.isEmpty() || ++*answered > 3)
                             return;
                         authenticator->setUser(user);
                         authenticator->setPassword(password);
                     });
}

QString KVWebRequest::failureText(const QNetworkReply *reply)
{
    switch (reply->error()) {
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("Auth error 1001: the proxy refused the credentials of the proxy settings (%1)").arg(reply->errorString());
    case QNetworkReply::AuthenticationRequiredError:
        return QStringLiteral("Auth error 1001: the server asked for credentials, which are never given (%1)").arg(reply->errorString());
    default:
        return reply->errorString();
    }
}
