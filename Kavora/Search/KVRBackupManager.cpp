/*
 * Restores a chosen set of files by running up to two transfer clients, called engines, side by
 * side over a shared queue of name lists. startRestore checks the set, writes the lists and starts
 * the engines, while a search adds the files of chosen folders as it finds them. When a client
 * ends, its errors are read and the engine retries its list, takes the next one or goes idle. The
 * restore is over when the search is done and neither engine is busy, or at once on a cancel or
 * account maintenance. cleanUpSection then puts back the files kept aside and gives the delegate
 * one result.
 */
#include "Kavora/Search/KVRBackupManager.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Restore/RestoreTreeModel.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/StovaLib/KavoraProcessLib.h"
#include "CommonSources/StovaLib/StovaErrorLines.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/PropertyList.h"

#include <algorithm>
#include <iterator>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>

namespace {

const QString kDirectPort = QStringLiteral("65368");
const char *const kConnectionFailure =
    "Unable to continue the operation. Reason: Connection Failed. Unable to connect to the server. Try later";

// A key that is absent reads as an empty string, so callers test for emptiness and not for
// presence.
QString transferField(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

QString transferText(const char *english)
{
    return QCoreApplication::translate("KVRBackupManager", english);
}

void transferTrace(const QString &line)
{
    KVAppTrace::log(line);
}

// A user or server name that the client could take for an option, a path
// or a second remote.
bool isPlainRemoteValue(const QString &value)
{
    // The first character must be a letter or digit, so "-v" fails at once, and "a/b" fails on its
    // slash. '@' passes here, since restoreArguments turns it down itself.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._@+-]*$"));
    return plain.match(value).hasMatch() && !value.contains(QLatin1String("::"));
}

// Replaces whatever the file held. The permissions are narrowed to the owner before the content is
// written, and a short write or failed flush counts as failure just as a failed open does.
bool writeOwnFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

KVRBackupManager::KVRBackupManager(const QVariantMap &userDetails, QObject *parent)
    : QObject(parent), mUserDetails(userDetails)
{
    backupRestoreElapsedTimer.setInterval(1000);
    connect(&backupRestoreElapsedTimer, &QTimer::timeout, this, &KVRBackupManager::updateBackupRestoreScreenTime);
}

KVRBackupManager::~KVRBackupManager()
{
    // The clients are stopped before the kept files are settled, so that putting files back does
    // not run against a client still writing in the same folders. The finish call is switched off
    // first because this object is going away.
    for (Engine &engine : mEngines)
        if (engine.runner) {
            engine.runner->setFinishCall(false);
            engine.runner->stopProcessForRestore();
        }
    // A restore ended with its manager (the window closed) leaves no file
    // of the user's under its hidden name.
    settleKeptFiles();
}

// Does nothing once mExisting is gone, so the destructor may call it after cleanUpSection already
// has.
void KVRBackupManager::settleKeptFiles()
{
    if (!mExisting)
        return;
    for (const QString &note : mExisting->settleAll().notes)
        transferTrace(note);
    mExisting.reset();
    // The record of folders is dropped only after the files in them are settled. Were it dropped
    // first, a crash in between would leave files aside with nothing to say where.
    if (mKeptAside)
        mKeptAside->drop();
    mKeptAside.reset();
}

// processFinishedOfEngine uses the first delay while the engine's own retry count is 1 to 9, and
// the later one when only the other engine's count is in that range.
void KVRBackupManager::setRetryDelays(int firstMsecs, int laterMsecs)
{
    mFirstRetryMsecs = firstMsecs;
    mLaterRetryMsecs = laterMsecs;
}

// True is the default: a preferences file that cannot be read, or one without the key, gives true,
// and only a stored value that reads as false gives false.
bool KVRBackupManager::shouldEnableSSL()
{
    const QVariant read = PropertyList::readFile(TRLocalizedString(QStringLiteral("DeamonPreferencePath")));
    const QVariantMap preferences = read.toMap();
    return !read.isValid() || !preferences.contains(QStringLiteral("SKeyL")) || preferences.value(QStringLiteral("SKeyL")).toBool();
}

QString KVRBackupManager::getErrorDescription(const QString &line)
{
    // The storage tool's transfer reasons, the same table; these two stay
    // in the client's words.
    const QString reason = StovaErrorLines::errorDescription(line, StovaErrorLines::Wording::RsyncTransferManager);
    // A reason equal to the line means that nothing was reworded, so there is no phrase to
    // translate.
    if (reason == line || reason == QLatin1String("Reason: error in file write")
        || reason == QLatin1String("Error: some files could not be transferred"))
        return reason;
    return transferText(reason.toUtf8().constData());
}

// Compares by substring and without regard to case, so "Connection reset by peer" matches
// "connection reset". Text that matches none of these is left to the process library's own network
// check.
bool KVRBackupManager::isRetryableError(const QString &text)
{
    static const char *const failures[] = {"failed to connect", "connection refused", "connection reset",
                                           "connection unexpectedly closed", "error in socket io", "timeout in data send",
                                           "io timeout", "network is unreachable", "no route to host"};
    for (const char *failure : failures)
        if (text.contains(QLatin1String(failure), Qt::CaseInsensitive))
            return true;
    return KavoraProcessLib::handleNetworkErrors(text);
}

// Returns the client's path followed by its arguments, or an empty list with the reason in
// *refusal, which must not be null. The engine's file paths have to be set beforehand, as
// startRestore does.
QStringList KVRBackupManager::restoreArguments(int engine, QString *refusal) const
{
    const QString user = transferField(mUserDetails, "KavoraUsername").toLower();
    const QString server = transferField(mUserDetails, "serverName");
    // The remote is put together as user@server::module, so a further '@' in either part would
    // shift where the user ends and the server begins.
    if (!isPlainRemoteValue(user) || user.contains(QLatin1Char('@'))) {
        *refusal = QStringLiteral("The account's name cannot name a remote of the client.");
        return {};
    }
    if (!isPlainRemoteValue(server) || server.contains(QLatin1Char('@'))) {
        *refusal = QStringLiteral("The account's server is no host name or address.");
        return {};
    }
    const Engine &state = mEngines[engine];
    // The names in the lists are the items' paths in the account, below
    // the module's top: each comes back below the folder by that path.
    return {mTravineExecutorPath,
            QStringLiteral("--compress"),
            QStringLiteral("-v"),
            QStringLiteral("-t"),
            QStringLiteral("--timeout=900"),
            QStringLiteral("--port=") + kDirectPort,
            QStringLiteral("--errlog-from=") + state.error,
            QStringLiteral("--o=") + state.output,
            QStringLiteral("--progress"),
            QStringLiteral("--block-size=30720"),
            QStringLiteral("--files-from=") + state.source,
            QStringLiteral("--chk-cancel=") + mCheckForFile,
            QStringLiteral("%1@%2::travine/").arg(user, server),
            mBackupSourceFolder};
}

// Returns false with a reason when nothing was started. After true the outcome comes through the
// delegate, possibly before this method returns, since the closing idle check can end the restore
// at once.
bool KVRBackupManager::startRestore(QString *refusal)
{
    QString why;
    // The trace names the reason; an empty set has its own line.
    const auto refuse = [&](const QString &reason, const QString &traced = QString()) {
        transferTrace(traced.isEmpty() ? QStringLiteral("Exit of ExecuteBackup: %1").arg(reason) : traced);
        if (refusal)
            *refusal = reason;
        return false;
    };
    transferTrace(QStringLiteral("In ExecuteBackup"));
    if (mIsRunning)
        return refuse(QStringLiteral("A restore runs already."));
    if (!QFileInfo(mTravineExecutorPath).isExecutable())
        return refuse(QStringLiteral("The transfer client %1 is missing.").arg(mTravineExecutorPath));
    if (!QFileInfo(mBackupSourceFolder).isDir() || !QFileInfo(mOperationFolder).isDir())
        return refuse(QStringLiteral("The restore folder or the operation folder is missing."));
    QStringList paths;
    QStringList folders;
    mTotalBytes = 0;
    filesConsideredforOp = 0;
    for (const QVariant &value : std::as_const(mFileFolderSetForOperation)) {
        // An item that is neither a folder nor a file is skipped without an error. Folder names
        // are set aside for the search, as their files and sizes are not known yet.
        const QVariantMap item = value.toMap();
        const bool folder = transferField(item, "FileType") == QLatin1String("Folder");
        if (!folder && transferField(item, "FileType") != QLatin1String("File"))
            continue;
        // One name a line, each below the folder it comes back into.
        const QString name = RestoreTreeModel::restorablePath(transferField(item, "FileName"));
        if (name.isEmpty())
            return refuse(QStringLiteral("The name \"%1\" cannot be restored safely.")
                              .arg(transferField(item, "FileName").simplified()));
        if (folder) {
            folders << name;
            continue;
        }
        paths << name;
        // A negative size is raised to 0 before the cast, because -1 as an unsigned number would
        // swamp the total. Text that is no number also gives 0.
        mTotalBytes += quint64(std::max<qint64>(0, transferField(item, "fileSize").toLongLong()));
        ++filesConsideredforOp;
    }
    if (paths.isEmpty() && folders.isEmpty())
        return refuse(QStringLiteral("No file to restore."), QStringLiteral("Exit of ExecuteBackup: due to no files/folders in backupset"));
    if (!folders.isEmpty() && !mSearchRoad)
        return refuse(QStringLiteral("A folder's files are found by a search, and the restore has none."));
    for (int engine = 0; engine < 2; ++engine) {
        Engine &state = mEngines[engine];
        // A fresh Engine clears the retry count and the waiting flag, so a retry timer left from
        // an earlier restore finds nothing to do.
        state = Engine();
        const QString suffix = engine == 0 ? QStringLiteral("A") : QStringLiteral("B");
        state.source = QDir(mOperationFolder).filePath(QStringLiteral("Source%1.txt").arg(suffix));
        state.error = QDir(mOperationFolder).filePath(QStringLiteral("Error%1.txt").arg(suffix));
        state.output = QDir(mOperationFolder).filePath(QStringLiteral("Output%1.txt").arg(suffix));
        // A trial run: the arguments are built only to learn whether the account's names are
        // acceptable, before any list is written. fireEngine builds the ones that are used.
        if (restoreArguments(engine, &why).isEmpty())
            return refuse(why);
    }
    mCheckForFile = QDir(mOperationFolder).filePath(QStringLiteral("Cancel.txt"));
    mProgress = KVRTransferProgress();
    mPendingLists.clear();
    mFailureCount = 0;
    mEngineErrorStr.clear();
    mSessionLog.clear();
    mStartTime = QDateTime::currentDateTime();
    mIsBackupCancel = false;
    mPaused = false;
    mCleanupCalledOnce = false;
    mAccountUnderMaintananceErrFlag = false;
    mListCount = 0;
    // The client writes each file over whatever stands at its place: the
    // user's files there are kept aside as each list is written, and put
    // back beside their restored copies at the end (nobody was asked, so
    // both are kept).
    mExisting = std::make_unique<KavoraRestoreExistingFiles>(KavoraRestoreExistingFiles::Choice::KeepBoth);
    mKeptAside = std::make_unique<KVRestoreKeptAsideRecord>(KVAppUser::keptAsideRecordsFolder());
    if (!writeOwnFile(mCheckForFile, "1") || !writeRestoreSetToOperationFiles(paths)) {
        // The files kept aside for the lists written so far go back.
        settleKeptFiles();
        return refuse(QStringLiteral("The restore's lists could not be written in %1.").arg(mOperationFolder));
    }
    mIsRunning = true;
    if (mDelegate)
        mDelegate->operationDidStart(this);
    transferTrace(QStringLiteral("Restore of %1 files in %2 lists by two engines into %3")
              .arg(paths.size())
              .arg(mPendingLists.size())
              .arg(mBackupSourceFolder));
    timeElapsedSeconds = 0;
    backupRestoreElapsedTimer.start();
    // Has to be set before the engines start. While it is false cleanUpWhenIdle will not end the
    // restore, even if both engines run out of lists before the search has found more.
    mFilesEnumerationDone = folders.isEmpty();
    if (folders.isEmpty() && mDelegate)
        mDelegate->operationDidFinishFileListGeneration(qint64(mTotalBytes));
    if (!folders.isEmpty()) {
        transferTrace(QStringLiteral("Restore searches %1 folders for their files").arg(folders.size()));
        mSetSearch = std::make_unique<KVRRestoreSetSearch>(mUserDetails, mSearchRoad);
        connect(mSetSearch.get(), &KVRRestoreSetSearch::filesFound, this, &KVRBackupManager::folderFilesFound);
        connect(mSetSearch.get(), &KVRRestoreSetSearch::searchFinished, this, &KVRBackupManager::folderSearchFinished);
        mSetSearch->start(folders);
    }
    // With one short list only the first engine starts, and with folders alone neither may start
    // yet; folderFilesFound wakes idle engines later.
    for (int engine = 0; engine < 2; ++engine)
        if (takeNextList(engine))
            fireEngine(engine);
    transferTrace(QStringLiteral("Exit of ExecuteBackup"));
    // If no engine got going and no search is pending, no later event would end the restore, so it
    // has to be ended here.
    cleanUpWhenIdle();
    return true;
}

void KVRBackupManager::didReceiveOlderAccountPage(const QVariantMap &answer)
{
    if (mSetSearch)
        mSetSearch->didReceiveOlderAccountPage(answer);
}

// Runs for each batch of the search while the engines may already be transferring. Batches that
// arrive after the end or a cancel are dropped.
void KVRBackupManager::folderFilesFound(const QStringList &names, quint64 bytes)
{
    if (!mIsRunning || mIsBackupCancel)
        return;
    filesConsideredforOp += names.size();
    mTotalBytes += bytes;
    if (!writeRestoreSetToOperationFiles(names)) {
        // No client will report on names that were never queued, so the whole batch is counted as
        // failed here.
        mFailureCount += int(names.size());
        mEngineErrorStr += QStringLiteral("The restore's lists could not be written in %1.\n").arg(mOperationFolder);
        return;
    }
    for (int engine = 0; engine < 2; ++engine) {
        const Engine &state = mEngines[engine];
        // Restarts an engine that went idle for want of lists. One that has used up its retries
        // stays off, and the lists are left to the other.
        if (!engineBusy(state) && state.retryCount < kRetryLimit && takeNextList(engine))
            fireEngine(engine);
    }
}

void KVRBackupManager::folderSearchFinished(const QStringList &emptyFolders, const QStringList &failures, int unsafeCount)
{
    mFilesEnumerationDone = true;
    // An empty folder is mentioned in the texts but not counted as a failure, so a restore whose
    // only remark is an empty folder still succeeds.
    for (const QString &folder : emptyFolders) {
        mEngineErrorStr += transferText("Empty Folder encountered: %1").arg(folder) + QLatin1Char('\n');
        mSessionLog << transferText("Empty Folder encountered: %1").arg(folder);
    }
    for (const QString &failure : failures) {
        ++mFailureCount;
        mEngineErrorStr += failure + QLatin1Char('\n');
        mSessionLog << QStringLiteral("The folder's files could not be listed: %1").arg(failure);
    }
    if (unsafeCount > 0) {
        mFailureCount += unsafeCount;
        mEngineErrorStr += QStringLiteral("%1 file name(s) could not be restored safely.\n").arg(unsafeCount);
        mSessionLog << QStringLiteral("%1 file name(s) could not be restored safely.").arg(unsafeCount);
    }
    transferTrace(QStringLiteral("Restore's folders searched: %1 files in all").arg(filesConsideredforOp));
    if (mIsRunning && !mIsBackupCancel && mDelegate)
        mDelegate->operationDidFinishFileListGeneration(qint64(mTotalBytes));
    // The engines may have finished everything before the search ended. Their own idle checks were
    // held back then, so this one has to close the restore.
    cleanUpWhenIdle();
}

// Called wherever an engine or the search may have been the last thing going on. An engine waiting
// for its retry counts as busy, so the pause before a retry does not end the restore.
void KVRBackupManager::cleanUpWhenIdle()
{
    if (mIsRunning && mFilesEnumerationDone && !anyEngineBusy())
        cleanUpSection();
}

bool KVRBackupManager::writeRestoreSetToOperationFiles(const QStringList &paths)
{
    // Dealt alternately, the first name to engine two's list; a list that
    // reaches its size is written at once, engine one's first at the end.
    QStringList lists[2];
    QList<QStringList> written;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // Of five names the first, third and fifth go to lists[1] and the second and fourth to
        // lists[0], so a short set is written as two lists, of two names and then three. The lists
        // are not bound to an engine: whichever asks first takes the front one.
        QStringList &list = lists[i % 2 == 0 ? 1 : 0];
        list << paths.at(i);
        // The exchange moves the full list out and leaves an empty one to go on filling.
        if (list.size() == kListSize)
            written << std::exchange(list, {});
    }
    for (QStringList &list : lists)
        if (!list.isEmpty())
            written << list;
    // Gives the place on disk of each name, in the order of the names, so that the files already
    // standing there can be found.
    const auto targetsOf = [this](const QStringList &names) {
        QStringList targets;
        targets.reserve(names.size());
        for (const QString &name : names)
            targets << QDir::cleanPath(mBackupSourceFolder + QLatin1Char('/') + name);
        return targets;
    };
    if (mExisting) {
        // What an earlier run of the application left aside in these
        // folders (it died before settling) is put back first; the folders
        // are written down before anything is kept aside in them, for the
        // next start should this run die: the whole set at once, one
        // synced write of the record rather than one a list.
        const QStringList targets = targetsOf(paths);
        QStringList notes;
        // A record that cannot be written is traced and the restore goes on; what is lost is the
        // next start's knowledge of these folders.
        if (mKeptAside && !mKeptAside->add(targets))
            notes << QStringLiteral("the restore's folders could not be written down in %1").arg(mKeptAside->folder());
        notes += mExisting->settleLeftBehindBeside(targets);
        for (const QString &note : std::as_const(notes))
            transferTrace(note);
    }
    for (qsizetype i = 0; i < written.size(); ++i) {
        // The counter runs on across calls within a restore. If the start wrote List_0 and List_1,
        // the first batch of the search begins at List_2 and does not overwrite a list still
        // waiting.
        const QString path = QDir(mOperationFolder).filePath(QStringLiteral("List_%1.txt").arg(mListCount++));
        // Every name, the last one included, ends with a newline; processFinishedOfEngine counts
        // the newlines to learn how many files a lost list held.
        if (!writeOwnFile(path, (written.at(i).join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()))
            return false;
        // The files in the way are kept aside before the list is queued, so no client can be given
        // a list whose targets are still unprotected.
        if (mExisting)
            for (const QString &note : mExisting->guard(path, targetsOf(written.at(i))))
                transferTrace(note);
        mPendingLists << path;
    }
    transferTrace(QStringLiteral("Exit of writeBackupsetObjectsToFile"));
    return true;
}

bool KVRBackupManager::takeNextList(int engine)
{
    if (mPendingLists.isEmpty())
        return false;
    const QString next = mPendingLists.takeFirst();
    Engine &state = mEngines[engine];
    // QFile::rename does not replace an existing file, so the list just finished has to go first.
    QFile::remove(state.source);
    if (!QFile::rename(next, state.source)) {
        transferTrace(QStringLiteral("ProcessLoadSharingForEngine: %1 source file not exist").arg(engine + 1));
        return false;
    }
    return true;
}

// Starts a client on the list that stands as the engine's source, for a new list and a retry
// alike. False means that no client was started and that one failure has been counted.
bool KVRBackupManager::fireEngine(int engine)
{
    Engine &state = mEngines[engine];
    QString refusal;
    const QStringList arguments = restoreArguments(engine, &refusal);
    if (arguments.isEmpty() || !QFileInfo::exists(state.source)) {
        transferTrace(QStringLiteral("Engine %1 not started: %2").arg(engine + 1).arg(refusal.isEmpty() ? QStringLiteral("its list is gone") : refusal));
        mEngineErrorStr += transferText(kConnectionFailure) + QLatin1Char('\n');
        ++mFailureCount;
        return false;
    }
    // Left in place, the last run's error file would be read again when this client ends and its
    // errors counted twice.
    QFile::remove(state.error);
    QFile::remove(state.output);
    state.errorText.clear();
    QString password = KVStringExtensions::decryptedString(transferField(mUserDetails, "KavoraPassword"));
    if (password.isEmpty())
        password = KVStringExtensions::decryptedString(transferField(mUserDetails, "Password"));
    // The password reaches the client's environment only.
    const QMap<QString, QString> environment{{QStringLiteral("SHELL"), QStringLiteral("/bin/sh")},
                                             {QStringLiteral("RSYNC_PASSWORD"), password}};
    state.runner = std::make_unique<KavoraProcessLib>(this, mOperationFolder, environment, arguments);
    state.runner->setOutDataText(state.output);
    state.runner->setErrorDataText(state.error);
    state.runner->setOwnProcessGroup(true);
    state.runner->setFinishFirst(true);
    transferTrace(QStringLiteral("Engine %1 starts on its list").arg(engine + 1));
    // Before the start: a client that cannot start reports its end too.
    state.awaitingEnd = true;
    state.runner->startProcess();
    // A client started during a pause, after a retry delay for instance, is held at once like
    // those that were running when the pause began.
    if (mPaused)
        state.runner->pause(true);
    return true;
}

// Gives -1 for a runner that belongs to neither engine, such as one already replaced; the
// callbacks then ignore what it sends.
int KVRBackupManager::engineNumber(const KavoraProcessLib *runner) const
{
    for (int engine = 0; engine < 2; ++engine)
        if (mEngines[engine].runner.get() == runner)
            return engine;
    return -1;
}

// An engine whose client has exited is busy until its end is handled: the
// end decides whether its list is retried or counted as not restored.
bool KVRBackupManager::engineBusy(const Engine &engine)
{
    return engine.waitingForRetry || engine.awaitingEnd || (engine.runner && engine.runner->isRunning());
}

bool KVRBackupManager::anyEngineBusy() const
{
    return std::any_of(std::begin(mEngines), std::end(mEngines), engineBusy);
}

void KVRBackupManager::updateProgress(const QString &output, KavoraProcessLib *runner)
{
    const int engine = engineNumber(runner);
    if (engine < 0)
        return;
    // The progress is advanced even without a delegate, because parseErrorFileforEngine asks it
    // for the number of successes.
    const QList<QVariantMap> records = mProgress.takeOutput(output, engine, mTotalBytes, filesConsideredforOp, true);
    if (mDelegate)
        for (const QVariantMap &record : records)
            mDelegate->operationDidReceiveData(record, this);
}

void KVRBackupManager::getError(const QString &error, KavoraProcessLib *runner)
{
    // Kept as it comes and split into lines only when the client has ended.
    if (const int engine = engineNumber(runner); engine >= 0)
        mEngines[engine].errorText += error;
}

// Sorts what the client said, on its error stream and in up to 1 MiB of its error file, into
// account maintenance, network trouble and failures of single items. Only the last kind is counted
// here; network trouble sets retryFlag and leaves the decision to processFinishedOfEngine.
void KVRBackupManager::parseErrorFileforEngine(int engine)
{
    Engine &state = mEngines[engine];
    QString errors = state.errorText;
    QFile file(state.error);
    if (file.open(QIODevice::ReadOnly))
        errors += QString::fromUtf8(file.read(1024 * 1024));
    state.retryFlag = false;
    for (const QString &raw : errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("_exit_cleanup(code=0")))
            continue;
        // The order of the tests matters. An _exit_cleanup line with a nonzero code that names a
        // network failure still asks for a retry, while one that names none is passed over without
        // being counted.
        if (line.contains(QLatin1String("account is under maintenance"), Qt::CaseInsensitive)) {
            mAccountUnderMaintananceErrFlag = true;
        } else if (isRetryableError(line)) {
            state.retryFlag = true;
        } else if (!line.startsWith(QLatin1String("_exit_cleanup("))) {
            ++mFailureCount;
            mEngineErrorStr += getErrorDescription(line) + QLatin1Char('\n');
            mSessionLog << QStringLiteral("%1 (%2)").arg(getErrorDescription(line), line);
            transferTrace(QStringLiteral("Restore error of engine %1: %2").arg(engine + 1).arg(line));
        }
    }
    // A client that ended badly and said nothing of a file failed its list.
    if (!state.retryFlag && state.runner && state.runner->terminationStatus() != 0 && mProgress.successCount() == 0
        && mFailureCount == 0 && !mIsBackupCancel) {
        // Reached only when nothing has succeeded or been counted as failed so far, by either
        // engine, since both counts are shared. Without it such an ending would pass as a success.
        ++mFailureCount;
        mEngineErrorStr += QStringLiteral("The transfer client ended with status %1\n").arg(state.runner->terminationStatus());
        mSessionLog << QStringLiteral("The transfer client ended with status %1").arg(state.runner->terminationStatus());
    }
    state.errorText.clear();
}

