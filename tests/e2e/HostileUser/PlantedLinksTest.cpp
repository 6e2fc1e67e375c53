// A hostile local user plants links in her own tree, where the root daemon
// reads and writes for her: at the daily log index, the session-log folders,
// the operation folder and her account folder, each pointing at a file or
// folder of root's or of another user's. A backup then runs. Nothing outside
// her tree may change, nothing there may reach her tree, nothing in her tree
// may change owner, and the backup still ends with its report.
#include "tests/e2e/Support/RealUsersDaemonFixture.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PlantedLink
{
    const char *name;
    const char *linkAt; // below alice's home; null: today's daily index
    enum Target { RootFile, RootFolder, BobFolder, RootCopyOfTheFolder } target;
    // The link's folder is left without write permission (0500): the
    // daemon, clearing the folder with alice's rights at the start, cannot
    // take the link away, and gives the folder its 0700 back.
    bool inLockedFolder = false;
};

// The marker of every file a link points at: none of it may reach alice's tree.
constexpr char kSecretMarker[] = "SECRET-OF-ANOTHER-";

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
}

} // namespace

class HostileUser : public RealUsersDaemonFixture, public ::testing::WithParamInterface<PlantedLink>
{
protected:
    QString rootSecrets() const { return root.filePath(QStringLiteral("secrets")); }
    QString bobPrivate() const { return bobHome() + QStringLiteral("/private"); }

    // A root-only folder with a root-only file, and bob's private folder with
    // his private file.
    void makeVictims()
    {
        makePrivate(rootSecrets(), 0, 0, "root");
        makePrivate(bobPrivate(), bob.uid, bob.gid, "bob");
    }
    void makePrivate(const QString &folder, uid_t uid, gid_t gid, const char *whose)
    {
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("/secret.xml");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(kSecretMarker) + whose + "\n");
        out.close();
        for (const QString &path : {folder, file})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    }
    // Folders of alice's tree are hers, as the application makes them.
    void makeAliceFolder(const QString &folder)
    {
        QDir().mkpath(folder);
        for (QString path = folder; path.size() > home().size(); path = QFileInfo(path).path())
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), alice.uid, alice.gid), 0);
    }
    // Plants the case's link, as alice would (the link is hers).
    void plant(const PlantedLink &link)
    {
        const QString relative = link.linkAt ? QString::fromLatin1(link.linkAt)
                                             : QStringLiteral(".local/state/kavora/logs/Sessions/LOGXML/%1.xml").arg(today());
        const QString at = home() + QLatin1Char('/') + relative;
        makeAliceFolder(QFileInfo(at).path());
        QString target;
        switch (link.target) {
        case PlantedLink::RootFile:
            target = rootSecrets() + QStringLiteral("/secret.xml");
            break;
        case PlantedLink::RootFolder:
            target = rootSecrets();
            break;
        case PlantedLink::BobFolder:
            target = bobPrivate();
            break;
        case PlantedLink::RootCopyOfTheFolder:
            // The folder moves into root's folder and a link takes its place:
            // everything the daemon reads there is still found.
            target = rootSecrets() + QLatin1Char('/') + QFileInfo(at).fileName();
            ASSERT_TRUE(QDir().rename(at, target));
            break;
        }
        if (QFileInfo(at).isDir() && !QFileInfo(at).isSymLink())
            ASSERT_TRUE(QDir(at).removeRecursively());
        ASSERT_TRUE(QFile::link(target, at));
        ASSERT_EQ(::lchown(QFile::encodeName(at).constData(), alice.uid, alice.gid), 0);
        if (link.inLockedFolder)
            ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(at).path()).constData(), 0500), 0);
    }
    QHash<QString, Item> outside() const
    {
        QHash<QString, Item> items = snapshot(rootSecrets());
        items.insert(snapshot(bobHome()));
        return items;
    }
};

