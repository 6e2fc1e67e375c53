#include "StandIns/stova/StandInTransferControl.h"

#include "StandIns/common/StandInText.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr auto kReread = std::chrono::milliseconds(100);
constexpr auto kPausePoll = std::chrono::milliseconds(100);
} // namespace

StandInTransferControl::StandInTransferControl(const std::string &bandwidthFile, const std::string &cancelFile,
                                               int64_t fullRateBytesPerSecond,
                                               std::function<std::string()> heldMarker)
    : mBandwidthFile(bandwidthFile), mCancelFile(cancelFile), mHeldMarker(std::move(heldMarker)),
      mFullRate(fullRateBytesPerSecond)
{
    refresh();
    mWindowStart = Clock::now();
}

std::string StandInTransferControl::readSmallFile(const std::string &path)
{
    if (path.empty())
        return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char text[64];
    const ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    return got > 0 ? std::string(StandInText::trimmed(std::string_view(text, size_t(got)))) : std::string();
}

void StandInTransferControl::refresh()
{
    mCancelled = readSmallFile(mCancelFile) == "3";
    int64_t percent = 0;
    const bool ok = StandInText::toInteger(readSmallFile(mBandwidthFile), &percent) && percent >= INT_MIN
        && percent <= INT_MAX;
    mPercent = ok ? int(percent) : 100;
    mLastRead = Clock::now();
}

bool StandInTransferControl::cancelled()
{
    if (!mLastRead || Clock::now() - *mLastRead >= kReread)
        refresh();
    return mCancelled;
}

bool StandInTransferControl::checkpoint(int64_t bytesMoved)
{
    if (cancelled() || !waitWhilePaused())
        return false;
    mWindowBytes += bytesMoved;
    bool toldBeforeWait = false;
    // Paced in short sleeps with the files re-read between them: a limit
    // changed (or a pause or a stop asked for) while a chunk is paced takes
    // effect within the re-read time, not after the chunk's time at the old
    // rate, as the client's own limit does.
    while (true) {
        if (mPercent == -1 && !waitWhilePaused())
            return false;
        const auto left = pacedTimeLeft();
        if (left.count() <= 0)
            return !cancelled();
        if (mBeforeWait && !toldBeforeWait)
            mBeforeWait();
        toldBeforeWait = true;
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, kReread));
        if (cancelled())
            return false;
    }
}

bool StandInTransferControl::waitWhilePaused()
{
    if (mPercent != -1)
        return true;
    if (mBeforeWait)
        mBeforeWait();
    if (mHeldMarker) {
        const std::string marker = mHeldMarker();
        if (!marker.empty()) {
            const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd >= 0)
                ::close(fd);
        }
    }
    // The time held is no transfer time: the window moves on by it, so that
    // what the window still owes (a whole file's time, when it was moved
    // in one chunk) is paced after the pause, not dropped.
    const Clock::time_point heldSince = Clock::now();
    while (mPercent == -1) {
        std::this_thread::sleep_for(kPausePoll);
        refresh();
        if (mCancelled)
            return false;
    }
    mWindowStart += Clock::now() - heldSince;
    return true;
}

std::chrono::milliseconds StandInTransferControl::pacedTimeLeft() const
{
    // A run the client does not throttle (no bandwidth file) and a restore
    // still move no faster than the storage's full speed.
    if (mFullRate <= 0 || (mPercent >= 100 && !mBandwidthFile.empty() && !mBoundByFullRate))
        return std::chrono::milliseconds(0);
    const int64_t rate = std::max<int64_t>(1, mFullRate * std::max(1, mPercent) / 100);
    const auto due = std::chrono::milliseconds(mWindowBytes * 1000 / rate);
    return due - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - mWindowStart);
}
