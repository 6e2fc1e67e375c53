// The set store's memo of the set's files: it answers from memory only for a
// file as it saw it, and anyone else's write of the file is read again.
#include "Kavora/Backup/BackupSetFileMemo.h"
#include "Platform/PropertyList.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

ino_t inodeOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

class BackupSetFileMemoTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QTemporaryDir dir;
    QString sizes = dir.filePath(QStringLiteral("sizes.plist"));
    QString set = dir.filePath(QStringLiteral("set.plist"));
    BackupSetFileMemo memo;
};

// What another writer put there, after the memo read or wrote the file: a
// value of the same length, another length, a file taken away, a file of
// another kind (each writer of the set's files replaces the file whole). The memo reads it, and writes its own value again.
TEST_F(BackupSetFileMemoTest, AFileWrittenByAnotherIsReadAgainAndWrittenOver)
{
    const QVariantMap mine{{"/a", "10"}, {"/b", "--"}};
    struct Case
    {
        const char *what;
        std::function<void()> other;
        QVariantMap seen;
    };
    const QList<Case> cases = {
        {"the same length", [&] { PropertyList::writeFile(sizes, QVariantMap{{"/a", "10"}, {"/b", "77"}}); },
         QVariantMap{{"/a", "10"}, {"/b", "77"}}},
        {"another length", [&] { PropertyList::writeFile(sizes, QVariantMap{{"/a", "1234"}}); }, QVariantMap{{"/a", "1234"}}},
        {"taken away", [&] { QFile::remove(sizes); }, QVariantMap()},
        {"an array", [&] { PropertyList::writeFile(sizes, QStringList{"/a"}); }, QVariantMap()},
    };
    for (const Case &c : cases) {
        for (const bool byWrite : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (byWrite ? ", after the memo's write" : ", after the memo's read"));
            ASSERT_TRUE(PropertyList::writeFile(sizes, byWrite ? QVariantMap() : mine));
            if (byWrite) {
                bool written = false;
                ASSERT_TRUE(memo.writeIfChanged(sizes, mine, &written));
                EXPECT_TRUE(written);
            } else {
                ASSERT_EQ(memo.readDictionary(sizes), mine);
            }
            c.other();
            EXPECT_EQ(memo.readDictionary(sizes), c.seen);
            bool written = false;
            ASSERT_TRUE(memo.writeIfChanged(sizes, mine, &written));
            EXPECT_TRUE(written);
            EXPECT_EQ(PropertyList::readFile(sizes).toMap(), mine);
        }
    }
}

// The same value again leaves the file as it is (the same inode), also when
// the memo never saw it; an array and a dictionary at two paths are kept
// apart, and a cleared memo reads the files again.
TEST_F(BackupSetFileMemoTest, TheSameValueLeavesTheFileAndEachPathKeepsItsOwn)
{
    const QStringList paths{"/a", "/b"};
    const QVariantMap values{{"/a", "1"}};
    bool written = false;
    ASSERT_TRUE(memo.writeIfChanged(set, paths, &written));
    EXPECT_TRUE(written);
    ASSERT_TRUE(memo.writeIfChanged(sizes, values, &written));
    const ino_t setInode = inodeOf(set);
    ASSERT_TRUE(memo.writeIfChanged(set, paths, &written));
    EXPECT_FALSE(written);
    EXPECT_EQ(inodeOf(set), setInode);
    EXPECT_EQ(memo.readArray(set), paths);
    EXPECT_EQ(memo.readDictionary(sizes), values);
    EXPECT_TRUE(memo.readDictionary(set).isEmpty()) << "an array is no dictionary";
    BackupSetFileMemo fresh;
    ASSERT_TRUE(fresh.writeIfChanged(set, paths, &written));
    EXPECT_FALSE(written) << "the bytes on the disk are the same";
    EXPECT_EQ(inodeOf(set), setInode);
    memo.clear();
    EXPECT_EQ(memo.readArray(set), paths);
    ASSERT_TRUE(memo.writeIfChanged(set, QStringList{"/a"}, &written));
    EXPECT_TRUE(written);
    EXPECT_EQ(PropertyList::readFile(set).toStringList(), QStringList{"/a"});
}

} // namespace
