// The sync account's storage details, as the account web service gives them
// after a maintenance, kept for the engine's next runs.
#include "Platform/PropertyList.h"
#include "KavoraSync/Engine/SyncServerDetails.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ReplyCase
{
    const char *name;
    QVariantMap reply;
    bool stored;
};

class SyncServerDetailsTest : public ::testing::TestWithParam<ReplyCase>
{
};

TEST_P(SyncServerDetailsTest, OnlyAReplyThatNamesTheServerChangesTheDetails)
{
    const ReplyCase &c = GetParam();
    QTemporaryDir dir;
    const QString details = dir.filePath(QStringLiteral("LastSyncUserLoginDetails.plist"));
    const QString login = dir.filePath(QStringLiteral("syncer/LoginDetails.plist"));
    const QVariantMap before{{QStringLiteral("KavoraSync username"), QStringLiteral("syncer")},
                             {QStringLiteral("stovaserver"), QStringLiteral("old.test")},
                             {QStringLiteral("USEDQUOTASIZE"), QStringLiteral("10")}};
    ASSERT_TRUE(PropertyList::writeFile(details, before));
    EXPECT_EQ(SyncServerDetails::store(c.reply, details, login), c.stored);
    const QVariantMap after = PropertyList::readFile(details).toMap();
    if (!c.stored) {
        EXPECT_EQ(after, before);
        EXPECT_FALSE(QFile::exists(login));
        return;
    }
    EXPECT_EQ(after.value(QStringLiteral("stovaserver")).toString(), QStringLiteral("new.test"));
    EXPECT_EQ(after.value(QStringLiteral("IP")).toString(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(after.value(QStringLiteral("UserAtServer")).toString(), QStringLiteral("syncer@new.test::travine"));
    EXPECT_EQ(after.value(QStringLiteral("stovawebserver")).toString(), QStringLiteral("web.test"));
    // What was there stays; the login details get the same.
    EXPECT_EQ(after.value(QStringLiteral("USEDQUOTASIZE")).toString(), QStringLiteral("10"));
    EXPECT_EQ(PropertyList::readFile(login).toMap(), after);
}

const QVariantMap kGood{{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                        {QStringLiteral("stovasrvr"), QStringLiteral("new.test")},
                        {QStringLiteral("stovasrvrip"), QStringLiteral("10.1.2.3")},
                        {QStringLiteral("stovawebsrvr"), QStringLiteral("web.test")}};

QVariantMap with(const QString &key, const QString &value)
{
    QVariantMap reply = kGood;
    reply.insert(key, value);
    return reply;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SyncServerDetailsTest,
    ::testing::Values(ReplyCase{"Success", kGood, true},
                      ReplyCase{"SuccessInLowerCase", with(QStringLiteral("message"), QStringLiteral("success")), true},
                      ReplyCase{"Refused", with(QStringLiteral("message"), QStringLiteral("FAILURE")), false},
                      ReplyCase{"NoServerName", with(QStringLiteral("stovasrvr"), QStringLiteral(" ")), false},
                      // What a hostile service could hand the runners as their server.
                      ReplyCase{"ServerNameIsAnOption", with(QStringLiteral("stovasrvr"), QStringLiteral("-e sh")), false},
                      ReplyCase{"ServerNameIsAPath", with(QStringLiteral("stovasrvr"), QStringLiteral("/etc/passwd")), false},
                      ReplyCase{"ServerNameHasAUser", with(QStringLiteral("stovasrvr"), QStringLiteral("root@new.test")), false},
                      ReplyCase{"AddressIsNoHost", with(QStringLiteral("stovasrvrip"), QStringLiteral("10.1.2.3 --x")), false},
                      ReplyCase{"TwoEntriesOfAFailure",
                                {{QStringLiteral("message"), QStringLiteral("FAILURE")},
                                 {QStringLiteral("desc"), QStringLiteral("passwords do not match")}},
                                false},
                      ReplyCase{"NoAnswer", {}, false}),
    [](const ::testing::TestParamInfo<ReplyCase> &info) { return std::string(info.param.name); });

TEST(SyncServerDetailsFiles, DetailsThatCannotBeReadAreNotReplacedByTheReplyAlone)
{
    QTemporaryDir dir;
    const QString details = dir.filePath(QStringLiteral("LastSyncUserLoginDetails.plist"));
    const QString login = dir.filePath(QStringLiteral("LoginDetails.plist"));
    // Missing: sync was disabled meanwhile; corrupt: the application's file is not ours to rebuild.
    EXPECT_FALSE(SyncServerDetails::store(kGood, details, login));
    EXPECT_FALSE(QFile::exists(details));
    QFile corrupt(details);
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("<plist><dict><key>half");
    corrupt.close();
    EXPECT_FALSE(SyncServerDetails::store(kGood, details, login));
    EXPECT_FALSE(QFile::exists(login));
}

} // namespace
