/*
 * Collects the small files that the engines stage locally into numbered zip batches, copies each
 * zip to the device's backup folder, unzips it there and reports the files that came out to the
 * owner. Engine calls fill the open batch under mArchiveLock, while copying, unzipping and
 * clean-up run one batch at a time on a serial queue, whose blocks also carry the completion
 * reports. Each batch has a journal of database records, written before its transfer is queued,
 * then merged on success or deleted on failure. initialize() must run before the engines call in,
 * since it opens the first zip and makes the queue.
 */
#include "KavoraDaemon/CoreOperation/WifzAravevLessThan3MBFiles.h"

#include "KavoraDaemon/CoreOperation/KavoraOperationErrorTexts.h"
#include "KavoraDaemon/CoreOperation/KavoraWifiSmallFileOwner.h"
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "Platform/PropertyList.h"
#include "Platform/SerialQueue.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// The code of the critical error "no space on the device".
constexpr qint64 kDeviceFull = 1010;
} // namespace

WifzAravevLessThan3MBFiles::WifzAravevLessThan3MBFiles(KavoraWifiSmallFileOwner *mainManager, Rights rights)
    : mMainManager(mainManager),
      mRights(std::move(rights))
{
}

// Destruction waits for the queue. The flag makes batches that have not started skip their copy,
// and the synchronous step, running after what was queued earlier, clears the owner pointer on the
// thread that uses it for the batch reports.
WifzAravevLessThan3MBFiles::~WifzAravevLessThan3MBFiles()
{
    mShouldStopAllUnarchiving = true;
    if (mTransferUnarchiveQueue)
        mTransferUnarchiveQueue->sync([this] { mMainManager = nullptr; });
    mTransferUnarchiveQueue.reset();
}

void WifzAravevLessThan3MBFiles::initialize(const QString &tempDestinationPath, const QString &destinationPath,
                                            const QString &outputFolder, const QString &databaseFolder,
                                            const QString &userName)
{
    // The cleaned paths have no trailing slash, and later steps depend on that:
    // QFileInfo("/a/b/").path() is "/a/b" with an empty file name, while "/a/b" gives the parent
    // "/a" and the name "b". Entry names, the unzip target and the computer name are all derived
    // this way.
    mTempDestinationPath = QDir::cleanPath(tempDestinationPath);
    mDestinationPath = QDir::cleanPath(destinationPath);
    mOutputFolder = QDir::cleanPath(outputFolder);
    mDatabaseFolder = QDir::cleanPath(databaseFolder);
    mUserName = userName;
    // The output folder is made with the process's own rights, as its files are later written and
    // removed, whereas the staging folder and the zips are touched through mRights.
    QDir().mkpath(mOutputFolder);
    mRights([this] {
        emptyStagingFolder(mTempDestinationPath);
        mWifiFileArchiver.createAt(zipPathForIndex(mZipFileSuffixCount));
    });
    // Engine callbacks, stops and batch transfers use the queue without checking for null, so none
    // of them may come before this line.
    mTransferUnarchiveQueue = std::make_unique<SerialQueue>(QStringLiteral("wifzAravev"));
}

// batchNumberOf() gets the index back from a path of this form, and
// removeTempWifiFilePathsForIndex() builds the same name by hand, so a change to the pattern has
// to be made in all these places. Index 7 gives "zipFile_7.zip" in the staging folder.
QString WifzAravevLessThan3MBFiles::zipPathForIndex(qint64 index) const
{
    return QStringLiteral("%1/zipFile_%2.zip").arg(mTempDestinationPath).arg(index);
}

QString WifzAravevLessThan3MBFiles::outputPathForIndex(const QString &index) const
{
    return QStringLiteral("%1/wifiOutput_%2").arg(mOutputFolder, index);
}

// ================= engines

