// The profile's settings, schedules and backup sets as records of the
// dashboard's store, written when they change on this computer or on the
// dashboard.
#include "ConnectedChannels.h"

#include "DBReadWriteWebSocketConnection.h"
#include "persistentStorageReadWrite.h"

#include <QMetaObject>

void ConnectedChannels::pushDataToDBForChannelType(const QString &type, int backupType)
{
    QMetaObject::invokeMethod(this, [this, type, backupType] { pushRecordToStore(type, backupType); }, Qt::QueuedConnection);
}

void ConnectedChannels::pushRecordToStore(const QString &type, int backupType)
{
    if (mStopOperation)
        return;
    if (mShouldFollowPollingFlow) {
        // The polling flow's pushes of queued changes are not built: the
        // dashboard reads these records in the WebSocket flow only.
        trace(QStringLiteral("The %1 change is not pushed in the polling flow. User: %2 Profile: %3").arg(type, userName(), profileName()));
        return;
    }
    persistentStorageReadWrite *store = persistentStorageReadWrite::persistenceInstance();
    const QString user = userName();
    const QString profile = profileName();
    QString table;
    QVariantMap record;
    if (type == QLatin1String("Settings")) {
        table = QStringLiteral("settings");
        record = store->updateSettingsInPresesistance(profile, user);
    } else if (type == QLatin1String("Scheduler")) {
        table = QStringLiteral("scheduler");
        record = store->updateSchedulerInPresesistance(profile, user, backupType);
        // A removed schedule is written as the backup set without one.
        if (record.isEmpty())
            record = {{QStringLiteral("bksetname"), (backupType == 1 ? QStringLiteral("LocalBackupSet_") : QStringLiteral("Default BackupSet_")) + profile},
                      {QStringLiteral("freq"), QString()},
                      {QStringLiteral("uname"), user}};
    } else if (type == QLatin1String("OnlineBackupSet") || type == QLatin1String("LocalBackupSet")) {
        table = QStringLiteral("backupset");
        record = store->backupsetRecord(type, profile, user);
    } else {
        return;
    }
    QVariantMap row = accountIdentity();
    row.insert(QStringLiteral("content"), QVariantList{record});
    storeExchange(DBReadWriteWebSocketConnection::Write, table, row, [this, table](const QVariantMap &reply) {
        if (reply.isEmpty())
            trace(QStringLiteral("The %1 record did not reach the dashboard's store. User: %2 Profile: %3").arg(table, userName(), profileName()));
    });
}
