#include "KavoraDaemon/Enumeration/DedupFileEnumeration.h"

#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "Platform/BackgroundPriority.h"
#include "KavoraDaemon/Enumeration/KVChecksumLine.h"
#include "CommonSources/StovaLib/KVCommandExcecuter.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/MountTable.h"
#include "KavoraDaemon/OperationInputs/KavoraEnumerationBackupProcessesFilesCreator.h"
#include "Platform/OperationQueue.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimeZone>

#include <algorithm>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kOnline = QStringLiteral("Online");
const QString kFileDateFormat = QStringLiteral("MM-dd-yyyy HH:mm:ss");
const QString kOnlineNewlineKey = QStringLiteral("OnlineNewlineFilesList");
constexpr int kNewlineFlushCount = 10;
constexpr int kSetDetailsPushEvery = 3;

// Local time through one zone object: converting through the process's
// local time would look the zone file up again for every file.
QString dateText(qint64 secondsSinceEpoch)
{
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    thread_local KVStoredForms::SecondText last;
    return last.of(secondsSinceEpoch, [](qint64 seconds) {
        return QDateTime::fromSecsSinceEpoch(seconds, zone).toString(kFileDateFormat);
    });
}

} // namespace

DedupFileEnumeration::DedupFileEnumeration()
    : opQueueCDPDedup(std::make_unique<OperationQueue>(1, QStringLiteral("opQueueCDPDedup")))
    , opQueueCLUEnumeration(std::make_unique<OperationQueue>(1, QStringLiteral("opQueueCLUEnumeration")))
{
}

DedupFileEnumeration::~DedupFileEnumeration()
{
    {
        QMutexLocker locker(&mStopLock);
        mStopEnum = true;
        mStopped.wakeAll();
    }
    opQueueCDPDedup->cancelAllOperations();
    opQueueCLUEnumeration->cancelAllOperations();
    {
        QMutexLocker lock(&mRunnerMutex);
        if (mRunningTool) {
            dedupTrace(QStringLiteral("Stopping File calculation Utility"));
            mRunningTool->stopProcessForRestore();
        }
    }
    opQueueCDPDedup.reset();
    opQueueCLUEnumeration.reset();
    dbInsertQueue.reset();
}

void DedupFileEnumeration::setUserName(const QString &name)
{
    mUserName = name;
    mExcludeRules.setUserName(name);
}

void DedupFileEnumeration::setProfileName(const QString &name)
{
    mProfileName = name;
    mExcludeRules.setProfileName(name);
    mAccess = KVProfileAccess::forUser(name);
    mFileListFetcher.setProfileAccess(mAccess);
}

QSet<QString> DedupFileEnumeration::ejectedVolumesSet() const
{
    QMutexLocker lock(&mEjectedMutex);
    return mEjectedVolumes;
}

namespace {

bool isSameOrInsideFolder(const QString &folder, const QString &path)
{
    return path == folder || KVStringExtensions::isChildOfFolder(folder, path);
}

} // namespace

QStringList DedupFileEnumeration::foldersOnMountedVolume(const QString &volume)
{
    if (mAccountType == 0 || mStopEnum)
        return {};
    const QString mountPoint = QDir::cleanPath(volume);
    QMutexLocker lock(&mEjectedMutex);
    QStringList folders;
    for (const QString &entry : std::as_const(backupSetForEnumeration)) {
        const QString item = QDir::cleanPath(entry);
        // A volume mounted inside a folder of the set arrives like a folder
        // moved in: at its mount point.
        QString arrived;
        if (isSameOrInsideFolder(mountPoint, item))
            arrived = item;
        else if (isSameOrInsideFolder(item, mountPoint))
            arrived = mountPoint;
        if (arrived.isEmpty() || folders.contains(arrived))
            continue;
        dedupTrace(QStringLiteral("Volume Mounted %1 ,restarting enum for backupset : %2").arg(volume, arrived));
        folders.append(arrived);
    }
    mEjectedVolumes.remove(mountPoint);
    return folders;
}

// ================= files of the profile and the account

