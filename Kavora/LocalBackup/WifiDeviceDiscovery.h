#pragma once
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

class QUdpSocket;

// Finds network storage devices on the local network: a search for media
// servers goes out over UDP (to the multicast group, or to the address the
// settings name), each reply that names a root description is read, and
// each new description location is fetched on a worker thread. A search
// listens for ten seconds. Lives on the window's thread; the devices found
// arrive there as destination entries {"path": friendly name, "IpAddress":
// host:port, "deviceType": type}.
class WifiDeviceDiscovery : public QObject
{
    Q_OBJECT
public:
    explicit WifiDeviceDiscovery(QObject *parent = nullptr);
    ~WifiDeviceDiscovery() override;

    // Starts a new search; one still running is closed first.
    void routerConnectedWifiDevices();
    void closeconnection();
    bool isRunning() const { return mUdpSocket != nullptr; }

    // The description locations a reply names: none unless it names both a
    // location and a root description; a line's leading blanks stay.
    static QStringList locationsInReply(const QByteArray &datagram);
    // The entry the description document at the location gives ({} when
    // it gives none).
    static QVariantMap deviceFromDescription(const QString &location, const QByteArray &body);
    // The address a description is fetched from: the location without its
    // blanks and line end; only a plain web address counts, so that a reply
    // cannot make the page read a local file. Empty otherwise.
    static QUrl descriptionUrl(const QString &location);
    // The description document at a web address: empty on any failure, and
    // when the device answers with more than the bound on replies (refused
    // as corrupt, with a trace line). Blocks; the search calls it on a
    // worker thread.
    static QByteArray fetchDescription(const QUrl &url);
    // host:port of a location as received.
    static QString hostAndPort(const QString &location);

signals:
    void discoveryRunning(bool running);
    void devicesFound(const QList<QVariantMap> &devices);

private:
    void readReplies();
    void invokeMediaServices();

    QUdpSocket *mUdpSocket = nullptr;
    // Every location heard while the page lives: each is fetched once.
    QStringList mMediaServerDetails;
    // Whether the refusal of a flood of replies has been traced.
    bool mFloodTraced = false;
    QTimer mClosing;
};
