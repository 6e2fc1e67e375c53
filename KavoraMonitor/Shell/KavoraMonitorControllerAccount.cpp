// The account's status: quota, plan, next and running job, for the status
// window.
#include "KVStatusWindow.h"
#include "KVStringExtensions.h"
#include "KavoraMonitorController.h"
#include "KVMonitorFiles.h"
#include "PropertyList.h"
#include "TRLocalizedString.h"
#include "TRUtility.h"

#include <QFile>
#include <cmath>

namespace {

// Megabytes, stored as a number or as scrambled text.
double quotaValue(const QVariant &value)
{
    if (!value.isValid())
        return 0;
    if (value.typeId() == QMetaType::QString)
        return KVStringExtensions::decryptedString(value.toString()).toDouble();
    return value.toDouble();
}

} // namespace

QVariantMap KavoraMonitorController::constructDetailsforDesktopNotificationWindowForUser(const QString &account) const
{
    const QVariantMap user = PropertyList::readFile(TRLocalizedPath(QStringLiteral("UserDetailsPath"), {account})).toMap();
    const double total = quotaValue(user.value(QStringLiteral("TOTALQUOTASIZE")));
    const double used = std::max(0.0, quotaValue(user.value(QStringLiteral("USEDQUOTASIZE"))));
    constexpr double kMegabyte = 1024.0 * 1024.0;
    QVariantMap details = {
        {QStringLiteral("Username"), account},
        {QStringLiteral("UsedQuota"), TRUtility::quotaUsedFormatedSizeAsString(used * kMegabyte)},
        {QStringLiteral("TotalQuota"), TRUtility::quotaUsedFormatedSizeAsString(total * kMegabyte)},
        // No total (not known yet): nothing is used of it.
        {QStringLiteral("PercentageQuota"), QString::number(total > 0 ? std::lround(used * 100 / total) : 0)},
    };
    const QString plan = KVMonitorFiles::text(TRLocalizedPath(QStringLiteral("AccountPlanFilePath"), {account}));
    const bool business = plan == QLatin1String("Business")
                          || KVMonitorFiles::text(TRLocalizedPath(QStringLiteral("AccountTypeFilePath"), {account})) == QLatin1String("true")
                          || plan == QLatin1String("PAID");
    if (business)
        details.insert(QStringLiteral("AccountType"), QStringLiteral("Business"));
    else if (plan == QLatin1String("Personal"))
        details.insert(QStringLiteral("AccountType"), QStringLiteral("Personal"));
    if (mIsSyncEnabled && !syncDaemonTooltip.isEmpty())
        details.insert(QStringLiteral("SyncStatus"), isSyncQuotaFull ? syncDaemonTooltip + QStringLiteral("\n Quota exceeded")
                                                                     : syncDaemonTooltip);
    return details;
}

void KavoraMonitorController::showStatusWindow()
{
    if (mAccount.isEmpty()) {
        alert(QStringLiteral("Login to the %1 application.")
                                 .arg(TRLocalizedString(QStringLiteral("ApplicationFullName"))));
        return;
    }
    QVariantMap details = constructDetailsforDesktopNotificationWindowForUser(mAccount);
    const QVariantMap info = PropertyList::readFile(pathForApplicationFile(45)).toMap();
    if (info.value(QStringLiteral("accstat")).toString() == QLatin1String("E")) {
        details.insert(QStringLiteral("ErrorMessage"), QStringLiteral("Your account has expired."));
        details.insert(QStringLiteral("IsExpiredAccount"), 1);
    } else {
        const auto next = mScheduler.getNextScheduleForUser(mAccount, mEnvironment.profile);
        details.insert(QStringLiteral("NextScheduledItem"), next ? next->scheduleTimeString() : QString());
        const auto running = mScheduler.getRunningSchedule();
        if ((running && running->username() == mAccount + QStringLiteral(": ") + mEnvironment.profile)
            || (mScheduleBackupRunning && mScheduler.currentscheduleuser() == mAccount))
            details.insert(QStringLiteral("StatusMessage"), QStringLiteral("Scheduled job is in progress"));
    }
    if (!mStatusWindow)
        mStatusWindow = new KVStatusWindow;
    mStatusWindow->showDetails(details);
}
