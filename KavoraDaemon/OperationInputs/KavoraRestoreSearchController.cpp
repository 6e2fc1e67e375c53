#include "KavoraDaemon/OperationInputs/KavoraRestoreSearchController.h"

#include "Platform/InputBounds.h"

#include "Platform/ChildProcess.h"
#include "Platform/DetachedThreads.h"
#include "Platform/KVProfileAccess.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCommandLine.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"
#include "KavoraDaemon/OperationInputs/KavoraKeptSearchAnswers.h"
#include "KavoraDaemon/OperationInputs/KavoraLocalRestoreDatabase.h"
#include "KavoraDaemon/OperationInputs/KavoraMainQueue.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/CoreOperation/KavoraOperationErrorTexts.h"
#include "CommonSources/StovaLib/KavoraProcessLib.h"
#include "KavoraDaemon/OperationInputs/KavoraRestorePaths.h"
#include "KavoraDaemon/OperationInputs/KavoraRestoreSearchData.h"
#include "KavoraDaemon/OperationInputs/KavoraSearchControllerDelegateProtocol.h"
#include "KavoraDaemon/CoreOperation/KavoraStunnelClient.h"
#include "KavoraDaemon/CoreOperation/KavoraUniversalErrorParserController.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"
#include "Platform/NoFollowFolder.h"
#include "CommonSources/StovaLib/StovaFileListHandler.h"
#include "CommonSources/StovaLib/StovaRetryRule.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStringTokenizer>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kUserFolderId = 58;
constexpr int kLocalDatabaseFolderId = 77;
const QString kPasswordOption = QStringLiteral("--password-file=");
const QString kPrivateKeyOption = QStringLiteral("--pvt-key=");
const QString kUnreachable = QStringLiteral("Reason: Unable to connect to server.");

// The record of one storage-tool search line: the keys in their fixed
// order, up to the first field the line did not carry.
QVariantMap storageRecord(const StovaFileListHandler &line, const QString &fileName)
{
    QVariantMap record{{QStringLiteral("FileName"), fileName}};
    const QList<QPair<QString, QString>> fields = {{QStringLiteral("VersionInfo"), line.fileVersion()},
                                                   {QStringLiteral("FileSize"), line.fileSize()},
                                                   {QStringLiteral("FileModificationDate"), line.modificationTime()},
                                                   {QStringLiteral("ThumbnailStatus"), line.thumbnail()},
                                                   {QStringLiteral("InTrash"), line.inTrash()},
                                                   {QStringLiteral("RefId"), line.refId()}};
    for (const auto &field : fields) {
        if (field.second.isNull())
            break;
        record.insert(field.first, field.second);
    }
    return record;
}

} // namespace

KavoraRestoreSearchController::KavoraRestoreSearchController(std::shared_ptr<KavoraUserData> user)
    : mUser(user ? std::move(user) : std::make_shared<KavoraUserData>()),
      mErrorParser(std::make_unique<KavoraUniversalErrorParserController>())
{
    mCommandExeOfProccessLib = new KavoraProcessLib(this);
    mCommandExeOfProccessLib->setCumulativeSizeForSession(0.0);
    mCommandExeOfProccessLib->setCumulativeSizeTillPrevSession(0.0);
    mCommandExeOfProccessLib->setCumalativeIncrimaentalSkipSize(0.0);
    mCommandExeOfProccessLib->setCumulativeIncrimaentalSkipSizeTillPrevSession(0.0);
    mCommandExeOfProccessLib->setOutputReadLimit(kListingReadBytes);
    // The listing lies in the profile's user's folder: past a size no
    // account's listing reaches, the search fails rather than read on.
    mCommandExeOfProccessLib->setOutputBound(InputBounds::kMaxListingBytes);
    // The first lists, and their engines, start while the tool still lists.
    mCommandExeOfProccessLib->setReadsAsWritten(true);
    if (const QCoreApplication *application = QCoreApplication::instance(); application && !KavoraMainQueue::isMainThread())
        mCommandExeOfProccessLib->moveToThread(application->thread());
    mErrorParser->setDelegate(this);
    trace(QStringLiteral("Initilaize restore search controller"));
}

