// A hostile local user aims the network-drive backup, which the root daemon
// runs for her, at what she may not read: her network-drive set names root's
// private folder (announced as a network share), or the set itself is a
// link to a list of root's. The backup ends with its report, and nothing of
// root's reaches the account.
#include "tests/e2e/Support/RealUsersDaemonFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kSecretMarker[] = "SECRET-OF-ROOT-ON-A-SHARE";

struct NetworkDriveSetCase
{
    const char *name;
    bool setIsALink;
};

class HostileNetworkDrive : public RealUsersDaemonFixture, public ::testing::WithParamInterface<NetworkDriveSetCase>
{
protected:
    // Root's private share: a folder that the mount table below the
    // installation root names as a mounted network file system.
    QString makeRootShare()
    {
        const QString share = root.filePath(QStringLiteral("mnt/Private"));
        QDir().mkpath(share);
        QFile secret(share + QStringLiteral("/secret.txt"));
        EXPECT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write(kSecretMarker);
        secret.close();
        EXPECT_EQ(::chmod(QFile::encodeName(share).constData(), 0700), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(share + QStringLiteral("/secret.txt")).constData(), 0600), 0);
        QFile real(QStringLiteral("/proc/self/mountinfo"));
        EXPECT_TRUE(real.open(QIODevice::ReadOnly));
        root.writeFile(QStringLiteral("proc/self/mountinfo"),
                       real.readAll() + "4243 1 0:425 / " + QFile::encodeName(share) + " rw - cifs //fileserver/private rw\n");
        return share;
    }

    bool storageHoldsTheSecret() const
    {
        QDirIterator walk(storage(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            QFile file(walk.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(kSecretMarker))
                return true;
        }
        return false;
    }
};

} // namespace

TEST_P(HostileNetworkDrive, TheNetworkDriveBackupTakesNothingOfRoots)
{
    addFile(QStringLiteral("a.txt"), "alpha");
    signIn();
    const QString share = makeRootShare();
    const QString setFile = QStringLiteral("home/alice/.local/share/kavora/acc/NetworkBackupset.plist");
    if (GetParam().setIsALink) {
        // Root's own list, which names root's share; alice's set points at it.
        writePlist(QStringLiteral("secrets/RootSet.plist"), QVariantList{share});
        ASSERT_EQ(::chmod(QFile::encodeName(root.filePath(QStringLiteral("secrets"))).constData(), 0700), 0);
        QDir().mkpath(QFileInfo(root.filePath(setFile)).path());
        ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("secrets/RootSet.plist")), root.filePath(setFile)));
    } else {
        writePlist(setFile, QVariantList{share});
    }
    handOverToAlice(home());
    ASSERT_EQ(::lchown(QFile::encodeName(root.filePath(setFile)).constData(), alice.uid, alice.gid), 0);

    startDaemon();
    QVariantMap request = backupRequest();
    request.insert(QStringLiteral("operationDetailedType"), 1);
    sendOperation(request);
    const QList<Progress> messages = readUntil(6, 60000);
    EXPECT_GE(completionStatus(messages), 0) << "the backup ended with a report";
    jobRecordGone();
    stopDaemon();
    EXPECT_FALSE(storageHoldsTheSecret()) << trace("InteractiveTrace.log").toStdString();
}

INSTANTIATE_TEST_SUITE_P(PlantedSets, HostileNetworkDrive,
                         ::testing::Values(NetworkDriveSetCase{"SetNamesRootsShare", false},
                                           NetworkDriveSetCase{"SetIsALinkToRootsList", true}),
                         [](const ::testing::TestParamInfo<NetworkDriveSetCase> &info) { return std::string(info.param.name); });
