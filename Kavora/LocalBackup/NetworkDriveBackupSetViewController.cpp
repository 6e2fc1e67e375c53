/*
 * Runs the network-drive page. The timer, the tree's saved signal and the end of a size count all
 * lead to UpdateBackupSetSize, which reads the mounted drives, the set file and the recorded sizes
 * again and refills both tables. Edits go through writeSet, which stores the set and reloads the
 * tree. The running state begins with Backup Now or with a progress report, and ends with a report
 * of type 6 or a lost connection. Apart from the sizes counted here, the set and its sizes live in
 * files, so the page follows a change of account.
 */
#include "Kavora/LocalBackup/NetworkDriveBackupSetViewController.h"

#include "Kavora/Backup/BackupPageHost.h"
#include "CommonSources/AppModels/BackupSetFiles.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/LocalBackup/LocalBackupViewController.h"
#include "Kavora/Backup/RunRequestNotSent.h"
#include "Kavora/Controls/ProgressBarView.h"
#include "Kavora/LocalBackup/NetworkSystemController.h"
#include "Kavora/LocalBackup/OperationSummaryText.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// The daemon's network-drive backup: an online backup of its own set.
constexpr int kOnlineBackupType = 0;
constexpr int kNetworkDriveDetailedType = 1;
// Nothing tells the page that a drive was mounted or that the size file changed, so it finds out
// by looking again.
constexpr int kRefreshMs = 5000;

} // namespace

// Both the view and the second table start without a parent and belong to this object until a tab
// takes them. The first refresh is called directly, since the timer fires only after a full
// interval.
NetworkDriveBackupSetViewController::NetworkDriveBackupSetViewController(BackupPageHost *host, QObject *parent)
    : QObject(parent), mHost(host), mView(new NetworkDriveBackupSetView), mNetworkTree(new NetworkSystemController(this)),
      mappedDriveBackupSetView(NetworkDriveBackupSetView::makeSetTable())
{
    mappedDriveBackupSetView->setObjectName(QStringLiteral("mappedDriveBackupSetView"));
    mNetworkTree->showIn(mView->mNetworkOutline);
    mView->mNetworkOutline->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mView->mNetworkOutline, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        QMenu *menu = treeMenuForIndex(mView->mNetworkOutline->indexAt(point));
        menu->exec(mView->mNetworkOutline->viewport()->mapToGlobal(point));
        // The menu belongs to this handler. The deferred delete keeps it alive until control is
        // back in the event loop, after the chosen action has run.
        menu->deleteLater();
    });
    connect(mView->mSaveButton, &QPushButton::clicked, mNetworkTree, &NetworkSystemController::saveDataToDisk);
    // Reloading the tree also saves it, so this signal follows a reload as well as a click on
    // Save.
    connect(mNetworkTree, &FileSystemController::backupSetSavedAtPath, this, &NetworkDriveBackupSetViewController::UpdateBackupSetSize);
    connect(mView->mAddDriveButton, &QPushButton::clicked, this, [this] {
        // With no drive picked there is no current item, and the button does nothing.
        if (const QListWidgetItem *drive = mView->mNetworkDrives->currentItem())
            addToNetworkDriveSet(drive->text());
    });
    connect(mView->changeBackupSetButtonMappedDrive, &QPushButton::clicked, this, [this] {
        const QStringList drives = networkDrives();
        // The dialog opens on the first drive in sorted order and returns an empty string when
        // cancelled. It lets the user choose a folder anywhere; addToNetworkDriveSet refuses one
        // that is not on a network drive.
        const QString folder =
            QFileDialog::getExistingDirectory(mView, tr("Add to the network drive backup set"), drives.isEmpty() ? QString() : drives.first());
        if (!folder.isEmpty())
            addToNetworkDriveSet(folder);
    });
    connect(mView->mRemoveButton, &QPushButton::clicked, this, &NetworkDriveBackupSetViewController::deleteSeletedItems);
    connect(mView->startMappedDriveBackupNow, &QPushButton::clicked, this, &NetworkDriveBackupSetViewController::backupMappedDriveNow);
    connect(&mTimer, &QTimer::timeout, this, &NetworkDriveBackupSetViewController::UpdateBackupSetSize);
    mTimer.start(kRefreshMs);
    UpdateBackupSetSize();
}

