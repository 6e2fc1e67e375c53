// The local file tree over a real folder: folders are listed in the
// background one level at a time, what is checked is written to the set
// files in the forms the daemon reads, and a new tree over the stored set
// shows the same checks, mixed parents and exclusions.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/Support/QtPrinters.h"
#include "CommonSources/AppModels/BackupSetFiles.h"
#include "Kavora/Backup/FileSystemController.h"
#include "Kavora/Backup/RowChangeSlices.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/TestFiles.h"
#include "Kavora/Backup/TreeViewNode.h"

#include <sys/stat.h>
#include <QColor>
#include <QDir>
#include <QSemaphore>
#include <QFile>
#include <QMimeData>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// The one account these tests use. The trees are given it as user name, file() asks for this
// account's paths and writeSettings stores entries under it, so the three must stay the same or a
// tree would read other files than the test wrote.
const QString kAccount = QStringLiteral("acc");

// Each test gets a fixture of its own with the sample folder written anew, so a test may delete or
// add files freely. A test writes the stored files first, then makes a tree over them. A second
// tree over the same files stands for the next run of the program, since it shares nothing with
// the first but the disk.
class FileSystemControllerTest : public ::testing::Test
{
protected:
    // The names matter to the tests. Docs has two files, so one can be unticked while the other
    // stays chosen; notes.txt is a file directly in Data, to be told from the folders beside it;
    // .hidden must stay out of a listing unless hidden files are asked for. A new entry here
    // changes the expected lists in several tests.
    void SetUp() override
    {
        for (const char *file : {"Data/Docs/a.txt", "Data/Docs/b.txt", "Data/Cache/c.bin", "Data/Music/m.mp3",
                                 "Data/.hidden/h.txt", "Data/notes.txt"})
            env.root.writeFile(QStringLiteral("home/alice/") + QLatin1String(file), "content");
        data = env.home() + QStringLiteral("/Data");
    }

    // The tree has two top-level rows, "/" and Data, which is why tests expect a rowCount of 2
    // after a rebuild. The stored set is read before this returns, but nothing below the top level
    // is listed yet: call open() or fetchMore() before using a deeper row.
    std::unique_ptr<FileSystemController> openTree()
    {
        auto tree = std::make_unique<FileSystemController>();
        tree->setUserName(kAccount);
        tree->setTopLevelPaths({QStringLiteral("/"), data});
        tree->loadDataFromDisk();
        return tree;
    }

    // Lists each folder from the top-level one down to path.
    static TreeViewNode *open(FileSystemController &tree, const QString &path, const QString &top)
    {
        // The path must begin with top, as only its length is cut off. For Data/Docs/a.txt under
        // Data the names below are Docs and a.txt: Data is listed, then Docs, then the node of
        // a.txt is returned.
        QString reached = top;
        const QStringList below = path.mid(top.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (int depth = 0;; ++depth) {
            TreeViewNode *node = tree.mController()->nodeForPath(reached);
            if (!node)
                return nullptr;
            // The last node is returned without being listed itself. A test that needs its
            // children has to call fetchMore() on it and wait for isExpanded().
            if (depth == below.size())
                return node;
            tree.fetchMore(tree.indexForPath(reached));
            // fetchMore() only starts the listing, so the next name can be looked up only once the
            // node reports itself expanded. A name that is not in the tree and a listing that does
            // not come back in time both end in a null result.
            if (!spinUntil([&] { return node->isExpanded(); }))
                return nullptr;
            reached += QLatin1Char('/') + below.at(depth);
        }
    }

    // Acts as a click on the box, which toggles: Checked is sent each time, yet on a row that is
    // already checked it takes the choice away, as the tests that click a chosen file rely on. The
    // row must be in the tree, so its folder has to be listed first.
    static void click(FileSystemController &tree, const QString &path)
    {
        ASSERT_TRUE(tree.setData(tree.indexForPath(path), Qt::Checked, Qt::CheckStateRole)) << qPrintable(path);
    }

    // Turns a key such as "BackupsetPath" into the account's file for it. The same keys name the
    // files in the checks after a save, so tests never spell out a path of their own.
    QString file(const char *key) const { return KVAppUser::homePath(QLatin1String(key), {kAccount}); }

    // A tree of Data whose stored set is `stored`, read on the store's
    // worker; `loaded` is set once the tree holds it.
    std::unique_ptr<FileSystemController> treeReadingInBackground(const QStringList &stored, bool &loaded)
    {
        // The folder of the set files may not be there yet in a new environment, and the stored
        // set has to be on the disk before the tree asks for it.
        QDir().mkpath(QFileInfo(file("BackupsetPath")).path());
        EXPECT_TRUE(PropertyList::writeFile(file("BackupsetPath"), stored));
        auto tree = std::make_unique<FileSystemController>();
        tree->setUserName(kAccount);
        tree->setTopLevelPaths({data});
        loaded = false;
        // The callback keeps a reference to the caller's flag, so the flag must outlive the tree:
        // callers declare it before the tree. It is cleared before the request, so a true value
        // can come only from this load.
        tree->loadDataFromDiskInBackground([&loaded] { loaded = true; });
        return tree;
    }
    // Reads the file and not the tree, so a save still queued on the worker is not seen. After an
    // action that saves in the background, call waitForStoredSet() first.
    QStringList storedSet() const { return PropertyList::readFile(file("BackupsetPath")).toStringList(); }

    // The account's entry of a settings file ("AppDefaultSettings", or the
    // file of the exclusion entries), keeping the rest of the file.
    static void writeSettings(const QVariantMap &entry, const QString &path = KVAppUser::homePath(QStringLiteral("AppDefaultSettings")))
    {
        QDir().mkpath(QFileInfo(path).path());
        // The file is read, changed and written back whole, so entries of other accounts survive.
        // The entry of kAccount is replaced and not merged: a second call drops the keys the first
        // one set for it.
        QVariantMap settings = PropertyList::readFile(path).toMap();
        settings.insert(kAccount, entry);
        ASSERT_TRUE(PropertyList::writeFile(path, settings));
    }
    static QVariantMap exclusionSettings() { return PropertyList::readFile(BackupSetFiles::exclusionSettingsPath()).toMap().value(kAccount).toMap(); }

    // Trees are locals of the test bodies, so they are gone, with their queued work, before this
    // environment is taken down together with the fixture.
    AppTestEnvironment env;
    // Absolute path of the sample folder without a slash at its end; tests append "/Docs" and the
    // like directly.
    QString data;
};

// One case of the round trip: what is clicked in a first tree, what the set file must then hold
// and what a second tree must show.
struct RoundTrip
{
    const char *name;
    QStringList clicks; // relative to Data ("" is Data itself; "/" the file system root)
    // Written relative to Data like the clicks, in the order the file must have: the comparison is
    // between lists, so a changed order fails too.
    QStringList stored;
    // Path and check state in the second tree: 1 is checked, 0 unchecked and -1 mixed, for a
    // folder with only part of its content chosen.
    std::vector<std::pair<QString, qint64>> readBack;
};

// The first tree is destroyed at the end of its block, so whatever the second one shows has come
// through the files. Cache is excluded in all the cases, to show that an exclusion neither changes
// a check state nor the stored set.
TEST_F(FileSystemControllerTest, CheckedFoldersAreStoredAndReadBack)
{
    writeSettings({{QStringLiteral("User specified Exclusion"), QVariantMap{{data + QStringLiteral("/Cache"), 1}}}},
                  BackupSetFiles::exclusionSettingsPath());
    // In the last case Data is clicked first and its rows are checked as they get listed.
    // Unticking Docs/a.txt then leaves Data and Docs only partly chosen, so neither can be stored
    // as itself: Data gives way to Cache, Music and notes.txt, and Docs to b.txt, in the order of
    // the rows. The folder .hidden has no row and so does not appear.
    const std::vector<RoundTrip> cases = {
        {"the file system root alone", {"/"}, {"/"}, {{"/", 1}, {"", 0}}},
        {"a checked folder inside an unchecked one", {"Docs"}, {"Docs"}, {{"", -1}, {"Docs", 1}, {"Music", 0}}},
        {"an excluded folder inside a checked one", {""}, {""}, {{"", 1}, {"Cache", 1}, {"Docs/a.txt", 1}}},
        {"one file taken out of a checked folder", {"", "Docs/a.txt"}, {"Cache", "Docs/b.txt", "Music", "notes.txt"},
         {{"", -1}, {"Docs", -1}, {"Docs/a.txt", 0}, {"Docs/b.txt", 1}, {"Music", 1}}},
    };
    const auto absolute = [&](const QString &relative) {
        return relative == QLatin1String("/") ? relative : relative.isEmpty() ? data : data + QLatin1Char('/') + relative;
    };
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no stored set; otherwise the choice saved by the case before would
        // be loaded and a click could untick what it should tick.
        QFile::remove(file("BackupsetPath"));
        {
            auto tree = openTree();
            for (const QString &relative : c.clicks) {
                const QString path = absolute(relative);
                // "/" is a top-level row of its own, while the other paths are reached from the
                // Data row and not through the root.
                const QString top = path == QLatin1String("/") ? path : data;
                // Lists the folders above the path, since click() finds only rows that are in the
                // tree. Data itself is a top-level row and is clicked without being listed.
                ASSERT_TRUE(open(*tree, QFileInfo(path).path() == QLatin1String("/") ? path : path, top));
                click(*tree, path);
            }
            tree->saveDataToDisk();
        }
        QStringList expected;
        for (const QString &relative : c.stored)
            expected << absolute(relative);
        EXPECT_EQ(storedSet(), expected);

        auto tree = openTree();
        for (const auto &[relative, state] : c.readBack) {
            const QString path = absolute(relative);
            TreeViewNode *node = open(*tree, path, path == QLatin1String("/") ? path : data);
            ASSERT_TRUE(node) << qPrintable(path);
            EXPECT_EQ(node->checkState(), state) << qPrintable(path);
        }
        // The exclusion shows in the text colour of the row whatever its box says: in the second
        // case above Cache is excluded and still counts as checked.
        EXPECT_TRUE(open(*tree, data + QStringLiteral("/Cache"), data)->isExcluded());
        EXPECT_EQ(tree->data(tree->indexForPath(data + QStringLiteral("/Cache")), Qt::ForegroundRole).value<QColor>(),
                  QColor(239, 86, 88));
    }
}

