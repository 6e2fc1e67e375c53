/*
 * Notes file changes in a journal database while a backup runs, then merges them into the trfile
 * rows of the main file. A change goes in through KVChangeJournal::record and comes back out
 * either by update type or in recorded order; runMerge then picks the KVChangeMerger function for
 * it. Journal rows are removed after their merge, so an interrupted replay still finds them.
 * Methods that take a SqlDatabase work inside the caller's transaction, while the others choose a
 * queue or writer themselves. The stop flag mShouldStopDBOperation is shared by the recording,
 * merging and replaying paths.
 */
#include "KavoraDaemon/FileDatabase/DataBaseController.h"

#include "KavoraDaemon/FileDatabase/KVBackupSetReader.h"
#include "KavoraDaemon/FileDatabase/KVChangeJournal.h"
#include "KavoraDaemon/FileDatabase/KVChangeMerger.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "KavoraDaemon/FileDatabase/KVWriterQueue.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"

// ---------------------------------------------------------------- change journal and live merge

bool DataBaseController::updateCDPChangesDuringBackupWithDetails(const QVariantList &changes,
                                                                 const QString &profileName, const QString &backupType)
{
    // Stays false when the list is empty or the stop flag is already up before the first change,
    // since nothing has been recorded then.
    bool result = false;
    writeJournal([&](SqlDatabase &db) {
        for (const QVariant &change : changes) {
            // Checked before each change, so a stop takes effect between two records and not in
            // the middle of one.
            if (mShouldStopDBOperation)
                break;
            result = updateCDPChangesDuringBackupWithDetails(change.toMap(), profileName, db, backupType);
        }
        // The block reports true whatever record() returned; the outcome for the caller travels in
        // result instead.
        return true;
    });
    return result;
}

bool DataBaseController::updateCDPChangesDuringBackupWithDetails(const QVariantMap &change, const QString &profileName,
                                                                 SqlDatabase &db, const QString &)
{
    // The set name goes in through the same KVStoredForms::backupSetName form that the fetch,
    // replay and remove methods look rows up by. A different form here would leave rows that none
    // of them finds.
    return KVChangeJournal::record(db, change, KVStoredForms::backupSetName(profileName));
}

QVariantList DataBaseController::fetchCdp_tempDataForUpdateType(int code, const QString &profileName, const QString &)
{
    // If the journal can't be read, the block never fills this list and the caller gets an empty
    // one, the same answer as for a journal without rows of this type.
    QVariantList rows;
    readJournal([&](SqlDatabase &db) {
        rows = KVChangeJournal::rowsForUpdateType(db, code, KVStoredForms::backupSetName(profileName));
    });
    return rows;
}

// Opens no transaction of its own: the merge belongs to whatever transaction db is in, which lets
// a replay put many calls into one commit. The scope is passed in ready-made, so a loop over many
// changes can build it once.
bool DataBaseController::runMerge(int code, const QVariantList &changes, SqlDatabase &db, const KVBackupSetScope &scope)
{
    switch (code) {
    case KVChangeJournal::Creation:
        return KVChangeMerger::mergeCreations(db, scope, changes);
    case KVChangeJournal::Rename:
        // The last argument separates this path from the mergeDedup methods further down, which
        // call the same merger with true.
        return KVChangeMerger::mergeRenames(db, scope, changes, false);
    case KVChangeJournal::ParentRename:
        return KVChangeMerger::mergeParentRenames(db, scope, changes, false);
    case KVChangeJournal::ContentModified:
        return KVChangeMerger::mergeContentChanges(db, scope, changes);
    case KVChangeJournal::Delete:
        return KVChangeMerger::mergeDeletions(db, scope, changes);
    // An unknown code touches nothing and gives false.
    default:
        return false;
    }
}

