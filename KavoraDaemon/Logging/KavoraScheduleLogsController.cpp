#include "KavoraScheduleLogsController.h"

void KavoraScheduleLogsController::setDataForScheduleLogsController(
    const KavoraUserData &user, const KavoraCoreOperationStatsModel &stats,
    const std::shared_ptr<KavoraOperationDataModel> &operation, const std::optional<KavoraOperationErrorDataModel> &error,
    const std::shared_ptr<KavoraLogsDataModel> &logs)
{
    mUserData = user;
    mStats = stats;
    mOperation = operation;
    mError = error;
    mLogs = logs;
}
