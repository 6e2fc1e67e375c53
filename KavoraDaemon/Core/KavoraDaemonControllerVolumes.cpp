// Volumes and session changes.
#include "KavoraDaemonController.h"

#include "ConsoleSession.h"

// Session changes of the console go to the profile-switch handler, on the
// main thread. Mounts and unmounts are not observed yet.
void KavoraDaemonController::monitorVolumes()
{
    if (mSessionObserver)
        return;
    mSessionObserver = new ConsoleSession(this);
    connect(mSessionObserver, &ConsoleSession::sessionDidBecomeActive, this, [this] { profileSwitchHandler(); });
    connect(mSessionObserver, &ConsoleSession::sessionDidResignActive, this, [this] { profileSwitchHandler(); });
    mSessionObserver->start();
}
