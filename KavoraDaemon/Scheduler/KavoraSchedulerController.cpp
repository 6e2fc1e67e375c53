#include "KavoraDaemon/Scheduler/KavoraSchedulerController.h"

#include "KavoraDaemon/Scheduler/KavoraSchedulerText.h"

#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "KavoraDaemon/Scheduler/KavoraScheduleTimes.h"
#include "KavoraDaemon/Foundations/KVDesktopNotices.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/ProfileText.h"
#include "KavoraDaemon/Scheduler/KavoraSchedulerDaemonLink.h"
#include "Platform/PropertyList.h"
#include "Platform/RunLoopThread.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

using kavora::daemon::KavoraSchedulerController;

namespace {

constexpr int kCDPStopPolls = 41;

} // namespace

KavoraSchedulerController::KavoraSchedulerController(std::shared_ptr<KavoraSchedulerDaemonLink> link)
    : mLink(link ? std::move(link) : std::make_shared<KavoraSchedulerDaemonLink>())
{
}

KavoraSchedulerController::~KavoraSchedulerController()
{
    stopScheduleWatching();
}

void KavoraSchedulerController::trace(const QString &line) const
{
    TRBackupProgressLogger::progressLogger()->logScheduleTrace(line, true);
}

QString KavoraSchedulerController::homeOf(const QString &profile) const
{
    return profile.isEmpty() ? QString() : UserDatabase::homeDirectoryForUser(profile);
}

QString KavoraSchedulerController::readProfileText(const QString &profile, const QString &key, const QString &user,
                                                   const QString &name) const
{
    // The file lies in the user's home, which the user may fill with links:
    // it is read with the user's rights only.
    return ProfileText::read(KVProfileAccess::forUser(profile), TRLocalizedPath(key, {homeOf(profile), user}) + name).trimmed();
}

QVariantMap KavoraSchedulerController::userDefaultsFor(const QString &user, const QString &profile) const
{
    const QString home = homeOf(profile.isEmpty() ? mLink->consoleUser() : profile);
    if (home.isEmpty())
        return {};
    return PropertyList::readFile(TRLocalizedPath(QStringLiteral("ApplicationUserDefault"), {home}))
        .toMap()
        .value(user)
        .toMap();
}

// ================= start-up

void KavoraSchedulerController::inititalizeScheduler()
{
    trace(QStringLiteral("Initializing scheduler for the first time"));
    mSchedulerPlistPath = TRLocalizedString(QStringLiteral("SchedulerSettingsFile"));
    mInProgress = false;
    resettingOldSchedules();
    configureScheduledItems();
    checkForBatteryPower();
}

// Jobs written without a profile or with the old weekly frequency get what
// the watcher needs.
void KavoraSchedulerController::resettingOldSchedules()
{
    KavoraScheduleArchive::update(mSchedulerPlistPath, [this](QList<KavoraScheduleItem> &jobs, bool exists) {
        for (KavoraScheduleItem &job : jobs) {
            job = setUserNameAndProcessReferenceFile(job);
            if (job.frequency() == KavoraScheduleItem::kWeekly) {
                job.setFrequency(KavoraScheduleItem::kSelectedDays);
                job.setSelectedDaysForSchedule({job.scheduleTime().date().dayOfWeek() % 7});
            } else if (job.frequency() == KavoraScheduleItem::kSelectedDays && job.selectedDaysForSchedule().isEmpty()) {
                job.setSelectedDaysForSchedule({1, 2, 3, 4, 5});
            }
        }
        return exists;
    });
}

