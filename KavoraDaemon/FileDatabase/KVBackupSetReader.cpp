#include "KavoraDaemon/FileDatabase/KVBackupSetReader.h"

#include "KavoraDaemon/FileDatabase/KVFileRowWriter.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

namespace {

const QString kOnlineSetType = QStringLiteral("Online");
const QString kPath = QStringLiteral("FILE_PATH");
const QString kFileSizeColumn = QStringLiteral("FILE_SIZE");

// Where the columns of a fetched record stand in a statement's column list
// (-1: not selected).
struct Columns {
    int name, folder, lmd, size, checksum, seekId, folderSeekId, fullPathSeekId;
};

// Columns "trfile.NAME, trfolder.NAME, FILE_LMD, FILE_SIZE, HASH_VALUE, SEEK_ID,
// trfolder.SEEK_ID, FULLPATHSEEK_ID", the order most fetches use.
constexpr Columns kRecordColumns{0, 1, 2, 3, 4, 5, 6, 7};

QVariantMap fetchedRecord(const QVariantList &row, const Columns &c, const QString &checksum = QString())
{
    QVariantMap record;
    record.insert(kPath, KVStoredForms::fullPath(row.value(c.folder).toString(), row.value(c.name).toString()));
    record.insert(QStringLiteral("CHECKSUM_FILELMD"), row.value(c.lmd).toString());
    record.insert(kFileSizeColumn, row.value(c.size).toLongLong());
    record.insert(QStringLiteral("CHECKSUM_VALUE"), c.checksum >= 0 ? row.value(c.checksum).toString() : checksum);
    record.insert(QStringLiteral("CHECKSUM_FILESEEKID"), row.value(c.seekId).toString());
    record.insert(QStringLiteral("CHECKSUM_FOLDERSEEKID"), row.value(c.folderSeekId).toString());
    record.insert(QStringLiteral("CHECKSUM_FULLPATHSEEKID"), row.value(c.fullPathSeekId).toString());
    return record;
}

QVariantList records(const QList<QVariantList> &rows, const Columns &columns, QStringList *paths,
                     const QString &checksum = QString())
{
    QVariantList result;
    for (const QVariantList &row : rows) {
        const QVariantMap record = fetchedRecord(row, columns, checksum);
        paths->append(record.value(kPath).toString());
        result.append(record);
    }
    return result;
}

QString setNameForType(const QString &profileName, const QString &backupType)
{
    return (backupType == kOnlineSetType ? QStringLiteral("Default Backupset_") : QStringLiteral("Local Backupset_"))
           + profileName;
}

// Rows of (rowid, folder NAME, file NAME): their full paths, then the last rowid.
QVariantList pathsWithLastRowId(const QList<QVariantList> &rows)
{
    QVariantList result;
    for (const QVariantList &row : rows)
        result.append(KVStoredForms::fullPath(row.value(1).toString(), row.value(2).toString()));
    if (!rows.isEmpty())
        result.append(rows.last().value(0).toLongLong());
    return result;
}

QVariantMap excludedByPath(const QList<QVariantList> &rows)
{
    QVariantMap page;
    for (const QVariantList &row : rows)
        page.insert(KVStoredForms::fullPath(row.value(0).toString(), row.value(1).toString()), row.value(2).toInt());
    return page;
}

QString detailsText(const QList<QVariantList> &rows, const QString &format)
{
    QString text;
    for (const QVariantList &row : rows) {
        text += format.arg(row.value(0).toString(), row.value(1).toString(), QString::number(row.value(2).toInt()),
                           QString::number(row.value(3).toInt()));
    }
    return text;
}

} // namespace

