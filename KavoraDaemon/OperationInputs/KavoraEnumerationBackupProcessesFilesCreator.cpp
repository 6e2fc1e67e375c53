/*
 * Turns the walk of a backup set into numbered list files of paths for the engines. The enumerator
 * reports back to this object, which buffers each path with its size under a mutex; once a buffer
 * is full enough it is swapped out and divided over four lists for a local backup, or over two
 * lists balanced by bytes otherwise. Paths that hold a line feed are kept out of those lists and
 * may go to a per-user property list instead. The enumerator needs its delegate and profile access
 * before the walk starts, and the end of the walk flushes both buffers before completion is
 * reported.
 */
#include "KavoraDaemon/OperationInputs/KavoraEnumerationBackupProcessesFilesCreator.h"

#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "CommonSources/Utility/MountTable.h"
#include "Platform/AtomicFile.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>

#include <sys/stat.h>

namespace {

// These strings are the keys stored in the property list on disk, odd spelling included, so a
// changed key no longer finds lists that were written under the old one.
const QString kLocalNewlineKey = QStringLiteral("LocalNewlineFilesList");
const QString kNetworkDriveNewlineKey = QStringLiteral("NetworkDriveNewlineFilesList");
const QString kContinuousNewlineKey = QStringLiteral("CDPBackupeNewlineFilesList");
const QString kFatLimitText =
    QStringLiteral("The destination drive format is of FAT32, so it can backup files only up to 4 GB in size.");

// Detailed types and destination codes of the operation record.
constexpr int kNetworkDriveBackup = 1;
constexpr int kWifiLocalBackup = 9;
// Drive types of a Wi-Fi storage device: the product's own, another one.
constexpr int kKavoraWifiDevice = 0;
constexpr int kOtherWifiDevice = 1;
constexpr int kFatFileSystem = 0;

// The size of the item itself (a link is not followed); 0 when unreadable.
quint64 fileSize(const QString &path)
{
    struct stat info;
    // A failed lstat gives 0 and no error, so the path is still gathered and is weighed as an
    // empty file.
    return ::lstat(path.toUtf8().constData(), &info) == 0 ? quint64(info.st_size) : 0;
}

// A relative path would resolve against the process's working directory; it becomes an empty
// string, which the callers take to mean that there is no file to use.
QString absolutePathOrEmpty(const QString &path)
{
    return QDir::isAbsolutePath(path) ? path : QString();
}

} // namespace

KavoraEnumerationBackupProcessesFilesCreator::KavoraEnumerationBackupProcessesFilesCreator() = default;

QString KavoraEnumerationBackupProcessesFilesCreator::newlineFilesListPath(const QString &userName)
{
    if (userName.isEmpty())
        return {};
    return absolutePathOrEmpty(TRLocalizedPath(QStringLiteral("FilePathForNewineFilesList"), {userName}));
}

// Empties the lists under the given keys and keeps the other keys of the file. With two names
// under the local key and one under the network key, clearing the local key leaves the network
// name in place.
void KavoraEnumerationBackupProcessesFilesCreator::clearNewlineFilesLists(const QString &userName,
                                                                          const QStringList &keys)
{
    const QString file = newlineFilesListPath(userName);
    if (file.isEmpty())
        return;
    // The QVariant is kept beside the map because an invalid one and an empty dictionary both
    // convert to an empty map, and only the invalid one forces a write below.
    const QVariant read = PropertyList::readFile(file);
    QVariantMap lists = read.toMap();
    // A key that is absent yields an empty list here, so it counts the same as a key with no
    // names.
    const bool holdsNames = std::any_of(keys.cbegin(), keys.cend(),
                                        [&](const QString &key) { return !lists.value(key).toList().isEmpty(); });
    // A file that is not there yet is made once, with the lists empty.
    if (read.isValid() && !holdsNames)
        return;
    for (const QString &key : keys)
        lists.insert(key, QVariantList());
    writeNewlineFilesLists(file, lists);
}

// The lists are made anew by each walk, so a crash loses nothing they
// hold: they are replaced atomically without waiting for the disk, which
// under load took longer than the rest of a backup's start.
void KavoraEnumerationBackupProcessesFilesCreator::writeNewlineFilesLists(const QString &file, const QVariantMap &lists)
{
    QDir().mkpath(QFileInfo(file).path());
    QString error;
    const QByteArray xml = PropertyList::toXml(lists);
    // An empty conversion skips the write and leaves the file on disk as it was; the logged reason
    // is then empty too. A failure is only logged and the backup goes on.
    if (xml.isEmpty() || !AtomicFile::writeWorkingFile(file, xml, &error))
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The lists of names with line breaks could not be written to %1: %2").arg(file, error), true);
}