// Jobs left in progress or cancelled by the last run of the daemon wait
// again; one-time jobs whose time passed are dropped.
void KavoraSchedulerController::configureScheduledItems()
{
    const QDateTime now = mLink->now();
    const QString console = mLink->consoleUser();
    QStringList homeless;
    KavoraScheduleArchive::update(mSchedulerPlistPath, [&](QList<KavoraScheduleItem> &jobs, bool exists) {
        QList<KavoraScheduleItem> kept;
        for (KavoraScheduleItem job : std::as_const(jobs)) {
            if (job.status() == KavoraScheduleItem::kInProgress || job.status() == KavoraScheduleItem::kCancelled) {
                job.setStatus(KavoraScheduleItem::kWaiting);
            } else if (job.scheduleTime() < now && job.frequency() == KavoraScheduleItem::kImmediate
                       && (job.status() == KavoraScheduleItem::kWaiting || job.status() == KavoraScheduleItem::kCompleted)) {
                continue;
            }
            if (job.profileName().isEmpty()) {
                job.setProfileName(console);
                trace(QStringLiteral("Configuring item with profile name %1").arg(console));
            }
            job = setUserNameAndProcessReferenceFile(job);
            if (homeOf(job.profileName()).isEmpty())
                homeless << QStringLiteral("Home directory not found for user %1 for profile %2")
                                .arg(job.kavoraUserName(), job.profileName());
            kept.append(job);
        }
        jobs = kept;
        return exists;
    });
    for (const QString &line : std::as_const(homeless))
        trace(line);
}

// A list file named relative to a home folder is completed with the console
// user's home folder when the file is there, and a job name without its
// profile gets the console user's.
KavoraScheduleItem KavoraSchedulerController::setUserNameAndProcessReferenceFile(KavoraScheduleItem job) const
{
    const QString reference = job.processReferenceFile();
    if (reference.isEmpty() || QDir::isAbsolutePath(reference))
        return job;
    const QString console = mLink->consoleUser();
    const QString joined = QDir(homeOf(console)).filePath(reference);
    if (!homeOf(console).isEmpty() && QFileInfo::exists(joined))
        job.setProcessReferenceFile(joined);
    if (!job.username().contains(QLatin1String(": ")))
        job.setUsername(job.username() + QStringLiteral(": ") + console);
    return job;
}

void KavoraSchedulerController::startScheduleWatching()
{
    mThread = std::make_unique<RunLoopThread>(QStringLiteral("scheduleWatcher"));
    mThread->start();
    mThread->startTimer(mLink->tickSeconds() * 1000, [this] { readSchedulerSettingPlist(); });
}

void KavoraSchedulerController::stopScheduleWatching()
{
    if (mThread)
        mThread->stop();
}

// ================= one tick

void KavoraSchedulerController::readSchedulerSettingPlist()
{
    try {
        if (mInProgress) {
            watchRunningOperation();
            return;
        }
        const auto read = KavoraScheduleArchive::read(mSchedulerPlistPath);
        QList<KavoraScheduleItem> jobs = read.value_or(QList<KavoraScheduleItem>());
        checkForNoScheduledJobs(jobs);
        // One-time jobs ("run now") are looked at first; they no longer keep
        // every other job waiting.
        std::stable_partition(jobs.begin(), jobs.end(),
                              [](const KavoraScheduleItem &job) { return job.frequency() == KavoraScheduleItem::kImmediate; });
        const QDateTime now = mLink->now();
        for (const KavoraScheduleItem &job : std::as_const(jobs)) {
            if (homeOf(job.profileName()).isEmpty())
                continue;
            if (considerJob(job, now))
                return;
        }
    } catch (const std::exception &) {
        trace(QStringLiteral("Found Exception while reading Schedular plist"));
    }
}

