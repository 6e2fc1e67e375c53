#include "KavoraDaemon/FileDatabase/KVChangeJournal.h"

#include "KavoraDaemon/FileDatabase/KVFileDatabaseTrace.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QTimeZone>
#include <QUuid>

namespace {

const QString kCreateTable =
    QStringLiteral("CREATE table if not exists cdp_temp (FILE_PATH char(1024), FILE_LMD char(256), FILE_SIZE __int64, "
                   "BKSET_NAME char(50), THUMB integer DEFAULT 0, UPDATED_NAME char(256), UPDATE_TYPE integer )");
const QString kCreatePathIndex = QStringLiteral("CREATE index if not exists cdp_temp_path ON cdp_temp (FILE_PATH)");
const QString kCreateTypeIndex = QStringLiteral("CREATE index if not exists cdp_temp_type ON cdp_temp (UPDATE_TYPE)");
const QString kTableDefinition =
    QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'cdp_temp'");

const QString kInsertChange =
    QStringLiteral("INSERT INTO  cdp_temp (FILE_PATH,FILE_LMD,FILE_SIZE,BKSET_NAME,THUMB,UPDATED_NAME,UPDATE_TYPE) "
                   "VALUES(?,?,?,?,?,?,?)");
const QString kOverwrite = QStringLiteral(
    "UPDATE cdp_temp SET UPDATE_TYPE = ?, FILE_LMD = ?, FILE_SIZE = ?  WHERE FILE_PATH = ? AND BKSET_NAME = ?");
const QString kOverwriteRename = QStringLiteral(
    "UPDATE cdp_temp SET UPDATE_TYPE = ?, FILE_LMD = ? , UPDATED_NAME = ? WHERE FILE_PATH = ? AND BKSET_NAME = ?");
const QString kLastRowOfPath = QStringLiteral(
    "SELECT rowid, UPDATE_TYPE FROM cdp_temp WHERE FILE_PATH = ? AND BKSET_NAME = ? ORDER BY rowid DESC LIMIT 1");
const QString kMovedOrDeletedSince =
    QStringLiteral("SELECT 1 FROM cdp_temp WHERE UPDATE_TYPE IN (1, 2, 4) AND rowid > ? LIMIT 1");
const QString kFoldIntoRow =
    QStringLiteral("UPDATE cdp_temp SET UPDATE_TYPE = ?, FILE_LMD = ?, FILE_SIZE = ? WHERE rowid = ?");
const QString kColumns =
    QStringLiteral("SELECT FILE_PATH, FILE_LMD, FILE_SIZE, THUMB, UPDATED_NAME, UPDATE_TYPE, rowid FROM cdp_temp ");
// The journal's identity: a new one each time the journal is emptied, so a
// row number names one row for as long as a replay can meet it.
const QString kCreateEpoch = QStringLiteral("CREATE TABLE IF NOT EXISTS cdp_epoch (ID TEXT)");
const QString kReadEpoch = QStringLiteral("SELECT ID FROM cdp_epoch LIMIT 1");
const QString kNewEpoch = QStringLiteral("DELETE FROM cdp_epoch; INSERT INTO cdp_epoch (ID) VALUES (?)");
// In the file database: how far a set's replay of a journal has committed.
const QString kCreateReplayed = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS cdp_replayed (BKSET_NAME TEXT PRIMARY KEY, EPOCH TEXT, LAST_ROW INTEGER)");
const QString kReadReplayed = QStringLiteral("SELECT LAST_ROW FROM cdp_replayed WHERE BKSET_NAME = ? AND EPOCH = ?");
const QString kWriteReplayed =
    QStringLiteral("INSERT OR REPLACE INTO cdp_replayed (BKSET_NAME, EPOCH, LAST_ROW) VALUES (?, ?, ?)");
const QString kReadType = kColumns + QStringLiteral("WHERE UPDATE_TYPE = ? AND BKSET_NAME = ? ORDER BY rowid");
const QString kReadAll = kColumns + QStringLiteral("WHERE BKSET_NAME = ? ORDER BY rowid");

const QString kNoText = QStringLiteral("");
const int kConstraintFailed = 19;

const QStringList kTypeNames = {QStringLiteral("Creation"), QStringLiteral("Rename"), QStringLiteral("Parent_Rename"),
                                QStringLiteral("Content_Modified"), QStringLiteral("Delete")};

QString quotedPath(const QString &path, bool asFolder)
{
    const QString clean = KVStoredForms::standardPath(path);
    return asFolder ? KVStoredForms::quotedFolder(clean) : QLatin1Char('\'') + clean + QLatin1Char('\'');
}

QString withoutTrailingSlash(const QString &path)
{
    return path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
}

bool startEpoch(SqlDatabase &db)
{
    return db.exec(kCreateEpoch) && db.exec(kNewEpoch, {QUuid::createUuid().toString(QUuid::WithoutBraces)});
}

bool createOrderedTable(SqlDatabase &db)
{
    return db.exec(kCreateTable) && db.exec(kCreatePathIndex) && db.exec(kCreateTypeIndex);
}

bool changesContent(int code)
{
    return code == KVChangeJournal::Creation || code == KVChangeJournal::ContentModified;
}

QVariantMap readRow(const QVariantList &row)
{
    const QString date = row.value(1).toString();
    const QString updated = row.value(4).toString();
    QVariantMap item;
    item.insert(QStringLiteral("PATH"), KVStoredForms::unquoted(row.value(0).toString()));
    item.insert(QStringLiteral("LMD"), date.isEmpty() ? QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc())
                                                      : KVStoredForms::parseRecordDate(date));
    item.insert(QStringLiteral("SIZE"), row.value(2).toLongLong());
    item.insert(QStringLiteral("THUMB"), row.value(3).toLongLong());
    item.insert(QStringLiteral("UPDATED_NAME"), updated.isEmpty() ? QString() : KVStoredForms::unquoted(updated));
    return item;
}

