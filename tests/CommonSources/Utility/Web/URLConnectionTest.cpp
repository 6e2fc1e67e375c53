// The synchronous request's retry rule against a scripted plain-HTTP server:
// which address each attempt used, and what the caller gets back.
#include "CommonSources/Utility/URLConnection.h"

#include "Platform/InputBounds.h"
#include "tests/Support/OversizedReply.h"
#include "tests/Support/SpinUntil.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Answers each request with the next scripted status and body, then closes
// the connection; keeps the path of every request. A redirect's scripted
// body is the address it names.
class ScriptedServer
{
public:
    explicit ScriptedServer(QList<QPair<int, QByteArray>> replies) : mReplies(std::move(replies))
    {
        QObject::connect(&mServer, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = mServer.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        });
        EXPECT_TRUE(mServer.listen(QHostAddress::LocalHost));
    }

    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(mServer.serverPort()).arg(path)); }

    QStringList paths;

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = mBuffers[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const qsizetype lengthAt = buffer.toLower().indexOf("content-length:");
        const qsizetype length = lengthAt < 0 ? 0 : buffer.mid(lengthAt + 15, buffer.indexOf("\r\n", lengthAt) - lengthAt - 15).trimmed().toLongLong();
        if (buffer.size() < headEnd + 4 + length)
            return;
        paths << QString::fromLatin1(buffer.split(' ').value(1));
        const auto [status, body] = mReplies.isEmpty() ? qMakePair(500, QByteArray("unscripted")) : mReplies.takeFirst();
        const bool redirect = status >= 300 && status < 400;
        const QByteArray content = redirect ? QByteArray() : body;
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\n" + (redirect ? "Location: " + body + "\r\n" : QByteArray())
                      + "Content-Length: " + QByteArray::number(content.size()) + "\r\nConnection: close\r\n\r\n" + content);
        socket->disconnectFromHost();
    }

    QTcpServer mServer;
    QList<QPair<int, QByteArray>> mReplies;
    QHash<QTcpSocket *, QByteArray> mBuffers;
};

KVHttpRequest post(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(10000);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    return {request, QByteArrayLiteral("POST"), QByteArrayLiteral("a=1")};
}

} // namespace

TEST(URLConnectionTest, RetryRuleDecidesAttemptsAddressesAndBody)
{
    const struct {
        const char *what;
        QList<QPair<int, QByteArray>> replies;
        bool withRetryRequest;
        bool shouldRetry;
        QStringList paths;
        int status;
        QByteArray body;
    } cases[] = {
        {"two failures, then the retry address answers", {{500, "no"}, {503, "no"}, {200, "third"}}, true, true,
         {"/first", "/retry", "/retry"}, 200, "third"},
        {"first attempt answers", {{200, "at once"}}, true, true, {"/first"}, 200, "at once"},
        {"every attempt fails: the last body is kept", {{500, "a"}, {500, "b"}, {500, "c"}}, true, true,
         {"/first", "/retry", "/retry"}, 500, "c"},
        {"retrying off: one attempt, no body", {{500, "dropped"}}, true, false, {"/first"}, 500, QByteArray()},
        {"no retry request: one attempt with its body", {{500, "kept"}}, false, true, {"/first"}, 500, "kept"},
    };
    for (const auto &c : cases) {
        ScriptedServer server(c.replies);
        URLConnection connection(c.withRetryRequest ? std::optional(post(server.url(QStringLiteral("/retry")))) : std::nullopt);
        connection.setShouldRetry(c.shouldRetry);
        const URLConnection::Response response = connection.sendSynchronousRequest(post(server.url(QStringLiteral("/first"))));
        EXPECT_EQ(server.paths, c.paths) << c.what;
        EXPECT_EQ(connection.attempts(), c.paths.size()) << c.what;
        EXPECT_EQ(response.status, c.status) << c.what;
        EXPECT_EQ(response.body, c.body) << c.what;
    }
}

// A request carries her password, key, token or signed form: a redirect
// takes it on only within the address it was sent to. One that names
// another host or port is not followed (that listener hears nothing); one
// on the same server is.
TEST(URLConnectionTest, ARedirectIsFollowedOnTheSameServerAndNowhereElse)
{
    ScriptedServer elsewhere({{200, "taken"}});
    const struct {
        const char *what;
        QByteArray location;
        QStringList paths;
        bool followed;
    } cases[] = {
        {"a redirect to another listener", elsewhere.url(QStringLiteral("/stolen")).toEncoded(), {"/first"}, false},
        {"a redirect to another place of the same server", "/kept/here", {"/first", "/kept/here"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server({{307, c.location}, {200, "answered"}});
        URLConnection connection;
        const URLConnection::Response response = connection.sendSynchronousRequest(post(server.url(QStringLiteral("/first"))));
        EXPECT_EQ(server.paths, c.paths);
        EXPECT_EQ(response.status == 200, c.followed) << response.status << " " << response.error.toStdString();
        EXPECT_EQ(response.body, c.followed ? QByteArray("answered") : QByteArray());
    }
    EXPECT_TRUE(elsewhere.paths.isEmpty()) << "the form was sent on to " << elsewhere.paths.join(QLatin1Char(' ')).toStdString();
}

TEST(URLConnectionTest, TransportFailureIsTracedPerAttemptAndHandedToTheCaller)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort()));
    closed.close();

    for (const bool withRetry : {false, true}) {
        QStringList lines;
        URLConnection connection(withRetry ? std::optional(post(url)) : std::nullopt);
        connection.setTrace([&](const QString &line) { lines << line; });
        const URLConnection::Response response = connection.sendSynchronousRequest(post(url));
        EXPECT_FALSE(response.answered());
        EXPECT_FALSE(response.error.isEmpty());
        EXPECT_TRUE(response.body.isNull());
        EXPECT_EQ(connection.attempts(), withRetry ? 3 : 1);
        ASSERT_EQ(lines.size(), connection.attempts());
        EXPECT_TRUE(lines.first().startsWith(QLatin1String("\nConnection failed on retry error:"))) << lines.first().toStdString();
    }
}

