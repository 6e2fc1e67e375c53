/*
 * Runs the local backup page: it keeps the chosen destination, fills the destination menu, sends
 * start, pause, resume and stop to the daemon and turns its reports into progress and a summary.
 * The destination lives in a file of the account and is read at each use, so setDestination saves
 * it before it refills the menu. A run goes from startLocalBackup, or from the first report of a
 * run begun elsewhere, through startedOperation to endedOperation, and mRunning tells the two
 * states apart. A click on a Wi-Fi device goes from clickedWifiDestination through
 * wifiMountFinished to volumeMounted.
 */
#include "Kavora/LocalBackup/LocalBackupViewController.h"

#include "Kavora/Models/KVSupportFileManager.h"

#include "Kavora/Backup/BackupPageHost.h"
#include "Kavora/Backup/BackupsetViewController.h"
#include "Kavora/Backup/KVDisplayPath.h"
#include "CommonSources/AppModels/BackupSetFiles.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/AppModels/KVWifi.h"
#include "Kavora/LocalBackup/LocalBackupSetList.h"
#include "Kavora/LocalBackup/LocalBackupView.h"
#include "Kavora/LocalBackup/LocalTreeViewController.h"
#include "CommonSources/Utility/MountTable.h"
#include "Kavora/LocalBackup/OperationSummaryText.h"
#include "Kavora/Backup/ProgressView.h"
#include "Kavora/Backup/ProgressViewController.h"
#include "Kavora/Backup/RunRequestNotSent.h"
#include "Kavora/Restore/StovaFolderSizeController.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/Volumes.h"
#include "Kavora/LocalBackup/WifiDeviceDiscovery.h"
#include "Platform/WifiNetworkWatch.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QTreeWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStorageInfo>
#include <QStyle>
#include <QTemporaryFile>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

// A local backup to a drive (restores from one show on the restore page).
constexpr int kLocalBackupDetailedType = 8;
// How long a mounted share has to show up as a drive.
constexpr int kVolumeWaitMs = 15000;

// An entry's "path" is the name it is listed under, not a folder: the network's name or the
// device's. Entries are told apart by it, and an entry without one reads as empty.
QString entryPath(const QVariantMap &entry)
{
    return entry.value(QStringLiteral("path")).toString();
}

} // namespace

// The tree controller and the set list are built from mView and its widgets, so mView has to be
// declared ahead of them: members are made in the order of their declaration, not of this list.
LocalBackupViewController::LocalBackupViewController(BackupPageHost *host, QObject *parent)
    : QObject(parent), mHost(host), mView(new LocalBackupView), mProgressViewController(new ProgressViewController(this)),
      mLocalTreeViewController(new LocalTreeViewController(host, mView, this)),
      mBackupSetList(new LocalBackupSetList(host, mView->mLocalBackupSetTableView, mView->mTotalsLabel, mView->mDefaultLabel, this)),
      mWifi(new KVWifi(this)), mDiscovery(new WifiDeviceDiscovery(this)),
      mVolumesWatcher(new Volumes(&MountTable::volumePaths, this))
{
    mProgressViewController->setDelegate(this);
    // Only a click on Stop agrees. Continue is the default button and has the reject role, so
    // neither Enter nor closing the box ends the run.
    mProgressViewController->setStopConfirmation([this] {
        QMessageBox box(QMessageBox::Question, TRLocalizedString(QStringLiteral("ApplicationFullName")),
                        tr("Stop the local backup now?\nWhat is copied so far stays on the destination; the rest is copied with "
                           "the next local backup."),
                        QMessageBox::NoButton, mView);
        box.setObjectName(QStringLiteral("localBackupStopQuestion"));
        QPushButton *stop = box.addButton(tr("Stop"), QMessageBox::DestructiveRole);
        box.setDefaultButton(box.addButton(tr("Continue"), QMessageBox::RejectRole));
        box.exec();
        return box.clickedButton() == stop;
    });
    mProgressViewController->displayBandWidthThrottle(false);
    // The panel stays in place while the page runs an operation.
    mProgressViewController->view()->hideProgressBtn->hide();
    mView->localProgressArea->layout()->addWidget(mProgressViewController->view());
    new BackupEventCatcherView(mView->mSpaceLabel, this);
    // The activated signal comes for a choice of the user and not for setCurrentIndex, so
    // refilling the menu does not choose a destination again. The item's data tells the kinds
    // apart: a map is a Wi-Fi entry, a string the path of a volume. After a refusal the refill
    // puts the saved destination back as the current entry.
    connect(mView->mVolumes, &QComboBox::activated, this, [this](int index) {
        const QVariant chosen = mView->mVolumes->itemData(index);
        if (chosen.typeId() == QMetaType::QVariantMap)
            clickedWifiDestination(chosen.toMap());
        else if (const QString away = mLastUnmountedDevice(); !away.isEmpty() && chosen.toString() == away)
            // The destination already; it is written to once it is back.
            return;
        else if (!setDestination(chosen.toString()))
            addVolumesToPopupButton();
    });
    // A search for devices goes out to the local network: only when the
    // user opens the destination list (unless one runs) or asks again.
    connect(mView->locationRefresh, &QPushButton::clicked, this, &LocalBackupViewController::routerConnectedWifiDevices);
    connect(mView->mVolumes, &DestinationMenu::listOpening, this, [this] {
        if (!mDiscovery->isRunning())
            routerConnectedWifiDevices();
    });
    connect(mDiscovery, &WifiDeviceDiscovery::discoveryRunning, this, [this](bool running) {
        mView->locationRefresh->setEnabled(!running);
        mView->refreshIndicator->setVisible(running);
    });
    connect(mDiscovery, &WifiDeviceDiscovery::devicesFound, this, &LocalBackupViewController::addFoundDevices);
    connect(mWifi, &KVWifi::mountFinished, this, &LocalBackupViewController::wifiMountFinished);
    connect(new WifiNetworkWatch(this), &WifiNetworkWatch::networkChanged, this, &LocalBackupViewController::serializeNotification);
    connect(mVolumesWatcher, &Volumes::volumeMounted, this, &LocalBackupViewController::volumeMounted);
    // Runs once for each mount that succeeded. Its end counts only while a Wi-Fi drive is still
    // awaited, and clearing the flag then keeps a disk attached later from being taken for that
    // drive.
    mVolumeWait.setSingleShot(true);
    connect(&mVolumeWait, &QTimer::timeout, this, [this] {
        if (!mIsWifiVolumeClicked)
            return;
        mIsWifiVolumeClicked = false;
        showMessage(tr("The Wi-Fi storage device's share was connected, but no drive appeared for it."));
    });
    // The drive of the run and the chosen destination are looked at apart, since the destination
    // may have been changed after the run began. An unmounted destination stays in the menu as not
    // connected; any other volume is announced and drops out with the refill.
    connect(mVolumesWatcher, &Volumes::volumeUnmounted, this, [this](const QString &path) {
        if (mRunning && path == mCurrentDestinationDrive)
            destinationMayBeGone();
        const QString chosen = destination();
        if (!chosen.isEmpty() && QDir::cleanPath(path) == chosen) {
            addLastSelectedDestinationVolumeIfEjected(chosen);
            return;
        }
        emit destinationDriveSelected({{QStringLiteral("UnmountedVolumnPath"), path}});
        addVolumesToPopupButton();
    });
    // Started once its signals have their slots, so that no mount or unmount told from here on
    // goes unheard.
    mVolumesWatcher->start();
    connect(mView->mOtherLocationButton, &QPushButton::clicked, this, [this] {
        // A cancelled dialog gives an empty text, and the destination stays as it is.
        const QString folder = QFileDialog::getExistingDirectory(mView, tr("Choose the backup destination"));
        if (!folder.isEmpty())
            setDestination(folder);
    });
    connect(mView->localChangeBackupSetButton, &QPushButton::clicked, this, &LocalBackupViewController::changeBackupSet);
    connect(mLocalTreeViewController, &LocalTreeViewController::backupSetNeedsReading, this, &LocalBackupViewController::reloadBackupSet);
    // The list asks at the time it needs to know, so it follows the begin and the end of a run
    // without being told.
    mBackupSetList->setBackupRunningCheck([this] { return mRunning; });
    connect(mBackupSetList, &LocalBackupSetList::message, this, &LocalBackupViewController::showMessage);
    // The used-space figure follows the daemon's measure after a backup; the
    // list's timer asks no new measure of the drive's database.
    connect(mBackupSetList, &LocalBackupSetList::ticked, this, &LocalBackupViewController::showUsedSpace);
    connect(mView->mRemoveButton, &QPushButton::clicked, this, &LocalBackupViewController::removeSelectedFromBackupSet);
    connect(mView->localStartBackupImmdtly, &QPushButton::clicked, this, &LocalBackupViewController::backupNow);
    connect(mView->mRestoreNowButton, &QPushButton::clicked, this, &LocalBackupViewController::restoreNow);
    connect(mView->mScheduleNowLink, &QPushButton::clicked, this, &LocalBackupViewController::scheduleLocalBackupNow);
    connect(mView->mViewExcludeLink, &QPushButton::clicked, this, &LocalBackupViewController::viewExclude);
    connect(mView->mViewLogLink, &QPushButton::clicked, this, &LocalBackupViewController::viewLogClicked);
    connect(mView->mBackupPathLink, &QPushButton::clicked, this, &LocalBackupViewController::openLocalBkpDirectory);
    // The network's name has to be stored before the menu is filled, because addWifiNameToList
    // does not refill it. The lock is read before the timer starts, so the list knows it from its
    // first tick on.
    addWifiNameToList();
    addVolumesToPopupButton();
    reloadBackupSet();
    checkFoLocalBackupsetLock();
    mBackupSetList->startBackupSetTimer();
}

