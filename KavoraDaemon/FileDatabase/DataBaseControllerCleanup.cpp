// The archive-cleanup table of the controller's cleanup file: rows added for
// files on the account, removed after their deletion, periodic-cleanup
// marks and the reads of periodic cleanup.
#include "DataBaseController.h"

#include "KVCleanupTable.h"
#include "SqlDatabase.h"
#include "KVWriterQueue.h"
#include "SqlDatabaseQueue.h"

void DataBaseController::writeCleanupLater(const Worker &worker)
{
    if (auto queue = cleanupBackgroundQueue()) {
        queue->add([this, worker] {
            if (!mShouldStopCleanupDBOperation)
                inTransactionOf(cleanupDbQ(), worker, false);
        });
    }
}

void DataBaseController::updateCleanupTableWithFilePaths(const QStringList &paths, const QString &profileName,
                                                         const QString &backupType)
{
    const auto queue = cleanupDbQ();
    if (!queue || paths.isEmpty())
        return;
    const KVBackupSetScope scope = scopeFor(profileName, backupType);
    queue->inTransaction([&](SqlDatabase &db) {
        KVCleanupTable::addEntries(db, scope, paths);
        return true;
    });
}

// Queued behind the other writes of the cleanup file; dropped while the
// cleanup file is being emptied.
void DataBaseController::removeDeletedFilesFromTrfile_cleanup(const QStringList &paths, const QString &profileName,
                                                              const QString &backupType)
{
    writeCleanupLater([paths, scope = scopeFor(profileName, backupType)](SqlDatabase &db) {
        KVCleanupTable::removeDeletedFiles(db, scope, paths);
    });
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
    const auto queue = cleanupDbQ();
    if (!queue)
        return records;
    const KVBackupSetScope scope = scopeFor(profileName, backupType);
    queue->inDatabase([&](SqlDatabase &db) {
        records = KVCleanupTable::fetchForPeriodicCleanup(db, scope, backupSet, timeStamp);
    });
    return records;
}

qint64 DataBaseController::fetchTotalFileCountFromTrfiles_cleanupforProfile(const QString &profileName,
                                                                            const QString &backupType)
{
    qint64 count = 0;
    const auto queue = cleanupDbQ();
    if (!queue)
        return count;
    const KVBackupSetScope scope = scopeFor(profileName, backupType);
    queue->inDatabase([&](SqlDatabase &db) { count = KVCleanupTable::fileCount(db, scope); });
    return count;
}
