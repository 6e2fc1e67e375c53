// The restore page's local sources: a local backup kept on an attached
// drive or on a Wi-Fi device's volume, listed and restored by the daemon,
// and the computer menu (a deduplicated account's computers on the drive,
// or its devices online). The menu is rebuilt when the page is first shown,
// at each Refresh and when a drive comes or goes. The database of a drive's backup is rebuilt by the
// daemon (re-indexing) when it is lost or damaged.
#include "Kavora/Restore/RestoreLocalSource.h"

#include "Kavora/Models/KVSupportFileManager.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/AppModels/KVRestoreDestination.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/MountTable.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/RemoteViewHost.h"
#include "Kavora/Restore/RestorePageDialogs.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "Kavora/Restore/RestoreView.h"
#include "Kavora/Restore/RestoresetViewController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/Volumes.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QWidget>

namespace {

QString valueOf(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// The drive's database writes its dates month first; the tree reads the
// listing's form; an invalid date is empty. The usual form's moved parts
// are that text already: formatting each time again would cost the
// window's thread, which a format parser there held for seconds with a
// folder of 100,000 entries.
QString listingDate(const QString &monthFirst)
{
    const QDateTime time = RestoreTreeModel::monthFirstTime(monthFirst);
    if (!time.isValid())
        return {};
    if (QString date = RestoreTreeModel::monthFirstAsListingText(monthFirst); !date.isEmpty())
        return date;
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

RestoreLocalSource::RestoreLocalSource(RemoteViewHost *host, RemoteViewController *page)
    : QObject(page), mHost(host), mPage(page), mVolumes(new Volumes(&MountTable::volumePaths, this))
{
    connect(mVolumes, &Volumes::volumeMounted, this, [this] { volumesChanged(false); });
    connect(mVolumes, &Volumes::volumeUnmounted, this, [this] { volumesChanged(false); });
    mVolumes->start();
}

RestoreLocalSource::~RestoreLocalSource() = default;

RestoreView *RestoreLocalSource::view() const
{
    return mPage->restoreView();
}

void RestoreLocalSource::reset()
{
    mLocalSource.clear();
    mLocalRestoreRunning = false;
    mRunningListings.clear();
    mIsDBConnectionFailed = false;
}

QString RestoreLocalSource::localNickName() const
{
    return LocalSelectedIndex < localDiskDetailArray.size() ? localDiskDetailArray.at(LocalSelectedIndex).nickname : QString();
}

void RestoreLocalSource::selectLocalRestoreDestination()
{
    if (!view())
        return;
    QComboBox *menu = view()->mDestination;
    const QSignalBlocker quiet(menu);
    menu->clear();
    menu->addItem(tr("Online Account"), QString());
    // The local backup page's destination first: a Wi-Fi device's share or
    // a drive the mount table does not count as a volume is still one.
    QStringList volumes = MountTable::volumePaths();
    const QString destination = KVStringExtensions::loadStringFromFile(
                                    KVAppUser::homePath(QStringLiteral("DestinationDrivePath"), {mPage->accountUserName()}))
                                    .trimmed();
    if (!destination.isEmpty()) {
        volumes.removeAll(destination);
        volumes.prepend(destination);
    }
    for (const QString &volume : std::as_const(volumes)) {
        const QString backup = TRLocalizedPath(QStringLiteral("LocalFolderForDestinationDrive"), {volume, mPage->accountUserName()});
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

void RestoreLocalSource::volumesChanged(bool afterRun)
{
    if (!view() || !mPage->isRestoreInitialised())
        return;
    if (mPage->isRestoreRunning() || mIsReIndexInProgress) {
        mVolumesChangedDuringRun = true;
        return;
    }
    // How the run from a drive pulled out ended is the last word on it:
    // the page back on the account still says it.
    const QString said = afterRun && !mLocalSource.isEmpty() ? mPage->statusText() : QString();
    selectLocalRestoreDestination();
    if (!said.isEmpty() && mLocalSource.isEmpty())
        mPage->showStatusAfterListing(said);
}

void RestoreLocalSource::runEnded()
{
    // Later, not inside the report that ended the run.
    if (std::exchange(mVolumesChangedDuringRun, false))
        QMetaObject::invokeMethod(this, [this] { volumesChanged(true); }, Qt::QueuedConnection);
}

void RestoreLocalSource::clickedDestMenu(const QString &volume)
{
    if (!view() || volume == mLocalSource)
        return;
    if (mPage->isRestoreRunning() || mIsReIndexInProgress) {
        const QSignalBlocker quiet(view()->mDestination);
        view()->mDestination->setCurrentIndex(std::max(view()->mDestination->findData(mLocalSource), 0));
        if (mIsReIndexInProgress)
            RestorePageDialogs::showNotice(mPage->view(), QStringLiteral("reIndexNotice"), tr("Unable to proceed as database re-indexing is underway."));
        else
            mPage->showStatus(tr("The source cannot change while a restore runs."));
        return;
    }
    KVAppTrace::log(QStringLiteral("Restore source: %1").arg(volume.isEmpty() ? QStringLiteral("online account") : volume));
    mPage->leaveSnapshotView();
    mPage->hideRestoreVersionWindowIfItIsOpened();
    // The ticks made so far are the set of the source they were made in.
    mPage->flushRestoreSet();
    mLocalSource = volume;
    // Local restores read from this drive: the program's file registry names
    // its database folder from it.
    kavora::app::KVSupportFileManager::idFileManager().setLocalRestoreDestinationDrive(volume);
    // What the page said of a restore from the former source is not this
    // source's: its summary goes.
    view()->mRestoreSummaryPanel->hide();
    mPage->showStatus(QString());
    mPage->restoresetViewController()->setMIsLocalRemoteView(!volume.isEmpty());
    getNickName();
    setNickNameMenu();
    view()->mRestoreLabel->setText(volume.isEmpty()
                                             ? tr("Tick the files and folders to get back from your account.")
                                             : tr("Tick the files and folders to get back from the local backup on %1.")
                                                   .arg(QFileInfo(volume).fileName()));
    mPage->showSnapshotControls(false);
    mPage->refreshRestoreTree();
}

void RestoreLocalSource::showRestoreView(const QString &volume)
{
    if (!view())
        return;
    mPage->restoreInitialise();
    selectLocalRestoreDestination();
    QComboBox *menu = view()->mDestination;
    if (menu->count() < 2) {
        mPage->showStatus(tr("No local backup of this account is attached."));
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

void RestoreLocalSource::followLocalRestore()
{
    // A scheduled restore names its drive; another client's shows on the
    // menu's first local backup.
    showRestoreView(KVRestoreDestination::readSourceDrive(mPage->accountUserName()));
    mLocalRestoreRunning = true;
    // It restores into the account's restore folder, which the page shows.
    if (const QString folder = KVRestoreDestination::read(mPage->accountUserName()); !folder.isEmpty())
        mPage->setRestoreDestination(folder);
}

void RestoreLocalSource::getNickName()
{
    localDiskDetailArray.clear();
    LocalSelectedIndex = 0;
    if (mLocalSource.isEmpty() || !TRUtility::isDedupServer())
        return;
    const QString index = KVStringExtensions::loadStringFromFile(
        TRLocalizedPath(QStringLiteral("DBPathXMLFilePath"), {mLocalSource, mPage->accountUserName()}));
    // An entry naming no database folder of the drive could not be listed.
    for (const KVDatabasePathsIndex::Entry &entry : KVDatabasePathsIndex::entries(index)) {
        if (!entry.computer().isEmpty())
            localDiskDetailArray.append(entry);
    }
}

void RestoreLocalSource::setNickNameMenu()
{
    if (mLocalSource.isEmpty()) {
        setOnlineDeviceMenu();
        return;
    }
    QComboBox *menu = view()->mNickName;
    const QSignalBlocker quiet(menu);
    menu->clear();
    menu->setVisible(TRUtility::isDedupServer());
    const QString ownRoot = valueOf(mPage->deviceInfo(), "server_root");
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
void RestoreLocalSource::setOnlineDeviceMenu()
{
    QComboBox *menu = view()->mNickName;
    const QSignalBlocker quiet(menu);
    menu->clear();
    onlineSelectedIndex = -1;
    const bool shown = TRUtility::isDedupServer() && !mPage->onlineDeviceArray().isEmpty();
    menu->setVisible(shown);
    if (!shown)
        return;
    const QString own = valueOf(mPage->deviceInfo(), "device_id");
    const QString current = mPage->currentDeviceId();
    for (int i = 0; i < mPage->onlineDeviceArray().size(); ++i) {
        const QString id = mPage->onlineDeviceArray().at(i).value(0);
        const QString name = mPage->onlineDeviceArray().at(i).value(1);
        menu->addItem(!own.isEmpty() && RemoteViewController::isSameDevice(id, own) ? tr("%1 (This Computer)").arg(name) : name, id);
        if (RemoteViewController::isSameDevice(id, current) && onlineSelectedIndex < 0)
            onlineSelectedIndex = i;
    }
    menu->setCurrentIndex(onlineSelectedIndex);
}

void RestoreLocalSource::machineIdChanged(int index)
{
    const bool online = mLocalSource.isEmpty();
    int &selected = online ? onlineSelectedIndex : LocalSelectedIndex;
    const qsizetype count = online ? mPage->onlineDeviceArray().size() : localDiskDetailArray.size();
    if (index < 0 || index >= count || index == selected)
        return;
    // A running restore or re-index, or a moment of the device shown, keep it.
    if (mPage->isRestoreRunning() || mIsReIndexInProgress || mPage->isSnapshotView()) {
        const QSignalBlocker quiet(view()->mNickName);
        view()->mNickName->setCurrentIndex(selected);
        return;
    }
    mPage->hideRestoreVersionWindowIfItIsOpened();
    // The set holds the former computer's items.
    mPage->flushRestoreSet();
    mPage->discardRestoreSet();
    selected = index;
    if (online) {
        mPage->setRestoreDevice(mPage->onlineDeviceArray().at(index).value(0), mPage->onlineDeviceArray().at(index).value(1));
        KVAppTrace::log(QStringLiteral("Restore source device: %1").arg(mPage->restoreNickName()));
    } else {
        mLocalComputer = localDiskDetailArray.at(index).computer();
        KVAppTrace::log(QStringLiteral("Restore source computer: %1").arg(localComputer()));
    }
    mPage->refreshRestoreTree();
}

void RestoreLocalSource::showListingStatus()
{
    mPage->showStatus(tr("Listing the local backup on %1…").arg(QFileInfo(mLocalSource).fileName()));
}

void RestoreLocalSource::requestLocalListing(const QString &folderPath)
{
    mRunningListings.remove(folderPath);
    mHost->sendToDaemon({{QStringLiteral("type"), QStringLiteral("LocalRestoreListing")},
                         {QStringLiteral("data"), QVariantMap{{QStringLiteral("Drive"), mLocalSource},
                                                              {QStringLiteral("Folder"), folderPath}}}});
}

void RestoreLocalSource::didReceiveLocalListing(const QVariantMap &answer)
{
    // An answer for a source the page has left since would land in the
    // wrong tree.
    if (!view() || mLocalSource.isEmpty() || valueOf(answer, "Drive") != mLocalSource)
        return;
    const QString folder = valueOf(answer, "Folder");
    if (!folder.isEmpty() && !mPage->treeModel()->nodeForPath(folder))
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
        entry.insert(QStringLiteral("FileModificationDate"), listingDate(valueOf(entry, "FileModificationDate")));
        entries.append(entry);
    }
    if (valueOf(answer, "Status") != QLatin1String("Success")) {
        mRunningListings.remove(folder);
        mPage->treeModel()->listingFailed(folder, RestoreTreeModel::listingFailureText(valueOf(answer, "Reason")));
        mPage->showStatus(tr("The local backup could not be listed: %1").arg(valueOf(answer, "Reason")));
        emit mPage->listingFinished(folder, false);
        return;
    }
    mIsDBConnectionFailed = answer.value(QStringLiteral("isDBConnectionFailed")).toBool();
    if (answer.value(QStringLiteral("isListingRunning")).toBool()) {
        QVariantList &running = mRunningListings[folder];
        running += entries;
        mPage->showStatus(tr("Reading the folder from the drive's folder structure: %n items so far", nullptr, int(running.size())));
        return;
    }
    entries = mRunningListings.take(folder) + entries;
    // A long listing is in the tree some turns later, and told then; not
    // at all when the tree dropped it meanwhile.
    const bool empty = entries.isEmpty();
    const bool fromStructure = mIsDBConnectionFailed;
    const bool cut = answer.value(QStringLiteral("Truncated")).toBool();
    const int shown = int(entries.size());
    mPage->treeModel()->addChildren(folder, std::move(entries), [self = QPointer<RestoreLocalSource>(this), folder, computer, empty, fromStructure, cut, shown](bool inTree) {
        if (!self || !inTree || !self->view())
            return;
        if (fromStructure)
            self->mPage->showStatus(tr("The backup's database on this drive cannot be read: the items shown come from the folder "
                                       "structure beside it. Re-index the drive to restore from it.")
                                    + (cut ? QLatin1Char(' ') + tr("The folder holds more: only its first %n items are shown.", nullptr, shown)
                                           : QString()));
        else if (folder.isEmpty() && !empty)
            self->mPage->showStatus(QString());
        else if (folder.isEmpty())
            self->mPage->showStatus(computer.isEmpty() ? tr("The local backup on this drive is empty.")
                                                       : tr("The drive holds no backup of %1.").arg(self->view()->mNickName->currentText()));
        emit self->mPage->listingFinished(folder, true);
    });
}

QVariantMap RestoreLocalSource::localRestoreRequest(const QVariantList &records, int detailedType) const
{
    return {{QStringLiteral("operationType"), 3},
            {QStringLiteral("operationDetailedType"), detailedType},
            {QStringLiteral("operationData"), QVariantMap{{QStringLiteral("localBackupDestination"), mLocalSource},
                                                          {QStringLiteral("restoreSetSize"), records}}}};
}

// A scheduled backup, or a drive backup however it started, may be writing
// the very database the re-index would replace: the user is asked to come
// back later. A restore only reads it.
bool RestoreLocalSource::reIndexRefused() const
{
    if (!QFileInfo(mLocalSource).isDir()) {
        RestorePageDialogs::showNotice(mPage->view(), QStringLiteral("volumeEjectedNotice"), tr("Unable to proceed as destination volume ejected."));
        return true;
    }
    switch (mHost->reindexHold()) {
    case RemoteViewHost::ReindexHold::ScheduledBackup:
        RestorePageDialogs::showNotice(mPage->view(), QStringLiteral("scheduleBackupNotice"), tr("Schedule backup is in progress. Try later."));
        return true;
    case RemoteViewHost::ReindexHold::DriveBackup:
        RestorePageDialogs::showNotice(mPage->view(), QStringLiteral("localBackupNotice"), tr("A backup to a drive is in progress. Try later."));
        return true;
    case RemoteViewHost::ReindexHold::None:
        break;
    }
    return false;
}

void RestoreLocalSource::reIndexLocalDisk()
{
    if (!view() || mLocalSource.isEmpty() || mPage->isRestoreRunning() || mIsReIndexInProgress || reIndexRefused())
        return;
    mPage->hideRestoreVersionWindowIfItIsOpened();
    dbInit = std::make_unique<DatabaseInitializerController>([this](const QVariantMap &message) { mHost->sendToDaemon(message); });
    dbInit->setDestinationDrive(mLocalSource);
    dbInit->setDelegate(this);
    dbInit->startIndexing();
}

void RestoreLocalSource::didReceiveReindexAnswer(const QVariantMap &answer)
{
    if (!dbInit)
        return;
    dbInit->didReceiveAnswer(answer);
    if (!dbInit->isRunning())
        dbInit.reset();
}

void RestoreLocalSource::daemonLinkLost()
{
    if (!dbInit)
        return;
    dbInit->daemonLinkLost();
    dbInit.reset();
}

void RestoreLocalSource::stopReIndexing()
{
    if (!dbInit)
        return;
    dbInit->stopIndexing();
    dbInit.reset();
    mIsReIndexInProgress = false;
    runEnded();
}

// The tree shows nothing of the database while it is rebuilt.
void RestoreLocalSource::databaseInitialisationDidStart(DatabaseInitializerController *)
{
    mIsReIndexInProgress = true;
    // The ticks go with the tree; the saved set brings them back.
    mPage->flushRestoreSet();
    mPage->dropListings();
    mPage->treeModel()->reset();
    mPage->showStatus(tr("Re-indexing Database..."));
}

void RestoreLocalSource::databaseInitialisationDidFinish(DatabaseInitializerController *controller)
{
    mIsReIndexInProgress = false;
    runEnded();
    if (view() && QFileInfo(controller->rootPath()).isDir() && controller->rootPath() == mLocalSource)
        mPage->refreshRestoreTree();
    mPage->showStatus(tr("The database of the local backup on %1 was re-indexed.").arg(QFileInfo(controller->rootPath()).fileName()));
    emit mPage->reIndexEnded(QString());
}

void RestoreLocalSource::databaseInitialisationDidFailWitherror(const QString &error)
{
    mIsReIndexInProgress = false;
    runEnded();
    KVAppTrace::log(QStringLiteral("Reindexing=> databaseInitialisationDidFailWitherror: %1").arg(error));
    if (view() && !mLocalSource.isEmpty() && QFileInfo(mLocalSource).isDir())
        mPage->refreshRestoreTree();
    mPage->showStatus(tr("The database of the local backup could not be re-indexed: %1").arg(error));
    emit mPage->reIndexEnded(error);
}
