// Checksums of continuous-backup changes: for a deduplicating account the
// changes the watcher reports become file rows with current names, seek ids
// and checksums before the continuous backup uploads or links them.
#include "KavoraDaemon/Enumeration/DedupFileEnumeration.h"

#include "Platform/AtomicFile.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "Platform/BackgroundPriority.h"
#include "KavoraDaemon/FileDatabase/KVChangeJournal.h"
#include "KavoraDaemon/OperationInputs/KavoraEnumerationBackupProcessesFilesCreator.h"
#include "Platform/OperationQueue.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A list of up to 4000 paths goes to the tool in one run. reIterateRenamedFilesAndUpdateSeekID
// also takes a page with fewer paths than this as the last one, so a smaller page size in the
// database query would end that loop too early.
constexpr int kCdpRunSize = 4000;
const QString kCdpDataKey = QStringLiteral("data");
const QString kCdpFilePath = QStringLiteral("filePath");
const QString kCdpNewPath = QStringLiteral("newPath");

bool isFinderMetadata(const QString &path)
{
    return path.endsWith(QLatin1String(".DS_Store"));
}

bool holdsLineFeed(const QString &path)
{
    return path.contains(QLatin1Char('\n'));
}

// Splits paths for a tool list: those with a line feed cannot be one line.
QStringList toolPathsOf(const QStringList &paths, QStringList *withLineFeed)
{
    QStringList kept;
    // The input list is joined with line feeds, so a path holding one would reach the tool as two
    // wrong names. Both lists keep the order of the input; withLineFeed must be a real list and is
    // only appended to.
    for (const QString &path : paths)
        (holdsLineFeed(path) ? *withLineFeed : kept).append(path);
    return kept;
}

} // namespace

// Sorts the records by the work they need and changes nothing in the database. Renames, parent
// renames and deletes keep the record's data map for the merge calls, while newPaths and
// folderMoves hold plain paths to be read from disk. One record can land in two lists, as a rename
// away from a name with a line feed does.
DedupFileEnumeration::CDPChangeSort
DedupFileEnumeration::sortCDPChanges(const QVariantList &records, const std::function<bool(const QString &)> &isKnownFile)
{
    CDPChangeSort sorted;
    QSet<QString> newPaths;
    // Keeps the first place of a path and drops repeats: five content changes of one file in a
    // batch give one path for the tool. Empty paths, as from a record without the expected key,
    // are dropped too.
    const auto addNew = [&](const QString &path) {
        if (!path.isEmpty() && !newPaths.contains(path)) {
            newPaths.insert(path);
            sorted.newPaths.append(path);
        }
    };
    for (const QVariant &item : records) {
        const QVariantMap record = item.toMap();
        const QVariantMap data = record.value(kCdpDataKey).toMap();
        const QString path = data.value(kCdpFilePath).toString();
        const QString newPath = data.value(kCdpNewPath).toString();
        const bool isFolder = data.value(QStringLiteral("isFolder")).toBool();
        switch (record.value(QStringLiteral("type")).toInt()) {
        case KVChangeJournal::Creation:
        case KVChangeJournal::ContentModified:
            if (!isFinderMetadata(path) && !isFolder)
                addNew(path);
            break;
        case KVChangeJournal::Rename:
            if (!holdsLineFeed(path)) {
                sorted.renames.append(data);
            } else if (!isFinderMetadata(path)) {
                // A row named with a line feed has no seek ids to move: it
                // goes, and the new name is read afresh.
                sorted.deletes.append(data);
                // The files below such a folder are not named in the record, so the folder itself
                // is handed on and its new name is walked later.
                if (isFolder && !holdsLineFeed(newPath))
                    sorted.folderMoves.append(newPath);
                else
                    addNew(newPath);
            }
            break;
        case KVChangeJournal::ParentRename:
            // A row can only follow its parent if there is one. A file the database knows under
            // its old path is moved; a file it does not know is read as new under newPath. Finder
            // metadata and folders go to the merge without the lookup, which stands last because
            // it queries the database.
            if (isFinderMetadata(path) || QFileInfo(newPath).isDir() || isKnownFile(path))
                sorted.parentRenames.append(data);
            else
                addNew(newPath);
            break;
        case KVChangeJournal::Delete:
            sorted.deletes.append(data);
            break;
        default:
            break;
        }
    }
    return sorted;
}

