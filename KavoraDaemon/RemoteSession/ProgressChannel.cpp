#include "KavoraDaemon/RemoteSession/ProgressChannel.h"

#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "KavoraDaemon/RemoteChannels/DashboardEnvelope.h"
#include "KavoraDaemon/RemoteChannels/DashboardItem.h"
#include "CommonSources/Utility/urlEncode.h"

namespace {

// A browser that stops reading must not make the daemon hold every item of
// a long backup: the oldest go first.
constexpr qsizetype kMostQueuedItems = 200;

} // namespace

ProgressChannel::ProgressChannel(ConnectedChannels *hub, const QString &browserId)
    : LongPollChannel(hub, browserId, QStringLiteral("_progress"))
{
}

void ProgressChannel::enqueueObject(const QString &item)
{
    mQueue.append(item);
    while (mQueue.size() > kMostQueuedItems)
        mQueue.removeFirst();
}

void ProgressChannel::pass()
{
    post(mOperationType, QStringLiteral("?cname=%1&seq=1&st=%2").arg(escapedName(), token()),
         QStringLiteral("Error code : %1  while polling/fetching from progress channel User: %2 Profile: %3 "),
         [this](const DashboardReply &reply) { answered(reply); });
}

void ProgressChannel::answered(const DashboardReply &reply)
{
    if (reply.kind == DashboardReply::NoReply) {
        pauseThenPass();
        return;
    }
    const qint64 sequence = reply.sequence.toLongLong();
    if (reply.kind == DashboardReply::Data && sequence != mSequence) {
        mSequence = sequence;
        parseData(reply.decodedContent());
    } else if (reply.kind == DashboardReply::Nothing) {
        if (sequence != 0)
            mSequence = sequence;
        mBackUpSetName.clear();
    }
    if (mQueue.isEmpty()) {
        mOperationType = QStringLiteral("sub");
        pauseThenPass();
        return;
    }
    pushNext();
}

void ProgressChannel::pushNext()
{
    const QString item = mQueue.takeFirst();
    post(QStringLiteral("push"),
         QStringLiteral("?cname=%1&content=%2&st=%3").arg(escapedName(), urlEncode::encodePerRequirement(item), token()),
         QStringLiteral("Error  : %1  while pushing progress data User: %2 Profile: %3 "), [this](const DashboardReply &) {
             mOperationType = QStringLiteral("push");
             pauseThenPass();
         });
}

void ProgressChannel::parseData(const QString &text)
{
    if (text.isEmpty())
        return;
    const QList<QVariantMap> elements = DashboardItem::attributedElements(text);
    if (!elements.isEmpty()) {
        if (!elements.first().contains(QStringLiteral("backupsetname")))
            return;
        mBackUpSetName = elements.first().value(QStringLiteral("backupsetname")).toString();
    }
    const QString profile = mHub->profileName();
    if (mBackUpSetName == QStringLiteral("Default BackupSet_") + profile) {
        trace(QStringLiteral("Progress channel. Online Backup Start. %1 ").arg(who()));
        trace(QStringLiteral("Online Backup Started/  %1 ").arg(who()));
        mOperation.performAction(0, {{QStringLiteral("operationType"), 0},
                                     {QStringLiteral("operationStartType"), 0},
                                     {QStringLiteral("operationDetailedType"), 0}});
    } else if (mBackUpSetName == QStringLiteral("LocalBackupSet_") + profile) {
        trace(QStringLiteral("Progress channel. Local Backup Start. %1 ").arg(who()));
        trace(QStringLiteral("Local Backup Started/  %1 ").arg(who()));
        mOperation.performAction(0, {{QStringLiteral("operationType"), 1},
                                     {QStringLiteral("operationStartType"), 0},
                                     {QStringLiteral("operationDetailedType"), 8}});
    } else if (!mBackUpSetName.isEmpty()) {
        trace(QStringLiteral("Progress channel. Not a backup set of this profile: %1 %2").arg(mBackUpSetName, who()));
    }
}
