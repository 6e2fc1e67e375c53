#include "KavoraDaemon/ClassicDriver/KVClassicErrors.h"
#include "Platform/InputBounds.h"

#include <QSet>

#include <gtest/gtest.h>

// A failure of the whole engine run is retried; files that fail do so again
// on every retry, so their engine goes on.
TEST(ClassicErrors, RetriesAFailedRunButNotFilesThatFail)
{
    const struct
    {
        const char *text;
        int status;
        bool crashed;
        bool retry;
    } cases[] = {
        {"", 0, false, false},
        {"some warning of the client", 0, false, false},
        {"some warning of the client", 12, false, true},
        {"", 0, true, true},
        {"rsync error: error in socket IO (code 10)", 0, false, true},
        {"rsync: connection unexpectedly closed\nrsync error: error in rsync protocol data stream (code 12)", 12, false, true},
        {"kvstova error: timeout", 0, false, true},
        {"rsync: [sender] link_stat \"/home/alice/gone.txt\" failed: No such file or directory (2)\n"
         "rsync error: some files/attrs were not transferred (see previous errors) (code 23)",
         23, false, false},
        {"rsync: recv \"/x\" failed: File name too long (36)", 23, false, false},
        {"IOERROR: /home/alice/a.txt", 23, false, false},
        {"skipping non-regular file \"dev/fifo\"", 23, false, false},
        {"rsync error: received SIGINT, SIGTERM, or SIGHUP (code 20)", 20, false, false},
    };
    for (const auto &row : cases)
        EXPECT_EQ(KVClassicErrors::shouldRetry(QString::fromUtf8(row.text), row.status, row.crashed), row.retry)
            << row.text << " status " << row.status;
}

TEST(ClassicErrors, DescribesTheReasonOfALine)
{
    const struct
    {
        const char *line;
        const char *reason;
    } cases[] = {
        {"mkdir \"/r/x\" failed: No such file or directory (2)", " Reason: Restore location does not exist"},
        {"link_stat \"/a\" failed: No such file or directory (2)", " Reason: No such file or directory"},
        {"open \"/a\" failed: PERMISSION DENIED (13)", " Reason: permission denied"},
        {"write failed: No space left on device (28)", " Reason: Not enough free space on device"},
        {"@ERROR: account has been blocked", "Error: Account has been blocked"},
        {"cannot delete: Directory not empty", "Reason: Directory not empty"},
        {"something else entirely", "something else entirely"},
    };
    for (const auto &row : cases)
        EXPECT_EQ(KVClassicErrors::getErrorDescription(QString::fromUtf8(row.line)), QString::fromUtf8(row.reason)) << row.line;
}

TEST(ClassicErrors, PathInBackTakesTheOutermostDelimiters)
{
    EXPECT_EQ(KVClassicErrors::PathInBack(QStringLiteral("x [a] y [b] z"), QLatin1Char('['), QLatin1Char(']')), QStringLiteral("a] y [b"));
    EXPECT_TRUE(KVClassicErrors::PathInBack(QStringLiteral("x ] y [ z"), QLatin1Char('['), QLatin1Char(']')).isNull());
    EXPECT_TRUE(KVClassicErrors::PathInBack(QStringLiteral("no quote"), QLatin1Char('"'), QLatin1Char('"')).isNull());
    EXPECT_EQ(KVClassicErrors::PathInBack(QStringLiteral("stat \"/a \"b\".txt\" failed"), QLatin1Char('"'), QLatin1Char('"')), QStringLiteral("/a \"b\".txt"));
}

// Each line naming a failed file gives it; a file that is gone does not
// count as failed, one the server refused does; other lines give nothing.
TEST(ClassicErrors, ListsTheFilesThatFailed)
{
    const QString text = QStringLiteral(
        "rsync: [sender] link_stat \"/home/alice/gone.txt\" failed: No such file or directory (2)\n"
        "rsync: connection unexpectedly closed (0 bytes received so far)\n"
        "rsync: [receiver] mkstemp \"/acc/long name.txt\" failed: File name too long (36)\n"
        "rsync error: some files/attrs were not transferred (see previous errors) (code 23)\n");
    const QList<KVClassicErrors::FileError> errors = KVClassicErrors::fileErrors(text);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0].path, QStringLiteral("/home/alice/gone.txt"));
    EXPECT_EQ(errors[0].reason, QStringLiteral(" Reason: No such file or directory"));
    EXPECT_FALSE(errors[0].counted);
    EXPECT_EQ(errors[1].path, QStringLiteral("/acc/long name.txt"));
    EXPECT_EQ(errors[1].reason, QStringLiteral(" Reason: file name too long"));
    EXPECT_TRUE(errors[1].counted);
}

