// A sign-in the daemon is told of leaves the reference pair of the offline
// sign-in check files in the daemon's own folder of the account: the digests
// of the account's key list and of its name, root's files that nobody else
// may change.
#include "tests/e2e/Support/DaemonRoadFixture.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>

namespace {

class DaemonCompletion : public DaemonRoadFixture
{
protected:
    QString keyCheck() const { return root.filePath(QStringLiteral("var/lib/kavora/acc/EncKeyENCL.chk")); }
    QString accountCheck() const { return root.filePath(QStringLiteral("var/lib/kavora/acc/acc.chk")); }
};

TEST_F(DaemonCompletion, ASignInLeavesTheDigestsOfTheKeyListAndTheAccount)
{
    signIn();
    root.writeFile(QStringLiteral("var/lib/kavora/acc/EncKeyENCL"), "keys");
    startDaemon();
    logIn(0);
    const QString key = keyCheck();
    const QString account = accountCheck();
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

// A drive run reaches no account service: with a key list or an account
// other than those of the last sign-in a backup to the drive or a restore
// from it is refused with its reason before the tool writes anything; with
// the signed-in ones both run.
TEST_F(DaemonCompletion, ADriveRunGoesOnlyWithTheKeyAndAccountOfTheLastSignIn)
{
    addFile(QStringLiteral("a.txt"), "alpha", 1600000000);
    signIn();
    root.writeFile(QStringLiteral("var/lib/kavora/acc/EncKeyENCL"), "keys");
    attachLocalDrive();
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString volume = localDrive();
    startDaemon();
    logIn(0);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(keyCheck()) && QFileInfo::exists(accountCheck()); }));
    const QByteArray signedInAccount = readAll(accountCheck());
    ASSERT_EQ(completionStatus(backUpToLocalDrive()), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    const QString computer = computerFolderOnDrive(volume);
    ASSERT_FALSE(computer.isEmpty());
    const QString backedUp = QStringLiteral("/%1%2").arg(computer, data());
    // The backed-up files only: the drive's database settles on its own.
    const QString computerFolder = volume + QStringLiteral("/KavoraLocal/acc/") + computer;
    const QMap<QString, QByteArray> onDrive = filesBelow(computerFolder);
    ASSERT_FALSE(onDrive.isEmpty());
    addFile(QStringLiteral("a.txt"), "alpha, changed", 1600000100);

    struct Change
    {
        const char *name;
        std::function<void()> apply;
        std::function<void()> undo;
    };
    const QList<Change> changes = {
        {"a key list changed after the sign-in",
         [&] { root.writeFile(QStringLiteral("var/lib/kavora/acc/EncKeyENCL"), "other keys"); },
         [&] { root.writeFile(QStringLiteral("var/lib/kavora/acc/EncKeyENCL"), "keys"); }},
        {"the check file of another account",
         [&] { root.writeFile(QStringLiteral("var/lib/kavora/acc/acc.chk"), "795f3202b17cb6bc3d4b771d8c6c9eaf"); },
         [&] { root.writeFile(QStringLiteral("var/lib/kavora/acc/acc.chk"), signedInAccount); }},
    };
    const auto expectRefused = [&](const QList<Progress> &messages, const char *what) {
        EXPECT_EQ(completionStatus(messages), 1) << what;
        const QString reason = completionStats(messages).value(QStringLiteral("errorString")).toString();
        EXPECT_TRUE(reason.contains(QStringLiteral("is not the one of the last sign-in"))) << what << ": " << reason.toStdString();
        ASSERT_TRUE(waitFor([&] { return jobRecordGone(); })) << what;
    };
    for (const Change &change : changes) {
        change.apply();
        expectRefused(backUpToLocalDrive(), change.name);
        EXPECT_EQ(filesBelow(computerFolder), onDrive) << change.name;
        const QString into = home() + QStringLiteral("/Refused");
        expectRefused(restoreFromLocalDrive(volume, backedUp, into), change.name);
        EXPECT_TRUE(filesBelow(into).isEmpty()) << change.name;
        change.undo();
    }

    const QString into = home() + QStringLiteral("/FromDrive");
    ASSERT_EQ(completionStatus(restoreFromLocalDrive(volume, backedUp, into)), 0)
        << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_EQ(readAll(dataRestoredIn(into) + QStringLiteral("/a.txt")), QByteArray("alpha"));
}

// Without a sign-in the daemon saw there is nothing to vouch offline for
// the key and the account: the drive run goes without the tool's
// no-authentication option, so the account itself checks the password and
// the key. One the account refuses writes nothing to the drive and restores
// nothing; with the account's own ones the run goes.
TEST_F(DaemonCompletion, ADriveRunWithoutARecordedSignInIsCheckedByTheAccount)
{
    addFile(QStringLiteral("a.txt"), "alpha", 1600000000);
    signIn();
    attachLocalDrive();
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString volume = localDrive();
    startDaemon();
    ASSERT_FALSE(QFileInfo::exists(keyCheck()));

    struct Refusal
    {
        const char *field;
        const char *stored;
        const char *right;
        const char *reason;
    };
    const Refusal refusals[] = {
        {"privateKey", "a key the computer does not hold", "", "Encryption verification failed"},
        {"encodedPassword", "a password changed elsewhere", "encoded-pw", "Password mismatch"},
    };
    for (const Refusal &refusal : refusals) {
        setStoredAccountField(QLatin1String(refusal.field), QLatin1String(refusal.stored));
        const QList<Progress> messages = backUpToLocalDrive();
        EXPECT_EQ(completionStatus(messages), 1) << refusal.field;
        const QString reason = completionStats(messages).value(QStringLiteral("errorString")).toString();
        EXPECT_TRUE(reason.contains(QLatin1String(refusal.reason), Qt::CaseInsensitive))
            << refusal.field << ": " << reason.toStdString() << trace("InteractiveTrace.log").right(2000).toStdString();
        EXPECT_TRUE(filesBelow(volume + QStringLiteral("/KavoraLocal")).isEmpty()) << refusal.field;
        ASSERT_TRUE(waitFor([&] { return jobRecordGone(); })) << refusal.field;
        setStoredAccountField(QLatin1String(refusal.field), QLatin1String(refusal.right));
    }

    ASSERT_EQ(completionStatus(backUpToLocalDrive()), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    const QString computer = computerFolderOnDrive(volume);
    ASSERT_FALSE(computer.isEmpty());
    const QString backedUp = QStringLiteral("/%1%2").arg(computer, data());

    setStoredAccountField(QStringLiteral("privateKey"), QStringLiteral("a key the computer does not hold"));
    const QString refused = home() + QStringLiteral("/Refused");
    EXPECT_EQ(completionStatus(restoreFromLocalDrive(volume, backedUp, refused)), 1);
    EXPECT_TRUE(filesBelow(refused).isEmpty());
    ASSERT_TRUE(waitFor([&] { return jobRecordGone(); }));

    setStoredAccountField(QStringLiteral("privateKey"), QString());
    const QString into = home() + QStringLiteral("/FromDrive");
    ASSERT_EQ(completionStatus(restoreFromLocalDrive(volume, backedUp, into)), 0)
        << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_EQ(readAll(dataRestoredIn(into) + QStringLiteral("/a.txt")), QByteArray("alpha"));
}

} // namespace
