// What the sync engine reads from the storage tool's output: listing items,
// the count line, rename, delete and folder results, and which error texts
// end an operation or ask for a retry, and the account's quota.
#include "KavoraSync/Transfer/StovaBackupManager.h"
#include "KavoraSync/Transfer/StovaCreateDirController.h"
#include "KavoraSync/Transfer/StovaQuotaController.h"
#include "CommonSources/StovaLib/StovaQuotaReading.h"
#include "KavoraSync/Transfer/StovaRenameDeleteController.h"
#include "KavoraSync/Transfer/SynListingController.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using kavora::sync::User;

namespace {

TEST(SyncListingLines, ItemKeysAreTakenInOrderUpToTheFirstMissingOne)
{
    // The name is written with "&amp;" and must come out as a plain "&", since it is used as a
    // path afterwards.
    const QVariantMap whole = SynListingController::itemForLine(QStringLiteral(
        R"(<item mod_time="2026-01-02 03:04:05" size="12" file_ver="3" in_trash="0" index="41" fname="/a b/c &amp; d.txt" )"
        R"(fnameold="" ref_id="77" rc_id="0" chk="NA" />)"));
    EXPECT_EQ(whole.value("fname").toString(), QStringLiteral("/a b/c & d.txt"));
    // The item's keys are not all spelled as in the line: "fnameold" is stored as "fnameOld" and
    // "chk" as "chksum". An empty value still counts as a key that is there, so reading goes on
    // past it.
    EXPECT_EQ(whole.value("fnameOld").toString(), QString());
    EXPECT_EQ(whole.value("ref_id").toString(), QStringLiteral("77"));
    EXPECT_EQ(whole.value("chksum").toString(), QStringLiteral("NA"));
    // All ten keys of the line are taken, the one with the empty value included.
    EXPECT_EQ(whole.size(), 10);

    // Without the old-name key the item ends at "fname".
    const QVariantMap cut = SynListingController::itemForLine(QStringLiteral(
        R"(<item mod_time="t" size="1" file_ver="1" in_trash="0" index="5" fname="/x" ref_id="9" />)"));
    // The six are the keys from "mod_time" to "fname". "ref_id" is in the line, but it comes after
    // the gap and is not taken.
    EXPECT_EQ(cut.size(), 6);
    EXPECT_FALSE(cut.contains("ref_id"));

    // A download run holds every item its listing wants: the items share
    // their keys' text rather than each holding a copy of it.
    for (auto key = cut.keyBegin(); key != cut.keyEnd(); ++key)
        EXPECT_EQ(key->constData(), std::find(whole.keyBegin(), whole.keyEnd(), *key)->constData()) << qPrintable(*key);
    // So do the values most items hold alike (a first version, a record id
    // of 0, no checksum).
    EXPECT_EQ(whole.value("rc_id").toString().constData(), cut.value("in_trash").toString().constData());
    const QVariantMap other = SynListingController::itemForLine(QStringLiteral(
        R"(<item mod_time="t" size="2" file_ver="1" in_trash="0" index="6" fname="/y" fnameold="" ref_id="8" rc_id="0" chk="NA" />)"));
    EXPECT_EQ(whole.value("chksum").toString().constData(), other.value("chksum").toString().constData());
    // The first item has version 3, so the two items with version 1 are compared here.
    EXPECT_EQ(cut.value("file_ver").toString().constData(), other.value("file_ver").toString().constData());

    // A line without the first key gives an empty map, which lets a reader skip the tool's other
    // messages.
    EXPECT_TRUE(SynListingController::itemForLine(QStringLiteral("connection established")).isEmpty());
    EXPECT_TRUE(SynListingController::itemForLine(QString()).isEmpty());
}

TEST(SyncListingLines, CountLineValues)
{
    // A count of zero gives a list holding 0, while a line that is no count line gives an empty
    // list. Callers can therefore tell "nothing found" from "not said".
    EXPECT_EQ(SynListingController::countValues(QStringLiteral(R"(<item files_found="3" />)")), QList<qint64>{3});
    EXPECT_EQ(SynListingController::countValues(QStringLiteral(R"(<item files_found="0" />)")), QList<qint64>{0});
    // The count must be the first key. Here "size" stands before it, so the line is not taken as a
    // count line even though it holds one.
    EXPECT_TRUE(SynListingController::countValues(QStringLiteral(R"(<item size="3" files_found="4" />)")).isEmpty());
}

// What a listing tells its delegate, in the order it tells it.
class ListingRecorder : public SynListingDelegate
{
public:
    void validateFiles(const QVariantMap &item, const QString &operation) override
    {
        // Each call becomes one text, such as "validate 4 /new.txt", so a test can compare the
        // whole sequence at once. Both values go through a single arg call, which leaves a percent
        // sign in a file name alone.
        said.append(QStringLiteral("validate %1 %2").arg(operation, item.value(QStringLiteral("fname")).toString()));
    }
    void updateRefID(const QVariantMap &item, const QString &operation) override
    {
        said.append(QStringLiteral("ref id %1 %2").arg(operation, item.value(QStringLiteral("fname")).toString()));
    }
    void listingGotEventsOccurred() override { said.append(QStringLiteral("events")); }
    void listingCompleted() override { said.append(QStringLiteral("completed")); }
    // Answers from the flag that the reset below clears, so a listing that asks again after the
    // reset gets a different answer.
    bool isTenMinutesListingCalled() override { return periodic; }
    void resetTenminutesListing() override
    {
        said.append(QStringLiteral("periodic mark ends"));
        periodic = false;
    }
    // Set by the test before the listing is read; it plays the owner's mark of a periodic listing.
    bool periodic = false;
    QStringList said;
};

// The lines of one listing's output read as a run made ahead had left them.
SynListingController::Outcome readListing(SynListingController &listing, const QTemporaryDir &dir, const QByteArray &lines)
{
    // No tool is started here: the output file and the result together look like a finished run,
    // and the listing only has to read them.
    SynListingController::RunAhead run;
    run.outputFile = dir.filePath(QStringLiteral("listing.out"));
    // The file name is the same on each call, and opening it for writing empties it, so nothing of
    // an earlier listing is left in it.
    QFile out(run.outputFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(lines) != lines.size())
        return SynListingController::Outcome::Failed;
    // The lines must be on disk before the listing opens the file by its path.
    out.close();
    SyncToolInvocation::Result result;
    // The result says that the tool started and ended with 0, so what the listing returns depends
    // on the lines alone.
    result.started = true;
    result.exitCode = 0;
    return listing.listingFromRunAhead(3, run, result);
}

// One item for each kind of change: no old name gives operation 4, an old name gives 3 and
// "in_trash" of 1 gives 2. The highest index, 9, is on the middle item and the last one has 7, so
// a listing that just kept the last index would be caught.
const QByteArray kListedChanges = R"(<item files_found="3" />
<item mod_time="2026-01-02 03:04:05" size="1" file_ver="1" in_trash="0" index="5" fname="/new.txt" fnameold="" ref_id="7" rc_id="0" chk="NA" />
<item mod_time="2026-01-02 03:04:05" size="1" file_ver="1" in_trash="0" index="9" fname="/to.txt" fnameold="/from.txt" ref_id="8" rc_id="0" chk="NA" />
<item mod_time="2026-01-02 03:04:05" size="1" file_ver="1" in_trash="1" index="7" fname="/gone.txt" fnameold="" ref_id="9" rc_id="0" chk="NA" />
)";

