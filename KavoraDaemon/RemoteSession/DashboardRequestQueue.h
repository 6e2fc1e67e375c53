#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class QTimer;

// The hub's queue of items for the dashboard's store ("Log", "AccountStatus",
// "Settings", "Scheduler", "LocalScheduler", "OnlineBackupSet",
// "LocalBackupSet", "ArchiveCleanup"):
// first in, first out, one item on the wire at a time. Each item is the
// whole current picture of its kind, so a newer one replaces the one of its
// kind still waiting (the one on the wire is not touched) and the queue
// never holds more than one waiting item per kind. An item leaves the queue
// only once the dashboard took it: a failed send goes again after a pause,
// a few times, and then waits at the head, with all behind it, for the
// held-back pause, the network's return or the next drain. Lives on the
// hub's thread; use it there only.
class DashboardRequestQueue : public QObject
{
public:
    struct Item
    {
        QString type;
        QVariant data;
    };
    // Sends one item (the sender builds the request as things stand now,
    // with the current token); delivered is called once with whether the
    // dashboard took it.
    using Delivered = std::function<void(bool taken)>;
    using Sender = std::function<void(const Item &item, Delivered delivered)>;
    // Called when a round of attempts failed, with the type and the round's
    // attempts, for the trace.
    using RoundFailed = std::function<void(const QString &type, int attempts)>;

    struct Pace
    {
        // Attempts in one round and the pause between them.
        int attempts = 3;
        int retryPauseMs = 2000;
        // The wait after a failed round before the next one.
        int heldBackMs = 10000;
    };

    DashboardRequestQueue(Sender sender, Pace pace, QObject *parent, RoundFailed roundFailed = {});

    // Appends the item (replacing the waiting one of its kind) and drains.
    void enqueue(const Item &item);
    // Sends the head unless one is on the wire, a pause runs or the queue
    // is held.
    void updatePersistentStorage();
    // Held: nothing is sent (the network is away); released: the head goes
    // at once, whatever pause ran.
    void setHeld(bool held);
    // Everything waiting goes (the hub stops).
    void clear();

    int waiting() const { return int(mItems.size()); }
    bool isSending() const { return mSending; }

private:
    void sendHead();
    void headDelivered(quint64 generation, bool taken);
    void waitThenSend(int ms);

    Sender mSender;
    Pace mPace;
    RoundFailed mRoundFailed;
    QList<Item> mItems;
    // The head is on the wire.
    bool mSending = false;
    bool mHeld = false;
    int mAttempt = 0;
    // Outcomes of sends made before a clear count for nothing.
    quint64 mGeneration = 0;
    QTimer *mPause = nullptr;
};
