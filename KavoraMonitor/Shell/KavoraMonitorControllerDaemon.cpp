// What the daemon says on the command channel, and the scheduled job the
// monitor follows through its progress reports.
#include "CommonSources/Utility/BandwidthThrottleSettings.h"
#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/Utility/KVDaemonMessageCodes.h"
#include "KavoraMonitor/DaemonLink/KVMonitorDaemonLink.h"
#include "KavoraMonitor/Shell/KVMonitorLoginItem.h"
#include "CommonSources/Utility/KVOpenWindowRequest.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "KavoraMonitor/Shell/KVMonitorUpdater.h"
#include "KavoraMonitor/Shell/KVStatusPopup.h"
#include "CommonSources/LogPage/LogViewController.h"
#include "KavoraMonitor/Logs/ViewLogWindowController.h"
#include "KavoraMonitor/Shell/KavoraMonitorController.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Progress report types.
enum ProgressType { Started = 0, ProgressData = 1, EnumCompleted = 2, Retrying = 3, Paused = 4, Resumed = 5, Completed = 6 };

} // namespace

void KavoraMonitorController::didReceiveIPCMessage(const QVariantList &message)
{
    const QString name = message.value(0).toString();
    if (name == QLatin1String("Progress"))
        return;
    const QVariant data = message.value(1);
    using D = KVDaemonMessageCodes;
    switch (D::monitorMessageEnum(name)) {
    case D::ShowDesktopNotification: {
        const QVariantMap details = data.toMap();
        const QString error = details.value(QStringLiteral("ErrorMessage")).toString();
        if (error.contains(QLatin1String("Device deleted from account"))) {
            mScheduleBackupRunning = false;
            setStatusMenuToolTipWithMessage(QStringLiteral(""), QString());
        }
        showJobNotice(details);
        break;
    }
    case D::SetToolTip:
        setStatusMenuToolTipWithMessage(data.toMap().value(QStringLiteral("message")).toString(), QString());
        break;
    case D::ScheduledBackupStatus: {
        const QString state = data.toMap().value(QStringLiteral("message")).toString();
        if (state == QLatin1String("Start"))
            isOperationInProgress = true;
        else if (state == QLatin1String("Terminate"))
            isOperationInProgress = false;
        break;
    }
    case D::OpenWindowforUpgrade:
    case D::OpenWindowToViewFile:
        openForDaemon({{QStringLiteral("type"), name}, {QStringLiteral("data"), data}});
        break;
    case D::SetPauseState:
        if (!mIsSchedulePaused)
            receivedPauseForScheduleOperation();
        break;
    case D::SetResumeState:
        if (mIsSchedulePaused)
            resetViewAfterPauseForScheduleOperation();
        break;
    case D::SetPermisson:
        DistributedNotificationCenter::defaultCenter()->postNotificationName(
            TRLocalizedString(QStringLiteral("gotPermissionInfo")));
        break;
    case D::logoutOnMachineDelete:
        if (mIsSyncEnabled)
            disableSync();
        break;
    case D::UpdateLoginItem:
        manageLaunchOnStartup();
        break;
    case D::RemoteManage:
        remoteManage(data.toMap());
        break;
    case D::InProgressLog:
        receiveInProgressLog(data.toMap());
        break;
    case D::OperationUnderway:
        operationRefusedByTheDaemon(data.toMap());
        break;
    default:
        break;
    }
}

// The daemon runs nothing in the user's session: it asks the monitor to open
// a page or a log as the user. Only the typed request is taken (an https
// page, an absolute file path); anything else, a command line above all,
// is only traced.
void KavoraMonitorController::openForDaemon(const QVariantMap &request)
{
    const QString name = request.value(QStringLiteral("type")).toString();
    if (!KVOpenWindowRequest::isValid(request)) {
        KVMonitorTrace::log(QStringLiteral("Ignored a request to open from the daemon (%1)").arg(name));
        return;
    }
    const QVariantMap data = request.value(QStringLiteral("data")).toMap();
    const QUrl target = name == QLatin1String("OpenWindowforUpgrade")
                            ? QUrl(data.value(QStringLiteral("url")).toString(), QUrl::StrictMode)
                            : QUrl::fromLocalFile(data.value(QStringLiteral("path")).toString());
    KVMonitorTrace::log(QStringLiteral("Opening for the daemon (%1)").arg(name));
    QDesktopServices::openUrl(target);
}

