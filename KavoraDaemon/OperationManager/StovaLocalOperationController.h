#pragma once
#include "KavoraDaemon/OperationManager/StovaOperationController.h"

#include <memory>

class LocalKavoraDBManager;

// One backup of a storage-tool account for one profile to a drive or a
// device's mounted volume, started by a "BackupRestore" start message with
// JobType "IntLocalBackup". The engines write the portable form into the
// account's folder of the computer on the drive, as the profile's user;
// every file they finish is recorded in the database the drive keeps for
// the account, so that a restore from the drive finds it there. To a Wi-Fi
// device ("isWifiDevice"), files under 3 MiB are staged in the profile's
// folder and brought onto the device by the small-file transfer the core
// operations use.
class StovaLocalOperationController : public StovaOperationController
{
    Q_OBJECT
public:
    using StovaOperationController::StovaOperationController;

    // The computer's folder on the drive: a plain name; an empty one means
    // the account's own computer folder.
    bool setMpcName(const QString &name);
    // The drive by its mount point or by its name (the profile's chosen
    // drive's, or a mounted disk's): only a mount point other than the root
    // is taken. False, with the reason
    // traced, otherwise or when the profile has barred the drive.
    bool setMCurrentDestinationDrive(const QString &drive);
    void setMIsWifiDevice(bool wifi) { mIsWifiDevice = wifi; }
    // The run is being stopped because an online backup starts.
    void setIsBackupStoppedDueToTimer(bool stopped) { mIsBackupStoppedDueToTimer = stopped; }
    void setDBmanager(std::shared_ptr<LocalKavoraDBManager> manager);

    QString jobType() const override { return QStringLiteral("IntLocalBackup"); }
    // A deduplicated account's drive backup is the core operations' (its
    // drive database and the drive's index); a Wi-Fi device's is refused.
    bool servesDeduplicatedAccounts() const override { return !mIsWifiDevice; }
    void volumeUnmountNotificationForVolumeName(const QString &volume) override;

    void operationDidReceiveData(const QVariantMap &record, StovaOperationManager *manager) override;
    void operationDidFinishSuccessfully(StovaOperationManager *manager) override;
    void operationDidFailWithError(const QString &error, StovaOperationManager *manager) override;
    void operationDidCancel(StovaOperationManager *manager) override;

protected:
    QString destinationFolder() const override;
    void configureManager(StovaOperationManager &manager) override;
    QString backupSetPathKey() const override { return QStringLiteral("LocalBackupsetPath"); }
    QString operationName() const override { return QStringLiteral("Local Backup"); }
    QString operationCode() const override { return QStringLiteral("13"); }
    QString presentPlace() const override { return QStringLiteral("device"); }
    int dashboardOperationType() const override { return 1; }
    // Nothing of a drive's backup goes to the account: no previews, and the
    // attribute lists stay on the drive beside the copies.
    bool uploadsToAccount() const override { return false; }
    bool keepsListsOnDrive() const override { return true; }
    std::shared_ptr<LocalKavoraDBManager> listsDatabase() override;
    bool hasStartedSmallFiles() const override;
    QString cancelReason() override;
    bool stoppedForChange() const override { return mIsBackupStoppedDueToTimer; }
    QString failureNote() const override;

private:
    bool driveBarredByProfile(const QString &name) const;
    void useSmallFileTransfer(StovaOperationManager &manager);
    // Every file recorded so far reaches the drive's database before the
    // end is told, so that a restore right after it finds them all.
    void finishDBOperation();
    // Binds the drive's database to this run's drive and computer folder.
    void bindDatabase();

    std::shared_ptr<LocalKavoraDBManager> mDBManager;
    // The run's files are all recorded; the lists come after them.
    bool mDBFinished = false;
    QString mDrive;
    QString mComputerFolder;
    bool mIsWifiDevice = false;
    bool mIsBackupStoppedDueToTimer = false;
};
