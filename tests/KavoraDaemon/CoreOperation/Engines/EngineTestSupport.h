#pragma once
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEnginesController.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineControllerOperationManagerProtocol.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/CoreOperation/KavoraOperationStatistics.h"
#include "tests/Support/StandInAccountRoot.h"

#include <QList>
#include <QMutex>
#include <QStringList>
#include <QVariantMap>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// A temporary root with what an engine run needs: the stand-in account
// (StandInAccountRoot) and a profile "tester" (the test's own uid) with its
// home and operation folder.
class EngineTestRoot : public StandInAccountRoot
{
public:
    EngineTestRoot();

    QString operationFolder() const { return mOperationFolder; }
    // A file of the backup set below the profile's home; its absolute path.
    QString writeSourceFile(const QString &relative, const QByteArray &content) const;
    // Where the stand-in keeps an uploaded file of alice.
    QString storedPath(const QString &absoluteSource) const;
    // An input list of the operation folder ("File_<index>").
    void writeList(qint64 index, const QStringList &entries, const QString &name = QStringLiteral("File")) const;
    void setFaultPlan(const QByteArray &json) const;
    // An executable shell script below the root.
    QString writeScript(const QString &name, const QByteArray &body) const;
    QString readFile(const QString &path) const;

private:
    QString mOperationFolder;
};

// The manager side of an engine pool for tests: counts through a real
// KavoraOperationStatistics, records what the engines and the pool report,
// and stops or fails the operation as the operation manager does.
class FakeEngineManager : public KavoraEngineControllerOperationManagerProtocol, public KavoraOperationStatistics::Delegate
{
public:
    FakeEngineManager();

    std::shared_ptr<KavoraOperationDataModel> operation;
    std::shared_ptr<KavoraUserData> user;
    KavoraOperationStatistics statistics;
    KavoraCoreOperationEnginesController *pool = nullptr;
    // Called on the engine's thread as it hands over its counters, before
    // its completion: a test can hold an engine there.
    std::function<void()> onEngineCounters;
    // Asked as an engine is about to take a list; false refuses it (unset:
    // every list runs).
    std::function<bool(qint64)> onListStart;

    // Configures the pool in the manager's order with this table.
    void configure(KavoraCoreOperationEnginesController &enginePool, const QString &operationFolder,
                   const KavoraEngineArguments &table, qint64 engines);
    // One list written (the pool is told), and the end of list creation.
    void listWritten(qint64 consideredFiles);
    void listsComplete();
    // Stops the operation as a user's stop does (cancel file, state 2).
    void stopOperation(const QString &cancelFile);
    bool waitForAllEnginesDone(int msecs = 20000);
    int allEnginesDoneCount() const;
    int retryNotices() const;
    int retryLimitStops() const;
    QList<QVariantMap> engineCompletions() const;
    // The thread each engine completed on: its kernel id and its name.
    struct EngineThread
    {
        qint64 id = 0;
        QString name;
    };
    QList<EngineThread> completionThreads() const;
    QList<KavoraOperationErrorDataModel> errors() const;

    // KavoraEngineControllerOperationManagerProtocol
    void enginesControllerDidCompleteAllEnginesProcessing() override;
    bool shouldCompleteEngineProcessing() override;
    bool shouldContinueEngineProcessing() override;
    std::shared_ptr<KavoraUserData> userObject() const override { return user; }
    QString profile() const override { return QStringLiteral("tester"); }
    bool stopBackupAsEngineExceededRetryLimit() override;
    bool engineWillStartInputList(qint64 index) override { return !onListStart || onListStart(index); }
    QString getUserAtServerArgument() override { return QStringLiteral("alice@storage.test::home"); }
    void engineDidReceiveErrorForFileData(const KavoraOperationErrorDataModel &record, const QVariantMap &details) override;
    void engineDidCompleteProcessingwithEngineDetails(const QVariantMap &details) override;
    void engineDidRecieveProgressForFileData(const KavoraCoreOperationProgressModel &progress,
                                             const QVariantMap &details) override;
    void engineDidFinishProgressBatch(const KavoraCoreOperationProgressModel &lastReport,
                                      const QVariantMap &details) override;
    void reAdjustConsideredFilesCount(const QVariantMap &counts) override { statistics.reAdjustConsideredFilesCount(counts); }

    // KavoraOperationStatistics::Delegate
    void operationDidReceiveErrorFileData(const KavoraOperationErrorDataModel &record) override;
    void operationDidStartRetry() override;
    void terminateAllOperation() override;
    void writeTraceWithString(const QString &, bool) override {}

    QStringList progressPaths() const;
    // Each batch end: the last report's path and the engine details sent.
    QList<QPair<QString, QVariantMap>> batchEnds() const;

private:
    mutable std::mutex mMutex;
    std::condition_variable mDone;
    int mAllDone = 0;
    int mRetryNotices = 0;
    int mRetryLimitStops = 0;
    QList<QVariantMap> mCompletions;
    QList<EngineThread> mCompletionThreads;
    QList<KavoraOperationErrorDataModel> mErrors;
    QStringList mProgressPaths;
    QList<QPair<QString, QVariantMap>> mBatchEnds;
};

// The backup table of an online backup of alice (server type 0) run by the
// stand-in tool.
KavoraEngineArguments onlineBackupTable(const FakeEngineManager &manager, const QString &operationFolder);
