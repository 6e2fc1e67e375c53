#include "DataBaseController.h"

#include "DataBaseAccountInfo.h"
#include "KVBackupSetReader.h"
#include "KVChangeJournal.h"
#include "KVChangeMerger.h"
#include "KVChecksumWriter.h"
#include "KVFileDatabaseSchema.h"
#include "KVFileDatabaseTrace.h"
#include "KVFileRowWriter.h"
#include "KVFolderRows.h"
#include "KVMarkWriter.h"
#include "KVStoredForms.h"
#include "KVWriterQueue.h"
#include "KavoraRoot.h"
#include "SqlDatabase.h"
#include "SqlDatabaseQueue.h"
#include "TRLocalizedString.h"
#include "UserDatabase.h"

#include <QDir>
#include <QFile>

namespace {

const QString kOnline = QStringLiteral("Online");
// Where the files lie when the key resource names no folder: a root-owned
// tree, one folder per profile home and account user.
const QString kDefaultDedupFolder = QStringLiteral("/var/lib/kavora/LDB_NEW%@/%@");
const QString kDefaultFolder = QStringLiteral("/var/lib/kavora/LDB_PROD%@/%@");
const QStringList kCompanionSuffixes = {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};
const QString kShrinkMemory = QStringLiteral("PRAGMA shrink_memory;");

// The files hold the user's file list and are read and written only by the
// root daemon: owner-only modes.
void restrictFolder(const QString &path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void restrictFile(const QString &path)
{
    if (QFile::exists(path))
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// Removes a database file with its log files; false (and the reason) when
// the file itself stays.
bool removeDatabaseFile(const QString &path, QString *error = nullptr)
{
    QFile file(path);
    const bool removed = !file.exists() || file.remove();
    if (!removed && error)
        *error = file.errorString();
    for (const QString &suffix : kCompanionSuffixes)
        QFile::remove(path + suffix);
    return removed;
}

void moveDatabaseFile(const QString &from, const QString &to)
{
    if (!QFile::rename(from, to))
        return;
    for (const QString &suffix : kCompanionSuffixes) {
        if (QFile::exists(from + suffix))
            QFile::rename(from + suffix, to + suffix);
    }
}

QString withoutRootPrefix(const QString &path)
{
    const QString root = KavoraRoot::prefix();
    if (!root.isEmpty() && path.startsWith(root + QLatin1Char('/')))
        return path.mid(root.size());
    return path;
}

QStringList quotedFolderList(const QStringList &folderPaths)
{
    QStringList names;
    for (const QString &path : folderPaths)
        names.append(QLatin1Char('\'') + path + QLatin1Char('\''));
    return names;
}

QVariantList folderIdsOf(SqlDatabase &db, const QStringList &folderPaths)
{
    QVariantList ids;
    const auto rows = KVStoredForms::queryForList(db, QStringLiteral("SELECT dirid FROM trfolder WHERE NAME IN (%1)"),
                                                  {}, QVariant(quotedFolderList(folderPaths)).toList());
    for (const QVariantList &row : rows)
        ids.append(row.value(0).toLongLong());
    return ids;
}

} // namespace

// ---------------------------------------------------------------- life cycle

DataBaseController::DataBaseController(const QString &userName, const QString &profileName)
    : mUserName(userName),
      mProfileName(profileName),
      mBackgroundQueue(std::make_shared<KVWriterQueue>(QStringLiteral("filedb.main.") + userName)),
      mCleanupBackgroundQueue(std::make_shared<KVWriterQueue>(QStringLiteral("filedb.cleanup.") + userName))
{
}

DataBaseController::~DataBaseController()
{
    takeWriterQueue(false);
    takeWriterQueue(true);
    for (std::shared_ptr<SqlDatabaseQueue> *queue : {&mCleanupDbQ, &mCdpDbQ, &mDbqPrev, &mDbq}) {
        if (*queue)
            (*queue)->close();
    }
}

void DataBaseController::takeWriterQueue(bool cleanup)
{
    std::shared_ptr<KVWriterQueue> queue;
    {
        QMutexLocker lock(&mStateMutex);
        queue.swap(cleanup ? mCleanupBackgroundQueue : mBackgroundQueue);
    }
    if (queue)
        queue->cancelAllOperations();
    // The last holder's release waits for the work that is running.
}

int DataBaseController::accountType() const
{
    return DataBaseAccountInfo::current()->typeOfUser(mUserName);
}

bool DataBaseController::isDeduplicatingAccount() const
{
    const int type = accountType();
    return type == 1 || type == 2;
}

KVBackupSetScope DataBaseController::scopeFor(const QString &profileName, const QString &backupType) const
{
    KVBackupSetScope scope;
    scope.userName = mUserName;
    scope.profileName = profileName;
    scope.backupType = backupType;
    scope.backupSetName = KVStoredForms::backupSetName(profileName);
    scope.accountType = accountType();
    scope.databasePath = dbPath();
    scope.stopFlag = &mShouldStopDBOperation;
    scope.markedForEmptying = [this, profileName, backupType] { return isMarked(profileName, backupType); };
    scope.recordFailedUpdate = [this](const QString &quotedName) {
        QMutexLocker lock(&mStateMutex);
        mFilesFailToUpdate.append(quotedName);
    };
    const QString user = mUserName;
    scope.mpcName = [user] { return DataBaseAccountInfo::current()->currentMPCNameForUser(user); };
    scope.enumerationInProgress = [user, profileName, backupType] {
        return DataBaseAccountInfo::current()->isEnumerationInProgressForUser(user, profileName, backupType);
    };
    return scope;
}

QString DataBaseController::databaseFolder(bool dedupLayout) const
{
    QString pattern = TRLocalizedString(dedupLayout ? QStringLiteral("LDB_NEW_Folder") : QStringLiteral("LDB_PROD_Folder"));
    if (!pattern.contains(QLatin1String("%@")))
        pattern = KavoraRoot::path(dedupLayout ? kDefaultDedupFolder : kDefaultFolder);
    QString home = UserDatabase::homeDirectoryForUser(mProfileName);
    if (home.isEmpty())
        home = QLatin1Char('/') + mProfileName;
    // A template that starts with the home folder takes it as it is (below
    // the root); one that names its own tree takes the home as a sub-path.
    if (!pattern.startsWith(QLatin1String("%@")))
        home = withoutRootPrefix(home);
    return KVStoredForms::standardPath(KavoraRoot::path(TRFormatTemplate(pattern, {home, mUserName})));
}

std::shared_ptr<SqlDatabaseQueue> DataBaseController::openDatabaseQueue(const QString &path) const
{
    auto queue = std::make_shared<SqlDatabaseQueue>();
    restrictFile(path);
    QString error;
    bool usable = queue->open(path, &error);
    bool damaged = !usable && queue->openErrorKind() == SqlDatabase::ErrorKind::Corrupt;
    if (usable) {
        queue->inDatabase([&](SqlDatabase &db) {
            damaged = !db.isIntact(&error) && db.lastErrorKind() == SqlDatabase::ErrorKind::Corrupt;
        });
        if (damaged)
            queue->close();
    }
    if (damaged) {
        // A damaged or foreign file is kept aside, never emptied; a new one takes its place.
        QString asideError;
        const QString aside = SqlDatabase::setAside(path, &asideError);
        logDedupTrace(QStringLiteral("Database %1 is damaged or not a database (%2); set aside as %3 %4")
                          .arg(path, error, aside, asideError));
        usable = queue->open(path, &error);
    }
    if (!usable) {
        logDedupTrace(QStringLiteral("Cannot open database %1: %2").arg(path, error));
        return queue;
    }
    queue->inDatabase([](SqlDatabase &db) { db.exec(QStringLiteral("PRAGMA case_sensitive_like = ON")); });
    restrictFile(path);
    return queue;
}

void DataBaseController::openMainQueue()
{
    auto queue = openDatabaseQueue(dbPath());
    QMutexLocker lock(&mStateMutex);
    mDbq = queue;
}

void DataBaseController::openCleanupQueue()
{
    auto queue = openDatabaseQueue(cleanupDBPath());
    QMutexLocker lock(&mStateMutex);
    mCleanupDbQ = queue;
}

void DataBaseController::openJournalQueue()
{
    auto queue = openDatabaseQueue(cdpDbPath());
    QMutexLocker lock(&mStateMutex);
    mCdpDbQ = queue;
}

bool DataBaseController::initializeMainDataBase(bool dedupLayout)
{
    const QString folder = databaseFolder(dedupLayout);
    QDir().mkpath(folder);
    restrictFolder(folder);
    restrictFolder(KVStoredForms::parentPath(folder));
    {
        QMutexLocker lock(&mStateMutex);
        mDbPath = folder + QLatin1Char('/') + mUserName + QLatin1String(".tr");
        mDbPathPrev = folder + QLatin1Char('/') + mUserName + QLatin1String("_previous.tr");
        mCleanupDBPath = folder + QLatin1Char('/') + mUserName + QLatin1String("_ac.tr");
    }
    copyMainDBToCacheDB();
    // An older main file without a cleanup file becomes the cleanup file; the main file starts anew.
    if (QFile::exists(dbPath()) && !QFile::exists(cleanupDBPath()))
        moveDatabaseFile(dbPath(), cleanupDBPath());
    restrictFile(dbPath());
    restrictFile(cleanupDBPath());
    const bool checksumTable = dedupLayout && accountType() == 1;
    if (dedupLayout) {
        {
            QMutexLocker lock(&mStateMutex);
            mCdpDbPath = folder + QLatin1String("/cdptemp_") + mUserName + QLatin1String(".tr");
        }
        openJournalQueue();
    }
    openMainQueue();
    createMainTables(dedupLayout, checksumTable, false);
    if (dedupLayout) {
        writeJournal([](SqlDatabase &db) {
            KVFileDatabaseSchema::createJournalTable(db);
            return true;
        });
        deleteOldTables();
    }
    openCleanupQueue();
    createCleanupTables(dedupLayout, checksumTable, false);
    return true;
}

void DataBaseController::createMainTables(bool singleComputer, bool checksumTable, bool recreate)
{
    const QString path = dbPath();
    const auto wording = recreate ? KVFileDatabaseSchema::recreateMainWording(accountType())
                                  : KVFileDatabaseSchema::initializeWording();
    if (auto queue = dbq()) {
        queue->inTransaction([&](SqlDatabase &db) {
            KVFileDatabaseSchema::createTables(db, {singleComputer, checksumTable}, wording, path, path);
            return true;
        });
    }
}

void DataBaseController::createCleanupTables(bool singleComputer, bool checksumTable, bool recreate)
{
    const QString mainPath = dbPath();
    const QString path = cleanupDBPath();
    const auto wording = recreate ? KVFileDatabaseSchema::recreateCleanupWording()
                                  : KVFileDatabaseSchema::initializeCleanupWording();
    if (auto queue = cleanupDbQ()) {
        queue->inTransaction([&](SqlDatabase &db) {
            KVFileDatabaseSchema::createTables(db, {singleComputer, checksumTable}, wording, mainPath, path);
            return true;
        });
    }
}

void DataBaseController::deleteOldTables()
{
    writeLater([](SqlDatabase &db) {
        for (const QVariantList &row : db.query(QStringLiteral("SELECT name FROM sqlite_master where type='table'"))) {
            QString name = row.value(0).toString();
            if (name.contains(QLatin1String("trfile_old")))
                db.exec(QStringLiteral("DROP TABLE \"%1\"").arg(name.replace(QLatin1Char('"'), QLatin1String("\"\""))));
        }
    });
}

void DataBaseController::setMark(const QString &profileName, const QString &backupType, bool marked)
{
    QMutexLocker lock(&mMarksMutex);
    QStringList &types = mToDeleteProfileBackupSetType[profileName];
    if (marked)
        types.append(backupType);
    else
        types.removeOne(backupType);
    if (types.isEmpty())
        mToDeleteProfileBackupSetType.remove(profileName);
}

bool DataBaseController::isMarked(const QString &profileName, const QString &backupType) const
{
    QMutexLocker lock(&mMarksMutex);
    return mToDeleteProfileBackupSetType.value(profileName).contains(backupType);
}

bool DataBaseController::deleteAllRecordsforProfileName(const QString &profileName, const QString &backupType)
{
    setMark(profileName, backupType, true);
    bool result = false;
    writeWaiting([&](SqlDatabase &db) { result = renameFileTable(db, profileName); }, false, false);
    setMark(profileName, backupType, false);
    return result;
}

bool DataBaseController::renameFileTable(SqlDatabase &db, const QString &profileName)
{
    const int index = mOldtableCount.fetch_add(1);
    logDedupTrace(QStringLiteral("Alter file table starts profile name %1 with newIndex %2").arg(profileName).arg(index));
    bool result = db.exec(QStringLiteral("ALTER TABLE trfile RENAME TO trfile_old%1").arg(index));
    logDedupTrace(QStringLiteral("Alter file table stops"));
    if (db.lastErrorCode() != 0)
        logDedupTrace(QStringLiteral("deleteAllRecordsforProfileName  error %1 for path %2").arg(db.lastError(), dbPath()));
    if (db.tableExists(QStringLiteral("trfolder")) && !db.tableExists(QStringLiteral("trfile"))) {
        logDedupTrace(QStringLiteral("kCreateTrfileQuery starts"));
        result = db.exec(KVFileDatabaseSchema::kCreateFileTable);
        logDedupTrace(QStringLiteral("kCreateTrfileQuery stops"));
    } else {
        logDedupTrace(QStringLiteral("New file table create unsuccessful"));
    }
    return result;
}

void DataBaseController::cancelOperationQueue(const QString &, const QString &)
{
    if (auto queue = backgroundQueue(); queue && queue->operationCount() > 0)
        queue->cancelAllOperations();
}

bool DataBaseController::stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(
    bool newBucketOrAdoption, bool shouldSkipDBRemovable)
{
    bool result = true;
    const QString mainPath = dbPath();
    if (!mainPath.isEmpty() && QFile::exists(mainPath)) {
        auto stopQueue = [this](std::shared_ptr<SqlDatabaseQueue> &member) {
            std::shared_ptr<SqlDatabaseQueue> queue;
            {
                QMutexLocker lock(&mStateMutex);
                queue.swap(member);
            }
            if (queue) {
                queue->stop();
                queue->close();
            }
        };
        if (!shouldSkipDBRemovable) {
            mShouldStopDBOperation = true;
            takeWriterQueue(false);
            stopQueue(mDbq);
        }
        if (newBucketOrAdoption) {
            mShouldStopCleanupDBOperation = true;
            takeWriterQueue(true);
            stopQueue(mCleanupDbQ);
        }
        QString deleteError;
        if (!shouldSkipDBRemovable)
            removeDatabaseFile(mainPath, &deleteError);
        {
            QMutexLocker lock(&mStateMutex);
            if (newBucketOrAdoption) {
                removeDatabaseFile(mCleanupDBPath);
                mCleanupBackgroundQueue = std::make_shared<KVWriterQueue>(QStringLiteral("filedb.cleanup.") + mUserName);
            }
            if (!mBackgroundQueue)
                mBackgroundQueue = std::make_shared<KVWriterQueue>(QStringLiteral("filedb.main.") + mUserName);
        }
        if (QFile::exists(mainPath)) {
            if (!shouldSkipDBRemovable) {
                logDedupTrace(QStringLiteral("Deleting DB at : %1 error : %2").arg(mainPath, deleteError));
                logDedupTrace(QStringLiteral("Starting renaming the main table in DB: %1").arg(mainPath));
                openMainQueue();
                mShouldStopDBOperation = false;
                result = deleteAllRecordsforProfileName(mProfileName, kOnline);
            }
        } else {
            logDedupTrace(QStringLiteral("Recreating DB at : %1").arg(mainPath));
            recreateMainDB();
        }
        if (newBucketOrAdoption) {
            logDedupTrace(QStringLiteral("Recreating cleanup table on new bucket or adopting user : %1").arg(mUserName));
            recreateCleanupDB();
        }
    }
    const QString journalPath = cdpDbPath();
    if (!journalPath.isEmpty() && QFile::exists(journalPath))
        recreateTempCDPDB();
    return result;
}

void DataBaseController::recreateMainDB()
{
    restrictFile(dbPath());
    mShouldStopDBOperation = false;
    openMainQueue();
    createMainTables(isDeduplicatingAccount(), accountType() == 1, true);
}

void DataBaseController::recreateCleanupDB()
{
    const bool dedupLayout = isDeduplicatingAccount();
    const QString folder = databaseFolder(dedupLayout);
    QDir().mkpath(folder);
    restrictFolder(folder);
    restrictFolder(KVStoredForms::parentPath(folder));
    {
        QMutexLocker lock(&mStateMutex);
        mCleanupDBPath = folder + QLatin1Char('/') + mUserName + QLatin1String("_ac.tr");
    }
    restrictFile(cleanupDBPath());
    mShouldStopCleanupDBOperation = false;
    openCleanupQueue();
    createCleanupTables(dedupLayout, accountType() == 1, true);
}

void DataBaseController::recreateTempCDPDB()
{
    // Only deduplicating accounts keep a journal.
    if (!isDeduplicatingAccount())
        return;
    std::shared_ptr<SqlDatabaseQueue> old;
    QString oldPath;
    {
        QMutexLocker lock(&mStateMutex);
        old.swap(mCdpDbQ);
        oldPath = mCdpDbPath;
    }
    if (old) {
        old->stop();
        old->close();
    }
    if (!oldPath.isEmpty())
        removeDatabaseFile(oldPath);
    {
        QMutexLocker lock(&mStateMutex);
        mCdpDbPath = databaseFolder(true) + QLatin1String("/cdptemp_") + mUserName + QLatin1String(".tr");
    }
    restrictFile(cdpDbPath());
    openJournalQueue();
    writeJournal([](SqlDatabase &db) {
        KVFileDatabaseSchema::createJournalTable(db);
        return true;
    });
}

// ---------------------------------------------------------------- properties

QString DataBaseController::dbPath() const
{
    QMutexLocker lock(&mStateMutex);
    return mDbPath;
}

QString DataBaseController::dbPath_Prev() const
{
    QMutexLocker lock(&mStateMutex);
    return mDbPathPrev;
}

QString DataBaseController::cdpDbPath() const
{
    QMutexLocker lock(&mStateMutex);
    return mCdpDbPath;
}

QString DataBaseController::cleanupDBPath() const
{
    QMutexLocker lock(&mStateMutex);
    return mCleanupDBPath;
}

int DataBaseController::oldtableCount() const
{
    return mOldtableCount;
}

QStringList DataBaseController::filesFailToUpdate() const
{
    QMutexLocker lock(&mStateMutex);
    return mFilesFailToUpdate;
}

std::shared_ptr<SqlDatabaseQueue> DataBaseController::dbq() const
{
    QMutexLocker lock(&mStateMutex);
    return mDbq;
}

std::shared_ptr<SqlDatabaseQueue> DataBaseController::dbq_prev() const
{
    QMutexLocker lock(&mStateMutex);
    return mDbqPrev;
}

std::shared_ptr<SqlDatabaseQueue> DataBaseController::cdpDbQ() const
{
    QMutexLocker lock(&mStateMutex);
    return mCdpDbQ;
}

std::shared_ptr<SqlDatabaseQueue> DataBaseController::cleanupDbQ() const
{
    QMutexLocker lock(&mStateMutex);
    return mCleanupDbQ;
}

std::shared_ptr<KVWriterQueue> DataBaseController::backgroundQueue() const
{
    QMutexLocker lock(&mStateMutex);
    return mBackgroundQueue;
}

std::shared_ptr<KVWriterQueue> DataBaseController::cleanupBackgroundQueue() const
{
    QMutexLocker lock(&mStateMutex);
    return mCleanupBackgroundQueue;
}

// ---------------------------------------------------------------- access patterns

bool DataBaseController::queueAndWait(const std::function<void()> &operation)
{
    auto queue = backgroundQueue();
    return queue && queue->add(operation)->wait();
}

bool DataBaseController::inTransactionOf(const std::shared_ptr<SqlDatabaseQueue> &queue, const Worker &worker,
                                         bool shrinkMemory)
{
    return queue && queue->inTransaction([&](SqlDatabase &db) {
        worker(db);
        if (shrinkMemory)
            db.exec(kShrinkMemory);
        return true;
    });
}

bool DataBaseController::writeWaiting(const Worker &worker, bool shrinkMemory, bool honourStopFlag)
{
    bool ran = false;
    queueAndWait([&] {
        if (!(honourStopFlag && mShouldStopDBOperation))
            ran = inTransactionOf(dbq(), worker, shrinkMemory);
    });
    return ran;
}

bool DataBaseController::writePolled(const Worker &worker, bool shrinkMemory, const std::function<void()> &afterwards)
{
    return queueAndWait([&] {
        inTransactionOf(dbq(), worker, shrinkMemory);
        if (afterwards)
            afterwards();
    });
}

bool DataBaseController::writePolledOnCopy(const Worker &worker, bool shrinkMemory)
{
    return queueAndWait([&] { inTransactionOf(dbq_prev(), worker, shrinkMemory); });
}

void DataBaseController::writeLater(const Worker &worker)
{
    if (auto queue = backgroundQueue()) {
        queue->add([this, worker] {
            if (!mShouldStopDBOperation)
                inTransactionOf(dbq(), worker, false);
        });
    }
}

bool DataBaseController::read(const std::function<void(SqlDatabase &)> &reader) const
{
    auto queue = dbq();
    return queue && queue->inDatabase(reader);
}

bool DataBaseController::readJournal(const std::function<void(SqlDatabase &)> &reader) const
{
    auto queue = cdpDbQ();
    return queue && queue->inDatabase(reader);
}

bool DataBaseController::writeJournal(const std::function<bool(SqlDatabase &)> &writer) const
{
    auto queue = cdpDbQ();
    return queue && queue->inTransaction(writer);
}

int DataBaseController::countOf(const QString &sql, const QVariantList &values) const
{
    qint64 count = 0;
    read([&](SqlDatabase &db) { count = KVBackupSetReader::count(db, sql, values); });
    return int(count);
}

QVariantMap DataBaseController::countAndSizeOf(const QString &sql, const QVariantList &values) const
{
    QVariantMap result;
    read([&](SqlDatabase &db) { result = KVBackupSetReader::countAndSize(db, sql, values); });
    return result;
}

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
    inTransactionOf(dbq(), [&](SqlDatabase &db) { dirid = KVFolderRows::fetchDirid(db, folderPath); }, false);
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
    bool result = false;
    writeWaiting(
        [&](SqlDatabase &db) {
            const KVBackupSetScope scope = scopeFor(profileName, backupType);
            result = scope.isSingleComputerLayout()
                         ? KVFileRowWriter::insertRecords(db, scope, records)
                         : KVFileRowWriter::insertRecordsForComputer(db, scope, records, scope.mpcName());
        },
        true);
    return result;
}

bool DataBaseController::deleteRecordswithFilePaths(const QStringList &paths, const QString &profileName,
                                                    const QString &backupType)
{
    bool result = false;
    writeWaiting([&](SqlDatabase &db) { result = KVFileRowWriter::deleteFiles(db, scopeFor(profileName, backupType), paths); },
                 true);
    return result;
}

bool DataBaseController::renameFilePathInDBWithPath(const QString &oldPath, const QString &newPath,
                                                    const QString &profileName, const QString &backupType)
{
    writeLater([=, this](SqlDatabase &db) { KVFileRowWriter::renameFile(db, scopeFor(profileName, backupType), oldPath, newPath); });
    return false;
}

QVariantMap DataBaseController::fetchFilesFromDBwithOffSet(qint64 lastRowId, const QString &profileName,
                                                           const QString &backupType)
{
    QVariantMap page;
    read([&](SqlDatabase &db) { page = KVBackupSetReader::pendingFilesPage(db, profileName, backupType, lastRowId); });
    return page;
}

int DataBaseController::getChecksumTotalFileCountForProfile(const QString &profileName, const QString &)
{
    return countOf(QStringLiteral("SELECT COUNT(NAME) FROM trfile WHERE BKSET_NAME = ? AND EXCLUDED = ? AND "
                                  "(HASH_VALUE = ? OR CONSIDERED = ?)"),
                   {KVStoredForms::backupSetName(profileName), 0, QStringLiteral("NA"), 1});
}

QString DataBaseController::getDetailsOfFilesForDedupUser(const QString &profileName, const QString &)
{
    QString text;
    read([&](SqlDatabase &db) {
        text = KVBackupSetReader::detailsOfFilesForDedupUser(db, KVStoredForms::backupSetName(profileName));
    });
    return text;
}

QString DataBaseController::getDetailsOfFiles(const QString &profileName, const QString &)
{
    QString text;
    read([&](SqlDatabase &db) { text = KVBackupSetReader::detailsOfFiles(db, KVStoredForms::backupSetName(profileName)); });
    return text;
}

QVariantMap DataBaseController::getFileCountAfterUpdate(const QString &profileName, const QString &)
{
    QVariantMap result;
    writeWaiting(
        [&](SqlDatabase &db) {
            result = KVBackupSetReader::countAndSize(
                db, QStringLiteral("SELECT COUNT(NAME), SUM(FILE_SIZE) FROM trfile WHERE BKSET_NAME = ? AND EXCLUDED = ?"),
                {KVStoredForms::backupSetName(profileName), 0});
        },
        true);
    return result;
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

// ---------------------------------------------------------------- backup, considered and exclude flags

bool DataBaseController::updateStatusinDBForFilePaths(const QStringList &paths, const QString &profileName,
                                                      const QString &backupType, bool status)
{
    const bool ran = writePolled(
        [&](SqlDatabase &db) { KVMarkWriter::updateStatus(db, scopeFor(profileName, backupType), paths, status); }, true,
        [&] {
            if (!status)
                updateCleanupTableWithFilePaths(paths, profileName, backupType);
        });
    if (!ran)
        logDedupTrace(QStringLiteral("Exception while updateStatusinDBForFilePaths %1 ").arg(QStringLiteral("cancelled")));
    return ran;
}

bool DataBaseController::updateCDPStatusinDBForFilePaths(const QStringList &paths, const QString &profileName,
                                                         const QString &backupType, bool status)
{
    return writePolled(
        [&](SqlDatabase &db) { KVMarkWriter::updateCDPStatus(db, scopeFor(profileName, backupType), paths, status); },
        true, [&] {
            if (!status)
                updateCleanupTableWithFilePaths(paths, profileName, backupType);
        });
}

void DataBaseController::setConsideredForChecksums(const QStringList &checksums, const QString &profileName,
                                                   const QString &backupType, bool check)
{
    writePolled([&](SqlDatabase &db) { updateConsideredForChecksums(checksums, profileName, db, backupType, check); },
                false);
}

bool DataBaseController::setConsideredForFilePaths(const QStringList &paths, const QString &profileName,
                                                   const QString &backupType)
{
    return writePolled([&](SqlDatabase &db) { updateConsideredOfFilePaths(paths, profileName, db, backupType); },
                       true);
}

bool DataBaseController::resetStatusinMainDBForFilePaths(const QVariantMap &arguments)
{
    const QString profileName = arguments.value(QStringLiteral("profile")).toString();
    const QString backupType = arguments.value(QStringLiteral("backupType")).toString();
    bool result = false;
    inTransactionOf(
        dbq(), [&](SqlDatabase &db) { result = resetBackupStatusForAllFilesInTrfileForProfile(profileName, db, backupType); },
        true);
    return result;
}

QVariantMap DataBaseController::fetchFilesFromDBwithOffSetForExclude(qint64 offset, const QString &profileName,
                                                                     const QString &)
{
    QVariantMap page;
    read([&](SqlDatabase &db) {
        page = KVBackupSetReader::exclusionPage(db, KVStoredForms::backupSetName(profileName), offset);
    });
    return page;
}

bool DataBaseController::updateExcludeStateinDBForFilePaths(const QVariantMap &pathToValue, const QString &profileName,
                                                            const QString &backupType)
{
    writeLater([=, this](SqlDatabase &db) { KVMarkWriter::updateExclude(db, scopeFor(profileName, backupType), pathToValue); });
    return false;
}

quint64 DataBaseController::getExcludedFileCountForProfile(const QString &profileName, const QString &)
{
    return quint64(countOf(QStringLiteral("SELECT COUNT(NAME) FROM trfile WHERE BKSET_NAME = ? AND EXCLUDED = 1"),
                           {KVStoredForms::backupSetName(profileName)}));
}

bool DataBaseController::updateStausOfFilePaths(const QStringList &paths, const QString &profileName, SqlDatabase &db,
                                                const QString &backupType, bool status)
{
    return KVMarkWriter::updateStatus(db, scopeFor(profileName, backupType), paths, status);
}

bool DataBaseController::updateCDPStausOfFilePaths(const QStringList &paths, const QString &profileName,
                                                   SqlDatabase &db, const QString &backupType, bool status)
{
    return KVMarkWriter::updateCDPStatus(db, scopeFor(profileName, backupType), paths, status);
}

bool DataBaseController::updateExcludeOfFilePaths(const QVariantMap &pathToValue, const QString &profileName,
                                                  SqlDatabase &db, const QString &backupType)
{
    return KVMarkWriter::updateExclude(db, scopeFor(profileName, backupType), pathToValue);
}

// ---------------------------------------------------------------- previous copy

void DataBaseController::copyMainDBToCacheDB()
{
    const QString copyPath = dbPath_Prev();
    if (!isDeduplicatingAccount()) {
        QString error;
        if (!removeDatabaseFile(copyPath, &error))
            logDedupTrace(QStringLiteral("[NONDEDUP] Error removing previous DB file at path: %1").arg(error));
        return;
    }
    const QString mainPath = dbPath();
    if (copyPath.isEmpty() || !QFile::exists(mainPath))
        return;
    std::shared_ptr<SqlDatabaseQueue> oldCopy;
    {
        QMutexLocker lock(&mStateMutex);
        oldCopy.swap(mDbqPrev);
    }
    if (oldCopy)
        oldCopy->close();
    QString error;
    if (!removeDatabaseFile(copyPath, &error))
        logDedupTrace(QStringLiteral("Error removing file at path: %1").arg(error));
    // A consistent copy of a write-ahead-logged file: through SQLite's backup
    // interface, from the open connection when there is one.
    bool copied = false;
    const bool ranOnQueue = read([&](SqlDatabase &db) { copied = db.backupTo(copyPath, &error); });
    if (!ranOnQueue) {
        SqlDatabase source;
        copied = source.open(mainPath, &error) && source.backupTo(copyPath, &error);
    }
    if (!copied)
        logDedupTrace(QStringLiteral("Error while copying file at path: %1").arg(error));
    auto copyQueue = openDatabaseQueue(copyPath);
    QMutexLocker lock(&mStateMutex);
    mDbqPrev = copyQueue;
}

void DataBaseController::removeCacheDB()
{
    const QString copyPath = dbPath_Prev();
    if (copyPath.isEmpty())
        return;
    std::shared_ptr<SqlDatabaseQueue> copy;
    {
        QMutexLocker lock(&mStateMutex);
        copy.swap(mDbqPrev);
    }
    if (copy)
        copy->close();
    if (!QFile::exists(copyPath))
        return;
    QString error;
    const bool removed = removeDatabaseFile(copyPath, &error);
    logDedupTrace(QStringLiteral("Removing Cache DB : State %1 Error: %2").arg(int(removed)).arg(error));
}

bool DataBaseController::isCacheDBExists() const
{
    const QString copyPath = dbPath_Prev();
    return !copyPath.isEmpty() && QFile::exists(copyPath);
}

bool DataBaseController::updateStatusinCacheDBForFilePaths(const QStringList &paths, const QString &profileName,
                                                           const QString &backupType, bool status)
{
    const bool ran = writePolledOnCopy(
        [&](SqlDatabase &db) { KVMarkWriter::updateStatus(db, scopeFor(profileName, backupType), paths, status); }, true);
    if (!ran)
        logDedupTrace(QStringLiteral("Exception while updateStatusinDBForFilePaths %1 ").arg(QStringLiteral("cancelled")));
    return ran;
}

bool DataBaseController::resetBackupStatusForAllFilesInCacheDBTrfileForProfile(const QString &profileName,
                                                                              const QString &backupType)
{
    const bool ran = writePolledOnCopy(
        [&](SqlDatabase &db) { KVMarkWriter::resetBackupStatusForAll(db, scopeFor(profileName, backupType)); }, false);
    if (!ran)
        logDedupTrace(QStringLiteral("Exception while updateStatusinDBForFilePaths %1 ").arg(QStringLiteral("cancelled")));
    return ran;
}

QVariantList DataBaseController::readFolderIds(const std::shared_ptr<SqlDatabaseQueue> &queue,
                                               const QStringList &folderPaths) const
{
    QVariantList ids;
    if (queue)
        queue->inDatabase([&](SqlDatabase &db) { ids = folderIdsOf(db, folderPaths); });
    return ids;
}

bool DataBaseController::updateBackupStatusInCacheDBTrfileForFolderPaths(const QStringList &folderPaths,
                                                                         const QString &profileName,
                                                                         const QString &backupType)
{
    auto copy = dbq_prev();
    if (!copy)
        return true;
    return setBackupStatusForFilePathsForCacheDB(readFolderIds(copy, folderPaths), profileName, backupType);
}

bool DataBaseController::setBackupStatusForFilePathsForCacheDB(const QVariantList &folderIds,
                                                               const QString &profileName, const QString &backupType)
{
    return writePolledOnCopy(
        [&](SqlDatabase &db) {
            KVMarkWriter::updateBackupStatusForFolderIds(db, scopeFor(profileName, backupType), folderIds);
        },
        false);
}

// ---------------------------------------------------------------- change journal and live merge

bool DataBaseController::updateCDPChangesDuringBackupWithDetails(const QVariantList &changes,
                                                                 const QString &profileName,
                                                                 const QString &backupType)
{
    bool result = false;
    writeJournal([&](SqlDatabase &db) {
        for (const QVariant &change : changes) {
            if (mShouldStopDBOperation)
                break;
            result = updateCDPChangesDuringBackupWithDetails(change.toMap(), profileName, db, backupType);
        }
        return true;
    });
    return result;
}

bool DataBaseController::updateCDPChangesDuringBackupWithDetails(const QVariantMap &change, const QString &profileName,
                                                                 SqlDatabase &db, const QString &)
{
    return KVChangeJournal::record(db, change, KVStoredForms::backupSetName(profileName));
}

QVariantList DataBaseController::fetchCdp_tempDataForUpdateType(int code, const QString &profileName, const QString &)
{
    QVariantList rows;
    readJournal([&](SqlDatabase &db) {
        rows = KVChangeJournal::rowsForUpdateType(db, code, KVStoredForms::backupSetName(profileName));
    });
    return rows;
}

bool DataBaseController::runMerge(int code, const QVariantList &changes, SqlDatabase &db, const KVBackupSetScope &scope)
{
    switch (code) {
    case KVChangeJournal::Creation:
        return KVChangeMerger::mergeCreations(db, scope, changes);
    case KVChangeJournal::Rename:
        return KVChangeMerger::mergeRenames(db, scope, changes, false);
    case KVChangeJournal::ParentRename:
        return KVChangeMerger::mergeParentRenames(db, scope, changes, false);
    case KVChangeJournal::ContentModified:
        return KVChangeMerger::mergeContentChanges(db, scope, changes);
    case KVChangeJournal::Delete:
        return KVChangeMerger::mergeDeletions(db, scope, changes);
    default:
        return false;
    }
}

bool DataBaseController::mergeCdpChangesIntoDbWithUpdateType(int code, const QVariantList &changes,
                                                             const QString &profileName, const QString &backupType)
{
    auto queue = backgroundQueue();
    if (!queue)
        return false;
    queue->add([this, code, changes, profileName, backupType] {
        if (mShouldStopDBOperation)
            return;
        const bool committed = inTransactionOf(
            dbq(), [&](SqlDatabase &db) { runMerge(code, changes, db, scopeFor(profileName, backupType)); }, false);
        // The journal rows go only once their merge is safely in the main file.
        if (committed)
            removeCdpTempRecordsForUpdateType(code, profileName, backupType);
    });
    return true;
}

bool DataBaseController::mergeCodeNow(int code, const QVariantList &changes, const QString &profileName,
                                      const QString &backupType)
{
    return writeWaiting([&](SqlDatabase &db) { runMerge(code, changes, db, scopeFor(profileName, backupType)); }, false);
}

bool DataBaseController::removeCdpTempRecordsForUpdateType(int code, const QString &profileName, const QString &)
{
    bool result = false;
    writeJournal([&](SqlDatabase &db) {
        result = KVChangeJournal::removeUpdateType(db, code, KVStoredForms::backupSetName(profileName));
        return true;
    });
    return result;
}

bool DataBaseController::removeCdpAllTempRecordsForProfileName(const QString &, const QString &)
{
    bool result = false;
    writeJournal([&](SqlDatabase &db) {
        result = KVChangeJournal::removeAll(db);
        return true;
    });
    return result;
}

bool DataBaseController::mergeCdpChangesIntoMainDbForFileDetails(const QVariantList &typedChanges,
                                                                 const QString &profileName,
                                                                 const QString &backupType)
{
    writeLater([=, this](SqlDatabase &db) {
        const KVBackupSetScope scope = scopeFor(profileName, backupType);
        for (const QVariant &item : typedChanges) {
            if (scope.shouldStop())
                break;
            const QVariantMap typed = item.toMap();
            bool isNumber = false;
            const int code = typed.value(QStringLiteral("type")).toInt(&isNumber);
            if (isNumber && code >= KVChangeJournal::Creation && code <= KVChangeJournal::Delete)
                runMerge(code, {typed.value(QStringLiteral("data"))}, db, scope);
        }
    });
    return true;
}

bool DataBaseController::replayCdpChangesForProfileName(const QString &profileName, const QString &backupType,
                                                        const std::function<bool(const QString &)> &isExcluded)
{
    if (!cdpDbQ() || accountType() == 1)
        return false;
    // Journal code and the merge it goes through, in replay order: changed
    // files are first merged as creations (a file created and then changed
    // during the backup has only a change row), then as changes.
    const QList<QPair<int, int>> passes = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {3, 3}, {4, 4}};
    for (const auto &[journalCode, mergeCode] : passes) {
        QVariantList changes;
        for (const QVariant &row : fetchCdp_tempDataForUpdateType(journalCode, profileName, backupType)) {
            const QString path = row.toMap().value(QStringLiteral("PATH")).toString();
            changes.append(KVChangeJournal::changeRecordForRow(row.toMap(), journalCode, isExcluded && isExcluded(path)));
        }
        if (!changes.isEmpty() && !mergeCodeNow(mergeCode, changes, profileName, backupType))
            return false; // the journal keeps the rows for the next replay
        if (journalCode == mergeCode)
            removeCdpTempRecordsForUpdateType(journalCode, profileName, backupType);
    }
    return removeCdpAllTempRecordsForProfileName(profileName, backupType);
}

bool DataBaseController::checkCDPChangesAvailablity(const QString &profileName, const QString &)
{
    qint64 count = 0;
    writeWaiting(
        [&](SqlDatabase &db) {
            count = KVBackupSetReader::count(db,
                                             QStringLiteral("SELECT COUNT(*) from trfile WHERE CDP_CONSIDERED = 1 AND "
                                                            "EXCLUDED = 0 AND BKSET_NAME = ?"),
                                             {KVStoredForms::backupSetName(profileName)});
        },
        true);
    return count > 0;
}

bool DataBaseController::resetCDPConsideredState(const QString &profileName, const QString &)
{
    bool result = false;
    writeWaiting(
        [&](SqlDatabase &db) {
            result = db.exec(QStringLiteral("UPDATE trfile SET CDP_CONSIDERED = 0 WHERE (BACKUP_STATUS = 0 OR "
                                            "HASH_VALUE = ?) AND CDP_CONSIDERED = 1 AND BKSET_NAME = ?"),
                             {QStringLiteral(""), KVStoredForms::backupSetName(profileName)});
        },
        true);
    return result;
}

QVariantMap DataBaseController::fetchFilesFromDBForCDPExclude(qint64 offset, const QString &profileName,
                                                              const QString &, const QString &folderPath)
{
    QVariantMap page;
    writeWaiting(
        [&](SqlDatabase &db) {
            page = KVBackupSetReader::exclusionPageForFolder(db, KVStoredForms::backupSetName(profileName), offset,
                                                             folderPath);
        },
        false);
    return page;
}

// ---------------------------------------------------------------- merges of created, changed, deleted and renamed files

bool DataBaseController::mergeCdpCreationChangesforFileDetails(const QVariantList &changes, const QString &profileName,
                                                               SqlDatabase &db, const QString &backupType)
{
    return KVChangeMerger::mergeCreations(db, scopeFor(profileName, backupType), changes);
}

bool DataBaseController::mergeCdpContentModifiedChangesforFileDetails(const QVariantList &changes,
                                                                      const QString &profileName, SqlDatabase &db,
                                                                      const QString &backupType)
{
    return KVChangeMerger::mergeContentChanges(db, scopeFor(profileName, backupType), changes);
}

bool DataBaseController::mergeCdpDeleteChangesforFileDetails(const QVariantList &changes, const QString &profileName,
                                                             SqlDatabase &db, const QString &backupType)
{
    return KVChangeMerger::mergeDeletions(db, scopeFor(profileName, backupType), changes);
}

bool DataBaseController::isFileExistsInTRFile(const QVariantMap &change, const QString &profileName, SqlDatabase &db,
                                              const QString &backupType)
{
    return KVChangeMerger::deleteThroughRecord(db, scopeFor(profileName, backupType), change);
}

bool DataBaseController::mergeDedupCDPDeleteChangesforFileDetails(const QVariantList &changes,
                                                                  const QString &profileName,
                                                                  const QString &backupType)
{
    bool result = false;
    writeWaiting([&](SqlDatabase &db) { result = mergeCdpDeleteChangesforFileDetails(changes, profileName, db, backupType); },
                 false);
    return result;
}

bool DataBaseController::checkIfFileExistsByName(const QString &path, const QString &profileName,
                                                 const QString &backupType)
{
    bool exists = false;
    writeWaiting([&](SqlDatabase &db) { exists = KVChangeMerger::fileExistsByName(db, scopeFor(profileName, backupType), path); },
                 false);
    return exists;
}

bool DataBaseController::checkIfFileExists(const QVariantMap &checksumRecord, const QString &profileName,
                                           const QString &backupType)
{
    return checkIfFileExistsByName(checksumRecord.value(QStringLiteral("CHECKSUM_FILENAME")).toString(), profileName,
                                   backupType);
}

bool DataBaseController::checkIfFileWithSameDataExists(const QVariantMap &checksumRecord, const QString &profileName,
                                                       const QString &backupType)
{
    bool exists = false;
    writeWaiting(
        [&](SqlDatabase &db) {
            exists = KVChangeMerger::fileWithSameDataExists(db, scopeFor(profileName, backupType), checksumRecord);
        },
        false);
    return exists;
}

bool DataBaseController::deleteFileWithDetails(const QString &path, const QString &profileName,
                                               const QString &backupType)
{
    bool result = false;
    writeWaiting([&](SqlDatabase &db) { result = KVChangeMerger::deleteFileByPath(db, scopeFor(profileName, backupType), path); },
                 false);
    return result;
}

bool DataBaseController::mergeCdpRenamingChangesforFileDetails(const QVariantList &changes, const QString &profileName,
                                                               SqlDatabase &db, const QString &backupType)
{
    return KVChangeMerger::mergeRenames(db, scopeFor(profileName, backupType), changes, false);
}

bool DataBaseController::mergeCdpParentRenamingChangesforFileDetails(const QVariantList &changes,
                                                                     const QString &profileName, SqlDatabase &db,
                                                                     const QString &backupType)
{
    return KVChangeMerger::mergeParentRenames(db, scopeFor(profileName, backupType), changes, false);
}

bool DataBaseController::mergeDedupCDPRenamingChangesforFileDetails(const QVariantList &changes,
                                                                    const QString &profileName,
                                                                    const QString &backupType)
{
    bool result = false;
    writeWaiting(
        [&](SqlDatabase &db) { result = KVChangeMerger::mergeRenames(db, scopeFor(profileName, backupType), changes, true); },
        false);
    return result;
}

bool DataBaseController::mergeDedupCdpParentRenamingChangesforFileDetails(const QVariantList &changes,
                                                                          const QString &profileName,
                                                                          const QString &backupType)
{
    bool result = false;
    writeWaiting(
        [&](SqlDatabase &db) {
            result = KVChangeMerger::mergeParentRenames(db, scopeFor(profileName, backupType), changes, true);
        },
        false);
    return result;
}

// ---------------------------------------------------------------- checksum table and checksum fetches

QString DataBaseController::getBackupsetStringWithBackupType(const QString &, const QString &profileName) const
{
    return KVStoredForms::backupSetName(profileName);
}

QVariantList DataBaseController::fetchFilesFromDBForCheckSumCalculationWithOffSet(qint64 lastRowId,
                                                                                  const QString &profileName,
                                                                                  const QString &, bool pendingOnly)
{
    QVariantList page;
    read([&](SqlDatabase &db) {
        page = KVBackupSetReader::checksumCalculationPage(db, KVStoredForms::backupSetName(profileName), lastRowId,
                                                          pendingOnly);
    });
    return page;
}

QVariantList DataBaseController::fetchFilesFromDBForCheckSumCalculationWithOffSetForDedup(qint64 lastRowId,
                                                                                          const QString &profileName,
                                                                                          const QString &)
{
    QVariantList page;
    read([&](SqlDatabase &db) {
        page = KVBackupSetReader::checksumCalculationPageForDedup(db, KVStoredForms::backupSetName(profileName),
                                                                  lastRowId);
    });
    return page;
}

QVariantList DataBaseController::fetchForCacheDBQuery(qint64 lastRowId, const QString &profileName, const QString &,
                                                      bool)
{
    QVariantList page{QVariantMap()};
    read([&](SqlDatabase &db) {
        page = KVBackupSetReader::cacheDBPage(db, KVStoredForms::backupSetName(profileName), lastRowId);
    });
    return page;
}

QVariantMap DataBaseController::fetchSingleFileWithChecksumsInfo(const QStringList &checksums,
                                                                 const QString &profileName,
                                                                 const QString &backupType)
{
    QVariantMap byChecksum;
    QStringList paths;
    read([&](SqlDatabase &db) {
        byChecksum = KVBackupSetReader::singleFilePerChecksum(db, KVStoredForms::backupSetName(profileName), checksums,
                                                              &paths);
    });
    setConsideredForFilePaths(paths, profileName, backupType);
    return byChecksum;
}

QVariantMap DataBaseController::fetchAllFilesForChecksum(const QString &checksum, const QString &profileName,
                                                         const QString &backupType)
{
    QVariantList files;
    QStringList paths;
    read([&](SqlDatabase &db) {
        files = KVBackupSetReader::allFilesForChecksum(db, KVStoredForms::backupSetName(profileName), checksum, &paths);
    });
    if (!paths.isEmpty())
        setConsideredForFilePaths(paths, profileName, backupType);
    return {{checksum, files}};
}

QVariantList DataBaseController::fetchAllFilesForMultipleChecksums(const QStringList &checksums,
                                                                   const QString &profileName,
                                                                   const QString &backupType)
{
    QVariantList files;
    QStringList paths;
    read([&](SqlDatabase &db) {
        files = KVBackupSetReader::allFilesForChecksums(db, KVStoredForms::backupSetName(profileName), checksums, &paths);
    });
    if (!paths.isEmpty())
        setConsideredForFilePaths(paths, profileName, backupType);
    return files;
}

QVariantList DataBaseController::fetchZeroKBFilesForProfileName(const QString &profileName, const QString &backupType)
{
    QVariantList files;
    QStringList paths;
    read([&](SqlDatabase &db) {
        files = KVBackupSetReader::zeroByteFiles(db, KVStoredForms::backupSetName(profileName), &paths);
    });
    setConsideredForFilePaths(paths, profileName, backupType);
    return files;
}

bool DataBaseController::insertBackupHashValuesIntoCheckSumTable(const QStringList &checksums)
{
    bool result = false;
    read([&](SqlDatabase &db) { result = KVChecksumWriter::insertBackupHashValues(db, checksums); });
    return result;
}

bool DataBaseController::deleteRecordsFromChecksumForProfile(const QString &profileName, const QString &backupType)
{
    return writePolled([&](SqlDatabase &db) { deleteRecordsFromChecksumForProfile(profileName, db, backupType); }, false);
}

bool DataBaseController::deleteRecordsFromChecksumForProfile(const QString &, SqlDatabase &db, const QString &)
{
    return KVChecksumWriter::deleteChecksums(db);
}

bool DataBaseController::insertChecksumIntrchecksumForProfileName(const QString &profileName,
                                                                  const QString &backupType)
{
    QStringList checksums;
    read([&](SqlDatabase &db) {
        const auto rows = db.query(QStringLiteral("SELECT DISTINCT trfile.HASH_VALUE FROM trfile INNER JOIN trfolder ON "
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
    QStringList checksums;
    read([&](SqlDatabase &db) {
        checksums = KVBackupSetReader::unconsideredChecksums(db, KVStoredForms::backupSetName(profileName), offset);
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
    QString checksum = QStringLiteral("");
    read([&](SqlDatabase &db) {
        checksum = KVBackupSetReader::checksumForFile(db, KVStoredForms::backupSetName(profileName), path);
    });
    if (!checksum.isEmpty())
        setConsideredForChecksums({checksum}, profileName, backupType, true);
    return checksum;
}

void DataBaseController::setConsideredInTrchecksumAsValue(bool value, const QString &path, const QString &profileName,
                                                          const QString &backupType)
{
    writeLater([=, this](SqlDatabase &db) { updateConsideredInTrchecksumAsValue(value, path, profileName, db, backupType); });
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
    if (!ran) {
        logDedupTrace(QStringLiteral("Exception while updateChecksumConsideredAndBackupstatusInTrfile %1 ")
                          .arg(QStringLiteral("cancelled")));
    }
    return ran;
}

bool DataBaseController::setFileAndChecksumConsideredAndBackupstatusInTrfile(const QVariantList &records,
                                                                             const QString &profileName,
                                                                             SqlDatabase &db,
                                                                             const QString &backupType,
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
    if (!ran) {
        logDedupTrace(QStringLiteral("Exception while updateChecksumConsideredAndBackupstatusInTrfile %1 ")
                          .arg(QStringLiteral("cancelled")));
    }
    return ran;
}

bool DataBaseController::setChecksumConsideredAndBackupstatusInTrfile(const QVariantList &records,
                                                                      const QString &profileName, SqlDatabase &db,
                                                                      const QString &backupType)
{
    return KVChecksumWriter::updateRows(db, scopeFor(profileName, backupType), records,
                                        KVChecksumWriter::RowUpdate::ChecksumConsideredAndBackupStatus);
}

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
    QVariantList details;
    read([&](SqlDatabase &db) { details = KVBackupSetReader::syncFileDetails(db, KVStoredForms::backupSetName(profileName)); });
    return details;
}

QStringList DataBaseController::fetchFilesfailedToBackupForProfile(const QString &profileName)
{
    QStringList lines;
    read([&](SqlDatabase &db) {
        lines = KVBackupSetReader::filesFailedToBackup(db, KVStoredForms::backupSetName(profileName));
    });
    return lines;
}

QStringList DataBaseController::fetchFilesfailedForConsideredFileForProfile(const QString &profileName)
{
    QStringList paths;
    read([&](SqlDatabase &db) {
        paths = KVBackupSetReader::filesFailedForConsidered(db, KVStoredForms::backupSetName(profileName));
    });
    return paths;
}

// ---------------------------------------------------------------- considered and backup-status marks

bool DataBaseController::updateConsideredInTrfileBasedOnBackupStatusForProfile(const QString &profileName,
                                                                               const QString &backupType)
{
    return writePolled(
        [&](SqlDatabase &db) { updateConsideredBasedOnBackupStatusForProfile(profileName, db, backupType); }, false);
}

bool DataBaseController::updateConsideredBasedOnBackupStatusForProfile(const QString &profileName, SqlDatabase &db,
                                                                       const QString &backupType)
{
    return KVMarkWriter::updateConsideredBasedOnBackupStatus(db, scopeFor(profileName, backupType));
}

bool DataBaseController::updateConsideredOfFilePaths(const QStringList &paths, const QString &profileName,
                                                     SqlDatabase &db, const QString &backupType)
{
    return KVMarkWriter::updateConsideredOfFilePaths(db, scopeFor(profileName, backupType), paths);
}

bool DataBaseController::updateBackupStatusInTrfileForFolderPaths(const QStringList &folderPaths,
                                                                  const QString &profileName,
                                                                  const QString &backupType)
{
    return setBackupStatusForFilePaths(readFolderIds(dbq(), folderPaths), profileName, backupType);
}

bool DataBaseController::setBackupStatusForFilePaths(const QVariantList &folderIds, const QString &profileName,
                                                     const QString &backupType)
{
    const QVariantList ids = folderIds;
    return writePolled([&](SqlDatabase &db) { updateBackupStatusForFilePaths(ids, profileName, db, backupType); }, false);
}

bool DataBaseController::updateBackupStatusForFilePaths(const QVariantList &folderIds, const QString &profileName,
                                                        SqlDatabase &db, const QString &backupType)
{
    return KVMarkWriter::updateBackupStatusForFolderIds(db, scopeFor(profileName, backupType), folderIds);
}

bool DataBaseController::resetBackupStatusForAllFilesInTrfileForProfile(const QString &profileName,
                                                                        const QString &backupType)
{
    bool result = true;
    writeWaiting(
        [&](SqlDatabase &db) { result = resetBackupStatusForAllFilesInTrfileForProfile(profileName, db, backupType); },
        false);
    return result;
}

bool DataBaseController::resetBackupStatusForAllFilesInTrfileForProfile(const QString &profileName, SqlDatabase &db,
                                                                        const QString &backupType)
{
    return KVMarkWriter::resetBackupStatusForAll(db, scopeFor(profileName, backupType));
}

QVariantMap DataBaseController::fetchConsideredFilesFromDBwithOffSet(qint64 lastRowId, const QString &profileName,
                                                                     const QString &, bool isNonSync)
{
    QVariantMap page{{QStringLiteral("ROW_ID"), quint64(qMax<qint64>(lastRowId, 0))}};
    read([&](SqlDatabase &db) {
        page = KVBackupSetReader::consideredFilesPage(db, KVStoredForms::backupSetName(profileName), lastRowId,
                                                      isNonSync);
    });
    return page;
}

QVariantList DataBaseController::fetchFilesForDedupUserFromDBwithOffSet(qint64 offset, const QString &profileName,
                                                                        const QString &backupType)
{
    QVariantList files;
    read([&](SqlDatabase &db) { files = KVBackupSetReader::dedupUserPage(db, profileName, backupType, offset); });
    return files;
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
