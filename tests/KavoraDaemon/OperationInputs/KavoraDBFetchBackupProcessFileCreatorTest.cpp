#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "tests/KavoraDaemon/OperationInputs/InputsTestSupport.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "KavoraDaemon/OperationInputs/KavoraDBFetchBackupProcessFileCreator.h"
#include "tests/Support/QtPrinters.h"
#include "tests/KavoraDaemon/OperationInputs/RecordingManager.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

using Creator = KavoraDBFetchBackupProcessFileCreator;

// A pending record of a deduplicating account's file database.
QVariantMap pending(int i, quint64 size, const QString &checksum = QStringLiteral("c"))
{
    return {{QStringLiteral("FILE_PATH"), QStringLiteral("/d/f%1").arg(i)},
            {QStringLiteral("FILE_SIZE"), size},
            {QStringLiteral("CHECKSUM_VALUE"), checksum + QString::number(i)},
            {QStringLiteral("CHECKSUM_FILELMD"), QStringLiteral("01-31-2024 10:00:00")},
            {QStringLiteral("CHECKSUM_FILESEEKID"), QStringLiteral("11")},
            {QStringLiteral("CHECKSUM_FOLDERSEEKID"), QStringLiteral("NA")},
            {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), QStringLiteral("33")},
            {QStringLiteral("BACKUP_STATUS"), 1}};
}

class DBFetchCreatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const TestUser user = installTestUser(root);
        folder = makeOperationFolder(root, user, QStringLiteral("operation"));
        manager.operation->setOperationNameForTrace(QStringLiteral("Test"));
        manager.operation->setServerType(1);
        creator.setDelegate(&manager);
        creator.setProfileName(user.name);
        creator.setPathForOperationFolder(folder);
    }

    QStringList list(quint64 index) const
    {
        const QByteArray bytes = fileBytes(Creator::listFilePath(folder, QStringLiteral("File"), index));
        return bytes.isEmpty() ? QStringList() : QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    }

    TempRoot root;
    QString folder;
    RecordingManager manager;
    Creator creator;
};

TEST(DBFetchListChoice, BalancesBytesAndKeepsWrittenListsAtZero)
{
    struct Case
    {
        std::array<bool, 4> open;
        std::array<quint64, 4> sizes;
        int list;
    };
    const Case cases[] = {
        {{true, true, true, true}, {0, 0, 0, 0}, 0},       // all empty: the first
        {{true, true, true, true}, {5, 0, 0, 0}, 1},       // the lightest, lower number on a tie
        {{true, true, true, true}, {5, 5, 0, 0}, 2},
        {{true, true, true, true}, {5, 5, 5, 0}, 3},
        {{true, true, true, true}, {5, 3, 4, 4}, 1},
        {{true, true, true, true}, {5, 6, 4, 2}, 3},
        {{true, true, true, true}, {5, 6, 2, 2}, 2},       // tie of 3 and 4: list 3
        {{true, false, true, true}, {5, 0, 9, 1}, 3},      // a written list keeps 0 and wins the compare for nobody
        {{true, false, false, false}, {9, 0, 0, 0}, 0},    // the only open one
        {{false, true, false, false}, {0, 7, 0, 0}, 1},
        {{false, true, true, false}, {0, 7, 3, 0}, 2},
        {{false, false, false, true}, {0, 0, 0, 8}, 3},
        {{false, false, false, false}, {0, 0, 0, 0}, -1},  // all written: none
    };
    for (const Case &c : cases)
        EXPECT_EQ(Creator::chooseList(c.open, c.sizes), c.list)
            << c.open[0] << c.open[1] << c.open[2] << c.open[3] << " " << c.sizes[0] << "," << c.sizes[1] << ","
            << c.sizes[2] << "," << c.sizes[3];
}

