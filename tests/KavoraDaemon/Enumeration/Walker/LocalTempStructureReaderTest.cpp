#include "tests/KavoraDaemon/OperationInputs/InputsTestSupport.h"
#include "KavoraDaemon/Enumeration/LocalTempStructureReader.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace LTS = LocalTempStructureReader;

namespace {

// The account's folder of a drive holding the folder structure, the user's.
class TempStructure : public ::testing::Test
{
protected:
    void SetUp() override
    {
        user = installTestUser(root);
        base = root.filePath(QStringLiteral("drive/KavoraLocal/acc"));
        QDir().mkpath(base + QStringLiteral("/LDB"));
        access = KVProfileAccess::forUser(user.name);
    }

    // A file's list at an item path ("Users/ann/a.txt").
    void addFile(const QString &itemPath, qint64 size, qint64 modified = 1700000000)
    {
        writeRaw(itemPath, PropertyList::toXml(QVariantMap{{QStringLiteral("FileModificationDate"), modified},
                                                           {QStringLiteral("Filesize"), size}}));
    }
    void writeRaw(const QString &itemPath, const QByteArray &content)
    {
        const QString path = LTS::getMPCNameForFolder(base, itemPath);
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    // Everything below the drive becomes the user's.
    void handOver()
    {
        if (!runningAsRoot())
            return;
        const QString drive = root.filePath(QStringLiteral("drive"));
        ASSERT_EQ(::lchown(QFile::encodeName(drive).constData(), user.uid, user.gid), 0);
        for (QDirIterator walk(drive, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                               QDirIterator::Subdirectories);
             walk.hasNext();)
            ASSERT_EQ(::lchown(QFile::encodeName(walk.next()).constData(), user.uid, user.gid), 0);
    }

    QVariantList listing(const QString &folder, QList<int> *batches = nullptr, bool *read = nullptr)
    {
        QVariantList all;
        QVariantList rest;
        QString error;
        const bool ok = LTS::readDataFromTempStructureAsDBConnectionFailed(
            base, folder, access,
            [&](const QVariantList &batch) {
                if (batches)
                    batches->append(int(batch.size()));
                all += batch;
            },
            &rest, &error);
        if (read)
            *read = ok;
        if (batches && !rest.isEmpty())
            batches->append(int(rest.size()));
        return all + rest;
    }

    static QStringList namesOf(const QVariantList &entries, const char *key = "name")
    {
        QStringList names;
        for (const QVariant &entry : entries)
            names << entry.toMap().value(QLatin1String(key)).toString() + QLatin1Char(':')
                         + entry.toMap().value(QStringLiteral("FileType")).toString();
        names.sort();
        return names;
    }

    TempRoot root;
    TestUser user;
    QString base;
    KVProfileAccess access;
};

TEST(TempStructurePaths, AnItemPathsFolderIsItsFirstComponentTheFixedFolderAndTheRest)
{
    const struct
    {
        const char *item;
        const char *folder;
    } cases[] = {
        {"Users", "/d/acc/Users/6D8E774E749"},
        {"/Users/", "/d/acc/Users/6D8E774E749"},
        {"a/b/c", "/d/acc/a/6D8E774E749/b/c"},
        {"", ""},
        {"a/../../LDB", ""},
        {"a/./b", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LTS::getMPCNameForFolder(QStringLiteral("/d/acc"), QLatin1String(c.item)), QLatin1String(c.folder)) << c.item;
}

// A folder of 45 entries comes in two batches of 20 and the rest of 5, each
// file with the date and size of its list; what is no file's list (a link,
// a list past the bound, one nested past the bound, plain text) is left out.
TEST_F(TempStructure, AFolderIsListedInBatchesOfTwentyWithWhatEachFilesListSays)
{
    for (int i = 0; i < 44; ++i)
        addFile(QStringLiteral("Users/ann/Docs/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), 100 + i);
    QDir().mkpath(LTS::getMPCNameForFolder(base, QStringLiteral("Users/ann/Docs/Sub")));
    writeRaw(QStringLiteral("Users/ann/Docs/huge.txt"), QByteArray(LTS::kInfoListBytes + 1, ' '));
    writeRaw(QStringLiteral("Users/ann/Docs/deep.txt"),
             QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\">") + QByteArray("<array>").repeated(2000)
                 + QByteArray("</array>").repeated(2000) + "</plist>");
    writeRaw(QStringLiteral("Users/ann/Docs/plain.txt"), "not a list");
    const QString outside = root.writeFile(QStringLiteral("outside.plist"),
                                           PropertyList::toXml(QVariantMap{{QStringLiteral("FileModificationDate"), 1},
                                                                           {QStringLiteral("Filesize"), 9}}));
    ASSERT_TRUE(QFile::link(outside, LTS::getMPCNameForFolder(base, QStringLiteral("Users/ann/Docs/link.txt"))));
    handOver();

    QList<int> batches;
    bool read = false;
    const QVariantList entries = listing(QStringLiteral("Users/ann/Docs"), &batches, &read);
    ASSERT_TRUE(read);
    EXPECT_EQ(batches, (QList<int>{20, 20, 5}));
    QStringList expected{QStringLiteral("Sub:D")};
    for (int i = 0; i < 44; ++i)
        expected << QStringLiteral("f%1.txt:F").arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(namesOf(entries), expected);
    for (const QVariant &value : entries) {
        const QVariantMap entry = value.toMap();
        if (entry.value(QStringLiteral("name")) != QLatin1String("f07.txt"))
            continue;
        EXPECT_EQ(entry.value(QStringLiteral("FileSize")).toString(), QStringLiteral("107"));
        EXPECT_EQ(entry.value(QStringLiteral("VersionInfo")).toString(), QStringLiteral("1"));
        EXPECT_EQ(entry.value(QStringLiteral("FileModificationDate")).toString(),
                  QDateTime::fromSecsSinceEpoch(1700000000).toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")));
    }
}

// A folder someone filled past the bound is listed to the bound, and says so.
TEST_F(TempStructure, AFolderListingStopsAtItsBoundAndSaysItWasCut)
{
    const QString big = LTS::getMPCNameForFolder(base, QStringLiteral("Users/Big"));
    const int limit = 50;
    for (int i = 0; i < limit + 3; ++i)
        ASSERT_TRUE(QDir().mkpath(big + QStringLiteral("/d") + QString::number(i)));
    handOver();
    QVariantList rest;
    QString error;
    bool cut = false;
    qsizetype handed = 0;
    // At the bound itself nothing was left out.
    QVariantList whole;
    ASSERT_TRUE(LTS::readDataFromTempStructureAsDBConnectionFailed(base, QStringLiteral("Users/Big"), access, {}, &whole, &error, &cut,
                                                                   limit + 3));
    EXPECT_EQ(whole.size(), limit + 3);
    EXPECT_FALSE(cut);
    ASSERT_TRUE(LTS::readDataFromTempStructureAsDBConnectionFailed(
        base, QStringLiteral("Users/Big"), access, [&](const QVariantList &batch) { handed += batch.size(); }, &rest, &error, &cut, limit));
    EXPECT_EQ(handed + rest.size(), limit);
    EXPECT_TRUE(cut);
}

// The top lists the first components that hold the structure's folder; the
// database folders and the backup's own copies beside them are not listed,
// nor a first component that is a link. One component reads its fixed folder.
TEST_F(TempStructure, TheTopListsTheFirstComponentsAndAFolderReachedThroughALinkIsRefused)
{
    addFile(QStringLiteral("Users/ann/a.txt"), 1);
    addFile(QStringLiteral("Volumes/Disk/b.txt"), 2);
    addFile(QStringLiteral("top.txt"), 3);
    QDir().mkpath(base + QStringLiteral("/LDBNEW/Mac/6D8E774E749"));
    QDir().mkpath(base + QStringLiteral("/Mac/1234"));
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere + QStringLiteral("/6D8E774E749/secret"));
    ASSERT_TRUE(QFile::link(elsewhere, base + QStringLiteral("/Linked")));
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/6D8E774E749"), base + QStringLiteral("/Users/6D8E774E749/inner")));
    handOver();

    // "top.txt" holds a file where the fixed folder would be.
    EXPECT_EQ(namesOf(listing(QString())), (QStringList{QStringLiteral("Users:D"), QStringLiteral("Volumes:D")}));
    EXPECT_EQ(namesOf(listing(QStringLiteral("Users"))), (QStringList{QStringLiteral("ann:D")}));
    EXPECT_EQ(namesOf(listing(QStringLiteral("Volumes/Disk"))), (QStringList{QStringLiteral("b.txt:F")}));
    for (const char *refused : {"Linked", "Users/inner", "Users/../Linked", "Nothing"}) {
        bool read = true;
        EXPECT_TRUE(listing(QLatin1String(refused), nullptr, &read).isEmpty()) << refused;
        EXPECT_FALSE(read) << refused;
    }
}

// The search's key is split at "%", a star stands for any text, and the
// item path is what a part is looked for in (letter case aside), never the
// drive's own path or the fixed folder.
TEST_F(TempStructure, TheSearchFindsTheFilesWhosePathHoldsAPartOfTheKey)
{
    addFile(QStringLiteral("Users/ann/Docs/plan.txt"), 10);
    addFile(QStringLiteral("Users/ann/Docs/Deep/notes.md"), 20);
    addFile(QStringLiteral("Users/ann/Music/song.mp3"), 30);
    addFile(QStringLiteral("Volumes/Disk/PLAN-b.txt"), 40);
    handOver();
    const struct
    {
        const char *key;
        const char *folder;
        QStringList found;
    } cases[] = {
        {"plan", "", {"/Users/ann/Docs/plan.txt:", "/Volumes/Disk/PLAN-b.txt:"}},
        {"plan%notes", "", {"/Users/ann/Docs/Deep/notes.md:", "/Users/ann/Docs/plan.txt:", "/Volumes/Disk/PLAN-b.txt:"}},
        {"*", "Users/ann/Docs", {"/Users/ann/Docs/Deep/notes.md:", "/Users/ann/Docs/plan.txt:"}},
        {"%", "Users/ann/Music", {"/Users/ann/Music/song.mp3:"}},
        {"*.mp*", "", {"/Users/ann/Music/song.mp3:"}},
        {"Docs", "", {"/Users/ann/Docs/Deep/notes.md:", "/Users/ann/Docs/plan.txt:"}},
        {"6D8E774E749", "", {}},
        {"KavoraLocal", "", {}},
    };
    for (const auto &c : cases) {
        QVariantList hits;
        QString error;
        ASSERT_TRUE(LTS::performSearchUsingTempFolderStructure(base, QLatin1String(c.key), QLatin1String(c.folder), access, 100,
                                                               &hits, &error))
            << c.key << error.toStdString();
        EXPECT_EQ(namesOf(hits, "FileName"), c.found) << c.key << " in " << c.folder;
    }
    QVariantList cut;
    QString error;
    ASSERT_TRUE(LTS::performSearchUsingTempFolderStructure(base, QStringLiteral("*"), QString(), access, 2, &cut, &error));
    EXPECT_EQ(cut.size(), 3) << "one past the bound tells of the cut";
    EXPECT_FALSE(LTS::performSearchUsingTempFolderStructure(base, QStringLiteral("*"), QStringLiteral("Users/../.."), access, 100,
                                                            &cut, &error));
}

TEST_F(TempStructure, AFoldersSizeIsTheSumOfItsFilesListsAndTheStructureWithoutItFails)
{
    addFile(QStringLiteral("Users/ann/Docs/plan.txt"), 10);
    addFile(QStringLiteral("Users/ann/Docs/Deep/notes.md"), 20);
    addFile(QStringLiteral("Volumes/Disk/b.txt"), 4000000000LL);
    writeRaw(QStringLiteral("Users/ann/Docs/broken.txt"), "<plist><dict><key>Filesize</key><integer>-5</integer></dict></plist>");
    handOver();
    const struct
    {
        const char *path;
        const char *status;
        qint64 bytes;
        qint64 files;
    } cases[] = {
        {"Users/ann/Docs", "Success", 30, 2},
        {"Users/ann/Docs/Deep", "Success", 20, 1},
        {"", "Success", 4000000030LL, 3},
        {"Users/ann/Nothing", "Failure", 0, 0},
    };
    for (const auto &c : cases) {
        const QVariantMap size = LTS::calculateFolderSize(base, QLatin1String(c.path), access);
        EXPECT_EQ(size.value(QStringLiteral("Status")).toString(), QLatin1String(c.status)) << c.path;
        EXPECT_EQ(size.value(QStringLiteral("fileSize")).toLongLong(), c.bytes) << c.path;
        EXPECT_EQ(size.value(QStringLiteral("FileCount")).toLongLong(), c.files) << c.path;
    }
}

// A folder of the structure she cannot read (a drive written on another
// computer, whose user owns it 0700) is no empty folder: its listing fails,
// and a size over it fails and says how many folders were not read.
TEST_F(TempStructure, AFolderSheCannotReadFailsItsListingAndTheSizeAndTheSearchOverIt)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "another owner needs root";
    addFile(QStringLiteral("Users/ann/a.txt"), 10);
    addFile(QStringLiteral("Users/ann/Locked/b.txt"), 1000);
    handOver();
    const QString locked = LTS::getMPCNameForFolder(base, QStringLiteral("Users/ann/Locked"));
    ASSERT_EQ(::chown(QFile::encodeName(locked).constData(), 54321, 54321), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0700), 0);

    bool read = true;
    EXPECT_TRUE(listing(QStringLiteral("Users/ann/Locked"), nullptr, &read).isEmpty());
    EXPECT_FALSE(read) << "an unreadable folder listed as empty";
    EXPECT_EQ(namesOf(listing(QStringLiteral("Users/ann"), nullptr, &read)),
              (QStringList{QStringLiteral("Locked:D"), QStringLiteral("a.txt:F")}));
    EXPECT_TRUE(read) << "the folder above it lists as ever";
    for (const char *path : {"Users/ann", "Users/ann/Locked", ""}) {
        const QVariantMap size = LTS::calculateFolderSize(base, QLatin1String(path), access);
        EXPECT_EQ(size.value(QStringLiteral("Status")).toString(), QStringLiteral("Failure")) << path;
        EXPECT_EQ(size.value(QStringLiteral("Unread")).toInt(), 1) << path;
        QVariantList hits;
        QString error;
        EXPECT_FALSE(LTS::performSearchUsingTempFolderStructure(base, QStringLiteral("*"), QLatin1String(path), access, 100,
                                                                &hits, &error))
            << "a search without a folder answered as whole, in " << path;
        EXPECT_TRUE(error.contains(QStringLiteral("cannot be read"))) << error.toStdString();
    }
}

// The structure is hers (root reads it with her rights, her folders its one
// other owner); a drive folder of another user's on the way makes a second
// one, and root reads through no second. No list is read, and the listing,
// the search and the size say so and why; before, they answered as if the
// folder held no files.
TEST_F(TempStructure, ListsBehindASecondOtherOwnerAreRefusedAndTheAnswerSaysWhy)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "other owners need root";
    // Two lists of one folder: the second is refused as the first, though
    // its folder is not opened again.
    addFile(QStringLiteral("Users/ann/a.txt"), 10);
    addFile(QStringLiteral("Users/ann/b.txt"), 20);
    handOver();
    const QByteArray drive = QFile::encodeName(root.filePath(QStringLiteral("drive")));
    ASSERT_EQ(::chown(drive.constData(), 54321, 54321), 0);
    const QString why = QStringLiteral("2 file lists of the drive's folder structure were not read: a folder on their way or a list belongs to a second user");

