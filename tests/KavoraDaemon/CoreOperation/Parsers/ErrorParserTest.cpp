/*
 * Feeds error text as the engines print it to KavoraCoreOperationErrorParserController and checks
 * the records it hands to a fake engine. The parser sorts a text by FailureType: 1 is critical, 2
 * a retry, 3 a skipped item and 4 a failure. A critical text outranks file errors, and a file
 * error outranks a retry. A second entry point reads link errors and gathers failed links into
 * batches for a new backup. The account type, the engine's root and the stored backup set change
 * the outcome, so tests set them before parsing.
 */
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationErrorParserController.h"
#include "tests/KavoraDaemon/CoreOperation/Parsers/ParserTestSupport.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The time stamp differs from run to run, so only its shape is checked and the text after it is
// compared exactly. "Error Info: [01-02-2024 10:11:12] /a Reason: x" passes with the rest "/a
// Reason: x".
bool isErrorInfo(const QString &description, const QString &rest)
{
    static const QRegularExpression time(QStringLiteral("^Error Info: \\[\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\\] "));
    const QRegularExpressionMatch match = time.match(description);
    return match.hasMatch() && description.mid(match.capturedLength()) == rest;
}

// The engine is a member declared before the parser that points to it, so it is still there when
// the parser is destroyed. Its lists keep growing during a test; a test that parses twice either
// clears them or counts on.
class EngineErrorParser : public ::testing::Test
{
protected:
    EngineErrorParser() { parser.setOpDelegate(&engine); }
    void SetUp() override { prepareInteractiveTrace(); }

    // A Linux user "ann" whose login details name the account, with a
    // backup-set list of these items.
    void selectBackupSet(const QStringList &items)
    {
        root.writeFile(QStringLiteral("etc/passwd"), "ann:x:1000:1000::/home/ann:/bin/sh\n");
        const QString home = UserDatabase::homeDirectoryForUser(QStringLiteral("ann"));
        ASSERT_FALSE(home.isEmpty());
        const QString loginDetails = TRUtility::pathForApplicationFile(QStringLiteral("ann"));
        QDir().mkpath(QFileInfo(loginDetails).absolutePath());
        ASSERT_TRUE(PropertyList::writeFile(loginDetails, QVariantMap{{"Username", "ann@example.com"}}));
        const QString list = TRLocalizedPath(QStringLiteral("BackupsetPath"), {home, QStringLiteral("ann@example.com")});
        QDir().mkpath(QFileInfo(list).absolutePath());
        ASSERT_TRUE(PropertyList::writeFile(list, QVariant(items)));
    }

    TempRoot root;
    FakeEngine engine;
    KavoraCoreOperationErrorParserController parser;
};

} // namespace

// Line breaks alone are no message. Without this rule they would end up as a failure with an empty
// description, since unknown text counts as a failure.
TEST_F(EngineErrorParser, IgnoresTextOfOnlyLineBreaks)
{
    parser.parseErrorString(QStringLiteral("\n\r\n"), nullptr);
    EXPECT_TRUE(engine.errors.empty());
}

// The first line would give a record of its own, but the critical line after it decides for the
// whole text, so one record is left. Its description is a fixed sentence for that error, not the
// line as printed.
TEST_F(EngineErrorParser, ACriticalTextEndsTheClassification)
{
    parser.parseErrorString(QStringLiteral("IOERROR: [/a], : No such file or directory (2)\n@ERROR: account has been "
                                           "blocked\n"),
                            nullptr);
    ASSERT_EQ(engine.errors.size(), 1u);
    EXPECT_EQ(engine.errors[0].FailureType, 1);
    EXPECT_EQ(engine.errors[0].errorCode, 1006);
    EXPECT_EQ(engine.errors[0].errorDescription, QStringLiteral("Reason: Account has been blocked."));
    EXPECT_TRUE(interactiveTrace().contains(QStringLiteral("[OnlineBackup] Found critical error , exit")));
}

TEST_F(EngineErrorParser, NetworkTextsAreRetries)
{
    parser.parseErrorString(QStringLiteral("kvstova: failed to connect to store (443): Network is down (100)"), nullptr);
    parser.parseErrorString(QStringLiteral("kvstova: io timeout after 900 seconds -- exiting"), nullptr);
    parser.parseErrorString(QStringLiteral("kvstova: getaddrinfo: store 443: Name or service not known"), nullptr);
    // Three calls without clearing in between leave three records, in the order of the calls.
    ASSERT_EQ(engine.errors.size(), 3u);
    EXPECT_EQ(engine.errors[0].FailureType, 2);
    EXPECT_EQ(engine.errors[0].errorDescription, QStringLiteral("Reason: Network is down"));
    // No row for an i/o time-out: no description (the engine's host-name test needs one).
    EXPECT_EQ(engine.errors[1].FailureType, 2);
    EXPECT_TRUE(engine.errors[1].errorDescription.isEmpty());
    // The description is the parser's own wording for this error and differs from the text that
    // came in, so it cannot be searched for in the engine's output.
    EXPECT_EQ(engine.errors[2].errorDescription, QStringLiteral("Reason: nodename nor servname provided, or not known"));
}

