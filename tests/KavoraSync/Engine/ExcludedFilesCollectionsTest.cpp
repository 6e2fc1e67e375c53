// Which names never sync, and which changes are the engine's own.
#include "KavoraSync/Engine/ExcludedFilesCollections.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ExcludedFilesCollectionsTest, NamesThatNeverSync)
{
    const struct
    {
        const char *path;
        bool excluded;
    } cases[] = {
        {"/a/.~lock.doc#", true},     {"/a/.DS_Store", true},         {"/x/.KVSCache/2026-01-01/a", true},
        {"/movie.part1.rar", true},   {"/my.downloads/x.txt", true},  {"/f.crdownload", true},
        {"/Icon\r", true},            {"/a/b~c.txt", false},          {"/Docs/report one.txt", false},
        {"/Ünïcødé/été.txt", false},  {"/a.~b/c", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExcludedFilesCollections::isExcludedName(QString::fromUtf8(c.path)), c.excluded) << c.path;
}

TEST(ExcludedFilesCollectionsTest, TheEnginesOwnWriteIsItsOwnOnlyWhileUnchanged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("downloaded");
    file.close();
    ExcludedFilesCollections sets;
    sets.addToAvoidBackup(QStringLiteral("/f.txt"), SyncFileRecord::of(path));
    EXPECT_TRUE(sets.filterversionRestoredFile(QStringLiteral("/f.txt"), SyncFileRecord::of(path)));
    // A second event for the same write is still the engine's.
    EXPECT_TRUE(sets.filterversionRestoredFile(QStringLiteral("/f.txt"), SyncFileRecord::of(path)));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(" and edited");
    file.close();
    EXPECT_FALSE(sets.filterversionRestoredFile(QStringLiteral("/f.txt"), SyncFileRecord::of(path)));

    sets.addToAvoidRename(QStringLiteral("/a"), QStringLiteral("/b"));
    EXPECT_FALSE(sets.isAutoRenameHapend(QStringLiteral("/b"), QStringLiteral("/a")));
    EXPECT_TRUE(sets.isAutoRenameHapend(QStringLiteral("/a"), QStringLiteral("/b")));
    EXPECT_FALSE(sets.isAutoRenameHapend(QStringLiteral("/a"), QStringLiteral("/b")));
    sets.AaddToAvoidAutoDelete(QStringLiteral("/gone"));
    EXPECT_TRUE(sets.isAutoDeleteHapend(QStringLiteral("/gone")));
    EXPECT_FALSE(sets.isAutoDeleteHapend(QStringLiteral("/gone")));
}

} // namespace
