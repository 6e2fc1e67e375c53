// The order a column header gives the restore tree: names without regard
// to case (digits and accented letters by their codes, names that differ
// only in case beside each other in the locale's order, equal names as
// listed), and every other column with its ties in that name order. A
// long tree's order is made aside and placed at once: a later click wins,
// and rows listed meanwhile come in the order clicked.
#include "Kavora/Controls/CustomHeaderView.h"
#include "Kavora/Restore/RestoreTreeModel.h"

#include "tests/Kavora/Restore/TreeEntries.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/Support/SpinUntil.h"

#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace {

QVariantMap file(const QString &name, qint64 size = 0, const QString &date = QStringLiteral("2024-03-01 10:00:00"))
{
    return {{QStringLiteral("FileName"), QLatin1Char('/') + name},
            {QStringLiteral("FileType"), QStringLiteral("F")},
            {QStringLiteral("FileSize"), QString::number(size)},
            {QStringLiteral("FileModificationDate"), date}};
}

// The rows of the top as shown, each with its size: equal names are told
// apart by the size they were listed with.
QStringList shown(const RestoreTreeModel &tree)
{
    QStringList rows;
    for (int row = 0; row < tree.rowCount(); ++row) {
        const RestoreTreeModel::Node *node = tree.nodeAtIndex(tree.index(row, RestoreTreeModel::NameColumn));
        rows << QStringLiteral("%1:%2").arg(node->name).arg(node->size);
    }
    return rows;
}

// The order of two names the tree keeps: the comparison without regard to
// case, and the locale's where that finds them the same.
int nameOrder(const QString &a, const QString &b)
{
    if (const int folded = a.compare(b, Qt::CaseInsensitive); folded != 0)
        return folded;
    return a.localeAwareCompare(b);
}

// Names of many scripts and forms: letters that fold to another (the
// sharp s, the final sigma, the dotted capital I, a ligature), characters
// beyond the basic plane (whose capitals fold), digits, marks that combine
// and a lone half of a surrogate pair.
QStringList mixedNames()
{
    const QStringList fragments = {QStringLiteral("a"),      QStringLiteral("A"),      QStringLiteral("z"),
                                QStringLiteral("Z"),      QStringLiteral("0"),      QStringLiteral("9"),
                                QStringLiteral("10"),     QStringLiteral("-"),      QStringLiteral("_"),
                                QStringLiteral("."),      QStringLiteral(" "),      QString::fromUtf8("é"),
                                QString::fromUtf8("É"),   QString::fromUtf8("e\u0301"), QString::fromUtf8("ß"),
                                QStringLiteral("SS"),     QString::fromUtf8("ς"),   QString::fromUtf8("Σ"),
                                QString::fromUtf8("σ"),   QString::fromUtf8("İ"),   QString::fromUtf8("ı"),
                                QString::fromUtf8("ﬁ"),   QString::fromUtf8("Ж"),   QString::fromUtf8("ж"),
                                QString::fromUtf8("日"),  QString::fromUtf8("𐐀"),   QString::fromUtf8("𐐨"),
                                QString::fromUtf8("😀"),  QString(QChar(0xDC00)),   QString::fromUtf8("\uFB01x"),
                                QString::fromUtf8("\uFF21"), QString::fromUtf8("\uFF41")};
    std::mt19937 random(73);
    QStringList names;
    for (int i = 0; i < 3000; ++i) {
        QString name;
        const int length = 1 + int(random() % 4);
        for (int at = 0; at < length; ++at)
            name += fragments.at(int(random() % fragments.size()));
        names << name;
    }
    return names;
}

} // namespace