QString DedupFileEnumeration::homeFolder() const
{
    return UserDatabase::homeDirectoryForUser(mProfileName);
}

QString DedupFileEnumeration::path(const QString &key) const
{
    return TRLocalizedPath(key, {homeFolder(), mUserName});
}

// Files in the profile's home folder are read and written with the
// profile user's rights, so a link planted there reaches nothing else.
QVariant DedupFileEnumeration::readUserFile(const QString &filePath) const
{
    const KVProfileAccess::Scope scope(mAccess);
    return scope.isActive() ? PropertyList::readFile(filePath) : QVariant();
}

bool DedupFileEnumeration::writeUserFile(const QString &filePath, const QVariant &value) const
{
    const KVProfileAccess::Scope scope(mAccess);
    return scope.isActive() && QDir().mkpath(QFileInfo(filePath).path()) && PropertyList::writeFile(filePath, value);
}

bool DedupFileEnumeration::checkDedupStatusFromPlist() const
{
    const QVariantMap status = readUserFile(path(QStringLiteral("UserStatusForDedup"))).toMap();
    return status.value(QStringLiteral("EnumerationStatus")).toString() != QLatin1String("0");
}

void DedupFileEnumeration::updateServerRoot()
{
    if (!mServerRoot.isEmpty())
        return;
    const QVariantMap info = PropertyList::readFile(TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {mUserName})).toMap();
    mServerRoot = info.value(QStringLiteral("server_root")).toString();
    mDeviceId = info.value(QStringLiteral("device_id")).toString();
}

// ================= rules

void DedupFileEnumeration::initializeExcludeDictionary()
{
    mExcludeRules.initializeExcludeDictionary();
}

bool DedupFileEnumeration::isPathExcluded(const QString &path)
{
    return mExcludeRules.isPathExcluded(path);
}

QStringList DedupFileEnumeration::getBackupSetAfterFiltration(const QStringList &set)
{
    return mExcludeRules.getBackupSetAfterFiltration(set);
}

void DedupFileEnumeration::clearData()
{
    if (KavoraEnumerationBackupProcessesFilesCreator::newlineFilesListPath(mUserName).isEmpty())
        return;
    dedupTrace(QStringLiteral("====== ClearData : Removing all newline files from plist in Online backup ===== "));
    KavoraEnumerationBackupProcessesFilesCreator::clearNewlineFilesLists(mUserName, {kOnlineNewlineKey});
}

// ================= messages

void DedupFileEnumeration::sendMessage(const QString &type, const QVariant &data)
{
    if (mDelegate)
        mDelegate->sendToClient({{QStringLiteral("type"), type}, {QStringLiteral("data"), data}}, mProfileName,
                                mUserName);
}

void DedupFileEnumeration::sendFileCount(qint64 count, qint64 bytes)
{
    QVariantMap data = {{QStringLiteral("fileCount"), count},
                        {QStringLiteral("fileSize"), TRUtility::formatedFileSizeAsString(bytes)},
                        {QStringLiteral("backuptype"), mBackupType},
                        {QStringLiteral("UserName"), mUserName}};
    if (!mProfileName.isEmpty())
        data.insert(QStringLiteral("profile"), mProfileName);
    sendMessage(QStringLiteral("UpdateFileCount"), data);
}

void DedupFileEnumeration::sendScanningStatus(const QString &state)
{
    dedupTrace(QStringLiteral("Send scanning status : %1 User : %2 Profile : %3").arg(state, mUserName, mProfileName));
    sendMessage(QStringLiteral("scanningStatus"), QVariantMap{{QStringLiteral("profile"), mProfileName},
                                                              {QStringLiteral("UserName"), mUserName},
                                                              {QStringLiteral("backuptype"), mBackupType},
                                                              {QStringLiteral("state"), state}});
}

// ================= the set

