/*
 * Checks what an account refresh makes of the service's reply: which files below var/lib/kavora it
 * writes, what it leaves alone and what it reports onward. The tests pass reply attributes to
 * updateUserDetails and read the property lists back from a temporary root. A second fixture adds
 * a signed-in profile, whose login files take part in deciding whether new server addresses are
 * stored. Callbacks given to the constructor record the changes handed to the daemon. Steps within
 * a test build on the files left by earlier ones, so their order matters.
 */
#include "KavoraDaemon/Scheduler/KavoraAccountDetailsRefresh.h"

#include "KavoraDaemon/Foundations/KVDefaultKeyRecord.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture object for each test, so no stored file or refresh state carries
// over. The root is declared before the refresh and therefore exists first and goes last.
class AccountDetailsRefreshTest : public ::testing::Test
{
protected:
    // The account's folder has to exist before the tests write their starting files into it.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora/acc")))); }

    QVariantMap file(const char *name) const
    {
        // A file that isn't there gives an empty map, which is how the tests tell that nothing was
        // written.
        return PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/") + QLatin1String(name))).toMap();
    }

    TempRoot root;
    KavoraAccountDetailsRefresh refresh;
};

} // namespace

TEST_F(AccountDetailsRefreshTest, OnlyTheFirstElementWithAttributesCounts)
{
    EXPECT_FALSE(KavoraAccountDetailsRefresh::detailsFromReply("not xml at all").has_value());
    // An element without attributes is well-formed XML but carries no details, so it gives an
    // empty result like text that is no XML.
    EXPECT_FALSE(KavoraAccountDetailsRefresh::detailsFromReply("<tree><item/></tree>").has_value());
    // The second item has accstat C, so a reader that went on past the first, or merged the two,
    // would show up in the check for Y. The entity in desc has to arrive decoded.
    const auto details = KavoraAccountDetailsRefresh::detailsFromReply(
        "<?xml version=\"1.0\"?>\n<tree>\n<item accstat=\"Y\" quota=\"10\" desc=\"a &amp; b\"/><item accstat=\"C\"/></tree>");
    // The lines below reach into the optional, so the test must stop here if it is empty.
    ASSERT_TRUE(details.has_value());
    EXPECT_EQ(details->value(QStringLiteral("accstat")), QStringLiteral("Y"));
    EXPECT_EQ(details->value(QStringLiteral("desc")), QStringLiteral("a & b"));
}

TEST_F(AccountDetailsRefreshTest, ARefusedLoginChangesNothingAndMaintenanceIsStored)
{
    ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/acc/UserInfo.plist")),
                                        QVariantMap{{QStringLiteral("accstat"), QStringLiteral("Y")}}));
    // The refused reply carries a quota, which would be stored from an accepted one; the missing
    // UserDetails file shows that it was not used. The account's state of Y is left alone too, so
    // a wrong password does not mark the account as changed.
    EXPECT_FALSE(refresh.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"),
                                           {{QStringLiteral("message"), QStringLiteral("FAILURE")},
                                            {QStringLiteral("desc"), QStringLiteral("passwords do not match")},
                                            {QStringLiteral("quota"), QStringLiteral("1048576")}}));
    EXPECT_TRUE(file("UserDetails.plist").isEmpty());
    EXPECT_EQ(file("UserInfo.plist").value(QStringLiteral("accstat")), QStringLiteral("Y"));

    // The configuration status M wins over the accstat of Y in the same reply and is stored under
    // both keys. The call still returns false and writes no quota file, so false does not mean
    // that nothing was stored.
    EXPECT_FALSE(refresh.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"),
                                           {{QStringLiteral("cnfgstatus"), QStringLiteral("M")},
                                            {QStringLiteral("accstat"), QStringLiteral("Y")}}));
    EXPECT_EQ(file("UserInfo.plist").value(QStringLiteral("accstat")), QStringLiteral("M"));
    EXPECT_EQ(file("UserInfo.plist").value(QStringLiteral("cnfgstatus")), QStringLiteral("M"));
    EXPECT_TRUE(file("UserDetails.plist").isEmpty());
}