TEST_F(EngineErrorParser, AnUnknownTextWhileTheToolRunsIsAFailureOfThatText)
{
    parser.parseErrorString(QStringLiteral("\nsomething odd happened\n"), nullptr);
    ASSERT_EQ(engine.errors.size(), 1u);
    EXPECT_EQ(engine.errors[0].FailureType, 4);
    // The line breaks around the text are gone, and the rest is passed on unchanged.
    EXPECT_EQ(engine.errors[0].errorDescription, QStringLiteral("something odd happened"));
}

TEST_F(EngineErrorParser, ARetryTextRetriesUnlessAFileErrorComesWithIt)
{
    parser.parseErrorString(QStringLiteral("kvstova: failed to connect to store (443): connection refused (111)"), nullptr);
    // The opening words are those of the "Network is down" text above; the ending makes the
    // difference. This one is a retry without a description.
    ASSERT_EQ(engine.errors.size(), 1u);
    EXPECT_EQ(engine.errors[0].FailureType, 2);
    EXPECT_EQ(engine.errors[0].errorCode, 0);
    EXPECT_TRUE(engine.errors[0].errorDescription.isEmpty());

    // The engine collects over calls, so the list is emptied before the second text.
    engine.errors.clear();
    parser.parseErrorString(QStringLiteral("connection refused\nIOERROR: [/home/ann/gone.txt], : No such file or "
                                           "directory (2)"),
                            nullptr);
    ASSERT_EQ(engine.errors.size(), 1u);
    // The missing file wins over "connection refused" in the same text: a retry would only meet
    // the same missing file again, so the item is skipped.
    EXPECT_EQ(engine.errors[0].FailureType, 3);
    EXPECT_EQ(engine.errors[0].errorCode, 3001);
    EXPECT_EQ(engine.errors[0].errorFileName, QStringLiteral("/home/ann/gone.txt"));
    EXPECT_TRUE(isErrorInfo(engine.errors[0].errorDescription,
                            QStringLiteral("/home/ann/gone.txt Reason: File / Folder does not exist")));
}

// Two engines that start at once both make the first folders of their
// lists: the second mkdir meets the folder the first one made, and rsync
// gives the whole list up. Running the list again finds the folder there.
TEST_F(EngineErrorParser, AFolderAnotherEngineMadeMeanwhileIsARetry)
{
    // One text names a relative folder together with the directory it lies in, the other an
    // absolute path. Both must be recognised.
    for (const char *text : {"rsync: [Receiver] mkdir \"vm\" (in travine) failed: File exists (17)\n"
                             "rsync error: error in file IO (code 11) at main.c(808) [Receiver=3.5.0]\n",
                             "rsync: [Receiver] mkdir \"/home/ann/Restored/vm/Docs\" failed: File exists (17)\n"
                             "rsync error: error in file IO (code 11) at main.c(808) [Receiver=3.5.0]\n"}) {
        engine.errors.clear();
        // The parser keeps a shared record between calls; the reset keeps the first text from
        // colouring the second.
        parser.resetParserController();
        parser.parseErrorString(QString::fromUtf8(text), nullptr);
        ASSERT_EQ(engine.errors.size(), 1u) << text;
        EXPECT_EQ(engine.errors[0].FailureType, 2) << text;
        // The whole list is run again, so the record names no single file.
        EXPECT_TRUE(engine.errors[0].errorFileName.isEmpty()) << text;
    }
}

