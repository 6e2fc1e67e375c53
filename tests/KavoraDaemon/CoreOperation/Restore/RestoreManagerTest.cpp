// The restore manager with the real engine pool, list creator and search,
// running the stand-in storage tool as the profile's user.
#include "KavoraDaemon/CoreOperation/KVDaemonKeptAside.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEnginesController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationManagerProtocols.h"
#include "KavoraDaemon/Logging/KavoraCoreOperationStatsModel.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineArgumentKeyTable.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/CoreOperation/KavoraRestoreManager.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "tests/Support/QtPrinters.h"
#include "tests/KavoraDaemon/OperationInputs/Restore/RestoreTestSupport.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace {

QString key(const char *option)
{
    return KavoraEngineArgumentKeyTable::keyForOption(QLatin1String(option));
}

class RecordingController : public KavoraCoreOperationManagerProtocols
{
public:
    void operationDidStart() override {}
    void operationDidReceiveSuccessFileData(const QVariantMap &) override
    {
        QMutexLocker locker(&mLock);
        ++mProgress;
    }
    void operationDidReceiveProgress(const QVariantMap &) override
    {
        QMutexLocker locker(&mLock);
        ++mProgress;
    }
    void operationDidFinishFile(const KavoraCoreOperationProgressModel &) override {}
    void operationDidReceiveErrorFileData(const KavoraOperationErrorDataModel &error) override
    {
        QMutexLocker locker(&mLock);
        mErrors << error;
    }
    void operationDidStartRetry() override {}
    void operationDidCompleteWithStatus(int status, const QVariantMap &statusData) override
    {
        QMutexLocker locker(&mLock);
        mStatus = status;
        mData = statusData;
        ++mCompletions;
    }

    bool completed() const
    {
        QMutexLocker locker(&mLock);
        return mCompletions > 0;
    }
    int completions() const
    {
        QMutexLocker locker(&mLock);
        return mCompletions;
    }
    int status() const
    {
        QMutexLocker locker(&mLock);
        return mStatus;
    }
    KavoraCoreOperationStatsModel stats() const
    {
        QMutexLocker locker(&mLock);
        return mData.value(QStringLiteral("statsData")).value<KavoraCoreOperationStatsModel>();
    }
    QString errorDescription() const
    {
        QMutexLocker locker(&mLock);
        return mData.value(QStringLiteral("errorData")).value<KavoraOperationErrorDataModel>().errorDescription;
    }
    QStringList errorTexts() const
    {
        QMutexLocker locker(&mLock);
        QStringList texts;
        for (const auto &error : mErrors)
            texts << error.errorDescription;
        return texts;
    }

private:
    mutable QMutex mLock;
    int mProgress = 0;
    int mCompletions = 0;
    int mStatus = -1;
    QVariantMap mData;
    QList<KavoraOperationErrorDataModel> mErrors;
};

QVariantMap folderEntry(const QString &path)
{
    return {{QStringLiteral("FileName"), path}, {QStringLiteral("FileType"), QStringLiteral("Folder")}};
}

QVariantMap fileEntry(const QString &path, qint64 size)
{
    return {{QStringLiteral("FileName"), path}, {QStringLiteral("FileType"), QStringLiteral("File")},
            {QStringLiteral("fileSize"), size}};
}

class RestoreManagerTest : public ::testing::Test
{
protected:
    RestoreManagerTest()
        : data(root.home() + QStringLiteral("/data")), target(root.makeUserFolder(root.home() + QStringLiteral("/restored")))
    {
        // The tool paths of the key resource lead to the stand-in.
        for (const char *name : {"ExecuterPathStova", "ExecuterPathDedupStova"}) {
            const QString tool = TRLocalizedString(QLatin1String(name));
            QDir().mkpath(QFileInfo(tool).path());
            QFile::link(RestoreTestRoot::stovaPath(), tool);
        }
        operation->setOperationType(2);
        operation->setOperationDetailedType(2);
        operation->setOperationNameForTrace(QStringLiteral("OnlineRestore"));
        operation->setRestoreDestinationPath(target);
        operation->setDestinationForEngine(QStringLiteral("/"));
    }

    ~RestoreManagerTest() override
    {
        spinUntil([] { return false; }, 50);
        manager.reset();
    }

    void makeManager()
    {
        manager = std::make_shared<KavoraRestoreManager>();
        manager->setControllerDelegate(&controller);
        manager->setUserObject(user);
        manager->setProfile(QStringLiteral("alice"));
        manager->setOperationData(operation);
        manager->setProcessTimingMsecs(20);
    }

