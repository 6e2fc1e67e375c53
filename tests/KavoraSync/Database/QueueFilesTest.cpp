#include "tests/KavoraSync/Database/SyncDatabaseTestSupport.h"

#include "KavoraSync/Database/KVSDBSyncInputManger.h"
#include "KavoraSync/Database/SyncFilesController.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "KavoraSync/Database/SyncQueueEntryFile.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

class QueueFiles : public SyncDatabaseTest
{
protected:
    void SetUp() override
    {
        SyncDatabaseTest::SetUp();
        mHome = mRoot.filePath("home/alice");
        mRoot.writeFile("etc/passwd", "alice:x:1000:1000::/home/alice:/bin/sh\n");
        mSyncRoot = mHome + "/Devar Ereze";
        QDir().mkpath(mSyncRoot);
        mCycle = std::make_unique<FakeSyncCycle>(mSyncRoot, mUser);
        mManager.initializeAppSupportFilePaths("alice", mUser);
        mManager.startDBSyncInput();
        mManager.stopDBSyncInput(true);
        // Started and stopped, the writer has its folders and no thread:
        // each test runs its ticks itself.
        mWriter.initWithConsoleUser("alice", mUser);
        mWriter.stopSyncFilesOperationWithReset(true);
        mWriter.stopSyncFilesOperationWithReset(false);
    }

    QString folder(const QString &code) const
    {
        if (code == "1")
            return mManager.getPathToBackupFiles();
        if (code == "events")
            return mManager.getPathToDeleteFiles();
        return mManager.getPathToCreateDirCollection();
    }

    QStringList names(const QString &path) const
    {
        return QDir(path).entryList(QDir::Files, QDir::Name);
    }

    static QString write(const QString &folder, const QString &name, const QByteArray &bytes)
    {
        QFile file(folder + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QString mHome;
    QString mSyncRoot;
    std::unique_ptr<FakeSyncCycle> mCycle;
    KVSDBSyncInputManger mManager{0.01};
    SyncFilesController mWriter{&mManager, 0.01};
};

} // namespace

TEST_F(QueueFiles, ConcurrentWritersNeverLoseAFile)
{
    const QString target = mRoot.filePath("queue");
    QDir().mkpath(target);
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                EXPECT_FALSE(SyncQueueEntryFile::publish(target, "_backup", QByteArray::number(t * 100 + i)).isEmpty());
        });
    }
    for (std::thread &writer : writers)
        writer.join();
    const QStringList files = names(target);
    EXPECT_EQ(files.size(), 200);
    QSet<QByteArray> contents;
    const QRegularExpression pattern("^\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d-\\d{3}_backup$");
    for (const QString &name : files) {
        EXPECT_TRUE(pattern.match(name).hasMatch()) << name.toStdString();
        contents.insert(*SyncQueueEntryFile::readBytes(target + "/" + name));
    }
    EXPECT_EQ(contents.size(), 200);
}

TEST_F(QueueFiles, UploadsAreWrittenInFilesOfAThousandAndReadBack)
{
    for (int i = 0; i < 2500; ++i) {
        const QString path = mSyncRoot + QStringLiteral("/f%1.txt").arg(i, 4, 10, QLatin1Char('0'));
        mWriter.addBackupFiles(path);
    }
    QDir().mkpath(mSyncRoot + "/folder");
    mWriter.addBackupFiles(mSyncRoot + "/folder");
    mWriter.addBackupFiles("/private/var/x");
    mWriter.timerFireMethod();
    const QStringList files = names(folder("1"));
    ASSERT_EQ(files.size(), 3);
    QList<int> sizes;
    for (const QString &name : files)
        sizes.append(SyncQueueEntryFile::readLines(folder("1") + "/" + name)->size());
    EXPECT_EQ(sizes, (QList<int>{1000, 1000, 500}));
    const QStringList lines = mManager.readFileFor("1").toStringList();
    EXPECT_EQ(lines.size(), 2500);
    EXPECT_EQ(lines.first(), "/f0000.txt");
    EXPECT_EQ(lines.last(), "/f2499.txt");
    // Read files are marked and not read again.
    EXPECT_TRUE(mManager.readFileFor("1").toStringList().isEmpty());
    mManager.deleteFileFor("1", true);
    EXPECT_TRUE(names(folder("1")).isEmpty());
}

