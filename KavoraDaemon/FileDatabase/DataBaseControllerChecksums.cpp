#include "KavoraDaemon/FileDatabase/DataBaseController.h"

#include "KavoraDaemon/FileDatabase/KVBackupSetReader.h"
#include "KavoraDaemon/FileDatabase/KVChecksumWriter.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"

// ---------------------------------------------------------------- checksum table and checksum fetches

QString DataBaseController::getBackupsetStringWithBackupType(const QString &, const QString &profileName) const
{
    return KVStoredForms::backupSetName(profileName);
}

QVariantList DataBaseController::fetchFilesFromDBForCheckSumCalculationWithOffSet(qint64 lastRowId,
                                                                                  const QString &profileName,
                                                                                  const QString &, bool pendingOnly)
{
    return readFor([&](SqlDatabase &db) {
        return KVBackupSetReader::checksumCalculationPage(db, KVStoredForms::backupSetName(profileName), lastRowId,
                                                          pendingOnly);
    });
}

QVariantList DataBaseController::fetchFilesFromDBForCheckSumCalculationWithOffSetForDedup(qint64 lastRowId,
                                                                                          const QString &profileName,
                                                                                          const QString &)
{
    return readFor([&](SqlDatabase &db) {
        return KVBackupSetReader::checksumCalculationPageForDedup(db, KVStoredForms::backupSetName(profileName),
                                                                  lastRowId);
    });
}

QVariantList DataBaseController::fetchForCacheDBQuery(qint64 lastRowId, const QString &profileName, const QString &,
                                                      bool)
{
    return readFor(
        [&](SqlDatabase &db) {
            return KVBackupSetReader::cacheDBPage(db, KVStoredForms::backupSetName(profileName), lastRowId);
        },
        QVariantList{QVariantMap()});
}

QVariantMap DataBaseController::fetchSingleFileWithChecksumsInfo(const QStringList &checksums,
                                                                 const QString &profileName, const QString &backupType)
{
    QStringList paths;
    const QVariantMap byChecksum = readFor([&](SqlDatabase &db) {
        return KVBackupSetReader::singleFilePerChecksum(db, KVStoredForms::backupSetName(profileName), checksums,
                                                        &paths);
    });
    setConsideredForFilePaths(paths, profileName, backupType);
    return byChecksum;
}

QVariantMap DataBaseController::fetchAllFilesForChecksum(const QString &checksum, const QString &profileName,
                                                         const QString &backupType)
{
    QStringList paths;
    const QVariantList files = readFor([&](SqlDatabase &db) {
        return KVBackupSetReader::allFilesForChecksum(db, KVStoredForms::backupSetName(profileName), checksum, &paths);
    });
    if (!paths.isEmpty())
        setConsideredForFilePaths(paths, profileName, backupType);
    return {{checksum, files}};
}

QVariantList DataBaseController::fetchAllFilesForMultipleChecksums(const QStringList &checksums,
                                                                   const QString &profileName,
                                                                   const QString &backupType)
{
    QStringList paths;
    const QVariantList files = readFor([&](SqlDatabase &db) {
        return KVBackupSetReader::allFilesForChecksums(db, KVStoredForms::backupSetName(profileName), checksums,
                                                       &paths);
    });
    if (!paths.isEmpty())
        setConsideredForFilePaths(paths, profileName, backupType);
    return files;
}

QVariantList DataBaseController::fetchZeroKBFilesForProfileName(const QString &profileName, const QString &backupType)
{
    QStringList paths;
    const QVariantList files = readFor([&](SqlDatabase &db) {
        return KVBackupSetReader::zeroByteFiles(db, KVStoredForms::backupSetName(profileName), &paths);
    });
    setConsideredForFilePaths(paths, profileName, backupType);
    return files;
}

bool DataBaseController::insertBackupHashValuesIntoCheckSumTable(const QStringList &checksums)
{
    return readFor([&](SqlDatabase &db) { return KVChecksumWriter::insertBackupHashValues(db, checksums); });
}

