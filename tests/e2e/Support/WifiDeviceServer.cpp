/*
 * Plays a device on the local network: an nginx process takes PUT uploads on a loopback port, and
 * a UDP socket in the test's own process answers UPnP searches with the address of a description
 * that nginx serves. Call start first, because it picks the port that the URLs and search replies
 * carry and creates the folder the description is written to. The two halves end separately: stop
 * ends nginx alone, the destructor both.
 */
#include "tests/e2e/Support/WifiDeviceServer.h"

#include "tests/e2e/Support/LoopbackServer.h"
#include "tests/e2e/Support/Polling.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUdpSocket>

namespace {

const char kNginx[] = "/usr/sbin/nginx";

} // namespace

WifiDeviceServer::WifiDeviceServer(const QString &folder)
    : mFolder(folder)
{
}

WifiDeviceServer::~WifiDeviceServer()
{
    mResponder.reset();
    endServerProcess(mServer);
}

void WifiDeviceServer::stop()
{
    // The responder stays, so the device can still be found while its server is gone.
    endServerProcess(mServer);
}

bool WifiDeviceServer::isInstalled()
{
    return QFileInfo(QLatin1String(kNginx)).isExecutable();
}

QString WifiDeviceServer::accessLog() const
{
    // nginx logs a request once it has finished with it, so an upload still running is not in here
    // yet.
    return QString::fromUtf8(readAll(mFolder + QStringLiteral("/logs/access.log")));
}

QString WifiDeviceServer::urlTemplate() const
{
    // Only %1 is a place marker for arg; the four %@ stay in the text for whoever fills in the
    // template.
    return QStringLiteral("http://127.0.0.1:%1/webdav/%@/%@/%@/%@").arg(mPort);
}

bool WifiDeviceServer::start()
{
    mPort = freeLoopbackPort();
    // nginx does not create missing parent folders for its logs and temporary paths, so they must
    // exist before it starts.
    for (const char *folder : {"root", "temp", "logs"})
        QDir().mkpath(mFolder + QLatin1Char('/') + QLatin1String(folder));
    const QString config = mFolder + QStringLiteral("/nginx.conf");
    QFile file(config);
    if (mPort == 0 || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        mError = QStringLiteral("cannot prepare nginx in ") + mFolder;
        return false;
    }
    // With daemon and master process off, nginx stays the very process mServer started, so its
    // state and its end are the server's. The alias maps /webdav/a/b.jpg to root/a/b.jpg,
    // create_full_put_path makes the folder a, and a body size of 0 lifts the upload limit.
    file.write(QStringLiteral(
                   "daemon off;\nmaster_process off;\npid %1/nginx.pid;\nerror_log %1/logs/error.log;\n"
                   "events { worker_connections 64; }\n"
                   "http {\n access_log %1/logs/access.log;\n client_body_temp_path %1/temp/body;\n"
                   " proxy_temp_path %1/temp/proxy;\n fastcgi_temp_path %1/temp/fastcgi;\n uwsgi_temp_path %1/temp/uwsgi;\n"
                   " scgi_temp_path %1/temp/scgi;\n"
                   " server {\n  listen 127.0.0.1:%2;\n  location /webdav/ {\n   alias %1/root/;\n"
                   "   dav_methods PUT;\n   create_full_put_path on;\n   client_max_body_size 0;\n  }\n }\n}\n")
                   .arg(mFolder)
                   .arg(mPort)
                   .toUtf8());
    file.close();
    mServer.setStandardOutputFile(QProcess::nullDevice());
    mServer.setStandardErrorFile(mFolder + QStringLiteral("/logs/stderr.log"));
    // The -e option names the log for errors met before the configuration is read, so these too
    // end up in the message below.
    mServer.start(QLatin1String(kNginx), {QStringLiteral("-p"), mFolder, QStringLiteral("-e"),
                                          mFolder + QStringLiteral("/logs/error.log"), QStringLiteral("-c"), config});
    // The wait also ends when nginx exits, for example over a bad configuration, instead of using
    // up the 10 seconds; the last test then tells that exit from success.
    if (!mServer.waitForStarted()
        || !waitFor([&] { return listensOnLoopback(mPort) || mServer.state() == QProcess::NotRunning; }, 10000)
        || mServer.state() == QProcess::NotRunning) {
        mError = QStringLiteral("nginx does not listen on %1: %2")
                     .arg(mPort)
                     .arg(QString::fromUtf8(readAll(mFolder + QStringLiteral("/logs/error.log"))));
        return false;
    }
    return true;
}

quint16 WifiDeviceServer::answerSearches(const QString &friendlyName)
{
    QFile description(root() + QStringLiteral("/rootDesc.xml"));
    if (!description.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    // Escaping keeps the XML well formed when the name holds an ampersand or an angle bracket.
    description.write(QStringLiteral("<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\n"
                                     "<specVersion><major>1</major><minor>0</minor></specVersion>\n<device>\n"
                                     "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>\n"
                                     "<friendlyName>%1</friendlyName>\n<manufacturer>Test Maker</manufacturer>\n"
                                     "</device>\n</root>\n")
                          .arg(friendlyName.toHtmlEscaped())
                          .toUtf8());
    description.close();
    // A second call replaces the earlier socket and its port, while mSearches goes on counting.
    mResponder = std::make_unique<QUdpSocket>();
    // The system picks the port, and no multicast group is joined, so searches must be sent to the
    // returned port; 0 means failure.
    if (!mResponder->bind(QHostAddress::LocalHost, 0))
        return 0;
    // Replies go out only while this thread's event loop runs.
    QObject::connect(mResponder.get(), &QUdpSocket::readyRead, [this] {
        while (mResponder->hasPendingDatagrams()) {
            QHostAddress sender;
            quint16 senderPort = 0;
            QByteArray search(int(mResponder->pendingDatagramSize()), Qt::Uninitialized);
            mResponder->readDatagram(search.data(), search.size(), &sender, &senderPort);
            // Other searches, such as one for ssdp:all, are neither counted nor answered.
            if (!search.startsWith("M-SEARCH") || !search.contains("urn:schemas-upnp-org:device:MediaServer:1"))
                continue;
            ++mSearches;
            const QByteArray reply = QStringLiteral("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n"
                                                    "LOCATION: http://127.0.0.1:%1/webdav/rootDesc.xml\r\n"
                                                    "ST: urn:schemas-upnp-org:device:MediaServer:1\r\n\r\n")
                                         .arg(mPort)
                                         .toUtf8();
            // One search counts once but gets two identical replies, so the searcher meets
            // duplicates.
            for (int i = 0; i < 2; ++i)
                mResponder->writeDatagram(reply, sender, senderPort);
        }
    });
    return mResponder->localPort();
}
