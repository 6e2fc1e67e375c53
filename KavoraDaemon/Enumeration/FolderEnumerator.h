#pragma once
#include "KavoraDaemon/Enumeration/KavoraFileSystemEnumerator.h"
#include "KavoraDaemon/Enumeration/fileSystemEnumeratorProtocol.h"
#include "Platform/KVProfileAccess.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

namespace kavora::daemon {

class FolderEnumerator;

// What a FolderEnumerator tells the object that owns its walk. Every call is
// optional: the defaults do nothing, exclude nothing, and take the walker's
// end of a deduplication walk as the end of the calculation.
class folderEnumeratorDelegateProtocol : public fileSystemEnumeratorProtocol
{
public:
    void didEndEnumeration() override { didEndCalculation(); }
    void didFoundFile(const QString &path) override { Q_UNUSED(path); }
    bool shouldExcludeFromEnumerationForFolder(const QString &path) override
    {
        Q_UNUSED(path);
        return false;
    }
    void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path) override { Q_UNUSED(path); }

    // Before each item of a size walk and each folder of a folder-size walk.
    virtual void willStartSizeCalculationForFolder(const QString &path) { Q_UNUSED(path); }
    // The folder-size walk's report of one folder: the bare number of bytes.
    virtual void didCalculateSizeofFolder(quint64 size) { Q_UNUSED(size); }
    // The folder-size walk's last word on one folder, with the enumerator
    // itself, which the owner may let go of here: the walk's thread holds
    // it until the walk is over.
    virtual void didCalculateSizeofFolder(quint64 size, const QString &path, FolderEnumerator &enumerator)
    {
        Q_UNUSED(size);
        Q_UNUSED(path);
        Q_UNUSED(enumerator);
    }
    virtual void didEndCalculation() {}
    // A folder met by the one-level walk (getFolderEntries); its contents
    // are not walked.
    virtual void didFoundFolder(const QString &path) { Q_UNUSED(path); }

    using fileSystemEnumeratorProtocol::didCalculateSizeofFolder;
    using fileSystemEnumeratorProtocol::didFoundFile;
};

// The daemon's folder walker, with three walks, all the file-system
// walker's (KavoraFileSystemEnumerator: the profile user's rights, links never
// followed, trash folders, the kernel's file systems and other volumes kept
// out, one open folder per level of depth and no recursion) run under this
// enumerator's go flag:
//
// - the deduplication walk (getFolderSizeForDedup), which the backup-set
//   enumerator fills the file database from, refused folders collected;
// - the size walk (getFolderSize), which the classic roads list a backup set
//   with: every regular file below each item, with its size, in mFileList and
//   the byte and file counters, and each item's total;
// - the folder-size walk (startFolderSizeCalculation), the size of each of a
//   list of folders on a thread of its own, for an owner that asks for one
//   folder's size and waits for the answer; the walker walks each folder
//   (fastFolderSizeAtFSRef) in turn;
// - the one-level walk (getFolderEntries), the entries of one folder: its
//   regular files to didFoundFile, its folders to didFoundFolder, links
//   and the rest left out.
//
// The walks read with the rights of the profile's Linux user
// (setProfileAccess); what the user may not open adds nothing, and an
// enumerator without a profile walks nothing. The owner hears of each file
// with those rights in force; the folder-size walk's reports of a folder
// come with the daemon's own.
//
// The pause settings of "FileEnumerationSettings" are read and kept for the
// owner, but no walk sleeps: a walk's thread runs at background priority,
// which yields to the user at once.
//
// A walk runs only while the go flag is set (shouldEnumerateFolder); another
// thread may clear it, and the walk stops at its next entry.
class FolderEnumerator : public std::enable_shared_from_this<FolderEnumerator>
{
public:
    FolderEnumerator();

    void setDelegate(folderEnumeratorDelegateProtocol *delegate) { mDelegate = delegate; }
    folderEnumeratorDelegateProtocol *delegate() const { return mDelegate; }
    // Whose rights the walks read with.
    void setProfileAccess(const KVProfileAccess &access);
    // A second stop source the walks ask at each entry (an owner's own
    // stop flag); none by default.
    void setStopCondition(std::function<bool()> stopped) { mStopCondition = std::move(stopped); }
    // Whether the size walks keep each file in mFileList (on by default);
    // an owner that streams the files it is told of turns it off.
    void setRecordsFileList(bool records) { mRecordsFileList = records; }