// Three file lines give three records, while the closing summary with code 23 gives none, as it
// only repeats that something failed. "Path not Found" is a skip with code 3002, unlike "No such
// file or directory", which has 3001.
TEST_F(EngineErrorParser, FileErrorsGetARecordEach)
{
    parser.parseErrorString(QStringLiteral("IOERROR: [/home/ann/secret.txt], : Permission denied (13)\n"
                                           "IOERROR: [/home/ann/old], : Path not Found\n"
                                           "IOERROR: [/home/ann/x], : Operation not permitted (1)\n"
                                           "kvstova error: some files could not be transferred (code 23)\n"),
                            nullptr);
    ASSERT_EQ(engine.errors.size(), 3u);
    EXPECT_EQ(engine.errors[0].FailureType, 4);
    EXPECT_EQ(engine.errors[0].errorFileName, QStringLiteral("/home/ann/secret.txt"));
    EXPECT_TRUE(isErrorInfo(engine.errors[0].errorDescription,
                            QStringLiteral("/home/ann/secret.txt Reason: Permission denied (13)")));
    EXPECT_EQ(engine.errors[1].FailureType, 3);
    EXPECT_EQ(engine.errors[1].errorCode, 3002);
    EXPECT_EQ(engine.errors[2].FailureType, 4);
    // Two lines speak of missing rights, "Permission denied (13)" and "Operation not permitted
    // (1)", but only one of them is counted here.
    EXPECT_EQ(engine.permissionErrors, 1);
}

// The server reports paths below its own root. With the root "home", "/home/ann/a.txt" becomes
// "/ann/a.txt"; the description uses the shortened path too. The WARNING and the ERROR form of the
// line are treated alike.
TEST_F(EngineErrorParser, RetainedUpdatesAreFailuresWithCode1012)
{
    {
        AccountTypeScope plainAccount(0);
        engine.root = QStringLiteral("home");
        parser.parseErrorString(QStringLiteral("WARNING: /home/ann/a.txt failed verification -- update retained.\n"),
                                nullptr);
    }
    {
        AccountTypeScope dedupAccount(1);
        // Emptied because the first block left "home" in the shared engine, which would shorten
        // this path as well.
        engine.root.clear();
        parser.parseErrorString(QStringLiteral("ERROR: /home/ann/b.txt failed verification -- update retained.\n"),
                                nullptr);
    }
    ASSERT_EQ(engine.errors.size(), 2u);
    EXPECT_EQ(engine.errors[0].errorFileName, QStringLiteral("/ann/a.txt"));
    EXPECT_EQ(engine.errors[0].errorCode, 1012);
    EXPECT_EQ(engine.errors[0].FailureType, 4);
    EXPECT_TRUE(isErrorInfo(engine.errors[0].errorDescription, QStringLiteral("/ann/a.txt Reason: update retained")));
    // Without a server root the path keeps its slashes.
    EXPECT_EQ(engine.errors[1].errorFileName, QStringLiteral("/home/ann/b.txt"));
}

// The returned bool does not tell whether a record was sent: "open /a: Permission denied" returns
// false and still adds one, with FailureType 0, while the mkstemp line returns true. A caller that
// needs to know has to look at the records.
TEST_F(EngineErrorParser, AnUnknownLineBesideFileErrorsIsNotAFailure)
{
    EXPECT_FALSE(parser.parseFailureSkipErrorsAndUpdateErrorLogs(QStringLiteral("all is fine")));
    EXPECT_TRUE(engine.errors.empty());
    EXPECT_FALSE(parser.parseFailureSkipErrorsAndUpdateErrorLogs(QStringLiteral("open /a: Permission denied")));
    ASSERT_EQ(engine.errors.size(), 1u);
    EXPECT_EQ(engine.errors[0].FailureType, 0);
    EXPECT_EQ(engine.errors[0].errorDescription, QStringLiteral("Reason: permission denied"));
    EXPECT_TRUE(parser.parseFailureSkipErrorsAndUpdateErrorLogs(QStringLiteral("mkstemp failed: x")));
    EXPECT_EQ(engine.errors.back().errorDescription, QStringLiteral("mkstemp failed: x"));
}

TEST_F(EngineErrorParser, LongNameOfAnExistingFolderIsDropped)
{
    // The folder really has to exist, because that is what separates this harmless report from a
    // file that was not backed up.
    const QString folder = root.filePath(QStringLiteral("deep"));
    QDir().mkpath(folder);
    parser.parseErrorString(QStringLiteral("IOERROR: [") + folder + QStringLiteral("], : File name too long (36)"),
                            nullptr);
    EXPECT_TRUE(engine.errors.empty());
    // Dropped here by the parser, and OperationStatisticsTest expects the statistics to drop the
    // same message as well.
    parser.parseErrorString(QStringLiteral("kvstova:(Directory) A file name with the same directory name already "
                                           "exists"),
                            nullptr);
    EXPECT_TRUE(engine.errors.empty());
}

