#pragma once
#include "KavoraDaemon/ClassicDriver/KVClassicEndNotice.h"
#include "KavoraDaemon/Core/KVMessageHandlerGroup.h"

#include <QHash>
#include <QSet>

class KavoraClassicBackupDriver;
class StovaSessionController;

// The job requests: the start, stop, pause, resume and throttle of a
// classic backup or restore ("BackupRestore"; a storage-tool account's job
// runs as a session of its own, an older account's backup goes to the
// classic driver), the bandwidth of the progress panel and of the older
// schedule, the core operations' messages, the timer of a scheduled
// backup, and the application's own operations in the account's logs
// (operation log upload, schedule details of a failure, opening a log,
// the upgrade page).
class KVJobRequests : public KVMessageHandlerGroup
{
    Q_OBJECT
public:
    KVJobRequests(KVMessageDispatcher &dispatcher, KavoraDaemonController *controller);

    KVMessageRoutes routes() override;

    // A connecting application of the account learns the state of its
    // running classic sessions: paused, bringing small files to a device,
    // waiting to retry.
    void UserpauseState(const QString &account);
    void UserRetryState(const QString &account);
    // Whether the profile's backup was stopped to start again and that
    // restart has not come yet.
    bool awaitsRestart(const QString &account, const QString &profile) const;

private:
    void checkForBackup(const QVariantMap &data);
    void changeBandwidthOfBackup(const QVariantMap &data);
    void scheduledThrottleChanged(const QVariant &value, QTcpSocket *socket);
    void stopLocalBackupAndStartOnlineBackup(const QString &user, const QString &profile);
    void uploadOperationLog(const QVariantMap &data, QTcpSocket *socket);
    void viewScheduleDetails(const QVariantMap &data, QTcpSocket *socket);
    void openLogfile(const QVariantMap &data, QTcpSocket *socket);
    void upgradeAccount(QTcpSocket *socket);
    // The outcome of an open request, to its sender and the trace.
    static void answerOpenRequest(const QString &type, const QString &account, const QString &reason, QTcpSocket *socket);
    KavoraClassicBackupDriver *classicDriver();
    // Starts a storage-tool account's classic backup; false when the account
    // is not one (the classic driver serves it then).
    bool startStovaOperation(const QString &account, const QString &profile, const QVariantMap &data);
    void startStovaLocalBackup(const QString &account, const QString &profile, const QVariantMap &data);
    // Tells a running backup session why a "Stop" comes (a changed set, a
    // pending "Verify Now", changed exclusions, an online backup's start),
    // consuming the daemon's own flags of the first two.
    void markStopCause(StovaSessionController *running, const QVariantMap &data);
    // A run's desktop notices, to its profile or to every profile of the account.
    void postEndNotices(const QList<KVClassicEndNotice::Notice> &notices, const QString &account, const QString &profile);
    void startStovaRestore(const QString &account, const QString &profile, const QVariantMap &data, bool version);
    // Registers a session and lets it go when its job is over; false when
    // it could not start.
    bool runStovaSession(StovaSessionController *controller, const QString &account, const QString &profile,
                         const std::function<bool()> &start, bool timer = false);
    // A backup of the account runs: a classic online or drive backup of
    // any of its profiles, or a backup of the core operations.
    bool backupOfAccountRuns(const QString &account) const;
    // Lists a classic job in the running-jobs file; takes it out at its end.
    static void writeDaemonJobforUser(const QString &account, const QString &jobType, const QString &profile, bool timer);
    static void OperationFinishedForUser(const QString &account, const QString &jobType, const QString &profile);
    void sendStateOfSessions(const QString &account, QList<QVariantMap> (StovaSessionController::*messages)() const);

    KavoraClassicBackupDriver *mClassicDriver = nullptr;
    // Whether the classic driver's run was started by a timer.
    bool mClassicRunIsTimer = false;
    // Running classic sessions of storage-tool accounts, by job type,
    // account and profile.
    QHash<QString, StovaSessionController *> mStovaOperations;
    // A "Start" that came after the session of its key reported its end but
    // before it let go: run once that session is gone (the newest wins).
    QHash<QString, QVariantMap> mStartsAfterRelease;
    // The accounts and profiles (account, line break, profile) whose online
    // backup is to start again after their local backup was stopped for it:
    // until then their own starts are told the backup is coming. Another
    // profile's starts go on.
    QSet<QString> mRestartsAwaited;
};