// Hands the lock to the list as well as to the two buttons: a removal can also come from the
// list's own menu, which the disabled buttons would not hold back. The state is read here and
// kept, so a change of the lock takes effect with the next call.
void LocalBackupViewController::checkFoLocalBackupsetLock()
{
    isChangeButtonLocked = BackupSetFiles::isLockedByAdministrator(mHost->accountUserName(), QStringLiteral("LocalBackupSet"));
    mBackupSetList->setIsChangeButtonLocked(isChangeButtonLocked);
    mView->localChangeBackupSetButton->setEnabled(!isChangeButtonLocked);
    mView->mRemoveButton->setEnabled(!isChangeButtonLocked);
    mView->localChangeBackupSetButton->setToolTip(
        isChangeButtonLocked ? TRLocalizedString(QStringLiteral("This option has been locked by Administrator. Contact your Administrator to unlock it."))
                             : TRLocalizedString(QStringLiteral("Add / edit files for your backup")));
    mView->localLockImage->setVisible(isChangeButtonLocked);
    mView->localLockImage->setToolTip(mView->localChangeBackupSetButton->toolTip());
}

LocalBackupViewController::~LocalBackupViewController()
{
    // The tab list owns the view once it shows the page.
    if (mView && !mView->parent())
        delete mView;
}

// The page's account goes in with the key, so that the destination, permission and used-space
// files are those of this account.
QString LocalBackupViewController::accountFile(const QString &key) const
{
    return KVAppUser::homePath(key, {mHost->accountUserName()});
}

// Read from the file at each call with no copy kept, so that callers see a change at once.
// Trimming takes off a line break at the end, with which the comparisons with mount paths would
// fail. An empty text stands for no destination.
QString LocalBackupViewController::destination() const
{
    return KVStringExtensions::loadStringFromFile(accountFile(QStringLiteral("DestinationDrivePath"))).trimmed();
}

// Both arguments come from one reading of the file. The second is empty or equal to the first, so
// fillVolumes adds a destination that the mount table does not list either as a plain volume or as
// one not connected, not as both.
void LocalBackupViewController::addVolumesToPopupButton()
{
    const QString chosen = destination();
    fillVolumes(chosen, awayOf(chosen));
}

// Builds the menu anew: a destination that is not connected first, then the mounted volumes, then
// the Wi-Fi entries. Each item carries its path, or the whole map of a Wi-Fi entry, as its data,
// and the current choice is found again by that data since places change from one fill to the
// next.
void LocalBackupViewController::fillVolumes(const QString &chosen, const QString &away)
{
    QStringList choices = MountTable::volumePaths();
    choices.removeAll(QStringLiteral("/"));
    // A mounted share the mount table does not count as a volume is still
    // the destination's drive.
    if (!chosen.isEmpty() && away.isEmpty() && !choices.contains(chosen))
        choices.prepend(chosen);
    QComboBox *menu = mView->mVolumes;
    menu->clear();
    QStringList shown;
    for (const QString &path : std::as_const(choices)) {
        shown << QFileInfo(path).fileName();
        // A volume at /media/usb/Disk reads "Disk  (/media/usb/Disk)"; a path without a last part
        // is shown as it is.
        menu->addItem(QFileInfo(path).fileName().isEmpty() ? path : QStringLiteral("%1  (%2)").arg(QFileInfo(path).fileName(), path), path);
    }
    if (!away.isEmpty() && !choices.contains(away)) {
        const QString name = QFileInfo(away).fileName();
        shown << name;
        menu->insertItem(0, mView->style()->standardIcon(QStyle::SP_MessageBoxWarning),
                         tr("%1 - not connected  (%2)").arg(name.isEmpty() ? away : name, away), away);
        menu->setItemData(0, tr("The drive of the local backups is not connected. Attach it again, or choose another destination."),
                          Qt::ToolTipRole);
    }
    const QIcon wifiIcon = mView->style()->standardIcon(QStyle::SP_DriveNetIcon);
    for (const QVariantMap &entry : wifiDestinations()) {
        // A device named like a volume shown already is that volume.
        if (!shown.contains(entryPath(entry))) {
            // The name joins those shown, so that a network and a device of the same name give one
            // entry, the first.
            shown << entryPath(entry);
            menu->addItem(wifiIcon, entryPath(entry), entry);
        }
    }
    // Without a destination findData answers -1, no entry is current and the menu shows its
    // placeholder.
    menu->setCurrentIndex(menu->findData(chosen));
    if (chosen.isEmpty())
        menu->setPlaceholderText(tr("Choose a destination"));
    showSpace();
}

// Takes a folder as the new destination once it has proved to be a directory, writable and a
// mounted volume. The path is cleaned first, so "/media/usb/Disk/" is saved as "/media/usb/Disk",
// the form that the unmount and mount handlers compare with. A refusal shows its reason and
// returns false; it is left to the caller to put the menu back.
bool LocalBackupViewController::setDestination(const QString &folder)
{
    const QString path = QDir::cleanPath(folder);
    // Only a real test write tells: a read-only mount or a folder of
    // another user may still look writable to the permission bits.
    QTemporaryFile probe(path + QStringLiteral("/.kavora-write-check-XXXXXX"));
    // The tests stop at the first that fails, so the probe file is created only for a folder that
    // exists.
    if (folder.isEmpty() || !QFileInfo(path).isDir() || !probe.open()) {
        showMessage(tr("The destination %1 cannot be written. Please choose another volume.").arg(path));
        return false;
    }
    // The file itself is deleted when probe goes out of scope, on each way out of the method.
    probe.close();
    // The daemon backs up only to a disk of its own, never into a folder
    // of the computer's own disk.
    if (!TRUtility::isVolume(path)) {
        showMessage(tr("%1 is not an attached disk. Please choose another volume.").arg(path));
        return false;
    }
    // The first choice of an account may come before the folder for its files exists.
    QDir().mkpath(QFileInfo(accountFile(QStringLiteral("DestinationDrivePath"))).path());
    if (!KVStringExtensions::saveToFile(path, accountFile(QStringLiteral("DestinationDrivePath")))
        || !KVStringExtensions::saveToFile(QStringLiteral("1"), accountFile(QStringLiteral("DestinationDrivePermissionCheck")))) {
        showMessage(tr("The destination could not be saved."));
        return false;
    }
    kavora::app::KVSupportFileManager::idFileManager().setDestinationDrive(path);
    KVAppTrace::log(QStringLiteral("Local backup destination chosen: %1").arg(path));
    // Clears what an earlier refusal left on the message line.
    showMessage(QString());
    addVolumesToPopupButton();
    emit destinationDriveSelected({});
    return true;
}

