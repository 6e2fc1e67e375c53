/*
 * Builds the remote argument and lays out the private files and folders that runs of the storage
 * tool use. A secret is written under a temporary name and renamed into place, with an empty path
 * as the sign of failure. The operation folder is emptied when its paths are created; the work
 * files themselves are only named, not made.
 */
#include "CommonSources/StovaLib/StovaToolFiles.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavora::stova::StovaToolFiles {

QString remoteSpec(const QString &user, const QString &server, const QString &path)
{
    // The three-argument arg() substitutes in one pass, so a "%1" inside a path stays as it is.
    // User "Ann", server "s1" and path "/Docs" give "ann@s1::travine/Docs".
    return QStringLiteral("%1@%2::travine%3").arg(user.toLower(), server, path);
}

QString writeSecretFile(const QString &folder, const QString &name, const QString &secret)
{
    // A "/" in the name would let the calls relative to the folder's descriptor reach another
    // folder.
    if (folder.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')) || !QDir().mkpath(folder))
        return {};
    // O_NOFOLLOW refuses a folder path whose last part is a link. The descriptor keeps the later
    // steps on this same folder even if its path is changed meanwhile.
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return {};
    const QByteArray finalName = QFile::encodeName(name);
    const QByteArray temporary = finalName + ".new";
    bool written = false;
    struct stat info;
    // Nothing is written unless the folder belongs to the effective user and its mode could be set
    // to owner only.
    if (::fstat(folderFd, &info) == 0 && info.st_uid == ::geteuid() && ::fchmod(folderFd, 0700) == 0) {
        // A leftover of an earlier run (or a planted link) goes first; the
        // file is then made here and now, or not at all.
        ::unlinkat(folderFd, temporary.constData(), 0);
        const int fd = ::openat(folderFd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const QByteArray bytes = secret.toUtf8();
            // The byte counts must match, so a short write counts as a failure and the file under
            // the final name is left as it was.
            written = ::fchmod(fd, 0600) == 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
            // close stands first in the expression so that the descriptor is released even after a
            // failed write; its own error also prevents the rename.
            written = ::close(fd) == 0 && written;
            // The rename stays within one folder and replaces the old file in one step, so a
            // reader finds either the old secret or the whole new one.
            written = written && ::renameat(folderFd, temporary.constData(), folderFd, finalName.constData()) == 0;
            if (!written)
                ::unlinkat(folderFd, temporary.constData(), 0);
        }
    }
    ::close(folderFd);
    return written ? QDir(folder).filePath(name) : QString();
}

OperationPaths OperationPaths::create(const QString &applicationFolder, const QString &kind)
{
    OperationPaths paths;
    paths.folder = QStringLiteral("%1/Operation/%2").arg(applicationFolder, kind);
    // Deletes the work files of any run of the same kind, so create must not be called while such
    // a run still uses them.
    QDir(paths.folder).removeRecursively();
    QDir().mkpath(paths.folder);
    ::chmod(QFile::encodeName(paths.folder).constData(), 0700);
    paths.setFile = paths.folder + QStringLiteral("/File");
    paths.sourceA = paths.folder + QStringLiteral("/SourceA");
    paths.sourceB = paths.folder + QStringLiteral("/SourceB");
    paths.errorA = paths.folder + QStringLiteral("/ErrorA");
    paths.errorB = paths.folder + QStringLiteral("/ErrorB");
    paths.throttle = paths.folder + QStringLiteral("/TRThrottle");
    paths.cancel = paths.folder + QStringLiteral("/intCancel");
    return paths;
}

} // namespace kavora::stova::StovaToolFiles
