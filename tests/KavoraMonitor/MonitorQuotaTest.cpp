// The monitor's own quota reading through the storage tool: a fake tool in
// the test root records its command line and the password it was handed,
// and answers with the output of each case.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "KavoraMonitor/Quota/KVMonitorQuota.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Drives KVMonitorQuota from outside and watches what it signals, with a shell script in place of
// the storage tool and the test environment's service in place of a private cloud's web server.
// The fixture installs the script; a test then writes login details, puts down the answer the
// script is to give, starts a calculation and spins until a signal lands in an Outcome. Script and
// test talk through files beside the script: the answer and a wait marker go in, the arguments and
// a copy of the password come out. These files stay between runs of one test, so a changed answer
// has to be written over the old one.
class MonitorQuota : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folders come first because QFile creates no parent folders: the script goes into the
        // first, the login details and the stored quota into the other two.
        QDir().mkpath(toolFolder());
        QDir().mkpath(env.home() + QStringLiteral("/.local/share/kavora/acc"));
        QDir().mkpath(env.root.filePath(QStringLiteral("var/lib/kavora/acc")));
        const QString tool = toolFolder() + QStringLiteral("/kavora_ver_001");
        QFile script(tool);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Each argument goes on a line of its own, which is why the tests compare with newlines.
        // The password is copied, with its path and mode, while the script runs, since the file is
        // expected to be gone afterwards. The script ends with 0 even when it wrote to stderr, so
        // an error reaches the monitor by its text alone; without that last line a missing "err"
        // file would make the exit code 1.
        script.write("#!/bin/sh\n"
                     "here=$(dirname \"$0\")\n"
                     "printf '%s\\n' \"$@\" > \"$here/args\"\n"
                     "for a; do case \"$a\" in --password-file=*) f=\"${a#--password-file=}\"; cat \"$f\" > \"$here/password\";"
                     " echo \"$f\" > \"$here/password-path\"; stat -c %a \"$f\" > \"$here/password-mode\";; esac; done\n"
                     "[ -f \"$here/wait\" ] && sleep 2\n"
                     "[ -f \"$here/out\" ] && cat \"$here/out\"\n"
                     "[ -f \"$here/err\" ] && cat \"$here/err\" >&2\n"
                     "exit 0\n");
        // Closing writes out what QFile still buffers, and Linux refuses to run a file that is
        // open for writing.
        script.close();
        // A file made by QFile has no execute permission, so the script could not be started
        // without this.
        ASSERT_EQ(::chmod(QFile::encodeName(tool).constData(), 0755), 0);
    }

    QString toolFolder() const { return env.root.filePath(QStringLiteral("usr/lib/kavora")); }
    QString toolFile(const char *name) const { return toolFolder() + QLatin1Char('/') + QLatin1String(name); }
    // A missing file reads as empty, the same as an empty one. Where it matters whether the script
    // ran at all, the tests ask QFile::exists instead.
    QByteArray read(const char *name) const
    {
        QFile file(toolFile(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Opening for writing cuts the old content off, so a second put replaces the first. Empty
    // content still creates the file, which is enough for "wait", as the script only looks whether
    // it exists. The file is closed on return, before a tool can start.
    void put(const char *name, const QByteArray &content) const
    {
        QFile file(toolFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Writes the details of an account asked through the storage tool; with false the account is
    // of another kind. The password and the key are stored encrypted, while the tests look for
    // their plain text, so the monitor has to decrypt them. An assertion that fails in here ends
    // this helper only, not the test that called it.
    void writeLogin(bool stova = true)
    {
        ASSERT_TRUE(PropertyList::writeFile(
            env.home() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist"),
            QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("ACC")},
                        {QStringLiteral("Username"), QStringLiteral("acc")},
                        {QStringLiteral("EPassword"), KVStringExtensions::encryptedString(QStringLiteral("encoded-pw"))},
                        {QStringLiteral("encpvtkey"), KVStringExtensions::encryptedString(QStringLiteral("the-key"))},
                        {QStringLiteral("isStova"), stova},
                        {QStringLiteral("serverName"), QStringLiteral("storage.kavora.test")}}));
    }

    // The stored numbers count units of 1048576 bytes: 512 becomes 536870912 used and 1024 becomes
    // 1073741824 in total in the expected figures.
    void writeStoredQuota()
    {
        ASSERT_TRUE(PropertyList::writeFile(env.root.filePath(QStringLiteral("var/lib/kavora/acc/UserDetails.plist")),
                                            QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), 1024},
                                                        {QStringLiteral("USEDQUOTASIZE"), 512}}));
    }

    // What a calculation reported: its figures, and its failures.
    struct Outcome
    {
        QList<QVariantMap> finished;
        QStringList failed;
        // Counts either ending, so a wait on it also wakes on a failure and the test can report
        // the wrong ending rather than run into the time-out.
        int count() const { return int(finished.size() + failed.size()); }
    };
    // Has to be called before a calculation starts, because a failure can be signalled before the
    // starting call returns. The lambdas keep a reference to outcome, so it must stay alive while
    // a calculation can still report.
    static void record(KVMonitorQuota &quota, Outcome &outcome)
    {
        QObject::connect(&quota, &KVMonitorQuota::calculationFinished, [&outcome](const QVariantMap &result) { outcome.finished << result; });
        QObject::connect(&quota, &KVMonitorQuota::calculationFailed, [&outcome](const QString &error) { outcome.failed << error; });
    }

    // GoogleTest builds a new fixture for each test, so login details and script files of one test
    // are not seen by the next.
    AppTestEnvironment env;
};

} // namespace

