#pragma once
#include <QString>
#include <QStringView>
#include <QStringList>
#include <QVariantList>

#include <QList>
#include <optional>

class SqlDatabase;
struct KVBackupSetScope;

// One file row to write: the typed form of {"filePath", "LMD", "fileSize",
// "isExcluded"}, which a walk can build without a map per file.
struct KVFileRecord
{
    QString filePath;
    QString lmd;
    qint64 fileSize = 0;
    int isExcluded = 0;
};

// A file row made ready for the writer: the stored forms of its folder and
// name worked out from the path. Every row of every account goes through the
// one writer thread, so a batch is made ready on its caller's thread, and
// the writer only looks the folder up and binds.
struct KVPreparedFileRow
{
    QString folder;     // standard path of the folder that holds the file
    QString quotedName; // the name as stored ('name')
    QString thumb;      // "1" for a supported image, else "0"
    QString lmd;
    qint64 fileSize = 0;
    int isExcluded = 0;
};
using KVPreparedFileRows = QList<KVPreparedFileRow>;

// Writers of file rows from enumeration: inserts with their folder chains,
// deletions and renames. They run on the caller's handle inside the caller's
// transaction and never stop a batch for one failed record.
class KVFileRowWriter
{
public:
    // File records {"filePath", "LMD", "fileSize", "isExcluded"}; the
    // single-computer layout. Always true.
    static bool insertRecords(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &records);
    // The same in the multi-computer layout, with this computer's name.
    static bool insertRecordsForComputer(SqlDatabase &db, const KVBackupSetScope &scope,
                                         const QVariantList &records, const QString &mpcName);
    // Either of the two, by the layout of the scope's account.
    static bool insertRecordsInLayout(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &records);
    static bool insertRecordsInLayout(SqlDatabase &db, const KVBackupSetScope &scope, const QList<KVFileRecord> &records);
    static bool insertRecordsInLayout(SqlDatabase &db, const KVBackupSetScope &scope, const KVPreparedFileRows &rows);
    static QList<KVFileRecord> typedRecords(const QVariantList &records);
    // The records' rows in the form the writer takes; a record whose path is
    // not absolute, or is the root, has none. Rows of one folder share one
    // folder text.
    static KVPreparedFileRows preparedRows(const QList<KVFileRecord> &records);
    // The root folder row of a computer, when it has none.
    static void addRootForComputer(SqlDatabase &db, const QString &mpcName);
    static bool deleteAllRecords(SqlDatabase &db, const KVBackupSetScope &scope);
    // A folder on disk loses the file rows of itself and every folder below;
    // anything else loses its own row. True once one statement succeeded.
    static bool deleteFiles(SqlDatabase &db, const KVBackupSetScope &scope, const QStringList &paths);
    // New name for a file row in its folder; checksum dropped, pending again.
    static bool renameFile(SqlDatabase &db, const KVBackupSetScope &scope, const QString &oldPath,
                           const QString &newPath);

    // Stored prefix of a folder for LIKE ("'/a/b/" of /a/b, "'/" of /).
    static QString folderPrefix(const QString &folderPath);
    // After a refused insert: the existing row is marked pending with the
    // given date when that date is later than the stored one.
    static void markLaterDate(SqlDatabase &db, const KVBackupSetScope &scope, const QString &quotedName,
                              const QString &dirid, const QString &recordDate);

private:
    static bool insertAll(SqlDatabase &db, const KVBackupSetScope &scope, const KVPreparedFileRows &rows,
                          const QString &mpcName);
    // The DIRID of the folder's row, inserting its chain when it has none;
    // empty when it cannot be had.
    static QString folderRowOf(SqlDatabase &db, const KVBackupSetScope &scope, const QString &folder,
                               const QString &mpcName);
    // Where a file row goes: the folder row dirid, in either layout.
    struct RowPlace {
        qlonglong dirid = 0;
        bool forComputer = false;
    };
    enum class RowOutcome { Inserted, Known, Failed };
    // lookUpFirst: the row is probably there; a look-up comes before the insert.
    static RowOutcome writeFileRow(SqlDatabase &db, const KVBackupSetScope &scope, const KVPreparedFileRow &row,
                                   const RowPlace &place, bool lookUpFirst, QVariantList &values);
    // values: the insert's values, kept from row to row; only what differs is set.
    static RowOutcome insertFileRow(SqlDatabase &db, const KVBackupSetScope &scope, const KVPreparedFileRow &row,
                                    const RowPlace &place, QVariantList &values);
    // The insert's values that every row of a batch shares.
    static QVariantList sharedInsertValues(const KVBackupSetScope &scope);
    // FILE_LMD of the row ("" for NULL); none when there is no row.
    static std::optional<QString> storedDateOf(SqlDatabase &db, const KVBackupSetScope &scope,
                                               const QString &quotedName, qlonglong dirid);
    static void markLaterDate(SqlDatabase &db, const KVBackupSetScope &scope, const QString &quotedName,
                              qlonglong dirid, const QString &recordDate);
    static void markIfLater(SqlDatabase &db, const KVBackupSetScope &scope, const QString &quotedName,
                            qlonglong dirid, const QString &storedText, const QString &recordDate);
};
