/*
 * Turns file system changes in an account's backup set into typed change records for the
 * collecting controller. The watcher is started on a detached thread, and eventOccured moves each
 * event to the event queue, where filterEvents drops what does not concern the backup and sends
 * the rest through the classification methods to updateCDP. mSetLock guards the lists of chosen
 * files and folders, while the noted arrivals are touched only by the classification on the queue.
 * Disk checks run with the profile's rights, and the stop flag is tested at each stage so that
 * queued work ends early.
 */
#include "KavoraDaemon/Enumeration/CDPController.h"
#include "KavoraDaemon/OperationInputs/KVXattrWrapper.h"

#include "Platform/DetachedThreads.h"
#include "KavoraDaemon/Enumeration/KVNativeFileName.h"
#include "KavoraDaemon/Enumeration/KavoraStovaCDPBackupController.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const QString kCreation = QStringLiteral("Creation");
const QString kContentModified = QStringLiteral("Content_Modified");
const QString kRename = QStringLiteral("Rename");
const QString kFolderMove = QStringLiteral("FolderMove");
const QString kDelete = QStringLiteral("Delete");

// Mount points of other volumes: what "/" in the backup set does not take in.
const QStringList kVolumePrefixes = {QStringLiteral("/media/"), QStringLiteral("/run/media/"), QStringLiteral("/mnt/")};

void cdpDaemonTrace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

void cdpDedupTrace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logDedupTrace(text, true);
}

// Only one slash is taken off: "//home/a" becomes "/home/a". Other paths come back unchanged.
QString withoutDoubleSlash(const QString &path)
{
    return path.startsWith(QLatin1String("//")) ? path.mid(1) : path;
}

bool startsWithAny(const QString &path, const QStringList &prefixes)
{
    return std::any_of(prefixes.cbegin(), prefixes.cend(), [&](const QString &prefix) { return path.startsWith(prefix); });
}

} // namespace

// The profile is the system user whose home folder and rights are used; the user is the backup
// account whose set is watched.
CDPController::CDPController(const QString &user, const QString &profile, const QString &type, bool fromStova)
    : profileName(profile)
    , userName(user)
    , mAccess(KVProfileAccess::forUser(profile))
    , mWatcher(std::make_unique<FSWatcher>())
    , bckUpType(type)
    , filesystemEventQueue(std::make_unique<SerialQueue>(QStringLiteral("eventQueue")))
    , isCDPFromStovaAccount(fromStova)
{
    cdpDaemonTrace(QStringLiteral("CDP controller initializing %1").arg(user));
}

CDPController::~CDPController()
{
    cdpDaemonTrace(QStringLiteral("CDP controller releasing %1").arg(userName));
}

// The list is read from disk at each call, so a changed set is seen the next time. It is empty
// without a main controller or after a stop, and startCDP then starts no watch.
QStringList CDPController::backupSetArchiveCleanup() const
{
    if (!mainController || mIsCDPStopped)
        return {};
    // Any type other than "Online" reads the local backup set.
    const QString key = bckUpType == QLatin1String("Online") ? QStringLiteral("BackupsetPath") : QStringLiteral("LocalBackupsetPath");
    return PropertyList::readFile(TRLocalizedPath(key, {UserDatabase::homeDirectoryForUser(profileName), userName})).toStringList();
}

void CDPController::startCDP()
{
    if (mIsCDPStopped)
        return;
    mWatcher->setAllowFanotify(mAllowFanotify);
    const QStringList backupSet = backupSetArchiveCleanup();
    createFileAndFolderlist(backupSet);
    if (backupSet.isEmpty())
        return;
    // The thread holds a shared reference, so the controller outlives its setup. This requires
    // that a shared_ptr already owns the object when startCDP is called; otherwise
    // shared_from_this throws.
    auto self = shared_from_this();
    DetachedThreads::start([self, backupSet] { self->startFolderWatch(backupSet); });
}

// The daemon's data and log folders and the account's work folder, where the
// daemon and its tools keep their lists. What changes there is their own
// doing (the file database and its journal, the logs, the lists) and would
// be dropped as own traffic; left out of the watch, those writes make the
// kernel queue nothing all through a backup.
QStringList CDPController::daemonFolders() const
{
    const QString account = TRLocalizedPath(QStringLiteral("UserFolder"), {UserDatabase::homeDirectoryForUser(profileName), userName});
    return {TRLocalizedString(QStringLiteral("ApplicationRootFolderPath")), TRLocalizedString(QStringLiteral("LogsFolderPath")),
            account + QStringLiteral("/Operation")};
}

