#pragma once
#include "KavoraDaemon/Logging/KavoraCoreOperationStatsModel.h"
#include "KavoraDaemon/Logging/KavoraOperationErrorDataModel.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class DataBaseController;
class KavoraCoreOperationProgressManager;
class KavoraOperationDataModel;

// The file counts of one core operation and their accounting: what the
// engines report per file (backed up, already in sync, skipped, failed,
// critical and retry errors), the corrections for skipped and retried files,
// the error records written at the end (missing items, folders the profile
// may not read, names with a line feed), the final reconciliation that makes
// considered = success + sync + failure, and the completion report.
//
// Owned by the operation's manager, which shares lock() with it: the engine
// callbacks hold it while they call the per-file methods (which take no lock
// of their own); reAdjustConsideredFilesCount, updateOperationExtraDataWithKey
// and getLastProgressDictionary take it themselves. The completion methods
// run on the operation's thread once every engine has finished.
//
// Counter names: C considered, S success, Y sync, F failure (fields of
// progressStatsModel()).
class KavoraOperationStatistics
{
public:
    // What the manager does for the statistics.
    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        // An error record for the controller (session log, clients).
        virtual void operationDidReceiveErrorFileData(const KavoraOperationErrorDataModel & /*record*/) {}
        // The engines retry: the controller tells the clients.
        virtual void operationDidStartRetry() {}
        // A critical error ends the operation: list creation and engines stop.
        virtual void terminateAllOperation() = 0;
        // One trace line of the operation ("[<trace name>] <text> ").
        virtual void writeTraceWithString(const QString &text, bool flush) = 0;
    };

    // What the input-list creator could not find of the backup set.
    struct MissingContent
    {
        bool hasInputListCreator = false;
        QStringList missingFileBackupsetContent;
        QString missingSyncFileBackupsetContentDetails;
        QStringList missingFolderBackupsetContent;
    };

    struct CompletionReport
    {
        int status = 0;   // 0 success, 2 failure, 3 cancelled
        QVariantMap data; // {"statsData", and "errorData" on failure}
    };

    KavoraOperationStatistics(std::shared_ptr<KavoraOperationDataModel> operationData, Delegate *delegate);

    QRecursiveMutex &lock() { return mLock; }
    KavoraCoreOperationStatsModel &progressStatsModel() { return mStats; }
    quint64 totalFilesConsidered() const { return mTotalFilesConsidered; }
    void setTotalFilesConsidered(quint64 count) { mTotalFilesConsidered = count; }
    quint64 totalFileSizeConsidered() const { return mTotalFileSizeConsidered; }
    void setTotalFileSizeConsidered(quint64 bytes) { mTotalFileSizeConsidered = bytes; }
    quint64 skipCount() const { return mSkipCount; }
    // "update retained" failures not yet taken off the success count.
    qint64 verificationFailedCount() const { return mVerificationFailedCount; }
    void setVerificationFailedCount(qint64 count) { mVerificationFailedCount = count; }
    // The error that ends the operation.
    const KavoraOperationErrorDataModel &errorDataModel() const { return mErrorDataModel; }
    void setErrorDataModel(const KavoraOperationErrorDataModel &error) { mErrorDataModel = error; }

    // ---- per file (under the manager's lock)
    void updateSuccessForFileSize(quint64 size);
    void updateSyncForFileSize(quint64 size);
    void updateSkipErrorForFileData(const KavoraOperationErrorDataModel &error);
    void updateFailureError(const KavoraOperationErrorDataModel &error);
    // Fails the operation while it runs or is paused; later ones are ignored.
    void updateCriticalError(const KavoraOperationErrorDataModel &error);
    void updateRetryFailureError(const KavoraOperationErrorDataModel &error);
    // Takes pending skips off the considered counts once every input list
    // is written.
    void adjustConsideredFilesCount();
    // {"consideredFileCount", "failureFileCount"} from an engine that saw
    // files counted twice.
    void reAdjustConsideredFilesCount(const QVariantMap &counts);
    void updateOperationExtraDataWithKey(const QString &key);
    QVariantMap getLastProgressDictionary(KavoraCoreOperationProgressManager &progressManager);
    // The name has an image extension (thumbnails are made for it).
    static bool isSupportedFileType(const QString &fileName);

    // ---- at the end of a backup (operation thread)
    void updateFileStatsWithMissingFilesCount(const MissingContent &missing, const QString &userName);
    // The reconciliation with the account's list of names with a line feed,
    // then that list is emptied for the next backup.
    void checkForFailureCountMismatch(const QString &userName);
    // Makes success + sync + failure = considered: the difference becomes
    // failures, the given names with a line feed among them (each with its
    // error record); such names the considered count lacks are added to it.
    void reconcileCounts(const QStringList &newlineNames);
    // A failed run: files listed and never reported are failed ones.
    void countUnreportedAsFailed();
    void writeErrorLogsForMissingFileAndFoldersForPath(const QString &path);
    void writeErrorLogsForPermissionDeniedFolders(const QString &profileHome, const QString &userName);
    void writeErrorLogsForNewLineCharactersFileAndFoldersForPath(const QString &path);
    void clearDataForLocalBackup(const QString &userName);
    // Status and data for the controller's operationDidCompleteWithStatus.
    CompletionReport completionReport() const;
    // Detailed type 0: the file database's view after the backup, in the
    // trace (checksum-less files; with retained work files, the failed ones).
    void traceDatabaseStateAfterBackup(DataBaseController &database, const QString &profile, int accountType,
                                       bool retainCoreOperationFiles);
    void writeFilesFailedToBackupToTrace(DataBaseController &database, const QString &profile, int accountType);

    // Files of the profile and account read at the end.
    static QString newlineFilesListPath(const QString &userName);
    QString permissionDeniedListPath(const QString &profileHome, const QString &userName) const;

private:
    void trace(const QString &text) { mDelegate->writeTraceWithString(text, true); }
    void sendError(const KavoraOperationErrorDataModel &error) { mDelegate->operationDidReceiveErrorFileData(error); }
    QString newlineListKey() const;
    QStringList newlineEntries(const QString &userName) const;

    std::shared_ptr<KavoraOperationDataModel> mOperationData;
    Delegate *mDelegate;
    QRecursiveMutex mLock;
    KavoraCoreOperationStatsModel mStats;
    quint64 mTotalFilesConsidered = 0;
    quint64 mTotalFileSizeConsidered = 0;
    quint64 mSkipCount = 0;
    qint64 mVerificationFailedCount = 0;
    KavoraOperationErrorDataModel mErrorDataModel;
};
