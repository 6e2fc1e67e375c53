// An account of the older type is listed and cleaned up through its web
// host's scripts, here the web-service stand-in over a folder of the
// account: a large deletion goes in batches of at most 25 paths, names
// with "&", "+" and "*" reach the scripts spelt out, a reply confirms
// only the account's own paths, and the "||" listing becomes the browse
// tree's entries.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Kavora/Restore/RSyncDeleteController.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "Kavora/Restore/RSyncListingController.h"
#include "Kavora/Restore/RSyncScriptHost.h"
#include "Kavora/Restore/RSyncSnapshotsController.h"
#include "Kavora/Restore/RsyncFolderSizeController.h"
#include "tests/Support/SpinUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Checks the older account type's deletion, listing, size and snapshot controllers against a local
// service that works on a real folder. The fixture starts the service, leads the script host's
// name to its port and supplies the account details that the controllers are built from. A test
// connects to a controller's signals, starts it, spins the event loop until an end signal arrives,
// then compares the signals, the folder and the forms the service logged. The tests outside the
// fixture feed reply texts straight to the parsers and need no service.
class OlderAccountScripts : public ::testing::Test
{
protected:
    // The account's folder is made before the service is told of it, and the settings are written
    // after the start because they hold the service's port. A fatal failure here keeps the test's
    // body from running at all.
    void SetUp() override
    {
        folder = env.root.filePath(QStringLiteral("travine/acc"));
        QDir().mkpath(folder);
        QString error;
        ASSERT_TRUE(env.startService({{QStringLiteral("acc"), QJsonObject{{QStringLiteral("password"), QStringLiteral("pw1")},
                                                                           {QStringLiteral("travineFolder"), folder}}}},
                                     &error))
            << qPrintable(error);
        // The account's web host is "web.older.test"; its scripts are on
        // "app.older.test", which the settings lead to the stand-in.
        env.writeSettings({{QStringLiteral("ScriptHostAddresses"),
                            QJsonObject{{QStringLiteral("app.older.test"), QStringLiteral("127.0.0.1:%1").arg(env.servicePort())}}}});
    }

    // The password is stored encrypted, as the controllers expect it in the details. Any value but
    // "pw1" makes the service refuse the account. The snapshot tests add "Username" and "Password"
    // themselves.
    QVariantMap user(const QString &password = QStringLiteral("pw1")) const
    {
        return {{QStringLiteral("isStova"), false},
                {QStringLiteral("KavoraUsername"), QStringLiteral("acc")},
                {QStringLiteral("KavoraPassword"), KVStringExtensions::encryptedString(password)},
                {QStringLiteral("quotaServername"), QStringLiteral("web.older.test")}};
    }

    // The file is flushed and closed when the function returns, so a script started afterwards
    // sees its full size. A failed open ends only this helper; the calling test goes on with the
    // failure recorded.
    void addFile(const QString &path, const QByteArray &content = "x")
    {
        const QString full = folder + QLatin1Char('/') + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The forms the stand-in got for a script, in order.
    QList<QJsonObject> formsOf(const QString &script) const
    {
        // The log covers the whole life of the environment, so a test that sends several rounds
        // has to note the count beforehand and skip the earlier forms.
        QList<QJsonObject> forms;
        for (const QJsonObject &request : env.serviceRequests()) {
            if (request.value(QStringLiteral("path")).toString() == script)
                forms << request.value(QStringLiteral("form")).toObject();
        }
        return forms;
    }

    AppTestEnvironment env;
    QString folder;
};

// What a deletion reported. Both end signals set ended, so a wait cannot hang on a failure; an
// empty failure text afterwards means success.
struct Outcome
{
    bool ended = false;
    QString failure;
    // One entry for each confirmed item, its type before its path, such as "File /Keep.txt", in
    // the order the signals brought them.
    QStringList confirmed;
};

// Must be called before startDelete so that no signal is missed. The lambdas hold outcome by
// reference, so it has to live as long as the deletion can still signal.
void follow(RSyncDeleteController &deletion, Outcome &outcome)
{
    QObject::connect(&deletion, &RSyncDeleteController::deleteDidReceiveData, [&outcome](const QVariantList &records) {
        for (const QVariant &record : records)
            outcome.confirmed << record.toMap().value(QStringLiteral("FileType")).toString() + QLatin1Char(' ')
                                     + record.toMap().value(QStringLiteral("FilePath")).toString();
    });
    QObject::connect(&deletion, &RSyncDeleteController::deleteDidFinishSuccessfully, [&outcome] { outcome.ended = true; });
    QObject::connect(&deletion, &RSyncDeleteController::deleteDidFailWithError, [&outcome](const QString &message) {
        outcome.ended = true;
        outcome.failure = message;
    });
}

} // namespace

