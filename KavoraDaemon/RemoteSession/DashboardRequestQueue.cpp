#include "KavoraDaemon/RemoteSession/DashboardRequestQueue.h"

#include <QTimer>

#include <algorithm>

DashboardRequestQueue::DashboardRequestQueue(Sender sender, Pace pace, QObject *parent, RoundFailed roundFailed)
    : QObject(parent), mSender(std::move(sender)), mPace(pace), mRoundFailed(std::move(roundFailed)), mPause(new QTimer(this))
{
    mPause->setSingleShot(true);
    connect(mPause, &QTimer::timeout, this, [this] { sendHead(); });
}

void DashboardRequestQueue::enqueue(const Item &item)
{
    // The item on the wire stays where it is; a waiting one of the same
    // kind is an older picture and goes.
    const qsizetype first = mSending ? 1 : 0;
    for (qsizetype index = mItems.size() - 1; index >= first; --index) {
        if (mItems.at(index).type == item.type)
            mItems.removeAt(index);
    }
    mItems.append(item);
    updatePersistentStorage();
}

void DashboardRequestQueue::updatePersistentStorage()
{
    if (mSending || mHeld || mPause->isActive())
        return;
    sendHead();
}

void DashboardRequestQueue::setHeld(bool held)
{
    mHeld = held;
    if (held) {
        mPause->stop();
        return;
    }
    mAttempt = 0;
    mPause->stop();
    updatePersistentStorage();
}

void DashboardRequestQueue::clear()
{
    mItems.clear();
    mPause->stop();
    mSending = false;
    mAttempt = 0;
    ++mGeneration;
}

void DashboardRequestQueue::sendHead()
{
    if (mSending || mHeld || mItems.isEmpty())
        return;
    mSending = true;
    const quint64 generation = mGeneration;
    // A copy: the sender may call back at once, which changes the list.
    const Item head = mItems.first();
    mSender(head, [this, generation](bool taken) { headDelivered(generation, taken); });
}

void DashboardRequestQueue::headDelivered(quint64 generation, bool taken)
{
    if (generation != mGeneration || !mSending)
        return;
    mSending = false;
    if (taken) {
        mItems.removeFirst();
        mAttempt = 0;
        return sendHead();
    }
    // A newer picture of the head's kind that came while it was on the wire
    // takes its place, and its attempts.
    const QString type = mItems.first().type;
    if (std::any_of(mItems.cbegin() + 1, mItems.cend(), [&type](const Item &item) { return item.type == type; }))
        mItems.removeFirst();
    if (++mAttempt < mPace.attempts)
        return waitThenSend(mPace.retryPauseMs);
    if (mRoundFailed)
        mRoundFailed(mItems.first().type, mAttempt);
    mAttempt = 0;
    waitThenSend(mPace.heldBackMs);
}

void DashboardRequestQueue::waitThenSend(int ms)
{
    if (!mHeld)
        mPause->start(ms);
}