TEST(RestoreTreeSort, NamesFollowTheirOrderWithoutRegardToCase)
{
    // The listing's order, and the order the name header shows: groups of
    // names the same without regard to case, each group in the locale's
    // order of its names (equal names as listed).
    struct Case
    {
        const char *what;
        QStringList listed;
        QList<QStringList> expected;
    };
    const QList<Case> cases = {
        {"digits by their codes, one at a time",
         {"file2", "file10", "file1", "file02", "2", "10"},
         {{"10"}, {"2"}, {"file02"}, {"file1"}, {"file10"}, {"file2"}}},
        {"names that differ only in case stand together",
         {"deep", "Beta", "DEEP", "alpha", "Deep", "ALPHA", "beta"},
         {{"alpha", "ALPHA"}, {"Beta", "beta"}, {"deep", "DEEP", "Deep"}}},
        {"accented letters after the plain ones, an accented capital with its small letter",
         {QString::fromUtf8("Été"), "zebra", "Ete", QString::fromUtf8("été"), "ete", QString::fromUtf8("eté")},
         {{"Ete", "ete"}, {QString::fromUtf8("eté")}, {"zebra"}, {QString::fromUtf8("Été"), QString::fromUtf8("été")}}},
        {"signs and spaces by their codes",
         {"a_b", "a b", "a-b", "a.b", "ab"},
         {{"a b"}, {"a-b"}, {"a.b"}, {"a_b"}, {"ab"}}},
    };
    for (const Case &c : cases) {
        RestoreTreeModel tree;
        QVariantList entries;
        for (const QString &name : c.listed)
            entries << file(name);
        tree.addChildren(QString(), entries);
        tree.sort(RestoreTreeModel::NameColumn, Qt::AscendingOrder);
        QStringList expected;
        for (QStringList group : c.expected) {
            std::stable_sort(group.begin(), group.end(), [](const QString &a, const QString &b) { return a.localeAwareCompare(b) < 0; });
            for (const QString &name : group)
                expected << name + QStringLiteral(":0");
        }
        EXPECT_EQ(shown(tree), expected) << c.what;
    }

    // Equal names keep the order they were listed in, ascending or not.
    RestoreTreeModel tree;
    tree.addChildren(QString(), {file("same", 1), file("b", 0), file("same", 2), file("same", 4)});
    tree.sort(RestoreTreeModel::NameColumn, Qt::AscendingOrder);
    EXPECT_EQ(shown(tree), (QStringList{"b:0", "same:1", "same:2", "same:4"}));
    tree.sort(RestoreTreeModel::NameColumn, Qt::DescendingOrder);
    EXPECT_EQ(shown(tree), (QStringList{"same:1", "same:2", "same:4", "b:0"}));
}

// Thousands of names of every kind, sorted by each header in both
// directions, come in exactly the order the comparison of two names gives
// (ties of a size or a date in name order, entries equal in both in the
// order they stood before).
TEST(RestoreTreeSort, EveryColumnOrdersAsTheNameComparisonDoesForNamesOfEveryKind)
{
    const QStringList names = mixedNames();
    QVariantList entries;
    for (int i = 0; i < names.size(); ++i)
        entries << file(names.at(i), i % 7, QStringLiteral("2024-03-0%1 10:00:00").arg(1 + i % 3));
    RestoreTreeModel tree;
    tree.addChildren(QString(), entries);
    ASSERT_EQ(tree.rowCount(), names.size());

    struct Row
    {
        QString name;
        qint64 size;
        QDateTime modified;
        bool operator==(const Row &other) const = default;
    };
    const auto rows = [&tree] {
        std::vector<Row> shown;
        for (int row = 0; row < tree.rowCount(); ++row) {
            const RestoreTreeModel::Node *node = tree.nodeAtIndex(tree.index(row, RestoreTreeModel::NameColumn));
            shown.push_back({node->name, node->size, node->modified});
        }
        return shown;
    };
    const auto three = [](const auto &x, const auto &y) { return x < y ? -1 : y < x ? 1 : 0; };
    const QList<std::pair<RestoreTreeModel::Column, std::function<int(const Row &, const Row &)>>> columns = {
        {RestoreTreeModel::NameColumn, [](const Row &a, const Row &b) { return nameOrder(a.name, b.name); }},
        {RestoreTreeModel::SizeColumn, [three](const Row &a, const Row &b) { return three(a.size, b.size); }},
        {RestoreTreeModel::DateColumn, [three](const Row &a, const Row &b) { return three(a.modified, b.modified); }},
    };
    for (const auto &[column, order] : columns) {
        for (const Qt::SortOrder direction : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            std::vector<Row> expected = rows();
            std::stable_sort(expected.begin(), expected.end(), [&](const Row &a, const Row &b) {
                if (const int compared = order(a, b); compared != 0)
                    return direction == Qt::DescendingOrder ? compared > 0 : compared < 0;
                return nameOrder(a.name, b.name) < 0;
            });
            tree.sort(column, direction);
            const std::vector<Row> sorted = rows();
            int differing = 0;
            for (size_t at = 0; at < sorted.size(); ++at)
                differing += sorted[at] == expected[at] ? 0 : 1;
            EXPECT_EQ(differing, 0) << "column " << int(column) << (direction == Qt::DescendingOrder ? " descending" : " ascending");
        }
    }
}