TEST(DBFetchListLine, PathChecksumAndPaddedFields)
{
    QVariantMap record = pending(7, 1234);
    record.insert(QStringLiteral("FILE_PATH"), QStringLiteral("/d/a:b $x"));
    const QString lmd = QString::number(
        QDateTime::fromString(QStringLiteral("01-31-2024 10:00:00"), QStringLiteral("MM-dd-yyyy HH:mm:ss")).toSecsSinceEpoch());
    EXPECT_EQ(Creator::createFilePathWithChecksumValue(record),
              QStringLiteral("/d/a:b $x:c7$%1$00000000000000001234$11$NA$33").arg(lmd.rightJustified(20, QLatin1Char('0'))));
    record.insert(QStringLiteral("CHECKSUM_FILELMD"), QStringLiteral("not a date"));
    EXPECT_TRUE(Creator::createFilePathWithChecksumValue(record).contains(QStringLiteral("$00000000000000000000$")));
}

TEST_F(DBFetchCreatorTest, FourThousandRecordsFillFourListsAndMoreAreNeverDropped)
{
    QVariantList records;
    for (int i = 0; i < 4001; ++i)
        records.append(pending(i, 100));
    creator.splitFileListWithFilesArray(records);
    ASSERT_EQ(manager.lists.size(), 5);
    QSet<QString> listed;
    for (quint64 index = 0; index < 5; ++index) {
        const QStringList lines = list(index);
        EXPECT_EQ(lines.size(), index < 4 ? 1000 : 1) << index;
        for (const QString &line : lines)
            listed.insert(line.left(line.indexOf(QLatin1Char(':'))));
    }
    EXPECT_EQ(listed.size(), 4001);
    EXPECT_EQ(creator.totalFilesWriteIntoInputFile(), 4001u);
}

TEST_F(DBFetchCreatorTest, SyncedAndUnchecksummedRecordsStayOutAndLineBreaksAreReportedByName)
{
    QVariantMap synced = pending(1, 10);
    synced.insert(QStringLiteral("BACKUP_STATUS"), 0);
    QVariantMap noChecksum = pending(2, 10);
    noChecksum.insert(QStringLiteral("CHECKSUM_VALUE"), QString());
    QVariantMap newline = pending(3, 10);
    newline.insert(QStringLiteral("FILE_PATH"), QStringLiteral("/d/line\nbreak"));
    creator.splitFileListWithFilesArray({synced, noChecksum, newline, pending(4, 10)});
    ASSERT_EQ(manager.lists.size(), 1);
    EXPECT_EQ(list(0).size(), 1);
    EXPECT_TRUE(list(0).first().startsWith(QStringLiteral("/d/f4:")));
    ASSERT_EQ(manager.failures.size(), 1);
    EXPECT_TRUE(manager.failures.first().startsWith(QStringLiteral("/d/line\nbreak | ")));
}

TEST_F(DBFetchCreatorTest, AStopAbandonsTheSplitWithoutWritingAList)
{
    creator.stopProcessFileCreation();
    creator.splitFileListWithFilesArray({pending(1, 10), pending(2, 10)});
    EXPECT_TRUE(manager.lists.isEmpty());
}

// A deduplicating account's file database with rows of every kind.
class AccountOfType : public DataBaseAccountInfo
{
public:
    explicit AccountOfType(int type) : mType(type) {}
    int typeOfUser(const QString &) override { return mType; }
    QString currentMPCNameForUser(const QString &) override { return QStringLiteral("mac1"); }
    bool isEnumerationInProgressForUser(const QString &, const QString &, const QString &) override { return false; }

private:
    int mType;
};

QVariantMap fileRow(const QString &path, bool excluded = false)
{
    return {{QStringLiteral("filePath"), path},
            {QStringLiteral("LMD"), QStringLiteral("01-31-2024 10:00:00")},
            {QStringLiteral("fileSize"), 10},
            {QStringLiteral("isExcluded"), excluded ? 1 : 0}};
}

// A file database of an account of the given type (installed as the
// account's type) holding rows for the given paths; null when they cannot
// be added.
std::shared_ptr<DataBaseController> fileDatabase(int accountType, const QStringList &paths,
                                                 const QStringList &excluded = {})
{
    DataBaseAccountInfo::install(std::make_shared<AccountOfType>(accountType));
    auto database = std::make_shared<DataBaseController>(QStringLiteral("acct"), QStringLiteral("ann"));
    database->initializeMainDataBase(true);
    QVariantList records;
    for (const QString &path : paths)
        records.append(fileRow(path, excluded.contains(path)));
    if (!database->addFilestoDBWithFilePathDetails(records, QStringLiteral("ann"), QStringLiteral("Online")))
        return nullptr;
    return database;
}