// The files are planted with one known path, Docs, and one that is not in the set, "/gone". The
// save then has to keep the first, drop the second and fill in the paths that are new, in the
// set's size file, its record file and its order.
TEST_F(FileSystemControllerTest, SavingWritesSizesRecordsOrderAndTheFlagForTheDaemon)
{
    QDir().mkpath(QFileInfo(file("BackupsetPath")).path());
    PropertyList::writeFile(file("BackupsetPath"), QStringList{data + QStringLiteral("/Docs")});
    PropertyList::writeFile(file("BackupsetSizePath"), QVariantMap{{data + QStringLiteral("/Docs"), QStringLiteral("14")},
                                                                   {data + QStringLiteral("/gone"), QStringLiteral("9")}});
    PropertyList::writeFile(file("DedupBackupsetSize"),
                            QVariantMap{{data + QStringLiteral("/Docs"),
                                         QVariantMap{{QStringLiteral("IsFile"), QStringLiteral("0")}, {QStringLiteral("fileCount"), 2}}}});
    auto tree = openTree();
    ASSERT_EQ(open(*tree, data + QStringLiteral("/Docs"), data)->checkState(), 1) << "the stored set";
    // The file is ticked before the folder, and the root last of all, so the order checked below
    // cannot be the order of the clicks.
    for (const char *name : {"/notes.txt", "/Music"})
        click(*tree, data + QLatin1String(name));
    ASSERT_TRUE(open(*tree, QStringLiteral("/"), QStringLiteral("/")));
    click(*tree, QStringLiteral("/"));
    tree->saveDataToDisk();

    const QVariantMap sizes = PropertyList::readFile(file("BackupsetSizePath")).toMap();
    EXPECT_EQ(sizes.value(data + QStringLiteral("/Docs")), QStringLiteral("14")) << "a known size is kept";
    EXPECT_EQ(sizes.value(data + QStringLiteral("/Music")), QStringLiteral("--")) << "a new path waits for its size";
    // Unlike a new folder, which gets "--" until its size is known, the root has a number right
    // after the save.
    EXPECT_GT(sizes.value(QStringLiteral("/")).toString().toULongLong(), 0u) << "the root's used space";
    EXPECT_FALSE(sizes.contains(data + QStringLiteral("/gone")));
    // The keys of a map come sorted, so this compares which paths the two files name and nothing
    // about their values.
    EXPECT_EQ(PropertyList::readFile(file("NewOnlineBackupsetSizePath")).toMap().keys(), sizes.keys());

    const QVariantMap order = PropertyList::readFile(file("DedupBackupsetOrder")).toMap();
    QStringList ordered;
    // The order is a map from "0", "1" and so on to a path. It is read by counting, because the
    // map sorts its keys as text and would put "10" before "2". A gap in the numbers would show as
    // an empty string in the list.
    for (int index = 0; index < order.size(); ++index)
        ordered << order.value(QString::number(index)).toString();
    EXPECT_EQ(ordered, (QStringList{"/", data + "/Docs", data + "/Music", data + "/notes.txt"}))
        << "volumes, then folders, then files";
    const QVariantMap records = PropertyList::readFile(file("DedupBackupsetSize")).toMap();
    EXPECT_EQ(records.value(data + QStringLiteral("/Docs")).toMap().value(QStringLiteral("fileCount")), 2) << "the daemon's record is kept";
    // A path without an earlier record gets one that says only whether it is a file, "1" for
    // notes.txt and "0" for the root. The comparison is with the whole map, so an extra field
    // would fail.
    EXPECT_EQ(records.value(data + QStringLiteral("/notes.txt")).toMap(), (QVariantMap{{QStringLiteral("IsFile"), QStringLiteral("1")}}));
    EXPECT_EQ(records.value(QStringLiteral("/")).toMap(), (QVariantMap{{QStringLiteral("IsFile"), QStringLiteral("0")}}));
}

// The tree of the local set reads and writes the local set's files only:
// the online set, its sizes and the deduplication order stay as they were.
TEST_F(FileSystemControllerTest, TheLocalSetTreeKeepsToTheLocalFiles)
{
    // The two sets are given different folders, Music online and Docs local, so that reading the
    // wrong file would show at once in the check states.
    QDir().mkpath(QFileInfo(file("BackupsetPath")).path());
    PropertyList::writeFile(file("BackupsetPath"), QStringList{data + QStringLiteral("/Music")});
    PropertyList::writeFile(file("LocalBackupsetPath"), QStringList{data + QStringLiteral("/Docs")});
    PropertyList::writeFile(file("LocalBackupsetSizePath"), QVariantMap{{data + QStringLiteral("/Docs"), QStringLiteral("14")}});
    auto tree = std::make_unique<FileSystemController>();
    // Each test with a local tree says which set it serves before it gives the account and loads,
    // so the load already goes to the local files.
    tree->setServesLocalSet(true);
    tree->setUserName(kAccount);
    tree->setTopLevelPaths({data});
    tree->loadDataFromDisk();
    EXPECT_EQ(open(*tree, data + QStringLiteral("/Docs"), data)->checkState(), 1) << "the stored local set";
    EXPECT_EQ(open(*tree, data + QStringLiteral("/Music"), data)->checkState(), 0) << "the online set is not shown";
    click(*tree, data + QStringLiteral("/notes.txt"));
    tree->saveDataToDisk();

    EXPECT_EQ(PropertyList::readFile(file("LocalBackupsetPath")).toStringList(),
              (QStringList{data + QStringLiteral("/Docs"), data + QStringLiteral("/notes.txt")}));
    const QVariantMap sizes = PropertyList::readFile(file("LocalBackupsetSizePath")).toMap();
    EXPECT_EQ(sizes.value(data + QStringLiteral("/Docs")), QStringLiteral("14"));
    EXPECT_EQ(sizes.value(data + QStringLiteral("/notes.txt")), QStringLiteral("--"));
    EXPECT_EQ(PropertyList::readFile(file("NewLocalBackupsetSizePath")).toMap().keys(), sizes.keys());
    EXPECT_EQ(PropertyList::readFile(file("BackupsetPath")).toStringList(), QStringList{data + QStringLiteral("/Music")});
    // None of these files was written by the test, so finding one would mean that the save of the
    // local tree had also written for the online set.
    for (const char *online : {"BackupsetSizePath", "NewOnlineBackupsetSizePath", "DedupBackupsetOrder", "DedupBackupsetSize"})
        EXPECT_FALSE(QFile::exists(file(online))) << online;
}

