/*
 * Lines in the engines' bracketed format are built here, parsed by KVClassicProgress and fed to
 * KVClassicRunTally, which counts files, bytes and quota and judges the run. The parser gives an
 * optional, empty for a line it skips, and the tally tests dereference it unchecked, so their
 * lines must be long enough to parse. The tally keeps its state from line to line, which is why
 * each test, and each row of the status table, starts with a new one.
 */
#include "KavoraDaemon/ClassicDriver/KVClassicProgress.h"
#include "KavoraDaemon/ClassicDriver/KVClassicRunTally.h"

#include <gtest/gtest.h>

namespace {

// One engine line: ten bracketed columns, the numbers padded as the engines
// pad them, so that the width of the name decides the line's length.
QString engineLine(const QString &name, const QString &percent = QStringLiteral("100"),
                   const QString &type = QStringLiteral("FULL"), qint64 size = 2048)
{
    // Values shorter than four characters are padded on the left, so 100 and 99.9 both give a
    // column of six characters and the percent does not change the line's length.
    const auto column = [](const QString &value) { return QStringLiteral("[%1]").arg(value, 4); };
    const QString number = QString::number(size);
    return column(number) + column(number) + column(number) + column(number) + column(QStringLiteral("0"))
           + column(percent) + column(QStringLiteral("1.25MB/s")) + QStringLiteral("[00:00:01]")
           + QStringLiteral("[%1]").arg(type) + QStringLiteral("[%1]").arg(name);
}

// The name makes up the length: with an empty name and the default size the line has 64
// characters, so a length of 76 takes a name of 12. A length below 64 cannot be made.
QString lineOfLength(int length, const QString &percent = QStringLiteral("100"))
{
    const QString head = engineLine(QString(), percent);
    return engineLine(QString(length - head.size(), QLatin1Char('n')), percent);
}

} // namespace

// A line needs at least 76 characters to be parsed; 75 is one too few.
TEST(ClassicProgress, ShortLinesNullNamesAndBrokenLinesAreSkipped)
{
    EXPECT_FALSE(KVClassicProgress::parseLine(lineOfLength(75), false, false));
    ASSERT_TRUE(KVClassicProgress::parseLine(lineOfLength(76), false, false));
    // The large size keeps the length rule out of this check: with the default size the line would
    // have only 70 characters and be skipped as short, whatever its name.
    const QString nullName = engineLine(QStringLiteral("(null)"), QStringLiteral("100"), QStringLiteral("FULL"), 123456789012345);
    ASSERT_GE(nullName.size(), 76);
    EXPECT_FALSE(KVClassicProgress::parseLine(nullName, false, false));
    // Long enough, but without any bracketed column.
    EXPECT_FALSE(KVClassicProgress::parseLine(QString(90, QLatin1Char('x')), false, false));
}

// The leading slash is added only when both flags are false; setting either one leaves the path as
// the engine sent it.
TEST(ClassicProgress, PathIsRootedOnlyForOnlineBackups)
{
    // The name holds a closing bracket, so the last column has to run to the end of the line and
    // not stop at the first bracket.
    const QString line = engineLine(QStringLiteral("home/ann/report with ] bracket.txt"));
    EXPECT_EQ(KVClassicProgress::parseLine(line, false, false)->path, QStringLiteral("/home/ann/report with ] bracket.txt"));
    EXPECT_EQ(KVClassicProgress::parseLine(line, false, true)->path, QStringLiteral("home/ann/report with ] bracket.txt"));
    EXPECT_EQ(KVClassicProgress::parseLine(line, true, false)->path, QStringLiteral("home/ann/report with ] bracket.txt"));
    const auto parsed = KVClassicProgress::parseLine(line, false, false);
    EXPECT_EQ(parsed->size, 2048);
    EXPECT_TRUE(parsed->completed());
}

// Both the engines' upper-case words and the spelled-out forms are known, and the label depends on
// the direction: FULL is a backup or a restore by the flag, but Full Backup during a restore
// matches nothing. An unknown type gives an empty label, and SYNC shows that part of a known type
// is not enough.
TEST(ClassicProgress, TransferModeLabels)
{
    const struct
    {
        const char *type;
        bool restore;
        const char *label;
    } cases[] = {
        {"FULL", false, "[Full Backup]"},
        {"Full Backup", false, "[Full Backup]"},
        {"INCREMENTAL", false, "[Incremental Backup]"},
        {"Incremental Backup", false, "[Incremental Backup]"},
        {"FILE IN SYNC", false, "[Sync File]"},
        {"Sync File", true, "[Sync File]"},
        {"FULL", true, "[Full Restore]"},
        {"Full Restore", true, "[Full Restore]"},
        {"INCREMENTAL", true, "[Incremental Restore]"},
        {"Full Backup", true, ""},
        {"SYNC", false, ""},
        {"", false, ""},
    };
    for (const auto &row : cases)
        EXPECT_EQ(KVClassicProgress::transferModeLabel(QLatin1String(row.type), row.restore), QLatin1String(row.label))
            << row.type << " restore " << row.restore;
}

