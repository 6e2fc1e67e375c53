#include "KavoraSync/Database/SyncFilesController.h"

#include "KavoraSync/Database/KVSDBSyncInputManger.h"
#include "KavoraSync/Database/SyncCycleServices.h"
#include "KavoraSync/Database/SyncFileRecord.h"
#include "KavoraSync/Database/SyncJournalBatch.h"
#include "KavoraSync/Database/SyncLockedCollection.h"
#include "KavoraSync/Database/SyncPacing.h"
#include "KavoraSync/Database/SyncQueueEntryFile.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

using SyncLockedCollection::putBack;
using SyncLockedCollection::takeAll;

namespace {

constexpr int kEntriesPerFile = 1000;

thread_local int tQuietAdds = 0;

void pace100(qsizetype count)
{
    SyncPacing::pauseAfter(count, 100, 0.01);
}

void traceKept(const QString &code, qsizetype kept)
{
    SyncTrace::daemon(QStringLiteral("Could not write queue file of operation %1; %2 entries kept").arg(code).arg(kept));
}

} // namespace

SyncFilesController::QuietAdds::QuietAdds()
{
    ++tQuietAdds;
}

SyncFilesController::QuietAdds::~QuietAdds()
{
    --tQuietAdds;
}

SyncFilesController::SyncFilesController(KVSDBSyncInputManger *queues, double tickSeconds)
    : mQueues(queues)
    , mTickSeconds(tickSeconds)
{
}

SyncFilesController::~SyncFilesController()
{
    stopSyncFilesOperationWithReset(false);
}

void SyncFilesController::initWithConsoleUser(const QString &consoleUser, const QString &syncUser)
{
    // The paths are read only by a (re)start, which holds the same lock;
    // the running thread has its folders already.
    std::lock_guard<std::mutex> start(mStartLock);
    mPaths.setConsoleUserName(consoleUser);
    mPaths.setSyncUserName(syncUser);
}

// ---- the thread

void SyncFilesController::stopSyncFilesOperationWithReset(bool reset)
{
    // The thread always ends before this returns, so that a restart has
    // dropped what it drops and made its folders by then: an entry queued
    // after the call is the new thread's, and a stop right after it finds
    // the restart done.
    std::lock_guard<std::mutex> start(mStartLock);
    {
        std::lock_guard<std::mutex> lock(mThreadLock);
        if (mRunning) {
            mLastTick = !reset;
            mCancelled = true;
            mWake.notify_all();
        }
    }
    if (mSFCThread.joinable())
        mSFCThread.join();
    if (reset)
        setSyncFiles();
}

bool SyncFilesController::isThreadRunning() const
{
    std::lock_guard<std::mutex> lock(mThreadLock);
    return mRunning;
}

void SyncFilesController::setSyncFiles()
{
    // Called with no thread running (under mStartLock): mPaths and the
    // folders are touched by no other thread.
    clearSyncFiles();
    createSyncFilesDir();
    std::lock_guard<std::mutex> lock(mThreadLock);
    mCancelled = false;
    mLastTick = true;
    mRunning = true;
    mSFCThread = std::thread([this, consoleUser = mPaths.consoleUser()] { timerFireThread(consoleUser); });
}

void SyncFilesController::createSyncFilesDir()
{
    pathToBackupFiles = mPaths.pathForApplicationFile(102);
    pathToDaemonEventPaths = mPaths.pathForApplicationFile(103);
    pathToRestoreFiles = mPaths.pathForApplicationFile(106);
    pathToCreateDirCollection = mPaths.pathForApplicationFile(137);
    pathToBackupCount = mPaths.pathForApplicationFile(147);
    pathToOBBackupFiles = mPaths.pathForApplicationFile(142);
    pathToOBDeleteFiles = mPaths.pathForApplicationFile(143);
    pathToOBRenameFiles = mPaths.pathForApplicationFile(144);
    pathToOBCreateDir = mPaths.pathForApplicationFile(145);
    SyncTrace::daemon(QStringLiteral("Temporary folders created for Console : %1").arg(mPaths.consoleUser()));
    // The folders stay the user's own: the engine runs as that user and
    // reads them itself.
    for (const QString &folder : {pathToBackupFiles, pathToDaemonEventPaths, pathToRestoreFiles, pathToCreateDirCollection,
                                  pathToOBBackupFiles, pathToOBDeleteFiles, pathToOBRenameFiles, pathToOBCreateDir, pathToBackupCount})
        SyncQueueEntryFile::makeFolder(folder);
}

