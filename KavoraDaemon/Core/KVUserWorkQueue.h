#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <sys/types.h>

// Slow work a channel peer asks for (reading a package, a drive's
// database), run off the channel's thread so that every other connection
// goes on being served, and one piece at a time per Linux user, in the order
// asked: one user's requests can hold one thread at most, and a few may
// wait their turn; more are refused at once.
//
// The work runs on a thread of its own and gives its answer; what follows
// the answer runs on the owner's thread (the channel's), where the asking
// connection may be written to, if it is still there.
class KVUserWorkQueue
{
public:
    using Work = std::function<QVariantMap()>;
    using Done = std::function<void(const QVariantMap &answer)>;

    // owner: whose thread runs each done (and whose end drops what is left).
    KVUserWorkQueue(QObject *owner, int waiting) : mOwner(owner), mWaiting(waiting) {}
    KVUserWorkQueue(const KVUserWorkQueue &) = delete;
    KVUserWorkQueue &operator=(const KVUserWorkQueue &) = delete;

    // Queues the user's work; false (nothing queued) when as many wait
    // already as may. Called on the owner's thread.
    bool add(uid_t uid, Work work, Done done);
    // The user's pieces running or waiting.
    int pending(uid_t uid) const { return int(mQueues.value(uid).size()); }

private:
    struct Piece
    {
        Work work;
        Done done;
    };
    void startFirst(uid_t uid);
    void finished(uid_t uid, const QVariantMap &answer);

    QPointer<QObject> mOwner;
    const int mWaiting;
    QHash<uid_t, QList<Piece>> mQueues;
};
