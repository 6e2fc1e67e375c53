#pragma once
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationManagerProtocols.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

class KavoraCoreOperationManager;
class KavoraCoreOperationsCoordinator;
class KavoraOperationLogsController;

// The owner of one core operation (a backup or a restore handed to the
// daemon), base of the backup and the restore controller. It turns the
// request's core-operation details into the account record, the operation
// record and the operation's logs; keeps the template of the
// "operationProgress" message that tells the user's application and monitor
// how the operation goes; writes the pause file of scheduled operations;
// keeps the account's used-quota figure; and hands the finished operation
// back to the coordinator. The transfers are run by the operation manager
// the concrete controller chooses, whose controller delegate it is.
//
// The coordinator makes one per admitted request, calls
// beginOperationWithDetails once and later routes pause, resume, stop,
// bandwidth changes, progress re-sends and volume unmounts to it, from its
// callers' threads. The manager's reports come on its threads, serialised by
// the manager.
class KavoraCoreOperationMainController : public KavoraCoreOperationManagerProtocols
{
public:
    // Trace names by operation type.
    static QString traceNameForOperationType(int operationType);
    // The frame tag of the messages to the per-user programs.
    static constexpr long kMessageTag = 100;
    // Least time between two file-progress messages, unless the daemon's
    // settings give another ("ProgressIntervalMsecs", 0 or more; 0 sends
    // every one).
    static constexpr qint64 kProgressIntervalMsecs = 250;
    static qint64 progressIntervalMsecs();

    KavoraCoreOperationMainController();
    ~KavoraCoreOperationMainController() override;
    KavoraCoreOperationMainController(const KavoraCoreOperationMainController &) = delete;
    KavoraCoreOperationMainController &operator=(const KavoraCoreOperationMainController &) = delete;

    // The coordinator that admitted the operation (told at completion).
    void setCoordinator(KavoraCoreOperationsCoordinator *coordinator) { mCoordinator = coordinator; }
    KavoraCoreOperationsCoordinator *coordinator() const { return mCoordinator; }

    // ---- start (the concrete controllers)
    // Sets the operation up and starts its manager on a thread of its own.
    virtual void beginOperationWithDetails(const QVariantMap &details);
    // The operation's data, the start message, then the manager.
    void initializeWithDetails(const QVariantMap &details);
    // Makes the concrete controller's manager (none here).
    virtual void initializeOperationManager() {}
    // Ends an operation no manager can run (nothing here).
    virtual void completeWithoutManager() {}
    void initializeOperationWithDetails(const QVariantMap &details);
    void setUserDataWithUserName(const QString &user);
    void setMpcName();
    void setServerRootAndDeviceID();
    void setNotifySpecialFailureStateForUser(const QString &user);
    void setOperationDataObjectWithDict(const QVariantMap &details);
    void setOperationDataForLocalBackupWithDetails(const QVariantMap &operationData);
    void setOperationDataForLocalRestoreWithDetails(const QVariantMap &operationData);
    void setOperationDataForOnlineRestoreWithDetails(const QVariantMap &operationData);
    void setOperationDataForVersionWithDetails(const QVariantMap &operationData);

    // ---- the manager's reports shared by backups and restores
    void operationDidStart() override;
    // File progress goes to the clients at most every 0.25 seconds and to
    // the log every time.
    void operationDidReceiveSuccessFileData(const QVariantMap &progress) override;
    // Sent on to the clients at most every progress interval.
    void operationDidReceiveProgress(const QVariantMap &progress) override;
    // The log line of a transferred file.
    void operationDidFinishFile(const KavoraCoreOperationProgressModel &file) override;
    void operationDidFinishFiles(const QList<KavoraCoreOperationProgressModel> &files) override;
    void operationDidReceiveErrorFileData(const KavoraOperationErrorDataModel &error) override;
    void removeSuccessFileEntries(const QStringList &files) override;

    // ---- messages to the user's programs
    void initializeOpProgressDict();
    QVariantMap opProgressDict() const { return mOpProgressDict; }
    // A copy of the template with the progress type set.
    QVariantMap progressMessageWithType(int progressType) const;
    // The completion message: the template with progress type 6, every
    // status entry and "completionStatus" (2 cancelled, 1 failed, 0 done).
    QVariantMap completionMessageWithStatus(int status, const QVariantMap &statusData) const;
    void sendStartTCPToClientForOperation();
    void sendTCPMessageWithData(const QVariantMap &message);
    virtual void resendLastProgress(bool toDashboard);
    void pushPauseResumeState();

