#include "Kavora/LocalBackup/LocalBackupSetList.h"

#include "Kavora/Controls/CustomHeaderView.h"
#include "Kavora/Backup/BackupPageHost.h"
#include "Kavora/Backup/BackupsetViewController.h"
#include "Kavora/Backup/FileSystemController.h"
#include "Kavora/Backup/FolderEnumerator.h"
#include "Kavora/Backup/KVDisplayPath.h"
#include "Kavora/LocalBackup/LocalBackupSetOrder.h"
#include "Kavora/LocalBackup/NetworkDriveBackupSetView.h"
#include "CommonSources/Utility/OrderAside.h"
#include "CommonSources/Utility/TRUtility.h"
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
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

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

LocalBackupSetList::LocalBackupSetList(BackupPageHost *host, QTreeView *table, QLabel *totals, QLabel *emptyLabel, QObject *parent)
    : QObject(parent), mHost(host), mTable(table), mModel(new LocalBackupSetModel(this)), mTotals(totals), mEmptyLabel(emptyLabel),
      mTableMenu(new QMenu(table)), mSizes(new FolderEnumerator(this))
{
    connect(&mTimer, &QTimer::timeout, this, [this] { UpdateLocalBackupSetSize(true); });
    CustomHeaderView::placeOn(mTable);
    mTable->setModel(mModel);
    NetworkDriveBackupSetView::styleSetTable(mTable);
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
        mTableMenu->actions().at(0)->setEnabled(mTable->selectionModel()->hasSelection());
        mTableMenu->actions().at(1)->setEnabled(mModel->count() > 0);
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
    // The rows the order is made from, the model's, not copied and not
    // held: rows a rebuild replaces meanwhile go to the worker to be freed,
    // and the order, made for them, is not placed.
    std::weak_ptr<const std::vector<LocalBackupSetModel::Row>> rows;
    std::vector<int> newRow;
    LocalBackupSetModel::Rows ordered;
    int column = NameColumn;
    Qt::SortOrder order = Qt::AscendingOrder;
};

void LocalBackupSetList::orderRows()
{
    if (!mTable || !mModel->rows())
        return;
    const quint64 ticket = ++mSortTicket;
    auto ordering = std::make_shared<Ordering>();
    ordering->column = mTable->header()->sortIndicatorSection();
    ordering->order = mTable->header()->sortIndicatorOrder();
    ordering->rows = mModel->rows();
    const auto make = [](Ordering &ordering) {
        const LocalBackupSetModel::Rows from = ordering.rows.lock();
        if (!from)
            return;
        const std::vector<size_t> places = LocalBackupSetOrder::of(*from, ordering.column, ordering.order);
        auto ordered = std::make_shared<std::vector<LocalBackupSetModel::Row>>();
        ordered->reserve(places.size());
        ordering.newRow.resize(places.size());
        for (size_t place = 0; place < places.size(); ++place) {
            ordered->push_back(from->at(places[place]));
            ordering.newRow[places[place]] = int(place);
        }
        ordering.ordered = std::move(ordered);
    };
    if (mModel->count() < kRowsSortedAside) {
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
        },
        // A rebuild overtook the order once it was made: its copy of the
        // rows holds the last references of the rows the rebuild replaced.
        [this, ordering] { letGo(std::move(ordering->ordered)); });
}

// The rows move in one layout change of the model: the view's selection
// and current row go with them, and the list stays where it was scrolled
// to, as a sort leaves it.
void LocalBackupSetList::placeOrder(Ordering &ordering)
{
    if (!mTable)
        return;
    const int scrolled = mTable->verticalScrollBar()->value();
    LocalBackupSetModel::Rows from = ordering.rows.lock();
    if (!from || !ordering.ordered)
        return;
    LocalBackupSetModel::Rows replaced = mModel->reorder(from, std::move(ordering.ordered), ordering.newRow);
    // The rows left behind go on the worker once this is their last hold.
    from.reset();
    letGo(std::move(replaced));
    mTable->verticalScrollBar()->setValue(scrolled);
}

// One selection of runs of rows next to each other: a row selected on its
// own tells the view again.
void LocalBackupSetList::selectRows(QList<int> rows)
{
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    for (qsizetype first = 0; first < rows.size();) {
        qsizetype last = first;
        while (last + 1 < rows.size() && rows.at(last + 1) == rows.at(last) + 1)
            ++last;
        selection.select(mModel->index(rows.at(first), 0), mModel->index(rows.at(last), mModel->columnCount() - 1));
        first = last + 1;
    }
    mTable->selectionModel()->select(selection, QItemSelectionModel::Select);
}

