// The local backup set's list sorted by a header: by name folders first,
// paths without regard to case; by size and date as numbers; rows alike in
// the order they stood. A long list's order is made aside and its rows
// move at once, the selection and the current row with them; a later
// click, or a rebuild, wins over an order still being made.
#include "Kavora/Controls/CustomHeaderView.h"
#include "Kavora/LocalBackup/LocalBackupSetList.h"
#include "Kavora/LocalBackup/LocalBackupSetOrder.h"

#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/Kavora/LocalBackup/QuietPageHost.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QSet>
#include <QScrollBar>
#include <QTimer>
#include <QItemSelectionModel>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>

#include <utime.h>

namespace {

const QString kSortedSetAccount = QStringLiteral("acc");


struct SortedItem
{
    bool folder = false;
    qint64 size = 0;
    qint64 modified = 0; // ms
};

// More rows than are ordered within the call, with many equal sizes and
// dates, names that differ only in case and a few folders.
class LocalBackupSetListSortTest : public ::testing::Test
{
protected:
    static constexpr int kFiles = LocalBackupSetList::kRowsSortedAside + 500;

    void SetUp() override
    {
        const QString data = env.home() + QStringLiteral("/set");
        QDir().mkpath(data);
        QDir().mkpath(QFileInfo(file("LocalBackupsetPath")).path());
        QStringList set;
        QVariantMap sizes;
        for (int n = 0; n < kFiles; ++n) {
            // "F00007.txt" and "f00007.txt" both: the same name without
            // regard to case.
            const QString name = QStringLiteral("%1%2.txt").arg(n % 2 == 0 ? QLatin1Char('F') : QLatin1Char('f')).arg(n / 2, 5, 10, QLatin1Char('0'));
            const QString path = data + QLatin1Char('/') + name;
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.close();
            const time_t seconds = 1600000000 + (n * 7919) % 97 * 3600;
            const utimbuf times{seconds, seconds};
            ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
            SortedItem item{false, (n * 104729) % 50, qint64(seconds) * 1000};
            sizes.insert(path, QString::number(item.size));
            items.insert(path, item);
            set << path;
        }
        for (const char *name : {"Zeta", "alpha", "Mid"}) {
            const QString path = data + QLatin1Char('/') + QLatin1String(name);
            QDir().mkpath(path);
            items.insert(path, {true, 4000, QFileInfo(path).lastModified().toMSecsSinceEpoch()});
            sizes.insert(path, QStringLiteral("4000"));
            set << path;
        }
        ASSERT_TRUE(PropertyList::writeFile(file("LocalBackupsetPath"), set));
        ASSERT_TRUE(PropertyList::writeFile(file("LocalBackupsetSizePath"), sizes));
        ASSERT_TRUE(PropertyList::writeFile(file("NewLocalBackupsetSizePath"), QVariantMap()));
        table.resize(700, 400);
        list = std::make_unique<LocalBackupSetList>(&host, &table, &totals, &empty);
        table.setColumnWidth(LocalBackupSetList::NameColumn, 420);
        QObject::connect(list.get(), &LocalBackupSetList::sorted, [this] { ++sortedTimes; });
        // The rows go in once when the list is made, and move once in each
        // order placed.
        QObject::connect(table.model(), &QAbstractItemModel::modelReset, [this] { ++placements; });
        QObject::connect(table.model(), &QAbstractItemModel::layoutChanged, [this] { ++placements; });
        list->readBackupSetFromFile();
        ASSERT_TRUE(spinUntil([&] { return sortedTimes == 1; }));
        ASSERT_EQ(table.model()->rowCount(), kFiles + 3);
    }

    QString file(const char *key) const { return KVAppUser::homePath(QLatin1String(key), {kSortedSetAccount}); }

    QStringList shownOrder() const
    {
        QStringList paths;
        for (int index = 0; index < table.model()->rowCount(); ++index)
            paths << table.model()->index(index, 0).data(Qt::UserRole).toString();
        return paths;
    }

    // The order a column gives the rows that stood in `before`, worked out
    // here one pair at a time.
    QStringList expected(const QStringList &before, int column, Qt::SortOrder order) const
    {
        QStringList rows = before;
        const auto compare = [&](const QString &a, const QString &b) {
            const SortedItem &x = items[a];
            const SortedItem &y = items[b];
            if (column == LocalBackupSetList::SizeColumn)
                return x.size < y.size ? -1 : y.size < x.size ? 1 : 0;
            if (column == LocalBackupSetList::DateColumn)
                return x.modified < y.modified ? -1 : y.modified < x.modified ? 1 : 0;
            if (x.folder != y.folder)
                return x.folder ? -1 : 1;
            return a.compare(b, Qt::CaseInsensitive);
        };
        std::stable_sort(rows.begin(), rows.end(), [&](const QString &a, const QString &b) {
            return order == Qt::AscendingOrder ? compare(a, b) < 0 : compare(a, b) > 0;
        });
        return rows;
    }