// Gives the destination back when it is not mounted and an empty text when it is mounted or
// nothing is chosen. With /media/usb/Disk chosen the answer is "" while the disk is attached and
// "/media/usb/Disk" once it is ejected, so callers read a text as "not connected".
QString LocalBackupViewController::awayOf(const QString &chosen)
{
    return chosen.isEmpty() || TRUtility::isVolume(chosen) ? QString() : chosen;
}

// Worked out from the mounts at the time of the call. No unmount has to have been seen: a
// destination that was not attached when the page was made counts as well.
QString LocalBackupViewController::mLastUnmountedDevice() const
{
    return awayOf(destination());
}

void LocalBackupViewController::addLastSelectedDestinationVolumeIfEjected(const QString &volume)
{
    // Only the destination is kept; one mounted again in between is
    // listed as it is.
    const QString chosen = destination();
    const QString away = awayOf(chosen);
    // If the drive came back in between, away is empty, the comparison fails and the menu is left
    // alone.
    if (volume.isEmpty() || QDir::cleanPath(volume) != away)
        return;
    KVAppTrace::log(QStringLiteral("The local backup destination %1 is not connected: kept in the destination menu").arg(away));
    fillVolumes(chosen, away);
}

void LocalBackupViewController::routerConnectedWifiDevices()
{
    mDiscovery->routerConnectedWifiDevices();
}

// Only stores the entry for the first fill of the menu that follows in the constructor;
// addWifiDeviceToList is the one that also refills it.
void LocalBackupViewController::addWifiNameToList()
{
    if (!mWifi->isWifiDeviceExists())
        return;
    const QString name = mWifi->getWifiName1();
    if (name.isEmpty())
        return;
    currentSSID = name;
    // Removed and appended again, so that a network has one entry at most.
    wifiDevices.removeIf([&](const QVariantMap &entry) { return entryPath(entry) == name; });
    wifiDevices.append({{QStringLiteral("path"), name}});
}

// Moves the network's entry from the old name to the new one. From "Home" to "Office", "Home" goes
// and "Office" comes. From "Home" to no network, "Home" goes from the list but stays in
// currentSSID; when it returns there is nothing to remove and it is added again. A notice with the
// same name takes the entry out and puts it back.
void LocalBackupViewController::serializeNotification()
{
    const QString now = mWifi->getWifiName1();
    const QString before = currentSSID;
    // A network left for none keeps its name until another one comes.
    if (!now.isEmpty())
        currentSSID = now;
    if (now.isEmpty() && before.isEmpty())
        return;
    KVAppTrace::log(QStringLiteral("Wi-Fi network changed from \"%1\" to \"%2\"").arg(before, now));
    removeWifiDeviceFromList(before);
    addWifiDeviceToList(now);
}

void LocalBackupViewController::addWifiDeviceToList(const QString &network)
{
    if (network.isEmpty() || !mWifi->isWifiDeviceExists())
        return;
    wifiDevices.removeIf([&](const QVariantMap &entry) { return entryPath(entry) == network; });
    wifiDevices.append({{QStringLiteral("path"), network}});
    addVolumesToPopupButton();
}

void LocalBackupViewController::removeWifiDeviceFromList(const QString &network)
{
    // Refills only when an entry went: a refill reads the mounts again and rewrites the space
    // line.
    if (wifiDevices.removeIf([&](const QVariantMap &entry) { return entryPath(entry) == network; }) > 0)
        addVolumesToPopupButton();
}

// Devices add up over the searches and are known by name, so one found again keeps the entry it
// has. The menu is refilled once after the loop rather than for each device.
void LocalBackupViewController::addFoundDevices(const QList<QVariantMap> &devices)
{
    for (const QVariantMap &device : devices) {
        const bool known = std::any_of(mDiscoveredDevices.cbegin(), mDiscoveredDevices.cend(),
                                       [&](const QVariantMap &entry) { return entryPath(entry) == entryPath(device); });
        if (!known) {
            KVAppTrace::log(QStringLiteral("Wi-Fi storage device found: %1 at %2")
                                .arg(entryPath(device), device.value(QStringLiteral("IpAddress")).toString()));
            mDiscoveredDevices.append(device);
        }
    }
    addVolumesToPopupButton();
}

// Begins a mount; the rest follows with mountFinished and then with volumeMounted. fromWifi holds
// off a second click until the mount has ended, and mIsWifiVolumeClicked marks that the next
// volume to appear is to become the destination. A wait left from an earlier mount is stopped, so
// that its end does not report about this one.
void LocalBackupViewController::clickedWifiDestination(const QVariantMap &entry)
{
    if (fromWifi)
        return;
    fromWifi = true;
    mIsWifiVolumeClicked = true;
    mVolumeWait.stop();
    mView->mountProgress->show();
    // The network's own entry mounts the gateway, not a device chosen
    // before.
    const QString address = entry.value(QStringLiteral("IpAddress")).toString();
    // Only the part before the first colon is passed on, so a port after the address is dropped.
    // An entry without an address passes an empty text, which replaces the device chosen last.
    mWifi->setSelectedWifiDevice(address.section(QLatin1Char(':'), 0, 0));
    showMessage(QString());
    // A mount that does not begin is ended here as a failed one; fromWifi would otherwise stay set
    // and hold off each later click.
    if (!mWifi->mountDevice())
        wifiMountFinished(false);
}

// Gives the names of the drives that Wi-Fi devices brought, the latest added at the end. With
// nothing stored the list is empty, which a caller has to test before it takes the last name.
QStringList LocalBackupViewController::rememberedWifiVolumes() const
{
    const QVariant volumes = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("WifdIvivaPath")))
                                 .toMap()
                                 .value(QStringLiteral("WifdIviva"));
    // Older files hold one name where newer ones hold a list.
    return volumes.typeId() == QMetaType::QString ? QStringList{volumes.toString()} : volumes.toStringList();
}