// Looks at one job; true when the tick ends with it (it was started or
// refused).
bool KavoraSchedulerController::considerJob(const KavoraScheduleItem &job, const QDateTime &now)
{
    Considered considered{job, job.accountName(), job.profileName()};
    {
        QMutexLocker locker(&mLock);
        mCurrent = considered;
        mErrorMsg.clear();
    }
    mShouldAddViewLogsWithDetail = false;
    mLogsUpdateType = 0;
    const bool missedAllowed = isMissedJobAllowed(job);
    const bool inWindow = KavoraScheduleTimes::isInWindow(job, now);
    const bool due = job.status() == KavoraScheduleItem::kWaiting
                     && (job.scheduleBackupWillRestart() || inWindow || (missedAllowed && job.scheduleTime() < now));
    if (!due) {
        if (job.scheduleTime() < now)
            carryPassedTimeForward(job, now);
        else if (job.scheduleType() == KavoraScheduleItem::kBackupJob && job.backupType() == KavoraScheduleItem::kOnlineBackup)
            checkBackupFailurNotification(considered);
        return false;
    }
    trace(QStringLiteral("Considering Schedule operation as Schedule time occured or start missed job state set for "
                         "schedule Backup type %1 user %2 profile %3 scheduleBackupWillRestart %4 fifteenMinsDiffFlag "
                         "%5 StartMissedJobState %6")
              .arg(job.backupTypeString(), considered.user, considered.profile)
              .arg(int(job.scheduleBackupWillRestart()))
              .arg(int(inWindow))
              .arg(int(missedAllowed)));
    if (job.scheduleType() == KavoraScheduleItem::kBackupJob)
        stopStovaCDPBackup(considered);
    QFile::remove(TRLocalizedPath(QStringLiteral("RootUserFolder"), {considered.user}) + QStringLiteral("/NoScheduledJobs.txt"));
    if (!markJobInProgress(job))
        return false;
    considered.job.setStatus(KavoraScheduleItem::kInProgress);
    considered.job.setScheduleBackupWillRestart(false);
    {
        QMutexLocker locker(&mLock);
        mCurrent = considered;
    }
    if (!shouldStartScheduleOperationForCurrentScheduleItem(considered)) {
        trace(QStringLiteral("Skipping Schedule operation evrn after it was considered"));
        skipScheduleOperationDueToConfirmationFailureForScheduleItem(considered);
        return true;
    }
    startSceduleOperation(considered);
    return true;
}

bool KavoraSchedulerController::isMissedJobAllowed(const KavoraScheduleItem &job) const
{
    const QVariantMap settings = notificationDetailsForUser(job.kavoraUserName());
    if (job.backupType() == KavoraScheduleItem::kNoBackup && settings.contains(text("restoreStartMissedJobState")))
        return settings.value(text("restoreStartMissedJobState")).toBool();
    return settings.value(text("startMissedJobState")).toBool();
}

// Marks the job in progress and moves it to the end of the archive; false
// when it is no longer there (another program changed it meanwhile).
bool KavoraSchedulerController::markJobInProgress(const KavoraScheduleItem &job)
{
    bool found = false;
    KavoraScheduleArchive::update(mSchedulerPlistPath, [&](QList<KavoraScheduleItem> &jobs, bool) {
        const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const KavoraScheduleItem &stored) {
            return stored.isSameJob(job) && stored.status() == KavoraScheduleItem::kWaiting;
        });
        if (it == jobs.end())
            return false;
        KavoraScheduleItem marked = *it;
        jobs.erase(it);
        marked.setStatus(KavoraScheduleItem::kInProgress);
        marked.setScheduleBackupWillRestart(false);
        jobs.append(marked);
        found = true;
        return true;
    });
    return found;
}

void KavoraSchedulerController::stopStovaCDPBackup(const Considered &considered)
{
    const QVariantMap details{{text("profileName"), considered.profile}, {text("userName"), considered.user}};
    if (!mLink->isStovaCDPBackupRunning(details))
        return;
    mLink->stopStovaCDPBackup(details);
    for (int poll = 0; poll < kCDPStopPolls && mLink->isStovaCDPBackupRunning(details); ++poll)
        QThread::msleep(mLink->cdpStopPollMsecs());
}

void KavoraSchedulerController::setBackupUserDetailPlist(const Considered &considered)
{
    const QString path = TRLocalizedPath(QStringLiteral("LDBDetailsFilePath"), {considered.user});
    if (!QFileInfo::exists(path))
        return;
    QVariantMap details = PropertyList::readFile(path).toMap();
    details.insert(text("BKPTimestamp"), mLink->now().toString(Qt::ISODate));
    details.insert(text("IsScheduleBackupRun"), true);
    details.insert(text("ISAutosyncEnabled"), isAutosyncEnabledForUser(considered.user));
    PropertyList::writeFile(path, details);
}

