#pragma once
#include "Kavora/Backup/BackupSetStore.h"
#include "Kavora/Backup/TreeViewControllerProtocol.h"

#include <QAbstractItemModel>
#include <QAtomicInt>
#include <QSet>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "Kavora/Backup/TreeViewController.h"

// The local file tree in which the user picks the folders and files of a
// backup set: the model of a tri-state QTreeView, the background loaders
// that list one folder level each time a folder is first opened, and the
// backup-set files it writes on every save and reads at start.
//
// The tree's top level is the file system root "/" and every mounted
// volume; a volume's mount point is not listed again inside its parent
// folder. Folders are listed on the controller's own worker threads (at
// background priority); their nodes are put into the tree on the window's
// thread, in one step per folder, which is also when the stored paths they
// stand for leave the pending set. The system folders at the top of a volume
// (/proc, /sys, /dev, /run, ...) are not offered, hidden files only when the
// account's settings ask for them, and the account's exclusions are marked.
//
// It serves the online backup page (the online set's files) or the local
// tree window (the local set's files). The set is stored in file form: each path as it is on this computer ("/"
// for the whole file system). Window's thread only.
class FolderEnumerator;
class QMenu;
class RowChangeSlices;
class SerialQueue;
class QTreeView;

class FileSystemController : public QAbstractItemModel, public TreeViewControllerProtocol
{
    Q_OBJECT
public:
    enum Column { FileName = 0, Size = 1, DateModified = 2 };

    explicit FileSystemController(QObject *parent = nullptr);
    ~FileSystemController() override;

    // How many rows the size and date columns' widths are measured over.
    static constexpr int kRowsMeasuredForWidth = 100;
    // Shows the tree in an outline: names stretched, sizes and dates whole,
    // sorted by name.
    void showIn(QTreeView *outline);

    TreeViewController *mController() { return &mTree; }
    void setUserName(const QString &account) { mUserName = account; }
    QString userName() const { return mUserName; }
    // The top-level rows; by default "/" and the mounted volumes.
    void setTopLevelPaths(const QStringList &paths);
    QStringList topLevelPaths() const { return mTopLevelPaths; }
    // The account is deduplicated on its server (its sizes and order files
    // drive the daemon's enumeration).
    void setDedupServer(bool dedup) { mDedupServer = dedup; }
    // The tree edits the local backup set (backed up to an attached drive)
    // instead of the online one: its set and size files are the local ones.
    void setServesLocalSet(bool local) { mLocalSet = local; }
    bool servesLocalSet() const { return mLocalSet; }

    // Follows mounts and unmounts: a mounted volume joins the top level, an
    // unmounted one leaves it, what was chosen on it staying chosen.
    void monitorVolumes();
    void volumeMounted(const QString &path);
    void volumeUnmounted(const QString &path);

    // Rebuilds the tree from its top level, keeping what is chosen; loads
    // still running are dropped.
    void refreshLocalView();
    // The tree menu's Refresh of one row (none: the whole tree).
    void refreshNode(TreeViewNode *node);
    // The stored set replaces what is chosen: the tree is rebuilt with it as
    // the pending set, whose paths are checked as the folders holding them
    // are listed. The exclusion lists are read again.
    void loadDataFromDisk();
    // The same, with the files read and written on the store's worker (a
    // set of many entries): `loaded` runs on this thread once the tree
    // holds the stored set; its save again is queued on the worker then,
    // and a later load, save or read of the files keeps its order after it.
    // The save raises the size flag when a size changed, or always with
    // askForSizes (a sign-in: the items may have grown since).
    void loadDataFromDiskInBackground(std::function<void()> loaded = {}, bool askForSizes = false);
    // The same for the set window's opening: `loaded` also gets a copy of
    // the set the tree took (made on the worker), which stays the set as
    // opened while the tree's pending set changes.
    void openStoredSetInBackground(std::function<void(QSet<QString> taken)> loaded);
    // The stored set back in the tree, read on the store's worker, with
    // nothing written: the files already hold it (a Cancel of the set
    // window), and a save would rewrite them and raise the size flag,
    // which sets the daemon measuring the whole set again.
    void restoreStoredSetInBackground();
    // Writes the set file, the size files and the flag, and the ordered set
    // and records of a deduplicated account; returns when they are written.
    void saveDataToDisk() override;
    // The same on the store's worker; `saved` runs on this thread after.
    void saveDataInBackground(std::function<void()> saved = {}, bool askForSizes = false);
    // A path added to the tree or taken out of it is saved on the store's
    // worker (waitForStoredSet waits for it).
    void saveChangedSet() override;
    // The worker that reads and writes the tree's files (and the files the
    // set list beside it reads, so that it reads them after each save).
    BackupSetStore *store() const { return mStore; }
    // Adds the paths to the stored set (not to ticks left unsaved in the
    // tree): the set is read and written again on the store's worker, and
    // `saved` runs on this thread after.
    void addPathsToStoredSet(const QStringList &paths, std::function<void()> saved = {});
    // The set as a save would store it, taken now; the function returned
    // makes its paths, on any thread (a large set is sorted there).
    std::function<QStringList()> maskedSetLater() const;
    // Any work on the store's worker, after what is queued before it; its
    // answer runs on this thread. waitForStoredSet waits for it too.
    void runOnStore(std::function<std::function<void()>()> work);
    // Waits until every load and save begun in the background has ended
    // and its answer has been taken.
    void waitForStoredSet();
    void reloadData() override;
    void reloadNode(TreeViewNode *node, bool withShownChildren) override;

