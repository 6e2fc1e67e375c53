#pragma once
#include "KavoraDaemon/Core/KVAdminChannelRegistry.h"
#include "KavoraDaemon/Core/KVDaemonTimerThreads.h"
#include "KavoraDaemon/Core/KVMainThreadTimers.h"
#include "KavoraDaemon/Core/KVRemoteManageStarts.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"
#include "KavoraDaemon/Core/LockedValue.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace KVClassicEndMail {
struct Run;
}

class ConsoleSession;
namespace kavora::daemon { class DataBaseWrapper; }
class DedupFileEnumeration;
class DedupFileEnumerationDelegate;
class KavoraAutoUnistaller;
class KavoraListingDatabaseJob;
class KavoraProcessLib;
class KVNetworkReachability;
class KVProfileAccess;
namespace kavora::daemon { class KavoraSchedulerController; }
class KavoraStovaCDPBackupController;
class KavoraStovaCDPBackupControllerDelegate;
class KVSizeCalculator;
class OperationQueue;
class SerialQueue;
class TRSizeCalculationDelegate;
class QTimer;

// The daemon's single controller: start-up, the shared state that most
// subsystems reach, the console user and the profiles, power, and the entry
// points of the subsystems it starts. Made once by main() and alive for the
// whole process; sharedObj() returns it once made.
//
// Sources by area: KavoraDaemonController.cpp (state and queries),
// ...Startup.cpp (awakeFromNib and its helpers), ...ConsoleUser.cpp (console
// user, profiles, logout states, keys, language), ...Account.cpp (account
// fields and the account record), ...Power.cpp (sleep, wake, idle, battery,
// reachability), ...LogMaintenance.cpp, ...TCPServer.cpp (command channel),
// and one file per later subsystem whose entry points start-up calls.
class KavoraDaemonController : public QObject
{
    Q_OBJECT
public:
    explicit KavoraDaemonController(QObject *parent = nullptr);
    ~KavoraDaemonController() override;

    static KavoraDaemonController *sharedObj();

    // How the process ends when a handler asks it to (status 0 in every case
    // the daemon knows). Default: leave the event loop with that status, so
    // main() flushes the traces and returns it.
    void setTerminationHandler(std::function<void(int)> handler);
    void terminateDaemon(int status);
    // Stops the scheduler's watching and the running backups and restores,
    // and waits for them to end (at most 30 seconds); true when none runs
    // any more. Also done on destruction.
    bool stopCoreOperationsForExit();
    // Remote management's starts and restarts give up their pauses and
    // build no more hubs; waits for them (at most 30 seconds), since they use
    // this controller. True when none runs any more.
    bool stopRemoteStartsForExit();
    // Waits (at most 30 seconds) for the work handed to the shared pool (a
    // message's handling, a changed setting), which uses this controller;
    // the calling thread's events go on meanwhile, for work that hands a
    // step to it. True when none runs any more.
    bool waitForSharedPoolForExit();

    // ================= start-up
    void awakeFromNib();
    void loadAppFilePath();
    void getMacUsers();
    void removeThinClientDetailsPlist();
    void checkForApplicationSupportFolders();
    void writeReatinOperationFile();
    void deleteAPICallInfoFile();
    void moveBackupSetPlistFilesToPath(const QString &path);
    void deleteTempFolders();
    void cleanExecutables();
    QVariantMap mOperationTypeDictfunc() const;

    // ================= path registry
    QString pathForApplicationFile(int fileId) const;
    // Only id 1: the application defaults of the given user; null otherwise.
    QString pathForApplicationFile(int fileId, const QString &consoleUser) const;
    QString applicationName() const;
    bool isKavoraApplication() const { return true; }

    // ================= console user and profiles
    QString getConsoleUserName() const;
    bool isConsoleUserNameNIL() const;
    QString profileNameForConsole() const;
    QString consoleUserNameformultipleprofileName() const;
    QString getLastLoggedInProfileName() const;
    // The login users who signed in to an account, one a line, the latest
    // last, each once: the profile a start-up without a console user takes
    // up again. Only the daemon writes it; the profile comes from the
    // connection's binding, never from what a user's program says.
    void writeCurrentLoggedInProfileName(const QString &profile);
    void writeUserHomePath(const QString &path);
    QString userHomeDirectory() const;
    QVariantMap getActiveUserDetails() const;
    void setPresentConsoleUserName(const QString &name);
    QString presentConsoleUser() const;
    QString currentUserName() const;
    // Body of the console-user watcher thread; the watcher's reports arrive at
    // MyNotificationProc.
    void ConsoleUserDetector();
    // The watcher ConsoleUserDetector made (on its thread); null before.
    ConsoleSession *consoleUserWatcher() const { return mConsoleUserWatcher; }
    void MyNotificationProc(const QString &consoleUser);
    void didConsoleUserChanged(const QString &name);
    QHash<QString, QString> homeDirProfile() const;
    void setHomeDirProfile(const QHash<QString, QString> &profiles);

    // Logout and login states of the profiles (session changes).
    void profileSwitchHandler();
    void createUserLogoutStatePlist();
    void checkIfApplicationIsRunningForProfile(const QString &profile);
    bool isKavoraApplictionRunning() const;
    // A classic backup of the profile runs (true) or ended: its entry in the
    // logout-state list says so, for the session changes.
    void setBackupProgressState(const QString &profile, bool inProgress);

