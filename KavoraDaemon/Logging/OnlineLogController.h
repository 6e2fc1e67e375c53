#pragma once
#include <atomic>

// The shared controller of the operation session file and its upload. Made
// on first use; never destroyed. So far it only keeps whether the session
// log is in continuous-backup mode, which the daemon's start-up resets.
class OnlineLogController
{
public:
    static OnlineLogController *SharedOnlineLogController();

    void setIsCDP(bool isCDP) { mIsCDP = isCDP; }
    bool isCDP() const { return mIsCDP; }

private:
    OnlineLogController() = default;

    std::atomic<bool> mIsCDP{false};
};
