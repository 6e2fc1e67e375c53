#pragma once
#include "KavoraSync/Database/SyncFileRecord.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>

// Which paths of the sync folder the engine leaves alone, and which changes
// it made itself, so that the watcher does not send them back to the server.
//
// The engine's own writes are remembered with the state it left behind: a
// change event is the engine's own only while the file is still in that
// state, so a user's edit right after a download is never taken for the
// download. Every set has its own lock.
class ExcludedFilesCollections
{
public:
    // Names that never sync: a last component beginning with ".~", names
    // ending in ".DS_Store" or "Icon\r", anything inside ".KVSCache", names
    // holding ".part", ".crdownload" or ".download", and symbolic links.
    static bool isExcluded(const QString &fullPath);
    static bool isExcludedName(const QString &relativePath);

    // A file the engine wrote (download, move from the cache) in this state.
    void addToAvoidBackup(const QString &relativePath, const SyncFileRecord &state);
    // True while the file is still as the engine left it; forgotten once it changed.
    bool filterversionRestoredFile(const QString &relativePath, const SyncFileRecord &now);

    // Files being downloaded now: their events wait for the download's end.
    void setFilesRestoring(const QSet<QString> &relativePaths);
    bool isfileInRestoreSet(const QString &relativePath) const;

    // Deletes and renames the engine made locally (moves into the cache,
    // renames from the server).
    void AaddToAvoidAutoDelete(const QString &relativePath);
    bool isAutoDeleteHapend(const QString &relativePath);
    void addToAvoidRename(const QString &oldPath, const QString &newPath);
    bool isAutoRenameHapend(const QString &oldPath, const QString &newPath);
    // Folders the engine created for the server.
    void addToAvoidFolderCreation(const QString &relativePath);
    bool isInCreateFolderList(const QString &relativePath);

private:
    mutable QMutex mBackupLock, mRestoreLock, mDeleteLock, mRenameLock, mFolderLock;
    QHash<QString, SyncFileRecord> m_exbkpOnVrsionRstrSet;
    QSet<QString> mFilesRestoring;
    QSet<QString> folderAutoDeleted;
    QSet<QString> m_excludeRenameFilesSet;
    QSet<QString> m_exFolderCraetionSet;
};
