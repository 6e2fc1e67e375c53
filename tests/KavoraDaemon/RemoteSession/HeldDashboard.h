#pragma once
#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "KavoraDaemon/RemoteSession/DashboardNetwork.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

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

// A hub of the account "acc" and profile "alice" against the dashboard on
// the port: polling, or over the dashboard's socket, with the token when
// one is given. The daemon's preferences name the port the way each kind
// of hub reads it.
inline std::shared_ptr<ConnectedChannels> hubAgainst(quint16 port, bool polling, const QString &token)
{
    const QString preferences = TRLocalizedString(QStringLiteral("DeamonPreferencePath"));
    EXPECT_TRUE(QDir().mkpath(QFileInfo(preferences).path()));
    EXPECT_TRUE(QDir().mkpath(QFileInfo(TRLocalizedString(QStringLiteral("RemoteTraceFile"))).path()));
    const QString portKey = polling ? QStringLiteral("RemoteManagePort") : QStringLiteral("RemoteWebSocketPort");
    EXPECT_TRUE(PropertyList::writeFile(preferences, QVariantMap{{portKey, port}}));
    QVariantMap params{{QStringLiteral("userName"), QStringLiteral("acc")},
                       {QStringLiteral("profileName"), QStringLiteral("alice")},
                       {QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1")},
                       {QStringLiteral("shouldFollowPollingFlow"), polling},
                       {QStringLiteral("networkReachable"), true},
                       {QStringLiteral("passwd"), QStringLiteral("x")},
                       {QStringLiteral("parentName"), QStringLiteral("acc")}};
    if (!token.isEmpty())
        params.insert(QStringLiteral("RemoteServerTime"), token);
    const std::shared_ptr<ConnectedChannels> hub = ConnectedChannels::create();
    hub->setParams(params);
    return hub;
}

// The hubs' thread finishes what the last case left it (a hub let go stops
// and closes its connections there) before the test program ends, as the
// daemon's does: ended with the program, that stop crashed it now and then.
class DashboardNetworkEnd : public ::testing::Environment
{
public:
    void TearDown() override { EXPECT_TRUE(DashboardNetwork::finishForExit(30000)); }
};
inline ::testing::Environment *const kDashboardNetworkEnd = ::testing::AddGlobalTestEnvironment(new DashboardNetworkEnd);