TEST_F(FileSystemControllerTest, HiddenFilesAndSystemFoldersAreOfferedOnlyWhereTheyBelong)
{
    // Names of the direct children in the order of the rows. open() stops before it lists the last
    // folder, so that one is listed here.
    const auto names = [](FileSystemController &tree, const QString &path, const QString &top) {
        QStringList list;
        TreeViewNode *node = open(tree, path, top);
        tree.fetchMore(tree.indexForPath(path));
        spinUntil([&] { return node->isExpanded(); });
        for (TreeViewNode *child : node->children())
            list << child->relativePath();
        return list;
    };
    auto tree = openTree();
    EXPECT_EQ(names(*tree, data, data), (QStringList{"Cache", "Docs", "Music", "notes.txt"}));
    const QStringList root = names(*tree, QStringLiteral("/"), QStringLiteral("/"));
    for (const char *system : {"proc", "sys", "dev", "run", "usr"})
        EXPECT_FALSE(root.contains(QLatin1String(system))) << system;
    // Makes the checks above count: an empty listing would also lack "proc" and the others, but it
    // would lack "home" as well.
    EXPECT_TRUE(root.contains(QStringLiteral("home")));

    // The key ends in a space, which is part of it: without the space this would be another key.
    // The setting is written before the second tree is made.
    writeSettings({{QStringLiteral("ShowHiddenFilesKey "), true}});
    auto shown = openTree();
    EXPECT_TRUE(names(*shown, data, data).contains(QStringLiteral(".hidden")));
}

TEST_F(FileSystemControllerTest, ABoxClickedWhileItsFolderLoadsDecidesForTheContent)
{
    auto tree = openTree();
    // The node of a top-level row exists from the load on, so it can be watched while its listing
    // is still on its way.
    TreeViewNode *top = tree->mController()->nodeForPath(data);
    tree->fetchMore(tree->indexForPath(data));
    // The listing was asked for while Data was unchecked. The children must take the state Data
    // has when they join the tree, or a checked folder would come to hold unchecked rows.
    click(*tree, data); // before the listing has come back
    ASSERT_TRUE(spinUntil([&] { return top->isExpanded(); }));
    for (TreeViewNode *child : top->children())
        EXPECT_EQ(child->checkState(), 1) << qPrintable(child->fullPath());
    // The rebuild makes the nodes anew, so the pointer taken above is not used after this line.
    tree->refreshLocalView();
    EXPECT_EQ(tree->rowCount(), 2) << "a rebuilt tree starts from its top level";
}

// Refresh on a listed folder lists it again with what changed on disk and
// keeps what was chosen inside it; on a top-level row (or none) the whole
// tree is rebuilt, still keeping the choice.
TEST_F(FileSystemControllerTest, RefreshingAFolderListsItAgainKeepingWhatIsChosenInside)
{
    auto tree = openTree();
    const QString docsPath = data + QStringLiteral("/Docs");
    // Opening a.txt lists Docs on the way, as its parent; then the node of Docs is looked up. If
    // the opening fails, the null pointer stops the test at the next check.
    TreeViewNode *docs = open(*tree, docsPath + QStringLiteral("/a.txt"), data) ? tree->mController()->nodeForPath(docsPath) : nullptr;
    ASSERT_NE(docs, nullptr);
    TreeViewNode *top = tree->mController()->nodeForPath(data);
    // Only one of the two files is chosen, which makes Docs mixed. The new listing must bring this
    // file back checked and the file added below unchecked; a checked Docs would have passed its
    // state on to both.
    click(*tree, docsPath + QStringLiteral("/a.txt"));
    env.root.writeFile(QStringLiteral("home/alice/Data/Docs/new.txt"), "fresh");
    ASSERT_TRUE(QFile::remove(docsPath + QStringLiteral("/b.txt")));

    tree->refreshNode(docs);
    // Docs was expanded before the refresh too, so that flag alone might not tell the new listing
    // from the old one. The number of running listings must be back at 0 as well.
    ASSERT_TRUE(spinUntil([&] { return docs->isExpanded() && tree->isThreadRunning() == 0; }));
    QStringList listed;
    for (TreeViewNode *child : docs->children())
        listed << child->relativePath();
    EXPECT_EQ(listed, (QStringList{"a.txt", "new.txt"}));
    EXPECT_EQ(tree->mController()->nodeForPath(docsPath + QStringLiteral("/a.txt"))->checkState(), TreeViewNode::Checked);
    EXPECT_EQ(tree->mController()->nodeForPath(docsPath + QStringLiteral("/new.txt"))->checkState(), TreeViewNode::Unchecked);
    EXPECT_EQ(docs->checkState(), TreeViewNode::Mixed);
    // The same node pointer shows that Data was not rebuilt, which would also have closed the
    // other folders the user had open.
    EXPECT_EQ(tree->mController()->nodeForPath(data), top) << "only the folder was listed again";
    EXPECT_EQ(tree->mController()->getBackupSet(), QStringList{docsPath + QStringLiteral("/a.txt")});

    // After either refresh Docs is not in the tree, so its pointer is of no use and the path is
    // looked up instead. The save that follows must still store a.txt, although there is no row
    // for it: the choice has to live on apart from the nodes.
    for (const bool wholeTree : {true, false}) {
        tree->refreshNode(wholeTree ? nullptr : tree->mController()->nodeForPath(data));
        EXPECT_EQ(tree->rowCount(), 2);
        EXPECT_FALSE(tree->mController()->nodeForPath(docsPath)) << "rebuilt from the top level";
        tree->saveDataToDisk();
        EXPECT_EQ(storedSet(), QStringList{docsPath + QStringLiteral("/a.txt")});
    }
}

// A stored path waits as a pending one until its folder is listed and then becomes the state of a
// row. The saves are placed before, after and between such handovers; a save that looked only at
// the rows would write a set without Docs.
TEST_F(FileSystemControllerTest, ASaveWhileAFolderIsListedKeepsTheStoredPaths)
{
    QDir().mkpath(QFileInfo(file("BackupsetPath")).path());
    PropertyList::writeFile(file("BackupsetPath"), QStringList{data + QStringLiteral("/Docs")});
    auto tree = openTree();
    tree->fetchMore(tree->indexForPath(data));
    tree->saveDataToDisk(); // the listing has not come back yet
    EXPECT_EQ(storedSet(), QStringList{data + QStringLiteral("/Docs")});
    ASSERT_TRUE(spinUntil([&] { return tree->isThreadRunning() == 0; }));
    tree->saveDataToDisk();
    EXPECT_EQ(storedSet(), QStringList{data + QStringLiteral("/Docs")});
    // The second refresh comes while the listing started just before it is under way. That
    // listing's result no longer has a place in the rebuilt tree, and Docs must not get lost with
    // it.
    tree->refreshLocalView(); // drops a listing that is on its way
    tree->fetchMore(tree->indexForPath(data));
    tree->refreshLocalView();
    tree->saveDataToDisk();
    EXPECT_EQ(storedSet(), QStringList{data + QStringLiteral("/Docs")});
}

