/*
 * Keeps the last start and end times of a version restore in a small text file. Marking reads the
 * record, moves one time forward and writes both back. Readers notice an event by a changed time,
 * so a mark must never repeat the old value.
 */
#include "KavoraSync/Database/SyncVersionRestoreRecord.h"

#include "Platform/AtomicFile.h"
#include "Platform/UserDatabase.h"

#include <QDateTime>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString SyncVersionRestoreRecord::file(const QString &consoleUser)
{
    const QString home = UserDatabase::homeDirectoryForUser(consoleUser);
    // An empty home must not yield a path under the root directory; read and mark both accept the
    // empty path and do nothing with it.
    return home.isEmpty() ? QString() : home + QStringLiteral("/Downloads/.version.restore");
}

SyncVersionRestoreRecord SyncVersionRestoreRecord::read(const QString &path)
{
    SyncVersionRestoreRecord record;
    QFile file(path);
    // A few dozen bytes: anything longer is not this record.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > 256)
        return record;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        // Also skips the empty piece after the final newline. A malformed line leaves its time at
        // 0 without spoiling the other.
        if (words.size() != 2)
            continue;
        bool ok = false;
        const qint64 ms = words.at(1).toLongLong(&ok);
        if (!ok || ms < 0)
            continue;
        if (words.at(0) == "started")
            record.startedMs = ms;
        else if (words.at(0) == "ended")
            record.endedMs = ms;
    }
    return record;
}

bool SyncVersionRestoreRecord::markStarted(const QString &path)
{
    return mark(path, true);
}

bool SyncVersionRestoreRecord::markEnded(const QString &path)
{
    return mark(path, false);
}

bool SyncVersionRestoreRecord::mark(const QString &path, bool started)
{
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).path()))
        return false;
    SyncVersionRestoreRecord record = read(path);
    // Always later than the time it replaces, even within one millisecond.
    qint64 &time = started ? record.startedMs : record.endedMs;
    // With 7000 stored and the clock at 7000 or earlier, the new time is 7001.
    time = std::max(QDateTime::currentMSecsSinceEpoch(), time + 1);
    const QByteArray text = "started " + QByteArray::number(record.startedMs) + "\nended " + QByteArray::number(record.endedMs) + '\n';
    return AtomicFile::write(path, text);
}