void WifzAravevLessThan3MBFiles::engineDidRecieveProgressForFileData(const KavoraCoreOperationProgressModel &progressData,
                                                                     const QVariantMap &engineDetails)
{
    // Both parts are needed for the staged path and for the "folder/name" key below; a report
    // lacking either is dropped without being counted as a failure.
    if (progressData.folderID.isEmpty() || progressData.encFilename.isEmpty())
        return;
    const QString staged =
        QStringLiteral("%1/%2/%3").arg(mTempDestinationPath, progressData.folderID, progressData.encFilename);
    {
        // The key is noted before the file enters a batch, so that recordFileOnDevice() leaves it
        // out from here on. This lock is released before mArchiveLock is taken, so the two are not
        // held together.
        QMutexLocker locker(&mFilesOnDeviceLock);
        mBatchedFiles.insert(progressData.folderID + QLatin1Char('/') + progressData.encFilename);
    }
    QMutexLocker locker(&mArchiveLock);
    archiveFileWithName(staged, {progressData.copy(), engineDetails}, false);
}

void WifzAravevLessThan3MBFiles::engineDidReceiveErrorForFileData(const KavoraOperationErrorDataModel &record,
                                                                  const QVariantMap &engineDetails)
{
    // Engine errors go straight to the owner on the calling thread, ahead of whatever waits on the
    // queue. The lock keeps them from overlapping with each other and with the building of a
    // batch.
    QMutexLocker locker(&mArchiveLock);
    if (mMainManager)
        mMainManager->smallFileError(record, engineDetails);
}

void WifzAravevLessThan3MBFiles::engineDidCompleteProcessingwithEngineDetails(const QVariantMap &engineDetails)
{
    // Going through the queue places this report after the batches queued so far. Files still in
    // the open batch are not among them, so their own reports can reach the owner later than the
    // end of their engine.
    mTransferUnarchiveQueue->async([this, engineDetails] {
        if (!mShouldStopAllUnarchiving && mMainManager)
            mMainManager->smallFileEngineCompleted(engineDetails);
    });
}

void WifzAravevLessThan3MBFiles::enginesDidCompleteProcessing()
{
    {
        // The last batch is usually not full, so it is closed here by force. This comes before
        // mEnginesCompleted is set: otherwise an earlier batch finishing in between could report
        // the whole transfer as done while these files were still unqueued.
        QMutexLocker locker(&mArchiveLock);
        archiveFileWithName(QString(), {}, true);
    }
    mEnginesCompleted = true;
    // Queued even when the flush had nothing to send, because then no later batch would be left to
    // make the final check.
    mTransferUnarchiveQueue->async([this] { reportWhenDrained(); });
}

void WifzAravevLessThan3MBFiles::reportWhenDrained()
{
    // Runs on the queue, after each batch and once after the engines have ended. Until
    // mEnginesCompleted is set, an idle queue means no more than that the engines are slower than
    // the device.
    if (mEnginesCompleted && didCompleteTransfer() && mMainManager)
        mMainManager->smallFileTransferCompleted();
}

void WifzAravevLessThan3MBFiles::stopTransferOperation()
{
    // The flag is set before the completion is queued, so batches waiting ahead of it skip their
    // copy and the owner hears of the end soon. Unlike reportWhenDrained(), this report does not
    // depend on the engines having finished.
    mShouldStopAllUnarchiving = true;
    mTransferUnarchiveQueue->async([this] {
        if (mMainManager)
            mMainManager->smallFileTransferCompleted();
    });
}

// ================= batches

