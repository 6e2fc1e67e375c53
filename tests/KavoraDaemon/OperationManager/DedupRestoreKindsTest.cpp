/*
 * Checks two halves of a restore for deduplicated accounts. The first test sets flags on a
 * RestoreOperationController and reads back the size key and the type number they lead to. The
 * second calls the static builders of StovaDedupRun and compares the maps they return key by key,
 * since those keys and numbers are what the receiving side reads. No operation is started in
 * either test, so a failure points at a mapping and not at a transfer.
 */
#include "KavoraDaemon/OperationManager/RestoreOperationController.h"
#include "KavoraDaemon/OperationManager/StovaDedupRun.h"

#include <gtest/gtest.h>

// Each kind a classic restore's start message names reads its own list of
// chosen items and is the core operations' restore of that kind; the first
// kind that applies wins, as the start message's keys are read.
TEST(DedupRestoreKinds, EachKindReadsItsListAndRunsAsItsCoreRestore)
{
    // The last row sets two flags at once to fix the precedence: search with trash gives type 4
    // and the plain size key, not the trash's type 3 and its TS key.
    const struct
    {
        const char *name;
        bool search, trash, snapshot, folderVersion;
        const char *sizeKey;
        int type;
    } cases[] = {
        {"the account's files", false, false, false, false, "RestoreSetSizePath", 2},
        {"search results", true, false, false, false, "RestoreSetSizePath", 4},
        {"the trash", false, true, false, false, "RestoreSetSizePathTS", 3},
        {"a snapshot", false, false, true, false, "RestoresetSizePathSnapShot", 5},
        {"a folder at a version", false, false, false, true, "RestoreSetSizePath", 6},
        {"search results in the trash", true, true, false, false, "RestoreSetSizePath", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each row keeps a flag set for one kind from deciding the next.
        RestoreOperationController controller;
        controller.setUserType(1);
        controller.setIsSearchRestore(c.search);
        controller.setIsDedupTrashRestore(c.trash);
        controller.setIsSnapShot(c.snapshot);
        controller.setIsFolderVersionRestore(c.folderVersion);
        EXPECT_EQ(controller.restoreSetSizeKey(), QLatin1String(c.sizeKey));
        EXPECT_EQ(controller.dedupRestoreType(), c.type);
        EXPECT_TRUE(controller.servesDeduplicatedAccounts());
    }
    // The drive flag alone turns servesDeduplicatedAccounts() false and selects a size key that no
    // row above uses.
    RestoreOperationController fromDrive;
    fromDrive.setMIsLocalDiskRestore(true);
    EXPECT_FALSE(fromDrive.servesDeduplicatedAccounts());
    EXPECT_EQ(fromDrive.restoreSetSizeKey(), QStringLiteral("LocalRestoreSetSizePath"));
}

TEST(DedupRestoreKinds, TheRunsRequestsAreTheCoreOperationsOwn)
{
    const QVariantMap backup = StovaDedupRun::backupDetails(QStringLiteral("acc"), QStringLiteral("alice"), 1);
    EXPECT_EQ(backup.value("operationType").toInt(), 0);
    EXPECT_EQ(backup.value("operationDetailedType").toInt(), 0);
    EXPECT_EQ(backup.value("serverType").toInt(), 1);
    EXPECT_EQ(backup.value("operationStartType").toInt(), 0);
    EXPECT_EQ(backup.value("userName").toString(), QStringLiteral("acc"));
    EXPECT_EQ(backup.value("profileName").toString(), QStringLiteral("alice"));
    const QVariantMap data{{QStringLiteral("restoreLocation"), QStringLiteral("/home/alice/R")}};
    // The 3 given here must come back as operationDetailedType, the same number the table above
    // expects for the trash, while operationType 2 tells a restore from the backup's 0.
    const QVariantMap restore = StovaDedupRun::restoreDetails(QStringLiteral("acc"), QStringLiteral("alice"), 3, data);
    EXPECT_EQ(restore.value("operationType").toInt(), 2);
    EXPECT_EQ(restore.value("operationDetailedType").toInt(), 3);
    EXPECT_EQ(restore.value("operationData").toMap(), data);

    KavoraCoreOperationProgressModel file;
    file.filename = QStringLiteral("/home/alice/Data/a.bin");
    file.filesize = 2048;
    file.tansferMode = QStringLiteral("[Full Backup]");
    file.fileTransferedStatus = QStringLiteral("Done");
    const QVariantMap record = StovaDedupRun::recordOfFile(file);
    EXPECT_EQ(record.value("filename").toString(), file.filename);
    EXPECT_EQ(record.value("fileSizeInBytes").toULongLong(), 2048u);
    EXPECT_EQ(record.value("tansferMode").toString(), file.tansferMode);
    EXPECT_EQ(record.value("fileTransferedStatus").toString(), QStringLiteral("Done"));
    // The byte count is compared exactly under fileSizeInBytes; filesize is only required to hold
    // some text, so its wording may change without breaking this test.
    EXPECT_FALSE(record.value("filesize").toString().isEmpty());
}
