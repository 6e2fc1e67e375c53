#include "KavoraDaemon/Core/ArchiveCleanupController.h"

#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "KavoraDaemon/Scheduler/KavoraPeriodicCleanupRules.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/Core/UserDS.h"
#include "Platform/UserDatabase.h"

#include <QFile>
#include <QSet>

namespace {

const QString kArchiveOnline = QStringLiteral("Online");

void archiveDedupTrace(const QString &text, bool flush)
{
    TRBackupProgressLogger::progressLogger()->logDedupTrace(text, flush);
}

} // namespace

QStringList ArchiveCleanupController::backupSetForCleanup() const
{
    const QString home = UserDatabase::homeDirectoryForUser(mProfileName);
    if (home.isEmpty())
        return {};
    const QVariantMap sizes =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("DedupBackupsetSize"), {home, mUserName})).toMap();
    archiveDedupTrace(QStringLiteral("Modifying backupset for archive cleanup & cdp.Backupset before modification %1")
                          .arg(sizes.keys().join(QStringLiteral(", "))),
                      false);
    const QStringList entries = KavoraPeriodicCleanupRules::backupSetEntries(sizes);
    archiveDedupTrace(QStringLiteral("Backupset after Modification : %1").arg(entries.join(QStringLiteral(", "))), true);
    return entries;
}

bool ArchiveCleanupController::writeList(const QStringList &entries)
{
    if (!mDbController || mShouldStopCleanupOperation)
        return false;
    mIsCleanupInProgress = true;
    if (UserDS::userDsObject()->typeOfUser(mUserName) == 0)
        return mDbController->fetchAndWriteFilesForProductionCleanupForProfile(mProfileName, kArchiveOnline, entries);
    return mDbController->fetchAndWriteFilesForCleanupForProfile(mProfileName, kArchiveOnline, entries);
}

void ArchiveCleanupController::report(bool written)
{
    archiveDedupTrace(written ? QStringLiteral("ArchiveCleanup FetchComplete ") : QStringLiteral("ArchiveCleanup FetchError"), true);
    if (!mMainController)
        return;
    mMainController->sendTCPToClientSpecifiedProfileWithData(
        {{QStringLiteral("type"), QStringLiteral("archiveCleanup")},
         {QStringLiteral("data"), QVariantMap{{QStringLiteral("profile"), mProfileName},
                                              {QStringLiteral("UserName"), mUserName},
                                              {QStringLiteral("backuptype"), kArchiveOnline},
                                              {QStringLiteral("state"), written ? QStringLiteral("FetchComplete")
                                                                                : QStringLiteral("Error")}}}},
        100, mProfileName, mUserName);
}

void ArchiveCleanupController::performCleanupForArchiveCleanup(bool shouldReport)
{
    const bool written = writeList(backupSetForCleanup());
    if (shouldReport)
        report(written);
}

void ArchiveCleanupController::performSelectiveCleanupForArchiveCleanup(const QStringList &items)
{
    // Only items of the backup set are listed.
    const QSet<QString> chosen(items.cbegin(), items.cend());
    QStringList entries;
    for (const QString &entry : backupSetForCleanup()) {
        const QString bare = entry.size() > 1 && entry.endsWith(QLatin1Char('/')) ? entry.chopped(1) : entry;
        if (chosen.contains(entry) || chosen.contains(bare))
            entries.append(entry);
    }
    report(writeList(entries));
}

void ArchiveCleanupController::completeCleanupOperationForFilePath(const QString &path)
{
    mIsCleanupInProgress = false;
    TRBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        QStringLiteral("removeEntriesFromTrfile_cleanupfor file path: %1").arg(path), true);
    // Only the account's own cleanup lists are read back.
    const QString home = UserDatabase::homeDirectoryForUser(mProfileName);
    const bool ownList = !home.isEmpty()
                         && (path == TRLocalizedPath(QStringLiteral("ArchiveCleanupFileList"), {home, mUserName})
                             || path == TRLocalizedPath(QStringLiteral("ArchiveCleanupNewDBDeletedFileList"), {home, mUserName}));
    // The list lies in the user's folder: read and removed with the user's
    // rights, so a link anywhere on its way leads to nothing of others.
    const KVProfileAccess access = KVProfileAccess::forUser(mProfileName);
    std::optional<QStringList> paths;
    if (ownList && mDbController) {
        const KVProfileAccess::Scope scope(access);
        QFile file(path);
        if (scope.isActive() && file.open(QIODevice::ReadOnly))
            paths = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    if (!paths) {
        TRBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("File path doesn't exist to delete: %1 ").arg(path), true);
        return;
    }
    TRBackupProgressLogger::progressLogger()->logAppInterfaceTrace(QStringLiteral("removeEntriesFromTrfile_cleanupAfterCleanupSuccess "), true);
    mDbController->removeDeletedFilesFromTrfile_cleanup(*paths, mProfileName, kArchiveOnline);
    const KVProfileAccess::Scope scope(access);
    if (scope.isActive())
        QFile::remove(path);
}

QStringList ArchiveCleanupController::takeRestoreDeletedPaths(const QString &profile, const QString &user, int accountType,
                                                              const QString &mpcName, QStringList *serverPaths)
{
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    if (home.isEmpty() || user.isEmpty() || user == QLatin1String("..") || user.contains(QLatin1Char('/')))
        return {};
    const bool production = accountType == 0;
    const QString path =
        TRLocalizedPath(production ? QStringLiteral("RestoreDeletedFilesProductionList") : QStringLiteral("RestoreDeletedFilesList"),
                        {home, user});
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(profile));
    if (!scope.isActive())
        return {};
    QStringList paths;
    if (production) {
        const QVariantMap computers = PropertyList::readFile(path).toMap();
        paths = computers.value(mpcName).toStringList();
        for (auto it = computers.cbegin(); serverPaths && it != computers.cend(); ++it) {
            if (!TRUtility::isPlainName(it.key()))
                continue;
            for (const QString &deleted : it.value().toStringList())
                if (deleted.startsWith(QLatin1Char('/')))
                    serverPaths->append(QLatin1Char('/') + it.key() + deleted);
        }
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            paths = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QFile::remove(path);
    paths.removeAll(QString());
    return paths;
}
