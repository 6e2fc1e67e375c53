#include "KavoraSync/Database/KVDeDupDataBaseWraper.h"

#include "KavoraSync/Database/KVDatabaseWrapper.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "KavoraSync/Database/SyncJournalFiles.h"
#include "KavoraSync/Database/SyncPacing.h"
#include "KavoraSync/Database/SyncPathRange.h"
#include "KavoraSync/Database/SyncTables.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

const QString kCreateMaster = QStringLiteral(
    "CREATE TABLE CHKSUM_FILE_TABLE(FILEPATH char(1024),FILE_CHKSUM char(50)primary key,FILE_VER char(50),"
    "FILE_REPO_VER char(50),REPO_NO char(50),BLINK_REPOSTORE char(1024),RESERVED1 char(50),RESERVED2 char(50))");
const QString kCreateJournal = QStringLiteral(
    "CREATE TABLE CHKSUM_FILE_TABLE_TEMP(FILEPATH char(1024),FILE_CHKSUM char(50) primary key,FILE_VER char(50),"
    "FILE_REPO_VER char(50),REPO_NO char(50),BLINK_REPOSTORE char(1024),RESERVED1 char(50),RESERVED2 char(50),"
    "OPERATION_TYPE char(32))");
const QString kColumns = QStringLiteral("FILEPATH,FILE_CHKSUM,FILE_VER,FILE_REPO_VER,REPO_NO,BLINK_REPOSTORE,RESERVED1,RESERVED2");

void makePrivate(const QString &path, bool folder)
{
    ::chmod(QFile::encodeName(path).constData(), folder ? S_IRWXU : S_IRUSR | S_IWUSR);
}

bool truthOf(const QString &text)
{
    const QString value = text.trimmed();
    if (value.isEmpty())
        return false;
    const QChar first = value.at(0);
    return first == QLatin1Char('Y') || first == QLatin1Char('y') || first == QLatin1Char('T')
           || first == QLatin1Char('t') || (first >= QLatin1Char('1') && first <= QLatin1Char('9'));
}

// A short-lived connection to the user's checksum master, or none.
bool openMaster(SqlDatabase &db, const QString &folder, const QString &user)
{
    const QString path = KVDatabaseWrapper::masterPath(QDir::cleanPath(folder), user);
    if (!QFile::exists(path))
        return false;
    makePrivate(path, false);
    return db.open(path);
}

} // namespace

KVDeDupDataBaseWraper::KVDeDupDataBaseWraper() = default;

KVDeDupDataBaseWraper::~KVDeDupDataBaseWraper()
{
    dropConnection();
}

bool KVDeDupDataBaseWraper::fail(QString *error)
{
    if (mDatabase)
        mLastError = mDatabase->lastError();
    if (error)
        *error = mLastError;
    return false;
}

void KVDeDupDataBaseWraper::dropConnection()
{
    mDatabase.reset();
    if (mOpenJournal) {
        mOpenJournal = false;
        SyncJournalFiles::closeJournal(mPath);
    }
}

bool KVDeDupDataBaseWraper::initializeDatabaseAtPath(const QString &folder, const QString &name, bool listingCGI,
                                                     QString *error)
{
    const QString dir = QDir::cleanPath(folder);
    KVDatabaseWrapper::createDirectoryHierarchyAtPath(dir);
    makePrivate(dir, true);
    dropConnection();
    mPath = listingCGI ? KVDatabaseWrapper::masterPath(dir, name) : SyncJournalFiles::createOpenJournal(dir, QStringLiteral("trt"));
    if (mPath.isEmpty()) {
        mLastError = QStringLiteral("cannot create a journal in %1").arg(dir);
        return fail(error) || !error;
    }
    mDatabase = std::make_unique<SqlDatabase>();
    mOpenJournal = !listingCGI;
    if (!mDatabase->open(mPath) || !mDatabase->exec(listingCGI ? kCreateMaster : kCreateJournal))
        return fail(error) || !error;
    makePrivate(mPath, false);
    return true;
}

void KVDeDupDataBaseWraper::openDatabaseAtPath(const QString &folder, const QString &fileName, QString *error)
{
    dropConnection();
    if (!fileName.isEmpty())
        mPath = folder + QLatin1Char('/') + fileName;
    mDatabase = std::make_unique<SqlDatabase>();
    if (!mDatabase->open(mPath))
        fail(error);
}

