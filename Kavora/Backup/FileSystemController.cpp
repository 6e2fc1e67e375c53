#include "Kavora/Backup/FileSystemController.h"

#include "Kavora/Controls/CustomHeaderView.h"
#include "Platform/BackgroundPriority.h"
#include "CommonSources/AppModels/BackupSetFiles.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Kavora/Backup/BackupTreeOrder.h"
#include "CommonSources/Utility/OrderAside.h"
#include "Kavora/Backup/FolderEnumerator.h"
#include "Kavora/Backup/RowChangeSlices.h"
#include "CommonSources/Utility/RowMoves.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "Platform/SerialQueue.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Backup/TreeViewNode.h"
#include "Platform/Volumes.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QScopedValueRollback>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QIcon>
#include <QMimeData>
#include <QUrl>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What stood at places[n] comes n-th.
template <typename T>
QList<T> inPlaces(const QList<T> &items, const std::vector<size_t> &places)
{
    QList<T> placed;
    placed.reserve(items.size());
    for (const size_t place : places)
        placed.append(items.at(qsizetype(place)));
    return placed;
}

const QString kUserExclusionDictionary = QStringLiteral("User specified Exclusion");
const QString kProfileExclusionDictionary = QStringLiteral("User Profile Default Exclusion");
// The home folders a new set starts with.
const char *const kDefaultSetFolders[] = {"Desktop", "Music", "Documents", "Pictures"};

QString childPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool endsWithEntry(const QString &path, const QStringList &entries)
{
    return std::any_of(entries.cbegin(), entries.cend(),
                       [&](const QString &entry) { return !entry.isEmpty() && path.endsWith(entry); });
}

// An entry marks every path that ends with it (so also the same folder on
// another volume); "/" marks the file system root.
bool matchesExclusionLists(const QString &path, const QStringList &user, const QStringList &profile)
{
    return endsWithEntry(path, user) || endsWithEntry(path, profile);
}

} // namespace

struct FileSystemController::Listing
{
    int generation = 0;
    QString path;
    bool parentExcluded = false;
    bool isVolumeRoot = false;
    bool showHidden = false;
    QStringList systemNames;
    QStringList userExclusions;
    QStringList profileExclusions;
    QStringList topLevelPaths;
    QStringList chosenBelow; // stored paths below the folder, not loaded yet
    QSet<QString> pending;   // the tree's pending set when the listing began
    quint64 pendingChanges = 0;
    int sortColumn = 0;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
};

FileSystemController::FileSystemController(QObject *parent) : QAbstractItemModel(parent), mSizes(new FolderEnumerator(this))
{
    mStore = new BackupSetStore(this);
    mChangedRows = new RowChangeSlices(this, [this](const QModelIndex &parent, int first, int last, const QList<int> &roles) {
        emit dataChanged(index(first, 0, parent), index(last, roles.isEmpty() ? columnCount() - 1 : 0, parent), roles);
        TreeViewNode *folder = nodeForIndex(parent);
        for (int row = first; folder && row <= last; ++row) {
            TreeViewNode *child = folder->childAtIndex(row);
            if (child && !child->isAFile() && child->isExpanded())
                emitDataChangedBelow(child, roles);
        }
    });
    mSizes->shouldEnumerateFolder(true);
    connect(mSizes, &FolderEnumerator::didCalculateSizeofFolder, this, &FileSystemController::didCalculateSizeofFolder);
    mPool.setMaxThreadCount(4);
    mTree.setDelegate(this);
    mTopLevelPaths = TRUtility::listMountedVolumesPaths();
    mExclusionObserver = DistributedNotificationCenter::defaultCenter()->addObserver(
        TRLocalizedString(QStringLiteral("MainAppAddRemoveFileToExclude")),
        [this](const QString &, const QString &, const QVariantMap &change) { ExlucdeFiles(change); });
}

FileSystemController::~FileSystemController()
{
    DistributedNotificationCenter::defaultCenter()->removeObserver(mExclusionObserver);
    // Saves still queued reach the files before the tree goes.
    delete mStore;
    ++mGeneration;
    ++mSortTicket;
    mPool.waitForDone();
    mOrderQueue.reset();
}

void FileSystemController::showIn(QTreeView *outline)
{
    CustomHeaderView::placeOn(outline);
    outline->setModel(this);
    outline->setUniformRowHeights(true);
    outline->header()->setSectionResizeMode(FileName, QHeaderView::Stretch);
    outline->header()->setSectionResizeMode(Size, QHeaderView::ResizeToContents);
    outline->header()->setSectionResizeMode(DateModified, QHeaderView::ResizeToContents);
    // The widths fit the rows in sight and some around them: measured over
    // the first thousand rows, the texts' layout alone held the window's
    // thread some 50 ms after each sort of a folder of 100,000.
    outline->header()->setResizeContentsPrecision(kRowsMeasuredForWidth);
    outline->header()->setStretchLastSection(false);
    outline->setSortingEnabled(true);
    outline->sortByColumn(FileName, Qt::AscendingOrder);
}

void FileSystemController::setTopLevelPaths(const QStringList &paths)
{
    mTopLevelPaths = paths;
}

QString FileSystemController::pathForDataFile() const
{
    return BackupSetFiles::pathForApplicationFile(mLocalSet ? QStringLiteral("LocalBackupsetPath") : QStringLiteral("BackupsetPath"),
                                                  mUserName);
}

QString FileSystemController::pathForHistoryFile() const
{
    return mLocalSet && !mUserName.isEmpty() ? BackupSetFiles::pathForApplicationFile(QStringLiteral("LocalBackupsetHistoryPath"), mUserName)
                                             : QString();
}

// ================= the tree

void FileSystemController::refreshLocalView()
{
    rebuildTree(true);
}

