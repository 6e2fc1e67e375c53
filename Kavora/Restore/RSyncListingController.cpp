#include "Kavora/Restore/RSyncListingController.h"

#include "CommonSources/AppModels/BackupSetFiles.h"
#include "Kavora/Restore/RSyncScriptHost.h"
#include "CommonSources/AppModels/ScriptURLConnection.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QLocale>
#include <QTimeZone>
#include <QUrl>

namespace {

constexpr int kListingTimeoutMs = 300 * 1000;

// The script writes its dates in the service's own zone.
QString listingDate(const QString &text)
{
    QDateTime when = QLocale::c().toDateTime(text.simplified(), QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
    if (!when.isValid())
        return {};
    when.setTimeZone(QTimeZone("America/Los_Angeles"));
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

RSyncListingController::RSyncListingController(const QVariantMap &userDetails, QObject *parent)
    : QObject(parent), mUserDetails(userDetails)
{
}

bool RSyncListingController::startListing()
{
    const RSyncScriptHost account(mUserDetails);
    const QString script = account.isW2Account() ? QStringLiteral("/cgi-bin/list_files_mac_new.cgi")
                                                 : QStringLiteral("/cgi-bin/list_files_mac_new_long.cgi");
    QNetworkRequest request = RSyncScriptHost::scriptRequest(account.listingHost(), script);
    request.setTransferTimeout(kListingTimeoutMs);
    const QByteArray path = QUrl::toPercentEncoding(QLatin1Char('/') + RSyncScriptHost::escapedPath(mRootPath, true), "/");
    const QByteArray body = "user=" + QUrl::toPercentEncoding(account.loggedUserName()) + "&passwd="
                            + QUrl::toPercentEncoding(account.loggedPassword()) + "&path=" + path;
    auto *connection = new ScriptURLConnection(request, body, request, this);
    const bool showHidden = BackupSetFiles::showHiddenFiles(account.loggedUserName());
    connect(connection, &ScriptURLConnection::ConnectionDidReceivedData, this,
            [this, connection, showHidden](const QByteArray &data, int status) {
                connection->deleteLater();
                const QString text = QString::fromUtf8(data);
                QString failure = failureOfReply(text);
                if (failure.isEmpty() && status != 200)
                    failure = tr("The listing service answered with status %1.").arg(status);
                if (!failure.isEmpty()) {
                    emit fileListingDidFailWithError(failure, this);
                    return;
                }
                mFileList = parseOutput(text, mRootPath, showHidden);
                emit fileListingDidFinishSuccessfully(this);
            });
    connect(connection, &ScriptURLConnection::connectionFailedWithError, this, [this, connection](const QString &error) {
        connection->deleteLater();
        emit fileListingDidFailWithError(error, this);
    });
    connection->startLoading();
    emit fileListingDidStart(this);
    return true;
}

QString RSyncListingController::failureOfReply(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1String("Invalid username or password")) || trimmed == QLatin1String("Invalid path."))
        return trimmed;
    return {};
}

QVariantList RSyncListingController::parseOutput(const QString &text, const QString &rootPath, bool showHidden)
{
    // The folder as the checklists name it: "/" and its path.
    QString folder = rootPath;
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString listed = QLatin1Char('/') + folder;
    // In the reply's order: the tree shows them in its own.
    const QVariantList entries = TRUtility::collectServerFilesForUser(text, showHidden, listed);
    QVariantList records;
    for (const QVariant &value : std::as_const(entries)) {
        const QVariantMap entry = value.toMap();
        const QString name = entry.value(QStringLiteral("filePath")).toString();
        // A row's kind and size are what the listing taught the checklists.
        const QString remote = entry.value(QStringLiteral("remotePath")).toString();
        records.append(QVariantMap{{QStringLiteral("FileName"), rootPath + QLatin1Char('/') + name},
                                   {QStringLiteral("FileSize"), TRUtility::remoteFileSize(remote)},
                                   {QStringLiteral("FileModificationDate"),
                                    listingDate(entry.value(QStringLiteral("fileModificationDate")).toString())},
                                   {QStringLiteral("FileType"), TRUtility::isRemoteDirectory(remote) ? QStringLiteral("D") : QStringLiteral("F")}});
    }
    return records;
}
