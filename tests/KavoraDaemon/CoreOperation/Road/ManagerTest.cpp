// The operation manager's preparation, pre-flight checks, control files and
// per-file accounting, on the enumerate manager (no engine runs here).
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEnginesController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/CoreOperation/KavoraDBFetchBackupManager.h"
#include "KavoraDaemon/CoreOperation/KavoraEnumerateBackupManager.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "KavoraDaemon/OperationInputs/KavoraOperationProcessesFilesCreator.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/KavoraDaemon/CoreOperation/Road/RoadTestSupport.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/TempRoot.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <future>

#include <unistd.h>

namespace {

constexpr uid_t kAliceUid = 1000;

// The profile's home below the test root, owned by the profile's user when
// the test runs as root (the manager works there with that user's rights).
void makeHome(const TempRoot &root)
{
    root.writeFile("etc/passwd", "alice:x:1000:1000::/home/alice:/bin/sh\n");
    root.writeFile("etc/group", "alice:x:1000:\n");
    QDir().mkpath(root.filePath("home/alice/.local/share/kavora/acc"));
    if (::geteuid() != 0)
        return;
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    QDirIterator items(root.filePath("home/alice"), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                       QDirIterator::Subdirectories);
    [[maybe_unused]] int result = ::chown(QFile::encodeName(root.filePath("home/alice")).constData(), kAliceUid, kAliceUid);
    while (items.hasNext())
        result = ::chown(QFile::encodeName(items.next()).constData(), kAliceUid, kAliceUid);
}

KavoraCoreOperationProgressModel fileRecord(const QString &name, const QString &percent)
{
    KavoraCoreOperationProgressModel record;
    record.filename = name;
    record.transferedFilePath = name;
    record.percentageStr = percent;
    record.filesize = 1000;
    record.fileTransferedStatus = percent == QLatin1String("100") ? QStringLiteral("Done") : QStringLiteral("Inprogress");
    return record;
}

class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        makeHome(root);
        auto user = std::make_shared<KavoraUserData>();
        user->setUserName("acc");
        manager.setUserObject(user);
        manager.setProfile("alice");
        record->setOperationNameForTrace("OnlineBackup");
        manager.setOperationData(record);
        manager.setControllerDelegate(&delegate);
    }

    void prepare(const QVariantMap &settings = {})
    {
        if (!settings.isEmpty()) {
            QDir().mkpath(root.filePath("home/alice/.config/kavora"));
            PropertyList::writeFile(root.filePath("home/alice/.config/kavora/Kavora.plist"), QVariantMap{{"acc", settings}});
        }
        manager.setOperationDataWithDetails({{"profileName", "alice"}, {"userName", "acc"}});
    }

    TempRoot root;
    std::shared_ptr<KavoraOperationDataModel> record = std::make_shared<KavoraOperationDataModel>();
    RecordingManagerDelegate delegate;
    KavoraEnumerateBackupManager manager;
};

TEST_F(ManagerTest, PreparationMakesTheOperationFolderWithItsControlFiles)
{
    // A left-over folder of an earlier backup (the profile's, as the daemon made it).
    root.writeFile("home/alice/.local/share/kavora/acc/Operation/Backup/File_3", "left over");
    makeHome(root);
    prepare();
    const QString folder = manager.pathForOperationFolder();
    EXPECT_EQ(folder, root.filePath("home/alice/.local/share/kavora/acc/Operation/Backup/"));
    EXPECT_FALSE(QFile::exists(folder + "File_3"));
    EXPECT_EQ(TestFiles::readOrMissing(folder + "intCancel"), QByteArray("1"));
    EXPECT_EQ(TestFiles::readOrMissing(folder + "TRThrottle"), QByteArray("100"));
    if (::geteuid() == 0)
        EXPECT_EQ(QFileInfo(folder).ownerId(), kAliceUid);

    manager.pauseOperation();
    EXPECT_EQ(record->operationCurrentState(), KavoraOperationDataModel::Paused);
    EXPECT_EQ(TestFiles::readOrMissing(folder + "TRThrottle"), QByteArray("-1"));
    manager.resumeOperation();
    EXPECT_EQ(TestFiles::readOrMissing(folder + "TRThrottle"), QByteArray("100"));
    manager.stopOperation();
    EXPECT_EQ(TestFiles::readOrMissing(folder + "intCancel"), QByteArray("3"));
}

