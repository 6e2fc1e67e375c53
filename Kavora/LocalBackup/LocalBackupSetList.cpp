#include "Kavora/LocalBackup/LocalBackupSetList.h"

#include "Kavora/Backup/BackupPageHost.h"
#include "Kavora/Backup/BackupsetViewController.h"
#include "Kavora/Backup/FileSystemController.h"
#include "Kavora/Backup/FolderEnumerator.h"
#include "Kavora/Backup/KVDisplayPath.h"
#include "Kavora/LocalBackup/LocalBackupSetOrder.h"
#include "CommonSources/Utility/OrderAside.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/PropertyList.h"
#include "Platform/SerialQueue.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QItemSelection>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTextEdit>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kPathRole = Qt::UserRole;

const QColor kCannotBackUpColour(239, 86, 88);

// The table never orders its rows itself: its own sort, asked by a
// caller, leaves them as they stand, in the order made last.
class SetRow : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &) const override { return false; }
};

QString lockedText()
{
    return TRLocalizedString(QStringLiteral("Local backup is in progress. To modify backupset, please stop current backup "
                                            "operation or wait until it is completed."));
}

} // namespace

QString LocalBackupSetList::dateText(const QDateTime &date)
{
    return date.isValid() ? date.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")) : QString();
}

LocalBackupSetList::LocalBackupSetList(BackupPageHost *host, QTreeWidget *table, QLabel *totals, QLabel *emptyLabel, QObject *parent)
    : QObject(parent), mHost(host), mTable(table), mTotals(totals), mEmptyLabel(emptyLabel), mTableMenu(new QMenu(table)),
      mSizes(new FolderEnumerator(this))
{
    connect(&mTimer, &QTimer::timeout, this, [this] { UpdateLocalBackupSetSize(true); });
    // The header shows and takes the order, and the rows follow once it is
    // made (aside for a long list): the table does not sort by itself.
    mTable->setSortingEnabled(false);
    mTable->header()->setSortIndicatorShown(true);
    mTable->header()->setSectionsClickable(true);
    mTable->header()->setSortIndicator(NameColumn, Qt::AscendingOrder);
    connect(mTable->header(), &QHeaderView::sortIndicatorChanged, this, &LocalBackupSetList::orderRows);
    // Rows of one line each: the view need not measure every row above one
    // it shows (some 5 s for a selection of 100,000 rows just put in).
    mTable->setUniformRowHeights(true);
    // The columns sized to their texts measure the rows in sight and some
    // around them, as the backup tree's do, not the first thousand after
    // each order placed.
    mTable->header()->setResizeContentsPrecision(FileSystemController::kRowsMeasuredForWidth);
    mTable->setAcceptDrops(true);
    mTable->viewport()->setAcceptDrops(true);
    mTable->setDropIndicatorShown(true);
    mTable->viewport()->installEventFilter(this);
    mTable->installEventFilter(this);
    mTable->setContextMenuPolicy(Qt::CustomContextMenu);
    mTableMenu->setObjectName(QStringLiteral("localBackupSetMenu"));
    mTableMenu->addAction(tr("Remove Selected Items"), this, &LocalBackupSetList::removeSelectedItems);
    mTableMenu->addAction(tr("Remove All Items"), this, &LocalBackupSetList::removeAllItems);
    connect(mTable, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        mTableMenu->actions().at(0)->setEnabled(!mTable->selectedItems().isEmpty());
        mTableMenu->actions().at(1)->setEnabled(mTable->topLevelItemCount() > 0);
        mTableMenu->popup(mTable->viewport()->mapToGlobal(at));
    });
    mSizes->shouldEnumerateFolder(true);
    connect(mSizes, &FolderEnumerator::didCalculateSizeofFolder, this, &LocalBackupSetList::sizeMeasured);
}

LocalBackupSetList::~LocalBackupSetList()
{
    // An order still being made is dropped, and its answer never comes.
    ++mSortTicket;
    ++mRefreshTicket;
    mOrderQueue.reset();
    mRefreshQueue.reset();
    delete mFileListingPanel;
}

