#include "KavoraDaemon/RemoteSession/LongPollChannel.h"

#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "KavoraDaemon/RemoteChannels/DashboardEnvelope.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

LongPollChannel::LongPollChannel(ConnectedChannels *hub, const QString &browserId, const QString &suffix)
    : QObject(hub),
      mHub(hub),
      mOperation(hub->userName(), hub->profileName(), browserId, hub->machineName()),
      mBrowserId(browserId),
      mName(TRUtility::modifyTravineUserName(hub->userName()) + hub->macID() + hub->profileName() + browserId + suffix),
      mPause(new QTimer(this))
{
    mPause->setSingleShot(true);
    connect(mPause, &QTimer::timeout, this, &LongPollChannel::passNow);
}

void LongPollChannel::start()
{
    passNow();
}

void LongPollChannel::stop()
{
    mStopped = true;
    mPause->stop();
}

void LongPollChannel::passNow()
{
    if (!mStopped && !mHub->stopOperation())
        pass();
}

void LongPollChannel::pauseThenPass()
{
    if (!mStopped)
        mPause->start(mHub->channelPauseSeconds() * 1000);
}

void LongPollChannel::takeChangesThenPause(const DashboardReply &reply, qint64 &sequence,
                                           const std::function<void(const QString &)> &handle)
{
    const qint64 replied = reply.sequence.toLongLong();
    if (reply.kind == DashboardReply::Data && replied != sequence) {
        sequence = replied;
        handle(reply.decodedContent());
    } else if (reply.kind == DashboardReply::Nothing) {
        sequence = replied;
    }
    pauseThenPass();
}

void LongPollChannel::post(const QString &operation, const QString &body, const QString &what,
                           std::function<void(const DashboardReply &)> done)
{
    QPointer<LongPollChannel> self(this);
    mHub->exchange(operation, body, what, [self, done = std::move(done)](const DashboardReply &reply) {
        if (self && !self->mStopped)
            done(reply);
    });
}

void LongPollChannel::sendRequestQueueData()
{
    if (!mHub->mNetworkReachable) {
        trace(QStringLiteral("Request queue keeps %1 changes while the network is away %2").arg(mRequestQueue.size()).arg(who()));
        return;
    }
    static const QStringList kChannels{QStringLiteral("Backupset"), QStringLiteral("Settings"), QStringLiteral("Scheduler"),
                                       QStringLiteral("archivecleanup")};
    while (!mRequestQueue.isEmpty()) {
        const QVariantMap entry = mRequestQueue.takeFirst();
        const QString channel = entry.value(QStringLiteral("channelName")).toString();
        if (!kChannels.contains(channel)) {
            trace(QStringLiteral("Request queue entry of channel %1 dropped %2").arg(channel, who()));
            continue;
        }
        const QString type = entry.value(QStringLiteral("type")).toString();
        trace(QStringLiteral("Request queue: %1 change pushed %2").arg(type, who()));
        mHub->pushRecordToStore(type, entry.value(QStringLiteral("BackupType")).toInt());
    }
}

QString LongPollChannel::escapedName() const
{
    return DashboardEnvelope::channelName(mName);
}

QString LongPollChannel::token() const
{
    return mHub->getServerTime();
}

QString LongPollChannel::who() const
{
    return QStringLiteral("\t\t\tbrowser: %1 User: %2 Profile: %3").arg(mBrowserId, mHub->userName(), mHub->profileName());
}

void LongPollChannel::trace(const QString &line) const
{
    TRBackupProgressLogger::progressLogger()->logRemoteTrace(line, true);
}
