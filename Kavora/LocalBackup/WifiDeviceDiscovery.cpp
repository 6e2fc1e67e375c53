#include "Kavora/LocalBackup/WifiDeviceDiscovery.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/URLConnection.h"

#include <QFutureWatcher>
#include <QNetworkRequest>
#include <QUdpSocket>
#include <QXmlStreamReader>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QByteArray kSearchRequest = "M-SEARCH * HTTP/1.1\r\nHOST:239.255.255.250:1900\r\nMAN:\"ssdp:discover\"\r\n"
                                  "ST:urn:schemas-upnp-org:device:MediaServer:1\r\nMX:5\r\n\r\n";
constexpr int kListenMs = 10000;
constexpr int kFetchTimeLimitMs = 30000;
const QLatin1String kLocationKey("LOCATION:");

// Replies of more devices than a home or office network holds are a flood:
// each location would cost a fetch of up to the time limit.
constexpr int kMaxLocations = 64;

// The text of the first child element of the current element with that
// name; the reader stops at the end of the current element.
QMap<QString, QString> childTexts(QXmlStreamReader &reader, const QStringList &names)
{
    QMap<QString, QString> texts;
    while (reader.readNextStartElement()) {
        const QString name = reader.name().toString();
        if (names.contains(name) && !texts.contains(name))
            texts.insert(name, reader.readElementText(QXmlStreamReader::IncludeChildElements));
        else
            reader.skipCurrentElement();
    }
    return texts;
}

QList<QVariantMap> performInBackground(const QStringList &locations)
{
    QList<QVariantMap> devices;
    for (const QString &location : locations) {
        const QUrl url = WifiDeviceDiscovery::descriptionUrl(location);
        if (url.isEmpty())
            continue;
        const QVariantMap device = WifiDeviceDiscovery::deviceFromDescription(location, WifiDeviceDiscovery::fetchDescription(url));
        if (!device.isEmpty())
            devices.append(device);
    }
    return devices;
}

} // namespace

QByteArray WifiDeviceDiscovery::fetchDescription(const QUrl &url)
{
    QNetworkRequest request{url};
    request.setTransferTimeout(kFetchTimeLimitMs);
    URLConnection connection;
    connection.setShouldRetry(false);
    const URLConnection::Response response = connection.sendSynchronousRequest({request, QByteArrayLiteral("GET"), QByteArray()});
    if (!response.answered() && !response.error.isEmpty())
        KVAppTrace::log(QStringLiteral("The description at %1 was not read: %2").arg(url.toString(), response.error));
    return response.status == 200 ? response.body : QByteArray();
}

WifiDeviceDiscovery::WifiDeviceDiscovery(QObject *parent)
    : QObject(parent)
{
    mClosing.setSingleShot(true);
    mClosing.setInterval(kListenMs);
    connect(&mClosing, &QTimer::timeout, this, &WifiDeviceDiscovery::closeconnection);
}

WifiDeviceDiscovery::~WifiDeviceDiscovery() = default;

void WifiDeviceDiscovery::routerConnectedWifiDevices()
{
    if (mUdpSocket) {
        mUdpSocket->close();
        mUdpSocket->deleteLater();
        mUdpSocket = nullptr;
    }
    emit discoveryRunning(true);
    mUdpSocket = new QUdpSocket(this);
    connect(mUdpSocket, &QUdpSocket::readyRead, this, &WifiDeviceDiscovery::readReplies);
    const QString target = KVAppSettings::deviceDiscoveryAddress();
    const QHostAddress group(target.section(QLatin1Char(':'), 0, -2));
    const quint16 port = target.section(QLatin1Char(':'), -1).toUShort();
    // A search that cannot go out hears nothing and ends like one that
    // heard no device.
    if (mUdpSocket->bind(QHostAddress(QHostAddress::AnyIPv4), 0, QUdpSocket::ShareAddress) && group.isMulticast())
        mUdpSocket->joinMulticastGroup(group);
    if (mUdpSocket->writeDatagram(kSearchRequest, group, port) < 0)
        KVAppTrace::log(QStringLiteral("Wi-Fi device search not sent to %1: %2").arg(target, mUdpSocket->errorString()));
    mClosing.start();
}

void WifiDeviceDiscovery::closeconnection()
{
    mClosing.stop();
    if (!mUdpSocket)
        return;
    mUdpSocket->close();
    mUdpSocket->deleteLater();
    mUdpSocket = nullptr;
    emit discoveryRunning(false);
}

QStringList WifiDeviceDiscovery::locationsInReply(const QByteArray &datagram)
{
    const QString text = QString::fromUtf8(datagram);
    QStringList locations;
    if (!text.contains(QLatin1String("LOCATION")) || !text.contains(QLatin1String("rootDesc.xml")))
        return locations;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(kLocationKey);
        if (at < 0)
            continue;
        const QString rest = line.mid(at + kLocationKey.size());
        locations.append(rest.left(rest.indexOf(kLocationKey)));
    }
    return locations;
}

QUrl WifiDeviceDiscovery::descriptionUrl(const QString &location)
{
    // The line's carriage return is no part of the address either.
    const QUrl url(QString(location).remove(QLatin1Char(' ')).trimmed(), QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("http") && !url.host().isEmpty() ? url : QUrl();
}

QString WifiDeviceDiscovery::hostAndPort(const QString &location)
{
    const QStringList pieces = location.split(QStringLiteral("http://"));
    return pieces.size() < 2 ? QString() : pieces.at(1).section(QLatin1Char('/'), 0, 0);
}

QVariantMap WifiDeviceDiscovery::deviceFromDescription(const QString &location, const QByteArray &body)
{
    if (body.isEmpty())
        return {};
    QXmlStreamReader reader(body);
    if (!reader.readNextStartElement())
        return {};
    QMap<QString, QString> device;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("device")) {
            device = childTexts(reader, {QStringLiteral("friendlyName"), QStringLiteral("deviceType")});
            break;
        }
        reader.skipCurrentElement();
    }
    const QString name = device.value(QStringLiteral("friendlyName")).trimmed();
    if (reader.hasError() || name.isEmpty())
        return {};
    return {{QStringLiteral("path"), name},
            {QStringLiteral("IpAddress"), hostAndPort(location)},
            {QStringLiteral("deviceType"), device.value(QStringLiteral("deviceType"))}};
}

void WifiDeviceDiscovery::readReplies()
{
    while (mUdpSocket && mUdpSocket->hasPendingDatagrams()) {
        QByteArray datagram(int(mUdpSocket->pendingDatagramSize()), Qt::Uninitialized);
        mUdpSocket->readDatagram(datagram.data(), datagram.size());
        bool added = false;
        for (const QString &location : locationsInReply(datagram)) {
            if (mMediaServerDetails.size() >= kMaxLocations && !mMediaServerDetails.contains(location)) {
                if (!mFloodTraced)
                    KVAppTrace::log(QStringLiteral("Device replies refused as corrupt: more than %1 devices answered").arg(kMaxLocations));
                mFloodTraced = true;
                continue;
            }
            if (!mMediaServerDetails.contains(location)) {
                mMediaServerDetails.append(location);
                added = true;
            }
        }
        if (added)
            invokeMediaServices();
    }
}

void WifiDeviceDiscovery::invokeMediaServices()
{
    auto *watcher = new QFutureWatcher<QList<QVariantMap>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QList<QVariantMap> devices = watcher->result();
        if (!devices.isEmpty())
            emit devicesFound(devices);
    });
    watcher->setFuture(QtConcurrent::run(performInBackground, mMediaServerDetails));
}
