#pragma once
#include <functional>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>

#include "Kavora/Backup/BackupSetListReader.h"

class BackupSetStore;
class BackupViewController;
class FolderEnumerator;
class QLabel;
class QTableWidget;

// The flat list of the online backup set on the backup page: one row per
// chosen file or folder with its size (and, for deduplicated accounts, its
// file count), "File is missing" / "Folder is missing" for paths that are
// gone, and the totals line. It re-reads the set and size files every 5
// seconds, off the window's thread. Sizes still unknown ("--") are measured in the background and
// written into the size file. Rows can be taken out of the set.
// Window's thread only.
class BackupsetViewController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRefreshIntervalMs = 5000;

    using Row = BackupSetListReader::Row;

    explicit BackupsetViewController(BackupViewController *page, QObject *parent = nullptr);
    ~BackupsetViewController() override;

    QWidget *view() const { return mView; }
    QTableWidget *mBackupsetTableView() const { return mTable; }
    QList<Row> backupSet() const { return mRows; }
    QString totalsText() const;
    // How a set list shows an item's size from the size file's value
    // ("--": not measured yet), and the line of a list's total; the local
    // backup page's list shows its set the same way.
    static QString sizeText(const QVariant &stored);
    static QString totalSizeText(quint64 bytes);

    void readBackupSetFromFile() { UpdateBackupSetSize(true); }
    // One refresh; a timer refresh skips the rebuild while nothing changed.
    // The files are read on the set store's worker: the list changes, and
    // refreshed() comes, once their rows are back on the window's thread.
    void UpdateBackupSetSize(bool forced);
    // Waits until every refresh asked for so far is shown.
    void waitForRefresh();
    void startBackupSetTimer();
    void stopTimer() { mTimer.stop(); }
    void setControlsStatus(bool enabled);
    // The daemon's counts of a deduplicated account's set ("fileCount",
    // "fileSize" text) for the totals line; other accounts ignore them.
    void updateFileCount(const QVariantMap &counts);
    // The daemon's sizes of the set ("BackupsetSize" frame data: one item's
    // "path", "size", "count" and "fileStatus", or the closing "items"):
    // they replace what the size files hold for items still in the set.
    void takeDaemonSizes(const QVariantMap &frame);
    // Takes the selected rows out of the set, after the user agrees.
    void deleteSeletedItems();
    // Takes the paths out of the set and tells the daemon (no question).
    // `told` runs once the set is written and the daemon told of it.
    void removeFromSet(const QStringList &paths, std::function<void()> told = {});
    void SendBackupSetChangeMessageToDaemon();
    // Files and folders dropped on the list join the set (saved, told to
    // the daemon); false when the set may not change now.
    bool acceptDrop(const QStringList &paths);
    // Takes every row out of the set, after the user agrees.
    void deleteAllItems();
    // The exclusion window of the set window.
    void ViewExclude();

signals:
    void refreshed();

private:
    bool isDedupListMode() const;
    QString fileFor(const char *key) const;
    BackupSetListReader::Files listFiles() const;
    BackupSetStore *store() const;
    void apply(const BackupSetListReader::Refresh &refresh);
    void show(const QList<Row> &rows);
    void fillRows(int showing);
    void finishShow();
    // wholeSet: no entry of the set has its size yet.
    void measureUnknownSizes(const QStringList &paths, bool wholeSet);
    // Measured as the daemon measures the set.
    void measureAsTheDaemonDoes();
    void sizeMeasured(const QString &path, quint64 size, qint64 fileCount);
    void walkEnded();

    BackupViewController *mBackupViewController;
    QPointer<QWidget> mView;
    QTableWidget *mTable;
    QLabel *mDefaultLabel;
    QList<Row> mRows;
    QTimer mTimer;
    FolderEnumerator *mSizes;
    // Each walk asked of the walker and not ended yet, in the order its one
    // worker runs them, with the entries it has not reported yet.
    QList<QSet<QString>> mWalks;
    // Sizes measured and not written into the size file yet.
    int mSizesBeingStored = 0;
    // The worker's side of the list; only the store's worker uses it.
    std::shared_ptr<BackupSetListReader> mReader = std::make_shared<BackupSetListReader>();
    int mRefreshesUnderWay = 0;
    // Counts the forced refreshes asked for: one still queued when a later
    // one is asked reads nothing, as the later one shows newer files.
    std::shared_ptr<std::atomic<quint64>> mForcedAsked = std::make_shared<std::atomic<quint64>>(0);
    // The rows of mRows from mFillAt up to mFillEnd wait for their cells;
    // the table shows the others already. The rows being shown; refreshes
    // taken from the worker and those announced (refreshed()).
    qsizetype mFillAt = 0;
    qsizetype mFillEnd = 0;
    int mShowing = 0;
    int mRefreshesApplied = 0;
    int mRefreshesShown = 0;
};
