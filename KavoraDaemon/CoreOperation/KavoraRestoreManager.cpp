#include "KavoraDaemon/CoreOperation/KavoraRestoreManager.h"
#include "KavoraDaemon/CoreOperation/KVDaemonKeptAside.h"

#include "Platform/InputBounds.h"
#include "Platform/NoFollowFolder.h"

#include "KavoraDaemon/OperationInputs/ClientKVXattrBackupManager.h"
#include "KavoraDaemon/CoreOperation/KavoraBackupArgumentTable.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEnginesController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationManagerProtocols.h"
#include "KavoraDaemon/OperationInputs/KavoraMainQueue.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/OperationInputs/KavoraRestorePaths.h"
#include "KavoraDaemon/OperationInputs/KavoraRestoreProcessesFilesCreator.h"
#include "KavoraDaemon/CoreOperation/KavoraStunnelClient.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"

#include <QDir>
#include <QFile>
#include <optional>

#include <cerrno>
#include <cstring>

const QString KavoraRestoreManager::kRestoreSourceEjected =
    QStringLiteral("Restore failed as the source disk was ejected. Load the disk to continue with restore.");

namespace {

const QString kErrorData = QStringLiteral("errorData");

QString optionKey(const QString &optionText)
{
    return KavoraEngineArgumentKeyTable::keyForOption(optionText);
}

QString parentFolder(const QString &folder)
{
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.left(qMax<qsizetype>(1, path.lastIndexOf(QLatin1Char('/'))));
}

} // namespace

KavoraRestoreManager::~KavoraRestoreManager() = default;

bool KavoraRestoreManager::isRunning() const
{
    return !isStoppedOrFailed() && operationState() != KavoraOperationDataModel::Completed;
}

void KavoraRestoreManager::failWithDescription(const QString &description)
{
    setOperationState(KavoraOperationDataModel::Failed);
    KavoraOperationErrorDataModel error = errorDataModel();
    error.errorDescription = description;
    statistics().setErrorDataModel(error);
}

// Restored copies not guarded, placed or settled with the user's rights
// are no restore: one that has not ended already fails with the reason.
void KavoraRestoreManager::failForProfileRights()
{
    if (!isStoppedOrFailed())
        failWithDescription(kProfileRightsRefused);
}

// ================= arguments

KavoraEngineArguments KavoraRestoreManager::restoreArgumentTable(const KavoraUserData &user,
                                                                 const KavoraOperationDataModel &operation,
                                                                 const QString &proxyArgument, const QString &operationFolder)
{
    const int serverType = operation.serverType();
    const bool olderAccount = serverType == 3;
    const bool online = operation.operationType() == KavoraOperationDataModel::OnlineRestore;
    KavoraEngineArguments table;
    const auto put = [&table](const QString &option, const QString &value) { table.insert(optionKey(option), value); };
    put(QStringLiteral("cluPath"),
        TRLocalizedString(serverType == 0 ? QStringLiteral("ExecuterPathStova") : QStringLiteral("ExecuterPathDedupStova")));
    if (olderAccount) {
        for (const char *option : {"--progress", "-v", "-t", "--compress", "--block-size=30720"})
            put(QLatin1String(option), QLatin1String(option));
    } else {
        for (const char *option : {"--relative", "--add-progress", "--encode"})
            put(QLatin1String(option), QLatin1String(option));
        // The restore's own hold file: a pause reaches the running tool
        // through it. The older account's client takes no such file.
        put(QStringLiteral("--bw-file=%@"),
            QStringLiteral("--bw-file=") + KavoraBandwidthThrottle::filePathInFolder(operationFolder));
        put(QStringLiteral("--pvt-key=%@"), QStringLiteral("--pvt-key=") + user.encodedPrivKey());
        put(QStringLiteral("--temp=%@"), QStringLiteral("--temp=") + parentFolder(operationFolder));
        put(QStringLiteral("--password-file=%@"), QStringLiteral("--password-file=") + user.encodedPwd());
    }
    put(QStringLiteral("--xml-output"), QStringLiteral("--xml-output"));
    if (!proxyArgument.isEmpty() && proxyArgument != QLatin1String("--proxy="))
        put(QStringLiteral("proxy"), proxyArgument);
    if (online) {
        put(QStringLiteral("--chk-cancel=%@"),
            QStringLiteral("--chk-cancel=") + KavoraBackupArgumentTable::cancelFilePath(operationFolder));
    } else {
        put(QStringLiteral("--no-versions"), QStringLiteral("--no-versions"));
        put(QStringLiteral("--def-local=%d"), QStringLiteral("--def-local=%1").arg(user.isDefaultKeyAccount() ? 1 : 0));
        put(QStringLiteral("--enc-opt"), QStringLiteral("--enc-opt"));
        put(QStringLiteral("--portable"), QStringLiteral("--portable"));
        put(QStringLiteral("--mask-name"), QStringLiteral("--mask-name"));
        put(QStringLiteral("--portable-dest=%@/"), QStringLiteral("--portable-dest=%1/").arg(operation.destinationForEngine()));
    }
    if (serverType != 0) {
        put(QStringLiteral("--device-id=%@"), QStringLiteral("--device-id=") + user.deviceID());
        if (online)
            put(QStringLiteral("--type"), QStringLiteral("--type"));
    }
    const QString source = olderAccount
                               ? QStringLiteral("%1@%2::travine").arg(user.loggedUserName().toLower(), user.stovaServerIP())
                               : QStringLiteral("%1@%2::home").arg(user.userName().toLower(), user.stovaServerIP());
    put(QStringLiteral("userAtServer"), source + operation.destinationForEngine());
    put(QStringLiteral("restoreLocation"), restoreLocationFor(user, operation));
    put(QStringLiteral("--port="), user.port());
    return table;
}