// Ends the mount step, not the whole way to a destination. After a success the drive has still to
// appear, and either volumeMounted or the end of mVolumeWait settles that. If the drive appeared
// before this call, the awaited flag is cleared already and the wait runs out without a message.
void LocalBackupViewController::wifiMountFinished(bool succeeded)
{
    fromWifi = false;
    mView->mountProgress->hide();
    if (!succeeded) {
        // A disk mounted after this is no Wi-Fi drive.
        mIsWifiVolumeClicked = false;
        // The destination goes back to the last volume a device gave.
        const QStringList remembered = rememberedWifiVolumes();
        addVolumesToPopupButton();
        // Looks for the remembered drive by its folder name, as the list stores names and not
        // paths. Setting the index here changes what the menu shows but not the saved destination,
        // since no activated signal follows. The test for an empty list guards constLast().
        for (int i = 0; !remembered.isEmpty() && i < mView->mVolumes->count(); ++i) {
            if (QFileInfo(mView->mVolumes->itemData(i).toString()).fileName() == remembered.constLast())
                mView->mVolumes->setCurrentIndex(i);
        }
        showMessage(tr("The Wi-Fi storage device could not be connected. Check that it is switched on and on your network."));
        return;
    }
    // A share the mount tool keeps outside the mount table never shows up
    // as a drive: the page says so instead of waiting on.
    mVolumeWait.start(kVolumeWaitMs);
    // The daemon tells the product's own device from another maker's by
    // the gateway the share was reached through.
    KVWifi probe;
    // The address is that of the gateway at this moment, asked from a new KVWifi and not from
    // mWifi, which holds the device selected for the mount.
    if (probe.isWifiDeviceExists()
        && !KVStringExtensions::saveToFile(probe.gateWay(), KVAppUser::homePath(QStringLiteral("WifiDeviceAddress"))))
        showMessage(tr("The Wi-Fi storage device's address could not be saved."));
}

// While a Wi-Fi drive is awaited, the first volume to be mounted is taken for it, remembered and
// made the destination. The flag is cleared before that, so a further volume is just listed. The
// menu is refilled at the end in both cases, also when setDestination refused the drive.
void LocalBackupViewController::volumeMounted(const QString &path)
{
    // The ejected destination is back: listed as any mounted volume.
    if (const QString chosen = destination(); !chosen.isEmpty() && QDir::cleanPath(path) == chosen)
        KVAppTrace::log(QStringLiteral("The local backup destination %1 is connected again").arg(chosen));
    if (mIsWifiVolumeClicked) {
        mIsWifiVolumeClicked = false;
        mVolumeWait.stop();
        recordWifiVolume(QFileInfo(path).fileName());
        setDestination(path);
    }
    addVolumesToPopupButton();
}

// Keeps the drive names of one network at a time. With Disk1 remembered, mounting Disk2 on the
// same network stores Disk1 and Disk2; on another network it stores Disk2 alone. A name already in
// the list keeps its place.
void LocalBackupViewController::recordWifiVolume(const QString &volumeName)
{
    const QString path = KVAppUser::homePath(QStringLiteral("WifdIvivaPath"));
    const QString network = mWifi->getWifiName1();
    QStringList volumes;
    // Volumes of one device network add up; another network starts anew.
    if (PropertyList::readFile(path).toMap().value(QStringLiteral("WifiName")).toString() == network)
        volumes = rememberedWifiVolumes();
    if (!volumes.contains(volumeName))
        volumes.append(volumeName);
    QDir().mkpath(QFileInfo(path).path());
    if (!PropertyList::writeFile(path, QVariantMap{{QStringLiteral("WifdIviva"), volumes}, {QStringLiteral("WifiName"), network}}))
        showMessage(tr("The Wi-Fi drive could not be remembered."));
}

// Shows the figure known now and then asks for a new one, so that the label does not wait for the
// daemon. A destination that is not mounted is not measured.
void LocalBackupViewController::updateLocalBackupUsedSapce()
{
    showUsedSpace();
    const QString chosen = destination();
    if (!chosen.isEmpty() && QStorageInfo(chosen).isValid() && TRUtility::isVolume(chosen))
        measureUsedSpace(chosen);
}

// Writes the space line from what is known already and asks the daemon for nothing, which lets it
// run at each tick of the list. The used figure comes from this page's own measure or else from
// the account's file; with neither, the line holds free and total space only.
void LocalBackupViewController::showUsedSpace()
{
    const QString chosen = destination();
    const QStorageInfo storage(chosen);
    // An ejected disk leaves its mount folder behind, on the computer's own
    // disk: that disk's free space is not the destination's.
    if (chosen.isEmpty() || !storage.isValid() || !TRUtility::isVolume(chosen)) {
        // The drive by its name: a long mount path would widen the page.
        const QString name = QFileInfo(chosen).fileName().isEmpty() ? chosen : QFileInfo(chosen).fileName();
        mView->mSpaceLabel->setText(chosen.isEmpty() ? tr("No destination chosen") : tr("%1 is not attached").arg(name));
        mView->mSpaceLabel->setToolTip(chosen);
        return;
    }
    QString text = tr("%1 free of %2").arg(TRUtility::formatedFileSizeAsString(storage.bytesAvailable()),
                                           TRUtility::formatedFileSizeAsString(storage.bytesTotal()));
    // The daemon measures what the destination's database holds after each
    // backup; a figure of a drive no longer chosen is not shown for this one.
    qint64 used = measuredUsedSpace();
    // A negative answer means that there is no measure to show. The file then counts only if its
    // text is a whole number, which toLongLong reports through measured; an empty or broken file
    // gives no figure instead of a zero.
    bool measured = used >= 0;
    if (!measured)
        used = KVStringExtensions::loadStringFromFile(accountFile(QStringLiteral("LocalDriveUsedSpace"))).trimmed().toLongLong(&measured);
    // The used space stands in front only when the account's folder on this destination holds a
    // computer; without one there is no backup the figure could speak of.
    if (measured && used >= 0 && !computersOnDestination().isEmpty())
        text = TRLocalizedString(QStringLiteral("Space used: %@")).replace(QStringLiteral("%@"), TRUtility::formatedFileSizeAsString(used))
               + QStringLiteral("  ·  ") + text;
    mView->mSpaceLabel->setText(text);
}

namespace {
constexpr int kUsedSpaceMeasureWaitMs = 120 * 1000;
} // namespace

// The destination's database opens only with the daemon's key: the daemon
// sums the files the account's backup holds there. A deduplicated
// account's database is one per computer, named by the computer the
// daemon knows this one by, so its figure stays the daemon's own.
void LocalBackupViewController::measureUsedSpace(const QString &drive)
{
    // While one measure of a drive runs, another request for the same drive is dropped; a request
    // for a different drive replaces it. None is asked during a re-index, for a deduplicated
    // account or without a link to the daemon.
    if ((folderSizeController && mMeasuringDrive == drive) || mHost->isReIndexInProgress() || TRUtility::isDedupServer()
        || !mHost->isDaemonConnected())
        return;
    // A measure of a drive no longer chosen is dropped.
    delete folderSizeController;
    // The object is deleted by its own answers, by the timer or by the next measure.
    // folderSizeController therefore has to read as null once the object is gone, since the test
    // above and didReceiveLocalProperties go by it. The timer is bound to the object and falls
    // away with it.
    auto *size = new StovaFolderSizeController({}, this);
    folderSizeController = size;
    mMeasuringDrive = drive;
    // A measure the daemon never answers (its link went down) does not
    // hold back the next one.
    QTimer::singleShot(kUsedSpaceMeasureWaitMs, size, &QObject::deleteLater);
    size->setLocalDrive(drive);
    // The sender is set and both answers are connected before the measure starts, so that an
    // answer that comes at once finds its slot.
    size->setDaemonSender([this](const QVariantMap &message) { mHost->sendData(message); });
    connect(size, &StovaFolderSizeController::FolderSizeCalculationDidFinishSuccessfully, this,
            [this, drive](StovaFolderSizeController *done, const QVariantMap &result) {
                done->deleteLater();
                bool isNumber = false;
                const qint64 bytes = result.value(QStringLiteral("fileSize")).toLongLong(&isNumber);
                // A result that is not a number, or a negative one, leaves the last figure in
                // place.
                if (!isNumber || bytes < 0)
                    return;
                // The drive was captured when the measure was asked, so the figure is filed under
                // the drive it belongs to even if another is chosen by now.
                mMeasuredDrive = drive;
                mMeasuredUsedSpace = bytes;
                showUsedSpace();
            });
    connect(size, &StovaFolderSizeController::FolderSizeCalculationDidFailWithError, this,
            [](const QString &error, StovaFolderSizeController *done) {
                done->deleteLater();
                KVAppTrace::log(QStringLiteral("Unable to fetch folder size. Try later :%1").arg(error));
            });
    size->startLocalFolderSizeCalculation();
}

