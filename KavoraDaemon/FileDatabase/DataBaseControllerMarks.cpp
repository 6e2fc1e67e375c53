/*
 * Sets and clears the status, considered and exclude marks on trfile rows, both in the main file
 * and in the previous copy kept beside it. Methods with a SqlDatabase parameter pass straight to
 * KVMarkWriter on the caller's connection, and the others wrap the same work in a polled, waiting
 * or later write. Marks for folders take two steps: the paths are turned into folder ids, then the
 * ids are marked in the same database. When no previous copy is open, the folder marks count as
 * done and the same-file search gives no result.
 */
#include "KavoraDaemon/FileDatabase/DataBaseController.h"

#include "KavoraDaemon/FileDatabase/KVBackupSetReader.h"
#include "KavoraDaemon/FileDatabase/KVFileDatabaseTrace.h"
#include "KavoraDaemon/FileDatabase/KVMarkWriter.h"
#include "KavoraDaemon/FileDatabase/KVSameFileSearch.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"

namespace {

// The quotes belong to the stored folder name and are not SQL quoting: /a/b is looked up as '/a/b'
// with both quote characters in the value. Without them no row of trfolder would match.
QStringList quotedFolderList(const QStringList &folderPaths)
{
    QStringList names;
    for (const QString &path : folderPaths)
        names.append(QLatin1Char('\'') + path + QLatin1Char('\''));
    return names;
}

// A path without a row in trfolder adds no id, so the result can be shorter than the input. Its
// order is that of the database, and ids can't be paired with paths by position.
QVariantList folderIdsOf(SqlDatabase &db, const QStringList &folderPaths)
{
    QVariantList ids;
    const auto rows = KVStoredForms::queryForList(db, QStringLiteral("SELECT dirid FROM trfolder WHERE NAME IN (%1)"),
                                                  {}, QVariant(quotedFolderList(folderPaths)).toList());
    for (const QVariantList &row : rows)
        ids.append(row.value(0).toLongLong());
    return ids;
}

} // namespace

// ---------------------------------------------------------------- backup, considered and exclude flags

bool DataBaseController::updateStatusinDBForFilePaths(const QStringList &paths, const QString &profileName,
                                                      const QString &backupType, bool status)
{
    // The list is made ready here, on the caller's thread, not on the writer.
    const KVPreparedMarks marks = KVMarkWriter::preparedMarks(paths);
    // The block borrows marks and the arguments by reference, which holds because the write is
    // over when writePolled returns. What it returns tells how the write went, not how many rows
    // changed.
    const bool ran = writePolled(
        [&](SqlDatabase &db) { KVMarkWriter::updateStatus(db, scopeFor(profileName, backupType), marks, status); },
        false);
    // The cleanup step comes first and gets the outcome of the write together with the original
    // paths, not the prepared ones. Its result then passes through the trace and back to the
    // caller.
    return tracedWhenCancelled(followedByCleanupRows(ran, status, paths, profileName, backupType),
                               QStringLiteral("updateStatusinDBForFilePaths"));
}

// Follows updateStatusinDBForFilePaths, but writes through updateCDPStatus. The cleanup step is
// shared, so a change to followedByCleanupRows affects both.
bool DataBaseController::updateCDPStatusinDBForFilePaths(const QStringList &paths, const QString &profileName,
                                                         const QString &backupType, bool status)
{
    const KVPreparedMarks marks = KVMarkWriter::preparedMarks(paths);
    const bool ran = writePolled(
        [&](SqlDatabase &db) { KVMarkWriter::updateCDPStatus(db, scopeFor(profileName, backupType), marks, status); },
        true);
    return followedByCleanupRows(ran, status, paths, profileName, backupType);
}

// Returns nothing, so a caller can't tell from here whether the marks were written.
void DataBaseController::setConsideredForChecksums(const QStringList &checksums, const QString &profileName,
                                                   const QString &backupType, bool check)
{
    writePolled([&](SqlDatabase &db) { updateConsideredForChecksums(checksums, profileName, db, backupType, check); },
                false);
}

bool DataBaseController::setConsideredForFilePaths(const QStringList &paths, const QString &profileName,
                                                   const QString &backupType)
{
    return writePolled([&](SqlDatabase &db) { updateConsideredOfFilePaths(paths, profileName, db, backupType); }, true);
}

// Takes its arguments from a map; a missing "profile" or "backupType" becomes an empty string and
// is not refused.
bool DataBaseController::resetStatusinMainDBForFilePaths(const QVariantMap &arguments)
{
    const QString profileName = arguments.value(QStringLiteral("profile")).toString();
    const QString backupType = arguments.value(QStringLiteral("backupType")).toString();
    // Stays false if the transaction never runs the block. The block itself returns nothing, so
    // the outcome of the reset has to come out through this variable.
    bool result = false;
    inTransactionOf(
        dbq(),
        [&](SqlDatabase &db) { result = resetBackupStatusForAllFilesInTrfileForProfile(profileName, db, backupType); },
        true);
    return result;
}

