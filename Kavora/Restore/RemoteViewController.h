#pragma once
#include <QObject>
#include "Kavora/Restore/RestoreDestinationField.h"

#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "Kavora/Restore/AdoptAnotherComputerViewController.h"
#include "Kavora/Restore/RestoreDeviceCheck.h"
#include "Kavora/Restore/RestoreItemActions.h"
#include "Kavora/Restore/RestoreLocalSource.h"
#include "Kavora/Restore/RestoreSetStore.h"
#include "Kavora/Restore/RestoreSnapshotMode.h"
#include "Kavora/Restore/RestoreExistingFiles.h"
#include "Kavora/Restore/RestorePercentageGate.h"
#include "Kavora/Restore/RestoreRequestingPage.h"
#include "Kavora/Restore/RestoresetViewOwner.h"

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
class QDateTime;
class QUrl;
class QLabel;
class SnapshotCalendar;
class TrustedDeviceCheck;
#include <QWidget>
class QMenu;
class QModelIndex;
class RemoteViewHost;
class VersionViewController;
class QTimer;
class RestoreTreeListings;
class RestoreItemActions;
class RestoreLocalVersions;
class RestoreRefreshGuide;
class RestoreTreeModel;
class RestoreRunControls;
class RestoreView;
class RestoresetViewController;
class SerialQueue;
class StovaGetInfoController;
namespace kavora::app { class StovaListingController; }
class StovaRESTListingController;

// The restore page's controller, the coordinator of the page's
// collaborators, which own their state: the device check of deduplicated
// accounts (RestoreDeviceCheck, beside the trusted-device check of online
// restores), the snapshot view (RestoreSnapshotMode), the actions on the
// tree's items (RestoreItemActions), the restore set on disk
// (RestoreSetStore) and the local sources (RestoreLocalSource). The page's
// windows and menus are built by RestorePageDialogs.
//
// The page browses the account live in a lazy check-box tree (a storage-tool
// listing per opened folder), keeps the ticked items as the restore set in
// the files the daemon reads, and hands a restore to the daemon as a core
// operation whose progress and summary it shows; the running restore is
// paused, resumed and stopped from this page and from every page that
// started one. The tree's context menu lists the older versions of a file
// in the version panel below the tree, from which one version is restored.
//
// Window's thread; the tool runs off it.
class RemoteViewController : public QObject, public RestoresetViewOwner
{
    Q_OBJECT
public:
    using DeviceList = RestoreDeviceCheck::DeviceList;
    using ListFailure = RestoreDeviceCheck::ListFailure;
    static QString wrappedDeviceId(const QString &deviceId) { return RestoreDeviceCheck::wrappedDeviceId(deviceId); }
    static QString plainDeviceId(const QString &deviceId) { return RestoreDeviceCheck::plainDeviceId(deviceId); }
    // Whether two ids, each wrapped or plain, name one device.
    static bool isSameDevice(const QString &deviceId, const QString &otherId)
    {
        return RestoreDeviceCheck::isSameDevice(deviceId, otherId);
    }
    static DeviceList parseDeviceList(const QString &output) { return RestoreDeviceCheck::parseDeviceList(output); }
    static ListFailure classifyListError(const QString &error) { return RestoreDeviceCheck::classifyListError(error); }
    // The take-over details the daemon reads after a device has been
    // taken over: the device's location, machine id and device id, whether
    // its settings stay behind, and when.
    static QVariantMap adoptionDetails(const QVariantMap &record, bool isPropogationSkip, qint64 now)
    {
        return RestoreDeviceCheck::adoptionDetails(record, isPropogationSkip, now);
    }
    static QString adoptionDetailsPath(const QString &accountUserName) { return RestoreDeviceCheck::adoptionDetailsPath(accountUserName); }

    explicit RemoteViewController(RemoteViewHost *host, QObject *parent = nullptr);
    ~RemoteViewController() override;

    // A new page for the tab list, which owns it (the pages are replaced
    // together at each sign-in).
    QWidget *makeView();
    QWidget *view() const { return mView; }
    RestoreView *restoreView() const { return mView ? mRestoreView : nullptr; }
    RestoreTreeModel *treeModel() const override { return mController; }
    QString accountUserName() const;

