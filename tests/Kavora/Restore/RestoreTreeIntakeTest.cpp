// A long listing taken into the restore tree off the window's thread: it
// goes in some turns later, whole, with the folder's tick and the kept
// ticks as they are when it goes in, and no view names a node of it before;
// a listing dropped meanwhile (a reset, the folder listed again or gone)
// never goes in. Many items leaving the set at once untick what they name
// and nothing beside it.
#include "Kavora/Restore/RestoreTreeModel.h"

#include "tests/Kavora/Restore/TreeEntries.h"
#include "tests/Support/SpinUntil.h"

#include <QSet>
#include <QTreeView>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

constexpr int kLong = 30000;
static_assert(kLong >= RestoreTreeModel::kEntriesTakenAside);

QString bigFile(int i)
{
    return QStringLiteral("Big/f%1.txt").arg(i, 5, 10, QLatin1Char('0'));
}

// The folder's files, last first: the tree puts them in order.
QVariantList longListing(const QString &extra = {})
{
    QVariantList entries;
    for (int i = kLong - 1; i >= 0; --i)
        entries << listed(bigFile(i));
    if (!extra.isEmpty())
        entries << listed(extra);
    return entries;
}

} // namespace

// What the folder is when the listing goes in decides its items' ticks: a
// tick of the folder while its nodes are made, or the saved set's items
// (one of them no longer listed); the rows go in once, in order, and
// until then the folder shows nothing of them and is not asked for again.
TEST(RestoreTreeIntake, ALongListingGoesInWholeWithTheTicksOfWhenItGoesIn)
{
    struct Case
    {
        const char *name;
        bool tickWhileMade;
        QVariantList saved;
        QStringList chosen;
        bool setChanged;
    };
    const QList<Case> cases = {
        {"the folder ticked while its nodes are made", true, {}, {QStringLiteral("/Big")}, false},
        {"the saved set's items, one gone",
         false,
         {savedRecord(bigFile(7)), savedRecord(bigFile(kLong - 1)), savedRecord(QStringLiteral("Big/gone.txt"))},
         {QLatin1Char('/') + bigFile(7), QLatin1Char('/') + bigFile(kLong - 1)},
         true},
        {"nothing ticked", false, {}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RestoreTreeModel tree;
        if (!c.saved.isEmpty())
            tree.setPendingSelection(c.saved);
        tree.addChildren(QString(), {listed(QStringLiteral("/Big"), false), listed(QStringLiteral("/note.txt"))});
        QTreeView view;
        const QModelIndex big = showOpen(view, tree, QStringLiteral("Big"));
        QList<int> inserted;
        QObject::connect(&tree, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
            inserted << last - first + 1;
        });
        int changed = 0;
        QObject::connect(&tree, &RestoreTreeModel::checkStatesChanged, [&] { ++changed; });
        std::optional<bool> taken;
        tree.addChildren(QStringLiteral("Big"), longListing(), [&](bool inTree) { taken = inTree; });
        EXPECT_FALSE(taken.has_value()) << "a long listing goes in later";
        EXPECT_EQ(tree.rowCount(big), 0);
        EXPECT_FALSE(tree.canFetchMore(big)) << "not asked for again meanwhile";
        if (c.tickWhileMade)
            tree.setData(big, Qt::Checked, Qt::CheckStateRole);
        changed = 0;
        int turns = 0;
        while (!taken && turns++ < 100000) {
            // The view names only nodes the tree shows, and paints.
            const QSet<const void *> nodes = liveNodes(tree);
            for (const QModelIndex &index : {view.indexAt(QPoint(10, 10)), view.indexAt(QPoint(10, 40)), view.indexAt(QPoint(10, 70))})
                EXPECT_TRUE(!index.isValid() || nodes.contains(tree.nodeAtIndex(index))) << "turn " << turns;
            (void)view.grab();
            spinUntil([&] { return taken.has_value(); }, 5);
        }
        ASSERT_EQ(taken, std::optional<bool>(true));
        EXPECT_FALSE(tree.canFetchMore(big)) << "listed";
        EXPECT_EQ(inserted, QList<int>{kLong}) << "the rows go in at once";
        EXPECT_EQ(tree.rowCount(big), kLong);
        EXPECT_EQ(tree.nodeAtIndex(tree.index(0, 0, big))->itemPath, bigFile(0)) << "put in order";
        EXPECT_EQ(tree.nodeAtIndex(tree.index(kLong - 1, 0, big))->itemPath, bigFile(kLong - 1));
        EXPECT_EQ(tree.nodeAtIndex(tree.index(kLong - 1, 0, big))->parent, tree.nodeForPath(QStringLiteral("Big")));
        EXPECT_EQ(setNames(tree.restoreSetRecords()), c.chosen);
        EXPECT_EQ(changed > 0, c.setChanged) << "the set told changed";
        EXPECT_EQ(tickOf(tree, bigFile(8)), c.tickWhileMade ? 1 : 0);
        EXPECT_EQ(tickOf(tree, QStringLiteral("Big")), c.tickWhileMade ? 1 : c.saved.isEmpty() ? 0 : -1);
        EXPECT_EQ(tree.rowCount(tree.index(3, 0, big)), 0) << "a file of it has no rows";
        (void)view.grab();
    }
}

