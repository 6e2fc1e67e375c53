#pragma once
#include "KavoraDaemon/FileDatabase/KVCleanupLists.h"
#include <QSet>
#include "KavoraDaemon/FileDatabase/KVBackupSetScope.h"
#include "KavoraDaemon/FileDatabase/KVFileRowWriter.h"
#include "KavoraDaemon/FileDatabase/KVPageReader.h"
#include "KavoraDaemon/FileDatabase/KVRowArrivals.h"
#include "KavoraDaemon/FileDatabase/KVWriterQueue.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QHash>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class KVProfileAccess;
class SqlDatabase;
class SqlDatabaseQueue;

// The backup-set file database of one account user on one profile (login
// user): folders and files of the backup set with sizes, dates, checksums,
// backup status, exclusion and work marks, in four files of one folder:
//   main "<user>.tr", previous copy "<user>_previous.tr" (deduplicating
//   accounts), archive cleanup "<user>_ac.tr", change journal
//   "cdptemp_<user>.tr" (deduplicating accounts).
// The user registry creates one controller per (user, profile), opens it with
// initializeMainDataBase() and keeps it for the daemon's life.
//
// Threads: every write of the main file runs on backgroundQueue (width 1),
// every write of the cleanup file on cleanupBackgroundQueue; each file's
// database queue serialises every statement on it. The cleanup rows of files
// marked backed up are written on the cleanup writer, after the marks and
// beside the main writer's next work; the cleanup file's reads and the
// controller's release wait for them. Callers wait for their queued work in
// one of three ways, and are released in every case, also when the work is
// skipped (stop flag set, database closed) or cancelled:
//   W  queued write, waited for; the stop flag skips it (result: "skipped").
//   P  queued write, waited for; answers whether the work ran.
//   R  read on the caller's thread through the database queue.
// No operation throws; failures are results and trace lines.
class DataBaseController
{
public:
    // The folder of a profile's file databases of one account: the layout
    // of deduplicating accounts ("LDB_NEW_Folder") or the other one.
    static QString databaseFolderFor(const QString &profileName, const QString &userName, bool dedupLayout);
    DataBaseController(const QString &userName, const QString &profileName);
    // Cancels the queued work of the main writer queue, lets the cleanup
    // writer finish what it holds (the marks of its rows are committed
    // already), and closes the cleanup, journal, previous-copy and main
    // files, in this order.
    ~DataBaseController();
    DataBaseController(const DataBaseController &) = delete;
    DataBaseController &operator=(const DataBaseController &) = delete;

    // ---- files, schema and queues
    // Creates the folder, opens or creates the files and tables. Always true.
    bool initializeMainDataBase(bool dedupLayout);
    // Queues the dropping of the old file tables ("trfile_old<n>").
    void deleteOldTables();
    // Empties the file table by renaming it and creating a new one; inserts
    // for (profile, backup type) are refused meanwhile.
    bool deleteAllRecordsforProfileName(const QString &profileName, const QString &backupType);
    void cancelOperationQueue(const QString &profileName, const QString &backupType);
    // Stops queued work and empties (deletes or renames) the database before
    // a fresh enumeration; with newBucketOrAdoption the cleanup file too.
    bool stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(bool newBucketOrAdoption,
                                                                                   bool shouldSkipDBRemovable);
    void recreateMainDB();
    void recreateCleanupDB();
    // For a rebuild of the cleanup file: the current one is closed and moved
    // aside ("<name>_old.tr", else "_old_<n>.tr") and an empty one opened;
    // the aside path (empty when there was none). After a failed rebuild
    // restoreCleanupDB brings it back; after a good one it is dropped.
    QString setAsideCleanupDB();
    // What the user is to be told of the databases found damaged, set aside
    // and made anew since the last call (one line each); each is handed out
    // once.
    QStringList takeDamagedDatabaseNotes();
    void restoreCleanupDB(const QString &aside);
    void dropSetAsideCleanupDB(const QString &aside);
    void recreateTempCDPDB();

    QString userName() const { return mUserName; }
    QString profileName() const { return mProfileName; }
    QString dbPath() const;
    QString dbPath_Prev() const;
    QString cdpDbPath() const;
    QString cleanupDBPath() const;
    int oldtableCount() const;
    QStringList filesFailToUpdate() const;
    std::shared_ptr<SqlDatabaseQueue> dbq() const;
    std::shared_ptr<SqlDatabaseQueue> dbq_prev() const;
    std::shared_ptr<SqlDatabaseQueue> cdpDbQ() const;
    std::shared_ptr<SqlDatabaseQueue> cleanupDbQ() const;
    std::shared_ptr<KVWriterQueue> backgroundQueue() const;
    std::shared_ptr<KVWriterQueue> cleanupBackgroundQueue() const;
    bool shouldStopDBOperation() const { return mShouldStopDBOperation; }
    void setShouldStopDBOperation(bool stop) { mShouldStopDBOperation = stop; }
    bool shouldStopCleanupDBOperation() const { return mShouldStopCleanupDBOperation; }
    void setShouldStopCleanupDBOperation(bool stop) { mShouldStopCleanupDBOperation = stop; }
    // Returns once the cleanup file's writes queued before the call have
    // run, been skipped or been cancelled: the rows of every file marked
    // backed up before it are then in the file.
    void waitForQueuedCleanupWrites();

