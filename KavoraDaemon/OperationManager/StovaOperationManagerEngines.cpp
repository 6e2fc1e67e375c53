// The operation manager's engine runs: command lines, progress and error
// lines, and what comes after an engine's end.
#include "KavoraDaemon/OperationManager/StovaOperationManager.h"

#include "Platform/InputBounds.h"

#include "Platform/AtomicFile.h"
#include "CommonSources/StovaLib/FileTransferData.h"
#include "CommonSources/StovaLib/StovaArgumentFile.h"
#include "KavoraDaemon/ClassicDriver/KVClassicListFiles.h"
#include "KavoraDaemon/ClassicDriver/KVClassicProgress.h"
#include "KavoraDaemon/CoreOperation/KVOfflineLoginChecks.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCommandLine.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"
#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"
#include "KavoraDaemon/CoreOperation/KVDaemonKeptAside.h"
#include "KavoraDaemon/OperationInputs/KavoraRestorePaths.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "KavoraDaemon/CoreOperation/KavoraWifiSmallFileTransfer.h"
#include "CommonSources/Utility/ProxyController.h"
#include "KavoraDaemon/OperationManager/StovaBackupRestoreHandlerProtocol.h"
#include "KavoraDaemon/OperationManager/StovaEngineCommandLine.h"
#include "Platform/NoFollowFolder.h"
#include "KavoraDaemon/OperationManager/StovaOperationManagerEngine.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <csignal>

namespace {

// Retry waits: the daemon setting "EngineRetryWaitSeconds" in place of the
// first nine waits of a minute (tests shorten it); the last two wait at
// most ten seconds.
int retryWaitMsecs(bool late)
{
    const qint64 seconds = KavoraBandwidthThrottle::daemonPreferenceNumber(QStringLiteral("EngineRetryWaitSeconds"), 0, 60);
    return int(qMin<qint64>(seconds, late ? 10 : 60) * 1000);
}

} // namespace

StovaOperationManager::Engine &StovaOperationManager::engineFor(const KavoraProcessLib *runner)
{
    return runner == mEngineTwo->runner.get() ? *mEngineTwo : *mEngineOne;
}

bool StovaOperationManager::anyRetryMark() const
{
    return mEngineOne->retryFlag || mEngineTwo->retryFlag || mEngineOne->retryInProgress || mEngineTwo->retryInProgress;
}

void StovaOperationManager::clearRetryMarks()
{
    for (Engine *engine : {mEngineOne.get(), mEngineTwo.get()})
        engine->retryFlag = engine->retryInProgress = false;
}

void StovaOperationManager::holdEngines(bool held)
{
    for (Engine *e : {mEngineOne.get(), mEngineTwo.get()})
        if (e->isRunning() && !e->runner->pause(held))
            trace(QStringLiteral("Engine %1 could not be %2").arg(e->number).arg(held ? QStringLiteral("held") : QStringLiteral("let go on")));
}

void StovaOperationManager::stopEngines()
{
    mEngineTwo->runner->stopProcess();
    mEngineOne->runner->stopProcess();
}

void StovaOperationManager::stopAll()
{
    stopEngines();
    cleanUpSection();
}

// ================= lists and engine starts

bool StovaOperationManager::continueBackupOrRestoreForEngine(int number)
{
    // While the walk goes on, the list after the last one written is yet
    // to come: it is not passed over.
    if (!mFilesEnumerationDone && (!mListFiles || mBackupsetCountOnTheFly + 1 >= mListFiles->written()))
        return false;
    const qint64 next = ++mBackupsetCountOnTheFly;
    if (!mListFiles || next >= mListFiles->written() || !QFileInfo::exists(mListFiles->pathOf(next)))
        return false;
    Engine &e = engine(number);
    e.flyCount = next;
    e.small = false;
    e.backupFileList.clear();
    takeList(mListFiles->pathOf(next), number);
    return true;
}

bool StovaOperationManager::continueSmallFileList(int number)
{
    // Small files go once every other list is taken, so not before the walk
    // is over.
    if (!mFilesEnumerationDone || !mSmallListFiles || !mSmallFileTransfer || mSmallCountOnTheFly + 1 >= mSmallListFiles->written()
        || (mListFiles && mBackupsetCountOnTheFly + 1 < mListFiles->written()))
        return false;
    const qint64 next = ++mSmallCountOnTheFly;
    if (!mIsLessThan3MBBackupStarted) {
        mIsLessThan3MBBackupStarted = true;
        trace(QStringLiteral("Small files of the device backup start: %1 lists").arg(mSmallListFiles->written()));
    }
    Engine &e = engine(number);
    e.flyCount = next;
    e.small = true;
    e.backupFileList.clear();
    takeList(mSmallListFiles->pathOf(next), number);
    return true;
}

// A list that cannot become the engine's source leaves none: the engine's
// start then finds it missing and ends the run as failed, so its files are
// never counted as done.
void StovaOperationManager::takeList(const QString &list, int number)
{
    Engine &e = engine(number);
    settleExistingFiles(e);
    if (!setSourceFileContents(list, number)) {
        trace(QStringLiteral("The list %1 cannot become the source of engine %2").arg(list).arg(number));
        return;
    }
    guardExistingFiles(e, list);
}

