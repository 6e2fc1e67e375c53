#include "tests/KavoraDaemon/Core/Channel/DispatcherTestSupport.h"

#include "KavoraDaemon/Core/UserDS.h"

// The binding rows: a ping binds the connection; a sign-out or sign-in that
// names no account, or one that is no plain name, and data that is no
// dictionary change nothing; the sign-out of the connection's account
// unbinds it.
TEST_F(MessageDispatch, BindingRequestsActForTheirAccountAndRefuseTheRest)
{
    auto app = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    UserDS *registry = UserDS::userDsObject();
    ASSERT_NE(registry->socketOnProfile(QStringLiteral("ann")), nullptr) << "the ping binds";
    const struct
    {
        const char *what;
        const char *name;
        QVariant data;
        QString traced;
        bool stillBound;
    } cases[] = {
        {"no account", "Logout", QVariantMap{{QStringLiteral("profileName"), QStringLiteral("ann")}},
         QStringLiteral("Refused message Logout: its kavoraUserName (\"\") is not an account the connection acts for"), true},
        {"no plain name", "NormalLogin", forProfile(QStringLiteral("ann"), QStringLiteral("../../etc")),
         QStringLiteral("Refused message NormalLogin: its kavoraUserName (\"../../etc\")"), true},
        {"no dictionary", "Logout", QVariantList{kAccountX},
         QStringLiteral("Ignored command message Logout: its data is not a dictionary"), true},
        {"served", "StopSync", forProfile(QStringLiteral("ann"), kAccountX),
         QStringLiteral("StopSync Received for account %1 profile ann").arg(kAccountX), true},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(sendAndTrace(*app, message(QLatin1String(c.name), c.data), c.traced)) << c.what;
        EXPECT_EQ(registry->socketOnProfile(QStringLiteral("ann")) != nullptr, c.stillBound) << c.what;
    }
    EXPECT_TRUE(mController.gKavoraUserName().isEmpty()) << "the refused sign-in set no account";
    sendAndWait(*app, message(QStringLiteral("Logout"), forProfile(QStringLiteral("ann"), kAccountX)));
    EXPECT_EQ(registry->socketOnProfile(QStringLiteral("ann")), nullptr) << "the sign-out unbinds";
}
