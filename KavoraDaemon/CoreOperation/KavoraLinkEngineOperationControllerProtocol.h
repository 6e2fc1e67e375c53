#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class KavoraCoreOperationEngineOperation;

// The files of one engine run: its input list, output, error and argument
// files.
struct KavoraEngineFiles
{
    QString input;
    QString output;
    QString error;
    QString arguments;
};

// What the link operation handler passes on from its link engines to the
// engine pool (records as in KavoraEngineControllerProtocol), and how it has
// the pool make a link engine: configured as the pool's own engines (user
// rights, account, retries), reading link output, on the files given.
class KavoraLinkEngineOperationControllerProtocol
{
public:
    virtual ~KavoraLinkEngineOperationControllerProtocol() = default;

    virtual void didCompleteLinkEngineTaskWithEngineNumber(const QVariantMap & /*record*/) {}
    virtual void linkEngineDidReceiveRetryWithEngineNumber(const QVariantMap & /*record*/) {}
    virtual std::shared_ptr<KavoraCoreOperationEngineOperation> makeLinkEngine(const QStringList & /*arguments*/,
                                                                               qint64 /*engineNumber*/,
                                                                               const KavoraEngineFiles & /*files*/)
    {
        return nullptr;
    }
};
