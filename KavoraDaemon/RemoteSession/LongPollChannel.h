#pragma once
#include "KavoraDaemon/RemoteChannels/ChannelReadWriteOperation.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class ConnectedChannels;
class QTimer;
struct DashboardReply;

// A long-poll channel of the polling flow for one browser: passes of form
// POSTs against the dashboard, one after another, on the hub's thread
// (timers and asynchronous exchanges, no thread of its own). It ends when
// stopped or when its hub goes.
class LongPollChannel : public QObject
{
    Q_OBJECT
public:
    // suffix: "_progress", "_websock"; the channel's name is the account
    // user in lower case, the machine id, the profile, the browser and it.
    LongPollChannel(ConnectedChannels *hub, const QString &browserId, const QString &suffix);

    void start();
    void stop();
    QString browserId() const { return mBrowserId; }

    // A change made on the computer, waiting for this browser's channel:
    // "type" (the changed kind), "channelName" ("Backupset", "Settings",
    // "Scheduler" or "archivecleanup") and, for a schedule, "BackupType"
    // (0 online, 1 local). On the hub's thread.
    void enqueueRequest(const QVariantMap &entry) { mRequestQueue.append(entry); }
    // Pushes every waiting change, each as its record now stands, in the
    // order they came; while the network is away they all wait for its
    // return. A change of an unknown channel is dropped.
    void sendRequestQueueData();

protected:
    virtual void pass() = 0;
    // One exchange; done runs only while the channel is there and going.
    void post(const QString &operation, const QString &body, const QString &what, std::function<void(const DashboardReply &)> done);
    // The next pass after the channel's pause, or at once.
    void pauseThenPass();
    // A poll's reply on a channel of changes: data of a sequence not taken
    // yet goes, decoded, to handle; an acknowledgement's sequence is taken;
    // the next pass follows the pause.
    void takeChangesThenPause(const DashboardReply &reply, qint64 &sequence, const std::function<void(const QString &content)> &handle);
    void passNow();
    // The channel name as it goes into "cname".
    QString escapedName() const;
    QString token() const;
    void trace(const QString &line) const;
    QString who() const;

    ConnectedChannels *mHub;
    ChannelReadWriteOperation mOperation;
    QString mBrowserId;
    QString mName;
    bool mStopped = false;

private:
    QTimer *mPause;
    QList<QVariantMap> mRequestQueue;
};
