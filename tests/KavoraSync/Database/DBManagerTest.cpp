#include "tests/KavoraSync/Database/SyncDatabaseTestSupport.h"

#include "KavoraSync/Database/DBManager.h"
#include "KavoraSync/Database/SyncAnswerBell.h"
#include <atomic>
#include <chrono>
#include "KavoraSync/Database/DBManagerDelegate.h"
#include "KavoraSync/Database/DataBaseWrapper.h"
#include "CommonSources/MessageSending/MessageSendingDelegate.h"
#include "CommonSources/MessageSending/MessageSendingModule.h"
#include "tests/Support/SpinUntil.h"
#include "KavoraSync/Shell/SupportFilePaths.h"
#include "KavoraSync/Database/SyncFileRecord.h"
#include "KavoraSync/Database/SyncJournalBatch.h"
#include "KavoraSync/Database/SyncQueueWriter.h"
#include "KavoraSync/Database/SyncTables.h"
#include "tests/Support/TestFiles.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QWaitCondition>

#include <unistd.h>

#include <thread>

using kavora::sync::DataBaseWrapper;

namespace {


// A peer on the session bus standing in for the file-manager extension or the monitor.
class TestPeer : public MessageSendingDelegate
{
public:
    void didReceiveIPCMessage(const QVariantList &message) override
    {
        QMutexLocker lock(&mLock);
        mMessages.append(message);
    }
    QList<QVariantList> messages()
    {
        QMutexLocker lock(&mLock);
        return mMessages;
    }
    void clear()
    {
        QMutexLocker lock(&mLock);
        mMessages.clear();
    }

private:
    QMutex mLock;
    QList<QVariantList> mMessages;
};

class RecordingWriter : public SyncQueueWriter
{
public:
    void mainDBQueryFinished(const QStringList &paths) override
    {
        QMutexLocker lock(&mLock);
        mQueried = paths;
    }
    void addBackupFiles(const QString &path) override
    {
        QMutexLocker lock(&mLock);
        mBackups.append(path);
    }
    QStringList backups()
    {
        QMutexLocker lock(&mLock);
        return mBackups;
    }
    bool transferResultsAwaitMerge() override { return resultsAwaitMerge; }
    std::atomic<bool> resultsAwaitMerge{false};
    QSet<QString> transferResultsOnTheirWay() override
    {
        QMutexLocker lock(&mLock);
        return resultsOnTheirWay;
    }
    void setResultsOnTheirWay(const QSet<QString> &paths)
    {
        QMutexLocker lock(&mLock);
        resultsOnTheirWay = paths;
    }

private:
    QMutex mLock;
    QStringList mQueried;
    QStringList mBackups;
    QSet<QString> resultsOnTheirWay;
};

class StopListener : public DBManagerDelegate
{
public:
    void didDBOperationStoped(DBManager *) override { stopped = true; }
    std::atomic<bool> stopped{false};
};

class EventUpdater : public SyncDatabaseTest
{
protected:
    void SetUp() override
    {
        SyncDatabaseTest::SetUp();
        mRoot.writeFile("etc/passwd", "alice:x:1000:1000::/home/alice:/bin/sh\n");
        mSyncRoot = mRoot.filePath("home/alice/Devar Ereze");
        QDir().mkpath(mSyncRoot);
        mPaths.setConsoleUserName("alice");
        mPaths.setSyncUserName(mUser);
        mDatabase = mPaths.pathForApplicationFile(108);
    }

    std::unique_ptr<DBManager> makeUpdater(int intervalMs = 3000)
    {
        DBManager::Links links;
        links.commonDatabaseHandler = &mFacade;
        links.sharedSupportFilePController = &mPaths;
        links.sharedSyncFilesController = &mWriter;
        links.finderMessenger = mFinderLink.get();
        links.monitorMessenger = mMonitorLink.get();
        return std::make_unique<DBManager>(QVariantMap{{"Kavora username", mUser},
                                                       {"backupsetArray", mSyncRoot},
                                                       {"ConsoleUserName", "alice"}},
                                           true, links, intervalMs);
    }

    void writeFile(const QString &relative, const QByteArray &content) { TestFiles::write(mSyncRoot + relative, content); }

