#pragma once
#include "KavoraDaemon/ClassicDriver/KVClassicCutoff.h"
#include "KavoraDaemon/ClassicDriver/KVClassicErrors.h"
#include "KavoraDaemon/Foundations/KVAccountErrors.h"
#include "KavoraDaemon/Foundations/KVClassicCommandLine.h"
#include "KavoraDaemon/ClassicDriver/KVClassicEndMail.h"
#include "KavoraDaemon/ClassicDriver/KVClassicEndNotice.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "KavoraDaemon/ClassicDriver/KVClassicRunMeter.h"
#include "KavoraDaemon/ClassicDriver/KVClassicRunTally.h"
#include "CommonSources/StovaLib/KavoraProcessLibController.h"

#include <optional>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <memory>

class ChildProcess;
class KavoraDBManager;
class KavoraProcessLib;
class KVClassicListWriter;
class KVClassicThrottle;

// The classic backup of an account of the older server type: one run at a
// time for the whole daemon. The profile's online set is walked (with the
// profile's rights, the account's exclusion rules applied, on a thread of
// its own) into numbered list files in the daemon's own work folder of the
// account; two engines run the rsync-style client on those lists as they
// are written, as the profile's user, through the local stunnel client when
// SSL is chosen, each taking the next list when it finishes one and waiting
// for one while the walk goes on. An engine that fails is sent its list again, up to
// 21 times, before the run gives up on the server; the engines always go
// through the tunnel when SSL is chosen, retries too, as the password and
// the files must never cross the network in the clear. Their output lines
// give the counts and the account's used quota; the run ends with "Backup
// completed successfully", a partial success or a failure in the daemon
// trace and the session log, never calling a failing engine a success.
//
// Lives on the main thread: the engines report there.
class KavoraClassicBackupDriver : public QObject, public KavoraProcessLibController
{
    Q_OBJECT
public:
    enum Status { Success = 0, PartialSuccess = 1, Failure = 2 };

    explicit KavoraClassicBackupDriver(QObject *parent = nullptr);
    ~KavoraClassicBackupDriver() override;

    // Starts a run for the account's profile; false, with the reason traced,
    // when one runs already, the account is not of the older type or its
    // login details or set cannot be used.
    // A scheduled run stops at the account's cut-off time.
    bool ExecuteBackup(const QString &account, const QString &profile, const QStringList &backupSet, bool scheduled = false);
    // The account's file-database updater the next run records its
    // backed-up files with (none: they are not recorded).
    void setDBmanager(std::shared_ptr<KavoraDBManager> manager) { mDBManager = std::move(manager); }
    // A run goes on or is starting (its account is being probed).
    bool isRunning() const { return mIsBackupRunning || mIsStarting; }
    // Whether the running or starting backup is that of the account and
    // profile: a request about another's run changes nothing.
    bool isRunOf(const QString &account, const QString &profile) const;
    // What an application of the account that connects while the run goes
    // on is told so that it shows the run: that it started, when no
    // progress has been shown yet, and that it is paused, when it is.
    QList<QVariantMap> reconnectMessages(const QString &account) const;
    // Stops both engines; the run ends as cancelled. A stop that comes
    // while the run starts ends it as cancelled once it has started.
    void stopBackup();
    // Holds the engines where they are until the resume; false when no run
    // or it is already in that state. A pause that comes while the run
    // starts holds it once it has started, unless a resume follows first.
    bool pauseBackup();
    bool resumeBackup();
    // The throttle settings changed: the running transfer takes the value
    // in force at once.
    void throttleChanged();
    // A volume left the computer: when an entry of the running set lies on
    // it, the run's summary says that drives were disconnected.
    void volumeUnmountNotificationForVolumeName(const QString &volume);

    // The run's profile left its login session: the run goes on without
    // its programs, unpaused, since nobody is left to resume it. Back in a
    // session, the profile's programs hear that it runs.
    void ownerLoggedOut(const QString &profile);
    void ownerReturned(const QString &profile);

    void updateProgress(const QString &output, KavoraProcessLib *engine) override;
    void getError(const QString &error, KavoraProcessLib *engine) override;
    void processFinishedOfEngine(KavoraProcessLib *engine) override;

