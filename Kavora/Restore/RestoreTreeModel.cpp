#include "Kavora/Restore/RestoreTreeModel.h"

#include "Kavora/Controls/CustomHeaderView.h"
#include "Kavora/Restore/RestoreTreeOrder.h"
#include "CommonSources/Utility/OrderAside.h"
#include "CommonSources/Utility/RowMoves.h"
#include "Kavora/Restore/RestoreTreeRelease.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/SerialQueue.h"

#include <QEvent>
#include <QFont>
#include <QMouseEvent>
#include <QMimeData>
#include <QSet>
#include <QUrl>
#include <QHeaderView>
#include <QTreeView>

#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QTimeZone>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

Qt::CheckState qtState(int state)
{
    return state == 1 ? Qt::Checked : state == -1 ? Qt::PartiallyChecked : Qt::Unchecked;
}

// The listing's keys, made once: a key made for each look-up would cost a
// string for each of them on every entry.
const QString kFileName = QStringLiteral("FileName");
const QString kFileType = QStringLiteral("FileType");
const QString kFileSize = QStringLiteral("FileSize");
const QString kVersionInfo = QStringLiteral("VersionInfo");
const QString kModificationDate = QStringLiteral("FileModificationDate");

// The texts of an entry the tree takes, in one walk over its keys: a
// look-up of each walks the entry's map again, most of a folder's intake.
struct EntryTexts
{
    QString fileName;
    QString fileType;
    QString fileSize;
    QString versionInfo;
    QString modificationDate;

    explicit EntryTexts(const QVariantMap &entry)
    {
        for (auto at = entry.cbegin(); at != entry.cend(); ++at) {
            const QString &key = at.key();
            QString *text = key == kFileName           ? &fileName
                            : key == kFileType         ? &fileType
                            : key == kFileSize         ? &fileSize
                            : key == kVersionInfo      ? &versionInfo
                            : key == kModificationDate ? &modificationDate
                                                       : nullptr;
            if (text)
                *text = at.value().toString();
        }
    }
};

const QLatin1String kNightly("BackUp_nightly");

// Folders before files, each by name.
bool isBefore(const std::unique_ptr<RestoreTreeModel::Node> &a, const std::unique_ptr<RestoreTreeModel::Node> &b)
{
    return a->isFile != b->isFile ? !a->isFile : a->name.localeAwareCompare(b->name) < 0;
}

} // namespace

RestoreTreeModel::RestoreTreeModel(QObject *parent) : QAbstractItemModel(parent), mRelease(new RestoreTreeRelease(this))
{
    reset();
}

RestoreTreeModel::~RestoreTreeModel()
{
    // The nodes being made are told to this tree: it waits for the listing
    // being made, and the ones queued behind it end at once.
    mIntakeStopping = true;
    // An order still queued is overtaken: it is neither made nor placed.
    ++mSortTicket;
    mIntakeQueue.reset();
}

bool RestoreTreeModel::isSafeName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r')) && !name.contains(QChar(u'\0'));
}

QString RestoreTreeModel::restorablePath(const QString &name)
{
    QStringView path(name);
    while (path.startsWith(QLatin1Char('/')))
        path = path.mid(1);
    QStringView components = path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
    if (components.isEmpty() || name.contains(QChar(0)))
        return {};
    for (const QStringView component : components.split(QLatin1Char('/')))
        if (!isSafeName(component.toString()))
            return {};
    return path.toString();
}

bool RestoreTreeModel::isPlainName(const QString &name)
{
    return isSafeName(name) && std::none_of(name.cbegin(), name.cend(), isControl);
}

QString RestoreTreeModel::displayName(const QString &name)
{
    QString shown = name;
    std::replace_if(shown.begin(), shown.end(), isControl, QLatin1Char('?'));
    return shown;
}

bool RestoreTreeModel::isOlderSnapshotPath(const QString &path)
{
    return path.contains(QLatin1String("BackUp_nightly."));
}

void RestoreTreeModel::reset()
{
    beginResetModel();
    std::unique_ptr<Node> before = std::exchange(mRootItem, std::make_unique<Node>());
    KeptTicks kept = std::exchange(mKeptTicks, {});
    std::optional<KeptIndex> index = std::exchange(mKeptIndex, KeptIndex{});
    // A listing still being taken in, or an order still being made, is of
    // the tree that went.
    mIntakes.clear();
    ++mSortTicket;
    endResetModel();
    // No view names a node of the tree let go once the reset is told.
    mRelease->letGo(std::move(before));
    letGo(std::move(kept), std::move(index));
}

qsizetype RestoreTreeModel::nodesWaitingToBeFreed() const
{
    return mRelease->waiting();
}

void RestoreTreeModel::setPendingSelection(PendingTicks pending)
{
    letGo(std::exchange(mKeptTicks, std::move(pending.kept)), std::exchange(mKeptIndex, std::move(pending.index)));
}

void RestoreTreeModel::letGo(KeptTicks kept, std::optional<KeptIndex> index)
{
    if (kept.isEmpty() && (!index || (index->names.isEmpty() && index->below.isEmpty())))
        return;
    if (mKeptTicksRelease)
        mKeptTicksRelease({std::move(kept), std::move(index)});
}