// True means that the merge was queued, not that it has run. A caller that needs the merge
// finished before going on has mergeCodeNow.
bool DataBaseController::mergeCdpChangesIntoDbWithUpdateType(int code, const QVariantList &changes,
                                                             const QString &profileName, const QString &backupType)
{
    auto queue = backgroundQueue();
    if (!queue)
        return false;
    // The list and both names are captured by value because the job may run after this method has
    // returned and the caller's objects are gone.
    queue->add([this, code, changes, profileName, backupType] {
        // Read when the job starts, not when it is queued, so a stop also drops jobs that are
        // still waiting. Their journal rows stay where they are.
        if (mShouldStopDBOperation)
            return;
        const bool committed = inTransactionOf(
            dbq(), [&](SqlDatabase &db) { runMerge(code, changes, db, scopeFor(profileName, backupType)); }, false);
        // The journal rows go only once their merge is safely in the main file.
        if (committed)
            removeCdpTempRecordsForUpdateType(code, profileName, backupType);
    });
    return true;
}

// Waits for the merge and leaves the journal alone. The caller decides when the rows may go, which
// replayByUpdateType needs because it merges the same rows twice.
bool DataBaseController::mergeCodeNow(int code, const QVariantList &changes, const QString &profileName,
                                      const QString &backupType)
{
    return writeWaiting([&](SqlDatabase &db) { runMerge(code, changes, db, scopeFor(profileName, backupType)); },
                        false);
}

bool DataBaseController::removeCdpTempRecordsForUpdateType(int code, const QString &profileName, const QString &)
{
    bool result = false;
    writeJournal([&](SqlDatabase &db) {
        // Narrowed by both update type and backup set, so rows of other types stay for their own
        // merge.
        result = KVChangeJournal::removeUpdateType(db, code, KVStoredForms::backupSetName(profileName));
        return true;
    });
    return result;
}

// Neither argument is used: removeAll gets just the database, so the clearing isn't limited to one
// profile's rows.
bool DataBaseController::removeCdpAllTempRecordsForProfileName(const QString &, const QString &)
{
    bool result = false;
    writeJournal([&](SqlDatabase &db) {
        result = KVChangeJournal::removeAll(db);
        return true;
    });
    return result;
}

// Takes maps with "type" and "data", the shape that cdpJournalChangesInRecordedOrder returns. It
// answers true as soon as the work is handed to writeLater, before any merge has happened.
bool DataBaseController::mergeCdpChangesIntoMainDbForFileDetails(const QVariantList &typedChanges,
                                                                 const QString &profileName, const QString &backupType)
{
    writeLater([=, this](SqlDatabase &db) {
        const KVBackupSetScope scope = scopeFor(profileName, backupType);
        // Changes are merged one at a time to keep the list's order across types. Grouping them by
        // type could, for example, run a rename before the creation it depends on.
        for (const QVariant &item : typedChanges) {
            if (scope.shouldStop())
                break;
            const QVariantMap typed = item.toMap();
            bool isNumber = false;
            // A missing or non-numeric type converts to 0, which is also the creation code.
            // Without isNumber, such an entry would be merged as a creation.
            const int code = typed.value(QStringLiteral("type")).toInt(&isNumber);
            if (isNumber && code >= KVChangeJournal::Creation && code <= KVChangeJournal::Delete)
                runMerge(code, {typed.value(QStringLiteral("data"))}, db, scope);
        }
    });
    return true;
}

