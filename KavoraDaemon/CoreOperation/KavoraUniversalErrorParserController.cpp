#include "KavoraDaemon/CoreOperation/KavoraUniversalErrorParserController.h"

#include "KavoraDaemon/CoreOperation/KavoraErrorTextRules.h"
#include "KavoraDaemon/CoreOperation/KavoraOperationErrorTexts.h"
#include "KavoraDaemon/CoreOperation/KavoraUniversalErrorParserProtocol.h"

using Rules = KavoraErrorTextRules;
using Texts = KavoraOperationErrorTexts;

void KavoraUniversalErrorParserController::offer(const KavoraOperationErrorDataModel &record)
{
    if (mDelegate)
        mDelegate->errorReceivedWithErrorData(record);
}

KavoraOperationErrorDataModel KavoraUniversalErrorParserController::parseErrorWithOutput(const QString &text)
{
    mErrorModel = KavoraOperationErrorDataModel();
    QString remaining = Rules::filteredErrorStringWithoutSpace(text);
    if (remaining.isNull() || mShouldStopParsing || handleCritialErrors(remaining))
        return mErrorModel;
    remaining = Rules::filterSkipMessageString(remaining);
    if (handleNetworkErrors(remaining) || parseKnownErrorString(remaining))
        return mErrorModel;
    if (containRetryErrors(remaining) && !Rules::containFailureSkipErrors(remaining)) {
        // Partial transfers and retained updates are no reason to run again.
        if (Rules::contains(remaining, QStringLiteral("failed verification -- update"))
            || Rules::contains(remaining, QStringLiteral("some files could not be transferred")))
            return mErrorModel;
        mErrorModel.FailureType = Texts::Retry;
        offer(mErrorModel);
        return mErrorModel;
    }
    mErrorModel.errorDescription = remaining;
    mErrorModel.FailureType = Texts::Failure;
    offer(mErrorModel);
    return mErrorModel;
}

bool KavoraUniversalErrorParserController::handleCritialErrors(const QString &text)
{
    if (!Rules::takeCriticalError(mErrorModel, text))
        return false;
    offer(mErrorModel);
    return true;
}

bool KavoraUniversalErrorParserController::handleNetworkErrors(const QString &text)
{
    if (!Rules::takeNetworkError(mErrorModel, text))
        return false;
    offer(mErrorModel);
    return true;
}

bool KavoraUniversalErrorParserController::containRetryErrors(const QString &text)
{
    return Rules::containsAny(text, Rules::retryTexts())
           || Rules::contains(text, QStringLiteral("timeout in data send/receive"));
}

bool KavoraUniversalErrorParserController::parseKnownErrorString(const QString &text)
{
    return Rules::scanKnownErrors(text, mShouldStopParsing,
                                  [this](const QString &line) { return parseFailureSkipErrorsAndUpdateErrorLogs(line); });
}

bool KavoraUniversalErrorParserController::parseFailureSkipErrorsAndUpdateErrorLogs(const QString &line)
{
    if (!Rules::containsAnyCI(line, Rules::fileLevelTexts())) {
        KavoraOperationErrorDataModel record;
        Texts::errorDescriptionForKnownErrors(record, line);
        if (!record.errorDescription.isEmpty())
            offer(record);
        return false;
    }
    const bool missingIsSkip = mDelegate && mDelegate->notifySpecialFailureState() == false;
    offer(Rules::fileErrorRecord(line, Rules::errorDictionary(line), missingIsSkip));
    return true;
}