// Decides what an engine does after its client has ended: end the whole restore, wait and retry
// the same list, give the list up, or go on to the next. Ends that arrive after cleanUpSection are
// ignored.
void KVRBackupManager::processFinishedOfEngine(KavoraProcessLib *runner)
{
    const int engine = engineNumber(runner);
    if (engine < 0 || mCleanupCalledOnce)
        return;
    Engine &state = mEngines[engine];
    state.awaitingEnd = false;
    parseErrorFileforEngine(engine);
    if (mIsBackupCancel || mAccountUnderMaintananceErrFlag) {
        for (int other = 1; other >= 0; --other)
            if (mEngines[other].runner && mEngines[other].runner->isRunning()) {
                // The other client's end is not to be reported as well, since the restore is
                // closed just below.
                mEngines[other].runner->setFinishCall(false);
                mEngines[other].runner->stopProcessForRestore();
            }
        cleanUpSection();
        return;
    }
    Engine &other = mEngines[1 - engine];
    if (state.retryFlag && state.retryCount <= kRetryLimit) {
        ++state.retryCount;
        // The count is already raised here. At 1 to 9 the first delay applies; at 10 with the
        // other engine at 3, the later one; at 10 with the other at 0, the delay stays -1 and the
        // list is given up. A finished list does not reset the count, so it adds up over the
        // engine's lists.
        int delay = -1;
        if (state.retryCount >= 1 && state.retryCount <= 9)
            delay = mFirstRetryMsecs;
        else if (other.retryCount >= 1 && other.retryCount <= 9)
            delay = mLaterRetryMsecs;
        if (delay >= 0) {
            transferTrace(QStringLiteral("Retrying block -- %1").arg(engine + 1));
            state.waitingForRetry = true;
            // The timer has this object as its context, so it does not fire once the manager is
            // gone.
            QTimer::singleShot(delay, this, [this, engine] { engine == 0 ? RetryEnginOne() : RetryEnginTwo(); });
            return;
        }
    }
    if (state.retryFlag) {
        // Its list never came: those files are not restored.
        QFile list(state.source);
        if (list.open(QIODevice::ReadOnly))
            mFailureCount += int(list.readAll().count('\n'));
        mEngineErrorStr += transferText(kConnectionFailure) + QLatin1Char('\n');
        mSessionLog << transferText(kConnectionFailure);
        // Raising the count to the limit marks the engine as spent: folderFilesFound no longer
        // starts it, and cleanUpSection reports a failed connection.
        state.retryCount = std::max(state.retryCount, kRetryLimit);
    } else {
        mProgress.rollOverSession(engine);
        if (takeNextList(engine) && fireEngine(engine))
            return;
    }
    cleanUpWhenIdle();
}

