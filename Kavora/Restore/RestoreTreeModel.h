#pragma once
class QTreeView;
#include <QAbstractItemModel>
#include <QDateTime>
#include <QStringList>
#include <QVariantList>

#include <QHash>
#include <QSet>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Kavora/Restore/RestoreTreeOrder.h"

class QUrl;
class RestoreTreeRelease;
class SerialQueue;

// The account's browse tree of the restore page: a check-box tree whose
// folders are listed when first opened (fetchMore asks for the listing; the
// page hands the entries back with addChildren). Check states: 1 ticked,
// 0 not ticked, -1 some descendants ticked. A server name that could
// leave the destination once made a local path (".", "..", "/" or a control
// character in it) is shown, marked, and can be neither ticked nor opened.
// Window's thread only.
class RestoreTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, DateColumn, VersionColumn, ColumnCount };

    struct Node
    {
        QString name;       // as the account holds it
        QString itemPath;   // path from the top, no leading "/"
        bool isFile = false;
        bool isSafe = true;
        qint64 size = 0;
        qint64 version = 0; // the current version's number; older ones exist from 2 on
        QDateTime modified;
        int checkState = 0;
        bool fetched = false;
        bool fetching = false;
        Node *parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
        // The tree's ticket of the last change of the children: an order
        // made for the rows of before fits only while it stands.
        quint64 childrenTicket = 0;
        // A placeholder row is no item of the account: its name is the
        // message it shows.
        bool isPlaceholder = false;
        // The one row a folder without rows of its own shows in their
        // place (being listed, listed empty, its listing failed). Not one
        // of the children: no walk over the items meets it.
        std::unique_ptr<Node> placeholder;
    };

    explicit RestoreTreeModel(QObject *parent = nullptr);
    ~RestoreTreeModel() override;

    // True when the name may become one component of a local path that a
    // restore brings back: not ".", "..", empty or holding "/", nor a line
    // break, which the daemon's restore lists cannot carry. Other control
    // characters are legal in a Linux name and restored.
    static bool isSafeName(const QString &name);
    // The path below the restore folder that a listed name (a search hit,
    // a chosen item) comes back to: the name without its leading "/"s, a
    // folder's one trailing "/" kept; empty unless every component between
    // is a safe name and the name holds no NUL. The one rule of every road
    // that restores listed names.
    static QString restorablePath(const QString &name);
    // A safe name without any control character: what a user may type as
    // a new name.
    static bool isPlainName(const QString &name);
    // The name with control characters shown as "?".
    static QString displayName(const QString &name);
    // True for a path in one of the nightly snapshot folders an older
    // account's server keeps at the top of the account.
    static bool isOlderSnapshotPath(const QString &path);
    // The listing's time ("yyyy-MM-dd HH:mm:ss", UTC); invalid for other texts.
    static QDateTime listingTime(const QString &text);
    // A time written month first ("MM/dd/yyyy HH:mm:ss", as a drive's
    // database writes it) as the listing writes it, its parts moved by hand
    // (the format parser costs seconds for 100,000 texts); empty for a text
    // of another length or form. Not checked: listingTime reads it.
    static QString monthFirstAsListingText(const QString &text);
    // A time written month first: the usual form read as listingTime
    // reads the listing's (UTC, its fields those written), another through
    // the format parser; invalid for a text of neither form.
    static QDateTime monthFirstTime(const QString &text);
    // An older account's nightly snapshot folders are named on the server
    // with the name signed in with; they are shown with the account's name
    // (their item paths stay the server's). An empty login name shows every
    // name as it is.
    void setSnapshotNames(const QString &loginName, const QString &accountName);
    // A snapshot folder's name as shown, with the account's name.
    QString shownSnapshotName(const QString &name) const;
    // A restore-set record's path ("/" and the item path) with its snapshot
    // folder named as shown; the daemon takes the snapshot's number from
    // that name and the path below it, which stay the same.
    QString snapshotRecordPath(const QString &fileName) const;
    // Shows this tree in an outline: the name column takes the room left.
    void showIn(QTreeView *outline);

    // Forgets everything and waits for the top folder's listing; listings
    // still being taken in are dropped.
    void reset();
    // Told when a listing is in the tree (true), or was dropped before it
    // got there (false: the tree was reset, the folder listed again or
    // gone meanwhile).
    using Taken = std::function<void(bool inTree)>;
    // The listing of a folder ("" for the top) arrived: entries of the
    // listing controller. Children of a ticked folder come in ticked. A
    // short listing is in the tree on return; the nodes of a long one are
    // made and put in order off the window's thread (a folder of 100,000
    // entries is some 90 ms of work) and go in at a later turn of the event
    // loop, all at once, with the ticks and the kept state of the folder as
    // they are then; the entries are let go there too, when the tree holds
    // their last share. Until then the folder shows as being listed; a later
    // listing of it, a Refresh or the folder's going drops this one.
    void addChildren(const QString &folderPath, QVariantList entries, Taken taken = {});
    // So many entries or more are taken in off the window's thread.
    static constexpr qsizetype kEntriesTakenAside = 5000;
    // Lists a listed folder again: its items are dropped and asked for
    // anew; what was ticked below it stays ticked once listed again (and is
    // in the restore set meanwhile), unless it is gone from the listing.
    // False for a folder not listed yet (opening it lists it).
    bool refreshFolder(const QString &itemPath);
    // The listing of a folder failed: it may be asked again (opening it
    // again lists it). Its placeholder row says why (none without a text).
    void listingFailed(const QString &folderPath, const QString &message = {});
    // A failed listing's row text: the first line of the error, what the
    // user may do next.
    static QString listingFailureText(const QString &error);
    // The folder ("" for the top) is being listed: until its rows come it
    // shows the placeholder row with the message given below.
    void listingStarted(const QString &folderPath);
    // The placeholder row: a folder without rows of its own shows one row
    // in their place, with the message set here while it is listed, the
    // empty texts once it is listed empty, a failed listing's text. The
    // row is no item: it is never ticked, restored, selected, sorted in
    // or dragged, and it goes when the folder's rows come. Without a
    // message (the start) there is no row.
    void setDummyNodeWithMessage(const QString &message) { mDummyMessage = message; }
    // What an empty top and an empty folder show once listed (no row
    // without a text).
    void setEmptyMessages(const QString &top, const QString &folder);
    // The placeholder row a folder shows, or null.
    const Node *mDummyNode(const QString &folderPath) const;

    QModelIndex indexForPath(const QString &itemPath) const;
    Node *nodeForPath(const QString &itemPath) const;
    // The item of a row of the view; null for no row.
    const Node *nodeAtIndex(const QModelIndex &index) const { return index.isValid() ? nodeOf(index) : nullptr; }
    bool isFetched(const QString &itemPath) const;
    // The restore set: every ticked item whose parent is not ticked, as
    // {"FileName" ("/" and the item path), "FileType" "File" or "Folder",
    // "fileSize" decimal text}; with versions, a file's record also holds
    // the version the listing gave ("fileVersion": the snapshot view's).
    QVariantList restoreSetRecords(bool withVersions = false) const { return recordsOf(chosenItems(), withVersions); }
    // The same in two steps: the ticked items taken on the window's thread
    // without a record made (their names shared with the tree), and their
    // records made on any thread (a set of 100,000 records is tens of
    // milliseconds of work).
    struct ChosenItem
    {
        QString itemPath;
        bool isFile = false;
        qint64 size = 0;
        qint64 version = 0;
    };
    struct Chosen
    {
        std::vector<ChosenItem> items;
        QHash<QString, QVariantMap> kept;
        bool isEmpty() const { return items.empty() && kept.isEmpty(); }
    };
    Chosen chosenItems() const;
    // The ticked items once, each ticked item whose folder is not ticked
    // (a ticked folder stands for what it holds), with the saved set's
    // items not listed yet: what a share or a put back of the ticked
    // items acts on.
    std::vector<ChosenItem> getAllSelectedNode() const;
    // Whether the restore set holds anything, at a look over the top.
    bool hasChosenItems() const;
    static QVariantList recordsOf(const Chosen &chosen, bool withVersions);
    // The restore set saved before the tree was listed: its items are
    // ticked as their folders are listed, and are in the set meanwhile
    // with the records they were saved with.
    void setPendingSelection(const QVariantList &records) { setPendingSelection(pendingTicksOf(records)); }
    // The saved records by item path, and where they lie: the names of
    // each folder's items in the order they were saved, and how many lie
    // below each folder. Made on any thread (a saved set of 100,000 items
    // is read on the set's queue), once: a folder listed then finds its
    // items' ticks without a look at every saved item.
    using KeptTicks = QHash<QString, QVariantMap>;
    struct KeptIndex
    {
        QHash<QString, QStringList> names;
        QHash<QString, qsizetype> below;
    };
    struct PendingTicks
    {
        KeptTicks kept;
        // None for a set with a path the index cannot name (an empty
        // component in it).
        std::optional<KeptIndex> index;
    };
    static PendingTicks pendingTicksOf(const QVariantList &records);
    void setPendingSelection(PendingTicks pending);
    // Where kept ticks and their index the tree is done with go to be
    // freed (the page's set queue, where a saved set's were made); freed
    // at once without.
    void setKeptTicksRelease(std::function<void(PendingTicks)> release) { mKeptTicksRelease = std::move(release); }
    // The nodes let go by a reset or a folder listed again that are still
    // to be freed, a slice a turn of the event loop.
    qsizetype nodesWaitingToBeFreed() const;
    // Unticks the items (item paths) and everything below them, listed or
    // still pending.
    void removeNodesWithPathArray(const QStringList &itemPaths);
    // Unticks everything: the restore set is empty.
    void removeAllNode();
    // The older account's names: a record path as snapshotRecordPath gives
    // it, computable off the window's thread from the names alone.
    struct SnapshotNames
    {
        QString login;
        QString account;
        QString recordPath(const QString &fileName) const;
    };
    SnapshotNames snapshotNames() const { return {mLoginName, mAccountName}; }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    // Sorting by a column's header: every listed level, and each folder
    // listed later, in that column's order (names break ties); the
    // folders-first order of the listing until a header is clicked. A tree
    // of kEntriesTakenAside rows or more has its order made off the
    // window's thread from copies of the rows' keys, and the rows move at a
    // later turn, all at once (selection and open folders kept); a later
    // click's order is the one that goes in, and a folder listed
    // meanwhile comes in the order clicked. sorted() tells that the rows
    // are in the order last asked.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return mSortColumn; }
    Qt::SortOrder sortOrder() const { return mSortOrder; }
    // Items dragged out to a file manager: the drag carries the addresses
    // of the files the page brings back for them (text/uri-list). No drag
    // with an item not safe to restore, or before the page takes drags.
    void setDragOut(std::function<QList<QUrl>(const QStringList &itemPaths)> dragOut) { mDragOut = std::move(dragOut); }
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

