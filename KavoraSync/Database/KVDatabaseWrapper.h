#pragma once
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>

class SqlDatabase;
class SyncKeptConnection;

// The access layer of the sync engine's file-list databases (plain SQLite,
// no key). It holds one current database at a time: a journal being
// written, a journal being merged, or a master opened for a sum.
//
// Master "<folder>/<user>.tr" holds FILE_TABLE (one row per file or folder);
// journals "<folder>/<stamp>.trt.progress" collect change rows in
// FILE_TABLE_TEMP and become "<stamp>.trt" when closed; the merge applies a
// closed journal to the master. Further groups: the rename/delete database,
// folder size and used quota, out-of-box journals, and the shared-folder
// database. The questions on the master are in SyncSetQueries.
//
// Failures come back as false, 0 or empty results, with the connection's
// last error text in the optional error argument.
class KVDatabaseWrapper
{
public:
    KVDatabaseWrapper();
    ~KVDatabaseWrapper();
    KVDatabaseWrapper(const KVDatabaseWrapper &) = delete;
    KVDatabaseWrapper &operator=(const KVDatabaseWrapper &) = delete;

    // ---- opening and closing
    // listingCGI non-zero: the master "<folder>/<name>.tr" with FILE_TABLE;
    // zero: a new journal in the folder with FILE_TABLE_TEMP (name unused).
    // Without an error argument the result is true whatever happened.
    bool initializeDatabaseAtPath(const QString &folder, const QString &name, int listingCGI,
                                  QString *error = nullptr);
    // The same with the older 9/11-column layout; atFilePath receives the path.
    bool initializeDatabaseAtPathFor1000(const QString &folder, const QString &name, int listingCGI,
                                         QString *error, QString *atFilePath);
    // A new out-of-box journal ("<stamp>.obt.progress", FILE_TABLE_OBTEMP).
    bool initializeOBDatabaseAtPath(const QString &folder, const QString &name);
    // Opens "<folder>/<fileName>" (created when missing); an empty name
    // reopens the current path.
    void openDatabaseAtPath(const QString &folder, const QString &fileName, QString *error = nullptr);
    // Closes the current database; an open journal becomes a closed one.
    void unInitializeDatabase(QString *error = nullptr);
    // The journals opened from now on are written and closed without
    // waiting for the disk, for rows that a later step makes durable (the
    // master's sync after the merge).
    void writeJournalsWithoutDiskWaits() { mJournalDiskWaits = false; }
    // Closes and deletes the current database file.
    void removeDataBase(QString *error = nullptr);
    // Closes the current database and deletes the file at path.
    void removeDataBaseAtPath(const QString &path);
    void closeDatabase(QString *error = nullptr);

    // ---- record writers (main and journal tables)
    bool insertValues(const QVariantList &values, const QString &table, QString *error = nullptr);
    bool insertRecord(const QVariantList &record, bool shouldEncrypt, int listingCGI, QString *error = nullptr);
    bool updateRecord(const QVariantList &record, bool shouldEncrypt, int listingCGI, QString *error = nullptr);
    bool renameRecord(const QVariantList &record, bool shouldEncrypt, int listingCGI, QString *error = nullptr);
    bool deleteRecord(const QString &path, bool shouldEncrypt, int listingCGI, QString *error = nullptr);

    // ---- out-of-box record writers (on the open out-of-box journal)
    bool insertValuesIntoOBTable(const QVariantList &values);
    bool insertRecordForOB(const QVariantList &record);
    bool updateRecordForOB(const QVariantList &record);
    bool renameRecordForOB(const QVariantList &record);
    bool deleteRecordForOB(const QString &path);

    // ---- search ("*" matches anything, SQL LIKE wildcards apply)
    bool findFirst(const QString &pattern, const QString &searchPattern, QString *itemPath,
                   QString *lstModifiedDate, QString *size, bool *fileTypeFlag, bool shouldEncrypt,
                   QString *error = nullptr);
    bool findNext(const QString &pattern, const QString &searchPattern, QString *itemPath,
                  QString *lstModifiedDate, QString *size, bool *fileTypeFlag, bool shouldEncrypt,
                  QString *error = nullptr);

    // ---- pass-throughs on the current connection (statements run as given)
    void beginTransaction();
    void commitTransaction();
    // Ends the transaction begun by beginTransaction without keeping its rows.
    void rollbackTransaction();
    double doubleForQuery(const QString &statement);
    int intForQuery(const QString &statement);
    QList<QVariantList> performQuery(const QString &statement);
    bool performUpdate(const QString &statement);
    QString lastErrorMessage() const;
    bool isGoodConnection();
    SqlDatabase *dataBaseHandle() const;
    QString currentPath() const;

