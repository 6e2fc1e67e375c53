#pragma once
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class SqlDatabase;

// The change journal of continuous backup (table cdp_temp): while a backup
// or an enumeration runs, changes are kept here, one row per path holding
// the last kind of change, and replayed into the file rows afterwards.
class KVChangeJournal
{
public:
    // Update types (cdp_temp.UPDATE_TYPE) and their names in change records.
    enum UpdateType { Creation = 0, Rename = 1, ParentRename = 2, ContentModified = 3, Delete = 4 };
    static int codeForTypeName(const QString &name);   // -1 for an unknown name

    // Records one change record {"Type", "filePath", "isFolder", "newPath",
    // "LMD", "fileSize"}; a later change of the same path overwrites it.
    static bool record(SqlDatabase &db, const QVariantMap &change, const QString &backupSetName);
    // The rows of one update type: {"PATH", "LMD" (date), "SIZE", "THUMB", "UPDATED_NAME"}.
    static QVariantList rowsForUpdateType(SqlDatabase &db, int code, const QString &backupSetName);
    static bool removeUpdateType(SqlDatabase &db, int code, const QString &backupSetName);
    // Drops and re-creates the table (the rows of every backup set go).
    static bool removeAll(SqlDatabase &db);

    // A journal row back as a change record, as the replay merges it.
    static QVariantMap changeRecordForRow(const QVariantMap &row, int code, bool isExcluded);
};
