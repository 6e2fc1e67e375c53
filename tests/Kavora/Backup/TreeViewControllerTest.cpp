// The check states of the tree and the set they stand for: clicks walk the
// states up and down as a tri-state tree must, and the set holds each chosen
// branch once, with the chosen paths that are not loaded yet.
#include "tests/Support/QtPrinters.h"
#include "Kavora/Backup/TreeViewController.h"
#include "Kavora/Backup/TreeViewNode.h"

#include <gtest/gtest.h>

namespace {

class TreeViewControllerTest : public ::testing::Test
{
protected:
    // "/" holds a (with files a/x, a/y and folder a/z holding a/z/f) and b;
    // the volume /media/usb holds one file.
    void SetUp() override
    {
        tree.setRootNodeWithPath(QString());
        add(QString(), {"/", "/media/usb"}, true);
        add("/", {"a", "b"}, true);
        add("/a", {"x", "y"}, false);
        add("/a", {"z"}, true, true);
        add("/a/z", {"f"}, false);
        add("/media/usb", {"photo.jpg"}, false);
    }

    void add(const QString &folder, std::initializer_list<const char *> names, bool isDir, bool append = false)
    {
        TreeViewNode *parent = folder.isEmpty() ? tree.mRootItem() : tree.nodeForPath(folder);
        QList<TreeViewNode *> children = append ? parent->children() : QList<TreeViewNode *>();
        for (const char *name : names)
            children << TreeViewNode::detachedChild(folder, QLatin1String(name), parent->checkState() == 1 ? 1 : 0, isDir);
        tree.installChildren(parent, children);
    }

    qint64 state(const char *path) const { return tree.nodeForPath(QLatin1String(path))->checkState(); }
    void click(const char *path) { tree.toggleCheckboxStateforNode(tree.nodeForPath(QLatin1String(path))); }

    TreeViewController tree;
};

struct ClickCase
{
    const char *name;
    std::vector<const char *> clicks;
    std::vector<std::pair<const char *, qint64>> states;
    QStringList set;
};

TEST_F(TreeViewControllerTest, ClicksWalkTheStatesAndGiveTheSet)
{
    const std::vector<ClickCase> cases = {
        {"the file system root alone", {"/"}, {{"/", 1}, {"/a", 1}, {"/a/z/f", 1}, {"/media/usb", 0}}, {"/"}},
        {"a file under unchecked folders (walk B)", {"/a/x"}, {{"/a/x", 1}, {"/a", -1}, {"/", -1}, {"/b", 0}}, {"/a/x"}},
        {"the last file of a folder checks it (walk C)", {"/a/x", "/a/y", "/a/z/f"},
         {{"/a/z", 1}, {"/a", 1}, {"/", -1}}, {"/a"}},
        {"unchecking inside a checked folder (walk A)", {"/", "/a/x"},
         {{"/a/x", 0}, {"/a", -1}, {"/", -1}, {"/b", 1}, {"/a/z", 1}}, {"/a/y", "/a/z", "/b"}},
        {"unchecking the last chosen file (walk D)", {"/a/x", "/b", "/a/x"}, {{"/a", 0}, {"/", -1}, {"/b", 1}}, {"/b"}},
        {"a mixed folder checked whole", {"/a/x", "/a"}, {{"/a", 1}, {"/a/y", 1}, {"/a/z/f", 1}}, {"/a"}},
        {"two volumes", {"/b", "/media/usb"}, {{"/media/usb", 1}, {"/b", 1}}, {"/b", "/media/usb"}},
    };
    for (const ClickCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const char *path : c.clicks)
            click(path);
        for (const auto &[path, expected] : c.states)
            EXPECT_EQ(state(path), expected) << path;
        EXPECT_EQ(tree.getMaskedBackupSet(), c.set);
        EXPECT_EQ(tree.mRootItem()->checkState(), -1);
    }
}

