#pragma once
#include "KavoraSync/Engine/SyncDeletionLook.h"
#include "KavoraSync/Engine/SyncRunCycle.h"
#include "KavoraSync/Transfer/StovaCreateDirController.h"
#include "KavoraSync/Transfer/StovaRenameDeleteController.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class SyncLocalLedger;
class SyncServerMemory;
class SyncListingSummary;

// The server events of a pass: the renames and deletions made here, one set
// of them a pass, go to the server, and the new empty folders are made
// there. A deletion goes only after a listing of the pass, and a look right
// before it holds back a path another computer gave a new copy; a rename cut
// off by the network is replaced by uploads under the new names and
// deletions of the old ones. It owns the rename/delete runner, the deletion
// look and the folder runner, on the cycle's thread.
class SyncServerEventRun
{
public:
    // What the run asks of the cycle that drives it.
    class Cycle : public SyncRunCycle
    {
    public:
        // The oldest set of queued events ("delete" or "rename" -> entries),
        // and the end of its handling (its files go).
        virtual QVariantMap eventSets() = 0;
        virtual void eventsDone() = 0;
        // Events are still on their way into the queue files.
        virtual bool eventsUnpublished() = 0;
        // An event goes back into the queue for a later pass.
        virtual void queueDeletion(const QString &relativePath) = 0;
        virtual void queueRenameEvent(const QString &oldPath, const QString &newPath) = 0;
        // The new empty folders queued, the end of their handling, and one
        // put back.
        virtual QStringList queuedFolders() = 0;
        virtual void foldersDone() = 0;
        virtual void queueFolder(const QString &relativePath) = 0;
        // The renames and deletions the server has done (or that stand no
        // more) leave the record of those not sent yet.
        virtual void forgetUnsentEvents(const QStringList &oldPaths) = 0;
        virtual void backUp(const QString &fullPath) = 0;
        // The server holds a copy of a file deleted here that this computer
        // never saw: the deletion of it is not sent.
        virtual bool keepsEditOverDeletion(const QString &relativePath, const QVariantMap &item) = 0;
        virtual void runDedupListing() = 0;
        // The next pass lists the server (copies kept or put back come down).
        virtual void listAtNextPass() = 0;
        // A listing ran well in this pass, and the newest row it or an
        // earlier one listed.
        virtual bool listedThisPass() const = 0;
        virtual quint64 newestListedIndex() const = 0;
        // A message to the file manager's extension.
        virtual void tellFileManager(const QVariant &payload, int type) = 0;
    };

    struct Links
    {
        SyncLocalLedger &ledger;
        SyncServerMemory &serverMemory;
        SyncListingSummary &summary;
    };

    SyncServerEventRun(Cycle &cycle, const Links &links, QString syncRoot, QString syncUser);

    StovaRenameDeleteController &renameDelete() { return mRenameDelete; }
    SyncDeletionLook &deletionLook() { return mDeletionLook; }
    StovaCreateDirController &createDir() { return mCreateDir; }

    // One set of renames or deletions goes to the server.
    void run();
    // The new empty folders are made on the server; true when there were
    // some and the server made every one still there.
    bool runCreateFolders();

    static constexpr int kRemoveFromRenameSet = 1;
    // Batches of lock files ("~$" names, which never go up): a rename batch
    // of them alone is not sent; a deletion batch of them, or of names with
    // no extension, shows "T1016" rather than "Deleting file(s)..." (both
    // true for an empty batch).
    static bool AreAllToBeExcluded(const QVariantList &renameRecords);
    static bool AreAllToBeExcludedDelete(const QStringList &paths);
    // The errors of a rename run the network cut off.
    static bool isAbruptNetworkError(const QString &error);
    // A rename run cut off by the network (the server may or may not have
    // done it): instead of the rename, the new names go up and the old ones
    // are deleted on the server; the file manager takes the new paths and
    // their folders out of the set it shows as being renamed. False, and
    // nothing done, for another error.
    bool deleteAndBackupOnRenameAbrutFailure(const QString &error, const QList<StovaRenameDeleteController::Pair> &pairs);
    // The file manager hears which folders wait for sync ("FilessyncListGot"
    // with "syncList": the folders and those above them, at most nine
    // queued); true when it was told.
    bool sendMessageToFinder(const QStringList &folders) const;

private:
    QString full(const QString &relativePath) const { return mSyncRoot + relativePath; }
    QString relative(const QString &fullPath) const;
    void runDeletions(const QStringList &deleted);
    void runRenames(const QVariantList &entries);
    // A rename's new name goes up, each file of it when it is a folder; the
    // old name is deleted on the server. cutOff: the rename was cut off,
    // and the database holds the new name as synced.
    void uploadUnderNewName(const StovaRenameDeleteController::Pair &pair, bool cutOff);
    // Lists the server's changes once more right before a deletion run and
    // holds back the deletions whose paths got a copy this computer never
    // saw; false when the server could not be listed.
    bool lookBeforeDeleting(const QStringList &paths);
    // After a deletion run: what another computer uploaded to the paths
    // between the look and the run went to the trash with them, and is put
    // back.
    void putBackCopiesLandedMeanwhile(const QStringList &paths);

    Cycle &mCycle;
    Links mLinks;
    QString mSyncRoot;
    QString mSyncUser;
    StovaRenameDeleteController mRenameDelete;
    SyncDeletionLook mDeletionLook;
    StovaCreateDirController mCreateDir;
};
