// The text helpers read numbers, fold names and cut lines as the tool did
// through Qt: every option value, counter and list line goes through them.
#include "StandIns/common/StandInText.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <set>

TEST(StandInTextTest, IntegersAreReadAsQtReadThem)
{
    const char *const texts[] = {
        "0", "12", " 12", "12 ", "\t7\n", "+5", "-3", "007", "-0", "+", "-", "", " ", "1 2", "12x", "x12", "0x10",
        "1e3", "1.0", "+-1", "--1", "9223372036854775807", "-9223372036854775808", "9223372036854775808",
        "-9223372036854775809", "99999999999999999999", "\v\f\r 42 \r\n",
    };
    for (const std::string text : texts) {
        bool qtOk = false;
        const qint64 qtValue = QString::fromStdString(text).toLongLong(&qtOk);
        int64_t value = -77;
        EXPECT_EQ(StandInText::toInteger(text, &value), qtOk) << text;
        EXPECT_EQ(value, qtOk ? qtValue : -77) << text;
        EXPECT_EQ(StandInText::toIntegerOr0(text), qtValue) << text;
    }
}

TEST(StandInTextTest, NamesFoldOnlyTheirAsciiLetters)
{
    EXPECT_EQ(StandInText::lower("User@Example.COM caf\xc3\x89"), "user@example.com caf\xc3\x89");
    EXPECT_TRUE(StandInText::equalsIgnoringCase("Server-1", "sERVER-1"));
    EXPECT_FALSE(StandInText::equalsIgnoringCase("server", "server1"));
    EXPECT_FALSE(StandInText::equalsIgnoringCase("a[", "A{")); // '[' and '{' are 32 apart but not letters
    EXPECT_EQ(StandInText::trimmed(" \t a b \r\n"), "a b");
}

TEST(StandInTextTest, SplittingKeepsEmptyPartsAsQtDid)
{
    for (const std::string text : {"", "a", "a\n", "\n", "a\n\nb", "\na\nb\n\n", "one line"}) {
        std::vector<std::string> qtParts;
        for (const QString &part : QString::fromStdString(text).split(u'\n'))
            qtParts.push_back(part.toStdString());
        EXPECT_EQ(StandInText::split(text, '\n'), qtParts) << text;
    }
}

TEST(StandInTextTest, FreshIdsAreRandomVersionFourIds)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = StandInText::newUuid();
        ASSERT_EQ(id.size(), 36u) << id;
        for (const size_t dash : {8, 13, 18, 23})
            EXPECT_EQ(id[dash], '-') << id;
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}
