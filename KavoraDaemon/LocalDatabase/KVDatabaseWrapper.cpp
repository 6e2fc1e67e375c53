#include "KavoraDaemon/LocalDatabase/KVDatabaseWrapper.h"
#include "KavoraDaemon/LocalDatabase/KavoraDBManager.h"

#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/UserDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

#include <sys/stat.h>
#include <cerrno>

using kavora::daemon::KVDatabaseWrapper;

namespace {

const QString kCreateMaster = QStringLiteral(
    "CREATE TABLE FILE_TABLE(FILEPATH char(1024) primary key,FILE_LMD char(256),FILE_SIZE __int64, ENC_METHOD "
    "char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool, BKSET_LMD char(50), SYNC_DATE char(50))");
const QString kInsert = QStringLiteral("INSERT INTO FILE_TABLE (FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, "
                                       "FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE) VALUES(?,?,?,?,?,?,?,?)");
const QString kPrefixMatch = QStringLiteral("substr(FILEPATH, 1, length(?)) = ?");

// A journal row, columns in FILE_TABLE_TEMP's order.
enum Column { Path, Date, Size, EncMethod, EncPassword, IsFolder, Operation, BackupSetDate, SyncDate };

QString textOrNA(const QVariant &value)
{
    return value.isValid() && !value.isNull() ? value.toString() : QStringLiteral("NA");
}

QVariantList masterValues(const QVariantList &row)
{
    return {row.value(Path).toString(), row.value(Date).toString(), row.value(Size).toLongLong(),
            row.value(EncMethod).toString(), row.value(EncPassword).toString(), row.value(IsFolder).toBool(),
            textOrNA(row.value(BackupSetDate)), textOrNA(row.value(SyncDate))};
}

bool fail(SqlDatabase &db, QString *error)
{
    if (error)
        *error = db.lastError();
    return false;
}

// A path already listed takes the journal's date, size and marks.
bool insertOrRefresh(SqlDatabase &master, const QVariantList &row)
{
    if (master.exec(kInsert, masterValues(row)))
        return true;
    if (master.lastErrorKind() != SqlDatabase::ErrorKind::Constraint)
        return false;
    return master.exec(QStringLiteral("UPDATE FILE_TABLE SET FILE_LMD = ?, FILE_SIZE = ?, BKSET_LMD = ?, SYNC_DATE = ? "
                                      "WHERE FILEPATH = ?"),
                       {row.value(Date).toString(), row.value(Size).toLongLong(), textOrNA(row.value(BackupSetDate)),
                        textOrNA(row.value(SyncDate)), row.value(Path).toString()});
}

bool remove(SqlDatabase &master, const QVariantList &row)
{
    const QString path = row.value(Path).toString();
    if (path.endsWith(QLatin1Char('\\')))
        return master.exec(QStringLiteral("DELETE FROM FILE_TABLE WHERE ") + kPrefixMatch, {path, path});
    return master.exec(QStringLiteral("DELETE FROM FILE_TABLE WHERE FILEPATH = ?"), {path});
}

// New date and size; a path the listing does not hold yet is added, so the
// change is not lost.
bool update(SqlDatabase &master, const QVariantList &row)
{
    if (!master.exec(QStringLiteral("UPDATE FILE_TABLE SET FILE_LMD = ?, FILE_SIZE = ? WHERE FILEPATH = ?"),
                     {row.value(Date).toString(), row.value(Size).toLongLong(), row.value(Path).toString()}))
        return false;
    return master.changes() > 0 || insertOrRefresh(master, row);
}

// FILEPATH holds the old path, FILE_LMD the new one. A folder moves with
// everything below it: only the leading old path of each row is replaced,
// so a deeper name that repeats it stays as it is.
bool rename(SqlDatabase &master, const QVariantList &row)
{
    const QString from = row.value(Path).toString();
    const QString to = row.value(Date).toString();
    if (!row.value(IsFolder).toBool())
        return master.exec(QStringLiteral("UPDATE FILE_TABLE SET FILEPATH = ? WHERE FILEPATH = ?"), {to, from});
    return master.exec(QStringLiteral("UPDATE FILE_TABLE SET FILEPATH = ? || substr(FILEPATH, length(?) + 1) WHERE ") +
                           kPrefixMatch,
                       {to, from, from, from});
}

} // namespace

