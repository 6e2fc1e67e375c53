#include "KavoraDaemon/Core/KavoraLocalBackupQuota.h"

#include "Platform/AtomicFile.h"
#include "KavoraDaemon/Foundations/DomainResponseHandler.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "Platform/KVProfileAccess.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"
#include "KavoraDaemon/Logging/LogFileOwnership.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/Core/UserDS.h"
#include "Platform/UserDatabase.h"

#include <QDateTime>
#include <QDir>

// Everything below the profile's home is its user's to change at any moment:
// root reads it with that user's rights or from folders it opened without
// following a link, and what it decides for an account comes from its own
// records.
namespace {

constexpr int kLocalInfoTimeoutMs = 120 * 1000;
const QString kMarker = QStringLiteral("localBackup");

void localQuotaTrace(const QString &line)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

// The profile's last sign-in, read with its user's rights; empty when there
// is none the user can read.
QVariantMap localQuotaLastLogin(const QString &profile)
{
    QVariantMap login;
    KVProfileAccess::inHomeOf(profile, [&login](const QString &home) {
        login = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home})).toMap();
    });
    return login;
}

} // namespace

QString KavoraLocalBackupQuota::localDatabaseFolder(const QString &account, const QString &profile, int accountType,
                                                    QString *error)
{
    const QString destination = LocalKavoraDBManager::destinationDriveNamedIn(
        profile, TRLocalizedPath(QStringLiteral("DestinationDrivePath"), {UserDatabase::homeDirectoryForUser(profile), account}),
        error);
    if (destination.isEmpty())
        return QString();
    const QString folder = TRLocalizedPath(QStringLiteral("LDBLocalFolder"), {destination, account});
    // A deduplicated account keeps this computer's database below "LDBNEW",
    // in the folder of the computer its backups are made from.
    if (accountType == 1 || accountType == 2)
        return LocalKavoraDBManager::dedupDatabaseFolder(folder, UserDS::userDsObject()->currentMPCNameForUser(account));
    return QDir::cleanPath(folder) + QLatin1Char('/');
}

void KavoraLocalBackupQuota::uploadLocalBackupQuotaForUser(const QString &user, const QString &profile)
{
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    const QString account = localQuotaLastLogin(profile).value(QStringLiteral("KavoraUsername")).toString();
    if (home.isEmpty() || account.isEmpty() || (!user.isEmpty() && user != account)) {
        localQuotaTrace(QStringLiteral("UserName mismatch found in uploadLocalBackupQuota for user %1 profile %2").arg(user, profile));
        return;
    }
    // The caller's account is the operation's, which the command channel
    // bound; one named only by the profile's file must be one its user
    // signed in to.
    if (user.isEmpty() && !KVChannelAccounts::profileHolds(profile, account)) {
        localQuotaTrace(QStringLiteral("Local backup size of %1 not measured: the user of profile %2 has not signed in to it on this computer")
                            .arg(account, profile));
        return;
    }
    QString error;
    const QString folder = localDatabaseFolder(account, profile, UserDS::userDsObject()->typeOfUser(account), &error);
    std::optional<qint64> size;
    // The drive is the profile's user's to write: its database is read with
    // that user's rights, so that a link planted on the way makes root
    // neither read nor make a database elsewhere.
    if (!folder.isEmpty()
        && !KVProfileAccess::inHomeOf(profile, [&](const QString &) {
               size = LocalKVDatabaseWrapper::storedSizeInsidePath(folder + account + QStringLiteral(".trenc"),
                                                                   QStringLiteral("/"), &error);
           }))
        error = QStringLiteral("the rights of %1 cannot be taken").arg(profile);
    // A size that cannot be read changes nothing.
    if (!size) {
        localQuotaTrace(QStringLiteral("Local backup size of %1 not read: %2").arg(account, error));
        return;
    }
    folderSizeCalculationDidFinish(account, profile, *size);
}

void KavoraLocalBackupQuota::folderSizeCalculationDidFinish(const QString &account, const QString &profile, qint64 size)
{
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    const QString usage = TRLocalizedPath(QStringLiteral("LocalDriveUsedSpace"), {home, account});
    if (home.isEmpty() || !LogFileOwnership::writeFile(usage, QByteArray::number(size)) || size <= 0)
        return;
    // The marker's folder is opened again, checked from "/": one swapped
    // for a link since the usage was written is refused.
    const NoFollowFolder accountFolder = NoFollowFolder::open(TRLocalizedPath(QStringLiteral("UserFolder"), {home, account}));
    if (!accountFolder.isValid()) {
        localQuotaTrace(QStringLiteral("The %1 marker of %2 was not looked for: its folder is reached through a link or is not the "
                                       "profile's own")
                            .arg(kMarker, account));
        return;
    }
    if (!accountFolder.exists(kMarker))
        return;
    // The report carries the password of the profile's last sign-in: only
    // while that sign-in is still the account's.
    const QVariantMap login = localQuotaLastLogin(profile);
    if (login.value(QStringLiteral("KavoraUsername")).toString() != account) {
        localQuotaTrace(QStringLiteral("Local backup size of %1 not reported: profile %2 is no longer signed in to it").arg(account, profile));
        return;
    }
    accountFolder.removeFile(kMarker);
    const QString folderName = PropertyList::readFile(TRLocalizedString(QStringLiteral("MultiplePCStateFilePath")))
                                   .toMap()
                                   .value(account)
                                   .toMap()
                                   .value(QStringLiteral("MultipleMacFolderName"))
                                   .toString();
    localQuotaTrace(QStringLiteral("called update_local_backup_info"));
    QString error;
    const bool sent = DomainResponseHandler::isValidResponse()
                      && KVDaemonWebService::postAccountForm(
                          QStringLiteral("/cgi-bin/update_local_backup_info.cgi"),
                          {{QStringLiteral("username"), account},
                           {QStringLiteral("password"),
                            KVStringExtensions::decryptedString(login.value(QStringLiteral("KavoraPassword")).toString())},
                           {QStringLiteral("host_description"), folderName},
                           {QStringLiteral("enabled"), QStringLiteral("1")},
                           {QStringLiteral("quota_used"), QString::asprintf("%f", double(size))}},
                          kLocalInfoTimeoutMs, &error);
    if (sent)
        return;
    localQuotaTrace(QStringLiteral("update_local_backup_info failed: %1").arg(error.isEmpty() ? QStringLiteral("Proxy Failure") : error));
    AtomicFile::write(TRLocalizedString(QStringLiteral("LocalBackupUsedSpace")),
                      QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")).toUtf8());
}
