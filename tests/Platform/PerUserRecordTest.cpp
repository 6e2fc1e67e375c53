/*
 * Checks where a record's per-user parts lie, who is sent to which file, and what writeParts
 * leaves in the folder. The record and its parts are real files under a TempRoot, with owners and
 * modes set by chown and chmod, so the tests that touch them need root. The reader's view is taken
 * in a forked child that becomes the user, and its answer comes back through a pipe.
 */
#include "Platform/PerUserRecord.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Owned
{
    // Stays at this value when the path cannot be examined, so a missing part never compares equal
    // to a real user's id.
    uid_t uid = uid_t(-1);
    mode_t mode = 0;
};

Owned ownerOf(const QString &path)
{
    struct stat info {};
    // lstat describes a link itself rather than its target, so a link still standing at a part's
    // name would not pass for the user's file.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    // The mask drops the file type bits and leaves the permission bits, so the result compares
    // directly with 0600.
    return {info.st_uid, mode_t(info.st_mode & 07777)};
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, the same as an empty one; callers compare with
    // non-empty text to tell them apart.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(PerUserRecord, APartIsNamedByItsUsersIdBeforeTheSuffix)
{
    // The id goes before the last dot's suffix only: Two.dots.txt for user 7 becomes
    // Two.dots.7.txt. A name without a suffix, such as SystemIdleState, gets the id at its end.
    const struct
    {
        const char *master;
        uid_t uid;
        const char *part;
    } cases[] = {
        {"/var/lib/kavora/CurrentJobs.plist", 1000, "/var/lib/kavora/CurrentJobs.1000.plist"},
        {"/var/lib/kavora/SchedulerSettings.plist", 60001, "/var/lib/kavora/SchedulerSettings.60001.plist"},
        {"/var/lib/kavora/SystemIdleState", 1000, "/var/lib/kavora/SystemIdleState.1000"},
        {"/var/lib/kavora/acc/Two.dots.txt", 7, "/var/lib/kavora/acc/Two.dots.7.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PerUserRecord::partPath(QString::fromUtf8(c.master), c.uid), QString::fromUtf8(c.part)) << c.master;
}

TEST(PerUserRecord, RootReadsTheRecordItself)
{
    ASSERT_EQ(::getuid(), 0u) << "the suite runs as root";
    EXPECT_EQ(PerUserRecord::readablePath(QStringLiteral("/var/lib/kavora/CurrentJobs.plist")),
              QStringLiteral("/var/lib/kavora/CurrentJobs.plist"));
}

// A user reads root's record where she may, and else her own part of it;
// what she gets is asked with her rights alone, in a child that gives up
// root's for good.
TEST(PerUserRecord, AUserReadsTheRecordWhereSheMayAndElseHerPart)
{
    ASSERT_EQ(::geteuid(), 0u) << "the suite runs as root";
    TempRoot root;
    const QString master = root.writeFile(QStringLiteral("state/CurrentJobs.plist"), "all of it");
    ASSERT_EQ(::chown(QFile::encodeName(master).constData(), 0, 0), 0);
    // Her way to the record is open: only the record's own mode keeps her out.
    for (const QString &folder : {root.path(), QFileInfo(master).path()})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    constexpr uid_t kUser = 4001;
    // The part is never created here: with mode 0600 the user is still given its path, so the
    // choice rests on whether the master can be read and not on the part being there.
    const struct
    {
        const char *what;
        mode_t mode;
        QString expected;
    } cases[] = {
        {"root's alone", 0600, PerUserRecord::partPath(master, kUser)},
        {"readable by all", 0644, master},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(QFile::encodeName(master).constData(), c.mode), 0);
        // The child has its own copy of memory after fork, so the path it finds has to travel back
        // through a pipe.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            // Groups go first and the user id last, because a process that is no longer root may
            // not change its groups. Setting the real, effective and saved ids together leaves no
            // id from which root could be regained.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kUser, kUser, kUser) != 0 || ::setresuid(kUser, kUser, kUser) != 0)
                ::_exit(2);
            const QByteArray path = QFile::encodeName(PerUserRecord::readablePath(master));
            // The child leaves by _exit, so it neither runs the parent's destructors nor goes on
            // with the rest of the suite. Status 2 means the rights were not given up, 3 that the
            // path was not fully written.
            const bool written = ::write(fds[1], path.constData(), size_t(path.size())) == path.size();
            ::_exit(written ? 0 : 3);
        }
        ::close(fds[1]);
        QByteArray answer;
        char buffer[512];
        // read returns 0 only when no write end is open any more. That is why the parent closes
        // its own copy first; otherwise this loop would wait for ever after the child has ended.
        for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            answer.append(buffer, got);
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
        EXPECT_EQ(QFile::decodeName(answer), c.expected);
    }
}

// Each part is its user's own file, 0600; the parts of users no longer
// among them go, and nothing else of the folder does; root gets none.
TEST(PerUserRecord, EachUserGetsHerOwnPartAndAStalePartGoes)
{
    ASSERT_EQ(::geteuid(), 0u) << "the suite runs as root";
    TempRoot root;
    const QString master = root.writeFile(QStringLiteral("state/CurrentJobs.plist"), "all of it");
    const QString stale = root.writeFile(QStringLiteral("state/CurrentJobs.4005.plist"), "an old part");
    // Each of these differs from the stale part in one respect: no numeric id, another base name,
    // another suffix. A cleanup that matched too widely would take one of them.
    const QStringList kept = {root.writeFile(QStringLiteral("state/CurrentJobs.x.plist"), "not a part"),
                              root.writeFile(QStringLiteral("state/Other.4005.plist"), "another record's part"),
                              root.writeFile(QStringLiteral("state/CurrentJobs.4005.txt"), "another suffix")};
    // A link a user left at her part's name is replaced, not written through.
    const QString target = root.writeFile(QStringLiteral("elsewhere/roots"), "root's own");
    ASSERT_TRUE(QFile::link(target, PerUserRecord::partPath(master, 4001)));

    // User 4005 is absent from the list, which makes the 4005 part stale. The entry for 0 must be
    // passed over without failing the call.
    ASSERT_TRUE(PerUserRecord::writeParts(master, {{4001, "alice's"}, {4002, "bob's"}, {0, "root's"}}));

    for (const auto &[uid, content] : {std::pair<uid_t, QByteArray>{4001, "alice's"}, {4002, "bob's"}}) {
        const QString part = PerUserRecord::partPath(master, uid);
        EXPECT_EQ(contentOf(part), content);
        EXPECT_EQ(ownerOf(part).uid, uid);
        EXPECT_EQ(ownerOf(part).mode, 0600u);
    }
    EXPECT_FALSE(QFileInfo::exists(PerUserRecord::partPath(master, 0)));
    EXPECT_FALSE(QFileInfo::exists(stale));
    // Had the write followed the link at 4001's part, this text would now be "alice's".
    EXPECT_EQ(contentOf(target), QByteArray("root's own"));
    EXPECT_EQ(contentOf(master), QByteArray("all of it"));
    for (const QString &path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();

    // With no jobs left, no part stays.
    ASSERT_TRUE(PerUserRecord::writeParts(master, {}));
    // The pattern wants a digit after the first dot, so CurrentJobs.x.plist, which is meant to
    // stay, does not count as a leftover part.
    EXPECT_EQ(QDir(QFileInfo(master).path()).entryList({QStringLiteral("CurrentJobs.[0-9]*.plist")}, QDir::Files),
              QStringList());
}