// The network drive case is a detailed type of an online backup, so it has to be tested before the
// general online case, which would otherwise take it. Other operation types leave the key empty
// and get no path.
QString KavoraEnumerationBackupProcessesFilesCreator::permissionDeniedListPath(int operationType, int detailedType,
                                                                              const QString &homeFolder,
                                                                              const QString &userName)
{
    QString key;
    if (operationType == KavoraOperationDataModel::LocalBackup)
        key = QStringLiteral("PermissionDeniedLocalFolderFilePath");
    else if (operationType == KavoraOperationDataModel::OnlineBackup && detailedType == kNetworkDriveBackup)
        key = QStringLiteral("PermissionDeniedNetworkDriveFolderFilePath");
    else if (operationType == KavoraOperationDataModel::OnlineBackup)
        key = QStringLiteral("PermissionDeniedFolderFilePath");
    if (key.isEmpty() || homeFolder.isEmpty() || userName.isEmpty())
        return {};
    return absolutePathOrEmpty(TRLocalizedPath(key, {homeFolder, userName}));
}

// ---- start and stop

void KavoraEnumerationBackupProcessesFilesCreator::startProcessFileCreation()
{
    writeTraceWithString(QStringLiteral("Start process file creation for Enumerate type backup Process"), false);
    // Multiplies kPathsPerList in gatherFile, so the main buffer is split once it holds enough
    // paths for four full lists. It must be set before the first file is reported.
    numberOfFiles = 4;
    const auto operation = operationData();
    // From here on gatherFile keeps small files in a buffer of their own, which gets separate list
    // names and numbers.
    if (operation && operation->operationDetailedType() == kWifiLocalBackup
        && (operation->localBackupDriveType() == kKavoraWifiDevice || operation->localBackupDriveType() == kOtherWifiDevice))
        mShouldConsiderForWebdavTransfer = true;
    // Comes ahead of the walk because didConsiderBackupsetContentFileForBackup takes paths off the
    // missing list while the walk is running.
    checkForMissingBackupsetContent();
    initializeEnumerator();
    mBackupsetEnumerator.setProfileAccess(KVProfileAccess::forUser(profileName()));
    // A stop that came before the walk: nothing to walk, the end is still reported.
    if (mShouldStopProcessFilesCreation)
        didEndEnumeration();
    else
        mBackupsetEnumerator.enumerateSet(operationSet());
}

void KavoraEnumerationBackupProcessesFilesCreator::stopProcessFileCreation()
{
    // Both flags are needed: this one keeps a later start from walking and ends the split loops,
    // while the enumerator has its own. Paths that a split loop still holds in memory when it sees
    // the flag are not written.
    mShouldStopProcessFilesCreation = true;
    mBackupsetEnumerator.setShouldStopEnumeration(true);
    writeTraceWithString(QStringLiteral("Stop process file creation for enumerate fetch backup"), false);
}

void KavoraEnumerationBackupProcessesFilesCreator::initializeEnumerator()
{
    mBackupsetEnumerator.setDelegate(this);
}

// ---- the walk's reports

bool KavoraEnumerationBackupProcessesFilesCreator::shouldExcludeFromEnumerationForFolder(const QString &path)
{
    const bool excluded = excludeController().isPathExcluded(path);
    // The flag keeps further excluded folders from sending the same message again.
    if (excluded && !isExcludeUpdated) {
        isExcludeUpdated = true;
        sendExtraDataKey(QStringLiteral("EDExcludeDuringEnumeration"));
    }
    return excluded;
}

void KavoraEnumerationBackupProcessesFilesCreator::didConsiderBackupsetContentFileForBackup(const QString &path)
{
    QStringList missing = missingFileBackupsetContent();
    // removeAll returns how many entries it took out, so 0 means the path was not listed as
    // missing and there is nothing to store or log.
    if (!missing.removeAll(path))
        return;
    setMissingFileBackupsetContent(missing);
    writeTraceWithString(QStringLiteral("Removing file %1 from missing backupset content as it exist during "
                                        "enumeration. Current content of missingBackupsetContent : %2")
                             .arg(path, missing.join(QLatin1String(", "))),
                         false);
}

void KavoraEnumerationBackupProcessesFilesCreator::didFoundFile(const QString &path)
{
    gatherFile(path, fileSize(path));
}

