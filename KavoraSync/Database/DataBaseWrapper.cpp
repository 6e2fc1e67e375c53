/*
 * Writes file changes into journal databases, merges those journals into the user's master
 * database and answers questions about the files in it. One layer, FlEnumDatabaseInterface, holds
 * the journal being written: a writer initializes it, inserts, deletes or renames, then closes it.
 * A merge pass opens each waiting journal through a layer of its own, while mMergeMaster is shared
 * by them all. mLock covers a whole merge pass and the clearing of the folder, and mRDDBLock
 * covers the separate rename/delete database. Once the writing layer is released, journal calls do
 * nothing or return false.
 */
#include "KavoraSync/Database/DataBaseWrapper.h"

#include "KavoraSync/Database/KVDatabaseWrapper.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "KavoraSync/Database/SyncJournalFiles.h"
#include "KavoraSync/Database/SyncPacing.h"
#include "KavoraSync/Database/SyncSetQueries.h"
#include "KavoraSync/Database/SyncTables.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using kavora::sync::DataBaseWrapper;

namespace {

// A journal record: 12 values, 13 with the modification time in
// nanoseconds, 14 with the server's version besides.
bool knownRecordSize(const QVariantList &record)
{
    return record.size() >= 12 && record.size() <= 14;
}

// Forgets the names of journals whose files are gone: their record has
// done its work once the file no longer exists.
void pruneMergedJournals(const QString &folder, SqlDatabase *master)
{
    // The caller passes on whatever mMergeMaster.at() gave it, which may be null. A master without
    // the table has no names to forget, and selecting from a missing table would be an SQL error.
    if (!master || !master->tableExists(SyncSchema::kMergedJournalsTable))
        return;
    for (const QVariantList &row : master->query(QStringLiteral("SELECT NAME FROM MERGED_JOURNALS"))) {
        const QString name = row.value(0).toString();
        // A name stays listed as long as its file is still in the folder, so a journal that was
        // merged but not yet deleted keeps its record.
        if (!QFile::exists(folder + QLatin1Char('/') + name))
            master->exec(QStringLiteral("DELETE FROM MERGED_JOURNALS WHERE NAME = ?"), {name});
    }
}

} // namespace

DataBaseWrapper::DataBaseWrapper()
    : FlEnumDatabaseInterface(std::make_unique<KVDatabaseWrapper>())
{
}

DataBaseWrapper::~DataBaseWrapper() = default;

// ---- journals

bool DataBaseWrapper::initializewithDatabase(const QString &folder, const QString &user)
{
    // False also when the layer was already released: initializing does not make a new one, the
    // constructor does.
    return FlEnumDatabaseInterface && FlEnumDatabaseInterface->initializeDatabaseAtPath(folder, user, 0);
}

bool DataBaseWrapper::initializeOBDatabase(const QString &folder, const QString &user)
{
    return FlEnumDatabaseInterface && FlEnumDatabaseInterface->initializeOBDatabaseAtPath(folder, user);
}

// Ends this object's life as a journal writer, since the layer is dropped as well as closed. Later
// inserts return false, and journalPath() is empty, so a caller who needs the path must ask for it
// first. Calling it twice is harmless because of the null check.
void DataBaseWrapper::unInitializeDatabase()
{
    if (FlEnumDatabaseInterface)
        FlEnumDatabaseInterface->unInitializeDatabase();
    FlEnumDatabaseInterface.reset();
}

void DataBaseWrapper::writeJournalsWithoutDiskWaits()
{
    if (FlEnumDatabaseInterface)
        FlEnumDatabaseInterface->writeJournalsWithoutDiskWaits();
}

// Like unInitializeDatabase(), but the journal is removed instead of being left for a merge. The
// layer is gone afterwards here too.
void DataBaseWrapper::removeDataBase()
{
    if (FlEnumDatabaseInterface)
        FlEnumDatabaseInterface->removeDataBase();
    FlEnumDatabaseInterface.reset();
}