    // Lists the top of the account once per page (again after refresh).
    void restoreInitialise();
    // Empties the tree and lists its top again once the saved restore set,
    // read off the window's thread, is the tree's pending ticks; the page
    // says at once that it lists, so that a status shown after this call
    // (how a re-index ended) stands.
    void refreshRestoreTree();
    // Lists one folder ("" for the top: the page says so) into the tree.
    void requestListing(const QString &folderPath);
    // An online folder is listed by the storage web server; by the storage
    // tool when the tool switch is on or the page shows a device as it
    // stood at a moment.
    StovaRESTListingController *webListing(const QString &folderPath);
    kavora::app::StovaListingController *toolListing(const QString &folderPath, bool toolSwitch);
    QString restoreDestination() const;
    void setRestoreDestination(const QString &path);
    // The destination from the account's restore folder file: its folder
    // (made again when its disk is attached), else the default folder in
    // the user's home, made and kept in the file when there is none yet.
    void setRestoreDestinationUI();
    // The choose button of this page and of the search page: the panel
    // starts in a folder (this page's destination without one); the folder
    // chosen (on Cancel this page's destination) becomes the destination
    // and the account's restore folder; the destination after it. The
    // panel is the parent's (this page's without one).
    QString openPanel(QWidget *parent = nullptr, const QString &start = {});
    // The restore folder panel starting in a folder: the folder chosen, ""
    // for Cancel. The scheduler's restore tab asks it too.
    QString chooseRestoreFolder(const QString &start, QWidget *parent = nullptr);
    // The Schedule button: the scheduler's restore tab for the restore set,
    // asked first when the user has no restore schedule yet.
    void restoreSchedule();
    // The application's alert for the restore side's pages: a message with
    // OK, waiting for it, titled with the application's name unless a title
    // is given; the name is the panel's object name (tests answer by it).
    void showNotice(QWidget *parent, const QString &name, const QString &message, const QString &title = {}) const;
    // Whether a re-index cannot start now; an alert has said why.
    bool reIndexRefused() const;
    // A question with Yes and No, waiting for it, titled with the
    // application's name; true for Yes. Named as showNotice's panels.
    bool askQuestion(QWidget *parent, const QString &name, const QString &question) const;
    // What both trash pages ask before they empty the trash.
    static QString emptyTrashQuestion();
    // The question before account items go to the trash (or, from the
    // trash, go for good), naming them.
    static QString deleteQuestion(const QStringList &items, bool fromTrash);
    // While a restore runs, a restore of any page is refused with an alert
    // titled "Restore in progress": its text, or empty when none runs.
    QString refuseWhileRestoreRuns(QWidget *parent) const;
    // Tests answer the folder panel: the folder chosen ("" for Cancel) for
    // the folder the panel starts in.
    void setFolderChooser(std::function<QString(const QString &start)> choose) { mChooseFolder = std::move(choose); }
    // Tests answer the question about files already in the restore folder
    // (none: the page's question window asks).
    void setExistingFilesAsker(RestoreExistingFiles::Asker asker) { mExistingFilesAsker = std::move(asker); }
    // What the last restore handed over does with local files that differ
    // from its copies.
    RestoreExistingFiles::Choice existingFileChoice() const { return mExistingFiles.choice(); }

    // The restore set: the ticked items of the current source, kept in a
    // selection file (item path to is-file flag) and a record list that
    // the list beside the tree, the restore start and the daemon read.
    // Every change of the ticks saves it: the saves of a burst of ticks
    // are made one, and the files are written off the window's thread
    // (one writer queue, in order), so a large set never stalls ticking.
    RestoresetViewController *restoresetViewController() const { return mRestoresetViewController; }
    // Saves the tree's set now (the topmost ticked items and the items of
    // the saved set not listed yet, with their saved records).
    void saveDataToDisk() override;
    // Deletes the current source's set (a local backup's: only its volume's).
    void saveEmptyDataToDisk() override;
    // The source changes: its set is deleted, and a read of it still on
    // its way is dropped.
    void discardRestoreSet();
    // Saves a save still waiting and returns once every write queued is on disk.
    void flushRestoreSet();
    // The selection file and record list of the current source: the local
    // backup's (keyed by volume), the snapshot view's or the account's; a
    // restore of a deduplicated account's trash has files of its own.
    QStringList restoreSetFiles(int detailedType = 2) const;
    // The name of the local source's volume, the key of its selection.
    QString localRestoreSourceVolume() const override;
    // The list beside the tree: shown on accounts that are not
    // deduplicated, hidden while the progress panel stands in for it.
    void showRestoresetView() override;
    void removeRestoresetView();
    void reloadData() override;
    void showStatus(const QString &text) override;
    QString statusText() const override;
    // Says this under the tree once the account's top is listed, in place
    // of the listing's own word.
    void showStatusAfterListing(const QString &text) { mStatusAfterListing = text; }
    // The actions on the tree's items (their menu's entries and runs).
    RestoreItemActions *itemActions() const { return mItemActions; }
    // An older account's web host and a Wi-Fi device's backup give no
    // item's properties.
    bool offersItemInfo() const override;
    // Checks, saves the restore set and hands the restore of the saved
    // set to the daemon. The saved set is read off the window's thread
    // first (a set of 100,000 items takes a second or more to read): the
    // text of a refusal known at once, or empty when the restore is on
    // its way (the page shows it starting; an empty set ends it with its
    // notice). While the set is read, another start is refused.
    QString startRestore();
    // Why the restore may not start into this folder, or empty.
    static QString destinationRefusal(const QString &path);
    void didReceiveOperationProgress(const QVariantMap &report);
    // The older job-state report of a restore job ("IntRestore", "SchRestore",
    // "IntLocalRestore"): its state word ("Start", "InProgress",
    // "Elapsedtime", "Success", "FailWithError", "Cancel", ...) and data. The
    // page shows the run, its progress and elapsed time, holds and stops it
    // as that job, and ends it with the job's summary.
    void didreceiveProgressMessage(const QVariantMap &data, const QString &state, const QString &job);