TEST_F(ManagerTest, EngineCountFollowsTheMultipleChunkSetting)
{
    prepare();
    EXPECT_EQ(manager.numberOfEngines(), 2);
    prepare({{"UploadMultipleFileChunksKey", true}});
    EXPECT_EQ(manager.numberOfEngines(), 4);
    record->setOperationType(1);
    manager.setUserSelectedNumberOfEngines();
    EXPECT_EQ(manager.numberOfEngines(), 2);
    record->setOperationDetailedType(9);
    record->setLocalBackupDriveType(0);
    manager.setUserSelectedNumberOfEngines();
    EXPECT_EQ(manager.numberOfEngines(), 1);
}

TEST_F(ManagerTest, OperationSetComesFromTheBackupSetFile)
{
    PropertyList::writeFile(root.filePath("home/alice/.local/share/kavora/acc/Backupset.plist"),
                            QVariantList{"/home/alice/Documents", "/home/alice/a b.txt"});
    prepare();
    EXPECT_EQ(record->operationSet(), (QStringList{"/home/alice/Documents", "/home/alice/a b.txt"}));
    EXPECT_TRUE(manager.shouldContinueOperation());
}

TEST_F(ManagerTest, PreflightRefusesEmptySetsAndUnusableRestoreTargets)
{
    prepare();
    EXPECT_FALSE(manager.shouldContinueOperation());
    EXPECT_EQ(manager.errorDataModel().errorDescription, KavoraCoreOperationManager::kNoBackupSetItems);
    EXPECT_EQ(record->operationCurrentState(), KavoraOperationDataModel::Failed);

    record->setOperationType(2);
    record->setOperationCurrentState(0);
    record->setRestoreDestinationPath(root.filePath("nowhere"));
    EXPECT_FALSE(manager.shouldContinueOperation());
    EXPECT_EQ(manager.errorDataModel().errorDescription, KavoraCoreOperationManager::kRestoreTargetEjected);

    // A folder the profile's user may not write into.
    const QString locked = root.filePath("locked");
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    record->setRestoreDestinationPath(locked);
    EXPECT_FALSE(manager.shouldContinueOperation());
    EXPECT_EQ(manager.errorDataModel().errorDescription, KavoraCoreOperationManager::kRestoreTargetReadOnly);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Progress is built once per batch of an engine's reports, from its last
// report; the batch's finished files go through with it, every one, in order.
TEST_F(ManagerTest, ProgressIsBuiltPerBatchAndFinishedFilesAlwaysGoThrough)
{
    prepare();
    const QVariantMap details = {{"engineNumber", 1}};
    for (int i = 1; i <= 10; ++i)
        manager.engineDidRecieveProgressForFileData(fileRecord(QStringLiteral("/f%1").arg(i), "50"), details);
    EXPECT_TRUE(delegate.progress_.isEmpty());
    EXPECT_TRUE(delegate.finished.isEmpty());
    manager.engineDidFinishProgressBatch(fileRecord("/f10", "50"), details);
    ASSERT_EQ(delegate.progress_.size(), 1);
    EXPECT_EQ(delegate.progress_.at(0).value("filename").toString(), QStringLiteral("/f10"));

    manager.engineDidRecieveProgressForFileData(fileRecord("/done", "100"), details);
    manager.engineDidRecieveProgressForFileData(fileRecord("/g1", "50"), details);
    manager.engineDidRecieveProgressForFileData(fileRecord("/later", "100"), details);
    manager.engineDidRecieveProgressForFileData(fileRecord("/g3", "50"), details);
    EXPECT_TRUE(delegate.finished.isEmpty());
    EXPECT_EQ(delegate.progress_.size(), 1);
    manager.engineDidFinishProgressBatch(fileRecord("/g3", "50"), details);
    EXPECT_EQ(delegate.finished, (QStringList{"/done", "/later"}));
    ASSERT_EQ(delegate.progress_.size(), 2);
    EXPECT_EQ(delegate.progress_.at(1).value("filename").toString(), QStringLiteral("/g3"));
    EXPECT_EQ(manager.getLastProgressDictionary().value("filename").toString(), QStringLiteral("/g3"));
}

// The progress of a batch counts every file of it, not only its last.
TEST_F(ManagerTest, BatchProgressCountsEveryFileOfTheBatch)
{
    prepare();
    const QVariantMap details = {{"engineNumber", 2}, {"syncFile", true}};
    const QList<int> batches = {3, 1, 4};
    int counted = 0;
    for (const int size : batches) {
        for (int i = 0; i < size; ++i)
            manager.engineDidRecieveProgressForFileData(fileRecord(QStringLiteral("/s%1").arg(counted + i), "100"), details);
        counted += size;
        manager.engineDidFinishProgressBatch(fileRecord(QStringLiteral("/s%1").arg(counted - 1), "100"), details);
        EXPECT_EQ(delegate.progress_.last().value("dedupCompletedFiles").toString(), QString::number(counted));
    }
    EXPECT_EQ(delegate.progress_.size(), batches.size());
    EXPECT_EQ(delegate.finished.size(), counted);
    EXPECT_EQ(manager.progressStatsModel().fileCountSyncForEngine, quint64(counted));
}

TEST_F(ManagerTest, OnlyReportsThatSayWhetherTheFileWasInSyncAreCounted)
{
    prepare();
    manager.engineDidRecieveProgressForFileData(fileRecord("/a", "100"), {{"engineNumber", 1}, {"syncFile", false}});
    manager.engineDidRecieveProgressForFileData(fileRecord("/b", "100"), {{"engineNumber", 1}, {"syncFile", true}});
    manager.engineDidRecieveProgressForFileData(fileRecord("/c", "100"), {{"engineNumber", 1}});
    const KavoraCoreOperationStatsModel &stats = manager.progressStatsModel();
    EXPECT_EQ(stats.fileCountSuccessForEngine, 1u);
    EXPECT_EQ(stats.totalBackedUpSizeConsideredForEngine, 1000u);
    EXPECT_EQ(stats.fileCountSyncForEngine, 1u);
    EXPECT_EQ(stats.totalSyncFileSizeForEngine, 1000u);
    // No batch end came (a stopped engine): the engine's completion hands
    // its finished files over.
    EXPECT_TRUE(delegate.finished.isEmpty());
    manager.engineDidCompleteProcessingwithEngineDetails({{"engineNumber", 1}});
    EXPECT_EQ(delegate.finished, (QStringList{"/a", "/b", "/c"}));
}

// Tells, at each hand-over of finished files, whether another thread could
// take the statistics lock then.
class LockProbeDelegate : public RecordingManagerDelegate
{
public:
    explicit LockProbeDelegate(KavoraCoreOperationManager &manager) : mManager(manager) {}

    void operationDidFinishFiles(const QList<KavoraCoreOperationProgressModel> &files) override
    {
        lockFreeAtHandOver << std::async(std::launch::async, [this] {
                                  QRecursiveMutex &lock = mManager.statistics().lock();
                                  const bool free = lock.tryLock();
                                  if (free)
                                      lock.unlock();
                                  return free;
                              }).get();
        RecordingManagerDelegate::operationDidFinishFiles(files);
    }

    QList<bool> lockFreeAtHandOver;

private:
    KavoraCoreOperationManager &mManager;
};

// An engine's batch is counted at once and its progress built from its last
// report; its finished files follow those reported singly before, and reach
// the logs while the other engines may take the lock. A batch cut short by
// a stop is counted and handed over without a progress picture.
TEST_F(ManagerTest, ABatchIsCountedAtOnceAndLoggedOutsideTheLock)
{
    prepare();
    LockProbeDelegate probe(manager);
    manager.setControllerDelegate(&probe);
    manager.engineDidRecieveProgressForFileData(fileRecord("/single", "100"), {{"engineNumber", 2}, {"syncFile", true}});
    const QVariantMap engine = {{"engineNumber", 1}};
    KavoraEngineProgressBatch batch;
    batch.append(fileRecord("/a", "100"), true);
    batch.append(fileRecord("/b", "50"), std::nullopt);
    batch.append(fileRecord("/c", "100"), false);
    manager.engineDidReceiveProgressBatch(batch, true, engine);
    EXPECT_EQ(probe.finished, (QStringList{"/single", "/a", "/c"}));
    EXPECT_EQ(probe.lockFreeAtHandOver, QList<bool>{true});
    ASSERT_EQ(probe.progress_.size(), 1);
    EXPECT_EQ(probe.progress_.at(0).value("filename").toString(), QStringLiteral("/c"));
    EXPECT_EQ(probe.progress_.at(0).value("dedupCompletedFiles").toString(), QStringLiteral("3"));
    const KavoraCoreOperationStatsModel &stats = manager.progressStatsModel();
    EXPECT_EQ(stats.fileCountSyncForEngine, 2u);
    EXPECT_EQ(stats.totalSyncFileSizeForEngine, 2000u);
    EXPECT_EQ(stats.fileCountSuccessForEngine, 1u);
    EXPECT_EQ(stats.totalBackedUpSizeConsideredForEngine, 1000u);

    KavoraEngineProgressBatch stopped;
    stopped.append(fileRecord("/d", "100"), true);
    manager.engineDidReceiveProgressBatch(stopped, false, engine);
    EXPECT_EQ(probe.finished.last(), QStringLiteral("/d"));
    EXPECT_EQ(probe.progress_.size(), 1);
    EXPECT_EQ(stats.fileCountSyncForEngine, 3u);
    EXPECT_EQ(probe.lockFreeAtHandOver, (QList<bool>{true, true}));
}

// A file is finished when its percentage reads as 100, however it is
// written; only finished files reach the logs.
TEST_F(ManagerTest, FinishedFilesAreThoseWhosePercentageReadsAsOneHundred)
{
    prepare();
    const std::pair<const char *, bool> percentages[] = {
        {"100", true}, {"100.0", true}, {"1e2", true}, {" 100", true}, {"99.99", false},
        {"1000", false}, {"100%", false}, {"", false}, {"10", false}};
    KavoraEngineProgressBatch batch;
    QStringList finished;
    for (const auto &[percentage, done] : percentages) {
        const QString name = QStringLiteral("/p%1").arg(QString::fromLatin1(percentage));
        batch.append(fileRecord(name, percentage), std::nullopt);
        if (done)
            finished << name;
    }
    manager.engineDidReceiveProgressBatch(batch, true, {{"engineNumber", 1}});
    EXPECT_EQ(delegate.finished, finished);
}

TEST_F(ManagerTest, AnItemNoListHoldsCountsAsConsideredAndFailedWithItsReason)
{
    prepare();
    manager.takeConsideredTotals({{"totalFilesConsidered", 5}, {"totalFileSizeConsidered", 500}});
    manager.didFailToConsiderFile("/home/alice/secret.txt", "Permission denied: the profile's user cannot read it");
    manager.takeConsideredTotals({{"totalFilesConsidered", 7}, {"totalFileSizeConsidered", 700}});
    const KavoraCoreOperationStatsModel &stats = manager.progressStatsModel();
    EXPECT_EQ(stats.fileCountConsideredForEngine, 8u);
    EXPECT_EQ(manager.totalFilesConsidered(), 8u);
    EXPECT_EQ(stats.fileCountFailureForEngine, 1u);
    EXPECT_EQ(stats.totalBackedUpFileSizeForEngine, 700u);
    ASSERT_EQ(delegate.errors.size(), 1);
    EXPECT_EQ(delegate.errors.first().errorFileName, QStringLiteral("/home/alice/secret.txt"));
    EXPECT_TRUE(delegate.errors.first().errorDescription.contains("cannot read it"));
}

TEST_F(ManagerTest, RetryLimitFailsARunningOrPausedOperationOnly)
{
    prepare();
    record->setOperationCurrentState(KavoraOperationDataModel::Completed);
    EXPECT_FALSE(manager.stopBackupAsEngineExceededRetryLimit());
    EXPECT_EQ(record->operationCurrentState(), KavoraOperationDataModel::Completed);
    record->setOperationCurrentState(KavoraOperationDataModel::Paused);
    EXPECT_TRUE(manager.stopBackupAsEngineExceededRetryLimit());
    EXPECT_EQ(record->operationCurrentState(), KavoraOperationDataModel::Failed);
    EXPECT_EQ(manager.errorDataModel().errorDescription, KavoraCoreOperationManager::kRetryLimitReached);
    EXPECT_EQ(manager.errorDataModel().FailureType, 2);
}

// A pause or resume that comes after a stop (the user's, or one the daemon
// makes) must not make the operation run again; only a running operation
// pauses and only a paused one resumes.
TEST_F(ManagerTest, APauseOrAResumeChangesOnlyARunningOrPausedOperation)
{
    using State = KavoraOperationDataModel::State;
    struct Case
    {
        State before;
        bool pause;
        State after;
    };
    const QList<Case> cases{
        {State::Running, true, State::Paused},     {State::Paused, false, State::Running},
        {State::Running, false, State::Running},   {State::Paused, true, State::Paused},
        {State::Stopped, true, State::Stopped},    {State::Stopped, false, State::Stopped},
        {State::Failed, true, State::Failed},      {State::Failed, false, State::Failed},
        {State::Completed, true, State::Completed}, {State::Completed, false, State::Completed},
    };
    prepare();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.before << (c.pause ? " pause" : " resume"));
        record->setOperationCurrentState(c.before);
        if (c.pause)
            manager.pauseOperation();
        else
            manager.resumeOperation();
        EXPECT_EQ(record->operationCurrentState(), c.after);
    }
}