    // The engine's two message links and the two peers, as on the machine.
    void connectPeers()
    {
        const QString id = QStringLiteral("m%1").arg(getpid());
        mFinderLink = std::make_unique<MessageSendingModule>();
        mFinderLink->setupConnection("SyncDF" + id + "alice", "SyncFD" + id + "alice");
        mMonitorLink = std::make_unique<MessageSendingModule>();
        mMonitorLink->setupConnection("SyncDM" + id + "alice", "SyncMD" + id + "alice");
        mFinderPeer.setDelegate(&mFinder);
        mFinderPeer.setupConnection("SyncFD" + id + "alice", "SyncDF" + id + "alice");
        mMonitorPeer.setDelegate(&mMonitor);
        mMonitorPeer.setupConnection("SyncMD" + id + "alice", "SyncDM" + id + "alice");
    }

    QString mSyncRoot;
    QString mDatabase;
    SupportFilePaths mPaths;
    DataBaseWrapper mFacade;
    RecordingWriter mWriter;
    std::unique_ptr<MessageSendingModule> mFinderLink;
    std::unique_ptr<MessageSendingModule> mMonitorLink;
    TestPeer mFinder;
    TestPeer mMonitor;
    MessageSendingModule mFinderPeer;
    MessageSendingModule mMonitorPeer;
};

QList<int> types(const QList<QVariantList> &messages)
{
    QList<int> result;
    for (const QVariantList &message : messages)
        result.append(message.value(1).toInt());
    return result;
}

// Keeps the updater's thread busy between two ticks until let go, so that
// what is queued meanwhile waits.
class UpdaterHold
{
public:
    explicit UpdaterHold(DBManager &updater)
    {
        mGate.lock();
        mHolder = std::thread([this, &updater] {
            updater.runBetweenTicks([this] {
                mBusy = true;
                QMutexLocker wait(&mGate);
            });
        });
    }
    ~UpdaterHold() { letGo(); }
    bool holding() { return spinUntil([this] { return mBusy.load(); }); }
    void letGo()
    {
        if (!mHolder.joinable())
            return;
        mGate.unlock();
        mHolder.join();
    }

private:
    QMutex mGate;
    std::atomic<bool> mBusy{false};
    std::thread mHolder;
};

} // namespace

TEST_F(EventUpdater, RenameThenNewFileOfTheOldNameKeepsBoth)
{
    writeMaster(mDatabase, mUser, {{"/a.txt", T1, 3, "NA", "NA", 0, "NA", "NA", "1", "1", "REF"}});
    writeFile("/b.txt", "old");
    writeFile("/a.txt", "brand new");
    auto updater = makeUpdater();
    updater->addFileToRename({{"OriginalPath", "/a.txt"}, {"RenamedPath", "/b.txt"}});
    updater->addFileToBackup(mSyncRoot + "/a.txt");
    EXPECT_TRUE(updater->updaterTimer());
    const QMap<QString, QVariantMap> rows = masterRows(mDatabase, mUser);
    EXPECT_EQ(rows.value("/b.txt").value("REF_ID").toString(), "REF");
    EXPECT_EQ(rows.value("/b.txt").value("BACKUP_STATUS").toString(), "1");
    EXPECT_EQ(rows.value("/a.txt").value("BACKUP_STATUS").toString(), "0");
    EXPECT_EQ(rows.value("/a.txt").value("FILE_SIZE").toString(), "9");
}

TEST_F(EventUpdater, DeleteThenNewFileOfTheSameNameKeepsTheNewOne)
{
    writeMaster(mDatabase, mUser, {{"/x", T1, 3, "NA", "NA", 1, "NA", "NA", "1", "1", "REF"},
                                   {"/x/inner", T1, 3, "NA", "NA", 0, "NA", "NA", "1", "1", "REF2"}});
    writeFile("/x", "now a file");
    auto updater = makeUpdater();
    updater->addFileToDelete(mSyncRoot + "/x");
    updater->addFileToBackup(mSyncRoot + "/x");
    updater->updaterTimer();
    const QMap<QString, QVariantMap> rows = masterRows(mDatabase, mUser);
    EXPECT_EQ(rows.keys(), QStringList{"/x"});
    EXPECT_EQ(rows.value("/x").value("BACKUP_STATUS").toString(), "0");
    EXPECT_EQ(rows.value("/x").value("FILE_OR_FOLDER").toString(), "0");
}