std::shared_ptr<DataBaseController> dedupDatabase(std::initializer_list<const char *> paths)
{
    QStringList list;
    for (const char *path : paths)
        list << QString::fromUtf8(path);
    return fileDatabase(1, list);
}

// Wires a creator to page the database into lists in folder for the manager.
void wire(Creator &creator, RecordingManager &manager, int serverType, const QString &folder,
          const std::shared_ptr<DataBaseController> &database)
{
    manager.operation->setServerType(serverType);
    creator.setDelegate(&manager);
    creator.setProfileName(QStringLiteral("ann"));
    creator.setPathForOperationFolder(folder);
    creator.setFileDatabase(database);
    creator.setEmptyPageWaitMsecs(1);
}

class SyncCountingManager : public RecordingManager
{
public:
    quint64 synced = 0;
    void showProgressUIForRecords(const QVariant &records, const QVariant &) override
    {
        synced += quint64(records.toList().size());
    }
};

TEST(DBFetchPageLoop, ListsPendingRowsCountsSyncedOnesAndReportsRowsWithoutContentIdByName)
{
    TempRoot root;
    const auto database = dedupDatabase({"/s/one", "/s/two", "/s/twin", "/s/done", "/s/unmade"});
    ASSERT_TRUE(database);
    {
        SqlDatabase db;
        ASSERT_TRUE(db.open(database->dbPath(), nullptr, KVDatabaseKey::databaseKey()));
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE trfile SET HASH_VALUE = 'h-' || NAME")));
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE trfile SET HASH_VALUE = 'h-''one''' WHERE NAME = '''twin'''")));
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE trfile SET BACKUP_STATUS = 0 WHERE NAME = '''done'''")));
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE trfile SET HASH_VALUE = '' WHERE NAME = '''unmade'''")));
    }
    const QString folder = makeOperationFolder(root, installRunningUserAs(root, QStringLiteral("ann")), QStringLiteral("operation"));
    SyncCountingManager manager;
    Creator creator;
    wire(creator, manager, 1, folder, database);
    int checks = 0;
    // Enumeration ends while the loop waits on an empty page.
    creator.setEnumerationCompleteCheck([&checks] { return ++checks > 2; });
    creator.startProcessFileCreation();

    ASSERT_EQ(manager.events.last(), QStringLiteral("complete"));
    EXPECT_TRUE(creator.isBackupInitiatedWhenEnumInProgress());
    QStringList listed;
    for (const RecordingManager::List &list : manager.lists)
        for (const QString &line : QString::fromUtf8(fileBytes(Creator::listFilePath(folder, list.name, list.index))).split('\n'))
            listed << line.left(line.indexOf(QLatin1Char(':')));
    listed.sort();
    EXPECT_EQ(listed, QStringList({"/s/one", "/s/twin", "/s/two"}));
    EXPECT_EQ(manager.synced, 1u);
    ASSERT_EQ(manager.failures.size(), 1);
    EXPECT_TRUE(manager.failures.first().startsWith(QStringLiteral("/s/unmade | ")));
    EXPECT_EQ(creator.totalFilesConsidered(), 4u);
    DataBaseAccountInfo::install(nullptr);
}

// An account without deduplication lists every included file by its plain
// path, including rows the walk writes while the loop already pages, and
// ends only once that walk has ended. A name with a line break is left to
// the walk's newline list, so the creator reports nothing for it.
TEST(DBFetchPageLoop, AStorageAccountListsEveryIncludedPathTheWalkWritesUntilItEnds)
{
    TempRoot root;
    const auto database = fileDatabase(0, {"/s/a", "/s/b", "/s/excluded", "/s/line\nbreak"}, {"/s/excluded"});
    ASSERT_TRUE(database);
    const QString folder = makeOperationFolder(root, installRunningUserAs(root, QStringLiteral("ann")), QStringLiteral("operation"));
    RecordingManager manager;
    Creator creator;
    wire(creator, manager, 0, folder, database);
    int checks = 0;
    bool lateRowAdded = false;
    // The walk writes one more row after the first page, then ends.
    creator.setEnumerationCompleteCheck([&] {
        if (++checks == 2)
            lateRowAdded = database->addFilestoDBWithFilePathDetails({fileRow(QStringLiteral("/s/late"))},
                                                                    QStringLiteral("ann"), QStringLiteral("Online"));
        return checks > 2;
    });
    creator.startProcessFileCreation();

    ASSERT_TRUE(lateRowAdded);
    ASSERT_EQ(manager.events.last(), QStringLiteral("complete"));
    QStringList listed;
    for (const RecordingManager::List &list : manager.lists)
        listed += QString::fromUtf8(fileBytes(Creator::listFilePath(folder, list.name, list.index))).split('\n');
    listed.sort();
    EXPECT_EQ(listed, QStringList({"/s/a", "/s/b", "/s/late"}));
    EXPECT_TRUE(manager.failures.isEmpty()) << manager.failures.join(", ").toStdString();
    EXPECT_EQ(creator.totalFilesConsidered(), 4u);
    DataBaseAccountInfo::install(nullptr);
}