void CDPController::startFolderWatch(const QStringList &backupSet)
{
    // A stop can arrive between the start of the thread and this point.
    if (mIsCDPStopped)
        return;
    // The collecting controller's name rule, so that those changes are not
    // queued at all.
    if (mainController)
        mWatcher->setContinuousBackupExclusions(mainController->shouldExcludeHiddenFiles());
    // Paths, ignored folders and delegate are all set before monitoring starts, so that the first
    // event already meets the full configuration.
    mWatcher->addPaths(backupSet);
    mWatcher->setIgnoredFolders(daemonFolders());
    mWatcher->setDelegate(this);
    QString error;
    if (!mWatcher->startMonitoring(&error))
        cdpDaemonTrace(QStringLiteral("Continuous backup cannot watch the backup set of %1: %2").arg(userName, error));
}

void CDPController::watchingWith(KernelFileEvents::Source source)
{
    mSource = source;
    cdpDaemonTrace(QStringLiteral("Continuous backup watches the backup set of %1 with %2%3")
                       .arg(userName, KernelFileEvents::sourceName(source),
                            source == KernelFileEvents::Source::Inotify
                                ? QStringLiteral(" (the writer of a change is unknown: own changes are not told apart)")
                                : QString()));
}

void CDPController::stopCDP()
{
    cdpDaemonTrace(QStringLiteral("Stop CDP controller"));
    // The flag goes up before the watcher is stopped, so events still waiting in the queue are
    // dropped by filterEvents instead of being classified.
    mIsCDPStopped = true;
    mWatcher->addPaths({});
    mWatcher->stopMonitoring();
}

void CDPController::eventOccured(const FSData &data)
{
    if (mIsCDPStopped)
        return;
    // The queued job owns a reference too, so an event waiting in the queue keeps the controller
    // alive until it has been handled.
    auto self = shared_from_this();
    filesystemEventQueue->async([self, data] { self->filterEvents(data); });
}

void CDPController::drainEvents()
{
    // The empty job waits its turn behind the events queued earlier, so the call returns once
    // those have been classified.
    filesystemEventQueue->sync([] {});
}

void CDPController::createFileAndFolderlist(const QStringList &backupSet)
{
    cdpDaemonTrace(QStringLiteral("In CDP controller set watch list for backup set:%1| isStova: %2")
                       .arg(backupSet.join(QLatin1Char(',')))
                       .arg(isCDPFromStovaAccount ? 1 : 0));
    std::lock_guard lock(mSetLock);
    // The two lists matter only when the whole root is chosen. Without "/" they are left as they
    // were, because both methods that read them test the flag first.
    if (!backupSet.contains(QStringLiteral("/"))) {
        mRootVolIsInBackupSet = false;
        return;
    }
    mFoldersInBackupSet.clear();
    mFilesInBackupSet.clear();
    mRootVolIsInBackupSet = true;
    // Entries are looked at with the profile's rights. One that is missing or cannot be reached is
    // not a folder to isDir and so lands among the files.
    const KVProfileAccess::Scope scope(mAccess);
    for (const QString &entry : backupSet) {
        if (entry == QLatin1String("/"))
            continue;
        (QFileInfo(entry).isDir() ? mFoldersInBackupSet : mFilesInBackupSet).insert(entry);
    }
}

// ================= classification