// "yyyy-MM-dd HH:mm:ss" in UTC, as the server's dates are read
// (serverDateFromString, by hand: the format parser would cost seconds on
// a folder of 100,000 entries), of exactly that form with its separators
// and nothing after it. Invalid for any other text.
QDateTime RestoreTreeModel::listingTime(const QString &text)
{
    // The storage web server's listing gives local time as "yyyy/MM/dd
    // HH:mm:ss"; the tool's gives UTC as "yyyy-MM-dd HH:mm:ss".
    if (text.size() == 19 && text.at(4) == QLatin1Char('/'))
        return QDateTime::fromString(text, QStringLiteral("yyyy/MM/dd HH:mm:ss")).toUTC();
    if (text.size() != 19 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-') || text.at(10) != QLatin1Char(' ')
        || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
        return {};
    return TRUtility::serverDateFromString(text);
}

QString RestoreTreeModel::monthFirstAsListingText(const QString &text)
{
    if (text.size() != 19 || text.at(2) != QLatin1Char('/') || text.at(5) != QLatin1Char('/') || text.at(10) != QLatin1Char(' '))
        return {};
    return text.mid(6, 4) + QLatin1Char('-') + text.left(2) + QLatin1Char('-') + text.mid(3, 2) + text.mid(10);
}

QDateTime RestoreTreeModel::monthFirstTime(const QString &text)
{
    if (const QString listing = monthFirstAsListingText(text); !listing.isEmpty())
        return listingTime(listing);
    return QDateTime::fromString(text, QStringLiteral("MM/dd/yyyy HH:mm:ss"));
}

RestoreTreeModel::Nodes RestoreTreeModel::nodesOf(const QString &folderPath, const QVariantList &entries, int sortColumn,
                                                  Qt::SortOrder sortOrder)
{
    Nodes children;
    children.reserve(size_t(entries.size()));
    for (const QVariant &value : entries) {
        const EntryTexts entry(value.toMap());
        // The entry's name is the listed folder, "/" and the child's name:
        // below the top, the item's path itself (shared, not made again).
        const QString &fileName = entry.fileName;
        const QString name = fileName.mid(folderPath.size() + 1);
        // The account's own folder of session logs, kept beside the
        // computers' backups, is nothing the user backed up.
        if (folderPath.isEmpty() && name == QLatin1String("backup_restore_logs_do_not_delete"))
            continue;
        auto node = std::make_unique<Node>();
        node->name = name;
        node->isSafe = isSafeName(name);
        node->itemPath = folderPath.isEmpty() ? name : fileName;
        node->isFile = entry.fileType == QLatin1String("F");
        node->size = entry.fileSize.toLongLong();
        node->version = entry.versionInfo.toLongLong();
        node->modified = listingTime(entry.modificationDate);
        node->fetched = node->isFile || !node->isSafe;
        children.push_back(std::move(node));
    }
    sortNodes(children, sortColumn, sortOrder);
    return children;
}

void RestoreTreeModel::addChildren(const QString &folderPath, QVariantList entries, Taken taken)
{
    const auto tell = [&taken](bool inTree) {
        if (taken)
            taken(inTree);
    };
    Node *folder = nodeForPath(folderPath);
    if (!folder || folder->isFile) {
        tell(false);
        return;
    }
    // The last listing of a folder is the one it shows.
    const quint64 ticket = ++mLastTicket;
    mIntakes.insert(folderPath, ticket);
    if (entries.size() < kEntriesTakenAside) {
        tell(takeListing(folderPath, ticket, nodesOf(folderPath, entries, mSortColumn, mSortOrder), mSortColumn, mSortOrder));
        return;
    }
    // The view asks for no other listing of the folder meanwhile.
    startListingOf(folder);
    if (!mIntakeQueue)
        mIntakeQueue = std::make_unique<SerialQueue>(QStringLiteral("restoreTreeIntake"));
    mIntakeQueue->async([this, folderPath, ticket, list = std::move(entries), column = mSortColumn, order = mSortOrder, taken = std::move(taken)]() mutable {
        // The entries go with this item, here as well: the 100,000 entries
        // of a folder are some million blocks, whose freeing and merging
        // held the window's thread for 200 ms.
        if (mIntakeStopping)
            return;
        auto children = std::make_shared<Nodes>(nodesOf(folderPath, list, column, order));
        // Let go here, not on the window's thread, when this is their last
        // share.
        list = {};
        // The tree waits for this thread before it goes (its destructor),
        // so it is there to be told. The one who was to be told goes along
        // and is told on the window's thread.
        QMetaObject::invokeMethod(
            this, [this, folderPath, ticket, children, column, order, taken = std::move(taken)] { landListing(folderPath, ticket, children, column, order, taken); },
            Qt::QueuedConnection);
    });
}

void RestoreTreeModel::landListing(const QString &folderPath, quint64 ticket, const std::shared_ptr<Nodes> &children, int column,
                                   Qt::SortOrder order, const Taken &taken)
{
    if ((column != mSortColumn || order != mSortOrder) && mIntakes.value(folderPath) == ticket) {
        // A header clicked while the nodes were made: they are put in its
        // order where they were made, out of any view's sight still.
        mIntakeQueue->async([this, folderPath, ticket, children, column = mSortColumn, order = mSortOrder, taken] {
            if (mIntakeStopping)
                return;
            sortNodes(*children, column, order);
            QMetaObject::invokeMethod(
                this, [this, folderPath, ticket, children, column, order, taken] { landListing(folderPath, ticket, children, column, order, taken); },
                Qt::QueuedConnection);
        });
        return;
    }
    const bool inTree = takeListing(folderPath, ticket, std::move(*children), column, order);
    if (taken)
        taken(inTree);
}

bool RestoreTreeModel::takeListing(const QString &folderPath, quint64 ticket, Nodes children, int sortColumn,
                                   Qt::SortOrder sortOrder)
{
    Node *folder = mIntakes.value(folderPath) == ticket ? nodeForPath(folderPath) : nullptr;
    if (!folder || folder->isFile) {
        // Never in the tree: no view names them.
        mRelease->letGo(std::move(children));
        return false;
    }
    mIntakes.remove(folderPath);
    // A header clicked while the nodes were made (landListing has long
    // listings put in its order aside).
    if (sortColumn != mSortColumn || sortOrder != mSortOrder)
        sortNodes(children, mSortColumn, mSortOrder);
    const QModelIndex parentIndex = indexOf(folder);
    if (!children.empty())
        removePlaceholder(folder);
    if (!folder->children.empty()) {
        // Listings of the folders that go with them would land in the new
        // folders of the same names.
        dropIntakes(folderPath);
        beginRemoveRows(parentIndex, 0, int(folder->children.size()) - 1);
        Nodes before = std::move(folder->children);
        folder->children.clear();
        folder->childrenTicket = ++mLastTicket;
        endRemoveRows();
        mRelease->letGo(std::move(before));
    }
    // The folder's tick as it is now, whenever the nodes were made.
    for (const auto &node : children) {
        node->checkState = folder->checkState == 1 && node->isSafe ? 1 : 0;
        node->parent = folder;
    }
    const bool setChanged = takeKeptTicks(folderPath, children);
    folder->fetching = false;
    folder->fetched = true;
    if (!children.empty()) {
        beginInsertRows(parentIndex, 0, int(children.size()) - 1);
        folder->children = std::move(children);
        folder->childrenTicket = ++mLastTicket;
        endInsertRows();
    } else {
        emit dataChanged(parentIndex, parentIndex);
        showPlaceholder(folder, folder == mRootItem.get() ? mEmptyTopMessage : mEmptyFolderMessage);
    }
    // Items of the saved set no longer on the account leave it.
    if (setChanged)
        emit checkStatesChanged();
    return true;
}

void RestoreTreeModel::dropIntakes(const QString &folderPath)
{
    const QString below = folderPath + QLatin1Char('/');
    mIntakes.removeIf([&](const auto &intake) {
        return folderPath.isEmpty() ? !intake.key().isEmpty() : intake.key().startsWith(below);
    });
}

bool RestoreTreeModel::refreshFolder(const QString &itemPath)
{
    Node *folder = nodeForPath(itemPath);
    if (!folder || folder->isFile || !folder->fetched)
        return false;
    if (folder->checkState == -1)
        keepTicksBelow(folder);
    // The listings still being taken in are of what goes now.
    mIntakes.remove(itemPath);
    dropIntakes(itemPath);
    if (!folder->children.empty()) {
        beginRemoveRows(indexOf(folder), 0, int(folder->children.size()) - 1);
        std::vector<std::unique_ptr<Node>> before = std::move(folder->children);
        folder->children.clear();
        folder->childrenTicket = ++mLastTicket;
        endRemoveRows();
        mRelease->letGo(std::move(before));
    }
    folder->fetched = false;
    startListingOf(folder);
    emit listingRequested(folder->itemPath);
    return true;
}

void RestoreTreeModel::keepTicksBelow(const Node *folder)
{
    forgetKeptIndex();
    for (const auto &child : folder->children) {
        if (child->checkState == 1 && child->isSafe)
            mKeptTicks.insert(child->itemPath, {{QStringLiteral("FileName"), QLatin1Char('/') + child->itemPath},
                                                {QStringLiteral("FileType"), child->isFile ? QStringLiteral("File") : QStringLiteral("Folder")},
                                                {QStringLiteral("fileSize"), QString::number(child->size)}});
        else if (child->checkState == -1)
            keepTicksBelow(child.get());
    }
}

// One look over the kept ticks, each key taken apart without a string
// made for it: an item of the folder kept ticked is ticked (and no longer
// kept: the tree holds it), one with kept items below it partly ticked,
// and a kept item whose folder's new listing lacks the way to it was
// deleted or renamed on the server: it is no longer there to restore.
// Looked up item by item, a folder of 100,000 entries meeting a saved set
// as large cost a search of the kept ticks for each entry.
bool RestoreTreeModel::takeKeptTicks(const QString &folderPath, const std::vector<std::unique_ptr<Node>> &children)
{
    if (mKeptTicks.isEmpty())
        return false;
    if (mKeptIndex && takeIndexedTicks(folderPath, children))
        return false;
    // The look over every kept tick removes some: the index says no more.
    forgetKeptIndex();
    const QString prefix = folderPath.isEmpty() ? QString() : folderPath + QLatin1Char('/');
    QHash<QStringView, Node *> byName;
    byName.reserve(qsizetype(children.size()));
    for (const auto &child : children)
        byName.insert(QStringView(child->name), child.get());
    enum class Kept { Stays, Taken, Gone };
    // What becomes of a kept key, and the child of the folder it is or
    // lies below.
    const auto verdict = [&](const QString &key) -> std::pair<Kept, Node *> {
        if (!key.startsWith(prefix))
            return {Kept::Stays, nullptr};
        const QStringView rest = QStringView(key).mid(prefix.size());
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        const QStringView first = slash < 0 ? rest : rest.first(slash);
        if (first.isEmpty())
            return {Kept::Stays, nullptr};
        Node *child = byName.value(first);
        if (!child)
            return {Kept::Gone, nullptr};
        return {slash < 0 ? Kept::Taken : Kept::Stays, child};
    };
    qsizetype leaving = 0;
    bool gone = false;
    for (auto at = mKeptTicks.cbegin(); at != mKeptTicks.cend(); ++at) {
        const auto [kept, child] = verdict(at.key());
        if (kept == Kept::Taken)
            child->checkState = 1;
        else if (child && child->checkState == 0)
            child->checkState = -1;
        leaving += kept == Kept::Stays ? 0 : 1;
        gone = gone || kept == Kept::Gone;
    }
    if (leaving == 0)
        return false;
    if (leaving < mKeptTicks.size() / 2) {
        mKeptTicks.removeIf([&](const auto &kept) { return verdict(kept.key()).first != Kept::Stays; });
        return gone;
    }
    // Most of the kept ticks leave (a saved set's items in the folder just
    // listed): the few that stay make a new set, and the old one goes as a
    // whole to where it is freed, not key by key here.
    KeptTicks staying;
    staying.reserve(mKeptTicks.size() - leaving);
    for (auto at = mKeptTicks.cbegin(); at != mKeptTicks.cend(); ++at)
        if (verdict(at.key()).first == Kept::Stays)
            staying.insert(at.key(), at.value());
    letGoKeptTicks(std::exchange(mKeptTicks, std::move(staying)));
    return gone;
}

// The index of the saved set names the folder's kept items in the order
// they were saved, which is most often the listing's own: the two are
// walked side by side, and the folders among the items say how many kept
// items lie below them. When every kept item below the folder is found so,
// none is gone, and those of the folder itself leave the kept ticks.
bool RestoreTreeModel::takeIndexedTicks(const QString &folderPath, const std::vector<std::unique_ptr<Node>> &children)
{
    KeptIndex &index = *mKeptIndex;
    const qsizetype below = index.below.value(folderPath);
    if (below == 0)
        return true;
    // Not a copy: the names of a saved set's folder were made where the set
    // was read, and go back there to be freed.
    const auto listed = index.names.constFind(folderPath);
    const QStringList noNames;
    const QStringList &names = listed != index.names.cend() ? *listed : noNames;
    const QString prefix = folderPath.isEmpty() ? QString() : folderPath + QLatin1Char('/');
    qsizetype next = 0;
    qsizetype found = 0;
    std::vector<const Node *> taken;
    for (const auto &child : children) {
        // An item out of the saved order is looked up by its path.
        bool kept = next < names.size() && names.at(next) == child->name;
        if (kept)
            ++next;
        else if (!names.isEmpty())
            kept = mKeptTicks.contains(prefix + child->name);
        if (kept) {
            child->checkState = 1;
            taken.push_back(child.get());
        }
        if (const qsizetype inside = child->isFile ? 0 : index.below.value(child->itemPath); inside > 0) {
            found += inside;
            if (child->checkState == 0)
                child->checkState = -1;
        }
    }
    found += qsizetype(taken.size());
    if (found != below)
        return false;
    if (taken.empty())
        return true;
    if (qsizetype(taken.size()) == mKeptTicks.size()) {
        // The saved set was this folder's items: it goes as a whole.
        letGo(std::exchange(mKeptTicks, {}), std::exchange(mKeptIndex, KeptIndex{}));
        return true;
    }
    for (const Node *child : taken)
        mKeptTicks.remove(prefix + child->name);
    KeptIndex folderNames;
    folderNames.names.insert(folderPath, index.names.take(folderPath));
    letGo({}, std::move(folderNames));
    // The folder and every folder above it hold so many fewer.
    for (QStringView folder = folderPath;; folder = folder.first(std::max<qsizetype>(0, folder.lastIndexOf(QLatin1Char('/'))))) {
        const QString key = folder.toString();
        if (qsizetype &count = index.below[key]; (count -= qsizetype(taken.size())) <= 0)
            index.below.remove(key);
        if (folder.isEmpty())
            break;
    }
    return true;
}

void RestoreTreeModel::forgetKeptTicksBelow(const QString &itemPath)
{
    forgetKeptIndex();
    const QString below = itemPath + QLatin1Char('/');
    mKeptTicks.removeIf([&](const auto &kept) { return kept.key().startsWith(below); });
}

void RestoreTreeModel::listingFailed(const QString &folderPath, const QString &message)
{
    // A listing of it still being taken in came before this one.
    mIntakes.remove(folderPath);
    if (Node *folder = nodeForPath(folderPath)) {
        folder->fetching = false;
        folder->fetched = false;
        if (folder->children.empty())
            showPlaceholder(folder, message);
    }
}

QString RestoreTreeModel::listingFailureText(const QString &error)
{
    // A tool's error may run over many lines, or very long: the row shows
    // its start, the status line the whole.
    constexpr qsizetype kShown = 160;
    const QString first = error.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed().left(kShown);
    return first.isEmpty() ? tr("This could not be listed. Open the folder again or Refresh to try again.")
                           : tr("This could not be listed (%1). Open the folder again or Refresh to try again.").arg(displayName(first));
}

void RestoreTreeModel::listingStarted(const QString &folderPath)
{
    if (Node *folder = nodeForPath(folderPath); folder && !folder->isFile)
        startListingOf(folder);
}

void RestoreTreeModel::startListingOf(Node *folder)
{
    folder->fetching = true;
    if (folder->children.empty())
        showPlaceholder(folder, mDummyMessage);
}

void RestoreTreeModel::setEmptyMessages(const QString &top, const QString &folder)
{
    mEmptyTopMessage = top;
    mEmptyFolderMessage = folder;
}

const RestoreTreeModel::Node *RestoreTreeModel::mDummyNode(const QString &folderPath) const
{
    const Node *folder = nodeForPath(folderPath);
    return folder ? folder->placeholder.get() : nullptr;
}

void RestoreTreeModel::showPlaceholder(Node *folder, const QString &message)
{
    if (message.isEmpty()) {
        removePlaceholder(folder);
        return;
    }
    if (Node *shown = folder->placeholder.get()) {
        if (shown->name != message) {
            shown->name = message;
            const QModelIndex at = createIndex(0, NameColumn, shown);
            emit dataChanged(at, at);
        }
        return;
    }
    beginInsertRows(indexOf(folder), 0, 0);
    auto row = std::make_unique<Node>();
    row->name = message;
    row->isPlaceholder = true;
    // No item: every action on an item asks isSafe first, so none is
    // offered on this row (its empty path is the account's top).
    row->isSafe = false;
    // No folder: nothing to list or open below it.
    row->isFile = true;
    row->fetched = true;
    row->parent = folder;
    folder->placeholder = std::move(row);
    endInsertRows();
}

void RestoreTreeModel::removePlaceholder(Node *folder)
{
    if (!folder->placeholder)
        return;
    beginRemoveRows(indexOf(folder), 0, 0);
    std::unique_ptr<Node> gone = std::move(folder->placeholder);
    endRemoveRows();
}

RestoreTreeModel::Node *RestoreTreeModel::nodeForPath(const QString &itemPath) const
{
    Node *node = mRootItem.get();
    if (itemPath.isEmpty())
        return node;
    for (Node *at = node; at;) {
        Node *next = nullptr;
        for (const auto &child : at->children) {
            if (child->itemPath == itemPath)
                return child.get();
            if (!child->isFile && itemPath.startsWith(child->itemPath + QLatin1Char('/')))
                next = child.get();
        }
        at = next;
    }
    return nullptr;
}

QModelIndex RestoreTreeModel::indexForPath(const QString &itemPath) const
{
    Node *node = nodeForPath(itemPath);
    return node ? indexOf(node) : QModelIndex();
}

bool RestoreTreeModel::isFetched(const QString &itemPath) const
{
    const Node *node = nodeForPath(itemPath);
    return node && node->fetched;
}

RestoreTreeModel::Chosen RestoreTreeModel::chosenItems() const
{
    Chosen chosen;
    collect(mRootItem.get(), &chosen.items);
    chosen.kept = mKeptTicks;
    return chosen;
}

std::vector<RestoreTreeModel::ChosenItem> RestoreTreeModel::getAllSelectedNode() const
{
    Chosen chosen = chosenItems();
    std::vector<ChosenItem> items = std::move(chosen.items);
    items.reserve(items.size() + size_t(chosen.kept.size()));
    for (auto kept = chosen.kept.cbegin(); kept != chosen.kept.cend(); ++kept)
        items.push_back({kept.key(), kept.value().value(QStringLiteral("FileType")).toString() == QLatin1String("File"),
                         kept.value().value(QStringLiteral("fileSize")).toLongLong(), 0});
    return items;
}

bool RestoreTreeModel::hasChosenItems() const
{
    // A folder partly ticked has something ticked or kept below it.
    return !mKeptTicks.isEmpty() || std::any_of(mRootItem->children.cbegin(), mRootItem->children.cend(), [](const auto &child) {
               return (child->checkState == 1 && child->isSafe) || child->checkState == -1;
           });
}

QVariantList RestoreTreeModel::recordsOf(const Chosen &chosen, bool withVersions)
{
    QVariantList records;
    records.reserve(qsizetype(chosen.items.size()) + chosen.kept.size());
    for (const ChosenItem &item : chosen.items) {
        QVariantMap record{{QStringLiteral("FileName"), QLatin1Char('/') + item.itemPath},
                           {QStringLiteral("FileType"), item.isFile ? QStringLiteral("File") : QStringLiteral("Folder")},
                           {QStringLiteral("fileSize"), QString::number(item.size)}};
        // A folder's files are found at the snapshot's moment by the daemon.
        if (withVersions && item.isFile && item.version > 0)
            record.insert(QStringLiteral("fileVersion"), QString::number(item.version));
        records.append(record);
    }
    for (const QVariantMap &kept : chosen.kept)
        records.append(kept);
    return records;
}

RestoreTreeModel::PendingTicks RestoreTreeModel::pendingTicksOf(const QVariantList &records)
{
    PendingTicks pending;
    KeptTicks &kept = pending.kept;
    KeptIndex index;
    bool indexed = true;
    kept.reserve(records.size());
    for (const QVariant &value : records) {
        const QVariantMap record = value.toMap();
        const QString itemPath = record.value(QStringLiteral("FileName")).toString().mid(1);
        if (itemPath.isEmpty())
            continue;
        const qsizetype before = kept.size();
        kept.insert(itemPath, record);
        // A name saved twice is one item.
        if (kept.size() == before)
            continue;
        indexed = indexed && !itemPath.startsWith(QLatin1Char('/')) && !itemPath.endsWith(QLatin1Char('/'))
                  && !itemPath.contains(QLatin1String("//"));
        if (!indexed)
            continue;
        const qsizetype slash = itemPath.lastIndexOf(QLatin1Char('/'));
        index.names[slash < 0 ? QString() : itemPath.left(slash)].append(itemPath.mid(slash + 1));
        for (qsizetype at = slash;; at = itemPath.lastIndexOf(QLatin1Char('/'), at - 1)) {
            ++index.below[at < 0 ? QString() : itemPath.left(at)];
            if (at <= 0)
                break;
        }
    }
    if (indexed)
        pending.index = std::move(index);
    return pending;
}

void RestoreTreeModel::removeNodesWithPathArray(const QStringList &itemPaths)
{
    // The items, and every folder above one of them.
    QSet<QStringView> gone;
    QSet<QStringView> above;
    gone.reserve(itemPaths.size());
    for (const QString &itemPath : itemPaths) {
        if (itemPath.isEmpty())
            continue;
        gone.insert(QStringView(itemPath));
        for (qsizetype slash = itemPath.lastIndexOf(QLatin1Char('/')); slash > 0; slash = itemPath.lastIndexOf(QLatin1Char('/'), slash - 1))
            above.insert(QStringView(itemPath).first(slash));
    }
    // A kept tick goes with its item or a folder above it.
    const auto isGone = [&gone](QStringView path) {
        for (;;) {
            if (gone.contains(path))
                return true;
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            if (slash <= 0)
                return false;
            path = path.first(slash);
        }
    };
    if (!gone.isEmpty()) {
        forgetKeptIndex();
        mKeptTicks.removeIf([&](const auto &kept) { return isGone(QStringView(kept.key())); });
        untickGone(mRootItem.get(), gone, above);
    }
    // A folder whose pending items all went is no longer partly ticked.
    for (const auto &child : mRootItem->children)
        refreshPartialStates(child.get());
    emit checkStatesChanged();
}

bool RestoreTreeModel::untickGone(Node *folder, const QSet<QStringView> &gone, const QSet<QStringView> &above)
{
    bool changed = false;
    // The rows unticked side by side are told changed at once: many of a
    // folder's items leaving would otherwise be as many signals, each a
    // look of every view at its rows.
    int runFrom = -1;
    const auto tell = [&](int end) {
        if (runFrom >= 0)
            emit dataChanged(createIndex(runFrom, NameColumn, folder->children[size_t(runFrom)].get()),
                             createIndex(end - 1, NameColumn, folder->children[size_t(end - 1)].get()), {Qt::CheckStateRole});
        runFrom = -1;
    };
    for (size_t row = 0; row < folder->children.size(); ++row) {
        Node *child = folder->children[row].get();
        if (gone.contains(QStringView(child->itemPath))) {
            if (child->checkState == 0 || !child->isSafe) {
                tell(int(row));
                continue;
            }
            child->checkState = 0;
            if (runFrom < 0)
                runFrom = int(row);
            setDescendants(child, 0);
            changed = true;
            continue;
        }
        tell(int(row));
        if (!child->isFile && above.contains(QStringView(child->itemPath)) && untickGone(child, gone, above)) {
            updateState(child, int(row));
            changed = true;
        }
    }
    tell(int(folder->children.size()));
    return changed;
}

void RestoreTreeModel::removeAllNode()
{
    letGo(std::exchange(mKeptTicks, {}), std::exchange(mKeptIndex, KeptIndex{}));
    for (const auto &child : mRootItem->children)
        setSubtree(child.get(), 0);
    emit checkStatesChanged();
}

// Folders not listed yet hold their ticks as pending paths only: their
// partial state follows from what is still pending below them.
void RestoreTreeModel::refreshPartialStates(Node *node)
{
    if (node->checkState != -1)
        return;
    for (const auto &child : node->children)
        refreshPartialStates(child.get());
    if (!node->fetched && node->children.empty() && !hasKeptBelow(node->itemPath)) {
        node->checkState = 0;
        updateAncestors(node->parent);
        const QModelIndex at = indexOf(node);
        emit dataChanged(at, at, {Qt::CheckStateRole});
    }
}

bool RestoreTreeModel::hasKeptBelow(const QString &itemPath) const
{
    const QString below = itemPath + QLatin1Char('/');
    return std::any_of(mKeptTicks.keyBegin(), mKeptTicks.keyEnd(), [&](const QString &kept) { return kept.startsWith(below); });
}

void RestoreTreeModel::collect(const Node *node, std::vector<ChosenItem> *items) const
{
    for (const auto &child : node->children) {
        if (child->checkState == 1 && child->isSafe)
            items->push_back({child->itemPath, child->isFile, child->size, child->version});
        else if (child->checkState == -1)
            collect(child.get(), items);
    }
}

RestoreTreeModel::Node *RestoreTreeModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : mRootItem.get();
}