    // ================= account
    // The profile's last login details (the console user's at the start).
    void setUserData(const QVariantMap &details, const QString &profile);
    static bool loginAccountRefused(const QVariantMap &details, const QString &profile);
    // Whether the account a file of the profile's home names is one the
    // daemon may act for in that profile: its Linux user signed in to it on
    // this computer (the daemon's record), or the profile is root's.
    static bool signedInToFileAccount(const QString &profile, const QString &account, const QString &what);
    // Whether the daemon's record says the profile's user signed in to the
    // account here, root's profile as any other. A refusal is traced once
    // for each doing (what), profile and name, up to a bound per profile.
    static bool recordHolds(const QString &profile, const QString &account, const QString &what);
    // On the main thread, once the record holds her account (her ping, or
    // the account service's word on her file's sign-in, see
    // KVHeldAccountStarts): the start steps that left her profile out, for
    // that profile alone; a step that already acts for her is left as it is.
    void startForHeldProfile(const QString &profile);
    void buildUserObject(const QString &user, const QString &profile);
    QString privateKeyValueForUser(const QString &user);
    QString pvtKeySessionFileForUser(const QString &user);
    QString loadLanguageString(const QString &key) const;
    QString currentKavoraUserName() const { return gKavoraUserName(); }
    QString currenttravineUserName() const { return guserName.get(); }
    bool isW2Account(const QString &key) const;
    // A copy of the shared account record for one operation.
    KavoraUserData fetchUserDetails() const;

    // ================= power, idle, battery and network
    void sleepEventHandler();
    void wakeEventHandler();
    void timerBeginsIdling();
    void timerFinishedIdling();
    QVariantMap getBatteryStatusDetails() const;
    void checkForSystemShutdown();
    // The network's reachability (KVNetworkReachability) reported to the
    // controller from start-up on.
    void constructNWReachablityObject();
    // Sleep, wake and idle reports of the system, and the in-process
    // notifications the controller follows (registered at start-up).
    void observePowerAndNotifications();
    // One reachability report of the network: reachable without needing a
    // connection first.
    void networkReachabilityCallback(bool reachable);

    // ================= state queries
    bool mIsRunning() const;
    void setMIsRunning(bool running);
    bool isJobsInProgress() const;
    bool isSupportedFileType(const QString &path) const;
    // The image types that get thumbnails and image data.
    static QSet<QString> imageFileExtensions();
    QString convertDateFormatToUnix(const QString &date) const;

    // ================= log maintenance
    void truncateSessionLogs();
    void cleanupLogFiles();
    // Adds folders of a backup set the profile's user may not open, then
    // names them in the session logs and the trace.
    void addPermissionDeniedFolders(const QStringList &folders);
    void writePermissionDeniedFoldersToLog();

    // ================= opening for the user (KavoraDaemonControllerOpenWindow.cpp)
    // Root runs nothing in a user's session: the monitor of the profile's
    // own session opens the file or page as that user. Each answers empty
    // when done, else why not.
    // The session log at path (the last classic run's when empty), which
    // must lie in the profile's own logs folder.
    QString openLogfile(const QString &profile, const QString &path);
    // The account's upgrade page, signed in with a one-time token the
    // account service gives for the credentials the profile signed in with
    // (account must be the one signed in there), as a request for
    // openForUser. Waits for the service: never on the main thread.
    QString upgradeAccount(const QString &account, const QString &profile, QVariantMap *request);
    // Hands a KVOpenWindowRequest message to the profile's monitor. Main
    // thread (the channel's sockets are its).
    QString openForUser(const QVariantMap &request, const QString &profile);

    // ================= classic runs' session files (KavoraDaemonControllerSessionUpload.cpp)
    // A classic run of the account starts: the shared session-file
    // controller starts the run's session file with the set.
    void startClassicSessionLog(const QString &account, const QStringList &backupSet);
    // The classic run's end-of-operation report, once per run: its upload
    // record and session file go to the account's logs folder, its counts
    // and time to the computer's upload folder. user carries the run's
    // login details.
    void uploadSessionLog(const KavoraUserData &user, const KVClassicEndMail::Run &run);
    // The classic run's details log in the profile's session logs and its
    // record in the profile's daily log index, which the log views list.
    void appendXmlSessionLogToLogXML(const KVClassicEndMail::Run &run, const QString &account, const QString &record,
                                     const QString &word);
    // Stages the upload of the record and the session file for the
    // computer's folder with the account user's login details; the
    // computer's upload folder keeps the counts.
    void uploadForMPC(const QString &mpc, const QString &record, const KavoraUserData &user, const QString &profile,
                      const QVariantMap &counts);

    // ================= command channel (its own source file)
    void initializeTCPServer();
    // To every monitor without a profile, else to that profile's monitor.
    void sendData(const QVariantMap &data, long tag, const QString &profile);
    // To every application of the account without a profile, else to the
    // console profile's application when it is the account's.
    void sendData(const QVariantMap &data, long tag, const QString &profile, const QString &user);
    // To every application of the account without a profile, else to that
    // profile's application when the profile is logged in to the account.
    void sendTCPToClientSpecifiedProfileWithData(const QVariantMap &data, long tag, const QString &profile,
                                                 const QString &user);
    // The running or ended operation's notice ("InProgressLog") to the
    // monitor of the profile whose operation it is, naming the operation's
    // account; no profile, no notice.
    void postLogMsgToMonitor(const QString &profile, const QString &account, const QString &operation, const QString &status,
                             const QString &start, const QString &end);
    void didReceiveIPCMessage(const QVariantList &message);
    static int messageEnum(const QString &name);

    // ================= timers, update and uninstall
    void startCheckForUpdateTimer();
    void checkForStopTransferTimer();
    void startPeriodicCleanupTimer();
    void checkForUpdate();
    // False while the application runs or an operation of a signed-in
    // profile's account runs.
    bool canProceedSilentInstalation() const;
    void installUpdate(const QString &order, const QVariantMap &details);
    // True when an uninstall order ends the daemon.
    bool checkKillForUninstall();
    void moveKavoraAppUninstaller();
    void uploadLocalBackupQuota();

