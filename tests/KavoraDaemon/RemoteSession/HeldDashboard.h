#pragma once
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

// Where the hub's dashboard connections go: each one is taken and held
// unanswered until the test lets them fail, so that the test, not the
// machine's load, decides when the hub's channel drops.
class HeldDashboard
{
public:
    HeldDashboard()
    {
        mServer.listen(QHostAddress::LocalHost);
        QObject::connect(&mServer, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = mServer.nextPendingConnection())
                mHeld << socket;
        });
    }
    quint16 port() const { return mServer.serverPort(); }
    int held() const { return int(mHeld.size()); }
    // Every connection, held or to come, fails from now on.
    void fail()
    {
        mServer.close();
        for (QTcpSocket *socket : std::as_const(mHeld))
            socket->abort();
    }

private:
    QTcpServer mServer;
    QList<QTcpSocket *> mHeld;
};