// Every engine idle: uploads listed so far are recorded. The manager may
// count every file of the run as finished already.
class IdleEnginesManager : public RecordingManager
{
public:
    bool everyFileFinished = false;
    bool allEnginesLaunchedAnWaiting() override { return true; }
    bool didFinishEveryConsideredFile(quint64) override { return everyFileFinished; }
};

// While enumeration runs, an idle wait links the files waiting for a
// content the account now holds; one whose content has no copy yet keeps
// its mark unset, for the pass after the uploads. A run whose considered
// files are all finished has nothing waiting: the wait looks nothing up and
// writes no link list, and its rows are left to the pass after the uploads.
TEST(DBFetchCatchUp, LinksWaitingFilesWhoseContentArrivedUnlessEveryFileIsFinished)
{
    const struct Case
    {
        bool everyFileFinished;
        QStringList linked; // lines of link list 0, up to the copy's path
        int oneCopyMark;    // LINK_CONSIDERED of "/s/one copy"
    } cases[] = {
        {false, {QStringLiteral("/s/one copy:h1")}, 1},
        {true, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.everyFileFinished);
        TempRoot root;
        const auto database = dedupDatabase({"/s/one", "/s/one copy", "/s/two", "/s/two copy"});
        ASSERT_TRUE(database);
        {
            SqlDatabase db;
            ASSERT_TRUE(db.open(database->dbPath(), nullptr, KVDatabaseKey::databaseKey()));
            ASSERT_TRUE(db.exec(QStringLiteral("UPDATE trfile SET HASH_VALUE = CASE WHEN NAME LIKE '''one%' THEN 'h1' "
                                               "ELSE 'h2' END, FULLPATHSEEK_ID = NAME")));
        }
        const TestUser user = installRunningUserAs(root, QStringLiteral("ann"));
        const QString folder = makeOperationFolder(root, user, QStringLiteral("operation"));
        const QString links = makeOperationFolder(root, user, QStringLiteral("Link"));
        IdleEnginesManager manager;
        manager.everyFileFinished = c.everyFileFinished;
        Creator creator;
        wire(creator, manager, 1, folder, database);
        creator.setDeduplicating(true);
        creator.setLinkOperationPath(links);
        // The account holds content h1 once the first page has been listed.
        int lookups = 0;
        creator.setAccountLookup([&lookups](const QStringList &checksums) {
            QVariantMap targets;
            if (++lookups > 1 && checksums.contains(QStringLiteral("h1")))
                targets.insert(QStringLiteral("h1"), QVariantMap{{QStringLiteral("FILE_PATH"), QStringLiteral("/srv/one")},
                                                                 {QStringLiteral("VERSION"), 4}});
            return targets;
        });
        int checks = 0;
        creator.setEnumerationCompleteCheck([&checks] { return ++checks > 3; });
        creator.startProcessFileCreation();

        ASSERT_EQ(manager.events.last(), QStringLiteral("complete"));
        const QByteArray list = fileBytes(Creator::listFilePath(links, QStringLiteral("File"), 0));
        QStringList linked;
        for (const QString &line : QString::fromUtf8(list).split('\n', Qt::SkipEmptyParts)) {
            linked << line.left(line.indexOf(QLatin1Char('$')));
            EXPECT_TRUE(line.endsWith(QStringLiteral("/srv/one$4$NA$0"))) << line.toStdString();
        }
        EXPECT_EQ(linked, c.linked);
        EXPECT_FALSE(QFile::exists(Creator::listFilePath(links, QStringLiteral("File"), 1)));
        EXPECT_EQ(creator.fetchInProgressOffSet(), creator.rowOffset());
        SqlDatabase db;
        ASSERT_TRUE(db.open(database->dbPath(), nullptr, KVDatabaseKey::databaseKey()));
        EXPECT_EQ(db.query(QStringLiteral("SELECT NAME, LINK_CONSIDERED FROM trfile ORDER BY rowid")),
                  QList<QVariantList>({{"'one'", -1}, {"'one copy'", c.oneCopyMark}, {"'two'", -1}, {"'two copy'", 0}}));
        DataBaseAccountInfo::install(nullptr);
    }
}

