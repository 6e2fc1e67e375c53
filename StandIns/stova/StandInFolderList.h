#pragma once
#include "StandIns/stova/StandInSession.h"

#include <string>

// A listing of one folder of the account ("--auth-list", "--auth-list2";
// "--trash" lists the trash): one line per child, files with their size,
// version and time, folders (restype "D") once each, however deep their
// files lie. The name is the child's name within the listed folder, as the
// catalog holds it: a stored name with odd characters is told as it is.
class StandInFolderList
{
public:
    explicit StandInFolderList(StandInSession &session) : mSession(session) {}
    int run();

private:
    void writeChild(const std::string &name, bool folder, int64_t size, int64_t version, int64_t mtime);

    StandInSession &mSession;
};