QString KVDatabaseWrapper::ldbWindowsPathWithString(const QString &mpcName, const QString &localPath)
{
    const QChar separator = QLatin1Char('\\');
    const QStringList parts = (mpcName + QLatin1Char('/') + localPath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString stored = QLatin1Char('/') + parts.join(QLatin1Char('/'));
    stored.replace(QLatin1String("\\"), QLatin1String("!%"));
    stored.replace(QLatin1Char('/'), separator);
    stored.replace(QLatin1String("'"), QLatin1String("''"));
    stored.prepend(separator);
    return stored;
}

QString KVDatabaseWrapper::masterPath(const QString &folder, const QString &name)
{
    return folder + QStringLiteral("/%1.tr").arg(name);
}

bool KVDatabaseWrapper::prepareMaster(SqlDatabase &master, QString *error)
{
    if (!master.tableExists(QStringLiteral("FILE_TABLE")))
        return master.exec(kCreateMaster) || fail(master, error);
    const QStringList columns = master.tableColumns(QStringLiteral("FILE_TABLE"));
    if (columns.size() != 6)
        return true;
    return (master.exec(QStringLiteral("ALTER TABLE FILE_TABLE ADD COLUMN BKSET_LMD char(50) DEFAULT 'NA'"))
            && master.exec(QStringLiteral("ALTER TABLE FILE_TABLE ADD COLUMN SYNC_DATE char(50) DEFAULT 'NA'")))
        || fail(master, error);
}

KVDatabaseWrapper::MergeResult KVDatabaseWrapper::mergeDatabase(const QString &journalPath,
                                                                              const QString &folder,
                                                                              const QString &name, QString *error)
{
    QList<QVariantList> rows;
    {
        SqlDatabase journal;
        if (!journal.open(journalPath, error) || !journal.tableExists(QStringLiteral("FILE_TABLE_TEMP"))) {
            if (error && error->isEmpty())
                *error = QStringLiteral("%1 is no listing journal").arg(journalPath);
            return MergeResult::JournalUnreadable;
        }
        QString reason;
        rows = journal.query(QStringLiteral("SELECT FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, FILE_OR_FOLDER, "
                                            "OPERATION_TYPE, BKSET_LMD, SYNC_DATE FROM FILE_TABLE_TEMP ORDER BY rowid"),
                             {}, &reason);
        if (!reason.isEmpty()) {
            if (error)
                *error = reason;
            return MergeResult::JournalUnreadable;
        }
    }
    SqlDatabase master;
    if (!master.open(masterPath(folder, name), error))
        return MergeResult::MasterUnavailable;
    using Apply = bool (*)(SqlDatabase &, const QVariantList &);
    const std::pair<const char *, Apply> kinds[] = {
        {"INSERT", insertOrRefresh}, {"DELETE", remove}, {"UPDATE", update}, {"RENAME", rename}};
    const bool merged = master.transaction(
        [&] {
            if (!prepareMaster(master, error))
                return false;
            // A row that does not apply (a constraint a rename meets) is
            // passed over; a failure of the file itself ends the merge.
            for (const auto &[kind, apply] : kinds)
                for (const QVariantList &row : rows)
                    if (row.value(Operation).toString() == QLatin1String(kind) && !apply(master, row)
                        && master.lastErrorKind() != SqlDatabase::ErrorKind::Constraint)
                        return fail(master, error);
            return true;
        },
        error);
    return merged ? MergeResult::Merged : MergeResult::MasterUnavailable;
}

bool KVDatabaseWrapper::cleanupDatabaseAtPath(const QString &folder, const QString &name, QString *error)
{
    QStringList journals;
    QDirIterator it(folder, {QStringLiteral("*.trt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        journals.append(it.next());
    std::sort(journals.begin(), journals.end());
    for (const QString &journal : journals) {
        const MergeResult result = mergeDatabase(journal, folder, name, error);
        if (result == MergeResult::MasterUnavailable)
            break;
        if (result == MergeResult::Merged)
            QFile::remove(journal);
        else
            SqlDatabase::setAside(journal);
    }
    return !journals.isEmpty();
}

bool KVDatabaseWrapper::insertRows(const QString &path, const QList<QVariantList> &rows, QString *error)
{
    SqlDatabase listing;
    if (!listing.open(path, error))
        return false;
    return listing.transaction(
        [&] {
            if (!prepareMaster(listing, error))
                return false;
            for (const QVariantList &row : rows)
                if (!listing.exec(kInsert, row) && listing.lastErrorKind() != SqlDatabase::ErrorKind::Constraint)
                    return fail(listing, error);
            return true;
        },
        error);
}

bool KVDatabaseWrapper::writeDeleteJournal(const QString &folder, const QStringList &paths, QString *error)
{
    QList<QVariantList> rows;
    rows.reserve(paths.size());
    for (const QString &path : paths)
        rows.append({path, QStringLiteral("NA"), 0, QString(), QString(), 0, QStringLiteral("DELETE"), QString(), QString()});
    return writeJournal(folder, rows, error);
}

bool KVDatabaseWrapper::writeInsertJournal(const QString &folder, const QList<QVariantList> &rows, QString *error)
{
    QList<QVariantList> journalRows;
    journalRows.reserve(rows.size());
    for (QVariantList row : rows) {
        row.insert(Operation, QStringLiteral("INSERT"));
        journalRows.append(row);
    }
    return writeJournal(folder, journalRows, error);
}

// Written under ".progress" and renamed once committed, so a merge never
// takes a journal half written.
bool KVDatabaseWrapper::writeJournal(const QString &folder, const QList<QVariantList> &rows, QString *error)
{
    std::unique_ptr<KVDatabaseWrapper> journal = KavoraDBManager::openTempDB(folder, error);
    if (!journal)
        return false;
    for (const QVariantList &row : rows) {
        if (!journal->insertValues(row, QStringLiteral("FILE_TABLE_TEMP"), error)) {
            journal->rollbackTransaction();
            break;
        }
    }
    return KavoraDBManager::closeTempDB(std::move(journal), error);
}

bool KVDatabaseWrapper::beginTransaction(QString *error)
{
    mInTransaction = !mInTransaction && mDatabase && mDatabase->exec(QStringLiteral("BEGIN IMMEDIATE"), {}, error);
    return mInTransaction;
}

bool KVDatabaseWrapper::commitTransaction(QString *error)
{
    if (!mInTransaction || !mDatabase || !mDatabase->exec(QStringLiteral("COMMIT"), {}, error))
        return false;
    mInTransaction = false;
    return true;
}

void KVDatabaseWrapper::rollbackTransaction()
{
    if (mInTransaction && mDatabase)
        mDatabase->exec(QStringLiteral("ROLLBACK"));
    mInTransaction = false;
}

bool KVDatabaseWrapper::carryOverBackupInformation(const QString &oldPath, const QString &newPath, QString *error)
{
    QList<QVariantList> kept;
    {
        SqlDatabase old;
        if (!old.open(oldPath, error) || !old.tableExists(QStringLiteral("FILE_TABLE")))
            return false;
        QString reason;
        kept = old.query(QStringLiteral("SELECT FILE_LMD, FILE_SIZE, BKSET_LMD, SYNC_DATE, FILEPATH FROM FILE_TABLE "
                                        "WHERE ENC_PSWD <> 'NA' OR BKSET_LMD <> 'NA' OR SYNC_DATE <> 'NA'"),
                         {}, &reason);
        if (!reason.isEmpty()) {
            if (error)
                *error = reason;
            return false;
        }
    }
    SqlDatabase listing;
    if (!listing.open(newPath, error))
        return false;
    return listing.transaction(
        [&] {
            for (const QVariantList &row : kept)
                if (!listing.exec(QStringLiteral("UPDATE FILE_TABLE SET FILE_LMD = ?, FILE_SIZE = ?, BKSET_LMD = ?, "
                                                 "SYNC_DATE = ? WHERE FILEPATH = ?"),
                                  row))
                    return fail(listing, error);
            return true;
        },
        error);
}

QString KVDatabaseWrapper::ldbMacPathForString(const QString &stored, bool isUserStova)
{
    if (stored.isEmpty())
        return {};
    QString path = stored;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (isUserStova)
        path.replace(QLatin1String("!%"), QLatin1String("\\"));
    path.replace(QLatin1String("''"), QLatin1String("'"));
    if (path.size() < 3)
        return {};
    return QDir::cleanPath(path.mid(2));
}

bool KVDatabaseWrapper::openListing(SqlDatabase &listing, const QString &folder, const QString &name, QString *error)
{
    const QString path = masterPath(folder, name);
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = QStringLiteral("unable to open database %1").arg(path);
        return false;
    }
    if (!listing.open(path, error))
        return false;
    if (listing.tableExists(QStringLiteral("FILE_TABLE")))
        return true;
    if (error)
        *error = QStringLiteral("%1 holds no FILE_TABLE").arg(path);
    return false;
}

std::optional<QStringList> KVDatabaseWrapper::selectPaths(const QString &folder, const QString &name,
                                                          const QString &storedPrefix, QString *error)
{
    SqlDatabase listing;
    if (!openListing(listing, folder, name, error))
        return std::nullopt;
    const QList<QVariantList> rows =
        storedPrefix.isEmpty()
            ? listing.query(QStringLiteral("SELECT FILEPATH FROM FILE_TABLE ORDER BY 1"), {}, error)
            : listing.query(QStringLiteral("SELECT FILEPATH FROM FILE_TABLE WHERE ") + kPrefixMatch + QStringLiteral(" ORDER BY 1"),
                            {storedPrefix, storedPrefix}, error);
    if (listing.lastErrorCode() != 0)
        return std::nullopt;
    QStringList paths;
    QSet<QString> seen;
    for (const QVariantList &row : rows) {
        const QString path = ldbMacPathForString(row.value(0).toString(), true);
        if (!seen.contains(path)) {
            seen.insert(path);
            paths << path;
        }
    }
    return paths;
}

std::optional<QStringList> KVDatabaseWrapper::SelectAllFiles(const QString &folder, const QString &name, QString *error)
{
    return selectPaths(folder, name, QString(), error);
}

std::optional<QStringList> KVDatabaseWrapper::SelectAllFilesForRsync(const QString &folder, const QString &name,
                                                                     const QString &storedPrefix, QString *error)
{
    return selectPaths(folder, name, storedPrefix, error);
}

std::optional<QStringList> KVDatabaseWrapper::SelectAllFilesForMPC(const QString &folder, const QString &name,
                                                                   const QString &storedMpcPrefix, QString *error)
{
    return selectPaths(folder, name, storedMpcPrefix, error);
}

double KVDatabaseWrapper::getFolderSize(const QString &folder, const QString &storedFolderPath, qint64 *filesCount,
                                        const QString &name, QString *error)
{
    if (filesCount)
        *filesCount = 0;
    SqlDatabase listing;
    if (!openListing(listing, folder, name, error))
        return 0;
    const QString inside = storedFolderPath + QLatin1Char('\\');
    const QList<QVariantList> rows = listing.query(
        QStringLiteral("SELECT TOTAL(FILE_SIZE), COUNT(*) FROM FILE_TABLE WHERE ") + kPrefixMatch, {inside, inside}, error);
    if (rows.isEmpty())
        return 0;
    if (filesCount)
        *filesCount = rows.first().value(1).toLongLong();
    return rows.first().value(0).toDouble();
}

double KVDatabaseWrapper::usedQuotaForUser(const QString &folder, const QString &name, QString *error)
{
    SqlDatabase listing;
    if (!openListing(listing, folder, name, error))
        return 0;
    return listing.scalar(QStringLiteral("SELECT TOTAL(FILE_SIZE) FROM FILE_TABLE"), {}, error).toDouble();
}

void KVDatabaseWrapper::setCleanupListPaths(const QString &deleted, const QString &considered, const QString &thumbnails)
{
    mCleanupLists.gonePath = deleted;
    mCleanupLists.consideredPath = considered;
    mCleanupLists.thumbnailPath = thumbnails;
}

QString KVDatabaseWrapper::oldDbPageQuery()
{
    // By the row id after the last row read: each page starts where the
    // last one ended, so a listing of many pages is read once, not again
    // up to each page's offset.
    return QStringLiteral("SELECT rowid, FILEPATH FROM FILE_TABLE WHERE rowid > ? AND ") + kPrefixMatch
        + QStringLiteral(" ORDER BY rowid LIMIT ?");
}

bool KVDatabaseWrapper::SelectAllFilesWithPathLike(const QString &folder, const QString &name, const QString &storedPrefix,
                                                   const QString &profile, QString *error,
                                                   const std::function<bool()> &stopRequested)
{
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (!access.canActAsUser()) {
        if (error)
            *error = QStringLiteral("the profile's rights cannot be taken");
        return false;
    }
    SqlDatabase listing;
    if (!openListing(listing, folder, name, error))
        return false;
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    const auto ownList = [&](QString &path, const char *key) {
        if (path.isEmpty() && !home.isEmpty())
            path = TRLocalizedPath(QLatin1String(key), {home, name});
    };
    ownList(mCleanupLists.gonePath, "ArchiveCleanupOldDBDeletedFileList");
    ownList(mCleanupLists.consideredPath, "ArchiveCleanupOldDBTotalFileList");
    ownList(mCleanupLists.thumbnailPath, "ArchiveCleanupOldDbThumbnailList");
    qint64 offset = 0;
    qint64 lastRowId = 0;
    while (const int rows = fetchFilesFromOldDb(listing, storedPrefix, access, lastRowId, stopRequested)) {
        if (rows == kListsNotWritten) {
            if (error)
                *error = QStringLiteral("the cleanup lists could not be written");
            return false;
        }
        if (rows < 0) {
            if (error)
                *error = QStringLiteral("stopped");
            TRBackupProgressLogger::progressLogger()->logDaemonTrace(
                QStringLiteral("Fetch from old db stopped at row offset %1").arg(offset), true);
            mCleanupLists.discardGathered();
            return false;
        }
        offset += rows;
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("RowOffset for old DB: %1").arg(offset), true);
    }
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("Fetch completed from old db"), true);
    return true;
}

int KVDatabaseWrapper::fetchFilesFromOldDb(SqlDatabase &listing, const QString &storedPrefix, const KVProfileAccess &profile,
                                           qint64 &lastRowId, const std::function<bool()> &stopRequested)
{
    const QList<QVariantList> rows = listing.query(oldDbPageQuery(), {lastRowId, storedPrefix, storedPrefix, kOldDbPageRows});
    qsizetype deleted = 0;
    for (const QVariantList &row : rows) {
        // Each file is looked up on the disk: a stop ends the walk at once.
        if (stopRequested && stopRequested())
            return -1;
        lastRowId = row.value(0).toLongLong();
        const QString path =
            KVStoredForms::pathBelowComputerFolder(ldbMacPathForString(row.value(1).toString(), true), mMpcName);
        // The computer's own folder is no file of the disk.
        if (path.isEmpty())
            continue;
        const QString gone = getFileToDelete(path, profile);
        deleted += gone.isEmpty() ? 0 : 1;
        mCleanupLists.add(path, gone);
    }
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("Record count for old DB: %1 | Deleted file count: %2").arg(rows.size()).arg(deleted), true);
    if (!mCleanupLists.flush() || !mCleanupLists.goneWritten())
        return kListsNotWritten;
    return int(rows.size());
}

