#include "KVIncrementalFileReader.h"

#include <fcntl.h>
#include <unistd.h>

bool KVIncrementalFileReader::open(const QString &path)
{
    if (path.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!mFile.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

QByteArray KVIncrementalFileReader::readNew(const QString &path, qint64 limit)
{
    if (!mFile.isOpen() && !open(path))
        return {};
    if (mFile.size() < mFile.pos())
        mFile.seek(0);
    return limit > 0 ? mFile.read(limit) : mFile.readAll();
}
