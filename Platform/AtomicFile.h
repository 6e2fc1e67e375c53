#pragma once
#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

// Whole-file replacement that a reader never sees half done: the bytes go to
// a temporary file in the target's folder, are synced to disk and renamed
// over the target, and the folder is synced. When anything fails the target
// is untouched and no temporary file stays behind.
namespace AtomicFile {

// The process's file-creation mask, read without changing it (077 when it
// cannot be read, so a file is then made for its owner alone).
mode_t fileCreationMask();

// Writes data to path. A file being replaced keeps its mode and, when the
// caller is root, its owner; a new file gets 0666 less the umask and the
// owner of its folder (0644, and a passage through the folder, for a file
// every user's programs read: SharedReadable). The target's folder must
// exist. No link on the way is followed (NoFollowFolder), and a link at
// path is replaced.
bool write(const QString &path, const QByteArray &data, QString *error = nullptr);
// The same, with the new file's status as written (before its rename, which
// changes its change time only): who keeps what a file holds by its
// identity takes the identity of the file it wrote, not of what a look at
// the name finds after.
bool write(const QString &path, const QByteArray &data, struct stat *made, QString *error = nullptr);

// The same replacement, not synced to disk: a reader at the same time still
// sees the old file or the new one whole, but after a crash the name may
// hold an empty file or none. For a working file of a run (a list or an
// argument file handed to a child, a control file it polls), so a run of
// many lists does not wait for the disk once per list, and for a file its
// writer makes again from others that are synced.
bool writeWorkingFile(const QString &path, const QByteArray &data, QString *error = nullptr);
bool writeWorkingFile(const QString &path, const QByteArray &data, struct stat *made, QString *error);

// Tests: told of every replacement this process makes, with whether it was
// synced; null to stop. Set while no other thread writes.
using ReplacementWatcher = void (*)(const QString &path, bool synced);
void setReplacementWatcherForTests(ReplacementWatcher watcher);

} // namespace AtomicFile
