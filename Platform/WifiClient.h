#pragma once
#include <QDBusConnection>
#include <QList>
#include <QString>

// The computer's Wi-Fi client: scans for the networks in reach, joins one
// with its passphrase and leaves the current one, through the system's
// network manager on the D-Bus system bus (KAVORA_NETWORK_BUS names another
// bus: "session", or a bus address, where a test runs its own). A joined
// network is kept in the manager's memory only, so its passphrase is never
// written to a connection file. Calls block; run them off the window's thread.
class WifiClient
{
public:
    struct Network
    {
        QString name;  // the SSID; empty when the network hides it
        QString bssid; // the access point's hardware address; empty when unknown
    };

    WifiClient();

    // True when the manager answers and has a wireless device.
    bool isAvailable();
    // Asks the device for a fresh scan, waits for it (up to waitMsecs) and
    // lists the access points it sees; empty on any failure.
    QList<Network> scan(int waitMsecs = 10000);
    // Activates a network of the given name with the passphrase (none for
    // an open network) and waits until the link is up or refused. False
    // with a reason in error() otherwise; the reason never holds the
    // passphrase.
    bool join(const QString &name, const QString &passphrase, int waitMsecs = 30000);
    // Takes the wireless device off its current network.
    bool leave();
    // The name of the network the device is on; empty when none.
    QString currentNetworkName();
    QString error() const { return mError; }
    // The manager's object of the wireless device; empty when none.
    QString wirelessDevice();
    QDBusConnection bus() const { return mBus; }

private:
    QString mError;
    QDBusConnection mBus;
    QString mDevice;
};