    // The older account's listing of a path of the account (its listing
    // script on the account's web server, the password in the request's
    // body); nothing when there is no answer or the script refuses.
    static std::optional<QByteArray> parseURL(const QString &path, const QVariantMap &login);

signals:
    // A run started or ended (for the daemon's view of the jobs in progress).
    void runningChanged(bool running, const QString &account, const QString &profile);
    // The run's end: its status and the line written for it.
    void backupFinished(int status, const QString &summary);
    // The run's end as its report needs it: the login it ran with and its
    // counts.
    void runReported(const KavoraUserData &user, const KVClassicEndMail::Run &run);
    // A message for the programs of the run's account and profile: the
    // application's and the monitor's.
    void messageToUser(const QVariantMap &message, long tag, const QString &account, const QString &profile);
    // The run's backed-up files are in the account's listing journal: the
    // listing database may take them in.
    void backedUpFilesRecorded(const QString &account, const QString &profile, const QStringList &backupSet);
    // The run's desktop notices, once its report is made; each for the
    // run's profile or for every profile signed in to the account.
    void endNotices(const QList<KVClassicEndNotice::Notice> &notices, const QString &account, const QString &profile);


private:
    // An engine is retried while it has had at most this many retries.
    static constexpr int kLastRetryBefore = 20;
    static constexpr long kProgressTag = 100;
    static constexpr int kPathsPerList = 950;
    // How long a list's measurement may take.
    static constexpr int kMeasureMsecs = 120000;
    // How often, and how many times, the end of a run looks whether the
    // updater has written its listing journal (its tick is 3 seconds).
    static constexpr int kJournalCheckMsecs = 500;
    static constexpr int kJournalChecks = 40;

    // Checks the run's login, tunnel and work folder, and starts the walk.
    bool prepareRun(const QString &account, const QString &profile, const QStringList &backupSet);
    void startWalk(const QStringList &backupSet);
    void listWritten(const QString &list, int files, quint64 bytes);
    void walkEnded(int excluded, const QStringList &missing, const QString &error);
    bool startEngine(int engine);
    bool measureList(int engine, const QString &list);
    void measured(int engine, bool succeeded);
    void trimToQuota(const QString &list, const KVClassicCommandLine::Measurement &files);
    void checkCutoff();
    // A scheduled run of a daily or weekday job gives way to a battery at
    // or below the profile's threshold (KVLowBattery).
    bool isBatteryLow() const;
    int engineNumber(const KavoraProcessLib *engine) const;
    bool runEngineOn(int engine, const QString &list);
    KVClassicCommandLine::Inputs engineInputs(int engine, const QString &list, const QString &tag) const;
    void scheduleRetry(int engine);
    void retryEngine(int engine);
    // The engine runs or waits for its retry.
    bool busy(int engine) const;
    void finishWhenIdle();
    void endForAccountError(const KVAccountErrors::Finding &finding);
    void haltEngines();
    void storeUsedQuota() const;
    QString sessionText(int status) const;
    static void session(const QString &line);
    void reportFileErrors(const QString &runErrors);
    void traceRunErrors();
    void logoutStr();
    // The run's closing summary: its bandwidth and counts, in the daemon's
    // session log and the run's session file, once per run; the lines of
    // its summary file are kept for the run's report.
    void logFileTransferCounts();
    // The account's quota notices, once per run: a set cut to the quota
    // left, or files the server refused at the account's hard limit. The
    // run's notice mail then tells the quota.
    void writeQuotaExcededDetailsToLogSendnotification();
    void writeHardLimitDetailsToLogSendnotification();
    // The server stopped the run for the whole account.
    void stopForServer(KVClassicErrors::ServerStop stop);
    void sendEndMail(int status, const QString &summary);
    // The one way a run's end reaches its user: the desktop notices of how
    // it ended and, with a status, its notice mail. Once a run, whichever of
    // its endings comes first.
    void sendNotificationReports(const QString &statusMessage, const QList<KVClassicEndNotice::Notice> &notices,
                                 std::optional<int> mailStatus = std::nullopt);
    void finishRun();
    void initializeRequiredDictionaryForBackup();
    void releaseRequiredDictionaryForBackup();
    void refuse(const QString &reason);
    void recordScheduledFailure(const QString &message) const;
    void holdEngines(bool held);
    void takeLine(const KVClassicProgress::Line &line, int engine);
    void sendProgress(const QString &state, const QVariant &data, long tag = kProgressTag);
    void sendScheduledBackupStatus(const QString &message);
    void bindDBManager();
    void finishDBManager();
    void waitForJournal(std::shared_ptr<KavoraDBManager> manager, const QString &account, const QString &profile,
                        const QStringList &backupSet, int checksLeft);