// A listed folder's chosen children leave the pending set as they join the
// tree (the set without them is made on the listing's worker); what lies
// deeper or elsewhere stays pending, and the set as a whole is unchanged.
TEST_F(FileSystemControllerTest, AListedFolderTakesItsChosenChildrenOutOfThePendingSetAndKeepsTheRest)
{
    const QString docs = data + QStringLiteral("/Docs");
    const QString notes = data + QStringLiteral("/notes.txt");
    const QString song = data + QStringLiteral("/Music/m.mp3");
    const QString elsewhere = env.home() + QStringLiteral("/Elsewhere");
    QDir().mkpath(QFileInfo(file("BackupsetPath")).path());
    // Four positions relative to Data: two direct children, one file a level deeper and one path
    // outside Data. Listing Data settles the first two only.
    PropertyList::writeFile(file("BackupsetPath"), QStringList{docs, notes, song, elsewhere});
    auto tree = openTree();
    TreeViewNode *top = tree->mController()->nodeForPath(data);
    // A number to compare with later: it must differ once the pending set has changed, so that
    // work based on the earlier set can be recognised as out of date.
    const quint64 before = tree->mController()->pendingChanges();
    tree->fetchMore(tree->indexForPath(data));
    ASSERT_TRUE(spinUntil([&] { return top->isExpanded(); }));
    EXPECT_EQ(tree->mController()->mBackupSet(), (QSet<QString>{song, elsewhere}));
    EXPECT_NE(tree->mController()->pendingChanges(), before) << "a reading taken before the listing would still count as current";
    EXPECT_EQ(tree->mController()->nodeForPath(docs)->checkState(), TreeViewNode::Checked);
    EXPECT_EQ(tree->mController()->nodeForPath(notes)->checkState(), TreeViewNode::Checked);
    // Music is not listed itself, but the pending m.mp3 below it already makes it mixed. This is
    // why deeper paths have to stay pending.
    EXPECT_EQ(tree->mController()->nodeForPath(data + QStringLiteral("/Music"))->checkState(), TreeViewNode::Mixed);
    QStringList chosen = tree->mController()->getBackupSet();
    QStringList expected{docs, notes, song, elsewhere};
    // Both lists are sorted because this check is about which paths are in the set; part of them
    // comes from rows and part from the pending set.
    chosen.sort();
    expected.sort();
    EXPECT_EQ(chosen, expected);
}

// A folder's listing reads the chosen paths below it on its worker; a path
// chosen while the listing is on its way must still give its folder its
// state when the listing comes back.
TEST_F(FileSystemControllerTest, APathChosenWhileItsFolderIsListedStillMarksTheListedFolder)
{
    QDir().mkpath(QFileInfo(file("BackupsetPath")).path());
    PropertyList::writeFile(file("BackupsetPath"), QStringList{data + QStringLiteral("/Docs")});
    auto tree = openTree();
    TreeViewNode *top = tree->mController()->nodeForPath(data);
    tree->fetchMore(tree->indexForPath(data));
    // The path lies two levels below Data, so the listing cannot make a chosen row of it; it can
    // only mark Music as mixed. A worker that has already read the chosen paths would not know
    // about it.
    tree->addPathForBackup(data + QStringLiteral("/Music/m.mp3")); // before the listing has come back
    ASSERT_TRUE(spinUntil([&] { return top->isExpanded(); }));
    const auto stateOf = [&](const char *name) { return tree->mController()->nodeForPath(data + QLatin1String(name))->checkState(); };
    EXPECT_EQ(stateOf("/Docs"), TreeViewNode::Checked);
    EXPECT_EQ(stateOf("/Music"), TreeViewNode::Mixed) << "the path chosen meanwhile was lost";
    EXPECT_EQ(stateOf("/Cache"), TreeViewNode::Unchecked);
    EXPECT_EQ(tree->mController()->getBackupSet(), (QStringList{data + QStringLiteral("/Docs"), data + QStringLiteral("/Music/m.mp3")}));
    // The test itself calls no save: adding the path leads to one on the store's worker, and the
    // file is read only after that has ended.
    tree->waitForStoredSet();
    EXPECT_EQ(storedSet(), (QStringList{data + QStringLiteral("/Docs"), data + QStringLiteral("/Music/m.mp3")}));
}

TEST_F(FileSystemControllerTest, ExcludingARowWritesTheEntryTheDaemonReadsAndMarksItsContent)
{
    // Gives .cache some content, as the test needs a child whose mark it can check. The folder is
    // hidden, so hidden files must be shown for it to have a row at all.
    env.root.writeFile(QStringLiteral("home/alice/.cache/thumb.bin"), "cached");
    writeSettings({{QStringLiteral("ShowHiddenFilesKey "), true}});
    const QString home = env.home();
    // Home is the top-level folder here instead of Data, because .cache lies beside Data and could
    // not be reached from it.
    const auto homeTree = [&] {
        auto tree = std::make_unique<FileSystemController>();
        tree->setUserName(kAccount);
        tree->setTopLevelPaths({QStringLiteral("/"), home});
        tree->loadDataFromDisk();
        return tree;
    };
    // Lists the folder itself as well as those above it. Without its children, the loops over them
    // would check nothing.
    const auto listed = [](FileSystemController &tree, const QString &path, const QString &top) {
        TreeViewNode *node = open(tree, path, top);
        if (node) {
            tree.fetchMore(tree.indexForPath(path));
            spinUntil([&] { return node->isExpanded(); });
        }
        return node;
    };
    struct Case
    {
        const char *name;
        // The entry must land in the dictionary named first and stay out of the other one: .cache
        // goes to the profile's defaults, while Docs and the root go to what the user specified.
        QString path, top, dictionary, otherDictionary;
    };
    const QString user = QStringLiteral("User specified Exclusion"), profile = QStringLiteral("User Profile Default Exclusion");
    const std::vector<Case> cases = {
        {"a folder of the user's", data + QStringLiteral("/Docs"), home, user, profile},
        {"a default cache folder of the profile", home + QStringLiteral("/.cache"), home, profile, user},
        {"the file system root", QStringLiteral("/"), QStringLiteral("/"), user, profile},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = homeTree();
        // Collects the signals of both calls. The list at the end must hold two entries, so a
        // signal for each child row would fail the test.
        QList<std::pair<QString, bool>> toggled;
        QObject::connect(tree.get(), &FileSystemController::exclusionToggled,
                         [&](const QString &path, bool excluded) { toggled.append({path, excluded}); });
        TreeViewNode *node = listed(*tree, c.path, c.top);
        ASSERT_TRUE(node);
        ASSERT_FALSE(node->isExcluded());
        ASSERT_FALSE(node->children().isEmpty());
        EXPECT_EQ(FileSystemController::exclusionMenuTitle(node), QStringLiteral("Exclude this folder from backup"));

        tree->excludefilePath(node);
        EXPECT_TRUE(node->isExcluded());
        for (TreeViewNode *child : node->children())
            EXPECT_TRUE(child->isExcluded()) << qPrintable(child->fullPath());
        // The value 1 stands for excluded. The key is the full path, the same form the first test
        // writes for Cache.
        EXPECT_EQ(exclusionSettings().value(c.dictionary).toMap().value(c.path), 1);
        EXPECT_FALSE(exclusionSettings().value(c.otherDictionary).toMap().contains(c.path));
        EXPECT_EQ(FileSystemController::exclusionMenuTitle(node), QStringLiteral("Remove this folder from exclude"));
        {
            auto reopened = homeTree();
            TreeViewNode *again = open(*reopened, c.path, c.top);
            ASSERT_TRUE(again);
            EXPECT_TRUE(again->isExcluded()) << "a new tree reads the entry back";
        }

        // The same call on an excluded row takes the exclusion back. It also leaves the settings
        // free of active exclusions for the next case, which begins by requiring that its row is
        // not excluded.
        tree->excludefilePath(node);
        EXPECT_FALSE(node->isExcluded());
        for (TreeViewNode *child : node->children())
            EXPECT_FALSE(child->isExcluded()) << qPrintable(child->fullPath());
        // The entry is not removed but set to 0, and that in both dictionaries, whichever of them
        // held the 1.
        EXPECT_EQ(exclusionSettings().value(user).toMap().value(c.path), 0);
        EXPECT_EQ(exclusionSettings().value(profile).toMap().value(c.path), 0);
        EXPECT_EQ(toggled, (QList<std::pair<QString, bool>>{{c.path, true}, {c.path, false}}));
    }

    // A settings file that cannot be read is left as it is.
    {
        // The block closes the file, so the text is on the disk before the next tree reads it. The
        // unreadable file must not be taken for an empty one and replaced, as the entries in it
        // would be lost.
        QFile broken(BackupSetFiles::exclusionSettingsPath());
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("not a property list");
    }
    auto tree = homeTree();
    tree->excludefilePath(listed(*tree, data + QStringLiteral("/Music"), home));
    QFile settings(BackupSetFiles::exclusionSettingsPath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), QByteArray("not a property list"));
}

