#pragma once
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantMap>

class SqlDatabase;
struct KVBackupSetScope;

// The archive-cleanup table (trfile_cleanup of the "<user>_ac.tr" file):
// one row per file of the backup set known to be on the account, with the
// periodic-cleanup mark SYNC_DATE ("NA" while the file is present, else the
// time it was first found missing). Rows are added for paths, marked,
// removed once their files are deleted from the account, and read back for
// periodic cleanup.
//
// Every function works on the caller's open handle of the cleanup file,
// inside the caller's transaction. Folders are matched exactly: a folder
// entry covers that folder and the folders below it, never a sibling whose
// name merely begins the same ("Photos Old" beside "Photos").
class KVCleanupTable
{
public:
    // Adds a row (BACKUP_STATUS 0, SYNC_DATE "NA") for every non-empty path
    // that has none, with its folder rows; a row that is there keeps its
    // values. The result of the last insert (true when there was nothing to
    // insert, or the last path had its row already).
    static bool addEntries(SqlDatabase &db, const KVBackupSetScope &scope, const QStringList &paths);

    // Takes the backed-up rows of the file's own file table (an older main
    // file that became the cleanup file keeps them there) into the cleanup
    // table; rows already there stay as they are.
    static bool copyBackedUpRows(SqlDatabase &db, const KVBackupSetScope &scope);

    // Removes the rows of deleted files; a path ending in "/" is a folder:
    // the rows of every file in it and below it go.
    static bool removeDeletedFiles(SqlDatabase &db, const KVBackupSetScope &scope, const QStringList &paths);

    // Sets SYNC_DATE of each record {"fileName": full path, "syncStatus": mark}.
    static bool updateSyncDates(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &records);

    // Rows of the backup set whose BKSET_LMD differs from the time stamp,
    // under the backup-set entries (folders end in "/"), entry after entry:
    // {"FILEPATH", "SYNC_DATE", "BKSET_LMD"}. Entries on a volume that is not
    // mounted give nothing.
    static QVariantList fetchForPeriodicCleanup(SqlDatabase &db, const KVBackupSetScope &scope,
                                                const QStringList &backupSet, const QString &timeStamp);

    // Full paths of the rows under the backup-set entries, entry after entry.
    static QStringList filesUnder(SqlDatabase &db, const KVBackupSetScope &scope, const QStringList &backupSet);

    static qint64 fileCount(SqlDatabase &db, const KVBackupSetScope &scope);

private:
    // Folder NAME, file NAME, SYNC_DATE and BKSET_LMD of the rows under the
    // entries; with a time stamp only rows whose BKSET_LMD differs from it.
    static QList<QVariantList> rowsUnder(SqlDatabase &db, const KVBackupSetScope &scope, const QStringList &backupSet,
                                         const QString *timeStamp);
    static QString folderId(SqlDatabase &db, const KVBackupSetScope &scope, const QString &folder,
                            QHash<QString, QString> &known, const QString &mpcName);
};
