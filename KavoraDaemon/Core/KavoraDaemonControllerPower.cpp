// Sleep and wake, the system idle timer, the battery, the power-off after a
// scheduled job and network reachability.
#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include "KavoraDaemon/Core/KVNetworkReachability.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PowerEvents.h"
#include "Platform/PropertyList.h"
#include "CommonSources/StovaLib/ShellTask.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QFile>

namespace {

// The key ends with one blank, as the main application writes it.
const QString kPowerAfterScheduledJob = QStringLiteral("PowerAfterScheduledJob ");

} // namespace

// Turns platform events into daemon state and passes them on to the shared operations coordinator
// or to notification observers. Sleep and wake each have two slots, which Qt calls in the order of
// connection, so the coordinator is told before receiveSleepNotification() or
// receiveWakeNotification() changes the awake flag. Idle state is held twice, in
// mIsSystemInIdleState and as a marker file. Reachability is wired separately in
// constructNWReachablityObject(), and checkForSystemShutdown() acts on a stored setting, not on a
// signal.
void KavoraDaemonController::observePowerAndNotifications()
{
    PowerEvents *power = PowerEvents::instance();
    connect(power, &PowerEvents::beginsIdling, this, &KavoraDaemonController::timerBeginsIdling);
    connect(power, &PowerEvents::finishedIdling, this, &KavoraDaemonController::timerFinishedIdling);
    connect(power, &PowerEvents::willSleep, this, &KavoraDaemonController::sleepEventHandler);
    connect(power, &PowerEvents::didWake, this, &KavoraDaemonController::wakeEventHandler);
    connect(power, &PowerEvents::didWake, this, &KavoraDaemonController::receiveWakeNotification);
    connect(power, &PowerEvents::willSleep, this, &KavoraDaemonController::receiveSleepNotification);
    NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("FileSizeDidEndCalculationNotification"), this,
        [this](const NotificationCenter::Notification &note) { backupsetSizeCalculationDidFinished(note.userInfo); });
}

void KavoraDaemonController::sleepEventHandler()
{
    KavoraCoreOperationsCoordinator::sharedCoordinator()->manageSystemSleepForCoreOperationsForNotification(
        KavoraCoreOperationsCoordinator::kWillSleepNotification);
}

void KavoraDaemonController::wakeEventHandler()
{
    KavoraCoreOperationsCoordinator::sharedCoordinator()->manageSystemSleepForCoreOperationsForNotification(
        KavoraCoreOperationsCoordinator::kDidWakeNotification);
}

void KavoraDaemonController::timerBeginsIdling()
{
    mIsSystemInIdleState = true;
    QFile marker(TRLocalizedString(QStringLiteral("SystemIdleStateFilePath")));
    // The file stays empty: its existence is what marks the idle state. If it cannot be opened,
    // the flag is still set and the throttle still updated.
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        marker.close();
    // Comes after the flag and the marker, so that both already show the new state during this
    // call; timerFinishedIdling() keeps the same order.
    KavoraCoreOperationsCoordinator::sharedCoordinator()->updateBandwidthThrottleAfterSystemIdleForAllCurrentBackupOperation();
}

void KavoraDaemonController::timerFinishedIdling()
{
    mIsSystemInIdleState = false;
    QFile::remove(TRLocalizedString(QStringLiteral("SystemIdleStateFilePath")));
    KavoraCoreOperationsCoordinator::sharedCoordinator()->updateBandwidthThrottleAfterSystemIdleForAllCurrentBackupOperation();
}

QVariantMap KavoraDaemonController::getBatteryStatusDetails() const
{
    return PowerEvents::firstPowerSource();
}

// Powers the computer off only when the settings stored under gKavoraUserName() hold the key with
// a true value and no CDP backup is running. Content that is not a map becomes an empty one in
// toMap(), so the key is missing and the computer stays on.
void KavoraDaemonController::checkForSystemShutdown()
{
    const QVariantMap defaults = PropertyList::readFile(pathForApplicationFile(1)).toMap();
    const QVariantMap settings = defaults.value(gKavoraUserName()).toMap();
    if (!settings.contains(kPowerAfterScheduledJob) || mISCDPBackupRunning
        || !settings.value(kPowerAfterScheduledJob).toBool()) {
        // Cleared on this path alone; when the shutdown goes ahead, the flag keeps its value.
        mIsShuttingDown = false;
        return;
    }
    const QString message = QStringLiteral("You have selected full power shutdown option, now Mac is shutting down.");
    TRBackupProgressLogger *logger = TRBackupProgressLogger::progressLogger();
    // The logs are written first, as the daemon may be ended once the command runs.
    logger->logDaemonTrace(message, true);
    logger->logDaemonSession(message, true);
    logger->writeSessionLog(message, mSessionFilePath.get(), true);
    ShellTask::executeShellCommandSynchronously({QStringLiteral("shutdown"), QStringLiteral("-h"), QStringLiteral("now")});
}

void KavoraDaemonController::constructNWReachablityObject()
{
    mNetworkReachability = new KVNetworkReachability(this);
    connect(mNetworkReachability, &KVNetworkReachability::changed, this, [this](bool reachable, bool byMarker) {
        // Hubs built from now on see root's marker at once.
        if (byMarker)
            setIsNetworkRechable(reachable);
        networkReachabilityCallback(reachable);
    });
    // Started after the connection, so that a change signalled during start() is not lost.
    mNetworkReachability->start();
}

// Posts each loss but a recovery only once: from mIsReachable false, the calls true, true, false,
// false post true, false, false.
void KavoraDaemonController::networkReachabilityCallback(bool reachable)
{
    if (!reachable) {
        mIsReachable = false;
        NotificationCenter::defaultCenter()->postNotification(QStringLiteral("NetworkReachability"), {},
                                                              QVariantMap{{QStringLiteral("Rechability"), false}});
        return;
    }
    if (mIsReachable)
        return;
    // Set before posting, so that an observer calling back with true returns above instead of
    // posting again.
    mIsReachable = true;
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("NetworkReachability"), {},
                                                          QVariantMap{{QStringLiteral("Rechability"), true}});
}
