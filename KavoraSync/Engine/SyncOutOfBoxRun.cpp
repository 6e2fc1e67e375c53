#include "KavoraSync/Engine/SyncOutOfBoxRun.h"

#include "KavoraSync/Database/SyncFilesController.h"
#include "KavoraSync/Database/SyncTrace.h"

void SyncOutOfBoxRun::start(DBManager *rows, SyncFilesController *writer, KVSDBSyncInputManger *queues, const QString &machineName)
{
    mWriter = writer;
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
    mOutOfBox->watch(mOBFolderList.folders());
    if (!removed.isEmpty()) {
        for (const QString &folder : removed)
            SyncTrace::daemon(QStringLiteral("OB : %1 left the out-of-box folders").arg(folder));
        mOutOfBox->forget(removed);
        // The folder itself has no row, so its path takes every row below it.
        for (const QString &folder : removed)
            mCycle.forgetOutOfBoxRows(folder);
        // The passes take the queue files in only while a folder is listed:
        // with none left, what they hold (all of folders gone from the list)
        // is taken in now, which passes every entry over, rather than lying
        // there until a folder is listed again.
        if (mOBFolderList.folders().isEmpty())
            mOutOfBox->takeQueuedChanges();
    }
    enumerate(added);
}

void SyncOutOfBoxRun::startOBFolderEnumeration(const QSet<QString> &folders)
{
    mOutOfBox->watch(mOBFolderList.folders());
    enumerate(folders);
}

void SyncOutOfBoxRun::enumerate(const QSet<QString> &folders)
{
    // Held back while a folder's entries were cleared; allowed again.
    if (mWriter)
        mWriter->setOBFileWritingFlag(true);
    // With nothing new, folders whose walk has not reached its end go on
    // (those walking or waiting for it are not asked twice).
    if (folders.isEmpty() && mOutOfBox->pendingFolders().isEmpty())
        return;
    SyncTrace::daemon(QStringLiteral("OB : Folder Enumeration Started for Console : %1 User : %2").arg(mConsoleUser, mSyncUser));
    mOutOfBox->enumerate({{QStringLiteral("Kavora username"), mSyncUser},
                          {QStringLiteral("backupsetArray"), QStringList(folders.cbegin(), folders.cend())},
                          {QStringLiteral("excludelist"), QStringList{QStringLiteral(".DS_Store")}},
                          {QStringLiteral("ConsoleUserName"), mConsoleUser},
                          {QStringLiteral("isDBAvailable"), true}},
                         this);
}

void SyncOutOfBoxRun::didEnumeratorStoped(kavora::sync::FolderEnumerator *enumerator)
{
    if (enumerator->isDBUpdating()) {
        SyncTrace::daemon(QStringLiteral("OB : Enumeration stoped for Console : %1 User : %2").arg(mConsoleUser, mSyncUser));
        return;
    }
    SyncTrace::daemon(QStringLiteral("OB : the walk's rows are written for Console : %1 User : %2").arg(mConsoleUser, mSyncUser));
    mCycle.outOfBoxRowsWritten();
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
