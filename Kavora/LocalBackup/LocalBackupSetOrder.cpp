#include "Kavora/LocalBackup/LocalBackupSetOrder.h"

#include "CommonSources/Utility/FoldedNames.h"
#include "Kavora/LocalBackup/LocalBackupSetList.h"

#include <algorithm>
#include <numeric>
#include <optional>

std::vector<size_t> LocalBackupSetOrder::of(const std::vector<Key> &keys, int column, Qt::SortOrder order)
{
    std::vector<size_t> places(keys.size());
    std::iota(places.begin(), places.end(), size_t(0));
    // The paths are folded once each rather than at each of the some 1.7
    // million comparisons of a set of 100,000.
    std::optional<FoldedNames> folded;
    if (column == LocalBackupSetList::NameColumn)
        folded.emplace(keys, [](const Key &key) -> const QString & { return key.path; });
    const auto compare = [&](size_t a, size_t b) {
        const auto numbers = [](qint64 x, qint64 y) { return x < y ? -1 : y < x ? 1 : 0; };
        switch (column) {
        case LocalBackupSetList::SizeColumn:
            return numbers(keys[a].size, keys[b].size);
        case LocalBackupSetList::DateColumn:
            return numbers(keys[a].modified, keys[b].modified);
        case LocalBackupSetList::NameColumn:
            if (keys[a].folder != keys[b].folder)
                return keys[a].folder ? -1 : 1;
            return folded->compare(a, b);
        default:
            // No column (the header's indicator cleared) or none the list
            // has: the rows stay as they stand.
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