// The application host is the web host's name with "web" turned into "app": web2.kavora.com gives
// app2.kavora.com. The first case is the exception, where fixed classic hosts take over, and in
// the second the listing still goes to the classic one.
TEST_F(OlderAccountScripts, TheHostsFollowTheAccountsWebHost)
{
    const struct
    {
        const char *web;
        QString listing, request, retry;
    } cases[] = {
        {"web1.kavora.com", RSyncScriptHost::kClassicApplicationHost, RSyncScriptHost::kClassicApplicationHost,
         RSyncScriptHost::kClassicFallbackWebHost},
        {"web2.kavora.com", RSyncScriptHost::kClassicApplicationHost, "app2.kavora.com", "web2.kavora.com"},
        {"web.older.test", "app.older.test", "app.older.test", "web.older.test"},
    };
    for (const auto &one : cases) {
        // insert replaces the web host that user() has set, so only this entry differs between the
        // cases.
        QVariantMap details = user();
        details.insert(QStringLiteral("quotaServername"), QString::fromLatin1(one.web));
        const RSyncScriptHost host(details);
        EXPECT_EQ(host.listingHost(), one.listing) << one.web;
        EXPECT_EQ(host.requestHost(), one.request) << one.web;
        EXPECT_EQ(host.retryHost(), one.retry) << one.web;
    }
    // The details hold the password encrypted; the host hands it out as plain text for the
    // scripts' forms.
    EXPECT_EQ(RSyncScriptHost(user()).loggedPassword(), QStringLiteral("pw1"));
}

TEST_F(OlderAccountScripts, TwentySixPathsGoAsTwentyFourThenTwoAndTwentyFiveAsOne)
{
    // Both sides of the limit: 25 paths still fit one request, while 26 are split into 24 and 2,
    // not 25 and 1.
    for (int count : {25, 26}) {
        SCOPED_TRACE(count);
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            // Each count has its own folder, and the number is padded to two digits, so the files
            // run from f00.txt to f24.txt or f25.txt.
            const QString path = QStringLiteral("Set%1/f%2.txt").arg(count).arg(i, 2, 10, QLatin1Char('0'));
            addFile(path);
            paths << path;
        }
        // The second round shares the log with the first, whose form must not be counted again.
        const qsizetype before = formsOf(QStringLiteral("/cgi-bin/delete_mac_long_1206.cgi")).size();
        RSyncDeleteController deletion(user());
        Outcome outcome;
        follow(deletion, outcome);
        deletion.startDelete(paths);
        // The deletion is under way as soon as startDelete returns; the replies need the event
        // loop, which spinUntil runs.
        EXPECT_TRUE(deletion.isRunning());
        ASSERT_TRUE(spinUntil([&] { return outcome.ended; }, 30000));
        EXPECT_TRUE(outcome.failure.isEmpty()) << qPrintable(outcome.failure);
        EXPECT_FALSE(deletion.isRunning());
        // A path leaves the set when the reply confirms it, so an empty set means that every path
        // was confirmed and not merely sent.
        EXPECT_TRUE(deletion.DeleteSet().isEmpty());
        EXPECT_EQ(outcome.confirmed.size(), count);
        EXPECT_EQ(QDir(folder + QStringLiteral("/Set%1").arg(count)).entryList(QDir::Files), QStringList());
        const QList<QJsonObject> forms = formsOf(QStringLiteral("/cgi-bin/delete_mac_long_1206.cgi")).mid(before);
        QList<int> batches;
        for (const QJsonObject &form : forms) {
            int numbered = 0;
            // The paths are numbered from path1 without gaps, so the first missing number gives
            // the size of the batch.
            while (form.contains(QStringLiteral("path%1").arg(numbered + 1)))
                ++numbered;
            batches << numbered;
        }
        EXPECT_EQ(batches, count == 25 ? QList<int>{25} : QList<int>({24, 2}));
    }
}

