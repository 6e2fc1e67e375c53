#include "CommonSources/Utility/DedupBackupsetData.h"

#include "CommonSources/Utility/FoldedNames.h"
#include "CommonSources/Utility/InOrderMapWalk.h"
#include "CommonSources/Utility/PathKinds.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// Sorts as std::sort by QString::compare(Qt::CaseInsensitive) would: every
// pair compares the same way, so the order (ties included) is the same. A
// sort of 100,000 paths sharing a long folder makes some 1.7 million
// comparisons: each path is folded once.
void sortByName(QStringList &group)
{
    const FoldedNames folded(group, [](const QString &path) -> const QString & { return path; });
    std::vector<size_t> places(size_t(group.size()));
    std::iota(places.begin(), places.end(), size_t(0));
    // A set saved from a tree shown by name comes in this order already:
    // one look along it says so, and the sort is left out (names alike but
    // for case then keep the order they came in).
    if (std::is_sorted(places.begin(), places.end(), [&](size_t a, size_t b) { return folded.compare(a, b) < 0; }))
        return;
    std::sort(places.begin(), places.end(), [&](size_t a, size_t b) { return folded.compare(a, b) < 0; });
    QStringList sorted;
    sorted.reserve(group.size());
    for (const size_t place : places)
        sorted.append(std::move(group[qsizetype(place)]));
    group = std::move(sorted);
}

} // namespace

DedupBackupsetData DedupBackupsetData::of(const QStringList &paths, const QVariantMap &oldRecords, const QStringList &volumes)
{
    PathKinds kinds;
    return of(paths, oldRecords, volumes, kinds);
}

DedupBackupsetData DedupBackupsetData::of(const QStringList &paths, const QVariantMap &oldRecords, const QStringList &volumes, PathKinds &kinds)
{
    QStringList volumeItems, folders, files;
    for (const QString &path : paths) {
        const PathKinds::Kind kind = kinds.of(path);
        if (volumes.contains(path))
            volumeItems << path;
        else if (kind == PathKinds::Folder
                 || (kind == PathKinds::Missing && oldRecords.value(path).toMap().value(QStringLiteral("IsFile")) == QLatin1String("0")))
            folders << path;
        else
            files << path;
    }
    for (QStringList *group : {&volumeItems, &folders, &files})
        sortByName(*group);
    DedupBackupsetData data;
    int index = 0;
    for (const QString &path : volumeItems + folders + files)
        data.order.insert(QString::number(index++), path);
    // The records in the set's own order, which is mostly the map's.
    InOrderLookup<QVariant> old(oldRecords);
    for (const QString &path : paths) {
        if (const QVariant *kept = old.at(path)) {
            insertInOrder(data.records, path, *kept);
            continue;
        }
        QVariantMap record;
        if (const PathKinds::Kind kind = kinds.of(path); kind != PathKinds::Missing)
            record.insert(QStringLiteral("IsFile"), kind == PathKinds::Folder ? QStringLiteral("0") : QStringLiteral("1"));
        insertInOrder(data.records, path, QVariant(record));
    }
    return data;
}