// The new files' journal is written and closed without waiting for the disk,
// and the master reaches it only after the cycle was told of the files. A
// crash before that sync leaves the files as they stand: a new engine takes
// every row from them, the journal closed but not merged or the master
// merged but not synced. A power cut that loses the journal's pages loses no
// more than its rows: the journal is set aside, what the master held stays,
// and the walk at the next start finds the file again.
TEST_F(EventUpdater, TheNewFilesRowsSurviveACrashBeforeTheMastersSync)
{
    writeMaster(mDatabase, mUser, {{"/old.txt", T1, 3, "NA", "NA", 0, "NA", "NA", "1", "1", "REF"}});
    writeFile("/new.txt", "fresh");
    const auto copyOf = [this](const QString &name) {
        const QString copy = mRoot.filePath("crash/" + name);
        QDir().mkpath(copy);
        for (const QString &file : QDir(mDatabase).entryList(QDir::Files | QDir::Hidden)) {
            if (!file.endsWith("-shm"))
                QFile::copy(mDatabase + "/" + file, copy + "/" + file);
        }
        return copy;
    };
    QString closedOnly;
    QString cut;
    {
        SyncJournalBatch batch(mDatabase, mUser, SyncJournalBatch::Kind::Main, {},
                               SyncJournalBatch::Durability::WithTheMaster);
        ASSERT_TRUE(batch.isOpen());
        batch.journal().insert(SyncFileRecord::of(mSyncRoot + "/new.txt").record("/new.txt", "0", "0", "1", " "));
        batch.finish();
        closedOnly = copyOf("closed");
        cut = copyOf("cut");
        QFile::remove(batch.closedFile());
    }
    ASSERT_EQ(closedJournals(cut).size(), 1);
    for (const QString &journal : closedJournals(cut))
        QFile::resize(cut + "/" + journal, 0);
    QString mergedOnly;
    auto updater = makeUpdater();
    updater->setWorkReadyHandler([&] { mergedOnly = copyOf("merged"); });
    updater->addFileToBackup(mSyncRoot + "/new.txt");
    EXPECT_TRUE(updater->updaterTimer());
    ASSERT_FALSE(mergedOnly.isEmpty()) << "the cycle was not told of the new file";

    const struct
    {
        const char *crash;
        QString folder;
        bool newRowKept;
    } cases[] = {
        {"after the journal's close", closedOnly, true},
        {"after the merge, before the master's sync", mergedOnly, true},
        {"after the journal's close, its pages lost", cut, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.crash);
        DataBaseWrapper nextStart;
        nextStart.updateMasterDataBase(c.folder, mUser);
        const QMap<QString, QVariantMap> rows = masterRows(c.folder, mUser);
        EXPECT_EQ(rows.value("/old.txt").value("REF_ID").toString(), "REF");
        EXPECT_EQ(rows.contains("/new.txt"), c.newRowKept);
        if (c.newRowKept) {
            EXPECT_EQ(rows.value("/new.txt").value("BACKUP_STATUS").toString(), "0");
            EXPECT_EQ(rows.value("/new.txt").value("FILE_SIZE").toString(), "5");
        }
        EXPECT_TRUE(closedJournals(c.folder).isEmpty()) << "a journal holds up the merge order";
    }
}

TEST_F(EventUpdater, ThreadWritesAndMergesEveryIntervalAndStopsWhenIdle)
{
    StopListener listener;
    auto updater = makeUpdater(50);
    updater->setDelegate(&listener);
    updater->startDBOperation();
    writeFile("/one.txt", "1");
    updater->addFileToBackup(mSyncRoot + "/one.txt");
    EXPECT_TRUE(spinUntil([&] { return masterRows(mDatabase, mUser).contains("/one.txt"); }));
    updater->stopDBOperation();
    EXPECT_TRUE(spinUntil([&] { return listener.stopped.load(); }));
    EXPECT_FALSE(updater->isRunning());
}

// A waiter is told once what was handed over before it is in the master,
// on the updater's thread; without a running updater at once.
TEST_F(EventUpdater, AWaiterIsToldOnceWhatCameBeforeItIsInTheMaster)
{
    auto updater = makeUpdater(60000);
    std::atomic<bool> toldAtOnce{false};
    updater->whenWritten([&] { toldAtOnce = true; });
    EXPECT_TRUE(toldAtOnce);
    updater->startDBOperation();
    for (const char *name : {"/a.txt", "/b.txt"}) {
        writeFile(name, "x");
        updater->addFileToBackup(mSyncRoot + name);
    }
    std::atomic<bool> told{false};
    std::atomic<bool> inMaster{false};
    std::atomic<bool> onItsThread{false};
    const std::thread::id caller = std::this_thread::get_id();
    updater->whenWritten([&] {
        const QMap<QString, QVariantMap> rows = masterRows(mDatabase, mUser);
        inMaster = rows.contains("/a.txt") && rows.contains("/b.txt");
        onItsThread = std::this_thread::get_id() != caller;
        told = true;
    });
    ASSERT_TRUE(spinUntil([&] { return told.load(); }));
    EXPECT_TRUE(inMaster);
    EXPECT_TRUE(onItsThread);
    updater->stopDBOperationImmediately();
}