    // A manager whose engine pool takes its lists from a folder of the
    // profile's, where the test writes them; the folder, with its "/".
    QString makeManagerWithListFolder()
    {
        makeManager();
        const QString folder = root.makeUserFolder(root.home() + QStringLiteral("/ops")) + QLatin1Char('/');
        manager->enginesController().setPathForOperationFolder(folder);
        manager->enginesController().setEngineInputFileName(QStringLiteral("File"));
        return folder;
    }

    // An engine's report that it restored the file at path.
    void reportRestored(const QString &path)
    {
        KavoraCoreOperationProgressModel done;
        done.transferedFilePath = path;
        done.filesize = 1;
        manager->engineDidRecieveProgressForFileData(done, {{QStringLiteral("syncFile"), false}});
    }

    bool run(const QVariantList &restoreSet)
    {
        makeManager();
        const QVariantMap details = {
            {QStringLiteral("profileName"), QStringLiteral("alice")},
            {QStringLiteral("operationData"), QVariantMap{{QStringLiteral("restoreSetSize"), restoreSet}}}};
        std::thread([restore = manager, details] { restore->startOperationExecutionWithDetails(details); }).detach();
        return spinUntil([this] { return controller.completed(); }, 60000);
    }

    void expectCountsAddUp() const
    {
        const KavoraCoreOperationStatsModel stats = controller.stats();
        EXPECT_EQ(stats.fileCountConsideredForEngine,
                  stats.fileCountSuccessForEngine + stats.fileCountSyncForEngine + stats.fileCountFailureForEngine);
    }

    void expectRestoredAsSource(const QString &source, const QString &restored) const
    {
        const QFileInfo original(source);
        const QFileInfo copy(restored);
        ASSERT_TRUE(copy.isFile()) << restored.toStdString();
        EXPECT_EQ(readFileBytes(restored), readFileBytes(source)) << restored.toStdString();
        EXPECT_EQ(copy.lastModified().toSecsSinceEpoch(), original.lastModified().toSecsSinceEpoch());
        EXPECT_EQ(copy.ownerId(), root.uid()) << restored.toStdString();
    }

    RestoreTestRoot root;
    QString data;
    QString target;
    std::shared_ptr<KavoraOperationDataModel> operation = std::make_shared<KavoraOperationDataModel>();
    std::shared_ptr<KavoraUserData> user = root.userData();
    RecordingController controller;
    std::shared_ptr<KavoraRestoreManager> manager;
};

} // namespace

TEST(RestoreArguments, TablesFollowTheRestoreKindAndTheAccount)
{
    RestoreTestRoot root;
    const auto user = root.userData();
    user->setDeviceID(QStringLiteral("DEV1"));
    KavoraOperationDataModel operation;
    operation.setOperationType(2);
    operation.setRestoreDestinationPath(QStringLiteral("/dest"));
    operation.setDestinationForEngine(QStringLiteral("/"));
    const QString folder = QStringLiteral("/h/.local/share/kavora/alice/Operation/Restore/");

    KavoraEngineArguments online = KavoraRestoreManager::restoreArgumentTable(*user, operation, QStringLiteral("--proxy="), folder);
    EXPECT_EQ(online.value(key("--chk-cancel=%@")), QStringLiteral("--chk-cancel=") + folder + QStringLiteral("intCancel"));
    EXPECT_EQ(online.value(key("--temp=%@")), QStringLiteral("--temp=/h/.local/share/kavora/alice/Operation"));
    EXPECT_EQ(online.value(key("restoreLocation")), QStringLiteral("/dest"));
    EXPECT_EQ(online.value(key("--port=")), QStringLiteral("--port=443"));
    EXPECT_EQ(online.value(key("cluPath")), TRLocalizedString(QStringLiteral("ExecuterPathStova")));
    for (const char *absent : {"--timeout=%d", "--bwlimit=%.0f", "proxy", "--no-versions", "--def-local=%d", "--enc-opt",
                               "--portable", "--mask-name", "--portable-dest=%@/", "--device-id=%@", "--type"})
        EXPECT_FALSE(online.contains(key(absent))) << absent;
    EXPECT_EQ(online.value(key("--bw-file=%@")), QStringLiteral("--bw-file=") + folder + QStringLiteral("TRThrottle"));
    EXPECT_EQ(online.size(), 13);

    operation.setOperationType(3);
    operation.setDestinationForEngine(QStringLiteral("/media/disk/KavoraLocal/alice"));
    user->setIsDefaultKeyAccount(true);
    const KavoraEngineArguments local = KavoraRestoreManager::restoreArgumentTable(*user, operation, QString(), folder);
    EXPECT_FALSE(local.contains(key("--chk-cancel=%@")));
    EXPECT_EQ(local.value(key("--def-local=%d")), QStringLiteral("--def-local=1"));
    EXPECT_EQ(local.value(key("--portable-dest=%@/")), QStringLiteral("--portable-dest=/media/disk/KavoraLocal/alice/"));
    for (const char *option : {"--no-versions", "--enc-opt", "--portable", "--mask-name"})
        EXPECT_EQ(local.value(key(option)), QLatin1String(option));
    EXPECT_EQ(local.value(key("--bw-file=%@")), QStringLiteral("--bw-file=") + folder + QStringLiteral("TRThrottle"));

    operation.setOperationType(2);
    operation.setServerType(1);
    const KavoraEngineArguments dedup =
        KavoraRestoreManager::restoreArgumentTable(*user, operation, QStringLiteral("--proxy=:@10.0.0.1:80"), folder);
    EXPECT_EQ(dedup.value(key("restoreLocation")), QStringLiteral("/dest/mac/"));
    EXPECT_EQ(dedup.value(key("--device-id=%@")), QStringLiteral("--device-id=DEV1"));
    EXPECT_EQ(dedup.value(key("--type")), QStringLiteral("--type"));
    EXPECT_EQ(dedup.value(key("proxy")), QStringLiteral("--proxy=:@10.0.0.1:80"));

    operation.setServerType(3);
    operation.setDestinationForEngine(QStringLiteral("/"));
    user->setMpcName(QString());
    user->setLoggedUserName(QStringLiteral("Alice"));
    const KavoraEngineArguments older = KavoraRestoreManager::restoreArgumentTable(*user, operation, QString(), folder);
    EXPECT_EQ(older.value(key("restoreLocation")), QStringLiteral("/dest/alice/"));
    EXPECT_EQ(older.value(key("userAtServer")), QStringLiteral("alice@storage.test::travine/"));
    for (const char *option : {"--progress", "-v", "-t", "--compress", "--block-size=30720"})
        EXPECT_EQ(older.value(key(option)), QLatin1String(option));
    for (const char *absent : {"--bwlimit=%.0f", "--timeout=%d", "--relative", "--password-file=%@", "--bw-file=%@"})
        EXPECT_FALSE(older.contains(key(absent))) << absent;
}

