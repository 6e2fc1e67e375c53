#include "Platform/AtomicFile.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// Sets the process's mask for one test and puts the old one back.
class MaskScope
{
public:
    explicit MaskScope(mode_t mask) : mOld(::umask(mask)) {}
    ~MaskScope() { ::umask(mOld); }

private:
    mode_t mOld;
};

} // namespace

using Writer = bool (*)(const QString &, const QByteArray &, QString *);

// A new file gets what the process's mask leaves of 0666, and the mask is
// read from the kernel's record without being changed. A working file is
// replaced the same way; it is only not synced.
TEST(AtomicFile, NewFilesFollowTheProcessMaskAndReplacedFilesKeepTheirMode)
{
    for (const Writer write : std::initializer_list<Writer>{&AtomicFile::write, &AtomicFile::writeWorkingFile}) {
        for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077), mode_t(002)}) {
            const MaskScope scope(mask);
            EXPECT_EQ(AtomicFile::fileCreationMask(), mask);
            TempRoot root;
            const QString path = root.filePath(QStringLiteral("new.plist"));
            QString error;
            ASSERT_TRUE(write(path, "first", &error)) << error.toStdString();
            EXPECT_EQ(modeOf(path), 0666 & ~mask) << "mask " << std::oct << mask;
            EXPECT_EQ(::umask(mask), mask) << "the mask is left as it was";

            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
            ASSERT_TRUE(write(path, "second", &error)) << error.toStdString();
            EXPECT_EQ(modeOf(path), 0640u);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("second"));
            EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("new.plist")})
                << "no temporary file stays behind";
        }
    }
}

TEST(AtomicFile, AMissingFolderIsAnErrorAndLeavesNothing)
{
    for (const Writer write : std::initializer_list<Writer>{&AtomicFile::write, &AtomicFile::writeWorkingFile}) {
        TempRoot root;
        QString error;
        EXPECT_FALSE(write(root.filePath(QStringLiteral("missing/list.txt")), "data", &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
}

// Every replacement goes from a checked folder: a user's link at a folder on
// the way leads no write elsewhere, and a link at the name itself is replaced.
TEST(AtomicFile, NoLinkOfAUsersOnTheWayIsFollowed)
{
    for (const Writer write : std::initializer_list<Writer>{&AtomicFile::write, &AtomicFile::writeWorkingFile}) {
        TempRoot root;
        const QString secret = root.writeFile(QStringLiteral("private/secret"), "kept");
        const QString folderLink = root.filePath(QStringLiteral("folder"));
        const QString fileLink = root.filePath(QStringLiteral("name"));
        ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("private")), folderLink));
        ASSERT_TRUE(QFile::link(secret, fileLink));
        // Planted by a user (run as root; otherwise the links are this user's).
        for (const QString &link : {folderLink, fileLink})
            ::lchown(QFile::encodeName(link).constData(), 4242, 4242);
        QString error;
        EXPECT_FALSE(write(folderLink + QStringLiteral("/secret"), "overwritten", &error));
        EXPECT_FALSE(error.isEmpty());
        ASSERT_TRUE(write(fileLink, "fresh", &error)) << error.toStdString();
        EXPECT_FALSE(QFileInfo(fileLink).isSymLink());
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("kept"));
        EXPECT_EQ(QDir(root.filePath(QStringLiteral("private"))).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("secret")});
    }
}

// What stands at the name when a file replaces it, for both writers: a
// folder is never replaced or moved aside (its files stay where they were),
// a file's other link keeps the old bytes, and a reader that opened the old
// file before reads it whole. Nothing but the name is left behind.
TEST(AtomicFile, WhatStandsAtTheNameIsReplacedAsARenameWouldReplaceIt)
{
    struct Writing
    {
        const char *name;
        Writer write;
    };
    for (const Writing &writing :
         {Writing{"synced", &AtomicFile::write}, Writing{"working file", &AtomicFile::writeWorkingFile}}) {
        SCOPED_TRACE(writing.name);
        {
            TempRoot root;
            const QString inside = root.writeFile(QStringLiteral("name/inside"), "kept");
            QString error;
            EXPECT_FALSE(writing.write(root.filePath(QStringLiteral("name")), "fresh", &error));
            EXPECT_FALSE(error.isEmpty());
            EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("name"))).isDir());
            QFile file(inside);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("kept"));
            EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("name")});
        }
        {
            TempRoot root;
            const QString path = root.writeFile(QStringLiteral("name"), "old bytes");
            const QString other = root.filePath(QStringLiteral("other"));
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
            QFile before(path);
            ASSERT_TRUE(before.open(QIODevice::ReadOnly));
            QString error;
            ASSERT_TRUE(writing.write(path, "new", &error)) << error.toStdString();
            EXPECT_EQ(before.readAll(), QByteArray("old bytes"));
            for (const auto &[at, bytes] : {std::pair{path, QByteArray("new")}, std::pair{other, QByteArray("old bytes")}}) {
                QFile file(at);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_EQ(file.readAll(), bytes) << at.toStdString();
            }
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(other).constData(), &info), 0);
            EXPECT_EQ(info.st_nlink, 1u) << "the old file keeps only its other link";
            EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      (QStringList{QStringLiteral("name"), QStringLiteral("other")}));
        }
    }
}