QModelIndex RestoreTreeModel::indexOf(Node *node, int column) const
{
    if (!node || !node->parent)
        return {};
    if (node->isPlaceholder)
        return createIndex(0, column, node);
    const auto &siblings = node->parent->children;
    const auto at = std::find_if(siblings.cbegin(), siblings.cend(), [node](const auto &child) { return child.get() == node; });
    return createIndex(int(at - siblings.cbegin()), column, node);
}

QModelIndex RestoreTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const Node *folder = nodeOf(parent);
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    if (folder->children.empty() && folder->placeholder && row == 0)
        return createIndex(0, column, folder->placeholder.get());
    if (row >= int(folder->children.size()))
        return {};
    return createIndex(row, column, folder->children[size_t(row)].get());
}

QModelIndex RestoreTreeModel::parent(const QModelIndex &child) const
{
    return child.isValid() ? indexOf(nodeOf(child)->parent) : QModelIndex();
}

int RestoreTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    const Node *folder = nodeOf(parent);
    return folder->children.empty() && folder->placeholder ? 1 : int(folder->children.size());
}

int RestoreTreeModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant RestoreTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Node *node = nodeOf(index);
    if (node->isPlaceholder) {
        if (role == Qt::DisplayRole && index.column() == NameColumn)
            return node->name;
        if (role == Qt::FontRole) {
            QFont font;
            font.setItalic(true);
            return font;
        }
        return {};
    }
    if (role == Qt::CheckStateRole && index.column() == NameColumn && node->isSafe)
        return qtState(node->checkState);
    if (role == Qt::ToolTipRole && !node->isSafe)
        return tr("This name cannot be restored safely: it holds \"..\", \"/\" or a line break.");
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case NameColumn:
        if (!node->isSafe)
            return displayName(node->name) + tr(" (cannot be restored)");
        return displayName(shownSnapshotName(node->name));
    case SizeColumn:
        return node->isFile ? TRUtility::formatedFileSizeAsString(node->size) : QString();
    case VersionColumn:
        return node->isFile && node->version > 0 ? QString::number(node->version) : QString();
    default:
        return node->modified.isValid() ? KVDisplayFormat::dateTime(node->modified.toLocalTime()) : QString();
    }
}

