#include "KavoraLocalBackupQuota.h"

#include "AtomicFile.h"
#include "DomainResponseHandler.h"
#include "KVDaemonWebService.h"
#include "KVProfileAccess.h"
#include "KVStringExtensions.h"
#include "LocalKVDatabaseWrapper.h"
#include "LocalKavoraDBManager.h"
#include "LogFileOwnership.h"
#include "PropertyList.h"
#include "TRBackupProgressLogger.h"
#include "TRLocalizedString.h"
#include "UserDS.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kLocalInfoTimeoutMs = 120 * 1000;

void localQuotaTrace(const QString &line)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

QString localQuotaFileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

QVariantMap localQuotaLastLogin(const QString &home)
{
    return PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home})).toMap();
}

} // namespace

QString KavoraLocalBackupQuota::localDatabaseFolder(const QString &account, const QString &home, int accountType)
{
    const QString destination = localQuotaFileText(TRLocalizedPath(QStringLiteral("DestinationDrivePath"), {home, account}));
    if (destination.isEmpty())
        return QString();
    const QString folder = TRLocalizedPath(QStringLiteral("LDBLocalFolder"), {destination, account});
    // A deduplicated account keeps this computer's database below "LDBNEW",
    // in the folder of the computer its backups are made from.
    if (accountType == 1 || accountType == 2)
        return LocalKavoraDBManager::dedupDatabaseFolder(folder, UserDS::userDsObject()->currentMPCNameForUser(account));
    return QDir::cleanPath(folder) + QLatin1Char('/');
}

void KavoraLocalBackupQuota::uploadLocalBackupQuotaForUser(const QString &user, const QString &profile, int accountType)
{
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    const QString account = localQuotaLastLogin(home).value(QStringLiteral("KavoraUsername")).toString();
    if (home.isEmpty() || account.isEmpty() || (!user.isEmpty() && user != account)) {
        localQuotaTrace(QStringLiteral("UserName mismatch found in uploadLocalBackupQuota for user %1 profile %2").arg(user, profile));
        return;
    }
    const QString folder = localDatabaseFolder(account, home, accountType);
    QString error;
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
    if (!LogFileOwnership::writeFile(usage, QByteArray::number(size)))
        return;
    const QString marker = TRLocalizedPath(QStringLiteral("UserFolder"), {home, account}) + QStringLiteral("/localBackup");
    if (size <= 0 || !QFileInfo::exists(marker))
        return;
    QFile::remove(marker);
    const QVariantMap login = localQuotaLastLogin(home);
    const QString folderName = PropertyList::readFile(TRLocalizedString(QStringLiteral("MultiplePCStateFilePath")))
                                   .toMap()
                                   .value(login.value(QStringLiteral("KavoraUsername")).toString())
                                   .toMap()
                                   .value(QStringLiteral("MultipleMacFolderName"))
                                   .toString();
    localQuotaTrace(QStringLiteral("called update_local_backup_info"));
    QString error;
    const bool sent = DomainResponseHandler::isValidResponse()
                      && KVDaemonWebService::postAccountForm(
                          QStringLiteral("/cgi-bin/update_local_backup_info.cgi"),
                          {{QStringLiteral("username"), login.value(QStringLiteral("KavoraUsername")).toString()},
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
