#include "Kavora/Backup/BackupsetViewController.h"

#include "Kavora/Backup/KVDisplayPath.h"
#include "CommonSources/AppModels/BackupSetFiles.h"
#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/Backup/BackupSetWindowShortcuts.h"
#include "Kavora/Backup/FileSystemController.h"
#include "Kavora/Backup/FolderEnumerator.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Backup/TreeViewController.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <functional>
#include <utility>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The list takes files and folders dropped on it from a file manager;
// nothing is dragged out of it.
class BackupsetTableView : public QTableWidget
{
public:
    BackupsetTableView(std::function<bool(const QStringList &)> drop) : QTableWidget(0, 3), mDrop(std::move(drop))
    {
        setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DropOnly);
        setDropIndicatorShown(false);
    }

    static QStringList localPaths(const QMimeData *data)
    {
        QStringList paths;
        if (data && data->hasUrls()) {
            for (const QUrl &url : data->urls()) {
                if (url.isLocalFile())
                    paths << url.toLocalFile();
            }
        }
        return paths;
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (localPaths(event->mimeData()).isEmpty())
            return event->ignore();
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (localPaths(event->mimeData()).isEmpty())
            return event->ignore();
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void dropEvent(QDropEvent *event) override
    {
        const QStringList paths = localPaths(event->mimeData());
        if (paths.isEmpty() || !mDrop(paths))
            return event->ignore();
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    QStringList mimeTypes() const override { return {QStringLiteral("text/uri-list")}; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    // Delete and Backspace take the selected rows out (with the list's
    // question), after the table's own handling of the key.
    void keyPressEvent(QKeyEvent *event) override
    {
        QTableWidget::keyPressEvent(event);
        if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && mDeleteSelected
            && selectionModel()->hasSelection())
            mDeleteSelected();
    }

public:
    std::function<void()> mDeleteSelected;

private:
    std::function<bool(const QStringList &)> mDrop;
};

const QString kNothingChosen =
    QStringLiteral("Nothing is chosen for backup yet. Click Change... to choose the files / folders to back up.");

} // namespace

BackupsetViewController::BackupsetViewController(BackupViewController *page, QObject *parent)
    : QObject(parent), mBackupViewController(page), mView(new QWidget), mTable(new BackupsetTableView([this](const QStringList &paths) { return acceptDrop(paths); })),
      mDefaultLabel(new QLabel(kNothingChosen)), mSizes(new FolderEnumerator(this))
{
    mView->setObjectName(QStringLiteral("BackupsetView"));
    mTable->setObjectName(QStringLiteral("mBackupsetTableView"));
    mDefaultLabel->setObjectName(QStringLiteral("mDefaultLabel"));
    // With nothing chosen the list makes way for what to do next.
    mDefaultLabel->setAlignment(Qt::AlignCenter);
    mDefaultLabel->setWordWrap(true);
    QFont emptyFont = mDefaultLabel->font();
    emptyFont.setPointSizeF(emptyFont.pointSizeF() * 1.2);
    mDefaultLabel->setFont(emptyFont);
    mTable->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Files")});
    mTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    mTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    mTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // A set of many entries fits its columns to the rows in view and a
    // sample of the others, not to every row.
    mTable->horizontalHeader()->setResizeContentsPrecision(200);
    // A long path keeps its beginning and its name in a narrow window.
    mTable->setTextElideMode(Qt::ElideMiddle);
    mTable->setWordWrap(false);
    // Tab leaves the list for the page's buttons instead of walking its cells.
    mTable->setTabKeyNavigation(false);
    mTable->verticalHeader()->hide();
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *remove = new QAction(TRLocalizedString(QStringLiteral("Remove from backup set")), mTable);
    remove->setObjectName(QStringLiteral("removeSelectedFromBackupSet"));
    mTable->addAction(remove);
    connect(remove, &QAction::triggered, this, &BackupsetViewController::deleteSeletedItems);
    static_cast<BackupsetTableView *>(mTable)->mDeleteSelected = [this] { deleteSeletedItems(); };
    auto *removeAll = new QAction(TRLocalizedString(QStringLiteral("Remove all from backup set")), mTable);
    removeAll->setObjectName(QStringLiteral("removeAllFromBackupSet"));
    mTable->addAction(removeAll);
    connect(removeAll, &QAction::triggered, this, &BackupsetViewController::deleteAllItems);
    auto *exclusions = new QAction(TRLocalizedString(QStringLiteral("View exclusions...")), mTable);
    exclusions->setObjectName(QStringLiteral("viewExcludeItem"));
    mTable->addAction(exclusions);
    connect(exclusions, &QAction::triggered, this, &BackupsetViewController::ViewExclude);
    // The removal items wait for a selection and an unlocked set; the
    // exclusions belong to accounts whose server does not deduplicate.
    const auto validateMenu = [this, remove, removeAll, exclusions] {
        const bool unlocked = !mBackupViewController->isChangeButtonLocked();
        remove->setEnabled(unlocked && mTable->selectionModel()->hasSelection());
        removeAll->setEnabled(unlocked && !mRows.isEmpty());
        exclusions->setVisible(!TRUtility::isDedupServer());
    };
    connect(mTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, validateMenu);
    connect(this, &BackupsetViewController::refreshed, this, validateMenu);
    auto *layout = new QVBoxLayout(mView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mTable, 1);
    layout->addWidget(mDefaultLabel, 1);
    mDefaultLabel->hide();
    mTimer.setInterval(kRefreshIntervalMs);
    connect(&mTimer, &QTimer::timeout, this, [this] { UpdateBackupSetSize(false); });
    connect(mSizes, &FolderEnumerator::didWriteBackupSetItem, this, &BackupsetViewController::sizeMeasured);
    connect(mSizes, &FolderEnumerator::didEndCalculation, this, &BackupsetViewController::walkEnded);
    mSizes->shouldEnumerateFolder(true);
}