// A new row for the change. The older form refuses a second row of a path
// (a constraint error): there the change overwrites the row, as that form
// always did. Any other failure writes nothing.
bool insertOrOverwrite(SqlDatabase &db, const QVariantList &row, const QString &overwrite,
                       const QVariantList &overwriteValues)
{
    if (db.exec(kInsertChange, row))
        return true;
    return db.lastErrorCode() == kConstraintFailed && db.exec(overwrite, overwriteValues);
}

// A creation or content change joins the last row of its path when that row
// changed the content too and nothing was renamed or deleted since: replaying
// the one row then gives what replaying both would.
bool foldIntoLastChange(SqlDatabase &db, const QString &quoted, int code, const QVariant &date, const QVariant &size,
                        const QString &backupSetName)
{
    const QList<QVariantList> last = db.query(kLastRowOfPath, {quoted, backupSetName});
    if (last.isEmpty() || !changesContent(last.first().value(1).toInt()))
        return false;
    const qint64 rowId = last.first().value(0).toLongLong();
    if (!db.query(kMovedOrDeletedSince, {rowId}).isEmpty())
        return false;
    const int folded = last.first().value(1).toInt() == KVChangeJournal::ContentModified
                           ? int(KVChangeJournal::ContentModified)
                           : code;
    return db.exec(kFoldIntoRow, {folded, date, size, rowId});
}

} // namespace

int KVChangeJournal::codeForTypeName(const QString &name)
{
    return int(kTypeNames.indexOf(name));
}

QString KVChangeJournal::typeName(int code)
{
    return code >= 0 && code < kTypeNames.size() ? kTypeNames.at(code) : QString();
}

bool KVChangeJournal::keepsOneRowPerPath(SqlDatabase &db)
{
    return db.scalar(kTableDefinition).toString().contains(QLatin1String("primary key"), Qt::CaseInsensitive);
}

void KVChangeJournal::createTable(SqlDatabase &db)
{
    if (db.tableExists(QStringLiteral("cdp_temp")) && keepsOneRowPerPath(db) &&
        db.scalar(QStringLiteral("SELECT COUNT(*) FROM cdp_temp")).toLongLong() == 0)
        db.exec(QStringLiteral("DROP TABLE cdp_temp"));
    createOrderedTable(db);
    if (!db.exec(kCreateEpoch) || db.scalar(kReadEpoch).toString().isEmpty())
        startEpoch(db);
}

QString KVChangeJournal::epoch(SqlDatabase &db)
{
    return db.scalar(kReadEpoch).toString();
}

qint64 KVChangeJournal::replayedUpTo(SqlDatabase &fileDatabase, const QString &backupSetName, const QString &epoch)
{
    if (epoch.isEmpty() || !fileDatabase.exec(kCreateReplayed))
        return 0;
    return fileDatabase.scalar(kReadReplayed, {backupSetName, epoch}).toLongLong();
}

bool KVChangeJournal::markReplayed(SqlDatabase &fileDatabase, const QString &backupSetName, const QString &epoch,
                                   qint64 lastRow)
{
    return epoch.isEmpty() || fileDatabase.exec(kWriteReplayed, {backupSetName, epoch, lastRow});
}

bool KVChangeJournal::record(SqlDatabase &db, const QVariantMap &change, const QString &backupSetName)
{
    const int code = codeForTypeName(change.value(QStringLiteral("Type")).toString());
    if (code < 0)
        return false;
    const bool isFolder = change.value(QStringLiteral("isFolder")).toBool();
    const QString path = change.value(QStringLiteral("filePath")).toString();
    if (changesContent(code)) {
        if (isFolder)
            return true;
        const QVariant date = change.value(QStringLiteral("LMD"));
        const QVariant size = change.value(QStringLiteral("fileSize"));
        const QString quoted = quotedPath(path, false);
        return foldIntoLastChange(db, quoted, code, date, size, backupSetName) ||
               insertOrOverwrite(db, {quoted, date, size, backupSetName, 0, kNoText, code}, kOverwrite,
                                 {code, date, size, quoted, backupSetName});
    }
    const QString quoted = quotedPath(path, isFolder);
    if (code == Delete) {
        return insertOrOverwrite(db, {quoted, kNoText, kNoText, backupSetName, 0, kNoText, code}, kOverwrite,
                                 {code, kNoText, kNoText, quoted, backupSetName});
    }
    // A renamed file keeps its date and size: when its new name had a row
    // already, that row takes them.
    const QString newQuoted = quotedPath(change.value(QStringLiteral("newPath")).toString(), isFolder);
    const QVariant date = isFolder ? QVariant(QStringLiteral("")) : change.value(QStringLiteral("LMD"));
    const QVariant size = isFolder ? QVariant(QStringLiteral("")) : change.value(QStringLiteral("fileSize"));
    return insertOrOverwrite(db, {quoted, date, size, backupSetName, 0, newQuoted, code}, kOverwriteRename,
                             {code, date, newQuoted, quoted, backupSetName});
}

