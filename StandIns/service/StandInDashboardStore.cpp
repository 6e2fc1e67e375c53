/*
 * Keeps the configuration side of the dashboard's JSON store and answers reads from it. Changes
 * made by a dashboard user go into one list for the whole store, while rows written for a computer
 * go under that computer's key and table. The "all" read condenses those tables into a single
 * reply and changes nothing. No state is held here: the caller owns the store object and passes it
 * in, and saving it afterwards is the caller's part too.
 */
#include "StandIns/service/StandInDashboardStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace StandInDashboardStore {

QMap<QString, QString> recordChange(QJsonObject &store, const QMap<QString, QString> &form, qint64 now)
{
    const QString type = form.value(QStringLiteral("channeltype"));
    static const QStringList kKinds{QStringLiteral("settings"), QStringLiteral("scheduler"), QStringLiteral("defaultbackupset"),
                                    QStringLiteral("localbackupset"), QStringLiteral("archivecleanup")};
    // An unknown channel type leaves the store untouched, and the empty map tells the caller that
    // there is no frame to send.
    if (!kKinds.contains(type))
        return {};
    const QString content = form.value(QStringLiteral("content"));
    const QJsonDocument parsed = QJsonDocument::fromJson(content.toUtf8());
    QJsonArray changes = store.value(QStringLiteral("changes")).toArray();
    // Content that parses as an object or array is stored as JSON, and any other text as a plain
    // string, so nothing is refused for its content. The user is lower-cased only in this record;
    // the returned form keeps the user and the content text as they came.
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

bool recordRow(QJsonObject &store, const QMap<QString, QString> &form)
{
    const QString table = form.value(QStringLiteral("table"));
    const QJsonDocument row = QJsonDocument::fromJson(form.value(QStringLiteral("content")).toUtf8());
    if (table.isEmpty() || !row.isObject())
        return false;
    // The key order is user, mid, profile: "Ann", "7" and "Main" give "ann7Main". A different
    // order would put the row under another computer.
    const QString key = form.value(QStringLiteral("user")).toLower() + form.value(QStringLiteral("mid")) + form.value(QStringLiteral("profile"));
    // These JSON objects are values, not references into the store. Each level is therefore taken
    // out, changed and put back from the inside outwards; leaving out one insert would lose the
    // row. A missing level reads as empty, so the first row creates its computer and table.
    QJsonObject computers = store.value(QStringLiteral("computers")).toObject();
    QJsonObject computer = computers.value(key).toObject();
    QJsonObject tables = computer.value(QStringLiteral("tables")).toObject();
    QJsonArray rows = tables.value(table).toArray();
    rows.append(row.object());
    tables.insert(table, rows);
    computer.insert(QStringLiteral("tables"), tables);
    computers.insert(key, computer);
    store.insert(QStringLiteral("computers"), computers);
    return true;
}

QJsonValue allTables(const QJsonObject &computer)
{
    const QJsonObject tables = computer.value(QStringLiteral("tables")).toObject();
    QJsonObject content;
    const QJsonArray settings = tables.value(QStringLiteral("settings")).toArray();
    if (!settings.isEmpty())
        content.insert(QStringLiteral("settings"), QJsonArray{settings.last()});
    // The last row of each backup set is the one in force.
    QMap<QString, QJsonObject> schedules;
    for (const QJsonValue &row : tables.value(QStringLiteral("scheduler")).toArray())
        schedules.insert(row.toObject().value(QStringLiteral("bksetname")).toString(), row.toObject());
    // The computer's own sets are kept with their sizes (the name of the
    // profile's set, the JSON text of the size records); a set the
    // dashboard propagated is named for every computer ("..._MAC") and is
    // kept as it was propagated. The last row of a name is in force.
    QMap<QString, QJsonObject> sets;
    QJsonArray propagatedSets;
    for (const QJsonValue &value : tables.value(QStringLiteral("backupset")).toArray()) {
        const QJsonObject row = value.toObject();
        const QString name = row.value(QStringLiteral("bkpsetname")).toString();
        // Propagated rows are not reduced by name: each one is passed on, in the order stored. An
        // own row without a name is dropped.
        if (name.endsWith(QLatin1String("_MAC")))
            propagatedSets.append(row);
        else if (!name.isEmpty())
            sets.insert(name, row);
    }
    // Computers of earlier versions kept their cleanup options in a table
    // of their own: those rows are read as the older configuration rows.
    QJsonArray config = tables.value(QStringLiteral("archivecleanup")).toArray();
    for (const QJsonValue &row : tables.value(QStringLiteral("config")).toArray())
        config.append(row);
    // All configuration rows are passed on, unlike the settings, of which only the last one goes
    // out.
    if (!config.isEmpty())
        content.insert(QStringLiteral("config"), config);
    if (!schedules.isEmpty()) {
        QJsonArray rows;
        for (const QJsonObject &row : std::as_const(schedules))
            rows.append(row);
        content.insert(QStringLiteral("scheduler"), rows);
    }
    if (!sets.isEmpty() || !propagatedSets.isEmpty()) {
        QJsonArray rows = propagatedSets;
        for (const QJsonObject &row : std::as_const(sets)) {
            QJsonArray entries;
            // The size records are JSON text inside a JSON string and need a second parse. Text
            // that is no array gives no records, and the set is then still listed with an empty
            // "bkpcontent".
            const QJsonArray records = QJsonDocument::fromJson(row.value(QStringLiteral("bkpcontent")).toString().toUtf8()).array();
            for (const QJsonValue &record : records) {
                QString path = record.toObject().value(QStringLiteral("path")).toString();
                // One trailing slash goes as well, so "/Users/ann/Docs/" becomes "Users/ann/Docs".
                // The sizes are not passed on.
                if (path.endsWith(QLatin1Char('/')))
                    path.chop(1);
                // The dashboard names paths without their leading "/".
                entries.append(QJsonObject{{QStringLiteral("path"), path.mid(path.startsWith(QLatin1Char('/')) ? 1 : 0)},
                                           {QStringLiteral("chk"), QStringLiteral("1")}});
            }
            rows.append(QJsonObject{{QStringLiteral("bkpsetname"), row.value(QStringLiteral("bkpsetname"))}, {QStringLiteral("bkpcontent"), entries}});
        }
        content.insert(QStringLiteral("backupset"), rows);
    }
    // This is also the reply for a computer whose rows are all in tables not read above. It is an
    // array, while a reply with data is an object.
    if (content.isEmpty())
        return QJsonArray{QJsonObject{{QStringLiteral("output"), QStringLiteral("db record not found")}}};
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("data")}, {QStringLiteral("content"), content}};
}

} // namespace StandInDashboardStore
