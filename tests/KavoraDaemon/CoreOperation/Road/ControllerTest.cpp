// The backup controller: the account record from the login details, the
// progress messages and their pace, the completion message and the quota,
// and its leaving the running jobs before its log files are ended, the
// scheduler freed only after a scheduled run's follow-up.
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/Logging/KavoraOperationLogsController.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/Logging/KVInterruptedRuns.h"
#include "KavoraDaemon/Logging/KavoraCoreOperationStatsModel.h"
#include "KavoraDaemon/CoreOperation/KavoraIntercativeBackupOperationController.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/KavoraDaemon/CoreOperation/Road/RoadTestSupport.h"
#include "CommonSources/Utility/TRUtility.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A backup controller that starts no manager, and lets the test look at the
// daemon between its leaving the running jobs and the end of its log files.
class LeavingBackupController : public KavoraIntercativeBackupOperationController
{
public:
    // Sets the run up and opens its log files but gives it no work, so it stays a running job
    // until the test itself calls operationDidCompleteWithStatus.
    void beginOperationWithDetails(const QVariantMap &details) override
    {
        // Kept so that a test can compare the details the coordinator passed on with those it
        // asked a start for.
        begun = details;
        initializeOperationWithDetails(details);
        startWritingForAllLogFiles();
    }

    QVariantMap begun;
    // Optional. It runs after the run has left the running jobs and before the base class ends the
    // log files.
    std::function<void()> beforeLogFilesEnd;

protected:
    void finishLogFiles() override
    {
        // Calling an empty std::function throws, and runs without a hook, such as the second one
        // in the leaving test, come through here too.
        if (beforeLogFilesEnd)
            beforeLogFilesEnd();
        // The base class must still do its part after the hook, or the "logs ended" trace line the
        // tests look for would be missing.
        KavoraIntercativeBackupOperationController::finishLogFiles();
    }
};

class ControllerTest : public ::testing::Test
{
protected:
    // Lays out one system user, alice, whose home folder holds the login details of the account
    // "acc". No other account has any, which the test with the account "other" relies on.
    void SetUp() override
    {
        root.writeFile("etc/passwd", "alice:x:1000:1000::/home/alice:/bin/sh\n");
        // The secrets are stored encrypted and the tests expect them back in plain form.
        // serverName and serverIP differ on purpose, so that a test can tell which of the two the
        // record takes.
        writePlist("home/alice/.local/share/kavora/acc/LoginDetails.plist",
                   QVariantMap{{"isStova", true},
                               {"Username", "acc"},
                               {"KavoraUsername", "acc"},
                               {"Password", KVStringExtensions::encryptedString("pw1")},
                               {"EPassword", KVStringExtensions::encryptedString("encoded-pw")},
                               {"encpvtkey", KVStringExtensions::encryptedString("encoded-key")},
                               {"EncType", "DEFAULT"},
                               {"serverName", "storage.kavora.test"},
                               {"serverIP", "127.0.0.1"}});
        // The folder name is filed under the account name. It comes back as the account's mpcName
        // and as the engine's destination.
        writePlist("var/lib/kavora/MultiplePCState.plist", QVariantMap{{"acc", QVariantMap{{"MultipleMacFolderName", "desk"}}}});
    }

    void writePlist(const QString &relative, const QVariant &value)
    {
        // mkpath makes the missing parent folders and also succeeds when they exist, so a test can
        // write the same file again with other content.
        QDir().mkpath(QFileInfo(root.filePath(relative)).path());
        PropertyList::writeFile(root.filePath(relative), value);
    }

    // Read from disk at each call, so the expectations see what the controller stored and not what
    // it holds in memory.
    QVariantMap quota() const { return PropertyList::readFile(root.filePath("var/lib/kavora/acc/UserDetails.plist")).toMap(); }

    // The controller stores its quota figures as encrypted text, so they are decrypted before they
    // are turned into a number.
    static double figure(const QVariantMap &details, const char *key)
    {
        return KVStringExtensions::decryptedString(details.value(key).toString()).toDouble();
    }