TEST_F(FileSystemControllerTest, DroppedFilesAndTheUsualFoldersAreChosen)
{
    // There is no Music folder directly in home, only the one inside Data, so three of the usual
    // folders can be chosen and a missing one must be left out.
    for (const char *folder : {"Desktop", "Documents", "Pictures"})
        QDir().mkpath(env.home() + QLatin1Char('/') + QLatin1String(folder));
    auto tree = openTree();
    // The new top-level paths show in the tree after the rebuild, which is why refreshLocalView()
    // follows.
    tree->setTopLevelPaths({QStringLiteral("/"), env.home()});
    tree->refreshLocalView();
    tree->addDefaultBackupset();
    const QStringList usual = {env.home() + QStringLiteral("/Desktop"), env.home() + QStringLiteral("/Documents"),
                               env.home() + QStringLiteral("/Pictures")};
    EXPECT_EQ(storedSet(), usual) << "Music does not exist";
    tree->addDefaultBackupset();
    EXPECT_EQ(storedSet(), usual) << "a chosen folder is not toggled off again";

    QMimeData drop;
    // One local file and one web address: the drop is accepted for the sake of the file, and the
    // address must not end up in the set.
    drop.setUrls({QUrl::fromLocalFile(data + QStringLiteral("/notes.txt")), QUrl(QStringLiteral("https://example.test/x"))});
    bool allowed = false;
    // The guard reads the variable each time it is asked, so changing allowed later switches the
    // answer without setting a new guard.
    tree->setDropGuard([&] { return allowed; });
    // The guard still refuses here, yet canDropMimeData() says yes: it judges the kind of data,
    // and the guard is asked only when the drop is made.
    EXPECT_TRUE(tree->canDropMimeData(&drop, Qt::CopyAction, -1, -1, QModelIndex()));
    EXPECT_FALSE(tree->dropMimeData(&drop, Qt::CopyAction, -1, -1, QModelIndex())) << "refused by the page";
    EXPECT_EQ(storedSet(), usual);
    allowed = true;
    EXPECT_TRUE(tree->dropMimeData(&drop, Qt::CopyAction, -1, -1, QModelIndex()));
    tree->waitForStoredSet(); // the set is saved on the store's worker
    // The dropped path comes first although it was chosen last, so the file does not follow the
    // order of choosing.
    EXPECT_EQ(storedSet(), QStringList{data + QStringLiteral("/notes.txt")} + usual);
    QMimeData text;
    // A path given as plain text is not a file drop, even if a file of that name exists.
    text.setText(QStringLiteral("/etc/passwd"));
    EXPECT_FALSE(tree->canDropMimeData(&text, Qt::CopyAction, -1, -1, QModelIndex()));
}

TEST_F(FileSystemControllerTest, ListedFoldersAreSortedByTheChosenColumn)
{
    const QString sorted = env.home() + QStringLiteral("/Sorted");
    // Name, size in bytes and age in hours. By size the order is b (1), c (20), a (50), and by age
    // from the newest b (1), c (2), a (3); both differ from the order by name, so a sort that
    // ignored the column would show.
    const std::vector<std::tuple<const char *, int, int>> files = {{"a.txt", 50, 3}, {"b.txt", 1, 1}, {"c.txt", 20, 2}};
    for (const auto &[name, size, hoursAgo] : files) {
        const QString path = env.root.writeFile(QStringLiteral("home/alice/Sorted/") + QLatin1String(name), QByteArray(size, 'x'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Set after the content is written, because writing would bring the time back to now. The
        // file has to be open for it.
        file.setFileTime(QDateTime::currentDateTime().addSecs(-3600 * hoursAgo), QFileDevice::FileModificationTime);
    }
    // A folder whose name comes last, yet it is expected first in each case: folders stay ahead of
    // files in both directions.
    QDir().mkpath(sorted + QStringLiteral("/z"));
    struct Case
    {
        int column;
        Qt::SortOrder order;
        QStringList names;
    };
    const std::vector<Case> cases = {
        {FileSystemController::FileName, Qt::AscendingOrder, {"z", "a.txt", "b.txt", "c.txt"}},
        {FileSystemController::FileName, Qt::DescendingOrder, {"z", "c.txt", "b.txt", "a.txt"}},
        {FileSystemController::Size, Qt::AscendingOrder, {"z", "b.txt", "c.txt", "a.txt"}},
        {FileSystemController::DateModified, Qt::DescendingOrder, {"z", "b.txt", "c.txt", "a.txt"}},
    };
    const auto names = [](TreeViewNode *folder) {
        QStringList list;
        for (TreeViewNode *child : folder->children())
            list << child->relativePath();
        return list;
    };
    // Two ways to the same result: sorting rows that are already there, and choosing the order
    // first so that the listing has to come out sorted.
    for (const bool listedFirst : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("column %1 order %2 %3").arg(c.column).arg(c.order).arg(listedFirst ? "re-sorted" : "listed sorted").toStdString());
            auto tree = std::make_unique<FileSystemController>();
            tree->setTopLevelPaths({sorted});
            tree->refreshLocalView();
            TreeViewNode *top = tree->mController()->nodeForPath(sorted);
            if (listedFirst) {
                tree->fetchMore(tree->indexForPath(sorted));
                ASSERT_TRUE(spinUntil([&] { return top->isExpanded(); }));
            }
            tree->sort(c.column, c.order);
            if (!listedFirst) {
                tree->fetchMore(tree->indexForPath(sorted));
                ASSERT_TRUE(spinUntil([&] { return top->isExpanded(); }));
            }
            EXPECT_EQ(names(top), c.names);
            // The rows the view sees through index() must agree with the order of the nodes. If
            // only the node list were sorted, a row would show one name and act on another.
            for (int row = 0; row < tree->rowCount(tree->indexForPath(sorted)); ++row)
                EXPECT_EQ(tree->data(tree->index(row, 0, tree->indexForPath(sorted))).toString(), c.names.value(row));
        }
    }
}