QStringList LocalBackupSetList::selectedPaths() const
{
    QStringList paths;
    if (!mTable)
        return paths;
    for (const QModelIndex &index : mTable->selectionModel()->selectedRows(NameColumn))
        paths << mModel->row(index.row()).path;
    return paths;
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
    // In the header's order.
    LocalBackupSetModel::Rows rows;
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
    std::vector<LocalBackupSetModel::Row> folders;
    std::vector<LocalBackupSetModel::Row> files;
    for (const QString &path : set) {
        const QFileInfo item(path);
        LocalBackupSetModel::Row row;
        row.path = path;
        row.folder = item.isDir();
        if (!item.exists()) {
            row.missing = true;
            files.push_back(std::move(row));
            continue;
        }
        // An item the tree window has not sized yet is measured here.
        const QString stored = sizes.value(path, QStringLiteral("--")).toString();
        const QVariant record = status.value(path);
        row.readable = record.typeId() != QMetaType::QVariantMap || !record.toMap().contains(QStringLiteral("fileStatus"))
                       || record.toMap().value(QStringLiteral("fileStatus")).toBool();
        if (!row.readable)
            survey.cannotBackUp = true;
        const bool known = stored != QLatin1String("--");
        row.size = known ? stored.toLongLong() : -1;
        row.modified = item.lastModified().toMSecsSinceEpoch();
        if (known)
            survey.total += TRUtility::formatedFileSize(stored);
        else
            survey.unknown << path;
        (row.folder ? folders : files).push_back(std::move(row));
    }
    // Folders, then files, in the set's order, put in the header's order
    // from there.
    folders.insert(folders.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    files = {};
    const std::vector<size_t> places = LocalBackupSetOrder::of(folders, survey.column, survey.order);
    auto rows = std::make_shared<std::vector<LocalBackupSetModel::Row>>();
    rows->reserve(places.size());
    for (const size_t place : places)
        rows->push_back(std::move(folders[place]));
    survey.rows = std::move(rows);
}

void LocalBackupSetList::UpdateLocalBackupSetSize(bool fromTimer)
{
    if (!mTable)
        return;
    // A rebuild a caller asks goes the way of a tick's, and overtakes a
    // refresh under way: made within the call, 100,000 items held the
    // window's thread some 2 s.
    refreshAside(fromTimer);
}

void LocalBackupSetList::refreshAside(bool fromTimer)
{
    // A tick finding one still under way leaves it be: ticks would pile up
    // behind a slow disk.
    if (fromTimer && mRefreshAside != 0 && mRefreshAside == mRefreshTicket)
        return;
    const quint64 ticket = ++mRefreshTicket;
    mRefreshAside = ticket;
    // A rebuild comes in the header's order: an order under way is for
    // rows that go.
    if (!fromTimer)
        ++mSortTicket;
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

// Rows that leave the model are freed on a worker: freeing 100,000 rows
// on the window's thread, and the heap's merge of their blocks at the next
// large allocation, held it some 110 ms.
void LocalBackupSetList::letGo(LocalBackupSetModel::Rows rows)
{
    if (!rows)
        return;
    if (rows.use_count() > 1 || rows->size() < size_t(kRowsSortedAside))
        return;
    if (!mRefreshQueue)
        mRefreshQueue = std::make_unique<SerialQueue>(QStringLiteral("localBackupSetRefresh"));
    mRefreshQueue->async([rows = std::move(rows)]() mutable { rows.reset(); });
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
    // The size file the survey read: a page's refresh landing after a
    // sign-in, before the page goes, leaves the new account's file alone.
    const QString &sizePath = survey.sizePath;
    if (survey.emptySet) {
        PropertyList::writeFile(sizePath, QVariantMap());
        // An order being made is for rows that go now.
        ++mSortTicket;
        letGo(mModel->reset({}));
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
        inSet.reserve(qsizetype(survey.rows->size()));
        for (const LocalBackupSetModel::Row &row : *survey.rows)
            inSet.insert(row.path);
        if (sizes.removeIf([&](const QVariantMap::iterator &it) { return !inSet.contains(it.key()); }) > 0)
            PropertyList::writeFile(sizePath, sizes);
    }
    QList<int> selectedRows;
    if (mTable->selectionModel()->hasSelection()) {
        const QStringList paths = selectedPaths();
        const QSet<QString> selected(paths.cbegin(), paths.cend());
        for (size_t index = 0; index < survey.rows->size(); ++index)
            if (selected.contains(survey.rows->at(index).path))
                selectedRows << int(index);
    }
    // An order being made is for the rows that go now.
    ++mSortTicket;
    letGo(mModel->reset(std::move(survey.rows)));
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
    QList<int> rows;
    for (const QModelIndex &index : mTable->selectionModel()->selectedRows(NameColumn))
        rows << index.row();
    deleteIndexes(rows);
}

void LocalBackupSetList::removeAllItems()
{
    if (backupRunning()) {
        doNotAllowBackupsetModification();
        return;
    }
    QList<int> rows;
    for (int index = 0; index < mModel->count(); ++index)
        rows << index;
    deleteIndexes(rows);
}

void LocalBackupSetList::deleteIndexes(const QList<int> &rows)
{
    if (isChangeButtonLocked)
        return;
    if (backupRunning()) {
        doNotAllowBackupsetModification();
        return;
    }
    mFilesPathsToBeDeleted.clear();
    for (const int row : rows)
        if (row >= 0 && row < mModel->count())
            mFilesPathsToBeDeleted << mModel->row(row).path;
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