BackupsetViewController::~BackupsetViewController()
{
    if (mView && !mView->parent())
        delete mView;
}

void BackupsetViewController::startBackupSetTimer()
{
    mTimer.start();
}

void BackupsetViewController::setControlsStatus(bool enabled)
{
    mTable->setEnabled(enabled);
}

QString BackupsetViewController::sizeText(const QVariant &stored)
{
    if (stored.toString() == QLatin1String("--"))
        return stored.toString();
    return TRUtility::formatedFileSizeAsString(TRUtility::formatedFileSize(stored));
}

QString BackupsetViewController::totalSizeText(quint64 bytes)
{
    return TRLocalizedString(QStringLiteral("Total Size: %1")).arg(TRUtility::formatedFileSizeAsString(bytes));
}

QString BackupsetViewController::totalsText() const
{
    return mBackupViewController->totalsLabel()->text();
}

bool BackupsetViewController::isDedupListMode() const
{
    return TRUtility::isDedupServer() && BackupSetFiles::checkDedupStatusFromPlist(mBackupViewController->accountUserName());
}

QString BackupsetViewController::fileFor(const char *key) const
{
    return BackupSetFiles::pathForApplicationFile(QLatin1String(key), mBackupViewController->accountUserName());
}

BackupSetListReader::Files BackupsetViewController::listFiles() const
{
    return {fileFor("BackupsetPath"), fileFor("BackupsetSizePath"), fileFor("NewOnlineBackupsetSizePath"), fileFor("DedupBackupsetSize"),
            fileFor("DedupBackupsetOrder")};
}

BackupSetStore *BackupsetViewController::store() const
{
    return mBackupViewController->fileSystemController()->store();
}

void BackupsetViewController::UpdateBackupSetSize(bool forced)
{
    if (mBackupViewController->accountUserName().isEmpty())
        return;
    // A timer's look waits while one is on its way; a forced one always
    // goes (after the saves queued before it).
    if (!forced && mRefreshesUnderWay > 0)
        return;
    ++mRefreshesUnderWay;
    const BackupSetListReader::Files files = listFiles();
    const bool dedup = isDedupListMode();
    // Refreshes are asked for in bursts (a save, the window's close, a
    // measured size), and each reads every file of the set and looks at
    // every entry on the disk: of forced ones queued together only the last
    // reads, after everything queued before it.
    const quint64 asked = forced ? ++*mForcedAsked : 0;
    // A timer's look does not keep the memo: only a refresh a change asked for.
    if (forced)
        store()->used();
    QPointer<BackupsetViewController> self(this);
    store()->run([self, memo = store()->memo(), kinds = store()->kinds(), reader = mReader, files, dedup, forced, asked,
                  latest = mForcedAsked]() -> std::function<void()> {
        if (forced && asked != latest->load()) {
            return [self] {
                if (self)
                    --self->mRefreshesUnderWay;
            };
        }
        BackupSetListReader::Refresh refresh = reader->refresh(files, dedup, forced, kRefreshIntervalMs, *memo, *kinds);
        return [self, refresh = std::move(refresh)]() mutable {
            if (!self)
                return;
            --self->mRefreshesUnderWay;
            self->apply(refresh);
            // The rows of a large set are freed on the worker.
            self->store()->letGo(std::move(refresh));
        };
    });
}