QVariantMap KVBackupSetReader::pendingFilesPage(SqlDatabase &db, const QString &profileName,
                                                const QString &backupType, qint64 lastRowId)
{
    const int pageSize = backupType == kOnlineSetType ? 4000 : 5000;
    const auto rows = db.query(
        QStringLiteral("SELECT trfile.NAME ,trfolder.NAME ,trfile.FILE_LMD, trfile.FILE_SIZE, HASH_VALUE,"
                       "trfile.SEEK_ID,trfolder.SEEK_ID,trfile.FULLPATHSEEK_ID ,trfile.rowid FROM trfile INNER JOIN "
                       "trfolder ON trfile.DIRID = trfolder.DIRID AND trfile.BKSET_NAME = ? AND trfile.HASH_VALUE != ? "
                       "AND trfile.EXCLUDED = 0 AND trfile.BACKUP_STATUS = 1  AND trfile.rowid > ? "
                       "ORDER BY trfile.rowid LIMIT ?"),
        {setNameForType(profileName, backupType), QStringLiteral(""), lastRowId, pageSize});
    QVariantMap page;
    qint64 total = 0;
    for (const QVariantList &row : rows) {
        const QVariantMap record = fetchedRecord(row, kRecordColumns);
        total += record.value(kFileSizeColumn).toLongLong();
        page.insert(record.value(kPath).toString(), record);
    }
    if (!rows.isEmpty())
        page.insert(QStringLiteral("ROW_ID"), rows.last().value(8).toLongLong());
    if (total != 0)
        page.insert(QStringLiteral("TOTAL_FILE_SIZE"), total);
    return page;
}

QVariantMap KVBackupSetReader::exclusionPage(SqlDatabase &db, const QString &backupSetName, qint64 offset)
{
    return excludedByPath(db.query(
        QStringLiteral("SELECT trfolder.NAME,trfile.NAME ,trfile.EXCLUDED FROM trfile INNER JOIN trfolder ON "
                       "trfile.DIRID = trfolder.DIRID AND trfile.BKSET_NAME = ?  LIMIT ? OFFSET ? "),
        {backupSetName, 5000, offset}));
}

QVariantMap KVBackupSetReader::exclusionPageForFolder(SqlDatabase &db, const QString &backupSetName, qint64 offset,
                                                      const QString &folderPath)
{
    return excludedByPath(db.query(
        QStringLiteral("SELECT trfolder.NAME,trfile.NAME ,trfile.EXCLUDED FROM trfile INNER JOIN trfolder ON "
                       "trfile.DIRID = trfolder.DIRID AND trfile.BKSET_NAME = ? AND trfolder.NAME LIKE ? ESCAPE '\\'  "
                       "LIMIT ? OFFSET ? "),
        {backupSetName, KVStoredForms::likePrefix(KVFileRowWriter::folderPrefix(folderPath)), 5000, offset}));
}

QString KVBackupSetReader::detailsOfFilesForDedupUser(SqlDatabase &db, const QString &backupSetName)
{
    const auto rows = db.query(QStringLiteral("SELECT NAME ,HASH_VALUE, CONSIDERED, BACKUP_STATUS  FROM trfile "
                                              "WHERE BKSET_NAME = ? AND EXCLUDED = ? AND HASH_VALUE = ?"),
                               {backupSetName, 0, QStringLiteral("")});
    return QStringLiteral("Unexpected Error For Files ::\n%1\n")
        .arg(detailsText(rows, QStringLiteral("Name: %1 Hash_Value: %2 Consider: %3 Backup_Stasus: %4\n")));
}

QString KVBackupSetReader::detailsOfFiles(SqlDatabase &db, const QString &backupSetName)
{
    const auto rows = db.query(QStringLiteral("SELECT NAME ,HASH_VALUE, CONSIDERED, BACKUP_STATUS  FROM trfile "
                                              "WHERE BKSET_NAME = ? AND EXCLUDED = ? AND (HASH_VALUE = ? OR CONSIDERED = ?)"),
                               {backupSetName, 0, QStringLiteral(""), 0});
    return QStringLiteral("Unexpected Error For Files :: %1\n")
        .arg(detailsText(rows, QStringLiteral("Name: %1Hash_Value: %2Consider: %3Backup_Stasus: %4\n")));
}

