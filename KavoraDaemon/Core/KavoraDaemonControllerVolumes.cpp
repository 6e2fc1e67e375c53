// Volumes and session changes.
#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include "Platform/ConsoleSession.h"
#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/Enumeration/DedupFileEnumeration.h"
#include "Platform/DetachedThreads.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationMainController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/Enumeration/KavoraStovaCDPBackupController.h"
#include "CommonSources/Utility/MountTable.h"
#include "KavoraDaemon/Core/UserDS.h"
#include "Platform/Volumes.h"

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

// The file events of a volume mounted into the backup set were never seen:
// its folders go to continuous backup to be looked at whole, like folders
// moved in.
void KavoraDaemonController::volumesChangedMountedNotification(const QString &path)
{
    daemonTrace(QStringLiteral("Volume mounted: %1").arg(path));
    const auto cdp = stovaCDPBackupController();
    if (!cdp)
        return;
    const QList<UserDS::Object> enumerators = UserDS::userDsObject()->allEnumerationControllers();
    // The first look at a new volume may be slow: off the main thread.
    DetachedThreads::start([cdp, enumerators, path] {
        for (const UserDS::Object &object : enumerators) {
            for (const QString &folder : std::static_pointer_cast<DedupFileEnumeration>(object)->foldersOnMountedVolume(path))
                cdp->updateCDP({{QStringLiteral("Type"), QStringLiteral("FolderMove")},
                                {QStringLiteral("backUpType"), QStringLiteral("Online")},
                                {QStringLiteral("data"), QVariantMap{{QStringLiteral("newPath"), folder}}}});
        }
    });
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
    emit volumeUnmountedDuringOperations(path);
}