// Reads the journal first, then merges it in one transaction on the main file and clears it last.
// A journal in the older form, with one row per path, has no recorded order and goes to
// replayByUpdateType instead.
bool DataBaseController::replayCdpChangesForProfileName(const QString &profileName, const QString &backupType,
                                                        const std::function<bool(const QString &)> &isExcluded)
{
    if (!cdpDbQ() || accountType() == 1)
        return false;
    bool olderForm = false;
    QList<QPair<int, QVariantMap>> rows;
    QString epoch;
    const QString setName = KVStoredForms::backupSetName(profileName);
    readJournal([&](SqlDatabase &db) {
        olderForm = KVChangeJournal::keepsOneRowPerPath(db);
        if (!olderForm) {
            rows = KVChangeJournal::rowsInRecordedOrder(db, setName);
            epoch = KVChangeJournal::epoch(db);
        }
    });
    if (olderForm)
        return replayByUpdateType(profileName, backupType, isExcluded);
    // The rows come in recorded order, so the last one carries the mark to store. Rows with ROW 5,
    // 7 and 9 give 9; an empty journal gives 0.
    const qint64 lastRow = rows.isEmpty() ? 0 : rows.last().second.value(QStringLiteral("ROW")).toLongLong();
    // An empty journal counts as merged: the block below returns at once, and the clearing at the
    // end still runs.
    bool merged = rows.isEmpty();
    queueAndWait([&] {
        auto queue = dbq();
        if (merged || mShouldStopDBOperation || !queue)
            return;
        // Every change in one transaction, in the order it happened, with
        // the mark of how far it went. Stopped part-way, none of it stays;
        // committed, a later replay of the same journal skips what it merged
        // (replaying a swap of two names twice would undo it).
        merged = queue->inTransaction([&](SqlDatabase &db) {
            // The results of runMerge are not looked at in the loop below. Comparing this count
            // afterwards is what turns a failed statement in any of the merges into a false return
            // for the whole transaction.
            const quint64 failuresBefore = db.failureCount();
            // The mark is looked up by set name and epoch together, so a mark left under another
            // epoch doesn't hide rows of this journal.
            const qint64 done = KVChangeJournal::replayedUpTo(db, setName, epoch);
            QList<QPair<int, QVariantMap>> pending = rows;
            // With done = 7 and rows 5, 7 and 9, the first two are dropped and just row 9 is
            // merged.
            pending.removeIf([done](const auto &row) { return row.second.value(QStringLiteral("ROW")).toLongLong() <= done; });
            const KVBackupSetScope scope = scopeFor(profileName, backupType);
            for (const auto &[code, changes] : KVChangeJournal::mergesInRecordedOrder(pending, isExcluded))
                runMerge(code, changes, db, scope);
            // The order of the tests matters: the mark is written first, so the failure count
            // compared last covers that write too. The stop flag is read after the merges, so a
            // stop during them also refuses the commit.
            return KVChangeJournal::markReplayed(db, setName, epoch, lastRow) && !mShouldStopDBOperation
                   && db.failureCount() == failuresBefore;
        });
    });
    // The short circuit keeps the journal whenever the merge didn't go through. If the process
    // ends between commit and clearing, the stored mark makes the next replay skip these rows.
    return merged && removeCdpAllTempRecordsForProfileName(profileName, backupType);
}

// Reads the journal without merging or removing anything. Both journal forms end up as the same
// list of "type" and "data" maps.
QVariantList DataBaseController::cdpJournalChangesInRecordedOrder(const QString &profileName, const QString &,
                                                                 const std::function<bool(const QString &)> &isExcluded)
{
    QList<QPair<int, QVariantMap>> rows;
    QVariantList records;
    if (!cdpDbQ())
        return {};
    // One of two lists gets filled: rows for the ordered form, records for the older one. The loop
    // after the read therefore adds nothing for the older form, whose rows list is still empty.
    readJournal([&](SqlDatabase &db) {
        const QString setName = KVStoredForms::backupSetName(profileName);
        if (!KVChangeJournal::keepsOneRowPerPath(db)) {
            rows = KVChangeJournal::rowsInRecordedOrder(db, setName);
            return;
        }
        // The older form keeps no order: the update types one after the other.
        for (int code = KVChangeJournal::Creation; code <= KVChangeJournal::Delete; ++code)
            for (const QVariant &row : KVChangeJournal::rowsForUpdateType(db, code, setName)) {
                const QString path = row.toMap().value(QStringLiteral("PATH")).toString();
                // isExcluded may be an empty std::function, and calling an empty one throws, hence
                // the test before the call. Without a filter no path counts as excluded.
                records.append(QVariantMap{{QStringLiteral("type"), code},
                                           {QStringLiteral("data"), KVChangeJournal::changeRecordForRow(
                                                                        row.toMap(), code, isExcluded && isExcluded(path))}});
            }
    });
    for (const auto &[code, changes] : KVChangeJournal::mergesInRecordedOrder(rows, isExcluded))
        for (const QVariant &change : changes)
            records.append(QVariantMap{{QStringLiteral("type"), code}, {QStringLiteral("data"), change}});
    return records;
}

