/*
 * Walks real directory trees in a temporary root and checks the file lists written for a backup,
 * the counters kept and the calls made to the manager. run() stores the kind of operation on the
 * recording manager, builds a new creator, loads its exclusion rules and starts the walk, which
 * has ended by the time run() returns. The tests then read the lists back from the operation
 * folder and the order of calls from the manager. That manager outlives each run, so a test with
 * several runs has to clear what it compares or check values that a later run replaces.
 */
#include "tests/KavoraDaemon/OperationInputs/InputsTestSupport.h"
#include "KavoraDaemon/OperationInputs/KavoraEnumerationBackupProcessesFilesCreator.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/KavoraDaemon/OperationInputs/RecordingManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kAccount = QStringLiteral("acct1");

class EnumerationCreatorTest : public ::testing::Test
{
protected:
    // The user has to be installed before the operation folder, which is made for that user. No
    // creator exists yet after this; each test gets one through run().
    void SetUp() override
    {
        user = installTestUser(root);
        tree = root.filePath(QStringLiteral("tree"));
        folder = makeOperationFolder(root, user, QStringLiteral("operation"));
        QDir().mkpath(tree);
        manager.operation->setOperationNameForTrace(QStringLiteral("Test"));
    }

    // Runs a fresh creator over the set for an operation of the given kind.
    void run(int type, int detailedType, int startType = 0, const QStringList &set = {})
    {
        // The tests use type 1 with detailed type 2 for a local backup, 1 with 9 for the wifi
        // device, 0 with 0 for an online backup and 0 with 1 for a network drive. Start type 2
        // marks a continuous backup.
        manager.operation->setOperationType(type);
        manager.operation->setOperationDetailedType(detailedType);
        manager.operation->setOperationStartType(startType);
        // Replacing the creator destroys the one from an earlier run, so the totals read after a
        // second run() belong to that run alone.
        creator = std::make_unique<KavoraEnumerationBackupProcessesFilesCreator>();
        creator->setDelegate(&manager);
        creator->setUserName(kAccount);
        creator->setProfileName(user.name);
        creator->setPathForOperationFolder(folder);
        // An empty set stands for the whole test tree, so a test cannot use run() to try a backup
        // of nothing.
        creator->setOperationSet(set.isEmpty() ? QStringList{tree} : set);
        // The rules are loaded after the user and profile names are set and before the walk.
        // Settings a test wants applied must therefore be on disk before it calls run().
        creator->initializeExcludeController();
        creator->startProcessFileCreation();
    }
    QStringList list(const QString &name) const
    {
        // Splitting an empty string would give a list with one empty entry, so empty content is
        // turned into an empty list here. A line feed after the last path would also show up as an
        // extra empty entry, so the exact comparisons in the tests prove that a list does not end
        // with one.
        const QByteArray bytes = fileBytes(folder + QLatin1Char('/') + name);
        return bytes.isEmpty() ? QStringList() : QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    }
    QStringList makeFiles(int count) const
    {
        // Four padded digits make the order of names the order of numbers: files[0] is f0001.txt
        // and files[3999] is f4000.txt. Beyond 9999 files the two orders would part, and the tests
        // rely on the index to tell which list a path belongs in.
        QStringList paths;
        for (int i = 1; i <= count; ++i)
            paths << makeFile(tree + QStringLiteral("/f%1.txt").arg(i, 4, 10, QLatin1Char('0')));
        return paths;
    }
    QString makeUnreadableFile(const QString &name) const
    {
        const QString path = makeFile(tree + QLatin1Char('/') + name);
        // Giving the file to another account needs a privileged process. Mode 0000 does not hold
        // such a process back, so a file reported as unreadable shows that access was judged for
        // the profile user and not for the running process.
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), user.uid, user.gid), 0);
        ::chmod(QFile::encodeName(path).constData(), 0000);
        return path;
    }
    QString permissionDeniedListFile() const
    {
        return user.home + QStringLiteral("/.local/share/kavora/acct1/PermissionDeniedFolders.plist");
    }

    // Members are destroyed in reverse order: the creator goes before the manager it holds as
    // delegate, and the temporary root, which holds all the files, goes last.
    TempRoot root;
    TestUser user;
    QString tree;
    QString folder;
    RecordingManager manager;
    std::unique_ptr<KavoraEnumerationBackupProcessesFilesCreator> creator;
};

