/*
 * Turns reports into a text and a place, and emits changed only when one of them differs. A report
 * of one minute starts a timer whose ticks go back through updateTimerDetails as reports in
 * seconds, so minutes and seconds share one choice of place.
 */
#include "Kavora/Backup/BackupStartCountdown.h"

#include "CommonSources/Utility/TRLocalizedString.h"

#include <QTimer>

BackupStartCountdown::BackupStartCountdown(Page *page, QObject *parent) : QObject(parent), mPage(page) {}

// A count of 5 minutes gives "within 5 minutes"; counts below 2, zero included, use the singular
// sentence. The translated text keeps its %ld, which is replaced by hand.
QString BackupStartCountdown::timerStringText(qint64 count, bool inSeconds)
{
    if (count >= 2)
        return TRLocalizedString(inSeconds ? QStringLiteral("Your Backup will start within %ld seconds")
                                           : QStringLiteral("Your Backup will start within %ld minutes"))
            .replace(QLatin1String("%ld"), QString::number(count));
    return TRLocalizedString(inSeconds ? QStringLiteral("Your Backup will start within a second")
                                       : QStringLiteral("Your Backup will start within a minute"));
}

void BackupStartCountdown::show(const QString &text, Place place)
{
    if (text == mText && place == mPlace)
        return;
    mText = text;
    mPlace = text.isEmpty() ? Place::Hidden : place;
    emit changed();
}

void BackupStartCountdown::invalidateSecondsTimer()
{
    if (mBackupTimer) {
        mBackupTimer->stop();
        // This can run inside the timer's own timeout, where deleting it directly would be unsafe,
        // hence deleteLater. The null pointer lets a later report start a new count.
        mBackupTimer->deleteLater();
        mBackupTimer = nullptr;
    }
    show(QString(), Place::Hidden);
}

void BackupStartCountdown::updateTimerDetails(const std::optional<QVariantMap> &details)
{
    if (!details) {
        invalidateSecondsTimer();
        return;
    }
    const qint64 count = details->value(QStringLiteral("timerCount")).toLongLong();
    const bool inSeconds = details->contains(QStringLiteral("inSeconds"));
    const bool onlineRunning = mPage->isOnlineBackupRunning() && !mPage->isNetworkDriveMode();
    // The test of mBackupTimer keeps a repeated one-minute report from restarting the seconds.
    // Reports made by the ticks carry inSeconds and so never start a timer.
    if (count == 1 && !inSeconds && !mBackupTimer && !onlineRunning) {
        // A local backup running now keeps the disk busy: the timed backup
        // is not counted down beside it.
        if (mPage->isLocalBackupRunning()) {
            invalidateSecondsTimer();
            return;
        }
        // The text still says "within a minute" now; the first tick lowers 59 to 58 and shows
        // that. The 59th tick reaches 0 and ends the count.
        mBackupTimerCount = 59;
        mBackupTimer = new QTimer(this);
        connect(mBackupTimer, &QTimer::timeout, this, &BackupStartCountdown::updateTimerDetailsInSeconds);
        mBackupTimer->start(mTickInterval);
    }
    const QString text = timerStringText(count, count == 0 || inSeconds);
    if (!mPage->showsOnTabList())
        show(text, Place::Container);
    else if (onlineRunning)
        show(QString(), Place::Hidden);
    else
        show(text, Place::TabList);
}

void BackupStartCountdown::updateTimerDetailsInSeconds()
{
    if (mPage->isLocalBackupRunning() && !mPage->isNetworkDriveMode()) {
        invalidateSecondsTimer();
        return;
    }
    --mBackupTimerCount;
    updateTimerDetails(QVariantMap{{QStringLiteral("timerCount"), mBackupTimerCount}, {QStringLiteral("inSeconds"), 1}});
    if (mBackupTimerCount < 1)
        invalidateSecondsTimer();
}

void BackupStartCountdown::displayTimerString()
{
    // Only a text in the tab list is hidden; one on the container stays, and the timer is not
    // stopped.
    if (mPage->isOnlineBackupRunning() && !mPage->isNetworkDriveMode() && mPlace == Place::TabList)
        show(QString(), Place::Hidden);
}