signals:
    // A folder's children are wanted.
    void listingRequested(const QString &folderPath);
    void checkStatesChanged();
    void sorted();

private:
    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(Node *node, int column = 0) const;
    void setSubtree(Node *node, int state);
    void setDescendants(Node *folder, int state);
    void updateAncestors(Node *node);
    // The folder's placeholder row shows the message (none for an empty
    // one); the folder has no rows of its own.
    void showPlaceholder(Node *folder, const QString &message);
    void removePlaceholder(Node *folder);
    void forgetEmptyListing(const QModelIndex &folderIndex);
    void startListingOf(Node *folder);
    // A folder's state from its children's; the row is the folder's.
    void updateState(Node *node, int row);
    // Unticks the items named and what lies below them, in the folder and
    // the folders above any of them; true when a tick changed.
    bool untickGone(Node *folder, const QSet<QStringView> &gone, const QSet<QStringView> &above);
    void collect(const Node *node, std::vector<ChosenItem> *items) const;
    void keepTicksBelow(const Node *folder);
    // The ticks kept for a folder just listed: its items take theirs, and
    // the kept items it no longer lists leave the set (true then).
    bool takeKeptTicks(const QString &folderPath, const std::vector<std::unique_ptr<Node>> &children);
    // The same through the index of the saved set; false when the index
    // cannot tell (a kept item the listing lacks), with nothing changed
    // but the items' ticks.
    bool takeIndexedTicks(const QString &folderPath, const std::vector<std::unique_ptr<Node>> &children);
    // The kept ticks changed otherwise than by a listing: the index no
    // longer tells where they lie.
    void forgetKeptIndex() { letGo({}, std::exchange(mKeptIndex, std::nullopt)); }
    void forgetKeptTicksBelow(const QString &itemPath);
    void letGoKeptTicks(KeptTicks kept) { letGo(std::move(kept), std::nullopt); }
    void letGo(KeptTicks kept, std::optional<KeptIndex> index);
    void refreshPartialStates(Node *node);
    bool hasKeptBelow(const QString &itemPath) const;

    using Nodes = std::vector<std::unique_ptr<Node>>;
    // The nodes of a listing's entries, in the order of the column given
    // (none: the listing's own order, folders first), without their
    // folder's ticks: any thread.
    static Nodes nodesOf(const QString &folderPath, const QVariantList &entries, int sortColumn, Qt::SortOrder sortOrder);
    static RestoreTreeOrder::Key keyOf(const Node &node);
    static void sortNodes(Nodes &children, int column, Qt::SortOrder order);
    // A folder's rows as they were when a sort was asked, and their order.
    struct FolderOrder
    {
        const Node *folder;
        quint64 ticket;
        std::vector<RestoreTreeOrder::Key> keys;
        std::vector<size_t> places;
    };
    static void collectOrders(Node *folder, std::vector<FolderOrder> *orders, size_t *rows);
    void placeOrders(const std::vector<FolderOrder> &orders);
    // A long listing's nodes, made aside, go in once in the order asked last.
    void landListing(const QString &folderPath, quint64 ticket, const std::shared_ptr<Nodes> &children, int column,
                     Qt::SortOrder order, const Taken &taken);
    // A listing's nodes go into the tree, unless the listing was dropped
    // since it came (another ticket holds the folder, or none).
    bool takeListing(const QString &folderPath, quint64 ticket, Nodes children, int sortColumn, Qt::SortOrder sortOrder);
    // Listings being taken in for the folder and below it are dropped.
    void dropIntakes(const QString &folderPath);


    RestoreTreeRelease *mRelease;
    std::unique_ptr<Node> mRootItem;
    int mSortColumn = -1;
    Qt::SortOrder mSortOrder = Qt::AscendingOrder;
    // The last sort asked; the orders of earlier ones are not placed.
    std::atomic<quint64> mSortTicket = 0;
    std::function<QList<QUrl>(const QStringList &itemPaths)> mDragOut;
    // Ticked items of refreshed folders, not listed again yet, and the
    // saved set's items not listed yet: item path to its restore-set record.
    KeptTicks mKeptTicks;
    // Where the kept ticks lie, while it says so.
    std::optional<KeptIndex> mKeptIndex;
    std::function<void(PendingTicks)> mKeptTicksRelease;
    // The listing each folder takes in, by its ticket: one arriving with
    // another ticket was dropped meanwhile.
    QHash<QString, quint64> mIntakes;
    quint64 mLastTicket = 0;
    // Where long listings' nodes are made; made at the first. Set when the
    // tree goes: the listings still queued there are not made at all.
    std::atomic_bool mIntakeStopping = false;
    std::unique_ptr<SerialQueue> mIntakeQueue;
    QString mLoginName;
    QString mAccountName;
    QString mDummyMessage;
    QString mEmptyTopMessage;
    QString mEmptyFolderMessage;
};
