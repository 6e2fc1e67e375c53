#include "Kavora/Restore/RsyncFolderSizeController.h"

#include "Kavora/Restore/RSyncScriptHost.h"
#include "CommonSources/AppModels/ScriptURLConnection.h"

#include <QUrl>

RsyncFolderSizeController::RsyncFolderSizeController(const QVariantMap &userDetails, QObject *parent)
    : QObject(parent), mUserDetails(userDetails)
{
}

void RsyncFolderSizeController::setFilePath(const QString &path)
{
    if (!path.isEmpty())
        mFilePath = path;
}

QVariantMap RsyncFolderSizeController::sizeResult(const QString &reply)
{
    const QStringList words = reply.split(QLatin1Char(' '));
    if (words.size() < 2)
        return {};
    return {{QStringLiteral("fileSize"), QString(words.first()).remove(QLatin1Char('\n'))}};
}

void RsyncFolderSizeController::startFolderSizeCalculation()
{
    const RSyncScriptHost account(mUserDetails);
    const QString script = QStringLiteral("/cgi-bin/compute_size_long.cgi");
    const QNetworkRequest request = RSyncScriptHost::scriptRequest(account.requestHost(), script);
    const QNetworkRequest retry = RSyncScriptHost::scriptRequest(account.retryHost(), script);
    // The form's own escaping of the name and password, whatever the
    // account's form: a "&" in a password would otherwise split the form.
    const QByteArray body = "user=" + QUrl::toPercentEncoding(account.loggedUserName()) + "&pass="
                            + QUrl::toPercentEncoding(account.loggedPassword()) + "&path="
                            + QUrl::toPercentEncoding(RSyncScriptHost::escapedPath(mFilePath, true), "/") + '/';
    auto *connection = new ScriptURLConnection(request, body, retry, this);
    connect(connection, &ScriptURLConnection::ConnectionDidReceivedData, this, [this, connection](const QByteArray &data) {
        connection->deleteLater();
        const QVariantMap result = sizeResult(QString::fromUtf8(data));
        if (result.isEmpty())
            emit FolderSizeCalculationDidFailWithError(QStringLiteral("Error"), this);
        else
            emit FolderSizeCalculationDidFinishSuccessfully(this, result);
    });
    connect(connection, &ScriptURLConnection::connectionFailedWithError, this, [this, connection](const QString &error) {
        connection->deleteLater();
        emit FolderSizeCalculationDidFailWithError(error, this);
    });
    connection->startLoading();
}