void WifzAravevLessThan3MBFiles::archiveFileWithName(const QString &path, const StagedFile &file,
                                                     bool shouldCompleteArchive)
{
    // Entry names keep the staging folder's own name in front, so that the
    // batch unzipped into the parent of the device's backup folder lands in
    // that folder.
    const int cut = int(QFileInfo(mTempDestinationPath).path().size());
    // Both callers hold mArchiveLock, which guards the open zip, mFilesToArchive and the index. An
    // empty path adds nothing and serves to flush. With the staging folder "/u/Temp/eng", cut is
    // 7, so "/u/Temp/eng/f1/a" becomes the entry "/eng/f1/a"; the leading slash matters when
    // forwardUnarchivedFiles() joins the parts again.
    if (!path.isEmpty()) {
        mFilesToArchive.insert(path, file);
        mRights([&] {
            mWifiFileArchiver.addFile(path, path.mid(cut));
            const QString companion = path + QStringLiteral("_.chk");
            if (QFileInfo::exists(companion))
                mWifiFileArchiver.addFile(companion, companion.mid(cut));
        });
    }
    // Files are counted by path, without their checksum companions, and a path staged twice counts
    // once. An empty batch is never closed or sent, even on a forced flush.
    if ((!shouldCompleteArchive && mFilesToArchive.size() < kFilesPerBatch) || mFilesToArchive.isEmpty())
        return;
    const qint64 index = mZipFileSuffixCount;
    const QString zipPath = zipPathForIndex(index);
    bool closed = false;
    mRights([&] {
        closed = mWifiFileArchiver.close();
        // Rebuilt once when it could not be closed.
        if (!closed && mWifiFileArchiver.createAt(zipPath)) {
            for (auto it = mFilesToArchive.cbegin(); it != mFilesToArchive.cend(); ++it)
                mWifiFileArchiver.addFile(it.key(), it.key().mid(cut));
            closed = mWifiFileArchiver.close();
        }
    });
    if (closed) {
        // The journal has to exist before the transfer is queued, because the queue may finish the
        // batch at once and then looks for the journal to rename or remove it.
        writeBatchRecords(mFilesToArchive, index);
        write3MBWifzAravevOutputWithData(mFilesToArchive, index);
        startTranferOfZipFileWithName(zipPath, mFilesToArchive);
    } else {
        trace(QStringLiteral("The batch %1 of small files could not be written; its %2 files are not backed up")
                  .arg(index)
                  .arg(mFilesToArchive.size()));
    }
    // The index moves on whether or not the zip could be closed, so a number is not used for two
    // batches, and the next zip is opened at once so that the next staged file has an archive to
    // go into.
    mFilesToArchive.clear();
    mZipFileSuffixCount = index + 1;
    mRights([this] { mWifiFileArchiver.createAt(zipPathForIndex(mZipFileSuffixCount)); });
}

// Maps each staged path to the file's original name, as a property list for this batch number;
// removeTempWifiFilePathsForIndex() deletes it when the batch is over.
void WifzAravevLessThan3MBFiles::write3MBWifzAravevOutputWithData(const Batch &batch, qint64 index)
{
    QVariantMap output;
    for (auto it = batch.cbegin(); it != batch.cend(); ++it)
        output.insert(it.key(), it.value().record.filename);
    PropertyList::writeFile(outputPathForIndex(QString::number(index)), output);
}

void WifzAravevLessThan3MBFiles::startTranferOfZipFileWithName(const QString &zipPath, const Batch &batch)
{
    // Counted before queueing, so that a check running on the queue in between already sees this
    // batch as outstanding. The block holds its own copy of the batch, as the caller clears
    // mFilesToArchive right after this call.
    ++mDidFinishUnarchiver;
    mTransferUnarchiveQueue->async([this, zipPath, batch] {
        const QString index = WifzAravevUnarchiverOperation::batchNumberOf(zipPath);
        if (!mShouldStopAllUnarchiving) {
            // These members carry the state of the current batch to the delegate callbacks, which
            // works because the queue runs one batch at a time. Success starts as false, so a step
            // that never reports, for instance because the rights were not given, counts as a
            // failure.
            mOutDataForZipIndex = batch;
            mExtractedEntries.clear();
            mStepError.clear();
            mStepSucceeded = false;
            WifzAravevUnarchiverOperation copy(zipPath, mDestinationPath + QLatin1Char('/') + QFileInfo(zipPath).fileName());
            copy.setIsTransfer(true);
            copy.setDelegate(this);
            // The copy's callback starts the unzip from inside this call, and the result is read
            // as soon as it returns, so both steps must have ended by then.
            mRights([&copy] { copy.main(); });
            if (mStepSucceeded) {
                renameTrtFileWithIndex(index);
                forwardUnarchivedFiles(index);
            } else {
                removeTrtFileWithIndex(index);
                modifyFailCountDueToTransferFailureForZipIndex(index, mStepError);
            }
            mOutDataForZipIndex.clear();
        }
        // Done for skipped batches as well, and before the count goes down, so that the batch's
        // files have been dealt with when the owner may be told that the transfer is over.
        removeTempWifiFilePathsForIndex(index);
        --mDidFinishUnarchiver;
        reportWhenDrained();
    });
}

