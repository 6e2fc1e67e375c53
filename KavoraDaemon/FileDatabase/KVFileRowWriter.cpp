#include "KavoraDaemon/FileDatabase/KVFileRowWriter.h"

#include "KavoraDaemon/FileDatabase/KVBackupSetScope.h"
#include "KavoraDaemon/FileDatabase/KVFileDatabaseTrace.h"
#include "KavoraDaemon/FileDatabase/KVFolderIds.h"
#include "KavoraDaemon/FileDatabase/KVFolderRows.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/Utility/TRUtility.h"

#include <optional>
#include <thread>

namespace {

// The columns every new row starts with the same value in are written in
// the statement: a walk binds only what differs.
const QString kInsertFile = QStringLiteral(
    "INSERT INTO trFile (DIRID, NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE, BACKUP_STATUS, "
    "BKSET_NAME, HASH_VALUE,THUMB,SEEK_ID,FULLPATHSEEK_ID,EXCLUDED) VALUES(?,?,?,?,'',?,?,1,?,'',?,'','',?)");
const QString kStoredDate = QStringLiteral("SELECT FILE_LMD FROM trfile WHERE NAME = ? AND BKSET_NAME = ? AND DIRID = ?");
const QString kMarkChanged = QStringLiteral(
    "UPDATE trfile SET BACKUP_STATUS = ?,FILE_LMD = ? WHERE NAME = ? AND  BKSET_NAME = ? AND DIRID = ?");
const QString kInsertRootForComputer = QStringLiteral(
    "INSERT INTO trFolder (NAME, FILE_LMD, FILE_SIZE,LEVEL_NO,SEEK_ID,MPC_NAME) VALUES(?,?,?,?,?,?)");
const QString kDeleteFolderFiles = QStringLiteral(
    "DELETE FROM trfile WHERE DIRID IN (SELECT DIRID FROM trfolder WHERE NAME LIKE ? ESCAPE '\\') AND BKSET_NAME = ?");
const QString kDeleteFile = QStringLiteral(
    "DELETE FROM trfile WHERE NAME = ? AND DIRID = (select DIRID  from trfolder where NAME = ?) AND BKSET_NAME = ?");
const QString kRename = QStringLiteral(
    "UPDATE trfile SET HASH_VALUE = ?, BACKUP_STATUS = ?, NAME = ?, EXCLUDED = ? WHERE NAME = ? AND DIRID = ? "
    "AND BKSET_NAME = ?");
const QString kExcludedOfRow =
    QStringLiteral("SELECT EXCLUDED FROM trfile WHERE NAME = ? AND DIRID = ? AND BKSET_NAME = ?");

constexpr int kYieldEvery = 500;

bool isAbsolute(const QString &path)
{
    return path.startsWith(QLatin1Char('/'));
}

} // namespace

QList<KVFileRecord> KVFileRowWriter::typedRecords(const QVariantList &records)
{
    QList<KVFileRecord> typed;
    typed.reserve(records.size());
    for (const QVariant &item : records) {
        const QVariantMap record = item.toMap();
        typed.append({record.value(QStringLiteral("filePath")).toString(), record.value(QStringLiteral("LMD")).toString(),
                      record.value(QStringLiteral("fileSize")).toLongLong(),
                      record.value(QStringLiteral("isExcluded")).toInt()});
    }
    return typed;
}

KVPreparedFileRows KVFileRowWriter::preparedRows(const QList<KVFileRecord> &records)
{
    KVPreparedFileRows rows;
    rows.reserve(records.size());
    QString folder;
    for (const KVFileRecord &record : records) {
        const QString filePath = KVStoredForms::standardPath(record.filePath);
        if (!isAbsolute(filePath) || filePath == QLatin1String("/"))
            continue;
        const QStringView parent = KVStoredForms::parentViewOfStandard(filePath);
        if (parent != folder)
            folder = parent.toString();
        const QStringView name = KVStoredForms::lastComponentViewOfStandard(filePath);
        rows.append({folder, KVStoredForms::quoted(name), KVStoredForms::thumbFlag(name), record.lmd, record.fileSize,
                     record.isExcluded});
    }
    return rows;
}

bool KVFileRowWriter::insertRecords(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &records)
{
    return insertAll(db, scope, preparedRows(typedRecords(records)), QString());
}

bool KVFileRowWriter::insertRecordsForComputer(SqlDatabase &db, const KVBackupSetScope &scope,
                                               const QVariantList &records, const QString &mpcName)
{
    return insertAll(db, scope, preparedRows(typedRecords(records)), mpcName.isNull() ? QStringLiteral("") : mpcName);
}

bool KVFileRowWriter::insertRecordsInLayout(SqlDatabase &db, const KVBackupSetScope &scope,
                                            const QVariantList &records)
{
    return insertRecordsInLayout(db, scope, preparedRows(typedRecords(records)));
}

bool KVFileRowWriter::insertRecordsInLayout(SqlDatabase &db, const KVBackupSetScope &scope,
                                            const QList<KVFileRecord> &records)
{
    return insertRecordsInLayout(db, scope, preparedRows(records));
}

