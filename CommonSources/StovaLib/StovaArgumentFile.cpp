#include "CommonSources/StovaLib/StovaArgumentFile.h"

#include "Platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool StovaArgumentFile::isSecretArgument(const QString &argument)
{
    return argument.startsWith(QLatin1String("--password-file=")) || argument.startsWith(QLatin1String("--pvt-key="));
}

QString StovaArgumentFile::traceText(const QStringList &arguments)
{
    QStringList shown;
    for (const QString &argument : arguments)
        if (!isSecretArgument(argument) && !argument.startsWith(QLatin1String("--proxy=")))
            shown.append(argument);
    return shown.join(QLatin1Char(' '));
}

QByteArray StovaArgumentFile::content(const QStringList &toolArguments)
{
    QStringList lines;
    for (const QString &argument : toolArguments)
        if (!isSecretArgument(argument))
            lines << argument;
    return lines.join(QLatin1Char('\n')).toUtf8();
}

namespace {
bool holdsLineBreak(const QStringList &toolArguments)
{
    return std::any_of(toolArguments.cbegin(), toolArguments.cend(), [](const QString &argument) {
        return !StovaArgumentFile::isSecretArgument(argument)
               && (argument.contains(QLatin1Char('\n')) || argument.contains(QLatin1Char('\r')));
    });
}

QString firstStartingWith(const QStringList &arguments, const QString &prefix)
{
    for (const QString &argument : arguments)
        if (argument.startsWith(prefix))
            return argument;
    return QString();
}
} // namespace

bool StovaArgumentFile::write(const QStringList &toolArguments, const QString &path, QString *error)
{
    // One argument a line: an argument with a line break (a name taken from
    // a user's file, say) would reach the tool as two, the second of that
    // user's choosing.
    if (holdsLineBreak(toolArguments)) {
        if (error)
            *error = QStringLiteral("an argument holds a line break; the argument file %1 was not written").arg(path);
        return false;
    }
    const bool existed = QFile::exists(path);
    // A working file of one run: a crash ends the run, so nothing waits for
    // the disk to hold it.
    if (!AtomicFile::writeWorkingFile(path, content(toolArguments), error))
        return false;
    if (!existed)
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

StovaArgumentFile::Writer StovaArgumentFile::plainWriter()
{
    return [](const QStringList &toolArguments, const QString &path) { return write(toolArguments, path); };
}

StovaArgumentFile::Writer StovaArgumentFile::defaultWriter()
{
    if (::geteuid() != 0)
        return plainWriter();
    return [](const QStringList &, const QString &) { return false; };
}

QStringList StovaArgumentFile::commandLine(const QString &passwordArg, const QString &pvtKeyArg, const QString &filePath)
{
    if (passwordArg.isEmpty() && pvtKeyArg.isEmpty())
        return {utf8CommandArgument(filePath)};
    return {passwordArg, pvtKeyArg, utf8CommandArgument(filePath)};
}

QString StovaArgumentFile::utf8CommandArgument(const QString &filePath)
{
    return QStringLiteral("--utf8-cmd=%1").arg(filePath);
}

bool StovaArgumentFile::carriesProxyCredentials(const QString &argument)
{
    static const QString option = QStringLiteral("--proxy=");
    if (!argument.startsWith(option))
        return false;
    // "user:password@host:port"; none is ":@host:port" (or nothing at all).
    const qsizetype at = argument.lastIndexOf(QLatin1Char('@'));
    return at > option.size() && argument.mid(option.size(), at - option.size()) != QLatin1String(":");
}

namespace {
constexpr char kRunFilePrefix[] = "kavora-tool-";
// A file just made is locked a moment after it appears; one younger than
// this is left to the run making it.
constexpr qint64 kStaleAfterSeconds = 60;
} // namespace

StovaArgumentFile::RunFile::RunFile()
{
    static std::once_flag swept;
    std::call_once(swept, [] { sweepStale(folder(false), kStaleAfterSeconds); });
}

namespace {

// A folder of this user's own that no one else may enter, reached as named
// (not a link).
bool isPrivateFolder(const QString &path)
{
    struct stat status{};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
           && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

// Her runtime folder when it is a private one of hers, else empty.
QString privateRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime))
        return {};
    // Only a folder of this user's own that no one else may enter: in one
    // another user can write to (a root program started with her session's
    // variable names hers), she could put a file of her own in the place of
    // the run's, and the tool would take its options from her.
    return isPrivateFolder(runtime) ? runtime : QString();
}

// The folder this process made for itself in the temporary folder; it goes
// with the process when nothing is left in it.
struct MadeFolder
{
    QMutex lock;
    QString path;
    ~MadeFolder() { leave(); }
    // Removed only when empty: what is still in it is another run's.
    void leave()
    {
        if (!path.isEmpty())
            ::rmdir(QFile::encodeName(path).constData());
        path.clear();
    }
};

} // namespace

