#pragma once
#include "KavoraSync/Engine/OutOfBoxFolders.h"
#include "KavoraSync/Engine/OutOfBoxUploads.h"
#include "KavoraSync/Transfer/StovaBackupManager.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class DBManager;
class KVSDBSyncInputManger;
class SyncFilesController;

// Out-of-box folders: folders outside the sync folder whose files are kept
// in the database's out-of-box rows and go up to the account's out-of-box
// folder of this computer. The list lies in the sync root list; a change of
// that file is looked at by each pass, which walks the folders that joined
// it and drops the rows of those that left, and sends the rows waiting
// (after the sync folder's). It owns the list, the uploader with its
// watchers and walks, and the upload runner, on the cycle's thread.
class SyncOutOfBoxRun : public kavora::sync::folderEnumeratorDelegateProtocol
{
public:
    // What the run asks of the cycle.
    class Cycle
    {
    public:
        virtual ~Cycle() = default;
        // The out-of-box rows waiting for upload.
        virtual QStringList outOfBoxRowsWaiting() = 0;
        // The rows at or below a folder that left the list go.
        virtual void forgetOutOfBoxRows(const QString &folder) = 0;
        virtual bool isPaused() const = 0;
        // A walk's rows are all written (on the database updater's thread):
        // the next pass can send them.
        virtual void outOfBoxRowsWritten() = 0;
        virtual void reactToAccountError(const QString &text) = 0;
    };

    // The console user and the sync account, for the trace.
    SyncOutOfBoxRun(Cycle &cycle, QString consoleUser, QString syncUser)
        : mCycle(cycle), mConsoleUser(std::move(consoleUser)), mSyncUser(std::move(syncUser))
    {
    }

    StovaBackupManager &runner() { return mOBUpload; }
    // The uploader, on the cycle's database updater and queues; then the
    // list is read (and its folders walked for what changed meanwhile).
    void start(DBManager *rows, SyncFilesController *writer, KVSDBSyncInputManger *queues, const QString &machineName);
    void stop();
    void setOBFolderList(const QString &rootList, const QString &syncRoot);
    void checkForOBFolders(const QString &syncRoot);
    void startOBFolderEnumeration(const QSet<QString> &folders);
    void runOBUploads();

    // folderEnumeratorDelegateProtocol
    void didEnumeratorStoped(kavora::sync::FolderEnumerator *enumerator) override;

private:
    // The walk of the folders, the watchers left as they are.
    void enumerate(const QSet<QString> &folders);

    Cycle &mCycle;
    QString mConsoleUser;
    QString mSyncUser;
    OutOfBoxFolders mOBFolderList; // as the sync root list names them
    StovaBackupManager mOBUpload{false};
    SyncFilesController *mWriter = nullptr;
    std::unique_ptr<OutOfBoxUploads> mOutOfBox;
};