// A bulk change is told to the file manager as files waiting for upload, a
// piece of a thousand each pass, every file once.
TEST_F(QueueFiles, ABulkUploadIsToldToTheFileManagerAPieceAPass)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    QList<QStringList> heard;
    const int token = DistributedNotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("FilessyncListGot"),
        [&heard, this](const QString &, const QString &, const QVariantMap &info) {
            // Tests that run beside this one share the session bus: only
            // this test's folder counts.
            const QStringList piece = info.value(QStringLiteral("syncList")).toStringList();
            if (!piece.isEmpty() && piece.constFirst().startsWith(mSyncRoot + QLatin1Char('/')))
                heard.append(piece);
        });
    ASSERT_NE(token, 0);
    QStringList all;
    for (int i = 0; i < 2500; ++i) {
        all.append(mSyncRoot + QStringLiteral("/bulk/f%1.txt").arg(i, 4, 10, QLatin1Char('0')));
        mWriter.addBackupFiles(all.last());
    }
    const auto told = [&] {
        qsizetype count = 0;
        for (const QStringList &piece : heard)
            count += piece.size();
        return count;
    };
    const QList<qsizetype> after{1000, 2000, 2500};
    for (const qsizetype expected : after) {
        mWriter.timerFireMethod();
        EXPECT_TRUE(spinUntil([&] { return told() >= expected; })) << told();
        EXPECT_EQ(told(), expected);
    }
    QStringList inOrder;
    for (const QStringList &piece : heard)
        inOrder += piece;
    EXPECT_EQ(inOrder, all);
    DistributedNotificationCenter::defaultCenter()->removeObserver(token);
}

// Entries of an upload query are waiting until their queue files are
// written: the cycle asks no new query for them meanwhile.
TEST_F(QueueFiles, UploadEntriesWaitUntilTheirFilesAreWritten)
{
    EXPECT_FALSE(mWriter.backupEntriesWaiting());
    mWriter.addBackupFiles(mSyncRoot + "/a.txt");
    EXPECT_TRUE(mWriter.backupEntriesWaiting());
    EXPECT_FALSE(mManager.CheckIfBackupFilesPendingBool());
    mWriter.timerFireMethod();
    EXPECT_FALSE(mWriter.backupEntriesWaiting());
    EXPECT_TRUE(mManager.CheckIfBackupFilesPendingBool());
}

// A wait for the upload entries to reach their queue file is woken as they
// land, and by their clearing; without a landing its time-out ends it.
TEST_F(QueueFiles, AWaitForUploadEntriesEndsAsTheyLandOrAreCleared)
{
    SyncAnswerBell bell;
    mWriter.setAnswerBell(&bell);
    const auto landed = [&] { return !mWriter.backupEntriesWaiting(); };
    constexpr auto kLong = std::chrono::seconds(20);
    const struct
    {
        const char *row;
        std::function<void()> then;
    } cases[] = {
        {"written to their file", [&] { mWriter.timerFireMethod(); }},
        {"cleared", [&] { mWriter.clearSyncFiles(); }},
        // Last: the writer's thread runs from here on.
        {"cleared by a new start of the writer", [&] { mWriter.stopSyncFilesOperationWithReset(true); }},
    };
    for (const auto &c : cases) {
        mWriter.addBackupFiles(mSyncRoot + "/a.txt");
        ASSERT_TRUE(mWriter.backupEntriesWaiting()) << c.row;
        EXPECT_FALSE(bell.waitUntil(landed, std::chrono::milliseconds(20))) << c.row;
        // The landing comes only once the waiter has asked and found
        // nothing: then only a ring can end its wait early.
        std::atomic<int> asked{0};
        const auto landedAsked = [&] {
            const bool answer = landed();
            ++asked;
            return answer;
        };
        bool gotIt = false;
        std::chrono::steady_clock::duration took{};
        std::thread waiter([&] {
            const auto start = std::chrono::steady_clock::now();
            gotIt = bell.waitUntil(landedAsked, kLong);
            took = std::chrono::steady_clock::now() - start;
        });
        while (asked == 0)
            std::this_thread::yield();
        c.then();
        waiter.join();
        EXPECT_TRUE(gotIt) << c.row;
        EXPECT_LT(took, kLong / 2) << c.row;
    }
    mWriter.stopSyncFilesOperationWithReset(false);
    mWriter.setAnswerBell(nullptr);
}

