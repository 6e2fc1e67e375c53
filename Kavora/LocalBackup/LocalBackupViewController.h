#pragma once
#include "Kavora/LocalBackup/LocalBackupView.h"
#include "Kavora/Backup/ProgressViewDelegateProtocol.h"
#include "Kavora/Controls/EventCatcherView.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <functional>

class BackupPageHost;
class StovaFolderSizeController;
class KVWifi;
class LocalBackupSetList;
class LocalTreeViewController;
class QMessageBox;
class ProgressViewController;
class Volumes;
class WifiDeviceDiscovery;

// The local backup page: backs up the local backup set to a destination
// the user chose (an attached volume or another folder she may write),
// shows the daemon's progress and summary, and leads to the restore page
// on the destination's backup. The destination and the
// set live in the account's files that the daemon reads
// ("DestinationDrivePath", "DestinationDrivePermissionCheck",
// "LocalBackupsetPath"); the page writes them with the user's own rights.
// Window's thread only.
class LocalBackupViewController : public QObject, public ProgressViewDelegateProtocol, public EventCatcherViewDelegate
{
    Q_OBJECT
public:
    LocalBackupViewController(BackupPageHost *host, QObject *parent = nullptr);
    ~LocalBackupViewController() override;

    LocalBackupView *view() const { return mView; }
    ProgressViewController *progressViewController() const { return mProgressViewController; }
    LocalTreeViewController *localTreeViewController() const { return mLocalTreeViewController; }
    LocalBackupSetList *backupSetList() const { return mBackupSetList; }

    // Refills the destination menu: the mounted volumes and the chosen
    // destination, which stays selected.
    void addVolumesToPopupButton();
    // Makes the folder the destination when it is a mounted disk the user
    // can write; false, with the reason on the page, and nothing changed
    // otherwise.
    bool setDestination(const QString &folder);
    QString destination() const;
    // A destination whose volume is away stays in the menu, chosen and
    // marked as not connected, so the user sees where the backups go and
    // that the drive is missing. It leaves the menu when its volume comes
    // back (then listed as any mounted volume) or when another destination
    // is chosen.
    void addLastSelectedDestinationVolumeIfEjected(const QString &volume);
    // The destination while no volume is mounted at it (its empty mount
    // folder may be left behind); "" when there is none or it is mounted.
    // Told by the destination file and the mount table, so that the menu,
    // Backup Now and the shell never disagree on it; each action reads them
    // once (awayOf the destination it read).
    QString mLastUnmountedDevice() const;
    static QString awayOf(const QString &chosen);
    // The computers whose backups the destination holds for the account.
    QStringList computersOnDestination() const;

    // Wi-Fi storage devices: the network the computer is joined to when
    // its gateway is such a device, and the devices a search found, are
    // offered beside the volumes; choosing one mounts its share, whose
    // volume becomes the destination and is remembered in the Wi-Fi drive
    // file.
    void routerConnectedWifiDevices();
    void addWifiNameToList();
    // The computer's Wi-Fi network changed: the old network's device entry
    // goes and the new one's comes.
    void serializeNotification();
    void addWifiDeviceToList(const QString &network);
    void removeWifiDeviceFromList(const QString &network);
    void clickedWifiDestination(const QVariantMap &entry);
    QList<QVariantMap> wifiDestinations() const { return wifiDevices + mDiscoveredDevices; }
    bool isMountingWifiDevice() const { return fromWifi; }

