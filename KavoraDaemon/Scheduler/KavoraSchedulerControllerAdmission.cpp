// Whether a due job may start, the skip report of one that may not, the
// notice of an online backup job that keeps failing, and the cut-off of a
// running scheduled operation.
#include "KavoraDaemon/Scheduler/KavoraSchedulerController.h"

#include "KavoraDaemon/Scheduler/KavoraSchedulerText.h"

#include "KavoraDaemon/Foundations/KVDesktopNotices.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Logging/KavoraOperationLogsController.h"
#include "KavoraDaemon/Scheduler/KavoraSchedulerDaemonLink.h"
#include "CommonSources/Utility/MountTable.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/ProfileText.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

using kavora::daemon::KavoraSchedulerController;

namespace {

// Reads with the daemon's own rights, unlike readProfileText. A missing or unreadable file gives
// the same empty text as an empty one, and trimming lets "0" match when the file ends in a
// newline.
QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// A quota value: a number, or a scrambled text of one.
std::optional<double> quotaValue(const QVariant &value)
{
    bool ok = false;
    double number = value.toDouble(&ok);
    if (ok && value.typeId() != QMetaType::QString)
        return number;
    number = KVStringExtensions::decryptedString(value.toString()).toDouble(&ok);
    if (ok)
        return number;
    number = value.toString().toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

KavoraOperationLogsController::ScheduleItemDetails logDetails(const KavoraScheduleItem &job, const QString &user)
{
    KavoraOperationLogsController::ScheduleItemDetails details;
    details.profile = job.profileName();
    details.userName = job.username();
    details.kavoraUserName = user;
    details.scheduleType = job.scheduleType();
    details.backupType = job.backupType();
    return details;
}

} // namespace

// Takes mLock itself, and QMutex is not recursive, so a caller must not hold it. Each call
// replaces the message before it.
void KavoraSchedulerController::refuse(const QString &message)
{
    QMutexLocker locker(&mLock);
    mErrorMsg = message;
}

// The checks run from the general to the particular, and outside the local backup block the first
// refusal returns at once. A refusal leaves its message in mErrorMsg, its reason in
// mLogsUpdateType and the log switch in mShouldAddViewLogsWithDetail, which the skip report reads
// afterwards. An admitted job leaves the first two as they were.
bool KavoraSchedulerController::shouldStartScheduleOperationForCurrentScheduleItem(const Considered &considered)
{
    const KavoraScheduleItem &job = considered.job;
    // Set anew on each call, because the refusal for disabled schedules turns it off and that must
    // not carry over to the next job.
    mShouldAddViewLogsWithDetail = true;
    bool refused = false;
    // The result is always false so that a check can refuse and return in one statement. The local
    // backup checks ignore the result and go on, which is why the refusal is also kept in
    // "refused".
    auto refuseWith = [&](const QString &message) {
        refuse(message);
        refused = true;
        // 5 is only the fallback reason. A value set before stays, such as 1 for a running
        // interactive operation or 4 from the notice of repeated failures.
        if (mLogsUpdateType == 0)
            mLogsUpdateType = 5;
        return false;
    };

    // Only the text "0" turns the schedules off; a missing, empty or different file lets the jobs
    // run.
    if (fileText(TRLocalizedString(QStringLiteral("SchedulerStatusFilePath"))) == QLatin1String("0")) {
        mShouldAddViewLogsWithDetail = false;
        return refuseWith(QStringLiteral("You have disabled all scheduled jobs."));
    }

    // Signed out, the account keeps its schedules but not its password:
    // they wait for the next sign-in rather than fail to sign in.
    if (mLink->isSignedOutOfAccount(considered.user, considered.profile))
        return refuseWith(QStringLiteral("Scheduled jobs of the account '%1' wait for you: it is signed out on this computer. "
                                         "Sign in again to resume them.")
                              .arg(considered.user));

    const QString userInfoPath = TRLocalizedPath(QStringLiteral("UserInfoPath"), {considered.user});
    // A file that yields no map leaves an empty one here. The plan and status texts are then
    // empty, match none of the values tested below and refuse nothing.
    const QVariantMap userInfo = PropertyList::readFile(userInfoPath).toMap();
    if (job.scheduleType() == KavoraScheduleItem::kBackupJob && job.backupType() == KavoraScheduleItem::kOnlineBackup
        && userInfo.value(text("plan_type")).toString() == QLatin1String("MobileOnly"))
        return refuseWith(QStringLiteral("Your current plan allows data backup only from mobiles. Upgrade your account to "
                                         "backup unlimited computers and devices."));

    if (job.scheduleType() == KavoraScheduleItem::kBackupJob && job.backupType() == KavoraScheduleItem::kLocalBackup) {
        // All three checks run; the last refusal's message stands.
        if (QFileInfo::exists(TRLocalizedString(QStringLiteral("DatabaseReIndexingStatusPath"))))
            refuseWith(QStringLiteral("Unable to perform scheduled local backup as database re-indexing is in progress."));
        const QString home = homeOf(considered.profile);
        // This is the path of the file that names the drive; "destination" below is the text
        // inside it. Both are needed, since the file's existence is tested as well as the volume.
        const QString destinationFile = TRLocalizedPath(QStringLiteral("DestinationDrivePath"), {home, considered.user});
        // Her file: read with her rights, a pipe or a link there is no drive.
        const QString destination = readProfileText(considered.profile, QStringLiteral("DestinationDrivePath"), considered.user);
        // The text must equal the path of a mounted volume; a folder inside that volume does not
        // match. While the drive is ejected its path is not in the table, so a leftover folder at
        // the mount point is not taken for the drive.
        const bool mounted = !destination.isEmpty() && MountTable::volumePaths().contains(destination);
        if (!mounted || !QFileInfo::exists(destinationFile) || !QFileInfo(destination).isWritable()
            || !QFileInfo::exists(TRLocalizedPath(QStringLiteral("DestinationDrivePermissionCheck"), {home, considered.user})))
            refuseWith(QStringLiteral("Unable to perform scheduled local backup as destination volume has been ejected or "
                                      "lack proper permissions. Please choose another volume."));
        // Tested last, so this message wins. With re-indexing under way and status "E", both
        // refusals are made but the user reads that the account has expired.
        const QString status = userInfo.value(text("accstat")).toString();
        if (status == QLatin1String("C"))
            refuseWith(QStringLiteral("Unable to perform the local backup operation.\nReason: Account '%1' has been canceled.")
                           .arg(considered.user));
        else if (status == QLatin1String("M"))
            refuseWith(QStringLiteral("Unable to perform the local backup operation.\nReason: Account is under maintenance"));
        else if (status == QLatin1String("E"))
            refuseWith(QStringLiteral("Unable to perform the local backup operation.\nReason: Account has been expired."));
        // The checks above only recorded their refusals; without this return the job would go on
        // to the later checks and could still be admitted.
        if (refused)
            return false;
    }

    if (shouldSkipScheduleDueToLowBattery())
        return refuseWith(QStringLiteral("Backup has been skipped due to low battery."));

    const bool restore = job.scheduleType() == KavoraScheduleItem::kRestoreJob;
    // A job gives way only to an interactive operation of its own kind: 2 asks for a restore, 0
    // for a backup. All backup types ask with 0, so local and network drive jobs wait as online
    // ones do.
    const QVariantMap interactive = mLink->runningOperationForUser(considered.user, restore ? 2 : 0);
    if (!interactive.isEmpty()) {
        if (!restore)
            trace(QStringLiteral("Skipping schedule operation Due To Other High Priority Operation In Progress for current "
                                 "schedule operation with details %1")
                      .arg(QString::fromUtf8(PropertyList::toXml(interactive))));
        // Must come before refuseWith, which fills in 5 only when the reason is still 0. It also
        // replaces a 4 left by the failure notice.
        mLogsUpdateType = 1;
        return refuseWith(restore ? QStringLiteral("Scheduled restore has been skipped because Interactive restore is in "
                                                   "progress. The scheduled restore may reinitiate at the next scheduled "
                                                   "frequency.")
                                  : QStringLiteral("Scheduled backup has been skipped because Interactive backup is in "
                                                   "progress. The scheduled backup may reinitiate at the next scheduled "
                                                   "frequency."));
    }

    if (mLink->typeOfUser(considered.user) == 3) {
        if (!restore && !mLink->isValidOlderAccountUser(considered.user, considered.profile))
            return refuseWith(QStringLiteral("Unable to perform the scheduled backup.\nReason: Login failed for the "
                                             "account '%1'. Check its password.")
                                  .arg(considered.user));
        if (!restore) {
            // 0 lets the job go on, 1 is reported as expired and any other value as canceled.
            const int status = mLink->olderAccountStatus(considered.user, considered.profile);
            if (status != 0)
                return refuseWith(QStringLiteral("Unable to connect to the server.\nReason: Account '%1' has been %2.")
                                      .arg(considered.user, status == 1 ? QStringLiteral("expired") : QStringLiteral("canceled")));
            // The refresh comes before the quota file is read below, so that the comparison does
            // not rest on figures from before it.
            mLink->refreshOlderAccountQuota(considered.user, considered.profile);
        }
        const QVariantMap quota = PropertyList::readFile(TRLocalizedPath(QStringLiteral("UserDetailsPath"), {considered.user})).toMap();
        const auto total = quotaValue(quota.value(text("TOTALQUOTASIZE")));
        const auto used = quotaValue(quota.value(text("USEDQUOTASIZE")));
        // Refuses only when both figures are known and more is used than allowed. With a total of
        // 100, 100 used leaves 0 and the job starts, while 101 used leaves -1 and it is refused.
        if (total && used && *total - *used < 0)
            return refuseWith(QStringLiteral("Quota exceeded. For further backups, upgrade your account."));
    }
    return true;
}

void KavoraSchedulerController::skipScheduleOperationDueToConfirmationFailureForScheduleItem(const Considered &considered)
{
    // The job is moved on before the report. No operation ran, so there are no details to hand
    // over. The message and reason reported below are those the admission check left, so this must
    // follow that check before another job is considered.
    resetTimeAndSettingAfterScheduleOperation({});
    KavoraOperationLogsController logs;
    // The reason tells the logs what the skip may report: a run skipped for
    // an interactive one sends no notice, and no status over that run's.
    logs.setLogsUpdateType(mLogsUpdateType);
    logs.displayScheduleLogs(logDetails(considered.job, considered.user), lastSkipMessage(), mShouldAddViewLogsWithDetail);
}

// Every few days (the account's "BackupFailTextFieldValue", 2 by default)
// the console user is told once that the scheduled online backup keeps
// failing.
void KavoraSchedulerController::checkBackupFailurNotification(const Considered &considered)
{
    const QString path = TRLocalizedPath(QStringLiteral("BackupFailCountFilePath"), {considered.user});
    if (!QFileInfo::exists(path))
        return;
    QVariantMap failures = PropertyList::readFile(path).toMap();
    qint64 interval = userDefaultsFor(considered.user, considered.profile).value(text("BackupFailTextFieldValue")).toLongLong();
    // A missing or non-numeric setting reads as 0, which would make the remainder below a division
    // by zero.
    if (interval <= 0)
        interval = 2;
    const QDateTime now = mLink->now();
    // A missing or invalid date counts as 0 days, which both tests below treat as nothing to
    // report. From 23:30 to 00:30 the next local day counts as 1.
    auto daysSince = [&](const char *key) {
        const QDateTime when = failures.value(text(key)).toDateTime();
        // The record keeps UTC times; days are the user's, counted on the
        // local calendar (else the hour after local midnight is a day off).
        return when.isValid() ? when.toLocalTime().daysTo(now.toLocalTime()) : 0;
    };
    const qint64 sinceNotice = daysSince("PoupNotifyTime");
    const QString console = mLink->consoleUser();
    // The notice falls on whole multiples of the interval. With 2, days 2, 4 and 6 after the last
    // notice qualify and days 1 and 3 do not, so a day 2 that is missed waits for day 4. The test
    // for <= 0 also covers a missing date and a clock set back.
    if (failures.value(text("BackupFailUser")).toString() != considered.user || sinceNotice <= 0
        || failures.value(text("IsPopShown")).toBool() || sinceNotice % interval != 0 || console.isEmpty()
        || console == QLatin1String("loginwindow"))
        return;
    // The shorter of the two spans is reported: a failure time 3 days back and a success 5 days
    // back give 3. If either date is missing the result is 0 and no notice is sent.
    const qint64 failedDays = std::min(daysSince("BackupFailTime"), daysSince("BackupSuccessTime"));
    if (failedDays <= 0)
        return;
    // The flag and the new date are saved before the notice is shown, so a later tick finds them
    // and does not repeat it. The whole map is written back, which keeps the record's other keys.
    failures.insert(text("IsPopShown"), true);
    failures.insert(text("PoupNotifyTime"), now);
    PropertyList::writeFile(path, failures);
    // Set before the call below, which passes it to the logs as the reason.
    mLogsUpdateType = 4;
    initializeBackupFailuerWindowDetails(considered, failedDays, failures.value(text("BackupFailureMsg")).toString());
}

// The marker keeps the notice to once; it goes when a job of the account
// starts, so an account whose jobs are all removed later is told again.
void KavoraSchedulerController::checkForNoScheduledJobs(const QList<KavoraScheduleItem> &jobs)
{
    // With nobody at the screen the method ends before the marker is written, so the notice is
    // still due once a user logs in. "loginwindow" is the console name macOS gives while no one is
    // logged in.
    const QString profile = mLink->consoleUser();
    if (profile.isEmpty() || profile == QLatin1String("loginwindow") || homeOf(profile).isEmpty())
        return;
    const QString account = mLink->signedInAccount(profile);
    if (account.isEmpty())
        return;
    // The name comes from a file the user writes: it counts only as the
    // name of one of the daemon's own account folders.
    const QFileInfo folder(TRLocalizedPath(QStringLiteral("RootUserFolder"), {account}));
    // "." and ".." or a slash would lead the path out of the account's own folder. isDir() follows
    // links, so a link to a folder needs its own test, and owner 0 means the folder belongs to
    // root.
    if (account == QLatin1String(".") || account == QLatin1String("..") || account.contains(QLatin1Char('/'))
        || !folder.isDir() || folder.isSymLink() || folder.ownerId() != 0) {
        // The check is repeated on later ticks, so the name is remembered and traced once rather
        // than each time. A different name is traced again.
        if (mRefusedSignInName != account)
            trace(QStringLiteral("The sign-in file of %1 names no account folder of this machine").arg(profile));
        mRefusedSignInName = account;
        return;
    }
    // A folder of that name is some user's account; it is hers only where
    // the daemon saw her sign in to it. Else root would mark another user's
    // folder and tell her whether he schedules backups.
    if (!mLink->hasSignedInTo(profile, account)) {
        if (mRefusedSignInName != account)
            trace(QStringLiteral("The sign-in file of %1 names account %2, which this user has not signed in to here: "
                                 "no notice for it")
                      .arg(profile, account));
        mRefusedSignInName = account;
        return;
    }
    // Forgets the refused name once a good one is seen, so that the same bad name is traced anew
    // if it comes back.
    mRefusedSignInName.clear();
    // Only backup jobs count: an account with nothing but restore jobs is still told. The profile
    // is not compared, so a backup job of this account under another profile is enough to keep the
    // notice away.
    const bool scheduled = std::any_of(jobs.cbegin(), jobs.cend(), [&](const KavoraScheduleItem &job) {
        return job.accountName() == account && job.scheduleType() == KavoraScheduleItem::kBackupJob;
    });
    const QString marker = TRLocalizedPath(QStringLiteral("RootUserFolder"), {account}) + QStringLiteral("/NoScheduledJobs.txt");
    if (scheduled || QFileInfo::exists(marker))
        return;
    // The marker is made before the user is told. If it cannot be created no notice goes out,
    // because without it the same notice would return on every check.
    QFile file(marker);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.close();
    displayNoScheduledJobsAlert(account, profile);
}

void KavoraSchedulerController::displayNoScheduledJobsAlert(const QString &account, const QString &profile)
{
    QVariantMap details = KVDesktopNotices::constructDetailsforDesktopNotificationWindowForUser(account);
    // A canceled account cannot back up, so it gets that reason instead of the advice to schedule
    // jobs.
    if (QFileInfo::exists(TRLocalizedPath(QStringLiteral("AccountCanceledFilePath"), {account}))) {
        details.insert(QStringLiteral("ErrorMessage"),
                       QStringLiteral("Unable to connect to the server.\nReason: Account '%1' has been canceled.").arg(account));
        details.insert(QStringLiteral("shouldDisplayUpgrade"), 0);
    } else {
        details.insert(QStringLiteral("ErrorMessage"),
                       QStringLiteral("\nUser: '%1'\n\nYou have not scheduled any backup jobs. To protect your data "
                                      "automatically, we recommend you to schedule your important files/folder for backup.")
                           .arg(account));
    }
    trace(QStringLiteral("No scheduled backup job for %1: the user is told").arg(account));
    KVDesktopNotices::send(profile, details);
}

void KavoraSchedulerController::initializeBackupFailuerWindowDetails(const Considered &considered, qint64 days,
                                                                      const QString &failureMessage)
{
    const QString base = QStringLiteral("The scheduled backup has been unsuccessful for the past %1 day(s) for the account '%2'.")
                             .arg(days)
                             .arg(considered.user);
    QString shown = base;
    // An empty message or "Login Failure" shows only the sentence with the days. Any other message
    // is added below it, unless the account is marked as canceled, which replaces the whole text.
    // The two-argument arg() fills both places at once, so a "%1" inside the failure message stays
    // as it is.
    if (failureMessage == QLatin1String("Login Failure"))
        shown = QStringLiteral("\n\n%1").arg(base);
    else if (!failureMessage.isEmpty())
        shown = QFileInfo::exists(TRLocalizedPath(QStringLiteral("AccountCanceledFilePath"), {considered.user}))
                    ? QStringLiteral("Your account has been cancelled")
                    : QStringLiteral("%1\n\n%2").arg(base, failureMessage);
    KavoraOperationLogsController logs;
    // Shown whatever the user's switch for run notices says.
    logs.setLogsUpdateType(mLogsUpdateType);
    logs.displayScheduleLogs(logDetails(considered.job, considered.user), shown, false);
}

// The cut-off is a time of day: the operation stops at its first
// occurrence after the operation started, at the first tick at or after
// it, however late that tick comes.
bool KavoraSchedulerController::shouldStopScheduleOperationDueToCuttOff(const Considered &running, const QDateTime &now)
{
    const char *switchKey = nullptr;
    const char *timeKey = nullptr;
    // Restore jobs have no cut-off and run to their end.
    if (running.job.scheduleType() == KavoraScheduleItem::kRestoreJob)
        return false;
    // Each backup type has its own switch and time in the account's settings. Other types return
    // here, so neither key is null when it is used below.
    switch (running.job.backupType()) {
    case KavoraScheduleItem::kOnlineBackup:
        switchKey = "EnableCutoffTimeKey";
        timeKey = "CutoffTimeKey";
        break;
    case KavoraScheduleItem::kLocalBackup:
        switchKey = "LocalEnableCutoffTimeKey";
        timeKey = "LocalCutoffTimeKey";
        break;
    case KavoraScheduleItem::kNetworkDriveBackup:
        switchKey = "NetworkDriveEnableCutoffTimeKey";
        timeKey = "NetworkDriveCutoffTimeKey";
        break;
    default:
        return false;
    }
    // Read on each call, so a cut-off changed while the operation runs applies from the next tick.
    const QVariantMap settings =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("NotificationDetailsRootFilePath"), {running.user})).toMap();
    const QDateTime cutoffSetting = settings.value(text(timeKey)).toDateTime();
    if (!settings.value(text(switchKey)).toBool() || !cutoffSetting.isValid())
        return false;
    QDateTime startedAt;
    {
        // The lock covers only the copy; the work below, including the stop, runs without it.
        QMutexLocker locker(&mLock);
        startedAt = mOperationStartedAt;
    }
    const QTime cutoffTime = cutoffSetting.toLocalTime().time();
    // Only the time of day of the setting is used; its date is ignored. The start's date is taken
    // as it stands, so mOperationStartedAt has to be in local time. Started at 22:00, a cut-off of
    // 23:30 falls on the same day, while 06:00 is already past and moves to the next morning.
    QDateTime cutoff(startedAt.date(), QTime(cutoffTime.hour(), cutoffTime.minute(), cutoffTime.second()));
    // A cut-off equal to the start also moves on a day; otherwise the operation would be stopped
    // at its first tick.
    if (cutoff <= startedAt)
        cutoff = cutoff.addDays(1);
    if (now < cutoff)
        return false;
    trace(QStringLiteral("Stopping Schedule due to cut-off"));
    KavoraOperationLogsController logs;
    // The logs object is told the account and profile before it records the status, and the
    // failure is recorded before the stop is requested.
    logs.setUserDataWithUserName(running.user, running.profile);
    logs.updateScheduleBackupStatusAndTimeForFailedDaysDesktopNotificationWithStatus(
        2, QStringLiteral("Backup failed due to cutoff"), running.job.scheduleTime());
    stopSceduleOperationWithCancellationType(running, 1);
    return true;
}