// Given up at sign-out or close while its first batch is with the server:
// that batch is taken and reported, the second never goes out, and the run
// says it was stopped and how far it came (no tool of any kind ran).
TEST_F(OlderAccountScripts, ADeletionGivenUpAfterItsFirstBatchSendsNoOtherAndSaysHowFarItCame)
{
    QStringList paths;
    for (int i = 0; i < 26; ++i) {
        const QString path = QStringLiteral("GivenUp/f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        addFile(path);
        paths << path;
    }
    RSyncDeleteController deletion(user());
    Outcome outcome;
    follow(deletion, outcome);
    deletion.startDelete(paths);
    // Called before the event loop has run again: the first batch is already on its way, but its
    // reply cannot have been handled yet.
    deletion.cancelDelete();
    ASSERT_TRUE(spinUntil([&] { return outcome.ended; }, 30000));
    EXPECT_EQ(outcome.failure.toStdString(), "The deletion was stopped at sign-out or close; 24 of 26 items were deleted.");
    EXPECT_EQ(outcome.confirmed.size(), 24);
    EXPECT_EQ(formsOf(QStringLiteral("/cgi-bin/delete_mac_long_1206.cgi")).size(), 1);
    // The two files of the batch that was never sent are still there: 26 less the 24 confirmed.
    EXPECT_EQ(QDir(folder + QStringLiteral("/GivenUp")).entryList(QDir::Files).size(), 2);
}

TEST_F(OlderAccountScripts, NamesWithAmpersandPlusAndStarReachTheScriptsSpeltOut)
{
    // The contents are 5 and 3 bytes long so that the sizes in the listing tell the two files
    // apart.
    addFile(QStringLiteral("Docs/a & b+c*.txt"), "12345");
    addFile(QStringLiteral("Docs/plain.txt"), "123");
    RSyncListingController listing(user());
    listing.setPathRoot(QStringLiteral("Docs"));
    bool done = false;
    QObject::connect(&listing, &RSyncListingController::fileListingDidFinishSuccessfully, [&] { done = true; });
    QObject::connect(&listing, &RSyncListingController::fileListingDidFailWithError, [&](const QString &error) {
        // An error also ends the wait, so the test fails at once with the message instead of after
        // thirty seconds.
        ADD_FAILURE() << qPrintable(error);
        done = true;
    });
    ASSERT_TRUE(listing.startListing());
    ASSERT_TRUE(spinUntil([&] { return done; }, 30000));
    QStringList names;
    for (const QVariant &entry : listing.fileList())
        names << entry.toMap().value(QStringLiteral("FileName")).toString() + QLatin1Char(' ')
                     + entry.toMap().value(QStringLiteral("FileSize")).toString();
    EXPECT_EQ(names, (QStringList{"Docs/a & b+c*.txt 5", "Docs/plain.txt 3"}));
    const QList<QJsonObject> lists = formsOf(QStringLiteral("/cgi-bin/list_files_mac_new_long.cgi"));
    // Exactly one form also shows that the listing was not sent a second time to the retry host.
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists.first().value(QStringLiteral("path")).toString(), QStringLiteral("/Docs"));

    RSyncDeleteController deletion(user());
    Outcome outcome;
    follow(deletion, outcome);
    // The path goes in without a leading slash and comes back in the confirmation with one,
    // relative to the account's folder.
    deletion.startDelete({QStringLiteral("Docs/a & b+c*.txt")});
    ASSERT_TRUE(spinUntil([&] { return outcome.ended; }, 30000));
    EXPECT_TRUE(outcome.failure.isEmpty()) << qPrintable(outcome.failure);
    EXPECT_EQ(outcome.confirmed, QStringList{QStringLiteral("File /Docs/a & b+c*.txt")});
    const QList<QJsonObject> deletes = formsOf(QStringLiteral("/cgi-bin/delete_mac_long_1206.cgi"));
    ASSERT_EQ(deletes.size(), 1);
    // The delete script's form keeps "*" as it is.
    EXPECT_EQ(deletes.first().value(QStringLiteral("path1")).toString(), QStringLiteral("Docs/a and_encode_mac bplus_encode_macc*.txt"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Docs/a & b+c*.txt")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Docs/plain.txt")));
}

