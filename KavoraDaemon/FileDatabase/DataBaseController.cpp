/*
 * Carries the controller's work to its database files: writes go through a writer queue into a
 * transaction, reads run on the caller's thread through a database queue. Paths and queues are
 * copied under the state mutex and used after it is released, so slow database work never holds
 * that mutex. A missing queue makes an operation answer false instead of failing harder. The scope
 * built here hands the account's data and callbacks to the helpers that work on the rows.
 */
#include "KavoraDaemon/FileDatabase/DataBaseController.h"

#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"
#include "KavoraDaemon/FileDatabase/KVBackupSetReader.h"
#include "KavoraDaemon/FileDatabase/KVFileDatabaseTrace.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "KavoraDaemon/FileDatabase/KVWriterQueue.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"

namespace {

// Asks SQLite to free as much of the connection's memory as it can.
const QString kShrinkMemory = QStringLiteral("PRAGMA shrink_memory;");

} // namespace

// ---------------------------------------------------------------- life cycle

DataBaseController::DataBaseController(const QString &userName, const QString &profileName)
    : mUserName(userName),
      mProfileName(profileName),
      mBackgroundQueue(std::make_shared<KVWriterQueue>(QStringLiteral("filedb.main.") + userName)),
      mCleanupBackgroundQueue(std::make_shared<KVWriterQueue>(QStringLiteral("filedb.cleanup.") + userName))
{
}

DataBaseController::~DataBaseController()
{
    takeWriterQueue(false);
    // Has to come before the cleanup queue is taken, because taking it cancels whatever is still
    // queued there.
    waitForQueuedCleanupWrites();
    takeWriterQueue(true);
    for (std::shared_ptr<SqlDatabaseQueue> *queue : {&mCleanupDbQ, &mCdpDbQ, &mDbqPrev, &mDbq}) {
        if (*queue)
            (*queue)->close();
    }
}

void DataBaseController::takeWriterQueue(bool cleanup)
{
    // Declared outside the locked block so that its release, which may wait for running work,
    // happens with the mutex free: that work calls dbq(), which needs the same mutex. After the
    // swap the member is null, so later writes find no queue and a second call does nothing.
    std::shared_ptr<KVWriterQueue> queue;
    {
        QMutexLocker lock(&mStateMutex);
        queue.swap(cleanup ? mCleanupBackgroundQueue : mBackgroundQueue);
    }
    if (queue)
        queue->cancelAllOperations();
    // The last holder's release waits for the work that is running.
}

// Asked anew on each call and not cached, so a newly installed provider takes effect at once.
int DataBaseController::accountType() const
{
    return DataBaseAccountInfo::current()->typeOfUser(mUserName);
}

bool DataBaseController::isDeduplicatingAccount() const
{
    const int type = accountType();
    return type == 1 || type == 2;
}

// The path and account type are fixed when the scope is built, while the computer name, the
// enumeration state and the emptying mark are asked for whenever a callback runs. The scope points
// into this controller and must not outlive it.
KVBackupSetScope DataBaseController::scopeFor(const QString &profileName, const QString &backupType) const
{
    KVBackupSetScope scope;
    scope.userName = mUserName;
    scope.profileName = profileName;
    scope.backupType = backupType;
    scope.backupSetName = KVStoredForms::backupSetName(profileName);
    scope.accountType = accountType();
    scope.databasePath = dbPath();
    scope.stopFlag = &mShouldStopDBOperation;
    scope.markedForEmptying = [this, profileName, backupType] { return isMarked(profileName, backupType); };
    // Takes the state mutex, so it must not be called by code that already holds it.
    scope.recordFailedUpdate = [this](const QString &quotedName) {
        QMutexLocker lock(&mStateMutex);
        mFilesFailToUpdate.append(quotedName);
    };
    const QString user = mUserName;
    scope.mpcName = [user] { return DataBaseAccountInfo::current()->currentMPCNameForUser(user); };
    scope.enumerationInProgress = [user, profileName, backupType] {
        return DataBaseAccountInfo::current()->isEnumerationInProgressForUser(user, profileName, backupType);
    };
    return scope;
}

// ---------------------------------------------------------------- properties

QString DataBaseController::dbPath() const
{
    return lockedCopy(mDbPath);
}

QString DataBaseController::dbPath_Prev() const
{
    return lockedCopy(mDbPathPrev);
}

QString DataBaseController::cdpDbPath() const
{
    return lockedCopy(mCdpDbPath);
}

QString DataBaseController::cleanupDBPath() const
{
    return lockedCopy(mCleanupDBPath);
}

int DataBaseController::oldtableCount() const
{
    return mOldtableCount;
}

QStringList DataBaseController::filesFailToUpdate() const
{
    return lockedCopy(mFilesFailToUpdate);
}

std::shared_ptr<SqlDatabaseQueue> DataBaseController::dbq() const
{
    return lockedCopy(mDbq);
}

std::shared_ptr<SqlDatabaseQueue> DataBaseController::dbq_prev() const
{
    return lockedCopy(mDbqPrev);
}

std::shared_ptr<SqlDatabaseQueue> DataBaseController::cdpDbQ() const
{
    return lockedCopy(mCdpDbQ);
}

