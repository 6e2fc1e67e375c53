#pragma once
#include "KavoraDaemon/CoreOperation/KavoraEnumerateBackupManager.h"

// The manager of online backups of the older account type (server type 3):
// the backup set is walked and handed to the engines as the enumerate
// manager does, and the engines run the rsync-style client against the
// account's "travine" module, through the local stunnel client when SSL is
// chosen, else straight to the server's port 65368.
//
// An operation never goes around the tunnel once SSL is chosen: an engine
// that keeps failing through it fails the operation (the pool's retry
// limit), so no argument set without SSL is kept.
class KavoraRsyncBackupManager : public KavoraEnumerateBackupManager
{
public:
    // The account starts without SSL, before checkForSSL chooses.
    void setArgumentsWhenSSlIsDisabled();
    // SSL choice, port option and tunnel.
    void checkForSSL();
    void cleanExecutables();

protected:
    void prepareEngineArguments() override;
    void releaseExecutables() override { cleanExecutables(); }
};