void StovaOperationManager::setExistingFileChoice(KVExistingFileChoice::Choice choice)
{
    mExistingFiles = std::make_unique<KavoraRestoreExistingFiles>(choice);
    mKeptAside = KVDaemonKeptAside::recordFor(mMainController ? mMainController->profile() : QString());
    trace(QStringLiteral("Local files that differ from the restored copies: %1").arg(KVExistingFileChoice::name(choice)));
}

// The engine's source holds the list's entries without its root line; a
// drive's entry comes back below the restore folder under the path it was
// backed up from, by name alone when the items go back without paths. An
// account's entry comes back below the restore folder by its path below the
// root line (the older account type's client by what follows a "./" mark),
// by name alone below a list of full paths.
void StovaOperationManager::guardExistingFiles(Engine &e, const QString &list)
{
    if (!mExistingFiles || !mIsRestore)
        return;
    QStringList notes;
    QStringList targets;
    const KavoraEngineCredentials tool = owner();
    const bool read = tool.writeAsTool([&] {
        QByteArray data;
        QString refusal;
        if (!NoFollowFolder::readFileAt(e.source, &data, InputBounds::kMaxWorkListBytes, &refusal)) {
            if (!refusal.isEmpty())
                trace(QStringLiteral("[Restore] The source %1 is not read: %2").arg(e.source, refusal));
            return false;
        }
        using Placement = KavoraRestorePaths::Placement;
        const bool local = isLocalRestore();
        const Placement online = e.restoreRoot == KavoraRestorePaths::kFullPathMarker ? Placement::NameOnly
                                 : mIsOlderAccount                                   ? Placement::AfterMark
                                                                                     : Placement::BelowRoot;
        for (const QString &line : QString::fromUtf8(data).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            targets << (local ? KavoraRestorePaths::targetOfLine(mLocalRestorePaths.value(QLatin1Char('/') + line), mBackupSourceFolder,
                                                                 mRestoreWithoutPaths ? Placement::NameOnly : Placement::BelowRoot)
                              : KavoraRestorePaths::targetOfLine(line, mBackupSourceFolder, online));
        return true;
    });
    if (!read)
        return;
    // Written down, in root's own folder, before anything is kept aside;
    // the run keeps aside all the same when it cannot be.
    if (mKeptAside && !mKeptAside->add(targets))
        trace(QStringLiteral("[Restore] The folders of %1 could not be written down for the next start").arg(list));
    tool.writeAsTool([&] {
        notes = mExistingFiles->guard(list, targets);
        return true;
    });
    e.guardedList = list;
    for (const QString &note : std::as_const(notes))
        trace(QStringLiteral("[Restore] ") + note);
}

// Without her rights the list is not settled: it stays held by
// mExistingFiles, which keeps the record of its folders for the next start.
void StovaOperationManager::settleExistingFiles(Engine &e)
{
    if (!mExistingFiles || e.guardedList.isEmpty())
        return;
    KavoraRestoreExistingFiles::Settled settled;
    owner().writeAsTool([&] {
        settled = mExistingFiles->settle(e.guardedList);
        return true;
    });
    e.guardedList.clear();
    for (const QString &note : std::as_const(settled.notes))
        trace(QStringLiteral("[Restore] ") + note);
}

// The list becomes the engine's source file (a restore list without its
// first line, the folder its entries lie in); the folder is the engines'
// user's, so the move is made with that user's rights.
bool StovaOperationManager::setSourceFileContents(const QString &list, int number)
{
    Engine &e = engine(number);
    return owner().writeAsTool([&] {
        QFile::remove(e.source);
        if (!mIsRestore)
            return QFile::rename(list, e.source);
        QByteArray rest;
        QString reason;
        if (!NoFollowFolder::readFileAt(list, &rest, InputBounds::kMaxWorkListBytes, &reason)) {
            trace(QStringLiteral("[Restore] The list %1 is not taken: %2").arg(list, reason.isEmpty() ? QStringLiteral("it is gone") : reason));
            return false;
        }
        const qsizetype end = rest.indexOf('\n');
        e.restoreRoot = QString::fromUtf8(end < 0 ? rest : rest.left(end));
        rest = end < 0 ? QByteArray() : rest.mid(end + 1);
        // A working file of this run, as the list was: no wait for the disk.
        return AtomicFile::writeWorkingFile(e.source, rest) && QFile::remove(list);
    });
}

// The first start of an engine in a run: the run's clock starts with it.
void StovaOperationManager::StovafireBackupProcessForEngine(int number, qint64 list)
{
    trace(number == 1 ? QStringLiteral("Start Engine 1 ----FireBackupProcessForEngine ForFileCount : File_%1 ").arg(list)
                      : QStringLiteral("Start Engine 2 ----FireBackupProcessForEngine  ForFileCount : File_%1 ").arg(list));
    if (launchEngine(number, list) && !mElapsedTimer->isActive())
        mElapsedTimer->start();
}

// An engine again, on its next list or on the same one after a failed run:
// the run's clock and its end go on as they are. The error file of the run
// that ended goes first, so that its text is not read as the new run's.
void StovaOperationManager::StovaProcessLoadsharing(int number)
{
    Engine &e = engine(number);
    if (!e.errorFile.isEmpty())
        NoFollowFolder::removeFileAt(e.errorFile);
    trace(QStringLiteral("ProcessLoadsharing Engine %1 ForFileCount : %2 ").arg(number).arg(e.flyCount));
    launchEngine(number, e.flyCount);
}

bool StovaOperationManager::launchEngine(int number, qint64 list)
{
    Engine &e = engine(number);
    if (mMainController)
        mMainController->setEnginesStopped(true);
    const KavoraUserData &user = mMainController->UserObject();
    StovaEngineCommandLine::Inputs in;
    if (mIsRestore && isLocalRestore())
        in.kind = StovaEngineCommandLine::LocalRestore;
    else if (mIsRestore)
        in.kind = mIsDedupServer ? StovaEngineCommandLine::DedupOnlineRestore : StovaEngineCommandLine::OnlineRestore;
    else if (mIsLocalBackup)
        in.kind = StovaEngineCommandLine::LocalBackup;
    else
        in.kind = mIsDedupServer ? StovaEngineCommandLine::DedupOnlineBackup : StovaEngineCommandLine::OnlineBackup;
    in.restoreRoot = e.restoreRoot;
    in.restoreTarget = mBackupSourceFolder;
    in.tool = mTravineExecutorPath;
    in.sourceFile = e.source;
    // Small-file lists are numbered apart: their files are named apart.
    const QString part = e.small ? QStringLiteral("Wifi_%1").arg(list) : QString::number(list);
    if (e.small)
        in.smallFileDestination = mSmallFileTransfer->wifzAravevTempDestination();
    in.outputFile = QStringLiteral("%1OutData_%2.txt").arg(mBackupStovaTempPath, part);
    in.errorFile = QStringLiteral("%1ErrorData_%2.txt").arg(mBackupStovaTempPath, part);
    in.bandwidthFile = mBandwidthThrottleFilePath;
    in.cancelFile = mCheckForFile;
    in.operationFolder = mBackupStovaTempPath;
    in.proxyArgument = ProxyController().proxyArgument();
    in.portArgument = user.port();
    in.privateKey = user.encodedPrivKey();
    in.password = user.encodedPwd();
    in.defaultKey = user.isDefaultKeyAccount();
    if (in.kind == StovaEngineCommandLine::LocalBackup || in.kind == StovaEngineCommandLine::LocalRestore) {
        if (!KVOfflineLoginChecks::createTempCheckSums(user.userName()))
            trace(QStringLiteral("The offline sign-in check files of %1 could not be written").arg(user.userName()));
        in.vouchedOffline = KVOfflineLoginChecks::validateCheckSums(user.userName());
    }
    in.dedupAccount = mIsDedupServer;
    in.user = user.userName();
    in.server = user.stovaServerIP();
    in.sourceRoot = mPerformRelativeOperation ? mBackupSourceFolder : QStringLiteral("/");
    in.destination = mDestinationPath;
    in.nickName = mDestinationPath.mid(1);
    in.deviceId = user.deviceID();
    if (mIsOlderAccount) {
        in.kind = StovaEngineCommandLine::RsyncRestore;
        in.loginName = user.loggedUserName();
        in.rsyncPort = user.port().mid(int(qstrlen("--port=")));
        in.tunnel = user.isSSL();
    }
    e.errorFile = in.errorFile;
    e.errorSeen = false;
    e.errorRead.clear();
    const QStringList line = StovaEngineCommandLine::arguments(in);
    QMap<QString, QString> environment{{QStringLiteral("SHELL"), QStringLiteral("/bin/sh")}};
    QStringList command = line;
    if (mIsOlderAccount) {
        // The rsync-style client takes its arguments as they are and its
        // password from its environment.
        environment.insert(QStringLiteral("RSYNC_PASSWORD"), mMainController->UserObject().loggedPassword());
    } else {
        // Everything but the secrets goes into an argument file the
        // engines' user owns; the secrets go into files only that user can
        // read.
        QStringList rest = line.mid(1);
        const QString argumentFile = QStringLiteral("%1ArgData_%2.txt").arg(mBackupStovaTempPath, part);
        command = KavoraEngineCommandLine::createUTF8CommandArguments(rest, in.tool, argumentFile, owner());
        if (!KavoraEngineCommandLine::writeArgumentFile(rest, argumentFile, owner()))
            command.clear();
    }
    const bool listThere = QFileInfo::exists(e.source);
    if (!listThere || command.isEmpty()) {
        trace(listThere ? QStringLiteral("Engine %1 not started: its argument file cannot be written").arg(number)
                        : QStringLiteral("ProcessLoadSharingForEngine: %1 source file not exist").arg(number));
        if (mMainController)
            mMainController->setEnginesStopped(false);
        // Nothing would ever end the run: its list would stay undone and
        // the run wait for an engine that never ran.
        failRun(QStringLiteral("Unexpected error"));
        return false;
    }
    const KavoraEngineCredentials credentials = owner();
    KavoraProcessLib *runner = e.runner.get();
    runner->setCredentials({credentials.uid(), credentials.gid(), credentials.groups()});
    // Killed with the daemon, as the core operations' tools are.
    runner->setParentDeathSignal(SIGKILL);
    // A backup is background work and yields to the user's programs; a
    // restore is what the user waits for and runs at normal priority.
    runner->setBackgroundPriority(!mIsRestore);
    runner->setWorkingDirectory(mBackupStovaTempPath);
    runner->setEnvironment(environment);
    runner->setOutDataText(in.outputFile);
    runner->setErrorDataText(in.errorFile);
    runner->setServerName(in.server);
    runner->setArguments(command);
    // An older account's client is held by its process group, which takes
    // in the rsync it runs.
    runner->setOwnProcessGroup(mIsOlderAccount);
    runner->startProcess();
    e.awaitingEnd = true;
    // A list started while the run is paused waits with the others.
    if (mIsOlderAccount && mPauseState)
        runner->pause(true);
    trace(StovaArgumentFile::traceText(line));
    return true;
}

void StovaOperationManager::RetryEngine(int number)
{
    Engine &e = engine(number);
    if (!e.retryInProgress)
        return;
    e.retryInProgress = false;
    if (!mDelegate)
        return;
    mDelegate->operationStartedRetrying(this);
    trace(QStringLiteral("StovaProcessLoadsharing : Retry Engine %1").arg(number));
    StovaProcessLoadsharing(number);
}

// ================= progress

void StovaOperationManager::updateProgress(const QString &output, KavoraProcessLib *runner)
{
    Engine &e = engineFor(runner);
    if (output.isEmpty() || mIsBackupCancel)
        return;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (e.small) {
            stageSmallFile(line, e);
            continue;
        }
        QVariantMap record{{QStringLiteral("totalFileCount"), QString::number(mTotalFileCount)}};
        takeProgressLine(line, e, record);
        if (record.contains(QStringLiteral("filename")) && mDelegate)
            mDelegate->operationDidReceiveData(record, this);
    }
}

