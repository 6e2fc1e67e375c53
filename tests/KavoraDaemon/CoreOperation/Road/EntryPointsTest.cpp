// The daemon's core-operation entry points: dispatch by action, the stops
// that make room for a start, and the existence questions.
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/CoreOperation/KavoraDaemonControllerCoreOperations.h"
#include "tests/Support/QtPrinters.h"
#include "tests/KavoraDaemon/CoreOperation/Road/RoadTestSupport.h"
#include "tests/Support/TempRoot.h"

#include <gtest/gtest.h>

namespace {

// Records the enumeration requests of a restart.
class RecordingServices : public KavoraCoreOperationDaemonServices
{
public:
    // Only notes the request, so no enumeration runs and the details can be compared afterwards.
    void startEnumeration(const QVariantMap &details) override { enumerations.append(details); }
    void reStartEnumerationForUser(const QString &user) override { restarted.append(user); }
    // Keyed by user: a second call for the same user replaces the first type instead of adding an
    // entry.
    void forceUserType(int type, const QString &user) override { forcedTypes.insert(user, type); }

    QList<QVariantMap> enumerations;
    QStringList restarted;
    QVariantMap forcedTypes;
};

// Wires the entry points to a coordinator of their own, whose factory yields fake controllers. A
// test sends details in through the entry points, then reads what reached the fakes, the recording
// services or the coordinator's pending operations.
class EntryPointsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        coordinator.setPollIntervalMsecs(1);
        coordinator.setDaemonServices(services);
        // The requested type is ignored: each operation gets the same kind of fake. The lambda
        // captures this, so it must not be called once the fixture is gone.
        coordinator.setControllerFactory([this](int) {
            auto controller = std::make_shared<FakeOperationController>();
            // Keeps a second owner, so a controller can still be counted after the coordinator
            // lets go of it.
            made.append(controller);
            return controller;
        });
        entryPoints.setDedupChangePauseMsecs(0);
    }

    // The cast is unchecked and holds because the factory above makes nothing but fakes. A null
    // result stays null, so a caller must be sure that the operation runs before using it. Types 0
    // and 1 lead to the same slot: asking for 0 also finds a local backup started as 1.
    std::shared_ptr<FakeOperationController> running(const QString &user, int type) const
    {
        return std::static_pointer_cast<FakeOperationController>(coordinator.getOperationControllerForUser(user, type));
    }

    // Builds details for user "acc" and profile "alice". Actions are 0 start, 1 pause, 2 resume
    // and 3 stop; operation types are 0 online backup, 1 local backup and 2 restore; start type 0
    // is interactive and 2 continuous.
    static QVariantMap request(int action, int operationType, int startType = 0)
    {
        QVariantMap details = operationDetails("acc", "alice", operationType, startType);
        details.insert("actionType", action);
        return details;
    }

    TempRoot root;
    std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();
    KavoraCoreOperationsCoordinator coordinator;
    // Holds a plain pointer to the coordinator, which therefore has to be declared first: members
    // are destroyed in reverse order, so the coordinator outlives its user.
    KavoraDaemonControllerCoreOperations entryPoints{&coordinator};
    QList<std::shared_ptr<FakeOperationController>> made;
};

TEST_F(EntryPointsTest, DetailsWithoutActionOrStartTypeStartAnInteractiveOperation)
{
    // Taken from operationDetails directly, because request() would add an action.
    QVariantMap details = operationDetails("acc", "alice", 0);
    details.remove("operationStartType");
    entryPoints.receivedCoreOperationMessageWithDetails(details);
    ASSERT_TRUE(running("acc", 0));
    EXPECT_EQ(running("acc", 0)->opModelData()->operationStartType(), 0);
}