QString DataBaseWrapper::journalPath() const
{
    return FlEnumDatabaseInterface ? FlEnumDatabaseInterface->currentPath() : QString();
}

// The transaction calls report nothing: without a layer they return silently, and only the false
// from the following insert, update or rename shows that nothing was written. These calls and the
// record calls below take no lock here.
void DataBaseWrapper::beginTransaction()
{
    if (FlEnumDatabaseInterface)
        FlEnumDatabaseInterface->beginTransaction();
}

void DataBaseWrapper::commitTransaction()
{
    if (FlEnumDatabaseInterface)
        FlEnumDatabaseInterface->commitTransaction();
}

void DataBaseWrapper::rollbackTransaction()
{
    if (FlEnumDatabaseInterface)
        FlEnumDatabaseInterface->rollbackTransaction();
}

// False can mean three things: no layer, a record of the wrong length, or a refusal by the layer
// itself. The length is checked first, so a record of 11 values never reaches insertRecord().
bool DataBaseWrapper::insert(const QVariantList &record)
{
    return FlEnumDatabaseInterface && knownRecordSize(record) && FlEnumDatabaseInterface->insertRecord(record, false, 0);
}

bool DataBaseWrapper::deleteRecord(const QString &path)
{
    return FlEnumDatabaseInterface && FlEnumDatabaseInterface->deleteRecord(path, false, 0);
}

bool DataBaseWrapper::update(const QVariantList &record)
{
    return FlEnumDatabaseInterface && knownRecordSize(record) && FlEnumDatabaseInterface->updateRecord(record, false, 0);
}

bool DataBaseWrapper::rename(const QVariantList &record)
{
    return FlEnumDatabaseInterface && knownRecordSize(record) && FlEnumDatabaseInterface->renameRecord(record, false, 0);
}

// Out-of-box records have exactly 11 values while the main ones have 12 to 14. The ranges do not
// overlap, so a record handed to the wrong family of calls is refused by its length alone.
bool DataBaseWrapper::insertOBRecord(const QVariantList &record)
{
    return FlEnumDatabaseInterface && record.size() == 11 && FlEnumDatabaseInterface->insertRecordForOB(record);
}

bool DataBaseWrapper::deleteOBRecord(const QString &path)
{
    return FlEnumDatabaseInterface && FlEnumDatabaseInterface->deleteRecordForOB(path);
}

bool DataBaseWrapper::updateOBRecord(const QVariantList &record)
{
    return FlEnumDatabaseInterface && record.size() == 11 && FlEnumDatabaseInterface->updateRecordForOB(record);
}

bool DataBaseWrapper::renameOBRecord(const QVariantList &record)
{
    return FlEnumDatabaseInterface && record.size() == 11 && FlEnumDatabaseInterface->renameRecordForOB(record);
}

// ---- merges

bool DataBaseWrapper::updateMasterDataBase(const QString &folder, const QString &user)
{
    return mergeJournals(folder, user, Pass::Main);
}

bool DataBaseWrapper::updateOBMasterDataBase(const QString &folder, const QString &user)
{
    return mergeJournals(folder, user, Pass::OutOfBox);
}

// Does not take mLock, so the request does not queue behind a running merge for that lock. The
// folder is cleaned the same way as in mergeJournals(), which makes both name the master by the
// same path.
void DataBaseWrapper::syncMasterToDisk(const QString &folder, const QString &user)
{
    mMasterFlush.request(KVDatabaseWrapper::masterPath(QDir::cleanPath(folder), user));
}

