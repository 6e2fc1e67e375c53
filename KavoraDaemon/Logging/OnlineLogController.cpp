/*
 * Keeps one process-wide upload setup that several threads may change: the setters and the getter
 * here each hold mMutex while they touch mSetup.
 */
#include "KavoraDaemon/Logging/OnlineLogController.h"

OnlineLogController *OnlineLogController::SharedOnlineLogController()
{
    static OnlineLogController *const controller = new OnlineLogController;
    return controller;
}

void OnlineLogController::setUploadAccount(const Setup &account)
{
    QMutexLocker lock(&mMutex);
    Setup setup = account;
    // The four run fields are carried over from the current setup before the whole struct is
    // replaced, so a new account does not wipe a running operation's start time or folder.
    setup.operationStartTime = mSetup.operationStartTime;
    setup.status = mSetup.status;
    setup.sessionFolder = mSetup.sessionFolder;
    setup.isCDP = mSetup.isCDP;
    mSetup = setup;
}

void OnlineLogController::SetSessionPath(const QString &folder)
{
    QMutexLocker lock(&mMutex);
    mSetup.sessionFolder = folder;
}

void OnlineLogController::setOperationStartTime(const QString &time)
{
    QMutexLocker lock(&mMutex);
    mSetup.operationStartTime = time;
}

QString OnlineLogController::operationStartTime() const
{
    QMutexLocker lock(&mMutex);
    return mSetup.operationStartTime;
}