bool RestoreTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Node *node = nodeOf(index);
    if (!index.isValid() || role != Qt::CheckStateRole || !node->isSafe || node->isPlaceholder)
        return false;
    // A tick or untick of a folder decides for everything below it.
    forgetKeptTicksBelow(node->itemPath);
    setSubtree(node, value.toInt() == Qt::Checked ? 1 : 0);
    updateAncestors(node->parent);
    emit checkStatesChanged();
    return true;
}

void RestoreTreeModel::setSubtree(Node *node, int state)
{
    if (!node->isSafe)
        return;
    node->checkState = state;
    const QModelIndex at = indexOf(node);
    emit dataChanged(at, at, {Qt::CheckStateRole});
    setDescendants(node, state);
}

// One change signal per folder for all its children: a folder of 100,000
// entries would otherwise look each child's row up again.
void RestoreTreeModel::setDescendants(Node *folder, int state)
{
    if (folder->children.empty())
        return;
    for (const auto &child : folder->children) {
        if (!child->isSafe)
            continue;
        child->checkState = state;
        setDescendants(child.get(), state);
    }
    const int last = int(folder->children.size()) - 1;
    emit dataChanged(createIndex(0, NameColumn, folder->children.front().get()),
                     createIndex(last, NameColumn, folder->children.back().get()), {Qt::CheckStateRole});
}

