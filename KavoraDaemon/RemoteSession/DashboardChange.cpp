#include "KavoraDaemon/RemoteSession/DashboardChange.h"

#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "Platform/NotificationCenter.h"
#include "KavoraDaemon/RemoteChannels/RemoteDaemonLink.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "KavoraDaemon/RemoteSettings/persistentStorageReadWrite.h"

#include <QJsonDocument>

#include <memory>

namespace {

struct Applied
{
    QString refusal;
    // What changed, as the application's notice and the store push name it.
    QString notice;
    int backupType = 0;
};

Applied refused(const QString &why)
{
    return {why, QString(), 0};
}

bool isDeduplicated(const QString &user)
{
    const int type = RemoteDaemonLink::typeOfUser(user);
    return type == 1 || type == 2;
}

// A running continuous backup takes new exclusions at once, and a
// deduplicated account's walk starts again with them.
// source names the road in the trace line ("remote", "propagation").
void announceExclusionChange(const QString &user, const QString &profile, const QString &source)
{
    const bool dedup = isDeduplicated(user);
    if (dedup)
        TRBackupProgressLogger::progressLogger()->logRemoteTrace(
            QStringLiteral("Exclude change observed from %1, Restarting enumeration/backup for user:  %2 in profile: %3").arg(source, user, profile),
            true);
    NotificationCenter::defaultCenter()->postNotification(
        QStringLiteral("RemoteExcludeChanged"),
        {{QStringLiteral("UserName"), user}, {QStringLiteral("Profile"), profile}, {QStringLiteral("Dedup"), dedup}});
}

void announceSettingsEffects(const persistentStorageReadWrite::SettingsEffects &effects, const QString &user, const QString &profile)
{
    const QVariantMap details{{QStringLiteral("userName"), user}, {QStringLiteral("profileName"), profile}};
    if (effects.exclusionsChanged)
        announceExclusionChange(user, profile, QStringLiteral("remote"));
    if (effects.verifyNow)
        NotificationCenter::defaultCenter()->postNotification(QStringLiteral("RemoteVerifyNow"), details);
    // The profile's monitor follows the new start-with-the-session choice.
    // Root starts no program in a user's session: a monitor that does not
    // run takes the choice from the settings when it starts.
    if (effects.monitorStartChanged)
        RemoteDaemonLink::sendToProfile({{QStringLiteral("type"), QStringLiteral("UpdateLoginItem")}, {QStringLiteral("data"), QVariantMap()}}, 1,
                                        profile, user);
    // A delay switched off: the application's page drops its countdown.
    if (effects.backupTimerChanged && !effects.backupTimerOn)
        RemoteDaemonLink::sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                                         {QStringLiteral("data"), QVariantMap{{QStringLiteral("ChannelType"), QStringLiteral("Settings")},
                                                                              {QStringLiteral("settingType"), QStringLiteral("newCDP")},
                                                                              {QStringLiteral("profile"), profile},
                                                                              {QStringLiteral("UserName"), user}}}},
                                        100, profile, user);
}

Applied applySettings(const QVariant &content, const QString &user, const QString &profile)
{
    persistentStorageReadWrite *store = persistentStorageReadWrite::persistenceInstance();
    if (content.typeId() != QMetaType::QVariantMap)
        return refused(QStringLiteral("The settings are not a record."));
    QVariantMap values = content.toMap();
    // The partial-file exclusions and the verification schedule are files
    // of their own.
    const QString exclusions = QStringLiteral("lst_partexclude");
    if (values.contains(exclusions)) {
        bool changed = false;
        const QString refusal = store->updatePartialExcludefromPropagation(values.take(exclusions).toString(), profile, user, &changed);
        if (changed)
            announceExclusionChange(user, profile, QStringLiteral("propagation"));
        if (!refusal.isEmpty() || values.isEmpty())
            return {refusal, QStringLiteral("Settings")};
    }
    const QString verification = QStringLiteral("verify_bkset");
    if (values.contains(verification)) {
        const QString refusal = store->parseAndWriteVerifyBackupsetSettingWithData(values.take(verification).toString(), profile, user);
        if (!refusal.isEmpty() || values.isEmpty())
            return {refusal, QStringLiteral("Settings")};
    }
    persistentStorageReadWrite::SettingsEffects effects;
    const QString refusal = store->updateSettingsInClient(profile, user, values, &effects);
    if (refusal.isEmpty())
        announceSettingsEffects(effects, user, profile);
    return {refusal, QStringLiteral("Settings")};
}

Applied applyCleanup(const QVariant &content, const QString &user, const QString &profile)
{
    const QVariantMap values = content.typeId() == QMetaType::QVariantList ? content.toList().value(0).toMap() : content.toMap();
    if (values.isEmpty())
        return refused(QStringLiteral("The periodic cleanup options are not a record."));
    return {persistentStorageReadWrite::persistenceInstance()->updatePeriodicCleanupDetailsInClient(profile, user, values),
            QStringLiteral("archivecleanup")};
}