bool KVFileRowWriter::insertRecordsInLayout(SqlDatabase &db, const KVBackupSetScope &scope,
                                            const KVPreparedFileRows &rows)
{
    if (scope.isSingleComputerLayout())
        return insertAll(db, scope, rows, QString());
    const QString mpcName = scope.mpcName ? scope.mpcName() : QString();
    return insertAll(db, scope, rows, mpcName.isNull() ? QStringLiteral("") : mpcName);
}

bool KVFileRowWriter::insertAll(SqlDatabase &db, const KVBackupSetScope &scope, const KVPreparedFileRows &rows,
                                const QString &mpcName)
{
    if (scope.isMarkedForEmptying() || rows.isEmpty())
        return true;
    const bool forComputer = !mpcName.isNull();
    KVFolderIds folderIds;
    QVariantList values = sharedInsertValues(scope);
    int processed = 0;
    // A walk offers either mostly new files (a first backup) or mostly known
    // ones (every later run): after a known file the next one is looked up
    // before it is inserted, which spares the refused insert and its error.
    bool lookUpFirst = false;
    for (const KVPreparedFileRow &row : rows) {
        if (scope.shouldStop())
            return true;
        const qlonglong *dirid = folderIds.idOf(row.folder, [&](const QString &folder) {
            return folderRowOf(db, scope, folder, mpcName);
        });
        if (!dirid)
            continue;
        const RowPlace place{*dirid, forComputer};
        lookUpFirst = writeFileRow(db, scope, row, place, lookUpFirst, values) == RowOutcome::Known;
        if (++processed % kYieldEvery == 0)
            std::this_thread::yield();
    }
    return true;
}

// A folder that has a row already has its ancestors' rows too (the chain is
// written whole and folder rows are never deleted one by one), so the chain
// is inserted only for a folder not seen before.
QString KVFileRowWriter::folderRowOf(SqlDatabase &db, const KVBackupSetScope &scope, const QString &folder,
                                     const QString &mpcName)
{
    const bool forComputer = !mpcName.isNull();
    const auto lookUp = [&] {
        return forComputer ? KVFolderRows::fetchDiridForComputer(db, folder, mpcName)
                           : KVFolderRows::fetchDirid(db, folder);
    };
    QString dirid = lookUp();
    if (!dirid.isEmpty())
        return dirid;
    const int code = forComputer ? KVFolderRows::insertChainForComputer(db, folder, mpcName)
                                 : KVFolderRows::insertChainForDedup(db, folder);
    if (KVFolderRows::isBusyCode(code))
        logDedupTrace(QStringLiteral("insertRecords   %1 path-%2").arg(code).arg(scope.databasePath));
    return lookUp();
}

KVFileRowWriter::RowOutcome KVFileRowWriter::writeFileRow(SqlDatabase &db, const KVBackupSetScope &scope,
                                                           const KVPreparedFileRow &row, const RowPlace &place,
                                                           bool lookUpFirst, QVariantList &values)
{
    if (lookUpFirst) {
        const std::optional<QString> stored = storedDateOf(db, scope, row.quotedName, place.dirid);
        if (stored) {
            if (!place.forComputer)
                markIfLater(db, scope, row.quotedName, place.dirid, *stored, row.lmd);
            return RowOutcome::Known;
        }
    }
    return insertFileRow(db, scope, row, place, values);
}

namespace {

// Places in the insert's values (kInsertFile's order).
enum InsertValue { kDirid, kName, kDate, kSize, kBksetDate, kSyncDate, kSetName, kThumb, kExcluded, kValueCount };

} // namespace

QVariantList KVFileRowWriter::sharedInsertValues(const KVBackupSetScope &scope)
{
    QVariantList values(kValueCount);
    const QString syncText = scope.accountType != 0 ? QStringLiteral("NA") : QStringLiteral("");
    values[kBksetDate] = syncText;
    values[kSyncDate] = syncText;
    values[kSetName] = scope.backupSetName;
    return values;
}

KVFileRowWriter::RowOutcome KVFileRowWriter::insertFileRow(SqlDatabase &db, const KVBackupSetScope &scope,
                                                            const KVPreparedFileRow &row, const RowPlace &place,
                                                            QVariantList &values)
{
    const QString &recordDate = row.lmd;
    const QString &quotedName = row.quotedName;
    values[kDirid] = place.dirid;
    values[kName] = quotedName;
    values[kDate] = recordDate;
    values[kSize] = row.fileSize;
    values[kThumb] = row.thumb;
    values[kExcluded] = row.isExcluded;
    if (db.exec(kInsertFile, values))
        return RowOutcome::Inserted;
    const int code = db.lastErrorCode();
    if (code == 19) {
        // The file has a row: it is pending again only when it changed since.
        if (!place.forComputer)
            markLaterDate(db, scope, quotedName, place.dirid, recordDate);
        return RowOutcome::Known;
    }
    logDedupTrace((place.forComputer ? QStringLiteral("Main_DB insertRecords Error code - %1 ")
                                     : QStringLiteral("Main DB InsertRecords Error code - %1 "))
                      .arg(code));
    logDedupTrace(QStringLiteral("Record values: %1 ").arg(KVStoredForms::describeValues(values)));
    return RowOutcome::Failed;
}

