#include "StandIns/service/StandInDashboardSocket.h"
#include "StandIns/service/StandInDashboardStore.h"

#include "StandIns/service/StandInDashboardSocketFrame.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

namespace Wire = StandInDashboardSocketFrame;

namespace {

// Frames kept per computer, newest last.
constexpr qsizetype kKeptFrames = 50;

QString text(const StandInConfig &config, const char *key, const char *fallback)
{
    const QString value = QString::fromStdString(config.section("dashboard")[key].toString());
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

StandInReply controlReply(const QJsonObject &object)
{
    return {200, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

QByteArray encoded(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64();
}

// The decoded JSON object of a Base64 frame; empty when it is not one.
QJsonObject decodedFrame(const QByteArray &text)
{
    const auto bytes = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return bytes ? QJsonDocument::fromJson(bytes.decoded).object() : QJsonObject();
}

void count(QJsonObject &record, const char *key)
{
    record.insert(QLatin1String(key), record.value(QLatin1String(key)).toInt() + 1);
}

} // namespace

struct StandInDashboardSocket::Peer
{
    QSslSocket *socket = nullptr;
    QByteArray buffer;
    bool open = false;
    bool store = false;
    bool closing = false;
    // "<user><mid><profile>" of a channel; the account of a store exchange.
    QString key;
    QString user;
    QString mid;
    QString profile;
    QString account;
    QByteArray message;
    quint8 messageOpcode = 0;
    QTimer *silence = nullptr;
};

StandInDashboardSocket::StandInDashboardSocket(const StandInConfig &config, Dashboard dashboard)
    : mDashboard(std::move(dashboard)),
      mSlashToken(text(config, "slashToken", "5F2A9C3E7B10")),
      mClientId(text(config, "clientId", "6b1f0c9e2d47").toLatin1())
{
}

StandInDashboardSocket::~StandInDashboardSocket() = default;

bool StandInDashboardSocket::start(const QSslConfiguration &tls)
{
    mServer = new QSslServer(this);
    mServer->setSslConfiguration(tls);
    connect(mServer, &QSslServer::pendingConnectionAvailable, this, &StandInDashboardSocket::accepted);
    return mServer->listen(QHostAddress::LocalHost, 0);
}

void StandInDashboardSocket::accepted()
{
    while (mServer->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(mServer->nextPendingConnection());
        if (!socket)
            return;
        auto peer = std::make_shared<Peer>();
        peer->socket = socket;
        mPeers.insert(socket, peer);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { readPeer(socket); });
        connect(socket, &QSslSocket::disconnected, this, [this, socket] { gone(socket); });
        readPeer(socket);
    }
}

void StandInDashboardSocket::readPeer(QSslSocket *socket)
{
    const std::shared_ptr<Peer> peer = mPeers.value(socket);
    if (!peer)
        return;
    peer->buffer += socket->readAll();
    if (!peer->open) {
        const std::optional<Wire::Handshake> handshake = Wire::takeHandshake(peer->buffer);
        if (!handshake)
            return;
        if (handshake->path.isEmpty()) {
            socket->write(Wire::badRequestReply());
            socket->disconnectFromHost();
            return;
        }
        opened(*peer, handshake->path, handshake->headers);
    }
    while (peer->open && !peer->closing) {
        bool broken = false;
        const std::optional<Wire::Frame> frame = Wire::takeFrame(peer->buffer, &broken);
        if (broken) {
            close(*peer, 1002);
            return;
        }
        if (!frame)
            return;
        if (frame->opcode == Wire::Continuation) {
            peer->message += frame->payload;
        } else if (frame->opcode < Wire::Close) {
            peer->messageOpcode = frame->opcode;
            peer->message = frame->payload;
        } else {
            frameArrived(*peer, frame->opcode, frame->payload);
            continue;
        }
        if (frame->final)
            frameArrived(*peer, peer->messageOpcode, std::exchange(peer->message, {}));
    }
}

void StandInDashboardSocket::opened(Peer &peer, const QString &path, const QMap<QByteArray, QByteArray> &headers)
{
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const bool channel = segments.size() >= 4 && segments.size() <= 5 && segments.at(1) == QLatin1String("stovanotify");
    const bool store = segments.size() >= 3 && segments.size() <= 4 && segments.at(1) == QLatin1String("stovanotifydb");
    // The adoption notice of a second computer comes without "client".
    const bool known = headers.value("client") == mClientId || (channel && !headers.contains("client"));
    if (segments.value(0) != QLatin1String("ws") || !(channel || store) || !known) {
        peer.socket->write(Wire::badRequestReply());
        peer.socket->disconnectFromHost();
        return;
    }
    peer.socket->write(Wire::acceptReply(headers.value("sec-websocket-key")));
    peer.open = true;
    peer.store = store;
    peer.account = decoded(segments.at(2)).toLower();
    if (channel) {
        const QString user = (segments.size() == 5 ? decoded(segments.at(3)) : peer.account).toLower();
        const QString computerName = decoded(segments.last());
        const qsizetype cut = computerName.lastIndexOf(QLatin1Char('_'));
        peer.user = user;
        peer.mid = computerName.left(cut);
        peer.profile = computerName.mid(cut + 1);
        peer.key = user + peer.mid + peer.profile;
    }
    if (!mDashboard.tokenAccepted(peer.account, QString::fromLatin1(headers.value("st")), channel)) {
        if (channel) {
            QJsonObject record = computer(peer.key);
            count(record, "refusedConnections");
            putComputer(peer.key, record);
        }
        close(peer, 4009);
        return;
    }
    if (channel)
        openChannel(peer, headers);
}

void StandInDashboardSocket::openChannel(Peer &peer, const QMap<QByteArray, QByteArray> &headers)
{
    QJsonObject record = computer(peer.key);
    QJsonObject seen;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key() != "st" && !it.key().startsWith("sec-"))
            seen.insert(QString::fromLatin1(it.key()), QString::fromUtf8(it.value()));
    }
    record.insert(QStringLiteral("flow"), QStringLiteral("websocket"));
    record.insert(QStringLiteral("cname"), peer.user);
    record.insert(QStringLiteral("pname"), peer.profile);
    record.insert(QStringLiteral("mid"), peer.mid);
    record.insert(QStringLiteral("headers"), seen);
    record.insert(QStringLiteral("connected"), true);
    record.insert(QStringLiteral("lastConnectedAt"), QDateTime::currentMSecsSinceEpoch());
    count(record, "connections");
    putComputer(peer.key, record);
    peer.silence = new QTimer(peer.socket);
    peer.silence->setSingleShot(true);
    connect(peer.silence, &QTimer::timeout, this, [this, socket = peer.socket] {
        if (const auto found = mPeers.value(socket))
            close(*found, 1001);
    });
    peer.silence->start(mTimeoutSeconds * 1000);
    sendText(peer, encoded({{QStringLiteral("channeltype"), QStringLiteral("timeout")},
                            {QStringLiteral("content"), QString::number(mTimeoutSeconds)}}));
}

