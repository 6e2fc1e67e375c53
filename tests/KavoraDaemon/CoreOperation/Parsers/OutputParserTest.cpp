/*
 * Feeds lines of a transfer tool's output to the output parser and checks what it hands to its
 * delegate. The OutputParser fixture joins a parser to a recording FakeEngine: a case sets the
 * operation type or the engine's path lists, sends one batch of text per parse call, then reads
 * the recorded reports, batch ends, errors and skipped lines. Link output enters through
 * parseLinkOutputForEngine and reaches the same engine. Records pile up and parser flags stay set
 * from one call to the next within a case, so expected counts are running totals. Two table-driven
 * suites cover the number reader alone and whole lines.
 */
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationOutputParserController.h"
#include "tests/KavoraDaemon/CoreOperation/Parsers/ParserTestSupport.h"
#include "tests/Support/QtPrinters.h"
#include "CommonSources/Utility/TRUtility.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A transfer line in the tool's XML form.
QString xmlLine(const QString &name, const QString &type, int percent, qint64 size = 1048576,
                const QString &extra = QString())
{
    // One number fills offset, size, tottrf_sz and tot_sz, so a case that must tell these apart
    // writes its line by hand. Type, name and extra go in with a single arg call, so a percent
    // sign in a name is not taken for a marker. The name is inserted as it stands: characters
    // special to XML must come already escaped.
    return QStringLiteral("<item offset=\"%1\" size=\"%1\" tottrf_sz=\"%1\" tot_sz=\"%1\" cum_size=\"0\" per=\"%2\" "
                          "rate_trf=\"1.25MB/s\" remain_time=\"00:00:00\" trf_type=\"%3\" fname=\"%4\" %5/>")
        .arg(size)
        .arg(percent)
        .arg(type, name, extra.isEmpty() ? QString() : extra + QLatin1Char(' '));
}

// The flat form: columns padded to 15 characters, the name last.
QString flatLine(const QStringList &columns, const QString &name)
{
    QString line;
    // rightJustified pads but does not cut: "FULL" gets 11 blanks before it, while a value of more
    // than 15 characters widens its column.
    for (const QString &column : columns)
        line += QLatin1Char('[') + column.rightJustified(15) + QLatin1Char(']');
    return line + QLatin1Char('[') + name + QLatin1Char(']');
}

// A line of the link output. It has no percentage, rate or offset, only a status. The three seek
// ids differ, so a case can see which of them a field was read from.
QString linkLine(const QString &status, const QString &name, qint64 size = 4096)
{
    return QStringLiteral("<item status=\"%1\" fname=\"%2\" fileSize=\"%3\" checksum=\"c0ffee\" fileSeekID=\"11\" "
                          "folderSeekID=\"22\" fullPathSeekID=\"33\" />")
        .arg(status, name)
        .arg(size);
}

// Each case gets a parser, engine and root of its own, so a stop or skip flag set in one does not
// reach the next. The operation type is 0 until a case changes it.
class OutputParser : public ::testing::Test
{
protected:
    OutputParser() { parser.setOpDelegate(&engine); }
    void SetUp() override { prepareInteractiveTrace(); }
    // One call is one batch. The last line gets its line feed too, so a batch holds whole lines.
    void parse(const QStringList &lines) { parser.parseOutputForEngine(lines.join(QLatin1Char('\n')) + QLatin1Char('\n')); }
    // Needs at least one report, since back() of an empty vector is undefined. The reference
    // points into the vector and may dangle after a further parse.
    const KavoraCoreOperationProgressModel &last() const { return engine.reports.back().record; }

    // Members are destroyed in reverse order: the parser goes before the engine it points to, and
    // the root goes last. Keep this order.
    TempRoot root;
    FakeEngine engine;
    KavoraCoreOperationOutputParserController parser;
};

} // namespace

