/*
 * Gathers transfer results, deletions, renames and new files in separately locked collections,
 * which one flush thread turns into database journals pass by pass. The add methods only fill a
 * collection; flushThread calls flushPass, which takes the collections in turn and hands each to
 * its threadToUpDate method. Besides that, readers called directly by the engine hand over the
 * contents of queue folders on disk and mark the files as read, and the delete methods clear those
 * folders. startDBSyncInput has to come first, since it sets the folder paths and starts the
 * thread. mThreadLock guards the thread's state and pass counters, while the collections have
 * locks of their own.
 */
#include "KavoraSync/Database/KVSDBSyncInputManger.h"

#include "KavoraSync/Database/DataBaseWrapper.h"
#include "Platform/DistributedNotificationCenter.h"
#include "KavoraSync/Database/KVDatabaseWrapper.h"
#include "KavoraSync/Database/KVDeDupDataBaseWraper.h"
#include "KavoraSync/Database/SyncChecksumMirror.h"
#include "KavoraSync/Database/SyncCycleServices.h"
#include "KavoraSync/Database/SyncJournalBatch.h"
#include "KavoraSync/Database/SyncLockedCollection.h"
#include "KavoraSync/Database/SyncPacing.h"
#include "KavoraSync/Database/SyncQueueEntryFile.h"
#include "KavoraSync/Database/SyncTables.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using kavora::sync::DataBaseWrapper;

using SyncLockedCollection::putBack;
using SyncLockedCollection::takeAll;

namespace {

// Limits used by boundedNames. The first is compared with the number of files in the folder, the
// second caps how many pending ones are then handed out: with 15 files all 15 can be returned,
// with 16 at most 10.
constexpr int kBoundedListing = 16;
constexpr int kFilesPerBoundedRead = 10;

// The value that tells the two kinds of entry in addFileToUpdate apart: this text marks a file
// that was sent, and another value is taken as the ref id of a file that is not here yet.
const QString kBackupStatusText = QStringLiteral("Backup");

// All of a queue folder, or only the files the reader marked as read.
void emptyQueueFolder(const QString &folder, bool onlyRead)
{
    // folderForCode gives an empty path for an unknown code, and the folder members are filled
    // only by setFolderPaths. QDir reads an empty path as the working directory, so without this
    // test the recursive removal below would be aimed there.
    if (folder.isEmpty())
        return;
    // Removing everything also takes the pending files nobody has read yet. The folder is made
    // again at once, so that later writers and listings still find it.
    if (!onlyRead) {
        QDir(folder).removeRecursively();
        SyncQueueEntryFile::makeFolder(folder);
        return;
    }
    for (const QString &name : SyncQueueEntryFile::allNames(folder)) {
        if (name.endsWith(QLatin1String(".delete")))
            QFile::remove(folder + QLatin1Char('/') + name);
    }
}

} // namespace

KVSDBSyncInputManger *KVSDBSyncInputManger::sharedManager()
{
    // Lives as long as the process; the cycle that starts its flush thread
    // stops it (and waits for it) when it stops.
    static KVSDBSyncInputManger *manager = new KVSDBSyncInputManger();
    return manager;
}

KVSDBSyncInputManger::KVSDBSyncInputManger(double passInterval)
    : mPassInterval(passInterval)
{
}

// Waits for the flush thread, because destroying a std::thread that is still joinable ends the
// process.
KVSDBSyncInputManger::~KVSDBSyncInputManger()
{
    stopDBSyncInput(true);
}

// ---- lifecycle

void KVSDBSyncInputManger::initializeAppSupportFilePaths(const QString &consoleUser, const QString &syncUser)
{
    // Both names go into the object that startDBSyncInput and setFolderPaths later ask for their
    // paths, so they have to be set before the start.
    appSupportFilePaths.setConsoleUserName(consoleUser);
    appSupportFilePaths.setSyncUserName(syncUser);
}

// Does nothing more than refresh pathToUpdate when the thread is already running. After a stop
// that did not wait, the old thread may still be draining its entries; it is joined first, so two
// flush threads never run side by side.
void KVSDBSyncInputManger::startDBSyncInput()
{
    pathToUpdate = appSupportFilePaths.pathForApplicationFile(108);
    {
        std::lock_guard<std::mutex> lock(mThreadLock);
        if (isDBThreadRunningFlag && !mCancelled)
            return;
    }
    // Joined with mThreadLock released: flushThread needs that lock to finish, so waiting while
    // holding it would hang both threads.
    if (mSFCThread.joinable())
        mSFCThread.join();
    setFolderPaths();
    // Comes after the join, when no pass can be working on the collections. Only waiting deletions
    // and results are dropped; renames, ref ids, new files and checksum records stay queued for
    // the first pass.
    clearDBEntries();
    std::lock_guard<std::mutex> lock(mThreadLock);
    mCancelled = false;
    // Set here and not by the new thread itself, so that isDBThreadRunning and writeResultsNow see
    // a running thread from the moment this method returns, even if the thread has not been
    // scheduled yet.
    isDBThreadRunningFlag = true;
    mSFCThread = std::thread([this] { flushThread(); });
}

// Asks the flush thread to end. It does not stop at once: it goes on until a pass reports no work,
// so what was queued before still gets written. With waitForEnd false the thread has to be joined
// later, by a second stop, a new start or the destructor. Never pass true on the flush thread
// itself, as a thread cannot join itself.
void KVSDBSyncInputManger::stopDBSyncInput(bool waitForEnd)
{
    {
        std::lock_guard<std::mutex> lock(mThreadLock);
        mCancelled = true;
        mWake.notify_all();
    }
    if (waitForEnd && mSFCThread.joinable())
        mSFCThread.join();
}

// Stays true after a stop until the last pass is over, because the flag is cleared by flushThread
// at its very end and not by stopDBSyncInput.
bool KVSDBSyncInputManger::isDBThreadRunning() const
{
    std::lock_guard<std::mutex> lock(const_cast<std::mutex &>(mThreadLock));
    return isDBThreadRunningFlag;
}