TEST_F(RestoreManagerTest, OnlineRestoreBringsFoldersAndFilesBackIntoAnotherFolder)
{
    const QStringList files = {root.writeUserFile(data + QStringLiteral("/tree/a.txt"), "alpha", 1600000000),
                               root.writeUserFile(data + QStringLiteral("/tree/sub/b c.txt"), "bravo charlie", 1600000100),
                               root.writeUserFile(data + QStringLiteral("/tree/sub/ünï.txt"), "unicode", 1600000200),
                               root.writeUserFile(data + QStringLiteral("/single.txt"), "single", 1600000300)};
    ASSERT_TRUE(root.upload(files));
    root.setRetainWorkFiles(true);

    ASSERT_TRUE(run({folderEntry(data + QStringLiteral("/tree")), fileEntry(data + QStringLiteral("/single.txt"), 6)}));
    EXPECT_EQ(controller.status(), 0) << controller.errorDescription().toStdString();
    expectRestoredAsSource(files.at(0), target + QStringLiteral("/tree/a.txt"));
    expectRestoredAsSource(files.at(1), target + QStringLiteral("/tree/sub/b c.txt"));
    expectRestoredAsSource(files.at(2), target + QStringLiteral("/tree/sub/ünï.txt"));
    expectRestoredAsSource(files.at(3), target + QStringLiteral("/single.txt"));
    const KavoraCoreOperationStatsModel stats = controller.stats();
    EXPECT_EQ(stats.fileCountConsideredForEngine, 4u);
    EXPECT_EQ(stats.fileCountSuccessForEngine, 4u);
    EXPECT_EQ(stats.fileCountFailureForEngine, 0u);
    EXPECT_FALSE(stats.didFailureCountMismatchOccur);
    // Each list's names went when its engine ended.
    EXPECT_EQ(manager->namesOfListsInFlight(), 0);

    // The engine's arguments: the cancel file, no time-out; the port, the
    // source and the restore location last.
    const QString folder = root.home() + QStringLiteral("/.local/share/kavora/alice/Operation/Restore/");
    const QStringList arguments = readLines(folder + QStringLiteral("ArgData_0.txt"));
    EXPECT_TRUE(arguments.contains(QStringLiteral("--chk-cancel=") + folder + QStringLiteral("intCancel")));
    for (const QString &argument : arguments)
        EXPECT_FALSE(argument.startsWith(QStringLiteral("--timeout"))) << argument.toStdString();
    ASSERT_GE(arguments.size(), 3);
    EXPECT_EQ(arguments.at(arguments.size() - 3), QStringLiteral("--port=443"));
    EXPECT_EQ(arguments.constLast(), target);
}

