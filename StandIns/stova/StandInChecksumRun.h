#pragma once
#include "StandIns/stova/StandInSession.h"

#include <cstdint>
#include <string>

// "--create-chk": one checksum line per file of the "--files-from=" list,
// "path:checksum$lmd$size$fileSeekId$folderSeekId$fullPathSeekId", the seek
// ids of the path below "--server-root=". A file outside the size window of
// "--lower-limit=" and "--size-limit=" gets the checksum "NA"; folders are
// passed over; a missing file is reported on the error stream. Works on
// this computer alone: no account is reached. A fault plan in the folder
// "create-chk" of the first configured storage root can end a run early.
class StandInChecksumRun
{
public:
    explicit StandInChecksumRun(StandInSession &session);
    int run();

private:
    bool checksumLine(const std::string &path);

    StandInSession &mSession;
    int64_t mLower = 0;
    int64_t mUpper = -1;
};