    // The tree's context menu for a row (the caller owns it); its entries
    // carry their outlet names as object names.
    QMenu *contextMenuForIndex(const QModelIndex &index);
    // Moves items of the tree (item paths) into the account's trash and
    // lists their folders again; with a local source, takes them out of
    // the drive's database through the daemon.
    void deleteItems(const QStringList &itemPaths);
    // Renames an item of the tree on the account and lists its folder
    // again; the refusal of a name that cannot be one (empty, ".", "..",
    // "/" or a control character), or empty when the rename went out.
    QString renameItem(const QString &itemPath, const QString &newName);
    // Asks the account for the size and file count of a folder of the tree
    // (as it stood at the snapshot's moment in the snapshot view), shown in
    // an alert; or for the properties of an item, shown under the tree.
    void getFolderSize(const QString &itemPath);
    // A size request's answer: counted is the storage service's (bytes and a
    // file count), else the older accounts' script's (kilobytes); a
    // negative size is the tool's status. Both end in folderSizeFetched.
    void FolderSizeCalculationDidFinish(const QString &itemPath, const QVariantMap &result, bool counted);
    void FolderSizeCalculationDidFailWithError(const QString &itemPath, const QString &error);
    void getInfoForItem(const QString &itemPath);
    // A properties request set up for the page's source: the account, or
    // the local drive's backup through the daemon (its answer comes back
    // through didReceiveLocalProperties). The parent owns it.
    StovaGetInfoController *getInfoController(QObject *parent) override;
    // The daemon's answer to a properties request of the local source.
    void didReceiveLocalProperties(const QVariantMap &answer);
    // The daemon's versions of a file of the local backup shown.
    void didReceiveLocalVersionsAnswer(const QVariantMap &answer);
    // Lists the versions of a file ("/" is put in front of an item path)
    // into the version panel, which it shows.
    void showVersionHistory(const QString &path);
    VersionViewController *versionViewController() const { return mVersionViewController; }
    void showVersionView();
    void removeVersionView();
    void hideRestoreVersionWindowIfItIsOpened();
    bool isVersionViewShown() const;
    // Restores the version chosen in a panel (this page's when none is
    // named) into the destination; the text of the refusal, or empty when
    // the restore went out. The page that asked is told how it ends.
    QString performVersionRestore(VersionViewController *panel = nullptr, RestoreRequestingPage *requester = nullptr);
    // Saves records ({"FileName" with a leading "/", "FileType" "File" or
    // "Folder", "fileSize"}) as the restore set and restores them into the
    // destination as a restore of the detailed type (4 search hits, 3 trash
    // items; 2, the tree's, restores its saved set, which these records
    // are); the refusal, or empty. The page that asked (none for this
    // page's own) is told how the restore ends. A running restore or
    // re-index is refused with an alert; the caller refuses an empty set.
    QString restoreRecords(const QVariantList &records, int detailedType, RestoreRequestingPage *requester = nullptr);
    // An older version of a whole folder of the account into the
    // destination: tag 0 the most recent, 1 the second most recent, and so
    // on (each file of the folder comes back as it was that many versions
    // before its latest; a file with fewer comes back as its oldest is
    // kept). Asked first; refused while a restore runs. The refusal (or
    // "No"), or empty when the restore went out. The user's restore set
    // stays as it is: the folder goes in the request.
    QString restoreFolderVersion(const QString &itemPath, int tag);
    // The menu's entries of further folder versions ("More ..."): tags 3 to 19.
    static constexpr int kFirstFurtherFolderVersion = 3;
    static constexpr int kLastFolderVersion = 19;
    // "Most Recent", "2nd Most Recent", "3rd Most Recent", "4th Most Recent" …
    static QString folderVersionName(int tag);
    // The question before a folder version is restored.
    static QString folderVersionQuestion(int tag);
    // A web link for one item of the tree (the context menu) or for every
    // ticked item (the Share button), opened in the browser; the refusal,
    // or empty once asked.
    QString shareFileFromMenu(const QString &itemPath, bool isFile);
    QString shareFile();
    // The trash page on what was deleted below a folder (an older account's
    // snapshots switch instead).
    void viewTrash(const QString &itemPath);
    // The daemon rebuilds the account's archive cleanup table; the context
    // menu offers it while the account's rebuild file asks for it.
    void RecreateArchiveCleanupDB();
    // Once after items went to a deduplicated account's trash: the trash
    // page shows the hint that Refresh lists them.
    bool takeDedupTrashRefreshGuide() { return std::exchange(mShouldDisplayDedupTrashRfreshGuide, false); }
    // The hint that a Refresh lists what was backed up since
    // (RestoreRefreshGuide), shown or hidden; a new reading of the tree
    // hides it.
    void displayRefreshGuide(bool show);
    void hideRefreshGuide();
    bool isRefreshGuideShown() const;
    // The restore summary's buttons: Close hides it, View Log opens the
    // log page, Locate opens the folder the restore went to (a drag's
    // folder for a restore dragged out).
    void CloseClicked();
    void ViewLogClicked();
    void LocateClicked();
    // Items dragged out of the tree (item paths): they are restored into a
    // new folder of their own, which the drag names to the file manager
    // (its files as they come); the files' addresses, or none when the
    // restore could not start.
    QList<QUrl> restoreFileFrom(const QStringList &itemPaths);
    // The source menu: the account online, then every mounted volume
    // (attached drives and Wi-Fi devices alike) that holds a local backup
    // of the account; a source no longer there falls back to online.
    void selectLocalRestoreDestination();
    // Lists and restores from the volume's local backup ("" for online).
    void clickedDestMenu(const QString &volume);
    // The page on a volume's local backup, or without one (or when it holds
    // none) on the source menu's first local backup (the local backup
    // page's destination comes first), the menu rebuilt as the volumes are
    // now; the account stays the source when no local backup is there.
    void showRestoreView(const QString &volume = {});
    QString localRestoreSource() const override { return mLocal->localRestoreSource(); }
    // The drive's last listing came from its folder structure.
    bool isDBConnectionFailed() const { return mLocal->isDBConnectionFailed(); }
    // A deduplicated account's drive holds one database per computer, named
    // in the drive's index: reloads the computers of the local source.
    void getNickName();
    // Rebuilds the computer menu: the local source's computers, or on a
    // deduplicated account online its devices; the one chosen before when
    // it is still there, else this computer.
    void setNickNameMenu();
    // Shows the local backup, or the device online, at that place of the
    // menu. Another device online empties the restore set, whose items are
    // the former device's.
    void machineIdChanged(int index);
    // The computer folder the local source's tree shows (empty: all).
    QString localComputer() const { return mLocal->localComputer(); }
    // The nickname of the computer chosen on the drive, empty without one.
    QString localNickName() const { return mLocal->localNickName(); }
    // The daemon's answer to a listing of the local source.
    void didReceiveLocalListing(const QVariantMap &answer);
    // The daemon's answer to a deletion from the local source.
    void didReceiveLocalDelete(const QVariantMap &answer);
    // The drive's look-ups: a drive deletion's takes its answer.
    void didReceiveLocalSearchAnswer(const QVariantMap &answer);
    // Whether a restore from a local source runs (its reports are the
    // local backup's kind).
    bool isLocalSourceRestoreRunning() const { return mLocal->isLocalSourceRestoreRunning(); }
    // Rebuilds the database of the local source's backup (after the user
    // confirmed); nothing without a local source or while a restore or a
    // re-index runs, nor with the source's drive gone or a scheduled backup
    // running (an alert says which). Restores and source changes wait until
    // it ends.
    void reIndexLocalDisk();
    bool isReIndexInProgress() const { return mLocal->isReIndexInProgress(); }
    // Asks the daemon to stop the re-index under way (the drive keeps its
    // database as it was) and leaves the run.
    void stopReIndexing();
    // The daemon's answer to a re-index.
    void didReceiveReindexAnswer(const QVariantMap &answer);
    // The daemon link dropped: a re-index asked for gets no answer, so it
    // ends as failed, and a running restore ended with the daemon; the page
    // takes restores again.
    void daemonLinkLost();
    // A record for the log page of an operation run on the account: its
    // name ("Delete", "Rename", "PutBack"), the items done and why not all.
    void logOperation(const QString &operation, qsizetype done, const QString &failure);
    // A record for the log page that names its own session log (a restore
    // the search page ran itself), also sent to the account's logs.
    void recordSessionLog(const QVariantMap &details);
    // The operation name the log page shows for a trash or deletion run.
    static QString operationName(int deviceCommand) { return RestoreItemActions::operationName(deviceCommand); }
    // Opens the calendar (deduplicated accounts); its OK enters the
    // snapshot view at the chosen moment.
    void snapShotForDedupAction();
    SnapshotCalendar *calendarWindow() const;
    // Lists the account as it stood at the moment, to the second, with an
    // empty restore set; restores then bring back the items as they were.
    void enterSnapshotView(const QDateTime &moment);
    // Back to the account as it stands; the snapshot's restore set goes.
    void leaveSnapshotView();
    bool isSnapshotView() const { return mSnapshot->isActive(); }
    // The chosen moment, "MM-dd-yyyy HH:mm:ss" in local time.
    QString snapshotEndDate() const { return mSnapshot->endDate(); }
    // A local "MM-dd-yyyy HH:mm:ss" as microseconds since 1970, in digits
    // only; empty when the text is no such date.
    static QString snapshotEndMicroseconds(const QString &localDate)
    {
        return RestoreSnapshotMode::snapshotEndMicroseconds(localDate);
    }
    // The snapshot controls of the page for the view entered or left.
    void showSnapshotControls(bool snapshot);
    QVariantMap accountUserDetails() const;
    // An account of the older type: its web host's scripts list and
    // delete, not the storage tool; the daemon searches it.
    bool isOlderAccount() const;
    // Lists a folder of the tree again, keeping what is ticked below it.
    void refreshFolder(const QString &itemPath);
    // A message for the daemon on the page's link.
    void sendToDaemon(const QVariantMap &message);
    // Turns an older account's snapshots on when they are off, else off.
    void switchSnapshots();
    void openServicePage(const QString &pathAndQuery);
    // The device the page works on (wrapped id; empty without one).
    QString currentDeviceId() const;
    // The account's server keeps the newer database.
    bool isNewDBStovaUser() const;
    bool isRestoreRunning() const { return mIsRestoreRunning; }
    // The shell's marks from the daemon's reports: a restore of the account
    // runs (the daemon has taken it: its Pause and Stop go) or the page is
    // to let go of one it will hear no more of (the account signed out
    // under a run that goes on); whether it restores from the account
    // rather than a drive, and whether it is a restore of the trash tree.
    void setIsRestoreRunning(bool running);
    void setIsOnlineRestoreRunning(bool online);
    bool isOnlineRestoreRunning() const;
    void setIsTrashTreeViewRestoreRunning(bool trashTree) { mIsTrashTreeViewRestoreRunning = trashTree; }
    bool isTrashTreeViewRestoreRunning() const { return mIsRestoreRunning && mIsTrashTreeViewRestoreRunning; }
    // A restore asked for here that the daemon has not taken yet.
    bool isRunAwaitingTheDaemon() const { return mIsRestoreRunning && !mRunAcknowledged; }
    // The daemon refused the restore this page asked for (one of the
    // account's runs of that kind holds its place): the page is free again.
    void restoreRefusedByTheDaemon(const QString &why);
    // The stop of a sign-out: it goes at once, also for a run the daemon
    // has not told of yet, since the signed-out page hears no more of it.
    void stopProcessBeforeSignOut();
    // The account was signed out: the page hears no more of its runs, so a
    // run it has asked the daemon to stop ends on the page now.
    void accountSignedOut();
    // The page was set up for the account signed in (restoreInitialise).
    bool isRestoreInitialised() const { return mRestoreInitialised; }
    // The running restore, from this page or any page that started one,
    // at sign-out and at window close: Stop asks the daemon to end it (the
    // page stays on the run until the daemon says it ended), Pause holds it
    // and Resume lets it go on. Nothing before the daemon has taken the run.
    void stopProcess();
    void pauseProcess();
    void resumeProcess();
    bool isRestorePaused() const { return mIsRestorePaused; }
    // Whether the running restore's percentage is shown (the daemon has
    // listed its files); its busy indicator runs before.
    bool shouldDisplayRestorePercentage() const { return mPercentageGate.shouldDisplayRestorePercentage(); }
    bool isRestoreStopping() const { return mIsStopping; }
    // A page's Pause/Resume and Stop row, kept in step with the running
    // restore (the page owns the row).
    void attachRunControls(RestoreRunControls *controls);
    // Back to taking restores after the daemon's link dropped under a
    // running restore (the page that asked hears it ended); Restore stays
    // off while the account is being signed out.
    void resetView();
    // Whether the restore that runs, or runs next, was asked for by a user
    // rather than started by the scheduler (the main controller clears it
    // on the first report of a scheduled run; the run's end sets it again).
    bool isInteractive() const { return mIsInteractive; }
    void setIsInteractive(bool interactive) { mIsInteractive = interactive; }
    TrustedDeviceCheck *trustedDeviceCheck() const { return mTrustedDeviceCheck; }
    QString summaryText() const;