// The answer arrives from outside and is handed to the running measure; one that comes after its
// measure was dropped, with no other begun, is ignored.
void LocalBackupViewController::didReceiveLocalProperties(const QVariantMap &answer)
{
    if (folderSizeController)
        folderSizeController->queryFinishedWithOutput(answer);
}

void LocalBackupViewController::viewWasClicked(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        refreshUsedSpace();
}

// Reads the folders below the account's folder on the destination, one for each computer. No
// destination, an account folder that is not there and an empty one all give an empty list, which
// callers take as no backup of this account.
QStringList LocalBackupViewController::computersOnDestination() const
{
    const QString chosen = destination();
    if (chosen.isEmpty())
        return {};
    const QString account = TRLocalizedPath(QStringLiteral("LocalFolderForDestinationDrive"), {chosen, mHost->accountUserName()});
    QStringList computers = QDir(account).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // The destination's database folder is no computer.
    computers.removeAll(QStringLiteral("LDB"));
    return computers;
}

QStringList LocalBackupViewController::localBackupSet() const
{
    return mBackupSetList->localBackupSet();
}

void LocalBackupViewController::reloadBackupSet()
{
    mBackupSetList->readBackupSetFromFile();
}

void LocalBackupViewController::addToBackupSet(const QString &path)
{
    mBackupSetList->addToBackupSet({path});
}

void LocalBackupViewController::changeBackupSet()
{
    // Tested here as well as in the button's state, so that the rule holds however the method is
    // called.
    if (isChangeButtonLocked)
        return;
    // The daemon reads the set file while it backs up.
    if (mRunning) {
        showMessage(tr("The local backup set cannot be changed while a local backup or restore runs."));
        return;
    }
    showMessage(QString());
    mLocalTreeViewController->open();
}

void LocalBackupViewController::removeSelectedFromBackupSet()
{
    mBackupSetList->removeSelectedItems();
}

void LocalBackupViewController::showMessage(const QString &text)
{
    mView->mMessageLabel->setText(text);
}

// Goes through the reasons not to start, and each one ends the call. Their order decides what the
// user reads: while an online backup runs she is offered the schedule, even if the set is empty or
// no destination is chosen. The cheap tests of the page's state come before those that look at the
// mounts.
void LocalBackupViewController::backupNow()
{
    // A question that is still open counts like a run: a second click would otherwise put up a
    // second box, and two answers could start two backups.
    if (mRunning || (mStartQuestion && mStartQuestion->isVisible()))
        return;
    if (mHost->isOnlineBackupRunning()) {
        askToSchedule();
        return;
    }
    if (mHost->isReIndexInProgress()) {
        showMessage(tr("Unable to proceed as database re-indexing is underway."));
        return;
    }
    if (localBackupSet().isEmpty()) {
        // Under the administrator's lock the user cannot add to the set:
        // there is nothing to tell her to do.
        if (!isChangeButtonLocked)
            showMessage(tr("Please select file(s)/folder(s) for local backup."));
        return;
    }
    // An ejected drive may leave its empty mount folder behind: the
    // destination is there only while a volume is mounted at it, as the
    // volume menu tells it.
    const QString chosen = destination();
    if (chosen.isEmpty() || !awayOf(chosen).isEmpty()) {
        showMessage(chosen.isEmpty() ? tr("Please select destination drive.")
                                     : tr("Selected destination volume has been ejected. Please choose another destination volume."));
        return;
    }
    if (const QString refusal = systemVolumeRefusal(chosen, localBackupSet()); !refusal.isEmpty()) {
        showMessage(refusal);
        return;
    }
    showMessage(QString());
    // With a question the method returns at once and the start, if any, comes from the answer;
    // without one the backup starts within this call.
    const QString question = volumeQuestion(chosen);
    if (question.isEmpty())
        startLocalBackup();
    else
        askToProceed(question);
}

// Gives the question to put before a start, or an empty text when none is needed. A FAT drive is
// asked about with the note on file sizes, on USB or not; another drive on USB is asked about
// without the note; any other drive is not asked about.
QString LocalBackupViewController::volumeQuestion(const QString &drive)
{
    const bool fat = TRUtility::isFATFileSystem(drive);
    if (!fat && !MountTable::isConnectedViaUSB(drive))
        return {};
    const QString note =
        fat ? QStringLiteral("\n\n")
                  + TRLocalizedString(QStringLiteral("Note: This is a FAT32 format drive, so it can backup files only up to 4 GB in size."))
            : QString();
    return TRFormatTemplate(TRLocalizedString(QStringLiteral("You have selected '%@' volume for local backup. Would you like to proceed?%@")),
                            {QFileInfo(drive).fileName(), note});
}

// Refuses a destination on the disk of the system or of the home folder when the set holds the
// destination itself, because the backup would then take in its own copies. Both conditions have
// to be met, and an empty answer means no objection.
QString LocalBackupViewController::systemVolumeRefusal(const QString &drive, const QStringList &set)
{
    const QString clean = QDir::cleanPath(drive);
    const std::optional<MountEntry> volume = MountTable::mountHolding(clean);
    // mountHolding answers for any path with the mount it lies on, so the mount point is compared
    // as well: a plain folder inside a volume is not judged here.
    if (!volume || volume->mountPoint != clean)
        return {};
    // Two paths count as the same disk when their mounts name the same device, whatever the mount
    // points are.
    const auto onThisDisk = [&volume](const QString &path) {
        const std::optional<MountEntry> holding = MountTable::mountHolding(path);
        return holding && holding->device == volume->device;
    };
    if (!onThisDisk(QStringLiteral("/")) && !onThisDisk(KVAppUser::homeFolder()))
        return {};
    // The slash added to the entry keeps neighbours apart: /media/usb/Disk in the set holds a
    // destination /media/usb/Disk/x but not /media/usb/Disk2. The root is tested on its own, since
    // "/" with another slash would be the start of no clean path.
    const bool holdsIt = std::any_of(set.cbegin(), set.cend(), [&clean](const QString &entry) {
        const QString path = QDir::cleanPath(entry);
        return path == QLatin1String("/") || clean == path || clean.startsWith(path + QLatin1Char('/'));
    });
    if (!holdsIt)
        return {};
    const QString name = QFileInfo(clean).fileName().isEmpty() ? clean : QFileInfo(clean).fileName();
    return TRFormatTemplate(TRLocalizedString(QStringLiteral("You cannot select '%@' volume as your portable backup location.Reason: "
                                                             "The selected volume is part of your backup set.")),
                            {name});
}

// Puts up a question without blocking and calls one of the two functions once it is closed.
// Anything but Yes counts as No, also closing the box. Reports go on coming in meanwhile, and
// mStartQuestion lets backupNow see that the question is open.
void LocalBackupViewController::askBeforeStart(const QString &name, const QString &question, const std::function<void()> &yes,
                                               const std::function<void()> &no)
{
    auto *box = new QMessageBox(QMessageBox::Question, TRLocalizedString(QStringLiteral("ApplicationFullName")), question,
                                QMessageBox::Yes | QMessageBox::No, mView);
    box->setObjectName(name);
    box->setDefaultButton(QMessageBox::Yes);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Both functions are copied into the slot, since this method has returned long before the
    // answer comes. With the page as context neither is called once the page is gone.
    connect(box, &QMessageBox::finished, this, [yes, no](int answer) { answer == QMessageBox::Yes ? yes() : no(); });
    mStartQuestion = box;
    box->open();
}

