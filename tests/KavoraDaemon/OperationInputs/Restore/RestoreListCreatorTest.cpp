// The restore list creator: restore sets into numbered input lists, with and
// without the stand-in storage tool's search.
#include "tests/KavoraDaemon/OperationInputs/Restore/FakeRestoreManager.h"
#include "KavoraDaemon/OperationInputs/KavoraLocalRestoreDatabase.h"
#include "KavoraDaemon/OperationInputs/KavoraRestorePaths.h"
#include "KavoraDaemon/OperationInputs/KavoraRestoreProcessesFilesCreator.h"
#include "KavoraDaemon/OperationInputs/KavoraRestoreSearchController.h"
#include "tests/Support/QtPrinters.h"
#include "tests/KavoraDaemon/OperationInputs/Restore/RestoreTestSupport.h"

#include "Platform/KVProfileAccess.h"

#include <QDir>
#include <atomic>

#include <sys/fsuid.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// First line of a list whose other lines are whole paths. Lists made from a searched folder start
// with that folder's parent, with // for a local restore, or with the searched snapshot folder on
// an older account.
const QString kMarker = QStringLiteral("$$$$$$$$$$$$$$###############");

// An item as ticked for restore. Its size is a number under fileSize, whereas a search record
// below carries text under FileSize; the two keys differ in case and must not be mixed up.
QVariantMap entry(const QString &name, bool folder = false, qint64 size = 0)
{
    return {{QStringLiteral("FileName"), name},
            {QStringLiteral("FileType"), folder ? QStringLiteral("Folder") : QStringLiteral("File")},
            {QStringLiteral("fileSize"), size}};
}

QVariantMap record(const QString &name, const QString &version = QString(), const QString &size = QStringLiteral("1"))
{
    QVariantMap result{{QStringLiteral("FileName"), name}, {QStringLiteral("FileSize"), size}};
    // Without a version the key is left out altogether, rather than stored as an empty text.
    if (!version.isEmpty())
        result.insert(QStringLiteral("VersionInfo"), version);
    return result;
}

QStringList numberedPaths(int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths << QStringLiteral("/p/%1").arg(i);
    return paths;
}

// Joins a creator to a FakeRestoreManager over a temporary home. Tests either call the creator's
// steps directly and look at the lists at once, or load a set and wait with runToCompletion for a
// search to end.
class RestoreListCreatorTest : public ::testing::Test
{
protected:
    // folder is built from root, and manager from both, so the order of the member declarations
    // below matters. The folder keeps its closing slash, as the manager appends list names to it.
    RestoreListCreatorTest()
        : folder(root.home() + QStringLiteral("/.local/share/kavora/alice/Operation/Restore/")),
          manager(folder, root.userData())
    {
        root.makeUserFolder(folder);
        creator->setDelegate(&manager);
        creator->setUserName(QStringLiteral("alice"));
        creator->setProfileName(QStringLiteral("alice"));
        creator->setPathForOperationFolder(folder);
        creator->setCluPath(RestoreTestRoot::stovaPath());
        creator->setSearchProcessTimingMsecs(20);
    }

    void load(const QVariantList &entries) { creator->setRestorSetWithFetchedDetailsOrFiles(QVariant(), entries); }
    // Also returns true when a file error was reported, because a failed search may end without a
    // completion. Callers therefore check afterwards which of the two they got.
    bool runToCompletion()
    {
        creator->startProcessFileCreation();
        return spinUntil([this] { return manager.completed() || !manager.fileErrors().isEmpty(); });
    }

    RestoreTestRoot root;
    QString folder;
    FakeRestoreManager manager;
    std::shared_ptr<KavoraRestoreProcessesFilesCreator> creator = std::make_shared<KavoraRestoreProcessesFilesCreator>();
};

} // namespace

TEST_F(RestoreListCreatorTest, OnlineFilesWithoutFoldersGoIntoTwoListsAtOnce)
{
    // No folder means no search: the lists and the completion are there as soon as
    // startProcessFileCreation returns, without waiting. The files are dealt out in turn, f0 and
    // f2 to the first list and f1 to the second.
    load({entry(QStringLiteral("/d/f0"), false, 10), entry(QStringLiteral("/d/f1"), false, 20),
          entry(QStringLiteral("/d/f2"), false, 30)});
    creator->startProcessFileCreation();

    const auto lists = manager.lists();
    ASSERT_EQ(lists.size(), 2);
    EXPECT_EQ(lists.at(0).lines, (QStringList{kMarker, QStringLiteral("/d/f0"), QStringLiteral("/d/f2")}));
    EXPECT_EQ(lists.at(1).lines, (QStringList{kMarker, QStringLiteral("/d/f1")}));
    ASSERT_EQ(manager.completions().size(), 1);
    const QVariantMap done = manager.completions().constFirst();
    EXPECT_EQ(done.value(QStringLiteral("totalFilesConsidered")).toULongLong(), 3u);
    EXPECT_EQ(done.value(QStringLiteral("totalFileSizeConsidered")).toULongLong(), 60u);
    EXPECT_FALSE(done.contains(QStringLiteral("errorData")));
    EXPECT_EQ(creator->searchController()->FileCount(), 0);
    EXPECT_FALSE(creator->searchController()->isRunning());
    EXPECT_EQ(manager.operation->operationSet(),
              (QStringList{QStringLiteral("/d/f0"), QStringLiteral("/d/f1"), QStringLiteral("/d/f2")}));
}