void KVSDBSyncInputManger::flushThread()
{
    for (;;) {
        quint64 pass = 0;
        {
            // An entry queued from here on wakes the next pass; those before
            // go in this one.
            std::lock_guard<std::mutex> lock(mThreadLock);
            // Cleared before the collections are emptied. If it were cleared after the pass, an
            // entry queued during the pass would lose its wake-up and lie there until the pass
            // interval ran out.
            mFlushWanted = false;
            pass = ++mPassesBegun;
        }
        const bool busy = flushPass();
        std::unique_lock<std::mutex> lock(mThreadLock);
        // Published under the lock, together with the notification, so that writeResultsNow cannot
        // miss the end of the pass it waits for.
        mPassesEnded = pass;
        mPassEnded.notify_all();
        // A stop alone does not end the loop. While a pass still reports work, another follows
        // immediately, since the wait below returns at once when mCancelled is set.
        if (!busy && mCancelled)
            break;
        mWake.wait_for(lock, std::chrono::duration<double>(mPassInterval), [this] { return mCancelled || mFlushWanted; });
        // Woken by an entry: the rest of its burst comes in meanwhile.
        if (mFlushWanted && !mCancelled)
            mWake.wait_for(lock, std::chrono::duration<double>(kCoalesceSeconds), [this] { return mCancelled; });
        // Released before the query, so that flushSoon, stopDBSyncInput and a waiting
        // writeResultsNow are not held up while it runs.
        lock.unlock();
        // Checked after the wait and not after the pass, so the wake-up from setReinitializeState
        // leads straight to the query. If results are still waiting, the flag stays set and the
        // next round tries again once its pass has taken them.
        if (reinitialiseState && !hasPendingResults()) {
            reinitialiseState = false;
            if (SyncCycleServices *cycle = SyncCycleServices::sharedController())
                cycle->queryMainDB(QVariant());
            SyncTrace::daemon(QStringLiteral("kvsdbsyncinputmanager calling quiery main db due to reinitialize"));
        }
    }
    std::lock_guard<std::mutex> lock(mThreadLock);
    isDBThreadRunningFlag = false;
    mPassEnded.notify_all();
}

// Wakes the flush thread for the entries queued so far. Only the first call of a burst gets past
// the exchange; the others find the flag set and return without touching the lock. The flag stays
// up until the next pass begins.
void KVSDBSyncInputManger::flushSoon()
{
    if (mFlushWanted.exchange(true))
        return;
    // The waiting thread tests mFlushWanted under this lock. Taking it here means the notification
    // cannot fall between that test and the moment the thread goes to sleep, where it would be
    // lost.
    std::lock_guard<std::mutex> lock(mThreadLock);
    mWake.notify_all();
}

// Paths that were sent but whose result may not have reached the file list yet. It joins the three
// stages a result goes through: waiting in mFilesToUpdate, being written by the current pass, and
// lying in a journal the merge has not taken in. All three are read under one lock, and
// runDatabaseBatches moves paths between them under the same lock, so a path is not missed in
// between.
QSet<QString> KVSDBSyncInputManger::resultsOnTheirWay()
{
    QMutexLocker lock(&mUDBLock);
    QSet<QString> paths = mResultsBeingWritten;
    for (auto it = mFilesToUpdate.cbegin(); it != mFilesToUpdate.cend(); ++it) {
        if (it->transferred)
            paths.insert(it.key());
    }
    forgetMergedResultJournals();
    for (const ResultJournal &journal : std::as_const(mResultJournals))
        paths.unite(journal.paths);
    return paths;
}

bool KVSDBSyncInputManger::resultJournalsWaiting()
{
    QMutexLocker lock(&mUDBLock);
    forgetMergedResultJournals();
    return !mResultJournals.isEmpty();
}

// The caller must hold mUDBLock. The check costs one look at the disk for each remembered journal.
void KVSDBSyncInputManger::forgetMergedResultJournals()
{
    // A journal the merge took in (or set aside) is no longer there.
    mResultJournals.removeIf([](const ResultJournal &journal) { return !QFileInfo::exists(journal.file); });
}

// Covers results and ref ids only; waiting deletions, renames or new files do not count. A batch
// the flush thread has already taken out does not count either, which is why writeResultsNow looks
// at mResultsBeingWritten as well. The two locks are taken one after the other, never nested.
bool KVSDBSyncInputManger::hasPendingResults() const
{
    {
        QMutexLocker lock(&mUDBLock);
        if (!mFilesToUpdate.isEmpty())
            return true;
    }
    QMutexLocker lock(&URDBLock);
    return !mFilesToUpdateRefID.isEmpty();
}

// Fills the folder members and creates the folders. Until it has run they are not set, and the
// readers, checks and cleaning methods have no folder to work on.
void KVSDBSyncInputManger::setFolderPaths()
{
    SyncTrace::daemon(QStringLiteral("setFolderPaths called"));
    pathToBackupFiles = appSupportFilePaths.pathForApplicationFile(102);
    pathToDedupBackupFiles = appSupportFilePaths.pathForApplicationFile(123);
    pathToDaemonEventPaths = appSupportFilePaths.pathForApplicationFile(103);
    pathToRestoreFiles = appSupportFilePaths.pathForApplicationFile(106);
    pathToNotificationFiles = appSupportFilePaths.pathForApplicationFile(107);
    pathToCreateDirCollection = appSupportFilePaths.pathForApplicationFile(137);
    pathToOBBackupFiles = appSupportFilePaths.pathForApplicationFile(142);
    pathToOBDeleteFiles = appSupportFilePaths.pathForApplicationFile(143);
    pathToOBRenameFiles = appSupportFilePaths.pathForApplicationFile(144);
    pathToOBCreateDir = appSupportFilePaths.pathForApplicationFile(145);
    SyncTrace::daemon(QStringLiteral("creating sync related folders"));
    for (const QString &folder : {pathToBackupFiles, pathToDedupBackupFiles, pathToDaemonEventPaths, pathToRestoreFiles,
                                  pathToNotificationFiles, pathToCreateDirCollection, pathToOBBackupFiles,
                                  pathToOBDeleteFiles, pathToOBRenameFiles, pathToOBCreateDir})
        SyncQueueEntryFile::makeFolder(folder);
}