// ---------------------------------------------------------------- waits for the walk's rows

// A manager that the test thread watches while the page loop runs on a
// thread of its own.
class WatchedManager : public RecordingManager
{
public:
    void didCreateFileWithIndex(quint64 index, const QVariantMap &statistics, const QString &name) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        RecordingManager::didCreateFileWithIndex(index, statistics, name);
        mChanged.notify_all();
    }
    void didCompleteFileListCreationWithDetails(const QVariant &details) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        RecordingManager::didCompleteFileListCreationWithDetails(details);
        mChanged.notify_all();
    }
    bool waitForLists(qsizetype count, std::chrono::milliseconds most)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, most, [&] { return lists.size() >= count; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
};

// A storage account's walk as the page loop sees it: the test commits the
// walk's batches of rows and ends it, while the loop pages them on a thread
// of its own. The loop's wait on an empty page is limited to far longer
// than any of these tests gives it.
class WalkBeingListed
{
public:
    static constexpr std::chrono::milliseconds kSafetyNet{6000};
    static constexpr std::chrono::milliseconds kAtOnce{2000};

    WalkBeingListed()
    {
        database = fileDatabase(0, {});
        folder = makeOperationFolder(root, installRunningUserAs(root, QStringLiteral("ann")), QStringLiteral("operation"));
        wire(creator, manager, 0, folder, database);
        creator.setEmptyPageWaitMsecs(int(kSafetyNet.count()));
        creator.setEnumerationCompleteCheck([this] {
            ++checks;
            return walkEnded.load();
        });
    }
    ~WalkBeingListed()
    {
        if (loop.valid()) {
            manager.operation->setOperationCurrentState(KavoraOperationDataModel::Stopped);
            creator.stopProcessFileCreation();
            loop.wait();
        }
        DataBaseAccountInfo::install(nullptr);
    }

