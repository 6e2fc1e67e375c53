#include "CommonSources/StovaLib/FolderPath.h"
#include "CommonSources/StovaLib/StovaExclusionRules.h"

#include <gtest/gtest.h>

using kavora::stova::FolderPath;
using kavora::stova::StovaExclusionRules;

namespace {

struct FolderCase
{
    const char *path;
    const char *folder;
    int answer;
};

} // namespace

TEST(FolderPathTest, AFolderBeginsAPathAsItsTextAndAShiftedComparisonNeverMatches)
{
    const FolderCase cases[] = {
        {"/a/b/c", "/a/b", 0},
        {"/a/b", "/a/b", 0},
        {"/a/bc", "/a/b", 0}, // a text prefix, also in the middle of a name
        {"/a/b/c", "", 0},    // an empty folder takes every path
        {"/a", "/a/b", -1},   // shorter than the folder
        {"/a/c/d", "/a/b", 'b' - 'c'},
        {"/A/b/c", "/a/b", 'a' - 'A'}, // case-sensitive
        {"/a//b/c", "/a/b", 1},        // the slashes skipped shift it: b less a
        // Only a comparison shifted by skipped slashes agrees here: neither
        // path lies in the folder.
        {"/a/a/", "/b/aa", 'a' - '/'},
        {"/a/b/x", "/b/ab", 'b' - '/'},
        {"/caf\xc3\xa9/x", "/caf\xc3\xa9", 0}, // bytes of UTF-8
        {"/cafe/x", "/caf\xc3\xa9", 0xa9 - 'e'},
    };
    for (const FolderCase &c : cases)
        EXPECT_EQ(FolderPath::CompareFolder(QByteArray(c.path), QByteArray(c.folder)), c.answer)
            << c.path << " against " << c.folder;
}

TEST(FolderPathTest, TheSearchStartsWhereTheLastOneMatched)
{
    FolderPath list;
    EXPECT_EQ(list.Compare(QStringLiteral("/a")), -1); // no folder
    list.SetFolders({QStringLiteral("/x"), QStringLiteral("/a/b"), QStringLiteral("/m")});
    int found = -1;
    EXPECT_EQ(list.Compare(QStringLiteral("/a/b/c"), &found), 0);
    EXPECT_EQ(found, 1);
    // From folder 1 on, wrapping round: /x is found after /a/b and /m.
    EXPECT_EQ(list.Compare(QStringLiteral("/x/y"), &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(list.Compare(QStringLiteral("/m"), &found), 0);
    EXPECT_EQ(found, 2);
    found = -1;
    EXPECT_NE(list.Compare(QStringLiteral("/n/o"), &found), 0);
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
        {"/b/aa/c", true},        {"/a/a/", false},   // matched only through a shift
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
