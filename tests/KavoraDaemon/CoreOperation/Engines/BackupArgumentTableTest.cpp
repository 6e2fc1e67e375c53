#include "KavoraDaemon/CoreOperation/KavoraBackupArgumentTable.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "tests/Support/QtPrinters.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/TempRoot.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

class BackupArgumentTableTest : public ::testing::Test
{
protected:
    BackupArgumentTableTest()
    {
        user.setUserName(QStringLiteral("Alice"));
        user.setLoggedUserName(QStringLiteral("Alice.Old"));
        user.setStovaServerIP(QStringLiteral("storage.test"));
        user.setPort(QStringLiteral("--port=443"));
        user.setEncodedPwd(QStringLiteral("PWD"));
        user.setEncodedPrivKey(QStringLiteral("KEY"));
        user.setDeviceID(QStringLiteral("DEV1"));
        user.setMpcName(QStringLiteral("mac"));
        operation.setDestinationForEngine(QStringLiteral("dest"));
        inputs.userObject = &user;
        inputs.operationData = &operation;
        inputs.proxyArgument = QStringLiteral("--proxy=");
        inputs.pathForOperationFolder = QStringLiteral("/h/.local/share/kavora/alice/Operation/Backup/");
        inputs.bandwidthThrottleEngineFilePath = inputs.pathForOperationFolder + QStringLiteral("TRThrottle");
        inputs.rsyncBandwidthLimit = QStringLiteral("--bwlimit=32765");
    }

    QSet<QString> keys() const
    {
        const KavoraEngineArguments table = KavoraBackupArgumentTable::build(inputs);
        return QSet<QString>(table.keyBegin(), table.keyEnd());
    }

    TempRoot root;
    KavoraUserData user;
    KavoraOperationDataModel operation;
    KavoraBackupArgumentTable::Inputs inputs;
};

TEST_F(BackupArgumentTableTest, OnlineBackupOfAPlainAccountHasExactlyItsKeys)
{
    EXPECT_EQ(keys(), (QSet<QString>{"MTimeoutArgument", "MChkCancelArgument", "MRootArgument", "MAddProgressArgument",
                                     "MEncodeArgument", "MBandWidthArgument", "MPrivateKeyArgument", "MtempPathArgument",
                                     "MXmlOutputrgument", "MCluPath", "MPasswordFileArgument", "MUserAtServer",
                                     "MRelativeArgument", "MPortArgument"}));
    const KavoraEngineArguments table = KavoraBackupArgumentTable::build(inputs);
    EXPECT_EQ(table.value("MUserAtServer"), QStringLiteral("alice@storage.test::home/dest"));
    EXPECT_EQ(table.value("MtempPathArgument"), QStringLiteral("--temp=/h/.local/share/kavora/alice/Operation"));
    EXPECT_EQ(table.value("MChkCancelArgument"),
              QStringLiteral("--chk-cancel=/h/.local/share/kavora/alice/Operation/Backup/intCancel"));
    EXPECT_EQ(table.value("MPasswordFileArgument"), QStringLiteral("--password-file=PWD"));
    EXPECT_EQ(table.value("MCluPath"), TRLocalizedString(QStringLiteral("ExecuterPathStova")));
}

TEST_F(BackupArgumentTableTest, ContinuousBackupOfDeduplicatedAccountGetsSeekIdByAccountType)
{
    operation.setServerType(1);
    operation.setOperationStartType(2);
    inputs.accountType = 2;
    EXPECT_TRUE(keys().contains("MDeviceIdArgument"));
    EXPECT_TRUE(keys().contains("MNickNameArgument"));
    EXPECT_FALSE(keys().contains("MSeekIdArgument"));
    inputs.accountType = 1;
    EXPECT_TRUE(keys().contains("MSeekIdArgument"));
    const KavoraEngineArguments table = KavoraBackupArgumentTable::build(inputs);
    EXPECT_EQ(table.value("MNickNameArgument"), QStringLiteral("--nick-name=mac"));
    EXPECT_EQ(table.value("MCluPath"), TRLocalizedString(QStringLiteral("ExecuterPathDedupStova")));
    EXPECT_EQ(table.value("MUserAtServer"), QStringLiteral("alice@storage.test::home"));
}

TEST_F(BackupArgumentTableTest, LocalBackupByKeyKind)
{
    operation.setOperationType(1);
    for (bool defaultKey : {true, false}) {
        user.setIsDefaultKeyAccount(defaultKey);
        const KavoraEngineArguments table = KavoraBackupArgumentTable::build(inputs);
        EXPECT_EQ(table.value("MNoAuthArgument"), defaultKey ? QStringLiteral("--def-local=1") : QStringLiteral("--def-local=0"));
        EXPECT_EQ(table.value("MUserAtServer"), QStringLiteral("alice@storage.test::homedest"));
        EXPECT_EQ(table.value("MPortableDestinationArgument"), QStringLiteral("--portable-dest=dest/"));
        EXPECT_FALSE(table.contains("MTimeoutArgument"));
        EXPECT_FALSE(table.contains("MChkCancelArgument"));
    }
}

TEST_F(BackupArgumentTableTest, OlderAccountTypeAddressBySsl)
{
    operation.setServerType(3);
    operation.setDestinationForEngine(QString());
    user.setIsSSL(true);
    KavoraEngineArguments table = KavoraBackupArgumentTable::build(inputs);
    EXPECT_EQ(table.value("MUserAtServer"), QStringLiteral("Alice.Old@localhost::travine/"));
    EXPECT_EQ(table.value("Mbwlimit"), QStringLiteral("--bwlimit=32765"));
    EXPECT_FALSE(table.contains("MPasswordFileArgument"));
    user.setIsSSL(false);
    table = KavoraBackupArgumentTable::build(inputs);
    EXPECT_EQ(table.value("MUserAtServer"), QStringLiteral("alice.old@storage.test::travine/"));
}

TEST_F(BackupArgumentTableTest, ProxyAndUploadRateOnlyWhenKnown)
{
    EXPECT_FALSE(keys().contains("MProxy"));
    EXPECT_FALSE(keys().contains("MBandWidthUpRateArgument"));
    inputs.proxyArgument = QStringLiteral("--proxy=u:p@host:8080");
    inputs.uploadRateArgument = QStringLiteral("--bwrate=512");
    const KavoraEngineArguments table = KavoraBackupArgumentTable::build(inputs);
    EXPECT_EQ(table.value("MProxy"), QStringLiteral("--proxy=u:p@host:8080"));
    EXPECT_EQ(table.value("MBandWidthUpRateArgument"), QStringLiteral("--bwrate=512"));
}

TEST(RsyncBandwidthLimitTest, SinglePrecisionCeiling)
{
    EXPECT_EQ(KavoraBandwidthThrottle::rsyncBandwidthLimitOption(100), QStringLiteral("--bwlimit=32765"));
    EXPECT_EQ(KavoraBandwidthThrottle::rsyncBandwidthLimitOption(50), QStringLiteral("--bwlimit=16383"));
    EXPECT_EQ(KavoraBandwidthThrottle::rsyncBandwidthLimitOption(1), QStringLiteral("--bwlimit=328"));
    // Paused: the client cannot pause, so it gets the slowest limit, never a negative one.
    EXPECT_EQ(KavoraBandwidthThrottle::rsyncBandwidthLimitOption(-1), QStringLiteral("--bwlimit=328"));
    EXPECT_EQ(KavoraBandwidthThrottle::rsyncBandwidthLimitOption(0), QStringLiteral("--bwlimit=0"));
}

} // namespace