// Runs one waiting merge per pass instead of one big transaction, so a failure in a late pass
// leaves the earlier ones committed and their journal rows already removed.
bool DataBaseController::replayByUpdateType(const QString &profileName, const QString &backupType,
                                            const std::function<bool(const QString &)> &isExcluded)
{
    // Journal code and the merge it goes through, in replay order: changed
    // files are first merged as creations (a file created and then changed
    // during the backup has only a change row), then as changes.
    const QList<QPair<int, int>> passes = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {3, 3}, {4, 4}};
    // Pass {3, 0} merges the rows of code 3 as creations and keeps them, as 3 and 0 differ. Pass
    // {3, 3} reads the same rows again, merges them as changes and then removes them.
    for (const auto &[journalCode, mergeCode] : passes) {
        QVariantList changes;
        for (const QVariant &row : fetchCdp_tempDataForUpdateType(journalCode, profileName, backupType)) {
            const QString path = row.toMap().value(QStringLiteral("PATH")).toString();
            changes.append(
                KVChangeJournal::changeRecordForRow(row.toMap(), journalCode, isExcluded && isExcluded(path)));
        }
        if (!changes.isEmpty() && !mergeCodeNow(mergeCode, changes, profileName, backupType))
            return false; // the journal keeps the rows for the next replay
        // Removing rows after a pass with unequal codes would leave the following pass nothing to
        // merge.
        if (journalCode == mergeCode)
            removeCdpTempRecordsForUpdateType(journalCode, profileName, backupType);
    }
    return removeCdpAllTempRecordsForProfileName(profileName, backupType);
}

// Counts files that carry the CDP_CONSIDERED mark and are not excluded. It looks at trfile, not at
// the journal, so changes still waiting in the journal don't show up here.
bool DataBaseController::checkCDPChangesAvailablity(const QString &profileName, const QString &)
{
    const qint64 count = writeWaitingFor(
        [&](SqlDatabase &db) {
            return KVBackupSetReader::count(db,
                                            QStringLiteral("SELECT COUNT(*) from trfile WHERE CDP_CONSIDERED = 1 AND "
                                                           "EXCLUDED = 0 AND BKSET_NAME = ?"),
                                            {KVStoredForms::backupSetName(profileName)});
        },
        true);
    return count > 0;
}

// Takes the mark from rows whose BACKUP_STATUS is 0. A marked row that meets neither condition in
// the brackets keeps it and, unless excluded, is still counted by checkCDPChangesAvailablity.
bool DataBaseController::resetCDPConsideredState(const QString &profileName, const QString &)
{
    return writeWaitingFor(
        [&](SqlDatabase &db) {
            return db.exec(QStringLiteral("UPDATE trfile SET CDP_CONSIDERED = 0 WHERE (BACKUP_STATUS = 0 OR "
                                          "HASH_VALUE = ?) AND CDP_CONSIDERED = 1 AND BKSET_NAME = ?"),
                           {QStringLiteral(""), KVStoredForms::backupSetName(profileName)});
        },
        true);
}

QVariantMap DataBaseController::fetchFilesFromDBForCDPExclude(qint64 offset, const QString &profileName,
                                                              const QString &, const QString &folderPath)
{
    return writeWaitingFor(
        [&](SqlDatabase &db) {
            return KVBackupSetReader::exclusionPageForFolder(db, KVStoredForms::backupSetName(profileName), offset,
                                                             folderPath);
        },
        false);
}

// ---------------------------------------------------------------- merges of created, changed, deleted and renamed
// files

bool DataBaseController::mergeCdpCreationChangesforFileDetails(const QVariantList &changes, const QString &profileName,
                                                               SqlDatabase &db, const QString &backupType)
{
    // This and the similar methods taking a SqlDatabase run on the caller's connection, so their
    // statements commit or roll back with the caller's work.
    return KVChangeMerger::mergeCreations(db, scopeFor(profileName, backupType), changes);
}

bool DataBaseController::mergeCdpContentModifiedChangesforFileDetails(const QVariantList &changes,
                                                                      const QString &profileName, SqlDatabase &db,
                                                                      const QString &backupType)
{
    return KVChangeMerger::mergeContentChanges(db, scopeFor(profileName, backupType), changes);
}