    // Lists the devices when the account is deduplicated; the flag says
    // whether a sign-in waits for the answer.
    void checkForDevicesAndSHowAdoptWindowIsLoginTime(bool isLogin);
    void getMultipleMachineIDsIsLogin(bool isLogin);
    void parseDiskIdResponse(const QString &output, bool isLogin);
    void listFailed(const QString &error);
    // True when no listed device is this computer's.
    bool isAdoptToComputerPromptNeeded();
    bool checkForDeviceInfoInRootAndWriteToFile();
    bool writeDeviceInfoToUserFile(const QVariantMap &entry);
    void showAdoptComputerViewIsLogin(bool isLogin, const QString &error);
    // This computer's device entry was taken over (flag) or removed.
    void logoutOnMachineAdopt(bool takenOver);
    // The older engine's version-restore reports: a run started, ended
    // (with where it went, whose desktop asked and its operation data),
    // brought the latest version, or was cancelled.
    void willStartVersionRestore(const QString &path, const QString &versionNumber, const QString &destination);
    void didFinishVersionRestore(const QString &path, const QString &versionNumber, const QString &destination,
                                 const QString &shouldNotifyProfile, const QVariantMap &operationDic);
    void didDownloadLatestVersionForFile(const QString &file, const QString &versionNumber);
    void versionRestoreDidCancel(const QString &file);