    // ---- folder rows
    QString fetchDiridForParentFolderName(const QString &folderPath, SqlDatabase &db);
    // -1 when there is no row or the lookup was skipped.
    int fetchDiridForParentFolderName(const QString &folderPath);
    QString fetchDiridProductionUserForParentFolderName(const QString &folderPath, const QString &mpcName,
                                                        SqlDatabase &db);
    void insertFolderNameInDBWithName(const QString &folderPath, SqlDatabase &db);
    void insertFolderNameInDBWithNameForDedup(const QString &folderPath, SqlDatabase &db);
    void insertFolderNameInProductionDBWithName(const QString &folderPath, const QString &mpcName, SqlDatabase &db);

    // ---- backup-set rows
    void addRootToStovaUserFolderforProfileName(const QString &profileName, const QString &backupType);
    // A batch that was written is reported to rowArrivals once committed.
    bool addFilestoDBWithFilePathDetails(const QVariantList &records, const QString &profileName,
                                         const QString &backupType);
    bool addFilestoDBWithFilePathDetails(const QList<KVFileRecord> &records, const QString &profileName,
                                         const QString &backupType);
    // Rows made ready on the caller's thread (KVFileRowWriter::preparedRows):
    // the writer only inserts them. The records' form above is made ready
    // on the caller's thread too.
    bool addFilestoDBWithFilePathDetails(const KVPreparedFileRows &rows, quint64 recordCount,
                                         const QString &profileName, const QString &backupType);
    // The walk's batches of rows as they are committed, for a reader that
    // lists them while the walk goes on.
    KVRowArrivals &rowArrivals() { return mRowArrivals; }
    bool deleteRecordswithFilePaths(const QStringList &paths, const QString &profileName, const QString &backupType);
    // Queued without waiting; returns false at once.
    bool renameFilePathInDBWithPath(const QString &oldPath, const QString &newPath, const QString &profileName,
                                    const QString &backupType);
    QVariantMap fetchFilesFromDBwithOffSet(qint64 lastRowId, const QString &profileName, const QString &backupType);
    int getChecksumTotalFileCountForProfile(const QString &profileName, const QString &backupType);
    QString getDetailsOfFilesForDedupUser(const QString &profileName, const QString &backupType);
    QString getDetailsOfFiles(const QString &profileName, const QString &backupType);
    QVariantMap getFileCountAfterUpdate(const QString &profileName, const QString &backupType);
    bool insertRecordsToMainDataBaseWithFilePathDetails(const QVariantList &records, const QString &profileName,
                                                        SqlDatabase &db, const QString &backupType);
    bool insertRecordsToProductionMainDataBaseWithFilePathDetails(const QVariantList &records,
                                                                  const QString &profileName, SqlDatabase &db,
                                                                  const QString &backupType, const QString &mpcName);
    bool deleteAllRecordsFromDBWithProfileName(const QString &profileName, SqlDatabase &db, const QString &backupType);
    bool deleteFilesFromFileTableWithFilePaths(const QStringList &paths, const QString &profileName, SqlDatabase &db,
                                               const QString &backupType);
    bool renameFilePathFrom(const QString &oldPath, const QString &newPath, const QString &profileName,
                            SqlDatabase &db, const QString &backupType);

