// Out-of-box folders: folders outside the sync folder whose files are kept
// in the database's out-of-box rows and go up to the account's out-of-box
// folder of this computer. The list lies in the sync root list; a change of
// that file is looked at by the tick.
#include "KavoraSync/Engine/MainSyncController.h"

#include "KavoraSync/Engine/ExcludedFilesCollections.h"
#include "KavoraSync/Engine/OutOfBoxFolders.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QFileInfo>

QSet<QString> MainSyncController::readOBFolderList() const
{
    return OutOfBoxFolders::read(mPaths.pathForApplicationFile(112), mAccount.syncUser, mAccount.syncRoot);
}

void MainSyncController::setOBFolderList()
{
    mOBList.setPath(mPaths.pathForApplicationFile(112));
    mOBFolderList = readOBFolderList();
    // What changed in the folders while the engine was stopped.
    startOBFolderEnumeration(mOBFolderList);
}

void MainSyncController::checkForOBFolders()
{
    if (!mOBList.changed())
        return;
    const QSet<QString> now = readOBFolderList();
    const QSet<QString> removed = mOBFolderList - now;
    const QSet<QString> added = now - mOBFolderList;
    mOBFolderList = now;
    // The folder itself has no row, so its path takes every row below it.
    for (const QString &folder : removed) {
        SyncTrace::daemon(QStringLiteral("OB : %1 left the out-of-box folders").arg(folder));
        mDBManager->addOBFileToDelete(folder);
    }
    startOBFolderEnumeration(added);
}

void MainSyncController::startOBFolderEnumeration(const QSet<QString> &folders)
{
    mOutOfBox->watch(mOBFolderList);
    if (folders.isEmpty())
        return;
    SyncTrace::daemon(QStringLiteral("OB : Folder Enumeration Started for Console : %1 User : %2")
                          .arg(mAccount.consoleUser, mAccount.syncUser));
    for (const QString &folder : folders)
        mOutOfBox->walk(folder);
}

void MainSyncController::runOBUploads()
{
    if (mOBFolderList.isEmpty() || mPaused)
        return;
    mOutOfBox->takeQueuedChanges();
    double total = 0;
    const QStringList waiting = mDB.SlectAllOBFilesTobackupFrom(mDatabaseFolder, mAccount.syncUser, &total);
    if (waiting.isEmpty())
        return;
    if (mOutOfBox->upload(waiting) == StovaBackupManager::Outcome::Failed)
        reactToAccountError(mOBUpload.lastError());
}