QStringList DedupFileEnumeration::readOrderedSet()
{
    const QString file = path(QStringLiteral("DedupBackupsetOrder"));
    // The application writes the ordered set; it may still be on its way.
    for (int attempt = 0; attempt < 3 && !QFileInfo::exists(file); ++attempt) {
        if (!waitUnlessStopped(5000))
            break;
    }
    const auto read = [&] {
        const QVariantMap order = readUserFile(file).toMap();
        QStringList items;
        for (qsizetype index = 0; index < order.size(); ++index) {
            const QString item = order.value(QString::number(index)).toString();
            if (!item.isEmpty())
                items.append(item);
        }
        return items;
    };
    QStringList items = read();
    for (int retry = 0; retry < 2 && items.isEmpty() && waitUnlessStopped(2000); ++retry) {
        dedupTrace(QStringLiteral("Waiting for files to be added in backup set retryCount is %1").arg(retry));
        if (retry == 0)
            items = read();
    }
    if (!items.isEmpty())
        dedupTrace(QStringLiteral("backupSetFiles count is %1").arg(items.size()));
    return items;
}

QStringList DedupFileEnumeration::readBackupSet()
{
    if (mBackupType != kOnline)
        return readUserFile(path(QStringLiteral("LocalBackupsetPath"))).toStringList();
    if (isDedupUser())
        return readOrderedSet();
    return readUserFile(path(QStringLiteral("BackupsetPath"))).toStringList();
}

// Keeps only whether each item is a file or a folder.
void DedupFileEnumeration::deletePlistData()
{
    const QString file = path(QStringLiteral("DedupBackupsetSize"));
    writeUserFile(file, TRUtility::backupsetItemKinds(readUserFile(file).toMap()));
}

// ================= start

void DedupFileEnumeration::startEnumeration()
{
    BackgroundPriority::applyToCurrentThread();
    dedupTrace(QStringLiteral("======== StartEnumeration Method Entry ShouldSkipCacheDB:%1 isRealDedupUser:%2 ============ ")
                   .arg(int(mDelegate && mDelegate->shouldSkipCacheDBCheck(mUserName, mProfileName)))
                   .arg(int(mAccountType == 1)));
    clearData();
    mExecutorPath = TRLocalizedPath(QStringLiteral("ExecuterPathDedupStova"), {});
    if (!checkDedupStatusFromPlist()) {
        dedupTrace(QStringLiteral("======== StartEnumeration Method Exit ============ "));
        return;
    }
    if (!beginRun())
        return;
    mIsFileEnumeration = false;
    mIsEnumerationProgress = true;
    mCompleted = false;
    mFirstBatchHanded = false;
    dbInsertQueue = std::make_unique<KVRowBatchPipeline>(kInsertsAhead, QStringLiteral("dbInsertQueue"));
    {
        QMutexLocker lock(&mLockforSelectedFile);
        mSelectedFilePaths.clear();
        mFileAttributes.clear();
    }
    arrDedupEnumNewFiles.clear();
    mChecksumConsideredFileCount = 0;
    mChecksumSkippedFileCount = 0;
    if (mAccountType != 0)
        deletePlistData();
    {
        const QStringList set = readBackupSet();
        QMutexLocker lock(&mEjectedMutex);
        backupSetForEnumeration = set;
    }
    if (backupSetForEnumeration.isEmpty()) {
        mIsEnumerationProgress = false;
        if (isDedupUser()) {
            sendFileCount(0, 0);
            sendScanningStatus(QStringLiteral("stop"));
        }
        return;
    }
    mIsValidBackupSet = true;
    if (isDedupUser())
        sendScanningStatus(QStringLiteral("start"));
    initializeExcludeDictionary();
    // The enumerator outlives its walks: what a walk left out is its own.
    mExcludeRules.resetExcludedCounts();
    dedupTrace(QStringLiteral("%1 Enumeration Started for loggineduser: %2 in profile:  %3").arg(mBackupType, mUserName, mProfileName));
    if (isDedupUser()) {
        sendFileCount(0, 0);
        prepareDedupRun();
    } else if (mAccountType == 0 && mDatabase) {
        // The name index stays up: made at the walk's end, its sort held every name in memory.
        mDatabase->addRootToStovaUserFolderforProfileName(mProfileName, mBackupType);
    }
    walk(backupSetForEnumeration);
    dedupTrace(QStringLiteral("======== StartEnumeration Method Exit ============ "));
}

