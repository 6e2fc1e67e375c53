// The archive-cleanup lists: what the cleanup table holds under the backup
// set, what of it is gone from the disk, and the thumbnail names of gone
// images and videos. The application reads the lists and deletes on the
// account; the daemon writes them into the profile's own folder.
#include "KavoraDaemon/FileDatabase/DataBaseController.h"

#include "KavoraDaemon/FileDatabase/KVCleanupTable.h"
#include "KavoraDaemon/FileDatabase/KVFileDatabaseTrace.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "Platform/NoFollowFolder.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

QString DataBaseController::cleanupListPath(const char *key, const QString &profileName) const
{
    const QString home = UserDatabase::homeDirectoryForUser(profileName);
    return home.isEmpty() ? QString() : TRLocalizedPath(QLatin1String(key), {home, mUserName});
}

bool DataBaseController::fetchAndWriteFilesForCleanupForProfile(const QString &profileName, const QString &backupType,
                                                                const QStringList &backupSet,
                                                                const std::function<bool()> &stopRequested)
{
    return writeCleanupLists(profileName, backupType, backupSet, stopRequested);
}

bool DataBaseController::fetchAndWriteFilesForProductionCleanupForProfile(const QString &profileName,
                                                                          const QString &backupType,
                                                                          const QStringList &backupSet,
                                                                          const std::function<bool()> &stopRequested)
{
    return writeCleanupLists(profileName, backupType, backupSet, stopRequested);
}

// Each listed file is looked up on the disk, which for a large set takes
// long: a stop (the daemon ending, another account taking the profile's
// cleanup) is looked at before every file, so that the walk ends at once.
bool DataBaseController::writeCleanupLists(const QString &profileName, const QString &backupType,
                                           const QStringList &backupSet, const std::function<bool()> &stopRequested)
{
    const auto stopped = [&] { return stopRequested && stopRequested(); };
    mCleanupLists.consideredPath = cleanupListPath("ArchiveCleanupFileList", profileName);
    mCleanupLists.gonePath = cleanupListPath("ArchiveCleanupNewDBDeletedFileList", profileName);
    mCleanupLists.thumbnailPath = cleanupListPath("ArchiveCleanupNewDbThumbnailList", profileName);
    mCleanupLists.remove();
    if (!cleanupDbQ() || mCleanupLists.consideredPath.isEmpty())
        return false;
    QStringList files;
    const KVBackupSetScope scope = scopeFor(profileName, backupType);
    readCleanup([&](SqlDatabase &db) { files = KVCleanupTable::filesUnder(db, scope, backupSet); });
    const QString mpcName = scope.mpcName ? scope.mpcName() : QString();
    const KVProfileAccess profile = KVProfileAccess::forUser(profileName);
    // The deleted-files list names the listed path, not the one returned.
    for (const QString &path : std::as_const(files)) {
        if (stopped()) {
            logDedupTrace(QStringLiteral("The cleanup lists of %1 stay incomplete: the walk was stopped").arg(profileName));
            mCleanupLists.discardGathered();
            return false;
        }
        mCleanupLists.add(path, getFileToDelete(path, mpcName, profile).isNull() ? QString() : path);
    }
    const bool written = mCleanupLists.flush();
    if (!mCleanupLists.goneWritten())
        logDedupTrace(QStringLiteral("fetchAndWriteFilesForCleanupForProfile  error %1 for path %2")
                          .arg(QStringLiteral("cannot write"), mCleanupLists.gonePath));
    return written;
}

QString DataBaseController::getFileToDelete(const QString &path, const QString &mpcName, const KVProfileAccess &profile)
{
    const QString local = KVStoredForms::pathBelowComputerFolder(path, mpcName);
    QString result;
    if (accountType() == 0)
        result = local;
    else if (!mpcName.isEmpty())
        result = QDir::cleanPath(mpcName + QLatin1Char('/') + local.mid(1));
    if (result.isEmpty() || !mCleanupLists.isGone(local, profile, result))
        return {};
    return result;
}