// Takes the journals of one kind in the order journalNames() lists them and stops at the first one
// that cannot be dealt with yet. The result is true when at least one journal was merged or set
// aside, so true alone does not prove that the master gained rows. mLock is held from the first
// journal to the last.
bool DataBaseWrapper::mergeJournals(const QString &folderPath, const QString &user, Pass pass)
{
    QMutexLocker lock(&mLock);
    const QString folder = QDir::cleanPath(folderPath);
    const QString extension = pass == Pass::Main ? QStringLiteral("trt") : QStringLiteral("obt");
    const QString table = pass == Pass::Main ? kTempTable : kOBTempTable;
    bool merged = false;
    int position = 0;
    for (QString name : SyncJournalFiles::journalNames(folder, extension)) {
        // The counter is tested before it grows, so the main pass pauses before the 1st, 4th, 7th
        // journal and so on. The out-of-box pass never pauses.
        if (pass == Pass::Main && position++ % 3 == 0)
            SyncPacing::pause(0.001);
        if (SyncJournalFiles::isOpenName(name)) {
            const QString path = folder + QLatin1Char('/') + name;
            // A writer of this process is still filling it: the journals after it wait.
            if (SyncJournalFiles::isOpenInThisProcess(path))
                break;
            // The name says open, but no writer of this process holds the file, so it is treated
            // as left behind. Recovery may return a different path, and the merge goes on under
            // that file name. An empty result skips only this journal, unlike the break above.
            const QString recovered = SyncJournalFiles::recoverStale(path, table);
            if (recovered.isEmpty())
                continue;
            name = QFileInfo(recovered).fileName();
        }
        // Going on after a failure would let later changes overtake earlier ones: a new file
        // merged before the delete of its old namesake would then be deleted. The next pass starts
        // again with the journal that failed.
        if (!mergeOne(folder, user, name, pass))
            break;
        merged = true;
    }
    // Runs even when the loop stopped early, since journals merged before the stop have already
    // lost their files.
    pruneMergedJournals(folder, mMergeMaster.at(KVDatabaseWrapper::masterPath(folder, user), false));
    return merged;
}

// True when the journal is out of the way (merged or set aside).
bool DataBaseWrapper::mergeOne(const QString &folder, const QString &user, const QString &name, Pass pass)
{
    const QString path = folder + QLatin1Char('/') + name;
    KVDatabaseWrapper layer;
    // Lets every journal of the pass go through the one shared master instead of each short-lived
    // layer having its own. It is set before the merge worker is called.
    layer.mergeThrough(&mMergeMaster);
    layer.openDatabaseAtPath(folder, name);
    QString error;
    if (pass == Pass::Main)
        layer.updateMasterDatabaseWorker(folder, user, &error);
    else
        layer.updateMasterDatabaseForOB(folder, user, &error);
    const KVDatabaseWrapper::MergeReport report = layer.lastMergeReport();
    if (report.merged) {
        // The journal file is deleted only after the report says its changes were merged, so a
        // failed merge leaves it in place for another try.
        layer.removeDataBaseAtPath(path);
        mFailedAttempts.remove(path);
        return true;
    }
    // The journal is closed before it may be renamed by setAside() or opened again by the next
    // pass.
    layer.closeDatabase();
    // A passing trouble does not count as an attempt, so a journal can be postponed any number of
    // times without being set aside.
    if (report.transient) {
        SyncTrace::daemon(QStringLiteral("Merge of journal %1 postponed: %2").arg(path, report.error));
        return false;
    }
    // A path not seen before starts at zero, so its first failure counts as 1. The count goes when
    // the journal is merged or set aside, and a later journal of the same name starts afresh.
    const int attempts = ++mFailedAttempts[path];
    // A journal that is itself at fault is set aside on its first failure; other failures are
    // retried until kMaxJournalAttempts is reached. Returning true then lets the journals behind
    // it move on instead of waiting for good.
    if (report.journalAtFault || attempts >= kMaxJournalAttempts) {
        mFailedAttempts.remove(path);
        setAside(path, report.error);
        return true;
    }
    SyncTrace::daemon(QStringLiteral("Merge of journal %1 failed (try %2): %3").arg(path).arg(attempts).arg(report.error));
    return false;
}