// Reads one page of rows for the exclude check. The journal's fetchFilesFromDBForCDPExclude is its
// counterpart for a single folder.
QVariantMap DataBaseController::fetchFilesFromDBwithOffSetForExclude(qint64 offset, const QString &profileName,
                                                                     const QString &)
{
    return readFor([&](SqlDatabase &db) {
        return KVBackupSetReader::exclusionPage(db, KVStoredForms::backupSetName(profileName), offset);
    });
}

bool DataBaseController::updateExcludeStateinDBForFilePaths(const QVariantMap &pathToValue, const QString &profileName,
                                                            const QString &backupType)
{
    // The map and the names are copied into the block because it runs after this method has
    // returned. The value returned here therefore says nothing about how the update went.
    writeLater([=, this](SqlDatabase &db) {
        KVMarkWriter::updateExclude(db, scopeFor(profileName, backupType), pathToValue);
    });
    return false;
}

quint64 DataBaseController::getExcludedFileCountForProfile(const QString &profileName, const QString &)
{
    // COUNT(NAME) passes over rows whose NAME is NULL, so this can be lower than the number of
    // excluded rows.
    return quint64(countOf(QStringLiteral("SELECT COUNT(NAME) FROM trfile WHERE BKSET_NAME = ? AND EXCLUDED = 1"),
                           {KVStoredForms::backupSetName(profileName)}));
}

// Takes the plain path list, where updateStatusinDBForFilePaths prepares it beforehand. It is
// meant for use inside a write that already holds db, and adds no cleanup step.
bool DataBaseController::updateStausOfFilePaths(const QStringList &paths, const QString &profileName, SqlDatabase &db,
                                                const QString &backupType, bool status)
{
    return KVMarkWriter::updateStatus(db, scopeFor(profileName, backupType), paths, status);
}

bool DataBaseController::updateCDPStausOfFilePaths(const QStringList &paths, const QString &profileName,
                                                   SqlDatabase &db, const QString &backupType, bool status)
{
    return KVMarkWriter::updateCDPStatus(db, scopeFor(profileName, backupType), paths, status);
}

bool DataBaseController::updateExcludeOfFilePaths(const QVariantMap &pathToValue, const QString &profileName,
                                                  SqlDatabase &db, const QString &backupType)
{
    return KVMarkWriter::updateExclude(db, scopeFor(profileName, backupType), pathToValue);
}

// ---------------------------------------------------------------- the same marks in the previous copy

bool DataBaseController::updateStatusinCacheDBForFilePaths(const QStringList &paths, const QString &profileName,
                                                           const QString &backupType, bool status)
{
    // Prepared before the write starts, as for the main file, so the block has just the marking
    // left to do.
    const KVPreparedMarks marks = KVMarkWriter::preparedMarks(paths);
    // Same KVMarkWriter call as for the main file, but on the previous copy and without the
    // cleanup step that follows there.
    const bool ran = writePolledOnCopy(
        [&](SqlDatabase &db) { KVMarkWriter::updateStatus(db, scopeFor(profileName, backupType), marks, status); },
        true);
    return tracedWhenCancelled(ran, QStringLiteral("updateStatusinDBForFilePaths"));
}

bool DataBaseController::resetBackupStatusForAllFilesInCacheDBTrfileForProfile(const QString &profileName,
                                                                               const QString &backupType)
{
    const bool ran = writePolledOnCopy(
        [&](SqlDatabase &db) { KVMarkWriter::resetBackupStatusForAll(db, scopeFor(profileName, backupType)); }, false);
    return tracedWhenCancelled(ran, QStringLiteral("updateStatusinDBForFilePaths"));
}

// A null queue gives an empty list. The queue is a parameter so that the main file and the
// previous copy can share this lookup.
QVariantList DataBaseController::readFolderIds(const std::shared_ptr<SqlDatabaseQueue> &queue,
                                               const QStringList &folderPaths) const
{
    QVariantList ids;
    if (queue)
        queue->inDatabase([&](SqlDatabase &db) { ids = folderIdsOf(db, folderPaths); });
    return ids;
}

bool DataBaseController::updateBackupStatusInCacheDBTrfileForFolderPaths(const QStringList &folderPaths,
                                                                         const QString &profileName,
                                                                         const QString &backupType)
{
    auto copy = dbq_prev();
    // Without a previous copy there is nothing to mark, and that counts as success. The pointer is
    // kept in a local, so the queue tested here is the one read from below.
    if (!copy)
        return true;
    // The ids must come from the copy itself: a folder id has a meaning just within the database
    // it was read from. setBackupStatusForFilePathsForCacheDB writes to that same copy.
    return setBackupStatusForFilePathsForCacheDB(readFolderIds(copy, folderPaths), profileName, backupType);
}