QString KavoraRestoreManager::restoreLocationFor(const KavoraUserData &user, const KavoraOperationDataModel &operation)
{
    const int serverType = operation.serverType();
    const QString destination = operation.restoreDestinationPath();
    if (serverType == 1 || serverType == 2)
        return QStringLiteral("%1/%2/").arg(destination, user.mpcName());
    // Items going back into their own places keep their paths below the
    // destination, without the computer's folder.
    if (serverType == 3 && operation.restoresInOriginalPlace())
        return destination;
    if (serverType == 3)
        return QStringLiteral("%1/%2/").arg(destination, user.mpcName().isEmpty() ? user.userName() : user.mpcName());
    return destination;
}

void KavoraRestoreManager::setRestoreArguments()
{
    setOpEngineArguments(restoreArgumentTable(*userObject(), *operationData(), proxyArgument(), pathForOperationFolder()));
}

// The set turned out to go back into its own places: the engines get the
// destination itself as their restore location, with and without SSL.
void KavoraRestoreManager::useRestoreLocationOfOriginalPlace()
{
    useRestoreLocation(restoreLocationFor(*userObject(), *operationData()));
}

void KavoraRestoreManager::useRestoreLocation(const QString &location)
{
    const QString key = optionKey(QStringLiteral("restoreLocation"));
    KavoraEngineArguments table = opEngineArguments();
    table.insert(key, location);
    setOpEngineArguments(table);
    enginesController().setEngineArguments(table);
}

void KavoraRestoreManager::setArgumentsWhenSSlIsDisabled()
{
    userObject()->setIsSSL(false);
    setRestoreArguments();
}

void KavoraRestoreManager::setProcessTimingMsecs(int readInterval)
{
    enginesController().setProcessTimingMsecs(readInterval);
    mSearchReadIntervalMsecs = readInterval;
}

QString KavoraRestoreManager::getUserAtServerArgument()
{
    const auto user = userObject();
    return QStringLiteral("%1@%2::home").arg(user->userName().toLower(), user->stovaServerIP());
}

void KavoraRestoreManager::checkForSSL()
{
    // Refused values, and a tunnel that cannot be started, fail the
    // operation before any engine starts; an operation already stopping
    // keeps its stop.
    bool tunnelDown = false;
    if (!KavoraStunnelClient::chooseConnection(KavoraStunnelClient::Restore, *userObject(), this,
                                               [this] { return shouldContinueEngineProcessing(); }, nullptr, &tunnelDown)
        && shouldContinueEngineProcessing())
        failPreflight(tunnelDown ? kRetryLimitReached : kLoginDetailsRefused);
}

void KavoraRestoreManager::cleanExecutables()
{
    KavoraStunnelClient::stop(KavoraStunnelClient::Restore, this);
}

// ================= start

void KavoraRestoreManager::startOperationExecutionWithDetails(const QVariantMap &details)
{
    writeTraceWithString(QStringLiteral("Start with restore execution"), true);
    setOperationDataWithDetails(details);
    if (KavoraCoreOperationManagerProtocols *delegate = controllerDelegate())
        delegate->operationDidStart();
    if (!initializeRestoreOperation())
        return;
    if (!shouldContinueOperation()) {
        writeTraceWithString(QStringLiteral("Engine operation complete called as exiting the restore"), true);
        operationData()->setEngineFileCreationState(4002);
        enginesControllerDidCompleteAllEnginesProcessing();
        return;
    }
    startEngineFilesCreationWithDeatil(details);
}

