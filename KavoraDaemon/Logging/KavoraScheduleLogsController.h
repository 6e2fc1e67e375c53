#pragma once
#include "KavoraCoreOperationStatsModel.h"
#include "KavoraLogsDataModel.h"
#include "KavoraOperationDataModel.h"
#include "KavoraOperationErrorDataModel.h"
#include "KavoraUserData.h"

#include <QString>

#include <memory>
#include <optional>

// The completion notices of scheduled jobs (desktop notice, e-mail and the
// schedule's own log text). The notices themselves come with the schedule
// notices; so far this keeps the operation's models and adds no text.
class KavoraScheduleLogsController
{
public:
    void setDataForScheduleLogsController(const KavoraUserData &user, const KavoraCoreOperationStatsModel &stats,
                                          const std::shared_ptr<KavoraOperationDataModel> &operation,
                                          const std::optional<KavoraOperationErrorDataModel> &error,
                                          const std::shared_ptr<KavoraLogsDataModel> &logs);
    // Entry point: the notice files and data are not made yet.
    void createFilesAndDataForSchedulerNotificationWithCurrentOperationData() {}
    // Entry point: no notice is shown yet.
    void showScheduleLogs(const QString &, bool, bool) {}
    // Text added to the e-mail and the details file (none yet).
    QString scheduleEmailLogString() const { return mScheduleEmailLogString; }

private:
    KavoraUserData mUserData;
    KavoraCoreOperationStatsModel mStats;
    std::shared_ptr<KavoraOperationDataModel> mOperation;
    std::optional<KavoraOperationErrorDataModel> mError;
    std::shared_ptr<KavoraLogsDataModel> mLogs;
    QString mScheduleEmailLogString;
};
