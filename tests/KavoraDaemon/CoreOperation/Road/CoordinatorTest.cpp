// The coordinator's admission, slots, pending starts and running-jobs file,
// with controllers that start nothing.
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "Platform/PerUserRecord.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/KavoraDaemon/CoreOperation/Road/RoadTestSupport.h"
#include "tests/Support/TempRoot.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <utility>

namespace {

class CoordinatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        coordinator.setPollIntervalMsecs(1);
        coordinator.setControllerFactory([this](int) {
            auto controller = std::make_shared<FakeOperationController>();
            made.append(controller);
            return controller;
        });
    }

    QVariantMap jobs() const { return PropertyList::readFile(KavoraCoreOperationsCoordinator::currentJobsPath()).toMap(); }

    std::shared_ptr<FakeOperationController> running(const QString &user, int type) const
    {
        return std::static_pointer_cast<FakeOperationController>(coordinator.getOperationControllerForUser(user, type));
    }

    TempRoot root;
    KavoraCoreOperationsCoordinator coordinator;
    QList<std::shared_ptr<FakeOperationController>> made;
};

TEST_F(CoordinatorTest, OneBackupAndOneRestorePerUserWhateverTheirKind)
{
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0), 0);
    ASSERT_TRUE(running("acc", 0));
    EXPECT_EQ(running("acc", 0)->begun.value("operationType").toInt(), 0);

    // A local backup shares the online backup's slot; it is refused after
    // the polls and leaves no job record.
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 1, 0, 8), 0);
    EXPECT_EQ(running("acc", 1), running("acc", 0));
    EXPECT_EQ(jobs().value("acc").toList().size(), 1);

    // A restore runs beside it; a second restore is refused.
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 2, 0, 2), 0);
    const auto restore = running("acc", 3);
    ASSERT_TRUE(restore);
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 3, 0, 10), 0);
    EXPECT_EQ(running("acc", 2), restore);
    EXPECT_EQ(jobs().value("acc").toList().size(), 2);
    EXPECT_TRUE(coordinator.isOperationRunning("acc", 0));
    EXPECT_FALSE(coordinator.isOperationRunning("acc", 1));
}

TEST_F(CoordinatorTest, StartTypesOutsideTheTableDoNothing)
{
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0), 4);
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0), -1);
    EXPECT_TRUE(made.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(KavoraCoreOperationsCoordinator::currentJobsPath()));
}

// The file names every profile's jobs: it is root's alone, and each
// profile's user reads her part, her own file of her profile's jobs.
TEST_F(CoordinatorTest, RunningJobsFileHoldsOneKeyPerUserAndEachProfilesUserReadsHerPart)
{
    root.writeFile("etc/passwd", "alice:x:4001:4001::/home/alice:/bin/sh\nbob:x:4002:4002::/home/bob:/bin/sh\n");
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0), 0);
    coordinator.startCoreOperationWithDetails(operationDetails("bob", "bob", 0, 1), 1);
    const QVariantMap records = jobs();
    ASSERT_EQ(records.size(), 2);
    const QVariantMap bob = records.value("bob").toList().value(0).toMap();
    EXPECT_EQ(bob.value("profileName").toString(), QStringLiteral("bob"));
    EXPECT_EQ(bob.value("operationStartType").toInt(), 1);
    EXPECT_EQ(bob.value("operationType").toInt(), 0);
    EXPECT_EQ(bob.value("operationDetailedType").toInt(), 0);
    const QFile::Permissions mode = QFileInfo(KavoraCoreOperationsCoordinator::currentJobsPath()).permissions();
    EXPECT_FALSE(mode & (QFile::WriteOther | QFile::WriteGroup | QFile::ReadOther | QFile::ReadGroup));
    const QString path = KavoraCoreOperationsCoordinator::currentJobsPath();
    // Read as root reads any file: the list reader takes only root's own.
    const auto partOf = [&](uid_t uid) {
        QFile part(PerUserRecord::partPath(path, uid));
        return part.open(QIODevice::ReadOnly) ? PropertyList::fromData(part.readAll()).toMap() : QVariantMap();
    };
    EXPECT_EQ(partOf(4002), (QVariantMap{{"bob", records.value("bob")}}));
    EXPECT_EQ(partOf(4001), (QVariantMap{{"acc", records.value("acc")}}));
    EXPECT_EQ(QFileInfo(PerUserRecord::partPath(path, 4002)).ownerId(), 4002u);

    // Completion removes the record (the key with it), the slot and the
    // part of a user left with no job.
    coordinator.operationCompletedWithOperationType(0, "bob");
    EXPECT_FALSE(jobs().contains("bob"));
    EXPECT_FALSE(QFileInfo::exists(PerUserRecord::partPath(path, 4002)));
    EXPECT_TRUE(QFileInfo::exists(PerUserRecord::partPath(path, 4001)));
    EXPECT_FALSE(coordinator.doesOperationExistForUser("bob", 0));
    EXPECT_TRUE(coordinator.doesOperationExistForUser("acc", 0, "alice"));
}

