// Volumes and session changes.
#include "KavoraDaemonController.h"

#include "ConsoleSession.h"
#include "DaemonTrace.h"
#include "KavoraCoreOperationMainController.h"
#include "KavoraCoreOperationsCoordinator.h"
#include "MountTable.h"
#include "Volumes.h"

using DaemonTrace::daemonTrace;

// Session changes of the console go to the profile-switch handler, and
// mounts and unmounts of volumes to their handlers, on the main thread.
void KavoraDaemonController::monitorVolumes()
{
    if (mSessionObserver)
        return;
    mSessionObserver = new ConsoleSession(this);
    connect(mSessionObserver, &ConsoleSession::sessionDidBecomeActive, this, [this] { profileSwitchHandler(); });
    connect(mSessionObserver, &ConsoleSession::sessionDidResignActive, this, [this] { profileSwitchHandler(); });
    mSessionObserver->start();
    auto *volumes = new Volumes(&MountTable::volumePaths, this);
    connect(volumes, &Volumes::volumeMounted, this, &KavoraDaemonController::volumesChangedMountedNotification);
    connect(volumes, &Volumes::volumeUnmounted, this, &KavoraDaemonController::volumesChangedUnMountedNotification);
    if (!volumes->start())
        daemonTrace(QStringLiteral("The mount table cannot be watched: mounts and unmounts go unnoticed"));
}

// The enumerations' own volume handlers come with the continuous backup.
void KavoraDaemonController::volumesChangedMountedNotification(const QString &path)
{
    daemonTrace(QStringLiteral("Volume mounted: %1").arg(path));
}

void KavoraDaemonController::volumesChangedUnMountedNotification(const QString &path)
{
    daemonTrace(QStringLiteral("Volume unmounted: %1").arg(path));
    observeVolumeUnmountForOngoingBackupOperationsForVolumePath(path);
}

void KavoraDaemonController::observeVolumeUnmountForOngoingBackupOperationsForVolumePath(const QString &path)
{
    for (const auto &controller : KavoraCoreOperationsCoordinator::sharedCoordinator()->getAllOperationController())
        controller->volumeUnmountNotificationForVolumeName(path);
}
