#include "Kavora/Backup/BackupTreeOrder.h"

#include "CommonSources/Utility/FoldedNames.h"
#include "Kavora/Backup/FileSystemController.h"
#include "Kavora/Backup/TreeViewNode.h"

#include <algorithm>
#include <numeric>
#include <optional>

namespace {

const QLatin1String kNightly("BackUp_nightly");

int sign(int difference)
{
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

// Compared rather than subtracted: two times far apart overflow a
// difference.
int numbers(qint64 a, qint64 b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The name order, with the comparison of two plain paths given: a sort
// by name compares paths folded once each.
template <typename Paths>
int nameOrder(const BackupTreeOrder::Key &a, const BackupTreeOrder::Key &b, Paths paths)
{
    if (a.nightly && b.nightly)
        return sign(a.name.compare(b.name, Qt::CaseSensitive));
    if (a.nightly != b.nightly)
        return a.nightly ? -1 : 1;
    if (a.isFile != b.isFile)
        return a.isFile ? 1 : -1;
    return sign(paths());
}

template <typename Paths>
int nameOrderDescending(const BackupTreeOrder::Key &a, const BackupTreeOrder::Key &b, Paths paths)
{
    if (a.nightly || b.nightly || a.isFile != b.isFile)
        return nameOrder(a, b, paths);
    return -nameOrder(a, b, paths);
}

} // namespace

BackupTreeOrder::Key BackupTreeOrder::keyOf(const TreeViewNode &node)
{
    const QString name = node.relativePath();
    return {name, node.fullPath(), node.isAFile(), node.mSize, node.modified(), name.startsWith(kNightly)};
}

int BackupTreeOrder::compareSize(const Key &a, const Key &b)
{
    if (!a.isFile || !b.isFile)
        return 0;
    return numbers(a.size, b.size);
}

int BackupTreeOrder::compareDate(const Key &a, const Key &b)
{
    if (a.isFile != b.isFile || a.modified == TreeViewNode::kUndated || b.modified == TreeViewNode::kUndated)
        return 0;
    return numbers(a.modified, b.modified);
}

std::vector<size_t> BackupTreeOrder::of(const std::vector<Key> &keys, int column, Qt::SortOrder order)
{
    std::vector<size_t> places(keys.size());
    std::iota(places.begin(), places.end(), size_t(0));
    const bool ascending = order == Qt::AscendingOrder;
    // Sorted by name, the paths are folded once each and compared folded,
    // as a comparison without regard to case answers. Another column
    // compares names only where its values are alike: folding every path
    // would cost more than it spares.
    std::optional<FoldedNames> folded;
    if (column == FileSystemController::FileName)
        folded.emplace(keys, [](const Key &key) -> const QString & { return key.path; });
    const auto byName = [&](size_t a, size_t b) {
        const auto paths = [&] { return folded ? folded->compare(a, b) : keys[a].path.compare(keys[b].path, Qt::CaseInsensitive); };
        return ascending || column != FileSystemController::FileName ? nameOrder(keys[a], keys[b], paths)
                                                                      : nameOrderDescending(keys[a], keys[b], paths);
    };
    const auto byColumn = [&](size_t a, size_t b) {
        if (column == FileSystemController::Size)
            return ascending ? compareSize(keys[a], keys[b]) : -compareSize(keys[a], keys[b]);
        if (column == FileSystemController::DateModified)
            return ascending ? compareDate(keys[a], keys[b]) : -compareDate(keys[a], keys[b]);
        return 0;
    };
    // Where the column sees two rows alike (a folder beside a file by
    // size), the name order decides, so that the whole is one order.
    std::stable_sort(places.begin(), places.end(), [&](size_t a, size_t b) {
        if (const int first = byColumn(a, b); first != 0)
            return first < 0;
        return byName(a, b) < 0;
    });
    return places;
}