void LocalBackupViewController::askToProceed(const QString &question)
{
    askBeforeStart(QStringLiteral("localBackupVolumeQuestion"), question, [this] { startLocalBackup(); }, [this] {
        KVAppTrace::log(QStringLiteral("Local backup to %1 not started: the user declined the drive").arg(destination()));
    });
}

// While the account's online or network-drive backup runs the page starts
// no local backup beside it: Yes opens the local backup's schedule instead,
// its start-immediately box cleared (saved ticked, it would start the local
// backup beside the other one after all).
void LocalBackupViewController::askToSchedule()
{
    askBeforeStart(QStringLiteral("localBackupScheduleQuestion"), tr("Backup is in progress. Would you like to schedule Local Backup?"),
                   [this] {
                       scheduleLocalBackupNow();
                       mHost->clearSchedulerStartImmediately();
                   },
                   [] { KVAppTrace::log(QStringLiteral("Local backup not started: another backup of the account runs")); });
}

// Builds the request for start (0), pause (1), resume (2) and stop (3). During a run it names the
// drive the run began with, so that a pause or a stop still fits after the user has chosen another
// destination; otherwise it names the saved one.
QVariantMap LocalBackupViewController::operationRequest(int actionType) const
{
    const QString drive = mRunning && !mCurrentDestinationDrive.isEmpty() ? mCurrentDestinationDrive : destination();
    return {{QStringLiteral("operationType"), 1},
            {QStringLiteral("operationDetailedType"), kLocalBackupDetailedType},
            {QStringLiteral("actionType"), actionType},
            {QStringLiteral("operationData"), QVariantMap{{QStringLiteral("localBackupDestination"), drive}}}};
}

void LocalBackupViewController::startLocalBackup()
{
    // No run will report on a start that did not go out: the page stays as
    // it was, the last run's summary with it, and Backup Now can start once
    // the service can be reached.
    if (!mHost->sendDataToDaemonForCoreOperationWithDetails(operationRequest(0))) {
        KVAppTrace::log(QStringLiteral("Local backup to %1 not started: the request could not be sent").arg(destination()));
        showMessage(runRequestNotSentMessage(tr("The local backup was not started")));
        return;
    }
    mInteractiveOperation = true;
    // An eject seen during an earlier run must not make completed() report this one as ejected.
    mIsDiskEjectedWhileBackupIsInprogress = false;
    // The request above was built while mRunning was false and so named the saved destination. The
    // same drive is kept for the run's later requests, for the eject test and for the summary.
    mCurrentDestinationDrive = destination();
    startedOperation();
}

// True means only that the request went out; what became of it is told by the run's reports. The
// second argument serves the trace alone, and the message to the user is left to the caller.
bool LocalBackupViewController::sendRunAction(int actionType, const QString &what)
{
    if (mHost->sendDataToDaemonForCoreOperationWithDetails(operationRequest(actionType)))
        return true;
    KVAppTrace::log(QStringLiteral("%1 of the local backup of %2 could not be sent").arg(what, mHost->accountUserName()));
    return false;
}

// The test looks at the folders on the destination, so no destination, an ejected drive and an
// account without a backup there are all answered with the same message.
void LocalBackupViewController::restoreNow()
{
    if (computersOnDestination().isEmpty()) {
        showMessage(tr("The destination holds no backup of this account."));
        return;
    }
    showMessage(QString());
    mHost->showRestoreView();
}

void LocalBackupViewController::pauseProcess(ProgressViewController *)
{
    KVAppTrace::log(QStringLiteral("Pause local backup process %1").arg(mHost->accountUserName()));
    if (sendRunAction(1, QStringLiteral("The pause")))
        return;
    // The run goes on: the button offers Pause again.
    mProgressViewController->ongoingpause(false);
    showMessage(runRequestNotSentMessage(tr("The local backup was not paused")));
}

void LocalBackupViewController::resumeProcess(ProgressViewController *)
{
    KVAppTrace::log(QStringLiteral("Resume local backup process %1").arg(mHost->accountUserName()));
    if (sendRunAction(2, QStringLiteral("The resume")))
        return;
    // The run stays paused: the button offers Resume again.
    mProgressViewController->ongoingpause(true);
    showMessage(runRequestNotSentMessage(tr("The local backup was not resumed")));
}

bool LocalBackupViewController::isPaused() const
{
    return mProgressViewController->isPaused();
}

void LocalBackupViewController::stopProcess(ProgressViewController *)
{
    KVAppTrace::log(QStringLiteral("Stop local backup process %1").arg(mHost->accountUserName()));
    // Not sent, the run goes on as far as the page knows, paused if it
    // was: its controls stay, so that the user can stop it again.
    if (!mProgressViewController->stopWith(tr("Stopping local backup operation..."),
                                           [this] { return sendRunAction(3, QStringLiteral("The stop")); }))
        showMessage(runRequestNotSentMessage(tr("The local backup was not stopped")));
}

// Asks for the end of a run for a reason other than the Stop button, such as an ejected drive.
// mRunning stays set until the run's end is reported or the link is lost. The two buttons stay
// hidden until startedOperation shows them for the next run.
void LocalBackupViewController::stopLocalBackup()
{
    if (!mRunning)
        return;
    KVAppTrace::log(QStringLiteral("StopLocalBackup local backup process %1").arg(mHost->accountUserName()));
    stopProcess(mProgressViewController);
    mProgressViewController->setHiddenPauseButton(true);
    mProgressViewController->setHiddenStopButton(true);
}

void LocalBackupViewController::destinationMayBeGone()
{
    // A remount of the same folder in between leaves the run alone.
    if (TRUtility::isVolume(mCurrentDestinationDrive))
        return;
    KVAppTrace::log(QStringLiteral("The local backup destination %1 was ejected while the backup ran").arg(mCurrentDestinationDrive));
    // Set before the stop is asked for, so that completed() finds it when the end is reported and
    // names the eject as the reason, even if the daemon calls it a cancellation.
    mIsDiskEjectedWhileBackupIsInprogress = true;
    stopLocalBackup();
}

// Asks for the stop of a local backup of the given account, which need not be the page's. The
// request therefore carries the profile, the user name and the server type itself and goes out
// through sendData. Without the account's login details file nothing is sent and the reason is
// traced.
void LocalBackupViewController::sendScheduleStopForUser(const QString &accountUserName)
{
    KVAppTrace::log(QStringLiteral("Sending Schedule Stop For OOperationType = ELocalBackup For User %1").arg(accountUserName));
    QVariantMap request = operationRequest(3);
    request.insert(QStringLiteral("profileName"), KVAppUser::profileName());
    request.insert(QStringLiteral("userName"), accountUserName);
    request.insert(QStringLiteral("operationStartType"), 0);
    request.insert(QStringLiteral("serverType"), TRUtility::isDedupUser() ? 1 : 0);
    if (!QFile::exists(KVAppUser::homePath(QStringLiteral("LoginDetailsFilePath"), {accountUserName}))) {
        KVAppTrace::log(QStringLiteral("The schedule stop of the local backup for %1 was not sent: the login details are missing")
                            .arg(accountUserName));
        return;
    }
    mHost->sendData({{QStringLiteral("type"), QStringLiteral("clientCoreOperation")}, {QStringLiteral("data"), request}});
}

void LocalBackupViewController::scheduleLocalBackupNow()
{
    mHost->showSchedulerView(true);
}

void LocalBackupViewController::viewExclude()
{
    mHost->showExclusions();
}

void LocalBackupViewController::viewLogClicked()
{
    mHost->showLogs();
}

