#pragma once
// A test client of the command channel, written from the frame format
// alone: 8-byte little-endian length, compact JSON object.
#include "tests/Support/SpinUntil.h"
#include "tests/Support/TempRoot.h"

#include <QByteArray>
#include <QTcpSocket>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

QByteArray testFrame(const QVariantMap &message);
QByteArray testFrame(const QByteArray &body);

// The port published in the port file.
quint16 publishedPort(const QString &portFile);

class TestClient
{
public:
    explicit TestClient(quint16 port);
    // A client whose socket belongs to that user, as the kernel tells the
    // daemon (made with her effective uid; needs root).
    TestClient(quint16 port, uid_t owner);
    bool isConnected() const;
    void send(const QVariantMap &message);
    void sendRaw(const QByteArray &bytes);
    // Messages received so far (complete frames only).
    QList<QVariantMap> received();
    QStringList receivedTypes();
    // True once the daemon closed the connection.
    bool waitForClose(int msecs = 5000);
    // Waits until the daemon's end of the connection has read every byte
    // this client wrote: nothing in flight, nothing unread on its side.
    bool waitUntilReadBy(QTcpSocket *daemonEnd, int msecs = 5000);
    // Writes a sentinel frame from the daemon's end, behind every write the
    // daemon's thread has queued so far, and waits for it. The messages that
    // came before it (the sentinel itself is not kept), or nothing when it
    // never came.
    std::optional<QList<QVariantMap>> messagesBeforeSentinel(QTcpSocket *daemonEnd, int msecs = 5000);
    QTcpSocket &socket() { return *mSocket; }

private:
    std::unique_ptr<QTcpSocket> mSocket;
    QByteArray mPending;
    QList<QVariantMap> mMessages;
};

// The daemon's end of a test client's connection among the daemon's sockets.
QTcpSocket *daemonEndOf(const QList<QTcpSocket *> &daemonSockets, TestClient &client);

QVariantMap message(const QString &type, const QVariant &data);
QVariantMap ping(const QString &type, const QString &user, const QString &profile);

// The text of the daemon trace so far.
QString daemonTraceText();
QString remoteTraceText();
QString interactiveTraceText();
QString dedupTraceText();
