#pragma once
// The account's devices as the storage stand-in knows them, for the
// application's tests of deduplicated accounts.
#include "tests/Support/TempRoot.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Replaces any earlier list; a file that cannot be opened counts as empty settings.
inline void setStandInDevices(const TempRoot &root, const QString &account, const QJsonArray &devices)
{
    const QString path = root.filePath(QStringLiteral("etc/kavora/standins.json"));
    QFile file(path);
    QJsonObject settings;
    if (file.open(QIODevice::ReadOnly))
        settings = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    // These objects are copies, so each changed level must be inserted back into its parent,
    // innermost first, to reach the file.
    QJsonObject accounts = settings.value(QStringLiteral("accounts")).toObject();
    QJsonObject entry = accounts.value(account).toObject();
    entry.insert(QStringLiteral("devices"), devices);
    accounts.insert(account, entry);
    settings.insert(QStringLiteral("accounts"), accounts);
    root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(settings).toJson());
}

// Sets no location; a caller needing one inserts it into the returned object.
inline QJsonObject standInDevice(const QString &id, const QString &nickName, const QString &serverRoot, const QString &uid)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("nickName"), nickName},
            {QStringLiteral("serverRoot"), serverRoot},
            {QStringLiteral("uid"), uid},
            {QStringLiteral("os"), QStringLiteral("Linux 6.1")}};
}