void KVSDBSyncInputManger::setReinitializeState(bool state)
{
    // Set before the wake-up, so that the flush thread finds the flag when flushSoon rouses it.
    reinitialiseState = state;
    // The database is asked again after the next pass, not at the pass timer:
    // a rebuild's walk hands its entries to the queue writer, which wakes no
    // pass here, so the query would come up to a pass interval late.
    if (state)
        flushSoon();
}

void KVSDBSyncInputManger::setShouldReturnBackupEntries(bool flag)
{
    mShouldReturnBackupEntries = flag;
}

bool KVSDBSyncInputManger::shouldReturnBackupEntries() const
{
    return mShouldReturnBackupEntries;
}

void KVSDBSyncInputManger::setShouldReturnOBBackupEntries(bool flag)
{
    mShouldReturnOBBackupEntries = flag;
}

bool KVSDBSyncInputManger::shouldReturnOBBackupEntries() const
{
    return mShouldReturnOBBackupEntries;
}

QString KVSDBSyncInputManger::syncRoot() const
{
    const SyncCycleServices *cycle = SyncCycleServices::sharedController();
    return cycle ? cycle->getKavoraSyncRootPath() : QString();
}

// Prefers the user of the running cycle and falls back to the name given to
// initializeAppSupportFilePaths when there is no cycle or it has no user.
QString KVSDBSyncInputManger::syncUser() const
{
    const SyncCycleServices *cycle = SyncCycleServices::sharedController();
    const QString user = cycle ? cycle->syncUserName() : QString();
    return user.isEmpty() ? appSupportFilePaths.syncUser() : user;
}

// ---- queue entries

void KVSDBSyncInputManger::addNotificationFilesInfo(const QVariant &unused)
{
    Q_UNUSED(unused);
    SyncTrace::daemon(QStringLiteral("addNotificationFilesInfo"));
    QMutexLocker lock(&mNLock);
    // One mark is enough however often this is called before the next pass, so a second call
    // leaves the collection alone.
    if (notificationFilesCollection.isEmpty())
        notificationFilesCollection.append(QByteArray("1"));
}


// ---- database results

void KVSDBSyncInputManger::addFileToUpdate(const QVariantMap &results)
{
    const QString root = syncRoot();
    QMutexLocker lock(&mUDBLock);
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        PendingResult result;
        if (it.value().toString() == kBackupStatusText) {
            result.transferred = true;
            result.state = SyncFileRecord::of(SyncFileRecord::locate(it.key(), root));
        } else {
            result.refId = it.value().toString();
        }
        mFilesToUpdate.insert(it.key(), result);
    }
}

// Unlike addFileToUpdate, the caller passes the state the file had when it was transferred, so a
// change made between the transfer and this call is still noticed when the result is written.
void KVSDBSyncInputManger::addTransferredFile(const QString &relativePath, const SyncFileRecord &transferredState,
                                              const QString &refId, const QString &serverVersion)
{
    QMutexLocker lock(&mUDBLock);
    PendingResult result{true, transferredState, refId, serverVersion};
    // Until the upload's result reaches the file list, the row still asks
    // for the upload and each pass records the sent file again, without the
    // server's id and version: the waiting result keeps them, or a stop
    // before the next write leaves the engine with no memory of the copy it
    // sent (and an upload after its restart cannot tell that it replaced
    // another computer's copy).
    const auto waiting = mFilesToUpdate.constFind(relativePath);
    // Only empty fields are filled from the waiting result. If that one holds ref id r7 and
    // version 3 and this call brings neither, the new state is stored with r7 and 3; if this call
    // brings version 4, then 4 is kept.
    if (waiting != mFilesToUpdate.cend()) {
        if (result.refId.isEmpty())
            result.refId = waiting->refId;
        if (result.serverVersion.isEmpty())
            result.serverVersion = waiting->serverVersion;
    }
    mFilesToUpdate.insert(relativePath, result);
}

void KVSDBSyncInputManger::writeResultsSoon()
{
    if (hasPendingResults())
        flushSoon();
}

// Blocks until the results handed over before the call have been through a pass. True when there
// was nothing to write or that pass has ended, false when the flush thread ended first or was not
// running. Must not be called on the flush thread, which would then wait for itself.
bool KVSDBSyncInputManger::writeResultsNow()
{
    // A batch being written has already left mFilesToUpdate, so hasPendingResults alone would
    // report nothing to wait for while its journal is still open.
    const bool beingWritten = [this] {
        QMutexLocker lock(&mUDBLock);
        return !mResultsBeingWritten.isEmpty();
    }();
    if (!beingWritten && !hasPendingResults())
        return true;
    std::unique_lock<std::mutex> lock(mThreadLock);
    // The next pass to begin takes everything handed over until now.
    const quint64 pass = mPassesBegun + 1;
    // Set directly and not through flushSoon, which would lock mThreadLock a second time on this
    // thread and hang.
    mFlushWanted = true;
    mWake.notify_all();
    mPassEnded.wait(lock, [&] { return mPassesEnded >= pass || !isDBThreadRunningFlag; });
    return mPassesEnded >= pass;
}

void KVSDBSyncInputManger::addToUpdateRefID(const QVariantMap &refIds)
{
    QMutexLocker lock(&URDBLock);
    // Merged by path: a newer ref id replaces the waiting one for the same path, and the others
    // are kept.
    mFilesToUpdateRefID.insert(refIds);
}

void KVSDBSyncInputManger::addFileToDelete(const QString &path)
{
    if (path.isEmpty())
        return;
    QMutexLocker lock(&mDDBLock);
    mFilesToDelete.append(path);
}

void KVSDBSyncInputManger::addFileToRename(const QVariantMap &record)
{
    if (record.isEmpty())
        return;
    QMutexLocker lock(&mRDBLock);
    mFilesToRename.append(record);
}

void KVSDBSyncInputManger::addFileToBackup(const QString &path)
{
    // Paths that start with /private/ are never queued for upload; addOBFileToBackup keeps the
    // same rule.
    if (path.isEmpty() || path.startsWith(QLatin1String("/private/")))
        return;
    QMutexLocker lock(&mBDBLock);
    mFilesToBackup.append(path);
}

void KVSDBSyncInputManger::addDedupCheksumUpdateList(const QVariantMap &record)
{
    if (record.isEmpty())
        return;
    QMutexLocker lock(&dedupChsumUpdateLock);
    mDedupCheksumUpdateList.append(record);
}

