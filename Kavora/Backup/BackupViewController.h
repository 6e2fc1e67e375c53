#pragma once
#include "Kavora/Backup/BackupOlderFlow.h"
#include "Kavora/Backup/BackupStartCountdown.h"
#include "Kavora/Backup/BackupView.h"
#include "Kavora/Backup/ProgressViewDelegateProtocol.h"
#include "Kavora/Restore/RemoteViewHost.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class BackupLocationLine;
class BackupSetWindowShortcuts;
class BackupPageHost;
class BackupsetViewController;
class FileSystemController;
class FullDiskAccessWindow;
class FolderEnumerator;
class SetWindowGuide;
class QTimer;
class ProgressViewController;
class QDialog;
class QLabel;
class QMenu;
class QModelIndex;
class QPushButton;
class QTextEdit;
class QTreeView;

// The online backup page. It never backs anything up itself: every start,
// pause, resume and stop is a core operation handed to the daemon, and what
// the page shows while a backup runs comes from the daemon's
// "operationProgress" reports. It also holds the backup-set window (the
// local file tree with Save and Cancel), whose Save writes the set files and
// tells the daemon ("BackupSetChanged") and the dashboard ("RemoteManage"
// "OnlineBackupSet"); a deduplicated account's changed set asks the daemon
// to enumerate it again. Window's thread only.
class BackupViewController : public QObject, public ProgressViewDelegateProtocol, private BackupStartCountdown::Page
{
    Q_OBJECT
public:
    // Answers 1 for the default button, 0 for the alternate one.
    using Question = std::function<int(const QString &message, const QString &defaultButton, const QString &alternateButton)>;

    explicit BackupViewController(BackupPageHost *host, QObject *parent = nullptr);
    ~BackupViewController() override;

    BackupView *view() const { return mView; }
    // The line naming the account's folder this computer backs up into.
    BackupLocationLine *backupLocationLine() const { return mBackupLocationLine; }
    BackupPageHost *host() const { return mHost; }
    FileSystemController *fileSystemController() const { return mFileSysController; }
    BackupsetViewController *backupsetViewController() const { return mBackupsetViewController; }
    ProgressViewController *progressViewController() const { return mProgressViewController; }
    QDialog *backupsetWindow() const { return mBackupsetWindow; }
    BackupSetWindowShortcuts *setWindowShortcuts() const { return mShortcuts; }
    QTreeView *outlineView() const { return mOutlineView; }
    QLabel *totalsLabel() const;
    QDialog *summaryPanel() const { return mBackupCancelPanel; }
    QTextEdit *summaryTextView() const { return mBackupSummaryTextView; }
    // Replaces the alert questions (tests answer them).
    void setQuestion(Question question) { mQuestion = std::move(question); }
    int askUser(const QString &message, const QString &defaultButton, const QString &alternateButton);
    void showMessage(const QString &message, const QString &title = QString());

    // After a sign-in: the account's tree, stored set and list, and the
    // result of its last backup. The set's files are read and written on
    // the tree's store worker; the tree and the list take them when back.
    void backupInitialise(bool isDedupServer);
    // Waits until the tree holds the stored set and the list shows it.
    void waitForBackupSet();
    // The keyboard goes to Backup Now, or to Change... while nothing is chosen.
    void focusMainControl();
    // The first sign-in's guide to the backup set, shown or hidden.
    void displayGuide(bool show);
    bool isDisplayingBackupVisualHelp() const;
    QString accountUserName() const;
    QString backupSetFilePath() const;

