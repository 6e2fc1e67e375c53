// Frames as a program of the machine sends them to the daemon's command
// channel: each input is written whole on a connection of its own and read
// by the real channel, and every message it hands on goes through the check
// that binds a message to its connection's account and profile.
//
// The first byte picks the peer: root (the fuzzer's own user), or a user of
// the machine, "alice", whose account "acc" the daemon has recorded. Her
// frames take the checks every other user's program meets.
#include "fuzz/FuzzInput.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "KavoraDaemon/Core/KVCommandChannel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr uid_t kUserId = 65534;

KVCommandChannel *gChannel = nullptr;
QList<QVariantList> gMessages;

// The kernel records the user that creates a socket as its owner, which is
// how the channel tells who is at the other end.
void connectAs(QTcpSocket &client, bool asUser)
{
    if (asUser && ::seteuid(kUserId) != 0)
        std::abort();
    client.connectToHost(QHostAddress::LocalHost, gChannel->port());
    if (asUser && ::seteuid(0) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The channel's trace, port file, user table and account record go to a
    // root of their own.
    static QTemporaryDir root;
    ::setenv("KAVORA_ROOT", QFile::encodeName(root.path()).constData(), 1);
    QDir().mkpath(root.filePath(QStringLiteral("etc")));
    QFile passwd(root.filePath(QStringLiteral("etc/passwd")));
    if (!passwd.open(QIODevice::WriteOnly)
        || passwd.write(QByteArray("alice:x:") + QByteArray::number(kUserId) + ':' + QByteArray::number(kUserId)
                        + "::/home/alice:/bin/sh\n") < 0)
        std::abort();
    passwd.close();
    if (!KVChannelAccounts::record(kUserId, QStringLiteral("acc")).isEmpty())
        std::abort();
    // Any other account would be checked with the account service.
    KVChannelAccounts::setSignInCheck([](const QString &, const QString &, QString *reason) {
        *reason = QStringLiteral("no account service here");
        return false;
    });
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
    const FuzzInput input(data, size);
    QTcpSocket client;
    connectAs(client, input.choice & 1);
    if (!client.waitForConnected(5000))
        std::abort();
    client.write(input.rest);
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
