// Checksum runs of the backup-set enumerator: batches of files go to the
// storage tool, whose checksum lines become rows of the file database.
#include "KavoraDaemon/Enumeration/DedupFileEnumeration.h"

#include "Platform/AtomicFile.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "Platform/BackgroundPriority.h"
#include "Platform/InputBounds.h"
#include "Platform/NoFollowFolder.h"
#include "KavoraDaemon/Enumeration/KVChecksumLine.h"
#include "CommonSources/StovaLib/KVCommandExcecuter.h"
#include "KavoraDaemon/Enumeration/KVToolProxy.h"
#include "KavoraDaemon/Enumeration/KavoraSyncCheckDedup.h"
#include "Platform/OperationQueue.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

constexpr int kWriteChunk = 4000;

QVariantMap newlineRecord(const QString &path)
{
    return {{QStringLiteral("CHECKSUM_FILENAME"), path},     {QStringLiteral("CHECKSUM_VALUE"), QString()},
            {QStringLiteral("CHECKSUM_FILELMD"), QString()}, {QStringLiteral("CHECKSUM_FILESIZE"), QStringLiteral("0")},
            {QStringLiteral("CHECKSUM_FILESEEKID"), QString()}, {QStringLiteral("CHECKSUM_FOLDERSEEKID"), QString()},
            {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), QString()}, {QStringLiteral("CONSIDERED"), 0},
            {QStringLiteral("LINK_CONSIDERED"), 0}, {QStringLiteral("CDP_CONSIDERED"), 0},
            {QStringLiteral("IS_EXCLUDED"), 0},   {QStringLiteral("BACKUP_STATUS"), 1}};
}

// Whether a batch holds a checksum the tool computed ("NA" is none).
bool holdsRealChecksum(const QVariantList &records)
{
    return std::any_of(records.cbegin(), records.cend(), [](const QVariant &record) {
        return record.toMap().value(QStringLiteral("CHECKSUM_VALUE")).toString() != QLatin1String("NA");
    });
}

} // namespace

QString DedupFileEnumeration::checksumWorkFolder() const
{
    return QStringLiteral("%1%2/%3/CheckSum/")
        .arg(homeFolder(), TRLocalizedString(QStringLiteral("ApplicationSupportFolderPath")), mUserName);
}

// The work folder lies in the profile's home folder and belongs to its user,
// who also runs the tool there.
void DedupFileEnumeration::createEnumerationTempFilePaths()
{
    enumerationFileCount = 0;
    enumerationTempPath = checksumWorkFolder();
    recreateWorkFolder(enumerationTempPath);
}

