#pragma once
#include "StandIns/wifi/StandInWifiWorld.h"

#include <QTcpServer>
#include <QUrlQuery>

// The device's small web interface ("/protocol.csp") on a loopback port: its
// sign-in and lock checks, and its client mode, which joins a network of the
// world when told its passphrase and reports the address it got there.
class StandInWifiDevice : public QObject
{
    Q_OBJECT
public:
    explicit StandInWifiDevice(StandInWifiWorld *world, QObject *parent = nullptr);
    quint16 listen();

private:
    void serve(QTcpSocket *socket);
    QByteArray answer(const QUrlQuery &request);

    StandInWifiWorld *mWorld;
    QTcpServer mServer;
    QString mPendingNetwork;
    QString mPendingPassphrase;
};