void CDPController::filterEvents(const FSData &data)
{
    if (mIsCDPStopped)
        return;
    // Lost events concern the whole set rather than one path, so they are handled before any path
    // test could discard them.
    if (data.type == FSData::DroppedEvents) {
        recordDroppedEvents();
        return;
    }
    if (data.path1NotUtf8 || data.path2NotUtf8) {
        classifyNotUtf8(data);
        return;
    }
    const QString p1 = withoutDoubleSlash(data.path1);
    const QString p2 = withoutDoubleSlash(data.path2);
    if (checkForVolume(p1))
        return;
    // Both ends must pass. An empty second path counts as visible, which lets events with a single
    // path through.
    if (!isVisibleToProfile(p1) || !isVisibleToProfile(p2))
        return;
    // These are the events whose first path names the item where it now stands, so its temporary
    // mark can still be read there. Renames and removals skip this test.
    const bool changedInPlace = data.type == FSData::Created || data.type == FSData::FolderCreated
                                || data.type == FSData::ContentModified || data.type == FSData::FinderInfoChanged
                                || data.type == FSData::ExtendedAttributeModified;
    if (changedInPlace && isTemporaryFileOfProfile(p1)) {
        cdpDaemonTrace(QStringLiteral("Continuous backup skips the temporary file %1").arg(p1));
        return;
    }
    switch (data.type) {
    case FSData::Created:
        if (!shouldExcludeSymbolicLink(p1))
            updateCDP(kCreation, getFileDetails(p1));
        return;
    case FSData::FolderCreated:
        if (!p1.isEmpty() && !shouldExcludeSymbolicLink(p1))
            updateCDP(kCreation, getFileDetails(p1));
        return;
    case FSData::ContentModified:
    case FSData::FinderInfoChanged:
    case FSData::ExtendedAttributeModified:
        // A change with a second path is not taken as a change in place and is dropped.
        if (p2.isEmpty() && !p1.isEmpty() && !shouldExcludeSymbolicLink(p1))
            updateCDP(kContentModified, getFileDetails(p1));
        return;
    case FSData::Renamed:
    case FSData::MovedIntoWatchList:
        classifyRename(data.type, p1, p2);
        return;
    case FSData::MovedOutOfWatchList:
    case FSData::Deleted:
        classifyRemoval(data.type, p1, p2);
        return;
    default:
        return;
    }
}

bool CDPController::isTemporaryFolderPath(const QString &path) const
{
    // The added slash keeps the match to items inside the folder: with "/tmp" as the temporary
    // path, "/tmp/a" matches and "/tmpfiles/a" does not.
    const QString temporary = QDir::tempPath() + QLatin1Char('/');
    return path.startsWith(temporary) || path.startsWith(QLatin1String("/var/tmp/"));
}

// Chooses between a rename, a creation and a folder move by looking at what stands at the new path
// now, which may differ from what stood there when the event was made. A rename keeps the existing
// rows' history, a creation announces a new file, and a folder move asks for the folder to be gone
// through.
void CDPController::classifyRename(int type, const QString &p1, const QString &p2)
{
    bool movedIn = type == FSData::MovedIntoWatchList;
    if (p2.isEmpty())
        return;
    bool targetExists = false;
    bool targetIsDir = false;
    {
        const KVProfileAccess::Scope scope(mAccess);
        const QFileInfo target(p2);
        // exists() follows links, so a dangling link needs its own test to count as present.
        targetExists = target.exists() || target.isSymLink();
        targetIsDir = target.isDir();
    }
    // Date and size are read from the new path, since the item has normally left the old one.
    auto detailsOfTarget = [&](bool isFolder) {
        const QVariantMap target = getFileDetails(p2);
        return QVariantMap{{QStringLiteral("LMD"), target.value(QStringLiteral("LMD"))},
                           {QStringLiteral("filePath"), p1},
                           {QStringLiteral("newPath"), p2},
                           {QStringLiteral("fileSize"), target.value(QStringLiteral("fileSize"))},
                           {QStringLiteral("isFolder"), isFolder}};
    };
    // An item that came in and moved on before its change was read is new
    // to the rows at every later name, up to the one where it stays.
    const bool cameIn = movedIn || takeMovedOnArrival(p1);
    // The item has already moved on. Example: a file comes in as /s/x and becomes /s/y before the
    // first event is read. /s/x is missing and is noted; the second event finds /s/x in the notes,
    // and /s/y is sent as a creation rather than as a rename of a row that does not exist.
    if (!targetExists) {
        if (cameIn)
            mMovedOnArrivals.insert(p2);
        else
            updateCDP(kRename, detailsOfTarget(false));
        return;
    }
    // A document saved through a temporary folder and moved into place.
    if (movedIn && isTemporaryFolderPath(p1)) {
        if (shouldExcludeSymbolicLink(p2))
            return;
        if (targetIsDir)
            updateCDP(kFolderMove, detailsOfTarget(true));
        else
            updateCDP(kCreation, getFileDetails(p2));
        return;
    }
    // From here on, an item that moved on after arriving is treated like one that came in
    // directly. The temporary folder case above had to see the event's own type.
    movedIn = cameIn;
    // Something stands at the old path as well, for instance a new file written under the old
    // name. The rename is still passed on, though not for an item that came in.
    if (!p1.isEmpty() && isCaseSenstiveFileExist(p1, mAccess)) {
        if (!movedIn && !shouldExcludeSymbolicLink(p2))
            updateCDP(kRename, detailsOfTarget(targetIsDir));
        return;
    }
    if (shouldExcludeSymbolicLink(p2))
        return;
    if (targetIsDir) {
        const QVariantMap details = detailsOfTarget(true);
        // A folder from outside the set, or from under an excluded name, has contents the backup
        // has not recorded, so it must be gone through. An ordinary folder rename needs only the
        // new name.
        const bool reenumerate = shouldReenumerateForExcludedFolder(details) || (movedIn && !shouldExcludeFromEnumeration(p2));
        updateCDP(reenumerate ? kFolderMove : kRename, details);
    } else if (!movedIn) {
        // An item that came in has no earlier row to rename, so it goes on as a creation, unless
        // both its names are excluded.
        updateCDP(kRename, detailsOfTarget(false));
    } else if (!(shouldExcludeFile(p1) && shouldExcludeFile(p2))) {
        updateCDP(kCreation, getFileDetails(p2));
    }
}

