#pragma once

#include <string>

class StandInSession;

// "--ferrowdb-recreate": the rows of a local backup's database, worked out
// from the backup on the destination alone. The destination ("--portable-
// dest") is either one computer's store or the account's folder holding a
// store per computer; every current file of each store becomes one XML line
// with its path, size, modification time (seconds since 1970), version,
// folder id, computer name and the name it is kept under there.
class StandInReindex
{
public:
    explicit StandInReindex(StandInSession &session) : mSession(session) {}
    int run();

private:
    bool listStore(const std::string &folder, const std::string &computer);

    StandInSession &mSession;
};
