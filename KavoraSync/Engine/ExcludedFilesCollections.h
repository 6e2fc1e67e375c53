#pragma once
#include "CommonSources/StovaLib/StovaExclusionRules.h"
#include "KavoraSync/Database/SyncFileRecord.h"
#include "KavoraSync/Engine/SyncHiddenNames.h"
#include "KavoraSync/Engine/SyncPathTree.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>

// Which paths of the sync folder the engine leaves alone, and which changes
// it made itself, so that the watcher does not send them back to the server.
//
// The engine's own writes are remembered with the state it left behind: a
// change event is the engine's own only while the file is still in that
// state, so a user's edit right after a download is never taken for the
// download. Every set has its own lock.
//
// The user's lists and their questions are the two-engine manager's rules
// (StovaExclusionRules), with the engine's built-in names, links, invisible
// items and file types added; the engine's upload manager filters its sets
// by this same object.
class ExcludedFilesCollections : public kavora::stova::StovaExclusionRules
{
public:
    // Names that never sync: a last component beginning with ".~", names
    // ending in ".DS_Store" or "Icon\r", anything inside ".KVSCache", names
    // holding ".part", ".crdownload" or ".download", the second names a
    // restore keeps a local file under while it writes a version there
    // (KavoraRestoreExistingFiles), and symbolic links.
    static bool isExcluded(const QString &fullPath);
    static bool isExcludedName(const QString &relativePath);

    // The user's lists, from the property list "com.quellarion.KavoraSyncforMac.plist"
    // of the user's preferences folder: a dictionary keyed by user name whose
    // value holds "Default Exclusion" (path -> true), "User specified
    // Exclusion" (a folder or file -> true) and "Partial File Exclusion"
    // (name or pattern -> any value), and the file-type filters "Excluded
    // File Types" and "Included File Types" (arrays of extensions). A
    // missing file, user or key leaves that list empty. Any thread; each
    // load replaces all the lists.
    void loadExcludedFileListFor(const QString &userName, const QString &plistPath);
    // The engine keeps its lists current itself (loaded at its start and at
    // each change of their file): a filtering run of the upload manager
    // takes them as they are.
    void initializeExcludeDictionary(const kavora::stova::StovaTransferSide &side) override;
    // The user's rules or, failing them, the default ones exclude the path.
    bool shouldExcludeFile(const QString &fullPath) const;
    // The same for an entry the caller has just looked at without following
    // links and found to be no link: that look stands for the rules' link
    // check (the included types still look whether the entry is a file).
    bool shouldExcludeLookedFile(const QString &fullPath) const;
    // A pattern matches anywhere in the path, without regard to case, as a
    // shell wildcard pattern ("*" and "?" stand for any run, "[...]" for one
    // character of a set); a folder of the user's list excludes
    // itself and all below it, a file only itself; a false value excludes
    // nothing. A file whose type (the text after the last "." of its name,
    // without regard to case) is an excluded type stays out; while the
    // included types are not empty, an existing file of another type stays
    // out too (folders, and paths no longer there, are judged by the other
    // lists alone: a folder has no type).
    bool shouldExcludeUserFile(const QString &fullPath) const override;
    // The built-in name rules, the default list's folders (text prefix, never
    // below "/Volumes") and the invisible rule.
    bool shouldExcludeDefaultFile(const QString &fullPath) const override;
    bool shouldExcludeDefaultLookedFile(const QString &fullPath) const override;
    // The file manager hides the item: its name is a line of the ".hidden"
    // file in its folder. A name that begins with "." is not tested here.
    bool fileIsInvisible(const QString &fullPath) const;
    // The folders' lists as read; the notices and the passes say when they go.
    SyncHiddenNames &hiddenNames() { return mHiddenNames; }
    const SyncHiddenNames &hiddenNames() const { return mHiddenNames; }

    // A file the engine wrote (download, move from the cache) in this state.
    void addToAvoidBackup(const QString &relativePath, const SyncFileRecord &state);
    // True while the file is still as the engine left it; forgotten once it changed.
    bool filterversionRestoredFile(const QString &relativePath, const SyncFileRecord &now);

    // Files being downloaded now, each engine's share (the download run sets
    // them as it starts and empties them at its end): their events wait for
    // the download's end.
    void setFilesRestoringFromEngine1(const QSet<QString> &relativePaths);
    void setFilesRestoringFromEngine2(const QSet<QString> &relativePaths);
    void clearRestoreSetOfEngineOne();
    void clearRestoreSetOfEngineTwo();
    bool isfileInRestoreSetOfEnineOne(const QString &relativePath) const;
    bool isfileInRestoreSetOfEnineTwo(const QString &relativePath) const;
    // Either engine's.
    bool isfileInRestoreSet(const QString &relativePath) const;
    // The folders the run made for its files.
    void setFoldersFromRestore(const QSet<QString> &relativeFolders);
    // The path is a file being downloaded, a folder the run made, or a
    // folder above either: a "/" follows the folder in the file's path ("/a"
    // does not hold "/ab"). One look-up, under the lock every notice takes.
    bool isfolderInRestoreList(const QString &relativeFolder) const;