TEST_F(OutputParser, LinesShorterThan76CharactersAreNeverReports)
{
    const QString prefix = QStringLiteral("<item per=\"50\" trf_type=\"INCREMENTAL\" size=\"10\" fname=\"");
    const QString suffix = QStringLiteral("\" />");
    // Prefix and suffix take 59 characters, so length 75 leaves 16 letters for the name and 76
    // leaves 17. The two lines differ by one letter, and only the longer is reported.
    const auto lineOf = [&](int length) { return prefix + QString(length - prefix.size() - suffix.size(), 'a') + suffix; };
    ASSERT_EQ(lineOf(75).size(), 75);
    parse({lineOf(75), lineOf(76)});
    ASSERT_EQ(engine.reports.size(), 1u);
    // The 1 is the slash put before the name for operation type 0: 17 letters are reported as 18
    // characters.
    EXPECT_EQ(last().filename.size(), 1 + 76 - prefix.size() - suffix.size());
}

// syncFile has three states: false for a file that was transferred to its end, true for one in
// sync, and no value while a transfer goes on. The flat line stands at 100 and the XML line at 40,
// which gives the first and the last of these.
TEST_F(OutputParser, TransferLinesInBothForms)
{
    engine.type = 0;
    parse({flatLine({"0", "2048", "2048", "4096", "2048", "100", "1.25MB/s", "00:00:00", "FULL"},
                    QStringLiteral("home/ann/a file.txt")),
           xmlLine(QStringLiteral("home/ann/b.txt"), QStringLiteral("INCREMENTAL"), 40)});
    ASSERT_EQ(engine.reports.size(), 2u);
    const auto &flat = engine.reports[0];
    EXPECT_EQ(flat.syncFile, std::optional<bool>(false));
    EXPECT_EQ(flat.record.filename, QStringLiteral("/home/ann/a file.txt"));
    EXPECT_EQ(flat.record.transferedFilePath, QStringLiteral("/home/ann/a file.txt"));
    EXPECT_EQ(flat.record.fileTransferedStatus, QStringLiteral("Done"));
    EXPECT_EQ(flat.record.tansferMode, QStringLiteral("[Full Backup]"));
    EXPECT_EQ(flat.record.filesize, std::optional<double>(2048));
    // The expected text comes from the same formatter, so the case holds whatever units that
    // picks.
    EXPECT_EQ(flat.record.fileSizeString, TRUtility::formatedFileSizeAsString(2048.0));
    EXPECT_EQ(flat.record.transferSpeed, QStringLiteral("1.25MB/s"));
    EXPECT_EQ(flat.record.percentageStr, QStringLiteral("100"));
    EXPECT_EQ(flat.record.fileVersionNumber, QStringLiteral("-1"));
    EXPECT_EQ(flat.record.totalBytesTransferred, 2048);
    EXPECT_EQ(flat.record.totalQuotaSize, 0); // the offset was 0
    const auto &xml = engine.reports[1];
    EXPECT_FALSE(xml.syncFile.has_value());
    EXPECT_EQ(xml.record.fileTransferedStatus, QStringLiteral("Inprogress"));
    EXPECT_EQ(xml.record.tansferMode, QStringLiteral("[Incremental Backup]"));
    EXPECT_TRUE(xml.record.gotParseOutPut);
}

// The type settles these, not the percentage: SYNC at 40 is Done, where INCREMENTAL at 40 is
// Inprogress. An empty trf_type is treated like SYNC, here even at 0.
TEST_F(OutputParser, SyncLinesFinishTheirFileAtAnyPercentage)
{
    parse({xmlLine(QStringLiteral("home/ann/c.txt"), QStringLiteral("SYNC"), 40),
           xmlLine(QStringLiteral("home/ann/d.txt"), QString(), 0)});
    ASSERT_EQ(engine.reports.size(), 2u);
    for (const auto &report : engine.reports) {
        EXPECT_EQ(report.syncFile, std::optional<bool>(true));
        EXPECT_EQ(report.record.fileTransferedStatus, QStringLiteral("Done"));
        EXPECT_EQ(report.record.tansferMode, QStringLiteral("[Sync File]"));
    }
}