    void createBucketWithNickname(const QString &nickname, bool performEnum);
    void CreateBucketWhenNoDevicesFound(bool isLogin);
    void linkBucketForUser(const QVariantMap &record, bool isLoginTime);
    // Set by the adopt window: the replaced computer's settings stay behind.
    void setIsPropogationSkip(bool skip) { mDeviceCheck->setIsPropogationSkip(skip); }
    // A device was made for this computer and the daemon not told yet.
    bool isNewlyBucketCreated() const { return mDeviceCheck->newlyBucketCreated(); }
    void setIsNewlyBucketCreated(bool created) { mDeviceCheck->setIsNewlyBucketCreated(created); }
    void postActionOnAdoptOrLinkCreateFailure(const QString &error);

    // This computer's device record for the account {"device_id" (wrapped),
    // "server_root"}: what this page recorded, else the daemon's file.
    QVariantMap deviceInfo() const;
    QVariantList deviceDetailsForPCAdoption() const { return mDeviceCheck->deviceDetailsForPCAdoption(); }
    QList<QStringList> onlineDeviceArray() const { return mDeviceCheck->onlineDeviceArray(); }
    QString restoreDeviceId() const { return mDeviceCheck->restoreDeviceId(); }
    QString restoreNickName() const { return mDeviceCheck->restoreNickName(); }
    AdoptAnotherComputerViewController *adoptViewController() const { return mDeviceCheck->adoptViewController(); }
    bool isListing() const { return mDeviceCheck->isListing(); }
    int attemptsForPrivateKey() const { return mDeviceCheck->attemptsForPrivateKey(); }
    // The device the page works on online (wrapped id) and its name.
    void setRestoreDevice(const QString &deviceId, const QString &nickname) { mDeviceCheck->setRestoreDevice(deviceId, nickname); }
    // The tree's listings in flight are dropped (their answers go nowhere).
    void dropListings();

signals:
    // A device list, creation or link has been handled (tests wait on it).
    void deviceRequestHandled(const QString &what);
    // The web application answered the new-computer notice, or failed.
    void newDeviceNoticeAnswered();
    // A folder's listing ended (tests wait on it).
    void listingFinished(const QString &folderPath, bool success);
    // The version panel's listing ended.
    void versionsListed(bool success);
    // A deletion ended: the items the tool deleted, and why not all (empty
    // when all went).
    void itemsDeleted(const QStringList &deleted, const QString &failure);
    // The search page is wanted on every file below a folder ("/", the
    // item path and "/").
    void searchInFolderRequested(const QString &root);
    // A rename ended: empty failure when it was done.
    void itemRenamed(const QString &failure);
    // A folder's size came: {"fileSize", "FileCount"}, "fileSize" an
    // error code below 0 when the tool failed.
    void folderSizeFetched(const QString &itemPath, const QVariantMap &result);
    // An item's properties came, or why not.
    void propertiesFetched(const QString &itemPath, const QVariantMap &properties, const QString &error);
    // A restore this page handed over ended: the summary's text; or it
    // never went out: why.
    void restoreEnded(const QString &summary);
    // The running restore's state as the pages show it changed: its
    // percentage, RestoreRunControls::kBusy while its files are listed.
    void runStateShown(int percentage);
    // A Pause, Resume or Stop of the running restore did not go out: why,
    // for every page that shows the run's buttons.
    void runRequestNotSent(const QString &message);
    // A re-index ended: empty failure when the database was rebuilt.
    void reIndexEnded(const QString &failure);
    // The daemon answered a local properties request.
    void localPropertiesReceived(const QVariantMap &answer);
    // The trash page is wanted on the deleted items below a folder ("/",
    // the item path and "/").
    void trashOfFolderRequested(const QString &root);
    // A share's token came: the sharing page's path and query, or empty.
    void shareAnswered(const QString &page);
    // The summary's View Log: the log page is wanted.
    void viewLogRequested();
    // The summary's Locate, or a restored version's View: a folder is shown.
    void locateRequested(const QString &folder);
    // The device the page works on online is another one now: what was
    // chosen from the former device's trash belongs to that device.
    void restoreDeviceChanged();

private:
    // The restore of the saved set read for startRestore (the asked-th
    // request), unless it was dropped meanwhile.
    void restoreSavedSet(const QVariantList &records, int asked);
    // Shows a refusal of a restore where the page says what it does.
    QString refuse(const QString &refusal);
    // The restore set is empty: its notice, after the start shown ends
    // when ending.
    QString refuseEmptySet(bool ending = false);
    void showListingStatus();
    // Asks for the folder's listing from the page's source; the tree is
    // told the folder is being listed before (a refresh tells it at once,
    // while the saved ticks still load).
    void listFolder(const QString &folderPath);
    void listingEnded(const QString &folder, qsizetype entries, const QString &error);
    void setRestoresetView();
    // A report of a run that has not ended (progress types 0 to 3): the
    // page shows the run, one it did not start too.
    void restoreProgressed(const QVariantMap &report, int progressType);
    // The end of a run: the page takes the next restore; the summary shows
    // for a successful restore of this desktop user that asked for one;
    // the page that asked for the restore is told.
    void restoreCompleted(const QVariantMap &report);
    // A failure that says the device or the key is wrong leads to the
    // device check or to the key's alert.
    void reactToRestoreFailure(const QString &error);
    // The page that asked for the running restore, once: the restore has
    // ended for it.
    RestoreRequestingPage *takeRequestingPage();
    // The summary of a restore that went through, in the page's panel and
    // in the panel of the page that asked for it.
    void displayRestoreSummary(QStringList lines, RestoreRequestingPage *requester);
    void setRequestingPage(RestoreRequestingPage *requester);
    // Why no restore may start now, or empty; a running restore or
    // re-index is said by an alert.
    QString restoreRefusal() const;
    // Adds destination and device, shows the running page and hands the
    // request to the daemon.
    void sendRestoreRequest(QVariantMap request);
    // Looks at the files at the places the records come back to and, when
    // some may differ from their copies, asks what becomes of them before
    // the request goes out with the choice; Cancel sends nothing. The look
    // runs off the window's thread, with what the tree listed of the
    // records when withTree.
    void lookAtExistingFilesThenSend(const QVariantList &records, bool withTree, const QVariantMap &request);
    // Whether every item of an older account goes back into the folder it
    // came from (the destination), where it lands by its name.
    static bool olderItemsGoBackInPlace(const QVariantList &records, const QString &destination);
    // The page as a restore starts: the progress panel, no summary.
    void showRestoreStarting(const QString &what);
    void existingFilesLooked(const QStringList &files, const QString &destination, QVariantMap request, int asked);
    // A restore that did not go out: the page is ready for another, with
    // the reason shown.
    void resetRestoreControls(const QString &why);
    // The daemon's pause (true) or resume of the running restore.
    void restorePausedOrResumed(bool paused);
    // Stop (3), pause (1) or resume (2) of the running restore for the
    // daemon; false when it could not go out.
    bool sendRunAction(int action);
    // The page says that what (a pause, a resume, a stop) did not go out.
    void runActionNotSent(const QString &what);
    void updateRunControls(const QString &line);
    // The run is over (or never went out): no run state stays.
    void endRun();
    // The page as a run ends, whatever its kind of report.
    void showRunEnded();
    // The first lines of a restore's summary, whatever its kind of report.
    static QStringList summaryLines(const QString &outcome, const QString &start, const QString &end, qint64 considered,
                                    qint64 present, qint64 restored, const QVariant &size);
    void jobEnded(const QVariantMap &data, const QString &state);
    // The job-state run's line, with its elapsed time once counted.
    void showJobLine();
    // The bar at a report's percentage ("45 %", empty: the last one) once
    // the gate allows one, busy before; the run's line that goes with it.
    QString showPercentage(const QString &percentage);
    // What the bar shows for the pages' rows: RestoreRunControls::kBusy
    // while it runs busy.
    int shownPercentage() const;

