#pragma once
#include "KavoraDaemon/RemoteSession/DashboardExchanges.h"
#include "KavoraDaemon/RemoteChannels/DashboardTokenClock.h"
#include "KavoraDaemon/RemoteSession/RemoteSessionSettings.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class DashboardRequestQueue;
class LongPollChannel;
class ProgressChannel;
class PropagationChannel;
class QTimer;
class WebSocketChannel;
struct DashboardReply;

// The remote-management hub of one account user and profile. It lives on
// the remote-management thread (DashboardNetwork) and works there with
// timers and asynchronous exchanges: its token clock, the registration of
// the computer, the log feed, the browser poll and, from the first active
// browser on, the alive time and that browser's progress and request
// channels. Any thread may create it, start it and stop it.
//
// A profile whose account names the WebSocket server runs the WebSocket
// flow (ConnectedChannelsWebSocket.cpp): one WebSocketChannel and the
// dashboard store over short WebSocket exchanges; every other one polls.
class ConnectedChannels : public QObject, public std::enable_shared_from_this<ConnectedChannels>
{
    Q_OBJECT
    friend class WebSocketChannel;

public:
    // The hub on the remote-management thread; released there.
    static std::shared_ptr<ConnectedChannels> create();
    // Whether a profile's last-login details name an account an
    // administrator may manage (a sub-account, or a plan with groups).
    static bool validateUser(const QVariantMap &details);

    // The parameter dictionary of the start-up: "userName", "profileName",
    // "remote_manage_server_https", "passwd", "disableState", "parentName",
    // "RemoteServerTime".
    void setParams(const QVariantMap &params);
    // The dashboard status of a backup: in progress (1, status 0) at its
    // start, the final status code at its end. Sent in the polling flow once
    // the hub has a token; nothing otherwise.
    void updateDashboardStatus(int inProgress, qint64 status);
    // The hub of a profile, as the daemon's registry has it (the daemon
    // sets the look-up at start); null without one.
    static std::shared_ptr<ConnectedChannels> forProfile(const QString &profile);
    static void setHubLookup(std::function<std::shared_ptr<ConnectedChannels>(const QString &)> lookup);
    // The profiles whose hubs serve an account (the daemon sets it at
    // start); only this hub's own profile without one.
    static void setAccountProfilesLookup(std::function<QStringList(const QString &userName)> lookup);
    // Where a hub asks to be replaced when the network comes back or the
    // computer wakes after its channel went (the daemon sets it at start).
    static void setRestartRequest(std::function<void(const QString &user, const QString &profile)> request);
    // The daemon's adoption step (the take-over details the application
    // left for the account and profile), run when a hub starts (the daemon
    // sets it at start).
    static void setAdoptionStep(std::function<void(const QString &user, const QString &profile)> step);
    // Where the dashboard's deletion of this computer goes (the daemon sets
    // it at start): the hub's account and profile, and the deletion data.
    static void setMachineDeleteRequest(
        std::function<void(const QString &user, const QString &profile, const QVariantMap &data)> request);
    // The schedule of the details' "Profile" ("UserName", "ChannelType"
    // "Scheduler", "BackupType" "online" or "local") to the dashboard as
    // the profile's hub has it, once the pause (on the calling thread's
    // event loop) has passed; nothing without a hub. Any thread.
    static void updatescheduler(const QVariantMap &details, int pauseSeconds = 0);
    // The account's recent operations to the dashboard's store, through
    // the request queue. Any thread.
    void addLogChangesToPersistentQueue();
    // The profile's recent operations, at most 500, as the WebSocket flow's
    // records (the answer to a browser's request for logs).
    QVariantList logRecordsOfProfile() const;
    // A change the application made on this computer ("ChannelType":
    // "OnlineBackupSet", "LocalBackupSet", "Settings", "archivecleanup",
    // "Scheduler" with "BackupType" "online" or "local", "LogChanged"),
    // reported by a connection bound to the account: the record as it now
    // stands goes to the dashboard's store. A report of another account
    // than the hub's is dropped with a trace line. Any thread.
    void forwardLocalChange(const QString &account, const QVariantMap &report);
    // The account's settings changed: a computer renamed for the account
    // registers again under its new name. Any thread.
    void settingsChanged();
    // The profile's current record of a kind ("Settings", "Scheduler" with
    // the backup type 0 online or 1 local, "OnlineBackupSet",
    // "LocalBackupSet", "archivecleanup") to the dashboard's store. Any
    // thread.
    void pushDataToDBForChannelType(const QString &type, int backupType = 0);
    // In the WebSocket flow, the changed kind's record pushed on the
    // channel, so that a watching browser shows it at once. Any thread.
    void pushChangeToBrowsers(const QString &type);
    // A size pass of the profile's online or local backup set ended
    // (summary: its "state", "totalSize" and "totalCount"): the browsers
    // watching the profile's hub of that account get the set's sizes again.
    // Any thread.
    static void updateBackupSetSizeDetailsForBackupType(bool online, const QString &user, const QString &profile,
                                                        const QVariantMap &summary);
    // Every record of the profile (settings, schedules, backup sets) to the
    // dashboard's store again. Any thread.
    void initializePersistence();
    // Polling flow: what other accounts propagated to this hub's account
    // while the computer did not listen (its "_prop_serv" channel), taken
    // for the given profiles, at the hub's start or when the network or
    // the computer came back. Any thread.
    void pullAccountPropagatedData(const QStringList &profiles, bool atStart = false);
    // The device this computer took over ("device_id", and the other
    // computer's "Profile", "uid" and "dtime"): told to the dashboard in
    // either flow, so that the other computer stops. Any thread.
    void pushDeviceInfo(const QVariantMap &device);
    // The other computer's backup sets, settings and schedules (its profile
    // and machine id), as the dashboard keeps them, applied to this
    // profile. Any thread.
    void pullAdoptedSettings(const QString &profile, const QString &machineId);

