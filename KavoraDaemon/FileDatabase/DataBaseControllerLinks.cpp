/*
 * Looks up file hashes in trchecksum, records finished uploads there, and sets the link and
 * backup-status marks in trfile. Each public method hands a block to readFor and returns what the
 * block gives, after turning away empty input where a hash or id list is needed. In trchecksum,
 * status 1 is a hash still waiting for its upload and 0 one that is done; recordUpload makes that
 * step. In trfile, a failed backup puts -1 on rows, and a later reset turns them back to 1 with
 * the link mark cleared. Two further methods return pages of files, resumed by row id.
 */
#include "KavoraDaemon/FileDatabase/DataBaseController.h"

#include "KavoraDaemon/FileDatabase/KVBackupSetReader.h"
#include "KavoraDaemon/FileDatabase/KVChecksumWriter.h"
#include "KavoraDaemon/FileDatabase/KVFileDatabaseTrace.h"
#include "KavoraDaemon/FileDatabase/KVFolderRows.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

// ---------------------------------------------------------------- checksum table and link marks

namespace {

// The %1 stays open for KVStoredForms::queryForList to fill with the checksum list.
// checksumTableMatches reads the columns by position, so a change of their order must be made
// there as well.
const QString kChecksumTableSelect =
    QStringLiteral("SELECT DIR_NAME,FILE_NAME,HASH_VALUE,VERSION,BACKUP_STATUS FROM trchecksum WHERE HASH_VALUE IN (%1)");

// QVariant turns a string list into a list of single variants, the form that the list helpers of
// KVStoredForms take for binding.
QVariantList listOf(const QStringList &values)
{
    return QVariant(values).toList();
}

// Splits the rows by status. Hash a with status 1 and hash b with status 0 give a in
// checksumTableNonBackedUpFiles and b, with its path and version, in checksumTableBackedUpFiles.
QVariantMap checksumTableMatches(SqlDatabase &db, const QString &sql, const QStringList &checksums)
{
    QVariantList pending;
    QVariantMap uploaded;
    for (const QVariantList &row : KVStoredForms::queryForList(db, sql, {}, listOf(checksums))) {
        const QString checksum = row.value(2).toString();
        const int status = row.value(4).toInt();
        // A pending hash is passed on without a path or version: these are filled in by
        // recordUpload once its upload is done.
        if (status == 1) {
            pending.append(checksum);
            continue;
        }
        // Keyed by hash, so if two rows share one, the later row replaces the earlier.
        uploaded.insert(checksum, QVariantMap{
                                      {QStringLiteral("FILE_PATH"), KVStoredForms::fullPath(row.value(0).toString(),
                                                                                            row.value(1).toString())},
                                      {QStringLiteral("CHECKSUM_VALUE"), checksum},
                                      {QStringLiteral("VERSION"), row.value(3).toLongLong()},
                                      {QStringLiteral("BACKUP_STATUS"), status},
                                  });
    }
    // A key is present just when it has entries; no match at all gives an empty map, the same as
    // an empty request.
    QVariantMap result;
    if (!pending.isEmpty())
        result.insert(QStringLiteral("checksumTableNonBackedUpFiles"), pending);
    if (!uploaded.isEmpty())
        result.insert(QStringLiteral("checksumTableBackedUpFiles"), uploaded);
    return result;
}

// The stored folder and name of an uploaded file's path.
QVariantList storedPathOf(const QVariantMap &record)
{
    const QString path = record.value(QStringLiteral("FILE_PATH")).toString();
    // Folder first, name second: recordUpload and insertChangedChecksumIntoChekcksumTable pick
    // them by index. Both are in the stored quoted form, which fullPath turns back into a plain
    // path on reading.
    return {KVStoredForms::quotedParentFolder(path), KVStoredForms::quotedName(path)};
}

} // namespace

QVariantMap DataBaseController::fetchMatchingFilesInChecksumTableForChecksums(const QStringList &checksums)
{
    if (checksums.isEmpty())
        return {};
    return readFor([&](SqlDatabase &db) { return checksumTableMatches(db, kChecksumTableSelect, checksums); });
}