void FileSystemController::rebuildTree(bool keepChoice)
{
    ++mGeneration;
    // What is chosen in the loaded folders stays chosen in the new tree.
    if (keepChoice && mTree.mRootItem()) {
        // As a set: a large one is not sorted on the window's thread.
        const TreeViewController::ChosenSnapshot chosen = mTree.chosenSnapshot(false);
        QSet<QString> kept(chosen.loaded.cbegin(), chosen.loaded.cend());
        kept.reserve(chosen.loaded.size() + chosen.pending.size());
        for (const QString &path : chosen.pending) {
            if (!chosen.nodes.contains(path))
                kept.insert(path);
        }
        mTree.setMBackupSet(kept);
    }
    beginResetModel();
    mLoading.clear();
    mRunning = 0;
    // The old rows are freed on the store's worker once the view has let
    // go of them (at the reset's end).
    TreeViewController::Nodes old = mTree.takeAllNodes();
    mTree.setRootNodeWithPath(QString());
    QList<TreeViewNode *> top;
    for (const QString &path : std::as_const(mTopLevelPaths)) {
        auto *node = TreeViewNode::detachedChild(QString(), path, mTree.consumePendingState(path), true, QStringLiteral("-"));
        node->setIsExcluded(matchesExclusionLists(path, mUserSpecifiedExclusion, mDefaultUserProfileExcludeFilesArray));
        top << node;
    }
    mTree.installChildren(mTree.mRootItem(), top);
    endResetModel();
    mStore->letGo(std::move(old));
}

void FileSystemController::monitorVolumes()
{
    auto *volumes = new Volumes(&TRUtility::listMountedVolumesPaths, this);
    connect(volumes, &Volumes::volumeMounted, this, &FileSystemController::volumeMounted);
    connect(volumes, &Volumes::volumeUnmounted, this, &FileSystemController::volumeUnmounted);
    if (!volumes->start())
        KVAppTrace::log(QStringLiteral("The mounted volumes cannot be followed; the tree shows those of its start"));
}

void FileSystemController::volumeMounted(const QString &path)
{
    TreeViewNode *root = mTree.mRootItem();
    if (!root || mTopLevelPaths.contains(path))
        return;
    mTopLevelPaths << path;
    auto *node = TreeViewNode::detachedChild(QString(), path, mTree.consumePendingState(path), true, QStringLiteral("-"));
    node->setIsExcluded(matchesExclusionLists(path, mUserSpecifiedExclusion, mDefaultUserProfileExcludeFilesArray));
    QList<TreeViewNode *> top = root->children();
    const int row = int(top.size());
    beginInsertRows(QModelIndex(), row, row);
    mTree.installChildren(root, top << node);
    endInsertRows();
}

void FileSystemController::volumeUnmounted(const QString &path)
{
    TreeViewNode *root = mTree.mRootItem();
    TreeViewNode *node = mTree.nodeForPath(path);
    if (!root || !node || node->parent() != root)
        return;
    // What is chosen on the volume waits in the pending set for its return.
    keepChoiceBelow(path, true);
    mTopLevelPaths.removeAll(path);
    QList<TreeViewNode *> top = root->children();
    const int row = int(top.indexOf(node));
    forgetLoadsAtOrBelow(path);
    beginRemoveRows(QModelIndex(), row, row);
    top.removeAt(row);
    mTree.installChildren(root, top);
    endRemoveRows();
    if (mRunning == 0)
        emit loadsFinished();
}

void FileSystemController::keepChoiceBelow(const QString &path, bool includingPath)
{
    QSet<QString> pending = mTree.mBackupSet();
    const QString prefix = childPath(path, QString());
    // The chosen paths not loaded are in the pending set already: only the
    // loaded ones are walked (and nothing is sorted: a set of a hundred
    // thousand pending paths took the window's thread well over 100 ms).
    for (const QString &chosen : mTree.chosenSnapshot(false).loaded) {
        if ((includingPath && chosen == path) || chosen.startsWith(prefix))
            pending.insert(chosen);
    }
    mTree.setMBackupSet(pending);
}

void FileSystemController::forgetLoadsAtOrBelow(const QString &path)
{
    const QString prefix = childPath(path, QString());
    for (auto it = mLoading.begin(); it != mLoading.end();) {
        const QString loading = (*it)->fullPath();
        if (loading == path || loading.startsWith(prefix)) {
            it = mLoading.erase(it);
            --mRunning;
        } else {
            ++it;
        }
    }
}

// The top of the tree, the home folder and the folder of homes are rebuilt
// whole; another listed folder is emptied and listed again, its chosen
// content kept through the pending set; a folder not listed yet is listed.
void FileSystemController::refreshNode(TreeViewNode *node)
{
    const QString home = QDir::cleanPath(KVAppUser::homeFolder());
    const QString path = node ? node->fullPath() : QString();
    if (!node || node->parent() == mTree.mRootItem() || path == home || path == QFileInfo(home).path()) {
        refreshLocalView();
        return;
    }
    if (node->isAFile() || mLoading.contains(node))
        return;
    if (!node->isExpanded()) {
        startLoad(node);
        return;
    }
    keepChoiceBelow(path, false);
    forgetLoadsAtOrBelow(path);
    const int count = int(node->numberOfChildren());
    if (count > 0)
        beginRemoveRows(indexForPath(path), 0, count - 1);
    mTree.installChildren(node, {});
    node->setIsExpanded(false);
    if (count > 0)
        endRemoveRows();
    startLoad(node);
}

void FileSystemController::fetchchildrenForItem(TreeViewNode *item)
{
    if (!item || item->isAFile() || item->isExpanded() || mLoading.contains(item))
        return;
    startLoad(item);
}