TEST_F(RestoreManagerTest, RestoreToTheOriginalPlaceReplacesWhatWasLost)
{
    const QString kept = root.writeUserFile(data + QStringLiteral("/tree/kept.txt"), "kept", 1600000000);
    const QString lost = root.writeUserFile(data + QStringLiteral("/tree/lost.txt"), "lost", 1600000000);
    ASSERT_TRUE(root.upload({kept, lost}));
    const QByteArray original = readFileBytes(lost);
    QFile::remove(lost);
    operation->setRestoreDestinationPath(data);

    ASSERT_TRUE(run({folderEntry(data + QStringLiteral("/tree"))}));
    EXPECT_EQ(controller.status(), 0);
    EXPECT_EQ(readFileBytes(lost), original);
    const KavoraCoreOperationStatsModel stats = controller.stats();
    EXPECT_EQ(stats.fileCountSuccessForEngine, 1u);
    EXPECT_EQ(stats.fileCountSyncForEngine, 1u) << "the file still there is in sync";
    expectCountsAddUp();
}

// A restore into the original place over a file edited since its backup:
// the edit is never lost without the user's say. Without a choice (a
// schedule, the dashboard, an older client) both stay, the restored copy
// beside the local file; "replace" lets the backed-up copy win; "skip"
// leaves the local file alone. A file left as it was is already present,
// whatever the choice, and the counts add up.
TEST_F(RestoreManagerTest, AFileEditedSinceItsBackupIsKeptReplacedOrSkippedAsChosen)
{
    struct Case
    {
        const char *choice; // nullptr: the request names none
        QByteArray edited;   // what the edited file holds afterwards
        bool besideIt;       // the restored copy lies beside it
        quint64 replaced, kept, skipped, restored;
    };
    const QList<Case> cases = {
        {nullptr, "edited after the backup", true, 0, 1, 0, 1},
        {"keepBoth", "edited after the backup", true, 0, 1, 0, 1},
        {"replace", "as backed up", false, 1, 0, 0, 1},
        {"skip", "edited after the backup", false, 0, 0, 1, 0},
    };
    const QString tree = data + QStringLiteral("/tree");
    const QString edited = root.writeUserFile(tree + QStringLiteral("/note.txt"), "as backed up", 1600000000);
    const QString same = root.writeUserFile(tree + QStringLiteral("/same.txt"), "never changed", 1600000000);
    ASSERT_TRUE(root.upload({edited, same}));
    operation->setRestoreDestinationPath(data);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choice ? c.choice : "no choice");
        QDir(tree).removeRecursively();
        root.writeUserFile(same, "never changed", 1600000000);
        root.writeUserFile(edited, "edited after the backup", 1700000000);
        operation->setOperationCurrentState(0);
        RecordingController fresh;
        QVariantMap data{{QStringLiteral("restoreSetSize"), QVariantList{folderEntry(tree)}}};
        if (c.choice)
            data.insert(QStringLiteral("existingFileChoice"), QLatin1String(c.choice));
        makeManager();
        manager->setControllerDelegate(&fresh);
        const QVariantMap details = {{QStringLiteral("profileName"), QStringLiteral("alice")},
                                     {QStringLiteral("operationData"), data}};
        std::thread([restore = manager, details] { restore->startOperationExecutionWithDetails(details); }).detach();
        ASSERT_TRUE(spinUntil([&] { return fresh.completed(); }, 60000));
        EXPECT_EQ(fresh.status(), 0) << fresh.errorDescription().toStdString();
        EXPECT_EQ(readFileBytes(edited), c.edited);
        QStringList names = QDir(tree).entryList(QDir::Files | QDir::Hidden);
        const QStringList beside = names.filter(QStringLiteral("note (restored "));
        EXPECT_EQ(names.size(), c.besideIt ? 3 : 2) << names.join(QLatin1Char(' ')).toStdString() << ": nothing else is left there";
        ASSERT_EQ(beside.size(), c.besideIt ? 1 : 0) << names.join(QLatin1Char(' ')).toStdString();
        if (c.besideIt) {
            EXPECT_TRUE(beside.constFirst().endsWith(QStringLiteral(").txt"))) << beside.constFirst().toStdString();
            EXPECT_EQ(readFileBytes(tree + QLatin1Char('/') + beside.constFirst()), QByteArray("as backed up"));
            EXPECT_EQ(QFileInfo(tree + QLatin1Char('/') + beside.constFirst()).ownerId(), root.uid());
        }
        EXPECT_EQ(QFileInfo(edited).ownerId(), root.uid());
        // The run wrote its folder down for the daemon's next start before
        // it kept the local files aside, and dropped the record once they
        // were settled.
        const QDir records(KVDaemonKeptAside::recordsFolder(QStringLiteral("alice")));
        EXPECT_TRUE(records.exists());
        EXPECT_TRUE(records.entryList(QDir::Files | QDir::Hidden).isEmpty()) << records.entryList(QDir::Files).join(u' ').toStdString();
        const KavoraCoreOperationStatsModel stats = fresh.stats();
        EXPECT_EQ(stats.fileCountSyncForEngine, 1u) << "the unchanged file is already present";
        EXPECT_EQ(stats.fileCountReplacedForEngine, c.replaced);
        EXPECT_EQ(stats.fileCountKeptBothForEngine, c.kept);
        EXPECT_EQ(stats.fileCountSkippedForEngine, c.skipped);
        EXPECT_EQ(stats.fileCountSuccessForEngine, c.restored);
        EXPECT_EQ(stats.fileCountFailureForEngine, 0u);
        EXPECT_FALSE(stats.didFailureCountMismatchOccur);
        EXPECT_EQ(stats.fileCountConsideredForEngine, stats.fileCountSuccessForEngine + stats.fileCountSyncForEngine
                                                           + stats.fileCountFailureForEngine + stats.fileCountSkippedForEngine);
        manager.reset();
    }
}

