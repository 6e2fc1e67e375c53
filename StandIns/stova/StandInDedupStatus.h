#pragma once
#include "StandIns/stova/StandInSession.h"

// "--get-dedup-status": whether the account takes deduplicated uploads,
// <item dedup_status="ENABLED"/> for a deduplicated account and "DISABLED"
// for another. A fault plan entry of the operation "dedup-status" stands
// for a server that does not answer.
//
// "--db-type": the kind of database the account's server keeps,
// <item message="SUCCESS" desc="new db"/> for an account configured with
// "newDB": true and desc="old db" for another (fault plan operation
// "db-type").
class StandInDedupStatus
{
public:
    explicit StandInDedupStatus(StandInSession &session);
    int run();
    int databaseType();

private:
    StandInSession &mSession;
};