struct LocalBackupSetList::Ordering
{
    QList<QTreeWidgetItem *> rows;
    std::shared_ptr<const std::vector<LocalBackupSetOrder::Key>> keys;
    std::vector<size_t> places;
    // The keys in the order made, for the next order.
    std::shared_ptr<const std::vector<LocalBackupSetOrder::Key>> orderedKeys;
    int column = NameColumn;
    Qt::SortOrder order = Qt::AscendingOrder;
};

void LocalBackupSetList::orderRows()
{
    if (!mTable || !mKeys)
        return;
    const quint64 ticket = ++mSortTicket;
    // The rows and their keys as the list holds them, shared, not copied:
    // reaching 100,000 items one by one held the window's thread some
    // 150 ms.
    auto ordering = std::make_shared<Ordering>();
    ordering->column = mTable->header()->sortIndicatorSection();
    ordering->order = mTable->header()->sortIndicatorOrder();
    ordering->rows = mRows;
    ordering->keys = mKeys;
    const auto make = [](Ordering &ordering) {
        ordering.places = LocalBackupSetOrder::of(*ordering.keys, ordering.column, ordering.order);
        auto ordered = std::make_shared<std::vector<LocalBackupSetOrder::Key>>();
        ordered->reserve(ordering.places.size());
        for (const size_t place : ordering.places)
            ordered->push_back(ordering.keys->at(place));
        ordering.orderedKeys = std::move(ordered);
        ordering.keys.reset();
    };
    if (mRows.size() < kRowsSortedAside) {
        make(*ordering);
        placeOrder(*ordering);
        emit sorted();
        return;
    }
    // A set of 100,000 items held the window's thread for some 100 ms while
    // the table sorted itself. An order asked later, or a rebuild, wins.
    if (!mOrderQueue)
        mOrderQueue = std::make_unique<SerialQueue>(QStringLiteral("localBackupSetOrder"));
    orderAside(
        this, mSortTicket, ticket, [this](std::function<void()> work) { mOrderQueue->async(std::move(work)); },
        [ordering, make] { make(*ordering); },
        [this, ordering] {
            placeOrder(*ordering);
            emit sorted();
        });
}

// The rows go in again in their new order, in one removal and one
// insertion, with the selection, the current row and the scroll kept: the
// table's own sort, even comparing places only, took some 150 ms for
// 100,000 rows, reaching each row's item many times over.
void LocalBackupSetList::placeOrder(const Ordering &ordering)
{
    if (!mTable || mTable->topLevelItemCount() != ordering.rows.size())
        return;
    QList<QTreeWidgetItem *> ordered;
    ordered.reserve(ordering.rows.size());
    std::vector<int> newRow(ordering.places.size());
    for (size_t place = 0; place < ordering.places.size(); ++place) {
        ordered << ordering.rows.at(qsizetype(ordering.places[place]));
        newRow[ordering.places[place]] = int(place);
    }
    const int current = mTable->currentIndex().isValid() ? mTable->currentIndex().row() : -1;
    QList<int> selected;
    for (const QModelIndex &index : mTable->selectionModel()->selectedIndexes())
        if (index.column() == NameColumn)
            selected << newRow[size_t(index.row())];
    const int scrolled = mTable->verticalScrollBar()->value();
    mTable->invisibleRootItem()->takeChildren();
    mTable->addTopLevelItems(ordered);
    mRows = ordered;
    mKeys = ordering.orderedKeys;
    selectRows(selected);
    // The list stays where it was scrolled to, as a sort leaves it: scrolled
    // to the current row, the view would lay all rows out at once.
    const bool autoScroll = mTable->hasAutoScroll();
    mTable->setAutoScroll(false);
    if (current >= 0)
        mTable->selectionModel()->setCurrentIndex(mTable->model()->index(newRow[size_t(current)], 0), QItemSelectionModel::NoUpdate);
    mTable->setAutoScroll(autoScroll);
    mTable->verticalScrollBar()->setValue(scrolled);
}

