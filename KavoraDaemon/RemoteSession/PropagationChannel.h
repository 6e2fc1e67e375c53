#pragma once
#include "KavoraDaemon/RemoteSession/LongPollChannel.h"

// The account's propagation channel in the polling flow ("<user>_prop"):
// the changes another account of the same owner propagated, applied to the
// account's live profiles as item lines (AdminPropagation), each once and
// only where the administrator's locks leave the setting free.
class PropagationChannel : public LongPollChannel
{
    Q_OBJECT
public:
    explicit PropagationChannel(ConnectedChannels *hub);

protected:
    void pass() override;

private:
    void answered(const DashboardReply &reply);

    qint64 mSequence = 0;
};
