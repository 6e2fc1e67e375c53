#pragma once
#include <QList>
#include <QString>

#include <sys/types.h>

// Lets a few named Linux users read the shared records (SharedReadable) of
// one of root's folders while other users get nothing. The folder gets a
// POSIX access list: each reader may list and pass it, others only pass it
// (a user's work folder below is reached with her rights). Its default
// list names no reader and gives group and others nothing: a file any
// writer makes there later, with whatever mode, is closed to others, as
// root's own files already are by its file-creation mask, and no record
// root keeps to itself (a key, a work file) becomes a reader's by being
// made there. A shared record gets the readers' read when it is written
// (NoFollowFolder::replaceFile, before its rename) and when the folder is
// shared.
//
// The lists go to the kernel as its extended attributes; no library is
// needed for them.
namespace ReaderAcl {

enum class Outcome {
    Applied,
    // The file system keeps no access lists: nothing was changed.
    Unsupported,
    // errno says why.
    Failed,
};

// An empty readers takes every named reader off: the shared records keep
// their owner's rights alone (the default list stays).
Outcome shareFolder(const QString &path, QList<uid_t> readers);

// Gives the open file the readers of the folder it lies in (its access
// list's named users), where the folder names any.
Outcome giveFolderReaders(int folderFd, int fileFd);

// The users the entry's access list (or its default list) names, sorted;
// empty where it has none. Where unread is given, it tells whether the list
// could not be read (a list that is missing or not kept by the file system
// is read as none). For the daemon's start and for tests.
QList<uid_t> namedReaders(int fd, bool defaults = false, bool *unread = nullptr);

// Whether the folder's list names a reader; a list that could not be read
// counts as one that does, so its shared records stay closed to others.
bool namesReaders(int fd);

// The kernel's form of a list: owner, named users (sorted, no repeats),
// group, mask (the widest named right) and others. For tests.
QByteArray encode(unsigned owner, const QList<uid_t> &readers, unsigned readerRights, unsigned group, unsigned other);

} // namespace ReaderAcl
