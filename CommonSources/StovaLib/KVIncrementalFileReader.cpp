#include "CommonSources/StovaLib/KVIncrementalFileReader.h"

#include "Platform/NoFollowFolder.h"

#include <algorithm>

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
    return limit > 0 ? mFile.read(limit) : QByteArray();
}

QByteArray KVIncrementalFileReader::readNewWithin(const QString &path, qint64 bound, qint64 *taken, bool *past)
{
    constexpr qint64 kPiece = qint64(1) << 20;
    QByteArray bytes;
    for (QByteArray piece; *taken < bound; bytes += piece) {
        piece = readNew(path, std::min(kPiece, bound - *taken));
        if (piece.isEmpty())
            break;
        *taken += piece.size();
    }
    *past = *taken >= bound && !readNew(path, 1).isEmpty();
    return bytes;
}
