#include "KavoraDaemon/FileDatabase/DataBaseController.h"

#include "KavoraDaemon/FileDatabase/KVChangeJournal.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "KavoraDaemon/FileDatabase/KVFileDatabaseSchema.h"
#include "KavoraDaemon/FileDatabase/KVFileDatabaseTrace.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "KavoraDaemon/FileDatabase/KVWriterQueue.h"
#include "Platform/KavoraRoot.h"
#include "CommonSources/Utility/KVAccountFolderName.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>

namespace {

const QString kOnline = QStringLiteral("Online");
// Where the files lie when the key resource names no folder: a root-owned
// tree, one folder per profile home and account user.
const QString kDefaultDedupFolder = QStringLiteral("/var/lib/kavora/LDB_NEW%@/%@");
const QString kDefaultFolder = QStringLiteral("/var/lib/kavora/LDB_PROD%@/%@");
// The cleanup file's page cache, in KiB.
constexpr int kCleanupCacheKiB = 4096;
// The page cache of a main file written anew at each backup, in KiB: it
// holds the pages the walk's inserts and the engines' marks touch in turn,
// which follow each other closely, so no page is read back and decrypted
// again even at 300,000 files (a few hundred are), and none at 100,000.
constexpr int kWrittenAnewCacheKiB = 4096;
const QStringList kCompanionSuffixes = {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};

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

} // namespace

// ---------------------------------------------------------------- opening the files

QString DataBaseController::databaseFolderFor(const QString &profileName, const QString &userName, bool dedupLayout)
{
    QString pattern =
        TRLocalizedString(dedupLayout ? QStringLiteral("LDB_NEW_Folder") : QStringLiteral("LDB_PROD_Folder"));
    if (!pattern.contains(QLatin1String("%@")))
        pattern = KavoraRoot::path(dedupLayout ? kDefaultDedupFolder : kDefaultFolder);
    // The account is one component of the path, never empty (that would
    // make the folder of every account's folders the account's own, and
    // root would restrict the folder of its own state) and never one that
    // climbs; so is a profile without a home of its own.
    if (!TRUtility::isPlainName(userName))
        return QString();
    QString home = UserDatabase::homeDirectoryForUser(profileName);
    if (home.isEmpty() && !profileName.isEmpty() && !TRUtility::isPlainName(profileName))
        return QString();
    if (home.isEmpty())
        home = QLatin1Char('/') + profileName;
    // A template that starts with the home folder takes it as it is (below
    // the root); one that names its own tree takes the home as a sub-path.
    if (!pattern.startsWith(QLatin1String("%@")))
        home = withoutRootPrefix(home);
    // A refused account's path lies below the device file, which no root
    // prefix may turn into an ordinary folder.
    const QString filled = TRFormatTemplate(pattern, {home, userName});
    const bool refused = filled.startsWith(KVAccountFolderName::kRefusedPathRoot + QLatin1Char('/'));
    return KVStoredForms::standardPath(refused ? filled : KavoraRoot::path(filled));
}

std::shared_ptr<SqlDatabaseQueue> DataBaseController::openDatabaseQueue(const QString &path,
                                                                        SqlDatabase::NewFilePages pages) const
{
    auto queue = std::make_shared<SqlDatabaseQueue>();
    restrictFile(path);
    const QByteArray key = KVDatabaseKey::databaseKey();
    QString error;
    bool usable = queue->open(path, &error, key, pages);
    // A file of an earlier version without a key is keyed in place.
    if (!usable && queue->openErrorKind() == SqlDatabase::ErrorKind::Corrupt && KVDatabaseKey::encryptPlainDatabase(path))
        usable = queue->open(path, &error, key, pages);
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
        usable = queue->open(path, &error, key, pages);
        if (usable && !aside.isEmpty()) {
            QMutexLocker lock(&mStateMutex);
            mDamagedDatabaseNotes << QStringLiteral("The backup's file database %1 was damaged: it is set aside as %2 and "
                                                    "built anew.")
                                         .arg(QFileInfo(path).fileName(), QFileInfo(aside).fileName());
        }
    }
    if (!usable) {
        logDedupTrace(QStringLiteral("Cannot open database %1: %2").arg(path, error));
        return queue;
    }
    queue->inDatabase([](SqlDatabase &db) { db.exec(QStringLiteral("PRAGMA case_sensitive_like = ON")); });
    restrictFile(path);
    return queue;
}