// One selection of runs of rows next to each other: a row selected on its
// own is found by a search through all rows, and tells the view again.
void LocalBackupSetList::selectRows(QList<int> rows)
{
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    QAbstractItemModel *model = mTable->model();
    for (qsizetype first = 0; first < rows.size();) {
        qsizetype last = first;
        while (last + 1 < rows.size() && rows.at(last + 1) == rows.at(last) + 1)
            ++last;
        selection.select(model->index(rows.at(first), 0), model->index(rows.at(last), model->columnCount() - 1));
        first = last + 1;
    }
    // With the table's updates held, the view does not lay out all rows
    // just put in (some 70 ms for 100,000) to find which part of it to
    // paint again: it paints it all later, and lays the rows out then.
    const bool updates = mTable->updatesEnabled();
    mTable->setUpdatesEnabled(false);
    mTable->selectionModel()->select(selection, QItemSelectionModel::Select);
    mTable->setUpdatesEnabled(updates);
}

QString LocalBackupSetList::accountFile(const QString &key) const
{
    return KVAppUser::homePath(key, {mHost->accountUserName()});
}

QStringList LocalBackupSetList::localBackupSet() const
{
    return PropertyList::readFile(accountFile(QStringLiteral("LocalBackupsetPath"))).toStringList();
}

void LocalBackupSetList::startBackupSetTimer()
{
    stopTimer();
    mTimer.start(kRefreshIntervalMs);
}

void LocalBackupSetList::stopTimer()
{
    mTimer.stop();
}

struct LocalBackupSetList::Survey
{
    // Asked.
    QString setPath;
    QString sizePath;
    QString statusPath;
    bool fromTimer = false;
    // An item was missing at the last refresh: a tick rebuilds anyway.
    bool missingBefore = false;
    // The header's order: the rows are made in it.
    int column = NameColumn;
    Qt::SortOrder order = Qt::AscendingOrder;
    // Found.
    bool allExist = true;
    bool rebuild = false;
    bool emptySet = false;
    // Sizes stored for items no longer in the set.
    bool stale = false;
    bool cannotBackUp = false;
    quint64 total = 0;
    QStringList unknown;
    // Owned here until they land in the table.
    QList<QTreeWidgetItem *> rows;
    std::shared_ptr<std::vector<LocalBackupSetOrder::Key>> keys;

    ~Survey() { qDeleteAll(rows); }
};

std::shared_ptr<LocalBackupSetList::Survey> LocalBackupSetList::surveyAsked(bool fromTimer)
{
    auto asked = std::make_shared<Survey>();
    asked->setPath = accountFile(QStringLiteral("LocalBackupsetPath"));
    asked->sizePath = accountFile(QStringLiteral("LocalBackupsetSizePath"));
    asked->statusPath = accountFile(QStringLiteral("NewLocalBackupsetSizePath"));
    asked->fromTimer = fromTimer;
    asked->missingBefore = shouldUpdateFileCount;
    asked->column = mTable->header()->sortIndicatorSection();
    asked->order = mTable->header()->sortIndicatorOrder();
    return asked;
}

