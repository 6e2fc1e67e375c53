// The engine's web-service client: which server texts become an address,
// how a token reply is read, and what the delegate gets for each reply.
#include "KavoraSync/Shell/ScriptController.h"

#include <gtest/gtest.h>

namespace {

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

TEST(SyncScriptController, RepliesAreReadByTheirFormat)
{
    QString reason;
    const auto xml = ScriptController::parsedReply(
        R"(<?xml version="1.0"?><tree><item message="SUCCESS" totalquota="10" /></tree>)", ScriptController::kXMLFormat, &reason);
    ASSERT_TRUE(xml);
    EXPECT_EQ(xml->toMap().value(QStringLiteral("totalquota")).toString(), QStringLiteral("10"));

    const auto root = ScriptController::parsedReply("<root>a=1 b=two</root>", ScriptController::kXMLFormat, &reason);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->toMap(), (QVariantMap{{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                                          {QStringLiteral("a"), QStringLiteral("1")},
                                          {QStringLiteral("b"), QStringLiteral("two")}}));

    EXPECT_FALSE(ScriptController::parsedReply("<tree><item a=\"1\">", ScriptController::kXMLFormat, &reason));

    const auto object = ScriptController::parsedReply(R"({"message":"SUCCESS"})", ScriptController::kJSONFormat, &reason);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->toMap().value(QStringLiteral("message")).toString(), QStringLiteral("SUCCESS"));
    const auto array = ScriptController::parsedReply("[1,2]", ScriptController::kJSONFormat, &reason);
    ASSERT_TRUE(array);
    EXPECT_EQ(array->toList().size(), 2);
    const auto empty = ScriptController::parsedReply("", ScriptController::kJSONFormat, &reason);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->toString(), ScriptController::kUnexpectedResult);
    EXPECT_FALSE(ScriptController::parsedReply("not json", ScriptController::kJSONFormat, &reason));
    EXPECT_FALSE(reason.isEmpty());
}

} // namespace