QString DataBaseController::preparedDatabaseFolder(bool dedupLayout) const
{
    const QString folder = databaseFolder(dedupLayout);
    if (folder.isEmpty()) {
        logDedupTrace(QStringLiteral("No database folder for account \"%1\" of profile \"%2\": the names are not "
                                     "single path components")
                          .arg(mUserName, mProfileName));
        return QString();
    }
    QDir().mkpath(folder);
    restrictFolder(folder);
    restrictFolder(KVStoredForms::parentPath(folder));
    return folder;
}

void DataBaseController::openQueueInto(std::shared_ptr<SqlDatabaseQueue> &member, const QString &path)
{
    closePageReaderOf(member);
    // Without deduplication the main file is made anew at every backup and
    // written in bulk: it is made with large pages, a quarter as many for
    // the page cipher to encrypt, each at a fixed cost besides its bytes. A
    // deduplicating account's file keeps the library's pages: it is copied
    // page for page into its copy, which has the library's.
    const bool writtenAnew = &member == &mDbq && !isDeduplicatingAccount();
    auto queue = openDatabaseQueue(path, writtenAnew ? SqlDatabase::NewFilePages::Large : SqlDatabase::NewFilePages::Library);
    // The cleanup file only gains rows, folder after folder, and is looked
    // up in the same order: a few megabytes of pages serve it as well as the
    // main file's room, which a file of a million rows would fill and keep.
    if (&member == &mCleanupDbQ)
        queue->inDatabase([](SqlDatabase &db) { db.exec(QStringLiteral("PRAGMA cache_size=-%1").arg(kCleanupCacheKiB)); });
    // Without deduplication the main file holds nothing but what the walk
    // of every backup writes into it anew, and a damaged one is set aside
    // and built again at its next opening: its writer no longer waits for
    // the disk at each copy of the log into the file (a third of a second
    // and more on a busy disk, on the thread every row goes through). A
    // process that ends without closing it loses nothing; only a machine
    // that stops may leave the file damaged. The cleanup file, and a
    // deduplicating account's main file with its checksums, keep waiting.
    if (writtenAnew)
        queue->inDatabase([](SqlDatabase &db) {
            db.exec(QStringLiteral("PRAGMA synchronous=OFF"));
            db.exec(QStringLiteral("PRAGMA cache_size=-%1").arg(kWrittenAnewCacheKiB));
        });
    QMutexLocker lock(&mStateMutex);
    member = queue;
}

// The page reader's connection to the main file closes before the file's
// writer does (see KVPageReader::retire).
void DataBaseController::closePageReaderOf(const std::shared_ptr<SqlDatabaseQueue> &member)
{
    if (&member == &mDbq)
        mPageReader.retire(dbq());
}

void DataBaseController::closeQueueOf(std::shared_ptr<SqlDatabaseQueue> &member, bool stopFirst)
{
    closePageReaderOf(member);
    std::shared_ptr<SqlDatabaseQueue> queue;
    {
        QMutexLocker lock(&mStateMutex);
        queue.swap(member);
    }
    if (!queue)
        return;
    if (stopFirst)
        queue->stop();
    queue->close();
}