TEST_F(CoordinatorTest, WifiBackupRemovesTheFirstRecordOfItsOwnOrThePlainLocalType)
{
    QVariantMap details = operationDetails("acc", "alice", 1, 0, 8);
    coordinator.updateCurrentJobsFileWithDetails(operationDetails("acc", "alice", 0, 0, 0), true);
    coordinator.updateCurrentJobsFileWithDetails(details, true);
    details.insert("operationDetailedType", 9);
    coordinator.updateCurrentJobsFileWithDetails(details, true);
    coordinator.updateCurrentJobsFileWithDetails({{"userName", "acc"}, {"operationDetailedType", 9}}, false);
    QVariantList left = jobs().value("acc").toList();
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left.at(0).toMap().value("operationDetailedType").toInt(), 0);
    EXPECT_EQ(left.at(1).toMap().value("operationDetailedType").toInt(), 9);
    // No match changes nothing.
    coordinator.updateCurrentJobsFileWithDetails({{"userName", "acc"}, {"operationDetailedType", 5}}, false);
    EXPECT_EQ(jobs().value("acc").toList().size(), 2);
}

// A classic job's record shares the account's list with the core
// operations' records: the end of a core operation takes none of the
// classic records, and a classic job's end takes its own record (its type
// and profile) alone.
TEST_F(CoordinatorTest, ClassicJobRecordsAndCoreOperationRecordsLeaveOnlyByTheirOwnEnd)
{
    root.writeFile("etc/passwd", "alice:x:4001:4001::/home/alice:/bin/sh\nbob:x:4002:4002::/home/bob:/bin/sh\n");
    const auto classic = [](const char *job, const char *profile) {
        return QVariantMap{{"userName", "acc"}, {"profileName", profile}, {"jobType", job},
                           {"operationType", 0}, {"operationDetailedType", 0}, {"operationStartType", 0}};
    };
    coordinator.updateCurrentJobsFileWithDetails(classic("IntBackup", "alice"), true);
    coordinator.updateCurrentJobsFileWithDetails(operationDetails("acc", "alice", 0, 0, 0), true);
    coordinator.updateCurrentJobsFileWithDetails(classic("IntBackup", "bob"), true);
    const auto jobsLeft = [&] {
        QStringList left;
        for (const QVariant &record : jobs().value("acc").toList())
            left << record.toMap().value("jobType", "core").toString() + '/' + record.toMap().value("profileName").toString();
        return left;
    };
    ASSERT_EQ(jobsLeft(), (QStringList{"IntBackup/alice", "core/alice", "IntBackup/bob"}));
    // Two profiles on one account: each part holds its own profile's jobs.
    const auto parts = KavoraCoreOperationsCoordinator::currentJobsParts(jobs());
    for (const auto &[uid, profile] : {std::pair<uid_t, QString>{4001, "alice"}, {4002, "bob"}}) {
        const QVariantMap part = PropertyList::fromData(parts.value(uid)).toMap();
        ASSERT_EQ(part.keys(), QStringList{"acc"}) << profile.toStdString();
        for (const QVariant &record : part.value("acc").toList())
            EXPECT_EQ(record.toMap().value("profileName").toString(), profile);
        EXPECT_EQ(part.value("acc").toList().size(), profile == "alice" ? 2 : 1);
    }
    EXPECT_EQ(parts.size(), 2);
    coordinator.updateCurrentJobsFileWithDetails({{"userName", "acc"}, {"operationDetailedType", 0}}, false);
    EXPECT_EQ(jobsLeft(), (QStringList{"IntBackup/alice", "IntBackup/bob"})) << "a core operation's end";
    coordinator.updateCurrentJobsFileWithDetails({{"userName", "acc"}, {"profileName", "bob"}, {"jobType", "IntBackup"}}, false);
    EXPECT_EQ(jobsLeft(), (QStringList{"IntBackup/alice"})) << "a classic job's end, of the other profile";
    coordinator.updateCurrentJobsFileWithDetails({{"userName", "acc"}, {"profileName", "alice"}, {"jobType", "IntRestore"}}, false);
    EXPECT_EQ(jobsLeft(), (QStringList{"IntBackup/alice"})) << "the end of a job that is not listed";
    coordinator.updateCurrentJobsFileWithDetails({{"userName", "acc"}, {"profileName", "alice"}, {"jobType", "IntBackup"}}, false);
    EXPECT_FALSE(jobs().contains("acc"));
}