TEST_F(AccountDetailsRefreshTest, QuotaAndDeduplicationFollowTheReply)
{
    // The account has no deduplication file yet, so this also covers the first time the setting is
    // written.
    EXPECT_TRUE(refresh.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"),
                                          {{QStringLiteral("accstat"), QStringLiteral("Y")},
                                           {QStringLiteral("quota"), QStringLiteral("3145728")},
                                           {QStringLiteral("quota_used"), QStringLiteral("-5")},
                                           {QStringLiteral("dedup_enabled"), QStringLiteral("1")}}));
    const QVariantMap quota = file("UserDetails.plist");
    // Both sizes are kept encrypted, so they are decrypted before comparing. The quota is divided
    // by 1048576 and written with six decimals: 3145728 gives 3.000000. A negative use of -5 is
    // stored as zero.
    EXPECT_EQ(KVStringExtensions::decryptedString(quota.value(QStringLiteral("TOTALQUOTASIZE")).toString()), QStringLiteral("3.000000"));
    EXPECT_EQ(KVStringExtensions::decryptedString(quota.value(QStringLiteral("USEDQUOTASIZE")).toString()), QStringLiteral("0.000000"));
    EXPECT_TRUE(file("DeduplicationSetting.plist").value(QStringLiteral("deduplicationEnabled")).toBool());

    // A computer that saves processor time keeps deduplication off.
    ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/acc/DeduplicationSetting.plist")),
                                        QVariantMap{{QStringLiteral("OptimizeCpu"), true},
                                                    {QStringLiteral("deduplicationEnabled"), false}}));
    // The stored OptimizeCpu outweighs the service's 1, yet the reply counts as accepted and the
    // call returns true.
    EXPECT_TRUE(refresh.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"),
                                          {{QStringLiteral("accstat"), QStringLiteral("Y")},
                                           {QStringLiteral("dedup_enabled"), QStringLiteral("1")}}));
    EXPECT_FALSE(file("DeduplicationSetting.plist").value(QStringLiteral("deduplicationEnabled")).toBool());
}

// The daily refresh keeps root's record of the account's encryption as
// the service says it now; a refused login leaves it as it was.
TEST_F(AccountDetailsRefreshTest, TheEncryptionTypeFollowsAnAcceptedReplyOnly)
{
    // This reply has no accstat; the SUCCESS message is enough for it to be accepted.
    EXPECT_TRUE(refresh.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"),
                                          {{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                                           {QStringLiteral("enctype"), QStringLiteral("DEFAULT")}}));
    EXPECT_TRUE(KVDefaultKeyRecord::isDefaultKeySetForUser(QStringLiteral("acc")));
    // The refused reply names the other type on purpose: if it were stored, the record would flip
    // and the next check would fail.
    EXPECT_FALSE(refresh.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"),
                                           {{QStringLiteral("message"), QStringLiteral("FAILURE")},
                                            {QStringLiteral("enctype"), QStringLiteral("PRIVATE")}}));
    EXPECT_TRUE(KVDefaultKeyRecord::isDefaultKeySetForUser(QStringLiteral("acc")));
    // The same type in an accepted reply does flip the record, which shows that the refusal and
    // not the value held it back before.
    EXPECT_TRUE(refresh.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"),
                                          {{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                                           {QStringLiteral("enctype"), QStringLiteral("PRIVATE")}}));
    EXPECT_FALSE(KVDefaultKeyRecord::isDefaultKeySetForUser(QStringLiteral("acc")));
}

TEST_F(AccountDetailsRefreshTest, NoRefreshInTheFirstFiveMinutes)
{
    const QDateTime start = QDateTime::currentDateTime();
    // The start time and the time of each call are passed in, so no waiting is needed. The quiet
    // period is 300 seconds: 299 is inside and counts as success because nothing had to be done,
    // 301 is past it and a refresh is really tried.
    KavoraAccountDetailsRefresh early(start);
    // Within the quiet start nothing is asked (no service is set either way).
    EXPECT_TRUE(early.makeScriptCallPerDay(QStringLiteral("acc"), QStringLiteral("ann"), start.addSecs(299)));
    // Afterwards a refresh is due; without a service address it fails.
    EXPECT_FALSE(early.makeScriptCallPerDay(QStringLiteral("acc"), QStringLiteral("ann"), start.addSecs(301)));
}

