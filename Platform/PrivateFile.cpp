#include "Platform/PrivateFile.h"

#include "Platform/NoFollowFolder.h"

#include <QFile>
#include <QFileInfo>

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
    // The new contents go into a new file made 0600 and renamed over the
    // name: an existing file is never opened, so neither a symbolic link nor
    // a hard link at the name lends its mode or owner change to another file.
    struct stat old {};
    if (::lstat(QFile::encodeName(path).constData(), &old) == 0 && !S_ISREG(old.st_mode))
        return refuse(error, S_ISLNK(old.st_mode) ? QStringLiteral("is a link") : QStringLiteral("is not a regular file"));
    const QFileInfo info(path);
    const NoFollowFolder folder = NoFollowFolder::open(info.absolutePath());
    if (!folder.isValid() || !folder.replaceFile(info.fileName(), data, true, 0600))
        return refuse(error, QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}