QVariantList KVBackupSetReader::checksumCalculationPage(SqlDatabase &db, const QString &backupSetName,
                                                        qint64 lastRowId, bool pendingOnly)
{
    if (pendingOnly) {
        return pathsWithLastRowId(db.query(
            QStringLiteral("SELECT trfile.rowid,trfolder.NAME,trfile.NAME FROM trfile INNER JOIN trfolder ON "
                           "trfile.DIRID = trfolder.DIRID AND  trfile.HASH_VALUE = ? AND trfile.BKSET_NAME = ? AND "
                           "trfile.BACKUP_STATUS = ? AND trfile.rowid > ? ORDER BY trfile.rowid LIMIT ?"),
            {QStringLiteral(""), backupSetName, 1, lastRowId, 4000}));
    }
    return pathsWithLastRowId(db.query(
        QStringLiteral("SELECT trfile.rowid,trfolder.NAME,trfile.NAME FROM trfile INNER JOIN trfolder ON "
                       "trfile.DIRID = trfolder.DIRID  AND trfile.HASH_VALUE = ? AND trfile.BKSET_NAME = ? AND "
                       "trfile.rowid > ? ORDER BY trfile.rowid LIMIT ?"),
        {QStringLiteral(""), backupSetName, lastRowId, 4000}));
}

QVariantList KVBackupSetReader::checksumCalculationPageForDedup(SqlDatabase &db, const QString &backupSetName,
                                                                qint64 lastRowId)
{
    return pathsWithLastRowId(db.query(
        QStringLiteral("SELECT trfile.rowid,trfolder.NAME,trfile.NAME FROM trfile INNER JOIN trfolder ON "
                       "trfile.DIRID = trfolder.DIRID AND trfile.BKSET_NAME = ? AND trfile.CDP_CONSIDERED = ? AND "
                       "trfile.rowid > ? ORDER BY trfile.rowid LIMIT ?"),
        {backupSetName, 1, lastRowId, 4000}));
}

QVariantList KVBackupSetReader::cacheDBPage(SqlDatabase &db, const QString &backupSetName, qint64 lastRowId)
{
    const auto rows = db.query(
        QStringLiteral("SELECT trfile.rowid,trfolder.name,trfile.name,trfile.name||':'||trfolder.name||':'||"
                       "trfile.FILE_SIZE||':'||trfile.FILE_LMD as LMDString FROM trfile INNER JOIN trfolder ON "
                       "trfile.DIRID = trfolder.DIRID  AND trfile.HASH_VALUE = ? AND trfile.BKSET_NAME = ? AND "
                       "trfile.rowid > ? ORDER BY trfile.rowid LIMIT ?"),
        {QStringLiteral(""), backupSetName, lastRowId, 4000});
    QVariantMap byPath;
    for (const QVariantList &row : rows)
        byPath.insert(KVStoredForms::fullPath(row.value(1).toString(), row.value(2).toString()), row.value(3).toString());
    QVariantList result{byPath};
    if (!rows.isEmpty())
        result.append(rows.last().value(0).toLongLong());
    return result;
}

QVariantMap KVBackupSetReader::singleFilePerChecksum(SqlDatabase &db, const QString &backupSetName,
                                                     const QStringList &checksums, QStringList *paths)
{
    QVariantMap byChecksum;
    // One statement per chunk of checksums; LIMIT is the number of checksums of the chunk.
    constexpr qsizetype kChunk = 400;
    for (qsizetype start = 0; start < checksums.size(); start += kChunk) {
        const QStringList chunk = checksums.mid(start, kChunk);
        const auto rows = db.query(
            QStringLiteral("SELECT trfile.NAME ,trfolder.NAME ,trfile.FILE_LMD, trfile.FILE_SIZE, HASH_VALUE,"
                           "trfile.SEEK_ID,trfolder.SEEK_ID,trfile.FULLPATHSEEK_ID FROM trfile INNER JOIN trfolder on "
                           "trfile.DIRID = trfolder.DIRID WHERE HASH_VALUE IN (%1) AND trfile.BKSET_NAME = ? AND "
                           "EXCLUDED = ? AND CONSIDERED = ? GROUP BY HASH_VALUE LIMIT ?")
                .arg(KVStoredForms::placeholders(chunk.size())),
            QVariant(chunk).toList() + QVariantList{backupSetName, 0, 0, chunk.size()});
        for (const QVariant &record : records(rows, kRecordColumns, paths)) {
            const QVariantMap map = record.toMap();
            byChecksum.insert(map.value(QStringLiteral("CHECKSUM_VALUE")).toString(), map);
        }
    }
    return byChecksum;
}

