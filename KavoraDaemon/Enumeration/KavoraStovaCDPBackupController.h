#pragma once
#include <QString>

class KavoraDaemonController;

// The continuous-backup controller of the daemon: follows file changes of one
// account and profile and backs them up. Made once at start-up.
//
// So far only the start-up's calls are here; initializeCDPControllerForUser
// does nothing yet.
class KavoraStovaCDPBackupController
{
public:
    KavoraStovaCDPBackupController() = default;

    // Entry point: nothing yet.
    void initializeCDPControllerForUser(const QString &user, const QString &profile);

    void setDaemonController(KavoraDaemonController *controller) { mDaemonController = controller; }
    KavoraDaemonController *daemonController() const { return mDaemonController; }

private:
    KavoraDaemonController *mDaemonController = nullptr;
};