void WifzAravevLessThan3MBFiles::removeTempWifiFilePathsForIndex(const QString &index)
{
    QFile::remove(outputPathForIndex(index));
    const QString local = QStringLiteral("%1/zipFile_%2.zip").arg(mTempDestinationPath, index);
    const QString onDevice = QStringLiteral("%1/zipFile_%2.zip").arg(mDestinationPath, index);
    mRights([&local, &onDevice] {
        QFile::remove(local);
        QFile::remove(onDevice);
    });
}

// ================= the batches' records in the device's database

void WifzAravevLessThan3MBFiles::writeBatchRecords(const Batch &batch, qint64 index)
{
    QList<KavoraCoreOperationProgressModel> files;
    for (const StagedFile &staged : batch)
        files << staged.record.copy();
    QString error;
    // A journal that failed part way is removed, so that no incomplete set of records is merged
    // later. The batch itself is still sent.
    if (!writeJournal(files, int(index), &error)) {
        removeTrtFileWithIndex(QString::number(index));
        trace(QStringLiteral("The records of wifi small-file batch %1 could not be written: %2").arg(index).arg(error));
    }
}

void WifzAravevLessThan3MBFiles::recordFileOnDevice(const KavoraCoreOperationProgressModel &file)
{
    if (file.folderID.isEmpty() || file.encFilename.isEmpty())
        return;
    // Files that went into a batch get their records from that batch's journal, so listing them
    // here too would record them twice.
    QMutexLocker locker(&mFilesOnDeviceLock);
    if (!mBatchedFiles.contains(file.folderID + QLatin1Char('/') + file.encFilename))
        mFilesOnDevice << file.copy();
}

void WifzAravevLessThan3MBFiles::writeRecordsOfFilesOnDevice()
{
    QList<KavoraCoreOperationProgressModel> files;
    {
        // The list is taken over in one swap: the database work then runs without the lock, and a
        // second call does not write the same records again.
        QMutexLocker locker(&mFilesOnDeviceLock);
        files.swap(mFilesOnDevice);
    }
    if (files.isEmpty())
        return;
    QString error;
    bool merged = false;
    // This journal belongs to no batch, so it is written without a batch index and merged
    // directly, with no rename step.
    if (writeJournal(files, LocalKVDatabaseWrapper::kNoWifiIndex, &error))
        mRights([&] { merged = mDataBaseWrapper.updateMasterDataBase(mDatabaseFolder + QLatin1Char('/'), mUserName); });
    trace(error.isEmpty() ? QStringLiteral("Wifi device backup: the records of %1 files the engines put on the device %2 "
                                           "the local backup database")
                                .arg(files.size())
                                .arg(merged ? QStringLiteral("merged into") : QStringLiteral("wait to be merged into"))
                          : QStringLiteral("Wifi device backup: the records of the files the engines put on the device "
                                           "could not be written: %1")
                                .arg(error));
}

