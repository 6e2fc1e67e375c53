#pragma once
#include "KavoraSync/Engine/FolderEnumerator.h"
#include "KavoraSync/Engine/NEWFSEventWatcher.h"
#include "KavoraSync/Transfer/StovaBackupManager.h"
#include "KavoraSync/Database/SyncFileRecord.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class DBManager;
class KVSDBSyncInputManger;
class SyncFilesController;

// The files of the out-of-box folders go up into the account below
// "/Out of Box/<computer>", under their full local paths, so that two
// computers' folders never meet. Nothing comes down from there: the listing
// passes that folder over. A watcher per folder puts every file changed or
// made in it back into the out-of-box rows as waiting; a file deleted or
// moved away loses its row (its copy in the account stays). The watchers'
// changes travel through the out-of-box queue files (files changed or made,
// deletions, renames, new folders), which the cycle takes into the rows at
// its next pass.
class OutOfBoxUploads : public StovaBackupRestoreHandlerProtocol
{
public:
    // rows: where the out-of-box rows are written; writer and queues: where
    // the watchers' changes are queued, and read back by the cycle; runner:
    // the uploads' own runner, set up for the account (its delegate and
    // folders are set here).
    OutOfBoxUploads(DBManager *rows, SyncFilesController *writer, KVSDBSyncInputManger *queues, StovaBackupManager *runner,
                    const QString &machineName);
    ~OutOfBoxUploads() override;
    OutOfBoxUploads(const OutOfBoxUploads &) = delete;
    OutOfBoxUploads &operator=(const OutOfBoxUploads &) = delete;

    // "/Out of Box/<machine name>" (the computer's name of letters and
    // digits only, as TRUtility::machineName gives it).
    static QString serverFolder(const QString &machineName);

    // Watches these folders from now on (and no others).
    void watch(const QSet<QString> &folders);
    // Stops the watchers and the walks.
    void stop();
    // Puts every item below the details' folders ("backupsetArray"), and
    // below those whose walk a stop left unfinished, into the rows as
    // waiting, on the walker's thread (a first walk of a large folder holds
    // no pass); nothing of the walk is queued besides. The delegate hears
    // the walk's end and then the rows written, which wakes the pass that
    // sends them.
    void enumerate(const QVariantMap &details, kavora::sync::folderEnumeratorDelegateProtocol *delegate);
    // The folders left the list (the watchers watch the others already):
    // their walk hands on nothing from now on, and their out-of-box entries
    // in memory are dropped (those queued are passed over when the queues
    // are taken in, being outside the folders listed), while those of the
    // folders still listed stay where they are; so the removal of their
    // rows, made after this, is the last word.
    void forget(const QSet<QString> &folders);
    // The folders whose walk has not reached its end.
    QSet<QString> pendingFolders() const { return mEnumerator.pendingList(); }
    // The walks asked for have ended; false on time-out.
    bool waitForWalks(int msecs) const { return mEnumerator.waitUntilIdle(msecs); }
    // Sends the files of rows waiting for upload (full paths); returns when
    // the run has ended. Folders and files gone are settled without a run.
    StovaBackupManager::Outcome upload(const QStringList &waiting);

    // Puts every file below the folder into the rows as waiting, at once.
    void walk(const QString &folder) const;
    // On the cycle's thread: the queued changes go into the rows, each path
    // as it is on disk now (there: waiting for upload, with what a folder
    // holds; gone: its rows go). A path outside the watched folders, which
    // left the list meanwhile, is passed over.
    void takeQueuedChanges();

    // StovaBackupRestoreHandlerProtocol
    void operationDidReceiveData(const QString &relativePath, const QString &version, const QString &refId,
                                 bool inSync) override;

private:
    void onEvent(const NEWFSEventWatcher::Event &event);
    void stopWatchers();
    void settle(const QString &path) const;

    DBManager *mRows;
    SyncFilesController *mWriter;
    KVSDBSyncInputManger *mQueues;
    QSet<QString> mFolders; // on the cycle's thread
    StovaBackupManager *mRunner;
    std::vector<std::unique_ptr<NEWFSEventWatcher>> mWatchers;
    // Each file's state as the run under way took it: an edit made during
    // the run leaves the row waiting.
    QHash<QString, SyncFileRecord> mSent;
    // Last: its thread ends before the rest goes.
    kavora::sync::FolderEnumerator mEnumerator;
};