QVariantMap KavoraSchedulerController::startRequest(const Considered &considered) const
{
    const KavoraScheduleItem &job = considered.job;
    const int accountType = mLink->typeOfUser(considered.user);
    QVariantMap request{{text("profileName"), considered.profile},
                        {text("userName"), considered.user},
                        {text("operationStartType"), 1},
                        {text("serverType"), accountType == 1 || accountType == 2 ? 1 : accountType == 3 ? 3 : 0},
                        {text("actionType"), 0}};
    QVariantMap operationData;
    if (job.scheduleType() == KavoraScheduleItem::kRestoreJob) {
        // A restore schedule saved while the restore page showed a local
        // backup restores from that backup's drive, with the set the page
        // kept for it.
        const QString drive = readProfileText(considered.profile, QStringLiteral("LocalRestoreDestinationDrivePath"), considered.user);
        request.insert(text("operationType"), drive.isEmpty() ? 2 : 3);
        request.insert(text("operationDetailedType"), 2);
        if (!drive.isEmpty())
            operationData.insert(text("localBackupDestination"), drive);
        const QString location =
            readProfileText(considered.profile, QStringLiteral("UserFolder"), considered.user, QStringLiteral("/RestorePath"));
        if (!location.isEmpty())
            operationData.insert(text("restoreLocation"), location);
    } else if (job.backupType() != KavoraScheduleItem::kNoBackup) {
        const int type = job.backupType();
        request.insert(text("operationType"), type == KavoraScheduleItem::kLocalBackup ? 1 : 0);
        request.insert(text("operationDetailedType"),
                       type == KavoraScheduleItem::kLocalBackup ? 8 : type == KavoraScheduleItem::kNetworkDriveBackup ? 1 : 0);
        if (type == KavoraScheduleItem::kLocalBackup)
            operationData.insert(text("localBackupDestination"), getLocalBackupDrivePathForCurrentScheduleUser());
    }
    request.insert(text("operationData"), operationData);
    return request;
}

QVariantMap KavoraSchedulerController::stopRequest(const Considered &considered) const
{
    const int accountType = mLink->typeOfUser(considered.user);
    QVariantMap request = startRequest(considered);
    request.remove(text("actionType"));
    request.insert(text("serverType"), accountType == 1 || accountType == 2 ? 1 : 0);
    request.insert(text("operationData"), QVariantMap());
    if (considered.job.scheduleType() == KavoraScheduleItem::kRestoreJob) {
        request.remove(text("operationType"));
        request.remove(text("operationDetailedType"));
    }
    return request;
}

void KavoraSchedulerController::startSceduleOperation(const Considered &considered)
{
    // Best effort: the operation starts whatever the refresh answers.
    const bool refreshed = mLink->refreshAccountDetails(considered.user, considered.profile);
    trace(QStringLiteral("------------------------------Starting Schedule operation : Login script result : "
                         "isScriptCalledSuccessfully: %1----------------------------")
              .arg(int(refreshed)));
    {
        QMutexLocker locker(&mLock);
        mInProgress = true;
        mOperationStartedAt = mLink->now();
        mStopRequested = false;
    }
    setBackupUserDetailPlist(considered);
    // A backup that sends to the account is paced by the rate measured now.
    const int backupType = considered.job.backupType();
    if (considered.job.scheduleType() == KavoraScheduleItem::kBackupJob
        && (backupType == KavoraScheduleItem::kOnlineBackup || backupType == KavoraScheduleItem::kNetworkDriveBackup))
        mLink->fetchAndUpdateUploadTransferRateForUser(considered.user, considered.profile);
    const QVariantMap request = startRequest(considered);
    mLink->startScheduleOperation(request);
    // A start the framework refused (or never took) is never answered: the
    // job must not stay in progress for good.
    if (mInProgress && !mLink->isScheduledOperationKnown(considered.user, considered.profile,
                                                         request.value(text("operationType")).toInt())) {
        trace(QStringLiteral("Scheduled operation was not started for user %1 profile %2; moving the job on")
                  .arg(considered.user, considered.profile));
        resetTimeAndSettingAfterScheduleOperation({});
        mInProgress = false;
    }
}

