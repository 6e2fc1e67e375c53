#include "tests/e2e/Support/LoopbackServer.h"

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

bool listensOnLoopback(quint16 port, const QString &address)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    const bool connected = socket.waitForConnected(200);
    socket.abort();
    return connected;
}

namespace {

// The lowest port the kernel hands out for port 0 and outgoing connections.
quint16 lowestKernelPort()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!range.open(QIODevice::ReadOnly))
        return 32768;
    const quint16 low = QString::fromLatin1(range.readAll()).section(QLatin1Char('\t'), 0, 0).toUShort();
    return low > 0 ? low : 32768;
}

} // namespace

// Drawn below the kernel's own range: a port the kernel gave as free could
// be given again, to a program of the test listening on port 0 or to an
// outgoing connection, before the server meant for it listens there.
quint16 freeLoopbackPort()
{
    constexpr quint16 kLowest = 20000;
    const quint16 highest = lowestKernelPort();
    for (int attempt = 0; highest > kLowest && attempt < 50; ++attempt) {
        const quint16 port = quint16(QRandomGenerator::global()->bounded(kLowest, highest));
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost, port))
            return port;
    }
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

void endServerProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
