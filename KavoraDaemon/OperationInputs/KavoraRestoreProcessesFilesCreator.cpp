/*
 * Turns a restore set into the input lists the engine reads, and counts the files and bytes on
 * them. setRestorSetWithFetchedDetailsOrFiles runs first and sorts the entries into files and
 * folders; startProcessFileCreation then writes them directly or looks them up through one search
 * controller, item after item. Search records come back through the searchDid callbacks, pass a
 * name check, gather in mSearchedFilePath under its mutex and leave in batches through
 * splitFileListWithFilesArray. mCurrentPathForSearch ties records and list lines to the online
 * folder being searched. A stop flag is tested between steps, and completion reaches the delegate
 * through completeWithDetails.
 */
#include "KavoraDaemon/OperationInputs/KavoraRestoreProcessesFilesCreator.h"

#include "CommonSources/StovaLib/KVDatabasePathsIndex.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"
#include "KavoraDaemon/Foundations/KVSupportFileManager.h"
#include "KavoraDaemon/OperationInputs/KavoraMainQueue.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/Logging/KavoraOperationErrorDataModel.h"
#include "KavoraDaemon/CoreOperation/KavoraOperationErrorTexts.h"
#include "KavoraDaemon/OperationInputs/KavoraRestoreFilesCreatorDelegate.h"
#include "KavoraDaemon/OperationInputs/KavoraRestorePaths.h"
#include "KavoraDaemon/OperationInputs/KavoraRestoreSearchController.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/KVVersionNames.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString kFileName = QStringLiteral("FileName");
const QString kFileType = QStringLiteral("FileType");
const QString kFileSize = QStringLiteral("fileSize");
const QString kErrorData = QStringLiteral("errorData");
constexpr int kDriveDatabaseFolderFileId = 77;
// The path under this id is a template: localComputerFolder fills the destination drive into it
// before opening the file.
constexpr int kDriveIndexFileId = 119;
constexpr int kDriveBackupFolderFileId = 121;
const QString kEngineList = QLatin1String(KavoraOperationProcessesFilesCreator::kEngineListName);

// Empty both for a bare name and for an item directly below the root: "a.txt" and "/a.txt" give
// "", "/home/a.txt" gives "/home".
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// A path without "/" comes back whole, because lastIndexOf gives -1 and the cut then starts at 0.
// A path ending in "/" gives an empty name.
QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A folder of the restore set without a trailing "/", so that its searches
// and relative paths are formed alike however the folder was written.
QString folderName(const QString &path)
{
    QString folder = path;
    // The size check keeps the root folder: "/home/a//" becomes "/home/a", but "/" stays "/"
    // instead of turning into an empty path.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// The folder a group of ticked files lies in: a deduplicated drive's
// search picks the database of the computer that folder starts with.
QString fileGroupFolder(const QVariantMap &group)
{
    // Groups made by getParentFolderFileDictWithFileArray have one key, the folder. The empty
    // check comes first since firstKey() may not be called on an empty map.
    return group.isEmpty() ? QString() : group.firstKey();
}

// Why parts of a local database row may not form a restore path.
QString localPartsRefusal(const QStringList &parts)
{
    for (const QString &part : parts) {
        // The parts are looked at one by one, before they form a path, because in the joined path
        // an empty part would show as no more than a doubled slash.
        if (part.isEmpty() || part.startsWith(QLatin1Char('/')))
            return QStringLiteral("The destination's database names an empty or absolute part (\"%1\"), which would "
                                  "lead out of the restore destination.")
                .arg(part);
        if (const QString reason = KavoraRestorePaths::refusalReason(part); !reason.isEmpty())
            return reason;
    }
    return QString();
}

} // namespace

// Hands the controller to deleteOnMainThread instead of deleting it on whichever thread lets go of
// it.
void KavoraRestoreProcessesFilesCreator::SearchDeleter::operator()(KavoraRestoreSearchController *search) const
{
    KavoraRestoreSearchController::deleteOnMainThread(search);
}

KavoraRestoreProcessesFilesCreator::KavoraRestoreProcessesFilesCreator() = default;

KavoraRestoreProcessesFilesCreator::~KavoraRestoreProcessesFilesCreator() = default;

// Null when no delegate is set or when it is not a restore delegate, so callers test the result
// before they use it.
KavoraRestoreFilesCreatorDelegate *KavoraRestoreProcessesFilesCreator::restoreDelegate() const
{
    return dynamic_cast<KavoraRestoreFilesCreatorDelegate *>(delegate());
}

// 0 without an operation. detailedType() and serverType() do the same, so a caller that has
// matched one of them against a non-zero value knows that an operation was there.
int KavoraRestoreProcessesFilesCreator::operationType() const
{
    const auto operation = operationData();
    return operation ? operation->operationType() : 0;
}

int KavoraRestoreProcessesFilesCreator::detailedType() const
{
    const auto operation = operationData();
    return operation ? operation->operationDetailedType() : 0;
}

int KavoraRestoreProcessesFilesCreator::serverType() const
{
    const auto operation = operationData();
    return operation ? operation->serverType() : 0;
}

// Types 6 and 7 cover both one file's version and a whole folder's earlier state;
// versionRestoreType 1 picks the file. For a folder the answer is false, and the restore goes
// through the search with mVersionForRestore.
bool KavoraRestoreProcessesFilesCreator::isFileVersionRestore() const
{
    const auto operation = operationData();
    const int type = detailedType();
    return operation && (type == 6 || type == 7) && operation->versionModel()
           && operation->versionModel()->versionRestoreType() == 1;
}