void DataBaseWrapper::setAside(const QString &path, const QString &reason)
{
    const QString aside = path + QStringLiteral(".failed");
    // QFile::rename() does not overwrite, so a file left from an earlier failure under the same
    // name has to go first.
    SyncJournalFiles::removeDatabaseFile(aside);
    const bool moved = QFile::rename(path, aside);
    // SQLite finds these files by the database's name plus the suffix, and the -wal file can hold
    // committed changes not yet in the main file. They must therefore follow it: "x.trt-wal"
    // becomes "x.trt.failed-wal".
    for (const char *companion : {"-wal", "-shm"})
        QFile::rename(path + QLatin1String(companion), aside + QLatin1String(companion));
    SyncTrace::daemon(moved ? QStringLiteral("Journal %1 set aside as %2: %3").arg(path, aside, reason)
                            : QStringLiteral("Journal %1 could not be set aside: %2").arg(path, reason));
}

// Removes the whole database folder, waiting journals included, so changes not yet merged are lost
// with the master. The inner block releases mLock before the trace is written.
void DataBaseWrapper::clearSyncTableFromMainDB(const QString &folder, const QString &user)
{
    {
        QMutexLocker lock(&mLock);
        if (FlEnumDatabaseInterface)
            SyncSetQueries::clearSyncData(folder, user);
        // Must come before the folder is removed: a connection kept open would still point at the
        // deleted master, and later merges could go into a file that no longer has a name.
        mMergeMaster.close();
        QDir(folder).removeRecursively();
    }
    SyncTrace::daemon(QStringLiteral("Celaring ldb folder content before reinitialize"));
}

// ---- questions

int DataBaseWrapper::getBackupStatusForFileDuringLMDMismatch(const QString &path, const QString &folder,
                                                             const QString &user)
{
    QMutexLocker lock(&mLock);
    // Without a layer the answer is 2, not zero or false, so callers must be ready for that value.
    if (!FlEnumDatabaseInterface)
        return 2;
    return SyncSetQueries::queryBackupStatusForFileDuringLmdMismatch(path, folder, user);
}

bool DataBaseWrapper::getBackupStatusForFile(const QString &path, const QString &folder, const QString &user)
{
    return ask([&] { return SyncSetQueries::queryBackupStatusForFile(path, folder, user); });
}

QVariantMap DataBaseWrapper::getBackupStatusAndRef_idForFile(const QString &path, const QString &folder,
                                                             const QString &user)
{
    return ask([&] { return SyncSetQueries::queryBackupStatusAndRefIDForFile(path, folder, user); });
}

QVariantMap DataBaseWrapper::getSyncStateForFile(const QString &path, const QString &folder, const QString &user)
{
    return ask([&] { return SyncSetQueries::querySyncStateForFile(path, folder, user); });
}

QHash<QString, qint64> DataBaseWrapper::getServerVersions(const QString &folder, const QString &user)
{
    return ask([&] { return SyncSetQueries::queryServerVersions(folder, user); });
}

bool DataBaseWrapper::getRestoreStatusForFile(const QString &path, const QString &folder, const QString &user)
{
    return ask([&] { return SyncSetQueries::queryRestoreStatusForFile(path, folder, user); });
}

bool DataBaseWrapper::getBackupStatusForGivenFile(const QString &path, const QString &folder, const QString &user)
{
    return ask([&] { return SyncSetQueries::queryBackupStatusForGivenFile(path, folder, user); });
}

QString DataBaseWrapper::getFileNameForGivenReferenceID(const QString &refId, const QString &folder,
                                                        const QString &user)
{
    return ask([&] { return SyncSetQueries::queryfileNameForGivenRefId(refId, folder, user); });
}

