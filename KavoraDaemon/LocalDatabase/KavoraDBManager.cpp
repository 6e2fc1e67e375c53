#include "KavoraDaemon/LocalDatabase/KavoraDBManager.h"

#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/LocalDatabase/KVLDBDetails.h"
#include "KavoraDaemon/LocalDatabase/KVDatabaseWrapper.h"
#include "KavoraDaemon/LocalDatabase/KavoraListingDatabaseJob.h"
#include "KavoraDaemon/Foundations/KVPeerValues.h"
#include "KavoraDaemon/LocalDatabase/KVServerListingParser.h"
#include "Platform/KVProfileAccess.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "Platform/RunLoopThread.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <utility>

#include <malloc.h>

using kavora::daemon::KVDatabaseWrapper;

namespace {

const QString kOnline = QStringLiteral("Online");
// The older account type keeps its own listing database.
constexpr int kOlderServerType = 3;

// The listing's date form, "2026-01-31 10:00:00 +0000".
QString utcDateText(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1String(" +0000");
}

} // namespace

KavoraDBManager::KavoraDBManager() = default;

// The tick's thread stops before the queues and the binding go.
KavoraDBManager::~KavoraDBManager()
{
    QMutexLocker locker(&mThreadLock);
    mDBThraed.reset();
}

void KavoraDBManager::setCoreOperationUserObject(const std::shared_ptr<KavoraUserData> &user, const QString &profile,
                                                 DatabaseLookup database)
{
    {
        QMutexLocker locker(&mBindingLock);
        mUserData = user;
        mUserName = user ? user->userName() : QString();
        mProfileName = profile;
        mDatabase = std::move(database);
    }
    startDBOperation();
    setLDBDetailsPList();
}

void KavoraDBManager::setLDBDetailsPList()
{
    std::shared_ptr<KavoraUserData> user;
    QString name;
    {
        QMutexLocker locker(&mBindingLock);
        user = mUserData;
        name = mUserName;
    }
    if (name.isEmpty())
        return;
    QVariantMap details;
    const bool storageTool = user && user->isStovaUser();
    if (user) {
        details.insert(QStringLiteral("User Name"), storageTool ? user->userName() : user->loggedUserName());
        details.insert(QStringLiteral("Password"),
                       KVStringExtensions::encryptedString(storageTool ? user->encodedPwd() : user->loggedPassword()));
        details.insert(QStringLiteral("Server Address"), user->stovaServerIP());
        details.insert(QStringLiteral("Server IP"), user->stovaServerIP());
        if (!user->webServerIP().isEmpty())
            details.insert(QStringLiteral("WebDAVServer"), user->webServerIP());
        details.insert(QStringLiteral("Account Type"), storageTool);
        if (storageTool)
            details.insert(QStringLiteral("Encryption Key"), user->isDefaultKeyAccount() ? QStringLiteral("NA") : QStringLiteral("pvtkey"));
    }
    if (!storageTool) {
        details.insert(QStringLiteral("Should perform listing for recalculate"), true);
        details.insert(QStringLiteral("Is listing done for recalculate"), false);
    }
    if (!KVLDBDetails::setLDBDetailsPList(name, details))
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The local-database details of %1 could not be written").arg(name), true);
}

QString KavoraDBManager::userName() const
{
    QMutexLocker locker(&mBindingLock);
    return mUserName;
}

QString KavoraDBManager::profileName() const
{
    QMutexLocker locker(&mBindingLock);
    return mProfileName;
}

int KavoraDBManager::boundServerType() const
{
    QMutexLocker locker(&mBindingLock);
    return mUserData ? mUserData->serverType() : 0;
}

// ================= queues

void KavoraDBManager::addBackedUpFile(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1String("/private/")))
        return;
    qsizetype queued;
    {
        QMutexLocker locker(&mFilesToBackupLock);
        mFilesToBackup.insert(path);
        queued = mFilesToBackup.size();
    }
    if (queued == kBatchSize)
        tickNow();
}

