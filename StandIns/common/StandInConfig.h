#pragma once
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// One account of the maker's service as the stand-ins know it.
struct StandInAccount
{
    QString name;            // as configured; look-ups ignore case
    QString password;
    QString encodedPassword; // a second accepted form of the password, when set
    QString privateKey;      // empty: the account uses the default key
    QString status = QStringLiteral("Y"); // Y active, C cancelled, E expired, M maintenance
    bool blocked = false;
    bool dedup = false;
    qint64 quotaBytes = 0;   // 0: no limit
    QString server;          // storage server name
    QVariantList devices;    // maps {"id", "nickName", "serverRoot", "uid", "os", "location", "bucketType"}
    QVariantMap fields;      // every configured key, for the service's replies
};

// The stand-ins' configuration: which server names lead to which storage
// root, and the accounts of the service. A JSON file:
//
//   {
//     "servers": { "<name>": "<root>" | {"root": "<root>", "ports": [443, 4437]} },
//     "maxRateBytesPerSecond": 0,
//     "accounts": { "<user>": { "password": "...", "server": "<name>", ... } },
//     "service": { ... }
//   }
//
// A relative root is taken from the configuration file's folder. Its path
// is KAVORA_STOVA_CONFIG, else <KAVORA_ROOT>/etc/kavora/standins.json.
class StandInConfig
{
public:
    static QString defaultPath();

    bool load(const QString &path, QString *error);

    // Storage root of a server name (case-insensitive); empty when unknown.
    QString storageRoot(const QString &server) const;
    // Storage root of the first server by name; empty without servers.
    QString firstStorageRoot() const;
    // Whether the server answers on the port (any port when none are listed).
    bool acceptsPort(const QString &server, int port) const;
    const StandInAccount *account(const QString &name) const;
    const QList<StandInAccount> &accounts() const { return mAccounts; }
    // Full speed of a transfer in bytes per second; 0 when unlimited.
    qint64 maxRateBytesPerSecond() const { return mMaxRate; }
    QVariantMap section(const QString &name) const { return mRoot.value(name).toMap(); }

private:
    struct Server
    {
        QString root;
        QList<int> ports;
    };
    void readServers(const QVariantMap &servers, const QString &base);
    void readAccounts(const QVariantMap &accounts);

    QVariantMap mRoot;
    QMap<QString, Server> mServers; // lower-cased name
    QList<StandInAccount> mAccounts;
    qint64 mMaxRate = 0;
};
