#pragma once
#include "KavoraDaemon/RemoteSession/LongPollChannel.h"

#include <QVariantMap>

// The request channel of one browser in the polling flow: the dashboard's
// changes of the computer's settings, schedule and backup sets and its
// start-stop orders, which need no answer. Each is applied as the dashboard's changes in the WebSocket
// flow are (DashboardChange), for the hub's account and profile only.
class RequestChannel : public LongPollChannel
{
    Q_OBJECT
public:
    RequestChannel(ConnectedChannels *hub, const QString &browserId);

protected:
    void pass() override;

private:
    void answered(const DashboardReply &reply);
    void parseData(const QString &message);
    // The set the dashboard keeps on the backup set's own channel.
    void backupsetParseData(const QString &name);
    void backupsetAnswered(const QString &kind, const DashboardReply &reply);
    // Block, switch-off and install orders; a switch-off stops the hub's
    // dashboard work.
    void startStopParseData(const QVariantMap &item);

    qint64 mSequence = 0;
};
