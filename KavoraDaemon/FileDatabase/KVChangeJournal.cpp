#include "KVChangeJournal.h"

#include "KVFileDatabaseSchema.h"
#include "KVFileDatabaseTrace.h"
#include "KVStoredForms.h"
#include "SqlDatabase.h"

#include <QTimeZone>

namespace {

const QString kInsert = QStringLiteral(
    "INSERT INTO  cdp_temp (FILE_PATH,FILE_LMD,FILE_SIZE,BKSET_NAME,THUMB,UPDATED_NAME,UPDATE_TYPE) "
    "VALUES(?,?,?,?,?,?,?)");
const QString kOverwrite = QStringLiteral(
    "UPDATE cdp_temp SET UPDATE_TYPE = ?, FILE_LMD = ?, FILE_SIZE = ?  WHERE FILE_PATH = ? AND BKSET_NAME = ?");
const QString kOverwriteRename = QStringLiteral(
    "UPDATE cdp_temp SET UPDATE_TYPE = ?, FILE_LMD = ? , UPDATED_NAME = ? WHERE FILE_PATH = ? AND BKSET_NAME = ?");
const QString kRead = QStringLiteral(
    "SELECT FILE_PATH, FILE_LMD, FILE_SIZE, THUMB, UPDATED_NAME FROM cdp_temp WHERE UPDATE_TYPE = ? AND "
    "BKSET_NAME = ?");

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

} // namespace

int KVChangeJournal::codeForTypeName(const QString &name)
{
    return int(kTypeNames.indexOf(name));
}

bool KVChangeJournal::record(SqlDatabase &db, const QVariantMap &change, const QString &backupSetName)
{
    const int code = codeForTypeName(change.value(QStringLiteral("Type")).toString());
    if (code < 0)
        return false;
    const bool isFolder = change.value(QStringLiteral("isFolder")).toBool();
    const QString path = change.value(QStringLiteral("filePath")).toString();
    if (code == Creation || code == ContentModified || code == Delete) {
        if (isFolder && code != Delete)
            return true;
        const bool deleted = code == Delete;
        const QVariant date = deleted ? QVariant(QStringLiteral("")) : change.value(QStringLiteral("LMD"));
        const QVariant size = deleted ? QVariant(QStringLiteral("")) : change.value(QStringLiteral("fileSize"));
        const QString quoted = quotedPath(path, isFolder);
        if (db.exec(kInsert, {quoted, date, size, backupSetName, 0, QStringLiteral(""), code}))
            return true;
        return db.exec(kOverwrite, {code, date, size, quoted, backupSetName});
    }
    const QString quoted = quotedPath(path, isFolder);
    const QString newQuoted = quotedPath(change.value(QStringLiteral("newPath")).toString(), isFolder);
    const QVariant date = isFolder ? QVariant(QStringLiteral("")) : change.value(QStringLiteral("LMD"));
    if (db.exec(kInsert, {quoted, QStringLiteral(""), QStringLiteral(""), backupSetName, 0, newQuoted, code}))
        return true;
    return db.exec(kOverwriteRename, {code, date, newQuoted, quoted, backupSetName});
}

QVariantList KVChangeJournal::rowsForUpdateType(SqlDatabase &db, int code, const QString &backupSetName)
{
    QVariantList rows;
    for (const QVariantList &row : db.query(kRead, {code, backupSetName})) {
        const QString date = row.value(1).toString();
        const QString updated = row.value(4).toString();
        QVariantMap item;
        item.insert(QStringLiteral("PATH"), KVStoredForms::unquoted(row.value(0).toString()));
        item.insert(QStringLiteral("LMD"), date.isEmpty() ? QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc())
                                                          : KVStoredForms::parseRecordDate(date));
        item.insert(QStringLiteral("SIZE"), row.value(2).toLongLong());
        item.insert(QStringLiteral("THUMB"), row.value(3).toLongLong());
        item.insert(QStringLiteral("UPDATED_NAME"), updated.isEmpty() ? QString() : KVStoredForms::unquoted(updated));
        rows.append(item);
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
        result = db.exec(KVFileDatabaseSchema::kCreateJournalTable);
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
        change.insert(QStringLiteral("newPath"), withoutTrailingSlash(row.value(QStringLiteral("UPDATED_NAME")).toString()));
    change.insert(QStringLiteral("isExcluded"), isExcluded);
    change.insert(QStringLiteral("Type"), kTypeNames.value(code));
    return change;
}
