/*
 * Applies change records to the rows of trfile, one record at a time, with a stop check before
 * each. Creations go through KVFileRowWriter; the other merges resolve the record's folder to a
 * DIRID in trfolder, inserting the folder when it is missing, and then run one or more positional
 * statements. No statement here renames a folder row: a moved folder gets a row for its new path,
 * and the files are pointed to that row's DIRID. Both rename merges share one loop and pick their
 * SQL from a plain or a deduplicating set, so each value list must follow the placeholder order of
 * its statement.
 */
#include "KavoraDaemon/FileDatabase/KVChangeMerger.h"

#include "KavoraDaemon/FileDatabase/KVBackupSetScope.h"
#include "KavoraDaemon/FileDatabase/KVFileRowWriter.h"
#include "KavoraDaemon/FileDatabase/KVFolderRows.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QMap>

namespace {

const QString kFilePath = QStringLiteral("filePath");
const QString kNewPath = QStringLiteral("newPath");
const QString kIsFolder = QStringLiteral("isFolder");
const QString kIsExcluded = QStringLiteral("isExcluded");
const QString kLmd = QStringLiteral("LMD");
const QString kFileSize = QStringLiteral("fileSize");
const QString kEmpty = QStringLiteral("");
const QString kOne = QStringLiteral("1");
const QString kZero = QStringLiteral("0");

const QString kContentChanged = QStringLiteral(
    "UPDATE trfile SET HASH_VALUE = ?, BACKUP_STATUS = ?, FILE_LMD = ?, FILE_SIZE = ?  WHERE NAME = ? AND DIRID = ? "
    "AND BKSET_NAME = ?");
// The ESCAPE clause lets a % or _ that belongs to a folder name be matched literally instead of as
// a wildcard. The C++ literal holds two backslashes, the SQL text one.
const QString kDeleteChangedFolderFiles = QStringLiteral(
    "DELETE FROM trfile WHERE DIRID IN (SELECT DIRID FROM trfolder WHERE NAME LIKE ? ESCAPE '\\') AND BKSET_NAME = ?");
const QString kDeleteChangedFile = QStringLiteral("DELETE FROM trfile WHERE NAME = ? AND DIRID= ? AND BKSET_NAME = ?");
const QString kDeleteByPath = QStringLiteral(
    "DELETE FROM trfile WHERE NAME = ? AND DIRID = (select DIRID  from trfolder where NAME = ?) AND BKSET_NAME = ?");
const QString kCountByName =
    QStringLiteral("SELECT COUNT(NAME) from trfile WHERE DIRID = ? AND NAME = ? AND BKSET_NAME = ?");
const QString kCountSameData = QStringLiteral(
    "SELECT COUNT(NAME) from trfile WHERE DIRID = ? AND NAME = ? AND HASH_VALUE = ? AND BKSET_NAME = ? AND "
    "SEEK_ID = ? AND FULLPATHSEEK_ID = ?");
// Must stay below kCountSameData: objects at namespace scope are initialised in the order they are
// defined within a source file. The two extra placeholders come last, so their values can simply
// be appended to the shorter list.
const QString kCountSameDataAndDate = kCountSameData + QStringLiteral(" AND trfile.FILE_LMD = ? AND trfile.FILE_SIZE = ?");
const QString kFoldersBelow = QStringLiteral("SELECT DIRID, NAME FROM trfolder WHERE NAME LIKE ? ESCAPE '\\'");

// Statements of the two families of rename merges.
struct RenameStatements {
    // kPlain and kDedup fill these fields by position, so adding or reordering a field means
    // changing both sets together.
    QString renameFile;      // R1
    QString takeOverFile;    // R3
    // Matches on DIRID alone, as moveBelow does, so the rows of every backup set in that folder
    // move. The other four statements are limited to one backup set.
    QString moveFolder;      // R4, R5
    // The WHERE clause takes DIRID, backup set, then name, while renameFile and takeOverFile take
    // name, DIRID, then backup set.
    QString moveFile;        // P1
    QString moveFolderFiles; // P2
    QString moveBelow;       // P3
};

const RenameStatements kPlain = {
    QStringLiteral("UPDATE trfile SET HASH_VALUE = ?, BACKUP_STATUS = ?, NAME = ?, EXCLUDED = ? WHERE NAME = ? AND "
                   "DIRID = ? AND BKSET_NAME = ?"),
    QStringLiteral("UPDATE trfile SET HASH_VALUE = ?, BACKUP_STATUS = ?, FILE_LMD = ?, FILE_SIZE = ?  WHERE NAME = ? "
                   "AND DIRID = ? AND BKSET_NAME = ?"),
    QStringLiteral("UPDATE trfile SET HASH_VALUE = ?, CONSIDERED = ?, BACKUP_STATUS = ?, DIRID = ? WHERE DIRID = ?"),
    QStringLiteral("UPDATE trfile SET HASH_VALUE = ?, CONSIDERED = ?, BACKUP_STATUS = ?, DIRID = ?, EXCLUDED = ?  "
                   "WHERE DIRID = ? AND BKSET_NAME = ? AND NAME = ?"),
    QStringLiteral("UPDATE trfile SET HASH_VALUE = ?, BACKUP_STATUS = ?, DIRID = ? WHERE DIRID = ? AND BKSET_NAME = ?"),
    QStringLiteral("UPDATE trfile SET HASH_VALUE = ?, CONSIDERED = ?, BACKUP_STATUS = ?, DIRID = ? WHERE DIRID = ?")};

// None of these statements writes HASH_VALUE, which is how the checksum survives a rename. Each
// sets CDP_CONSIDERED instead, so its value lists differ from the plain ones in length and order.
const RenameStatements kDedup = {
    QStringLiteral("UPDATE trfile SET BACKUP_STATUS = ?, NAME = ?, EXCLUDED = ?, CDP_CONSIDERED = ? WHERE NAME = ? AND "
                   "DIRID = ? AND BKSET_NAME = ?"),
    QStringLiteral("UPDATE trfile SET BACKUP_STATUS = ?, FILE_LMD = ?, FILE_SIZE = ?, CDP_CONSIDERED = ? WHERE NAME = ? "
                   "AND DIRID = ? AND BKSET_NAME = ?"),
    QStringLiteral("UPDATE trfile SET CONSIDERED = ?, BACKUP_STATUS = ?, DIRID = ?, EXCLUDED = ?, CDP_CONSIDERED = ? "
                   "WHERE DIRID = ?"),
    QStringLiteral("UPDATE trfile SET CONSIDERED = ?, BACKUP_STATUS = ?, DIRID = ?, EXCLUDED = ?, CDP_CONSIDERED = ? "
                   "WHERE DIRID = ? AND BKSET_NAME = ? AND NAME = ?"),
    QStringLiteral("UPDATE trfile SET BACKUP_STATUS = ?, DIRID = ?, CDP_CONSIDERED = ? WHERE DIRID = ? AND BKSET_NAME = ?"),
    QStringLiteral("UPDATE trfile SET CONSIDERED = ?, BACKUP_STATUS = ?, CDP_CONSIDERED = ?, DIRID = ? WHERE DIRID = ?")};

const RenameStatements &statementsFor(bool deduplicating)
{
    return deduplicating ? kDedup : kPlain;
}

// Binds the id as a number. An empty id becomes a null value, because toLongLong would turn it
// into 0, which reads like a real id.
QVariant id(const QString &dirid)
{
    return dirid.isEmpty() ? QVariant() : QVariant(dirid.toLongLong());
}

// Values of the folder moves R4/R5 (and the plain P3, which is R4's statement).
QVariantList folderMoveValues(bool deduplicating, const QString &newId, const QString &oldId, int excluded)
{
    // Only this form writes EXCLUDED; the plain statement has no placeholder for it, so the
    // argument is unused there.
    if (deduplicating)
        return {kZero, kOne, id(newId), excluded, kOne, id(oldId)};
    return {kEmpty, kZero, kOne, id(newId), id(oldId)};
}

// Not interchangeable with folderMoveValues when deduplicating: moveBelow has no EXCLUDED and sets
// the continuous-backup mark before DIRID, not after it.
QVariantList belowMoveValues(bool deduplicating, const QString &newId, const QString &oldId)
{
    if (deduplicating)
        return {kZero, kOne, kOne, id(newId), id(oldId)};
    return {kEmpty, kZero, kOne, id(newId), id(oldId)};
}

} // namespace