    // ---- requests while the operation runs (any thread)
    virtual void pauseResumeOperationWithPauseState(qint64 pauseState, const QVariantMap &details);
    void writePauseStateInFile(int pauseState);
    virtual void cancelOperationWithDetails(const QVariantMap &details);
    virtual void bandwidthThrottleChanged();
    void volumeUnmountNotificationForVolumeName(const QString &volumePath);

    // ---- logs
    void startWritingForAllLogFiles();
    // A progress message ({"progressData", ...}) or an error record.
    void updateLogsinfoWithMsg(const QVariantMap &message, const std::optional<KavoraOperationErrorDataModel> &error);
    // The end in the logs, in two steps with the run's leaving the running
    // jobs between them (see finishLogFiles).
    void taskCompleteStatusUpadateInAllLogFiles(int status, QVariantMap &statusData);
    void adoptedComputerCasesHandled(int status, const QVariantMap &statusData);
    void computerDeleteCasesHandled(int status, const QString &errorDescription);
    void checkForPermissionDeniedFiles();
    // A backup's file database found damaged and made anew is said once:
    // in this run's session log and to the profile's monitor.
    void tellOfRebuiltDatabases();
    void writeTraceWithString(const QString &text, bool flush) const;

    // ---- completion
    void processOperationCompletion();
    // True the first time only: the run's entry leaves the running jobs once.
    bool takeCurrentJobsEntry() { return !mLeftCurrentJobs.exchange(true); }
    bool hasLeftCurrentJobs() const { return mLeftCurrentJobs; }
    void updateQuotaDetails(double bytesAdded);

    // ---- settings read
    QString getLocalBackupDrivePath() const;
    bool isAutomaticPowerOffOnScheduleJobCompletionSetingEnbaled() const;

    // ---- accessors
    QString profileName() const { return mProfileName; }
    QString userName() const { return mUserObject->userName(); }
    std::shared_ptr<KavoraUserData> userObject() const { return mUserObject; }
    std::shared_ptr<KavoraCoreOperationManager> operationManager() const;
    void setOperationManager(std::shared_ptr<KavoraCoreOperationManager> manager);
    KavoraOperationLogsController &logsManager() const { return *mLogsManager; }
    int OperationType() const { return mOperationType; }
    int OperationDetailedType() const { return mOperationDetailedType; }
    std::shared_ptr<KavoraOperationDataModel> opModelData() const { return mOpModelData; }
    bool notifySpecialFailureState() const { return mNotifySpecialFailureState; }
    // The error text the operation's logs hold (empty when none).
    QString operationErrorDescription() const;
    QDateTime progressMsgTime() const;
    void setProgressMsgTime(const QDateTime &time);

protected:
    // The run's own log files, ended once it has left the running jobs.
    virtual void finishLogFiles();
    // "/Users/<name>" parts of the settings resolve to the profile's home.
    QString profileHome() const;
    QString accountUserFile(const QString &key) const;
    QString profileUserFile(const QString &key) const;
    bool isContinuous() const;
    bool isScheduled() const;
    void appendSkipError(const QString &description);
    static bool isLoggedFile(const QString &status, const QString &mode);
    void logFinishedFile(const QString &mode, const QString &name, const QString &fileSize, bool softLink);
    // The log line of a transferred file.
    QString finishedFileLine(const QString &mode, QString name, const QString &fileSize, bool softLink) const;

    std::atomic<KavoraCoreOperationsCoordinator *> mCoordinator{nullptr};
    std::atomic<bool> mLeftCurrentJobs{false};
    // This run's own reference once it left the running jobs, held while it
    // ends its log files (the completion's thread only).
    std::shared_ptr<KavoraCoreOperationMainController> mLeftController;
    QString mProfileName;
    std::shared_ptr<KavoraUserData> mUserObject;
    std::unique_ptr<KavoraOperationLogsController> mLogsManager;
    int mOperationType = 0;
    int mOperationDetailedType = 0;
    QVariantMap mOpProgressDict;
    std::shared_ptr<KavoraOperationDataModel> mOpModelData;
    bool mNotifySpecialFailureState = false;
    // Whether the account's login details were read; without them no
    // transfer can sign in.
    bool mHasLoginDetails = false;

private:
    void takeAccountSpelling(const QString &named);
    void fillStorageAccountUser(const QVariantMap &login);
    void fillOlderAccountUser(const QVariantMap &login);
    void prepareRestoreDestination(const QString &destination);

    mutable QMutex mStateLock;
    std::shared_ptr<KavoraCoreOperationManager> mOperationManager;
    QDateTime mProgressMsgTime;
    const qint64 mProgressIntervalMsecs = progressIntervalMsecs();
    QString mSkipErrorStr;
};