TEST(SyncListingModes, EachItemGoesToItsModesHandlerAndAPeriodicListingWithChangesEndsItsMark)
{
    QTemporaryDir dir;
    const struct
    {
        const char *row;
        bool forRefIDUpdate, periodic;
        // The calls expected, in order. "events" comes before the items and "completed" after
        // them, and a periodic mark ends between "events" and the first item.
        QStringList said;
    } cases[] = {
        {"the engine's listing", false, false,
         {"events", "validate 4 /new.txt", "validate 3 /to.txt", "validate 2 /gone.txt", "completed"}},
        {"the periodic listing of a push subscriber", false, true,
         {"events", "periodic mark ends", "validate 4 /new.txt", "validate 3 /to.txt", "validate 2 /gone.txt", "completed"}},
        // Its small output's count line is the engine's own listing's business.
        {"the reference-id listing", true, false, {"ref id 4 /new.txt", "ref id 3 /to.txt", "ref id 2 /gone.txt"}},
    };
    for (const auto &c : cases) {
        // The recorder is made before the listing, so it is destroyed after it and the delegate
        // stays valid for the listing's whole life.
        ListingRecorder recorder;
        recorder.periodic = c.periodic;
        SynListingController listing;
        listing.setDelegate(&recorder);
        // The mode has to be set before reading, as it decides whether items go to validateFiles
        // or to updateRefID.
        listing.setforRefIDUpdate(c.forRefIDUpdate);
        EXPECT_EQ(readListing(listing, dir, kListedChanges), SynListingController::Outcome::Done) << c.row;
        // The whole list is compared, so a call too many or out of order fails as surely as one
        // left out.
        EXPECT_EQ(recorder.said, c.said) << c.row << "\n" << recorder.said.join('\n').toStdString();
        // The highest of the indexes 5, 9 and 7, in each of the modes.
        EXPECT_EQ(listing.latestIndex(), 9u) << c.row;
        // Completed is told once a listing.
        listing.listingCompleted();
        // The extra call just made must add nothing: the two engine listings have already told
        // their completion, and the reference-id listing tells none even when asked directly.
        EXPECT_EQ(recorder.said.count(QStringLiteral("completed")), c.forRefIDUpdate ? 0 : 1) << c.row;
    }
    // A listing that finds nothing keeps the periodic mark for its owner,
    // asks to be tried again and tells no completion.
    ListingRecorder recorder;
    recorder.periodic = true;
    SynListingController listing;
    listing.setDelegate(&recorder);
    // A count of 0 is its own outcome, apart from Done and Failed, so the caller can tell an empty
    // answer from a broken run.
    EXPECT_EQ(readListing(listing, dir, "<item files_found=\"0\" />\n\n"), SynListingController::Outcome::NoData);
    EXPECT_TRUE(recorder.said.isEmpty()) << recorder.said.join('\n').toStdString();
    // In the case with changes the mark is cleared while reading; here it must still be set,
    // because the listing has not delivered anything.
    EXPECT_TRUE(recorder.periodic);
}