    // ================= controller services (KavoraDaemonControllerServices.cpp)
    // Stops the account's enumeration (deduplicated accounts) and its core
    // operations on this profile.
    // Marks every file of the pair's online set as not backed up
    // ({"UserName", "Profile"}); waits for the database.
    void resetBackupStatusForAllFilesForUserProfile(const QVariantMap &details);
    void stopAllOperationsForUser(const QString &user, const QString &profile);
    // {"profileName", "kavoraUserName"}: answers the application (and the
    // monitors) whether the daemon may read every file.
    void CheckFullDiskAccessPermissionOfDaemon(const QVariantMap &details);
    // Tells the application of {"profileName", "kavoraUserName"} and the
    // monitor of monitorProfile (every monitor when it is null) that the
    // daemon may read every file.
    void senndFDAMessageToMonitor(const QVariantMap &details, const QString &monitorProfile = QString());
    // Merges the dictionary into the device information (id 117).
    void saveDeviceInfoWithDict(const QVariant &deviceInfo);

    // ================= volumes
    void monitorVolumes();
    void volumesChangedMountedNotification(const QString &path);
    void volumesChangedUnMountedNotification(const QString &path);
    // Tells every running core operation that the volume went.
    void observeVolumeUnmountForOngoingBackupOperationsForVolumePath(const QString &path);