TEST_F(RestoreManagerTest, OneEarlierVersionOfAFileComesBack)
{
    const QString file = root.writeUserFile(data + QStringLiteral("/report.txt"), "first words", 1600000000);
    ASSERT_TRUE(root.upload({file}));
    root.writeUserFile(file, "second words, longer", 1600009999);
    ASSERT_TRUE(root.upload({file}));
    operation->setOperationDetailedType(6);
    auto version = std::make_shared<KavoraVersionRestoreModel>();
    version->setVersionRestoreType(1);
    version->setFileName(file);
    version->setVersion(1);
    version->SetSizeinBytes(11);
    operation->setVersionModel(version);

    ASSERT_TRUE(run({}));
    EXPECT_EQ(controller.status(), 0) << controller.errorDescription().toStdString();
    EXPECT_EQ(readFileBytes(target + QStringLiteral("/report.txt")), QByteArray("first words"));
    EXPECT_EQ(controller.stats().fileCountSuccessForEngine, 1u);
    expectCountsAddUp();
}

TEST_F(RestoreManagerTest, FolderComesBackFromTheTrash)
{
    const QStringList files = {root.writeUserFile(data + QStringLiteral("/gone/x.txt"), "x"),
                               root.writeUserFile(data + QStringLiteral("/gone/y.txt"), "yy")};
    ASSERT_TRUE(root.upload(files));
    ASSERT_TRUE(root.moveToTrash({data + QStringLiteral("/gone")}));
    operation->setOperationDetailedType(3);
    operation->setTrashRestoreType(1);

    ASSERT_TRUE(run({folderEntry(data + QStringLiteral("/gone"))}));
    EXPECT_EQ(controller.status(), 0) << controller.errorDescription().toStdString();
    EXPECT_EQ(readFileBytes(target + QStringLiteral("/gone/x.txt")), QByteArray("x"));
    EXPECT_EQ(readFileBytes(target + QStringLiteral("/gone/y.txt")), QByteArray("yy"));
    expectCountsAddUp();
}

TEST_F(RestoreManagerTest, DestinationMissingOrNotWritableByTheProfileIsRefusedBeforeAnythingRuns)
{
    struct Case
    {
        const char *name;
        QString destination;
        QString description;
    };
    const QString rootOwned = root.path(QStringLiteral("srv/readonly"));
    QDir().mkpath(rootOwned);
    QList<Case> cases = {{"missing", root.path(QStringLiteral("nowhere/at/all")),
                          QStringLiteral("Restore failed as the target disk was ejected. Load the disk to continue with restore.")}};
    if (RestoreTestRoot::runningAsRoot())
        cases.append({"owned by root", rootOwned, QStringLiteral("The destination folder selected does not have write permission")});
    ASSERT_TRUE(root.upload({root.writeUserFile(data + QStringLiteral("/a.txt"), "a")}));
    for (const Case &item : cases) {
        RecordingController fresh;
        operation->setOperationCurrentState(0);
        operation->setRestoreDestinationPath(item.destination);
        manager = std::make_shared<KavoraRestoreManager>();
        manager->setControllerDelegate(&fresh);
        manager->setUserObject(user);
        manager->setProfile(QStringLiteral("alice"));
        manager->setOperationData(operation);
        manager->startOperationExecutionWithDetails(
            {{QStringLiteral("profileName"), QStringLiteral("alice")},
             {QStringLiteral("operationData"),
              QVariantMap{{QStringLiteral("restoreSetSize"), QVariantList{fileEntry(data + QStringLiteral("/a.txt"), 1)}}}}});
        ASSERT_TRUE(fresh.completed()) << item.name;
        EXPECT_EQ(fresh.status(), 2) << item.name;
        EXPECT_EQ(fresh.errorDescription(), item.description) << item.name;
        EXPECT_EQ(manager->enginesController().numberOfEnginesLaunched(), 0) << item.name;
        EXPECT_TRUE(QDir(item.destination).isEmpty()) << item.name;
    }
}