// The walk read the entry's size through its folder's descriptor (the link
// itself for a link, as lstat would): a second look-up of the whole path,
// twice per file, cost an unchanged re-run of many files more than the walk.
void KavoraEnumerationBackupProcessesFilesCreator::didFoundFile(const QString &path, const KVFileFacts &facts)
{
    // The size is signed, and a negative one cast directly would become huge: -1 would turn into
    // 18446744073709551615 and fail the FAT limit. It is clamped to 0 first.
    gatherFile(path, quint64(std::max<qint64>(0, facts.size)));
}

void KavoraEnumerationBackupProcessesFilesCreator::gatherFile(const QString &path, quint64 size)
{
    // A file of exactly kLargestFatFile bytes still passes. A rejected file never reaches a
    // buffer, so it is reported as failed but does not enter the totals of considered files.
    const auto operation = operationData();
    if (operation && operation->operationType() == KavoraOperationDataModel::LocalBackup
        && operation->localBackupDriveFileSystem() == kFatFileSystem && size > kLargestFatFile) {
        writeTraceWithString(QStringLiteral("[Skipped] File: %1, File size: %2 Description: %3")
                                 .arg(path, TRUtility::formatedFileSizeAsString(qulonglong(size)), kFatLimitText),
                             false);
        failFile(path, kFatLimitText);
        return;
    }
    // Noted under the lock but acted on after it is released: std::mutex is not recursive, so a
    // delegate that called back into this object with the lock held could deadlock.
    bool firstSmallFile = false;
    {
        const std::lock_guard<std::mutex> lock(mLockforEnumeratedFile);
        if (mShouldConsiderForWebdavTransfer && size <= kLargestSmallFile) {
            firstSmallFile = !mShouldStartBackupForLessThan3MB;
            mShouldStartBackupForLessThan3MB = true;
            mEnumeratedFilePathsLessThan_3MB_ForWifiDevice.append({path, size});
        } else {
            mEnumeratedFilePaths.append({path, size});
        }
    }
    // Announced before the splits below, so the delegate hears of small files before this call can
    // write a list of them.
    if (firstSmallFile && delegate())
        delegate()->encounteredLessThan3MBForKavoraWifiDevice();
    // Both buffers are checked after each file. The main one waits for numberOfFiles full lists
    // because its batch is shared out over several lists; the small one is split as soon as it
    // holds kPathsPerList paths.
    splitGatheredPaths(mEnumeratedFilePaths, numberOfFiles * kPathsPerList, false);
    splitGatheredPaths(mEnumeratedFilePathsLessThan_3MB_ForWifiDevice, kPathsPerList, true);
}

// A missing set item on a volume: the volume is gone or cannot be used.
void KavoraEnumerationBackupProcessesFilesCreator::backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path)
{
    const QString volume = MountTable::volumeRootFor(path);
    const QStringList areas = MountTable::userMountAreas();
    // The added slash makes the match end at a folder name: an area "/mnt" covers "/mnt/disk/a"
    // but not "/mnt2/a".
    const bool inMountArea = std::any_of(areas.cbegin(), areas.cend(),
                                         [&](const QString &area) { return path.startsWith(area + QLatin1Char('/')); });
    if (volume.isEmpty() && !inMountArea)
        return;
    // Two cases go on to the message: a path in a mount area with no volume behind it, and a
    // volume whose root cannot be both read and written. An item missing from a usable volume was
    // simply removed, so it returns.
    const QFileInfo root(volume);
    if (!volume.isEmpty() && root.isReadable() && root.isWritable())
        return;
    sendExtraDataKey(QStringLiteral("EDEjectedDriveDuringEnumeration"));
}

void KavoraEnumerationBackupProcessesFilesCreator::didFailToConsiderFile(const QString &path, const QString &reason)
{
    failFile(path, reason);
}

void KavoraEnumerationBackupProcessesFilesCreator::didEndEnumeration()
{
    updateMissingPermissionFoldersInPlist();
    // A threshold of 1 takes whatever is left, however little; an empty buffer yields no batch and
    // so no list file.
    splitGatheredPaths(mEnumeratedFilePaths, 1, false);
    splitGatheredPaths(mEnumeratedFilePathsLessThan_3MB_ForWifiDevice, 1, true);
    if (!delegate())
        return;
    // Completion is reported last, after the remaining paths have gone through the splits. After a
    // stop those splits return early, yet the report is still made.
    delegate()->updateExcludedFileCount(excludeController().totalFilesExcluded());
    delegate()->didCompleteFileListCreationWithDetails(QVariant());
}

