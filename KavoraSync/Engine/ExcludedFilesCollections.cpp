/*
 * Answers two kinds of question about paths in the sync folder: whether a path stays out of sync,
 * by its name, the user's lists, its file type or its hidden state, and whether a change there was
 * the engine's own. For the second kind the engine leaves a mark for its action and the handling
 * of a change looks it up. Some questions use the mark up while others leave it in place, so it
 * matters which one is asked and how often. Static helpers compare deleted paths with the disk and
 * with the upload list.
 */
#include "KavoraSync/Engine/ExcludedFilesCollections.h"

#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"

#include "KavoraSync/Database/SyncTrace.h"
#include "Platform/AtomicFile.h"
#include "Platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <utility>

bool ExcludedFilesCollections::isExcludedName(const QString &path)
{
    // Only the ".~" and second-name tests look at the last component alone. The others see the
    // whole path, so a folder's name can exclude what is below it: "/a/x.download/b.txt" stays
    // out.
    const QString name = path.section(QLatin1Char('/'), -1);
    return name.startsWith(QLatin1String(".~")) || path.endsWith(QLatin1String(".DS_Store"))
        || path.endsWith(QLatin1String("Icon\r")) || path.contains(QLatin1String(".KVSCache"))
        || path.contains(QLatin1String(".part")) || path.contains(QLatin1String(".crdownload"))
        || path.contains(QLatin1String(".download"))
        // The local file a version download keeps aside beside its target
        // goes when the download ends: sent up, it would reach every
        // computer, and its end would be synced as a deletion.
        || KavoraRestoreExistingFiles::isSecondName(name);
}

bool ExcludedFilesCollections::isExcluded(const QString &fullPath)
{
    // The name test comes first and spares the look at the disk for a path it already excludes.
    // The link test needs the full path, as a relative one would be looked up from the process's
    // working directory.
    return isExcludedName(fullPath) || QFileInfo(fullPath).isSymLink();
}

void ExcludedFilesCollections::addToAvoidBackup(const QString &relativePath, const SyncFileRecord &state)
{
    QMutexLocker lock(&mBackupLock);
    // A later write of the same path replaces the state, so the file is compared with the engine's
    // latest write.
    m_exbkpOnVrsionRstrSet.insert(relativePath, state);
}

bool ExcludedFilesCollections::filterversionRestoredFile(const QString &relativePath, const SyncFileRecord &now)
{
    QMutexLocker lock(&mBackupLock);
    const auto found = m_exbkpOnVrsionRstrSet.constFind(relativePath);
    if (found == m_exbkpOnVrsionRstrSet.cend())
        return false;
    // The mark stays after a match, so several events for one write are all recognised.
    if (found->sameState(now))
        return true;
    // Once the state differs the mark is gone for good: a file that later returns to the engine's
    // state is no longer taken for its write.
    m_exbkpOnVrsionRstrSet.erase(found);
    return false;
}

QSet<QString> ExcludedFilesCollections::foldersAbove(const QSet<QString> &relativePaths, bool withThemselves)
{
    // Each path's folders up to the top ("/a/b/c.txt": "/a/b", "/a" and
    // "/"), so that a deletion's question is one look-up however many files
    // the run holds.
    QSet<QString> folders;
    for (const QString &path : relativePaths) {
        // The walk up from this path follows at once, so a folder in the set has the folders above
        // it there too by the time the next path comes. The early break below relies on that.
        if (withThemselves)
            folders.insert(path);
        for (qsizetype end = path.lastIndexOf(QLatin1Char('/')); end >= 0; end = path.lastIndexOf(QLatin1Char('/'), end - 1)) {
            const QString folder = end == 0 ? QStringLiteral("/") : path.left(end);
            if (folders.contains(folder))
                break; // it came with another path, and the folders above it too
            folders.insert(folder);
            // Going on from the top would search from end - 1, which is -1, and lastIndexOf takes
            // that as the last character: the search would start over from the path's end.
            if (end == 0)
                break;
        }
    }
    return folders;
}