TEST_F(RestoreManagerTest, SearchThatFindsNothingEndsAsFailureWithTheReason)
{
    ASSERT_TRUE(root.upload({root.writeUserFile(data + QStringLiteral("/other.txt"), "o")}));

    ASSERT_TRUE(run({folderEntry(data + QStringLiteral("/missing"))}));
    EXPECT_EQ(controller.status(), 2);
    EXPECT_EQ(controller.errorDescription(), QStringLiteral("Reason: There are no files to restore"));
    EXPECT_TRUE(controller.errorTexts().constFirst().startsWith(QStringLiteral("Empty Folder encountered")));
}

TEST_F(RestoreManagerTest, SearchCutShortEndsAsFailureNotAsSuccess)
{
    makeManager();
    manager->didCompleteFileListCreationWithDetails(
        QVariantMap{{QStringLiteral("totalFilesConsidered"), 3ull}, {QStringLiteral("totalFileSizeConsidered"), 30ull},
                    {QStringLiteral("ErrorString"), QStringLiteral("Unable to continue the restore operation.")}});
    ASSERT_TRUE(spinUntil([this] { return controller.completed(); }));
    EXPECT_EQ(controller.status(), 2);
    EXPECT_EQ(controller.errorDescription(), QStringLiteral("Reason: Unable to continue the restore operation."));
}

// The pool may have the next list read while the engines before it work,
// and then takes its root line off at once: its start records the list as
// it was read, root line and all. A list not read ahead is read at its start.
TEST_F(RestoreManagerTest, ListedFilesAreMatchedWithWhatTheEnginesReport)
{
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "read ahead" : "read at the start");
        const QString folder = makeManagerWithListFolder();
        const QString list = folder + QStringLiteral("File_0");
        root.writeUserFile(list, "/mac/Data\n/tree//a.txt\n/tree//b c.txt\n/tree//d.txt");
        manager->didCreateFileWithIndex(0, {{QStringLiteral("totalFilesConsidered"), 3ull}}, QStringLiteral("File"));
        if (ahead) {
            ASSERT_TRUE(manager->engineMayPrepareInputList(0));
            root.writeUserFile(list, "/tree//a.txt\n/tree//b c.txt\n/tree//d.txt");
        }
        manager->engineWillStartInputList(0);
        reportRestored(QStringLiteral("tree/a.txt"));
        KavoraOperationErrorDataModel failed;
        failed.FailureType = 4;
        failed.errorFileName = QStringLiteral("[tree/d.txt]");
        manager->engineDidReceiveErrorForFileData(failed, {});

        EXPECT_EQ(manager->filesNotReported(), QStringList{QStringLiteral("/mac/Data/tree/b c.txt")});
        manager.reset();
    }
}

// The engines report in batches: a batch settles its files as single
// reports do (restored or already in place); a line without that word, such
// as a file still on its way, settles nothing.
TEST_F(RestoreManagerTest, FilesReportedInABatchAreSettled)
{
    const QString folder = makeManagerWithListFolder();
    root.writeUserFile(folder + QStringLiteral("File_0"), "/mac/Data\n/t//a.txt\n/t//b.txt\n/t//c.txt");
    manager->didCreateFileWithIndex(0, {{QStringLiteral("totalFilesConsidered"), 3ull}}, QStringLiteral("File"));
    manager->engineWillStartInputList(0);
    KavoraEngineProgressBatch batch;
    const auto add = [&batch](const char *path, std::optional<bool> syncFile) {
        KavoraCoreOperationProgressModel report;
        report.transferedFilePath = QLatin1String(path);
        report.filesize = 1;
        report.percentageStr = QStringLiteral("100");
        batch.append(report, syncFile);
    };
    add("t/a.txt", false);
    add("t/b.txt", std::nullopt);
    add("t/c.txt", true);
    manager->engineDidReceiveProgressBatch(batch, true, {});

    EXPECT_EQ(manager->filesNotReported(), QStringList{QStringLiteral("/mac/Data/t/b.txt")});
}