// The item at path, or a folder above it, came in and moved on before its
// change was read. The entry goes once the item is found where it stays.
bool CDPController::takeMovedOnArrival(const QString &path)
{
    if (path.isEmpty() || mMovedOnArrivals.isEmpty())
        return false;
    // An exact match is used up. A match through a folder above is kept, because further items
    // below that folder may still follow. The slash in the comparison stops /s/ab from matching a
    // noted /s/a.
    if (mMovedOnArrivals.remove(path))
        return true;
    return std::any_of(mMovedOnArrivals.cbegin(), mMovedOnArrivals.cend(),
                       [&](const QString &arrival) { return path.startsWith(arrival + QLatin1Char('/')); });
}

void CDPController::classifyRemoval(int type, const QString &p1, const QString &p2)
{
    if (p1.isEmpty())
        return;
    // The note must go with the item; otherwise a later, unrelated item of the same name would be
    // taken for an arrival when renamed.
    mMovedOnArrivals.remove(p1);
    bool targetIsDir = false;
    bool sourceExists = false;
    {
        const KVProfileAccess::Scope scope(mAccess);
        targetIsDir = !p2.isEmpty() && QFileInfo(p2).isDir();
        sourceExists = QFileInfo::exists(p1);
    }
    // The item is gone, so its date is empty and its size is zero; neither can be read from disk
    // any more.
    QVariantMap details{{QStringLiteral("LMD"), QString()},
                        {QStringLiteral("filePath"), p1},
                        {QStringLiteral("fileSize"), QStringLiteral("0")},
                        {QStringLiteral("isFolder"), targetIsDir}};
    if (!p2.isEmpty())
        details.insert(QStringLiteral("newPath"), p2);
    if (type == FSData::MovedOutOfWatchList) {
        // The path is occupied again, so a delete record would remove an item that is there.
        if (sourceExists) {
            cdpDedupTrace(QStringLiteral("Ignore rename delete case if file exist at given path: %1\n").arg(p1));
            return;
        }
        if (!p2.isEmpty()) {
            const QFileInfo from(p1);
            const QFileInfo to(p2);
            // A new name in the same folder, such as /d/a to /d/b, is plainly the loss of the old
            // name. When the folder part differs, the item may have landed under a name that is
            // now included, and that is checked below.
            if (from.fileName() != to.fileName() && from.path() == to.path()) {
                updateCDP(kDelete, details);
                return;
            }
            cdpDedupTrace(QStringLiteral("Parent Rename case to consider for re-enuemration: %1\n").arg(p1 + QLatin1String(" -> ") + p2));
            updateCDP(shouldReenumerateForExcludedFolder(details) ? kFolderMove : kDelete, details);
            return;
        }
    }
    // Reached by real deletions and by items that left the set for an unknown place.
    updateCDP(kDelete, details);
}

