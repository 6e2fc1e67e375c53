#include "KavoraDaemon/Foundations/RootOnlyPlist.h"

#include "Platform/PrivateFile.h"

#include "Platform/PropertyList.h"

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
    QString error;
    if (!PrivateFile::write(path, PropertyList::toXml(value), &error))
        return QStringLiteral("unable to write %1: %2").arg(path, error);
    return QString();
}

bool RootOnlyPlist::isTrusted(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode)
           && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
