#pragma once
#include "StandIns/stova/StandInSession.h"

// "--get-dedup-status": whether the account takes deduplicated uploads,
// <item dedup_status="ENABLED"/> for a deduplicated account and "DISABLED"
// for another. A fault plan entry of the operation "dedup-status" stands
// for a server that does not answer.
class StandInDedupStatus
{
public:
    explicit StandInDedupStatus(StandInSession &session);
    int run();

private:
    StandInSession &mSession;
};
