// The orders of the file tree's columns: the nightly backup folders lead,
// folders come before files, sizes order files only, dates order nodes of
// one kind; and the tree's sort gives one consistent order with them.
#include "tests/Support/QtPrinters.h"
#include "Kavora/Backup/BackupTreeOrder.h"
#include "Kavora/Backup/FileSystemController.h"
#include "Kavora/Backup/TreeViewNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Node
{
    const char *name;
    bool isDir;
    qint64 size = 0;
    int minutesAgo = -1; // -1: no date
};

std::vector<std::unique_ptr<TreeViewNode>> make(const std::vector<Node> &nodes)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::vector<std::unique_ptr<TreeViewNode>> made;
    for (const Node &n : nodes) {
        made.push_back(std::unique_ptr<TreeViewNode>(TreeViewNode::detachedChild(
            QStringLiteral("/top"), QLatin1String(n.name), 0, n.isDir, QString(),
            n.minutesAgo < 0 ? TreeViewNode::kUndated : now - 60000 * qint64(n.minutesAgo))));
        made.back()->mSize = n.size;
    }
    return made;
}

QStringList sortedNames(const std::vector<Node> &nodes, int column, Qt::SortOrder order)
{
    auto made = make(nodes);
    QList<TreeViewNode *> list;
    for (auto &node : made)
        list << node.get();
    FileSystemController::sortChildren(list, column, order);
    QStringList names;
    for (const TreeViewNode *node : std::as_const(list))
        names << node->relativePath();
    return names;
}

TEST(TreeViewNode, TheNightlyFoldersLeadAndFoldersComeBeforeFilesInBothDirections)
{
    const std::vector<Node> nodes = {{"BackUp_nightly_2", true}, {"alpha", true}, {"beta", false}, {"BackUp_nightly_1", true},
                                     {"Gamma", true}, {"delta", false}};
    EXPECT_EQ(sortedNames(nodes, FileSystemController::FileName, Qt::AscendingOrder),
              (QStringList{"BackUp_nightly_1", "BackUp_nightly_2", "alpha", "Gamma", "beta", "delta"}));
    EXPECT_EQ(sortedNames(nodes, FileSystemController::FileName, Qt::DescendingOrder),
              (QStringList{"BackUp_nightly_1", "BackUp_nightly_2", "Gamma", "alpha", "delta", "beta"}));
}

TEST(TreeViewNode, SizesOrderFilesOnlyAndDatesOrderNodesOfOneKind)
{
    auto made = make({{"f1", true, 900, 5}, {"f2", true, 10, 50}, {"small", false, 5, 1}, {"big", false, 500, 2}, {"undated", false, 7}});
    const auto key = [&](size_t at) { return BackupTreeOrder::keyOf(*made[at]); };
    const BackupTreeOrder::Key folder1 = key(0), folder2 = key(1), small = key(2), big = key(3), undated = key(4);
    // The first of two rows by name, as the tree's sort puts them.
    const auto firstByName = [](const BackupTreeOrder::Key &a, const BackupTreeOrder::Key &b, Qt::SortOrder order) {
        const std::vector<BackupTreeOrder::Key> keys{a, b};
        return BackupTreeOrder::of(keys, FileSystemController::FileName, order).front() == 0 ? -1 : 1;
    };
    struct Case
    {
        const char *what;
        int got, expected;
    };
    for (const Case &c : {Case{"two folders by size, whatever their sizes", BackupTreeOrder::compareSize(folder1, folder2), 0},
                          Case{"a folder and a file by size", BackupTreeOrder::compareSize(folder1, small), 0},
                          Case{"two files by size", BackupTreeOrder::compareSize(small, big), -1},
                          Case{"two files by size, the other way", BackupTreeOrder::compareSize(big, small), 1},
                          Case{"two folders by date", BackupTreeOrder::compareDate(folder2, folder1), -1},
                          Case{"a file and a folder by date", BackupTreeOrder::compareDate(small, folder1), 0},
                          Case{"a node without a date", BackupTreeOrder::compareDate(undated, small), 0},
                          Case{"equal dates", BackupTreeOrder::compareDate(small, small), 0},
                          Case{"a folder before a file by name", firstByName(folder1, small, Qt::AscendingOrder), -1},
                          Case{"a folder before a file by name, descending", firstByName(small, folder1, Qt::DescendingOrder), 1}}) {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
    // Whatever the column, the tree's folders stay above its files, and
    // the files follow the column.
    const std::vector<Node> nodes = {{"f1", true, 900, 5}, {"big", false, 500, 2}, {"f2", true, 10, 50}, {"small", false, 5, 1}};
    EXPECT_EQ(sortedNames(nodes, FileSystemController::Size, Qt::AscendingOrder), (QStringList{"f1", "f2", "small", "big"}));
    EXPECT_EQ(sortedNames(nodes, FileSystemController::Size, Qt::DescendingOrder), (QStringList{"f1", "f2", "big", "small"}));
    EXPECT_EQ(sortedNames(nodes, FileSystemController::DateModified, Qt::AscendingOrder), (QStringList{"f2", "f1", "big", "small"}));
}

} // namespace
