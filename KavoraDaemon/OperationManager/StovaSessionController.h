#pragma once
#include "KavoraDaemon/ClassicDriver/KVClassicEndNotice.h"
#include "KavoraDaemon/Logging/ClientOnlineLogController.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "KavoraDaemon/OperationManager/StovaBackupRestoreHandlerProtocol.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <memory>

class QTimer;
class RemoteDashboardProgress;
class StovaOperationManager;

// What the classic sessions of a storage-tool account share: the account
// read from its login details with the profile's rights, the operation
// manager they own, the "Progress" messages to the application, the
// session log, the day's log-index record, the monitors' "InProgressLog"
// notice, what a watching browser of the dashboard is shown (preparing,
// progress and stop items, as for a core operation), and the end of the
// job once the listing is over and no engine runs (operationFinished,
// after which the daemon lets the session go).
//
// Session logs lie in the profile's home: they are written with the
// profile's user's rights only.
class StovaSessionController : public QObject, public StovaBackupRestoreHandlerProtocol
{
    Q_OBJECT
public:
    explicit StovaSessionController(QObject *parent = nullptr);
    ~StovaSessionController() override;

    void setIsRemoteStart(bool remote) { mIsRemoteStart = remote; }
    void setprofileName(const QString &profile) { mProfile = profile; }
    // The account type of the user registry (1 and 2: deduplicated).
    void setUserType(int type) { mUserType = type; }
    // Reads the account's login details with the profile's rights; false
    // when they cannot be read, or the account is of the older server type
    // and the session cannot serve one.
    bool setUserDetails(const QString &account, bool olderAccountServed = false);

    // An account's data as the profile's login details hold it (read with
    // the profile's rights), for a run the daemon makes for it: older tells
    // the older account type, whose client takes the password made plain;
    // refusal says why its names may not go into a run's arguments.
    struct AccountLogin
    {
        QVariantMap login;
        KavoraUserData user;
        bool older = false;
        QString refusal;
    };
    static AccountLogin readAccountLogin(const QString &account, const QString &profile, const QString &home);
    virtual void stopProcess() = 0;
    // The engines are held through the run's bandwidth file (a restore's
    // holds nothing else); resuming says so to the application.
    virtual void pauseProcess();
    virtual void resumeProcess();
    virtual void bandwidthThrottleChange(const QString &) {}
    // A volume left the mount table while the job runs. A job whose drive
    // (the one it writes to or reads from) was on it stops, and ends as a
    // failure that names the ejected disk.
    virtual void volumeUnmountNotificationForVolumeName(const QString &) {}
    // The drive of the job was ejected (the application says so with its
    // stop): the end the job then comes to names the ejected disk.
    void setMIsDiskEjectedWhileBackupIsInprogress(bool ejected) { mIsDiskEjected = ejected; }
    // The job type the daemon knows the session by ("IntBackup", "IntRestore").
    virtual QString jobType() const = 0;
    // The operation its "Progress" messages name.
    virtual QString messageOperation() const { return jobType(); }
    bool isRunning() const;
    // The run has reported its end and waits only for its engines to let go
    // (operationFinished follows within a second or so).
    bool hasEnded() const { return mReleaseTimer || mFinished; }

    // ---- what an application that connects while the job runs is sent
    // (the job's last "InProgress" message, marked when paused, or a
    // "Start"; then a "Retry" when the engines wait to retry)
    QList<QVariantMap> pauseStateMessages() const;
    QList<QVariantMap> retryStateMessages() const;

    // ---- main controller
    const KavoraUserData &UserObject() const override { return mUser; }
    QString profile() const override { return mProfile; }
    void setEnginesStopped(bool started) override;
    void setMEnumerationDone(bool done) override { mEnumerationDone = done; }
    QString sessionFilePath() const override { return mSessionFilePath; }

    void operationStartedRetrying(StovaOperationManager *manager) override;

signals:
    // A message for the account's application connections (of the profile
    // only, when one is named) and for the monitors of the profile.
    void messageToApplication(const QVariantMap &message, long tag, const QString &profile);
    void messageToMonitors(const QVariantMap &message, long tag, const QString &profile);
    // The job of this type is over for the account and profile.
    void operationFinished(const QString &account, const QString &jobType, const QString &profile);
    // The run's desktop notices, each for the run's profile or for every
    // profile signed in to the account.
    void endNotices(const QList<KVClassicEndNotice::Notice> &notices, const QString &account, const QString &profile);

protected:
    struct Counts
    {
        int considered = 0;
        int present = 0;
        int done = 0;
        int failed = 0;
        quint64 bytes = 0;
    };

