#pragma once
#include "StandIns/stova/StandInSession.h"

#include <string>

// What the account's file index and deduplication records tell:
// - the index search ("--search --app-index64 --file-index64=N"): the
//   changes after row N that other devices, the web or the service made
//   (those of the asking "--device-id" are left out), one line each with
//   restype, fname, fullpath_seekid and index, then a line with the last
//   index and the last recreate time (nanoseconds since 1970); a row N
//   beyond the last index answers index -1;
// - the last index ("--fileindex-last"): one line with index and
//   last_recreate_time;
// - the dedup search ("--dedup-search", "--rowid=", "--limit="): the
//   deduplication records after the row id, or items_found="0" when none.
// - the upload rate ("--trf-uprate"): one line with trf_type="upload" and
//   bwrate (kilobytes a second, measured by writing into the storage root).
class StandInIndexQueries
{
public:
    explicit StandInIndexQueries(StandInSession &session);

    int indexSearch();
    int lastIndex();
    int dedupSearch();
    int uploadRate();
    // The download-rate test: reads a probe of its own and answers with
    // a "download" line.
    int downloadRate();

private:
    int connect(const std::string &operation);
    std::string recreateTime();

    StandInSession &mSession;
};
