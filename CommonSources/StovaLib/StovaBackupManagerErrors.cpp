// What the storage tool's error texts mean: a failed file, a retry of the
// engine's list, an account failure that ends the operation, the quota
// exceeded or the account under maintenance.
#include "CommonSources/StovaLib/StovaBackupManager.h"

#include "CommonSources/StovaLib/KavoraProcessLib.h"
#include "CommonSources/StovaLib/StovaErrorLines.h"

namespace kavora::stova {

namespace {

const char *const kConnectionTexts[] = {
    "kvstova error:", "Operation timed out", "nodename nor servname provided, or not known", "failed to connect",
    "Connection refused", "hostname nor servname provided, or not known", "rsync error:", "read error:",
    "@error:", "connection unexpectedly closed", "Name or service not known", "software caused connection abort",
    "Network is unreachable", "io timeout"};

// Texts of a file the tool could not transfer.
const char *const kItemTexts[] = {"failed: No such file or directory", "File name too long", "SFERROR", "IOERROR",
                                  "mkstemp", "error in file write"};

// Texts the tool writes about a file or the destination that need no retry.
const char *const kKnownTexts[] = {"No space left on device", "not enough free space on device", "not a file",
                                   "No such file or directory", "Path not Found", "Permission denied"};

const char *const kSummaryText = "kvstova error: some files could not be transferred";

bool containsAny(const QString &text, const auto &needles)
{
    for (const char *needle : needles) {
        if (text.contains(QLatin1String(needle)))
            return true;
    }
    return false;
}

QString relativeName(const QString &name)
{
    return name.startsWith(QLatin1Char('/')) ? name : QLatin1Char('/') + name;
}

} // namespace

int StovaBackupManager::accountErrorCode(const QString &text)
{
    if (text.contains(QLatin1String("@ERROR: account has been cancelled"))
        || text.contains(QLatin1String("@ERROR: account has been expired")))
        return AccountEnded;
    if (text.contains(QLatin1String("password mismatch")))
        return PasswordMismatch;
    if (text.contains(QLatin1String("account is under maintenance"))
        || text.contains(QLatin1String("auth failed on module travine")))
        return Maintenance;
    if (text.contains(QLatin1String("account has been blocked")))
        return Blocked;
    if (text.contains(QLatin1String("@ERROR: protocol version mismatch")))
        return ProtocolMismatch;
    return NoError;
}

bool StovaBackupManager::isConnectionError(const QString &text)
{
    return containsAny(text, kConnectionTexts);
}

QString StovaBackupManager::getErrorDescription(const QString &text)
{
    return StovaErrorLines::errorDescription(text, StovaErrorLines::Wording::TransferManager);
}

QString StovaBackupManager::updateVerificationFailed(const QString &line)
{
    static const QString phrase = QStringLiteral("failed verification -- update retained (will try again).");
    const qsizetype at = line.indexOf(phrase);
    if (at < 0)
        return QString();
    // The file's name stands between the warning's label and the phrase.
    QString name = line.left(at).trimmed();
    if (name.startsWith(QLatin1String("WARNING:")))
        name = name.mid(8).trimmed();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

QList<StovaBackupManager::FileError> StovaBackupManager::fileErrors(const QString &text)
{
    QList<FileError> found;
    bool fileWrite = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        fileWrite = fileWrite || line.startsWith(QLatin1String("error in file write"));
        if (!fileWrite && !line.startsWith(QLatin1String("IOERROR")) && !line.startsWith(QLatin1String("SFERROR")))
            continue;
        QStringList parts = line.split(QStringLiteral(", :"));
        if (parts.size() == 1) {
            if (line.contains(QLatin1String(" (in travine), Reason:")))
                parts = line.split(QStringLiteral(" (in travine), Reason:"));
            else if (fileWrite)
                parts = line.split(QStringLiteral("for"));
            else if (line.split(QStringLiteral(", ")).size() > 1)
                parts = line.split(QStringLiteral(", "));
        }
        if (parts.size() < 2)
            continue;
        const QString path = StovaErrorLines::pathInBrackets(fileWrite ? parts.at(1) : parts.at(0));
        QString reason = fileWrite ? parts.at(0) : parts.at(1);
        if (!reason.startsWith(QLatin1String("Reason:")))
            reason.prepend(QLatin1String("Reason:"));
        if (path.isEmpty() || reason.isEmpty())
            continue;
        const auto same = std::find_if(found.begin(), found.end(), [&](const FileError &e) { return e.path == path; });
        if (same != found.end())
            same->reason = reason;
        else
            found.append({path, reason});
    }
    return found;
}

bool StovaBackupManager::ParseERROR(const QString &text)
{
    if (mErrorCode == AccountEnded || mErrorCode == ProtocolMismatch || mErrorCode == Maintenance)
        return true;
    bool known = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (containsAny(line, kItemTexts)) {
            ++mFailureCount;
            known = true;
        }
        const int code = accountErrorCode(line);
        if (code == Maintenance || code == AccountEnded || code == ProtocolMismatch) {
            mAccountUnderMaintananceErrFlag = mAccountUnderMaintananceErrFlag || code == Maintenance;
            mErrorCode = code;
            return true;
        }
        if (line.contains(QLatin1String("ERROR:")) && line.contains(QLatin1String("out of memory")))
            trace(QStringLiteral("ERROR: out of memory from server"));
        known = known || containsAny(line, kKnownTexts)
            || (line.contains(QLatin1String("write failed on")) && line.contains(QLatin1String("kvstova")))
            || (line.contains(QLatin1String("kvstova error")) && line.contains(QLatin1String("error in file IO")))
            || (line.contains(QLatin1String("ERROR:")) && line.contains(QLatin1String("out of memory")));
    }
    return known;
}