    // ---- backup, considered and exclude flags
    // The two status markings: paths marked backed up (status NO) get their
    // rows in the cleanup file afterwards, queued on the cleanup writer
    // (which holds a few lists at most: the caller waits for room).
    bool updateStatusinDBForFilePaths(const QStringList &paths, const QString &profileName, const QString &backupType,
                                      bool status);
    bool updateCDPStatusinDBForFilePaths(const QStringList &paths, const QString &profileName,
                                         const QString &backupType, bool status);
    void setConsideredForChecksums(const QStringList &checksums, const QString &profileName,
                                   const QString &backupType, bool check);
    bool setConsideredForFilePaths(const QStringList &paths, const QString &profileName, const QString &backupType);
    // {"profile", "backupType"}: every row of the backup set pending again, run directly.
    bool resetStatusinMainDBForFilePaths(const QVariantMap &arguments);
    QVariantMap fetchFilesFromDBwithOffSetForExclude(qint64 offset, const QString &profileName,
                                                     const QString &backupType);
    // Queued without waiting; returns false at once.
    bool updateExcludeStateinDBForFilePaths(const QVariantMap &pathToValue, const QString &profileName,
                                            const QString &backupType);
    quint64 getExcludedFileCountForProfile(const QString &profileName, const QString &backupType);
    bool updateStausOfFilePaths(const QStringList &paths, const QString &profileName, SqlDatabase &db,
                                const QString &backupType, bool status);
    bool updateCDPStausOfFilePaths(const QStringList &paths, const QString &profileName, SqlDatabase &db,
                                   const QString &backupType, bool status);
    bool updateExcludeOfFilePaths(const QVariantMap &pathToValue, const QString &profileName, SqlDatabase &db,
                                  const QString &backupType);
    // ---- archive-cleanup table (DataBaseControllerCleanup.cpp)
    // Rows for files now on the account; on the caller's thread, in one
    // transaction of the cleanup file, then its memory shrink.
    void updateCleanupTableWithFilePaths(const QStringList &paths, const QString &profileName,
                                         const QString &backupType);
    // Queued copy of the backed-up rows an older main file left in the
    // cleanup file into its cleanup table. Returns false: the copy has not
    // run yet when it returns.
    bool updateCleanupTableForProfile(const QString &profileName, const QString &backupType);
    // Queued removal of the rows of files deleted from the account (a path
    // ending in "/" takes a folder and everything below it); the account
    // mirror, where one follows this database, is told the same paths.
    void removeDeletedFilesFromTrfile_cleanup(const QStringList &paths, const QString &profileName,
                                              const QString &backupType);
    // Who forgets deleted files alongside the cleanup table (the registry
    // sets it once, before the controller is shared).
    using DeletedFilesFollower = std::function<void(const QStringList &paths)>;
    void setDeletedFilesFollower(DeletedFilesFollower follower) { mDeletedFilesFollower = std::move(follower); }
    void updateSyncDateInTrfilescleanupForFiles(const QVariantList &records, const QString &profileName,
                                                const QString &backupType);
    QVariantList fetchFilesForPeriodicCleanupFromDBWithBackupset(const QStringList &backupSet,
                                                                 const QString &profileName,
                                                                 const QString &backupType, const QString &timeStamp);
    qint64 fetchTotalFileCountFromTrfiles_cleanupforProfile(const QString &profileName, const QString &backupType);

    // ---- archive-cleanup lists (DataBaseControllerCleanupLists.cpp)
    // Write the files of the cleanup table under the backup-set entries to
    // the profile's cleanup list, those gone from the disk to its
    // deleted-files list and their thumbnail names to its thumbnail list
    // (the three files are removed first). True when the cleanup list was
    // written (or there was nothing to write). The production variant is for
    // accounts without deduplication, whose rows carry computer names. The
    // walk over the listed files ends as soon as stopRequested (when given)
    // answers true, and then answers false: the lists are incomplete.
    bool fetchAndWriteFilesForCleanupForProfile(const QString &profileName, const QString &backupType,
                                                const QStringList &backupSet,
                                                const std::function<bool()> &stopRequested = {});
    bool fetchAndWriteFilesForProductionCleanupForProfile(const QString &profileName, const QString &backupType,
                                                          const QStringList &backupSet,
                                                          const std::function<bool()> &stopRequested = {});
    // The path to delete for a listed file gone from the disk (the computer
    // folder in front for deduplicated accounts), or a null string while it
    // is there (as the profile's user sees it); adds the thumbnail names of a
    // gone image or video.
    QString getFileToDelete(const QString &path, const QString &mpcName, const KVProfileAccess &profile);

    // ---- previous copy
    void copyMainDBToCacheDB();
    void removeCacheDB();
    bool isCacheDBExists() const;
    bool updateStatusinCacheDBForFilePaths(const QStringList &paths, const QString &profileName,
                                           const QString &backupType, bool status);
    bool resetBackupStatusForAllFilesInCacheDBTrfileForProfile(const QString &profileName, const QString &backupType);
    bool updateBackupStatusInCacheDBTrfileForFolderPaths(const QStringList &folderPaths, const QString &profileName,
                                                         const QString &backupType);
    bool setBackupStatusForFilePathsForCacheDB(const QVariantList &folderIds, const QString &profileName,
                                               const QString &backupType);
    // The files of a batch (path -> size, modification-date text) whose row
    // in the previous copy shows them unchanged, as checksum records ready
    // to be written back, and the paths that were not found (see
    // KVSameFileSearch). Queued behind the writes before it. Nothing when
    // there is no previous copy or the work was cancelled: the caller then
    // checksums every file of the batch.
    std::optional<QVariantMap> searchIfFileWithSameLMDAndSizeExists(const QHash<QString, QPair<qint64, QString>> &files,
                                                                    const QString &profileName,
                                                                    const QString &backupType);