void BackupsetViewController::apply(const BackupSetListReader::Refresh &refresh)
{
    if (!refresh.unchanged) {
        if (refresh.dedup)
            mBackupViewController->setIsBackupsetEnumerationInProgress(refresh.scanning);
        QLabel *totals = mBackupViewController->totalsLabel();
        if (!refresh.totalsKept) {
            totals->setText(refresh.totals);
            totals->setVisible(!refresh.totals.isEmpty());
        }
        measureUnknownSizes(refresh.unknown, refresh.sizeWholeSet);
    }
    ++mRefreshesApplied;
    if (refresh.unchanged)
        finishShow();
    else
        show(refresh.rows);
}

void BackupsetViewController::waitForRefresh()
{
    // Sizes being stored come first: their refresh follows them.
    do {
        store()->drain();
        QCoreApplication::sendPostedEvents(store());
        while (mFillAt < mFillEnd)
            fillRows(mShowing);
    } while (mRefreshesUnderWay > 0);
}

void BackupsetViewController::updateFileCount(const QVariantMap &counts)
{
    if (!isDedupListMode())
        return;
    const qint64 files = counts.value(QStringLiteral("fileCount")).toLongLong();
    QString size = counts.value(QStringLiteral("fileSize")).toString();
    if (size == QLatin1String("0 bytes"))
        size = QStringLiteral("0.00 bytes");
    mBackupViewController->totalsLabel()->setText(
        QString::fromLatin1(files == 1 ? "Total: %1 File / %2" : "Total: %1 Files / %2").arg(files).arg(size));
    mBackupViewController->totalsLabel()->show();
}

void BackupsetViewController::show(const QList<Row> &rows)
{
    mDefaultLabel->setVisible(rows.isEmpty());
    mTable->setHidden(rows.isEmpty());
    // Only the rows that differ get new cells: a refresh of a large set
    // mostly brings the same rows again (a timer's look, a save of the
    // same set), or the same rows with a few added or taken out (a drop,
    // an untick), and renewing every cell of a hundred thousand rows holds
    // the window for whole seconds in all. The rows still waiting for
    // their cells are renewed in any case.
    const qsizetype before = mRows.size();
    const qsizetype common = std::min(before, rows.size());
    const bool filling = mFillAt < mFillEnd;
    const qsizetype shownHead = filling ? mFillAt : before;
    const qsizetype shownTailFrom = filling ? mFillEnd : 0;
    qsizetype head = 0;
    while (head < std::min(common, shownHead) && mRows.at(head) == rows.at(head))
        ++head;
    if (!filling && head == common && before == rows.size())
        return finishShow();
    qsizetype tail = 0;
    while (tail < std::min(common - head, before - std::max(shownTailFrom, head))
           && mRows.at(before - 1 - tail) == rows.at(rows.size() - 1 - tail))
        ++tail;
    // The table's rows between the same head and tail become as many as
    // the new rows there.
    QAbstractItemModel *model = mTable->model();
    const qsizetype wasBetween = before - head - tail;
    const qsizetype nowBetween = rows.size() - head - tail;
    if (nowBetween > wasBetween)
        model->insertRows(int(head + wasBetween), int(nowBetween - wasBetween));
    else if (nowBetween < wasBetween)
        model->removeRows(int(head + nowBetween), int(wasBetween - nowBetween));
    store()->letGo(std::exchange(mRows, rows));
    mFillAt = head;
    mFillEnd = head + nowBetween;
    ++mShowing;
    // The size columns fit their texts once the rows are in: fitting them
    // at each new cell would measure every row again for each.
    QHeaderView *header = mTable->horizontalHeader();
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    header->setSectionResizeMode(2, QHeaderView::Interactive);
    fillRows(mShowing);
}

