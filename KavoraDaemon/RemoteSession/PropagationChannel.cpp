#include "KavoraDaemon/RemoteSession/PropagationChannel.h"

#include "KavoraDaemon/RemoteSession/AdminPropagation.h"
#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "KavoraDaemon/RemoteChannels/DashboardEnvelope.h"
#include "CommonSources/Utility/TRUtility.h"

PropagationChannel::PropagationChannel(ConnectedChannels *hub)
    : LongPollChannel(hub, QString(), QString())
{
    // One channel of the account, whatever the computer and profile.
    mName = TRUtility::modifyTravineUserName(hub->userName()) + QStringLiteral("_prop");
}

void PropagationChannel::pass()
{
    post(QStringLiteral("sub"), QStringLiteral("?cname=%1&seq=1&st=%2").arg(escapedName(), token()),
         QStringLiteral("Error code : %1  while polling propagation channel User: %2 Profile: %3 "),
         [this](const DashboardReply &reply) { answered(reply); });
}

void PropagationChannel::answered(const DashboardReply &reply)
{
    takeChangesThenPause(reply, mSequence, [this](const QString &content) {
        AdminPropagation::parsePropagationData(content, mHub->userName(), mHub->accountProfiles());
    });
}