    void shouldEnumerateFolder(bool go);
    bool enumerateFolder() const { return mEnumerateFolder; }

    void getFolderSizeForDedup(const QStringList &items);
    void getFolderSize(const QStringList &items);
    // Starts FolderSize on a new detached thread and returns at once; the
    // thread keeps the enumerator alive (make it with std::make_shared; an
    // enumerator not owned so starts nothing).
    void startFolderSizeCalculation(const QStringList &folders);
    // The folder-size walk on the calling thread: each folder's bytes, the
    // counters and mFileList added to, not reset.
    void FolderSize(const QStringList &folders);
    // The one-level walk of a folder on the calling thread, ended with
    // didEndCalculation (also when the rights cannot be taken, which
    // walkWasRefused then says).
    void getFolderEntries(const QString &folder);
    // The bytes of the regular files at or below path, read with the
    // profile user's rights on the calling thread; 0 when nothing there can
    // be read or the go flag is clear. Adds to the counters and mFileList
    // and tells the delegate of each file, as the walks do.
    quint64 fastFolderSizeAtFSRef(const QString &path);

    void stopEnumeration();
    void clearData();

    QHash<QString, quint64> fileListWithSize() const;
    QStringList permissionDeniedFolders() const { return mWalker.permissionDeniedFolders(); }
    quint64 folderSize() const { return mFolderSize; }
    quint64 folderCount() const { return mFolderCount; }
    QString parentFolderPAth() const { return mWalker.parentFolderPath(); }
    bool isRootVolume() const { return mWalker.isRootVolume(); }
    // The last size walk could not take the profile user's rights, so it
    // walked nothing.
    bool walkWasRefused() const { return mWalkRefused; }

    // A file manager's alias file is a desktop-file or a link on Linux,
    // which the walk takes as what it is: no file is an alias here.
    static bool isAlias(const QString &) { return false; }

    double sleepForFolderEnum() const { return mSleepForFolderEnum; }
    void setSleepForFolderEnum(double seconds) { mSleepForFolderEnum = seconds; }
    double sleepForFileEnum() const { return mSleepForFileEnum; }
    void setSleepForFileEnum(double seconds) { mSleepForFileEnum = seconds; }
    qint64 fileCount() const { return mFileCount; }
    bool fileMultiplesInSubFolder() const { return mFileMultiplesInSubFolder; }
    void setMIsWifiDeviceDelete(bool remove) { mWifiDeviceDelete = remove; }
    bool mIsWifiDeviceDelete() const { return mWifiDeviceDelete; }

private:
    class SizeWalk;
    class CatalogueWalk;
    class LevelWalk;

    bool shouldGoOn() const;
    // Whether a walk may go on; when not, the walker stops at its next entry.
    bool walkMayGoOn();
    // Runs the file-system walker with walk as its delegate; a thread that
    // was not at background priority before is given its own back.
    void walkWith(fileSystemEnumeratorProtocol &walk, const QStringList &items);
    // A file the walker reported: counted, kept and told to the delegate
    // when it is a regular file; returns the bytes it adds.
    quint64 countFile(const QString &path, const KVFileFacts &facts);
    void recordFile(const QString &path, quint64 size);

    folderEnumeratorDelegateProtocol *mDelegate = nullptr;
    KavoraFileSystemEnumerator mWalker;
    KVProfileAccess mAccess;
    bool mHasAccess = false;
    std::atomic<bool> mWalkRefused = false;
    std::function<bool()> mStopCondition;
    std::atomic<bool> mEnumerateFolder = false;
    bool mRecordsFileList = true;
    mutable QMutex mListMutex; // mFileList: another thread may read it after a walk
    QHash<QString, quint64> mFileList;
    std::atomic<quint64> mFolderSize = 0;
    std::atomic<quint64> mFolderCount = 0;
    double mSleepForFolderEnum = 0.005;
    double mSleepForFileEnum = 0.02;
    qint64 mFileCount = 50;
    bool mFileMultiplesInSubFolder = true;
    bool mWifiDeviceDelete = false;
};

} // namespace kavora::daemon