QString StovaArgumentFile::RunFile::folder(bool forAnotherUser)
{
    const QString runtime = forAnotherUser ? QString() : privateRuntimeFolder();
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

QString StovaArgumentFile::RunFile::privateFolder()
{
    if (const QString runtime = privateRuntimeFolder(); !runtime.isEmpty())
        return runtime;
    // A name of the shared temporary folder another user could make first
    // (her folder, or a link): this one is made afresh under a name no one
    // holds, and checked again at each use (a cleaner may have taken it).
    static MadeFolder made;
    const QMutexLocker locker(&made.lock);
    // The stored folder serves only while it is still in the temporary folder
    // in force now (the variable naming that one may have changed since); one
    // of ours left behind in another goes as it would at exit.
    const bool ours = !made.path.isEmpty() && isPrivateFolder(made.path);
    if (ours && QFileInfo(made.path).path() == QDir::tempPath())
        return made.path;
    if (ours)
        made.leave();
    made.path.clear();
    const QString prefix = QStringLiteral("kavora-%1-").arg(::geteuid());
    // An earlier session's folder is taken again, so that what a crashed one
    // left in its work folders goes before the next run. Only she (or root)
    // can have made a folder of hers that no one else may enter.
    QStringList earlier = QDir(QDir::tempPath()).entryList({prefix + QLatin1Char('*')},
                                                           QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    earlier.sort();
    for (const QString &entry : std::as_const(earlier)) {
        const QString path = QDir::tempPath() + QLatin1Char('/') + entry;
        if (entry.size() == prefix.size() + 6 && isPrivateFolder(path)) {
            made.path = path;
            return made.path;
        }
    }
    QByteArray name = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(name.data()))
        return {};
    made.path = QFile::decodeName(name);
    return isPrivateFolder(made.path) ? made.path : QString();
}

int StovaArgumentFile::RunFile::sweepStale(const QString &folder, qint64 minimumAgeSeconds)
{
    const QByteArray path = QFile::encodeName(folder);
    const int dirFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    const uid_t me = ::geteuid();
    const time_t now = ::time(nullptr);
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, kRunFilePrefix, sizeof kRunFilePrefix - 1) != 0)
            continue;
        // Opened without following a link, without blocking on a fifo; a
        // name hard-linked to a file of elsewhere is not one a run made.
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened{};
        struct stat named{};
        // The lock is held by a live run's runner; a crashed one's went with it.
        const bool stale = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == me && opened.st_nlink == 1
                           && now - opened.st_mtime >= minimumAgeSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0
                           && ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0
                           && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
        if (stale && ::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

void StovaArgumentFile::RunFile::release()
{
    mFile.reset();
}

StovaArgumentFile::RunFile::~RunFile() = default;
StovaArgumentFile::RunFile::RunFile(RunFile &&) noexcept = default;
StovaArgumentFile::RunFile &StovaArgumentFile::RunFile::operator=(RunFile &&) noexcept = default;

std::optional<QStringList> StovaArgumentFile::RunFile::commandLine(const QStringList &toolArguments,
                                                                   const std::optional<Owner> &owner, QString *error)
{
    mFile.reset();
    if (std::none_of(toolArguments.cbegin(), toolArguments.cend(), carriesProxyCredentials))
        return toolArguments;
    const auto refuse = [error](const QString &reason) {
        if (error)
            *error = QStringLiteral("the storage tool's argument file cannot be written: %1").arg(reason);
        return std::nullopt;
    };
    if (holdsLineBreak(toolArguments))
        return refuse(QStringLiteral("an argument holds a line break"));
    auto file = std::make_unique<QTemporaryFile>(
        QDir(folder(owner.has_value())).filePath(QLatin1String(kRunFilePrefix) + QStringLiteral("XXXXXX")));
    if (!file->open())
        return refuse(file->errorString());
    // Tells a sweep by another of her programs that this run lives.
    if (::flock(file->handle(), LOCK_EX | LOCK_NB) != 0)
        return refuse(QString::fromLocal8Bit(::strerror(errno)));
    const QByteArray text = content(toolArguments);
    if (file->write(text) != text.size() || !file->flush())
        return refuse(file->errorString());
    // The tool of another user reads it; no one else may.
    if (owner && ::fchown(file->handle(), owner->uid, owner->gid) != 0)
        return refuse(QString::fromLocal8Bit(::strerror(errno)));
    const QString path = file->fileName();
    mFile = std::move(file);
    return StovaArgumentFile::commandLine(firstStartingWith(toolArguments, QStringLiteral("--password-file=")),
                                          firstStartingWith(toolArguments, QStringLiteral("--pvt-key=")), path);
}
