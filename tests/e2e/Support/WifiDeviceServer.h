#pragma once
// The WebDAV interface of a Wi-Fi storage device, on loopback: a real nginx
// with its DAV module, serving a folder of the test below "/webdav/" on a
// free port and taking uploads by PUT (folders made as needed).
#include <QProcess>
#include <QString>

#include <memory>

class QUdpSocket;

class WifiDeviceServer
{
public:
    // Everything goes below folder; the served files below root().
    explicit WifiDeviceServer(const QString &folder);
    ~WifiDeviceServer();

    static bool isInstalled();
    // Starts nginx and waits until it listens; false (with the reason in
    // error()) otherwise.
    bool start();
    // The device goes away: uploads meet a refused connection.
    void stop();
    QString root() const { return mFolder + QStringLiteral("/root"); }
    // The requests the server took, one line each, in order.
    QString accessLog() const;
    // The device's address template of an upload, with four fields.
    QString urlTemplate() const;
    QString error() const { return mError; }
    quint16 port() const { return mPort; }

    // The device answers searches for media servers sent to the returned
    // loopback port (0 when it cannot listen), naming its root description
    // with the friendly name; it answers each search twice, as devices do.
    quint16 answerSearches(const QString &friendlyName);
    int searchesHeard() const { return mSearches; }

private:
    QString mFolder;
    quint16 mPort = 0;
    QProcess mServer;
    QString mError;
    std::unique_ptr<QUdpSocket> mResponder;
    int mSearches = 0;
};