void KVSDBSyncInputManger::addOBFileToBackup(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1String("/private/")))
        return;
    QMutexLocker lock(&mOBBLock);
    mOBFilesToUpdateBackup.append(path);
}

void KVSDBSyncInputManger::deleteFileEntryFromRDDB(const QString &path)
{
    QMutexLocker lock(&mRemoveEFRDDB);
    mRemoveEntryFromRDDB.insert(path);
}

void KVSDBSyncInputManger::clearDBEntries()
{
    takeAll(mDDBLock, mFilesToDelete);
    takeAll(mUDBLock, mFilesToUpdate);
}

// ---- flush pass

bool KVSDBSyncInputManger::flushPass()
{
    writeNotificationMarks();
    // The return value speaks of database batches only. A notification mark that could not be
    // written does not keep a stopping thread alive.
    return runDatabaseBatches();
}

// Maps an operation code to its queue folder. Codes 2, 3 and daemoneventpath share one folder,
// where the ending of the file name tells the kinds of event apart. An unknown code gives an empty
// path, which callers must be ready for.
QString KVSDBSyncInputManger::folderForCode(const QString &code) const
{
    if (code == QLatin1String("1"))
        return pathToBackupFiles;
    if (code == QLatin1String("2") || code == QLatin1String("3") || code == QLatin1String("daemoneventpath"))
        return pathToDaemonEventPaths;
    if (code == QLatin1String("4"))
        return pathToRestoreFiles;
    if (code == QLatin1String("5"))
        return pathToNotificationFiles;
    if (code == QLatin1String("6"))
        return pathToCreateDirCollection;
    if (code == QLatin1String("11"))
        return pathToDedupBackupFiles;
    if (code == QLatin1String("7"))
        return pathToOBBackupFiles;
    if (code == QLatin1String("8"))
        return pathToOBDeleteFiles;
    if (code == QLatin1String("9"))
        return pathToOBRenameFiles;
    if (code == QLatin1String("10"))
        return pathToOBCreateDir;
    return QString();
}

// Leaves at most one kind of signal in the notification folder: if a file other than .DS_Store is
// already there, the waiting marks are dropped, as the reader has its signal anyway. If a mark
// cannot be written, the marks go back into the collection and the next pass tries again.
void KVSDBSyncInputManger::writeNotificationMarks()
{
    {
        QMutexLocker lock(&mNLock);
        if (notificationFilesCollection.isEmpty())
            return;
    }
    for (const QString &name : SyncQueueEntryFile::allNames(pathToNotificationFiles)) {
        if (!name.startsWith(QLatin1String(".DS_Store"))) {
            SyncTrace::interactive(QStringLiteral("Already notification file exist so no need to write."));
            takeAll(mNLock, notificationFilesCollection);
            return;
        }
    }
    const QList<QByteArray> marks = takeAll(mNLock, notificationFilesCollection);
    for (const QByteArray &mark : marks) {
        if (SyncQueueEntryFile::publish(pathToNotificationFiles, QString(), mark).isEmpty()) {
            putBack(mNLock, notificationFilesCollection, marks);
            return;
        }
    }
    SyncTrace::interactive(QStringLiteral("NotificationWriten."));
}

// Takes each collection out under its own lock and writes it with the lock released, so callers
// can go on queueing during slow database work. What they add after their collection was taken
// waits for the next pass. Within a pass results come first, so a path that is both sent and
// deleted has its deletion recorded after its result.
bool KVSDBSyncInputManger::runDatabaseBatches()
{
    bool busy = false;
    QHash<QString, PendingResult> results;
    {
        QMutexLocker lock(&mUDBLock);
        results.swap(mFilesToUpdate);
        // Done under the same lock as the swap. Otherwise resultsOnTheirWay could look in just
        // after mFilesToUpdate was emptied and find the sent files nowhere. Files still to be
        // downloaded are left out, as that method does not report them.
        for (auto it = results.cbegin(); it != results.cend(); ++it) {
            if (it->transferred)
                mResultsBeingWritten.insert(it.key());
        }
    }
    if (!results.isEmpty()) {
        const QString journal = threadToUpDateBackedUpFiles(results);
        QMutexLocker lock(&mUDBLock);
        // The paths pass from being written to journal written in one locked step. An empty name
        // means the batch left no journal file to wait for.
        if (!journal.isEmpty())
            mResultJournals.append({journal, mResultsBeingWritten});
        mResultsBeingWritten.clear();
        busy = true;
    }
    const QVariantMap refIds = takeAll(URDBLock, mFilesToUpdateRefID);
    if (!refIds.isEmpty()) {
        threadToUpDateRefID(refIds);
        busy = true;
    }
    const QList<QVariantMap> checksums = takeAll(dedupChsumUpdateLock, mDedupCheksumUpdateList);
    if (!checksums.isEmpty()) {
        threadToUpDateDedupChekSum(checksums);
        busy = true;
    }
    const QStringList deletions = takeAll(mDDBLock, mFilesToDelete);
    if (!deletions.isEmpty()) {
        threadToUpDateDeleteFiles(deletions);
        busy = true;
    }
    const QList<QVariantMap> renames = takeAll(mRDBLock, mFilesToRename);
    if (!renames.isEmpty()) {
        threadToUpDateRenameFiles(renames);
        busy = true;
    }
    const QStringList newFiles = takeAll(mBDBLock, mFilesToBackup);
    if (!newFiles.isEmpty()) {
        threadToUpDateBackupFiles(newFiles);
        busy = true;
    }
    const QStringList outOfBox = takeAll(mOBBLock, mOBFilesToUpdateBackup);
    if (!outOfBox.isEmpty())
        threadToUpDateOBBackupFiles(outOfBox);
    return busy;
}

// ---- database batches

