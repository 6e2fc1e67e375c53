// The account's status: quota, plan, next and running job, for the status
// popup.
#include "KavoraMonitor/Quota/KVMonitorQuota.h"
#include "CommonSources/Utility/KVShownQuota.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "KavoraMonitor/Shell/KVStatusPopup.h"
#include "Platform/DistributedNotificationCenter.h"
#include "KavoraMonitor/Shell/KavoraMonitorController.h"
#include "KavoraMonitor/Shell/KVTrayPopOverController.h"
#include "KavoraMonitor/Shell/KVMonitorFiles.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>


// The figures the application showed last, or the storage tool's when the
// monitor counted later itself: every window shows one figure. The daemon's
// stored figures serve before either.
QVariantMap KavoraMonitorController::quotaFiguresForUser(const QString &account) const
{
    const bool own = account == mQuotaAccount && !mQuotaFigures.isEmpty() && mQuotaFiguresAt.isValid();
    const auto shown = KVShownQuota::read(mEnvironment.home, account);
    if (shown && (!own || shown->shownAt >= mQuotaFiguresAt))
        return {{QStringLiteral("totalquota"), shown->totalBytes}, {QStringLiteral("usedquota"), shown->usedBytes},
                {QStringLiteral("counted"), true}};
    if (own) {
        QVariantMap figures = mQuotaFigures;
        // The storage tool's or the web server's own answer is a count; the
        // daemon's record says itself whether it holds one.
        if (!figures.value(QStringLiteral("stored")).toBool())
            figures.insert(QStringLiteral("counted"), true);
        return figures;
    }
    return KVMonitorQuota::storedQuota(account);
}

QVariantMap KavoraMonitorController::constructDetailsforDesktopNotificationWindowForUser(const QString &account) const
{
    const QVariantMap quota = quotaFiguresForUser(account);
    const double total = std::max(0.0, quota.value(QStringLiteral("totalquota")).toDouble());
    const double used = std::max(0.0, quota.value(QStringLiteral("usedquota")).toDouble());
    QVariantMap details = {
        {QStringLiteral("Username"), account},
        {QStringLiteral("UsedQuota"), TRUtility::formatedFileSizeAsString(QVariant::fromValue(quint64(used)))},
        {QStringLiteral("TotalQuota"), total > 0 ? TRUtility::formatedFileSizeAsString(QVariant::fromValue(quint64(total))) : QString()},
        {QStringLiteral("QuotaText"), KVShownQuota::usageText(used, total)},
        // No total (not known yet): nothing is used of it.
        {QStringLiteral("PercentageQuota"), QString::number(total > 0 ? std::lround(used * 100 / total) : 0)},
    };
    // The account was counted (or something is used), and no limit goes
    // with it: there is nothing to upgrade. Before any count a total of 0
    // only means that it is not known yet.
    if (total <= 0 && (used > 0 || quota.value(QStringLiteral("counted")).toBool()))
        details.insert(QStringLiteral("UnlimitedQuota"), true);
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
    if (!isSignedIn()) {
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
        if (mScheduleBackupRunning && mScheduler.currentscheduleuser() == mAccount)
            details.insert(QStringLiteral("StatusMessage"), mRunIsScheduled ? QStringLiteral("Scheduled job is in progress")
                                                                            : QStringLiteral("Backup is in progress"));
        else if (running && running->username() == mAccount + QStringLiteral(": ") + mEnvironment.profile)
            details.insert(QStringLiteral("StatusMessage"), QStringLiteral("Scheduled job is in progress"));
    }
    if (mLastJobCountsAccount == mAccount)
        details.insert(mLastJobCounts);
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
    connect(mStatusPopup, &KVStatusPopup::scheduleDetailsRequested, this, &KavoraMonitorController::viewScheduleDetails);
    connect(mStatusPopup->displayController(), &DisplayController::viewLogsRequested, this, &KavoraMonitorController::viewLog);
    connect(mStatusPopup, &KVStatusPopup::desktopNoticesSwitchedOff, this, [this] {
        // The schedule views show the notice choice the popup just changed,
        // and the dashboard is sent the online and local schedules again.
        DistributedNotificationCenter::defaultCenter()->postNotificationName(TRLocalizedString(QStringLiteral("updateSchedularUI")));
        if (!mLink)
            return;
        for (const char *kind : {"online", "local"})
            mLink->sendData(QStringLiteral("RemoteManage"), QVariantMap{{QStringLiteral("Profile"), mEnvironment.profile},
                                                                        {QStringLiteral("ChannelType"), QStringLiteral("Scheduler")},
                                                                        {QStringLiteral("BackupType"), QLatin1String(kind)}});
    });
    return mStatusPopup;
}

