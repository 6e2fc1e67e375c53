#include "KavoraDaemon/Core/KVUserWorkQueue.h"

#include "Platform/DetachedThreads.h"

#include <QMetaObject>

bool KVUserWorkQueue::add(uid_t uid, Work work, Done done)
{
    QList<Piece> &queue = mQueues[uid];
    // The first runs; mWaiting more may wait behind it.
    if (queue.size() > mWaiting)
        return false;
    queue.append({std::move(work), std::move(done)});
    if (queue.size() == 1)
        startFirst(uid);
    return true;
}

void KVUserWorkQueue::startFirst(uid_t uid)
{
    DetachedThreads::start([this, uid, owner = mOwner, work = mQueues.value(uid).constFirst().work] {
        const QVariantMap answer = work();
        // The owner gone (the daemon stops), the answer has nowhere to go.
        if (owner)
            QMetaObject::invokeMethod(owner, [this, uid, answer] { finished(uid, answer); }, Qt::QueuedConnection);
    });
}

void KVUserWorkQueue::finished(uid_t uid, const QVariantMap &answer)
{
    QList<Piece> &queue = mQueues[uid];
    if (queue.isEmpty())
        return;
    const Piece done = queue.takeFirst();
    if (queue.isEmpty())
        mQueues.remove(uid);
    else
        startFirst(uid);
    done.done(answer);
}
