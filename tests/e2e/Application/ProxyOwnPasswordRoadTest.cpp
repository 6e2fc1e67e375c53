// The application run as the desktop user meets a proxy that asks for a
// password the daemon never hands back: its sign-in passes with the password
// the user keeps in his own file, and only with that file as his own.
#include "ApplicationRoadFixture.h"
#include "KVStringExtensions.h"
#include "PropertyList.h"
#include "SpinUntil.h"
#include "TunnelProxy.h"
#include "UserProxyCredentials.h"

#include <QProcess>

#include <sys/stat.h>

namespace {

class ProxyOwnPasswordRoadTest : public ApplicationRoadFixture
{
protected:
    TunnelProxy proxy;

    void SetUp() override
    {
        ApplicationRoadFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(proxy.listen());
        proxy.requireCredentials(QStringLiteral("bob"), QStringLiteral("s3cret"));
        const QString path = root.filePath(QStringLiteral("var/lib/kavora/ProxySetting.plist"));
        ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("ProxyEnable"), 1},
                                                              {QStringLiteral("ProxyAuthEnable"), 1},
                                                              {QStringLiteral("ProxyAddress"), QStringLiteral("127.0.0.1")},
                                                              {QStringLiteral("ProxyPort"), QString::number(proxy.port())},
                                                              {QStringLiteral("ProxyUserName"), QStringLiteral("bob")},
                                                              {QStringLiteral("ProxyPassword"),
                                                               KVStringExtensions::encryptedString(QStringLiteral("s3cret"))}}));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    }

    QString ownFile() const
    {
        return home() + QStringLiteral("/.local/share/kavora/Sync/") + UserProxyCredentials::kFileName;
    }

    // Starts the program as alice and waits for its sign-in to reach the
    // daemon; whether it did.
    bool signInAsDesktopUser()
    {
        signIn();
        startDaemon();
        QProcess program;
        startProgramAsDesktopUser(program, QStringLiteral(KAVORA_APP_PROGRAM));
        const bool signedIn = spinUntil(
            [&] { return trace("DaemonTrace.log").contains(QLatin1String("AutoLogin Received User : acc Profile : alice")); },
            30000);
        stopProgram(program);
        return signedIn;
    }

    // A tunnel to the service opened with the proxy user's right password.
    bool tunnelledToTheService() const
    {
        const QByteArray target = QByteArray("CONNECT 127.0.0.1:") + QByteArray::number(service.port());
        const QByteArray right = "Proxy-Authorization: Basic " + QByteArray("bob:s3cret").toBase64();
        return std::any_of(proxy.requests.cbegin(), proxy.requests.cend(), [&](const QByteArray &head) {
            return head.startsWith(target) && head.contains(right);
        });
    }
};

TEST_F(ProxyOwnPasswordRoadTest, SignInPassesTheProxyWithTheUsersOwnPassword)
{
    ASSERT_TRUE(UserProxyCredentials::store(ownFile(), QStringLiteral("bob"), QStringLiteral("s3cret")));
    ASSERT_TRUE(signInAsDesktopUser());
    EXPECT_TRUE(tunnelledToTheService());
    EXPECT_GT(proxy.tunnels, 0);
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("s3cret")));
}

// A password file others may write could be anybody's: the program meets
// the proxy without it, and its trace says why.
TEST_F(ProxyOwnPasswordRoadTest, AFileOthersMayWriteIsNotBelieved)
{
    ASSERT_TRUE(UserProxyCredentials::store(ownFile(), QStringLiteral("bob"), QStringLiteral("s3cret")));
    ASSERT_EQ(::chmod(QFile::encodeName(ownFile()).constData(), 0666), 0);
    signIn();
    startDaemon();
    QProcess program;
    startProgramAsDesktopUser(program, QStringLiteral(KAVORA_APP_PROGRAM));
    ASSERT_TRUE(spinUntil([&] { return !proxy.requests.isEmpty(); }, 30000));
    const bool noted = spinUntil([&] { return filesHolding("proxy password file").size() > 0; }, 15000);
    stopProgram(program);
    EXPECT_TRUE(noted);
    EXPECT_FALSE(tunnelledToTheService()) << proxy.requests.join("\n---\n").toStdString();
    EXPECT_EQ(proxy.tunnels, 0);
}

} // namespace