    // Deletes and renames the engine made locally (moves into the cache,
    // renames from the server).
    void AaddToAvoidAutoDelete(const QString &relativePath);
    bool isAutoDeleteHapend(const QString &relativePath);
    void addToAvoidRename(const QString &oldPath, const QString &newPath);
    bool isAutoRenameHapend(const QString &oldPath, const QString &newPath);
    // A listing starts: an own delete or rename whose notice never came (a
    // path inside a folder moved away, a notice the kernel dropped) would
    // otherwise hide the user's own change of that path for as long as the
    // engine runs. The cycle empties them only once the watcher has handed
    // over every notice the kernel gave it.
    void clearAutoDeleteList();
    void clearRenameFilter();
    // The deletions still to send, in their order, without the files that
    // are there again as files (the sync root followed by the path): such a
    // file's return goes up as its new content, and the other computers
    // keep theirs meanwhile. A folder there again is a new folder, and a
    // link never goes up: the deletion goes.
    static QStringList filterDeletedFolderToavoid(const QStringList &relativePaths, const QString &syncRoot);
    // Deletions made here that touch the upload under way: the entries of
    // its list (relative paths, sorted) that are a deleted path or lie below
    // one, found by a search of the list, not a pass over it (a folder's
    // deletion brings a notice a file). True when there are: then the
    // list's other entries, followed by what the after-delete file held,
    // are kept in that file (the next upload takes them first). A deleted
    // "/a" does not touch "/ab.txt": a path is a folder's only with a "/"
    // after it.
    static bool isInBackupList(const QStringList &deletedPaths, const QStringList &sortedUploadList,
                               const QString &afterDeleteFile);
    // The path (relative) is one of the deleted paths or lies below one.
    static bool isInDeleteList(const QString &path, const QStringList &deletedPaths);
    // Paths the engine moves in the sync folder itself (full paths), for
    // two seconds from the move: a kernel that tells such a move as a
    // deletion (its other end in a folder not watched yet) does not make
    // it the user's. The first match takes the mark away.
    void addToExclude(const QString &fullPath);
    // True once for a marked path, whose mark then goes.
    bool isInRestoreList(const QString &fullPath);
    // Takes the mark away; true when there was one.
    bool removeFromExclude(const QString &fullPath);
    static constexpr qint64 kOwnMoveMs = 2000;
    // Items the engine made or moved in the sync folder since the last
    // listing (full paths): counted and emptied by the pass before it lists.
    void addTomFileInfoChangedManualyList(const QString &fullPath);
    QStringList mFileInfoChangedList() const;
    void clearFileInfoChangedList();
    // Folders the engine created for the server.
    void addToAvoidFolderCreation(const QString &relativePath);
    bool isInCreateFolderList(const QString &relativePath);
    // The same question, leaving the folder on the list for its own event.
    bool isFolderCreationAvoided(const QString &relativePath);
    // A path gone from the sync folder: the folders this engine made there
    // and below it are made by the user from now on.
    void forgetFolderCreationsAt(const QString &relativePath);
    // A folder-creation run succeeded: the folders this engine made whose
    // notice never came (a folder moved away before it was watched) are the
    // user's from now on. The cycle empties them once the watcher is caught up.
    void clearFolderCreationFilter();

private:
    mutable QMutex mListLock; // the user name, the file and the types
    QString usrName;
    QString plistPath;
    // Each filter's types as a search tree (FileTypeNode::treeOfTypes);
    // none while the list names no type.
    std::unique_ptr<FileTypeNode> mExcludedTypes;
    std::unique_ptr<FileTypeNode> mIncludedTypes;
    mutable QMutex mBackupLock, mRestoreLock, mDeleteLock, mRenameLock, mFolderLock, mMoveLock, mInfoLock;
    // Each own move's path and the time (ms since 1970) its exclusion ends.
    QHash<QString, qint64> mExcludeSetFromApplication;
    QSet<QString> mFileInfoChangedManualyList;
    QHash<QString, SyncFileRecord> m_exbkpOnVrsionRstrSet;
    // One engine's files being downloaded, and every folder above them.
    struct EngineShare
    {
        QSet<QString> files;
        QSet<QString> folders;
    };
    EngineShare mEngineShares[2];    // under mRestoreLock
    QSet<QString> foldersFromRestore; // the folders the run made and those above; under mRestoreLock
    QSet<QString> folderAutoDeleted;
    QSet<QString> m_excludeRenameFilesSet;
    QSet<QString> m_exFolderCraetionSet;
    SyncHiddenNames mHiddenNames;

    static QSet<QString> foldersAbove(const QSet<QString> &relativePaths, bool withThemselves);
    void setEngineShare(int engine, const QSet<QString> &relativePaths);
    bool isInEngineShare(int engine, const QString &relativePath) const;

    // The default rules; with linkLooked the caller's look stands for the
    // link check.
    bool defaultRulesExclude(const QString &fullPath, bool linkLooked) const;
};
