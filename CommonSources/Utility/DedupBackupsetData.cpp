#include "CommonSources/Utility/DedupBackupsetData.h"

#include <QFileInfo>

#include <algorithm>

DedupBackupsetData DedupBackupsetData::of(const QStringList &paths, const QVariantMap &oldRecords, const QStringList &volumes)
{
    QStringList volumeItems, folders, files;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (volumes.contains(path))
            volumeItems << path;
        else if (info.isDir() || (!info.exists() && oldRecords.value(path).toMap().value(QStringLiteral("IsFile")) == QLatin1String("0")))
            folders << path;
        else
            files << path;
    }
    const auto byName = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    for (QStringList *group : {&volumeItems, &folders, &files})
        std::sort(group->begin(), group->end(), byName);
    DedupBackupsetData data;
    int index = 0;
    for (const QString &path : volumeItems + folders + files) {
        data.order.insert(QString::number(index++), path);
        if (oldRecords.contains(path)) {
            data.records.insert(path, oldRecords.value(path));
            continue;
        }
        const QFileInfo info(path);
        QVariantMap record;
        if (info.exists())
            record.insert(QStringLiteral("IsFile"), info.isDir() ? QStringLiteral("0") : QStringLiteral("1"));
        data.records.insert(path, record);
    }
    return data;
}