    // ---- change journal and live merge
    bool updateCDPChangesDuringBackupWithDetails(const QVariantList &changes, const QString &profileName,
                                                 const QString &backupType);
    bool updateCDPChangesDuringBackupWithDetails(const QVariantMap &change, const QString &profileName,
                                                 SqlDatabase &db, const QString &backupType);
    // The journal's rows of one update type, in the order recorded. Merging
    // the types one after the other loses the order between them (a rename
    // and a new file under the old name, say): the whole journal replays in
    // recorded order through replayCdpChangesForProfileName.
    QVariantList fetchCdp_tempDataForUpdateType(int code, const QString &profileName, const QString &backupType);
    // Queued without waiting; the journal rows of the code go once the merge has committed.
    bool mergeCdpChangesIntoDbWithUpdateType(int code, const QVariantList &changes, const QString &profileName,
                                             const QString &backupType);
    bool removeCdpTempRecordsForUpdateType(int code, const QString &profileName, const QString &backupType);
    bool removeCdpAllTempRecordsForProfileName(const QString &profileName, const QString &backupType);
    bool mergeCdpChangesIntoMainDbForFileDetails(const QVariantList &typedChanges, const QString &profileName,
                                                 const QString &backupType);
    bool checkCDPChangesAvailablity(const QString &profileName, const QString &backupType);
    bool resetCDPConsideredState(const QString &profileName, const QString &backupType);
    QVariantMap fetchFilesFromDBForCDPExclude(qint64 offset, const QString &profileName, const QString &backupType,
                                              const QString &folderPath);
    // Replays the journal into the file rows (accounts other than type 1);
    // the journal is emptied once what it held is in the main file. Also what
    // recovers a journal left by a crash.
    // isExcluded answers the exclusion rules for a path. False when the
    // account has no journal or keeps its changes for the deduplicating flow.
    bool replayCdpChangesForProfileName(const QString &profileName, const QString &backupType,
                                        const std::function<bool(const QString &)> &isExcluded);
    // The journal's changes as change records {"type", "data"} in the order
    // they happened, for the deduplicating flow that checksums them itself.
    QVariantList cdpJournalChangesInRecordedOrder(const QString &profileName, const QString &backupType,
                                                  const std::function<bool(const QString &)> &isExcluded);

    // ---- merges of created, changed, deleted and renamed files
    bool mergeCdpCreationChangesforFileDetails(const QVariantList &changes, const QString &profileName,
                                               SqlDatabase &db, const QString &backupType);
    bool mergeCdpContentModifiedChangesforFileDetails(const QVariantList &changes, const QString &profileName,
                                                      SqlDatabase &db, const QString &backupType);
    bool mergeCdpDeleteChangesforFileDetails(const QVariantList &changes, const QString &profileName, SqlDatabase &db,
                                             const QString &backupType);
    bool isFileExistsInTRFile(const QVariantMap &change, const QString &profileName, SqlDatabase &db,
                              const QString &backupType);
    bool mergeDedupCDPDeleteChangesforFileDetails(const QVariantList &changes, const QString &profileName,
                                                  const QString &backupType);
    bool checkIfFileExistsByName(const QString &path, const QString &profileName, const QString &backupType);
    bool checkIfFileExists(const QVariantMap &checksumRecord, const QString &profileName, const QString &backupType);
    bool checkIfFileWithSameDataExists(const QVariantMap &checksumRecord, const QString &profileName,
                                       const QString &backupType);
    bool deleteFileWithDetails(const QString &path, const QString &profileName, const QString &backupType);
    bool mergeCdpRenamingChangesforFileDetails(const QVariantList &changes, const QString &profileName,
                                               SqlDatabase &db, const QString &backupType);
    bool mergeCdpParentRenamingChangesforFileDetails(const QVariantList &changes, const QString &profileName,
                                                     SqlDatabase &db, const QString &backupType);
    bool mergeDedupCDPRenamingChangesforFileDetails(const QVariantList &changes, const QString &profileName,
                                                    const QString &backupType);
    bool mergeDedupCdpParentRenamingChangesforFileDetails(const QVariantList &changes, const QString &profileName,
                                                          const QString &backupType);