void KavoraEnumerationBackupProcessesFilesCreator::failFile(const QString &path, const QString &reason)
{
    writeTraceWithString(QStringLiteral("[Failed] File: %1 Description: %2").arg(path, reason), false);
    if (delegate())
        delegate()->didFailToConsiderFile(path, reason);
}

// ---- splitting gathered paths into engine lists

void KavoraEnumerationBackupProcessesFilesCreator::splitGatheredPaths(GatheredFiles &gathered, qsizetype threshold,
                                                                      bool small)
{
    // The swap empties the shared buffer in one short step under the lock, and the slow writing of
    // lists happens outside it. Each gathered path therefore lands in exactly one batch.
    GatheredFiles batch;
    {
        const std::lock_guard<std::mutex> lock(mLockforEnumeratedFile);
        if (gathered.size() >= threshold)
            batch.swap(gathered);
    }
    if (!batch.isEmpty())
        splitFileListWithFilesArray(batch, small);
}

void KavoraEnumerationBackupProcessesFilesCreator::splitFileListWithFilesArray(const GatheredFiles &paths,
                                                                               bool isLessThan3MBWifzAravev)
{
    // Without an operation the two-list split is used.
    const auto operation = operationData();
    if (operation && operation->operationType() == KavoraOperationDataModel::LocalBackup)
        splitFileListFor4LocalEnginesWithFilesArray(paths, isLessThan3MBWifzAravev);
    else
        splitFileListFor2EnginesWithFilesArray(paths, isLessThan3MBWifzAravev);
}

void KavoraEnumerationBackupProcessesFilesCreator::splitFileListFor4LocalEnginesWithFilesArray(
    const GatheredFiles &files, bool isLessThan3MBWifzAravev)
{
    // Paths are dealt out in turn, by count and not by size: ten paths give lists of 3, 3, 2 and
    // 2. The lists live for one batch only, so nothing is carried over to the next call.
    std::array<QStringList, 4> lists;
    size_t cursor = 0;
    for (const auto &[path, size] : files) {
        if (mShouldStopProcessFilesCreation)
            return;
        // Counted before the line feed test, so paths kept out of the engine lists are part of the
        // totals as well.
        countConsidered(size);
        if (path.contains(QLatin1Char('\n'))) {
            writeTraceWithString(QStringLiteral("==== Adding newline files in plist for Local backup ====="), false);
            appendToNewlineFilesList(kLocalNewlineKey, path);
        } else {
            // The cursor moves only when a path was placed, so a path with a line feed does not
            // cost a list its turn.
            lists[cursor].append(path);
            cursor = (cursor + 1) % lists.size();
        }
        for (QStringList &list : lists) {
            if (list.size() >= kPathsPerList)
                writeNextList(list, isLessThan3MBWifzAravev);
        }
    }
    if (mShouldStopProcessFilesCreation)
        return;
    // Writes the lists that did not fill up. If one path of a full batch held a line feed, three
    // lists were written in the loop and the fourth, one path short, is written here.
    for (QStringList &list : lists) {
        if (!list.isEmpty())
            writeNextList(list, isLessThan3MBWifzAravev);
    }
}

void KavoraEnumerationBackupProcessesFilesCreator::splitFileListFor2EnginesWithFilesArray(
    const GatheredFiles &files, bool isLessThan3MBWifzAravev)
{
    QStringList listA;
    QStringList listB;
    quint64 bytesA = 0;
    quint64 bytesB = 0;
    // Depends on the operation and not on the path, so it is looked up once per batch.
    const QString newlineKey = newlineKeyForTwoEngineSplit();
    for (const auto &[path, size] : files) {
        if (mShouldStopProcessFilesCreation)
            return;
        countConsidered(size);
        if (!path.contains(QLatin1Char('\n'))) {
            // The list with fewer bytes gets the next file. Sizes 10, 4, 5, 3 put 10 in A and the
            // rest in B, which then holds 12, so the following file goes to A. Files of 0 bytes do
            // not shift the balance, so a run of them stays in one list.
            const bool toA = bytesA <= bytesB; // ties go to A
            (toA ? listA : listB).append(path);
            (toA ? bytesA : bytesB) += size;
        } else {
            writeTraceWithString(QStringLiteral("==== Adding newline files in plist for Local/CDP/NW backup ====="),
                                 false);
            if (!newlineKey.isEmpty())
                appendToNewlineFilesList(newlineKey, path);
        }
        // Only the written list restarts at 0 bytes. If A is written while B holds 700, A takes
        // the next files until its own total exceeds 700.
        if (listA.size() >= kPathsPerList) {
            writeNextList(listA, isLessThan3MBWifzAravev);
            bytesA = 0;
        }
        if (listB.size() >= kPathsPerList) {
            writeNextList(listB, isLessThan3MBWifzAravev);
            bytesB = 0;
        }
    }
    if (mShouldStopProcessFilesCreation)
        return;
    if (!listA.isEmpty())
        writeNextList(listA, isLessThan3MBWifzAravev);
    if (!listB.isEmpty())
        writeNextList(listB, isLessThan3MBWifzAravev);
}

