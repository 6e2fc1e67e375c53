#include "KavoraDaemon/FileDatabase/KVFileDatabaseSchema.h"

#include "KavoraDaemon/FileDatabase/KVFileDatabaseTrace.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

const QString KVFileDatabaseSchema::kCreateFolderTable = QStringLiteral(
    "CREATE table if not exists trfolder (DIRID integer primary key autoincrement, NAME char(1024) not null,"
    "FILE_LMD char(256),FILE_SIZE __int64,LEVEL_NO integer DEFAULT 0,SEEK_ID char(50),SYNC_DATE char(50),"
    "MPC_NAME char(1024),UNIQUE(NAME))");

const QString KVFileDatabaseSchema::kCreateFolderTableForComputers = QStringLiteral(
    "CREATE table if not exists trfolder (DIRID integer primary key autoincrement, NAME char(1024) not null,"
    "FILE_LMD char(256),FILE_SIZE __int64,LEVEL_NO integer DEFAULT 0,SEEK_ID char(50),SYNC_DATE char(50),"
    "MPC_NAME char(1024), UNIQUE(NAME,MPC_NAME))");

const QString KVFileDatabaseSchema::kCreateFolderIndex = QStringLiteral("CREATE index trfolder_indx ON trfolder (NAME)");

const QString KVFileDatabaseSchema::kCreateFileTable = QStringLiteral(
    "CREATE table if not exists trfile (FILEID integer primary key autoincrement, DIRID integer not null, "
    "NAME char(1024) not null,FILE_LMD char(256),FILE_SIZE __int64,FILE_OR_FOLDER integer DEFAULT 0,"
    "BKSET_LMD char(50), SYNC_DATE char(50),BACKUP_STATUS integer DEFAULT 0,BKSET_NAME char(50),"
    "HASH_VALUE char(80),THUMB integer DEFAULT 0,EXCLUDED integer DEFAULT 0,CONSIDERED integer DEFAULT 0 ,"
    "SEEK_ID char(50),FULLPATHSEEK_ID char(50),LINK_CONSIDERED integer DEFAULT 0,CDP_CONSIDERED integer DEFAULT 0,"
    "foreign key (DIRID) references trfolder (DIRID),UNIQUE(dirid, name, bkset_name))");

const QString KVFileDatabaseSchema::kCreateFileIndex = QStringLiteral("CREATE index trfile_indx ON trfile (NAME)");

const QString KVFileDatabaseSchema::kCreateChecksumTable = QStringLiteral(
    "CREATE table if not exists trchecksum (HASH_VALUE char(80) primary key, BACKUP_STATUS integer DEFAULT 1,"
    "FULLPATHSEEK_ID char(50),DIR_NAME char(50),FILE_NAME char(50),VERSION integer DEFAULT 0)");

const QString KVFileDatabaseSchema::kCreateChecksumMarkTable = QStringLiteral(
    "CREATE table if not exists trchecksum_mark (BKSET_NAME char(50) not null, HASH_VALUE char(80) not null,"
    "CONSIDERED integer DEFAULT 0, PRIMARY KEY (BKSET_NAME, HASH_VALUE))");

const QString KVFileDatabaseSchema::kCreateCleanupTable = QStringLiteral(
    "CREATE table if not exists trfile_cleanup (FILEID integer primary key autoincrement, DIRID integer not null, "
    "NAME char(1024) not null,FILE_LMD char(256),FILE_SIZE __int64,FILE_OR_FOLDER integer DEFAULT 0,"
    "BKSET_LMD char(50), SYNC_DATE char(50),BACKUP_STATUS integer DEFAULT 0,BKSET_NAME char(50),"
    "HASH_VALUE char(80),THUMB integer DEFAULT 0,EXCLUDED integer DEFAULT 0,CONSIDERED integer DEFAULT 0 ,"
    "SEEK_ID char(50),FULLPATHSEEK_ID char(50),foreign key (DIRID) references trfolder (DIRID),"
    "UNIQUE(dirid, name, bkset_name))");

const QString KVFileDatabaseSchema::kInsertRootFolder =
    QStringLiteral("INSERT INTO trFolder (NAME, FILE_LMD, FILE_SIZE,LEVEL_NO) VALUES(?,?,?,?)");

