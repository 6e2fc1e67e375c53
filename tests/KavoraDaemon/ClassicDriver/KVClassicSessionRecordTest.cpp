/*
 * Checks how the outcome of a backup run becomes one result word, a tagged text record and a map
 * of counts. The helper run() makes a finished run from a message and four counts, and build()
 * pairs it with a fixed account, machine and start time, so that the expected text can be spelled
 * out to the character. The first test hands resultWord() a message and a status number directly;
 * the others go through build() and look at the report it returns. The tests share no state.
 */
#include "KavoraDaemon/ClassicDriver/KVClassicSessionRecord.h"

#include <gtest/gtest.h>

namespace {

// The total is taken as given and not checked against the other counts, so a caller has to pass
// numbers that fit together.
KVClassicEndMail::Run run(const QString &message, int total, int success, int failure, int inSync)
{
    KVClassicEndMail::Run run;
    run.summary = message;
    // The status follows from the counts alone: 4 backed up and 1 failed gives "Success*", 0 and 3
    // gives "Failure". A run without any files has no failure either and so counts as "Success"
    // here.
    run.status = failure == 0 ? QStringLiteral("Success") : success > 0 ? QStringLiteral("Success*") : QStringLiteral("Failure");
    // This is local time. The record must show the same clock time twice, as 13:04:05 in its
    // DateTime and as 01:04:05 PM in its text.
    run.ended = QDateTime(QDate(2026, 12, 16), QTime(13, 4, 5));
    run.totalCount = total;
    run.successCount = success;
    run.failureCount = failure;
    run.inSyncCount = inSync;
    run.backedUpBytes = 2000;
    return run;
}

KVClassicSessionRecord::Report build(const KVClassicEndMail::Run &run, const QString &sessionFile = QStringLiteral("12-16-2026_12162026130203.txt"))
{
    KVClassicSessionRecord::Context context;
    context.userName = QStringLiteral("acc");
    // The lower-case "pm" is deliberate input: the record is expected to carry "PM".
    context.startTime = QStringLiteral("12/16/2026 01:02:03 pm");
    context.machineName = QStringLiteral("annslaptop");
    context.applicationName = QStringLiteral("Kavora");
    context.version = QStringLiteral("1.2");
    context.sessionFileName = sessionFile;
    return KVClassicSessionRecord::build(run, context);
}

} // namespace