// Gives the page its running look, both for a run it started and for one it learns of from a
// report; callers see to mCurrentDestinationDrive before. showIdle reverses the steps, except that
// the last summary and its link stay hidden until showSummary brings new ones.
void LocalBackupViewController::startedOperation()
{
    mRunning = true;
    mView->localStartBackupImmdtly->setEnabled(false);
    mView->mRestoreNowButton->setEnabled(false);
    mView->mBackupSummaryTextView->hide();
    mView->mBackupPathLink->hide();
    mView->localBackupSetBox->hide();
    mView->localProgressArea->show();
    mProgressViewController->onOperationStart();
    // stopLocalBackup may have hidden both buttons during the last run.
    mProgressViewController->setHiddenPauseButton(false);
    mProgressViewController->setHiddenStopButton(false);
    mProgressViewController->setProgressStatus(tr("Local backup progress"));
}

// Acts on a core operation's report by its progressType: 1 brings figures, 4 a pause, 5 a resume
// and 6 the end. The types 0 and 2 do no more than bring the page into its running look, and so
// does a report without a type, which reads as 0. An end does not need a run known to the page and
// goes to completed() as it is.
void LocalBackupViewController::didReceiveOperationProgress(const QVariantMap &report)
{
    const int progressType = report.value(QStringLiteral("progressType")).toInt();
    const QVariantMap data = report.value(QStringLiteral("operationData")).toMap();
    // A run the page did not start (another client, the scheduler) first
    // puts the page into its running look.
    if (!mRunning && progressType != 6) {
        // For a run of another client, or the first run the page sees, the saved destination is
        // taken as its drive.
        if (mCurrentDestinationDrive.isEmpty() || mOtherClient)
            mCurrentDestinationDrive = destination();
        startedOperation();
    }
    // The mark of another client holds for one report and is cleared before the report is acted
    // on.
    mOtherClient = false;
    switch (progressType) {
    case 0:
        break;
    case 1:
        receivedProgress(data.value(QStringLiteral("progressData")).toMap());
        // The daemon names the pause state in every report, false or true.
        if (data.value(QStringLiteral("pauseState")).toBool() && !isPaused())
            mProgressViewController->ongoingpause(true);
        break;
    case 2:
        break;
    case 4:
        mProgressViewController->ongoingpause(true);
        break;
    case 5:
        mProgressViewController->ongoingpause(false);
        break;
    case 6:
        completed(report);
        break;
    default:
        KVAppTrace::log(QStringLiteral("ProgressIssue Couldn't recognize progressType %1").arg(progressType));
        break;
    }
}

// Both have to hold: the report asks for a summary, and it names the given profile. A report that
// lacks the request counts as not asking.
bool LocalBackupViewController::shouldDisplaySummaryForOperationWithDetails(const QVariantMap &report, const QString &profileName)
{
    // "1" or "0" as text from the daemon; a boolean reads the same.
    const bool asked = report.value(QStringLiteral("operationData")).toMap().value(QStringLiteral("shouldShowDisplaySummary")).toBool();
    return asked && report.value(QStringLiteral("profileName")).toString() == profileName;
}

// Takes reports that name their state by a word and leads them to the same panel calls as the
// numbered ones. Start, SizeCalculated and InProgress can each be the first sign of a run and then
// put the page into its running look. The ends go on as 0 for success, 1 for a failure or a full
// quota and 2 for a cancellation; an unknown word changes nothing on the panel.
void LocalBackupViewController::didreceiveProgressMessage(const QVariantMap &data, const QString &state)
{
    if (state == QLatin1String("Start") || state == QLatin1String("SizeCalculated")) {
        if (!mRunning) {
            mCurrentDestinationDrive = destination();
            startedOperation();
        }
        if (state == QLatin1String("SizeCalculated"))
            mProgressViewController->stopIndeterminateProgressIndicator();
    } else if (state == QLatin1String("InProgress")) {
        if (!mRunning) {
            mCurrentDestinationDrive = destination();
            startedOperation();
        }
        receivedProgress(data);
        // Passed on only when it differs from what the panel shows, so the panel is not set again
        // by every report.
        if (data.value(QStringLiteral("Pause")).toBool() != isPaused())
            mProgressViewController->ongoingpause(data.value(QStringLiteral("Pause")).toBool());
    } else if (state == QLatin1String("Resume")) {
        mProgressViewController->ongoingpause(false);
    } else if (state == QLatin1String("Success")) {
        classicCompleted(data, 0);
    } else if (state == QLatin1String("FailWithError") || state == QLatin1String("FailWithOverQuota")) {
        classicCompleted(data, 1);
    } else if (state == QLatin1String("Cancel")) {
        classicCompleted(data, 2);
    }
    mOtherClient = false;
}

// Recasts the figures under the names of the core operation, so that operationSummaryText serves
// both kinds of run. With a succesFileCount of 7 and a failureFileCount of 2 the files considered
// become 9. The status is the caller's and goes into the report unchanged.
void LocalBackupViewController::classicCompleted(const QVariantMap &data, int status)
{
    // The job's name is emptied before removeJob is called, so that a second end finds nothing
    // left to remove.
    if (!mJobType.isEmpty())
        mHost->removeJob(std::exchange(mJobType, QString()));
    // A cancellation for a change of the backup set restarts the run: no
    // summary between the two.
    const bool setChange = status == 2 && data.contains(QStringLiteral("IsBackupSetChange"));
    // The classic session's figures, in the names of the core operation's.
    const QVariantMap stats{{QStringLiteral("fileCountConsideredForEngine"), data.value(QStringLiteral("succesFileCount")).toLongLong()
                                                                                 + data.value(QStringLiteral("failureFileCount")).toLongLong()},
                            {QStringLiteral("fileCountSuccessForEngine"), data.value(QStringLiteral("incSuccessFileCount"))},
                            {QStringLiteral("totalBackedUpFileSizeForEngine"), data.value(QStringLiteral("TotalBackedupSize"))},
                            {QStringLiteral("fileCountFailureForEngine"), data.value(QStringLiteral("failureFileCount"))},
                            {QStringLiteral("errorString"), data.value(QStringLiteral("ErrorString"))}};
    const QVariantMap report{{QStringLiteral("operationData"),
                              QVariantMap{{QStringLiteral("completionStatus"), status}, {QStringLiteral("statsData"), stats}}}};
    // A session that names no profile counts as this desktop's own.
    const bool ownDesktop = data.value(QStringLiteral("Profile"), KVAppUser::profileName()).toString() == KVAppUser::profileName();
    const QString text = operationSummaryText(report, tr("Local backup"));
    endedOperation();
    if (!setChange && ownDesktop)
        showSummary(text);
    showSpace();
    // Tested whatever the status: files copied before a failure or a cancellation are announced as
    // well.
    if (stats.value(QStringLiteral("fileCountSuccessForEngine")).toLongLong() > 0)
        emit filesBackedUp();
}
// Each figure is optional, and a key that the report lacks leaves the panel's field as it was. A
// filename "data/a.txt" is made "/data/a.txt" before it is shortened for display. Bytes done out
// of the total and the speed share one field: the speed shows only when the report lacks one of
// the two sizes.
void LocalBackupViewController::receivedProgress(const QVariantMap &progress)
{
    if (progress.contains(QStringLiteral("percentage")))
        mProgressViewController->setPercentage(progress.value(QStringLiteral("percentage")).toString());
    if (progress.contains(QStringLiteral("elapsedtime")))
        mProgressViewController->setElapsedTime(progress.value(QStringLiteral("elapsedtime")).toString());
    // The engines name a file below the root without its leading "/": it is
    // shown as every page shows a path of this computer.
    if (progress.contains(QStringLiteral("filename")))
        mProgressViewController->setFilePath(
            QStringLiteral("%1  (%2)").arg(KVDisplayPath::shown(QDir::cleanPath(QLatin1Char('/') + progress.value(QStringLiteral("filename")).toString())),
                                           progress.value(QStringLiteral("filesize")).toString()));
    // Every report carries the bytes done so far: the figure follows each
    // file, so that the summary's size is the last one shown.
    if (progress.contains(QStringLiteral("cumulativetransfersize")) && progress.contains(QStringLiteral("totalsize")))
        mProgressViewController->setSpeedtext(tr("%1 out of %2").arg(progress.value(QStringLiteral("cumulativetransfersize")).toString(),
                                                                       TRUtility::formatedFileSizeAsString(progress.value(QStringLiteral("totalsize")))));
    else if (progress.contains(QStringLiteral("transferSpeed")))
        mProgressViewController->setSpeedtext(progress.value(QStringLiteral("transferSpeed")).toString());
}

