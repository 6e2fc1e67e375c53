// What the account's answers make the cycle do, and the wait for its
// details: one wait at a time, and a start-over asked holds until the
// details come.
#include "KavoraSync/Engine/SyncAccountReactions.h"
#include "KavoraSync/Transfer/StovaBackupManager.h"
#include "Platform/PropertyList.h"

#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Reaction = SyncAccountReactions::Reaction;

// The cycle as the reactions see it: what they asked of it, in order, and
// the work they left for later, run by the test when it chooses.
class RecordingCycle : public SyncAccountReactions::Cycle
{
public:
    void disableSync(const QString &toolTip, const QString &notice, const QList<int> &types, const QString &text) override
    {
        QStringList codes;
        for (const int type : types)
            codes << QString::number(type);
        calls << QStringLiteral("disable %1 %2 %3 %4").arg(toolTip, notice, codes.join(QLatin1Char(',')), text);
        disabled = true;
    }
    bool isSyncDisabled() const override { return disabled; }
    void setMonitorToolTip(const QString &id) override { calls << QStringLiteral("tooltip ") + id; }
    void showDesktopPushNotification(const QString &id) override { calls << QStringLiteral("notice ") + id; }
    void sendToMonitor(const QString &payload, int type) override { calls << QStringLiteral("%1 %2").arg(type).arg(payload); }
    void takeServer(const QString &server) override { calls << QStringLiteral("server ") + server; }
    void quotaFull(bool full) override { calls << (full ? QStringLiteral("quota full") : QStringLiteral("quota free")); }
    void after(int ms, std::function<void()> work) override { later.emplace_back(ms, std::move(work)); }

    // Runs the oldest work left for later; its wait, or -1 when none was left.
    int runLater()
    {
        if (later.empty())
            return -1;
        auto [ms, work] = std::move(later.front());
        later.erase(later.begin());
        work();
        return ms;
    }

    QStringList calls;
    bool disabled = false;
    std::vector<std::pair<int, std::function<void()>>> later;
};

QVariantMap detailsReply(const QString &server)
{
    return {{QStringLiteral("message"), QStringLiteral("SUCCESS")}, {QStringLiteral("stovasrvr"), server},
            {QStringLiteral("stovasrvrip"), QStringLiteral("127.0.0.9")}, {QStringLiteral("stovawebsrvr"), QStringLiteral("web.example")}};
}

TEST(SyncAccountReactions, ErrorTextsAndTransferCodesGiveTheirReaction)
{
    const struct
    {
        const char *text;
        Reaction expected;
    } texts[] = {
        {"@ERROR: password mismatch", Reaction::PasswordChanged},
        {"@ERROR: account has been cancelled", Reaction::AccountCancelled},
        {"@ERROR: account has been expired", Reaction::AccountCancelled},
        {"@ERROR: account has been cancelled; password mismatch", Reaction::PasswordChanged},
        // A quick run does not rest the cycle: its pass tries again.
        {"@ERROR: account is under maintenance", Reaction::None},
        {"@ERROR: account has been blocked", Reaction::None},
        {"kvstova error: timeout", Reaction::None},
        {"", Reaction::None},
    };
    for (const auto &c : texts)
        EXPECT_EQ(SyncAccountReactions::toErrorText(QString::fromUtf8(c.text)), c.expected) << c.text;

    const struct
    {
        int code;
        Reaction expected;
    } codes[] = {
        {StovaBackupManager::Maintenance, Reaction::WaitForAccount},
        {StovaBackupManager::Blocked, Reaction::WaitForAccount},
        {StovaBackupManager::AccountEnded, Reaction::AccountCancelled},
        {StovaBackupManager::PasswordMismatch, Reaction::PasswordChanged},
        {StovaBackupManager::ProtocolMismatch, Reaction::None},
        {StovaBackupManager::NoError, Reaction::None},
    };
    for (const auto &c : codes)
        EXPECT_EQ(SyncAccountReactions::toTransferError(c.code), c.expected) << c.code;
}

