#include "tests/KavoraDaemon/Core/Channel/DispatcherTestSupport.h"

// The settings rows answer for the connection's own account, whatever the
// message holds: one account's saved limit is not another's; a value out
// of range is refused in the answer; data that is no dictionary gets no
// answer at all.
TEST_F(MessageDispatch, SettingsRequestsAnswerForTheConnectionsAccountOnly)
{
    auto appX = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    auto appY = connect(QStringLiteral("PingMessage"), QStringLiteral("ann3"), kAccountY);
    const auto save = [](int limit) {
        return QVariantMap{{QStringLiteral("Action"), QStringLiteral("Save")},
                           // The account the message names is not the one it acts for.
                           {QStringLiteral("UserName"), kAccountY},
                           {QStringLiteral("Settings"), QVariantMap{{QStringLiteral("EnableBandwidthThrottleKey"), false},
                                                                    {QStringLiteral("BandwidthThrottleKey"), limit},
                                                                    {QStringLiteral("BandwidthThrottleAutoPauseKey"), 100},
                                                                    {QStringLiteral("BandwidthThrottleForIdleKey"), 100}}}};
    };
    const QVariantMap get{{QStringLiteral("Action"), QStringLiteral("Get")}};
    const QString type = QStringLiteral("BandwidthSettings");
    const auto limitIn = [](const QVariantMap &answer) {
        return answer.value(QStringLiteral("Settings")).toMap().value(QStringLiteral("BandwidthThrottleKey")).toInt();
    };
    const struct
    {
        const char *what;
        TestClient *client;
        QVariant data;
        QString status; // empty: no answer
        int limit;
    } cases[] = {
        {"saved for the sender's account", appX.get(), save(30), QStringLiteral("Success"), 30},
        {"the other account keeps its own", appY.get(), get, QStringLiteral("Success"), -1},
        {"out of range", appX.get(), save(500), QStringLiteral("Failed"), 0},
        {"the first still holds", appX.get(), get, QStringLiteral("Success"), 30},
        {"no dictionary", appX.get(), QVariantList{get}, QString(), 0},
    };
    for (const auto &c : cases) {
        if (c.status.isEmpty()) {
            const qsizetype answers = countOf(*c.client, type);
            EXPECT_TRUE(sendAndTrace(*c.client, message(type, c.data),
                                     QStringLiteral("Ignored command message BandwidthSettings: its data is not a dictionary")));
            EXPECT_EQ(countOf(*c.client, type), answers) << c.what;
            continue;
        }
        sendAndWait(*c.client, message(type, c.data));
        const QVariantMap answer = answerOf(*c.client, type);
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), c.status) << c.what;
        if (c.limit > 0)
            EXPECT_EQ(limitIn(answer), c.limit) << c.what;
        else if (c.limit < 0)
            EXPECT_NE(limitIn(answer), 30) << c.what;
    }
    EXPECT_TRUE(appX->isConnected());
}