// A folder goes with what it holds; a path the script must not get never
// leaves the client, and the deletion ends saying so instead of asking
// again and again.
TEST_F(OlderAccountScripts, AFolderGoesWholeAndARefusedPathEndsTheDeletionWithAFailure)
{
    addFile(QStringLiteral("Old/in/deep.txt"));
    addFile(QStringLiteral("Keep.txt"));
    RSyncDeleteController deletion(user());
    Outcome outcome;
    follow(deletion, outcome);
    // One good path among two that are refused: the good one must still be deleted, although the
    // run as a whole ends with a failure.
    deletion.startDelete({QStringLiteral("Old"), QStringLiteral("x;rm"), QStringLiteral("..")});
    ASSERT_TRUE(spinUntil([&] { return outcome.ended; }, 30000));
    // Only the beginning is fixed, because the refused paths are named after it.
    EXPECT_TRUE(outcome.failure.startsWith(QStringLiteral("Unable to perform the delete operation."))) << qPrintable(outcome.failure);
    EXPECT_TRUE(outcome.failure.contains(QStringLiteral("x;rm"))) << qPrintable(outcome.failure);
    // The contents are confirmed before the folder that holds them, and paths that were never
    // asked for by name, such as Old/in, are reported as well.
    EXPECT_EQ(outcome.confirmed, (QStringList{"File /Old/in/deep.txt", "Folder /Old/in", "Folder /Old"}));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Old")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Keep.txt")));
    const QList<QJsonObject> deletes = formsOf(QStringLiteral("/cgi-bin/delete_mac_long_1206.cgi"));
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes.first().value(QStringLiteral("path1")).toString(), QStringLiteral("Old"));
    // The refused paths did not merely fail on the server; the single form holds no second path at
    // all.
    EXPECT_FALSE(deletes.first().contains(QStringLiteral("path2")));

    // A path that is not there: "Invalid path." ends it with the message.
    RSyncDeleteController missing(user());
    Outcome gone;
    follow(missing, gone);
    // Keep.txt, spared by the first deletion, is there and is confirmed, so the failure comes from
    // Nowhere.txt alone.
    missing.startDelete({QStringLiteral("Keep.txt"), QStringLiteral("Nowhere.txt")});
    ASSERT_TRUE(spinUntil([&] { return gone.ended; }, 30000));
    EXPECT_EQ(gone.failure, QStringLiteral("Unable to perform the delete operation."));
    EXPECT_TRUE(missing.isErrorOccurred());
    // The unconfirmed path stays in the set, which tells the caller what is left. The failure text
    // above does not name it.
    EXPECT_EQ(missing.DeleteSet(), QStringList{QStringLiteral("Nowhere.txt")});
    EXPECT_EQ(gone.confirmed, QStringList{QStringLiteral("File /Keep.txt")});
}