// A name that is not UTF-8 cannot be carried to a backup: the item it names
// now is reported as failed, with the reason, while an end of a rename with
// a sound name is handled as an item that arrived or left.
void CDPController::classifyNotUtf8(const FSData &data)
{
    // The paths serve here for messages and for the end of a rename that is sound; the damaged
    // name is not sent to updateCDP.
    const QString p1 = withoutDoubleSlash(data.path1);
    const QString p2 = withoutDoubleSlash(data.path2);
    switch (data.type) {
    case FSData::Created:
    case FSData::FolderCreated:
    case FSData::ContentModified:
        if (mainController)
            mainController->failChangedItem(p1, KVNativeFileName::refusalReason(data.isFolder));
        return;
    case FSData::Renamed:
    case FSData::MovedIntoWatchList:
        if (data.path2NotUtf8) {
            if (mainController)
                mainController->failChangedItem(p2, KVNativeFileName::refusalReason(data.isFolder));
            // The old name was sound and may have been backed up, so its row has to be removed. An
            // item that came from outside the set has no such row.
            if (data.type == FSData::Renamed && !data.path1NotUtf8)
                classifyRemoval(FSData::Deleted, p1, {});
        } else {
            // With the old name unusable, the item is treated as an arrival and the old path is
            // left empty.
            classifyRename(FSData::MovedIntoWatchList, {}, p2);
        }
        return;
    case FSData::Deleted:
    case FSData::MovedOutOfWatchList:
        // Gone under a name no backup could have carried.
        cdpDaemonTrace(QStringLiteral("Continuous backup ignores the removal of %1: its name is not UTF-8").arg(p1));
        return;
    default:
        return;
    }
}

// Changes were lost: every entry of the set is looked at again as a whole.
void CDPController::recordDroppedEvents()
{
    cdpDaemonTrace(QStringLiteral("Continuous backup lost file changes of %1 (kernel queue overflow): the whole backup set is looked at again")
                       .arg(userName));
    // A folder is sent as a move onto itself, with old and new path equal, which asks for it to be
    // gone through. A single file is sent as modified. The inserts replace what getFileDetails had
    // set under the same keys.
    for (const QString &entry : backupSetArchiveCleanup()) {
        QVariantMap details = getFileDetails(entry);
        details.insert(QStringLiteral("newPath"), entry);
        details.insert(QStringLiteral("isFolder"), QFileInfo(entry).isDir());
        updateCDP(QFileInfo(entry).isDir() ? kFolderMove : kContentModified, details);
    }
}

void CDPController::updateCDP(const QString &type, const QVariantMap &details)
{
    // The last gate for all records: without a main controller, or once stopped, the change is
    // dropped.
    if (mIsCDPStopped || !mainController)
        return;
    mainController->updateCDP({{QStringLiteral("Type"), type},
                               {QStringLiteral("data"), details},
                               {QStringLiteral("backUpType"), bckUpType}});
}

// ================= rule helpers

bool CDPController::checkForVolume(const QString &path) const
{
    // True means the event is to be dropped. With "/" and "/mnt/data" chosen, /mnt/usb/a is
    // dropped while /mnt/data/a passes. Without "/" in the set no path is dropped here.
    std::lock_guard lock(mSetLock);
    if (!mRootVolIsInBackupSet || path.isEmpty() || !startsWithAny(path, kVolumePrefixes))
        return false;
    if (mFilesInBackupSet.contains(path))
        return false;
    return std::none_of(mFoldersInBackupSet.cbegin(), mFoldersInBackupSet.cend(),
                        [&](const QString &folder) { return !folder.isEmpty() && path.startsWith(folder); });
}

