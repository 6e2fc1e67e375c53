#pragma once
#include "KavoraSync/Engine/SyncRunCycle.h"
#include "KavoraSync/Engine/SyncRunPacing.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class BeneathFolder;
class ExcludedFilesCollections;
class SyncContentSeals;
class SyncFetchLedger;
class SyncListingSummary;
class SyncLocalLedger;
class SyncSessionLog;
class SyncServerMemory;
class SyncTransferProgress;

// The download run of a pass: the files a listing found to fetch, what is
// done with each before the tool runs (a local edit set aside and kept in
// sight, a folder or a link in the way, a copy of the content already here),
// the run itself on the two engines, and what its end leaves (records,
// notices, the user's deletions meanwhile, what a failed run half-wrote).
// The set of a run that failed, asked again within the wait, is held back,
// and stops after the pace's repeat limit (SyncRunPacing). It owns the
// download runner, the run's pace and its own state, on the cycle's thread;
// the runner's reports of fetched files come through fileFetched.
class SyncDownloadRun
{
public:
    // What the run asks of the cycle that drives it.
    class Cycle : public SyncRunCycle
    {
    public:
        virtual bool locallyChanged(const QString &relativePath, const SyncFileRecord &local) = 0;
        // The local file is set aside into the cache; its place there (empty: not moved).
        virtual QString moveToCacheWithoutDate(const QString &relativePath) = 0;
        virtual QString placeConflictCopy(const QString &relativePath, const QString &source, bool keepSource) = 0;
        virtual bool makeServerFolder(const QString &relativeFolder) = 0;
        virtual void removeEmptiedFolders(const QString &relativeFolder) = 0;
        virtual QStringList cacheEntries() const = 0;
        virtual bool moveFromCache(const QString &relativePath, const QVariantMap &item, const QStringList &entries) = 0;
        virtual void noteServerContent(const QString &relativePath, const SyncFileRecord &now, const QVariantMap &item,
                                       const QString &refId) = 0;
        virtual void writeSyncedRows() = 0;
        virtual void sendLocalDeletion(const QString &relativePath) = 0;
        // The synced files the rows hold below the folder.
        virtual QStringList syncedRowsBelow(const QString &relativeFolder) = 0;
        virtual void deleteHalfRestoredFiles(const QStringList &folders, bool withSubfolders) = 0;
        // The tool's checksums of the files (full path -> checksum).
        virtual QHash<QString, QString> checksumsOf(const QStringList &fullPaths) = 0;
    };

    // The collaborators of the cycle the run reads and writes.
    struct Links
    {
        SyncLocalLedger &ledger;
        SyncContentSeals &seals;
        SyncServerMemory &serverMemory;
        SyncFetchLedger &fetchLedger;
        ExcludedFilesCollections &excluded;
        const BeneathFolder &tree;
        SyncSessionLog &sessionLog;
        SyncListingSummary &summary;
        SyncTransferProgress &progress;
    };

    // repeatedWaitMs: how long the set of a failed run waits before it
    // goes again.
    SyncDownloadRun(Cycle &cycle, const Links &links, QString syncRoot, qint64 repeatedWaitMs);

    StovaBackupManager &runner() { return mDownload; }
    const StovaBackupManager &runner() const { return mDownload; }
    bool isRunning() const { return mDownload.isRunning(); }
    // The run under way holds the file.
    bool isUnderWay(const QString &relativePath) const { return mDownload.isRunning() && mDownloads.contains(relativePath); }

    // A listing begins: no file is wanted yet, and none has failed.
    void listingStarted();
    // The listing wants the server's copy of the file (its listing item).
    void want(const QString &relativePath, const QVariantMap &item) { mDownloads.insert(relativePath, item); }
    // A file of the listing is not here as it should be yet: the listing is
    // to be read again (its index does not move on).
    void markIncomplete() { mDownloadsFailed = true; }
    bool hasWanted() const { return !mDownloads.isEmpty(); }
    // A rebuild forgets what the last listing wanted.
    void ClearRestoreRelatedFileEntries() { mDownloads.clear(); }

    // The run; true when everything the listing wanted is here.
    bool run();
    // The set of a failed run was held back by the last run and its wait is
    // over: the listing that asks for it again is due.
    bool heldSetMayGo(qint64 nowMs) const { return mPacing.msUntilHeldMayGo(nowMs) == 0; }
    // One run of the paths as splitArraySizeWise shared them out between the
    // two engines by size (engine one takes the first splitPoint).
    StovaBackupManager::Outcome StartRestore(const QStringList &ordered, qint64 splitPoint);
    // A download set ordered for the two engines: each file in turn joins
    // the group with the smaller total of bytes so far (ties to the second);
    // the first group followed by the second, and *splitPoint the size of
    // the first (the files engine one takes).
    static QStringList splitArraySizeWise(const QList<std::pair<QString, qint64>> &sizes, qint64 *splitPoint);

    // The runner fetched the file: recorded in sync when it holds the copy
    // fetched; else an edit of it, which goes up after the run.
    void fileFetched(const QString &relativePath, const QString &refId, bool inSync);
    // The runner reported a failed file.
    void fileFailed() { mDownloadsFailed = true; }

    // A file that already holds the content of the server's copy it would
    // meet (this engine's own upload whose result a stop took away, one
    // edit made alike on two computers, or a copy whose server id this
    // engine lost) is in sync: no conflict copy, no download. The tool's
    // checksum of the file against the one the listing gives decides.
    // items: the downloads (relative path -> listing item); here: their
    // files as they are now. Gives the paths found in sync.
    QStringList keepSameContentHere(const QHash<QString, QVariantMap> &items, const QHash<QString, SyncFileRecord> &here);
    // The files a download run cut short (a killed engine) had put in place
    // are recorded as synced when they hold the copy fetched.
    void takeBackFetchesCutShort();

private:
    QString full(const QString &relativePath) const { return mSyncRoot + relativePath; }
    // The user hears what the run brought: one file by name (added or
    // updated), more by their number.
    void tellDownloaded(const QSet<QString> &existedBefore);
    // A folder made to hold a download the run did not bring goes again.
    void removeFoldersOfMissedDownloads(const QStringList &wanted);
    void startProgress(const QStringList &paths);
    // The pace's word on the set asked for (traced when it holds or stops it).
    bool mayRunAgain(const QStringList &asked);
    // The paths whose way in the sync folder passes a link, or that are one.
    QStringList linkedWays(const QStringList &paths) const;

    Cycle &mCycle;
    Links mLinks;
    QString mSyncRoot;
    StovaBackupManager mDownload{true};
    qint64 mRepeatedWaitMs;
    // The set of the last run that ran the tool, when it ended and whether
    // it failed; the set held back or stopped for being that set again.
    SyncRunPacing mPacing;
    bool mStopTold = false;
    QString mLastFailure;
    // The files the listing wants: relative path -> its listing item.
    QHash<QString, QVariantMap> mDownloads;
    bool mDownloadsFailed = false;
    // The files the run under way brought.
    QStringList mSyncedDown;
    QString mRestoreSessionFilePath;
};