// A job's end, with the sync state as the menu shows it.
void KavoraMonitorController::showJobNotice(const QVariantMap &details)
{
    // Show Status gives the last job's counts beside the next job.
    const QString account = details.value(QStringLiteral("Username")).toString();
    if (details.contains(QStringLiteral("TotalCount")) && !details.contains(QStringLiteral("ErrorMessage"))
        && (account.isEmpty() || account == mAccount)) {
        mLastJobCounts.clear();
        for (const char *key : {"ScheduledType", "isLocalBackup", "TotalCount", "SyncFileCount", "SuccessCount", "FailureCount"})
            if (details.contains(QLatin1String(key)))
                mLastJobCounts.insert(QLatin1String(key), details.value(QLatin1String(key)));
        mLastJobCountsAccount = mAccount;
    }
    QVariantMap notice = details;
    // The quota of the account in the words and figures of every window,
    // not the daemon's own count and units.
    if (!mAccount.isEmpty() && (account.isEmpty() || account == mAccount) && notice.contains(QStringLiteral("UsedQuota")))
        insertQuotaDetails(notice);
    if (mIsSyncEnabled && !syncDaemonTooltip.isEmpty())
        notice.insert(QStringLiteral("SyncStatus"), syncDaemonTooltip);
    statusPopup()->displayDesktopNotfn(false, false, notice);
}

// The daemon sends the profile's running operations; one of another account
// signed in before on this profile is not shown.
void KavoraMonitorController::receiveInProgressLog(const QVariantMap &details)
{
    const QString account = details.value(QStringLiteral("username")).toString();
    if (!account.isEmpty() && account != mAccount)
        return;
    KVMonitorTrace::log(QStringLiteral("InProgressLog received: %1 %2")
                            .arg(details.value(QStringLiteral("OperationCode")).toString(), details.value(QStringLiteral("Status")).toString()));
    initLogView();
    viewLogWindowController->logViewController()->receivelogNotification(details);
}

// The account's operation of that kind runs already (the application's, or
// another profile's): the user hears why nothing starts, and the monitor
// stops waiting for the run it asked for, so that the other run's reports
// are not shown as its own.
void KavoraMonitorController::operationRefusedByTheDaemon(const QVariantMap &details)
{
    const QString account = details.value(QStringLiteral("UserName")).toString();
    if (account != mAccount && account != mScheduler.currentscheduleuser())
        return;
    const bool restore = details.value(QStringLiteral("operationKind")).toString() == QLatin1String("Restore");
    KVMonitorTrace::log(QStringLiteral("%1 start refused by the daemon as one runs already").arg(restore ? QStringLiteral("Restore") : QStringLiteral("Backup")));
    if (!mScheduleBackupRunning)
        mScheduler.setCurrentScheduleUser();
    alert(TRLocalizedString(restore ? QStringLiteral("Unable to proceed as another instance of the restore operation is underway.")
                                    : QStringLiteral("Unable to proceed as the backup operation is underway.")));
}

void KavoraMonitorController::daemonLinkLost()
{
    const QString reason = mLink->unreachableReason();
    KVMonitorTrace::log(reason.isEmpty() ? QStringLiteral("Daemon link lost") : QStringLiteral("Daemon link lost: %1").arg(reason));
    if (!viewLogWindowController)
        return;
    LogViewController *logs = viewLogWindowController->logViewController();
    logs->removeInprogressLog();
    // A second drop before a connection held keeps what is still untold.
    const QStringList shown = logs->inProgressOperations();
    if (shown.isEmpty())
        return;
    mLink->setInProgress(shown);
    KVMonitorTrace::log(QStringLiteral("Daemon link lost; shown running: %1").arg(shown.join(QStringLiteral(", "))));
}

