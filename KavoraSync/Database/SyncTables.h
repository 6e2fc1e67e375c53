#pragma once
#include <QString>

// Names of the sync database's tables, columns and journal operation types.
// Every statement on these tables spells them through these constants.
inline const QString kMainTable = QStringLiteral("FILE_TABLE");
inline const QString kTempTable = QStringLiteral("FILE_TABLE_TEMP");
inline const QString kOBMainTable = QStringLiteral("FILE_TABLE_OB");
inline const QString kOBTempTable = QStringLiteral("FILE_TABLE_OBTEMP");

inline const QString kOperationTypeInsert = QStringLiteral("INSERT");
inline const QString kOperationTypeDelete = QStringLiteral("DELETE");
inline const QString kOperationTypeRename = QStringLiteral("RENAME");
inline const QString kOperationTypeUpdate = QStringLiteral("UPDATE");

inline const QString kColumnFilePath = QStringLiteral("FILEPATH");
inline const QString kColumnFileLMD = QStringLiteral("FILE_LMD");
inline const QString kColumnFileSize = QStringLiteral("FILE_SIZE");
inline const QString kColumnEncMethod = QStringLiteral("ENC_METHOD");
inline const QString kColumnEncEnabled = QStringLiteral("ENC_PSWD");
inline const QString kColumnFileType = QStringLiteral("FILE_OR_FOLDER");
inline const QString kColumnOperationType = QStringLiteral("OPERATION_TYPE");
inline const QString kColumnBackupsetLMD = QStringLiteral("BKSET_LMD");
inline const QString kColumnSyncDate = QStringLiteral("SYNC_DATE");
inline const QString kColumnBackupStatus = QStringLiteral("BACKUP_STATUS");
inline const QString kColumnRestoreStatus = QStringLiteral("RESTORE_STATUS");
inline const QString kColumnCDP = QStringLiteral("CDP");
inline const QString kColumnRenamedFrom = QStringLiteral("RENAMED_TO");
inline const QString kColumnRefID = QStringLiteral("REF_ID");
// The modification time in nanoseconds since the epoch, beside FILE_LMD
// (kept to the second): an edit within the same second still shows.
// Empty in rows written before it was kept.
inline const QString kColumnFileLMDNs = QStringLiteral("FILE_LMD_NS");
// The server's version of the copy this engine last sent or fetched under
// the path, kept with its reference id: an upload that lands more than one
// version later replaced a copy this computer never saw, also when the
// engine was restarted in between. Empty where no version is known. The
// checksum database's version column has the same name.
inline const QString kColumnFileVersion = QStringLiteral("FILE_VER");

// The text stored where a value is not known.
inline const QString kNotAvailable = QStringLiteral("NA");

namespace SyncSchema {

inline const QString kCreateMaster = QStringLiteral(
    "CREATE TABLE FILE_TABLE(FILEPATH char(1024) primary key,FILE_LMD char(256),FILE_SIZE __int64, "
    "ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool, BKSET_LMD char(50), SYNC_DATE "
    "char(50),BACKUP_STATUS bool,RESTORE_STATUS bool,REF_ID char(1024),FILE_LMD_NS __int64,FILE_VER __int64)");
inline const QString kCreateJournal = QStringLiteral(
    "CREATE TABLE FILE_TABLE_TEMP(FILEPATH char(1024) primary key,FILE_LMD char(1024),FILE_SIZE __int64, "
    "ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool, OPERATION_TYPE char(32),BKSET_LMD "
    "char(50), SYNC_DATE char(50),BACKUP_STATUS bool,CDP bool,RESTORE_STATUS bool,REF_ID char(1024),"
    "FILE_LMD_NS __int64,FILE_VER __int64)");
inline const QString kCreateMaster1000 = QStringLiteral(
    "CREATE TABLE FILE_TABLE(FILEPATH char(1024) primary key,FILE_LMD char(256),FILE_SIZE __int64, "
    "ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool, BKSET_LMD char(50), SYNC_DATE "
    "char(50),BACKUP_STATUS bool)");
inline const QString kCreateJournal1000 = QStringLiteral(
    "CREATE TABLE FILE_TABLE_TEMP(FILEPATH char(1024) primary key,FILE_LMD char(256),FILE_SIZE __int64, "
    "ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool, OPERATION_TYPE char(32),BKSET_LMD "
    "char(50), SYNC_DATE char(50),BACKUP_STATUS bool,CDP bool)");
inline const QString kCreateOBMaster = QStringLiteral(
    "CREATE TABLE FILE_TABLE_OB(FILEPATH char(1024) primary key,FILE_LMD char(256),FILE_SIZE __int64, "
    "ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool, BKSET_LMD char(50), SYNC_DATE "
    "char(50),BACKUP_STATUS bool,RESTORE_STATUS bool)");
inline const QString kCreateOBJournal = QStringLiteral(
    "CREATE TABLE FILE_TABLE_OBTEMP(FILEPATH char(1024) primary key,FILE_LMD char(1024),FILE_SIZE __int64, "
    "ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool, OPERATION_TYPE char(32),BKSET_LMD "
    "char(50), SYNC_DATE char(50),BACKUP_STATUS bool,CDP bool,RESTORE_STATUS bool)");
inline const QString kCreateRenameDelete = QStringLiteral(
    "CREATE TABLE FILE_TABLE(FILEPATH char(1024) primary key,FILE_LMD char(256),FILE_SIZE __int64,"
    "RENAMED_TO char(1024), BACKUP_STATUS bool)");
inline const QString kCreateShared = QStringLiteral(
    "CREATE TABLE SHAREDFILE_TABLE(DISPLAYPATH char(1024) primary key,PATH char(1024),SUBACCOUNTNAME "
    "char(1024), OWNER char(1024), PERMISSION integer, STATUS integer)");

// Records which journals a master has taken in, in the transaction that
// applied them, so a journal whose file outlived a crash is never applied
// twice.
inline const QString kMergedJournalsTable = QStringLiteral("MERGED_JOURNALS");
inline const QString kCreateMergedJournals =
    QStringLiteral("CREATE TABLE IF NOT EXISTS MERGED_JOURNALS(NAME char(256) primary key)");

} // namespace SyncSchema