void LocalBackupSetList::survey(Survey &survey)
{
    const QStringList set = PropertyList::readFile(survey.setPath).toStringList();
    survey.allExist = std::all_of(set.cbegin(), set.cend(), [](const QString &path) { return QFileInfo::exists(path); });
    if (survey.allExist && survey.fromTimer && !survey.missingBefore) {
        // On a tick only the items' presence is looked at, unless the
        // daemon wrote new sizes lately.
        const QFileInfo sizeFile(survey.sizePath);
        if (!sizeFile.exists() || sizeFile.lastModified().msecsTo(QDateTime::currentDateTime()) > kRecentSizeFileMs)
            return;
    }
    survey.rebuild = true;
    survey.emptySet = set.isEmpty();
    if (survey.emptySet)
        return;
    const QVariantMap sizes = PropertyList::readFile(survey.sizePath).toMap();
    // Looked up in a hash: a set of 100,000 items looked through for each
    // of its sizes held the window's thread for minutes.
    const QSet<QString> inSet(set.cbegin(), set.cend());
    survey.stale = std::any_of(sizes.keyBegin(), sizes.keyEnd(), [&](const QString &path) { return !inSet.contains(path); });
    const QVariantMap status = PropertyList::readFile(survey.statusPath).toMap();
    QList<QTreeWidgetItem *> folders;
    QList<QTreeWidgetItem *> files;
    std::vector<LocalBackupSetOrder::Key> folderKeys;
    std::vector<LocalBackupSetOrder::Key> fileKeys;
    for (const QString &path : set) {
        const QFileInfo item(path);
        auto *row = new SetRow;
        row->setText(NameColumn, KVDisplayPath::shown(path));
        row->setToolTip(NameColumn, path);
        row->setData(NameColumn, kPathRole, path);
        row->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
        LocalBackupSetOrder::Key key;
        key.path = path;
        key.folder = item.isDir();
        if (!item.exists()) {
            row->setText(SizeColumn, tr("File/Folder is missing"));
            files << row;
            fileKeys.push_back(std::move(key));
            continue;
        }
        // An item the tree window has not sized yet is measured here.
        const QString stored = sizes.value(path, QStringLiteral("--")).toString();
        const QVariant record = status.value(path);
        const bool canBackup = record.typeId() != QMetaType::QVariantMap || !record.toMap().contains(QStringLiteral("fileStatus"))
                               || record.toMap().value(QStringLiteral("fileStatus")).toBool();
        if (!canBackup) {
            survey.cannotBackUp = true;
            row->setForeground(NameColumn, kCannotBackUpColour);
            row->setToolTip(NameColumn, tr("%1\nThe backup service cannot read this item.").arg(path));
        }
        const bool known = stored != QLatin1String("--");
        row->setText(SizeColumn, canBackup ? BackupsetViewController::sizeText(stored) : QString());
        key.size = known ? stored.toLongLong() : -1;
        const QDateTime modified = item.lastModified();
        row->setText(DateColumn, dateText(modified));
        key.modified = modified.toMSecsSinceEpoch();
        if (known)
            survey.total += stored.toULongLong();
        else
            survey.unknown << path;
        (key.folder ? folders : files) << row;
        (key.folder ? folderKeys : fileKeys).push_back(std::move(key));
    }
    // Folders, then files, in the set's order, put in the header's order
    // from there: a second pass over 100,000 rows in the table, to order
    // them there, held the window's thread some 120 ms more.
    const QList<QTreeWidgetItem *> listed = folders + files;
    std::vector<LocalBackupSetOrder::Key> keys = std::move(folderKeys);
    keys.insert(keys.end(), std::make_move_iterator(fileKeys.begin()), std::make_move_iterator(fileKeys.end()));
    const std::vector<size_t> places = LocalBackupSetOrder::of(keys, survey.column, survey.order);
    survey.keys = std::make_shared<std::vector<LocalBackupSetOrder::Key>>();
    survey.keys->reserve(keys.size());
    survey.rows.reserve(listed.size());
    for (const size_t place : places) {
        survey.rows << listed.at(qsizetype(place));
        survey.keys->push_back(std::move(keys[place]));
    }
}

void LocalBackupSetList::UpdateLocalBackupSetSize(bool fromTimer)
{
    if (!mTable)
        return;
    if (fromTimer) {
        refreshAside(true);
        return;
    }
    const std::shared_ptr<Survey> asked = surveyAsked(false);
    // A refresh under way aside is overtaken by this one.
    ++mRefreshTicket;
    survey(*asked);
    land(*asked);
}

void LocalBackupSetList::refreshAside(bool fromTimer)
{
    // A tick finding one still under way leaves it be: ticks would pile up
    // behind a slow disk.
    if (fromTimer && mRefreshAside != 0 && mRefreshAside == mRefreshTicket)
        return;
    const quint64 ticket = ++mRefreshTicket;
    mRefreshAside = ticket;
    if (!mRefreshQueue)
        mRefreshQueue = std::make_unique<SerialQueue>(QStringLiteral("localBackupSetRefresh"));
    const std::shared_ptr<Survey> asked = surveyAsked(fromTimer);
    orderAside(
        this, mRefreshTicket, ticket, [this](std::function<void()> work) { mRefreshQueue->async(std::move(work)); },
        [asked] { survey(*asked); },
        [this, asked] {
            mRefreshAside = 0;
            land(*asked);
            if (asked->fromTimer)
                emit ticked();
        });
}

