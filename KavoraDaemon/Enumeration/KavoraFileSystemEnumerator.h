#pragma once
#include "KavoraDaemon/Enumeration/KVFileCheckThreads.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/Enumeration/fileSystemEnumeratorProtocol.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

#include <dirent.h>
#include <sys/types.h>

// Walks the items of a backup set on disk and reports every file to its
// delegate, which decides what is left out and what is done with each file.
//
// The walk runs on the calling thread and every callback comes on it. It
// reads with the file rights of the profile's Linux user (KVProfileAccess):
// what that user cannot read is reported as failed or, for folders, kept in
// permissionDeniedFolders; an unknown user or one the daemon cannot act as
// gets every item refused. Symbolic links are never followed (a link is
// reported as an entry of its own), trash folders and the kernel's pseudo
// file systems (/proc, /sys, /dev and their kind wherever mounted) are never
// entered, and a walk of "/" keeps off mounted volumes. Entries come depth
// first; a folder is read kEntriesPerBatch entries at a time, each batch in
// byte order of the names, so a folder of millions of entries costs no more
// memory than one batch per open folder. The per-file checks of a batch
// run on the walk's thread and two helper threads with the same rights
// (KVFileCheckThreads); every callback still comes on the walk's thread, in
// the batch's order.
//
// The walk never pauses: the thread that runs it works at background
// priority (BackgroundPriority). The stop flag is the only field another
// thread may set.
class KavoraFileSystemEnumerator
{
public:
    static constexpr size_t kEntriesPerBatch = 4096;
    // Threads besides the walk's own that check the files of a batch.
    static constexpr int kCheckHelpers = 2;

    KavoraFileSystemEnumerator() = default;

    void setDelegate(fileSystemEnumeratorProtocol *delegate) { mDelegate = delegate; }
    fileSystemEnumeratorProtocol *delegate() const { return mDelegate; }
    // Whose rights the walk reads with; set before enumerateSet.
    void setProfileAccess(const KVProfileAccess &access) { mAccess = access; }
    KVProfileAccess profileAccess() const { return mAccess; }

    // Walks the items in order and returns when done or stopped; ends with
    // didEndEnumeration. Starts with a clear stop flag and an empty
    // permissionDeniedFolders.
    void enumerateSet(const QStringList &items);
    // Sets the stop flag and says so in the interactive trace.
    void stopEnumeration();
    void setShouldStopEnumeration(bool stop) { mShouldStopEnumeration = stop; }
    bool shouldStopEnumeration() const { return mShouldStopEnumeration; }

    // Folders the profile's user could not open, readable after the walk.
    QStringList permissionDeniedFolders() const { return mPermissionDeniedFolders; }
    void clearData() { mPermissionDeniedFolders.clear(); }

    // Whether the path is a trash folder or lies in one (the desktop's,
    // a volume's, or one of disks formatted elsewhere).
    static bool isTrashPath(const QString &path);

    QString parentFolderPath() const { return mParentFolderPath; }
    bool isRootVolume() const { return mIsRootVolume; }

private:
    // An open folder of the walk with its current batch of entries, names
    // in byte order.
    struct Folder
    {
        int fd;
        DIR *stream; // owns fd once opened
        QString path;
        dev_t device;
        std::vector<QByteArray> names;
        std::vector<unsigned char> types; // DT_* of dirent.h; DT_UNKNOWN when unreadable
        std::vector<int> openErrors;      // errno of opening each file as the profile user, 0 when it opens
        std::vector<KVFileFacts> facts;   // of each file that opened, and of each link
        size_t next;
        bool ended; // the stream has no more entries
    };

    void initializeEnumeration();
    void enumerateItem(const QString &item);
    void enumerateFolder(const QString &item);
    // name by value: opening a subfolder may move the folder that holds it.
    void handleEntry(std::vector<Folder> &stack, QByteArray name, unsigned char type, int openError,
                     const KVFileFacts &facts);
    // The folder's next batch, read with the user's rights; false at its end.
    bool readBatch(Folder &folder);
    // 0 or the error that ended the reading early; the caller holds the
    // user's rights.
    int readEntries(Folder &folder);
    // Reports a batch cut short and marks the folder's end.
    void endBatch(Folder &folder, int error);
    static void closeFolder(Folder &folder);
    void handleFolderEntry(std::vector<Folder> &stack, int folderFd, dev_t device, const QByteArray &name,
                           const QString &path);
    void handleFileEntry(const QByteArray &name, unsigned char type, int openError, const KVFileFacts &facts,
                         const QString &path);
    // Opens the folder with the user's rights and pushes it with its first
    // batch (its entries are read batch by batch); false when it was refused, failed or lies on a
    // pseudo file system.
    bool openFolder(std::vector<Folder> &stack, int parentFd, const QByteArray &name, const QString &path,
                    dev_t parentDevice);
    // Opens a regular file and closes it again, with the rights in force.
    static int openErrorOf(int folderFd, const QByteArray &name, unsigned char type, KVFileFacts &facts);
    // Why the file cannot be backed up for the user; empty when it can.
    // gone is set when it vanished meanwhile.
    QString refusalForFile(unsigned char type, int openError, bool &gone) const;
    void failUnlessExcluded(const QString &path, const QString &reason);
    void failItem(const QString &path, const QString &reason);

    fileSystemEnumeratorProtocol *mDelegate = nullptr;
    KVProfileAccess mAccess;
    std::atomic<bool> mShouldStopEnumeration = false;
    QString mParentFolderPath;
    bool mIsRootVolume = false;
    QStringList mPermissionDeniedFolders;
    QStringList mVolumeMountPoints; // read at each start, used in a walk of "/"
    std::unique_ptr<KVFileCheckThreads> mCheckThreads; // during a walk
};
