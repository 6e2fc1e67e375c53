// The request fields of the account web services: whoever holds the key
// reads the text back after the random first block, and the same text
// never gives the same field twice.
#include "CommonSources/Utility/KVSecurity.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

const QByteArray kKey = QByteArrayLiteral("q7$Rm2!xT9@wK4#p");

// What a receiver does: decrypt with any IV and drop the first block.
QString readField(const QString &field)
{
    const QByteArray plain = KVSecurity::AES128Operation(KVSecurity::Decrypt, QByteArray::fromBase64(field.toLatin1()), kKey, QByteArray());
    return plain.size() < 16 ? QString() : QString::fromUtf8(plain.mid(16));
}

TEST(KVSecurity, AnEncryptedURLComponentReadsBackAndDiffersEveryTime)
{
    for (const QString &text : {QStringLiteral("acc"), QString(), QStringLiteral("pässwörd with a long tail that spans several cipher blocks")}) {
        SCOPED_TRACE(text.toStdString());
        const QString first = KVSecurity::encryptURLComponent(text, kKey);
        const QString second = KVSecurity::encryptURLComponent(text, kKey);
        EXPECT_EQ(readField(first), text);
        EXPECT_EQ(readField(second), text);
        EXPECT_NE(first, second);
    }
}

TEST(KVSecurity, ALongFieldIsCutIntoLinesOf64Characters)
{
    // 16 random bytes and 40 of text pad to 64 bytes: 88 Base64 characters.
    const QString field = KVSecurity::encryptURLComponent(QString(40, QLatin1Char('x')), kKey);
    const QStringList lines = field.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 2) << field.toStdString();
    EXPECT_EQ(lines.at(0).size(), 64);
    EXPECT_EQ(lines.at(1).size(), 24);
    // A short one (32 bytes: 44 characters) is one line.
    EXPECT_FALSE(KVSecurity::encryptURLComponent(QStringLiteral("acc"), kKey).contains(QLatin1Char('\n')));
}

} // namespace