TEST_F(CoordinatorTest, AStartThatFindsItsKindFreeAfterAStopIsAdmittedAtOnce)
{
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0), 0);
    // The factory runs before the slot is taken: the running backup ends
    // right then.
    coordinator.setControllerFactory([this](int) {
        coordinator.operationCompletedWithOperationType(0, "acc");
        auto controller = std::make_shared<FakeOperationController>();
        made.append(controller);
        return controller;
    });
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0, 0, 0), 0);
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(running("acc", 0), made.last());
    EXPECT_EQ(jobs().value("acc").toList().size(), 1);
}

// A backup asked for while the last one is still leaving waits for it, but
// only until it has left: with polls a minute apart it starts the moment
// the running backup is removed.
TEST_F(CoordinatorTest, ABackupWaitingForTheRunningOneStartsAsSoonAsThatOneLeaves)
{
    coordinator.setPollIntervalMsecs(60000);
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0), 0);
    const auto first = running("acc", 0);
    ASSERT_TRUE(first);
    std::promise<void> asked;
    bool told = false;
    coordinator.setControllerFactory([this, &asked, &told](int) {
        auto controller = std::make_shared<FakeOperationController>();
        made.append(controller);
        // Asked again when the start is kept for the end (below).
        if (!std::exchange(told, true))
            asked.set_value();
        return controller;
    });
    auto second = std::async(std::launch::async, [this] {
        coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0, 0, 0), 0);
    });
    asked.get_future().wait();
    coordinator.operationCompletedWithOperationType(0, "acc");
    ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // A start that comes between the first one's telling of its end and its
    // leaving is kept for that end and begins from the main queue, with a
    // controller of its own; otherwise it takes the freed slot itself.
    // Either way one new backup runs, and only one began.
    QCoreApplication::processEvents();
    ASSERT_TRUE(made.size() == 2 || made.size() == 3) << made.size();
    EXPECT_EQ(running("acc", 0), made.last());
    EXPECT_NE(running("acc", 0), first);
    for (qsizetype n = 1; n + 1 < made.size(); ++n)
        EXPECT_TRUE(made.at(n)->begun.isEmpty()) << n;
}

