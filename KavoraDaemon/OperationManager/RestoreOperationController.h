#pragma once
#include "CommonSources/Utility/KVExistingFileChoice.h"
#include "KavoraDaemon/OperationManager/StovaSessionController.h"

// One classic restore of a storage-tool account for one profile, started
// by a "BackupRestore" start message with JobType "IntRestore": the chosen
// items (paths in the account, files or folders) come back below the
// restore location through the operation manager's two engines, which run
// with the profile's rights, so the restored files are that user's and a
// location that user cannot write is refused. The run is reported as the
// backup session reports it.
class RestoreOperationController : public StovaSessionController
{
    Q_OBJECT
public:
    using StovaSessionController::StovaSessionController;
    ~RestoreOperationController() override;

    // location: the folder the start message names, else the profile's
    // restore-location file, else "Restored" in the home folder; sizes: the
    // items as the message lists them ({"FileName", "FileType",
    // "fileSize"}), else the profile's restore-set size list. False, with
    // the reason traced, when nothing could start.
    bool initializeRestoreAtLocation(const QString &location, const QVariantList &sizes);
    QString restoreDestination() const { return mRestoreDestination; }
    // The items come back under their names alone, not their whole paths.
    void setRestoreWithoutPaths(bool flat) { mRestoreWithoutPaths = flat; }

    // A restore from the account's backup on a drive or device: the drive
    // (its mount point or name) and the computer whose files are chosen.
    // The items are named as the drive's database names them, and the
    // messages name the operation "IntLocalRestore". False, with the reason
    // traced, when the drive is not a mounted one.
    bool setDestDrive(const QString &drive);
    void setMIsLocalDiskRestore(bool local) { mIsLocalDiskRestore = local; }
    void setMIsWifiDevice(bool wifi) { mIsWifiDevice = wifi; }
    // The kinds of restore of a deduplicated account, as the start message
    // names them: search results ("isSearchTrash"), the trash
    // ("isDedupTrashRestore"), a snapshot ("isSnapShotForDedup" with its
    // "snapShotEndDate"), a folder at a version ("isFolderVersionRestore"
    // with "folderVersion"), and the device whose backup is restored
    // ("device_id", "nick_name"). Each reads the restore-set size list of
    // its kind when the message lists no items.
    void setIsSearchRestore(bool search) { mIsSearchRestore = search; }
    void setIsDedupTrashRestore(bool trash) { mIsDedupTrashRestore = trash; }
    void setIsSnapShot(bool snapshot) { mIsSnapShot = snapshot; }
    void setSnapShotEndDate(const QString &date) { mSnapShotEndDate = date; }
    void setIsFolderVersionRestore(bool version) { mIsFolderVersionRestore = version; }
    void setFolderVersion(qint64 version) { mFolderVersion = version; }
    void setOnlineDeviceId(const QString &device) { mOnlineDeviceId = device; }
    void setOnlineNickName(const QString &name) { mOnlineNickName = name; }
    // The restore-set size list's path key and the core operations'
    // detailed type of the kind asked for.
    QString restoreSetSizeKey() const;
    int dedupRestoreType() const;
    bool servesDeduplicatedAccounts() const override { return true; }
    // A deduplicated account's items on a drive or device lie below the
    // device they were backed up from: a name that does not begin with the
    // device gets it in front.
    static QVariantList namesBelowDevice(const QVariantList &items, const QString &device);
    // What a drive's copies do with the local files they come back over.
    void setExistingFileChoice(KVExistingFileChoice::Choice choice) { mExistingFileChoice = choice; }

    QString jobType() const override { return QStringLiteral("IntRestore"); }
    QString messageOperation() const override
    {
        return mIsLocalDiskRestore ? QStringLiteral("IntLocalRestore") : QStringLiteral("IntRestore");
    }
    void stopProcess() override;
    void volumeUnmountNotificationForVolumeName(const QString &volume) override;

    void operationDidStart(StovaOperationManager *manager) override;
    void backupsetSizeCalculationDidFinishSuccessfully() override;
    void operationDidReceiveData(const QVariantMap &record, StovaOperationManager *manager) override;
    void operationDidReceiveErrors(const QString &text, const QString &file, StovaOperationManager *manager) override;
    void operationDidFinishSuccessfully(StovaOperationManager *manager) override;
    void operationDidFailWithError(const QString &error, StovaOperationManager *manager) override;
    void operationDidCancel(StovaOperationManager *manager) override;

private:
    // A restore from a drive leaves nothing in the account's logs.
    bool uploadsToAccount() const override { return !mIsLocalDiskRestore; }
    int dashboardOperationType() const override { return 2; }
    QString chooseDestination(const QString &location) const;
    bool startDedupRestore(const QVariantList &items);
    bool startDedupLocalRestore(const QVariantList &items);
    // The manager of a deduplicated account's restore, its session file
    // made; none when either could not be.
    StovaOperationManager *prepareDedupManager();
    void refuseRestore(const QString &reason);
    // The older account type's connection: the tunnel when SSL is chosen.
    bool chooseConnection();
    // note: a line the summary gets before its counts.
    void endRun(const QString &state, const QString &status, const QString &error, const QString &note = QString());

    // The drive's database and the account's folder there, for a restore
    // from a drive; false when the drive cannot serve one.
    bool configureLocalRestore(StovaOperationManager &manager);

    QString mRestoreDestination;
    QString mRestoreSource;
    QStringList mRestoreFilesList;
    // The files the run wrote, whose modes its end makes the least.
    QStringList mRestoredFiles;
    bool mIsLocalDiskRestore = false;
    bool mIsSearchRestore = false;
    bool mIsDedupTrashRestore = false;
    bool mIsSnapShot = false;
    bool mIsFolderVersionRestore = false;
    qint64 mFolderVersion = 0;
    QString mSnapShotEndDate;
    QString mOnlineDeviceId;
    QString mOnlineNickName;
    // The drive the restore writes to left during the run.
    bool mIsDestinationEjected = false;
    bool mIsWifiDevice = false;
    KVExistingFileChoice::Choice mExistingFileChoice = KVExistingFileChoice::Choice::KeepBoth;
    bool mRestoreWithoutPaths = false;
    // Attribute lists of store folders that came back, as reported.
    QStringList mRestoredAttributeLists;
};