// Returns a copy made under the lock, so the caller can read it while search results are still
// being added.
QStringList KavoraRestoreProcessesFilesCreator::searchedFilePath()
{
    QMutexLocker locker(&mLockforSearchedFile);
    return mSearchedFilePath;
}

// Takes effect when initializeSearchController builds the next controller; a negative value leaves
// that controller's own timing in place.
void KavoraRestoreProcessesFilesCreator::setSearchProcessTimingMsecs(int readInterval)
{
    mSearchReadIntervalMsecs = readInterval;
}

// Notes a name as left out, in the trace and to the delegate. It neither stops the restore nor
// touches the totals; the caller has to skip the name itself.
void KavoraRestoreProcessesFilesCreator::refuseName(const QString &name, const QString &reason)
{
    writeTraceWithString(QStringLiteral("Not restored: %1 | %2").arg(name, reason), true);
    if (KavoraOperationProcessesFilesCreatorProtocol *manager = delegate())
        manager->didFailToConsiderFile(name, reason);
}

// ================= loading the restore set

QString KavoraRestoreProcessesFilesCreator::getRestoreSetSizeFilePath() const
{
    // The order of the tests matters: a local restore takes its own file whatever its detailed
    // type, so type 5 reads LocalRestoreSetSizePath when local and RestoresetSizePathSnapShot
    // otherwise. Without a delegate or an operation the path is empty.
    KavoraRestoreFilesCreatorDelegate *manager = restoreDelegate();
    const auto operation = operationData();
    if (!manager || !operation)
        return QString();
    int fileId = RestoreSetSizePath;
    const int type = detailedType();
    if (operationType() == KavoraOperationDataModel::LocalRestore)
        fileId = LocalRestoreSetSizePath;
    else if (type == 3 && (serverType() == 1 || operation->trashRestoreType() == 1))
        fileId = RestoreSetSizePathTS;
    else if (type == 5)
        fileId = RestoresetSizePathSnapShot;
    return manager->filePathManager().pathForApplicationFile(fileId);
}

// Fills mFileRestoreSet and mFolderRestoreSet from the second argument, or from the size file when
// that is null or invalid; the first argument is not used. The steps build on each other: computer
// folders first, then the operation's own record of the names, then version suffixes, then the
// sorting into files and folders.
void KavoraRestoreProcessesFilesCreator::setRestorSetWithFetchedDetailsOrFiles(const QVariant &, const QVariant &filesSizes)
{
    const auto operation = operationData();
    if (!operation)
        return;
    QVariantList entries;
    if (filesSizes.isValid() && !filesSizes.isNull()) {
        entries = filesSizes.toList();
    } else {
        // The application writes the file in the profile's home: it is read
        // with that user's rights.
        const KVProfileAccess access = KVProfileAccess::forUser(profileName());
        // If the user's rights cannot be taken on, the entries stay empty; the file is not read
        // with the daemon's own rights instead.
        const KVProfileAccess::Scope scope(access);
        if (scope.isActive())
            entries = PropertyList::readFile(getRestoreSetSizeFilePath()).toList();
    }
    if (operationType() == KavoraOperationDataModel::LocalRestore && serverType() == 1)
        entries = getLocalRestoreSetAfterAppendingServerRoot(entries);
    // Recorded before version suffixes are added and names are refused, so the operation keeps the
    // names as they were asked for, including those left out below.
    operation->setOperationSet(getRestoreSetWithDetails(entries));
    // Type 5 asks for the stored versions the snapshot showed. A file version restore stops here,
    // as its single line and its totals come from the version model once creation starts.
    if (detailedType() == 5)
        entries = getSnapshotRestoresetAfterAppendingVersion(entries);
    else if (isFileVersionRestore())
        return;
    QStringList files;
    QStringList folders;
    for (const QVariant &item : std::as_const(entries)) {
        const QVariantMap entry = item.toMap();
        const QString name = entry.value(kFileName).toString();
        if (const QString reason = KavoraRestorePaths::refusalReason(name); !reason.isEmpty()) {
            refuseName(name, reason);
            continue;
        }
        if (entry.value(kFileType).toString() == QLatin1String("Folder")) {
            // A folder adds nothing to the totals; its files are counted one by one as the search
            // finds them.
            folders << folderName(name);
            continue;
        }
        files << name;
        mTotalFilesConsidered += 1;
        // A negative size counts as 0: cast to quint64, -1 would add 18446744073709551615 bytes.
        mTotalFileSizeConsidered += quint64(std::max<qint64>(0, entry.value(kFileSize).toLongLong()));
    }
    if (operationType() == KavoraOperationDataModel::LocalRestore && detailedType() != 5) {
        // Local file groups go through the search, and parseSearchData counts what it finds. The
        // totals gathered above are therefore dropped; if they were kept, each found file would
        // count twice.
        mFileRestoreSet = getParentFolderFileDictWithFileArray(files);
        mTotalFilesConsidered = 0;
        mTotalFileSizeConsidered = 0;
    } else {
        mFileRestoreSet.clear();
        for (const QString &file : std::as_const(files))
            mFileRestoreSet << file;
    }
    mFolderRestoreSet = folders;
    noteOriginalPlaceOfOlderItems(entries);
}

