#pragma once
#include <QObject>
#include <QString>

class QProcess;

// The Wi-Fi side of a network storage device: the computer's wireless
// interface, its default gateway (the device, when the computer is joined to
// the device's own network), the network's name, and the mount of the
// device's share. Linux has no system scripting service to mount with, so the
// share is mounted by the desktop's mount tool ("WifiShareMountTool", by
// default gio) from an argument vector, the password fed on its standard
// input so that no process listing shows it. The kernel's tables are read
// through the installation root, where a test may put its own.
class KVWifi : public QObject
{
    Q_OBJECT
public:
    explicit KVWifi(QObject *parent = nullptr);
    ~KVWifi() override;

    // The first wireless network interface ("" when there is none).
    static QString getWiFiInterfaceName();
    // The IPv4 default gateway of the wireless interface in a routing table
    // of the kernel's text form; the last matching route wins.
    static QString defaultGatewayIn(const QByteArray &routeTable, const QString &interfaceName);

    QString getdefaultgateway() const;
    bool isWifiDeviceExists();
    QString gateWay() const { return mGateWay; }
    // The current network's name ("" when unknown).
    QString getWifiName1();
    QString getOldWifiName1() const { return mWifiName; }

    QString selectedWifiDevice() const { return mSelectedWifiDevice; }
    void setSelectedWifiDevice(const QString &address) { mSelectedWifiDevice = address; }

    // Starts mounting the device's share: the selected device with the
    // empty password, else the gateway with the device's default password.
    // False at once (and no signal) when no device is reachable, the
    // address is not a host address, or the tool cannot start; otherwise
    // mountFinished tells the outcome.
    bool mountDevice();

signals:
    void mountFinished(bool succeeded);

private:
    QString mWifiName;
    QString mGateWay;
    QString mSelectedWifiDevice;
    QProcess *mMount = nullptr;
};
