// The profile's settings, schedules and backup sets as records of the
// dashboard's store (or, in the polling flow, of the profile's channels),
// written when they change on this computer or on the dashboard.
#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"

#include "KavoraDaemon/RemoteSession/AdminPropagation.h"
#include "KavoraDaemon/RemoteChannels/DashboardEnvelope.h"
#include "KavoraDaemon/RemoteChannels/DashboardItem.h"
#include "KavoraDaemon/RemoteChannels/RemoteDaemonLink.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/RemoteSession/WebSocketChannel.h"
#include "KavoraDaemon/RemoteSettings/persistentStorageReadWrite.h"

#include <QHash>
#include <QJsonDocument>
#include <QThreadPool>
#include <QTimer>
#include <QMetaObject>

void ConnectedChannels::forwardLocalChange(const QString &account, const QVariantMap &report)
{
    const QString type = report.value(QStringLiteral("ChannelType")).toString();
    if (account != userName()) {
        trace(QStringLiteral("Username mismatch found in invokeConnectedChannels channel username %1 dict username %2 channel type %3 profile:%4")
                  .arg(userName(), account, type, profileName()));
        return;
    }
    if (type == QLatin1String("LogChanged"))
        addLogChangesToPersistentQueue();
    else if (type == QLatin1String("Scheduler"))
        queueLocalChange(type, report.value(QStringLiteral("BackupType")).toString() == QLatin1String("local") ? 1 : 0);
    else if (type == QLatin1String("OnlineBackupSet") || type == QLatin1String("LocalBackupSet") || type == QLatin1String("Settings")
             || type == QLatin1String("archivecleanup"))
        queueLocalChange(type, 0);
    else
        trace(QStringLiteral("RemoteManage %1 of account %2 profile %3 is not forwarded").arg(type, account, profileName()));
    pushChangeToBrowsers(type);
    // A rename reaches the dashboard from every profile the account serves.
    if (type == QLatin1String("Settings"))
        for (const QString &profile : accountProfiles())
            if (const std::shared_ptr<ConnectedChannels> hub = forProfile(profile); hub && hub->userName() == account)
                hub->settingsChanged();
}

void ConnectedChannels::updatescheduler(const QVariantMap &details, int pauseSeconds)
{
    QTimer::singleShot(pauseSeconds * 1000, [details] {
        // The hub is looked up when the pause is over: a hub replaced
        // meanwhile is the one told.
        QThreadPool::globalInstance()->start([details] {
            const QString profile = details.value(QStringLiteral("Profile")).toString();
            if (const std::shared_ptr<ConnectedChannels> hub = forProfile(profile))
                hub->forwardLocalChange(details.value(QStringLiteral("UserName")).toString(), details);
            else
                TRBackupProgressLogger::progressLogger()->logRemoteTrace(
                    QStringLiteral("updatescheduler: no dashboard channel for profile %1").arg(profile), true);
        });
    });
}

void ConnectedChannels::queueLocalChange(const QString &type, int backupType)
{
    static const QHash<QString, QString> kRequestChannels{{QStringLiteral("OnlineBackupSet"), QStringLiteral("Backupset")},
                                                          {QStringLiteral("LocalBackupSet"), QStringLiteral("Backupset")},
                                                          {QStringLiteral("Settings"), QStringLiteral("Settings")},
                                                          {QStringLiteral("Scheduler"), QStringLiteral("Scheduler")},
                                                          {QStringLiteral("archivecleanup"), QStringLiteral("archivecleanup")}};
    QMetaObject::invokeMethod(
        this,
        [this, type, backupType] {
            if (mStopOperation)
                return;
            // One browser's channel carries the change for all of them: the
            // dashboard keeps one record per computer, whoever watches.
            if (mChannelOperations.isEmpty())
                return pushRecordToStore(type, backupType);
            LongPollChannel *first = mChannelOperations.first();
            first->enqueueRequest({{QStringLiteral("type"), type},
                                   {QStringLiteral("channelName"), kRequestChannels.value(type)},
                                   {QStringLiteral("BackupType"), backupType}});
            first->sendRequestQueueData();
        },
        Qt::QueuedConnection);
}

