// The token request of a share and the sharing page it leads to.
#include "Kavora/Restore/ShareLinkRequest.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/ScriptURLConnection.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Kavora/Restore/RestoreDeviceCheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QUrl>

namespace {

QString text(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

} // namespace

QJsonObject ShareLinkRequest::shareRequestBody(const QVariantMap &userDetails, const QStringList &files, const QStringList &folders,
                                               const QString &nickName, const QString &deviceId)
{
    QJsonObject body = {{QStringLiteral("uid"), text(userDetails, "KavoraUsername")},
                        {QStringLiteral("pwd"), KVStringExtensions::decryptedString(text(userDetails, "Password"))},
                        {QStringLiteral("op_type"), QStringLiteral("share")},
                        {QStringLiteral("filePaths"), QJsonArray::fromStringList(files)},
                        {QStringLiteral("folderPaths"), QJsonArray::fromStringList(folders)}};
    if (!deviceId.isEmpty())
        body.insert(QStringLiteral("device_id"), nickName + QLatin1Char('_') + RestoreDeviceCheck::plainDeviceId(deviceId));
    return body;
}

QString ShareLinkRequest::sharingPageFor(const QByteArray &reply)
{
    const QStringList parts = QString::fromUtf8(reply).split(QLatin1Char(':'));
    const QString token = parts.value(1).trimmed();
    if (parts.value(0) != QLatin1String("SUCCESS") || token.isEmpty())
        return {};
    return QStringLiteral("/kavora/desktop/Auto?token=%1").arg(QString::fromUtf8(QUrl::toPercentEncoding(token)));
}

ShareLinkRequest *ShareLinkRequest::start(const QVariantMap &userDetails, const QStringList &files, const QStringList &folders,
                                          const QString &nickName, const QString &deviceId, QObject *parent)
{
    auto *share = new ShareLinkRequest(parent);
    const QJsonObject body = shareRequestBody(userDetails, files, folders, nickName, deviceId);
    QUrl address = KVAppSettings::webApplicationURL(QStringLiteral("/kavora/desktop/getToken/json"));
    address.setQuery(QStringLiteral("uid=%1").arg(QString::fromUtf8(QUrl::toPercentEncoding(text(userDetails, "KavoraUsername")))));
    QNetworkRequest request = ScriptURLConnection::formRequest(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact).toBase64();
    auto *connection = new ScriptURLConnection(request, payload, std::nullopt, share);
    connect(connection, &ScriptURLConnection::ConnectionDidReceivedData, share, [share](const QByteArray &reply, int) {
        const QString page = sharingPageFor(reply);
        if (page.isEmpty())
            KVAppTrace::log(QStringLiteral("The share token was refused"));
        emit share->answered(page);
        share->deleteLater();
    });
    connect(connection, &ScriptURLConnection::connectionFailedWithError, share, [share](const QString &error, int) {
        KVAppTrace::log(QStringLiteral("Failed to get token while sharing: %1").arg(error));
        emit share->answered(QString());
        share->deleteLater();
    });
    connection->startLoading();
    return share;
}
