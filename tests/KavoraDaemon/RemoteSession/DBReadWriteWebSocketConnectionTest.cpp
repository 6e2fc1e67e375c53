// One store exchange over a WebSocket, against a small server in the test:
// the request frame each operation sends, and which reply (or error) the
// caller gets back when the server ends the connection.
#include "KavoraDaemon/RemoteSession/DBReadWriteWebSocketConnection.h"

#include "Platform/InputBounds.h"

#include "tests/Support/SpinUntil.h"
#include "tests/Support/TempRoot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Runs single exchanges between a DBReadWriteWebSocketConnection and a StoreServer on the
// loopback, and compares the request the server decoded and the outcome the caller was given.
// Frames are compact JSON in Base64 both ways: frame() builds the replies, and the server undoes
// the same coding on requests. Each case sets up a server of its own, then exchange() sends one
// request and waits for the callback. The server's slots run on the test's thread, so it answers
// only while that wait turns the event loop.
QString frame(const QJsonObject &object)
{
    return QString::fromLatin1(QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64());
}

// Answers each connection with the given frames once the request came (or
// at once when none comes), then closes with the given code.
class StoreServer
{
public:
    StoreServer(QStringList replies, quint16 closeCode) : mReplies(std::move(replies)), mCloseCode(closeCode)
    {
        // With no port given the system picks a free one, which url() reads back; the server must
        // therefore be listening before url() is called.
        mServer.listen(QHostAddress::LocalHost);
        QObject::connect(&mServer, &QWebSocketServer::newConnection, [this] {
            QWebSocket *socket = mServer.nextPendingConnection();
            // The opening HTTP request is the only place where the "st" and "client" headers can
            // be seen, as they are not part of any frame.
            mHeaders = socket->request();
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString &text) {
                mRequests << QJsonDocument::fromJson(QByteArray::fromBase64(text.toLatin1())).object();
                answer(socket);
            });
            // For a client that sends no frame: the server closes only from answer(), so without
            // this the exchange would run into its time limit. The flag is read when a connection
            // arrives and must be set before the exchange starts.
            if (mAnswerAtOnce)
                answer(socket);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws/stovanotifydb/YWNj/").arg(mServer.serverPort())); }
    void answerAtOnce() { mAnswerAtOnce = true; }

    QList<QJsonObject> mRequests;
    QNetworkRequest mHeaders;

private:
    // A WebSocket keeps its messages in order, so the client has been sent every reply before it
    // sees the close.
    void answer(QWebSocket *socket)
    {
        for (const QString &reply : mReplies)
            socket->sendTextMessage(reply);
        // The cast lets a case use a code with no enumerator, such as 4009, which lies in the
        // range the WebSocket standard leaves to applications.
        socket->close(QWebSocketProtocol::CloseCode(mCloseCode));
    }

    QWebSocketServer mServer{QStringLiteral("store"), QWebSocketServer::NonSecureMode};
    QStringList mReplies;
    quint16 mCloseCode;
    bool mAnswerAtOnce = false;
};

// A code of -1 means that the callback never came; it differs from the 0 expected with a kept
// reply and from every close code.
struct Outcome
{
    QString reply;
    int code = -1;
};

// The callback writes to a local of this function by reference, so the function must not return
// before the callback has run; the wait sees to that for any exchange that ends within 20 seconds.
// Past that the expectation fails and a default Outcome is returned.
Outcome exchange(StoreServer &server, int operation, const QVariantMap &content)
{
    auto *connection = new DBReadWriteWebSocketConnection(nullptr);
    connection->setOperationType(operation);
    connection->setDbTableName(QStringLiteral("settings"));
    connection->setContent(content);
    // Optional, because an empty reply is a valid result: a refused token ends with no text and
    // code 4009, and must still end the wait.
    std::optional<Outcome> outcome;
    connection->sendRequest(server.url(), QStringLiteral("token"), [&](const QString &reply, int code, const QString &) {
        outcome = Outcome{reply, code};
    });
    EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }, 20000));
    return outcome.value_or(Outcome{});
}

const QVariantMap kIdentity{{QStringLiteral("cname"), QStringLiteral("acc")},
                            {QStringLiteral("aname"), QStringLiteral("acc")},
                            {QStringLiteral("pname"), QStringLiteral("alice")},
                            {QStringLiteral("mid"), QStringLiteral("mid-1")}};

// On a shared key the identity's value wins, since QMap's insert of a whole map overwrites.
QVariantMap withIdentity(QVariantMap content)
{
    content.insert(kIdentity);
    return content;
}

class DBReadWriteWebSocketConnectionTest : public ::testing::Test
{
protected:
    TempRoot root;
};

