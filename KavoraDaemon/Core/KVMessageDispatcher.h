#pragma once
#include "KVDaemonMessageCodes.h"
#include "KavoraDaemonControllerCoreOperations.h"
#include "KVUserWorkQueue.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <sys/types.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class KavoraClassicBackupDriver;
class StovaSessionController;
class KavoraDaemonController;
#include <QTcpSocket>

// Routes every message of the command channel to its handler by the code of
// its name (KVDaemonMessageCodes, the table the monitor reads too).
//
// Runs on the channel's thread, one message at a time; the few requests that
// may block (remote management, the account switch of a login) move to the
// global thread pool. The handlers are grouped by the subsystem they serve,
// each group behind a comment that names it.
class KVMessageDispatcher : public QObject, public KVDaemonMessageCodes
{
    Q_OBJECT
public:
    // Delays of the delayed work (the defaults are the daemon's; tests
    // shorten them).
    struct Timings
    {
        int permissionDelayMsecs = 5000;
        int fullDiskAccessDelayMsecs = 1000;
        int accountSwitchWaitMsecs = 5000;
        int syncCheckDelayMsecs = 2000;
        int continuousBackupStartMsecs = 20000;
        int autoLoginWindowSecs = 10;
        int onlineBackupRestartMsecs = 20000;
    };

    explicit KVMessageDispatcher(KavoraDaemonController *controller, QObject *parent = nullptr);

    // What an error report about the account must never carry: its password
    // and key as the daemon and the profile's login details hold them, and
    // the proxy password.
    static QStringList errorReportSecrets(const QString &profile, const QString &userName);
    // A settings or scheduler page's request ("ScheduleDetails",
    // "BandwidthSettings") answered for the account and profile; the
    // dashboard's changes come through here too (fromDashboard: the
    // administrator's locks do not hold for them). A changed limit goes to
    // that profile's running backup.
    static QVariantMap answerFor(const QString &type, const QVariantMap &data, const QString &account, const QString &profile,
                                 bool fromDashboard = false);
    // What the daemon's deduplication check is told when the account's
    // deduplication was switched on or off.
    static QVariantMap deduplicationSwitchDetails(const QString &account, const QString &profile, bool enabled);

    // [name, data, connection]: runs the handler of the name's code.
    void didReceiveIPCMessage(const QVariantList &message);
    void setTimings(const Timings &timings) { mTimings = timings; }

signals:
    // A message of a known name went to its handler (or was one the daemon
    // does nothing with).
    void messageRouted(int code);

public:
    // Services of the handlers that other parts also call.
    void setPermission();
    void updateUI(const QVariantMap &details);
    void recreateLocalDbConnections(const QVariantMap &details);

private:
    void reindexLocalDatabase(const QVariantMap &data, QTcpSocket *socket);
    void route(int code, const QVariantList &message, const QVariant &rawData, QTcpSocket *socket);
    void pingMessage(const QVariantMap &data, QTcpSocket *socket);
    void pingFromMonitor(const QVariantMap &data, QTcpSocket *socket);
    void logout(const QVariantMap &data);
    static void forgetPasswordUnlessRemembered(const QString &user, const QString &profile);
    void autoLogin(const QVariantMap &data);
    void normalLogin(const QVariantMap &data);
    void accountSwitch(const QString &user, const QString &profile, const QString &previous);
    void fullDiskAccess(int code, const QVariantMap &data);
    void saveProxySetting(const QVariantMap &data, QTcpSocket *socket);
    void switchAllSchedules(const QVariantMap &data, QTcpSocket *socket);
    void takeUpdateOrder(const QVariantMap &data, QTcpSocket *socket);
    void sendProxySetting(QTcpSocket *socket);
    void enumeration(const QVariantMap &data);
    void sendErrorReport(const QVariantMap &data, QTcpSocket *socket);
    // Answers a request of the settings or scheduler page on its connection.
    void answerForBinding(const QString &type, const QVariantMap &data, QTcpSocket *socket);
    // What follows an answer on the main thread: the dashboard hears of a
    // saved change, and the asking connection, while it is there, gets the answer.
    void finishLocalAnswer(const QString &type, const QVariantMap &data, const QString &account, const QString &profile,
                           const QVariantMap &answer, const QPointer<QTcpSocket> &socket);
    // A request whose work comes with a later subsystem: answered with a
    // trace line that says so, never dropped silently.
    static void notServedYet(const QString &name, const QString &subject, const QString &why);
    // The account's other profiles stop their sync engines: this profile
    // signs in to it.
    void machineDelete(const QVariantMap &data, QTcpSocket *socket);
    void resetBackupStatus(const QVariantMap &data, QTcpSocket *socket);
    void stopSyncForUser(const QString &user, const QString &profile);
    void stopLocalBackupAndStartOnlineBackup(const QString &user, const QString &profile);
    void deleteFilesFromDB(const QVariantList &message, const QVariantMap &data, QTcpSocket *socket);
    void backupSetChanged(const QVariantMap &data);
    void postOperationStatus(const QVariantMap &userInfo);
    void sendUpdateLockDetails(const QString &user);
    void sendToMonitors(const QString &type, const QVariant &data, long tag);
    // Tells each connected monitor the account its own profile is signed in
    // to, and nothing of the other profiles.
    void tellMonitorsTheirAccounts();
    void scheduleContinuousBackupStart(const QString &user, const QString &profile);
    // Opens the account's file database for the profile (once; the registry keeps it).
    void dbControllerForUser(const QString &user, const QString &profile);
    bool isDedupAccount(const QString &user) const;
    void runLater(int msecs, std::function<void()> work);
    static void runOnGlobalQueue(std::function<void()> work);
    static QStringList readBackupSetForDisplay(const QString &user, const QString &profile);