void ConnectedChannels::pushChangeToBrowsers(const QString &type)
{
    static const QList<std::pair<QString, QString>> kPushes{{QStringLiteral("OnlineBackupSet"), QStringLiteral("defaultbackupset")},
                                                            {QStringLiteral("LocalBackupSet"), QStringLiteral("localbackupset")},
                                                            {QStringLiteral("Settings"), QStringLiteral("settings")},
                                                            {QStringLiteral("Scheduler"), QStringLiteral("scheduler")},
                                                            {QStringLiteral("archivecleanup"), QStringLiteral("archivecleanup")}};
    for (const auto &[changed, pushed] : kPushes)
        if (changed == type)
            // The channel is the hub thread's: looked at there.
            QMetaObject::invokeMethod(
                this,
                [this, pushed] {
                    if (mWebSocketChannel && !mStopOperation)
                        mWebSocketChannel->pushDataForChannel(pushed, QVariant());
                },
                Qt::QueuedConnection);
}

void ConnectedChannels::updateBackupSetSizeDetailsForBackupType(bool online, const QString &user, const QString &profile,
                                                                 const QVariantMap &summary)
{
    const std::shared_ptr<ConnectedChannels> hub = forProfile(profile);
    if (!hub || hub->userName() != user)
        return;
    const QString type = online ? QStringLiteral("OnlineBackupSet") : QStringLiteral("LocalBackupSet");
    // The polling flow's store keeps the set's paths alone, which a size
    // pass does not change.
    if (!hub->followsPollingFlow())
        hub->pushDataToDBForChannelType(type);
    hub->pushChangeToBrowsers(type);
    hub->trace(QStringLiteral("Push Size CalCulation details for user:%1 profile:%2 info %3")
                   .arg(user, profile, QString::fromUtf8(QJsonDocument::fromVariant(summary).toJson(QJsonDocument::Compact))));
}

void ConnectedChannels::pushDataToDBForChannelType(const QString &type, int backupType)
{
    QMetaObject::invokeMethod(this, [this, type, backupType] { pushRecordToStore(type, backupType); }, Qt::QueuedConnection);
}

namespace {

// The request queue's kind of a record: the online and the local schedule
// are two pictures, neither replaces the other while they wait.
QString queueKind(const QString &type, int backupType)
{
    if (type == QLatin1String("archivecleanup"))
        return QStringLiteral("ArchiveCleanup");
    if (type == QLatin1String("Scheduler") && backupType == 1)
        return QStringLiteral("LocalScheduler");
    return type;
}

} // namespace

void ConnectedChannels::pushRecordToStore(const QString &type, int backupType)
{
    if (mStopOperation)
        return;
    persistentStorageReadWrite *store = persistentStorageReadWrite::persistenceInstance();
    const QString user = userName();
    const QString profile = profileName();
    QString table;
    QVariantMap record;
    if (type == QLatin1String("Settings")) {
        table = QStringLiteral("settings");
        record = store->updateSettingsInPresesistance(profile, user, mShouldFollowPollingFlow);
    } else if (type == QLatin1String("Scheduler")) {
        table = QStringLiteral("scheduler");
        // A removed schedule is written as the backup set without one.
        record = store->updateSchedulerInPresesistance(profile, user, backupType);
    } else if (type == QLatin1String("OnlineBackupSet") || type == QLatin1String("LocalBackupSet")) {
        table = QStringLiteral("backupset");
        // The store keeps a set with its sizes; a set not measured yet has
        // no row.
        record = mShouldFollowPollingFlow ? store->backupsetRecord(type, profile, user) : store->backupsetSizeRecord(type, profile, user, RemoteDaemonLink::typeOfUser(user));
        if (record.isEmpty())
            return;
    } else if (type == QLatin1String("archivecleanup")) {
        if (mShouldFollowPollingFlow)
            return queueChannelContent(queueKind(type, backupType), QStringLiteral("_archivecleanup"),
                                       store->updatePeriodicCleanupSettingsInPresesistance(profile, user, true).toString(), type);
        // The store keeps the cleanup options in the computer's
        // configuration rows, where a computer taking the device over
        // reads them.
        table = QStringLiteral("config");
        record = store->updatePeriodicCleanupSettingsInPresesistance(profile, user, false).toMap();
    } else {
        return;
    }
    const QString kind = queueKind(type, backupType);
    if (mShouldFollowPollingFlow)
        return queueRecordOnChannel(kind, table, record);
    requestQueue()->enqueue({kind, QVariantMap{{QStringLiteral("table"), table}, {QStringLiteral("record"), record}}});
}

