#include "KavoraDaemon/LocalDatabase/KVSystemInfoUpload.h"

#include "Platform/AtomicFile.h"
#include "KavoraDaemon/Logging/ClientOnlineLogController.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/LocalDatabase/KVServerListingParser.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Logging/KavoraOperationLogsController.h"
#include "Platform/PropertyList.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void systemInfoTrace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("System information: ") + text, true);
}

QString uploadFolderOf(const QString &user, const QString &computer)
{
    return QStringLiteral("%1/SessionUpload/%2/").arg(TRLocalizedPath(QStringLiteral("RootUserFolder"), {user}), computer);
}

} // namespace

QString KVSystemInfoUpload::multiplePCFolderName(const QString &user)
{
    const QVariantMap entry =
        PropertyList::readFile(TRLocalizedString(QStringLiteral("MultiplePCStateFilePath"))).toMap().value(user).toMap();
    if (entry.value(QStringLiteral("EnableMultipleMacBackupKey")).toString() != QLatin1String("1"))
        return {};
    const QString name = entry.value(QStringLiteral("MultipleMacFolderName")).toString();
    return name.contains(QLatin1Char('/')) ? QString() : name;
}

QString KVSystemInfoUpload::computerFolderName(const QString &user)
{
    QString name = multiplePCFolderName(user);
    if (name.isEmpty())
        name = TRUtility::machineName();
    if (name.endsWith(QLatin1String("_MAC")))
        name.chop(4);
    return name;
}

qint64 KVSystemInfoUpload::getRemoteFolderSizeFromLDB(const QString &user)
{
    const QString path = TRLocalizedPath(QStringLiteral("LDBFolder"), {user}) + QLatin1Char('/') + user + QStringLiteral(".tr");
    SqlDatabase listing;
    if (!QFileInfo(path).isFile() || !listing.open(path) || !listing.tableExists(QStringLiteral("FILE_TABLE")))
        return 0;
    const QString computer = multiplePCFolderName(user);
    // Everything below the computer's folder: its listing form and a
    // separator; the whole listing when the computer has none.
    const QString prefix = computer.isEmpty() ? QString() : KVServerListingParser::ldbAutosyncPathWithString(QLatin1Char('/') + computer) + QLatin1Char('\\');
    const double bytes = listing
                             .scalar(QStringLiteral("SELECT TOTAL(FILE_SIZE) FROM FILE_TABLE WHERE substr(FILEPATH, 1, length(?)) = ?"),
                                     {prefix, prefix})
                             .toDouble();
    return qint64(bytes / 1024);
}

std::optional<QString> KVSystemInfoUpload::systemInfoReport(const QString &uploadFolder, qint64 sizeKilobytes)
{
    QFile time(uploadFolder + QStringLiteral("BackupTime.txt"));
    if (!time.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString lastBackup = QString::fromUtf8(time.readAll());
    const QVariantMap counts = PropertyList::readFile(uploadFolder + QStringLiteral("FileCountInfo.plist")).toMap();
    const QString quota = counts.contains(QStringLiteral("totalSize"))
                              ? counts.value(QStringLiteral("totalSize")).toString()
                              : TRUtility::formatedFileSizeAsString(QVariant::fromValue(sizeKilobytes * 1024));
    // The values go as they are: the account's reader takes the report
    // without unescaping.
    QString report = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?> <machinedetails> <QuotaSize>%1</QuotaSize> "
                                    "<LastBackup>%2</LastBackup> ")
                         .arg(quota, lastBackup);
    for (const char *key : {"FileCount", "SuccessCount", "FailureCount", "AlreadyPresent"}) {
        const QString name = QLatin1String(key);
        if (counts.contains(name))
            report += QStringLiteral("<%1>%2</%1>").arg(name).arg(counts.value(name).toLongLong());
    }
    return report + QStringLiteral("</machinedetails>");
}

// The account is reached with the sign-in the profile keeps for it, and
// with no other.
std::optional<ClientOnlineLogController::Setup> KVSystemInfoUpload::uploadSetupFor(const QString &user, const QString &profile,
                                                                                    int accountType)
{
    QVariantMap login;
    KVProfileAccess::inHomeOf(profile, [&login](const QString &home) {
        login = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home})).toMap();
    });
    if (login.isEmpty())
        return std::nullopt;
    if (KavoraOperationLogsController::loginAccountName(login) != user)
        return std::nullopt;
    KavoraUserData account = KavoraOperationLogsController::userDataFromLoginDetails(login, user, profile);
    // The older account's module takes the sign-in's own password, which
    // the details keep scrambled, as the account's backups do.
    if (account.serverType() == 3)
        account.setPassword(KVStringExtensions::decryptedString(login.value(QStringLiteral("Password")).toString()));
    return KavoraOperationLogsController::uploadAccountSetup(account, profile, accountType);
}

bool KVSystemInfoUpload::SystemInfoUpdate(const QString &user, const QString &profile, bool deduplicated)
{
    const QString computer = computerFolderName(user);
    const QString folder = uploadFolderOf(user, computer);
    const std::optional<QString> report = systemInfoReport(folder, getRemoteFolderSizeFromLDB(user));
    if (!report)
        return false;
    const QString reportFile = folder + computer + QStringLiteral(".xml");
    if (!AtomicFile::write(reportFile, report->toUtf8())
        || !AtomicFile::write(folder + QStringLiteral("SystemInfoUpdate.txt"), (QLatin1Char('/') + computer + QStringLiteral(".xml")).toUtf8())) {
        systemInfoTrace(QStringLiteral("the report of %1 could not be written to %2").arg(user, folder));
        return false;
    }
    if (TRUtility::isMagicFileExists())
        return false;
    const std::optional<ClientOnlineLogController::Setup> setup = uploadSetupFor(user, profile, deduplicated ? 1 : 0);
    if (!setup) {
        systemInfoTrace(QStringLiteral("the profile %1 keeps no sign-in of %2: its report stays here").arg(profile, user));
        return false;
    }
    ClientOnlineLogController upload;
    upload.setUp(*setup);
    QString error;
    if (!upload.uploadFileForComputer(reportFile, QStringLiteral("/backup_restore_logs_do_not_delete/%1").arg(computer), &error)) {
        systemInfoTrace(QStringLiteral("the report of %1 did not go: %2").arg(user, error));
        return false;
    }
    return true;
}
