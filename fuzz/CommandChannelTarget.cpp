// Frames as a program of the machine sends them to the daemon's command
// channel: each input is written whole on a connection of its own and read
// by the real channel, and every message it hands on goes through the check
// that binds a message to its connection's account and profile.
#include "KVCommandChannel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

KVCommandChannel *gChannel = nullptr;
QList<QVariantList> gMessages;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The channel's trace and port file go to a root of their own.
    static QTemporaryDir root;
    ::setenv("KAVORA_ROOT", QFile::encodeName(root.path()).constData(), 1);
    static QCoreApplication application(*argc, *argv);
    gChannel = new KVCommandChannel;
    gChannel->setMessageHandler([](const QVariantList &message) { gMessages.append(message); });
    gChannel->initializeTCPServer(root.filePath(QStringLiteral("port.plist")));
    const QDeadlineTimer deadline(10000);
    while (!gChannel->isListening() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!gChannel->isListening())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, gChannel->port());
    if (!client.waitForConnected(5000))
        std::abort();
    client.write(reinterpret_cast<const char *>(data), qint64(size));
    client.waitForBytesWritten(5000);
    client.disconnectFromHost();
    // The channel reads what came and drops the connection at its end.
    const QDeadlineTimer deadline(5000);
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    while (!gChannel->connectedSockets().isEmpty() && !deadline.hasExpired());
    for (const QVariantList &message : std::as_const(gMessages))
        KVCommandChannel::foreignName(message.value(1), QStringLiteral("acc"), QStringLiteral("alice"));
    gMessages.clear();
    return 0;
}
