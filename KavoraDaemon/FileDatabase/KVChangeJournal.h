#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

class SqlDatabase;

// The change journal of continuous backup (table cdp_temp): while a backup
// or an enumeration runs, changes are kept here and replayed into the file
// rows afterwards, in the order they happened.
//
// Every change gets its own row, in the order recorded, so that a save
// through a temporary file ("create tmp, rename tmp to final") or a rename
// followed by a new file under the old name replays as it happened. Only a
// creation or content change of a path whose last row is a creation or
// content change, with no rename or deletion recorded since, updates that
// row: a file written many times during a long backup keeps one row.
//
// Journals of the older form keep one row per path (FILE_PATH is the
// table's primary key) and are replayed update type by update type; once
// emptied, the table is created again in the ordered form. Both forms have
// the same columns, codes and stored paths.
class KVChangeJournal
{
public:
    // Update types (cdp_temp.UPDATE_TYPE) and their names in change records.
    enum UpdateType { Creation = 0, Rename = 1, ParentRename = 2, ContentModified = 3, Delete = 4 };
    static int codeForTypeName(const QString &name); // -1 for an unknown name
    static QString typeName(int code);                // empty for an unknown code

    // Creates the table and its indexes when missing. An empty table of the
    // older form is replaced by the ordered form.
    static void createTable(SqlDatabase &db);
    // Whether the table is of the older form, one row per path.
    static bool keepsOneRowPerPath(SqlDatabase &db);

    // Records one change record {"Type", "filePath", "isFolder", "newPath",
    // "LMD", "fileSize"}.
    static bool record(SqlDatabase &db, const QVariantMap &change, const QString &backupSetName);
    // The rows of one update type, in the order recorded:
    // {"PATH", "LMD" (date), "SIZE", "THUMB", "UPDATED_NAME"}.
    static QVariantList rowsForUpdateType(SqlDatabase &db, int code, const QString &backupSetName);
    // Every row of the backup set in the order recorded, with its update type
    // and its row number ("ROW").
    static QList<QPair<int, QVariantMap>> rowsInRecordedOrder(SqlDatabase &db, const QString &backupSetName);

    // Replaying twice must change nothing the first replay did not: the swap
    // "a to t, b to a, t to b" replayed again swaps the names back. The
    // journal has an identity (its epoch, new each time it is emptied) and
    // the file database records, in the replay's own transaction, the last
    // row of that journal it merged; a replay after a crash that came
    // between that commit and the emptying of the journal skips those rows.
    static QString epoch(SqlDatabase &db);
    // On the file database: the last row of the journal of that epoch whose
    // merge has committed (0 when none).
    static qint64 replayedUpTo(SqlDatabase &fileDatabase, const QString &backupSetName, const QString &epoch);
    static bool markReplayed(SqlDatabase &fileDatabase, const QString &backupSetName, const QString &epoch,
                             qint64 lastRow);
    static bool removeUpdateType(SqlDatabase &db, int code, const QString &backupSetName);
    // Drops and re-creates the table (the rows of every backup set go).
    static bool removeAll(SqlDatabase &db);

    // A journal row back as a change record, as the replay merges it.
    static QVariantMap changeRecordForRow(const QVariantMap &row, int code, bool isExcluded);
    // The merges that replay rows read in recorded order: (update type of the
    // merge, change records), to run in this order. A changed file is merged
    // as a creation first (it may have been created during the backup).
    // Consecutive rows of one kind share a merge.
    static QList<QPair<int, QVariantList>> mergesInRecordedOrder(const QList<QPair<int, QVariantMap>> &rows,
                                                                 const std::function<bool(const QString &)> &isExcluded);
};