bool KVDeDupDataBaseWraper::insertValues(const QVariantList &values, const QString &table, QString *error)
{
    const bool master = table == kDedupMainTable;
    if (values.size() != (master ? 8 : 9)) {
        SyncTrace::daemon(master ? QStringLiteral("insertValues count is not 8 so returning")
                                 : QStringLiteral("insertValues count is not 9 so returning"));
        return false;
    }
    if (!mDatabase)
        return false;
    const QString columns = master ? kColumns : kColumns + QStringLiteral(",OPERATION_TYPE");
    const QString marks = master ? QStringLiteral("?,?,?,?,?,?,?,?") : QStringLiteral("?,?,?,?,?,?,?,?,?");
    if (!mDatabase->exec(QStringLiteral("INSERT INTO %1(%2) VALUES(%3)").arg(table, columns, marks), values))
        return fail(error);
    return true;
}

bool KVDeDupDataBaseWraper::insertRecord(const QVariantList &record, bool listingCGI, QString *error)
{
    return insertValues(listingCGI ? record : record + QVariantList{kOperationTypeDedupInsert},
                        listingCGI ? kDedupMainTable : kDedupTempTable, error);
}

bool KVDeDupDataBaseWraper::renameRecord(const QVariantList &record, bool listingCGI, QString *error)
{
    return insertValues(listingCGI ? record : record + QVariantList{kOperationTypeDedupRename},
                        listingCGI ? kDedupMainTable : kDedupTempTable, error);
}

bool KVDeDupDataBaseWraper::deleteRecord(const QString &path, bool listingCGI, QString *error)
{
    QVariantList values = {path};
    for (int i = 0; i < 7; ++i)
        values.append(kNotAvailable);
    values.append(kOperationTypeDedupDelete);
    return insertValues(values, listingCGI ? kDedupMainTable : kDedupTempTable, error);
}

void KVDeDupDataBaseWraper::beginTransaction()
{
    if (mDatabase)
        mDatabase->exec(QStringLiteral("BEGIN EXCLUSIVE"));
}

void KVDeDupDataBaseWraper::commitTransaction()
{
    if (mDatabase)
        mDatabase->exec(QStringLiteral("COMMIT"));
}

void KVDeDupDataBaseWraper::unInitializeDatabase(QString *error)
{
    Q_UNUSED(error);
    dropConnection();
    mPath.clear();
}

void KVDeDupDataBaseWraper::removeDataBaseAtPath(const QString &path)
{
    mOpenJournal = false;
    mDatabase.reset();
    SyncJournalFiles::removeDatabaseFile(path);
}

void KVDeDupDataBaseWraper::removeDataBase(QString *error)
{
    Q_UNUSED(error);
    const bool journal = mOpenJournal;
    mOpenJournal = false;
    mDatabase.reset();
    if (journal)
        SyncJournalFiles::discardJournal(mPath);
    else
        SyncJournalFiles::removeDatabaseFile(mPath);
    mPath.clear();
}

bool KVDeDupDataBaseWraper::updateMasterDatabaseWorker(const QString &folder, const QString &user, QString *error)
{
    if (!mDatabase || !mDatabase->isOpen()) {
        mLastError = QStringLiteral("the journal is not open");
        return fail(error);
    }
    const QString masterFile = KVDatabaseWrapper::masterPath(QDir::cleanPath(folder), user);
    SqlDatabase master;
    if (!master.open(masterFile, &mLastError)) {
        if (error)
            *error = mLastError;
        return false;
    }
    makePrivate(masterFile, false);
    const QString journalName = QFileInfo(mPath).fileName();
    bool ok = master.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    if (ok && !master.tableExists(kDedupMainTable)) {
        SyncTrace::daemon(QStringLiteral("kDedupMainTable Not exist"));
        ok = master.exec(kCreateMaster);
    }
    ok = ok && master.exec(SyncSchema::kCreateMergedJournals);
    const bool merged =
        ok && master.scalar(QStringLiteral("SELECT count(*) FROM MERGED_JOURNALS WHERE NAME = ?"), {journalName}).toLongLong() > 0;
    // Each phase in its turn, inserts before deletes before renames, in the journal's order.
    for (const QString &phase : {kOperationTypeDedupInsert, kOperationTypeDedupDelete, kOperationTypeDedupRename}) {
        if (!ok || merged)
            break;
        const QList<QVariantList> rows = mDatabase->query(
            QStringLiteral("SELECT %1 FROM %2 WHERE OPERATION_TYPE = ? ORDER BY rowid").arg(kColumns, kDedupTempTable), {phase});
        if (mDatabase->lastErrorKind() != SqlDatabase::ErrorKind::None)
            ok = false;
        qint64 count = 0;
        for (const QVariantList &row : rows) {
            if (!ok)
                break;
            ok = mergeRow(master, row + QVariantList{phase});
            SyncPacing::pauseAfter(++count, 50, 0.5);
        }
    }
    if (ok && !merged)
        ok = master.exec(QStringLiteral("INSERT INTO MERGED_JOURNALS(NAME) VALUES(?)"), {journalName});
    if (ok)
        ok = master.exec(QStringLiteral("COMMIT"));
    if (!ok) {
        mLastError = master.lastError().isEmpty() ? mDatabase->lastError() : master.lastError();
        master.exec(QStringLiteral("ROLLBACK"));
        SyncTrace::daemon(mLastError);
        if (error)
            *error = mLastError;
    }
    return ok;
}