TEST_F(OutputParser, QuotaOfAFinishedFullBackupIsItsOffset)
{
    const auto quotaOf = [this](const QString &type, const QString &offset) {
        // size and tottrf_sz stay at 900, so a quota taken from either of them instead of the
        // offset would not come out as 500.
        parser.parseOutputForEngine(QStringLiteral("<item offset=\"%1\" size=\"900\" tottrf_sz=\"900\" per=\"100\" "
                                                   "trf_type=\"%2\" fname=\"home/ann/q.txt\" />\n")
                                        .arg(offset, type));
        return last().totalQuotaSize;
    };
    EXPECT_EQ(quotaOf(QStringLiteral("FULL"), QStringLiteral("500")), 500);
    // A negative offset gives 0, not a negative quota. The INCREMENTAL call after it gives 0
    // although its offset is 500 as well.
    EXPECT_EQ(quotaOf(QStringLiteral("Full Backup"), QStringLiteral("-20")), 0);
    EXPECT_EQ(quotaOf(QStringLiteral("INCREMENTAL"), QStringLiteral("500")), 0);
}

// One parser goes through four operation types without a reset, so the type has to be asked of the
// engine again for a later batch and not kept from the first.
TEST_F(OutputParser, NamesAndVersionsByOperationType)
{
    const QString line = xmlLine(QStringLiteral("/home/ann/e.txt"), QStringLiteral("FULL"), 100);
    engine.type = 0;
    parse({line});
    // The slash is added without a look at the name: this one already begins with a slash and
    // comes out with two. Type 2 leaves the same name alone.
    EXPECT_EQ(last().filename, QStringLiteral("//home/ann/e.txt"));
    engine.type = 2;
    parse({line});
    EXPECT_EQ(last().filename, QStringLiteral("/home/ann/e.txt"));
    // Backup or Restore comes from the engine's type. The line still says just FULL, which is
    // reported as [Full Backup] under type 0.
    EXPECT_EQ(last().tansferMode, QStringLiteral("[Full Restore]"));
    EXPECT_EQ(last().fileVersionNumber, QStringLiteral("-1"));
    engine.type = 3;
    parse({xmlLine(QStringLiteral("/r/f.txt"), QStringLiteral("INCREMENTAL"), 50)});
    EXPECT_EQ(last().tansferMode, QStringLiteral("[Incremental Restore]"));
    engine.type = 1;
    parse({line});
    // Without a file_ver on the line, type 1 reports version 1 where type 2 reported -1. A
    // file_ver takes its place, as the 7 does below.
    EXPECT_EQ(last().fileVersionNumber, QStringLiteral("1"));
    parse({xmlLine(QStringLiteral("/home/ann/e.txt"), QStringLiteral("FULL"), 100, 10, QStringLiteral("file_ver=\"7\""))});
    EXPECT_EQ(last().fileVersionNumber, QStringLiteral("7"));
}

TEST_F(OutputParser, AfterARetryCountedPathsAreNotReportedAgain)
{
    const QString line = xmlLine(QStringLiteral("home/ann/g.txt"), QStringLiteral("FULL"), 100);
    // The list holds the path as it is reported, with the slash the tool's line lacks, so the
    // look-up must use the finished path. Being listed is not enough to be skipped: the first
    // parse still reports the file, because the skip flag is not set yet.
    engine.backedUp.insert(QStringLiteral("/home/ann/g.txt"));
    parse({line});
    EXPECT_EQ(engine.reports.size(), 1u);
    parser.resetParserController();
    parser.setShouldSkipAlreadyProcessedPath(true);
    parse({line, xmlLine(QStringLiteral("home/ann/h.txt"), QStringLiteral("FULL"), 100)});
    ASSERT_EQ(engine.reports.size(), 2u);
    EXPECT_EQ(last().filename, QStringLiteral("/home/ann/h.txt"));
}

TEST_F(OutputParser, StoppingDropsTheRestOfTheBatch)
{
    // The stop comes from inside the report callback, in the middle of the batch: the first of
    // eight lines is reported and the other seven are dropped. The flag stays set, so the second
    // parse adds nothing.
    engine.afterReport = [this] { parser.setShouldStopParsing(true); };
    QStringList lines;
    for (int n = 0; n < 8; ++n)
        lines << xmlLine(QStringLiteral("home/ann/s%1.txt").arg(n), QStringLiteral("FULL"), 100);
    parse(lines);
    EXPECT_EQ(engine.reports.size(), 1u);
    parse(lines);
    EXPECT_EQ(engine.reports.size(), 1u);
}