void DedupFileEnumeration::prepareDedupRun()
{
    opQueueCLUEnumeration->cancelAllOperations();
    {
        QMutexLocker lock(&mLockNewLineFile);
        arrNewLineFilesDedup.clear();
    }
    createEnumerationTempFilePaths();
    enumerationCurrentFileCount = 0;
    {
        QMutexLocker lock(&mEnumFileCountLock);
        enumerationCheckSumFileCount = 0;
    }
    enumerationDBInsertedFileCount = 0;
    mChecksumCreationStatus = 1;
    updateServerRoot();
    // The checksum runs match their files against the account mirror only
    // when its download is complete.
    if (mAccountType == 1) {
        mShouldSkipSyncCheck = !TRUtility::isAccountDBDownloadedForUser(mUserName);
        dedupTrace(mShouldSkipSyncCheck ? QStringLiteral("SYNCTEST:Skipping sync module during enumeration")
                                        : QStringLiteral("SYNCTEST:Sync module will run with enumeration"));
    }
    // Files unchanged since the previous copy of the file database was taken
    // keep the checksums stored there instead of going to a checksum run.
    mIsCacheDBFlow = mDatabase && mDatabase->isCacheDBExists()
                     && !(mDelegate && mDelegate->shouldSkipCacheDBCheck(mUserName, mProfileName));
    dedupTrace(QStringLiteral("ENUMERATION_TIME> ENUMERATION STARTED Cache DB Flow:%1\n").arg(int(mIsCacheDBFlow)));
}

void DedupFileEnumeration::walk(const QStringList &items)
{
    mFileListFetcher.setDelegate(this);
    mFileListFetcher.setProfileAccess(mAccess);
    mFileListFetcher.shouldEnumerateFolder(true);
    mFileListFetcher.getFolderSizeForDedup(items);
}

void DedupFileEnumeration::startEnumerationForSelectedFoldersOrFiles(const QStringList &paths)
{
    BackgroundPriority::applyToCurrentThread();
    if (!beginRun())
        return;
    mIsEnumerationProgress = true;
    mIsFileEnumeration = true;
    mCompleted = false;
    mFirstBatchHanded = false;
    dbInsertQueue = std::make_unique<KVRowBatchPipeline>(kInsertsAhead, QStringLiteral("dbInsertQueue"));
    QStringList unique = paths;
    unique.removeDuplicates();
    if (mDatabase) {
        const QVariantMap counts = mDatabase->getFileCountAndFileSizeForProfile(mProfileName, kOnline);
        fileCountUpdation = counts.value(QStringLiteral("fileCount")).toLongLong();
        fileSizeUpdation = counts.value(QStringLiteral("fileSize")).toLongLong();
    }
    if (unique.isEmpty()) {
        mIsEnumerationProgress = false;
        return;
    }
    dedupTrace(QStringLiteral("Enumeration Started for files/folders Exclusively for loggineduser: %1 in profile:  %2")
                   .arg(mUserName, mProfileName));
    // Files of the walk get their checksums from its runs; rows of the set
    // still without one get theirs from a database pass after it.
    const bool databasePass = isDedupUser() && mChecksumCreationStatus != 1;
    if (databasePass) {
        createEnumerationTempFilePaths();
        mChecksumCreationStatus = 1;
        updateServerRoot();
    }
    walk(unique);
    if (databasePass && !mStopEnum)
        startCheckSumCalculation();
}

// ================= stop

bool DedupFileEnumeration::waitUnlessStopped(int milliseconds)
{
    QMutexLocker locker(&mStopLock);
    if (!mStopEnum)
        mStopped.wait(&mStopLock, QDeadlineTimer(milliseconds));
    return !mStopEnum;
}

bool DedupFileEnumeration::beginRun()
{
    QMutexLocker locker(&mStopLock);
    mStopEnum = mExiting;
    return !mExiting;
}