// The dashboard's orders, handed on by the daemon.
void KavoraMonitorController::remoteManage(const QVariantMap &order)
{
    const QString channel = order.value(QStringLiteral("ChannelType")).toString();
    // The install order: the update check fetches the newest release,
    // which the daemon installs only when signed and newer.
    if (channel == QLatin1String("remoteInstall")) {
        if (mUpdater)
            mUpdater->remoteInstall();
        return;
    }
    const QString application = TRLocalizedString(QStringLiteral("ApplicationFullName"));
    if (channel == QLatin1String("updateprogress")) {
        const QString text = TRLocalizedString(QStringLiteral("%1 is updating")).arg(application);
        setStatusMenuToolTipWithMessage(text, QString());
        emit noticeRequested(application, text, QString());
        return;
    }
    if (mAccount.isEmpty())
        return;
    if (channel == QLatin1String("StartStop")) {
        // The dashboard switched web access for this computer: the item,
        // the keep-alive marker and the user's choice follow it.
        const bool on = !order.value(QStringLiteral("disable")).toBool();
        showWebAccess(on);
        setKeepAlive(on, isStovaAccount());
        writeWebManagementState(on, mAccount);
    } else if (channel == QLatin1String("DeleteLog")) {
        initLogView();
        viewLogWindowController->logViewController()->deleteLogFromRemote(order.value(QStringLiteral("logFile")).toString(),
                                                                         order.value(QStringLiteral("operation")).toString());
    }
}

// The monitor starts with the desktop session unless the account's
// settings say "launchOnStartup" 0.
void KavoraMonitorController::manageLaunchOnStartup()
{
    const QVariantMap settings =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("AppDefaultSettings"), {mEnvironment.home})).toMap();
    const QVariant launch = settings.value(mAccount).toMap().value(QStringLiteral("launchOnStartup"));
    const bool on = !launch.isValid() || launch.toInt() != 0;
    if (!KVMonitorLoginItem::set(mEnvironment.home, on, QCoreApplication::applicationFilePath()))
        KVMonitorTrace::log(QStringLiteral("The login item could not be %1").arg(on ? QStringLiteral("added") : QStringLiteral("removed")));
}

void KavoraMonitorController::reloadPreferencesFromApp()
{
    setStatusMenuIconForState(kIconSyncReset);
    manageLaunchOnStartup();
}

void KavoraMonitorController::sendDataToDaemonForCoreOperationWithDetails(const QVariantMap &details, int action)
{
    if (!mLink)
        return;
    QVariantMap request = details;
    const QString account = mScheduler.currentscheduleuser().isEmpty() ? mAccount : mScheduler.currentscheduleuser();
    request.insert(QStringLiteral("profileName"), mEnvironment.profile);
    request.insert(QStringLiteral("userName"), account);
    request.insert(QStringLiteral("operationStartType"), 1);
    request.insert(QStringLiteral("actionType"), action);
    request.insert(QStringLiteral("operationType"), mScheduler.currentScheduleType() == 1 ? 2 : 0);
    request.insert(QStringLiteral("serverType"),
                   mUserDetails.value(QStringLiteral("dedup")).toString().compare(QLatin1String("on"), Qt::CaseInsensitive) == 0
                       ? 1
                       : 0);
    if (!request.contains(QStringLiteral("operationDetailedType")))
        request.insert(QStringLiteral("operationDetailedType"), 0);
    if (!request.contains(QStringLiteral("operationData")))
        request.insert(QStringLiteral("operationData"), QVariantMap());
    mLink->sendData(QStringLiteral("clientCoreOperation"), request);
}