    bool mBackupRunning() const { return mRunning; }
    // A scheduled online backup of this account runs on the computer.
    bool isScheduledBackupRunning() const;
    // A scheduled job of this account, of any kind, runs on the computer.
    bool isScheduledJobRunning() const;
    // The kind of the account's scheduled job that runs, as its schedule
    // keeps it (KavoraScheduleItem's backup types): an online backup 0, a
    // backup to a drive or a Wi-Fi device 1, to a network drive 2, any other
    // job (a scheduled restore) 3. 0 when none runs, as for an online
    // backup: isScheduledJobRunning tells the two apart.
    int runningScheduleBackupType() const;
    // The same of the running jobs' records of the daemon's list.
    static int runningScheduleBackupType(const QVariantList &jobs);
    // What of the account's running jobs holds a re-index of a drive back:
    // a scheduled job that backs up, else a backup to a drive of any start
    // (the user's, a schedule's, a continuous one), which may be writing the
    // drive's database. One reading of the daemon's list.
    RemoteViewHost::ReindexHold reindexHold() const;
    static RemoteViewHost::ReindexHold reindexHold(const QVariantList &jobs);
    bool isPaused() const { return mIsPaused; }
    // A backup of the account runs as this page shows it.
    bool isRunning() const { return mRunning; }
    // The dashboard's lock of the online set (the account's lock file):
    // the Change... button is disabled and rows cannot be removed.
    bool isChangeButtonLocked() const { return mIsChangeButtonLocked; }
    void checkFoOnlineBackupsetLock();

    // The window about set items the user cannot read: shown with the
    // items unless the user closed or skipped it (then only kept up to
    // date), with the check repeating every 5 seconds while it is up.
    void presentFullDiskAccessWindow(const QStringList &unreadable);
    void closeFullDiskAccessWindow();
    void skipFullDiskAccessBtnAction();
    bool forcefullyClosedFDAWindow() const { return mForcefullyClosedFDAWindow; }
    void setForcefullyClosedFDAWindow(bool closed) { mForcefullyClosedFDAWindow = closed; }
    FullDiskAccessWindow *fullDiskAccessWindow() const { return mFullDiskAccessWindow; }
    void setEnumNow(bool enumNow) { mEnumNow = enumNow; }
    bool enumNow() const { return mEnumNow; }
    void setIsCallFromSetting(bool fromSetting) { mIsCallFromSetting = fromSetting; }
    bool isBackupsetEnumerationInProgress() const { return mIsBackupsetEnumerationInProgress; }
    void setIsBackupsetEnumerationInProgress(bool inProgress) { mIsBackupsetEnumerationInProgress = inProgress; }
    // Set by the shell for the first report of a job it had not seen.
    void setMOtherClient(bool other) { mOtherClient = other; }

    // The backup-set window.
    void changeBackupset();
    // Saves the ticks of the window (off the window's thread) and closes
    // it; chosenSetStored follows once the set is written.
    void saveChanges();
    // Closes the window; ticks not saved are lost only when the user agrees.
    void cancelChanges();
    // The daemon took entries out of the online set's records
    // ("deleteAction"; the set file stays as it is): the window closes as
    // its Cancel closes it, asking first when ticks would be lost, and its
    // tree goes back to the stored set.
    void closeBackupsetWindow();
    // Asks a deduplicating account's daemon to enumerate the set, once its
    // records are reduced to what it keeps; `then` runs after the request
    // (at once when none goes out), so that what follows reaches the daemon
    // after it.
    void startEnumerationForFiles(const QString &marker, std::function<void()> then = {});
    void sendBackupSetChanged();
    void doNotAllowBackupsetModification();
    // The tree's menu for a row (an invalid index: no row): Refresh, the
    // exclusion item and the size of the row.
    QMenu *treeMenuForIndex(const QModelIndex &index);
    // A backup of the account runs (its running-jobs records), and a
    // continuous backup of a deduplicating account runs.
    bool isAnyBackupRinning() const;
    bool isCDPOfDedup() const;