    // Switches the hub's service of the dashboard on or off, as the
    // profile's web-access switch says; the dashboard is told in the
    // WebSocket flow. Nothing changes when it is so already. Any thread
    // (ConnectedChannelsRemoteSwitch.cpp).
    void enableRemoteManage(bool enable);
    bool isRemoteManageDisabled() const { return mDisableState; }
    // How long a switch-off leaves the dashboard to read the account
    // status before the hub stops serving it.
    int switchOffPauseSeconds() const { return mSettings.switchOffPauseSeconds; }
    int reconnectSeconds() const { return mSettings.reconnectSeconds; }
    // Polling flow: the computer's account status on the dashboard (its
    // "_accstatus" channel), with the hidden mark when it is given. Any
    // thread.
    void reportAccountStatus(bool disable, bool block, std::optional<bool> hidden = std::nullopt);
    // The account's propagation channel stops, on whichever of the
    // account's hubs runs it; the next browser list starts it again. Any
    // thread.
    void stopPropagationChannel();

    // The profile was signed out by a block: the password the hub asks the
    // dashboard for new tokens with is forgotten. The hub goes on with its
    // token while the dashboard takes it, and asks for no new one. Any
    // thread.
    void forgetPassword();

    // Stops every timer and exchange of the hub at once.
    void setStopOperation(bool stop);
    bool stopOperation() const { return mStopOperation; }

