// "StopSync" from the application of one profile of an account: the daemon
// tells the account's other profiles (another user of this machine signed in
// to the same account) to stop their sync engines, and tells nobody else.
#include "tests/e2e/Support/TwoUserDaemonFixture.h"

#include <thread>

namespace {

class DaemonCompletion : public TwoUserDaemonFixture
{
};

TEST_F(DaemonCompletion, StopSyncReachesTheAccountsOtherProfileAndNoOther)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kAccount, QStringLiteral("pw1"));
    startDaemon();
    const QVariantMap alice{{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), kProfile}};
    client.send(QStringLiteral("PingMessage"), alice);

    // The second user's application, signed in to the same account, stays
    // connected while the first one stops syncing.
    const QVariantMap secondProfile{{QStringLiteral("kavoraUserName"), kAccount},
                                    {QStringLiteral("profileName"), second.name},
                                    {QStringLiteral("userType"), 0}};
    Session session;
    std::thread secondUser([&] {
        session = runAsSecondUser({frame(QStringLiteral("PingMessage"), secondProfile),
                                   frame(QStringLiteral("NormalLogin"), secondProfile)},
                                  6);
    });
    const QString signedIn = QStringLiteral("NormalLogin Received User : acc Profile : %1").arg(second.name);
    const bool seen = waitFor([&] { return trace("DaemonTrace.log").contains(signedIn); }, 20000);
    if (seen)
        client.send(QStringLiteral("StopSync"), alice);
    secondUser.join();
    ASSERT_TRUE(seen) << trace("DaemonTrace.log").right(3000).toStdString();

    EXPECT_FALSE(session.closedByDaemon()) << "exit " << session.exitCode;
    QVariantMap told;
    for (const QVariantMap &frame : session.frames)
        if (frame.value(QStringLiteral("type")) == QLatin1String("StopSyncOnLogout"))
            told = frame.value(QStringLiteral("data")).toMap();
    EXPECT_EQ(told, (QVariantMap{{QStringLiteral("UserName"), kAccount}, {QStringLiteral("Profile"), second.name}}))
        << trace("DaemonTrace.log").right(3000).toStdString();
    // The profile that asked keeps its own sync engine.
    for (QVariantMap message = client.receive(1000); !message.isEmpty(); message = client.receive(500))
        EXPECT_NE(message.value(QStringLiteral("type")), QStringLiteral("StopSyncOnLogout"));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("StopSync Received for account acc profile alice: 1 other profile(s) told")));
}

} // namespace
