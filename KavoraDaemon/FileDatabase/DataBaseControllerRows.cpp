#include "KavoraDaemon/FileDatabase/DataBaseController.h"

#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"
#include "KavoraDaemon/FileDatabase/KVBackupSetReader.h"
#include "KavoraDaemon/FileDatabase/KVFileRowWriter.h"
#include "KavoraDaemon/FileDatabase/KVFolderRows.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"

// ---------------------------------------------------------------- folder rows

QString DataBaseController::fetchDiridForParentFolderName(const QString &folderPath, SqlDatabase &db)
{
    return KVFolderRows::fetchDirid(db, folderPath);
}

int DataBaseController::fetchDiridForParentFolderName(const QString &folderPath)
{
    if (mShouldStopDBOperation)
        return -1;
    QString dirid;
    inTransactionOf(
        dbq(), [&](SqlDatabase &db) { dirid = KVFolderRows::fetchDirid(db, folderPath); }, false);
    return dirid.isEmpty() ? -1 : dirid.toInt();
}

QString DataBaseController::fetchDiridProductionUserForParentFolderName(const QString &folderPath,
                                                                        const QString &mpcName, SqlDatabase &db)
{
    return KVFolderRows::fetchDiridForComputer(db, folderPath, mpcName);
}

void DataBaseController::insertFolderNameInDBWithName(const QString &folderPath, SqlDatabase &db)
{
    KVFolderRows::insertChain(db, folderPath);
}

void DataBaseController::insertFolderNameInDBWithNameForDedup(const QString &folderPath, SqlDatabase &db)
{
    KVFolderRows::insertChainForDedup(db, folderPath);
}

void DataBaseController::insertFolderNameInProductionDBWithName(const QString &folderPath, const QString &mpcName,
                                                                SqlDatabase &db)
{
    KVFolderRows::insertChainForComputer(db, folderPath, mpcName);
}

// ---------------------------------------------------------------- backup-set rows

void DataBaseController::addRootToStovaUserFolderforProfileName(const QString &, const QString &)
{
    const QString mpcName = DataBaseAccountInfo::current()->currentMPCNameForUser(mUserName);
    const Worker addRoot = [&](SqlDatabase &db) { KVFileRowWriter::addRootForComputer(db, mpcName); };
    writeWaiting(addRoot, true);
    inTransactionOf(cleanupDbQ(), addRoot, false);
}

bool DataBaseController::addFilestoDBWithFilePathDetails(const QVariantList &records, const QString &profileName,
                                                         const QString &backupType)
{
    return addFilestoDBWithFilePathDetails(KVFileRowWriter::typedRecords(records), profileName, backupType);
}

bool DataBaseController::addFilestoDBWithFilePathDetails(const QList<KVFileRecord> &records,
                                                         const QString &profileName, const QString &backupType)
{
    return addFilestoDBWithFilePathDetails(KVFileRowWriter::preparedRows(records), quint64(records.size()),
                                           profileName, backupType);
}

bool DataBaseController::addFilestoDBWithFilePathDetails(const KVPreparedFileRows &rows, quint64 recordCount,
                                                         const QString &profileName, const QString &backupType)
{
    // The page cache is kept between batches: emptying it after each one
    // made the next read every page back and decrypt it again. It stays
    // within the connection's cache limit.
    const bool written = writeWaitingFor(
        [&](SqlDatabase &db) {
            return KVFileRowWriter::insertRecordsInLayout(db, scopeFor(profileName, backupType), rows);
        },
        false);
    // The transaction has been committed once the wait returns.
    if (written)
        mRowArrivals.rowsCommitted(recordCount);
    return written;
}

bool DataBaseController::deleteRecordswithFilePaths(const QStringList &paths, const QString &profileName,
                                                    const QString &backupType)
{
    return writeWaitingFor(
        [&](SqlDatabase &db) { return KVFileRowWriter::deleteFiles(db, scopeFor(profileName, backupType), paths); },
        true);
}

bool DataBaseController::renameFilePathInDBWithPath(const QString &oldPath, const QString &newPath,
                                                    const QString &profileName, const QString &backupType)
{
    writeLater([=, this](SqlDatabase &db) {
        KVFileRowWriter::renameFile(db, scopeFor(profileName, backupType), oldPath, newPath);
    });
    return false;
}

QVariantMap DataBaseController::fetchFilesFromDBwithOffSet(qint64 lastRowId, const QString &profileName,
                                                           const QString &backupType)
{
    return readFor(
        [&](SqlDatabase &db) { return KVBackupSetReader::pendingFilesPage(db, profileName, backupType, lastRowId); });
}

int DataBaseController::getChecksumTotalFileCountForProfile(const QString &profileName, const QString &)
{
    return countOf(QStringLiteral("SELECT COUNT(NAME) FROM trfile WHERE BKSET_NAME = ? AND EXCLUDED = ? AND "
                                  "(HASH_VALUE = ? OR CONSIDERED = ?)"),
                   {KVStoredForms::backupSetName(profileName), 0, QStringLiteral("NA"), 1});
}

QString DataBaseController::getDetailsOfFilesForDedupUser(const QString &profileName, const QString &)
{
    return readFor([&](SqlDatabase &db) {
        return KVBackupSetReader::detailsOfFilesForDedupUser(db, KVStoredForms::backupSetName(profileName));
    });
}

QString DataBaseController::getDetailsOfFiles(const QString &profileName, const QString &)
{
    return readFor([&](SqlDatabase &db) {
        return KVBackupSetReader::detailsOfFiles(db, KVStoredForms::backupSetName(profileName));
    });
}

QVariantMap DataBaseController::getFileCountAfterUpdate(const QString &profileName, const QString &)
{
    return writeWaitingFor(
        [&](SqlDatabase &db) {
            return KVBackupSetReader::countAndSize(
                db,
                QStringLiteral("SELECT COUNT(NAME), SUM(FILE_SIZE) FROM trfile WHERE BKSET_NAME = ? AND EXCLUDED = ?"),
                {KVStoredForms::backupSetName(profileName), 0});
        },
        true);
}

bool DataBaseController::insertRecordsToMainDataBaseWithFilePathDetails(const QVariantList &records,
                                                                        const QString &profileName, SqlDatabase &db,
                                                                        const QString &backupType)
{
    return KVFileRowWriter::insertRecords(db, scopeFor(profileName, backupType), records);
}

bool DataBaseController::insertRecordsToProductionMainDataBaseWithFilePathDetails(const QVariantList &records,
                                                                                  const QString &profileName,
                                                                                  SqlDatabase &db,
                                                                                  const QString &backupType,
                                                                                  const QString &mpcName)
{
    return KVFileRowWriter::insertRecordsForComputer(db, scopeFor(profileName, backupType), records, mpcName);
}

bool DataBaseController::deleteAllRecordsFromDBWithProfileName(const QString &profileName, SqlDatabase &db,
                                                               const QString &backupType)
{
    return KVFileRowWriter::deleteAllRecords(db, scopeFor(profileName, backupType));
}

bool DataBaseController::deleteFilesFromFileTableWithFilePaths(const QStringList &paths, const QString &profileName,
                                                               SqlDatabase &db, const QString &backupType)
{
    return KVFileRowWriter::deleteFiles(db, scopeFor(profileName, backupType), paths);
}

bool DataBaseController::renameFilePathFrom(const QString &oldPath, const QString &newPath, const QString &profileName,
                                            SqlDatabase &db, const QString &backupType)
{
    return KVFileRowWriter::renameFile(db, scopeFor(profileName, backupType), oldPath, newPath);
}
