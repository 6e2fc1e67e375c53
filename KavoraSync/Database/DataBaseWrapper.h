#pragma once
#include "KavoraSync/Database/SyncDiskFlush.h"
#include "KavoraSync/Database/SyncKeptConnection.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

class KVDatabaseWrapper;

namespace kavora::sync {

// The one door through which the sync engine reaches a user's sync
// database: journal writing (a fresh dated journal per batch), merging the
// closed journals into the master, the questions on the master and the
// rename/delete database. Error texts of the access layer are not passed on.
//
// Two arguments recur: the database folder (support path 108) and the user,
// whose name names the master "<folder>/<user>.tr".
//
// Merges take the journals in time-stamp order. A journal whose merge fails
// stays (and so do all later ones, to keep the order) until a later pass
// takes it; a journal that keeps failing for reasons of its own (unreadable,
// rows that cannot be applied) is set aside as "<name>.failed" with a trace
// line after a few tries, so it cannot hold up the ones behind it. An open
// journal (".trt.progress") of a writer of this process halts the pass at its
// place; one left behind by a writer that died is recovered.
class DataBaseWrapper
{
public:
    DataBaseWrapper();
    ~DataBaseWrapper();
    DataBaseWrapper(const DataBaseWrapper &) = delete;
    DataBaseWrapper &operator=(const DataBaseWrapper &) = delete;

    // ---- journals (no lock: a journal belongs to the thread that opened it)
    bool initializewithDatabase(const QString &folder, const QString &user);
    bool initializeOBDatabase(const QString &folder, const QString &user);
    // Closes the journal so the next merge takes it, then gives up the access layer.
    void unInitializeDatabase();
    // The journals opened from now on are written and closed without waiting
    // for the disk: for rows that a walk of the sync folder finds again when
    // a power cut loses them, made durable by syncMasterToDisk once merged.
    void writeJournalsWithoutDiskWaits();
    // Deletes the journal, then gives up the access layer.
    void removeDataBase();
    // The open journal's file (empty when none is open).
    QString journalPath() const;
    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction();
    // 12 values (see KVDatabaseWrapper); false without writing otherwise.
    bool insert(const QVariantList &record);
    bool deleteRecord(const QString &path);
    bool update(const QVariantList &record);
    bool rename(const QVariantList &record);
    // 11 values.
    bool insertOBRecord(const QVariantList &record);
    bool deleteOBRecord(const QString &path);
    bool updateOBRecord(const QVariantList &record);
    bool renameOBRecord(const QVariantList &record);

    // ---- merges and reset
    bool updateMasterDataBase(const QString &folder, const QString &user);
    bool updateOBMasterDataBase(const QString &folder, const QString &user);
    // Brings what the merges committed to the master onto the disk on a
    // thread of its own: no question on the master, no updater and no cycle
    // waits for it.
    void syncMasterToDisk(const QString &folder, const QString &user);
    void clearSyncTableFromMainDB(const QString &folder, const QString &user);