// A file counts once when an engine shows it complete; a partial line and a
// repeated complete line add nothing; in-sync files count apart.
TEST(ClassicRunTally, CountsEachFileOnce)
{
    KVClassicRunTally tally;
    // The dereference needs a line the parser accepts, hence the long file names below.
    const auto take = [&](const QString &line, int engine) { tally.take(*KVClassicProgress::parseLine(line, false, false), engine); };
    const QString name = QStringLiteral("home/ann/data/a-file-with-a-long-enough-name.txt");
    take(engineLine(name, QStringLiteral("99.9")), 1);
    EXPECT_EQ(tally.successCount(), 0);
    take(engineLine(name), 1);
    take(engineLine(name), 1);
    EXPECT_EQ(tally.successCount(), 1);
    // Two complete lines of 2048 bytes for one file add 2048, not 4096.
    EXPECT_EQ(tally.backedUpBytes(), 2048u);
    take(engineLine(QStringLiteral("home/ann/data/unchanged-file-with-long-name.txt"), QStringLiteral("100"), QStringLiteral("FILE IN SYNC")), 2);
    EXPECT_EQ(tally.successCount(), 1);
    EXPECT_EQ(tally.inSyncCount(), 1);
}

// Only a completed full backup takes quota, once per file, by the bytes the
// server stored; incremental and in-sync files add nothing.
TEST(ClassicRunTally, QuotaTakenByCompletedFullBackups)
{
    KVClassicRunTally tally;
    const auto take = [&](const QString &name, const char *percent, const char *type, qint64 size) {
        tally.take(*KVClassicProgress::parseLine(engineLine(QStringLiteral("home/ann/data/%1-with-a-long-enough-name.txt").arg(name),
                                                            QLatin1String(percent), QLatin1String(type), size),
                                                 false, false),
                   1);
    };
    take(QStringLiteral("half"), "50", "FULL", 1048576);
    EXPECT_EQ(tally.addedQuotaMegabytes(), 0.0);
    take(QStringLiteral("full"), "100", "FULL", 3 * 1048576);
    take(QStringLiteral("full"), "100", "FULL", 3 * 1048576);
    take(QStringLiteral("changed"), "100", "INCREMENTAL", 1048576);
    take(QStringLiteral("same"), "100", "FILE IN SYNC", 1048576);
    // Only the first complete line of the full file counts: 3 * 1048576 bytes are 3 MiB, and its
    // repeat would have made it 6.
    EXPECT_DOUBLE_EQ(tally.addedQuotaMegabytes(), 3.0);
}

// The threshold is the percentage of failed files still allowed: 1 of 20 is 5 percent and passes
// as a partial success, 2 of 20 is 10 percent and fails. A run with no file done fails in each
// such row, and a connection error does not by itself turn 19 of 20 into a failure.
TEST(ClassicRunTally, OperationStatus)
{
    const struct
    {
        int successes, failures;
        bool connectionError;
        int threshold;
        KVClassicRunTally::Status status;
    } cases[] = {
        {20, 0, false, 5, KVClassicRunTally::Success},
        {19, 1, false, 5, KVClassicRunTally::PartialSuccess},
        {18, 2, false, 5, KVClassicRunTally::Failure},
        {0, 0, true, 5, KVClassicRunTally::Failure},
        {19, 1, true, 5, KVClassicRunTally::PartialSuccess},
        {0, 3, false, 5, KVClassicRunTally::Failure},
        {0, 0, false, -1, KVClassicRunTally::Failure},
    };
    for (const auto &row : cases) {
        KVClassicRunTally tally;
        // Each name carries its number, since the tally counts a repeated name once.
        for (int i = 0; i < row.successes; ++i)
            tally.take(*KVClassicProgress::parseLine(engineLine(QStringLiteral("home/ann/file-number-%1-of-the-set.txt").arg(i)), false, false), 1);
        tally.addFailures(row.failures);
        tally.setConnectionError(row.connectionError);
        EXPECT_EQ(tally.findOperationStatus(row.threshold), row.status)
            << row.successes << " done, " << row.failures << " failed, connection error " << row.connectionError;
    }
}
