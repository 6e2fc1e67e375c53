#pragma once
#include <QStringList>
#include <QStringView>
#include <QVariantList>
#include <QVariantMap>

class SqlDatabase;
struct KVBackupSetScope;

// A listed file made ready to be marked: its standard path (the caller's
// own text when it is standard already) and where its folder ends. Every
// mark of every account goes through the one writer thread, so a list is
// cleaned and grouped by folder on its caller's thread, and the writer only
// looks each folder up, quotes the names and binds. A mark holds no text of
// its own: a list of many thousand files costs little more than the list.
struct KVPreparedMark
{
    QString path;
    qsizetype folderLength = -1; // -1: the path names no folder

    QStringView folder() const { return folderLength < 0 ? QStringView() : QStringView(path).left(folderLength); }
    QString quotedName() const;
};
// Marks of one folder follow each other.
using KVPreparedMarks = QList<KVPreparedMark>;

// Writers of the marks on file rows: backup status, the continuous-backup
// mark, exclusion and the considered marks of deduplication.
class KVMarkWriter
{
public:
    // BACKUP_STATUS of the listed files (for account type 1 also clearing
    // CONSIDERED and LINK_CONSIDERED); missing folder rows are added in the
    // single-computer layout. Result of the last statement run.
    static bool updateStatus(SqlDatabase &db, const KVBackupSetScope &scope, const QStringList &paths, bool status);
    static bool updateStatus(SqlDatabase &db, const KVBackupSetScope &scope, const KVPreparedMarks &marks, bool status);
    // BACKUP_STATUS and CDP_CONSIDERED of the listed files, both to the status.
    static bool updateCDPStatus(SqlDatabase &db, const KVBackupSetScope &scope, const QStringList &paths,
                                bool status);
    static bool updateCDPStatus(SqlDatabase &db, const KVBackupSetScope &scope, const KVPreparedMarks &marks,
                                bool status);
    // The listed files in the form the writer takes, grouped by folder; an
    // empty path has none.
    static KVPreparedMarks preparedMarks(const QStringList &paths);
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
    // The names of one folder that one marking statement takes together,
    // with the status and the set bound before them.
    class FolderNames
    {
    public:
        FolderNames(bool status, const QString &setName);
        bool isEmpty() const { return mCount == 0; }
        // Whether a file of the folder dirid joins these names without a write first.
        bool takes(qlonglong dirid) const;
        void add(qlonglong dirid, const QString &quotedName);
        // Runs sql for the names and forgets them; each name is recorded
        // as failed when the statement fails.
        bool write(SqlDatabase &db, const QString &sql, const KVBackupSetScope &scope);

    private:
        static constexpr qsizetype kFirstName = 3;
        QVariantList mBinds;
        qlonglong mDirid = 0;
        qsizetype mCount = 0;
    };

    // The marks of one folder whose row is found: its DIRID and where its
    // marks lie in the prepared list.
    struct FolderMarks {
        qlonglong dirid;
        qsizetype first;
        qsizetype end;
    };
    // The folders of the prepared marks that have (or, in the single-computer
    // layout, are given) rows, in the order listed, until a stop.
    static QList<FolderMarks> foldersOf(SqlDatabase &db, const KVBackupSetScope &scope, const KVPreparedMarks &marks);
    static bool updateMarks(SqlDatabase &db, const KVBackupSetScope &scope, const KVPreparedMarks &marks,
                            const QString &sql, bool status);
    static QString folderIdOf(SqlDatabase &db, const KVBackupSetScope &scope, const QString &folder,
                              const QString &mpcName);
};
