#include "KavoraDaemon/CoreOperation/KavoraLinkOperationHandler.h"

#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEngineOperation.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineArgumentKeyTable.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineControllerOperationManagerProtocol.h"
#include "KavoraDaemon/CoreOperation/KavoraLinkEngineOperationControllerProtocol.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "Platform/OperationQueue.h"

KavoraLinkOperationHandler::KavoraLinkOperationHandler(const QString &linkFolder)
    : mPathForOperationFolder(linkFolder.endsWith(QLatin1Char('/')) ? linkFolder.chopped(1) : linkFolder),
      mLinkOperationsQueue(std::make_unique<OperationQueue>(2, QStringLiteral("linkOperationsQueue")))
{
}

KavoraLinkOperationHandler::~KavoraLinkOperationHandler()
{
    killEngineOperations();
    mLinkOperationsQueue->waitUntilAllOperationsAreFinished();
}

void KavoraLinkOperationHandler::setEngineArguments(const QMap<QString, QString> &arguments)
{
    std::lock_guard<std::mutex> lock(mLock);
    mEngineArguments = arguments;
}

int KavoraLinkOperationHandler::linkOperationsCount() const
{
    return mLinkOperationsQueue->operationCount();
}

void KavoraLinkOperationHandler::initializeLinkOperation()
{
    mLinkOperationsQueue->setMaxConcurrentOperationCount(int(qMax<qint64>(1, mNumberOfEngines)));
}

QString KavoraLinkOperationHandler::inputFilePath(qint64 index) const
{
    return QStringLiteral("%1/%2_%3").arg(mPathForOperationFolder, QStringLiteral("File")).arg(index);
}

QString KavoraLinkOperationHandler::outputFilePath(qint64 index) const
{
    return QStringLiteral("%1/OutData_%2.txt").arg(mPathForOperationFolder).arg(index);
}

QString KavoraLinkOperationHandler::errorFilePath(qint64 index) const
{
    return QStringLiteral("%1/ErrorData_%2.txt").arg(mPathForOperationFolder).arg(index);
}

QString KavoraLinkOperationHandler::inputArgFilePath(qint64 index) const
{
    return QStringLiteral("%1/ArgData_%2.txt").arg(mPathForOperationFolder).arg(index);
}

QString KavoraLinkOperationHandler::tableValue(const QString &optionTemplate) const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mEngineArguments.value(KavoraEngineArgumentKeyTable::keyForOption(optionTemplate));
}

// No proxy, bandwidth or progress option: a link run sends no file data.
// Options the table lacks are left out.
QStringList KavoraLinkOperationHandler::getLinkProcessArguments(qint64 index) const
{
    KavoraEngineControllerOperationManagerProtocol *manager = mDelegate;
    const auto user = manager ? manager->userObject() : nullptr;
    QStringList arguments{tableValue(QStringLiteral("cluPath")), tableValue(QStringLiteral("--encode")),
                          tableValue(QStringLiteral("--password-file=%@")), tableValue(QStringLiteral("--pvt-key=%@")),
                          QStringLiteral("--xml-output"),
                          QStringLiteral("--device-id=%1").arg(user ? user->deviceID() : QString()),
                          QStringLiteral("--files-from=%1").arg(inputFilePath(index)), QStringLiteral("--create-link"),
                          QStringLiteral("--o=%1").arg(outputFilePath(index)),
                          QStringLiteral("--e=%1").arg(errorFilePath(index)), tableValue(QStringLiteral("--timeout=%d")),
                          tableValue(QStringLiteral("--port=")), tableValue(QStringLiteral("userAtServer"))};
    arguments.removeIf([](const QString &argument) { return argument.isEmpty(); });
    return arguments;
}

void KavoraLinkOperationHandler::startLinkProcessForInputFile(qint64 index)
{
    KavoraLinkEngineOperationControllerProtocol *pool = mLinkEngineDelegate;
    if (!pool)
        return;
    const qint64 engineNumber = ++mCurrentEnginefileIndex;
    const std::shared_ptr<KavoraCoreOperationEngineOperation> engine = pool->makeLinkEngine(
        getLinkProcessArguments(index), engineNumber,
        {inputFilePath(index), outputFilePath(index), errorFilePath(index), inputArgFilePath(index)});
    if (!engine)
        return;
    engine->setEngineControllerDelegate(this);
    {
        std::lock_guard<std::mutex> lock(mLock);
        mEngines << engine;
    }
    ++mNumberOfEnginesLaunched;
    mLinkOperationsQueue->addOperation([this, engine] {
        engine->runOnWorker(QStringLiteral("Link engine %1").arg(engine->engineNumber()));
        forget(engine->serial());
        engine->finishOnQueue();
    });
}

void KavoraLinkOperationHandler::forget(quint64 serial)
{
    std::lock_guard<std::mutex> lock(mLock);
    mEngines.removeIf([serial](const auto &engine) { return engine->serial() == serial; });
}

void KavoraLinkOperationHandler::killEngineOperations()
{
    QList<std::shared_ptr<KavoraCoreOperationEngineOperation>> engines;
    {
        std::lock_guard<std::mutex> lock(mLock);
        engines = mEngines;
    }
    // Queued engines are stopped rather than dropped: each still ends
    // through the queue, so the pool's count of finished engines comes out.
    for (const auto &engine : engines)
        engine->stopEngine();
}

void KavoraLinkOperationHandler::didCompleteEngineTaskWithEngineNumber(const QVariantMap &record)
{
    if (KavoraLinkEngineOperationControllerProtocol *pool = mLinkEngineDelegate)
        pool->didCompleteLinkEngineTaskWithEngineNumber(record);
}

void KavoraLinkOperationHandler::engineDidReceiveRetryWithEngineNumber(const QVariantMap &record)
{
    if (KavoraLinkEngineOperationControllerProtocol *pool = mLinkEngineDelegate)
        pool->linkEngineDidReceiveRetryWithEngineNumber(record);
}