void KVRBackupManager::retryEngine(int engine)
{
    Engine &state = mEngines[engine];
    // The flag is cleared by the first retry and by a new restore, so a late or repeated call
    // starts no second client on the same list.
    if (!state.waitingForRetry)
        return;
    state.waitingForRetry = false;
    // Its list is still its source: the files it did not bring are asked again.
    if (mIsRunning && !mIsBackupCancel && !mCleanupCalledOnce && !fireEngine(engine))
        cleanUpWhenIdle();
}

void KVRBackupManager::CancelBackupProcess()
{
    if (!mIsRunning)
        return;
    // Set before any client is stopped, because processFinishedOfEngine reads it to tell a cancel
    // from an ordinary end.
    mIsBackupCancel = true;
    writeOwnFile(mCheckForFile, "3");
    // A held client would never see its stop.
    if (mPaused) {
        mPaused = false;
        for (Engine &engine : mEngines)
            if (engine.runner && engine.runner->isRunning())
                engine.runner->pause(false);
    }
    // The first engine's end ends the operation, once.
    bool stopped = false;
    for (int engine = 1; engine >= 0; --engine)
        if (mEngines[engine].runner && mEngines[engine].runner->isRunning()) {
            mEngines[engine].runner->stopProcessForRestore();
            stopped = true;
        }
    // With no client running, as when both engines wait for a retry or only the search is going,
    // no end will arrive to close the restore. An end still on its way is ignored afterwards.
    if (!stopped)
        cleanUpSection();
}