NetworkDriveBackupSetViewController::~NetworkDriveBackupSetViewController()
{
    // The tab list owns the view once it shows the page.
    if (mView && !mView->parent())
        delete mView;
    // The two widgets can have different owners, so each is checked by itself. Both are held in a
    // QPointer, which turns null if the owner has destroyed the widget first, so neither is
    // deleted twice.
    if (mappedDriveBackupSetView && !mappedDriveBackupSetView->parent())
        delete mappedDriveBackupSetView;
}

QString NetworkDriveBackupSetViewController::accountFile(const QString &key) const
{
    // Worked out on each call from the account signed in at that moment, so the paths must not be
    // kept across an account change.
    return KVAppUser::homePath(key, {mHost->accountUserName()});
}

// Refreshes the shared device list before reading it. Some callers ignore the result and call this
// only for that refresh, ahead of TRUtility::IsNetworkDrive. Cleaning turns "/media/usb/" into
// "/media/usb", the form in which the set stores its paths, and sorting keeps a mere change of
// order from looking like a change of drives in UpdateBackupSetSize.
QStringList NetworkDriveBackupSetViewController::networkDrives()
{
    TRUtility::updateListOfNetworkDevices();
    QStringList drives;
    for (const QString &drive : TRUtility::listOfNetworkDevice())
        drives << QDir::cleanPath(drive);
    std::sort(drives.begin(), drives.end());
    return drives;
}

// The online tree's row menu; an exclusion made here goes into the
// account's exclusions, which the daemon reads when it next backs up the
// drives, so nothing is sent to it now.
QMenu *NetworkDriveBackupSetViewController::treeMenuForIndex(const QModelIndex &index)
{
    // Both conditions are read when the menu is built, so a menu opened during a run is made with
    // the running state. The account's dedup status is looked up only on a dedup server.
    const bool dedupActive = TRUtility::isDedupServer() && BackupSetFiles::checkDedupStatusFromPlist(mHost->accountUserName());
    return mNetworkTree->rowMenu(mView->mNetworkOutline, index, !dedupActive, !mRunning);
}

QStringList NetworkDriveBackupSetViewController::networkDriveSet() const
{
    // Read from the file each time because the tree writes the same file on its own. An invalid
    // value becomes an empty list.
    return PropertyList::readFile(accountFile(QStringLiteral("NetworkBackupsetPath"))).toStringList();
}

bool NetworkDriveBackupSetViewController::writeSet(const QStringList &set)
{
    const QString path = accountFile(QStringLiteral("NetworkBackupsetPath"));
    // The tree does not save when this folder is missing, so it has to exist before the reload
    // below.
    QDir().mkpath(QFileInfo(path).path());
    if (!PropertyList::writeFile(path, set)) {
        showMessage(tr("The network drive backup set could not be saved."));
        return false;
    }
    // The tree shows the set as it now is.
    mNetworkTree->loadDataFromDisk();
    return true;
}

bool NetworkDriveBackupSetViewController::addToNetworkDriveSet(const QString &path)
{
    // Without the cleaning, "/media/usb/photos/" and "/media/usb/photos" would enter the set as
    // two items.
    const QString clean = QDir::cleanPath(path);
    // Called for its refresh only, so that a drive mounted since the last tick is recognised.
    networkDrives();
    if (!QDir::isAbsolutePath(clean) || !TRUtility::IsNetworkDrive(clean)) {
        showMessage(tr("%1 is not on a network or external drive. Add it to the online backup set instead.").arg(clean));
        return false;
    }
    if (!QFileInfo(clean).isReadable()) {
        showMessage(tr("%1 cannot be read. Check that the drive is connected and that you may read it.").arg(clean));
        return false;
    }
    showMessage(QString());
    QStringList set = networkDriveSet();
    // A path already in the set counts as success, and nothing is written.
    if (set.contains(clean))
        return true;
    KVAppTrace::log(QStringLiteral("Network drive backup set: added %1").arg(clean));
    return writeSet(set << clean);
}

void NetworkDriveBackupSetViewController::deleteSeletedItems()
{
    QStringList set = networkDriveSet();
    // The first column holds the path exactly as the set stores it, which makes it the key for
    // removal. Only the entry goes; the files on the drive are not touched.
    for (const QTreeWidgetItem *item : mView->mMappedDriveBackupsetTableView->selectedItems())
        set.removeAll(item->text(0));
    writeSet(set);
}