// The identity goes in among the content's keys but is expected at the top level of the frame. In
// the third case the content is cname, aname, pname, mid and key; the four identity fields move
// up, and what remains, {key: value}, becomes the single record of the list. Objects compare
// without regard to key order.
TEST_F(DBReadWriteWebSocketConnectionTest, EachOperationSendsItsRequestFrame)
{
    const QJsonObject row{{QStringLiteral("key"), QStringLiteral("value")}};
    struct Case
    {
        const char *what;
        int operation;
        QVariantMap content;
        QJsonObject expected;
    };
    const QJsonObject identity{{QStringLiteral("cname"), QStringLiteral("acc")},
                               {QStringLiteral("aname"), QStringLiteral("acc")},
                               {QStringLiteral("pname"), QStringLiteral("alice")},
                               {QStringLiteral("mid"), QStringLiteral("mid-1")}};
    const auto plus = [&](QJsonObject object) {
        for (auto it = identity.begin(); it != identity.end(); ++it)
            object.insert(it.key(), it.value());
        return object;
    };
    // The adoption is the only case without plus(): its frame carries neither the table nor the
    // identity, although exchange() sets the table name for every operation.
    const Case cases[] = {
        {"a write of one record sends it in a list", 2, withIdentity({{QStringLiteral("content"), row.toVariantMap()}}),
         plus({{QStringLiteral("table"), QStringLiteral("settings")}, {QStringLiteral("channeltype"), QStringLiteral("insert")},
               {QStringLiteral("content"), QJsonArray{row}}})},
        {"a write of a list sends it as it is", 2, withIdentity({{QStringLiteral("content"), QVariantList{row.toVariantMap(), row.toVariantMap()}}}),
         plus({{QStringLiteral("table"), QStringLiteral("settings")}, {QStringLiteral("channeltype"), QStringLiteral("insert")},
               {QStringLiteral("content"), QJsonArray{row, row}}})},
        {"a write without content sends what is left as the record", 2, withIdentity(row.toVariantMap()),
         plus({{QStringLiteral("table"), QStringLiteral("settings")}, {QStringLiteral("channeltype"), QStringLiteral("insert")},
               {QStringLiteral("content"), QJsonArray{row}}})},
        {"a read names its operation", 1, withIdentity({{QStringLiteral("operation"), QStringLiteral("pkey")}}),
         plus({{QStringLiteral("table"), QStringLiteral("settings")}, {QStringLiteral("channeltype"), QStringLiteral("read")},
               {QStringLiteral("operation"), QStringLiteral("pkey")}})},
        {"an adoption sends the whole record", 3, {{QStringLiteral("did"), QStringLiteral("d1")}},
         {{QStringLiteral("channeltype"), QStringLiteral("adopt")}, {QStringLiteral("content"), QJsonArray{QJsonObject{{QStringLiteral("did"), QStringLiteral("d1")}}}}}},
    };
    for (const Case &item : cases) {
        StoreServer server({frame({{QStringLiteral("type"), QStringLiteral("ok")}})}, 1000);
        const Outcome outcome = exchange(server, item.operation, item.content);
        // An assertion rather than an expectation, since first() on an empty list would be
        // invalid.
        ASSERT_EQ(server.mRequests.size(), 1) << item.what;
        EXPECT_EQ(server.mRequests.first(), item.expected) << item.what << "\n"
                                                           << QJsonDocument(server.mRequests.first()).toJson().toStdString();
        EXPECT_FALSE(outcome.reply.isEmpty()) << item.what;
        // Only the adoption goes without the program's "client" value.
        EXPECT_EQ(server.mHeaders.hasRawHeader("client"), item.operation != 3) << item.what;
        EXPECT_EQ(server.mHeaders.rawHeader("st"), "token") << item.what;
    }
}

// The code is 0 whenever a reply was kept, even though the server closed with 1000; only without a
// reply does the caller see a close code. A time-out frame counts as a reply like any other, and
// an unreadable frame leaves the one before it in place.
TEST_F(DBReadWriteWebSocketConnectionTest, TheCallerGetsTheLastReplyOrTheServersCloseCode)
{
    const QString timeout = frame({{QStringLiteral("channeltype"), QStringLiteral("timeout")}, {QStringLiteral("content"), QStringLiteral("20")}});
    const QString first = frame({{QStringLiteral("type"), QStringLiteral("data")}, {QStringLiteral("n"), 1}});
    const QString second = frame({{QStringLiteral("type"), QStringLiteral("data")}, {QStringLiteral("n"), 2}});
    struct Case
    {
        const char *what;
        QStringList replies;
        quint16 close;
        QString reply;
        int code;
    };
    // In the last case the server itself closes with 1000, yet 1009 is expected, the standard's
    // code for a message too big: the refusal comes from the client's side. The text is all 'A', a
    // Base64 letter, so its length is what rules it out, not its alphabet.
    const Case cases[] = {
        {"two replies: the second", {first, second}, 1000, second, 0},
        {"only the time-out: that frame", {timeout}, 1000, timeout, 0},
        {"a frame that is not Base64 does not count", {first, QStringLiteral("not base64 !")}, 1000, first, 0},
        {"a refused token: no reply, code 4009", {}, 4009, QString(), 4009},
        // Kept whole, a dashboard's message could fill the daemon's memory.
        {"a message past the bound on replies: none kept, code 1009",
         {QString(qsizetype(InputBounds::kMaxReplyBytes) + 4, QLatin1Char('A'))}, 1000, QString(), 1009},
    };
    for (const Case &item : cases) {
        StoreServer server(item.replies, item.close);
        const Outcome outcome = exchange(server, 1, withIdentity({{QStringLiteral("operation"), QStringLiteral("pkey")}}));
        EXPECT_EQ(outcome.reply, item.reply) << item.what;
        EXPECT_EQ(outcome.code, item.code) << item.what;
    }
}

// The values 0 and 4 lie on either side of the operations 1 to 3. As no reply is kept, the normal
// close is reported as 1000, not as 0.
TEST_F(DBReadWriteWebSocketConnectionTest, AnOperationOfNoKnownTypeSendsNothingAndEndsWithTheServer)
{
    for (const int operation : {0, 4}) {
        StoreServer server({}, 1000);
        server.answerAtOnce();
        const Outcome outcome = exchange(server, operation, kIdentity);
        EXPECT_TRUE(server.mRequests.isEmpty()) << operation;
        EXPECT_TRUE(outcome.reply.isEmpty()) << operation;
        EXPECT_EQ(outcome.code, 1000) << operation;
    }
}

} // namespace
