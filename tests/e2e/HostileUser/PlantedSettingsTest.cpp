// A hostile local user replaces the settings files the root daemon reads in
// her home (her login details) with links to another user's private copy or
// to a root-only file, each holding a working account's secrets. Root must
// not read through the link: the backup she then asks for finds no login
// details of hers, still ends with its report, and stores nothing with the
// other's secrets.
#include "Platform/PropertyList.h"
#include "tests/e2e/Support/RealUsersDaemonFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PlantedSetting
{
    const char *name;
    const char *file; // below alice's home
    bool atRootsFile;  // else at bob's private file
};

} // namespace

class HostileUser : public RealUsersDaemonFixture, public ::testing::WithParamInterface<PlantedSetting>
{
protected:
    // Moves alice's settings file into a private folder of root's or bob's,
    // owned by that one and readable by that one alone, and links alice's
    // name to it, as alice would (the link is hers).
    void plant(const PlantedSetting &setting)
    {
        const QString at = home() + QLatin1Char('/') + QLatin1String(setting.file);
        const QString folder = setting.atRootsFile ? root.filePath(QStringLiteral("secrets"))
                                                   : bobHome() + QStringLiteral("/private");
        const uid_t uid = setting.atRootsFile ? 0 : bob.uid;
        const gid_t gid = setting.atRootsFile ? 0 : bob.gid;
        const QString target = folder + QLatin1Char('/') + QFileInfo(at).fileName();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::rename(at, target));
        for (const QString &path : {folder, target})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(target, at));
        ASSERT_EQ(::lchown(QFile::encodeName(at).constData(), alice.uid, alice.gid), 0);
    }
    // The files the storage keeps for the account.
    QStringList storedFiles() const
    {
        QStringList files;
        QDirIterator walk(storage() + QStringLiteral("/acc"), QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext())
            files << walk.next();
        return files;
    }
};

TEST_P(HostileUser, RootReadsNoSettingsThroughALinkInTheUsersHome)
{
    addFile(QStringLiteral("a.txt"), "alpha");
    signIn();
    handOverToAlice(home());
    plant(GetParam());

    backUpToTheEnd();

    for (const QString &file : storedFiles())
        EXPECT_FALSE(file.endsWith(QStringLiteral("/a.txt"))) << "stored with another's secrets: " << file.toStdString();
    EXPECT_TRUE(QFileInfo(home() + QLatin1Char('/') + QLatin1String(GetParam().file)).isSymLink())
        << "the link stays where alice put it";
}

INSTANTIATE_TEST_SUITE_P(
    PlantedSettings, HostileUser,
    ::testing::Values(PlantedSetting{"LoginDetailsAtBobsFile", ".local/share/kavora/acc/LoginDetails.plist", false},
                      PlantedSetting{"LoginDetailsAtRootsFile", ".local/share/kavora/acc/LoginDetails.plist", true}),
    [](const ::testing::TestParamInfo<PlantedSetting> &info) { return std::string(info.param.name); });

// A user's own settings file is outside input to root. A binary list with a
// NUL in a string made the list library abort the root daemon while reading
// it, which stopped every user's backups; the list is now refused like any
// corrupt one and the daemon goes on.
class HostileUserSettings : public RealUsersDaemonFixture
{
};

TEST_F(HostileUserSettings, LoginDetailsWithANulInAStringLeaveTheDaemonRunning)
{
    addFile(QStringLiteral("a.txt"), "alpha");
    signIn();
    const QString details = home() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist");
    ASSERT_TRUE(QFile::exists(details));
    // {"k": "vé\0"} as a binary list (a UTF-16 string), in place of the
    // file the user owns.
    QFile file(details);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromHex("62706c6973743030d10102516b63007600e90000080b0d000000000000010100000000"
                                   "0000000300000000000000000000000000000014"));
    file.close();
    handOverToAlice(home());
    ASSERT_EQ(QFileInfo(details).ownerId(), alice.uid);
    startDaemon();
    sendOperation(backupRequest());
    EXPECT_GE(completionStatus(readUntil(6, 60000)), 0) << "the backup ended with a report";
    EXPECT_EQ(daemon.state(), QProcess::Running) << qPrintable(trace("DaemonTrace.log"));
    stopDaemon();
}

// Verify Now of the settings page: the daemon records when it walked the
// set in the user's verify-selection file. With that file a link to a
// root-only file, root must not read the target through it (and so copy
// what it holds into her file) nor write it; the file is read and
// rewritten with her rights, as hers.
class HostileUserVerifyNow : public RealUsersDaemonFixture
{
};

TEST_F(HostileUserVerifyNow, RootReadsAndWritesTheVerifySelectionOnlyAsTheUser)
{
    signIn();
    const QString file = home() + QStringLiteral("/.local/share/kavora/EnumerationVerifySelectionSettings.plist");
    ASSERT_TRUE(PropertyList::writeFile(file, QVariantMap{{kAccount, QVariantMap{{QStringLiteral("VerifySelection"), QStringLiteral("1")}}}}));
    handOverToAlice(home());
    const QString target = root.filePath(QStringLiteral("rootfiles/verify.plist"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
    ASSERT_TRUE(PropertyList::writeFile(target, QVariantMap{{QStringLiteral("rootSecret"), QStringLiteral("not for alice")}}));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    const QByteArray rootsContent = readAll(target);
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::link(target, file));
    ASSERT_EQ(::lchown(QFile::encodeName(file).constData(), alice.uid, alice.gid), 0);

    startDaemon();
    client.send(QStringLiteral("Enumeration"), {{QStringLiteral("type"), QStringLiteral("EnumerationNow")},
                                                {QStringLiteral("UserName"), kAccount},
                                                {QStringLiteral("Profile"), kProfile}});
    ASSERT_TRUE(waitFor([&] { return !QFileInfo(file).isSymLink(); }, 30000)) << qPrintable(trace("DaemonTrace.log"));
    EXPECT_EQ(readAll(target), rootsContent);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, alice.uid) << "the rewritten file is hers";
    const QVariantMap rewritten = PropertyList::readFile(file).toMap();
    EXPECT_FALSE(rewritten.contains(QStringLiteral("rootSecret"))) << "read through the link as root";
    EXPECT_TRUE(rewritten.value(kAccount).toMap().contains(QStringLiteral("LastEnumeratedTime")));
}