// Sets the flag if every item came from directly inside the destination; one item from elsewhere
// leaves it untouched. With the destination "/home/a", "/BackUp_nightly.3_x/mac/home/a/f" maps to
// "/home/a/f", whose parent matches. splitFileListWithFilesArray reads the flag and then writes
// lines with a "./" mark.
void KavoraRestoreProcessesFilesCreator::noteOriginalPlaceOfOlderItems(const QVariantList &entries) const
{
    const auto operation = operationData();
    if (serverType() != 3 || operationType() != KavoraOperationDataModel::OnlineRestore || entries.isEmpty())
        return;
    // Cleaned to compare equal with what parentOf() gives: "/home/a/" becomes "/home/a". The
    // operation needs no null check here, since serverType() is 3 only when there is one.
    const QString destination = QDir::cleanPath(operation->restoreDestinationPath());
    for (const QVariant &item : entries) {
        const QString original = KavoraRestorePaths::olderAccountOriginalPath(item.toMap().value(kFileName).toString());
        if (original.isEmpty() || parentOf(original) != destination)
            return;
    }
    operation->setRestoresInOriginalPlace(true);
    writeTraceWithString(QStringLiteral("Restore of the older account type into the items' own places: %1").arg(destination), true);
}

// A deduplicated account's drive keeps each computer's backup, and its
// database below "LDBNEW", in a folder named after the computer; the names
// the restore page sends start with it. A name that starts with no computer
// folder of the drive is one of this computer's.
QVariantList KavoraRestoreProcessesFilesCreator::getLocalRestoreSetAfterAppendingServerRoot(const QVariantList &entries) const
{
    KavoraRestoreFilesCreatorDelegate *manager = restoreDelegate();
    if (!manager)
        return entries;
    const QString ownFolder = LocalKavoraDBManager::computerOfStoredPath(manager->userObject()->mpcName());
    const QString databases =
        LocalKavoraDBManager::dedupDatabaseFolder(manager->filePathManager().pathForApplicationFile(kDriveDatabaseFolderFileId), QString());
    QStringList computers;
    {
        const KVProfileAccess::Scope scope(KVProfileAccess::forUser(profileName()));
        // If the user's rights cannot be taken on, no computer folder is known, and the names are
        // all treated as this computer's.
        if (scope.isActive())
            computers = QDir(databases).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    QVariantList result;
    for (const QVariant &item : entries) {
        QVariantMap entry = item.toMap();
        const QString name = entry.value(kFileName).toString();
        // With databases for "pc1" and "pc2" on the drive and "pc1" as this computer,
        // "/pc2/home/f" stays as it is, while "/home/f" becomes "/pc1//home/f" and, once cleaned,
        // "/pc1/home/f". With an empty own folder there is nothing to put in front, and the name
        // is left alone.
        if (!computers.contains(LocalKavoraDBManager::computerOfStoredPath(name)) && !ownFolder.isEmpty())
            entry.insert(kFileName, QDir::cleanPath(QStringLiteral("/%1/%2").arg(ownFolder, name)));
        result << entry;
    }
    return result;
}

// Keeps the order and number of the entries; one without a name gives an empty string.
QStringList KavoraRestoreProcessesFilesCreator::getRestoreSetWithDetails(const QVariantList &entries) const
{
    QStringList names;
    for (const QVariant &entry : entries)
        names << entry.toMap().value(kFileName).toString();
    return names;
}

// Version 12 of "a.txt" becomes "a.txt_TRVER012". An entry without the "fileVersion" key passes
// under its plain name.
QVariantList KavoraRestoreProcessesFilesCreator::getSnapshotRestoresetAfterAppendingVersion(const QVariantList &entries)
{
    QVariantList result;
    for (const QVariant &item : entries) {
        const QVariantMap entry = item.toMap();
        QString name = entry.value(kFileName).toString();
        if (entry.contains(QStringLiteral("fileVersion"))) {
            const QString version = entry.value(QStringLiteral("fileVersion")).toString();
            const QString versioned = KavoraRestorePaths::versionedName(name, version);
            // Without a number there is no stored version to ask for, and the
            // file as it stands now is not the one the snapshot showed.
            if (versioned.isEmpty()) {
                refuseName(name, QStringLiteral("The snapshot names no version of it (\"%1\").").arg(version));
                continue;
            }
            name = versioned;
        }
        // Carries over just the three keys that the sorting in
        // setRestorSetWithFetchedDetailsOrFiles reads.
        result << QVariantMap{{kFileName, name}, {kFileType, entry.value(kFileType)}, {kFileSize, entry.value(kFileSize)}};
    }
    return result;
}

// Groups full paths by folder: "/a/x", "/b/z" and "/a/y" give {"/a": [x, y]} and {"/b": [z]}. Only
// neighbours in the sorted order are joined, so a folder can open two groups: "/a/b", "/a/b/c" and
// "/a/d" give "/a", "/a/b" and "/a" again.
QVariantList KavoraRestoreProcessesFilesCreator::getParentFolderFileDictWithFileArray(const QStringList &paths)
{
    QStringList sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    QVariantList groups;
    QString openParent;
    QStringList openNames;
    for (const QString &path : std::as_const(sorted)) {
        const QString parent = parentOf(path);
        // An empty openNames means that no group is open yet. openParent cannot tell that, because
        // "" is also the real parent of a top-level path.
        if (!openNames.isEmpty() && parent != openParent) {
            groups << QVariantMap{{openParent, openNames}};
            openNames.clear();
        }
        openParent = parent;
        openNames << lastComponent(path);
    }
    // The loop closes a group when the next folder begins, so the last group is still open here.
    if (!openNames.isEmpty())
        groups << QVariantMap{{openParent, openNames}};
    return groups;
}

// ================= start

void KavoraRestoreProcessesFilesCreator::startProcessFileCreation()
{
    writeTraceWithString(QStringLiteral("Start process file creation for Restore Process"), true);
    // The version model already names the one file in full, so this case needs neither a
    // controller nor a search.
    if (isFileVersionRestore()) {
        startFileGeneartionForFileVersionRestore();
        return;
    }
    // Has to come before either start: it resets the folder index and makes the controller that
    // both of them test for.
    initializeRestoreSearchOperation();
    if (operationType() == KavoraOperationDataModel::OnlineRestore)
        startOnlineRestoreForFilesAndSearchForFilteredFolders();
    else
        startSearchForLocalRestore();
}

void KavoraRestoreProcessesFilesCreator::stopProcessFileCreation()
{
    writeTraceWithString(QStringLiteral("Stop process file creation for Restore"), true);
    // The flag goes up before the search is cancelled, so a callback arriving in between already
    // sees it. The lock keeps initializeSearchController from swapping the controller during the
    // cancel.
    mShouldStopProcessFilesCreation = true;
    QMutexLocker locker(&mLockforSearchedFile);
    if (mSearchController)
        mSearchController->cancelSearch();
}

void KavoraRestoreProcessesFilesCreator::startFileGeneartionForFileVersionRestore()
{
    const auto version = operationData()->versionModel();
    const QString line = KavoraRestorePaths::versionedName(version->fileName(), version->version());
    // The check runs on the finished line, suffix included. A refused line ends the creation as
    // one without files, since there is no second file to go on with.
    if (const QString reason = KavoraRestorePaths::refusalReason(line); !reason.isEmpty()) {
        refuseName(line, reason);
        completeWithNoFiles();
        return;
    }
    mTotalFilesConsidered += 1;
    // The size is a double. A negative one counts as 0, because converting a negative double to an
    // unsigned integer is undefined in general.
    mTotalFileSizeConsidered = quint64(double(mTotalFileSizeConsidered) + std::max(0.0, version->SizeinBytes()));
    createEngineInputFileForFileVersionRestore();
    completeWithDetails(cummulativeStatics());
}

// The one line names the stored version itself; the list has no root line.
void KavoraRestoreProcessesFilesCreator::createEngineInputFileForFileVersionRestore()
{
    const auto version = operationData()->versionModel();
    writeFileForEngineWithFileList({KavoraRestorePaths::versionedName(version->fileName(), version->version())},
                                   mProcessFilesCreatedCount, kEngineList);
}

void KavoraRestoreProcessesFilesCreator::initializeRestoreSearchOperation()
{
    mIsSearchRunning = false;
    // -1 because each starter raises the index before it reads the folder at it, so the first
    // search takes index 0.
    mCurrentFolderRestoreSetIndex = -1;
    initializeSearchController();
}

// Sets the controller up completely before the locked reset makes it visible, so
// stopProcessFileCreation cannot reach a half-configured one. Without a restore delegate no
// controller is made, which the start methods test for.
void KavoraRestoreProcessesFilesCreator::initializeSearchController()
{
    KavoraRestoreFilesCreatorDelegate *manager = restoreDelegate();
    if (!manager)
        return;
    auto *search = new KavoraRestoreSearchController(manager->userObject());
    search->setDelegate(this);
    if (serverType() == 3)
        search->setIsStova(false);
    search->setExecutorPath(mCluPath);
    search->setMKVSupportFileManger(manager->filePathManager());
    search->setProxyDetails(manager->proxyArgument());
    search->setSearchKey(QStringLiteral("/"));
    // A file version restore has already left in startProcessFileCreation, so types 6 and 7 mean a
    // folder here, as it stood at mVersionForRestore.
    if (detailedType() == 6 || detailedType() == 7) {
        search->setIsFolderVersionRestore(true);
        search->setFolderVersion(mVersionForRestore);
    }
    const bool local = operationType() == KavoraOperationDataModel::LocalRestore;
    search->setMIsLocalSearch(local);
    // A starting value: local searches switch to FileGroupSearch for ticked files and back again
    // for folders.
    search->setOpType(local ? KavoraRestoreSearchController::FolderSearch : 0);
    if (mSearchReadIntervalMsecs >= 0)
        search->setProcessTimingMsecs(mSearchReadIntervalMsecs);
    QMutexLocker locker(&mLockforSearchedFile);
    mSearchController.reset(search);
}

// Aims the existing controller at a path; the caller starts the search afterwards. The controller
// is used without a null test, so initializeSearchController must have made one.
void KavoraRestoreProcessesFilesCreator::setSearchObjectForRestoreWithPath(const QString &path, const QString &key)
{
    writeTraceWithString(QStringLiteral("Restore With Path %1 | searchKey: %2").arg(path, key), true);
    KavoraRestoreSearchController *search = mSearchController.get();
    if (serverType() == 3) {
        // The older account type takes the path in two parts: the second goes in as the parent
        // folder path, and the root is both joined by "/". value() turns a missing part into an
        // empty string.
        const QStringList parts = TRUtility::parentFolderAndFilePath(path);
        search->setParentFolderPath(parts.value(1));
        search->setPathRoot(QStringLiteral("%1/%2").arg(parts.value(0), parts.value(1)));
    } else {
        search->setPathRoot(path);
    }
    search->setSearchKey(key);
}

// ================= online restores

void KavoraRestoreProcessesFilesCreator::startOnlineRestoreForFilesAndSearchForFilteredFolders()
{
    // A restore stopped before it began still ends its list creation.
    if (mShouldStopProcessFilesCreation || !mSearchController) {
        completeFileListCreation();
        return;
    }
    writeTraceWithString(QStringLiteral("Start Online Restore for files and search for Filtered folders"), true);
    // Ticked files are written without a search, since their full paths are known and they were
    // counted when the set was loaded.
    if (!mFileRestoreSet.isEmpty()) {
        delegate()->didStartEngineFileCreation();
        // The marker as first entry tells splitFileListWithFilesArray not to rewrite the paths
        // relative to a searched folder, and it becomes the root line of the lists.
        QStringList list{KavoraRestorePaths::kFullPathMarker};
        {
            QMutexLocker locker(&mLockforSearchedFile);
            for (const QVariant &file : std::as_const(mFileRestoreSet))
                list << file.toString();
            mFileRestoreSet.clear();
        }
        splitFileListWithFilesArray(list, false);
    }
    if (mFolderRestoreSet.isEmpty()) {
        completeFileListCreation();
        return;
    }
    // The queued call holds the creator weakly: waiting in the queue does not keep it alive, and
    // if it is gone by then the call does nothing.
    const std::weak_ptr<KavoraRestoreProcessesFilesCreator> creator = weak_from_this();
    KavoraMainQueue::async([creator] {
        if (const auto self = creator.lock())
            self->searchFirstOnlineFolder();
    });
}

// Runs some time after it was queued, so the stop flag is tested again; a stop in between must
// still end in a completion.
void KavoraRestoreProcessesFilesCreator::searchFirstOnlineFolder()
{
    if (mShouldStopProcessFilesCreation) {
        completeFileListCreation();
        return;
    }
    ++mCurrentFolderRestoreSetIndex;
    // mIsSearchRunning guards the start of the first search. Later items come through
    // searchNextItem, which does not look at it.
    if (mCurrentFolderRestoreSetIndex >= mFolderRestoreSet.size() || mIsSearchRunning)
        return;
    if (KavoraOperationProcessesFilesCreatorProtocol *manager = delegate())
        manager->didStartEngineFileCreation();
    mIsSearchRunning = true;
    searchOnlineFolder(mFolderRestoreSet.at(mCurrentFolderRestoreSetIndex));
}

// mCurrentPathForSearch holds the folder without the trailing "/" that the search gets. It must be
// set before the search starts, because parseSearchData checks found names against it and the
// lists take their root line from it.
void KavoraRestoreProcessesFilesCreator::searchOnlineFolder(const QString &folder)
{
    mCurrentPathForSearch = folder;
    setSearchObjectForRestoreWithPath(folder + QLatin1Char('/'), QString());
    mSearchController->startSearchWithProcessLib();
}

// ================= local restores

void KavoraRestoreProcessesFilesCreator::startSearchForLocalRestore()
{
    writeTraceWithString(QStringLiteral("Start search for Local Restore"), true);
    KavoraRestoreSearchController *search = mSearchController.get();
    if (!search || (mFileRestoreSet.isEmpty() && mFolderRestoreSet.isEmpty())) {
        completeWithNoFiles();
        return;
    }
    KavoraOperationProcessesFilesCreatorProtocol *manager = delegate();
    // File groups go first and folders follow. Just one search is started here;
    // searchDidFinishSuccessfully asks searchNextItem for each further one.
    if (!mFileRestoreSet.isEmpty()) {
        if (++mCurrentFileRestoreSetIndex >= mFileRestoreSet.size() || mIsSearchRunning)
            return;
        manager->didStartEngineFileCreation();
        mIsSearchRunning = true;
        const QVariantMap group = mFileRestoreSet.at(mCurrentFileRestoreSetIndex).toMap();
        search->setOpType(KavoraRestoreSearchController::FileGroupSearch);
        setSearchObjectForRestoreWithPath(fileGroupFolder(group), QString());
        search->startSearchForFiles(group);
        return;
    }
    if (++mCurrentFolderRestoreSetIndex >= mFolderRestoreSet.size() || mIsSearchRunning)
        return;
    manager->didStartEngineFileCreation();
    mIsSearchRunning = true;
    setSearchObjectForRestoreWithPath(QLatin1Char('/') + mFolderRestoreSet.at(mCurrentFolderRestoreSetIndex),
                                      QStringLiteral("/"));
    search->startLocalSearch();
}

// The next file group or folder of the restore; false when none is left.
bool KavoraRestoreProcessesFilesCreator::searchNextItem()
{
    KavoraRestoreSearchController *search = mSearchController.get();
    const bool hasNextFolder = mCurrentFolderRestoreSetIndex + 1 < mFolderRestoreSet.size();
    // An online restore has nothing but folders to move on to, as its ticked files were written at
    // the start.
    if (operationType() == KavoraOperationDataModel::OnlineRestore) {
        if (!hasNextFolder)
            return false;
        searchOnlineFolder(mFolderRestoreSet.at(++mCurrentFolderRestoreSetIndex));
        return true;
    }
    // The remaining file groups come before the folders, the same order in which
    // startSearchForLocalRestore begins.
    if (mCurrentFileRestoreSetIndex + 1 < mFileRestoreSet.size()) {
        const QVariantMap group = mFileRestoreSet.at(++mCurrentFileRestoreSetIndex).toMap();
        search->setOpType(KavoraRestoreSearchController::FileGroupSearch);
        search->setPathRoot(fileGroupFolder(group));
        search->startSearchForFiles(group);
        return true;
    }
    if (!hasNextFolder)
        return false;
    // Set anew because an earlier file group search leaves the controller at FileGroupSearch.
    search->setOpType(KavoraRestoreSearchController::FolderSearch);
    setSearchObjectForRestoreWithPath(QLatin1Char('/') + mFolderRestoreSet.at(++mCurrentFolderRestoreSetIndex),
                                      QString());
    search->startLocalSearch();
    return true;
}

// ================= search results

QString KavoraRestoreProcessesFilesCreator::onlineRestorePath(const QVariantMap &record) const
{
    const QString name = record.value(kFileName).toString();
    const int type = detailedType();
    if ((type != 6 && type != 7) || mVersionForRestore <= 0)
        return name;
    const qint64 version =
        KVVersionNames::versionAtFolderState(record.value(QStringLiteral("VersionInfo")).toLongLong(), mVersionForRestore);
    // If versionAtFolderState gives 7, "a.txt" becomes "a.txt_TRVER007"; with a result below 1 the
    // plain name is used.
    return version >= 1 ? KavoraRestorePaths::versionedName(name, version) : name;
}

// A destination keeps every computer's files in a folder of its own, so a
// version's path names the computer as the latest file's does.
QString KavoraRestoreProcessesFilesCreator::localRestorePath(const QVariantMap &record)
{
    // Built on the stored name in encFilename, not on FileName. Computer folder "pc1", folder ID
    // "42", name "f" and version 3 give "pc1/42/f_TRVER003".
    QString name = record.value(QStringLiteral("encFilename")).toString();
    const int type = detailedType();
    const qint64 version =
        KVVersionNames::versionAtFolderState(record.value(QStringLiteral("VersionInfo")).toLongLong(), mVersionForRestore);
    if ((type == 6 || type == 7) && version >= 1)
        name = KavoraRestorePaths::versionedName(name, version);
    const QString folderID = record.value(QStringLiteral("folderID")).toString();
    // All three parts go in with one arg() call, so a "%2" inside a file name stays plain text;
    // chained calls would replace it.
    return QStringLiteral("%1/%2/%3").arg(localComputerFolder(record.value(QStringLiteral("mpcName")).toString(), folderID),
                                          folderID, name);
}

// Finds the folder of the backup that really holds a computer's files. The computer's own name is
// the answer for server types other than 1, and the fallback when the drive shows nothing better.
QString KavoraRestoreProcessesFilesCreator::localComputerFolder(const QString &computer, const QString &folderID)
{
    KavoraRestoreFilesCreatorDelegate *manager = restoreDelegate();
    if (serverType() != 1 || !manager || computer.isEmpty())
        return computer;
    const QString key = computer + QLatin1Char('/') + folderID;
    // localRestorePath asks this for each record found, so answers are kept by computer and folder
    // ID, and the drive is looked at once for each pair.
    if (const auto known = mLocalComputerFolders.constFind(key); known != mLocalComputerFolders.cend())
        return known.value();
    const KVSupportFileManager &paths = manager->filePathManager();
    const QString backup = paths.pathForApplicationFile(kDriveBackupFolderFileId);
    QString folder = computer;
    // The drive is the user's: it is looked at with her rights.
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(profileName()));
    // If "pc1/42" is no folder in the backup, the index is searched for another folder of the same
    // computer: an entry of "pc1" whose server root belongs to "pc1-b" is taken when "pc1-b/42"
    // exists. The first match wins.
    if (scope.isActive() && !QFileInfo(QStringLiteral("%1/%2/%3").arg(backup, computer, folderID)).isDir()) {
        const QString index = TRFormatTemplate(paths.pathForApplicationFile(kDriveIndexFileId), {paths.destinationDrive()});
        QFile file(index);
        const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        for (const KVDatabasePathsIndex::Entry &entry : KVDatabasePathsIndex::entries(text)) {
            const QString serverFolder = LocalKavoraDBManager::computerOfStoredPath(entry.serverRoot);
            if (entry.computer() == computer && !serverFolder.isEmpty()
                && QFileInfo(QStringLiteral("%1/%2/%3").arg(backup, serverFolder, folderID)).isDir()) {
                folder = serverFolder;
                break;
            }
        }
    }
    // The fallback is remembered too, so a pair without a match, or one looked up without the
    // user's rights, gets the computer's name on later calls as well.
    mLocalComputerFolders.insert(key, folder);
    return folder;
}