// A batch ends once, after its last report, with that report's record; a
// batch that reported nothing, or was stopped, has no end.
TEST_F(OutputParser, EachBatchThatReportedEndsOnceWithItsLastReport)
{
    // This line is refused for its length and the next for its name, (null). Neither may pass for
    // the last report of a batch.
    const QString shortLine = QStringLiteral("too short to be a report");
    const QString unnamed = xmlLine(QStringLiteral("(null)"), QStringLiteral("FULL"), 100);
    parse({xmlLine(QStringLiteral("home/ann/a.txt"), QStringLiteral("FULL"), 100), shortLine,
           xmlLine(QStringLiteral("home/ann/b.txt"), QStringLiteral("INCREMENTAL"), 40),
           xmlLine(QStringLiteral("home/ann/c.txt"), QStringLiteral("SYNC"), 100), unnamed});
    parse({shortLine, unnamed});
    parse({xmlLine(QStringLiteral("home/ann/d.txt"), QStringLiteral("FULL"), 100)});
    parser.parseLinkOutputForEngine(linkLine(QStringLiteral("SUCCESS"), QStringLiteral("/home/ann/l.txt")) + "\n"
                                    + linkLine(QStringLiteral("FILE IN SYNC"), QStringLiteral("/home/ann/m.txt")) + "\n");
    QStringList names;
    for (const auto &report : engine.reports)
        names << report.record.filename;
    EXPECT_EQ(names, (QStringList{"/home/ann/a.txt", "/home/ann/b.txt", "/home/ann/c.txt", "/home/ann/d.txt",
                                  "/home/ann/l.txt", "/home/ann/m.txt"}));
    // Each pair is the number of reports recorded when the end came, and the name it carried.
    // Three of the first five lines report, and the unnamed line after c.txt does not displace it,
    // hence {3, c.txt}. The batch of two refused lines leaves no pair, so d.txt follows with 4.
    // The two link lines form one batch and end at 6.
    const std::vector<std::pair<size_t, QString>> ends = {
        {3, "/home/ann/c.txt"}, {4, "/home/ann/d.txt"}, {6, "/home/ann/m.txt"}};
    EXPECT_EQ(engine.batchEnds, ends);

    // The stop falls after the only report of this batch: e.txt is the seventh report, but the
    // ends stay at three.
    engine.afterReport = [this] { parser.setShouldStopParsing(true); };
    parse({xmlLine(QStringLiteral("home/ann/e.txt"), QStringLiteral("FULL"), 100)});
    EXPECT_EQ(engine.reports.size(), 7u);
    EXPECT_EQ(engine.batchEnds.size(), 3u);
}

TEST_F(OutputParser, DeduplicatedAccountsCarryTheStoredFileDetails)
{
    const QString extra = QStringLiteral("chk=\"abc\" complete_seekid=\"99\" version=\"4\" checksum_changed=\"0\" "
                                         "initial_checksum=\"abd\" enc_name=\"E1\" mpc=\"mac\" folder_id=\"F1\"");
    {
        // Account type 1 is answered up to the closing brace of this block. After it no account
        // info is installed, and the same attributes no longer reach the record of a type 0
        // operation.
        AccountTypeScope dedup(1);
        parse({xmlLine(QStringLiteral("home/ann/i.txt"), QStringLiteral("FULL"), 100, 10, extra)});
        EXPECT_EQ(last().checkSum, QStringLiteral("abc"));
        EXPECT_EQ(last().complete_seekid, QStringLiteral("99"));
        EXPECT_EQ(last().version, QStringLiteral("4"));
        EXPECT_EQ(last().checksum_changed, QStringLiteral("0"));
        EXPECT_EQ(last().initial_checksum, QStringLiteral("abd"));
        // The line says nothing about links. With account type 1 a transferred file gets "0" and a
        // linked one "1"; without it the field stays null.
        EXPECT_EQ(last().soft_link, QStringLiteral("0"));
        EXPECT_TRUE(last().encFilename.isNull()); // online backup: no staging names
    }
    parser.resetParserController();
    parse({xmlLine(QStringLiteral("home/ann/j.txt"), QStringLiteral("FULL"), 100, 10, extra)});
    EXPECT_TRUE(last().checkSum.isNull());
    EXPECT_TRUE(last().soft_link.isNull());

    // Operation type 1 takes the stored file details without help from the account type. It also
    // takes enc_name, which stayed null for the online backup, along with mpc and folder_id.
    engine.type = 1;
    parse({xmlLine(QStringLiteral("/home/ann/k.txt"), QStringLiteral("FULL"), 100, 10, extra)});
    EXPECT_EQ(last().checkSum, QStringLiteral("abc"));
    EXPECT_EQ(last().encFilename, QStringLiteral("E1"));
    EXPECT_EQ(last().mpcName, QStringLiteral("mac"));
    EXPECT_EQ(last().folderID, QStringLiteral("F1"));
}

