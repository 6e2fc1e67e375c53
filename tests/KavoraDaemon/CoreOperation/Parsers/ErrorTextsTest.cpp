/*
 * Checks the lookups of KavoraOperationErrorTexts, which search a tool text for known phrases and
 * write a code, a description and a failure type into a record. Each TextCase goes through
 * expectLookup, which starts from a prefilled record, so a row shows both what a lookup sets and
 * what it leaves alone. The four parameterized suites cover the single lookups, and the composite
 * tests cover those that combine them and set the failure type. The last test covers
 * updateVerificationFailed, which returns a string instead of filling a record.
 */
#include "KavoraDaemon/CoreOperation/KavoraOperationErrorTexts.h"
#include "tests/Support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Lookup = std::function<void(KavoraOperationErrorDataModel &, const QString &)>;

// The last three fields are the state expected after the lookup. Where they read 77, "earlier" or
// 9, the lookup must not have touched that field.
struct TextCase
{
    const char *name;
    QString text;
    qint64 code;
    QString description;
    int failureType;
};

// Has to share the namespace of TextCase for GoogleTest to find it; it makes a failing row show
// its name instead of raw bytes.
void PrintTo(const TextCase &c, std::ostream *out)
{
    *out << c.name;
}

// A record that already holds values, so "left unchanged" is visible.
KavoraOperationErrorDataModel usedRecord()
{
    KavoraOperationErrorDataModel record;
    // 77 and the failure type 9 must differ from every value a lookup can set, otherwise a write
    // could not be told from no write. The rows expect set codes from 1001 upwards and set failure
    // types 1, 2 and 4.
    record.errorCode = 77;
    record.errorDescription = QStringLiteral("earlier");
    record.FailureType = 9;
    return record;
}

// Builds a new record for each call, so no case sees the result of another. The checks are EXPECT
// rather than ASSERT, so a wrong code does not hide a wrong description or failure type.
void expectLookup(const Lookup &lookup, const TextCase &c)
{
    KavoraOperationErrorDataModel record = usedRecord();
    lookup(record, c.text);
    EXPECT_EQ(record.errorCode, c.code);
    EXPECT_EQ(record.errorDescription, c.description);
    EXPECT_EQ(record.FailureType, c.failureType);
}

} // namespace

// GoogleTest ties a set of values to a fixture name, so each lookup needs a class of its own even
// when it is empty.
class CriticalErrorTexts : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(CriticalErrorTexts, GiveCodeAndDescription)
{
    expectLookup(KavoraOperationErrorTexts::erroCodeAndDescriptionForCriticalError, GetParam());
}

// The failure type stays 9 throughout, because this lookup leaves it to its callers. A code does
// not identify a description: 1001 stands for both cancelled and expired, and 1004 for both
// maintenance and a refused login. Letter case does not matter, as the two spellings of "device is
// deleted/removed" show. A text with two known phrases gets one result: "password mismatch;
// account has been blocked" ends as 1005, not 1006. Without a match the record stays as it was.
INSTANTIATE_TEST_SUITE_P(
    ToolTexts, CriticalErrorTexts,
    ::testing::Values(
        TextCase{"Cancelled", "@ERROR: Account has been cancelled", 1001, "Reason: Account has been cancelled.", 9},
        TextCase{"InvalidDevice", "kvstova error: Invalid device id (code 5)", 1007,
                 "Reason: Failed to get the device information.", 9},
        TextCase{"DeviceInformation", "@ERROR: failed to get the device information", 1007,
                 "Reason: Failed to get the device information.", 9},
        TextCase{"ExpiredIsLikeCancelled", "@ERROR: account has been expired", 1001, "Reason: Account has been expired.", 9},
        TextCase{"Password", "@ERROR: password mismatch", 1005, "Reason: Password mismatch.", 9},
        TextCase{"Encryption", "@ERROR: encryption verification failed", 1008,
                 "Reason: Encryption verification failed.", 9},
        TextCase{"DeviceDeleted", "Unable to proceed as device is deleted/removed", 1014,
                 "Reason: Device deleted from account.", 9},
        TextCase{"RestoreDeviceDeleted", "Unable to perform the restore operation.\nReason: Device is deleted/removed.",
                 1014, "Reason: Device deleted from account.", 9},
        TextCase{"Quota", "kvstova error: some files could not be transferred due to quota over limit (code 23)", 1009,
                 "Reason: Quota exceeded. For further backups, upgrade your account.", 9},
        TextCase{"QuotaSkipped", "file.txt skipped-over limit", 1009,
                 "Reason: Quota exceeded. For further backups, upgrade your account.", 9},
        TextCase{"Maintenance", "@ERROR: Account is under maintenance", 1004, "Reason: Account is under maintenance.", 9},
        TextCase{"Blocked", "@ERROR: account has been blocked", 1006, "Reason: Account has been blocked.", 9},
        TextCase{"LoginRefused",
                 "@ERROR: auth failed on module travine\nrsync error: error starting client-server protocol (code 5)", 1004,
                 "Reason: Account is under maintenance or auth failed on module travine.", 9},
        TextCase{"NoSpace", "write failed on /x: No space left on device (28)", 1010,
                 "Reason: Not enough free space on device.", 9},
        TextCase{"NotEnoughSpace", "not enough free space on device", 1010, "Reason: Not enough free space on device.", 9},
        TextCase{"UserInformation", "@ERROR: user information not found", 1013, "Reason: User information not found.", 9},
        TextCase{"Unauthorized", "@ERROR: unauthorized user", 1011, "Reason: Unexpected error.", 9},
        TextCase{"Protocol", "protocol version mismatch -- is your shell clean?", 1003,
                 "Reason: Protocol version mismatch.", 9},
        TextCase{"EarlierRowWins", "password mismatch; account has been blocked", 1005, "Reason: Password mismatch.", 9},
        TextCase{"NoRowLeavesRecord", "kvstova: connection refused", 77, "earlier", 9}));