// The upload query names files by their path in the sync folder: "/usr"
// there is a file of the folder to send, whatever the system's root holds,
// and a folder of the sync folder is left out however it is named.
TEST_F(QueueFiles, AnUploadsPathIsLookedForInTheSyncFolderNotAtTheRoot)
{
    for (const char *name : {"usr", "tmp"}) {
        QFile file(mSyncRoot + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QDir().mkpath(mSyncRoot + "/folder");
    for (const char *path : {"/usr", "/tmp", "/folder"})
        mWriter.addBackupFiles(QLatin1String(path));
    mWriter.timerFireMethod();
    EXPECT_EQ(mManager.readFileFor("1").toStringList(), (QStringList{"/usr", "/tmp"}));
}

TEST_F(QueueFiles, CrowdedFolderIsReadTenFilesAtATimeInOrder)
{
    const QString upload = folder("1");
    for (int i = 0; i < 12; ++i)
        write(upload, QStringLiteral("2024-03-01 10-00-00-%1_backup").arg(i, 3, 10, QLatin1Char('0')), QByteArray::number(i));
    for (int i = 0; i < 4; ++i)
        write(upload, QStringLiteral("2024-02-01 10-00-00-%1_backup.delete").arg(i, 3, 10, QLatin1Char('0')), "old");
    QStringList first = mManager.readFileFor("1").toStringList();
    EXPECT_EQ(first, (QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(mManager.readFileFor("1").toStringList(), (QStringList{"10", "11"}));
    mManager.setShouldReturnBackupEntries(false);
    write(upload, "2024-03-02 10-00-00-000_backup", "held");
    EXPECT_TRUE(mManager.readFileFor("1").toStringList().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(upload + "/2024-03-02 10-00-00-000_backup"));
}

TEST_F(QueueFiles, LineFilesKeepEmptyPiecesAndBadFilesAreSetAside)
{
    const QString upload = folder("1");
    write(upload, "2024-03-01 10-00-00-001_backup", "a\n\nb");
    write(upload, "2024-03-01 10-00-00-002_backup", QByteArray("\xff\xfe broken"));
    write(upload, "2024-03-01 10-00-00-003_backup", "c");
    write(upload, "2024-03-01 10-00-00-004_backup.progress", "in writing");
    EXPECT_EQ(mManager.readFileFor("1").toStringList(), (QStringList{"a", "", "b", "c"}));
    EXPECT_TRUE(QFileInfo::exists(upload + "/2024-03-01 10-00-00-002_backup.bad"));
    EXPECT_TRUE(traced("set aside"));
    EXPECT_TRUE(QFileInfo::exists(upload + "/2024-03-01 10-00-00-004_backup.progress"));
}

TEST_F(QueueFiles, RestoreListsMergeAndProgressCaseMatters)
{
    mWriter.addRestoreFiles({{"/a", "10"}});
    mWriter.addRestoreFiles({{"/b", "NA"}});
    mWriter.timerFireMethod();
    const QString restore = mHome + "/.local/share/kavora/Sync/bob/Queues/Restore";
    write(restore, "2024-03-01 10-00-00-000.Progress", PropertyList::toXml(QVariantMap{{"/c", "5"}}));
    write(restore, "2024-03-01 10-00-00-001.progress", PropertyList::toXml(QVariantMap{{"/d", "5"}}));
    write(restore, "2024-03-01 10-00-00-002", "not a property list");
    EXPECT_EQ(mManager.CheckifAnyRestoreFilesPending().size(), 3);
    const QVariantMap entries = mManager.readFileFor("4").toMap();
    EXPECT_EQ(entries.keys(), (QStringList{"/a", "/b", "/c"}));
    EXPECT_TRUE(QFileInfo::exists(restore + "/2024-03-01 10-00-00-002.bad"));
}

TEST_F(QueueFiles, EventFolderGivesRunsOfOneKindAndSkipsStrangers)
{
    mWriter.addDeleteFiles(mSyncRoot + "/gone.txt");
    mWriter.addDeleteFiles(mSyncRoot);
    mWriter.timerFireMethod();
    const QString events = folder("events");
    write(events, "9999-01-01 00-00-00-000_delete", "/later.txt");
    write(events, "9999-01-01 00-00-00-001_rename",
          PropertyList::toXml(QVariantList{QVariantMap{{"OriginalPath", "/x"}, {"RenamedPath", "/y"}}}));
    write(events, "0000-01-01 00-00-00-000_whatever", "?");
    QVariantMap first = mManager.parseEventsToGetEventSets();
    EXPECT_EQ(first.keys(), QStringList{"delete"});
    EXPECT_EQ(first.value("delete").toList(), (QVariantList{"/gone.txt", "/later.txt"}));
    EXPECT_TRUE(QFileInfo::exists(events + "/0000-01-01 00-00-00-000_whatever.bad"));
    const QVariantMap second = mManager.parseEventsToGetEventSets();
    EXPECT_EQ(second.value("rename").toList().first().toMap().value("RenamedPath").toString(), "/y");
    EXPECT_TRUE(mManager.parseEventsToGetEventSets().isEmpty());
    EXPECT_FALSE(mManager.CheckIfAnyRenameDeleteOrCreateDirOccured());
}

TEST_F(QueueFiles, RenamesAndDeletionsOfOnePassKeepTheirOrder)
{
    // /a is renamed to /b and /b then deleted; after that /c goes and /d takes its name.
    mWriter.addRenamedFiles({{"OriginalPath", "/a"}, {"RenamedPath", "/b"}});
    mWriter.addDeleteFiles(mSyncRoot + "/b");
    mWriter.addDeleteFiles(mSyncRoot + "/c");
    mWriter.addRenamedFiles({{"OriginalPath", "/d"}, {"RenamedPath", "/c"}});
    mWriter.timerFireMethod();
    QStringList seen;
    for (QVariantMap set = mManager.parseEventsToGetEventSets(); !set.isEmpty();
         set = mManager.parseEventsToGetEventSets()) {
        for (const QVariant &entry : set.first().toList()) {
            const QVariantMap rename = entry.toMap();
            seen.append(set.firstKey() + " "
                        + (rename.isEmpty() ? entry.toString()
                                            : rename.value("OriginalPath").toString() + ">" + rename.value("RenamedPath").toString()));
        }
        mManager.deleteFileFor("daemoneventpath", true);
    }
    EXPECT_EQ(seen, (QStringList{"rename /a>/b", "delete /b", "delete /c", "rename /d>/c"}));
}
// The engine lets uploads below a renamed folder go only once the event files
// hold no rename for it; a rename still in memory must say so, or the upload
// reaches the server first and takes the folder's new name.
TEST_F(QueueFiles, ARenameCountsAsUnpublishedUntilItsEventFileIsWritten)
{
    EXPECT_FALSE(mWriter.daemonEventsUnpublished());
    mWriter.addRenamedFiles({{"OriginalPath", "/Docs"}, {"RenamedPath", "/Papers"}});
    EXPECT_TRUE(mWriter.daemonEventsUnpublished());
    EXPECT_TRUE(mManager.parseEventsToGetEventSets().isEmpty());
    mWriter.timerFireMethod();
    EXPECT_FALSE(mWriter.daemonEventsUnpublished());
    const QVariantList renames = mManager.parseEventsToGetEventSets().value("rename").toList();
    ASSERT_EQ(renames.size(), 1);
    EXPECT_EQ(renames.first().toMap().value("RenamedPath").toString(), "/Papers");
}

// What the event files hold unread, without reading them: the old names of
// the renames and the paths of the deletions, each kind from its own files
// only; a file read by a pass counts no more.
TEST_F(QueueFiles, TheQueuedRenamesAndDeletionsAreToldWithoutReadingTheirFiles)
{
    mWriter.addRenamedFiles({{"OriginalPath", "/a"}, {"RenamedPath", "/b"}});
    mWriter.addDeleteFiles(mSyncRoot + "/c");
    mWriter.addRenamedFiles({{"OriginalPath", "/d it's"}, {"RenamedPath", "/e"}});
    mWriter.timerFireMethod();
    EXPECT_EQ(mManager.queuedRenames(), (QSet<QString>{"/a", "/d it's"}));
    EXPECT_EQ(mManager.queuedDeletions(), QSet<QString>{"/c"});
    EXPECT_EQ(mManager.queuedRenames(), (QSet<QString>{"/a", "/d it's"})) << "asking reads nothing";
    // The pass takes the first rename file.
    const QVariantMap first = mManager.parseEventsToGetEventSets();
    ASSERT_EQ(first.firstKey(), "rename");
    EXPECT_EQ(mManager.queuedRenames(), QSet<QString>{"/d it's"});
    EXPECT_EQ(mManager.queuedDeletions(), QSet<QString>{"/c"});
}

TEST_F(QueueFiles, NotificationMarkIsWrittenOnceAndOtherCodesReadNothing)
{
    mManager.addNotificationFilesInfo();
    mManager.flushPass();
    EXPECT_TRUE(mManager.doesIPFileAvailableFor("5"));
    mManager.addNotificationFilesInfo();
    mManager.flushPass();
    EXPECT_TRUE(traced("Already notification file exist so no need to write."));
    const QVariantList marks = mManager.readFileFor("5").toList();
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks.first().toByteArray(), QByteArray("1"));
    for (const char *code : {"2", "3", "8", "9", "10"})
        EXPECT_TRUE(mManager.readFileFor(code).toStringList().isEmpty()) << code;
    mManager.deleteFileFor("5", true);
    EXPECT_FALSE(mManager.doesIPFileAvailableFor("5"));
}

// A queued entry wakes the writer's thread: it is written, and the cycle
// told, long before the tick interval. What the cycle puts back (a deletion
// that waits for a listing) wakes nobody: it would bring the cycle straight
// back to the same wait, again and again.
TEST_F(QueueFiles, AnEntryIsWrittenAtOnceAndTellsTheCycleUnlessItIsPutBack)
{
    SyncFilesController writer(&mManager, 600);
    writer.initWithConsoleUser("alice", mUser);
    std::atomic<int> told{0};
    writer.setQueuesWrittenHandler([&told] { ++told; });
    mRoot.writeFile("home/alice/Devar Ereze/before.txt", "before");
    mRoot.writeFile("home/alice/Devar Ereze/first.txt", "first");
    mRoot.writeFile("home/alice/Devar Ereze/new.txt", "new");
    // Queued before the start: the engine's first query finds it again.
    writer.addBackupFiles(mSyncRoot + "/before.txt");
    writer.stopSyncFilesOperationWithReset(true);
    ASSERT_TRUE(spinUntil([&] { return writer.isThreadRunning() && !writer.backupEntriesWaiting(); }));
    // Queued while the thread waits out its ten minutes.
    writer.addBackupFiles(mSyncRoot + "/first.txt");
    ASSERT_TRUE(spinUntil([&] { return told == 1; }));
    writer.addBackupFiles(mSyncRoot + "/new.txt");
    EXPECT_TRUE(spinUntil([&] { return told == 2; }));
    EXPECT_EQ(mManager.readFileFor("1").toStringList(), (QStringList{"/first.txt", "/new.txt"}));
    {
        const SyncFilesController::QuietAdds quiet;
        writer.addDeleteFiles(mSyncRoot + "/gone.txt");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(told, 2);
    EXPECT_TRUE(writer.daemonEventsUnpublished()) << "the deletion waits in memory for the tick interval";
    // A stopped cycle is told nothing more; the last tick writes what waited.
    writer.setQueuesWrittenHandler({});
    writer.stopSyncFilesOperationWithReset(false);
    EXPECT_FALSE(writer.isThreadRunning());
    EXPECT_EQ(told, 2);
    EXPECT_EQ(mManager.parseEventsToGetEventSets().value("delete").toList(), QVariantList{"/gone.txt"});
}

// A new start while the thread runs: the upload, download and new-folder
// entries not yet written are dropped (the engine's query and walk find them
// again), a deletion and a rename are kept and written in their order, the
// folders are made again and the ticks go on; all of it done when the call
// returns.
TEST_F(QueueFiles, ANewStartOfTheWriterKeepsOnlyTheEventsNothingWouldFindAgain)
{
    SyncFilesController writer(&mManager, 600);
    writer.initWithConsoleUser("alice", mUser);
    std::atomic<int> told{0};
    writer.setQueuesWrittenHandler([&told] { ++told; });
    // Kept through the start, this entry is the first tick's: once it is
    // told, no tick is due for ten minutes.
    writer.addOBDirectory(mSyncRoot + "/Outside");
    writer.stopSyncFilesOperationWithReset(true);
    ASSERT_TRUE(spinUntil([&] { return told == 1; }));
    mRoot.writeFile("home/alice/Devar Ereze/a.txt", "a");
    QDir(folder("6")).removeRecursively();
    {
        // Quiet: nothing is written before the new start.
        const SyncFilesController::QuietAdds quiet;
        writer.addBackupFiles(mSyncRoot + "/a.txt");
        writer.addRestoreFiles({{"/b.txt", "NA"}});
        writer.addDirectory(mSyncRoot + "/New");
        writer.addDeleteFiles(mSyncRoot + "/gone.txt");
        writer.addRenamedFiles({{"OriginalPath", "/x"}, {"RenamedPath", "/y"}});
    }
    EXPECT_TRUE(writer.backupEntriesWaiting());
    writer.stopSyncFilesOperationWithReset(true);
    EXPECT_TRUE(writer.isThreadRunning());
    EXPECT_FALSE(writer.backupEntriesWaiting());
    EXPECT_TRUE(QFileInfo(folder("6")).isDir()) << "the folders are made again";
    EXPECT_TRUE(spinUntil([&] { return !writer.daemonEventsUnpublished(); }));
    writer.stopSyncFilesOperationWithReset(false);
    EXPECT_TRUE(mManager.readFileFor("1").toStringList().isEmpty());
    EXPECT_TRUE(mManager.readFileFor("4").toMap().isEmpty());
    EXPECT_TRUE(mManager.readFileFor("6").toStringList().isEmpty());
    EXPECT_EQ(mManager.parseEventsToGetEventSets().value("delete").toList(), QVariantList{"/gone.txt"});
    EXPECT_EQ(mManager.parseEventsToGetEventSets().value("rename").toList().value(0).toMap().value("RenamedPath"), "/y");
}

// What is queued after a restart of the running thread returns is the new
// thread's to write, and a stop right after a restart finds it done.
TEST_F(QueueFiles, AnEntryQueuedAfterARestartIsKeptAndAStopAfterItFindsItDone)
{
    SyncFilesController writer(&mManager, 600);
    writer.initWithConsoleUser("alice", mUser);
    writer.stopSyncFilesOperationWithReset(true);
    // The thread is in its ten-minute wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    mRoot.writeFile("home/alice/Devar Ereze/after.txt", "after");
    writer.stopSyncFilesOperationWithReset(true);
    writer.addBackupFiles(mSyncRoot + "/after.txt");
    EXPECT_TRUE(spinUntil([&] { return !writer.backupEntriesWaiting(); }));
    QDir(folder("6")).removeRecursively();
    writer.stopSyncFilesOperationWithReset(true);
    writer.stopSyncFilesOperationWithReset(false);
    EXPECT_TRUE(QFileInfo(folder("6")).isDir()) << "the restart before the stop made the folders";
    EXPECT_EQ(mManager.readFileFor("1").toStringList(), QStringList{"/after.txt"});
}

// The out-of-box kinds each go into the queue folder of their code, by full
// path, once each however often queued, and nothing of them reaches the
// sync folder's queues; a read marks them, and the marked files go.
TEST_F(QueueFiles, OutOfBoxEntriesGoIntoTheFolderOfTheirCodeAndAreReadOnce)
{
    SupportFilePaths paths;
    paths.setConsoleUserName("alice");
    paths.setSyncUserName(mUser);
    const QMap<QString, QString> folders{{"7", paths.pathForApplicationFile(142)}, {"8", paths.pathForApplicationFile(143)},
                                         {"9", paths.pathForApplicationFile(144)}, {"10", paths.pathForApplicationFile(145)}};
    const QString a = mHome + "/Projects/a.txt";
    const QVariantMap rename{{"OriginalPath", mHome + "/Projects/old.txt"}, {"RenamedPath", mHome + "/Projects/new.txt"}};
    mWriter.addOBBackupFiles(a);
    mWriter.addOBBackupFiles(a);
    mWriter.addOBBackupFiles("/private/tmp/x");
    mWriter.addOBFilesToDelete(mHome + "/Projects/gone.txt");
    mWriter.addOBRenamedFiles(rename);
    mWriter.addOBRenamedFiles({{"OriginalPath", mHome + "/Projects/half.txt"}});
    mWriter.addOBDirectory(mHome + "/Projects/New");
    mWriter.timerFireMethod();
    for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        EXPECT_EQ(names(it.value()).size(), 1) << it.key().toStdString();
    EXPECT_TRUE(names(folder("1")).isEmpty());
    EXPECT_TRUE(names(folder("events")).isEmpty());
    EXPECT_TRUE(names(folder("6")).isEmpty());

    EXPECT_EQ(mManager.readFileFor("7").toStringList(), QStringList{a});
    EXPECT_EQ(mManager.readFileFor("8").toStringList(), QStringList{mHome + "/Projects/gone.txt"});
    EXPECT_EQ(mManager.readFileFor("9").toList(), QVariantList{rename});
    EXPECT_EQ(mManager.readFileFor("10").toStringList(), QStringList{mHome + "/Projects/New"});
    for (const char *code : {"7", "8", "9", "10"}) {
        EXPECT_TRUE(mManager.readFileFor(code).toList().isEmpty()) << code;
        mManager.deleteOBFileFor(code, true);
        EXPECT_TRUE(names(folders.value(code)).isEmpty()) << code;
    }
}

// An out-of-box folder leaves the list: what waits in memory of it is
// dropped and handed back, a move out of it into a folder still listed stays
// (it brings its file there), and the other folders' entries stay held;
// nothing is written until writing is allowed again, and then what stayed
// goes.
TEST_F(QueueFiles, ClearedOutOfBoxEntriesOfTheRemovedFolderGoAndTheOthersAreWrittenWhenAllowed)
{
    SupportFilePaths paths;
    paths.setConsoleUserName("alice");
    paths.setSyncUserName(mUser);
    const QString old = mHome + "/Old";
    mWriter.addOBBackupFiles(old + "/a.txt");
    mWriter.addOBFilesToDelete(old + "/b.txt");
    mWriter.addOBRenamedFiles({{"OriginalPath", old + "/c.txt"}, {"RenamedPath", old + "/d.txt"}});
    mWriter.addOBDirectory(old + "/New");
    mWriter.addOBDirectory(old);
    // Kept: another folder's entry, and a move out of the removed folder.
    const QString other = mHome + "/Other/e.txt";
    const QVariantMap movedOut{{"OriginalPath", old + "/f.txt"}, {"RenamedPath", mHome + "/Kept/f.txt"}};
    mWriter.addOBBackupFiles(other);
    mWriter.addOBRenamedFiles(movedOut);
    const auto inRemoved = [&](const QString &path) { return path == old || path.startsWith(old + "/"); };
    QStringList taken = mWriter.clearOBSyncFiles(inRemoved);
    taken.sort();
    EXPECT_EQ(taken, (QStringList{old, old + "/New", old + "/a.txt", old + "/b.txt", old + "/c.txt", old + "/d.txt"}));
    const QString kept = mHome + "/Kept/g.txt";
    mWriter.addOBBackupFiles(kept);
    mWriter.timerFireMethod();
    for (const int id : {142, 143, 144, 145})
        EXPECT_TRUE(names(paths.pathForApplicationFile(id)).isEmpty()) << id;
    mWriter.setOBFileWritingFlag(true);
    mWriter.timerFireMethod();
    EXPECT_EQ(mManager.readFileFor("7").toStringList(), (QStringList{other, kept}));
    EXPECT_EQ(mManager.readFileFor("9").toList(), QVariantList{movedOut});
    EXPECT_TRUE(mManager.readFileFor("8").toList().isEmpty());
    EXPECT_TRUE(mManager.readFileFor("10").toList().isEmpty());
}

// The count of upload entries written runs over the ticks until the main
// query's reset.
TEST_F(QueueFiles, TheUploadCountAddsUpTheWrittenEntriesUntilItsReset)
{
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        mWriter.addBackupFiles(mSyncRoot + "/" + name);
    mWriter.addBackupFiles(mSyncRoot + "/a.txt");
    QDir().mkpath(mSyncRoot + "/folder");
    mWriter.addBackupFiles(mSyncRoot + "/folder");
    mWriter.timerFireMethod();
    EXPECT_EQ(mWriter.backupFilesCount(), 3);
    mWriter.addBackupFiles(mSyncRoot + "/d.txt");
    mWriter.timerFireMethod();
    EXPECT_EQ(mWriter.backupFilesCount(), 4);
    mWriter.resetBackupCount();
    EXPECT_EQ(mWriter.backupFilesCount(), 0);
    mWriter.timerFireMethod();
    EXPECT_EQ(mWriter.backupFilesCount(), 0);
    mWriter.addBackupFiles(mSyncRoot + "/e.txt");
    mWriter.timerFireMethod();
    EXPECT_EQ(mWriter.backupFilesCount(), 1);
}

// Each upload list written leaves its size as the count folder's one file;
// other lists write no count.
TEST_F(QueueFiles, EachUploadListWrittenLeavesItsSizeAsTheCountFoldersOneFile)
{
    SupportFilePaths paths;
    paths.setConsoleUserName("alice");
    paths.setSyncUserName(mUser);
    const QString counts = paths.pathForApplicationFile(147);
    const auto countsThere = [&] {
        QStringList texts;
        for (const QString &name : names(counts))
            texts.append(QString::fromUtf8(*SyncQueueEntryFile::readBytes(counts + "/" + name)));
        return texts;
    };
    EXPECT_TRUE(QFileInfo(counts).isDir());
    for (int i = 0; i < 2500; ++i)
        mWriter.addBackupFiles(mSyncRoot + QStringLiteral("/f%1.txt").arg(i));
    mWriter.timerFireMethod();
    EXPECT_EQ(countsThere(), QStringList{"2500"});
    mWriter.addDirectory(mSyncRoot + "/New");
    mWriter.addDeleteFiles("/gone.txt");
    mWriter.timerFireMethod();
    EXPECT_EQ(countsThere(), QStringList{"2500"});
    QDir().mkpath(mSyncRoot + "/folder");
    mWriter.addBackupFiles(mSyncRoot + "/folder");
    mWriter.timerFireMethod();
    EXPECT_EQ(countsThere(), QStringList{"2500"}) << "a list with nothing written counts nothing";
    mWriter.addBackupFiles(mSyncRoot + "/a.txt");
    mWriter.addBackupFiles(mSyncRoot + "/b.txt");
    mWriter.timerFireMethod();
    EXPECT_EQ(countsThere(), QStringList{"2"});
}

// While a change of the folders left out is applied, queued uploads and
// downloads are not written: those below the folders leaving sync go, the
// others (and those queued meanwhile) wait and are written once let go,
// and held entries wake nobody.
TEST_F(QueueFiles, QueuedTransfersHeldDuringASelectiveChangeWaitAndThoseOfTheFoldersLeavingGo)
{
    std::atomic<int> wakes{0};
    mWriter.setQueuesWrittenHandler([&] { ++wakes; });
    mWriter.addBackupFiles(mSyncRoot + "/Photos/a.jpg");
    mWriter.addBackupFiles(mSyncRoot + "/Photosphere/b.jpg");
    mWriter.addRestoreFiles({{"/Photos/Trip/c.jpg", "NA"}});
    mWriter.addRestoreFiles({{"/Docs/d.txt", "NA"}});
    mWriter.clearBackupRestoreSyncFiles(
        [](const QString &path) { return path == "/Photos" || path.startsWith("/Photos/"); });
    mWriter.addBackupFiles(mSyncRoot + "/Docs/e.txt");
    mWriter.timerFireMethod();
    EXPECT_TRUE(names(folder("1")).isEmpty());
    EXPECT_TRUE(mManager.readFileFor("4").toMap().isEmpty());
    EXPECT_EQ(wakes.load(), 0);
    EXPECT_TRUE(mWriter.backupEntriesWaiting());
    mWriter.setShouldWriteSyncFiles(true);
    mWriter.timerFireMethod();
    QStringList up = mManager.readFileFor("1").toStringList();
    up.sort();
    EXPECT_EQ(up, (QStringList{"/Docs/e.txt", "/Photosphere/b.jpg"}));
    EXPECT_EQ(mManager.readFileFor("4").toMap(), (QVariantMap{{"/Docs/d.txt", "NA"}}));
    EXPECT_EQ(wakes.load(), 1);
    mWriter.setQueuesWrittenHandler({});
}

// While out-of-box writing is held, no held entry of any kind counts as one
// this tick writes: nothing is written, so nothing wakes the cycle.
TEST_F(QueueFiles, HeldOutOfBoxEntriesOfEveryKindDoNotWakeTheCycle)
{
    const std::function<void()> kinds[] = {
        [&] { mWriter.addOBBackupFiles(mHome + "/Kept/new.txt"); },
        [&] { mWriter.addOBFilesToDelete(mHome + "/Kept/gone.txt"); },
        [&] { mWriter.addOBRenamedFiles({{"OriginalPath", mHome + "/Kept/c.txt"}, {"RenamedPath", mHome + "/Kept/d.txt"}}); },
        [&] { mWriter.addOBDirectory(mHome + "/Kept/New"); },
    };
    int kind = 0;
    for (const auto &add : kinds) {
        std::atomic<int> wakes{0};
        mWriter.setQueuesWrittenHandler([&] { ++wakes; });
        mWriter.clearOBSyncFiles([](const QString &) { return false; }); // writing held
        add();
        mWriter.timerFireMethod();
        mWriter.timerFireMethod();
        EXPECT_EQ(wakes.load(), 0) << "kind " << kind << ": ticks that wrote nothing told the cycle its queues were written";
        // Let go, the entry is written and its tick wakes the cycle.
        mWriter.setOBFileWritingFlag(true);
        mWriter.timerFireMethod();
        EXPECT_EQ(wakes.load(), 1) << "kind " << kind;
        mWriter.setQueuesWrittenHandler({});
        ++kind;
    }
}
