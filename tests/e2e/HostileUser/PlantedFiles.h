// What a hostile user puts at a name root is about to read: each thing is
// made at the path and then given to her, so that root meets it as hers.
// The helpers assert, so a caller checks HasFatalFailure() after one.
// Beside them, what the tests that plant things read of the processes that
// meet them, and the clearing of a held stand-in's state between runs.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace PlantedFiles {

struct Owner
{
    uid_t uid;
    gid_t gid;
};

// The path itself, not what a link at it points to, becomes hers.
inline void giveTo(const QString &path, Owner owner)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), owner.uid, owner.gid), 0) << qPrintable(path);
}

// A pipe nobody writes to: a reader that opens it waits for ever.
inline void plantPipe(const QString &path, Owner owner)
{
    QFile::remove(path);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << qPrintable(path);
    giveTo(path, owner);
}

// Her link at the path to the target.
inline void plantLink(const QString &path, const QString &target, Owner owner)
{
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(target, path)) << qPrintable(path);
    giveTo(path, owner);
}

// Her link at the path to a pipe of hers at pipe.
inline void plantLinkToPipe(const QString &path, const QString &pipe, Owner owner)
{
    plantPipe(pipe, owner);
    if (::testing::Test::HasFatalFailure())
        return;
    plantLink(path, pipe, owner);
}

// A file of the given size made without writing it: it holds no block on
// the disk, however large it says it is.
inline void plantSparseFile(const QString &path, qint64 bytes, Owner owner)
{
    QFile::remove(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << qPrintable(path);
    const int sized = ::ftruncate(fd, bytes);
    ::close(fd);
    ASSERT_EQ(sized, 0) << qPrintable(path);
    giveTo(path, owner);
}

// One line of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); -1 when the
// process or the line is missing, so a caller asserts it is above 0.
inline qint64 statusKilobytes(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// A storage tool the stand-in held has ended (or never had a pid).
inline bool toolEnded(pid_t pid)
{
    return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH);
}

// The held stand-in's state folder as a fresh run finds it: no run state,
// no hold and no release of the run before.
inline void clearStandInState(const QString &folder)
{
    for (const char *name : {"state.json", "held", "release"})
        QFile::remove(folder + QLatin1Char('/') + QLatin1String(name));
}

} // namespace PlantedFiles