// The engine is an index into mEngineShares: 0 for engine one, 1 for engine two.
void ExcludedFilesCollections::setEngineShare(int engine, const QSet<QString> &relativePaths)
{
    // Both sets are built before the lock is taken, so look-ups do not wait for the walk over the
    // run's paths. They are then swapped in together, and no reader sees files without their
    // folders.
    EngineShare share{relativePaths, foldersAbove(relativePaths, false)};
    {
        QMutexLocker lock(&mRestoreLock);
        std::swap(mEngineShares[engine], share);
    }
    // The share it replaces (a whole run's files) is freed outside the lock
    // every notice takes.
}

bool ExcludedFilesCollections::isInEngineShare(int engine, const QString &relativePath) const
{
    QMutexLocker lock(&mRestoreLock);
    return mEngineShares[engine].files.contains(relativePath);
}

void ExcludedFilesCollections::setFilesRestoringFromEngine1(const QSet<QString> &relativePaths)
{
    setEngineShare(0, relativePaths);
}

void ExcludedFilesCollections::setFilesRestoringFromEngine2(const QSet<QString> &relativePaths)
{
    setEngineShare(1, relativePaths);
}

void ExcludedFilesCollections::clearRestoreSetOfEngineOne()
{
    // An empty share takes the folders above the files away with them.
    setEngineShare(0, {});
}

void ExcludedFilesCollections::clearRestoreSetOfEngineTwo()
{
    setEngineShare(1, {});
}

bool ExcludedFilesCollections::isfileInRestoreSetOfEnineOne(const QString &relativePath) const
{
    return isInEngineShare(0, relativePath);
}

bool ExcludedFilesCollections::isfileInRestoreSetOfEnineTwo(const QString &relativePath) const
{
    return isInEngineShare(1, relativePath);
}

bool ExcludedFilesCollections::isfileInRestoreSet(const QString &relativePath) const
{
    return isfileInRestoreSetOfEnineOne(relativePath) || isfileInRestoreSetOfEnineTwo(relativePath);
}

void ExcludedFilesCollections::setFoldersFromRestore(const QSet<QString> &relativeFolders)
{
    // The made folders themselves belong in the set here, while an engine's share keeps its files
    // apart from the folders above them.
    QSet<QString> folders = foldersAbove(relativeFolders, true);
    QMutexLocker lock(&mRestoreLock);
    foldersFromRestore = std::move(folders);
}

bool ExcludedFilesCollections::isfolderInRestoreList(const QString &relativeFolder) const
{
    if (relativeFolder.isEmpty())
        return false;
    // The sets hold folders without a closing slash, so "/a/" is looked up as "/a". The top, "/",
    // is one character long and stays as it is.
    const QString folder = relativeFolder.size() > 1 && relativeFolder.endsWith(QLatin1Char('/')) ? relativeFolder.chopped(1) : relativeFolder;
    QMutexLocker lock(&mRestoreLock);
    if (foldersFromRestore.contains(folder))
        return true;
    return std::any_of(std::cbegin(mEngineShares), std::cend(mEngineShares), [&](const EngineShare &share) {
        return share.files.contains(folder) || share.folders.contains(folder);
    });
}

void ExcludedFilesCollections::AaddToAvoidAutoDelete(const QString &relativePath)
{
    QMutexLocker lock(&mDeleteLock);
    folderAutoDeleted.insert(relativePath);
}

bool ExcludedFilesCollections::isAutoDeleteHapend(const QString &relativePath)
{
    QMutexLocker lock(&mDeleteLock);
    // remove tells whether the path was there, so one mark answers one notice: a second deletion
    // of the same path counts as the user's unless it was marked again.
    return folderAutoDeleted.remove(relativePath);
}

void ExcludedFilesCollections::clearAutoDeleteList()
{
    QMutexLocker lock(&mDeleteLock);
    folderAutoDeleted.clear();
}

