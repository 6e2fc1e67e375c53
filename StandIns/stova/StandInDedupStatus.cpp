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
    return StandInSession::Ok;
}

int StandInDedupStatus::databaseType()
{
    // A question about the server: the account's files are not opened.
    const int connected = mSession.authenticate(mSession.arguments().positionals().back(), "db-type");
    if (connected != StandInSession::Ok)
        return connected;
    const bool newDatabase = mSession.account() && mSession.account()->fields["newDB"].toBool();
    mSession.report().output(StandInLines::xmlItem({{"message", "SUCCESS"}, {"desc", newDatabase ? "new db" : "old db"}}));
    return StandInSession::Ok;
}
