#include "ScriptURLConnection.h"

#include "KVAppSettings.h"
#include "KVAppTrace.h"
#include "KVStringExtensions.h"
#include "ProxyController.h"
#include "TRUtility.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

constexpr int kTimeoutMs = 120000;
constexpr int kMaximumAttempts = 3;

QSslConfiguration tlsConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QString caFile = KVAppSettings::trustedCertificateFile();
    if (!caFile.isEmpty())
        configuration.addCaCertificates(caFile, QSsl::Pem);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

} // namespace

ScriptURLConnection::ScriptURLConnection(const QNetworkRequest &request, const QByteArray &body,
                                         std::optional<QNetworkRequest> retryRequest, QObject *parent)
    : QObject(parent), mManager(new QNetworkAccessManager(this)), mRequest(request), mRetryRequest(std::move(retryRequest)),
      mBody(body)
{
    // The proxy settings are read for every request, so a change applies to
    // the next one without a restart.
    const ProxyController proxy;
    mManager->setProxy(proxy.networkProxy());
    SetUserName(proxy.proxyData().userName(), proxy.proxyData().password());
    connect(mManager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            [this](const QNetworkProxy &, QAuthenticator *authenticator) {
                if (mProxyUser.isEmpty())
                    return;
                authenticator->setUser(mProxyUser);
                authenticator->setPassword(mProxyPassword);
            });
}

ScriptURLConnection::~ScriptURLConnection() = default;

QNetworkRequest ScriptURLConnection::formRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(kTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, TRUtility::getUserAgent());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setSslConfiguration(tlsConfiguration());
    return request;
}

QByteArray ScriptURLConnection::formBody(const QList<QPair<QString, QString>> &fields)
{
    QStringList pairs;
    for (const auto &[key, value] : fields)
        pairs << key + QLatin1Char('=') + KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncodingForKey(value);
    return pairs.join(QLatin1Char('&')).toUtf8();
}

void ScriptURLConnection::SetUserName(const QString &user, const QString &password)
{
    mProxyUser = user;
    mProxyPassword = password;
}

void ScriptURLConnection::startLoading()
{
    mAttempts = 0;
    attempt();
}

void ScriptURLConnection::attempt()
{
    ++mAttempts;
    const bool useRetry = mRetryRequest && mAttempts == kMaximumAttempts;
    QNetworkReply *reply = mManager->post(useRetry ? *mRetryRequest : mRequest, mBody);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void ScriptURLConnection::finished(QNetworkReply *reply)
{
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool transportFailure = reply->error() != QNetworkReply::NoError && status == 0;
    const bool failed = transportFailure || status != 200;
    if (failed && mRetryRequest && mAttempts < kMaximumAttempts) {
        KVAppTrace::log(QStringLiteral("\nConnection failed on retry error:%1 \n").arg(reply->errorString()));
        attempt();
        return;
    }
    if (transportFailure) {
        KVAppTrace::log(QStringLiteral("\nConnection failed on retry error:%1 \n").arg(reply->errorString()));
        emit connectionFailedWithError(reply->errorString(), int(reply->error()));
        return;
    }
    emit ConnectionDidReceivedData(reply->readAll(), status);
}