// parseOutput is called directly, without a running deletion. It turns the reply into records,
// takes the confirmed paths out of the set and raises the error flag where the text calls for it.
TEST(OlderAccountReplies, OnlyTheAccountsOwnLinesConfirmItems)
{
    const QVariantMap user = {{QStringLiteral("KavoraUsername"), QStringLiteral("bob")}};
    RSyncDeleteController deletion(user);
    for (const char *path : {"a/b.txt", "c", "d.txt"})
        deletion.addItemToDeleteSet(QString::fromLatin1(path));
    // "/bobby" begins with "/bob" but is another account, so the account's name must be matched as
    // a whole folder name. That line confirms nothing, and d.txt stays in the set.
    const QVariantList records = deletion.parseOutput(QStringLiteral("unlink /bob/a/b.txt\n"
                                                                     "unlink /bobby/d.txt\n"
                                                                     "rmdir /bob/c\n"
                                                                     "something else\n"));
    // "unlink" marks a file and "rmdir" a folder; the account's name is cut from the path, so
    // /bob/a/b.txt becomes /a/b.txt. The unknown line is skipped without raising an error.
    EXPECT_EQ(records, (QVariantList{QVariantMap{{"FilePath", "/a/b.txt"}, {"FileType", "File"}},
                                     QVariantMap{{"FilePath", "/c"}, {"FileType", "Folder"}}}));
    EXPECT_EQ(deletion.DeleteSet(), QStringList{QStringLiteral("d.txt")});
    EXPECT_FALSE(deletion.isErrorOccurred());
    // Only the flag matters here; it was still down after the reply before, so this text is what
    // raises it.
    deletion.parseOutput(QStringLiteral("Invalid path."));
    EXPECT_TRUE(deletion.isErrorOccurred());

    // Texts that are empty or made up of dots and slashes name no item below the account's folder,
    // and a semicolon is refused within a name.
    for (const char *refused : {"", ".", "..", "./", "././", "./.", "a;b"})
        EXPECT_FALSE(RSyncDeleteController::canDeleteFile(QString::fromLatin1(refused))) << refused;
    // A leading dot or a space in the name is no reason to refuse it.
    for (const char *accepted : {"a", ".hidden", "a/../b", "x y"})
        EXPECT_TRUE(RSyncDeleteController::canDeleteFile(QString::fromLatin1(accepted))) << accepted;
}

TEST(OlderAccountReplies, TheBarListingBecomesTheTreesEntries)
{
    // Records end in "||" and their fields are parted by "|": path, size, time and mode. Only the
    // first two records are good. The others are a hidden name, an .idxlist file, a record of
    // three fields, one of six, and a text without the folder's marker.
    const QString text = QStringLiteral("/Docs//Docs/report.txt|120|Mon Jan 01 10:00:00 2024|100644||"
                                        "/Docs//Docs/Sub|4096|Tue Jul 02 08:30:00 2024|40755||"
                                        "/Docs//Docs/.hidden|1|Mon Jan 01 10:00:00 2024|100644||"
                                        "/Docs//Docs/x.idxlist|1|Mon Jan 01 10:00:00 2024|100644||"
                                        "/Docs//Docs/three|1|Mon Jan 01 10:00:00 2024||"
                                        "/Docs//Docs/five|1|2|3|4|5||"
                                        "no marker here");
    const QVariantList entries = RSyncListingController::parseOutput(text, QStringLiteral("Docs"), false);
    // Fatal because the entries are read by index next.
    ASSERT_EQ(entries.size(), 2);
    // Pacific winter time is eight hours behind, summer time seven.
    EXPECT_EQ(entries.at(0), (QVariantMap{{"FileName", "Docs/report.txt"},
                                          {"FileSize", "120"},
                                          {"FileModificationDate", "2024-01-01 18:00:00"},
                                          {"FileType", "F"}}));
    EXPECT_EQ(entries.at(1).toMap().value("FileType"), "D");
    // 08:30 in July and seven hours make 15:30, so the offset follows the date of each entry.
    EXPECT_EQ(entries.at(1).toMap().value("FileModificationDate"), "2024-07-02 15:30:00");
    // With the last argument true, one of the entries left out before is let through; the
    // malformed records stay out.
    EXPECT_EQ(RSyncListingController::parseOutput(text, QStringLiteral("Docs"), true).size(), 3);
    // The tree shows the nightly snapshots' folders first, then the other
    // computers' folders, then the rest, whatever the reply's order.
    RestoreTreeModel tree;
    // At the account's top the folder is empty, so each path starts with "///". The last record
    // has no closing "||" and must still be read.
    tree.addChildren(QString(), RSyncListingController::parseOutput(
                                    QStringLiteral("///b|1|Mon Jan 01 10:00:00 2024|40755||///Work_MAC|1|Mon Jan 01 10:00:00 2024|40755||"
                                                   "///BackUp_nightly.20240101|1|Mon Jan 01 10:00:00 2024|40755||///Alpha|1|Mon Jan 01 10:00:00 2024|40755||"
                                                   "///a|1|Mon Jan 01 10:00:00 2024|100644||///Home_MAC|1|Mon Jan 01 10:00:00 2024|40755"),
                                    QString(), false));
    QStringList rows;
    for (int row = 0; row < tree.rowCount(); ++row)
        rows << tree.index(row, RestoreTreeModel::NameColumn).data().toString();
    // Within each group the rows are sorted by name, and the plain file "a" comes after the
    // folders although its name would sort first.
    EXPECT_EQ(rows, (QStringList{"BackUp_nightly.20240101", "Home_MAC", "Work_MAC", "Alpha", "b", "a"}));
    EXPECT_EQ(RSyncListingController::failureOfReply(QStringLiteral("Invalid username or password")),
              QStringLiteral("Invalid username or password"));
    // An ordinary listing must not be taken for a failure, even with malformed records in it.
    EXPECT_TRUE(RSyncListingController::failureOfReply(text).isEmpty());
}