TEST_F(RestoreListCreatorTest, ListsCloseAtAThousandLines)
{
    struct Case
    {
        int paths;
        QList<int> lineCounts;
    };
    // A list is full at 1000 lines, its first line and 999 paths. 1998 paths fill two lists; 999
    // are dealt as 500 and 499, giving 501 and 500 lines; 2001 leave 3 paths after two full lists,
    // dealt as 2 and 1, giving 3 and 2 lines.
    for (const Case &split : {Case{1998, {1000, 1000}}, Case{999, {501, 500}}, Case{2001, {1000, 1000, 3, 2}}}) {
        FakeRestoreManager fresh(folder, root.userData());
        auto splitter = std::make_shared<KavoraRestoreProcessesFilesCreator>();
        splitter->setDelegate(&fresh);
        splitter->setPathForOperationFolder(folder);
        splitter->setProfileName(QStringLiteral("alice"));
        splitter->splitFileListWithFilesArray(QStringList{kMarker} + numberedPaths(split.paths), false);
        QList<int> counts;
        for (const auto &list : fresh.lists())
            counts << int(list.lines.size());
        EXPECT_EQ(counts, split.lineCounts) << split.paths;
        EXPECT_EQ(fresh.lists().constFirst().lines.value(2), QStringLiteral("/p/2")) << "even paths go to the first list";
    }
}

// A large search result reaches the creator in the search's pieces: every
// piece fills whole lists, with no short list between them (each list is a
// run of the storage tool).
TEST_F(RestoreListCreatorTest, ResultsInTheSearchsPiecesFillWholeLists)
{
    // The records are handed over directly and the search's end is not told, so the lists counted
    // below were written while pieces were still arriving.
    creator->setCurrentPathForSearch(QStringLiteral("/d"));
    const qsizetype piece = KavoraRestoreSearchController::kLinesPerHandOver;
    for (int round = 0; round < 3; ++round) {
        QVariantList records;
        for (qsizetype i = 0; i < piece; ++i)
            records << record(QStringLiteral("/d/f%1-%2").arg(round).arg(i));
        creator->searchDidReceiveData(records, nullptr);
    }
    const auto lists = manager.lists();
    // A full list holds 999 paths beside its first line and lists are filled in pairs, so a piece
    // of 1998 leaves no rest. A kLinesPerHandOver that does not divide this way can bring short or
    // delayed lists.
    ASSERT_EQ(lists.size(), 3 * piece / 999);
    for (const auto &list : lists)
        EXPECT_EQ(list.lines.size(), 1000);
}

TEST_F(RestoreListCreatorTest, FoundPathsAreRelativeToTheSearchedFoldersParent)
{
    // The first line is the searched folder's parent, /Users/a, and the path line is the folder's
    // own name plus the rest: /Docs/ and /x/y.txt, with the double slash kept. A single path makes
    // one list; an empty second one is not written.
    creator->setCurrentPathForSearch(QStringLiteral("/Users/a/Docs"));
    creator->splitFileListWithFilesArray({QStringLiteral("/Users/a/Docs/x/y.txt")}, false);

    ASSERT_EQ(manager.lists().size(), 1);
    EXPECT_EQ(manager.lists().constFirst().lines, (QStringList{QStringLiteral("/Users/a"), QStringLiteral("/Docs//x/y.txt")}));
}

// Each file is asked for as the version it had that many versions back,
// however many versions it has; one unchanged since comes as it is.
TEST_F(RestoreListCreatorTest, FolderVersionRestoreNamesTheVersionEachFileHadThen)
{
    manager.operation->setOperationDetailedType(6);
    // The version asked for is the file's version less 3, padded to three digits: 12 gives 009, 13
    // gives 010, 33 gives 030, 40 gives 037. For /f/c 3 - 3 is 0, so no suffix is added and the
    // file comes as it stands.
    creator->setVersionForRestore(3);
    creator->setCurrentPathForSearch(QStringLiteral("/f"));
    creator->searchDidReceiveData({record(QStringLiteral("/f/a"), QStringLiteral("12")),
                                   record(QStringLiteral("/f/b"), QStringLiteral("13")),
                                   record(QStringLiteral("/f/c"), QStringLiteral("3")),
                                   record(QStringLiteral("/f/d"), QStringLiteral("33")),
                                   record(QStringLiteral("/f/e"), QStringLiteral("40"))},
                                  nullptr);

    EXPECT_EQ(creator->searchedFilePath(),
              (QStringList{QStringLiteral("/f/a_TRVER009"), QStringLiteral("/f/b_TRVER010"), QStringLiteral("/f/c"),
                           QStringLiteral("/f/d_TRVER030"), QStringLiteral("/f/e_TRVER037")}));
}

// The files ticked in a snapshot are asked for as the version the snapshot
// showed; a file whose version is no number cannot be, and is refused rather
// than restored as it stands now.
TEST_F(RestoreListCreatorTest, SnapshotFilesAreListedByTheirShownVersion)
{
    manager.operation->setOperationDetailedType(5);
    const auto versioned = [](const char *name, const QVariant &version) {
        QVariantMap file = entry(QLatin1String(name), false, 4);
        // An invalid version leaves the key out, as for /s/d, which is then listed by its plain
        // path. The null string of /s/f is still a valid variant, so its key is set, and the file
        // is refused like /s/e with its x.
        if (version.isValid())
            file.insert(QStringLiteral("fileVersion"), version);
        return QVariant(file);
    };
    load({versioned("/s/a", QStringLiteral("3")), versioned("/s/b", QStringLiteral("12")), versioned("/s/c", 123),
          versioned("/s/d", QVariant()), versioned("/s/e", QStringLiteral("x")), versioned("/s/f", QString())});
    creator->startProcessFileCreation();

    // Sorted because the files are dealt out over two lists, which changes their order. The
    // refusals below come in the order of the set.
    QStringList listed = manager.listedPaths();
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("/s/a_TRVER003"), QStringLiteral("/s/b_TRVER012"),
                                   QStringLiteral("/s/c_TRVER123"), QStringLiteral("/s/d")}));
    const QStringList refused = manager.refused();
    ASSERT_EQ(refused.size(), 2) << qPrintable(refused.join(QLatin1Char('\n')));
    EXPECT_TRUE(refused.at(0).startsWith(QStringLiteral("/s/e | "))) << qPrintable(refused.at(0));
    EXPECT_TRUE(refused.at(1).startsWith(QStringLiteral("/s/f | "))) << qPrintable(refused.at(1));
}

