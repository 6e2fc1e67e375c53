// The upload looks at every listed file through a handle on its folder, and
// opens it through the same one; the answers must be those of stat, lstat
// and open on the whole path, whichever folder the previous file was in.
#include "StandIns/stova/StandInFolderLook.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Answer
{
    bool found = false;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
};

Answer whole(const std::string &path, bool followLink)
{
    struct stat info;
    if ((followLink ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0)
        return {};
    return {true, info.st_ino, info.st_mode, info.st_size};
}

Answer through(StandInFolderLook &look, const std::string &path, bool followLink)
{
    struct stat info;
    if (!look.look(path, followLink, &info))
        return {};
    return {true, info.st_ino, info.st_mode, info.st_size};
}

// What open gives: the file's inode, or the error.
struct Opened
{
    ino_t inode = 0;
    int error = 0;
    bool operator==(const Opened &) const = default;
};

Opened opened(int file)
{
    if (file < 0)
        return {0, errno};
    struct stat info;
    const Opened result{::fstat(file, &info) == 0 ? info.st_ino : 0, 0};
    ::close(file);
    return result;
}

} // namespace

TEST(StandInFolderLookTest, AnswersAsStatAndLstatOnTheWholePath)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QDir root(temporary.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("one/deeper")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("two")));
    for (const QString &name : {QStringLiteral("one/a"), QStringLiteral("one/deeper/b"), QStringLiteral("two/a")}) {
        QFile file(root.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8()); // a different size for each
    }
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("one/a")), root.filePath(QStringLiteral("two/to-file"))));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("one")), root.filePath(QStringLiteral("two/to-folder"))));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("gone")), root.filePath(QStringLiteral("two/broken"))));

    const std::string base = temporary.path().toStdString();
    // Files of alternating folders, so that a handle kept for the wrong
    // folder, or an answer of the previous file, would show.
    const std::vector<std::string> paths = {
        base + "/one/a", base + "/two/a", base + "/one/deeper/b", base + "/one/a", base + "/two/to-file",
        base + "/two/to-folder", base + "/two/to-folder/a", base + "/two/broken", base + "/two/missing",
        base + "/gone/a", base + "/one/a/below-a-file", base + "/one/deeper", base + "/one/", base + "/one/.",
        base + "/one/deeper/..", "/", "/tmp", base.substr(1) + "/one/a",
    };
    for (const bool followLink : {false, true}) {
        StandInFolderLook look;
        for (const std::string &path : paths) {
            const Answer expected = whole(path, followLink);
            const Answer seen = through(look, path, followLink);
            EXPECT_EQ(seen.found, expected.found) << path << (followLink ? " (stat)" : " (lstat)");
            EXPECT_EQ(seen.inode, expected.inode) << path;
            EXPECT_EQ(seen.mode, expected.mode) << path;
            EXPECT_EQ(seen.size, expected.size) << path;
            // Opened as a file is read (a link followed or refused as the flags say).
            const int flags = O_RDONLY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
            const Opened wanted = opened(::open(path.c_str(), flags));
            EXPECT_EQ(opened(look.open(path, flags)), wanted) << path << (followLink ? "" : " (not following)");
        }
    }
}

// Between the upload's look at a regular file and its open, the user may
// put a link or a pipe in its place: the open refuses the link (rather than
// storing its target's bytes under the file's name) and does not wait for a
// writer to the pipe (which would hold the whole run).
TEST(StandInFolderLookTest, OpensTheFileAsSeenNotWhatWasSwappedIn)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const std::string base = temporary.path().toStdString();
    const std::string path = base + "/file";
    const std::string other = base + "/other";
    for (const std::string &name : {path, other}) {
        QFile file(QString::fromStdString(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
    }
    struct Swap
    {
        const char *what;
        bool (*make)(const std::string &path, const std::string &other);
        int error; // 0: opened, and nothing to read
    };
    const Swap swaps[] = {
        {"a link to another file", [](const std::string &p, const std::string &o) { return ::symlink(o.c_str(), p.c_str()) == 0; }, ELOOP},
        {"a pipe with no writer", [](const std::string &p, const std::string &) { return ::mkfifo(p.c_str(), 0600) == 0; }, 0},
    };
    for (const Swap &swap : swaps) {
        StandInFolderLook look;
        struct stat info;
        ::unlink(path.c_str());
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
        file.close();
        ASSERT_TRUE(look.look(path, false, &info)) << swap.what;
        ASSERT_TRUE(S_ISREG(info.st_mode));
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ASSERT_TRUE(swap.make(path, other)) << swap.what;
        const int in = look.openSeen(path);
        const int error = in < 0 ? errno : 0;
        EXPECT_EQ(error, swap.error) << swap.what;
        if (in >= 0) {
            char byte;
            EXPECT_LE(::read(in, &byte, 1), 0) << swap.what;
            ::close(in);
        }
    }
}
