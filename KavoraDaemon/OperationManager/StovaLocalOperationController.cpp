#include "KavoraDaemon/OperationManager/StovaLocalOperationController.h"

#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"
#include "Platform/PropertyList.h"
#include "KavoraDaemon/CoreOperation/KavoraWifiWebDavTransferManager.h"
#include "KavoraDaemon/OperationManager/StovaOperationManager.h"
#include "KavoraDaemon/CoreOperation/WifzAravevLessThan3MBFiles.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool StovaLocalOperationController::setMpcName(const QString &name)
{
    if (name.isEmpty()) {
        // Without a folder of its own the computer's files would lie beside
        // the drive's database and other computers' folders.
        mComputerFolder = mpcName().mid(1);
        return true;
    }
    if (!TRUtility::isPlainName(name) || name == QLatin1String(".") || name == QLatin1String("..")
        || name == QLatin1String("LDB")) {
        sessionTrace(QStringLiteral("IntLocalBackup refused: the computer folder '%1' is not a plain folder name").arg(name));
        return false;
    }
    mComputerFolder = name;
    return true;
}

bool StovaLocalOperationController::setMCurrentDestinationDrive(const QString &drive)
{
    mDrive = mountedDrive(drive);
    if (mDrive.isEmpty())
        return false;
    if (driveBarredByProfile(drive) || driveBarredByProfile(QFileInfo(mDrive).fileName())) {
        sessionTrace(QStringLiteral("IntLocalBackup refused: the profile %1 does not let backups go to %2").arg(mProfile, drive));
        mDrive.clear();
        return false;
    }
    return true;
}

// The profile's own list of drives, in its home: read with its rights.
bool StovaLocalOperationController::driveBarredByProfile(const QString &name) const
{
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(mProfile));
    if (!scope.isActive())
        return true;
    const QString driveFile = TRLocalizedPath(QStringLiteral("DestinationDrivePath"), {mHome, mAccount});
    const QString permissions = QFileInfo(QFileInfo(driveFile).path()).path() + QStringLiteral("/localDrivesPermissions.plist");
    const QVariantMap granted = PropertyList::readFile(permissions).toMap();
    return granted.contains(name) && granted.value(name).toInt() == 0;
}

void StovaLocalOperationController::volumeUnmountNotificationForVolumeName(const QString &volume)
{
    StovaOperationController::volumeUnmountNotificationForVolumeName(volume);
    stopWhenDriveLeaves(mDrive, volume);
}

bool StovaLocalOperationController::hasStartedSmallFiles() const
{
    return mManager && mManager->isLessThan3MBBackupStarted();
}

// An online backup's start is the one cause of a drive backup's stop the
// summary names; any other stop is the user's.
QString StovaLocalOperationController::cancelReason()
{
    const QString note = failureNote();
    return note.isEmpty() ? StovaOperationController::cancelReason() : note;
}

QString StovaLocalOperationController::failureNote() const
{
    return mIsBackupStoppedDueToTimer ? QStringLiteral("Local backup cancelled due to initialization of Online backup\n") : QString();
}

void StovaLocalOperationController::setDBmanager(std::shared_ptr<LocalKavoraDBManager> manager)
{
    mDBManager = std::move(manager);
}

QString StovaLocalOperationController::destinationFolder() const
{
    if (mDrive.isEmpty() || mComputerFolder.isEmpty())
        return {};
    return QDir::cleanPath(TRLocalizedPath(QStringLiteral("LocalFolderForDestinationDrive"), {mDrive, mAccount}) + mComputerFolder);
}

void StovaLocalOperationController::configureManager(StovaOperationManager &manager)
{
    manager.setLocalBackup(true);
    manager.setLocalBackupDrive(mDrive);
    manager.setIsFatFS(TRUtility::isFATFileSystem(mDrive));
    // A deduplicated account's run writes the drive's database itself.
    if (isDeduplicatedAccount()) {
        mDBFinished = true;
        return;
    }
    if (mIsWifiDevice)
        useSmallFileTransfer(manager);
    if (mDBManager)
        bindDatabase();
}

void StovaLocalOperationController::bindDatabase()
{
    mDBManager->setIsDedupServer(false);
    mDBManager->setCoreOperationUserObject(mAccount, mProfile, TRLocalizedPath(QStringLiteral("LDBLocalFolder"), {mDrive, mAccount}),
                                           mComputerFolder);
}

