// The restore tree listed again: the saved set's items take their ticks as
// their folders are listed, in any order the listing gives them, and leave
// the set when their folder's listing lacks them; the nodes a Refresh lets
// go are freed in the turns that follow, and no view is left naming one.
#include "Kavora/Restore/RestoreTreeModel.h"

#include "tests/Kavora/Restore/TreeEntries.h"
#include "tests/Support/SpinUntil.h"

#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QSet>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// The saved set: six items in three folders, saved in the order a listing
// by name gives them.
QVariantList sixSaved()
{
    return {savedRecord(QStringLiteral("Docs/a.txt")),      savedRecord(QStringLiteral("Docs/b.txt")),
            savedRecord(QStringLiteral("Docs/deep/x.txt")), savedRecord(QStringLiteral("Docs/deep/y.txt")),
            savedRecord(QStringLiteral("Old/z.txt")),       savedRecord(QStringLiteral("top.txt"))};
}

// How the pending set is handed to the tree: with the index made where the
// set is read, or without one (a set with a path it cannot name), when
// every listing looks over all kept ticks.
enum class SetHanded { Indexed, Unindexed };

void handSet(RestoreTreeModel &tree, SetHanded handed, bool reversed = false)
{
    QVariantList records = sixSaved();
    if (reversed)
        std::reverse(records.begin(), records.end());
    RestoreTreeModel::PendingTicks pending = RestoreTreeModel::pendingTicksOf(records);
    ASSERT_TRUE(pending.index.has_value());
    if (handed == SetHanded::Unindexed)
        pending.index.reset();
    tree.setPendingSelection(std::move(pending));
}

} // namespace

// Each listing in the saved order, in an order the set was not saved in,
// with an item of the set missing, and with a folder of the set gone from
// the account.
TEST(RestoreTreeRefresh, SavedItemsTakeTheirTicksInAnyListingOrderAndLeaveWhenTheirFolderLacksThem)
{
    struct Case
    {
        const char *what;
        bool reversedSet;
        QVariantList top;
        QVariantList docs;
        QStringList pendingAfterDocs; // with Docs/deep not listed yet
        bool docsChangedTheSet;
        QMap<QString, int> states;
    };
    const QVariantList top = {listed(QStringLiteral("/Docs"), false), listed(QStringLiteral("/Old"), false),
                              listed(QStringLiteral("/top.txt")), listed(QStringLiteral("/new.txt"))};
    const QStringList everyDocsItem = {"/Docs/a.txt", "/Docs/b.txt", "/Docs/deep/x.txt", "/Docs/deep/y.txt", "/Old/z.txt", "/top.txt"};
    const QMap<QString, int> allThere = {{"Docs", -1},       {"Old", -1},       {"top.txt", 1},  {"new.txt", 0},
                                         {"Docs/a.txt", 1},  {"Docs/b.txt", 1}, {"Docs/c.txt", 0}, {"Docs/deep", -1}};
    const std::vector<Case> cases = {
        {"the saved order",
         false,
         top,
         {listed("Docs/deep", false), listed("Docs/a.txt"), listed("Docs/b.txt"), listed("Docs/c.txt")},
         everyDocsItem,
         false,
         allThere},
        {"another order",
         true,
         {top.at(3), top.at(2), top.at(1), top.at(0)},
         {listed("Docs/c.txt"), listed("Docs/b.txt"), listed("Docs/a.txt"), listed("Docs/deep", false)},
         everyDocsItem,
         false,
         allThere},
        {"a saved file deleted on the server",
         false,
         top,
         {listed("Docs/deep", false), listed("Docs/b.txt"), listed("Docs/c.txt")},
         {"/Docs/b.txt", "/Docs/deep/x.txt", "/Docs/deep/y.txt", "/Old/z.txt", "/top.txt"},
         true,
         {{"Docs/b.txt", 1}, {"Docs/c.txt", 0}, {"Docs/deep", -1}}},
        {"a saved folder deleted on the server",
         false,
         top,
         {listed("Docs/a.txt"), listed("Docs/b.txt"), listed("Docs/c.txt")},
         {"/Docs/a.txt", "/Docs/b.txt", "/Old/z.txt", "/top.txt"},
         true,
         {{"Docs/a.txt", 1}, {"Docs/b.txt", 1}, {"Docs/c.txt", 0}}},
    };
    for (const SetHanded handed : {SetHanded::Indexed, SetHanded::Unindexed}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (handed == SetHanded::Indexed ? ", indexed" : ", unindexed"));
            RestoreTreeModel tree;
            handSet(tree, handed, c.reversedSet);
            int changed = 0;
            QObject::connect(&tree, &RestoreTreeModel::checkStatesChanged, [&] { ++changed; });
            tree.addChildren(QString(), c.top);
            EXPECT_EQ(changed, 0) << "every saved item's folder is listed";
            EXPECT_EQ(setNames(tree.restoreSetRecords()), everyDocsItem) << "the top's one file is the tree's now";
            tree.addChildren(QStringLiteral("Docs"), c.docs);
            EXPECT_EQ(changed, c.docsChangedTheSet ? 1 : 0);
            EXPECT_EQ(setNames(tree.restoreSetRecords()), c.pendingAfterDocs);
            for (auto at = c.states.cbegin(); at != c.states.cend(); ++at)
                EXPECT_EQ(tickOf(tree, qPrintable(at.key())), at.value()) << qPrintable(at.key());
            if (!tree.nodeForPath(QStringLiteral("Docs/deep")))
                continue;
            // The folder below, listed with one of its two saved files.
            tree.addChildren(QStringLiteral("Docs/deep"), {listed("Docs/deep/y.txt"), listed("Docs/deep/w.txt")});
            EXPECT_EQ(tickOf(tree, "Docs/deep/y.txt"), 1);
            EXPECT_EQ(tickOf(tree, "Docs/deep/w.txt"), 0);
            QStringList left = c.pendingAfterDocs;
            left.removeAll(QStringLiteral("/Docs/deep/x.txt"));
            EXPECT_EQ(setNames(tree.restoreSetRecords()), left) << "x.txt is gone from the account";
            // The last folder: the kept ticks are all the tree's.
            tree.addChildren(QStringLiteral("Old"), {listed("Old/z.txt")});
            EXPECT_EQ(tickOf(tree, "Old/z.txt"), 1);
            EXPECT_EQ(setNames(tree.restoreSetRecords()), left);
        }
    }
}