namespace {

// A tree long enough to be sorted off the window's thread: a folder
// "Big" of so many files (sizes, dates and versions with many ties, and
// names that differ only in case) beside "Small", a folder of a few.
constexpr int kLongTree = 12000;
static_assert(kLongTree >= RestoreTreeModel::kEntriesTakenAside);

// A file listed below the top, whose entry names it by its item path.
QVariantMap fileBelow(const QString &itemPath, qint64 size = 0, const QString &date = QStringLiteral("2024-03-01 10:00:00"))
{
    QVariantMap entry = file(itemPath, size, date);
    entry.insert(QStringLiteral("FileName"), itemPath);
    return entry;
}

QVariantMap bigEntry(int i, const QString &folder = QStringLiteral("Big"))
{
    QVariantMap entry = fileBelow(QStringLiteral("%1/%2%3.txt").arg(folder, i % 5 == 0 ? QStringLiteral("F") : QStringLiteral("f")).arg(i / 2, 5, 10, QLatin1Char('0')),
                             (i * 7919) % 13, QStringLiteral("2024-03-0%1 10:00:00").arg(1 + (i * 31) % 4));
    entry.insert(QStringLiteral("VersionInfo"), QString::number(1 + i % 3));
    return entry;
}

QVariantList bigListing(int count = kLongTree, const QString &folder = QStringLiteral("Big"))
{
    QVariantList entries;
    for (int i = count - 1; i >= 0; --i)
        entries << bigEntry(i, folder);
    return entries;
}

struct SortedRow
{
    const RestoreTreeModel::Node *node;
    QString name;
    qint64 size;
    QDateTime modified;
    qint64 version;
};

std::vector<SortedRow> rowsOf(const RestoreTreeModel &tree, const QModelIndex &folder)
{
    std::vector<SortedRow> rows;
    for (int row = 0; row < tree.rowCount(folder); ++row) {
        const RestoreTreeModel::Node *node = tree.nodeAtIndex(tree.index(row, 0, folder));
        rows.push_back({node, node->name, node->size, node->modified, node->version});
    }
    return rows;
}

// The rows in the column's order as the tree's comparison of two rows
// gives it: the column's values, then names, then the order before.
std::vector<SortedRow> ordered(std::vector<SortedRow> rows, int column, Qt::SortOrder direction)
{
    const auto three = [](const auto &x, const auto &y) { return x < y ? -1 : y < x ? 1 : 0; };
    std::stable_sort(rows.begin(), rows.end(), [&](const SortedRow &a, const SortedRow &b) {
        const int compared = column == RestoreTreeModel::SizeColumn      ? three(a.size, b.size)
                             : column == RestoreTreeModel::DateColumn    ? three(a.modified, b.modified)
                             : column == RestoreTreeModel::VersionColumn ? three(a.version, b.version)
                                                                         : nameOrder(a.name, b.name);
        if (compared != 0)
            return direction == Qt::DescendingOrder ? compared > 0 : compared < 0;
        return nameOrder(a.name, b.name) < 0;
    });
    return rows;
}

// The rows that stand elsewhere than expected: none when the order is right.
int misplaced(const std::vector<SortedRow> &shown, const std::vector<SortedRow> &expected)
{
    if (shown.size() != expected.size())
        return int(std::max(shown.size(), expected.size()));
    int wrong = 0;
    for (size_t at = 0; at < shown.size(); ++at)
        wrong += shown[at].node == expected[at].node ? 0 : 1;
    return wrong;
}

// The long tree shown in an outline with both folders open.
struct LongTree
{
    RestoreTreeModel tree;
    QTreeView view;
    int sorted = 0;

