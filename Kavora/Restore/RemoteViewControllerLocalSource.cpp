// The restore page's local sources: a local backup kept on an attached
// drive or on a Wi-Fi device's volume, listed and restored by the daemon.
// The menu is rebuilt when the page is first shown and at each Refresh.
#include "RemoteViewController.h"

#include "KVAppTrace.h"
#include "KVAppUser.h"
#include "KVRestoreDestination.h"
#include "KVStringExtensions.h"
#include "MountTable.h"
#include "RemoteViewHost.h"
#include "RestoreTreeModel.h"
#include "RestoreView.h"
#include "RestoresetViewController.h"
#include "TRLocalizedString.h"
#include "TRUtility.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QSignalBlocker>

namespace {

QString valueOf(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

} // namespace

void RemoteViewController::selectLocalRestoreDestination()
{
    if (!restoreView())
        return;
    QComboBox *menu = mRestoreView->mDestination;
    const QSignalBlocker quiet(menu);
    menu->clear();
    menu->addItem(tr("Online Account"), QString());
    // The local backup page's destination first: a Wi-Fi device's share or
    // a drive the mount table does not count as a volume is still one.
    QStringList volumes = MountTable::volumePaths();
    const QString destination = KVStringExtensions::loadStringFromFile(
                                    KVAppUser::homePath(QStringLiteral("DestinationDrivePath"), {accountUserName()}))
                                    .trimmed();
    if (!destination.isEmpty()) {
        volumes.removeAll(destination);
        volumes.prepend(destination);
    }
    for (const QString &volume : std::as_const(volumes)) {
        const QString backup = TRLocalizedPath(QStringLiteral("LocalFolderForDestinationDrive"), {volume, accountUserName()});
        if (volume != QLatin1String("/") && QFileInfo(backup).isDir())
            menu->addItem(tr("Local Device: [%1]").arg(QFileInfo(volume).fileName()), volume);
    }
    const int chosen = std::max(menu->findData(mLocalSource), 0);
    menu->setCurrentIndex(chosen);
    menu->setVisible(menu->count() > 1 || !mLocalSource.isEmpty());
    // A drive taken away while it was the source leaves the account online.
    if (menu->itemData(chosen).toString() != mLocalSource) {
        clickedDestMenu(QString());
        return;
    }
    getNickName();
    setNickNameMenu();
}

void RemoteViewController::clickedDestMenu(const QString &volume)
{
    if (!restoreView() || volume == mLocalSource)
        return;
    if (mIsRestoreRunning || mIsReIndexInProgress) {
        const QSignalBlocker quiet(mRestoreView->mDestination);
        mRestoreView->mDestination->setCurrentIndex(std::max(mRestoreView->mDestination->findData(mLocalSource), 0));
        if (mIsReIndexInProgress)
            showNotice(mView, QStringLiteral("reIndexNotice"), tr("Unable to proceed as database re-indexing is underway."));
        else
            showStatus(tr("The source cannot change while a restore runs."));
        return;
    }
    KVAppTrace::log(QStringLiteral("Restore source: %1").arg(volume.isEmpty() ? QStringLiteral("online account") : volume));
    leaveSnapshotView();
    hideRestoreVersionWindowIfItIsOpened();
    // The ticks made so far are the set of the source they were made in.
    flushRestoreSet();
    mLocalSource = volume;
    // What the page said of a restore from the former source is not this
    // source's: its summary goes.
    mRestoreView->mRestoreSummaryPanel->hide();
    showStatus(QString());
    mRestoresetViewController->setMIsLocalRemoteView(!volume.isEmpty());
    getNickName();
    setNickNameMenu();
    mRestoreView->mRestoreLabel->setText(volume.isEmpty()
                                             ? tr("Tick the files and folders to get back from your account.")
                                             : tr("Tick the files and folders to get back from the local backup on %1.")
                                                   .arg(QFileInfo(volume).fileName()));
    showSnapshotControls(false);
    refreshRestoreTree();
}

void RemoteViewController::showRestoreView(const QString &volume)
{
    if (!restoreView())
        return;
    restoreInitialise();
    selectLocalRestoreDestination();
    QComboBox *menu = mRestoreView->mDestination;
    if (menu->count() < 2) {
        showStatus(tr("No local backup of this account is attached."));
        return;
    }
    const int chosen = volume.isEmpty() ? -1 : menu->findData(volume);
    const int index = chosen > 0 ? chosen : 1;
    {
        const QSignalBlocker quiet(menu);
        menu->setCurrentIndex(index);
    }
    clickedDestMenu(menu->itemData(index).toString());
}

void RemoteViewController::followLocalRestore()
{
    // A scheduled restore names its drive; another client's shows on the
    // menu's first local backup.
    showRestoreView(KVRestoreDestination::readSourceDrive(accountUserName()));
    mLocalRestoreRunning = true;
    // It restores into the account's restore folder, which the page shows.
    if (const QString folder = KVRestoreDestination::read(accountUserName()); !folder.isEmpty())
        setRestoreDestination(folder);
}

void RemoteViewController::getNickName()
{
    localDiskDetailArray.clear();
    LocalSelectedIndex = 0;
    if (mLocalSource.isEmpty() || !TRUtility::isDedupServer())
        return;
    const QString index = KVStringExtensions::loadStringFromFile(
        TRLocalizedPath(QStringLiteral("DBPathXMLFilePath"), {mLocalSource, accountUserName()}));
    // An entry naming no database folder of the drive could not be listed.
    for (const KVDatabasePathsIndex::Entry &entry : KVDatabasePathsIndex::entries(index)) {
        if (!entry.computer().isEmpty())
            localDiskDetailArray.append(entry);
    }
}

void RemoteViewController::setNickNameMenu()
{
    if (mLocalSource.isEmpty()) {
        setOnlineDeviceMenu();
        return;
    }
    QComboBox *menu = mRestoreView->mNickName;
    const QSignalBlocker quiet(menu);
    menu->clear();
    menu->setVisible(TRUtility::isDedupServer());
    const QString ownRoot = valueOf(deviceInfo(), "server_root");
    int own = -1;
    int kept = -1;
    for (int i = 0; i < localDiskDetailArray.size(); ++i) {
        const KVDatabasePathsIndex::Entry &entry = localDiskDetailArray.at(i);
        const bool mine = !ownRoot.isEmpty() && entry.serverRoot == ownRoot;
        menu->addItem(mine ? tr("%1 (This Computer)").arg(entry.nickname) : entry.nickname, entry.computer());
        if (mine && own < 0)
            own = i;
        if (entry.computer() == mLocalComputer && kept < 0)
            kept = i;
    }
    if (localDiskDetailArray.isEmpty()) {
        // A drive without an index still lists whatever computers it holds.
        menu->addItem(QString());
        menu->setCurrentIndex(0);
        mLocalComputer.clear();
        return;
    }
    LocalSelectedIndex = kept >= 0 ? kept : std::max(own, 0);
    mLocalComputer = localDiskDetailArray.at(LocalSelectedIndex).computer();
    menu->setCurrentIndex(LocalSelectedIndex);
}

// The devices of a deduplicated account online; the menu only shows which
// one the page works on until the user chooses another.
void RemoteViewController::setOnlineDeviceMenu()
{
    QComboBox *menu = mRestoreView->mNickName;
    const QSignalBlocker quiet(menu);
    menu->clear();
    onlineSelectedIndex = -1;
    const bool shown = TRUtility::isDedupServer() && !onlineDeviceArrayList.isEmpty();
    menu->setVisible(shown);
    if (!shown)
        return;
    const QString own = valueOf(deviceInfo(), "device_id");
    const QString current = currentDeviceId();
    for (int i = 0; i < onlineDeviceArrayList.size(); ++i) {
        const QString id = onlineDeviceArrayList.at(i).value(0);
        const QString name = onlineDeviceArrayList.at(i).value(1);
        menu->addItem(!own.isEmpty() && isSameDevice(id, own) ? tr("%1 (This Computer)").arg(name) : name, id);
        if (isSameDevice(id, current) && onlineSelectedIndex < 0)
            onlineSelectedIndex = i;
    }
    menu->setCurrentIndex(onlineSelectedIndex);
}

void RemoteViewController::machineIdChanged(int index)
{
    const bool online = mLocalSource.isEmpty();
    int &selected = online ? onlineSelectedIndex : LocalSelectedIndex;
    const qsizetype count = online ? onlineDeviceArrayList.size() : localDiskDetailArray.size();
    if (index < 0 || index >= count || index == selected)
        return;
    // A running restore or re-index, or a moment of the device shown, keep it.
    if (mIsRestoreRunning || mIsReIndexInProgress || isSnapShotForDedup) {
        const QSignalBlocker quiet(mRestoreView->mNickName);
        mRestoreView->mNickName->setCurrentIndex(selected);
        return;
    }
    hideRestoreVersionWindowIfItIsOpened();
    // The set holds the former computer's items.
    flushRestoreSet();
    saveEmptyDataToDisk();
    selected = index;
    if (online) {
        setRestoreDevice(onlineDeviceArrayList.at(index).value(0), onlineDeviceArrayList.at(index).value(1));
        KVAppTrace::log(QStringLiteral("Restore source device: %1").arg(mRestoreNickName));
    } else {
        mLocalComputer = localDiskDetailArray.at(index).computer();
        KVAppTrace::log(QStringLiteral("Restore source computer: %1").arg(localComputer()));
    }
    refreshRestoreTree();
}

void RemoteViewController::requestLocalListing(const QString &folderPath)
{
    if (folderPath.isEmpty())
        showStatus(tr("Listing the local backup on %1…").arg(QFileInfo(mLocalSource).fileName()));
    mHost->sendToDaemon({{QStringLiteral("type"), QStringLiteral("LocalRestoreListing")},
                         {QStringLiteral("data"), QVariantMap{{QStringLiteral("Drive"), mLocalSource},
                                                              {QStringLiteral("Folder"), folderPath}}}});
}

void RemoteViewController::didReceiveLocalListing(const QVariantMap &answer)
{
    // An answer for a source the page has left since would land in the
    // wrong tree.
    if (!restoreView() || mLocalSource.isEmpty() || valueOf(answer, "Drive") != mLocalSource)
        return;
    const QString folder = valueOf(answer, "Folder");
    if (!folder.isEmpty() && !mController->nodeForPath(folder))
        return;
    QVariantList entries;
    // The drive lists every computer's backup at its top; the tree shows the
    // one chosen in the computer menu.
    const QString computer = folder.isEmpty() ? mLocalComputer : QString();
    for (const QVariant &item : answer.value(QStringLiteral("Entries")).toList()) {
        QVariantMap entry = item.toMap();
        const QString name = entry.take(QStringLiteral("name")).toString();
        if (!computer.isEmpty() && name != computer)
            continue;
        entry.insert(QStringLiteral("FileName"), folder + QLatin1Char('/') + name);
        // The drive's database writes its dates month first.
        const QDateTime modified = QDateTime::fromString(valueOf(entry, "FileModificationDate"), QStringLiteral("MM/dd/yyyy HH:mm:ss"));
        entry.insert(QStringLiteral("FileModificationDate"), modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        entries.append(entry);
    }
    const bool listed = valueOf(answer, "Status") == QLatin1String("Success");
    if (listed) {
        mController->addChildren(folder, entries);
        if (folder.isEmpty() && !entries.isEmpty())
            showStatus(QString());
        else if (folder.isEmpty())
            showStatus(computer.isEmpty() ? tr("The local backup on this drive is empty.")
                                          : tr("The drive holds no backup of %1.").arg(mRestoreView->mNickName->currentText()));
    } else {
        mController->listingFailed(folder);
        showStatus(tr("The local backup could not be listed: %1").arg(valueOf(answer, "Reason")));
    }
    emit listingFinished(folder, listed);
}

// The drive's database names a folder with "/" at its end, so that all
// below it goes with it; the daemon works on the drive with the profile's
// rights and answers which items left the database.
void RemoteViewController::deleteLocalItems(const QStringList &itemPaths)
{
    if (mIsRestoreRunning || mIsReIndexInProgress || itemPaths.isEmpty())
        return;
    QStringList stored;
    for (const QString &item : itemPaths) {
        const RestoreTreeModel::Node *node = mController->nodeForPath(item);
        stored << QLatin1Char('/') + item + (node && !node->isFile ? QStringLiteral("/") : QString());
    }
    showStatus(tr("Deleting…"));
    mHost->sendToDaemon({{QStringLiteral("type"), QStringLiteral("DeleteFilesFromDB")},
                         {QStringLiteral("data"), QVariantMap{{QStringLiteral("Profile"), KVAppUser::profileName()},
                                                              {QStringLiteral("UserName"), accountUserName()},
                                                              {QStringLiteral("mpcName"), mLocalComputer},
                                                              {QStringLiteral("JobType"), QStringLiteral("IntBackup")},
                                                              {QStringLiteral("State"), QStringLiteral("Start")},
                                                              {QStringLiteral("isRemoteStart"), QStringLiteral("0")},
                                                              {QStringLiteral("Location"), QStringLiteral("Local")},
                                                              {QStringLiteral("Drive"), mLocalSource},
                                                              {QStringLiteral("deleteArray"), stored}}}});
}

void RemoteViewController::didReceiveLocalDelete(const QVariantMap &answer)
{
    if (!restoreView() || mLocalSource.isEmpty() || valueOf(answer, "Drive") != mLocalSource)
        return;
    QStringList items;
    for (const QString &stored : answer.value(QStringLiteral("deleteArray")).toStringList())
        items << stored.mid(1).chopped(stored.endsWith(QLatin1Char('/')) ? 1 : 0);
    const bool done = valueOf(answer, "Status") == QLatin1String("Success");
    const QString failure = done ? QString() : valueOf(answer, "Reason");
    QStringList folders;
    for (const QString &item : std::as_const(items))
        folders << item.section(QLatin1Char('/'), 0, -2);
    folders.removeDuplicates();
    for (const QString &folder : std::as_const(folders)) {
        if (mController->isFetched(folder))
            requestListing(folder);
    }
    showStatus(done ? tr("Deleted from the drive's backup: %n item(s).", nullptr, int(items.size()))
                    : tr("Nothing could be deleted from the drive's backup: %1").arg(failure));
    logOperation(QStringLiteral("Local Delete"), done ? items.size() : 0, failure);
    emit itemsDeleted(done ? items : QStringList(), failure);
}

QVariantMap RemoteViewController::localRestoreRequest(const QVariantList &records) const
{
    return {{QStringLiteral("operationType"), 3},
            {QStringLiteral("operationDetailedType"), 2},
            {QStringLiteral("operationData"), QVariantMap{{QStringLiteral("localBackupDestination"), mLocalSource},
                                                          {QStringLiteral("restoreSetSize"), records}}}};
}

// A scheduled backup may be writing the very database the re-index would
// replace: the user is asked to come back later.
bool RemoteViewController::reIndexRefused() const
{
    if (!QFileInfo(mLocalSource).isDir()) {
        showNotice(mView, QStringLiteral("volumeEjectedNotice"), tr("Unable to proceed as destination volume ejected."));
        return true;
    }
    if (mHost->isScheduleBackupInProgress()) {
        showNotice(mView, QStringLiteral("scheduleBackupNotice"), tr("Schedule backup is in progress. Try later."));
        return true;
    }
    return false;
}

void RemoteViewController::reIndexLocalDisk()
{
    if (!restoreView() || mLocalSource.isEmpty() || mIsRestoreRunning || mIsReIndexInProgress || reIndexRefused())
        return;
    hideRestoreVersionWindowIfItIsOpened();
    dbInit = std::make_unique<DatabaseInitializerController>([this](const QVariantMap &message) { mHost->sendToDaemon(message); });
    dbInit->setDestinationDrive(mLocalSource);
    dbInit->setDelegate(this);
    dbInit->startIndexing();
}

void RemoteViewController::didReceiveReindexAnswer(const QVariantMap &answer)
{
    if (!dbInit)
        return;
    dbInit->didReceiveAnswer(answer);
    if (!dbInit->isRunning())
        dbInit.reset();
}

void RemoteViewController::daemonLinkLost()
{
    if (!dbInit)
        return;
    dbInit->daemonLinkLost();
    dbInit.reset();
}

// The tree shows nothing of the database while it is rebuilt.
void RemoteViewController::databaseInitialisationDidStart(DatabaseInitializerController *)
{
    mIsReIndexInProgress = true;
    // The ticks go with the tree; the saved set brings them back.
    flushRestoreSet();
    mListings->dropAll();
    mController->reset();
    showStatus(tr("Re-indexing Database..."));
}

void RemoteViewController::databaseInitialisationDidFinish(DatabaseInitializerController *controller)
{
    mIsReIndexInProgress = false;
    if (restoreView() && QFileInfo(controller->rootPath()).isDir() && controller->rootPath() == mLocalSource)
        refreshRestoreTree();
    showStatus(tr("The database of the local backup on %1 was re-indexed.").arg(QFileInfo(controller->rootPath()).fileName()));
    emit reIndexEnded(QString());
}

void RemoteViewController::databaseInitialisationDidFailWitherror(const QString &error)
{
    mIsReIndexInProgress = false;
    KVAppTrace::log(QStringLiteral("Reindexing=> databaseInitialisationDidFailWitherror: %1").arg(error));
    if (restoreView() && !mLocalSource.isEmpty() && QFileInfo(mLocalSource).isDir())
        refreshRestoreTree();
    showStatus(tr("The database of the local backup could not be re-indexed: %1").arg(error));
    emit reIndexEnded(error);
}
