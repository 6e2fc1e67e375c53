#include "KavoraUserData.h"
#include "KavoraOperationDataModel.h"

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
