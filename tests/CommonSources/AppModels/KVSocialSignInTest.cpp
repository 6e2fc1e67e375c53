// The social sign-in that comes back to this computer: the loopback
// listener that takes one answer (its state, its owner, once), and the
// sign-in and the link through the account web-service client against the
// web-service stand-in, whose social page sends the browser back.
#include "CommonSources/AppModels/KVSocialSignIn.h"
#include "CommonSources/AppModels/ScriptController.h"

#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/Support/SpinUntil.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// One plain request to the listener, sent while the listener's events run:
// the status line of its answer, or "" when the connection was refused or
// cut.
QByteArray askListener(const QUrl &address, const QByteArray &requestLine)
{
    QTcpSocket socket;
    QByteArray answer;
    bool ended = false;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(requestLine + "\r\nHost: 127.0.0.1\r\n\r\n"); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { ended = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { ended = true; });
    socket.connectToHost(address.host(), quint16(address.port()));
    spinUntil([&] { return ended; }, 10000);
    answer += socket.readAll();
    return answer.left(answer.indexOf("\r\n"));
}

QByteArray returnWithState(const QString &state, const QByteArray &rest = "signed_request=abc")
{
    return "GET /?" + rest + "&state=" + QUrl::toPercentEncoding(state) + " HTTP/1.1";
}

} // namespace

