#pragma once
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <utility>

// What one listing changed in the sync folder on the server's word (files
// deleted, renamed or moved, put back from the cache), told to the user in
// one desktop notice when the listing's entries are all handled, and the
// list of recently synced items (newest first, at most five, no equal item
// twice) that the monitor's menu shows. The counts belong to the cycle's
// thread; the recent items are kept in memory under a lock (a transfer
// run's thread adds to them) and written out once a pass, not per file.
class SyncListingSummary
{
public:
    // The recent items file (the monitor reads it).
    void setRecentItemsFile(const QString &file) { mRecentItemsFile = file; }

    // A listing starts: its counts start from nothing.
    void listingStarted();
    // Relative paths of the sync folder; isFolder: the new path is a folder.
    void fileDeletedLocally(const QString &relativePath);
    void fileRenamedLocally(const QString &oldPath, const QString &newPath, bool isFolder);
    void fileUpdatedFromCache(const QString &relativePath);
    // The files put back from the cache since the last call (the pass's
    // report of what still waits for upload).
    QStringList takeFilesUpdatedFromCache() { return std::exchange(mFilesUpdatedFromCache, {}); }
    // A rename made here that the server carried out: a recent item, and no
    // part of a listing's notice.
    void renameSent(const QString &oldPath, const QString &newPath);

    // The notice of the listing ("N1024||…", "N1006||…", "N1025||…",
    // "N1005||…", "N1032||…", "N1033||…", "N1031||…"), or empty for none.
    // The last deletion and rename are used up by it.
    QString listingDataProcessedComplete();

    struct Counts
    {
        int deleted = 0;
        int renamed = 0;
        int updated = 0;
        QString lastDeleted;                  // relative path
        QString renamedFrom, renamedTo;       // the last rename
        bool renamedFolder = false;
        QString firstUpdated;                 // relative path
    };
    // The notice the counts make, by the table of the notices.
    static QString noticeFor(const Counts &counts);
    // The rename's notice: N1032 for a folder renamed in place, N1033 for a
    // file or a moved folder ("renamed" within one folder, "moved" across);
    // empty when the new path adds no component of its own.
    static QString renameNotice(const QString &from, const QString &to, bool isFolder);
    // Names of 39 characters or more keep their first 17 and last 18.
    static QString shortened(const QString &name);
    // A path as a notice names it: its name, shortened.
    static QString noticeName(const QString &relativePath);

    // Puts {"filename": relative path, "operation": text} at the head of the
    // recent items, unless an equal item is in them already.
    void setRecentlyModifiedItems(const QString &relativePath, const QString &operation);
    // Writes the recent items file when the items changed since the last write.
    void writeRecentItems();
    static QVariantList recentItemsWith(const QVariantList &items, const QVariantMap &item);

private:
    QString mRecentItemsFile;
    Counts mCounts;
    QStringList mFilesUpdatedFromCache;
    QMutex mItemsLock;
    QVariantList mItems;
    bool mItemsRead = false;
    bool mItemsChanged = false;
};