QVariantList KVBackupSetReader::allFilesForChecksum(SqlDatabase &db, const QString &backupSetName,
                                                    const QString &checksum, QStringList *paths)
{
    const auto rows = db.query(
        QStringLiteral("SELECT trfile.NAME ,trfolder.NAME ,trfile.FILE_LMD, trfile.FILE_SIZE, trfile.SEEK_ID, "
                       "trfolder.SEEK_ID,trfile.FULLPATHSEEK_ID FROM trfile JOIN trfolder on trfile.DIRID=trfolder.DIRID "
                       "WHERE HASH_VALUE =? AND BKSET_NAME = ? AND EXCLUDED = ? AND CONSIDERED = ? "),
        {checksum, backupSetName, 0, 0});
    return records(rows, Columns{0, 1, 2, 3, -1, 4, 5, 6}, paths, checksum);
}

QVariantList KVBackupSetReader::allFilesForChecksums(SqlDatabase &db, const QString &backupSetName,
                                                     const QStringList &checksums, QStringList *paths)
{
    const auto rows = KVStoredForms::queryForList(
        db,
        QStringLiteral("SELECT trfile.NAME, trfolder.NAME, trfile.HASH_VALUE, trfile.FILE_LMD, trfile.FILE_SIZE, "
                       "trfile.SEEK_ID, trfolder.SEEK_ID , trfile.FULLPATHSEEK_ID FROM trfile JOIN trfolder on "
                       "trfile.DIRID=trfolder.DIRID WHERE HASH_VALUE IN (%1) AND BKSET_NAME = ? AND EXCLUDED = ? AND "
                       "CONSIDERED = ? "),
        {}, QVariant(checksums).toList(), {backupSetName, 0, 0});
    return records(rows, Columns{0, 1, 3, 4, 2, 5, 6, 7}, paths);
}

QVariantList KVBackupSetReader::zeroByteFiles(SqlDatabase &db, const QString &backupSetName, QStringList *paths)
{
    const auto rows = db.query(
        QStringLiteral("SELECT trfile.NAME ,trfolder.NAME ,trfile.FILE_LMD, trfile.FILE_SIZE, HASH_VALUE,"
                       "trfile.SEEK_ID,trfolder.SEEK_ID, trfile.FULLPATHSEEK_ID FROM trfile INNER JOIN trfolder on "
                       "trfile.DIRID = trfolder.DIRID WHERE HASH_VALUE = ? AND trfile.BKSET_NAME = ? AND EXCLUDED = ? "
                       "AND CONSIDERED = ? LIMIT ?"),
        {QStringLiteral("000000000000000000000000000000NA"), backupSetName, 0, 0, 1000});
    return records(rows, kRecordColumns, paths);
}

QStringList KVBackupSetReader::unconsideredChecksums(SqlDatabase &db, const QString &backupSetName, qint64 offset)
{
    QStringList checksums;
    for (const QVariantList &row :
         db.query(QStringLiteral("SELECT HASH_VALUE FROM trchecksum_mark WHERE BKSET_NAME = ? AND CONSIDERED = ? "
                                 "LIMIT ? OFFSET ? "),
                  {backupSetName, 0, 1000, offset}))
        checksums.append(row.value(0).toString());
    return checksums;
}