TEST_F(RestoreListCreatorTest, SingleFileVersionRestoreWritesOneVersionedLine)
{
    // Versions of one, two and three digits show the padding: 7 becomes 007, 42 becomes 042, and
    // 123 stays.
    for (const auto &[version, line] : {std::pair{7, "/d/report.txt_TRVER007"}, std::pair{42, "/d/report.txt_TRVER042"},
                                        std::pair{123, "/d/report.txt_TRVER123"}}) {
        FakeRestoreManager fresh(folder, root.userData());
        fresh.operation->setOperationDetailedType(6);
        auto model = std::make_shared<KavoraVersionRestoreModel>();
        model->setVersionRestoreType(1);
        model->setFileName(QStringLiteral("/d/report.txt"));
        model->setVersion(version);
        model->SetSizeinBytes(1234.0);
        fresh.operation->setVersionModel(model);
        auto single = std::make_shared<KavoraRestoreProcessesFilesCreator>();
        single->setDelegate(&fresh);
        single->setPathForOperationFolder(folder);
        single->setProfileName(QStringLiteral("alice"));
        // The set stays empty: path, version and size come from the version model alone.
        single->setRestorSetWithFetchedDetailsOrFiles(QVariant(), QVariantList());
        single->startProcessFileCreation();

        ASSERT_EQ(fresh.lists().size(), 1);
        // This list is the path line alone, without a marker before it; listedPaths(), which drops
        // the first line, would return nothing for it.
        EXPECT_EQ(fresh.lists().constFirst().lines, QStringList{QLatin1String(line)});
        ASSERT_EQ(fresh.completions().size(), 1);
        EXPECT_EQ(fresh.completions().constFirst().value(QStringLiteral("totalFilesConsidered")).toULongLong(), 1u);
        EXPECT_EQ(fresh.completions().constFirst().value(QStringLiteral("totalFileSizeConsidered")).toULongLong(), 1234u);
    }
}

TEST_F(RestoreListCreatorTest, OlderAccountListsNeverMixSnapshots)
{
    manager.operation->setServerType(3);
    creator->setCurrentPathForSearch(QStringLiteral("/BackUp_nightly.3_x"));
    // a and b are dealt to two lists of the same snapshot. c belongs to snapshot 4 and /plain to
    // none, so they get lists of their own: the last line names one snapshot, or * for live files,
    // for the whole list.
    creator->splitFileListWithFilesArray({QStringLiteral("/BackUp_nightly.3_x/a"), QStringLiteral("/BackUp_nightly.3_x/b"),
                                          QStringLiteral("/BackUp_nightly.4_y/c"), QStringLiteral("/plain")},
                                         false);

    QList<QStringList> lines;
    for (const auto &list : manager.lists())
        lines << list.lines;
    const QString root = QStringLiteral("/BackUp_nightly.3_x");
    // The snapshot's folder is cut from c as well, although the first line of its list still names
    // the searched folder.
    EXPECT_EQ(lines, (QList<QStringList>{{root, QStringLiteral("/a"), QStringLiteral("3")},
                                         {root, QStringLiteral("/b"), QStringLiteral("3")},
                                         {root, QStringLiteral("/c"), QStringLiteral("4")},
                                         {root, QStringLiteral("/plain"), QStringLiteral("*")}}));
}

// Files ticked one by one on an older account are restored by their whole
// paths; those of a nightly snapshot still come from the snapshot's
// module: a list never mixes them with live files or another snapshot.
TEST_F(RestoreListCreatorTest, OlderAccountFilesTickedInASnapshotKeepTheSnapshotsVersion)
{
    manager.operation->setServerType(3);
    // A live file stands between two snapshots, so that each change has to start a new list.
    // /BackUp_nightly.3_x/mac/d/a loses its snapshot folder and becomes /mac/d/a, with 3 as the
    // last line.
    load({entry(QStringLiteral("/BackUp_nightly.3_x/mac/d/a"), false), entry(QStringLiteral("/mac/d/live"), false),
          entry(QStringLiteral("/BackUp_nightly.4_y/mac/d/b"), false)});
    creator->startProcessFileCreation();

    QList<QStringList> lines;
    for (const auto &list : manager.lists())
        lines << list.lines;
    EXPECT_EQ(lines, (QList<QStringList>{{kMarker, QStringLiteral("/mac/d/a"), QStringLiteral("3")},
                                         {kMarker, QStringLiteral("/mac/d/live"), QStringLiteral("*")},
                                         {kMarker, QStringLiteral("/mac/d/b"), QStringLiteral("4")}}));
}

// An older-account set restored into the folder all its items came from
// goes back into their places; any other destination keeps the computer's
// folder and the whole paths.
TEST_F(RestoreListCreatorTest, OlderAccountSetRestoredIntoTheFolderItCameFromGoesBackInPlace)
{
    const QString place = QStringLiteral("/home/alice/data");
    struct Case
    {
        int serverType;
        QString destination;
        QVariantList entries;
        bool inPlace;
    };
    const QVariantList both = {entry(QStringLiteral("/mac/home/alice/data/Docs"), true),
                               entry(QStringLiteral("/mac/home/alice/data/n.txt"))};
    const QVariantList snapshot = {entry(QStringLiteral("/BackUp_nightly.3_x/mac/home/alice/data/Docs/"), true)};
    const QVariantList mixed = {entry(QStringLiteral("/mac/home/alice/data/Docs"), true),
                                entry(QStringLiteral("/mac/home/alice/other/n.txt"))};
    // In place needs server type 3 and a destination that is the parent folder of every item, once
    // the computer's folder and a snapshot's folder before it are taken off. Closing slashes make
    // no difference. It fails for the mixed set, whose n.txt comes from /home/alice/other, for
    // /home/alice, which is further up, and for server type 0.
    for (const Case &c : {Case{3, place, both, true}, Case{3, place + QLatin1Char('/'), snapshot, true},
                          Case{3, place, mixed, false}, Case{3, QStringLiteral("/home/alice"), both, false},
                          Case{0, place, both, false}}) {
        FakeRestoreManager fresh(folder, root.userData());
        fresh.operation->setServerType(c.serverType);
        // Server type and destination are set before the set is loaded, because loading decides
        // whether the restore goes in place.
        fresh.operation->setRestoreDestinationPath(c.destination);
        auto other = std::make_shared<KavoraRestoreProcessesFilesCreator>();
        other->setDelegate(&fresh);
        other->setPathForOperationFolder(folder);
        other->setProfileName(QStringLiteral("alice"));
        other->setRestorSetWithFetchedDetailsOrFiles(QVariant(), c.entries);
        EXPECT_EQ(fresh.operation->restoresInOriginalPlace(), c.inPlace) << c.destination.toStdString();
        if (c.serverType != 3)
            continue;
        other->setCurrentPathForSearch(QStringLiteral("/mac/home/alice/data/Docs"));
        other->splitFileListWithFilesArray({QStringLiteral("/mac/home/alice/data/Docs/x y/f.txt")}, false);
        ASSERT_EQ(fresh.lists().size(), 1);
        // In place, a ./ is put between the folder restored into and the item below it; elsewhere
        // the whole path is kept as it is.
        EXPECT_EQ(fresh.lists().constFirst().lines.value(1),
                  c.inPlace ? QStringLiteral("/mac/home/alice/data/./Docs/x y/f.txt")
                            : QStringLiteral("/mac/home/alice/data/Docs/x y/f.txt"));
    }
}

