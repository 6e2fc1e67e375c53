#pragma once
#include "CommonSources/Utility/FoldedNames.h"

#include <QString>

#include <Qt>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

// The order of the local backup set's rows by a column of its list, made
// from what the rows sort by: on any thread, while the list itself stays on
// the window's.
class LocalBackupSetOrder
{
public:
    // The list's columns.
    enum Column { Name = 0, Size = 1, Date = 2 };
    struct Key
    {
        QString path;
        bool folder = false;
        // Bytes; -1 while unknown or for an item that is missing.
        qint64 size = -1;
        // Milliseconds since the epoch; 0 for an item that is missing.
        qint64 modified = 0;
    };
    // The rows' places in the column's order: by name folders before files,
    // each by path without regard to case (descending turns the whole
    // round); by size or date as numbers. Rows alike keep the order they
    // had, and so do all of them for a column the list does not have (-1,
    // no column). The n-th of the answer is the place in `rows` of the row
    // that comes n-th. A row is a Key or holds one as its base.
    template <typename Row>
    static std::vector<size_t> of(const std::vector<Row> &rows, int column, Qt::SortOrder order)
    {
        std::vector<size_t> places(rows.size());
        std::iota(places.begin(), places.end(), size_t(0));
        // The paths are folded once each rather than at each of the some
        // 1.7 million comparisons of a set of 100,000.
        std::optional<FoldedNames> folded;
        if (column == Name)
            folded.emplace(rows, [](const Key &key) -> const QString & { return key.path; });
        const auto compare = [&](size_t a, size_t b) {
            const Key &x = rows[a];
            const Key &y = rows[b];
            const auto numbers = [](qint64 p, qint64 q) { return p < q ? -1 : q < p ? 1 : 0; };
            switch (column) {
            case Size:
                return numbers(x.size, y.size);
            case Date:
                return numbers(x.modified, y.modified);
            case Name:
                if (x.folder != y.folder)
                    return x.folder ? -1 : 1;
                return folded->compare(a, b);
            default:
                // No column (the header's indicator cleared) or none the
                // list has: the rows stay as they stand.
                return 0;
            }
        };
        const bool descending = order == Qt::DescendingOrder;
        std::stable_sort(places.begin(), places.end(), [&](size_t a, size_t b) {
            const int compared = compare(a, b);
            return descending ? compared > 0 : compared < 0;
        });
        return places;
    }
};