// A list's names are held from its engine's start to its end only; the
// files of lists no engine took are still named when the restore ends.
TEST_F(RestoreManagerTest, EveryListedFileNotReportedIsNamedOnceWhenTheRestoreEnds)
{
    const QString folder = makeManagerWithListFolder();
    root.writeUserFile(folder + QStringLiteral("File_0"), "/mac/Data\n/t//a.txt\n/t//b.txt");
    root.writeUserFile(folder + QStringLiteral("File_1"), "/mac/Data\n/t//c.txt\n/t//d.txt");
    root.writeUserFile(folder + QStringLiteral("File_2"), "/mac/Data\n/t//e.txt");
    for (quint64 index = 0; index < 3; ++index)
        manager->didCreateFileWithIndex(index, {{QStringLiteral("totalFilesConsidered"), 2 * index + 1}},
                                        QStringLiteral("File"));
    manager->engineWillStartInputList(0);
    manager->engineWillStartInputList(1);
    EXPECT_EQ(manager->filesNotReported().size(), 4);
    reportRestored(QStringLiteral("t/a.txt"));
    // The engine of list 0 ends without a word on b.txt; its list file goes.
    QFile::remove(folder + QStringLiteral("File_0"));
    manager->engineDidCompleteProcessingwithEngineDetails({{QStringLiteral("inputFilePath"), folder + QStringLiteral("File_0")}});
    manager->completeOperation();

    ASSERT_TRUE(controller.completed());
    const QStringList notRestored = controller.errorTexts().filter(QStringLiteral("was not restored"));
    ASSERT_EQ(notRestored.size(), 4) << notRestored.join(QLatin1Char('\n')).toStdString();
    for (const char *name : {"/mac/Data/t/b.txt", "/mac/Data/t/c.txt", "/mac/Data/t/d.txt", "/mac/Data/t/e.txt"})
        EXPECT_EQ(notRestored.filter(QLatin1String(name)).size(), 1) << name;
    expectCountsAddUp();
}

// The first list's engine fails the restore (a full disk) while the
// creator is still writing the second list: the pool never counts that
// list, yet its files did not come back and are named with the others.
TEST_F(RestoreManagerTest, AListWrittenAfterTheRestoreFailedIsNamedToo)
{
    const QString folder = makeManagerWithListFolder();
    root.writeUserFile(folder + QStringLiteral("File_0"), "/mac/Data\n/t//a.txt\n/t//c.txt");
    manager->didCreateFileWithIndex(0, {{QStringLiteral("totalFilesConsidered"), 4ull}}, QStringLiteral("File"));
    manager->engineWillStartInputList(0);
    reportRestored(QStringLiteral("t/a.txt"));
    manager->operationData()->setOperationCurrentState(KavoraOperationDataModel::Failed);
    root.writeUserFile(folder + QStringLiteral("File_1"), "/mac/Data\n/t//b.txt\n/t//d.txt");
    manager->didCreateFileWithIndex(1, {{QStringLiteral("totalFilesConsidered"), 4ull}}, QStringLiteral("File"));
    manager->engineDidCompleteProcessingwithEngineDetails({{QStringLiteral("inputFilePath"), folder + QStringLiteral("File_0")}});
    manager->completeOperation();

    ASSERT_TRUE(controller.completed());
    const QStringList notRestored = controller.errorTexts().filter(QStringLiteral("was not restored"));
    EXPECT_EQ(notRestored.size(), 3) << notRestored.join(QLatin1Char('\n')).toStdString();
    for (const char *name : {"/mac/Data/t/b.txt", "/mac/Data/t/c.txt", "/mac/Data/t/d.txt"})
        EXPECT_EQ(notRestored.filter(QLatin1String(name)).size(), 1) << name;
    expectCountsAddUp();
}

TEST_F(RestoreManagerTest, EngineOutOfRetriesEndsAsFailureAndEveryFileIsCounted)
{
    const QStringList files = {root.writeUserFile(data + QStringLiteral("/r/1.txt"), "1"),
                               root.writeUserFile(data + QStringLiteral("/r/2.txt"), "2"),
                               root.writeUserFile(data + QStringLiteral("/r/3.txt"), "3")};
    ASSERT_TRUE(root.upload(files));
    root.setFaultPlan(R"([{"op": "restore", "error": "refused", "times": 1000}])");

    ASSERT_TRUE(run({folderEntry(data + QStringLiteral("/r"))}));
    EXPECT_EQ(controller.status(), 2);
    EXPECT_EQ(controller.errorDescription(),
              TRLocalizedString(QStringLiteral("Connection Failed. Unable to connect to the server. Try later")));
    const KavoraCoreOperationStatsModel stats = controller.stats();
    EXPECT_EQ(stats.fileCountConsideredForEngine, 3u);
    EXPECT_EQ(stats.fileCountFailureForEngine, 3u);
    expectCountsAddUp();
    EXPECT_EQ(controller.errorTexts().filter(QStringLiteral("was not restored")).size(), 3);
}

