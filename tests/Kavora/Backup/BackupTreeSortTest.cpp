// The backup tree sorted by a header with a folder of more rows than are
// ordered within the call: the order is made aside and the rows move at
// once, with the selection, the current row and the opened folders; a
// later click wins, and a folder listed while an order is made comes in
// the order clicked.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Backup/FileSystemController.h"
#include "Kavora/Controls/CustomHeaderView.h"
#include "Kavora/Backup/TreeViewNode.h"
#include "tests/Support/SpinUntil.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSet>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>

#include <utime.h>

namespace {

struct SortedEntry
{
    qint64 size = 0;
    qint64 modified = 0; // seconds
};

class BackupTreeSortTest : public ::testing::Test
{
protected:
    static constexpr int kFiles = FileSystemController::kRowsSortedAside + 500;

    void SetUp() override
    {
        big = env.home() + QStringLiteral("/Big");
        other = env.home() + QStringLiteral("/Other");
        fill(big, kFiles);
        fill(other, 300);
        for (const auto &[name, size] : {std::pair{"b.txt", 5}, std::pair{"a.txt", 1}})
            make(big + QStringLiteral("/sub/") + QLatin1String(name), size, 1600000000 + size);
        tree = std::make_unique<FileSystemController>();
        tree->setTopLevelPaths({big, other});
        tree->refreshLocalView();
        view.resize(700, 400);
        tree->showIn(&view);
        QObject::connect(tree.get(), &FileSystemController::sorted, [this] { ++sortedTimes; });
        QObject::connect(tree.get(), &QAbstractItemModel::layoutChanged, [this] { ++layouts; });
    }

    void make(const QString &path, qint64 size, qint64 seconds)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_TRUE(out.resize(size));
        out.close();
        const utimbuf times{time_t(seconds), time_t(seconds)};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
        entries.insert(path, {size, seconds});
    }

    // Files with many equal sizes and dates, and names that differ only in
    // case.
    void fill(const QString &folder, int count)
    {
        for (int n = 0; n < count; ++n) {
            // "F00007.bin" and "f00007.bin" both.
            const QString name = QStringLiteral("%1%2.bin").arg(n % 2 == 0 ? QLatin1Char('F') : QLatin1Char('f')).arg(n / 2, 5, 10, QLatin1Char('0'));
            make(folder + QLatin1Char('/') + name, (n * 104729) % 40, 1600000000 + (n * 7919) % 89 * 3600);
        }
    }

    void list(const QString &folder)
    {
        TreeViewNode *node = tree->mController()->nodeForPath(folder);
        ASSERT_NE(node, nullptr);
        tree->fetchMore(tree->indexForPath(folder));
        ASSERT_TRUE(spinUntil([&] { return node->isExpanded(); }, 30000));
    }

    QStringList shown(const QString &folder) const
    {
        QStringList paths;
        const QModelIndex parent = tree->indexForPath(folder);
        for (int row = 0; row < tree->rowCount(parent); ++row)
            paths << tree->nodeForIndex(tree->index(row, 0, parent))->fullPath();
        return paths;
    }

    // The column's order worked out here, one pair at a time: folders
    // first in every order, then the column's values, then the paths
    // without regard to case (turned round only for a descending name
    // order).
    QStringList expected(const QString &folder, int column, Qt::SortOrder order) const
    {
        QStringList paths = shown(folder);
        const auto compare = [&](const QString &a, const QString &b) {
            const bool aFolder = !entries.contains(a);
            const bool bFolder = !entries.contains(b);
            if (aFolder != bFolder)
                return aFolder ? -1 : 1;
            const int sign = order == Qt::AscendingOrder ? 1 : -1;
            const SortedEntry &x = entries[a];
            const SortedEntry &y = entries[b];
            if (column == FileSystemController::Size && x.size != y.size)
                return x.size < y.size ? -sign : sign;
            if (column == FileSystemController::DateModified && x.modified != y.modified)
                return x.modified < y.modified ? -sign : sign;
            const int names = a.compare(b, Qt::CaseInsensitive);
            return column == FileSystemController::FileName ? sign * names : names;
        };
        std::stable_sort(paths.begin(), paths.end(), [&](const QString &a, const QString &b) { return compare(a, b) < 0; });
        return paths;
    }