TEST_F(EnumerationCreatorTest, ALocalBackupWritesFourListsRoundRobinAsEach4000PathsGather)
{
    // One file more than a batch: path number i, from 0, goes to list i % 4, and files[4000]
    // starts a fifth list. The unreadable file sorts last, so its failure in the events separates
    // the lists written during the walk from the one written at the end.
    const QStringList files = makeFiles(4001);
    const QString locked = makeUnreadableFile(QStringLiteral("zz locked.txt"));

    run(1, 2);

    // The four lists of the first batch come while the walk goes on (before
    // the locked file, the last entry, is met); the rest when it ends.
    EXPECT_EQ(manager.events, (QStringList{QStringLiteral("list File_0"), QStringLiteral("list File_1"),
                                           QStringLiteral("list File_2"), QStringLiteral("list File_3"),
                                           QStringLiteral("fail ") + locked, QStringLiteral("list File_4"),
                                           QStringLiteral("complete")}));
    const QStringList first = list(QStringLiteral("File_0"));
    ASSERT_EQ(first.size(), 1000);
    EXPECT_EQ(first.mid(0, 3), (QStringList{files[0], files[4], files[8]}));
    // Each of the four lists takes 1000 paths of the batch, so File_0 ends at index 999 * 4 =
    // 3996.
    EXPECT_EQ(first.last(), files[3996]);
    EXPECT_EQ(list(QStringLiteral("File_3")).size(), 1000);
    EXPECT_EQ(list(QStringLiteral("File_3")).first(), files[3]);
    EXPECT_EQ(list(QStringLiteral("File_4")), QStringList{files[4000]});
    // A list reports the running total up to its own last path, not its own size. File_0 ends with
    // the 3997th file and File_3 with the 4000th; the files hold one byte each, so the bytes are
    // 4000 too.
    EXPECT_EQ(manager.lists[0].filesConsidered, 3997u);
    EXPECT_EQ(manager.lists[3].filesConsidered, 4000u);
    EXPECT_EQ(manager.lists[3].bytesConsidered, 4000u);
    // The tree holds 4002 files, but the unreadable one counts neither as considered nor as
    // written.
    EXPECT_EQ(creator->totalFilesConsidered(), 4001u);
    EXPECT_EQ(creator->totalFilesWriteIntoInputFile(), 4001u);
    EXPECT_EQ(creator->processFilesCreatedCount(), 5u);
}

TEST_F(EnumerationCreatorTest, ALocalBackupOfTenFilesSplitsThreeThreeTwoTwo)
{
    // Ten paths never fill a batch, so all four lists are written when the walk ends. Dealt in
    // turn, the paths go 4 + 4 + 2, which gives the first two lists one more than the others.
    const QStringList files = makeFiles(10);
    run(1, 2);

    EXPECT_EQ(list(QStringLiteral("File_0")), (QStringList{files[0], files[4], files[8]}));
    EXPECT_EQ(list(QStringLiteral("File_1")), (QStringList{files[1], files[5], files[9]}));
    EXPECT_EQ(list(QStringLiteral("File_2")), (QStringList{files[2], files[6]}));
    EXPECT_EQ(list(QStringLiteral("File_3")), (QStringList{files[3], files[7]}));
    EXPECT_EQ(manager.events.last(), QStringLiteral("complete"));
}

TEST_F(EnumerationCreatorTest, AnOnlineBackupBalancesTwoListsByBytes)
{
    // Each file goes to the list with fewer bytes so far. a makes the totals 10 and 0, so b goes
    // to File_1; at 10 and 5, c goes there as well, ending at 10 and 6. Dealing in turn would have
    // put c in File_0.
    const QString a = makeFile(tree + QStringLiteral("/a"), QByteArray(10, 'x'));
    const QString b = makeFile(tree + QStringLiteral("/b"), QByteArray(5, 'x'));
    const QString c = makeFile(tree + QStringLiteral("/c"), QByteArray(1, 'x'));
    run(0, 0);
    EXPECT_EQ(list(QStringLiteral("File_0")), QStringList{a});
    EXPECT_EQ(list(QStringLiteral("File_1")), (QStringList{b, c}));
    EXPECT_EQ(creator->totalFileSizeConsidered(), 16u);
}

TEST_F(EnumerationCreatorTest, EqualByteTotalsSendTheNextFileToTheFirstList)
{
    // After a and b both lists hold 5 bytes, and the tie goes to File_0, so c lands beside a.
    const QString a = makeFile(tree + QStringLiteral("/a"), QByteArray(5, 'x'));
    const QString b = makeFile(tree + QStringLiteral("/b"), QByteArray(5, 'x'));
    const QString c = makeFile(tree + QStringLiteral("/c"), QByteArray(1, 'x'));
    run(0, 0);
    EXPECT_EQ(list(QStringLiteral("File_0")), (QStringList{a, c}));
    EXPECT_EQ(list(QStringLiteral("File_1")), QStringList{b});
}

