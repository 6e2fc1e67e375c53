#include "KavoraSync/Engine/SyncListingAhead.h"

#include "KavoraSync/Database/SyncTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

SyncListingAhead::SyncListingAhead(std::function<bool()> stopWhen, qint64 freshMs)
    : mStopWhen(std::move(stopWhen)), mFreshMs(freshMs)
{
}

SyncListingAhead::~SyncListingAhead()
{
    stop();
}

void SyncListingAhead::arm(const SynListingController::RunAhead &run, bool startNow)
{
    // A run made before and never taken: no new one starts until it has
    // ended and its output is gone.
    QString leftOver;
    {
        std::lock_guard lock(mLock);
        if (mState == State::Running || mState == State::Ended)
            leftOver = mRun.outputFile;
        mState = State::Idle;
    }
    join();
    if (!leftOver.isEmpty())
        QFile::remove(leftOver);
    std::lock_guard lock(mLock);
    mRun = run;
    mResult = {};
    mNoticeSinceStart = false;
    mStopped = false;
    mCutShort = false;
    mState = State::Armed;
    if (startNow)
        startLocked();
}

void SyncListingAhead::disarm()
{
    std::lock_guard lock(mLock);
    if (mState == State::Armed)
        mState = State::Idle;
}

void SyncListingAhead::noticeHeard()
{
    std::lock_guard lock(mLock);
    ++mNotices;
    if (mState == State::Running || mState == State::Ended) {
        mNoticeSinceStart = true;
        return;
    }
    startLocked();
}

void SyncListingAhead::startLocked()
{
    if (mState != State::Armed || mStopped)
        return;
    // The thread of a run taken or dropped before has ended: join() ran
    // before the arm that led here.
    mState = State::Running;
    mStarted.start();
    const SynListingController::RunAhead run = mRun;
    mThread = std::thread([this, run] {
        QFile::remove(run.outputFile);
        QDir().mkpath(QFileInfo(run.outputFile).path());
        SyncToolInvocation::Result result = SyncToolInvocation::run(run.executable, run.arguments, [this] {
            std::lock_guard lock(mLock);
            if (mStopped || (mStopWhen && mStopWhen()))
                mCutShort = true;
            return mCutShort;
        });
        std::lock_guard lock(mLock);
        mResult = std::move(result);
        mState = State::Ended;
    });
}

std::optional<SyncListingAhead::Taken> SyncListingAhead::take(quint64 index)
{
    {
        std::lock_guard lock(mLock);
        if (mState == State::Armed)
            mState = State::Idle;
        if (mState == State::Idle)
            return std::nullopt;
    }
    join();
    std::lock_guard lock(mLock);
    // A run that failed or was cut short is no listing's: the listing runs
    // the tool itself, and its own failure is handled as every listing's.
    const bool ran = mResult.started && !mCutShort && !mResult.timedOut && mResult.exitCode == 0
        && mResult.error.trimmed().isEmpty();
    const bool serves = mRun.index == index && !mNoticeSinceStart && !mStopped && !(mStopWhen && mStopWhen()) && ran
        && mStarted.elapsed() <= mFreshMs;
    mState = State::Idle;
    if (!serves) {
        SyncTrace::daemon(QStringLiteral("The listing's run made ahead is not used: %1")
                              .arg(mRun.index != index ? QStringLiteral("it was made for another index")
                                   : mNoticeSinceStart  ? QStringLiteral("a notice came after its start")
                                   : !ran               ? QStringLiteral("its run did not end well")
                                                        : QStringLiteral("it was stopped or is too old")));
        QFile::remove(mRun.outputFile);
        return std::nullopt;
    }
    SyncTrace::daemon(QStringLiteral("The listing reads the run made ahead during the download"));
    return Taken{mRun, std::move(mResult)};
}

void SyncListingAhead::stop()
{
    {
        std::lock_guard lock(mLock);
        mStopped = true;
    }
    join();
    std::lock_guard lock(mLock);
    if (mState != State::Idle)
        QFile::remove(mRun.outputFile);
    mState = State::Idle;
}

void SyncListingAhead::join()
{
    // One joiner at a time, the others waiting for it: a stop off the
    // cycle's thread and an arm or a take on it may join at once, and the
    // one that finds no thread must not go on while the tool still runs.
    std::lock_guard joining(mJoinLock);
    // Taken out under the lock: a notice on another thread starts the
    // thread under it.
    std::thread thread;
    {
        std::lock_guard lock(mLock);
        thread = std::move(mThread);
    }
    if (thread.joinable())
        thread.join();
}
