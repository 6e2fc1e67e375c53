#pragma once
#include "KavoraDaemon/Logging/ClientOnlineLogController.h"
#include "KavoraDaemon/Logging/KVInterruptedRuns.h"
#include "CommonSources/Utility/DailyLogIndex.h"
#include "KavoraDaemon/Foundations/KVSupportFileManager.h"
#include "KavoraDaemon/Logging/KavoraCoreOperationStatsModel.h"
#include "KavoraDaemon/Logging/KavoraLogsDataModel.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/Logging/KavoraOperationErrorDataModel.h"
#include "KavoraDaemon/Logging/KavoraScheduleLogsController.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class RemoteDashboardProgress;
class SerialQueue;

// Writes every log of one core operation: its details log file with the
// "_info" (error lines) and ".summary" companions, the operation trace, the
// desktop backup report's lines, the "InProgressLog" message that shows the
// running operation in the log views, and at the end the result, the daily
// log index record, the completion message to the clients and the
// repeated-failure counter of scheduled backups.
//
// The operation's main controller makes one per operation and calls, in
// this order: initializeLogsInfoWithUserData, updateTaskStartStatusInLogFiles,
// updateProgressInLogsFileWithMsg (many times, from any thread; the writes
// are ordered on the controller's "LogSerialQueue"), removeSuccessFileEntries,
// updateCompleteStatusInInLogFiles. The scheduler makes one for a scheduled
// job it skips and calls displayScheduleLogs.
class KavoraOperationLogsController
{
public:
    // Completion codes given by the operation.
    enum Completion { Finished = 0, Cancelled = 3 };
    // Message codes of the command channel used here.
    static constexpr int kInProgressLogCode = 10;
    static constexpr int kCompletionCode = 37;

    // What a skipped scheduled job is known by.
    struct ScheduleItemDetails
    {
        QString profile;
        QString userName;
        QString kavoraUserName;
        int scheduleType = 0; // 0 backup, 1 restore
        int backupType = 0;   // 0 online, 1 local, 2 network and external drives
    };

    KavoraOperationLogsController();
    ~KavoraOperationLogsController();
    KavoraOperationLogsController(const KavoraOperationLogsController &) = delete;
    KavoraOperationLogsController &operator=(const KavoraOperationLogsController &) = delete;

    // ---- set-up and progress
    void initializeLogsInfoWithUserData(const KavoraUserData &user, const QString &profile,
                                        const std::shared_ptr<KavoraOperationDataModel> &operation,
                                        const QVariantMap &restoreSetDictionary = {});
    void updateTaskStartStatusInLogFiles();
    // A null line adds no line; a present error adds its description to the
    // error lines (just a line feed when flushing).
    void updateProgressInLogsFileWithMsg(const QString &line, const std::optional<QString> &errorDescription,
                                         bool flush);
    // Success lines of finished files, as many calls with a line each would
    // write them, for one pass through the queue.
    void updateProgressInLogsFileWithLines(const QStringList &lines);
    void removeSuccessFileEntries(const QStringList &files);
    void displayScheduleLogs(const ScheduleItemDetails &item, const QString &reason, bool shouldAddViewLogs);

    // ---- completion
    // statusData: the operation's status message; its "operationData" holds
    // "statsData" (KavoraCoreOperationStatsModel), optionally "errorData"
    // (KavoraOperationErrorDataModel) and "completionStatus". It is sent to
    // the clients with the statistics as a dictionary.
    void updateCompleteStatusInInLogFiles(int completionCode, QVariantMap *statusData);
    // The same in two steps: the result, the summary, the clients and the
    // account's shared records first; then the run's own files.
    void tellCompletionInLogFiles(int completionCode, QVariantMap *statusData);
    void finishLogFilesAfterCompletion();
    void setOperationStatus(qint64 code, const QString &status, const QString &finalStatus);
    void setOperationStatusAfterFinish(int completionCode);
    QString setReasonForCancel();
    bool checkForAdoptCase(KavoraOperationErrorDataModel &error);
    void setFileCountInfoStrForAllLogs();
    void createSummaryFileForLogs();
    void createViewLogsXmlFile();
    LogRecordElements createRecordsNodeWithDataForXmlFile();
    void updateClientWithCompleteStatus(QVariantMap *statusData);
    void updateTaskCompleteStatusInDesktopBackupReport();
    void updateTaskCompleteStatusInDetailsLogsFile();
    void updateOnlineBackupSuccessTimeForFailedDaysDesktopNotification();
    void updateScheduleBackupStatusAndTimeForFailedDaysDesktopNotificationWithStatus(int status,
                                                                                     const QString &failureMessage,
                                                                                     const QDateTime &scheduleTime);
    // The failure-day record of an account's scheduled backups at path
    // ("BackupFailCountFilePath"), as the classic runs keep it too: an
    // online backup's success moves its success time; a scheduled backup's
    // outcome (status 0 a success) starts the record or counts its day.
    // The classic runs start a record that is missing (startMissing); the
    // core operations leave it to whoever made it.
    static void markOnlineBackupSuccess(const QString &path);
    static void countScheduledBackupOutcome(const QString &path, const QString &user, int status,
                                            const QString &failureMessage, const QDateTime &scheduleTime,
                                            bool startMissing = false);
    void setDataAndShowSchLogs(const QString &text, bool details, bool shouldDisplayEmailNotification);