KavoraRestoreSearchController::~KavoraRestoreSearchController()
{
    delete mCommandExeOfProccessLib;
    removeOwnSecretFiles();
}

// The names are the profile's, not this search's: a search deleted late on
// the main queue must not take the files of the profile's next search.
void KavoraRestoreSearchController::removeOwnSecretFiles()
{
    if (!mHoldsSecretFiles.exchange(false))
        return;
    KavoraEngineCommandLine::removeSecretFiles(searchWorkFolder() + QStringLiteral("ArgData.txt"),
                                               KavoraEngineCredentials::forProfile(mKVSupportFileManger.profile()));
}

void KavoraRestoreSearchController::deleteOnMainThread(KavoraRestoreSearchController *search)
{
    if (!search)
        return;
    search->mDelegateObj = nullptr;
    KavoraMainQueue::run([search] { delete search; });
}

void KavoraRestoreSearchController::onRunnerThread(std::function<void()> work) const
{
    KavoraProcessLib *runner = mCommandExeOfProccessLib;
    if (QThread::currentThread() == runner->thread())
        work();
    else
        QMetaObject::invokeMethod(runner, std::move(work), Qt::QueuedConnection);
}

void KavoraRestoreSearchController::trace(const QString &text) const
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(text, true);
}

void KavoraRestoreSearchController::setProcessTimingMsecs(int readInterval)
{
    KavoraProcessLib *runner = mCommandExeOfProccessLib;
    onRunnerThread([runner, readInterval] { runner->setTimingMsecs(readInterval); });
}

void KavoraRestoreSearchController::setListingReadBytes(qint64 bytes)
{
    KavoraProcessLib *runner = mCommandExeOfProccessLib;
    onRunnerThread([runner, bytes] { runner->setOutputReadLimit(bytes); });
}

bool KavoraRestoreSearchController::isDedupAccount() const
{
    const int type = KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices()->typeOfUser(mUser->userName());
    return type == 1 || type == 2;
}

int KavoraRestoreSearchController::detailedType() const
{
    KavoraSearchControllerDelegateProtocol *delegate = mDelegateObj;
    const auto operation = delegate ? delegate->searchOperationData() : nullptr;
    return operation ? operation->operationDetailedType() : 0;
}

QString KavoraRestoreSearchController::searchWorkFolder() const
{
    return mKVSupportFileManger.pathForApplicationFile(kUserFolderId) + QStringLiteral("/Operation/RestoreSearch/");
}

QString KavoraRestoreSearchController::localDatabasePath() const
{
    const QString folder = mKVSupportFileManger.pathForApplicationFile(kLocalDatabaseFolderId);
    // A deduplicated account's drive keeps a database per computer: the one
    // whose folder the restored path starts with.
    if (isDedupAccount())
        return LocalKavoraDBManager::dedupDatabaseFolder(folder, LocalKavoraDBManager::computerOfStoredPath(mRootPath))
               + mUser->userName() + QStringLiteral(".trenc");
    return QDir::cleanPath(QStringLiteral("%1/%2.trenc").arg(folder, mUser->userName()));
}

// ================= the online search's command line

QString KavoraRestoreSearchController::remoteArgument() const
{
    return QStringLiteral("%1@%2::home/%3%4").arg(mUser->userName().toLower(), mUser->stovaServerIP(), mRootPath, mSearchkey);
}

QStringList KavoraRestoreSearchController::searchArguments() const
{
    return mIsStova ? storageSearchArguments() : rsyncSearchArguments();
}