// Writes one record per file in a single transaction, stopping at the first insert that fails. The
// result stays false when the rights are not given or the database does not open.
bool WifzAravevLessThan3MBFiles::writeJournal(const QList<KavoraCoreOperationProgressModel> &files, int index,
                                              QString *error)
{
    bool written = false;
    mRights([&] {
        LocalKVDatabaseWrapper journal;
        journal.setWifzAravevIndex(index);
        if (!journal.initializeDatabaseAtPath(mDatabaseFolder, mUserName, false, error))
            return;
        // Files unpack below the computer's folder of the device's backup
        // folder, also when the tool's line names no computer.
        const QString deviceComputer = QFileInfo(mDestinationPath).fileName();
        written = journal.dataBaseHandle()->transaction([&] {
            for (const KavoraCoreOperationProgressModel &record : files) {
                // For the file name "Users/a/x.txt" and the computer "mac1", original is
                // "/Users/a/x.txt" and the recorded path "/mac1/Users/a/x.txt". The date is read
                // from the original at this moment, so a file deleted since then gets an empty
                // one. A version that is empty, zero or not a number is recorded as "1".
                const QString computer = record.mpcName.isEmpty() ? deviceComputer : record.mpcName;
                // The tool names the file by its full path without the first "/".
                const QString original = QDir::cleanPath(QLatin1Char('/') + record.filename);
                // In the form of the device database's other records, which
                // the restore page reads.
                const QString modified = QFileInfo(original).lastModified().toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
                const QString version = record.fileVersionNumber.toLongLong() > 0 ? record.fileVersionNumber : QStringLiteral("1");
                if (!journal.insertRecord({QLatin1Char('/') + computer + original, modified,
                                           qint64(record.filesize.value_or(0)), QStringLiteral("NA"), QStringLiteral("NA"),
                                           false, QStringLiteral("NA"), QStringLiteral("NA"), version, record.folderID,
                                           computer, record.encFilename},
                                          error))
                    return false;
            }
            return true;
        }, error);
        journal.unInitializeDatabase();
    });
    return written;
}

QStringList WifzAravevLessThan3MBFiles::batchJournals(const QString &index) const
{
    // The match includes the dot and the whole mark up to the end of the name: ".trt.wifi_1" fits
    // "u.trt.wifi_1" but neither "u.trt.wifi_10" nor "u.trt.wifi_11".
    const QString suffix = QStringLiteral(".trt.wifi_") + index;
    QStringList journals;
    for (const QString &name : QDir(mDatabaseFolder).entryList(QDir::Files))
        if (name.endsWith(suffix))
            journals << QDir(mDatabaseFolder).filePath(name);
    return journals;
}

// The journal of an unpacked batch loses its batch mark and goes into the
// device's database with the journals before it. Only the journal of this
// very batch: batch 1 must not take batch 10's.
void WifzAravevLessThan3MBFiles::renameTrtFileWithIndex(const QString &index)
{
    bool merged = false;
    mRights([&] {
        // Cuts off the last suffix with its dot: "u.trt.wifi_3" loses the seven characters
        // ".wifi_3" and becomes "u.trt".
        for (const QString &journal : batchJournals(index))
            QFile::rename(journal, journal.chopped(QFileInfo(journal).suffix().size() + 1));
        merged = mDataBaseWrapper.updateMasterDataBase(mDatabaseFolder + QLatin1Char('/'), mUserName);
    });
    trace(QStringLiteral("Wifi small-file batch %1 records %2 the local backup database")
              .arg(index, merged ? QStringLiteral("merged into") : QStringLiteral("wait to be merged into")));
}

// The files of a failed batch are not on the device: their records go.
void WifzAravevLessThan3MBFiles::removeTrtFileWithIndex(const QString &index)
{
    mRights([&] {
        for (const QString &journal : batchJournals(index))
            QFile::remove(journal);
    });
}