TEST_F(RestoreManagerTest, NamesFromTheServerOutsideTheSearchedFolderAreRefusedAndCounted)
{
    const QString ok = root.writeUserFile(data + QStringLiteral("/tree/ok.txt"), "ok");
    ASSERT_TRUE(root.upload({ok}));
    // A tool whose searches name files outside the searched folder; its other
    // runs are the stand-in's.
    const QString tool = TRLocalizedString(QStringLiteral("ExecuterPathStova"));
    QFile::remove(tool);
    const QByteArray script =
        "#!/bin/sh\n"
        "for a in \"$@\"; do case \"$a\" in --utf8-cmd=*) file=\"${a#--utf8-cmd=}\";; esac; done\n"
        "if grep -qx -- '--search' \"$file\"; then\n"
        "  out=$(sed -n 's/^--o=//p' \"$file\"); err=$(sed -n 's/^--e=//p' \"$file\"); : > \"$err\"\n"
        "  printf '<item fname=\"%s\" restype=\"F\" size=\"2\" file_ver=\"1\"/>\\n' '" + ok.toUtf8() + "' '" + data.toUtf8()
        + "/tree/../../../../etc/passwd' '/etc/shadow' > \"$out\"\n"
          "  exit 0\n"
          "fi\n"
          "exec '" + RestoreTestRoot::stovaPath().toUtf8() + "' \"$@\"\n";
    QFile file(tool);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(script);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);

    ASSERT_TRUE(run({folderEntry(data + QStringLiteral("/tree"))}));
    EXPECT_EQ(controller.status(), 0);
    EXPECT_EQ(readFileBytes(target + QStringLiteral("/tree/ok.txt")), QByteArray("ok"));
    const KavoraCoreOperationStatsModel stats = controller.stats();
    EXPECT_EQ(stats.fileCountConsideredForEngine, 3u);
    EXPECT_EQ(stats.fileCountSuccessForEngine, 1u);
    EXPECT_EQ(stats.fileCountFailureForEngine, 2u);
    EXPECT_EQ(controller.errorTexts().filter(QStringLiteral("out of the restore destination")).size(), 2);
    QDirIterator items(target, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList restored;
    while (items.hasNext())
        restored << items.next();
    EXPECT_EQ(restored, QStringList{target + QStringLiteral("/tree/ok.txt")});
}

TEST_F(RestoreManagerTest, FullFileSystemEndsWithNoSpaceReportsTheMissingFilesAndLeavesNoHalfFile)
{
    if (!RestoreTestRoot::runningAsRoot())
        GTEST_SKIP() << "mounting a small file system needs root";
    const QByteArray options = QStringLiteral("size=1m,mode=0755,uid=%1,gid=%2").arg(root.uid()).arg(root.gid()).toUtf8();
    if (::mount("tmpfs", QFile::encodeName(target).constData(), "tmpfs", 0, options.constData()) != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        QByteArray content(600 * 1024, Qt::Uninitialized);
        for (char &byte : content)
            byte = char(QRandomGenerator::global()->bounded(256));
        files << root.writeUserFile(data + QStringLiteral("/big/%1.bin").arg(i), content);
    }
    const bool uploaded = root.upload(files);
    const bool ran = uploaded && run({folderEntry(data + QStringLiteral("/big"))});
    QStringList left;
    QDirIterator items(target, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (items.hasNext())
        left << items.next();
    QList<QByteArray> leftBytes;
    for (const QString &path : std::as_const(left))
        leftBytes << readFileBytes(path);
    ::umount2(QFile::encodeName(target).constData(), MNT_DETACH);
    ASSERT_TRUE(uploaded);
    ASSERT_TRUE(ran);

    EXPECT_EQ(controller.status(), 2);
    EXPECT_TRUE(controller.errorDescription().contains(QStringLiteral("space"), Qt::CaseInsensitive))
        << controller.errorDescription().toStdString();
    expectCountsAddUp();
    const KavoraCoreOperationStatsModel stats = controller.stats();
    EXPECT_EQ(stats.fileCountConsideredForEngine, 4u);
    EXPECT_GE(stats.fileCountFailureForEngine, 3u);
    EXPECT_EQ(controller.errorTexts().filter(QStringLiteral("was not restored")).size(),
              int(stats.fileCountFailureForEngine));
    // Whatever stayed is whole: a name that looks like a restored file holds
    // the file's bytes.
    for (qsizetype i = 0; i < left.size(); ++i) {
        const QString name = QFileInfo(left.at(i)).fileName();
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString source = data + QStringLiteral("/big/") + name;
        EXPECT_EQ(leftBytes.at(i), readFileBytes(source)) << left.at(i).toStdString();
    }
}