TEST_F(FileSystemControllerTest, StoredEntriesGoneFromTheDiskAreShownGreyed)
{
    QDir().mkpath(QFileInfo(file("BackupsetPath")).path());
    // One path that exists below a listed folder, one missing directly in Data, and one missing
    // two levels below a folder that is missing too.
    PropertyList::writeFile(file("BackupsetPath"), QStringList{data + QStringLiteral("/Docs/a.txt"), data + QStringLiteral("/gone.txt"),
                                                               data + QStringLiteral("/Old/deep/x.txt")});
    auto tree = openTree();
    TreeViewNode *top = open(*tree, data, data);
    ASSERT_TRUE(top);
    tree->fetchMore(tree->indexForPath(data));
    ASSERT_TRUE(spinUntil([&] { return top->isExpanded(); }));
    struct Expected
    {
        // What the row must show: whether it stands for something gone from the disk, whether it
        // counts as a file, and its check state as the view gets it.
        const char *name;
        bool history, isFile;
        int state;
    };
    // Docs exists and is mixed because of a.txt. The row gone.txt is the chosen path itself,
    // expected as a checked file. Old is known only from the path below it, so it is expected as a
    // mixed folder.
    for (const Expected &e : {Expected{"Docs", false, false, Qt::PartiallyChecked}, Expected{"gone.txt", true, true, Qt::Checked},
                              Expected{"Old", true, false, Qt::PartiallyChecked}}) {
        SCOPED_TRACE(e.name);
        const QModelIndex row = tree->indexForPath(data + QLatin1Char('/') + QLatin1String(e.name));
        TreeViewNode *node = tree->nodeForIndex(row);
        ASSERT_TRUE(row.isValid() && node);
        EXPECT_EQ(node->isHistorySet(), e.history);
        EXPECT_EQ(node->isAFile(), e.isFile);
        // Compares two truths: the row is grey exactly when its entry is gone, so a grey Docs
        // fails as well as a gone.txt in the normal colour.
        EXPECT_EQ(tree->data(row, Qt::ForegroundRole).value<QColor>() == QColor(Qt::darkGray), e.history);
        EXPECT_EQ(tree->data(row, Qt::CheckStateRole).toInt(), e.state);
        if (e.history)
            EXPECT_FALSE(tree->hasChildren(row)) << "nothing to open in a missing entry";
    }
    // What is gone from the listed folder leaves the stored set; what lies
    // deeper stays until its own folder is listed.
    tree->saveDataToDisk();
    EXPECT_EQ(storedSet(), (QStringList{data + QStringLiteral("/Docs/a.txt"), data + QStringLiteral("/Old/deep/x.txt")}));
}

// A chosen item of the local set that is away (a folder of a drive not
// attached now) leaves the daemon's set once its folder is listed, and
// still comes back checked and greyed in the next run's tree; unchosen, it
// is forgotten. The online set keeps no such file.
TEST_F(FileSystemControllerTest, AChosenLocalItemAwayFromTheDiskIsKeptAcrossARestart)
{
    const QString gone = data + QStringLiteral("/gone.txt");
    QDir().mkpath(QFileInfo(file("LocalBackupsetPath")).path());
    PropertyList::writeFile(file("LocalBackupsetPath"), QStringList{data + QStringLiteral("/Docs"), gone});
    // Stands for one run of the program: a new tree of the local set with Data listed, since only
    // the listing finds out that the chosen item is missing.
    const auto openLocal = [&] {
        auto tree = std::make_unique<FileSystemController>();
        tree->setServesLocalSet(true);
        tree->setUserName(kAccount);
        tree->setTopLevelPaths({data});
        tree->loadDataFromDisk();
        TreeViewNode *top = tree->mController()->nodeForPath(data);
        tree->fetchMore(tree->indexForPath(data));
        EXPECT_TRUE(top && spinUntil([&] { return top->isExpanded(); }));
        return tree;
    };
    const QString history = file("LocalBackupsetHistoryPath");
    EXPECT_EQ(QFileInfo(history).path(), QFileInfo(file("LocalBackupsetPath")).path()) << "beside the set files, not in the working folder";
    {
        // First run: the save moves the missing path from the set file to the history file, so it
        // is in one of the two and not in both.
        auto tree = openLocal();
        tree->saveDataToDisk();
        EXPECT_EQ(PropertyList::readFile(file("LocalBackupsetPath")).toStringList(), QStringList{data + QStringLiteral("/Docs")});
        EXPECT_EQ(PropertyList::readFile(history).toStringList(), QStringList{gone});
    }
    {
        auto tree = openLocal();
        TreeViewNode *node = tree->nodeForIndex(tree->indexForPath(gone));
        ASSERT_TRUE(node) << "the item away is in the tree again";
        EXPECT_TRUE(node->isHistorySet());
        EXPECT_EQ(node->checkState(), 1);
        // The item came back checked, so this click takes it out of the choice. The save then has
        // to write an empty history, or the item would return in the next run.
        click(*tree, gone);
        tree->saveDataToDisk();
        EXPECT_EQ(PropertyList::readFile(history).toStringList(), QStringList());
    }
    auto tree = openLocal();
    EXPECT_FALSE(tree->indexForPath(gone).isValid()) << "an unchosen item away is forgotten";
    auto online = openTree();
    online->saveDataToDisk();
    EXPECT_TRUE(online->pathForHistoryFile().isEmpty());
}

TEST_F(FileSystemControllerTest, AVolumeJoinsAndLeavesTheTopLevelKeepingWhatIsChosenOnIt)
{
    // An ordinary folder plays the volume; the tree learns of its coming and going from the two
    // calls alone, and the files stay on the disk throughout.
    const QString usb = env.home() + QStringLiteral("/media/usb");
    env.root.writeFile(QStringLiteral("home/alice/media/usb/photos/p.jpg"), "jpeg");
    env.root.writeFile(QStringLiteral("home/alice/media/usb/music/m.mp3"), "mp3");
    auto tree = openTree();
    tree->volumeMounted(usb);
    // The new row is added after "/" and Data, so it has index 2 here and again after the second
    // mount.
    ASSERT_EQ(tree->rowCount(), 3);
    EXPECT_EQ(tree->data(tree->index(2, 0)).toString(), usb);
    ASSERT_TRUE(open(*tree, usb + QStringLiteral("/photos"), usb));
    click(*tree, usb + QStringLiteral("/photos"));
    tree->saveDataToDisk();
    // Leaves a listing under way for a node that the unmount removes. Its result must be dropped
    // without touching that node, and the running count must still get back to 0.
    tree->fetchMore(tree->indexForPath(usb + QStringLiteral("/photos"))); // still listing when the volume goes

    tree->volumeUnmounted(usb);
    EXPECT_EQ(tree->rowCount(), 2);
    EXPECT_EQ(tree->mController()->nodeForPath(usb), nullptr);
    EXPECT_TRUE(spinUntil([&] { return tree->isThreadRunning() == 0; }));
    tree->saveDataToDisk();
    EXPECT_EQ(storedSet(), QStringList{usb + QStringLiteral("/photos")}) << "the choice survives the unmount";

    tree->volumeMounted(usb);
    // The tree has not listed the volume again, so the mixed state comes from the kept path of the
    // photos folder below it.
    EXPECT_EQ(tree->data(tree->index(2, 0), Qt::CheckStateRole).toInt(), Qt::PartiallyChecked) << "and shows again on its return";
}

} // namespace

// The set window waits for the stored set, not for the set's save again:
// with a large set the save takes seconds, and the user can tick meanwhile.
TEST_F(FileSystemControllerTest, TheTreeTakesTicksOnceItHoldsTheStoredSetWhileItsSaveIsStillQueued)
{
    const QString docs = data + QStringLiteral("/Docs");
    bool loaded = false;
    auto tree = treeReadingInBackground({docs}, loaded);
    // Held right after the read: the save again waits behind this.
    QSemaphore held;
    // Two signals between the threads: holding tells the test that the job has started, and held
    // keeps the worker inside the job until the test lets it go.
    QSemaphore holding;
    // A failed check still lets the worker go, or the tree would wait for it.
    std::unique_ptr<QSemaphore, void (*)(QSemaphore *)> letGo(&held, [](QSemaphore *semaphore) { semaphore->release(); });
    // The read was queued first, so this job runs after it. The tree takes the answer only when
    // the event loop turns, which has not happened yet, so the save that follows the load can only
    // be queued behind this job.
    tree->store()->run([&]() -> std::function<void()> {
        holding.release();
        held.acquire();
        return {};
    });
    // Blocks until the job is running, which means that the read before it has ended. No events
    // are handled while this waits, so the tree still has no set.
    holding.acquire();
    ASSERT_TRUE(spinUntil([&] { return loaded; })) << "the tree waited for the save again";
    EXPECT_EQ(tree->mController()->getBackupSet(), QStringList{docs});
    EXPECT_FALSE(QFile::exists(file("BackupsetSizePath"))) << "the save ran before the worker was let go";
    // The worker must be released before the wait below; otherwise the queued save could not run
    // and the wait would not end.
    letGo.reset();
    tree->waitForStoredSet();
    EXPECT_EQ(PropertyList::readFile(file("BackupsetSizePath")).toMap().value(docs), QStringLiteral("--"))
        << "the save after the load wrote the size file the daemon reads";
}


