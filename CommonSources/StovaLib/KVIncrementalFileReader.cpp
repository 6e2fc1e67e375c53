#include "CommonSources/StovaLib/KVIncrementalFileReader.h"

#include "Platform/NoFollowFolder.h"

#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

bool KVIncrementalFileReader::open(const QString &path)
{
    if (path.isEmpty())
        return false;
    // Tools write into their user's operation folder: no link on the way is
    // followed, so root reads nothing the user put a link to.
    const QFileInfo info(path);
    const int fd = NoFollowFolder::open(info.absolutePath()).openFile(info.fileName(), O_RDONLY);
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
