// Paths of a run are joined and cleaned on a short way when they hold no
// "." or ".." component; the result must be QDir's in every case.
#include "StandInPaths.h"

#include <QDir>

#include <gtest/gtest.h>

TEST(StandInPathsTest, JoiningGivesWhatQDirGivesForTheJoinedText)
{
    const char *const paths[] = {
        "", "/", "//", "///", "a", "/a", "a/", "/a/", "//tmp/x", "/many tree//folder 1/file-aa",
        "/vm//tmp/x/", "a//b//c", "./a", "a/.", "/a/./b", "/../a", "a/..", "../..", "/a/b/../c//", "a/.b/..c",
        "/a/b.", "...", "/x/.../y", "caf\xc3\xa9//\xe2\x82\xac/", "a\\\\b//", "~//", ".", "..",
    };
    for (const char *first : paths) {
        const QString a = QString::fromUtf8(first);
        EXPECT_EQ(StandInPaths::join({a}), QDir::cleanPath(a)) << first;
        EXPECT_EQ(StandInPaths::join({u"", a}), QDir::cleanPath(QLatin1Char('/') + a)) << first;
        for (const char *second : paths) {
            const QString b = QString::fromUtf8(second);
            EXPECT_EQ(StandInPaths::join({a, b}), QDir::cleanPath(a + QLatin1Char('/') + b)) << first << " + " << second;
        }
    }
}