    // ================= entry points of later subsystems
    // Classic backup driver.
    void killPreviousTravineSchRsyncExcutables();
    void releaseRequiredDictionaryForBackup();
    void deleteProcessFilesForAllAccounts();
    // ================= background sizes of the set lists (KavoraDaemonControllerSizeChecks.cpp)
    // The size-flag file of a kind (online or local) drives its background
    // calculator: empty, no pass wanted; the account name, a pass wanted for
    // the items of that account's size list still shown "--"; the name and
    // ".progress", a pass under way.
    // A pass that a restart cut short is wanted again.
    void reStartSizeCalacualtion(bool isLocal);
    // The 5-second check of both flag files.
    void checkForStopTransfer();
    void backupSetDidChange(bool isLocal);
    void unscheduleSizeCalculation(bool isLocal);
    // Stops the background size passes for the application's "StopSizeCalculation".
    void stopBackgroundSizePasses();
    // The size list whose "--" items a background pass sizes.
    QString backgroundSizeListPath(bool isLocal, const QString &console, const QString &user) const;
    // Asks for a background pass of the account's size lists (both kinds)
    // when their calculators are idle.
    void scheduleSizeCalculationForUser(const QString &user);
    void backupsetSizeCalculationDidFinished(const QVariantMap &details);
    void displaySyncStatus();
    void setSyncPauseButtonTitle();
    // Scheduler (KavoraDaemonControllerScheduler.cpp).
    void clearSchedulerBackupStatus();
    void updateSchedularPauseState();
    // Once a day (and once soon after start): periodic cleanup of every
    // profile whose account has it on (KavoraDaemonControllerPeriodicCleanup.cpp).
    void performPeriodicCleanupOperation();
    bool isPeriodicCleanupEnabledForUser(const QString &user, const QString &home) const;
    // The application's "ArchiveCleanup" request: "state" "start" lists the
    // candidates (optionally of "selectiveCleanup" items only), "deleted"
    // takes the processed list "filePath" off the cleanup table; both run
    // off the channel's thread, one run of a profile and account at a time,
    // and a "start" refused meanwhile is told so on its socket
    // (KavoraDaemonControllerArchiveCleanup.cpp).
    void performArchiveCleanup(const QVariantMap &details, QTcpSocket *socket = nullptr);
    // The application's "DeleteFilesFromDB" after a restore-delete: the files
    // it deleted from the account leave the cleanup table, and an older
    // account's leave its listing database too.
    void removeEntriesFromTrfile_cleanupAfterRestoreDeleteForUser(const QString &user, const QString &profile);
    // The application's "RecreateArchiveCleanupDB": the cleanup table is
    // rebuilt from a full search of the account on a background thread, and
    // "ArchiveCleanupDBRecreationComplete" tells the application the outcome.
    void startArchiveCleanupDBRecreation(const QVariantMap &details);
    void ArchiveCleanupDBRecreationComplete(const QString &profile, const QString &user, bool success);
    QDateTime getCurrentConsideredScheduleTime() const;
    void initiateBackupTimer(const QVariantMap &details);
    void postScheduleSettings();
    // Local databases.
    void initLDB();
    void uninitializeLDB();
    // Journals and lists a run left unfinished (".progress" at the end of
    // their names) go from the daemon's folder before anything writes new ones.
    void deleteProgressFiles();
    // Every signed-in profile's downloads, or onlyProfile's.
    void startAsyncServerDBDownload(const QString &onlyProfile = QString());
    // A repeating timer ("AccountDBDownloadTimerSeconds", 1800) whose tick
    // retries an account download that failed at least a period ago; the
    // same period is the delay of the retry after each failure.
    void startAccountDBDownloadTimer();
    void startAccountDBDownloadForDaemonRestart();
    // The retry a period after a failed account download ({"username",
    // "profile"}); while a backup of the account runs it moves the recorded
    // failure to now instead.
    void startScheduledAccountDBDownload(const QVariantMap &details);
    // The account's deduplication setting, when on, makes it deduplicated.
    void checkAndSetUserTypeForDedupWithUsername(const QString &user, const QString &profile);
    // Leftover work files of the mirror folder go; the mirrors, their
    // markers, row ids, failure time and journals stay.
    void checkandRemoveAllTempFilesIfPresent(const QString &user);
    // The row-id and failure-time files of the account's mirrors.
    void removeDBRelatedFilesWhenServerDBDeletedForUser(const QString &user);
    // The queue of the server-database downloads, made on first use.
    std::shared_ptr<OperationQueue> ensureServerDBOperationQueue();
    // Queues a download of the account mirror of a deduplicated account.
    void initiateAccountServerOperationWithUsername(const QString &user, const QString &profile);
    // Downloads the repository mirror of the user, from the row id the last
    // download reached.
    void initiateRepoServerOperationWithUsername(const QString &user, const QString &profile);
    // Drops the account mirror with its download state and downloads it anew.
    void accountDBDowloadForLastCreateTimeOnDaemonRestartWithUser(const QString &user, const QString &profile);
    // The sync check of a login ("kavoraUserName", "profileName").
    void callForPerformSyncCheck(const QVariantMap &details);
    // The last-index query and then the index search of a deduplicated
    // account and profile, on the calling thread.
    void checkServerIndexForUser(const QString &user, const QString &profile, bool lastIndexQuery);
    // The profiles whose home folder holds last-login details, with them.
    static QList<QPair<QString, QVariantMap>> profilesWithLoginDetails();
    // Enumeration of the backup sets (its own source file).
    // onlyProfile: that profile's alone (after her sign-in was recorded).
    void StartEnumerationForDedupAccounts(const QString &onlyProfile = QString());
    // The periodic enumeration of deduplicated accounts, from their
    // enumeration and verification settings (every update check).
    void checkForEnumeration();
    // {"Username" (or "UserName"), "Profile", "BackupsetType"} with the
    // optional "FirstTimeLogin" and "NewBucketOrAdoption": replaces the
    // profile's enumerator and starts a full run on a clean file database.
    void startEnumeration(const QVariantMap &details);
    // For a backup of an account without deduplication that lists the rows
    // of its online set: replaces the profile's walk by a new one over the
    // emptied file database. failed hears of every item the walk leaves
    // out, ended is called once the walk is over. False when the walk may
    // not run or the database could not be emptied.
    bool startEnumerationForBackup(const QString &user, const QString &profile,
                                   std::function<void(const QString &, const QString &)> failed,
                                   std::function<void()> ended);
    // Stops the profile's walk of its online set and forgets it.
    void removeEnumerationForBackup(const QString &user, const QString &profile);
    void reStartEnumerationForUser(const QString &user);
    // {"Profile", "fileEnumeration" paths}: walks only those paths.
    void insertFilesDB(const QVariantMap &details);
    // {"Profile", "UserName", "Delete" paths}: drops their rows.
    void deleteFilesDB(const QVariantMap &details);
    void updateFileDetailsClient(const QString &profile, const QString &user, const QString &type, bool isCDP);
    void enumerationNowFromSetting(const QString &user, const QString &profile);
    // A change of the account's deduplication setting ({"UserName",
    // "Profile", "Deduplication", "DeviceId", "isNewlyBucketCreated"}): on,
    // the account type follows the setting and the server mirrors are
    // fetched; off, the mirrors go and the account type is updated at the
    // restart of its backup; either way the set is walked again.
    void deduplicationCheckMethodWithDetails(const QVariantMap &details);
    void checkForDeduplicationWithUser(const QString &user, const QString &profile, const QString &deviceId);
    // Drops the queued mirror downloads and the account's mirrors with
    // their download state.
    void cancelAllServerDBDownloadOperationForUserName(const QString &user);
    void updateCacheDBSkip(const QString &user, const QString &profile);
    void excludeSettingsChanged(const QVariantMap &details);
    // The dashboard changed a deduplicated account's exclusions
    // ({"UserName", "Profile"}): its walk and backup start again with them.
    void excludeSettingsChangesObservedForDedupUserFromRemote(const QVariantMap &details);
    // The dashboard changed a deduplicated account's online set (same
    // details): the continuous backup takes it, the walk and backup start
    // again with it.
    void backupSetChangesObservedForDedupUserFromRemote(const QVariantMap &details);
    void sendScanningStatus(const QString &profile, const QString &user, const QString &type, const QString &state);
    // False when the account's deduplication state file says "0".
    bool isEnumerationAllowed(const QString &user, const QString &profile) const;
    // walkToCome: the new enumerator is registered with a walk of the set
    // on its way (see DedupFileEnumeration::setWalkToCome).
    std::shared_ptr<DedupFileEnumeration> createFileEnumerationObject(const QString &user, const QString &profile,
                                                                      const QString &type, bool walkToCome = false);
    // Remote management.
    // After this computer took over another device of the account: the
    // take-over details the application left in the profile's home are
    // read once and removed; unless the old computer's settings are to stay
    // behind, the account's mirrors are rebuilt for the device taken over.
    // Runs when the application reports the take-over, when the profile's
    // hub starts and when the account signs in again to the same hub.
    void pushDeviceInfoAndPullAllSettingsOnBucketAdoption(const QString &user, const QString &profile);
    void startRemoteManage();
    // The administrator channels of every profile signed in to a
    // sub-account (or an account that is its own administrator), in the
    // polling flow: a parent's channel is shared by all its sub-accounts.
    void startAdminChannel();
    // A profile leaves its parent's channel, which stops with the last.
    void stopAdminChannelForUser(const QString &user, const QString &profile);
    // Every profile of the account leaves its parent's channel.
    void stopAdminChannelForUser(const QString &user);
    // The profile's account changed: the profile leaves the previous
    // account's administrator channel (the login's reset joins the new
    // account's). A restart without a sign-in starts the channel as well.
    enum class AdminChannelRestart { LeavePrevious, LeaveAndStart };
    void stopAndStartAdminChannelforUser(const QString &user, const QString &profile, const QString &previous,
                                         AdminChannelRestart how = AdminChannelRestart::LeavePrevious);
    // At sign-in, while the account's locks are not known here: the
    // administrator's data pulled with its channel's token, its ids and
    // locks taken and nothing applied.
    void pullLockDetailsForUser(const QString &user, const QString &profile);
    // The network came back or the computer woke: what the dashboard
    // propagated meanwhile is pulled for the accounts of the polling-flow
    // hubs and for every administrator channel, and each hub's records go
    // to the dashboard again.
    void pullPropagatedDataForAllUsersAndPropfilesAfterNetworkRechabilityAndMachineWake();
    // A login of the account on the profile: the profile's hub is rebuilt,
    // unless the account's hub already runs against the same dashboard.
    void resetRemoteOnLoginForUser(const QString &user, const QString &profile);
    // Stops the profile's hub, waits the restart pause and builds a new one
    // (restarts run one after another).
    void resetRemoteForUser(const QString &user, const QString &profile);
    // Web access switched on for an account the profile's hub does not
    // serve: the hub is replaced, after the restart pause, by one built
    // from the profile's sign-in as enabled (the dashboard is not asked).
    void enableRemoteForUser(const QString &user, const QString &profile);
    // The daily refresh moved the account's dashboard (login: the profile's
    // last-login details as it wrote them): a hub of the account on another
    // address is rebuilt against the new one, a profile without a hub gets
    // one, and the administrator channel follows a moved console.
    void checkForRemoteManageIpChangeWithUserInfo(const QVariantMap &login, const QString &profile);
    // The profile's propagation channel stops and its hub is rebuilt.
    void resetPropagationAndRemoteManageChannelsForUser(const QString &user, const QString &profile);
    // Stops and removes every hub of the account, or only the profile's
    // when one is given, and the account's administrator channel once
    // unused.
    void stopConnectedChannelForUser(const QString &user, const QString &onlyProfile = QString());
    // The account of the profile's hub; empty without one.
    QString remoteChannelAccountForProfile(const QString &profile) const;
    // The profile's last activity (a sign-in, an ended operation) told to
    // its dashboard channels, with the operation's alert text when it
    // failed.
    void sendLastActivityStatusNotificationWithErrorString(const QString &error, const QString &user, const QString &profile);
    void receiveWakeNotification();
    void receiveSleepNotification();
    void networkReachability(const QVariantMap &object);
    void restartRemoteManageAfterNetworkRechabilityForUser(const QString &user, const QString &profile);
    // The dashboard deleted this computer for the account and profile.
    void stopAllOperationOnMachineDeleteForUser(const QString &user, const QString &profile, const QVariantMap &data);
    // Appends the record to the profile's list unless it holds it already;
    // the caller holds the profile's rights.
    static void saveRemoteManageInfo(const QString &path, const QVariantMap &record);
    // The account was deleted from this computer (by its user, or an
    // operation found it deleted on the server): its hubs, walks,
    // continuous backup, schedules, administrator and propagation channels
    // stop and its files go from every profile it is signed in on, or from
    // onlyProfile alone when given; running operations go on. With the
    // flag the profile's application and monitor are told to sign out.
    void removeAllSettingFilesForUser(const QString &user, bool shouldSendLogoutMessage, const QString &onlyProfile = QString());
    // The profiles whose last sign-in was the account's, in name order.
    QStringList getProfileListForUser(const QString &user) const;

