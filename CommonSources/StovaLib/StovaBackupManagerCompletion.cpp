// What happens when an engine's tool ends: set its list aside for a retry,
// give it the next list, wait for the other engine, or settle the
// operation's outcome; and the lists set aside, until they run again.
#include "CommonSources/StovaLib/StovaBackupManager.h"

#include "CommonSources/StovaLib/KavoraProcessLib.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>

#include <algorithm>

#include <sys/stat.h>

namespace kavora::stova {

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
    if (mIsBackupCancel)
        trace(QStringLiteral("mIsBackupCancel is 1 so backup cancel called"));
    else if (!mAccountUnderMaintananceErrFlag)
        parseErrorFileforEngine(engine);
    traceListEnd(engine);
    if (operationMustStop()) {
        stopEngines();
        finishWhenIdle();
        return;
    }
    if (engine.retryFlag)
        setListAside(engine);
    if (continueBackupOrRestoreForEngine(engine)) {
        StovaProcessLoadsharing(engine);
        return;
    }
    finishWhenIdle();
}

int StovaBackupManager::retryDelayMs(int engineNumber, int retriesBefore, int longerDelayMs)
{
    const bool longer = engineNumber == 1 || (retriesBefore >= 1 && retriesBefore <= 3);
    return longer ? longerDelayMs : longerDelayMs / 2;
}

void StovaBackupManager::setListAside(Engine &engine)
{
    // The list runs again later, in a start() of its own, and its bytes are
    // sent again then.
    engine.retryFlag = false;
    engine.transferred = 0;
    QStringList left;
    for (const QString &path : mOperationLists.value(engine.list)) {
        if (!mDone.contains(path))
            left.append(path);
    }
    if (left.isEmpty())
        return;
    if (engine.retryCount >= kRetryLimit) {
        // The connection did not come back: this engine takes no more lists.
        trace(QStringLiteral("Engine %1 gave up list %2 after %3 retries")
                              .arg(engine.number)
                              .arg(engine.list)
                              .arg(engine.retryCount));
        engine.givenUp = true;
        return;
    }
    const int delay = retryDelayMs(engine.number, engine.retryCount, mRetryDelayMs);
    mWaitingLists.append({left, engine.retryCount + 1, QDateTime::currentMSecsSinceEpoch() + delay});
    trace(QStringLiteral("Retrying block -- %1").arg(engine.number));
    trace(QStringLiteral("%1 file(s) of list %2 are retried in %3 s (retry %4)")
                          .arg(left.size())
                          .arg(engine.list)
                          .arg(delay / 1000.0)
                          .arg(engine.retryCount + 1));
}

QSet<QString> StovaBackupManager::planLists(const QStringList &asked)
{
    QSet<QString> heldOut;
    takeWaitingLists(asked, heldOut);
    const QSet<QString> taken(mFileFolderSetForOperation.cbegin(), mFileFolderSetForOperation.cend());
    QStringList fresh;
    for (const QString &path : asked) {
        if (!taken.contains(path) && !heldOut.contains(path))
            fresh.append(path);
    }
    if (fresh.isEmpty() && !mOperationLists.isEmpty())
        return heldOut;
    const QList<bool> shares = sharesOf(fresh);
    if (shares.contains(false))
        addOperationLists(engineLists(fresh, shares));
    else
        writeBackupOrRestoreSetObjectsToFileForSingleEngine(fresh);
    mFileFolderSetForOperation += fresh;
    return heldOut;
}

void StovaBackupManager::writeBackupOrRestoreSetObjectsToFileForSingleEngine(const QStringList &paths)
{
    addOperationLists(engineLists(paths, QList<bool>(paths.size(), true)));
}

void StovaBackupManager::addOperationLists(const QList<QStringList> &lists)
{
    for (const QStringList &list : lists) {
        mOperationLists.append(list);
        mListRetries.append(0);
    }
}

QList<bool> StovaBackupManager::sharesOf(const QStringList &paths)
{
    if (mIsRestore)
        return downloadShares(paths.size(), mSplitPoint);
    // The size of the entry itself: a link counts as the link. A plain
    // file's is also what it holds, which the operation's total takes. A
    // size the owner looked at just before stands for the file's.
    QList<qint64> sizes;
    for (const QString &path : paths) {
        if (const auto given = mLookedSizes.constFind(path); given != mLookedSizes.cend()) {
            sizes.append(*given);
            continue;
        }
        struct stat entry = {};
        const bool there = ::lstat(QFile::encodeName(mBackupSourceFolder + path).constData(), &entry) == 0;
        sizes.append(there ? entry.st_size : 0);
        if (there && S_ISREG(entry.st_mode))
            mLookedSizes.insert(path, entry.st_size);
    }
    return uploadShares(sizes);
}

