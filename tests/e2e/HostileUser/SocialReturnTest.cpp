// A second user of the machine against the social sign-in's return to the
// first user's application: she can see the sign-in page's address (a
// browser's command line is anyone's to read) and so its loopback port and
// state, and sends a return of her own with the signed request of her
// social sign-in, to sign the first user's application in to her account.
// The application turns her away by the kernel's owner of her socket, takes
// nothing of it, and still takes the first user's own return after it.
#include "CommonSources/AppModels/KVSocialSignIn.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/Support/SpinUntil.h"
#include "tests/e2e/Support/LinuxUsers.h"

#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// A return sent to the listener from a socket made with the uid: the status
// line of the answer ("" when none came).
QByteArray sendReturn(const QUrl &address, const QString &state, const QString &signedRequest, uid_t uid)
{
    QTcpSocket socket;
    QByteArray answer;
    bool ended = false;
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        socket.write("GET /?signed_request=" + QUrl::toPercentEncoding(signedRequest) + "&state=" + QUrl::toPercentEncoding(state)
                     + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { ended = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { ended = true; });
    // The kernel names the socket's maker as its owner.
    if (::seteuid(uid) != 0)
        return "seteuid failed";
    socket.connectToHost(address.host(), quint16(address.port()));
    if (::seteuid(0) != 0)
        std::abort();
    spinUntil([&] { return ended; }, 10000);
    return answer.left(answer.indexOf("\r\n"));
}

QJsonObject socialAccount(const char *password, const char *signedRequest)
{
    return storageServiceAccount(password, {{QStringLiteral("signedRequest"), QLatin1String(signedRequest)}});
}

} // namespace

TEST(HostileUser, HerReturnToTheFirstUsersSocialSignInSignsItInToNoAccount)
{
    ScratchLinuxUsers users;
    QString error;
    ASSERT_TRUE(users.make(1, &error)) << qPrintable(error);
    const LinuxUser &her = users.at(0);
    AppTestEnvironment env;
    ASSERT_TRUE(env.startService({{QStringLiteral("alice"), socialAccount("a-pw", "alice-social")},
                                  {QStringLiteral("mallory"), socialAccount("m-pw", "mallory-social")}},
                                 &error))
        << qPrintable(error);
    env.writeSettings();

    KVSocialSignIn signIn;
    QUrl page;
    signIn.setOpenURL([&](const QUrl &opened) {
        page = opened;
        return true;
    });
    QStringList signedIn;
    QStringList failures;
    QObject::connect(&signIn, &KVSocialSignIn::signedIn, [&](const QString &user, const QString &) { signedIn << user; });
    QObject::connect(&signIn, &KVSocialSignIn::failed, [&](const QString &text) { failures << text; });
    signIn.signIn();
    const QUrlQuery query(page);
    const QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    ASSERT_EQ(back.host(), QStringLiteral("127.0.0.1"));
    ASSERT_FALSE(state.isEmpty());

    // Hers, with the right state and port, twice: turned away each time.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(sendReturn(back, state, QStringLiteral("mallory-social"), her.uid), "HTTP/1.1 403 Forbidden");
    EXPECT_TRUE(signIn.redirect()->isListening());
    EXPECT_TRUE(signedIn.isEmpty() && failures.isEmpty());
    EXPECT_TRUE(env.service.requestsTo(QStringLiteral("/facebook/login")).isEmpty()) << "nothing of hers reaches the service";

    // The first user's own browser comes back: her account signs in.
    EXPECT_EQ(sendReturn(back, state, QStringLiteral("alice-social"), ::getuid()), "HTTP/1.1 200 OK");
    ASSERT_TRUE(spinUntil([&] { return !signedIn.isEmpty() || !failures.isEmpty(); }, 20000));
    EXPECT_EQ(signedIn, QStringList{QStringLiteral("alice")}) << qPrintable(failures.join(QLatin1Char(' ')));
    // And the port takes nothing more, from anyone.
    EXPECT_EQ(sendReturn(back, state, QStringLiteral("mallory-social"), her.uid), QByteArray());
    const QList<QJsonObject> logins = env.service.requestsTo(QStringLiteral("/facebook/login"));
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins.first().value(QStringLiteral("form")).toObject(), (QJsonObject{{"signed_request", "alice-social"}}));
}