void KavoraEnumerationBackupProcessesFilesCreator::writeNextList(QStringList &paths, bool small)
{
    // Small and ordinary lists are numbered apart, each with its own base name. The counter is
    // raised after the write, so the first list carries the starting value, and the cleared list
    // can be filled again by the caller.
    quint64 &counter = small ? mProcessFilesCreatedLessThan3mbCount : mProcessFilesCreatedCount;
    writeFileForEngineWithFileList(paths, counter, QLatin1String(small ? kSmallFileListName : kEngineListName));
    ++counter;
    paths.clear();
}

void KavoraEnumerationBackupProcessesFilesCreator::countConsidered(quint64 size)
{
    mTotalFileSizeConsidered += size;
    ++mTotalFilesConsidered;
}

// ---- side files for the manager

QString KavoraEnumerationBackupProcessesFilesCreator::newlineKeyForTwoEngineSplit() const
{
    const auto operation = operationData();
    if (!operation)
        return {};
    // Tested first, so a network drive backup keeps its own key even when it was started as a
    // continuous one. An empty result means the split records no paths with line feeds.
    if (operation->operationDetailedType() == kNetworkDriveBackup)
        return kNetworkDriveNewlineKey;
    if (operation->operationDetailedType() == 0
        && operation->operationStartType() == KavoraOperationDataModel::Continuous)
        return kContinuousNewlineKey;
    return {};
}

void KavoraEnumerationBackupProcessesFilesCreator::appendToNewlineFilesList(const QString &key,
                                                                            const QString &path) const
{
    const QString file = newlineFilesListPath(userName());
    if (file.isEmpty())
        return;
    // The whole file is read and written back for each path, which preserves the other keys and
    // the names added earlier. A file that is not there reads as an empty map and is created by
    // the write.
    QVariantMap lists = PropertyList::readFile(file).toMap();
    QVariantList entries = lists.value(key).toList();
    entries.append(path);
    lists.insert(key, entries);
    writeNewlineFilesLists(file, lists);
}

void KavoraEnumerationBackupProcessesFilesCreator::updateMissingPermissionFoldersInPlist()
{
    // Fetched before clearData at the end of this method empties the enumerator's results.
    const QStringList folders = mBackupsetEnumerator.permissionDeniedFolders();
    const auto operation = operationData();
    // A continuous backup leaves the list on disk from an earlier run untouched; neither the file
    // nor the log is written for it.
    const bool backup = operation
                        && (operation->operationType() == KavoraOperationDataModel::OnlineBackup
                            || operation->operationType() == KavoraOperationDataModel::LocalBackup)
                        && operation->operationStartType() != KavoraOperationDataModel::Continuous;
    if (backup) {
        const QString path = permissionDeniedListPath(operation->operationType(), operation->operationDetailedType(),
                                                      profileHomeFolder(), userName());
        // The file lies in the profile's home folder: written with that user's rights.
        const KVProfileAccess access = KVProfileAccess::forUser(profileName());
        // Stays in force to the end of the block, so the removal, the folder creation and the
        // write all run under it. If it could not be activated, the file is left alone.
        const KVProfileAccess::Scope scope(access);
        if (!path.isEmpty() && scope.isActive()) {
            // Removed even when no folder was denied, so that a list from an earlier run does not
            // outlive its cause.
            QFile::remove(path);
            if (!folders.isEmpty() && QDir().mkpath(QFileInfo(path).path()))
                PropertyList::writeFile(path, folders);
        }
    }
    // Outside the block above, so the folders are logged even when the file could not be written.
    if (backup && !folders.isEmpty())
        TRBackupProgressLogger::progressLogger()->logDedupTrace(
            QStringLiteral("Permission denied local folder(s)(%1)").arg(folders.join(QLatin1String(", "))), false);
    mBackupsetEnumerator.clearData();
}