TEST_F(EnumerationCreatorTest, AFatDestinationRefusesFilesAboveItsLimit)
{
    // The two sizes lie on either side of the limit: 4294967295 bytes, or 2^32 - 1, still fits and
    // one byte more is refused. Sparse files have these sizes without filling the disk.
    const QString big = makeSparseFile(tree + QStringLiteral("/big.img"), 4294967296LL);
    const QString edge = makeSparseFile(tree + QStringLiteral("/edge.img"), 4294967295LL);
    manager.operation->setLocalBackupDriveFileSystem(0);
    run(1, 2);

    EXPECT_EQ(list(QStringLiteral("File_0")), QStringList{edge});
    EXPECT_EQ(manager.failures, QStringList{big + QStringLiteral(" | The destination drive format is of FAT32, so it "
                                                                 "can backup files only up to 4 GB in size.")});
    // The refused file is reported as a failure and left out of the total.
    EXPECT_EQ(creator->totalFilesConsidered(), 1u);
}

TEST_F(EnumerationCreatorTest, SmallFilesForTheWifiDeviceGetTheirOwnLists)
{
    // The limit is 3 * 1024 * 1024 = 3145728 bytes, and a file of exactly that size already counts
    // as large. One byte less makes small1 a small file.
    const QString large = makeSparseFile(tree + QStringLiteral("/large"), 3145728);
    const QString small1 = makeSparseFile(tree + QStringLiteral("/small1"), 3145727);
    const QString small2 = makeFile(tree + QStringLiteral("/small2"));
    manager.operation->setLocalBackupDriveType(0);
    manager.operation->setLocalBackupDriveFileSystem(1);
    run(1, 9);

    EXPECT_TRUE(creator->shouldConsiderForWebdavTransfer());
    EXPECT_EQ(manager.events, (QStringList{QStringLiteral("list File_0"), QStringLiteral("list Wifi_File_0"),
                                           QStringLiteral("list Wifi_File_1"), QStringLiteral("complete")}));
    EXPECT_EQ(list(QStringLiteral("File_0")), QStringList{large});
    EXPECT_EQ(list(QStringLiteral("Wifi_File_0")), QStringList{small1});
    EXPECT_EQ(list(QStringLiteral("Wifi_File_1")), QStringList{small2});
    // The manager is told of small files once, although two were found.
    EXPECT_EQ(manager.smallFileNotices, 1);
}

TEST_F(EnumerationCreatorTest, NamesWithALineFeedNeverReachAListButAreCounted)
{
    struct Case
    {
        int type;
        int detailedType;
        int startType;
        const char *key; // nullptr: dropped
    };
    // Lists hold one path per line, so a name with a line feed would read as two paths. Such names
    // go to a property list under a key chosen by the kind of operation. The same types 0 and 0
    // give a key with start type 2 and none with start type 0.
    const Case cases[] = {
        {1, 2, 0, "LocalNewlineFilesList"},
        {0, 0, 2, "CDPBackupeNewlineFilesList"},
        {0, 1, 0, "NetworkDriveNewlineFilesList"},
        {0, 0, 0, nullptr},
    };
    const QString plain = makeFile(tree + QStringLiteral("/plain.txt"));
    const QString broken = makeFile(tree + QStringLiteral("/new\nline.txt"));
    const QString newlineFile = KavoraEnumerationBackupProcessesFilesCreator::newlineFilesListPath(kAccount);
    for (const Case &c : cases) {
        // The property list and the manager's record both outlast a run, so they are cleared to
        // keep one case from passing on what the case before it left.
        QFile::remove(newlineFile);
        manager.lists.clear();
        run(c.type, c.detailedType, c.startType);
        QStringList listed;
        for (const RecordingManager::List &written : std::as_const(manager.lists))
            listed += list(QStringLiteral("%1_%2").arg(written.name).arg(written.index));
        EXPECT_EQ(listed, QStringList{plain}) << c.type << c.detailedType << c.startType;
        // Both files count as considered, even where the name with the line feed is dropped
        // without a record.
        EXPECT_EQ(creator->totalFilesConsidered(), 2u);
        const QVariantMap lists = PropertyList::readFile(newlineFile).toMap();
        if (c.key)
            EXPECT_EQ(lists, (QVariantMap{{QLatin1String(c.key), QVariantList{broken}}})) << c.key;
        else
            EXPECT_TRUE(lists.isEmpty());
    }
}

