// The engine's web-service client: which server texts become an address,
// how a token reply is read, and what the delegate gets for each reply.
#include "KavoraSync/Shell/ScriptController.h"
#include "tests/Support/HeardScriptReplies.h"

#include <gtest/gtest.h>

namespace {

using kavora::sync::ScriptController;

TEST(SyncScriptController, OnlyAHostAndPortBecomeAServersAddress)
{
    const struct {
        const char *server;
        const char *url; // empty: refused
    } cases[] = {
        {"storage1.example", "https://storage1.example/stova/validateAccount"},
        {"127.0.0.1:8443", "https://127.0.0.1:8443/stova/validateAccount"},
        {"[::1]:8443", "https://[::1]:8443/stova/validateAccount"},
        {"evil.example/x?", ""},
        {"user@evil.example", ""},
        {"evil.example#", ""},
        {"", ""},
        {"a b", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ScriptController::serverURL(QString::fromUtf8(c.server), QStringLiteral("/stova/validateAccount")).toString(),
                  QString::fromUtf8(c.url))
            << c.server;
}

TEST(SyncScriptController, ATokenIsTakenOnlyFromASuccessReply)
{
    const struct {
        const char *reply;
        const char *token;
    } cases[] = {
        {"SUCCESS:abc123\n", "abc123"},
        {"SUCCESS:\nabc\n\n", "abc"},
        {"SUCCESS:abc:more", "abc"},
        {"FAILURE:Invalid credentials", ""},
        {"success:abc", ""},
        {"SUCCESS", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ScriptController::tokenFromReply(QString::fromUtf8(c.reply)), QString::fromUtf8(c.token)) << c.reply;
}

// The engine reads its replies with the application's reading; it differs
// only in handing over a missing JSON value as a text.
TEST(SyncScriptController, RepliesAreReadByTheSharedReading)
{
    ScriptController client(QStringLiteral("/nonexistent/Kavora.plist"), QString(), 1000);
    HeardScriptReplies heard;
    client.setDelegate(&heard);

    // A "root" reply: its key=value words first, then the element's
    // attributes from the XML reader.
    client.ConnectionDidReceivedData(R"(<root><login message="SUCCESS" usedquota="42"></login></root>)",
                                     ScriptController::kXMLFormat);
    ASSERT_EQ(heard.results.size(), 2);
    EXPECT_EQ(heard.results.at(0).toMap().value(QStringLiteral("usedquota")).toString(), QStringLiteral("42"));
    EXPECT_EQ(heard.results.at(0).toMap().value(QStringLiteral("message")).toString(), QStringLiteral("SUCCESS"));

    const struct {
        const char *reply;
        const char *format;
        const char *heard; // the text of the one result, or "map"/"list"/"failure"
    } cases[] = {
        {R"({"message":"SUCCESS"})", "JSONFORMAT", "map"},
        {"[1,2]", "JSONFORMAT", "list"},
        {"", "JSONFORMAT", "Script retrurned unexpected result"},
        {"not json", "JSONFORMAT", "Script retrurned unexpected result"},
        {"<tree><item a=\"1\">", "XMLFORMAT", "failure"},
        // Replies that give no result at all end as the one failure.
        {"", "XMLFORMAT", "failure"},
        {"<html><body><h1>502 Bad Gateway</h1></body></html>", "XMLFORMAT", "failure"},
        {"\"SUCCESS\"", "JSONFORMAT", "Script retrurned unexpected result"},
    };
    for (const auto &c : cases) {
        heard = HeardScriptReplies();
        client.ConnectionDidReceivedData(QByteArray(c.reply), QString::fromLatin1(c.format));
        const QString expected = QString::fromLatin1(c.heard);
        if (expected == QLatin1String("failure")) {
            EXPECT_EQ(heard.failures, QStringList{ScriptController::unreadableReplyMessage()}) << c.reply;
            EXPECT_TRUE(heard.results.isEmpty()) << c.reply;
            continue;
        }
        ASSERT_EQ(heard.results.size(), 1) << c.reply;
        const QVariant result = heard.results.constFirst();
        if (expected == QLatin1String("map"))
            EXPECT_EQ(result.toMap().value(QStringLiteral("message")).toString(), QStringLiteral("SUCCESS")) << c.reply;
        else if (expected == QLatin1String("list"))
            EXPECT_EQ(result.toList().size(), 2) << c.reply;
        else
            EXPECT_EQ(result.toString(), expected) << c.reply;
    }
}

// A request to a server text that is no host is never sent: the delegate
// hears the login failure at once.
TEST(SyncScriptController, ARequestToNoServerFailsAtOnce)
{
    ScriptController client(QStringLiteral("/nonexistent/Kavora.plist"), QString(), 1000);
    HeardScriptReplies heard;
    client.setDelegate(&heard);
    client.validateAccount(QStringLiteral("evil.example/x?"), QStringLiteral("u"), QStringLiteral("p"));
    client.upload(QStringLiteral("user@evil.example"), QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("/etc/hostname"));
    EXPECT_EQ(heard.failures, (QStringList{ScriptController::kConnectionFailureMessage, ScriptController::kConnectionFailureMessage}));
}

} // namespace