QStringList KavoraRestoreSearchController::storageSearchArguments() const
{
    const QString folder = searchWorkFolder();
    const QString out = QStringLiteral("--o=%1OutData.txt").arg(folder);
    const QString err = QStringLiteral("--e=%1ErrorData.txt").arg(folder);
    const QString pwd = kPasswordOption + mUser->encodedPwd();
    const QString key = kPrivateKeyOption + mUser->encodedPrivKey();
    const QString device = QStringLiteral("--device-id=%1").arg(mUser->deviceID());
    const QString port = mUser->port();
    const QString proxy = mProxyArgument == QLatin1String("--proxy=") ? QString() : mProxyArgument;
    const QString remote = remoteArgument();
    const QString retry = mShouldUseNewArguments ? QStringLiteral("--search-criteria=2") : QString();
    const bool dedup = isDedupAccount();
    const int type = detailedType();
    const QStringList common = {QStringLiteral("--timeout=900"), QStringLiteral("--case"), QStringLiteral("--xml-output"),
                                QStringLiteral("--encode"), QStringLiteral("--search")};
    QStringList tail;
    if (mIsFolderVersionRestore) {
        tail = common + QStringList{QStringLiteral("--file"), QStringLiteral("--prv-versions=%1").arg(mFolderVersion), proxy, pwd, key};
        if (dedup)
            tail << device;
        tail << out << err << port << remote;
    } else if (dedup && type == 3) {
        tail = common + QStringList{QStringLiteral("--trash"), proxy, retry, out, err, pwd, key, device, port, remote};
    } else if (dedup && type == 5) {
        KavoraSearchControllerDelegateProtocol *delegate = mDelegateObj;
        const QString end = delegate ? delegate->snapShotEndDate() : QString();
        tail = {QStringLiteral("--timeout=900"), QStringLiteral("--all"), QStringLiteral("--xml-output"),
                QStringLiteral("--encode"), QStringLiteral("--snap-shot2"), QStringLiteral("--snapshot-sdate=0"),
                QStringLiteral("--snapshot-edate=%1").arg(end), out, err, proxy, QStringLiteral("--case"), pwd, key,
                device, port, remote};
    } else if (dedup) {
        tail = common + QStringList{proxy, retry, pwd, key, device, QStringLiteral("--file"), out, err, port, remote};
    } else {
        KavoraSearchControllerDelegateProtocol *delegate = mDelegateObj;
        const auto operation = delegate ? delegate->searchOperationData() : nullptr;
        const bool trash = type == 3 && operation && operation->trashRestoreType() == 1;
        tail = trash ? common + QStringList{QStringLiteral("--trash"), proxy, out, err, pwd, key, port, remote}
                     : common + QStringList{proxy, pwd, key, QStringLiteral("--file"), out, err, port, remote};
    }
    // An option that has no value here (no proxy, no retry) is left out.
    tail.removeAll(QString());
    return QStringList{mKVSExecutorPath} + tail;
}

QStringList KavoraRestoreSearchController::rsyncSearchArguments() const
{
    const QString folder = searchWorkFolder();
    // The search takes the connection the restore chose, as its engines do:
    // through the restore's tunnel while SSL holds (past it the listing
    // would leave the machine in clear, around the user's proxy), else
    // straight to the server.
    const bool tunnel = mUser->isSSL() && !mUser->port().isEmpty();
    const QString server = tunnel ? QStringLiteral("localhost")
                           : mShouldUseNewArguments ? mUser->serverIP()
                                                    : mUser->stovaServerIP();
    const QString port = tunnel ? mUser->port() : QStringLiteral("--port=") + KavoraStunnelClient::kDirectPort;
    return {mKVSExecutorPath,
            QStringLiteral("-n"),
            QStringLiteral("-r"),
            QStringLiteral("-v"),
            QStringLiteral("-t"),
            QStringLiteral("--timeout=900"),
            QStringLiteral("--progress"),
            QStringLiteral("--block-size=30720"),
            QStringLiteral("--xml-output"),
            QStringLiteral("--o=%1OutData.txt").arg(folder),
            QStringLiteral("--e=%1ErrorData.txt").arg(folder),
            port,
            QStringLiteral("%1@%2::travine%3%4").arg(mUser->loggedUserName(), server, mRootPath, mSearchkey)};
}

