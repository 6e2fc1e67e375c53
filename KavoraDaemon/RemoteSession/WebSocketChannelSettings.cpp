// The dashboard's changes of a computer's settings, schedules and backup
// sets on the WebSocket: applied by the settings store for the channel's
// own account and profile, announced to the profile's application, and the
// record as it now stands written back to the dashboard's store.
#include "WebSocketChannel.h"

#include "ConnectedChannels.h"
#include "RemoteDaemonLink.h"
#include "persistentStorageReadWrite.h"

namespace {

struct Applied
{
    QString refusal;
    // What changed, as the application's notice and the store push name it.
    QString notice;
    int backupType = 0;
};

Applied applySettings(const QVariant &content, const QString &user, const QString &profile)
{
    persistentStorageReadWrite *store = persistentStorageReadWrite::persistenceInstance();
    if (content.typeId() != QMetaType::QVariantMap)
        return {QStringLiteral("The settings are not a record.")};
    return {store->updateSettingsInClient(profile, user, content.toMap()), QStringLiteral("Settings")};
}

Applied applySchedule(const QVariant &content, const QString &user, const QString &profile)
{
    const QString refusal = persistentStorageReadWrite::persistenceInstance()->updateSchedulerDetailsInClient(profile, user, content);
    const QVariantMap given =
        content.typeId() == QMetaType::QVariantList ? content.toList().value(0).toMap() : content.toMap();
    return {refusal, QStringLiteral("Scheduler"), given.value(QStringLiteral("bksetname")).toString().startsWith(QLatin1String("Local")) ? 1 : 0};
}

Applied applyBackupset(const QString &type, const QVariant &content, const QString &user, const QString &profile)
{
    persistentStorageReadWrite *store = persistentStorageReadWrite::persistenceInstance();
    if (content.typeId() != QMetaType::QVariantList)
        return {QStringLiteral("The backup set is not a list of paths.")};
    QStringList paths;
    for (const QVariant &entry : content.toList()) {
        const QString path = persistentStorageReadWrite::localPathOfDashboardPath(entry.toMap().value(QStringLiteral("path")).toString());
        if (!path.isEmpty())
            paths.append(path);
    }
    const QString kind = type == QLatin1String("defaultbackupset") ? QStringLiteral("OnlineBackupSet") : QStringLiteral("LocalBackupSet");
    return {store->updateBackupset(paths, kind, profile, user), kind};
}

} // namespace

bool WebSocketChannel::isConfigurationChannel(const QString &type)
{
    return type == QLatin1String("settings") || type == QLatin1String("scheduler") || type == QLatin1String("defaultbackupset")
           || type == QLatin1String("localbackupset");
}

void WebSocketChannel::parseConfigurationData(const QString &type, const QVariant &content)
{
    const QString &user = mParams.userName;
    const QString &profile = mParams.profileName;
    const Applied applied = type == QLatin1String("settings")    ? applySettings(content, user, profile)
                            : type == QLatin1String("scheduler") ? applySchedule(content, user, profile)
                                                                 : applyBackupset(type, content, user, profile);
    if (!applied.refusal.isEmpty()) {
        trace(QStringLiteral("Websock %1 channel: change refused: %2 User: %3 Profile: %4").arg(type, applied.refusal, user, profile));
        return;
    }
    trace(QStringLiteral("Websock %1 channel: change applied. User: %2 Profile: %3").arg(type, user, profile));
    RemoteDaemonLink::sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                                     {QStringLiteral("data"), QVariantMap{{QStringLiteral("profile"), profile},
                                                                          {QStringLiteral("UserName"), user},
                                                                          {QStringLiteral("ChannelType"), applied.notice}}}},
                                    100, profile, user);
    mHub->pushDataToDBForChannelType(applied.notice, applied.backupType);
}
