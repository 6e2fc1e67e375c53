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

namespace {

constexpr qsizetype kCleanupListBatch = 5000;

// Appends the lines, each ended by "\n", to a list file in a folder of the
// profile's. No link on the way to the file is followed (the folder is the
// user's to change), and a new file gets the owner of its folder and mode 0600.
bool appendCleanupLines(const QString &path, const QStringList &lines)
{
    if (lines.isEmpty())
        return true;
    return NoFollowFolder::appendFileAt(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

void removeCleanupList(const QString &path)
{
    NoFollowFolder::removeFileAt(path);
}

} // namespace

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
    const QString listPath = cleanupListPath("ArchiveCleanupFileList", profileName);
    const QString deletedPath = cleanupListPath("ArchiveCleanupNewDBDeletedFileList", profileName);
    mCleanupThumbnailListPath = cleanupListPath("ArchiveCleanupNewDbThumbnailList", profileName);
    for (const QString &path : {deletedPath, listPath, mCleanupThumbnailListPath})
        if (!path.isEmpty())
            removeCleanupList(path);
    if (!cleanupDbQ() || listPath.isEmpty())
        return false;
    QStringList files;
    const KVBackupSetScope scope = scopeFor(profileName, backupType);
    readCleanup([&](SqlDatabase &db) { files = KVCleanupTable::filesUnder(db, scope, backupSet); });
    const QString mpcName = scope.mpcName ? scope.mpcName() : QString();
    const KVProfileAccess profile = KVProfileAccess::forUser(profileName);
    bool result = true;
    for (qsizetype start = 0; start < files.size(); start += kCleanupListBatch) {
        const QStringList batch = files.mid(start, kCleanupListBatch);
        QStringList gone;
        for (const QString &path : batch) {
            if (stopped()) {
                logDedupTrace(QStringLiteral("The cleanup lists of %1 stay incomplete: the walk was stopped").arg(profileName));
                return false;
            }
            if (!getFileToDelete(path, mpcName, profile).isNull())
                gone.append(path);
        }
        result = appendCleanupLines(listPath, batch);
        if (!appendCleanupLines(deletedPath, gone))
            logDedupTrace(QStringLiteral("fetchAndWriteFilesForCleanupForProfile  error %1 for path %2")
                              .arg(QStringLiteral("cannot write"), deletedPath));
    }
    return result;
}

QString DataBaseController::getFileToDelete(const QString &path, const QString &mpcName, const KVProfileAccess &profile)
{
    QString local = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    if (!mpcName.isEmpty() && local.startsWith(mpcName, Qt::CaseInsensitive))
        local = local.mid(mpcName.size());
    if (!KVStoredForms::isGoneFromDisk(local, profile))
        return {};
    QString result;
    if (accountType() == 0)
        result = local;
    else if (!mpcName.isEmpty())
        result = QDir::cleanPath(mpcName + QLatin1Char('/') + local.mid(1));
    if (result.isEmpty())
        return {};
    getThumbnailFilesIfSupported(result);
    return result;
}

void DataBaseController::getThumbnailFilesIfSupported(const QString &path)
{
    const QStringList names = KVStoredForms::cleanupThumbnailNames(path);
    if (!names.isEmpty() && !mCleanupThumbnailListPath.isEmpty())
        appendCleanupLines(mCleanupThumbnailListPath, names);
}