// The cells of many rows go in a slice at a time, each slice a short turn
// of the window's event loop, so that a set of a hundred thousand entries
// never holds the window for long. A slice ends by the clock, not by a
// count of rows: on a loaded machine a count that fits a turn takes many.
void BackupsetViewController::fillRows(int showing)
{
    if (showing != mShowing)
        return; // newer rows are on their way
    constexpr qint64 kSliceMs = 10;
    constexpr qsizetype kRowsBetweenLooks = 64;
    QElapsedTimer slice;
    slice.start();
    while (mFillAt < mFillEnd) {
        const qsizetype end = std::min(mFillEnd, mFillAt + kRowsBetweenLooks);
        for (qsizetype index = mFillAt; index < end; ++index) {
            const Row &row = mRows.at(index);
            auto *name = new QTableWidgetItem(KVDisplayPath::shown(row.path));
            name->setToolTip(row.path);
            name->setData(Qt::UserRole, row.path);
            if (!row.canBackup)
                name->setForeground(QColor(239, 86, 88));
            mTable->setItem(int(index), 0, name);
            mTable->setItem(int(index), 1, new QTableWidgetItem(row.canBackup ? row.sizeText : QString()));
            mTable->setItem(int(index), 2, new QTableWidgetItem(row.canBackup ? row.countText : QString()));
        }
        mFillAt = end;
        if (mFillAt < mFillEnd && slice.elapsed() >= kSliceMs) {
            // A timer, not a posted call: the window's own timers and input
            // get their turn before the next slice.
            QTimer::singleShot(0, this, [this, showing] { fillRows(showing); });
            return;
        }
    }
    QHeaderView *header = mTable->horizontalHeader();
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    finishShow();
}

void BackupsetViewController::finishShow()
{
    if (mRefreshesShown < mRefreshesApplied) {
        mRefreshesShown = mRefreshesApplied;
        emit refreshed();
    }
}

// The daemon sizes the set when the application asks it to after a login;
// sizes still unknown ("--") without its answer, as for items just added,
// are measured here and written into the size file; each item is walked
// once however many refreshes find it unknown meanwhile. A size from the
// daemon replaces whatever the file holds.
void BackupsetViewController::measureUnknownSizes(const QStringList &paths, bool wholeSet)
{
    // A refresh read before a measured size was written still finds the
    // whole set unknown.
    const bool nothingUnderWay = mWalks.isEmpty() && mSizesBeingStored == 0;
    QStringList fresh;
    for (const QString &path : paths) {
        const bool asked = std::any_of(mWalks.cbegin(), mWalks.cend(), [&](const QSet<QString> &walk) { return walk.contains(path); });
        if (!asked)
            fresh << path;
    }
    if (fresh.isEmpty())
        return;
    measureAsTheDaemonDoes();
    mWalks.append(QSet<QString>(fresh.cbegin(), fresh.cend()));
    // A set that came without any size, none of it being measured: the
    // walker reads the list itself, on its worker, rather than taking a
    // large set from the window's thread. Entries met while a walk runs go
    // to the walker by path, so that what it measures already is not
    // walked again. One walk gives each item's size and its file count.
    if (wholeSet && nothingUnderWay) {
        KVAppTrace::log(QStringLiteral("The backup set is measured whole from its list file"));
        mSizes->startEnumeratorForBackupSetPath(listFiles().set);
    } else {
        mSizes->writeBackupSet(fresh);
    }
}

void BackupsetViewController::measureAsTheDaemonDoes()
{
    // Without what the backup leaves out.
    mSizes->setSkipsHiddenEntries(BackupSetFiles::excludesHiddenFiles(mBackupViewController->accountUserName()));
    mSizes->setExcludedPaths(BackupSetFiles::excludedPaths(mBackupViewController->accountUserName()));
}

void BackupsetViewController::sizeMeasured(const QString &path, quint64 size, qint64 fileCount)
{
    // The walk of a whole list also meets entries nobody asked it for.
    if (mWalks.isEmpty() || !mWalks.first().remove(path))
        return;
    ++mSizesBeingStored;
    const BackupSetListReader::Files files = listFiles();
    QPointer<BackupsetViewController> self(this);
    store()->run([self, files, path, size, fileCount, memo = store()->memo()]() -> std::function<void()> {
        const bool stored = BackupSetListReader::storeMeasuredSize(files, path, size, fileCount, *memo);
        return [self, stored] {
            if (!self)
                return;
            --self->mSizesBeingStored;
            if (stored)
                self->UpdateBackupSetSize(true);
        };
    });
}

// An entry the walk did not report (the list file changed under it, or
// the walk was stopped) is no longer being measured: a later refresh that
// finds it unknown measures it again.
void BackupsetViewController::walkEnded()
{
    if (!mWalks.isEmpty())
        mWalks.removeFirst();
}

void BackupsetViewController::takeDaemonSizes(const QVariantMap &frame)
{
    const BackupSetListReader::Files files = listFiles();
    QPointer<BackupsetViewController> self(this);
    store()->run([self, files, frame, memo = store()->memo()]() -> std::function<void()> {
        if (!BackupSetListReader::storeDaemonSizes(files, frame, *memo))
            return {};
        return [self] {
            if (self)
                self->UpdateBackupSetSize(true);
        };
    });
}

