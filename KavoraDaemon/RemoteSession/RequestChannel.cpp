#include "KavoraDaemon/RemoteSession/RequestChannel.h"

#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "KavoraDaemon/RemoteSession/DashboardChange.h"
#include "KavoraDaemon/RemoteChannels/DashboardEnvelope.h"
#include "KavoraDaemon/RemoteChannels/DashboardItem.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/RemoteSession/WebSocketChannel.h"

RequestChannel::RequestChannel(ConnectedChannels *hub, const QString &browserId)
    : LongPollChannel(hub, browserId, QStringLiteral("_req"))
{
}

void RequestChannel::pass()
{
    post(QStringLiteral("sub"), QStringLiteral("?cname=%1&seq=1&cl=1&st=%2").arg(escapedName(), token()),
         QStringLiteral("Error code : %1  while polling request channel User: %2 Profile: %3 "),
         [this](const DashboardReply &reply) { answered(reply); });
}

void RequestChannel::answered(const DashboardReply &reply)
{
    takeChangesThenPause(reply, mSequence, [this](const QString &content) { parseData(content); });
}

void RequestChannel::parseData(const QString &message)
{
    if (message.isEmpty())
        return;
    trace(QStringLiteral("Request channel:  string received: %1").arg(message));
    const QList<QVariantMap> items = DashboardItem::attributedElements(message);
    if (items.isEmpty())
        return;
    QVariantMap item = items.first();
    const QString channel = item.take(QStringLiteral("channel")).toString();
    const QString user = mHub->userName();
    const QString profile = mHub->profileName();
    const QString source = QStringLiteral("Request");
    if (channel == QLatin1String("settings") || channel == QLatin1String("archivecleanup")) {
        DashboardChange::apply(channel, item, user, profile, source, mHub);
    } else if (channel == QLatin1String("scheduler")) {
        DashboardChange::apply(QStringLiteral("scheduler"), QVariantList{item}, user, profile, source, mHub);
    } else if (channel == QLatin1String("backupset")) {
        backupsetParseData(item.value(QStringLiteral("name")).toString());
    } else if (channel == QLatin1String("startstop")) {
        startStopParseData(item);
    } else {
        trace(QStringLiteral("Request channel: the %1 channel is not served on this computer.%2").arg(channel, who()));
    }
}

void RequestChannel::backupsetParseData(const QString &name)
{
    const QString profile = mHub->profileName();
    QString kind;
    if (name == QLatin1String("Default BackupSet_") + profile)
        kind = QStringLiteral("OnlineBackupSet");
    else if (name == QLatin1String("LocalBackupSet_") + profile)
        kind = QStringLiteral("LocalBackupSet");
    if (kind.isEmpty()) {
        // A set of another profile is not this channel's.
        trace(QStringLiteral("Backupset channel: %1 is no backup set of this profile.%2").arg(name, who()));
        return;
    }
    trace(QStringLiteral("Backupset channel %1 changed. %2").arg(kind, who()));
    const QString setChannel = TRUtility::modifyTravineUserName(mHub->userName()) + mHub->macID() + profile + name;
    post(QStringLiteral("sub"), QStringLiteral("?cname=%1&seq=1&ps=1&st=%2").arg(DashboardEnvelope::channelName(setChannel), token()),
         QStringLiteral("Error code : %1  while fetching backupset changes from remote User: %2 Profile: %3 "),
         [this, kind](const DashboardReply &reply) { backupsetAnswered(kind, reply); });
}

void RequestChannel::backupsetAnswered(const QString &kind, const DashboardReply &reply)
{
    const QString content = reply.decodedContent();
    if (content.isEmpty()) {
        // No set sent is no order to empty the backup set.
        trace(QStringLiteral("Backupset channel: no backup set came; %1 is left as it is.%2").arg(kind, who()));
        return;
    }
    trace(QStringLiteral("Backupset channel. got changes. %1").arg(who()));
    DashboardChange::apply(kind == QLatin1String("OnlineBackupSet") ? QStringLiteral("defaultbackupset") : QStringLiteral("localbackupset"),
                           DashboardChange::backupsetPaths(content), mHub->userName(), mHub->profileName(), QStringLiteral("Request"), mHub);
}

void RequestChannel::startStopParseData(const QVariantMap &item)
{
    if (!WebSocketChannel::startStopForProfile(item, mHub->userName(), mHub->profileName(), [this](const QString &line) { trace(line); }))
        return;
    // Remote management switched off: the hub stops polling for browsers
    // (this channel with them) and the account's propagation channel
    // stops unless another profile's hub shares it.
    mHub->enableRemoteManage(false);
    if (mHub->accountProfiles().size() <= 1)
        mHub->stopPropagationChannel();
}