    // ---- services
    void setUserDataWithUserName(const QString &user, const QString &profile);
    // The data of the account a run of the profile acts for (its request's,
    // or the one root's record holds for her), as its login details hold it.
    // The details lie in her home: the account they name only spells the
    // run's account, another one is traced and left aside (KVLoginAccountName).
    static KavoraUserData userDataFromLoginDetails(const QVariantMap &login, const QString &account, const QString &profile);
    // The account the login details name: "Username" of the storage kind,
    // "KavoraUsername" of the older kind.
    static QString loginAccountName(const QVariantMap &login);
    // The account part of a session-upload set-up: who sends, with which
    // tool and secrets, to which server; accountType picks the tool.
    static ClientOnlineLogController::Setup uploadAccountSetup(const KavoraUserData &user, const QString &profile,
                                                               int accountType);
    void writeTraceWithString(const QString &text, bool immediately);
    void writeOperationTraceWithString(const QString &text, bool immediately);
    void writeOperationTraces(const QStringList &texts);
    void sendTCPMessageWithData(const QVariantMap &message, int type, const QString &profile);
    void writeDataAtTheOffSet(const QString &path, const QString &text);
    QString logXmlFilePath() const;
    QString getCutOfTime() const;
    QString getBandwidthThrottleVale() const;
    QString getLocalBackupDrivePathForCurrentScheduleUser() const;

    // ---- the dashboard: a backup's status, and the preparing, progress and
    // stop items of a backup or restore while a browser watches
    void createDashboardLogs();
    void startUpdatingRemoteWithPreparingFileList();
    // The operation data of a progress report ("progressData").
    void sendRemoteOperationProgressWithData(const QVariantMap &operationData);
    void completeUpdatingRemoteProgressChannel();
    // A skipped scheduled backup's end reaches the dashboard unless a backup
    // of the same account and profile runs: that backup's status stands.
    bool shouldUpdateAccountDashboardLogs() const;
    // Answers whether a backup of the account runs for the profile; set at
    // start-up by the part of the daemon that runs the operations (this
    // library cannot reach them). Unset, no backup is known to run.
    using RunningBackupCheck = std::function<bool(const QString &account, const QString &profile)>;
    static void setRunningBackupCheck(RunningBackupCheck check);
    void updateDashboardLogsWithProgress(int inProgress, qint64 status);
    // The end of a backup for the dashboard, on either road (status 0 a
    // success, 1 a failure, 2 cancelled): the "logOperationStatus" notice of
    // its result ("<code>_0" online, "_1" local, with a failure's
    // description), then the final status through the profile's hub when
    // that hub serves the backup's account.
    // The dashboard's status of the profile's backups says one runs now
    // (only the profile's hub of that account hears of it).
    static void reportBackupStartToDashboard(const QString &user, const QString &profile);
    static void reportBackupEndToDashboard(const QString &user, const QString &profile, qint64 status, bool local,
                                           const QString &alert);
    // A sub-account's restore is its last activity on the administrator's
    // console.
    void sendLastActivityStatusAdminNotification();
    // A backup's final status when the profile has no hub to take it in
    // the WebSocket flow: kept for the account, for its next hub to send.
    // (The notice of the result for the administrator's console went with
    // the dashboard's status.)
    void updateLastStatusInAdminConsoleLogs();

