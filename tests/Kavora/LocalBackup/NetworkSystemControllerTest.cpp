// An earlier installation kept a deduplicated account's network-drive paths
// in the online set: at sign-in they move to the network-drive set, after
// the paths saved there, and the online set keeps the rest, once each.
#include "tests/Support/QtPrinters.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/LocalBackup/NetworkSystemController.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Runs the move of network-drive paths on property lists written beforehand, then reads the files
// back to see what each set holds. The mount table, both saved sets and the account name are in
// place before the first call. A second call checks that a finished move reports nothing more to
// do and leaves the online set alone.
const QString kNetworkAccount = QStringLiteral("acc");

TEST(NetworkSystemController, TheOnlineSetsNetworkDrivePathsMoveToTheNetworkDriveSet)
{
    AppTestEnvironment env;
    const QString share = env.root.filePath(QStringLiteral("mnt/share"));
    QDir().mkpath(share + QStringLiteral("/Projects"));
    // The root is mounted as ext4 and the share as cifs, so Projects below the share counts as a
    // network path while Docs stays local.
    env.root.writeFile(QStringLiteral("proc/self/mountinfo"),
                       "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n71 27 0:60 / " + share.toUtf8() + " rw - cifs //nas/share rw\n");
    const QString docs = env.home() + QStringLiteral("/Docs");
    const QString online = KVAppUser::homePath(QStringLiteral("BackupsetPath"), {kNetworkAccount});
    const QString network = KVAppUser::homePath(QStringLiteral("NetworkBackupsetPath"), {kNetworkAccount});
    QDir().mkpath(QFileInfo(online).path());
    // Docs is listed twice so that the rewritten set also shows the duplicate dropped.
    ASSERT_TRUE(PropertyList::writeFile(online, QStringList{docs, share + QStringLiteral("/Projects"), docs}));
    ASSERT_TRUE(PropertyList::writeFile(network, QStringList{share + QStringLiteral("/Old")}));

    NetworkSystemController tree;
    tree.setUserName(kNetworkAccount);
    EXPECT_TRUE(tree.seprateNetworkDriveBackupSet());
    EXPECT_EQ(PropertyList::readFile(online).toStringList(), QStringList{docs});
    // The moved path comes first, ahead of Old, which was already saved.
    EXPECT_EQ(PropertyList::readFile(network).toStringList(), (QStringList{share + QStringLiteral("/Projects"), share + QStringLiteral("/Old")}));
    EXPECT_TRUE(PropertyList::readFile(tree.networkDriveSizePath()).toMap().contains(share + QStringLiteral("/Projects")))
        << "the daemon counts the moved paths";
    EXPECT_FALSE(tree.seprateNetworkDriveBackupSet()) << "nothing left to move";
    EXPECT_EQ(PropertyList::readFile(online).toStringList(), QStringList{docs});
}

} // namespace