void StovaOperationManager::takeProgressLine(const QString &line, Engine &e, QVariantMap &record)
{
    if (line.size() < KVClassicProgress::kShortestLine)
        return;
    FileTransferData parsed;
    if (TRSYNCParser::ParseLineStr(line, &parsed, mIsRestore ? 7 : 0) != TRSYNCParser::Parsed) {
        trace(QStringLiteral("(updateProgress) Parsing failed FOR = %1\n").arg(line));
        return;
    }
    // A line of the engine's list: its retry, if it had one, has worked.
    e.retryFlag = false;
    record.insert(QStringLiteral("fileTransferedStatus"), QStringLiteral("Inprogress"));
    const QString name = parsed.fname();
    if (name.isEmpty() || name == QLatin1String("(null)"))
        return;
    const QString path = name.startsWith(QLatin1Char('/')) || mIsRestore ? name : QLatin1Char('/') + name;
    const QString mode = KVClassicProgress::transferModeLabel(parsed.trf_type().trimmed(), mIsRestore);
    const quint64 size = parsed.size().trimmed().toULongLong();
    const bool inSync = mode == QLatin1String("[Sync File]") || mode.isEmpty();
    const bool counted = mTotalSyncFileList.contains(path) || mEngineOne->backupFileList.contains(path)
                         || mEngineTwo->backupFileList.contains(path);
    if (inSync) {
        if (!counted) {
            ++mIncSuccessCount;
            mTotalSyncFileList.insert(path);
            mTotalSyncSize += size;
        }
        record.insert(QStringLiteral("fileTransferedStatus"), QStringLiteral("Done"));
    } else if (parsed.per().trimmed().toDouble() >= 100.0) {
        if (!counted) {
            ++mSuccessCount;
            mTotalBackedupSize += size;
            e.backupFileList.insert(path);
        }
        record.insert(QStringLiteral("fileTransferedStatus"), QStringLiteral("Done"));
    }
    const quint64 done = qMin(mTotalSyncSize + mTotalBackedupSize, mTotalBytes);
    const double percent = mTotalBytes > 0 ? double(done) * 100.0 / double(mTotalBytes) : 0;
    if (percent >= 100.0)
        clearRetryMarks();
    record.insert(QStringLiteral("filename"), path);
    record.insert(QStringLiteral("filesize"), TRUtility::formatedFileSizeAsString(size));
    record.insert(QStringLiteral("tansferMode"), inSync ? QStringLiteral("[Sync File]") : mode);
    record.insert(QStringLiteral("Remotefilesize"), parsed.size());
    record.insert(QStringLiteral("fileSizeInBytes"), size);
    record.insert(QStringLiteral("RemoteCumulativeSize"), QString::number(done));
    record.insert(QStringLiteral("RemotePercentage"), QString::number(int(percent)));
    record.insert(QStringLiteral("percentage"), QString::number(int(percent)));
    record.insert(QStringLiteral("cumulativetransfersize"), TRUtility::formatedFileSizeAsString(done));
    record.insert(QStringLiteral("totalsize"), mTotalBytes);
    record.insert(QStringLiteral("RemoteTotalSize"), QString::number(mTotalBytes));
    if (!parsed.rate_trf().isNull()) {
        // The tool's own speed text, as it says it (also "0.00kB/s").
        const QString speed = parsed.rate_trf().trimmed();
        record.insert(QStringLiteral("speed"), speed);
        record.insert(QStringLiteral("RemoteTransferSpeed"), speed);
        record.insert(QStringLiteral("transferSpeed"), QStringLiteral("%1 out of %2")
                                                           .arg(TRUtility::formatedFileSizeAsString(done),
                                                                TRUtility::formatedFileSizeAsString(mTotalBytes)));
    }
    const double elapsed = qMax(1.0, double(mStartTime.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0 - mTotalPausedTime);
    const qint64 left = done > 0 ? qint64(double(mTotalBytes - done) * elapsed / double(done)) : 0;
    record.insert(QStringLiteral("estimatedTime"), KVDisplayFormat::duration(left));
    record.insert(QStringLiteral("elapsedtime"), mElapsedTime);
    record.insert(QStringLiteral("VersionNumber"), parsed.file_ver().isNull() ? QStringLiteral("-1") : parsed.file_ver());
    record.insert(QStringLiteral("currentFilePercent"), parsed.per().trimmed());
    if (mIsLocalBackup) {
        // Where the copy lies on the drive, for the drive's own database.
        record.insert(QStringLiteral("folderID"), parsed.folder_id().trimmed());
        record.insert(QStringLiteral("encFilename"), parsed.enc_name().trimmed());
        record.insert(QStringLiteral("mpcName"), parsed.mpc().trimmed());
        record.insert(QStringLiteral("checkSum"), parsed.chk().trimmed());
    }
}

// ================= errors

bool StovaOperationManager::handleCritialErrors(const QString &text)
{
    if (mCriticalErrorCalledOnce)
        return true;
    const StovaErrorLines::Code code = StovaErrorLines::criticalCode(text);
    if (code == StovaErrorLines::NoCode)
        return false;
    mErrorCode = code;
    mCriticalErrorCalledOnce = true;
    mIsBackupRunning = false;
    if (mDelegate)
        mDelegate->operationDidFailWithError(StovaErrorLines::errorDescription(text), this);
    return true;
}

void StovaOperationManager::getError(const QString &text, KavoraProcessLib *runner)
{
    using StovaErrorLines::Outcome;
    Engine &e = engineFor(runner);
    e.errorSeen = true;
    e.errorRead << text;
    // The whole text goes to the session's errors below; root's trace takes
    // its head.
    trace(InputBounds::traced(text), false);
    const StovaErrorLines::InFlight found = StovaErrorLines::classifyInFlight(
        text, runner->terminationStatus(), mIsRestore, mIsBackupCancel, mCriticalErrorCalledOnce, mErrorCode);
    mIsInCorrectPassword = mIsInCorrectPassword || found.passwordMismatch;
    switch (found.outcome) {
    case Outcome::Ignore:
        return;
    case Outcome::EncryptionKey:
        mIsInCorrectEncryptionKey = true;
        ++mFailureCount;
        return;
    case Outcome::QuotaExceeded:
        mStovaQuotaExceeded = true;
        stopEngines();
        return;
    case Outcome::Critical:
        handleCritialErrors(text.trimmed());
        return;
    case Outcome::AccountStop:
        mAccountUnderMaintenance = mAccountUnderMaintenance || found.underMaintenance;
        mAccountBlocked = mAccountBlocked || found.blocked;
        mSpaceErrFlag = mSpaceErrFlag || found.noSpace;
        mIsUnauthorizedUser = mIsUnauthorizedUser || found.unauthorized;
        return;
    case Outcome::FileFailure:
        ++mFailureCount;
        break;
    case Outcome::Report:
        mFailureCount += found.known.fileFailures;
        if (found.known.code != StovaErrorLines::NoCode)
            mErrorCode = found.known.code;
        mIsUnauthorizedUser = mIsUnauthorizedUser || found.unauthorized;
        break;
    case Outcome::EngineError:
        e.retryFlag = e.retryInProgress = true;
        trace(QStringLiteral("Engine %1 encountered an error  - (%2) ").arg(e.number == 1 ? QStringLiteral("one") : QStringLiteral("two"), InputBounds::traced(text)));
        break;
    }
    reportError(text, e);
}

// Each file named in the text is reported once to the session controller;
// a text without file names is reported by its reason.
void StovaOperationManager::reportError(const QString &text, Engine &e)
{
    if (e.errorText.contains(text))
        return;
    InputBounds::appendWithin(e.errorText, text);
    if (!mDelegate)
        return;
    const QList<StovaErrorLines::FileEntry> entries = StovaErrorLines::fileEntries(text);
    for (const StovaErrorLines::FileEntry &entry : entries) {
        mDelegate->operationDidReceiveErrors(
            QStringLiteral("Error Info: [%1] %2 %3").arg(TRUtility::getSessionLogTime().toUpper(), entry.path, entry.reason),
            entry.path, this);
        skipVanishedFile(entry, e);
    }
    if (!entries.isEmpty())
        return;
    const QString reason = StovaErrorLines::errorDescription(text.trimmed());
    if (reason != QLatin1String("Error: some files could not be transferred"))
        mDelegate->operationDidReceiveErrors(reason, QString(), this);
}

// A file of a backup that went away after the listing was neither backed
// up nor failed: it leaves the files considered, so that the summary's
// counts add up. The whole set is listed before the engines start, so the
// file has been counted already.
void StovaOperationManager::skipVanishedFile(const StovaErrorLines::FileEntry &entry, Engine &e)
{
    if (mIsRestore || mUserType > 2 || !StovaErrorLines::isMissingFileReason(entry.reason)
        || e.filesToBeSkipped.contains(entry.path))
        return;
    e.filesToBeSkipped.insert(entry.path);
    if (mTotalFileCount > 0)
        --mTotalFileCount;
}

// When an engine's process has ended: what its error file holds (the runner
// keeps it only when work files are kept; its text went through the
// reading above meanwhile), and whether the run ended without a word.
void StovaOperationManager::parseErrorFileforEngine(Engine &e)
{
    QString text;
    owner().writeAsTool([&] {
        QByteArray data;
        QString refusal;
        if (NoFollowFolder::readFileAt(e.errorFile, &data, InputBounds::kMaxFileBytes, &refusal))
            text = QString::fromUtf8(data);
        else if (!refusal.isEmpty())
            trace(QStringLiteral("The error file %1 of engine %2 is not read: %3").arg(e.errorFile).arg(e.number).arg(refusal));
        NoFollowFolder::removeFileAt(e.errorFile);
        return true;
    });
    // A kept error file still holds what was read while the tool ran, and
    // counted then: only the rest is new.
    for (const QString &seen : std::as_const(e.errorRead))
        if (const qsizetype at = text.indexOf(seen); at >= 0)
            text.remove(at, seen.size());
    const int status = e.runner->terminationStatus();
    // A tool killed or failed without any error text (a signal, a lost
    // network the runner kept back) did not finish its list: it runs it
    // again rather than count those files as done.
    if ((status != 0 || e.runner->crashed()) && !e.errorSeen && text.trimmed().isEmpty() && !mBackupStopped) {
        e.retryFlag = e.retryInProgress = true;
        trace(QStringLiteral("Engine %1 ended with status %2 without an error text; its list runs again").arg(e.number).arg(status));
        return;
    }
    if (text.trimmed().isEmpty() || mIsBackupCancel)
        return;
    trace(InputBounds::traced(text.trimmed()));
    const StovaErrorLines::EngineEnd found = StovaErrorLines::classifyEngineEnd(text, !mIsRestore, mErrorCode);
    if (found.underMaintenance || found.blocked || found.noSpace) {
        mAccountUnderMaintenance = mAccountUnderMaintenance || found.underMaintenance;
        mAccountBlocked = mAccountBlocked || found.blocked;
        mSpaceErrFlag = mSpaceErrFlag || found.noSpace;
        clearRetryMarks();
    }
    mIsUnauthorizedUser = mIsUnauthorizedUser || found.unauthorized;
    mFailureCount += found.fileFailures;
    if (found.engineError) {
        e.retryFlag = e.retryInProgress = true;
        trace(QStringLiteral("Engine %1 encountered an error in parseErrorFileForOnlineBackup  - (%2) ").arg(e.number == 1 ? QStringLiteral("one") : QStringLiteral("two"), InputBounds::traced(text)));
    }
    e.errorText.remove(text);
    InputBounds::appendWithin(e.errorText, text + QLatin1Char('\n'));
}

// The run's collected error text, read once at its end for the account
// conditions that are only known from the whole text.
void StovaOperationManager::parseError()
{
    const QString text = mEngineOne->errorText + QLatin1Char('\n') + mEngineTwo->errorText;
    mEngineOne->errorText.clear();
    mEngineTwo->errorText.clear();
    const StovaErrorLines::EndOfRun found = StovaErrorLines::classifyEndOfRun(text);
    mIsUnauthorizedUser = mIsUnauthorizedUser || found.unauthorized;
    if (found.code != StovaErrorLines::NoCode)
        mErrorCode = found.code;
    mAccountUnderMaintenance = mAccountUnderMaintenance || found.code == StovaErrorLines::UnderMaintenance;
    mFailureCount += found.fileFailures;
    mVerificationFailedCount += found.verificationFailures;
}

// ================= an engine's end

void StovaOperationManager::processFinishedOfEngine(KavoraProcessLib *runner)
{
    Engine &e = engineFor(runner);
    Engine &other = e.number == 1 ? *mEngineTwo : *mEngineOne;
    e.awaitingEnd = false;
    if (mMainController)
        mMainController->setEnginesStopped(false);
    if (mRetriesExhaustedCleanup || mCleanupCalledOnce) {
        removeStagingAreaOnceIdle(&e);
        settleExistingFilesOnceIdle(&e);
        return;
    }
    if (mIsBackupCancel || mAccountUnderMaintenance) {
        stopAll();
        return;
    }
    if (!mSpaceErrFlag && !mAccountBlocked && !mIsUnauthorizedUser)
        parseErrorFileforEngine(e);
    if (mAccountUnderMaintenance || mStovaQuotaExceeded || mSpaceErrFlag || mAccountBlocked || mIsUnauthorizedUser
        || mBackupStopped) {
        stopAll();
        return;
    }
    int &count = e.number == 1 ? mRetryCountEngine1 : mRetryCountEngine2;
    const int otherCount = e.number == 1 ? mRetryCountEngine2 : mRetryCountEngine1;
    // A line read after the error that asked for the retry took the flag
    // back, yet the tool still ended in failure: its list was not done, so
    // the retry stands (else the run would end as a success short of files).
    if (e.retryInProgress && runner->terminationStatus() != 0)
        e.retryFlag = true;
    if (e.retryFlag && count <= 10) {
        const int made = count++;
        if (made <= 8 || (otherCount >= 1 && otherCount <= 9)) {
            const bool late = made > 8;
            trace(late ? QStringLiteral("Retrying Engine %1 retyTime = 10 RetryCount = %2").arg(e.number).arg(count)
                       : QStringLiteral("Retrying Engine %1 RetryCount = %2").arg(e.number).arg(count));
            e.retryInProgress = true;
            QTimer::singleShot(retryWaitMsecs(late), this, [this, number = e.number, run = mRun] {
                if (run == mRun && !mIsBackupCancel)
                    RetryEngine(number);
            });
            return;
        }
        trace(QStringLiteral("Engine %1 (Retry count exceeded) Calling cleanup Section RetryCount = %2").arg(e.number).arg(count));
        mRetriesExhaustedCleanup = true;
        stopAll();
        return;
    }
    // No retry follows this end: an error mark that a later line of the
    // engine took back holds neither the next list nor the run's end.
    e.retryInProgress = false;
    trace(QStringLiteral("mRetryCountEngine1 = %1 | mRetryCountEngine2 = %2 | mBackupsetFileCount: %3 | mBackupsetCountOnTheFly: %4")
              .arg(mRetryCountEngine1)
              .arg(mRetryCountEngine2)
              .arg(mListFiles ? mListFiles->written() : 0)
              .arg(mBackupsetCountOnTheFly),
          false);
    // An engine whose retries are used up takes no further list.
    if (!e.retryFlag && (continueBackupOrRestoreForEngine(e.number) || continueSmallFileList(e.number))) {
        trace(QStringLiteral("StovaProcessLoadsharing Backup : Normal"));
        StovaProcessLoadsharing(e.number);
        return;
    }
    // Without a list the engine waits for the walk's next one (handOutLists).
    if (mFilesEnumerationDone && !other.isRunning() && !other.retryInProgress && !e.retryInProgress)
        finishOnceIdle();
}

void StovaOperationManager::handOutLists()
{
    if (mCleanupCalledOnce || mIsBackupCancel || mBackupStopped)
        return;
    // An engine that could not be started leaves the run as it is, never
    // ended as though its list were done.
    bool launched = false;
    for (int number : {1, 2}) {
        Engine &e = engine(number);
        // An engine that could not start has ended the run.
        if (mCleanupCalledOnce)
            return;
        if ((number == 2 && !mShouldStartEngineTwo) || e.isBusy() || e.retryInProgress || e.retryFlag)
            continue;
        // An engine's first list starts the run's clock; a later one is the
        // next list of an engine that waited for it.
        const bool first = e.flyCount < 0;
        if (!continueBackupOrRestoreForEngine(number) && !continueSmallFileList(number))
            continue;
        launched = true;
        if (first)
            StovafireBackupProcessForEngine(number, e.flyCount);
        else
            StovaProcessLoadsharing(number);
    }
    if (!launched && mFilesEnumerationDone && !mEngineOne->isBusy() && !mEngineTwo->isBusy() && !anyRetryMark())
        finishOnceIdle();
}

void StovaOperationManager::finishOnceIdle()
{
    if (mCleanupCalledOnce)
        return;
    mIsBackupRunning = false;
    if (waitForSmallFiles())
        return;
    trace(QStringLiteral("CleanUpSection Normal 6"));
    cleanUpSection();
}

// ================= small files of a device backup

void StovaOperationManager::setSmallFileTransfer(std::unique_ptr<KavoraWifiSmallFileTransfer> transfer, bool recordsOnDevice)
{
    mSmallFileTransfer = std::move(transfer);
    mSmallFilesRecordedOnDevice = recordsOnDevice;
}

void StovaOperationManager::stageSmallFile(const QString &line, Engine &e)
{
    if (line.size() < KVClassicProgress::kShortestLine)
        return;
    FileTransferData parsed;
    if (TRSYNCParser::ParseLineStr(line, &parsed, 0) != TRSYNCParser::Parsed)
        return;
    const QString name = parsed.fname();
    if (name.isEmpty() || name == QLatin1String("(null)"))
        return;
    const QString mode = KVClassicProgress::transferModeLabel(parsed.trf_type().trimmed(), false);
    if (mode == QLatin1String("[Sync File]") || mode.isEmpty()) {
        // Already on the device: nothing to bring there.
        QVariantMap record{{QStringLiteral("totalFileCount"), QString::number(mTotalFileCount)}};
        takeProgressLine(line, e, record);
        if (record.contains(QStringLiteral("filename")) && mDelegate)
            mDelegate->operationDidReceiveData(record, this);
        return;
    }
    if (parsed.per().trimmed().toDouble() != 100.0)
        return;
    KavoraCoreOperationProgressModel file;
    file.filename = name;
    file.folderID = parsed.folder_id().trimmed();
    file.encFilename = parsed.enc_name().trimmed();
    file.mpcName = parsed.mpc().trimmed();
    file.checkSum = parsed.chk().trimmed();
    file.filesize = parsed.size().trimmed().toDouble();
    file.fileVersionNumber = parsed.file_ver().isNull() ? QStringLiteral("1") : parsed.file_ver();
    file.fileTransferedStatus = QStringLiteral("Done");
    mSmallFileTransfer->engineDidRecieveProgressForFileData(file, {{QStringLiteral("stovaLine"), line}});
}

// The device has the file now: it counts as one of engine one's.
void StovaOperationManager::smallFileOnDevice(const KavoraCoreOperationProgressModel &, const QVariantMap &engineDetails)
{
    const QString line = engineDetails.value(QStringLiteral("stovaLine")).toString();
    QMetaObject::invokeMethod(this, [this, line, run = mRun] {
        if (run == mRun)
            updateWifzAravevProgress(line);
    }, Qt::QueuedConnection);
}

void StovaOperationManager::updateWifzAravevProgress(const QString &text)
{
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (mIsBackupCancel)
            return;
        QVariantMap record{{QStringLiteral("totalFileCount"), QString::number(mTotalFileCount)},
                           {QStringLiteral("wifiReport"), true}};
        takeProgressLine(line, *mEngineOne, record);
        if (mSmallFilesRecordedOnDevice)
            record.insert(QStringLiteral("recordedOnDevice"), true);
        if (record.contains(QStringLiteral("filename")) && mDelegate)
            mDelegate->operationDidReceiveData(record, this);
    }
}