bool KavoraRestoreManager::initializeRestoreOperation()
{
    const auto record = operationData();
    if (record->operationType() == KavoraOperationDataModel::LocalRestore)
        initializeLocalRestore();
    setArgumentsWhenSSlIsDisabled();
    if (record->serverType() == 3)
        checkForSSL();
    setRestoreArguments();
    if (!shouldContinueEngineProcessing()) {
        updateControllerWithOperationCompletion();
        return false;
    }
    setUpEnginePool(pathForOperationFolder(), opEngineArguments());
    return true;
}

void KavoraRestoreManager::setUpEnginePool(const QString &operationFolder, const KavoraEngineArguments &arguments)
{
    KavoraCoreOperationEnginesController &pool = enginesController();
    pool.setOperationData(operationData());
    pool.setDelegate(this);
    pool.setNumberOfEngines(numberOfEngines());
    pool.initialize();
    pool.setPathForOperationFolder(operationFolder);
    pool.setEngineInputFileName(QStringLiteral("File"));
    pool.setEngineArguments(arguments);
}

void KavoraRestoreManager::startEngineFilesCreationWithDeatil(const QVariantMap &details)
{
    const auto record = operationData();
    record->setEngineFileCreationState(4000);
    const QVariantMap operationDetails = details.value(QStringLiteral("operationData")).toMap();
    auto creator = std::make_shared<KavoraRestoreProcessesFilesCreator>();
    setEngineInputFilesCreator(creator);
    creator->setDelegate(this);
    const auto user = userObject();
    creator->setUserName(record->serverType() == 3 ? user->loggedUserName() : user->userName());
    creator->setProfileName(profile());
    creator->setPathForOperationFolder(pathForOperationFolder());
    mExisting = std::make_unique<KavoraRestoreExistingFiles>(KVExistingFileChoice::fromName(
        operationDetails.value(KVExistingFileChoice::kKey).toString()));
    mKeptAside = KVDaemonKeptAside::recordFor(profile());
    writeTraceWithString(QStringLiteral("[Restore] local files that differ from the restored copies: %1")
                             .arg(KVExistingFileChoice::name(mExisting->choice())),
                         true);
    creator->setRestorSetWithFetchedDetailsOrFiles(operationDetails.value(QStringLiteral("restoreSetDictionary")),
                                                   operationDetails.value(QStringLiteral("restoreSetSize")));
    if (record->restoresInOriginalPlace())
        useRestoreLocationOfOriginalPlace();
    if (record->operationType() == KavoraOperationDataModel::LocalRestore && !stageLocalRestore()) {
        enginesControllerDidCompleteAllEnginesProcessing();
        return;
    }
    const int type = record->operationDetailedType();
    if ((type == 6 || type == 7) && record->versionModel())
        creator->setVersionForRestore(record->versionModel()->version());
    if (operationDetails.contains(QStringLiteral("snapShotEndDate")))
        creator->setSnapShotEndDate(operationDetails.value(QStringLiteral("snapShotEndDate")).toString());
    creator->setCluPath(opEngineArguments().value(optionKey(QStringLiteral("cluPath"))));
    if (mSearchReadIntervalMsecs >= 0)
        creator->setSearchProcessTimingMsecs(mSearchReadIntervalMsecs);
    creator->startProcessFileCreation();
}

// ================= list creation

void KavoraRestoreManager::didStartEngineFileCreation()
{
    operationData()->setEngineFileCreationState(4001);
}

// A list's bytes, as its engine will run it; empty when it cannot be read
// (the reason goes to the trace). The list lies in the profile's folder,
// where its user may put anything at its name between its writing and this
// read: only a plain file within a work list's bound is read, so a pipe
// nobody writes to cannot hold the engines' thread, nor a link to a device
// or a huge file fill the daemon's memory.
QByteArray KavoraRestoreManager::readList(const QString &inputPath)
{
    QByteArray data;
    if (!NoFollowFolder::readFileAt(inputPath, &data, InputBounds::kMaxWorkListBytes)) {
        const int cause = errno;
        if (cause != ENOENT)
            writeTraceWithString(QStringLiteral("[Restore] The list %1 is not read: %2")
                                     .arg(inputPath, cause == EFBIG ? InputBounds::tooLarge(InputBounds::kMaxWorkListBytes)
                                                                    : QString::fromLocal8Bit(std::strerror(cause))),
                                 true);
        return {};
    }
    return data;
}

bool KavoraRestoreManager::isSingleVersionRestore() const
{
    const auto version = operationData()->versionModel();
    const int type = operationData()->operationDetailedType();
    return (type == 6 || type == 7) && version && version->versionRestoreType() == 1;
}