    std::unique_ptr<KavoraProcessLib> mEngineOne;
    std::unique_ptr<KavoraProcessLib> mEngineTwo;
    std::unique_ptr<KVClassicListWriter> mListWriter;
    // Lists written and not yet taken by an engine, oldest first.
    QStringList mReadyLists;
    qint64 mListCount = 0;
    // The walk is over: an engine with no list left is done.
    bool mWalkDone = true;
    std::unique_ptr<KavoraUserData> mUser;
    // The account's updater, bound to this run's account while it runs.
    std::shared_ptr<KavoraDBManager> mDBManager;
    std::shared_ptr<KavoraDBManager> mBoundDBManager;
    QStringList mBackupSet;
    KVClassicRunTally mTally;
    KVClassicRunMeter mMeter;
    std::unique_ptr<KVClassicThrottle> mThrottle;
    // When the last progress message went: they go at most four a second.
    QDateTime mProgressMsgTime;
    QDateTime mRunStarted;
    bool mScheduled = false;
    // The time of the schedule job a scheduled run belongs to, and how often
    // the job runs (empty for a run asked for by hand).
    QDateTime mScheduleTime;
    QString mUserFrequency;
    // The personal account's quota: whether lists are measured, the
    // mebibytes left for this run, and whether a list was cut to it.
    bool mQuotaChecked = false;
    double mQuotaLeft = 0;
    bool mQuotaUsedUp = false;
    // Checks every second whether a scheduled run's cut-off time has come.
    QTimer mCutoffTimer;
    QDateTime mCutoffTime;
    KVClassicCutoff::Checks mCutoffChecks;
    bool mIsCutoffBackup = false;
    // The account error the run ended on.
    KVAccountErrors::Finding mAccountError;
    QString mAccount;
    QString mProfile;
    QString mWorkFolder;
    // The run's folder on the account: "" for its root, else "/" and this
    // computer's folder.
    QString mRemotePath;
    QString mEngineOneErrorStr;
    QString mEngineTwoErrorStr;
    // The error texts of the engine runs that ended, kept up to a bound for
    // the session's trace.
    QString mRunErrors;
    KVClassicErrors::SessionFailures mFailedFiles;
    // Per engine (index 0 for engine 1): the list it works on, so that a
    // retry sends that list again; its retries in this run; the timer that
    // starts the next retry.
    std::array<QString, 2> mCurrentList;
    // Per engine: a run was started whose end this driver has not yet
    // handled. The runner is done before its end reaches the driver (that
    // comes through the event loop), so the runner's own state would let
    // the other engine's end finish the run under a list still to report.
    std::array<bool, 2> mEngineRuns{};
    std::array<int, 2> mRetryCount{};
    std::array<QTimer, 2> mRetryTimer;
    // Per engine: the measurement of its next list while it runs, the
    // files it writes and the timer that gives it up; measurements run one
    // at a time.
    std::array<std::unique_ptr<ChildProcess>, 2> mMeasure;
    std::array<KVClassicCommandLine::Measurement, 2> mMeasureFiles;
    std::array<QTimer, 2> mMeasureTimer;
    // The engine's list waits for the other engine's measurement.
    std::array<bool, 2> mMeasureWaits{};
    // Mebibytes of the account's quota in use when the run started.
    double mUsedQuota = 0;
    int mTotalFileCount = 0;
    bool mIsBackupRunning = false;
    // ExecuteBackup has not returned yet.
    bool mIsStarting = false;
    bool mIsBackupCancel = false;
    // A pause came while the run started.
    bool mPauseAskedAtStart = false;
    // The run's end was written to the daemon's session log.
    bool mLogoutWritten = false;
    bool mTransferCountsWritten = false;
    // The run's notices went out.
    bool mSentOnce = false;
    // The run ended with failures among the files it considered.
    bool isFailureMessage = false;
    // The run's end was made (its counts, records and notices): a later
    // report of the run comes after it.
    bool isCleanUpCalledOnce = false;
    int mExcludedCount = 0;
    // Files the client kept on the server although their copy failed its check.
    int mVerificationFailedCount = 0;
    QString mTransferSummary;
    bool mEngineFailed = false;
    // An engine gave up after its last retry: the server is out of reach.
    bool mConnectionLost = false;
    // The server said the account is under maintenance, or not authorised.
    bool mUnderMaintenance = false;
    bool mIsUnauthorizedUser = false;
    // The server refused files at the account's hard quota limit.
    bool mHardLimitReached = false;
    // A quota notice was given in this run.
    bool isUpdatedquotaDetailsMsg = false;
    // The run's job is a daily or weekday one: the battery may stop it.
    bool mBatteryBound = false;
    bool isBatteryBackupStopped = false;
    // Volumes holding entries of the set that were not there or left
    // during the run.
    QSet<QString> mEjectedVolumeSetForScheduleBackup;
};