void StandInDashboardSocket::frameArrived(Peer &peer, quint8 opcode, const QByteArray &payload)
{
    if (peer.silence)
        peer.silence->start(mTimeoutSeconds * 1000);
    switch (opcode) {
    case Wire::Ping: {
        peer.socket->write(Wire::frame(Wire::Pong, payload));
        if (!peer.store && payload == "heartbeat") {
            QJsonObject record = computer(peer.key);
            count(record, "heartbeats");
            record.insert(QStringLiteral("lastHeartbeatAt"), QDateTime::currentMSecsSinceEpoch());
            putComputer(peer.key, record);
        }
        return;
    }
    case Wire::Close:
        if (!peer.closing) {
            peer.closing = true;
            peer.socket->write(Wire::closeFrame(Wire::closeCode(payload)));
            if (!peer.key.isEmpty() && !peer.store) {
                QJsonObject record = computer(peer.key);
                record.insert(QStringLiteral("lastCloseCode"), Wire::closeCode(payload));
                putComputer(peer.key, record);
            }
        }
        peer.socket->disconnectFromHost();
        return;
    case Wire::Text:
        peer.store ? storeRequest(peer, payload) : channelText(peer, payload);
        return;
    default:
        return;
    }
}

void StandInDashboardSocket::channelText(Peer &peer, const QByteArray &text)
{
    QJsonObject record = computer(peer.key);
    QJsonArray frames = record.value(QStringLiteral("frames")).toArray();
    const QJsonObject frame = decodedFrame(text);
    frames.append(frame.isEmpty() ? QJsonValue(QString::fromUtf8(text)) : QJsonValue(frame));
    while (frames.size() > kKeptFrames)
        frames.removeFirst();
    record.insert(QStringLiteral("frames"), frames);
    count(record, "framesReceived");
    putComputer(peer.key, record);
}