// Splits a batch of search records into paths to restore and names to refuse. Accepted records
// alone reach mSearchedFilePath and the totals.
void KavoraRestoreProcessesFilesCreator::parseSearchData(const QVariantList &records, bool local)
{
    for (const QVariant &item : records) {
        const QVariantMap record = item.toMap();
        const QString name = record.value(kFileName).toString();
        // A name ending in "/" stands for a folder, which gets no line of its own and is neither
        // counted nor reported.
        if (name.endsWith(QLatin1Char('/')))
            continue;
        QString path;
        QString reason;
        if (local) {
            const QStringList parts = {record.value(QStringLiteral("folderID")).toString(),
                                       record.value(QStringLiteral("encFilename")).toString(),
                                       record.value(QStringLiteral("mpcName")).toString()};
            path = localRestorePath(record);
            reason = localPartsRefusal(parts);
        } else {
            path = onlineRestorePath(record);
            // Names of the older account type are checked by themselves; others must also lie
            // below the folder being searched. mCurrentPathForSearch therefore has to keep its
            // value while records of that search are still arriving.
            reason = serverType() == 3 ? KavoraRestorePaths::refusalReason(name)
                                       : KavoraRestorePaths::refusalReasonBelowFolder(name, mCurrentPathForSearch);
        }
        if (!reason.isEmpty()) {
            refuseName(local ? path : name, reason);
            continue;
        }
        {
            // The lock covers the append alone; refuseName calls the delegate without it.
            QMutexLocker locker(&mLockforSearchedFile);
            mSearchedFilePath << path;
        }
        mTotalFilesConsidered += 1;
        // Search records spell the key "FileSize", while the entries of the restore set use
        // "fileSize"; the map tells the two apart.
        mTotalFileSizeConsidered += quint64(std::max<qint64>(0, record.value(QStringLiteral("FileSize")).toLongLong()));
    }
}