// ================= the online search

void KavoraRestoreSearchController::startSearchWithProcessLib()
{
    KavoraProcessLib *runner = mCommandExeOfProccessLib;
    if (QThread::currentThread() != runner->thread()) {
        onRunnerThread([this] { startSearchWithProcessLib(); });
        return;
    }
    const QString folder = searchWorkFolder();
    // Files kept from an earlier run (work files retained) would be read as
    // this run's output.
    // The folder is in the user's tree: no link on the way is followed.
    for (const char *name : {"OutData.txt", "ErrorData.txt"})
        NoFollowFolder::removeFileAt(folder + QLatin1String(name));
    runner->setOutDataText(folder + QStringLiteral("OutData.txt"));
    runner->setErrorDataText(folder + QStringLiteral("ErrorData.txt"));
    runner->setIsCancelled(false);
    mIsRunning = true;
    mSearchWasCancelled = false;
    mRecordsThisRun = 0;
    mUnclassifiedError.clear();
    mPendingLines.clear();
    mDroppedLongLine = false;
    launchSearch(searchArguments());
}

// The tool runs as the profile's user, in that user's folder, with the
// secret options in files only that user can read.
bool KavoraRestoreSearchController::launchSearch(const QStringList &arguments)
{
    mShouldRetrySearch = false;
    const QString folder = searchWorkFolder();
    const QString argumentsPath = folder + QStringLiteral("ArgData.txt");
    const KavoraEngineCredentials owner = KavoraEngineCredentials::forProfile(mKVSupportFileManger.profile());
    if (!owner.error().isEmpty()) {
        failSearch(owner.error());
        return false;
    }
    {
        const KVProfileAccess access = KVProfileAccess::forUser(mKVSupportFileManger.profile());
        const KVProfileAccess::Scope scope(access);
        QDir().mkpath(folder);
    }
    // Where the search goes, without its secrets.
    trace(QStringLiteral("Restore search of %1 over %2")
              .arg(arguments.constLast(), arguments.filter(QStringLiteral("--port=")).value(0)));
    QStringList toolArguments = arguments.mid(1);
    mHoldsSecretFiles = true;
    const QStringList command =
        KavoraEngineCommandLine::createUTF8CommandArguments(toolArguments, arguments.value(0), argumentsPath, owner);
    if (!KavoraEngineCommandLine::writeArgumentFile(toolArguments, argumentsPath, owner)) {
        failSearch(QStringLiteral("Reason: The search's argument file could not be written in %1").arg(folder));
        return false;
    }
    KavoraProcessLib *runner = mCommandExeOfProccessLib;
    KavoraEngineCommandLine::passSecretOptions(command, *runner);
    // The folder is the user's: a retry writes the file with her rights, as
    // the first write did.
    runner->setArgumentFileWriter(KavoraEngineCommandLine::argumentFileWriter(owner));
    runner->setServerName(mUser->stovaServerIP());
    runner->setServerIP(mUser->serverIP());
    runner->setAccountPort(mUser->port());
    runner->setIsUtf8Commnd(true);
    runner->setArgDataText(argumentsPath);
    runner->setArguments(QStringList{arguments.value(0)} + toolArguments + QStringList{argumentsPath});
    runner->setWorkingDirectory(folder);
    runner->setEnvironment(mIsStova ? QMap<QString, QString>()
                                    : QMap<QString, QString>{{QStringLiteral("SHELL"), QStringLiteral("/bin/sh")},
                                                             {QStringLiteral("RSYNC_PASSWORD"), mUser->encodedPwd()}});
    if (owner.switchesUser())
        runner->setCredentials(ChildProcess::Credentials{owner.uid(), owner.gid(), owner.groups()});
    runner->startProcess();
    mSearchFolderPath = QDir::cleanPath(TRLocalizedString(QStringLiteral("SearchRefFilePath")));
    if (QDir::isAbsolutePath(mSearchFolderPath))
        QDir().mkpath(mSearchFolderPath);
    if (KavoraSearchControllerDelegateProtocol *delegate = mDelegateObj)
        delegate->searchDidStart(this);
    return true;
}