void LocalBackupViewController::requestLocalBackupDetails()
{
    mHost->sendData({{QStringLiteral("type"), QStringLiteral("LocalBackupDetails")}, {QStringLiteral("data"), QVariantMap()}});
}

// Fills the account line from the daemon's answer. An answer that failed or is for another account
// hides the line, so that the details of an earlier answer do not stay in sight.
void LocalBackupViewController::didReceiveLocalBackupDetails(const QVariantMap &answer)
{
    const QVariantMap details = answer.value(QStringLiteral("Details")).toMap();
    const QString account = details.value(QStringLiteral("User Name")).toString();
    // Details of another account than the page's are not this page's.
    if (answer.value(QStringLiteral("Status")).toString() != QLatin1String("Success") || account != mHost->accountUserName()) {
        mView->mAccountDetailsLabel->hide();
        return;
    }
    QString text = tr("Backed up as %1 of the server %2").arg(account, details.value(QStringLiteral("Server Address")).toString());
    // The words on the key are added only where the account type reads as true; a missing one
    // reads as false and adds nothing.
    if (details.value(QStringLiteral("Account Type")).toBool())
        text += details.value(QStringLiteral("Encryption Key")).toString() == QLatin1String("NA") ? tr(", with the default key")
                                                                                                  : tr(", with a private key");
    mView->mAccountDetailsLabel->setText(text);
    mView->mAccountDetailsLabel->show();
}

// Taken by the ends of both kinds of report and by a lost link. It does not touch the summary, so
// a caller that has one shows it afterwards.
void LocalBackupViewController::endedOperation()
{
    requestLocalBackupDetails();
    showIdle();
}

// Brings the page back from a run without asking the daemon for anything. mCurrentDestinationDrive
// keeps the last run's drive, which is why startLocalBackup sets it anew.
void LocalBackupViewController::showIdle()
{
    mRunning = false;
    mProgressViewController->onOperationEnd();
    mView->localProgressArea->hide();
    mView->localBackupSetBox->show();
    mView->localStartBackupImmdtly->setEnabled(true);
    mView->mRestoreNowButton->setEnabled(true);
}

// Ends a run on the daemon's report. The nested maps come out of the report as copies, so a change
// to the figures has to be put back into data, and data into shown, before the summary is made
// from it.
void LocalBackupViewController::completed(const QVariantMap &report)
{
    QVariantMap shown = report;
    QVariantMap data = shown.value(QStringLiteral("operationData")).toMap();
    QVariantMap stats = data.value(QStringLiteral("statsData")).toMap();
    // The daemon may see the unmount and end the run before the page's own
    // watch of the mounts does: a run that did not succeed, whose disk is
    // gone by its end, ended for the eject all the same.
    const QString drive = mCurrentDestinationDrive.isEmpty() ? destination() : mCurrentDestinationDrive;
    // One of three signs is enough: the page saw the unmount, the daemon's text names it, or the
    // run did not succeed and its drive is no longer mounted. The last leaves out a run that
    // succeeded and whose disk was unplugged right after.
    const bool ejected = mIsDiskEjectedWhileBackupIsInprogress
                         || stats.value(QStringLiteral("errorString")).toString().contains(QLatin1String("disk was ejected"))
                         || (data.value(QStringLiteral("completionStatus")).toInt() != 0 && !drive.isEmpty() && !TRUtility::isVolume(drive));
    QString ejectedLine;
    if (ejected) {
        // The daemon's reason does not say which disk: the page does.
        const QString disk = QFileInfo(drive).fileName();
        ejectedLine = tr("Backup failed since the selected disk '%1' for local backup was ejected.").arg(disk);
        // The daemon's reason is taken out so that the summary does not give two; the line with
        // the disk's name is added to the text below.
        stats.remove(QStringLiteral("errorString"));
        data.insert(QStringLiteral("statsData"), stats);
        // The stop that the page asks for after an eject may be reported as a cancellation, 2. It
        // is counted as a failure, 1, so the test for a change of the backup set that follows does
        // not hold and the summary is not held back by it.
        data.insert(QStringLiteral("completionStatus"), 1);
        shown.insert(QStringLiteral("operationData"), data);
    }
    const bool setChange = data.value(QStringLiteral("completionStatus")).toInt() == 2 && report.contains(QStringLiteral("IsBackupSetChange"));
    QString text = operationSummaryText(shown, tr("Local backup"));
    if (ejected)
        text += tr("Reason: %1\n").arg(ejectedLine);
    endedOperation();
    // Cleared after the report has been judged by it, so that the next run starts without it, also
    // one that the page did not start.
    mIsDiskEjectedWhileBackupIsInprogress = false;
    if (!setChange && shouldDisplaySummaryForOperationWithDetails(report, KVAppUser::profileName()))
        showSummary(text);
    showSpace();
    // Taking out the reason left the counts in place, so files copied before an eject are
    // announced too.
    if (stats.value(QStringLiteral("fileCountSuccessForEngine")).toLongLong() > 0)
        emit filesBackedUp();
}

// Shows the summary and, below it, the account's folder on the saved destination as a link.
// openLocalBkpDirectory reads the folder back from the link's text, so the words in front of it
// have to stay the same in both methods; changing them in one alone would leave a link that does
// nothing.
void LocalBackupViewController::showSummary(const QString &text)
{
    mView->mBackupSummaryTextView->setPlainText(text);
    mView->mBackupSummaryTextView->show();
    // The link shows only while there is a folder to open.
    const QString chosen = destination();
    const QString folder = chosen.isEmpty() ? QString()
                                            : QDir::cleanPath(TRLocalizedPath(QStringLiteral("LocalFolderForDestinationDrive"),
                                                                              {chosen, mHost->accountUserName()}));
    mView->mBackupPathLink->setText(QStringLiteral("Path: ") + folder);
    mView->mBackupPathLink->setVisible(!folder.isEmpty() && QFileInfo(folder).isDir());
}

void LocalBackupViewController::openLocalBkpDirectory()
{
    const QString title = mView->mBackupPathLink->text();
    const qsizetype at = title.lastIndexOf(QStringLiteral("Path: "));
    if (at < 0)
        return;
    // Six is the length of "Path: ": from "Path: /media/usb/Disk" remains "/media/usb/Disk".
    const QString folder = title.mid(at + 6);
    if (folder.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        showMessage(tr("The folder %1 could not be opened.").arg(folder));
}

// No end will be reported over a lost link, so the page leaves the running look by itself. If the
// daemon goes on with the run, its next report after the link is back puts the page into that look
// again. Without a run nothing is shown here.
void LocalBackupViewController::daemonLinkLost()
{
    if (!mRunning)
        return;
    endedOperation();
    showMessage(tr("The connection to the backup service was lost."));
}
