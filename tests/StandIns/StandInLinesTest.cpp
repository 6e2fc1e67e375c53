// The transfer lines the engines parse, byte for byte: numbers, rate,
// remaining time, escapes, text beyond ASCII and bytes that are not UTF-8,
// in both forms, appended after what the line already holds.
#include "StandIns/stova/StandInLines.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>

namespace {

struct LineCase
{
    const char *what;
    StandInTransfer transfer;
    const char *xml;
    const char *flat;
};

StandInTransfer transfer(int64_t offset, int64_t size, int percent, double bytesPerSecond, int64_t remaining,
                         const std::string &type, const std::string &name, const StandInAttributes &extra = {})
{
    return {.offset = offset, .size = size, .totalTransferred = offset + 1, .totalSize = size + 2,
            .cumulative = size + 3, .percent = percent, .bytesPerSecond = bytesPerSecond,
            .remainingSeconds = remaining, .type = type, .name = name, .extra = extra};
}

const std::string kOddName = "caf\xc3\xa9/\xe2\x82\xac & \xf0\x9f\x98\x80\"x";
// Bytes of no UTF-8 character, the high ones read as negative chars: they
// go out as they came, never escaped.
const std::string kBrokenName = "\xfflone\xc3<\x80";

const LineCase kCases[] = {
    {"an unchanged file", transfer(0, 0, 0, 0, 0, "SYNC", "a"),
     "<item offset=\"0\" size=\"0\" tottrf_sz=\"1\" tot_sz=\"2\" cum_size=\"3\" per=\"0\" rate_trf=\"0.00kB/s\" "
     "remain_time=\"00:00:00\" trf_type=\"SYNC\" fname=\"a\" />",
     "[              0][              0][              1][              2][              3][              0]"
     "[0.00kB/s][00:00:00][SYNC][a]"},
    {"a copied file with its done attributes",
     transfer(1592, 1592, 100, 1592000.0, 0, "FULL", "tmp/many tree/folder 119/file-abx",
              {{"file_ver", "1"}, {"ref_id", "11006"}}),
     "<item offset=\"1592\" size=\"1592\" tottrf_sz=\"1593\" tot_sz=\"1594\" cum_size=\"1595\" per=\"100\" "
     "rate_trf=\"1554.69kB/s\" remain_time=\"00:00:00\" trf_type=\"FULL\" fname=\"tmp/many tree/folder 119/file-abx\" "
     "file_ver=\"1\" ref_id=\"11006\" />",
     "[           1592][           1592][           1593][           1594][           1595][            100]"
     "[1554.69kB/s][00:00:00][FULL][tmp/many tree/folder 119/file-abx]"},
    {"marks and control characters, a rate on a rounding tie, hours beyond two digits",
     transfer(5, 1234567890123LL, 42, 1024 * 380888.625, 367449, "INCREMENTAL",
              "x&y<z>\"q'\x01\t end",
              {{"chk", "a&b"}, {"name\xc3\xa9", "v<\x1f>"}}),
     "<item offset=\"5\" size=\"1234567890123\" tottrf_sz=\"6\" tot_sz=\"1234567890125\" cum_size=\"1234567890126\" "
     "per=\"42\" rate_trf=\"380888.63kB/s\" remain_time=\"102:04:09\" trf_type=\"INCREMENTAL\" "
     "fname=\"x&amp;y&lt;z&gt;&quot;q&apos;&#1;&#9; end\" chk=\"a&amp;b\" name\xc3\xa9=\"v&lt;&#31;&gt;\" />",
     "[              5][  1234567890123][              6][  1234567890125][  1234567890126][             42]"
     "[380888.63kB/s][102:04:09][INCREMENTAL][x&y<z>\"q'\x01\t end]"},
    {"text beyond ASCII with a mark, a negative time",
     transfer(-3, 2, 99, 1024 * 0.125, -7, "FULL", kOddName),
     "<item offset=\"-3\" size=\"2\" tottrf_sz=\"-2\" tot_sz=\"4\" cum_size=\"5\" per=\"99\" rate_trf=\"0.13kB/s\" "
     "remain_time=\"00:00:-7\" trf_type=\"FULL\" fname=\"caf\xc3\xa9/\xe2\x82\xac &amp; \xf0\x9f\x98\x80&quot;x\" />",
     "[             -3][              2][             -2][              4][              5][             99]"
     "[0.13kB/s][00:00:-7][FULL][caf\xc3\xa9/\xe2\x82\xac & \xf0\x9f\x98\x80\"x]"},
    {"bytes that are not UTF-8, an empty attribute value",
     transfer(1, 2, 6, 1024 * 1e9, 3600 * 100 + 61, "SYNC", kBrokenName, {{"e", ""}}),
     "<item offset=\"1\" size=\"2\" tottrf_sz=\"2\" tot_sz=\"4\" cum_size=\"5\" per=\"6\" rate_trf=\"1000000000.00kB/s\" "
     "remain_time=\"100:01:01\" trf_type=\"SYNC\" fname=\"\xfflone\xc3&lt;\x80\" e=\"\" />",
     "[              1][              2][              2][              4][              5][              6]"
     "[1000000000.00kB/s][100:01:01][SYNC][\xfflone\xc3<\x80]"},
    {"empty texts", transfer(1, 2, 6, 7.5, 9, "", ""),
     "<item offset=\"1\" size=\"2\" tottrf_sz=\"2\" tot_sz=\"4\" cum_size=\"5\" per=\"6\" rate_trf=\"0.01kB/s\" "
     "remain_time=\"00:00:09\" trf_type=\"\" fname=\"\" />",
     "[              1][              2][              2][              4][              5][              6]"
     "[0.01kB/s][00:00:09][][]"},
};

} // namespace

