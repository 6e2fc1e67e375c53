#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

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
    // Reads what is new, a piece of at most 1 MiB at a time, until the file
    // has no more or *taken reaches bound (*taken counts what this file gave
    // in all, for the caller's run). *past tells that the file holds more
    // than bound: a byte past it is read to see so, and the rest is not read.
    QByteArray readNewWithin(const QString &path, qint64 bound, qint64 *taken, bool *past);
    // Forgets the open file; the next read opens the path again.
    void close() { mFile.close(); }
    bool isOpen() const { return mFile.isOpen(); }

private:
    bool open(const QString &path);

    QFile mFile;
};