Applied applyNotificationSwitch(const QVariant &content, const QString &user, const QString &profile)
{
    return {persistentStorageReadWrite::persistenceInstance()->disableAllNotificationswithDetails(content.toString(), profile, user),
            QStringLiteral("Notification")};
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
        return refused(QStringLiteral("The backup set is not a list of paths."));
    QStringList paths;
    for (const QVariant &entry : content.toList()) {
        const QString path = persistentStorageReadWrite::localPathOfDashboardPath(entry.toMap().value(QStringLiteral("path")).toString());
        if (!path.isEmpty())
            paths.append(path);
    }
    const QString kind = type == QLatin1String("defaultbackupset") ? QStringLiteral("OnlineBackupSet") : QStringLiteral("LocalBackupSet");
    const QString refusal = store->updateBackupset(paths, kind, profile, user);
    // A deduplicated account's walk and backup start again with the new
    // online set.
    if (refusal.isEmpty() && kind == QLatin1String("OnlineBackupSet") && isDeduplicated(user))
        NotificationCenter::defaultCenter()->postNotification(QStringLiteral("RemoteBackupsetChanged"),
                                                              {{QStringLiteral("UserName"), user}, {QStringLiteral("Profile"), profile}});
    return {refusal, kind};
}

} // namespace

bool DashboardChange::isConfigurationChannel(const QString &type)
{
    return type == QLatin1String("settings") || type == QLatin1String("scheduler") || type == QLatin1String("defaultbackupset")
           || type == QLatin1String("localbackupset") || type == QLatin1String("archivecleanup");
}

QString DashboardChange::apply(const QString &type, const QVariant &content, const QString &user, const QString &profile,
                               const QString &who, ConnectedChannels *hub)
{
    const Applied applied = type == QLatin1String("settings")         ? applySettings(content, user, profile)
                            : type == QLatin1String("scheduler")      ? applySchedule(content, user, profile)
                            : type == QLatin1String("archivecleanup") ? applyCleanup(content, user, profile)
                            : type == QLatin1String("notification")   ? applyNotificationSwitch(content, user, profile)
                                                                      : applyBackupset(type, content, user, profile);
    TRBackupProgressLogger *logger = TRBackupProgressLogger::progressLogger();
    if (!applied.refusal.isEmpty()) {
        logger->logRemoteTrace(QStringLiteral("%1 %2 channel: change refused: %3 User: %4 Profile: %5").arg(who, type, applied.refusal, user, profile), true);
        return applied.refusal;
    }
    logger->logRemoteTrace(QStringLiteral("%1 %2 channel: change applied. User: %3 Profile: %4").arg(who, type, user, profile), true);
    RemoteDaemonLink::sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                                     {QStringLiteral("data"), QVariantMap{{QStringLiteral("profile"), profile},
                                                                          {QStringLiteral("UserName"), user},
                                                                          {QStringLiteral("ChannelType"), applied.notice}}}},
                                    100, profile, user);
    if (hub) {
        hub->pushDataToDBForChannelType(applied.notice, applied.backupType);
        if (type == QLatin1String("settings"))
            hub->settingsChanged();
        return {};
    }
    // The profile's hub tells the store only when it serves this account.
    const std::shared_ptr<ConnectedChannels> own = ConnectedChannels::forProfile(profile);
    if (own && own->userName() == user) {
        own->pushDataToDBForChannelType(applied.notice, applied.backupType);
        if (type == QLatin1String("settings"))
            own->settingsChanged();
    }
    return {};
}

QVariantList DashboardChange::backupsetPaths(QString content)
{
    content.remove(QStringLiteral("\\\\"));
    QVariantList paths;
    for (const QString &line : content.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        paths.append(QVariantMap{{QStringLiteral("path"), line}});
    return paths;
}

QVariantMap DashboardChange::adoptedSettings(QVariantMap settings)
{
    settings.remove(QStringLiteral("txt_mpc"));
    return settings;
}

QVariantMap DashboardChange::adoptedSchedule(QVariantMap schedule, const QString &profile)
{
    for (const char *own : {"desknoti_mac", "misssch_mac", "desknoti", "misssch"})
        schedule.remove(QLatin1String(own));
    schedule.insert(QStringLiteral("bksetname"),
                    schedule.value(QStringLiteral("bksetname")).toString().section(QLatin1Char('_'), 0, 0) + QLatin1Char('_') + profile);
    return schedule;
}

QVariantMap DashboardChange::adoptedCleanup(const QVariantMap &row)
{
    QVariantMap cleanup;
    for (const char *key : {"arch_cleanup_checked", "freq_days", "freq_percent"}) {
        const QVariant value = row.value(QLatin1String(key));
        const bool changeRecord = value.typeId() == QMetaType::QVariantMap
                                  || QJsonDocument::fromJson(value.toString().toUtf8()).isObject();
        if (value.isValid() && !changeRecord && value.typeId() != QMetaType::QVariantList)
            cleanup.insert(QLatin1String(key), value);
    }
    return cleanup;
}
