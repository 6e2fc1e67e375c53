// Where a local backup's database lies on its destination: below the
// account's folder, and for deduplicated accounts below "LDBNEW" in the
// folder of the computer its backups are named by (the one chosen for the
// account, else the machine's name), whatever the device's server root;
// nowhere without a destination.
#include "KavoraLocalBackupQuota.h"
#include "PropertyList.h"
#include "TRUtility.h"
#include "TempRoot.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(KavoraLocalBackupQuotaTest, TheDatabaseFolderFollowsTheDestinationAndTheAccountType)
{
    TempRoot root;
    const QString home = root.filePath(QStringLiteral("home/alice"));
    EXPECT_EQ(KavoraLocalBackupQuota::localDatabaseFolder(QStringLiteral("acc"), home, 0), QString());

    root.writeFile(QStringLiteral("home/alice/.local/share/kavora/acc/DestinationDrive.txt"), "/media/disk\n");
    QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora/acc")));
    ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/acc/DeviceInfo.plist")),
                                        QVariantMap{{QStringLiteral("server_root"), QStringLiteral("/vm7")}}));
    const std::string machine = (QStringLiteral("/media/disk/KavoraLocal/acc/LDBNEW/") + TRUtility::machineName() + QLatin1Char('/')).toStdString();
    const struct {
        int type;
        std::string folder;
    } cases[] = {{0, "/media/disk/KavoraLocal/acc/LDB/"},
                 {3, "/media/disk/KavoraLocal/acc/LDB/"},
                 {1, machine},
                 {2, machine}};
    for (const auto &c : cases)
        EXPECT_EQ(KavoraLocalBackupQuota::localDatabaseFolder(QStringLiteral("acc"), home, c.type).toStdString(), c.folder)
            << c.type;

    ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/MultiplePCState.plist")),
                                        QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("MultipleMacFolderName"),
                                                                                         QStringLiteral("Study")}}}}));
    EXPECT_EQ(KavoraLocalBackupQuota::localDatabaseFolder(QStringLiteral("acc"), home, 1),
              QStringLiteral("/media/disk/KavoraLocal/acc/LDBNEW/Study/"));
    EXPECT_EQ(KavoraLocalBackupQuota::localDatabaseFolder(QStringLiteral("acc"), home, 0), QStringLiteral("/media/disk/KavoraLocal/acc/LDB/"));
}