// A file of the batch is backed up once it came out on the device.
void WifzAravevLessThan3MBFiles::forwardUnarchivedFiles(const QString &index)
{
    const QString parent = QFileInfo(mTempDestinationPath).path();
    qint64 forwarded = 0;
    auto last = mOutDataForZipIndex.cend();
    for (const QString &entry : std::as_const(mExtractedEntries)) {
        // Parent and entry together give back the staged path that keys the batch: "/u/Temp" and
        // "/eng/f1/a" make "/u/Temp/eng/f1/a". Entries without such a key, like the "_.chk"
        // companions, are passed over and not counted.
        const auto file = mOutDataForZipIndex.constFind(parent + entry);
        if (file == mOutDataForZipIndex.cend() || !mMainManager || mShouldStopAllUnarchiving)
            continue;
        mMainManager->smallFileOnDevice(file->record, file->engineDetails);
        last = file;
        ++forwarded;
    }
    // The batch is reported once, with the last file forwarded as its representative, and not at
    // all when none was. The owner needs no null check here, since last is set only after one.
    if (last != mOutDataForZipIndex.cend())
        mMainManager->smallFileBatchOnDevice(last->record, last->engineDetails);
    trace(QStringLiteral("Wifi small-file batch %1 unzipped on the device: %2 files").arg(index).arg(forwarded));
}

// Each file of a failed batch is a failure of its own, with the reason; a
// device that is full fails the whole backup, as a full drive does, since no
// later batch would fit either.
void WifzAravevLessThan3MBFiles::modifyFailCountDueToTransferFailureForZipIndex(const QString &index, const QString &reason)
{
    trace(QStringLiteral("Wifi small-file batch %1 failed on the device, its %2 files are not backed up: %3")
              .arg(index)
              .arg(mOutDataForZipIndex.size())
              .arg(reason));
    if (!mMainManager || mShouldStopAllUnarchiving)
        return;
    KavoraOperationErrorDataModel critical;
    KavoraOperationErrorTexts::erroCodeAndDescriptionForCriticalError(critical, reason);
    // The reason text is turned into an error code to recognise a full device. Every file is then
    // reported with its own engine's details, followed by one critical error that belongs to no
    // engine.
    const bool deviceFull = critical.errorCode == kDeviceFull;
    const QString why = deviceFull ? QStringLiteral("Not enough free space on device.") : reason;
    for (const StagedFile &file : std::as_const(mOutDataForZipIndex))
        mMainManager->smallFileError(fileFailure(file.record, why), file.engineDetails);
    if (deviceFull) {
        critical.FailureType = KavoraOperationErrorTexts::Critical;
        mMainManager->smallFileError(critical, {});
    }
}

void WifzAravevLessThan3MBFiles::trace(const QString &text) const
{
    if (mMainManager)
        mMainManager->smallFileTrace(text);
}

// ================= the steps' callbacks: they run with the profile's
// rights, so they only note what happened (or go on with the next step)

void WifzAravevLessThan3MBFiles::didFinishTransferForFile(const QString &devicePath)
{
    // Runs inside the copy's main(). The target is the parent of the backup folder because the
    // entries begin with a folder name: "/eng/f1/a" unzipped into "/dev" lands in "/dev/eng".
    WifzAravevUnarchiverOperation unzip(devicePath, QFileInfo(mDestinationPath).path());
    unzip.setUnArchiverCount(WifzAravevUnarchiverOperation::batchNumberOf(devicePath).toLongLong());
    unzip.setDelegate(this);
    unzip.main();
}

void WifzAravevLessThan3MBFiles::didFailToTransferForFile(const QString &devicePath, const QString &error)
{
    // mStepSucceeded keeps the false it was given at the start of the batch, which sends the batch
    // down the failure path with this text as the reason.
    mStepError = QStringLiteral("the copy to %1 failed: %2").arg(devicePath, error);
}

void WifzAravevLessThan3MBFiles::didCompleteArchivingOfFile(const QString &entryName)
{
    // Collected here and forwarded after the rights call has returned, so that the owner is not
    // called with the profile's rights.
    mExtractedEntries << entryName;
}

void WifzAravevLessThan3MBFiles::didUnarchive(const QString &, const QString &error, bool succeeded)
{
    mStepSucceeded = succeeded;
    mStepError = error;
}
