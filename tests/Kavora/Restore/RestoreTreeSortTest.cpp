// The order a column header gives the restore tree: names without regard
// to case (digits and accented letters by their codes, names that differ
// only in case beside each other in the locale's order, equal names as
// listed), and every other column with its ties in that name order.
#include "Kavora/Restore/RestoreTreeModel.h"

#include <QDateTime>
#include <QStringList>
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