namespace {

// A profile "ann" signed in to the account "acc", with the account's
// information file.
class AccountDetailsOfAProfile : public AccountDetailsRefreshTest
{
protected:
    // The base version runs first because it creates the account's folder, into which the
    // information file goes.
    void SetUp() override
    {
        AccountDetailsRefreshTest::SetUp();
        // The refresh is given the bare name ann; this entry gives it her home, where the login
        // files lie.
        root.writeFile(QStringLiteral("etc/passwd"), "ann:x:1000:1000::/home/ann:/bin/sh\n");
        writeLogin(QStringLiteral("acc"));
        ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/acc/UserInfo.plist")),
                                            QVariantMap{{QStringLiteral("accstat"), QStringLiteral("Y")}}));
    }

    QString lastLogin() const { return root.filePath(QStringLiteral("home/ann/.local/share/kavora/LastUserLoginDetails.plist")); }
    // The path keeps the acc folder whatever account is written into the file, so a login to
    // another account is told by the file's content.
    QString login() const { return root.filePath(QStringLiteral("home/ann/.local/share/kavora/acc/LoginDetails.plist")); }

    // Both files are replaced as a whole with the user name as their one key, so addresses stored
    // by an earlier refresh are gone after this call.
    void writeLogin(const QString &account)
    {
        for (const QString &path : {lastLogin(), login()}) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("KavoraUsername"), account}}));
        }
    }

    // An accepted reply whose four addresses come from one host name, so a test moves the
    // dashboard by changing one word. The deduplication flag is sent in either state, as 0 when
    // the caller doesn't ask for it.
    static QVariantMap reply(const QString &address, bool dedup = false)
    {
        return {{QStringLiteral("accstat"), QStringLiteral("Y")},
                {QStringLiteral("dedup_enabled"), dedup ? QStringLiteral("1") : QStringLiteral("0")},
                {QStringLiteral("remote_manage_server_https"), QStringLiteral("https://") + address},
                {QStringLiteral("remote_manage_websock_server"), QStringLiteral("wss://") + address},
                {QStringLiteral("remote_manage_server"), address},
                {QStringLiteral("parent_remote_manage_server"), QStringLiteral("parent-") + address}};
    }
};

} // namespace