    LongTree()
    {
        QObject::connect(&tree, &RestoreTreeModel::sorted, [this] { ++sorted; });
        tree.addChildren(QString(), {listed(QStringLiteral("/Big"), false), listed(QStringLiteral("/Small"), false), file(QStringLiteral("top.txt"), 3)});
        tree.showIn(&view);
        view.resize(640, 400);
        view.show();
    }

    bool listBig(const QVariantList &entries)
    {
        bool inTree = false;
        tree.addChildren(QStringLiteral("Big"), entries, [&](bool taken) { inTree = taken; });
        return spinUntil([&] { return inTree; });
    }

    QModelIndex big() const { return tree.indexForPath(QStringLiteral("Big")); }
    QModelIndex small() const { return tree.indexForPath(QStringLiteral("Small")); }
};

} // namespace

// Each header in both directions, on a tree too long to sort on the
// window's thread: the rows keep their order until the new one is made,
// then every listed level takes it at once, ties in name order and equal
// names as they stood; the selected rows, the current one and the open
// folders stay what they were.
TEST(RestoreTreeSort, ALongTreeSortsAsideByEveryColumnBothWaysKeepingSelectionAndOpenFolders)
{
    LongTree t;
    ASSERT_TRUE(t.listBig(bigListing()));
    t.tree.addChildren(QStringLiteral("Small"), {fileBelow(QStringLiteral("Small/b"), 2), fileBelow(QStringLiteral("Small/A"), 2), fileBelow(QStringLiteral("Small/c"), 1)});
    t.view.expand(t.big());
    t.view.expand(t.small());
    ASSERT_EQ(t.tree.rowCount(t.big()), kLongTree);
    QItemSelectionModel *selection = t.view.selectionModel();
    const QList<const RestoreTreeModel::Node *> chosen = {t.tree.nodeForPath(QStringLiteral("Big/f00007.txt")),
                                                          t.tree.nodeForPath(QStringLiteral("Big/F02500.txt")),
                                                          t.tree.nodeForPath(QStringLiteral("Small/c"))};
    for (const RestoreTreeModel::Node *node : chosen) {
        ASSERT_NE(node, nullptr);
        selection->select(t.tree.indexForPath(node->itemPath), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    selection->setCurrentIndex(t.tree.indexForPath(QStringLiteral("Big/f00007.txt")), QItemSelectionModel::NoUpdate);

    for (const int column : {RestoreTreeModel::SizeColumn, RestoreTreeModel::NameColumn, RestoreTreeModel::DateColumn, RestoreTreeModel::VersionColumn}) {
        for (const Qt::SortOrder direction : {Qt::DescendingOrder, Qt::AscendingOrder}) {
            SCOPED_TRACE(testing::Message() << "column " << column << (direction == Qt::DescendingOrder ? " descending" : " ascending"));
            const std::vector<SortedRow> before = rowsOf(t.tree, t.big());
            const std::vector<SortedRow> expectedBig = ordered(before, column, direction);
            const std::vector<SortedRow> expectedSmall = ordered(rowsOf(t.tree, t.small()), column, direction);
            const std::vector<SortedRow> expectedTop = ordered(rowsOf(t.tree, {}), column, direction);
            const int sortedBefore = t.sorted;
            t.view.sortByColumn(column, direction);
            EXPECT_EQ(t.sorted, sortedBefore) << "the order is made aside";
            EXPECT_EQ(misplaced(rowsOf(t.tree, t.big()), before), 0) << "the rows stand as they were until it is";
            ASSERT_TRUE(spinUntil([&] { return t.sorted > sortedBefore; }));
            EXPECT_EQ(misplaced(rowsOf(t.tree, t.big()), expectedBig), 0);
            EXPECT_EQ(misplaced(rowsOf(t.tree, t.small()), expectedSmall), 0);
            EXPECT_EQ(misplaced(rowsOf(t.tree, {}), expectedTop), 0);
            QList<const RestoreTreeModel::Node *> selected;
            for (const QModelIndex &index : selection->selectedRows())
                selected << t.tree.nodeAtIndex(index);
            EXPECT_EQ(QSet<const RestoreTreeModel::Node *>(selected.cbegin(), selected.cend()),
                      QSet<const RestoreTreeModel::Node *>(chosen.cbegin(), chosen.cend()));
            EXPECT_EQ(t.tree.nodeAtIndex(selection->currentIndex()), chosen.front());
            EXPECT_EQ(selection->currentIndex().row(), t.tree.indexForPath(chosen.front()->itemPath).row());
            EXPECT_TRUE(t.view.isExpanded(t.big()));
            EXPECT_TRUE(t.view.isExpanded(t.small()));
            EXPECT_EQ(t.tree.sortColumn(), column);
            EXPECT_EQ(t.view.header()->sortIndicatorSection(), column);
        }
    }
    // The chosen rows where the last order put them, still chosen.
    t.view.doItemsLayout();
    t.view.scrollTo(selection->currentIndex(), QAbstractItemView::PositionAtCenter);
    EXPECT_TRUE(saveScreenshot(&t.view, QStringLiteral("restore-tree-sorted-by-version")));
}

// A second header click while the first click's order is made: its order
// is the one the rows take, once, and the first is never shown.
TEST(RestoreTreeSort, ASecondClickWhileTheFirstIsSortedWins)
{
    LongTree t;
    EXPECT_NE(qobject_cast<CustomHeaderView *>(t.view.header()), nullptr) << "a double click on the header is no second click";
    ASSERT_TRUE(t.listBig(bigListing()));
    const std::vector<SortedRow> listedOrder = rowsOf(t.tree, t.big());
    QList<int> orders;
    QObject::connect(&t.tree, &QAbstractItemModel::layoutChanged, [&] { orders << t.tree.sortColumn(); });
    t.view.sortByColumn(RestoreTreeModel::SizeColumn, Qt::DescendingOrder);
    t.view.sortByColumn(RestoreTreeModel::DateColumn, Qt::AscendingOrder);
    ASSERT_TRUE(spinUntil([&] { return t.sorted > 0; }));
    // Whatever of the first was still on its way has come by now.
    bool turned = false;
    QTimer::singleShot(50, [&] { turned = true; });
    ASSERT_TRUE(spinUntil([&] { return turned; }));
    EXPECT_EQ(t.sorted, 1);
    EXPECT_EQ(orders, QList<int>{RestoreTreeModel::DateColumn}) << "one layout change, the second click's";
    EXPECT_EQ(misplaced(rowsOf(t.tree, t.big()), ordered(listedOrder, RestoreTreeModel::DateColumn, Qt::AscendingOrder)), 0);
}

// Rows that come while an order is made come in the order clicked: a long
// listing whose nodes were being made, a folder listed again with as many
// rows (whose order made for its rows of before must not be placed on the
// new ones), a folder listed for the first time.
TEST(RestoreTreeSort, RowsListedWhileAnOrderIsMadeComeInTheOrderClicked)
{
    enum class During { BigBeingMade, SmallListedAgain, SmallListedFirst };
    struct Case
    {
        const char *name;
        During during;
    };
    const QList<Case> cases = {
        {"a long listing being made when the header is clicked", During::BigBeingMade},
        {"a folder listed again with as many rows while the order is made", During::SmallListedAgain},
        {"a folder listed for the first time while the order is made", During::SmallListedFirst},
    };
    const QVariantList smallBefore = {fileBelow(QStringLiteral("Small/a"), 1), fileBelow(QStringLiteral("Small/b"), 2), fileBelow(QStringLiteral("Small/c"), 3)};
    const QVariantList smallAfter = {fileBelow(QStringLiteral("Small/x"), 9), fileBelow(QStringLiteral("Small/y"), 5), fileBelow(QStringLiteral("Small/z"), 7)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LongTree t;
        QList<int> inserted;
        QObject::connect(&t.tree, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) { inserted << last - first + 1; });
        bool bigIn = false;
        if (c.during == During::BigBeingMade) {
            t.tree.addChildren(QStringLiteral("Big"), bigListing(), [&](bool taken) { bigIn = taken; });
            t.view.sortByColumn(RestoreTreeModel::SizeColumn, Qt::DescendingOrder);
            ASSERT_TRUE(spinUntil([&] { return bigIn; }));
            EXPECT_EQ(inserted, QList<int>{kLongTree}) << "the rows went in once";
        } else {
            ASSERT_TRUE(t.listBig(bigListing()));
            if (c.during == During::SmallListedAgain)
                t.tree.addChildren(QStringLiteral("Small"), smallBefore);
            t.view.sortByColumn(RestoreTreeModel::SizeColumn, Qt::DescendingOrder);
            ASSERT_EQ(t.sorted, 0);
            if (c.during == During::SmallListedAgain)
                ASSERT_TRUE(t.tree.refreshFolder(QStringLiteral("Small")));
            t.tree.addChildren(QStringLiteral("Small"), smallAfter);
            ASSERT_TRUE(spinUntil([&] { return t.sorted > 0; }));
        }
        QStringList small;
        for (const SortedRow &row : rowsOf(t.tree, t.small()))
            small << row.name;
        if (c.during != During::BigBeingMade)
            EXPECT_EQ(small, (QStringList{"x", "z", "y"}));
        std::vector<SortedRow> big = rowsOf(t.tree, t.big());
        ASSERT_EQ(big.size(), size_t(kLongTree));
        EXPECT_EQ(misplaced(big, ordered(big, RestoreTreeModel::SizeColumn, Qt::DescendingOrder)), 0);
    }
}

// A sign-out while a long tree's order is made: the order is of the tree
// that went, and the new tree (listed again, its rows as they came) sees no
// layout change and no word that it was sorted.
TEST(RestoreTreeSort, AnOrderMadeForATreeResetMeanwhileIsNotPlaced)
{
    LongTree t;
    ASSERT_TRUE(t.listBig(bigListing()));
    t.view.sortByColumn(RestoreTreeModel::SizeColumn, Qt::DescendingOrder);
    ASSERT_EQ(t.sorted, 0) << "the order is made aside";
    t.tree.reset();
    int layouts = 0;
    QObject::connect(&t.tree, &QAbstractItemModel::layoutAboutToBeChanged, [&] { ++layouts; });
    QObject::connect(&t.tree, &QAbstractItemModel::layoutChanged, [&] { ++layouts; });
    t.tree.addChildren(QString(), {listed(QStringLiteral("/Big"), false), file(QStringLiteral("top.txt"), 3)});
    // The long listing is taken in on the queue the order was made on, and
    // comes back after it: whatever the order did has been done by then.
    ASSERT_TRUE(t.listBig(bigListing()));
    EXPECT_EQ(t.sorted, 0);
    EXPECT_EQ(layouts, 0);
}