TEST(SyncAccountReactions, OneWaitAtATimeAndAStartOverHoldsUntilTheDetailsCome)
{
    // Steps: 'w' wait, 'r' wait to start over, 'e' the details did not
    // come, 'd' the details are in. Each step's answer: '1' / '0' for what
    // it returns ('-' for 'e'), then whether the cycle waits afterwards.
    const struct
    {
        const char *row;
        const char *steps;
        const char *answers;
    } cases[] = {
        {"a wait ends when the details are in", "wd", "1100"},
        {"a second wait while one goes is refused", "wwd", "110100"},
        {"a start-over keeps the wait until the process starts over", "rd", "1111"},
        {"a start-over asked during a plain wait is refused", "wrd", "110100"},
        {"a start-over whose details never came holds at the next wait", "rewd", "11-01111"},
        {"a plain wait after the details came starts nothing over", "rdewd", "1111-01100"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        RecordingCycle cycle;
        SyncAccountReactions reactions(cycle);
        EXPECT_FALSE(reactions.isWaiting());
        const std::string steps = c.steps;
        const std::string answers = c.answers;
        ASSERT_EQ(answers.size(), steps.size() * 2);
        for (size_t i = 0; i < steps.size(); ++i) {
            bool answer = false;
            switch (steps[i]) {
            case 'w': answer = reactions.beginWait(false); break;
            case 'r': answer = reactions.beginWait(true); break;
            case 'd': answer = reactions.detailsIn(); break;
            case 'e': reactions.endWait(); break;
            }
            if (answers[2 * i] != '-')
                EXPECT_EQ(answer, answers[2 * i] == '1') << "step " << i << " " << steps[i];
            EXPECT_EQ(reactions.isWaiting(), answers[2 * i + 1] == '1') << "step " << i << " " << steps[i];
        }
    }
}

// What the account's answers end in, as the cycle hears it.
TEST(SyncAccountReactions, EachAnswerOfTheAccountReachesTheCycleAsItsReaction)
{
    const struct
    {
        const char *row;
        std::function<void(SyncAccountReactions &)> answer;
        QStringList calls;
        bool rests = false; // the cycle waits for the account
    } cases[] = {
        {"a password changed on the web ends sync", [](SyncAccountReactions &r) { r.reactToAccountError(QStringLiteral("@ERROR: password mismatch")); },
         {QStringLiteral("disable  N1012 509 ")}},
        {"a cancelled account ends sync with its reason",
         [](SyncAccountReactions &r) { r.reactToAccountError(QStringLiteral("@ERROR: account has been cancelled")); },
         {QStringLiteral("disable T1018 N1023 507 The account has been cancelled")}},
        {"another failure changes nothing", [](SyncAccountReactions &r) { r.reactToAccountError(QStringLiteral("kvstova error: timeout")); }, {}},
        {"a transfer that met maintenance names it and rests",
         [](SyncAccountReactions &r) { r.transferFailed(StovaBackupManager::Maintenance); }, {QStringLiteral("tooltip T1017")}, true},
        {"a transfer that met a blocked account names it and rests",
         [](SyncAccountReactions &r) { r.transferFailed(StovaBackupManager::Blocked); }, {QStringLiteral("tooltip T1022")}, true},
        {"a transfer that met the account's end",
         [](SyncAccountReactions &r) { r.transferFailed(StovaBackupManager::AccountEnded); },
         {QStringLiteral("tooltip T1018"), QStringLiteral("disable T1018 N1023 507 The account has been cancelled")}},
        {"a transfer refused for the password", [](SyncAccountReactions &r) { r.transferFailed(StovaBackupManager::PasswordMismatch); },
         {QStringLiteral("disable  N1012 509 ")}},
        {"a transfer failed otherwise", [](SyncAccountReactions &r) { r.transferFailed(StovaBackupManager::ProtocolMismatch); }, {}},
        {"the computer unlinked on the web", [](SyncAccountReactions &r) { r.reportComputerUnlinked(); },
         {QStringLiteral("tooltip T1019"), QStringLiteral("notice N1022"),
          QStringLiteral("501 This computer is no longer linked to Devar Ereze"), QStringLiteral("507 Device is in Unlinked State")}},
    };
    for (const auto &c : cases) {
        RecordingCycle cycle;
        SyncAccountReactions reactions(cycle);
        c.answer(reactions);
        EXPECT_EQ(cycle.calls, c.calls) << c.row;
        EXPECT_EQ(reactions.isWaiting(), c.rests) << c.row;
        EXPECT_EQ(cycle.later.size(), c.rests ? 1u : 0u) << c.row;
    }
}

// Under maintenance the cycle rests for the wait, then the details are
// asked for: stored, every runner takes their server; without them the
// cycle rests once more and goes on. A listing's request starts the
// process over once the details are stored.
TEST(SyncAccountReactions, TheDetailsAskedAfterTheWaitSendTheRunnersToTheirServerOrStartOver)
{
    const struct
    {
        const char *row;
        bool fromListing;
        QVariantMap reply;
        QStringList calls;
        bool waitsAfterReply;
        bool restarts;
    } cases[] = {
        {"maintenance, details stored", false, detailsReply(QStringLiteral("s2.example")), {QStringLiteral("server s2.example")}, false, false},
        {"maintenance, no details", false, {{QStringLiteral("message"), QStringLiteral("FAILURE")}}, {}, true, false},
        {"a listing's request, details stored", true, detailsReply(QStringLiteral("s3.example")), {QStringLiteral("server s3.example")}, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        QTemporaryDir dir;
        const QString syncDetails = dir.filePath(QStringLiteral("SyncDetails.plist"));
        const QString loginDetails = dir.filePath(QStringLiteral("Login/LoginDetails.plist"));
        ASSERT_TRUE(PropertyList::writeFile(syncDetails, QVariantMap{{QStringLiteral("KavoraSync username"), QStringLiteral("syncer")}}));
        RecordingCycle cycle;
        SyncAccountReactions reactions(cycle);
        reactions.setUp({QStringLiteral("syncer"), syncDetails, loginDetails, 1200, 600});
        int requests = 0;
        reactions.setDetailsRequester([&] { ++requests; return c.reply; });
        int restarts = 0;
        reactions.setRestart([&] { ++restarts; });

        if (c.fromListing)
            reactions.PerformLoginAgainDueToAccountMaintanence();
        else
            reactions.HandleAccountUnderMaintainence();
        EXPECT_TRUE(reactions.isWaiting());
        EXPECT_EQ(requests, 0) << "the request waits for the listing's end or the maintenance wait";
        // A second reaction while one waits adds nothing.
        reactions.HandleAccountUnderMaintainence();
        ASSERT_EQ(cycle.later.size(), 1u);
        EXPECT_EQ(cycle.runLater(), c.fromListing ? 0 : 1200);
        EXPECT_EQ(requests, 1);
        EXPECT_EQ(cycle.calls, c.calls);
        EXPECT_EQ(reactions.isWaiting(), c.waitsAfterReply);
        const QVariantMap stored = PropertyList::readFile(syncDetails).toMap();
        if (!c.calls.isEmpty()) {
            EXPECT_EQ(stored.value(QStringLiteral("stovaserver")).toString(), c.calls.first().section(QLatin1Char(' '), 1));
            EXPECT_EQ(PropertyList::readFile(loginDetails).toMap().value(QStringLiteral("UserAtServer")),
                      stored.value(QStringLiteral("UserAtServer")));
        } else {
            EXPECT_FALSE(stored.contains(QStringLiteral("stovaserver")));
        }
        // What is left: the rest after no answer (1200) or the start-over (600).
        const int left = cycle.runLater();
        EXPECT_EQ(left, c.restarts ? 600 : c.waitsAfterReply ? 1200 : -1);
        EXPECT_EQ(restarts, c.restarts ? 1 : 0);
        if (!c.restarts)
            EXPECT_FALSE(reactions.isWaiting()) << "sync goes on";
    }
}

// A run that lost its connection asks for the server address alone: the
// server it names (its address when that is more than one character) sends
// the runners there and is kept for the next start, by name and address,
// with the web server kept before; a refusal or no answer keeps the runners
// where they are and the files as they were.
TEST(SyncAccountReactions, TheServerAddressAskedAfterALostConnectionSendsTheRunnersThere)
{
    const auto reply = [](const char *message, const char *name, const char *address) {
        QVariantMap map{{QStringLiteral("message"), QString::fromUtf8(message)}};
        if (name)
            map.insert(QStringLiteral("cmdUtilityServer"), QString::fromUtf8(name));
        if (address)
            map.insert(QStringLiteral("cmdUtilityServerIP"), QString::fromUtf8(address));
        return map;
    };
    const struct
    {
        const char *row;
        QVariantMap reply;
        const char *server;   // the runners' server; "" when they keep theirs
        const char *kept;     // the name kept for the next start
        const char *keptIP;
    } cases[] = {
        {"the address serves", reply("SUCCESS", "s4.example", "127.0.0.4"), "127.0.0.4", "s4.example", "127.0.0.4"},
        {"a one-character address gives the name", reply("success", "s5.example", "x"), "s5.example", "s5.example", ""},
        {"no address gives the name", reply("SUCCESS", "s6.example", nullptr), "s6.example", "s6.example", ""},
        {"an address alone", reply("SUCCESS", nullptr, "127.0.0.7"), "127.0.0.7", "127.0.0.7", "127.0.0.7"},
        // A value that would read as a runner's option, a user at a host, a
        // second argument or a path never reaches the runners nor the files.
        {"an address that reads as an option gives the name", reply("SUCCESS", "s9.example", "-e sh"), "s9.example", "s9.example", ""},
        {"an address with a user gives the name", reply("SUCCESS", "s9.example", "root@127.0.0.9"), "s9.example", "s9.example", ""},
        {"an address that is a path gives the name", reply("SUCCESS", "s9.example", "/etc/passwd"), "s9.example", "s9.example", ""},
        {"a name with a space beside a sound address", reply("SUCCESS", "s9.example --rsh=sh", "127.0.0.9"), "127.0.0.9", "127.0.0.9", "127.0.0.9"},
        {"neither passes", reply("SUCCESS", "--server", "a b"), "", "", ""},
        {"a name with a path and no address", reply("SUCCESS", "../host", nullptr), "", "", ""},
        {"a refusal", reply("FAILURE", "s8.example", "127.0.0.8"), "", "", ""},
        {"a success that names no server", reply("SUCCESS", nullptr, nullptr), "", "", ""},
        {"no answer", QVariantMap(), "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        QTemporaryDir dir;
        const QString syncDetails = dir.filePath(QStringLiteral("SyncDetails.plist"));
        const QString loginDetails = dir.filePath(QStringLiteral("Login/LoginDetails.plist"));
        const QVariantMap before{{QStringLiteral("KavoraSync username"), QStringLiteral("syncer")},
                                 {QStringLiteral("stovaserver"), QStringLiteral("old.example")},
                                 {QStringLiteral("stovawebserver"), QStringLiteral("web.example")}};
        ASSERT_TRUE(PropertyList::writeFile(syncDetails, before));
        RecordingCycle cycle;
        SyncAccountReactions reactions(cycle);
        reactions.setUp({QStringLiteral("syncer"), syncDetails, loginDetails, 1200, 600});
        int requests = 0;
        reactions.setServerAddressRequester([&] { ++requests; return c.reply; });
        reactions.setDetailsRequester([] {
            ADD_FAILURE() << "a lost connection asks for the server address, not the whole details";
            return QVariantMap();
        });

        reactions.askServerAddress();
        EXPECT_EQ(requests, 1);
        const QString server = QString::fromUtf8(c.server);
        EXPECT_EQ(cycle.calls, server.isEmpty() ? QStringList() : QStringList{QStringLiteral("server ") + server});
        EXPECT_FALSE(reactions.isWaiting()) << "sync does not rest for it";
        EXPECT_TRUE(cycle.later.empty());
        const QVariantMap stored = PropertyList::readFile(syncDetails).toMap();
        if (server.isEmpty()) {
            EXPECT_EQ(stored, before);
            EXPECT_FALSE(QFileInfo::exists(loginDetails));
            continue;
        }
        const QString kept = QString::fromUtf8(c.kept);
        EXPECT_EQ(stored.value(QStringLiteral("stovaserver")).toString(), kept);
        EXPECT_EQ(stored.value(QStringLiteral("IP")).toString(), QString::fromUtf8(c.keptIP));
        EXPECT_EQ(stored.value(QStringLiteral("UserAtServer")).toString(), QStringLiteral("syncer@%1::travine").arg(kept));
        EXPECT_EQ(stored.value(QStringLiteral("stovawebserver")).toString(), QStringLiteral("web.example"));
        const QVariantMap login = PropertyList::readFile(loginDetails).toMap();
        EXPECT_EQ(login.value(QStringLiteral("serverName")).toString(), server);
        EXPECT_EQ(login.value(QStringLiteral("stovaserver")).toString(), kept);
    }
}

// Details that come after sync ended are not stored: the account's files
// are gone with it.
TEST(SyncAccountReactions, DetailsAfterSyncEndedAreNotStoredAndTheWaitEnds)
{
    QTemporaryDir dir;
    const QString syncDetails = dir.filePath(QStringLiteral("SyncDetails.plist"));
    ASSERT_TRUE(PropertyList::writeFile(syncDetails, QVariantMap{{QStringLiteral("KavoraSync username"), QStringLiteral("syncer")}}));
    RecordingCycle cycle;
    SyncAccountReactions reactions(cycle);
    reactions.setUp({QStringLiteral("syncer"), syncDetails, dir.filePath(QStringLiteral("Login.plist")), 1200, 600});
    ASSERT_TRUE(reactions.beginWait(false));
    cycle.disabled = true;
    reactions.didScriptControllerFinishedSuccessfully(detailsReply(QStringLiteral("s2.example")));
    EXPECT_FALSE(reactions.isWaiting());
    EXPECT_TRUE(cycle.calls.isEmpty()) << cycle.calls.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(PropertyList::readFile(syncDetails).toMap().contains(QStringLiteral("stovaserver")));
}

// The cycle hears when the account's quota became full (at each full
// reading, so its status says so again) and once when it is not any more.
TEST(SyncAccountReactions, TheQuotaReadingsTellTheCycleWhenTheAccountFillsAndFreesUp)
{
    RecordingCycle cycle;
    SyncAccountReactions reactions(cycle);
    const struct
    {
        qint64 used, total;
        const char *heard;
        bool full;
    } readings[] = {
        {10, 100, "", false},
        {0, 0, "", false},           // no reading
        {100, 100, "quota full", true},
        {120, 100, "quota full", true},
        {100, -1, "", true},         // no reading: the state holds
        {20, 100, "quota free", false},
        {30, 100, "", false},
    };
    for (const auto &r : readings) {
        cycle.calls.clear();
        reactions.quotaRead(r.used, r.total);
        EXPECT_EQ(cycle.calls.join(QLatin1Char('|')), QString::fromUtf8(r.heard)) << r.used << " of " << r.total;
        EXPECT_EQ(reactions.isQuotaFull(), r.full) << r.used << " of " << r.total;
    }
}

} // namespace
