#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

// Follows a file another process is writing (an engine's output or error
// file): each read returns only the bytes added since the previous one. The
// file is opened on the first read that finds it, never through a symbolic
// link; when it has become shorter than what was read, it was started afresh
// and is read again from its beginning.
class KVIncrementalFileReader
{
public:
    // Opens path when no file is open yet; a file that does not exist yet
    // gives nothing and is tried again on the next read. At most limit bytes
    // are returned (none when it is not positive); the rest waits for the
    // next read. The file lies in its writer's folder, and she may make it
    // say it holds any size: it is never read whole.
    QByteArray readNew(const QString &path, qint64 limit);
    // How a reading of pieces ended.
    enum class Pieces {
        // The file has no more for now.
        Drained,
        // stop said so before a piece: the rest waits for the next reading.
        Stopped,
        // The file holds more than bound: a byte past it was read to see
        // so, and the rest is never read.
        Past,
    };
    // Reads what is new a piece of at most piece bytes at a time, handing
    // each to take, until the file has no more, *taken reaches bound
    // (*taken counts what this file gave in all, for the caller's run) or
    // stop (when given) answers true before a piece. A caller that shares a
    // thread with others stops after its turn's share and reads on later.
    Pieces readPieces(const QString &path, qint64 piece, qint64 bound, qint64 *taken, const std::function<bool()> &stop,
                      const std::function<void(const QByteArray &bytes)> &take);
    // All that is new up to bound, read 1 MiB a piece, as one text; *past
    // tells that the file holds more than bound.
    QByteArray readNewWithin(const QString &path, qint64 bound, qint64 *taken, bool *past);
    // Forgets the open file; the next read opens the path again.
    void close() { mFile.close(); }
    bool isOpen() const { return mFile.isOpen(); }

private:
    bool open(const QString &path);

    QFile mFile;
};