    QString userName() const;
    QString profileName() const;
    QString serverIP() const;
    QString macID() const;
    QString machineName() const;
    // The computer's name and its folder of the account, read together.
    std::pair<QString, QString> machineAndComputerFolder() const;
    int channelPauseSeconds() const { return mSettings.channelPauseSeconds; }
    // The current token; empty before the hub has one.
    QString getServerTime() const;
    // The browsers that show this computer and profile.
    QStringList connectedBrowsersList() const;
    // An XML progress item for every browser that watches, after what
    // their channels hold when replace is set; dropped when none watches.
    // Any thread.
    void enqueueProgressItem(const QString &item, bool replace);
    // The WebSocket flow's progress item, on the hub's channel. Any
    // thread.
    void pushProgressDictionary(const QVariantMap &item);
    bool followsPollingFlow() const { return mShouldFollowPollingFlow; }
    // The profiles whose hubs serve this hub's account, its own included.
    QStringList accountProfiles() const;
    // Past this many behind the one in flight, the oldest status push
    // waiting is dropped.
    static constexpr int kMostPushesWaiting = 32;
    // The bodies of the status pushes waiting, the one in flight first (the
    // hub's thread).
    QStringList waitingPushes() const;

private:
    friend class LongPollChannel;
    ConnectedChannels() = default;
    // The WebSocket flow.
    void startWebsocketChannel();
    void startWebsocketFlowUnlessDeleted();
    void stopWebsocketChannel();
    // The profile's current record of the kind, read now, into the request
    // queue.
    void pushRecordToStore(const QString &type, int backupType);
    // The store's request queue ("Log", "AccountStatus", and the records of
    // settings, schedules, backup sets and cleanup), made at first use on
    // the hub's thread.
    DashboardRequestQueue *requestQueue();
    // One item of that queue to the dashboard as things stand now (the
    // current token); taken says whether the store took it.
    void sendQueuedItem(const QString &type, const QVariant &data, const std::function<void(bool taken)> &taken);
    // A change made on the computer: in the polling flow with browser
    // channels, an entry in the first channel's request queue, which is
    // then sent; with none, the record into the hub's request queue.
    void queueLocalChange(const QString &type, int backupType);
    void queueRecordOnChannel(const QString &kind, const QString &table, const QVariantMap &record);
    // Polling flow: one record's content for the computer's channel of that
    // name ending, queued.
    void queueChannelContent(const QString &kind, const QString &suffix, const QString &content, const QString &table);
    // Polling flow: the device record on the account's browser channel;
    // an exchange that gets no answer goes again after a pause.
    void pushDeviceInfoOnMachineAdoptForDevice(const QVariantMap &device, int attempt);
    // Polling flow: one channel of the other computer (type 0 online set,
    // 1 local set, 2 settings, 3 schedules), applied to this profile.
    void pullDetailsForChannelName(const QString &name, int type);
    void applyAdoptedChannel(int type, const QString &content);
    void pushDeviceInfoViaWebsocketOnMachineAdoptForDevice(const QVariantMap &device, int attempt);
    void pullAllSettingsOnBucketAdoptionForProfileFromDB(const QString &profile, const QString &machineId);
    // Polling flow: the device records the browser poll lists. One naming
    // this computer's device means another computer took it over: the
    // record goes and the account stops here. Another computer's record
    // two days old goes.
    void checkForDeviceInfo(const QVariantList &records);
    // This computer's device id for the hub's account; empty without one.
    QString getDeviceIDForUser() const;
    // The record goes from the dashboard; then runs once the exchange ended.
    void removeDeviceInfo(const QVariantMap &record, std::function<void()> then = {});
    // What the dashboard propagated to this computer while it was away,
    // read from the store at the start (ConnectedChannelsAdoption.cpp).
    void pullPropagatedSettings();
    void registerMacUsingWebSocketConnectionWithDictionary(const QVariantMap &given = {});
    void getAccountStatusUsingWebSocketConnection();
    void updateBackupStatusInDashboard(const QString &status, int progress, bool isLastActivity);
    // An operation report of the daemon: in the WebSocket flow, the
    // profile's result and alerts are kept in its status record and sent.
    void logOperationStatus(const QVariantMap &info);
    // The alerts of settings a profile that has run nothing since
    // installation leaves off, reported once the hub hears its own reports
    // (and an administrator's channel hears them too).
    void sendAlertStatusOnOverInstallation();
    // A status the dashboard did not take waits in the account's last
    // backup status file (root's) until the hub's next start sends it.
    void updateLastBackupStatusInDashboard();
    // Polling flow: the status item kept in that file goes to the
    // dashboard; the file goes once the dashboard took it.
    void updateLastBackupStatusToServer();
    QString lastBackupStatusPath() const;
    // The file of root's own folder of the account holds the status.
    void keepLastBackupStatus(const QString &status) const;

public:
    // The same for an account whose profile has no hub yet; its next hub
    // sends it.
    static void keepLastBackupStatusForUser(const QString &user, const QString &status);

private:
    // One store exchange, three attempts in all, 2 s apart; a refused token
    // is renewed before the next attempt, which carries the new one (after
    // the second attempt, 120 s later: the first after a read's second).
    void storeExchange(int operationType, const QString &table, const QVariantMap &content,
                       std::function<void(const QVariantMap &reply)> done, int attempt = 0);
    void nextStoreAttempt(int operationType, const QString &table, const QVariantMap &content,
                          const std::function<void(const QVariantMap &reply)> &done, int attempt);
    QVariantMap accountIdentity() const;
    void start(const QVariantMap &params);
    void stopNow();
    void startRemoteAccess();
    // The daemon's notices of the network and of sleep and wake.
    void observeNetworkAndPower();
    void networkReachability(bool reachable);
    void machineSleepWake(bool awake);
    void requestRestart();
    // A take-over of a device waiting for this hub: the daemon's step.
    void pushDeviceInfoAndPullAllSettingsOnBucketAdoption();
    // The registration again, with the computer's name as it is now.
    void registerAgain();
    void requestMachineDelete(const QVariantMap &data);
    // The channel's connection went: a returning network or a wake
    // replaces the hub.
    void remoteAccessDropped() { mRemoteAccessStarted = false; }
    void tempServerTime();
    // A new token from the dashboard's login; then runs once the renewal
    // ended (the clock then holds the new token, or the old one when none
    // came), also for a caller that came while a renewal was under way. In
    // the WebSocket flow a renewal within 120 s of the last one is not
    // asked for: then runs at once.
    void resetServerTime(std::function<void()> then = {});
    bool renewedRecently();
    void afterRenewal();
    void registerMac();
    // This computer's record of its deletion from the dashboard goes once
    // it registers again.
    void removeMachineDeleteEntry() const;
    // Whether that record names this computer (read with the profile's
    // rights; false when they cannot be taken).
    bool isMachineDeleted() const;
    void monitorConnectedBrowsers();
    void browserPollAnswered(const DashboardReply &reply);
    // The log feed again when the log index changed in the last seconds.
    void watchForLogChangesInPastHour();
    // The browser entries ("bid", "time", "stage"); an account of the
    // older type has the inactive ones cleared at once for the account.
    void setMachineListWithJSONData(const QVariantList &entries, qint64 serverSeconds, bool olderType = false);
    // The older type's list: pieces joined by "###", each a transformed
    // item with "browserid", "time" and "stage".
    void setMachineListWithJSONDataForTravine(const QString &content, qint64 serverSeconds);
    void removeInactiveBrowsers(const QVariantList &entries);
    void removeInactiveBrowsersForTravine(const QVariantList &entries);
    void removeAllBrowsers();
    void startMachineChannels();
    // Polling flow: the account's propagation channel, on this hub unless
    // one of the account's hubs runs it already.
    void startPropagationChannel();
    void endPropagationChannel(bool traced);
    void writeActiveTimeInServer();
    // The long-poll channels of a browser that shows this computer.
    void startOperatonChannels(const QString &browserId);
    void stopOperatonChannels(const QString &browserId);
    void send(const QString &operation, const QString &body, DashboardExchanges::Done done);
    // One exchange with the dashboard; done gets the reply on this thread.
    void exchange(const QString &operation, const QString &body, const QString &what,
                  std::function<void(const DashboardReply &)> done = {});
    // The polling flow's push of one store item (its body carries the
    // token): one that gets no answer or an error goes again, the same,
    // after a pause, three attempts in all. An answer, even a refusal, ends
    // it; the browser poll renews a refused token.
    // gaveUp runs when the last attempt failed. The items go one at a time,
    // in the order they came, the next once the one before is answered or
    // given up: two in flight at once could land a backup's start after its
    // end, and the dashboard would show the ended backup as running.
    void push(const QString &body, const QString &what, std::function<void()> gaveUp = {});
    void sendFirstPush(int attempt);
    void endFirstPush();
    QString user() const;
    QString channel(const QString &suffix) const;
    void trace(const QString &line) const;

