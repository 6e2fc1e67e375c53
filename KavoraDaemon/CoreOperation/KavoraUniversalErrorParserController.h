#pragma once
#include "KavoraDaemon/Logging/KavoraOperationErrorDataModel.h"

#include <QString>

#include <atomic>

class KavoraUniversalErrorParserProtocol;

// Classifies the error output of one run of the storage tool for the
// daemon's tool users outside the engine pool (the restore search and the
// downloads of the server's deduplication databases). They read the failure
// type of the returned record: 1 critical, 2 retry, 4 failure (the text as
// description), 0 when the text names only per-file errors or nothing.
//
// Used from its owner's thread only; setShouldStopParsing may come from any.
class KavoraUniversalErrorParserController
{
public:
    KavoraUniversalErrorParserController() = default;

    void setDelegate(KavoraUniversalErrorParserProtocol *delegate) { mDelegate = delegate; }
    KavoraUniversalErrorParserProtocol *delegate() const { return mDelegate; }
    const KavoraOperationErrorDataModel &errorModel() const { return mErrorModel; }
    void setErrorModel(const KavoraOperationErrorDataModel &record) { mErrorModel = record; }
    bool shouldStopParsing() const { return mShouldStopParsing; }
    void setShouldStopParsing(bool stop) { mShouldStopParsing = stop; }

    // Each parse starts from a fresh record, so no outcome of an earlier
    // parse is read as this one's.
    KavoraOperationErrorDataModel parseErrorWithOutput(const QString &text);

    bool handleCritialErrors(const QString &text);
    bool handleNetworkErrors(const QString &text);
    bool parseKnownErrorString(const QString &text);
    static bool containRetryErrors(const QString &text);
    // One line: true when it is a per-file error (offered to the delegate).
    bool parseFailureSkipErrorsAndUpdateErrorLogs(const QString &line);

private:
    void offer(const KavoraOperationErrorDataModel &record);

    KavoraUniversalErrorParserProtocol *mDelegate = nullptr;
    KavoraOperationErrorDataModel mErrorModel;
    std::atomic<bool> mShouldStopParsing{false};
};