void FileSystemController::startLoad(TreeViewNode *item)
{
    mLoading.insert(item);
    ++mRunning;
    Listing listing;
    listing.generation = mGeneration;
    listing.path = item->fullPath();
    listing.parentExcluded = item->isExcluded();
    listing.isVolumeRoot = mTopLevelPaths.contains(listing.path);
    listing.showHidden = BackupSetFiles::showHiddenFiles(mUserName);
    listing.systemNames = BackupSetFiles::systemNames();
    listing.userExclusions = mUserSpecifiedExclusion;
    listing.profileExclusions = mDefaultUserProfileExcludeFilesArray;
    listing.topLevelPaths = mTopLevelPaths;
    // A set of many entries is looked through on the worker: the copy
    // shares the tree's until the tree changes it.
    listing.pending = mTree.mBackupSet();
    listing.pendingChanges = mTree.pendingChanges();
    listing.sortColumn = mSortColumn;
    listing.sortOrder = mSortOrder;
    mPool.start([this, listing]() mutable {
        BackgroundPriority::applyToCurrentThread();
        const QString prefix = childPath(listing.path, QString());
        for (const QString &chosen : std::as_const(listing.pending)) {
            if (chosen.startsWith(prefix))
                listing.chosenBelow << chosen;
        }
        bool leftOut = false;
        const QList<TreeViewNode *> children = listFolder(listing, &leftOut);
        PendingReading reading;
        reading.changes = listing.pendingChanges;
        reading.states = pendingStatesOf(listing, children);
        takeChosenChildren(listing, children, reading);
        listing.pending.clear();
        listing.chosenBelow.clear();
        QMetaObject::invokeMethod(
            this, [this, listing, children, leftOut, reading] { installLoaded(listing, children, leftOut, reading); },
            Qt::QueuedConnection);
    });
}

