#pragma once
#include "KavoraDaemon/RemoteSession/LongPollChannel.h"

// The polling form of the dashboard's requests for one browser: each
// request is answered by the channel's handlers, and the answer goes back
// with the next exchange.
class WebSockChannel : public LongPollChannel
{
    Q_OBJECT
public:
    WebSockChannel(ConnectedChannels *hub, const QString &browserId);

protected:
    void pass() override;

private:
    void answered(const DashboardReply &reply);
    QString pollText() const;

    QString mOperationType = QStringLiteral("sub");
    qint64 mSequence = 0;
    QString mRequestText;
};