bool DataBaseController::initializeMainDataBase(bool dedupLayout)
{
    // The main file may be copied and moved below.
    closePageReaderOf(mDbq);
    const QString folder = preparedDatabaseFolder(dedupLayout);
    if (folder.isEmpty())
        return false;
    {
        QMutexLocker lock(&mStateMutex);
        mDbPath = folder + QLatin1Char('/') + mUserName + QLatin1String(".tr");
        mDbPathPrev = folder + QLatin1Char('/') + mUserName + QLatin1String("_previous.tr");
        mCleanupDBPath = folder + QLatin1Char('/') + mUserName + QLatin1String("_ac.tr");
    }
    copyMainDBToCacheDB();
    // An older main file without a cleanup file becomes the cleanup file; the main file starts anew.
    const bool mainBecomesCleanup = QFile::exists(dbPath()) && !QFile::exists(cleanupDBPath());
    if (mainBecomesCleanup)
        moveDatabaseFile(dbPath(), cleanupDBPath());
    restrictFile(dbPath());
    restrictFile(cleanupDBPath());
    const bool checksumTable = dedupLayout && accountType() == 1;
    if (dedupLayout) {
        {
            QMutexLocker lock(&mStateMutex);
            mCdpDbPath = folder + QLatin1String("/cdptemp_") + mUserName + QLatin1String(".tr");
        }
        openQueueInto(mCdpDbQ, cdpDbPath());
    }
    openQueueInto(mDbq, dbPath());
    createMainTables(dedupLayout, checksumTable, false);
    if (dedupLayout) {
        createJournalTable();
        deleteOldTables();
    }
    openQueueInto(mCleanupDbQ, cleanupDBPath());
    createCleanupTables(dedupLayout, checksumTable, false);
    // What the older file knew to be on the account is what archive cleanup
    // must still find there.
    if (mainBecomesCleanup)
        updateCleanupTableForProfile(mProfileName, QStringLiteral("Online"));
    return true;
}

void DataBaseController::createMainTables(bool singleComputer, bool checksumTable, bool recreate)
{
    const QString path = dbPath();
    const auto wording =
        recreate ? KVFileDatabaseSchema::recreateMainWording(accountType()) : KVFileDatabaseSchema::initializeWording();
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
    const auto wording =
        recreate ? KVFileDatabaseSchema::recreateCleanupWording() : KVFileDatabaseSchema::initializeCleanupWording();
    if (auto queue = cleanupDbQ()) {
        queue->inTransaction([&](SqlDatabase &db) {
            KVFileDatabaseSchema::createTables(db, {singleComputer, checksumTable}, wording, mainPath, path);
            return true;
        });
    }
}

void DataBaseController::createJournalTable()
{
    writeJournal([](SqlDatabase &db) {
        KVChangeJournal::createTable(db);
        return true;
    });
}

// ---------------------------------------------------------------- emptying and re-creating the files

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
    logDedupTrace(
        QStringLiteral("Alter file table starts profile name %1 with newIndex %2").arg(profileName).arg(index));
    bool result = db.exec(QStringLiteral("ALTER TABLE trfile RENAME TO trfile_old%1").arg(index));
    logDedupTrace(QStringLiteral("Alter file table stops"));
    if (db.lastErrorCode() != 0)
        logDedupTrace(
            QStringLiteral("deleteAllRecordsforProfileName  error %1 for path %2").arg(db.lastError(), dbPath()));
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
        if (!shouldSkipDBRemovable) {
            mShouldStopDBOperation = true;
            takeWriterQueue(false);
            closeQueueOf(mDbq, true);
        }
        if (newBucketOrAdoption) {
            mShouldStopCleanupDBOperation = true;
            takeWriterQueue(true);
            closeQueueOf(mCleanupDbQ, true);
        }
        QString deleteError;
        if (!shouldSkipDBRemovable)
            removeDatabaseFile(mainPath, &deleteError);
        {
            QMutexLocker lock(&mStateMutex);
            if (newBucketOrAdoption) {
                removeDatabaseFile(mCleanupDBPath);
                mCleanupBackgroundQueue =
                    std::make_shared<KVWriterQueue>(QStringLiteral("filedb.cleanup.") + mUserName);
            }
            if (!mBackgroundQueue)
                mBackgroundQueue = std::make_shared<KVWriterQueue>(QStringLiteral("filedb.main.") + mUserName);
        }
        if (QFile::exists(mainPath)) {
            if (!shouldSkipDBRemovable) {
                logDedupTrace(QStringLiteral("Deleting DB at : %1 error : %2").arg(mainPath, deleteError));
                logDedupTrace(QStringLiteral("Starting renaming the main table in DB: %1").arg(mainPath));
                openQueueInto(mDbq, dbPath());
                mShouldStopDBOperation = false;
                result = deleteAllRecordsforProfileName(mProfileName, kOnline);
            }
        } else {
            logDedupTrace(QStringLiteral("Recreating DB at : %1").arg(mainPath));
            recreateMainDB();
        }
        if (newBucketOrAdoption) {
            logDedupTrace(
                QStringLiteral("Recreating cleanup table on new bucket or adopting user : %1").arg(mUserName));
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
    openQueueInto(mDbq, dbPath());
    createMainTables(isDeduplicatingAccount(), accountType() == 1, true);
}