// Ticks changed after the set was read are what a folder listed later
// takes: a folder of the saved set unticked lists its items unticked, and
// one refreshed after an untick keeps the ticks it held.
TEST(RestoreTreeRefresh, TicksChangedSinceTheSetWasReadAreWhatAFolderListedLaterTakes)
{
    RestoreTreeModel tree;
    handSet(tree, SetHanded::Indexed);
    tree.addChildren(QString(), {listed(QStringLiteral("/Docs"), false), listed(QStringLiteral("/Old"), false),
                                 listed(QStringLiteral("/top.txt"))});
    tree.setData(tree.indexForPath(QStringLiteral("Old")), Qt::Unchecked, Qt::CheckStateRole);
    tree.addChildren(QStringLiteral("Old"), {listed("Old/z.txt")});
    EXPECT_EQ(tickOf(tree, "Old/z.txt"), 0) << "unticked with its folder";
    tree.addChildren(QStringLiteral("Docs"), {listed("Docs/a.txt"), listed("Docs/b.txt"), listed("Docs/deep", false)});
    tree.setData(tree.indexForPath(QStringLiteral("Docs/a.txt")), Qt::Unchecked, Qt::CheckStateRole);
    ASSERT_TRUE(tree.refreshFolder(QStringLiteral("Docs")));
    tree.addChildren(QStringLiteral("Docs"), {listed("Docs/deep", false), listed("Docs/b.txt"), listed("Docs/a.txt")});
    EXPECT_EQ(tickOf(tree, "Docs/a.txt"), 0);
    EXPECT_EQ(tickOf(tree, "Docs/b.txt"), 1) << "kept over the refresh";
    EXPECT_EQ(tickOf(tree, "Docs/deep"), -1);
    EXPECT_EQ(setNames(tree.restoreSetRecords()), (QStringList{"/Docs/b.txt", "/Docs/deep/x.txt", "/Docs/deep/y.txt", "/top.txt"}));
}