    // Backup Now and the operation protocol.
    void backupNow();
    // False when the shell could not send it.
    bool sendOperationToDaemonWithDetails(int actionType);
    void didReceiveOperationProgress(const QVariantMap &report);
    // A "Progress" frame of the older engine for the job ("IntBackup", or
    // "SchOnlineBackup" whose end shows no summary): the same panel, summary
    // and quota alert as the core operations' reports.
    void didreceiveProgressMessage(const QVariant &data, const QString &state, const QString &job);
    // The older engine's frames, one callback a state word: "Start",
    // "SizeCalculated", "InProgress" (its progress data), "Retry" (the
    // file line says "Retrying..."), "Success", "FailWithError", "Cancel"
    // (each with the frame's end statistics) and "FailWithOverQuota" (the
    // quota alert unless a timer started the run). They bring the page to
    // the states of the core operations' reports, with the same panel.
    void operationDidStart();
    void backupsetSizeCalculationDidFinishSuccessfully();
    void operationDidReceiveData(const QVariantMap &data);
    void operationStartedRetrying();
    void operationDidFinishSuccessfully(const QVariantMap &data);
    void operationDidFailwithObject(const QVariantMap &data);
    void operationDidCancel(const QVariantMap &data);
    void operationDidFailWithOverQuota(const QVariantMap &data);
    // The panel's slider shows the limit in force under its setting's key.
    void bandwidthThrottleValueDidChanged(int value, const QString &key);
    // The summary panel of an older run: its end statistics, the outcome
    // as the title and the operation text (a reason) under the figures.
    void displayBackupSummary(const QVariantMap &data, const QString &operation, const QString &outcome);
    // The daemon link dropped: no report of the running backup will come,
    // so the page goes back to idle.
    void daemonLinkLost();
    // The daemon refused the start this page asked for (the account's
    // backup runs already): the page shows its set again, so that it can
    // start again. A run the daemon reported to the page goes on.
    void backupRefusedByTheDaemon();
    // The daemon's "updateTimerDetails" report (the minutes before its
    // backup timer starts a backup), or nothing to clear the countdown.
    void updateTimerDetails(const std::optional<QVariantMap> &details);
    BackupStartCountdown *startCountdown() const { return mStartCountdown; }
    QString summaryText() const;
    // The log of the newest backup session of the desktop user (empty: none).
    QString sessionLogPath() const;
    // Opens that log, or says why it cannot.
    void viewLog();

    // ProgressViewDelegateProtocol
    void toggleProgressView(ProgressViewController *, bool hidden) override;
    // The ring under the set list: shown while a backup with a percentage
    // runs and the set list is the page's box; a click on it shows the
    // progress panel again.
    void updateCircularProgress();
    void customProgressBtnAction();
    void pauseProcess(ProgressViewController *) override;
    void resumeProcess(ProgressViewController *) override;
    void stopProcess(ProgressViewController *) override;
    // Tells the daemon the limit the user chose for the running backup.
    void sendBandwidthchaged(int percent) override;