// What the tool says decides the figures: its quota (an element cut over
// two lines read as one), or on any error the daemon's stored figures, or
// nothing at all when it says nothing.
TEST_F(MonitorQuota, TheFiguresComeFromTheToolOrOnAnErrorFromTheStoredQuota)
{
    // A null "used" marks the case that must end in a failure. The figures are compared as text:
    // those of the tool come through as it wrote them, the stored ones with six decimals. An error
    // with nothing stored still finishes, with zeros.
    const struct {
        const char *what;
        QByteArray out;
        QByteArray err;
        bool stored;
        const char *used;
        const char *total;
    } cases[] = {
        {"the tool's figures", "<item quota_used=\"1048576\"\n totalquota=\"5368709120\"/>\n", "", true, "1048576", "5368709120"},
        {"an error falls back to the stored quota", "", "@ERROR: password mismatch\n", true, "536870912.000000", "1073741824.000000"},
        {"an error without a stored quota gives zero", "some error\n", "", false, "0.000000", "0.000000"},
        {"nothing said fails", "", "", true, nullptr, nullptr},
    };
    writeLogin();
    for (const auto &c : cases) {
        // The cases share one test root. Without this the third case would find the file the
        // second one wrote and report 1073741824 in place of zero.
        QFile::remove(env.root.filePath(QStringLiteral("var/lib/kavora/acc/UserDetails.plist")));
        if (c.stored)
            writeStoredQuota();
        // Both files are written in each round, even when empty; otherwise the figures of the
        // first case would still be printed in the later ones.
        put("out", c.out);
        put("err", c.err);
        KVMonitorQuota quota(env.home());
        Outcome outcome;
        record(quota, outcome);
        // True only says that the request was taken; the figures or the failure come later by
        // signal.
        ASSERT_TRUE(quota.calculateQuotaForNormalUserWithUserName(QStringLiteral("acc"))) << c.what;
        ASSERT_TRUE(spinUntil([&] { return outcome.count() > 0; }, 20000)) << c.what;
        EXPECT_FALSE(quota.isQuotaCalculationRunning()) << c.what;
        // A failure carries no figures, so the comparison below is left out for it.
        if (!c.used) {
            EXPECT_EQ(outcome.failed.size(), 1) << c.what;
            continue;
        }
        ASSERT_EQ(outcome.finished.size(), 1) << c.what;
        const QVariantMap result = outcome.finished.first();
        EXPECT_EQ(result.value(QStringLiteral("usedquota")).toString(), QLatin1String(c.used)) << c.what;
        EXPECT_EQ(result.value(QStringLiteral("totalquota")).toString(), QLatin1String(c.total)) << c.what;
    }
}