void SyncFilesController::timerFireThread(const QString &consoleUser)
{
    SyncTrace::daemon(QStringLiteral("SyncInput thraed created for Console : %1").arg(consoleUser));
    for (;;) {
        {
            // An entry queued from here on wakes the next tick; those before
            // go in this one.
            std::lock_guard<std::mutex> lock(mThreadLock);
            mWakeWanted = false;
        }
        timerFireMethod();
        std::unique_lock<std::mutex> lock(mThreadLock);
        if (!mCancelled) {
            mWake.wait_for(lock, std::chrono::duration<double>(mTickSeconds), [this] { return mCancelled || mWakeWanted; });
            // Woken by an entry: the rest of its burst comes in meanwhile.
            if (mWakeWanted && !mCancelled)
                mWake.wait_for(lock, std::chrono::duration<double>(kCoalesceSeconds), [this] { return mCancelled; });
        }
        if (!mCancelled)
            continue;
        const bool lastTick = mLastTick;
        lock.unlock();
        // A stop writes what was queued until then (during the tick above
        // too); a restart drops the uploads instead and its new thread
        // writes the kept kinds.
        if (lastTick)
            timerFireMethod();
        break;
    }
    didThreadEnded(consoleUser);
}

void SyncFilesController::didThreadEnded(const QString &consoleUser)
{
    // A restart is made by the caller that stopped the thread, once this
    // thread is joined: it needs no thread of its own.
    SyncTrace::daemon(QStringLiteral("SyncInput thraed terminated for Console : %1").arg(consoleUser));
    std::lock_guard<std::mutex> lock(mThreadLock);
    mRunning = false;
}

void SyncFilesController::wakeSoon()
{
    if (tQuietAdds > 0 || mWakeWanted.exchange(true))
        return;
    std::lock_guard<std::mutex> lock(mThreadLock);
    mWake.notify_all();
}

void SyncFilesController::timerFireMethod()
{
    const bool queued = hasEntries();
    writeFilesEntryAtPath(QStringLiteral("1"));
    writeFilesEntryAtGeneralPathWithArray();
    writeFilesEntryAtPath(QStringLiteral("6"));
    WriteRestoreFilesEntry();
    writeOBFiles();
    mWaitingNotice.postNext(QDateTime::currentMSecsSinceEpoch());
    if (queued) {
        // Called under the lock, so that a cycle that stops and clears the
        // handler is never called afterwards.
        QMutexLocker lock(&mHandlerLock);
        if (mQueuesWritten)
            mQueuesWritten();
    }
}

void SyncFilesController::setQueuesWrittenHandler(std::function<void()> handler)
{
    QMutexLocker lock(&mHandlerLock);
    mQueuesWritten = std::move(handler);
}

void SyncFilesController::setMainQueryFinishedHandler(std::function<void()> handler)
{
    QMutexLocker lock(&mHandlerLock);
    mMainQueryFinished = std::move(handler);
}

void SyncFilesController::mainDBQueryFinished(const QStringList &)
{
    QMutexLocker lock(&mHandlerLock);
    if (mMainQueryFinished)
        mMainQueryFinished();
}

void SyncFilesController::setAnswerBell(SyncAnswerBell *bell)
{
    QMutexLocker lock(&mHandlerLock);
    mAnswerBell = bell;
}

void SyncFilesController::ringAnswerBell()
{
    // Never under mBLock: the waiter asks backupEntriesWaiting() under the
    // bell's lock.
    QMutexLocker lock(&mHandlerLock);
    if (mAnswerBell)
        mAnswerBell->ring();
}

QString SyncFilesController::syncRoot() const
{
    const SyncCycleServices *cycle = SyncCycleServices::sharedController();
    return cycle ? cycle->getKavoraSyncRootPath() : QString();
}

// ---- entries

