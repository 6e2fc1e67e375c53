// The sync account's storage details, as the account web service gives them
// after a maintenance, kept for the engine's next runs.
#include "Platform/PropertyList.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Engine/SyncServerDetails.h"

#include <QFile>
#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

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

ino_t inodeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// The same reply comes after every transfer run: it leaves both files as
// they are (each replacement waits for the disk), and a reply that changes
// them still replaces them. A replacement is told by its new inode, which
// differs from the one it replaces (both exist while it is written).
TEST(SyncServerDetailsFiles, OnlyAChangedReplyIsWrittenAgain)
{
    QTemporaryDir dir;
    const QString details = dir.filePath(QStringLiteral("LastSyncUserLoginDetails.plist"));
    const QString login = dir.filePath(QStringLiteral("syncer/LoginDetails.plist"));
    ASSERT_TRUE(PropertyList::writeFile(details, QVariantMap{{QStringLiteral("KavoraSync username"), QStringLiteral("syncer")}}));
    ASSERT_TRUE(SyncServerDetails::store(kGood, details, login, QStringLiteral("new.test")));
    struct Step
    {
        const char *name;
        QVariantMap reply;
        QString serverName;
        bool detailsReplaced;
        bool loginReplaced;
    };
    const Step steps[] = {
        {"TheSameReply", kGood, QStringLiteral("new.test"), false, false},
        // Only the name the login details carry differs.
        {"AnotherServerName", kGood, QStringLiteral("other.test"), false, true},
        {"AnotherAddress", with(QStringLiteral("stovasrvrip"), QStringLiteral("10.9.9.9")), QString(), true, true},
        {"TheSameAgain", with(QStringLiteral("stovasrvrip"), QStringLiteral("10.9.9.9")), QString(), false, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const ino_t detailsBefore = inodeOf(details);
        const ino_t loginBefore = inodeOf(login);
        ASSERT_NE(detailsBefore, 0u);
        ASSERT_NE(loginBefore, 0u);
        EXPECT_TRUE(SyncServerDetails::store(step.reply, details, login, step.serverName));
        EXPECT_EQ(inodeOf(details) != detailsBefore, step.detailsReplaced);
        EXPECT_EQ(inodeOf(login) != loginBefore, step.loginReplaced);
        QVariantMap expected = PropertyList::readFile(details).toMap();
        EXPECT_EQ(expected.value(QStringLiteral("IP")).toString(), step.reply.value(QStringLiteral("stovasrvrip")).toString());
        if (!step.serverName.isEmpty())
            expected.insert(QStringLiteral("serverName"), step.serverName);
        EXPECT_EQ(PropertyList::readFile(login).toMap(), expected);
    }
}

// A writer that waits behind another one (the quota reader storing its
// reading on its own thread) says so in the trace once the wait passes a
// moment; one that takes the lock at once or soon writes nothing.
TEST(SyncServerDetailsFiles, AWriterThatWaitsLongBehindTheOtherIsTraced)
{
    struct Case
    {
        const char *name;
        int heldMs;
        bool traced;
    };
    const Case cases[] = {{"NotHeld", 0, false}, {"HeldLong", 400, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList traced;
        SyncTrace::setWriter([&traced](SyncTrace::Kind, const QString &line, bool) { traced.append(line); });
        QSemaphore taken;
        std::unique_ptr<QThread> other;
        if (c.heldMs > 0) {
            other.reset(QThread::create([&taken, &c] {
                const SyncServerDetails::WritesHold quota(QStringLiteral("Storing the quota reading"));
                taken.release();
                QThread::msleep(c.heldMs);
            }));
            other->start();
            taken.acquire();
        }
        {
            const SyncServerDetails::WritesHold cycle(QStringLiteral("Storing the server details"));
        }
        if (other)
            other->wait();
        SyncTrace::setWriter({});
        EXPECT_EQ(traced.filter(QStringLiteral("Storing the server details waited")).size(), c.traced ? 1 : 0) << traced.join('\n').toStdString();
        // The one that held it did not wait.
        EXPECT_TRUE(traced.filter(QStringLiteral("Storing the quota reading")).isEmpty());
    }
}

} // namespace
