// How the per-user controller names paths of the sync folder.
#include "KavoraSync/Shell/KavoraSyncUserController.h"

#include <gtest/gtest.h>

namespace {

TEST(KavoraSyncUserController, PathsOfTheSyncFolderAreConvertedByWholeNames)
{
    const KavoraSyncUserController controller(QStringLiteral("alice"), QStringLiteral("syncer"),
                                              QStringLiteral("/home/alice/Devar Ereze"), QStringLiteral("/tmp/none"));
    const struct {
        const char *path;
        bool inArea;
        const char *relative;
        const char *full;
    } cases[] = {
        {"/home/alice/Devar Ereze/Docs/a.txt", true, "/Docs/a.txt", "/home/alice/Devar Ereze/Docs/a.txt"},
        {"/home/alice/Devar Ereze", true, "/home/alice/Devar Ereze", "/home/alice/Devar Ereze/home/alice/Devar Ereze"},
        {"/home/alice/Devar Ereze2/x", false, "/home/alice/Devar Ereze2/x", "/home/alice/Devar Ereze/home/alice/Devar Ereze2/x"},
        {"/Docs/b.txt", false, "/Docs/b.txt", "/home/alice/Devar Ereze/Docs/b.txt"},
        {"Docs/c.txt", false, "Docs/c.txt", "/home/alice/Devar Ereze/Docs/c.txt"},
        {"/../etc/passwd", false, "/../etc/passwd", ""},
    };
    for (const auto &c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(controller.isInDefaultSyncArea(path), c.inArea) << c.path;
        EXPECT_EQ(controller.createRelativePathToKavoraSync(path), QString::fromUtf8(c.relative)) << c.path;
        EXPECT_EQ(controller.CreateFullPathByAppendingSyncRoot(path), QString::fromUtf8(c.full)) << c.path;
    }
}

TEST(KavoraSyncUserController, WithoutASyncFolderNothingIsInItsArea)
{
    KavoraSyncUserController controller(QStringLiteral("alice"), QStringLiteral("syncer"), QString(), QStringLiteral("/tmp/none"));
    EXPECT_FALSE(controller.isInDefaultSyncArea(QStringLiteral("/x")));
    EXPECT_EQ(controller.CreateFullPathByAppendingSyncRoot(QStringLiteral("/x")), QString());
    controller.setKavoraSyncRootPath(QStringLiteral("/r"));
    EXPECT_EQ(controller.CreateFullPathByAppendingSyncRoot(QStringLiteral("/x")), QStringLiteral("/r/x"));
    EXPECT_EQ(controller.syncFolderForUser(QStringLiteral("anyone")), QStringLiteral("/r"));
}

} // namespace
