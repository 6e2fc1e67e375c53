#pragma once
#include "StandInSession.h"

#include <string>

// "--delete-items": each entry of the "--files-from=" list (else the remote
// path itself), a file or a folder below the remote path, moves with its
// versions into the trash. One line per deleted entry (op="deleted", fname
// as listed, or with a device its account path, the device's server root
// in front; flat: [deleted][fname]), then, in XML form, the count
// tot_items_deleted. An entry that is not there is reported on the error
// stream as "No such file or directory".
class StandInDelete
{
public:
    explicit StandInDelete(StandInSession &session);
    int run();

private:
    bool remove(const std::string &path);

    StandInSession &mSession;
};
