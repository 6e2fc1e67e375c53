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

#include <QDateTime>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>
#include <functional>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString sizeTextFor(const QVariant &bytes)
{
    return BackupsetViewController::sizeText(bytes);
}

QString missingText(const QVariantMap &record)
{
    if (!record.contains(QStringLiteral("IsFile")))
        return QStringLiteral("File/Folder is missing");
    return record.value(QStringLiteral("IsFile")).toString() == QLatin1String("1") ? QStringLiteral("File is missing")
                                                                                    : QStringLiteral("Folder is missing");
}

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
    connect(mSizes, &FolderEnumerator::didCalculateSizeofFolder, this, &BackupsetViewController::sizeMeasured);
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
    return TRUtility::formatedFileSizeAsString(stored.toULongLong());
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

void BackupsetViewController::UpdateBackupSetSize(bool forced)
{
    if (mBackupViewController->accountUserName().isEmpty())
        return;
    if (isDedupListMode())
        dedupRefresh();
    else
        classicRefresh(forced);
    emit refreshed();
}

void BackupsetViewController::classicRefresh(bool forced)
{
    const QString sizePath = fileFor("BackupsetSizePath");
    const QFileInfo sizeFile(sizePath);
    const QStringList set = BackupSetFiles::readArray(fileFor("BackupsetPath"));
    const bool allExist = std::all_of(set.cbegin(), set.cend(), [](const QString &path) { return QFileInfo::exists(path); });
    const bool recent = sizeFile.exists() && sizeFile.lastModified().msecsTo(QDateTime::currentDateTime()) <= kRefreshIntervalMs;
    if (allExist && !forced && !recent && !shouldUpdateFileCount)
        return;
    if (!allExist && !shouldUpdateFileCount) {
        shouldUpdateFileCount = true;
        KVAppTrace::log(QStringLiteral("FILE_MISSING:Set FileUpdateFlag"));
    }
    if (set.isEmpty()) {
        PropertyList::writeFile(sizePath, QVariantMap());
        mBackupViewController->totalsLabel()->hide();
        show({});
        shouldUpdateFileCount = false;
        return;
    }
    QVariantMap sizes = BackupSetFiles::readDictionary(sizePath);
    const qsizetype before = sizes.size();
    // A set of many entries is looked up, not walked, for each size.
    const QSet<QString> inSet(set.cbegin(), set.cend());
    sizes.removeIf([&](const QVariantMap::iterator &it) { return !inSet.contains(it.key()); });
    if (sizes.size() != before)
        PropertyList::writeFile(sizePath, sizes);
    const QVariantMap records = BackupSetFiles::readDictionary(fileFor("NewOnlineBackupsetSizePath"));
    // Only a missing entry's text needs the kind of item it was.
    const QVariantMap dedupRecords = allExist ? QVariantMap() : BackupSetFiles::readDictionary(fileFor("DedupBackupsetSize"));
    QList<Row> rows;
    QStringList unknown;
    quint64 total = 0;
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
        Row row;
        row.path = it.key();
        const QFileInfo item(it.key());
        if (item.exists()) {
            const QVariantMap record = records.value(it.key()).toMap();
            row.canBackup = record.contains(QStringLiteral("fileStatus")) ? record.value(QStringLiteral("fileStatus")).toBool() : true;
            const bool known = it.value().toString() != QLatin1String("--");
            row.sizeText = sizeTextFor(it.value());
            row.isDirectory = item.isDir();
            if (known && record.contains(QStringLiteral("fileCount")))
                row.countText = QString::number(record.value(QStringLiteral("fileCount")).toLongLong());
            if (known)
                total += it.value().toULongLong();
            else
                unknown << it.key();
        } else {
            row.countText = missingText(dedupRecords.value(it.key()).toMap());
            row.sizeText = row.countText;
        }
        rows << row;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.isDirectory && !b.isDirectory; });
    mBackupViewController->totalsLabel()->setText(totalSizeText(total));
    mBackupViewController->totalsLabel()->show();
    show(rows);
    if (allExist && shouldUpdateFileCount) {
        shouldUpdateFileCount = false;
        KVAppTrace::log(QStringLiteral("FILE_MISSING:Reset FileUpdateFlag"));
    }
    measureUnknownSizes(unknown);
}

