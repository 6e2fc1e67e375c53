/*
 * Writes sync rows into dated journal files, merges closed journals into the user's master
 * database, and keeps two side databases: one for renames and deletes, one for shared folders. An
 * instance holds one connection at a time in mDatabase, with mdbPath naming its file and
 * mOpenJournal telling whether that file is a journal still being written. The usual path is an
 * initialize call, the record writers, then a close that makes the journal mergeable;
 * mergeDatabase later opens it again and runMerge carries its rows over. Opening anything through
 * openCurrent first drops the connection before it, which also closes a journal under way. The
 * rename/delete calls and the shared-folder lookups use short-lived connections of their own and
 * leave that state alone. Nothing here takes a lock, so callers must keep threads apart.
 */
#include "KavoraSync/Database/KVDatabaseWrapper.h"

#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "KavoraSync/Database/SyncCycleServices.h"
#include "KavoraSync/Database/SyncJournalFiles.h"
#include "KavoraSync/Database/SyncJournalMerger.h"
#include "KavoraSync/Database/SyncKeptConnection.h"
#include "KavoraSync/Database/SyncPathRange.h"
#include "KavoraSync/Database/SyncTables.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

namespace {

// Shift of the path scrambler; every program that stores or compares
// scrambled paths uses this one amount.
constexpr ushort kScramblerShift = 13;

// Eleven columns and eleven placeholders. The values are bound by position, so a change here must
// go together with the count check in insertValues and with the order in which callers build their
// records.
const QString kInsertMaster = QStringLiteral(
    "INSERT INTO %1 (FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, FILE_OR_FOLDER, BKSET_LMD, "
    "SYNC_DATE,BACKUP_STATUS,RESTORE_STATUS,REF_ID ) VALUES(?,?,?,?,?,?,?,?,?,?,?)");
// Fifteen placeholders, with OPERATION_TYPE seventh. writeRecord relies on that place when it
// inserts the operation at index 6, and on FILE_LMD_NS and FILE_VER being the last two when it
// pads a shorter record.
const QString kInsertJournal = QStringLiteral(
    "INSERT INTO %1  ( FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, FILE_OR_FOLDER, OPERATION_TYPE, "
    "BKSET_LMD, SYNC_DATE,BACKUP_STATUS,CDP,RESTORE_STATUS,REF_ID,FILE_LMD_NS,FILE_VER ) "
    "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
// The out-of-box journal stops at RESTORE_STATUS: twelve values, which are the eleven of the
// caller plus the operation at index 6.
const QString kInsertOBJournal = QStringLiteral(
    "INSERT INTO %1  ( FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, FILE_OR_FOLDER, OPERATION_TYPE, "
    "BKSET_LMD, SYNC_DATE,BACKUP_STATUS,CDP,RESTORE_STATUS ) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
const QString kRenameDeleteName = QStringLiteral("RDDataBase");
const QString kSharedFile = QStringLiteral("/workspace.tr");

// Per-user database folders and files are the user's alone.
void makePrivateFolder(const QString &folder)
{
    ::chmod(QFile::encodeName(folder).constData(), S_IRWXU);
}

// Does nothing for a file that does not exist yet, which is why a caller that may create the file
// calls it after the open.
void makePrivateFile(const QString &path)
{
    if (QFile::exists(path))
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// Shifts each UTF-16 unit by 13, upwards for direction 1 and downwards for -1, while quotes and
// both slashes pass through unshifted. With direction 1 "a/b" becomes "n/o", as 97 + 13 = 110 and
// 98 + 13 = 111.
QString scrambled(const QString &path, int direction)
{
    QString result = path;
    for (QChar &unit : result) {
        const ushort code = unit.unicode();
        if (code == '\'' || code == '/' || code == '\\')
            continue;
        // The cast back to ushort lets the sum wrap within 16 bits: 65535 shifted up gives 12, and
        // 5 shifted down gives 65528.
        unit = QChar(ushort(code + direction * kScramblerShift));
    }
    return result;
}

// A NULL column and a position past the end of the row, for which QVariantList::value returns an
// invalid variant, both read as the empty string.
QString textOf(const QVariant &value)
{
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

bool isTransient(SqlDatabase::ErrorKind kind)
{
    // Conditions of the master or the machine, not of the journal: waiting cures them.
    return kind == SqlDatabase::ErrorKind::Busy || kind == SqlDatabase::ErrorKind::DiskFull
           || kind == SqlDatabase::ErrorKind::CannotOpen || kind == SqlDatabase::ErrorKind::NotOpen
           || kind == SqlDatabase::ErrorKind::Corrupt;
}

} // namespace

KVDatabaseWrapper::KVDatabaseWrapper() = default;

// Destroying the object counts as closing: a journal still open goes through closeJournal here, so
// its committed rows reach a later merge.
KVDatabaseWrapper::~KVDatabaseWrapper()
{
    dropConnection();
}

QString KVDatabaseWrapper::masterPath(const QString &folder, const QString &name)
{
    return folder + QStringLiteral("/%1.tr").arg(name);
}

// Returns false whatever happens, so that a failing method can store the text and leave in one
// statement. The pointer is optional; the text stays in mLastError either way.
bool KVDatabaseWrapper::setError(QString *error) const
{
    if (error)
        *error = mLastError;
    return false;
}

void KVDatabaseWrapper::dropConnection()
{
    // The search rows were read through the connection that goes now, so the search ends with it
    // and findNext finds nothing until a new findFirst.
    mSearchResultSet.clear();
    mSearchIndex = -1;
    // The connection has to be gone before closeJournal handles the file below. The flag and
    // mdbPath still describe the old file at this point, which is why callers change mdbPath only
    // after this method.
    mDatabase.reset();
    if (mOpenJournal) {
        // A journal that loses its writer keeps what was committed and becomes mergeable.
        mOpenJournal = false;
        if (!SyncJournalFiles::closeJournal(mdbPath))
            SyncTrace::daemon(QStringLiteral("Could not close journal %1").arg(mdbPath));
    }
}

// Makes path the current database in place of whatever was open. When the open fails, mDatabase
// still holds an object, only an unopened one, so code that needs a working connection asks isOpen
// as well as testing the pointer.
bool KVDatabaseWrapper::openCurrent(const QString &path, QString *error)
{
    // Must come before mdbPath changes: closing a journal uses mdbPath, and with the new path
    // already in place the wrong file would be closed.
    dropConnection();
    mdbPath = path;
    mDatabase = std::make_unique<SqlDatabase>();
    if (!mDatabase->open(path, &mLastError))
        return setError(error);
    // Set after the open because the open may just have created the file.
    makePrivateFile(path);
    return true;
}

bool KVDatabaseWrapper::createTable(const QString &statement, QString *error)
{
    if (!mDatabase || !mDatabase->exec(statement, {}, &mLastError))
        return setError(error);
    return true;
}

// ---- opening and closing

bool KVDatabaseWrapper::initializeDatabaseAtPath(const QString &folder, const QString &name, int listingCGI,
                                                 QString *error)
{
    // The folder is made and closed to other accounts before a database file is put into it.
    createDirectoryHierarchyAtPath(folder);
    makePrivateFolder(folder);
    // A non-zero listingCGI opens the master "<folder>/<name>.tr"; zero starts a new journal, for
    // which name plays no part.
    const bool ok = listingCGI ? openCurrent(masterPath(folder, name), error) && createTable(SyncSchema::kCreateMaster, error)
                               : initializeJournal(folder, QStringLiteral("trt"), SyncSchema::kCreateJournal, error);
    // A failure is returned as false only to a caller that passed an error pointer. Without one
    // the result is true, and the failure shows in lastErrorMessage.
    return ok || !error;
}

bool KVDatabaseWrapper::initializeDatabaseAtPathFor1000(const QString &folder, const QString &name, int listingCGI,
                                                        QString *error, QString *atFilePath)
{
    createDirectoryHierarchyAtPath(folder);
    makePrivateFolder(folder);
    const bool ok = listingCGI
                        ? openCurrent(masterPath(folder, name), error) && createTable(SyncSchema::kCreateMaster1000, error)
                        : initializeJournal(folder, QStringLiteral("trt"), SyncSchema::kCreateJournal1000, error);
    // A journal's file name is chosen while it is created, so this is how the caller learns it.
    // The target is left untouched when the initialization failed.
    if (ok && atFilePath)
        *atFilePath = mdbPath;
    return ok || !error;
}

bool KVDatabaseWrapper::initializeOBDatabaseAtPath(const QString &folder, const QString &name)
{
    Q_UNUSED(name);
    createDirectoryHierarchyAtPath(folder);
    makePrivateFolder(folder);
    // The "obt" extension keeps these journals out of closedJournals, which looks for "*.trt".
    // Unlike the two methods above, this one returns the plain result, so a failure is false even
    // though no error text is asked for.
    return initializeJournal(folder, QStringLiteral("obt"), SyncSchema::kCreateOBJournal, nullptr);
}

// Creates the journal file under its open name, connects to it, marks it as open and makes its
// table, in that order. A file that cannot be opened is discarded again, so no empty journal stays
// behind for a merge to find.
bool KVDatabaseWrapper::initializeJournal(const QString &folder, const QString &extension,
                                          const QString &createStatement, QString *error)
{
    // Closes a journal still being written before the next is created, so the earlier one becomes
    // mergeable even when creating the new one fails.
    dropConnection();
    const QString path = SyncJournalFiles::createOpenJournal(QDir::cleanPath(folder), extension);
    if (path.isEmpty()) {
        mLastError = QStringLiteral("cannot create a journal in %1").arg(folder);
        return setError(error);
    }
    if (!openCurrent(path, error)) {
        SyncJournalFiles::discardJournal(path);
        return false;
    }
    // Set only once the connection stands. Set earlier, the dropConnection inside openCurrent
    // would take the fresh file for a finished journal and close it.
    mOpenJournal = true;
    // Off before the table is made: the log's first commit and the close's
    // fold of the log into the file would each wait for the disk otherwise.
    if (!mJournalDiskWaits && !mDatabase->exec(QStringLiteral("PRAGMA synchronous=OFF"), {}, &mLastError))
        return setError(error);
    return createTable(createStatement, error);
}

void KVDatabaseWrapper::openDatabaseAtPath(const QString &folder, const QString &fileName, QString *error)
{
    // An empty file name reopens the path last used. After unInitializeDatabase that path is empty
    // too, so there is nothing to go back to.
    const QString path = fileName.isEmpty() ? mdbPath : folder + QLatin1Char('/') + fileName;
    openCurrent(path, error);
}

void KVDatabaseWrapper::unInitializeDatabase(QString *error)
{
    Q_UNUSED(error);
    dropConnection();
    // Cleared last, as dropConnection still needs the path to close the journal.
    mdbPath.clear();
}

// Deletes the current file, whichever it is: an open journal is discarded together with its rows,
// any other database is removed. With no current path nothing is deleted.
void KVDatabaseWrapper::removeDataBase(QString *error)
{
    Q_UNUSED(error);
    const QString path = mdbPath;
    const bool journal = mOpenJournal;
    // Cleared before dropConnection on purpose. With the flag still set, the journal would be
    // closed like a finished one and its rows offered to the next merge instead of being thrown
    // away.
    mOpenJournal = false;
    dropConnection();
    if (journal)
        SyncJournalFiles::discardJournal(path);
    else if (!path.isEmpty())
        SyncJournalFiles::removeDatabaseFile(path);
    mdbPath.clear();
}

// Removes the named file, not the current one, but still gives up the current connection first,
// since that may be the one holding the file. mdbPath keeps its value.
void KVDatabaseWrapper::removeDataBaseAtPath(const QString &path)
{
    dropConnection();
    SyncJournalFiles::removeDatabaseFile(path);
}

// Closes only the connection. The object, mdbPath and the journal mark stay, so a journal closed
// this way becomes mergeable only with the next dropConnection.
void KVDatabaseWrapper::closeDatabase(QString *error)
{
    Q_UNUSED(error);
    if (mDatabase)
        mDatabase->close();
}

// ---- record writers

bool KVDatabaseWrapper::insertValues(const QVariantList &values, const QString &table, QString *error)
{
    const bool master = table == kMainTable;
    // The statements bind by position, so a record of any other length is refused before the
    // database is touched. This refusal sets no error text.
    if (values.size() != (master ? 11 : 15))
        return false;
    if (!mDatabase) {
        mLastError = QStringLiteral("no database is open");
        return setError(error);
    }
    const QString statement = (master ? kInsertMaster : kInsertJournal).arg(table);
    if (!mDatabase->exec(statement, values, &mLastError))
        return setError(error);
    return true;
}

// Turns a caller's record into a table row: scrambles the path if asked, adds the operation for a
// journal, and fills up the trailing columns. A journal record of 12 values becomes 13 with the
// operation and 15 after two NULLs; one of 11 becomes 12, is not padded, and is refused by
// insertValues.
bool KVDatabaseWrapper::writeRecord(const QVariantList &record, const QString &operation, bool shouldEncrypt,
                                    int listingCGI, QString *error)
{
    QVariantList values = record;
    if (shouldEncrypt && !values.isEmpty())
        values[0] = encryptPath(values.at(0).toString());
    // qMin keeps the insert position inside a record that is too short, where index 6 would lie
    // past its end. Such a record is then turned away by the length check rather than here.
    if (!listingCGI)
        values.insert(qMin<qsizetype>(6, values.size()), operation);
    // Records that do not look at the file carry no nanosecond time, and
    // records of no transfer no server version.
    while (!listingCGI && values.size() >= 13 && values.size() < 15)
        values.append(QVariant());
    return insertValues(values, listingCGI ? kMainTable : kTempTable, error);
}

bool KVDatabaseWrapper::insertRecord(const QVariantList &record, bool shouldEncrypt, int listingCGI, QString *error)
{
    return writeRecord(record, kOperationTypeInsert, shouldEncrypt, listingCGI, error);
}

bool KVDatabaseWrapper::updateRecord(const QVariantList &record, bool shouldEncrypt, int listingCGI, QString *error)
{
    // An update travels as an insert; the merge turns it into an update of the row.
    return writeRecord(record, kOperationTypeInsert, shouldEncrypt, listingCGI, error);
}

// Only the operation differs from an insert; the row has the same layout, and applying the rename
// to the master is left to the merge.
bool KVDatabaseWrapper::renameRecord(const QVariantList &record, bool shouldEncrypt, int listingCGI, QString *error)
{
    return writeRecord(record, kOperationTypeRename, shouldEncrypt, listingCGI, error);
}

bool KVDatabaseWrapper::deleteRecord(const QString &path, bool shouldEncrypt, int listingCGI, QString *error)
{
    // A delete is one more journal row, not the removal of one: the path and the operation at
    // index 6 carry the meaning, and the remaining places are fillers that bring the row to the
    // full fifteen values.
    const QVariantList row = {shouldEncrypt ? encryptPath(path) : path,
                              kNotAvailable,
                              qint64(0),
                              QString(""),
                              QString(""),
                              false,
                              kOperationTypeDelete,
                              QString(""),
                              QString(""),
                              QString(""),
                              QStringLiteral("0"),
                              QString(""),
                              kNotAvailable,
                              QVariant(),
                              QVariant()};
    return insertValues(row, listingCGI ? kMainTable : kTempTable, error);
}

// ---- out-of-box record writers

bool KVDatabaseWrapper::insertValuesIntoOBTable(const QVariantList &values)
{
    if (values.size() != 12 || !mDatabase)
        return false;
    return mDatabase->exec(kInsertOBJournal.arg(kOBTempTable), values, &mLastError);
}

bool KVDatabaseWrapper::insertRecordForOB(const QVariantList &record)
{
    // Checked before the operation goes in, so index 6 always exists and the row has exactly the
    // twelve values that insertValuesIntoOBTable demands.
    if (record.size() != 11)
        return false;
    QVariantList values = record;
    values.insert(6, kOperationTypeInsert);
    return insertValuesIntoOBTable(values);
}

// Like updateRecord, this writes an insert row, so the journal itself does not tell an update from
// a new file.
bool KVDatabaseWrapper::updateRecordForOB(const QVariantList &record)
{
    return insertRecordForOB(record);
}

bool KVDatabaseWrapper::renameRecordForOB(const QVariantList &record)
{
    if (record.size() != 11)
        return false;
    QVariantList values = record;
    values.insert(6, kOperationTypeRename);
    return insertValuesIntoOBTable(values);
}

bool KVDatabaseWrapper::deleteRecordForOB(const QString &path)
{
    // These twelve values follow kInsertOBJournal, with the operation at index 6. The path is
    // stored as given, as in the other out-of-box writers.
    return insertValuesIntoOBTable({path, kNotAvailable, qint64(0), QString(""), QString(""), false,
                                    kOperationTypeDelete, QString(""), QString(""), QString(""), QStringLiteral("0"),
                                    QString("")});
}

// ---- search

bool KVDatabaseWrapper::findFirst(const QString &pattern, const QString &searchPattern, QString *itemPath,
                                  QString *lstModifiedDate, QString *size, bool *fileTypeFlag, bool shouldEncrypt,
                                  QString *error)
{
    Q_UNUSED(searchPattern);
    Q_UNUSED(shouldEncrypt);
    if (!mDatabase || !mDatabase->isOpen())
        return false;
    QString like = pattern;
    like.replace(QLatin1Char('*'), QLatin1Char('%'));
    // All matches are read into memory at once, and findNext only walks that list. Rows written
    // after this point do not show up in a search already begun.
    mSearchResultSet =
        mDatabase->query(QStringLiteral("SELECT * FROM %1 WHERE FILEPATH LIKE ? ORDER BY 1").arg(kMainTable), {like});
    mSearchIndex = 0;
    if (readSearchRow(itemPath, lstModifiedDate, size, fileTypeFlag))
        return true;
    mLastError = QStringLiteral("No Records");
    return setError(error);
}

bool KVDatabaseWrapper::findNext(const QString &pattern, const QString &searchPattern, QString *itemPath,
                                 QString *lstModifiedDate, QString *size, bool *fileTypeFlag, bool shouldEncrypt,
                                 QString *error)
{
    Q_UNUSED(pattern);
    Q_UNUSED(searchPattern);
    Q_UNUSED(shouldEncrypt);
    // An ended search has index -1 and must stay there; counting on would bring it to 0. With two
    // rows the index goes 0, 1, 2, the last one ends the search, and each further call reports "No
    // Records" again.
    if (mSearchIndex >= 0)
        ++mSearchIndex;
    if (readSearchRow(itemPath, lstModifiedDate, size, fileTypeFlag))
        return true;
    mLastError = QStringLiteral("No Records");
    return setError(error);
}

bool KVDatabaseWrapper::readSearchRow(QString *itemPath, QString *lstModifiedDate, QString *size, bool *fileTypeFlag)
{
    // Running past the end frees the rows at once, so a large result is not held until the next
    // search or close.
    if (mSearchIndex < 0 || mSearchIndex >= mSearchResultSet.size()) {
        mSearchResultSet.clear();
        mSearchIndex = -1;
        return false;
    }
    // Positions 0, 1, 2 and 5 count the columns of SELECT * in the order the table declares them,
    // so a column placed among the first six would shift what callers receive. Output pointers may
    // be null when a value is not wanted.
    const QVariantList &row = mSearchResultSet.at(mSearchIndex);
    if (itemPath)
        *itemPath = textOf(row.value(0));
    if (lstModifiedDate)
        *lstModifiedDate = textOf(row.value(1));
    if (size)
        *size = textOf(row.value(2));
    if (fileTypeFlag)
        *fileTypeFlag = row.value(5).toLongLong() != 0;
    return true;
}

// ---- pass-throughs

void KVDatabaseWrapper::beginTransaction()
{
    // EXCLUSIVE takes the write lock at the start instead of at the first write, so a busy
    // database shows here and not halfway through a batch. The method returns nothing; a failure
    // is visible only through lastErrorMessage.
    if (mDatabase)
        mDatabase->exec(QStringLiteral("BEGIN EXCLUSIVE"), {}, &mLastError);
}

void KVDatabaseWrapper::commitTransaction()
{
    if (mDatabase)
        mDatabase->exec(QStringLiteral("COMMIT"), {}, &mLastError);
}

void KVDatabaseWrapper::rollbackTransaction()
{
    if (mDatabase)
        mDatabase->exec(QStringLiteral("ROLLBACK"), {}, &mLastError);
}

// Without a connection the answer is 0, the same as for a sum that really is 0. Callers that must
// tell the two apart have to look at lastErrorMessage. intForQuery behaves alike.
double KVDatabaseWrapper::doubleForQuery(const QString &statement)
{
    return mDatabase ? mDatabase->scalar(statement, {}, &mLastError).toDouble() : 0.0;
}

int KVDatabaseWrapper::intForQuery(const QString &statement)
{
    return mDatabase ? mDatabase->scalar(statement, {}, &mLastError).toInt() : 0;
}

QList<QVariantList> KVDatabaseWrapper::performQuery(const QString &statement)
{
    return mDatabase ? mDatabase->query(statement, {}, &mLastError) : QList<QVariantList>();
}

// The statement runs as it stands with no bound values, so the caller has to put its values into
// the text with correct SQL quoting.
bool KVDatabaseWrapper::performUpdate(const QString &statement)
{
    return mDatabase && mDatabase->exec(statement, {}, &mLastError);
}

QString KVDatabaseWrapper::lastErrorMessage() const
{
    // The connection's own error comes first; mLastError covers failures that have no connection
    // behind them, such as a journal that could not be created.
    return mDatabase && !mDatabase->lastError().isEmpty() ? mDatabase->lastError() : mLastError;
}

bool KVDatabaseWrapper::isGoodConnection()
{
    if (!mDatabase || !mDatabase->isOpen())
        return false;
    // SQLite can open a file without reading it, so an open connection proves little. Asking for
    // the table names forces a read of the file, and a damaged or foreign file then gives an
    // error.
    mDatabase->query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
    return mDatabase->lastErrorKind() == SqlDatabase::ErrorKind::None;
}

SqlDatabase *KVDatabaseWrapper::dataBaseHandle() const
{
    // The object stays owned by this class. The pointer is null when nothing is open and becomes
    // invalid with the next open, merge or close, so it must not be kept.
    return mDatabase.get();
}

QString KVDatabaseWrapper::currentPath() const
{
    return mdbPath;
}

// ---- journal merge

bool KVDatabaseWrapper::runMerge(const QString &folder, const QString &name, bool outOfBox, QString *error)
{
    // Reset first, so that a report of the previous journal is never read as the result of this
    // one.
    mLastMerge = MergeReport();
    if (!mDatabase || !mDatabase->isOpen()) {
        mLastMerge.error = mLastError.isEmpty() ? QStringLiteral("the journal is not open") : mLastError;
        mLastMerge.journalAtFault = true;
        mLastError = mLastMerge.error;
        return setError(error);
    }
    // The merger works on the journal's connection by reference, so mDatabase must not be dropped
    // or replaced until mergeInto has returned.
    SyncJournalMerger merger(*mDatabase, QFileInfo(mdbPath).fileName(),
                             outOfBox ? SyncJournalMerger::Target::OutOfBox : SyncJournalMerger::Target::Main);
    // A kept connection that cannot be had leaves the merge to open the
    // master itself, which tells why it cannot.
    SqlDatabase *kept = mKeptMaster ? mKeptMaster->at(masterPath(folder, name), true) : nullptr;
    const SyncJournalMerger::Outcome outcome = kept ? merger.mergeInto(*kept) : merger.mergeInto(masterPath(folder, name));
    if (outcome.status == SyncJournalMerger::Outcome::Status::Failed) {
        mLastMerge.error = outcome.error.isEmpty() ? QStringLiteral("merge failed") : outcome.error;
        mLastMerge.journalAtFault = outcome.journalAtFault;
        // The two reasons exclude each other: a fault of the journal is never reported as passing,
        // even when the error kind alone would count as such.
        mLastMerge.transient = !outcome.journalAtFault && isTransient(outcome.errorKind);
        mLastError = mLastMerge.error;
        return setError(error);
    }
    mLastMerge.merged = true;
    if (outcome.uploadSetChanged)
        SyncCycleServices::requestBackupRecount();
    // Only a status of Merged leads to the look at unused pages in the master. Both branches end
    // with the journal's connection dropped, which has to happen before its file can be removed.
    if (outcome.status == SyncJournalMerger::Outcome::Status::Merged)
        compactWhenWorthIt(folder, name);
    else
        dropConnection();
    // From here on currentPath names the master, no longer the journal. A caller that wants to
    // delete the journal must have kept its path, as cleanupDatabaseAtPath does.
    mdbPath = masterPath(folder, name);
    return true;
}

// Returns nothing; whether the merge worked is read from mLastMerge, or from error if one was
// passed.
void KVDatabaseWrapper::updateMasterDatabaseWorker(const QString &folder, const QString &name, QString *error)
{
    runMerge(folder, name, false, error);
}

void KVDatabaseWrapper::updateMasterDatabase(const QString &folder, const QString &name, QString *error)
{
    updateMasterDatabaseWorker(folder, name, error);
}

bool KVDatabaseWrapper::updateMasterDatabaseForOB(const QString &folder, const QString &name, QString *error)
{
    return runMerge(folder, name, true, error);
}

// Opens a closed journal, merges it and lets go of it again whatever the outcome, so that the
// caller can delete the file. mLastMerge.merged is the sign of success, and it stays false for a
// journal that is missing or cannot be opened.
void KVDatabaseWrapper::mergeDatabase(const QString &journalPath, const QString &folder, const QString &name,
                                      QString *error)
{
    mLastMerge = MergeReport();
    if (!QFile::exists(journalPath)) {
        mLastMerge.error = QStringLiteral("no journal at %1").arg(journalPath);
        return;
    }
    if (openCurrent(journalPath, nullptr))
        updateMasterDatabaseWorker(folder, name, error);
    else
        mLastMerge.error = mLastError;
    dropConnection();
}

QStringList KVDatabaseWrapper::closedJournals(const QString &folder)
{
    QStringList journals;
    // The filter matches whole names, so "x.trt" is taken while "x.trt.progress", a journal still
    // being written, is not. Subfolders are searched as well.
    QDirIterator it(folder, {QStringLiteral("*.trt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        journals.append(it.next());
    return journals;
}

// Merges the closed journals of each folder in the tree into the master lying in that same folder,
// and deletes a journal only once it is merged. The result says that journals were found, not that
// all of them were merged.
bool KVDatabaseWrapper::cleanupDatabaseAtPath(const QString &folder, const QString &name, QString *error)
{
    QMap<QString, QStringList> journalsByFolder;
    for (const QString &journal : closedJournals(folder)) {
        const QFileInfo info(journal);
        journalsByFolder[info.absolutePath()].append(info.fileName());
    }
    for (auto entry = journalsByFolder.begin(); entry != journalsByFolder.end(); ++entry) {
        QStringList names = entry.value();
        // The names carry the time stamp, so text order is used as age order. An older journal
        // must come first, or its rows would overwrite newer ones in the master.
        std::sort(names.begin(), names.end());
        for (const QString &journal : names) {
            const QString path = entry.key() + QLatin1Char('/') + journal;
            mergeDatabase(path, entry.key(), name, error);
            // Later journals of the folder wait for this one, to keep their order.
            if (!mLastMerge.merged)
                break;
            removeDataBaseAtPath(path);
        }
    }
    return !journalsByFolder.isEmpty();
}

void KVDatabaseWrapper::vacuum(const QVariant &unused, const QString &folder, const QString &name, QString *error)
{
    Q_UNUSED(unused);
    if (openCurrent(masterPath(folder, name), error))
        mDatabase->exec(QStringLiteral("VACUUM"));
    dropConnection();
}

// Rewriting the whole master after every journal costs more than the merge
// itself; it is done once a quarter of its pages lie unused.
void KVDatabaseWrapper::compactWhenWorthIt(const QString &folder, const QString &name)
{
    // Works on whichever connection it is given, so the kept master and a freshly opened one
    // follow the same rule. With 1000 pages, 250 unused ones give 250 * 4 = 1000 and start the
    // rewrite, while 249 give 996 and do not.
    const auto compact = [](SqlDatabase &db) {
        const qint64 freePages = db.scalar(QStringLiteral("PRAGMA freelist_count")).toLongLong();
        const qint64 pages = db.scalar(QStringLiteral("PRAGMA page_count")).toLongLong();
        // The first condition matters when both numbers read as 0, because 0 >= 0 would hold and
        // start a pointless rewrite.
        if (freePages > 0 && freePages * 4 >= pages)
            db.exec(QStringLiteral("VACUUM"));
    };
    // The journal is let go before the master is touched. This call also closes it on the kept
    // path below, which never goes through openCurrent.
    dropConnection();
    if (mKeptMaster) {
        // A kept connection is used in place of a second one to the same file. When none is to be
        // had, the compaction is skipped; the merge is already complete and does not depend on it.
        if (SqlDatabase *kept = mKeptMaster->at(masterPath(folder, name), false))
            compact(*kept);
        return;
    }
    if (openCurrent(masterPath(folder, name), nullptr))
        compact(*mDatabase);
    dropConnection();
}

// ---- rename/delete database

template<typename Result>
Result KVDatabaseWrapper::withRenameDeleteDatabase(const QString &folder, const QString &name, bool createTable,
                                                   QString *error, const std::function<Result(SqlDatabase &)> &work,
                                                   Result failed)
{
    // Opens a connection of its own, runs work inside one transaction and closes when db leaves
    // scope, so mDatabase and mdbPath stay as they are. Callers name Result explicitly because it
    // cannot be deduced from a lambda passed as a std::function.
    const QString path = masterPath(folder, name);
    makePrivateFile(path);
    SqlDatabase db;
    if (!db.open(path, error))
        return failed;
    // Repeated after the open: the first call covers a file that was already there, this one a
    // file that the open has just created.
    makePrivateFile(path);
    // The table check, its creation and the work form one unit, so two writers cannot both find
    // the table missing and both create it.
    db.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    Result result = failed;
    bool hasTable = db.tableExists(kMainTable);
    if (!hasTable && createTable) {
        db.exec(SyncSchema::kCreateRenameDelete, {}, error);
        // Looks again instead of relying on the statement, so work runs only with a table really
        // present. Otherwise the caller gets the failed value.
        hasTable = db.tableExists(kMainTable);
    }
    if (hasTable)
        result = work(db);
    db.exec(QStringLiteral("COMMIT"));
    return result;
}

void KVDatabaseWrapper::updateDBForRenameDeleteAtPath(const QString &folder, const QString &name,
                                                      const QVariantList &updateValue, QString *error)
{
    withRenameDeleteDatabase<bool>(folder, name, true, error, [&](SqlDatabase &db) {
        for (const QVariant &entry : updateValue) {
            // Each entry is a map with the path as key and a list of four values: FILE_LMD,
            // FILE_SIZE, RENAMED_TO and BACKUP_STATUS. Only the first key of a map is read, so two
            // paths need two entries. Entries of another shape are passed over and the rest are
            // still written.
            const QVariantMap map = entry.toMap();
            if (map.isEmpty())
                continue;
            const QVariantList values = map.first().toList();
            if (values.size() != 4)
                continue;
            // A path that already has an entry keeps it.
            db.exec(QStringLiteral("INSERT INTO FILE_TABLE (FILEPATH, FILE_LMD, FILE_SIZE, RENAMED_TO, BACKUP_STATUS ) "
                                   "VALUES(?,?,?,?,?)"),
                    QVariantList{map.firstKey()} + values);
        }
        return true;
    }, false);
}

void KVDatabaseWrapper::deleteEntryFromRDDataBaseAtPath(const QString &folder, const QString &name,
                                                        const QStringList &paths, QString *error)
{
    // With createTable false, a database without the table is left as it is and nothing is
    // deleted. A path without an entry simply matches no row.
    withRenameDeleteDatabase<bool>(folder, name, false, error, [&](SqlDatabase &db) {
        for (const QString &path : paths)
            db.exec(QStringLiteral("DELETE FROM FILE_TABLE WHERE FILEPATH = ?"), {path});
        return true;
    }, false);
}

QVariantMap KVDatabaseWrapper::queryRDDataBaseAtPath(const QString &folder, const QString &name, QString *error)
{
    return withRenameDeleteDatabase<QVariantMap>(folder, name, false, error, [&](SqlDatabase &db) {
        QVariantMap result;
        // The answer is nested: status "3" or "4", then the path, then its values. A status with
        // no rows is left out altogether, so callers must expect a missing key. The RENAMED_TO
        // column is handed out under kColumnRenamedFrom.
        for (const QString &status : {QStringLiteral("3"), QStringLiteral("4")}) {
            QVariantMap group;
            const QList<QVariantList> rows = db.query(
                QStringLiteral("SELECT FILEPATH, FILE_LMD, FILE_SIZE, RENAMED_TO FROM FILE_TABLE WHERE BACKUP_STATUS = ?"),
                {status});
            for (const QVariantList &row : rows) {
                group.insert(textOf(row.value(0)), QVariantMap{{kColumnFileLMD, textOf(row.value(1))},
                                                               {kColumnFileSize, textOf(row.value(2))},
                                                               {kColumnRenamedFrom, textOf(row.value(3))}});
            }
            if (!group.isEmpty())
                result.insert(status, group);
        }
        return result;
    }, QVariantMap());
}

// ---- sums over a master

double KVDatabaseWrapper::sumOverMaster(const QString &masterFile, const QString &statement, const QVariantList &binds,
                                        QString *error)
{
    if (!openCurrent(masterFile, error)) {
        dropConnection();
        return 0;
    }
    // SUM over no rows is NULL in SQL, which turns into 0 here, so an empty folder and a failed
    // statement give the same number.
    const double sum = mDatabase->scalar(statement, binds).toDouble();
    dropConnection();
    return sum;
}

double KVDatabaseWrapper::getFolderSize(const QString &folder, const QString &folderPath, qint64 *filesCount,
                                        const QString &name, bool shouldEncrypt, QString *error)
{
    Q_UNUSED(shouldEncrypt);
    const QString masterFile = masterPath(QDir::cleanPath(folder), name);
    // Rows strictly below the folder: the path continues with "/".
    const QString below = QStringLiteral(" FROM %1 WHERE %2").arg(kMainTable, SyncPathRange::kBelow);
    const QVariantList bounds = SyncPathRange::below(folderPath);
    const double size = sumOverMaster(masterFile, QStringLiteral("SELECT SUM(FILE_SIZE)") + below, bounds, error);
    // The count is a second scan, done only when asked for. It opens the master anew, so a merge
    // in between can make size and count belong to different states. It passes no error pointer,
    // which leaves the first call's text in place.
    if (filesCount)
        *filesCount = qint64(sumOverMaster(masterFile, QStringLiteral("SELECT COUNT(FILEPATH)") + below, bounds, nullptr));
    mdbPath = masterFile;
    return size;
}

double KVDatabaseWrapper::usedQuotaForUser(const QVariant &unused, const QString &folder, const QString &name,
                                           const QString &rootPath, bool shouldEncrypt, QString *error)
{
    Q_UNUSED(unused);
    Q_UNUSED(rootPath);
    Q_UNUSED(shouldEncrypt);
    const QString masterFile = masterPath(QDir::cleanPath(folder), name);
    const double size = sumOverMaster(masterFile, QStringLiteral("SELECT SUM(FILE_SIZE) FROM %1").arg(kMainTable), {}, error);
    mdbPath = masterFile;
    return size;
}

// ---- shared-folder database

bool KVDatabaseWrapper::initializeSharedDbAtPath(const QString &folder, QString *error)
{
    createDirectoryHierarchyAtPath(folder);
    makePrivateFolder(folder);
    const bool ok = openCurrent(folder + kSharedFile, error) && createTable(SyncSchema::kCreateShared, error);
    return ok || !error;
}

void KVDatabaseWrapper::unInitializeSharedDatabase(QString *error)
{
    Q_UNUSED(error);
    dropConnection();
    mdbPath.clear();
}

template<typename Result>
Result KVDatabaseWrapper::withSharedDatabase(const QString &folder, QString *error,
                                             const std::function<Result(SqlDatabase &)> &work, Result failed)
{
    // Like the rename/delete helper this uses its own connection, but it starts no transaction and
    // checks for no table; work has to do that itself if it needs to.
    const QString path = folder + kSharedFile;
    makePrivateFile(path);
    SqlDatabase db;
    if (!db.open(path, error))
        return failed;
    return work(db);
}

QVariantMap KVDatabaseWrapper::getRowFromSharedDbAtPath(const QString &folder, const QString &displayPath,
                                                        QString *error)
{
    return withSharedDatabase<QVariantMap>(folder, error, [&](SqlDatabase &db) {
        const QList<QVariantList> rows =
            db.query(QStringLiteral("SELECT * FROM SHAREDFILE_TABLE WHERE DISPLAYPATH = ?"), {displayPath});
        QVariantMap row;
        if (rows.isEmpty())
            return row;
        // The names follow the column order of SELECT *, the same order in which
        // addRowToSharedDbAtPath lists its columns. Changing the order in one place would put
        // values under the wrong key.
        const QStringList keys = {QStringLiteral("DisplayPath"), QStringLiteral("Path"), QStringLiteral("subAccount"),
                                  QStringLiteral("Owner"), QStringLiteral("Permission"), QStringLiteral("Status")};
        for (int i = 0; i < keys.size(); ++i) {
            const QVariant value = rows.first().value(i);
            // NULL columns get no key, so a caller can tell "not set" from an empty text. A path
            // without a row gives an empty map.
            if (value.isValid() && !value.isNull())
                row.insert(keys.at(i), value.toString());
        }
        return row;
    }, QVariantMap());
}

namespace {

// The column name is put into the text because SQL can bind values but not names, so it must be a
// fixed name from the code; the path is bound. No row and a NULL value both give the empty string.
QString firstText(SqlDatabase &db, const QString &column, const QString &displayPath)
{
    const QList<QVariantList> rows =
        db.query(QStringLiteral("SELECT %1 FROM SHAREDFILE_TABLE WHERE DISPLAYPATH = ?").arg(column), {displayPath});
    return rows.isEmpty() ? QString() : textOf(rows.first().value(0));
}

// condition is the comparison operator, "=" for the owner's own entries and "<>" for those of
// others. A row whose OWNER is NULL appears in neither list, since comparing with NULL is never
// true in SQL.
QStringList displayPaths(SqlDatabase &db, const QString &condition, const QString &owner)
{
    // The set answers quickly whether a path was already taken, while the list keeps the order in
    // which the rows came.
    QSet<QString> seen;
    QStringList paths;
    const QList<QVariantList> rows =
        db.query(QStringLiteral("SELECT DISPLAYPATH FROM SHAREDFILE_TABLE WHERE OWNER %1 ?").arg(condition), {owner});
    for (const QVariantList &row : rows) {
        const QString path = textOf(row.value(0));
        if (!seen.contains(path)) {
            seen.insert(path);
            paths.append(path);
        }
    }
    return paths;
}

} // namespace

QString KVDatabaseWrapper::getStatusFromSharedDbAtPath(const QString &folder, const QString &displayPath,
                                                       QString *error)
{
    return withSharedDatabase<QString>(folder, error, [&](SqlDatabase &db) {
        return firstText(db, QStringLiteral("STATUS"), displayPath);
    }, QString());
}

QString KVDatabaseWrapper::getPermisionFromSharedDbAtPath(const QString &folder, const QString &displayPath,
                                                          QString *error)
{
    return withSharedDatabase<QString>(folder, error, [&](SqlDatabase &db) {
        return firstText(db, QStringLiteral("PERMISSION"), displayPath);
    }, QString());
}

QString KVDatabaseWrapper::getSubbaccountFromSharedDbAtPath(const QString &folder, const QString &displayPath,
                                                            QString *error)
{
    return withSharedDatabase<QString>(folder, error, [&](SqlDatabase &db) {
        return firstText(db, QStringLiteral("SUBACCOUNTNAME"), displayPath);
    }, QString());
}

QStringList KVDatabaseWrapper::getAllDisplayPathsFromSharedDbAtPath(const QString &folder, const QString &owner,
                                                                    QString *error)
{
    return withSharedDatabase<QStringList>(folder, error, [&](SqlDatabase &db) {
        return displayPaths(db, QStringLiteral("="), owner);
    }, QStringList());
}

QStringList KVDatabaseWrapper::getAllDisplayPathsFromSharedDbSharedByOthersAtPath(const QString &folder,
                                                                                  const QString &owner, QString *error)
{
    return withSharedDatabase<QStringList>(folder, error, [&](SqlDatabase &db) {
        return displayPaths(db, QStringLiteral("<>"), owner);
    }, QStringList());
}

QVariantMap KVDatabaseWrapper::getAllDisplayPathsAndSubAccountFromSharedDbAtPath(const QString &folder,
                                                                                 const QString &owner, QString *error)
{
    return withSharedDatabase<QVariantMap>(folder, error, [&](SqlDatabase &db) {
        QVariantMap result;
        const QList<QVariantList> rows = db.query(
            QStringLiteral("SELECT DISPLAYPATH,SUBACCOUNTNAME FROM SHAREDFILE_TABLE WHERE OWNER = ?"), {owner});
        for (const QVariantList &row : rows) {
            // Entries without a sub-account are left out, so the result can hold fewer paths than
            // getAllDisplayPathsFromSharedDbAtPath returns for the same owner.
            if (row.value(1).isValid() && !row.value(1).isNull())
                result.insert(textOf(row.value(0)), row.value(1).toString());
        }
        return result;
    }, QVariantMap());
}

bool KVDatabaseWrapper::addRowToSharedDbAtPath(const QString &folder, const QVariantMap &row, QString *error)
{
    const QString displayPath = row.value(QStringLiteral("DisplayPath")).toString();
    // The display path identifies the row in the lookups, so a row without one is refused before a
    // folder or file is created.
    if (displayPath.isEmpty())
        return false;
    createDirectoryHierarchyAtPath(folder);
    makePrivateFolder(folder);
    return withSharedDatabase<bool>(folder, error, [&](SqlDatabase &db) {
        // The table is made on first use, so a row can be added without calling
        // initializeSharedDbAtPath before.
        if (!db.tableExists(QStringLiteral("SHAREDFILE_TABLE")) && !db.exec(SyncSchema::kCreateShared, {}, error))
            return false;
        // A key missing from row is stored as NULL, while an empty text stays an empty text. When
        // the insert replaces an older row, its other values are not carried over, so the caller
        // must pass the complete row.
        const auto column = [&](const char *key) {
            const QVariant value = row.value(QLatin1String(key));
            return value.isValid() ? QVariant(value.toString()) : QVariant();
        };
        return db.exec(QStringLiteral("INSERT OR REPLACE INTO SHAREDFILE_TABLE "
                                      "(DISPLAYPATH, PATH, SUBACCOUNTNAME, OWNER, PERMISSION, STATUS) VALUES(?,?,?,?,?,?)"),
                       {displayPath, column("Path"), column("subAccount"), column("Owner"), column("Permission"),
                        column("Status")},
                       error);
    }, false);
}

// ---- class operations

QString KVDatabaseWrapper::encryptPath(const QString &path)
{
    return scrambled(path, 1);
}

QString KVDatabaseWrapper::decryptPath(const QString &path)
{
    return scrambled(path, -1);
}

// Builds the path up part by part and creates what is missing. "/a/b" splits into "", "a" and "b",
// so current runs through "", "/a" and "/a/b"; the empty start of an absolute path is skipped. A
// folder that cannot be made is not reported here and shows when a file is opened in it.
void KVDatabaseWrapper::createDirectoryHierarchyAtPath(const QString &path)
{
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'));
    QString current;
    for (int i = 0; i < parts.size(); ++i) {
        current += (i == 0 ? QString() : QStringLiteral("/")) + parts.at(i);
        if (!current.isEmpty() && !QFileInfo::exists(current))
            QDir().mkdir(current);
    }
}
