#pragma once
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationManager.h"
#include "KavoraDaemon/CoreOperation/KavoraWifiSmallFileOwner.h"
#include "KavoraDaemon/CoreOperation/KavoraWifiSmallFileTransfer.h"

#include <QMutex>
#include <QStringList>

#include <atomic>

// The manager of the enumerate-then-back-up flow: the backup set is walked
// on disk while it is split into numbered engine input lists, and each list
// is handed to the engine pool as soon as it is written. It serves local
// backups, network-drive backups and the online backups its controller
// sends through enumeration. For a local backup of a deduplicated account
// it rewrites the destination's index of local backup databases
// ("dbpaths.xml") before any file is copied.
//
// The start runs on the operation's thread; list reports come on that same
// thread (the list creator walks there), engine-pool reports on the pool's
// queue. Completion runs once, whichever end reaches it first.
class KavoraEnumerateBackupManager : public KavoraCoreOperationManager, public KavoraWifiSmallFileOwner
{
public:
    enum FileId { UserFolderId = 58, LocalDatabaseFolderId = 77, DBPathXMLFilePathId = 119,
                  LocalFolderForDestinationDriveId = 121 };
    static const QString kLocalDestinationEjected;

    KavoraEnumerateBackupManager() = default;

    void startOperationExecutionWithDetails(const QVariantMap &details) override;
    bool initializeBackupOperation();
    void startEngineFilesCreationWithDeatil(const QVariantMap &details);
    void initializeLocalBackup();
    // A deduplicated account's drive names each computer's server root and
    // database in its index ("dbpaths.xml"), this computer's entry last.
    void writeDatabasePathsIndex();
    // A backup to a Wi-Fi storage device: what brings its small files onto
    // the device, by WebDAV upload to the product's own device, in zip
    // batches to another one.
    void initializeWifiLocalBackup();
    void cancelOperation() override;
    void localBackupDestinationEjectedDuringBackup() override;
    void webDavTransferCompleted();
    void completeOperation();

    // ---- list creator
    void didCompleteFileListCreationWithDetails(const QVariant &details) override;
    void encounteredLessThan3MBForKavoraWifiDevice() override { mShouldStartLessThan3MBBackup = true; }

    // ---- engine pool
    void enginesControllerDidCompleteAllEnginesProcessing() override;
    // A file the engines transferred goes into the Wi-Fi device's database too.
    void didCountTransferredFile(const KavoraCoreOperationProgressModel &progressData) override;

    // ---- the Wi-Fi device's small-file transfer: its files count as the
    // engines' own
    void smallFileOnDevice(const KavoraCoreOperationProgressModel &file, const QVariantMap &engineDetails) override
    {
        engineDidRecieveProgressForFileData(file, engineDetails);
    }
    void smallFileBatchOnDevice(const KavoraCoreOperationProgressModel &last, const QVariantMap &engineDetails) override
    {
        engineDidFinishProgressBatch(last, engineDetails);
    }
    void smallFileError(const KavoraOperationErrorDataModel &record, const QVariantMap &engineDetails) override
    {
        engineDidReceiveErrorForFileData(record, engineDetails);
    }
    void smallFileEngineCompleted(const QVariantMap &engineDetails) override
    {
        engineDidCompleteProcessingwithEngineDetails(engineDetails);
    }
    void smallFileTransferCompleted() override { webDavTransferCompleted(); }
    void smallFileTrace(const QString &text) override { writeTraceWithString(text, true); }
    QString smallFileAccountName() const override;

    bool shouldStartLessThan3MBBackup() const { return mShouldStartLessThan3MBBackup; }
    KavoraEngineOperationManagerProtocol *webdavTransferManager() override { return mWebdavTransferManager.get(); }
    QString wifzAravevTempDestination() const override;

protected:
    // What a manager of another connection adds: the engine argument set
    // (the base's alone here) and what is released when the operation
    // completes.
    virtual void prepareEngineArguments() { setBackupArguments(); }
    virtual void releaseExecutables() {}

private:
    std::atomic<bool> mShouldStartLessThan3MBBackup{false};
    std::atomic<bool> mCompleted{false};
    // Every engine has ended: a transfer that ends now ends the operation.
    std::atomic<bool> mEnginesDone{false};
    // Last member: its queue ends before the rest of this object goes.
    std::unique_ptr<KavoraWifiSmallFileTransfer> mWebdavTransferManager;
};
