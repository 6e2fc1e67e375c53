#include "PrivateFile.h"

#include "AtomicFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool refuse(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

} // namespace

bool PrivateFile::isTrusted(const QString &path, QString *reason)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return refuse(reason, QStringLiteral("cannot be examined"));
    if (!S_ISREG(info.st_mode))
        return refuse(reason, QStringLiteral("is not a regular file"));
    if (info.st_uid != ::geteuid())
        return refuse(reason, QStringLiteral("belongs to another user"));
    if ((info.st_mode & 077) != 0)
        return refuse(reason, QStringLiteral("is open to group or others"));
    return true;
}

bool PrivateFile::write(const QString &path, const QByteArray &data, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return refuse(error, QString::fromLocal8Bit(std::strerror(errno)));
    const bool ownerOnly = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!ownerOnly)
        return refuse(error, QStringLiteral("cannot be made private"));
    return AtomicFile::write(path, data, error);
}
