// The push client's messages as the service reads them, and the pieces it
// hears on a subscription.
#include "KavoraSync/Engine/StovaNotificationController.h"

#include "Platform/InputBounds.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

TEST(StovaNotificationMessages, PayloadIsCompactJsonOfStringsInItsOrder)
{
    EXPECT_EQ(StovaNotificationController::payload(QStringLiteral("1001"), QStringLiteral("MacA"),
                                                   QStringLiteral("3 files has been syned up"), QStringLiteral("syncer")),
              QByteArray(R"({"Id":"1001","UID":"MacA","Path":"3 files has been syned up","TOPIC":"syncer"})"));
    // Quotes, back slashes and line ends in a path stay inside their string.
    const QByteArray odd = StovaNotificationController::payload(QStringLiteral("1"), QStringLiteral("A"),
                                                                QStringLiteral("a\"b\\c\nd&e=f"), QStringLiteral("t"));
    const QJsonObject parsed = QJsonDocument::fromJson(odd).object();
    EXPECT_EQ(parsed.value(QStringLiteral("Path")).toString(), QStringLiteral("a\"b\\c\nd&e=f"));
    EXPECT_FALSE(odd.contains(' '));
}

TEST(StovaNotificationMessages, PushTopicIsLowerCasedAndEscaped)
{
    EXPECT_EQ(StovaNotificationController::pushTopic(QStringLiteral("Syncer")), QStringLiteral("syncer"));
    EXPECT_EQ(StovaNotificationController::pushTopic(QStringLiteral("Bob@Example.com")), QStringLiteral("bob%40example.com"));
    EXPECT_EQ(StovaNotificationController::pushTopic(QStringLiteral("a b&c=d/é")), QStringLiteral("a%20b%26c%3Dd%2F%C3%A9"));
}

TEST(StovaNotificationMessages, PiecesBecomeMessagesAcksOrNothing)
{
    const QVariant message = StovaNotificationController::pieceData(" {\"ID\":\"1003\",\"UID\":\"B\"}\r\n");
    EXPECT_EQ(message.toMap().value(QStringLiteral("ID")).toString(), QStringLiteral("1003"));
    EXPECT_EQ(StovaNotificationController::pieceData("[1,2,3]"), QVariant(QStringLiteral("Ack::")));
    EXPECT_EQ(StovaNotificationController::pieceData("Ack from server"), QVariant(QStringLiteral("Ack::")));
    EXPECT_FALSE(StovaNotificationController::pieceData(" \r\n").isValid());
    EXPECT_FALSE(StovaNotificationController::pieceData("ok").isValid());
}

} // namespace

// The listening connection is held open for ever and keeps what has not
// reached its line feed: a piece past the bound on replies is dropped (the
// caller then listens again) instead of growing without end, and the
// pieces ended before it still come.
TEST(StovaNotificationMessages, APieceThatNeverEndsIsDroppedAtTheBound)
{
    const QByteArray big(qsizetype(InputBounds::kMaxReplyBytes), 'x');
    const struct
    {
        QByteArray pending;
        QByteArray arrived;
        bool kept;
        QList<QByteArray> pieces;
        QByteArray left;
    } cases[] = {
        {"{\"a\"", ":1}\nAck\n{\"b", true, {"{\"a\":1}", "Ack"}, "{\"b"},
        {QByteArray(), big, true, {}, big},
        {big, "x", false, {}, QByteArray()},
        {"one\n", big + "y", false, {"one"}, QByteArray()},
        {big, "\nnext", true, {big}, "next"},
    };
    for (const auto &item : cases) {
        QByteArray pending = item.pending;
        QList<QByteArray> pieces;
        EXPECT_EQ(StovaNotificationController::splitPieces(pending, item.arrived, &pieces), item.kept) << item.pending.left(8).constData();
        EXPECT_EQ(pieces.size(), item.pieces.size()) << item.pending.left(8).constData();
        EXPECT_TRUE(pieces == item.pieces) << item.pending.left(8).constData();
        EXPECT_TRUE(pending == item.left) << item.pending.left(8).constData();
    }
}