template<typename Collection, typename Entry>
void SyncFilesController::queueEntry(QMutex &lock, Collection &collection, const Entry &entry)
{
    {
        QMutexLocker locker(&lock);
        collection.append(entry);
    }
    wakeSoon();
}

void SyncFilesController::addBackupFiles(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1String("/private/")))
        return;
    queueEntry(mBLock, backupFilesCollection, path);
}

void SyncFilesController::addDeleteFiles(const QString &path)
{
    const QString relative = SyncFileRecord::relativePath(path, syncRoot());
    if (relative.isEmpty())
        return;
    queueEntry(mDLock, mEventsListArray, relative);
}

void SyncFilesController::addRenamedFiles(const QVariantMap &record)
{
    if (record.isEmpty())
        return;
    queueEntry(mDLock, mEventsListArray, record);
}

void SyncFilesController::addRestoreFiles(const QVariantMap &entry)
{
    if (entry.isEmpty())
        return;
    queueEntry(mReLock, restoreFilesCollection, entry);
}

void SyncFilesController::addDirectory(const QString &path)
{
    if (path.isEmpty())
        return;
    queueEntry(mDirLock, createDirCollection, path);
}

void SyncFilesController::addOBBackupFiles(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1String("/private/")))
        return;
    queueEntry(mOBQLock, OBBackupFilesCollection, path);
}

void SyncFilesController::addOBFilesToDelete(const QString &path)
{
    if (path.isEmpty())
        return;
    queueEntry(mOBQLock, OBDeleteFilesCollection, path);
}

void SyncFilesController::addOBRenamedFiles(const QVariantMap &record)
{
    if (record.value(QStringLiteral("OriginalPath")).toString().isEmpty()
        || record.value(QStringLiteral("RenamedPath")).toString().isEmpty())
        return;
    queueEntry(mOBQLock, OBRenameFilesCollection, record);
}

void SyncFilesController::addOBDirectory(const QString &path)
{
    if (path.isEmpty())
        return;
    queueEntry(mOBQLock, OBCreateDirCollection, path);
}

void SyncFilesController::clearSyncFiles()
{
    takeAll(mBLock, backupFilesCollection);
    ringAnswerBell();
    mWaitingNotice.clear();
    takeAll(mReLock, restoreFilesCollection);
    takeAll(mDirLock, createDirCollection);
}

QStringList SyncFilesController::clearOBSyncFiles(const std::function<bool(const QString &path)> &removed)
{
    const auto inRemoved = [&removed](const QString &path) { return removed(QDir::cleanPath(path)); };
    QStringList dropped;
    const auto dropFrom = [&](QStringList &entries) {
        entries.removeIf([&](const QString &path) {
            if (!inRemoved(path))
                return false;
            dropped.append(path);
            return true;
        });
    };
    // Under the lock, so that a tick that took the sets before it has
    // finished taking them, and one after it writes nothing.
    QMutexLocker lock(&mOBQLock);
    shouldWriteOBFiles = false;
    dropFrom(OBBackupFilesCollection);
    dropFrom(OBDeleteFilesCollection);
    dropFrom(OBCreateDirCollection);
    // A move out of a removed folder into a listed one still brings its
    // file there.
    OBRenameFilesCollection.removeIf([&](const QVariant &record) {
        const QVariantMap rename = record.toMap();
        const QString from = rename.value(QStringLiteral("OriginalPath")).toString();
        const QString to = rename.value(QStringLiteral("RenamedPath")).toString();
        if (!inRemoved(from) || !inRemoved(to))
            return false;
        dropped << from << to;
        return true;
    });
    return dropped;
}

void SyncFilesController::setOBFileWritingFlag(bool write)
{
    shouldWriteOBFiles = write;
    if (write)
        wakeSoon();
}

void SyncFilesController::clearBackupRestoreSyncFiles(const std::function<bool(const QString &relativePath)> &leftOut)
{
    const QString root = syncRoot();
    {
        // Under the lock, so that a tick that took the entries before it has
        // finished taking them, and one after it writes none.
        QMutexLocker lock(&mBLock);
        shouldWriteSyncFiles = false;
        backupFilesCollection.removeIf([&](const QString &path) { return leftOut(SyncFileRecord::relativePath(path, root)); });
    }
    QMutexLocker lock(&mReLock);
    restoreFilesCollection.removeIf([&](const QVariant &entry) {
        const QVariantMap record = entry.toMap();
        return !record.isEmpty() && leftOut(SyncFileRecord::relativePath(record.firstKey(), root));
    });
}

