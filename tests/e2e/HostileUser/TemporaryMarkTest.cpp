// Continuous backup looks for the still-being-assembled mark in a changed
// file's attributes, following links. A link alice plants in her set to a
// root-only file that carries the mark must be judged with her rights: she
// cannot read that file's attributes, so the link is not left out, and
// whether it is backed up tells her nothing about root's file.
#include "tests/e2e/Support/RealUsersDaemonFixture.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

class HostileUser : public RealUsersDaemonFixture
{
protected:
    void giveToAlice(const QString &path) const
    {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), alice.uid, alice.gid), 0) << path.toStdString();
    }
};

TEST_F(HostileUser, ALinkToRootsMarkedFileIsJudgedWithTheUsersRights)
{
    addFile(QStringLiteral("a.txt"), "a");
    signIn();
    // Her application's ping recorded her as the account's.
    recordChannelAccount(alice.uid);
    handOverToAlice(home());
    const QString secret = root.filePath(QStringLiteral("secret.bin"));
    {
        QFile out(secret);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("root's");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    ASSERT_EQ(::setxattr(QFile::encodeName(secret).constData(), "user.state", "brokMACS", 8, 0), 0);

    if (!startDaemonWatchingContinuously(2))
        GTEST_SKIP() << "the kernel refuses both file-event sources here";

    const QString trap = data() + QStringLiteral("/trap");
    ASSERT_TRUE(QFile::link(secret, trap));
    giveToAlice(trap);
    const QString plain = data() + QStringLiteral("/done.txt");
    {
        QFile out(plain);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("done");
    }
    giveToAlice(plain);

    ASSERT_TRUE(waitFor([&] { return continuousBackupPaths().contains(plain); }, 30000)) << trace("DaemonTrace.log").toStdString();
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QStringLiteral("skips the temporary file %1").arg(trap)));
}

} // namespace
