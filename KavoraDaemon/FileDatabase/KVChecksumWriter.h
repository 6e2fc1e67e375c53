#pragma once
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class SqlDatabase;
struct KVBackupSetScope;

// Writers of checksums: the checksum table with its considered marks per
// backup set, and the checksum records that reach the file rows.
class KVChecksumWriter
{
public:
    // The update family: which columns a checksum record sets on an existing row.
    enum class RowUpdate {
        Checksum,                           // checksum, date, size, seek ids
        ChecksumAndConsidered,              // ... and CONSIDERED 1
        ChecksumStatusAndMarks,             // ... and status, continuous-backup and link marks
        SeekIdStatusAndMarks,               // date, size, seek ids, status and marks
        ChecksumConsideredAndBackupStatus   // checksum ..., CONSIDERED 1 and status
    };

    // Empties the checksum table (every backup set) and its marks.
    static bool deleteChecksums(SqlDatabase &db);
    // One row per checksum, taken from the backup set's file rows; existing rows stay.
    static void updateChecksumTable(SqlDatabase &db, const KVBackupSetScope &scope, const QStringList &checksums);
    // Rows for the checksums that any file row carries; existing rows stay.
    static bool insertBackupHashValues(SqlDatabase &db, const QStringList &checksums);
    // Considered mark of the listed checksums of the backup set.
    static void updateConsideredForChecksums(SqlDatabase &db, const KVBackupSetScope &scope,
                                             const QStringList &checksums, bool value);
    // Considered mark of the checksum that the file at the path carries.
    static void updateConsideredForFilePath(SqlDatabase &db, const KVBackupSetScope &scope, bool value,
                                            const QString &path);

    // Inserts each record's file row (and missing folder rows), or updates
    // the row when it exists; pauses every 500 records to leave the file to
    // enumeration. Always true.
    static bool upsertRecords(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &records,
                              bool newLineHandling, bool fromCacheDB);
    // Sets the columns of the kind on the rows that exist; never inserts.
    // The result of the last statement (true when nothing was written).
    static bool updateRows(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &records,
                           RowUpdate kind);

private:
    static bool walkFolders(SqlDatabase &db, const KVBackupSetScope &scope, const QString &folder,
                            const QVariantMap &record, bool newLineHandling);
    static void upsertRow(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantMap &record,
                          const QString &dirid);
    static void pauseAfterBatch(const KVBackupSetScope &scope, bool fromCacheDB, int naCount);
};