TEST(KVLoopbackRedirect, TheRequestLineGivesItsQueryOnlyInTheFormAReturnTakes)
{
    const struct
    {
        const char *line;
        QHash<QString, QString> fields;
    } cases[] = {
        {"GET /?signed_request=a%2Bb&state=s HTTP/1.1", {{"signed_request", "a+b"}, {"state", "s"}}},
        {"GET /?state=s HTTP/1.0", {{"state", "s"}}},
        {"POST /?state=s HTTP/1.1", {}},                    // a return is a GET
        {"GET /other?state=s HTTP/1.1", {}},                // another page of the port
        {"GET /?state=s&state=t HTTP/1.1", {}},             // a name twice: which one was meant?
        {"GET /?state=s", {}},                              // no version
        {"GET http://evil.test/?state=s HTTP/1.1", {}},     // a proxy's form
        {"GET  /?state=s HTTP/1.1", {}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KVLoopbackRedirect::queryOfRequestLine(c.line), c.fields) << c.line;
}

// A return with the wrong state (or none, or a cut-off request) is turned
// away and the wait goes on; the right one is taken, once, and the listener
// closes; one from a socket of another owner is turned away even with the
// right state.
TEST(KVLoopbackRedirect, OnlyTheFirstReturnWithItsStateFromItsOwnerIsTaken)
{
    KVLoopbackRedirect redirect;
    QList<QHash<QString, QString>> answers;
    QObject::connect(&redirect, &KVLoopbackRedirect::answered, [&](const QHash<QString, QString> &fields) { answers << fields; });
    ASSERT_TRUE(redirect.listen());
    const QUrl address = redirect.redirectAddress();
    EXPECT_EQ(address.scheme(), QStringLiteral("http"));
    EXPECT_EQ(address.host(), QStringLiteral("127.0.0.1"));
    const QString state = redirect.state();
    EXPECT_GE(state.size(), 40);

    QString other = state;
    other[0] = other.at(0) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    EXPECT_EQ(askListener(address, returnWithState(other)), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(askListener(address, "GET /?signed_request=abc HTTP/1.1"), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(askListener(address, returnWithState(state.left(10))), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(askListener(address, "GET /?" + QByteArray(KVLoopbackRedirect::kRequestBound + 10, 'x')), "HTTP/1.1 414 URI Too Long");

    redirect.setOwner(::getuid() + 4242);
    EXPECT_EQ(askListener(address, returnWithState(state)), "HTTP/1.1 403 Forbidden");
    redirect.setOwner(::getuid());
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_TRUE(redirect.isListening());

    EXPECT_EQ(askListener(address, returnWithState(state, "signed_request=sig%2B%2F%3D&extra=1")), "HTTP/1.1 200 OK");
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first(), (QHash<QString, QString>{{"signed_request", "sig+/="}, {"extra", "1"}}));
    EXPECT_FALSE(redirect.isListening());
    EXPECT_TRUE(redirect.state().isEmpty());
    EXPECT_EQ(askListener(address, returnWithState(state)), QByteArray()) << "the port is closed after its answer";
    EXPECT_EQ(answers.size(), 1);
}

// A connection that sends nothing is cut off after its time, so it holds
// none of the listener's places for long.
TEST(KVLoopbackRedirect, ASilentConnectionIsCutOff)
{
    KVLoopbackRedirect redirect;
    ASSERT_TRUE(redirect.listen());
    const QUrl address = redirect.redirectAddress();
    QTcpSocket silent;
    bool ended = false;
    QObject::connect(&silent, &QTcpSocket::disconnected, [&] { ended = true; });
    silent.connectToHost(address.host(), quint16(address.port()));
    ASSERT_TRUE(spinUntil([&] { return silent.state() == QAbstractSocket::ConnectedState; }, 5000));
    QElapsedTimer held;
    held.start();
    EXPECT_TRUE(spinUntil([&] { return ended; }, KVLoopbackRedirect::kConnectionMilliseconds + 5000));
    EXPECT_GE(held.elapsed(), KVLoopbackRedirect::kConnectionMilliseconds - 1000);
    EXPECT_TRUE(redirect.isListening());
}

// A burst of silent connections of her own programs, while the process is
// short of descriptors, leaves the listener able to take her return once
// the burst has gone. The process has fewer descriptors to spare than the
// listener holds connections, and the burst makes more than both: the
// listener's server is seen to run out.
TEST(KVLoopbackRedirect, ABurstThatRunsOutOfDescriptorsLeavesTheListenerTakingHerReturn)
{
    KVLoopbackRedirect redirect;
    ASSERT_TRUE(redirect.listen());
    const QUrl address = redirect.redirectAddress();
    const QString state = redirect.state();
    auto *server = redirect.findChild<QTcpServer *>();
    ASSERT_NE(server, nullptr);
    int outOfDescriptors = 0;
    QObject::connect(server, &QTcpServer::acceptError, [&](QAbstractSocket::SocketError error) {
        outOfDescriptors += error == QAbstractSocket::SocketResourceError ? 1 : 0;
    });
    constexpr int kSpare = KVLoopbackRedirect::kConnectionsHeld / 2;
    constexpr int kBurst = 3 * KVLoopbackRedirect::kConnectionsHeld;
    // The burst connects while this thread runs no events, so that its
    // connections wait in the kernel's queue and the listener meets them all
    // at once, short of descriptors: when it took each as it came, on one
    // busy core, each one it could not check went before the next came, and
    // it never ran out.
    QProcess burst;
    burst.start(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import socket,sys\nk=[]\nfor i in range(%2):\n  try:\n    "
                                "k.append(socket.create_connection(('127.0.0.1',%1),timeout=0.2))\n  except OSError: pass\n"
                                "print(len(k),flush=True)\nsys.stdin.read()\n")
                     .arg(address.port())
                     .arg(kBurst)});
    ASSERT_TRUE(burst.waitForStarted(30000));
    QElapsedTimer connecting;
    connecting.start();
    while (!burst.canReadLine() && burst.state() == QProcess::Running && connecting.elapsed() < 30000)
        burst.waitForReadyRead(1000);
    const int held = burst.readLine().trimmed().toInt();
    int open = 0;
    if (DIR *d = ::opendir("/proc/self/fd")) {
        while (const dirent *entry = ::readdir(d))
            open += entry->d_name[0] == '.' ? 0 : 1;
        ::closedir(d);
    }
    --open; // the listing's own
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = rlim_t(open + kSpare);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    spinUntil([&] { return outOfDescriptors > 0; }, 20000);
    ::setrlimit(RLIMIT_NOFILE, &old);
    burst.closeWriteChannel();
    spinUntil([&] { return burst.state() == QProcess::NotRunning; }, 30000);
    ASSERT_EQ(burst.exitCode(), 0) << burst.readAllStandardError().constData();
    EXPECT_GT(held, kSpare) << "the burst made fewer connections than the listener could take";
    EXPECT_GT(outOfDescriptors, 0) << "the listener never ran out of descriptors; the burst held " << held;
    EXPECT_TRUE(redirect.isListening());
    // The held ones are cut off, or go with the burst: her return is taken
    // as soon as the listener has room again.
    QByteArray answer;
    EXPECT_TRUE(spinUntil([&] { return (answer = askListener(address, returnWithState(state))) == "HTTP/1.1 200 OK"; },
                          KVLoopbackRedirect::kConnectionMilliseconds + 5000))
        << answer.constData();
    EXPECT_FALSE(redirect.isListening()) << "her return was taken";
}

TEST(KVLoopbackRedirect, EachWaitHasAStateOfItsOwnAndEndsAfterItsTime)
{
    KVLoopbackRedirect redirect;
    ASSERT_TRUE(redirect.listen());
    const QString first = redirect.state();
    const QUrl firstAddress = redirect.redirectAddress();
    ASSERT_TRUE(redirect.listen());
    EXPECT_NE(redirect.state(), first);
    EXPECT_NE(askListener(firstAddress, returnWithState(first)), "HTTP/1.1 200 OK") << "the wait it replaced takes nothing";
    int timedOut = 0;
    QObject::connect(&redirect, &KVLoopbackRedirect::timedOut, [&] { ++timedOut; });
    redirect.setWaitMilliseconds(200);
    ASSERT_TRUE(redirect.listen());
    EXPECT_TRUE(spinUntil([&] { return timedOut > 0; }, 5000));
    EXPECT_FALSE(redirect.isListening());
}

namespace {

class KVSocialSignInTest : public ::testing::Test
{
protected:
    void start(const QJsonObject &accounts)
    {
        QString error;
        ASSERT_TRUE(env.startService(accounts, &error)) << qPrintable(error);
        env.writeSettings();
        QObject::connect(&signIn, &KVSocialSignIn::failed, [this](const QString &text) { failures << text; });
        QObject::connect(&signIn, &KVSocialSignIn::signedIn,
                         [this](const QString &user, const QString &password) { signedIn << QStringList{user, password}; });
        QObject::connect(&signIn, &KVSocialSignIn::linked, [this](const QString &user) { linked << user; });
        // The browser: loads the page and follows its redirect back to this
        // computer, as a browser does.
        signIn.setOpenURL([this](const QUrl &page) {
            opened << page;
            QNetworkRequest request(page);
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.addCaCertificates(QSslCertificate::fromPath(env.caCertificate(), QSsl::Pem));
            request.setSslConfiguration(tls);
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply *reply = browser.get(request);
            QObject::connect(reply, &QNetworkReply::finished, [this, reply] {
                reply->deleteLater();
                const QUrl back = reply->header(QNetworkRequest::LocationHeader).toUrl();
                if (back.isValid()) {
                    returned << back;
                    browser.get(QNetworkRequest(back));
                }
            });
            return true;
        });
    }
    // Waits for the attempt's end: its result, or its failure.
    void waitForEnd()
    {
        const qsizetype before = signedIn.size() + linked.size() + failures.size();
        EXPECT_TRUE(spinUntil([&] { return signedIn.size() + linked.size() + failures.size() > before; }, 20000)) << "no end";
    }

    AppTestEnvironment env;
    QNetworkAccessManager browser;
    KVSocialSignIn signIn;
    QList<QUrl> opened;
    // The addresses the social page sent the browser back to: what its
    // history keeps.
    QList<QUrl> returned;
    QStringList failures;
    QList<QStringList> signedIn;
    QStringList linked;
};

} // namespace

// The page holds the return address and the state, never an account's name
// or password; the signed request the browser brings back signs in the
// account the service names.
TEST_F(KVSocialSignInTest, TheSignedRequestBroughtBackSignsInTheAccountTheServiceNames)
{
    start({{QStringLiteral("alice"), storageServiceAccount("p&w", {{QStringLiteral("social"), true}, {QStringLiteral("signedRequest"), QStringLiteral("sig+/=")}})}});
    signIn.signIn();
    EXPECT_TRUE(signIn.isRunning());
    waitForEnd();
    ASSERT_TRUE(failures.isEmpty()) << qPrintable(failures.join(QLatin1Char('\n')));
    EXPECT_EQ(signedIn, (QList<QStringList>{{"alice", "p&w"}}));
    EXPECT_FALSE(signIn.isRunning());
    EXPECT_FALSE(signIn.redirect()->isListening());
    ASSERT_EQ(opened.size(), 1);
    const QUrlQuery page(opened.first());
    EXPECT_EQ(opened.first().path(), QStringLiteral("/facebook/dialog"));
    EXPECT_TRUE(page.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded).startsWith(QLatin1String("http://127.0.0.1:")));
    EXPECT_FALSE(page.queryItemValue(QStringLiteral("state")).isEmpty());
    EXPECT_FALSE(opened.first().toString().contains(QLatin1String("alice")));
    const QList<QJsonObject> logins = env.service.requestsTo(QStringLiteral("/facebook/login"));
    ASSERT_EQ(logins.size(), 1);
    // What came back in the address is a one-time code, not the identity,
    // and the sign-in traded it.
    ASSERT_EQ(returned.size(), 1);
    const QString code = QUrlQuery(returned.first()).queryItemValue(QStringLiteral("signed_request"), QUrl::FullyDecoded);
    EXPECT_NE(code, QStringLiteral("sig+/="));
    EXPECT_FALSE(returned.first().toString(QUrl::FullyDecoded).contains(QLatin1String("sig+/=")));
    EXPECT_EQ(logins.first().value(QStringLiteral("form")).toObject(), (QJsonObject{{"signed_request", code}}));
    EXPECT_TRUE(logins.first().value(QStringLiteral("query")).toObject().isEmpty());

    // Whoever reads the address in her browser's history later and trades
    // the code again gets no account.
    struct Replay : kavora::app::ScriptControllerDelegate
    {
        QVariantMap reply;
        bool ended = false;
        void didScriptControllerFinishedSuccessfully(const QVariant &answer, kavora::app::ScriptController *) override
        {
            reply = answer.toMap();
            ended = true;
        }
        void connectionError(const QString &, kavora::app::ScriptController *) override { ended = true; }
        void parsingFailedWithError(const QString &, kavora::app::ScriptController *) override { ended = true; }
    } replay;
    kavora::app::ScriptController client;
    client.setDelegate(&replay);
    client.loginFBClient(code);
    ASSERT_TRUE(spinUntil([&] { return replay.ended; }, 20000));
    EXPECT_NE(replay.reply.value(QStringLiteral("message")).toString(), QStringLiteral("SUCCESS"));
    EXPECT_FALSE(replay.reply.contains(QStringLiteral("password")));
    EXPECT_EQ(env.service.requestsTo(QStringLiteral("/facebook/login")).size(), 2);
}

