// What the daemon asks to be opened in a user's session. Root runs no shell
// and no opener there: the monitor of the profile's own session opens the
// file or page as that user, from a typed request (KVOpenWindowRequest).
#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include "KavoraDaemon/Foundations/DomainResponseHandler.h"
#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "CommonSources/Utility/KVOpenWindowRequest.h"
#include "Platform/KVProfileAccess.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/Core/UserDS.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QUrlQuery>

namespace {

constexpr int kTokenTimeoutMs = 20000;

// The profile's logs folder: the one that holds its session logs.
QString logsFolderOf(const QString &profile)
{
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    if (home.isEmpty())
        return {};
    return QFileInfo(TRLocalizedPath(QStringLiteral("SessionLogsNewFolderPath"), {home})).path();
}

} // namespace

QString KavoraDaemonController::openLogfile(const QString &profile, const QString &path)
{
    const QString logs = logsFolderOf(profile);
    if (logs.isEmpty())
        return QStringLiteral("The profile has no home folder");
    const QString wanted = path.isEmpty() ? mSessionFilePath.get() : path;
    if (wanted.isEmpty())
        return QStringLiteral("There is no session log to open");
    // Root reads nothing here, so the name decides: it must name a file in
    // the profile's own logs. The last run's log of another user's profile
    // and any other file are refused.
    const QString clean = QDir::cleanPath(wanted);
    const bool inLogs = !wanted.split(QLatin1Char('/')).contains(QStringLiteral("..")) && clean.startsWith(logs + QLatin1Char('/'));
    const QVariantMap message = inLogs ? KVOpenWindowRequest::viewFileMessage(clean) : QVariantMap();
    if (message.isEmpty())
        return QStringLiteral("The file is not one of the profile's logs");
    return openForUser(message, profile);
}

QString KavoraDaemonController::openForUser(const QVariantMap &request, const QString &profile)
{
    if (!KVOpenWindowRequest::isValid(request))
        return QStringLiteral("Not a request to open a file or page");
    if (!UserDS::userDsObject()->MonitorSocketOnProfile(profile))
        return QStringLiteral("The profile's monitor is not running");
    // The tags of the two requests on the command channel.
    const bool page = request.value(QStringLiteral("type")) == QLatin1String("OpenWindowforUpgrade");
    UserDS::userDsObject()->sendData(request, page ? 5 : 6, profile);
    return {};
}

QString KavoraDaemonController::upgradeAccount(const QString &account, const QString &profile, QVariantMap *request)
{
    if (!DomainResponseHandler::isValidResponse()) {
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("Proxy Failure:updagrade account failed"), true);
        return QStringLiteral("The proxy check failed");
    }
    // The profile's sign-in, read with its user's rights.
    QVariantMap login;
    const bool read = KVProfileAccess::inHomeOf(profile, [&login](const QString &home) {
        login = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home})).toMap();
    });
    if (!read || account.isEmpty() || login.value(QStringLiteral("KavoraUsername")).toString() != account)
        return QStringLiteral("The account is not the one signed in on the profile");
    const bool stova = login.value(QStringLiteral("isStova")).toBool();
    const QString password =
        KVStringExtensions::decryptedString(login.value(stova ? QStringLiteral("Password") : QStringLiteral("KavoraPassword")).toString());
    QString error;
    const std::optional<QByteArray> reply = KVDaemonWebService::postAccountForm(
        QStringLiteral("/kavora/desktop/getToken"),
        {{QStringLiteral("uid"), account}, {QStringLiteral("pwd"), password}, {QStringLiteral("op_type"), QStringLiteral("upgrade")}},
        kTokenTimeoutMs, &error);
    if (!reply)
        return QStringLiteral("The account service did not answer: ") + error;
    const QList<QByteArray> fields = reply->split(':');
    const QString token = fields.size() < 2 || fields.first() != "SUCCESS" ? QString() : QString::fromUtf8(fields.at(1)).trimmed();
    if (token.isEmpty())
        return QStringLiteral("The account service gave no upgrade token");
    QUrl page = KVDaemonWebService::serviceURL(QStringLiteral("/kavora/desktop/Auto"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), QString::fromUtf8(QUrl::toPercentEncoding(token)));
    page.setQuery(query);
    *request = KVOpenWindowRequest::upgradeMessage(page);
    return request->isEmpty() ? QStringLiteral("The upgrade page is not an https address") : QString();
}