void SyncFilesController::setShouldWriteSyncFiles(bool write)
{
    {
        QMutexLocker lock(&mBLock);
        shouldWriteSyncFiles = write;
    }
    if (write)
        wakeSoon();
}

void SyncFilesController::resetBackupCount()
{
    mBackupFilesCount = 0;
}

// ---- what is still in memory

bool SyncFilesController::hasEntries() const
{
    // Upload and download entries held back are not written by this tick.
    if (shouldWriteSyncFiles) {
        {
            QMutexLocker lock(&mBLock);
            if (!backupFilesCollection.isEmpty())
                return true;
        }
        QMutexLocker lock(&mReLock);
        if (!restoreFilesCollection.isEmpty())
            return true;
    }
    {
        QMutexLocker lock(&mDLock);
        if (!mEventsListArray.isEmpty())
            return true;
    }
    {
        // Out-of-box entries held back are not written by this tick.
        QMutexLocker lock(&mOBQLock);
        if (shouldWriteOBFiles
            && (!OBBackupFilesCollection.isEmpty() || !OBDeleteFilesCollection.isEmpty() || !OBRenameFilesCollection.isEmpty()
                || !OBCreateDirCollection.isEmpty()))
            return true;
    }
    QMutexLocker lock(&mDirLock);
    return !createDirCollection.isEmpty();
}

bool SyncFilesController::backupEntriesWaiting() const
{
    QMutexLocker lock(&mBLock);
    return backupEntriesInFlight || !backupFilesCollection.isEmpty();
}

bool SyncFilesController::daemonEventsUnpublished() const
{
    QMutexLocker lock(&mDLock);
    return isAnyEventReadInProgress || !mEventsListArray.isEmpty();
}

bool SyncFilesController::transferResultsAwaitMerge()
{
    return mQueues->resultJournalsWaiting();
}

QSet<QString> SyncFilesController::transferResultsOnTheirWay()
{
    return mQueues->resultsOnTheirWay();
}

// ---- the files

void SyncFilesController::writeFilesEntryAtPath(const QString &code)
{
    QStringList entries;
    QString ending;
    QString folder;
    QMutex *lock = nullptr;
    QStringList *collection = nullptr;
    QStringList taken;
    const bool backup = code == QLatin1String("1");
    if (backup) {
        QMutexLocker locker(&mBLock);
        if (!shouldWriteSyncFiles)
            return;
        taken.swap(backupFilesCollection);
        backupEntriesInFlight = !taken.isEmpty();
    }
    const auto landed = qScopeGuard([this, backup] {
        if (!backup)
            return;
        {
            QMutexLocker locker(&mBLock);
            backupEntriesInFlight = false;
        }
        ringAnswerBell();
    });
    if (backup) {
        const QString root = syncRoot();
        for (const QString &path : SyncJournalBatch::withoutDuplicates(taken)) {
            // The database's paths are the sync folder's: "/usr" there is
            // a file of the folder, not the system's folder.
            if (QFileInfo(SyncFileRecord::locate(path, root)).isDir())
                continue;
            const QString relative = SyncFileRecord::relativePath(path, root);
            if (!relative.isEmpty())
                entries.append(relative);
            pace100(entries.size());
        }
        ending = QStringLiteral("_backup");
        folder = pathToBackupFiles;
        lock = &mBLock;
        collection = &backupFilesCollection;
        if (!entries.isEmpty()) {
            // A bulk batch beyond what the notice holds is not made into
            // paths only to be dropped.
            const qsizetype told = std::min(entries.size(), mWaitingNotice.room());
            QStringList syncList;
            syncList.reserve(told);
            for (qsizetype i = 0; i < told; ++i)
                syncList.append(SyncFileRecord::locate(entries.at(i), root));
            SyncTrace::daemon(QStringLiteral("Insync sending message to finder writing to downloads commented5."), false);
            mWaitingNotice.add(syncList, entries.size() - told);
        }
    } else if (code == QLatin1String("6")) {
        entries = SyncJournalBatch::withoutDuplicates(takeAll(mDirLock, createDirCollection));
        ending = QStringLiteral("_createdir");
        folder = pathToCreateDirCollection;
        lock = &mDirLock;
        collection = &createDirCollection;
    }
    // The upload lines are the upload query's answer, which the engine asks
    // again after a crash.
    const SyncQueueEntryFile::Sync sync = backup ? SyncQueueEntryFile::Sync::Not : SyncQueueEntryFile::Sync::ToDisk;
    for (qsizetype from = 0; from < entries.size(); from += kEntriesPerFile) {
        const QStringList chunk = entries.mid(from, kEntriesPerFile);
        pace100(chunk.size());
        if (SyncQueueEntryFile::publish(folder, ending, SyncQueueEntryFile::encodeLines(chunk), sync).isEmpty()) {
            // Keep what could not be written for the next tick.
            putBack(*lock, *collection, entries.mid(from));
            traceKept(code, entries.size() - from);
            return;
        }
        if (backup)
            mBackupFilesCount += chunk.size();
    }
    if (entries.isEmpty())
        return;
    writeEventsCount(entries.size(), code);
    if (backup)
        SyncTrace::daemon(QStringLiteral("Upload entries queued since the main query: %1").arg(mBackupFilesCount.load()), false);
}