void DedupFileEnumeration::stopForExit()
{
    {
        QMutexLocker locker(&mStopLock);
        mExiting = true;
    }
    stopEnumeration();
}

void DedupFileEnumeration::stopEnumeration()
{
    {
        QMutexLocker locker(&mStopLock);
        if (mStopEnum.exchange(true))
            return;
        mStopped.wakeAll();
    }
    dedupTrace(QStringLiteral("%1Backup Enumeration stoped for loggineduser: %2 in profile:  %3").arg(mBackupType, mUserName, mProfileName));
    cleanup();
    mFileListFetcher.shouldEnumerateFolder(false);
    // A stopped run leaves no checksum work marked as running, so that the
    // next pass or enumeration starts.
    int running = 1;
    mChecksumCreationStatus.compare_exchange_strong(running, 0);
    listOfFileNamesWithNewline.clear();
}

void DedupFileEnumeration::cleanup()
{
    opQueueCLUEnumeration->cancelAllOperations();
    QMutexLocker lock(&mRunnerMutex);
    if (mRunningTool) {
        dedupTrace(QStringLiteral("Stopping File calculation Utility from cleanup"));
        mRunningTool->stopProcessForRestore();
    }
}

// ================= walker callbacks

bool DedupFileEnumeration::shouldExcludeFromEnumerationForFolder(const QString &path)
{
    return mExcludeRules.getBackupSetAfterFiltration({path}).isEmpty();
}

// A missing item on a volume that is not mounted (or not writable) marks
// the volume as ejected; other missing items need nothing here.
void DedupFileEnumeration::backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path)
{
    const QString volume = MountTable::userVolumeFolder(QDir::cleanPath(path), mProfileName);
    if (volume.isEmpty())
        return;
    if (MountTable::isMountPoint(volume) && TRUtility::isWritableFileAtPath(volume))
        return;
    QMutexLocker lock(&mEjectedMutex);
    mEjectedVolumes.insert(volume);
}

void DedupFileEnumeration::resetFileSizeCount()
{
    fileCountForCurrentFolder = 0;
    sizeForCurrentFolder = 0;
}

void DedupFileEnumeration::didCalculateSizeofFolder(const QVariantMap &sizes)
{
    for (const QVariant &size : sizes)
        mTotalBackupSize += size.toULongLong();
}

void DedupFileEnumeration::didFailToConsiderFile(const QString &path, const QString &reason)
{
    dedupTrace(QStringLiteral("Enum error  %1 : %2").arg(path, reason));
    if (mFailureObserver)
        mFailureObserver(path, reason);
}

bool DedupFileEnumeration::shouldExcludeFileFromEnumeration(const QString &path, const KVFileFacts &facts)
{
    return mExcludeRules.isWalkedEntryExcluded(path, facts.linkLike);
}

void DedupFileEnumeration::didFoundFile(const QString &path)
{
    if (path.isEmpty())
        return;
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        didFoundFile(path, KVFileFacts{});
        return;
    }
    didFoundFile(path, KVFileFacts{qint64(info.st_size), qint64(info.st_mtim.tv_sec),
                                   S_ISLNK(info.st_mode) || S_ISSOCK(info.st_mode)});
}

