/*
 * Measures an operation's time as banked milliseconds plus the open stretch since mSince, so the
 * one-second timer only refreshes the display and a late tick loses nothing. pause and stop bank
 * the open stretch, and resume begins a new one.
 */
#include "Kavora/Backup/ElapsedClock.h"

#include "CommonSources/Utility/KVDisplayFormat.h"


ElapsedClock::ElapsedClock(QObject *parent) : QObject(parent)
{
    mTicks.setInterval(1000);
    connect(&mTicks, &QTimer::timeout, this, &ElapsedClock::tick);
}

void ElapsedClock::start()
{
    mBankedMs = 0;
    mRunning = true;
    mPaused = false;
    mSince.start();
    mTicks.start();
    tick();
}

void ElapsedClock::pause()
{
    if (!mRunning || mPaused)
        return;
    mBankedMs += mSince.elapsed();
    mPaused = true;
    mTicks.stop();
    tick();
}

void ElapsedClock::resume()
{
    if (!mRunning || !mPaused)
        return;
    mPaused = false;
    mSince.start();
    mTicks.start();
    tick();
}

void ElapsedClock::stop()
{
    if (!mRunning)
        return;
    if (!mPaused)
        mBankedMs += mSince.elapsed();
    mRunning = false;
    mPaused = false;
    mTicks.stop();
}

void ElapsedClock::align(const QString &reported)
{
    const qint64 daemon = KVDisplayFormat::durationSeconds(reported);
    if (!mRunning || daemon <= seconds())
        return;
    // The report replaces the bank, so the open stretch must restart or it would count twice: 60 s
    // banked, 5 s open and a report of 90 give 90, not 95.
    mBankedMs = daemon * 1000;
    if (!mPaused)
        mSince.start();
    tick();
}

qint64 ElapsedClock::seconds() const
{
    return (mBankedMs + (mRunning && !mPaused ? mSince.elapsed() : 0)) / 1000;
}

void ElapsedClock::tick()
{
    emit ticked(KVDisplayFormat::duration(seconds()));
}