// Swaps the list for an empty one in a single step under the lock, so a path added meanwhile is
// neither lost nor taken twice. With onlyWhenFull, fewer than kPendingPathsFlush paths stay where
// they are and an empty list comes back.
QStringList KavoraRestoreProcessesFilesCreator::takePendingPaths(bool onlyWhenFull)
{
    QMutexLocker locker(&mLockforSearchedFile);
    if (onlyWhenFull && mSearchedFilePath.size() < kPendingPathsFlush)
        return {};
    return std::exchange(mSearchedFilePath, QStringList());
}

void KavoraRestoreProcessesFilesCreator::searchDidReceiveData(const QVariantList &records, KavoraRestoreSearchController *)
{
    // Records arriving after a stop are dropped, uncounted.
    if (mShouldStopProcessFilesCreation)
        return;
    parseSearchData(records, operationType() == KavoraOperationDataModel::LocalRestore);
    if (const QStringList paths = takePendingPaths(true); !paths.isEmpty())
        splitFileListWithFilesArray(paths, false);
}

// ================= input lists

QString KavoraRestoreProcessesFilesCreator::addFirstElementForRestoreForArray(bool relativeRestore) const
{
    // This line is the root that the paths below it count from. An online search of "/home/docs"
    // has the root "/home", and its lines begin with "docs/".
    if (relativeRestore)
        return KavoraRestorePaths::kFullPathMarker;
    if (operationType() == KavoraOperationDataModel::LocalRestore)
        return QStringLiteral("//");
    // A nightly snapshot folder that is searched as a whole is itself the root, not its parent.
    if (serverType() == 3 && lastComponent(mCurrentPathForSearch).contains(QLatin1String("BackUp_nightly.")))
        return mCurrentPathForSearch;
    return parentOf(mCurrentPathForSearch);
}

