#include "KavoraSync/Database/SyncFileRecord.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// One look without following links answers what the engine asks of an entry:
// a link is reported as such and as not there, anything else as of() finds it.
TEST(SyncFileRecord, AnEntryIsReadWithoutFollowingALink)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("file.txt");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("content");
    out.close();
    const QString link = dir.filePath("link.txt");
    ASSERT_TRUE(QFile::link(file, link));

    const SyncFileRecord entry = SyncFileRecord::ofEntry(file);
    EXPECT_TRUE(entry.exists);
    EXPECT_FALSE(entry.isLink);
    EXPECT_TRUE(entry.sameState(SyncFileRecord::of(file)));
    EXPECT_EQ(entry.changedNs, SyncFileRecord::of(file).changedNs);
    EXPECT_EQ(entry.size, 7);

    const SyncFileRecord linked = SyncFileRecord::ofEntry(link);
    EXPECT_TRUE(linked.isLink);
    EXPECT_FALSE(linked.exists);
    EXPECT_TRUE(SyncFileRecord::of(link).exists) << "of() follows the link";

    EXPECT_FALSE(SyncFileRecord::ofEntry(dir.filePath("absent")).exists);
    EXPECT_FALSE(SyncFileRecord::ofEntry(dir.filePath("absent")).isLink);
    EXPECT_TRUE(SyncFileRecord::ofEntry(dir.path()).isFolder);
}

} // namespace