    // Starts the loop and returns once it found the database empty and is
    // waiting. It asks whether the walk ended once as it starts and again
    // just before it waits: rows committed before the second question would
    // be read as a slow walk's first rows, and listed as they are.
    void startWaitingLoop()
    {
        loop = std::async(std::launch::async, [this] { creator.startProcessFileCreation(); });
        const auto until = std::chrono::steady_clock::now() + kAtOnce;
        while (checks < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(checks.load(), 2);
    }
    bool commitRows(int first, int count)
    {
        QVariantList records;
        for (int i = first; i < first + count; ++i)
            records.append(fileRow(QStringLiteral("/s/f%1").arg(i, 5, 10, QLatin1Char('0'))));
        return database->addFilestoDBWithFilePathDetails(records, QStringLiteral("ann"), QStringLiteral("Online"));
    }
    // What the manager does when the walk has ended.
    void endWalk()
    {
        walkEnded = true;
        database->rowArrivals().wake();
    }
    bool loopEnds(std::chrono::milliseconds most) { return loop.wait_for(most) == std::future_status::ready; }
    QStringList listLines(const RecordingManager::List &list) const
    {
        return QString::fromUtf8(fileBytes(Creator::listFilePath(folder, list.name, list.index))).split('\n');
    }

    TempRoot root;
    QString folder;
    std::shared_ptr<DataBaseController> database;
    WatchedManager manager;
    Creator creator;
    std::atomic<int> checks{0};
    std::atomic<bool> walkEnded{false};
    std::future<void> loop;
};

// The commit that completes a page ends the wait: its four lists go to the
// engines long before the wait's limit.
TEST(DBFetchWalkWait, ACommittedPageOfRowsIsListedAtOnce)
{
    WalkBeingListed walk;
    ASSERT_TRUE(walk.database);
    ASSERT_NO_FATAL_FAILURE(walk.startWaitingLoop());
    ASSERT_TRUE(walk.commitRows(0, Creator::kPageRows));
    ASSERT_TRUE(walk.manager.waitForLists(4, WalkBeingListed::kAtOnce)) << walk.manager.lists.size() << " lists";
    for (const RecordingManager::List &list : walk.manager.lists)
        EXPECT_EQ(walk.listLines(list).size(), Creator::kLinesPerList);
    walk.endWalk();
    ASSERT_TRUE(walk.loopEnds(WalkBeingListed::kAtOnce));
    EXPECT_EQ(walk.manager.events.last(), QStringLiteral("complete"));
}

// The walk's end and a stop (of a stopped operation) end the wait at once;
// the end completes the lists, the stop ends the loop without completing.
TEST(DBFetchWalkWait, TheWalksEndAndAStopEndTheWaitAtOnce)
{
    const struct Case
    {
        const char *event;
        std::function<void(WalkBeingListed &)> happen;
        bool completes;
    } cases[] = {
        {"walk ended", [](WalkBeingListed &walk) { walk.endWalk(); }, true},
        {"stopped",
         [](WalkBeingListed &walk) {
             walk.manager.operation->setOperationCurrentState(KavoraOperationDataModel::Stopped);
             walk.creator.stopProcessFileCreation();
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.event);
        WalkBeingListed walk;
        ASSERT_TRUE(walk.database);
        ASSERT_NO_FATAL_FAILURE(walk.startWaitingLoop());
        c.happen(walk);
        ASSERT_TRUE(walk.loopEnds(WalkBeingListed::kAtOnce));
        EXPECT_EQ(walk.manager.events.contains(QStringLiteral("complete")), c.completes);
    }
}

// Rows that come in small commits, each less than a page, still make lists
// of 1000 files: the part of a page the loop has read waits for the rest
// instead of going out as short lists.
TEST(DBFetchWalkWait, RowsInSmallCommitsStillMakeFullLists)
{
    constexpr int kCommit = 250;
    constexpr int kRows = 2 * Creator::kPageRows;
    WalkBeingListed walk;
    ASSERT_TRUE(walk.database);
    ASSERT_NO_FATAL_FAILURE(walk.startWaitingLoop());
    for (int first = 0; first < kRows; first += kCommit) {
        ASSERT_TRUE(walk.commitRows(first, kCommit));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    walk.endWalk();
    ASSERT_TRUE(walk.loopEnds(WalkBeingListed::kSafetyNet));
    QSet<QString> listed;
    for (const RecordingManager::List &list : walk.manager.lists) {
        const QStringList lines = walk.listLines(list);
        EXPECT_EQ(lines.size(), Creator::kLinesPerList) << list.index;
        listed.unite(QSet<QString>(lines.cbegin(), lines.cend()));
    }
    EXPECT_EQ(walk.manager.lists.size(), kRows / Creator::kLinesPerList);
    EXPECT_EQ(listed.size(), kRows);
}

} // namespace

// A link line is the file's own input line, the separator and the copy it
// is linked to.
TEST(DBFetchLinkLine, NamesTheCopyItsVersionAndRepository)
{
    const QVariantMap record = pending(7, 1234);
    const QString head = Creator::createFilePathWithChecksumValue(record) + QStringLiteral(u"27\u03B1/\u00DF20");
    struct Case
    {
        QVariantMap target;
        QString tail;
    };
    const Case cases[] = {
        {{{"FILE_PATH", "/srv/a.bin"}, {"VERSION", 3}}, "/srv/a.bin$3$NA$0"},
        {{{"FILE_PATH", "/srv/a.bin"}, {"VERSION", "2"}, {"REPO_NUMBER", "R9"}}, "/srv/a.bin$2$R9$1"},
        {{{"FILE_PATH", "/srv/odd:name"}, {"VERSION", 1}}, "NA$1$NA$0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Creator::linkLine(record, c.target), head + c.tail);
}