// The files of a list as the engines will report them, read before its
// engine takes the first line (and the older account type's last) off.
QList<KavoraRestoreListedFiles::File> KavoraRestoreManager::listedFilesOf(const QByteArray &data) const
{
    if (data.isEmpty())
        return {};
    QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
    const QString root = isSingleVersionRestore() ? QString() : lines.takeFirst();
    if (operationData()->serverType() == 3 && !lines.isEmpty())
        lines.removeLast();
    const bool relativeToRoot = !root.isEmpty() && root != KavoraRestorePaths::kFullPathMarker && root != QLatin1String("//");
    QList<KavoraRestoreListedFiles::File> files;
    files.reserve(lines.size());
    for (const QString &line : std::as_const(lines))
        files.append({KavoraRestorePaths::comparableName(line),
                      relativeToRoot ? KavoraRestorePaths::cleanPath(root + QLatin1Char('/') + line) : line});
    return files;
}

// The list lies in the profile's operation folder: it is read with the
// profile's rights, so that a link put in its place shows root nothing.
void KavoraRestoreManager::recordList(qint64 index)
{
    if (mListed.hasList(index))
        return;
    const QString input = enginesController().inputFilePath(index);
    QByteArray data;
    // Refused, the list records nothing (the trace says why).
    (void)withProfileRights([this, &input, &data] { data = readList(input); });
    mListed.addList(index, input, listedFilesOf(data));
}

// One reading of the list serves its record and the guard of the local
// files it lands on. It is read while the engines before it work when it
// is written by then; the guard looks at the local files when its engine
// starts, the moment that counts.
KavoraRestoreManager::ReadList KavoraRestoreManager::readInputList(const QString &input)
{
    QByteArray data;
    // Refused, the list counts as not read.
    (void)withProfileRights([this, &input, &data] { data = readList(input); });
    ReadList read;
    read.read = !data.isEmpty();
    read.listed = listedFilesOf(data);
    if (mExisting)
        read.targets = targetsOfList(data);
    return read;
}

bool KavoraRestoreManager::engineMayPrepareInputList(qint64 index)
{
    ReadList read = readInputList(enginesController().inputFilePath(index));
    // A list not read keeps its head, and its engine's start reads it again:
    // a read that came back empty would give the guard nothing to keep.
    if (!read.read)
        return false;
    QMutexLocker locker(&mReadAheadLock);
    mReadAhead.insert(index, std::move(read));
    return true;
}

bool KavoraRestoreManager::engineWillStartInputList(qint64 index)
{
    const QString input = enginesController().inputFilePath(index);
    std::optional<ReadList> ahead;
    {
        QMutexLocker locker(&mReadAheadLock);
        if (const auto found = mReadAhead.constFind(index); found != mReadAhead.cend()) {
            ahead = *found;
            mReadAhead.erase(found);
        }
    }
    const ReadList read = ahead ? std::move(*ahead) : readInputList(input);
    QStringList notes;
    // Written down before anything is kept aside; the run keeps aside all
    // the same when it cannot be (its own end settles what it kept).
    if (mExisting && mKeptAside && !mKeptAside->add(read.targets))
        writeTraceWithString(QStringLiteral("[Restore] The folders of %1 could not be written down for the next start").arg(input), true);
    // Local files the list lands on that cannot be guarded would be
    // written over unasked: the restore fails instead, and the list's
    // engine does not start.
    const bool guarded = !mExisting || withProfileRights([this, &input, &read, &notes] {
        mPieces.addTargets(read.targets);
        notes = mExisting->guard(input, read.targets);
    });
    if (!guarded)
        failForProfileRights();
    if (!mListed.hasList(index))
        mListed.addList(index, input, read.listed);
    for (const QString &note : std::as_const(notes))
        writeTraceWithString(QStringLiteral("[Restore] ") + note, true);
    return guarded;
}

QStringList KavoraRestoreManager::targetsOfList(const QByteArray &data) const
{
    if (operationData()->operationType() != KavoraOperationDataModel::OnlineRestore || data.isEmpty())
        return {};
    QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const bool singleVersion = isSingleVersionRestore();
    const QString root = singleVersion || lines.isEmpty() ? QString() : lines.takeFirst();
    const bool olderAccount = operationData()->serverType() == 3;
    if (olderAccount && !lines.isEmpty())
        lines.removeLast();
    // Lists of full paths go back by name alone (the tool runs them without
    // their folders); the others keep the path below their root line.
    using Placement = KavoraRestorePaths::Placement;
    const Placement placement = singleVersion || (root == KavoraRestorePaths::kFullPathMarker && !olderAccount) ? Placement::NameOnly
                                : olderAccount                                                                 ? Placement::AfterMark
                                                                                                               : Placement::BelowRoot;
    const QString location = opEngineArguments().value(optionKey(QStringLiteral("restoreLocation")));
    QStringList targets;
    targets.reserve(lines.size());
    for (const QString &line : std::as_const(lines))
        targets << KavoraRestorePaths::targetOfLine(line, location, placement);
    return targets;
}