TEST_F(CoordinatorTest, ContinuousStartWhileBusyWaitsAsTheOnePendingOperation)
{
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0), 0);
    const QVariantMap continuous = operationDetails("acc", "alice", 0, 3);
    coordinator.startCoreOperationWithDetails(continuous, 3);
    EXPECT_EQ(coordinator.pendingOperationForUser("acc").value("Backup").toMap(), continuous);
    // A second one adds nothing.
    QVariantMap second = continuous;
    second.insert("operationDetailedType", 1);
    coordinator.startCoreOperationWithDetails(second, 3);
    EXPECT_EQ(coordinator.pendingOperationForUser("acc").value("Backup").toMap(), continuous);

    coordinator.operationCompletedWithOperationType(0, "acc");
    EXPECT_TRUE(coordinator.pendingOperationForUser("acc").isEmpty());
    // It starts from the main queue.
    QCoreApplication::processEvents();
    const auto started = running("acc", 0);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->begun.value("operationStartType").toInt(), 3);
}

TEST_F(CoordinatorTest, DelayedStartRunsAtOnceWhenFreeElseReplacesThePendingOne)
{
    const QVariantMap first = operationDetails("acc", "alice", 0);
    coordinator.startOperationOncePreviousCancelledOperationCompletesWithDetails(first);
    ASSERT_TRUE(running("acc", 0));
    const QVariantMap restore = operationDetails("acc", "alice", 2, 0, 2);
    coordinator.startCoreOperationWithDetails(restore, 0);
    const QVariantMap next = operationDetails("acc", "alice", 0, 0, 0);
    coordinator.startOperationOncePreviousCancelledOperationCompletesWithDetails(next);
    EXPECT_TRUE(coordinator.pendingOperationForUser("acc").contains("Backup"));
    // A newer pending start replaces the older, also of the other kind.
    coordinator.startOperationOncePreviousCancelledOperationCompletesWithDetails(restore);
    EXPECT_EQ(coordinator.pendingOperationForUser("acc").keys(), QStringList{"Restore"});
}

TEST_F(CoordinatorTest, RequestsReachTheControllerOfUserAndKind)
{
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0), 0);
    const auto backup = running("acc", 0);
    QVariantMap stop = operationDetails("acc", "alice", 1);
    stop.insert("operationData", QVariantMap{{"cancelType", 6}});
    coordinator.stopCoreOperationWithDetails(stop);
    coordinator.pauseResumeCoreOperationWithPauseState(1, operationDetails("acc", "alice", 0), 0);
    coordinator.pauseResumeCoreOperationWithPauseState(0, operationDetails("acc", "alice", 0), 0);
    coordinator.updateBandwidthThrottleAfterSystemIdleForAllCurrentBackupOperation();
    // Nothing for a user without an operation.
    coordinator.stopCoreOperationWithDetails(operationDetails("other", "alice", 0));
    ASSERT_EQ(backup->cancels.size(), 1);
    EXPECT_EQ(backup->cancels.first().value("operationData").toMap().value("cancelType").toInt(), 6);
    EXPECT_EQ(backup->pauseStates, (QList<qint64>{1, 0}));
    EXPECT_EQ(backup->throttleChanges, 1);
    const QVariantMap ongoing = coordinator.getDetailsOfOngoingOperationForUser("acc", 1);
    EXPECT_EQ(ongoing.value("profile").toString(), QStringLiteral("alice"));
    EXPECT_TRUE(coordinator.getDetailsOfOngoingOperationForUser("acc", 2).isEmpty());
    EXPECT_FALSE(coordinator.getBackupOpControllerForUser("acc", "bob"));
}