    // ---- checksum table and checksum fetches
    QString getBackupsetStringWithBackupType(const QString &backupType, const QString &profileName) const;
    QVariantList fetchFilesFromDBForCheckSumCalculationWithOffSet(qint64 lastRowId, const QString &profileName,
                                                                  const QString &backupType, bool pendingOnly);
    QVariantList fetchFilesFromDBForCheckSumCalculationWithOffSetForDedup(qint64 lastRowId,
                                                                          const QString &profileName,
                                                                          const QString &backupType);
    QVariantList fetchForCacheDBQuery(qint64 lastRowId, const QString &profileName, const QString &backupType,
                                      bool withBackupStatus1);
    QVariantMap fetchSingleFileWithChecksumsInfo(const QStringList &checksums, const QString &profileName,
                                                 const QString &backupType);
    QVariantMap fetchAllFilesForChecksum(const QString &checksum, const QString &profileName,
                                         const QString &backupType);
    QVariantList fetchAllFilesForMultipleChecksums(const QStringList &checksums, const QString &profileName,
                                                   const QString &backupType);
    QVariantList fetchZeroKBFilesForProfileName(const QString &profileName, const QString &backupType);
    bool insertBackupHashValuesIntoCheckSumTable(const QStringList &checksums);
    bool deleteRecordsFromChecksumForProfile(const QString &profileName, const QString &backupType);
    bool deleteRecordsFromChecksumForProfile(const QString &profileName, SqlDatabase &db, const QString &backupType);
    bool insertChecksumIntrchecksumForProfileName(const QString &profileName, const QString &backupType);
    bool updateChecksumTableForProfile(const QString &profileName, const QString &backupType,
                                       const QStringList &checksums);
    bool updateChecksumTableForProfile(const QString &profileName, SqlDatabase &db, const QString &backupType,
                                       const QStringList &checksums);
    QStringList fetchCheckSumWithOffSet(qint64 offset, const QString &profileName, const QString &backupType);
    void updateConsideredForChecksums(const QStringList &checksums, const QString &profileName, SqlDatabase &db,
                                      const QString &backupType, bool check);
    QString fetchCheckSumForFileName(const QString &path, const QString &profileName, const QString &backupType);
    // Queued without waiting.
    void setConsideredInTrchecksumAsValue(bool value, const QString &path, const QString &profileName,
                                          const QString &backupType);
    void updateConsideredInTrchecksumAsValue(bool value, const QString &path, const QString &profileName,
                                             SqlDatabase &db, const QString &backupType);

    // ---- checksum records in the file table
    bool insertChecksumConsideredAndBackupstatusInTrfile(const QVariantList &records, const QString &profileName,
                                                         const QString &backupType, bool isCallFromNewLineHandling,
                                                         bool isFromCacheDB);
    bool setFileAndChecksumConsideredAndBackupstatusInTrfile(const QVariantList &records, const QString &profileName,
                                                             SqlDatabase &db, const QString &backupType,
                                                             bool newLineType, bool isFromCacheDB);
    bool updateChecksumForFileDetails(const QVariantList &records, const QString &profileName,
                                      const QString &backupType);
    bool addCheckSumWithFileDetails(const QVariantList &records, const QString &profileName, SqlDatabase &db,
                                    const QString &backupType);
    bool updateChecksumAndConsideredInTrfile(const QVariantList &records, const QString &profileName,
                                             const QString &backupType);
    bool setChecksumAndConsideredInTrfile(const QVariantList &records, const QString &profileName, SqlDatabase &db,
                                          const QString &backupType);
    bool updateTrfile(const QVariantList &records, const QString &profileName, const QString &backupType);
    bool setInTrfile(const QVariantList &records, const QString &profileName, SqlDatabase &db,
                     const QString &backupType);
    bool updateSeekIDInTrfile(const QVariantList &records, const QString &profileName, const QString &backupType);
    bool setSeekIDInTrfile(const QVariantList &records, const QString &profileName, SqlDatabase &db,
                           const QString &backupType);
    bool updateChecksumConsideredAndBackupstatusInTrfile(const QVariantList &records, const QString &profileName,
                                                         const QString &backupType);
    bool setChecksumConsideredAndBackupstatusInTrfile(const QVariantList &records, const QString &profileName,
                                                      SqlDatabase &db, const QString &backupType);

    // ---- counts and sizes
    int getTotalFileCountForProfile(const QString &profileName, const QString &backupType);
    int getEmptyChecksumTotalFileCountForDedupUserForProfile(const QString &profileName, const QString &backupType);
    int getEmptyChecksumTotalFileCountForProfile(const QString &profileName, const QString &backupType);
    int getTotalFileCountNotConsideredForProfile(const QString &profileName, const QString &backupType);
    int getSyncCountForProfile(const QString &profileName, const QString &backupType);
    QVariantMap getFileCountAndFileSizeForProfile(const QString &profileName, const QString &backupType);
    QVariantMap getFileCountAndFileSizeForProfileCDPDedup(const QString &profileName, const QString &backupType);
    QVariantMap getSyncCountAndFileSizeForProfile(const QString &profileName, const QString &backupType);
    QVariantMap getSyncCountAndFileSizeForProfileCDPDedup(const QString &profileName, const QString &backupType);
    QVariantMap getSyncCountAndFileSizeFromSyncModuleForProfile(const QString &profileName, const QString &backupType);
    QVariantMap getNonSyncCountAndFileSizeForProfile(const QString &profileName, const QString &backupType);
    QVariantMap getNonSyncCountAndFileSizeForProfileCDPDedup(const QString &profileName, const QString &backupType);
    QVariantList getSyncFileDetailsForProfile(const QString &profileName, const QString &backupType);
    QStringList fetchFilesfailedToBackupForProfile(const QString &profileName);
    QStringList fetchFilesfailedForConsideredFileForProfile(const QString &profileName);

