#include "StandIns/stova/StandInReport.h"

#include "StandIns/common/StandInFiles.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
constexpr size_t kPageBytes = 64 * 1024;

int openFile(const std::string &path, int flags)
{
    return ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
}
} // namespace

StandInReport::~StandInReport()
{
    flush();
    for (int fd : {mOutput, mError, mFileErrorLog}) {
        if (fd > 2)
            ::close(fd);
    }
}

bool StandInReport::open(const std::string &outputPath, const std::string &errorPath, std::string *error)
{
    if (!errorPath.empty() && (mError = openFile(errorPath, O_TRUNC)) < 0) {
        mError = 2;
        *error = "kvstova error: cannot create the error file " + errorPath;
        return false;
    }
    mErrorPath = errorPath;
    if (!outputPath.empty() && (mOutput = openFile(outputPath, O_TRUNC)) < 0) {
        mOutput = 1;
        *error = "kvstova error: cannot create the output file " + outputPath;
        return false;
    }
    return true;
}

void StandInReport::setFileErrorLog(const std::string &path)
{
    if (!path.empty())
        mFileErrorLog = openFile(path, O_APPEND);
}

void StandInReport::output(std::string_view line)
{
    // Standard output stays line by line: it may share a stream with errors.
    if (mOutput <= 2) {
        writeLine(mOutput, line);
        return;
    }
    if (mPending.empty()) {
        mPending.reserve(kPageBytes + 1024);
        mPendingSince = std::chrono::steady_clock::now();
    }
    mPending.append(line);
    mPending += '\n';
    if (mPending.size() >= kPageBytes
        || std::chrono::steady_clock::now() - mPendingSince >= std::chrono::milliseconds(kLongestWaitMsecs))
        flush();
}

void StandInReport::flush()
{
    if (mPending.empty())
        return;
    StandInFiles::writeAll(mOutput, mPending);
    // Emptied, not freed: the next lines fill the same block.
    mPending.clear();
}

void StandInReport::error(std::string_view line)
{
    flush();
    writeLine(mError, line);
}

void StandInReport::errorThenWaitUntilRead(std::string_view line, int waitMsecs)
{
    // Watched before the line goes out, so that a read right after it is
    // not missed; only reads are watched, and the run itself never reads
    // the file.
    int watch = mErrorPath.empty() ? -1 : ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0 && ::inotify_add_watch(watch, mErrorPath.c_str(), IN_ACCESS) < 0) {
        ::close(watch);
        watch = -1;
    }
    error(line);
    if (watch < 0)
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMsecs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd ready{watch, POLLIN, 0};
        const int seen = ::poll(&ready, 1, int(left));
        if (seen > 0 || (seen < 0 && errno != EINTR))
            break;
    }
    ::close(watch);
}

void StandInReport::fileError(std::string_view line)
{
    flush();
    writeLine(mError, line);
    if (mFileErrorLog >= 0)
        writeLine(mFileErrorLog, line);
}

void StandInReport::writeLine(int fd, std::string_view line)
{
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole += '\n';
    StandInFiles::writeAll(fd, whole);
}