TEST_F(EventUpdater, QueriesRunOnTheUpdaterThreadAndFeedTheQueueWriter)
{
    writeMaster(mDatabase, mUser, {{"/up1", T1, 3, "NA", "NA", 0, "NA", "NA", "0", "1", "NA"},
                                   {"/up2", T1, 3, "NA", "NA", 0, "NA", "NA", "0", "1", "NA"}});
    auto updater = makeUpdater(60000);
    updater->startDBOperation();
    updater->generateBackupFileListFromLDB();
    EXPECT_TRUE(spinUntil([&] { return mWriter.backups().size() == 2; }));
    updater->stopDBOperationImmediately();
}

// An upload run's results wait in a journal right after the run: the upload
// query then answers from the database as that journal leaves it. A cycle
// that asks again while the updater is busy gets one answer, not one per ask.
TEST_F(EventUpdater, TheUploadQueryTakesInAWaitingRunsResultsFirstAndRunsOnceHoweverOftenAskedMeanwhile)
{
    writeMaster(mDatabase, mUser, {{"/sent", T1, 3, "NA", "NA", 0, "NA", "NA", "0", "1", "NA"},
                                   {"/waiting", T1, 3, "NA", "NA", 0, "NA", "NA", "0", "1", "NA"}});
    writeJournal(mDatabase, {{kOperationTypeInsert, journalRecord("/sent", T1, 3, "1", "1", "1", "REF")}});
    mWriter.resultsAwaitMerge = true;
    auto updater = makeUpdater(60000);
    updater->startDBOperation();
    UpdaterHold hold(*updater);
    ASSERT_TRUE(hold.holding());
    for (int i = 0; i < 3; ++i)
        updater->generateBackupFileListFromLDB();
    hold.letGo();
    // Queued after the queries: when it has run, so have they.
    updater->runBetweenTicks([] {});
    EXPECT_EQ(mWriter.backups(), QStringList{"/waiting"});
    updater->stopDBOperationImmediately();
}

// The cycle waits for the upload query's answer on the bell the query rings
// as it ends: the wait ends with the answer, long before its time-out, and
// while the updater is held the time-out still ends it.
TEST_F(EventUpdater, AWaitForTheUploadQueryEndsWithItsAnswerOrItsTimeOut)
{
    writeMaster(mDatabase, mUser, {{"/up1", T1, 3, "NA", "NA", 0, "NA", "NA", "0", "1", "NA"}});
    auto updater = makeUpdater(60000);
    SyncAnswerBell bell;
    updater->setAnswerBell(&bell);
    updater->startDBOperation();
    const auto answered = [&] { return !updater->uploadQueryUnderWay(); };

    UpdaterHold hold(*updater);
    ASSERT_TRUE(hold.holding());
    updater->generateBackupFileListFromLDB();
    ASSERT_TRUE(updater->uploadQueryUnderWay());
    // Held: no answer, and the wait ends at its time-out.
    EXPECT_FALSE(bell.waitUntil(answered, std::chrono::milliseconds(30)));

    constexpr auto kLong = std::chrono::seconds(20);
    std::atomic<bool> gotIt{false};
    std::chrono::steady_clock::duration took{};
    // The answer comes only once the waiter has asked and found none: then
    // only a ring can end its wait early.
    std::atomic<int> asked{0};
    const auto answeredAsked = [&] {
        const bool answer = answered();
        ++asked;
        return answer;
    };
    std::thread waiter([&] {
        const auto start = std::chrono::steady_clock::now();
        gotIt = bell.waitUntil(answeredAsked, kLong);
        took = std::chrono::steady_clock::now() - start;
    });
    while (asked == 0)
        std::this_thread::yield();
    hold.letGo();
    waiter.join();
    EXPECT_TRUE(gotIt.load());
    // Woken by the answer: a wait that only looked at its time-out would
    // have lasted all its time-out.
    EXPECT_LT(took, kLong / 2);
    EXPECT_EQ(mWriter.backups(), QStringList{"/up1"});
    updater->stopDBOperationImmediately();
}