// The numbered lists of an enumeration use the same file names, such as input_3.txt, one level up.
// The subfolder keeps the two number sequences from overwriting each other's files.
QString DedupFileEnumeration::cdpChecksumWorkFolder() const
{
    return checksumWorkFolder() + QStringLiteral("Changes/");
}

// Both values must match: the settings must be switched on and name this user. Enabled is compared
// as text, so only a value that reads as "1" counts as on, and a settings file without these keys
// counts as off.
bool DedupFileEnumeration::isContinuousBackupOn() const
{
    const QVariantMap settings = PropertyList::readFile(TRLocalizedPath(QStringLiteral("CDPFilePath"), {mUserName})).toMap();
    return settings.value(QStringLiteral("Enabled")).toString() == QLatin1String("1")
           && settings.value(QStringLiteral("Username")).toString() == mUserName;
}

void DedupFileEnumeration::removeNewlineFileInPlistForAllBackupTypes(const QString &path)
{
    if (!holdsLineFeed(path))
        return; // only names with a line feed are listed
    const QString file = KavoraEnumerationBackupProcessesFilesCreator::newlineFilesListPath(mUserName);
    // The lock spans reading, changing and writing, since a list written in between by another
    // holder would otherwise be lost.
    QMutexLocker lock(&mLockNewLineFile);
    QVariantMap lists = PropertyList::readFile(file).toMap();
    bool changed = false;
    for (auto list = lists.begin(); list != lists.end(); ++list) {
        QVariantList entries = list.value().toList();
        if (entries.removeAll(path) > 0) {
            // toList gave a copy, so the shortened list has to be put back into the map before it
            // is written.
            list.value() = entries;
            changed = true;
        }
    }
    if (changed)
        PropertyList::writeFile(file, lists);
}

