#include "Platform/WifiClient.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kAccessPoint = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
constexpr uint kWifiDeviceType = 2;
constexpr uint kActivated = 2;
constexpr uint kDeactivated = 4;
constexpr int kPollMsecs = 100;

using ConnectionSettings = QMap<QString, QVariantMap>;

QDBusConnection managerBus()
{
    const QString bus = qEnvironmentVariable("KAVORA_NETWORK_BUS");
    if (bus.isEmpty())
        return QDBusConnection::systemBus();
    if (bus == QLatin1String("session"))
        return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(bus, QStringLiteral("kavora-network-bus"));
}

QDBusMessage call(const QDBusConnection &bus, const QString &path, const QString &interface, const QString &method,
                  const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message);
}

QVariant property(const QDBusConnection &bus, const QString &path, const QString &interface, const QString &name)
{
    const QDBusMessage reply = call(bus, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QList<QDBusObjectPath> paths(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().constFirst());
}

} // namespace

WifiClient::WifiClient()
    : mBus(managerBus())
{
    qDBusRegisterMetaType<ConnectionSettings>();
}

QString WifiClient::wirelessDevice()
{
    if (!mDevice.isEmpty())
        return mDevice;
    for (const QDBusObjectPath &device : paths(call(mBus, kManagerPath, kService, QStringLiteral("GetDevices")))) {
        if (property(mBus, device.path(), kDevice, QStringLiteral("DeviceType")).toUInt() == kWifiDeviceType) {
            mDevice = device.path();
            break;
        }
    }
    if (mDevice.isEmpty())
        mError = QStringLiteral("The network manager has no Wi-Fi device.");
    return mDevice;
}

bool WifiClient::isAvailable()
{
    return mBus.isConnected() && !wirelessDevice().isEmpty();
}

QList<WifiClient::Network> WifiClient::scan(int waitMsecs)
{
    const QString device = wirelessDevice();
    if (device.isEmpty())
        return {};
    const qint64 before = property(mBus, device, kWireless, QStringLiteral("LastScan")).toLongLong();
    const QDBusMessage requested = call(mBus, device, kWireless, QStringLiteral("RequestScan"), {QVariantMap()});
    // A scan the manager refuses (one ran a moment ago) still leaves its
    // last results to list.
    if (requested.type() == QDBusMessage::ReplyMessage) {
        const QDeadlineTimer deadline(waitMsecs);
        while (property(mBus, device, kWireless, QStringLiteral("LastScan")).toLongLong() == before && !deadline.hasExpired())
            QThread::msleep(kPollMsecs);
    }
    QList<Network> networks;
    for (const QDBusObjectPath &point : paths(call(mBus, device, kWireless, QStringLiteral("GetAllAccessPoints")))) {
        networks.append({QString::fromUtf8(property(mBus, point.path(), kAccessPoint, QStringLiteral("Ssid")).toByteArray()),
                         property(mBus, point.path(), kAccessPoint, QStringLiteral("HwAddress")).toString()});
    }
    return networks;
}

bool WifiClient::join(const QString &name, const QString &passphrase, int waitMsecs)
{
    const QString device = wirelessDevice();
    if (device.isEmpty())
        return false;
    QString accessPoint = QStringLiteral("/");
    for (const QDBusObjectPath &point : paths(call(mBus, device, kWireless, QStringLiteral("GetAllAccessPoints")))) {
        if (QString::fromUtf8(property(mBus, point.path(), kAccessPoint, QStringLiteral("Ssid")).toByteArray()) == name) {
            accessPoint = point.path();
            break;
        }
    }
    ConnectionSettings settings;
    settings.insert(QStringLiteral("connection"), {{QStringLiteral("id"), name},
                                                   {QStringLiteral("type"), QStringLiteral("802-11-wireless")}});
    settings.insert(QStringLiteral("802-11-wireless"), {{QStringLiteral("ssid"), name.toUtf8()},
                                                        {QStringLiteral("mode"), QStringLiteral("infrastructure")}});
    if (!passphrase.isEmpty())
        settings.insert(QStringLiteral("802-11-wireless-security"),
                        {{QStringLiteral("key-mgmt"), QStringLiteral("wpa-psk")}, {QStringLiteral("psk"), passphrase}});
    // In memory only: the profile and its passphrase go when the link does.
    const QVariantMap options = {{QStringLiteral("persist"), QStringLiteral("volatile")}};
    const QDBusMessage reply = call(mBus, kManagerPath, kService, QStringLiteral("AddAndActivateConnection2"),
                                    {QVariant::fromValue(settings), QVariant::fromValue(QDBusObjectPath(device)),
                                     QVariant::fromValue(QDBusObjectPath(accessPoint)), options});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
        mError = QStringLiteral("The network manager did not take the network: %1").arg(reply.errorMessage());
        return false;
    }
    const QString active = reply.arguments().at(1).value<QDBusObjectPath>().path();
    const QDeadlineTimer deadline(waitMsecs);
    for (;;) {
        const QVariant state = property(mBus, active, kActive, QStringLiteral("State"));
        if (state.toUInt() == kActivated)
            return true;
        // A refused link goes away with its active connection.
        if (!state.isValid() || state.toUInt() == kDeactivated || deadline.hasExpired()) {
            mError = QStringLiteral("The computer could not join the network \"%1\".").arg(name);
            return false;
        }
        QThread::msleep(kPollMsecs);
    }
}

QString WifiClient::currentNetworkName()
{
    const QString device = wirelessDevice();
    if (device.isEmpty())
        return {};
    const QString point = property(mBus, device, kWireless, QStringLiteral("ActiveAccessPoint")).value<QDBusObjectPath>().path();
    if (point.isEmpty() || point == QLatin1String("/"))
        return {};
    return QString::fromUtf8(property(mBus, point, kAccessPoint, QStringLiteral("Ssid")).toByteArray());
}

bool WifiClient::leave()
{
    const QString device = wirelessDevice();
    if (device.isEmpty())
        return false;
    const QDBusMessage reply = call(mBus, device, kDevice, QStringLiteral("Disconnect"));
    // A device that is on no network has nothing to leave.
    if (reply.type() == QDBusMessage::ErrorMessage && !reply.errorName().endsWith(QLatin1String("NotActive"))) {
        mError = QStringLiteral("The computer could not leave its network: %1").arg(reply.errorMessage());
        return false;
    }
    return true;
}
