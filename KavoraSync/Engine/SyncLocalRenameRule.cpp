#include "KavoraSync/Engine/SyncLocalRenameRule.h"

SyncLocalRenameRule::As SyncLocalRenameRule::decide(const Facts &facts)
{
    if (facts.oldLeftOut && facts.newLeftOut)
        return As::Nothing;
    if (facts.oldLeftOut)
        return As::Created;
    if (facts.newLeftOut)
        return As::Deleted;
    if (!facts.newCompatible)
        return As::DeletedAndCreated;
    if (facts.ownRename && facts.ownRename())
        return As::Nothing;
    return As::Rename;
}
