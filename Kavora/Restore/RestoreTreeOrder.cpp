#include "Kavora/Restore/RestoreTreeOrder.h"

#include "CommonSources/Utility/FoldedNames.h"
#include "Kavora/Restore/RestoreTreeModel.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>

std::vector<size_t> RestoreTreeOrder::of(const std::vector<Key> &keys, int column, Qt::SortOrder order)
{
    std::vector<size_t> places(keys.size());
    std::iota(places.begin(), places.end(), size_t(0));
    const bool descending = order == Qt::DescendingOrder;
    // Sorted by name, the names are folded once each here and the sort
    // compares the folded forms, which is all a comparison of two names
    // mostly needs. Another column compares names only where its values
    // are equal: folding every name would cost more than it spares.
    std::optional<FoldedNames> folded;
    if (column == RestoreTreeModel::NameColumn)
        folded.emplace(keys, [](const Key &key) -> const QString & { return key.name; });
    // A time's instant once per row: a time in local time works its zone
    // out again at each comparison.
    std::vector<qint64> instants;
    if (column == RestoreTreeModel::DateColumn) {
        instants.reserve(keys.size());
        for (const Key &key : keys)
            instants.push_back(key.modified.isValid() ? key.modified.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min());
    }
    // "Deep" and "deep" beside each other, as a file manager shows them.
    const auto byName = [&](size_t a, size_t b) {
        const QString &first = keys[a].name;
        const QString &second = keys[b].name;
        if (const int compared = folded ? folded->compare(a, b) : first.compare(second, Qt::CaseInsensitive); compared != 0)
            return compared;
        return first.localeAwareCompare(second);
    };
    const auto byColumn = [&](size_t a, size_t b) {
        const auto compare = [](auto x, auto y) { return x < y ? -1 : y < x ? 1 : 0; };
        switch (column) {
        case RestoreTreeModel::SizeColumn:
            return compare(keys[a].size, keys[b].size);
        case RestoreTreeModel::DateColumn:
            return compare(instants[a], instants[b]);
        case RestoreTreeModel::VersionColumn:
            return compare(keys[a].version, keys[b].version);
        default:
            return byName(a, b);
        }
    };
    std::stable_sort(places.begin(), places.end(), [&](size_t a, size_t b) {
        if (const int compared = byColumn(a, b); compared != 0)
            return descending ? compared > 0 : compared < 0;
        return byName(a, b) < 0;
    });
    return places;
}
