#pragma once
#include <QJsonObject>
#include <QString>
#include <QTcpSocket>

// One connection to the daemon's local command channel, as the application
// and the monitor hold it: 127.0.0.1, the port from the port file (an XML
// property list {"port": n}), frames of an 8-byte little-endian length and a
// compact JSON object {"type": ..., "data": ...}.
class StandInChannelClient
{
public:
    // The port the port file names; 0 with a message when it cannot be read.
    static quint16 portFromFile(const QString &path, QString *error);

    bool connectTo(quint16 port, int timeoutMs, QString *error);
    bool send(const QJsonObject &message, QString *error);
    // Waits up to timeoutMs for the next frame. False on time-out (*closed
    // stays false), on a closed connection (*closed set) or a bad frame
    // (*error set).
    bool receive(int timeoutMs, QJsonObject *message, bool *closed, QString *error);

private:
    bool fill(qint64 count, int timeoutMs, bool *closed);

    QTcpSocket mSocket;
    QByteArray mBuffer;
};
