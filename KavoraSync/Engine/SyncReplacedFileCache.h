#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

class BeneathFolder;
class ExcludedFilesCollections;
class SyncContentSeals;
class SyncListingSummary;

// The sync folder's cache of replaced files (".KVSCache"): a local file the
// server deleted, moved or replaced is set aside there (ConflictData for a
// file the server replaced, a dated folder for one it deleted or moved), a
// copy there that holds a listed content comes back before its download,
// and the dated folders go once three days old (ConflictData stays), at a
// purge every seven days and after a listing that filled the cache. On the
// cycle's thread.
class SyncReplacedFileCache
{
public:
    struct Links
    {
        const BeneathFolder &tree;
        ExcludedFilesCollections &excluded;
        SyncContentSeals &seals;
        SyncListingSummary &summary;
    };

    SyncReplacedFileCache(const Links &links, QString syncRoot);

    // Where a local file is set aside: ConflictData, or today's dated
    // folder; its place (empty: not moved).
    QString moveToCacheWithoutDate(const QString &relativePath);
    QString moveToCache(const QString &relativePath);
    // A listing begins; whether it has moved a file into a dated folder.
    void listingStarted() { isCacheFileMoved = false; }
    bool takeFileMoved() { return std::exchange(isCacheFileMoved, false); }

    void checkCacheClearanceforSevenDays();
    void deleteCachedFiles();
    // The folders of the cache; the newest copy of the path in them (empty:
    // none), and putting it back before a download of the path when it
    // holds the listed content.
    QStringList cacheEntries() const;
    QString cachedCopyOf(const QString &relativePath, const QStringList &entries) const;
    bool moveFromCache(const QString &relativePath, const QVariantMap &item, const QStringList &entries);

private:
    QString cacheFolder() const { return mSyncRoot + QStringLiteral("/.KVSCache"); }

    Links mLinks;
    QString mSyncRoot;
    // The listing under way moved a file into a dated folder of the cache.
    bool isCacheFileMoved = false;
};
