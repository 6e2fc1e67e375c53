// The two-engine transfer manager: its arithmetic of progress, speed and time
// left, how it reads the tool's error texts, and what a run of a tool that
// fails in a given way ends as (retries, account failures, cancel).
#include "KavoraSync/Transfer/StovaBackupManager.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

using Outcome = StovaBackupManager::Outcome;

TEST(SyncTransferArithmetic, PercentageOfTheOperation)
{
    const struct
    {
        double done, total, percent;
    } cases[] = {
        {0, 0, 0},        // no total known yet
        {500, 0, 0},
        {0, 1000, 0},
        {250, 1000, 25},
        {996, 1000, 99},  // just short of all is never shown as all
        {1000, 1000, 100},
        {5000, 1000, 100}, // more sent than planned (a retried list) stays at all
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(StovaBackupManager::percentage(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST(SyncTransferArithmetic, TimeLeftFromTheRateSoFar)
{
    const struct
    {
        qint64 elapsed;
        double remaining, done;
        qint64 seconds;
    } cases[] = {
        {10, 1000, 1000, 10},
        {60, 3000, 1000, 180},
        {1, 0, 1000, 5},      // nothing left: below a second
        {10, 1000, 0, 5},     // nothing done yet
        {1, 1, 1000000, 5},   // a fraction of a second
        {1, 43200, 1, 43200}, // the longest figure still shown as computed
    };
    for (const auto &c : cases)
        EXPECT_EQ(StovaBackupManager::calculateEstimatedTime(c.elapsed, c.remaining, c.done), c.seconds)
            << c.elapsed << " " << c.remaining << " " << c.done;
    for (int i = 0; i < 50; ++i) {
        const qint64 longer = StovaBackupManager::calculateEstimatedTime(1, 50000, 1);
        EXPECT_GE(longer, 28800);
        EXPECT_LT(longer, 43200);
    }
}

// Readings of a run, each the rate of one progress line and the kind of
// transfer it was taken on.
QList<FileTransferRateData> readings(const QStringList &rates)
{
    QList<FileTransferRateData> taken;
    for (const QString &rate : rates)
        taken.append(FileTransferRateData(QStringLiteral("FULL"), rate));
    return taken;
}

TEST(SyncTransferArithmetic, AverageSpeedOfTheLastTenReadings)
{
    const QStringList tenMegabytes(10, QStringLiteral("1.00MB/s"));
    const struct
    {
        QStringList rates;
        double bytesPerSecond;
    } cases[] = {
        {{}, 51200},
        {tenMegabytes, 1048576},
        {{QStringLiteral("10kB/s")}, 1024},
        {{QStringLiteral("2GB/s"), QStringLiteral("0.5 MB/s")}, (2.0 * 1073741824 + 524288) / 10},
        {{QStringLiteral("2048")}, 204.8},            // bytes a second, as they stand
        {{QStringLiteral("0kB/s"), QString()}, 51200}, // nothing measured yet
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(StovaBackupManager::calulateAverageTransferSpeed(readings(c.rates)), c.bytesPerSecond)
            << c.rates.join(' ').toStdString();
}

TEST(SyncToolErrorTexts, ReasonShownForATextFirstMatchWins)
{
    const struct
    {
        const char *text;
        const char *reason;
    } cases[] = {
        {"rsync: read error: Device is not connected", "Reason: Device is not connected"},
        {"WARNING: a failed verification -- update retained (will try again).", "Reason: update retained"},
        {"kvstova: syntax or usage error (code 1)",
         "Unable to proceed. Reason : Command compatibility issue with syntax error."},
        {"syntax or usage error", "Reason: Internal Error"},
        {"IOERROR: [/a], : No such file or directory (2)", "Reason : No such file or directory"},
        {"IOERROR: [/a], : Permission denied (13)", "Reason: permission denied"},
        {"PERMISSION DENIED and no such file or directory", "Reason : No such file or directory"},
        {"File name too long", "Reason: File path too long"},
        {"[skipped-over limit] /a", "Reason: Quota exceeded. For further backups, upgrade your account"},
        {"mount device busy", "Reason: Read error, file possibly open for access"},
        {"No space left on device", "Reason: Not enough free space on device"},
        {"@ERROR: account has been expired", "Error: Account has been expired"},
        {"@ERROR: password mismatch", "Error: Password Mismatch"},
        {"error in file write for [/a]", "Reason: error in file write"},
        {"kvstova error: some files could not be transferred (code 23)", "Error: some files could not be transferred"},
        {"", "Reason: Internal Error"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StovaBackupManager::getErrorDescription(QLatin1String(c.text)), QLatin1String(c.reason)) << c.text;
}

TEST(SyncToolErrorTexts, FilesAndReasonsOfErrorLines)
{
    using FE = StovaBackupManager::FileError;
    const struct
    {
        const char *text;
        QList<FE> errors;
    } cases[] = {
        // No space is put after "Reason:".
        {"IOERROR: [/a b/c.txt], : Permission denied (13)", {{"/a b/c.txt", "Reason: Permission denied (13)"}}},
        {"SFERROR: [/x] (in travine), Reason: Checksum mismatch", {{"/x", "Reason: Checksum mismatch"}}},
        {"IOERROR: [/y], vanished", {{"/y", "Reason:vanished"}}},
        // A later line for the same file replaces the earlier reason.
        {"IOERROR: [/a], : one\nIOERROR: [/a], : two", {{"/a", "Reason: two"}}},
        // From a file-write line on, every line is read, path second.
        {"error in file write: No space left on device for [/big1]\nwrite stopped for [/big2]",
         {{"/big1", "Reason:error in file write: No space left on device "},
          {"/big2", "Reason:write stopped "}}},
        {"kvstova error: some files could not be transferred (code 23)", {}},
        {"IOERROR without brackets, : reason", {}},
        {"WARNING: IOERROR: [/not at the start], : x", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StovaBackupManager::fileErrors(QLatin1String(c.text)), c.errors) << c.text;

    EXPECT_EQ(StovaBackupManager::updateVerificationFailed(
                  QStringLiteral("WARNING: one.txt failed verification -- update retained (will try again).")),
              QStringLiteral("one.txt"));
    EXPECT_TRUE(StovaBackupManager::updateVerificationFailed(QStringLiteral("one.txt failed verification -- update"))
                    .isEmpty());
}

// A tool that behaves, run after run, as its plan says: each plan line is
// the shell commands of one run (the last line serves every later run). The
// commands see $errors, $output and $list (from the command line or, as the
// storage tool reads them, its argument file), and "finished" reports every
// file of the list transferred.
class PlannedTool
{
public:
    explicit PlannedTool(const QStringList &plan)
    {
        QString cases;
        for (int i = 0; i < plan.size(); ++i)
            cases += QStringLiteral("%1) %2 ;;\n").arg(i == plan.size() - 1 ? QStringLiteral("*") : QString::number(i), plan.at(i));
        QFile script(tool());
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral(
                         "#!/bin/sh\n"
                         "take() { case \"$1\" in --e=*) errors=\"${1#--e=}\";; --o=*) output=\"${1#--o=}\";; "
                         "--files-from=*) list=\"${1#--files-from=}\";; --utf8-cmd=*) "
                         "while IFS= read -r l || [ -n \"$l\" ]; do take \"$l\"; done < \"${1#--utf8-cmd=}\";; esac; }\n"
                         "for arg in \"$@\"; do take \"$arg\"; done\n"
                         "runs='%1'\n"
                         "n=$(cat \"$runs\" 2>/dev/null | wc -l)\n"
                         "echo run >> \"$runs\"\n"
                         "finished() { while IFS= read -r f || [ -n \"$f\" ]; do printf '<item offset=\"1\" size=\"1\" "
                         "tottrf_sz=\"1\" tot_sz=\"1\" cum_size=\"0\" per=\"100\" rate_trf=\"1.00kB/s\" remain_time=\"0\" "
                         "trf_type=\"FULL\" fname=\"%s\" file_ver=\"1\"/>\\n' \"$f\" >> \"$output\"; done < \"$list\"; }\n"
                         "case \"$n\" in\n%2esac\n")
                         .arg(mDir.filePath(QStringLiteral("runs")), cases)
                         .toUtf8());
        script.close();
        QFile::setPermissions(tool(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString tool() const { return mDir.filePath(QStringLiteral("tool.sh")); }
    // Points the manager at this tool and at folders of its own.
    void drive(StovaBackupManager &manager, int retryDelayMs, StovaBackupRestoreHandlerProtocol *delegate = nullptr) const
    {
        manager.setExecutorPath(tool());
        manager.setApplicationSupportFolder(folder("support"));
        manager.setBackupSourceFolder(folder("sync"));
        manager.setDelegate(delegate);
        manager.setRetryDelayMs(retryDelayMs);
    }
    QString folder(const char *name) const { return mDir.filePath(QLatin1String(name)); }
    int runs() const
    {
        QFile file(mDir.filePath(QStringLiteral("runs")));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

private:
    QTemporaryDir mDir;
};

class Recorder : public StovaBackupRestoreHandlerProtocol
{
public:
    void operationDidReceiveData(const QString &relativePath, const QString &, const QString &, bool) override
    {
        done.append(relativePath);
    }
    void operationDidReceiveErrors(const QString &relativePath, const QString &message) override
    {
        errors.append(relativePath + QLatin1Char(' ') + message);
    }
    void operationStartedRetrying() override { ++retries; }
    void operationDidReceiveProgress(const QVariantMap &record) override { last = record; }
    void removeSfErrorFileFromDb(const QString &relativePath, const QString &reason) override
    {
        refused.append(relativePath + QLatin1Char(' ') + reason);
    }
    void GotFailedVerificationForAFile(const QString &name) override { unverified.append(name); }
    void makeScriptCallForObject() override { ++addressCalls; }
    QStringList done;
    QStringList errors;
    QStringList refused;
    QStringList unverified;
    int addressCalls = 0;
    int retries = 0;
    QVariantMap last;
};

// Runs the operation, and again whenever a list set aside for a retry is
// due, as the sync cycle does; the last outcome.
Outcome runWithRetries(StovaBackupManager &manager, const QStringList &paths)
{
    Outcome outcome = manager.start(paths);
    while (!manager.waitingPaths().isEmpty()) {
        while (!manager.hasRetryDue())
            QThread::msleep(1);
        outcome = manager.start(paths);
    }
    return outcome;
}

TEST(SyncTransferRetries, EachEngineWaitsItsOwnTimeBeforeEachRetry)
{
    // Seconds before the 1st to the 6th retry of a list.
    const struct
    {
        int engine;
        int seconds[StovaBackupManager::kRetryLimit];
    } cases[] = {
        {1, {120, 120, 120, 120, 120, 120}},
        {2, {60, 120, 120, 120, 60, 60}},
    };
    for (const auto &c : cases) {
        for (int before = 0; before < StovaBackupManager::kRetryLimit; ++before)
            EXPECT_EQ(StovaBackupManager::retryDelayMs(c.engine, before, 120000), c.seconds[before] * 1000)
                << "engine " << c.engine << ", retry " << before + 1;
    }
}

TEST(SyncTransferOutcome, EachKindOfToolFailureEndsAsItShould)
{
    const QString refused = QStringLiteral("echo 'kvstova: failed to connect to host: Connection refused (111)' >> "
                                           "\"$errors\"; exit 10");
    const struct
    {
        const char *what;
        bool restore;
        QStringList plan;
        Outcome outcome;
        int runs;
        int code;
        bool runnersOwnRetry = false; // the runner, not the manager, ran the tool again
    } cases[] = {
        {"a clean run", false, {"finished"}, Outcome::Done, 1, 0},
        {"a lost connection is retried until the files go", false, {refused, refused, "finished"}, Outcome::Done, 3, 0},
        {"a connection that never comes: one try and six retries", false, {refused}, Outcome::Failed, 7, 0},
        // A download gives up the same way; its files are missing, not "connection failed".
        {"a download goes on retrying the same way", true, {refused}, Outcome::PartlyFailed, 7, 0},
        {"a tool killed without a word is retried", false, {"kill -9 $$", "finished"}, Outcome::Done, 2, 0},
        // The engine's runner itself runs the tool again at once after a network failure.
        {"an unreachable network is the runner's own retry", false,
         {"echo 'kvstova: connect: Network is unreachable' >> \"$errors\"; exit 10", "finished"}, Outcome::Done, 2, 0, true},
        {"a run that reports nothing done is no success", false, {"exit 0"}, Outcome::PartlyFailed, 1, 0},
        {"a file error is a failed file, not a retry", false,
         {"finished; echo 'IOERROR: [/b.txt], : Permission denied (13)' >> \"$errors\"; exit 23"}, Outcome::PartlyFailed, 1,
         0},
        {"an ended account stops at once", false, {"echo '@ERROR: account has been expired' >> \"$errors\"; exit 5"},
         Outcome::Failed, 1, StovaBackupManager::AccountEnded},
        {"maintenance stops at once", true, {"echo '@ERROR: account is under maintenance' >> \"$errors\"; exit 5"},
         Outcome::Failed, 1, StovaBackupManager::Maintenance},
        {"a protocol mismatch stops at once", false,
         {"echo '@ERROR: protocol version mismatch' >> \"$errors\"; exit 5"}, Outcome::Failed, 1,
         StovaBackupManager::ProtocolMismatch},
        {"the quota reached", false,
         {"echo 'kvstova error: some files could not be transferred due to quota over limit (code 23)' >> "
          "\"$errors\"; exit 23"},
         Outcome::OverQuota, 1, 0},
        {"a failed verification", false,
         {"finished; echo 'WARNING: a.txt failed verification -- update retained (will try again).' >> \"$errors\"; exit 23"},
         Outcome::PartlyFailed, 1, StovaBackupManager::FailedVerification},
    };
    for (const auto &c : cases) {
        PlannedTool tool(c.plan);
        Recorder recorder;
        StovaBackupManager manager(c.restore);
        tool.drive(manager, 6, &recorder);
        EXPECT_EQ(runWithRetries(manager, {QStringLiteral("/a.txt"), QStringLiteral("/b.txt")}), c.outcome) << c.what;
        EXPECT_EQ(tool.runs(), c.runs) << c.what;
        EXPECT_EQ(manager.errorCode(), c.code) << c.what;
        EXPECT_EQ(recorder.retries, c.runnersOwnRetry ? 0 : c.runs - 1) << c.what;
        EXPECT_FALSE(manager.isRunning()) << c.what;
        if (c.outcome == Outcome::Done) {
            EXPECT_EQ(recorder.done, (QStringList{"/a.txt", "/b.txt"})) << c.what;
            EXPECT_EQ(recorder.last.value("BackedUpFileCount").toLongLong(), 2) << c.what;
            EXPECT_EQ(recorder.last.value("tansferMode").toString(), QStringLiteral("[Full %1]").arg(c.restore ? "Restore" : "Backup"));
        }
    }
}

TEST(SyncTransferOutcome, AFileErrorReachesTheDelegateWithItsReason)
{
    PlannedTool tool({"finished; echo 'IOERROR: [/b.txt], : Permission denied (13)' >> \"$errors\"; exit 23"});
    Recorder recorder;
    StovaBackupManager manager(false);
    tool.drive(manager, 6, &recorder);
    EXPECT_EQ(manager.start({QStringLiteral("/a.txt"), QStringLiteral("/b.txt")}), Outcome::PartlyFailed);
    EXPECT_EQ(recorder.errors, QStringList{"/b.txt Info: /b.txt Reason: Permission denied (13)"});
    EXPECT_EQ(manager.failureFileCount(), 1);
}

// What the tool says of a file, or of its connection, reaches the sync cycle
// as the callback that keeps the file from being sent again as it is, that
// keeps a failed verification on record, or that has the server's address
// asked for again; the engine's trace says which way each went.
TEST(SyncTransferOutcome, EachErrorTextReachesItsCallback)
{
    const struct
    {
        const char *what;
        const char *errorLine;
        int exitCode;
        QStringList refused;
        QStringList unverified;
        bool addressAsked;
        QStringList traced;
    } cases[] = {
        {"a file the server refuses", "SFERROR: [/b.txt], : the file type is not allowed", 23,
         {"/b.txt Reason: the file type is not allowed"}, {}, false,
         {"SFERROR file:/b.txt", "getError: handleCritialErrors called",
          "getError: No handleCritialErrors check auth failed / maintanenc"}},
        {"a file the server cannot take", "IOERROR: [/b.txt], : Permission denied (13)", 23,
         {"/b.txt Reason: Permission denied (13)"}, {}, false, {}},
        // Gone here while it went up: its own deletion tells the server.
        {"a file gone during its upload", "IOERROR: [/b.txt], : No such file or directory (2)", 23, {}, {}, false, {}},
        {"a lost connection", "kvstova: failed to connect to host: Connection refused (111)", 10, {}, {}, true,
         {"retrying flag set from get error"}},
        {"a failed verification", "WARNING: a.txt failed verification -- update retained (will try again).", 23, {},
         {"a.txt"}, false, {}},
        {"an unknown text of a tool that went on", "kvstova: something unheard of", 0, {}, {}, false,
         {"mBackupORRestoreFailed (increment) Error=kvstova: something unheard of"}},
    };
    for (const auto &c : cases) {
        QStringList traced;
        SyncTrace::setWriter([&traced](SyncTrace::Kind, const QString &line, bool) { traced.append(line); });
        PlannedTool tool({QStringLiteral("finished; echo '%1' >> \"$errors\"; exit %2").arg(QLatin1String(c.errorLine)).arg(c.exitCode)});
        Recorder recorder;
        StovaBackupManager manager(false);
        tool.drive(manager, 6, &recorder);
        manager.start({QStringLiteral("/a.txt"), QStringLiteral("/b.txt")});
        SyncTrace::setWriter(nullptr);
        EXPECT_EQ(recorder.refused, c.refused) << c.what;
        EXPECT_EQ(recorder.unverified, c.unverified) << c.what;
        EXPECT_EQ(recorder.addressCalls > 0, c.addressAsked) << c.what;
        // Each run's error list is read at its end.
        QStringList expected = c.traced;
        expected << QStringLiteral("parseErrorFileforEngine:%1").arg(QLatin1String(c.errorLine))
                 << QStringLiteral("End of parseErrorFileforEngine  ");
        for (const QString &line : expected)
            EXPECT_TRUE(traced.contains(line)) << c.what << ": " << line.toStdString() << "\n" << traced.join('\n').toStdString();
    }
}

// Each list an engine takes is traced with the server it goes to and the
// tool's arguments, and a list that is not there with its name; no secret
// of the account or of its proxy is ever written into the trace.
TEST(SyncTransferOutcome, EachListsStartIsTracedWithoutTheAccountsSecrets)
{
    PlannedTool tool({QStringLiteral("finished")});
    StovaBackupManager manager(false);
    tool.drive(manager, 6);
    manager.userInfo().setEncPassword(QStringLiteral("/secret/pass-file-9f3"));
    manager.userInfo().setEncPvtPassword(QStringLiteral("/secret/key-file-7c1"));
    const QString proxy = tool.folder("proxy.plist");
    ASSERT_TRUE(PropertyList::writeFile(proxy, QVariantMap{{QStringLiteral("ProxyEnable"), 1},
                                                           {QStringLiteral("ProxyAuthEnable"), 1},
                                                           {QStringLiteral("ProxyAddress"), QStringLiteral("proxy.lan")},
                                                           {QStringLiteral("ProxyPort"), QStringLiteral("8080")},
                                                           {QStringLiteral("ProxyUserName"), QStringLiteral("bob")},
                                                           {QStringLiteral("ProxyPassword"),
                                                            KVStringExtensions::encryptedString(QStringLiteral("pr0xyS3cret"))}}));
    manager.userInfo().setProxySettingsFilePath(proxy);
    QStringList traced;
    SyncTrace::setWriter([&traced](SyncTrace::Kind, const QString &line, bool) { traced.append(line); });
    EXPECT_EQ(manager.start({QStringLiteral("/a.txt")}), Outcome::Done);
    SyncTrace::setWriter(nullptr);
    const QString all = traced.join('\n');
    // Engine one takes the list; engine two, and engine one at its end,
    // find no other.
    EXPECT_EQ(traced.count(QStringLiteral("continueBackupOrRestoreForEngine")), 3) << all.toStdString();
    EXPECT_EQ(traced.filter(QStringLiteral("Backup arguments DNS:")).size(), 1) << all.toStdString();
    EXPECT_EQ(traced.filter(QRegularExpression(QStringLiteral("^Not Exist: .*/File_1$"))).size(), 2) << all.toStdString();
    const qsizetype at = traced.indexOf(QStringLiteral("In processloadsharing"));
    ASSERT_GE(at, 0) << all.toStdString();
    ASSERT_LT(at + 1, traced.size());
    EXPECT_TRUE(traced.at(at + 1).startsWith(QStringLiteral("--encode --o="))) << traced.at(at + 1).toStdString();
    EXPECT_TRUE(traced.at(at + 1).contains(QStringLiteral("--files-from="))) << traced.at(at + 1).toStdString();
    for (const char *secret : {"pass-file-9f3", "key-file-7c1", "pr0xyS3cret", "--proxy=", "--pvt-key=", "--password-file="})
        EXPECT_FALSE(all.contains(QLatin1String(secret))) << secret;
}

// Only a file the tool named in an error line counts as failed on its own:
// a caller gives such a file up, and tries every other missing file again.
TEST(SyncTransferOutcome, OnlyAFileTheToolNamedIsAFailedFile)
{
    const struct
    {
        const char *what;
        QString plan;
        QSet<QString> failed;
    } cases[] = {
        {"a version the server does not have", "echo 'IOERROR: [/b.txt_TRVER002], : Path not Found' >> \"$errors\"; exit 23",
         {"/b.txt_TRVER002"}},
        {"a lost connection, its retry not due yet",
         "echo 'kvstova: failed to connect to host: Connection refused (111)' >> \"$errors\"; exit 10", {}},
        {"a tool killed without a word", "kill -9 $$", {}},
    };
    for (const auto &c : cases) {
        PlannedTool tool({c.plan});
        StovaBackupManager manager(true);
        tool.drive(manager, 60000);
        EXPECT_NE(manager.start({QStringLiteral("/a.txt_TRVER001"), QStringLiteral("/b.txt_TRVER002")}), Outcome::Done)
            << c.what;
        EXPECT_EQ(manager.failedFiles(), c.failed) << c.what;
    }
}

// A cancel ends a running tool at once.
TEST(SyncTransferOutcome, ACancelEndsTheRun)
{
    const struct
    {
        const char *what;
        QStringList plan;
    } cases[] = {
        // exec: a shell's child left behind by the kill would hold the
        // test's output open for its thirty seconds.
        {"while the tool runs", {"exec sleep 30"}},
    };
    for (const auto &c : cases) {
        PlannedTool tool(c.plan);
        StovaBackupManager manager(false);
        tool.drive(manager, 60000);
        std::thread canceller([&] {
            while (tool.runs() < 1)
                QThread::msleep(5);
            QThread::msleep(200);
            manager.CancelBackupProcess();
        });
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(manager.start({QStringLiteral("/a.txt")}), Outcome::Cancelled) << c.what;
        EXPECT_LT(timer.elapsed(), 10000) << c.what;
        EXPECT_EQ(tool.runs(), 1) << c.what;
        canceller.join();
    }
}

// A cancel that comes while no tool runs (between two transfers of the
// owner's pass: a stop, a pause) holds: no later start runs the tool, until
// the owner's next pass clears it.
TEST(SyncTransferOutcome, ACancelBetweenTwoTransfersStartsNoFurtherTransfer)
{
    for (const bool restore : {false, true}) {
        PlannedTool tool({"finished"});
        Recorder recorder;
        StovaBackupManager manager(restore);
        tool.drive(manager, 60000, &recorder);
        EXPECT_EQ(manager.start({QStringLiteral("/a.txt")}), Outcome::Done) << restore;
        manager.CancelBackupProcess();
        for (const QString &path : {QStringLiteral("/b.txt"), QStringLiteral("/c.txt")})
            EXPECT_EQ(manager.start({path}), Outcome::Cancelled) << restore << path.toStdString();
        EXPECT_EQ(tool.runs(), 1) << restore;
        EXPECT_FALSE(manager.isRunning()) << restore;

        manager.clearCancel();
        EXPECT_EQ(manager.start({QStringLiteral("/b.txt")}), Outcome::Done) << restore;
        EXPECT_EQ(tool.runs(), 2) << restore;
        EXPECT_EQ(recorder.done, (QStringList{"/a.txt", "/b.txt"})) << restore;
    }
}

// A list to retry waits outside the operation: start() returns as soon as no
// tool runs, its files are held out of the runs before their time, and the
// list goes again once due, as far as the caller still asks for it.
TEST(SyncTransferRetries, AListWaitingForItsRetryHoldsNoOperationBack)
{
    const QString refused = QStringLiteral("echo 'kvstova: failed to connect: Connection refused' >> \"$errors\"; exit 10");
    const QStringList ab{QStringLiteral("/a.txt"), QStringLiteral("/b.txt")};
    const struct
    {
        const char *what;
        bool restore;
        QStringList askedWhenDue;
        QStringList doneWhenDue;
    } cases[] = {
        {"a backup's list", false, ab, ab},
        {"a restore's list only as far as asked again", true, {QStringLiteral("/a.txt")}, {QStringLiteral("/a.txt")}},
    };
    for (const auto &c : cases) {
        PlannedTool tool({refused, "finished"});
        Recorder recorder;
        StovaBackupManager manager(c.restore);
        tool.drive(manager, 4000, &recorder);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(manager.start(ab), Outcome::PartlyFailed) << c.what;
        EXPECT_LT(timer.elapsed(), 3000) << c.what;
        EXPECT_EQ(manager.waitingPaths(), ab) << c.what;
        EXPECT_EQ(manager.lastError(), QStringLiteral("2 file(s) wait to be retried")) << c.what;
        EXPECT_FALSE(manager.hasRetryDue()) << c.what;
        EXPECT_EQ(manager.notWaiting({QStringLiteral("/c.txt"), QStringLiteral("/a.txt")}), QStringList{"/c.txt"}) << c.what;

        // Before its time: new files go, the waiting ones are held out.
        EXPECT_EQ(manager.start({QStringLiteral("/a.txt"), QStringLiteral("/c.txt")}), Outcome::PartlyFailed) << c.what;
        EXPECT_EQ(tool.runs(), 2) << c.what;
        EXPECT_EQ(recorder.done, QStringList{QStringLiteral("/c.txt")}) << c.what;
        EXPECT_EQ(recorder.retries, 0) << c.what;

        while (!manager.hasRetryDue())
            QThread::msleep(10);
        recorder.done.clear();
        EXPECT_EQ(manager.start(c.askedWhenDue), Outcome::Done) << c.what;
        EXPECT_EQ(tool.runs(), 3) << c.what;
        EXPECT_EQ(recorder.done, c.doneWhenDue) << c.what;
        EXPECT_EQ(recorder.retries, 1) << c.what;
        EXPECT_TRUE(manager.waitingPaths().isEmpty()) << c.what;
    }
}

} // namespace
