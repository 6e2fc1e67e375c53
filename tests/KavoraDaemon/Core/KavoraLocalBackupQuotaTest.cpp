// Where a local backup's database lies on its destination: below the
// account's folder, and for deduplicated accounts below the device's server
// root too; nowhere without a destination.
#include "KavoraLocalBackupQuota.h"
#include "PropertyList.h"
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
    const struct {
        int type;
        const char *folder;
    } cases[] = {{0, "/media/disk/KavoraLocal/acc/LDB/"},
                 {3, "/media/disk/KavoraLocal/acc/LDB/"},
                 {1, "/media/disk/KavoraLocal/acc/LDB/vm7/"},
                 {2, "/media/disk/KavoraLocal/acc/LDB/vm7/"}};
    for (const auto &c : cases)
        EXPECT_EQ(KavoraLocalBackupQuota::localDatabaseFolder(QStringLiteral("acc"), home, c.type).toStdString(), c.folder)
            << c.type;
}
