// Copies the engine set aside when the server deleted, moved or replaced a
// file are kept a few days for the user, then go, so the hidden folder does
// not grow for ever.
#include "KavoraSync/Engine/SyncReplacedFileCache.h"

#include "KavoraSync/Database/SyncContentSeals.h"
#include "KavoraSync/Database/SyncFileRecord.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Engine/ExcludedFilesCollections.h"
#include "KavoraSync/Engine/SyncCachePurge.h"
#include "KavoraSync/Engine/SyncListingSummary.h"
#include "KavoraSync/Engine/SyncServerMemory.h"
#include "Platform/BeneathFolder.h"
#include "Platform/UserDefaults.h"

#include <QDate>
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

// Moves an entry of the sync folder to the wanted place in it, or beside
// that place when it is taken (all three relative to the folder's top).
bool moveAside(const BeneathFolder &tree, const QString &from, const QString &wanted, QString *placed)
{
    if (!tree.makeFolders(QFileInfo(wanted).path()))
        return false;
    QString target = wanted;
    for (int n = 1; tree.exists(target); ++n)
        target = QStringLiteral("%1.%2").arg(wanted).arg(n);
    if (!tree.rename(from, target))
        return false;
    *placed = tree.top() + target;
    return true;
}

} // namespace

SyncReplacedFileCache::SyncReplacedFileCache(const Links &links, QString syncRoot) : mLinks(links), mSyncRoot(std::move(syncRoot))
{
}

QString SyncReplacedFileCache::moveToCacheWithoutDate(const QString &relativePath)
{
    QString placed;
    mLinks.excluded.AaddToAvoidAutoDelete(relativePath);
    if (!moveAside(mLinks.tree, relativePath, QStringLiteral("/.KVSCache/ConflictData") + relativePath, &placed))
        return QString();
    mLinks.seals.forget(relativePath);
    SyncTrace::daemon(QStringLiteral("Local copy of %1 set aside as %2").arg(relativePath, placed));
    return placed;
}

QString SyncReplacedFileCache::moveToCache(const QString &relativePath)
{
    QString placed;
    mLinks.excluded.AaddToAvoidAutoDelete(relativePath);
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (!moveAside(mLinks.tree, relativePath, QStringLiteral("/.KVSCache/") + day + relativePath, &placed))
        return QString();
    mLinks.seals.forget(relativePath);
    isCacheFileMoved = true;
    return placed;
}

void SyncReplacedFileCache::checkCacheClearanceforSevenDays()
{
    const QDateTime now = QDateTime::currentDateTime();
    if (!SyncCachePurge::isDue(UserDefaults::standardUserDefaults()->value(kClearedKey).toDateTime(), now))
        return;
    SyncTrace::daemon(QStringLiteral(">7 days"));
    deleteCachedFiles();
    storeClearedDate(now);
}

void SyncReplacedFileCache::deleteCachedFiles()
{
    const QString cache = cacheFolder();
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

QStringList SyncReplacedFileCache::cacheEntries() const
{
    return QDir(cacheFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

QString SyncReplacedFileCache::cachedCopyOf(const QString &relativePath, const QStringList &entries) const
{
    const QString cache = cacheFolder();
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

bool SyncReplacedFileCache::moveFromCache(const QString &relativePath, const QVariantMap &item, const QStringList &entries)
{
    const QString cached = cachedCopyOf(relativePath, entries);
    // Only a copy of the server's content is put back; the download that
    // follows finds it in place (the tool compares it) or replaces it, and
    // the cached copy itself stays untouched either way.
    if (cached.isEmpty() || !SyncServerMemory::holdsServerContent(SyncFileRecord::of(cached), item))
        return false;
    const QString cachedRelative = SyncFileRecord::relativePath(QDir::cleanPath(cached), mSyncRoot);
    if (!mLinks.tree.link(cachedRelative, relativePath))
        return false;
    SyncTrace::daemon(QStringLiteral("%1 taken from the cache (%2)").arg(relativePath, cachedRelative));
    mLinks.summary.fileUpdatedFromCache(relativePath);
    return true;
}