    // ---- considered and backup-status marks
    bool updateConsideredInTrfileBasedOnBackupStatusForProfile(const QString &profileName, const QString &backupType);
    bool updateConsideredBasedOnBackupStatusForProfile(const QString &profileName, SqlDatabase &db,
                                                       const QString &backupType);
    bool updateConsideredOfFilePaths(const QStringList &paths, const QString &profileName, SqlDatabase &db,
                                     const QString &backupType);
    bool updateBackupStatusInTrfileForFolderPaths(const QStringList &folderPaths, const QString &profileName,
                                                  const QString &backupType);
    bool setBackupStatusForFilePaths(const QVariantList &folderIds, const QString &profileName,
                                     const QString &backupType);
    bool updateBackupStatusForFilePaths(const QVariantList &folderIds, const QString &profileName, SqlDatabase &db,
                                        const QString &backupType);
    bool resetBackupStatusForAllFilesInTrfileForProfile(const QString &profileName, const QString &backupType);
    bool resetBackupStatusForAllFilesInTrfileForProfile(const QString &profileName, SqlDatabase &db,
                                                        const QString &backupType);
    QVariantMap fetchConsideredFilesFromDBwithOffSet(qint64 lastRowId, const QString &profileName,
                                                     const QString &backupType, bool isNonSync);
    QVariantList fetchFilesForDedupUserFromDBwithOffSet(qint64 offset, const QString &profileName,
                                                        const QString &backupType);
    // The two page reads below read committed rows on a connection of their
    // own (KVPageReader), opened here ahead of the first page.
    void preparePageReads() const;
    // A page of the backup set sorted for backup and link lists (see
    // KVBackupSetReader::masterRecordsPage); detailed type 0 with start type 2
    // (continuous) reads the rows a continuous backup marked.
    QVariantMap fetchRecordsFromMasterDB(quint64 start, const QString &profileName, const QString &backupType,
                                         int detailedType, int startType, bool isNonSync);
    QStringList fetchFilesWithoutChecksum(const QString &profileName, const QString &backupType);
    // Up to 4000 included files of an account without deduplication after
    // the rowid offset, in rowid order: {"AllFiles" [{"FILE_PATH",
    // "FILE_SIZE"}], "TOTAL_FILE_COUNT", "ROW_ID", "TOTAL_FILE_SIZE"}.
    QVariantMap fetchEnumeratedFilesFromDBwithOffSet(quint64 offset, const QString &profileName,
                                                     const QString &backupType);
    // ---- set items gone from the disk, and files the account already holds
    // {"FILE_PATH", "BACKUP_STATUS"} of each path that has a file row.
    QVariantList getSyncStatusForMissingFilePaths(const QStringList &paths, const QString &profileName,
                                                  const QString &backupType);
    bool deleteMissingFilePathsBeforeBackup(const QStringList &paths, const QString &profileName,
                                            const QString &backupType);
    // Up to 1000 rowids after the offset of unconsidered files whose checksum
    // and full-path seek id are on one row of the account mirror at
    // accountFile: {"Dedup_Sync_Row_Ids" (when any), "ROW_ID"}; only "ROW_ID"
    // when the mirror is missing or cannot be attached.
    QVariantMap fetchConsideredFilesFromDBwithOffSetForDedup(quint64 offset, const QString &profileName,
                                                             const QString &accountFile);
    // Marks the rows backed up and considered.
    bool updateMasterDB(const QString &profileName, const QString &backupType, const QVariantList &rowIds);
    // ---- linking on deduplicated accounts (DataBaseControllerLinks.cpp)
    // The checksum table holds, for one backup run, each content id whose
    // upload is scheduled (BACKUP_STATUS 1) and, once the upload is
    // confirmed, the stored path and version of that copy (0). Content ids
    // pending in the table go to "checksumTableNonBackedUpFiles" (a list),
    // uploaded ones to "checksumTableBackedUpFiles" (content id ->
    // {"FILE_PATH", "CHECKSUM_VALUE", "VERSION", "BACKUP_STATUS"}); a key is
    // there only when it has entries.
    QVariantMap fetchMatchingFilesInChecksumTableForChecksums(const QStringList &checksums);
    QVariantMap fetchMatchingBackedUpFilesInChecksumTableForChecksums(const QStringList &checksums);
    // The content ids that have a row in the checksum table, in any state.
    QStringList fetchMatchedCheckSums(const QStringList &checksums);
    // A confirmed upload {"FILE_PATH", "VERSION", "CHECKSUM_VALUE"}: only a
    // pending row changes, so the first upload of a content is the one kept.
    bool updateBackupDetailsInChekcksumTable(const QVariantMap &record);
    // The same for a batch whose content ids travel under "CHECKSUM"; a
    // failed row is traced and the rest go on. The answer is the last row's.
    bool updateBackupDetailsIntoChekcksumTable(const QVariantList &records);
    // A file whose content changed while it was uploaded is entered as
    // uploaded under its new content id ("FULLPATH_SEEKID" as well).
    bool insertChangedChecksumIntoChekcksumTable(const QVariantMap &record);
    bool deleteAllHashValuesFromTrChecksumTable();
    // LINK_CONSIDERED of the files with these full-path seek ids.
    bool updateLinkConsideredForSeekIds(const QStringList &seekIds, int value);
    // After a run: files still pending may be listed again next time.
    bool resetLinkConsideredForNonBackedUpFiles();
    // Files whose upload or link failed in this run (a content id among the
    // checksums and a full-path seek id among the seek ids) get
    // BACKUP_STATUS -1: neither pending nor backed up, so this run's
    // checksum reads and second-match searches no longer take them.
    bool updateMasterDBBackupStatusForFailedBackup(const QString &profileName, const QStringList &hashValues,
                                                   const QSet<QString> &completSeekIDs);
    // The failed files of earlier runs become pending again (with their
    // link marks cleared), so the next backup sends them.
    bool resetBackupStatusOfFailedFiles();
    // Pending files not yet listed, grouped by content id (see
    // KVBackupSetReader::linkPendingPage); maxRowId 0 for no upper bound.
    QVariantMap fetchPendingRecordsFromMasterDB(quint64 offset, quint64 maxRowId, const QString &profileName,
                                                int detailedType, int startType);
    // One other pending, unlisted file per content id, none of the excluded
    // seek ids: content id -> record.
    QVariantMap fetchSecondMatchinFileFromMainDBWithChecksums(const QStringList &checksums,
                                                              const QSet<QString> &excludedSeekIds,
                                                              const QString &profileName, int startType);
    // Nothing when the stop flag is set.
    std::optional<QVariantMap> fetchFilesWithDIRID(int dirid, const QString &profileName, const QString &backupType);

private:
    // The member functions are defined by what they touch:
    //   DataBaseController.cpp           construction, account, scope, queues, access patterns
    //   DataBaseControllerFiles.cpp      opening, emptying and re-creating the files
    //   DataBaseControllerRows.cpp       folder and backup-set rows
    //   DataBaseControllerMarks.cpp      backup, considered and exclude marks (main file and previous copy)
    //   DataBaseControllerJournal.cpp    change journal, its replay and the change merges
    //   DataBaseControllerChecksums.cpp  checksum table and checksum records of the file rows
    //   DataBaseControllerCounts.cpp     counts, sizes and lists of the backup set
    //   DataBaseControllerLinks.cpp      checksum table and link marks of deduplicated accounts
    using Worker = std::function<void(SqlDatabase &)>;