bool StovaBackupManager::handleCritialErrors(const QString &text)
{
    if (mCriticalErrorCalledOnce)
        return true;
    const int code = accountErrorCode(text);
    if (code != AccountEnded && code != PasswordMismatch && code != Blocked)
        return false;
    mErrorCode = code;
    mCriticalErrorCalledOnce = true;
    mLastError = getErrorDescription(text);
    return true;
}

void StovaBackupManager::getError(const QString &error, KavoraProcessLib *runner)
{
    Engine &engine = engineOf(runner);
    engine.errorText += error;
    QString text = error;
    while (!text.isEmpty() && (text.front() == QLatin1Char('\n') || text.front() == QLatin1Char('\r')))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == QLatin1Char('\n') || text.back() == QLatin1Char('\r')))
        text.chop(1);
    if (text.isEmpty())
        return;
    trace(QStringLiteral("getError Error=%1").arg(text));
    mLastError = text.section(QLatin1Char('\n'), -1);
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("SFERROR")))
            trace(QStringLiteral("SFERROR file:%1").arg(StovaErrorLines::pathInBrackets(line)));
        const QString unverified = updateVerificationFailed(line);
        if (!unverified.isEmpty() && mDelegate)
            mDelegate->GotFailedVerificationForAFile(unverified);
    }
    if (text.contains(QLatin1String("encryption verification failed"))) {
        ++mFailureCount;
        return;
    }
    if (text.contains(QLatin1String("some files could not be transferred due to quota over limit"))
        || text.contains(QLatin1String("[skipped-over limit]"))) {
        mStovaQuotaExceeded = true;
        stopEngines();
        return;
    }
    if (mIsBackupCancel)
        return;
    trace(QStringLiteral("getError: handleCritialErrors called"));
    if (handleCritialErrors(text))
        return;
    trace(QStringLiteral("getError: No handleCritialErrors check auth failed / maintanenc"));
    if (accountErrorCode(text) == Maintenance) {
        mAccountUnderMaintananceErrFlag = true;
        mErrorCode = Maintenance;
        trace(QStringLiteral("getError: No handleCritialErrors check auth failed / maintanenc flag set"));
        return;
    }
    // The tool's closing summary names no file of its own: the lines before
    // it do, and only they count.
    const qsizetype summary = text.indexOf(QLatin1String(kSummaryText));
    if (summary >= 0)
        text = text.left(summary);
    if (text.trimmed().isEmpty())
        return;
    if (ParseERROR(text)) {
        engine.retryFlag = false;
    } else if (runner->terminationStatus() == 0 && !isConnectionError(text)) {
        ++mFailureCount;
        trace(QStringLiteral("mBackupORRestoreFailed (increment) Error=%1").arg(text));
        engine.retryFlag = false;
    } else if (!text.contains(QLatin1String("failed verification -- update"))) {
        trace(QStringLiteral("retrying flag set from get error"));
        trace(QStringLiteral("Engine %1 encountered an error  - (%2) ")
                              .arg(engine.number == 1 ? QStringLiteral("one") : QStringLiteral("two"), text));
        engine.retryFlag = true;
        if (mDelegate)
            mDelegate->makeScriptCallForObject();
    } else {
        engine.retryFlag = false;
    }
    reportFileErrors(text);
}