void DedupFileEnumeration::didFoundFile(const QString &path, const KVFileFacts &facts)
{
    if (path.isEmpty())
        return;
    const qint64 size = facts.size;
    const QString lmd = facts.modificationTime != 0 ? dateText(facts.modificationTime) : QString();
    const bool hasNewline = path.contains(QLatin1Char('\n'));
    if (hasNewline) {
        listOfFileNamesWithNewline.append(path);
        if (listOfFileNamesWithNewline.size() >= kNewlineFlushCount)
            appendNewlineNames();
    }
    // Links and sockets are never backed up as files, except inside a
    // backup database folder, which keeps them as they are.
    if (facts.linkLike && !path.contains(QLatin1String("Backups.backupdb")))
        return;
    qsizetype held = 0;
    if (isDedupUser() && hasNewline) {
        {
            QMutexLocker lock(&mLockNewLineFile);
            arrNewLineFilesDedup.append(path);
        }
        QMutexLocker lock(&mLockforSelectedFile);
        held = mSelectedFilePaths.size();
    } else {
        QMutexLocker lock(&mLockforSelectedFile);
        mSelectedFilePaths.append(path);
        mFileAttributes.insert(path, {size, lmd});
        held = mSelectedFilePaths.size();
    }
    ++fileCountForCurrentFolder;
    sizeForCurrentFolder += size;
    mTotalBytes += size;
    ++mFileCountUpdationForDedup;
    if (held >= batchLimit() && !mStopEnum) {
        InsertFilesInDataBase();
        held = 0;
    }
    if (held % kDisplayEvery == 0 && !mStopEnum && !(mDelegate && mDelegate->isOnlineBackupRunning(mUserName, mProfileName))) {
        const qint64 count = isDedupUser() ? mFileCountUpdationForDedup.load() : held + fileCountUpdation;
        sendMessage(QStringLiteral("enumDisplayFile"),
                    QVariantList{QVariantMap{{QStringLiteral("profile"), mProfileName},
                                             {QStringLiteral("UserName"), mUserName},
                                             {QStringLiteral("fileName"), path}},
                                 QVariantMap{{QStringLiteral("fileCount"), count},
                                             {QStringLiteral("fileSize"), TRUtility::formatedFileSizeAsString(mTotalBytes.load())},
                                             {QStringLiteral("backuptype"), mBackupType},
                                             {QStringLiteral("profile"), mProfileName},
                                             {QStringLiteral("UserName"), mUserName}}});
    }
}

void DedupFileEnumeration::writeSizeInPlist(const QString &itemPath)
{
    if (mAccountType == 0)
        return;
    const QString sizeFile = path(QStringLiteral("DedupBackupsetSize"));
    QVariantMap sizes = readUserFile(sizeFile).toMap();
    QVariantMap entry;
    {
        const KVProfileAccess::Scope scope(mAccess);
        const QFileInfo item(itemPath);
        if (item.exists()) {
            entry.insert(QStringLiteral("IsFile"), item.isDir() ? QStringLiteral("0") : QStringLiteral("1"));
            if (!item.isDir() && scope.isActive() && ::access(QFile::encodeName(itemPath).constData(), R_OK) != 0)
                entry.insert(QStringLiteral("fileStatus"), false);
        } else {
            entry.insert(QStringLiteral("IsFile"), sizes.value(itemPath).toMap().value(QStringLiteral("IsFile")));
        }
    }
    if (mFileListFetcher.permissionDeniedFolders().contains(itemPath))
        entry.insert(QStringLiteral("fileStatus"), false);
    entry.insert(QStringLiteral("fileSize"), sizeForCurrentFolder);
    entry.insert(QStringLiteral("fileCount"), fileCountForCurrentFolder);
    sizes.insert(itemPath, entry);
    writeUserFile(sizeFile, sizes);
    const QString countFile = path(QStringLiteral("BackupsetSizePath"));
    QVariantMap counts = readUserFile(countFile).toMap();
    counts.insert(itemPath, QString::number(quint64(fileCountForCurrentFolder)));
    writeUserFile(countFile, counts);
}

// ================= batches

qsizetype DedupFileEnumeration::batchLimit() const
{
    // A deduplicating account's batches are checksum runs: a smaller one
    // would only be one more run of the tool.
    return mAccountType == 0 && !mFirstBatchHanded ? kFirstBatchSize : kBatchSize;
}

