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

KVIncrementalFileReader::Pieces KVIncrementalFileReader::readPieces(const QString &path, qint64 piece, qint64 bound,
                                                                    qint64 *taken, const std::function<bool()> &stop,
                                                                    const std::function<void(const QByteArray &bytes)> &take)
{
    if (piece <= 0)
        return Pieces::Drained;
    while (*taken < bound) {
        if (stop && stop())
            return Pieces::Stopped;
        const qint64 asked = std::min(piece, bound - *taken);
        const QByteArray bytes = readNew(path, asked);
        *taken += bytes.size();
        if (!bytes.isEmpty())
            take(bytes);
        if (bytes.size() < asked)
            return Pieces::Drained;
    }
    // At the bound nothing more is taken: a file that stood exactly at it
    // and grew since is refused, not read.
    return readNew(path, 1).isEmpty() ? Pieces::Drained : Pieces::Past;
}

QByteArray KVIncrementalFileReader::readNewWithin(const QString &path, qint64 bound, qint64 *taken, bool *past)
{
    constexpr qint64 kPiece = qint64(1) << 20;
    QByteArray bytes;
    *past = readPieces(path, kPiece, bound, taken, {}, [&bytes](const QByteArray &piece) { bytes += piece; }) == Pieces::Past;
    return bytes;
}