// Must run before each use of the folder: createEnumerationTempFilePaths and
// removeEnumerationTempFilePaths delete the parent folder with everything in it. An existing
// folder is no error for mkpath. Returns false if the profile's rights cannot be taken on or the
// folder cannot be made, and the callers then skip their run.
bool DedupFileEnumeration::prepareCDPWorkFolder()
{
    const KVProfileAccess::Scope scope(mAccess);
    if (!scope.isActive() || !QDir().mkpath(cdpChecksumWorkFolder()))
        return false;
    QFile::setPermissions(cdpChecksumWorkFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

// ================= entry points

// Live changes gather while a list is processed, so that a burst makes one
// tool run and not one per file.
void DedupFileEnumeration::queueCheckSumForCDPChanges(const QVariantList &records, bool fromJournal)
{
    if (records.isEmpty())
        return;
    // Journal records are not gathered: each call becomes an operation of its own and keeps its
    // fromJournal mark, which changes how the results are compared with existing rows.
    if (fromJournal) {
        opQueueCDPDedup->addOperation([this, records] {
            BackgroundPriority::applyToCurrentThread();
            startCheckSumForCDPChanges(records, true);
        });
        return;
    }
    QMutexLocker lock(&mCdpPendingLock);
    mCdpPendingRecords += records;
    // A drain that is queued but has not started will take these records as well. If three calls
    // arrive before it starts, one operation handles all three.
    if (mCdpDrainQueued)
        return;
    mCdpDrainQueued = true;
    opQueueCDPDedup->addOperation([this] {
        BackgroundPriority::applyToCurrentThread();
        QVariantList taken;
        {
            QMutexLocker pending(&mCdpPendingLock);
            // Taking the records and clearing the flag must happen under one lock. A record that
            // arrives afterwards then finds the flag false and queues the next drain; with a gap
            // between the two steps it could stay pending with no operation to take it.
            taken.swap(mCdpPendingRecords);
            mCdpDrainQueued = false;
        }
        startCheckSumForCDPChanges(taken, false);
    });
}

// Wraps each detail in the same type and data map that the watcher's records have, so
// sortCDPChanges can read both. All details share the one type.
void DedupFileEnumeration::startCheckSumForCDPChangesPostBackUpComplete(int type, const QVariantList &details)
{
    QVariantList records;
    for (const QVariant &data : details)
        records.append(QVariantMap{{QStringLiteral("type"), type}, {kCdpDataKey, data}});
    queueCheckSumForCDPChanges(records, true);
}

bool DedupFileEnumeration::checkCDPEnumerationInProgress() const
{
    return opQueueCDPDedup->operationCount() > 0;
}

// Covers gathered live records too, because a drain operation is queued whenever records are
// pending.
void DedupFileEnumeration::waitForCDPChecksums()
{
    opQueueCDPDedup->waitUntilAllOperationsAreFinished();
}

// Asks the delegate again after each wait and returns when no backup runs, when there is no
// delegate, or when the wait is broken off by a stop. Returning is therefore no proof that the
// backup has ended; the later steps test mStopEnum themselves.
void DedupFileEnumeration::waitWhileOnlineBackupRuns()
{
    while (mDelegate && mDelegate->isOnlineBackupRunning(mUserName, mProfileName) && waitUnlessStopped(2000)) {
    }
}

// Lets one holder at a time change rows, either a batch of changes or a walk of moved folders. The
// state is a flag and not a held mutex, so a second call by the same thread before the release
// would wait for ever. The loop is needed because wakeAll wakes every waiter and only the first
// finds the flag free.
void DedupFileEnumeration::holdCDPChecksumStatus()
{
    QMutexLocker lock(&mCdpStatusLock);
    while (mCdpChecksumStatus)
        mCdpStatusFree.wait(&mCdpStatusLock);
    mCdpChecksumStatus = true;
}

void DedupFileEnumeration::releaseCDPChecksumStatus()
{
    QMutexLocker lock(&mCdpStatusLock);
    mCdpChecksumStatus = false;
    mCdpStatusFree.wakeAll();
}

bool DedupFileEnumeration::startCheckSumForCDPChanges(const QVariantList &records, bool fromJournal)
{
    waitWhileOnlineBackupRuns();
    holdCDPChecksumStatus();
    dedupTrace(QStringLiteral("CDP_> Checksum of %1 continuous-backup changes for user: %2 profile: %3 fromTemp: %4")
                   .arg(records.size())
                   .arg(mUserName, mProfileName)
                   .arg(int(fromJournal)), true);
    for (const QVariant &record : records)
        removeNewlineFileInPlistForAllBackupTypes(record.toMap().value(kCdpDataKey).toMap().value(kCdpFilePath).toString());
    // Sorting comes before any merge, so the lookup by old path still meets the rows under their
    // old names.
    const CDPChangeSort sorted = sortCDPChanges(records, [this](const QString &path) {
        return mDatabase && mDatabase->checkIfFileExistsByName(path, mProfileName, mBackupType);
    });
    // Every step runs, also once an earlier one has called for a backup:
    // rows must not keep old seek ids or miss new files until a later walk.
    bool wanted = false;
    if (mDatabase && !sorted.renames.isEmpty()
        && mDatabase->mergeDedupCDPRenamingChangesforFileDetails(sorted.renames, mProfileName, mBackupType))
        wanted = reIterateRenamedFilesAndUpdateSeekID(fromJournal, ++mCdpRunNumber) || wanted;
    // The call stands left of "|| wanted" on purpose: the other way round, an earlier true would
    // skip it. Each pass over the rows gets a new run number and so its own input, output and
    // error files.
    if (mDatabase && !sorted.parentRenames.isEmpty()
        && mDatabase->mergeDedupCdpParentRenamingChangesforFileDetails(sorted.parentRenames, mProfileName, mBackupType))
        wanted = reIterateRenamedFilesAndUpdateSeekID(fromJournal, ++mCdpRunNumber) || wanted;
    QStringList renamedFolders;
    for (const QVariant &item : sorted.renames + sorted.parentRenames) {
        const QVariantMap data = item.toMap();
        if (data.value(QStringLiteral("isFolder")).toBool())
            renamedFolders.append(data.value(kCdpNewPath).toString());
    }
    // Has to follow both merges, since it looks up the rows below each folder by the new name.
    updateExcludeFiledForNewFolderNames(renamedFolders);
    // Deletes go before new paths. A file deleted and created again within one batch is in both
    // lists and must end with a row. In the opposite case, created and then deleted, the parse
    // drops the path because it is no longer a file on disk.
    if (mDatabase && !sorted.deletes.isEmpty())
        mDatabase->mergeDedupCDPDeleteChangesforFileDetails(sorted.deletes, mProfileName, mBackupType);
    if (!sorted.newPaths.isEmpty() && prepareCDPWorkFolder())
        wanted = findCheckSumForDedupUserCDP(sorted.newPaths, fromJournal, ++mCdpRunNumber) || wanted;
    dedupTrace(QStringLiteral("CDP_> Changes merged: renames %1 parent renames %2 deletes %3 new %4, backup wanted %5")
                   .arg(sorted.renames.size())
                   .arg(sorted.parentRenames.size())
                   .arg(sorted.deletes.size())
                   .arg(sorted.newPaths.size())
                   .arg(int(wanted)),
               true);
    if (wanted && mDelegate)
        mDelegate->startCDPBackupForDedup(mUserName, mProfileName);
    releaseCDPChecksumStatus();
    // Comes after the release because reEnumerateMovedFolders takes the same status for account
    // type 1.
    if (!sorted.folderMoves.isEmpty() && mDelegate)
        mDelegate->enumerateMovedFolders(mUserName, mProfileName, sorted.folderMoves);
    return wanted;
}

// The mark is cleared only once the run is claimed. If an enumeration or another checksum pass is
// under way, the claim fails, the mark stays set and a later call can try again. The pass itself
// runs inside this call, so true is returned after it has ended.
bool DedupFileEnumeration::runChecksumPassForMergedChanges()
{
    if (!mShouldStartChecksumCalculationAfterCDP || !claimChecksumRun())
        return false;
    mShouldStartChecksumCalculationAfterCDP = false;
    dedupTrace(QStringLiteral("CDP_> Checksum pass for merged continuous-backup changes of user: %1 profile: %2").arg(mUserName, mProfileName), true);
    startCheckSumCalculation();
    return true;
}

// Returns true only when the caller has to start a walk. While one is queued, further folders just
// join the list that walk will take, and the answer is false.
bool DedupFileEnumeration::addMovedFolders(const QStringList &folders)
{
    QMutexLocker lock(&mMovedFoldersLock);
    for (const QString &folder : folders)
        if (!folder.isEmpty() && !mMovedFolders.contains(folder))
            mMovedFolders.append(folder);
    if (mMovedFoldersWalkQueued || mMovedFolders.isEmpty())
        return false;
    mMovedFoldersWalkQueued = true;
    return true;
}

// Keeps folder names usable while they wait or are walked. Waiting names are changed in place:
// with /a/b renamed to /a/x, a waiting /a/b/c becomes /a/x/c. A walk under way has already taken
// its names, so for those the new names are returned to be walked again.
QStringList DedupFileEnumeration::followFolderRename(const QString &from, const QString &to)
{
    if (from.isEmpty() || to.isEmpty() || from == to)
        return {};
    // The closing slash keeps a rename of /a/b from touching /a/bc; the folder itself is matched
    // by the equality test.
    const QString fromFolder = from + QLatin1Char('/');
    QMutexLocker lock(&mMovedFoldersLock);
    for (QString &folder : mMovedFolders) {
        if (folder == from || folder.startsWith(fromFolder)) {
            dedupTrace(QStringLiteral("Folder moved into the set %1 is now %2").arg(folder, to + folder.mid(from.size())), true);
            folder = to + folder.mid(from.size());
        }
    }
    QStringList again;
    for (const QString &folder : std::as_const(mWalkingMovedFolders)) {
        // Two cases need another walk: the walked folder was itself moved, or a folder inside it
        // was. In the second case only the inner folder's new name is returned, not the whole
        // walked folder.
        if (folder == from || folder.startsWith(fromFolder))
            again.append(to + folder.mid(from.size()));
        else if (from.startsWith(folder + QLatin1Char('/')))
            again.append(to);
    }
    again.removeDuplicates();
    return again;
}

void DedupFileEnumeration::reEnumerateMovedFolders()
{
    // The rows a backup reads do not change under it: the walk waits, and
    // the folders keep following renames meanwhile.
    waitWhileOnlineBackupRuns();
    const bool asChangeList = mAccountType == 1;
    if (asChangeList)
        holdCDPChecksumStatus();
    QStringList folders;
    {
        QMutexLocker lock(&mMovedFoldersLock);
        // Under one lock the names move from waiting to walking and the queued mark falls.
        // followFolderRename thus finds a name in one list or the other, and a folder added from
        // here on asks for a walk of its own.
        folders.swap(mMovedFolders);
        mWalkingMovedFolders = folders;
        mMovedFoldersWalkQueued = false;
    }
    bool completed = false;
    if (!folders.isEmpty()) {
        // While this is set, parseCheckSumOutputForDedupUser sends its results through the
        // continuous-backup parser, so that the rows carry that flag and the current exclusion
        // state.
        mIsCDPInitatedEnumeration = asChangeList;
        dedupTrace(QStringLiteral("Restarting enumeration for folder move cases: %1").arg(folders.join(QLatin1Char(','))), true);
        startEnumerationForSelectedFoldersOrFiles(folders);
        // A stopped walk may have written only part of its rows, so it does not call for a backup
        // at the end.
        completed = !mStopEnum;
        mIsCDPInitatedEnumeration = false;
    }
    {
        QMutexLocker lock(&mMovedFoldersLock);
        mWalkingMovedFolders.clear();
    }
    if (!asChangeList)
        return;
    releaseCDPChecksumStatus();
    // The walk's rows are marked for continuous backup: in real time they
    // go now, else with the next tick.
    if (completed && mDelegate)
        mDelegate->startCDPBackupForDedup(mUserName, mProfileName);
}

// Reads the rows below each folder page by page, as a map from path to stored exclusion, and runs
// the paths through the current filter. Only differences are written: if a is stored as 0 and b as
// 1 and the filter keeps both, just b is written, with 0.
void DedupFileEnumeration::updateExcludeFiledForNewFolderNames(const QStringList &folders)
{
    if (!mDatabase || folders.isEmpty())
        return;
    initializeExcludeDictionary();
    for (const QString &folder : folders) {
        qint64 offset = 0;
        while (!mStopEnum) {
            const QVariantMap page = mDatabase->fetchFilesFromDBForCDPExclude(offset, mProfileName, mBackupType, folder);
            if (page.isEmpty())
                break;
            offset += page.size();
            const QStringList kept = getBackupSetAfterFiltration(page.keys());
            const QSet<QString> included(kept.cbegin(), kept.cend());
            QVariantMap changed;
            for (auto row = page.cbegin(); row != page.cend(); ++row) {
                const int excluded = included.contains(row.key()) ? 0 : 1;
                if (row.value().toInt() != excluded)
                    changed.insert(row.key(), excluded);
            }
            if (!changed.isEmpty()) {
                dedupTrace(QStringLiteral("CDP_> %1 files below %2 change their exclusion").arg(changed.size()).arg(folder), true);
                mDatabase->updateExcludeStateinDBForFilePaths(changed, mProfileName, mBackupType);
            }
        }
    }
}

void DedupFileEnumeration::queueExclusionRefreshForRenamedFolders(const QStringList &folders)
{
    if (folders.isEmpty())
        return;
    opQueueCDPDedup->addOperation([this, folders] {
        BackgroundPriority::applyToCurrentThread();
        updateExcludeFiledForNewFolderNames(folders);
    });
}

// ================= runs

// Rows moved by a rename keep their old seek ids until the tool reads them
// again under the new names: every row marked for continuous backup is read.
bool DedupFileEnumeration::reIterateRenamedFilesAndUpdateSeekID(bool fromJournal, qint64 runNumber)
{
    updateServerRoot();
    if (mExecutorPath.isEmpty())
        mExecutorPath = TRLocalizedPath(QStringLiteral("ExecuterPathDedupStova"), {});
    if (!mDatabase || !prepareCDPWorkFolder())
        return false;
    bool wanted = false;
    qint64 rowOffset = 0;
    while (!mStopEnum) {
        QVariantList page = mDatabase->fetchFilesFromDBForCheckSumCalculationWithOffSetForDedup(rowOffset, mProfileName, mBackupType);
        if (page.isEmpty())
            break;
        // The last element of a page is not a path but the offset for the next fetch. A page of
        // two paths and 120 gives two paths to read and sets rowOffset to 120; two is below 4000,
        // so the loop then ends.
        rowOffset = page.takeLast().toLongLong();
        QStringList paths;
        for (const QVariant &path : std::as_const(page))
            paths.append(path.toString());
        QStringList withLineFeed;
        const QStringList toolPaths = toolPathsOf(paths, &withLineFeed);
        if (!withLineFeed.isEmpty())
            wanted = handleFileNamesWithNewline(withLineFeed, true) || wanted;
        // The first true leaves checksums out, as a rename does not change content; the second
        // makes the parser update seek ids on existing rows and not insert new ones.
        if (!toolPaths.isEmpty())
            wanted = invokeCheckSumCalculationCommandForDedupUserCDP(toolPaths, true, true, fromJournal, runNumber) || wanted;
        if (paths.size() < kCdpRunSize)
            break;
    }
    return wanted;
}

bool DedupFileEnumeration::findCheckSumForDedupUserCDP(const QStringList &paths, bool fromJournal, qint64 runNumber)
{
    if (paths.isEmpty())
        return false;
    updateServerRoot();
    if (mExecutorPath.isEmpty())
        mExecutorPath = TRLocalizedPath(QStringLiteral("ExecuterPathDedupStova"), {});
    // The counter goes on across runs, so the difference is what this call added. It grows for
    // inserted rows only, not for updated ones.
    const quint64 before = enumerationDBInsertedFileCount;
    QStringList withLineFeed;
    const QStringList toolPaths = toolPathsOf(paths, &withLineFeed);
    bool wanted = !withLineFeed.isEmpty() && handleFileNamesWithNewline(withLineFeed, true);
    if (!toolPaths.isEmpty())
        wanted = invokeCheckSumCalculationCommandForDedupUserCDP(toolPaths, false, false, fromJournal, runNumber);
    if (const quint64 count = enumerationDBInsertedFileCount - before)
        dedupTrace(QStringLiteral("CHECKSUM UPDATED in trfile for user: %1 profile : %2 count : %3 ").arg(mUserName, mProfileName).arg(count));
    return wanted;
}

bool DedupFileEnumeration::invokeCheckSumCalculationCommandForDedupUserCDP(const QStringList &paths, bool skipChecksum,
                                                                           bool update, bool fromJournal, qint64 runNumber)
{
    if (paths.isEmpty() || mStopEnum)
        return false;
    // An account that no longer passes this check stops the whole enumeration, not just this list.
    if (!checkDedupStatusFromPlist()) {
        stopEnumeration();
        return false;
    }
    QStringList now = paths;
    QStringList rest;
    // Exactly 4000 paths still go in one run. With 9000 the first run takes 3999 and leaves 5001,
    // the next takes 3999 and the last 1002. The runs follow one another under the same run
    // number, so each must be parsed before the next writes its files.
    if (paths.size() > kCdpRunSize) {
        dedupTrace(QStringLiteral("Processign 4k records for checksum"));
        now = paths.mid(0, kCdpRunSize - 1);
        rest = paths.mid(kCdpRunSize - 1);
    }
    const QString folder = cdpChecksumWorkFolder();
    const QString input = QStringLiteral("%1input_%2.txt").arg(folder).arg(runNumber);
    const QString errorFile = QStringLiteral("%1ErrorData_%2.txt").arg(folder).arg(runNumber);
    bool written = false;
    {
        // The profile's rights are held just for the file work. The tool gets the user's
        // credentials separately in runChecksumTool.
        const KVProfileAccess::Scope scope(mAccess);
        written = scope.isActive() && AtomicFile::writeWorkingFile(input, now.join(QLatin1Char('\n')).toUtf8());
    }
    QString error = written ? QString() : QStringLiteral("cannot write %1").arg(input);
    if (written)
        runChecksumTool(toolArguments(folder, runNumber, skipChecksum), &error);
    if (!error.isEmpty()) {
        dedupTrace(QStringLiteral("ENUMERATION_> CheckSum Calculation Error From KVCommandExecutor = %1").arg(error));
        return false;
    }
    {
        const KVProfileAccess::Scope scope(mAccess);
        QFile::remove(input);
        QFile::remove(errorFile);
    }
    bool wanted = parseCheckSumOutputForDedupUserCDP(QStringLiteral("%1OutData_%2.txt").arg(folder).arg(runNumber), update, fromJournal);
    if (!rest.isEmpty() && !mStopEnum) {
        dedupTrace(QStringLiteral("Create checksum for pending files %1").arg(rest.size()));
        wanted = invokeCheckSumCalculationCommandForDedupUserCDP(rest, skipChecksum, false, fromJournal, runNumber);
    }
    return wanted;
}

bool DedupFileEnumeration::parseCheckSumOutputForDedupUserCDP(const QString &outputPath, bool update, bool fromJournal,
                                                              QSet<QString> *parsedPaths)
{
    // No value means the output could not be read, which differs from an output without usable
    // lines, where the list is empty.
    const std::optional<QList<QVariantMap>> lines = readChecksumOutput(outputPath);
    if (!lines)
        return false;
    const int continuousBackupFlag = isContinuousBackupOn() ? 1 : 0;
    QVariantList fresh;
    QVariantList existing;
    qsizetype notWanted = 0;
    for (QVariantMap record : *lines) {
        if (mStopEnum)
            break;
        const QString path = record.value(QStringLiteral("CHECKSUM_FILENAME")).toString();
        // Noted before the checks below, so a file that has vanished since or needs no new row
        // still counts as answered and is not run again by the caller.
        if (parsedPaths)
            parsedPaths->insert(path);
        bool isFile = false;
        {
            const KVProfileAccess::Scope scope(mAccess);
            isFile = scope.isActive() && QFileInfo(path).isFile();
        }
        if (!isFile)
            continue;
        bool known = false;
        if (!update && mDatabase) {
            // Journal records skip this comparison, so their rows are written even if the database
            // already holds the same data.
            if (!fromJournal && mDatabase->checkIfFileWithSameDataExists(record, mProfileName, mBackupType))
                continue; // nothing changed that the row does not hold
            known = mDatabase->checkIfFileExists(record, mProfileName, mBackupType);
        }
        const bool excluded = isPathExcluded(path);
        record.insert(QStringLiteral("CONSIDERED"), mAccountType == 2 ? 1 : 0);
        record.insert(QStringLiteral("LINK_CONSIDERED"), 0);
        record.insert(QStringLiteral("CDP_CONSIDERED"), continuousBackupFlag);
        record.insert(QStringLiteral("IS_EXCLUDED"), excluded ? 1 : 0);
        record.insert(QStringLiteral("BACKUP_STATUS"), 1);
        if (excluded || continuousBackupFlag == 0)
            ++notWanted;
        (known ? existing : fresh).append(record);
    }
    {
        const KVProfileAccess::Scope scope(mAccess);
        QFile::remove(outputPath);
    }
    // Rows collected before a stop are dropped here, whereas parseCheckSumOutput writes what it
    // has read.
    if (mStopEnum || !mDatabase) {
        dedupTrace(QStringLiteral("ENUMERATION_> profile -> [%1], user->[%2], Stop Enum is YES, returning\n").arg(mProfileName, mUserName));
        return false;
    }
    qsizetype written = 0;
    if (!fresh.isEmpty()) {
        const bool ok = update ? mDatabase->updateSeekIDInTrfile(fresh, mProfileName, mBackupType)
                               : mDatabase->insertChecksumConsideredAndBackupstatusInTrfile(fresh, mProfileName, mBackupType, false, false);
        if (ok) {
            written += fresh.size();
            if (!update)
                enumerationDBInsertedFileCount += quint64(fresh.size());
        }
    }
    if (!existing.isEmpty() && mDatabase->updateTrfile(existing, mProfileName, mBackupType))
        written += existing.size();
    // A backup is worth starting only if something was written and at least one row is meant for
    // it. With three rows and one excluded, 1 is less than 3 and the answer is true; with
    // continuous backup off all three count as not wanted, and it is false.
    return written > 0 && notWanted < fresh.size() + existing.size();
}
