/*
 * Publishes the daemon's port in a folder it first checks to be its own, and removes the file
 * again on withdrawal. Owner and mode are read from the opened folder, and the file is replaced
 * through that same handle, so checks and write concern one folder even if the path changes
 * meanwhile.
 */
#include "KavoraDaemon/Core/KVChannelPortFile.h"

#include "Platform/NoFollowFolder.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool KVChannelPortFile::publish(quint16 port, QString *error)
{
    const QFileInfo file(mPath);
    const QString folderPath = file.path();
    // The folders above the run folder are the system's (/run).
    QDir().mkpath(QFileInfo(folderPath).path());
    // A folder that exists already passes here and is judged by the checks below. The umask can
    // narrow the mode of a new one, for example 077 leaves 0700, which the later fchmod widens.
    if (::mkdir(QFile::encodeName(folderPath).constData(), 0755) != 0 && errno != EEXIST) {
        *error = QStringLiteral("the folder %1 cannot be made: %2").arg(folderPath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const NoFollowFolder folder = NoFollowFolder::open(folderPath);
    struct stat status = {};
    if (!folder.isValid() || ::fstat(folder.fd(), &status) != 0) {
        *error = QStringLiteral("the folder %1 is not a folder of its own").arg(folderPath);
        return false;
    }
    if (status.st_uid != ::geteuid()) {
        *error = QStringLiteral("the folder %1 belongs to uid %2, not to the daemon").arg(folderPath).arg(status.st_uid);
        return false;
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *error = QStringLiteral("the folder %1 may be written by others (mode %2)").arg(folderPath).arg(status.st_mode & 07777, 4, 8,
                                                                                                         QLatin1Char('0'));
        return false;
    }
    // Every user's programs read the port: the folder lets them in.
    if ((status.st_mode & 07777) != 0755 && ::fchmod(folder.fd(), 0755) != 0) {
        *error = QStringLiteral("the folder %1 cannot be opened to readers").arg(folderPath);
        return false;
    }
    const bool asRoot = ::geteuid() == 0;
    if (!folder.replaceFile(file.fileName(), PropertyList::toXml(QVariantMap{{QStringLiteral("port"), qlonglong(port)}}), true, 0644,
                            asRoot ? 0 : uid_t(-1), asRoot ? 0 : gid_t(-1))) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(mPath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Set only once the file is in place: after a failed first publish, withdraw finds 0 and
    // touches nothing.
    mPublished = port;
    return true;
}

void KVChannelPortFile::withdraw()
{
    if (mPublished == 0)
        return;
    // A daemon started after this one (a restart that overlapped) named its
    // own port there: that file is the new daemon's.
    const quint16 named = quint16(PropertyList::readFile(mPath).toMap().value(QStringLiteral("port")).toLongLong());
    // A file without a port reads as 0, which cannot match here. Clearing the field afterwards
    // makes the destructor's withdraw harmless after an explicit one.
    if (named == mPublished)
        ::unlink(QFile::encodeName(mPath).constData());
    mPublished = 0;
}
