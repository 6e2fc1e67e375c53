// Sleep and wake, the system idle timer, the battery, the power-off after a
// scheduled job and network reachability.
#include "KavoraDaemonController.h"

#include "KavoraCoreOperationsCoordinator.h"
#include "NotificationCenter.h"
#include "PowerEvents.h"
#include "PropertyList.h"
#include "ShellTask.h"
#include "TRBackupProgressLogger.h"
#include "TRLocalizedString.h"

#include "KavoraRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QNetworkInformation>

namespace {

// The key ends with one blank, as the main application writes it.
const QString kPowerAfterScheduledJob = QStringLiteral("PowerAfterScheduledJob ");

} // namespace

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
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        marker.close();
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

void KavoraDaemonController::checkForSystemShutdown()
{
    const QVariantMap defaults = PropertyList::readFile(pathForApplicationFile(1)).toMap();
    const QVariantMap settings = defaults.value(gKavoraUserName()).toMap();
    if (!settings.contains(kPowerAfterScheduledJob) || mISCDPBackupRunning
        || !settings.value(kPowerAfterScheduledJob).toBool()) {
        mIsShuttingDown = false;
        return;
    }
    const QString message = QStringLiteral("You have selected full power shutdown option, now Mac is shutting down.");
    TRBackupProgressLogger *logger = TRBackupProgressLogger::progressLogger();
    logger->logDaemonTrace(message, true);
    logger->logDaemonSession(message, true);
    logger->writeSessionLog(message, mSessionFilePath.get(), true);
    ShellTask::executeShellCommandSynchronously({QStringLiteral("shutdown"), QStringLiteral("-h"), QStringLiteral("now")});
}

void KavoraDaemonController::constructNWReachablityObject()
{
    watchNetworkOverride();
    mSystemReachable = systemNetworkOnline();
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        TRBackupProgressLogger::progressLogger()->logRemoteTrace(
            QStringLiteral("Network reachability cannot be observed on this system"), true);
        return;
    }
    QNetworkInformation *information = QNetworkInformation::instance();
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                mSystemReachable = reachability == QNetworkInformation::Reachability::Online;
                networkReachabilityCallback(mSystemReachable && !mNetworkMarkedGone);
            });
}

namespace {

// Root's marker: while it exists the network counts as gone, whatever the
// system says (an administrator's way to hold remote management back, and
// the tests' way to take the network away).
QString networkGoneMarker()
{
    return KavoraRoot::path(QStringLiteral("/run/kavora/network-unreachable"));
}

bool markerIsRoots(const QString &marker)
{
    const QFileInfo info(marker);
    return info.exists() && info.ownerId() == 0;
}

} // namespace

bool KavoraDaemonController::networkMarkedGone()
{
    return markerIsRoots(networkGoneMarker());
}

bool KavoraDaemonController::systemNetworkOnline()
{
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return true;
    return QNetworkInformation::instance()->reachability() != QNetworkInformation::Reachability::Disconnected;
}

void KavoraDaemonController::watchNetworkOverride()
{
    const QString marker = networkGoneMarker();
    const QString folder = QFileInfo(marker).path();
    if (!QDir().mkpath(folder))
        return;
    auto *watcher = new QFileSystemWatcher({folder}, this);
    const auto check = [this, marker] {
        const bool gone = markerIsRoots(marker);
        if (gone == mNetworkMarkedGone)
            return;
        mNetworkMarkedGone = gone;
        // Hubs built from now on see it at once.
        setIsNetworkRechable(mSystemReachable && !gone);
        networkReachabilityCallback(mSystemReachable && !gone);
    };
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, check);
    check();
}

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
    mIsReachable = true;
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("NetworkReachability"), {},
                                                          QVariantMap{{QStringLiteral("Rechability"), true}});
}