// In a deduplicated account a missing item is judged by the backup set. Gone from inside a
// selected folder, it was simply deleted and is skipped; if it was selected itself, the user asked
// for it and it is a failure.
TEST_F(EngineErrorParser, DeduplicatedMissingItemsBelowASelectedFolderAreSkips)
{
    AccountTypeScope dedupAccount(1);
    engine.specialFailures = true;
    // "/home/ann/Doc" is a trap: it is the beginning of "/home/ann/Documents2" as text, but not a
    // folder above it. Comparing without the separating slash would turn the third record into a
    // skip.
    selectBackupSet({"/home/ann/Docs", "/home/ann/Doc", "/home/ann/Photos/selected.jpg"});
    // The name is followed by two fields set off with "$$$": "gone.txt$$$55$$$ffee" gives the file
    // name, the seek id 55 and the checksum ffee.
    parser.parseErrorString(QStringLiteral("IOERROR: [/home/ann/Docs/gone.txt$$$55$$$ffee], : No such file or directory (2)\n"
                                           "IOERROR: [/home/ann/Photos/selected.jpg$$$56$$$ab12], : No such file or directory (2)\n"
                                           "IOERROR: [/home/ann/Documents2/x.txt$$$57$$$cd34], : Path not Found\n"),
                            nullptr);
    ASSERT_EQ(engine.errors.size(), 3u);
    EXPECT_EQ(engine.errors[0].FailureType, 3);
    EXPECT_EQ(engine.errors[0].errorFileName, QStringLiteral("/home/ann/Docs/gone.txt"));
    EXPECT_EQ(engine.errors[0].errorCompleteSeekID, QStringLiteral("55"));
    EXPECT_EQ(engine.errors[0].errorChecksum, QStringLiteral("ffee"));
    // A selected item that is missing stays a failure ...
    EXPECT_EQ(engine.errors[1].FailureType, 4);
    // ... and "/home/ann/Doc" is no folder of "/home/ann/Documents2".
    EXPECT_EQ(engine.errors[2].FailureType, 4);
    EXPECT_EQ(engine.errors[2].errorCode, 3002);
}

// The first line does not fit the expected pattern, so the whole line becomes the description and
// the checksum stays empty. The failure is still reported rather than lost. The second line parses
// and keeps its checksum, and is traced under a different heading.
TEST_F(EngineErrorParser, DeduplicatedLinesThatDoNotParseAreTraced)
{
    AccountTypeScope dedupAccount(1);
    parser.parseErrorString(QStringLiteral("IOERROR: [/m/big.iso$$$5$$$ab], : write failed on /m/big.iso: File too "
                                           "large (27)\nIOERROR: [/m/c.txt$$$77$$$ff], : Permission denied (13)"),
                            nullptr);
    ASSERT_EQ(engine.errors.size(), 2u);
    EXPECT_TRUE(engine.errors[0].errorChecksum.isEmpty());
    EXPECT_TRUE(engine.errors[0].errorDescription.startsWith(QStringLiteral("IOERROR: [/m/big.iso")));
    EXPECT_EQ(engine.errors[1].errorChecksum, QStringLiteral("ff"));
    const QString trace = interactiveTrace();
    EXPECT_TRUE(trace.contains(QStringLiteral("PARSER-ERROR: parsed failed for filePath: IOERROR: [/m/big.iso")));
    EXPECT_TRUE(trace.contains(QStringLiteral("CHECKSUM-ERROR: Parsed error file path : IOERROR: [/m/c.txt")));
}

// The text is one that gives a critical record in ACriticalTextEndsTheClassification, so an empty
// list shows that the flag works. It has to hold for both entry points.
TEST_F(EngineErrorParser, StoppedParserReportsNothing)
{
    parser.setShouldStopParsing(true);
    parser.parseErrorString(QStringLiteral("@ERROR: account has been blocked"), nullptr);
    parser.parseLinkErrorString(QStringLiteral("@ERROR: account has been blocked"), nullptr);
    EXPECT_TRUE(engine.errors.empty());
}

namespace {

// Builds a link line whose name and checksum both carry n, since arg() replaces every occurrence
// of the same marker. After the checksum come date, size and three seek ids, separated by "$".
QString failedLinkLine(int n)
{
    return QStringLiteral("<item status=\"LINK FAILED\" fname=\"/home/ann/f%1.txt:abcd%1$00000000001700000000$"
                          "00000000000000000042$11$22$33\" />")
        .arg(n);
}

} // namespace