QVariantMap NetworkDriveBackupSetViewController::networkDriveSizes() const
{
    // The daemon counts the set beside the online set's details.
    const QString details = accountFile(QStringLiteral("NewOnlineBackupsetSizePath"));
    return PropertyList::readFile(QFileInfo(details).dir().filePath(QStringLiteral("NetworkDriveSize.plist"))).toMap();
}

// Can be entered again from within itself, through the tree reload below, and must stay harmless
// when that happens.
void NetworkDriveBackupSetViewController::UpdateBackupSetSize()
{
    // The tab that owns the view may have destroyed it while the timer still runs.
    if (!mView)
        return;
    const QStringList drives = networkDrives();
    QStringList shown;
    for (int i = 0; i < mView->mNetworkDrives->count(); ++i)
        shown << mView->mNetworkDrives->item(i)->text();
    // Rebuilt only when the drives changed, so that a choice stays.
    const bool drivesChanged = shown != drives;
    if (drivesChanged) {
        mView->mNetworkDrives->clear();
        mView->mNetworkDrives->addItems(drives);
    }
    // The tree starts again with the drives of now, or with the account
    // signed in since.
    if (mNetworkTree->userName() != mHost->accountUserName() || drivesChanged) {
        // The drive list was refilled before this on purpose. The reload saves, and its signal
        // calls this method again; the nested call then finds the list equal to the mounted drives
        // and does not reload for them a second time.
        mNetworkTree->setUserName(mHost->accountUserName());
        mNetworkTree->loadDataFromDisk();
    }
    mView->mAddDriveButton->setEnabled(!drives.isEmpty());
    const QStringList set = networkDriveSet();
    const QVariantMap sizes = networkDriveSizes();
    QList<QStringList> rows;
    QStringList unsized;
    for (const QString &path : set) {
        const QFileInfo info(path);
        // A missing item shows that text even if a size is on record, so the existence test comes
        // first.
        QString size = !info.exists() ? tr("File/Folder is missing") : sizes.value(path).toString();
        // The tree records a file's or a drive's size as its byte count.
        bool isCount = false;
        // Only text that is wholly a number converts: "1048576" is formatted as a size, while "1.2
        // GB" or the missing text fails the conversion and is shown as it stands.
        const quint64 bytes = size.toULongLong(&isCount);
        if (isCount)
            size = TRUtility::formatedFileSizeAsString(bytes);
        // A recorded size wins over one counted here. The test is contains() and not the value, so
        // an item counted as 0 bytes is a finished result and is not counted again at each
        // refresh.
        if (size.isEmpty() && mCountedSizes.contains(path))
            size = TRUtility::formatedFileSizeAsString(mCountedSizes.value(path));
        if (size.isEmpty()) {
            size = QStringLiteral("--");
            unsized << path;
        }
        const QString status = !info.exists() ? tr("Not connected") : info.isReadable() ? tr("Ready") : tr("Cannot be read");
        rows << QStringList{path, size, status};
    }
    showRows(mView->mMappedDriveBackupsetTableView, rows);
    showRows(mappedDriveBackupSetView, rows);
    mView->mDefaultLabel->setVisible(set.isEmpty());
    // The same condition as in setRunning; it is repeated because the set can become empty or gain
    // its first item between runs.
    mView->startMappedDriveBackupNow->setEnabled(!mRunning && !set.isEmpty());
    sizeMissingItems(unsized);
}

void NetworkDriveBackupSetViewController::showRows(QTreeWidget *table, const QList<QStringList> &rows)
{
    if (!table)
        return;
    // Taken before clear(), which deletes the items. Rows are matched by path, so a row stays
    // selected when its size or status changes.
    QStringList selected;
    for (const QTreeWidgetItem *item : table->selectedItems())
        selected << item->text(0);
    table->clear();
    // Constructing the item with the table as parent inserts it and hands over ownership; an item
    // must be in a tree before it can be selected.
    for (const QStringList &row : rows)
        (new QTreeWidgetItem(table, row))->setSelected(selected.contains(row.first()));
}