void KavoraMonitorController::didReceiveIPCMessageOperationForProgress(const QVariantMap &report)
{
    const QString user = report.value(QStringLiteral("userName")).toString();
    if (user != mScheduler.currentscheduleuser()) {
        if (!mScheduler.currentscheduleuser().isEmpty())
            return;
        mScheduler.isScheduleBackupInProgress();
        // The daemon may report its scheduled job before the archive marks
        // it running: a scheduled job of this monitor's account is followed.
        const bool ownScheduledJob = user == mAccount && report.value(QStringLiteral("operationStartType")).toInt() == 1;
        if (user != mScheduler.currentscheduleuser() && !ownScheduledJob)
            return;
        if (ownScheduledJob)
            mScheduler.followAccount(user);
    }
    switch (report.value(QStringLiteral("progressType")).toInt()) {
    case Started:
        operationStarted(report);
        break;
    case ProgressData:
        operationProgressData(report);
        break;
    case EnumCompleted:
        mProgressWindow->showEnumerationCompleted();
        break;
    case Retrying:
        mProgressWindow->showPhase(QStringLiteral("Retrying..."));
        break;
    case Paused:
        receivedPauseForScheduleOperation();
        break;
    case Resumed:
        resetViewAfterPauseForScheduleOperation();
        break;
    case Completed:
        resetSchedulerProgress(report);
        break;
    default:
        break;
    }
}

// The daemon reports every job it runs for the account alike; a job of the
// schedule is one its scheduler started, and the scheduler marks it running
// in the schedule archive before it starts it. A start of the tray's Backup
// Now has no running record there.
bool KavoraMonitorController::isScheduledRun(const QVariantMap &report) const
{
    if (report.value(QStringLiteral("operationStartType")).toInt() != 1)
        return false;
    const auto running = mScheduler.getRunningSchedule();
    return running && running->kavoraUserName() == report.value(QStringLiteral("userName")).toString();
}

QString KavoraMonitorController::runningJobText() const
{
    if (mRunIsScheduled)
        return mRunOperationType >= 2 ? QStringLiteral("Scheduled Restore is in progress.") : QStringLiteral("Scheduled Backup is in progress.");
    return mRunOperationType >= 2 ? QStringLiteral("Restore is in progress.") : QStringLiteral("Backup is in progress.");
}

void KavoraMonitorController::showJobItems()
{
    const bool byHand = mScheduleBackupRunning && !mRunIsScheduled;
    const bool restore = mRunOperationType >= 2;
    QString pause;
    QString stop;
    if (!byHand) {
        pause = mIsSchedulePaused ? QStringLiteral("Resume the scheduled job") : QStringLiteral("Pause the scheduled job");
        stop = QStringLiteral("Stop the scheduled job");
    } else {
        pause = mIsSchedulePaused ? QStringLiteral("Resume the backup") : QStringLiteral("Pause the backup");
        stop = restore ? QStringLiteral("Stop the restore") : QStringLiteral("Stop the backup");
    }
    mItems.value(kTagPauseScheduledJob)->setText(TRLocalizedString(pause));
    mItems.value(kTagStopScheduledJob)->setText(TRLocalizedString(stop));
}

QString KavoraMonitorController::stopQuestionText() const
{
    if (!mScheduleBackupRunning || mRunIsScheduled)
        return TRLocalizedString(QStringLiteral("Are you sure you wish to stop the scheduled job operation?"));
    // The application's own question before it stops a backup.
    if (mRunOperationType < 2)
        return TRLocalizedString(QStringLiteral("Stop the backup now?\nWhat is backed up so far stays in your account; the rest goes up "
                                                "with the next backup."));
    return TRLocalizedString(QStringLiteral("Stop the restore now?\nWhat is restored so far stays where it is."));
}

