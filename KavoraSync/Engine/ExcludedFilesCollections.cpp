#include "KavoraSync/Engine/ExcludedFilesCollections.h"

#include <QFileInfo>

bool ExcludedFilesCollections::isExcludedName(const QString &path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    return name.startsWith(QLatin1String(".~")) || path.endsWith(QLatin1String(".DS_Store"))
        || path.endsWith(QLatin1String("Icon\r")) || path.contains(QLatin1String(".KVSCache"))
        || path.contains(QLatin1String(".part")) || path.contains(QLatin1String(".crdownload"))
        || path.contains(QLatin1String(".download"));
}

bool ExcludedFilesCollections::isExcluded(const QString &fullPath)
{
    return isExcludedName(fullPath) || QFileInfo(fullPath).isSymLink();
}

void ExcludedFilesCollections::addToAvoidBackup(const QString &relativePath, const SyncFileRecord &state)
{
    QMutexLocker lock(&mBackupLock);
    m_exbkpOnVrsionRstrSet.insert(relativePath, state);
}

bool ExcludedFilesCollections::filterversionRestoredFile(const QString &relativePath, const SyncFileRecord &now)
{
    QMutexLocker lock(&mBackupLock);
    const auto found = m_exbkpOnVrsionRstrSet.constFind(relativePath);
    if (found == m_exbkpOnVrsionRstrSet.cend())
        return false;
    if (found->sameState(now))
        return true;
    m_exbkpOnVrsionRstrSet.erase(found);
    return false;
}

void ExcludedFilesCollections::setFilesRestoring(const QSet<QString> &relativePaths)
{
    QMutexLocker lock(&mRestoreLock);
    mFilesRestoring = relativePaths;
}

bool ExcludedFilesCollections::isfileInRestoreSet(const QString &relativePath) const
{
    QMutexLocker lock(&mRestoreLock);
    return mFilesRestoring.contains(relativePath);
}

void ExcludedFilesCollections::AaddToAvoidAutoDelete(const QString &relativePath)
{
    QMutexLocker lock(&mDeleteLock);
    folderAutoDeleted.insert(relativePath);
}

bool ExcludedFilesCollections::isAutoDeleteHapend(const QString &relativePath)
{
    QMutexLocker lock(&mDeleteLock);
    return folderAutoDeleted.remove(relativePath);
}

void ExcludedFilesCollections::addToAvoidRename(const QString &oldPath, const QString &newPath)
{
    QMutexLocker lock(&mRenameLock);
    m_excludeRenameFilesSet.insert(oldPath + QLatin1Char('\n') + newPath);
}

bool ExcludedFilesCollections::isAutoRenameHapend(const QString &oldPath, const QString &newPath)
{
    QMutexLocker lock(&mRenameLock);
    return m_excludeRenameFilesSet.remove(oldPath + QLatin1Char('\n') + newPath);
}

void ExcludedFilesCollections::addToAvoidFolderCreation(const QString &relativePath)
{
    QMutexLocker lock(&mFolderLock);
    m_exFolderCraetionSet.insert(relativePath);
}

bool ExcludedFilesCollections::isInCreateFolderList(const QString &relativePath)
{
    QMutexLocker lock(&mFolderLock);
    return m_exFolderCraetionSet.remove(relativePath);
}