TEST_F(EnumerationCreatorTest, AStopDuringTheWalkWritesNoFurtherListButStillCompletes)
{
    makeFiles(4100);
    // The callback looks at the creator member only when it is called, so it can be set before
    // run() builds the creator. It stops the walk from inside the report of File_0, while the
    // other three lists of the full batch are still to be written.
    manager.onList = [&](const RecordingManager::List &) { creator->stopProcessFileCreation(); };
    run(1, 2);

    EXPECT_EQ(manager.events, (QStringList{QStringLiteral("list File_0"), QStringLiteral("complete")}));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/File_1")));
}

// The operation is marked once, and learns before the lists are complete
// how many items were left out: each hidden file, each hidden folder and
// each excluded folder counts once, whatever it holds.
TEST_F(EnumerationCreatorTest, ExcludedItemsMarkTheOperationOnceAndAreCounted)
{
    makeFile(tree + QStringLiteral("/.one/a"));
    makeFile(tree + QStringLiteral("/.two/b"));
    makeFile(tree + QStringLiteral("/.lock"));
    makeFile(tree + QStringLiteral("/Cache/x"));
    makeFile(tree + QStringLiteral("/Cache/y"));
    const QString kept = makeFile(tree + QStringLiteral("/kept"));
    const QString settings = user.home + QStringLiteral("/.config/kavora/Kavora.plist");
    QDir().mkpath(QFileInfo(settings).path());
    PropertyList::writeFile(settings, QVariantMap{{kAccount, QVariantMap{{QStringLiteral("User specified Exclusion"),
                                                                           QVariantMap{{tree + QStringLiteral("/Cache"), true}}}}}});
    run(0, 0);
    // Four items are left out, yet the key is set a single time.
    EXPECT_EQ(manager.extraKeys, QStringList{QStringLiteral("EDExcludeDuringEnumeration")});
    EXPECT_EQ(list(QStringLiteral("File_0")), QStringList{kept});
    EXPECT_EQ(manager.completedWithExcludedCount, std::optional<quint64>(4u));

    // A new operation counts only what it left out itself.
    QFile::remove(tree + QStringLiteral("/.lock"));
    run(0, 0);
    // A count carried over from the first run would give 4 + 3 = 7 here.
    EXPECT_EQ(manager.completedWithExcludedCount, std::optional<quint64>(3u));
}