// Inserts the folder with its chain, then reads the DIRID back; an empty result is the sign that
// no folder row could be found. Renames call this without a lookup first, so the folder may
// already have a row.
QString KVChangeMerger::insertedFolderId(SqlDatabase &db, const KVBackupSetScope &scope, const QString &folder)
{
    if (scope.isSingleComputerLayout()) {
        KVFolderRows::insertChain(db, folder);
        return KVFolderRows::fetchDirid(db, folder);
    }
    // Outside the single-computer layout a folder is identified by its path and computer name
    // together. The name callback may be unset, which gives an empty name.
    const QString mpcName = scope.mpcName ? scope.mpcName() : QString();
    KVFolderRows::insertChainForComputer(db, folder, mpcName);
    return KVFolderRows::fetchDiridForComputer(db, folder, mpcName);
}

// Tries the cache, then the table, and inserts the folder only when both fail, so a list with many
// files in one folder costs one lookup.
QString KVChangeMerger::folderIdStep(SqlDatabase &db, const KVBackupSetScope &scope, const QString &folder,
                                     FolderIds &cache)
{
    QString dirid = cache.value(folder);
    if (!dirid.isEmpty())
        return dirid;
    dirid = scope.isSingleComputerLayout()
                ? KVFolderRows::fetchDirid(db, folder)
                : KVFolderRows::fetchDiridForComputer(db, folder, scope.mpcName ? scope.mpcName() : QString());
    if (dirid.isEmpty())
        dirid = insertedFolderId(db, scope, folder);
    // A failed lookup is not cached, so the next record in the same folder tries again.
    if (!dirid.isEmpty())
        cache.insert(folder, dirid);
    return dirid;
}