TEST_F(RestoreListCreatorTest, NamesThatWouldLeaveTheDestinationAreRefused)
{
    const QString searched = QStringLiteral("/home/alice/data/tree");
    creator->setCurrentPathForSearch(searched);
    // The folder is left in three ways: by another path, by .. and by a name that merely begins
    // like the folder (treeX against tree), so the compare has to stop at a slash. A line break is
    // refused because a list holds one path per line, and this name would become two.
    creator->searchDidReceiveData({record(searched + QStringLiteral("/ok.txt")), record(QStringLiteral("/etc/passwd")),
                                   record(searched + QStringLiteral("/../../../etc/shadow")),
                                   record(QStringLiteral("/home/alice/data/treeX/other")),
                                   record(searched + QStringLiteral("/line\nbreak"))},
                                  nullptr);

    EXPECT_EQ(creator->searchedFilePath(), QStringList{searched + QStringLiteral("/ok.txt")});
    const QStringList refused = manager.refused();
    ASSERT_EQ(refused.size(), 4);
    EXPECT_TRUE(refused.at(0).startsWith(QStringLiteral("/etc/passwd | ")));
    EXPECT_TRUE(refused.at(0).contains(QStringLiteral("out of the restore destination")));
    EXPECT_TRUE(refused.at(1).contains(QStringLiteral("\"..\"")));
    EXPECT_TRUE(refused.at(3).contains(QStringLiteral("line break")));
    EXPECT_EQ(creator->totalFilesConsidered(), 1u);
}

TEST_F(RestoreListCreatorTest, RestoreSetItemsWithDotDotAreRefusedBeforeAnySearch)
{
    // Loading alone refuses the item: nothing is started in this test. /d/ok stays in the file
    // set.
    load({entry(QStringLiteral("/d/../.."), true), entry(QStringLiteral("/d/ok"), false, 4)});

    EXPECT_EQ(creator->folderRestoreSet(), QStringList());
    EXPECT_EQ(creator->fileRestoreSet(), (QVariantList{QStringLiteral("/d/ok")}));
    ASSERT_EQ(manager.refused().size(), 1);
    EXPECT_TRUE(manager.refused().constFirst().startsWith(QStringLiteral("/d/../.. | ")));
}

TEST_F(RestoreListCreatorTest, StopDuringASplitWritesNoFurtherListAndIgnoresLaterRecords)
{
    // The stop comes from inside the report of the first list, in the middle of the split. 3000
    // paths are enough for two full lists and two short ones, but after the stop the other three
    // must not be written.
    manager.onList = [this](const FakeRestoreManager::List &) { creator->stopProcessFileCreation(); };
    creator->splitFileListWithFilesArray(QStringList{kMarker} + numberedPaths(3000), false);
    EXPECT_EQ(manager.lists().size(), 1);

    creator->setCurrentPathForSearch(QStringLiteral("/p"));
    // Records that arrive after a stop are dropped. The cancel that follows completes without
    // error data, so that a stop does not look like a failure.
    creator->searchDidReceiveData({record(QStringLiteral("/p/late"))}, nullptr);
    EXPECT_TRUE(creator->searchedFilePath().isEmpty());
    creator->searchDidCancel(nullptr);
    ASSERT_EQ(manager.completions().size(), 1);
    EXPECT_FALSE(manager.completions().constFirst().contains(QStringLiteral("errorData")));
}

// A deduplicated account's drive keeps each computer's backup and database
// in a folder named after the computer, and the restore page names what it
// restores by it. A name whose first folder is a computer the drive keeps a
// database of stays; any other is one of this computer's (a server root in
// front of a name once gave "/SR//a/b", which names nothing on the drive).
TEST_F(RestoreListCreatorTest, LocalDeduplicatedRestoreSetIsPutBelowAComputersFolder)
{
    manager.operation->setOperationType(3);
    manager.operation->setOperationDetailedType(10);
    manager.operation->setServerType(1);
    manager.user->setServerRoot(QStringLiteral("/SR"));
    manager.user->setMpcName(QStringLiteral("vm"));
    const QString drive = root.makeUserFolder(root.path(QStringLiteral("media/disk")));
    manager.paths.setDestinationDrive(drive);
    // These folders are what makes vm and Study known as computers of this drive.
    for (const QString &computer : {QStringLiteral("vm"), QStringLiteral("Study")})
        root.makeUserFolder(QStringLiteral("%1/KavoraLocal/%2/LDBNEW/%3").arg(drive, manager.user->userName(), computer));
    // Worked through: / becomes /vm, /Study/x and /vm/a/b stay, /a/b becomes /vm/a/b, and /SR/x
    // becomes /vm/SR/x, since the server root is treated like an ordinary folder. The two equal
    // results are both kept.
    load({entry(QStringLiteral("/"), true), entry(QStringLiteral("/Study/x")), entry(QStringLiteral("/vm/a/b")),
          entry(QStringLiteral("/a/b")), entry(QStringLiteral("/SR/x"))});

    EXPECT_EQ(manager.operation->operationSet(),
              (QStringList{QStringLiteral("/vm"), QStringLiteral("/Study/x"), QStringLiteral("/vm/a/b"), QStringLiteral("/vm/a/b"),
                           QStringLiteral("/vm/SR/x")}));
}