void KavoraDBManager::addUpdateRetainFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    qsizetype before;
    qsizetype after;
    {
        QMutexLocker locker(&mUpdateRetainFilesLock);
        before = mUpdateRetainFiles.size();
        for (const QString &path : paths)
            mUpdateRetainFiles.insert(path);
        after = mUpdateRetainFiles.size();
    }
    if (before < kBatchSize && after >= kBatchSize)
        tickNow();
}

// A full batch is written as soon as it is full rather than at the next
// tick: otherwise up to a tick's worth of files is left for the completion,
// which then waits for all of it.
void KavoraDBManager::tickNow()
{
    QMutexLocker locker(&mThreadLock);
    if (mDBThraed && mDBThraed->isRunning())
        mDBThraed->perform([this] { updaterTimer(); });
}

qsizetype KavoraDBManager::moveInto(QMutex &lock, QSet<QString> &from, QStringList &to)
{
    QSet<QString> taken;
    {
        QMutexLocker locker(&lock);
        taken.swap(from);
    }
    QMutexLocker locker(&mBatchLock);
    for (const QString &path : std::as_const(taken))
        to.append(path);
    return to.size();
}

QStringList KavoraDBManager::takeBatch(QStringList &batch)
{
    QMutexLocker locker(&mBatchLock);
    QStringList taken;
    taken.swap(batch);
    return taken;
}

// ================= writes

void KavoraDBManager::updateDBinBackground()
{
    QMutexLocker locker(&mWriteLock);
    if (moveInto(mFilesToBackupLock, mFilesToBackup, backupFileArray) >= kBatchSize)
        writeBackedUpBatch();
    if (moveInto(mUpdateRetainFilesLock, mUpdateRetainFiles, resetBackupFileArray) >= kBatchSize)
        resetUpdateRetainFileStatus();
}

// Batches are moved, taken and written under the write lock: a completion
// flush that finds a batch taken by the tick returns only once that batch's
// rows are written. The tick leaves the cleanup rows of its batches to the
// cleanup writer; the flush returns once they are in the cleanup file too.
bool KavoraDBManager::updateDataIntoMainDB()
{
    QMutexLocker locker(&mWriteLock);
    const bool written = writeBackedUpBatch();
    if (const auto database = boundDatabase().first)
        database->waitForQueuedCleanupWrites();
    return written;
}

// Under the write lock, which both callers hold.
bool KavoraDBManager::writeBackedUpBatch()
{
    const bool written = writeStatus(backupFileArray, false);
    mIsOperationFinished = false;
    return written;
}

bool KavoraDBManager::resetUpdateRetainFileStatus()
{
    QMutexLocker locker(&mWriteLock);
    return writeStatus(resetBackupFileArray, true);
}

// Status 0 is "backed up", 1 "pending". The file database copies backed-up
// files of continuous backups into its cleanup table itself. A batch whose
// write failed (and was rolled back) goes back before the paths queued
// since, so the next tick or flush writes it again.
bool KavoraDBManager::writeStatus(QStringList &batch, bool pending)
{
    const QStringList paths = takeBatch(batch);
    if (paths.isEmpty())
        return true;
    const auto [database, profile] = boundDatabase();
    if (!database) {
        TRBackupProgressLogger::progressLogger()->logDedupTrace(
            QStringLiteral("No file database for profile %1: %2 backed-up files not recorded").arg(profile).arg(paths.size()),
            true);
        return false;
    }
    if (database->updateStatusinDBForFilePaths(paths, profile, kOnline, pending)) {
        // The engines' reports of a batch were made on their threads and
        // freed on this one and the writer's: what the allocator keeps of
        // them goes back to the system, or an unchanged re-run of many files
        // holds a batch's worth more in each arena.
        ::malloc_trim(0);
        return true;
    }
    TRBackupProgressLogger::progressLogger()->logDedupTrace(
        QStringLiteral("The file database of profile %1 could not record %2 files as %3; they are kept for the next write")
            .arg(profile)
            .arg(paths.size())
            .arg(pending ? QStringLiteral("pending") : QStringLiteral("backed up")),
        true);
    QMutexLocker locker(&mBatchLock);
    batch = paths + batch;
    return false;
}