QVariantMap DataBaseController::fetchMatchingBackedUpFilesInChecksumTableForChecksums(const QStringList &checksums)
{
    if (checksums.isEmpty())
        return {};
    return readFor([&](SqlDatabase &db) {
        // The condition can be appended because the select ends right after its IN list. With
        // status 1 filtered out, the result never holds checksumTableNonBackedUpFiles.
        return checksumTableMatches(db, kChecksumTableSelect + QStringLiteral(" AND BACKUP_STATUS = 0"), checksums);
    });
}

// Returns the hashes found, in the order of the database and not of the argument. A hash that is
// missing from the result has no row in trchecksum, whatever its upload state.
QStringList DataBaseController::fetchMatchedCheckSums(const QStringList &checksums)
{
    if (checksums.isEmpty())
        return {};
    return readFor([&](SqlDatabase &db) {
        QStringList matched;
        for (const QVariantList &row : KVStoredForms::queryForList(
                 db, QStringLiteral("SELECT HASH_VALUE FROM trchecksum WHERE HASH_VALUE IN (%1)"), {}, listOf(checksums)))
            matched.append(row.value(0).toString());
        return matched;
    });
}

namespace {

// The status condition lets the first upload of a hash win. A pending hash stored with version 3
// goes to status 0; a second call with version 4 finds no row of status 1 and leaves 3 in place.
// Matching no row is no SQL error, so true doesn't prove that a row changed.
bool recordUpload(SqlDatabase &db, const QVariantMap &record, const QString &checksum)
{
    const QVariantList stored = storedPathOf(record);
    const bool done = db.exec(QStringLiteral("UPDATE trchecksum SET VERSION = ?,BACKUP_STATUS = ?,DIR_NAME = ?, "
                                             "FILE_NAME = ? WHERE HASH_VALUE = ? AND BACKUP_STATUS = 1"),
                              {record.value(QStringLiteral("VERSION")).toLongLong(), 0, stored.value(0), stored.value(1),
                               checksum});
    if (!done)
        logInteractiveTrace(QStringLiteral("Update trchecksum table post backup failed with %1 ").arg(db.lastError()));
    return done;
}

} // namespace

// Takes the hash from CHECKSUM_VALUE, while the list form below takes it from CHECKSUM. Records
// made for one don't fit the other.
bool DataBaseController::updateBackupDetailsInChekcksumTable(const QVariantMap &record)
{
    return readFor([&](SqlDatabase &db) {
        return recordUpload(db, record, record.value(QStringLiteral("CHECKSUM_VALUE")).toString());
    });
}

bool DataBaseController::updateBackupDetailsIntoChekcksumTable(const QVariantList &records)
{
    return readFor([&](SqlDatabase &db) {
        // An empty list therefore gives false without running a statement.
        bool done = false;
        for (const QVariant &entry : records) {
            const QVariantMap record = entry.toMap();
            done = recordUpload(db, record, record.value(QStringLiteral("CHECKSUM")).toString());
        }
        return done;
    });
}

// Adds the hash straight away as uploaded, with status 0, so recordUpload won't alter the row
// later. OR IGNORE keeps a row that already holds the same unique key, and such a skip is not
// reported as an error.
bool DataBaseController::insertChangedChecksumIntoChekcksumTable(const QVariantMap &record)
{
    return readFor([&](SqlDatabase &db) {
        const QVariantList stored = storedPathOf(record);
        const bool done = db.exec(
            QStringLiteral("INSERT OR IGNORE INTO trchecksum (HASH_VALUE,BACKUP_STATUS,FULLPATHSEEK_ID,DIR_NAME,FILE_NAME,"
                           "VERSION) VALUES(?,?,?,?,?,?)"),
            {record.value(QStringLiteral("CHECKSUM_VALUE")).toString(), 0,
             record.value(QStringLiteral("FULLPATH_SEEKID")).toString(), stored.value(0), stored.value(1),
             record.value(QStringLiteral("VERSION")).toLongLong()});
        if (!done)
            logInteractiveTrace(
                QStringLiteral("Insert trchecksum table post backup checksum changed failed with %1 ").arg(db.lastError()));
        return done;
    });
}

bool DataBaseController::deleteAllHashValuesFromTrChecksumTable()
{
    return readFor([&](SqlDatabase &db) {
        const bool done = KVChecksumWriter::deleteChecksums(db);
        if (!done)
            logInteractiveTrace(QStringLiteral("Delete from checksum table error %1 ").arg(db.lastError()));
        return done;
    });
}