// ================= local restores through the destination's database

namespace {

// A value that counts its living copies: a row that carries one is alive
// for as long as anything still holds the row.
struct CountedRow
{
    CountedRow() { ++living; }
    CountedRow(const CountedRow &) { ++living; }
    // Assignment makes and destroys no object, so the count stays as it is; the copy constructor
    // has to count.
    CountedRow &operator=(const CountedRow &) = default;
    ~CountedRow() { --living; }
    // Shared by the tests that count rows, so each of them has to end at 0. Atomic, because rows
    // may be made and dropped on different threads.
    static inline std::atomic<qsizetype> living = 0;
};

} // namespace

// The macro specialises a Qt template and has to stand at global scope, which is why the unnamed
// namespace is closed before it and opened again after.
Q_DECLARE_METATYPE(CountedRow)

namespace {

// Answers whole: a kind 3 request gets a row for each file name asked for, another kind gets
// folderFiles rows named f1, f2 and so on. It does not override selectQueryInPieces, so pieces of
// its answers come from the base class.
class FakeLocalDatabase : public KavoraLocalRestoreDatabase
{
public:
    bool selectQueryLocalDatabase(const QString &, bool, const QVariantMap &request, QVariantList *rows,
                                  QString *) override
    {
        QMutexLocker locker(&lock);
        requests << request;
        const QVariant data = request.value(QStringLiteral("data"));
        QStringList names;
        // The first folder of the map is the one answered, so a request is expected to carry a
        // single file group.
        if (request.value(QStringLiteral("operationType")).toInt() == 3)
            names = data.toMap().first().toStringList();
        else
            for (qsizetype i = 1; i <= folderFiles; ++i)
                names << QStringLiteral("f%1").arg(i);
        for (const QString &name : std::as_const(names)) {
            QVariantMap row{{QStringLiteral("mpcName"), QStringLiteral("mac")},
                            {QStringLiteral("folderID"), QStringLiteral("F1")},
                            {QStringLiteral("encFilename"), name + QStringLiteral("enc")},
                            {QStringLiteral("FileSize"), QStringLiteral("5")}};
            if (countRows)
                row.insert(QStringLiteral("counted"), QVariant::fromValue(CountedRow()));
            *rows << row;
        }
        return true;
    }
    void closeDatabase(const QString &path) override
    {
        QMutexLocker locker(&lock);
        closed << path;
    }

    QMutex lock;
    QList<QVariantMap> requests;
    QStringList closed;
    qsizetype folderFiles = 2; // the rows a folder's search answers
    bool countRows = false;    // each row carries a CountedRow
};

} // namespace

TEST_F(RestoreListCreatorTest, LocalRestoreSearchesFileGroupsThenFoldersInTheDestinationDatabase)
{
    auto database = std::make_shared<FakeLocalDatabase>();
    // Shared by the whole process, so it is set before the run and taken back after it; a test
    // that left it set would lend its database to the next.
    KavoraLocalRestoreDatabase::setShared(database);
    manager.operation->setOperationType(3);
    manager.operation->setOperationDetailedType(10);
    manager.paths.setDestinationDrive(root.makeUserFolder(root.path(QStringLiteral("media/disk"))));
    load({entry(QStringLiteral("/u/a/x.txt")), entry(QStringLiteral("/u/b/z.txt")), entry(QStringLiteral("/u/a/y.txt")),
          entry(QStringLiteral("/u/c"), true)});
    EXPECT_EQ(creator->fileRestoreSet().size(), 2) << "two file groups";
    EXPECT_EQ(creator->totalFilesConsidered(), 0u) << "local files are counted when found";

    ASSERT_TRUE(runToCompletion());
    // The database may be closed after the completion was reported, so the test waits for the
    // close before it takes the database away and reads its requests.
    ASSERT_TRUE(spinUntil([&] { return !database->closed.isEmpty(); }));
    KavoraLocalRestoreDatabase::setShared(nullptr);

    QStringList types;
    for (const QVariantMap &request : std::as_const(database->requests))
        types << request.value(QStringLiteral("operationType")).toString();
    EXPECT_EQ(types, (QStringList{QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("5")}));
    EXPECT_EQ(database->requests.value(0).value(QStringLiteral("data")).toMap(),
              (QVariantMap{{QStringLiteral("/u/a"), QStringList{QStringLiteral("x.txt"), QStringLiteral("y.txt")}}}));
    for (const auto &list : manager.lists())
        EXPECT_EQ(list.lines.constFirst(), QStringLiteral("//"));
    QStringList listed = manager.listedPaths();
    listed.sort();
    // A list line is made of mpcName, folderID and encFilename from the row, not of the path that
    // was ticked.
    EXPECT_EQ(listed, (QStringList{QStringLiteral("/mac/F1/f1enc"), QStringLiteral("/mac/F1/f2enc"),
                                   QStringLiteral("/mac/F1/x.txtenc"), QStringLiteral("/mac/F1/y.txtenc"),
                                   QStringLiteral("/mac/F1/z.txtenc")}));
    const QVariantMap done = manager.completions().constFirst();
    // 3 named files and 2 from the folder, each of 5 bytes, make 5 files and 25 bytes.
    EXPECT_EQ(done.value(QStringLiteral("totalFilesConsidered")).toULongLong(), 5u);
    EXPECT_EQ(done.value(QStringLiteral("totalFileSizeConsidered")).toULongLong(), 25u);
}