QString KVDatabaseWrapper::getFileToDelete(const QString &path, const KVProfileAccess &profile)
{
    return mCleanupLists.isGone(path, profile, path) ? path : QString();
}

KVDatabaseWrapper::KVDatabaseWrapper() = default;

KVDatabaseWrapper::~KVDatabaseWrapper()
{
    closeDatabase();
}

void KVDatabaseWrapper::closeDatabase()
{
    mInTransaction = false;
    if (mDatabase)
        mDatabase->close();
    mDatabase.reset();
}

bool KVDatabaseWrapper::initializeDatabaseAtPath(const QString &folder, const QString &name, bool listingCGI, QString *error)
{
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot make the folder %1").arg(folder);
        return false;
    }
    closeDatabase();
    auto database = std::make_unique<SqlDatabase>();
    if (listingCGI) {
        if (!database->open(masterPath(folder, name), error) || !prepareMaster(*database, error))
            return false;
        mDatabase = std::move(database);
        return true;
    }
    // Two journals begun in one millisecond still get names of their own.
    QDateTime stamp = QDateTime::currentDateTimeUtc();
    QString path;
    do {
        path = QDir(folder).filePath(stamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz +0000")) + QStringLiteral(".trt.progress"));
        stamp = stamp.addMSecs(1);
    } while (QFileInfo::exists(path) || QFileInfo::exists(path.chopped(QStringLiteral(".progress").size())));
    if (!database->open(path, error)
        || !database->exec(QStringLiteral("CREATE TABLE FILE_TABLE_TEMP(FILEPATH char(1024) primary key,FILE_LMD "
                                          "char(256),FILE_SIZE __int64, ENC_METHOD char(3), ENC_PSWD char(300), "
                                          "FILE_OR_FOLDER bool, OPERATION_TYPE char(32),BKSET_LMD char(50), SYNC_DATE "
                                          "char(50))"),
                           {}, error)) {
        database.reset();
        QFile::remove(path);
        return false;
    }
    mDatabase = std::move(database);
    mTempFilePath = path;
    return true;
}