// The tool writes a drive's copies into a hidden folder of the restore
// location; they go to their places when the restore ends.
bool KavoraRestoreManager::stageLocalRestore()
{
    const auto record = operationData();
    mStaging = std::make_unique<KavoraRestoreStaging>(record->restoreDestinationPath(),
                                                      restoreLocationFor(*userObject(), *record), record->operationSet());
    bool made = false;
    QString error;
    QStringList leftOver;
    if (!withProfileRights([this, &made, &error, &leftOver] {
            leftOver = KavoraRestoreStaging::removeLeftOver(operationData()->restoreDestinationPath());
            made = mStaging->make(&error);
        }))
        error = kProfileRightsRefused;
    for (const QString &folder : std::as_const(leftOver))
        writeTraceWithString(QStringLiteral("[Restore] removed %1, left by a restore the daemon's stop cut short").arg(folder), true);
    if (made) {
        writeTraceWithString(QStringLiteral("[Restore] the drive's copies come back through %1 into %2, by the items: %3")
                                 .arg(mStaging->folder(), restoreLocationFor(*userObject(), *record),
                                      record->operationSet().join(QStringLiteral(" | "))),
                             true);
        useRestoreLocation(mStaging->folder());
        return true;
    }
    mStaging.reset();
    writeTraceWithString(QStringLiteral("[Restore] ") + error, true);
    failWithDescription(error);
    return false;
}

void KavoraRestoreManager::placeStagedFiles()
{
    if (!mStaging || !mExisting)
        return;
    KavoraRestoreExistingFiles::Settled settled;
    if (!withProfileRights([this, &settled] { settled = mStaging->placeAll(*mExisting); }))
        failForProfileRights();
    mStaging.reset();
    // The engines named the attribute lists by their places in the hidden
    // folder; the lists now lie beside the copies they describe.
    {
        const auto record = operationData();
        const QString finalRoot = restoreLocationFor(*userObject(), *record);
        QMutexLocker locker(&mListedLock);
        for (QString &list : mRestoredAttributeLists) {
            const QString target =
                KavoraRestoreStaging::targetOf(KavoraRestorePaths::comparableName(list), finalRoot, record->operationSet());
            if (!target.isEmpty())
                list = QDir(finalRoot).relativeFilePath(target);
        }
    }
    countSettled(settled);
    // Copies with the local file's bytes were there already.
    QMutexLocker locker(&statistics().lock());
    KavoraCoreOperationStatsModel &stats = progressStatsModel();
    const quint64 unchanged = qMin(stats.fileCountSuccessForEngine, settled.counts.unchanged);
    stats.fileCountSuccessForEngine -= unchanged;
    stats.fileCountSyncForEngine += unchanged;
    stats.totalBackedUpSizeConsideredForEngine -= qMin(stats.totalBackedUpSizeConsideredForEngine, settled.counts.unchangedBytes);
}

void KavoraRestoreManager::settleExistingFiles(const QString &inputPath)
{
    if (!mExisting)
        return;
    KavoraRestoreExistingFiles::Settled settled;
    const bool settledThem = withProfileRights(
        [this, &inputPath, &settled] { settled = inputPath.isEmpty() ? mExisting->settleAll() : mExisting->settle(inputPath); });
    if (!settledThem)
        failForProfileRights();
    countSettled(settled);
}

void KavoraRestoreManager::countSettled(const KavoraRestoreExistingFiles::Settled &settled)
{
    for (const QString &note : std::as_const(settled.notes))
        writeTraceWithString(QStringLiteral("[Restore] ") + note, true);
    QMutexLocker locker(&statistics().lock());
    KavoraCoreOperationStatsModel &stats = progressStatsModel();
    stats.fileCountReplacedForEngine += settled.counts.replaced;
    stats.fileCountKeptBothForEngine += settled.counts.keptBoth;
    // A skipped file came back and was dropped: it is not restored.
    const quint64 skipped = settled.counts.skipped;
    stats.fileCountSkippedForEngine += skipped;
    stats.fileCountSuccessForEngine -= qMin(stats.fileCountSuccessForEngine, skipped);
    stats.totalBackedUpSizeConsideredForEngine -= qMin(stats.totalBackedUpSizeConsideredForEngine, settled.counts.skippedBytes);
}

