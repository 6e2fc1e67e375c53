#pragma once
#include <QString>

class SqlDatabase;

// The merge side of an account's listing database ("<name>.tr", table
// FILE_TABLE: one row per path the account holds on the server). Its writers
// never change it in place: they leave closed journals ("*.trt", table
// FILE_TABLE_TEMP, each row an INSERT, DELETE, UPDATE or RENAME), and a
// merge applies one journal whole, in one transaction, in the order
// inserts, deletes, updates, renames, each kind in the journal's row order.
//
// Every path is a bound value: a folder prefix (a stored path ending in a
// backslash) matches by its characters, never as a LIKE pattern, so a name
// holding "%" or "_" touches nothing beside it.
class KVListingDatabaseWrapper
{
public:
    KVListingDatabaseWrapper() = delete;

    // "<folder>/<name>.tr"
    static QString masterPath(const QString &folder, const QString &name);

    enum class MergeResult { Merged, JournalUnreadable, MasterUnavailable };
    // Applies the journal to the folder's master, creating FILE_TABLE when
    // missing and widening one of the older six-column layout. The journal
    // file is left where it is.
    static MergeResult mergeDatabase(const QString &journalPath, const QString &folder, const QString &name,
                                     QString *error = nullptr);

    // Merges every closed journal below the folder into the folder's
    // master, by name (their names are their dates) and deletes each one
    // merged. A journal that cannot be read is set aside beside itself and
    // the rest go on; when the master cannot be written, this journal and
    // those after it stay for a later call. True when a journal was there.
    static bool cleanupDatabaseAtPath(const QString &folder, const QString &name, QString *error = nullptr);

private:
    static bool prepareMaster(SqlDatabase &master, QString *error);
};