    QSet<QString> selectedPaths() const
    {
        QSet<QString> paths;
        for (const QModelIndex &index : view.selectionModel()->selectedRows())
            paths.insert(tree->nodeForIndex(index)->fullPath());
        return paths;
    }

    AppTestEnvironment env;
    QString big;
    QString other;
    QHash<QString, SortedEntry> entries;
    std::unique_ptr<FileSystemController> tree;
    QTreeView view;
    int sortedTimes = 0;
    int layouts = 0;
};

} // namespace

// Each column both ways, as a header click asks: the rows stay as they
// were when the click returns and stand in the column's order once
// sorted() is told, in the long folder and the short one inside it, with
// the same rows selected, the same current row and the folders still open.
TEST_F(BackupTreeSortTest, ALongTreeSortsAsideByEveryColumnBothWaysKeepingSelectionAndOpenFolders)
{
    list(big);
    const QString sub = big + QStringLiteral("/sub");
    list(sub);
    view.setExpanded(tree->indexForPath(big), true);
    view.setExpanded(tree->indexForPath(sub), true);
    for (const int row : {1, 40, 41, 2000, kFiles})
        view.selectionModel()->select(tree->index(row, 0, tree->indexForPath(big)), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.selectionModel()->select(tree->index(1, 0, tree->indexForPath(sub)), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.selectionModel()->setCurrentIndex(tree->index(41, 0, tree->indexForPath(big)), QItemSelectionModel::NoUpdate);
    const QSet<QString> selected = selectedPaths();
    const QString current = tree->nodeForIndex(view.currentIndex())->fullPath();
    ASSERT_EQ(selected.size(), 6);
    struct Case
    {
        int column;
        Qt::SortOrder order;
    };
    for (const Case c : {Case{FileSystemController::Size, Qt::AscendingOrder}, Case{FileSystemController::Size, Qt::DescendingOrder},
                         Case{FileSystemController::DateModified, Qt::AscendingOrder},
                         Case{FileSystemController::DateModified, Qt::DescendingOrder}, Case{FileSystemController::FileName, Qt::DescendingOrder},
                         Case{FileSystemController::FileName, Qt::AscendingOrder}}) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << " order " << int(c.order));
        const QStringList before = shown(big);
        const QStringList wanted = expected(big, c.column, c.order);
        const QStringList wantedBelow = expected(sub, c.column, c.order);
        const int sortedBefore = sortedTimes;
        view.header()->setSortIndicator(c.column, c.order);
        EXPECT_EQ(sortedTimes, sortedBefore);
        EXPECT_EQ(shown(big), before);
        ASSERT_TRUE(spinUntil([&] { return sortedTimes == sortedBefore + 1; }, 30000));
        EXPECT_EQ(shown(big), wanted);
        EXPECT_EQ(shown(sub), wantedBelow);
        EXPECT_EQ(selectedPaths(), selected);
        EXPECT_EQ(tree->nodeForIndex(view.currentIndex())->fullPath(), current);
        EXPECT_EQ(view.currentIndex().row(), int(wanted.indexOf(current)));
        EXPECT_TRUE(view.isExpanded(tree->indexForPath(big)));
        EXPECT_TRUE(view.isExpanded(tree->indexForPath(sub)));
    }
    const int sortedBefore = sortedTimes;
    view.header()->setSortIndicator(FileSystemController::Size, Qt::DescendingOrder);
    ASSERT_TRUE(spinUntil([&] { return sortedTimes == sortedBefore + 1; }, 30000));
    view.show();
    view.scrollTo(view.currentIndex());
    EXPECT_TRUE(saveScreenshot(&view, QStringLiteral("backup-tree-sorted-by-size")));
}

// A second click while the first's order is made: only the second's lands,
// once.
TEST_F(BackupTreeSortTest, ASecondClickWhileTheFirstIsOrderedWins)
{
    EXPECT_NE(qobject_cast<CustomHeaderView *>(view.header()), nullptr) << "a double click on the header is no second click";
    list(big);
    const int sortedBefore = sortedTimes;
    const int layoutsBefore = layouts;
    tree->sort(FileSystemController::Size, Qt::DescendingOrder);
    tree->sort(FileSystemController::DateModified, Qt::AscendingOrder);
    ASSERT_TRUE(spinUntil([&] { return sortedTimes > sortedBefore; }, 30000));
    bool waited = false;
    QTimer::singleShot(50, [&] { waited = true; });
    ASSERT_TRUE(spinUntil([&] { return waited; }));
    EXPECT_EQ(sortedTimes, sortedBefore + 1);
    EXPECT_EQ(layouts, layoutsBefore + 1);
    EXPECT_EQ(shown(big), expected(big, FileSystemController::DateModified, Qt::AscendingOrder));
}