// Runs on a worker thread: reads the folder one level deep and builds its
// nodes apart from the tree.
QList<TreeViewNode *> FileSystemController::listFolder(const Listing &listing, bool *leftOut)
{
    QList<TreeViewNode *> children;
    const QByteArray native = QFile::encodeName(listing.path);
    DIR *folder = ::opendir(native.constData());
    if (!folder) {
        KVAppTrace::log(QStringLiteral(" fetchAndProcessChildInBackground-FilePath:%1 :errorInfo: %2\n")
                            .arg(listing.path, QString::fromLocal8Bit(std::strerror(errno))));
        addMissingEntries(listing, children);
        return children;
    }
    const int descriptor = ::dirfd(folder);
    while (const dirent *entry = ::readdir(folder)) {
        const QByteArray rawName(entry->d_name);
        if (rawName == "." || rawName == "..")
            continue;
        if (!listing.showHidden && rawName.startsWith('.')) {
            *leftOut = true;
            continue;
        }
        const QString name = QFile::decodeName(rawName);
        const QString path = childPath(listing.path, name);
        if (listing.topLevelPaths.contains(path)) {
            *leftOut = true;
            continue; // shown at the top of the tree
        }
        if (listing.isVolumeRoot && endsWithEntry(path, listing.systemNames)) {
            *leftOut = true;
            continue;
        }
        struct stat info {};
        if (::fstatat(descriptor, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool isDir = S_ISDIR(info.st_mode);
        const QString sizeText = isDir ? QStringLiteral("-") : TRUtility::formatedFileSizeAsString(qulonglong(info.st_size));
        // Whole seconds, as the row shows the time: rows alike to the eye
        // are ordered by name. A time beyond what milliseconds hold has no
        // date.
        qint64 modified = TreeViewNode::kUndated;
        if (__builtin_mul_overflow(qint64(info.st_mtim.tv_sec), qint64(1000), &modified))
            modified = TreeViewNode::kUndated;
        auto *node = TreeViewNode::detachedChild(listing.path, name, TreeViewNode::Unchecked, isDir, sizeText, modified);
        node->mSize = isDir ? 0 : qint64(info.st_size);
        node->setIsExcluded(listing.parentExcluded
                            || matchesExclusionLists(path, listing.userExclusions, listing.profileExclusions));
        children << node;
    }
    ::closedir(folder);
    addMissingEntries(listing, children);
    sortChildren(children, listing.sortColumn, listing.sortOrder);
    return children;
}

// Stored entries that are gone from the disk stay in sight, greyed: the
// entry itself when it lay directly in the folder, else the missing folder
// on its way (shown without content).
void FileSystemController::addMissingEntries(const Listing &listing, QList<TreeViewNode *> &children)
{
    QSet<QString> present;
    for (const TreeViewNode *child : std::as_const(children))
        present.insert(child->fullPath());
    const QString prefix = childPath(listing.path, QString());
    for (const QString &chosen : listing.chosenBelow) {
        const QString name = chosen.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
        const QString path = prefix + name;
        const bool direct = path == chosen;
        if (name.isEmpty() || present.contains(path) || QFileInfo::exists(path))
            continue;
        auto *node = TreeViewNode::detachedChild(listing.path, name, TreeViewNode::Checked,
                                                 !direct || QFileInfo(name).suffix().isEmpty());
        node->setIsHistorySet(true);
        node->setIsExpanded(!direct);
        present.insert(path);
        children << node;
    }
}

// Runs on a worker thread: what the pending set of the listing's start
// says of each child, as TreeViewController::consumePendingState would.
QList<int> FileSystemController::pendingStatesOf(const Listing &listing, const QList<TreeViewNode *> &children)
{
    const QString prefix = childPath(listing.path, QString());
    QSet<QString> holdingChosen; // children with a chosen path below them
    for (const QString &chosen : listing.chosenBelow) {
        const qsizetype slash = chosen.indexOf(QLatin1Char('/'), prefix.size());
        if (slash > prefix.size())
            holdingChosen.insert(chosen.left(slash));
    }
    QList<int> states;
    states.reserve(children.size());
    for (const TreeViewNode *child : children) {
        const QString path = child->fullPath();
        states << (listing.pending.contains(path)      ? int(TreeViewNode::Checked)
                   : holdingChosen.contains(path)      ? int(TreeViewNode::Mixed)
                                                       : int(TreeViewNode::Unchecked));
    }
    return states;
}

// Runs on a worker thread: the pending set as it is once the children it
// chose join the tree.
void FileSystemController::takeChosenChildren(const Listing &listing, const QList<TreeViewNode *> &children, PendingReading &reading)
{
    QSet<QString> chosen;
    for (qsizetype row = 0; row < children.size(); ++row) {
        if (reading.states.at(row) == TreeViewNode::Checked)
            chosen.insert(children.at(row)->fullPath());
    }
    if (chosen.isEmpty())
        return;
    reading.choseAny = true;
    reading.remaining.reserve(listing.pending.size() - chosen.size());
    for (const QString &path : listing.pending) {
        if (!chosen.contains(path))
            reading.remaining.insert(path);
    }
}

void FileSystemController::installLoaded(const Listing &listing, QList<TreeViewNode *> children, bool leftOut,
                                         const PendingReading &reading)
{
    const QString &path = listing.path;
    TreeViewNode *folder = listing.generation == mGeneration ? mTree.nodeForPath(path) : nullptr;
    if (!folder || folder->isExpanded()) {
        qDeleteAll(children);
        return;
    }
    // A header was clicked while the folder was listed: its rows come in
    // the order asked last, and the states read for them go with them. A
    // long folder is sorted where orders are made, then comes back here.
    if (listing.sortColumn != mSortColumn || listing.sortOrder != mSortOrder) {
        Listing resorted = listing;
        resorted.sortColumn = mSortColumn;
        resorted.sortOrder = mSortOrder;
        const auto resort = [resorted](QList<TreeViewNode *> &children, PendingReading &reading) {
            const std::vector<size_t> places = placesOf(children, resorted.sortColumn, resorted.sortOrder);
            children = inPlaces(children, places);
            if (reading.states.size() == children.size())
                reading.states = inPlaces(reading.states, places);
        };
        PendingReading moved = reading;
        if (children.size() < kRowsSortedAside) {
            resort(children, moved);
            installLoaded(resorted, children, leftOut, moved);
            return;
        }
        orderAway([this, resorted, resort, children, leftOut, moved]() mutable {
            resort(children, moved);
            QMetaObject::invokeMethod(
                this, [this, resorted, children, leftOut, moved] { installLoaded(resorted, children, leftOut, moved); },
                Qt::QueuedConnection);
        });
        return;
    }
    mLoading.remove(folder);
    folder->setHasUnlistedChildren(leftOut);
    // The folder's state as it is now decides for its content (a box may
    // have been clicked while it was being listed); the chosen paths not
    // loaded yet are taken from the pending set in the same step, so that
    // the set never misses them.
    // The worker's reading of the pending set serves while the set is as it
    // was when the listing began; otherwise the set is asked child by child.
    const bool mixed = folder->checkState() == TreeViewNode::Mixed;
    const bool readingHolds = reading.changes == mTree.pendingChanges() && reading.states.size() == children.size();
    if (mixed && readingHolds) {
        for (qsizetype row = 0; row < children.size(); ++row)
            children[row]->setCheckBoxState(reading.states[row]);
        // The set replaced is let go on the store's worker: freeing a
        // hundred thousand paths takes the window's thread too long.
        if (reading.choseAny)
            mStore->letGo(mTree.exchangePending(reading.remaining));
    } else {
        const bool consult = mixed && mTree.hasPendingBelow(path);
        for (TreeViewNode *child : children)
            child->setCheckBoxState(consult ? mTree.consumePendingState(child->fullPath())
                                    : mixed ? TreeViewNode::Unchecked
                                            : folder->checkState());
    }
    const QModelIndex parentIndex = indexForPath(path);
    if (!children.isEmpty())
        beginInsertRows(parentIndex, 0, int(children.size()) - 1);
    mTree.installChildren(folder, children);
    if (!children.isEmpty())
        endInsertRows();
    else
        emit dataChanged(parentIndex, parentIndex);
    --mRunning;
    emit childrenLoaded(path);
    if (mRunning == 0)
        emit loadsFinished();
}

void FileSystemController::reloadData()
{
    if (mTree.mRootItem())
        emitDataChangedBelow(mTree.mRootItem(), {Qt::CheckStateRole});
}

void FileSystemController::reloadNode(TreeViewNode *node, bool withShownChildren)
{
    // The tick's own row and the folders above it; the rest of the tree,
    // which may show folders of 100,000 rows, did not change.
    for (TreeViewNode *up = node; up && up->parent(); up = up->parent()) {
        const QModelIndex row = createIndex(int(up->parent()->indexOfChild(up)), 0, up);
        emit dataChanged(row, row, {Qt::CheckStateRole});
    }
    if (node && withShownChildren)
        emitDataChangedBelow(node, {Qt::CheckStateRole});
}

void FileSystemController::emitDataChangedBelow(TreeViewNode *folder, const QList<int> &roles)
{
    if (folder->numberOfChildren() <= 0)
        return;
    mChangedRows->tell(folder == mTree.mRootItem() ? QModelIndex() : indexForPath(folder->fullPath()), roles);
}

// ================= sorting

// Folders before files in either order; within them by the column, then by
// name.
void FileSystemController::sortChildren(QList<TreeViewNode *> &children, int column, Qt::SortOrder order)
{
    children = inPlaces(children, placesOf(children, column, order));
}

std::vector<size_t> FileSystemController::placesOf(const QList<TreeViewNode *> &children, int column, Qt::SortOrder order)
{
    std::vector<BackupTreeOrder::Key> keys;
    keys.reserve(size_t(children.size()));
    for (const TreeViewNode *child : children)
        keys.push_back(BackupTreeOrder::keyOf(*child));
    return BackupTreeOrder::of(keys, column, order);
}

void FileSystemController::orderAway(std::function<void()> work)
{
    if (!mOrderQueue)
        mOrderQueue = std::make_unique<SerialQueue>(QStringLiteral("backupTreeOrder"));
    mOrderQueue->async(std::move(work));
}

struct FileSystemController::FolderOrder
{
    TreeViewNode *folder = nullptr;
    // The folder's children when the keys were copied: while the folder
    // still holds this very list, nothing was put in or taken out since
    // (the copy held here makes any change detach the folder's own).
    QList<TreeViewNode *> children;
    std::vector<BackupTreeOrder::Key> keys;
    std::vector<size_t> places;
};

// Every opened folder below the top level, whose order stays: the file
// system root, then the volumes.
void FileSystemController::collectOrders(TreeViewNode *folder, std::vector<FolderOrder> *orders, size_t *rows)
{
    const QList<TreeViewNode *> &children = folder->children();
    if (children.size() > 1) {
        FolderOrder order{folder, children, {}, {}};
        order.keys.reserve(size_t(children.size()));
        for (const TreeViewNode *child : children)
            order.keys.push_back(BackupTreeOrder::keyOf(*child));
        *rows += size_t(children.size());
        orders->push_back(std::move(order));
    }
    for (TreeViewNode *child : children)
        if (!child->isAFile() && child->isExpanded())
            collectOrders(child, orders, rows);
}

void FileSystemController::sort(int column, Qt::SortOrder order)
{
    // Folders listed from now on come in this order; the rows shown follow
    // once their order is made.
    mSortColumn = column;
    mSortOrder = order;
    const quint64 ticket = ++mSortTicket;
    if (!mTree.mRootItem())
        return;
    std::vector<FolderOrder> orders;
    size_t rows = 0;
    for (qsizetype row = 0; row < mTree.mRootItem()->numberOfChildren(); ++row) {
        TreeViewNode *top = mTree.mRootItem()->childAtIndex(row);
        if (top->isExpanded())
            collectOrders(top, &orders, &rows);
    }
    // A folder of 100,000 rows held the window's thread some 100 ms while
    // it was sorted there. A later click's order is the one placed.
    orderNowOrAside(
        this, mSortTicket, ticket, [this](std::function<void()> work) { orderAway(std::move(work)); }, rows,
        size_t(kRowsSortedAside), std::move(orders),
        [column, order](std::vector<FolderOrder> &orders) {
            for (FolderOrder &folder : orders)
                folder.places = BackupTreeOrder::of(folder.keys, column, order);
        },
        [this](const std::vector<FolderOrder> &orders) {
            placeOrders(orders);
            emit sorted();
        });
}

// The orders go in at once, in one layout change. A folder listed again
// or changed since its keys were copied holds another list, which is left
// as it is; a folder gone is never met in the walk (its pointer is only a
// key here).
void FileSystemController::placeOrders(const std::vector<FolderOrder> &orders)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<TreeViewNode *> tops;
    for (qsizetype row = 0; row < mTree.mRootItem()->numberOfChildren(); ++row) {
        TreeViewNode *top = mTree.mRootItem()->childAtIndex(row);
        if (top->isExpanded())
            tops.push_back(top);
    }
    const RowMoves<TreeViewNode> moves(
        orders, std::move(tops),
        [](const FolderOrder &order, TreeViewNode *folder) {
            const QList<TreeViewNode *> &children = folder->children();
            return order.children.isSharedWith(children) && order.places.size() == size_t(children.size());
        },
        [](TreeViewNode *folder, const std::vector<size_t> &places) { folder->reorderChildren(places); },
        [](TreeViewNode *folder, std::vector<TreeViewNode *> &folders) {
            for (TreeViewNode *child : folder->children())
                if (!child->isAFile() && child->isExpanded())
                    folders.push_back(child);
        });
    const QModelIndexList before = persistentIndexList();
    changePersistentIndexList(before, moves.moved(
                                          before,
                                          [this](const QModelIndex &index) -> const TreeViewNode * {
                                              const TreeViewNode *node = nodeForIndex(index);
                                              return node ? node->parent() : nullptr;
                                          },
                                          [this](int row, int column, void *pointer) { return createIndex(row, column, pointer); }));
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ================= exclusions

void FileSystemController::excludefilePath(TreeViewNode *node)
{
    if (!node || node == mTree.mRootItem())
        return;
    const QString path = node->fullPath();
    if (node->isExcluded()) {
        node->setIsExcluded(false);
        for (const QString &dictionary : {kUserExclusionDictionary, kProfileExclusionDictionary}) {
            if (!BackupSetFiles::writeExclusionEntry(mUserName, dictionary, path, 0))
                KVAppTrace::log(QStringLiteral("The exclusion of %1 could not be taken out of the settings").arg(path));
        }
        mDefaultUserProfileExcludeFilesArray.removeAll(path);
        mUserSpecifiedExclusion.removeAll(path);
    } else {
        node->setIsExcluded(true);
        const bool profileDefault = isPartOfUserSpecificDefaultExclusion(path);
        if (!BackupSetFiles::writeExclusionEntry(mUserName, profileDefault ? kProfileExclusionDictionary : kUserExclusionDictionary,
                                                 path, 1))
            KVAppTrace::log(QStringLiteral("The exclusion of %1 could not be written into the settings").arg(path));
        (profileDefault ? mDefaultUserProfileExcludeFilesArray : mUserSpecifiedExclusion).append(path);
    }
    excludeNode(node);
    const QModelIndex row = indexForPath(path);
    emit dataChanged(row, index(row.row(), columnCount() - 1, row.parent()));
    emitDataChangedBelow(node, {});
    emit exclusionToggled(path, node->isExcluded());
}

void FileSystemController::ExlucdeFiles(const QVariantMap &change)
{
    if (mUserName.isEmpty() || change.value(QStringLiteral("UserName")).toString() != mUserName)
        return;
    readExclusionLists();
    // A tree not built yet reads the lists when it is.
    if (!mTree.mRootItem())
        return;
    excludeNode(mTree.mRootItem());
    emitDataChangedBelow(mTree.mRootItem(), {});
}

void FileSystemController::excludeNode(TreeViewNode *node)
{
    if (!node || node->isAFile() || !node->isExpanded())
        return;
    const bool parentExcluded = node != mTree.mRootItem() && node->isExcluded();
    for (qsizetype row = 0; row < node->numberOfChildren(); ++row) {
        TreeViewNode *child = node->childAtIndex(row);
        child->setIsExcluded(parentExcluded
                             || matchesExclusionLists(child->fullPath(), mUserSpecifiedExclusion, mDefaultUserProfileExcludeFilesArray));
        excludeNode(child);
    }
}

bool FileSystemController::isPartOfUserSpecificDefaultExclusion(const QString &path) const
{
    return endsWithEntry(path, TRUtility::getUserProfileSpecificDefaultExclude(KVAppUser::homeFolder()));
}

bool FileSystemController::lockExcludeDetail() const
{
    return BackupSetFiles::isLockedByAdministrator(mUserName, QStringLiteral("exclude"));
}

QString FileSystemController::exclusionMenuTitle(const TreeViewNode *node)
{
    if (node->isExcluded())
        return node->isAFile() ? QStringLiteral("Remove this file from exclude") : QStringLiteral("Remove this folder from exclude");
    return node->isAFile() ? QStringLiteral("Exclude this file from backup") : QStringLiteral("Exclude this folder from backup");
}

QMenu *FileSystemController::rowMenu(QTreeView *outline, const QModelIndex &index, bool exclusionShown, bool exclusionAllowed)
{
    auto *menu = new QMenu(outline);
    TreeViewNode *node = index.isValid() ? nodeForIndex(index) : nullptr;
    // The actions find their row again by its path: the tree may have been
    // rebuilt while the menu was open.
    const QString path = node ? node->fullPath() : QString();
    QAction *refresh = menu->addAction(QStringLiteral("Refresh"), this, [this, outline, path] {
        TreeViewNode *target = path.isEmpty() ? nullptr : mTree.nodeForPath(path);
        refreshNode(target);
        if (target && mTree.nodeForPath(path) == target && !target->isExcluded())
            outline->expand(indexForPath(path));
    });
    refresh->setObjectName(QStringLiteral("refreshNode"));
    refresh->setEnabled(!node || !node->isAFile());
    QAction *exclude = menu->addAction(node ? exclusionMenuTitle(node) : QStringLiteral("Exclude this folder from backup"), this,
                                       [this, path] { excludefilePath(mTree.nodeForPath(path)); });
    exclude->setObjectName(QStringLiteral("excludefilePath"));
    exclude->setVisible(exclusionShown);
    // Without an account the exclusions have no settings to go to.
    exclude->setEnabled(node && exclusionAllowed && !mUserName.isEmpty() && !lockExcludeDetail());
    QAction *size = menu->addAction(QStringLiteral("Get Size"), this, [this, path] { getFolderSize(mTree.nodeForPath(path)); });
    size->setObjectName(QStringLiteral("getFolderSize"));
    size->setEnabled(node != nullptr);
    return menu;
}

// ================= sizes of rows

void FileSystemController::getFolderSize(TreeViewNode *node)
{
    if (!node || node == mTree.mRootItem())
        return;
    const QString path = node->fullPath();
    if (TRUtility::listMountedVolumesPaths().contains(path)) {
        didCalculateSizeofFolder(path, TRUtility::getFolderSize(path));
        return;
    }
    node->setFileSize(QStringLiteral("Calculating..."));
    const QModelIndex row = indexForPath(path);
    emit dataChanged(row.siblingAtColumn(Size), row.siblingAtColumn(Size));
    mSizes->startFolderSizeCalculation({path});
}

void FileSystemController::didCalculateSizeofFolder(const QString &path, quint64 size)
{
    TreeViewNode *node = mTree.nodeForPath(path);
    if (!node)
        return;
    node->setFileSize(TRUtility::formatedFileSizeAsString(size));
    const QModelIndex row = indexForPath(path);
    emit dataChanged(row.siblingAtColumn(Size), row.siblingAtColumn(Size));
}

// ================= the default set and drops

void FileSystemController::addDefaultBackupset()
{
    {
        // One save for all of them.
        const QScopedValueRollback hold(mSavesHeld, true);
        for (const char *name : kDefaultSetFolders) {
            const QString folder = KVAppUser::homeFolder() + QLatin1Char('/') + QLatin1String(name);
            if (QFileInfo(folder).isDir())
                mTree.addNodeWithPath(folder, true);
        }
    }
    saveDataToDisk();
}

void FileSystemController::addPathForBackup(const QString &path)
{
    // A plain folder or a missing path takes a folder's row (it sorts with
    // the folders); an existing item of any other kind a file's.
    mTree.addNodeWithPath(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), !TRUtility::isMacDirectory(path));
}

QStringList FileSystemController::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

Qt::DropActions FileSystemController::supportedDropActions() const
{
    return Qt::CopyAction | Qt::LinkAction;
}

bool FileSystemController::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int, const QModelIndex &) const
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

