#pragma once
#include <QMap>
#include <QString>

class KavoraEngineControllerOperationManagerProtocol;
class KavoraLinkEngineOperationControllerProtocol;

// What the engine pool needs of the link operation handler, the runner of the
// link engines of a deduplicated online backup. The handler queues its own
// engines (at most numberOfEngines at once), passes their completions and
// retries to its link-engine delegate (the pool), and lets the pool keep its
// completion count.
class KavoraLinkOperationHandlerInterface
{
public:
    virtual ~KavoraLinkOperationHandlerInterface() = default;

    virtual void setDelegate(KavoraEngineControllerOperationManagerProtocol *manager) = 0;
    virtual void setLinkEngineDelegate(KavoraLinkEngineOperationControllerProtocol *pool) = 0;
    virtual bool hasLinkEngineDelegate() const = 0;
    virtual void setEngineArguments(const QMap<QString, QString> &arguments) = 0;
    virtual qint64 numberOfEngines() const = 0;
    virtual void setNumberOfEngines(qint64 count) = 0;
    virtual qint64 numberOfEnginesLaunched() const = 0;
    virtual qint64 numberOfEnginesCompletedProcessing() const = 0;
    virtual void setNumberOfEnginesCompletedProcessing(qint64 count) = 0;
    // Link engines queued or running.
    virtual int linkOperationsCount() const = 0;
    // Queue width and the link folder.
    virtual void initializeLinkOperation() = 0;
    virtual void startLinkProcessForInputFile(qint64 index) = 0;
    virtual void killEngineOperations() = 0;
};
