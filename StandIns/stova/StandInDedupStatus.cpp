#include "StandIns/stova/StandInDedupStatus.h"

#include "StandIns/stova/StandInLines.h"

StandInDedupStatus::StandInDedupStatus(StandInSession &session) : mSession(session)
{
}

int StandInDedupStatus::run()
{
    // The account's status is the service's word: the account's store is
    // not opened (nor made, for an account with nothing stored yet).
    const int connected = mSession.authenticate(mSession.arguments().positionals().back(), "dedup-status");
    if (connected != StandInSession::Ok)
        return connected;
    const bool dedup = mSession.account() && mSession.account()->dedup;
    mSession.report().output(StandInLines::xmlItem({{"dedup_status", dedup ? "ENABLED" : "DISABLED"}}));
    // An account configured with "newDatabase" lives on the server's newer
    // database; the status says so in a line of its own.
    if (mSession.account() && mSession.account()->fields["newDatabase"].toBool())
        mSession.report().output(StandInLines::xmlItem({{"message", "SUCCESS"}, {"desc", "new db"}}));
    return StandInSession::Ok;
}
