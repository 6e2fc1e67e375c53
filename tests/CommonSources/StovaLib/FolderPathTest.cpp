#include "CommonSources/StovaLib/FolderPath.h"
#include "CommonSources/StovaLib/StovaExclusionRules.h"

#include <gtest/gtest.h>

using kavora::stova::FolderPath;
using kavora::stova::StovaExclusionRules;

// One folder against a path: a text prefix, case-sensitive, with no
// folder boundary asked for and no slash skipped.
TEST(FolderPathTest, AFolderBeginsAPathAsItsText)
{
    const struct
    {
        const char *path;
        const char *folder;
        bool begins;
    } cases[] = {
        {"/a/b/c", "/a/b", true},
        {"/a/b", "/a/b", true},
        {"/a/bc", "/a/b", true}, // a text prefix, also in the middle of a name
        {"/a/b/c", "", true},    // an empty folder takes every path
        {"/a", "/a/b", false},   // shorter than the folder
        {"/a/c/d", "/a/b", false},
        {"/A/b/c", "/a/b", false}, // case-sensitive
        {"/a//b/c", "/a/b", false}, // no slash is skipped
        {"/caf\xc3\xa9/x", "/caf\xc3\xa9", true},
        {"/cafe/x", "/caf\xc3\xa9", false},
    };
    for (const auto &c : cases) {
        FolderPath list;
        list.SetFolders({QString::fromUtf8(c.folder)});
        EXPECT_EQ(list.Begins(QString::fromUtf8(c.path)), c.begins) << c.path << " against " << c.folder;
    }
}

TEST(FolderPathTest, TheSearchStartsWhereTheLastOneMatched)
{
    FolderPath list;
    EXPECT_FALSE(list.Begins(QStringLiteral("/a"))); // no folder
    list.SetFolders({QStringLiteral("/x"), QStringLiteral("/a/b"), QStringLiteral("/m")});
    int found = -1;
    EXPECT_TRUE(list.Begins(QStringLiteral("/a/b/c"), &found));
    EXPECT_EQ(found, 1);
    // From folder 1 on, wrapping round: /x is found after /a/b and /m.
    EXPECT_TRUE(list.Begins(QStringLiteral("/x/y"), &found));
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(list.Begins(QStringLiteral("/m"), &found));
    EXPECT_EQ(found, 2);
    found = -1;
    EXPECT_FALSE(list.Begins(QStringLiteral("/n/o"), &found));
    EXPECT_EQ(found, -1);
}

TEST(FolderPathTest, TheDefaultRuleTakesThePathsItsFoldersBeginAndNoneBelowVolumes)
{
    StovaExclusionRules rules;
    rules.setExclusionTables({{QStringLiteral("/tmp"), true},
                              {QStringLiteral("/b/aa"), true},
                              {QStringLiteral("/var/cache"), false},
                              {QStringLiteral("/Volumes"), true}},
                             {}, {});
    const struct
    {
        const char *path;
        bool excluded;
    } cases[] = {
        {"/tmp/x", true},         {"/tmpfile", true}, // a text prefix
        {"/b/aa/c", true},        {"/a/a/", false},
        {"/var/cache/x", false},  {"/home/u/x", false},
        {"/Volumes", true},       {"/Volumes/", true},
        {"/Volumes/tmp", false},  {"/Volumes/Disk/tmp/x", false},
    };
    // Twice, so that each search also starts where another one matched.
    for (int round = 0; round < 2; ++round) {
        for (const auto &c : cases)
            EXPECT_EQ(rules.shouldExcludeDefaultFile(QString::fromUtf8(c.path)), c.excluded) << c.path;
    }
    rules.setExclusionTables({{QString(), true}}, {}, {});
    EXPECT_TRUE(rules.shouldExcludeDefaultFile(QStringLiteral("/any")));
    EXPECT_FALSE(rules.shouldExcludeDefaultFile(QStringLiteral("/Volumes/any")));
    rules.setExclusionTables({}, {}, {});
    EXPECT_FALSE(rules.shouldExcludeDefaultFile(QStringLiteral("/any")));
}
