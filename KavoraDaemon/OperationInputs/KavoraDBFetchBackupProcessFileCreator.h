#pragma once
#include "KavoraDaemon/FileDatabase/KVRowArrivals.h"
#include "KavoraDaemon/OperationInputs/KavoraOperationProcessesFilesCreator.h"

#include <QSet>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class DataBaseController;

// Builds the engine lists of a backup from the backup-set file database
// instead of a walk of the disk. Enumeration (and its checksum runs) has
// written every file of the set there with its content id and backup
// status; the creator pages through those rows in rowid order, 4000 at a
// time, and turns each pending row into one input line:
//   path:checksum$lmd$size$fileSeekId$folderSeekId$fullPathSeekId
// (lmd and size as decimal digits padded with zeros to 20 characters).
// Files the database already holds as backed up are counted as in sync.
// The lines are spread over four lists that carry about the same number of
// bytes; a list is written ("File_<n>") as soon as it holds 1000 lines.
//
// It may start while enumeration or checksumming still runs: empty pages
// then wait for the walk's next page of rows (woken by its commits, by its
// end and by a stop; the records short of a page are held for it while the
// commits keep coming), and the loop ends at the second empty page after
// both are done. Files that end up without a content id cannot be listed; each is
// reported to the manager by name (didFailToConsiderFile) so that it is
// counted as failed instead of silently left out.
//
// Deduplicating accounts (setDeduplicating) upload one file per content id
// and link the others to a copy the account holds (see
// KavoraDBFetchBackupProcessFileCreatorLinkFlow.cpp):
// - while paging, content the account mirrors already hold, or that this
//   run has uploaded already (the checksum table), is linked at once; the
//   first pending file of any other content id is uploaded and its content
//   id entered in the checksum table as scheduled; the further files of
//   that content wait;
// - after the uploads (startLinkFileGeneration, on a thread of its own),
//   the waiting files are linked to the confirmed uploads. A file for which
//   no copy turned up is uploaded itself, so no file is left out. While
//   enumeration still runs, each wait for new rows with every engine idle
//   links the files waiting so far (catch-up), so they need not wait for
//   the end of the walk.
// A link list is "<link folder>/File_<n>" (n from 0); its line is the
// file's input line, the separator "27α/ß20" and
// "target path$version$repository number$repository flag". A file's
// LINK_CONSIDERED mark is set to 1 only once its link list is written, and
// to -1 once its upload list is.
//
// Accounts without deduplication (server type 0) have rows of plain paths,
// written by a fresh walk into the emptied database that the backup starts:
// each included file becomes a line of its path, and the loop ends once
// that walk has ended (the completion check) and two pages came back empty.
//
// Everything runs on the thread that calls startProcessFileCreation, except
// stopProcessFileCreation and the post-upload link pass.
class KavoraDBFetchBackupProcessFileCreator : public KavoraOperationProcessesFilesCreator
{
public:
    static constexpr int kPageRows = 4000;
    static constexpr int kLinesPerList = 1000;
    static constexpr int kListCount = 4;

    // Whether enumeration and checksumming of the set have both finished.
    using CompletionCheck = std::function<bool()>;

    void setFileDatabase(std::shared_ptr<DataBaseController> database) { mDatabase = std::move(database); }
    void setEnumerationCompleteCheck(CompletionCheck check) { mIsEnumerationChecksumComplete = std::move(check); }
    void setNonSyncFileCount(quint64 value) { mNonSyncFileCount = value; }
    quint64 nonSyncFileCount() const { return mNonSyncFileCount; }
    // The account mirror whose files count as backed up without a transfer.
    void setAccountMirrorPath(const QString &path) { mAccountMirrorPath = path; }
    // The longest an empty page waits for the walk's rows before the next
    // fetch; a commit that fills a page, the walk's end or a stop ends the
    // wait sooner.
    void setEmptyPageWaitMsecs(int value) { mEmptyPageWaitMsecs = value; }

    // content ids -> {"FILE_PATH", "CHECKSUM_VALUE", "VERSION"[, "REPO_NUMBER"]}
    // of the copies a mirror of the account holds.
    using TargetLookup = std::function<QVariantMap(const QStringList &)>;
    static constexpr int kLinkLinesPerList = 4000;

    ~KavoraDBFetchBackupProcessFileCreator() override;

    void setDeduplicating(bool value) { mDeduplicating = value; }
    bool isDeduplicating() const { return mDeduplicating; }
    void setLinkOperationPath(const QString &path) { mLinkOperationPath = path; }
    QString linkOperationPath() const { return mLinkOperationPath; }
    void setAccountLookup(TargetLookup lookup) { mAccountLookup = std::move(lookup); }
    void setRepositoryLookup(TargetLookup lookup) { mRepositoryLookup = std::move(lookup); }
    // Returns once the uploads recorded so far are written where the
    // look-ups of waiting files read them (the account mirror's updater).
    void setMirrorUpdatesSettle(std::function<void()> settle) { mSettleMirrorUpdates = std::move(settle); }

    void startProcessFileCreation() override;
    void stopProcessFileCreation() override;
    void fetchRecordsFromDBAndCreateFileList();
    // One page of the set after the offset (an empty page for a server type
    // without a database-fetch flow).
    QVariantMap fetchFileListFromDBWithOffSet(quint64 offset);
    void splitFileListWithFilesArray(const QVariantList &records);
    // Set items gone from the disk: what the database knew of them is kept
    // (missingSyncFileBackupsetContentDetails), then their rows go, so no
    // list names a file that is not there.
    void fetchSyncStatusForMissingFiles();
    void removeMissingBackupsetFilesFromDB();
    // Pending files whose content id and path the account mirror holds are
    // marked backed up, 1000 rows at a time; returns how many.
    quint64 matchFilesTheAccountHolds();