// Folder records are skipped, since only files have rows in trfile. A stop returns the outcome so
// far, which is true when no record has run yet.
bool KVChangeMerger::mergeCreations(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &changes)
{
    bool result = true;
    for (const QVariant &item : changes) {
        if (scope.shouldStop())
            return result;
        const QVariantMap change = item.toMap();
        if (change.value(kIsFolder).toBool())
            continue;
        // Only these four values are passed on, with the exclusion flag turned into 0 or 1; a
        // record without the flag counts as not excluded.
        const QVariantMap record{{kFilePath, change.value(kFilePath)},
                                 {kLmd, change.value(kLmd)},
                                 {kFileSize, change.value(kFileSize)},
                                 {kIsExcluded, int(change.value(kIsExcluded).toBool())}};
        result = KVFileRowWriter::insertRecordsInLayout(db, scope, {record});
    }
    return result;
}

// The statement is an UPDATE, so a file without a row gains none here. That is why a changed file
// has to be merged as a creation beforehand.
bool KVChangeMerger::mergeContentChanges(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &changes)
{
    FolderIds cache;
    bool result = true;
    for (const QVariant &item : changes) {
        if (scope.shouldStop())
            break;
        const QVariantMap change = item.toMap();
        if (change.value(kIsFolder).toBool())
            continue;
        const QString path = KVStoredForms::standardPath(change.value(kFilePath).toString());
        const QString dirid = folderIdStep(db, scope, KVStoredForms::parentPath(path), cache);
        if (dirid.isEmpty())
            continue;
        result = db.exec(kContentChanged, {kEmpty, kOne, change.value(kLmd), change.value(kFileSize),
                                           KVStoredForms::quotedName(path), id(dirid), scope.backupSetName});
    }
    return result;
}

