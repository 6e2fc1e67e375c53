#include "CommonSources/AppModels/KVAccessTokenRequest.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/ScriptURLConnection.h"

#include <QDesktopServices>
#include <QUrlQuery>

namespace {

// The service answers at once or not at all; a page the user asked for
// should not keep them waiting for minutes.
constexpr int kTokenTimeoutMs = 20000;

QByteArray formField(const char *name, const QString &value)
{
    return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
}

} // namespace

KVAccessTokenRequest::KVAccessTokenRequest(QObject *parent) : QObject(parent) {}

KVAccessTokenRequest::~KVAccessTokenRequest() = default;

void KVAccessTokenRequest::setAccount(const QString &userName, const QString &password, bool isStova)
{
    mUserName = userName;
    mPassword = password;
    mIsStova = isStova;
    if (userName.isEmpty() && mConnection) {
        // A reply for an account that has gone must not open its page.
        mConnection->disconnect(this);
        mConnection->deleteLater();
    }
}

bool KVAccessTokenRequest::getAccessTokenAndOpenURL(const QString &operationType, const QString &failureTrace,
                                                    const QList<QPair<QByteArray, QString>> &extraFields)
{
    if (mUserName.isEmpty() || mPassword.isEmpty() || mConnection)
        return false;
    QByteArray body = formField("uid", mUserName) + '&' + formField("pwd", mPassword) + '&'
                      + formField("op_type", operationType);
    for (const auto &[name, value] : extraFields)
        body += '&' + formField(name.constData(), value);
    QNetworkRequest request = ScriptURLConnection::formRequest(KVAppSettings::serviceURL(QStringLiteral("/kavora/desktop/getToken")));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(kTokenTimeoutMs);
    auto *connection = new ScriptURLConnection(request, body, request, this);
    mConnection = connection;
    // Once answered, the request no longer waits, although its connection
    // is deleted only later: the next page may be asked for at once.
    connect(connection, &ScriptURLConnection::ConnectionDidReceivedData, this, [this, connection](const QByteArray &data) {
        mConnection = nullptr;
        connection->deleteLater();
        ConnectionDidReceivedData(data);
    });
    connect(connection, &ScriptURLConnection::connectionFailedWithError, this,
            [this, connection, failureTrace](const QString &error) {
                mConnection = nullptr;
                connection->deleteLater();
                connectionFailedWithError(error, failureTrace);
            });
    connection->startLoading();
    return true;
}

QString KVAccessTokenRequest::tokenFromReply(const QByteArray &reply)
{
    const QList<QByteArray> fields = reply.split(':');
    if (fields.size() < 2 || fields.first() != "SUCCESS")
        return {};
    return QString::fromUtf8(fields.at(1)).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
}

QUrl KVAccessTokenRequest::autoSignInPage(const QString &token, bool isStova)
{
    QUrl page = isStova ? KVAppSettings::webApplicationURL(QStringLiteral("/kavora/desktop/Auto"))
                        : KVAppSettings::olderWebApplicationURL(QStringLiteral("/qmanager/desktop/Auto"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), QString::fromUtf8(QUrl::toPercentEncoding(token)));
    page.setQuery(query);
    return page;
}

void KVAccessTokenRequest::ConnectionDidReceivedData(const QByteArray &data)
{
    const QString token = tokenFromReply(data);
    if (token.isEmpty()) {
        // A refusal opens nothing and tells the user nothing.
        emit finished({});
        return;
    }
    const QUrl page = autoSignInPage(token, mIsStova);
    QDesktopServices::openUrl(page);
    emit finished(page);
}

void KVAccessTokenRequest::connectionFailedWithError(const QString &error, const QString &failureTrace)
{
    KVAppTrace::log(QStringLiteral("%1 : %2").arg(failureTrace, error));
    emit finished({});
}