bool DataBaseController::deleteRecordsFromChecksumForProfile(const QString &profileName, const QString &backupType)
{
    return writePolled([&](SqlDatabase &db) { deleteRecordsFromChecksumForProfile(profileName, db, backupType); },
                       false);
}

bool DataBaseController::deleteRecordsFromChecksumForProfile(const QString &, SqlDatabase &db, const QString &)
{
    return KVChecksumWriter::deleteChecksums(db);
}

bool DataBaseController::insertChecksumIntrchecksumForProfileName(const QString &profileName, const QString &backupType)
{
    QStringList checksums;
    read([&](SqlDatabase &db) {
        const auto rows =
            db.query(QStringLiteral("SELECT DISTINCT trfile.HASH_VALUE FROM trfile INNER JOIN trfolder ON "
                                    "trfile.DIRID = trfolder.DIRID AND trfile.BKSET_NAME = ? AND "
                                    "trfile.BACKUP_STATUS = ?"),
                     {KVStoredForms::backupSetName(profileName), 1});
        for (const QVariantList &row : rows) {
            if (!row.value(0).toString().isEmpty())
                checksums.append(row.value(0).toString());
        }
    });
    return checksums.isEmpty() || updateChecksumTableForProfile(profileName, backupType, checksums);
}

bool DataBaseController::updateChecksumTableForProfile(const QString &profileName, const QString &backupType,
                                                       const QStringList &checksums)
{
    writePolled([&](SqlDatabase &db) { updateChecksumTableForProfile(profileName, db, backupType, checksums); }, false);
    return true;
}

bool DataBaseController::updateChecksumTableForProfile(const QString &profileName, SqlDatabase &db,
                                                       const QString &backupType, const QStringList &checksums)
{
    KVChecksumWriter::updateChecksumTable(db, scopeFor(profileName, backupType), checksums);
    return true;
}

QStringList DataBaseController::fetchCheckSumWithOffSet(qint64 offset, const QString &profileName,
                                                        const QString &backupType)
{
    const QStringList checksums = readFor([&](SqlDatabase &db) {
        return KVBackupSetReader::unconsideredChecksums(db, KVStoredForms::backupSetName(profileName), offset);
    });
    if (!checksums.isEmpty())
        setConsideredForChecksums(checksums, profileName, backupType, true);
    return checksums;
}

void DataBaseController::updateConsideredForChecksums(const QStringList &checksums, const QString &profileName,
                                                      SqlDatabase &db, const QString &backupType, bool check)
{
    KVChecksumWriter::updateConsideredForChecksums(db, scopeFor(profileName, backupType), checksums, check);
}

QString DataBaseController::fetchCheckSumForFileName(const QString &path, const QString &profileName,
                                                     const QString &backupType)
{
    const QString checksum = readFor(
        [&](SqlDatabase &db) {
            return KVBackupSetReader::checksumForFile(db, KVStoredForms::backupSetName(profileName), path);
        },
        QStringLiteral(""));
    if (!checksum.isEmpty())
        setConsideredForChecksums({checksum}, profileName, backupType, true);
    return checksum;
}

void DataBaseController::setConsideredInTrchecksumAsValue(bool value, const QString &path, const QString &profileName,
                                                          const QString &backupType)
{
    writeLater(
        [=, this](SqlDatabase &db) { updateConsideredInTrchecksumAsValue(value, path, profileName, db, backupType); });
}

void DataBaseController::updateConsideredInTrchecksumAsValue(bool value, const QString &path,
                                                             const QString &profileName, SqlDatabase &db,
                                                             const QString &backupType)
{
    KVChecksumWriter::updateConsideredForFilePath(db, scopeFor(profileName, backupType), value, path);
}

// ---------------------------------------------------------------- checksum records in the file table

bool DataBaseController::insertChecksumConsideredAndBackupstatusInTrfile(const QVariantList &records,
                                                                         const QString &profileName,
                                                                         const QString &backupType,
                                                                         bool isCallFromNewLineHandling,
                                                                         bool isFromCacheDB)
{
    const bool ran = writePolled(
        [&](SqlDatabase &db) {
            setFileAndChecksumConsideredAndBackupstatusInTrfile(records, profileName, db, backupType,
                                                                isCallFromNewLineHandling, isFromCacheDB);
        },
        false);
    return tracedWhenCancelled(ran, QStringLiteral("updateChecksumConsideredAndBackupstatusInTrfile"));
}