// Writes one list and cuts it back to its root line, so the caller can go on filling it. The count
// rises after each list, which gives the next one a number of its own.
void KavoraRestoreProcessesFilesCreator::writeList(QStringList &list, const QString &tag)
{
    const QString root = list.value(0);
    // For the older account type the tag is the last line, so it is added when the list is closed,
    // after all its paths.
    if (serverType() == 3)
        list << tag;
    writeFileForEngineWithFileList(list, mProcessFilesCreatedCount, kEngineList);
    ++mProcessFilesCreatedCount;
    list = QStringList{root};
}

// Turns paths into list lines, spreads them over two lists and writes a list when it is full. The
// second parameter has no effect. A leading marker is taken off the paths and comes back as the
// root line.
void KavoraRestoreProcessesFilesCreator::splitFileListWithFilesArray(QStringList paths, bool)
{
    const bool relative = !paths.isEmpty() && paths.first() == KavoraRestorePaths::kFullPathMarker;
    if (relative)
        paths.removeFirst();
    const QString root = addFirstElementForRestoreForArray(relative);
    const bool olderAccount = serverType() == 3;
    // Paths are rewritten for online searches of a folder alone; marked full paths, mirror
    // restores, local restores and the older account type keep theirs.
    const bool rewrite = !relative && !mShouldRestoreMirrorPath && operationType() != KavoraOperationDataModel::LocalRestore
                         && !olderAccount;
    const auto operation = operationData();
    const QString originalPlace =
        olderAccount && operation && operation->restoresInOriginalPlace() ? operation->restoreDestinationPath() : QString();
    QStringList lists[2] = {{root}, {root}};
    QString tag = QStringLiteral("*");
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (mShouldStopProcessFilesCreation)
            return;
        QString path = paths.at(i);
        if (rewrite) {
            const qsizetype at = path.indexOf(mCurrentPathForSearch);
            // With "/home/docs" searched, "/home/docs/sub/a.txt" loses its first 10 characters and
            // becomes "docs//sub/a.txt", which counts from the root line "/home".
            if (at >= 0)
                path = lastComponent(mCurrentPathForSearch) + QLatin1Char('/') + path.remove(at, mCurrentPathForSearch.size());
        }
        const QStringList parts = TRUtility::parentFolderAndFilePath(path);
        bool versionChanges = false;
        // Files ticked one by one come by their whole paths, yet those of a
        // nightly snapshot still come from the snapshot's module only.
        if (olderAccount) {
            // The first part names the snapshot a path belongs to; a path without one gets the tag
            // "*".
            tag = parts.value(0).isEmpty() ? QStringLiteral("*") : parts.value(0);
            const QString next = i + 1 < paths.size() ? TRUtility::snapshotVersion(paths.at(i + 1)) : QString();
            // Compares the bare part and not the tag: an empty part has to equal an empty next
            // version, which "*" would not. After the last path next is empty, so a path with a
            // snapshot closes its lists here.
            versionChanges = parts.value(0) != next;
        }
        // Lines alternate between the two lists, which keeps them about equally long: five paths
        // give three lines and two.
        lists[i % 2] << (originalPlace.isEmpty() ? parts.value(1)
                                                 : KavoraRestorePaths::inOriginalPlaceLine(parts.value(1), originalPlace));
        // Both lists are tested after each path, because a change of snapshot has to close both
        // before a path of the next one is added. The limit includes the root line, and the size
        // test keeps a change of snapshot from writing a list that holds nothing else.
        for (QStringList &list : lists) {
            if (list.size() >= kMaximumListLines || (versionChanges && list.size() > 1))
                writeList(list, tag);
        }
    }
    // After a stop, lists that are partly filled stay unwritten.
    if (mShouldStopProcessFilesCreation)
        return;
    for (QStringList &list : lists) {
        if (list.size() >= 2)
            writeList(list, tag);
    }
}