bool DataBaseController::setBackupStatusForFilePathsForCacheDB(const QVariantList &folderIds,
                                                               const QString &profileName, const QString &backupType)
{
    return writePolledOnCopy(
        [&](SqlDatabase &db) {
            KVMarkWriter::updateBackupStatusForFolderIds(db, scopeFor(profileName, backupType), folderIds);
        },
        false);
}

// An empty optional means that no search was completed, because there is no previous copy or the
// wait was cancelled. A search that ran hands back its own result.
std::optional<QVariantMap> DataBaseController::searchIfFileWithSameLMDAndSizeExists(
    const QHash<QString, QPair<qint64, QString>> &files, const QString &, const QString &)
{
    if (!dbq_prev())
        return std::nullopt;
    std::optional<QVariantMap> result;
    // Read before the work is queued, so the search uses the account type as it was at the time of
    // the call.
    const int type = accountType();
    const bool ran = queueAndWait([&] {
        inTransactionOf(dbq_prev(), [&](SqlDatabase &db) { result = KVSameFileSearch::search(db, files, type); }, false);
    });
    if (!ran)
        logDedupTrace(QStringLiteral("Exception while searchIfFileWithSameLMDAndSizeExists_> cancelled "));
    // After a cancelled wait, anything already put into result is held back, so a caller never
    // takes it for a finished search.
    return ran ? result : std::nullopt;
}

// ---------------------------------------------------------------- considered and backup-status marks

bool DataBaseController::updateConsideredInTrfileBasedOnBackupStatusForProfile(const QString &profileName,
                                                                               const QString &backupType)
{
    // The block calls the form that takes a db, so both entry points share one KVMarkWriter call.
    return writePolled(
        [&](SqlDatabase &db) { updateConsideredBasedOnBackupStatusForProfile(profileName, db, backupType); }, false);
}

bool DataBaseController::updateConsideredBasedOnBackupStatusForProfile(const QString &profileName, SqlDatabase &db,
                                                                       const QString &backupType)
{
    return KVMarkWriter::updateConsideredBasedOnBackupStatus(db, scopeFor(profileName, backupType));
}

bool DataBaseController::updateConsideredOfFilePaths(const QStringList &paths, const QString &profileName,
                                                     SqlDatabase &db, const QString &backupType)
{
    return KVMarkWriter::updateConsideredOfFilePaths(db, scopeFor(profileName, backupType), paths);
}

// Works like its counterpart for the previous copy, but reads the ids from the main file and
// writes them there. The lookup is over before the write begins, so the writer isn't held up by
// it.
bool DataBaseController::updateBackupStatusInTrfileForFolderPaths(const QStringList &folderPaths,
                                                                  const QString &profileName, const QString &backupType)
{
    return setBackupStatusForFilePaths(readFolderIds(dbq(), folderPaths), profileName, backupType);
}

// Expects ids from trfolder of the main file, as readFolderIds(dbq(), ...) returns them; ids read
// from the previous copy could point to other folders.
bool DataBaseController::setBackupStatusForFilePaths(const QVariantList &folderIds, const QString &profileName,
                                                     const QString &backupType)
{
    const QVariantList ids = folderIds;
    return writePolled([&](SqlDatabase &db) { updateBackupStatusForFilePaths(ids, profileName, db, backupType); },
                       false);
}

bool DataBaseController::updateBackupStatusForFilePaths(const QVariantList &folderIds, const QString &profileName,
                                                        SqlDatabase &db, const QString &backupType)
{
    return KVMarkWriter::updateBackupStatusForFolderIds(db, scopeFor(profileName, backupType), folderIds);
}

// The overload for callers without a database: it waits for the write and returns the result of
// the reset. The SqlDatabase argument in the inner call selects the other overload, so this
// doesn't call itself.
bool DataBaseController::resetBackupStatusForAllFilesInTrfileForProfile(const QString &profileName,
                                                                        const QString &backupType)
{
    return writeWaitingFor(
        [&](SqlDatabase &db) { return resetBackupStatusForAllFilesInTrfileForProfile(profileName, db, backupType); },
        false, true);
}

// Runs in the caller's transaction. resetStatusinMainDBForFilePaths comes here directly, from a
// transaction of its own, instead of using the waiting overload.
bool DataBaseController::resetBackupStatusForAllFilesInTrfileForProfile(const QString &profileName, SqlDatabase &db,
                                                                        const QString &backupType)
{
    return KVMarkWriter::resetBackupStatusForAll(db, scopeFor(profileName, backupType));
}