// The rows taken out of the table are deleted on a worker: freeing
// 100,000 items on the window's thread, and the heap's merge of their
// blocks at the next large allocation, held it some 110 ms.
void LocalBackupSetList::letGo(QList<QTreeWidgetItem *> rows)
{
    if (rows.isEmpty())
        return;
    if (rows.size() < kRowsSortedAside) {
        qDeleteAll(rows);
        return;
    }
    if (!mRefreshQueue)
        mRefreshQueue = std::make_unique<SerialQueue>(QStringLiteral("localBackupSetRefresh"));
    mRefreshQueue->async([rows = std::move(rows)] { qDeleteAll(rows); });
}

void LocalBackupSetList::land(Survey &survey)
{
    if (!mTable)
        return;
    if (!survey.allExist) {
        mShowFDAControls = false;
        if (!shouldUpdateFileCount) {
            shouldUpdateFileCount = true;
            KVAppTrace::log(QStringLiteral("FILE_MISSING_LOCAL:Set FileUpdateFlag"));
        }
    }
    if (!survey.rebuild)
        return;
    mShowFDAControls = survey.cannotBackUp;
    const QString sizePath = accountFile(QStringLiteral("LocalBackupsetSizePath"));
    if (survey.emptySet) {
        PropertyList::writeFile(sizePath, QVariantMap());
        // An order being made is for rows that go now.
        ++mSortTicket;
        letGo(mTable->invisibleRootItem()->takeChildren());
        mRows.clear();
        mKeys.reset();
        mEmptyLabel->show();
        mTotals->hide();
        if (shouldUpdateFileCount) {
            KVAppTrace::log(QStringLiteral("FILE_MISSING_LOCAL:Reset FileUpdateFlag"));
            shouldUpdateFileCount = false;
        }
        emit refreshed();
        return;
    }
    if (survey.stale) {
        // Read again here: a size measured since the survey stays.
        QVariantMap sizes = PropertyList::readFile(sizePath).toMap();
        QSet<QString> inSet;
        inSet.reserve(qsizetype(survey.keys->size()));
        for (const LocalBackupSetOrder::Key &key : *survey.keys)
            inSet.insert(key.path);
        if (sizes.removeIf([&](const QVariantMap::iterator &it) { return !inSet.contains(it.key()); }) > 0)
            PropertyList::writeFile(sizePath, sizes);
    }
    QList<int> selectedRows;
    if (mTable->selectionModel()->hasSelection()) {
        QSet<QString> selected;
        for (const QTreeWidgetItem *item : mTable->selectedItems())
            selected.insert(item->data(NameColumn, kPathRole).toString());
        for (size_t index = 0; index < survey.keys->size(); ++index)
            if (selected.contains(survey.keys->at(index).path))
                selectedRows << int(index);
    }
    const QList<QTreeWidgetItem *> rows = std::exchange(survey.rows, {});
    // An order being made is for the rows that go now.
    ++mSortTicket;
    letGo(mTable->invisibleRootItem()->takeChildren());
    mTable->addTopLevelItems(rows);
    mRows = rows;
    mKeys = std::move(survey.keys);
    selectRows(selectedRows);
    // A click since the survey was asked orders the rows again.
    if (mTable->header()->sortIndicatorSection() != survey.column || mTable->header()->sortIndicatorOrder() != survey.order)
        orderRows();
    else
        emit sorted();
    mEmptyLabel->hide();
    mTotals->setText(BackupsetViewController::totalSizeText(survey.total));
    mTotals->show();
    if (survey.allExist && shouldUpdateFileCount) {
        KVAppTrace::log(QStringLiteral("FILE_MISSING_LOCAL:Reset FileUpdateFlag"));
        shouldUpdateFileCount = false;
    }
    // What is being measured already is not asked again.
    const QSet<QString> measuring(mMeasuring.cbegin(), mMeasuring.cend());
    QStringList unknown;
    for (const QString &path : std::as_const(survey.unknown))
        if (!measuring.contains(path))
            unknown << path;
    measureUnknownSizes(unknown);
    emit refreshed();
}

void LocalBackupSetList::measureUnknownSizes(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    mMeasuring << paths;
    mSizes->startFolderSizeCalculation(paths);
}

