#pragma once
#include "KavoraSync/Database/SyncTables.h" // kColumnFileVersion, shared with the file list

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

class SqlDatabase;

inline const QString kDedupMainTable = QStringLiteral("CHKSUM_FILE_TABLE");
inline const QString kDedupTempTable = QStringLiteral("CHKSUM_FILE_TABLE_TEMP");
inline const QString kDedupColumnOperationType = QStringLiteral("OPERATION_TYPE");
inline const QString kOperationTypeDedupInsert = QStringLiteral("INSERT");
inline const QString kOperationTypeDedupDelete = QStringLiteral("DELETE");
inline const QString kOperationTypeDedupRename = QStringLiteral("RENAME");
inline const QString kColumnChekSumFilePath = QStringLiteral("FILEPATH");
inline const QString kColumnFileCheckSum = QStringLiteral("FILE_CHKSUM");
inline const QString kColumnRepoFileVersion = QStringLiteral("FILE_REPO_VER");
inline const QString kColumnRepoStoreNumber = QStringLiteral("REPO_NO");
inline const QString kColumnBlinkRepoStore = QStringLiteral("BLINK_REPOSTORE");
inline const QString kColumnReserveOne = QStringLiteral("RESERVED1");
inline const QString kColumnReserveTwo = QStringLiteral("RESERVED2");

// The checksum database of deduplicated accounts (folder of support path 68):
// content checksum -> one relative path of the account with that content,
// its versions, repository number and soft-link flag. Written only through
// dated journals that a merge folds into the master "<folder>/<user>.tr".
// Records are 8 texts: FILEPATH, FILE_CHKSUM, FILE_VER, FILE_REPO_VER,
// REPO_NO, BLINK_REPOSTORE, RESERVED1, RESERVED2 (the journal adds the
// operation type).
class KVDeDupDataBaseWraper
{
public:
    KVDeDupDataBaseWraper();
    ~KVDeDupDataBaseWraper();
    KVDeDupDataBaseWraper(const KVDeDupDataBaseWraper &) = delete;
    KVDeDupDataBaseWraper &operator=(const KVDeDupDataBaseWraper &) = delete;

    // listingCGI true: the master; false: a new journal of the folder.
    bool initializeDatabaseAtPath(const QString &folder, const QString &name, bool listingCGI, QString *error = nullptr);
    void openDatabaseAtPath(const QString &folder, const QString &fileName, QString *error = nullptr);
    bool insertRecord(const QVariantList &record, bool listingCGI, QString *error = nullptr);
    bool renameRecord(const QVariantList &record, bool listingCGI, QString *error = nullptr);
    bool deleteRecord(const QString &path, bool listingCGI, QString *error = nullptr);
    bool insertValues(const QVariantList &values, const QString &table, QString *error = nullptr);
    void beginTransaction();
    void commitTransaction();
    void unInitializeDatabase(QString *error = nullptr);
    void removeDataBaseAtPath(const QString &path);
    void removeDataBase(QString *error = nullptr);

    // Merges the open journal into the master of the user in the folder.
    // False (with the error) when the journal was not taken in.
    bool updateMasterDatabaseWorker(const QString &folder, const QString &user, QString *error = nullptr);

    // {"file", "ver", "repoNum"}; all "" when nothing matches.
    static QVariantMap queryFileNameForGivenCheckSum(const QString &checksum, const QString &folder, const QString &user);
    static bool isBlinkRepoStoreOFDedupFileStatusIsOne(const QString &path, const QString &folder, const QString &user);

private:
    bool fail(QString *error);
    void dropConnection();
    bool mergeRow(SqlDatabase &master, const QVariantList &row);

    std::unique_ptr<SqlDatabase> mDatabase;
    QString mPath;
    bool mOpenJournal = false;
    QString mLastError;
};