bool KVChangeMerger::mergeDeletions(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &changes)
{
    FolderIds cache;
    bool result = true;
    for (const QVariant &item : changes) {
        if (scope.shouldStop())
            return result;
        const QVariantMap change = item.toMap();
        const bool isFolder = change.value(kIsFolder).toBool();
        const QString path = KVStoredForms::standardPath(change.value(kFilePath).toString());
        // A folder record is looked up by its own path, a file record by its parent. For a folder
        // the id only decides whether to go on; the deletion below selects by path prefix and so
        // reaches the files of subfolders too.
        const QString dirid = folderIdStep(db, scope, isFolder ? path : KVStoredForms::parentPath(path), cache);
        if (dirid.isEmpty())
            continue;
        if (isFolder) {
            result = db.exec(kDeleteChangedFolderFiles, {KVStoredForms::likePrefix(KVFileRowWriter::folderPrefix(path)),
                                                  scope.backupSetName});
        } else {
            result = db.exec(kDeleteChangedFile, {KVStoredForms::quotedName(path), id(dirid), scope.backupSetName});
        }
    }
    return result;
}

// Unlike mergeDeletions, this only looks the folder up and never inserts it: an unknown folder
// gives false and leaves trfolder unchanged.
bool KVChangeMerger::deleteThroughRecord(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantMap &change)
{
    if (scope.shouldStop())
        return false;
    const QString path = KVStoredForms::standardPath(change.value(kFilePath).toString());
    const QString dirid = KVFolderRows::fetchDirid(db, KVStoredForms::parentPath(path));
    if (dirid.isEmpty())
        return false;
    return db.exec(kDeleteChangedFile, {KVStoredForms::quotedName(path), id(dirid), scope.backupSetName});
}

// The folder is resolved inside the statement, so no separate lookup is made and no folder row is
// added.
bool KVChangeMerger::deleteFileByPath(SqlDatabase &db, const KVBackupSetScope &scope, const QString &path)
{
    if (scope.shouldStop())
        return false;
    return db.exec(kDeleteByPath, {KVStoredForms::quotedName(path), KVStoredForms::quotedParentFolder(path),
                                   scope.backupSetName});
}

bool KVChangeMerger::fileExistsByName(SqlDatabase &db, const KVBackupSetScope &scope, const QString &path)
{
    const QString dirid = KVFolderRows::fetchDirid(db, KVStoredForms::parentPath(path));
    if (dirid.isEmpty())
        return false;
    return db.scalar(kCountByName, {id(dirid), KVStoredForms::quotedName(path), scope.backupSetName}).toLongLong() > 0;
}

bool KVChangeMerger::fileWithSameDataExists(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantMap &record)
{
    const QString path = record.value(QStringLiteral("CHECKSUM_FILENAME")).toString();
    const QString dirid = KVFolderRows::fetchDirid(db, KVStoredForms::parentPath(path));
    if (dirid.isEmpty())
        return false;
    const qint64 size = record.value(QStringLiteral("CHECKSUM_FILESIZE")).toLongLong();
    QVariantList values{id(dirid), KVStoredForms::quotedName(path), record.value(QStringLiteral("CHECKSUM_VALUE")),
                        scope.backupSetName, record.value(QStringLiteral("CHECKSUM_FILESEEKID")),
                        record.value(QStringLiteral("CHECKSUM_FULLPATHSEEKID"))};
    // The limit itself still counts as small: a file of 1048576 bytes is compared by date and size
    // as well, one of 1048577 bytes is not.
    if (size > 1048576)
        return db.scalar(kCountSameData, values).toLongLong() > 0;
    values << record.value(QStringLiteral("CHECKSUM_FILELMD")) << record.value(QStringLiteral("CHECKSUM_FILESIZE"));
    return db.scalar(kCountSameDataAndDate, values).toLongLong() > 0;
}

