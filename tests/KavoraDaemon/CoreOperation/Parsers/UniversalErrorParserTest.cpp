/*
 * Feeds error text of a command line tool to one parser and checks the record it returns, and the
 * records it hands to its delegate while it reads. The two outcomes differ: the returned record
 * judges the operation as a whole, while troubles with single files go to the delegate and leave
 * the returned FailureType at 0. The delegate and the stop flag are set before the parse they are
 * meant to affect. Each test makes its TempRoot before its parser.
 */
#include "KavoraDaemon/CoreOperation/KavoraUniversalErrorParserController.h"
#include "KavoraDaemon/CoreOperation/KavoraUniversalErrorParserProtocol.h"
#include "tests/KavoraDaemon/CoreOperation/Parsers/ParserTestSupport.h"
#include "tests/Support/QtPrinters.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Copies each record it is given, so the test can read them after the parse in the order they
// came.
class Owner : public KavoraUniversalErrorParserProtocol
{
public:
    void errorReceivedWithErrorData(const KavoraOperationErrorDataModel &record) override { records.push_back(record); }
    std::optional<bool> notifySpecialFailureState() const override { return special; }

    std::vector<KavoraOperationErrorDataModel> records;
    // Unset means the owner has no opinion, which is not the same as false: a missing file is
    // reported with FailureType 3 under false and with 4 when this is unset.
    std::optional<bool> special;
};

struct ParseCase
{
    const char *name;
    QString text;
    int failureType;
    qint64 code;
    QString description;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ParseCase &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace

class UniversalErrorTexts : public ::testing::TestWithParam<ParseCase>
{
protected:
    TempRoot root;
};

// No delegate is set, so only the returned record is checked. The input is lowered, yet "Reason:
// Operation timed out" is expected with its capital: that wording comes from the parser, while an
// unrecognised text comes back as it was passed.
TEST_P(UniversalErrorTexts, GiveTheFailureTypeTheOwnersRead)
{
    KavoraUniversalErrorParserController parser;
    const ParseCase &c = GetParam();
    // The texts the owners pass are in lower case.
    const KavoraOperationErrorDataModel record = parser.parseErrorWithOutput(c.text.toLower());
    EXPECT_EQ(record.FailureType, c.failureType);
    EXPECT_EQ(record.errorCode, c.code);
    EXPECT_EQ(record.errorDescription, c.description);
}

// Two cases depend on more than one line. In ClosingSentence the refused connection gives 2 and
// the closing sentence about code 23 does not change it; in RetainedUpdate the same first line
// ends as 0, because the discarded update after it takes the failure back.
INSTANTIATE_TEST_SUITE_P(
    ToolTexts, UniversalErrorTexts,
    ::testing::Values(
        ParseCase{"BlankLines", "\n\r\n", 0, 0, ""},
        ParseCase{"Critical", "@ERROR: account has been blocked", 1, 1006, "Reason: Account has been blocked."},
        ParseCase{"TimedOutIsANetworkError", "kvstova: failed to connect to store (443): Operation timed out", 2, 0,
                  "Reason: Operation timed out"},
        ParseCase{"Refused", "kvstova: failed to connect to store (443): connection refused (111)", 2, 0, ""},
        ParseCase{"DataTimeout", "timeout in data send/receive (code 30)", 2, 0, ""},
        ParseCase{"Unrecognised", "something odd happened", 4, 0, "something odd happened"},
        ParseCase{"FileErrorOnly", "ioerror: [/a/b], : path not found", 0, 0, ""},
        ParseCase{"Mkstemp", "mkstemp \"/tmp/x\" failed", 0, 0, ""},
        ParseCase{"ClosingSentence",
                  "kvstova: connection refused\nkvstova error: some files could not be transferred (code 23)", 2, 0, ""},
        ParseCase{"RetainedUpdate", "connection refused\nfailed verification -- update discarded", 0, 0, ""}));

// One parser is used three times on purpose: the 2 of the first text must not show in the next two
// results, which have nothing of their own to report as a failure.
TEST(UniversalErrorParser, NoOutcomeOfAnEarlierParseIsReadAsThisOnes)
{
    TempRoot root;
    KavoraUniversalErrorParserController parser;
    EXPECT_EQ(parser.parseErrorWithOutput(QStringLiteral("connection refused")).FailureType, 2);
    EXPECT_EQ(parser.parseErrorWithOutput(QStringLiteral("ioerror: [/a/b], : no such file or directory")).FailureType, 0);
    EXPECT_EQ(parser.parseErrorWithOutput(QStringLiteral("\n")).FailureType, 0);
}

TEST(UniversalErrorParser, OffersFileRecordsToAnOwnerThatTakesThem)
{
    TempRoot root;
    KavoraUniversalErrorParserController parser;
    Owner owner;
    owner.special = false;
    parser.setDelegate(&owner);
    // Three lines in mixed case, each giving one record: a missing file, a skipped fifo and a
    // temporary file that failed.
    parser.parseErrorWithOutput(QStringLiteral("IOERROR: [/a/b], : No such file or directory (2)\n"
                                               "skipping non-regular file \"/a/fifo\"\nmkstemp failed"));
    ASSERT_EQ(owner.records.size(), 3u);
    EXPECT_EQ(owner.records[0].FailureType, 3);
    EXPECT_EQ(owner.records[0].errorCode, 3001);
    EXPECT_EQ(owner.records[0].errorFileName, QStringLiteral("/a/b"));
    // Only the end is compared; what stands before the closing bracket is left open.
    EXPECT_TRUE(owner.records[0].errorDescription.endsWith(QStringLiteral("] /a/b Reason: File / Folder does not exist")));
    EXPECT_EQ(owner.records[1].FailureType, 4);
    EXPECT_EQ(owner.records[1].errorFileName, QStringLiteral("/a/fifo"));
    EXPECT_TRUE(owner.records[1].errorDescription.endsWith(QStringLiteral("] /a/fifo Reason: skipping non-regular file")));
    EXPECT_EQ(owner.records[2].errorDescription, QStringLiteral("mkstemp failed"));

    // Without an opinion of the owner a missing file stays a failure.
    owner.records.clear();
    // Back to no opinion; the records were cleared too, so index 0 below belongs to the next
    // parse.
    owner.special.reset();
    parser.parseErrorWithOutput(QStringLiteral("IOERROR: [/a/b], : Path not Found"));
    ASSERT_EQ(owner.records.size(), 1u);
    EXPECT_EQ(owner.records[0].FailureType, 4);
    EXPECT_EQ(owner.records[0].errorCode, 3002);
}

TEST(UniversalErrorParser, StopsWhenAsked)
{
    TempRoot root;
    KavoraUniversalErrorParserController parser;
    // The same text gives 2 elsewhere in these tests, so the 0 below comes from the flag alone.
    parser.setShouldStopParsing(true);
    EXPECT_EQ(parser.parseErrorWithOutput(QStringLiteral("connection refused")).FailureType, 0);
}
