#pragma once
#include <QHash>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QCheckBox;
class QDialog;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;

// Archive cleanup of the online backup set: removes from the account the
// backed-up files of this computer that are gone from it. The options
// window keeps the periodic-cleanup settings (which the daemon's own
// cleanup reads) and starts a cleanup now; the daemon writes the lists of
// what the set holds and what is gone, which are merged here; a list that
// is too large a share of the set is refused, as a vanished disk would
// otherwise empty the account; the list window shows the files, ticked,
// and deletes the ticked ones from the account. The daemon is then told
// which files left, so its cleanup table forgets them; the unticked ones
// stay listed for the next cleanup. Window's thread; the list merge runs
// on a worker thread.
class ArchiveCleanupWindowController : public QObject
{
    Q_OBJECT
public:
    // What the cleanup asks of the page and the shell.
    struct Host
    {
        std::function<QString()> accountUserName;
        std::function<QVariantMap()> userDetails;
        std::function<QStringList()> backupSet;
        std::function<bool()> backupUnderway;
        // A storage-service account, deduplicating or not (an older
        // account's list is made from the account's own listing here).
        std::function<bool()> isStorageAccount;
        // The device whose files a deduplicating account cleans up; empty
        // for an account without devices.
        std::function<QString()> deviceId;
        std::function<void(const QVariantMap &)> sendData;
        // Whether the daemon link is up, so that its answer can come.
        std::function<bool()> daemonConnected;
        // Tells the daemon (and so the dashboard) that a setting changed.
        std::function<void(const QString &)> updateDetailsServer;
        std::function<void(const QString &)> alert;
    };

    static const QString kCutOffText;
    static constexpr int kDefaultDays = 30;
    static constexpr int kDefaultPercentage = 5;

    ArchiveCleanupWindowController(Host host, QWidget *mainWindow, QObject *parent = nullptr);
    ~ArchiveCleanupWindowController() override;

    QDialog *optionsWindow() const { return otlSyncMsgWindow; }
    QDialog *listWindow() const { return otlSyncDeleteListWindow; }
    bool isArchiveCleanupRunning() const { return mIsArchiveCleanupRunning; }

    // The page's archive-cleanup button.
    void onSync() { openOptionsWindow({}); }
    // A cleanup of chosen backup-set entries only (the set list's action):
    // the options window opens naming them, and its Cleanup Now asks the
    // daemon for the files gone below those entries alone.
    void SelArchieveCleanup(const QStringList &entries) { openOptionsWindow(entries); }
    QStringList selectedEntries() const { return mSelectedEntries; }
    // Cleanup Now of the options window.
    void continueSync();
    // Cleanup Now of the settings tab, of at most the share given (percent
    // of the backup set), without the options window; false when refused:
    // for an empty set or a backup underway the user is told why; a
    // cleanup already under way shows its own window.
    bool cleanupCalled(int percentage);
    // The daemon's "archiveCleanup" report: "FetchComplete" or "Error"; or
    // "Refused" with its reason when another cleanup of the profile runs.
    void didReceiveArchiveCleanupState(const QString &state, const QString &reason = QString());
    // The daemon's "ArchiveCleanupListing" answer for an older account:
    // the list from the account's listing database, or "NoListing", when
    // the account itself is listed instead.
    void didReceiveOlderAccountListing(const QVariantMap &answer);
    // The daemon link dropped: no answer of the daemon comes for a list
    // being prepared. An older account is then listed from the account
    // itself; a storage account's preparation ends.
    void daemonLinkLost();
    void fetchFilesAndDisplayForArchiveCleanup();
    void performArchiveCleanup();
    // Delete of the list window: the ticked files leave the account.
    void sync();
    bool isDeletionRunning() const { return mDeleteController != nullptr; }
    // Gives the deletion up (the window closes, the account signs out): it
    // ends as its kind ends a run given up, its session log says what left
    // the account, and no alert follows.
    void stopDeletion();
    // The application quits before the given-up deletion has ended: its
    // session log ends now with that word; its end, should it still come,
    // writes nothing more there.
    void logDeletionAsCutOff();
    // Ends the preparation look of the options window and closes it.
    void orderOutFirstWindow();
    void loadPrefrences();
    void savePreferences();
    void updatePeriodicCleanupLock();

signals:
    // The list of files was prepared, or could not be.
    void preparationEnded();
    // The list window shows the files; or the run ended.
    void listShown();
    void cleanupEnded(bool success);

private:
    void openOptionsWindow(const QStringList &entries);
    // Tells the user why not when the set is empty or a backup runs.
    bool mayStartCleanup() const;
    void buildOptionsWindow(QWidget *mainWindow);
    void buildListWindow(QWidget *mainWindow);
    void decide(qint64 considered, qint64 toDelete);
    void deletionFinished(const QStringList &deleted, const QString &failure);
    void listOlderAccount();
    // The older account's own listing through the web host's script.
    void listOlderAccountFromServer(const QStringList &entries);
    // Ends a preparation that could not list the files.
    void listingFailed(const QString &reason);
    void deleteFromOlderAccount(const QStringList &items);
    void writeSession(const QString &line);
    QString cleanupListPath() const;
    QString accountPathOf(const QString &localPath) const;
    void announce();

    Host mHost;
    QPointer<QDialog> otlSyncMsgWindow;
    QCheckBox *automaticSyncButtonForVIZ;
    QSpinBox *numberOfDayStepper;
    QSpinBox *percentageOfFilesStepper;
    QSpinBox *mTotalPercentageStepper;
    QLabel *periodicCleanupLock;
    QLabel *otlPrepareSyncList;
    QLabel *otlPrepareSelSyncList;
    QProgressBar *preparingFileListIndicator;
    QPushButton *mCleanupNowButton;
    QPointer<QDialog> otlSyncDeleteListWindow;
    QListWidget *otlSyncListforDelete;
    QLabel *otlSyncDeleting;
    QProgressBar *mArchieveCleanUpIndicator;
    QPushButton *archiveCleanupDeleteButton;
    QObject *mDeleteController = nullptr; // the running deletion, of the account's kind
    bool mDeletionGivenUp = false;
    // The session log was ended early, at the quit.
    bool mSessionLogClosed = false;
    QString mArchiveCleanupSessionFilePath;
    QHash<QString, QString> mItemsToLocal; // account item -> local path
    QStringList mSelectedEntries; // empty: the whole backup set
    // The entries an older account's listing was asked for (a folder's
    // ending in "/"); empty when no answer is awaited.
    QStringList mOlderListingEntries;
    // A storage account's lists are asked of the daemon and not yet there.
    bool mAwaitingFetch = false;
    qint64 mACTotalFileCount = 0;
    qint64 mTotalPercentageOfFiles = 100;
    bool mIsArchiveCleanupRunning = false;
    bool mPreparing = false;
    bool mLoading = false;
};
