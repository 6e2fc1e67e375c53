#include "CommonSources/AppModels/ScriptURLConnection.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/Utility/URLConnection.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QVariant>

namespace {

constexpr int kMaximumAttempts = 3;

ScriptURLConnection::ProxySettingSource &proxySettingSource()
{
    static ScriptURLConnection::ProxySettingSource source;
    return source;
}

} // namespace

ScriptURLConnection::ScriptURLConnection(const QNetworkRequest &request, const QByteArray &body,
                                         std::optional<QNetworkRequest> retryRequest, QObject *parent)
    : QObject(parent), mManager(KVWebRequest::followRedirectsOnOriginOnly(new QNetworkAccessManager(this))), mRequest(request), mRetryRequest(std::move(retryRequest)),
      mBody(body)
{
}

void ScriptURLConnection::setProxySettingSource(ProxySettingSource source)
{
    proxySettingSource() = std::move(source);
}

ScriptURLConnection::~ScriptURLConnection() = default;

QNetworkRequest ScriptURLConnection::formRequest(const QUrl &url)
{
    return KVWebRequest::formRequest(url, QByteArray(), KVWebRequest::tlsConfiguration(KVAppSettings::trustedCertificateFile()))
        .request;
}

void ScriptURLConnection::startLoading()
{
    mAttempts = 0;
    const ProxySettingSource &source = proxySettingSource();
    if (!source) {
        useProxySettings(QVariant());
        return;
    }
    source([connection = QPointer(this)](const QVariant &settings) {
        if (connection)
            connection->useProxySettings(settings);
    });
}

// Without an answer the file is read, which works where this process may
// read it (run by root) and means no proxy elsewhere.
void ScriptURLConnection::useProxySettings(const QVariant &settings)
{
    KVWebRequest::useProxy(*mManager, settings.isValid() ? ProxyController(settings.toMap()) : ProxyController());
    attempt();
}

void ScriptURLConnection::attempt()
{
    ++mAttempts;
    const bool useRetry = mRetryRequest && mAttempts == kMaximumAttempts;
    QNetworkReply *reply = mManager->post(useRetry ? *mRetryRequest : mRequest, mBody);
    URLConnection::limitSize(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void ScriptURLConnection::finished(QNetworkReply *reply)
{
    reply->deleteLater();
    QByteArray body;
    QString refusal;
    if (!URLConnection::takeBody(reply, &body, &refusal)) {
        // Sent again, the same request would bring the same answer.
        KVAppTrace::log(QStringLiteral("The answer was refused as corrupt: %1").arg(refusal));
        emit connectionFailedWithError(refusal, int(QNetworkReply::ProtocolFailure));
        return;
    }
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
    emit ConnectionDidReceivedData(body, status);
}