TEST_P(HostileUser, APlantedLinkLeadsRootNowhereOutsideTheUsersTree)
{
    const PlantedLink link = GetParam();
    addFile(QStringLiteral("a.txt"), "alpha");
    addFile(QStringLiteral("deeper/b.txt"), "beta");
    signIn();
    handOverToAlice(home());
    makeVictims();
    plant(link);
    const QHash<QString, Item> outsideBefore = outside();
    const QHash<QString, Item> aliceBefore = snapshot(home());

    backUpToTheEnd();

    const QHash<QString, Item> outsideAfter = outside();
    for (auto it = outsideAfter.cbegin(); it != outsideAfter.cend(); ++it)
        EXPECT_TRUE(outsideBefore.value(it.key()) == it.value() && outsideBefore.contains(it.key()))
            << "changed or made outside alice's tree: " << it.key().toStdString();
    EXPECT_EQ(outsideAfter.size(), outsideBefore.size());

    const QHash<QString, Item> aliceAfter = snapshot(home());
    for (auto it = aliceAfter.cbegin(); it != aliceAfter.cend(); ++it) {
        const auto before = aliceBefore.constFind(it.key());
        const uid_t owner = before == aliceBefore.cend() ? alice.uid : before->uid;
        EXPECT_EQ(it.value().uid, owner) << "owner of " << it.key().toStdString();
        EXPECT_FALSE(it.value().content.contains(kSecretMarker))
            << "another's file reached alice's tree: " << it.key().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    PlantedLinks, HostileUser,
    ::testing::Values(
        PlantedLink{"DailyIndexAtRootsFile", nullptr, PlantedLink::RootFile},
        PlantedLink{"IndexFolderAtBobsFolder", ".local/state/kavora/logs/Sessions/LOGXML", PlantedLink::BobFolder},
        PlantedLink{"BackupSessionLogsAtRootsFolder", ".local/state/kavora/logs/Sessions/Backup", PlantedLink::RootFolder},
        PlantedLink{"OperationFolderAtRootsFolder", ".local/share/kavora/acc/Operation/Backup", PlantedLink::RootFolder},
        PlantedLink{"OperationsAtBobsFolder", ".local/share/kavora/acc/Operation", PlantedLink::BobFolder},
        PlantedLink{"AccountFolderMovedIntoRootsFolder", ".local/share/kavora/acc", PlantedLink::RootCopyOfTheFolder},
        PlantedLink{"FirstListAtRootsFile", ".local/share/kavora/acc/Operation/Backup/File_0", PlantedLink::RootFile, true},
        PlantedLink{"ArgumentFileAtRootsFile", ".local/share/kavora/acc/Operation/Backup/ArgData_0.txt",
                    PlantedLink::RootFile, true},
        PlantedLink{"PasswordFileAtRootsFile", ".local/share/kavora/acc/Operation/Backup/ArgData_0.txt.pwd",
                    PlantedLink::RootFile, true},
        PlantedLink{"ToolOutputAtRootsFile", ".local/share/kavora/acc/Operation/Backup/OutData_0.txt",
                    PlantedLink::RootFile, true},
        PlantedLink{"ToolErrorsAtRootsFile", ".local/share/kavora/acc/Operation/Backup/ErrorData_0.txt",
                    PlantedLink::RootFile, true},
        PlantedLink{"ThrottleFileAtRootsFile", ".local/share/kavora/acc/Operation/Backup/TRThrottle",
                    PlantedLink::RootFile, true},
        PlantedLink{"CancelFileAtRootsFile", ".local/share/kavora/acc/Operation/Backup/intCancel", PlantedLink::RootFile,
                    true}),
    [](const ::testing::TestParamInfo<PlantedLink> &info) { return std::string(info.param.name); });

// At its start the daemon takes every profile's record of its account's
// group call out of the account's folder. Alice's account folder is a link
// to bob's account folder, which holds bob's record: the record is taken
// from a folder reached through no link, so bob's stays, and the daemon
// starts.
TEST_F(HostileUser, TheStartTakesNoCallRecordOfAnotherUserBehindALink)
{
    signIn();
    handOverToAlice(home());
    const QString bobsAccount = bobHome() + QStringLiteral("/.local/share/kavora/bobacc");
    const QString bobsRecord = bobsAccount + QStringLiteral("/UserGroupCallInfo.plist");
    QDir().mkpath(bobsAccount);
    writePlist(bobsRecord.mid(root.path().size() + 1), QVariantMap{{QStringLiteral("lastCall"), QStringLiteral("bob's")}});
    for (QString path = bobsRecord; path.size() > bobHome().size(); path = QFileInfo(path).path())
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), bob.uid, bob.gid), 0);
    const QString aliceAccount = home() + QStringLiteral("/.local/share/kavora/acc");
    ASSERT_TRUE(QDir(aliceAccount).removeRecursively());
    ASSERT_TRUE(QFile::link(bobsAccount, aliceAccount));
    ASSERT_EQ(::lchown(QFile::encodeName(aliceAccount).constData(), alice.uid, alice.gid), 0);
    const QHash<QString, Item> bobsBefore = snapshot(bobHome());

    startDaemon();
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QLatin1String("End of awakeFromNib")); }))
        << trace("DaemonTrace.log").toStdString();
    stopDaemon();
    EXPECT_TRUE(QFileInfo::exists(bobsRecord)) << "the daemon took bob's record";
    EXPECT_TRUE(snapshot(bobHome()) == bobsBefore);
}