    void removeSettingsOfProfile(const QString &user, const QString &profile, bool shouldSendLogoutMessage);
    // The account's login, backup-set and reference files in the profile's
    // home (removed with the profile's rights) and the propagations taken
    // for the profile.
    void removeDeletedComputersFiles(const QString &user, const QString &profile, const KVProfileAccess &access);
    void sendLogoutOnMachineDelete(const QString &user, const QString &profile);
    // A silent installation begins: the console profile's monitor is told,
    // so that it shows the update under way. Nobody is told without a
    // console user.
    void sendUpdateProgress();

    // ================= properties
    KAVORA_LOCKED_PROPERTY(QString, gKavoraUserName, setGKavoraUserName)
    KAVORA_LOCKED_PROPERTY(QString, currentDaemonOperationProfile, setCurrentDaemonOperationProfile)
    KAVORA_LOCKED_PROPERTY(QString, lastUser, setLastUser)
    KAVORA_LOCKED_PROPERTY(QString, userNameForValidAccount, setUserNameForValidAccount)
    KAVORA_LOCKED_PROPERTY(QString, mPreviousCDPUser, setMPreviousCDPUser)
    KAVORA_LOCKED_PROPERTY(QString, gQuotaServerName, setGQuotaServerName)
    KAVORA_LOCKED_PROPERTY(QString, userDeviceId, setUserDeviceId)
    KAVORA_LOCKED_PROPERTY(QString, userServerRoot, setUserServerRoot)
    KAVORA_LOCKED_PROPERTY(QString, portNumber, setPortNumber)
    KAVORA_LOCKED_PROPERTY(QVariantMap, mScriptCalledUserDictPerday, setMScriptCalledUserDictPerday)
    KAVORA_LOCKED_PROPERTY(QVariantMap, fetchTokenTimeDetails, setFetchTokenTimeDetails)

    KAVORA_LOCKED_PROPERTY(QString, applicationFilePathSchedulerProgress, setApplicationFilePathSchedulerProgress)
    KAVORA_LOCKED_PROPERTY(QString, applicationFilePathDaemonPreference, setApplicationFilePathDaemonPreference)
    KAVORA_LOCKED_PROPERTY(QString, applicationFilePathLogoutState, setApplicationFilePathLogoutState)
    KAVORA_LOCKED_PROPERTY(QString, applicationFilePathRoot, setApplicationFilePathRoot)
    KAVORA_LOCKED_PROPERTY(QString, applicationFilePathLogsFolder, setApplicationFilePathLogsFolder)
    KAVORA_LOCKED_PROPERTY(QString, applicationFilePathSchedulerState, setApplicationFilePathSchedulerState)
    KAVORA_LOCKED_PROPERTY(QString, applicationFilePathUninstall, setApplicationFilePathUninstall)
    KAVORA_LOCKED_PROPERTY(QString, applicationFilePathSchedulerSettings, setApplicationFilePathSchedulerSettings)
    KAVORA_LOCKED_PROPERTY(QString, applicationFilePathStatus, setApplicationFilePathStatus)
    KAVORA_LOCKED_PROPERTY(QString, applicationFilePathLDBFolder, setApplicationFilePathLDBFolder)
    KAVORA_LOCKED_PROPERTY(QString, applicationFilePathLDBBGFile, setApplicationFilePathLDBBGFile)
    KAVORA_LOCKED_PROPERTY(QString, applicationFilePathMultiplePCState, setApplicationFilePathMultiplePCState)
    KAVORA_LOCKED_PROPERTY(QString, applicationFilePathSessionLogsFolder, setApplicationFilePathSessionLogsFolder)

