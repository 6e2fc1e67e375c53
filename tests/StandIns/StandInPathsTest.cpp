// Paths of a run are joined and cleaned on a short way when they hold no
// "." or ".." component, and by the general cleaning otherwise; the result
// must be QDir's in every case, as it was when the tool used QDir.
#include "StandIns/common/StandInPaths.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {
std::string qtClean(const std::string &path)
{
    return QDir::cleanPath(QString::fromStdString(path)).toStdString();
}
} // namespace

TEST(StandInPathsTest, JoiningAndCleaningGiveWhatQDirGivesForTheJoinedText)
{
    const char *const paths[] = {
        "", "/", "//", "///", "a", "/a", "a/", "/a/", "//tmp/x", "/many tree//folder 1/file-aa",
        "/vm//tmp/x/", "a//b//c", "./a", "a/.", "/a/./b", "/../a", "a/..", "../..", "/a/b/../c//", "a/.b/..c",
        "/a/b.", "...", "/x/.../y", "caf\xc3\xa9//\xe2\x82\xac/", "a\\\\b//", "~//", ".", "..", "x/../../y/..",
        "/a/b/../../..", "./", "/./",
    };
    for (const std::string a : paths) {
        EXPECT_EQ(StandInPaths::clean(a), qtClean(a)) << a;
        EXPECT_EQ(StandInPaths::join({a}), qtClean(a)) << a;
        EXPECT_EQ(StandInPaths::join({"", a}), qtClean("/" + a)) << a;
        for (const std::string b : paths) {
            EXPECT_EQ(StandInPaths::join({a, b}), qtClean(a + "/" + b)) << a << " + " << b;
            EXPECT_EQ(StandInPaths::join({a, "home", b}), qtClean(a + "/home/" + b)) << a << " + " << b;
        }
    }
}
