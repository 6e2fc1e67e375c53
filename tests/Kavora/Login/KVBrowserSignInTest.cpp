// The browser sign-in roads against the web-service stand-in: a page that
// is not the service's own is never opened or asked for credentials, and a
// browser that never finishes ends the attempt with the service's word
// after the last poll.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Login/KVBrowserSignIn.h"
#include "CommonSources/AppModels/ServiceUnreachable.h"
#include "tests/Support/SpinUntil.h"

#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include "tests/Kavora/Support/OpenedUrls.h"

namespace {


class KVBrowserSignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        const QJsonObject sso{{QStringLiteral("password"), QStringLiteral("pw1")}, {QStringLiteral("sso"), true}};
        QJsonObject tampered = sso;
        tampered.insert(QStringLiteral("ssoPageBase"), QStringLiteral("https://203.0.113.9:8443"));
        ASSERT_TRUE(env.startService({{QStringLiteral("alice"), sso}, {QStringLiteral("eve"), tampered}}, &error)) << qPrintable(error);
        signIn.setPollInterval(20);
        QObject::connect(&signIn, &KVBrowserSignIn::failed, [this](const QString &text) { failures << text; });
        QObject::connect(&signIn, &KVBrowserSignIn::credentialsReceived, [this] { ++credentials; });
    }

    int requestsTo(const QString &pathStart) const
    {
        int count = 0;
        for (const QJsonObject &request : env.serviceRequests())
            count += request.value(QStringLiteral("path")).toString().startsWith(pathStart) ? 1 : 0;
        return count;
    }

    AppTestEnvironment env;
    // The browser: takes the pages the sign-in opens and does nothing there.
    OpenedUrls browser{QStringLiteral("https")};
    KVBrowserSignIn signIn;
    QStringList failures;
    int credentials = 0;
};

} // namespace

TEST_F(KVBrowserSignInTest, APageOutsideTheServiceIsNeitherOpenedNorAsked)
{
    signIn.performSSOLogin(QStringLiteral("eve"));
    ASSERT_TRUE(spinUntil([&] { return !failures.isEmpty(); }, 20000));
    EXPECT_EQ(failures, QStringList{KVBrowserSignIn::kSSOConnectionText});
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_FALSE(signIn.isRunning());
    EXPECT_EQ(credentials, 0);
}

TEST_F(KVBrowserSignInTest, ABrowserThatNeverFinishesEndsAfterTheLastPollWithTheServicesWord)
{
    signIn.performSSOLogin(QStringLiteral("alice"));
    ASSERT_TRUE(spinUntil([&] { return !failures.isEmpty(); }, 20000));
    EXPECT_EQ(failures, QStringList{QStringLiteral("Sign in through your identity provider has not finished")});
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.first().host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(requestsTo(QStringLiteral("/browser-sign-in/")), KVBrowserSignIn::kMaximumPolls);
    EXPECT_FALSE(signIn.isRunning());
    EXPECT_EQ(credentials, 0);

    // A new attempt starts afresh, and a cancelled one asks no more.
    signIn.performSSOLogin(QStringLiteral("alice"));
    ASSERT_TRUE(spinUntil([&] { return browser.opened.size() == 2; }, 20000));
    signIn.cancel();
    const int asked = requestsTo(QStringLiteral("/browser-sign-in/"));
    spinUntil([] { return false; }, 300);
    EXPECT_EQ(requestsTo(QStringLiteral("/browser-sign-in/")), asked);
    EXPECT_EQ(failures.size(), 1);
}


// Neither browser road blames the user name, nor shows the network layer's
// own words, when the service cannot be reached: each says so, and why.
TEST_F(KVBrowserSignInTest, AServiceThatCannotBeReachedIsSaidSoOnBothRoads)
{
    const quint16 closed = closedLoopbackPort();
    ASSERT_NE(closed, 0);
    env.writeSettings({{QStringLiteral("AccountServiceURL"), QStringLiteral("https://127.0.0.1:%1").arg(closed)}});
    const QString expected = ServiceUnreachable::signInMessage(QStringLiteral("127.0.0.1:%1 refused the connection").arg(closed));
    signIn.performSSOLogin(QStringLiteral("alice"));
    ASSERT_TRUE(spinUntil([&] { return !failures.isEmpty(); }, 20000));
    EXPECT_EQ(failures, QStringList{expected});
    failures.clear();
    signIn.performingGoogleLogin();
    ASSERT_TRUE(spinUntil([&] { return !failures.isEmpty(); }, 20000));
    EXPECT_EQ(failures, QStringList{expected});
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_EQ(credentials, 0);
}
