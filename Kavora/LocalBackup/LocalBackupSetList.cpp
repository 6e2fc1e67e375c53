#include "Kavora/LocalBackup/LocalBackupSetList.h"

#include "Kavora/Backup/BackupPageHost.h"
#include "Kavora/Backup/BackupsetViewController.h"
#include "Kavora/Backup/FolderEnumerator.h"
#include "Kavora/Backup/KVDisplayPath.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/PropertyList.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QTextEdit>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// What a row sorts by: the bytes of its size column, the time of its date
// column, the path of its name column; folders come before files.
constexpr int kSortRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole;

const QColor kCannotBackUpColour(239, 86, 88);

class SetRow : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QVariant mine = data(column, kSortRole);
        const QVariant theirs = other.data(column, kSortRole);
        if (column == LocalBackupSetList::NameColumn)
            return mine.toString().compare(theirs.toString(), Qt::CaseInsensitive) < 0;
        return mine.toLongLong() < theirs.toLongLong();
    }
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
    connect(&mTimer, &QTimer::timeout, this, [this] {
        UpdateLocalBackupSetSize(true);
        emit ticked();
    });
    mTable->setSortingEnabled(true);
    mTable->sortByColumn(NameColumn, Qt::AscendingOrder);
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
    delete mFileListingPanel;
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

void LocalBackupSetList::UpdateLocalBackupSetSize(bool fromTimer)
{
    if (!mTable)
        return;
    const QString sizePath = accountFile(QStringLiteral("LocalBackupsetSizePath"));
    const QFileInfo sizeFile(sizePath);
    const QStringList set = localBackupSet();
    const bool allExist = std::all_of(set.cbegin(), set.cend(), [](const QString &path) { return QFileInfo::exists(path); });
    if (!allExist) {
        mShowFDAControls = false;
        if (!shouldUpdateFileCount) {
            shouldUpdateFileCount = true;
            KVAppTrace::log(QStringLiteral("FILE_MISSING_LOCAL:Set FileUpdateFlag"));
        }
    } else {
        // On a tick only the items' presence is looked at, unless the daemon
        // wrote new sizes lately.
        const bool recent = sizeFile.exists() && sizeFile.lastModified().msecsTo(QDateTime::currentDateTime()) <= kRecentSizeFileMs;
        if (fromTimer && !recent && !shouldUpdateFileCount)
            return;
        mShowFDAControls = false;
    }
    if (set.isEmpty()) {
        PropertyList::writeFile(sizePath, QVariantMap());
        mTable->clear();
        mEmptyLabel->show();
        mTotals->hide();
        if (shouldUpdateFileCount) {
            KVAppTrace::log(QStringLiteral("FILE_MISSING_LOCAL:Reset FileUpdateFlag"));
            shouldUpdateFileCount = false;
        }
        emit refreshed();
        return;
    }
    QVariantMap sizes = PropertyList::readFile(sizePath).toMap();
    if (sizes.removeIf([&](const QVariantMap::iterator &it) { return !set.contains(it.key()); }) > 0)
        PropertyList::writeFile(sizePath, sizes);
    const QVariantMap status = PropertyList::readFile(accountFile(QStringLiteral("NewLocalBackupsetSizePath"))).toMap();
    const QSet<QString> selected = [&] {
        QSet<QString> paths;
        for (const QTreeWidgetItem *item : mTable->selectedItems())
            paths.insert(item->data(NameColumn, kPathRole).toString());
        return paths;
    }();
    quint64 total = 0;
    QStringList unknown;
    QList<QTreeWidgetItem *> folders;
    QList<QTreeWidgetItem *> files;
    for (const QString &path : set) {
        const QFileInfo item(path);
        auto *row = new SetRow;
        row->setText(NameColumn, KVDisplayPath::shown(path));
        row->setToolTip(NameColumn, path);
        row->setData(NameColumn, kPathRole, path);
        row->setData(NameColumn, kSortRole, QString(item.isDir() ? QStringLiteral("0") : QStringLiteral("1")) + path);
        if (!item.exists()) {
            row->setText(SizeColumn, tr("File/Folder is missing"));
            row->setData(SizeColumn, kSortRole, -1);
            row->setData(DateColumn, kSortRole, 0);
            files << row;
            continue;
        }
        // An item the tree window has not sized yet is measured here.
        const QString stored = sizes.value(path, QStringLiteral("--")).toString();
        const QVariant record = status.value(path);
        const bool canBackup = record.typeId() != QMetaType::QVariantMap || !record.toMap().contains(QStringLiteral("fileStatus"))
                               || record.toMap().value(QStringLiteral("fileStatus")).toBool();
        if (!canBackup) {
            mShowFDAControls = true;
            row->setForeground(NameColumn, kCannotBackUpColour);
            row->setToolTip(NameColumn, tr("%1\nThe backup service cannot read this item.").arg(path));
        }
        const bool known = stored != QLatin1String("--");
        row->setText(SizeColumn, canBackup ? BackupsetViewController::sizeText(stored) : QString());
        row->setData(SizeColumn, kSortRole, known ? stored.toLongLong() : -1);
        const QDateTime modified = item.lastModified();
        row->setText(DateColumn, dateText(modified));
        row->setData(DateColumn, kSortRole, modified.toMSecsSinceEpoch());
        if (known)
            total += stored.toULongLong();
        else if (!mMeasuring.contains(path))
            unknown << path;
        (item.isDir() ? folders : files) << row;
    }
    mTable->setSortingEnabled(false);
    mTable->clear();
    mTable->addTopLevelItems(folders + files);
    for (int index = 0; index < mTable->topLevelItemCount(); ++index) {
        QTreeWidgetItem *row = mTable->topLevelItem(index);
        row->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
        row->setSelected(selected.contains(row->data(NameColumn, kPathRole).toString()));
    }
    mTable->setSortingEnabled(true);
    mEmptyLabel->hide();
    mTotals->setText(BackupsetViewController::totalSizeText(total));
    mTotals->show();
    if (allExist && shouldUpdateFileCount) {
        KVAppTrace::log(QStringLiteral("FILE_MISSING_LOCAL:Reset FileUpdateFlag"));
        shouldUpdateFileCount = false;
    }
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
    if (PropertyList::writeFile(sizePath, sizes))
        UpdateLocalBackupSetSize(false);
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
