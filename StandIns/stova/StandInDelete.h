#pragma once
#include "StandIns/stova/StandInSession.h"

#include <string>

// "--delete-items": each entry of the "--files-from=" list (else the remote
// path itself), a file or a folder below the remote path, moves with its
// versions into the trash. One line per deleted entry (op="deleted", fname
// as listed, or with a device its account path, the device's server root
// in front; flat: [deleted][fname]), then, in XML form, the count
// tot_items_deleted. An entry that is not there is reported on the error
// stream as "No such file or directory".
// With "--portable" the entries are a local backup's on a drive: the
// computer's folder named last in the remote, below "--portable-dest",
// holds them, no service is asked, and they go for good with their
// versions, since a drive keeps no trash.
class StandInDelete
{
public:
    explicit StandInDelete(StandInSession &session);
    int run();
    int runOnDrive();

private:
    int deleteListed(const std::string &base, bool forGood);
    // False when the entry is not there, or, with error set, when it could
    // not go.
    bool remove(const std::string &path, bool forGood, std::string *error);
    bool removeFromDrive(const StandInEntry &entry, std::string *error);

    StandInSession &mSession;
};