    QStringList localBackupSet() const;
    // Adds a file or folder to the set (kept once, in order).
    void addToBackupSet(const QString &path);
    // The selected items leave the set once the user agrees.
    void removeSelectedFromBackupSet();
    // The space the account's local backup takes on the destination,
    // beside the destination's free space. The line shows at once the
    // last figure known (this page's last measure of the drive, else the
    // one the daemon wrote after a backup, "LocalDriveUsedSpace"), and
    // the daemon is asked to sum the whole backup in the destination's
    // database again (one request at a time; a deduplicated account's
    // line keeps the daemon's figure). A measure that fails or answers a
    // negative size leaves the line as it is.
    void updateLocalBackupUsedSapce();
    // The daemon's answers to an item's properties on a drive: the one
    // for the running measure is taken.
    void didReceiveLocalProperties(const QVariantMap &answer);
    // The size the last measure read of the destination, -1 for none.
    qint64 measuredUsedSpace() const { return mMeasuredDrive == destination() ? mMeasuredUsedSpace : -1; }
    void refreshUsedSpace() { updateLocalBackupUsedSapce(); }
    // A single click on the space line measures the destination again; the
    // second press of a double click does not measure twice.
    void viewWasClicked(QMouseEvent *event) override;
    // Opens the local tree window on the stored set, unless an operation
    // of the page runs.
    void changeBackupSet();
    // The stored set changed elsewhere (the dashboard): the list shows it.
    void readBackupSetFromFile() { reloadBackupSet(); }
    // The administrator's lock of the local set ("LocalBackupSet" in the
    // lock details the daemon writes): while it holds, the set cannot be
    // changed, added to or taken from.
    void checkFoLocalBackupsetLock();
    bool isLocalBackupButtonLocked() const { return isChangeButtonLocked; }

    // Checks the destination and the set; a drive that is FAT formatted
    // (no file over 4 GB fits) or attached over USB is backed up to only
    // once the user agreed to the question about it.
    void backupNow();
    // The restore page, on the destination's backup as its source; the
    // page says so when the destination holds no backup of the account.
    void restoreNow();
    bool isRunning() const { return mRunning; }

    // A progress report of a local backup of the account.
    void didReceiveOperationProgress(const QVariantMap &report);
    // A classic session's report ("Progress" of "IntLocalBackup" or
    // "SchLocalBackup"): its data and its state ("Start", "InProgress",
    // "Success", ...).
    void didreceiveProgressMessage(const QVariantMap &data, const QString &state);
    // The shell met the first report of a run it had not listed: the job's
    // name, whether a user (not the scheduler) started it, and that the
    // page may not have started it itself.
    void setProgressValueWithJobType(const QString &jobType) { mJobType = jobType; }
    QString jobType() const { return mJobType; }
    void setInteractiveOperation(bool interactive) { mInteractiveOperation = interactive; }
    bool isInteractiveOperation() const { return mInteractiveOperation; }
    void setMOtherClient(bool other) { mOtherClient = other; }
    // A summary shows only on the desktop of the profile that ran the
    // operation, and only when the daemon asks for one.
    static bool shouldDisplaySummaryForOperationWithDetails(const QVariantMap &report, const QString &profileName);
    // The daemon link went down: nothing runs for the page any more.
    void daemonLinkLost();
    // Asks the daemon for the account's local-backup details, which each
    // local backup writes; the answer ("LocalBackupDetails") names the
    // account and its server under the destination.
    void requestLocalBackupDetails();
    void didReceiveLocalBackupDetails(const QVariantMap &answer);

    // Pause and Resume (the panel's button), and Stop with its question.
    void pauseProcess(ProgressViewController *) override;
    void resumeProcess(ProgressViewController *) override;
    void stopProcess(ProgressViewController *) override;
    bool isPaused() const;
    // Stops without asking: the destination went away, or the user signs
    // out or closes the window and chose to stop her running work.
    void stopLocalBackup();
    // The scheduler page stops the scheduled local backup of the account.
    void sendScheduleStopForUser(const QString &accountUserName);
    // The destination volume went away while the backup ran: the stop that
    // follows ends in a summary naming the disk.
    bool isDiskEjectedWhileBackupIsInprogress() const { return mIsDiskEjectedWhileBackupIsInprogress; }