std::optional<QString> KVFileRowWriter::storedDateOf(SqlDatabase &db, const KVBackupSetScope &scope,
                                                     const QString &quotedName, qlonglong dirid)
{
    const QList<QVariantList> rows = db.query(kStoredDate, {quotedName, scope.backupSetName, dirid});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.last().value(0).toString();
}

void KVFileRowWriter::markLaterDate(SqlDatabase &db, const KVBackupSetScope &scope, const QString &quotedName,
                                   const QString &dirid, const QString &recordDate)
{
    markLaterDate(db, scope, quotedName, dirid.toLongLong(), recordDate);
}

void KVFileRowWriter::markLaterDate(SqlDatabase &db, const KVBackupSetScope &scope, const QString &quotedName,
                                   qlonglong dirid, const QString &recordDate)
{
    if (const std::optional<QString> stored = storedDateOf(db, scope, quotedName, dirid))
        markIfLater(db, scope, quotedName, dirid, *stored, recordDate);
}

void KVFileRowWriter::markIfLater(SqlDatabase &db, const KVBackupSetScope &scope, const QString &quotedName,
                                  qlonglong dirid, const QString &storedText, const QString &recordDate)
{
    // An unchanged file offers the very text stored: it cannot be later, and
    // reading two local-time dates costs more than the rest of the row.
    if (storedText == recordDate)
        return;
    const QDateTime stored = KVStoredForms::parseRecordDate(storedText);
    const QDateTime given = KVStoredForms::parseRecordDate(recordDate);
    if (stored.isValid() && given.isValid() && given > stored)
        db.exec(kMarkChanged, {1, recordDate, quotedName, scope.backupSetName, dirid});
}

void KVFileRowWriter::addRootForComputer(SqlDatabase &db, const QString &mpcName)
{
    if (!KVFolderRows::fetchDiridForComputer(db, QStringLiteral("/"), mpcName).isEmpty())
        return;
    const KVStoredForms::FolderAttributes root = KVStoredForms::folderAttributes(QStringLiteral("/"));
    db.exec(kInsertRootForComputer,
            {QStringLiteral("'/'"), root.dateText, root.size, QStringLiteral("0"), QStringLiteral(""), mpcName});
}

bool KVFileRowWriter::deleteAllRecords(SqlDatabase &db, const KVBackupSetScope &scope)
{
    const bool done = db.exec(QStringLiteral("DELETE FROM trfile WHERE BKSET_NAME = ?"), {scope.backupSetName});
    if (db.lastErrorCode() != 0) {
        logDedupTrace(QStringLiteral("deleteAllRecordsFromDBWithProfileName  error %1 for path %2")
                          .arg(db.lastError(), scope.databasePath));
    }
    return done;
}

QString KVFileRowWriter::folderPrefix(const QString &folderPath)
{
    return KVStoredForms::quotedFolder(folderPath).chopped(1);
}

bool KVFileRowWriter::deleteFiles(SqlDatabase &db, const KVBackupSetScope &scope, const QStringList &paths)
{
    bool result = false;
    for (const QString &given : paths) {
        if (scope.shouldStop())
            return result;
        const QString path = KVStoredForms::standardPath(given);
        if (!isAbsolute(path))
            continue;
        bool done;
        if (TRUtility::isDirectory(path)) {
            done = db.exec(kDeleteFolderFiles, {KVStoredForms::likePrefix(folderPrefix(path)), scope.backupSetName});
            if (!done)
                logDedupTrace(QStringLiteral("deleteFilesFromFileTableWithFilePaths 0 error %1 ").arg(db.lastError()));
        } else {
            done = db.exec(kDeleteFile, {KVStoredForms::quotedName(path), KVStoredForms::quotedParentFolder(path),
                                         scope.backupSetName});
            if (!done)
                logDedupTrace(QStringLiteral("deleteFilesFromFileTableWithFilePaths 1 error %1 ").arg(db.lastError()));
        }
        result = result || done;
    }
    return result;
}

bool KVFileRowWriter::renameFile(SqlDatabase &db, const KVBackupSetScope &scope, const QString &oldPath,
                                 const QString &newPath)
{
    const QVariant dirid = KVFolderRows::fetchDirid(db, KVStoredForms::parentPath(oldPath)).toLongLong();
    const QString oldName = KVStoredForms::quotedName(oldPath);
    // The row keeps its own exclusion flag: the caller gives none.
    const int excluded = db.scalar(kExcludedOfRow, {oldName, dirid, scope.backupSetName}).toInt();
    const bool done = db.exec(kRename, {QStringLiteral(""), QStringLiteral("1"), KVStoredForms::quotedName(newPath),
                                        excluded, oldName, dirid, scope.backupSetName});
    if (!done)
        logDedupTrace(QStringLiteral("deleteFilesFromFileTableWithFilePaths 2 error %1 ").arg(db.lastError()));
    return done;
}