class KnownErrorTexts : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(KnownErrorTexts, GiveDescriptionAndSomeCodes)
{
    expectLookup(KavoraOperationErrorTexts::errorDescriptionForKnownErrors, GetParam());
}

// Most rows keep 77, so a caller cannot rely on the code to see whether a text was recognized. The
// verification rows differ by their ending: with "(will try again)" the result is code 1012 and
// failure type 4, while "update discarded" changes the description alone. Descriptions are
// compared exactly, including the space before the colon in "Reason : File / Folder does not
// exist".
INSTANTIATE_TEST_SUITE_P(
    ToolTexts, KnownErrorTexts,
    ::testing::Values(
        TextCase{"PathNotFound", "IOERROR: [/a/b], : Path not Found", 3002, "Reason: Path not Found", 9},
        TextCase{"Missing", "open /a/b: no such file or directory", 3001, "Reason : File / Folder does not exist", 9},
        TextCase{"LongName", "File name too long", 77, "Reason: File path too long", 9},
        TextCase{"Busy", "read /a: Device or resource busy", 77, "Reason: Read error, file possibly open for access", 9},
        TextCase{"MountBusy", "mount device busy", 77, "Reason: Read error, file possibly open for access", 9},
        TextCase{"FileWrite", "error in file write", 77, "Reason: error in file write", 9},
        TextCase{"SomeFiles", "kvstova error: some files could not be transferred (code 23)", 77,
                 "Reason: some files could not be transferred", 9},
        TextCase{"NotConnected", "device is not connected", 77, "Reason: Device is not connected", 9},
        TextCase{"RetainedWillTryAgain", "WARNING: /a/b failed verification -- update retained (will try again).", 1012,
                 "Reason: update retained", 4},
        TextCase{"RetainedWithoutRetry", "ERROR: /a/b failed verification -- update discarded.", 77,
                 "Reason: update retained", 9},
        TextCase{"Syntax", "kvstova error: syntax or usage error (code 1)", 77,
                 "Reason : Command compatibility issue with syntax error.", 9},
        TextCase{"Denied", "open /a: Permission denied (13)", 77, "Reason: permission denied", 9},
        TextCase{"NotPermitted", "open /a: Operation not permitted (1)", 77, "Reason: Missing permission", 9},
        TextCase{"NoRow", "all fine", 77, "earlier", 9}));

class NetworkErrorTexts : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(NetworkErrorTexts, GiveOnlyADescription)
{
    expectLookup(KavoraOperationErrorTexts::errorDescriptionForNetworkErros, GetParam());
}

// Code and failure type stay 77 and 9 even on a match, so the description is the sole sign of one.
// It is a fixed text without the tool's trailing number: "Connection refused (111)" becomes
// "Reason: Connection refused". An io timeout is not treated as "Operation timed out" and changes
// nothing.
INSTANTIATE_TEST_SUITE_P(
    ToolTexts, NetworkErrorTexts,
    ::testing::Values(
        TextCase{"NameLookup", "kvstova: getaddrinfo: store 443: Name or service not known", 77,
                 "Reason: nodename nor servname provided, or not known", 9},
        TextCase{"Unreachable", "connect: network is unreachable (101)", 77, "Reason: Network is unreachable", 9},
        TextCase{"Down", "Network is down", 77, "Reason: Network is down", 9},
        TextCase{"TimedOut", "failed to connect: Operation timed out (110)", 77, "Reason: Operation timed out", 9},
        TextCase{"Refused", "failed to connect: Connection refused (111)", 77, "Reason: Connection refused", 9},
        TextCase{"IoTimeoutHasNoRow", "kvstova: io timeout after 900 seconds -- exiting", 77, "earlier", 9}));

class LoginErrorTexts : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(LoginErrorTexts, GiveCodeAndDescription)
{
    expectLookup(KavoraOperationErrorTexts::errorDescriptionAndCodeForLoginErrors, GetParam());
}