// A listing's end is written to the engine's trace as it went: read, or failed
// and why, and whether the next one goes by the server's address.
TEST(SyncListingModes, ItsEndIsTracedAsItWent)
{
    QTemporaryDir dir;
    const struct
    {
        const char *row;
        bool forRefIDUpdate;
        // An empty text makes the row a run that ended well; any other text is handed over as the
        // tool's error together with exit code 1.
        QString error;
        // The second list matters as much as the first: it shows that a row did not also go down
        // another path, for example that an account under maintenance is not reported as an
        // ordinary listing error.
        QStringList traced, notTraced;
    } cases[] = {
        {"a listing read", false, {},
         {"startListingWithIndexNumber stovaTaskFinished", "startListingWithIndexNumber stovaTaskFinished NO ERRoR so process data",
          "listingData is less than 30 kb so calling listing got events check", "TotalFilesListingProcessed:4",
          "startListingWithIndexNumber stovaTaskFinished NO ERRoR slisting did revece called"},
         {"Listing DNS error Got retrying listing"}},
        {"a reference-id listing read", true, {},
         {"startListingWithIndexNumber stovaTaskFinished NO ERRoR so process data", "TotalFilesListingProcessed:4"},
         {"listingData is less than 30 kb so calling listing got events check",
          "startListingWithIndexNumber stovaTaskFinished NO ERRoR slisting did revece called"}},
        {"a server name that did not resolve", false, QStringLiteral("kvstova: Name or service not known"),
         {"startListingWithIndexNumber stovaTaskFinished",
          "Listing:Name or service not known we need to change the DNS to IP",
          "Listing error (listingDidFailWithError) case 2:no data received Error = kvstova: Name or service not known",
          "Listing DNS error Got retrying listing"},
         {"startListingWithIndexNumber stovaTaskFinished NO ERRoR so process data"}},
        {"an account under maintenance", false, QStringLiteral("@ERROR: account is under maintenance"),
         {"PerformLoginAgainDueToAccountMaintanence will call"},
         {"Listing error (listingDidFailWithError) case 2:no data received Error = @ERROR: account is under maintenance"}},
    };
    for (const auto &c : cases) {
        QStringList traced;
        // The writer keeps a reference to this round's "traced", so it may only stay set while
        // that list exists.
        SyncTrace::setWriter([&traced](SyncTrace::Kind, const QString &line, bool) { traced.append(line); });
        ListingRecorder recorder;
        SynListingController listing;
        listing.setDelegate(&recorder);
        listing.setforRefIDUpdate(c.forRefIDUpdate);
        SynListingController::RunAhead run;
        // The run is put together here and not by readListing, which always reports a run that
        // ended well.
        run.outputFile = dir.filePath(QStringLiteral("listing.out"));
        QFile out(run.outputFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The same good lines are written for the failing rows too. The row with the unresolved
        // server name must still not trace "so process data", which shows that the result is
        // looked at before the output.
        out.write(kListedChanges);
        out.close();
        SyncToolInvocation::Result result;
        result.started = true;
        result.exitCode = c.error.isEmpty() ? 0 : 1;
        result.error = c.error;
        listing.listingFromRunAhead(3, run, result);
        // The writer is taken away before the list it refers to goes out of scope; a later trace
        // would otherwise write into a destroyed list.
        SyncTrace::setWriter(nullptr);
        // contains() compares whole lines, so the expected texts have to keep the exact spelling
        // and capitals of the trace. The short "stovaTaskFinished" line is not satisfied by the
        // longer one that begins with it.
        for (const QString &line : c.traced)
            EXPECT_TRUE(traced.contains(line)) << c.row << ": " << line.toStdString() << "\n" << traced.join('\n').toStdString();
        for (const QString &line : c.notTraced)
            EXPECT_FALSE(traced.contains(line)) << c.row << ": " << line.toStdString();
    }
}

TEST(SyncTransferErrors, AccountTextsEndTheOperationAndConnectionTextsRetry)
{
    struct Case
    {
        const char *text;
        // The code for texts about the account; NoError for those that say nothing about it.
        int code;
        bool retry;
    };
    // No row has both an account code and a retry, so an ended or blocked account is not tried
    // over and over. Several texts may share a code, as "cancelled" and "expired" do, and the last
    // row, about a single file, has neither.
    const Case cases[] = {
        {"@ERROR: account has been cancelled", StovaBackupManager::AccountEnded, false},
        {"@ERROR: account has been expired", StovaBackupManager::AccountEnded, false},
        {"@ERROR: password mismatch", StovaBackupManager::PasswordMismatch, false},
        {"@ERROR: account is under maintenance", StovaBackupManager::Maintenance, false},
        {"@ERROR: auth failed on module travine", StovaBackupManager::Maintenance, false},
        {"@ERROR: account has been blocked", StovaBackupManager::Blocked, false},
        {"@ERROR: protocol version mismatch", StovaBackupManager::ProtocolMismatch, false},
        {"kvstova error: Connection refused (111)", StovaBackupManager::NoError, true},
        {"rsync error: error in socket IO: Operation timed out", StovaBackupManager::NoError, true},
        {"failed: Name or service not known", StovaBackupManager::NoError, true},
        {"IOERROR: [/a.txt], : No such file or directory", StovaBackupManager::NoError, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The two questions are asked separately of the same text, so each row also proves that
        // the other function leaves it alone.
        EXPECT_EQ(StovaBackupManager::accountErrorCode(QLatin1String(c.text)), c.code);
        EXPECT_EQ(StovaBackupManager::isConnectionError(QLatin1String(c.text)), c.retry);
    }
}

TEST(SyncTransferErrors, RepeatedPathsAreDroppedInOrder)
{
    // The first of each path keeps its place and the empty one is dropped: six entries become
    // "/b", "/a", "/c".
    EXPECT_EQ(StovaBackupManager::withoutRepeats({"/b", "/a", "/b", "", "/c", "/a"}), QStringList({"/b", "/a", "/c"}));
}

TEST(SyncRunResults, RenameDeleteAndFolderLines)
{
    StovaRenameDeleteController::RenameResult renamed;
    QList<StovaRenameDeleteController::Pair> retry;
    // Each line goes to one place by its status and description: a success to "renamed", a failure
    // over an existing new path to "taken", another failure to "retry". A line that is no item is
    // passed over.
    StovaRenameDeleteController::parseRenameLines(
        {R"(<item op_status="success" oldname="/a" newname="/b" desc="" />)",
         R"(<item op_status="failed" oldname="/c" newname="/d" desc="new path already exists" />)",
         R"(<item op_status="failed" oldname="/e" newname="/f" desc="busy" />)", "garbage"},
        &renamed, &retry);
    // The size is asserted before first() is used, because first() must not be called on an empty
    // list.
    ASSERT_EQ(renamed.renamed.size(), 1);
    EXPECT_EQ(renamed.renamed.first(), StovaRenameDeleteController::Pair("/a", "/b"));
    ASSERT_EQ(renamed.taken.size(), 1);
    // The second of the pair is the new name, the path that was already in use on the server.
    EXPECT_EQ(renamed.taken.first().second, QStringLiteral("/d"));
    ASSERT_EQ(retry.size(), 1);
    EXPECT_EQ(retry.first().first, QStringLiteral("/e"));

    StovaRenameDeleteController::DeleteResult deleted;
    // Deletions are read in two forms, as an item and as "[deleted][...]". The line with the total
    // names no file and adds nothing, and a path the server did not find goes to "missing".
    StovaRenameDeleteController::parseDeleteLines(
        {R"(<item op="deleted" fname="/x y" />)", R"(<item tot_items_deleted="1" />)",
         "IOERROR: [/gone], : No such file or directory (2) Reason: missing", "[deleted][/a]b]"},
        &deleted);
    // The name "/a]b" holds a bracket itself, so the bracket form must be read up to its last
    // bracket; stopping at the first would give "/a".
    EXPECT_EQ(deleted.deleted, QStringList({"/x y", "/a]b"}));
    EXPECT_EQ(deleted.missing, QStringList({"/gone"}));

    QString error;
    // The confirmation carries the folder's name, and that name is passed in to be matched against
    // it.
    EXPECT_TRUE(StovaCreateDirController::parseCreateDirLines(
        {R"(<item op="create directory" op_status="success" dir_name="New" />)"}, QStringLiteral("New"), &error));
    // No confirmation line is no success; an error line is kept.
    EXPECT_FALSE(StovaCreateDirController::parseCreateDirLines({"connection established"}, QStringLiteral("New"), &error));
    EXPECT_FALSE(StovaCreateDirController::parseCreateDirLines(
        {R"(<item op="create directory" op_status="failed" dir_name="New" />)", "@ERROR: quota"}, QStringLiteral("New"),
        &error));
    // The error text came in a line after the failed item, so reading must not stop at the first
    // sign of failure.
    EXPECT_TRUE(error.contains(QLatin1String("@ERROR: quota")));
}

TEST(SyncQuotaLines, AnElementCutOverTwoLinesIsJoinedAndTheLastValuesWin)
{
    using State = StovaQuotaReading::State;
    struct Case
    {
        QStringList lines;
        State state;
        QString used;
        QString total;
    };
    // In the first row the element opens on one line and closes on the next, and both values must
    // be found. In the second the later element holds only "usedquota", so used goes from 10 to 20
    // while the total stays 100.
    const Case cases[] = {
        {{QStringLiteral("connection established"), QStringLiteral(R"(<item quota_used="1048576")"),
          QStringLiteral(R"(totalquota="5242880" />)")},
         State::Read, QStringLiteral("1048576"), QStringLiteral("5242880")},
        {{QStringLiteral(R"(<item quota_used="10" totalquota="100" />)"), QStringLiteral(R"(<item usedquota="20" />)")},
         State::Read, QStringLiteral("20"), QStringLiteral("100")},
        {{QStringLiteral("kvstova error: Unable to retrieve the quota (code 5)")}, State::Unavailable, {}, {}},
        {{QStringLiteral("connection established"), QString()}, State::Failed, {}, {}},
    };
    for (const Case &c : cases) {
        // An answer saying that the quota cannot be retrieved is Unavailable, while output with
        // neither values nor such a message is Failed.
        const StovaQuotaReading reading = StovaQuotaReading::fromLines(c.lines);
        EXPECT_EQ(reading.state, c.state) << c.lines.join(QLatin1Char('|')).toStdString();
        // In the two rows without values both texts must stay empty, so nothing can be mistaken
        // for a quota of 0.
        EXPECT_EQ(reading.used, c.used);
        EXPECT_EQ(reading.total, c.total);
    }
}

TEST(SyncToolInvocationTest, ArgumentsNameTheAccountWithoutItsSecrets)
{
    User user;
    user.setUserName(QStringLiteral("MixedCase"));
    user.setStovaServerIP(QStringLiteral("storage.test"));
    // The user name is lowered but the path is taken as it is, with its space neither quoted nor
    // escaped.
    EXPECT_EQ(SyncToolInvocation::remoteSpec(user, QStringLiteral("/a b")), QStringLiteral("mixedcase@storage.test::travine/a b"));

    QTemporaryDir dir;
    // The "Session" folder does not exist yet, so the call has to create it as well as the file,
    // and it answers with the file's path.
    const QString secret = SyncToolInvocation::writeSecretFile(dir.filePath(QStringLiteral("Session")),
                                                               QStringLiteral("pw"), QStringLiteral("s3cret"));
    ASSERT_FALSE(secret.isEmpty());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(secret).constData(), &info), 0);
    // The mask leaves only the permission bits, as st_mode also holds the file type. 0600 lets the
    // owner alone read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("Session"))).constData(), &info), 0);
    // The folder needs 0700: the owner must be able to enter it, and nobody else may.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    user.setEncPassword(secret);
    const QStringList arguments = SyncToolInvocation::accountArguments(user);
    // The order of these arguments is proxy, port, password file, private key, so the password
    // file is at index 2.
    EXPECT_EQ(arguments.at(2), QStringLiteral("--password-file=") + secret);
    EXPECT_FALSE(arguments.join(QLatin1Char(' ')).contains(QLatin1String("s3cret")));

    const QString portFile = dir.filePath(QStringLiteral("port"));
    QFile port(portFile);
    ASSERT_TRUE(port.open(QIODevice::WriteOnly));
    // The line end has to be dropped when the port is read, or it would become part of the option.
    port.write("8443\n");
    port.close();
    EXPECT_EQ(TRUtility::portParam(portFile), QStringLiteral("--port=8443"));
    // Without a port file the option is still given, with the default 443.
    EXPECT_EQ(TRUtility::portParam(dir.filePath(QStringLiteral("none"))), QStringLiteral("--port=443"));
}

} // namespace