void DataBaseController::recreateCleanupDB()
{
    const bool dedupLayout = isDeduplicatingAccount();
    const QString folder = preparedDatabaseFolder(dedupLayout);
    if (folder.isEmpty())
        return;
    {
        QMutexLocker lock(&mStateMutex);
        mCleanupDBPath = folder + QLatin1Char('/') + mUserName + QLatin1String("_ac.tr");
    }
    restrictFile(cleanupDBPath());
    mShouldStopCleanupDBOperation = false;
    openQueueInto(mCleanupDbQ, cleanupDBPath());
    createCleanupTables(dedupLayout, accountType() == 1, true);
}

QStringList DataBaseController::takeDamagedDatabaseNotes()
{
    QMutexLocker lock(&mStateMutex);
    return std::exchange(mDamagedDatabaseNotes, QStringList());
}

QString DataBaseController::setAsideCleanupDB()
{
    const QString path = cleanupDBPath();
    if (path.isEmpty())
        return {};
    // Queued writes end first; the file is closed before it is moved, so no
    // open handle or journal of it is left behind.
    if (auto queue = cleanupBackgroundQueue())
        queue->add([] {})->wait();
    closeQueueOf(mCleanupDbQ, false);
    const QFileInfo info(path);
    const QString base = info.path() + QLatin1Char('/') + info.completeBaseName();
    QString aside = base + QStringLiteral("_old.tr");
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = base + QStringLiteral("_old_%1.tr").arg(n);
    if (QFileInfo::exists(path))
        moveDatabaseFile(path, aside);
    recreateCleanupDB();
    return QFileInfo::exists(aside) ? aside : QString();
}

void DataBaseController::restoreCleanupDB(const QString &aside)
{
    if (aside.isEmpty())
        return;
    if (auto queue = cleanupBackgroundQueue())
        queue->add([] {})->wait();
    const QString path = cleanupDBPath();
    closeQueueOf(mCleanupDbQ, false);
    removeDatabaseFile(path);
    moveDatabaseFile(aside, path);
    restrictFile(path);
    openQueueInto(mCleanupDbQ, path);
}

void DataBaseController::dropSetAsideCleanupDB(const QString &aside)
{
    if (!aside.isEmpty())
        removeDatabaseFile(aside);
}

void DataBaseController::recreateTempCDPDB()
{
    // Only deduplicating accounts keep a journal.
    if (!isDeduplicatingAccount())
        return;
    const QString oldPath = cdpDbPath();
    closeQueueOf(mCdpDbQ, true);
    if (!oldPath.isEmpty())
        removeDatabaseFile(oldPath);
    if (databaseFolder(true).isEmpty())
        return;
    {
        QMutexLocker lock(&mStateMutex);
        mCdpDbPath = databaseFolder(true) + QLatin1String("/cdptemp_") + mUserName + QLatin1String(".tr");
    }
    restrictFile(cdpDbPath());
    openQueueInto(mCdpDbQ, cdpDbPath());
    createJournalTable();
}

// ---------------------------------------------------------------- the previous copy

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
    closeQueueOf(mDbqPrev, false);
    QString error;
    if (!removeDatabaseFile(copyPath, &error))
        logDedupTrace(QStringLiteral("Error removing file at path: %1").arg(error));
    // A consistent copy of a write-ahead-logged file: through SQLite's backup
    // interface, from the open connection when there is one.
    bool copied = false;
    const bool ranOnQueue = read([&](SqlDatabase &db) { copied = db.backupTo(copyPath, &error); });
    if (!ranOnQueue) {
        SqlDatabase source;
        copied = source.open(mainPath, &error, KVDatabaseKey::databaseKey()) && source.backupTo(copyPath, &error);
    }
    if (!copied)
        logDedupTrace(QStringLiteral("Error while copying file at path: %1").arg(error));
    openQueueInto(mDbqPrev, copyPath);
}

void DataBaseController::removeCacheDB()
{
    const QString copyPath = dbPath_Prev();
    if (copyPath.isEmpty())
        return;
    closeQueueOf(mDbqPrev, false);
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
