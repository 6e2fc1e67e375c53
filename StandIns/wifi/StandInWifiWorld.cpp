/*
 * Fills the shared state from a JSON file, finds networks by name and appends events to a log.
 * load() comes first: until it has set logPath, log() writes nothing.
 */
#include "StandIns/wifi/StandInWifiWorld.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>

bool StandInWifiWorld::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    // Text that is not a JSON object yields an empty one, so load() still returns true, with no
    // networks added.
    const QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
    for (const QJsonValue &entry : config.value(QStringLiteral("networks")).toArray()) {
        const QJsonObject n = entry.toObject();
        networks.append({n.value(QStringLiteral("name")).toString(), n.value(QStringLiteral("bssid")).toString(),
                         n.value(QStringLiteral("passphrase")).toString(), n.value(QStringLiteral("deviceAddress")).toString()});
    }
    const QJsonObject device = config.value(QStringLiteral("device")).toObject();
    // A missing user keeps the default already in the field; the other device values fall back to
    // empty or false.
    deviceUser = device.value(QStringLiteral("user")).toString(deviceUser);
    devicePassword = device.value(QStringLiteral("password")).toString();
    deviceLocked = device.value(QStringLiteral("locked")).toBool();
    redirectTo = device.value(QStringLiteral("redirectTo")).toString();
    computerNetwork = config.value(QStringLiteral("computerNetwork")).toString();
    logPath = config.value(QStringLiteral("log")).toString();
    return true;
}

// The first match wins, and an unknown name gives null. The pointer leads into the list, so
// appending to networks may invalidate it.
const StandInWifiWorld::Network *StandInWifiWorld::network(const QString &name) const
{
    for (const Network &n : networks)
        if (n.name == name)
            return &n;
    return nullptr;
}

void StandInWifiWorld::log(const QString &line) const
{
    if (logPath.isEmpty())
        return;
    // Opened and closed for each line, so a reader sees every event at once.
    QFile file(logPath);
    if (file.open(QIODevice::Append))
        QTextStream(&file) << line << '\n';
}
