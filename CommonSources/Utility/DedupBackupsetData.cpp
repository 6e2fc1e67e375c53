#include "CommonSources/Utility/DedupBackupsetData.h"

#include "CommonSources/Utility/InOrderMapWalk.h"
#include "CommonSources/Utility/PathKinds.h"

#include <algorithm>
#include <vector>

namespace {

// A path's name folded to lower case, when it is plain ASCII: two such
// names compare as QString::compare(Qt::CaseInsensitive) compares them
// (which folds A-Z and leaves every other ASCII code as it is), byte by
// byte, without folding each character again at each comparison. A
// sort of 100,000 paths sharing a long folder makes some 1.7 million
// comparisons.
QByteArray asciiFolded(const QString &path)
{
    QByteArray folded(path.size(), Qt::Uninitialized);
    char *out = folded.data();
    for (const QChar c : path) {
        const char16_t unit = c.unicode();
        if (unit >= 0x80)
            return {};
        *out++ = char(unit >= 'A' && unit <= 'Z' ? unit + ('a' - 'A') : unit);
    }
    return folded;
}

// Sorts as std::sort by QString::compare(Qt::CaseInsensitive) would: every
// pair compares the same way, so the order (ties included) is the same.
void sortByName(QStringList &group)
{
    struct Name
    {
        QString path;
        QByteArray folded; // empty: not plain ASCII (or an empty path)
    };
    std::vector<Name> names;
    names.reserve(group.size());
    for (const QString &path : std::as_const(group))
        names.push_back({path, asciiFolded(path)});
    std::sort(names.begin(), names.end(), [](const Name &a, const Name &b) {
        if (!a.folded.isEmpty() && !b.folded.isEmpty())
            return a.folded < b.folded;
        return a.path.compare(b.path, Qt::CaseInsensitive) < 0;
    });
    for (qsizetype index = 0; index < group.size(); ++index)
        group[index] = std::move(names[index].path);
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