TEST_F(OutputParser, RejectedLinesAreTracedAndNonRegularFilesKept)
{
    // However short, and whatever characters the name holds.
    const QString nonRegular = QStringLiteral("skipping non-regular file \"/home/ann/fifo\"");
    const QString angled = QStringLiteral("skipping non-regular file \"/home/ann/<pipe>\"");
    const QString other = QStringLiteral("this line is long enough to be parsed but it has no shape that the parser knows");
    // The line must reach the minimum length, so that it is refused for its shape and not for
    // being short.
    ASSERT_GE(other.size(), 76);
    parse({nonRegular, angled, other, xmlLine(QStringLiteral("(null)"), QStringLiteral("FULL"), 100)});
    EXPECT_TRUE(engine.reports.empty());
    // Both lines reach the engine whole, quotes and angle brackets included, and in the order they
    // came. The trace below shows that being kept does not spare a line from being traced as
    // failed.
    EXPECT_EQ(engine.skippingLines, (QStringList{nonRegular, angled}));
    const QString trace = interactiveTrace();
    EXPECT_TRUE(trace.contains(QStringLiteral("[OnlineBackup] parsing failed FOR = ") + other));
    EXPECT_TRUE(trace.contains(QStringLiteral("[OnlineBackup] parsing failed FOR = ") + nonRegular));
    // Link output keeps such a line too, even one that was passed on before: the list grows from 2
    // to 3.
    parser.parseLinkOutputForEngine(nonRegular + QLatin1Char('\n'));
    EXPECT_EQ(engine.skippingLines.size(), 3);
}

TEST_F(OutputParser, LinkLinesAreFinishedFiles)
{
    parser.parseLinkOutputForEngine(linkLine(QStringLiteral("SUCCESS"), QStringLiteral("/home/ann/l.txt"), 4096)
                                    + QLatin1Char('\n')
                                    + linkLine(QStringLiteral("FILE IN SYNC"), QStringLiteral("/home/ann/m.txt"), 10)
                                    + QLatin1Char('\n'));
    ASSERT_EQ(engine.reports.size(), 2u);
    const auto &linked = engine.reports[0];
    EXPECT_EQ(linked.syncFile, std::optional<bool>(false));
    EXPECT_EQ(linked.record.filename, QStringLiteral("/home/ann/l.txt"));
    EXPECT_EQ(linked.record.tansferMode, QStringLiteral("[Full Backup]"));
    EXPECT_EQ(linked.record.fileTransferedStatus, QStringLiteral("Done"));
    // A link line carries no percentage, rate or offset, so these are fixed values: "100", "1",
    // and a quota of 1 for SUCCESS. FILE IN SYNC gets a quota of 0.
    EXPECT_EQ(linked.record.percentageStr, QStringLiteral("100"));
    EXPECT_EQ(linked.record.transferSpeed, QStringLiteral("1"));
    EXPECT_EQ(linked.record.totalQuotaSize, 1.0);
    EXPECT_EQ(linked.record.filesize, std::optional<double>(4096));
    EXPECT_EQ(linked.record.totalBytesTransferred, 4096);
    // Null because no account type is installed in this case.
    EXPECT_TRUE(linked.record.soft_link.isNull());
    const auto &inSync = engine.reports[1];
    EXPECT_EQ(inSync.syncFile, std::optional<bool>(true));
    EXPECT_EQ(inSync.record.tansferMode, QStringLiteral("[Sync File]"));
    EXPECT_EQ(inSync.record.totalQuotaSize, 0);
}