    KAVORA_ATOMIC_PROPERTY(bool, mIsBackupRunning, setMIsBackupRunning, false)
    KAVORA_ATOMIC_PROPERTY(bool, mIsLocalBackup, setMIsLocalBackup, false)
    KAVORA_LOCKED_PROPERTY(QSet<QString>, ejectedVolumeSetForScheduleBackup, setEjectedVolumeSetForScheduleBackup)
    KAVORA_ATOMIC_PROPERTY(bool, isKavoraWifiDevice, setIsKavoraWifiDevice, false)
    KAVORA_ATOMIC_PROPERTY(bool, remoteBackupStop, setRemoteBackupStop, false)
    KAVORA_LOCKED_PROPERTY(QDateTime, remoteProgressInterval, setRemoteProgressInterval)
    KAVORA_LOCKED_PROPERTY(QDateTime, progressMsgTime, setProgressMsgTime)
    KAVORA_LOCKED_PROPERTY(QString, tempDestinationPath, setTempDestinationPath)
    KAVORA_LOCKED_PROPERTY(QString, mLocalBackupDestinatioPath, setMLocalBackupDestinatioPath)
    KAVORA_LOCKED_PROPERTY(QString, mLoadSharerParentPathFolder, setMLoadSharerParentPathFolder)
    KAVORA_LOCKED_PROPERTY(QString, mCurrentBandWidthKey, setMCurrentBandWidthKey)
    KAVORA_ATOMIC_PROPERTY(bool, isFatFS, setIsFatFS, false)
    KAVORA_ATOMIC_PROPERTY(quint64, rowOffset, setRowOffset, 0)

    KAVORA_ATOMIC_PROPERTY(bool, isMachineAwake, setIsMachineAwake, true)
    KAVORA_ATOMIC_PROPERTY(bool, isNetworkRechable, setIsNetworkRechable, false)
    KAVORA_ATOMIC_PROPERTY(bool, shouldUseWebSocketConnectionForDBReadWrite,
                           setShouldUseWebSocketConnectionForDBReadWrite, true)
    KAVORA_ATOMIC_PROPERTY(bool, isDaemonStartedWithin5mins, setIsDaemonStartedWithin5mins, false)
    KAVORA_LOCKED_PROPERTY(QVariantMap, monitorEnableDisable, setMonitorEnableDisable)
    KAVORA_LOCKED_PROPERTY(std::shared_ptr<OperationQueue>, adminConsoleQueue, setAdminConsoleQueue)

    KAVORA_LOCKED_PROPERTY(std::shared_ptr<kavora::daemon::KavoraSchedulerController>, schedulerController, setSchedulerController)
    // The background size calculator of the local (true) or online backup set.
    std::shared_ptr<KVSizeCalculator> backgroundSizeCalculator(bool local) const
    {
        return local ? mLocalBackgroundSizeCalculator : mBackgroundSizeCalculator;
    }
    // The receiver of the interactive size calculator, which sizes a backup
    // set for the application's display.
    std::shared_ptr<TRSizeCalculationDelegate> sizeResultReceiver() const { return mSizeResultReceiver; }
    // Makes the three size calculators and their receivers (start-up).
    void createSizeCalculators();
    KAVORA_LOCKED_PROPERTY(std::shared_ptr<KavoraStovaCDPBackupController>, stovaCDPBackupController,
                           setStovaCDPBackupController)
    KAVORA_LOCKED_PROPERTY(std::shared_ptr<OperationQueue>, serverDBOperationQueue, setServerDBOperationQueue)
    KAVORA_LOCKED_PROPERTY(std::shared_ptr<OperationQueue>, serverRepoDBOperationQueue, setServerRepoDBOperationQueue)
    KAVORA_LOCKED_PROPERTY(QString, usernameForAccountDB, setUsernameForAccountDB)
    KAVORA_LOCKED_PROPERTY(QString, profileNameForAccountDB, setProfileNameForAccountDB)
    KAVORA_LOCKED_PROPERTY(QString, periodicCleanupUser, setPeriodicCleanupUser)
    KAVORA_LOCKED_PROPERTY(QString, periodicCleanupProfile, setPeriodicCleanupProfile)
    KAVORA_LOCKED_PROPERTY(QString, periodicCleanupMpcName, setPeriodicCleanupMpcName)
    KAVORA_ATOMIC_PROPERTY(bool, isPeriodicCleanupRunning, setIsPeriodicCleanupRunning, false)
    KAVORA_LOCKED_PROPERTY(QString, tempPeriodicCleanupFilePath, setTempPeriodicCleanupFilePath)
    KAVORA_LOCKED_PROPERTY(QSet<QString>, mFileExtensions, setMFileExtensions)

    // ================= fields that several subsystems read and write
    LockedValue<QString> mConsoleUserName;
    LockedValue<QString> guserName;
    LockedValue<QString> mSessionFilePath;
    std::atomic<bool> mIsStovaUser{false};
    std::atomic<bool> mEncoded{false};
    std::atomic<bool> mIsSystemInIdleState{false};
    std::atomic<bool> mISCDPBackupRunning{false};
    std::atomic<bool> mIsShuttingDown{false};
    std::atomic<bool> isRestore{false};
    std::atomic<bool> mRootVolIsInBackupSet{false};
    LockedValue<QStringList> mFilesInBackupSet;
    LockedValue<QStringList> mFoldersInBackupSet;
    LockedValue<QStringList> mSelectedFilePaths;

