#pragma once
// A test client of the command channel, written from the frame format
// alone: 8-byte little-endian length, compact JSON object.
#include "SpinUntil.h"
#include "TempRoot.h"

#include <QByteArray>
#include <QTcpSocket>
#include <QVariantMap>

#include <functional>
#include <memory>

QByteArray testFrame(const QVariantMap &message);
QByteArray testFrame(const QByteArray &body);

// Runs the event loop for a while.
void spinFor(int msecs);

// The port published in the port file.
quint16 publishedPort(const QString &portFile);

class TestClient
{
public:
    explicit TestClient(quint16 port);
    bool isConnected() const;
    void send(const QVariantMap &message);
    void sendRaw(const QByteArray &bytes);
    // Messages received so far (complete frames only).
    QList<QVariantMap> received();
    QStringList receivedTypes();
    // True once the daemon closed the connection.
    bool waitForClose(int msecs = 5000);
    QTcpSocket &socket() { return *mSocket; }

private:
    std::unique_ptr<QTcpSocket> mSocket;
    QByteArray mPending;
    QList<QVariantMap> mMessages;
};

QVariantMap message(const QString &type, const QVariant &data);
QVariantMap ping(const QString &type, const QString &user, const QString &profile);

// The text of the daemon trace so far.
QString daemonTraceText();
QString remoteTraceText();