    // Members are built in this order and destroyed in reverse, so the folder tree and the
    // registry are there for the controller's whole life.
    TempRoot root;
    RecordingRegistry registry;
    KavoraIntercativeBackupOperationController controller;
};

TEST_F(ControllerTest, AccountRecordComesFromTheProfilesLoginDetails)
{
    controller.initializeOperationWithDetails(operationDetails("acc", "alice", 0));
    const auto user = controller.userObject();
    EXPECT_EQ(user->userName(), QStringLiteral("acc"));
    EXPECT_EQ(user->encodedPwd(), QStringLiteral("encoded-pw"));
    EXPECT_EQ(user->encodedPrivKey(), QStringLiteral("encoded-key"));
    // The login details hold no port, so this value does not come from them. It is already in the
    // form of a command line argument.
    EXPECT_EQ(user->port(), QStringLiteral("--port=443"));
    // The name from serverName is expected here, not the address from serverIP.
    EXPECT_EQ(user->stovaServerIP(), QStringLiteral("storage.kavora.test"));
    EXPECT_TRUE(user->isDefaultKeyAccount());
    EXPECT_EQ(user->serverType(), 0);
    EXPECT_EQ(user->mpcName(), QStringLiteral("desk"));
    EXPECT_EQ(controller.opModelData()->destinationForEngine(), QStringLiteral("desk"));
    EXPECT_EQ(controller.opModelData()->operationNameForTrace(), QStringLiteral("OnlineBackup"));
}

TEST_F(ControllerTest, WithoutLoginDetailsTheRecordStillCarriesTheAccountName)
{
    // SetUp wrote no login details for this account. The name then comes from the operation's
    // details alone, and the fields read from the profile stay empty.
    controller.initializeOperationWithDetails(operationDetails("other", "alice", 0));
    EXPECT_EQ(controller.userName(), QStringLiteral("other"));
    EXPECT_TRUE(controller.userObject()->encodedPwd().isEmpty());
}

TEST_F(ControllerTest, FileProgressIsSentAtMostEveryQuarterSecondButAlwaysLogged)
{
    controller.initializeOperationWithDetails(operationDetails("acc", "alice", 0));
    controller.startWritingForAllLogFiles();
    const QVariantMap progress = {{"filename", "/home/alice/a.txt"},
                                  {"fileTransferedStatus", "Done"},
                                  {"tansferMode", "[Full Backup]"},
                                  {"filesize", "10"}};
    // With the last sending set an hour ahead, the time since then is negative and so below a
    // quarter second for all ten calls, however slowly the test runs.
    controller.setProgressMsgTime(QDateTime::currentDateTimeUtc().addSecs(3600));
    for (int i = 0; i < 10; ++i)
        controller.operationDidReceiveSuccessFileData(progress);
    EXPECT_TRUE(registry.progressOfType(1).isEmpty());

    // One second back is well past the quarter second, so the next message goes out at once
    // without the test having to sleep.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    controller.setProgressMsgTime(before);
    // Set before the call because the message carries the state at the time of sending: with 4002
    // its enumCompleted is true.
    controller.opModelData()->setEngineFileCreationState(4002);
    controller.operationDidReceiveSuccessFileData(progress);
    const QList<QVariantMap> sent = registry.progressOfType(1);
    // Stops the test here on an empty list, since first() below needs an element.
    ASSERT_EQ(sent.size(), 1);
    const QVariantMap data = sent.first().value("operationData").toMap();
    EXPECT_EQ(data.value("progressData").toMap().value("filename").toString(), QStringLiteral("/home/alice/a.txt"));
    EXPECT_TRUE(data.value("enumCompleted").toBool());
    EXPECT_FALSE(data.value("pauseState").toBool());
    EXPECT_EQ(sent.first().value("userName").toString(), QStringLiteral("acc"));
    // Sending moves the stored time forward, and the next quarter second is counted from there.
    EXPECT_GT(controller.progressMsgTime(), before);

    // Every transferred file is in the operation's details log, sent or not.
    controller.logsManager().updateProgressInLogsFileWithMsg(QStringLiteral(""), std::nullopt, true);
    QFile details(controller.logsManager().logsDataModel()->pathForDetailsLogFile());
    ASSERT_TRUE(details.open(QIODevice::ReadOnly));
    // Ten files held back from the clients plus the one that was sent make 11 lines.
    EXPECT_EQ(QString::fromUtf8(details.readAll()).count(QLatin1String("[Full Backup] [")), 11);
}

