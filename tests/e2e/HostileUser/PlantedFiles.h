// What a hostile user puts at a name root is about to read: each thing is
// made at the path and then given to her, so that root meets it as hers.
// The helpers assert, so a caller checks HasFatalFailure() after one.
#pragma once

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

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

} // namespace PlantedFiles
