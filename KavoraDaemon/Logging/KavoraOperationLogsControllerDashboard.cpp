// What a backup tells the remote-management dashboard: its status, in
// progress at the start and the final code at the end, through the hub of
// the operation's profile; and what a backup or restore shows a watching
// browser while it runs.
#include "KavoraDaemon/Logging/KavoraOperationLogsController.h"

#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "Platform/NotificationCenter.h"
#include "KavoraDaemon/RemoteSession/RemoteDashboardProgress.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRUtility.h"

#include <mutex>

// Passes the start pair (1, 0) on to updateDashboardLogsWithProgress, which itself drops restores
// and continuous runs. An update type of 1 marks a schedule backup that was skipped, so no start
// is announced for a run that doesn't take place.
void KavoraOperationLogsController::createDashboardLogs()
{
    if (mLogsDataModel->LogsUpdateType() != 1)
        updateDashboardLogsWithProgress(1, 0);
}

namespace {

// Guards gRunningBackupCheck, which every controller of the process shares; the setter and
// isBackupRunningFor both take it.
std::mutex gRunningBackupCheckLock;
KavoraOperationLogsController::RunningBackupCheck gRunningBackupCheck;

bool isBackupRunningFor(const QString &account, const QString &profile)
{
    KavoraOperationLogsController::RunningBackupCheck check;
    {
        // The check is copied under the lock and called after its release. A slow check then
        // doesn't hold up the setter, and a check that calls setRunningBackupCheck itself can't
        // deadlock on this non-recursive mutex.
        std::lock_guard lock(gRunningBackupCheckLock);
        check = gRunningBackupCheck;
    }
    // With no check installed the answer is false, so shouldUpdateAccountDashboardLogs lets the
    // status through.
    return check && check(account, profile);
}

} // namespace

void KavoraOperationLogsController::setRunningBackupCheck(RunningBackupCheck check)
{
    std::lock_guard lock(gRunningBackupCheckLock);
    gRunningBackupCheck = std::move(check);
}

bool KavoraOperationLogsController::shouldUpdateAccountDashboardLogs() const
{
    // False needs both conditions: a skipped schedule backup and a running backup of the same
    // account and profile. Sending the skipped job's final status then would tell the dashboard
    // that the profile's backup had ended while it is still running.
    if (mLogsDataModel->LogsUpdateType() != 1 || !isBackupRunningFor(mUserObject.userName(), mLogsDataModel->profile()))
        return true;
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
        QStringLiteral("[Schedule Backup Skip] Skipping sending dashboard status for skipped schedule backup as ongoing "
                       "backup of same profile"),
        true);
    return false;
}

// An inProgress of 1 reports a start and ignores status; any other value reports the end with
// status as its final code.
void KavoraOperationLogsController::updateDashboardLogsWithProgress(int inProgress, qint64 status)
{
    if (!isBackup() || mOpDataModel->operationStartType() == KavoraOperationDataModel::Continuous)
        return;
    if (inProgress != 1) {
        const bool local = mOpDataModel->operationType() == KavoraOperationDataModel::LocalBackup;
        // Without an error model the alert is empty, and the end report then carries no
        // AlertString.
        reportBackupEndToDashboard(mUserObject.userName(), mLogsDataModel->profile(), status, local,
                                   mErrorDataModel ? mErrorDataModel->errorDescription : QString());
        return;
    }
    reportBackupStartToDashboard(mUserObject.userName(), mLogsDataModel->profile());
}

void KavoraOperationLogsController::reportBackupStartToDashboard(const QString &user, const QString &profile)
{
    // The local shared pointer keeps the hub alive through the call. A profile without a hub, or
    // with one serving another account, gets no start status, and nothing is stored for later
    // here.
    const std::shared_ptr<ConnectedChannels> hub = ConnectedChannels::forProfile(profile);
    if (hub && hub->userName().compare(user, Qt::CaseInsensitive) == 0)
        hub->updateDashboardStatus(1, 0);
}