// A sign-in reads and saves the stored set on the store's worker: the tree
// takes the set only when the answer is back on the window's thread, a load
// made meanwhile (the set window opened) keeps its word over the older
// answer, and a save still queued when the tree goes reaches the file.
TEST_F(FileSystemControllerTest, TheStoredSetIsReadAndSavedOnTheStoresWorkerInOrder)
{
    const QString docs = data + QStringLiteral("/Docs");
    const QString music = data + QStringLiteral("/Music");
    {
        // Declared before the tree so that it is still there when the tree goes, as the load's
        // callback writes to it.
        bool loaded = false;
        auto tree = treeReadingInBackground({docs}, loaded);
        // Even if the worker has already read the file, the answer needs a turn of the event loop
        // on this thread, and none has happened since the request.
        EXPECT_FALSE(loaded) << "the answer waits for the window's event loop";
        EXPECT_TRUE(tree->mController()->getBackupSet().isEmpty());
        tree->waitForStoredSet();
        EXPECT_TRUE(loaded);
        EXPECT_EQ(tree->mController()->getBackupSet(), QStringList{docs});
        EXPECT_EQ(PropertyList::readFile(file("BackupsetSizePath")).toMap().value(docs), QStringLiteral("--"))
            << "the save after the load wrote the size file the daemon reads";

        ASSERT_TRUE(PropertyList::writeFile(file("BackupsetPath"), QStringList{music}));
        loaded = false;
        // The background load is asked for first and overtaken by the direct one, which reads
        // Music. The file is then changed to Docs, so file and tree differ. When the older answer
        // arrives it must be dropped with its callback, whichever of the two sets it has read.
        tree->loadDataFromDiskInBackground([&] { loaded = true; });
        tree->loadDataFromDisk();
        ASSERT_TRUE(PropertyList::writeFile(file("BackupsetPath"), QStringList{docs}));
        tree->waitForStoredSet();
        EXPECT_FALSE(loaded) << "the older answer is dropped";
        EXPECT_EQ(tree->mController()->getBackupSet(), QStringList{music});

        QThread *worker = nullptr;
        tree->store()->run([&]() -> std::function<void()> {
            worker = QThread::currentThread();
            return {};
        });
        // Waits for the job to end; only then may its result be read, as the variable is written
        // on the other thread.
        tree->store()->drain();
        EXPECT_NE(worker, QThread::currentThread());
        // The block ends right after this, so the tree is destroyed with the save perhaps still
        // waiting. Its end has to let the save finish first.
        tree->saveDataInBackground();
    }
    EXPECT_EQ(storedSet(), QStringList{music}) << "the queued save was written before the tree went";
}