// The size script sums the folder; a folder name with "*" reaches it
// spelt out, and its reply's first word is the size.
TEST_F(OlderAccountScripts, TheSizeScriptSumsAFolderWhoseNameHoldsAStar)
{
    addFile(QStringLiteral("Big*/a.bin"), QByteArray(1000, 'a'));
    addFile(QStringLiteral("Big*/in/b.bin"), QByteArray(24, 'b'));
    RsyncFolderSizeController size(user());
    size.setFilePath(QStringLiteral("/Big*"));
    // Setting an empty path must not clear the one set before, or the calculation below would have
    // no folder to ask for.
    size.setFilePath(QString());
    EXPECT_EQ(size.filePath(), QStringLiteral("/Big*")) << "an empty path leaves it";
    QVariantMap result;
    QString failure;
    bool done = false;
    QObject::connect(&size, &RsyncFolderSizeController::FolderSizeCalculationDidFinishSuccessfully,
                     [&](RsyncFolderSizeController *, const QVariantMap &output) {
                         result = output;
                         done = true;
                     });
    QObject::connect(&size, &RsyncFolderSizeController::FolderSizeCalculationDidFailWithError, [&](const QString &message) {
        failure = message;
        done = true;
    });
    size.startFolderSizeCalculation();
    ASSERT_TRUE(spinUntil([&] { return done; }, 30000));
    EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
    // 1000 and 24 bytes in the subfolder make 1024, which is 1.024 kilobytes; with units of 1024
    // bytes it would read 1.
    EXPECT_EQ(result, (QVariantMap{{QStringLiteral("fileSize"), QStringLiteral("1.024")}})) << "kilobytes of 1000 bytes";
    const QList<QJsonObject> forms = formsOf(QStringLiteral("/cgi-bin/compute_size_long.cgi"));
    ASSERT_EQ(forms.size(), 1);
    // "*" is spelt out as "star_encode_mac" in this form, unlike in the delete script's, and the
    // path gets a closing slash.
    EXPECT_EQ(forms.first().value(QStringLiteral("path")).toString(), QStringLiteral("/Bigstar_encode_mac/"));

    // A wrong password: the script answers "Error", a failure.
    RsyncFolderSizeController refused(user(QStringLiteral("wrong")));
    refused.setFilePath(QStringLiteral("/Big*"));
    // Reset because the first calculation has set it; otherwise the wait below would end at once,
    // before any reply.
    done = false;
    QObject::connect(&refused, &RsyncFolderSizeController::FolderSizeCalculationDidFailWithError, [&](const QString &message) {
        failure = message;
        done = true;
    });
    refused.startFolderSizeCalculation();
    ASSERT_TRUE(spinUntil([&] { return done; }, 30000));
    EXPECT_EQ(failure, QStringLiteral("Error"));
}

// White space before the first word is skipped, so "\n77 x" gives 77, and a line break ends the
// word as a space does. The word is kept as text. A first word that is no number, or an empty
// reply, gives an empty map, which callers can tell from a result.
TEST(OlderAccountReplies, TheSizeIsTheReplysFirstWord)
{
    const struct
    {
        const char *reply;
        const char *size; // nullptr: no result
    } cases[] = {{"1024 /Docs/", "1024"}, {"1024\n /Docs/", "1024"}, {"\n77 x", "77"}, {"Error", nullptr}, {"", nullptr}};
    for (const auto &one : cases) {
        const QVariantMap result = RsyncFolderSizeController::sizeResult(QString::fromLatin1(one.reply));
        if (one.size)
            EXPECT_EQ(result, (QVariantMap{{QStringLiteral("fileSize"), QString::fromLatin1(one.size)}})) << one.reply;
        else
            EXPECT_TRUE(result.isEmpty()) << one.reply;
    }
}