TEST_F(EngineErrorParser, FailedLinksAreCollectedForANewBackup)
{
    parser.parseLinkErrorString(failedLinkLine(1) + QLatin1Char('\n') + failedLinkLine(2) + QLatin1Char('\n')
                                    + failedLinkLine(3) + QLatin1Char('\n'),
                                nullptr);
    // The three links arrive together at the end of the text, and the parser's own list is empty
    // afterwards, so they cannot be handed over again with the next text.
    ASSERT_EQ(engine.linkBatches.size(), 1u);
    ASSERT_EQ(engine.linkBatches[0].size(), 3);
    const QVariantMap record = engine.linkBatches[0][0].toMap();
    EXPECT_EQ(record.value("BACKUP_STATUS").toString(), QStringLiteral("1"));
    EXPECT_EQ(record.value("FILE_PATH").toString(), QStringLiteral("/home/ann/f1.txt"));
    EXPECT_EQ(record.value("CHECKSUM_VALUE").toString(), QStringLiteral("abcd1"));
    // The expected value comes from the same conversion function, so this checks that the date is
    // converted, not what the result looks like.
    EXPECT_EQ(record.value("CHECKSUM_FILELMD").toString(),
              TRUtility::convertDateFormatToGMT(QStringLiteral("00000000001700000000")));
    // The padded "00000000000000000042" has to be read as the number 42.
    EXPECT_EQ(record.value("FILE_SIZE").toLongLong(), 42);
    EXPECT_EQ(record.value("CHECKSUM_FILESEEKID").toString(), QStringLiteral("11"));
    EXPECT_EQ(record.value("CHECKSUM_FOLDERSEEKID").toString(), QStringLiteral("22"));
    EXPECT_EQ(record.value("CHECKSUM_FULLPATHSEEKID").toString(), QStringLiteral("33"));
    EXPECT_TRUE(parser.failedLinkFilesArray().isEmpty());
    // A link that can be queued again is no failure yet, so no error is reported for it.
    EXPECT_TRUE(engine.errors.empty());
}

// 4001 links are one more than a batch holds: the first 4000 go on as soon as the batch is full,
// and the remaining one follows at the end of the text.
TEST_F(EngineErrorParser, FailedLinksGoOnInBatchesOf4000)
{
    QStringList lines;
    for (int n = 0; n < 4001; ++n)
        lines << failedLinkLine(n);
    parser.parseLinkErrorString(lines.join(QLatin1Char('\n')), nullptr);
    ASSERT_EQ(engine.linkBatches.size(), 2u);
    EXPECT_EQ(engine.linkBatches[0].size(), 4000);
    EXPECT_EQ(engine.linkBatches[1].size(), 1);
}

// Four lines give three failures. The first carries its name in brackets, cut at the colon; the
// second is no link line and is reported without a name; the third has a name but none of the
// fields a new backup needs. The line "short" leaves no record.
TEST_F(EngineErrorParser, LinkLinesThatCannotBeQueuedAgainAreFailures)
{
    parser.parseLinkErrorString(
        QStringLiteral("kvstova: invalid entry found in --files-from file [/home/ann/a.txt:ab$1$2$3$4$5]\n"
                       "this line is no link line\n"
                       "<item status=\"LINK FAILED\" fname=\"/home/ann/b.txt\" />\n"
                       "short\n"),
        nullptr);
    ASSERT_EQ(engine.errors.size(), 3u);
    EXPECT_EQ(engine.errors[0].errorFileName, QStringLiteral("/home/ann/a.txt"));
    EXPECT_TRUE(isErrorInfo(engine.errors[0].errorDescription, QStringLiteral("/home/ann/a.txt Reason:Invalid entry found")));
    EXPECT_EQ(engine.errors[1].errorFileName, QString());
    EXPECT_TRUE(isErrorInfo(engine.errors[1].errorDescription, QStringLiteral(" Reason:Link failed")));
    EXPECT_EQ(engine.errors[2].errorFileName, QStringLiteral("/home/ann/b.txt"));
    for (const auto &error : engine.errors)
        EXPECT_EQ(error.FailureType, 4);
    // Nothing may be queued as well as reported, or an item would be both a failure and part of a
    // new backup.
    EXPECT_TRUE(engine.linkBatches.empty());
}

// errorModel() keeps the record of the last text until the reset; without it, the type and
// description of one engine's run would still be there for the next.
TEST_F(EngineErrorParser, ResetGivesAFreshSharedRecord)
{
    parser.parseErrorString(QStringLiteral("something odd"), nullptr);
    EXPECT_EQ(parser.errorModel().FailureType, 4);
    parser.resetParserController();
    EXPECT_EQ(parser.errorModel().FailureType, 0);
    EXPECT_TRUE(parser.errorModel().errorDescription.isEmpty());
}
