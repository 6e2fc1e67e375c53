#include "KavoraDaemon/FileDatabase/DataBaseController.h"

#include "KavoraDaemon/FileDatabase/KVBackupSetReader.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "KavoraDaemon/FileDatabase/KVFileDatabaseTrace.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"

#include <QFileInfo>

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
        QVariantMap{{QStringLiteral("TOTAL_FILE_COUNT"), quint64(0)}, {QStringLiteral("ROW_ID"), start}}, ReadOn::Pages);
}

QStringList DataBaseController::fetchFilesWithoutChecksum(const QString &profileName, const QString &)
{
    return readFor([&](SqlDatabase &db) {
        return KVBackupSetReader::filesWithoutChecksum(db, KVStoredForms::backupSetName(profileName));
    });
}

QVariantList DataBaseController::getSyncStatusForMissingFilePaths(const QStringList &paths, const QString &profileName,
                                                                  const QString &)
{
    return readFor([&](SqlDatabase &db) {
        QVariantList statuses;
        for (const QString &path : paths) {
            const auto rows = db.query(QStringLiteral("SELECT BACKUP_STATUS FROM trfile WHERE NAME = ? AND DIRID=(select "
                                                      "DIRID from trfolder where NAME = ?) AND BKSET_NAME = ?"),
                                       {KVStoredForms::quotedName(path), KVStoredForms::quotedParentFolder(path),
                                        KVStoredForms::backupSetName(profileName)});
            for (const QVariantList &row : rows)
                statuses.append(QVariantMap{{QStringLiteral("FILE_PATH"), path},
                                            {QStringLiteral("BACKUP_STATUS"), row.value(0).toInt()}});
        }
        return statuses;
    });
}

bool DataBaseController::deleteMissingFilePathsBeforeBackup(const QStringList &paths, const QString &profileName,
                                                            const QString &backupType)
{
    bool deleted = false;
    const bool ran = writeWaiting(
        [&](SqlDatabase &db) { deleted = deleteFilesFromFileTableWithFilePaths(paths, profileName, db, backupType); },
        false, false);
    return ran && deleted;
}

QVariantMap DataBaseController::fetchConsideredFilesFromDBwithOffSetForDedup(quint64 offset, const QString &profileName,
                                                                             const QString &accountFile)
{
    QVariantMap page{{QStringLiteral("ROW_ID"), offset}};
    if (!QFileInfo::exists(accountFile))
        return page;
    read([&](SqlDatabase &db) {
        QString error;
        if (!db.attach(accountFile, QStringLiteral("second_db"), &error, KVDatabaseKey::databaseKey())) {
            logDedupTrace(QStringLiteral("The account mirror %1 cannot be attached: %2").arg(accountFile, error));
            return;
        }
        QVariantList ids;
        quint64 highest = offset;
        for (const QVariantList &row :
             db.query(QStringLiteral("select L.rowid from trfile L INNER join second_db.trfile S ON L.HASH_VALUE = "
                                     "S.HASH_VALUE AND L.FULLPATHSEEK_ID = S.FULLPATHSEEK_ID Where L.CONSIDERED = 0 AND "
                                     "L.BKSET_NAME = ? AND L.HASH_VALUE != ? AND L.rowid > ?  ORDER BY L.rowid LIMIT ?"),
                      {KVStoredForms::backupSetName(profileName), QStringLiteral(""), offset, 1000})) {
            highest = qMax(highest, row.value(0).toULongLong());
            ids.append(row.value(0).toULongLong());
        }
        db.detach(QStringLiteral("second_db"));
        if (!ids.isEmpty())
            page.insert(QStringLiteral("Dedup_Sync_Row_Ids"), ids);
        page.insert(QStringLiteral("ROW_ID"), highest);
    });
    return page;
}

bool DataBaseController::updateMasterDB(const QString &profileName, const QString &, const QVariantList &rowIds)
{
    if (rowIds.isEmpty())
        return true;
    bool updated = false;
    const bool ran = writeWaiting(
        [&](SqlDatabase &db) {
            QStringList marks;
            QVariantList values;
            for (const QVariant &id : rowIds) {
                marks << QStringLiteral("?");
                values << id.toULongLong();
            }
            values << KVStoredForms::backupSetName(profileName);
            updated = db.exec(QStringLiteral("Update trfile set BACKUP_STATUS = 0, CONSIDERED = 1 where rowid IN(%1) AND "
                                             "BKSET_NAME = ?")
                                  .arg(marks.join(QLatin1Char(','))),
                              values);
        },
        false, false);
    return ran && updated;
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