// Only a damaged copy the client kept counts, each file once however often
// its list was sent; a copy it discarded to send again does not, nor do the
// words inside a file's name.
TEST(ClassicErrors, CountsTheFilesKeptAfterAFailedVerification)
{
    const struct
    {
        const char *text;
        QStringList paths;
    } cases[] = {
        {"ERROR: \"Docs/a.bin\" failed verification -- update retained.\n", {QStringLiteral("Docs/a.bin")}},
        {"WARNING: \"Docs/a.bin\" failed verification -- update discarded (will try again).\n", {}},
        {"ERROR: \"Docs/a.bin\" failed verification -- update retained.\n"
         "ERROR: \"Docs/b c.txt\" failed verification -- update retained.\n"
         "ERROR: \"Docs/a.bin\" failed verification -- update retained.\n",
         {QStringLiteral("Docs/a.bin"), QStringLiteral("Docs/b c.txt")}},
        {"rsync: [sender] link_stat \"/x/failed verification -- update retained\" failed: No such file or directory (2)\n", {}},
        {"ERROR: \"odd \"quoted\" name\" failed verification -- update retained.\n", {QStringLiteral("odd \"quoted\" name")}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KVClassicErrors::verificationFailures(QString::fromUtf8(c.text)), c.paths) << c.text;
}

// The server's word on the whole account stops the run; the same words in a
// file's quoted name do not. Files refused at the hard limit are told apart.
TEST(ClassicErrors, TellsWhatTheServerSaysOfTheWholeRun)
{
    using KVClassicErrors::ServerStop;
    const struct
    {
        const char *text;
        ServerStop stop;
        bool hardLimit;
    } cases[] = {
        {"@ERROR: account is under maintenance\nrsync error: error starting client-server protocol (code 5)", ServerStop::Maintenance, false},
        {"@ERROR: Unauthorized user", ServerStop::Unauthorised, false},
        {"rsync: send_files failed to open \"/home/alice/account is under maintenance.txt\": Permission denied (13)", ServerStop::None, false},
        {"rsync: \"/home/alice/unauthorized user\" failed: No such file or directory (2)", ServerStop::None, false},
        {"SFERROR: \"/home/alice/big.bin\" [skipped-over limit]", ServerStop::None, true},
        {"rsync error: some files/attrs were not transferred (code 23)", ServerStop::None, false},
        {"", ServerStop::None, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KVClassicErrors::serverStopOf(QLatin1String(c.text)), c.stop) << c.text;
        EXPECT_EQ(KVClassicErrors::reachedHardLimit(QLatin1String(c.text)), c.hardLimit) << c.text;
    }
}

// A session of a large home whose share went away fails more files than the
// error text a session keeps can hold: each run's files are counted from
// that run's whole text, each file once however often its list was sent.
TEST(ClassicErrors, ASessionCountsEveryFailedFileOfItsRunsOnce)
{
    const QString padding(240, QLatin1Char('p'));
    const auto run = [&](int number, int first, int count) {
        QString text;
        for (int i = first; i < first + count; ++i)
            text += QStringLiteral("rsync: [receiver] mkstemp \"/home/alice/share/%1/%2-%3\" failed: File name too long (36)\n")
                        .arg(padding)
                        .arg(number)
                        .arg(i);
        return text + QStringLiteral("ERROR: \"Docs/a.bin\" failed verification -- update retained.\n");
    };
    const int perRun = 20000;
    // The second run sends the first run's last list again.
    const QStringList runs{run(1, 0, perRun), run(1, perRun - 1000, 1000) + run(2, 0, perRun), run(3, 0, perRun)};
    qsizetype chars = 0;
    for (const QString &text : runs)
        chars += text.size();
    ASSERT_GT(chars, InputBounds::kMaxSessionErrorChars);

    KVClassicErrors::SessionFailures session;
    QSet<QString> given;
    int counted = 0;
    for (const QString &text : runs)
        for (const KVClassicErrors::FileError &error : session.takeRun(text)) {
            EXPECT_FALSE(given.contains(error.path)) << qPrintable(error.path);
            given.insert(error.path);
            counted += error.counted ? 1 : 0;
        }
    EXPECT_EQ(counted, 3 * perRun);
    EXPECT_EQ(session.verificationFailures(), 1);
    session.clear();
    EXPECT_EQ(session.takeRun(runs.at(2)).size(), perRun);
}