// The start message goes before the operation's thread makes its control
// files: a pause asked for in between holds the engines from their start.
TEST_F(ManagerTest, APauseBeforeTheControlFilesAreMadeHoldsTheEnginesFromTheirStart)
{
    manager.pauseOperation();
    prepare();
    const QString folder = manager.pathForOperationFolder();
    EXPECT_EQ(record->operationCurrentState(), KavoraOperationDataModel::Paused);
    EXPECT_EQ(TestFiles::readOrMissing(folder + "TRThrottle"), QByteArray("-1"));
    manager.resumeOperation();
    EXPECT_EQ(TestFiles::readOrMissing(folder + "TRThrottle"), QByteArray("100"));
}

// The lists' creator is made on the operation's thread, after its start;
// a stop that came before found none to stop. The creator set afterwards is
// told at once, and one set while the operation runs is not.
TEST_F(ManagerTest, ACreatorMadeAfterAStopIsStoppedAtOnce)
{
    struct CountingCreator : KavoraOperationProcessesFilesCreator
    {
        void stopProcessFileCreation() override { ++stops; }
        int stops = 0;
    };
    prepare();
    const auto running = std::make_shared<CountingCreator>();
    manager.setEngineInputFilesCreator(running);
    EXPECT_EQ(running->stops, 0);
    manager.cancelOperation();
    EXPECT_EQ(running->stops, 1) << "the creator there when the stop came";
    const auto late = std::make_shared<CountingCreator>();
    manager.setEngineInputFilesCreator(late);
    EXPECT_EQ(late->stops, 1);
}