bool KavoraRestoreSearchController::containsFatalSearchText(const QString &text)
{
    static const QStringList fatal = {QStringLiteral("kvstova error:"), QStringLiteral("invalid device id"),
                                      QStringLiteral("failed to get the device information"),
                                      QStringLiteral("encryption verification failed"),
                                      QStringLiteral("device is deleted/removed.")};
    // Compared without case rather than on a lowered copy: a search's block
    // of output can hold a hundred thousand lines.
    return std::any_of(fatal.cbegin(), fatal.cend(),
                       [&text](const QString &item) { return text.contains(item, Qt::CaseInsensitive); });
}

bool KavoraRestoreSearchController::meetsRetryRule(const QString &lowerText)
{
    return mErrorParser->parseErrorWithOutput(lowerText).FailureType == KavoraOperationErrorTexts::Retry
           && isDedupAccount() && !mIsOutputReceived && !mShouldUseNewArguments;
}

void KavoraRestoreSearchController::scheduleRetry(const QString &traceFormat, const QString &lowerText)
{
    trace(traceFormat.arg(lowerText));
    mShouldRetrySearch = true;
    mIsRunning = false;
    stopRunner(false);
}

void KavoraRestoreSearchController::stopRunner(bool cancelled)
{
    KavoraProcessLib *runner = mCommandExeOfProccessLib;
    if (!runner->isRunning())
        return;
    runner->setFinishCall(true);
    if (cancelled)
        runner->stopProcess();
    else
        runner->stopProcessForRestore();
}

void KavoraRestoreSearchController::failSearch(const QString &text)
{
    mIsRunning = false;
    mIsSearchFailedWithError = true;
    if (KavoraSearchControllerDelegateProtocol *delegate = mDelegateObj)
        delegate->searchDidFailWithError(text, this);
}

void KavoraRestoreSearchController::updateProgress(const QString &output, KavoraProcessLib *)
{
    if (mSearchWasCancelled || mIsSearchFailedWithError)
        return;
    if (!containsFatalSearchText(output)) {
        // The listing goes to the delegate in whole pieces: the lists of its
        // first files are written, and engines start, while the rest is
        // read. Lines short of a piece wait for the next read, whatever its
        // size, so that every list but the last is a full one; only the
        // lines of one piece are held.
        for (const QStringView line : QStringTokenizer(output, u'\n', Qt::SkipEmptyParts)) {
            if (mSearchWasCancelled)
                return;
            // Her listing may hold no line feed at all: a line longer than
            // any listing line is dropped, not held until a piece is full.
            if (line.size() > kMaxListingLineChars) {
                if (!std::exchange(mDroppedLongLine, true))
                    trace(QStringLiteral("Listing line of more than %1 characters left out").arg(kMaxListingLineChars));
                continue;
            }
            mPendingLines << line.toString();
            if (mPendingLines.size() == kLinesPerHandOver)
                handOverPendingLines();
        }
        return;
    }
    const QString lower = output.toLower();
    if (meetsRetryRule(lower)) {
        scheduleRetry(QStringLiteral("Retry error received during search for restore in output file : %1"), lower);
        return;
    }
    failSearch(output);
    stopRunner(false);
}

void KavoraRestoreSearchController::handOverPendingLines()
{
    const QStringList piece = std::exchange(mPendingLines, {});
    if (piece.isEmpty())
        return;
    if (mIsStova)
        parseSearchOutput(piece);
    else
        searchFileInOutput(piece);
}