void KavoraMonitorController::operationStarted(const QVariantMap &report)
{
    mScheduleBackupRunning = true;
    mRunIsScheduled = isScheduledRun(report);
    mRunOperationType = report.value(QStringLiteral("operationType")).toInt();
    // Restores cannot be paused.
    mItems.value(kTagPauseScheduledJob)->setEnabled(mRunOperationType < 2);
    mItems.value(kTagStopScheduledJob)->setEnabled(true);
    showJobItems();
    mLastJobFailed = false;
    updateAttention();
    mPercentageText.clear();
    const QVariantMap data = report.value(QStringLiteral("operationData")).toMap();
    mProgressWindow->setUpForOperation(report.value(QStringLiteral("userName")).toString(), mRunOperationType,
                                       data.contains(QStringLiteral("showPercentage")), mRunIsScheduled);
    mProgressWindow->showBandwidth(getBandwidthThrottleVale(report.value(QStringLiteral("userName")).toString()));
    setStatusMenuToolTipWithMessage(runningJobText(), QString());
    if (data.value(QStringLiteral("pauseState")).toBool())
        receivedPauseForScheduleOperation();
}

// The daemon's preference file is readable by all and holds no secret.
QString KavoraMonitorController::getCurrentBandwidthThrottleValeKey(const QString &account)
{
    const QVariantMap entry = BandwidthThrottleSettings::entryOf(
        PropertyList::readFile(TRLocalizedString(QStringLiteral("DeamonPreferencePath"))).toMap(), account);
    return BandwidthThrottleSettings::keyInForce(entry, TRLocalizedString(QStringLiteral("SystemIdleStateFilePath")));
}

QString KavoraMonitorController::getBandwidthThrottleVale(const QString &account)
{
    const QVariantMap entry = BandwidthThrottleSettings::entryOf(
        PropertyList::readFile(TRLocalizedString(QStringLiteral("DeamonPreferencePath"))).toMap(), account);
    return BandwidthThrottleSettings::valueOf(entry, getCurrentBandwidthThrottleValeKey(account)).toString();
}

void KavoraMonitorController::operationProgressData(const QVariantMap &report)
{
    // The monitor started while the job ran: its first report sets it up.
    if (!mScheduleBackupRunning)
        operationStarted(report);
    mRunIsScheduled = isScheduledRun(report);
    mProgressWindow->setScheduled(mRunIsScheduled);
    showJobItems();
    const QVariantMap progress =
        report.value(QStringLiteral("operationData")).toMap().value(QStringLiteral("progressData")).toMap();
    const QVariant percentage = progress.value(QStringLiteral("percentage"));
    if (percentage.isValid() && percentage.toDouble() > 0)
        mPercentageText = QStringLiteral("%1 %").arg(qRound(percentage.toDouble()));
    mProgressWindow->showProgress(progress);
    showProgressTooltip();
}

void KavoraMonitorController::showProgressTooltip()
{
    // Past the pause, the running line names the job's kind anew.
    const bool runningLine = kavoraDaemonTooltip.endsWith(QLatin1String(" is in progress."));
    setStatusMenuToolTipWithMessage(runningLine ? runningJobText() : kavoraDaemonTooltip, QString());
}

void KavoraMonitorController::receivedPauseForScheduleOperation()
{
    mIsSchedulePaused = true;
    mProgressWindow->showPaused(true);
    showJobItems();
    setStatusMenuIconForState(kIconPaused);
    setStatusMenuToolTipWithMessage(mRunIsScheduled ? QStringLiteral("Your scheduled job is paused.") : QStringLiteral("Your backup is paused."),
                                    QString());
}

void KavoraMonitorController::resetViewAfterPauseForScheduleOperation()
{
    mIsSchedulePaused = false;
    mProgressWindow->showPaused(false);
    showJobItems();
    setStatusMenuIconForState(kIconNormal);
    setStatusMenuToolTipWithMessage(runningJobText(), QString());
}