void RestoreTreeModel::updateAncestors(Node *node)
{
    for (; node && node->parent; node = node->parent)
        updateState(node, indexOf(node).row());
}

void RestoreTreeModel::updateState(Node *node, int row)
{
    // Names that cannot be restored neither make a folder partly
    // ticked nor keep it from being wholly ticked.
    int safe = 0, ticked = 0, touched = 0;
    for (const auto &child : node->children) {
        safe += child->isSafe ? 1 : 0;
        ticked += child->isSafe && child->checkState == 1 ? 1 : 0;
        touched += child->checkState != 0 ? 1 : 0;
    }
    node->checkState = safe > 0 && ticked == safe ? 1 : touched > 0 ? -1 : 0;
    const QModelIndex at = createIndex(row, NameColumn, node);
    emit dataChanged(at, at, {Qt::CheckStateRole});
}

Qt::ItemFlags RestoreTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A message, shown as no item is: greyed, never chosen.
    if (nodeOf(index)->isPlaceholder)
        return Qt::ItemNeverHasChildren;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (nodeOf(index)->isSafe && index.column() == NameColumn)
        flags |= Qt::ItemIsUserCheckable;
    if (nodeOf(index)->isSafe && mDragOut)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

RestoreTreeOrder::Key RestoreTreeModel::keyOf(const Node &node)
{
    return {node.name, node.size, node.modified, node.version};
}