TEST_F(EntryPointsTest, ActionsPauseResumeAndStopTheUsersOperation)
{
    entryPoints.receivedCoreOperationMessageWithDetails(request(0, 0));
    const auto backup = running("acc", 0);
    ASSERT_TRUE(backup);
    entryPoints.receivedCoreOperationMessageWithDetails(request(1, 0));
    entryPoints.receivedCoreOperationMessageWithDetails(request(2, 0));
    // A stop for type 1 reaches the online backup: they share one slot.
    QVariantMap stop = request(3, 1);
    stop.insert("operationData", QVariantMap{{"cancelType", 4}});
    entryPoints.receivedCoreOperationMessageWithDetails(stop);
    // Actions outside 0 to 3 do nothing.
    entryPoints.receivedCoreOperationMessageWithDetails(request(7, 0));
    entryPoints.receivedCoreOperationMessageWithDetails(request(-1, 0));
    // Pause arrives as 1 and resume as 0. The exact list also shows that actions 7 and -1 added no
    // further call.
    EXPECT_EQ(backup->pauseStates, (QList<qint64>{1, 0}));
    ASSERT_EQ(backup->cancels.size(), 1);
    EXPECT_EQ(backup->cancels.first().value("operationData").toMap().value("cancelType").toInt(), 4);
    // The start alone made a controller; the later actions reused it.
    EXPECT_EQ(made.size(), 1);
}

TEST_F(EntryPointsTest, ExtraSettingZeroStopsTheRunningBackupOncePerEntryThenWaits)
{
    entryPoints.receivedCoreOperationMessageWithDetails(request(0, 1, 0));
    const auto local = running("acc", 1);
    QVariantMap online = request(0, 0);
    online.insert("operationData", QVariantMap{{"extraOperationSetting", QVariantList{0, 0}}});
    entryPoints.receivedCoreOperationMessageWithDetails(online);
    // Two zeros in the list give two stops. The fake goes on running after the first, so the
    // second entry still finds a backup to stop.
    ASSERT_EQ(local->cancels.size(), 2);
    EXPECT_EQ(local->cancels.first().value("operationData").toMap().value("cancelType").toInt(), 6);
    EXPECT_EQ(local->cancels.first().value("actionType").toInt(), 3);
    // The whole map is compared, so the waiting start must keep its details unchanged, the extra
    // setting included.
    EXPECT_EQ(coordinator.pendingOperationForUser("acc").value("Backup").toMap(), online);

    // [1] changes nothing.
    online.insert("operationData", QVariantMap{{"extraOperationSetting", QVariantList{1}}});
    EXPECT_TRUE(entryPoints.processExtraSettingsForOperationWithDetails(online));
}

TEST_F(EntryPointsTest, ABackupStartStopsTheContinuousBackupOfTheProfileButARestoreDoesNot)
{
    entryPoints.receivedCoreOperationMessageWithDetails(request(0, 0, 2));
    const auto continuous = running("acc", 0);
    // A continuous backup does not count for this question, though it does for the next one.
    EXPECT_FALSE(entryPoints.doesBackupRestoreOperationExistForUser("acc", "alice"));
    EXPECT_TRUE(entryPoints.doesOperationExistForUser("acc", "alice"));

    entryPoints.receivedCoreOperationMessageWithDetails(request(0, 2));
    EXPECT_TRUE(running("acc", 2));
    EXPECT_TRUE(continuous->cancels.isEmpty());
    // True now because of the restore; the continuous backup is still the only backup.
    EXPECT_TRUE(entryPoints.doesBackupRestoreOperationExistForUser("acc", "alice"));

    entryPoints.receivedCoreOperationMessageWithDetails(request(0, 0));
    ASSERT_EQ(continuous->cancels.size(), 1);
    const QVariantMap stop = continuous->cancels.first();
    // The stop carries the start type of the operation being stopped, 2, not the 0 of the start
    // that caused it.
    EXPECT_EQ(stop.value("operationStartType").toInt(), 2);
    EXPECT_EQ(stop.value("operationData").toMap().value("cancelType").toInt(), 6);
    EXPECT_EQ(coordinator.pendingOperationForUser("acc").value("Backup").toMap().value("operationStartType").toInt(), 0);
}