TEST(StandInLinesTest, TransferLinesAreWrittenByteForByte)
{
    for (const LineCase &c : kCases) {
        for (const bool xml : {true, false}) {
            std::string line("before:");
            StandInLines::appendTransfer(line, c.transfer, xml);
            EXPECT_EQ(line, std::string("before:") + (xml ? c.xml : c.flat)) << c.what;
        }
    }
}

TEST(StandInLinesTest, ItemsAndEscapesKeepTheirBytes)
{
    EXPECT_EQ(StandInLines::xmlItem({{"a", "1"}, {"b", "x&\"<\x02"}, {"c", "\xc3\xa9<"}}),
              "<item a=\"1\" b=\"x&amp;&quot;&lt;&#2;\" c=\"\xc3\xa9&lt;\" />");
    EXPECT_EQ(StandInLines::escape("a<b>&\"'\x05\xc3\xa9"),
              "a&lt;b&gt;&amp;&quot;&apos;&#5;\xc3\xa9");
}

// The times, numbers and columns of the listing lines, against what Qt
// wrote for them before the tool left it.
TEST(StandInLinesTest, TimesNumbersAndColumnsAreWhatQtWrote)
{
    for (const int64_t seconds : {int64_t(0), int64_t(59), int64_t(951782400), int64_t(1700000000),
                                  int64_t(4102444799), int64_t(-1), int64_t(-86400 * 365),
                                  int64_t(-60000000000)}) {
        EXPECT_EQ(StandInLines::time(seconds),
                  QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
                      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                      .toStdString())
            << seconds;
    }
    for (const int64_t value : {int64_t(0), int64_t(-5), int64_t(123456789012345), int64_t(1234567890123456789),
                                std::numeric_limits<int64_t>::min()})
        EXPECT_EQ(StandInLines::padded(value), QString::number(value).rightJustified(15, u' ').toStdString()) << value;
    EXPECT_EQ(StandInLines::flat({"a", "", "b c"}), "[a][][b c]");
}