void RestoreTreeModel::sortNodes(Nodes &children, int column, Qt::SortOrder order)
{
    if (column < 0) {
        // The tool lists a folder in order already, most often: one look
        // over it spares the sort's many comparisons.
        if (!std::is_sorted(children.cbegin(), children.cend(), isBefore))
            std::stable_sort(children.begin(), children.end(), isBefore);
        // An older account's snapshot folders, then its other computers'
        // folders, stand above the rest.
        TRUtility::moveSnapshotFoldersToTop(children.begin(), children.end(),
                                            [](const std::unique_ptr<Node> &node) -> const QString & { return node->name; });
        return;
    }
    std::vector<RestoreTreeOrder::Key> keys;
    keys.reserve(children.size());
    for (const auto &child : children)
        keys.push_back(keyOf(*child));
    const std::vector<size_t> places = RestoreTreeOrder::of(keys, column, order);
    Nodes sorted;
    sorted.reserve(children.size());
    for (const size_t at : places)
        sorted.push_back(std::move(children[at]));
    children = std::move(sorted);
}

// Every listed level with more than one row, its rows' keys copied.
void RestoreTreeModel::collectOrders(Node *folder, std::vector<FolderOrder> *orders, size_t *rows)
{
    if (folder->children.size() > 1) {
        FolderOrder order{folder, folder->childrenTicket, {}, {}};
        order.keys.reserve(folder->children.size());
        for (const auto &child : folder->children)
            order.keys.push_back(keyOf(*child));
        *rows += folder->children.size();
        orders->push_back(std::move(order));
    }
    for (const auto &child : folder->children)
        if (!child->children.empty())
            collectOrders(child.get(), orders, rows);
}

void RestoreTreeModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount || !mRootItem)
        return;
    // Listings taken in from now on come in this order; the rows shown
    // follow when their order is made.
    mSortColumn = column;
    mSortOrder = order;
    const quint64 ticket = ++mSortTicket;
    std::vector<FolderOrder> orders;
    size_t rows = 0;
    collectOrders(mRootItem.get(), &orders, &rows);
    // The rows' order is made where long listings' nodes are made, from
    // copies of their keys: a folder of 100,000 rows held the window's
    // thread for some 100 ms. A later click's order is the one placed.
    if (rows >= size_t(kEntriesTakenAside) && !mIntakeQueue)
        mIntakeQueue = std::make_unique<SerialQueue>(QStringLiteral("restoreTreeIntake"));
    orderNowOrAside(
        this, mSortTicket, ticket, [this](std::function<void()> work) { mIntakeQueue->async(std::move(work)); }, rows,
        size_t(kEntriesTakenAside), std::move(orders),
        [column, order](std::vector<FolderOrder> &orders) {
            for (FolderOrder &folder : orders)
                folder.places = RestoreTreeOrder::of(folder.keys, column, order);
        },
        [this](const std::vector<FolderOrder> &orders) {
            placeOrders(orders);
            emit sorted();
        });
}

// The orders go in at once. A folder listed again since its keys were
// taken holds other rows, which came in the order asked already; one gone
// is not met in the walk.
void RestoreTreeModel::placeOrders(const std::vector<FolderOrder> &orders)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const RowMoves<Node> moves(
        orders, {mRootItem.get()},
        [](const FolderOrder &order, Node *folder) {
            return order.ticket == folder->childrenTicket && order.places.size() == folder->children.size();
        },
        [](Node *folder, const std::vector<size_t> &places) {
            Nodes sorted;
            sorted.reserve(folder->children.size());
            for (const size_t at : places)
                sorted.push_back(std::move(folder->children[at]));
            folder->children = std::move(sorted);
        },
        [](Node *folder, std::vector<Node *> &folders) {
            for (const auto &child : folder->children)
                if (!child->children.empty())
                    folders.push_back(child.get());
        });
    const QModelIndexList before = persistentIndexList();
    changePersistentIndexList(before, moves.moved(
                                          before, [this](const QModelIndex &index) -> const Node * { return nodeOf(index)->parent; },
                                          [this](int row, int column, void *pointer) { return createIndex(row, column, pointer); }));
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QStringList RestoreTreeModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData *RestoreTreeModel::mimeData(const QModelIndexList &indexes) const
{
    if (!mDragOut)
        return nullptr;
    QStringList itemPaths;
    for (const QModelIndex &index : indexes) {
        const Node *node = index.isValid() ? nodeOf(index) : nullptr;
        if (!node || !node->isSafe || node->isPlaceholder)
            return nullptr;
        if (!itemPaths.contains(node->itemPath))
            itemPaths.append(node->itemPath);
    }
    if (itemPaths.isEmpty())
        return nullptr;
    const QList<QUrl> urls = mDragOut(itemPaths);
    if (urls.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

QVariant RestoreTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return tr("Name");
    case SizeColumn:
        return tr("Size");
    case VersionColumn:
        return tr("Version");
    default:
        return tr("Date Modified");
    }
}

bool RestoreTreeModel::hasChildren(const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    if (!parent.isValid())
        return !node->children.empty() || node->placeholder;
    return !node->isFile && node->isSafe && (!node->fetched || !node->children.empty() || node->placeholder);
}

bool RestoreTreeModel::canFetchMore(const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    return parent.isValid() && !node->isFile && node->isSafe && !node->fetched && !node->fetching;
}

void RestoreTreeModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    Node *node = nodeOf(parent);
    startListingOf(node);
    emit listingRequested(node->itemPath);
}

QString RestoreTreeModel::shownSnapshotName(const QString &name) const
{
    if (mLoginName.isEmpty() || !name.contains(kNightly))
        return name;
    return QString(name).replace(mLoginName, mAccountName);
}

QString RestoreTreeModel::snapshotRecordPath(const QString &fileName) const
{
    return snapshotNames().recordPath(fileName);
}

