#include "LogFileOwnership.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void takeOwnerOf(const QString &item, const QString &folder, mode_t mode)
{
    const QByteArray itemPath = QFile::encodeName(item);
    ::chmod(itemPath.constData(), mode);
    struct stat owner;
    if (::geteuid() == 0 && ::stat(QFile::encodeName(folder).constData(), &owner) == 0)
        [[maybe_unused]] int ignored = ::lchown(itemPath.constData(), owner.st_uid, owner.st_gid);
}

} // namespace

bool LogFileOwnership::makeFolder(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    if (clean.isEmpty())
        return false;
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).path();
    if (parent == clean || !makeFolder(parent))
        return false;
    if (!QDir().mkdir(clean) && !QFileInfo(clean).isDir())
        return false;
    takeOwnerOf(clean, parent, 0700);
    return true;
}

void LogFileOwnership::adoptFolderOwner(const QString &file)
{
    takeOwnerOf(file, QFileInfo(file).path(), 0600);
}