// The manager is the account user's, which another backup may have bound
// since this run's files were recorded.
std::shared_ptr<LocalKavoraDBManager> StovaLocalOperationController::listsDatabase()
{
    if (!mDBManager || isDeduplicatedAccount())
        return nullptr;
    bindDatabase();
    return mDBManager;
}

// A device's small files are staged in the profile's own folder, then put
// onto the product's own device one by one through its WebDAV service, or
// onto any other device's volume in zip batches unpacked there (whose
// records the batches write into the device's database themselves).
void StovaLocalOperationController::useSmallFileTransfer(StovaOperationManager &manager)
{
    const QString userFolder = TRLocalizedPath(QStringLiteral("UserFolder"), {mHome, mAccount});
    const QString destination = QDir::cleanPath(manager.DestinationPath());
    const KVProfileAccess access = KVProfileAccess::forUser(mProfile);
    const bool makersOwn = isMakersOwnDevice();
    sessionTrace(QStringLiteral("IntLocalBackup to the device volume %1: small files go %2").arg(mDrive, makersOwn ? QStringLiteral("by WebDAV upload") : QStringLiteral("in zip batches")));
    manager.setShouldStartEngineTwo(makersOwn);
    if (makersOwn) {
        auto transfer = std::make_unique<KavoraWifiWebDavTransferManager>();
        transfer->setMainManager(&manager);
        // The staged files lie in her folder: each is opened with her rights.
        transfer->setProfileRights([access](const std::function<void()> &work) {
            const KVProfileAccess::Scope rights(access);
            if (!rights.isActive())
                return false;
            work();
            return true;
        });
        const KVProfileAccess::Scope scope(access);
        transfer->initialize(userFolder, destination);
        manager.setSmallFileTransfer(std::move(transfer), false);
        return;
    }
    auto batches = std::make_unique<WifzAravevLessThan3MBFiles>(&manager, [access](const std::function<void()> &work) {
        const KVProfileAccess::Scope scope(access);
        if (scope.isActive())
            work();
    });
    batches->initialize(KavoraWifiSmallFileTransfer::stagingFolderFor(userFolder, destination), destination,
                        TRLocalizedPath(QStringLiteral("ScheduleBackupFolderPath"), {mAccount}),
                        TRLocalizedPath(QStringLiteral("LDBLocalFolder"), {mDrive, mAccount}), mAccount);
    manager.setSmallFileTransfer(std::move(batches), true);
}

void StovaLocalOperationController::operationDidReceiveData(const QVariantMap &record, StovaOperationManager *manager)
{
    StovaOperationController::operationDidReceiveData(record, manager);
    if (!mDBManager || mDBFinished || record.value(QStringLiteral("fileTransferedStatus")) != QLatin1String("Done")
        || record.value(QStringLiteral("recordedOnDevice")).toBool())
        return;
    // The tool may leave the computer out of its line: the copy lies in
    // this run's computer folder all the same.
    QVariantMap file = record;
    if (file.value(QStringLiteral("mpcName")).toString().isEmpty())
        file.insert(QStringLiteral("mpcName"), mComputerFolder);
    mDBManager->addBackedUpFile(file);
}

void StovaLocalOperationController::finishDBOperation()
{
    if (!mDBManager || mDBFinished)
        return;
    mDBFinished = true;
    mDBManager->addFilesToDB();
    for (const QString &reason : mDBManager->waitForBatches())
        appendSessionLog({reason}, QStringLiteral("_info"));
    mDBManager->backupOperationFinished();
}

void StovaLocalOperationController::operationDidFinishSuccessfully(StovaOperationManager *manager)
{
    finishDBOperation();
    StovaOperationController::operationDidFinishSuccessfully(manager);
}

void StovaLocalOperationController::operationDidFailWithError(const QString &error, StovaOperationManager *manager)
{
    finishDBOperation();
    StovaOperationController::operationDidFailWithError(error, manager);
}

void StovaLocalOperationController::operationDidCancel(StovaOperationManager *manager)
{
    finishDBOperation();
    StovaOperationController::operationDidCancel(manager);
}
