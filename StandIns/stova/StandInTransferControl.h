#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The caller's hold on a running transfer, read between chunks: the
// bandwidth file ("--bw-file=": a percentage of full speed, "-1" pauses) and
// the cancel file ("--chk-cancel=": "3" stops). Both are re-read at most
// every 100 milliseconds, also while a chunk is paced. A transfer that waits on a pause creates the held
// marker file when it begins to wait, so that a test sees it is held.
class StandInTransferControl
{
public:
    StandInTransferControl(const std::string &bandwidthFile, const std::string &cancelFile,
                           int64_t fullRateBytesPerSecond, std::function<std::string()> heldMarker = {});

    // Called after each chunk: waits while paused and paces the transfer to
    // the throttle. False when the transfer is to stop.
    bool checkpoint(int64_t bytesMoved);
    bool cancelled();
    // Called before the transfer waits (a pause or the throttle): what the
    // caller holds back goes out first.
    void setBeforeWait(std::function<void()> beforeWait) { mBeforeWait = std::move(beforeWait); }
    // A restore stays paced at the storage's full speed where its bandwidth
    // file says 100 % (a restore's own file holds 100, or -1 to pause it);
    // an upload whose file says 100 % goes unpaced.
    void setBoundByFullRate(bool bound) { mBoundByFullRate = bound; }

private:
    using Clock = std::chrono::steady_clock;

    void refresh();
    // Waits while the bandwidth file says "-1"; false when stopped meanwhile.
    bool waitWhilePaused();
    // How long the bytes of the window are still to be held back at the
    // present limit; zero or less when they are due.
    std::chrono::milliseconds pacedTimeLeft() const;
    static std::string readSmallFile(const std::string &path);

    std::string mBandwidthFile;
    std::string mCancelFile;
    std::function<std::string()> mHeldMarker;
    std::function<void()> mBeforeWait;
    int64_t mFullRate;
    bool mBoundByFullRate = false;
    int mPercent = 100;
    bool mCancelled = false;
    std::optional<Clock::time_point> mLastRead;
    Clock::time_point mWindowStart;
    int64_t mWindowBytes = 0;
};