    static qint64 calculateTotalLinesFromText(const QString &text);

signals:
    // The page went to the running state, or back to idle.
    void runningChanged(bool running);
    void summaryShown();
    // A run ended that backed files up: the restore tree read before it
    // does not show them yet.
    void filesBackedUp();
    // The set window's Save has written the set and told the daemon.
    void chosenSetStored();

private:
    // `unchanged` is the compare's answer, read only after the compare
    // (when the user may be asked, or on the set files' worker).
    void saveChosenSet(bool mayAsk, std::shared_ptr<const bool> unchanged);
    void chosenSetSaved(bool sized, bool asOpened);
    void startBackupProcess();
    void operationStartedWithData(const QVariantMap &report);
    void operationReceivedProgressDataWithData(const QVariantMap &data);
    void operationEnumCompletedWithData();
    void didReceiveCompleteOperationProgress(const QVariantMap &report);
    // Ends the run a completion report tells of; the summary's title when
    // its summary is due, else nothing.
    QString endOperation(const QVariantMap &report);
    QString operationCompleted(const QVariantMap &report, bool failure);
    // The end of an older run by its end frame.
    void endOlderOperation(const QVariantMap &data, BackupOlderFlow::Step step);
    void resetViewPreBackup();
    void resetViewPostBackup();
    // The exclusion pane hears of a run starting or ending.
    void tellExclusionPane(bool running);
    void keepKeyboardOnStop();
    void removeProgressUI();
    void enableBackupNowUnlessDisconnected();
    // The progress panel's slider shows the account's limit in force.
    void showBandwidthInForce();
    void showQuotaExceedFailureForBackup();
    void displaySummaryWithStatistics(const QVariantMap &stats, const QString &outcome);
    QString lastBackupFilePath() const;
    void showLastBackup();
    void recordLastBackup(const QString &result);
    // Whether a backup of the account from here went through before.
    bool hadBackupHere() const;
    // Asks the daemon for the sizes and counts of the set's entries.
    void askForSetSizes();
    // The paths the window would save, taken now and made by the function
    // returned, on the set store's worker.
    std::function<QStringList()> chosenInWindowLater() const;
    // Whether the window's ticks are the set as stored when it opened:
    // a look-up per chosen path, no sort, on the window's thread.
    bool isSetAsOpened() const;
    bool mayDiscardChanges();
    bool quotaExceeded(double *used) const;
    bool dedupActive() const;
    bool mayChangeSetDuringBackup(const QString &question);
    void exclusionToggled(const QString &path, bool excluded);
    void setDefaultBackupSetCheckStateToOne();
    void removeUnreadableFromSet(const QStringList &items);
    // BackupStartCountdown::Page
    bool isOnlineBackupRunning() const override { return mRunning; }
    bool isNetworkDriveMode() const override { return false; }
    bool isLocalBackupRunning() const override;
    bool showsOnTabList() const override;

    BackupPageHost *mHost;
    BackupSetWindowShortcuts *mShortcuts = nullptr;
    QPointer<BackupView> mView;
    BackupLocationLine *mBackupLocationLine = nullptr;
    BackupStartCountdown *mStartCountdown = nullptr;
    FileSystemController *mFileSysController;
    BackupsetViewController *mBackupsetViewController;
    ProgressViewController *mProgressViewController;
    QDialog *mBackupsetWindow;
    QTreeView *mOutlineView;
    QPushButton *mSaveButton;
    QLabel *mPleaseWait;
    // The set window's opening on the home folder and its total.
    SetWindowGuide *mSetWindowGuide;
    QDialog *mBackupCancelPanel;
    FullDiskAccessWindow *mFullDiskAccessWindow = nullptr;
    bool mForcefullyClosedFDAWindow = false;
    QTextEdit *mBackupSummaryTextView;
    QLabel *mNotificationTitle;
    Question mQuestion;
    QStringList mBackupSetFiles;
    QSet<QString> mOpenedSet;
    // The tree's count of pending-set changes when it took the set as opened.
    quint64 mOpenedPendingChanges = 0;
    bool mDedupServer = false;
    bool mRunning = false;
    bool mIsPaused = false;
    bool mIsStopLocalBackup = false;
    // A start went to the daemon and no run was reported to the page yet.
    bool mAwaitingStart = false;
    bool mOtherClient = false;
    // The older frames' run was started by the user here ("IntBackup").
    bool mInteractiveOperation = true;
    bool mShouldDisplayBackupPercentage = false;
    bool mIsProgressAnimating = false;
    bool mIsBackupSetChange = false;
    // The run just ended is the first from this computer to go through.
    bool mFirstBackupHere = false;
    bool mIsChangeButtonLocked = false;
    bool mEnumNow = false;
    bool mIsSaveChanges = false;
    bool mIsCallFromSetting = false;
    bool mIsBackupsetEnumerationInProgress = false;
    // The keyboard was on the page when the progress panel came up.
    bool mKeyboardOnPage = false;
    int mOperationStartType = 0;
    qint64 mTotalFileCount = 0;
};