// The backup of an account without deduplication walks its set anew into
// the emptied file database before the lists. A stop that comes before the
// walk keeps the database's rows and starts none; one that comes on its own
// thread while the walk starts (and so found none to end) ends it once it
// has started.
TEST(DBFetchBackupStop, AStopAroundTheWalksStartLeavesNoWalkRunning)
{
    struct WalkServices : KavoraCoreOperationDaemonServices
    {
        bool startEnumerationForBackup(const QString &, const QString &, std::function<void(const QString &, const QString &)>,
                                       std::function<void()>) override
        {
            ++walks;
            if (stopWhileStarting)
                stopWhileStarting();
            return true;
        }
        void removeEnumerationForBackup(const QString &, const QString &) override { ++removals; }
        std::function<void()> stopWhileStarting;
        int walks = 0;
        int removals = 0;
    };
    struct Case
    {
        const char *name;
        bool stoppedBefore;
        int walks;
        int removals;
    };
    const QList<Case> cases{
        {"stopped before the start", true, 0, 0},
        {"stopped while the walk starts", false, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        makeHome(root);
        PropertyList::writeFile(root.filePath("home/alice/.local/share/kavora/acc/Backupset.plist"), QVariantList{"/home/alice/Documents"});
        const auto services = std::make_shared<WalkServices>();
        KavoraCoreOperationsCoordinator::sharedCoordinator()->setDaemonServices(services);
        const auto guard = qScopeGuard([] { KavoraCoreOperationsCoordinator::sharedCoordinator()->setDaemonServices(nullptr); });
        auto user = std::make_shared<KavoraUserData>();
        user->setUserName("acc");
        const auto record = std::make_shared<KavoraOperationDataModel>();
        record->setServerType(0);
        RecordingManagerDelegate delegate;
        KavoraDBFetchBackupManager manager;
        manager.setUserObject(user);
        manager.setProfile("alice");
        manager.setOperationData(record);
        manager.setControllerDelegate(&delegate);
        if (c.stoppedBefore)
            manager.cancelOperation();
        else
            services->stopWhileStarting = [&record] { record->setOperationCurrentState(KavoraOperationDataModel::Stopped); };
        manager.startOperationExecutionWithDetails({{"profileName", "alice"}, {"userName", "acc"}});
        EXPECT_EQ(services->walks, c.walks);
        // The stop before the start asked for the removal itself, before any walk.
        EXPECT_EQ(services->removals, c.removals + (c.stoppedBefore ? 1 : 0));
        EXPECT_EQ(record->operationCurrentState(), KavoraOperationDataModel::Stopped);
        EXPECT_EQ(delegate.statuses.size(), 1);
    }
}

TEST_F(ManagerTest, EmptyBackupSetCompletesAtOnceAsFailed)
{
    manager.startOperationExecutionWithDetails({{"profileName", "alice"}, {"userName", "acc"}});
    EXPECT_EQ(delegate.starts, 1);
    ASSERT_EQ(delegate.statuses, QList<int>{2});
    const auto error = delegate.lastStatusData.value("errorData").value<KavoraOperationErrorDataModel>();
    EXPECT_EQ(error.errorDescription, KavoraCoreOperationManager::kNoBackupSetItems);
    // The operation folder goes with the operation.
    EXPECT_FALSE(QFileInfo::exists(root.filePath("home/alice/.local/share/kavora/acc/Operation/Backup")));
}

// Holds the first hand-over of finished files until the test lets it go:
// the Wi-Fi batch that made it is then still under way.
class HoldingDelegate : public RecordingManagerDelegate
{
public:
    void operationDidFinishFiles(const QList<KavoraCoreOperationProgressModel> &files) override
    {
        if (!held.exchange(true))
            gate.wait();
        RecordingManagerDelegate::operationDidFinishFiles(files);
    }
    void open()
    {
        if (!opened.exchange(true))
            release.set_value();
    }
    void operationDidCompleteWithStatus(int status, const QVariantMap &data) override
    {
        RecordingManagerDelegate::operationDidCompleteWithStatus(status, data);
        completed = true;
    }

    std::atomic<bool> held{false};
    std::atomic<bool> completed{false};

private:
    std::atomic<bool> opened{false};
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
};

// A backup to a Wi-Fi device whose engines have all ended while a batch of
// small files is still on its way to the device ends when the batch does,
// also when a late start request of the list creator has meanwhile marked
// the engines as running again.
TEST_F(ManagerTest, AWifiBackupEndsWithItsLastBatchAfterALateStartRequest)
{
    const QString device = root.filePath("media/KavoraWifi/desk");
    QDir().mkpath(device);
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(QFile::encodeName(device).constData(), kAliceUid, kAliceUid), 0);
    record->setOperationType(KavoraOperationDataModel::LocalBackup);
    record->setOperationDetailedType(9);
    record->setLocalBackupDriveType(1);
    record->setDestinationForEngine(device);
    prepare();
    HoldingDelegate holding;
    manager.setControllerDelegate(&holding);
    // Whatever fails, the batch goes on and the manager reports to a living
    // delegate afterwards.
    const auto restore = qScopeGuard([&] {
        holding.open();
        manager.setControllerDelegate(&delegate);
    });
    manager.initializeWifiLocalBackup();
    KavoraCoreOperationProgressModel file = fileRecord(root.filePath("home/alice/a.txt"), "100");
    file.folderID = "F1";
    file.encFilename = "a.txt";
    const QString staged = manager.wifzAravevTempDestination() + "/F1/a.txt";
    QDir().mkpath(QFileInfo(staged).path());
    QFile stage(staged);
    ASSERT_TRUE(stage.open(QIODevice::WriteOnly));
    stage.write("small");
    stage.close();
    manager.webdavTransferManager()->engineDidRecieveProgressForFileData(file, {{"engineNumber", 1}});

    manager.enginesControllerDidCompleteAllEnginesProcessing();
    ASSERT_TRUE(spinUntil([&] { return holding.held.load(); }, 20000)) << "the batch never reached the device";
    EXPECT_FALSE(holding.completed);
    record->setEnginesProcessingState(1);
    holding.open();

    ASSERT_TRUE(spinUntil([&] { return holding.completed.load(); }, 20000)) << "the backup never ended";
    EXPECT_EQ(holding.statuses, QList<int>{0});
    EXPECT_EQ(TestFiles::readOrMissing(device + "/F1/a.txt"), QByteArray("small"));
}

} // namespace