TEST_F(EntryPointsTest, StopAllStopsEachOperationOfTheProfileWithDeviceDeleted)
{
    entryPoints.receivedCoreOperationMessageWithDetails(request(0, 0));
    entryPoints.receivedCoreOperationMessageWithDetails(request(0, 2));
    // Same user but another profile: the backup of "alice" must stay untouched.
    entryPoints.stopAllCoreOperationsForUser("acc", "bob");
    EXPECT_TRUE(running("acc", 0)->cancels.isEmpty());
    entryPoints.stopAllCoreOperationsForUser("acc", "alice");
    for (int type : {0, 2}) {
        const auto controller = running("acc", type);
        // One call sends two stops to each operation. The count is asserted because first() on an
        // empty list is undefined.
        ASSERT_EQ(controller->cancels.size(), 2) << type;
        EXPECT_EQ(controller->cancels.first().value("operationData").toMap().value("cancelType").toInt(), 8);
    }
}

TEST_F(EntryPointsTest, RestartStopsAnInteractiveBackupEnumeratesAndRestartsIt)
{
    entryPoints.receivedCoreOperationMessageWithDetails(request(0, 0));
    const auto backup = running("acc", 0);
    // Both flags are raised beforehand so that the checks below can see the restart clear them.
    services->setIsDedupStateChanged(true);
    services->setShouldUpdateUserType(true);
    entryPoints.stopBackupAndRestartEnumerationAndBackupWithDetails(
        {{"userName", "acc"}, {"profileName", "alice"}, {"cancelType", 3}});
    ASSERT_EQ(backup->cancels.size(), 1);
    // The caller's own cancel type is passed on, unlike the fixed 6 and 8 of the stops made
    // elsewhere.
    EXPECT_EQ(backup->cancels.first().value("operationData").toMap().value("cancelType").toInt(), 3);
    EXPECT_FALSE(services->isDedupStateChanged());
    EXPECT_FALSE(services->shouldUpdateUserType());
    EXPECT_EQ(services->forcedTypes.value("acc").toInt(), 2);
    ASSERT_EQ(services->enumerations.size(), 1);
    EXPECT_EQ(services->enumerations.first().value("BackupsetType").toString(), QStringLiteral("Online"));
    // The backup still runs (the fake ignores stops): the restart waits.
    EXPECT_EQ(coordinator.pendingOperationForUser("acc").value("Backup").toMap().value("operationStartType").toInt(), 0);
}

TEST_F(EntryPointsTest, RestartLeavesLocalBackupsAloneButStillEnumerates)
{
    entryPoints.receivedCoreOperationMessageWithDetails(request(0, 1));
    entryPoints.stopBackupAndRestartEnumerationAndBackupWithDetails(
        {{"userName", "acc"}, {"profileName", "alice"}, {"cancelType", 9}});
    // Type 0 finds the local backup here through the shared slot.
    EXPECT_TRUE(running("acc", 0)->cancels.isEmpty());
    // The request arrives through reStartEnumerationForUser, not through startEnumeration as in
    // the test before.
    EXPECT_EQ(services->restarted, QStringList{"acc"});
    EXPECT_TRUE(coordinator.pendingOperationForUser("acc").isEmpty());
}

TEST_F(EntryPointsTest, ProgressResendGoesToTheBackupAndTheRestore)
{
    entryPoints.receivedCoreOperationMessageWithDetails(request(0, 0));
    entryPoints.receivedCoreOperationMessageWithDetails(request(0, 2));
    // "someone" is not the profile that started these operations, yet both get the resend, with
    // the flag as given.
    entryPoints.sendProgressForOngoingCoreOperationToUser("acc", "someone", true);
    EXPECT_EQ(running("acc", 0)->resends, QList<bool>{true});
    EXPECT_EQ(running("acc", 2)->resends, QList<bool>{true});
    entryPoints.receivedBandwidthThrottleChangedMessageWithDetails({{"userName", "acc"}, {"profileName", "alice"}});
    EXPECT_EQ(running("acc", 0)->throttleChanges, 1);
}

} // namespace
