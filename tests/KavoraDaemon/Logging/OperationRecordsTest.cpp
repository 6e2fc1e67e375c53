#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"

#include <gtest/gtest.h>

TEST(KavoraOperationDataModel, NewRecordIsARunningInteractiveOnlineBackup)
{
    const KavoraOperationDataModel model;
    EXPECT_EQ(model.operationType(), KavoraOperationDataModel::OnlineBackup);
    EXPECT_EQ(model.operationDetailedType(), 0);
    EXPECT_EQ(model.operationCurrentState(), KavoraOperationDataModel::Running);
    EXPECT_EQ(model.operationStartType(), KavoraOperationDataModel::Interactive);
    EXPECT_EQ(model.operationCancellationType(), 0);
    ASSERT_NE(model.versionModel(), nullptr);
    EXPECT_EQ(model.versionModel()->versionRestoreType(), 0);
    EXPECT_TRUE(model.operationExtraData().isEmpty());
}

TEST(KavoraOperationDataModel, NamesOfItsKinds)
{
    EXPECT_EQ(KavoraOperationDataModel::detailedTypeName(0), QStringLiteral("OnlineBackupOp"));
    EXPECT_EQ(KavoraOperationDataModel::detailedTypeName(7), QStringLiteral("ERestoreVersionTrashOp"));
    EXPECT_EQ(KavoraOperationDataModel::detailedTypeName(11), QStringLiteral("LocalRestoreSearchOp"));
    EXPECT_TRUE(KavoraOperationDataModel::detailedTypeName(12).isEmpty());
    EXPECT_EQ(KavoraOperationDataModel::traceNameForOperationType(3), QStringLiteral("LocalRestore"));
}

TEST(KavoraUserData, CopyKeepsEveryField)
{
    KavoraUserData user;
    user.setUserName(QStringLiteral("ann@example.com"));
    user.setPort(QStringLiteral("--port=443"));
    user.setIsSubAccount(true);
    user.setServerIP(QStringLiteral("10.1.2.3"));
    user.setEncodedPwd(QStringLiteral("scrambled"));
    KavoraUserData copy = user;
    user.setServerIP(QStringLiteral("changed"));
    EXPECT_TRUE(copy.isSubAccount());
    EXPECT_EQ(copy.serverIP(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(copy.port(), QStringLiteral("--port=443"));
    EXPECT_EQ(copy.encodedPwd(), QStringLiteral("scrambled"));
}

// The kind of account a login details file describes, as both readers of
// the file (an operation's controller and the logs' controller) take it.
TEST(KavoraUserData, TheLoginDetailsSayWhatKindOfAccountItIs)
{
    const struct
    {
        const char *what;
        QVariantMap details;
        bool storage, defaultKey, sub;
        int serverType;
    } cases[] = {
        {"a storage-service account on the default key",
         {{"isStova", true}, {"EncType", "DEFAULT"}, {"serverName", "s1.test"}}, true, true, false, 0},
        {"an older account", {{"isStova", false}, {"EncType", "PRIVATE"}}, false, false, false, 3},
        {"details that do not say", {{"EncType", "default"}}, false, false, false, 0},
        {"a sub-account", {{"isStova", true}, {"ParentAccount", "boss"}}, true, false, true, 0},
        {"an unpaid plan with an offer", {{"isStova", true}, {"Plan", "Unpaid"}, {"planspecial", "x"}}, true, false, true, 0},
        {"an unpaid plan without one", {{"isStova", true}, {"Plan", "Unpaid"}, {"planspecial", ""}}, true, false, false, 0},
    };
    for (const auto &c : cases) {
        KavoraUserData user;
        user.setIsSubAccount(true); // every field is set from the details
        user.readAccountKind(c.details);
        EXPECT_EQ(user.isStovaUser(), c.storage) << c.what;
        EXPECT_EQ(user.isDefaultKeyAccount(), c.defaultKey) << c.what;
        EXPECT_EQ(user.isSubAccount(), c.sub) << c.what;
        EXPECT_EQ(user.serverType(), c.serverType) << c.what;
        EXPECT_EQ(user.stovaServerIP(), c.details.value("serverName").toString()) << c.what;
    }
}