QString KVBackupSetReader::checksumForFile(SqlDatabase &db, const QString &backupSetName, const QString &path)
{
    const auto rows = db.query(QStringLiteral("SELECT trfile.HASH_VALUE FROM trfile JOIN trfolder ON "
                                              "trfile.DIRID=trfolder.DIRID WHERE BKSET_NAME = ? AND trfile.NAME = ? AND "
                                              "trfolder.NAME = ?"),
                               {backupSetName, KVStoredForms::quotedName(path), KVStoredForms::quotedParentFolder(path)});
    return rows.isEmpty() ? QStringLiteral("") : rows.last().value(0).toString();
}

qint64 KVBackupSetReader::count(SqlDatabase &db, const QString &sql, const QVariantList &values)
{
    return db.scalar(sql, values).toLongLong();
}

QVariantMap KVBackupSetReader::countAndSize(SqlDatabase &db, const QString &sql, const QVariantList &values)
{
    const auto rows = db.query(sql, values);
    if (rows.isEmpty())
        return {};
    return {{QStringLiteral("fileCount"), rows.last().value(0).toLongLong()},
            {QStringLiteral("fileSize"), rows.last().value(1).toLongLong()}};
}

QVariantList KVBackupSetReader::syncFileDetails(SqlDatabase &db, const QString &backupSetName)
{
    QVariantList details;
    for (const QVariantList &row :
         db.query(QStringLiteral("SELECT trfile.NAME, trfolder.NAME, trfile.FILE_SIZE FROM trfile INNER JOIN trfolder "
                                 "ON trfile.DIRID = trfolder.DIRID AND trfile.BKSET_NAME = ? AND trfile.BACKUP_STATUS = ? "
                                 "AND EXCLUDED = ?"),
                  {backupSetName, 0, 0})) {
        details.append(QVariantMap{{QStringLiteral("filePath"),
                                    KVStoredForms::fullPath(row.value(1).toString(), row.value(0).toString())},
                                   {QStringLiteral("fileSize"), row.value(2).toLongLong()}});
    }
    return details;
}

QStringList KVBackupSetReader::filesFailedToBackup(SqlDatabase &db, const QString &backupSetName)
{
    QStringList lines;
    for (const QVariantList &row :
         db.query(QStringLiteral("SELECT trfile.NAME ,trfolder.NAME ,trfile.CONSIDERED,trfile.HASH_VALUE FROM trfile "
                                 "INNER JOIN trfolder ON trfile.DIRID = trfolder.DIRID AND trfile.BACKUP_STATUS = ? AND "
                                 "trfile.BKSET_NAME = ? AND EXCLUDED = ? "),
                  {1, backupSetName, 0})) {
        lines.append(QStringLiteral("%1%2 Hash value %3 considered %4")
                         .arg(KVStoredForms::unquoted(row.value(1).toString()),
                              KVStoredForms::unquoted(row.value(0).toString()), row.value(3).toString(),
                              row.value(2).toString()));
    }
    return lines;
}

QStringList KVBackupSetReader::filesFailedForConsidered(SqlDatabase &db, const QString &backupSetName)
{
    QStringList paths;
    for (const QVariantList &row :
         db.query(QStringLiteral("SELECT trfile.NAME ,trfolder.NAME FROM trfile INNER JOIN trfolder ON trfile.DIRID = "
                                 "trfolder.DIRID AND (trfile.CONSIDERED = ? OR trfile.HASH_VALUE = ?)AND "
                                 "trfile.BKSET_NAME = ? AND EXCLUDED = ? "),
                  {0, QStringLiteral(""), backupSetName, 0}))
        paths.append(KVStoredForms::fullPath(row.value(1).toString(), row.value(0).toString()));
    return paths;
}