void KavoraRestoreSearchController::getError(const QString &error, KavoraProcessLib *)
{
    trace(QStringLiteral("Search failed:%1").arg(error));
    if (mSearchWasCancelled || mIsSearchFailedWithError) {
        mCommandExeOfProccessLib->setFinishCall(true);
        mCommandExeOfProccessLib->stopProcess();
        return;
    }
    if (KavoraProcessLib::isFileRefusal(error)) {
        failSearch(error);
        stopRunner(false);
        return;
    }
    const QString lower = error.toLower();
    if (containsFatalSearchText(lower)) {
        if (meetsRetryRule(lower)) {
            scheduleRetry(QStringLiteral("Retry error received during search for restore in error file :  %1"), lower);
            return;
        }
        failSearch(error);
        stopRunner(false);
        return;
    }
    if (!mIsStova) {
        if (!lower.contains(QLatin1String("error:"))) {
            searchFileInOutput(error.split(QLatin1Char('\n')));
            return;
        }
        mIsRunning = false;
        mIsSearchFailedWithError = true;
        stopRunner(true);
        if (KavoraSearchControllerDelegateProtocol *delegate = mDelegateObj)
            delegate->searchDidFailWithError(error, this);
        return;
    }
    // Per-file texts (a folder that is not there) leave the search to end
    // as found; a connection or account failure is kept, so that a run that
    // found nothing because of it fails with its reason.
    const int failure = mErrorParser->parseErrorWithOutput(error).FailureType;
    if (failure == KavoraOperationErrorTexts::Critical || failure == KavoraOperationErrorTexts::Retry)
        mUnclassifiedError += error;
}

void KavoraRestoreSearchController::processFinishedOfEngine(KavoraProcessLib *)
{
    // The run's last lines, short of a piece.
    if (mSearchWasCancelled || mIsSearchFailedWithError)
        mPendingLines.clear();
    else
        handOverPendingLines();
    removeOwnSecretFiles();
    if (mShouldRetrySearch) {
        trace(QStringLiteral("Will retry restore search"));
        KavoraMainQueue::async([this] {
            trace(QStringLiteral("Retrying search with new arguments."));
            mShouldUseNewArguments = true;
            startSearchWithProcessLib();
        });
        return;
    }
    if (mSearchWasCancelled) {
        mIsRunning = false;
        if (KavoraSearchControllerDelegateProtocol *delegate = mDelegateObj)
            delegate->searchDidCancel(this);
        return;
    }
    if (mIsSearchFailedWithError)
        return;
    // The runner keeps network failures to itself while it retries; a run
    // that it gave up on and that found nothing failed to connect.
    if (mRecordsThisRun == 0 && !mUnclassifiedError.isEmpty()) {
        failSearch(mUnclassifiedError);
        return;
    }
    if (mRecordsThisRun == 0 && mCommandExeOfProccessLib->retryCount() >= StovaRetryRule::kMaximumRetries) {
        failSearch(kUnreachable);
        return;
    }
    mIsRunning = false;
    if (KavoraSearchControllerDelegateProtocol *delegate = mDelegateObj)
        delegate->searchDidFinishSuccessfully(this);
}

// ================= result lines

void KavoraRestoreSearchController::parseSearchOutput(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    const bool snapshot = detailedType() == 5;
    QVariantList records;
    for (const QString &line : lines) {
        StovaFileListHandler item;
        if (TRSYNCParser::ParseLineStr(line, &item, 1) != TRSYNCParser::Parsed || item.fileName().isEmpty()
            || item.fileName().endsWith(QLatin1Char('/')))
            continue;
        const QString name = snapshot ? KavoraRestorePaths::versionedName(item.fileName(), item.fileVersion()) : item.fileName();
        if (name.isEmpty()) {
            trace(QStringLiteral("Snapshot line without a version left out: %1").arg(item.fileName()));
            continue;
        }
        records.append(storageRecord(item, name));
    }
    if (!records.isEmpty())
        mIsOutputReceived = true;
    mFileCount += records.size();
    mRecordsThisRun += records.size();
    if (KavoraSearchControllerDelegateProtocol *delegate = mDelegateObj)
        delegate->searchDidReceiveData(records, this);
}

