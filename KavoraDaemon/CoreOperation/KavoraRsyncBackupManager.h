#pragma once
#include "KavoraDaemon/CoreOperation/KavoraEnumerateBackupManager.h"

// The manager of online backups of the older account type (server type 3):
// the backup set is walked and handed to the engines as the enumerate
// manager does, and the engines run the rsync-style client against the
// account's "travine" module, through the local stunnel client when SSL is
// chosen, else straight to the server's port 65368.
//
// It keeps a second argument set that goes direct: when an engine has failed
// four times over SSL, the pool stops the engines, has this manager store
// SSL as off and stop the tunnel, and starts them again with that set.
class KavoraRsyncBackupManager : public KavoraEnumerateBackupManager
{
public:
    // The base's argument set with the direct port (the account's isSSL is
    // cleared first, so the address is direct), before checkForSSL chooses.
    void setArgumentsWhenSSlIsDisabled();
    // SSL choice, port option and tunnel.
    void checkForSSL();
    void cleanExecutables();
    KavoraEngineArguments disableSSLArguments() const { return mDisableSSLArguments; }

protected:
    void prepareEngineArguments() override;
    void configureEnginePool(KavoraCoreOperationEnginesController &pool) override;
    void releaseExecutables() override { cleanExecutables(); }

private:
    KavoraEngineArguments mDisableSSLArguments;
};