bool DataBaseController::setFileAndChecksumConsideredAndBackupstatusInTrfile(const QVariantList &records,
                                                                             const QString &profileName,
                                                                             SqlDatabase &db, const QString &backupType,
                                                                             bool newLineType, bool isFromCacheDB)
{
    return KVChecksumWriter::upsertRecords(db, scopeFor(profileName, backupType), records, newLineType, isFromCacheDB);
}

bool DataBaseController::updateChecksumForFileDetails(const QVariantList &records, const QString &profileName,
                                                      const QString &backupType)
{
    writePolled([&](SqlDatabase &db) { addCheckSumWithFileDetails(records, profileName, db, backupType); }, false);
    return true;
}

bool DataBaseController::addCheckSumWithFileDetails(const QVariantList &records, const QString &profileName,
                                                    SqlDatabase &db, const QString &backupType)
{
    return KVChecksumWriter::updateRows(db, scopeFor(profileName, backupType), records,
                                        KVChecksumWriter::RowUpdate::Checksum);
}

bool DataBaseController::updateChecksumAndConsideredInTrfile(const QVariantList &records, const QString &profileName,
                                                             const QString &backupType)
{
    return writePolled([&](SqlDatabase &db) { setChecksumAndConsideredInTrfile(records, profileName, db, backupType); },
                       false);
}

bool DataBaseController::setChecksumAndConsideredInTrfile(const QVariantList &records, const QString &profileName,
                                                          SqlDatabase &db, const QString &backupType)
{
    return KVChecksumWriter::updateRows(db, scopeFor(profileName, backupType), records,
                                        KVChecksumWriter::RowUpdate::ChecksumAndConsidered);
}

bool DataBaseController::updateTrfile(const QVariantList &records, const QString &profileName,
                                      const QString &backupType)
{
    return writePolled([&](SqlDatabase &db) { setInTrfile(records, profileName, db, backupType); }, false);
}

bool DataBaseController::setInTrfile(const QVariantList &records, const QString &profileName, SqlDatabase &db,
                                     const QString &backupType)
{
    return KVChecksumWriter::updateRows(db, scopeFor(profileName, backupType), records,
                                        KVChecksumWriter::RowUpdate::ChecksumStatusAndMarks);
}

bool DataBaseController::updateSeekIDInTrfile(const QVariantList &records, const QString &profileName,
                                              const QString &backupType)
{
    return writePolled([&](SqlDatabase &db) { setSeekIDInTrfile(records, profileName, db, backupType); }, false);
}

bool DataBaseController::setSeekIDInTrfile(const QVariantList &records, const QString &profileName, SqlDatabase &db,
                                           const QString &backupType)
{
    return KVChecksumWriter::updateRows(db, scopeFor(profileName, backupType), records,
                                        KVChecksumWriter::RowUpdate::SeekIdStatusAndMarks);
}

bool DataBaseController::updateChecksumConsideredAndBackupstatusInTrfile(const QVariantList &records,
                                                                         const QString &profileName,
                                                                         const QString &backupType)
{
    const bool ran = writePolled(
        [&](SqlDatabase &db) { setChecksumConsideredAndBackupstatusInTrfile(records, profileName, db, backupType); },
        false);
    return tracedWhenCancelled(ran, QStringLiteral("updateChecksumConsideredAndBackupstatusInTrfile"));
}

bool DataBaseController::setChecksumConsideredAndBackupstatusInTrfile(const QVariantList &records,
                                                                      const QString &profileName, SqlDatabase &db,
                                                                      const QString &backupType)
{
    return KVChecksumWriter::updateRows(db, scopeFor(profileName, backupType), records,
                                        KVChecksumWriter::RowUpdate::ChecksumConsideredAndBackupStatus);
}