// Lists no engine took (the restore failed or ran out of retries) are read
// from their files, which go with the operation folder: their files were
// not restored either. A list the creator finished just as an engine
// failed the restore is never counted by the pool (a failed operation
// starts no more lists), yet it lies written after the counted ones.
void KavoraRestoreManager::recordListsNotStarted()
{
    const qint64 counted = enginesController().totalEnginefileIndex();
    for (qint64 index = 0; index <= counted || listWasWritten(index); ++index)
        recordList(index);
}

bool KavoraRestoreManager::listWasWritten(qint64 index)
{
    bool written = false;
    const QString input = enginesController().inputFilePath(index);
    // Refused, the list counts as not written.
    (void)withProfileRights([&input, &written] { written = QFileInfo::exists(input); });
    return written;
}

void KavoraRestoreManager::markReported(const QString &name)
{
    mListed.markReported(KavoraRestorePaths::comparableName(name));
}

// A restore from a drive lists the copies by their places in the drive's
// store, not by the files' paths: the attribute lists are known by the
// names the engines report, which are the files' paths below the restore
// location on every road.
void KavoraRestoreManager::markRestored(const QString &name)
{
    const QString restored = KavoraRestorePaths::comparableName(name);
    mListed.markReported(restored);
    if (!ClientKVXattrBackupManager::isStoreAttributeList(restored))
        return;
    QMutexLocker locker(&mListedLock);
    if (!mRestoredAttributeLists.contains(restored))
        mRestoredAttributeLists << restored;
}

void KavoraRestoreManager::resetRestoredAttributes()
{
    QStringList lists;
    {
        QMutexLocker locker(&mListedLock);
        lists = mRestoredAttributeLists;
    }
    ClientKVXattrBackupManager(profile()).resetXattributesOfRestoredLists(
        restoreLocationFor(*userObject(), *operationData()), lists,
        [this](const QString &line) { writeTraceWithString(line, true); });
}

QStringList KavoraRestoreManager::filesNotReported() const
{
    return mListed.notReported();
}

void KavoraRestoreManager::didEncounterFileErrorFileListCreationWithDetails(const QVariant &details)
{
    const auto error = details.toMap().value(kErrorData).value<KavoraOperationErrorDataModel>();
    if (!details.toMap().contains(kErrorData) || error.FailureType != 4) {
        didCompleteFileListCreationWithDetails(details);
        return;
    }
    writeTraceWithString(QStringLiteral("[Restore] operation encountered error during creation of file list %1")
                             .arg(error.errorDescription),
                         true);
    if (KavoraCoreOperationManagerProtocols *delegate = controllerDelegate())
        delegate->operationDidReceiveErrorFileData(error);
}

void KavoraRestoreManager::didCompleteFileListCreationWithDetails(const QVariant &details)
{
    const std::weak_ptr<KavoraRestoreManager> manager = weak_from_this();
    const QVariantMap values = details.toMap();
    KavoraMainQueue::async([manager, values] {
        if (const auto self = manager.lock())
            self->finishListCreation(values);
    });
}

// A search that failed, found nothing or was cut short ("ErrorString") ends
// the restore as failed: the files it would have found are not restored.
void KavoraRestoreManager::finishListCreation(const QVariantMap &details)
{
    operationData()->setEngineFileCreationState(4002);
    if (!isRunning()) {
        if (mWaitingForSearchToComplete) {
            writeTraceWithString(QStringLiteral("Found operations cancelled in didCompleteFileListCreation "
                                                "waitingForSearchToComplete"),
                                 true);
            finishOperation();
        }
        return;
    }
    if (KavoraCoreOperationManagerProtocols *delegate = controllerDelegate())
        delegate->operationDidCompleteEngineFileGeneration();
    KavoraCoreOperationEnginesController &pool = enginesController();
    writeTraceWithString(QStringLiteral("Current file Index: %1|Total file Index: %2")
                             .arg(pool.currentEnginefileIndex())
                             .arg(pool.totalEnginefileIndex()),
                         true);
    const QString searchFailure = details.contains(kErrorData)
                                      ? details.value(kErrorData).value<KavoraOperationErrorDataModel>().errorDescription
                                      : QStringLiteral("Reason: %1").arg(details.value(QStringLiteral("ErrorString")).toString());
    if (details.contains(kErrorData) || details.contains(QStringLiteral("ErrorString"))) {
        failWithDescription(searchFailure);
        writeTraceWithString(QStringLiteral("[Restore] operation terminated as error found during creation of file list %1")
                                 .arg(searchFailure),
                             true);
        if (operationData()->enginesProcessingState() == 1 && !pool.didAllEnginesCompletedProcessingAndWaiting()) {
            writeTraceWithString(QStringLiteral("Terminate all engine operations if search failed"), true);
            terminateAllOperation();
            return;
        }
        completeOperation();
        if (operationData()->serverType() == 3)
            cleanExecutables();
        return;
    }
    if (pool.totalEnginefileIndex() < 0 && pool.totalEnginefileLessThan3mbIndex() < 0) {
        completeOperation();
        return;
    }
    if (pool.didAllEnginesCompletedProcessingAndWaiting()) {
        writeTraceWithString(QStringLiteral("Found engines processing complete in didCompleteFileListCreation"), true);
        finishOperation();
        return;
    }
    if (mWaitingForSearchToComplete) {
        writeTraceWithString(QStringLiteral("Found operations in didCompleteFileListCreation waitingForSearchToComplete"),
                             true);
        finishOperation();
    }
    // Otherwise the engines still at work end the operation.
}