TEST_F(TreeViewControllerTest, PendingPathsJoinTheSetUntilTheirBranchIsDecided)
{
    tree.setMBackupSet({QStringLiteral("/b/deep/file"), QStringLiteral("/b/deepest")});
    EXPECT_EQ(tree.getMaskedBackupSet(), (QStringList{"/b/deep/file", "/b/deepest"}));
    // Loading a folder consumes what it shows.
    EXPECT_EQ(tree.consumePendingState(QStringLiteral("/b/deep")), -1);
    EXPECT_EQ(tree.consumePendingState(QStringLiteral("/b/deepest")), 1);
    EXPECT_EQ(tree.consumePendingState(QStringLiteral("/b/dee")), 0) << "a name that is only a text prefix";
    // Unchecking /b/deep must not drop the sibling whose name starts alike.
    tree.setMBackupSet({QStringLiteral("/b/deep/file"), QStringLiteral("/b/deeper")});
    add("/b", {"deep"}, true);
    tree.nodeForPath(QStringLiteral("/b/deep"))->setCheckBoxState(-1);
    tree.nodeForPath(QStringLiteral("/b"))->setCheckBoxState(-1);
    click("/b/deep"); // mixed under mixed: checked whole
    click("/b/deep");
    EXPECT_EQ(tree.getMaskedBackupSet(), QStringList{"/b/deeper"});
}

TEST_F(TreeViewControllerTest, AddingAndRemovingPathsThatAreNotLoaded)
{
    tree.addNodeWithPath(QStringLiteral("/media/usb/trip/day1"), true);
    EXPECT_EQ(state("/media/usb"), -1);
    EXPECT_EQ(tree.getMaskedBackupSet(), QStringList{"/media/usb/trip/day1"});
    tree.addNodeWithPath(QStringLiteral("/media/usb/trip/day1/raw"), true);
    EXPECT_EQ(tree.getMaskedBackupSet(), QStringList{"/media/usb/trip/day1"}) << "already chosen through its folder";
    tree.addNodeWithPath(QStringLiteral("/a/x"), false);
    EXPECT_EQ(state("/a/x"), 1);

    tree.removeNodesWithPathArray({QStringLiteral("/media/usb/trip/day1"), QStringLiteral("/a/x")});
    EXPECT_TRUE(tree.getMaskedBackupSet().isEmpty());
    EXPECT_EQ(state("/media/usb"), 0) << "nothing is chosen below it any more";
    EXPECT_EQ(state("/a"), 0);
    // Removing a mixed entry never chooses it.
    click("/a/x");
    tree.removeNodeWithPath(QStringLiteral("/a"));
    EXPECT_EQ(state("/a"), -1);
}

TEST_F(TreeViewControllerTest, HistoryEntriesAreLeftOutOfTheStoredSet)
{
    click("/b");
    tree.nodeForPath(QStringLiteral("/b"))->setIsHistorySet(true);
    EXPECT_EQ(tree.getBackupSet(), QStringList{"/b"});
    EXPECT_TRUE(tree.getMaskedBackupSet().isEmpty());
}

// A save takes the set at the moment it is asked for and makes it later on
// the set store's worker: what the tree does in between must not reach it,
// and the set it makes is the one the tree gave at that moment.
TEST_F(TreeViewControllerTest, ASnapshotKeepsTheSetOfItsMomentWhileTheTreeChanges)
{
    click("/a/x");
    tree.setMBackupSet({QStringLiteral("/media/usb/later/b"), QStringLiteral("/media/usb/later/a"), QStringLiteral("/a/x")});
    const QStringList before = tree.getMaskedBackupSet();
    EXPECT_EQ(before, (QStringList{"/a/x", "/media/usb/later/a", "/media/usb/later/b"}))
        << "loaded paths in the tree's order, then the pending ones sorted, a loaded path once";
    const quint64 changes = tree.pendingChanges();
    const TreeViewController::ChosenSnapshot snapshot = tree.chosenSnapshot(true);

    click("/a/x");
    click("/b");
    tree.addNodeWithPath(QStringLiteral("/media/usb/other"), true);
    tree.removeNodeWithPath(QStringLiteral("/media/usb/later/a"));
    EXPECT_GT(tree.pendingChanges(), changes) << "a listing begun before these changes must not trust its reading";
    EXPECT_EQ(snapshot.paths(), before);
    EXPECT_EQ(tree.getMaskedBackupSet(), (QStringList{"/b", "/media/usb/other", "/media/usb/later/b"}));
}

} // namespace