    mutable QMutex mLock;
    QString mUserName;
    QString mProfileName;
    QString mServerIP;
    QString mPasswd;
    QString mParentName;
    QString mMacID;
    QString mMachineName;
    // The computer's name for the account, as last registered.
    QString mMpc;
    QStringList mConnectedBrowsers;

    WebSocketChannel *mWebSocketChannel = nullptr;
    RemoteSessionSettings mSettings;
    std::atomic_bool mStopOperation{false};
    struct Push
    {
        QString body;
        QString what;
        std::function<void()> gaveUp;
    };
    // The pushes waiting, the first of them in flight (this thread's only).
    QList<Push> mPushes;
    // Which stop the pushes waiting were made after.
    quint64 mPushRound = 0;
    void switchRemoteManage(bool enable);
    // The computer's registration record in the WebSocket flow.
    QVariantMap registrationRecord() const;

    std::atomic_bool mDisableState{false};
    // Web access was switched on for the hub's account: the dashboard's
    // "dk" of the switch-off before does not hold it back.
    bool mEnabledBySwitch = false;
    std::atomic_bool mShouldFollowPollingFlow{true};
    bool mTimeMacActive = false;
    bool mNetworkReachable = true;
    bool mMachineAwake = true;
    bool mRemoteAccessStarted = false;
    bool mReplacementRequested = false;
    bool mRefreshing = false;
    QList<std::function<void()>> mAfterRenewal;
    QElapsedTimer mLastRenewal;
    bool mWorking = false;
    DashboardTokenClock mClockTime;
    int mAuthenticationFailures = 0;
    QTimer *mClock = nullptr;
    QTimer *mMonitor = nullptr;
    QTimer *mAlive = nullptr;
    DashboardExchanges mExchanges;
    QHash<QString, QList<LongPollChannel *>> mBrowserChannels;
    // Every browser's channels in the order they were started.
    QList<LongPollChannel *> mChannelOperations;
    // The device ids whose record's removal is under way.
    QSet<QString> mDeviceList;
    QList<ProgressChannel *> mProgressChannels;
    PropagationChannel *mPropagation = nullptr;
    DashboardRequestQueue *mRequestQueue = nullptr;
};
