/*
 * Checks the look-up of users, homes, ids and groups in passwd and group files below a temporary
 * root. While the root has its own passwd file the answers come from there; without one the
 * system's database answers, but homes are still placed below the root. Each test makes its
 * TempRoot first and then writes the files it needs.
 */
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TempRoot.h"
#include "Platform/UserDatabase.h"

#include <gtest/gtest.h>

#include <pwd.h>

namespace {

// The faulty rows stand between good ones, so reading must go on after them: bob follows a row
// whose id is no number. His group id, 100, differs from his user id, 1001, so a mix-up of the two
// would show.
const QByteArray kPasswd =
    "root:x:0:0:root:/root:/bin/bash\n"
    "# a comment line\n"
    "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
    "\n"
    "alice:x:1000:1000:Alice,,,:/home/alice:/bin/bash\n"
    "broken line without fields\n"
    "bad:x:notanumber:1000::/home/bad:/bin/sh\n"
    "bob:x:1001:100:Bob:/srv/users/bob:/bin/zsh\n"
    "nohome:x:1002:1002:::/bin/sh\n"
    "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
    "svc:x:998:998:service:/var/lib/svc:/usr/sbin/nologin\n";

const QByteArray kGroup =
    "root:x:0:\n"
    "users:x:100:\n"
    "staff:x:50:bob,alice\n"
    "audio:x:29:carol,bob\n"
    "bob:x:1001:\n";

} // namespace

TEST(UserDatabase, RootedPasswdGivesUsersAndHomesBelowTheRoot)
{
    TempRoot root;
    root.writeFile("etc/passwd", kPasswd);
    EXPECT_EQ(UserDatabase::homeDirectoryForUser("alice"), root.path() + "/home/alice");
    EXPECT_EQ(UserDatabase::homeDirectoryForUser("bob"), root.path() + "/srv/users/bob");
    EXPECT_EQ(UserDatabase::homeDirectoryForUser("root"), root.path() + "/root");
    // An empty home field gives an empty string, not the bare root path. The user still counts as
    // a login and is listed below.
    EXPECT_EQ(UserDatabase::homeDirectoryForUser("nohome"), QString());
    EXPECT_EQ(UserDatabase::homeDirectoryForUser("carol"), QString());
    EXPECT_EQ(UserDatabase::homeDirectoryForUser("bad"), QString());
    EXPECT_EQ(UserDatabase::homeDirectoryForUser(QString()), QString());
    EXPECT_EQ(UserDatabase::userNames(), (QStringList{"alice", "bob", "nohome"}));
}

TEST(UserDatabase, RootedLoginDefsSetsTheLoginRange)
{
    TempRoot root;
    root.writeFile("etc/passwd", kPasswd);
    // Tabs and spaces both separate name and value, and both limits are inclusive: 1001 to 1001
    // leaves bob, while alice (1000) and nohome (1002) fall out.
    root.writeFile("etc/login.defs", "# ids\nUID_MIN\t\t 1001\nUID_MAX   1001\nGID_MIN 1000\n");
    EXPECT_EQ(UserDatabase::userNames(), QStringList{"bob"});
}

TEST(UserDatabase, IdsAndReverseLookUp)
{
    TempRoot root;
    root.writeFile("etc/passwd", kPasswd);
    uid_t uid = 77;
    gid_t gid = 77;
    ASSERT_TRUE(UserDatabase::userIds("bob", &uid, &gid));
    EXPECT_EQ(uid, 1001u);
    EXPECT_EQ(gid, 100u);
    EXPECT_TRUE(UserDatabase::userIds("alice", nullptr, &gid));
    EXPECT_EQ(gid, 1000u);
    uid = 77;
    EXPECT_FALSE(UserDatabase::userIds("carol", &uid, nullptr));
    // A failed look-up leaves the caller's variable as it was. Either pointer may be null when
    // that id is not wanted.
    EXPECT_EQ(uid, 77u);
    EXPECT_EQ(UserDatabase::userNameForUid(1000), "alice");
    EXPECT_EQ(UserDatabase::userNameForUid(0), "root");
    EXPECT_EQ(UserDatabase::userNameForUid(4242), QString());
}

TEST(UserDatabase, GroupsComeFromTheRootedGroupFile)
{
    TempRoot root;
    root.writeFile("etc/passwd", kPasswd);
    EXPECT_EQ(UserDatabase::groupIds("bob"), QList<gid_t>{100});
    root.writeFile("etc/group", kGroup);
    // The primary group from passwd comes first, then the groups that list him as a member, in
    // file order: 50, then 29. Group 1001 bears his name but lists no member, so it is left out.
    EXPECT_EQ(UserDatabase::groupIds("bob"), (QList<gid_t>{100, 50, 29}));
    EXPECT_EQ(UserDatabase::groupIds("alice"), (QList<gid_t>{1000, 50}));
    EXPECT_TRUE(UserDatabase::groupIds("carol").isEmpty());
}

TEST(UserDatabase, WithoutARootedPasswdTheSystemAnswersAndHomesStayRooted)
{
    TempRoot root;
    const passwd *system = getpwuid(0);
    ASSERT_NE(system, nullptr);
    const QString name = QString::fromLocal8Bit(system->pw_name);
    EXPECT_EQ(UserDatabase::userNameForUid(0), name);
    EXPECT_EQ(UserDatabase::homeDirectoryForUser(name), root.path() + QString::fromLocal8Bit(system->pw_dir));
    uid_t uid = 1;
    gid_t gid = 1;
    ASSERT_TRUE(UserDatabase::userIds(name, &uid, &gid));
    EXPECT_EQ(uid, 0u);
    EXPECT_EQ(gid, system->pw_gid);
    EXPECT_EQ(UserDatabase::groupIds(name).value(0), system->pw_gid);
    EXPECT_FALSE(UserDatabase::userNames().contains(name));
}