TEST_F(AccountDetailsOfAProfile, RemoteManagementAddressesAreStoredWhenTheServiceNamesAnother)
{
    ASSERT_TRUE(refresh.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"), reply(QStringLiteral("rm1"))));
    for (const QString &path : {lastLogin(), login()}) {
        // The login files use names of their own for two of the values: remote_manage_server
        // becomes remotemanageServer and parent_remote_manage_server becomes
        // ParentRemoteManageServer. The account's information file keeps the reply's names.
        const QVariantMap values = PropertyList::readFile(path).toMap();
        EXPECT_EQ(values.value(QStringLiteral("remote_manage_server_https")), QStringLiteral("https://rm1")) << path.toStdString();
        EXPECT_EQ(values.value(QStringLiteral("remote_manage_websock_server")), QStringLiteral("wss://rm1"));
        EXPECT_EQ(values.value(QStringLiteral("remotemanageServer")), QStringLiteral("rm1"));
        EXPECT_EQ(values.value(QStringLiteral("ParentRemoteManageServer")), QStringLiteral("parent-rm1"));
    }
    const QVariantMap info = file("UserInfo.plist");
    EXPECT_EQ(info.value(QStringLiteral("remote_manage_server")), QStringLiteral("rm1"));
    EXPECT_EQ(info.value(QStringLiteral("parent_remote_manage_server")), QStringLiteral("parent-rm1"));
    // The addresses are merged into the information file, so the state it held before is still
    // there.
    EXPECT_EQ(info.value(QStringLiteral("accstat")), QStringLiteral("Y"));

    // The same address again rewrites nothing; another one rewrites all.
    QVariantMap edited = PropertyList::readFile(login()).toMap();
    // The hand-made value acts as a marker: it survives as long as the file isn't rewritten. It
    // also shows that this key is not the one compared with the reply, since a value differing
    // from rm1 here does not cause a rewrite.
    edited.insert(QStringLiteral("remotemanageServer"), QStringLiteral("kept"));
    ASSERT_TRUE(PropertyList::writeFile(login(), edited));
    ASSERT_TRUE(refresh.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"), reply(QStringLiteral("rm1"))));
    EXPECT_EQ(PropertyList::readFile(login()).toMap().value(QStringLiteral("remotemanageServer")), QStringLiteral("kept"));
    ASSERT_TRUE(refresh.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"), reply(QStringLiteral("rm2"))));
    EXPECT_EQ(PropertyList::readFile(login()).toMap().value(QStringLiteral("remotemanageServer")), QStringLiteral("rm2"));

    // A profile signed in to another account keeps its addresses.
    writeLogin(QStringLiteral("other"));
    // The reply is still accepted for the account and returns true. Because the profile's login
    // names another user, neither its files nor the account's information file take rm3, and the
    // latter stays at rm2.
    ASSERT_TRUE(refresh.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"), reply(QStringLiteral("rm3"))));
    EXPECT_FALSE(PropertyList::readFile(login()).toMap().contains(QStringLiteral("remote_manage_server_https")));
    EXPECT_EQ(file("UserInfo.plist").value(QStringLiteral("remote_manage_server")), QStringLiteral("rm2"));
}

TEST_F(AccountDetailsOfAProfile, AChangedDeduplicationSettingIsHandedToTheDaemonWithTheDevice)
{
    // Declared before the refresh object, whose callback refers to it, so it outlives that object.
    QVariantList sent;
    KavoraAccountDetailsRefresh handing(QDateTime::currentDateTime(), [&](const QVariantMap &details) { sent.append(details); });
    // Without a device the setting is stored and nothing is handed on.
    ASSERT_TRUE(handing.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"), reply(QStringLiteral("rm"), true)));
    EXPECT_TRUE(file("DeduplicationSetting.plist").value(QStringLiteral("deduplicationEnabled")).toBool());
    EXPECT_TRUE(sent.isEmpty());

    // From here on the device is known. The change made above without it is not handed on later,
    // as the first step below shows.
    ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/acc/DeviceInfo.plist")),
                                        QVariantMap{{QStringLiteral("device_id"), QStringLiteral("dev-9")}}));
    struct Step
    {
        bool dedup;
        bool handed; // a change reaches the daemon
    };
    // The stored setting is already true when the steps begin. Sending true again is no change;
    // false is one; false once more is none; true is a change again. What counts is the difference
    // from the stored file, not from the previous reply.
    for (const Step &step : {Step{true, false}, Step{false, true}, Step{false, false}, Step{true, true}}) {
        // Without this, a change from an earlier step would still be in the list and be counted
        // for the next one.
        sent.clear();
        ASSERT_TRUE(handing.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"), reply(QStringLiteral("rm"), step.dedup)));
        EXPECT_EQ(file("DeduplicationSetting.plist").value(QStringLiteral("deduplicationEnabled")).toBool(), step.dedup);
        if (!step.handed) {
            EXPECT_TRUE(sent.isEmpty()) << step.dedup;
            continue;
        }
        // Exactly one entry has to be there before the first is read, which also rules out a
        // change being handed on twice.
        ASSERT_EQ(sent.size(), 1) << step.dedup;
        EXPECT_EQ(sent.first().toMap(), (QVariantMap{{QStringLiteral("Profile"), QStringLiteral("ann")},
                                                     {QStringLiteral("UserName"), QStringLiteral("acc")},
                                                     {QStringLiteral("Deduplication"), step.dedup},
                                                     {QStringLiteral("DeviceId"), QStringLiteral("dev-9")}}));
    }
}

// The daemon learns of a moved dashboard with the last-login details as
// rewritten; the same address, or a profile of another account, tells it
// nothing.
TEST_F(AccountDetailsOfAProfile, AMovedDashboardIsHandedToTheDaemonWithTheRewrittenLogin)
{
    QList<std::pair<QVariantMap, QString>> moved;
    // The second argument, the receiver of deduplication changes, is left empty; the third
    // receives a moved dashboard.
    KavoraAccountDetailsRefresh handing(QDateTime::currentDateTime(), {},
                                        [&](const QVariantMap &login, const QString &profile) { moved.append({login, profile}); });
    struct Step
    {
        const char *account; // whom the profile is signed in to
        const char *address;
        bool handed;
    };
    // The first rm1 counts as a move because the login files hold no address yet. The second finds
    // rm1 stored, and rm2 differs from it. The last step has a new address too, but the profile is
    // then signed in to another account.
    for (const Step &step : {Step{"acc", "rm1", true}, Step{"acc", "rm1", false}, Step{"acc", "rm2", true},
                             Step{"other", "rm3", false}}) {
        // The files are written for the other account alone. Writing them for acc as well would
        // wipe the address stored by the step before, and the repeated rm1 would look like a move.
        if (QLatin1String(step.account) != QLatin1String("acc"))
            writeLogin(QLatin1String(step.account));
        moved.clear();
        ASSERT_TRUE(handing.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"), reply(QLatin1String(step.address))));
        ASSERT_EQ(moved.size(), step.handed ? 1 : 0) << step.address;
        if (!step.handed)
            continue;
        EXPECT_EQ(moved.first().second, QStringLiteral("ann"));
        EXPECT_EQ(moved.first().first.value(QStringLiteral("remote_manage_server_https")),
                  QStringLiteral("https://") + QLatin1String(step.address));
        EXPECT_EQ(moved.first().first.value(QStringLiteral("KavoraUsername")), QStringLiteral("acc"));
        // The callback's details equal the file on disk, so the login has been rewritten with the
        // new address and kept its user name by the time it is handed over.
        EXPECT_EQ(moved.first().first, PropertyList::readFile(lastLogin()).toMap());
    }
}

// The servers of the answer go into her login details and the account's
// jobs, and from there into the tools' remote arguments: values that are no
// host names keep the stored ones. Each row: the answer's storage server,
// retry server and quota server, and what the files hold after.
TEST_F(AccountDetailsOfAProfile, ServersOfTheAnswerThatAreNoHostNamesKeepTheStoredOnes)
{
    const QString archive = root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist"));
    // A storage server and its retry server are taken together: if either is no host name, both
    // the stored storage server and the stored quota server stay, even though web2.kavora.test is
    // fine by itself. In the last row the quota server alone is at fault, so storage2.kavora.test
    // is stored and web.kavora.test stays. A path after the name, a line break and brackets are
    // what make the values fail.
    const struct
    {
        const char *server, *retryServer, *quotaServer;
        const char *storedServer, *storedQuotaServer;
    } cases[] = {
        {"storage2.kavora.test", "127.0.0.9", "web2.kavora.test", "storage2.kavora.test", "web2.kavora.test"},
        {"storage2.kavora.test::travine/..", "127.0.0.9", "web2.kavora.test", "storage.kavora.test", "web.kavora.test"},
        {"storage2.kavora.test", "127.0.0.9\n--rsh=sh", "web2.kavora.test", "storage.kavora.test", "web.kavora.test"},
        {"storage2.kavora.test", "127.0.0.9", "web2\n[x]", "storage2.kavora.test", "web.kavora.test"},
    };
    for (const auto &row : cases) {
        // The jobs and login files are put back to the same servers for each row, since an
        // accepted row changes them and the next would otherwise start from its result. The job
        // carries the account's name, which ties it to the reply.
        KavoraScheduleItem job;
        job.setKavoraUserName(QStringLiteral("acc"));
        job.setServerName(QStringLiteral("storage.kavora.test"));
        job.setQuotaServerName(QStringLiteral("web.kavora.test"));
        ASSERT_TRUE(KavoraScheduleArchive::write(archive, {job}));
        for (const QString &path : {lastLogin(), login()})
            ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("acc")},
                                                                  {QStringLiteral("serverName"), QStringLiteral("storage.kavora.test")},
                                                                  {QStringLiteral("quotaServername"), QStringLiteral("web.kavora.test")}}));
        // The keys stovasrvr, stovasrvrip and stovawebsrvrip carry the storage, retry and quota
        // server. The call returns true in each row, so a server that isn't taken over doesn't
        // make the reply a refused one.
        ASSERT_TRUE(refresh.updateUserDetails(QStringLiteral("acc"), QStringLiteral("ann"),
                                              {{QStringLiteral("accstat"), QStringLiteral("Y")},
                                               {QStringLiteral("acctype"), QStringLiteral("TRSYNC")},
                                               {QStringLiteral("stovasrvr"), QString::fromUtf8(row.server)},
                                               {QStringLiteral("stovasrvrip"), QString::fromUtf8(row.retryServer)},
                                               {QStringLiteral("stovawebsrvrip"), QString::fromUtf8(row.quotaServer)}}));
        // A failed read becomes an empty list, which the size check below turns into a failure
        // before the first job is touched.
        const QList<KavoraScheduleItem> jobs = KavoraScheduleArchive::read(archive).value_or(QList<KavoraScheduleItem>());
        ASSERT_EQ(jobs.size(), 1);
        EXPECT_EQ(jobs.first().serverName(), QLatin1String(row.storedServer)) << row.server;
        EXPECT_EQ(jobs.first().quotaServername(), QLatin1String(row.storedQuotaServer)) << row.quotaServer;
        // The two login files and the job have to agree; a server stored in one place and not in
        // another would leave them pointing at different hosts.
        for (const QString &path : {lastLogin(), login()}) {
            const QVariantMap values = PropertyList::readFile(path).toMap();
            EXPECT_EQ(values.value(QStringLiteral("serverName")).toString(), QLatin1String(row.storedServer)) << row.server;
            EXPECT_EQ(values.value(QStringLiteral("quotaServername")).toString(), QLatin1String(row.storedQuotaServer))
                << row.quotaServer;
        }
    }
}
