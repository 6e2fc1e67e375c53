#include "StandIns/stova/StandInChecksumRun.h"

#include "StandIns/stova/StandInContentId.h"
#include "StandIns/stova/StandInDedupLine.h"
#include "StandIns/common/StandInFiles.h"

#include <sys/stat.h>
#include <unistd.h>

StandInChecksumRun::StandInChecksumRun(StandInSession &session) : mSession(session)
{
}

int StandInChecksumRun::run()
{
    mLower = mSession.arguments().number("--lower-limit", 0);
    mUpper = mSession.arguments().number("--size-limit", -1);
    std::vector<std::string> lines;
    if (!mSession.readList(&lines))
        return StandInSession::Usage;
    // The fault plan of the storage root can cut a run short: "file": N ends
    // the run before the Nth file, with the entry's text and exit status.
    const bool planned = mSession.beginLocalRun("create-chk");
    if (planned) {
        if (const std::optional<StandInFault> fault = mSession.faults().runFault())
            return mSession.fail(fault->text, fault->exitCode);
    }
    int missing = 0;
    int number = 0;
    for (const std::string &path : lines) {
        if (planned) {
            if (const std::optional<StandInFault> fault = mSession.faults().fileFault(++number)) {
                if (!fault->hold)
                    return mSession.fail(fault->text, fault->exitCode);
                mSession.holdRun();
            }
        }
        if (!checksumLine(path))
            ++missing;
    }
    return missing > 0 ? StandInSession::Partial : StandInSession::Ok;
}

bool StandInChecksumRun::checksumLine(const std::string &path)
{
    // Links are followed: the checksum is of what the path leads to.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        mSession.report().fileError("IOERROR: [" + path + "], : No such file or directory (2)");
        return false;
    }
    if (!S_ISREG(info.st_mode))
        return true;
    const int64_t size = info.st_size;
    std::string checksum = "NA";
    std::string error;
    if (size >= mLower && (mUpper < 0 || size <= mUpper))
        checksum = StandInContentId::checksum(path, &error);
    if (checksum.empty()) {
        mSession.report().fileError("IOERROR: [" + path + "], : " + error);
        return false;
    }
    const std::string serverRoot = mSession.arguments().value("--server-root");
    const StandInContentId::SeekIds ids = StandInContentId::seekIds(StandInSession::clean(serverRoot + '/' + path));
    mSession.report().output(
        StandInDedupLine{path, checksum, int64_t(info.st_mtim.tv_sec), size, ids.file, ids.folder, ids.fullPath}
            .toString());
    return true;
}
