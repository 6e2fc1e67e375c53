#pragma once
#include "StandIns/wifi/StandInWifiWorld.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QVariantMap>

using StandInConnectionSettings = QMap<QString, QVariantMap>;

// The computer's network manager as its D-Bus interface shows it: one Wi-Fi
// device that sees the world's networks, takes a network with its
// passphrase (a wrong one ends the link at once) and leaves it.
class StandInNetworkManager : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
public:
    StandInNetworkManager(QObject *holder, StandInWifiWorld *world);
    // Claims the manager's name and puts its objects on the session bus.
    bool publish();

public slots:
    QList<QDBusObjectPath> GetDevices();
    QDBusObjectPath AddAndActivateConnection2(const QMap<QString, QVariantMap> &settings, const QDBusObjectPath &device,
                                              const QDBusObjectPath &accessPoint, const QVariantMap &options,
                                              QDBusObjectPath &activeConnection, QVariantMap &result);

private:
    StandInWifiWorld *mWorld;
    int mActivations = 0;
};

class StandInWifiDeviceObject : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Device")
    Q_PROPERTY(uint DeviceType READ deviceType)
public:
    StandInWifiDeviceObject(QObject *holder, StandInWifiWorld *world) : QDBusAbstractAdaptor(holder), mWorld(world) {}
    uint deviceType() const { return 2; }

public slots:
    void Disconnect();

private:
    StandInWifiWorld *mWorld;
};

class StandInWirelessObject : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Device.Wireless")
    Q_PROPERTY(qlonglong LastScan READ lastScan)
    Q_PROPERTY(QDBusObjectPath ActiveAccessPoint READ activeAccessPoint)
public:
    StandInWirelessObject(QObject *holder, StandInWifiWorld *world) : QDBusAbstractAdaptor(holder), mWorld(world) {}
    qlonglong lastScan() const { return mLastScan; }
    QDBusObjectPath activeAccessPoint() const;
    // Tells the bus that the computer's network changed, as the manager does.
    static void announceNetworkChange(const StandInWifiWorld &world);

public slots:
    void RequestScan(const QVariantMap &options);
    QList<QDBusObjectPath> GetAllAccessPoints();

private:
    StandInWifiWorld *mWorld;
    qlonglong mLastScan = -1;
};

class StandInAccessPointObject : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.AccessPoint")
    Q_PROPERTY(QByteArray Ssid MEMBER mSsid)
    Q_PROPERTY(QString HwAddress MEMBER mHwAddress)
public:
    StandInAccessPointObject(QObject *holder, const StandInWifiWorld::Network &network)
        : QDBusAbstractAdaptor(holder), mSsid(network.name.toUtf8()), mHwAddress(network.bssid)
    {
    }

private:
    QByteArray mSsid;
    QString mHwAddress;
};

class StandInActiveConnectionObject : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Connection.Active")
    Q_PROPERTY(uint State MEMBER mState)
public:
    StandInActiveConnectionObject(QObject *holder, uint state) : QDBusAbstractAdaptor(holder), mState(state) {}

private:
    uint mState;
};
