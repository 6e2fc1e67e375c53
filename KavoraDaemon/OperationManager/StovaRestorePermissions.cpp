/*
 * Strips the set-id bits and the group's and others' write bits from restored files and folders,
 * each through its own descriptor and with the profile's user's rights, and counts the changes.
 */
#include "KavoraDaemon/OperationManager/StovaRestorePermissions.h"

#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/KVProfileAccess.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StovaRestorePermissions {

namespace {

bool leastMode(const QString &path)
{
    // O_NONBLOCK keeps the open from waiting when a pipe without a writer bears the name.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    bool changed = false;
    // A stored 04775 becomes 0755. An item without dropped bits is left alone, so a path listed
    // twice counts once.
    if (::fstat(fd, &status) == 0 && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) && (status.st_mode & kDroppedBits))
        changed = ::fchmod(fd, status.st_mode & 07777 & ~mode_t(kDroppedBits)) == 0;
    ::close(fd);
    return changed;
}

} // namespace

int changeRestoreLocationPermission(const QString &profile, const QString &location, const QStringList &files)
{
    if (files.isEmpty() || location.isEmpty())
        return 0;
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive())
        return 0;
    const QString root = QDir::cleanPath(location);
    int changed = 0;
    for (const QString &file : files) {
        // cleanPath works on the text alone: below /r, the entry /r/../etc becomes /etc and is
        // passed over.
        const QString path = QDir::cleanPath(file);
        // Only what lies below the location is the restore's.
        if (path != root && !KVStringExtensions::isChildOfFolder(root, path))
            continue;
        changed += leastMode(path) ? 1 : 0;
    }
    return changed;
}

} // namespace StovaRestorePermissions
