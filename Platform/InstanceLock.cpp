/*
 * Holds a non-blocking flock on a file for as long as the object lives. acquire() opens the file,
 * tries the lock, and only once it is granted replaces the content with its own process id, so a
 * refused copy never wipes the holder's. The destructor gives the lock up by closing the
 * descriptor.
 */
#include "Platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::~InstanceLock()
{
    if (mDescriptor >= 0)
        ::close(mDescriptor);
}

bool InstanceLock::acquire(const QString &path, QString *why)
{
    QDir().mkpath(QFileInfo(path).path());
    // Never through a link: the folder is root's, the name ours.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0) {
        *why = QStringLiteral("the lock file %1 cannot be opened: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once: the read and the close below may change errno before it is tested.
        const int error = errno;
        char holder[32] = {};
        const ssize_t got = ::pread(descriptor, holder, sizeof holder - 1, 0);
        ::close(descriptor);
        const QString pid = got > 0 ? QString::fromLatin1(holder, int(got)).trimmed() : QString();
        if (error == EWOULDBLOCK)
            *why = pid.isEmpty() ? QStringLiteral("another copy runs already (it holds %1)").arg(path)
                                 : QStringLiteral("another copy runs already (process %1 holds %2)").arg(pid, path);
        else
            *why = QStringLiteral("the lock file %1 cannot be locked: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // The id only names the holder in another copy's message: the lock
    // holds without it.
    if (::ftruncate(descriptor, 0) == 0)
        (void)::pwrite(descriptor, pid.constData(), size_t(pid.size()), 0);
    // Stored only after success, so a refused attempt leaves the destructor nothing to close.
    mDescriptor = descriptor;
    return true;
}