    QSet<QString> selectedPaths() const
    {
        QSet<QString> paths;
        for (const QModelIndex &index : table.selectionModel()->selectedRows())
            paths.insert(index.data(Qt::UserRole).toString());
        return paths;
    }

    AppTestEnvironment env;
    QuietPageHost host;
    QTreeView table;
    QLabel totals;
    QLabel empty;
    std::unique_ptr<LocalBackupSetList> list;
    QHash<QString, SortedItem> items;
    int sortedTimes = 0;
    int placements = 0;
};

} // namespace

// Each column both ways, as a header click asks (the header's indicator):
// the rows stay as they were when the click returns and stand in the
// column's order once sorted() is told, with the same rows selected and
// the same current row.
TEST_F(LocalBackupSetListSortTest, ALongListSortsAsideByEveryColumnBothWaysKeepingTheSelection)
{
    // The initial rebuild put the rows in name order.
    EXPECT_EQ(shownOrder(), expected(shownOrder(), LocalBackupSetList::NameColumn, Qt::AscendingOrder));
    for (const int row : {3, 40, 41, 2000, kFiles})
        table.selectionModel()->select(table.model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table.selectionModel()->setCurrentIndex(table.model()->index(41, 0), QItemSelectionModel::NoUpdate);
    const QSet<QString> selected = selectedPaths();
    const QString current = table.currentIndex().data(Qt::UserRole).toString();
    ASSERT_EQ(selected.size(), 5);
    // Scrolled down some way: the list stays where it was scrolled to.
    table.show();
    table.scrollTo(table.model()->index(3000, 0), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    const int scrolled = table.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    struct Case
    {
        int column;
        Qt::SortOrder order;
    };
    for (const Case c : {Case{LocalBackupSetList::SizeColumn, Qt::AscendingOrder}, Case{LocalBackupSetList::SizeColumn, Qt::DescendingOrder},
                         Case{LocalBackupSetList::DateColumn, Qt::AscendingOrder}, Case{LocalBackupSetList::DateColumn, Qt::DescendingOrder},
                         Case{LocalBackupSetList::NameColumn, Qt::DescendingOrder}, Case{LocalBackupSetList::NameColumn, Qt::AscendingOrder}}) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << " order " << int(c.order));
        const QStringList before = shownOrder();
        const int sortedBefore = sortedTimes;
        table.header()->setSortIndicator(c.column, c.order);
        EXPECT_EQ(sortedTimes, sortedBefore);
        EXPECT_EQ(shownOrder(), before);
        ASSERT_TRUE(spinUntil([&] { return sortedTimes == sortedBefore + 1; }));
        EXPECT_EQ(shownOrder(), expected(before, c.column, c.order));
        EXPECT_EQ(selectedPaths(), selected);
        ASSERT_TRUE(table.currentIndex().isValid());
        EXPECT_EQ(table.currentIndex().data(Qt::UserRole).toString(), current);
        EXPECT_EQ(table.header()->sortIndicatorSection(), c.column);
        EXPECT_EQ(table.header()->sortIndicatorOrder(), c.order);
        QCoreApplication::processEvents();
        EXPECT_EQ(table.verticalScrollBar()->value(), scrolled);
    }
    const int sortedBefore = sortedTimes;
    table.header()->setSortIndicator(LocalBackupSetList::SizeColumn, Qt::DescendingOrder);
    ASSERT_TRUE(spinUntil([&] { return sortedTimes == sortedBefore + 1; }));
    table.scrollTo(table.currentIndex());
    EXPECT_TRUE(saveScreenshot(&table, QStringLiteral("local-backup-set-sorted-by-size")));
}