// A folder of many files answers the local search in one read of the
// database; its rows reach the lists in the search's pieces, so that the
// first list is written (and its engine can start) when only the first
// piece has been read into paths, and every list is still whole.
TEST_F(RestoreListCreatorTest, ALocalFoldersRowsAreWrittenIntoListsAPieceAtATime)
{
    auto database = std::make_shared<FakeLocalDatabase>();
    const qsizetype piece = KavoraRestoreSearchController::kLinesPerHandOver;
    database->folderFiles = 2 * piece + 999;
    KavoraLocalRestoreDatabase::setShared(database);
    manager.operation->setOperationType(3);
    manager.operation->setOperationDetailedType(10);
    manager.paths.setDestinationDrive(root.makeUserFolder(root.path(QStringLiteral("media/disk"))));
    load({entry(QStringLiteral("/u/c"), true)});

    ASSERT_TRUE(runToCompletion());
    ASSERT_TRUE(spinUntil([&] { return !database->closed.isEmpty(); }));
    KavoraLocalRestoreDatabase::setShared(nullptr);

    const auto lists = manager.lists();
    QList<qsizetype> lines;
    for (const auto &list : lists)
        lines << list.lines.size();
    // The two pieces fill four lists of 999 paths, which puts a piece at 1998. The rest of 999 is
    // dealt as 500 and 499 and comes to 501 and 500 lines with the first lines.
    EXPECT_EQ(lines, (QList<qsizetype>{1000, 1000, 1000, 1000, 501, 500}));
    ASSERT_FALSE(lists.isEmpty());
    EXPECT_EQ(lists.constFirst().filesConsidered, quint64(piece)) << "the first list waits for the first piece only";
    EXPECT_EQ(manager.listedPaths().size(), database->folderFiles);
    EXPECT_EQ(manager.completions().constFirst().value(QStringLiteral("totalFilesConsidered")).toULongLong(),
              quint64(database->folderFiles));
}

// An answer a database gives whole (named files, or a database that reads
// no rows as they are asked for) lets each piece go once it is handed
// over, so that its rows are not all held until the last list is written.
TEST_F(RestoreListCreatorTest, ALocalFoldersRowsAreLetGoPieceByPieceAsTheListsAreWritten)
{
    auto database = std::make_shared<FakeLocalDatabase>();
    const qsizetype piece = KavoraRestoreSearchController::kLinesPerHandOver;
    database->folderFiles = 2 * piece + 999;
    database->countRows = true;
    KavoraLocalRestoreDatabase::setShared(database);
    manager.operation->setOperationType(3);
    manager.operation->setOperationDetailedType(10);
    manager.paths.setDestinationDrive(root.makeUserFolder(root.path(QStringLiteral("media/disk"))));
    QList<qsizetype> livingAtList;
    // The count is taken inside the report of a list, while rows can still be alive; after the run
    // it would show nothing. With a piece of 1998 the readings are 4995, 4995, 2997, 2997, 0 and
    // 0.
    manager.onList = [&livingAtList](const FakeRestoreManager::List &) { livingAtList << CountedRow::living; };
    load({entry(QStringLiteral("/u/c"), true)});

    ASSERT_TRUE(runToCompletion());
    ASSERT_TRUE(spinUntil([&] { return !database->closed.isEmpty(); }));
    KavoraLocalRestoreDatabase::setShared(nullptr);
    // The callback refers to a local of this test, while the manager lives on until the fixture is
    // torn down.
    manager.onList = nullptr;

    // Two lists a whole piece: the rows not yet handed over and the piece
    // being made into paths are all that live while its lists are written;
    // the short rest is written at the search's end, when none is left.
    EXPECT_EQ(livingAtList, (QList<qsizetype>{database->folderFiles, database->folderFiles, piece + 999, piece + 999, 0, 0}));
    EXPECT_EQ(CountedRow::living, 0);
    EXPECT_EQ(manager.listedPaths().size(), database->folderFiles);
}

namespace {

// A database that reads a folder's rows as they are asked for, a piece at
// a time, and can fail part way as a drive pulled out does. It notes the
// file-system user each piece is read as.
class PieceByPieceDatabase : public FakeLocalDatabase
{
public:
    // Only a folder search, kind 5, is read step by step; the other kinds fall back to what
    // FakeLocalDatabase gives.
    std::unique_ptr<Pieces> selectQueryInPieces(const QString &path, bool dedup, const QVariantMap &request,
                                                QString *error) override
    {
        if (request.value(QStringLiteral("operationType")).toInt() != 5)
            return FakeLocalDatabase::selectQueryInPieces(path, dedup, request, error);
        {
            QMutexLocker locker(&lock);
            requests << request;
        }
        return std::make_unique<Answer>(this);
    }

    // Holds a plain pointer to its database, which must outlive it, and counts itself in
    // answersOpen while it lives, so a test can see when the answer is let go.
    struct Answer : Pieces
    {
        explicit Answer(PieceByPieceDatabase *database) : database(database) { database->answersOpen += 1; }
        ~Answer() override { database->answersOpen -= 1; }
        bool next(qsizetype most, QVariantList *piece, QString *error) override
        {
            piece->clear();
            // setfsuid with -1, which is no valid user, changes nothing and returns the current
            // file-system user, so it serves as a read here.
            database->readAs << uid_t(::setfsuid(uid_t(-1)));
            // The count is compared before it goes up and runs over the database's life:
            // failingPiece 1 makes the second read fail, and -1 is not reached. A failure returns
            // false like the end does, but with the reason filled in.
            if (database->pieces++ == database->failingPiece) {
                *error = QStringLiteral("Reason: the drive went");
                return false;
            }
            // made carries on from piece to piece, and the names start at f0. With 4995 rows in
            // pieces of 1998 the reads give 1998, 1998, 999 and then nothing, which ends the
            // answer.
            for (; piece->size() < most && made < database->folderFiles; ++made)
                *piece << QVariantMap{{QStringLiteral("mpcName"), QStringLiteral("mac")},
                                      {QStringLiteral("folderID"), QStringLiteral("F1")},
                                      {QStringLiteral("encFilename"), QStringLiteral("f%1enc").arg(made)},
                                      {QStringLiteral("FileSize"), QStringLiteral("5")},
                                      {QStringLiteral("counted"), QVariant::fromValue(CountedRow())}};
            return !piece->isEmpty();
        }
        PieceByPieceDatabase *database;
        qsizetype made = 0;
    };

