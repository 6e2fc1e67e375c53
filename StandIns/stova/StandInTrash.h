#pragma once
#include "StandIns/stova/StandInSession.h"

#include <string>

// The trash runs: "--deletefrom-trash" and "--empty-trash" remove the
// listed items ("--files-from=", "/" the whole trash) from the trash for
// good; "--moveto-original" moves them back to where they were deleted
// from, a change the file index records with the folders they lie in. A
// listed folder takes everything below it. One line per item
// (op="deleted" or op="moved", fname as listed), then the count
// (tot_items_deleted, or tot_items_moved with op_end). An item the trash
// does not hold, or whose place holds another item again, is reported on
// the error stream and the others go on.
class StandInTrash
{
public:
    explicit StandInTrash(StandInSession &session);
    int run();

private:
    StandInSession &mSession;
};
