#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

class SqlDatabase;

// Reads of one backup set: pages of file rows for engine and checksum lists,
// fetches by checksum, counts and sizes. They run on the caller's handle
// and report a failed query as an empty result.
class KVBackupSetReader
{
public:
    // Pages of pending files that have a checksum, keyed by full path, with
    // "ROW_ID" and "TOTAL_FILE_SIZE" (4000 rows online, 5000 otherwise).
    static QVariantMap pendingFilesPage(SqlDatabase &db, const QString &profileName, const QString &backupType,
                                        qint64 lastRowId);
    // Full path -> EXCLUDED of up to 5000 rows from the offset.
    static QVariantMap exclusionPage(SqlDatabase &db, const QString &backupSetName, qint64 offset);
    // The same for the files of a folder and every folder below it.
    static QVariantMap exclusionPageForFolder(SqlDatabase &db, const QString &backupSetName, qint64 offset,
                                              const QString &folderPath);
    // "Unexpected Error For Files ..." texts of included rows without checksum.
    static QString detailsOfFilesForDedupUser(SqlDatabase &db, const QString &backupSetName);
    static QString detailsOfFiles(SqlDatabase &db, const QString &backupSetName);

    // Full paths in rowid order followed by the last rowid (nothing after an empty page).
    static QVariantList checksumCalculationPage(SqlDatabase &db, const QString &backupSetName, qint64 lastRowId,
                                                bool pendingOnly);
    static QVariantList checksumCalculationPageForDedup(SqlDatabase &db, const QString &backupSetName,
                                                        qint64 lastRowId);
    // [full path -> "'name':'folder/':size:date", last rowid].
    static QVariantList cacheDBPage(SqlDatabase &db, const QString &backupSetName, qint64 lastRowId);

    // Fetches by checksum of included, unconsidered files; *paths collects the
    // full paths fetched (to be marked considered).
    static QVariantMap singleFilePerChecksum(SqlDatabase &db, const QString &backupSetName,
                                             const QStringList &checksums, QStringList *paths);
    static QVariantList allFilesForChecksum(SqlDatabase &db, const QString &backupSetName, const QString &checksum,
                                            QStringList *paths);
    static QVariantList allFilesForChecksums(SqlDatabase &db, const QString &backupSetName,
                                             const QStringList &checksums, QStringList *paths);
    static QVariantList zeroByteFiles(SqlDatabase &db, const QString &backupSetName, QStringList *paths);
    // Up to 1000 checksums of the backup set not yet considered, after the offset.
    static QStringList unconsideredChecksums(SqlDatabase &db, const QString &backupSetName, qint64 offset);
    // The checksum of the file at the path, empty when there is no row.
    static QString checksumForFile(SqlDatabase &db, const QString &backupSetName, const QString &path);

    // First column of a one-row aggregate as a number, 0 when the query fails.
    static qint64 count(SqlDatabase &db, const QString &sql, const QVariantList &values);
    // {"fileCount", "fileSize"} of a COUNT/SUM query, empty when the query fails.
    static QVariantMap countAndSize(SqlDatabase &db, const QString &sql, const QVariantList &values);
    static QVariantList syncFileDetails(SqlDatabase &db, const QString &backupSetName);
    static QStringList filesFailedToBackup(SqlDatabase &db, const QString &backupSetName);
    static QStringList filesFailedForConsidered(SqlDatabase &db, const QString &backupSetName);

    // Considered files from the rowid: {"AllFiles", "SYNC_TOTAL_FILE_COUNT", "ROW_ID", "TOTAL_FILE_SIZE"}.
    static QVariantMap consideredFilesPage(SqlDatabase &db, const QString &backupSetName, qint64 lastRowId,
                                           bool pendingOnly);
    // Pending, unconsidered files [{"FILE_PATH", "FILE_SIZE"}] by offset.
    static QVariantList dedupUserPage(SqlDatabase &db, const QString &profileName, const QString &backupType,
                                      qint64 offset);
    // The next page (4000 rows, rowid order) of included files that have a
    // checksum, sorted for backup and link lists: pending files whose content
    // id cannot be linked (none, or a path with ":" or "$") in
    // "recordsWithNAChecksum", the first pending file of each content id in
    // "uniqueRecords", later ones in "duplicaterecords" (content id -> list),
    // backed-up ones in "SYNC_TOTAL_FILE_COUNT"; with "TOTAL_FILE_COUNT",
    // "ROW_ID" and "TOTAL_FILE_SIZE". pendingOnly leaves backed-up rows out;
    // continuousOnly keeps the rows a continuous backup has marked.
    static QVariantMap masterRecordsPage(SqlDatabase &db, const QString &backupSetName, qint64 lastRowId,
                                         bool pendingOnly, bool continuousOnly);
    // Pending, included files not yet taken into a link or upload list
    // (LINK_CONSIDERED 0) after lastRowId and, when maxRowId is positive, up
    // to it: every such file grouped by content id under "duplicaterecords",
    // with "TOTAL_FILE_COUNT", "ROW_ID" and "TOTAL_FILE_SIZE" as above.
    static QVariantMap linkPendingPage(SqlDatabase &db, const QString &backupSetName, qint64 lastRowId,
                                       qint64 maxRowId, bool continuousOnly);
    // For each content id, one pending file not yet listed whose full-path
    // seek id is not among excluded: content id -> record.
    static QVariantMap secondMatches(SqlDatabase &db, const QString &backupSetName, const QStringList &checksums,
                                     const QSet<QString> &excluded, bool continuousOnly);
    // Full paths of included files that still have no checksum.
    static QStringList filesWithoutChecksum(SqlDatabase &db, const QString &backupSetName);
    // File name (unquoted) -> checksum of the files of one folder; names without checksum left out.
    static QVariantMap filesWithDirid(SqlDatabase &db, const QString &backupSetName, int dirid);
};