TEST_F(OutputParser, OtherLinkStatusesAreFailedFiles)
{
    AccountTypeScope dedup(1);
    // One batch with four outcomes: LINK FAILED becomes an error, the (null) name gives neither
    // error nor report, the plain text is dropped, and the last SUCCESS is still reported after
    // all of them.
    parser.parseLinkOutputForEngine(linkLine(QStringLiteral("LINK FAILED"), QStringLiteral("/home/ann/n.txt")) + "\n"
                                    + linkLine(QStringLiteral("SUCCESS"), QStringLiteral("(null)")) + "\n"
                                    + QStringLiteral("this rejected link line does not begin with the non-regular text "
                                                     "and is dropped\n")
                                    + linkLine(QStringLiteral("SUCCESS"), QStringLiteral("/home/ann/o.txt")) + "\n");
    ASSERT_EQ(engine.errors.size(), 1u);
    EXPECT_EQ(engine.errors[0].FailureType, 4);
    EXPECT_EQ(engine.errors[0].errorFileName, QStringLiteral("[/home/ann/n.txt]"));
    EXPECT_EQ(engine.errors[0].errorDescription, QStringLiteral("Error Info: [LINK FAILED] [/home/ann/n.txt]"));
    ASSERT_EQ(engine.reports.size(), 1u);
    EXPECT_EQ(last().checkSum, QStringLiteral("c0ffee"));
    // 33 is the line's fullPathSeekID, not its fileSeekID (11) or folderSeekID (22).
    EXPECT_EQ(last().complete_seekid, QStringLiteral("33"));
    EXPECT_EQ(last().soft_link, QStringLiteral("1"));
    EXPECT_EQ(last().version, QStringLiteral("NA"));
    // Here the link parser differs from parseOutputForEngine, which traces a line it cannot read.
    EXPECT_FALSE(interactiveTrace().contains(QStringLiteral("this rejected link line")));

    // The same line was reported a moment ago. With its path in the sync list and the flag set it
    // is passed over, though its status is SUCCESS, and the count stays at 1.
    engine.inSync.insert(QStringLiteral("/home/ann/o.txt"));
    parser.setShouldSkipAlreadyProcessedPath(true);
    parser.parseLinkOutputForEngine(linkLine(QStringLiteral("SUCCESS"), QStringLiteral("/home/ann/o.txt")) + "\n");
    EXPECT_EQ(engine.reports.size(), 1u);
}

namespace {

// A text in UTF-8 and the number it must read as. The sign of a zero is compared too, so write
// -0.0 where a negative zero is meant.
struct FigureCase
{
    const char *text;
    double value;
};

// Needs no parser or engine: leadingNumber is called on the class itself.
class ToolFigures : public ::testing::TestWithParam<FigureCase>
{
};

} // namespace

// The figures of a line are read as far as they form a number.
TEST_P(ToolFigures, AreReadAsTheNumberTheyStartWith)
{
    const double read = KavoraCoreOperationOutputParserController::leadingNumber(QString::fromUtf8(GetParam().text));
    EXPECT_DOUBLE_EQ(read, GetParam().value) << GetParam().text;
    // Equal compares tell -0 from 0 not: the sign is checked of its own.
    EXPECT_EQ(std::signbit(read), std::signbit(GetParam().value)) << GetParam().text;
}

