#include "Kavora/Backup/KVRunningJob.h"

KVRunningJob::Kind KVRunningJob::kindOf(const QVariantMap &record)
{
    const int operation = record.value(QStringLiteral("operationType")).toInt();
    if (operation == 2 || operation == 3)
        return Kind::Restore;
    if (operation != 0 && operation != 1)
        return Kind::Other;
    switch (record.value(QStringLiteral("operationDetailedType")).toInt()) {
    case 0:
        return operation == 1 ? Kind::DriveBackup : Kind::OnlineBackup;
    case 1:
        return Kind::NetworkDriveBackup;
    case 8:
    case 9:
        return Kind::DriveBackup;
    default:
        return Kind::Other;
    }
}
