#include "CommonSources/Utility/DedupBackupsetData.h"

#include "CommonSources/Utility/InOrderMapWalk.h"
#include "CommonSources/Utility/PathKinds.h"

#include <algorithm>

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
    const auto byName = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    for (QStringList *group : {&volumeItems, &folders, &files})
        std::sort(group->begin(), group->end(), byName);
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