// "SUCCESS" and "Y" hold no "N" and pass. "NO" has one and is short, so it is read as an account
// without snapshots; "AUTHENTICATION FAILED" has one too but is long, which gives the general
// message.
TEST(OlderAccountReplies, ASnapshotReplyWithAnNFailedAShortOneForLackOfSnapshots)
{
    EXPECT_TRUE(RSyncSnapshotsController::failureOfReply(QStringLiteral("SUCCESS")).isEmpty());
    EXPECT_TRUE(RSyncSnapshotsController::failureOfReply(QStringLiteral("Y")).isEmpty());
    EXPECT_EQ(RSyncSnapshotsController::failureOfReply(QStringLiteral("NO")),
              QStringLiteral("Snapshots are not configured for this account. Please contact support at support@kavora.com."));
    EXPECT_EQ(RSyncSnapshotsController::failureOfReply(QStringLiteral("AUTHENTICATION FAILED")),
              QStringLiteral("Failed to enable/disable 'Snapshots'. Try again later."));
}

// The switch follows the state it knew: asked to turn them on while they
// are on already, a confirmed switch turns them off. The state is kept
// per account user; a refusal clears it without keeping that.
TEST_F(OlderAccountScripts, TheSnapshotSwitchFlipsTheKnownStateAndKeepsItPerUser)
{
    QVariantMap details = user();
    details.insert(QStringLiteral("Username"), QStringLiteral("acc"));
    details.insert(QStringLiteral("Password"), KVStringExtensions::encryptedString(QStringLiteral("pw1")));
    // Another user's state is set first, so the checks below can show that switching "acc" neither
    // reads nor changes it.
    ASSERT_TRUE(RSyncSnapshotsController::SetSnapShotStatusTo(true, QStringLiteral("someone-else")));
    // Each call builds a new controller, so what it knows of the state comes from where it is kept
    // and not from the run before. It returns the signal that arrived together with the
    // controller's own state.
    const auto run = [&](bool enable, const QVariantMap &account) {
        RSyncSnapshotsController snapshots(account);
        QString outcome;
        QObject::connect(&snapshots, &RSyncSnapshotsController::RSyncSnapshotsEnabledSuccessfully, [&] { outcome = "on"; });
        QObject::connect(&snapshots, &RSyncSnapshotsController::RSyncSnapshotsDisabledSuccessfully, [&] { outcome = "off"; });
        QObject::connect(&snapshots, &RSyncSnapshotsController::RSyncSnapShotsOperationDidFailWithError,
                         [&](const QString &message) { outcome = message; });
        enable ? snapshots.enableSnapshots() : snapshots.disableSnapshots();
        // A fatal assertion is not possible here, since it returns without a value and this lambda
        // has one to return.
        EXPECT_TRUE(spinUntil([&] { return !outcome.isEmpty(); }, 30000));
        return std::make_pair(outcome, snapshots.snapShotsStatus());
    };
    // A user with nothing kept counts as off, which is the starting point for the flips that
    // follow.
    EXPECT_FALSE(RSyncSnapshotsController::FetchSnapshotStatusForUser(QStringLiteral("acc")));
    EXPECT_EQ(run(true, details), std::make_pair(QStringLiteral("on"), true));
    EXPECT_TRUE(RSyncSnapshotsController::FetchSnapshotStatusForUser(QStringLiteral("acc")));
    // The same request as before with the opposite result: the kept state was on, so the confirmed
    // switch flips it to off.
    EXPECT_EQ(run(true, details), std::make_pair(QStringLiteral("off"), false));
    EXPECT_FALSE(RSyncSnapshotsController::FetchSnapshotStatusForUser(QStringLiteral("acc")));
    EXPECT_TRUE(RSyncSnapshotsController::FetchSnapshotStatusForUser(QStringLiteral("someone-else")));

    // Turned on, then a wrong password: refused, off in the controller,
    // still on where it is kept.
    EXPECT_EQ(run(false, details), std::make_pair(QStringLiteral("on"), true));
    QVariantMap wrong = details;
    // Only the account's own password is wrong; "Password" still holds the right one, so the
    // refusal also shows which of the two is sent.
    wrong.insert(QStringLiteral("KavoraPassword"), KVStringExtensions::encryptedString(QStringLiteral("nope")));
    EXPECT_EQ(run(false, wrong), std::make_pair(QStringLiteral("Failed to enable/disable 'Snapshots'. Try again later."), false));
    EXPECT_TRUE(RSyncSnapshotsController::FetchSnapshotStatusForUser(QStringLiteral("acc")));
    // The password travels in the form, never in the address.
    for (const QJsonObject &request : env.serviceRequests()) {
        // Matches the addresses of both snapshot scripts, the one that turns them on and the one
        // that turns them off.
        if (request.value(QStringLiteral("path")).toString().contains(QLatin1String("snapshots"))) {
            EXPECT_TRUE(request.value(QStringLiteral("query")).toObject().isEmpty());
            EXPECT_EQ(request.value(QStringLiteral("form")).toObject().value(QStringLiteral("USER")).toString(), QStringLiteral("acc"));
        }
    }
}