QVariantMap KVBackupSetReader::consideredFilesPage(SqlDatabase &db, const QString &backupSetName, qint64 lastRowId,
                                                   bool pendingOnly)
{
    const QString sql = QStringLiteral(
        "SELECT trfile.NAME ,trfolder.NAME ,trfile.FILE_LMD, trfile.FILE_SIZE, HASH_VALUE,BACKUP_STATUS,"
        "trfile.SEEK_ID,trfolder.SEEK_ID,trfile.FULLPATHSEEK_ID ,trfile.rowid FROM trfile INNER JOIN trfolder ON "
        "trfile.DIRID = trfolder.DIRID AND trfile.BKSET_NAME = ? AND trfile.HASH_VALUE != ? AND trfile.EXCLUDED = 0  "
        "AND CONSIDERED = 1%1 AND trfile.rowid > ? LIMIT ?");
    const auto rows = db.query(sql.arg(pendingOnly ? QStringLiteral(" AND BACKUP_STATUS = 1") : QString()),
                               {backupSetName, QStringLiteral(""), lastRowId, 4000});
    QVariantList pending;
    QVariantList backedUp;
    quint64 highest = quint64(qMax<qint64>(lastRowId, 0));
    quint64 total = 0;
    for (const QVariantList &row : rows) {
        QVariantMap record = fetchedRecord(row, Columns{0, 1, 2, 3, 4, 6, 7, 8});
        const int status = row.value(5).toInt();
        record.insert(QStringLiteral("BACKUP_STATUS"), status);
        total += quint64(record.value(kFileSizeColumn).toLongLong());
        (status != 0 ? pending : backedUp).append(record);
        highest = qMax(highest, quint64(row.value(9).toLongLong()));
    }
    QVariantMap page{{QStringLiteral("ROW_ID"), highest}};
    if (!pending.isEmpty())
        page.insert(QStringLiteral("AllFiles"), pending);
    if (!backedUp.isEmpty())
        page.insert(QStringLiteral("SYNC_TOTAL_FILE_COUNT"), backedUp);
    if (total != 0)
        page.insert(QStringLiteral("TOTAL_FILE_SIZE"), total);
    return page;
}

QVariantList KVBackupSetReader::dedupUserPage(SqlDatabase &db, const QString &profileName, const QString &backupType,
                                              qint64 offset)
{
    QVariantList files;
    for (const QVariantList &row :
         db.query(QStringLiteral("SELECT trfolder.NAME,trfile.NAME ,trfile.FILE_SIZE FROM trfile INNER JOIN trfolder "
                                 "ON trfile.DIRID = trfolder.DIRID AND trfile.BACKUP_STATUS = ? AND trfile.BKSET_NAME = ? "
                                 "AND trfile.CONSIDERED = ? LIMIT ? OFFSET ? "),
                  {1, setNameForType(profileName, backupType), 0, backupType == kOnlineSetType ? 1000 : 5000, offset})) {
        files.append(QVariantMap{{kPath, KVStoredForms::fullPath(row.value(0).toString(), row.value(1).toString())},
                                 {kFileSizeColumn, row.value(2)}});
    }
    return files;
}

QVariantMap KVBackupSetReader::filesWithDirid(SqlDatabase &db, const QString &backupSetName, int dirid)
{
    QVariantMap checksums;
    for (const QVariantList &row : db.query(QStringLiteral("SELECT NAME, HASH_VALUE from trfile WHERE DIRID = ? AND "
                                                           "BKSET_NAME = ?"),
                                            {QString::number(dirid), backupSetName})) {
        const QString name = KVStoredForms::unquoted(row.value(0).toString());
        const QString checksum = row.value(1).toString();
        if (checksum.isEmpty())
            checksums.remove(name);
        else
            checksums.insert(name, checksum);
    }
    return checksums;
}

