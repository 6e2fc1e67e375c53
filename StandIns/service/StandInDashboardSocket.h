#pragma once
#include "StandIns/service/StandInAccountReplies.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <memory>

class QSslServer;
class QSslSocket;
class QTimer;

// The dashboard's WebSocket side, on a port of its own on 127.0.0.1 (TLS
// with the test authority's certificate):
//   "/ws/stovanotify/<account>/<computer>/"  the live channel of one
//       account user and profile: headers "client", "cname", "pname",
//       "aname", "mid", "anameb64", "st"[, "cnameb64"]. A refused token is
//       closed with code 4009. On connect it announces its time-out
//       ("timeout" frame); a channel that sends nothing (no frame, no
//       "heartbeat" ping) for that long is closed (code 1001).
//   "/ws/stovanotifydb/<account>/"  one store exchange per connection:
//       headers "client", "st"; one Base64 JSON request ("read" or
//       "insert" of a table); the reply, then a close with code 1000.
// Path segments are Base64 with "/" replaced by the shared token
// ("dashboard" section: "slashToken", default "5F2A9C3E7B10";
// "clientId", default "6b1f0c9e2d47").
//
// What it learns goes into the dashboard's store, per computer
// ("<user><mid><profile>"): "flow" "websocket", "connections",
// "connected", "refusedConnections", "lastCloseCode", "heartbeats", "headers" (without "st"),
// "registration" and "status" (the "userinformation" rows), "tables"
// (every other table's rows), "frames" (what the computer sent on its
// channel, decoded; the last 50), "framesReceived" and "storeRequests"
// (each store request's "at" in ms, "table", "channeltype" and
// "operation"; the last 50). Control ("/dashboard/control/ws/..."):
//   GET  ws/port                          {"port"}
//   POST ws/send  user, profile, frame | channeltype[, content (JSON)][, bid]
//   POST ws/drop  user[, code]            the account's channels close
//   POST ws/timeout  seconds              announced to later connections
//   POST ws/store  down=1|0               store exchanges fail: the request
//                                         is taken, then closed (code 1011)
//   POST ws/change user, profile, channeltype, content (JSON)  a dashboard
//        user's change of the computer's settings, schedule or backup set
//        (StandInDashboardStore), kept and sent as ws/send does
//   POST ws/record user, profile, mid, table, content (JSON object)  a row
//        another computer left in the store; "read" of the table "all"
//        gives a computer's rows back (StandInDashboardStore)
class StandInDashboardSocket : public QObject
{
public:
    struct Dashboard
    {
        std::function<bool(const QString &account, const QString &token, bool hubChannel)> tokenAccepted;
        std::function<QJsonObject &()> store;
        std::function<void()> save;
    };

    StandInDashboardSocket(const StandInConfig &config, Dashboard dashboard);
    ~StandInDashboardSocket() override;

    bool start(const QSslConfiguration &tls);
    StandInReply control(const QString &what, const QMap<QString, QString> &form);

private:
    struct Peer;
    void accepted();
    void readPeer(QSslSocket *socket);
    void opened(Peer &peer, const QString &path, const QMap<QByteArray, QByteArray> &headers);
    void openChannel(Peer &peer, const QMap<QByteArray, QByteArray> &headers);
    void frameArrived(Peer &peer, quint8 opcode, const QByteArray &payload);
    void channelText(Peer &peer, const QByteArray &text);
    void storeRequest(Peer &peer, const QByteArray &text);
    void noteStoreRequest(const QString &key, const QJsonObject &request);
    QJsonValue storeReply(const QString &key, const QJsonObject &request);
    void sendText(Peer &peer, const QByteArray &text);
    void close(Peer &peer, quint16 code);
    void gone(QSslSocket *socket);
    QString decoded(const QString &segment) const;
    QJsonObject computer(const QString &key) const;
    void putComputer(const QString &key, const QJsonObject &record);
    StandInReply deleteComputer(const QString &user, const QString &profile);

    Dashboard mDashboard;
    QString mSlashToken;
    QByteArray mClientId;
    int mTimeoutSeconds = 30;
    bool mStoreDown = false;
    QSslServer *mServer = nullptr;
    QMap<QSslSocket *, std::shared_ptr<Peer>> mPeers;
};