std::pair<std::shared_ptr<DataBaseController>, QString> KavoraDBManager::boundDatabase() const
{
    DatabaseLookup lookup;
    QString profile;
    {
        QMutexLocker locker(&mBindingLock);
        lookup = mDatabase;
        profile = mProfileName;
    }
    return {lookup ? lookup() : nullptr, profile};
}

// ================= the tick

void KavoraDBManager::startDBOperation()
{
    mStopDBOperation = false;
    QMutexLocker locker(&mThreadLock);
    if (mDBThraed && mDBThraed->isRunning())
        return;
    mDBThraed = std::make_unique<RunLoopThread>(QStringLiteral("KavoraDBManager"));
    mDBThraed->start();
    updaterThread();
}

// The updater's tick repeats on the manager's own thread until the thread
// ends.
void KavoraDBManager::updaterThread()
{
    mDBThraed->startTimer(mTickMsecs, [this] { updaterTimer(); });
}

// The tick writes on its own thread, so the engines that queue never wait
// for the database.
void KavoraDBManager::updaterTimer()
{
    if (boundServerType() != kOlderServerType) {
        updateDBinBackground();
        return;
    }
    QSet<QString> taken;
    {
        QMutexLocker locker(&mFilesToBackupLock);
        taken.swap(mFilesToBackup);
    }
    if (!taken.isEmpty() && !mIsDedupServer)
        threadToUpDateBackupFiles(taken);
    if (!mStopDBOperation)
        return;
    QMutexLocker locker(&mFilesToBackupLock);
    if (mFilesToBackup.isEmpty())
        mDBOperationDone = true;
}

void KavoraDBManager::stopDBOperation()
{
    mStopDBOperation = true;
    tickNow();
}

// The older account type keeps its listing database apart: the backed-up
// files go into a journal of INSERT rows that the listing-database job
// merges. Sizes and dates are read with the profile's rights and without
// following a link, so a link planted in place of a backed-up file records
// nothing of what it points at.
void KavoraDBManager::threadToUpDateBackupFiles(const QSet<QString> &paths)
{
    const auto [user, mpcName] = boundListingAccount();
    // The name comes from login details a user can write, and names a
    // folder root writes in: it must stay one name below the listing folders.
    if (!KVPeerValues::isAccountName(user) || user == QLatin1String("..") || user == QLatin1String(".")) {
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("%1 backed-up files are not recorded: the account name is no listing folder's name").arg(paths.size()),
            true);
        return;
    }
    const QVariant stamp = KVLDBDetails::ldbDetailForKey(user, QStringLiteral("BKPTimestamp"));
    const QString batchStamp = stamp.isValid() ? stamp.toString() : utcDateText(QDateTime::currentDateTimeUtc());
    const QList<QVariantList> rows = listingRows(paths, mpcName, batchStamp);
    if (rows.isEmpty())
        return;
    const QString folder = TRLocalizedPath(QStringLiteral("LDBFolder"), {user});
    QString error;
    if (!QDir().mkpath(folder) || !KVDatabaseWrapper::writeInsertJournal(folder, rows, &error))
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The listing journal of %1 could not record %2 backed-up files: %3").arg(user).arg(rows.size()).arg(error),
            true);
}