    // Classic engines and their run (kept by the classic driver).
    std::shared_ptr<KavoraProcessLib> mEngineOne;
    std::shared_ptr<KavoraProcessLib> mEngineTwo;
    quint64 kSizeCalculation = 9999999999999ULL;
    LockedValue<QString> gPasswordString;
    LockedValue<QString> gServerName;
    LockedValue<QString> gUserAtServer;
    LockedValue<QString> scriptPassword;
    LockedValue<QString> mTravineExecutorPath;
    std::shared_ptr<KavoraScheduleItem> gCurrentSchedule;
    std::shared_ptr<KavoraScheduleItem> mResetScheduleItem;
    LockedValue<QString> gSchedulerReferenceFilePath;
    LockedValue<QString> mSchedulerState{QStringLiteral("0")};
    LockedValue<QString> CurrentSchedulerUser;
    LockedValue<QString> ScheduleOpType;
    LockedValue<QVariantMap> scPausestatedata;
    LockedValue<QVariantMap> incompleteInprogress;
    LockedValue<QVariantMap> autoLoginDetails;
    QMutex jLock;
    std::atomic<bool> shouldSendScheduleProgress{false};
    std::atomic<bool> progressStarted{false};
    std::atomic<bool> isBackupSetModified{false};
    std::atomic<bool> isPause{false};
    std::atomic<bool> isVerifyNowButtonPressed{false};
    std::atomic<bool> isExcludeSettingsModified{false};
    std::atomic<bool> isLessThan3MBBackupStartedSchB{false};
    std::atomic<bool> mISScheduleBackup{false};
    std::atomic<bool> mIsUseSSL{true};
    std::atomic<bool> LOCALSERVER{false};
    std::atomic<bool> mScriptCall{false};
    std::atomic<qint64> mGetLocationAllCallCount{0};
    LockedValue<QVariantMap> mScriptCalledUserDict;
    std::atomic<bool> mIsBusinessUser{false};
    std::atomic<bool> mIsPersonalUser{false};
    std::atomic<bool> mIsErrorInTransferFlag{false};
    std::atomic<bool> mEngineOneRetryFlag{false};
    std::atomic<bool> mEngineOneRetryInProgress{false};
    std::atomic<bool> mEngineTwoRetryInProgress{false};
    std::atomic<qint64> mRetryCountEngine1{0};
    std::atomic<qint64> mRetryCountEngine2{0};
    std::atomic<qint32> mSuccessCount{0};
    std::atomic<qint32> mFailureCount{0};
    std::atomic<qint32> mTotalFileCount{0};
    std::atomic<qint32> mFileInSyncCount{0};
    std::atomic<qint32> mVerificationFailedCount{0};
    std::atomic<quint64> mTotalBackedupSize{0};
    LockedValue<QStringList> mSkippedFiles;
    LockedValue<QStringList> mExcludedFiles;
    std::atomic<bool> mISFileExcluded{false};
    std::atomic<bool> isUpdatedLogFileTransferDetails{false};
    std::atomic<bool> mIsBackupCancel{false};
    std::atomic<bool> mIsCutoffBackup{false};
    LockedValue<QDateTime> cutOffTime;
    LockedValue<QDateTime> userScheduledDate;
    LockedValue<QDateTime> scheduleStartTime;
    LockedValue<QDateTime> scheduleFinishTime;
    LockedValue<QString> userFrequency;
    LockedValue<QString> backupStatus;
    std::atomic<bool> shouldSendEmailNotification{false};
    std::atomic<bool> mDestinationNotFound{false};
    std::atomic<bool> mDidMachineWakeUp{false};
    std::atomic<bool> mIsUnauthorizedUser{false};
    std::atomic<bool> mIsScheduleJobFinished{true};
    std::atomic<bool> isEmailNotificationSentForSchBackup{true};
    std::atomic<bool> isBackupSetChangeForSch{false};
    std::atomic<bool> isBackupSetNil{false};
    std::atomic<bool> isFailureMessage{false};
    std::atomic<bool> isUpdatedquotaDetailsMsg{false};
    std::atomic<bool> isCleanUpCalledOnce{false};
    std::atomic<bool> mSentOnce{false};
    std::atomic<bool> mAccountUnderMaintananceErrFlag{false};
    std::atomic<bool> isBatteryBackupStopped{false};
    std::atomic<bool> shouldDisplayDesktopNotificationForEnterpriseAccount{false};
    std::atomic<bool> bNoBackup2GBLimit{false};
    std::atomic<bool> isValidUser{false};
    std::atomic<bool> mCleanupCalledOnce{false};
    std::atomic<bool> mUploadSessionLogCalledOnce{false};
    std::atomic<bool> isUpdatedUserLogoutMsg{false};
    LockedValue<QStringList> mPermissionDeniedFoldersArr;
    std::atomic<qint64> mPendingDeletionFileCount{0};
    LockedValue<QString> mEngineOneErrorMessage;
    LockedValue<QString> mEngineTwoErrorMessage;
    LockedValue<QVariantMap> mScriptCallDictionaries;

    // Size calculation of the backup sets (foreground, and one background
    // calculator with its result receiver for the online and the local set).
    std::shared_ptr<KVSizeCalculator> mSizeCalculator;
    std::shared_ptr<KVSizeCalculator> mBackgroundSizeCalculator;
    std::shared_ptr<KVSizeCalculator> mLocalBackgroundSizeCalculator;
    std::shared_ptr<TRSizeCalculationDelegate> mSizeResultReceiver;
    std::shared_ptr<TRSizeCalculationDelegate> mOnlineSizeResultReceiver;
    std::shared_ptr<TRSizeCalculationDelegate> mLocalSizeResultReceiver;
    // Start of the last background pass of each kind (0 online, 1 local);
    // touched only by the 5-second check's thread.
    std::optional<QDateTime> mPreviousSizeCalculatedTime[2];

    // Command channel: the listening socket and the accepted connections.
    QPointer<QTcpServer> mTCPWithMonitor;
    QList<QPointer<QTcpSocket>> connectedSockets;