// An engine's finished file has its log line when it was transferred; the
// progress of a batch writes none (its file had its line already).
TEST_F(ControllerTest, FinishedFilesAreLoggedOnceAndOnlyWhenTransferred)
{
    controller.initializeOperationWithDetails(operationDetails("acc", "alice", 0));
    controller.startWritingForAllLogFiles();
    struct Case
    {
        const char *name;
        const char *status;
        const char *mode;
        bool logged;
    };
    // Both conditions are needed for a line. kept.txt is "Done" but was only synced, and half.txt
    // has a backup mode but is still "Inprogress". The names differ so that the lines of each can
    // be counted apart.
    const Case cases[] = {{"/home/alice/sent.txt", "Done", "[Full Backup]", true},
                          {"/home/alice/again.txt", "Done", "[Incremental Backup]", true},
                          {"/home/alice/kept.txt", "Done", "[Sync File]", false},
                          {"/home/alice/half.txt", "Inprogress", "[Full Backup]", false}};
    for (const Case &entry : cases) {
        KavoraCoreOperationProgressModel file;
        file.filename = QString::fromUtf8(entry.name);
        file.fileTransferedStatus = QString::fromUtf8(entry.status);
        file.tansferMode = QString::fromUtf8(entry.mode);
        // The model takes the size in bytes, while the log line and the progress map below carry
        // it as formatted text.
        file.filesize = 2048;
        controller.operationDidFinishFile(file);
    }
    // Same name, mode and size text as the first case. If this call wrote a line as
    // operationDidReceiveSuccessFileData does, the count for sent.txt would be 2 instead of 1.
    controller.operationDidReceiveProgress({{"filename", "/home/alice/sent.txt"},
                                            {"fileTransferedStatus", "Done"},
                                            {"tansferMode", "[Full Backup]"},
                                            {"filesize", TRUtility::formatedFileSizeAsString(2048.0)}});
    controller.logsManager().updateProgressInLogsFileWithMsg(QStringLiteral(""), std::nullopt, true);
    QFile details(controller.logsManager().logsDataModel()->pathForDetailsLogFile());
    ASSERT_TRUE(details.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(details.readAll());
    // An exact count is compared, so a file logged twice fails just as one wrongly logged or left
    // out.
    for (const Case &entry : cases)
        EXPECT_EQ(log.count(QStringLiteral("File: %1 File size: %2").arg(QString::fromUtf8(entry.name),
                                                                        TRUtility::formatedFileSizeAsString(2048.0))),
                  entry.logged ? 1 : 0)
            << entry.name;
}

TEST_F(ControllerTest, ContinuousOperationsSendNoMessages)
{
    // The fourth argument is the start type, and 2 makes the run a continuous one. Neither its
    // start nor its retry may reach a client.
    controller.initializeOperationWithDetails(operationDetails("acc", "alice", 0, 2));
    controller.sendStartTCPToClientForOperation();
    controller.operationDidStartRetry();
    EXPECT_TRUE(registry.clientMessages().isEmpty());
}

TEST_F(ControllerTest, CompletionMessageMapsTheManagersStatus)
{
    // Each pair is the manager's status and the completionStatus the clients get: 2 becomes 1 and
    // 3 becomes 2, so the two numberings must not be mixed.
    const QList<QPair<int, int>> cases = {{0, 0}, {2, 1}, {3, 2}};
    for (const auto &[status, expected] : cases) {
        // Each case ends its own run on a new controller. The registry is shared and keeps the
        // messages of earlier cases, which is why the last one is read below.
        KavoraIntercativeBackupOperationController finishing;
        finishing.initializeOperationWithDetails(operationDetails("acc", "alice", 0));
        KavoraCoreOperationStatsModel stats;
        stats.fileCountConsideredForEngine = 3;
        stats.fileCountSuccessForEngine = 3;
        // The statistics go in as a typed object inside a QVariant, but the message holds them as
        // a map of texts, hence the "3" compared below.
        finishing.operationDidCompleteWithStatus(status, {{"statsData", QVariant::fromValue(stats)}});
        const QList<QVariantMap> done = registry.progressOfType(6);
        ASSERT_FALSE(done.isEmpty());
        const QVariantMap data = done.last().value("operationData").toMap();
        EXPECT_EQ(data.value("completionStatus").toInt(), expected) << status;
        EXPECT_EQ(data.value("statsData").toMap().value("fileCountSuccessForEngine").toString(), QStringLiteral("3"));
    }
}

TEST_F(ControllerTest, QuotaGrowsByTheTransferredMegabytes)
{
    controller.initializeOperationWithDetails(operationDetails("acc", "alice", 0));
    // 2 * 1048576 bytes are 2 megabytes. There is no stored record yet, so the used figure becomes
    // 0 + 2 = 2 and the total is 0, not the 5120 given to a record that merely lacks one.
    controller.updateQuotaDetails(2 * 1048576.0);
    EXPECT_DOUBLE_EQ(figure(quota(), "TOTALQUOTASIZE"), 0.0);
    EXPECT_DOUBLE_EQ(figure(quota(), "USEDQUOTASIZE"), 2.0);

    // Older files hold plain numbers; a file without a total gets 5120.
    writePlist("var/lib/kavora/acc/UserDetails.plist", QVariantMap{{"USEDQUOTASIZE", 10.5}});
    // One megabyte on top of the stored 10.5 gives 11.5. The plain number is read, and both
    // figures are written back in encrypted form.
    controller.updateQuotaDetails(1048576.0);
    EXPECT_DOUBLE_EQ(figure(quota(), "TOTALQUOTASIZE"), 5120.0);
    EXPECT_DOUBLE_EQ(figure(quota(), "USEDQUOTASIZE"), 11.5);

    // A run that sent nothing leaves a stored record as it is, and makes one
    // where there is none.
    writePlist("var/lib/kavora/acc/UserDetails.plist", QVariantMap{{"USEDQUOTASIZE", 10.5}});
    controller.updateQuotaDetails(0);
    // The whole map is compared: no total was added and the plain number was not rewritten as
    // encrypted text.
    EXPECT_EQ(quota(), (QVariantMap{{"USEDQUOTASIZE", 10.5}}));
    ASSERT_TRUE(QFile::remove(root.filePath("var/lib/kavora/acc/UserDetails.plist")));
    controller.updateQuotaDetails(0);
    EXPECT_DOUBLE_EQ(figure(quota(), "TOTALQUOTASIZE"), 0.0);
    EXPECT_DOUBLE_EQ(figure(quota(), "USEDQUOTASIZE"), 0.0);
}

TEST_F(ControllerTest, ManagerChoiceFollowsTypeAndEnumerationSetting)
{
    controller.initializeOperationWithDetails(operationDetails("acc", "alice", 0));
    using Kind = KavoraIntercativeBackupOperationController::ManagerKind;
    // The setting is read from disk by this call and the manager is chosen from what it read.
    // Without a settings file the choice is the database fetch.
    controller.checkDedupStatusForOnlineBackupFromPlist();
    EXPECT_EQ(controller.managerKindForOperation(), Kind::DatabaseFetch);
    // Written after the first check, so the check has to be made again before the choice changes
    // to enumeration.
    writePlist("home/alice/.local/share/kavora/acc/UserStatusForDedup.plist", QVariantMap{{"EnumerationStatus", "0"}});
    controller.checkDedupStatusForOnlineBackupFromPlist();
    EXPECT_EQ(controller.managerKindForOperation(), Kind::Enumerate);

    // The fifth argument is the backup type. Type 1 enumerates without the test asking for the
    // setting, and type 4 has no manager at all.
    KavoraIntercativeBackupOperationController network;
    network.initializeOperationWithDetails(operationDetails("acc", "alice", 0, 0, 1));
    EXPECT_EQ(network.managerKindForOperation(), Kind::Enumerate);
    KavoraIntercativeBackupOperationController other;
    other.initializeOperationWithDetails(operationDetails("acc", "alice", 0, 0, 4));
    EXPECT_EQ(other.managerKindForOperation(), Kind::None);
}

} // namespace

