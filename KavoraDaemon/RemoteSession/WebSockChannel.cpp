#include "KavoraDaemon/RemoteSession/WebSockChannel.h"

#include "KavoraDaemon/RemoteChannels/DashboardEnvelope.h"
#include "CommonSources/Utility/urlEncode.h"

WebSockChannel::WebSockChannel(ConnectedChannels *hub, const QString &browserId)
    : LongPollChannel(hub, browserId, QStringLiteral("_websock"))
{
    mRequestText = pollText();
}

QString WebSockChannel::pollText() const
{
    return QStringLiteral("?cname=%1&seq=1").arg(escapedName());
}

void WebSockChannel::pass()
{
    post(mOperationType, QStringLiteral("%1&st=%2").arg(mRequestText, token()),
         QStringLiteral("Error code : %1  while polling/fetching data from websock channel User: %2 Profile: %3 "),
         [this](const DashboardReply &reply) { answered(reply); });
}

void WebSockChannel::answered(const DashboardReply &reply)
{
    const qint64 sequence = reply.sequence.toLongLong();
    switch (reply.kind) {
    case DashboardReply::Data: {
        if (sequence == mSequence)
            break;
        const QString answer = mOperation.parseWebSockData(reply.decodedContent());
        mSequence = sequence;
        if (!answer.isEmpty()) {
            mRequestText = QStringLiteral("?cname=%1&content=%2").arg(escapedName(), urlEncode::encodePerRequirement(answer));
            mOperationType = QStringLiteral("websock");
        } else {
            mRequestText = pollText();
            mOperationType = QStringLiteral("websockr");
        }
        // The answer goes out at once.
        passNow();
        return;
    }
    case DashboardReply::Nothing:
    case DashboardReply::NoReply:
        mSequence = reply.kind == DashboardReply::NoReply ? 0 : sequence;
        mOperationType = QStringLiteral("websockr");
        break;
    default:
        break;
    }
    // A dashboard that answers at once, or not at all, is asked again after
    // the pause instead of in a busy loop.
    pauseThenPass();
}