    // Queues of start-up.
    std::shared_ptr<SerialQueue> wifzAravevDBUpdateQueue;
    std::shared_ptr<SerialQueue> notificationServerFallBackQueue;
    std::shared_ptr<kavora::daemon::DataBaseWrapper> mDataBaseWrapper;

    // Walks folders that came into a deduplicating account's backup set
    // into its file database (after the running enumeration, if any).
    void enumerateFoldersMovedIn(const QString &user, const QString &profile, const QStringList &folders);
    // Starts a continuous backup of a deduplicating account now: from its
    // checksum flow in real time, from the timer otherwise.
    void initiateCDPBackup(const QString &user, const QString &profile, bool isFromTimer);
    // Replays the change journal of a deduplicating account into its file
    // rows: after a backup, and what a daemon that ended during one left.
    void replayContinuousBackupJournal(const QString &user, const QString &profile);
signals:
    // The profile of the running classic backup left its session, or came
    // back to one; the run goes on either way.
    void classicRunOwnerLoggedOut(const QString &profile);
    void classicRunOwnerReturned(const QString &profile);
    // A volume left the mount table: the running classic sessions look
    // whether their drive was on it.
    void volumeUnmountedDuringOperations(const QString &path);

private:
    // How long the daemon's exit waits for what still runs.
    static constexpr int kExitWaitMsecs = 30000;
    // A deduplicated account's cache, continuous backup, walk and backup
    // follow a change from the dashboard (cancelType names the stop's cause).
    void restartDedupBackupForRemoteChange(const QString &user, const QString &profile, int cancelType);
    // Remote management: the start of one profile's hub, by the start pass,
    // by a restart or by web access switched on for another account.
    enum class RemoteStart { Start, Restart, Enable };
    void startRemoteForProfile(const QString &user, const QString &profile, RemoteStart variant);
    // Stops and removes the profile's hub, then waits the restart pause;
    // false when the daemon began to end meanwhile (no hub is to be built).
    bool replaceRemoteForProfile(const QString &profile, const QString &trace);
    void startRemoteMangeAdminPostSkipping();
    // One profile joins (or starts) its parent's administrator channel.
    // adminHost, when given, stands for the host of the profile's login
    // details (a reset moves every profile of the parent to the new host).
    void startAdminChannelforUser(const QString &profile, bool onLogin, const QString &adminHost = QString());
    // The parent's channel moved to another host: it stops, and every
    // profile it served starts again on the new one.
    void resetAdminChannelForAdmin(const QString &parent, const QString &subAccount, const QString &host);
    // A take-over made before the account's hub was there: kept in root's
    // own folder of the account, and handed to the hub when it starts.
    void keepPendingAdoption(const QString &user, const QString &profile, QVariantMap details);
    void takePendingAdoption(const QString &user, const QString &profile);
    // Start-up steps, in their order.
    QString repairMachineIdentifier();
    void writeStartTraces(const QString &machineIdMessage);
    void applyUnlockStatus();
    void setNetworkStartState();
    void resetStartFlags();
    // The registry's answers for the file database and the daemon's services
    // for the core operations, before anything asks them.
    void installDaemonServices();
    void logLeftOverCurrentJobs();
    void startScheduler();
    void startTimerThread(KVDaemonTimerThreads::Thread thread, const QString &name, void (KavoraDaemonController::*body)());
    void startLocalBackupQuotaTimer();
    void initializeContinuousBackup(const QVariantMap &loginDetails);
    // Whom the continuous backup follows (see the definition).
    void setUpContinuousBackup(const QVariantMap &loginDetails, const QString &onlyProfile);
    void startServerDatabaseDownloads();

    // Logout-state record (array of one dictionary per profile).
    QVariantList readLogoutStates() const;
    bool writeLogoutStates(const QVariantList &states);
    static int indexOfProfile(const QVariantList &states, const QString &profile);
    // The home folder of a login user (below the root prefix); empty when unknown.
    static QString homeOf(const QString &userName);

    std::function<void(int)> mTerminationHandler;
    std::atomic<unsigned> mIsRunningWord{0};
    LockedValue<QHash<QString, QString>> mHomeDirProfile;
    bool mIsReachable = false;
    KVNetworkReachability *mNetworkReachability = nullptr;
    KVDaemonTimerThreads mTimerThreads;
    std::atomic<bool> mPeriodicCleanupEntry{false};
    std::atomic<ConsoleSession *> mConsoleUserWatcher{nullptr};
    ConsoleSession *mSessionObserver = nullptr;
    // The repeating timers of the main thread (mirror retry, local quota).
    KVMainThreadTimers mMainThreadTimers;
    KavoraListingDatabaseJob *mListingDatabaseJob = nullptr;
    std::shared_ptr<KavoraAutoUnistaller> mAutoUninstaller;

    // Enumeration control.
    // foldersMovedIn: the paths are folders that came into the set.
    // ended runs on the walk's thread once the run is over.
    void runEnumeration(const std::shared_ptr<DedupFileEnumeration> &enumerator, const QStringList &selectedPaths = {},
                        bool foldersMovedIn = false, std::function<void()> ended = {});
    // Clears the file database and starts the full walk of the enumerator
    // that took the profile's place; false, and the enumerator removed,
    // when the database could not be cleared.
    bool restartWithCleanDatabase(const std::shared_ptr<DedupFileEnumeration> &next, bool newBucketOrAdoption,
                                  std::function<void()> ended = {});
    DedupFileEnumerationDelegate *enumerationDelegate();
    // The daemon's side of continuous backup.
    KavoraStovaCDPBackupControllerDelegate *continuousBackupDelegate();
    QMutex mEnumerationControlMutex; // one replacement of enumerators at a time
    std::atomic<bool> isDeleteAction{false};

    // Remote management's own state: the running administrator channels,
    // and the threads, lock and hold of the hubs' starts. Last, so that the
    // starts' tasks, which use the rest of the controller, have ended
    // before any other member goes.
    KVAdminChannelRegistry mAdminChannels;
    KVRemoteManageStarts mRemoteStarts;
};