void KavoraRestoreManager::finishOperation()
{
    operationData()->setEnginesProcessingState(2);
    completeOperation();
}

// ================= engines

void KavoraRestoreManager::enginesControllerDidCompleteAllEnginesProcessing()
{
    const auto record = operationData();
    if (record->enginesProcessingState() == 2) {
        writeTraceWithString(QStringLiteral("Should Not Happen Ever--- Engines controller did complete all engines processing "
                                            "ecountered even when enginesProcessingState = EEngineProcessingCompleted. Not "
                                            "processing further"),
                             true);
        return;
    }
    writeTraceWithString(QStringLiteral("Engines Controller Completed All Engines Processing"), true);
    record->setEnginesProcessingState(2);
    cleanExecutables();
    const int creation = record->engineFileCreationState();
    if (creation != 4002 && creation != 4000) {
        mWaitingForSearchToComplete = true;
        writeTraceWithString(QStringLiteral("completeOperation called but eenginefilecreation not completed , "
                                            "EEngineFileCreationInprogress"),
                             true);
        return;
    }
    writeTraceWithString(QStringLiteral("Calling completeOperation from enginesControllerDidCompleteAllEnginesProcessing"), true);
    completeOperation();
}

void KavoraRestoreManager::engineDidRecieveProgressForFileData(const KavoraCoreOperationProgressModel &progressData,
                                                               const QVariantMap &engineDetails)
{
    KavoraCoreOperationManager::engineDidRecieveProgressForFileData(progressData, engineDetails);
    if (engineDetails.contains(QStringLiteral("syncFile")))
        markRestored(progressData.transferedFilePath);
}

// The engines send their reports in batches: each file that came back (or
// was already in place) is settled here too, or its list's names would be
// kept to the end and named as not restored.
void KavoraRestoreManager::engineDidReceiveProgressBatch(KavoraEngineProgressBatch batch, bool batchEnded,
                                                         const QVariantMap &engineDetails)
{
    for (qsizetype i = 0; i < batch.files.size(); ++i)
        if (batch.syncFiles.at(i))
            markRestored(batch.files.at(i).transferedFilePath);
    KavoraCoreOperationManager::engineDidReceiveProgressBatch(std::move(batch), batchEnded, engineDetails);
}

void KavoraRestoreManager::engineDidReceiveErrorForFileData(const KavoraOperationErrorDataModel &record,
                                                            const QVariantMap &engineDetails)
{
    KavoraCoreOperationManager::engineDidReceiveErrorForFileData(record, engineDetails);
    if ((record.FailureType == 3 || record.FailureType == 4) && !record.errorFileName.isEmpty())
        markReported(record.errorFileName);
}

void KavoraRestoreManager::engineDidCompleteProcessingwithEngineDetails(const QVariantMap &engineDetails)
{
    KavoraCoreOperationManager::engineDidCompleteProcessingwithEngineDetails(engineDetails);
    const QString input = engineDetails.value(QStringLiteral("inputFilePath")).toString();
    mListed.finishList(input);
    if (!input.isEmpty())
        settleExistingFiles(input);
}

// ================= stops

void KavoraRestoreManager::cancelOperation()
{
    setOperationState(KavoraOperationDataModel::Stopped);
    stopOperation();
}

void KavoraRestoreManager::localBackupDestinationEjectedDuringRestore()
{
    failWithDescription(kRestoreSourceEjected);
    stopOperation();
}

void KavoraRestoreManager::restoreDestinationEjectedDuringRestore()
{
    failWithDescription(kRestoreTargetEjected);
    stopOperation();
}