void StovaOperationManager::smallFileError(const KavoraOperationErrorDataModel &record, const QVariantMap &)
{
    // A file the device did not take names itself; a device-wide error
    // names none.
    const QString text = record.errorDescription;
    const QString name = record.errorFileName;
    QMetaObject::invokeMethod(this, [this, text, name, run = mRun] {
        if (run != mRun || mIsBackupCancel)
            return;
        ++mFailureCount;
        if (mDelegate)
            mDelegate->operationDidReceiveErrors(QStringLiteral("[Error Info] error in transfer to device : %1").arg(text), name, this);
    }, Qt::QueuedConnection);
}

void StovaOperationManager::smallFileTransferCompleted()
{
    QMetaObject::invokeMethod(this, &StovaOperationManager::checkForOperationFinish, Qt::QueuedConnection);
}

void StovaOperationManager::smallFileTrace(const QString &text)
{
    trace(text);
}

bool StovaOperationManager::waitForSmallFiles()
{
    if (!mSmallFileTransfer || !mIsLessThan3MBBackupStarted || mIsBackupCancel)
        return false;
    if (!mSmallEnginesDone) {
        mSmallEnginesDone = true;
        // The last batch closes; what is still under way is waited for.
        mSmallFileTransfer->enginesDidCompleteProcessing();
    }
    if (mSmallFileTransfer->didCompleteTransfer())
        return false;
    trace(QStringLiteral("The engines are done; the small files still go to the device"));
    mCleanupTimer->start();
    return true;
}

