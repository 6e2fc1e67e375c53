#pragma once
#include "KavoraUserData.h"
#include "StovaBackupRestoreHandlerProtocol.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <memory>

class QTimer;
class StovaOperationManager;

// One classic online backup of a storage-tool account for one profile,
// started by a "BackupRestore" start message: it reads the account, builds
// and starts its operation manager, routes pause, resume, stop and
// bandwidth changes to it, and turns the manager's callbacks into
// "Progress" messages to the application, the session log, the daily
// log-index record and the monitors' "InProgressLog" notice. When the run
// has ended and no engine runs, it says so (operationFinished), and the
// daemon lets it go.
//
// The session log lies in the profile's home: it is written with the
// profile's user's rights only.
class StovaOperationController : public QObject, public StovaBackupRestoreHandlerProtocol
{
    Q_OBJECT
public:
    explicit StovaOperationController(QObject *parent = nullptr);
    ~StovaOperationController() override;

    void setIsTimerBackup(bool timer) { mIsTimerBackup = timer; }
    void setIsRemoteStart(bool remote) { mIsRemoteStart = remote; }
    void setprofileName(const QString &profile) { mProfile = profile; }
    // The account type of the user registry (1 and 2: deduplicated).
    void setUserType(int type) { mUserType = type; }
    // Reads the account's login details with the profile's rights; false
    // when they cannot be read or the account is not a storage-tool one.
    bool setUserDetails(const QString &account);
    // Builds the manager and starts the backup; false, with the reason
    // traced, when nothing could start (the job then ends at once).
    bool backupInitialise();

    void pauseProcess();
    void resumeProcess();
    void stopProcess();
    void bandwidthThrottleChange(const QString &value);
    bool isBackupRunning() const;
    QString backupSessionFilePath() const { return mBackupSessionFilePath; }

    // ---- main controller
    const KavoraUserData &UserObject() const override { return mUser; }
    QString profile() const override { return mProfile; }
    void setEnginesStopped(bool started) override;
    void setMEnumerationDone(bool done) override { mEnumerationDone = done; }
    QString sessionFilePath() const override { return mBackupSessionFilePath; }

    // ---- delegate
    void operationDidStart(StovaOperationManager *manager) override;
    void bandwidthThrottleValueDidChanged(const QString &value, const QString &key) override;
    void backupsetSizeCalculationDidFinishSuccessfully() override;
    void operationDidReceiveData(const QVariantMap &record, StovaOperationManager *manager) override;
    void operationDidReceiveErrors(const QString &text, const QString &file, StovaOperationManager *manager) override;
    void operationStartedRetrying(StovaOperationManager *manager) override;
    void operationDidFinishSuccessfully(StovaOperationManager *manager) override;
    void operationDidFailWithError(const QString &error, StovaOperationManager *manager) override;
    void operationDidFailWithOverQuota(const QString &error) override;
    void operationDidCancel(StovaOperationManager *manager) override;

signals:
    // A message for the account's application connections (of the profile
    // only, when one is named) and for the monitors of the profile.
    void messageToApplication(const QVariantMap &message, long tag, const QString &profile);
    void messageToMonitors(const QVariantMap &message, long tag, const QString &profile);
    // The job of this type is over for the account and profile.
    void operationFinished(const QString &account, const QString &jobType, const QString &profile);

private:
    struct Counts
    {
        int considered = 0;
        int present = 0;
        int backedUp = 0;
        int failed = 0;
        quint64 bytes = 0;
    };

    Counts counts() const;
    QString mpcName() const;
    void sendProgressMessage(const QString &state, const QVariant &data, bool toProfileOnly = false);
    QVariantMap summaryDictionary(const Counts &c) const;
    void appendSessionLog(const QStringList &lines, const QString &suffix = QString()) const;
    void writeSummaryLines(const Counts &c, bool withFailures);
    QString endTimeLine() const;
    void postLogNotification(const QString &status);
    void sendSessionLogInformation(const QString &status, const Counts &c, const QString &alert) const;
    void deleteControllerObj();

    std::unique_ptr<StovaOperationManager> mBackupManager;
    KavoraUserData mUser;
    QString mAccount;
    QString mProfile;
    QString mHome;
    QStringList mBackupSetFiles;
    QString mBackupSessionFilePath;
    QString mCurrentBandWidthKey;
    QString mOperationStartTime;
    QString mOperationStatus;
    QDateTime mProgressMsgTime;
    QTimer *mReleaseTimer = nullptr;
    int mUserType = 0;
    int mTotalFileCount = 0;
    int mEnginesStopped = 0;
    bool mEnumerationDone = false;
    bool mShowPercentage = false;
    bool mIsBackupStopped = false;
    bool mIsTimerBackup = false;
    bool mIsRemoteStart = false;
    bool mBackupPaused = false;
    bool mIsRetry = false;
    bool mFinished = false;
};