// Asked as an upload run ends, the query meets rows that still wait for the
// upload just made: their results are not written yet. It leaves them out
// rather than have the cycle look at every file it has just sent.
TEST_F(EventUpdater, TheUploadQueryLeavesOutFilesWhoseResultsAreStillOnTheirWay)
{
    writeMaster(mDatabase, mUser, {{"/sent", T1, 3, "NA", "NA", 0, "NA", "NA", "0", "1", "NA"},
                                   {"/waiting", T1, 3, "NA", "NA", 0, "NA", "NA", "0", "1", "NA"}});
    mWriter.setResultsOnTheirWay({"/sent"});
    auto updater = makeUpdater(60000);
    updater->startDBOperation();
    updater->generateBackupFileListFromLDB();
    // Queued after the query: when it has run, so has the query.
    updater->runBetweenTicks([] {});
    EXPECT_EQ(mWriter.backups(), QStringList{"/waiting"});
    updater->stopDBOperationImmediately();
}

TEST_F(EventUpdater, NotInSyncListReachesTheFileManagerPeerAndTheMonitor)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    connectPeers();
    writeMaster(mDatabase, mUser, {{"/a/b/c.txt", T1, 3, "NA", "NA", 0, "NA", "NA", "0", "1", "NA"},
                                   {"/a/b/d.txt", T1, 3, "NA", "NA", 0, "NA", "NA", "1", "0", "NA"},
                                   {"/done.txt", T1, 3, "NA", "NA", 0, "NA", "NA", "1", "1", "NA"}});
    auto updater = makeUpdater();
    updater->updateFinderforSyncDataMerge(true, false);
    ASSERT_TRUE(spinUntil([&] { return !mFinder.messages().isEmpty() && !mMonitor.messages().isEmpty(); }));
    const QVariantList list = mFinder.messages().first();
    EXPECT_EQ(list.value(1).toString(), "17");
    EXPECT_EQ(list.value(0).toStringList(), (QStringList{mSyncRoot + "/a", mSyncRoot + "/a/b", mSyncRoot + "/a/b/c.txt",
                                                         mSyncRoot + "/a/b/d.txt"}));
    EXPECT_EQ(types(mMonitor.messages()), QList<int>{300});
    EXPECT_TRUE(updater->isDbMerge());

    // Everything in sync: the monitor hears 400 then 300, the extension 200.
    writeMaster(mDatabase, mUser, {});
    mFacade.clearSyncTableFromMainDB(mDatabase, mUser);
    writeMaster(mDatabase, mUser, {{"/done2.txt", T1, 3, "NA", "NA", 0, "NA", "NA", "1", "1", "NA"}});
    mFinder.clear();
    mMonitor.clear();
    updater->updateFinderforSyncDataMerge(true, false);
    ASSERT_TRUE(spinUntil([&] { return mMonitor.messages().size() == 2 && mFinder.messages().size() == 1; }));
    EXPECT_EQ(types(mMonitor.messages()), (QList<int>{400, 300}));
    EXPECT_EQ(types(mFinder.messages()), QList<int>{200});
    EXPECT_FALSE(updater->isDbMerge());
}

TEST_F(EventUpdater, PendingFolderRowIsMarkedInSyncAndKeepsItsContent)
{
    QDir().mkpath(mSyncRoot + "/dir");
    writeMaster(mDatabase, mUser, {{"/dir", T1, 0, "NA", "NA", 1, "NA", "NA", "0", "1", "NA"},
                                   {"/dir/f.txt", T1, 3, "NA", "NA", 0, "NA", "NA", "1", "1", "R"}});
    auto updater = makeUpdater();
    updater->updateFinderforSyncDataMerge(true, false);
    updater->updaterTimer();
    const QMap<QString, QVariantMap> rows = masterRows(mDatabase, mUser);
    EXPECT_EQ(rows.value("/dir").value("BACKUP_STATUS").toString(), "1");
    EXPECT_EQ(rows.value("/dir/f.txt").value("REF_ID").toString(), "R");
}

TEST_F(EventUpdater, DirectDeletionReachesTheMasterAtOnce)
{
    writeMaster(mDatabase, mUser, {{"/sel", T1, 0, "NA", "NA", 1, "NA", "NA", "1", "1", "NA"},
                                   {"/sel/a", T1, 3, "NA", "NA", 0, "NA", "NA", "1", "1", "NA"},
                                   {"/other", T1, 3, "NA", "NA", 0, "NA", "NA", "1", "1", "NA"}});
    auto updater = makeUpdater();
    updater->DeleteFromMainTableDirectly({"/sel"});
    EXPECT_EQ(masterRows(mDatabase, mUser).keys(), QStringList{"/other"});
}

TEST(IntSort, DeepestPathsFirst)
{
    EXPECT_EQ(intSort("/a/b/c", "/a"), -1);
    EXPECT_EQ(intSort("/a", "/a/b"), 1);
    EXPECT_EQ(intSort("/x/y", "/a/b"), 0);
}