// The tool gets the password and the key by files only the user reads,
// gone once it ended; its command line, which every user of the computer
// can read, holds neither.
TEST_F(MonitorQuota, ThePasswordAndKeyNeverGoOnTheCommandLine)
{
    writeLogin();
    put("out", "<item quota_used=\"1\" totalquota=\"2\"/>\n");
    KVMonitorQuota quota(env.home());
    Outcome outcome;
    record(quota, outcome);
    ASSERT_TRUE(quota.calculateQuotaForNormalUserWithUserName(QStringLiteral("acc")));
    // Waits for a finished run only, so a failed one shows up here as a time-out after 20 seconds.
    ASSERT_TRUE(spinUntil([&] { return !outcome.finished.isEmpty(); }, 20000));
    const QString arguments = QString::fromUtf8(read("args"));
    EXPECT_FALSE(arguments.contains(QLatin1String("encoded-pw"))) << qPrintable(arguments);
    EXPECT_FALSE(arguments.contains(QLatin1String("the-key"))) << qPrintable(arguments);
    // The order of the first three arguments is fixed, and the slash after the equals sign shows
    // that the password file is given by its absolute path.
    EXPECT_TRUE(arguments.startsWith(QLatin1String("--get-quota\n--timeout=30\n--password-file=/"))) << qPrintable(arguments);
    EXPECT_TRUE(arguments.endsWith(QLatin1String("--port=443\nacc@storage.kavora.test::home/\n"))) << qPrintable(arguments);
    EXPECT_EQ(read("password"), QByteArray("encoded-pw"));
    // Mode 600 lets the owner read and write and nobody else. stat ends its output with a newline,
    // hence the trimming.
    EXPECT_EQ(read("password-mode").trimmed(), QByteArray("600"));
    // The path comes from the script's note of it. An empty path would pass too, so it is the
    // password check above that shows a file was really handed over.
    EXPECT_FALSE(QFile::exists(QString::fromUtf8(read("password-path").trimmed()))) << "the secret goes with the run";
}

// One calculation at a time; missing login details refuse the request but
// leave nothing running, so the next one, with the details, goes ahead;
// an account that is not a storage-service account fails at once.
TEST_F(MonitorQuota, OneRunAtATimeAndMissingDetailsBlockNothing)
{
    KVMonitorQuota quota(env.home());
    Outcome outcome;
    record(quota, outcome);
    // No login details have been written yet. The refusal is told by the return value alone: the
    // single failure counted further down leaves no room for a signal from this call.
    EXPECT_FALSE(quota.calculateQuotaForNormalUserWithUserName(QStringLiteral("acc")));
    EXPECT_FALSE(quota.isQuotaCalculationRunning());

    writeLogin(false);
    // The request is taken although this account cannot be counted, and the failure is there as
    // soon as the call returns, without spinning the event loop.
    EXPECT_TRUE(quota.calculateQuotaForNormalUserWithUserName(QStringLiteral("acc")));
    EXPECT_EQ(outcome.failed.size(), 1);
    // The script writes "args" on each run, so its absence shows that the tool was not started.
    // This has to be checked before the run below creates the file.
    EXPECT_FALSE(QFile::exists(toolFile("args"))) << "no tool for an account of another kind";

    writeLogin();
    // Holds the script for two seconds, so that the second request surely meets a calculation
    // still running.
    put("wait", "");
    put("out", "<item quota_used=\"1\" totalquota=\"2\"/>\n");
    ASSERT_TRUE(quota.calculateQuotaForNormalUserWithUserName(QStringLiteral("acc")));
    EXPECT_TRUE(quota.isQuotaCalculationRunning());
    EXPECT_FALSE(quota.calculateQuotaForNormalUserWithUserName(QStringLiteral("acc")));
    ASSERT_TRUE(spinUntil([&] { return !outcome.finished.isEmpty(); }, 20000));
    EXPECT_EQ(outcome.finished.size(), 1);
}

