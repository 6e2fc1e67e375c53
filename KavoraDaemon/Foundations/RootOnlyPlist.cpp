#include "RootOnlyPlist.h"

#include "PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString RootOnlyPlist::write(const QString &path, const QVariant &value)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("unable to make the folder of %1").arg(path);
    const QByteArray encoded = QFile::encodeName(path);
    const int descriptor = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return QStringLiteral("unable to open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    bool secured = ::fchmod(descriptor, 0600) == 0;
    if (::geteuid() == 0)
        secured = secured && ::fchown(descriptor, 0, 0) == 0;
    ::close(descriptor);
    if (!secured)
        return QStringLiteral("unable to restrict %1 to root").arg(path);
    QString error;
    if (!PropertyList::writeFile(path, value, &error))
        return error;
    return QString();
}

bool RootOnlyPlist::isTrusted(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode)
           && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
