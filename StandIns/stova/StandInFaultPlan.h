#pragma once
#include "StandIns/common/StandInJson.h"

#include <optional>
#include <string>

// A failure the tool reports on purpose.
struct StandInFault
{
    std::string text;   // the error line
    int exitCode = 10;
    bool hold = false;  // the run stops there for a while instead of failing
    std::string status; // a link run: the file's result status; the run goes on
    bool lineAfter = false; // the error, then the file's own line, then the end
};

// Failures injected through "faults.json" in a storage root, so that a test
// can make the Nth run against that root, or the Nth file of a run, fail:
//
//   [ {"run": 2, "error": "unreachable"},
//     {"op": "upload", "file": 3, "error": "refused", "times": 2},
//     {"run": 1, "text": "@ERROR: account has been blocked", "exit": 5} ]
//
// "run": the run number against this root, counting from 1 (any run when
// absent); "opRun": the run number of the operation alone (the 2nd
// dedup-search, whatever ran between); "op": upload, restore, search, delete, link, dedup-search,
// index-search, fileindex-last, uprate, reindex (any when absent); "file": the Nth
// file of the run, counting from 1 (without it the whole run fails at its
// start); "error": unreachable, refused, dns, timeout, timedout or down, or
// "text": the error line itself; "times": how often the entry fires in all
// (1 when absent); "exit": the exit status (10 when absent); "hold": true
// makes the run wait there (up to a minute) instead of failing, after
// writing its process id to "held" in the state folder, so that a test can
// stop it in the middle (a checksum run goes on once "release" appears
// there, and so does a restore run, which holds once that file is in place
// and before its result line, and an upload run, which holds with the files
// before that one stored and reported; without "file", the sync listing holds once
// its answer is fixed, before it writes it, a deletion before it deletes
// anything, a device's rename (nick-update) before it looks at the devices,
// and other runs just go on);
// "status" (with op link or upload, and file): that file is
// refused with this status, the run goes on (an upload names it in an
// SFERROR line); "lineAfter": true (with op upload and file): the error
// line, and once a reader has read the error file, that file sent and its
// line as a connection made again would give, then the run ends with the
// exit status.
// The runs and the firings are counted in <root>/.standin-state.
class StandInFaultPlan
{
public:
    // Counts a new run of the operation against the storage root.
    void begin(const std::string &storageRoot, const std::string &operation, const std::string &host, int port);
    int runNumber() const { return mRun; }
    // <root>/.standin-state of the run (empty before begin).
    const std::string &stateFolder() const { return mStateFolder; }

    std::optional<StandInFault> runFault() { return take(0); }
    std::optional<StandInFault> fileFault(int fileNumber) { return take(fileNumber); }

    // The tool's text for a network failure of a kind named above.
    static std::string networkText(const std::string &kind, const std::string &host, int port);

private:
    std::optional<StandInFault> take(int fileNumber);
    bool matches(const StandInJson &entry, int fileNumber) const;

    std::string mStateFolder;
    std::string mOperation;
    std::string mHost;
    int mPort = 0;
    int mRun = 0;
    int mOperationRun = 0;
    StandInJson mEntries;
};