bool FileSystemController::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                        const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent) || (mDropGuard && !mDropGuard()))
        return false;
    {
        // One save, on the store's worker, for all of them.
        const QScopedValueRollback hold(mSavesHeld, true);
        for (const QUrl &url : data->urls()) {
            if (url.isLocalFile())
                addPathForBackup(url.toLocalFile());
        }
    }
    saveChangedSet();
    return true;
}

bool FileSystemController::isItemNotExcluded(const TreeViewNode *node) const
{
    if (!TRUtility::isDedupUser())
        return true;
    const TreeViewNode *parent = node->parent();
    const bool parentExcluded = parent && parent->isExcluded();
    if (!node->isExcluded())
        return !parentExcluded;
    return !parentExcluded && !mUserSpecifiedExclusion.contains(node->fullPath())
           && !mDefaultUserProfileExcludeFilesArray.contains(node->fullPath()) && node->fullPath() != QLatin1String("/");
}

void FileSystemController::readExclusionLists()
{
    mUserSpecifiedExclusion = BackupSetFiles::exclusionEntries(mUserName, QStringLiteral("User specified Exclusion"), false);
    mDefaultUserProfileExcludeFilesArray =
        BackupSetFiles::exclusionEntries(mUserName, QStringLiteral("User Profile Default Exclusion"), true);
}

