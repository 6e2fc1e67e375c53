#include "PrivateFile.h"

#include <QFile>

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
