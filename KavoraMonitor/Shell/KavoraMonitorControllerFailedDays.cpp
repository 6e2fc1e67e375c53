// The notice of an account whose backups have not succeeded for days.
// The daemon's scheduler tells an account with a scheduled online backup
// itself, after its failed runs; the monitor tells an account without
// one, from the record the daemon keeps of its last successful backup.
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "KavoraMonitor/Shell/KavoraMonitorController.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDateTime>
#include <QFile>

bool KavoraMonitorController::checkforAnyScheduledJobForUser(const QString &account) const
{
    const QList<KavoraScheduleItem> jobs = mScheduler.kavoraSchedulerDetailsForAllUsers();
    return std::any_of(jobs.cbegin(), jobs.cend(), [&](const KavoraScheduleItem &job) {
        return job.profileName() == mEnvironment.profile && job.accountName() == account
               && job.scheduleType() == KavoraScheduleItem::kBackupJob && job.backupType() == KavoraScheduleItem::kOnlineBackup;
    });
}

void KavoraMonitorController::checkForBackupFailedDays()
{
    const QString account = mAccount;
    // Unknown jobs: the scheduler may be telling the account already.
    if (account.isEmpty() || mScheduler.isArchiveUnreadable() || checkforAnyScheduledJobForUser(account))
        return;
    const QVariantMap notices = PropertyList::readFile(TRLocalizedPath(QStringLiteral("NotificationDetailsRootFilePath"), {account})).toMap();
    if (notices.value(QStringLiteral("adminNotificationEnableState")).toBool())
        return;
    const QVariantMap record = PropertyList::readFile(TRLocalizedPath(QStringLiteral("BackupFailCountFilePath"), {account})).toMap();
    const QDateTime success = record.value(QStringLiteral("BackupSuccessTime")).toDateTime();
    if (!success.isValid())
        return;
    const qint64 days = success.toLocalTime().date().daysTo(QDate::currentDate());
    const QVariantMap settings =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("AppDefaultSettings"), {mEnvironment.home})).toMap().value(account).toMap();
    const qint64 threshold = settings.value(QStringLiteral("BackupFailTextFieldValue")).toLongLong();
    if (days < 1 || days < threshold)
        return;
    QVariantMap details = constructDetailsforDesktopNotificationWindowForUser(account);
    const bool cancelled = QFile::exists(TRLocalizedPath(QStringLiteral("CancelledAccountInfoPath"), {mEnvironment.home, account}));
    details.insert(QStringLiteral("ErrorMessage"),
                   cancelled ? TRLocalizedString(QStringLiteral("Your account has been cancelled"))
                             : TRLocalizedString(QStringLiteral("The backup has been unsuccessful for the past %1 day(s) for the account '%2'."))
                                   .arg(days)
                                   .arg(account));
    KVMonitorTrace::log(QStringLiteral("BackupFailedDays :%1 LastSuccessTime:%2").arg(days).arg(success.toString(Qt::ISODate)));
    showJobNotice(details);
}
