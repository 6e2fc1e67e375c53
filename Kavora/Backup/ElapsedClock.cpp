#include "ElapsedClock.h"

#include <QStringList>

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
    const qint64 daemon = secondsOf(reported);
    if (!mRunning || daemon <= seconds())
        return;
    mBankedMs = daemon * 1000;
    if (!mPaused)
        mSince.start();
    tick();
}

qint64 ElapsedClock::seconds() const
{
    return (mBankedMs + (mRunning && !mPaused ? mSince.elapsed() : 0)) / 1000;
}

QString ElapsedClock::text(qint64 seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

qint64 ElapsedClock::secondsOf(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 3)
        return -1;
    qint64 total = 0;
    for (const QString &part : parts) {
        bool number = false;
        const qint64 value = part.toLongLong(&number);
        if (!number || value < 0)
            return -1;
        total = total * 60 + value;
    }
    return total;
}

void ElapsedClock::tick()
{
    emit ticked(text(seconds()));
}
