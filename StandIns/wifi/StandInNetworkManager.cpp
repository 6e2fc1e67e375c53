#include "StandIns/wifi/StandInNetworkManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDateTime>

namespace {

const QString kDevicePath = QStringLiteral("/org/freedesktop/NetworkManager/Devices/1");

QString accessPointPath(qsizetype index)
{
    return QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/%1").arg(index + 1);
}

QDBusObjectPath pointOf(const StandInWifiWorld &world)
{
    for (qsizetype i = 0; i < world.networks.size(); ++i)
        if (world.networks[i].name == world.computerNetwork)
            return QDBusObjectPath(accessPointPath(i));
    return QDBusObjectPath(QStringLiteral("/"));
}

} // namespace

StandInNetworkManager::StandInNetworkManager(QObject *holder, StandInWifiWorld *world)
    : QDBusAbstractAdaptor(holder)
    , mWorld(world)
{
    qDBusRegisterMetaType<StandInConnectionSettings>();
}

bool StandInNetworkManager::publish()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto *device = new QObject(parent());
    new StandInWifiDeviceObject(device, mWorld);
    new StandInWirelessObject(device, mWorld);
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/NetworkManager"), parent())
        || !bus.registerObject(kDevicePath, device))
        return false;
    for (qsizetype i = 0; i < mWorld->networks.size(); ++i) {
        auto *point = new QObject(parent());
        new StandInAccessPointObject(point, mWorld->networks[i]);
        if (!bus.registerObject(accessPointPath(i), point))
            return false;
    }
    return bus.registerService(QStringLiteral("org.freedesktop.NetworkManager"));
}

QList<QDBusObjectPath> StandInNetworkManager::GetDevices()
{
    return {QDBusObjectPath(kDevicePath)};
}

QDBusObjectPath StandInNetworkManager::AddAndActivateConnection2(const QMap<QString, QVariantMap> &settings,
                                                                 const QDBusObjectPath &, const QDBusObjectPath &,
                                                                 const QVariantMap &options, QDBusObjectPath &activeConnection,
                                                                 QVariantMap &)
{
    const QString name = QString::fromUtf8(settings.value(QStringLiteral("802-11-wireless")).value(QStringLiteral("ssid")).toByteArray());
    const QString passphrase = settings.value(QStringLiteral("802-11-wireless-security")).value(QStringLiteral("psk")).toString();
    const StandInWifiWorld::Network *network = mWorld->network(name);
    const bool accepted = network && network->passphrase == passphrase;
    if (accepted) {
        mWorld->computerNetwork = name;
        StandInWirelessObject::announceNetworkChange(*mWorld);
    }
    mWorld->log(QStringLiteral("computer joins %1: %2, %3")
                    .arg(name, accepted ? QStringLiteral("activated") : QStringLiteral("refused"),
                         options.value(QStringLiteral("persist")).toString() == QLatin1String("volatile") ? QStringLiteral("kept in memory")
                                                                                                            : QStringLiteral("saved")));
    const QString path = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/%1").arg(++mActivations);
    auto *active = new QObject(parent());
    new StandInActiveConnectionObject(active, accepted ? 2 : 4);
    QDBusConnection::sessionBus().registerObject(path, active);
    activeConnection = QDBusObjectPath(path);
    return QDBusObjectPath(QStringLiteral("/org/freedesktop/NetworkManager/Settings/%1").arg(mActivations));
}

void StandInWifiDeviceObject::Disconnect()
{
    mWorld->log(QStringLiteral("computer leaves %1").arg(mWorld->computerNetwork));
    mWorld->computerNetwork.clear();
    StandInWirelessObject::announceNetworkChange(*mWorld);
}

QDBusObjectPath StandInWirelessObject::activeAccessPoint() const
{
    return pointOf(*mWorld);
}

void StandInWirelessObject::announceNetworkChange(const StandInWifiWorld &world)
{
    QDBusMessage signal = QDBusMessage::createSignal(kDevicePath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal.setArguments({QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless"),
                         QVariantMap{{QStringLiteral("ActiveAccessPoint"), QVariant::fromValue(pointOf(world))}}, QStringList()});
    QDBusConnection::sessionBus().send(signal);
}

void StandInWirelessObject::RequestScan(const QVariantMap &)
{
    mLastScan = QDateTime::currentMSecsSinceEpoch();
    mWorld->log(QStringLiteral("computer scans"));
}

QList<QDBusObjectPath> StandInWirelessObject::GetAllAccessPoints()
{
    QList<QDBusObjectPath> points;
    for (qsizetype i = 0; i < mWorld->networks.size(); ++i)
        points.append(QDBusObjectPath(accessPointPath(i)));
    return points;
}