void SyncFilesController::writeEventsCount(qsizetype count, const QString &code)
{
    if (code != QLatin1String("1"))
        return;
    const QString written = SyncQueueEntryFile::publish(pathToBackupCount, QString(), QByteArray::number(count),
                                                        SyncQueueEntryFile::Sync::Not);
    if (written.isEmpty()) {
        SyncTrace::daemon(QStringLiteral("The upload count %1 could not be written in %2").arg(count).arg(pathToBackupCount), false);
        return;
    }
    // Nothing consumes the counts: only the newest is kept.
    const QString newest = QFileInfo(written).fileName();
    for (const QString &name : SyncQueueEntryFile::allNames(pathToBackupCount)) {
        if (name != newest)
            QFile::remove(pathToBackupCount + QLatin1Char('/') + name);
    }
}

void SyncFilesController::writeFilesEntryAtGeneralPathWithArray()
{
    QVariantList events;
    {
        QMutexLocker lock(&mDLock);
        events.swap(mEventsListArray);
        isAnyEventReadInProgress = !events.isEmpty();
    }
    // Whatever way this tick ends, the events are published or back in the
    // list.
    const auto landed = qScopeGuard([this] {
        QMutexLocker lock(&mDLock);
        isAnyEventReadInProgress = false;
    });
    // Each run of one kind becomes its own files, in order, so that a rename
    // followed by a deletion (or the other way round) reaches the server as
    // it happened.
    for (qsizetype start = 0; start < events.size();) {
        const bool rename = events.at(start).typeId() == QMetaType::QVariantMap;
        qsizetype end = start;
        while (end < events.size() && (events.at(end).typeId() == QMetaType::QVariantMap) == rename)
            ++end;
        const QVariantList run = events.mid(start, end - start);
        QVariantList unwritten;
        if (rename) {
            if (SyncQueueEntryFile::publish(pathToDaemonEventPaths, QStringLiteral("_rename"),
                                            SyncQueueEntryFile::encodeRenameList(run))
                    .isEmpty()) {
                unwritten = run;
            } else {
                QStringList renamed;
                const QString root = syncRoot();
                for (const QVariant &record : run)
                    renamed.append(SyncFileRecord::locate(record.toMap().value(QStringLiteral("RenamedPath")).toString(), root));
                SyncTrace::daemon(QStringLiteral("Insync sending message to finder writing to downloads commented6."), false);
                mWaitingNotice.add(renamed);
            }
        } else {
            QStringList paths;
            for (const QVariant &path : run)
                paths.append(path.toString());
            paths = SyncJournalBatch::withoutDuplicates(paths);
            for (qsizetype from = 0; unwritten.isEmpty() && from < paths.size(); from += kEntriesPerFile) {
                if (SyncQueueEntryFile::publish(pathToDaemonEventPaths, QStringLiteral("_delete"),
                                                SyncQueueEntryFile::encodeLines(paths.mid(from, kEntriesPerFile)))
                        .isEmpty()) {
                    for (const QString &path : paths.mid(from))
                        unwritten.append(path);
                }
            }
        }
        if (!unwritten.isEmpty()) {
            // Kept, in order, for the next tick.
            putBack(mDLock, mEventsListArray, unwritten + events.mid(end));
            SyncTrace::daemon(QStringLiteral("Could not write the event queue; %1 events kept")
                                  .arg(unwritten.size() + events.size() - end));
            return;
        }
        start = end;
    }
}

