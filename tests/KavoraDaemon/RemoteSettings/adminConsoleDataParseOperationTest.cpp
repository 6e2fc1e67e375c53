// The reading of an administrator's data for its sub-accounts.
#include "KavoraDaemon/RemoteSettings/adminConsoleDataParseOperation.h"

#include <gtest/gtest.h>

namespace {

// Feeds small XML documents to the parser, which does its work in the constructor, and reads two
// results: parsedData, the optional list of user ids, and parsedDict, which maps each id to its
// settings and each setting to its attributes. The list is there only for a document read to its
// end, while the dictionary also holds what was gathered before a fault. The helper builds an
// expected attribute map, so that a comparison also catches an attribute too many.
QVariantMap attributes(std::initializer_list<std::pair<QString, QVariant>> pairs)
{
    return QVariantMap(pairs);
}

// A setting's key is its element name, with "_" and the bksetname added when there is one, so the
// two freq elements become two entries.
TEST(adminConsoleDataParseOperation, EveryUsersElementsAreKeptByNameAndBackupSet)
{
    const adminConsoleDataParseOperation parsed(QByteArrayLiteral(
        "<Admin>"
        "<User id=\"sub1\">"
        "<chk_autopause type=\"set\" value=\"0\" id=\"4\"/>"
        "<chk_autopause type=\"set\" value=\"1\" id=\"5\"/>"
        "<freq type=\"sch\" value=\"Daily\" id=\"7\" bksetname=\"Default BackupSet\"/>"
        "<freq type=\"sch\" value=\"Weekly\" id=\"8\" bksetname=\"LocalBackupSet\"/>"
        "<DefaultBackupSet type=\"bkpset\" value=\"C:\\x\"/>"
        "<LocalBackupSet type=\"bkpset_mac\" value=\"/home/a\" id=\"9\"/>"
        "<lock value=\"1000000000000000000000000000000000\">text is not read</lock>"
        "</User>"
        "<User id=\"sub2\"><email type=\"sch\" value=\"a@b\" bksetname=\"LocalBackupSet\"/></User>"
        "</Admin>"));
    ASSERT_TRUE(parsed.parsedData().has_value());
    EXPECT_EQ(*parsed.parsedData(), (QStringList{"sub1", "sub2"}));
    const QVariantMap sub1 = parsed.parsedDict().value("sub1").toMap();
    // The later element of one key replaces the earlier one.
    EXPECT_EQ(sub1.value("chk_autopause").toMap(), attributes({{"type", "set"}, {"value", "1"}, {"id", "5"}}));
    EXPECT_EQ(sub1.value("freq_Default BackupSet").toMap().value("value"), "Daily");
    EXPECT_EQ(sub1.value("freq_LocalBackupSet").toMap().value("value"), "Weekly");
    EXPECT_FALSE(sub1.contains("DefaultBackupSet")) << "a set of type bkpset is no setting of this computer";
    EXPECT_EQ(sub1.value("LocalBackupSet").toMap().value("value"), "/home/a");
    // The number is too long for a 64-bit integer and must come back digit for digit, so values
    // have to stay text.
    EXPECT_EQ(sub1.value("lock").toMap(), attributes({{"value", "1000000000000000000000000000000000"}}));
    // Seven elements, less the replaced chk_autopause and the skipped DefaultBackupSet, leave
    // five.
    EXPECT_EQ(sub1.size(), 5);
    EXPECT_EQ(parsed.parsedDict().value("sub2").toMap().keys(), QStringList{"email_LocalBackupSet"});
}

TEST(adminConsoleDataParseOperation, ElementsOutsideAUserAndUsersWithoutAnIdAreNotKept)
{
    const adminConsoleDataParseOperation parsed(QByteArrayLiteral(
        "<Admin><chk_cdp value=\"1\"/><User><chk_cdp value=\"1\"/></User><User id=\"sub\"><chk_cdp value=\"0\"/></User></Admin>"));
    ASSERT_TRUE(parsed.parsedData().has_value());
    EXPECT_EQ(*parsed.parsedData(), QStringList{"sub"});
    EXPECT_EQ(parsed.parsedDict().keys(), QStringList{"sub"});
    EXPECT_EQ(parsed.parsedDict().value("sub").toMap().value("chk_cdp").toMap().value("value"), "0");
}

// In the first text </User> meets an open <x>; in the second the input ends with b and Admin still
// open. Either way b was never closed, so only a is kept. Empty input gives no list either, not an
// empty one.
TEST(adminConsoleDataParseOperation, ABrokenDocumentKeepsTheUsersClosedBeforeTheFaultAndNoList)
{
    for (const QByteArray &text : {QByteArrayLiteral("<Admin><User id=\"a\"><x value=\"1\"/></User><User id=\"b\"><x value=\"2\"></User>"),
                                   QByteArrayLiteral("<Admin><User id=\"a\"><x value=\"1\"/></User><User id=\"b\"><x value=\"2\"/>")}) {
        SCOPED_TRACE(text.toStdString());
        const adminConsoleDataParseOperation parsed(text);
        EXPECT_FALSE(parsed.parsedData().has_value());
        EXPECT_EQ(parsed.parsedDict().keys(), QStringList{"a"});
    }
    const adminConsoleDataParseOperation empty(QByteArray{});
    EXPECT_FALSE(empty.parsedData().has_value());
    EXPECT_TRUE(empty.parsedDict().isEmpty());
}

} // namespace