// The first test that applies decides: failure texts before cancellation,
// both before the counts.
TEST(KVClassicSessionRecord, TheMessageDecidesBeforeTheCounts)
{
    // The status number is chosen to disagree with the word where the message should win: a
    // cancelled run with status 2 is still "Cancelled", and a failed connection with status 0 is
    // "Failure" although its text also says cancelled. "Your request has been canceled" matches no
    // text test, so its status 0 makes it "Success", while the same verb after "The Account" means
    // failure.
    const struct
    {
        const char *message;
        int status;
        const char *word;
    } cases[] = {
        {"Backup completed successfully", 0, "Success"},
        {"Backup completed successfully*.", 1, "Success*"},
        {"Backup failed.", 2, "Failure"},
        {"Backup operation cancelled by the user", 2, "Cancelled"},
        {"Backup stopped due to cut-off time", 0, "Cancelled"},
        {"Connection Failed, cancelled", 0, "Failure"},
        {"Unable to establish connection with the server.", 0, "Failure"},
        {"The Account has been canceled", 0, "Failure"},
        {"Your request has been canceled", 0, "Success"},
        {"@ERROR: Password mismatch", 0, "Failure"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KVClassicSessionRecord::resultWord(QLatin1String(c.message), c.status), QLatin1String(c.word)) << c.message;
}

TEST(KVClassicSessionRecord, ARecordCarriesTheReportAndTheSessionFile)
{
    // Six files considered: 4 backed up, 1 failed and 1 already present.
    const KVClassicSessionRecord::Report report =
        build(run(QStringLiteral("Backup completed successfully*."), 6, 4, 1, 1));
    EXPECT_EQ(report.word, QStringLiteral("Success*"));
    EXPECT_TRUE(report.record.startsWith(
        QStringLiteral("<record><DateTime>2026-12-16 13:04:05</DateTime><uname>acc</uname><status>Success*</status><content><![CDATA[")))
        << qPrintable(report.record);
    // The expected text stops at "Size: ", so how the 2000 bytes are written out is left open.
    EXPECT_TRUE(report.record.contains(QStringLiteral(
        "Ref : Username - acc!!!Kavora Version: 1.2!!!Computer Name : annslaptop!!!Backup completed successfully*.!!!"
        "Backup Start Time : 12/16/2026 01:02:03 PM!!!Backup End Time : 12/16/2026 01:04:05 PM!!!"
        "Files considered for backup: 6 !!!\nFiles already present in your account: 1 !!!\n"
        "Files backed up now: 4 Size: ")))
        << qPrintable(report.record);
    EXPECT_TRUE(report.record.contains(QStringLiteral("Files failed to backup: 1 !!!\n]]></content>")));
    // The blanks and the line break before the closing tag are part of the match, and nothing may
    // follow the tag.
    EXPECT_TRUE(report.record.endsWith(QStringLiteral("<optype>Schedule Backup</optype>"
                                                      "<lpath><![CDATA[12-16-2026_12162026130203.txt]]></lpath>        \n</record>")))
        << qPrintable(report.record);
    // The counts are compared as strings, not as numbers.
    EXPECT_EQ(report.counts.value(QStringLiteral("FileCount")), QStringLiteral("6"));
    EXPECT_EQ(report.counts.value(QStringLiteral("AlreadyPresent")), QStringLiteral("1"));
    EXPECT_EQ(report.counts.value(QStringLiteral("SuccessCount")), QStringLiteral("4"));
    EXPECT_EQ(report.counts.value(QStringLiteral("FailureCount")), QStringLiteral("1"));

    // No failure: no failure line or count; no session file: "No File".
    const KVClassicSessionRecord::Report cleanReport = build(run(QStringLiteral("Backup completed successfully"), 2, 2, 0, 0), QString());
    EXPECT_FALSE(cleanReport.record.contains(QLatin1String("Files failed")));
    // The key has to be absent, not present with "0".
    EXPECT_FALSE(cleanReport.counts.contains(QStringLiteral("FailureCount")));
    EXPECT_TRUE(cleanReport.record.contains(QLatin1String("<lpath><![CDATA[No File]]></lpath>")));
}

TEST(KVClassicSessionRecord, ARunWithoutFilesSaysSoByItsStatusUnlessItsMessageExplains)
{
    // run() passes "Success" for this run, so the dashes and the empty word are the work of
    // build().
    const KVClassicSessionRecord::Report empty = build(run(QStringLiteral("Backup completed successfully"), 0, 0, 0, 0));
    EXPECT_TRUE(empty.record.contains(QLatin1String("<status>--</status>"))) << qPrintable(empty.record);
    EXPECT_TRUE(empty.word.isEmpty());

    // The counts are as empty as before and the status is again "Success"; the message alone turns
    // the result into "Failure".
    const KVClassicSessionRecord::Report explained =
        build(run(QStringLiteral("Backup failed: there are no items found in the Backup set"), 0, 0, 0, 0));
    EXPECT_TRUE(explained.record.contains(QLatin1String("<status>Failure</status>"))) << qPrintable(explained.record);
    EXPECT_EQ(explained.word, QStringLiteral("Failure"));

    const KVClassicSessionRecord::Report battery =
        build(run(QStringLiteral("Backup has been skipped due to low battery"), 0, 0, 0, 0));
    EXPECT_TRUE(battery.record.contains(QLatin1String("<status>Cancelled</status>")));
    EXPECT_EQ(battery.word, QStringLiteral("Cancelled"));
}

TEST(KVClassicSessionRecord, ANetworkErrorIsReportedAsTheConnectionThatFailed)
{
    // The message is replaced before the record is made, so the record's text carries the new
    // wording as well.
    const KVClassicSessionRecord::Report report = build(run(QStringLiteral("network Error"), 3, 0, 3, 0));
    EXPECT_EQ(report.message, QStringLiteral("Unable to establish connection with the server."));
    EXPECT_EQ(report.word, QStringLiteral("Failure"));
    EXPECT_TRUE(report.record.contains(QLatin1String("!!!Unable to establish connection with the server.!!!")));
}