// ================= end of a search

void KavoraRestoreProcessesFilesCreator::searchDidFinishSuccessfully(KavoraRestoreSearchController *search)
{
    if (!mShouldStopProcessFilesCreation) {
        writeTraceWithString(QStringLiteral("Search did finish successfully"), true);
        const int type = detailedType();
        // An empty folder is reported as a failure of that item, and the restore goes on with the
        // next one. Types 6 and 7 are left out of the report.
        if (search->FileCount() == 0 && type != 6 && type != 7) {
            KavoraOperationErrorDataModel error;
            error.FailureType = KavoraOperationErrorTexts::Failure;
            error.errorDescription = QStringLiteral("Empty Folder encountered: [%1] %2")
                                         .arg(TRUtility::getSessionLogTime().toUpper(), search->rootPath());
            delegate()->didEncounterFileErrorFileListCreationWithDetails(QVariantMap{{kErrorData, QVariant::fromValue(error)}});
        }
        // The rest below the batch limit has to be written before searchNextItem runs: that call
        // moves mCurrentPathForSearch on, and these lines are still formed relative to the old
        // folder.
        if (const QStringList paths = takePendingPaths(false); !paths.isEmpty())
            splitFileListWithFilesArray(paths, false);
        // A mirror restore ends after this one search. Otherwise completion waits until no item is
        // left.
        if (!mShouldRestoreMirrorPath && searchNextItem())
            return;
    }
    if (mTotalFilesConsidered == 0)
        writeTraceWithString(QStringLiteral("There are no files from search"), true);
    // A stop skips the block above and lands here too, so the delegate still gets its completion.
    completeFileListCreation();
    if (detailedType() == 10 || detailedType() == 11)
        search->closeFileSearchDBQuery();
}

