#include "KavoraSync/Engine/SyncOutOfBoxRun.h"

#include "KavoraSync/Database/SyncTrace.h"

void SyncOutOfBoxRun::start(DBManager *rows, SyncFilesController *writer, KVSDBSyncInputManger *queues, const QString &machineName)
{
    mOutOfBox = std::make_unique<OutOfBoxUploads>(rows, writer, queues, &mOBUpload, machineName);
}

void SyncOutOfBoxRun::stop()
{
    if (mOutOfBox)
        mOutOfBox->stop();
}

void SyncOutOfBoxRun::setOBFolderList(const QString &rootList, const QString &syncRoot)
{
    mOBFolderList.load(rootList, mSyncUser, syncRoot);
    // What changed in the folders while the engine was stopped.
    startOBFolderEnumeration(mOBFolderList.folders());
}

void SyncOutOfBoxRun::checkForOBFolders(const QString &syncRoot)
{
    QSet<QString> added, removed;
    if (!mOBFolderList.takeChanges(syncRoot, &added, &removed))
        return;
    // The folder itself has no row, so its path takes every row below it.
    for (const QString &folder : removed) {
        SyncTrace::daemon(QStringLiteral("OB : %1 left the out-of-box folders").arg(folder));
        mOutOfBox->forget(folder);
        mCycle.forgetOutOfBoxRows(folder);
    }
    startOBFolderEnumeration(added);
}

void SyncOutOfBoxRun::startOBFolderEnumeration(const QSet<QString> &folders)
{
    mOutOfBox->watch(mOBFolderList.folders());
    if (folders.isEmpty())
        return;
    SyncTrace::daemon(QStringLiteral("OB : Folder Enumeration Started for Console : %1 User : %2").arg(mConsoleUser, mSyncUser));
    mOutOfBox->enumerate(folders);
}

void SyncOutOfBoxRun::runOBUploads()
{
    if (mOBFolderList.folders().isEmpty() || mCycle.isPaused())
        return;
    mOutOfBox->takeQueuedChanges();
    const QStringList waiting = mCycle.outOfBoxRowsWaiting();
    if (waiting.isEmpty())
        return;
    if (mOutOfBox->upload(waiting) == StovaBackupManager::Outcome::Failed)
        mCycle.reactToAccountError(mOBUpload.lastError());
}