// A long listing dropped while its nodes are made is told so and never
// goes in: not into the folder, nor into the folder of the same name a
// new listing brings; what came after it stays.
TEST(RestoreTreeIntake, AListingDroppedWhileItIsMadeNeverGoesIn)
{
    struct Case
    {
        const char *name;
        std::function<void(RestoreTreeModel &)> meanwhile;
        int rowsAfter;
        const char *rowAfter;
    };
    const QList<Case> cases = {
        {"a Refresh of the tree (a sign-out resets it too)",
         [](RestoreTreeModel &tree) {
             tree.reset();
             tree.addChildren(QString(), {listed(QStringLiteral("/Big"), false)});
         },
         0, nullptr},
        {"the folder listed again at once",
         [](RestoreTreeModel &tree) { tree.addChildren(QStringLiteral("Big"), {listed(QStringLiteral("Big/later.txt"))}); }, 1,
         "Big/later.txt"},
        {"the folder refreshed",
         [](RestoreTreeModel &tree) {
             tree.addChildren(QStringLiteral("Big"), {listed(QStringLiteral("Big/later.txt"))});
             ASSERT_TRUE(tree.refreshFolder(QStringLiteral("Big")));
         },
         0, nullptr},
        {"the folder's listing failed", [](RestoreTreeModel &tree) { tree.listingFailed(QStringLiteral("Big")); }, 0, nullptr},
        {"the top listed again",
         [](RestoreTreeModel &tree) { tree.addChildren(QString(), {listed(QStringLiteral("/Big"), false)}); }, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RestoreTreeModel tree;
        tree.addChildren(QString(), {listed(QStringLiteral("/Big"), false)});
        std::optional<bool> taken;
        tree.addChildren(QStringLiteral("Big"), longListing(), [&](bool inTree) { taken = inTree; });
        c.meanwhile(tree);
        int inserted = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&tree, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
        ASSERT_TRUE(spinUntil([&] { return taken.has_value(); }));
        EXPECT_FALSE(*taken);
        EXPECT_EQ(inserted, 0);
        QObject::disconnect(counting);
        const QModelIndex big = tree.indexForPath(QStringLiteral("Big"));
        ASSERT_TRUE(big.isValid());
        EXPECT_EQ(tree.rowCount(big), c.rowsAfter);
        if (c.rowAfter)
            EXPECT_TRUE(tree.indexForPath(QLatin1String(c.rowAfter)).isValid());
        // The folder may be listed again, and that listing goes in.
        std::optional<bool> again;
        tree.addChildren(QStringLiteral("Big"), longListing(QStringLiteral("Big/again.txt")), [&](bool inTree) { again = inTree; });
        ASSERT_TRUE(spinUntil([&] { return again.has_value(); }));
        EXPECT_TRUE(*again);
        EXPECT_EQ(tree.rowCount(tree.indexForPath(QStringLiteral("Big"))), kLong + 1);
        EXPECT_TRUE(tree.indexForPath(QStringLiteral("Big/again.txt")).isValid());
    }
}

// A tree that goes while a listing's nodes are made waits for them and
// tells no one.
TEST(RestoreTreeIntake, ATreeGoneWhileAListingIsMadeTellsNoOne)
{
    auto tree = std::make_unique<RestoreTreeModel>();
    tree->addChildren(QString(), {listed(QStringLiteral("/Big"), false), listed(QStringLiteral("/Other"), false)});
    bool told = false;
    tree->addChildren(QStringLiteral("Big"), longListing(), [&](bool) { told = true; });
    // Listings queued behind the one being made end with the tree too.
    for (int i = 0; i < 3; ++i)
        tree->addChildren(QStringLiteral("Other"), longListing(QStringLiteral("Other/x.txt")), [&](bool) { told = true; });
    tree.reset();
    RestoreTreeModel other;
    other.addChildren(QString(), {listed(QStringLiteral("/Big"), false)});
    std::optional<bool> taken;
    // Turns of the event loop in which the gone tree's answer would come.
    other.addChildren(QStringLiteral("Big"), longListing(), [&](bool inTree) { taken = inTree; });
    ASSERT_TRUE(spinUntil([&] { return taken.has_value(); }));
    EXPECT_TRUE(*taken);
    EXPECT_FALSE(told);
}

// Items leaving the set at once: each named item and everything below it
// is unticked, its folders take their state from what is left, kept ticks
// below a named folder go, and a name that only begins like another's
// leaves the other ticked.
TEST(RestoreTreeIntake, ManyItemsLeaveTheSetAtOnce)
{
    struct Case
    {
        const char *name;
        QStringList leaving;
        QStringList chosen;
        QList<std::pair<const char *, int>> ticks;
    };
    const QList<Case> cases = {
        {"a file of a wholly ticked folder",
         {QStringLiteral("Docs/deep/x.txt")},
         {"/Docs/a", "/Docs/ab.txt", "/Docs/deep/y.txt", "/Pending/p.txt", "/top.txt"},
         {{"Docs", -1}, {"Docs/deep", -1}, {"Docs/deep/x.txt", 0}, {"Docs/deep/y.txt", 1}}},
        {"a folder and a file inside it",
         {QStringLiteral("Docs/deep"), QStringLiteral("Docs/deep/y.txt")},
         {"/Docs/a", "/Docs/ab.txt", "/Pending/p.txt", "/top.txt"},
         {{"Docs", -1}, {"Docs/deep", 0}, {"Docs/deep/y.txt", 0}}},
        {"every ticked item of a folder",
         {QStringLiteral("Docs/a"), QStringLiteral("Docs/ab.txt"), QStringLiteral("Docs/deep")},
         {"/Pending/p.txt", "/top.txt"},
         {{"Docs", 0}, {"Docs/a", 0}}},
        {"a name that begins another's",
         {QStringLiteral("Docs/a")},
         {"/Docs/ab.txt", "/Docs/deep", "/Pending/p.txt", "/top.txt"},
         {{"Docs", -1}, {"Docs/a", 0}, {"Docs/ab.txt", 1}}},
        {"a folder not listed, its kept tick below",
         {QStringLiteral("Pending")},
         {"/Docs/a", "/Docs/ab.txt", "/Docs/deep", "/top.txt"},
         {{"Pending", 0}, {"Docs", -1}}},
        {"names not in the tree", {QStringLiteral("Nowhere/x"), QString()}, {"/Docs/a", "/Docs/ab.txt", "/Docs/deep", "/Pending/p.txt", "/top.txt"}, {{"Docs", -1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RestoreTreeModel tree;
        tree.setPendingSelection(QVariantList{savedRecord(QStringLiteral("Pending/p.txt"))});
        tree.addChildren(QString(), {listed(QStringLiteral("/Docs"), false), listed(QStringLiteral("/Pending"), false),
                                     listed(QStringLiteral("/top.txt")), listed(QStringLiteral("/other.txt"))});
        tree.addChildren(QStringLiteral("Docs"), {listed(QStringLiteral("Docs/a")), listed(QStringLiteral("Docs/ab.txt")),
                                                  listed(QStringLiteral("Docs/deep"), false), listed(QStringLiteral("Docs/b.txt"))});
        tree.addChildren(QStringLiteral("Docs/deep"), {listed(QStringLiteral("Docs/deep/x.txt")), listed(QStringLiteral("Docs/deep/y.txt"))});
        for (const char *ticked : {"Docs/a", "Docs/ab.txt", "Docs/deep", "top.txt"})
            tree.setData(tree.indexForPath(QLatin1String(ticked)), Qt::Checked, Qt::CheckStateRole);
        ASSERT_EQ(tickOf(tree, QStringLiteral("Pending")), -1);
        int changed = 0;
        QObject::connect(&tree, &RestoreTreeModel::checkStatesChanged, [&] { ++changed; });
        // Each row told changed is the row the tree has for its node.
        int rowsTold = 0;
        QObject::connect(&tree, &QAbstractItemModel::dataChanged, [&](const QModelIndex &first, const QModelIndex &last) {
            ++rowsTold;
            EXPECT_EQ(tree.index(first.row(), 0, first.parent()), first);
            EXPECT_EQ(tree.index(last.row(), 0, last.parent()), last);
        });
        const QStringList before = setNames(tree.restoreSetRecords());
        tree.removeNodesWithPathArray(c.leaving);
        EXPECT_EQ(setNames(tree.restoreSetRecords()), c.chosen);
        for (const auto &[itemPath, tick] : c.ticks)
            EXPECT_EQ(tickOf(tree, QLatin1String(itemPath)), tick) << itemPath;
        EXPECT_EQ(tickOf(tree, QStringLiteral("other.txt")), 0);
        EXPECT_EQ(changed, 1);
        // A row is told changed when the set changed.
        EXPECT_EQ(rowsTold > 0, c.chosen != before);
    }
}