    RemoteViewHost *mHost;
    QPointer<QWidget> mView;
    // Valid while mView is: the tab list owns the page.
    RestoreView *mRestoreView = nullptr;
    // The restore page's "Restore to:" folder, as the field shows it shortened.
    QPointer<RestoreDestinationField> mRestoreDestinationField;
    RestoreTreeModel *mController = nullptr;
    RestoreTreeListings *mListings = nullptr;
    VersionViewController *mVersionViewController;
    TrustedDeviceCheck *mTrustedDeviceCheck;
    RestoresetViewController *mRestoresetViewController;
    RestoreDeviceCheck *mDeviceCheck;
    RestoreSnapshotMode *mSnapshot;
    RestoreSetStore *mRestoreSet;
    RestoreLocalSource *mLocal;
    RestoreItemActions *mItemActions;
    RestoreLocalVersions *mLocalVersions;
    bool mRestoreInitialised = false;
    bool mIsRestoreRunning = false;
    bool mIsTrashTreeViewRestoreRunning = false;
    QString mStatusAfterListing;
    bool mIsInteractive = true;
    bool mIsRestorePaused = false;
    bool mIsStopping = false;
    // The daemon has reported the run: it can be paused and stopped.
    bool mRunAcknowledged = false;
    // Restore requests asked for on this page, and whether the latest has
    // gone out to the daemon (it waits for the trusted-device check first).
    int mRestoreRequestsAsked = 0;
    bool mRestoreRequestSent = false;
    // Stop was asked before the daemon took the run (a sign-out or a window
    // close in its first moment): it goes as soon as the daemon does.
    bool mStopWhenTaken = false;
    void runTaken();
    // The kind of the running restore, as the daemon reported it.
    int mRunningOperationType = 2;
    int mRunningDetailedType = 2;
    QString mRunLine;
    RestorePercentageGate mPercentageGate;
    // The figure the bar shows once the gate lets it (a run opens at 0).
    int mBarPercentage = 0;
    QList<QPointer<RestoreRunControls>> mRunControls;
    // The job of a run the daemon reports by its state (empty for a core
    // operation), its file count and its elapsed time.
    QString mRunningJob;
    qint64 mTotalFileCount = 0;
    QTimer *mElapsedTimer;
    RestoreRefreshGuide *mRefreshGuide;
    qint64 mElapsedSeconds = 0;
    QString mShownRefusal; // the last refusal of a restore, while it shows
    // The folder a restore dragged out of the tree goes to, while it runs
    // and until its summary is closed.
    QString mDragDropRestoreLocation;
    bool mIsDragDropRestore = false;
    bool mShouldDisplayDedupTrashRfreshGuide = false;
    // Where the last restore went: what the summary's Locate opens.
    QString mLastRestoreLocation;
    std::function<QString(const QString &start)> mChooseFolder;
    RestoreExistingFiles mExistingFiles;
    RestoreExistingFiles::Asker mExistingFilesAsker;
    // The page that asked for the running restore, none for this page's
    // own or one started elsewhere; the object watches that it still is.
    RestoreRequestingPage *mRequestingPage = nullptr;
    QPointer<QObject> mRequestingPageObject;
};
