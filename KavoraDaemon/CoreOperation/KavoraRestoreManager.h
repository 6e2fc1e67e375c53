#pragma once
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationManager.h"
#include "KavoraDaemon/OperationInputs/KavoraRestoreFilesCreatorDelegate.h"
#include "CommonSources/Utility/KVRestoreKeptAsideRecord.h"
#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"
#include "KavoraDaemon/OperationInputs/KavoraRestoreListedFiles.h"
#include "KavoraDaemon/CoreOperation/KavoraRestorePieces.h"
#include "KavoraDaemon/CoreOperation/KavoraRestoreStaging.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

#include <atomic>
#include <memory>

// The manager of every restore core operation: online restores (operation
// type 2) and restores from a local backup destination (type 3), for every
// account type. It builds the storage tool's restore arguments, has the
// restore list creator (KavoraRestoreProcessesFilesCreator) turn the restore
// set into numbered input lists, hands each list to the engine pool at once
// and completes the operation when both the lists and the engines are done.
//
// A restore ends as a failure, with the reason in its error record, when its
// destination is missing or the profile's user may not write it (before
// anything runs), when a search behind the restore set fails, finds nothing
// or is cut short, when an engine runs out of retries, and on a critical
// tool error such as a full file system. Every file of a list that did not
// come back is then reported as failed by name, so that the counts add up:
// considered = success + in sync + failure.
//
// The controller (KavoraInteractiveRestoreOperationController) configures
// it and calls startOperationExecutionWithDetails on the operation's thread;
// list reports come on the list creator's threads, the end of list creation
// is taken on the main queue, engine reports on the pool's threads. Make it
// with std::make_shared.
class KavoraRestoreManager : public KavoraCoreOperationManager,
                             public KavoraRestoreFilesCreatorDelegate,
                             public std::enable_shared_from_this<KavoraRestoreManager>
{
public:
    static const QString kRestoreSourceEjected;
    KavoraRestoreManager() = default;
    ~KavoraRestoreManager() override;

    // The restore argument set of an account and operation: argument key ->
    // option, with exactly the keys whose conditions hold.
    static KavoraEngineArguments restoreArgumentTable(const KavoraUserData &user, const KavoraOperationDataModel &operation,
                                                      const QString &proxyArgument, const QString &operationFolder);

    // The local folder the listed paths are restored below.
    static QString restoreLocationFor(const KavoraUserData &user, const KavoraOperationDataModel &operation);

    // ---- start
    void startOperationExecutionWithDetails(const QVariantMap &details) override;
    bool initializeRestoreOperation();
    // Readies the engine pool for this run: its record, engine count, the
    // folder and name of its lists and the engines' arguments.
    void setUpEnginePool(const QString &operationFolder, const KavoraEngineArguments &arguments);
    // Empty: local restores need no preparation of their own.
    void initializeLocalRestore() {}
    void setArgumentsWhenSSlIsDisabled();
    void setRestoreArguments();
    void useRestoreLocationOfOriginalPlace();
    QString getUserAtServerArgument() override;
    void startEngineFilesCreationWithDeatil(const QVariantMap &details);
    // Tool runner read interval of the engines and searches (tests), in
    // milliseconds.
    void setProcessTimingMsecs(int readInterval);
    bool waitingForSearchToComplete() const { return mWaitingForSearchToComplete; }
    void setWaitingForSearchToComplete(bool waiting) { mWaitingForSearchToComplete = waiting; }

    // ---- the list creator's reports
    void didStartEngineFileCreation() override;
    void didEncounterFileErrorFileListCreationWithDetails(const QVariant &details) override;
    void didCompleteFileListCreationWithDetails(const QVariant &details) override;

    // ---- the engine pool's reports
    void enginesControllerDidCompleteAllEnginesProcessing() override;
    void engineDidRecieveProgressForFileData(const KavoraCoreOperationProgressModel &progressData,
                                             const QVariantMap &engineDetails) override;
    void engineDidReceiveProgressBatch(KavoraEngineProgressBatch batch, bool batchEnded,
                                       const QVariantMap &engineDetails) override;
    void engineDidReceiveErrorForFileData(const KavoraOperationErrorDataModel &record,
                                          const QVariantMap &engineDetails) override;
    // Its list's files are held from here to the engine's end.
    bool engineWillStartInputList(qint64 index) override;
    bool engineMayPrepareInputList(qint64 index) override;
    void engineDidCompleteProcessingwithEngineDetails(const QVariantMap &engineDetails) override;

    // ---- stops and completion
    void cancelOperation() override;
    void localBackupDestinationEjectedDuringRestore() override;
    void restoreDestinationEjectedDuringRestore() override;
    void completeOperation();

    // ---- the older account type's connection: through the restore copy
    // of the local stunnel client when SSL is chosen, else direct.
    void checkForSSL();
    void cleanExecutables();

    // ---- KavoraRestoreFilesCreatorDelegate
    std::shared_ptr<KavoraUserData> userObject() const override { return KavoraCoreOperationManager::userObject(); }
    KVSupportFileManager &filePathManager() override { return KavoraCoreOperationManager::filePathManager(); }
    QString proxyArgument() const override { return KavoraCoreOperationManager::proxyArgument(); }

    // Files of the started lists (and, once the restore has ended, of every
    // written list) that no engine has reported (their account paths), in
    // list order.
    QStringList filesNotReported() const;
    // Names held for the lists whose engines are at work.
    qsizetype namesOfListsInFlight() const { return mListed.namesInFlight(); }

private:
    bool isRunning() const;
    void failWithDescription(const QString &description);
    void failForProfileRights();
    void finishListCreation(const QVariantMap &details);
    void finishOperation();
    QByteArray readList(const QString &inputPath);
    bool isSingleVersionRestore() const;
    QList<KavoraRestoreListedFiles::File> listedFilesOf(const QByteArray &data) const;
    void recordList(qint64 index);
    void recordListsNotStarted();
    bool listWasWritten(qint64 index);
    void markReported(const QString &name);
    // The local files a list's lines land on (an online restore's; a local
    // backup's lists name the drive's copies, not their places). A list's
    // local files that differ from what comes back are kept aside before
    // its engine starts and settled when it ends (all at the end); the
    // counts follow.
    QStringList targetsOfList(const QByteArray &data) const;
    // What the start of a list takes from it, read once, ahead of the start
    // or at it.
    struct ReadList
    {
        QList<KavoraRestoreListedFiles::File> listed;
        QStringList targets;
        // Whether the list could be read at all.
        bool read = false;
    };
    ReadList readInputList(const QString &input);
    // Without the profile's rights nothing is settled: the lists stay held.
    void settleExistingFiles(const QString &inputPath);
    void countSettled(const KavoraRestoreExistingFiles::Settled &settled);
    // A drive's copies come back through a hidden folder of the restore
    // location and go to their places when the restore ends; false (the
    // restore failed) when that folder cannot be made.
    bool stageLocalRestore();
    void placeStagedFiles();
    void useRestoreLocation(const QString &location);
    // A file the engines restored (or found in place), by its reported name.
    void markRestored(const QString &name);
    void reconcileFailureCount();
    // Puts back the attributes of the restored store folders from their lists.
    void resetRestoredAttributes();
    quint64 reportFilesNotRestored(quint64 limit);

    int mSearchReadIntervalMsecs = -1;
    std::atomic<bool> mWaitingForSearchToComplete{false};
    std::atomic<bool> mCompleted{false};
    KavoraRestoreListedFiles mListed;
    std::unique_ptr<KavoraRestoreExistingFiles> mExisting;
    // The folders mExisting keeps files aside in, for the daemon's next
    // start should this run die.
    std::unique_ptr<KVRestoreKeptAsideRecord> mKeptAside;
    std::unique_ptr<KavoraRestoreStaging> mStaging;
    KavoraRestorePieces mPieces;
    // Restored attribute lists of store folders, as paths below the
    // restore location.
    mutable QMutex mListedLock;
    QStringList mRestoredAttributeLists;
    // Lists read ahead of their engines' start, by index.
    QHash<qint64, ReadList> mReadAhead;
    QMutex mReadAheadLock;
};