    QVariantList rest;
    QString error;
    EXPECT_FALSE(LTS::readDataFromTempStructureAsDBConnectionFailed(base, QStringLiteral("Users/ann"), access, {}, &rest, &error));
    EXPECT_TRUE(error.startsWith(why)) << error.toStdString();
    QVariantList hits;
    error.clear();
    EXPECT_FALSE(LTS::performSearchUsingTempFolderStructure(base, QStringLiteral("%"), QString(), access, 10, &hits, &error));
    EXPECT_TRUE(error.startsWith(why)) << error.toStdString();
    const QVariantMap size = LTS::calculateFolderSize(base, QStringLiteral("Users/ann"), access);
    EXPECT_EQ(size.value(QStringLiteral("Status")).toString(), QStringLiteral("Failure"));
    EXPECT_EQ(size.value(QStringLiteral("Refused")).toInt(), 2);
    EXPECT_TRUE(size.value(QStringLiteral("ErrorMssg")).toString().startsWith(why)) << size.value(QStringLiteral("ErrorMssg")).toString().toStdString();

    // Hers alone, it is read through as before.
    ASSERT_EQ(::chown(drive.constData(), user.uid, user.gid), 0);
    error.clear();
    EXPECT_TRUE(LTS::readDataFromTempStructureAsDBConnectionFailed(base, QStringLiteral("Users/ann"), access, {}, &rest, &error))
        << error.toStdString();
    EXPECT_EQ(namesOf(rest), (QStringList{QStringLiteral("a.txt:F"), QStringLiteral("b.txt:F")}));
}

// The top is bounded as any folder's listing, handed over in the same
// batches, and says when it was cut.
TEST_F(TempStructure, TheTopIsListedInBatchesToItsBoundAndSaysItWasCut)
{
    for (int i = 0; i < 45; ++i)
        addFile(QStringLiteral("C%1/a.txt").arg(i), 1);
    handOver();
    const struct
    {
        int limit;
        QList<int> batches;
        bool cut;
    } cases[] = {
        {45, {20, 20, 5}, false},
        {30, {20, 10}, true},
        {5, {5}, true},
    };
    for (const auto &c : cases) {
        QList<int> batches;
        QVariantList rest;
        QString error;
        bool cut = false;
        ASSERT_TRUE(LTS::readDataFromTempStructureAsDBConnectionFailed(
            base, QString(), access, [&](const QVariantList &batch) { batches.append(int(batch.size())); }, &rest, &error, &cut,
            c.limit))
            << c.limit;
        batches.append(int(rest.size()));
        EXPECT_EQ(batches, c.batches) << c.limit;
        EXPECT_EQ(cut, c.cut) << c.limit;
    }
    // The folders that hold no structure are bounded too: each is looked
    // beneath, and the drive's folder is outside input.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(QDir(base).mkpath(QStringLiteral("Other%1").arg(i)));
    QVariantList rest;
    QString error;
    bool cut = false;
    ASSERT_TRUE(LTS::readDataFromTempStructureAsDBConnectionFailed(base, QString(), access, [](const QVariantList &) {}, &rest,
                                                                   &error, &cut, 45));
    EXPECT_TRUE(cut) << "50 folders beside the 45 passed over without bound";
}

// A list whose date is out of any calendar's range (or no number at all)
// is no file's list: its cast to seconds would be undefined.
TEST_F(TempStructure, AListWhoseDateIsOutOfRangeIsLeftOut)
{
    addFile(QStringLiteral("Users/ann/ok.txt"), 1);
    for (const char *date : {"1e300", "-1e300", "nan", "inf"})
        writeRaw(QStringLiteral("Users/ann/%1.txt").arg(QLatin1String(date)),
                 QByteArray("<plist><dict><key>FileModificationDate</key><real>") + date
                     + "</real><key>Filesize</key><integer>7</integer></dict></plist>");
    handOver();
    EXPECT_EQ(namesOf(listing(QStringLiteral("Users/ann"))), (QStringList{QStringLiteral("ok.txt:F")}));
}

// The controlling terminal of the calling process, from /proc (0: none).
int controllingTerminal()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // After the name: state, parent, group, session, terminal.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 4 ? fields.at(4).toInt() : -1;
}

