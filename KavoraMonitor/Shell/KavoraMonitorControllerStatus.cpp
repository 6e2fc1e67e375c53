// The status item's image and tool tip.
#include "KavoraMonitor/StatusItem/KVMonitorIcons.h"
#include "KavoraMonitor/Quota/KVMonitorQuota.h"
#include "CommonSources/Utility/KVShownQuota.h"
#include "KavoraMonitor/StatusItem/MenuIconAnimation.h"
#include "CommonSources/MonitorMessages/MonitorMessages.h"
#include "KavoraMonitor/Shell/KavoraMonitorController.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/Utility/KVDisplayFormat.h"

#include <QFile>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace {

// Keeps the status item's image and tool tip in step with sync, backup, pause and quota state.
// Icon requests are queued to the controller's thread and end in one function that weighs the
// states and either draws a still image or leaves the animation running. Tool tip messages carry a
// backup half and a sync half, which are stored, merged with the pause marks read from disk and
// joined into one text. The quota check compares stored figures and drives the exceeded flag, the
// blinking timer and the warning. The stored sync text also decides whether the animation runs, so
// text is updated before the icon follows.
bool isSyncIdleText(const QString &tip)
{
    // An empty text counts as idle too. The quota text is matched by its beginning because its
    // ending varies, while the others must match whole, so a trailing newline would make "Paused"
    // look like work.
    return tip == MonitorMessages::textForID(QStringLiteral("T1001")) || tip == QLatin1String("Paused") || tip.isEmpty()
           || tip == MonitorMessages::textForID(QStringLiteral("T1018")) || tip == MonitorMessages::textForID(QStringLiteral("T1012"))
           || tip.startsWith(QLatin1String("You have exceeded the allocated"));
}

} // namespace

bool KavoraMonitorController::isMonochrome() const
{
    // The settings file is read on each call, so a changed setting takes effect with the next
    // image drawn. An account without the entry gets the colour image.
    const QVariantMap settings =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("AppDefaultSettings"), {mEnvironment.home})).toMap();
    return settings.value(mAccount).toMap().value(QStringLiteral("MonochromeMenuIcon")).toBool();
}

void KavoraMonitorController::setStatusMenuIconForState(int state)
{
    // Queued even when called on the controller's own thread: the caller finishes first, so
    // applyIconState sees the tool tip and flags the caller has set by then.
    QMetaObject::invokeMethod(this, [this, state] { applyIconState(state); }, Qt::QueuedConnection);
}

void KavoraMonitorController::showImage(int glyph)
{
    const bool monochrome = isMonochrome();
    // The name is kept because animateSyncActivity and the blink step compare against it to learn
    // which image is showing. The setting is read once, so name and flag in the signal agree.
    mIconName = KVMonitorIcons::name(KVMonitorIcons::Glyph(glyph), monochrome);
    emit iconChanged(mIconName, glyph, monochrome);
}

void KavoraMonitorController::stopSyncAnimation()
{
    // Flag and animator change together, here and at the start of the animation. applyIconState
    // goes by the flag alone when it decides whether a still image may be drawn.
    isMenuIconForSyncAnimating = false;
    mSyncAnimator->stopAnimation();
}

// The sync animation runs while the engine reports work; it starts only
// over the normal image (a paused or upgrade image stays) and never while
// the quota is exceeded.
void KavoraMonitorController::animateSyncActivity()
{
    const bool working = mIsSyncEnabled && !syncDaemonTooltip.isEmpty() && !isSyncIdleText(syncDaemonTooltip);
    if (!working) {
        // An idle text goes through the resting path, which stops a running animation. That path
        // never comes back to kIconSyncActivity, so the two functions do not call each other
        // endlessly. With an empty text nothing is redrawn.
        if (!syncDaemonTooltip.isEmpty() && isSyncIdleText(syncDaemonTooltip) && !mIsQuotaExceeded)
            applyIconState(kIconNormal);
        return;
    }
    const bool showsNormal = mIconName == KVMonitorIcons::name(KVMonitorIcons::Glyph::Normal, isMonochrome());
    // The quota flag is needed beside the image test: while a shortage blinks, the normal image
    // shows on every other step, and the animation would start over it.
    if (!showsNormal || isMenuIconForSyncAnimating || mIsQuotaExceeded)
        return;
    isMenuIconForSyncAnimating = true;
    mSyncAnimator->startAnimation();
}