    // The page's links: the scheduler on the local backup's schedule, the
    // exclusions and the logs.
    void scheduleLocalBackupNow();
    void viewExclude();
    void viewLogClicked();
    // Opens the folder the path link names (its text after the last
    // "Path: ") in the file manager, as a file URL: no shell sees the name.
    void openLocalBkpDirectory();

signals:
    // The destination may have changed: the user chose one (no details),
    // or a volume that is not the destination went away
    // ({"UnmountedVolumnPath": its mount point}).
    void destinationDriveSelected(const QVariantMap &details);
    // A run ended that wrote files to the drive: the restore tree read
    // before it does not show them yet.
    void filesBackedUp();

private:
    void reloadBackupSet();
    // The menu for the destination as read (chosen), away when its volume
    // is not mounted ("" otherwise).
    void fillVolumes(const QString &chosen, const QString &away);
    void showSpace() { updateLocalBackupUsedSapce(); }
    void showMessage(const QString &text);
    // The question to ask before a backup to the drive; empty when the
    // drive needs none.
    static QString volumeQuestion(const QString &drive);
    // The refusal of a destination that is the disk of the system or of
    // the user's home while the set holds it ("/", the destination or a
    // folder above it: the backup would take in its own copy); empty when
    // the drive may take the set.
    static QString systemVolumeRefusal(const QString &drive, const QStringList &set);
    // Backup Now's question (its object name, its text): the answer runs
    // yes or no once the user gives it.
    void askBeforeStart(const QString &name, const QString &question, const std::function<void()> &yes,
                        const std::function<void()> &no);
    void askToProceed(const QString &question);
    void askToSchedule();
    void startLocalBackup();
    void startedOperation();
    // The page as it is between runs: the set back in place of the progress.
    void endedOperation();
    // The page's look without a run: the set, Backup Now and Restore.
    void showIdle();
    // Sends a pause (1), resume (2) or stop (3) of the run; false when it
    // could not go out, with a trace line naming what.
    bool sendRunAction(int actionType, const QString &what);
    void receivedProgress(const QVariantMap &data);
    void completed(const QVariantMap &report);
    // The end of a classic run: status 0 success, 1 failure, 2 cancelled.
    void classicCompleted(const QVariantMap &data, int status);
    void showSummary(const QString &text);
    // The core-operation request of the action (0 start, 1 pause, 2
    // resume, 3 stop) for the chosen destination.
    QVariantMap operationRequest(int actionType) const;
    void destinationMayBeGone();
    QString accountFile(const QString &key) const;
    void showUsedSpace();
    void measureUsedSpace(const QString &drive);
    void addFoundDevices(const QList<QVariantMap> &devices);
    void wifiMountFinished(bool succeeded);
    void volumeMounted(const QString &path);
    void recordWifiVolume(const QString &volumeName);
    QStringList rememberedWifiVolumes() const;

    BackupPageHost *mHost;
    QPointer<LocalBackupView> mView;
    ProgressViewController *mProgressViewController;
    LocalTreeViewController *mLocalTreeViewController;
    // The set's list: sizes, dates, refresh, drops and removal.
    LocalBackupSetList *mBackupSetList;
    bool mRunning = false;
    // The measure on its way, and the last one's destination and size.
    QPointer<StovaFolderSizeController> folderSizeController;
    QString mMeasuringDrive;
    QString mMeasuredDrive;
    qint64 mMeasuredUsedSpace = -1;
    bool isChangeButtonLocked = false;
    QString mJobType;
    bool mInteractiveOperation = true;
    bool mOtherClient = false;
    bool mIsDiskEjectedWhileBackupIsInprogress = false;
    // The disk the running backup writes to, as it was when the run began.
    QString mCurrentDestinationDrive;
    KVWifi *mWifi;
    WifiDeviceDiscovery *mDiscovery;
    Volumes *mVolumesWatcher;
    QList<QVariantMap> wifiDevices;
    QString currentSSID;
    QList<QVariantMap> mDiscoveredDevices;
    bool fromWifi = false;
    bool mIsWifiVolumeClicked = false;
    QTimer mVolumeWait;
    // The question Backup Now waits on (the drive's, or whether to schedule
    // the run instead): Backup Now does nothing more while it is open.
    QPointer<QMessageBox> mStartQuestion;
};