// A request that waits long for its answer says so while it waits, and says
// when it ended, so that a trace shows where a slow run spent its time. A
// quick answer leaves no such line.
TEST(URLConnectionTest, ASlowAnswerIsTracedWhileItIsAwaitedAndWhenItEnds)
{
    QTcpServer silent; // accepts, never answers: the request ends by its time-out
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/slow?user=x").arg(silent.serverPort()));
    KVHttpRequest request = post(url);
    request.request.setTransferTimeout(1500);
    QStringList lines;
    URLConnection connection;
    connection.setShouldRetry(false);
    connection.setSlowAnswerMsecs(300);
    connection.setTrace([&](const QString &line) { lines << line; });
    EXPECT_FALSE(connection.sendSynchronousRequest(request).answered());
    const QString address = QStringLiteral("http://127.0.0.1:%1/slow").arg(silent.serverPort());
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Waiting for the answer of %1 for more than 0.3 s").arg(address));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("The request to %1 ended after ").arg(address))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QLatin1String("\nConnection failed on retry error:")));

    ScriptedServer quick({{200, "ok"}});
    lines.clear();
    URLConnection answered;
    answered.setSlowAnswerMsecs(60000);
    answered.setTrace([&](const QString &line) { lines << line; });
    EXPECT_EQ(answered.sendSynchronousRequest(post(quick.url(QStringLiteral("/fast")))).status, 200);
    EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('|')).toStdString();
}

// Every reply is kept whole before it is parsed (XML, JSON, listings), so a
// server's answer past the bound is cut off while it comes, announced or
// not, and handed to the caller as a failure with its reason; an answer
// within the bound arrives whole.
TEST(URLConnectionTest, AnAnswerLargerThanTheBoundIsCutOff)
{
    const QByteArray large(qsizetype(InputBounds::kMaxReplyBytes) + 1024, 'x');
    // Answers with the large body and no length, then closes.
    QTcpServer unannounced;
    QObject::connect(&unannounced, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = unannounced.nextPendingConnection())
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &large] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + large);
                socket->disconnectFromHost();
            });
    });
    ASSERT_TRUE(unannounced.listen(QHostAddress::LocalHost));
    ScriptedServer announced({{200, large}, {200, QByteArray(1 << 20, 'y')}});
    const QUrl urls[] = {announced.url(QStringLiteral("/large")),
                         QUrl(QStringLiteral("http://127.0.0.1:%1/stream").arg(unannounced.serverPort()))};
    for (const QUrl &url : urls) {
        URLConnection connection;
        const URLConnection::Response response = connection.sendSynchronousRequest(post(url));
        EXPECT_FALSE(response.answered()) << url.toString().toStdString();
        EXPECT_TRUE(response.body.isEmpty()) << url.toString().toStdString();
        EXPECT_TRUE(response.error.contains(QLatin1String("larger than 16 MiB"))) << response.error.toStdString();
    }
    URLConnection fits;
    const URLConnection::Response response = fits.sendSynchronousRequest(post(announced.url(QStringLiteral("/fits"))));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body.size(), 1 << 20);
}

// The readers that wait on their reply's signals (the sign-in, the notices,
// the update check, the push service) take the body through takeBody: a
// reply past the bound, announced or streamed without a length, is aborted
// while it comes and refused with its reason; one within the bound comes
// whole.
TEST(URLConnectionTest, TakeBodyRefusesAWatchedReplyPastTheBound)
{
    const struct
    {
        qint64 bytes;
        bool announced;
        bool kept;
    } cases[] = {
        {InputBounds::kMaxReplyBytes + 1024, true, false},
        {InputBounds::kMaxReplyBytes + 1024, false, false},
        {InputBounds::kMaxReplyBytes, false, true},
        {1000, true, true},
    };
    QNetworkAccessManager manager;
    for (const auto &item : cases) {
        OversizedReply server(item.bytes, item.announced);
        QNetworkReply *reply = manager.get(QNetworkRequest(server.url()));
        URLConnection::limitSize(reply);
        ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }, 10000)) << item.bytes;
        QByteArray body("left");
        QString reason;
        EXPECT_EQ(URLConnection::takeBody(reply, &body, &reason), item.kept) << item.bytes << item.announced;
        EXPECT_EQ(body.size(), item.kept ? item.bytes : 0) << item.bytes << item.announced;
        EXPECT_EQ(reason.contains(QLatin1String("larger than 16 MiB")), !item.kept) << reason.toStdString();
        delete reply;
    }
}

// What the daemon's end looks for: a manager's transfer thread is found while
// the manager runs it, and gone once the manager has ended it.
TEST(URLConnectionTest, AManagersTransferThreadIsFoundUntilTheManagerHasEndedIt)
{
    ASSERT_TRUE(URLConnection::transferThreadsEnded(10000));
    // A peer that takes the connection and never answers.
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    auto manager = std::make_unique<QNetworkAccessManager>();
    QNetworkReply *reply = manager->get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(peer.serverPort()))));
    ASSERT_TRUE(spinUntil([] { return URLConnection::transferThreads().size() == 1; }));
    // Nothing but its manager ends it: the wait is over with it still there.
    EXPECT_FALSE(URLConnection::transferThreadsEnded(50));
    delete reply;
    manager.reset();
    EXPECT_TRUE(URLConnection::transferThreadsEnded(10000));
    EXPECT_TRUE(URLConnection::transferThreads().isEmpty());
}