void StandInDashboardSocket::storeRequest(Peer &peer, const QByteArray &text)
{
    const QJsonObject request = decodedFrame(text);
    const QString key = request.value(QStringLiteral("cname")).toString().toLower() + request.value(QStringLiteral("mid")).toString()
        + request.value(QStringLiteral("pname")).toString();
    if (!request.isEmpty())
        noteStoreRequest(key, request);
    // A store that is down takes the request and answers nothing.
    if (mStoreDown) {
        close(peer, 1011);
        return;
    }
    QJsonValue reply;
    if (request.isEmpty())
        reply = QJsonArray{QJsonObject{{QStringLiteral("output"), QStringLiteral("websock database open error")}}};
    else if (request.value(QStringLiteral("aname")).toString().toLower() != peer.account)
        reply = QJsonObject{{QStringLiteral("type"), QStringLiteral("user authentication failed")}};
    else
        reply = storeReply(key, request);
    sendText(peer, reply.isArray() ? QJsonDocument(reply.toArray()).toJson(QJsonDocument::Compact).toBase64() : encoded(reply.toObject()));
    close(peer, 1000);
}

void StandInDashboardSocket::noteStoreRequest(const QString &key, const QJsonObject &request)
{
    QJsonObject record = computer(key);
    QJsonArray requests = record.value(QStringLiteral("storeRequests")).toArray();
    requests.append(QJsonObject{{QStringLiteral("at"), QDateTime::currentMSecsSinceEpoch()},
                                {QStringLiteral("table"), request.value(QStringLiteral("table"))},
                                {QStringLiteral("channeltype"), request.value(QStringLiteral("channeltype"))},
                                {QStringLiteral("operation"), request.value(QStringLiteral("operation"))}});
    while (requests.size() > kKeptFrames)
        requests.removeFirst();
    record.insert(QStringLiteral("storeRequests"), requests);
    putComputer(key, record);
}

QJsonValue StandInDashboardSocket::storeReply(const QString &key, const QJsonObject &request)
{
    const QString table = request.value(QStringLiteral("table")).toString();
    const QString kind = request.value(QStringLiteral("channeltype")).toString();
    QJsonObject record = computer(key);
    if (kind == QLatin1String("read") && table == QLatin1String("all"))
        return StandInDashboardStore::allTables(record);
    if (kind == QLatin1String("read")) {
        const QJsonObject registration = record.value(QStringLiteral("registration")).toObject();
        if (table != QLatin1String("userinformation") || registration.isEmpty())
            return QJsonArray{QJsonObject{{QStringLiteral("output"), QStringLiteral("db record not found")}}};
        QJsonObject row;
        for (const char *field : {"cname", "aname", "pname", "mid", "hname", "dk", "AddField4"})
            row.insert(QLatin1String(field), registration.value(QLatin1String(field)));
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("data")}, {QStringLiteral("content"), QJsonArray{row}}};
    }
    if (kind != QLatin1String("insert") || table.isEmpty())
        return QJsonArray{QJsonObject{{QStringLiteral("output"), QStringLiteral("websock database open error")}}};
    // The log list comes whole, as the JSON text of its records in the
    // row's "logdata": it replaces the one kept, as the polling flow's feed
    // does.
    if (table == QLatin1String("logs")) {
        const QJsonValue content = request.value(QStringLiteral("content"));
        const QJsonObject row = content.isArray() ? content.toArray().at(0).toObject() : content.toObject();
        const QJsonDocument logs = QJsonDocument::fromJson(row.value(QStringLiteral("logdata")).toString().toUtf8());
        if (!logs.isArray())
            return QJsonArray{QJsonObject{{QStringLiteral("output"), QStringLiteral("websock database open error")}}};
        record.insert(QStringLiteral("logs"), logs.array());
        record.insert(QStringLiteral("logFeeds"), record.value(QStringLiteral("logFeeds")).toInt() + 1);
        putComputer(key, record);
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("ok")}, {QStringLiteral("output"), QStringLiteral("content stored")}};
    }
    // The request names whose rows they are; the rows leave that out.
    QJsonArray rows;
    for (const QJsonValue &given : request.value(QStringLiteral("content")).toArray()) {
        QJsonObject row = given.toObject();
        for (const char *field : {"cname", "aname", "pname", "mid"})
            row.insert(QLatin1String(field), request.value(QLatin1String(field)));
        rows.append(row);
    }
    if (table == QLatin1String("userinformation")) {
        for (const QJsonValue &row : rows) {
            // A row with "lbs" is a status; any other one registers.
            const bool status = row.toObject().contains(QStringLiteral("lbs"));
            record.insert(status ? QStringLiteral("status") : QStringLiteral("registration"), row);
            if (status) {
                QJsonArray statuses = record.value(QStringLiteral("statuses")).toArray();
                statuses.append(row);
                record.insert(QStringLiteral("statuses"), statuses);
            }
        }
    } else {
        QJsonObject tables = record.value(QStringLiteral("tables")).toObject();
        QJsonArray kept = tables.value(table).toArray();
        for (const QJsonValue &row : rows)
            kept.append(row);
        tables.insert(table, kept);
        record.insert(QStringLiteral("tables"), tables);
    }
    record.insert(QStringLiteral("flow"), QStringLiteral("websocket"));
    putComputer(key, record);
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("ok")}, {QStringLiteral("output"), QStringLiteral("content stored")}};
}