QString RestoreTreeModel::SnapshotNames::recordPath(const QString &fileName) const
{
    if (login.isEmpty() || !fileName.contains(kNightly))
        return fileName;
    // Only the snapshot folder's own name carries the sign-in name: what
    // lies below it is the computer's path and stays as it is.
    const bool rooted = fileName.startsWith(QLatin1Char('/'));
    const QString rest = rooted ? fileName.mid(1) : fileName;
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    QString folder = slash < 0 ? rest : rest.left(slash);
    if (folder.contains(kNightly))
        folder.replace(login, account);
    return (rooted ? QStringLiteral("/") : QString()) + folder + (slash < 0 ? QString() : rest.mid(slash));
}

void RestoreTreeModel::setSnapshotNames(const QString &loginName, const QString &accountName)
{
    if (loginName == mLoginName && accountName == mAccountName)
        return;
    mLoginName = loginName == accountName ? QString() : loginName;
    mAccountName = accountName;
    if (rowCount() > 0)
        emit dataChanged(index(0, NameColumn), index(rowCount() - 1, NameColumn), {Qt::DisplayRole});
}

namespace {

// Keeps the name column as wide as the free width of the outline, and wider
// when the open folders' names need it (the outline then scrolls across): a
// name deep in the tree is read whole, never cut to "...".
// A double click opens a closed folder and closes an open one with every
// folder below it; a click beside the rows takes the selection away.
class OutlineClicks : public QObject
{
public:
    explicit OutlineClicks(QTreeView *outline) : QObject(outline), mOutline(outline)
    {
        outline->setExpandsOnDoubleClick(false);
        outline->viewport()->installEventFilter(this);
        connect(outline, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
            const QModelIndex row = index.siblingAtColumn(0);
            if (!mOutline->isExpanded(row)) {
                mOutline->expand(row);
                return;
            }
            collapseBelow(row);
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto *press = static_cast<QMouseEvent *>(event);
            if (!mOutline->indexAt(press->position().toPoint()).isValid())
                mOutline->clearSelection();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void collapseBelow(const QModelIndex &folder)
    {
        const QAbstractItemModel *model = mOutline->model();
        for (int row = 0; row < model->rowCount(folder); ++row) {
            const QModelIndex child = model->index(row, 0, folder);
            if (mOutline->isExpanded(child))
                collapseBelow(child);
        }
        mOutline->collapse(folder);
    }

    QTreeView *mOutline;
};

class NameColumnFit : public QObject
{
public:
    NameColumnFit(QTreeView *outline, int nameColumn) : QObject(outline), mOutline(outline), mNameColumn(nameColumn)
    {
        outline->viewport()->installEventFilter(this);
        const auto later = [this] { fitSoon(); };
        connect(outline, &QTreeView::expanded, this, later);
        connect(outline, &QTreeView::collapsed, this, later);
        QAbstractItemModel *model = outline->model();
        connect(model, &QAbstractItemModel::rowsInserted, this, later);
        connect(model, &QAbstractItemModel::rowsRemoved, this, later);
        connect(model, &QAbstractItemModel::modelReset, this, later);
        connect(model, &QAbstractItemModel::layoutChanged, this, later);
        connect(model, &QAbstractItemModel::dataChanged, this, later);
        connect(outline->header(), &QHeaderView::sectionResized, this, [this](int section) {
            if (section != mNameColumn)
                fitSoon();
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // At once: a picture of the outline may be taken right after it.
        if (event->type() == QEvent::Resize)
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    // Once the events of the moment are handled: a listing inserts its rows
    // one parent at a time.
    void fitSoon()
    {
        if (!std::exchange(mPending, true))
            QMetaObject::invokeMethod(this, [this] { fit(); }, Qt::QueuedConnection);
    }

    void fit()
    {
        mPending = false;
        QHeaderView *header = mOutline->header();
        int others = 0;
        for (int section = 0; section < header->count(); ++section)
            if (section != mNameColumn && !header->isSectionHidden(section))
                others += header->sectionSize(section);
        const int free = mOutline->viewport()->width() - others;
        mOutline->resizeColumnToContents(mNameColumn);
        if (header->sectionSize(mNameColumn) < free)
            header->resizeSection(mNameColumn, free);
    }

    QTreeView *mOutline;
    int mNameColumn;
    bool mPending = false;
};

} // namespace

void RestoreTreeModel::showIn(QTreeView *outline)
{
    CustomHeaderView::placeOn(outline);
    outline->setModel(this);
    outline->header()->setSectionResizeMode(NameColumn, QHeaderView::Interactive);
    outline->header()->setStretchLastSection(false);
    new NameColumnFit(outline, NameColumn);
    // Just wide enough for "999.99 MB", a date with its time and the
    // header: the names get the rest, which a deep folder's indentation and
    // the restore set beside the tree both take from.
    outline->setColumnWidth(SizeColumn, 80);
    outline->setColumnWidth(DateColumn, 150);
    outline->setColumnWidth(VersionColumn, 60);
    // A header click sorts; until then the listing's order stands (no
    // column is marked).
    outline->header()->setSortIndicator(mSortColumn, mSortOrder);
    outline->header()->setSortIndicatorShown(true);
    outline->header()->setSectionsClickable(true);
    outline->setSortingEnabled(true);
    outline->setDragEnabled(true);
    outline->setDragDropMode(QAbstractItemView::DragOnly);
    outline->setDefaultDropAction(Qt::CopyAction);
    new OutlineClicks(outline);
    connect(outline, &QTreeView::collapsed, this, &RestoreTreeModel::forgetEmptyListing);
}

void RestoreTreeModel::forgetEmptyListing(const QModelIndex &folderIndex)
{
    // A folder listed empty is listed again when next opened: something may
    // have been backed up into it since. Only a closed one, since the
    // outline asks every open folder to fetch at each layout.
    if (!folderIndex.isValid())
        return;
    Node *folder = nodeOf(folderIndex);
    if (!folder->isFile && folder->isSafe && folder->fetched && !folder->fetching && folder->children.empty())
        folder->fetched = false;
}