bool KavoraDBManager::deleteFilesFromListing(const QString &user, const QStringList &serverPaths, QString *error)
{
    if (!TRUtility::isPlainName(user)) {
        *error = QStringLiteral("the account name is no listing folder's name");
        return false;
    }
    const QString folder = TRLocalizedPath(QStringLiteral("LDBFolder"), {user});
    if (!QFileInfo(KVDatabaseWrapper::masterPath(folder, user)).isFile())
        return true;
    QStringList stored;
    for (const QString &path : serverPaths) {
        const QString form = KVServerListingParser::ldbAutosyncPathWithString(QDir::cleanPath(path));
        stored << form << form + QLatin1Char('\\');
    }
    if (!KVDatabaseWrapper::writeDeleteJournal(folder, stored, error))
        return false;
    // A journal the master cannot take now waits for the listing job, whose
    // end takes the quota again.
    KVDatabaseWrapper::cleanupDatabaseAtPath(folder, user);
    QString quotaError;
    if (!updateQuotaAfterBackupUsingLDB(user, &quotaError))
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The used quota of %1 is not taken from its listing now: %2").arg(user, quotaError), true);
    return true;
}

bool KavoraDBManager::updateQuotaAfterBackupUsingLDB(const QString &user, QString *error)
{
    if (!TRUtility::isPlainName(user) || !KVLDBDetails::exists(user)) {
        if (error)
            *error = QStringLiteral("the account has no local-database details");
        return false;
    }
    // A storage-service account's used quota is the server's figure: its
    // listing holds only what the listing was asked for.
    if (KVLDBDetails::isYes(KVLDBDetails::ldbDetailForKey(user, QStringLiteral("Account Type")))) {
        if (error)
            *error = QStringLiteral("the account's quota is the storage service's");
        return false;
    }
    if (KVLDBDetails::isYes(KVLDBDetails::ldbDetailForKey(user, QStringLiteral("isLDBOperationInProgress")))) {
        if (error)
            *error = QStringLiteral("a local-database operation is in progress");
        return false;
    }
    return KavoraListingDatabaseJob::updateLDBforSize(user, error);
}

// A folder, a vanished file and a link give no row. The tick yields after
// every 50th path so a large batch leaves the disk to the engines.
QList<QVariantList> KavoraDBManager::listingRows(const QSet<QString> &paths, const QString &mpcName,
                                                 const QString &batchStamp) const
{
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(profileName()));
    if (!scope.isActive())
        return {};
    QList<QVariantList> rows;
    int seen = 0;
    for (const QString &path : paths) {
        if (++seen % 50 == 0)
            QThread::msleep(50);
        const QFileInfo info(path);
        if (info.isSymLink() || !info.isFile())
            continue;
        const QDateTime modified = info.lastModified();
        rows.append({KVDatabaseWrapper::ldbWindowsPathWithString(mpcName, path),
                     utcDateText(modified.isValid() ? modified : QDateTime::currentDateTimeUtc()), info.size(),
                     QStringLiteral("NA"), QStringLiteral("NA"), 0, batchStamp, QStringLiteral("NA")});
    }
    return rows;
}

std::pair<QString, QString> KavoraDBManager::boundListingAccount() const
{
    QMutexLocker locker(&mBindingLock);
    return {mUserName, mUserData ? mUserData->mpcName() : QString()};
}

std::optional<QString> KavoraDBManager::boundListingFolder() const
{
    const QString user = boundListingAccount().first;
    if (!KVPeerValues::isAccountName(user) || user == QLatin1String("..") || user == QLatin1String("."))
        return std::nullopt;
    return TRLocalizedPath(QStringLiteral("LDBFolder"), {user});
}

std::optional<QStringList> KavoraDBManager::getAllEntriesFromMainDB() const
{
    const std::optional<QString> folder = boundListingFolder();
    if (!folder)
        return std::nullopt;
    return KVDatabaseWrapper::SelectAllFiles(*folder, userName());
}

std::optional<QStringList> KavoraDBManager::getAllEntriesFromMainDBForRsyncWithPathLike(const QString &localFolder) const
{
    const auto [user, mpcName] = boundListingAccount();
    return getAllEntriesFromMainDBForRsyncWithPathLike(
        user, mpcName, localFolder.endsWith(QLatin1Char('/')) ? localFolder : localFolder + QLatin1Char('/'));
}