// The value is bound ahead of the seek ids because its placeholder comes first in the statement.
// An empty list is refused, as there would be no row to mark.
bool DataBaseController::updateLinkConsideredForSeekIds(const QStringList &seekIds, int value)
{
    if (seekIds.isEmpty())
        return false;
    return readFor([&](SqlDatabase &db) {
        const bool done = KVStoredForms::execForList(
            db, QStringLiteral("UPDATE trfile SET LINK_CONSIDERED = ? WHERE FULLPATHSEEK_ID IN (%1)"), {value},
            listOf(seekIds));
        if (!done)
            logInteractiveTrace(QStringLiteral("Update Link considered falg failed with %1 ").arg(db.lastError()));
        return done;
    });
}

bool DataBaseController::resetLinkConsideredForNonBackedUpFiles()
{
    return readFor([&](SqlDatabase &db) {
        // The first bound value is the new mark, the second the status to look for: files at
        // status 1 go back to LINK_CONSIDERED 0.
        const bool done =
            db.exec(QStringLiteral("UPDATE trfile SET LINK_CONSIDERED = ? WHERE BACKUP_STATUS = ?"), {0, 1});
        if (!done)
            logInteractiveTrace(QStringLiteral("Update Link considered falg failed with %1 ").arg(db.lastError()));
        return done;
    });
}

// Marks as failed, with -1, the files of one backup set that match both a hash and a seek id from
// the two lists. resetBackupStatusOfFailedFiles later picks up exactly that value. If either list
// is empty, no row could match, so nothing is run.
bool DataBaseController::updateMasterDBBackupStatusForFailedBackup(const QString &profileName,
                                                                   const QStringList &hashValues,
                                                                   const QSet<QString> &completSeekIDs)
{
    if (hashValues.isEmpty() || completSeekIDs.isEmpty())
        return false;
    const QString backupSet = KVStoredForms::backupSetName(profileName);
    const QVariantList seekIds = listOf(QStringList(completSeekIDs.cbegin(), completSeekIDs.cend()));
    return readFor([&](SqlDatabase &db) {
        // Both lists are bound: the checksums a chunk at a time before the
        // seek ids, which execForList chunks in its turn.
        constexpr qsizetype kChecksumsPerStatement = 300;
        bool done = true;
        // 700 hashes make three rounds, starting at 0, 300 and 600, with 300, 300 and 100 hashes;
        // mid() shortens the last one.
        for (qsizetype start = 0; start < hashValues.size(); start += kChecksumsPerStatement) {
            const QStringList chunk = hashValues.mid(start, kChecksumsPerStatement);
            // The two-argument arg() replaces both markers in a single pass, so the %1 put in
            // place of %2 survives. For two hashes the text becomes IN(?,?) and FULLPATHSEEK_ID
            // IN(%1), ready for execForList to fill.
            const QString sql = QStringLiteral("Update trfile set BACKUP_STATUS = -1 where HASH_VALUE IN(%1) AND "
                                               "FULLPATHSEEK_ID IN(%2) AND BKSET_NAME = ?")
                                    .arg(KVStoredForms::placeholders(chunk.size()), QStringLiteral("%1"));
            // The three lists follow the order of the placeholders: hashes, seek ids, then the set
            // name. Reordering the conditions means reordering these too.
            done = KVStoredForms::execForList(db, sql, listOf(chunk), seekIds, {backupSet});
            // Asked for right after the statement, while the error code still belongs to it.
            if (KVFolderRows::isBusyCode(db.lastErrorCode()))
                logDedupTrace(QStringLiteral("resetConsideredAndBackupStatusInTrfileForProfile 1 error %1 ").arg(db.lastError()));
            // Ends at the first failing chunk, so true means that all chunks went through.
            if (!done)
                break;
        }
        return done;
    });
}