void StovaBackupManager::reportFileErrors(const QString &text)
{
    for (const FileError &error : fileErrors(text)) {
        const QString relative = relativeName(error.path);
        mFailedFiles.insert(entryOf(relative));
        if (mDelegate)
            mDelegate->operationDidReceiveErrors(relative, QStringLiteral("Info: %1 %2").arg(error.path, error.reason));
        // A file deleted or renamed here while its upload ran has nothing
        // left to send: its own event tells the server. Counted as failed,
        // it would hold the run (and the deletion after it).
        if (!mIsRestore
            && (error.reason.contains(QLatin1String("No such file or directory"))
                || error.reason.contains(QLatin1String("Path not Found")))) {
            ++mTempFileCount;
            mRemaining.remove(entryOf(relative));
        } else if (mDelegate) {
            mDelegate->removeSfErrorFileFromDb(relative, error.reason);
        }
    }
    if (mTempFileCount > 0) {
        filesConsideredforOp -= mTempFileCount;
        mFailureCount = qMax(0, mFailureCount - mTempFileCount);
        mTempFileCount = 0;
    }
}

void StovaBackupManager::parseErrorFileforEngine(Engine &engine)
{
    // The runner has read the error file to its end and removed it: what it
    // held is what this run handed over.
    const QString text = engine.errorText;
    engine.errorText.clear();
    if (text.trimmed().isEmpty()) {
        // A tool that died without a word (killed, crashed, or a failure the
        // runner kept to itself) did not finish its list.
        if (engine.runner->terminationStatus() != 0 && !mIsBackupCancel) {
            trace(QStringLiteral("Engine %1 ended with status %2 and no error text")
                                  .arg(engine.number)
                                  .arg(engine.runner->terminationStatus()));
            taskQuetedWithStatusNineSoRetry(engine);
        }
        return;
    }
    trace(QStringLiteral("parseErrorFileforEngine:%1").arg(text.trimmed()));
    mEngineErrorStr.remove(text);
    mEngineErrorStr += text;
    trace(QStringLiteral("End of parseErrorFileforEngine  "));
}

void StovaBackupManager::parseError()
{
    for (const QString &line : mEngineErrorStr.split(QLatin1Char('\n'))) {
        const int code = accountErrorCode(line);
        if (code == Maintenance) {
            mAccountUnderMaintananceErrFlag = true;
            mErrorCode = Maintenance;
        } else if (code == AccountEnded || code == ProtocolMismatch) {
            mErrorCode = code;
        } else if (line.contains(QLatin1String("failed verification -- update"))) {
            ++mFailureCount;
            if (!updateVerificationFailed(line).isEmpty())
                ++mVerificationFailedCount;
            // An account failure found before stays the operation's code.
            if (mErrorCode == NoError)
                mErrorCode = FailedVerification;
        }
    }
}

} // namespace kavora::stova
