// The copy of the user's default folders into the sync folder.
#include "KavoraSync/Transfer/AsyncCopyController.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Builds small home and sync folders in temporary directories, runs the copier on them and looks
// at what arrived. The copier takes its target from setKavoraSyncRootPath, which is set before
// each copy, and gets the name below it from destinationName, where an empty name means that the
// folder is not copied.
void put(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A file that cannot be opened reads as empty, so callers compare with content that is not empty.
QByteArray readAllOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(SyncDefaultFolderCopy, TheDefaultFoldersLandUnderTheirSyncNames)
{
    // A slash at the end does not matter, but case does: "Pictures" becomes "Photos", while
    // "pictures" gets no name.
    const struct {
        const char *folder;
        const char *name;
    } cases[] = {{"/home/a/Desktop", "Desktop"}, {"/home/a/Documents/", "Documents"}, {"/home/a/Pictures", "Photos"},
                 {"/home/a/Music", ""}, {"/home/a/pictures", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(AsyncCopyController::destinationName(QString::fromUtf8(c.folder)), QString::fromUtf8(c.name)) << c.folder;
}

TEST(SyncDefaultFolderCopy, FoldersAreCopiedLinksStayLinksAndAnExistingDestinationIsLeftAlone)
{
    QTemporaryDir home;
    QTemporaryDir sync;
    put(home.filePath(QStringLiteral("Pictures/2026/one.jpg")), "picture");
    put(home.filePath(QStringLiteral("Documents/letter.txt")), "letter");
    put(home.filePath(QStringLiteral("Music/song.mp3")), "song");
    put(home.filePath(QStringLiteral("secret.txt")), "secret");
    // The link lies inside a copied folder and points to a file outside it, so following it would
    // bring in content that was not asked for.
    ASSERT_EQ(::symlink(QFile::encodeName(home.filePath(QStringLiteral("secret.txt"))).constData(),
                        QFile::encodeName(home.filePath(QStringLiteral("Pictures/link"))).constData()),
              0);
    // Documents already exists in the sync folder, so it is skipped as a whole and not merged:
    // letter.txt must not appear beside mine.txt.
    put(sync.filePath(QStringLiteral("Documents/mine.txt")), "mine");
    AsyncCopyController copier;
    copier.setKavoraSyncRootPath(sync.path());
    copier.CopyDefaultBackupsetToSyncFolder({home.filePath(QStringLiteral("Documents")), home.filePath(QStringLiteral("Pictures")),
                                             home.filePath(QStringLiteral("Music"))});
    EXPECT_EQ(readAllOf(sync.filePath(QStringLiteral("Photos/2026/one.jpg"))), "picture");
    EXPECT_TRUE(QFileInfo(sync.filePath(QStringLiteral("Photos/link"))).isSymLink());
    // The link's target is not copied, nor anything put beside the folder.
    EXPECT_FALSE(QFileInfo::exists(sync.filePath(QStringLiteral("secret.txt"))));
    EXPECT_FALSE(QFileInfo::exists(sync.filePath(QStringLiteral("Photos/secret.txt"))));
    EXPECT_FALSE(QFileInfo::exists(sync.filePath(QStringLiteral("Documents/letter.txt"))));
    EXPECT_EQ(readAllOf(sync.filePath(QStringLiteral("Documents/mine.txt"))), "mine");
    EXPECT_FALSE(QFileInfo::exists(sync.filePath(QStringLiteral("Music"))));
}

TEST(SyncDefaultFolderCopy, ACancelledCopyCopiesNothingMore)
{
    QTemporaryDir home;
    QTemporaryDir sync;
    put(home.filePath(QStringLiteral("Desktop/a.txt")), "a");
    AsyncCopyController copier;
    copier.setKavoraSyncRootPath(sync.path());
    // Cancelled before the copy starts: starting it must not reset the flag, and not even an empty
    // Desktop folder may appear.
    copier.canelCopy();
    EXPECT_FALSE(copier.shouldCopyItem());
    copier.CopyDefaultBackupsetToSyncFolder({home.filePath(QStringLiteral("Desktop"))});
    EXPECT_FALSE(QFileInfo::exists(sync.filePath(QStringLiteral("Desktop"))));
}

} // namespace