    std::atomic<int> answersOpen = 0;
    qsizetype pieces = 0;
    qsizetype failingPiece = -1; // the piece whose read fails
    QList<uid_t> readAs;
};

} // namespace

// A drive's whole tree is read from its database a piece at a time, with
// the profile's rights, and each piece goes into lists, with root's, before
// the next is read: however many files the tree has, one piece of rows is
// alive while the lists are written, and the answer is let go before the
// search's end is told.
TEST_F(RestoreListCreatorTest, ALocalFoldersRowsAreReadAPieceAtATimeAsTheListsAreWritten)
{
    auto database = std::make_shared<PieceByPieceDatabase>();
    const qsizetype piece = KavoraRestoreSearchController::kLinesPerHandOver;
    database->folderFiles = 2 * piece + 999;
    KavoraLocalRestoreDatabase::setShared(database);
    manager.operation->setOperationType(3);
    manager.operation->setOperationDetailedType(10);
    manager.paths.setDestinationDrive(root.makeUserFolder(root.path(QStringLiteral("media/disk"))));
    QList<qsizetype> livingAtList;
    QList<uid_t> listedAs;
    QList<int> answersOpenAtList;
    // Three readings at the moment a list is reported: rows alive, file-system user, and answers
    // still open.
    manager.onList = [&](const FakeRestoreManager::List &) {
        livingAtList << CountedRow::living;
        listedAs << uid_t(::setfsuid(uid_t(-1)));
        answersOpenAtList << database->answersOpen;
    };
    load({entry(QStringLiteral("/u/c"), true)});

    ASSERT_TRUE(runToCompletion());
    ASSERT_TRUE(spinUntil([&] { return !database->closed.isEmpty(); }));
    KavoraLocalRestoreDatabase::setShared(nullptr);
    manager.onList = nullptr;

    // One piece lives while its two lists are written, however many rows follow. The last 999 are
    // already made into paths when their two short lists are written, so no row is left.
    EXPECT_EQ(livingAtList, (QList<qsizetype>{piece, piece, piece, piece, 0, 0}));
    EXPECT_EQ(answersOpenAtList, (QList<int>{1, 1, 1, 1, 0, 0})) << "the short lists follow the answer's end";
    EXPECT_EQ(CountedRow::living, 0);
    // The fourth read is the empty one that ends the answer; it too is made as the profile's user,
    // while the six lists are written as the process's own.
    EXPECT_EQ(database->readAs, QList<uid_t>(4, KVProfileAccess::forUser(QStringLiteral("alice")).uid()))
        << "three pieces and the end, each read with the profile's rights";
    EXPECT_EQ(listedAs, QList<uid_t>(6, ::geteuid())) << "the lists are written with the daemon's own rights";
    QStringList listed = manager.listedPaths();
    EXPECT_EQ(listed.size(), database->folderFiles);
    EXPECT_EQ(listed.value(0), QStringLiteral("/mac/F1/f0enc"));
    EXPECT_EQ(manager.completions().constFirst().value(QStringLiteral("totalFilesConsidered")).toULongLong(),
              quint64(database->folderFiles));
    EXPECT_TRUE(manager.fileErrors().isEmpty());
}

// A read that fails part way fails the restore with its reason: the files
// read before it are in their lists, and the rest is not taken for the
// folder's whole.
TEST_F(RestoreListCreatorTest, ALocalFolderWhoseReadFailsPartWayFailsWithItsReason)
{
    auto database = std::make_shared<PieceByPieceDatabase>();
    const qsizetype piece = KavoraRestoreSearchController::kLinesPerHandOver;
    database->folderFiles = 3 * piece;
    // Counted from 0, so the second of three reads fails, when one whole piece has already been
    // handed over.
    database->failingPiece = 1;
    KavoraLocalRestoreDatabase::setShared(database);
    manager.operation->setOperationType(3);
    manager.operation->setOperationDetailedType(10);
    manager.paths.setDestinationDrive(root.makeUserFolder(root.path(QStringLiteral("media/disk"))));
    load({entry(QStringLiteral("/u/c"), true)});

    ASSERT_TRUE(runToCompletion());
    KavoraLocalRestoreDatabase::setShared(nullptr);

    ASSERT_EQ(manager.fileErrors().size(), 1);
    EXPECT_EQ(manager.fileErrors().constFirst().FailureType, 1);
    // The reason is passed on unchanged, and the paths of the first piece remain in their lists.
    EXPECT_EQ(manager.fileErrors().constFirst().errorDescription, QStringLiteral("Reason: the drive went"));
    EXPECT_EQ(manager.listedPaths().size(), piece) << "the first piece's lists";
    EXPECT_EQ(database->answersOpen, 0);
    EXPECT_EQ(CountedRow::living, 0);
}

// A drive's database that cannot be read fails a restore from the drive
// with the database's reason, not with a server's: no server is asked.
TEST_F(RestoreListCreatorTest, ALocalRestoreWhoseDatabaseCannotBeReadSaysSoAndNamesNoServer)
{
    // Refuses in both ways of asking, whole and in pieces, so the test does not depend on which
    // one the search uses for a single file.
    class Unreadable : public FakeLocalDatabase
    {
    public:
        bool selectQueryLocalDatabase(const QString &, bool, const QVariantMap &, QVariantList *, QString *error) override
        {
            *error = QStringLiteral("file is not a database");
            return false;
        }
        std::unique_ptr<Pieces> selectQueryInPieces(const QString &, bool, const QVariantMap &, QString *error) override
        {
            *error = QStringLiteral("file is not a database");
            return nullptr;
        }
    };
    auto database = std::make_shared<Unreadable>();
    KavoraLocalRestoreDatabase::setShared(database);
    manager.operation->setOperationType(3);
    manager.operation->setOperationDetailedType(10);
    manager.paths.setDestinationDrive(root.makeUserFolder(root.path(QStringLiteral("media/disk"))));
    load({entry(QStringLiteral("/u/a/x.txt"))});
    ASSERT_TRUE(runToCompletion());
    KavoraLocalRestoreDatabase::setShared(nullptr);
    ASSERT_EQ(manager.fileErrors().size(), 1);
    // The database's text is put inside a sentence about the drive. The read that fails part way,
    // in the test above, brings a text that begins with Reason: and is passed on as it is.
    EXPECT_EQ(manager.fileErrors().constFirst().errorDescription,
              QStringLiteral("Reason: The backup's database on the drive cannot be read (file is not a database)."));
}

