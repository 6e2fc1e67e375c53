/*
 * Checks which files PrivateFile::isTrusted accepts and what PrivateFile::write does with whatever
 * already stands at the name. Files are laid out in a TempRoot with a chosen mode, owner or link,
 * and the answer is compared together with the reason or error text. The write tests read the
 * files back, and ask isTrusted about what was written, so the two functions are held to the same
 * rule.
 */
#include "Platform/PrivateFile.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TempRoot.h"

#include <QFile>

#include <gtest/gtest.h>


#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ModeCase {
    mode_t mode;
    bool trusted;
};

// Holds no state; it only carries a ModeCase to the test body.
class PrivateFileModes : public ::testing::TestWithParam<ModeCase>
{
};

} // namespace

TEST_P(PrivateFileModes, OnlyOwnerBitsAreTrusted)
{
    TempRoot root;
    const QString path = root.writeFile("settings.plist", "x");
    // chmod sets the mode exactly, whereas a mode given at creation would be narrowed by the
    // umask.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), GetParam().mode), 0);
    QString reason;
    EXPECT_EQ(PrivateFile::isTrusted(path, &reason), GetParam().trusted);
    // The reason is filled in just when the answer is false, so a caller may print it without a
    // further check.
    EXPECT_EQ(reason.isEmpty(), GetParam().trusted);
}

// Each refused mode adds a single bit to 0600: group read, others' read, others' write. The octal
// mode goes into the test's name, so 0640 runs as Mode0640.
INSTANTIATE_TEST_SUITE_P(Modes, PrivateFileModes,
                         ::testing::Values(ModeCase{0600, true}, ModeCase{0400, true}, ModeCase{0640, false},
                                           ModeCase{0604, false}, ModeCase{0602, false}),
                         [](const auto &info) { return "Mode0" + QString::number(info.param.mode, 8).toStdString(); });

TEST(PrivateFile, LinksFoldersAndMissingFilesAreNotTrusted)
{
    TempRoot root;
    const QString target = root.writeFile("target.plist", "x");
    // The target on its own would have an acceptable mode, so the refusal below comes from the
    // link and not from what it points to.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    const QString link = root.filePath("link.plist");
    ASSERT_TRUE(QFile::link(target, link));
    QString reason;
    EXPECT_FALSE(PrivateFile::isTrusted(link, &reason));
    EXPECT_EQ(reason, "is not a regular file");
    // The reason is optional; here the call is made without it.
    EXPECT_FALSE(PrivateFile::isTrusted(root.path()));
    EXPECT_FALSE(PrivateFile::isTrusted(root.filePath("absent.plist"), &reason));
    EXPECT_EQ(reason, "cannot be examined");
}

TEST(PrivateFile, AnotherUsersFileIsNotTrusted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing a file's owner needs root";
    TempRoot root;
    const QString path = root.writeFile("settings.plist", "x");
    // With the mode at 0600, the owner is all that is left to object to.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    QString reason;
    EXPECT_FALSE(PrivateFile::isTrusted(path, &reason));
    EXPECT_EQ(reason, "belongs to another user");
}

TEST(PrivateFile, WriteMakesTheFileOwnerOnlyAndRefusesALinkInItsPlace)
{
    TempRoot root;
    const QString path = root.filePath("secret.plist");
    const QString wide = root.writeFile("wide.plist", "old");
    // This makes the mode 0604, so the loop covers both a name that does not exist yet and an
    // existing file whose mode has to be narrowed.
    ASSERT_TRUE(QFile::setPermissions(wide, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    for (const QString &file : {path, wide}) {
        QString error;
        ASSERT_TRUE(PrivateFile::write(file, "new", &error)) << error.toStdString();
        EXPECT_TRUE(PrivateFile::isTrusted(file)) << file.toStdString();
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), "new");
    }
    const QString target = root.writeFile("target.plist", "kept");
    const QString link = root.filePath("link.plist");
    ASSERT_TRUE(QFile::link(target, link));
    QString error;
    // Unlike a hard link, which is replaced, a symbolic link makes the write fail, and the target
    // keeps its text.
    EXPECT_FALSE(PrivateFile::write(link, "new", &error));
    EXPECT_FALSE(error.isEmpty());
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept");
}

// A hard link at the name shares its body with a file elsewhere (another
// user's, a system file): the write replaces the name and leaves that file's
// contents, mode and owner as they were.
TEST(PrivateFile, WriteReplacesAHardLinkInsteadOfWritingThroughIt)
{
    TempRoot root;
    const QString other = root.writeFile("elsewhere/readable.txt", "everyone's");
    ASSERT_TRUE(QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    const QString path = root.filePath("secret.plist");
    ASSERT_EQ(::link(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    QString error;
    ASSERT_TRUE(PrivateFile::write(path, "new", &error)) << error.toStdString();
    EXPECT_TRUE(PrivateFile::isTrusted(path));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(other).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    // The link above raised the count to 2. It is back to 1 only if the write put a new file at
    // the name; truncating and rewriting in place would have left it at 2 and changed the other
    // file's text.
    EXPECT_EQ(info.st_nlink, 1u) << "the name no longer shares the other file's body";
    QFile kept(other);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "everyone's");
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "new");
}
