// The purge of the sync folder's cache of replaced files: copies the engine
// set aside when the server deleted, moved or replaced a file are kept a few
// days for the user, then go, so the hidden folder does not grow for ever.
#include "MainSyncController.h"

#include "SyncCachePurge.h"
#include "SyncTrace.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kClearedKey = QStringLiteral("CACHE_CLEARED_DATE");

bool storeClearedDate(const QDateTime &now)
{
    QString error;
    if (UserDefaults::standardUserDefaults()->setValue(kClearedKey, now, &error))
        return true;
    SyncTrace::daemon(QStringLiteral("The date of the cache purge could not be stored: %1").arg(error));
    return false;
}

} // namespace

void MainSyncController::checkCacheClearanceforSevenDays()
{
    const QDateTime now = QDateTime::currentDateTime();
    if (!SyncCachePurge::isDue(UserDefaults::standardUserDefaults()->value(kClearedKey).toDateTime(), now))
        return;
    SyncTrace::daemon(QStringLiteral(">7 days"));
    deleteCachedFiles();
    storeClearedDate(now);
}

void MainSyncController::deleteCachedFiles()
{
    const QString cache = mAccount.syncRoot + QStringLiteral("/.KVSCache");
    const QDateTime now = QDateTime::currentDateTime();
    bool removed = false;
    for (const QString &entry : SyncCachePurge::entriesToRemove(cache, now)) {
        SyncTrace::daemon(QStringLiteral("cachedFolderName:%1").arg(QFileInfo(entry).fileName()));
        // A link is removed itself, never what it points to.
        const QFileInfo info(entry);
        const bool gone = info.isDir() && !info.isSymLink() ? QDir(entry).removeRecursively() : QFile::remove(entry);
        if (!gone)
            SyncTrace::daemon(QStringLiteral("The cached %1 could not be removed").arg(entry));
        removed = removed || gone;
    }
    if (removed || !UserDefaults::standardUserDefaults()->value(kClearedKey).isValid())
        storeClearedDate(now);
}