// A private-cloud account is asked through its storage web server, at the
// address its details map the web host to; the password goes in the
// request's body. A refused request fails with the web request's word.
TEST_F(MonitorQuota, APrivateCloudAccountIsAskedThroughItsWebServer)
{
    QString error;
    // Used equals quota, which makes the 100 % that the used-up signal needs. 2147483648 is one
    // more than a 32-bit int can hold, so the figures must also pass through without being cut to
    // that size.
    ASSERT_TRUE(env.startService({{QStringLiteral("acc"), QJsonObject{{QStringLiteral("password"), QStringLiteral("pw1")},
                                                                       {QStringLiteral("server"), QStringLiteral("storage.kavora.test")},
                                                                       {QStringLiteral("quotaBytes"), qint64(2147483648)},
                                                                       {QStringLiteral("usedBytes"), qint64(2147483648)}}}},
                                 &error))
        << qPrintable(error);
    // Here the password is stored under "Password", not "EPassword" as for the tool. Only
    // "stovawebsrvrport" names the port the test service listens on; the other port is a different
    // number, so taking the wrong one would not reach it.
    const auto login = [&](const QString &password) {
        ASSERT_TRUE(PropertyList::writeFile(
            env.home() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist"),
            QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("ACC")},
                        {QStringLiteral("Password"), KVStringExtensions::encryptedString(password)},
                        {QStringLiteral("isStova"), true},
                        {QStringLiteral("webServerName"), QStringLiteral("10.20.30.40")},
                        {QStringLiteral("10.20.30.40"), QStringLiteral("127.0.0.1")},
                        {QStringLiteral("stovasrvrport"), QStringLiteral("4437")},
                        {QStringLiteral("stovawebsrvrport"), QString::number(env.servicePort())}}));
    };
    login(QStringLiteral("pw1"));
    KVMonitorQuota quota(env.home());
    Outcome outcome;
    record(quota, outcome);
    QList<QVariantMap> usedUp;
    QObject::connect(&quota, &KVMonitorQuota::quotaUsedUpAfterSignIn, [&](const QVariantMap &result) { usedUp << result; });
    // Set before the start, as it is the next result that is judged as the one after a sign-in.
    quota.setQuotaCaculationInitiatedFromLogin(true);
    ASSERT_TRUE(quota.calculateQuota(QStringLiteral("acc")));
    EXPECT_FALSE(quota.calculateQuota(QStringLiteral("acc"))) << "one calculation at a time";
    ASSERT_TRUE(spinUntil([&] { return outcome.count() > 0; }, 20000));
    ASSERT_EQ(outcome.finished.size(), 1) << qPrintable(outcome.failed.join('|'));
    EXPECT_EQ(outcome.finished.first().value(QStringLiteral("totalquota")).toString(), QStringLiteral("2147483648"));
    EXPECT_EQ(outcome.finished.first().value(QStringLiteral("usedquota")).toString(), QStringLiteral("2147483648"));
    EXPECT_EQ(usedUp.size(), 1) << "all of it used, after a sign-in";
    EXPECT_FALSE(QFile::exists(toolFile("args"))) << "the storage tool is not run for a private cloud";
    const QList<QJsonObject> requests = env.serviceRequests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last().value(QStringLiteral("path")).toString(), QStringLiteral("/stova/getAccountQuota"));
    EXPECT_EQ(requests.last().value(QStringLiteral("form")).toObject().value(QStringLiteral("uid")).toString(), QStringLiteral("acc"));
    EXPECT_TRUE(requests.last().value(QStringLiteral("query")).toObject().isEmpty()) << "nothing in the address";

    // A second count offers nothing more; a refused one fails.
    ASSERT_TRUE(quota.calculateQuota(QStringLiteral("acc")));
    // The outcome keeps what earlier runs reported, so each wait asks for one more than the last.
    ASSERT_TRUE(spinUntil([&] { return outcome.count() > 1; }, 20000));
    EXPECT_EQ(usedUp.size(), 1);
    // The same quota object meets the new password, which shows that the details are read again
    // for each request and not kept from the first.
    login(QStringLiteral("wrong"));
    ASSERT_TRUE(quota.calculateQuota(QStringLiteral("acc")));
    ASSERT_TRUE(spinUntil([&] { return outcome.count() > 2; }, 20000));
    // Comparing the whole list also shows that the two earlier counts did not fail.
    EXPECT_EQ(outcome.failed, QStringList{QStringLiteral("EmailValidationFailure")});
    EXPECT_FALSE(quota.isQuotaCalculationRunning());
}