bool DedupFileEnumeration::recreateWorkFolder(const QString &folder)
{
    const KVProfileAccess::Scope scope(mAccess);
    if (!scope.isActive())
        return false;
    QDir(folder).removeRecursively();
    return QDir().mkpath(folder)
           && QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void DedupFileEnumeration::removeEnumerationTempFilePaths()
{
    if (enumerationTempPath.isEmpty())
        return;
    const KVProfileAccess::Scope scope(mAccess);
    if (scope.isActive())
        QDir(enumerationTempPath).removeRecursively();
}

QStringList DedupFileEnumeration::checksumArguments(qint64 runNumber) const
{
    return toolArguments(enumerationTempPath.isEmpty() ? checksumWorkFolder() : enumerationTempPath, runNumber,
                         mAccountType == 2);
}

// The plain form reads only dates, sizes and seek ids; the limited one also
// checksums files within the size window.
QStringList DedupFileEnumeration::toolArguments(const QString &folder, qint64 runNumber, bool plain) const
{
    QStringList arguments{QStringLiteral("--create-chk")};
    if (plain)
        arguments << QStringLiteral("--no-checksum");
    else
        arguments << QStringLiteral("--lower-limit=1048576") << QStringLiteral("--size-limit=4294967295");
    arguments << QStringLiteral("--server-root=") + mServerRoot
              << QStringLiteral("--files-from=%1input_%2.txt").arg(folder).arg(runNumber)
              << QStringLiteral("--o=%1OutData_%2.txt").arg(folder).arg(runNumber)
              << QStringLiteral("--e=%1ErrorData_%2.txt").arg(folder).arg(runNumber) << KVToolProxy::addressOnlyArgument()
              << QStringLiteral("--xml-output");
    return arguments;
}

// ================= batches and the queue

void DedupFileEnumeration::startCheckSumCalculationForDedupUser(const QStringList &paths)
{
    const quint64 number = enumerationFileCount;
    bool written = false;
    {
        const KVProfileAccess::Scope scope(mAccess);
        written = scope.isActive()
                  && AtomicFile::writeWorkingFile(QStringLiteral("%1input_%2.txt").arg(enumerationTempPath).arg(number),
                                                  paths.join(QLatin1Char('\n')).toUtf8());
    }
    if (!written) {
        dedupTrace(QStringLiteral("ENUMERATION_> profile -> [%1] cannot write the checksum list %2").arg(mProfileName).arg(number));
        return;
    }
    ++enumerationFileCount;
    if (mStopEnum) {
        dedupTrace(QStringLiteral("ENUMERATION_> profile -> [%1] Stopping enumeration since self.stopEnum is YES\n").arg(mProfileName));
        return;
    }
    // Lists run one at a time, in the order they were written.
    opQueueCLUEnumeration->addOperation([this] {
        BackgroundPriority::applyToCurrentThread();
        findCheckSumForDedupUser(qint64(findChecksumFileNumer()));
    });
    ++enumerationCurrentFileCount;
    dedupTrace(QStringLiteral("ENUMERATION_> profile -> [%1]  Incremented enumerationCurrentFileCount->[%2]\n")
                   .arg(mProfileName)
                   .arg(enumerationCurrentFileCount.load()));
}

qint64 DedupFileEnumeration::findChecksumFileNumer()
{
    QMutexLocker lock(&mEnumFileCountLock);
    return qint64(enumerationCheckSumFileCount++);
}

void DedupFileEnumeration::findCheckSumForDedupUser(qint64 runNumber)
{
    if (mExecutorPath.isEmpty())
        mExecutorPath = TRLocalizedPath(QStringLiteral("ExecuterPathDedupStova"), {});
    const quint64 before = enumerationDBInsertedFileCount;
    invokeCheckSumCalculationCommandForDedupUser(runNumber);
    if (const quint64 count = enumerationDBInsertedFileCount - before)
        dedupTrace(QStringLiteral("CHECKSUM UPDATED in trfile for user: %1 profile : %2 count : %3 ").arg(mUserName, mProfileName).arg(count));
}

// One run of the storage tool on the input list of the run number in the
// folder, with the profile user's rights; the runner's error text, empty
// when the run went well. Text in the error file is only traced.
QString DedupFileEnumeration::runChecksumList(const QString &folder, qint64 runNumber, bool plain)
{
    QString error;
    runChecksumTool(toolArguments(folder, runNumber, plain), &error);
    if (const std::optional<QByteArray> errors
        = readRunFile(QStringLiteral("%1ErrorData_%2.txt").arg(folder).arg(runNumber), InputBounds::kMaxFileBytes);
        errors && !errors->isEmpty())
        dedupTrace(QStringLiteral("CheckSum Calculation Error From CLU = %1\n").arg(QString::fromUtf8(*errors)));
    return error;
}

// The run's files lie in the profile's work folder, where she may put
// anything at their names: each is read with her rights as a plain file of
// one name, without waiting on it, and within the bound, or not at all
// (a pipe there held the walk for good; a large sparse file ended the
// daemon for every user when it was read whole).
std::optional<QByteArray> DedupFileEnumeration::readRunFile(const QString &path, qint64 limit) const
{
    const KVProfileAccess::Scope scope(mAccess);
    if (!scope.isActive())
        return std::nullopt;
    QByteArray data;
    QString refusal;
    if (NoFollowFolder::readFileAt(path, &data, limit, &refusal))
        return data;
    if (refusal.isEmpty())
        return std::nullopt;
    dedupTrace(QStringLiteral("The checksum run's file %1 is not read: %2").arg(path, refusal));
    // The list's second run opens its files by these names again: what
    // stands there goes first, or a pipe would hold that run's tool.
    QFile::remove(path);
    return std::nullopt;
}

void DedupFileEnumeration::removeRunInputs(const QString &folder, qint64 runNumber)
{
    const KVProfileAccess::Scope scope(mAccess);
    QFile::remove(QStringLiteral("%1input_%2.txt").arg(folder).arg(runNumber));
    QFile::remove(QStringLiteral("%1ErrorData_%2.txt").arg(folder).arg(runNumber));
}

// A run that fails, or ends before the end of its list, is run once more
// for the files it gave no line for. Files a second run leaves out too keep
// a row without a checksum: the set never loses them, a later pass or
// enumeration checksums them, and a backup reports them by name.
bool DedupFileEnumeration::invokeCheckSumCalculationCommandForDedupUser(qint64 runNumber)
{
    if (!checkDedupStatusFromPlist()) {
        stopEnumeration();
        return false;
    }
    if (mStopEnum)
        return false;
    const QString folder = enumerationTempPath;
    const QString inputPath = QStringLiteral("%1input_%2.txt").arg(folder).arg(runNumber);
    QStringList left = readRunList(inputPath);
    bool wrote = false;
    for (int attempt = 0; attempt < 2 && !left.isEmpty(); ++attempt) {
        if (attempt > 0) {
            dedupTrace(QStringLiteral("ENUMERATION_> profile -> [%1] checksum list %2 left %3 file(s) without a line: running them again")
                           .arg(mProfileName)
                           .arg(runNumber)
                           .arg(left.size()));
            const KVProfileAccess::Scope scope(mAccess);
            if (!scope.isActive() || !AtomicFile::writeWorkingFile(inputPath, left.join(QLatin1Char('\n')).toUtf8()))
                break;
        }
        const QString error = runChecksumList(folder, runNumber, mAccountType == 2);
        if (mStopEnum) {
            dedupTrace(QStringLiteral("ENUMERATION_> profile -> [%1], user->[%2] Stop Enum is YES After calling CLU for file->[%3]\n")
                           .arg(mProfileName, mUserName)
                           .arg(runNumber));
            return false;
        }
        if (!error.isEmpty())
            dedupTrace(QStringLiteral("ENUMERATION_> CheckSum Calculation Error From KVCommandExecutor = %1").arg(error));
        QSet<QString> parsed;
        wrote = parseCheckSumOutputForDedupUser(QStringLiteral("%1OutData_%2.txt").arg(folder).arg(runNumber), &parsed) || wrote;
        left.removeIf([&parsed](const QString &path) { return parsed.contains(path); });
    }
    removeRunInputs(folder, runNumber);
    if (mStopEnum)
        return wrote;
    left.removeIf([this](const QString &path) { return !existsForProfile(path); });
    if (!left.isEmpty()) {
        dedupTrace(QStringLiteral("ENUMERATION_> profile -> [%1] %2 file(s) keep a row without a checksum after a failed run: %3")
                       .arg(mProfileName)
                       .arg(left.size())
                       .arg(left.join(QLatin1String(", "))));
        // The same rows as names the tool cannot read: no checksum, no seek ids, pending.
        handleFileNamesWithNewline(left);
    }
    return wrote;
}

QStringList DedupFileEnumeration::readRunList(const QString &inputPath)
{
    const std::optional<QByteArray> input = readRunFile(inputPath, InputBounds::kMaxWorkListBytes);
    if (!input)
        return {};
    return QString::fromUtf8(*input).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool DedupFileEnumeration::existsForProfile(const QString &path)
{
    const KVProfileAccess::Scope scope(mAccess);
    return scope.isActive() && QFileInfo::exists(path);
}

bool DedupFileEnumeration::runChecksumTool(const QStringList &arguments, QString *error)
{
    KVCommandExcecuter runner;
    runner.setCommandString(mExecutorPath);
    runner.setCommandArguments(arguments);
    runner.shouldShowprogress(false);
    runner.setCredentials(ChildProcess::Credentials{mAccess.uid(), mAccess.gid(), mAccess.groups()});
    {
        // A stop sets the flag before it looks for the runner under this
        // lock: it either finds this runner or is seen here.
        QMutexLocker lock(&mRunnerMutex);
        mRunningTool = &runner;
        if (mStopEnum)
            runner.stopProcessForRestore();
    }
    qint64 processId = 0;
    if (mAccess.canActAsUser())
        runner.excecute(*error, processId);
    else
        *error = mAccess.refusalReason();
    QMutexLocker lock(&mRunnerMutex);
    mRunningTool = nullptr;
    return error->isEmpty();
}

// ================= results

std::optional<QList<QVariantMap>> DedupFileEnumeration::readChecksumOutput(const QString &outputPath)
{
    const std::optional<QByteArray> output = readRunFile(outputPath, InputBounds::kMaxWorkListBytes);
    if (!output)
        return std::nullopt;
    const QByteArray &text = *output;
    QList<QVariantMap> records;
    for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (mStopEnum)
            break;
        if (!line.contains(QLatin1Char(':')))
            continue;
        if (std::optional<QVariantMap> record = KVChecksumLine::parse(line))
            records.append(*record);
        else
            dedupTrace(QStringLiteral("CDP_> parseCheckSumOutput Output string not proper :: %1").arg(line));
    }
    return records;
}

bool DedupFileEnumeration::parseCheckSumOutputForDedupUser(const QString &outputPath, QSet<QString> *parsedPaths)
{
    if (outputPath.isNull()) {
        dedupTrace(QStringLiteral("ENUMERATION_> profile -> [%1], user->[%2] NIL Data received, returning\n").arg(mProfileName, mUserName));
        return false;
    }
    if (mStopEnum) {
        dedupTrace(QStringLiteral("ENUMERATION_> profile -> [%1], user->[%2] Stop Enum is YES, returning\n").arg(mProfileName, mUserName));
        return false;
    }
    // A walk of folders that came into the set writes its rows as changes
    // of continuous backup. The paths it read count as answered: a walk
    // that took them as unanswered would run them again and then leave
    // their rows without a checksum.
    if (mIsCDPInitatedEnumeration)
        return parseCheckSumOutputForDedupUserCDP(outputPath, false, false, parsedPaths);
    const std::optional<QList<QVariantMap>> lines = readChecksumOutput(outputPath);
    if (!lines)
        return false;
    QVariantList records;
    for (QVariantMap record : *lines) {
        if (mStopEnum)
            break;
        record.insert(QStringLiteral("CONSIDERED"), mAccountType == 2 ? 1 : 0);
        record.insert(QStringLiteral("LINK_CONSIDERED"), 0);
        record.insert(QStringLiteral("CDP_CONSIDERED"), 0);
        record.insert(QStringLiteral("IS_EXCLUDED"), 0);
        if (parsedPaths)
            parsedPaths->insert(record.value(QStringLiteral("CHECKSUM_FILENAME")).toString());
        records.append(record);
    }
    if (mStopEnum) {
        dedupTrace(QStringLiteral("ENUMERATION_> profile -> [%1], user->[%2], Stop Enum is YES, returning\n").arg(mProfileName, mUserName));
        return false;
    }
    if (mAccountType == 1 && !mShouldSkipSyncCheck && holdsRealChecksum(records) && mDelegate)
        KavoraSyncCheckDedup(mUserName, mProfileName, mDelegate->accountMirror(mUserName, mProfileName), mDatabase)
            .syncCheckIfAccountDBPresentAndUpdateSyncBackupStatus(records);
    bool wrote = false;
    for (qsizetype from = 0; from < records.size() && mDatabase; from += kWriteChunk) {
        const QVariantList chunk = records.mid(from, kWriteChunk);
        if (mDatabase->insertChecksumConsideredAndBackupstatusInTrfile(chunk, mProfileName, mBackupType, false, false)) {
            enumerationDBInsertedFileCount += quint64(chunk.size());
            wrote = true;
        } else {
            dedupTrace(QStringLiteral("Checksum insert failed for user: %1 \n").arg(mUserName));
        }
    }
    const KVProfileAccess::Scope scope(mAccess);
    QFile::remove(outputPath);
    return wrote;
}

bool DedupFileEnumeration::handleFileNamesWithNewline(const QStringList &paths, bool fromCDP)
{
    if (mStopEnum || !mDatabase) {
        dedupTrace(QStringLiteral("user:%1 profile:%2 New line insert returning since Enumeration stopped").arg(mUserName, mProfileName));
        return false;
    }
    const bool continuousBackupOn = fromCDP && isContinuousBackupOn();
    QVariantList records;
    for (const QString &path : paths) {
        QVariantMap record = newlineRecord(path);
        if (fromCDP) {
            const bool excluded = isPathExcluded(path);
            record.insert(QStringLiteral("IS_EXCLUDED"), excluded ? 1 : 0);
            record.insert(QStringLiteral("BACKUP_STATUS"), excluded ? 0 : 1);
            record.insert(QStringLiteral("CDP_CONSIDERED"), !excluded && continuousBackupOn ? 1 : 0);
        }
        records.append(record);
    }
    const bool inserted = mDatabase->insertChecksumConsideredAndBackupstatusInTrfile(records, mProfileName, mBackupType, true, false);
    if (!inserted)
        dedupTrace(QStringLiteral("Checksum insert failed for user: %1 \n").arg(mUserName));
    return inserted;
}

// ================= database pass

// The pass has a folder of its own inside the work folder, so that its run
// files never meet the numbered lists of an enumeration's runs.
QString DedupFileEnumeration::checksumPassFolder() const
{
    return checksumWorkFolder() + QStringLiteral("DatabasePass/");
}

bool DedupFileEnumeration::claimChecksumRun()
{
    if (mIsEnumerationProgress)
        return false;
    int status = mChecksumCreationStatus;
    return status != 1 && mChecksumCreationStatus.compare_exchange_strong(status, 1);
}

void DedupFileEnumeration::startCheckSumCalculation()
{
    if (!mDatabase) {
        mChecksumCreationStatus = 2;
        return;
    }
    mChecksumCreationStatus = 1;
    mStopEnum = false;
    updateServerRoot();
    mExecutorPath = TRLocalizedPath(isDedupUser() ? QStringLiteral("ExecuterPathDedupStova")
                                                  : QStringLiteral("ExecuterPathStova"),
                                    {});
    const QString folder = checksumPassFolder();
    recreateWorkFolder(folder);
    qint64 rowOffset = 0;
    qint64 written = 0;
    QStringList collected;
    // Rows still being inserted by a walk are waited for, so that runs stay
    // near a full list.
    while (!mStopEnum) {
        QVariantList page = mDatabase->fetchFilesFromDBForCheckSumCalculationWithOffSet(rowOffset, mProfileName,
                                                                                        mBackupType, false);
        if (page.isEmpty()) {
            if (!mIsEnumerationProgress) {
                written += invokeCheckSumCalculationCommand(folder, collected);
                break;
            }
            waitUnlessStopped(1000);
            continue;
        }
        rowOffset = page.takeLast().toLongLong();
        mChecksumConsideredFileCount += page.size();
        for (const QVariant &path : std::as_const(page))
            collected.append(path.toString());
        if (collected.size() >= kBatchSize || !mIsEnumerationProgress) {
            written += invokeCheckSumCalculationCommand(folder, collected);
            collected.clear();
        }
    }
    // A stop leaves the state to stopEnumeration, which lets the next pass run.
    if (mStopEnum)
        return;
    mChecksumCreationStatus = 2;
    if (written != 0)
        dedupTrace(QStringLiteral("CHECKSUM UPDATED in trfile for user: %1 profile : %2 count : %3 ").arg(mUserName, mProfileName).arg(written),
                   true);
    const KVProfileAccess::Scope scope(mAccess);
    if (scope.isActive())
        QDir(folder).removeRecursively();
}

qint64 DedupFileEnumeration::invokeCheckSumCalculationCommand(const QString &folder, QStringList paths)
{
    // The tool reads one path per line: a name with a line feed keeps its
    // row without a checksum.
    paths.removeIf([](const QString &path) { return path.contains(QLatin1Char('\n')); });
    qint64 written = 0;
    while (!paths.isEmpty() && !mStopEnum) {
        if (!checkDedupStatusFromPlist()) {
            stopEnumeration();
            sendMessage(QStringLiteral("refreshView"), QVariantMap{{QStringLiteral("UserName"), mUserName}});
            return written;
        }
        qsizetype take = paths.size();
        if (take > kBatchSize) {
            dedupTrace(QStringLiteral("Processign 4k records for checksum"));
            take = kBatchSize - 1;
        }
        bool listWritten = false;
        {
            const KVProfileAccess::Scope scope(mAccess);
            listWritten = scope.isActive()
                          && AtomicFile::writeWorkingFile(folder + QStringLiteral("input_0.txt"),
                                                          paths.mid(0, take).join(QLatin1Char('\n')).toUtf8());
        }
        paths.remove(0, take);
        const QString error =
            listWritten ? runChecksumList(folder, 0, mAccountType != 1) : QStringLiteral("cannot write the input list");
        if (!error.isEmpty()) {
            // The rest of the list waits for a later pass.
            dedupTrace(QStringLiteral("CheckSum Calculation Error From KVCommandExecutor = %1").arg(error));
            return written;
        }
        removeRunInputs(folder, 0);
        written += parseCheckSumOutput(folder + QStringLiteral("OutData_0.txt"));
        if (!paths.isEmpty() && !mStopEnum)
            dedupTrace(QStringLiteral("Create checksum for pending files %1").arg(paths.size()));
    }
    return written;
}

qint64 DedupFileEnumeration::parseCheckSumOutput(const QString &outputPath)
{
    const std::optional<QList<QVariantMap>> lines = readChecksumOutput(outputPath);
    if (!lines)
        return 0;
    QVariantList records;
    for (const QVariantMap &record : *lines)
        records.append(record);
    // What was read before a stop is written too.
    qint64 written = 0;
    bool lastWritten = false;
    for (qsizetype from = 0; from < records.size(); from += kWriteChunk) {
        const QVariantList chunk = records.mid(from, kWriteChunk);
        lastWritten = mDatabase->updateChecksumConsideredAndBackupstatusInTrfile(chunk, mProfileName, mBackupType);
        if (lastWritten)
            written += chunk.size();
    }
    if (!lastWritten)
        dedupTrace(QStringLiteral("Checksum update failed for user: %1 \n").arg(mUserName));
    return written;
}

// ================= completion

void DedupFileEnumeration::calculateChecksumForRemainingFiles()
{
    // The walk is over: every written list is queued; wait for the runs.
    opQueueCLUEnumeration->waitUntilAllOperationsAreFinished();
    dedupTrace(QStringLiteral("ENUMERATION_> profile -> [%1] Before calling Enumeration Completion opQueueCLUEnumeration "
                              "operation count  = %2 , isEnumerationProgress = %3, enumerationFileCount = %4 , "
                              "enumerationCurrentFileCount = %5\n")
                   .arg(mProfileName)
                   .arg(opQueueCLUEnumeration->operationCount())
                   .arg(int(mIsEnumerationProgress.load()))
                   .arg(enumerationFileCount.load())
                   .arg(enumerationCurrentFileCount.load()));
    handleEnumerationCompletion();
}

void DedupFileEnumeration::handleEnumerationCompletion()
{
    if (opQueueCLUEnumeration->operationCount() > 0 || mIsEnumerationProgress
        || enumerationFileCount > enumerationCurrentFileCount || mStopEnum || mCompleted.exchange(true))
        return;
    mChecksumCreationStatus = 2;
    removeEnumerationTempFilePaths();
    if (mDatabase)
        mDatabase->removeCacheDB();
    if (mDelegate)
        mDelegate->setShouldSkipCacheDBCheck(mUserName, mProfileName, false);
    {
        QMutexLocker lock(&mEnumFileCountLock);
        enumerationCheckSumFileCount = 0;
    }
    dedupTrace(QStringLiteral("ENUMERATION_> profile -> [%1] Completed Enumeration and inserted all data to Database "
                              "enumerationFileCount=[%2] enumerationCurrentFileCount=[%3]\n")
                   .arg(mProfileName)
                   .arg(enumerationFileCount.load())
                   .arg(enumerationCurrentFileCount.load()));
    enumerationTempPath.clear();
    dedupTrace(QStringLiteral("ENUMERATION_TIME> CHECKSUM_TOTAL = [%1], CHECKSUM_SKIPPED = [%2], CHECKSUM_CONSIDERED = [%3]\n")
                   .arg(mFileCountUpdationForDedup.load())
                   .arg(mChecksumSkippedFileCount)
                   .arg(mChecksumConsideredFileCount));
    dedupTrace(QStringLiteral("ENUMERATION_TIME> ENUMERATION COMPLETED\n"), true);
}
