#pragma once
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class SqlDatabase;
struct KVBackupSetScope;

// Writers of the marks on file rows: backup status, the continuous-backup
// mark, exclusion and the considered marks of deduplication.
class KVMarkWriter
{
public:
    // BACKUP_STATUS of the listed files (for account type 1 also clearing
    // CONSIDERED and LINK_CONSIDERED); missing folder rows are added in the
    // single-computer layout. Result of the last statement run.
    static bool updateStatus(SqlDatabase &db, const KVBackupSetScope &scope, const QStringList &paths, bool status);
    // BACKUP_STATUS and CDP_CONSIDERED of the listed files, both to the status.
    static bool updateCDPStatus(SqlDatabase &db, const KVBackupSetScope &scope, const QStringList &paths,
                                bool status);
    // EXCLUDED of each file of the map (full path -> 0 or 1).
    static bool updateExclude(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantMap &pathToValue);

    // Pending included files become not considered, backed-up included files considered.
    static bool updateConsideredBasedOnBackupStatus(SqlDatabase &db, const KVBackupSetScope &scope);
    // CONSIDERED 1 for the listed files.
    static bool updateConsideredOfFilePaths(SqlDatabase &db, const KVBackupSetScope &scope, const QStringList &paths);
    // Every file directly in the listed folders (DIRIDs) is pending again.
    static bool updateBackupStatusForFolderIds(SqlDatabase &db, const KVBackupSetScope &scope,
                                               const QVariantList &folderIds);
    // Every file of the backup set is pending again.
    static bool resetBackupStatusForAll(SqlDatabase &db, const KVBackupSetScope &scope);

private:
    static bool updatePaths(SqlDatabase &db, const KVBackupSetScope &scope, const QStringList &paths,
                            const QString &sql, bool status);
    static QString folderIdOf(SqlDatabase &db, const KVBackupSetScope &scope, const QString &folder,
                              const QString &mpcName);
};
