/*
 * Checks how the text a transfer tool prints is turned into outcomes, codes, failure counts and
 * reasons shown to the user. A text can be read twice: classifyInFlight judges it as it arrives,
 * and classifyEngineEnd and classifyEndOfRun judge it when the run closes, so the tests also fix
 * which reading counts what. The remaining functions turn text into wording, either one reason for
 * the whole text or one entry per file. The functions keep no state between calls; whatever was
 * found earlier is passed in as a flag or a code.
 */
#include "CommonSources/StovaLib/StovaErrorLines.h"

#include <gtest/gtest.h>

using namespace StovaErrorLines;

// The table fixes which kind of condition wins for a given text, from quota and key errors down to
// a complaint about a single file.
TEST(StovaErrorLines, InFlightTextsAreSortedIntoTheirOutcomes)
{
    struct Case
    {
        const char *text;
        // Zero stands for a tool that is still running. It matters for text no rule explains: the
        // unexplained failure with status 10 is an engine error, while the odd complaint with
        // status 0 is put down to one file.
        int status;
        Outcome outcome;
    };
    const Case cases[] = {
        {"kvstova error: some files could not be transferred due to quota over limit", 0, Outcome::QuotaExceeded},
        {"[skipped-over limit] /a", 0, Outcome::QuotaExceeded},
        {"encryption verification failed", 0, Outcome::EncryptionKey},
        {"@ERROR: account has been cancelled", 0, Outcome::Critical},
        {"@ERROR: account has been blocked", 5, Outcome::AccountStop},
        {"write failed: No space left on device", 0, Outcome::AccountStop},
        // Refused while the tool still runs: the engine failed, not a file.
        {"kvstova: failed to connect to storage.test: Connection refused", 0, Outcome::EngineError},
        {"kvstova error: unexplained failure", 10, Outcome::EngineError},
        // A plain complaint while the tool runs is about one file.
        {"something odd about one file", 0, Outcome::FileFailure},
        // A verification warning is only reported here: the end-of-run
        // reading counts it.
        {"WARNING: /a/b failed verification -- update retained (will try again).", 0, Outcome::Report},
        // A known per-file error is reported (and counted) as such.
        {"rsync: mkstemp \"/a/.b\" failed", 10, Outcome::Report},
        {"kvstova: send_files failed to open \"/a\": Permission denied (13)", 0, Outcome::Report},
        // Only the part before the closing sentence is judged.
        {"kvstova: link_stat \"/gone\" failed: No such file or directory (2)\n"
         "kvstova error: some files could not be transferred (code 23) Connection refused",
         10, Outcome::Report},
    };
    // The three flags are false and no code has been found yet, so the outcome rests on text and
    // status alone. The next test covers the flags.
    for (const Case &c : cases)
        EXPECT_EQ(classifyInFlight(QString::fromUtf8(c.text), c.status, false, false, false, NoCode).outcome, c.outcome)
            << c.text;
}

// Covers what earlier events do to a new text, and how account conditions are split between two
// code functions.
TEST(StovaErrorLines, ACriticalErrorIsReportedOnceAndACancelledRunIgnoresText)
{
    // The fifth argument says that a critical error has already been reported, so the text is
    // ignored as an outcome. The passwordMismatch flag is still set, so a caller can act on it
    // without a second report.
    EXPECT_EQ(classifyInFlight("password mismatch", 0, false, false, true, PasswordMismatch).outcome, Outcome::Ignore);
    EXPECT_TRUE(classifyInFlight("password mismatch", 0, false, false, true, PasswordMismatch).passwordMismatch);
    // With the fourth argument set, for a cancelled run, a refused connection is no longer an
    // engine error.
    EXPECT_EQ(classifyInFlight("Connection refused", 0, false, true, false, NoCode).outcome, Outcome::Ignore);
    EXPECT_EQ(criticalCode("@ERROR: account has been expired"), AccountCancelled);
    // A blocked account is not a critical code and is found by accountCode instead. This matches
    // the in-flight table, where "cancelled" gives Critical and "blocked" gives AccountStop. An
    // expired account shares the code of a cancelled one.
    EXPECT_EQ(criticalCode("@ERROR: account has been blocked"), NoCode);
    EXPECT_EQ(accountCode("@ERROR: account has been blocked"), AccountBlocked);
}

