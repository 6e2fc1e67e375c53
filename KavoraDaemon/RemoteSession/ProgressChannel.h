#pragma once
#include "KavoraDaemon/RemoteSession/LongPollChannel.h"

#include <QStringList>

// The progress channel of one browser: it takes the dashboard's command to
// start the profile's backup set, and pushes the progress items the hub
// queues for the browser, one per pass.
class ProgressChannel : public LongPollChannel
{
    Q_OBJECT
public:
    ProgressChannel(ConnectedChannels *hub, const QString &browserId);

    // An XML item for the browser; on the hub's thread.
    void enqueueObject(const QString &item);
    void clearQueue() { mQueue.clear(); }

    // A command's decoded content.
    void parseData(const QString &text);

protected:
    void pass() override;

private:
    void answered(const DashboardReply &reply);
    void pushNext();

    QString mOperationType = QStringLiteral("sub");
    qint64 mSequence = 0;
    QString mBackUpSetName;
    QStringList mQueue;
};