void LocalBackupSetList::sizeMeasured(const QString &path, quint64 size)
{
    mMeasuring.removeAll(path);
    const QString sizePath = accountFile(QStringLiteral("LocalBackupsetSizePath"));
    QVariantMap sizes = PropertyList::readFile(sizePath).toMap();
    // A size the daemon wrote meanwhile stands.
    if (sizes.contains(path) && sizes.value(path).toString() != QLatin1String("--"))
        return;
    if (!localBackupSet().contains(path))
        return;
    sizes.insert(path, QString::number(size));
    // Nothing waits for the new size: the rows are made aside.
    if (PropertyList::writeFile(sizePath, sizes))
        refreshAside(false);
}

void LocalBackupSetList::writeSet(const QStringList &set)
{
    if (!PropertyList::writeFile(accountFile(QStringLiteral("LocalBackupsetPath")), set))
        emit message(tr("The local backup set could not be saved."));
    UpdateLocalBackupSetSize(false);
}

void LocalBackupSetList::addToBackupSet(const QStringList &paths)
{
    QStringList set = localBackupSet();
    const QString sizePath = accountFile(QStringLiteral("LocalBackupsetSizePath"));
    QVariantMap sizes = PropertyList::readFile(sizePath).toMap();
    bool added = false;
    for (const QString &path : paths) {
        const QString clean = QDir::cleanPath(path);
        if (clean.isEmpty() || set.contains(clean))
            continue;
        set << clean;
        sizes.insert(clean, QStringLiteral("--"));
        added = true;
    }
    if (!added)
        return;
    QDir().mkpath(QFileInfo(sizePath).path());
    PropertyList::writeFile(sizePath, sizes);
    writeSet(set);
    SendBackupSetChangeMessageToDaemon();
    updateLocalDataPersistance();
}

bool LocalBackupSetList::canAcceptDrop() const
{
    return !backupRunning() && !isChangeButtonLocked;
}

bool LocalBackupSetList::acceptDrop(const QList<QUrl> &urls)
{
    if (!canAcceptDrop())
        return false;
    QStringList paths;
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
            paths << QFileInfo(url.toLocalFile()).absoluteFilePath();
    }
    KVAppTrace::log(QStringLiteral("%1 item(s) dropped on the local backup set").arg(paths.size()));
    addToBackupSet(paths);
    return true;
}

void LocalBackupSetList::removeSelectedItems()
{
    if (backupRunning()) {
        doNotAllowBackupsetModification();
        return;
    }
    deleteIndexes(mTable->selectedItems());
}

void LocalBackupSetList::removeAllItems()
{
    if (backupRunning()) {
        doNotAllowBackupsetModification();
        return;
    }
    QList<QTreeWidgetItem *> rows;
    for (int index = 0; index < mTable->topLevelItemCount(); ++index)
        rows << mTable->topLevelItem(index);
    deleteIndexes(rows);
}