void StovaBackupManager::takeWaitingLists(const QStringList &asked, QSet<QString> &heldOut)
{
    mOperationLists.clear();
    mListRetries.clear();
    mFileFolderSetForOperation.clear();
    const QSet<QString> wanted(asked.cbegin(), asked.cend());
    QSet<QString> taken;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<WaitingList> waiting;
    for (WaitingList &list : mWaitingLists) {
        if (list.dueMs > now) {
            for (const QString &path : std::as_const(list.paths)) {
                if (wanted.contains(path))
                    heldOut.insert(path);
            }
            waiting.append(std::move(list));
            continue;
        }
        // A file the caller no longer asks for is not wanted any more (gone
        // from the server, or sent or deleted here): only the caller knows
        // the state a file starts its transfer in.
        QStringList paths;
        for (const QString &path : std::as_const(list.paths)) {
            if (wanted.contains(path) && !taken.contains(path)) {
                paths.append(path);
                taken.insert(path);
            }
        }
        if (paths.isEmpty())
            continue;
        if (mDelegate)
            mDelegate->operationStartedRetrying();
        mOperationLists.append(paths);
        mListRetries.append(list.retries);
        mFileFolderSetForOperation += paths;
    }
    mWaitingLists = std::move(waiting);
}

bool StovaBackupManager::hasRetryDue() const
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    return std::any_of(mWaitingLists.cbegin(), mWaitingLists.cend(),
                       [now](const WaitingList &list) { return list.dueMs <= now; });
}

void StovaBackupManager::forgetDueRetries()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    mWaitingLists.removeIf([now](const WaitingList &list) { return list.dueMs <= now; });
}

QStringList StovaBackupManager::notWaiting(const QStringList &paths) const
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QSet<QString> waiting;
    for (const WaitingList &list : mWaitingLists) {
        if (list.dueMs > now)
            waiting.unite(QSet<QString>(list.paths.cbegin(), list.paths.cend()));
    }
    QStringList kept;
    for (const QString &path : paths) {
        if (!waiting.contains(path))
            kept.append(path);
    }
    return kept;
}

QStringList StovaBackupManager::waitingPaths() const
{
    QStringList paths;
    for (const WaitingList &list : mWaitingLists)
        paths += list.paths;
    return paths;
}

void StovaBackupManager::stopEngines()
{
    for (Engine *engine : {&mEngines[1], &mEngines[0]}) {
        if (engine->runner && engine->runner->isRunning())
            engine->runner->stopProcess();
    }
}

void StovaBackupManager::finishWhenIdle()
{
    for (const Engine &engine : mEngines) {
        if (engine.runner && engine.runner->isRunning()) {
            trace(QStringLiteral("Exit of processFinishedOfEngine:  "));
            return;
        }
    }
    cleanUpSection();
    if (mLoop)
        mLoop->quit();
}

void StovaBackupManager::cleanUpSection()
{
    if (mCleanupCalledOnce) {
        trace(QStringLiteral("cleanUpSection---- already Called"), false);
        return;
    }
    mCleanupCalledOnce = true;
    parseError();
    const bool one = mEngines[0].givenUp;
    const bool two = mEngines[1].givenUp;
    // A restore goes on while one engine still can; a backup ends as soon
    // as either engine has used its retries.
    const bool connectionFailed = mIsRestore ? (one && two) : (one || two);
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
        trace(QStringLiteral("Entered error part. The retries of the engines' lists are used up"));
        trace(QStringLiteral("Stopping both the engines since oneengine count>10 and one engine encounterd retry."));
        mLastError = QLatin1String(kConnectionFailed);
        mOutcome = Outcome::Failed;
    } else if (mFailureCount > 0 || !mRemaining.isEmpty()) {
        // Files the tool never reported done did not arrive, whatever the
        // rest of the run said.
        const qsizetype waiting = waitingPaths().size();
        if (waiting > 0)
            mLastError = QStringLiteral("%1 file(s) wait to be retried").arg(waiting);
        else if (mLastError.isEmpty())
            mLastError = QStringLiteral("%1 file(s) were not transferred").arg(mRemaining.size());
        mOutcome = Outcome::PartlyFailed;
    } else {
        trace(QStringLiteral("Successfully operationDidFinishSuccessfully %1").arg(mIsRestore ? 1 : 2), false);
        trace(mIsRestore ? QStringLiteral("operationDidFinishSuccessfully from backup mnager1")
                         : QStringLiteral("Successfully completed backup"),
              false);
        mOutcome = Outcome::Done;
    }
}

} // namespace kavora::stova
