#pragma once
#include "KavoraSync/Database/SyncFileRecord.h"
#include "KavoraSync/Engine/SyncListingReconciler.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

class BeneathFolder;
class ExcludedFilesCollections;
class MultiplePlatFilePathManager;
class SyncConflictKeeper;
class SyncContentSeals;
class SyncListingSummary;
class SyncLocalLedger;
class SyncServerMemory;

// The listing reconciler's actions: for each entry of the server's listing
// (or of a search) the facts the reconciler's decision asks are answered
// here, and what it decides is carried out: a file set aside or sent up
// again, renamed here, recorded in sync, left to its deletion, waited for a
// pass, or wanted from the download run. It owns the listed files missing
// here whose fetch waits a pass for the watcher, on the cycle's thread.
class SyncListingActions
{
public:
    // What the actions ask of the cycle.
    class Cycle
    {
    public:
        virtual ~Cycle() = default;
        virtual bool isUnselected(const QString &relativePath) const = 0;
        virtual bool locallyChanged(const QString &relativePath, const SyncFileRecord &local) = 0;
        virtual bool syncedAs(const QString &relativePath, const SyncFileRecord &state) = 0;
        // While the record is built again from the first index, a file
        // without a row that still holds the content sealed at its last sync
        // is unchanged since.
        virtual bool unchangedThroughRebuild(const QString &relativePath, const SyncFileRecord &local) = 0;
        virtual void noteSynced(const QString &relativePath, const SyncFileRecord &state, const SyncFileRecord *lookedNow) = 0;
        virtual void noteServerContent(const QString &relativePath, const SyncFileRecord &now, const QVariantMap &item,
                                       const QString &refId) = 0;
        virtual QString moveToCache(const QString &relativePath) = 0;
        virtual void handleFileChange(const QString &fullPath, const SyncFileRecord *lookedNow) = 0;
        virtual void removeEmptiedFolders(const QString &relativeFolder) = 0;
        virtual void forgetRow(const QString &path) = 0;
        virtual void recordRename(const QString &oldPath, const QString &newPath) = 0;
        virtual void queueDeletion(const QString &relativePath) = 0;
        // An image's previews follow its rename on the server.
        virtual void updateThumbnailController(const QString &oldPath, const QString &newPath) = 0;
        // The record-id check of a listed item.
        virtual void checkRecordId(const QVariantMap &item) = 0;
        // The listing under way starts from the first index for the whole
        // account; no listing has passed the first index yet.
        virtual bool rebuilding() const = 0;
        virtual bool firstIndex() const = 0;
        virtual bool noticesOnTheirWay() const = 0;
        virtual QVariantMap syncRow(const QString &relativePath) = 0;
        // The download run of the pass: a listed file wanted, or the listing
        // not all here yet (read again at the next pass).
        virtual void wantDownload(const QString &relativePath, const QVariantMap &item) = 0;
        virtual void listingIncomplete() = 0;
        // Uploads that found their path gone from the server, below a folder.
        virtual QStringList takeStrayUploadsBelow(const QString &folder) = 0;
        // The download a server rename may meet: the run under way and the
        // entries waiting in the download queue. Whether a path is among
        // them; whether the path the database holds for a reference id is,
        // when it is not the listed path itself.
        virtual bool checkFileisUnderRestoreSet(const QString &relativePath) = 0;
        virtual bool checkRefIDExistInDatabase(const QString &refId, const QString &relativePath) = 0;
        // Stops the download under way so that the listing is read again
        // after it; whether it still runs; its queue's entries go.
        virtual void StopRestoreManagerForNewListing() = 0;
        virtual bool isrestorManagerRunning() const = 0;
        virtual void removeDotRestoreFilesFolderContent() = 0;
    };

    struct Links
    {
        ExcludedFilesCollections &excluded;
        MultiplePlatFilePathManager &nameChecker;
        const BeneathFolder &tree;
        SyncLocalLedger &ledger;
        SyncContentSeals &seals;
        SyncServerMemory &serverMemory;
        SyncListingSummary &summary;
        SyncConflictKeeper &conflictKeeper;
    };

    SyncListingActions(Cycle &cycle, const Links &links, QString syncRoot);

    // One listed entry (operation "1" listed, "2" deleted, "3" renamed on
    // the server, "4" found by a search).
    void validateFiles(const QVariantMap &item, const QString &operation);
    // The server holds a copy of a file deleted here that this computer
    // never saw: the edit outlives the deletion, which is not sent.
    bool keepsEditOverDeletion(const QString &relativePath, const QVariantMap &item);

private:
    QString full(const QString &relativePath) const { return mSyncRoot + relativePath; }
    // The file no longer holds the content this engine last synced under its
    // path: a user's edit, which no listing may take for the server's copy.
    bool editedSinceItsSync(const QString &relativePath, const SyncFileRecord &local);
    // True when the listing item describes what this engine last synced
    // under the path: the local file is that content or newer.
    bool isLastSyncedCopy(const QString &relativePath, const QVariantMap &item, const QString &refId);
    // True when a local file that holds the item's size and second is taken
    // for the listed copy instead of being fetched.
    bool isTakenForListedCopy(const QString &relativePath, const SyncFileRecord &local, const QVariantMap &item,
                              const QString &refId);
    // The reference id this engine knows for the server's copy of the path
    // (empty when it knows none, or when a rename made it unusable).
    QString knownServerRef(const QString &relativePath);
    // A folder the server renamed was renamed here too: edits under it that
    // had not gone up, or went up under the old name after the server's
    // rename, go up under the new name, and their copies left under the old
    // name on the server go.
    void followFolderRename(const QString &from, const QString &to);
    // A server deletion or rename that meets a download stops the download
    // first (the listing is read again after it) and empties the download
    // queue; the trace names the entry.
    void stopDownloadInTheWay(const SyncListingReconciler::OverDownloadFacts &facts, const QString &trace);

    Cycle &mCycle;
    Links mLinks;
    QString mSyncRoot;
    // Listed files missing here whose fetch waits a pass for the watcher.
    QSet<QString> mAwaitedVanished;
};