    // The list (0..3) a record of the given size goes to, by the byte totals
    // and open flags of the four lists; -1 when none is open.
    static int chooseList(const std::array<bool, kListCount> &open, const std::array<quint64, kListCount> &sizes);
    static QString createFilePathWithChecksumValue(const QVariantMap &record);

    quint64 rowOffset() const { return mRowOffset; }
    quint64 totalServerLinkFilesWriteIntoInputFile() const { return mTotalServerLinkFilesWriteIntoInputFile; }
    quint64 totalLinkFilesWriteIntoInputFile() const { return mTotalLinkFilesWriteIntoInputFile; }

    // ---- linking
    static QString linkLine(const QVariantMap &record, const QVariantMap &target);
    // The records of a deduplicating page to upload now; the rest is linked
    // or waits for the post-upload pass.
    QVariantList getBackupRecordsWhenEnumInProgressFlow(QVariantMap unique, QVariantMap duplicates);
    QVariantList getBackupRecordsWhenEnumCompletedFlow(QVariantMap unique, QVariantMap duplicates);
    // Upload lists for records of a deduplicating account (also files whose
    // link failed); one split at a time.
    void splitFileListWithFilesArrayForDedupUser(const QVariantList &records);
    // Post-upload linking on its own thread; ends with the delegate's
    // didCompleteLinkFileCration, or with state 5002 when the operation may
    // not go on.
    void startLinkFileGeneration();
    void fetchRecordsForLinkAfterBackupCompletion();
    // While enumeration still runs and every engine is idle: links the
    // waiting files of the rows paged so far to this run's recorded uploads.
    void fetchMissedRecordsForLinkInPreviousBatch();
    // Rows up to this one have been linked or passed over by catch-up.
    quint64 fetchInProgressOffSet() const { return mFetchInProgressOffSet; }
    // Links the waiting files of a content -> records table against the
    // account mirror and the uploads of this run; answers the records left
    // without a copy.
    QVariantList getPendingLinkRecords(QVariantMap duplicates, bool shouldAddIntoServerDBMatch);
    void clearDelegateReferenceOnComplteOperation();
    // Uploads of these contents failed: sends, per content, one other
    // waiting file that is none of the failed ones; answers the contents
    // that got one.
    QStringList didCompleteBackupWithFailedFilesWithChecksums(const QStringList &checksums, const QSet<QString> &failedSeekIds);
    bool isBackupInitiatedWhenEnumInProgress() const { return mIsBackupInitiatedWhenEnumInProgress; }

protected:
    // The records of a page to list for backup, in the page's sort.
    virtual QVariantList recordsToBackUp(const QVariantMap &page);

private:
    bool shouldExitBackup() const;
    // Server type 0: rows of plain paths, written by a walk this backup
    // started; lines are the paths themselves.
    bool isStorageAccount() const;
    bool isEnumerationChecksumComplete() const;
    void waitWhilePaused() const;
    KVRowArrivals::Mark rowArrivalsMark() const;
    // After a page found nothing new while the walk goes on: true when the
    // rows that fill the page came (then the records held wait for them).
    bool waitForRowsOfAPage(const KVRowArrivals::Mark &beforeFetch);
    bool processPage(const QVariantMap &page);
    void startBackupForThresholdArray();
    void writeList(QStringList &lines);
    void reportFilesWithoutChecksum();

    struct LinkEntry
    {
        QString line;
        QString seekId;
        QVariantMap record;
    };
    using LinkEntries = QList<LinkEntry>;

    bool shouldExitBackupOperation() const;
    // Links every record of the given content ids (records or lists of
    // records) to that content's target; removes them from the tables.
    void linkMatched(const QVariantMap &targets, QVariantMap &unique, QVariantMap &duplicates, LinkEntries &into);
    void linkContentTheAccountHolds(QVariantMap &unique, QVariantMap &duplicates);
    void splitFileDict(const QVariantMap &record, const QVariantMap &target, LinkEntries &into);
    // Writes the first kLinkLinesPerList entries (all when fewer) as one
    // link list; an unwritable list sends its files to upload instead.
    void writeLinkListFrom(LinkEntries &entries);
    bool writeFilesForLink(const LinkEntries &entries);
    void createLinkOpFolder();
    void writeDedupList(QStringList &lines);

    bool mDeduplicating = false;
    QString mLinkOperationPath;
    TargetLookup mAccountLookup;
    TargetLookup mRepositoryLookup;
    std::function<void()> mSettleMirrorUpdates;
    LinkEntries mServerDBLinkArray;
    LinkEntries mBackupAssoiciatedLinkArray;
    quint64 mLinkFileCreationIndex = 0;
    quint64 mTotalServerLinkFilesWriteIntoInputFile = 0;
    quint64 mTotalLinkFilesWriteIntoInputFile = 0;
    std::recursive_mutex mLockBackupFileWrite;
    std::thread mLinkThread;
    std::shared_ptr<DataBaseController> mDatabase;
    CompletionCheck mIsEnumerationChecksumComplete;
    QString mAccountMirrorPath;
    quint64 mNonSyncFileCount = 0;
    quint64 mRowOffset = 0;
    quint64 mFetchInProgressOffSet = 0;
    QVariantList mBackupArray;
    bool mIsBackupInitiatedWhenEnumInProgress = false;
    int mEmptyPageWaitMsecs = 250;
};