// Words the failure for the user and reports it as critical, without completing the list creation.
void KavoraRestoreProcessesFilesCreator::reportSearchFailure(const QString &error)
{
    writeTraceWithString(QStringLiteral("Search did fail with error with error string %1").arg(error), true);
    KavoraOperationErrorDataModel record;
    KavoraOperationErrorTexts::errorDescriptionForSearchFailureErrors(record, error);
    // The table of known errors goes first. What it leaves empty is taken over if it already
    // begins with "Reason: ", then matched against the deleted device text, and at last described
    // by the kind of restore.
    if (record.errorDescription.isEmpty()) {
        if (error.startsWith(QLatin1String("Reason: ")))
            record.errorDescription = error;
        else if (error.contains(QLatin1String("device is deleted/removed")))
            record.errorDescription = QStringLiteral("Reason: Device deleted from account.");
        else if (operationType() == KavoraOperationDataModel::LocalRestore)
            // A drive's restore reaches no server: its search is a read of
            // the drive's database.
            record.errorDescription = QStringLiteral("Reason: The backup's database on the drive cannot be read (%1).").arg(error.trimmed());
        else
            record.errorDescription = QStringLiteral("Reason: Unable to connect to server.");
    }
    record.FailureType = KavoraOperationErrorTexts::Critical;
    delegate()->didEncounterFileErrorFileListCreationWithDetails(QVariantMap{{kErrorData, QVariant::fromValue(record)}});
}

void KavoraRestoreProcessesFilesCreator::searchDidFailWithError(const QString &error, KavoraRestoreSearchController *)
{
    // An error with a text is reported, and no further folder is searched. An empty text, or a
    // stop, goes on below, so a stopped creation still ends in a completion.
    if (!error.isEmpty() && !mShouldStopProcessFilesCreation) {
        reportSearchFailure(error);
        return;
    }
    if (const QStringList paths = takePendingPaths(true); !paths.isEmpty())
        splitFileListWithFilesArray(paths, false);
    const bool hasNextFolder = mCurrentFolderRestoreSetIndex + 1 < mFolderRestoreSet.size();
    if (!mShouldRestoreMirrorPath && !mShouldStopProcessFilesCreation && hasNextFolder) {
        const QString folder = mFolderRestoreSet.at(++mCurrentFolderRestoreSetIndex);
        // Type 10 gets a leading "/" in place of the trailing one and leaves mCurrentPathForSearch
        // as it was.
        if (detailedType() == 10) {
            setSearchObjectForRestoreWithPath(QLatin1Char('/') + folder, QString());
        } else {
            mCurrentPathForSearch = folder;
            setSearchObjectForRestoreWithPath(folder + QLatin1Char('/'), QString());
        }
        mSearchController->startSearchWithProcessLib();
        return;
    }
    if (mTotalFilesConsidered == 0) {
        completeWithNoFiles();
        return;
    }
    // Files were found before the search broke off, so their totals go along with the error text.
    QVariantMap details = cummulativeStatics();
    details.insert(QStringLiteral("ErrorString"), QStringLiteral("Unable to continue the restore operation."));
    completeWithDetails(details);
}

// Reports the totals as they stand, also when they are 0; a cancelled search does not raise the
// error about having no files.
void KavoraRestoreProcessesFilesCreator::searchDidCancel(KavoraRestoreSearchController *)
{
    completeWithDetails(cummulativeStatics());
}

// ================= completion

void KavoraRestoreProcessesFilesCreator::completeFileListCreation()
{
    // The test uses files considered, so names that were refused do not keep a restore from ending
    // as empty.
    if (mTotalFilesConsidered > 0)
        completeWithDetails(cummulativeStatics());
    else
        completeWithNoFiles();
}

// Completes with an error record in place of the totals; the delegate can tell the two apart by
// the errorData key.
void KavoraRestoreProcessesFilesCreator::completeWithNoFiles()
{
    KavoraOperationErrorDataModel error;
    error.errorDescription = QStringLiteral("Reason: There are no files to restore");
    completeWithDetails(QVariantMap{{kErrorData, QVariant::fromValue(error)}});
}

// The single place that tells the delegate about completion. Without a delegate the details are
// dropped.
void KavoraRestoreProcessesFilesCreator::completeWithDetails(const QVariantMap &details)
{
    if (KavoraOperationProcessesFilesCreatorProtocol *manager = delegate())
        manager->didCompleteFileListCreationWithDetails(details);
}
