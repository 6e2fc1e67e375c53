/*
 * Maps the numeric codes of an operation record to trace names through fixed tables. Each new
 * record starts with a version model of its own.
 */
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"

KavoraOperationDataModel::KavoraOperationDataModel() : mVersionModel(std::make_shared<KavoraVersionRestoreModel>()) {}

QString KavoraOperationDataModel::detailedTypeName(int detailedType)
{
    // The position in the table is the code: 0 gives OnlineBackupOp, 8 gives LocalBackupOp and 11
    // gives LocalRestoreSearchOp.
    static const char *const names[] = {"OnlineBackupOp",         "OnlineBackupNetworkDriveOp", "OnlineRestoreOp",
                                        "OnlineRestoreTrashOp",   "OnlineRestoreSearchOp",      "OnlineRestoreSnapShotOp",
                                        "ERestoreVersionOp",      "ERestoreVersionTrashOp",     "LocalBackupOp",
                                        "LocalBackupWifiOp",      "LocalRestoreOp",             "LocalRestoreSearchOp"};
    // The bound must grow with the table. A code outside it, such as -1 or 12, gives a null
    // QString.
    return detailedType >= 0 && detailedType < 12 ? QLatin1String(names[detailedType]) : QString();
}

QString KavoraOperationDataModel::traceNameForOperationType(int operationType)
{
    static const char *const names[] = {"OnlineBackup", "LocalBackup", "OnlineRestore", "LocalRestore"};
    return operationType >= 0 && operationType < 4 ? QLatin1String(names[operationType]) : QString();
}