// ================= taking rows out

void BackupsetViewController::deleteSeletedItems()
{
    if (mBackupViewController->isChangeButtonLocked())
        return;
    const bool dedup = TRUtility::isDedupUser();
    if (!dedup && mBackupViewController->mBackupRunning()) {
        mBackupViewController->doNotAllowBackupsetModification();
        return;
    }
    QStringList paths;
    for (const QModelIndex &index : mTable->selectionModel()->selectedRows())
        paths << mRows.value(index.row()).path;
    if (paths.isEmpty())
        return;
    const QString question = paths.size() == 1 ? QStringLiteral("Are you sure you want to remove this item from the backup set?\n%1")
                                               : QStringLiteral("Are you sure you want to remove these %1 items from the backup set?\n%2")
                                                     .arg(paths.size());
    const int answer = mBackupViewController->askUser(question.arg(paths.join(QLatin1Char('\n'))), QStringLiteral("Remove"),
                                                      QStringLiteral("Cancel"));
    if (answer != 1)
        return;
    removeFromSet(paths);
}

void BackupsetViewController::removeFromSet(const QStringList &paths, std::function<void()> told)
{
    const bool dedup = TRUtility::isDedupUser();
    FileSystemController *tree = mBackupViewController->fileSystemController();
    tree->mController()->removeNodesWithPathArray(paths);
    // The set is saved on the store's worker; the daemon and the list read
    // the file, so they hear of the change once it is written.
    QPointer<BackupsetViewController> self(this);
    tree->runOnStore([self, dedup, told = std::move(told)]() -> std::function<void()> {
        return [self, dedup, told] {
            if (!self)
                return;
            if (dedup) {
                self->mBackupViewController->setEnumNow(true);
                self->mBackupViewController->startEnumerationForFiles(QString());
            } else {
                self->SendBackupSetChangeMessageToDaemon();
            }
            self->mBackupViewController->host()->updateDetailsServer(QStringLiteral("OnlineBackupSet"));
            self->readBackupSetFromFile();
            if (told)
                told();
        };
    });
}

void BackupsetViewController::SendBackupSetChangeMessageToDaemon()
{
    mBackupViewController->sendBackupSetChanged();
}

bool BackupsetViewController::acceptDrop(const QStringList &paths)
{
    if (paths.isEmpty() || mBackupViewController->isChangeButtonLocked() || mBackupViewController->accountUserName().isEmpty())
        return false;
    if (!TRUtility::isDedupUser() && mBackupViewController->mBackupRunning()) {
        mBackupViewController->doNotAllowBackupsetModification();
        return false;
    }
    FileSystemController *tree = mBackupViewController->fileSystemController();
    // To the stored set (ticks left unsaved in the set window are not taken
    // along), read and written again off the window's thread.
    QPointer<BackupsetViewController> self(this);
    tree->addPathsToStoredSet(paths, [self] {
        if (!self)
            return;
        if (TRUtility::isDedupUser())
            self->mBackupViewController->startEnumerationForFiles(QString());
        else
            self->SendBackupSetChangeMessageToDaemon();
        self->mBackupViewController->host()->updateDetailsServer(QStringLiteral("OnlineBackupSet"));
        self->readBackupSetFromFile();
    });
    KVAppTrace::log(QStringLiteral("Dropped on the backup set: %1").arg(paths.join(QStringLiteral(", "))));
    return true;
}

void BackupsetViewController::deleteAllItems()
{
    if (mBackupViewController->isChangeButtonLocked())
        return;
    if (!TRUtility::isDedupUser() && mBackupViewController->mBackupRunning()) {
        mBackupViewController->doNotAllowBackupsetModification();
        return;
    }
    mBackupViewController->setEnumNow(false);
    QStringList paths;
    for (const Row &row : std::as_const(mRows))
        paths << row.path;
    if (!paths.isEmpty()
        && mBackupViewController->askUser(QStringLiteral("Are you sure you want to remove all item(s) from backup set ?"), QStringLiteral("Yes"),
                                          QStringLiteral("No"))
               == 1) {
        stopTimer();
        removeFromSet(paths);
        startBackupSetTimer();
        return;
    }
    mBackupViewController->host()->updateDetailsServer(QStringLiteral("OnlineBackupSet"));
}

void BackupsetViewController::ViewExclude()
{
    mBackupViewController->setWindowShortcuts()->openExcludeSettings();
}
