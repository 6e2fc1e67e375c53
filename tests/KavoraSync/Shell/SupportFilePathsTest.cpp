#include "KavoraSync/Shell/SupportFilePaths.h"
#include "tests/Support/TempRoot.h"

#include <gtest/gtest.h>

namespace {

class SupportFilePathsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mRoot.writeFile("etc/passwd", "alice:x:1000:1000::/home/alice:/bin/sh\n");
        mHome = mRoot.filePath("home/alice");
        mPaths.setConsoleUserName("alice");
        mPaths.setSyncUserName("bob@example.com");
    }

    TempRoot mRoot;
    QString mHome;
    SupportFilePaths mPaths;
};

} // namespace

TEST_F(SupportFilePathsTest, EveryIdResolvesBelowTheRootPrefix)
{
    // Names, not paths: these stay as they are.
    const QSet<int> names = {55, 59, 61, 62, 79, 84};
    for (int id = 0; id <= SupportFilePaths::kLastFileId; ++id) {
        const QString path = mPaths.pathForApplicationFile(id);
        if (id == 48) {
            EXPECT_TRUE(path.isEmpty());
            continue;
        }
        ASSERT_FALSE(path.isEmpty()) << id;
        if (names.contains(id)) {
            EXPECT_FALSE(path.startsWith('/')) << id << " " << path.toStdString();
            continue;
        }
        EXPECT_TRUE(path.startsWith(mRoot.path() + "/")) << id << " " << path.toStdString();
        EXPECT_FALSE(path.contains("%@") && SupportFilePaths::ruleForFileId(id) != SupportFilePaths::Rule::PlaceholderKept)
            << id;
        EXPECT_FALSE(path.contains("//")) << id << " " << path.toStdString();
    }
}

TEST_F(SupportFilePathsTest, RulesFillTheTemplates)
{
    const QString sync = mHome + "/.local/share/kavora/Sync";
    struct Case
    {
        int id;
        QString expected;
    };
    const QList<Case> cases = {
        {0, mRoot.path() + "/var/lib/kavora"},
        {1, sync},
        {20, mHome + "/.local/state/kavora/logs/KavoraSyncTrace.log"},
        {26, sync + "/LastSyncUserLoginDetails.plist"},
        {68, sync + "/bob@example.com/DedupDatabase"},
        {102, sync + "/bob@example.com/Queues/Backup"},
        {108, sync + "/bob@example.com/Database"},
        {134, sync + "/bob@example.com/Database/bob@example.com"},
        {85, sync + "/ProxySetting.plist"},
        {23, mRoot.path() + "/var/lib/kavora/UserDetails/%@.plist"},
        {94, sync + "/bob@example.com/Keys/EncryptionKey"},
        {10, mRoot.path() + "/var/lib/kavora/Scheduler/bob@example.com/SourceA.txt"},
        {60, mRoot.path() + "/var/lib/kavora/Scheduler/stunnel"},
        {166, sync + "/FileManagerPid"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mPaths.pathForApplicationFile(c.id), c.expected) << c.id;
    // The two the engine asks for by name.
    EXPECT_EQ(mPaths.GetFinderPIDFilePath(), sync + "/FileManagerPid");
    EXPECT_EQ(mPaths.InteractiveSessionLogPath(), mPaths.pathForApplicationFile(21));
    EXPECT_TRUE(mPaths.InteractiveSessionLogPath().startsWith(mHome + "/")) << mPaths.InteractiveSessionLogPath().toStdString();
}

TEST_F(SupportFilePathsTest, SharedKeysOutOfRangeIdsAndUserChanges)
{
    for (const auto &[a, b] : QList<std::pair<int, int>>{{121, 122}, {27, 133}, {33, 64}, {147, 164}})
        EXPECT_EQ(mPaths.pathForApplicationFile(a), mPaths.pathForApplicationFile(b)) << a;
    for (int id : {48, 173, -1, 1000})
        EXPECT_EQ(mPaths.pathForApplicationFile(id), QString("")) << id;
    const QString before = mPaths.pathForApplicationFile(108);
    mPaths.setSyncUserName("carol");
    EXPECT_TRUE(mPaths.pathForApplicationFile(108).endsWith("/carol/Database"));
    EXPECT_TRUE(before.endsWith("/bob@example.com/Database"));
}

TEST_F(SupportFilePathsTest, MissingKeyIsItsOwnTemplate)
{
    SupportFilePaths paths(QVariantMap{{"LDBPath", "%@/db/%@"}});
    paths.setConsoleUserName("alice");
    paths.setSyncUserName("bob");
    EXPECT_EQ(paths.pathForApplicationFile(26), "LastUserLoginDetailsFilePath");
    EXPECT_EQ(paths.pathForApplicationFile(60), "SchedulerSTunnelPath");
    EXPECT_EQ(paths.pathForApplicationFile(108), mHome + "/db/bob");
    // Without a known home the home rules give nothing rather than a path at "/".
    paths.setConsoleUserName("nobody");
    EXPECT_EQ(paths.pathForApplicationFile(108), QString(""));
}