// A second click while the first's order is made: only the second's lands,
// once, and nothing comes after it.
TEST_F(LocalBackupSetListSortTest, ASecondClickWhileTheFirstIsOrderedWins)
{
    EXPECT_NE(qobject_cast<CustomHeaderView *>(table.header()), nullptr) << "a double click on the header is no second click";
    const QStringList before = shownOrder();
    const int sortedBefore = sortedTimes;
    const int placementsBefore = placements;
    table.header()->setSortIndicator(LocalBackupSetList::SizeColumn, Qt::DescendingOrder);
    table.header()->setSortIndicator(LocalBackupSetList::DateColumn, Qt::AscendingOrder);
    ASSERT_TRUE(spinUntil([&] { return sortedTimes > sortedBefore; }));
    bool waited = false;
    QTimer::singleShot(50, [&] { waited = true; });
    ASSERT_TRUE(spinUntil([&] { return waited; }));
    EXPECT_EQ(sortedTimes, sortedBefore + 1);
    EXPECT_EQ(placements, placementsBefore + 1);
    EXPECT_EQ(shownOrder(), expected(before, LocalBackupSetList::DateColumn, Qt::AscendingOrder));
}

// A rebuild while an order is made (the daemon rewrote the sizes): the
// rows are made anew, and the order made for the old ones is not placed
// on them; the new rows come in the order clicked.
TEST_F(LocalBackupSetListSortTest, ARebuildWhileAnOrderIsMadeTakesTheOrderClicked)
{
    QVariantMap sizes = PropertyList::readFile(file("LocalBackupsetSizePath")).toMap();
    const QStringList paths = sizes.keys();
    // The sizes turn round: what was smallest is largest now.
    for (const QString &path : paths) {
        if (!items[path].folder && items[path].size >= 0) {
            items[path].size = 100 - items[path].size;
            sizes.insert(path, QString::number(items[path].size));
        }
    }
    ASSERT_TRUE(PropertyList::writeFile(file("LocalBackupsetSizePath"), sizes));
    const QStringList before = shownOrder();
    const int sortedBefore = sortedTimes;
    table.header()->setSortIndicator(LocalBackupSetList::SizeColumn, Qt::AscendingOrder);
    list->readBackupSetFromFile();
    ASSERT_TRUE(spinUntil([&] { return sortedTimes > sortedBefore; }));
    bool waited = false;
    QTimer::singleShot(50, [&] { waited = true; });
    ASSERT_TRUE(spinUntil([&] { return waited; }));
    EXPECT_EQ(sortedTimes, sortedBefore + 1);
    // The rebuild lists folders, then files, in the set's order, and
    // orders them from there.
    QStringList rebuilt;
    for (const QString &path : PropertyList::readFile(file("LocalBackupsetPath")).toStringList())
        if (items[path].folder)
            rebuilt << path;
    for (const QString &path : PropertyList::readFile(file("LocalBackupsetPath")).toStringList())
        if (!items[path].folder)
            rebuilt << path;
    EXPECT_EQ(shownOrder(), expected(rebuilt, LocalBackupSetList::SizeColumn, Qt::AscendingOrder));
    EXPECT_NE(shownOrder(), expected(before, LocalBackupSetList::SizeColumn, Qt::AscendingOrder));
}

// A header whose indicator is cleared asks for column -1; no column but the
// three orders anything. Before, such a column was ordered by names that
// had never been folded.
TEST(LocalBackupSetOrder, AColumnTheListDoesNotHaveLeavesTheRowsAsTheyStand)
{
    const std::vector<LocalBackupSetOrder::Key> keys{
        {QStringLiteral("/s/b.txt"), false, 5, 3000}, {QStringLiteral("/s/Zeta"), true, -1, 1000},
        {QStringLiteral("/s/A.txt"), false, 9, 2000}, {QStringLiteral("/s/alpha"), true, -1, 4000}};
    struct Case
    {
        int column;
        Qt::SortOrder order;
        std::vector<size_t> places;
    };
    for (const Case &c : {Case{-1, Qt::AscendingOrder, {0, 1, 2, 3}}, Case{-1, Qt::DescendingOrder, {0, 1, 2, 3}},
                          Case{3, Qt::AscendingOrder, {0, 1, 2, 3}}, Case{-7, Qt::DescendingOrder, {0, 1, 2, 3}},
                          Case{LocalBackupSetList::NameColumn, Qt::AscendingOrder, {3, 1, 2, 0}},
                          Case{LocalBackupSetList::SizeColumn, Qt::DescendingOrder, {2, 0, 1, 3}},
                          Case{LocalBackupSetList::DateColumn, Qt::AscendingOrder, {1, 2, 0, 3}}})
        EXPECT_EQ(LocalBackupSetOrder::of(keys, c.column, c.order), c.places) << "column " << c.column << ", order " << c.order;
}