    // ---- journal merge
    // Merges the current database (a closed journal) into "<folder>/<name>.tr".
    // The error receives a text when the journal was not taken in; the
    // master is then as it was and the journal must be kept.
    void updateMasterDatabaseWorker(const QString &folder, const QString &name, QString *error = nullptr);
    void updateMasterDatabase(const QString &folder, const QString &name, QString *error = nullptr);
    void mergeDatabase(const QString &journalPath, const QString &folder, const QString &name,
                       QString *error = nullptr);
    // Merges every closed journal of the folder tree, oldest first.
    bool cleanupDatabaseAtPath(const QString &folder, const QString &name, QString *error = nullptr);
    // The closed journals ("*.trt") in the folder and its subfolders, by
    // full path; journals still being written (".trt.progress") are not.
    static QStringList closedJournals(const QString &folder);
    void vacuum(const QVariant &unused, const QString &folder, const QString &name, QString *error = nullptr);
    // Merges the current out-of-box journal into FILE_TABLE_OB of the master.
    bool updateMasterDatabaseForOB(const QString &folder, const QString &name, QString *error = nullptr);
    // The merges of this wrapper reach the master through the caller's kept
    // connection (not owned; null: each merge opens the master itself).
    void mergeThrough(SyncKeptConnection *master) { mKeptMaster = master; }

    // ---- rename/delete database "<folder>/<name>.tr" (own connection each)
    void updateDBForRenameDeleteAtPath(const QString &folder, const QString &name, const QVariantList &updateValue,
                                       QString *error = nullptr);
    void deleteEntryFromRDDataBaseAtPath(const QString &folder, const QString &name, const QStringList &paths,
                                         QString *error = nullptr);
    QVariantMap queryRDDataBaseAtPath(const QString &folder, const QString &name, QString *error = nullptr);

    // ---- sums over a master
    double getFolderSize(const QString &folder, const QString &folderPath, qint64 *filesCount,
                         const QString &name, bool shouldEncrypt, QString *error = nullptr);
    double usedQuotaForUser(const QVariant &unused, const QString &folder, const QString &name,
                            const QString &rootPath, bool shouldEncrypt, QString *error = nullptr);

    // ---- shared-folder database "<folder>/workspace.tr"
    bool initializeSharedDbAtPath(const QString &folder, QString *error = nullptr);
    void unInitializeSharedDatabase(QString *error = nullptr);
    QVariantMap getRowFromSharedDbAtPath(const QString &folder, const QString &displayPath, QString *error = nullptr);
    QString getStatusFromSharedDbAtPath(const QString &folder, const QString &displayPath, QString *error = nullptr);
    QString getPermisionFromSharedDbAtPath(const QString &folder, const QString &displayPath,
                                           QString *error = nullptr);
    QString getSubbaccountFromSharedDbAtPath(const QString &folder, const QString &displayPath,
                                             QString *error = nullptr);
    QStringList getAllDisplayPathsFromSharedDbAtPath(const QString &folder, const QString &owner,
                                                     QString *error = nullptr);
    QStringList getAllDisplayPathsFromSharedDbSharedByOthersAtPath(const QString &folder, const QString &owner,
                                                                   QString *error = nullptr);
    QVariantMap getAllDisplayPathsAndSubAccountFromSharedDbAtPath(const QString &folder, const QString &owner,
                                                                  QString *error = nullptr);
    // Writes one item's row (the keys of getRowFromSharedDbAtPath; a key left
    // out leaves its column NULL), in place of any row of its display path.
    // False when the file cannot be opened or the row is not written.
    bool addRowToSharedDbAtPath(const QString &folder, const QVariantMap &row, QString *error = nullptr);

    // ---- class operations
    // The keyless path scrambler: every UTF-16 unit except ' / \ shifted.
    static QString encryptPath(const QString &path);
    static QString decryptPath(const QString &path);
    // Creates every missing folder of the path (mode 0700 for new folders).
    static void createDirectoryHierarchyAtPath(const QString &path);
    // "<folder>/<name>.tr"
    static QString masterPath(const QString &folder, const QString &name);

    // How the last merge through this wrapper ended (for the facade's
    // decision to keep, retry or set aside a journal).
    struct MergeReport
    {
        bool merged = false;
        bool journalAtFault = false;
        bool transient = false;
        QString error;
    };
    MergeReport lastMergeReport() const { return mLastMerge; }

private:
    bool openCurrent(const QString &path, QString *error);
    bool createTable(const QString &statement, QString *error);
    bool initializeJournal(const QString &folder, const QString &extension, const QString &createStatement,
                           QString *error);
    bool writeRecord(const QVariantList &record, const QString &operation, bool shouldEncrypt, int listingCGI,
                     QString *error);
    bool readSearchRow(QString *itemPath, QString *lstModifiedDate, QString *size, bool *fileTypeFlag);
    bool setError(QString *error) const;
    void dropConnection();
    double sumOverMaster(const QString &masterFile, const QString &statement, const QVariantList &binds,
                         QString *error);
    template<typename Result>
    Result withRenameDeleteDatabase(const QString &folder, const QString &name, bool createTable, QString *error,
                                    const std::function<Result(SqlDatabase &)> &work, Result failed);
    template<typename Result>
    Result withSharedDatabase(const QString &folder, QString *error,
                              const std::function<Result(SqlDatabase &)> &work, Result failed);

    bool runMerge(const QString &folder, const QString &name, bool outOfBox, QString *error);
    void compactWhenWorthIt(const QString &folder, const QString &name);

    std::unique_ptr<SqlDatabase> mDatabase;
    MergeReport mLastMerge;
    QString mdbPath;
    bool mOpenJournal = false;
    bool mJournalDiskWaits = true;
    QList<QVariantList> mSearchResultSet;
    int mSearchIndex = -1;
    QString mLastError;
    SyncKeptConnection *mKeptMaster = nullptr;
};