// Linux names compare exactly: an item that exists under the path has that
// spelling.
bool CDPController::isCaseSenstiveFileExist(const QString &path, const KVProfileAccess &access)
{
    // lstat looks at the link itself, so a dangling link counts as existing. Any failure,
    // including a refused access, counts as not existing.
    const KVProfileAccess::Scope scope(access);
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool CDPController::isVisibleToProfile(const QString &path) const
{
    if (path.isEmpty())
        return true;
    const KVProfileAccess::Scope scope(mAccess);
    // The profile's rights could not be taken on. As root the daemon would see everything, so the
    // answer is no; as an ordinary user it is already bound by its own rights.
    if (!scope.isActive())
        return ::geteuid() != 0;
    struct stat info;
    // A missing item counts as visible, since removals and old names of renames must get through.
    // Other errors, such as a refused access, hide the path.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 || errno == ENOENT;
}

bool CDPController::isTemporaryFileOfProfile(const QString &path) const
{
    const KVProfileAccess::Scope scope(mAccess);
    // As root without the profile's rights the mark is not read, and the file counts as not
    // temporary.
    if (!scope.isActive() && ::geteuid() == 0)
        return false;
    return KVXattrWrapper::isTemporaryFile(path, true);
}

bool CDPController::shouldExcludeSymbolicLink(const QString &path, const KVProfileAccess &access)
{
    const QByteArray bytes = QFile::encodeName(path);
    const KVProfileAccess::Scope scope(access);
    // Leaving the item out is the answer when root could not take on the profile's rights.
    if (!scope.isActive() && ::geteuid() == 0)
        return true;
    struct stat info;
    // An item that has just vanished is not excluded, so its change is still recorded, with empty
    // details. If it cannot be examined for another reason, it is left out.
    if (::lstat(bytes.constData(), &info) != 0)
        return errno != ENOENT;
    // Besides symbolic links, sockets are left out too, as they have no content to back up.
    if (S_ISLNK(info.st_mode) || S_ISSOCK(info.st_mode))
        return true;
    // Cloud placeholders carry this attribute in the user name space.
    return ::lgetxattr(bytes.constData(), "user.com.dropbox.placeholder", nullptr, 0) >= 0;
}

bool CDPController::shouldExcludeFile(const QString &path) const
{
    // The controller's own rules are asked before the lock is taken, so mSetLock is not held
    // during a call into another object.
    if (mainController && mainController->shouldExcludeFile(path))
        return true;
    std::lock_guard lock(mSetLock);
    if (!mRootVolIsInBackupSet || !startsWithAny(path, kVolumePrefixes) || mFilesInBackupSet.contains(path))
        return false;
    return std::none_of(mFoldersInBackupSet.cbegin(), mFoldersInBackupSet.cend(),
                        [&](const QString &folder) { return folder.startsWith(path); });
}

bool CDPController::shouldExcludeFromEnumeration(const QString &path) const
{
    // Without a controller nothing is excluded here, whereas shouldExcludeFile would still apply
    // the volume rule.
    if (!mainController)
        return false;
    return shouldExcludeFile(path);
}

bool CDPController::shouldReenumerateForExcludedFolder(const QVariantMap &details) const
{
    const QString newPath = details.value(QStringLiteral("newPath")).toString();
    const QString oldPath = details.value(QStringLiteral("filePath")).toString();
    const bool newExcluded = shouldExcludeFromEnumeration(newPath);
    bool answer = false;
    // Only a move from an excluded to an included name counts, because the contents were passed
    // over until now. The set is read from disk only in that case, and the new path must also
    // match one of its entries.
    if (!newExcluded && shouldExcludeFromEnumeration(oldPath)) {
        const QStringList set = backupSetArchiveCleanup();
        answer = std::any_of(set.cbegin(), set.cend(), [&](const QString &entry) { return newPath.contains(entry); });
    }
    cdpDedupTrace(QStringLiteral("Start enumeration to update renamed folder %1 isRenamedFolderNotExcluded %2")
                      .arg(newPath)
                      .arg(answer ? 1 : 0));
    return answer;
}

QString CDPController::ConvertToString(const QDateTime &date)
{
    // Local time with the month before the day and a 24-hour clock. The text therefore depends on
    // the time zone of the machine and does not sort by year.
    return date.toLocalTime().toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
}

QVariantMap CDPController::getFileDetails(const QString &path, const KVProfileAccess &access)
{
    const KVProfileAccess::Scope scope(access);
    const QFileInfo info(path);
    // A missing item still yields a full set of keys, so callers can send the record without
    // checking. exists() follows links, so a dangling link is described as missing.
    if (!info.exists()) {
        return {{QStringLiteral("LMD"), QString()},
                {QStringLiteral("filePath"), path},
                {QStringLiteral("fileSize"), qint64(0)},
                {QStringLiteral("isFolder"), false}};
    }
    const QDateTime modified = info.lastModified();
    // An unreadable modification time becomes an empty text, the same value a missing item has.
    return {{QStringLiteral("LMD"), modified.isValid() ? ConvertToString(modified) : QString()},
            {QStringLiteral("filePath"), path},
            {QStringLiteral("fileSize"), info.size()},
            {QStringLiteral("isFolder"), info.isDir()}};
}