bool DataBaseController::mergeCdpDeleteChangesforFileDetails(const QVariantList &changes, const QString &profileName,
                                                             SqlDatabase &db, const QString &backupType)
{
    return KVChangeMerger::mergeDeletions(db, scopeFor(profileName, backupType), changes);
}

// Goes to deleteThroughRecord, so a call is a deletion by change record and not a mere lookup.
bool DataBaseController::isFileExistsInTRFile(const QVariantMap &change, const QString &profileName, SqlDatabase &db,
                                              const QString &backupType)
{
    return KVChangeMerger::deleteThroughRecord(db, scopeFor(profileName, backupType), change);
}

// The waiting form of mergeCdpDeleteChangesforFileDetails, for callers that hold no database. It
// returns the merger's own result.
bool DataBaseController::mergeDedupCDPDeleteChangesforFileDetails(const QVariantList &changes,
                                                                  const QString &profileName, const QString &backupType)
{
    return writeWaitingFor(
        [&](SqlDatabase &db) { return mergeCdpDeleteChangesforFileDetails(changes, profileName, db, backupType); },
        false);
}

bool DataBaseController::checkIfFileExistsByName(const QString &path, const QString &profileName,
                                                 const QString &backupType)
{
    return writeWaitingFor(
        [&](SqlDatabase &db) { return KVChangeMerger::fileExistsByName(db, scopeFor(profileName, backupType), path); },
        false);
}

bool DataBaseController::checkIfFileExists(const QVariantMap &checksumRecord, const QString &profileName,
                                           const QString &backupType)
{
    // A record without CHECKSUM_FILENAME gives an empty path here, as QVariantMap::value returns
    // an invalid value for a missing key.
    return checkIfFileExistsByName(checksumRecord.value(QStringLiteral("CHECKSUM_FILENAME")).toString(), profileName,
                                   backupType);
}

// Hands over the whole checksum record, whereas checkIfFileExists takes nothing but the file name
// out of it.
bool DataBaseController::checkIfFileWithSameDataExists(const QVariantMap &checksumRecord, const QString &profileName,
                                                       const QString &backupType)
{
    return writeWaitingFor(
        [&](SqlDatabase &db) {
            return KVChangeMerger::fileWithSameDataExists(db, scopeFor(profileName, backupType), checksumRecord);
        },
        false);
}

bool DataBaseController::deleteFileWithDetails(const QString &path, const QString &profileName,
                                               const QString &backupType)
{
    return writeWaitingFor(
        [&](SqlDatabase &db) { return KVChangeMerger::deleteFileByPath(db, scopeFor(profileName, backupType), path); },
        false);
}

bool DataBaseController::mergeCdpRenamingChangesforFileDetails(const QVariantList &changes, const QString &profileName,
                                                               SqlDatabase &db, const QString &backupType)
{
    return KVChangeMerger::mergeRenames(db, scopeFor(profileName, backupType), changes, false);
}

bool DataBaseController::mergeCdpParentRenamingChangesforFileDetails(const QVariantList &changes,
                                                                     const QString &profileName, SqlDatabase &db,
                                                                     const QString &backupType)
{
    return KVChangeMerger::mergeParentRenames(db, scopeFor(profileName, backupType), changes, false);
}

// Same merger as mergeCdpRenamingChangesforFileDetails, but with the last argument true and with
// its own waiting write.
bool DataBaseController::mergeDedupCDPRenamingChangesforFileDetails(const QVariantList &changes,
                                                                    const QString &profileName,
                                                                    const QString &backupType)
{
    return writeWaitingFor(
        [&](SqlDatabase &db) {
            return KVChangeMerger::mergeRenames(db, scopeFor(profileName, backupType), changes, true);
        },
        false);
}

bool DataBaseController::mergeDedupCdpParentRenamingChangesforFileDetails(const QVariantList &changes,
                                                                          const QString &profileName,
                                                                          const QString &backupType)
{
    // The true passed to mergeParentRenames sets this path apart from the ParentRename case of
    // runMerge.
    return writeWaitingFor(
        [&](SqlDatabase &db) {
            return KVChangeMerger::mergeParentRenames(db, scopeFor(profileName, backupType), changes, true);
        },
        false);
}