void KavoraMonitorController::applyIconState(int state)
{
    const auto normal = [this] { showImage(int(KVMonitorIcons::Glyph::Normal)); };
    switch (state) {
    case kIconNoChange:
        return;
    case kIconPaused:
        // The paused image belongs to an account without sync. With sync enabled the present image
        // stays.
        if (!mIsSyncEnabled)
            showImage(int(KVMonitorIcons::Glyph::Paused));
        return;
    case kIconQuotaExceeded:
        // The flag outlasts this call. Until checkForTotalQuota clears it, the resting path draws
        // the upgrade image and no animation starts.
        mIsQuotaExceeded = true;
        stopSyncAnimation();
        showImage(int(KVMonitorIcons::Glyph::Upgrade));
        return;
    case kIconSyncActivity:
        animateSyncActivity();
        return;
    case kIconSyncReset:
        // The order matters: animateSyncActivity starts only when the animating flag is off and
        // the normal image is showing, so both are arranged before it is asked.
        stopSyncAnimation();
        normal();
        applyIconState(kIconSyncActivity);
        return;
    default:
        break;
    }
    // Reached by the resting state and any state not handled above. A running animation ends here
    // once the sync text is idle or sync is off; otherwise it goes on.
    if (isMenuIconForSyncAnimating && (isSyncIdleText(syncDaemonTooltip) || !mIsSyncEnabled))
        stopSyncAnimation();
    // A schedule pause comes before the quota image, and this branch always returns. With sync
    // enabled the image is left alone.
    if (pauseFileSaysPaused() || mIsSchedulePaused) {
        if (!mIsSyncEnabled)
            showImage(int(KVMonitorIcons::Glyph::Paused));
        if (isMonochrome() || !mIsSyncEnabled)
            setToolTipText(QStringLiteral("Your Scheduled job is paused."));
        return;
    }
    if (mIsQuotaExceeded)
        showImage(int(KVMonitorIcons::Glyph::Upgrade));
    else if (!isMenuIconForSyncAnimating)
        normal();
}

void KavoraMonitorController::setStatusMenuToolTipWithMessage(const QString &backup, const QString &sync)
{
    // Runs at once on the controller's thread, so a caller there can rely on the stored texts
    // right after the call. From another thread the strings are copied into the queued call.
    if (QThread::currentThread() == thread())
        setMenuToolTipWithMessage(backup, sync);
    else
        QMetaObject::invokeMethod(this, [this, backup, sync] { setMenuToolTipWithMessage(backup, sync); },
                                  Qt::QueuedConnection);
}

void KavoraMonitorController::setToolTipText(const QString &text)
{
    // A repeated text sends no signal, so callers may recompose the tool tip as often as they
    // like.
    if (text == mToolTip)
        return;
    mToolTip = text;
    emit toolTipChanged(text);
}

// The backup half when the daemon has nothing to say: the account's next
// scheduled job, or that there is none.
QString KavoraMonitorController::scheduleBackupHalf() const
{
    // Only a file holding exactly "0" counts as all jobs disabled. An unreadable file or any other
    // content leaves the answer to the scheduler.
    QFile status(TRLocalizedString(QStringLiteral("SchedulerStatusFilePath")));
    if (status.open(QIODevice::ReadOnly) && status.readAll() == "0")
        return QStringLiteral("You have disabled all your scheduled job(s)");
    const auto next = mScheduler.getNextScheduleForUser(mAccount, mEnvironment.profile);
    if (next && next->status() == 1)
        return QStringLiteral("Scheduled Backup is in progress.");
    if (next)
        return QStringLiteral("Your next scheduled job will start on %1").arg(KVDisplayFormat::dateTime(next->scheduleTime()));
    return QStringLiteral("You have no scheduled jobs");
}