// ================= the model

TreeViewNode *FileSystemController::nodeForIndex(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TreeViewNode *>(index.internalPointer()) : mTree.mRootItem();
}

QModelIndex FileSystemController::indexForPath(const QString &path) const
{
    TreeViewNode *node = mTree.nodeForPath(path);
    if (!node || !node->parent())
        return QModelIndex();
    return createIndex(int(node->parent()->indexOfChild(node)), 0, node);
}

QModelIndex FileSystemController::index(int row, int column, const QModelIndex &parent) const
{
    TreeViewNode *folder = nodeForIndex(parent);
    TreeViewNode *child = folder ? folder->childAtIndex(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex FileSystemController::parent(const QModelIndex &child) const
{
    TreeViewNode *node = nodeForIndex(child);
    if (!child.isValid() || !node->parent() || node->parent() == mTree.mRootItem())
        return QModelIndex();
    TreeViewNode *folder = node->parent();
    return createIndex(int(folder->parent()->indexOfChild(folder)), 0, folder);
}

int FileSystemController::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    TreeViewNode *folder = nodeForIndex(parent);
    return folder && !folder->isAFile() ? int(folder->numberOfChildren()) : 0;
}

int FileSystemController::columnCount(const QModelIndex &) const
{
    return 3;
}

bool FileSystemController::hasChildren(const QModelIndex &parent) const
{
    TreeViewNode *folder = nodeForIndex(parent);
    if (!folder || folder->isAFile() || parent.column() > 0)
        return false;
    return !folder->isExpanded() || folder->numberOfChildren() > 0;
}

bool FileSystemController::canFetchMore(const QModelIndex &parent) const
{
    TreeViewNode *folder = nodeForIndex(parent);
    return folder && !folder->isAFile() && !folder->isExpanded() && !mLoading.contains(folder);
}

void FileSystemController::fetchMore(const QModelIndex &parent)
{
    fetchchildrenForItem(nodeForIndex(parent));
}

QVariant FileSystemController::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const TreeViewNode *node = nodeForIndex(index);
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == FileName)
            return node->relativePath();
        if (index.column() == Size)
            return node->fileSize();
        return node->modificationDate().isValid() ? KVDisplayFormat::dateTime(node->modificationDate()) : QString();
    case Qt::CheckStateRole:
        if (index.column() != FileName)
            return {};
        return node->checkState() == TreeViewNode::Checked ? Qt::Checked
               : node->checkState() == TreeViewNode::Mixed ? Qt::PartiallyChecked
                                                           : Qt::Unchecked;
    case Qt::DecorationRole:
        if (index.column() != FileName)
            return {};
        return QApplication::style()->standardIcon(node->isAFile() ? QStyle::SP_FileIcon : QStyle::SP_DirIcon);
    case Qt::ForegroundRole:
        if (node->isExcluded())
            return QColor(239, 86, 88);
        return node->isHistorySet() ? QVariant(QColor(Qt::darkGray)) : QVariant();
    case Qt::ToolTipRole:
        return node->fullPath();
    default:
        return {};
    }
}

