// The transfer lines the engines parse, byte for byte: numbers, rate,
// remaining time, escapes, text beyond ASCII and broken surrogates, in
// both forms, appended after what the line already holds.
#include "StandInLines.h"

#include <gtest/gtest.h>

namespace {

struct LineCase
{
    const char *what;
    StandInTransfer transfer;
    const char *xml;
    const char *flat;
};

StandInTransfer transfer(qint64 offset, qint64 size, int percent, double bytesPerSecond, qint64 remaining,
                         const QString &type, const QString &name, const StandInAttributes &extra = {})
{
    return {.offset = offset, .size = size, .totalTransferred = offset + 1, .totalSize = size + 2,
            .cumulative = size + 3, .percent = percent, .bytesPerSecond = bytesPerSecond,
            .remainingSeconds = remaining, .type = type, .name = name, .extra = extra};
}

const QString kOddName = QString::fromUtf8("caf\xc3\xa9/\xe2\x82\xac & \xf0\x9f\x98\x80\"x");
const QString kBrokenName = QChar(0xD800) + QStringLiteral("lone") + QChar(0xDC00) + QStringLiteral("<") + QChar(0xD83D);

const LineCase kCases[] = {
    {"an unchanged file", transfer(0, 0, 0, 0, 0, QStringLiteral("SYNC"), QStringLiteral("a")),
     "<item offset=\"0\" size=\"0\" tottrf_sz=\"1\" tot_sz=\"2\" cum_size=\"3\" per=\"0\" rate_trf=\"0.00kB/s\" "
     "remain_time=\"00:00:00\" trf_type=\"SYNC\" fname=\"a\" />",
     "[              0][              0][              1][              2][              3][              0]"
     "[0.00kB/s][00:00:00][SYNC][a]"},
    {"a copied file with its done attributes",
     transfer(1592, 1592, 100, 1592000.0, 0, QStringLiteral("FULL"), QStringLiteral("tmp/many tree/folder 119/file-abx"),
              {{QStringLiteral("file_ver"), QStringLiteral("1")}, {QStringLiteral("ref_id"), QStringLiteral("11006")}}),
     "<item offset=\"1592\" size=\"1592\" tottrf_sz=\"1593\" tot_sz=\"1594\" cum_size=\"1595\" per=\"100\" "
     "rate_trf=\"1554.69kB/s\" remain_time=\"00:00:00\" trf_type=\"FULL\" fname=\"tmp/many tree/folder 119/file-abx\" "
     "file_ver=\"1\" ref_id=\"11006\" />",
     "[           1592][           1592][           1593][           1594][           1595][            100]"
     "[1554.69kB/s][00:00:00][FULL][tmp/many tree/folder 119/file-abx]"},
    {"marks and control characters, a rate on a rounding tie, hours beyond two digits",
     transfer(5, 1234567890123LL, 42, 1024 * 380888.625, 367449, QStringLiteral("INCREMENTAL"),
              QStringLiteral("x&y<z>\"q'\x01\t end"),
              {{QStringLiteral("chk"), QStringLiteral("a&b")}, {QString::fromUtf8("name\xc3\xa9"), QStringLiteral("v<\x1f>")}}),
     "<item offset=\"5\" size=\"1234567890123\" tottrf_sz=\"6\" tot_sz=\"1234567890125\" cum_size=\"1234567890126\" "
     "per=\"42\" rate_trf=\"380888.63kB/s\" remain_time=\"102:04:09\" trf_type=\"INCREMENTAL\" "
     "fname=\"x&amp;y&lt;z&gt;&quot;q&apos;&#1;&#9; end\" chk=\"a&amp;b\" name\xc3\xa9=\"v&lt;&#31;&gt;\" />",
     "[              5][  1234567890123][              6][  1234567890125][  1234567890126][             42]"
     "[380888.63kB/s][102:04:09][INCREMENTAL][x&y<z>\"q'\x01\t end]"},
    {"text beyond ASCII with a mark, a negative time",
     transfer(-3, 2, 99, 1024 * 0.125, -7, QStringLiteral("FULL"), kOddName),
     "<item offset=\"-3\" size=\"2\" tottrf_sz=\"-2\" tot_sz=\"4\" cum_size=\"5\" per=\"99\" rate_trf=\"0.13kB/s\" "
     "remain_time=\"00:00:-7\" trf_type=\"FULL\" fname=\"caf\xc3\xa9/\xe2\x82\xac &amp; \xf0\x9f\x98\x80&quot;x\" />",
     "[             -3][              2][             -2][              4][              5][             99]"
     "[0.13kB/s][00:00:-7][FULL][caf\xc3\xa9/\xe2\x82\xac & \xf0\x9f\x98\x80\"x]"},
    {"lone surrogates, an empty attribute value",
     transfer(1, 2, 6, 1024 * 1e9, 3600 * 100 + 61, QStringLiteral("SYNC"), kBrokenName, {{QStringLiteral("e"), QString()}}),
     "<item offset=\"1\" size=\"2\" tottrf_sz=\"2\" tot_sz=\"4\" cum_size=\"5\" per=\"6\" rate_trf=\"1000000000.00kB/s\" "
     "remain_time=\"100:01:01\" trf_type=\"SYNC\" fname=\"\xef\xbf\xbdlone\xef\xbf\xbd&lt;\" e=\"\" />",
     "[              1][              2][              2][              4][              5][              6]"
     "[1000000000.00kB/s][100:01:01][SYNC][\xef\xbf\xbdlone\xef\xbf\xbd<]"},
    {"empty texts", transfer(1, 2, 6, 7.5, 9, QString(), QString()),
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
            QByteArray line("before:");
            StandInLines::appendTransfer(line, c.transfer, xml);
            EXPECT_EQ(line.toStdString(), std::string("before:") + (xml ? c.xml : c.flat)) << c.what;
        }
    }
}

TEST(StandInLinesTest, ItemsAndEscapesKeepTheirBytes)
{
    EXPECT_EQ(StandInLines::xmlItem({{QStringLiteral("a"), QStringLiteral("1")},
                                     {QStringLiteral("b"), QStringLiteral("x&\"<\x02")},
                                     {QStringLiteral("c"), QString::fromUtf8("\xc3\xa9<")}})
                  .toUtf8()
                  .toStdString(),
              "<item a=\"1\" b=\"x&amp;&quot;&lt;&#2;\" c=\"\xc3\xa9&lt;\" />");
    EXPECT_EQ(StandInLines::escape(QString::fromUtf8("a<b>&\"'\x05\xc3\xa9")).toUtf8().toStdString(),
              "a&lt;b&gt;&amp;&quot;&apos;&#5;\xc3\xa9");
}
