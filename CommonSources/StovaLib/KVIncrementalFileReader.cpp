#include "CommonSources/StovaLib/KVIncrementalFileReader.h"

#include "Platform/NoFollowFolder.h"

bool KVIncrementalFileReader::open(const QString &path)
{
    if (path.isEmpty())
        return false;
    // Tools write into their user's operation folder: no link on the way is
    // followed, so root reads nothing the user put a link to.
    QString refusal;
    return NoFollowFolder::openFileAt(path, &mFile, &refusal, QIODevice::ReadOnly | QIODevice::Unbuffered);
}

QByteArray KVIncrementalFileReader::readNew(const QString &path, qint64 limit)
{
    if (!mFile.isOpen() && !open(path))
        return {};
    if (mFile.size() < mFile.pos())
        mFile.seek(0);
    return limit > 0 ? mFile.read(limit) : mFile.readAll();
}