namespace {

// Flushes the logger first, so that lines it still holds are in the file. A file that can't be
// opened gives an empty text, in which a search finds nothing.
QString traceText(const char *pathKey)
{
    TRBackupProgressLogger::progressLogger()->flushAll();
    QFile file(TRLocalizedString(QLatin1String(pathKey)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The run's work is done once its clients have heard of the end: a start
// asked for then is not held back by the run's own log files, and those
// are still ended, the summary written before the run left.
TEST_F(ControllerTest, ARunLeavesTheRunningJobsBeforeItsLogFilesEndAndTheNextStartGoesOnThen)
{
    // The traces are written only into a folder that exists.
    for (const char *key : {"InteractiveTraceFilePath", "OperationTraceFilePath"})
        QDir().mkpath(QFileInfo(TRLocalizedString(QLatin1String(key))).path());
    KavoraCoreOperationsCoordinator coordinator;
    coordinator.setPollIntervalMsecs(1);
    // Keeps a share of each controller, so the test can still use one after the coordinator has
    // dropped it.
    QList<std::shared_ptr<LeavingBackupController>> made;
    coordinator.setControllerFactory([&](int) {
        made.append(std::make_shared<LeavingBackupController>());
        return made.last();
    });
    const QVariantMap next = operationDetails("acc", "alice", 0, 0, 0);
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0, 0, 0), 0);
    ASSERT_EQ(made.size(), 1);
    // A copy of the pointer and not a reference, because the list grows when the second run is
    // made inside the hook.
    const std::shared_ptr<LeavingBackupController> first = made.first();

    // Each value starts as the opposite of what is expected below, so a hook that never ran can't
    // pass. The checks are made after the run has ended, not inside it.
    struct
    {
        bool held = false;
        bool told = false;
        bool firstStillListed = true;
        bool nextBegun = false;
        bool summaryWritten = false;
        bool logsEnded = true;
        bool nextRecorded = false;
    } seen;
    // The record a daemon stopped under a run would end it by: one name for
    // the runs of a kind.
    KVInterruptedRuns::Run kind;
    const QString runRecord = KVInterruptedRuns::recordPath(TRLocalizedPath(QStringLiteral("RootUserFolder"), {QStringLiteral("acc")}), kind);
    // The record has to be there from the start of the run, or its presence later would not show
    // that it belongs to the next one.
    ASSERT_TRUE(QFileInfo::exists(runRecord));
    // Runs inside operationDidCompleteWithStatus, so all that it refers to is still alive and its
    // findings are ready when that call returns.
    first->beforeLogFilesEnd = [&] {
        seen.held = true;
        seen.told = !registry.progressOfType(6).isEmpty();
        seen.firstStillListed = coordinator.getOperationControllerForUser("acc", 0) == first;
        // Asked for the same user and kind while the first run's log files are still open. If the
        // coordinator still counted that run, no second controller would be made and the size
        // would stay 1.
        coordinator.startCoreOperationWithDetails(next, 0);
        seen.nextBegun = made.size() == 2 && made.last()->begun == next
                         && coordinator.getOperationControllerForUser("acc", 0) == made.last();
        // The 3 is the fileCountConsideredForEngine handed to the first run below. The second run
        // has no statistics yet, so the line can only be the first one's.
        seen.summaryWritten = traceText("OperationTraceFilePath").contains(QLatin1String("Files considered for backup: 3"));
        seen.logsEnded = traceText("InteractiveTraceFilePath").contains(QLatin1String(" logs ended for user: acc"));
        seen.nextRecorded = QFileInfo::exists(runRecord);
    };
    KavoraCoreOperationStatsModel stats;
    stats.fileCountConsideredForEngine = 3;
    stats.fileCountSuccessForEngine = 3;
    first->operationDidCompleteWithStatus(0, {{"statsData", QVariant::fromValue(stats)}});

    ASSERT_TRUE(seen.held);
    EXPECT_TRUE(seen.told);
    EXPECT_FALSE(seen.firstStillListed);
    EXPECT_TRUE(seen.nextBegun);
    EXPECT_TRUE(seen.summaryWritten);
    EXPECT_FALSE(seen.logsEnded);
    // Read before the second run ends, so both lines found here belong to the first run. indexOf
    // gives -1 for a missing line, so a position after "left" also proves that the ending was
    // written.
    const QString trace = traceText("InteractiveTraceFilePath");
    const qsizetype left = trace.indexOf(QLatin1String("Completed and removed from controller for user: acc"));
    const qsizetype ended = trace.indexOf(QLatin1String(" logs ended for user: acc"));
    ASSERT_GE(left, 0);
    EXPECT_GT(ended, left);
    EXPECT_TRUE(seen.nextRecorded);
    // The first run's end of its log files leaves the next run's record.
    EXPECT_TRUE(QFileInfo::exists(runRecord));
    // The next run holds the place alone, and leaves it at its own end.
    EXPECT_EQ(coordinator.getOperationControllerForUser("acc", 0), made.last());
    // This controller has no hook, so its end goes straight through, and with it go the last
    // listed job and the run record.
    made.last()->operationDidCompleteWithStatus(0, {{"statsData", QVariant::fromValue(stats)}});
    EXPECT_FALSE(coordinator.doesOperationExistForUser("acc", 0));
    EXPECT_FALSE(QFileInfo::exists(runRecord));
    // Two runs, one ending line each: the first run's end did not close the log files on behalf of
    // the second.
    EXPECT_EQ(traceText("InteractiveTraceFilePath").count(QLatin1String(" logs ended for user: acc")), 2);
}

namespace {

// The scheduler's side of a run's end, in the order it hears of it.
class SchedulerEndServices : public KavoraCoreOperationDaemonServices
{
public:
    // Both calls append to one list, so their order can be checked and not just that they were
    // made.
    void scheduleOperationCompletedWithDetails(const QVariantMap &) override { heard.append(QStringLiteral("followed up")); }
    void resetSchedulerFlagOnScheduleOperationCompletion() override { heard.append(QStringLiteral("freed")); }
    QStringList heard;
};

} // namespace

// A scheduled run frees the scheduler only after its follow-up (pause mark,
// power-off or sleep) and the end of its log files: a scheduled start let
// in before would have the old run's follow-up taken for its own.
TEST_F(ControllerTest, AScheduledRunFreesTheSchedulerOnlyAfterItsFollowUp)
{
    for (const char *key : {"InteractiveTraceFilePath", "OperationTraceFilePath"})
        QDir().mkpath(QFileInfo(TRLocalizedString(QLatin1String(key))).path());
    KavoraCoreOperationsCoordinator coordinator;
    coordinator.setPollIntervalMsecs(1);
    const auto services = std::make_shared<SchedulerEndServices>();
    coordinator.setDaemonServices(services);
    std::shared_ptr<LeavingBackupController> run;
    coordinator.setControllerFactory([&](int) {
        run = std::make_shared<LeavingBackupController>();
        return run;
    });
    // Start type 1 marks the run as scheduled, and it is this that brings the two scheduler calls
    // at its end.
    coordinator.startCoreOperationWithDetails(operationDetails("acc", "alice", 0, 1, 0), 1);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->opModelData()->operationStartType(), 1);
    // The placeholder would still be in the list if the hook never ran, and the comparison with an
    // empty list would then fail.
    QStringList heardBeforeLogFilesEnd{QStringLiteral("unseen")};
    // Copies the list as it stands at that moment, since the calls that follow go on adding to the
    // original.
    run->beforeLogFilesEnd = [&] { heardBeforeLogFilesEnd = services->heard; };
    run->operationDidCompleteWithStatus(0, {});

    EXPECT_EQ(heardBeforeLogFilesEnd, QStringList());
    // The list is compared whole, so each call must come exactly once and in this order. As
    // nothing had been heard when the hook ran, both come after the run has left the running jobs.
    EXPECT_EQ(services->heard, (QStringList{QStringLiteral("followed up"), QStringLiteral("freed")}));
    EXPECT_FALSE(coordinator.doesOperationExistForUser("acc", 0));
}
