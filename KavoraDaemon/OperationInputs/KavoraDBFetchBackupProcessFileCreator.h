#pragma once
#include "KavoraOperationProcessesFilesCreator.h"

#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>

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
// then wait, and the loop ends at the second empty page after both are
// done. Files that end up without a content id cannot be listed; each is
// reported to the manager by name (didFailToConsiderFile) so that it is
// counted as failed instead of silently left out.
//
// Everything runs on the thread that calls startProcessFileCreation, except
// stopProcessFileCreation.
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
    // How long an empty page waits for enumeration before the next fetch.
    void setEmptyPageWaitMsecs(int value) { mEmptyPageWaitMsecs = value; }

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
    bool isBackupInitiatedWhenEnumInProgress() const { return mIsBackupInitiatedWhenEnumInProgress; }

protected:
    // The records of a page to list for backup, in the page's sort.
    virtual QVariantList recordsToBackUp(const QVariantMap &page) const;

private:
    bool shouldExitBackup() const;
    bool isEnumerationChecksumComplete() const;
    void waitWhilePaused() const;
    bool processPage(const QVariantMap &page);
    void startBackupForThresholdArray();
    void writeList(QStringList &lines);
    void reportFilesWithoutChecksum();

    std::shared_ptr<DataBaseController> mDatabase;
    CompletionCheck mIsEnumerationChecksumComplete;
    QString mAccountMirrorPath;
    quint64 mNonSyncFileCount = 0;
    quint64 mRowOffset = 0;
    QVariantList mBackupArray;
    bool mIsBackupInitiatedWhenEnumInProgress = false;
    int mEmptyPageWaitMsecs = 250;
};