void StandInDashboardSocket::sendText(Peer &peer, const QByteArray &text)
{
    if (peer.open && !peer.closing)
        peer.socket->write(Wire::frame(Wire::Text, text));
}

void StandInDashboardSocket::close(Peer &peer, quint16 code)
{
    if (peer.closing)
        return;
    peer.closing = true;
    peer.socket->write(Wire::closeFrame(code));
    if (!peer.key.isEmpty()) {
        QJsonObject record = computer(peer.key);
        record.insert(QStringLiteral("lastCloseCode"), code);
        putComputer(peer.key, record);
    }
    // The client answers the close and drops the connection; one that
    // does not is dropped a little later.
    QTimer::singleShot(3000, peer.socket, [socket = peer.socket] { socket->abort(); });
}

void StandInDashboardSocket::gone(QSslSocket *socket)
{
    const std::shared_ptr<Peer> peer = mPeers.take(socket);
    socket->deleteLater();
    if (!peer || peer->key.isEmpty())
        return;
    for (const auto &other : std::as_const(mPeers)) {
        if (other->key == peer->key && !other->store)
            return;
    }
    QJsonObject record = computer(peer->key);
    record.insert(QStringLiteral("connected"), false);
    record.insert(QStringLiteral("lastClosedAt"), QDateTime::currentMSecsSinceEpoch());
    putComputer(peer->key, record);
}

QString StandInDashboardSocket::decoded(const QString &segment) const
{
    QString base64 = segment;
    base64.replace(mSlashToken, QStringLiteral("/"));
    const auto bytes = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return bytes ? QString::fromUtf8(bytes.decoded) : QString();
}

QJsonObject StandInDashboardSocket::computer(const QString &key) const
{
    return mDashboard.store().value(QStringLiteral("computers")).toObject().value(key).toObject();
}

void StandInDashboardSocket::putComputer(const QString &key, const QJsonObject &record)
{
    QJsonObject &store = mDashboard.store();
    QJsonObject computers = store.value(QStringLiteral("computers")).toObject();
    computers.insert(key, record);
    store.insert(QStringLiteral("computers"), computers);
    mDashboard.save();
}