void ExcludedFilesCollections::clearRenameFilter()
{
    QMutexLocker lock(&mRenameLock);
    m_excludeRenameFilesSet.clear();
}

QStringList ExcludedFilesCollections::filterDeletedFolderToavoid(const QStringList &relativePaths, const QString &syncRoot)
{
    QStringList still;
    for (const QString &path : relativePaths) {
        // A link never goes up: one there now does not stand for the file.
        const QFileInfo there(syncRoot + path);
        // isFile follows a link to its target, so a link to a file passes it and needs the second
        // test.
        if (path.isEmpty() || !there.isFile() || there.isSymLink())
            still.append(path);
    }
    return still;
}

void ExcludedFilesCollections::addToAvoidRename(const QString &oldPath, const QString &newPath)
{
    QMutexLocker lock(&mRenameLock);
    // The two paths form one key, so a question must give both in the same order: a mark for "/a"
    // to "/b" does not cover the rename back.
    m_excludeRenameFilesSet.insert(oldPath + QLatin1Char('\n') + newPath);
}

bool ExcludedFilesCollections::isAutoRenameHapend(const QString &oldPath, const QString &newPath)
{
    QMutexLocker lock(&mRenameLock);
    return m_excludeRenameFilesSet.remove(oldPath + QLatin1Char('\n') + newPath);
}

namespace {

// The path is the deleted one or lies below it.
bool atOrBelow(const QString &path, const QString &deleted)
{
    // With "/a" deleted, "/a" matches by its size and "/a/b" by the slash at index 2, while "/ab"
    // fails. The size is compared before at() so that the index stays inside the path. An empty
    // deleted path would match every path that begins with "/".
    return path.startsWith(deleted)
        && (path.size() == deleted.size() || deleted.endsWith(QLatin1Char('/')) || path.at(deleted.size()) == QLatin1Char('/'));
}

} // namespace

bool ExcludedFilesCollections::isInDeleteList(const QString &path, const QStringList &deletedPaths)
{
    return std::any_of(deletedPaths.cbegin(), deletedPaths.cend(), [&](const QString &deleted) { return atOrBelow(path, deleted); });
}

bool ExcludedFilesCollections::isInBackupList(const QStringList &deletedPaths, const QStringList &sortedUploadList,
                                              const QString &afterDeleteFile)
{
    // The entries that begin with a deleted path follow it in the sorted list.
    const auto touches = [&](const QString &deleted) {
        // lower_bound needs the list sorted by QString's own comparison. For "/a" the run may be
        // "/a", "/a.txt", "/a/b": the middle entry begins with the deleted path without lying
        // below it, so the loop passes over such entries and does not stop at them.
        for (auto it = std::lower_bound(sortedUploadList.cbegin(), sortedUploadList.cend(), deleted);
             it != sortedUploadList.cend() && it->startsWith(deleted); ++it) {
            if (atOrBelow(*it, deleted))
                return true;
        }
        return false;
    };
    QStringList deleted;
    for (const QString &path : deletedPaths) {
        // An empty path is passed over, as atOrBelow would put the whole list below it.
        if (!path.isEmpty() && touches(path))
            deleted.append(path);
    }
    if (deleted.isEmpty())
        return false;
    QStringList rest;
    for (const QString &entry : sortedUploadList) {
        // Only the deletions found to touch the list are compared, which keeps this pass short
        // when many others came with them.
        if (!isInDeleteList(entry, deleted))
            rest.append(entry);
    }
    // When the deletions cover the whole list there is nothing to add, and the after-delete file
    // keeps what it held.
    if (!rest.isEmpty()) {
        QByteArray kept = rest.join(QLatin1Char('\n')).toUtf8();
        QFile earlier(afterDeleteFile);
        if (earlier.open(QIODevice::ReadOnly)) {
            const QByteArray before = earlier.readAll();
            // Joined only when there is something to join, so that no empty line ends the list.
            if (!before.isEmpty())
                kept += '\n' + before;
        }
        if (!AtomicFile::write(afterDeleteFile, kept))
            SyncTrace::daemon(QStringLiteral("The uploads left after a deletion could not be kept in %1").arg(afterDeleteFile));
    }
    // True even when the write failed: the answer says that the upload was touched, not that its
    // rest was kept.
    return true;
}

