// Out-of-box folders: folders outside the sync folder whose files are kept
// in the database's out-of-box rows and go up to the account's out-of-box
// folder of this computer. The list lies in the sync root list; a change of
// that file is looked at by the tick.
#include "KavoraSync/Engine/MainSyncController.h"

#include "KavoraSync/Engine/ExcludedFilesCollections.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QFileInfo>

void MainSyncController::setOBFolderList()
{
    mOBFolderList.load(mPaths.pathForApplicationFile(112), mAccount.syncUser, mAccount.syncRoot);
    // What changed in the folders while the engine was stopped.
    startOBFolderEnumeration(mOBFolderList.folders());
}

void MainSyncController::checkForOBFolders()
{
    QSet<QString> added, removed;
    if (!mOBFolderList.takeChanges(mAccount.syncRoot, &added, &removed))
        return;
    // The folder itself has no row, so its path takes every row below it.
    for (const QString &folder : removed) {
        SyncTrace::daemon(QStringLiteral("OB : %1 left the out-of-box folders").arg(folder));
        mOutOfBox->forget(folder);
        mDBManager->addOBFileToDelete(folder);
    }
    startOBFolderEnumeration(added);
}

void MainSyncController::startOBFolderEnumeration(const QSet<QString> &folders)
{
    mOutOfBox->watch(mOBFolderList.folders());
    if (folders.isEmpty())
        return;
    SyncTrace::daemon(QStringLiteral("OB : Folder Enumeration Started for Console : %1 User : %2")
                          .arg(mAccount.consoleUser, mAccount.syncUser));
    mOutOfBox->enumerate(folders);
}

void MainSyncController::runOBUploads()
{
    if (mOBFolderList.folders().isEmpty() || mPaused)
        return;
    mOutOfBox->takeQueuedChanges();
    double total = 0;
    const QStringList waiting = mDB.SlectAllOBFilesTobackupFrom(mDatabaseFolder, mAccount.syncUser, &total);
    if (waiting.isEmpty())
        return;
    if (mOutOfBox->upload(waiting) == StovaBackupManager::Outcome::Failed)
        reactToAccountError(mOBUpload.lastError());
}