    // ---- questions on the master
    int getBackupStatusForFileDuringLMDMismatch(const QString &path, const QString &folder, const QString &user);
    bool getBackupStatusForFile(const QString &path, const QString &folder, const QString &user);
    QVariantMap getBackupStatusAndRef_idForFile(const QString &path, const QString &folder, const QString &user);
    bool getRestoreStatusForFile(const QString &path, const QString &folder, const QString &user);
    // The row's status, time, size and reference id (SyncSetQueries::querySyncStateForFile).
    QVariantMap getSyncStateForFile(const QString &path, const QString &folder, const QString &user);
    // SyncSetQueries::queryServerVersions.
    QHash<QString, qint64> getServerVersions(const QString &folder, const QString &user);
    bool getBackupStatusForGivenFile(const QString &path, const QString &folder, const QString &user);
    QString getFileNameForGivenReferenceID(const QString &refId, const QString &folder, const QString &user);
    QString getFileNameForGivenChecksum(const QString &checksum, const QString &folder, const QString &user);
    QStringList SelectAllFilesTobackupAndRestoreFrom(const QString &folder, const QString &user);
    QStringList SelectAllFilesbackedupAndRestoredFrom(const QString &folder, const QString &user);
    QVariantList getFileshavingBackupStatusOneAndRestoreStatusZero(const QString &folder, const QString &user);
    QStringList selectAllFileswhichAreNotInsync(const QString &folder, const QString &user);
    QStringList SlectAllFilesTobackupFrom(const QString &folder, const QString &user, double *totalSize);
    QStringList SlectAllBackedUpFilesFrom(const QString &folder, const QString &user, double *totalSize);
    QStringList SelectAllFilesToRestore(const QString &folder, const QString &user, double *totalSize);
    QStringList SelectAllFilesInSSync(const QString &folder, const QString &user, double *totalSize);
    void TotalCountAndSizeBackup(const QString &folder, const QString &user);
    void TotalCountAndSizeToRestore(const QString &folder, const QString &user);
    int numberOfFilesToBackup(const QString &folder, const QString &user);
    bool doesFolderContainsNonBackedUpFiles(const QString &prefix, const QString &folder, const QString &user);
    QStringList getBackedUpFilesFromtheFolder(const QString &prefix, const QString &folder, const QString &user);
    void updateAsSelectiveSyncPartFor(const QString &prefix, const QString &folder, const QString &user);
    QString queryFilePathforRefID(const QString &refId, const QString &folder, const QString &user);
    QStringList SlectAllOBFilesTobackupFrom(const QString &folder, const QString &user, double *totalSize);
    QStringList SelectAllOBFilesToRestore(const QString &folder, const QString &user, double *totalSize);
    QStringList SelectOBFilesTobackupFORSET(const QString &prefix, const QString &folder, const QString &user,
                                            double *totalSize);

    // ---- sums over the master: the size and count of the rows below a
    // folder path, and the size of all rows (what the account holds of
    // this sync folder)
    double getFolderSize(const QString &folder, const QString &folderPath, qint64 *filesCount, const QString &user);
    double usedQuotaForUser(const QString &folder, const QString &user);

    // ---- rename/delete database (own lock)
    void updateRDDataBaseAtPath(const QString &folder, const QString &name, const QVariantList &value);
    void deleteEntryFromRDDataBaseAtPath(const QString &folder, const QString &name, const QStringList &value);
    QVariantMap queryRDDBAtPath(const QString &folder, const QString &name);

    // ---- path forms of the other programs' file databases
    static QString ldbMacPathForString(const QString &stored);
    static QString ldbWindowsPathWithString(const QString &local, bool forBackup);

    // Tries a journal gets before it is set aside for reasons of its own.
    static constexpr int kMaxJournalAttempts = 3;

private:
    enum class Pass { Main, OutOfBox };
    bool mergeJournals(const QString &folder, const QString &user, Pass pass);
    bool mergeOne(const QString &folder, const QString &user, const QString &name, Pass pass);
    void setAside(const QString &path, const QString &reason);
    // Runs a question under the lock; the empty result once the access layer is gone.
    template<typename Question>
    auto ask(const Question &question) -> decltype(question())
    {
        QMutexLocker lock(&mLock);
        if (!FlEnumDatabaseInterface)
            return {};
        return question();
    }

    std::unique_ptr<KVDatabaseWrapper> FlEnumDatabaseInterface;
    QMutex mLock;
    // The master's connection the merges keep from one journal and one pass
    // to the next (under mLock).
    SyncKeptConnection mMergeMaster;
    QMutex mRDDBLock;
    QHash<QString, int> mFailedAttempts;
    // Last, so that its sync under way ends before the rest goes.
    SyncDiskFlush mMasterFlush;
};

} // namespace kavora::sync
