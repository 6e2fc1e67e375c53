#pragma once
#include <QFile>
#include <QList>
#include <QString>

// What both sides of the stand-in share: the networks in reach with their
// passphrases, the device's own sign-in, which network the device and the
// computer are on, and a log of what happened (never a passphrase).
struct StandInWifiWorld
{
    struct Network
    {
        QString name;
        QString bssid;
        QString passphrase;
        QString deviceAddress; // what the network's router hands the device
    };

    QList<Network> networks;
    QString deviceUser = QStringLiteral("admin");
    QString devicePassword;
    bool deviceLocked = false;
    // A hostile device: every request to its web interface is answered
    // with a redirect to this address instead.
    QString redirectTo;
    QString deviceNetwork;   // the network the device is a client of
    QString computerNetwork; // the network the computer is joined to
    QString logPath;

    // Reads the JSON configuration; false with a reason on stderr.
    bool load(const QString &path);
    const Network *network(const QString &name) const;
    void log(const QString &line) const;
};
