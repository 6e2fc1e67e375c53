// The account's status: quota, plan, next and running job, for the status
// popup.
#include "KVMonitorQuota.h"
#include "KVStatusPopup.h"
#include "DistributedNotificationCenter.h"
#include "KavoraMonitorController.h"
#include "KVMonitorFiles.h"
#include "PropertyList.h"
#include "TRLocalizedString.h"
#include "TRUtility.h"

#include <QFile>
#include <cmath>


QVariantMap KavoraMonitorController::constructDetailsforDesktopNotificationWindowForUser(const QString &account) const
{
    // The tool's figures once it gave them, the daemon's stored ones before.
    const QVariantMap quota = account == mQuotaAccount && !mQuotaFigures.isEmpty() ? mQuotaFigures : KVMonitorQuota::storedQuota(account);
    const double total = quota.value(QStringLiteral("totalquota")).toDouble();
    const double used = quota.value(QStringLiteral("usedquota")).toDouble();
    QVariantMap details = {
        {QStringLiteral("Username"), account},
        {QStringLiteral("UsedQuota"), TRUtility::quotaUsedFormatedSizeAsString(used)},
        {QStringLiteral("TotalQuota"), TRUtility::quotaUsedFormatedSizeAsString(total)},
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

// The window opens at once with what is known, and shows the storage
// tool's figures when they come.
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
    statusPopup()->displayDesktopNotfn(true, false, details);
    mStatusDetails = details;
    fetchQuota();
}

KVStatusPopup *KavoraMonitorController::statusPopup()
{
    if (mStatusPopup)
        return mStatusPopup;
    mStatusPopup = new KVStatusPopup(mEnvironment.home, [this](const QString &account) { return account == mAccount && isStovaAccount(); });
    mStatusPopup->setStatusItemGeometry(mStatusItemGeometry);
    connect(mStatusPopup, &KVStatusPopup::upgradeRequested, this, &KavoraMonitorController::upgradeAccount);
    connect(mStatusPopup, &KVStatusPopup::quotaRequested, this, &KavoraMonitorController::fetchQuota);
    connect(mStatusPopup, &KVStatusPopup::desktopNoticesSwitchedOff, this, [] {
        // The schedule views show the notice choice the popup just changed.
        DistributedNotificationCenter::defaultCenter()->postNotificationName(TRLocalizedString(QStringLiteral("updateSchedularUI")));
    });
    return mStatusPopup;
}

void KavoraMonitorController::setStatusItemGeometry(std::function<QRect()> geometry)
{
    mStatusItemGeometry = std::move(geometry);
    if (mStatusPopup)
        mStatusPopup->setStatusItemGeometry(mStatusItemGeometry);
}

// The storage tool counts the account's quota; the popup turns its spinner
// until the figures come.
void KavoraMonitorController::fetchQuota()
{
    if (!mQuota) {
        mQuota = std::make_unique<KVMonitorQuota>(mEnvironment.home);
        connect(mQuota.get(), &KVMonitorQuota::calculationFinished, this, &KavoraMonitorController::quotaCalculated);
    }
    statusPopup()->showQuotaCalculation();
    mQuota->calculateQuotaForNormalUserWithUserName(mAccount);
}

void KavoraMonitorController::quotaCalculated(const QVariantMap &figures)
{
    mQuotaAccount = mAccount;
    mQuotaFigures = figures;
    if (!mStatusPopup || !mStatusPopup->isVisible())
        return;
    const QVariantMap quota = constructDetailsforDesktopNotificationWindowForUser(mAccount);
    for (const char *key : {"UsedQuota", "TotalQuota", "PercentageQuota"})
        mStatusDetails.insert(QLatin1String(key), quota.value(QLatin1String(key)));
    mStatusPopup->displayDesktopNotfn(true, false, mStatusDetails);
}

void KavoraMonitorController::displayDesktopNotificationWithData(const QVariantMap &offer)
{
    QVariantMap details = constructDetailsforDesktopNotificationWindowForUser(mAccount);
    details.insert(offer);
    if (mStatusPopup)
        mStatusPopup->hide();
    if (!mPromotionWindow)
        mPromotionWindow = new KVPromotionWindow;
    mPromotionWindow->displayDesktopNotificationWithData(details);
}
