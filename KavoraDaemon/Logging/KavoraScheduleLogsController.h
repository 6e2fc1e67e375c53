#pragma once
#include "KavoraDaemon/Logging/KavoraCoreOperationStatsModel.h"
#include "KavoraDaemon/Logging/KavoraLogsDataModel.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/Logging/KavoraOperationErrorDataModel.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"

#include <QString>

#include <memory>
#include <optional>

// The completion notices of a core operation: a desktop notice to the
// profile's user and, when the user asked for it, a notice e-mail through
// the web services' notification script; and the cancelled-account marker.
// The owner sets the five models before every use. The e-mail is sent on a
// thread of its own. Texts are in English (no translation tables yet). A
// notice of a run's details names the time of the next scheduled job.
class KavoraScheduleLogsController
{
public:
    void setDataForScheduleLogsController(const KavoraUserData &user, const KavoraCoreOperationStatsModel &stats,
                                          const std::shared_ptr<KavoraOperationDataModel> &operation,
                                          const std::optional<KavoraOperationErrorDataModel> &error,
                                          const std::shared_ptr<KavoraLogsDataModel> &logs);
    // An account the service cancelled or expired (error 1001) gets the
    // "AccountCanceledFilePath" marker.
    void createFilesAndDataForSchedulerNotificationWithCurrentOperationData();
    // The desktop notice (message, or the run's details), then the e-mail
    // when withEmail is set and the settings ask for one.
    void showScheduleLogs(const QString &message, bool withDetails, bool withEmail);
    // The e-mail alone, when the settings ask for one (the classic driver
    // shows its own desktop notice).
    void checkForEmailNotification();
    // What happened to the e-mail, for the details file.
    QString scheduleEmailLogString() const { return mScheduleEmailLogString; }

    // The parts of the e-mail request, public for the tests.
    QString getEmailString(const QString &recipients) const;
    QString getEmailSubjectString() const;
    QString getContentStrForEmail() const;
    static QString replaceSpecialCharacters(const QString &text);
    // The time of the schedule archive's next job, empty when none is due.
    static QString nextScheduledItemText();

private:
    void showDesktopNotificationWithErrorMsg(const QString &message, bool withDetails);
    bool shouldShowDesktopNotification() const;
    bool checkForDisplayDesktopNotificationForEnterpriseAccount() const;
    bool checkForDesktopNotificationState() const;
    bool shouldConsiderCancelledAccount() const;
    bool shouldSendEmailNotificationForCancelledAccount() const;
    QVariantMap notificationDetailsForUser() const;
    QString account() const { return mUserData.userName(); }
    qint64 errorCode() const { return mError ? mError->errorCode : 0; }

    KavoraUserData mUserData;
    KavoraCoreOperationStatsModel mStats;
    std::shared_ptr<KavoraOperationDataModel> mOperation;
    std::optional<KavoraOperationErrorDataModel> mError;
    std::shared_ptr<KavoraLogsDataModel> mLogs;
    QString mScheduleEmailLogString;
};