void LocalBackupSetList::deleteIndexes(const QList<QTreeWidgetItem *> &rows)
{
    if (isChangeButtonLocked)
        return;
    if (backupRunning()) {
        doNotAllowBackupsetModification();
        return;
    }
    mFilesPathsToBeDeleted.clear();
    for (const QTreeWidgetItem *row : rows)
        mFilesPathsToBeDeleted << row->data(NameColumn, kPathRole).toString();
    if (mFilesPathsToBeDeleted.isEmpty()) {
        updateLocalDataPersistance();
        return;
    }
    if (!mFileListingPanel) {
        auto *panel = new QDialog(mTable ? mTable->window() : nullptr);
        panel->setObjectName(QStringLiteral("mFileListingPanel"));
        panel->setWindowTitle(TRLocalizedString(QStringLiteral("ApplicationFullName")));
        panel->setWindowModality(Qt::WindowModal);
        panel->resize(485, 232);
        auto *layout = new QVBoxLayout(panel);
        auto *question = new QLabel(tr("Remove these items from the local backup set?\nWhat is on the destination stays there."));
        question->setWordWrap(true);
        layout->addWidget(question);
        mFileListingText = new QTextEdit;
        mFileListingText->setObjectName(QStringLiteral("mFileListingText"));
        mFileListingText->setReadOnly(true);
        mFileListingText->setLineWrapMode(QTextEdit::NoWrap);
        layout->addWidget(mFileListingText, 1);
        auto *buttons = new QDialogButtonBox;
        QPushButton *remove = buttons->addButton(tr("Remove"), QDialogButtonBox::DestructiveRole);
        remove->setObjectName(QStringLiteral("deleteChosenItems"));
        QPushButton *keep = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
        keep->setObjectName(QStringLiteral("doNotDeleteSelectedItems"));
        remove->setDefault(true);
        remove->setAutoDefault(true);
        layout->addWidget(buttons);
        connect(remove, &QPushButton::clicked, this, &LocalBackupSetList::deleteChosenItems);
        connect(keep, &QPushButton::clicked, this, &LocalBackupSetList::doNotDeleteSelectedItems);
        connect(panel, &QDialog::rejected, this, [this] {
            if (!mFilesPathsToBeDeleted.isEmpty())
                doNotDeleteSelectedItems();
        });
        mFileListingPanel = panel;
    }
    // The daemon stops sizing what may be about to go.
    SendBackupSetChangeMessageToDaemon();
    QStringList shown;
    for (const QString &path : std::as_const(mFilesPathsToBeDeleted))
        shown << KVDisplayPath::shown(path);
    mFileListingText->setPlainText(shown.join(QLatin1Char('\n')));
    mFileListingPanel->findChild<QPushButton *>(QStringLiteral("deleteChosenItems"))->setFocus();
    mFileListingPanel->open();
}

void LocalBackupSetList::doNotDeleteSelectedItems()
{
    mFilesPathsToBeDeleted.clear();
    if (mFileListingText)
        mFileListingText->clear();
    if (mFileListingPanel && mFileListingPanel->isVisible())
        mFileListingPanel->done(QDialog::Rejected);
    updateLocalDataPersistance();
}

void LocalBackupSetList::deleteChosenItems()
{
    const QStringList removal = std::exchange(mFilesPathsToBeDeleted, {});
    if (mFileListingText)
        mFileListingText->clear();
    if (mFileListingPanel && mFileListingPanel->isVisible())
        mFileListingPanel->done(QDialog::Accepted);
    // A backup that began while the panel was up reads the set file.
    if (backupRunning()) {
        doNotAllowBackupsetModification();
        return;
    }
    QStringList set = localBackupSet();
    const qsizetype before = set.size();
    set.removeIf([&](const QString &path) { return removal.contains(path); });
    if (set.size() != before) {
        KVAppTrace::log(QStringLiteral("%1 item(s) removed from the local backup set").arg(before - set.size()));
        if (set.isEmpty()) {
            // Everything went: the refresh starts over.
            stopTimer();
            writeSet(set);
            startBackupSetTimer();
        } else {
            writeSet(set);
        }
        SendBackupSetChangeMessageToDaemon();
    }
    mTable->clearSelection();
    updateLocalDataPersistance();
}

void LocalBackupSetList::SendBackupSetChangeMessageToDaemon()
{
    mHost->sendData({{QStringLiteral("type"), QStringLiteral("BackupSetChanged")},
                     {QStringLiteral("data"), QVariantMap{{QStringLiteral("Profile"), KVAppUser::profileName()},
                                                          {QStringLiteral("UserName"), mHost->accountUserName()},
                                                          {QStringLiteral("ChangeType"), QStringLiteral("Local")}}}});
}

void LocalBackupSetList::updateLocalDataPersistance()
{
    mHost->updateDetailsServer(QStringLiteral("LocalBackupSet"));
}

void LocalBackupSetList::doNotAllowBackupsetModification()
{
    emit message(lockedText());
}

bool LocalBackupSetList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mTable && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            removeSelectedItems();
            return true;
        }
        return false;
    }
    if (!mTable || watched != mTable->viewport())
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        const QList<QUrl> urls = drag->mimeData()->urls();
        const bool files = drag->mimeData()->hasUrls()
                           && std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
        if (files && canAcceptDrop())
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!drop->mimeData()->hasUrls() || !acceptDrop(drop->mimeData()->urls())) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}
