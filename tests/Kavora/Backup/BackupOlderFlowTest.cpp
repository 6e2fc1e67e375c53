// The older engine's frames read as the core operations' reports: which
// state asks what, the progress data's pause and percentage marks, and the
// end frame's figures under both of their names, its reason and whether
// its summary is the user's.
#include "Kavora/Backup/BackupOlderFlow.h"

#include <gtest/gtest.h>

namespace {

using BackupOlderFlow::Step;

// Each row feeds one word to stepFor and compares the step it returns. Two rows guard the
// fallback: the lower-case "success" and the empty word both give Step::Other, so the match is
// case-sensitive and an unknown word is never taken for a finished run.
TEST(BackupOlderFlow, EachStateWordAsksItsStepAndAnUnknownOneNothing)
{
    const struct
    {
        const char *state;
        Step step;
    } rows[] = {
        {"Start", Step::Start},         {"SizeCalculated", Step::SizeCalculated}, {"InProgress", Step::InProgress},
        {"Retry", Step::Retry},         {"Resume", Step::Resume},                 {"Success", Step::Success},
        {"FailWithError", Step::Failure}, {"Cancel", Step::Cancel},               {"FailWithOverQuota", Step::OverQuota},
        {"BandwidthChanged", Step::BandwidthChanged}, {"success", Step::Other},   {"", Step::Other},
    };
    for (const auto &row : rows)
        EXPECT_EQ(BackupOlderFlow::stepFor(QLatin1String(row.state)), row.step) << row.state;
}

// progressData takes the frame's map and a flag from its caller. The frame's "Pause" moves out to
// pauseState beside the nested progressData map, and enumCompleted is true when either the frame's
// showPercentage or the caller's flag says so.
TEST(BackupOlderFlow, ProgressDataLosesItsPauseMarkAndSaysWhetherPercentagesShow)
{
    const QVariantMap paused = BackupOlderFlow::progressData({{"Pause", 1}, {"percentage", "40"}}, false);
    EXPECT_TRUE(paused.value("pauseState").toBool());
    EXPECT_FALSE(paused.value("progressData").toMap().contains("Pause"));
    // This also proves the nested map is there at all: the check for the absent "Pause" would pass
    // on a missing map too.
    EXPECT_EQ(paused.value("progressData").toMap().value("percentage").toString(), QStringLiteral("40"));
    EXPECT_FALSE(paused.value("enumCompleted").toBool()) << "a run caught up with shows no percentage unless told";
    EXPECT_TRUE(BackupOlderFlow::progressData({{"showPercentage", 1}}, false).value("enumCompleted").toBool());
    EXPECT_TRUE(BackupOlderFlow::progressData({}, true).value("enumCompleted").toBool());
    EXPECT_FALSE(BackupOlderFlow::progressData({}, true).value("pauseState").toBool());
}

// completionReport gets the end frame, the step and the current user's name. The figures land in
// operationData's statsData, the status and the summary flag beside them in operationData, and
// profileName at the top of the report.
TEST(BackupOlderFlow, TheEndFramesFiguresReasonAndOwnerBecomeTheCompletionReport)
{
    // A missing key reads as an empty map or 0 through these helpers, so a wrong nesting shows up
    // as a failed figure, not as a crash.
    const auto stats = [](const QVariantMap &report) { return report.value("operationData").toMap().value("statsData").toMap(); };
    const auto status = [](const QVariantMap &report) { return report.value("operationData").toMap().value("completionStatus").toInt(); };
    const auto summary = [](const QVariantMap &report) {
        return report.value("operationData").toMap().value("shouldShowDisplaySummary").toInt() == 1;
    };

    // The older callbacks' names.
    const QVariantMap older = BackupOlderFlow::completionReport(
        {{"succesFileCount", 3}, {"incSuccessFileCount", 2}, {"failureFileCount", 1}, {"filesConsideredForBackup", 6},
         {"TotalBackedupSize", 4096}, {"StartTime", "12-01-2026 10:00:00"}},
        Step::Success, QStringLiteral("alice"));
    // 0 is also what a missing status reads as; the 1 and 2 expected further down show that the
    // field is really filled.
    EXPECT_EQ(status(older), 0);
    // The frame's key is spelled "succesFileCount", with one s, and has to be matched in that
    // spelling.
    EXPECT_EQ(stats(older).value("fileCountSuccessForEngine").toLongLong(), 3);
    EXPECT_EQ(stats(older).value("fileCountSyncForEngine").toLongLong(), 2);
    EXPECT_EQ(stats(older).value("fileCountFailureForEngine").toLongLong(), 1);
    EXPECT_EQ(stats(older).value("fileCountConsideredForEngine").toLongLong(), 6);
    EXPECT_EQ(stats(older).value("totalBackedUpFileSizeForEngine").toLongLong(), 4096);
    EXPECT_EQ(stats(older).value("startTime").toString(), QStringLiteral("12-01-2026 10:00:00"));
    EXPECT_FALSE(stats(older).contains("errorString")) << "a success names no reason";
    EXPECT_TRUE(summary(older)) << "the user's own run";
    // The frame names no profile, so the name passed in is used, and the run counts as that user's
    // own.
    EXPECT_EQ(older.value("profileName").toString(), QStringLiteral("alice"));

    // The classic driver's names; nothing considered given: the sum.
    const QVariantMap driver = BackupOlderFlow::completionReport({{"SuccessCount", 5}, {"InSyncCount", 1}, {"FailureCount", 0},
                                                                  {"Status", "Backup completed successfully"}},
                                                                 Step::Success, QStringLiteral("alice"));
    EXPECT_EQ(stats(driver).value("fileCountSuccessForEngine").toLongLong(), 5);
    // 5 succeeded + 1 in sync + 0 failed = 6.
    EXPECT_EQ(stats(driver).value("fileCountConsideredForEngine").toLongLong(), 6);

    // A refused run's reason, without a doubled full stop.
    const QVariantMap refused = BackupOlderFlow::completionReport(
        {{"Status", "Backup failed."}, {"ErrorMessage", "the account name cannot name a folder"}}, Step::Failure, QStringLiteral("alice"));
    EXPECT_EQ(status(refused), 1);
    // ErrorMessage wins over Status when both are given. It has no full stop of its own, so one is
    // added.
    EXPECT_EQ(stats(refused).value("errorString").toString(),
              QStringLiteral("\nUnable to continue the operation. \nReason: the account name cannot name a folder."));
    const QVariantMap failed = BackupOlderFlow::completionReport({{"Status", "Backup failed."}}, Step::Failure, QStringLiteral("alice"));
    // With no ErrorMessage the Status is the reason, and its own full stop is kept as the single
    // one.
    EXPECT_EQ(stats(failed).value("errorString").toString(), QStringLiteral("\nUnable to continue the operation. \nReason: Backup failed."));
    // "short" has five characters, so the whole errorString is absent, its fixed opening words
    // included.
    EXPECT_FALSE(stats(BackupOlderFlow::completionReport({{"ErrorString", "short"}}, Step::Failure, QStringLiteral("alice")))
                     .contains("errorString"))
        << "a reason under six characters is left out";

    // A cancel says the user stopped it; another desktop user's run or one
    // from the dashboard shows no summary here.
    const QVariantMap cancelled = BackupOlderFlow::completionReport({{"IsBackupSetChange", "1"}}, Step::Cancel, QStringLiteral("alice"));
    EXPECT_EQ(status(cancelled), 2);
    EXPECT_TRUE(stats(cancelled).value("errorString").toString().endsWith(QLatin1String("Backup operation cancelled by the user.")));
    // The set-change mark is carried over to the top level of the report, not into operationData.
    EXPECT_TRUE(cancelled.contains("IsBackupSetChange"));
    EXPECT_FALSE(summary(BackupOlderFlow::completionReport({{"Profile", "bob"}}, Step::Success, QStringLiteral("alice"))));
    // No profile is given here, so the run would pass as alice's own; isRemoteStart alone turns
    // the summary off.
    EXPECT_FALSE(summary(BackupOlderFlow::completionReport({{"isRemoteStart", true}}, Step::Success, QStringLiteral("alice"))));
}

} // namespace