QString KVSDBSyncInputManger::threadToUpDateBackedUpFiles(const QHash<QString, PendingResult> &results)
{
    const bool reinitialising = reinitialiseState;
    if (reinitialising)
        SyncTrace::interactive(QStringLiteral("KVSDBSyncInputManger threadToUpDateBackedUpFiles reinitialize flag set YES so setting threadToUpdateBackupFile YES"));
    DistributedNotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("FilesInsyncListGot"), QString(), {{QStringLiteral("InsyncList"), QStringList(results.keys())}});
    const QString root = syncRoot();
    bool waitingForDownload = false;
    SyncJournalBatch batch(pathToUpdate, syncUser(), SyncJournalBatch::Kind::Main, {50, 0.5, true});
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        const QString &path = it.key();
        if (!it.value().transferred) {
            batch.journal().update(SyncFileRecord::unseenRecord(path, QStringLiteral("1"), QStringLiteral("1"),
                                                                QStringLiteral("0"), it.value().refId));
            waitingForDownload = true;
        } else {
            // Looked up again now, since the file may have changed or gone while its result was
            // waiting. For example, if it was sent with one state and saved again before this
            // pass, sameState is false and the record carries "0" in place of "1", which keeps it
            // queued for upload.
            const SyncFileRecord now = SyncFileRecord::of(SyncFileRecord::locate(path, root));
            if (now.exists) {
                // Changed since the transfer read it: the new content still has to go up.
                const bool unchanged = now.sameState(it.value().state);
                if (!unchanged)
                    SyncTrace::daemon(QStringLiteral("%1 changed during its transfer; it stays queued for upload").arg(path));
                const QString refId = it.value().refId.isEmpty() ? kNotAvailable : it.value().refId;
                // A missing version is handed on as an invalid QVariant and not as an empty text,
                // so the record can tell "not known" from a value.
                const QString version = it.value().serverVersion;
                batch.journal().update(now.record(path, unchanged ? QStringLiteral("1") : QStringLiteral("0"),
                                                  QStringLiteral("1"), QStringLiteral("1"), refId,
                                                  version.isEmpty() ? QVariant() : QVariant(version)));
            }
        }
        batch.entryDone();
    }
    batch.finish();
    // Asked for once after the batch is closed, however many files are still to come down, and not
    // at all when each result was an upload.
    if (waitingForDownload)
        SyncCycleServices::requestRestoreRecount();
    if (reinitialising)
        SyncTrace::interactive(QStringLiteral("threadToUpdateBackupFile resting to NO"));
    return batch.closedFile();
}

// Here the disk decides which record is written: a file that exists is recorded with its present
// state, a missing one as unseen, in the same form threadToUpDateBackedUpFiles uses for files
// still to be downloaded. Only the missing ones make a restore recount necessary.
void KVSDBSyncInputManger::threadToUpDateRefID(const QVariantMap &refIds)
{
    const bool reinitialising = reinitialiseState;
    if (reinitialising)
        SyncTrace::interactive(QStringLiteral("KVSDBSyncInputManger threadToUpDateRefID reinitialize flag set YES so setting ThreadTOupdateRefIDFile YES"));
    const QString root = syncRoot();
    bool absentWritten = false;
    SyncJournalBatch batch(pathToUpdate, syncUser(), SyncJournalBatch::Kind::Main, {50, 0.2, false});
    for (auto it = refIds.cbegin(); it != refIds.cend(); ++it) {
        const SyncFileRecord file = SyncFileRecord::of(SyncFileRecord::locate(it.key(), root));
        if (file.exists) {
            batch.journal().update(file.record(it.key(), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), it.value()));
        } else {
            batch.journal().update(SyncFileRecord::unseenRecord(it.key(), QStringLiteral("1"), QStringLiteral("1"),
                                                                QStringLiteral("0"), it.value()));
            absentWritten = true;
        }
        batch.entryDone();
    }
    batch.finish();
    if (absentWritten)
        SyncCycleServices::requestRestoreRecount();
    if (reinitialising)
        SyncTrace::interactive(QStringLiteral("ThreadTOupdateRefIDFile resting to NO"));
}

void KVSDBSyncInputManger::threadToUpDateDedupChekSum(const QList<QVariantMap> &records)
{
    KVDeDupDataBaseWraper checksums;
    // The false opens a new journal of the checksum folder and not the master, and insertRecord
    // below gets the same value so that it writes to that journal.
    checksums.initializeDatabaseAtPath(appSupportFilePaths.pathForApplicationFile(68), syncUser(), false);
    checksums.beginTransaction();
    qint64 count = 0;
    for (const QVariantMap &record : records) {
        // The order of the eight values is fixed: path, checksum, version, repository version,
        // repository number, soft-link flag and two reserved columns. A key absent from the record
        // becomes an empty text and does not shift the others.
        checksums.insertRecord({record.value(QStringLiteral("file")).toString(),
                                record.value(QStringLiteral("checksum")).toString(),
                                record.value(QStringLiteral("version")).toString(),
                                record.value(QStringLiteral("repoStoreFileVer")).toString(),
                                record.value(QStringLiteral("repoStoreNum")).toString(),
                                record.value(QStringLiteral("blinkRepostore")).toString(), kNotAvailable, kNotAvailable},
                               false);
        SyncPacing::pauseAfter(++count, 100, 0.1);
    }
    // The commit has to come before the database is closed, as the inserts above belong to the
    // transaction opened before the loop.
    checksums.commitTransaction();
    checksums.unInitializeDatabase();
    SyncCycleServices::requestBackupRecount(false);
}

// Records each deletion twice: in the main journal and, through the mirror, for the checksum
// database, so that a checksum does not go on pointing to a deleted path. The traces given to the
// mirror show that the soft-link flag decides whether the checksum entry is deleted.
void KVSDBSyncInputManger::threadToUpDateDeleteFiles(const QStringList &paths)
{
    const QString user = syncUser();
    SyncChecksumMirror checksums(
        appSupportFilePaths.pathForApplicationFile(68), user,
        {QStringLiteral("KVSDBInputManager:Blink from repostore is 0(softlink) for the deletefile so Dedup DB delete calling"),
         QStringLiteral("KVSDBInputManager:Blink from repostore is 1(softlink) for the deletefile so Dedup DB delete not calling")});
    const QString root = syncRoot();
    SyncJournalBatch batch(pathToUpdate, user, SyncJournalBatch::Kind::Main, {50, 0.5, true});
    for (const QString &path : paths) {
        const QString relative = SyncFileRecord::relativePath(path, root);
        // A path that yields no relative path has no row to delete and is skipped, but it still
        // counts as an entry done for the batch.
        if (!relative.isEmpty()) {
            batch.journal().deleteRecord(relative);
            checksums.mirrorDelete(relative);
        }
        batch.entryDone();
    }
    batch.finish();
    checksums.finish();
    SyncCycleServices::requestBackupRecount();
    SyncCycleServices::requestRestoreRecount();
}

