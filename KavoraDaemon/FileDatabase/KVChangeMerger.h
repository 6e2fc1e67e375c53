#pragma once
#include <QHash>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

class SqlDatabase;
struct KVBackupSetScope;

// Merges of continuous-backup change records into the file rows: created,
// changed and deleted files, renames and moves. A renamed or moved file keeps
// its row; deduplicating accounts also keep its checksum and get the
// continuous-backup mark instead. Workers run on the caller's handle inside
// the caller's transaction.
class KVChangeMerger
{
public:
    static bool mergeCreations(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &changes);
    static bool mergeContentChanges(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &changes);
    static bool mergeDeletions(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &changes);
    static bool mergeRenames(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &changes,
                             bool deduplicating);
    static bool mergeParentRenames(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &changes,
                                   bool deduplicating);

    // Removes the file's row named by a change record; false when stopped or unknown.
    static bool deleteThroughRecord(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantMap &change);
    static bool deleteFileByPath(SqlDatabase &db, const KVBackupSetScope &scope, const QString &path);
    static bool fileExistsByName(SqlDatabase &db, const KVBackupSetScope &scope, const QString &path);
    // A row with the record's checksum and seek ids (and, up to 1 MiB, its date and size).
    static bool fileWithSameDataExists(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantMap &record);

private:
    using FolderIds = QHash<QString, QString>;
    static QString folderIdStep(SqlDatabase &db, const KVBackupSetScope &scope, const QString &folder,
                                FolderIds &cache);
    static QString insertedFolderId(SqlDatabase &db, const KVBackupSetScope &scope, const QString &folder);
    // The frame of both rename merges: the old folder of each record, then its step.
    using RenameStep = std::function<bool(const QVariantMap &change, const QString &oldFolderId)>;
    static bool forEachRename(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &changes,
                              const RenameStep &step);
    static bool renameOne(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantMap &change,
                          const QString &oldFolderId, bool deduplicating);
    static bool parentRenameOne(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantMap &change,
                                const QString &oldFolderId, bool deduplicating);
    // The values of one folder move from the new and the old DIRID.
    using MoveValues = std::function<QVariantList(const QString &newId, const QString &oldId)>;
    static bool moveFoldersBelow(SqlDatabase &db, const KVBackupSetScope &scope, const QString &oldFolder,
                                 const QString &newFolder, const QString &statement, const MoveValues &values);
};