// A folder whose listing began before the click and ends after it comes in
// the order clicked, as the folders already listed do.
TEST_F(BackupTreeSortTest, AFolderListedWhileAnOrderIsMadeComesInTheOrderClicked)
{
    list(big);
    TreeViewNode *node = tree->mController()->nodeForPath(other);
    tree->fetchMore(tree->indexForPath(other));
    const int sortedBefore = sortedTimes;
    tree->sort(FileSystemController::Size, Qt::AscendingOrder);
    ASSERT_TRUE(spinUntil([&] { return node->isExpanded() && sortedTimes == sortedBefore + 1; }, 30000));
    EXPECT_EQ(shown(other), expected(other, FileSystemController::Size, Qt::AscendingOrder));
    EXPECT_EQ(shown(big), expected(big, FileSystemController::Size, Qt::AscendingOrder));
}

// A file chosen in a folder not listed yet: the listing reads its rows'
// states on its worker, in the order it listed them. A click before the
// listing comes back orders the rows anew, and each state must stay with
// its row.
TEST_F(BackupTreeSortTest, AFolderListedWhileAnOrderIsMadeKeepsEachRowsChoice)
{
    list(big);
    const QString chosen = other + QStringLiteral("/F00003.bin");
    tree->addPathForBackup(chosen);
    TreeViewNode *node = tree->mController()->nodeForPath(other);
    ASSERT_EQ(node->checkState(), TreeViewNode::Mixed);
    tree->fetchMore(tree->indexForPath(other));
    const int sortedBefore = sortedTimes;
    tree->sort(FileSystemController::Size, Qt::DescendingOrder);
    ASSERT_TRUE(spinUntil([&] { return node->isExpanded() && sortedTimes == sortedBefore + 1; }, 30000));
    EXPECT_EQ(shown(other), expected(other, FileSystemController::Size, Qt::DescendingOrder));
    QStringList checked;
    for (TreeViewNode *child : node->children())
        if (child->checkState() != TreeViewNode::Unchecked)
            checked << child->fullPath();
    EXPECT_EQ(checked, QStringList{chosen});
    EXPECT_EQ(tree->mController()->getBackupSet(), QStringList{chosen});
}

// A folder listed again between the click and its order's landing holds
// other rows than the ones ordered: they came in the order clicked already
// and stay so, while the rest of the tree moves with its selection.
TEST_F(BackupTreeSortTest, AFolderListedAgainWhileAnOrderIsMadeKeepsItsNewRowsInTheOrderClicked)
{
    list(big);
    const QString sub = big + QStringLiteral("/sub");
    list(sub);
    for (const int row : {3, 700, 2500})
        view.selectionModel()->select(tree->index(row, 0, tree->indexForPath(big)), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QSet<QString> selected = selectedPaths();
    ASSERT_EQ(selected.size(), 3);
    make(sub + QStringLiteral("/c.txt"), 3, 1600000003);
    TreeViewNode *subNode = tree->mController()->nodeForPath(sub);
    struct Case
    {
        int column;
        Qt::SortOrder order;
    };
    for (const Case c : {Case{FileSystemController::FileName, Qt::DescendingOrder}, Case{FileSystemController::Size, Qt::DescendingOrder},
                         Case{FileSystemController::DateModified, Qt::AscendingOrder}}) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << " order " << int(c.order));
        const QStringList wanted = expected(big, c.column, c.order);
        const int sortedBefore = sortedTimes;
        bool relisted = false;
        const auto connection = QObject::connect(tree.get(), &FileSystemController::childrenLoaded,
                                                 [&](const QString &path) { relisted = relisted || path == sub; });
        tree->sort(c.column, c.order);
        tree->refreshNode(subNode);
        ASSERT_TRUE(spinUntil([&] { return relisted && sortedTimes == sortedBefore + 1; }, 30000));
        QObject::disconnect(connection);
        EXPECT_EQ(shown(sub).size(), 3);
        EXPECT_EQ(shown(sub), expected(sub, c.column, c.order));
        EXPECT_EQ(shown(big), wanted);
        EXPECT_EQ(selectedPaths(), selected);
    }
}
