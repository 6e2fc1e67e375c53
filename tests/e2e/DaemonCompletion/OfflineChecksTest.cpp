// A sign-in the daemon is told of leaves the reference pair of the offline
// sign-in check files in the daemon's own folder of the account: the digests
// of the account's key list and of its name, root's files that nobody else
// may change.
#include "DaemonRoadFixture.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace {

class DaemonCompletion : public DaemonRoadFixture
{
};

TEST_F(DaemonCompletion, ASignInLeavesTheDigestsOfTheKeyListAndTheAccount)
{
    signIn();
    root.writeFile(QStringLiteral("var/lib/kavora/acc/EncKeyENCL"), "keys");
    startDaemon();
    logIn(0);
    const QString key = root.filePath(QStringLiteral("var/lib/kavora/acc/EncKeyENCL.chk"));
    const QString account = root.filePath(QStringLiteral("var/lib/kavora/acc/acc.chk"));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(key) && QFileInfo::exists(account); }))
        << trace("DaemonTrace.log").right(2000).toStdString();
    EXPECT_EQ(readAll(key), QByteArray("14f802e1fba977727845e8872c1743a7"));     // "keys"
    EXPECT_EQ(readAll(account), QByteArray("1673448ee7064c989d02579c534f6b66")); // "acc"
    for (const QString &path : {key, account}) {
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u) << path.toStdString();
        EXPECT_EQ(info.st_mode & (S_IWGRP | S_IWOTH), 0u) << path.toStdString();
    }
}

} // namespace