    // The node of an index, and the index of a loaded path.
    TreeViewNode *nodeForIndex(const QModelIndex &index) const;
    QModelIndex indexForPath(const QString &path) const;
    // Starts listing a folder (once).
    void fetchchildrenForItem(TreeViewNode *item);
    int isThreadRunning() const { return mRunning; }
    bool isItemNotExcluded(const TreeViewNode *node) const;

    // Exclusions. Toggles the exclusion of a node: marks it and its loaded
    // content, writes the entry into the account's settings (a profile
    // default folder into "User Profile Default Exclusion", any other path
    // into "User specified Exclusion"; taking it out writes 0 into both)
    // and emits exclusionToggled.
    void excludefilePath(TreeViewNode *node);
    // Exclusions saved elsewhere for the account "UserName" (the settings
    // tab, the monitor's backup settings): the tree reads them again and
    // marks its loaded nodes anew.
    void ExlucdeFiles(const QVariantMap &change);
    // Marks the loaded content of an opened folder by the exclusion lists.
    void excludeNode(TreeViewNode *node);
    bool isPartOfUserSpecificDefaultExclusion(const QString &path) const;
    // The dashboard has locked the exclusions.
    bool lockExcludeDetail() const;
    // The title of the tree menu's exclusion item for a node.
    static QString exclusionMenuTitle(const TreeViewNode *node);

    // The tree's row menu for the row (none: the tree's blank space):
    // Refresh, the exclusion item (shown when exclusions apply to the
    // account's set, usable when the page allows changes now) and Get Size.
    // The caller owns the menu; the outline shows this tree.
    QMenu *rowMenu(QTreeView *outline, const QModelIndex &index, bool exclusionShown, bool exclusionAllowed);

    // The size of a row: a volume's used space at once, any other path
    // measured in the background ("Calculating..." meanwhile).
    void getFolderSize(TreeViewNode *node);

    // The usual folders of the home folder that exist and are not chosen
    // yet are chosen, and the set is saved.
    void addDefaultBackupset();
    // A path dropped on the tree (or added by the list) is chosen.
    void addPathForBackup(const QString &path);
    // Asked before a drop is taken; a refusal adds nothing.
    void setDropGuard(std::function<bool()> guard) { mDropGuard = std::move(guard); }
    QString pathForDataFile() const;
    // A folder's children in the order of the column (BackupTreeOrder's),
    // names where it sees two nodes alike.
    static void sortChildren(QList<TreeViewNode *> &children, int column, Qt::SortOrder order);
    // The local set's chosen items that are not on disk now (a folder of a
    // drive that is not attached): the tree shows them greyed and keeps
    // them across a restart, also once the daemon's set has left them out.
    // Beside the set files in the account's folder; "" for the online set.
    QString pathForHistoryFile() const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Orders every listed folder by name, size or date; folders listed
    // later come in the same order. A tree of this many listed rows or more
    // is ordered on a worker from copies of the rows' keys, and its rows
    // move when the order is made (sorted()); a smaller one within the call.
    static constexpr int kRowsSortedAside = 5000;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) override;

