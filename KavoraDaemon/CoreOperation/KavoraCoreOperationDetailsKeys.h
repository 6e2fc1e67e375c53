#pragma once
#include <QString>

// Keys of the core-operation details: the dictionary that describes one
// operation, as the application, the scheduler and the dashboard send it.
namespace KavoraCoreOperationDetailsKeys {
inline const QString kUserName = QStringLiteral("userName");
inline const QString kProfileName = QStringLiteral("profileName");
inline const QString kOperationType = QStringLiteral("operationType");
inline const QString kDetailedType = QStringLiteral("operationDetailedType");
inline const QString kStartType = QStringLiteral("operationStartType");
inline const QString kServerType = QStringLiteral("serverType");
inline const QString kOperationData = QStringLiteral("operationData");
// A classic job's record in the running-jobs file names its job type
// ("IntBackup", "IntLocalBackup", "IntRestore"); a core operation's has none.
inline const QString kClassicJobType = QStringLiteral("jobType");
// Written by the channel on a start it takes in: whether the profile's
// monitor asked (its starts go as scheduled ones), so that a refusal is
// told to the monitor.
inline const QString kAskedByMonitor = QStringLiteral("askedByMonitor");
} // namespace KavoraCoreOperationDetailsKeys