void KavoraMonitorController::resetSchedulerProgress(const QVariantMap &report)
{
    resetViewAfterPauseForScheduleOperation();
    mScheduleBackupRunning = false;
    mItems.value(kTagPauseScheduledJob)->setEnabled(false);
    mItems.value(kTagStopScheduledJob)->setEnabled(false);
    showJobItems();
    mProgressWindow->reset();
    mPercentageText.clear();
    mScheduler.setCurrentScheduleUser();
    const int status = report.value(QStringLiteral("operationData")).toMap().value(QStringLiteral("completionStatus")).toInt();
    mLastJobFailed = status != 0;
    updateAttention();
    const QString application = TRLocalizedString(QStringLiteral("ApplicationFullName"));
    const QString failed = mRunIsScheduled ? QStringLiteral("The last scheduled backup failed.") : QStringLiteral("The last backup failed.");
    setStatusMenuToolTipWithMessage(mLastJobFailed ? failed : application, QString());
}

void KavoraMonitorController::pauseResume(QAction *item)
{
    if (!item || item->data().toInt() != kTagPauseScheduledJob)
        return;
    // By the item's resume words in the language shown: a French "Suspendre"
    // holds no English "pause".
    const QString text = item->text();
    const bool resume = text == TRLocalizedString(QStringLiteral("Resume the scheduled job"))
                        || text == TRLocalizedString(QStringLiteral("Resume the backup"));
    if (!resume)
        pauseScheduledJob();
    else
        resumeScheduledJob();
}

void KavoraMonitorController::pauseScheduledJob()
{
    sendDataToDaemonForCoreOperationWithDetails({}, 1);
    receivedPauseForScheduleOperation();
}

void KavoraMonitorController::resumeScheduledJob()
{
    sendDataToDaemonForCoreOperationWithDetails({}, 2);
    resetViewAfterPauseForScheduleOperation();
}

void KavoraMonitorController::showOngoingProgress()
{
    if (!mScheduleBackupRunning) {
        alert(QStringLiteral("No backup operation is in progress"));
        return;
    }
    mProgressWindow->show();
    mProgressWindow->raise();
    mProgressWindow->activateWindow();
}

void KavoraMonitorController::stopRunningSchedule()
{
    auto *question = new QMessageBox(QMessageBox::Question, TRLocalizedString(QStringLiteral("ApplicationFullName")),
                                     stopQuestionText(),
                                     QMessageBox::Yes | QMessageBox::No, mProgressWindow);
    question->setObjectName(QStringLiteral("stopScheduleQuestion"));
    // The buttons say what they do, as the application's do.
    question->button(QMessageBox::Yes)->setText(TRLocalizedString(QStringLiteral("Stop")));
    question->button(QMessageBox::No)->setText(TRLocalizedString(QStringLiteral("Continue")));
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::finished, this, [this](int answer) {
        if (answer == QMessageBox::Yes)
            sendDataToDaemonForCoreOperationWithDetails({}, 3);
    });
    question->open();
}

// The schedule archive is the daemon's (root's) file: the monitor asks the
// daemon to start the account's job at once, and follows it like a
// scheduled one.
void KavoraMonitorController::backupNow()
{
    if (!isSignedIn()) {
        alert(QStringLiteral("Please login to the %1 and configure a backup set")
                                 .arg(TRLocalizedString(QStringLiteral("ApplicationFullName"))));
        return;
    }
    // The application is backing the same account up.
    const QVariantMap status = PropertyList::readFile(pathForApplicationFile(8)).toMap();
    if (status.value(QStringLiteral("Interactive")).toString() == mAccount) {
        alert(QStringLiteral("Backup is in progress. Wait till it is complete to begin the backup on this machine."));
        return;
    }
    if (mScheduleBackupRunning || mScheduler.isScheduleBackupInProgress()) {
        alert(QStringLiteral("Immediate schedule has already been scheduled. Please try after it completes."));
        return;
    }
    mScheduler.followAccount(mAccount);
    sendDataToDaemonForCoreOperationWithDetails({}, 0);
}
