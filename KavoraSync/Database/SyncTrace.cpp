/*
 * Collects trace lines in one buffer per kind and appends them to that kind's file on a flush or
 * when the buffer grows too long. An installed writer takes the lines instead and bypasses the
 * buffers. One mutex guards the writer, paths and buffers.
 */
#include "KavoraSync/Database/SyncTrace.h"

#include "CommonSources/Utility/TRBackupProgressLogger.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace {

constexpr qsizetype kBufferLimit = 51199;

struct TraceFile
{
    QString path;
    QString buffer;
};

QMutex gTraceLock;
SyncTrace::Writer gWriter;
TraceFile gDaemon;
TraceFile gInteractive;

// Callers hold gTraceLock. Without a path the buffer is left as it is.
void writeOut(TraceFile &file)
{
    if (file.buffer.isEmpty() || file.path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(file.path).absolutePath());
    writeToFile(file.path, file.buffer);
    file.buffer.clear();
}

void write(SyncTrace::Kind kind, const QString &line, bool flush)
{
    QMutexLocker lock(&gTraceLock);
    if (gWriter) {
        // The writer is copied and called with the lock released, because the mutex is not
        // recursive: a writer that traces or calls setWriter would otherwise deadlock.
        const SyncTrace::Writer writer = gWriter;
        lock.unlock();
        writer(kind, line, flush);
        return;
    }
    TraceFile &file = kind == SyncTrace::Kind::Daemon ? gDaemon : gInteractive;
    if (file.path.isEmpty())
        return;
    file.buffer += SyncTrace::traceLine(line);
    if (flush || file.buffer.size() > kBufferLimit)
        writeOut(file);
}

} // namespace

QString SyncTrace::traceLine(const QString &text)
{
    return TRBackupProgressLogger::traceLine(text);
}

void SyncTrace::daemon(const QString &line, bool flush)
{
    write(Kind::Daemon, line, flush);
}

void SyncTrace::interactive(const QString &line, bool flush)
{
    write(Kind::Interactive, line, flush);
}

void SyncTrace::setTraceFiles(const QString &daemonTracePath, const QString &interactiveTracePath)
{
    QMutexLocker lock(&gTraceLock);
    // Buffered lines go to the old paths first; after the switch they would land in the new files.
    writeOut(gDaemon);
    writeOut(gInteractive);
    gDaemon.path = daemonTracePath;
    gInteractive.path = interactiveTracePath;
}

void SyncTrace::flush()
{
    QMutexLocker lock(&gTraceLock);
    writeOut(gDaemon);
    writeOut(gInteractive);
}

void SyncTrace::setWriter(Writer writer)
{
    QMutexLocker lock(&gTraceLock);
    gWriter = std::move(writer);
}
