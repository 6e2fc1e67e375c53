// What happens when an engine's tool ends: retry its list, give it the next
// list, wait for the other engine, or settle the operation's outcome.
#include "StovaBackupManager.h"

#include "KavoraProcessLib.h"
#include "SyncTrace.h"

#include <QEventLoop>
#include <QTimer>

namespace {

const char *const kConnectionFailed =
    "Unable to continue the operation. Reason: Connection Failed. Unable to connect to the server. Try later";

} // namespace

bool StovaBackupManager::operationMustStop() const
{
    // An account failure hands out no more lists: every later run would fail alike.
    return mIsBackupCancel || mAccountUnderMaintananceErrFlag || mStovaQuotaExceeded || mCriticalErrorCalledOnce
        || mErrorCode == ProtocolMismatch;
}

void StovaBackupManager::processFinishedOfEngine(KavoraProcessLib *runner)
{
    Engine &engine = engineOf(runner);
    if (!mIsBackupCancel && !mAccountUnderMaintananceErrFlag)
        parseErrorFileforEngine(engine);
    traceListEnd(engine);
    if (operationMustStop()) {
        stopEngines();
        finishWhenIdle();
        return;
    }
    if (engine.retryFlag) {
        retryEngine(engine);
        if (engine.retryPending)
            return;
    }
    if (continueBackupOrRestoreForEngine(engine)) {
        StovaProcessLoadsharing(engine);
        return;
    }
    finishWhenIdle();
}

void StovaBackupManager::retryEngine(Engine &engine)
{
    if (engine.retryCount > kRetryLimit) {
        engine.givenUp = true;
        return;
    }
    const int before = engine.retryCount++;
    int delay = mRetryDelayMs;
    if (before >= kRetryLimit - 1) {
        // The last two retries come sooner, and only while the other engine
        // has met trouble too but not given up: otherwise the list is lost.
        const int other = otherEngine(engine).retryCount;
        if (other < 1 || other > kRetryLimit - 1) {
            engine.givenUp = true;
            return;
        }
        delay = mRetryDelayMs / 6;
    }
    SyncTrace::daemon(QStringLiteral("Retrying block -- %1").arg(engine.number));
    engine.retryPending = true;
    QTimer::singleShot(delay, engine.runner, [this, &engine] { RetryEngine(engine); });
}

void StovaBackupManager::RetryEngine(Engine &engine)
{
    if (!engine.retryPending)
        return;
    engine.retryPending = false;
    if (operationMustStop()) {
        finishWhenIdle();
        return;
    }
    if (mDelegate)
        mDelegate->operationStartedRetrying();
    engine.retryFlag = true;
    StovaProcessLoadsharing(engine);
}

void StovaBackupManager::stopEngines()
{
    for (Engine *engine : {&mEngines[1], &mEngines[0]}) {
        engine->retryPending = false;
        if (engine->runner && engine->runner->isRunning())
            engine->runner->stopProcess();
    }
}

void StovaBackupManager::finishWhenIdle()
{
    for (const Engine &engine : mEngines) {
        if (engine.retryPending || (engine.runner && engine.runner->isRunning()))
            return;
    }
    cleanUpSection();
    if (mLoop)
        mLoop->quit();
}

void StovaBackupManager::cleanUpSection()
{
    if (mCleanupCalledOnce) {
        SyncTrace::daemon(QStringLiteral("cleanUpSection---- already Called"), false);
        return;
    }
    mCleanupCalledOnce = true;
    parseError();
    const int one = mEngines[0].retryCount;
    const int two = mEngines[1].retryCount;
    // A restore goes on while one engine still can; a backup ends as soon
    // as either engine has used its retries.
    const bool connectionFailed =
        mIsRestore ? (one >= kRetryLimit && two >= kRetryLimit) : (one >= kRetryLimit || two >= kRetryLimit);
    if (mIsBackupCancel) {
        mOutcome = Outcome::Cancelled;
    } else if (mStovaQuotaExceeded) {
        mOutcome = Outcome::OverQuota;
    } else if (mAccountUnderMaintananceErrFlag) {
        mLastError = QStringLiteral("Account is under maintenance");
        mOutcome = Outcome::Failed;
    } else if (mErrorCode != NoError && mErrorCode != FailedVerification) {
        mOutcome = Outcome::Failed;
    } else if (connectionFailed) {
        SyncTrace::daemon(QStringLiteral("Entered error part. Retry count of both the engines have exceeded 10"));
        mLastError = QLatin1String(kConnectionFailed);
        mOutcome = Outcome::Failed;
    } else if (mFailureCount > 0 || !mRemaining.isEmpty()) {
        // Files the tool never reported done did not arrive, whatever the
        // rest of the run said.
        if (mLastError.isEmpty())
            mLastError = QStringLiteral("%1 file(s) were not transferred").arg(mRemaining.size());
        mOutcome = Outcome::PartlyFailed;
    } else {
        SyncTrace::daemon(QStringLiteral("Successfully operationDidFinishSuccessfully %1").arg(mIsRestore ? 1 : 2), false);
        mOutcome = Outcome::Done;
    }
}