void DedupFileEnumeration::InsertFilesInDataBase()
{
    if (!checkDedupStatusFromPlist()) {
        stopEnumeration();
        sendMessage(QStringLiteral("refreshView"), QVariantMap{{QStringLiteral("UserName"), mUserName}});
        return;
    }
    QStringList paths;
    QHash<QString, QPair<qint64, QString>> attributes;
    {
        QMutexLocker lock(&mLockforSelectedFile);
        paths.swap(mSelectedFilePaths);
        attributes.swap(mFileAttributes);
        // The next batch grows to the same size: room for it now, instead of
        // the table being rebuilt again and again as it fills.
        mSelectedFilePaths.reserve(kBatchSize);
        mFileAttributes.reserve(kBatchSize);
    }
    if (!isDedupUser()) {
        mFirstBatchHanded = mFirstBatchHanded || !paths.isEmpty();
        insertRowsForStorageAccount(paths, attributes);
        return;
    }
    sendFileCount(mFileCountUpdationForDedup, mTotalBytes);
    if (paths.isEmpty())
        return;
    if (mIsCacheDBFlow) {
        takeUnchangedFilesFromPreviousCopy(paths, attributes);
        return;
    }
    mChecksumConsideredFileCount += paths.size();
    startCheckSumCalculationForDedupUser(paths);
}

// Unchanged files get their rows from the previous copy at once; the others
// gather until a full list goes to a checksum run. Without an answer from
// the previous copy every file of the batch is checksummed.
void DedupFileEnumeration::takeUnchangedFilesFromPreviousCopy(const QStringList &paths,
                                                              const QHash<QString, QPair<qint64, QString>> &attributes)
{
    const std::optional<QVariantMap> answer =
        mDatabase->searchIfFileWithSameLMDAndSizeExists(attributes, mProfileName, mBackupType);
    const QVariantList unchanged = answer ? answer->value(QStringLiteral("matchingRecords")).toList() : QVariantList();
    arrDedupEnumNewFiles += answer ? answer->value(QStringLiteral("notMatchingRecords")).toStringList() : paths;
    if (arrDedupEnumNewFiles.size() >= kBatchSize) {
        const QStringList list = arrDedupEnumNewFiles.mid(0, kBatchSize);
        arrDedupEnumNewFiles.remove(0, kBatchSize);
        mChecksumConsideredFileCount += list.size();
        startCheckSumCalculationForDedupUser(list);
    }
    if (unchanged.isEmpty() || mStopEnum)
        return;
    if (mDatabase->insertChecksumConsideredAndBackupstatusInTrfile(unchanged, mProfileName, mBackupType, false, true))
        mChecksumSkippedFileCount += unchanged.size();
    else
        dedupTrace(QStringLiteral("Checksum insert failed for user: %1 \n").arg(mUserName));
}

void DedupFileEnumeration::handRemainingNewFilesToChecksumRuns()
{
    if (arrDedupEnumNewFiles.isEmpty())
        return;
    dedupTrace(QStringLiteral("ENUMERATION_> FILE_> profile -> [%1], user->[%2] Remaining fileCount->[%3]\n")
                   .arg(mProfileName, mUserName)
                   .arg(arrDedupEnumNewFiles.size()));
    while (!arrDedupEnumNewFiles.isEmpty() && !mStopEnum) {
        const QStringList list = arrDedupEnumNewFiles.mid(0, kBatchSize);
        arrDedupEnumNewFiles.remove(0, list.size());
        mChecksumConsideredFileCount += list.size();
        startCheckSumCalculationForDedupUser(list);
    }
    arrDedupEnumNewFiles.clear();
}

void DedupFileEnumeration::insertRowsForStorageAccount(const QStringList &paths,
                                                       const QHash<QString, QPair<qint64, QString>> &attributes)
{
    for (const QString &path : paths) {
        if (mStopEnum)
            return;
        fileSizeUpdation += attributes.value(path).first;
        ++fileCountUpdation;
    }
    // The rows are made ready on the pipeline's first stage, not on the
    // walk's thread nor the database's writer; a few batches may wait in
    // each stage while the walk goes on.
    const auto database = mDatabase;
    const quint64 count = quint64(paths.size());
    dbInsertQueue->add(
        [paths, attributes] { return KVFileRowWriter::preparedRows(storageAccountRecords(paths, attributes)); },
        [this, database, count](const KVPreparedFileRows &rows) {
            if (!database || !database->addFilestoDBWithFilePathDetails(rows, count, mProfileName, mBackupType))
                dedupTrace(QStringLiteral("%1Backup Failed to insert in DB for user: %2 in profile: %3")
                               .arg(mBackupType, mUserName, mProfileName));
        });
}