// The quota is used up at 100 % of a limit, rounded; without a limit never.
TEST_F(MonitorQuota, IsUsedUpAtAHundredPercentOfALimit)
{
    // 1000 of 1004 is 99.6 %, which rounds to 100 and counts as used up; 994 of 1000 is 99.4 %,
    // which rounds to 99 and does not. A total of zero means no limit, whatever is used.
    const struct
    {
        double used;
        double total;
        bool usedUp;
    } cases[] = {{100, 100, true}, {1000, 1004, true}, {994, 1000, false}, {5, 0, false}, {0, 0, false}, {200, 100, true}};
    for (const auto &c : cases)
        EXPECT_EQ(KVMonitorQuota::isUsedUp({{QStringLiteral("usedquota"), c.used}, {QStringLiteral("totalquota"), c.total}}), c.usedUp)
            << c.used << " of " << c.total;
}

// The tool's answer after a sign-in that finds the storage used up says so
// once; the stored figures the tool falls back to on an error too.
TEST_F(MonitorQuota, TheFirstCountAfterASignInTellsAUsedUpQuotaOnce)
{
    writeLogin();
    KVMonitorQuota quota(env.home());
    Outcome outcome;
    record(quota, outcome);
    int usedUp = 0;
    QObject::connect(&quota, &KVMonitorQuota::quotaUsedUpAfterSignIn, [&] { ++usedUp; });
    put("out", "<item quota_used=\"5368709120\" totalquota=\"5368709120\"/>\n");
    ASSERT_TRUE(quota.calculateQuotaForNormalUserWithUserName(QStringLiteral("acc")));
    ASSERT_TRUE(spinUntil([&] { return outcome.count() == 1; }, 20000));
    EXPECT_EQ(usedUp, 0) << "no sign-in came before it";
    quota.setQuotaCaculationInitiatedFromLogin(true);
    ASSERT_TRUE(quota.calculateQuotaForNormalUserWithUserName(QStringLiteral("acc")));
    ASSERT_TRUE(spinUntil([&] { return outcome.count() == 2; }, 20000));
    EXPECT_EQ(usedUp, 1);
    // The sign-in mark is not set again here, so the unchanged count of one shows that the run
    // before used it up.
    ASSERT_TRUE(quota.calculateQuotaForNormalUserWithUserName(QStringLiteral("acc")));
    ASSERT_TRUE(spinUntil([&] { return outcome.count() == 3; }, 20000));
    EXPECT_EQ(usedUp, 1) << "once";

    // Equal stored figures make 100 % again, this time by way of the daemon's file.
    ASSERT_TRUE(PropertyList::writeFile(env.root.filePath(QStringLiteral("var/lib/kavora/acc/UserDetails.plist")),
                                        QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), 1024}, {QStringLiteral("USEDQUOTASIZE"), 1024}}));
    // The earlier answer has to be emptied, or the script would print the tool's figures along
    // with the error.
    put("out", "");
    put("err", "@ERROR: connection refused\n");
    // The mark was spent by the second run, so it has to be set anew for the fallback to be judged
    // as a first count.
    quota.setQuotaCaculationInitiatedFromLogin(true);
    ASSERT_TRUE(quota.calculateQuotaForNormalUserWithUserName(QStringLiteral("acc")));
    ASSERT_TRUE(spinUntil([&] { return outcome.count() == 4; }, 20000));
    EXPECT_EQ(usedUp, 2) << "by the stored figures";
}
