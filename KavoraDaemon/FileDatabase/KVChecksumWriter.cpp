/*
 * Keeps the checksum table, its considered marks and the file and folder rows in step with
 * incoming checksum records. An upsert goes record by record: the folder chain is written first,
 * the folder's DIRID is read back, and then the file row is inserted or, when that hits a
 * constraint, updated. The update family instead builds one statement for the whole call and binds
 * each record's values to it. The methods are static and keep no state between calls. Names are
 * matched in their quoted stored form, so paths pass through KVStoredForms before they are bound.
 */
#include "KavoraDaemon/FileDatabase/KVChecksumWriter.h"

#include "KavoraDaemon/FileDatabase/KVBackupSetScope.h"
#include "KavoraDaemon/FileDatabase/KVFileDatabaseTrace.h"
#include "KavoraDaemon/FileDatabase/KVFileRowWriter.h"
#include "KavoraDaemon/FileDatabase/KVFolderRows.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QHash>
#include <chrono>
#include <thread>

namespace {

const QString kFileName = QStringLiteral("CHECKSUM_FILENAME");
const QString kValue = QStringLiteral("CHECKSUM_VALUE");
const QString kChecksumLmdColumn = QStringLiteral("CHECKSUM_FILELMD");
const QString kChecksumSizeColumn = QStringLiteral("CHECKSUM_FILESIZE");
const QString kFileSeekId = QStringLiteral("CHECKSUM_FILESEEKID");
const QString kFullPathSeekId = QStringLiteral("CHECKSUM_FULLPATHSEEKID");
const QString kFolderSeekId = QStringLiteral("CHECKSUM_FOLDERSEEKID");
const QString kBackupStatusColumn = QStringLiteral("BACKUP_STATUS");
const QString kExcluded = QStringLiteral("IS_EXCLUDED");
const QString kConsidered = QStringLiteral("CONSIDERED");
const QString kCdpConsidered = QStringLiteral("CDP_CONSIDERED");
const QString kLinkConsidered = QStringLiteral("LINK_CONSIDERED");

// Seventeen columns in the order of the value list in upsertRow, which also cuts the update's
// values out of that list by position, so moving a column here means moving it there too. It is a
// plain INSERT, not OR IGNORE, because the constraint error is what sends upsertRow on to the
// update.
const QString kInsertRow = QStringLiteral(
    "INSERT INTO trFile (DIRID, NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE, BACKUP_STATUS, "
    "BKSET_NAME, HASH_VALUE, THUMB, SEEK_ID, FULLPATHSEEK_ID, EXCLUDED, CONSIDERED, CDP_CONSIDERED, LINK_CONSIDERED) "
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const QString kUpdateRow = QStringLiteral(
    "UPDATE trfile SET FILE_LMD = ?, FILE_SIZE = ?, FILE_OR_FOLDER = ?, BKSET_LMD = ?, SYNC_DATE = ?, "
    "BACKUP_STATUS = ?, HASH_VALUE = ?, THUMB = ?, SEEK_ID = ?, FULLPATHSEEK_ID = ?, EXCLUDED = ?, CONSIDERED = ?, "
    "CDP_CONSIDERED = ?, LINK_CONSIDERED = ? WHERE DIRID = ? AND NAME = ? AND BKSET_NAME = ?");
// Names in trfolder carry their single quotes as part of the text: the root is bound as '/' with
// the quotes, so a bare path would match no row.
const QString kFolderSeek = QStringLiteral("UPDATE trfolder SET SEEK_ID = ? WHERE NAME = ?");
const QString kInsertFolder =
    QStringLiteral("INSERT INTO trFolder (NAME, FILE_LMD, FILE_SIZE,LEVEL_NO,SEEK_ID) VALUES(?,?,?,?,?)");

// Keys without which a record is not upserted. The folder seek id is not among them, because the
// folder code deals with an empty one itself.
const QStringList kUpsertKeys = {kFileName, kValue, kChecksumLmdColumn, kChecksumSizeColumn, kFileSeekId, kFullPathSeekId, kBackupStatusColumn,
                                 kExcluded, kConsidered, kCdpConsidered, kLinkConsidered};

// The row statements of the update family, with where each SET value comes
// from: a record key, or a constant.
struct RowStatement {
    QString sql;
    QVariantList sources; // QString: a record key; anything else: the value itself
};

// Takes three binds after the SET values: name, backup set, quoted folder. When the folder has no
// row the subquery gives NULL, the comparison with DIRID is not true, and the update touches
// nothing instead of failing.
const QString kWhereRow =
    QStringLiteral(" WHERE NAME = ? AND BKSET_NAME = ? AND DIRID = (SELECT DIRID FROM trfolder WHERE NAME = ?)");

// Each SET placeholder needs one source at the same position, so a column added to the text must
// be added to the list too. ChecksumAndConsidered, for example, has six placeholders fed by five
// record keys and the constant 1; with the three binds of the WHERE part that makes nine.
RowStatement rowStatement(KVChecksumWriter::RowUpdate kind)
{
    const QString checksumSet =
        QStringLiteral("UPDATE trfile SET HASH_VALUE = ?, FILE_LMD = ?, FILE_SIZE = ?, SEEK_ID = ?, FULLPATHSEEK_ID = ?");
    const QVariantList checksumSources{kValue, kChecksumLmdColumn, kChecksumSizeColumn, kFileSeekId, kFullPathSeekId};
    switch (kind) {
    case KVChecksumWriter::RowUpdate::Checksum:
        return {checksumSet + kWhereRow, checksumSources};
    case KVChecksumWriter::RowUpdate::ChecksumAndConsidered:
        return {checksumSet + QStringLiteral(", CONSIDERED = ?") + kWhereRow, checksumSources + QVariantList{1}};
    case KVChecksumWriter::RowUpdate::ChecksumStatusAndMarks:
        return {checksumSet + QStringLiteral(", BACKUP_STATUS = ?, CDP_CONSIDERED = ?, LINK_CONSIDERED = ?") + kWhereRow,
                checksumSources + QVariantList{kBackupStatusColumn, kCdpConsidered, kLinkConsidered}};
    case KVChecksumWriter::RowUpdate::SeekIdStatusAndMarks:
        // Has its own text because HASH_VALUE is not set here: the stored checksum survives while
        // date, size, seek ids, status and marks change.
        return {QStringLiteral("UPDATE trfile SET FILE_LMD = ?, FILE_SIZE = ?, SEEK_ID = ?, FULLPATHSEEK_ID = ?, "
                               "BACKUP_STATUS = ?, CDP_CONSIDERED = ?, LINK_CONSIDERED = ?") + kWhereRow,
                {kChecksumLmdColumn, kChecksumSizeColumn, kFileSeekId, kFullPathSeekId, kBackupStatusColumn, kCdpConsidered, kLinkConsidered}};
    case KVChecksumWriter::RowUpdate::ChecksumConsideredAndBackupStatus:
        return {checksumSet + QStringLiteral(", CONSIDERED = ?, BACKUP_STATUS = ?") + kWhereRow,
                checksumSources + QVariantList{1, kBackupStatusColumn}};
    }
    return {};
}

// The record's values for the sources, or false when a key is missing.
bool valuesFor(const QVariantMap &record, const QVariantList &sources, QVariantList *values)
{
    for (const QVariant &source : sources) {
        // The type decides the meaning: a string is looked up as a record key, while anything
        // else, such as the int 1 for CONSIDERED, is bound as it is. A constant string can
        // therefore not be given as a source.
        if (source.typeId() != QMetaType::QString) {
            values->append(source);
            continue;
        }
        const QString key = source.toString();
        // Tests presence, not content, so a key with an empty value passes. On false the values
        // gathered so far stay in the list, and the caller has to drop it.
        if (!record.contains(key))
            return false;
        values->append(record.value(key));
    }
    return true;
}

bool hasKeys(const QVariantMap &record, const QStringList &keys)
{
    for (const QString &key : keys) {
        if (!record.contains(key))
            return false;
    }
    return true;
}

void pauseFor(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

bool KVChecksumWriter::deleteChecksums(SqlDatabase &db)
{
    const bool done = db.exec(QStringLiteral("DELETE FROM trchecksum"));
    if (db.lastErrorCode() != 0)
        logDedupTrace(QStringLiteral("deleteRecordsFromChecksumForProfile 1 error %1 ").arg(db.lastError()));
    // The marks are cleared only after the checksums were deleted and only if their table exists.
    // The returned result speaks for the checksum table alone.
    if (done && db.tableExists(QStringLiteral("trchecksum_mark")))
        db.exec(QStringLiteral("DELETE FROM trchecksum_mark"));
    return done;
}

void KVChecksumWriter::updateChecksumTable(SqlDatabase &db, const KVBackupSetScope &scope,
                                           const QStringList &checksums)
{
    for (const QString &checksum : checksums) {
        // A stop takes effect between two checksums, not between a checksum's row and its mark.
        if (scope.shouldStop())
            return;
        // LIMIT 1 picks one row, as several files can share a checksum. This has to run before the
        // mark's insert, which selects from trchecksum: a checksum found neither there nor in the
        // set's file rows gets no mark.
        db.exec(QStringLiteral("INSERT OR IGNORE INTO trchecksum (HASH_VALUE, BACKUP_STATUS, FULLPATHSEEK_ID) "
                               "SELECT HASH_VALUE, BACKUP_STATUS, FULLPATHSEEK_ID FROM trfile "
                               "WHERE HASH_VALUE = ? AND BKSET_NAME = ? LIMIT 1"),
                {checksum, scope.backupSetName});
        // The backup set a checksum belongs to is the one that added it.
        db.exec(QStringLiteral("INSERT OR IGNORE INTO trchecksum_mark (BKSET_NAME, HASH_VALUE) "
                               "SELECT ?, HASH_VALUE FROM trchecksum WHERE HASH_VALUE = ?"),
                {scope.backupSetName, checksum});
    }
}

bool KVChecksumWriter::insertBackupHashValues(SqlDatabase &db, const QStringList &checksums)
{
    // Selecting from trfile instead of inserting the list itself keeps out checksums that no file
    // row carries. Status and seek id are not filled in here, unlike in updateChecksumTable.
    const bool done = KVStoredForms::execForList(
        db, QStringLiteral("INSERT OR IGNORE INTO trchecksum (HASH_VALUE) SELECT HASH_VALUE FROM trfile "
                           "WHERE HASH_VALUE IN (%1)"),
        {}, QVariant(checksums).toList());
    if (!done)
        logInteractiveTrace(QStringLiteral("Insert backup hash value failed with %1 ").arg(db.lastError()));
    return done;
}

void KVChecksumWriter::updateConsideredForChecksums(SqlDatabase &db, const KVBackupSetScope &scope,
                                                    const QStringList &checksums, bool value)
{
    if (checksums.isEmpty())
        return;
    KVStoredForms::execForList(
        db, QStringLiteral("UPDATE trchecksum_mark SET CONSIDERED = ? WHERE BKSET_NAME = ? AND HASH_VALUE IN (%1)"),
        {int(value), scope.backupSetName}, QVariant(checksums).toList());
    if (KVFolderRows::isBusyCode(db.lastErrorCode()))
        logDedupTrace(QStringLiteral("updateConsideredForChecksums 1 error %1 ").arg(db.lastError()));
}

void KVChecksumWriter::updateConsideredForFilePath(SqlDatabase &db, const KVBackupSetScope &scope, bool value,
                                                   const QString &path)
{
    if (path.isEmpty())
        return;
    // The set is bound twice, once for the mark and once for the file row, because the same path
    // can be listed in several sets. Without a matching file row the subquery is NULL, which
    // equals nothing, so no mark changes.
    db.exec(QStringLiteral("UPDATE trchecksum_mark set CONSIDERED = ? WHERE BKSET_NAME = ? AND HASH_VALUE = "
                           "(SELECT trfile.HASH_VALUE FROM trfile JOIN trfolder ON trfile.DIRID=trfolder.DIRID "
                           "WHERE BKSET_NAME = ? AND trfile.NAME = ? AND trfolder.NAME = ?)"),
            {int(value), scope.backupSetName, scope.backupSetName, KVStoredForms::quotedName(path),
             KVStoredForms::quotedParentFolder(path)});
    if (KVFolderRows::isBusyCode(db.lastErrorCode()))
        logDedupTrace(QStringLiteral("updateConsideredIn trchecksum  error %1 ").arg(db.lastError()));
}

bool KVChecksumWriter::upsertRecords(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &records,
                                     bool newLineHandling, bool fromCacheDB)
{
    if (scope.isMarkedForEmptying())
        return true;
    if (fromCacheDB)
        pauseFor(50);
    // Maps a folder to its DIRID for this call. With /home/u/a.txt and /home/u/b.txt, the first
    // record walks /home/u and /home and reads the id; the second finds it here and skips the
    // folder statements, so its folder seek id is not used.
    QHash<QString, QString> folderIds;
    int processed = 0;
    int naCount = 0;
    for (const QVariant &item : records) {
        if (scope.shouldStop())
            return true;
        const QVariantMap record = item.toMap();
        const QString path = KVStoredForms::standardPath(record.value(kFileName).toString());
        if (!path.startsWith(QLatin1Char('/')) || path == QLatin1String("/"))
            continue;
        if (!hasKeys(record, kUpsertKeys)) {
            logDedupTrace(QStringLiteral("Incomplete checksum record skipped: %1").arg(path));
            continue;
        }
        const QString folder = KVStoredForms::parentPath(path);
        QString dirid = folderIds.value(folder);
        if (dirid.isEmpty()) {
            // The root row takes a folder seek id only from files that lie directly in it.
            const QString folderSeekId = record.value(kFolderSeekId).toString();
            if (folder == QLatin1String("/") && !folderSeekId.isEmpty()
                && !db.exec(kFolderSeek, {folderSeekId, QStringLiteral("'/'")}))
                logDedupTrace(QStringLiteral("Failed to root folder update SEEK_ID to TRFOLDER"));
            // The root is not walked, so files directly in it are written only if its row already
            // exists.
            if (folder != QLatin1String("/"))
                walkFolders(db, scope, folder, record, newLineHandling);
            // Looked up whatever the walk returned: it gives false as soon as one folder insert
            // fails, and the row may be there all the same. An empty id is not cached, so the next
            // record of the folder tries again.
            dirid = KVFolderRows::fetchDirid(db, folder);
            if (dirid.isEmpty())
                continue;
            folderIds.insert(folder, dirid);
        }
        if (record.value(kValue).toString() == QLatin1String("NA"))
            ++naCount;
        upsertRow(db, scope, record, dirid);
        // Skipped records do not count towards the 500.
        if (++processed % 500 == 0)
            pauseAfterBatch(scope, fromCacheDB, naCount);
    }
    return true;
}

// Climbs from the file's folder to the one just below the root, inserting a row at each level, and
// gives up at the first insert that fails. For /home/u/docs it tries /home/u/docs, /home/u and
// /home. Only the first level can get a seek id; the parents get an empty one, since the record's
// id is for the file's own folder.
bool KVChecksumWriter::walkFolders(SqlDatabase &db, const KVBackupSetScope &scope, const QString &folder,
                                   const QVariantMap &record, bool newLineHandling)
{
    QString current = folder;
    while (true) {
        const KVStoredForms::FolderAttributes attributes = KVStoredForms::folderAttributes(current);
        QString seekId = QStringLiteral("");
        bool insert = true;
        if (current == folder && !newLineHandling) {
            seekId = record.value(kFolderSeekId).toString();
            if (seekId.isEmpty()) {
                logDedupTrace(QStringLiteral("Incorrect information received with info %1")
                                  .arg(KVStoredForms::describeValues(record.values())));
                // Without a seek id the folder itself gets no new row, but the climb goes on to
                // its parents.
                insert = false;
            } else if (!db.exec(kFolderSeek, {seekId, KVStoredForms::quotedFolder(current)})) {
                logDedupTrace(QStringLiteral("Failed to update SEEK_ID to TRFOLDER"));
                if (KVFolderRows::isBusyCode(db.lastErrorCode()))
                    logDedupTrace(QStringLiteral("Update TRFOLDER failed. Error -> %1 path-%2")
                                      .arg(db.lastErrorCode())
                                      .arg(scope.databasePath));
            }
        }
        // Runs even after a successful seek id update, because an UPDATE that matches no row also
        // succeeds and so cannot tell whether the folder is there.
        if (insert && !db.exec(kInsertFolder, {KVStoredForms::quotedFolder(current), attributes.dateText,
                                               attributes.size, QStringLiteral("0"), seekId})) {
            if (KVFolderRows::isBusyCode(db.lastErrorCode()))
                logDedupTrace(QStringLiteral("insertRecords %1 path-%2").arg(db.lastErrorCode()).arg(scope.databasePath));
            return false;
        }
        current = KVStoredForms::parentPath(current);
        if (current == QLatin1String("/") || current.isEmpty())
            return true;
    }
}

void KVChecksumWriter::upsertRow(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantMap &record,
                                 const QString &dirid)
{
    const QString path = KVStoredForms::standardPath(record.value(kFileName).toString());
    const QString quotedName = KVStoredForms::quotedName(path);
    const qlonglong folderId = dirid.toLongLong();
    const QVariantList values{folderId,
                              quotedName,
                              record.value(kChecksumLmdColumn),
                              record.value(kChecksumSizeColumn),
                              QStringLiteral(""),
                              QStringLiteral("NA"),
                              QStringLiteral("NA"),
                              record.value(kBackupStatusColumn),
                              scope.backupSetName,
                              record.value(kValue),
                              KVStoredForms::thumbFlag(path),
                              record.value(kFileSeekId),
                              record.value(kFullPathSeekId),
                              record.value(kExcluded),
                              record.value(kConsidered),
                              record.value(kCdpConsidered),
                              record.value(kLinkConsidered)};
    // 19 is SQLite's constraint error, taken here to mean that the row exists. After any other
    // failure the update is not tried.
    if (!db.exec(kInsertRow, values) && db.lastErrorCode() == 19) {
        // Slices by position: 2 and 3 are date and size, 4 to 6 the fixed values, 7 the status, 9
        // the checksum, 10 to 16 the thumb flag up to the link mark. Positions 0, 1 and 8 (folder,
        // name, set) identify the row, so they are appended afterwards for the WHERE part, giving
        // 14 + 3 = 17 values.
        QVariantList update = values.mid(2, 2) + values.mid(4, 3) + values.mid(7, 1) + values.mid(9, 1)
                              + values.mid(10, 7);
        update += QVariantList{folderId, quotedName, scope.backupSetName};
        if (!db.exec(kUpdateRow, update) && db.lastErrorCode() == 19)
            logDedupTrace(QStringLiteral("File update failed with Error code - %1 ").arg(db.lastErrorCode()));
        KVFileRowWriter::markLaterDate(db, scope, quotedName, dirid, record.value(kChecksumLmdColumn).toString());
    }
    const int code = db.lastErrorCode();
    if (code != 0 && code != 19) {
        logDedupTrace(QStringLiteral("Set Checksum:  InsertRecords Error code - %1 ").arg(code));
        logDedupTrace(QStringLiteral("Record values: %1 ").arg(KVStoredForms::describeValues(values)));
    }
}

void KVChecksumWriter::pauseAfterBatch(const KVBackupSetScope &scope, bool fromCacheDB, int naCount)
{
    if (fromCacheDB) {
        pauseFor(50);
        return;
    }
    // The callback may be unset, which counts as no enumeration.
    const bool enumerating = scope.enumerationInProgress && scope.enumerationInProgress();
    // Without an enumeration both branches sleep 50 ms. During one, account type 2 waits 1000 ms,
    // while another type with 250 NA records so far waits 100 ms.
    if (scope.accountType == 2 || naCount % 500 == 0)
        pauseFor(enumerating ? 1000 : 50);
    else
        pauseFor(enumerating ? 100 : 50);
}

bool KVChecksumWriter::updateRows(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &records,
                                  RowUpdate kind)
{
    const RowStatement statement = rowStatement(kind);
    // This kind logs every nonzero code, where the others log busy codes alone, and it is the one
    // that yields the thread every 500 records.
    const bool strictLog = kind == RowUpdate::ChecksumConsideredAndBackupStatus;
    auto shouldLog = [&](int code) { return strictLog ? code != 0 : KVFolderRows::isBusyCode(code); };
    bool result = true;
    int written = 0;
    for (const QVariant &item : records) {
        if (scope.shouldStop())
            break;
        const QVariantMap record = item.toMap();
        const QString path = KVStoredForms::standardPath(record.value(kFileName).toString());
        QVariantList values;
        // One missing key leaves the record out whole: neither its file row nor its folder's seek
        // id changes.
        if (path.isEmpty() || !valuesFor(record, statement.sources, &values))
            continue;
        const QString quotedFolder = KVStoredForms::quotedParentFolder(path);
        db.exec(statement.sql, values + QVariantList{KVStoredForms::quotedName(path), scope.backupSetName, quotedFolder});
        if (shouldLog(db.lastErrorCode()))
            logDedupTrace(QStringLiteral("addCheckSumWithFileDetails in trfile  error %1 ").arg(db.lastError()));
        // Runs for each record, even when the one before had the same folder, so the folder ends
        // up with the seek id of the last record written.
        result = db.exec(kFolderSeek, {record.value(kFolderSeekId).toString(), quotedFolder});
        if (shouldLog(db.lastErrorCode()))
            logDedupTrace(QStringLiteral("addCheckSumWithFileDetails in trfolder error %1 ").arg(db.lastError()));
        if (strictLog && ++written % 500 == 0)
            std::this_thread::yield();
    }
    return result;
}