QString DataBaseWrapper::getFileNameForGivenChecksum(const QString &checksum, const QString &folder,
                                                     const QString &user)
{
    return ask([&] { return SyncSetQueries::queryFileNameForGivenCheckSum(checksum, folder, user); });
}

QStringList DataBaseWrapper::SelectAllFilesTobackupAndRestoreFrom(const QString &folder, const QString &user)
{
    return ask([&] { return SyncSetQueries::SelectAllFilesTobackupAndRestoreFrom(folder, user); });
}

QStringList DataBaseWrapper::SelectAllFilesbackedupAndRestoredFrom(const QString &folder, const QString &user)
{
    return ask([&] { return SyncSetQueries::SelectAllFilesbackedupAndRestoredFrom(folder, user); });
}

QVariantList DataBaseWrapper::getFileshavingBackupStatusOneAndRestoreStatusZero(const QString &folder,
                                                                                const QString &user)
{
    return ask([&] { return SyncSetQueries::getFileshavingBackupStatus1AndRestoreStatus0(folder, user); });
}

QStringList DataBaseWrapper::selectAllFileswhichAreNotInsync(const QString &folder, const QString &user)
{
    return ask([&] { return SyncSetQueries::SelectAllFilesWhichAreHavingBackupAndRestoreStateZero(folder, user); });
}

QStringList DataBaseWrapper::SlectAllFilesTobackupFrom(const QString &folder, const QString &user, double *totalSize)
{
    return ask([&] { return SyncSetQueries::SelectAllFilesTobackupFrom(folder, user, totalSize); });
}

QStringList DataBaseWrapper::SlectAllBackedUpFilesFrom(const QString &folder, const QString &user, double *totalSize)
{
    return ask([&] { return SyncSetQueries::SlectAllBackedUpFilesFrom(folder, user, totalSize); });
}

QStringList DataBaseWrapper::SelectAllFilesToRestore(const QString &folder, const QString &user, double *totalSize)
{
    return ask([&] { return SyncSetQueries::SelectAllFilesToRestore(folder, user, totalSize); });
}

QStringList DataBaseWrapper::SelectAllFilesInSSync(const QString &folder, const QString &user, double *totalSize)
{
    return ask([&] { return SyncSetQueries::SelectAllFilesInSSync(folder, user, totalSize); });
}

void DataBaseWrapper::TotalCountAndSizeBackup(const QString &folder, const QString &user)
{
    QMutexLocker lock(&mLock);
    if (FlEnumDatabaseInterface)
        SyncSetQueries::totalNumberOfFilesAndSizeToBackup(folder, user);
}

void DataBaseWrapper::TotalCountAndSizeToRestore(const QString &folder, const QString &user)
{
    QMutexLocker lock(&mLock);
    if (FlEnumDatabaseInterface)
        SyncSetQueries::totalNumberOfFilesAndSizeToRestore(folder, user);
}

int DataBaseWrapper::numberOfFilesToBackup(const QString &folder, const QString &user)
{
    return ask([&] { return SyncSetQueries::totalNumberOfFilesToBackup(folder, user); });
}

bool DataBaseWrapper::doesFolderContainsNonBackedUpFiles(const QString &prefix, const QString &folder,
                                                         const QString &user)
{
    return ask([&] { return SyncSetQueries::doesFolderContainsNonBackedUpFiles(prefix, folder, user); });
}

QStringList DataBaseWrapper::getBackedUpFilesFromtheFolder(const QString &prefix, const QString &folder,
                                                           const QString &user)
{
    return ask([&] { return SyncSetQueries::getBackedUpFilesFromtheFolder(prefix, folder, user); });
}

void DataBaseWrapper::updateAsSelectiveSyncPartFor(const QString &prefix, const QString &folder, const QString &user)
{
    QMutexLocker lock(&mLock);
    if (FlEnumDatabaseInterface)
        SyncSetQueries::updateAsSelectiveSyncPartFor(prefix, folder, user);
}