QVariantMap KVBackupSetReader::masterRecordsPage(SqlDatabase &db, const QString &backupSetName, qint64 lastRowId,
                                                 bool pendingOnly, bool continuousOnly)
{
    const QString filter = continuousOnly ? QStringLiteral(" AND CDP_CONSIDERED = 1")
                                          : (pendingOnly ? QStringLiteral(" AND BACKUP_STATUS = 1") : QString());
    const auto rows = db.query(
        QStringLiteral("SELECT trfile.NAME ,trfolder.NAME ,trfile.FILE_LMD, trfile.FILE_SIZE, HASH_VALUE,"
                       "trfile.SEEK_ID,trfolder.SEEK_ID,trfile.FULLPATHSEEK_ID,BACKUP_STATUS ,trfile.rowid FROM trfile "
                       "INNER JOIN trfolder ON trfile.DIRID = trfolder.DIRID AND trfile.BKSET_NAME = ? AND "
                       "trfile.HASH_VALUE != ? AND trfile.EXCLUDED = 0%1 AND trfile.rowid > ? ORDER BY trfile.rowid "
                       "LIMIT ?")
            .arg(filter),
        {backupSetName, QStringLiteral(""), lastRowId, 4000});
    QVariantMap unique;
    QVariantMap duplicates;
    QVariantList unlinkable;
    QVariantList backedUp;
    quint64 highest = quint64(qMax<qint64>(lastRowId, 0));
    quint64 total = 0;
    for (const QVariantList &row : rows) {
        QVariantMap record = fetchedRecord(row, kRecordColumns);
        if (row.value(6).isNull())
            record.insert(QStringLiteral("CHECKSUM_FOLDERSEEKID"), QStringLiteral("NA"));
        const int status = row.value(8).toInt();
        record.insert(QStringLiteral("BACKUP_STATUS"), status);
        total += quint64(record.value(kFileSizeColumn).toLongLong());
        highest = qMax(highest, quint64(row.value(9).toLongLong()));
        const QString checksum = record.value(QStringLiteral("CHECKSUM_VALUE")).toString();
        const QString path = record.value(kPath).toString();
        if (status == 0)
            backedUp.append(record);
        else if (checksum == QLatin1String("NA") || path.contains(QLatin1Char(':')) || path.contains(QLatin1Char('$')))
            unlinkable.append(record);
        else if (!unique.contains(checksum))
            unique.insert(checksum, record);
        else {
            QVariantList later = duplicates.value(checksum).toList();
            later.append(record);
            duplicates.insert(checksum, later);
        }
    }
    QVariantMap page{{QStringLiteral("TOTAL_FILE_COUNT"), quint64(rows.size())}, {QStringLiteral("ROW_ID"), highest}};
    const auto putIfAny = [&page](const char *key, const QVariant &value, bool any) {
        if (any)
            page.insert(QLatin1String(key), value);
    };
    putIfAny("uniqueRecords", unique, !unique.isEmpty());
    putIfAny("duplicaterecords", duplicates, !duplicates.isEmpty());
    putIfAny("recordsWithNAChecksum", unlinkable, !unlinkable.isEmpty());
    putIfAny("SYNC_TOTAL_FILE_COUNT", backedUp, !backedUp.isEmpty());
    putIfAny("TOTAL_FILE_SIZE", total, total != 0);
    return page;
}

namespace {

const QString kLinkRecordSelect = QStringLiteral(
    "SELECT trfile.NAME ,trfolder.NAME ,trfile.FILE_LMD, trfile.FILE_SIZE, HASH_VALUE,trfile.SEEK_ID,trfolder.SEEK_ID,"
    "trfile.FULLPATHSEEK_ID,trfile.rowid FROM trfile INNER JOIN trfolder ON trfile.DIRID = trfolder.DIRID AND "
    "trfile.BKSET_NAME = ? AND trfile.EXCLUDED = 0 AND trfile.BACKUP_STATUS = 1 AND trfile.LINK_CONSIDERED = 0 AND "
    "trfile.HASH_VALUE != ? AND trfile.HASH_VALUE != ?");

QVariantMap linkRecord(const QVariantList &row)
{
    QVariantMap record = fetchedRecord(row, kRecordColumns);
    if (row.value(6).isNull())
        record.insert(QStringLiteral("CHECKSUM_FOLDERSEEKID"), QStringLiteral("NA"));
    record.insert(QStringLiteral("BACKUP_STATUS"), 1);
    return record;
}

} // namespace