void ExcludedFilesCollections::addToExclude(const QString &fullPath)
{
    if (fullPath.isEmpty())
        return;
    QMutexLocker lock(&mMoveLock);
    // Marking a path again replaces its end time, so the two seconds run from the latest move.
    mExcludeSetFromApplication.insert(fullPath, QDateTime::currentMSecsSinceEpoch() + kOwnMoveMs);
}

bool ExcludedFilesCollections::isInRestoreList(const QString &fullPath)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        // This block releases the lock before removeFromExclude takes it again; the mutex is not
        // recursive, and holding it would block the thread for good.
        QMutexLocker lock(&mMoveLock);
        // Each question clears every ended mark, whichever path it asks for. A mark set at 10000
        // ends at 12000: it still answers at 11999 and is dropped at 12000.
        mExcludeSetFromApplication.removeIf([now](const QHash<QString, qint64>::iterator it) { return it.value() <= now; });
    }
    // The move's start is told once: a later deletion of that name is the
    // user's.
    return removeFromExclude(fullPath);
}

bool ExcludedFilesCollections::removeFromExclude(const QString &fullPath)
{
    QMutexLocker lock(&mMoveLock);
    // The time is not looked at here, so a mark past its end that no question has cleared yet
    // still counts as one.
    return mExcludeSetFromApplication.remove(fullPath);
}

void ExcludedFilesCollections::addTomFileInfoChangedManualyList(const QString &fullPath)
{
    if (fullPath.isEmpty())
        return;
    QMutexLocker lock(&mInfoLock);
    mFileInfoChangedManualyList.insert(fullPath);
}

QStringList ExcludedFilesCollections::mFileInfoChangedList() const
{
    QMutexLocker lock(&mInfoLock);
    // A copy in no particular order; paths added afterwards are not in it.
    return mFileInfoChangedManualyList.values();
}

void ExcludedFilesCollections::clearFileInfoChangedList()
{
    QMutexLocker lock(&mInfoLock);
    mFileInfoChangedManualyList.clear();
}

void ExcludedFilesCollections::addToAvoidFolderCreation(const QString &relativePath)
{
    QMutexLocker lock(&mFolderLock);
    m_exFolderCraetionSet.insert(relativePath);
}

bool ExcludedFilesCollections::isInCreateFolderList(const QString &relativePath)
{
    QMutexLocker lock(&mFolderLock);
    // Uses the mark up, so a second creation of the folder counts as the user's;
    // isFolderCreationAvoided asks without doing so.
    return m_exFolderCraetionSet.remove(relativePath);
}

bool ExcludedFilesCollections::isFolderCreationAvoided(const QString &relativePath)
{
    QMutexLocker lock(&mFolderLock);
    return m_exFolderCraetionSet.contains(relativePath);
}

void ExcludedFilesCollections::forgetFolderCreationsAt(const QString &relativePath)
{
    QMutexLocker lock(&mFolderLock);
    // The slash keeps a neighbour's mark: forgetting "/a" drops "/a/b" but not "/ab".
    const QString below = relativePath + QLatin1Char('/');
    m_exFolderCraetionSet.removeIf([&](const QString &made) { return made == relativePath || made.startsWith(below); });
}

void ExcludedFilesCollections::clearFolderCreationFilter()
{
    QMutexLocker lock(&mFolderLock);
    m_exFolderCraetionSet.clear();
}

// ---- the user's lists