void KVSDBSyncInputManger::threadToUpDateRenameFiles(const QList<QVariantMap> &records)
{
    const QString user = syncUser();
    const QString root = syncRoot();
    SyncJournalBatch batch(pathToUpdate, user, SyncJournalBatch::Kind::Main, {50, 0.5, true});
    SyncChecksumMirror checksums(
        appSupportFilePaths.pathForApplicationFile(68), user,
        {QStringLiteral("KVSDBSYNCInputmanager:Blink from repostore is 0(softlink) for the renmae so Dedup DB rename calling"),
         QStringLiteral("KVSDBSYNCInputmanager:Blink from repostore is 1(softlink) for the renmae so Dedup DB rename not calling")});
    for (const QVariantMap &record : records) {
        const QString oldPath = record.value(QStringLiteral("OriginalPath")).toString();
        const QString newPath = record.value(QStringLiteral("RenamedPath")).toString();
        // The new path is tested because the old one no longer exists after the rename. With root
        // /Sync and new path docs/b, /Sync/docs/b is looked up; if it has vanished meanwhile, the
        // record says 0, not a folder.
        const bool folder = QFileInfo(root + QLatin1Char('/') + newPath).isDir();
        // The values are positional: old path, new path, then the remaining columns, with
        // kNotAvailable in those a rename does not know. Keep the number and order when changing
        // them.
        batch.journal().rename({oldPath, newPath, kNotAvailable, kNotAvailable, kNotAvailable, folder ? 1 : 0,
                                kNotAvailable, kNotAvailable, QStringLiteral("1"), QStringLiteral("1"),
                                QStringLiteral("1"), kNotAvailable});
        checksums.mirrorRename(oldPath, newPath, kNotAvailable);
        batch.entryDone();
    }
    batch.finish();
    checksums.finish();
}