bool FileSystemController::setData(const QModelIndex &index, const QVariant &, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    mTree.toggleCheckboxStateforNode(nodeForIndex(index));
    return true;
}

Qt::ItemFlags FileSystemController::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    if (index.column() == FileName && isItemNotExcluded(nodeForIndex(index)))
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant FileSystemController::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList titles = {QStringLiteral("  My Local"), QStringLiteral("Size"), QStringLiteral("Date Modified")};
    return titles.value(section);
}

// ================= the stored set

BackupSetStore::Files FileSystemController::storedFiles() const
{
    const auto file = [this](const char *online, const char *local) {
        return BackupSetFiles::pathForApplicationFile(QLatin1String(mLocalSet ? local : online), mUserName);
    };
    BackupSetStore::Files files;
    files.set = pathForDataFile();
    files.history = pathForHistoryFile();
    files.sizes = file("BackupsetSizePath", "LocalBackupsetSizePath");
    files.companion = file("NewOnlineBackupsetSizePath", "NewLocalBackupsetSizePath");
    files.flag = file("BackupsetSizeFlagPath", "LocalBackupsetSizeFlagPath");
    files.dedupSizes = BackupSetFiles::pathForApplicationFile(QStringLiteral("DedupBackupsetSize"), mUserName);
    files.dedupOrder = BackupSetFiles::pathForApplicationFile(QStringLiteral("DedupBackupsetOrder"), mUserName);
    return files;
}

