#include "KavoraDaemon/RemoteChannels/DashboardEnvelope.h"
#include "CommonSources/Utility/urlEncode.h"

#include <gtest/gtest.h>

namespace {

struct ReplyCase
{
    const char *body;
    DashboardReply::Kind kind;
    bool wasList;
};

TEST(DashboardEnvelopeTest, RepliesAreSortedByTheirStatusWhateverTheirForm)
{
    const ReplyCase cases[] = {
        {"", DashboardReply::NoReply, false},
        {"not json at all", DashboardReply::NoReply, false},
        {"\"a text\"", DashboardReply::NoReply, false},
        {"42", DashboardReply::NoReply, false},
        {"[]", DashboardReply::NoReply, false},
        {"[\"first is no object\"]", DashboardReply::NoReply, false},
        {"{\"870a8a4e\":\"4001\"}", DashboardReply::Refused, false},
        {"{\"type\":\"user authentication failed\"}", DashboardReply::Refused, false},
        {"[{\"870a8a4e\":\"4001\"}]", DashboardReply::Refused, true},
        {"{\"870a8a4e\":\"35fabc48\"}", DashboardReply::Data, false},
        {"{\"type\":\"data\"}", DashboardReply::Data, false},
        {"{\"870a8a4e\":\"cff2ca4a\"}", DashboardReply::Nothing, false},
        {"{\"870a8a4e\":\"4008\"}", DashboardReply::Nothing, false},
        {"{\"type\":\"noop\"}", DashboardReply::Nothing, false},
        {"{\"870a8a4e\":\"14bc1004\"}", DashboardReply::File, false},
        {"{\"type\":\"file\"}", DashboardReply::File, false},
        {"{\"something\":\"else\"}", DashboardReply::Other, false},
    };
    for (const ReplyCase &entry : cases) {
        const DashboardReply reply = DashboardReply::fromBody(QByteArray(entry.body));
        EXPECT_EQ(reply.kind, entry.kind) << entry.body;
        EXPECT_EQ(reply.wasList, entry.wasList) << entry.body;
    }
}

TEST(DashboardEnvelopeTest, TheScrambledContentKeyWinsUnlessItIsEmpty)
{
    DashboardReply reply = DashboardReply::fromBody(
        R"({"870a8a4e":"data","7a36226d":"7","seq":"3","730c560e":{"browser":[]},"content":"other"})");
    EXPECT_EQ(reply.sequence, QStringLiteral("7"));
    EXPECT_EQ(reply.content.typeId(), QMetaType::QVariantMap);

    reply = DashboardReply::fromBody(R"({"type":"data","seq":"3","730c560e":"","content":"plain"})");
    EXPECT_EQ(reply.sequence, QStringLiteral("3"));
    // A coded sequence of 0 says nothing: the plain one counts.
    EXPECT_EQ(DashboardReply::fromBody(R"({"type":"data","7a36226d":0,"seq":5})").sequence, QStringLiteral("5"));
    EXPECT_EQ(reply.content.toString(), QStringLiteral("plain"));
}

TEST(DashboardEnvelopeTest, ContentThatIsNotTheTransformDecodesToNothing)
{
    const QString item = QStringLiteral("<item disable=\"0\" block=\"1\"/>");
    const QByteArray good = QByteArrayLiteral("{\"type\":\"file\",\"730c560e\":\"")
                            + urlEncode::encodePerRequirement(item).toLatin1() + QByteArrayLiteral("\"}");
    EXPECT_EQ(DashboardReply::fromBody(good).decodedContent(), item);
    for (const char *bad : {R"({"type":"file","730c560e":"***not base64***"})", R"({"type":"file","content":"aGVsbG8="})",
                            R"({"type":"file","content":{"an":"object"}})", R"({"type":"file"})"})
        EXPECT_TRUE(DashboardReply::fromBody(QByteArray(bad)).decodedContent().isEmpty()) << bad;
}

TEST(DashboardEnvelopeTest, ChannelNamesAreEscapedAsFormKeysAndPartsKeepTheirSeparators)
{
    EXPECT_EQ(DashboardEnvelope::channelName(QStringLiteral("a b&c=d/e_browser")), QStringLiteral("a%20b%26c%3Dd%2Fe_browser"));
    EXPECT_EQ(DashboardEnvelope::escapedPart(QStringLiteral("pname=al ice&hname=h%")), QStringLiteral("pname=al%20ice&hname=h%25"));
    // A dashboard address may name its own port, which then wins.
    const struct
    {
        const char *host;
        const char *url;
    } cases[] = {{"127.0.0.1", "https://127.0.0.1:8443/sub"},
                 {"127.0.0.1:9443", "https://127.0.0.1:9443/sub"},
                 {"rm.kavora.test:9443", "https://rm.kavora.test:9443/sub"},
                 {"[::1]:9443", "https://[::1]:9443/sub"},
                 {"rm.kavora.test", "https://rm.kavora.test:8443/sub"}};
    for (const auto &c : cases)
        EXPECT_EQ(DashboardEnvelope::url(QLatin1String(c.host), QStringLiteral("8443"), QStringLiteral("sub")).toString(),
                  QLatin1String(c.url))
            << c.host;
}

} // namespace