void BackupsetViewController::dedupRefresh()
{
    const QStringList set = BackupSetFiles::readArray(fileFor("BackupsetPath"));
    const QString recordsPath = fileFor("DedupBackupsetSize");
    QVariantMap records = BackupSetFiles::readDictionary(recordsPath);
    const QVariantMap order = BackupSetFiles::readDictionary(fileFor("DedupBackupsetOrder"));
    const qsizetype count = records.size();
    const QSet<QString> inSet(set.cbegin(), set.cend());
    if (records.removeIf([&](const QVariantMap::iterator &it) { return !inSet.contains(it.key()); }) > 0)
        PropertyList::writeFile(recordsPath, records);
    QList<Row> rows;
    bool scanning = false;
    qint64 files = 0;
    quint64 bytes = 0;
    for (qsizetype index = 0; index < count; ++index) {
        const QString path = order.value(QString::number(index)).toString();
        if (path.isEmpty() || !records.contains(path))
            continue;
        const QVariantMap record = records.value(path).toMap();
        Row row;
        row.path = path;
        if (!QFileInfo::exists(path)) {
            row.countText = missingText(record);
            rows << row;
            continue;
        }
        row.isDirectory = QFileInfo(path).isDir();
        row.canBackup = record.value(QStringLiteral("fileStatus"), true).toBool();
        if (record.contains(QStringLiteral("fileSize"))) {
            const qint64 fileCount = record.value(QStringLiteral("fileCount")).toLongLong();
            row.countText = QString::fromLatin1(fileCount == 1 ? "%1 File" : "%1 Files").arg(fileCount);
            row.sizeText = sizeTextFor(record.value(QStringLiteral("fileSize")));
            files += fileCount;
            bytes += record.value(QStringLiteral("fileSize")).toULongLong();
        } else {
            row.countText = scanning ? QString() : QStringLiteral("Scanning...");
            scanning = true;
        }
        rows << row;
    }
    mBackupViewController->setIsBackupsetEnumerationInProgress(scanning);
    if (!scanning) {
        mBackupViewController->totalsLabel()->setText(
            QString::fromLatin1(files == 1 ? "Total: %1 File / %2" : "Total: %1 Files / %2").arg(files).arg(TRUtility::formatedFileSizeAsString(bytes)));
        mBackupViewController->totalsLabel()->show();
    }
    show(rows);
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
    mRows = rows;
    // The size columns fit their texts once the rows are in: fitting them
    // at each new cell would measure every row again for each.
    QHeaderView *header = mTable->horizontalHeader();
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    header->setSectionResizeMode(2, QHeaderView::Interactive);
    mTable->setUpdatesEnabled(false);
    mTable->setRowCount(int(rows.size()));
    for (int index = 0; index < rows.size(); ++index) {
        const Row &row = rows.at(index);
        auto *name = new QTableWidgetItem(KVDisplayPath::shown(row.path));
        name->setToolTip(row.path);
        name->setData(Qt::UserRole, row.path);
        if (!row.canBackup)
            name->setForeground(QColor(239, 86, 88));
        mTable->setItem(index, 0, name);
        mTable->setItem(index, 1, new QTableWidgetItem(row.canBackup ? row.sizeText : QString()));
        mTable->setItem(index, 2, new QTableWidgetItem(row.canBackup ? row.countText : QString()));
    }
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    mTable->setUpdatesEnabled(true);
    mDefaultLabel->setVisible(rows.isEmpty());
    mTable->setHidden(rows.isEmpty());
}