void ExcludedFilesCollections::loadExcludedFileListFor(const QString &userName, const QString &path)
{
    const QVariantMap lists = PropertyList::readFile(path).toMap().value(userName).toMap();
    const QVariantMap users = lists.value(kUserExclusionKey).toMap();
    const QVariantMap partials = lists.value(kPartialExclusionKey).toMap();
    setExclusionTables(lists.value(kDefaultExclusionKey).toMap(), users, partials);
    QMutexLocker lock(&mListLock);
    usrName = userName;
    plistPath = path;
    // Assigning frees the earlier tree, so whoever walks one must hold mListLock for as long as it
    // does.
    mExcludedTypes = FileTypeNode::treeOfTypes(lists.value(QStringLiteral("Excluded File Types")));
    mIncludedTypes = FileTypeNode::treeOfTypes(lists.value(QStringLiteral("Included File Types")));
    if (!users.isEmpty() || !partials.isEmpty())
        SyncTrace::daemon(QStringLiteral("Excluded from sync: %1 folder(s) or file(s) and %2 name pattern(s)")
                              .arg(users.size())
                              .arg(partials.size()));
    if (mExcludedTypes || mIncludedTypes)
        SyncTrace::daemon(QStringLiteral("File types: %1 excluded, %2 included (none: all)")
                              .arg(Node::count(mExcludedTypes.get()))
                              .arg(Node::count(mIncludedTypes.get())));
}

void ExcludedFilesCollections::initializeExcludeDictionary(const kavora::stova::StovaTransferSide &side)
{
    Q_UNUSED(side);
}

bool ExcludedFilesCollections::shouldExcludeFile(const QString &fullPath) const
{
    return shouldExcludeUserFile(fullPath) || shouldExcludeDefaultFile(fullPath);
}

bool ExcludedFilesCollections::shouldExcludeUserFile(const QString &fullPath) const
{
    if (StovaExclusionRules::shouldExcludeUserFile(fullPath))
        return true;
    // Held until the return, the look at the disk included, because a load on another thread may
    // replace the trees meanwhile.
    QMutexLocker lock(&mListLock);
    if (!mExcludedTypes && !mIncludedTypes)
        return false;
    if (FileTypeNode::holdsTypeOf(mExcludedTypes.get(), fullPath))
        return true;
    if (mIncludedTypes && !FileTypeNode::holdsTypeOf(mIncludedTypes.get(), fullPath)) {
        // The disk is asked last, and only about a path whose type is not among the included ones.
        // isFile follows links, so a link is ruled out here and left to the default rules.
        const QFileInfo info(fullPath);
        if (info.isFile() && !info.isSymLink())
            return true;
    }
    return false;
}

bool ExcludedFilesCollections::shouldExcludeDefaultFile(const QString &fullPath) const
{
    return defaultRulesExclude(fullPath, false);
}

bool ExcludedFilesCollections::shouldExcludeDefaultLookedFile(const QString &fullPath) const
{
    return defaultRulesExclude(fullPath, true);
}

bool ExcludedFilesCollections::shouldExcludeLookedFile(const QString &fullPath) const
{
    return shouldExcludeUserFile(fullPath) || shouldExcludeDefaultLookedFile(fullPath);
}

bool ExcludedFilesCollections::defaultRulesExclude(const QString &fullPath, bool linkLooked) const
{
    // isExcluded is isExcludedName plus the link look, so the two branches differ in that look
    // alone. The hidden-name question comes last and is skipped when an earlier rule excludes the
    // path.
    return StovaExclusionRules::shouldExcludeDefaultFile(fullPath)
        || (linkLooked ? isExcludedName(fullPath) : isExcluded(fullPath)) || fileIsInvisible(fullPath);
}

bool ExcludedFilesCollections::fileIsInvisible(const QString &fullPath) const
{
    const qsizetype slash = fullPath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    const QString name = fullPath.mid(slash + 1);
    // A path that ends in "/" has an empty last name and is never taken as hidden.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    // "/a/b" asks the folder "/a" about "b". For "/a" the slash is at 0 and left(0) would be
    // empty, so the top is named outright.
    return mHiddenNames.hides(slash == 0 ? QStringLiteral("/") : fullPath.left(slash), name);
}