// row: the eight columns and the operation type.
bool KVDeDupDataBaseWraper::mergeRow(SqlDatabase &master, const QVariantList &row)
{
    const QString operation = row.value(8).toString();
    const QVariantList values = row.mid(0, 8);
    const QString path = values.value(0).toString();
    const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES(?,?,?,?,?,?,?,?)").arg(kDedupMainTable, kColumns);
    if (operation == kOperationTypeDedupInsert) {
        if (master.exec(insert, values))
            return true;
        if (master.lastErrorKind() != SqlDatabase::ErrorKind::Constraint)
            return false;
        // A row that comes from the deduplication listing replaces the known one; a local record never does.
        if (values.value(4).toString() == kNotAvailable) {
            SyncTrace::daemon(QStringLiteral("Insert failed and its not from dedup-search2 so no need to update the record leave it"));
            return true;
        }
        return master.exec(QStringLiteral("REPLACE INTO %1 (%2) VALUES(?,?,?,?,?,?,?,?)").arg(kDedupMainTable, kColumns), values);
    }
    if (operation == kOperationTypeDedupDelete) {
        if (path.isEmpty())
            return true;
        return master.exec(QStringLiteral("DELETE FROM %1 WHERE %2").arg(kDedupMainTable, SyncPathRange::kAtOrBelow),
                           SyncPathRange::atOrBelow(path));
    }
    const QString newPath = values.value(1).toString();
    if (path.isEmpty() || newPath.isEmpty() || path == newPath)
        return true;
    // The item and everything below it take the new leading path; nothing else changes.
    return master.exec(QStringLiteral("UPDATE %1 SET FILEPATH = %2 WHERE %3")
                           .arg(kDedupMainTable, SyncPathRange::kMovedPath, SyncPathRange::kAtOrBelow),
                       SyncPathRange::moved(newPath, path) + SyncPathRange::atOrBelow(path));
}

QVariantMap KVDeDupDataBaseWraper::queryFileNameForGivenCheckSum(const QString &checksum, const QString &folder,
                                                                 const QString &user)
{
    QVariantMap result{{QStringLiteral("file"), QString("")},
                       {QStringLiteral("ver"), QString("")},
                       {QStringLiteral("repoNum"), QString("")}};
    SqlDatabase db;
    if (!openMaster(db, folder, user))
        return result;
    const QList<QVariantList> rows = db.query(
        QStringLiteral("SELECT FILEPATH, FILE_VER, REPO_NO FROM %1 WHERE FILE_CHKSUM = ?").arg(kDedupMainTable), {checksum});
    if (!rows.isEmpty()) {
        result.insert(QStringLiteral("file"), rows.first().value(0).toString());
        result.insert(QStringLiteral("ver"), rows.first().value(1).toString());
        result.insert(QStringLiteral("repoNum"), rows.first().value(2).toString());
    }
    return result;
}

bool KVDeDupDataBaseWraper::isBlinkRepoStoreOFDedupFileStatusIsOne(const QString &path, const QString &folder,
                                                                   const QString &user)
{
    SqlDatabase db;
    if (!openMaster(db, folder, user))
        return false;
    return truthOf(db.scalar(QStringLiteral("SELECT BLINK_REPOSTORE FROM %1 WHERE FILEPATH = ?").arg(kDedupMainTable), {path})
                       .toString());
}