// Undoes the failure mark: rows at -1 return to 1, the status that
// resetLinkConsideredForNonBackedUpFiles also works on. Clearing LINK_CONSIDERED in the same
// statement keeps the two columns in step. It covers all backup sets, as no set name is bound.
bool DataBaseController::resetBackupStatusOfFailedFiles()
{
    return readFor([&](SqlDatabase &db) {
        const bool done = db.exec(
            QStringLiteral("UPDATE trfile SET BACKUP_STATUS = ?, LINK_CONSIDERED = ? WHERE BACKUP_STATUS = ?"), {1, 0, -1});
        if (!done)
            logInteractiveTrace(QStringLiteral("Reset of failed files to pending failed with %1 ").arg(db.lastError()));
        return done;
    });
}

QVariantMap DataBaseController::fetchPendingRecordsFromMasterDB(quint64 offset, quint64 maxRowId,
                                                                const QString &profileName, int detailedType,
                                                                int startType)
{
    // The second argument is a ready-made empty page that repeats the caller's offset, so the row
    // position isn't lost when there is nothing to read.
    return readFor(
        [&](SqlDatabase &db) {
            return KVBackupSetReader::linkPendingPage(db, KVStoredForms::backupSetName(profileName), qint64(offset),
                                                      qint64(maxRowId), detailedType == 0 && startType == 2);
        },
        QVariantMap{{QStringLiteral("TOTAL_FILE_COUNT"), quint64(0)}, {QStringLiteral("ROW_ID"), offset}});
}

QVariantMap DataBaseController::fetchSecondMatchinFileFromMainDBWithChecksums(const QStringList &checksums,
                                                                              const QSet<QString> &excludedSeekIds,
                                                                              const QString &profileName,
                                                                              int startType)
{
    if (checksums.isEmpty())
        return {};
    // Seek ids in excludedSeekIds are handed to the search itself, so the result needs no
    // filtering here.
    return readFor([&](SqlDatabase &db) {
        return KVBackupSetReader::secondMatches(db, KVStoredForms::backupSetName(profileName), checksums,
                                                excludedSeekIds, startType == 2);
    });
}

// ---------------------------------------------------------------- pages of accounts without deduplication

QVariantMap DataBaseController::fetchEnumeratedFilesFromDBwithOffSet(quint64 offset, const QString &profileName,
                                                                     const QString &)
{
    // Pages by row id instead of by count, so gaps left by deleted rows do no harm. If a page from
    // offset 0 ends at rowid 5210, ROW_ID is 5210 and the next call asks for rows above it. The
    // inner join leaves out files whose folder row is missing.
    return readFor(
        [&](SqlDatabase &db) {
            const auto rows = db.query(
                QStringLiteral("SELECT trfile.NAME, trfolder.NAME, trfile.FILE_SIZE, trfile.rowid FROM trfile INNER JOIN "
                               "trfolder ON trfile.DIRID = trfolder.DIRID AND trfile.BKSET_NAME = ? AND trfile.EXCLUDED = 0 "
                               "AND trfile.rowid > ? ORDER BY trfile.rowid LIMIT ?"),
                {KVStoredForms::backupSetName(profileName), offset, 4000});
            QVariantList files;
            quint64 total = 0;
            // Starting from the offset keeps ROW_ID unchanged when no row is found, instead of
            // sending the caller back to 0.
            quint64 highest = offset;
            for (const QVariantList &row : rows) {
                const quint64 size = row.value(2).toULongLong();
                files.append(QVariantMap{
                    {QStringLiteral("FILE_PATH"), KVStoredForms::fullPath(row.value(1).toString(), row.value(0).toString())},
                    {QStringLiteral("FILE_SIZE"), size}});
                total += size;
                highest = qMax(highest, row.value(3).toULongLong());
            }
            // The count is that of this page, at most 4000, not of the whole backup set.
            QVariantMap page{{QStringLiteral("TOTAL_FILE_COUNT"), quint64(files.size())}, {QStringLiteral("ROW_ID"), highest}};
            if (!files.isEmpty())
                page.insert(QStringLiteral("AllFiles"), files);
            // Left out when the sum is 0, which also happens for a page holding nothing but empty
            // files. Its absence alone doesn't mean that there are no files.
            if (total != 0)
                page.insert(QStringLiteral("TOTAL_FILE_SIZE"), total);
            return page;
        },
        QVariantMap{{QStringLiteral("TOTAL_FILE_COUNT"), quint64(0)}, {QStringLiteral("ROW_ID"), offset}}, ReadOn::Pages);
}