// A set holding a path the index cannot name is handed without it; a name
// saved twice is one item.
TEST(RestoreTreeRefresh, TheIndexNamesEachSavedItemOnceAndNoPathWithAnEmptyPart)
{
    const RestoreTreeModel::PendingTicks twice =
        RestoreTreeModel::pendingTicksOf({savedRecord(QStringLiteral("Docs/a.txt")), savedRecord(QStringLiteral("Docs/a.txt"))});
    ASSERT_TRUE(twice.index.has_value());
    EXPECT_EQ(twice.index->names.value(QStringLiteral("Docs")), QStringList{"a.txt"});
    EXPECT_EQ(twice.index->below.value(QString()), 1);
    EXPECT_EQ(twice.index->below.value(QStringLiteral("Docs")), 1);
    for (const char *path : {"Docs//a.txt", "Docs/", "/Docs"})
        EXPECT_FALSE(RestoreTreeModel::pendingTicksOf({savedRecord(QLatin1String(path))}).index.has_value()) << path;
}

// The view of a tree holding a folder of many items, open, scrolled, with
// a row current and selected: after a Refresh, while the old nodes are
// freed a slice a turn, everything the view and a held index name is a
// node of the tree as it now is, and the view paints the new listing.
TEST(RestoreTreeRefresh, NoViewNamesANodeOfTheTreeLetGoWhileItIsFreed)
{
    RestoreTreeModel tree;
    tree.addChildren(QString(), {listed(QStringLiteral("/Big"), false)});
    QVariantList many;
    for (int i = 0; i < 30000; ++i)
        many << listed(QStringLiteral("Big/f%1.txt").arg(i, 5, 10, QLatin1Char('0')));
    bool inTree = false;
    tree.addChildren(QStringLiteral("Big"), many, [&](bool taken) { inTree = taken; });
    ASSERT_TRUE(spinUntil([&] { return inTree; })) << "a long listing is taken in later";
    QTreeView view;
    const QModelIndex big = showOpen(view, tree, QStringLiteral("Big"));
    const QModelIndex deep = tree.index(20000, 0, big);
    view.setCurrentIndex(deep);
    view.selectionModel()->select(deep, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.scrollTo(deep);
    const QPersistentModelIndex held(deep);
    (void)view.grab();

    tree.reset();
    EXPECT_GT(tree.nodesWaitingToBeFreed(), 0) << "the old nodes are freed later";
    tree.addChildren(QString(), {listed(QStringLiteral("/Big"), false), listed(QStringLiteral("/note.txt"))});
    int turns = 0;
    bool listedAgain = false;
    do {
        const QSet<const void *> nodes = liveNodes(tree);
        QModelIndexList named = view.selectionModel()->selectedIndexes();
        named << view.currentIndex() << QModelIndex(held) << view.indexAt(QPoint(10, 10)) << view.indexAt(QPoint(10, 40));
        for (const QModelIndex &index : std::as_const(named))
            EXPECT_TRUE(!index.isValid() || nodes.contains(tree.nodeAtIndex(index))) << "turn " << turns;
        (void)view.grab();
        if (!std::exchange(listedAgain, true)) {
            // The folder listed again while the old one is still freed.
            tree.addChildren(QStringLiteral("Big"), {listed(QStringLiteral("Big/again.txt"))});
            view.expand(tree.indexForPath(QStringLiteral("Big")));
        }
        QCoreApplication::processEvents();
    } while (tree.nodesWaitingToBeFreed() > 0 && ++turns < 10000);
    EXPECT_EQ(tree.nodesWaitingToBeFreed(), 0);
    EXPECT_GT(turns, 2) << "freed a slice a turn";
    EXPECT_FALSE(held.isValid());
    EXPECT_EQ(view.indexAt(view.visualRect(tree.indexForPath(QStringLiteral("Big/again.txt"))).center()),
              tree.indexForPath(QStringLiteral("Big/again.txt")));
}
