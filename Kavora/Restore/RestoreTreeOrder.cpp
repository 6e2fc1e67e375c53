#include "Kavora/Restore/RestoreTreeOrder.h"

#include "Kavora/Restore/RestoreTreeModel.h"

#include <algorithm>
#include <cwchar>
#include <limits>
#include <numeric>
#include <optional>

namespace {

// The names of a folder's children folded for an order without regard to
// case, made once for a sort: a folder of 100,000 names is compared some
// 1.7 million times, and folding both names at each comparison took most
// of 200 ms. Each UTF-16 unit is folded as the case-insensitive comparison
// of two strings folds it (a low surrogate after its high one stands for
// the whole character folded), so that two folded names compared unit by
// unit answer as that comparison does.
class FoldedNames
{
public:
    explicit FoldedNames(const std::vector<RestoreTreeOrder::Key> &keys)
    {
        size_t units = 0;
        for (const auto &key : keys)
            units += size_t(key.name.size());
        mUnits.reserve(units);
        mStarts.reserve(keys.size() + 1);
        for (const auto &key : keys) {
            mStarts.push_back(mUnits.size());
            char16_t last = 0;
            for (const QChar unit : key.name) {
                char32_t code = unit.unicode();
                if (QChar::isLowSurrogate(code) && QChar::isHighSurrogate(last))
                    code = QChar::surrogateToUcs4(last, char16_t(code));
                last = unit.unicode();
                // Most names are plain ASCII, whose folding is its small letters.
                if (code < 0x80)
                    mUnits.push_back(wchar_t(code >= u'A' && code <= u'Z' ? code + (u'a' - u'A') : code));
                else
                    mUnits.push_back(wchar_t(QChar::toCaseFolded(code)));
            }
        }
        mStarts.push_back(mUnits.size());
    }

    // Less than, equal to or greater than 0 as the name at a is before,
    // the same as or after the name at b.
    int compare(size_t a, size_t b) const
    {
        const size_t firstLength = mStarts[a + 1] - mStarts[a];
        const size_t secondLength = mStarts[b + 1] - mStarts[b];
        // A folded unit is at most 0x10FFFF: as a wide character it keeps
        // its order, and the library compares wide characters many at once.
        if (const int order = std::wmemcmp(mUnits.data() + mStarts[a], mUnits.data() + mStarts[b], std::min(firstLength, secondLength));
            order != 0)
            return order;
        return firstLength < secondLength ? -1 : secondLength < firstLength ? 1 : 0;
    }

private:
    static_assert(sizeof(wchar_t) == sizeof(char32_t));
    std::vector<wchar_t> mUnits;
    std::vector<size_t> mStarts;
};

} // namespace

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
        folded.emplace(keys);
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