std::optional<QStringList> KavoraDBManager::getAllEntriesFromMainDBForRsyncWithPathLike(const QString &user, const QString &mpcName,
                                                                                     const QString &localFolder)
{
    if (!KVPeerValues::isAccountName(user) || user == QLatin1String("..") || user == QLatin1String("."))
        return std::nullopt;
    const QString stored = KVDatabaseWrapper::ldbWindowsPathWithString(mpcName, localFolder);
    const QString folder = TRLocalizedPath(QStringLiteral("LDBFolder"), {user});
    if (localFolder.endsWith(QLatin1Char('/')) || localFolder.isEmpty())
        return KVDatabaseWrapper::SelectAllFilesForRsync(folder, user, stored + QLatin1Char('\\'));
    // A file of the set is its own row, not every row that begins the same.
    std::optional<QStringList> rows = KVDatabaseWrapper::SelectAllFilesForRsync(folder, user, stored);
    if (rows) {
        const QString own = KVDatabaseWrapper::ldbMacPathForString(stored, true);
        rows->removeIf([&own](const QString &path) { return path != own; });
    }
    return rows;
}

std::optional<QStringList> KavoraDBManager::getAllEntriesFromMainDBForMPC() const
{
    const std::optional<QString> folder = boundListingFolder();
    if (!folder)
        return std::nullopt;
    const QString stored = KVDatabaseWrapper::ldbWindowsPathWithString(boundListingAccount().second, QString());
    return KVDatabaseWrapper::SelectAllFilesForMPC(*folder, userName(), stored + QLatin1Char('\\'));
}

bool KavoraDBManager::hasListingDatabase(const QString &user)
{
    return TRUtility::isPlainName(user)
           && QFileInfo(KVDatabaseWrapper::masterPath(TRLocalizedPath(QStringLiteral("LDBFolder"), {user}), user)).isFile();
}

bool KavoraDBManager::getAllEntriesFromMainDBWithPathLike(const QString &user, const QString &mpcName, const QString &profile,
                                                          const QString &entry, QString *error,
                                                          const std::function<bool()> &stopRequested)
{
    if (!hasListingDatabase(user)) {
        if (error)
            *error = QStringLiteral("the account keeps no listing");
        return false;
    }
    const QString computer = mpcName.isEmpty() || mpcName == QLatin1String("/")
                                 ? QString()
                                 : (mpcName.startsWith(QLatin1Char('/')) ? mpcName : QLatin1Char('/') + mpcName);
    // A folder's files lie below its stored path and a separator; a file is
    // matched by its own stored path.
    QString stored = KVDatabaseWrapper::ldbWindowsPathWithString(computer, entry);
    if (entry.endsWith(QLatin1Char('/')))
        stored += QLatin1Char('\\');
    KVDatabaseWrapper wrapper;
    wrapper.setMpcName(computer);
    return wrapper.SelectAllFilesWithPathLike(TRLocalizedPath(QStringLiteral("LDBFolder"), {user}), user, stored, profile, error,
                                              stopRequested);
}

std::unique_ptr<KVDatabaseWrapper> KavoraDBManager::openTempDB(const QString &folder, QString *error)
{
    auto journal = std::make_unique<KVDatabaseWrapper>();
    if (!journal->initializeDatabaseAtPath(folder, QString(), false, error))
        return nullptr;
    if (!journal->beginTransaction(error)) {
        const QString path = journal->tempFilePath();
        journal->closeDatabase();
        QFile::remove(path);
        return nullptr;
    }
    return journal;
}

bool KavoraDBManager::closeTempDB(std::unique_ptr<KVDatabaseWrapper> journal, QString *error)
{
    if (!journal)
        return false;
    const QString open = journal->tempFilePath();
    // Rolled back rows leave the journal out of its transaction: it is
    // dropped whole.
    if (journal->isInTransaction() && journal->commitTransaction(error) && journal->unInitializeDatabase(error))
        return true;
    journal->closeDatabase();
    QFile::remove(open);
    if (error && error->isEmpty())
        *error = QStringLiteral("cannot close the journal %1").arg(open);
    return false;
}