namespace {

// The tool's proxy option comes from the one rule every program shares: the
// stored user name key, the password unscrambled, and the mode obeyed.
TEST(SyncToolProxy, ArgumentFollowsTheStoredProxySettings)
{
    struct Case
    {
        QVariantMap settings;
        QString argument;
    };
    // The settings hold the password in scrambled form, so the test scrambles it the same way and
    // then expects the plain text in the argument.
    const QString scrambled = KVStringExtensions::encryptedString(QStringLiteral("s3cret"));
    const QVariantMap manual = {{QStringLiteral("ProxyEnable"), 1},
                                {QStringLiteral("ProxyAuthEnable"), 1},
                                {QStringLiteral("ProxyAddress"), QStringLiteral("proxy.test")},
                                {QStringLiteral("ProxyPort"), QStringLiteral("8080")},
                                {QStringLiteral("ProxyUserName"), QStringLiteral("bob")},
                                {QStringLiteral("ProxyPassword"), scrambled}};
    // The variants differ from the full settings in one switch each and keep the address, name and
    // password. What changes in the argument is therefore due to the switch and not to a value
    // that is gone.
    QVariantMap off = manual;
    off.insert(QStringLiteral("ProxyEnable"), 0);
    QVariantMap noAuth = manual;
    noAuth.insert(QStringLiteral("ProxyAuthEnable"), 0);
    // With the proxy off the option is still passed, only empty. Without authentication the ":"
    // and "@" stay in place with nothing around the colon, although name and password are still
    // stored.
    const Case cases[] = {
        {manual, QStringLiteral("--proxy=bob:s3cret@proxy.test:8080")},
        {off, QStringLiteral("--proxy=")},
        {noAuth, QStringLiteral("--proxy=:@proxy.test:8080")},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ProxySettings.plist"));
    for (const Case &c : cases) {
        ASSERT_TRUE(PropertyList::writeFile(file, c.settings));
        EXPECT_EQ(SyncToolInvocation::proxyArgument(file), c.argument);
    }
    // A file that is not there counts as proxy off and gives the same empty option.
    EXPECT_EQ(SyncToolInvocation::proxyArgument(dir.filePath(QStringLiteral("missing.plist"))), QStringLiteral("--proxy="));
}

// An engine's tool run with the account's proxy password: the tool reads it
// from the run's argument file, never from a command line other local users
// read; without credentials the command line stays as it was.
TEST(SyncToolProxy, ThePasswordReachesTheToolInItsArgumentFileNotOnItsCommandLine)
{
    QTemporaryDir dir;
    // The script prints each argument it gets as "argv ...", and for "--utf8-cmd=" also each line
    // of the named file as "file ...". The test on "$l" keeps a last line that has no line end.
    const QString tool = TestFiles::writeScript(
        dir.filePath(QStringLiteral("tool")),
        "for a; do printf 'argv %s\\n' \"$a\"\n"
        "  case \"$a\" in --utf8-cmd=*) while IFS= read -r l || [ -n \"$l\" ]; do printf 'file %s\\n' \"$l\"; done"
        " < \"${a#--utf8-cmd=}\";; esac\n"
        "done\n");
    const QString settingsFile = dir.filePath(QStringLiteral("ProxySettings.plist"));
    User user;
    // The user holds the path of the settings and not their values, so rewriting the file later is
    // enough to change the arguments.
    user.setProxySettingsFilePath(settingsFile);
    user.setEncPassword(QStringLiteral("/run/pw"));
    user.setEncPvtPassword(QStringLiteral("/run/key"));
    QVariantMap settings = {{QStringLiteral("ProxyEnable"), 1},
                            {QStringLiteral("ProxyAuthEnable"), 1},
                            {QStringLiteral("ProxyAddress"), QStringLiteral("proxy.test")},
                            {QStringLiteral("ProxyPort"), QStringLiteral("8080")},
                            {QStringLiteral("ProxyUserName"), QStringLiteral("bob")},
                            {QStringLiteral("ProxyPassword"), KVStringExtensions::encryptedString(QStringLiteral("s3cret"))}};
    ASSERT_TRUE(PropertyList::writeFile(settingsFile, settings));
    // In the order given, the list is the quota option, proxy, port, password file and private
    // key.
    const QStringList arguments = QStringList{QStringLiteral("--get-quota")} + SyncToolInvocation::accountArguments(user);
    SyncToolInvocation::Result run = SyncToolInvocation::run(tool, arguments);
    ASSERT_EQ(run.exitCode, 0) << run.error.toStdString();
    QStringList lines = run.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Three arguments on the command line and three lines in the file make six; fewer would put
    // the index checks below out of range.
    ASSERT_EQ(lines.size(), 6) << run.output.toStdString();
    // These two stay on the command line, since they only name files and show no secret
    // themselves.
    EXPECT_EQ(lines.mid(0, 2), QStringList({"argv --password-file=/run/pw", "argv --pvt-key=/run/key"}));
    // Only the start is compared, because the path of the argument file is chosen by the run.
    EXPECT_TRUE(lines.at(2).startsWith(QLatin1String("argv --utf8-cmd="))) << lines.at(2).toStdString();
    // The other options move into the file together and keep their order, the one with the proxy
    // password among them.
    EXPECT_EQ(lines.mid(3), QStringList({"file --get-quota", "file --proxy=bob:s3cret@proxy.test:8080", "file --port=443"}));
    // The first three lines are the whole command line as the tool saw it, so the password must
    // not appear in any of them.
    EXPECT_FALSE(lines.mid(0, 3).join(QLatin1Char(' ')).contains(QLatin1String("s3cret")));

    // Switching authentication off takes the credentials out of the proxy option, and with them
    // the reason for an argument file.
    settings.insert(QStringLiteral("ProxyAuthEnable"), 0);
    ASSERT_TRUE(PropertyList::writeFile(settingsFile, settings));
    // The account's arguments are built anew, as the earlier list still holds the proxy option
    // with the password.
    run = SyncToolInvocation::run(tool, QStringList{QStringLiteral("--get-quota")} + SyncToolInvocation::accountArguments(user));
    // All five arguments are now on the command line in their original order, and no "--utf8-cmd="
    // is added.
    EXPECT_EQ(run.output, QStringLiteral("argv --get-quota\nargv --proxy=:@proxy.test:8080\nargv --port=443\n"
                                         "argv --password-file=/run/pw\nargv --pvt-key=/run/key\n"));
}

} // namespace