// Descriptions stop before the variable part, so "minimum 6 characters" is reported as "should
// have minimum". They are fixed texts, not copies of the input: "Invalid username" comes back in
// lower case. The mismatch row gives 2001, although the critical lookup answers "password
// mismatch" with 1005, so the code depends on which lookup is asked.
INSTANTIATE_TEST_SUITE_P(
    ToolTexts, LoginErrorTexts,
    ::testing::Values(
        TextCase{"KeyMinimum", "private encryption key should have minimum 6 characters", 2006,
                 "Reason: private encryption key should have minimum", 9},
        TextCase{"KeyBetween", "private encryption key must be between 6 and 250", 2005,
                 "Reason: private encryption key must be between", 9},
        TextCase{"InvalidUser", "Invalid username", 2004, "Reason: invalid username", 9},
        TextCase{"NotFound", "username or password not found", 2002, "Reason: username or password not found", 9},
        TextCase{"Mismatch", "username or password mismatch", 2001, "Reason: username or password mismatch", 9},
        TextCase{"Confirm", "passwords do not match", 2003, "Reason: passwords do not match", 9}));

TEST(CompositeErrorLookups, SyncCheckTakesCriticalThenNameLookupTexts)
{
    // The same text gives the same code and description as in the critical suite, but the failure
    // type is now 1. The composite lookup adds it after a critical match.
    expectLookup(KavoraOperationErrorTexts::errorDescriptionForSyncCheckErrors,
                 {"Critical", "@ERROR: account has been blocked", 1006, "Reason: Account has been blocked.", 1});
    // The tool's answer for a computer deleted from the account ends the
    // check, in any case of its letters.
    expectLookup(KavoraOperationErrorTexts::errorDescriptionForSyncCheckErrors,
                 {"DeviceDeleted", "kvstova error: device is deleted/removed.", 1014, "Reason: Device deleted from account.", 1});
    expectLookup(KavoraOperationErrorTexts::errorDescriptionForSyncCheckErrors,
                 {"DeviceDeletedAnyCase", "@ERROR: Device is deleted/removed.", 1014, "Reason: Device deleted from account.", 1});
    // There is no critical phrase here, so the name lookup text decides: the code stays 77 and the
    // failure type becomes 2. The mention of getaddrinfo is enough, as the text lacks "Name or
    // service not known".
    expectLookup(KavoraOperationErrorTexts::errorDescriptionForSyncCheckErrors,
                 {"Lookup", "kvstova: getaddrinfo: store 443: failure", 77,
                  "Reason: nodename nor servname provided, or not known", 2});
    // The network lookup knows this text, but the sync check takes no network text other than the
    // failed name lookup, so the record stays unchanged.
    expectLookup(KavoraOperationErrorTexts::errorDescriptionForSyncCheckErrors,
                 {"Other", "Network is down", 77, "earlier", 9});
}

TEST(CompositeErrorLookups, SearchFailureKeepsTheFailureTypeOfNetworkTexts)
{
    // A critical text sets failure type 1, as in the sync check.
    expectLookup(KavoraOperationErrorTexts::errorDescriptionForSearchFailureErrors,
                 {"Critical", "kvstova error: Invalid device id", 1007,
                  "Reason: Failed to get the device information.", 1});
    // "Connection timed out" is reported as an unreachable network, not as "Operation timed out",
    // and the failure type stays 9.
    expectLookup(KavoraOperationErrorTexts::errorDescriptionForSearchFailureErrors,
                 {"TimedOutAnyCase", "kvstova: CONNECTION TIMED OUT", 77, "Reason: Network is unreachable", 9});
    // Unlike the sync check, the search lookup also accepts the general network texts. Their
    // failure type stays 9, so a caller cannot recognize them by it.
    expectLookup(KavoraOperationErrorTexts::errorDescriptionForSearchFailureErrors,
                 {"Network", "Network is down", 77, "Reason: Network is down", 9});
    // Account cancelled is not a search-fatal text.
    expectLookup(KavoraOperationErrorTexts::errorDescriptionForSearchFailureErrors,
                 {"NotListed", "account has been cancelled", 77, "earlier", 9});
}

TEST(UpdateVerificationFailed, AnswersOnlyForTheRetryPhrase)
{
    // The start of the phrase is not enough; without "retained (will try again)" the answer is
    // null.
    EXPECT_TRUE(KavoraOperationErrorTexts::updateVerificationFailed(QStringLiteral("failed verification -- update")).isNull());
    // "x" survives the trimming because it occurs neither in "WARNING:" nor in the phrase. The
    // space before it stays, while the one after it is removed along with the phrase.
    const QString text = KavoraOperationErrorTexts::updateVerificationFailed(
        QStringLiteral("WARNING: x failed verification -- update retained (will try again)"));
    EXPECT_FALSE(text.isNull());
    // Trimmed by character set, not by phrase.
    EXPECT_EQ(text, QStringLiteral(" x"));
    // With the phrase alone there is no name left to return, yet the answer must not be null.
    // Callers therefore have to test for null, not for empty, to learn whether the tool will
    // retry.
    EXPECT_FALSE(KavoraOperationErrorTexts::updateVerificationFailed(
                     QStringLiteral("failed verification -- update retained (will try again)"))
                     .isNull());
}