// Copies of the user's files do not outlive the run; the staging area is
// the user's, removed with her rights.
bool StovaOperationManager::enginesIdle(const Engine *finished) const
{
    for (const Engine *e : {mEngineOne.get(), mEngineTwo.get()})
        if (e != finished && e->isRunning())
            return false;
    return true;
}

// A stopped engine may still write a copy over a local file: its lists are
// settled once it has ended.
void StovaOperationManager::settleExistingFilesOnceIdle(const Engine *finished)
{
    if (!mExistingFiles || !mCleanupCalledOnce || !enginesIdle(finished))
        return;
    for (Engine *e : {mEngineOne.get(), mEngineTwo.get()})
        settleExistingFiles(*e);
    // Every list is settled: the record of their folders goes. While one
    // is still held (its settling could not run) it stays for the daemon's
    // next start.
    if (mExistingFiles->guardedLists() == 0 && mKeptAside)
        mKeptAside->drop();
}

void StovaOperationManager::removeStagingAreaOnceIdle(const Engine *finished)
{
    if (!mSmallFileTransfer || !mCleanupCalledOnce || !enginesIdle(finished))
        return;
    const QString staging = mSmallFileTransfer->wifzAravevTempDestination();
    owner().writeAsTool([&staging] {
        KavoraWifiSmallFileTransfer::removeStagingArea(staging);
        return true;
    });
}

void StovaOperationManager::checkForOperationFinish()
{
    if (!mSmallEnginesDone || mCleanupCalledOnce || mEngineOne->isRunning() || mEngineTwo->isRunning())
        return;
    if (!mSmallFileTransfer->didCompleteTransfer() && !mIsBackupCancel)
        return;
    trace(QStringLiteral("CleanUpSection after the device took the small files"));
    cleanUpSection();
}
