/*
 * Holds and releases a run's engines through one callback, driven by two timers. The settings
 * timer has refresh() look for a new percentage; the single-shot cycle timer switches between
 * running and held within each second. Every change of state goes through applyCycle(), which lets
 * a pause win over the percentage, and setHeld() passes on real changes only. Between start() and
 * stop() mRunning is true; outside that time refresh, pause and resume do nothing.
 */
#include "KavoraDaemon/ClassicDriver/KVClassicThrottle.h"

#include "Platform/AtomicFile.h"
#include "CommonSources/Utility/BandwidthThrottleSettings.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QFileInfo>

#include <algorithm>

namespace {

constexpr int kSettingsCheckMsecs = 3000;
constexpr int kCycleMsecs = 1000;

} // namespace

KVClassicThrottle::KVClassicThrottle(std::function<void(bool)> hold, QObject *parent)
    : QObject(parent), mHold(std::move(hold))
{
    mSettingsTimer.setInterval(kSettingsCheckMsecs);
    connect(&mSettingsTimer, &QTimer::timeout, this, &KVClassicThrottle::refresh);
    mCycleTimer.setSingleShot(true);
    connect(&mCycleTimer, &QTimer::timeout, this, &KVClassicThrottle::cycleStep);
}

// When the engines are held at this point, stop() calls the hold callback, so what the callback
// uses must still exist then.
KVClassicThrottle::~KVClassicThrottle()
{
    stop();
}

void KVClassicThrottle::start(const QString &accountUser)
{
    mAccountUser = accountUser;
    mRunning = true;
    mPaused = false;
    mPausedSeconds = 0;
    mPauseStarted = QDateTime();
    // An empty key marks the first reading of a run: refresh() then takes the value over without
    // sending valueChanged.
    mKey.clear();
    writePauseFile(false);
    refresh();
    mSettingsTimer.start();
    applyCycle();
}

void KVClassicThrottle::stop()
{
    if (!mRunning)
        return;
    // Cleared first, so that nothing called from here on can start the cycle again.
    mRunning = false;
    mSettingsTimer.stop();
    mCycleTimer.stop();
    setHeld(false);
    if (mPaused)
        writePauseFile(false);
    mPaused = false;
}

bool KVClassicThrottle::pause()
{
    if (!mRunning || mPaused)
        return false;
    mPaused = true;
    mPauseStarted = QDateTime::currentDateTimeUtc();
    writePauseFile(true);
    applyCycle();
    return true;
}

bool KVClassicThrottle::resume()
{
    if (!mRunning || !mPaused)
        return false;
    mPaused = false;
    // The finished pause is added in seconds: 2500 ms add 2.5.
    mPausedSeconds += double(mPauseStarted.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    mPauseStarted = QDateTime();
    writePauseFile(false);
    applyCycle();
    return true;
}

double KVClassicThrottle::pausedSeconds(const QDateTime &now) const
{
    // A pause still going counts up to now: 12.5 seconds from earlier pauses and 3 in this one
    // give 15.5.
    return mPausedSeconds + (mPaused ? double(mPauseStarted.msecsTo(now)) / 1000.0 : 0.0);
}

void KVClassicThrottle::refresh()
{
    if (!mRunning)
        return;
    namespace Bandwidth = BandwidthThrottleSettings;
    const QVariantMap entry =
        Bandwidth::entryOf(PropertyList::readFile(KavoraBandwidthThrottle::daemonPreferencePath()).toMap(), mAccountUser);
    const QString key = Bandwidth::keyInForce(entry, KavoraBandwidthThrottle::idleMarkerPath());
    bool number = false;
    // toInt() clears number for text that is no integer. A setting of 0 or "abc" thus ends as 100,
    // and 250 is cut to 100.
    int value = Bandwidth::valueOf(entry, key).toInt(&number);
    // A setting that is no percentage leaves the transfer at full speed.
    value = number && value >= 1 ? std::min(value, 100) : 100;
    // An unchanged setting leaves the cycle alone; restarting it at each check would break off the
    // current held part.
    if (key == mKey && value == mValue)
        return;
    const bool first = mKey.isEmpty();
    mKey = key;
    mValue = value;
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("Classic backup: throttle %1 in force: the engines run %2% of the time").arg(key).arg(value), true);
    applyCycle();
    if (!first)
        emit valueChanged(key, value);
}

void KVClassicThrottle::writePauseFile(bool paused) const
{
    const QString folder = QFileInfo(TRLocalizedPath(QStringLiteral("BandwidthThrottleFilePathForStova"), {mAccountUser})).absolutePath();
    QString error;
    if (!AtomicFile::write(folder + QStringLiteral("/pause.txt"), paused ? "1" : "0", &error))
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("Classic backup: the pause file cannot be written: %1").arg(error), true);
}

void KVClassicThrottle::applyCycle()
{
    mCycleTimer.stop();
    if (!mRunning)
        return;
    // At 100 percent, or while paused, no cycle timer is needed: the engines stay in one state
    // until the next change.
    if (mPaused || mValue >= 100) {
        setHeld(mPaused);
        return;
    }
    setHeld(false);
    mCycleTimer.start(kCycleMsecs * mValue / 100);
}

// At 30 percent the engines run for 300 ms and are held for 700 ms, in turn. The value is between
// 1 and 99 while this timer runs, so each part lasts at least 10 ms.
void KVClassicThrottle::cycleStep()
{
    setHeld(!mHeld);
    mCycleTimer.start(mHeld ? kCycleMsecs * (100 - mValue) / 100 : kCycleMsecs * mValue / 100);
}

void KVClassicThrottle::setHeld(bool held)
{
    if (held == mHeld)
        return;
    mHeld = held;
    mHold(held);
}