TEST(StovaErrorLines, KnownErrorsCountFailedFilesByKindOfRun)
{
    // Three lines, each failing in its own way: a read error, a file that is gone and a name that
    // is too long.
    const QString text = QStringLiteral("IOERROR [/a/b], : read error\n"
                                        "kvstova: link_stat \"/gone\" failed: No such file or directory (2)\n"
                                        "SFERROR [/x/very long name], : File name too long");
    // A restore counts every failed line; an online backup leaves missing
    // files and long names to the per-file reports.
    EXPECT_EQ(parseKnownErrors(text, true, NoCode).fileFailures, 3);
    // Of the three lines only the read error is left to count here. Counting the other two as well
    // would add them twice, once here and once from their own reports.
    EXPECT_EQ(parseKnownErrors(text, false, NoCode).fileFailures, 1);
    // A code found earlier makes any text known, whatever it says. Without one, a refused
    // connection stays unknown here.
    EXPECT_TRUE(parseKnownErrors(QStringLiteral("anything"), false, AccountBlocked).known);
    EXPECT_FALSE(parseKnownErrors(QStringLiteral("Connection refused"), false, NoCode).known);
    const Known memory = parseKnownErrors(QStringLiteral("ERROR: out of memory in flist"), false, NoCode);
    EXPECT_TRUE(memory.known && memory.outOfMemory);
}

TEST(StovaErrorLines, EngineEndReadsNetworkLossAsAnEngineErrorAndConditionsAsFlags)
{
    // The two calls differ only in the second argument, and the timeout is read as an engine error
    // only when it is true.
    EXPECT_TRUE(classifyEngineEnd("io timeout after 900 seconds -- exiting", true, NoCode).engineError);
    EXPECT_FALSE(classifyEngineEnd("io timeout after 900 seconds -- exiting", false, NoCode).engineError);
    EXPECT_TRUE(classifyEngineEnd("@ERROR: account is blocked", true, NoCode).blocked);
    EXPECT_TRUE(classifyEngineEnd("kvstova: unauthorized user", true, NoCode).unauthorized);
    // Text that matches no condition still counts as one failed file, so an unfamiliar complaint
    // is not lost.
    EXPECT_EQ(classifyEngineEnd("a complaint about one file", true, NoCode).fileFailures, 1);
    // Only line ends: nothing.
    const EngineEnd empty = classifyEngineEnd("\r\n\n", true, NoCode);
    // Blank lines must not fall into that last rule, or output made of line ends alone would
    // report a failed file.
    EXPECT_FALSE(empty.engineError || empty.fileFailures || empty.blocked);
}

// One verification warning makes one failed file, kept back from the files
// backed up, and the run's code; the account conditions of the whole text
// are read as well.
TEST(StovaErrorLines, TheEndOfRunCountsEachVerificationWarningOnce)
{
    const QString warning = QStringLiteral("WARNING: /a/b failed verification -- update retained (will try again).");
    // The closing reading of the engine leaves the warning at 0 and classifyEndOfRun gives it 1.
    // Counting it in both places would make two failures of one file.
    EXPECT_EQ(classifyEngineEnd(warning, true, NoCode).fileFailures, 0);
    // The unrelated line after the warning adds nothing: both counts stay at 1.
    const EndOfRun found = classifyEndOfRun(warning + QStringLiteral("\n\nsomething else\n"));
    EXPECT_EQ(found.fileFailures, 1);
    EXPECT_EQ(found.verificationFailures, 1);
    EXPECT_EQ(found.code, VerificationFailed);
    EXPECT_FALSE(found.unauthorized);
    // Two conditions in one text are both kept: the first line sets the code and the second the
    // unauthorized flag. Neither concerns a file, so the failure count stays at 0.
    const EndOfRun account = classifyEndOfRun(QStringLiteral("@ERROR: protocol version mismatch\nkvstova: unauthorized user"));
    EXPECT_EQ(account.code, ProtocolMismatch);
    EXPECT_TRUE(account.unauthorized);
    EXPECT_EQ(account.fileFailures, 0);
}

