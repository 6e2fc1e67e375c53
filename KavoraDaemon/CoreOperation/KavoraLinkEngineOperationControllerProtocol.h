#pragma once
#include <QVariantMap>

// What the link operation handler passes on from its link engines to the
// engine pool (records as in KavoraEngineControllerProtocol).
class KavoraLinkEngineOperationControllerProtocol
{
public:
    virtual ~KavoraLinkEngineOperationControllerProtocol() = default;

    virtual void didCompleteLinkEngineTaskWithEngineNumber(const QVariantMap & /*record*/) {}
    virtual void linkEngineDidReceiveRetryWithEngineNumber(const QVariantMap & /*record*/) {}
};