bool KVChangeMerger::forEachRename(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &changes,
                                   const RenameStep &step)
{
    // The cache stays valid across renames because folder rows keep their path and id. Take
    // folders a=1, b=2, t=3 and the swap "a to t, b to a, t to b": files of 1 go to 3, files of 2
    // to 1, files of 3 to 2, and a still means 1 throughout.
    FolderIds cache;
    bool result = true;
    for (const QVariant &item : changes) {
        if (scope.shouldStop())
            break;
        const QVariantMap change = item.toMap();
        const QString path = KVStoredForms::standardPath(change.value(kFilePath).toString());
        const bool isFolder = change.value(kIsFolder).toBool();
        const QString oldId = folderIdStep(db, scope, isFolder ? path : KVStoredForms::parentPath(path), cache);
        if (!oldId.isEmpty())
            result = step(change, oldId);
    }
    return result;
}

bool KVChangeMerger::mergeRenames(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &changes,
                                  bool deduplicating)
{
    return forEachRename(db, scope, changes, [&](const QVariantMap &change, const QString &oldId) {
        return renameOne(db, scope, change, oldId, deduplicating);
    });
}

// For a file only the name changes and the row stays in its old folder; moves to another folder
// belong to parentRenameOne. For a folder, its own files and then those of each folder below are
// pointed to new folder rows.
bool KVChangeMerger::renameOne(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantMap &change,
                               const QString &oldFolderId, bool deduplicating)
{
    const RenameStatements &sql = statementsFor(deduplicating);
    const QString path = KVStoredForms::standardPath(change.value(kFilePath).toString());
    const QString newPath = KVStoredForms::standardPath(change.value(kNewPath).toString());
    const int excluded = int(change.value(kIsExcluded).toBool());
    if (!change.value(kIsFolder).toBool()) {
        const QString oldName = KVStoredForms::quotedName(path);
        const QString newName = KVStoredForms::quotedName(newPath);
        const QVariantList renameValues =
            deduplicating ? QVariantList{kOne, newName, excluded, kOne, oldName, id(oldFolderId), scope.backupSetName}
                          : QVariantList{kEmpty, kOne, newName, excluded, oldName, id(oldFolderId), scope.backupSetName};
        if (db.exec(sql.renameFile, renameValues))
            return true;
        // Only error 19 leads to the takeover below; any other failure ends this record with
        // false.
        if (db.lastErrorCode() != 19)
            return false;
        // A row of the new name exists already: it takes the renamed file's place.
        db.exec(kDeleteChangedFile, {oldName, id(oldFolderId), scope.backupSetName});
        // Example: a.tmp is renamed to a.doc while a.doc has a row. The a.tmp row is deleted, and
        // the a.doc row takes the date and size from the record.
        const QVariant date = change.value(kLmd);
        const QVariant size = change.value(kFileSize);
        return db.exec(sql.takeOverFile,
                       deduplicating ? QVariantList{kOne, date, size, kOne, newName, id(oldFolderId), scope.backupSetName}
                                     : QVariantList{kEmpty, kOne, date, size, newName, id(oldFolderId), scope.backupSetName});
    }
    const QString newId = insertedFolderId(db, scope, newPath);
    if (newId.isEmpty() && deduplicating)
        return false;
    const bool moved = db.exec(sql.moveFolder, folderMoveValues(deduplicating, newId, oldFolderId, excluded));
    const MoveValues values = [&](const QString &to, const QString &from) {
        return folderMoveValues(deduplicating, to, from, excluded);
    };
    // The call stands before "moved" on purpose: the other way round, a failed first move would
    // short-circuit and leave the folders below unmoved.
    return moveFoldersBelow(db, scope, path, newPath, sql.moveFolder, values) && moved;
}

bool KVChangeMerger::mergeParentRenames(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &changes,
                                        bool deduplicating)
{
    return forEachRename(db, scope, changes, [&](const QVariantMap &change, const QString &oldId) {
        return parentRenameOne(db, scope, change, oldId, deduplicating);
    });
}