// The test's own process, run again as a session leader with no terminal
// (as the daemon is): it plants her terminal and walks.
constexpr const char *kLeaderRole = "KAVORA_TEST_TERMINAL_LEADER";

// She swaps a folder of the structure for a link to /dev/pts while it is
// walked, with a file named after a terminal she holds: the reading process
// must never open it, or her hang-up would stop it. The walk runs in a new
// process of this program (a fork of a process with threads could not run
// the daemon's queues).
TEST_F(TempStructure, AFolderSwappedForALinkToHerTerminalWhileItIsWalkedIsNeverOpened)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "her terminal and her rights need root";
    if (!qEnvironmentVariableIsSet(kLeaderRole)) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setsid();
            ::setenv(kLeaderRole, "1", 1);
            const QByteArray filter = "--gtest_filter=" + QByteArray(::testing::UnitTest::GetInstance()->current_test_suite()->name())
                + '.' + ::testing::UnitTest::GetInstance()->current_test_info()->name();
            ::execl("/proc/self/exe", "EnumerationWalkerTest", filter.constData(), static_cast<char *>(nullptr));
            ::_exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the walk opened her terminal, or the run as leader failed";
        return;
    }
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QByteArray slave = ::ptsname(master);
    ASSERT_EQ(::chown(slave.constData(), user.uid, user.gid), 0);
    const QString users = LTS::getMPCNameForFolder(base, QStringLiteral("Users"));
    const int kFolders = 100;
    for (int i = 0; i < kFolders; ++i) {
        addFile(QStringLiteral("Users/x%1/%2").arg(i).arg(QFileInfo(QString::fromLatin1(slave)).fileName()), 1);
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/pts"), users + QStringLiteral("/L%1").arg(i)));
    }
    handOver();
    ASSERT_EQ(controllingTerminal(), 0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop)
            for (int i = 0; i < kFolders; ++i)
                ::syscall(SYS_renameat2, AT_FDCWD, QFile::encodeName(users + QStringLiteral("/x%1").arg(i)).constData(),
                          AT_FDCWD, QFile::encodeName(users + QStringLiteral("/L%1").arg(i)).constData(), RENAME_EXCHANGE);
    });
    int rounds = 0;
    for (; rounds < 1500 && controllingTerminal() == 0; ++rounds)
        LTS::calculateFolderSize(base, QStringLiteral("Users"), access);
    stop = true;
    swapper.join();
    EXPECT_EQ(controllingTerminal(), 0) << "her terminal became the walker's after " << rounds << " walks";
    ::close(master);
}

} // namespace
