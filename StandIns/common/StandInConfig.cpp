#include "StandInConfig.h"

#include "KavoraRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

QString StandInConfig::defaultPath()
{
    const QString configured = qEnvironmentVariable("KAVORA_STOVA_CONFIG");
    if (!configured.isEmpty())
        return configured;
    return KavoraRoot::path(QStringLiteral("/etc/kavora/standins.json"));
}

bool StandInConfig::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the stand-in configuration %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        *error = QStringLiteral("the stand-in configuration %1 is not a JSON object: %2")
                     .arg(path, parseError.errorString());
        return false;
    }
    mRoot = document.object().toVariantMap();
    readServers(mRoot.value(QStringLiteral("servers")).toMap(), QFileInfo(path).absolutePath());
    readAccounts(mRoot.value(QStringLiteral("accounts")).toMap());
    mMaxRate = mRoot.value(QStringLiteral("maxRateBytesPerSecond")).toLongLong();
    return true;
}

void StandInConfig::readServers(const QVariantMap &servers, const QString &base)
{
    for (auto it = servers.cbegin(); it != servers.cend(); ++it) {
        Server server;
        if (it.value().typeId() == QMetaType::QVariantMap) {
            const QVariantMap entry = it.value().toMap();
            server.root = entry.value(QStringLiteral("root")).toString();
            for (const QVariant &port : entry.value(QStringLiteral("ports")).toList())
                server.ports.append(port.toInt());
        } else {
            server.root = it.value().toString();
        }
        if (server.root.isEmpty())
            continue;
        server.root = QDir::cleanPath(QDir(base).absoluteFilePath(server.root));
        mServers.insert(it.key().toLower(), server);
    }
}

void StandInConfig::readAccounts(const QVariantMap &accounts)
{
    for (auto it = accounts.cbegin(); it != accounts.cend(); ++it) {
        const QVariantMap fields = it.value().toMap();
        StandInAccount account;
        account.name = it.key();
        account.password = fields.value(QStringLiteral("password")).toString();
        account.encodedPassword = fields.value(QStringLiteral("encodedPassword")).toString();
        account.privateKey = fields.value(QStringLiteral("privateKey")).toString();
        account.status = fields.value(QStringLiteral("status"), QStringLiteral("Y")).toString();
        account.blocked = fields.value(QStringLiteral("blocked")).toBool();
        account.dedup = fields.value(QStringLiteral("dedup")).toBool();
        account.quotaBytes = fields.value(QStringLiteral("quotaBytes")).toLongLong();
        account.server = fields.value(QStringLiteral("server")).toString();
        account.devices = fields.value(QStringLiteral("devices")).toList();
        account.fields = fields;
        mAccounts.append(account);
    }
}

QString StandInConfig::storageRoot(const QString &server) const
{
    return mServers.value(server.toLower()).root;
}

QString StandInConfig::firstStorageRoot() const
{
    return mServers.isEmpty() ? QString() : mServers.first().root;
}

bool StandInConfig::acceptsPort(const QString &server, int port) const
{
    const auto it = mServers.constFind(server.toLower());
    return it != mServers.cend() && (it->ports.isEmpty() || it->ports.contains(port));
}

const StandInAccount *StandInConfig::account(const QString &name) const
{
    for (const StandInAccount &account : mAccounts) {
        if (account.name.compare(name, Qt::CaseInsensitive) == 0)
            return &account;
    }
    return nullptr;
}