std::shared_ptr<SqlDatabaseQueue> DataBaseController::cleanupDbQ() const
{
    return lockedCopy(mCleanupDbQ);
}

std::shared_ptr<KVWriterQueue> DataBaseController::backgroundQueue() const
{
    return lockedCopy(mBackgroundQueue);
}

std::shared_ptr<KVWriterQueue> DataBaseController::cleanupBackgroundQueue() const
{
    return lockedCopy(mCleanupBackgroundQueue);
}

// ---------------------------------------------------------------- access patterns

bool DataBaseController::queueAndWait(const std::function<void()> &operation)
{
    auto queue = backgroundQueue();
    return queue && queue->add(operation)->wait();
}

bool DataBaseController::inTransactionOf(const std::shared_ptr<SqlDatabaseQueue> &queue, const Worker &worker,
                                         bool shrinkMemory)
{
    // A statement that failed rolls the whole write back: committing the
    // rest would record part of a batch as done.
    QString failure;
    const bool written = queue && queue->inTransaction([&](SqlDatabase &db) {
        // The worker returns nothing, so failures are found by comparing the connection's counter:
        // 3 before and 4 after means a statement failed, and returning false rolls the transaction
        // back. The error text is copied here, while the connection is at hand.
        const quint64 failuresBefore = db.failureCount();
        worker(db);
        if (db.failureCount() != failuresBefore) {
            failure = db.lastError();
            return false;
        }
        // Runs after the failure check, so a shrink that fails does not undo the write.
        if (shrinkMemory)
            db.exec(kShrinkMemory);
        return true;
    });
    if (!failure.isEmpty())
        logDedupTrace(QStringLiteral("A database write failed and was rolled back: %1").arg(failure));
    return written;
}

bool DataBaseController::writeWaiting(const Worker &worker, bool shrinkMemory, bool honourStopFlag)
{
    bool ran = false;
    queueAndWait([&] {
        // The flag and the database queue are looked up when the work's turn comes, not when it
        // was queued, so a stop or a reopened file in between is respected. Skipped work leaves
        // ran false.
        if (!(honourStopFlag && mShouldStopDBOperation))
            ran = inTransactionOf(dbq(), worker, shrinkMemory);
    });
    return ran;
}

// Unlike writeWaiting(), it ignores the stop flag, so a false answer means cancelled, no open
// file, or rolled back.
bool DataBaseController::writePolled(const Worker &worker, bool shrinkMemory)
{
    bool written = false;
    queueAndWait([&] { written = inTransactionOf(dbq(), worker, shrinkMemory); });
    return written;
}

bool DataBaseController::writePolledOnCopy(const Worker &worker, bool shrinkMemory)
{
    bool written = false;
    // Without a copy there is nothing to write.
    queueAndWait([&] {
        const auto copy = dbq_prev();
        // A missing copy counts as success; false is left for a cancelled or failed write.
        written = !copy || inTransactionOf(copy, worker, shrinkMemory);
    });
    return written;
}

bool DataBaseController::tracedWhenCancelled(bool ran, const QString &operation)
{
    if (!ran)
        logDedupTrace(QStringLiteral("Exception while %1 %2 ").arg(operation, QStringLiteral("cancelled")));
    return ran;
}

void DataBaseController::writeLater(const Worker &worker)
{
    if (auto queue = backgroundQueue()) {
        // The worker is captured by value because the caller returns before it runs.
        queue->add([this, worker] {
            if (!mShouldStopDBOperation)
                inTransactionOf(dbq(), worker, false);
        });
    }
}

void DataBaseController::preparePageReads() const
{
    mPageReader.prepare(dbq(), dbPath());
}

// On the writer path without an open file the reader is not called, so its result variable stays
// untouched; readFor() relies on this to return its fallback.
bool DataBaseController::read(const std::function<void(SqlDatabase &)> &reader, ReadOn on) const
{
    auto queue = dbq();
    // A file the page reader cannot open is read on the writer's connection.
    if (on == ReadOn::Pages && mPageReader.read(queue, dbPath(), reader))
        return true;
    return queue && queue->inDatabase(reader);
}

bool DataBaseController::readJournal(const std::function<void(SqlDatabase &)> &reader) const
{
    auto queue = cdpDbQ();
    return queue && queue->inDatabase(reader);
}

// The writer's own answer decides between commit and rollback here; statement failures are not
// counted as they are in inTransactionOf(). It runs on the caller's thread, without a writer
// queue.
bool DataBaseController::writeJournal(const std::function<bool(SqlDatabase &)> &writer) const
{
    auto queue = cdpDbQ();
    return queue && queue->inTransaction(writer);
}

// Gives 0 when no database is open, which a caller cannot tell from an empty result.
int DataBaseController::countOf(const QString &sql, const QVariantList &values) const
{
    return int(readFor([&](SqlDatabase &db) { return KVBackupSetReader::count(db, sql, values); }));
}

QVariantMap DataBaseController::countAndSizeOf(const QString &sql, const QVariantList &values) const
{
    return readFor([&](SqlDatabase &db) { return KVBackupSetReader::countAndSize(db, sql, values); });
}
