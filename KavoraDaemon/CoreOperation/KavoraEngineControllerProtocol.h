#pragma once
#include <QVariantMap>

// What an engine (KavoraCoreOperationEngineOperation) reports to the object
// that queued it: the engine pool, or the link operation handler.
//
// Completion records: {"engineNumber" (qint64), "engineRetryCount" (qint64),
// "engineSerial" (quint64, the engine object's unique serial, so that a
// completion is never counted twice)}. Retry records: {"engineNumber",
// "retry" (bool)}.
class KavoraEngineControllerProtocol
{
public:
    virtual ~KavoraEngineControllerProtocol() = default;

    // Called once the engine's run has left its queue.
    virtual void didCompleteEngineTaskWithEngineNumber(const QVariantMap &record) = 0;
    // Optional: the engine is about to retry (on the engine's thread).
    virtual void engineDidReceiveRetryWithEngineNumber(const QVariantMap & /*record*/) {}
    // Optional: files the engine reported in all.
    virtual void totalOutputFileFromEngine(quint64 /*count*/) {}
    // Optional: an engine of an SSL account keeps failing; every engine
    // stops and the operation ends as failed (it never goes on without
    // SSL).
    virtual void stopEnginesAsTunnelFailed() {}
    // Optional: the engine's tool has finished its list for good (no retry
    // can follow); the engine only reads the rest of its output now, so
    // another list may run in its place. Its completion still follows.
    // Record: {"engineNumber", "engineSerial"}; on the thread that reaped
    // the tool, and must return at once.
    virtual void engineDidFreeSlot(const QVariantMap & /*record*/) {}
};
