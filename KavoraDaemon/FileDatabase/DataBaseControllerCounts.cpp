#include "DataBaseController.h"

#include "KVBackupSetReader.h"
#include "KVStoredForms.h"
#include "SqlDatabase.h"
#include "SqlDatabaseQueue.h"

// ---------------------------------------------------------------- counts and sizes

int DataBaseController::getTotalFileCountForProfile(const QString &profileName, const QString &)
{
    return countOf(QStringLiteral("SELECT COUNT(NAME) FROM trfile WHERE BKSET_NAME = ? AND EXCLUDED = ?"),
                   {KVStoredForms::backupSetName(profileName), 0});
}

int DataBaseController::getEmptyChecksumTotalFileCountForDedupUserForProfile(const QString &profileName,
                                                                             const QString &)
{
    return countOf(QStringLiteral("SELECT COUNT(NAME) FROM trfile WHERE BKSET_NAME = ? AND EXCLUDED = ? AND "
                                  "HASH_VALUE = ?"),
                   {KVStoredForms::backupSetName(profileName), 0, QStringLiteral("")});
}

int DataBaseController::getEmptyChecksumTotalFileCountForProfile(const QString &profileName, const QString &)
{
    return countOf(QStringLiteral("SELECT COUNT(NAME) FROM trfile WHERE BKSET_NAME = ? AND EXCLUDED = ? AND "
                                  "(HASH_VALUE = ? OR CONSIDERED = ?)"),
                   {KVStoredForms::backupSetName(profileName), 0, QStringLiteral(""), 0});
}

int DataBaseController::getTotalFileCountNotConsideredForProfile(const QString &profileName, const QString &)
{
    return countOf(QStringLiteral("SELECT COUNT(NAME) FROM trfile WHERE BKSET_NAME = ? AND CONSIDERED = ? AND "
                                  "EXCLUDED = 0"),
                   {KVStoredForms::backupSetName(profileName), 0});
}

int DataBaseController::getSyncCountForProfile(const QString &profileName, const QString &)
{
    return countOf(QStringLiteral("SELECT COUNT(NAME) FROM trfile WHERE BKSET_NAME = ? AND BACKUP_STATUS = ? AND "
                                  "EXCLUDED = ? "),
                   {KVStoredForms::backupSetName(profileName), 0, 0});
}

QVariantMap DataBaseController::getFileCountAndFileSizeForProfile(const QString &profileName, const QString &)
{
    return countAndSizeOf(QStringLiteral("SELECT COUNT(NAME), SUM(FILE_SIZE) FROM trfile WHERE BKSET_NAME = ? AND "
                                         "EXCLUDED = ?"),
                          {KVStoredForms::backupSetName(profileName), 0});
}

QVariantMap DataBaseController::getFileCountAndFileSizeForProfileCDPDedup(const QString &profileName, const QString &)
{
    return countAndSizeOf(QStringLiteral("SELECT COUNT(NAME), SUM(FILE_SIZE) FROM trfile WHERE BKSET_NAME = ? AND "
                                         "EXCLUDED = ? AND CDP_CONSIDERED = 1"),
                          {KVStoredForms::backupSetName(profileName), 0});
}

QVariantMap DataBaseController::getSyncCountAndFileSizeForProfile(const QString &profileName, const QString &)
{
    return countAndSizeOf(QStringLiteral("SELECT COUNT(NAME), SUM(FILE_SIZE) FROM trfile WHERE BKSET_NAME = ? AND "
                                         "BACKUP_STATUS = ? AND EXCLUDED = ?"),
                          {KVStoredForms::backupSetName(profileName), 0, 0});
}

QVariantMap DataBaseController::getSyncCountAndFileSizeForProfileCDPDedup(const QString &profileName, const QString &)
{
    return countAndSizeOf(QStringLiteral("SELECT COUNT(NAME), SUM(FILE_SIZE) FROM trfile WHERE BKSET_NAME = ? AND "
                                         "BACKUP_STATUS = ? AND CDP_CONSIDERED = 1 AND EXCLUDED = ?"),
                          {KVStoredForms::backupSetName(profileName), 0, 0});
}