// Records new files as waiting for upload: the "0" stands where threadToUpDateBackedUpFiles puts
// "0" for a file that still has to go up. Repeated events for one path are written once, and a
// file that has gone by now is left out.
void KVSDBSyncInputManger::threadToUpDateBackupFiles(const QStringList &paths)
{
    const QString root = syncRoot();
    SyncJournalBatch batch(pathToUpdate, syncUser(), SyncJournalBatch::Kind::Main, {50, 0.5, true});
    for (const QString &path : SyncJournalBatch::withoutDuplicates(paths)) {
        const QString relative = SyncFileRecord::relativePath(path, root);
        const SyncFileRecord file = SyncFileRecord::of(SyncFileRecord::locate(path, root));
        if (!relative.isEmpty() && file.exists)
            batch.journal().insert(file.record(relative, QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1"), QString("")));
        batch.entryDone();
    }
    batch.finish();
}

// Works on the path as given and not relative to the sync root, and writes to the out-of-box
// journal. mid(0, 11) keeps the first 11 values of the common record, as insertOBRecord is given a
// shorter row than the main table.
void KVSDBSyncInputManger::threadToUpDateOBBackupFiles(const QStringList &paths)
{
    SyncJournalBatch batch(pathToUpdate, syncUser(), SyncJournalBatch::Kind::OutOfBox, {50, 0.05, false});
    for (const QString &path : SyncJournalBatch::withoutDuplicates(paths)) {
        const SyncFileRecord file = SyncFileRecord::of(path);
        if (file.exists)
            batch.journal().insertOBRecord(file.record(path, QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1"), QVariant()).mid(0, 11));
        batch.entryDone();
    }
    batch.finish();
}

// ---- readers

QStringList KVSDBSyncInputManger::boundedNames(const QString &folder) const
{
    const QStringList all = SyncQueueEntryFile::allNames(folder);
    QStringList pending;
    for (const QString &name : all) {
        if (SyncQueueEntryFile::isPending(name))
            pending.append(name);
    }
    // A crowded folder is read a few files at a time.
    if (all.size() >= kBoundedListing)
        pending = pending.mid(0, kFilesPerBoundedRead);
    return pending;
}

namespace {

// Each named file of the folder read and marked as read, what it holds
// taken into the result; one that does not read is set aside for the reason.
template<typename Result, typename Read, typename Take>
Result readQueueFiles(const QString &folder, const QStringList &names, Read read, Take take, const QString &reason)
{
    Result result;
    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        const auto content = read(path);
        if (!content) {
            SyncQueueEntryFile::setAside(path, reason);
            continue;
        }
        // Taken before the file is marked. If the process ends between the two steps, the file is
        // read again later and its entries are repeated instead of lost.
        take(result, *content);
        SyncQueueEntryFile::markRead(path);
    }
    return result;
}

} // namespace

QStringList KVSDBSyncInputManger::readLineQueue(const QString &folder)
{
    return readQueueFiles<QStringList>(
        folder, boundedNames(folder), &SyncQueueEntryFile::readLines,
        [](QStringList &lines, const QStringList &content) { lines += content; }, QStringLiteral("not a readable UTF-8 line file"));
}

QVariantMap KVSDBSyncInputManger::readRestoreQueue(const QString &folder)
{
    // Lists are merged by key, so when two files name the same key, the one read later wins.
    return readQueueFiles<QVariantMap>(
        folder, boundedNames(folder), &SyncQueueEntryFile::readRestoreList,
        [](QVariantMap &entries, const QVariantMap &content) { entries.insert(content); }, QStringLiteral("not a restore list"));
}

QVariantList KVSDBSyncInputManger::readRenameQueue(const QString &folder)
{
    return readQueueFiles<QVariantList>(
        folder, boundedNames(folder), &SyncQueueEntryFile::readRenameList,
        [](QVariantList &records, const QVariantList &content) { records += content; }, QStringLiteral("not a rename list"));
}

// Reads all pending marks, without the limit boundedNames puts on the other queues.
QVariantList KVSDBSyncInputManger::readNotificationQueue(const QString &folder)
{
    QVariantList marks;
    for (const QString &name : SyncQueueEntryFile::pendingNames(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        const std::optional<QByteArray> mark = SyncQueueEntryFile::readBytes(path);
        if (!mark) {
            SyncQueueEntryFile::setAside(path, QStringLiteral("unreadable notification mark"));
            continue;
        }
        marks.append(*mark);
        SyncQueueEntryFile::markRead(path);
    }
    return marks;
}

// The type of the answer depends on the code: a map for 4, a list of records for 9, a list of
// marks for 5, and lines for the others. Codes 2 and 3 get an empty list, as events are read by
// parseEventsToGetEventSets.
QVariant KVSDBSyncInputManger::readFileFor(const QString &code)
{
    // The flags hold back the upload queues without touching their files: these stay unread and
    // are returned once the flag is set. The dedup queue, code 11, is not held back.
    if ((code == QLatin1String("1") && !mShouldReturnBackupEntries) || (code == QLatin1String("7") && !mShouldReturnOBBackupEntries))
        return QStringList();
    if (code == QLatin1String("5"))
        return readNotificationQueue(pathToNotificationFiles);
    if (code == QLatin1String("4"))
        return readRestoreQueue(pathToRestoreFiles);
    if (code == QLatin1String("9"))
        return readRenameQueue(pathToOBRenameFiles);
    static const QStringList lineCodes = {QStringLiteral("1"), QStringLiteral("6"), QStringLiteral("7"),
                                          QStringLiteral("8"), QStringLiteral("10"), QStringLiteral("11")};
    if (lineCodes.contains(code))
        return readLineQueue(folderForCode(code));
    return QStringList();
}

// Only looks: the event files are not marked as read, so parseEventsToGetEventSets still hands out
// the same deletions later. A file that does not read is passed over here and left for that method
// to set aside.
QSet<QString> KVSDBSyncInputManger::queuedDeletions() const
{
    QSet<QString> paths;
    for (const QString &file : pendingEventFiles(QStringLiteral("delete"))) {
        if (const std::optional<QStringList> lines = SyncQueueEntryFile::readLines(file))
            paths.unite(QSet<QString>(lines->cbegin(), lines->cend()));
    }
    return paths;
}

// Gives the old paths of the renames still waiting, again without marking the files as read.
QSet<QString> KVSDBSyncInputManger::queuedRenames() const
{
    QSet<QString> paths;
    for (const QString &file : pendingEventFiles(QStringLiteral("rename"))) {
        if (const std::optional<QVariantList> records = SyncQueueEntryFile::readRenameList(file))
            for (const QVariant &record : *records)
                paths.insert(record.toMap().value(QStringLiteral("OriginalPath")).toString());
    }
    return paths;
}

QStringList KVSDBSyncInputManger::pendingEventFiles(const QString &kind) const
{
    QStringList files;
    for (const QString &name : SyncQueueEntryFile::pendingNames(pathToDaemonEventPaths, true)) {
        if (name.endsWith(kind))
            files.append(pathToDaemonEventPaths + QLatin1Char('/') + name);
    }
    return files;
}

// Returns one kind of event per call, from the first files in the listing up to where the kind
// changes, which keeps the order between kinds. With files of kinds delete, delete, rename,
// delete, the first call returns both deletions, the second the rename, the third the last
// deletion.
QVariantMap KVSDBSyncInputManger::parseEventsToGetEventSets()
{
    static const QStringList kinds = {QStringLiteral("delete"), QStringLiteral("rename"), QStringLiteral("createdir")};
    QString kind;
    QVariantList entries;
    for (const QString &name : SyncQueueEntryFile::pendingNames(pathToDaemonEventPaths, true)) {
        const QString path = pathToDaemonEventPaths + QLatin1Char('/') + name;
        const auto known = std::find_if(kinds.cbegin(), kinds.cend(), [&](const QString &k) { return name.endsWith(k); });
        if (known == kinds.cend()) {
            // A stranger must not hold up the deletions and renames behind it.
            SyncQueueEntryFile::setAside(path, QStringLiteral("not an event file"));
            continue;
        }
        // The first known file sets the kind. At the first file of another kind the loop ends
        // without reading or marking it, so it leads the next call.
        if (kind.isEmpty())
            kind = *known;
        else if (*known != kind)
            break;
        if (kind == QLatin1String("rename")) {
            const std::optional<QVariantList> records = SyncQueueEntryFile::readRenameList(path);
            if (!records) {
                SyncQueueEntryFile::setAside(path, QStringLiteral("not a rename list"));
                continue;
            }
            entries += *records;
        } else {
            const std::optional<QStringList> lines = SyncQueueEntryFile::readLines(path);
            if (!lines) {
                SyncQueueEntryFile::setAside(path, QStringLiteral("not a readable UTF-8 line file"));
                continue;
            }
            for (const QString &line : *lines)
                entries.append(line);
        }
        SyncQueueEntryFile::markRead(path);
    }
    // An empty map does not prove that the folder is empty: files without entries, or ones that
    // were set aside, end here as well.
    if (entries.isEmpty())
        return QVariantMap();
    return {{kind, entries}};
}

bool KVSDBSyncInputManger::folderHoldsPending(const QString &folder, bool skipReadMarks) const
{
    return !SyncQueueEntryFile::pendingNames(folder, skipReadMarks).isEmpty();
}

// Looks at files of any age and state, in subfolders too, so one already marked as read still
// counts as available. The pending checks below answer the narrower question. Other codes than the
// five listed report false.
bool KVSDBSyncInputManger::doesIPFileAvailableFor(const QString &code)
{
    bool available = false;
    static const QStringList codes = {QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                      QStringLiteral("11")};
    if (codes.contains(code)) {
        QDirIterator it(folderForCode(code), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (!available && it.hasNext())
            available = !QFileInfo(it.next()).fileName().contains(QLatin1String(".DS_Store"));
    }
    SyncTrace::daemon(QStringLiteral("doesIPFileAvailableFor: operation:%1 ipavailable:%2").arg(code).arg(available ? 1 : 0));
    return available;
}

bool KVSDBSyncInputManger::CheckIfBackupFilesPendingBool()
{
    return folderHoldsPending(pathToBackupFiles);
}

bool KVSDBSyncInputManger::CheckIfDedupBackupFilesPendingBool()
{
    return folderHoldsPending(pathToDedupBackupFiles);
}

bool KVSDBSyncInputManger::CheckForRestoreFiles()
{
    return folderHoldsPending(pathToRestoreFiles);
}

bool KVSDBSyncInputManger::CheckIfAnyRenameDeleteOrCreateDirOccured()
{
    return folderHoldsPending(pathToDaemonEventPaths, true);
}

// Gives the keys of the pending restore lists without marking them as read. The answer is kept
// with the folder's modification time, and as adding, removing or renaming a file changes that
// time, the lists are read again only after such a change. A missing folder has no valid time and
// is always looked at again.
QStringList KVSDBSyncInputManger::CheckifAnyRestoreFilesPending()
{
    const QDateTime modified = QFileInfo(pathToRestoreFiles).lastModified();
    if (restoreDirLMD.isValid() && restoreDirLMD == modified)
        return restoreSetPending;
    // The time was read before the folder is listed. A file that arrives during the reading gives
    // the folder a newer time, so the next call reads again.
    restoreDirLMD = modified;
    QStringList keys;
    for (const QString &name : SyncQueueEntryFile::pendingNames(pathToRestoreFiles)) {
        const std::optional<QVariantMap> list = SyncQueueEntryFile::readRestoreList(pathToRestoreFiles + QLatin1Char('/') + name);
        if (list)
            keys += list->keys();
    }
    restoreSetPending = keys;
    return keys;
}

QString KVSDBSyncInputManger::getPathToBackupFiles() const
{
    return pathToBackupFiles;
}

QString KVSDBSyncInputManger::getPathToDeleteFiles() const
{
    return pathToDaemonEventPaths;
}

QString KVSDBSyncInputManger::getPathToCreateDirCollection() const
{
    return pathToCreateDirCollection;
}

// ---- cleaning

void KVSDBSyncInputManger::deleteFileFor(const QString &code, bool onlyRedItems)
{
    static const QStringList codes = {QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("5"),
                                      QStringLiteral("6"), QStringLiteral("11"), QStringLiteral("daemoneventpath")};
    if (codes.contains(code))
        emptyQueueFolder(folderForCode(code), onlyRedItems);
}

void KVSDBSyncInputManger::deleteOBFileFor(const QString &code, bool onlyReadItems)
{
    static const QStringList codes = {QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10")};
    if (codes.contains(code))
        emptyQueueFolder(folderForCode(code), onlyReadItems);
}

// Removes read and pending files alike but keeps the folder itself. Its changed time makes the
// next CheckifAnyRestoreFilesPending read it afresh.
void KVSDBSyncInputManger::removeDotRestoreFilesFolderContent()
{
    for (const QString &name : SyncQueueEntryFile::allNames(pathToRestoreFiles)) {
        SyncTrace::interactive(QStringLiteral("%1/%2").arg(pathToRestoreFiles, name));
        QFile::remove(pathToRestoreFiles + QLatin1Char('/') + name);
    }
}

// The remembered folder time stays, so CheckifAnyRestoreFilesPending returns an empty list until
// something in the folder changes.
void KVSDBSyncInputManger::ClearRestorePendingSet()
{
    restoreSetPending.clear();
}

// ---- database look-ups

QString KVSDBSyncInputManger::getFilePathforRefID(const QString &refId)
{
    DataBaseWrapper facade;
    // Searches under pathToUpdate, which startDBSyncInput sets, so a start has to come before the
    // first look-up.
    return facade.queryFilePathforRefID(refId, pathToUpdate, syncUser());
}

// Tries to restore a file by copying one with the same checksum that is already on this computer,
// which saves the download. Works for deduplicated accounts only. False means the file still has
// to be fetched in the usual way.
bool KVSDBSyncInputManger::ChekSameCheckSumFileExistForRestoreFromLocally(const QString &checksum,
                                                                          const QString &filePath, qint64 fileSize,
                                                                          const QString &refId)
{
    SyncCycleServices *cycle = SyncCycleServices::sharedController();
    if (!cycle || !cycle->isAccountDedup())
        return false;
    const QVariantMap found = KVDeDupDataBaseWraper::queryFileNameForGivenCheckSum(
        checksum, appSupportFilePaths.pathForApplicationFile(68), syncUser());
    const QString match = found.value(QStringLiteral("file")).toString();
    if (match.isEmpty())
        return false;
    const QString root = syncRoot();
    const QString source = root + match;
    const QString target = root + filePath;
    // The checksum database describes the account and not this computer, so the path it names may
    // never have been downloaded here.
    if (!QFileInfo::exists(source)) {
        SyncTrace::daemon(QStringLiteral("Checksum matiching file not exist locally. Not possible dedup restore checksum:%1\n matching file:%2/n restoringFile:%3\n ")
                              .arg(checksum, source, target));
        return false;
    }
    const qint64 localSize = QFileInfo(source).size();
    // The local file may have been edited since its checksum was recorded. A wanted size of 2048
    // against 2050 on disk shows that without reading the content; an edit that keeps the size is
    // not noticed here.
    if (localSize != fileSize) {
        SyncTrace::daemon(QStringLiteral("Checksum matiching file  exist locally but size not matching LocalFileSize:%1 RestoreFilseSize:%2")
                              .arg(localSize)
                              .arg(fileSize));
        return false;
    }
    // Registered before the copy creates the file, so the entry is already there when something
    // reacts to the new file.
    cycle->addToAvoidBackup(filePath);
    QDir().mkpath(QFileInfo(target).absolutePath());
    const bool copied = QFile::copy(source, target);
    SyncTrace::daemon(QStringLiteral("Dedup Restore copyState:%1").arg(copied ? 1 : 0));
    if (!QFileInfo::exists(target)) {
        SyncTrace::daemon(QStringLiteral("Dedup Restore failed"));
        return false;
    }
    // Reported only once the target is there, with the ref id the caller asked for and not that of
    // the file it was copied from.
    cycle->addToDedupRestore({{filePath, refId}});
    cycle->WriteDedupSyncDownLog(QStringLiteral(" [Dedup Restore Sucess] File: %1").arg(target));
    SyncTrace::daemon(QStringLiteral("Dedup Restore ChkSumMatchingpath:%1 TO :%2 Done").arg(source, target));
    return true;
}
