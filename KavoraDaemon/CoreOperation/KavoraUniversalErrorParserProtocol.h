#pragma once
#include "KavoraDaemon/Logging/KavoraOperationErrorDataModel.h"

#include <optional>

// The optional receiver of a KavoraUniversalErrorParserController's records.
class KavoraUniversalErrorParserProtocol
{
public:
    virtual ~KavoraUniversalErrorParserProtocol() = default;
    virtual void errorReceivedWithErrorData(const KavoraOperationErrorDataModel &) {}
    // Whether missing files are failures to be noticed; nothing when the
    // receiver has no opinion.
    virtual std::optional<bool> notifySpecialFailureState() const { return std::nullopt; }
    virtual void setNotifySpecialFailureState(bool) {}
};