// Two users may hold one account: a stop, pause or throttle that names
// another profile leaves the account's running operation alone; the
// daemon's own requests, which name no profile, still reach it.
TEST_F(CoordinatorTest, RequestsNamingAnotherProfileDoNotReachTheAccountsOperation)
{
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0), 0);
    const auto backup = running("acc", 0);
    ASSERT_TRUE(backup);
    coordinator.stopCoreOperationWithDetails(operationDetails("acc", "mallory", 0));
    coordinator.pauseResumeCoreOperationWithPauseState(1, operationDetails("acc", "mallory", 0), 0);
    coordinator.bandwidthChangedForCoreOperationWithDetails(operationDetails("acc", "mallory", 0), 0);
    EXPECT_TRUE(backup->cancels.isEmpty());
    EXPECT_TRUE(backup->pauseStates.isEmpty());
    EXPECT_EQ(backup->throttleChanges, 0);

    QVariantMap daemonsOwn = operationDetails("acc", "alice", 0);
    daemonsOwn.remove("profileName");
    coordinator.stopCoreOperationWithDetails(daemonsOwn);
    EXPECT_EQ(backup->cancels.size(), 1);
}

TEST_F(CoordinatorTest, SoftLinkMarkerIsDeletedAtCompletionOnlyWhenSet)
{
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0), 0);
    const QString marker = root.filePath("var/lib/kavora/acc/tempSoftLink.plist");
    root.writeFile("var/lib/kavora/acc/tempSoftLink.plist", {});
    PropertyList::writeFile(marker, QVariantMap{{"isSoftLinkPresent", 0}});
    coordinator.operationCompletedWithOperationType(0, "acc");
    EXPECT_TRUE(QFileInfo::exists(marker));

    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0), 0);
    PropertyList::writeFile(marker, QVariantMap{{"isSoftLinkPresent", 1}});
    coordinator.operationCompletedWithOperationType(0, "acc");
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(CoordinatorTest, SleepIsNotPreventedWithoutTheUsersWakeSetting)
{
    root.writeFile("etc/passwd", "alice:x:1000:1000::/home/alice:/bin/sh\n");
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0), 0);
    EXPECT_FALSE(coordinator.shouldPreventSleepForOngoingInteractiveOperation());
    root.writeFile("home/alice/.config/kavora/Kavora.plist", {});
    PropertyList::writeFile(root.filePath("home/alice/.config/kavora/Kavora.plist"),
                            QVariantMap{{"acc", QVariantMap{{"SleepWakeupModeKey", true}}}});
    EXPECT_TRUE(coordinator.shouldPreventSleepForOngoingInteractiveOperation());
    // No real-time clock below the test root: no wake alarm was set.
    EXPECT_FALSE(coordinator.didWakeSystemOnDate(QDateTime::currentDateTimeUtc()));
}

} // namespace

namespace {

class EndRecordingServices : public KavoraCoreOperationDaemonServices
{
public:
    void continuousBackupEnded(const QString &user, const QString &profile, bool failed) override
    {
        ends.append(QStringLiteral("%1/%2/%3").arg(user, profile, failed ? "failed" : "ended"));
    }
    QStringList ends;
};

} // namespace

TEST_F(CoordinatorTest, TheEndOfAContinuousBackupTellsItsControllerWhetherItFailed)
{
    const auto services = std::make_shared<EndRecordingServices>();
    coordinator.setDaemonServices(services);
    const struct
    {
        int startType;
        int state;
        const char *told; // nullptr: nothing
    } cases[] = {
        {KavoraOperationDataModel::Continuous, KavoraOperationDataModel::Failed, "acc/alice/failed"},
        {KavoraOperationDataModel::Continuous, KavoraOperationDataModel::Stopped, "acc/alice/ended"},
        {KavoraOperationDataModel::Continuous, KavoraOperationDataModel::Completed, "acc/alice/ended"},
        {KavoraOperationDataModel::Interactive, KavoraOperationDataModel::Failed, nullptr},
    };
    for (const auto &entry : cases) {
        services->ends.clear();
        coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0, entry.startType), entry.startType);
        const auto backup = running("acc", 0);
        ASSERT_TRUE(backup) << entry.startType;
        backup->opModelData()->setOperationCurrentState(entry.state);
        coordinator.operationCompletedWithOperationType(0, "acc");
        EXPECT_EQ(services->ends, entry.told ? QStringList{entry.told} : QStringList()) << entry.startType << " " << entry.state;
    }
}