// The views walk every row a change names: a tick names its own row and
// the folders above it, and a folder whose rows all changed is named a
// slice of rows a turn, every row in the end.
TEST_F(FileSystemControllerTest, ATickNamesOnlyTheRowsItChangedAndAWideFolderASliceATurn)
{
    // Two full slices and a short one of 10 rows, so the end of the folder is tested too. The
    // number has to be above 4321, because the file f04321 is unticked further down.
    const int files = RowChangeSlices::kRowsAtOnce * 2 + 10;
    const QString wide = env.home() + QStringLiteral("/Wide");
    QDir().mkpath(wide);
    // The numbers have five digits with zeros in front, so sorting by name is the same as sorting
    // by number.
    for (int i = 0; i < files; ++i)
        ASSERT_TRUE(QFile(QStringLiteral("%1/f%2").arg(wide).arg(i, 5, 10, QLatin1Char('0'))).open(QIODevice::WriteOnly));
    FileSystemController tree;
    tree.setTopLevelPaths({wide});
    tree.refreshLocalView();
    tree.fetchMore(tree.indexForPath(wide));
    ASSERT_TRUE(spinUntil([&] { return tree.rowCount(tree.indexForPath(wide)) == files; }));
    struct Named
    {
        // Full path of the folder the rows are in, empty for a top-level row. The path and rows
        // are noted when the signal comes, so no model index has to be kept.
        QString parent;
        int first;
        int last;
    };
    QList<Named> named;
    QObject::connect(&tree, &QAbstractItemModel::dataChanged, [&](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
        named.append({topLeft.parent().isValid() ? tree.nodeForIndex(topLeft.parent())->fullPath() : QString(), topLeft.row(),
                      bottomRight.row()});
    });
    // Counts different rows of one folder, so a row named twice counts once. On the way it checks
    // that no noted change, in whatever folder, spans more than one slice.
    const auto rowsNamedBelow = [&](const QString &folder) {
        QSet<int> rows;
        for (const Named &n : named) {
            EXPECT_LE(n.last - n.first + 1, RowChangeSlices::kRowsAtOnce) << "rows named at once";
            for (int row = n.first; n.parent == folder && row <= n.last; ++row)
                rows.insert(row);
        }
        return rows.size();
    };

    // The folder ticked: its own row now, its rows over the turns that follow.
    tree.setData(tree.indexForPath(wide), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(rowsNamedBelow(QString()), 1);
    // Nothing has turned the event loop since the tick, so this slice was named inside setData()
    // itself. The other rows follow while spinUntil() waits.
    EXPECT_EQ(rowsNamedBelow(wide), RowChangeSlices::kRowsAtOnce) << "the first slice at once";
    EXPECT_TRUE(spinUntil([&] { return rowsNamedBelow(wide) == files; }));
    const QModelIndex last = tree.index(files - 1, 0, tree.indexForPath(wide));
    EXPECT_EQ(tree.data(last, Qt::CheckStateRole).toInt(), Qt::Checked);

    // One file unticked: its row and its folder's, nothing else.
    named.clear();
    const QString one = wide + QStringLiteral("/f04321");
    tree.setData(tree.indexForPath(one), Qt::Unchecked, Qt::CheckStateRole);
    // The number is exact: the other files keep their state and must not be named, as each named
    // row costs the view work. The file comes first, then the folder that has turned mixed.
    ASSERT_EQ(named.size(), 2);
    EXPECT_EQ(named.at(0).parent, wide);
    EXPECT_EQ(named.at(0).first, tree.indexForPath(one).row());
    EXPECT_EQ(named.at(0).last, named.at(0).first);
    EXPECT_EQ(named.at(1).parent, QString());
    EXPECT_EQ(named.at(1).first, 0);
    EXPECT_EQ(named.at(1).last, 0);
    EXPECT_EQ(tree.data(tree.indexForPath(one), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(tree.data(tree.indexForPath(wide), Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);

    // Unticked while its rows are still being told: its first slice again
    // at once, not at the folder's next turn.
    tree.setData(tree.indexForPath(wide), Qt::Checked, Qt::CheckStateRole);
    // Drops what the tick has named so far. The event loop has not run in between, so the rest of
    // the tick's rows are still waiting when the untick comes.
    named.clear();
    tree.setData(tree.indexForPath(wide), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(rowsNamedBelow(wide), RowChangeSlices::kRowsAtOnce) << "the first slice at once";
    EXPECT_TRUE(spinUntil([&] { return rowsNamedBelow(wide) == files; }));
    // The index taken earlier can still be used, as ticks change the data of rows but add, remove
    // or move none.
    EXPECT_EQ(tree.data(last, Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

// Each save looks at the disk again: a chosen file that vanished after one
// save is an item away from the disk in the next, and its kind in the
// ordered set comes from what was known of it.
TEST_F(FileSystemControllerTest, AChosenFileThatVanishesBetweenTwoSavesIsSeenGoneByTheSecond)
{
    const QString notes = data + QStringLiteral("/notes.txt");
    QDir().mkpath(QFileInfo(file("LocalBackupsetPath")).path());
    // Data is never listed in this tree, so the second save cannot learn from a row that notes.txt
    // is gone; it has to look at the disk.
    PropertyList::writeFile(file("LocalBackupsetPath"), QStringList{data + QStringLiteral("/Docs"), notes});
    auto tree = std::make_unique<FileSystemController>();
    tree->setServesLocalSet(true);
    tree->setUserName(kAccount);
    tree->setTopLevelPaths({data});
    tree->loadDataFromDisk();
    const QString history = file("LocalBackupsetHistoryPath");
    tree->saveDataToDisk();
    EXPECT_EQ(PropertyList::readFile(history).toStringList(), QStringList());
    ASSERT_TRUE(QFile::remove(notes));
    tree->saveDataToDisk();
    EXPECT_EQ(PropertyList::readFile(history).toStringList(), QStringList{notes});

    // The online set: the gone file stays among the files of the order.
    PropertyList::writeFile(file("BackupsetPath"), QStringList{data + QStringLiteral("/Music"), data + QStringLiteral("/Docs/a.txt")});
    auto online = openTree();
    online->saveDataToDisk();
    ASSERT_TRUE(QFile::remove(data + QStringLiteral("/Docs/a.txt")));
    ASSERT_TRUE(QDir(data + QStringLiteral("/Music")).removeRecursively());
    online->saveDataToDisk();
    const QVariantMap order = PropertyList::readFile(file("DedupBackupsetOrder")).toMap();
    // Both paths are gone and still keep their places, Music as folder before a.txt as file.
    // Taking each missing path for a file, or each for a folder, would also give a wrong IsFile in
    // the records below.
    EXPECT_EQ(order, (QVariantMap{{"0", data + QStringLiteral("/Music")}, {"1", data + QStringLiteral("/Docs/a.txt")}}));
    const QVariantMap records = PropertyList::readFile(file("DedupBackupsetSize")).toMap();
    EXPECT_EQ(records.value(data + QStringLiteral("/Music")).toMap(), (QVariantMap{{QStringLiteral("IsFile"), QStringLiteral("0")}}));
    EXPECT_EQ(records.value(data + QStringLiteral("/Docs/a.txt")).toMap(), (QVariantMap{{QStringLiteral("IsFile"), QStringLiteral("1")}}));
}

// A save whose files would come out byte for byte as they are leaves them
// as they are (each write waits for the disk); a changed set is written.
// A file written again is a new file under the same name.
TEST_F(FileSystemControllerTest, ASaveWritesOnlyTheFilesWhoseBytesChange)
{
    const QString docs = data + QStringLiteral("/Docs");
    QDir().mkpath(QFileInfo(file("BackupsetPath")).path());
    ASSERT_TRUE(PropertyList::writeFile(file("BackupsetPath"), QStringList{docs}));
    ASSERT_TRUE(PropertyList::writeFile(file("BackupsetSizePath"), QVariantMap{{docs, QStringLiteral("14")}}));
    const QStringList keys{"BackupsetPath", "BackupsetSizePath", "DedupBackupsetOrder", "DedupBackupsetSize"};
    // The inode number of each file, or 0 for one that is missing. It tells a file that was
    // replaced by the same content from one that was left alone, which the bytes cannot.
    const auto identities = [&] {
        QList<quint64> found;
        for (const QString &key : keys) {
            struct stat status;
            found << (::stat(QFile::encodeName(file(key.toLatin1().constData())).constData(), &status) == 0 ? quint64(status.st_ino) : 0);
        }
        return found;
    };
    auto tree = openTree();
    // Lists Data so that Music has a row to click later, before the first save, so that nothing
    // but the saves happens between the two measurements.
    ASSERT_TRUE(open(*tree, data + QStringLiteral("/Music"), data));
    // This save creates the files that were not planted and brings the others to the form the
    // writer gives them. Only after it can an unchanged set be expected to change no file.
    tree->saveDataToDisk();
    const QList<quint64> first = identities();
    ASSERT_FALSE(first.contains(0)) << "every file is there after the first save";
    QList<QByteArray> bytes;
    for (const QString &key : keys)
        bytes << TestFiles::readOrMissing(file(key.toLatin1().constData()));

    tree->saveDataToDisk();
    EXPECT_EQ(identities(), first) << "the same set: no file written again";
    for (int index = 0; index < keys.size(); ++index)
        EXPECT_EQ(TestFiles::readOrMissing(file(keys.at(index).toLatin1().constData())), bytes.at(index)) << keys.at(index).toStdString();

    click(*tree, data + QStringLiteral("/Music"));
    tree->saveDataToDisk();
    const QList<quint64> changed = identities();
    // Music enters each of the four: the set, the sizes as "--", the order with a new number and
    // the records with its kind. So none of them may be left as it was.
    for (int index = 0; index < keys.size(); ++index)
        EXPECT_NE(changed.at(index), first.at(index)) << keys.at(index).toStdString() << " holds the new set";
    EXPECT_EQ(PropertyList::readFile(file("BackupsetPath")).toStringList(), (QStringList{docs, data + QStringLiteral("/Music")}));
}

// The records beside the sizes keep the value of every path still in the
// set, take each new path's size, drop the paths gone from the set (before,
// between and after the kept ones), and are not written again when the set
// has not changed.
TEST_F(FileSystemControllerTest, TheSizeRecordsFollowTheSetAndAreLeftAsTheyAreWhenItIsTheSame)
{
    const QString docs = data + QStringLiteral("/Docs");
    const QString music = data + QStringLiteral("/Music");
    // A record with fields, unlike the plain "--" a new path gets. Finding it whole after the save
    // shows that the value was kept and not made again from the size "14".
    const QVariantMap record{{QStringLiteral("fileSize"), 14}, {QStringLiteral("fileCount"), 2}};
    struct Case
    {
        const char *name;
        // Content of the record file before the tree is made; it can name paths that are not in
        // the set, which holds Docs alone at the start.
        QVariantMap stored;
        QStringList clicks;
        QVariantMap expected; // empty: the file is left byte for byte
    };
    const std::vector<Case> cases{
        {"same set", {{docs, record}}, {}, {}},
        {"a path added", {{docs, record}}, {QStringLiteral("/Music")}, {{docs, record}, {music, QStringLiteral("--")}}},
        {"paths gone from the set",
         {{QStringLiteral("/aaa"), record}, {docs, record}, {data + QStringLiteral("/Dz"), record}, {QStringLiteral("/zzz"), record}},
         {},
         {{docs, record}}},
        {"added and gone", {{QStringLiteral("/zzz"), record}, {docs, record}}, {QStringLiteral("/Music")}, {{docs, record}, {music, QStringLiteral("--")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(QFileInfo(file("BackupsetPath")).path());
        // Written again for each case, as a case that clicks Music has saved it into the set and
        // the next one must start with Docs only.
        ASSERT_TRUE(PropertyList::writeFile(file("BackupsetPath"), QStringList{docs}));
        ASSERT_TRUE(PropertyList::writeFile(file("BackupsetSizePath"), QVariantMap{{docs, QStringLiteral("14")}}));
        // A comment the writer never writes shows whether the file was
        // written again.
        QByteArray planted = PropertyList::toXml(c.stored);
        planted.replace("<dict>", "<dict><!-- planted -->");
        TestFiles::write(file("NewOnlineBackupsetSizePath"), planted);
        auto tree = openTree();
        // Done in each case, clicks or not, so that a case without clicks also saves from a tree
        // whose Data folder is listed.
        ASSERT_TRUE(open(*tree, music, data));
        for (const QString &click : c.clicks)
            this->click(*tree, data + click);
        tree->saveDataToDisk();
        // Here the bytes are compared, not the map: a file written again with equal values would
        // give the same map but would have lost the planted comment.
        if (c.expected.isEmpty())
            EXPECT_EQ(TestFiles::readOrMissing(file("NewOnlineBackupsetSizePath")), planted);
        else
            EXPECT_EQ(PropertyList::readFile(file("NewOnlineBackupsetSizePath")).toMap(), c.expected);
    }
}