// A signed-in account links the social sign-in (its password in the posted
// form only); the same social sign-in then signs that account in. Before the
// link it signs in nothing, and says so.
TEST_F(KVSocialSignInTest, ALinkMakesTheSocialSignInOpenTheLinkedAccount)
{
    start({{QStringLiteral("karl"), storageServiceAccount("pw2")}});
    signIn.signIn();
    waitForEnd();
    EXPECT_EQ(failures, QStringList{QStringLiteral("No account is linked to this sign-in. Sign in with your password once and link "
                                                   "your social account on the Account tab of Settings.")});
    EXPECT_TRUE(signedIn.isEmpty());

    failures.clear();
    signIn.link(QStringLiteral("karl"), QStringLiteral("pw2"));
    waitForEnd();
    ASSERT_EQ(linked, QStringList{QStringLiteral("karl")}) << qPrintable(failures.join(QLatin1Char('\n')));
    const QList<QJsonObject> links = env.service.requestsTo(QStringLiteral("/facebook/linkFBAccount"));
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.first().value(QStringLiteral("form")).toObject(),
              (QJsonObject{{"signed_request", QUrlQuery(returned.value(1)).queryItemValue(QStringLiteral("signed_request"), QUrl::FullyDecoded)},
                           {"username", "karl"}, {"password", "<matches>"}}));
    for (const QUrl &page : std::as_const(opened))
        EXPECT_FALSE(page.toString().contains(QLatin1String("pw2")));

    signIn.signIn();
    waitForEnd();
    EXPECT_EQ(signedIn, (QList<QStringList>{{"karl", "pw2"}}));

    // A wrong password links nothing.
    failures.clear();
    signIn.link(QStringLiteral("karl"), QStringLiteral("wrong"));
    waitForEnd();
    EXPECT_EQ(failures, QStringList{QStringLiteral("Invalid username or password")});
    EXPECT_EQ(linked.size(), 1);
}