bool KVChangeMerger::parentRenameOne(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantMap &change,
                                     const QString &oldFolderId, bool deduplicating)
{
    const RenameStatements &sql = statementsFor(deduplicating);
    const QString path = KVStoredForms::standardPath(change.value(kFilePath).toString());
    const QString newPath = KVStoredForms::standardPath(change.value(kNewPath).toString());
    const bool isFolder = change.value(kIsFolder).toBool();
    // For a folder the target is the new path itself, for a file the new parent. Without a target
    // id the method returns before any file row is touched.
    const QString newId = insertedFolderId(db, scope, isFolder ? newPath : KVStoredForms::parentPath(newPath));
    if (newId.isEmpty())
        return false;
    const int excluded = int(change.value(kIsExcluded).toBool());
    if (isFolder) {
        // The folder moved with its files, whatever its own name became.
        const bool moved = db.exec(sql.moveFolderFiles,
                                   deduplicating ? QVariantList{kOne, id(newId), kOne, id(oldFolderId), scope.backupSetName}
                                                 : QVariantList{kEmpty, kOne, id(newId), id(oldFolderId), scope.backupSetName});
        const MoveValues values = [&](const QString &to, const QString &from) {
            return belowMoveValues(deduplicating, to, from);
        };
        return moveFoldersBelow(db, scope, path, newPath, sql.moveBelow, values) && moved;
    }
    const QString oldName = KVStoredForms::quotedName(path);
    // moveFile writes DIRID but not NAME, so it only suits a move that keeps the name. /a/x.txt to
    // /b/x.txt moves the row; /a/x.txt to /b/y.txt deletes the old row instead.
    if (KVStoredForms::lastComponent(path) != KVStoredForms::lastComponent(newPath))
        return db.exec(kDeleteChangedFile, {oldName, id(oldFolderId), scope.backupSetName});
    return db.exec(sql.moveFile, deduplicating ? QVariantList{kZero, kOne, id(newId), excluded, kOne, id(oldFolderId),
                                                              scope.backupSetName, oldName}
                                               : QVariantList{kEmpty, kZero, kOne, id(newId), excluded, id(oldFolderId),
                                                              scope.backupSetName, oldName});
}

// Gives every folder below the old one a counterpart under the new one and moves its files there.
// The caller handles the top folder itself and supplies the statement together with a function
// that builds matching values.
bool KVChangeMerger::moveFoldersBelow(SqlDatabase &db, const KVBackupSetScope &scope, const QString &oldFolder,
                                      const QString &newFolder, const QString &statement, const MoveValues &values)
{
    const QString oldPrefix = KVFileRowWriter::folderPrefix(oldFolder);
    // The folders are collected before the loop because the loop inserts folder rows, which could
    // match the same pattern when the new folder lies below the old one. The map also sorts by
    // path, so a parent comes before its subfolders.
    QMap<QString, QString> below;
    // The pattern "_%" asks for at least one character after the prefix, which keeps the old
    // folder itself out of the result.
    for (const QVariantList &row : db.query(kFoldersBelow, {KVStoredForms::likePrefix(oldPrefix, QStringLiteral("_%"))}))
        below.insert(KVStoredForms::unquoted(row.value(1).toString()), row.value(0).toString());
    // Only the leading old folder of each path below is replaced.
    const qsizetype oldLength = oldPrefix.size() - 1;
    bool result = true;
    for (auto it = below.cbegin(); it != below.cend(); ++it) {
        if (scope.shouldStop())
            break;
        // Cutting by position leaves later repeats of the name alone: with /a renamed to /b, the
        // folder /a/x/a becomes /b/x/a, not /b/x/b.
        const QString target = KVStoredForms::standardPath(newFolder + QLatin1Char('/') + it.key().mid(oldLength));
        result = db.exec(statement, values(insertedFolderId(db, scope, target), it.value()));
    }
    return result;
}
