#pragma once
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslServer>
#include <functional>

class QTcpSocket;
class QTimer;

// The push service the sync engines talk to: HTTPS on 127.0.0.1, one path
// ("/pns/broadcast"), form posts with the fields "action" and "payLoad".
// A "subscribe" stays open and receives, as one chunk ending in a line feed,
// every payload pushed afterwards for the same topic (topics compare
// percent-decoded and lower-cased). A "push" is answered "Ack" at once and
// delivered to every open subscription of its topic, the sender's included.
// Its payload may come unencoded ("payLoad=<json>&action=push").
class StandInPushService
{
public:
    using Log = std::function<void(const QJsonObject &entry)>;

    explicit StandInPushService(Log log) : mLog(std::move(log)) {}

    bool start(const QSslConfiguration &tls, quint16 port, QString *error);
    // While this file is there, subscriptions are logged but neither
    // answered nor delivered to: a test sees what a client does while its
    // new subscription is not held yet.
    void setHoldFile(const QString &path) { mHoldFile = path; }
    quint16 port() const { return mPort; }

private:
    struct Client
    {
        QByteArray buffer;
        QString topic; // set once subscribed
    };

    void accept();
    void readFrom(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QByteArray &head, const QByteArray &body);
    void deliver(const QString &topic, const QByteArray &payload);
    void subscribe(QTcpSocket *socket, const QString &topic);
    void hold(QTcpSocket *socket, const QString &topic);
    static QString topicOf(const QByteArray &payload);

    Log mLog;
    QSslServer mServer;
    QHash<QTcpSocket *, Client> mClients;
    QString mHoldFile;
    QTimer *mHoldCheck = nullptr;
    QHash<QTcpSocket *, QString> mHeld; // socket -> topic
    quint16 mPort = 0;
};