QVariantList KVChangeJournal::rowsForUpdateType(SqlDatabase &db, int code, const QString &backupSetName)
{
    QVariantList rows;
    for (const QVariantList &row : db.query(kReadType, {code, backupSetName}))
        rows.append(readRow(row));
    return rows;
}

QList<QPair<int, QVariantMap>> KVChangeJournal::rowsInRecordedOrder(SqlDatabase &db, const QString &backupSetName)
{
    QList<QPair<int, QVariantMap>> rows;
    for (const QVariantList &row : db.query(kReadAll, {backupSetName}))
    {
        QVariantMap item = readRow(row);
        item.insert(QStringLiteral("ROW"), row.value(6).toLongLong());
        rows.append({row.value(5).toInt(), item});
    }
    return rows;
}

bool KVChangeJournal::removeUpdateType(SqlDatabase &db, int code, const QString &backupSetName)
{
    return db.exec(QStringLiteral("DELETE FROM cdp_temp WHERE UPDATE_TYPE = ? AND BKSET_NAME = ?"),
                   {code, backupSetName});
}

bool KVChangeJournal::removeAll(SqlDatabase &db)
{
    logDedupTrace(QStringLiteral("kDropTableCdp_tempQuery starts"));
    bool result = db.exec(QStringLiteral("DROP TABLE cdp_temp"));
    logDedupTrace(QStringLiteral("kDropTableCdp_tempQuery stop"));
    if (!db.tableExists(QStringLiteral("cdp_temp"))) {
        logDedupTrace(QStringLiteral("kCreateCdpTempQuery starts"));
        result = createOrderedTable(db) && startEpoch(db);
        logDedupTrace(QStringLiteral("kCreateCdpTempQuery stops"));
    }
    if (db.lastErrorCode() != 0)
        logDedupTrace(QStringLiteral("removeCdpAllTempRecordsForProfileName  error %1 ").arg(db.lastError()));
    return result;
}

QVariantMap KVChangeJournal::changeRecordForRow(const QVariantMap &row, int code, bool isExcluded)
{
    const QString path = row.value(QStringLiteral("PATH")).toString();
    const QDateTime date = row.value(QStringLiteral("LMD")).toDateTime();
    QVariantMap change;
    change.insert(QStringLiteral("filePath"), withoutTrailingSlash(path));
    change.insert(QStringLiteral("isFolder"), path.endsWith(QLatin1Char('/')));
    change.insert(QStringLiteral("LMD"), KVStoredForms::recordDateText(date));
    change.insert(QStringLiteral("fileSize"), row.value(QStringLiteral("SIZE")).toLongLong());
    if (code == Rename || code == ParentRename)
        change.insert(QStringLiteral("newPath"),
                      withoutTrailingSlash(row.value(QStringLiteral("UPDATED_NAME")).toString()));
    change.insert(QStringLiteral("isExcluded"), isExcluded);
    change.insert(QStringLiteral("Type"), kTypeNames.value(code));
    return change;
}

QList<QPair<int, QVariantList>>
KVChangeJournal::mergesInRecordedOrder(const QList<QPair<int, QVariantMap>> &rows,
                                       const std::function<bool(const QString &)> &isExcluded)
{
    QList<QPair<int, QVariantList>> merges;
    // The merge a row joins: creations and content changes run together.
    auto kindOf = [](int code) { return changesContent(code) ? int(Creation) : code; };
    int kind = -1;
    QVariantList changes;
    QVariantList contentChanges;
    auto flush = [&] {
        if (!changes.isEmpty())
            merges.append({kind, changes});
        if (!contentChanges.isEmpty())
            merges.append({int(ContentModified), contentChanges});
        changes.clear();
        contentChanges.clear();
    };
    for (const auto &[code, row] : rows) {
        if (code < Creation || code > Delete)
            continue;
        if (kindOf(code) != kind) {
            flush();
            kind = kindOf(code);
        }
        const QString path = row.value(QStringLiteral("PATH")).toString();
        const QVariantMap change = changeRecordForRow(row, code, isExcluded && isExcluded(path));
        changes.append(change);
        if (code == ContentModified)
            contentChanges.append(change);
    }
    flush();
    return merges;
}