// The daemon sizes the set when the application asks it to after a login;
// sizes still unknown ("--") without its answer, as for items just added,
// are measured here, one walk at a time, and written into the size file. A
// size from the daemon replaces whatever the file holds.
void BackupsetViewController::measureUnknownSizes(const QStringList &paths)
{
    QStringList fresh;
    for (const QString &path : paths) {
        if (!mMeasuring.contains(path)) {
            mMeasuring.insert(path);
            fresh << path;
        }
    }
    if (fresh.isEmpty())
        return;
    // Measured as the daemon measures: without what the backup leaves out.
    mSizes->setSkipsHiddenEntries(BackupSetFiles::excludesHiddenFiles(mBackupViewController->accountUserName()));
    mSizes->setExcludedPaths(BackupSetFiles::excludedPaths(mBackupViewController->accountUserName()));
    mSizes->startFolderSizeCalculation(fresh);
}

void BackupsetViewController::sizeMeasured(const QString &path, quint64 size)
{
    mMeasuring.remove(path);
    const QString sizePath = fileFor("BackupsetSizePath");
    QVariantMap sizes = BackupSetFiles::readDictionary(sizePath);
    if (sizes.value(path).toString() != QLatin1String("--"))
        return;
    sizes.insert(path, QString::number(size));
    if (PropertyList::writeFile(sizePath, sizes))
        UpdateBackupSetSize(true);
}

void BackupsetViewController::takeDaemonSizes(const QVariantMap &frame)
{
    QVariantMap reported = frame.value(QStringLiteral("items")).toMap();
    if (frame.contains(QStringLiteral("path")))
        reported.insert(frame.value(QStringLiteral("path")).toString(), frame);
    const QString sizePath = fileFor("BackupsetSizePath");
    const QString recordsPath = fileFor("NewOnlineBackupsetSizePath");
    QVariantMap sizes = BackupSetFiles::readDictionary(sizePath);
    QVariantMap records = BackupSetFiles::readDictionary(recordsPath);
    bool changed = false;
    for (auto it = reported.cbegin(); it != reported.cend(); ++it) {
        if (!sizes.contains(it.key()))
            continue; // no longer in the set
        const QVariantMap item = it.value().toMap();
        const QString size = QString::number(item.value(QStringLiteral("size")).toLongLong());
        sizes.insert(it.key(), size);
        records.insert(it.key(), QVariantMap{{QStringLiteral("fileSize"), item.value(QStringLiteral("size")).toLongLong()},
                                             {QStringLiteral("fileCount"), item.value(QStringLiteral("count")).toLongLong()},
                                             {QStringLiteral("fileStatus"), item.value(QStringLiteral("fileStatus"), true).toBool()}});
        changed = true;
    }
    if (changed && PropertyList::writeFile(recordsPath, records) && PropertyList::writeFile(sizePath, sizes))
        UpdateBackupSetSize(true);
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

void BackupsetViewController::removeFromSet(const QStringList &paths)
{
    const bool dedup = TRUtility::isDedupUser();
    FileSystemController *tree = mBackupViewController->fileSystemController();
    tree->mController()->removeNodesWithPathArray(paths);
    if (dedup) {
        mBackupViewController->setEnumNow(true);
        mBackupViewController->startEnumerationForFiles(QString());
    } else {
        SendBackupSetChangeMessageToDaemon();
    }
    mBackupViewController->host()->updateDetailsServer(QStringLiteral("OnlineBackupSet"));
    readBackupSetFromFile();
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
    // From the stored set: ticks left unsaved in the set window are not taken along.
    tree->loadDataFromDisk();
    for (const QString &path : paths)
        tree->addPathForBackup(path);
    tree->saveDataToDisk();
    if (TRUtility::isDedupUser()) {
        mBackupViewController->startEnumerationForFiles(QString());
    } else {
        SendBackupSetChangeMessageToDaemon();
    }
    mBackupViewController->host()->updateDetailsServer(QStringLiteral("OnlineBackupSet"));
    KVAppTrace::log(QStringLiteral("Dropped on the backup set: %1").arg(paths.join(QStringLiteral(", "))));
    readBackupSetFromFile();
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
