/*
 * Looks up the wireless device once, in the constructor, and subscribes to the property changes of
 * that D-Bus object. The slot passes on only those that touch the access point, as
 * networkChanged().
 */
#include "Platform/WifiNetworkWatch.h"

#include "Platform/WifiClient.h"

WifiNetworkWatch::WifiNetworkWatch(QObject *parent)
    : QObject(parent)
{
    WifiClient client;
    const QString device = client.wirelessDevice();
    if (device.isEmpty())
        return;
    mWatching = client.bus().connect(QStringLiteral("org.freedesktop.NetworkManager"), device,
                                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
                                     SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

void WifiNetworkWatch::propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated)
{
    // PropertiesChanged names the interface it speaks for, and lists a property under invalidated
    // when its new value is not sent along.
    if (interface == QLatin1String("org.freedesktop.NetworkManager.Device.Wireless")
        && (changed.contains(QStringLiteral("ActiveAccessPoint")) || invalidated.contains(QStringLiteral("ActiveAccessPoint"))))
        emit networkChanged();
}
