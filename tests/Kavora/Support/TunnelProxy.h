#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

// An HTTP proxy on loopback for the tests: it answers CONNECT by opening a
// tunnel to the named host and port. With credentials required, a request
// without their Basic "Proxy-Authorization" gets 407 and a Basic challenge.
// It keeps every request head it received.
class TunnelProxy : public QObject
{
    Q_OBJECT
public:
    TunnelProxy();

    bool listen() { return mServer.listen(QHostAddress::LocalHost); }
    quint16 port() const { return mServer.serverPort(); }
    void requireCredentials(const QString &user, const QString &password);

    QList<QByteArray> requests;
    int tunnels = 0;

private:
    void accept();
    void answer(class QTcpSocket *client, const QByteArray &head, const QByteArray &rest);

    QTcpServer mServer;
    QByteArray mAuthorization;
};
