// The purge of the sync folder's cache of replaced files: copies the engine
// set aside when the server deleted, moved or replaced a file are kept a few
// days for the user, then go, so the hidden folder does not grow for ever.
#include "KavoraSync/Engine/MainSyncController.h"

#include "KavoraSync/Engine/SyncCachePurge.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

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

QStringList MainSyncController::cacheEntries() const
{
    return QDir(mAccount.syncRoot + QStringLiteral("/.KVSCache")).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

QString MainSyncController::cachedCopyOf(const QString &relativePath, const QStringList &entries) const
{
    const QString cache = mAccount.syncRoot + QStringLiteral("/.KVSCache");
    QString newest;
    QDateTime newestTime;
    for (const QString &entry : entries) {
        const QString candidate = cache + QLatin1Char('/') + entry + relativePath;
        const QFileInfo info(candidate);
        // A link in the cache is never followed.
        if (info.isSymLink() || !info.isFile())
            continue;
        if (newest.isEmpty() || info.lastModified() > newestTime) {
            newest = candidate;
            newestTime = info.lastModified();
        }
    }
    return newest;
}

bool MainSyncController::moveFromCache(const QString &relativePath, const QVariantMap &item, const QStringList &entries)
{
    const QString cached = cachedCopyOf(relativePath, entries);
    // Only a copy of the server's content is put back; the download that
    // follows finds it in place (the tool compares it) or replaces it, and
    // the cached copy itself stays untouched either way.
    if (cached.isEmpty() || !SyncServerMemory::holdsServerContent(SyncFileRecord::of(cached), item))
        return false;
    if (!mTree.link(relative(cached), relativePath))
        return false;
    SyncTrace::daemon(QStringLiteral("%1 taken from the cache (%2)").arg(relativePath, relative(cached)));
    mSummary.fileUpdatedFromCache(relativePath);
    return true;
}
