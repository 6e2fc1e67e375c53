#include "Platform/FileReadability.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <vector>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool refused(int error)
{
    return error == EACCES || error == EPERM;
}

QString ownerName(uid_t uid)
{
    if (const passwd *entry = ::getpwuid(uid))
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(uid);
}

QString modeText(const struct stat &status)
{
    return QString::number(status.st_mode & 07777, 8).rightJustified(3, QLatin1Char('0'));
}

// Whether the mode bits give the user the rights asked (given as owner
// bits): the owner's, a group's the user is in, or everyone's part.
bool modeAllows(const struct stat &status, uid_t uid, mode_t ownerBits)
{
    if (status.st_uid == uid)
        return (status.st_mode & ownerBits) == ownerBits;
    const passwd *entry = ::getpwuid(uid);
    bool inGroup = false;
    if (entry) {
        int count = 64;
        std::vector<gid_t> groups(count);
        if (::getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &count) < 0) {
            groups.resize(count);
            ::getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &count);
        }
        groups.resize(std::max(count, 0));
        inGroup = std::find(groups.begin(), groups.end(), status.st_gid) != groups.end();
    }
    const mode_t bits = inGroup ? ownerBits >> 3 : ownerBits >> 6;
    return (status.st_mode & bits) == bits;
}

} // namespace

namespace FileReadability {

bool canBeRead(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status{};
    if (::stat(name.constData(), &status) != 0)
        return !refused(errno);
    const int wanted = S_ISDIR(status.st_mode) ? (R_OK | X_OK) : R_OK;
    // AT_EACCESS: the thread's fsuid is asked, not the process's real uid.
    if (::faccessat(AT_FDCWD, name.constData(), wanted, AT_EACCESS) == 0)
        return true;
    return !refused(errno);
}

QString whyUnreadable(const QString &path, uid_t uid)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status{};
    if (::stat(name.constData(), &status) != 0)
        return QStringLiteral("A folder above it is closed to you.");
    // The first folder above that the user may not enter is the cause,
    // whatever the item's own rights.
    for (QString above = QFileInfo(path).path(); above.size() > 1; above = QFileInfo(above).path()) {
        struct stat folder{};
        if (::stat(QFile::encodeName(above).constData(), &folder) == 0 && !modeAllows(folder, uid, S_IXUSR))
            return QStringLiteral("The folder %1 above it belongs to %2 and is closed to others (permissions %3).")
                .arg(above, ownerName(folder.st_uid), modeText(folder));
    }
    const mode_t wanted = S_ISDIR(status.st_mode) ? (S_IRUSR | S_IXUSR) : S_IRUSR;
    if (status.st_uid == uid)
        return QStringLiteral("You own it, but its permissions (%1) do not let you read it.").arg(modeText(status));
    if (!modeAllows(status, uid, wanted))
        return QStringLiteral("It belongs to %1, and its permissions (%2) do not let you read it.")
            .arg(ownerName(status.st_uid), modeText(status));
    return QStringLiteral("It belongs to %1, and its access list does not let you read it.").arg(ownerName(status.st_uid));
}

} // namespace FileReadability
