#pragma once
#include "KavoraDaemon/LocalDatabase/DataBaseWrapper.h"
#include "CommonSources/Utility/ArchiveHelper.h"
#include "KavoraDaemon/CoreOperation/KavoraWifiSmallFileTransfer.h"
#include "KavoraDaemon/CoreOperation/WifzAravevUnarchiverOperation.h"

#include <QMap>
#include <QSet>
#include <QMutex>

#include <atomic>
#include <functional>
#include <memory>

class KavoraWifiSmallFileOwner;
class SerialQueue;

// Brings the files under 3 MB of a backup to a Wi-Fi storage device that
// takes no uploads: the small-file engines stage each file, with its "_.chk"
// companion, in a local folder; the staged files are gathered into zip
// batches of up to 1000 files, and each closed batch is copied to the
// device's backup folder and unzipped there, one batch after the other. A
// file counts as backed up when it came out of its batch on the device; the
// files of a batch that could not be copied or unzipped do not. The records
// of an unpacked batch are merged into the device's local backup database,
// where a restore from the device looks for them.
//
// Engines call in from their own threads; copies and unzips run on one
// queue in batch order. The end of an engine goes to the backup manager
// after the batches queued before it; the end of all engines closes the last
// batch.
class WifzAravevLessThan3MBFiles : public KavoraWifiSmallFileTransfer, private StovaWifzAravevArchiverProtocol
{
public:
    static constexpr int kFilesPerBatch = 1000;

    // Runs file work on the device and in the staging folder with the
    // profile's rights.
    using Rights = std::function<void(const std::function<void()> &)>;

    WifzAravevLessThan3MBFiles(KavoraWifiSmallFileOwner *mainManager, Rights rights);
    ~WifzAravevLessThan3MBFiles() override;

    // Empties the staging folder, whose last component is that of the
    // device's backup folder (mDestinationPath); the wifiOutput files of the
    // batches go in their own folder.
    // The records of the files go into the local backup database of the
    // device: its folder and the account user.
    // The device's database is a deduplicated account's (checksums kept
    // with its records); set before initialize.
    void setIsDedupServer(bool value) { mDataBaseWrapper.setIsDedupServer(value); }
    void initialize(const QString &tempDestinationPath, const QString &destinationPath, const QString &outputFolder,
                    const QString &databaseFolder, const QString &userName);

    // ---- engines of the small-file lists
    void engineDidRecieveProgressForFileData(const KavoraCoreOperationProgressModel &progressData,
                                             const QVariantMap &engineDetails) override;
    void engineDidReceiveErrorForFileData(const KavoraOperationErrorDataModel &record,
                                          const QVariantMap &engineDetails) override;
    void engineDidCompleteProcessingwithEngineDetails(const QVariantMap &engineDetails) override;

    QString wifzAravevTempDestination() const override { return mTempDestinationPath; }
    bool didCompleteTransfer() const override { return mDidFinishUnarchiver < 1; }
    bool shouldStopTransfer() const override { return mShouldStopAllUnarchiving; }
    void stopTransferOperation() override;
    // Closes the last batch; the backup manager hears when it is done.
    void enginesDidCompleteProcessing() override;
    void recordFileOnDevice(const KavoraCoreOperationProgressModel &file) override;
    // One journal for the gathered files, merged into the device's database.
    void writeRecordsOfFilesOnDevice() override;

private:
    struct StagedFile
    {
        KavoraCoreOperationProgressModel record;
        QVariantMap engineDetails;
    };
    using Batch = QMap<QString, StagedFile>; // staged path -> its record

    // Adds a staged file to the open batch (none: only closes) and closes the
    // batch at 1000 files or when asked. Under mArchiveLock.
    void archiveFileWithName(const QString &path, const StagedFile &file, bool shouldCompleteArchive);
    QString zipPathForIndex(qint64 index) const;
    QString outputPathForIndex(const QString &index) const;
    void write3MBWifzAravevOutputWithData(const Batch &batch, qint64 index);
    void startTranferOfZipFileWithName(const QString &zipPath, const Batch &batch);
    void removeTempWifiFilePathsForIndex(const QString &index);
    // The batch's file records as a journal of the device's database, named
    // for the batch ("<date>.trt.wifi_<n>"): merged only once the batch is
    // unpacked on the device (renameTrtFileWithIndex), dropped when it fails.
    void writeBatchRecords(const Batch &batch, qint64 index);
    // A journal of the files' records (batch index, or none); false with
    // *error when it could not be written whole.
    bool writeJournal(const QList<KavoraCoreOperationProgressModel> &files, int index, QString *error);
    void renameTrtFileWithIndex(const QString &index);
    void removeTrtFileWithIndex(const QString &index);
    QStringList batchJournals(const QString &index) const;
    void trace(const QString &text) const;
    // On the queue: tells the backup manager once the engines have ended and
    // no batch is pending.
    void reportWhenDrained();

    // ---- the batch under way on the queue
    void didFinishTransferForFile(const QString &devicePath) override;
    void didFailToTransferForFile(const QString &devicePath, const QString &error) override;
    void didStartUnarchivingOfZipFileIndex(qint64) override {}
    void didCompleteArchivingOfFile(const QString &entryName) override;
    void didFinishUnArchiverForFiles(const QString &index) override { didUnarchive(index, QString(), true); }
    void didFailToUnArchiverForFiles(const QString &index, const QString &error) override
    {
        didUnarchive(index, error, false);
    }
    void didUnarchive(const QString &index, const QString &error, bool succeeded);
    // What a batch's end means, outside the profile's rights.
    void forwardUnarchivedFiles(const QString &index);
    void modifyFailCountDueToTransferFailureForZipIndex(const QString &index, const QString &reason);

    KavoraWifiSmallFileOwner *mMainManager;
    Rights mRights;
    QString mTempDestinationPath;
    QString mDestinationPath;
    QString mOutputFolder;
    QString mDatabaseFolder;
    QString mUserName;
    kavora::daemon::DataBaseWrapper mDataBaseWrapper;
    QMutex mArchiveLock;
    QMutex mFilesOnDeviceLock;
    QList<KavoraCoreOperationProgressModel> mFilesOnDevice;
    // "<folder id>/<encoded name>" of the files that go in batches: their
    // records come with their batch.
    QSet<QString> mBatchedFiles;
    ArchiveHelper mWifiFileArchiver;
    Batch mFilesToArchive;
    qint64 mZipFileSuffixCount = 0;
    std::atomic<qint64> mDidFinishUnarchiver{0};
    std::atomic<bool> mShouldStopAllUnarchiving{false};
    std::atomic<bool> mEnginesCompleted{false};
    // The batch being copied and unzipped, and what its steps noted (queue
    // only).
    Batch mOutDataForZipIndex;
    QStringList mExtractedEntries;
    QString mStepError;
    bool mStepSucceeded = false;
    std::unique_ptr<SerialQueue> mTransferUnarchiveQueue;
};