namespace {

class RestartRecordingServices : public KavoraCoreOperationDaemonServices
{
public:
    void backupWillRestartForUser(const QString &user, const QString &profile) override { told << user + '/' + profile; }
    QStringList told;
};

} // namespace

// While a stopped backup waits to start again, a backup asked for by the
// user is not started: the application is told that the restart comes.
TEST_F(CoordinatorTest, ABackupAskedForWhileARestartWaitsIsAnsweredThatItComes)
{
    const auto services = std::make_shared<RestartRecordingServices>();
    coordinator.setDaemonServices(services);
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0), 0);
    EXPECT_TRUE(services->told.isEmpty()) << "nothing waits yet";
    ASSERT_TRUE(running("acc", 0));
    coordinator.startOperationOncePreviousCancelledOperationCompletesWithDetails(operationDetails("acc", "alice", 0));
    ASSERT_TRUE(coordinator.pendingOperationForUser("acc").contains("Backup"));
    const qsizetype controllers = made.size();

    coordinator.startCoreOperationWithDetails(operationDetails("acc", "bob", 0), 0);
    EXPECT_EQ(services->told, QStringList{"acc/bob"});
    EXPECT_EQ(made.size(), controllers) << "no backup starts beside the restart";
    // A restore of the same user is not held back.
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 2, 0, 2), 0);
    EXPECT_TRUE(running("acc", 2));
    EXPECT_EQ(services->told.size(), 1);
}

namespace {

class UnderwayRecordingServices : public KavoraCoreOperationDaemonServices
{
public:
    void operationUnderwayForUser(const QString &user, const QString &profile, const QString &kind) override
    {
        told << user + '/' + profile + '/' + kind;
    }
    void operationUnderwayForMonitor(const QString &user, const QString &profile, const QString &kind) override
    {
        toldMonitor << user + '/' + profile + '/' + kind;
    }
    QStringList told;
    QStringList toldMonitor;
};

} // namespace