TEST_F(RestoreListCreatorTest, LocalRestoreWithoutTheDestinationDatabaseFailsWithItsReason)
{
    // Set to null at the start, so that the test holds whichever test ran before.
    KavoraLocalRestoreDatabase::setShared(nullptr);
    manager.operation->setOperationType(3);
    manager.operation->setOperationDetailedType(10);
    manager.paths.setDestinationDrive(root.makeUserFolder(root.path(QStringLiteral("media/disk"))));
    load({entry(QStringLiteral("/u/a/x.txt"))});

    ASSERT_TRUE(runToCompletion());
    ASSERT_EQ(manager.fileErrors().size(), 1);
    EXPECT_EQ(manager.fileErrors().constFirst().FailureType, 1);
    EXPECT_TRUE(manager.fileErrors().constFirst().errorDescription.contains(QStringLiteral("local backup database")));
}

// ================= online restores through the stand-in's search

TEST_F(RestoreListCreatorTest, OnlineFolderIsExpandedByTheSearchIntoListsBelowItsParent)
{
    const QString data = root.home() + QStringLiteral("/data");
    const QStringList files = {root.writeUserFile(data + QStringLiteral("/tree/a.txt"), "aaa"),
                               root.writeUserFile(data + QStringLiteral("/tree/sub/b.txt"), "bb"),
                               root.writeUserFile(data + QStringLiteral("/tree/sub/c d.txt"), "c"),
                               root.writeUserFile(data + QStringLiteral("/single.txt"), "single")};
    ASSERT_TRUE(root.upload(files));
    // The folder needs a search, the file does not: it fills the first list by itself, with its
    // size taken from the entry.
    load({entry(data + QStringLiteral("/tree/"), true), entry(data + QStringLiteral("/single.txt"), false, 6)});

    ASSERT_TRUE(runToCompletion());
    const auto lists = manager.lists();
    // How many lists the three files of the folder make is left open, so their paths are gathered
    // and sorted before the compare.
    ASSERT_GE(lists.size(), 2);
    EXPECT_EQ(lists.at(0).lines, (QStringList{kMarker, data + QStringLiteral("/single.txt")}));
    QStringList found;
    for (const auto &list : lists.mid(1)) {
        EXPECT_EQ(list.lines.constFirst(), data);
        found << list.lines.mid(1);
    }
    found.sort();
    EXPECT_EQ(found, (QStringList{QStringLiteral("/tree//a.txt"), QStringLiteral("/tree//sub/b.txt"),
                                  QStringLiteral("/tree//sub/c d.txt")}));
    ASSERT_EQ(manager.completions().size(), 1);
    EXPECT_EQ(manager.completions().constFirst().value(QStringLiteral("totalFilesConsidered")).toULongLong(), 4u);
    // 3 + 2 + 1 bytes from the searched files and 6 from the entry make 12.
    EXPECT_EQ(manager.completions().constFirst().value(QStringLiteral("totalFileSizeConsidered")).toULongLong(), 12u);
    EXPECT_TRUE(manager.fileErrors().isEmpty());
}

TEST_F(RestoreListCreatorTest, FolderTheAccountDoesNotHoldIsReportedAndNothingToRestoreEndsWithTheReason)
{
    const QString data = root.home() + QStringLiteral("/data");
    // Another file is uploaded so that the account holds something; what is absent is the folder
    // asked for.
    ASSERT_TRUE(root.upload({root.writeUserFile(data + QStringLiteral("/other.txt"), "x")}));
    load({entry(data + QStringLiteral("/none"), true)});

    ASSERT_TRUE(runToCompletion());
    ASSERT_EQ(manager.fileErrors().size(), 1);
    // An empty folder is reported under type 4 and the restore still completes; because nothing
    // was listed, the completion carries a reason of its own. The failed searches in the other
    // tests have type 1.
    EXPECT_EQ(manager.fileErrors().constFirst().FailureType, 4);
    EXPECT_TRUE(manager.fileErrors().constFirst().errorDescription.startsWith(QStringLiteral("Empty Folder encountered: [")));
    EXPECT_TRUE(manager.fileErrors().constFirst().errorDescription.endsWith(data + QStringLiteral("/none/")));
    const auto error = manager.completions().constFirst().value(QStringLiteral("errorData")).value<KavoraOperationErrorDataModel>();
    EXPECT_EQ(error.errorDescription, QStringLiteral("Reason: There are no files to restore"));
    EXPECT_TRUE(manager.lists().isEmpty());
}

TEST_F(RestoreListCreatorTest, SearchRefusedByTheAccountFailsWithItsReason)
{
    const QString data = root.home() + QStringLiteral("/data");
    ASSERT_TRUE(root.upload({root.writeUserFile(data + QStringLiteral("/tree/a.txt"), "x")}));
    // The password is changed after the upload, so that the upload itself goes through and the
    // search is what gets refused.
    manager.user->setEncodedPwd(QStringLiteral("wrong"));
    load({entry(data + QStringLiteral("/tree"), true)});

    ASSERT_TRUE(runToCompletion());
    ASSERT_EQ(manager.fileErrors().size(), 1);
    EXPECT_EQ(manager.fileErrors().constFirst().FailureType, 1);
    EXPECT_TRUE(manager.fileErrors().constFirst().errorDescription.startsWith(QStringLiteral("Reason: ")))
        << manager.fileErrors().constFirst().errorDescription.toStdString();
    // A failed search ends with the file error alone; a completion here would let the restore pass
    // for finished.
    EXPECT_TRUE(manager.completions().isEmpty());
}