void SyncFilesController::WriteRestoreFilesEntry()
{
    QVariantList entries;
    {
        QMutexLocker lock(&mReLock);
        if (!shouldWriteSyncFiles)
            return;
        entries.swap(restoreFilesCollection);
    }
    if (entries.isEmpty())
        return;
    SyncTrace::daemon(QStringLiteral("restoreFilesCollection having data"), false);
    QVariantMap merged;
    QVariantList unwritten;
    qsizetype count = 0;
    qsizetype sliceStart = 0;
    auto writeMerged = [&](qsizetype end) {
        if (!merged.isEmpty()
            && SyncQueueEntryFile::publish(pathToRestoreFiles, QString(), SyncQueueEntryFile::encodeRestoreList(merged)).isEmpty())
            unwritten += entries.mid(sliceStart, end - sliceStart);
        merged.clear();
        sliceStart = end;
    };
    for (const QVariant &entry : entries) {
        merged.insert(entry.toMap());
        pace100(++count);
        if (count % kEntriesPerFile == 0)
            writeMerged(count);
    }
    writeMerged(count);
    if (!unwritten.isEmpty()) {
        putBack(mReLock, restoreFilesCollection, unwritten);
        traceKept(QStringLiteral("4"), unwritten.size());
    }
}

void SyncFilesController::writeOBFiles()
{
    QStringList backup, deleted, folders;
    QVariantList renames;
    {
        QMutexLocker lock(&mOBQLock);
        if (!shouldWriteOBFiles)
            return;
        backup.swap(OBBackupFilesCollection);
        deleted.swap(OBDeleteFilesCollection);
        renames.swap(OBRenameFilesCollection);
        folders.swap(OBCreateDirCollection);
    }
    // Entries that could not be written wait for the next tick.
    const auto writeLines = [this](const QString &code, const QString &folder, const QString &ending,
                                   const QStringList &taken, QStringList &collection) {
        const QStringList entries = SyncJournalBatch::withoutDuplicates(taken);
        for (qsizetype from = 0; from < entries.size(); from += kEntriesPerFile) {
            if (SyncQueueEntryFile::publish(folder, ending, SyncQueueEntryFile::encodeLines(entries.mid(from, kEntriesPerFile)))
                    .isEmpty()) {
                putBack(mOBQLock, collection, entries.mid(from));
                traceKept(code, entries.size() - from);
                return false;
            }
        }
        return !entries.isEmpty();
    };
    if (writeLines(QStringLiteral("7"), pathToOBBackupFiles, QStringLiteral("_backup"), backup, OBBackupFilesCollection))
        mWaitingNotice.add(SyncJournalBatch::withoutDuplicates(backup));
    writeLines(QStringLiteral("8"), pathToOBDeleteFiles, QStringLiteral("_delete"), deleted, OBDeleteFilesCollection);
    writeLines(QStringLiteral("10"), pathToOBCreateDir, QStringLiteral("_createdir"), folders, OBCreateDirCollection);
    if (renames.isEmpty())
        return;
    if (SyncQueueEntryFile::publish(pathToOBRenameFiles, QStringLiteral("_rename"), SyncQueueEntryFile::encodeRenameList(renames))
            .isEmpty()) {
        putBack(mOBQLock, OBRenameFilesCollection, renames);
        traceKept(QStringLiteral("9"), renames.size());
        return;
    }
    QStringList renamed;
    for (const QVariant &record : std::as_const(renames))
        renamed.append(record.toMap().value(QStringLiteral("RenamedPath")).toString());
    mWaitingNotice.add(renamed);
}
