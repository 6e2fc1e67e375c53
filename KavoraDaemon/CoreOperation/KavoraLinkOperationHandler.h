#pragma once
#include "KavoraDaemon/CoreOperation/KavoraEngineControllerProtocol.h"
#include "KavoraDaemon/CoreOperation/KavoraLinkOperationHandlerInterface.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class KavoraCoreOperationEngineOperation;
class OperationQueue;

// Runs the link engines of a deduplicated online backup. Each link list
// ("<link folder>/File_<n>") names files whose content the account already
// holds; one storage-tool run with "--create-link" over it makes the account
// entries without sending data. At most numberOfEngines runs go at once on
// the handler's own queue. The pool makes each engine (user rights,
// retries, link-output parsing); the handler passes the engines' ends and
// retries back to it, and their file reports go to the manager.
//
// Only the password-file and private-key options travel on the command line
// (as files, see KavoraEngineCommandLine); every other option of a run is in
// its argument file "ArgData_<n>.txt".
class KavoraLinkOperationHandler : public KavoraLinkOperationHandlerInterface, public KavoraEngineControllerProtocol
{
public:
    explicit KavoraLinkOperationHandler(const QString &linkFolder);
    ~KavoraLinkOperationHandler() override;

    void setDelegate(KavoraEngineControllerOperationManagerProtocol *manager) override { mDelegate = manager; }
    void setLinkEngineDelegate(KavoraLinkEngineOperationControllerProtocol *pool) override { mLinkEngineDelegate = pool; }
    bool hasLinkEngineDelegate() const override { return mLinkEngineDelegate != nullptr; }
    void setEngineArguments(const QMap<QString, QString> &arguments) override;
    qint64 numberOfEngines() const override { return mNumberOfEngines; }
    void setNumberOfEngines(qint64 count) override { mNumberOfEngines = count; }
    qint64 numberOfEnginesLaunched() const override { return mNumberOfEnginesLaunched; }
    qint64 numberOfEnginesCompletedProcessing() const override { return mNumberOfEnginesCompletedProcessing; }
    void setNumberOfEnginesCompletedProcessing(qint64 count) override { mNumberOfEnginesCompletedProcessing = count; }
    int linkOperationsCount() const override;
    void initializeLinkOperation() override;
    void startLinkProcessForInputFile(qint64 index) override;
    void killEngineOperations() override;

    QString pathForOperationFolder() const { return mPathForOperationFolder; }
    // The run's arguments, tool path first.
    QStringList getLinkProcessArguments(qint64 index) const;
    QString inputFilePath(qint64 index) const;
    QString outputFilePath(qint64 index) const;
    QString errorFilePath(qint64 index) const;
    QString inputArgFilePath(qint64 index) const;
    quint64 totalFilesOutputFromEngine() const { return mTotalFilesOutputFromEngine; }

    // ---- engines
    void didCompleteEngineTaskWithEngineNumber(const QVariantMap &record) override;
    void engineDidReceiveRetryWithEngineNumber(const QVariantMap &record) override;
    void totalOutputFileFromEngine(quint64 count) override { mTotalFilesOutputFromEngine += count; }

private:
    QString tableValue(const QString &optionTemplate) const;
    void forget(quint64 serial);

    const QString mPathForOperationFolder;
    std::unique_ptr<OperationQueue> mLinkOperationsQueue;
    mutable std::mutex mLock; // the argument table and the running engines
    QMap<QString, QString> mEngineArguments;
    QList<std::shared_ptr<KavoraCoreOperationEngineOperation>> mEngines;
    std::atomic<KavoraEngineControllerOperationManagerProtocol *> mDelegate{nullptr};
    std::atomic<KavoraLinkEngineOperationControllerProtocol *> mLinkEngineDelegate{nullptr};
    std::atomic<quint64> mTotalFilesOutputFromEngine{0};
    std::atomic<qint64> mNumberOfEngines{2};
    std::atomic<qint64> mCurrentEnginefileIndex{0};
    std::atomic<qint64> mNumberOfEnginesCompletedProcessing{0};
    std::atomic<qint64> mNumberOfEnginesLaunched{0};
};