    KVBackupSetScope scopeFor(const QString &profileName, const QString &backupType) const;
    int accountType() const;
    bool isDeduplicatingAccount() const;
    QString databaseFolder(bool dedupLayout) const { return databaseFolderFor(mProfileName, mUserName, dedupLayout); }
    // Creates the folder of the files (owner only) and answers its path.
    QString preparedDatabaseFolder(bool dedupLayout) const;
    std::shared_ptr<SqlDatabaseQueue> openDatabaseQueue(const QString &path, SqlDatabase::NewFilePages pages) const;
    // Opens the file at path and makes it the queue held in member.
    void openQueueInto(std::shared_ptr<SqlDatabaseQueue> &member, const QString &path);
    // Takes the queue out of member and closes it (stopping its waiting work first when asked).
    void closeQueueOf(std::shared_ptr<SqlDatabaseQueue> &member, bool stopFirst);
    void closePageReaderOf(const std::shared_ptr<SqlDatabaseQueue> &member);
    void createMainTables(bool singleComputer, bool checksumTable, bool recreate);
    void createCleanupTables(bool singleComputer, bool checksumTable, bool recreate);
    void createJournalTable();
    bool renameFileTable(SqlDatabase &db, const QString &profileName);
    void setMark(const QString &profileName, const QString &backupType, bool marked);
    bool isMarked(const QString &profileName, const QString &backupType) const;
    // Drops a writer queue: its queued work is cancelled, running work ends.
    void takeWriterQueue(bool cleanup);
    template <typename T>
    T lockedCopy(const T &member) const
    {
        QMutexLocker lock(&mStateMutex);
        return member;
    }