void KavoraMonitorController::setMenuToolTipWithMessage(const QString &backup, const QString &sync)
{
    // Null and empty differ here: a null backup text keeps the stored one, while an empty one
    // replaces it. Callers that change only the sync half pass QString().
    if (!backup.isNull())
        kavoraDaemonTooltip = backup;
    const QVariantMap logged = loggedSyncDetails();
    const bool paused = logged.value(QStringLiteral("Pause")).toString() == QLatin1String("1");
    const bool reinitializing = logged.value(QStringLiteral("Re-initialize")).toBool();
    // A sync text under two characters counts as no news. It only removes a leftover "Paused" when
    // the file no longer says paused and there is no earlier text to restore, as after a resume
    // with nothing held.
    if (sync.size() < 2) {
        if (syncDaemonTooltip == QLatin1String("Paused") && syncDaemonPreviousToolTip.isEmpty() && !paused)
            syncDaemonTooltip.clear();
    } else if (!paused && !reinitializing) {
        // The text before the pause is kept for the resume. With "Syncing 3 files" showing,
        // "Paused" moves that text to syncDaemonPreviousToolTip, and pauseResumeSync sends it back
        // later.
        if (sync == QLatin1String("Paused"))
            syncDaemonPreviousToolTip = syncDaemonTooltip;
        syncDaemonTooltip = sync;
        writeSyncStatusForScheduler(sync);
        setStatusMenuIconForState(kIconSyncActivity);
        refreshStatusPopupSyncLine(sync);
    } else {
        if (sync == QLatin1String("Paused")) {
            if (!paused && syncDaemonPreviousToolTip.isEmpty())
                syncDaemonTooltip.clear();
        } else {
            // During a pause or re-initialisation the shown text stays and the newest status is
            // only held, replacing the one held before.
            syncDaemonPreviousToolTip = sync;
        }
        setStatusMenuIconForState(kIconSyncActivity);
    }
    const QString application = TRLocalizedString(QStringLiteral("ApplicationFullName"));
    // Works on a copy, so the percentage never enters the stored daemon text. Once it is appended,
    // the text no longer equals the bare application name tested below, and the schedule is not
    // looked up.
    QString backupHalf = kavoraDaemonTooltip;
    if (!mPercentageText.isEmpty() && mScheduleBackupRunning && !mIsSchedulePaused)
        backupHalf += QLatin1Char(' ') + mPercentageText;
    QString text;
    // Both halves appear only while sync is enabled or its folder is being moved. Otherwise the
    // backup text stands alone, and sync text stands alone only when there is no backup text.
    if (!backupHalf.isEmpty() && !syncDaemonTooltip.isEmpty() && (mIsSyncEnabled || isMovingFolderLocation)) {
        if (backupHalf == application)
            backupHalf = scheduleBackupHalf();
        if (isSyncQuotaFull)
            text = QStringLiteral("Backup: %1\nSync: %2\nYou have exceeded the allocated quota limit. For further syncing you "
                                  "have to upgrade your account. Click the 'Upgrade Storage' menu item to upgrade your %3 "
                                  "account")
                       .arg(backupHalf, syncDaemonTooltip, application);
        else if (syncDaemonTooltip == MonitorMessages::textForID(QStringLiteral("T1018")))
            text = QStringLiteral("%1 \nYour account has been cancelled").arg(application);
        else
            text = QStringLiteral("Backup: %1\nSync: %2").arg(backupHalf, syncDaemonTooltip);
    } else if (!backupHalf.isEmpty()) {
        text = backupHalf;
    } else if (mIsSyncEnabled) {
        text = syncDaemonTooltip;
    }
    setToolTipText(text);
}