    static void sessionTrace(const QString &text);
    Counts counts() const;
    // Whether the account's login details cannot reach the tool, or the
    // session cannot serve the account's type (traced).
    bool refused() const;
    // A deduplicated account's run of this session goes through the core
    // operations' managers (StovaDedupRun); a session without such a road
    // (a drive's or device's, which keeps the drive's own database) refuses
    // the account.
    virtual bool servesDeduplicatedAccounts() const { return false; }
    bool isDeduplicatedAccount() const { return mUserType == 1 || mUserType == 2; }
    // A drive by its mount point or by its name (the profile's chosen
    // drive's, or a mounted disk's): only a mount point other than the root
    // is taken; empty, with the reason traced, otherwise.
    QString mountedDrive(const QString &drive) const;
    // Stops the job as ejected when its drive lies on the volume; true when
    // it did.
    bool stopWhenDriveLeaves(const QString &drive, const QString &volume);
    // The profile's Wi-Fi device is the product's own (its recorded
    // address, read with the profile's rights): it takes two transfers at
    // once, another maker's device one.
    bool isMakersOwnDevice() const;
    // A new manager of this session, linked back to it.
    StovaOperationManager &makeManager();
    // The session log "<folder>/<log time>" in the named folder of the
    // profile's session logs, which is made as the profile's user.
    bool makeSessionFile(const QString &kind);
    QVariantMap progressMessage(const QString &state, const QVariant &data) const;
    void sendProgressMessage(const QString &state, const QVariant &data, bool toProfileOnly = false);
    // "Start" for an application that joins the run, with "SizeCalculated"
    // once the run's size is known.
    QList<QVariantMap> startMessages() const;
    QVariantMap keptProgressMessage() const;
    bool isBackupPaused() const { return mBackupPaused; }
    // The kind of run a dashboard's browser is shown: 0 online backup, 1
    // backup to a drive or device, 2 restore.
    virtual int dashboardOperationType() const { return 0; }
    // The job has begun bringing small files to a Wi-Fi device.
    virtual bool hasStartedSmallFiles() const { return false; }
    // The "InProgress" message, at most four a second (and always the one at
    // 100 percent), until the run ends.
    void sendProgressRecord(const QVariantMap &record);
    // Lines of the session log (or of its companion with the suffix). The
    // log's own lines wait in a buffer until a line asks for a flush or
    // the buffer grows past 51,199 characters: a run of many files would
    // otherwise open the log once a file.
    void appendSessionLog(const QStringList &lines, const QString &suffix = QString(), bool flush = true);
    // The session file only (the account's copy of the log is not sent the
    // lines).
    void writeSessionFile(const QStringList &lines, const QString &suffix, bool flush);
    // The account's copy of the log takes its lines by the same rule: one
    // write per buffer, not one per file.
    void appendOnlineLog(const QStringList &lines, bool flush);
    void logStart(const QString &locationLine, const QString &setName, const QStringList &set);
    void logFinishedFile(const QVariantMap &record);
    QString endTimeLine() const;
    // operation: "Backup" or "Restore"; code: its number in the index.
    void postLogNotification(const QString &operation, const QString &status);
    // The log-index record of the run's end and, for a run of the account,
    // its upload record with the session file to the account's logs.
    void sendSessionLogInformation(const QString &operation, const QString &code, const Counts &c, const QString &alert);
    // A job on the account (not on a drive or device): its session file
    // goes up at its end and, for a backup, what it sent counts in the
    // account's quota; a backup also sends previews of the images it backed
    // up and, once it ends, the attribute lists of the set's store folders.
    virtual bool uploadsToAccount() const { return true; }
    // The account's folder of this computer, without "/" or the older
    // form's "_MAC".
    QString computerFolder() const;
    void startOperationLog();
    void uploadSessionRecord(const QString &operation, const Counts &c, const QString &content);
    // Ends the job once the listing is over and no engine runs (checked
    // again every second until then).
    void deleteControllerObj();
    // The run's end as its desktop notice tells it, by the user's notice
    // settings: the counts, the session log and the account's next job are
    // filled in here; once a run.
    void sendNotificationReports(KVClassicEndNotice::Outcome outcome, const Counts &c);

    std::unique_ptr<StovaOperationManager> mManager;
    KavoraUserData mUser;
    QString mAccount;
    QString mProfile;
    QString mHome;
    QString mRefusal;
    bool mIsOlderAccount = false;
    QString mSessionFilePath;
    QString mSessionLogBuffer;
    QStringList mOnlineLogBuffer;
    qsizetype mOnlineLogBufferSize = 0;
    QString mOperationStartTime;
    QString mOperationStatus;
    // The run's operation session file and its upload.
    ClientOnlineLogController mOnlineLogController;
    QDateTime mProgressMsgTime;
    QVariantMap mPauseStateData;
    bool mBackupPaused = false;
    std::shared_ptr<RemoteDashboardProgress> mRemoteProgress;
    QTimer *mReleaseTimer = nullptr;
    bool mEndNoticesPosted = false;
    int mUserType = 0;
    int mTotalFileCount = 0;
    int mEnginesStopped = 0;
    bool mEnumerationDone = false;
    bool mShowPercentage = false;
    bool mIsStopped = false;
    bool mIsRemoteStart = false;
    bool mIsRetry = false;
    bool mFinished = false;
    // Read (and cleared) by the end of the job.
    bool mIsDiskEjected = false;
};