// Runs one count at a time, or the timer would start walking the same folders again while a long
// count goes on. Paths that arrive during a count are not queued; the refresh at its end finds
// them.
void NetworkDriveBackupSetViewController::sizeMissingItems(const QStringList &paths)
{
    if (paths.isEmpty() || mCounting)
        return;
    mCounting = true;
    auto *watcher = new QFutureWatcher<QHash<QString, quint64>>(this);
    // Runs on the window's thread, so mCountedSizes needs no lock. The watcher is deleted later,
    // which leaves its result readable below.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        mCounting = false;
        const QHash<QString, quint64> counted = watcher->result();
        for (auto it = counted.cbegin(); it != counted.cend(); ++it)
            mCountedSizes.insert(it.key(), it.value());
        // The paths just counted now have a size, so this refresh asks for another count only if
        // further items lack one. mCounting is already false, which lets that count start.
        UpdateBackupSetSize();
    });
    // The worker gets its own copy of the paths and never touches this object, which may be
    // destroyed before the count ends.
    watcher->setFuture(QtConcurrent::run([paths] {
        QHash<QString, quint64> counted;
        for (const QString &path : paths)
            counted.insert(path, QFileInfo(path).isDir() ? TRUtility::getFolderSize(path) : quint64(QFileInfo(path).size()));
        return counted;
    }));
}

void NetworkDriveBackupSetViewController::showMessage(const QString &text)
{
    mView->mMessageLabel->setText(text);
}

// Each start and end of a run passes through here, so the words, the ring and the button stay in
// step. A start hides the old summary, but an end shows none, since a lost connection has nothing
// to sum up.
void NetworkDriveBackupSetViewController::setRunning(bool running)
{
    mRunning = running;
    mView->backupIsInProgressBtnMappedDrive->setText(running ? tr("Backing up network drives...") : QString());
    mView->backupIsInProgressBtnMappedDrive->setVisible(running);
    // A run's ring shows from its first percentage on.
    mView->circularProgressMappedDriveBtn->setProgress(0);
    mView->circularProgressMappedDriveBtn->hide();
    mView->startMappedDriveBackupNow->setEnabled(!running && !networkDriveSet().isEmpty());
    if (running)
        mView->mBackupSummaryTextView->hide();
}

void NetworkDriveBackupSetViewController::backupMappedDriveNow()
{
    if (mRunning)
        return;
    if (networkDriveSet().isEmpty()) {
        showMessage(tr("Add a network drive or a folder on one before the backup."));
        return;
    }
    // No run will report on a start that did not go out: the page stays as
    // it was, and Backup Now can start once the service can be reached.
    if (!mHost->sendDataToDaemonForCoreOperationWithDetails({{QStringLiteral("operationType"), kOnlineBackupType},
                                                             {QStringLiteral("operationDetailedType"), kNetworkDriveDetailedType},
                                                             {QStringLiteral("actionType"), 0},
                                                             {QStringLiteral("operationData"), QVariantMap()}})) {
        KVAppTrace::log(QStringLiteral("The network drive backup of %1 was not started: the request could not be sent").arg(mHost->accountUserName()));
        showMessage(runRequestNotSentMessage(tr("The network drive backup was not started")));
        return;
    }
    showMessage(QString());
    // Set as soon as the request is sent, before any report arrives, so a second click cannot send
    // a second request.
    setRunning(true);
}

void NetworkDriveBackupSetViewController::didReceiveOperationProgress(const QVariantMap &report)
{
    const int type = report.value(QStringLiteral("progressType")).toInt();
    // A run this page did not start, or one it gave up after a lost connection, is picked up from
    // these reports.
    if ((type == 0 || type == 1) && !mRunning)
        setRunning(true);
    if (type != 6) {
        const int percentage =
            report.value(QStringLiteral("operationData")).toMap().value(QStringLiteral("progressData")).toMap().value(QStringLiteral("percentage")).toInt();
        // A report without a percentage reads as 0 and leaves the ring alone: after 40, such a
        // report keeps 40 on show.
        if (mRunning && percentage >= 1) {
            mView->circularProgressMappedDriveBtn->setProgress(percentage);
            mView->circularProgressMappedDriveBtn->show();
        }
        return;
    }
    // Type 6 ends the run. The button is freed first, then the summary is filled and shown.
    setRunning(false);
    // The items are counted again: the run may have met other files.
    mCountedSizes.clear();
    mView->mBackupSummaryTextView->setPlainText(operationSummaryText(report, tr("Network drive backup")));
    mView->mBackupSummaryTextView->show();
    UpdateBackupSetSize();
}

void NetworkDriveBackupSetViewController::daemonLinkLost()
{
    // Without a run there is nothing to reset, and the user gets no message about the connection
    // here.
    if (!mRunning)
        return;
    setRunning(false);
    showMessage(tr("The connection to the backup service was lost."));
}