// Every 10 seconds: an account within 10 MB of its storage, by the figures
// the daemon last stored, shows the upgrade image and says why; business
// and personal plans are not asked to upgrade. With space again, the
// resting state comes back (a paused image stays).
void KavoraMonitorController::checkForTotalQuota()
{
    // Without an account or its details file the earlier quota state stays untouched, blinking
    // included.
    if (mAccount.isEmpty() || !QFile::exists(TRLocalizedPath(QStringLiteral("UserDetailsPath"), {mAccount})))
        return;
    const QVariantMap stored = KVMonitorQuota::storedQuota(mAccount);
    const double total = stored.value(QStringLiteral("totalquota")).toDouble();
    // No total known: nothing to compare with.
    if (total <= 0)
        return;
    constexpr double kMegabyte = 1048576.0;
    // Rounded to whole megabytes, so the limit lies just under 10.5 MB: 10.4 MB free gives 10 and
    // counts as a shortage, 10.5 gives 11 and does not. Use beyond the total gives a negative
    // number, a shortage as well.
    const long long freeMegabytes = std::llround((total - stored.value(QStringLiteral("usedquota")).toDouble()) / kMegabyte);
    const QString application = TRLocalizedString(QStringLiteral("ApplicationFullName"));
    // Built the same way on each pass, because the recovery below recognises its own warning by
    // comparing the whole text.
    const QString warning = QStringLiteral("You have exceeded the allocated quota limit. For further backups you have to upgrade "
                                           "your account. Click the 'Upgrade Storage' menu item to upgrade your %1 account.")
                                .arg(application);
    if (freeMegabytes <= 10) {
        const QString plan = constructDetailsforDesktopNotificationWindowForUser(mAccount).value(QStringLiteral("AccountType")).toString();
        // A shortage already marked ends here, so the later passes do not repeat the message or
        // redraw the image.
        if (plan == QLatin1String("Business") || plan == QLatin1String("Personal") || mIsQuotaExceeded)
            return;
        // A new shortage blinks until the user opens the menu; seen once,
        // the upgrade image stays still.
        if (!isMonitorClickedAfterQuotaExceed && !mBlinkingTimer) {
            startQuotaBlinking();
            showQuotaExceededMessage(stored, warning);
        }
        // Called directly, not queued: mIsQuotaExceeded is set before this function returns.
        applyIconState(kIconQuotaExceeded);
        setStatusMenuToolTipWithMessage(warning, QString());
        return;
    }
    // Room again: a later shortage is news again.
    isMonitorClickedAfterQuotaExceed = false;
    stopQuotaBlinking();
    if (!mIsQuotaExceeded)
        return;
    // Cleared before the image is asked for; with the flag still set, applyIconState would draw
    // the upgrade image again.
    mIsQuotaExceeded = false;
    applyIconState(kIconNormal);
    // Only the warning set here is taken back; a newer text from the daemon stays. The
    // application's name stands for nothing to say, and the next scheduled job can take its place.
    if (kavoraDaemonTooltip == warning)
        setStatusMenuToolTipWithMessage(application, QString());
}

// A new shortage: the message window says it with the figures, once.
void KavoraMonitorController::showQuotaExceededMessage(const QVariantMap &stored, const QString &warning)
{
    // The total must be above zero, which checkForTotalQuota has tested before calling. The share
    // is rounded: 995 MB of 1000 MB is 99.5 and is passed as "100".
    const double used = stored.value(QStringLiteral("usedquota")).toDouble();
    const double total = stored.value(QStringLiteral("totalquota")).toDouble();
    statusPopup()->displayMessage(
        {{QStringLiteral("Title"), TRLocalizedString(QStringLiteral("ApplicationFullName"))},
         {QStringLiteral("Message"), warning},
         {QStringLiteral("Subtitle1"), TRLocalizedString(QStringLiteral("Account: %1")).arg(mAccount)},
         {QStringLiteral("Subtitle2"), KVShownQuota::usageText(used, total)},
         {QStringLiteral("UsedQuota"), QString::number(std::lround(100.0 * used / total))}});
}

void KavoraMonitorController::startQuotaBlinking()
{
    // The timer pointer is itself the blinking state, so a second start changes nothing.
    if (mBlinkingTimer)
        return;
    mBlinkingTimer = new QTimer(this);
    connect(mBlinkingTimer, &QTimer::timeout, this, &KavoraMonitorController::blinkStatusImageOnQuotaExceed);
    mBlinkingTimer->start(kQuotaBlinkMs);
    // Comes after the timer is set, since needsAttention looks at the pointer.
    updateAttention();
}

void KavoraMonitorController::stopQuotaBlinking()
{
    if (!mBlinkingTimer)
        return;
    // Deleting the timer also ends its ticks. The pointer has to be null before updateAttention,
    // or the item would still be reported as blinking.
    delete mBlinkingTimer;
    mBlinkingTimer = nullptr;
    updateAttention();
}

bool KavoraMonitorController::isQuotaBlinking() const
{
    return mBlinkingTimer != nullptr;
}

bool KavoraMonitorController::needsAttention() const
{
    // A failed last job keeps the attention mark by itself, so the end of the blinking does not
    // always take it away.
    return mLastJobFailed || isQuotaBlinking();
}

// One blink step: the upgrade image and the resting one in turn, so the
// item catches the eye on trays that do not mark an item asking for
// attention.
void KavoraMonitorController::blinkStatusImageOnQuotaExceed()
{
    // Whatever other image is showing, the step goes to the upgrade image first, then alternates
    // with the normal one.
    const auto upgrade = KVMonitorIcons::name(KVMonitorIcons::Glyph::Upgrade, isMonochrome());
    showImage(int(mIconName == upgrade ? KVMonitorIcons::Glyph::Normal : KVMonitorIcons::Glyph::Upgrade));
}

void KavoraMonitorController::updateAttention()
{
    emit attentionChanged(needsAttention());
}
