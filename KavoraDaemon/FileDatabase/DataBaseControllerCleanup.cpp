// The archive-cleanup table of the controller's cleanup file: rows added for
// files on the account, removed after their deletion, periodic-cleanup
// marks and the reads of periodic cleanup. Reads come after the writes
// queued before them.
#include "KavoraDaemon/FileDatabase/DataBaseController.h"

#include "KavoraDaemon/FileDatabase/KVCleanupTable.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "KavoraDaemon/FileDatabase/KVWriterQueue.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"

namespace {

// Lists of cleanup rows that the markings may leave queued on the cleanup
// writer: enough for it to work on while the main writer marks the next
// list, few enough that the memory they hold does not grow with the backup.
constexpr int kMostQueuedCleanupLists = 4;

} // namespace

void DataBaseController::writeCleanupLater(const Worker &worker, bool shrinkMemory, int mostUnfinished)
{
    if (auto queue = cleanupBackgroundQueue()) {
        queue->add(
            [this, worker, shrinkMemory] {
                if (!mShouldStopCleanupDBOperation)
                    inTransactionOf(cleanupDbQ(), worker, shrinkMemory);
            },
            mostUnfinished);
    }
}

void DataBaseController::waitForQueuedCleanupWrites()
{
    if (auto queue = cleanupBackgroundQueue())
        queue->add([] {})->wait();
}

bool DataBaseController::readCleanup(const Worker &reader)
{
    waitForQueuedCleanupWrites();
    const auto queue = cleanupDbQ();
    return queue && queue->inDatabase(reader);
}

DataBaseController::Worker DataBaseController::cleanupRowsWriter(const QStringList &paths, const QString &profileName,
                                                                 const QString &backupType) const
{
    return [paths, scope = scopeFor(profileName, backupType)](SqlDatabase &db) {
        KVCleanupTable::addEntries(db, scope, paths);
    };
}

void DataBaseController::updateCleanupTableWithFilePaths(const QStringList &paths, const QString &profileName,
                                                         const QString &backupType)
{
    if (!paths.isEmpty())
        inTransactionOf(cleanupDbQ(), cleanupRowsWriter(paths, profileName, backupType), true);
}

// The marks are committed before their rows are queued: the main writer goes
// on with the next list while the cleanup writer adds them. A stop of the
// cleanup file meanwhile drops them with the file they were meant for, as it
// drops every write queued for that file.
bool DataBaseController::followedByCleanupRows(bool ran, bool status, const QStringList &paths,
                                               const QString &profileName, const QString &backupType)
{
    if (ran && !status && !paths.isEmpty())
        writeCleanupLater(cleanupRowsWriter(paths, profileName, backupType), true, kMostQueuedCleanupLists);
    return ran;
}

bool DataBaseController::updateCleanupTableForProfile(const QString &profileName, const QString &backupType)
{
    writeCleanupLater([scope = scopeFor(profileName, backupType)](SqlDatabase &db) {
        KVCleanupTable::copyBackedUpRows(db, scope);
    });
    return false;
}

// Queued behind the other writes of the cleanup file; dropped while the
// cleanup file is being emptied. The follower is told at once: a mirror that
// forgets a file too early only costs an upload instead of a link.
void DataBaseController::removeDeletedFilesFromTrfile_cleanup(const QStringList &paths, const QString &profileName,
                                                              const QString &backupType)
{
    writeCleanupLater([paths, scope = scopeFor(profileName, backupType)](SqlDatabase &db) {
        KVCleanupTable::removeDeletedFiles(db, scope, paths);
    });
    if (mDeletedFilesFollower)
        mDeletedFilesFollower(paths);
}

void DataBaseController::updateSyncDateInTrfilescleanupForFiles(const QVariantList &records, const QString &profileName,
                                                                const QString &backupType)
{
    writeCleanupLater([records, scope = scopeFor(profileName, backupType)](SqlDatabase &db) {
        KVCleanupTable::updateSyncDates(db, scope, records);
    });
}

QVariantList DataBaseController::fetchFilesForPeriodicCleanupFromDBWithBackupset(const QStringList &backupSet,
                                                                                 const QString &profileName,
                                                                                 const QString &backupType,
                                                                                 const QString &timeStamp)
{
    QVariantList records;
    const KVBackupSetScope scope = scopeFor(profileName, backupType);
    readCleanup([&](SqlDatabase &db) {
        records = KVCleanupTable::fetchForPeriodicCleanup(db, scope, backupSet, timeStamp);
    });
    return records;
}

qint64 DataBaseController::fetchTotalFileCountFromTrfiles_cleanupforProfile(const QString &profileName,
                                                                            const QString &backupType)
{
    qint64 count = 0;
    const KVBackupSetScope scope = scopeFor(profileName, backupType);
    readCleanup([&](SqlDatabase &db) { count = KVCleanupTable::fileCount(db, scope); });
    return count;
}