QVariantMap DataBaseController::getSyncCountAndFileSizeFromSyncModuleForProfile(const QString &profileName,
                                                                                const QString &)
{
    return countAndSizeOf(QStringLiteral("SELECT COUNT(NAME), SUM(FILE_SIZE) FROM trfile WHERE BKSET_NAME = ? AND "
                                         "BACKUP_STATUS = ? AND EXCLUDED = ? AND CONSIDERED = 1"),
                          {KVStoredForms::backupSetName(profileName), 0, 0});
}

QVariantMap DataBaseController::getNonSyncCountAndFileSizeForProfile(const QString &profileName, const QString &)
{
    return countAndSizeOf(QStringLiteral("SELECT COUNT(NAME), SUM(FILE_SIZE) FROM trfile WHERE BKSET_NAME = ? AND "
                                         "BACKUP_STATUS = ? AND EXCLUDED = ?"),
                          {KVStoredForms::backupSetName(profileName), 1, 0});
}

QVariantMap DataBaseController::getNonSyncCountAndFileSizeForProfileCDPDedup(const QString &profileName,
                                                                             const QString &)
{
    return countAndSizeOf(QStringLiteral("SELECT COUNT(NAME), SUM(FILE_SIZE) FROM trfile WHERE BKSET_NAME = ? AND "
                                         "BACKUP_STATUS = ? AND CDP_CONSIDERED = 1 AND EXCLUDED = ?"),
                          {KVStoredForms::backupSetName(profileName), 1, 0});
}

QVariantList DataBaseController::getSyncFileDetailsForProfile(const QString &profileName, const QString &)
{
    return readFor([&](SqlDatabase &db) {
        return KVBackupSetReader::syncFileDetails(db, KVStoredForms::backupSetName(profileName));
    });
}

QStringList DataBaseController::fetchFilesfailedToBackupForProfile(const QString &profileName)
{
    return readFor([&](SqlDatabase &db) {
        return KVBackupSetReader::filesFailedToBackup(db, KVStoredForms::backupSetName(profileName));
    });
}

QStringList DataBaseController::fetchFilesfailedForConsideredFileForProfile(const QString &profileName)
{
    return readFor([&](SqlDatabase &db) {
        return KVBackupSetReader::filesFailedForConsidered(db, KVStoredForms::backupSetName(profileName));
    });
}

// ---------------------------------------------------------------- pages of the backup set

QVariantMap DataBaseController::fetchConsideredFilesFromDBwithOffSet(qint64 lastRowId, const QString &profileName,
                                                                     const QString &, bool isNonSync)
{
    return readFor(
        [&](SqlDatabase &db) {
            return KVBackupSetReader::consideredFilesPage(db, KVStoredForms::backupSetName(profileName), lastRowId,
                                                          isNonSync);
        },
        QVariantMap{{QStringLiteral("ROW_ID"), quint64(qMax<qint64>(lastRowId, 0))}});
}

QVariantList DataBaseController::fetchFilesForDedupUserFromDBwithOffSet(qint64 offset, const QString &profileName,
                                                                        const QString &backupType)
{
    return readFor(
        [&](SqlDatabase &db) { return KVBackupSetReader::dedupUserPage(db, profileName, backupType, offset); });
}

QVariantMap DataBaseController::fetchRecordsFromMasterDB(quint64 start, const QString &profileName, const QString &,
                                                         int detailedType, int startType, bool isNonSync)
{
    const bool continuous = detailedType == 0 && startType == 2;
    return readFor(
        [&](SqlDatabase &db) {
            return KVBackupSetReader::masterRecordsPage(db, KVStoredForms::backupSetName(profileName), qint64(start),
                                                        isNonSync, continuous);
        },
        QVariantMap{{QStringLiteral("TOTAL_FILE_COUNT"), quint64(0)}, {QStringLiteral("ROW_ID"), start}});
}

QStringList DataBaseController::fetchFilesWithoutChecksum(const QString &profileName, const QString &)
{
    return readFor([&](SqlDatabase &db) {
        return KVBackupSetReader::filesWithoutChecksum(db, KVStoredForms::backupSetName(profileName));
    });
}

std::optional<QVariantMap> DataBaseController::fetchFilesWithDIRID(int dirid, const QString &profileName,
                                                                   const QString &)
{
    if (mShouldStopDBOperation)
        return std::nullopt;
    QVariantMap checksums;
    inTransactionOf(
        dbq(),
        [&](SqlDatabase &db) {
            checksums = KVBackupSetReader::filesWithDirid(db, KVStoredForms::backupSetName(profileName), dirid);
        },
        false);
    return checksums;
}