signals:
    // A folder's children are in the tree.
    void childrenLoaded(const QString &path);
    // The rows stand in the order asked last (not told for an order that a
    // later one overtook).
    void sorted();
    // Every started load has ended.
    void loadsFinished();
    // The set file was written (the backup page re-reads it).
    void backupSetSavedAtPath(const QString &path);
    // The user excluded a path from backup, or took the exclusion back.
    void exclusionToggled(const QString &path, bool excluded);

protected:
    void rebuildTree(bool keepChoice);
    void readExclusionLists();

private:
    struct Listing;
    void startLoad(TreeViewNode *item);
    // What is chosen below the path (and at it, when asked) goes to the
    // pending set, so that it stays chosen when those nodes are made anew.
    void keepChoiceBelow(const QString &path, bool includingPath);
    // Listings at or below the path that are on their way are dropped.
    void forgetLoadsAtOrBelow(const QString &path);
    // Also tells whether it left entries out (hidden or system ones).
    static QList<TreeViewNode *> listFolder(const Listing &listing, bool *leftOut);
    static void addMissingEntries(const Listing &listing, QList<TreeViewNode *> &children);
    // The pending set's count of changes when a listing began, and the state
    // it gave each listed child then.
    struct PendingReading
    {
        quint64 changes = 0;
        QList<int> states;
        // The pending set less the children it chose, made on the worker
        // when it chose any: it takes the set's place as the rows join the
        // tree, where taking a folder of 100,000 chosen files out of the set
        // one by one stalled the window's thread.
        bool choseAny = false;
        QSet<QString> remaining;
    };
    static QList<int> pendingStatesOf(const Listing &listing, const QList<TreeViewNode *> &children);
    static void takeChosenChildren(const Listing &listing, const QList<TreeViewNode *> &children, PendingReading &reading);
    void installLoaded(const Listing &listing, QList<TreeViewNode *> children, bool leftOut, const PendingReading &reading);
    void didCalculateSizeofFolder(const QString &path, quint64 size);
    struct FolderOrder;
    static void collectOrders(TreeViewNode *folder, std::vector<FolderOrder> *orders, size_t *rows);
    // The n-th is the row in children of the one that comes n-th.
    static std::vector<size_t> placesOf(const QList<TreeViewNode *> &children, int column, Qt::SortOrder order);
    void placeOrders(const std::vector<FolderOrder> &orders);
    // Orders the user waits for run on a thread of their own: the pool's
    // threads are lowered for good by the listings they ran, and a user's
    // program cannot raise a thread again.
    void orderAway(std::function<void()> work);
    void emitDataChangedBelow(TreeViewNode *folder, const QList<int> &roles);
    BackupSetStore::Files storedFiles() const;
    void takeStoredSet(QSet<QString> stored);
    void readStoredSetInBackground(bool writeBack, bool askForSizes, bool copyTaken, std::function<void(QSet<QString>)> loaded);
    // What a save writes now; false when the tree has no account.
    bool saveOrder(BackupSetStore::Save &save) const;

    TreeViewController mTree;
    BackupSetStore *mStore;
    // Tells the views of changed rows, a large folder a slice a turn.
    RowChangeSlices *mChangedRows;
    int mStoredSetReads = 0;
    int mBackgroundWork = 0;
    // Saves wait for the one that follows a batch of changes.
    bool mSavesHeld = false;
    QThreadPool mPool;
    FolderEnumerator *mSizes;
    QString mUserName;
    QStringList mTopLevelPaths;
    QStringList mUserSpecifiedExclusion;
    QStringList mDefaultUserProfileExcludeFilesArray;
    QSet<TreeViewNode *> mLoading;
    int mGeneration = 0;
    int mRunning = 0;
    bool mDedupServer = false;
    int mExclusionObserver = 0;
    bool mLocalSet = false;
    int mSortColumn = FileName;
    // Taken by each sort: an order made for an earlier one is not placed.
    std::atomic<quint64> mSortTicket{0};
    std::unique_ptr<SerialQueue> mOrderQueue;
    Qt::SortOrder mSortOrder = Qt::AscendingOrder;
    std::function<bool()> mDropGuard;
};
