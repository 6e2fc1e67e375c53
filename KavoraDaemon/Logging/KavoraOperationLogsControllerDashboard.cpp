// What a backup tells the remote-management dashboard: its status, in
// progress at the start and the final code at the end, through the hub of
// the operation's profile; and what a backup or restore shows a watching
// browser while it runs.
#include "KavoraOperationLogsController.h"

#include "ConnectedChannels.h"
#include "NotificationCenter.h"
#include "RemoteDashboardProgress.h"

void KavoraOperationLogsController::createDashboardLogs()
{
    if (mLogsDataModel->LogsUpdateType() != 1)
        updateDashboardLogsWithProgress(1, 0);
}

// A scheduled backup that was skipped writes no status over the one a
// running backup of the profile reports; the running backup is not looked
// up here, so a skipped one reports nothing.
bool KavoraOperationLogsController::shouldUpdateAccountDashboardLogs() const
{
    return mLogsDataModel->LogsUpdateType() != 1;
}

void KavoraOperationLogsController::updateDashboardLogsWithProgress(int inProgress, qint64 status)
{
    if (!isBackup() || mOpDataModel->operationStartType() == KavoraOperationDataModel::Continuous)
        return;
    // The result first, for the alerts of the profile's status record (the
    // hub's final status carries them) and an administrator's console.
    if (inProgress != 1)
        postBackupResult(status);
    // The profile's hub may serve another account after a switch: a
    // dashboard learns only of its own account's backups.
    const std::shared_ptr<ConnectedChannels> hub = ConnectedChannels::forProfile(mLogsDataModel->profile());
    if (hub && hub->userName().compare(mUserObject.userName(), Qt::CaseInsensitive) == 0)
        hub->updateDashboardStatus(inProgress, status);
}

void KavoraOperationLogsController::postBackupResult(qint64 status)
{
    // The status names the destination (online "_0", local "_1"); a
    // failure's description becomes the dashboard's alert.
    QVariantMap data{{QStringLiteral("Status"), QStringLiteral("%1_%2").arg(status).arg(
                                                    mOpDataModel->operationType() == KavoraOperationDataModel::LocalBackup ? 1 : 0)}};
    if (status != 0 && mErrorDataModel && !mErrorDataModel->errorDescription.isEmpty())
        data.insert(QStringLiteral("AlertString"), mErrorDataModel->errorDescription);
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("logOperationStatus"),
                                                          {{QStringLiteral("UserName"), mUserObject.userName()},
                                                           {QStringLiteral("ProfileName"), mLogsDataModel->profile()},
                                                           {QStringLiteral("Type"), QStringLiteral("BackupStatus")},
                                                           {QStringLiteral("Data"), data}});
}

void KavoraOperationLogsController::startUpdatingRemoteWithPreparingFileList()
{
    const int type = mOpDataModel->operationType();
    if (type < 0 || type > 3)
        return;
    mRemoteProgress = RemoteDashboardProgress::create(mLogsDataModel->profile(), mUserObject.userName(), type);
    mRemoteProgress->startPreparing();
}

void KavoraOperationLogsController::sendRemoteOperationProgressWithData(const QVariantMap &operationData)
{
    if (mRemoteProgress)
        mRemoteProgress->sendProgress(operationData.value(QStringLiteral("progressData")).toMap(),
                                      operationData.value(QStringLiteral("enumCompleted"), true).toBool());
}

void KavoraOperationLogsController::completeUpdatingRemoteProgressChannel()
{
    if (mRemoteProgress)
        mRemoteProgress->complete();
}