// Largest files first; the order is settled on plain pairs before any row
// is built.
QList<KVFileRecord> DedupFileEnumeration::storageAccountRecords(const QStringList &paths,
                                                                const QHash<QString, QPair<qint64, QString>> &attributes)
{
    std::vector<std::pair<const QString *, const QPair<qint64, QString> *>> order;
    order.reserve(size_t(paths.size()));
    for (const QString &path : paths) {
        const auto found = attributes.constFind(path);
        static const QPair<qint64, QString> kNone{0, QString()};
        order.emplace_back(&path, found == attributes.cend() ? &kNone : &found.value());
    }
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.second->first > b.second->first; });
    QList<KVFileRecord> records;
    records.reserve(paths.size());
    for (const auto &[path, facts] : order)
        records.append({*path, facts->second, facts->first, 0});
    return records;
}

// ================= side lists

void DedupFileEnumeration::appendNewlineNames()
{
    if (listOfFileNamesWithNewline.isEmpty())
        return;
    const QString file = KavoraEnumerationBackupProcessesFilesCreator::newlineFilesListPath(mUserName);
    if (!file.isEmpty()) {
        QVariantMap lists = PropertyList::readFile(file).toMap();
        QVariantList entries = lists.value(kOnlineNewlineKey).toList();
        for (const QString &name : std::as_const(listOfFileNamesWithNewline))
            entries.append(name);
        lists.insert(kOnlineNewlineKey, entries);
        QDir().mkpath(QFileInfo(file).path());
        PropertyList::writeFile(file, lists);
    }
    listOfFileNamesWithNewline.clear();
}

void DedupFileEnumeration::updateMissingPermissionFoldersInPlist()
{
    const QStringList folders = mFileListFetcher.permissionDeniedFolders();
    const QString file = path(QStringLiteral("PermissionDeniedFolderFilePath"));
    {
        const KVProfileAccess::Scope scope(mAccess);
        if (scope.isActive())
            QFile::remove(file);
    }
    if (folders.isEmpty())
        return;
    writeUserFile(file, folders);
    dedupTrace(QStringLiteral("Permission denied folder(s)(%1)").arg(folders.join(QLatin1String(", "))));
    if (mDelegate)
        mDelegate->permissionDeniedFolders(folders);
}

// ================= end of the walk

void DedupFileEnumeration::didEndEnumeration()
{
    dedupTrace(QStringLiteral("Enumeration process completed with stopEnum : %1").arg(int(mStopEnum.load())));
    appendNewlineNames();
    if (mStopEnum) {
        mIsEnumerationProgress = false;
        return;
    }
    sendScanningStatus(QStringLiteral("stop"));
    InsertFilesInDataBase();
    handRemainingNewFilesToChecksumRuns();
    dedupTrace(QStringLiteral("Total no. of files inserted in DB after Enumeration %1 and size %2.")
                   .arg(mFileCountUpdationForDedup.load())
                   .arg(TRUtility::formatedFileSizeAsString(mTotalBytes.load())));
    updateMissingPermissionFoldersInPlist();
    mFileListFetcher.clearData();
    dbInsertQueue->waitUntilAllOperationsAreFinished();
    mIsEnumerationProgress = false;
    if (isDedupUser()) {
        QStringList newlineFiles;
        {
            QMutexLocker lock(&mLockNewLineFile);
            newlineFiles.swap(arrNewLineFilesDedup);
        }
        if (!newlineFiles.isEmpty())
            handleFileNamesWithNewline(newlineFiles, mIsCDPInitatedEnumeration);
        if (mChecksumCreationStatus != 1 && enumerationFileCount == 0) {
            mChecksumCreationStatus = 2;
            dedupTrace(QStringLiteral("No Files found"));
        }
        calculateChecksumForRemainingFiles();
    }
    dbInsertQueue.reset();
}

void DedupFileEnumeration::dedupTrace(const QString &message, bool flush)
{
    TRBackupProgressLogger::progressLogger()->logDedupTrace(message, flush);
}