// ================= completion

void KavoraRestoreManager::completeOperation()
{
    if (mCompleted.exchange(true))
        return;
    cleanExecutables();
    placeStagedFiles();
    // A stop or a failure may end engines before their lists are settled.
    // Once they are, the record of their folders goes; when they cannot be,
    // it stays for the daemon's next start.
    settleExistingFiles(QString());
    if (mKeptAside && (!mExisting || mExisting->guardedLists() == 0))
        mKeptAside->drop();
    // What stopped engines, and runs the daemon's death cut short, left
    // beside the files.
    QStringList leftOver;
    // Refused, what was left beside the files stays, and the trace says why.
    (void)withProfileRights([this, &leftOver] { leftOver = mPieces.removeAll(); });
    for (const QString &note : std::as_const(leftOver))
        writeTraceWithString(QStringLiteral("[Restore] ") + note, true);
    if (!isStoppedOrFailed())
        setOperationState(KavoraOperationDataModel::Completed);
    if (operationState() != KavoraOperationDataModel::Stopped)
        recordListsNotStarted();
    removeOperationFolder();
    if (!TRUtility::shouldRetainCoreOperationFiles()) {
        const QString searchFolder = parentFolder(pathForOperationFolder()) + QStringLiteral("/RestoreSearch");
        (void)withProfileRights([&searchFolder] { QDir(searchFolder).removeRecursively(); });
    }
    if (statistics().skipCount() != 0)
        adjustConsideredFilesCount();
    if (operationState() != KavoraOperationDataModel::Stopped) {
        reconcileFailureCount();
        resetRestoredAttributes();
    }
    updateControllerWithOperationCompletion();
}

// considered = success + sync + failure: files listed and never reported
// count as failed, by name while the names are known.
void KavoraRestoreManager::reconcileFailureCount()
{
    QMutexLocker locker(&statistics().lock());
    KavoraCoreOperationStatsModel &stats = progressStatsModel();
    const quint64 considered = stats.fileCountConsideredForEngine;
    const quint64 success = stats.fileCountSuccessForEngine;
    const quint64 sync = stats.fileCountSyncForEngine;
    const quint64 reported = success + sync + stats.fileCountFailureForEngine + stats.fileCountSkippedForEngine;
    if (reported > considered) {
        stats.didFailureCountMismatchOccur = true;
        writeTraceWithString(QStringLiteral("Restore:While checking failure count for unexpected error ,negative failure count "
                                            "observed,so adding unexpected error in logs but not considering the difference "
                                            "for failure count | fileCountConsideredForEngine= %1, fileCountFailureForEngine= "
                                            "%2 ,fileCountSuccessForEngine=%3 ,  fileCountSyncForEngine=%4")
                                 .arg(considered)
                                 .arg(stats.fileCountFailureForEngine)
                                 .arg(success)
                                 .arg(sync),
                             true);
        return;
    }
    if (reported == considered)
        return;
    const quint64 difference = considered - reported;
    const quint64 named = reportFilesNotRestored(difference);
    stats.fileCountFailureForEngine += difference - named;
    if (operationState() == KavoraOperationDataModel::Completed || named < difference)
        stats.didFailureCountMismatchOccur = true;
    writeTraceWithString(QStringLiteral("Restore:Setting unexpected error and increasing Failure count due to difference in "
                                        "considered count :%1  and total operation count(success %2 + sync %3  + failure) "
                                        "Adjust count : %4 Final Failure count %5")
                             .arg(considered)
                             .arg(success)
                             .arg(sync)
                             .arg(difference)
                             .arg(stats.fileCountFailureForEngine),
                         true);
}

// One failure record (log line, failure count) for each listed file that
// did not come back, at most limit of them; answers how many.
quint64 KavoraRestoreManager::reportFilesNotRestored(quint64 limit)
{
    const QStringList missing = filesNotReported();
    QString why = errorDataModel().errorDescription;
    if (why.startsWith(QLatin1String("Reason: ")))
        why = why.mid(8);
    if (why.isEmpty())
        why = QStringLiteral("the restore ended before it");
    const QString time = TRUtility::getSessionLogTime().toUpper();
    quint64 named = 0;
    for (const QString &path : missing) {
        if (named == limit)
            break;
        KavoraOperationErrorDataModel record;
        record.FailureType = 4;
        record.errorFileName = path;
        record.errorDescription =
            QStringLiteral("Error Info: [%1] %2 Reason : The file was not restored (%3)").arg(time, path, why);
        statistics().updateFailureError(record);
        ++named;
    }
    return named;
}
