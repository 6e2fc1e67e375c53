// Where a local backup's database lies on its destination: below the
// account's folder, and for deduplicated accounts below "LDBNEW" in the
// folder of the computer its backups are named by (the one chosen for the
// account, else the machine's name), whatever the device's server root;
// nowhere without a destination.
#include "tests/KavoraDaemon/Core/CoreTestSupport.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "KavoraDaemon/Core/KavoraLocalBackupQuota.h"
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRUtility.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <gtest/gtest.h>

#include <unistd.h>

TEST(KavoraLocalBackupQuotaTest, TheDatabaseFolderFollowsTheDestinationAndTheAccountType)
{
    TempRoot root;
    writeUsers(root, {QStringLiteral("alice:%1:/home/alice").arg(::geteuid())});
    const auto folderOf = [](int type) {
        QString error;
        const QString folder = KavoraLocalBackupQuota::localDatabaseFolder(QStringLiteral("acc"), QStringLiteral("alice"), type, &error);
        EXPECT_EQ(folder.isEmpty(), !error.isEmpty()) << error.toStdString();
        return folder;
    };
    EXPECT_EQ(folderOf(0), QString());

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
        EXPECT_EQ(folderOf(c.type).toStdString(), c.folder) << c.type;

    ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/MultiplePCState.plist")),
                                        QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("MultipleMacFolderName"),
                                                                                         QStringLiteral("Study")}}}}));
    EXPECT_EQ(folderOf(1), QStringLiteral("/media/disk/KavoraLocal/acc/LDBNEW/Study/"));
    EXPECT_EQ(folderOf(0), QStringLiteral("/media/disk/KavoraLocal/acc/LDB/"));
}

// The used space of the profile's last signed-in account is measured and
// kept when the daemon saw the profile's user sign in to that account, or
// when the account is the one of the operation that asks; an account named
// only by the profile's own file is not acted for otherwise.
TEST(KavoraLocalBackupQuotaTest, AnAccountNamedOnlyByTheProfilesFileIsMeasuredOnlyOnceItsUserSignedIn)
{
    TempRoot root;
    makeLogFolder();
    const QString account = QStringLiteral("quota-acc");
    writeUsers(root, {QStringLiteral("alice:%1:/home/alice").arg(::geteuid())});
    const QString files = root.filePath(QStringLiteral("home/alice/.local/share/kavora/"));
    const QString drive = root.filePath(QStringLiteral("media/disk"));
    writeText(files + account + QStringLiteral("/DestinationDrive.txt"), drive.toUtf8());
    writePlist(files + QStringLiteral("LastUserLoginDetails.plist"), QVariantMap{{QStringLiteral("KavoraUsername"), account}});
    writePlist(root.filePath(QStringLiteral("var/lib/kavora/%1/UserInfo.plist").arg(account)),
               QVariantMap{{QStringLiteral("dedup"), QStringLiteral("off")}});
    LocalKVDatabaseWrapper database;
    QString error;
    ASSERT_TRUE(database.updateMasterDatabaseTable(
        drive + QStringLiteral("/KavoraLocal/%1/LDB").arg(account), account,
        {QVariant(QVariantList{QStringLiteral("/Mac/x.txt"), QStringLiteral("01/31/2024 10:00:00"), 7, QStringLiteral("NA"),
                               QStringLiteral("NA"), 0, QStringLiteral("NA"), QStringLiteral("NA"), QStringLiteral("1"),
                               QStringLiteral("F"), QStringLiteral("Mac"), QStringLiteral("e")})},
        QStringLiteral("Insert"), &error))
        << error.toStdString();
    database.unInitializeDatabase();
    const QString usage = files + account + QStringLiteral("/LocalDriveUsedSpace.plist");

    // Who signed in to which account, as the daemon recorded it: alice, or
    // another user of the computer (bob).
    const uid_t aliceUid = ::geteuid();
    const uid_t bobUid = aliceUid + 1;
    const struct
    {
        const char *name;
        QString user;
        uid_t recordedFor;
        QString recorded;
        QByteArray kept;
    } cases[] = {{"NamedByTheFileNeverSignedIn", QString(), aliceUid, QString(), ""},
                 {"NamedByTheFileSignedInToAnother", QString(), aliceUid, QStringLiteral("other-acc"), ""},
                 {"NamedByTheFileSignedInByAnotherUser", QString(), bobUid, account, ""},
                 {"NamedByTheFileSignedIn", QString(), aliceUid, account, "7"},
                 {"TheOperationsOwn", account, aliceUid, QString(), "7"},
                 {"AnotherThanTheOperations", QStringLiteral("other-acc"), aliceUid, account, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(usage);
        QFile::remove(KVChannelAccounts::recordPath());
        if (!c.recorded.isEmpty())
            ASSERT_EQ(KVChannelAccounts::record(c.recordedFor, c.recorded), QString());
        KavoraLocalBackupQuota::uploadLocalBackupQuotaForUser(c.user, QStringLiteral("alice"));
        EXPECT_EQ(readAll(usage), c.kept);
    }
    EXPECT_TRUE(logText("DaemonTraceFilePath").contains(
        QStringLiteral("Local backup size of %1 not measured: the user of profile alice has not signed in to it on this computer").arg(account)))
        << logText("DaemonTraceFilePath").toStdString();
}