    // Classic job control: the start, stop, pause, resume and throttle of
    // an online backup, a restore, a version restore and a local backup. A
    // storage-tool account's job runs as a session of its own; an older
    // account's online backup goes to the classic driver. Other job types
    // are ignored. The bandwidth chosen on the application's progress panel
    // is stored for the account and reaches its running backup.
    void checkForBackup(const QVariantMap &data);
    void changeBandwidthOfBackup(const QVariantMap &data);
    void scheduledThrottleChanged(const QVariant &value, QTcpSocket *socket);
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
    void startStovaRestore(const QString &account, const QString &profile, const QVariantMap &data, bool version);
    // Registers a session and lets it go when its job is over; false when
    // it could not start.
    bool runStovaSession(StovaSessionController *controller, const QString &account, const QString &profile,
                         const std::function<bool()> &start);
    // A connecting application of the account learns the state of its
    // running classic sessions: paused, bringing small files to a device,
    // waiting to retry.
    void UserpauseState(const QString &account);
    void UserRetryState(const QString &account);
    void sendStateOfSessions(const QString &account, QList<QVariantMap> (StovaSessionController::*messages)() const);
    // Core operations.
    void receivedCoreOperationMessageWithDetails(const QVariantMap &details)
    {
        KavoraDaemonControllerCoreOperations::shared()->receivedCoreOperationMessageWithDetails(details);
    }
    void receivedBandwidthThrottleChangedMessageWithDetails(const QVariantMap &details)
    {
        KavoraDaemonControllerCoreOperations::shared()->receivedBandwidthThrottleChangedMessageWithDetails(details);
    }
    void sendProgressForOngoingCoreOperationToUser(const QString &user, const QString &profile, bool browser)
    {
        KavoraDaemonControllerCoreOperations::shared()->sendProgressForOngoingCoreOperationToUser(user, profile, browser);
    }
    void stopBackupAndRestartEnumerationAndBackupWithDetails(const QVariantMap &request)
    {
        KavoraDaemonControllerCoreOperations::shared()->stopBackupAndRestartEnumerationAndBackupWithDetails(request);
    }
    // Enumeration, deduplication and continuous backup.
    void startEnumeration(const QVariantMap &details);
    void insertFilesDB(const QVariantMap &details);
    void enumerationNowFromSetting(const QString &user, const QString &profile);
    void updateCacheDBSkip(const QString &user, const QString &profile);
    void deleteFilesDB(const QVariantMap &details);
    void excludeSettingsChanged(const QVariantMap &details);
    void performArchiveCleanup(const QVariantMap &details);
    void updateFileDetailsClient(const QString &profile, const QString &user, const QString &type, bool isCDP);
    void callForPerformSyncCheck(const QVariantMap &details);
    void timerCallForInitilazeCDP(const QVariantMap &details);
    void receivedCDPUpdateMessageWithDetails(const QVariantMap &details);
    void changeBackupSetArray();
    // Scheduler and periodic jobs.
    void startArchiveCleanupDBRecreation(const QVariantMap &details);
    // Local backup database and server listings.
    // Takes paths and their copies out of a local backup drive: the one the
    // restore page names (which is answered), else the profile's
    // destination.
    void deleteRecordInLocalDB(const QVariantList &message, QTcpSocket *socket);
    void removeEntriesFromTrfile_cleanupAfterRestoreDeleteForUser(const QString &user, const QString &profile);
    void deduplicationCheckMethodWithDetails(const QVariantMap &details);
    // The settings tab switched the account's deduplication.
    void deduplicationSwitched(const QString &account, const QString &profile, bool enabled);
    // Classic driver: size calculation and throttle.
    // Sizes the backup set of the sender's profile for the account and sends
    // the results back on the sender's connection ("BackupsetSize" frames).
    void CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin(const QString &user, QTcpSocket *socket);
    // Stops a calculation that was asked for by the display.
    void StopSizeCalculationOfUIDisplay();
    void setShouldOnlineBackupsetChanged(bool changed);
    void setShouldLocalBackupsetChanged(bool changed);
    // Remote management.
    // The application's notice that a part of the profile's settings
    // changed ("ChannelType"): the hub of the connection's bound profile
    // writes the part's record to the dashboard's store. The monitor's
    // "EnableDisable" switches that hub on or off by the profile's
    // keep-alive marker.
    void invokeConnectedChannels(const QVariantMap &data, QTcpSocket *socket);
    void stopConnectedChannelForUser(const QString &user);
    void stopAdminChannelForUser(const QString &user);
    void resetRemoteOnLoginForUser(const QString &user, const QString &profile);
    void pullLockDetailsForUser(const QString &user, const QString &profile);
    // The account of the profile's remote-management hub, which is the
    // account a login replaces; empty without a hub.
    QString remoteChannelAccountForProfile(const QString &profile) const;
    void stopPropagationChannelforUser(const QString &user, const QString &profile);
    void stopAndStartAdminChannelforUser(const QString &user, const QString &profile, const QString &previous);
    void sendLastActivityStatusNotificationWithErrorString(const QString &error, const QString &user, const QString &profile);
    // Controller services.
    void stopAllOperationsForUser(const QString &user, const QString &profile);
    void saveDeviceInfoWithDict(const QVariant &deviceInfo);
    // The device files, for the account the sender's connection is bound
    // to only.
    void saveAccountDeviceInfo(const QVariantMap &deviceInfo, QTcpSocket *socket);
    void CheckFullDiskAccessPermissionOfDaemon(const QVariantMap &details);
    void senndFDAMessageToMonitor(const QVariantMap &details);

    KavoraDaemonController *mController;
    Timings mTimings;
    KavoraClassicBackupDriver *mClassicDriver = nullptr;
    // Running classic sessions of storage-tool accounts, by job type,
    // account and profile.
    QHash<QString, StovaSessionController *> mStovaOperations;
    // A "Start" that came after the session of its key reported its end but
    // before it let go: run once that session is gone (the newest wins).
    QHash<QString, QVariantMap> mStartsAfterRelease;
    // Drives (real paths) whose local-backup database is being rebuilt.
    QSet<QString> mReindexingDrives;
    // Each user's update orders, the first being read and verified, at most
    // four more waiting.
    KVUserWorkQueue mUpdateOrders{this, 4};
    // Each user's listings and Get Info of a local backup drive, read from
    // the drive's database: the restore page asks folder by folder.
    KVUserWorkQueue mLocalListings{this, 8};
    void answerUpdateOrder(const QVariantMap &request, const QString &profile, const QPointer<QTcpSocket> &peer,
                           const QVariantMap &answer);
    // A listing or Get Info of a local drive, answered on its connection
    // once read.
    void answerLocalListing(const QString &type, const QVariantMap &data, QTcpSocket *socket);
};
