// A large file some program holds open for writing waits for the writer's
// close; nothing else is held, and no file is held for longer than the
// longest hold.
#include "KavoraSync/Engine/SyncFilesInWriting.h"
#include "tests/Support/TestFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <thread>

#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kLarge = SyncFilesInWriting::kCheckedFromBytes;

class FilesInWriting : public ::testing::Test
{
public:
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Opens the file as a writer would and keeps it open until the case ends.
    void keepOpen(const QString &file, QIODevice::OpenMode mode)
    {
        auto opened = std::make_unique<QFile>(file);
        ASSERT_TRUE(opened->open(mode)) << file.toStdString();
        held.push_back(std::move(opened));
    }

    QTemporaryDir dir;
    std::vector<std::unique_ptr<QFile>> held;
};

TEST_F(FilesInWriting, OnlyAFileOpenForWritingIsHeld)
{
    using Writing = SyncFilesInWriting::Writing;
    const struct
    {
        const char *row;
        std::function<QString(FilesInWriting &)> make;
        Writing writing;
    } cases[] = {
        {"written and closed",
         [](FilesInWriting &t) {
             TestFiles::write(t.path("closed.bin"), "whole");
             return t.path("closed.bin");
         },
         Writing::No},
        {"open for writing",
         [](FilesInWriting &t) {
             t.keepOpen(t.path("open.bin"), QIODevice::WriteOnly);
             return t.path("open.bin");
         },
         Writing::Yes},
        {"open for reading and writing",
         [](FilesInWriting &t) {
             TestFiles::write(t.path("both.bin"), "x");
             t.keepOpen(t.path("both.bin"), QIODevice::ReadWrite);
             return t.path("both.bin");
         },
         Writing::Yes},
        {"open for appending",
         [](FilesInWriting &t) {
             TestFiles::write(t.path("log.txt"), "x");
             t.keepOpen(t.path("log.txt"), QIODevice::Append);
             return t.path("log.txt");
         },
         Writing::Yes},
        {"open for reading only",
         [](FilesInWriting &t) {
             TestFiles::write(t.path("read.bin"), "x");
             t.keepOpen(t.path("read.bin"), QIODevice::ReadOnly);
             return t.path("read.bin");
         },
         Writing::No},
        {"gone", [](FilesInWriting &t) { return t.path("gone.bin"); }, Writing::Unknown},
        {"a link to a file open for writing",
         [](FilesInWriting &t) {
             t.keepOpen(t.path("target.bin"), QIODevice::WriteOnly);
             QFile::link(t.path("target.bin"), t.path("link.bin"));
             return t.path("link.bin");
         },
         Writing::Unknown},
        {"a folder", [](FilesInWriting &t) { return t.dir.path(); }, Writing::Unknown},
    };
    for (const auto &c : cases) {
        const QString file = c.make(*this);
        EXPECT_EQ(SyncFilesInWriting::openForWriting(file), c.writing) << c.row;
        SyncFilesInWriting inWriting;
        EXPECT_EQ(inWriting.holdsBack(file, kLarge, 0), c.writing == Writing::Yes) << c.row;
        // A small file is sent as it is, open or not.
        EXPECT_FALSE(inWriting.holdsBack(file, kLarge - 1, 0)) << c.row;
        held.clear();
        // Closed: it goes.
        EXPECT_FALSE(inWriting.holdsBack(file, kLarge, 1)) << c.row;
    }
}

// A writer that never closes (a log) holds its file back only for the
// longest hold, counted from the first time it was held; once closed and
// opened again, the count starts again.
TEST_F(FilesInWriting, AFileKeptOpenGoesAfterTheLongestHold)
{
    constexpr qint64 longest = SyncFilesInWriting::kLongestHoldMs;
    const QString file = path("recording.bin");
    SyncFilesInWriting inWriting;
    keepOpen(file, QIODevice::WriteOnly);
    EXPECT_TRUE(inWriting.holdsBack(file, kLarge, 1000));
    EXPECT_TRUE(inWriting.holdsBack(file, kLarge, 1000 + longest - 1));
    EXPECT_FALSE(inWriting.holdsBack(file, kLarge, 1000 + longest));
    EXPECT_FALSE(inWriting.holdsBack(file, kLarge, 1000 + 2 * longest));
    held.clear();
    EXPECT_FALSE(inWriting.holdsBack(file, kLarge, 1000 + 2 * longest));
    keepOpen(file, QIODevice::WriteOnly);
    EXPECT_TRUE(inWriting.holdsBack(file, kLarge, 1000 + 3 * longest));
}

// A file renamed or deleted while held leaves no hold behind: once past the
// longest hold, a look at any other file forgets it, so that a new file
// written under the old name is held from its own start. A file still kept
// open at its name past the longest hold is not forgotten: it goes up as it
// is, not held once more.
TEST_F(FilesInWriting, AHoldOfAFileGoneFromItsNameIsForgotten)
{
    constexpr qint64 longest = SyncFilesInWriting::kLongestHoldMs;
    const struct
    {
        const char *row;
        std::function<void(const QString &)> leave;
    } cases[] = {
        {"renamed while held", [](const QString &file) { ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".moved"))); }},
        {"deleted while held", [](const QString &file) { ASSERT_TRUE(QFile::remove(file)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        const QString file = path("take.bin");
        const QString log = path("kept.log");
        const QString other = path("other.bin");
        TestFiles::write(other, "x");
        SyncFilesInWriting inWriting;
        keepOpen(file, QIODevice::WriteOnly);
        keepOpen(log, QIODevice::WriteOnly);
        EXPECT_TRUE(inWriting.holdsBack(file, kLarge, 0));
        EXPECT_TRUE(inWriting.holdsBack(log, kLarge, 0));
        c.leave(file);
        EXPECT_FALSE(inWriting.holdsBack(other, kLarge, longest));
        // A new file at the old name, open for writing.
        keepOpen(file, QIODevice::WriteOnly);
        EXPECT_TRUE(inWriting.holdsBack(file, kLarge, longest + 1));
        EXPECT_FALSE(inWriting.holdsBack(log, kLarge, longest + 1));
        held.clear();
        QFile::remove(file);
        QFile::remove(file + QStringLiteral(".moved"));
        QFile::remove(log);
    }
}

// The check holds a lease for a moment: a writer that opens the file while
// it is held breaks it, and the engine, told by a signal, goes on. The
// writer opens without blocking, so an open refused with EWOULDBLOCK is one
// that met a held lease and had the kernel signal this process: the checks
// go on until that has happened, and the process is still here.
TEST_F(FilesInWriting, AWriterOpeningTheFileDuringTheCheckLeavesTheEngineRunning)
{
    const QString file = path("busy.bin");
    TestFiles::write(file, "x");
    std::atomic<bool> stop = false;
    std::atomic<int> broken = 0;
    std::thread writer([&] {
        while (!stop) {
            const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            else if (errno == EWOULDBLOCK)
                ++broken;
        }
    });
    qint64 checks = 0;
    QElapsedTimer waited;
    waited.start();
    // A guard, not a measure: the first break comes within a few thousand
    // checks.
    while (broken == 0 && waited.elapsed() < 60000) {
        SyncFilesInWriting::openForWriting(file);
        ++checks;
    }
    stop = true;
    writer.join();
    ASSERT_GT(broken.load(), 0) << "no open met a held lease in " << checks << " checks";
    EXPECT_EQ(SyncFilesInWriting::openForWriting(file), SyncFilesInWriting::Writing::No);
}

} // namespace