void KavoraSchedulerController::carryPassedTimeForward(const KavoraScheduleItem &job, const QDateTime &now)
{
    trace(QStringLiteral("Resetting Schedule Time As Current Time Crossed Schedule Time"));
    const std::optional<QDateTime> next = KavoraScheduleTimes::timeAfterMissedRun(job, now);
    KavoraScheduleArchive::update(mSchedulerPlistPath, [&](QList<KavoraScheduleItem> &jobs, bool) {
        const auto it = std::find_if(jobs.begin(), jobs.end(),
                                     [&](const KavoraScheduleItem &stored) { return stored.isSameJob(job); });
        if (it == jobs.end())
            return false;
        if (!next)
            jobs.erase(it);
        else if (*next == it->scheduleTime())
            return false;
        else
            it->setScheduleTime(*next);
        return true;
    });
    clearSessionMarksForUser(job.kavoraUserName());
}

// ================= the running operation

void KavoraSchedulerController::watchRunningOperation()
{
    std::optional<Considered> running;
    {
        QMutexLocker locker(&mLock);
        running = mCurrent;
        if (mStopRequested)
            return;
    }
    if (!running)
        return;
    const QDateTime now = mLink->now();
    if (shouldStopScheduleOperationDueToCuttOff(*running, now))
        return;
    if (shouldSkipScheduleDueToLowBattery())
        stopSceduleOperationWithCancellationType(*running, 2);
}

void KavoraSchedulerController::stopSceduleOperationWithCancellationType(const Considered &running, int cancellationType)
{
    {
        QMutexLocker locker(&mLock);
        mStopRequested = true;
    }
    trace(QStringLiteral("Stop Schedule Operation Cancellation Type : %1").arg(cancellationType));
    mLink->stopOperation(stopRequest(running), cancellationType);
}

// ================= questions

bool KavoraSchedulerController::isOnlineScheduleBackupRunningForUSer(const QString &user, const QString &profile) const
{
    QMutexLocker locker(&mLock);
    return mInProgress && mCurrent && mCurrent->job.backupType() == KavoraScheduleItem::kOnlineBackup
           && mCurrent->user == user && mCurrent->profile == profile;
}

std::optional<KavoraScheduleItem> KavoraSchedulerController::currentConsideredScheduleItem() const
{
    QMutexLocker locker(&mLock);
    if (!mCurrent)
        return std::nullopt;
    return mCurrent->job;
}

QString KavoraSchedulerController::lastSkipMessage() const
{
    QMutexLocker locker(&mLock);
    return mErrorMsg;
}

QVariantMap KavoraSchedulerController::notificationDetailsForUser(const QString &name) const
{
    const QString user = name.section(QStringLiteral(": "), 0, 0);
    QString profile;
    {
        QMutexLocker locker(&mLock);
        if (mCurrent)
            profile = mCurrent->profile;
    }
    return KVDesktopNotices::notificationSettings(profile.isEmpty() ? mLink->consoleUser() : profile, user);
}

QString KavoraSchedulerController::getLocalBackupDrivePathForCurrentScheduleUser() const
{
    std::optional<Considered> current;
    {
        QMutexLocker locker(&mLock);
        current = mCurrent;
    }
    if (!current)
        return {};
    return readProfileText(current->profile, QStringLiteral("DestinationDrivePath"), current->user);
}

bool KavoraSchedulerController::isAutosyncEnabledForUser(const QString &user) const
{
    QString profile;
    {
        QMutexLocker locker(&mLock);
        if (mCurrent)
            profile = mCurrent->profile;
    }
    return userDefaultsFor(user, profile).value(text("AutomaticSync")).toBool();
}