void ConnectedChannels::queueRecordOnChannel(const QString &kind, const QString &table, const QVariantMap &record)
{
    // The polling flow keeps each record on a channel of the computer and
    // profile: the settings and the schedule as one item, a backup set as
    // its lines on the set's own channel.
    if (table == QLatin1String("backupset"))
        return queueChannelContent(kind, record.value(QStringLiteral("bksetname")).toString(),
                                   record.value(QStringLiteral("content")).toString(), table);
    QList<std::pair<QString, QString>> attributes;
    for (auto it = record.cbegin(); it != record.cend(); ++it)
        attributes.append({it.key(), it.value().toString()});
    queueChannelContent(kind, table == QLatin1String("settings") ? QStringLiteral("_setting") : QStringLiteral("_sch"),
                        DashboardItem::item(attributes), table);
}

void ConnectedChannels::queueChannelContent(const QString &kind, const QString &suffix, const QString &content, const QString &table)
{
    requestQueue()->enqueue({kind, QVariantMap{{QStringLiteral("channel"), macID() + profileName() + suffix},
                                               {QStringLiteral("content"), content},
                                               {QStringLiteral("table"), table}}});
}

void ConnectedChannels::pullAccountPropagatedData(const QStringList &profiles, bool atStart)
{
    QMetaObject::invokeMethod(
        this,
        [this, profiles, atStart] {
            if (mStopOperation || !mShouldFollowPollingFlow || getServerTime().isEmpty())
                return;
            const QString user = userName();
            if (!atStart)
                trace(QStringLiteral("Pulling account propagated data after network connectivity for user %1").arg(user));
            exchange(QStringLiteral("sub"),
                     QStringLiteral("?cname=%1&seq=1&ps=1&st=%2")
                         .arg(DashboardEnvelope::channelName(TRUtility::modifyTravineUserName(user) + QStringLiteral("_prop_serv")),
                              getServerTime()),
                     QStringLiteral("Error code : %1  while pulling account propagated data User: %2 Profile: %3 "),
                     [user, profiles](const DashboardReply &reply) {
                         // The profiles served by the account's hubs when the
                         // pull was asked for; each change is taken once.
                         if (reply.kind != DashboardReply::File)
                             return;
                         const QString pulled = reply.decodedContent();
                         for (const QString &profile : profiles)
                             AdminPropagation::parseTotalPropagationData(pulled, user, profile);
                     });
        },
        Qt::QueuedConnection);
}

void ConnectedChannels::initializePersistence()
{
    trace(QStringLiteral("Initialize persistence. \t\t\tUser: %1 Profile: %2").arg(userName(), profileName()));
    persistentStorageReadWrite *store = persistentStorageReadWrite::persistenceInstance();
    // The request queue sends them in this order: the cleanup options, the
    // sets, the schedules, then the settings.
    pushDataToDBForChannelType(QStringLiteral("archivecleanup"));
    for (const QString &type : {QStringLiteral("OnlineBackupSet"), QStringLiteral("LocalBackupSet")}) {
        // The polling flow's full picture leaves out a set with nothing in
        // it: the dashboard keeps whatever set it holds.
        if (mShouldFollowPollingFlow && store->backupsetRecord(type, profileName(), userName()).value(QStringLiteral("content")).toString().isEmpty())
            continue;
        pushDataToDBForChannelType(type);
    }
    pushDataToDBForChannelType(QStringLiteral("Scheduler"), 0);
    pushDataToDBForChannelType(QStringLiteral("Scheduler"), 1);
    pushDataToDBForChannelType(QStringLiteral("Settings"));
}
