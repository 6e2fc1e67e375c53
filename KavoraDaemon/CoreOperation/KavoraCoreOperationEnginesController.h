#pragma once
#include "KavoraDaemon/CoreOperation/KavoraEngineArgumentKeyTable.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineControllerProtocol.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"
#include "KavoraDaemon/CoreOperation/KavoraLinkEngineOperationControllerProtocol.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class KavoraCoreOperationEngineOperation;
class KavoraEngineControllerOperationManagerProtocol;
class KavoraLinkOperationHandlerInterface;
class KavoraOperationDataModel;
class OperationQueue;
class SerialQueue;

// The engine pool of one core operation: runs the storage tool over the
// operation's numbered input lists, at most numberOfEngines tools at a
// time (KavoraCoreOperationEngineOperation, one per list), and tells its
// manager (the delegate) when every engine has finished. An engine whose
// tool has finished its list for good gives its slot up at once
// (engineDidFreeSlot): the next list runs while that engine still reads
// the tool's last output, so as many engines again may be finishing
// beside the running ones. Running engines are numbered 1 to
// numberOfEngines, each number held by one at a time.
//
// The manager configures it in this order: setOperationData, setDelegate,
// setNumberOfEngines, initialize, setPathForOperationFolder,
// setEngineInputFileName("File"), setEngineArguments, (deduplicated online
// backups) initializeLinkOperation. For every list written it raises
// the list's "total" index by one (setTotalEnginefileIndex for "File" lists,
// setTotalEnginefileLessThan3mbIndex for small-file lists) and calls
// startEngineForInputFileIndex; when list creation is over it sets the
// operation record's engineFileCreationState to 4002 and calls
// startEngineForInputFileIndex once more. Lists are always run in index
// order, small-file lists after every regular list.
//
// Engines retry online backups and online restores only: at most
// perEngineRetryCount() retries in a row per engine (100; 15 for an online
// restore) and 300 for the whole operation, after which the manager's
// stopBackupAsEngineExceededRetryLimit fails the operation. The wait before a
// retry is the daemon setting "EngineRetryWaitSeconds" (120 by default).
//
// Engines run with the profile's user rights (KavoraEngineCredentials) in
// the operation folder; the argument files, written here, belong to that
// user.
//
// Threads: every start and completion decision runs on the pool's serial
// queue "enginesCreationQueue"; engines run on the pool's operation queue;
// the retry callbacks run on engine threads under the pool's own lock;
// killEngineOperations runs on its caller's thread. Destroying the pool
// stops its engines and waits for them, so the manager must outlive it, and
// it must not be destroyed from one of its own callbacks.
class KavoraCoreOperationEnginesController : public KavoraEngineControllerProtocol,
                                             public KavoraLinkEngineOperationControllerProtocol
{
public:
    // The program-wide per-engine retry count, and the operation's total.
    static constexpr qint64 kEngineRetryCount = 100;
    static constexpr qint64 kOnlineRestoreRetryCount = 15;
    static constexpr qint64 kCumulativeRetryCount = 300;

    KavoraCoreOperationEnginesController();
    ~KavoraCoreOperationEnginesController() override;
    KavoraCoreOperationEnginesController(const KavoraCoreOperationEnginesController &) = delete;
    KavoraCoreOperationEnginesController &operator=(const KavoraCoreOperationEnginesController &) = delete;

    // ---- configuration
    std::shared_ptr<KavoraOperationDataModel> operationData() const { return mOperationData; }
    void setOperationData(std::shared_ptr<KavoraOperationDataModel> operationData) { mOperationData = std::move(operationData); }
    KavoraEngineControllerOperationManagerProtocol *delegate() const { return mDelegate; }
    void setDelegate(KavoraEngineControllerOperationManagerProtocol *delegate) { mDelegate = delegate; }
    qint64 numberOfEngines() const { return mNumberOfEngines; }
    void setNumberOfEngines(qint64 count) { mNumberOfEngines = count; }
    void initialize();
    QString pathForOperationFolder() const { return locked(mPathForOperationFolder); }
    void setPathForOperationFolder(const QString &path) { setLocked(mPathForOperationFolder, path); }
    QString engineInputFileName() const { return locked(mEngineInputFileName); }
    void setEngineInputFileName(const QString &name) { setLocked(mEngineInputFileName, name); }
    KavoraEngineArguments engineArguments() const { return locked(mEngineArguments); }
    void setEngineArguments(const KavoraEngineArguments &arguments) { setLocked(mEngineArguments, arguments); }
    // Tests and tools: the runner's read interval (1000 ms by default).
    void setProcessTimingMsecs(int readInterval);
    // The seconds engines wait before a retry: the daemon preference
    // "EngineRetryWaitSeconds" when it holds a number of 0 or more, else 120.
    static qint64 engineRetryWaitSeconds();

    // ---- list indexes (the "total" ones are raised by the manager)
    qint64 totalEnginefileIndex() const { return mTotalEnginefileIndex; }
    void setTotalEnginefileIndex(qint64 index) { mTotalEnginefileIndex = index; }
    qint64 totalEnginefileLessThan3mbIndex() const { return mTotalEnginefileLessThan3mbIndex; }
    void setTotalEnginefileLessThan3mbIndex(qint64 index) { mTotalEnginefileLessThan3mbIndex = index; }
    qint64 currentEnginefileIndex() const { return mCurrentEnginefileIndex; }
    qint64 currentEnginefileLessThan3mbIndex() const { return mCurrentEnginefileLessThan3mbIndex; }
    qint64 totalEngineLinkFileCreationIndex() const { return mTotalEngineLinkFileCreationIndex; }
    void setTotalEngineLinkFileCreationIndex(qint64 count) { mTotalEngineLinkFileCreationIndex = count; }
    qint64 currentLinkEngineIndex() const { return mCurrentLinkEngineIndex; }
    qint64 numberOfEnginesLaunched() const { return mNumberOfEnginesLaunched; }
    qint64 numberOfEnginesCompletedProcessing() const { return mNumberOfEnginesCompletedProcessing; }
    qint64 totalRetryCountofEngines() const;
    quint64 totalFilesOutputFromEngine() const { return mTotalFilesOutputFromEngine; }
    bool isLessThan3MBEngineFilesStartedProcessing() const { return mIsLessThan3MBEngineFilesStartedProcessing; }
    // Engines queued or running.
    int engineOperationCount() const;

    // ---- engines
    // One start request (the index is not used: lists run in index order).
    void startEngineForInputFileIndex(qint64 index);
    void createEngineOperationWithArguments(const QStringList &arguments, qint64 engineNumber, qint64 fileIndex);
    void proceedForWifiWebdavBackupEnginesProcessWithEngineNumer(qint64 engineNumber);
    bool shouldEngineRetry() const;
    qint64 perEngineRetryCount() const;
    bool didAllEnginesCompletedProcessingAndWaiting();
    bool didAllLinkBackupEnginesCompletedProcessingAndWaiting();
    // Stops every engine now; their completions end the operation.
    void killEngineOperations();
    // Stops the engines through the serial queue (the operation was stopped).
    void cancelEngineOperations();
    // The manager has completed: later completions start nothing.
    void clearDelegateReferenceOnComplteOperation();
    void writeTraceWithString(const QString &text, bool flush);

    // ---- link engines (deduplicated online backups)
    // How initializeLinkOperation makes the link operation handler.
    using LinkHandlerFactory = std::function<std::shared_ptr<KavoraLinkOperationHandlerInterface>()>;
    void setLinkOperationHandlerFactory(LinkHandlerFactory factory) { mLinkHandlerFactory = std::move(factory); }
    std::shared_ptr<KavoraLinkOperationHandlerInterface> linkOpHandler() const { return mLinkOpHandler; }
    void setLinkOpHandler(std::shared_ptr<KavoraLinkOperationHandlerInterface> handler) { mLinkOpHandler = std::move(handler); }
    void initializeLinkOperation();
    void startLinkEngineForInputFileIndex(qint64 index);

    // ---- KavoraEngineControllerProtocol and the link handler's calls
    void didCompleteEngineTaskWithEngineNumber(const QVariantMap &record) override;
    void engineDidReceiveRetryWithEngineNumber(const QVariantMap &record) override;
    void totalOutputFileFromEngine(quint64 count) override;
    void stopEnginesAsTunnelFailed() override;
    void engineDidFreeSlot(const QVariantMap &record) override;
    void didCompleteLinkEngineTaskWithEngineNumber(const QVariantMap &record) override;
    void linkEngineDidReceiveRetryWithEngineNumber(const QVariantMap &record) override;
    std::shared_ptr<KavoraCoreOperationEngineOperation> makeLinkEngine(const QStringList &arguments, qint64 engineNumber,
                                                                       const KavoraEngineFiles &files) override;

    // ---- arguments and operation files
    QStringList argumentsWithInputFileIndex(qint64 index);
    QStringList getArgumentArrayWithAdditionalOperationEngineSpecificArgumentsForFileIndex(qint64 index);
    // Regular lists keep the names "File_<i>", "ArgData_<i>.txt",
    // "OutData_<i>.txt" and "ErrorData_<i>.txt"; the files of small-file
    // lists carry the list name too ("Wifi_File_ArgData_<i>.txt", ...), so
    // a small-file engine never shares a file with a regular one.
    QString inputFilePath(qint64 index) const;
    QString inputArgFilePath(qint64 index) const;
    QString outputFilePath(qint64 index) const;
    QString errorFilePath(qint64 index) const;
    // The rsync-style client's environment additions (older account type).
    QMap<QString, QString> getEnvironment() const;

private:
    struct RestoreListHead
    {
        QString rootLine;
        QString versionLine;
    };

    template <class T>
    T locked(const T &field) const
    {
        QMutexLocker locker(&mConfigurationLock);
        return field;
    }
    template <class T>
    void setLocked(T &field, const T &value)
    {
        QMutexLocker locker(&mConfigurationLock);
        field = value;
    }
    bool shouldContinue() const;
    bool shouldComplete() const;
    int accountType() const;
    bool hasLinkEngines() const;
    QString operationTypeName() const;
    void reportAllEnginesDone();
    void removeSecretFilesOfEveryList(const QString &profile);
    std::shared_ptr<KavoraCoreOperationEngineOperation> makeEngine(const QStringList &arguments, qint64 engineNumber,
                                                                   qint64 fileIndex);
    std::shared_ptr<KavoraCoreOperationEngineOperation> makeEngine(const QStringList &arguments, qint64 engineNumber,
                                                                   const KavoraEngineFiles &files);
    // Who the engines run as: looked up in the user database once per
    // operation (its profile never changes), not once per list.
    KavoraEngineCredentials engineCredentials(const QString &profile);
    void queueEngine(const std::shared_ptr<KavoraCoreOperationEngineOperation> &engine);
    QList<std::shared_ptr<KavoraCoreOperationEngineOperation>> liveEngines() const;
    bool retireEngine(quint64 serial);
    // Engines that hold a slot: queued, or running their tool.
    int slotHolderCount() const;
    // The lowest engine number no slot holder has.
    qint64 freeEngineNumber() const;
    // The next list, regular before small-file, when a slot is free.
    void startListInFreeSlot();
    // A small-file list waits and may start: list creation is over.
    bool smallFileListWaits() const;
    void startNextInputList(qint64 engineNumber, bool fromCompletion);
    // The list that starts next, once written, is read by the manager (and
    // its head taken) while the running engines work.
    void queueNextInputListPreparation();
    void prepareNextInputList();
    void startNextLinkList(const QString &fullFormat, const QString &startFormat);
    bool exceedsRetryLimits(const QVariantMap &record, const QString &stopFormat, const QString &cannotStopFormat);
    void handleEngineCompletion(const QVariantMap &record);
    void waitForListCreation(const QString &traceFormat);
    // The dedup managers' pending passes (failed links, failed files, link
    // lists to write); true when the manager took one over.
    bool handOverPendingWork(const QString &linkGenerationTrace);
    void finishDeduplicatedBackup(qint64 engineNumber);
    void handleLinkEngineCompletion(const QVariantMap &record);
    void countRetry(const QVariantMap &record, bool link);
    bool handlerIdle() const;

    // Arguments (KavoraCoreOperationEnginesControllerArguments.cpp).
    QString filePath(const QString &name, qint64 index) const;
    QStringList backupSpecificArguments(KavoraEngineArguments &table);
    QStringList restoreSpecificArguments(KavoraEngineArguments &table, qint64 index);
    RestoreListHead takeRestoreListHead(qint64 index);
    // Whether a restore's lists begin with their root line.
    bool restoreListsHaveHead() const;
    QString restoreSource(const QString &base, const QString &versionLine) const;

    std::shared_ptr<KavoraOperationDataModel> mOperationData;
    std::atomic<KavoraEngineControllerOperationManagerProtocol *> mDelegate{nullptr};
    qint64 mNumberOfEngines = 2;
    std::atomic<qint64> mNumberOfEnginesLaunched{0};
    std::atomic<qint64> mNumberOfEnginesCompletedProcessing{0};
    qint64 mTotalRetryCountofEngines = 0;
    qint64 mTotalPerEngineRetryCount = kEngineRetryCount;
    std::atomic<qint64> mTotalEnginefileIndex{-1};
    std::atomic<qint64> mTotalEnginefileLessThan3mbIndex{-1};
    std::atomic<qint64> mCurrentEnginefileIndex{-1};
    std::atomic<qint64> mCurrentEnginefileLessThan3mbIndex{-1};
    std::atomic<qint64> mCurrentLinkEngineIndex{0};
    std::atomic<qint64> mTotalEngineLinkFileCreationIndex{0};
    std::atomic<quint64> mTotalFilesOutputFromEngine{0};
    std::atomic<bool> mIsLessThan3MBEngineFilesStartedProcessing{false};
    std::atomic<bool> mDidReportAllEnginesDone{false};
    // The last list prepared ahead (on the serial queue only).
    qint64 mPreparedInputIndex = -1;
    std::shared_ptr<KavoraLinkOperationHandlerInterface> mLinkOpHandler;
    LinkHandlerFactory mLinkHandlerFactory;
    int mReadIntervalMsecs = 1000;

    // Configuration read from engine threads and the serial queue.
    mutable QMutex mConfigurationLock;
    QString mPathForOperationFolder;
    QString mEngineInputFileName;
    KavoraEngineArguments mEngineArguments;
    QMap<qint64, RestoreListHead> mRestoreListHeads;
    std::optional<KavoraEngineCredentials> mEngineCredentials;

    // The retry counts (engine threads).
    mutable QRecursiveMutex mRetryLock;

    // Engines queued or running, in start order, and the serials of those
    // that gave their slot up.
    mutable std::mutex mEnginesLock;
    QList<std::shared_ptr<KavoraCoreOperationEngineOperation>> mEngines;
    QSet<quint64> mFreedSlots;

    std::unique_ptr<SerialQueue> mEnginesCreationQueue;
    std::unique_ptr<OperationQueue> mEnginesManagerOperationQueue;
};