KVFileDatabaseSchema::Wording KVFileDatabaseSchema::initializeWording()
{
    return {QStringLiteral("initializeMainDataBase create trfolder path-%1"),
            QStringLiteral("initializeMainDataBase trfolder error %1 path-%2"),
            QStringLiteral("initializeMainDataBase trfile error %1 path-%2"),
            QStringLiteral("initializeMainDataBase trchecksum error %1 path-%2"),
            QStringLiteral("initializeMainDataBase  error %1 path-%2"),
            QStringLiteral("initializeMainDataBase at Path : %1 trfile creation : %2 trfolder creation : %3")};
}

KVFileDatabaseSchema::Wording KVFileDatabaseSchema::initializeCleanupWording()
{
    return {QStringLiteral("initializeMainDataBase create trfolder path-%1"),
            QStringLiteral("initializeMainDataBase Cleanup trfolder error %1 path-%2"),
            QStringLiteral("initializeMainDataBase Cleanup trfile error %1 path-%2"),
            QStringLiteral("initializeMainDataBase Cleanup trchecksum error %1 path-%2"),
            QStringLiteral("initializeMainDataBase  error %1 path-%2"),
            QStringLiteral("initializeMainDataBase Cleanup at Path : %1 trfile creation : %2 trfolder creation : %3")};
}

KVFileDatabaseSchema::Wording KVFileDatabaseSchema::recreateMainWording(int accountType)
{
    return {QStringLiteral("recreateMainDB DB Path : %1 ForUserType : ") + QString::number(accountType),
            QStringLiteral("recreateMainDB trfolder error %1 path-%2"),
            QStringLiteral("recreateMainDB trfile error %1 path-%2"),
            QStringLiteral("recreateMainDB trchecksum error %1 path-%2"),
            QStringLiteral("recreateMainDB  error %1 path-%2"),
            QStringLiteral("recreateMainDB at Path : %1 trfile creation : %2 trfolder creation : %3")};
}

KVFileDatabaseSchema::Wording KVFileDatabaseSchema::recreateCleanupWording()
{
    return {QStringLiteral("initializeMainDataBase create trfolder path-%1"),
            QStringLiteral("recreateCleanupDB trfolder error %1 path-%2"),
            QStringLiteral("recreateCleanupDB trfile error %1 path-%2"),
            QStringLiteral("recreateCleanupDB trchecksum error %1 path-%2"),
            QStringLiteral("recreateCleanupDB  error %1 path-%2"),
            QStringLiteral("recreateCleanupDB at Path : %1 trfile creation : %2 trfolder creation : %3")};
}

bool KVFileDatabaseSchema::createTable(SqlDatabase &db, const QString &sql, const QString &errorText,
                                       const QString &logPath)
{
    if (db.exec(sql))
        return true;
    logDedupTrace(errorText.arg(db.lastError(), logPath));
    return false;
}

void KVFileDatabaseSchema::createTables(SqlDatabase &db, const Layout &layout, const Wording &wording,
                                        const QString &logPath, const QString &summaryPath)
{
    bool fileIndex = false;
    bool folderIndex = false;
    if (!db.tableExists(QStringLiteral("trfolder"))) {
        logDedupTrace(wording.firstLine.arg(logPath));
        const QString &folderTable = layout.singleComputer ? kCreateFolderTable : kCreateFolderTableForComputers;
        if (createTable(db, folderTable, wording.folderError, logPath))
            folderIndex = db.exec(kCreateFolderIndex);
        if (createTable(db, kCreateFileTable, wording.fileError, logPath))
            fileIndex = db.exec(kCreateFileIndex);
        if (layout.checksumTable && createTable(db, kCreateChecksumTable, wording.checksumError, logPath))
            ensureChecksumMarkTable(db);
        createTable(db, kCreateCleanupTable, wording.fileError, logPath);
        if (layout.singleComputer
            && !db.exec(kInsertRootFolder, {QStringLiteral("'/'"), QString(), QStringLiteral("1024"), QStringLiteral("0")}))
            logDedupTrace(wording.rootError.arg(db.lastError(), logPath));
    } else if (db.tableExists(QStringLiteral("trfile"))) {
        ensureFileIndex(db);
    }
    logDedupTrace(wording.summary.arg(summaryPath, QString::number(int(fileIndex)), QString::number(int(folderIndex))));
}

bool KVFileDatabaseSchema::ensureFileIndex(SqlDatabase &db)
{
    return db.exec(QStringLiteral("CREATE index if not exists trfile_indx ON trfile (NAME)"));
}

bool KVFileDatabaseSchema::ensureChecksumMarkTable(SqlDatabase &db)
{
    return db.exec(kCreateChecksumMarkTable);
}