// A sign-in name the service maps to the account: the typed password is the
// sign-in name's, so the switch goes as the account with the account's own
// password, which the server knows; without one of its own in the details
// (an account that is not mapped), the typed password is the account's.
TEST_F(OlderAccountScripts, TheSnapshotSwitchOfAMappedSignInNameGoesAsTheAccountWithItsOwnPassword)
{
    struct Case
    {
        const char *name;
        QVariantMap details;
    };
    // Here the two passwords differ, and only the account's own, which user() supplies, is known
    // to the service. If the typed one were sent, the switch would be refused.
    QVariantMap mapped = user();
    mapped.insert(QStringLiteral("Username"), QStringLiteral("signin-name"));
    mapped.insert(QStringLiteral("Password"), KVStringExtensions::encryptedString(QStringLiteral("typed-for-signin")));
    QVariantMap plainAccount = user();
    // Without an entry of its own the controller has to fall back on "Password", which in this
    // case is the account's.
    plainAccount.remove(QStringLiteral("KavoraPassword"));
    plainAccount.insert(QStringLiteral("Username"), QStringLiteral("acc"));
    plainAccount.insert(QStringLiteral("Password"), KVStringExtensions::encryptedString(QStringLiteral("pw1")));
    for (const Case &item : {Case{"mapped", mapped}, Case{"not mapped", plainAccount}}) {
        SCOPED_TRACE(item.name);
        RSyncSnapshotsController snapshots(item.details);
        QString outcome;
        QObject::connect(&snapshots, &RSyncSnapshotsController::RSyncSnapshotsEnabledSuccessfully, [&] { outcome = "on"; });
        QObject::connect(&snapshots, &RSyncSnapshotsController::RSyncSnapshotsDisabledSuccessfully, [&] { outcome = "off"; });
        QObject::connect(&snapshots, &RSyncSnapshotsController::RSyncSnapShotsOperationDidFailWithError,
                         [&](const QString &message) { outcome = message; });
        snapshots.enableSnapshots();
        ASSERT_TRUE(spinUntil([&] { return !outcome.isEmpty(); }, 30000));
        // Either direction will do, since the switch follows the kept state. What counts is that
        // the outcome is no error message, which a wrong name or password would bring.
        EXPECT_TRUE(outcome == QLatin1String("on") || outcome == QLatin1String("off")) << qPrintable(outcome);
        const QList<QJsonObject> forms = formsOf(QStringLiteral("/cgi-bin/enable_snapshots"));
        ASSERT_FALSE(forms.isEmpty());
        // The form names the account even where the details carry a different sign-in name.
        EXPECT_EQ(forms.last().value(QStringLiteral("USER")).toString(), QStringLiteral("acc"));
    }
}