    // Access patterns. The waiting ones are released when the work runs, is
    // skipped or is cancelled.
    bool queueAndWait(const std::function<void()> &operation);
    static bool inTransactionOf(const std::shared_ptr<SqlDatabaseQueue> &queue, const Worker &worker,
                                bool shrinkMemory);
    // A transaction whose statements all succeeded commits and answers true;
    // one that failed is rolled back, traced, and answers false.
    // W: true when the worker ran (not skipped by the stop flag, queue or
    // cancellation) and committed.
    bool writeWaiting(const Worker &worker, bool shrinkMemory, bool honourStopFlag = true);
    // W with the worker's answer; fallback when it did not run.
    template <typename Writer, typename T = std::invoke_result_t<Writer, SqlDatabase &>>
    T writeWaitingFor(Writer &&writer, bool shrinkMemory, T fallback = T())
    {
        writeWaiting([&](SqlDatabase &db) { fallback = writer(db); }, shrinkMemory);
        return fallback;
    }
    // P: true when the queued operation ran (not cancelled) and committed.
    bool writePolled(const Worker &worker, bool shrinkMemory);
    bool writePolledOnCopy(const Worker &worker, bool shrinkMemory);
    // Traces a polled write that was cancelled; answers whether it ran.
    static bool tracedWhenCancelled(bool ran, const QString &operation);
    // Queued without waiting; skipped when the stop flag is set; a failure
    // is rolled back and traced.
    void writeLater(const Worker &worker);
    // The same on the cleanup file's writer queue and its stop flag; with a
    // limit, the caller waits while that many writes are unfinished.
    void writeCleanupLater(const Worker &worker, bool shrinkMemory = false, int mostUnfinished = KVWriterQueue::kNoLimit);
    // The cleanup rows of paths, as written by updateCleanupTableWithFilePaths.
    Worker cleanupRowsWriter(const QStringList &paths, const QString &profileName, const QString &backupType) const;
    // After a status marking that ran: the rows of files marked backed up
    // are queued for the cleanup file. Answers ran.
    bool followedByCleanupRows(bool ran, bool status, const QStringList &paths, const QString &profileName,
                               const QString &backupType);
    // R on the cleanup file, after the writes queued before it.
    bool readCleanup(const Worker &reader);
    // The archive-cleanup lists (DataBaseControllerCleanupLists.cpp).
    QString cleanupListPath(const char *key, const QString &profileName) const;
    bool writeCleanupLists(const QString &profileName, const QString &backupType, const QStringList &backupSet,
                           const std::function<bool()> &stopRequested);
    KVCleanupLists mCleanupLists;
    // Which connection a read takes: the writer's, or the page reader's
    // (committed rows only, without waiting for the writer's open batch).
    enum class ReadOn { Writer, Pages };
    bool read(const std::function<void(SqlDatabase &)> &reader, ReadOn on = ReadOn::Writer) const;
    // R with the reader's answer; fallback when the file is not open.
    template <typename Reader, typename T = std::invoke_result_t<Reader, SqlDatabase &>>
    T readFor(Reader &&reader, T fallback = T(), ReadOn on = ReadOn::Writer) const
    {
        read([&](SqlDatabase &db) { fallback = reader(db); }, on);
        return fallback;
    }
    bool readJournal(const std::function<void(SqlDatabase &)> &reader) const;
    bool writeJournal(const std::function<bool(SqlDatabase &)> &writer) const;
    // Replays a journal of the older form, which keeps one row per path, update type by update type.
    bool replayByUpdateType(const QString &profileName, const QString &backupType,
                            const std::function<bool(const QString &)> &isExcluded);
    // Merges one update type in one main transaction and waits; true when committed.
    bool mergeCodeNow(int code, const QVariantList &changes, const QString &profileName, const QString &backupType);
    static bool runMerge(int code, const QVariantList &changes, SqlDatabase &db, const KVBackupSetScope &scope);
    int countOf(const QString &sql, const QVariantList &values) const;
    QVariantMap countAndSizeOf(const QString &sql, const QVariantList &values) const;
    QVariantList readFolderIds(const std::shared_ptr<SqlDatabaseQueue> &queue, const QStringList &folderPaths) const;

    const QString mUserName;
    const QString mProfileName;
    DeletedFilesFollower mDeletedFilesFollower;
    mutable QMutex mStateMutex;      // the paths, queues and failed-update list below
    QString mDbPath;
    QString mDbPathPrev;
    QString mCdpDbPath;
    QString mCleanupDBPath;
    mutable QStringList mFilesFailToUpdate;
    mutable QStringList mDamagedDatabaseNotes;
    std::shared_ptr<SqlDatabaseQueue> mDbq;
    std::shared_ptr<SqlDatabaseQueue> mDbqPrev;
    std::shared_ptr<SqlDatabaseQueue> mCdpDbQ;
    std::shared_ptr<SqlDatabaseQueue> mCleanupDbQ;
    std::shared_ptr<KVWriterQueue> mBackgroundQueue;
    std::shared_ptr<KVWriterQueue> mCleanupBackgroundQueue;
    std::atomic<int> mOldtableCount{0};
    std::atomic<bool> mShouldStopDBOperation{false};
    std::atomic<bool> mShouldStopCleanupDBOperation{false};
    mutable QMutex mMarksMutex;
    QHash<QString, QStringList> mToDeleteProfileBackupSetType;
    KVRowArrivals mRowArrivals;
    mutable KVPageReader mPageReader;
};