    // ---- accessors
    KavoraUserData userObject() const { return mUserObject; }
    void setUserObject(const KavoraUserData &user) { mUserObject = user; }
    KavoraCoreOperationStatsModel operationStatsModel() const { return mOperationStatsModel; }
    void setOperationStatsModel(const KavoraCoreOperationStatsModel &stats) { mOperationStatsModel = stats; }
    std::shared_ptr<KavoraOperationDataModel> opDataModel() const { return mOpDataModel; }
    std::optional<KavoraOperationErrorDataModel> errorDataModel() const { return mErrorDataModel; }
    void setErrorDataModel(const std::optional<KavoraOperationErrorDataModel> &error) { mErrorDataModel = error; }
    std::shared_ptr<KavoraLogsDataModel> logsDataModel() const { return mLogsDataModel; }
    KavoraScheduleLogsController &schLogsController() { return mSchLogsController; }
    ClientOnlineLogController &onlineLogController() { return mOnlineLogController; }
    KVSupportFileManager &supportFileManager() { return mKVsupportFileManager; }
    QStringList updateRetainEntries() const;
    bool notifySpecialFailureState() const { return mNotifySpecialFailureState; }
    void setNotifySpecialFailureState(bool state) { mNotifySpecialFailureState = state; }
    void setLogsUpdateType(int type) { mLogsDataModel->setLogsUpdateType(type); }
    // The schedule time the scheduler considers for this run (the failure
    // counter of scheduled backups starts its streak there).
    void setConsideredScheduleTime(const QDateTime &time) { mConsideredScheduleTime = time; }

    // Manager-table ids used here.
    enum FileId {
        ApplicationUserDefaultId = 0,
        RestoresetPathTSId = 2,
        RestoresetPathSnapShotId = 3,
        BackupsetPathId = 20,
        LocalBackupsetPathId = 21,
        SessionLogsNewFolderPathId = 42,
        RootUserFolderId = 59,
        RestoresetPathId = 111,
        LocalRestoresetPathId = 112,
        BackupFailCountFilePathId = 116,
        NetworkBackupsetPathId = 120,
    };

private:
    QString operationTraceText(const QString &text) const;
    // A success line to the details file's buffer, written out when full.
    void addToDetailsBuffer(const QString &line, bool flush);
    void setOperationDetails();
    void setLocation();
    void setOptype();
    void setOperationCode();
    void setDetailTypeAndDataSetArray();
    void setStartType();
    void setVersionAndOtherStr();
    void createDetailsFileForLogs();
    QString detailsHeader() const;
    void showProgressInViewLogs();
    void writeDetailsBuffer();
    // The record of the run that lets the next daemon end it in the logs
    // when this one dies first.
    void beginRunRecord();
    void writeErrorBuffer();
    void removeSuccesfileEntries();
    void setMpcName();
    void setServerRootAndDeviceID();
    void initializeSchLogsInfoWithUserData(const ScheduleItemDetails &item);
    void setOperationForSch(int scheduleType, int backupType);
    bool isSuccessWithFailures();
    int accountType() const;
    bool isBackup() const;
    bool hasExtraData(const char *key) const;
    QString summaryCutOffSentence() const;
    QString lowerDetailName() const;

    KavoraUserData mUserObject;
    std::shared_ptr<RemoteDashboardProgress> mRemoteProgress;
    KavoraCoreOperationStatsModel mOperationStatsModel;
    std::shared_ptr<KavoraOperationDataModel> mOpDataModel;
    std::optional<KavoraOperationErrorDataModel> mErrorDataModel;
    std::shared_ptr<KavoraLogsDataModel> mLogsDataModel;
    KavoraScheduleLogsController mSchLogsController;
    ClientOnlineLogController mOnlineLogController;
    KVSupportFileManager mKVsupportFileManager;
    QString logErrorStr;
    QString logDetailsSuccessFileStr;
    std::unique_ptr<SerialQueue> serialQueue;
    quint64 offSetNumber = 0;
    QString opName;
    std::optional<QStringList> dataSet;
    QString version;
    QString releaseDate;
    QString computerName;
    QString locationType;
    bool isWriteLogsInMid = false;
    bool isCallFormSkipLogs = false;
    bool mNotifySpecialFailureState = false;
    QStringList mUpdateRetainEntries;
    QDateTime mConsideredScheduleTime;
    // Used on the serial queue only, but for its start and its end.
    KVInterruptedRuns::Record mRunRecord;
};
