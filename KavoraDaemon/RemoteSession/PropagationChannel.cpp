#include "PropagationChannel.h"

#include "AdminPropagation.h"
#include "ConnectedChannels.h"
#include "DashboardEnvelope.h"
#include "TRUtility.h"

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
    const qint64 sequence = reply.sequence.toLongLong();
    if (reply.kind == DashboardReply::Data && sequence != mSequence) {
        mSequence = sequence;
        AdminPropagation::parsePropagationData(reply.decodedContent(), mHub->userName(), mHub->accountProfiles());
    } else if (reply.kind == DashboardReply::Nothing) {
        mSequence = sequence;
    }
    pauseThenPass();
}
