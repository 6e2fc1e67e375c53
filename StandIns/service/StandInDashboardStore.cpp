#include "StandInDashboardStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace StandInDashboardStore {

QMap<QString, QString> recordChange(QJsonObject &store, const QMap<QString, QString> &form, qint64 now)
{
    const QString type = form.value(QStringLiteral("channeltype"));
    static const QStringList kKinds{QStringLiteral("settings"), QStringLiteral("scheduler"), QStringLiteral("defaultbackupset"),
                                    QStringLiteral("localbackupset")};
    if (!kKinds.contains(type))
        return {};
    const QString content = form.value(QStringLiteral("content"));
    const QJsonDocument parsed = QJsonDocument::fromJson(content.toUtf8());
    QJsonArray changes = store.value(QStringLiteral("changes")).toArray();
    changes.append(QJsonObject{{QStringLiteral("user"), form.value(QStringLiteral("user")).toLower()},
                               {QStringLiteral("profile"), form.value(QStringLiteral("profile"))},
                               {QStringLiteral("channeltype"), type},
                               {QStringLiteral("content"), parsed.isObject() ? QJsonValue(parsed.object())
                                                           : parsed.isArray() ? QJsonValue(parsed.array())
                                                                              : QJsonValue(content)},
                               {QStringLiteral("time"), now}});
    store.insert(QStringLiteral("changes"), changes);
    QMap<QString, QString> frame = form;
    frame.insert(QStringLiteral("channeltype"), type);
    return frame;
}

} // namespace StandInDashboardStore