// The size of a listing line as a plain number: the client prints it with
// its locale's digit grouping ("1,234,567").
QString KavoraRestoreSearchController::listedSize(const QString &printed)
{
    QString size = printed.trimmed();
    size.remove(QLatin1Char(',')).remove(QLatin1Char('.')).remove(QLatin1Char('\''));
    return size;
}

// An empty key (a whole folder's search) matches every path.
bool KavoraRestoreSearchController::matchesSearchKey(const QString &path) const
{
    return mSearchkey.isEmpty() || (mSearchPattern && mSearchPattern->matches(path));
}

void KavoraRestoreSearchController::searchFileInOutput(const QStringList &lines)
{
    QVariantList records;
    for (const QString &line : lines) {
        if (mSearchWasCancelled)
            return;
        KavoraRestoreSearchData item;
        if (TRSYNCParser::ParseLineStr(line, &item, 8) != TRSYNCParser::Parsed)
            continue;
        QString path = item.FilePath();
        const bool folder = path.endsWith(QLatin1Char('/')) || item.resType() == QLatin1String("D")
            || item.Permissions().startsWith(QLatin1Char('d'));
        if (path == QLatin1String(".") || path == QLatin1String("./") || (folder && !mReportsFolders)
            || path.contains(QLatin1String("backup_restore_logs_do_not_delete"))
            || path.contains(QLatin1String("filelist_final.ldb"))
            || !matchesSearchKey(path))
            continue;
        if (folder && !path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        QVariantMap record{{QStringLiteral("FileName"), mParentFolder + path},
                           {QStringLiteral("FileSize"), folder ? QStringLiteral("-") : listedSize(item.FileSize())},
                           {QStringLiteral("FileModificationDate"), item.ModifiedTime()}};
        if (mReportsFolders)
            record.insert(QStringLiteral("FileType"), folder ? QStringLiteral("D") : QStringLiteral("F"));
        records.append(record);
    }
    mFileCount += records.size();
    mRecordsThisRun += records.size();
    if (KavoraSearchControllerDelegateProtocol *delegate = mDelegateObj)
        delegate->searchDidReceiveData(records, this);
}

// ================= local searches

void KavoraRestoreSearchController::runLocalQuery(const QVariantMap &request)
{
    if (KavoraSearchControllerDelegateProtocol *delegate = mDelegateObj)
        delegate->searchDidStart(this);
    const std::shared_ptr<KavoraLocalRestoreDatabase> database = KavoraLocalRestoreDatabase::shared();
    const QString path = localDatabasePath();
    const bool dedup = isDedupAccount();
    // The destination is the user's drive: its database is read with her
    // rights, so a link she plants there shows root's files to no one. The
    // pieces of the answer are read with her rights and handed over with
    // root's, as the lists and their engines need.
    const KVProfileAccess access = KVProfileAccess::forUser(mKVSupportFileManger.profile());
    DetachedThreads::start([this, database, path, dedup, request, access] {
        if (request.isEmpty()) {
            queryFinishedWithOutput([](QVariantList *, QString *) { return false; }, [] {});
            return;
        }
        QString error;
        if (!KavoraKeptSearchAnswers::shared().admits(access, &error)) {
            failSearch(error);
            return;
        }
        const auto withRights = [&access](QString *refusal, const std::function<void()> &work) {
            if (!KavoraKeptSearchAnswers::takeRights(access, work))
                *refusal = QStringLiteral("Reason: %1").arg(access.refusalReason());
        };
        std::unique_ptr<KavoraLocalRestoreDatabase::Pieces> answer;
        if (!database)
            error = QStringLiteral("Reason: The local backup database of the destination cannot be read.");
        else
            withRights(&error, [&] { answer = database->selectQueryInPieces(path, dedup, request, &error); });
        if (!answer) {
            failSearch(error.isEmpty() ? QStringLiteral("Reason: The local backup database %1 cannot be read.").arg(path)
                                       : error);
            return;
        }
        queryFinishedWithOutput(
            [&](QVariantList *piece, QString *readError) {
                bool read = false;
                withRights(readError, [&] { read = answer->next(kLinesPerHandOver, piece, readError); });
                return read;
            },
            // The database closes as it opened, with her rights, never as
            // root: without them it is kept for a later close.
            [&] { KavoraKeptSearchAnswers::shared().letGo(access, std::move(answer)); });
    });
}

void KavoraRestoreSearchController::startSearchForFiles(const QVariantMap &fileRequest)
{
    trace(QStringLiteral("Start search for files: %1").arg(KavoraRestorePaths::describeFileGroup(fileRequest)));
    {
        QMutexLocker locker(&mRunningLock);
        mIsRunning = true;
    }
    runLocalQuery({{QStringLiteral("operationType"), 3}, {QStringLiteral("data"), fileRequest}});
}

void KavoraRestoreSearchController::startLocalSearch()
{
    trace(QStringLiteral("Start local search"));
    if (!QFileInfo::exists(mKVSupportFileManger.destinationDrive())) {
        failSearch(QStringLiteral("Reason: Restore failed as the source disk was ejected. Load the disk to continue "
                                  "with restore."));
        return;
    }
    mSearchWasCancelled = false;
    mIsRunning = true;
    QVariantMap request;
    if (mOpType == FolderSearch && mIsFolderVersionRestore)
        request = {{QStringLiteral("operationType"), 2},
                   {QStringLiteral("data"), QVariantMap{{QStringLiteral("RootPath"), mRootPath},
                                                        {QStringLiteral("folderVersionInfo"), QString::number(mFolderVersion)}}}};
    else if (mOpType == FolderSearch)
        request = {{QStringLiteral("operationType"), 5}, {QStringLiteral("data"), mRootPath}};
    else if (mOpType != FileGroupSearch)
        request = {{QStringLiteral("operationType"), 4},
                   {QStringLiteral("data"), QVariantMap{{QStringLiteral("SearchKey"), mSearchkey},
                                                        {QStringLiteral("PathRootForSearch"), mRootPath}}}};
    runLocalQuery(request);
}

void KavoraRestoreSearchController::queryFinishedWithOutput(const std::function<bool(QVariantList *, QString *)> &next,
                                                            const std::function<void()> &letGo)
{
    // The rows go over a piece at a time, as a tool's search hands its
    // lines over: the first lists are written, and their engines at work,
    // while the rest are still being read. A piece is let go when the next
    // is read, so that a tree of any size holds one piece at a time.
    QVariantList piece;
    QString error;
    bool cancelled = mSearchWasCancelled || !mIsRunning;
    while (!cancelled && next(&piece, &error)) {
        mFileCount += piece.size();
        if (KavoraSearchControllerDelegateProtocol *delegate = mDelegateObj)
            delegate->searchDidReceiveData(piece, this);
        cancelled = mSearchWasCancelled;
    }
    piece.clear();
    letGo();
    KavoraSearchControllerDelegateProtocol *delegate = mDelegateObj;
    if (cancelled) {
        mIsRunning = false;
        if (delegate)
            delegate->searchDidCancel(this);
        return;
    }
    // A read that failed part way is a failed search: what went over
    // stays in the lists, and the rest is not taken as the folder's whole.
    if (!error.isEmpty()) {
        failSearch(error);
        return;
    }
    mIsRunning = false;
    if (delegate)
        delegate->searchDidFinishSuccessfully(this);
}

void KavoraRestoreSearchController::closeFileSearchDBQuery()
{
    const QString path = localDatabasePath();
    KavoraMainQueue::run([path] {
        if (const auto database = KavoraLocalRestoreDatabase::shared())
            database->closeDatabase(path);
    });
}

void KavoraRestoreSearchController::cancelSearch()
{
    trace(QStringLiteral("Cancelling search Operation"));
    mSearchWasCancelled = true;
    KavoraProcessLib *runner = mCommandExeOfProccessLib;
    onRunnerThread([runner] {
        if (!runner->isRunning())
            return;
        runner->setIsCancelled(true);
        runner->stopProcess();
    });
}