// The dashboard user deletes a computer: its store row says so, and its
// open channels are told with the row's names.
StandInReply StandInDashboardSocket::deleteComputer(const QString &user, const QString &profile)
{
    int reached = 0;
    for (const QString &key : mDashboard.store().value(QStringLiteral("computers")).toObject().keys()) {
        if (!key.startsWith(user) || !key.endsWith(profile))
            continue;
        QJsonObject record = computer(key);
        QJsonObject registration = record.value(QStringLiteral("registration")).toObject();
        if (registration.isEmpty())
            continue;
        registration.insert(QStringLiteral("AddField4"), QStringLiteral("1"));
        record.insert(QStringLiteral("registration"), registration);
        putComputer(key, record);
        QJsonObject content;
        for (const char *field : {"cname", "pname", "mid", "hname", "aname"})
            content.insert(QLatin1String(field), registration.value(QLatin1String(field)));
        const QByteArray frame = encoded(QJsonObject{{QStringLiteral("channeltype"), QStringLiteral("deletecomputer")},
                                                     {QStringLiteral("bid"), QStringLiteral("b1")},
                                                     {QStringLiteral("content"), content}});
        for (const auto &peer : std::as_const(mPeers)) {
            if (!peer->store && peer->open && !peer->closing && peer->key == key)
                sendText(*peer, frame);
        }
        ++reached;
    }
    return controlReply({{QStringLiteral("deleted"), reached}});
}

StandInReply StandInDashboardSocket::control(const QString &what, const QMap<QString, QString> &form)
{
    if (what == QLatin1String("port"))
        return controlReply({{QStringLiteral("port"), mServer ? int(mServer->serverPort()) : 0}});
    if (what == QLatin1String("store")) {
        mStoreDown = form.value(QStringLiteral("down")) == QLatin1String("1");
        return controlReply({{QStringLiteral("done"), true}});
    }
    if (what == QLatin1String("timeout")) {
        mTimeoutSeconds = qMax(1, form.value(QStringLiteral("seconds")).toInt());
        return controlReply({{QStringLiteral("done"), true}});
    }
    if (what == QLatin1String("record")) {
        if (!StandInDashboardStore::recordRow(mDashboard.store(), form))
            return {400, "text/plain", "a row needs a table and a JSON object"};
        mDashboard.save();
        return controlReply({{QStringLiteral("done"), true}});
    }
    if (what == QLatin1String("change")) {
        const QMap<QString, QString> frame =
            StandInDashboardStore::recordChange(mDashboard.store(), form, QDateTime::currentSecsSinceEpoch());
        if (frame.isEmpty())
            return {400, "text/plain", "not a change of a computer's configuration"};
        mDashboard.save();
        return control(QStringLiteral("send"), frame);
    }
    const QString user = form.value(QStringLiteral("user")).toLower();
    const QString profile = form.value(QStringLiteral("profile"));
    if (what == QLatin1String("deletecomputer"))
        return deleteComputer(user, profile);
    int reached = 0;
    for (const auto &peer : std::as_const(mPeers)) {
        if (peer->store || !peer->open || peer->closing || !peer->key.startsWith(user) || !peer->key.endsWith(profile))
            continue;
        if (what == QLatin1String("drop")) {
            close(*peer, quint16(form.value(QStringLiteral("code"), QStringLiteral("1001")).toUInt()));
        } else if (what == QLatin1String("send")) {
            QByteArray frame = form.value(QStringLiteral("frame")).toUtf8();
            if (frame.isEmpty()) {
                QJsonObject object{{QStringLiteral("channeltype"), form.value(QStringLiteral("channeltype"))},
                                   {QStringLiteral("bid"), form.value(QStringLiteral("bid"), QStringLiteral("b1"))}};
                const QString content = form.value(QStringLiteral("content"));
                if (!content.isEmpty()) {
                    const QJsonDocument parsed = QJsonDocument::fromJson(content.toUtf8());
                    object.insert(QStringLiteral("content"), parsed.isObject()  ? QJsonValue(parsed.object())
                                                             : parsed.isArray() ? QJsonValue(parsed.array())
                                                                                : QJsonValue(content));
                }
                for (const char *extra : {"cname", "grp"})
                    if (form.contains(QLatin1String(extra)))
                        object.insert(QLatin1String(extra), form.value(QLatin1String(extra)));
                frame = encoded(object);
            }
            sendText(*peer, frame);
        } else {
            return {404, "text/plain", "no such control"};
        }
        ++reached;
    }
    return controlReply({{QStringLiteral("reached"), reached}});
}
