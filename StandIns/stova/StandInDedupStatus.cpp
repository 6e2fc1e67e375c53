#include "StandInDedupStatus.h"

#include "StandInLines.h"

StandInDedupStatus::StandInDedupStatus(StandInSession &session) : mSession(session)
{
}

int StandInDedupStatus::run()
{
    const int connected = mSession.connect(mSession.arguments().positionals().constLast(), QStringLiteral("dedup-status"));
    if (connected != StandInSession::Ok)
        return connected;
    const bool dedup = mSession.account() && mSession.account()->dedup;
    mSession.report().output(
        StandInLines::xmlItem({{QStringLiteral("dedup_status"), dedup ? QStringLiteral("ENABLED") : QStringLiteral("DISABLED")}}));
    return StandInSession::Ok;
}