// Each row pairs a search error with the reason shown for the restore. Matching ignores case, as
// "CONNECTION TIMED OUT" shows, and a text no rule knows comes back unchanged.
TEST(StovaErrorLines, AFailedRestoreSearchGivesTheRestoresReason)
{
    const std::pair<const char *, const char *> cases[] = {
        {"@ERROR: account has been blocked", "Account has been blocked"},
        {"kvstova error: Invalid Device ID", "Invalid device id"},
        {"@ERROR: failed to get the device information", "Invalid device id"},
        {"Unable to perform the restore operation.\nReason: Device is deleted/removed.", "device is deleted/removed"},
        {"kvstova error: Encryption verification failed", "encryption verification failed"},
        {"@ERROR: Password mismatch", "password mismatch"},
        {"kvstova error: unauthorized user", "Unable to continue the restore operation. Reason : Unexpected error. "},
        {"kvstova: CONNECTION TIMED OUT", "Unable to continue the restore operation. Reason : Unable to connect to server."},
        {"kvstova error: something else", "kvstova error: something else"},
    };
    for (const auto &[error, reason] : cases)
        EXPECT_EQ(restoreSearchFailure(QString::fromUtf8(error)), QString::fromUtf8(reason)) << error;
}

TEST(StovaErrorLines, ReasonsAndPerFileEntries)
{
    // The result is the table's fixed wording and not a piece of the input, so its capitals differ
    // from those of the text.
    EXPECT_EQ(errorDescription("rsync: connection refused by host"), QStringLiteral("Error: Connection refused"));
    EXPECT_EQ(errorDescription("PERMISSION DENIED"), QStringLiteral("Reason: permission denied"));
    EXPECT_EQ(errorDescription("unmatched text"), QStringLiteral("unmatched text"));
    // Four lines give three entries, since "nothing here" names no file. The path comes from the
    // brackets where there are any, otherwise from the quoted name, which keeps its quotes. A
    // reason already written in the line is used as it stands.
    const QList<FileEntry> entries = fileEntries(QStringLiteral("IOERROR [/a/b c], : read error\n"
                                                                "nothing here\n"
                                                                "kvstova: \"/long/name\" File name too long\n"
                                                                "error in file write [/w] (in travine), Reason: disk"));
    // Stops the test here if the count is wrong, because the lines below index into the list.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].path, QStringLiteral("/a/b c"));
    EXPECT_EQ(entries[0].reason, QStringLiteral("Reason: read error"));
    EXPECT_EQ(entries[1].path, QStringLiteral("\"/long/name\""));
    EXPECT_EQ(entries[1].reason, QStringLiteral("Reason: file name too long"));
    EXPECT_EQ(entries[2].path, QStringLiteral("/w"));
    EXPECT_EQ(entries[2].reason, QStringLiteral("Reason: disk"));
    EXPECT_EQ(pathInBrackets("[]"), QString(""));
    // A closing bracket that comes before the opening one is no pair, and the answer is a null
    // string.
    EXPECT_TRUE(pathInBrackets("]x[").isNull());
}

// One table gives both programs' reasons: the transfer manager names the
// file-transfer conditions only, words a missing path its own way and calls
// the rest an internal error; the operation manager names more and gives an
// unknown text back as it is.
TEST(StovaErrorLines, EachManagerGetsItsOwnWordsFromTheOneTable)
{
    // Each row holds one input and the two wordings expected for it. Line breaks in the expected
    // texts are part of the wording and are compared too.
    const struct
    {
        const char *text;
        const char *operationManager;
        const char *transferManager;
    } cases[] = {
        {"IOERROR: [/a], : Path not Found", "Reason: Path not Found", "Reason: Path not found"},
        {"IOERROR: [/a], : Permission denied (13)", "Reason: permission denied", "Reason: permission denied"},
        {"@ERROR: account has been expired", "Error: Account has been expired", "Error: Account has been expired"},
        {"kvstova: connect: Network is unreachable", "Error: Network is unreachable", "Reason: Internal Error"},
        {"@ERROR: account has been blocked", "Error: Account has been blocked.", "Reason: Internal Error"},
        {"@ERROR: account is under maintenance", "Account is under maintenance.", "Reason: Internal Error"},
        // A rule the transfer manager leaves out does not hide a later one it names.
        {"Invalid device id; password mismatch",
         "\nUnable to perform backup operation.\nReason: Failed to get the device information", "Error: Password Mismatch"},
        {"unmatched text", "unmatched text", "Reason: Internal Error"},
        {"", "", "Reason: Internal Error"},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // Called without a wording, errorDescription speaks for the operation manager; the
        // transfer manager has to be named.
        EXPECT_EQ(errorDescription(text), QString::fromUtf8(c.operationManager)) << c.text;
        EXPECT_EQ(errorDescription(text, Wording::TransferManager), QString::fromUtf8(c.transferManager)) << c.text;
    }
}