// Needs no journal layer, so it still runs its query after unInitializeDatabase(). It does wait
// for mLock, and so for a merge in progress.
QString DataBaseWrapper::queryFilePathforRefID(const QString &refId, const QString &folder, const QString &user)
{
    QMutexLocker lock(&mLock);
    return SyncSetQueries::queryFilePathforRefID(refId, folder, user);
}

QStringList DataBaseWrapper::SlectAllOBFilesTobackupFrom(const QString &folder, const QString &user,
                                                         double *totalSize)
{
    return ask([&] { return SyncSetQueries::SelectAllOBFilesTobackupFrom(folder, user, totalSize); });
}

QStringList DataBaseWrapper::SelectAllOBFilesToRestore(const QString &folder, const QString &user, double *totalSize)
{
    return ask([&] { return SyncSetQueries::SelectAllOBFilesToRestore(folder, user, totalSize); });
}

QStringList DataBaseWrapper::SelectOBFilesTobackupFORSET(const QString &prefix, const QString &folder,
                                                         const QString &user, double *totalSize)
{
    return ask([&] { return SyncSetQueries::SelectOBFilesTobackupFORSET(prefix, folder, user, totalSize); });
}

// ---- sums over the master

double DataBaseWrapper::getFolderSize(const QString &folder, const QString &folderPath, qint64 *filesCount,
                                      const QString &user)
{
    // A layer of its own: the sums open the master as its current database.
    return ask([&] { return KVDatabaseWrapper().getFolderSize(folder, folderPath, filesCount, user, false); });
}

double DataBaseWrapper::usedQuotaForUser(const QString &folder, const QString &user)
{
    return ask([&] { return KVDatabaseWrapper().usedQuotaForUser(QVariant(), folder, user, QString(), false); });
}

// ---- rename/delete database

void DataBaseWrapper::updateRDDataBaseAtPath(const QString &folder, const QString &name, const QVariantList &value)
{
    KVDatabaseWrapper layer;
    // A lock apart from mLock: this database is not part of the merges, so its reads and writes
    // need not wait for a long pass. Each call works through a fresh layer and leaves the journal
    // being written alone.
    QMutexLocker lock(&mRDDBLock);
    layer.updateDBForRenameDeleteAtPath(folder, name, value);
}

void DataBaseWrapper::deleteEntryFromRDDataBaseAtPath(const QString &folder, const QString &name,
                                                      const QStringList &value)
{
    KVDatabaseWrapper layer;
    QMutexLocker lock(&mRDDBLock);
    layer.deleteEntryFromRDDataBaseAtPath(folder, name, value);
}

QVariantMap DataBaseWrapper::queryRDDBAtPath(const QString &folder, const QString &name)
{
    KVDatabaseWrapper layer;
    QMutexLocker lock(&mRDDBLock);
    return layer.queryRDDataBaseAtPath(folder, name);
}

// ---- path forms

QString DataBaseWrapper::ldbMacPathForString(const QString &stored)
{
    if (stored.isEmpty())
        return QString("");
    // Only the separators change, one character for one, so the length test below holds for the
    // stored form as well.
    QString local = stored;
    local.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Cuts the two leading separators: "\\docs\a.txt" becomes "docs/a.txt". Anything shorter than
    // three characters has no name left after the cut and gives an empty string.
    return local.size() < 3 ? QString("") : local.mid(2);
}

// Adds one backslash in front, so a local path that begins with a slash ends up with two:
// "/docs/it's.txt" becomes "\\docs\it''s.txt". The doubled apostrophe is how SQL writes one inside
// a quoted literal; a bound parameter would keep both.
QString DataBaseWrapper::ldbWindowsPathWithString(const QString &local, bool forBackup)
{
    Q_UNUSED(forBackup);
    QString stored = local;
    stored.replace(QLatin1Char('/'), QLatin1Char('\\'));
    stored.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\\') + stored;
}