// A browser that never comes back, or a page that cannot be opened, ends the
// attempt with a reason; a cancelled attempt takes no late answer.
TEST_F(KVSocialSignInTest, AnAttemptThatCannotFinishEndsWithItsReason)
{
    start({{QStringLiteral("alice"), storageServiceAccount("p", {{QStringLiteral("social"), true}})}});
    signIn.setOpenURL([](const QUrl &) { return false; });
    signIn.signIn();
    EXPECT_EQ(failures, QStringList{QStringLiteral("The browser could not be opened for the social sign-in.")});
    EXPECT_FALSE(signIn.redirect()->isListening());

    failures.clear();
    QUrl page;
    signIn.setOpenURL([&](const QUrl &p) {
        page = p;
        return true;
    });
    signIn.redirect()->setWaitMilliseconds(300);
    signIn.signIn();
    ASSERT_TRUE(spinUntil([&] { return !failures.isEmpty(); }, 5000));
    EXPECT_EQ(failures, QStringList{QStringLiteral("The social sign-in was not finished in the browser. Try again.")});

    failures.clear();
    signIn.redirect()->setWaitMilliseconds(KVLoopbackRedirect::kWaitMilliseconds);
    signIn.signIn();
    const QString state = signIn.redirect()->state();
    const QUrl address = signIn.redirect()->redirectAddress();
    signIn.cancel();
    EXPECT_FALSE(signIn.isRunning());
    EXPECT_EQ(askListener(address, returnWithState(state)), QByteArray());
    EXPECT_TRUE(env.service.requestsTo(QStringLiteral("/facebook/login")).isEmpty());
    EXPECT_TRUE(failures.isEmpty());
}
