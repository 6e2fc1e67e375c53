#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include "Kavora/LocalBackup/LocalBackupSetModel.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class BackupPageHost;
class FolderEnumerator;
class SerialQueue;
class QDialog;
class QLabel;
class QMenu;
class QTextEdit;
class QTreeView;
class QUrl;

// The local backup set as the local backup page lists it: one row per
// chosen file or folder with its size, its modification date and whether
// the daemon could read it (a path it could not is shown red, without a
// size), folders first, sortable by each column (a long list's order is
// made on a worker; its rows move once the order is made). The rows are
// the table's model of its own (LocalBackupSetModel). The list follows
// what the local tree window and the daemon write: every 6 seconds it
// looks whether an item went missing or the size file changed, and
// rebuilds then. Every refresh looks at the disk and makes the new rows on
// a worker; they land in one go. Files and folders dropped on it join the
// set; a removal lists what goes and asks first. Sizes still unknown ("--")
// are measured in the background. Window's thread only, but for the orders
// and refreshes made aside.
class LocalBackupSetList : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRefreshIntervalMs = 6000;
    // A size file rewritten within this long is read again on a tick.
    static constexpr int kRecentSizeFileMs = 10000;
    // A list of this many rows or more is ordered on a worker from copies
    // of what its rows sort by; a shorter one within the call.
    static constexpr int kRowsSortedAside = 5000;
    // The list's columns.
    enum Column { NameColumn = LocalBackupSetOrder::Name, SizeColumn = LocalBackupSetOrder::Size, DateColumn = LocalBackupSetOrder::Date };
    // How a row's item date reads.
    static QString dateText(const QDateTime &date);

    // The list sets its model on the table.
    LocalBackupSetList(BackupPageHost *host, QTreeView *table, QLabel *totals, QLabel *emptyLabel, QObject *parent = nullptr);
    ~LocalBackupSetList() override;

    // Whether the page runs a local backup now: the set stays as it is then.
    void setBackupRunningCheck(std::function<bool()> running) { mBackupRunning = std::move(running); }
    // The backup-set lock of an administrator: removal does nothing.
    void setIsChangeButtonLocked(bool locked) { isChangeButtonLocked = locked; }

    QStringList localBackupSet() const;
    void startBackupSetTimer();
    void stopTimer();
    bool isTimerRunning() const { return mTimer.isActive(); }
    // Rebuilds the list (refreshed() once the rows are in).
    void readBackupSetFromFile() { UpdateLocalBackupSetSize(false); }
    // One refresh: a tick (fromTimer) rebuilds only when an item is
    // missing or the daemon rewrote the size file lately; otherwise the
    // list is rebuilt. It returns at once: its look at the disk and its
    // rows are made on a worker, and land (then refreshed() for a rebuild,
    // and `ticked` for a tick) unless a later refresh was asked meanwhile;
    // the list shows what it found last until then.
    void UpdateLocalBackupSetSize(bool fromTimer);
    // Some item of the set could not be read by the daemon.
    bool showFDAControls() const { return mShowFDAControls; }

    // The selected rows, or all, leave the set once the user agrees.
    void removeSelectedItems();
    void removeAllItems();
    // The rows at these places leave the set once the user agrees.
    void deleteIndexes(const QList<int> &rows);
    // The confirmation panel's two buttons.
    void deleteChosenItems();
    void doNotDeleteSelectedItems();
    QDialog *fileListingPanel() const { return mFileListingPanel; }
    QStringList filesPathsToBeDeleted() const { return mFilesPathsToBeDeleted; }

    // Dropped files and folders join the set (true), unless a backup runs.
    bool canAcceptDrop() const;
    bool acceptDrop(const QList<QUrl> &urls);
    // Adds paths to the set (each once, in order) with an unknown size.
    void addToBackupSet(const QStringList &paths);

    void SendBackupSetChangeMessageToDaemon();
    void updateLocalDataPersistance();
    void doNotAllowBackupsetModification();
    // The list's row menu: remove the selected items, remove all.
    QMenu *tableMenu() const { return mTableMenu; }

signals:
    // A text for the page's message line (empty: clear it).
    void message(const QString &text);
    // The list was rebuilt.
    void refreshed();
    // Each tick of the refresh, whether it rebuilt or not, once what it
    // found has landed.
    void ticked();
    // The rows stand in the header's order (after a rebuild or a click; not
    // told for an order that a later one overtook).
    void sorted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Ordering;
    struct Survey;
    // What a refresh finds on the disk, and the rows it makes of it: no
    // member of the list is reached, so it runs on a worker as well.
    static void survey(Survey &survey);
    // What a survey found goes into the table, on the window's thread.
    void land(Survey &survey);
    // Rows no longer shown are freed on a worker.
    void letGo(LocalBackupSetModel::Rows rows);
    std::shared_ptr<Survey> surveyAsked(bool fromTimer);
    // A refresh made on the worker; a tick while one is under way adds none.
    void refreshAside(bool fromTimer);
    // The rows are put in the header's order.
    void orderRows();
    void placeOrder(Ordering &ordering);
    void selectRows(QList<int> rows);
    QStringList selectedPaths() const;
    QString accountFile(const QString &key) const;
    bool backupRunning() const { return mBackupRunning && mBackupRunning(); }
    void writeSet(const QStringList &set);
    void measureUnknownSizes(const QStringList &paths);
    void sizeMeasured(const QString &path, quint64 size);

    BackupPageHost *mHost;
    QPointer<QTreeView> mTable;
    LocalBackupSetModel *mModel;
    QPointer<QLabel> mTotals;
    QPointer<QLabel> mEmptyLabel;
    QTimer mTimer;
    std::function<bool()> mBackupRunning;
    bool isChangeButtonLocked = false;
    bool mShowFDAControls = false;
    // An item of the set is missing: every tick rebuilds until it is back.
    bool shouldUpdateFileCount = false;
    QStringList mFilesPathsToBeDeleted;
    QPointer<QDialog> mFileListingPanel;
    QTextEdit *mFileListingText = nullptr;
    QMenu *mTableMenu;
    FolderEnumerator *mSizes;
    QStringList mMeasuring;
    // Taken by each order asked and each rebuild: an order made for rows
    // that changed since, or overtaken by a later click, is not placed.
    std::atomic<quint64> mSortTicket{0};
    std::unique_ptr<SerialQueue> mOrderQueue;
    // Taken by each refresh: a survey overtaken by a later one never
    // lands.
    std::atomic<quint64> mRefreshTicket{0};
    // The ticket of the refresh made aside last.
    quint64 mRefreshAside = 0;
    std::unique_ptr<SerialQueue> mRefreshQueue;
};