QVariantMap KVBackupSetReader::linkPendingPage(SqlDatabase &db, const QString &backupSetName, qint64 lastRowId,
                                               qint64 maxRowId, bool continuousOnly)
{
    QString sql = kLinkRecordSelect + QStringLiteral(" AND trfile.rowid > ?");
    QVariantList values{backupSetName, QStringLiteral(""), QStringLiteral("NA"), lastRowId};
    if (maxRowId > 0) {
        sql += QStringLiteral(" AND trfile.rowid <= ?");
        values << maxRowId;
    }
    if (continuousOnly)
        sql += QStringLiteral(" AND trfile.CDP_CONSIDERED = 1");
    sql += QStringLiteral(" ORDER BY trfile.rowid LIMIT ?");
    values << 4000;
    const auto rows = db.query(sql, values);
    QVariantMap grouped;
    quint64 highest = quint64(qMax<qint64>(lastRowId, 0));
    quint64 total = 0;
    for (const QVariantList &row : rows) {
        const QVariantMap record = linkRecord(row);
        const QString path = record.value(kPath).toString();
        highest = qMax(highest, quint64(row.value(8).toLongLong()));
        total += quint64(record.value(kFileSizeColumn).toLongLong());
        if (path.contains(QLatin1Char(':')) || path.contains(QLatin1Char('$')))
            continue;
        const QString checksum = record.value(QStringLiteral("CHECKSUM_VALUE")).toString();
        QVariantList files = grouped.value(checksum).toList();
        files.append(record);
        grouped.insert(checksum, files);
    }
    QVariantMap page{{QStringLiteral("TOTAL_FILE_COUNT"), quint64(rows.size())}, {QStringLiteral("ROW_ID"), highest}};
    if (!grouped.isEmpty())
        page.insert(QStringLiteral("duplicaterecords"), grouped);
    if (total != 0)
        page.insert(QStringLiteral("TOTAL_FILE_SIZE"), total);
    return page;
}

// The failed files' seek ids are left out here rather than in the statement,
// so the list may grow as long as the backup fails files.
QVariantMap KVBackupSetReader::secondMatches(SqlDatabase &db, const QString &backupSetName,
                                             const QStringList &checksums, const QSet<QString> &excluded,
                                             bool continuousOnly)
{
    QString sql = kLinkRecordSelect;
    if (continuousOnly)
        sql += QStringLiteral(" AND trfile.CDP_CONSIDERED = 1");
    sql += QStringLiteral(" AND trfile.HASH_VALUE IN (%1) ORDER BY trfile.rowid");
    QVariantMap matches;
    for (const QVariantList &row : KVStoredForms::queryForList(
             db, sql, {backupSetName, QStringLiteral(""), QStringLiteral("NA")}, QVariant(checksums).toList())) {
        const QVariantMap record = linkRecord(row);
        const QString checksum = record.value(QStringLiteral("CHECKSUM_VALUE")).toString();
        if (!matches.contains(checksum) && !excluded.contains(record.value(QStringLiteral("CHECKSUM_FULLPATHSEEKID")).toString()))
            matches.insert(checksum, record);
    }
    return matches;
}

QStringList KVBackupSetReader::filesWithoutChecksum(SqlDatabase &db, const QString &backupSetName)
{
    QStringList paths;
    for (const QVariantList &row :
         db.query(QStringLiteral("SELECT trfolder.NAME, trfile.NAME FROM trfile INNER JOIN trfolder ON trfile.DIRID = "
                                 "trfolder.DIRID AND trfile.BKSET_NAME = ? AND trfile.EXCLUDED = 0 AND "
                                 "trfile.HASH_VALUE = ? ORDER BY trfile.rowid"),
                  {backupSetName, QStringLiteral("")}))
        paths.append(KVStoredForms::fullPath(row.value(0).toString(), row.value(1).toString()));
    return paths;
}