void FileSystemController::takeStoredSet(QSet<QString> stored)
{
    QSet<QString> earlier = mTree.mBackupSet();
    mTree.setMBackupSet(std::move(stored));
    mStore->letGo(std::move(earlier));
    readExclusionLists();
    rebuildTree(false);
}

void FileSystemController::loadDataFromDisk()
{
    ++mStoredSetReads;
    takeStoredSet(mStore->readNow(storedFiles()));
    saveDataToDisk();
}

void FileSystemController::loadDataFromDiskInBackground(std::function<void()> loaded, bool askForSizes)
{
    readStoredSetInBackground(true, askForSizes, false, [loaded = std::move(loaded)](QSet<QString>) {
        if (loaded)
            loaded();
    });
}

void FileSystemController::openStoredSetInBackground(std::function<void(QSet<QString> taken)> loaded)
{
    readStoredSetInBackground(true, false, true, std::move(loaded));
}

void FileSystemController::restoreStoredSetInBackground()
{
    readStoredSetInBackground(false, false, false, {});
}

void FileSystemController::readStoredSetInBackground(bool writeBack, bool askForSizes, bool copyTaken,
                                                     std::function<void(QSet<QString>)> loaded)
{
    const int read = ++mStoredSetReads;
    ++mBackgroundWork;
    mStore->used();
    mStore->run([this, files = storedFiles(), memo = mStore->memo(), read, writeBack, askForSizes, copyTaken,
                 loaded = std::move(loaded)]() -> std::function<void()> {
        QSet<QString> stored = BackupSetStore::readStored(files, *memo);
        // A copy of its own: the tree's set changes as folders are listed
        // and ticked, and a change of a shared one would copy it then, on
        // the window's thread.
        QSet<QString> copy;
        if (copyTaken) {
            copy = stored;
            copy.detach();
        }
        return [this, read, writeBack, askForSizes, loaded, stored = std::move(stored), copy = std::move(copy)]() mutable {
            --mBackgroundWork;
            // A later read (the set window opened meanwhile) has the newer word.
            if (read != mStoredSetReads) {
                mStore->letGo(std::move(stored));
                mStore->letGo(std::move(copy));
                return;
            }
            takeStoredSet(std::move(stored));
            // The tree takes ticks at once; the set is written again on the
            // worker meanwhile, ahead of any later save or read of it.
            if (writeBack)
                saveDataInBackground({}, askForSizes);
            if (loaded)
                loaded(std::move(copy));
        };
    });
}

void FileSystemController::addPathsToStoredSet(const QStringList &paths, std::function<void()> saved)
{
    // A read begun before this one is superseded: its answer would undo
    // the paths added here.
    ++mStoredSetReads;
    ++mBackgroundWork;
    mStore->read(storedFiles(), [this, paths, saved = std::move(saved)](QSet<QString> stored) {
        takeStoredSet(std::move(stored));
        {
            // Each added path would save the whole set on its own; the one
            // save after them writes it all, off the window's thread.
            const QScopedValueRollback hold(mSavesHeld, true);
            for (const QString &path : paths)
                addPathForBackup(path);
        }
        saveDataInBackground(saved);
        --mBackgroundWork;
    });
}

void FileSystemController::runOnStore(std::function<std::function<void()>()> work)
{
    ++mBackgroundWork;
    mStore->run([this, work = std::move(work)]() -> std::function<void()> {
        std::function<void()> answer = work();
        return [this, answer = std::move(answer)] {
            if (answer)
                answer();
            --mBackgroundWork;
        };
    });
}

std::function<QStringList()> FileSystemController::maskedSetLater() const
{
    auto snapshot = std::make_shared<const TreeViewController::ChosenSnapshot>(mTree.chosenSnapshot(true));
    return [snapshot] { return snapshot->paths(); };
}

bool FileSystemController::saveOrder(BackupSetStore::Save &save) const
{
    save.files = storedFiles();
    if (mUserName.isEmpty() || save.files.set.isEmpty())
        return false;
    save.userName = mUserName;
    // Only the loaded nodes are walked here; the paths are made and sorted
    // on the store's worker.
    save.setFromTree = std::make_shared<const TreeViewController::ChosenSnapshot>(mTree.chosenSnapshot(true));
    if (!save.files.history.isEmpty())
        save.chosenFromTree = std::make_shared<const TreeViewController::ChosenSnapshot>(mTree.chosenSnapshot(false));
    // A deduplicated online set is sized by its enumeration, from the
    // ordered set and records that only the online set has.
    save.sizes = mLocalSet || !mDedupServer || !BackupSetFiles::checkDedupStatusFromPlist(mUserName);
    save.dedup = !mLocalSet;
    save.rootLessExclusions = !mLocalSet;
    save.orderWaits = mDedupServer;
    return true;
}

void FileSystemController::saveDataToDisk()
{
    if (mSavesHeld)
        return;
    BackupSetStore::Save save;
    if (saveOrder(save) && mStore->saveNow(save))
        emit backupSetSavedAtPath(save.files.set);
}

void FileSystemController::saveChangedSet()
{
    if (!mSavesHeld)
        saveDataInBackground();
}

void FileSystemController::waitForStoredSet()
{
    while (mBackgroundWork > 0) {
        mStore->drain();
        QCoreApplication::sendPostedEvents(mStore);
    }
}

void FileSystemController::saveDataInBackground(std::function<void()> saved, bool askForSizes)
{
    BackupSetStore::Save save;
    if (!saveOrder(save)) {
        if (saved)
            saved();
        return;
    }
    save.askForSizes = askForSizes;
    const QString path = save.files.set;
    ++mBackgroundWork;
    mStore->save(save, [this, path, saved = std::move(saved)](bool written) {
        --mBackgroundWork;
        if (written)
            emit backupSetSavedAtPath(path);
        if (saved)
            saved();
    });
}
