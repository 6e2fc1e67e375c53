// The orders of the file tree's columns: the nightly backup folders lead,
// folders come before files, sizes order files only, dates order nodes of
// one kind; and the tree's sort gives one consistent order with them.
#include "tests/Support/QtPrinters.h"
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
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<std::unique_ptr<TreeViewNode>> made;
    for (const Node &n : nodes) {
        made.push_back(std::unique_ptr<TreeViewNode>(TreeViewNode::detachedChild(
            QStringLiteral("/top"), QLatin1String(n.name), 0, n.isDir, QString(), n.minutesAgo < 0 ? QDateTime() : now.addSecs(-60 * n.minutesAgo))));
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
    const TreeViewNode &folder1 = *made[0], &folder2 = *made[1], &small = *made[2], &big = *made[3], &undated = *made[4];
    struct Case
    {
        const char *what;
        int got, expected;
    };
    for (const Case &c : {Case{"two folders by size, whatever their sizes", folder1.compareSizeAscending(folder2), 0},
                          Case{"a folder and a file by size", folder1.compareSizeAscending(small), 0},
                          Case{"two files by size", small.compareSizeAscending(big), -1},
                          Case{"two files by size, descending", small.compareSizeDescending(big), 1},
                          Case{"two folders by date", folder2.compareDateAscending(folder1), -1},
                          Case{"a file and a folder by date", small.compareDateAscending(folder1), 0},
                          Case{"a node without a date", undated.compareDateAscending(small), 0},
                          Case{"equal dates, descending", small.compareDateDescending(small), 0},
                          Case{"a folder before a file by name", folder1.compareNameAscending(small), -1},
                          Case{"a folder before a file by name, descending", folder1.compareNameDescending(small), -1}}) {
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