void KavoraMonitorController::showTrayHelp()
{
    const QString marker = QDir::cleanPath(TRLocalizedPath(QStringLiteral("InstallForTrayInfoPath"), {mEnvironment.home}));
    if (!QFile::exists(marker) || mTrayHelp)
        return;
    auto *arrow = new QLabel(QStringLiteral("\u25b2  ")
                             + TRLocalizedString(QStringLiteral("%1 is here: click its icon for the status of your backups."))
                                   .arg(TRLocalizedString(QStringLiteral("ApplicationName"))));
    arrow->setObjectName(QStringLiteral("trayHelpArrow"));
    arrow->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    arrow->setAttribute(Qt::WA_DeleteOnClose);
    arrow->setWordWrap(true);
    arrow->setFixedSize(307, 99);
    arrow->setStyleSheet(QStringLiteral("QLabel { color: #1b3349; background: #fff6c8; border: 1px solid #d8b83a;"
                                        " border-radius: 6px; padding: 10px 14px; font-size: 14px; }"));
    const QRect item = mStatusItemGeometry ? mStatusItemGeometry() : QRect();
    QScreen *screen = item.isValid() ? QGuiApplication::screenAt(item.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        arrow->move(KVStatusPopup::placement(screen->availableGeometry(), item, arrow->size()));
    arrow->show();
    arrow->raise();
    QTimer::singleShot(20000, arrow, &QWidget::close);
    mTrayHelp = arrow;
    if (!QFile::remove(marker))
        KVMonitorTrace::log(QStringLiteral("The first-run marker could not be removed: %1").arg(marker));
}

void KavoraMonitorController::onLoginSuccessFull(const QVariantMap &notice)
{
    KVMonitorTrace::log(QStringLiteral("A thin client signed in"));
    std::optional<QRect> item;
    if (mStatusItemGeometry)
        item = mStatusItemGeometry();
    KVTrayPopOverController::showPopoverMessage(notice.value(QStringLiteral("message")).toString(), item);
    quota()->setQuotaCaculationInitiatedFromLogin(true);
    fetchQuota();
}

bool KavoraMonitorController::quotaCountFollowsSignIn() const
{
    return mQuota && mQuota->quotaCaculationInitiatedFromLogin();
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
    statusPopup()->showQuotaCalculation();
    // A count that cannot start (no login details to count with) turns no
    // spinner; one already running goes on turning it.
    if (!quota()->calculateQuota(mAccount) && !quota()->isQuotaCalculationRunning())
        statusPopup()->hideQuotaCalculation();
}

KVMonitorQuota *KavoraMonitorController::quota()
{
    if (mQuota)
        return mQuota.get();
    mQuota = std::make_unique<KVMonitorQuota>(mEnvironment.home);
    connect(mQuota.get(), &KVMonitorQuota::calculationFinished, this, &KavoraMonitorController::quotaCalculated);
    // A failed count leaves the figures shown as they were, without the
    // spinner.
    connect(mQuota.get(), &KVMonitorQuota::calculationFailed, this, [this](const QString &error) {
        KVMonitorTrace::log(QStringLiteral("The quota could not be counted: %1").arg(error));
        if (mStatusPopup && mStatusPopup->isVisible())
            mStatusPopup->displayDesktopNotfn(true, false, mStatusDetails);
    });
    connect(mQuota.get(), &KVMonitorQuota::quotaUsedUpAfterSignIn, this, &KavoraMonitorController::offerUpgradeAfterSignIn);
    return mQuota.get();
}

// The first count after a sign-in found the storage used up: the status
// item says so and offers the upgrade, unless the plan has none to offer.
void KavoraMonitorController::offerUpgradeAfterSignIn(const QVariantMap &figures)
{
    const QString plan = constructDetailsforDesktopNotificationWindowForUser(mAccount).value(QStringLiteral("AccountType")).toString();
    if (plan == QLatin1String("Business") || plan == QLatin1String("Personal"))
        return;
    const double used = figures.value(QStringLiteral("usedquota")).toDouble();
    const double total = figures.value(QStringLiteral("totalquota")).toDouble();
    statusPopup()->displayMessage(
        {{QStringLiteral("Title"), TRLocalizedString(QStringLiteral("ApplicationFullName"))},
         {QStringLiteral("Message"), TRLocalizedString(QStringLiteral("You have utilized the allocated storage space. For further backups, upgrade your account."))},
         {QStringLiteral("Subtitle1"), TRLocalizedString(QStringLiteral("Account: %1")).arg(mAccount)},
         {QStringLiteral("Subtitle2"), KVShownQuota::usageText(used, total)},
         {QStringLiteral("UsedQuota"), QString::number(std::lround(100.0 * used / total))},
         {QStringLiteral("OffersUpgrade"), true}});
}

void KavoraMonitorController::quotaCalculated(const QVariantMap &figures)
{
    mQuotaAccount = mAccount;
    mQuotaFigures = figures;
    // The daemon's stored figures, given when the tool failed, are no newer
    // count than what the application showed.
    mQuotaFiguresAt = figures.value(QStringLiteral("stored")).toBool() ? QDateTime() : QDateTime::currentDateTimeUtc();
    // A count of the storage tool's own is the one every window shows: the
    // application's side bar follows the record it goes into.
    if (mQuotaFiguresAt.isValid() && !KVShownQuota::write(mEnvironment.home, mAccount, KVShownQuota::fromFigures(figures, mQuotaFiguresAt)))
        KVMonitorTrace::log(QStringLiteral("The monitor's quota count could not be kept for the other windows"));
    if (!mStatusPopup || !mStatusPopup->isVisible())
        return;
    insertQuotaDetails(mStatusDetails);
    mStatusPopup->displayDesktopNotfn(true, false, mStatusDetails);
}

void KavoraMonitorController::insertQuotaDetails(QVariantMap &details) const
{
    const QVariantMap quota = constructDetailsforDesktopNotificationWindowForUser(mAccount);
    details.remove(QStringLiteral("UnlimitedQuota"));
    for (const char *key : {"UsedQuota", "TotalQuota", "QuotaText", "UnlimitedQuota", "PercentageQuota"})
        if (quota.contains(QLatin1String(key)))
            details.insert(QLatin1String(key), quota.value(QLatin1String(key)));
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
