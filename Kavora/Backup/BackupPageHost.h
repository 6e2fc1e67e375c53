#pragma once
#include <QString>
#include <QVariantMap>

class ExcludeViewController;

// What the backup page needs of the application shell: the daemon link,
// the signed-in account and the tab list's mini progress.
class BackupPageHost
{
public:
    virtual ~BackupPageHost() = default;
    // A message on the daemon link (tag 0).
    virtual void sendData(const QVariantMap &message) = 0;
    // A core operation: the shell adds the profile, the account and the
    // server type, and sends "clientCoreOperation". False when it was not
    // sent (the account's login details are missing): no answer will come.
    virtual bool sendDataToDaemonForCoreOperationWithDetails(const QVariantMap &details) = 0;
    // Tells the dashboard that a setting changed ("OnlineBackupSet", ...).
    virtual void updateDetailsServer(const QString &channelType) = 0;
    virtual QString accountUserName() const = 0;
    virtual bool isStovaUser() const = 0;
    virtual bool isDaemonConnected() const = 0;
    virtual void removeJob(const QString &jobName) = 0;
    virtual void setBackupMiniProgressHidden(bool hidden) = 0;
    virtual void setBackupMiniPercentage(const QString &text) = 0;
    // Opens a web page of the service in the default browser.
    virtual void openServicePage(const QString &pathAndQuery) = 0;
    // An operation found the device id not the account's: the device
    // check runs again.
    virtual void deviceIdRefused() {}
    // A backup ended because the service cancelled the account: the stored
    // account details say so for the next sign-in.
    virtual void accountCancelled() {}
    // A backup ended because the private key did not verify: the user is
    // told and asked for the key again.
    virtual void encryptionVerificationFailed() {}
    // The repeating check of the set's readability while the page's window
    // about it is up (seconds between checks), and its end.
    virtual void startFullDiskTimer(double /*interval*/) {}
    virtual void stopFullDiskTimer() {}
    // Checks the set's readability now (both the user's and the daemon's).
    virtual void shouldCheckFullDiskAccess() {}
    // The restore page, with the local backup destination's backup as its
    // source.
    virtual void showRestoreView() {}
    // The scheduler page, on the local backup's schedule when asked; the
    // settings' exclusions; the log page.
    virtual void showSchedulerView(bool /*localBackup*/) {}
    // The scheduler page's start-immediately box cleared.
    virtual void clearSchedulerStartImmediately() {}
    virtual void showExclusions() {}
    // The settings tab's exclusion pane, told when a backup starts or ends.
    virtual ExcludeViewController *excludeViewController() const { return nullptr; }
    virtual void showLogs() {}
    // The settings page.
    virtual void showSettings() {}
    // The backup start countdown's text in the tab list and on the backup
    // tab's container (empty: hidden there).
    virtual void showBackupTimer(const QString & /*tabList*/, const QString & /*container*/) {}
    // The backup row of the tab list is shown and no network drive was
    // added: the countdown goes to the tab list.
    virtual bool isBackupRowShownWithoutNetworkDrives() const { return true; }
    // The account's online or network-drive backup runs: a local backup
    // asked for meanwhile can only be scheduled.
    virtual bool isOnlineBackupRunning() const { return false; }
    // The restore page rebuilds a drive's database: no local backup starts.
    virtual bool isReIndexInProgress() const { return false; }
};
