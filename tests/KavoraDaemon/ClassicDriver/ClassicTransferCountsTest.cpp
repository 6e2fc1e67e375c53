#include "KavoraDaemon/ClassicDriver/KVClassicTransferCounts.h"

#include <gtest/gtest.h>

namespace {

using KVClassicTransferCounts::Counts;
using KVClassicTransferCounts::Lines;
using KVClassicTransferCounts::Settings;

QString joined(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The counts a run reports are corrected before they are written: none
// negative, no more backed up than considered, those that failed
// verification not counted backed up, and the failures the files neither
// backed up nor present.
TEST(ClassicTransferCounts, CorrectsTheCountsBeforeTheyAreWritten)
{
    const struct
    {
        const char *what;
        Counts in;
        int success;
        int failure;
        const char *summaryLine;
    } cases[] = {
        {"more sent than considered, one failed verification", {10, 12, 0, 0, 1, 0}, 9, 0, "Files backed up now: 9, Size: "},
        {"too many failures reported", {10, 6, 3, 5, 0, 0}, 6, 1, "Files failed to backup: 1 "},
        {"negative counts", {-1, -4, -2, -3, 0, 0}, 0, 0, "Files considered for backup: 0 "},
        {"a clean run", {4, 4, 0, 0, 0, 2048}, 4, 0, "Files backed up now: 4, Size: "},
    };
    for (const auto &c : cases) {
        Counts counts = c.in;
        const Lines lines = KVClassicTransferCounts::lines(counts, Settings());
        EXPECT_EQ(counts.success, c.success) << c.what;
        EXPECT_EQ(counts.failure, c.failure) << c.what;
        EXPECT_TRUE(joined(lines.summary).contains(QLatin1String(c.summaryLine))) << c.what << "\n" << joined(lines.summary).toStdString();
        EXPECT_EQ(joined(lines.summary).contains(QLatin1String("Files failed to backup")), c.failure > 0) << c.what;
        // Only a run with files that failed verification says their copies
        // are not in the account, in the session log and the summary alike.
        const QLatin1String note("Note: Backup of one or more files has failed due to \"failed verification -- update retained\" error. "
                                 "This indicates that copies of these files are not present in your account.");
        EXPECT_EQ(joined(lines.summary).contains(note), c.in.verificationFailed != 0) << c.what;
        EXPECT_EQ(joined(lines.sessionLog).contains(note), c.in.verificationFailed != 0) << c.what;
    }
}

// Where each line goes: the bandwidth and the dashes to the session file,
// the counts to the session log and the summary (the summary with a comma
// before the size), the exclusion and trash notes to the summary.
TEST(ClassicTransferCounts, EachLineGoesWhereItIsRead)
{
    Counts counts{5, 2, 3, 0, 0, 0};
    Settings run;
    run.twoLimits = true;
    run.inUseLimit = QStringLiteral("40");
    run.idleLimit = QStringLiteral("90");
    run.currentLimit = QStringLiteral("40");
    run.presentMayComeFromTrash = true;
    run.excludedCount = 2;
    const Lines lines = KVClassicTransferCounts::lines(counts, run);
    const QString log = joined(lines.sessionLog);
    const QString file = joined(lines.sessionFile);
    const QString summary = joined(lines.summary);
    EXPECT_TRUE(file.contains(QLatin1String("When the computer is in use: 40; When the computer is not in use: 90")));
    EXPECT_TRUE(log.contains(QLatin1String("When the computer is in use: 40")));
    EXPECT_TRUE(file.contains(QLatin1String("Current bandwidth throttle value: 40")));
    EXPECT_TRUE(file.contains(QString(50, QLatin1Char('-'))));
    EXPECT_FALSE(summary.contains(QLatin1String("bandwidth")));
    EXPECT_TRUE(log.contains(QLatin1String("Files already present in your account: 3 ")));
    EXPECT_TRUE(summary.contains(QLatin1String("Files already present* in your account: 3 ")));
    EXPECT_TRUE(summary.contains(QLatin1String("* If files are in Trash")));
    EXPECT_TRUE(log.contains(QLatin1String("Files backed up now: 2 Size: ")));
    EXPECT_TRUE(summary.contains(QLatin1String("may have been excluded from the operation. To view excluded files / folders, go to the \"Exclude Files / Folders from backup\" section of Settings tab in Kavora application.\n")));

    // Without two limits, no such line; with nothing present, no mark.
    Counts plain{3, 3, 0, 0, 0, 0};
    Settings single;
    single.presentMayComeFromTrash = true;
    single.currentLimit = QStringLiteral("100");
    const Lines other = KVClassicTransferCounts::lines(plain, single);
    EXPECT_FALSE(joined(other.sessionFile).contains(QLatin1String("When the computer is in use")));
    EXPECT_TRUE(joined(other.summary).contains(QLatin1String("Files already present in your account: 0 ")));
    EXPECT_FALSE(joined(other.summary).contains(QLatin1String("Trash")));
}