// Has no effect without a running restore, after a cancel or when the state would not change. It
// holds running clients only; fireEngine applies mPaused to those started later.
void KVRBackupManager::pause(bool paused)
{
    if (!mIsRunning || mIsBackupCancel || paused == mPaused)
        return;
    mPaused = paused;
    transferTrace(paused ? QStringLiteral("Restore paused") : QStringLiteral("Restore resumed"));
    for (Engine &engine : mEngines)
        if (engine.runner && engine.runner->isRunning())
            engine.runner->pause(paused);
}

void KVRBackupManager::updateBackupRestoreScreenTime()
{
    // Paused seconds are left out of the elapsed time, though the delegate still gets the
    // unchanged text at every tick.
    if (!mPaused)
        ++timeElapsedSeconds;
    if (mDelegate)
        mDelegate->operationElapsedTimeString(KVDisplayFormat::duration(timeElapsedSeconds));
    if (!mIsRunning)
        backupRestoreElapsedTimer.stop();
}

// Closes the restore and gives the delegate one outcome, however many paths lead here. The flag
// makes a second call return at once, and startRestore clears it.
void KVRBackupManager::cleanUpSection()
{
    if (mCleanupCalledOnce) {
        transferTrace(QStringLiteral("cleanUpSection---- already Called"));
        return;
    }
    mCleanupCalledOnce = true;
    mIsRunning = false;
    if (mSetSearch)
        mSetSearch->cancelSearch();
    backupRestoreElapsedTimer.stop();
    mPendingLists.clear();
    // Done before the delegate hears of the end, so the user's own files are back in place by the
    // time the result is shown.
    settleKeptFiles();
    const bool retriesSpent = mEngines[0].retryCount >= kRetryLimit || mEngines[1].retryCount >= kRetryLimit;
    KVRBackupRestoreHandlerProtocol *delegate = mDelegate;
    if (!delegate)
        return;
    // The first case that holds is reported, so a cancelled restore with a spent engine is shown
    // as a failed connection and not as cancelled. The count of failures is looked at only after
    // these.
    if (mAccountUnderMaintananceErrFlag) {
        delegate->operationDidFailWithError(transferText("Account is under maintenance"), this);
    } else if (retriesSpent) {
        transferTrace(QStringLiteral("Stopping both the engines since oneengine count>10 and one engine encounterd retry."));
        delegate->operationDidFailWithError(transferText(kConnectionFailure), this);
    } else if (mIsBackupCancel) {
        delegate->operationDidCancel(this);
    } else if (mFailureCount != 0) {
        transferTrace(QStringLiteral("Sync down could not be completed"));
        // The delegate gets one fixed text for failed items; the separate reasons are in
        // mEngineErrorStr and mSessionLog.
        delegate->operationDidFailWithError(QString::fromLatin1(kFailedItemsText), this);
    } else {
        transferTrace(QStringLiteral("Sync down completed"));
        delegate->operationDidFinishSuccessfully(this);
    }
}