TEST_F(EnumerationCreatorTest, ItemsThatCannotBeListedReachTheManagerWithTheirReason)
{
    const QString kept = makeFile(tree + QStringLiteral("/kept"));
    const QString locked = makeUnreadableFile(QStringLiteral("locked"));
    // The single byte E9 is not valid UTF-8. The path is built as raw bytes and opened with the
    // system call because a QString would be encoded into a valid name.
    const QByteArray badName = QFile::encodeName(tree) + "/caf\xE9";
    // If open fails it returns -1 and close(-1) fails as well, so the one assertion covers both
    // calls.
    ASSERT_EQ(::close(::open(badName.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    run(0, 0);
    ::unlink(badName.constData());

    EXPECT_EQ(list(QStringLiteral("File_0")), QStringList{kept});
    ASSERT_EQ(manager.failures.size(), 2);
    // The bad byte is spelled out as the four characters \xE9, which keeps the reported path
    // printable.
    EXPECT_TRUE(manager.failures[0].startsWith(tree + QStringLiteral("/caf\\xE9 | The file name is not valid UTF-8")));
    EXPECT_EQ(manager.failures[1], locked + QStringLiteral(" | Permission denied: user \"alice\" cannot read this file."));
    EXPECT_EQ(creator->totalFilesConsidered(), 1u);
}

TEST_F(EnumerationCreatorTest, FoldersTheUserCannotOpenGoToThePermissionDeniedList)
{
    // The folder belongs to the user but has mode 0000, so the walk cannot enter it on the user's
    // behalf and the file inside stays out of reach.
    const QString closed = tree + QStringLiteral("/closed");
    makeFile(closed + QStringLiteral("/inside"));
    ::chown(QFile::encodeName(closed).constData(), user.uid, user.gid);
    ::chmod(QFile::encodeName(closed).constData(), 0000);
    run(0, 0);

    EXPECT_EQ(PropertyList::readFile(permissionDeniedListFile()).toList(), QVariantList{closed});
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(permissionDeniedListFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, user.uid); // written with the profile user's rights
    // Once the list is on disk the enumerator no longer holds the folders in memory.
    EXPECT_TRUE(creator->backupsetEnumerator().permissionDeniedFolders().isEmpty());

    // A continuous backup leaves the list alone; the next backup without
    // such folders removes it.
    run(0, 0, 2);
    EXPECT_TRUE(QFile::exists(permissionDeniedListFile()));
    ::chmod(QFile::encodeName(closed).constData(), 0755);
    run(0, 0);
    EXPECT_FALSE(QFile::exists(permissionDeniedListFile()));
}

TEST_F(EnumerationCreatorTest, AMissingItemOnAVolumeThatIsNotMountedMarksTheOperation)
{
    // Both items are missing, but only the one below /media/alice belongs to a volume that is not
    // mounted. It marks the operation, while the missing item in the home folder sets no key;
    // neither is reported as a failure.
    run(0, 0, 0, {QStringLiteral("/media/alice/NoSuchDisk/Photos"), user.home + QStringLiteral("/gone")});
    EXPECT_EQ(manager.extraKeys, QStringList{QStringLiteral("EDEjectedDriveDuringEnumeration")});
    EXPECT_EQ(manager.events, QStringList{QStringLiteral("complete")});
}

TEST_F(EnumerationCreatorTest, ASetFileFoundAfterAllLeavesTheMissingList)
{
    // This local creator hides the fixture's member, which is still null because run() is not
    // called. No walk takes place: the test fills the missing list by hand and reports one file as
    // found, which removes that path and no other.
    KavoraEnumerationBackupProcessesFilesCreator creator;
    creator.setDelegate(&manager);
    creator.setMissingFileBackupsetContent({QStringLiteral("/a/late.txt"), QStringLiteral("/a/gone.txt")});
    creator.didConsiderBackupsetContentFileForBackup(QStringLiteral("/a/late.txt"));
    EXPECT_EQ(creator.missingFileBackupsetContent(), QStringList{QStringLiteral("/a/gone.txt")});
}

} // namespace

// A backup starts by emptying its list of names with a line feed; the file
// is written (and synced) only when that list held a name, and the other
// lists stay as they were.
TEST_F(EnumerationCreatorTest, ClearingTheNewlineListsWritesTheFileOnlyWhenAListHeldAName)
{
    struct Case
    {
        const char *what;
        // No file at all and a file with an empty list are different starting points: the first
        // leads to a new file, the second leaves the file untouched.
        std::optional<QVariantMap> before; // nullopt: no file
        QVariantMap after;
        bool written;
    };
    const QString online = QStringLiteral("OnlineNewlineFilesList");
    const QString local = QStringLiteral("LocalNewlineFilesList");
    const QVariantList names{QStringLiteral("/a/new\nline")};
    // The last case shows that a key which is absent is not added when the file exists, while the
    // first case creates the file with the key and an empty list.
    const Case cases[] = {
        {"no file yet", std::nullopt, {{online, QVariantList()}}, true},
        {"the list empty", QVariantMap{{online, QVariantList()}, {local, names}},
         {{online, QVariantList()}, {local, names}}, false},
        {"the list holds a name", QVariantMap{{online, names}, {local, names}},
         {{online, QVariantList()}, {local, names}}, true},
        {"another list alone holds names", QVariantMap{{local, names}}, {{local, names}}, false},
    };
    const QString file = KavoraEnumerationBackupProcessesFilesCreator::newlineFilesListPath(kAccount);
    ASSERT_FALSE(file.isEmpty());
    QDir().mkpath(QFileInfo(file).path());
    for (const Case &c : cases) {
        QFile::remove(file);
        // Zero stands for no file, so a newly created file differs from it and counts as written.
        ino_t inodeBefore = 0;
        if (c.before) {
            ASSERT_TRUE(PropertyList::writeFile(file, *c.before)) << c.what;
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0) << c.what;
            inodeBefore = info.st_ino;
        }
        KavoraEnumerationBackupProcessesFilesCreator::clearNewlineFilesLists(kAccount, {online});
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0) << c.what;
        // The file is replaced whole when written: a new inode.
        EXPECT_EQ(info.st_ino != inodeBefore, c.written) << c.what;
        EXPECT_EQ(PropertyList::readFile(file).toMap(), c.after) << c.what;
    }
}