// Reading stops where the text can no longer extend the number. An exponent counts only if it has
// a digit: "2e3x" is 2000, but "3e" and "3e+" are 3. Without any digit the result is plain 0, so
// "-." has no negative sign while "-0" has. 9007199254740993 is one more than 2 to the power of
// 53, which a double cannot hold, and reads as its neighbour 9007199254740992. Cases are named by
// index because the texts hold characters a test name may not have.
INSTANTIATE_TEST_SUITE_P(OutputParser, ToolFigures,
                         ::testing::Values(FigureCase{"100", 100}, FigureCase{"   1048576", 1048576},
                                           FigureCase{"\t 42 ", 42}, FigureCase{"1.25MB/s", 1.25},
                                           FigureCase{"-7", -7}, FigureCase{"+8.5", 8.5}, FigureCase{".5", 0.5},
                                           FigureCase{"5.", 5}, FigureCase{"2e3x", 2000}, FigureCase{"2E-1", 0.2},
                                           FigureCase{"3e", 3}, FigureCase{"3e+", 3}, FigureCase{"4.e2", 400},
                                           FigureCase{"", 0}, FigureCase{"   ", 0}, FigureCase{".", 0},
                                           FigureCase{"-.", 0}, FigureCase{"+", 0}, FigureCase{"NA", 0},
                                           FigureCase{"e5", 0}, FigureCase{"x12", 0},
                                           FigureCase{"\xd9\xa3", 0}, FigureCase{"007", 7},
                                           FigureCase{"-0", -0.0}, FigureCase{"45260800", 45260800},
                                           FigureCase{"999999999999999", 999999999999999.0},
                                           FigureCase{"9007199254740993", 9007199254740992.0},
                                           FigureCase{"12345678901234567890", 12345678901234567890.0},
                                           FigureCase{"100x", 100}, FigureCase{"100.5", 100.5},
                                           FigureCase{"100e2", 10000}, FigureCase{"-12 KB", -12}),
                         [](const ::testing::TestParamInfo<FigureCase> &info) { return std::to_string(info.index); });

// Whole numbers are added up digit by digit; each must come out exactly as
// the general conversion reads it, at every length either side of the 15
// digits that path takes, with a sign and with text after it.
TEST(ToolWholeFigures, AreTheSameAsTheGeneralConversionGivesAtEveryLength)
{
    QString digits;
    for (int length = 1; length <= 20; ++length) {
        // Grows the number by one digit a round. 7 and 10 share no factor, so ten rounds use all
        // ten digits: 0, 7, 4, 1, 8, 5, 2, 9, 6, 3. It starts with 0, so a leading zero is tried
        // at each length.
        digits += QChar(u'0' + (length * 7 + 3) % 10);
        // The nines and the 1 with zeros are the largest and the smallest number of that length,
        // which puts a case on both sides of each power of ten.
        const QStringList numbers = {digits, QStringLiteral("9").repeated(length),
                                     QStringLiteral("1") + QStringLiteral("0").repeated(length - 1)};
        for (const QString &number : numbers)
            for (const QString &sign : {QString(), QStringLiteral("-"), QStringLiteral("+")}) {
                const QString text = sign + number;
                const double expected = text.toDouble();
                // EXPECT_EQ asks for the same value; EXPECT_DOUBLE_EQ would let a result a few
                // units off in the last place pass.
                EXPECT_EQ(KavoraCoreOperationOutputParserController::leadingNumber(text), expected) << qPrintable(text);
                EXPECT_EQ(KavoraCoreOperationOutputParserController::leadingNumber(QStringLiteral("  ") + text
                                                                                   + QStringLiteral(" bytes")),
                          expected)
                    << qPrintable(text);
            }
    }
}