bool KVDatabaseWrapper::openDatabaseAtPath(const QString &folder, const QString &fileName, QString *error)
{
    closeDatabase();
    const QString path = fileName.isEmpty() ? mTempFilePath : QDir(folder).filePath(fileName);
    auto database = std::make_unique<SqlDatabase>();
    if (path.isEmpty() || !database->open(path, error))
        return false;
    mDatabase = std::move(database);
    return true;
}

bool KVDatabaseWrapper::insertValues(const QVariantList &values, const QString &table, QString *error)
{
    if (!mDatabase)
        return false;
    if (table == QLatin1String("FILE_TABLE")) {
        if (values.size() != 8)
            return false;
        return mDatabase->exec(kInsert, values, error);
    }
    if (table != QLatin1String("FILE_TABLE_TEMP") || values.size() != 9)
        return false;
    return mDatabase->exec(QStringLiteral("INSERT OR REPLACE INTO FILE_TABLE_TEMP (FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, "
                                          "ENC_PSWD, FILE_OR_FOLDER, OPERATION_TYPE, BKSET_LMD, SYNC_DATE) "
                                          "VALUES(?,?,?,?,?,?,?,?,?)"),
                           values, error);
}

bool KVDatabaseWrapper::insertRow(const QVariantList &row, bool shouldEncrypt, bool listingCGI, QString *error)
{
    QVariantList values = row;
    if (shouldEncrypt && !values.isEmpty())
        values[0] = LocalKVDatabaseWrapper::encryptPath(values.at(0).toString());
    return insertValues(values, listingCGI ? QStringLiteral("FILE_TABLE") : QStringLiteral("FILE_TABLE_TEMP"), error);
}

bool KVDatabaseWrapper::renameRecord(const QVariantList &row, bool shouldEncrypt, bool listingCGI, QString *error)
{
    return insertRow(row, shouldEncrypt, listingCGI, error);
}

bool KVDatabaseWrapper::updateRecord(const QVariantList &row, bool shouldEncrypt, bool listingCGI, QString *error)
{
    return insertRow(row, shouldEncrypt, listingCGI, error);
}

bool KVDatabaseWrapper::unInitializeDatabase(QString *error)
{
    const bool wasJournal = mDatabase && mDatabase->path() == mTempFilePath && !mTempFilePath.isEmpty();
    closeDatabase();
    if (!wasJournal)
        return true;
    const QString closed = mTempFilePath.chopped(QStringLiteral(".progress").size());
    if (!QFile::rename(mTempFilePath, closed)) {
        if (error)
            *error = QStringLiteral("cannot close the journal %1").arg(mTempFilePath);
        return false;
    }
    mTempFilePath.clear();
    return true;
}
