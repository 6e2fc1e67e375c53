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
    // gives nothing and is tried again on the next read. A positive limit
    // caps the bytes returned; the rest waits for the next read.
    QByteArray readNew(const QString &path, qint64 limit = -1);
    // Forgets the open file; the next read opens the path again.
    void close() { mFile.close(); }
    bool isOpen() const { return mFile.isOpen(); }

private:
    bool open(const QString &path);

    QFile mFile;
};