namespace {

// One line and the record expected from it. A syncFile without a value means the file is not
// finished. nullptr stands for an attribute the line lacks, as opposed to "" for one that is there
// but empty.
struct ReportCase
{
    const char *what;
    const char *line; // UTF-8
    const char *path; // UTF-8, as an online backup reports it
    std::optional<bool> syncFile;
    const char *status;
    const char *percentage; // nullptr: null
    const char *speed;      // nullptr: null
    double size;
};

// The size expected is the file's, not the bytes moved: "in sync" moved 0 of 1925 and "in
// progress" 10 of 900. Character references in an XML name are decoded, while in the flat form the
// name runs to the last bracket, so the one inside it stays part of the name.
const ReportCase kReports[] = {
    {"in sync", R"(<item offset="0" size="1925" tottrf_sz="0" tot_sz="1925" cum_size="1925" per="100" rate_trf="0.00kB/s" remain_time="00:00:00" trf_type="SYNC" fname="home/demo/f-1" file_ver="1" ref_id="48001" />)",
     "/home/demo/f-1", true, "Done", "100", "0.00kB/s", 1925},
    {"transferred", R"(<item offset="2048" size="2048" tottrf_sz="2048" per="100" rate_trf=" 1.25MB/s " trf_type="FULL" fname="home/ann/b.txt" />)",
     "/home/ann/b.txt", false, "Done", "100", "1.25MB/s", 2048},
    {"in progress", R"(<item offset="10" size="900" tottrf_sz="10" per=" 40 " trf_type="INCREMENTAL" fname="home/ann/c d.txt" />)",
     "/home/ann/c d.txt", std::nullopt, "Inprogress", "40", nullptr, 900},
    {"odd characters", R"(<item size="7" per="100" rate_trf="" trf_type="FULL" fname="home/ann/a &amp; b &lt;c&gt; ]x[ ünï 日本 &#x41;" />)",
     "/home/ann/a & b <c> ]x[ ünï 日本 A", false, "Done", "100", "", 7},
    {"empty percentage", R"(<item size="7" per="" rate_trf="1kB/s" trf_type="SYNC" fname="home/ann/empty per.txt" />)",
     "/home/ann/empty per.txt", true, "Done", "", "1kB/s", 7},
    {"flat form", "[              0][           2048][           2048][           4096][           2048][            100][       1.25MB/s][       00:00:00][           FULL][home/ann/flat ]name]",
     "/home/ann/flat ]name", false, "Done", "100", "1.25MB/s", 2048},
};

// OutputParser is already a ::testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class ReportedLines : public OutputParser, public ::testing::WithParamInterface<ReportCase>
{
};

} // namespace

// What a line of each kind reports: path, whether it finished its file and
// how, the texts as the tool wrote them (trimmed), and its size.
TEST_P(ReportedLines, ReportWhatTheLineSays)
{
    const ReportCase &expected = GetParam();
    engine.type = 0;
    parse({QString::fromUtf8(expected.line)});
    ASSERT_EQ(engine.reports.size(), 1u);
    const auto &report = engine.reports.front();
    // fromUtf8 of "" gives an empty string that is not null, so nullptr and "" stay apart in the
    // expected values.
    const auto text = [](const char *value) { return value ? QString::fromUtf8(value) : QString(); };
    EXPECT_EQ(report.record.filename, text(expected.path));
    EXPECT_EQ(report.record.transferedFilePath, text(expected.path));
    EXPECT_EQ(report.syncFile, expected.syncFile);
    EXPECT_EQ(report.record.fileTransferedStatus, text(expected.status));
    EXPECT_EQ(report.record.percentageStr, text(expected.percentage));
    // QString compares a null and an empty string as equal, so the comparison before this cannot
    // tell a missing attribute from an empty one.
    EXPECT_EQ(report.record.percentageStr.isNull(), expected.percentage == nullptr);
    EXPECT_EQ(report.record.transferSpeed, text(expected.speed));
    EXPECT_EQ(report.record.transferSpeed.isNull(), expected.speed == nullptr);
    EXPECT_EQ(report.record.filesize, std::optional<double>(expected.size));
    EXPECT_EQ(report.record.fileSizeString, TRUtility::formatedFileSizeAsString(expected.size));
}

INSTANTIATE_TEST_SUITE_P(OutputParser, ReportedLines, ::testing::ValuesIn(kReports),
                         [](const ::testing::TestParamInfo<ReportCase> &info) {
                             QString name = QString::fromLatin1(info.param.what);
                             // A test name may hold only letters, digits and underscores and must
                             // be unique in its suite, so "odd characters" becomes odd_characters.
                             // The label of a new row has to fit this.
                             name.replace(QLatin1Char(' '), QLatin1Char('_'));
                             return name.toStdString();
                         });