// Status joins the code and the local flag: code 0 of an online backup gives "0_0", code 5 of a
// local one "5_1".
void KavoraOperationLogsController::reportBackupEndToDashboard(const QString &user, const QString &profile, qint64 status,
                                                               bool local, const QString &alert)
{
    // The result first, for the alerts of the profile's status record (the
    // hub's final status carries them) and an administrator's console.
    QVariantMap data{{QStringLiteral("Status"), QStringLiteral("%1_%2").arg(status).arg(local ? 1 : 0)}};
    // An alert text that comes with code 0 is dropped, so a successful run never raises an alert.
    if (status != 0 && !alert.isEmpty())
        data.insert(QStringLiteral("AlertString"), alert);
    // Posted whether or not the profile has a hub, since its observers don't depend on a connected
    // dashboard.
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("logOperationStatus"),
                                                          {{QStringLiteral("UserName"), user},
                                                           {QStringLiteral("ProfileName"), profile},
                                                           {QStringLiteral("Type"), QStringLiteral("BackupStatus")},
                                                           {QStringLiteral("Data"), data}});
    // The profile's hub may serve another account after a switch: a
    // dashboard learns only of its own account's backups.
    const std::shared_ptr<ConnectedChannels> hub = ConnectedChannels::forProfile(profile);
    if (hub && hub->userName().compare(user, Qt::CaseInsensitive) == 0)
        hub->updateDashboardStatus(0, status);
}

void KavoraOperationLogsController::sendLastActivityStatusAdminNotification()
{
    if (!mUserObject.isSubAccount())
        return;
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("logOperationStatus"),
                                                          {{QStringLiteral("UserName"), mUserObject.userName()},
                                                           {QStringLiteral("ProfileName"), mLogsDataModel->profile()},
                                                           {QStringLiteral("Type"), QStringLiteral("LastActivity")}});
}

void KavoraOperationLogsController::updateLastStatusInAdminConsoleLogs()
{
    writeOperationTraceWithString(QStringLiteral("Update last status in admin console logs"), true);
    const QString user = mUserObject.userName();
    const QString profile = mLogsDataModel->profile();
    // The status is kept locally only when neither a hub nor the polling flow is there to deliver
    // it.
    if (ConnectedChannels::forProfile(profile) || TRUtility::shouldFollowPollingFlowForUser(user, profile))
        return;
    TRBackupProgressLogger::progressLogger()->logRemoteTrace(QStringLiteral("Update backup status locally as connected channel not found"),
                                                             true);
    // In the form the hub keeps a status the dashboard did not take.
    ConnectedChannels::keepLastBackupStatusForUser(
        user, QStringLiteral("%1_%2").arg(TRUtility::getCurrentGMTTimeInSeconds()).arg(mLogsDataModel->statusCode()));
}

void KavoraOperationLogsController::startUpdatingRemoteWithPreparingFileList()
{
    const int type = mOpDataModel->operationType();
    // Types 0 to 3 get a progress channel. For any other type mRemoteProgress stays as it was, and
    // while it is null the two methods below do nothing.
    if (type < 0 || type > 3)
        return;
    mRemoteProgress = RemoteDashboardProgress::create(mLogsDataModel->profile(), mUserObject.userName(), type);
    mRemoteProgress->startPreparing();
}

void KavoraOperationLogsController::sendRemoteOperationProgressWithData(const QVariantMap &operationData)
{
    // A missing enumCompleted counts as true, so a caller has to say so explicitly while files are
    // still being listed; a missing progressData is sent as an empty map.
    if (mRemoteProgress)
        mRemoteProgress->sendProgress(operationData.value(QStringLiteral("progressData")).toMap(),
                                      operationData.value(QStringLiteral("enumCompleted"), true).toBool());
}

void KavoraOperationLogsController::completeUpdatingRemoteProgressChannel()
{
    // The channel object stays in place after completion; the next start replaces it with a new
    // one.
    if (mRemoteProgress)
        mRemoteProgress->complete();
}
