#pragma once
#include "KavoraSync/Transfer/SynListingController.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"

#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The storage tool's run of the next listing, made on a thread of its own
// while the download run of the listing before it goes on: another
// computer's notice heard during the download starts it, and the listing
// that follows the download reads its output instead of waiting for a run
// of its own. Only the tool's run goes ahead: what the listing decides for
// each item is still decided on the cycle's thread after the download, from
// the files and records as the download left them, and nothing of the run
// is kept on disk but its output file, so a kill at any moment leaves what
// a kill during an ordinary listing leaves.
//
// A run serves only the listing it was made for (the same index, which the
// listing before it reached with everything here) and only while it shows
// the account as the notices know it: a notice heard after its start, a
// stop, or an age past kFreshMs leave it unused, and the listing runs the
// tool itself.
class SyncListingAhead
{
public:
    // How long a run made ahead stays the account's state for the listing
    // that reads it. Past that a notice may have been lost or late, and a
    // deletion sent after that listing must rest on what the server holds
    // now.
    static constexpr qint64 kFreshMs = 5000;

    struct Taken
    {
        SynListingController::RunAhead run;
        SyncToolInvocation::Result result;
    };

    // stopWhen: asked while the tool runs; true ends it (the listing's
    // cancel: a stop or a pause).
    // freshMs: kFreshMs but in tests.
    explicit SyncListingAhead(std::function<bool()> stopWhen, qint64 freshMs = kFreshMs);
    ~SyncListingAhead();
    SyncListingAhead(const SyncListingAhead &) = delete;
    SyncListingAhead &operator=(const SyncListingAhead &) = delete;

    // How many notices from other computers were heard so far: a listing
    // notes it before its tool runs.
    quint64 noticesHeard() const { return mNotices; }
    // The cycle's thread, as a download run starts: a notice from another
    // computer heard from now on starts the run; startNow starts it at once
    // (a notice came after the tool's run of the listing before it began,
    // so that run may not hold what the notice told). A run made before and
    // not taken is dropped.
    void arm(const SynListingController::RunAhead &run, bool startNow);
    // The cycle's thread, as the download run ends: a notice heard from now
    // on is the next pass's, whose listing runs the tool itself. A run
    // under way goes on for that listing.
    void disarm();
    // Any thread: another computer's notice was heard.
    void noticeHeard();
    // The cycle's thread: the run made for a listing from index, when it
    // serves (see above). Waits for a run under way; a run that does not
    // serve leaves no output file behind.
    std::optional<Taken> take(quint64 index);
    // Ends a run under way and waits for it; nothing is left to take.
    void stop();

private:
    enum class State { Idle, Armed, Running, Ended };
    void join();
    // With the lock held, armed.
    void startLocked();

    std::function<bool()> mStopWhen;
    qint64 mFreshMs;
    std::atomic<quint64> mNotices{0};
    std::mutex mLock;
    State mState = State::Idle;
    bool mNoticeSinceStart = false;
    bool mStopped = false;
    // The run was ended by a stop or a pause before its tool ended.
    bool mCutShort = false;
    SynListingController::RunAhead mRun;
    SyncToolInvocation::Result mResult;
    QElapsedTimer mStarted;
    std::mutex mJoinLock;
    std::thread mThread;
};
