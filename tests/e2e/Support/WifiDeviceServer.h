#pragma once
// The WebDAV interface of a Wi-Fi storage device, on loopback: a real nginx
// with its DAV module, serving a folder of the test below "/webdav/" on a
// free port and taking uploads by PUT (folders made as needed).
#include <QProcess>
#include <QString>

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

private:
    QString mFolder;
    quint16 mPort = 0;
    QProcess mServer;
    QString mError;
};