// A start asked for once the running operation has told its end (its job
// record gone, its end's logs still being written) starts as soon as that
// operation leaves; one asked for while it runs is refused, and the user who
// asked hears of it. Never silence: each start either runs or is answered.
TEST_F(CoordinatorTest, AStartAfterTheEndWasToldRunsOnceTheOperationLeavesAndARefusedOneIsAnswered)
{
    const auto services = std::make_shared<UnderwayRecordingServices>();
    coordinator.setDaemonServices(services);
    const struct
    {
        int type;
        int detailedType;
        int startType;
        bool endTold;
        const char *refusal; // nullptr: the second start runs after the first
        bool byMonitor = false; // the second start is the monitor's
    } cases[] = {
        {0, 0, 0, true, nullptr},
        {2, 2, 0, true, nullptr},
        {0, 0, 0, false, "Backup"},
        {2, 2, 0, false, "Restore"},
        // The scheduler's own start has no one to tell.
        {0, 0, 1, false, ""},
        // The monitor's starts go as scheduled ones: the monitor is told.
        {0, 0, 1, false, "Backup", true},
        {2, 2, 1, false, "Restore", true},
    };
    int index = 0;
    for (const auto &entry : cases) {
        const QString user = QStringLiteral("acc%1").arg(++index);
        services->told.clear();
        services->toldMonitor.clear();
        coordinator.startCoreOperationWithDetails(operationDetails(user, "alice", entry.type, 0, entry.detailedType), 0);
        const auto first = running(user, entry.type);
        ASSERT_TRUE(first) << index;
        if (entry.endTold)
            coordinator.removeJobFromCurrentJobWithOperationType(entry.type, user);
        QVariantMap second = operationDetails(user, "bob", entry.type, entry.startType, entry.detailedType);
        if (entry.byMonitor)
            second.insert(QStringLiteral("askedByMonitor"), true);
        coordinator.startCoreOperationWithDetails(second, entry.startType);
        EXPECT_EQ(running(user, entry.type), first) << index;
        if (entry.refusal) {
            const QStringList told = *entry.refusal ? QStringList{user + "/bob/" + entry.refusal} : QStringList();
            EXPECT_EQ(services->told, entry.byMonitor ? QStringList() : told) << index;
            EXPECT_EQ(services->toldMonitor, entry.byMonitor ? told : QStringList()) << index;
            continue;
        }
        EXPECT_TRUE(services->told.isEmpty()) << index;
        // Another start meanwhile is refused aloud: one waits already.
        coordinator.startCoreOperationWithDetails(operationDetails(user, "carol", entry.type, 0, entry.detailedType), 0);
        EXPECT_EQ(services->told, QStringList{user + "/carol/" + KavoraCoreOperationsCoordinator::getOpStringForOpType(entry.type)})
            << index;

        coordinator.operationCompletedWithOperationType(entry.type, user);
        // It starts from the main queue.
        QCoreApplication::processEvents();
        const auto next = running(user, entry.type);
        ASSERT_TRUE(next) << index;
        EXPECT_NE(next, first) << index;
        EXPECT_EQ(next->begun, second) << index;
        const QVariantList records = jobs().value(user).toList();
        ASSERT_EQ(records.size(), 1) << index;
        EXPECT_EQ(records.first().toMap().value("profileName").toString(), QStringLiteral("bob")) << index;
        // Its own end leaves nothing waiting.
        coordinator.operationCompletedWithOperationType(entry.type, user);
        QCoreApplication::processEvents();
        EXPECT_FALSE(coordinator.doesOperationExistForUser(user, entry.type)) << index;
    }
}

// A run that left the running jobs and still ends its log files keeps the
// daemon's exit waiting.
TEST_F(CoordinatorTest, ALeftRunKeepsTheExitWaitingUntilReleased)
{
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0), 0);
    ASSERT_TRUE(running("acc", 0));
    auto left = coordinator.operationLeftWithOperationType(0, "acc");
    ASSERT_TRUE(left);
    made.clear();
    EXPECT_FALSE(coordinator.doesOperationExistForUser("acc", 0));
    EXPECT_FALSE(coordinator.stopAllOperationsAndWait(0));
    coordinator.releaseLeftOperation(std::move(left));
    EXPECT_TRUE(coordinator.stopAllOperationsAndWait(30000));
    // Nothing left: a second leave gives nothing and holds nothing up.
    EXPECT_FALSE(coordinator.operationLeftWithOperationType(0, "acc"));
    EXPECT_TRUE(coordinator.stopAllOperationsAndWait(0));

    // Gone from the running ones, the run is already counted as leaving: an
    // exit asked for as its controller hears of its end waits for it.
    struct ExitOnEnd : KavoraCoreOperationDaemonServices
    {
        void continuousBackupEnded(const QString &, const QString &, bool) override
        {
            exitWouldWait = !coordinator->stopAllOperationsAndWait(0);
        }
        KavoraCoreOperationsCoordinator *coordinator = nullptr;
        std::optional<bool> exitWouldWait;
    };
    const auto services = std::make_shared<ExitOnEnd>();
    services->coordinator = &coordinator;
    coordinator.setDaemonServices(services);
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0, KavoraOperationDataModel::Continuous),
                                              KavoraOperationDataModel::Continuous);
    ASSERT_TRUE(running("acc", 0));
    left = coordinator.operationLeftWithOperationType(0, "acc");
    made.clear();
    EXPECT_EQ(services->exitWouldWait, std::optional<bool>(true));
    coordinator.releaseLeftOperation(std::move(left));
    EXPECT_TRUE(coordinator.stopAllOperationsAndWait(30000));
}
