#include "CommonSources/StovaLib/FileTransferData.h"
#include "KavoraDaemon/CoreOperation/KavoraTransferLine.h"
#include "tests/Support/QtPrinters.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"

#include <gtest/gtest.h>

namespace {

struct TransferLineCase
{
    const char *what;
    const char *line; // UTF-8
    const char *name; // the decoded name, UTF-8; nullptr when the line has none
};

// Lines as the tool writes them, and odd ones it may write.
const TransferLineCase kLines[] = {
    {"in sync", R"(<item offset="0" size="1925" tottrf_sz="0" tot_sz="1925" cum_size="1925" per="100" rate_trf="0.00kB/s" remain_time="00:00:00" trf_type="SYNC" fname="home/demo/many tree/folder 7/file-aab" file_ver="1" ref_id="48001" />)", "home/demo/many tree/folder 7/file-aab"},
    {"transferred", R"(<item offset="2048" size="2048" tottrf_sz="2048" tot_sz="2048" cum_size="4096" per="100" rate_trf="1.25MB/s" remain_time="00:00:00" trf_type="FULL" fname="home/ann/b.txt" />)", "home/ann/b.txt"},
    {"in progress", R"(<item offset="10" size="900" tottrf_sz="10" per="40" rate_trf=" 3kB/s " trf_type="INCREMENTAL" fname="home/ann/c.txt"/>)", "home/ann/c.txt"},
    {"entities", R"(<item size="5" per="100" trf_type="FULL" fname="home/ann/a &amp; b &lt;c&gt; &quot;d&quot; &#x41;&#66; &bogus; &amp" />)", "home/ann/a & b <c> \"d\" AB &bogus; &amp"},
    {"odd characters", R"(<item size="5" per="100" trf_type="FULL" fname="home/ann/ünï cødé ]x[ = /> 'q' 日本" />)", "home/ann/ünï cødé ]x[ = /> 'q' 日本"},
    {"empty and absent values", R"(<item offset="" size="" per="" rate_trf="" trf_type="" fname="home/ann/e.txt" file_ver="" />)", "home/ann/e.txt"},
    {"repeated attribute", R"(<item size="1" size="2" per="100" fname="first" fname="second" trf_type="SYNC" />)", "second"},
    {"account fields", R"(<item size="5" per="100" trf_type="FULL" fname="f" chk="abc" complete_seekid="9" version="4" checksum_changed="0" initial_checksum="abd" enc_name="E&amp;1" mpc="mac" folder_id="F1" />)", "f"},
    {"no closing", R"(<item size="5" per="100" trf_type="FULL" fname="home/ann/unclosed)", nullptr},
};

// The line parser's record, field by field.
QStringList recordValues(const FileTransferData &record)
{
    QStringList values;
    for (int field = 0; field < FileTransferData::FieldCount; ++field)
        values << record.field(field);
    return values;
}

QStringList lineValues(const KavoraTransferLine &line)
{
    QStringList values;
    for (int field = 0; field < KavoraTransferLine::FieldCount; ++field)
        values << line.text(KavoraTransferLine::Field(field));
    return values;
}

// Null and empty differ: a list of texts compares them as equal.
void expectSameTexts(const QStringList &read, const QStringList &expected)
{
    ASSERT_EQ(read.size(), expected.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read.at(i), expected.at(i)) << "field " << i;
        EXPECT_EQ(read.at(i).isNull(), expected.at(i).isNull()) << "field " << i;
    }
}

class TransferLineCases : public ::testing::TestWithParam<TransferLineCase>
{
};

} // namespace

// The in-place reader gives every field exactly as the line parser's record
// holds it: decoded, absent as null, empty as empty, the last repeat.
TEST_P(TransferLineCases, ReadsEveryFieldAsTheLineParser)
{
    const QString line = QString::fromUtf8(GetParam().line);
    FileTransferData record;
    ASSERT_EQ(TRSYNCParser::ParseLineStr(line, &record, 0), TRSYNCParser::Parsed);
    KavoraTransferLine read;
    read.readXml(line);
    expectSameTexts(lineValues(read), recordValues(record));
    EXPECT_EQ(read.text(FileTransferData::FileName), GetParam().name ? QString::fromUtf8(GetParam().name) : QString());
    for (int field = 0; field < KavoraTransferLine::FieldCount; ++field) {
        const auto which = KavoraTransferLine::Field(field);
        EXPECT_EQ(read.has(which), !recordValues(record).at(field).isNull()) << "field " << field;
        EXPECT_EQ(read.view(which), recordValues(record).at(field)) << "field " << field;
    }

    // The same from the record, as flat and link lines are read.
    KavoraTransferLine fromRecord;
    fromRecord.readRecord(record);
    expectSameTexts(lineValues(fromRecord), recordValues(record));
}

INSTANTIATE_TEST_SUITE_P(TransferLine, TransferLineCases, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<TransferLineCase> &info) {
                             QString name = QString::fromLatin1(info.param.what);
                             name.replace(QLatin1Char(' '), QLatin1Char('_'));
                             return name.toStdString();
                         });

// A line's values never outlive it in the reader: the next line clears them.
TEST(TransferLine, EachLineStartsAfresh)
{
    KavoraTransferLine read;
    read.readXml(QString::fromUtf8(kLines[7].line));
    ASSERT_TRUE(read.has(FileTransferData::Checksum));
    read.readXml(QString::fromUtf8(kLines[1].line));
    EXPECT_FALSE(read.has(FileTransferData::Checksum));
    EXPECT_TRUE(read.text(FileTransferData::Checksum).isNull());
    EXPECT_EQ(read.text(FileTransferData::EncodedName), QString());
    EXPECT_EQ(read.text(FileTransferData::FileName), QStringLiteral("home/ann/b.txt"));
}

// One reader goes from line to line: the keys it remembers from the line
// before, at other places or missing, never give a field the wrong value,
// nor do lines with more attributes than it remembers.
TEST(TransferLine, LinesWithTheirKeysInOtherOrdersReadAsTheLineParserReadsThem)
{
    QStringList lines;
    for (const TransferLineCase &line : kLines)
        lines << QString::fromUtf8(line.line);
    QString crowded = QStringLiteral("<item ");
    for (int extra = 0; extra < 3 * KavoraTransferLine::FieldCount; ++extra)
        crowded += QStringLiteral("x%1=\"%1\" ").arg(extra);
    lines << crowded + QStringLiteral("size=\"7\" fname=\"home/ann/late.txt\" per=\"100\" />");
    // The second pass goes backwards, so that each line follows another one.
    QStringList order = lines;
    for (auto line = lines.crbegin(); line != lines.crend(); ++line)
        order << *line;
    KavoraTransferLine read;
    for (const QString &line : std::as_const(order)) {
        FileTransferData record;
        ASSERT_EQ(TRSYNCParser::ParseLineStr(line, &record, 0), TRSYNCParser::Parsed) << qPrintable(line);
        read.readXml(line);
        SCOPED_TRACE(line.toStdString());
        expectSameTexts(lineValues(read), recordValues(record));
    }
    read.readXml(lines.last());
    EXPECT_EQ(read.text(FileTransferData::FileName), QStringLiteral("home/ann/late.txt"));
    EXPECT_EQ(read.text(FileTransferData::Size), QStringLiteral("7"));
}
