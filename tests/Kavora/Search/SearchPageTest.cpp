// The search page's pieces without a tool: the storage tool's search lines
// become hit records, one page's request asks for the rows after the last
// hit (with a deduplicated account's folder and file references), the
// page count reads as a person counts, and a hit whose path could leave the
// destination is never ticked; a share's token request names the items
// and the device; a drive hit's versions are asked of the daemon and only
// the waiting request's answer fills the panel.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "Kavora/Restore/ServerDatabaseType.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Search/SearchHitModel.h"
#include "Kavora/Search/SearchViewController.h"
#include "Kavora/Restore/LocalVersionHistory.h"
#include "Kavora/Restore/StovaSearchController.h"
#include "Kavora/Restore/RSyncSearchController.h"
#include "Kavora/Models/KVSupportFileManager.h"
#include "Kavora/Search/StovaBackupManager.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "CommonSources/Utility/KVDaemonMessageCodes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using kavora::app::StovaSearchController;

TEST(SearchHits, ToolLinesBecomeHitsWithTheDefaultsOfFolders)
{
    const QString output = QStringLiteral(
        "connection established\n"
        "<item fname=\"/Data/a.txt\" restype=\"F\" size=\"12\" file_ver=\"3\" mod_time=\"2024-03-01 10:00:00\" thumb=\"0\" "
        "in_trash=\"0\" ref_id=\"41\"/>\n"
        "<item fname=\"/Data/sub/\" restype=\"D\" mod_time=\"2024-03-01 10:00:00\" ref_id=\"42\"/>\n"
        "<item fname=\"/Data/odd\" restype=\"X\" ref_id=\"43\"/>\n"
        "<item size=\"1\"/>\n");
    const QVariantList hits = StovaSearchController::parseSearchOutput(output);
    // Five lines give three hits: the connection line is no item, and the last item has no fname,
    // so there is nothing to show or restore. The other three keep the order of the output, which
    // the indexes below rely on.
    ASSERT_EQ(hits.size(), 3);
    const QVariantMap file = hits.at(0).toMap();
    EXPECT_EQ(file.value("FileName").toString(), QStringLiteral("/Data/a.txt"));
    EXPECT_EQ(file.value("FileType").toString(), QStringLiteral("F"));
    EXPECT_EQ(file.value("VersionInfo").toString(), QStringLiteral("3"));
    EXPECT_EQ(file.value("RefId").toString(), QStringLiteral("41"));
    EXPECT_EQ(file.value("InTrash").toString(), QStringLiteral("0"));
    const QVariantMap folder = hits.at(1).toMap();
    // The folder's line has no size, file_ver or thumb, so "-", "-" and "0" come from the parser.
    // The "-" matters later: restoreRecordOfHit takes a "D" record for a folder by its size of
    // "-", and for a file when it has a number.
    EXPECT_EQ(folder.value("FileSize").toString(), QStringLiteral("-"));
    EXPECT_EQ(folder.value("VersionInfo").toString(), QStringLiteral("-"));
    EXPECT_EQ(folder.value("ThumbnailStatus").toString(), QStringLiteral("0"));
    EXPECT_EQ(folder.value("FileType").toString(), QStringLiteral("D"));
    // A restype other than F or D still gives a hit, since the name is there, but the type is not
    // passed on. Code that reads these records must therefore cope with missing keys and not count
    // on the folder defaults.
    const QVariantMap odd = hits.at(2).toMap();
    EXPECT_FALSE(odd.contains("FileType")) << "only folders and files carry a type";
    EXPECT_FALSE(odd.contains("FileSize")) << "a value the line lacks is left out";
}

// Follows a page request from its parts to the tool's arguments: the search folder and key become
// one remote pattern, the last hit's reference becomes a pair of row references, and
// argumentsForOperationType puts both into the command line.
TEST(SearchHits, APageAsksForTheRowsAfterTheLastHit)
{
    EXPECT_EQ(StovaSearchController::remotePath(QStringLiteral("/"), QStringLiteral("report")), QStringLiteral("*report*"));
    EXPECT_EQ(StovaSearchController::remotePath(QStringLiteral("/Data/"), QStringLiteral("*.pdf")), QStringLiteral("Data/*.pdf"));
    using Rows = std::pair<qint64, qint64>;
    // The pair is the folder reference, then the file reference. A last hit's reference 7 goes
    // first only when the flag is set and that hit is a folder, giving (7, 0); without the flag
    // even a "D" hit gives (0, 7). With no hit yet both are 0, which asks from the start.
    EXPECT_EQ(StovaSearchController::rowReferences(false, QStringLiteral("D"), 7), Rows(0, 7));
    EXPECT_EQ(StovaSearchController::rowReferences(true, QString(), 0), Rows(0, 0));
    EXPECT_EQ(StovaSearchController::rowReferences(true, QStringLiteral("D"), 7), Rows(7, 0));
    EXPECT_EQ(StovaSearchController::rowReferences(true, QStringLiteral("F"), 7), Rows(0, 7));

    // The name is written "Acc" to show that the address is made with the lower-case "acc". With
    // no port and no proxy in the maps, the expected lists show the fallbacks: "--port=443" and an
    // empty "--proxy=".
    const QVariantMap user = {{QStringLiteral("KavoraUsername"), QStringLiteral("Acc")},
                              {QStringLiteral("serverName"), QStringLiteral("st.example")}};
    const QVariantMap plain = {{QStringLiteral("filepath"), QStringLiteral("*report*")}, {QStringLiteral("rowid"), 1000}};
    // The lists are compared whole, so a changed order fails as much as a missing option. The row
    // to start after comes from the request's rowid, the page size of 1000 does not, and the
    // remote path is the last argument.
    EXPECT_EQ(KVDeviceCommand::argumentsForOperationType(KVDeviceCommand::PagedSearch, plain, user),
              (QStringList{"--proxy=", "--timeout=900", "--file", "--search", "--rowid=1000", "--limit=1000", "--port=443",
                           "acc@st.example::home/*report*"}));
    QVariantMap device = plain;
    device.insert(QStringLiteral("deviceid"), QStringLiteral("kvd_d1_dvk"));
    // A folder reference of 0 is still sent as "--fld-rowid=0", ahead of "--rowid". Both
    // references of the pair therefore reach the tool on a deduplicated account, also when one of
    // them has nothing to say.
    device.insert(QStringLiteral("flrowid"), 0);
    EXPECT_EQ(KVDeviceCommand::argumentsForOperationType(KVDeviceCommand::PagedTrashSearch, device, user),
              (QStringList{"--proxy=", "--timeout=900", "--file", "--search", "--trash", "--fld-rowid=0", "--rowid=1000",
                           "--limit=1000", "--device-id=kvd_d1_dvk", "--port=443", "acc@st.example::home/*report*"}));
}

TEST(SearchHits, PagesAreCountedFromOne)
{
    // Page numbers count from 0 inside the program and a page holds 1000 hits. Index 2 with 37
    // hits therefore starts at 2 * 1000 + 1 = 2001 and ends at 2000 + 37 = 2037; a count of one
    // takes the singular "item".
    EXPECT_EQ(SearchViewController::pageCountText(2, 37), QStringLiteral("Showing 2001 - 2037 items"));
    EXPECT_EQ(SearchViewController::pageCountText(0, 1), QStringLiteral("Showing 1 - 1 item"));
}

// The page files of a search in the signed-in user's own folder: a page is
// written whole, read back with its row reference, readable by her alone,
// and a file that is not a page gives no page.
class SearchPageFiles : public ::testing::Test
{
protected:
    // The account folder the pages go into is made from the signed-in name, which the shared file
    // manager holds. It must be set before a controller makes its page folder.
    void SetUp() override { kavora::app::KVSupportFileManager::idFileManager().setKavoraUserName(QStringLiteral("acc")); }
    // The file manager outlives the test, so the name is cleared again; otherwise a test that runs
    // later in the same process would find "acc" signed in.
    void TearDown() override { kavora::app::KVSupportFileManager::idFileManager().setKavoraUserName(QStringLiteral("")); }
    // Makes records as the parser would, with one tick on the second hit, so that a page of two or
    // more shows whether ticks survive the file. References start at 1001 and are kept as text, as
    // in a real hit.
    static QVariantList hits(int count)
    {
        QVariantList list;
        for (int i = 1; i <= count; ++i)
            list.append(QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Docs/f%1.txt").arg(i)},
                                    {QStringLiteral("RefId"), QString::number(1000 + i)},
                                    {QStringLiteral("FileType"), QStringLiteral("F")},
                                    {QStringLiteral("checked"), i == 2}});
        return list;
    }
    // GoogleTest makes a new fixture object for each test, so each has an environment of its own.
    // As a member it is built before SetUp signs in and is destroyed after TearDown has signed
    // out.
    AppTestEnvironment environment;
};

TEST_F(SearchPageFiles, APageIsStoredInItsOwnFileAndReadBackWithItsRowReference)
{
    StovaSearchController search({});
    // Writing a page does not make the folder by itself: createTempSearchFolder has to come first,
    // and until then dumpSearchInfoFile reports failure by its return value.
    EXPECT_FALSE(search.dumpSearchInfoFile(hits(1), 0)) << "no page folder made: no page written";
    ASSERT_TRUE(search.createTempSearchFolder());
    EXPECT_TRUE(search.tempSearchFolder().startsWith(environment.home() + QLatin1Char('/')));
    EXPECT_TRUE(search.tempSearchFolder().endsWith(QStringLiteral("/acc/Operation/Search"))) << qPrintable(search.tempSearchFolder());
    // The pages list the names of the user's files, so the folder is open to its owner alone
    // (0700) and the page file below is readable and writable by its owner alone (0600).
    EXPECT_EQ(fileMode(search.tempSearchFolder()), 0700);

    // dumpSearchInfoFile has no page argument: it writes the page that mCurrentPageIndex names.
    // The tests set that field before each write, as the controller's callers must, or the hits
    // land in another page's file.
    search.mCurrentPageIndex = 12;
    search.mMaxPageIndex = 12;
    // The row reference 4000000000 is past 2147483647, the largest signed 32-bit number, so a
    // reference cut to an int anywhere on the way to the file and back would show up in the key
    // read below.
    ASSERT_TRUE(search.dumpSearchInfoFile(hits(3), 4000000000LL));
    EXPECT_EQ(search.getAbsFileNameFromIndex(12), search.tempSearchFolder() + QStringLiteral("/search_12"));
    EXPECT_EQ(fileMode(search.getAbsFileNameFromIndex(12)), 0600);
    // Hidden files are listed too, so this also shows that the page's temporary file, named like
    // ".search_12.part", is not left behind after a good write.
    EXPECT_EQ(QDir(search.tempSearchFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("search_12")});
    const QVariantMap page = search.loadArchivedFile(12);
    // A page read back is a map with one entry: the key is the row reference as text and the value
    // is the list of hits. pageHits takes the list out without the caller having to know the key.
    ASSERT_EQ(page.keys(), QStringList{QStringLiteral("4000000000")});
    const auto stored = StovaSearchController::pageHits(page);
    ASSERT_TRUE(stored);
    // Whole records can be compared because the file is JSON and the records hold text and
    // booleans, which come back with the types they had. A number put into a hit as an int would
    // be read back as a double.
    EXPECT_EQ(*stored, hits(3));
    // A page without a file reads as an empty map, and pageHits then gives no value at all, which
    // is not the same as a page with an empty list of hits.
    EXPECT_TRUE(search.loadArchivedFile(11).isEmpty());
    EXPECT_FALSE(StovaSearchController::pageHits(search.loadArchivedFile(11)));

    // Nobody signed in: no account folder, no pages.
    kavora::app::KVSupportFileManager::idFileManager().setKavoraUserName(QStringLiteral(""));
    // A new controller is used because the first one already has its folder. Without an account
    // name the folder cannot be made and its path stays empty, so no pages end up outside an
    // account's folder.
    StovaSearchController signedOut({});
    EXPECT_FALSE(signedOut.createTempSearchFolder());
    EXPECT_TRUE(signedOut.tempSearchFolder().isEmpty());
    // Signed in again, since the trash search below needs an account folder to put its pages in.
    kavora::app::KVSupportFileManager::idFileManager().setKavoraUserName(QStringLiteral("acc"));

    // The trash page's search keeps its pages apart: neither clears the other's.
    StovaSearchController trash({});
    // The flag is set before the folder is made because it decides which folder the controller
    // uses. Deleting the trash search's folder must leave page 12 of the other search readable, as
    // checked below.
    trash.setMSearchInTrash(true);
    ASSERT_TRUE(trash.createTempSearchFolder());
    EXPECT_NE(trash.tempSearchFolder(), search.tempSearchFolder());
    trash.deleteTempSearchFolder();
    EXPECT_FALSE(QFileInfo::exists(trash.tempSearchFolder()));
    EXPECT_FALSE(search.loadArchivedFile(12).isEmpty());
    // Here the folder goes with its page in it, and a read afterwards gives an empty map, just as
    // for a page that was not written.
    search.deleteTempSearchFolder();
    EXPECT_FALSE(QFileInfo::exists(search.tempSearchFolder()));
    EXPECT_TRUE(search.loadArchivedFile(12).isEmpty());
}

TEST_F(SearchPageFiles, PageNumbersAndNames)
{
    // The two functions are each other's inverse for a page's name. A name that is no page's gives
    // -1, so a caller must test for that before using the result as an index.
    EXPECT_EQ(StovaSearchController::getIndexFromFilename(StovaSearchController::getFileNameFromIndex(12)), 12);
    EXPECT_EQ(StovaSearchController::getFileNameFromIndex(0), QStringLiteral("search_0"));
    // Only a page's own name: another prefix, a sign, the page being
    // written beside it, or trailing text is no page.
    for (const QString &name : {QString(), QStringLiteral("search"), QStringLiteral("search_"), QStringLiteral("search_x"),
                                QStringLiteral("foo_3"), QStringLiteral("search_-4"), QStringLiteral("search_+4"),
                                QStringLiteral(".search_3.part"), QStringLiteral("search_3x"), QStringLiteral("search_ 3"),
                                QStringLiteral("xsearch_3"), QStringLiteral("search_99999999999")})
        EXPECT_EQ(StovaSearchController::getIndexFromFilename(name), -1) << qPrintable(name);
}

TEST_F(SearchPageFiles, AFailedWriteKeepsThePageFileThatStands)
{
    StovaSearchController search({});
    ASSERT_TRUE(search.createTempSearchFolder());
    // The good write of two hits comes first, so that there is a standing page to lose. The
    // failing write below has three hits, which makes the count tell which of the two is in the
    // file.
    search.mCurrentPageIndex = 0;
    ASSERT_TRUE(search.dumpSearchInfoFile(hits(2), 7));
    // The page cannot be written beside its file: a folder stands there.
    ASSERT_TRUE(QDir().mkpath(search.tempSearchFolder() + QStringLiteral("/.search_0.part")));
    // The folder set up above takes the name the new page is first written under, so the write
    // fails before the page file is touched. A folder in the way stops root as well, which a
    // changed file mode would not.
    EXPECT_FALSE(search.dumpSearchInfoFile(hits(3), 7));
    const auto stored = StovaSearchController::pageHits(search.loadArchivedFile(0));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 2) << "the page as it was last written";
}

TEST_F(SearchPageFiles, PagesFromANumberOnAreRemovedAndNoneAboveTheLast)
{
    StovaSearchController search({});
    ASSERT_TRUE(search.createTempSearchFolder());
    // Writes search_0 to search_3, moving mCurrentPageIndex along, since each write goes to the
    // current page.
    for (int page = 0; page <= 3; ++page) {
        search.mCurrentPageIndex = page;
        ASSERT_TRUE(search.dumpSearchInfoFile(hits(1), page * 1000));
    }
    // deletePageFromIndex compares the number it is given with mMaxPageIndex, which writing a
    // page's file is not relied on to raise, so it is set here. With 3 as the last page, asking
    // from 4 on removes nothing.
    search.mMaxPageIndex = 3;
    search.deletePageFromIndex(4);
    EXPECT_EQ(QDir(search.tempSearchFolder()).entryList(QDir::Files).size(), 4) << "above the last page nothing goes";
    // A page file beyond the last page shown, and a file that is no page.
    search.mCurrentPageIndex = 9;
    ASSERT_TRUE(search.dumpSearchInfoFile(hits(1), 9000));
    {
        QFile other(search.tempSearchFolder() + QStringLiteral("/notes_3"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    }
    // From 2 on removes search_2 and search_3, and also search_9, although the last page is 3:
    // what goes is decided by the files in the folder and not by counting up to the last page.
    // notes_3 stays, as its name gives no page number.
    search.deletePageFromIndex(2);
    EXPECT_EQ(QDir(search.tempSearchFolder()).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("notes_3"), QStringLiteral("search_0"), QStringLiteral("search_1")}));
}

TEST_F(SearchPageFiles, AFileThatIsNotAWholePageGivesNoPage)
{
    StovaSearchController search({});
    ASSERT_TRUE(search.createTempSearchFolder());
    search.mCurrentPageIndex = 0;
    ASSERT_TRUE(search.dumpSearchInfoFile(hits(2), 7));
    // The bytes of a good page are kept as the base for two of the cases below, so that those
    // differ from a readable page in just the cut or the padding.
    QFile stored(search.getAbsFileNameFromIndex(0));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray whole = stored.readAll();
    stored.close();

    QByteArray tooManyHits = "{\"search\":{\"1\":[";
    // Runs up to and including kPageLimit, so the list has one hit more than a page may hold. The
    // comma goes before each entry but the first, which keeps the text valid JSON and leaves the
    // count as the one reason to refuse it.
    for (int i = 0; i <= StovaSearchController::kPageLimit; ++i)
        tooManyHits += i ? ",{}" : "{}";
    tooManyHits += "]}}";
    // Each entry breaks one rule of a page file: JSON with one object under "search", one numeric
    // reference, and a list of records within the limits. The binary case gives its length because
    // the text starts with a NUL, and the padded case stays valid JSON, since spaces after the end
    // are allowed, so its size alone refuses it.
    const QList<std::pair<const char *, QByteArray>> cases = {
        {"truncated", whole.left(whole.size() / 2)},
        {"empty", QByteArray()},
        {"not text", QByteArray("\x00\xff\xfe garbage", 12)},
        {"two pages in one", "{\"search\":{\"1\":[],\"2\":[]}}"},
        {"no page under search", "{\"search\":[]}"},
        {"a reference that is no number", "{\"search\":{\"x\":[{}]}}"},
        {"hits that are not records", "{\"search\":{\"1\":[\"a\",2]}}"},
        {"more hits than a page holds", tooManyHits},
        {"a whole page padded past the size of any page", whole + QByteArray(StovaSearchController::kPageFileLimit, ' ')},
    };
    for (const auto &[what, content] : cases) {
        // The content is put straight under the page's name, past dumpSearchInfoFile, which would
        // not write such files. It is closed before the load so that the buffered bytes are on
        // disk when the controller reads them.
        QFile file(search.getAbsFileNameFromIndex(0));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        EXPECT_TRUE(search.loadArchivedFile(0).isEmpty()) << what;
    }
}

TEST(SearchHits, OnlyPathsThatStayInsideTheDestinationMayBeRestored)
{
    // Refused are the names with a "." or ".." component, those with a line break, and "/", which
    // leaves no name to restore. A name without a leading "/" is accepted, as is one with a space
    // or another control character.
    const struct
    {
        const char *path;
        bool restorable;
    } cases[] = {{"/Data/a.txt", true}, {"/Data/../etc/passwd", false}, {"/Data/./a", false},
                 // The daemon restores a control character, not a line break.
                 {"/Data/a\x01.txt", true}, {"/Data/a\nb.txt", false}, {"/Data/a\rb.txt", false},
                 {"/", false}, {"Data/b c.txt", true}};
    for (const auto &c : cases)
        EXPECT_EQ(SearchViewController::isRestorablePath(QString::fromUtf8(c.path)), c.restorable) << c.path;
}

// Hits go back by their path from the top, a folder's without its
// trailing "/": the names the account and a drive's database keep. The search request names the drive, the key and the folder
// without its slashes, and a search started on one folder finds every
// file below it; an answer for another key or drive is not this search's.
TEST(SearchHits, ALocalBackupsHitsAreAskedForAndRestoredByTheNamesOfItsDatabase)
{
    // Makes a hit as a search delivers it, with the size as text: "-" for a folder, digits for a
    // file.
    const auto hit = [](const char *name, const char *type, const char *size) {
        return QVariantMap{{QStringLiteral("FileName"), QString::fromUtf8(name)}, {QStringLiteral("FileType"), QString::fromUtf8(type)},
                           {QStringLiteral("FileSize"), QString::fromUtf8(size)}};
    };
    // Each case gives a hit and the record a restore is asked for with. "Data/sub/" gains the
    // leading "/" and loses the trailing one, giving "/Data/sub", while "/" stays as it is because
    // nothing would be left of it. A folder's size "-" becomes "0".
    const struct
    {
        QVariantMap hit;
        const char *name;
        const char *type;
        const char *size;
    } cases[] = {{hit("/mac/Users/b/c.txt", "F", "12"), "/mac/Users/b/c.txt", "File", "12"},
                 {hit("/mac/Users/b/", "D", "-"), "/mac/Users/b", "Folder", "0"},
                 {hit("/", "D", "-"), "/", "Folder", "0"},
                 {hit("Data/sub/", "D", "-"), "/Data/sub", "Folder", "0"},
                 // A "D" record with a size is a file's.
                 {hit("/Data/d", "D", "7"), "/Data/d", "File", "7"}};
    for (const auto &c : cases) {
        const QVariantMap record = SearchViewController::restoreRecordOfHit(c.hit);
        EXPECT_EQ(record.value("FileName").toString(), QString::fromUtf8(c.name)) << c.name;
        EXPECT_EQ(record.value("FileType").toString(), QString::fromUtf8(c.type)) << c.name;
        // The key changes its case on the way: a hit has "FileSize", a restore record "fileSize".
        // QVariantMap keys are case-sensitive, so reading one with the other's spelling gives an
        // empty value and no error.
        EXPECT_EQ(record.value("fileSize").toString(), QString::fromUtf8(c.size)) << c.name;
    }

    EXPECT_EQ(StovaSearchController::localSearchRequest(QStringLiteral("/media/d"), QStringLiteral("*.pdf"), QStringLiteral("/mac/Users/b/")),
              (QVariantMap{{QStringLiteral("Drive"), QStringLiteral("/media/d")}, {QStringLiteral("SearchKey"), QStringLiteral("*.pdf")},
                           {QStringLiteral("Folder"), QStringLiteral("mac/Users/b")}}));

    StovaSearchController search({});
    QList<QVariantMap> sent;
    // The road is the function the controller hands its messages to. Here it collects them, so the
    // test plays the daemon and answers when it chooses.
    search.setLocalRoad([&](const QVariantMap &message) { sent << message; });
    search.setPathRoot(QStringLiteral("/mac/Users/b"));
    // The key equals the search folder and the contextual-menu flag is set: this is how a search
    // started on a folder looks. The request must then carry "*" as its key and not the folder's
    // path.
    search.setLocalSearchKey(QStringLiteral("/mac/Users/b"));
    search.setContextualMenuSearchFlag(true);
    QVariantList received;
    int finished = 0;
    QObject::connect(&search, &StovaSearchController::searchDidReceiveData, [&](const QVariantList &hits) { received = hits; });
    QObject::connect(&search, &StovaSearchController::searchDidFinishSuccessfully, [&] { ++finished; });
    search.startLocalSearch(QStringLiteral("/media/d"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value("type").toString(), QStringLiteral("LocalRestoreSearch"));
    // An answer repeats the data of its request, and the controller recognises its own by them.
    // The test therefore builds answers from what was sent and changes the one field a case is
    // about.
    QVariantMap answer = sent.first().value("data").toMap();
    EXPECT_EQ(answer.value("SearchKey").toString(), QStringLiteral("*")) << "every file below the folder";
    EXPECT_TRUE(search.isRunning());
    const QVariantList entries = {hit("/mac/Users/b/c.txt", "F", "12")};
    QVariantMap other = answer;
    other.insert(QStringLiteral("SearchKey"), QStringLiteral("old key"));
    other.insert(QStringLiteral("Status"), QStringLiteral("Success"));
    other.insert(QStringLiteral("Entries"), entries);
    // Everything in this answer fits but the key. It must not end the search or deliver hits, or a
    // slow answer to an earlier key would fill the page with the wrong files.
    search.didReceiveLocalSearchAnswer(other);
    EXPECT_TRUE(search.isRunning()) << "another search's answer";
    EXPECT_EQ(finished, 0);
    answer.insert(QStringLiteral("Status"), QStringLiteral("Success"));
    answer.insert(QStringLiteral("Entries"), entries);
    search.didReceiveLocalSearchAnswer(answer);
    EXPECT_FALSE(search.isRunning());
    EXPECT_EQ(received, entries);
    EXPECT_EQ(finished, 1);
    // The same answer again finds no search running, so it is dropped and the page is not told a
    // second time that the search ended.
    search.didReceiveLocalSearchAnswer(answer);
    EXPECT_EQ(finished, 1) << "one answer ends one search";
}

// A drive's answer read from its folder structure tells the page so before
// its hits; an answer of the database tells it the database was read.
TEST(SearchHits, ADrivesAnswerFromItsFolderStructureTellsThePageBeforeItsHits)
{
    for (const bool fromStructure : {true, false}) {
        StovaSearchController search({});
        QList<QVariantMap> sent;
        search.setLocalRoad([&](const QVariantMap &message) { sent << message; });
        search.setLocalSearchKey(QStringLiteral("plan"));
        // Both signals write into one list, so their order can be checked. The lambdas are
        // connected without a receiver object and run directly at the emit, so the list has the
        // order of emission.
        QStringList told;
        QObject::connect(&search, &StovaSearchController::setMIsDBConnectionFailed,
                         [&](bool failed) { told << (failed ? QStringLiteral("structure") : QStringLiteral("database")); });
        QObject::connect(&search, &StovaSearchController::searchDidReceiveData, [&] { told << QStringLiteral("hits"); });
        search.startLocalSearch(QStringLiteral("/media/d"));
        ASSERT_EQ(sent.size(), 1);
        QVariantMap answer = sent.first().value("data").toMap();
        answer.insert(QStringLiteral("Status"), QStringLiteral("Success"));
        answer.insert(QStringLiteral("Entries"), QVariantList{QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Users/ann/plan.txt")},
                                                                          {QStringLiteral("FileType"), QStringLiteral("F")}}});
        // An answer of the database lacks the key altogether, yet the signal is still expected,
        // with false. The page can so take back a notice left from an earlier answer that came
        // from the folder structure.
        if (fromStructure)
            answer.insert(QStringLiteral("isDBConnectionFailed"), true);
        search.didReceiveLocalSearchAnswer(answer);
        EXPECT_EQ(told, (QStringList{fromStructure ? QStringLiteral("structure") : QStringLiteral("database"), QStringLiteral("hits")}));
    }
}

// A drive folder's "Search in This Folder" asks the daemon for the files
// directly in the named folders, each once and by its item path; only the
// answer naming the same drive and folders ends that search, once.
TEST(SearchHits, ADriveFoldersLookUpAsksForItsFoldersAndTakesOnlyTheirAnswer)
{
    // Four names give three folders: "/mac/Users/b/" and "mac/Users/b" are the same item path once
    // the outer slashes are gone, and the first place is kept. "/" becomes an empty text, which
    // stands for the top of the drive and must not be dropped as if it were no folder.
    EXPECT_EQ(StovaSearchController::folderContentsRequest(QStringLiteral("/media/d"),
                                                           {QStringLiteral("/mac/Users/b/"), QStringLiteral("mac/Users/b"),
                                                            QStringLiteral("/"), QStringLiteral("mac/x")}),
              (QVariantMap{{QStringLiteral("Drive"), QStringLiteral("/media/d")},
                           {QStringLiteral("Folders"), QStringList{QStringLiteral("mac/Users/b"), QString(), QStringLiteral("mac/x")}}}));

    const QVariantList entries = {QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/mac/Users/b/c.txt")},
                                              {QStringLiteral("FileType"), QStringLiteral("F")}}};
    // Makes a daemon's answer for a drive and its folders. An invalid QVariant leaves the
    // "Folders" key out, as in the answer to a key search. Entries and a reason are put in
    // whatever the status is, so the checks show that the status alone decides which of them is
    // used.
    const auto answer = [&](const char *drive, QVariant folders, const char *status) {
        QVariantMap data{{QStringLiteral("Drive"), QString::fromUtf8(drive)}, {QStringLiteral("Status"), QString::fromUtf8(status)},
                         {QStringLiteral("Entries"), entries}, {QStringLiteral("Reason"), QStringLiteral("why")}};
        if (folders.isValid())
            data.insert(QStringLiteral("Folders"), folders);
        return data;
    };
    // Over the channel a list comes back as a list of variants.
    const QVariantList asked = {QStringLiteral("mac/Users/b")};
    const struct
    {
        const char *name;
        QVariantMap answer;
        bool ends;
        bool failed;
    } cases[] = {
        {"another drive's", answer("/media/e", asked, "Success"), false, false},
        {"another folder's", answer("/media/d", QVariantList{QStringLiteral("mac")}, "Success"), false, false},
        {"a key search's (no folders)", answer("/media/d", QVariant(), "Success"), false, false},
        {"its own", answer("/media/d", asked, "Success"), true, false},
        {"its own, failed", answer("/media/d", asked, "Failed"), true, true},
    };
    for (const auto &c : cases) {
        // A new controller for each case, since an answer that is taken ends the search and one
        // that is not leaves it running.
        StovaSearchController search({});
        QList<QVariantMap> sent;
        search.setLocalRoad([&](const QVariantMap &message) { sent << message; });
        QVariantList received;
        int finished = 0;
        QString failure;
        QObject::connect(&search, &StovaSearchController::searchDidReceiveData, [&](const QVariantList &hits) { received = hits; });
        QObject::connect(&search, &StovaSearchController::searchDidFinishSuccessfully, [&] { ++finished; });
        QObject::connect(&search, &StovaSearchController::searchDidFailWithError, [&](const QString &error) { failure = error; });
        search.startSearchForFolders(QStringLiteral("/media/d"), {QStringLiteral("/mac/Users/b/")});
        ASSERT_EQ(sent.size(), 1) << c.name;
        EXPECT_EQ(sent.first().value("type").toString(), QStringLiteral("LocalRestoreSearch")) << c.name;
        // The request has no "SearchKey": its list of folders is what tells it apart from a key
        // search, though both go out under the same message type.
        EXPECT_FALSE(sent.first().value("data").toMap().contains(QStringLiteral("SearchKey"))) << c.name;
        EXPECT_TRUE(search.isRunning() && search.isLocalSearch()) << c.name;
        search.didReceiveLocalSearchAnswer(c.answer);
        // The answer is given twice on purpose. For the two cases that end the search, the second
        // call must change nothing, so finished stays at 1 for the successful one and at 0 for the
        // failed one.
        search.didReceiveLocalSearchAnswer(c.answer);
        EXPECT_EQ(search.isRunning(), !c.ends) << c.name;
        EXPECT_EQ(finished, c.ends && !c.failed ? 1 : 0) << c.name;
        // The failed answer carries entries as well, and they must not reach the page as hits; the
        // page gets the reason "why" instead.
        EXPECT_EQ(received, c.ends && !c.failed ? entries : QVariantList()) << c.name;
        EXPECT_EQ(failure, c.failed ? QStringLiteral("why") : QString()) << c.name;
    }
}

TEST(SearchHits, AShareNamesTheFilesFoldersAndDeviceForTheTokenRequest)
{
    // The account's map holds the password encrypted, as the application stores it.
    // shareRequestBody decrypts it, so the body it returns contains the plain password and should
    // not be written to a log.
    const QVariantMap user = {{QStringLiteral("KavoraUsername"), QStringLiteral("acc")},
                              {QStringLiteral("Password"), KVStringExtensions::encryptedString(QStringLiteral("pw1"))}};
    const QJsonObject plain = SearchViewController::shareRequestBody(user, {QStringLiteral("/a/b.txt")}, {QStringLiteral("/a/c")},
                                                                     QStringLiteral("vm"), QString());
    EXPECT_EQ(plain.value("uid").toString(), QStringLiteral("acc"));
    EXPECT_EQ(plain.value("pwd").toString(), QStringLiteral("pw1")) << "the service checks the password itself";
    EXPECT_EQ(plain.value("op_type").toString(), QStringLiteral("share"));
    EXPECT_EQ(plain.value("filePaths").toArray(), QJsonArray{QStringLiteral("/a/b.txt")});
    EXPECT_EQ(plain.value("folderPaths").toArray(), QJsonArray{QStringLiteral("/a/c")});
    EXPECT_FALSE(plain.contains("device_id")) << "an account without devices names none";
    // The device id goes in wrapped, as the application keeps it, and must come out unwrapped,
    // with the nickname "vm" and "_" in front. The empty device id in the first request left the
    // whole key out and did not send an empty one.
    const QJsonObject device = SearchViewController::shareRequestBody(user, {}, {}, QStringLiteral("vm"),
                                                                      RemoteViewController::wrappedDeviceId(QStringLiteral("d42")));
    EXPECT_EQ(device.value("device_id").toString(), QStringLiteral("vm_d42")) << "the nickname and the plain device id";
}

TEST(DeleteQuestion, NamesTheItemsThatGoAndWhereTheyGo)
{
    // The question shows paths from the top, without a folder's trailing "/", whichever way the
    // item was given. Up to five items are named; with seven the text names five and ends with 7 -
    // 5 = 2, as "and 2 more". Singular and plural differ in the last sentence too ("It cannot",
    // "They cannot").
    const struct
    {
        const char *name;
        QStringList items;
        bool fromTrash;
        QString question;
    } cases[] = {
        {"one file to the trash", {QStringLiteral("Docs/a.txt")}, false,
         QStringLiteral("Move \u201c/Docs/a.txt\u201d from your account to its trash?\nThe trash page can put it back until the trash is "
                        "emptied (within 30 days).")},
        {"a folder for good", {QStringLiteral("/Docs/Old/")}, true,
         QStringLiteral("Delete \u201c/Docs/Old\u201d from the trash for good?\nIt cannot be put back afterwards.")},
        {"two", {QStringLiteral("a"), QStringLiteral("b")}, false,
         QStringLiteral("Move these 2 items from your account to its trash?\n\u201c/a\u201d\n\u201c/b\u201d\nThe trash page can put them "
                        "back until the trash is emptied (within 30 days).")},
        {"seven: the first five by name", {"1", "2", "3", "4", "5", "6", "7"}, true,
         QStringLiteral("Delete these 7 items from the trash for good?\n\u201c/1\u201d\n\u201c/2\u201d\n\u201c/3\u201d\n\u201c/4\u201d\n"
                        "\u201c/5\u201d\nand 2 more\nThey cannot be put back afterwards.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RemoteViewController::deleteQuestion(c.items, c.fromTrash), c.question) << c.name;
}

TEST(SearchHits, ADriveHitsVersionsComeFromTheAnswerToTheWaitingRequestOnly)
{
    LocalVersionHistory history;
    // startVersionHistory sends nothing itself: it remembers the drive and the file as the waiting
    // request and returns the message for the caller to send. takeAnswer then compares an answer's
    // drive and path with the remembered ones.
    const QVariantMap frame = history.startVersionHistory(QStringLiteral("/media/Drive"), QStringLiteral("/pc/Data/plan.txt"));
    EXPECT_EQ(frame.value("type").toString(), QStringLiteral("LocalRestoreVersions"));
    EXPECT_EQ(frame.value("data").toMap(), (QVariantMap{{QStringLiteral("Drive"), QStringLiteral("/media/Drive")},
                                                        {QStringLiteral("FilePath"), QStringLiteral("pc/Data/plan.txt")}}))
        << "the daemon's item paths have no \"/\" in front";

    const QVariantMap stale{{QStringLiteral("Drive"), QStringLiteral("/media/Drive")}, {QStringLiteral("FilePath"), QStringLiteral("pc/old.txt")}};
    const QVariantMap otherDrive{{QStringLiteral("Drive"), QStringLiteral("/media/Other")},
                                 {QStringLiteral("FilePath"), QStringLiteral("pc/Data/plan.txt")}};
    // An answer that does not fit is refused without ending the wait: the right answer below is
    // still taken after two wrong ones. Both fields must agree, as the second wrong answer has the
    // right path on another drive.
    EXPECT_FALSE(history.takeAnswer(stale)) << "an answer for a file chosen before";
    EXPECT_FALSE(history.takeAnswer(otherDrive));
    QVariantMap answer{{QStringLiteral("Drive"), QStringLiteral("/media/Drive")}, {QStringLiteral("FilePath"), QStringLiteral("pc/Data/plan.txt")}};
    EXPECT_TRUE(history.takeAnswer(answer));
    EXPECT_FALSE(history.takeAnswer(answer)) << "one answer per request";

    // Dates of either form come out month first; a row without a number is
    // no version one could restore.
    answer.insert(QStringLiteral("Status"), QStringLiteral("Success"));
    answer.insert(QStringLiteral("Versions"),
                  QVariantList{QVariantMap{{QStringLiteral("fileVersion"), 4}, {QStringLiteral("SizeinBytes"), 2048},
                                           {QStringLiteral("LMD"), QStringLiteral("2024/03/01 10:00:00")}, {QStringLiteral("mpcName"), QStringLiteral("pc")}},
                               QVariantMap{{QStringLiteral("fileVersion"), QStringLiteral("NA")}, {QStringLiteral("SizeinBytes"), 1}},
                               QVariantMap{{QStringLiteral("fileVersion"), QStringLiteral("5")}, {QStringLiteral("SizeinBytes"), 7},
                                           {QStringLiteral("LMD"), QStringLiteral("03/02/2024 11:30:00")}}});
    QString error;
    // versionsOfAnswer is static and works on the answer alone, so it does not matter that the
    // request is already closed. The caller is meant to ask takeAnswer first and read the rows
    // only when that says yes.
    const QVariantList versions = LocalVersionHistory::versionsOfAnswer(answer, QStringLiteral("/pc/Data/plan.txt"), &error);
    EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
    // Three rows give two versions: the one numbered "NA" is left out. The number may come as a
    // number (4) or as text ("5"), and either way it is text in the result.
    ASSERT_EQ(versions.size(), 2);
    const QVariantMap first = versions.at(0).toMap();
    EXPECT_EQ(first.value("fileVersion").toString(), QStringLiteral("4"));
    EXPECT_EQ(first.value("sizeInBytes").toLongLong(), 2048);
    EXPECT_EQ(first.value("fileSize").toString(), TRUtility::formatedFileSizeAsString(2048));
    // The row's "2024/03/01" is year first and comes out as "03/01/2024"; the other row's date is
    // already month first and passes unchanged.
    EXPECT_EQ(first.value("modificationDate").toString(), QStringLiteral("03/01/2024 10:00:00"));
    EXPECT_EQ(first.value("mpcName").toString(), QStringLiteral("pc"));
    // Each version names the file by the path the caller gave, with its leading "/", and not by
    // the daemon's item path from the answer.
    EXPECT_EQ(first.value("FileName").toString(), QStringLiteral("/pc/Data/plan.txt"));
    EXPECT_EQ(versions.at(1).toMap().value("modificationDate").toString(), QStringLiteral("03/02/2024 11:30:00"));

    // A failure, and a success without a version, say why.
    const QVariantMap failed{{QStringLiteral("Status"), QStringLiteral("Failed")}, {QStringLiteral("Reason"), QStringLiteral("The drive is not an attached volume.")}};
    EXPECT_TRUE(LocalVersionHistory::versionsOfAnswer(failed, QStringLiteral("/a"), &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("The drive is not an attached volume."));
    // Emptied so that the text checked next cannot be the one left by the failed answer above.
    error.clear();
    EXPECT_TRUE(LocalVersionHistory::versionsOfAnswer({{QStringLiteral("Status"), QStringLiteral("Success")}}, QStringLiteral("/a"), &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("The drive's backup holds no version of /a."));
}

// The storage tool's arguments of a search in one run (the account, one
// version of a folder, the trash) and of the database-kind check: the
// options of each kind in their order, the port and the account's home
// with the searched folder and key.
TEST(SearchHits, AWholeSearchAndTheDatabaseCheckNameTheirOptions)
{
    // This account has a port of its own, so the expected lists have "--port=4443" where an
    // account without one gets 443.
    const QVariantMap user = {{QStringLiteral("KavoraUsername"), QStringLiteral("Acc")},
                              {QStringLiteral("serverName"), QStringLiteral("st.example")},
                              {QStringLiteral("stovasrvrport"), QStringLiteral("4443")}};
    const QString remote = QStringLiteral("acc@st.example::home/Data/*.pdf");
    // The proxy argument is passed on as it stands, option name included. Where the request has
    // none, as in the database check, an empty "--proxy=" takes its place.
    const QVariantMap search = {{QStringLiteral("filepath"), QStringLiteral("Data/*.pdf")},
                                {QStringLiteral("proxyargument"), QStringLiteral("--proxy=p.example:8080")}};
    // A copy of the plain search plus a version number, so the two expected lists differ by what
    // the version adds: "--file" and "--prv-versions=3".
    QVariantMap version = search;
    version.insert(QStringLiteral("folderVersion"), qint64(3));
    const struct
    {
        int type;
        QVariantMap object;
        QStringList arguments;
    } cases[] = {
        {KVDeviceCommand::Search, search, {"--proxy=p.example:8080", "--timeout=900", "--search", "--port=4443", remote}},
        {KVDeviceCommand::FolderVersionSearch, version,
         {"--proxy=p.example:8080", "--timeout=900", "--search", "--file", "--prv-versions=3", "--port=4443", remote}},
        {KVDeviceCommand::TrashSearch, search, {"--proxy=p.example:8080", "--timeout=900", "--search", "--trash", "--port=4443", remote}},
        // The database check names no path: the account's home alone.
        {KVDeviceCommand::DatabaseType, {}, {"--proxy=", "--db-type", "--port=4443", "acc@st.example::home/"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KVDeviceCommand::argumentsForOperationType(c.type, c.object, user), c.arguments) << "type " << c.type;
    // The download-rate test is not one of the tool's numbered forms: it
    // never takes the number of the plain search.
    EXPECT_NE(int(KVDeviceCommand::DownloadRate), int(KVDeviceCommand::Search));
}

TEST(SearchHits, OnlyASuccessNamingTheNewDatabaseMeansTheNewerKind)
{
    // Both attributes must be right in one item of the output: SUCCESS as the message and "new db"
    // as the description. The bare words outside an item do not count, and neither does empty
    // output, so a check that failed is taken as the older kind. Lines before the item and a
    // missing line end at the close do no harm.
    const struct
    {
        const char *output;
        bool newDatabase;
    } cases[] = {
        {"<item message=\"SUCCESS\" desc=\"new db\"/>\n", true},
        {"a line before\n<item message=\"SUCCESS\" desc=\"new db\"/>", true},
        {"<item message=\"SUCCESS\" desc=\"old db\"/>\n", false},
        {"<item message=\"FAILED\" desc=\"new db\"/>\n", false},
        {"<item desc=\"new db\"/>\n", false},
        {"SUCCESS new db\n", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ServerDatabaseType::isNewDatabase(QString::fromUtf8(c.output)), c.newDatabase) << c.output;
}

// Every road that restores listed names takes them by one rule: below the
// restore folder, no component that is empty, "." or "..", no line break
// and no NUL; a folder keeps its one trailing "/".
TEST(SearchHits, ListedNamesComeBackBelowTheRestoreFolderByOneRule)
{
    // path is what restorablePath gives, without a leading "/"; ownRestore is what listedName
    // gives, with one. They part on "/Data/sub/", which the first keeps as a folder and the second
    // refuses. Several slashes at the front are dropped, but an empty component further in refuses
    // the name. The NUL is added as a QChar because a C string would end there.
    const struct
    {
        QString name;
        const char *path; // empty: refused
        const char *ownRestore;
    } cases[] = {
        {"/Data/a.txt", "Data/a.txt", "/Data/a.txt"},
        {"//Data/a.txt", "Data/a.txt", "/Data/a.txt"},
        {"Data/b c.txt", "Data/b c.txt", "/Data/b c.txt"},
        {"/Data/sub/", "Data/sub/", ""},
        {"/Data/a\x01.txt", "Data/a\x01.txt", "/Data/a\x01.txt"},
        {"/Data/../etc/passwd", "", ""},
        {"/Data/./a", "", ""},
        {"/Data//a", "", ""},
        {"/Data/sub//", "", ""},
        {"/Data/a\nb", "", ""},
        {"/Data/a\rb", "", ""},
        {QStringLiteral("/Data/a") + QChar(0) + QStringLiteral("b"), "", ""},
        {"/", "", ""},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(RestoreTreeModel::restorablePath(c.name), QString::fromUtf8(c.path));
        // The tick box and the restore must agree: a hit may be ticked exactly when restorablePath
        // has a name for it, or the user could choose an item the restore then leaves out.
        EXPECT_EQ(SearchViewController::isRestorablePath(c.name), !QString::fromUtf8(c.path).isEmpty());
        EXPECT_EQ(kavora::app::StovaBackupManager::listedName(c.name), QString::fromUtf8(c.ownRestore));
    }
}

// A listing of more hits than a search keeps is cut at the daemon's cap,
// from the tool's output, a drive's answer and an older account's page
// alike, and the page says so.
TEST(SearchHits, AListingOfMoreHitsThanASearchKeepsIsCutAndSaysSo)
{
    constexpr int kCap = KVDaemonMessageCodes::kSearchHitLimit;
    QString output;
    for (int n = 0; n < kCap + 50; ++n)
        output += QStringLiteral("<item fname=\"/Data/f%1\" restype=\"F\" size=\"1\" ref_id=\"%1\"/>\n").arg(n);
    // The parser stops at kCap + 1 of the kCap + 50 lines. A result of exactly kCap would not tell
    // a full listing from a cut one; the one hit more does, without keeping all the rest.
    EXPECT_EQ(StovaSearchController::parseSearchOutput(output).size(), kCap + 1) << "one past the cap tells of the cut";

    QVariantList many;
    for (int n = 0; n < kCap + 3; ++n)
        many.append(QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Data/f%1").arg(n)}, {QStringLiteral("FileType"), QStringLiteral("F")}});
    // A drive's answer comes from the daemon's read of the drive's
    // database, an older account's page from the daemon's search of it.
    enum Road { Drive, OlderAccount };
    // Hits count as cut for either of two reasons: the daemon says so, even with just 10 entries,
    // or more than kCap entries arrive, even if the daemon says nothing. In the second case the
    // page gets the first kCap of them.
    const struct
    {
        const char *name;
        Road road;
        QVariantList entries;
        bool truncated;
        qsizetype received;
        bool cut;
    } cases[] = {
        {"a whole answer", Drive, many.mid(0, 10), false, 10, false},
        {"the daemon cut its answer", Drive, many.mid(0, 10), true, 10, true},
        {"more entries than the cap", Drive, many, false, kCap, true},
        {"an older account's page", OlderAccount, many.mid(0, 7), false, 7, false},
        {"an older account's page of more hits than the cap", OlderAccount, many, false, kCap, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StovaSearchController search({});
        QList<QVariantMap> sent;
        const auto send = [&](const QVariantMap &message) { sent << message; };
        search.setPathRoot(QStringLiteral("/Data"));
        search.setSearchKey(QStringLiteral("f"));
        QVariantList received;
        QObject::connect(&search, &StovaSearchController::searchDidReceiveData, [&](const QVariantList &hits) { received = hits; });
        // The two roads differ in the function they are set with, the call that starts the search,
        // the key the hits come under ("Entries" or "Hits") and the slot that takes the answer.
        // From there on both must give the page the same result.
        if (c.road == Drive) {
            search.setLocalRoad(send);
            search.startLocalSearch(QStringLiteral("/media/d"));
        } else {
            search.setDaemonRoad(send);
            search.startPaginationSearch();
        }
        ASSERT_EQ(sent.size(), 1);
        QVariantMap answer = sent.first().value("data").toMap();
        answer.insert(QStringLiteral("Status"), QStringLiteral("Success"));
        if (c.road == Drive) {
            answer.insert(QStringLiteral("Entries"), c.entries);
            answer.insert(QStringLiteral("Truncated"), c.truncated);
            search.didReceiveLocalSearchAnswer(answer);
        } else {
            answer.insert(QStringLiteral("Hits"), c.entries);
            search.didReceiveOlderAccountPage(answer);
        }
        EXPECT_EQ(received.size(), c.received);
        // Read after the answer, since hitsWereCut speaks of the hits last received; the page
        // needs it along with the count for its text.
        EXPECT_EQ(search.hitsWereCut(), c.cut);
    }

    EXPECT_EQ(SearchViewController::foundText(3, false), QStringLiteral("3 items found"));
    // The cut has to be visible in the text, but its wording is left open here: the text must
    // start with the same count and differ from that of a whole listing.
    EXPECT_NE(SearchViewController::foundText(3, true), SearchViewController::foundText(3, false));
    EXPECT_TRUE(SearchViewController::foundText(3, true).startsWith(QStringLiteral("3 items found")));
}

// The older account's search asks the daemon for one page after a row and
// takes only the answer to the search under way: an answer to a search
// given up, or to another one, is dropped; a refusal reaches the page.
TEST(SearchHits, AnOlderAccountsSearchTakesOnlyTheAnswerToThePageAskedFor)
{
    kavora::app::RSyncSearchController search;
    // Without a road the start is refused and the controller stays idle. Were it marked as
    // running, the page would wait for an answer to a question nobody was asked.
    EXPECT_FALSE(search.startSearch()) << "no road to the daemon: nothing asked";
    EXPECT_FALSE(search.isRunning());
    QList<QVariantMap> sent;
    search.setDaemonRoad([&](const QVariantMap &message) { sent << message; });
    search.setPathRoot(QStringLiteral("/mac/Docs"));
    search.setSearchKey(QStringLiteral("*.txt"));
    QVariantList received;
    QString failure;
    int finished = 0;
    // Hits are added to the list and not put in its place, so an answer taken twice would show as
    // a larger count.
    QObject::connect(&search, &kavora::app::RSyncSearchController::searchDidReceiveData, [&](const QVariantList &hits) { received += hits; });
    QObject::connect(&search, &kavora::app::RSyncSearchController::searchDidFinishSuccessfully, [&] { ++finished; });
    QObject::connect(&search, &kavora::app::RSyncSearchController::searchDidFailWithError, [&](const QString &why) { failure = why; });
    // Builds the answer to one of the requests sent so far, chosen by its place in the list, from
    // that request's own data. Reason and hits are present for each status, so the status alone
    // decides which is used.
    const auto answer = [&](int asked, const QString &status) {
        QVariantMap data = sent.at(asked).value(QStringLiteral("data")).toMap();
        data.insert(QStringLiteral("Status"), status);
        data.insert(QStringLiteral("Reason"), QStringLiteral("Connection Failed"));
        data.insert(QStringLiteral("Hits"), QVariantList{QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/mac/Docs/a.txt")}}});
        return data;
    };

    ASSERT_TRUE(search.startSearch(1000));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).value(QStringLiteral("type")).toString(), QStringLiteral("OlderAccountSearch"));
    const QVariantMap data = sent.at(0).value(QStringLiteral("data")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("Root")).toString(), QStringLiteral("/mac/Docs"));
    EXPECT_EQ(data.value(QStringLiteral("SearchKey")).toString(), QStringLiteral("*.txt"));
    EXPECT_EQ(data.value(QStringLiteral("RowId")).toLongLong(), 1000);
    // Giving up ends the search on this side only; the daemon may still answer. That late answer
    // is handed in next and has to find nothing waiting for it.
    search.cancelSearch();
    EXPECT_TRUE(search.searchWasCancelled());
    search.didReceiveOlderAccountPage(answer(0, QStringLiteral("Success")));
    EXPECT_TRUE(received.isEmpty()) << "the answer of a search given up";

    ASSERT_TRUE(search.startSearch());
    EXPECT_FALSE(search.searchWasCancelled());
    // Now a search is running, so being idle no longer protects against the old answer. Apart from
    // the repeated request data the two answers are alike, so these data are what must tell them
    // apart.
    search.didReceiveOlderAccountPage(answer(0, QStringLiteral("Success")));
    EXPECT_TRUE(received.isEmpty()) << "the answer of the search before";
    search.didReceiveOlderAccountPage(answer(1, QStringLiteral("Success")));
    EXPECT_EQ(received.size(), 1);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(search.isRunning());
    search.didReceiveOlderAccountPage(answer(1, QStringLiteral("Success")));
    EXPECT_EQ(finished, 1) << "one answer a search";

    ASSERT_TRUE(search.startSearch());
    // The refusal carries a hit too. The count stays at 1 from the search before, so the hits of a
    // failed answer are not delivered, while its reason reaches the page.
    search.didReceiveOlderAccountPage(answer(2, QStringLiteral("Failed")));
    EXPECT_EQ(failure, QStringLiteral("Connection Failed"));
    EXPECT_EQ(received.size(), 1);
}

// A hit's time shows the clock time written, in each form a listing or a
// drive's database writes it; a text of no such form shows as written.
TEST(SearchHits, AHitsTimeShowsTheClockTimeWrittenInEachForm)
{
    // The valid forms all write this one moment, so one expected text serves for them all. The
    // hour 22 is past noon, so a reading on a twelve-hour clock would not pass.
    const QString tenPast = KVDisplayFormat::dateTime(QDateTime(QDate(2024, 3, 1), QTime(22, 10, 5)));
    // One form mixes its separators ("2024-03/01") and is accepted. The forms alone do not make a
    // time valid: month 13, 30 February and minute 61 fit the pattern and are still refused, and
    // an invalid QDateTime is the sign for the caller to show the text as written.
    const struct
    {
        const char *written;
        bool valid;
    } cases[] = {
        {"2024-03-01 22:10:05", true}, {"2024/03/01 22:10:05", true}, {"03/01/2024 22:10:05", true},
        {"2024-03/01 22:10:05", true}, {"2024-13-01 22:10:05", false}, {"02/30/2024 22:10:05", false},
        {"2024-03-01 22:61:05", false}, {"yesterday", false},       {"", false},
    };
    for (const auto &c : cases) {
        const QDateTime time = SearchViewController::hitTime(QLatin1String(c.written));
        EXPECT_EQ(time.isValid(), c.valid) << c.written;
        if (c.valid)
            EXPECT_EQ(KVDisplayFormat::dateTime(time), tenPast) << c.written;
    }
}

// The table's rows: a page comes in with one reset and its ticks; the cells
// say what the row is (a folder's size "-", a name that cannot be restored
// said so, with no box); a click on a box asks the page and changes nothing
// by itself; a name that cannot be restored is never ticked, not by a
// click, a page's ticks or Select all.
TEST(SearchHitTable, APageComesInWithOneResetAndOnlyRestorableRowsAreTicked)
{
    SearchHitModel model;
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QList<std::pair<int, bool>> asked;
    QObject::connect(&model, &SearchHitModel::tickAsked, [&](int row, bool ticked) { asked.append({row, ticked}); });
    // The rows are shared with the model and not built into it. The last two values of each row
    // say whether it is a folder and whether it can be restored: the third row is a file whose
    // name leads out of the folder.
    auto rows = std::make_shared<std::vector<SearchHit>>();
    rows->push_back({QStringLiteral("/Data/a.txt"), QStringLiteral("2024-03-01 10:00:00"), QStringLiteral("3"), 12, false, true});
    rows->push_back({QStringLiteral("/Data/sub/"), QStringLiteral("not a time"), QString(), 0, true, true});
    rows->push_back({QStringLiteral("/Data/../x"), QString(), QString(), 5, false, false});
    // The ticks go by row number. The third is set for the row that cannot be restored, as an
    // older page file might have it, and the model has to drop it on the way in.
    model.showPage(rows, {false, true, true});
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(model.rowCount(), 3);

    struct Cell
    {
        int row;
        int column;
        QString shown;
    };
    // Expected texts are made with the same formatting functions as the cells, so the test does
    // not depend on how dates and sizes are written. The folder's size is 0 in its row but shows
    // as "-", and a time that cannot be read shows as its own text.
    for (const Cell &cell : {Cell{0, SearchHitModel::NameColumn, RestoreTreeModel::displayName(QStringLiteral("/Data/a.txt"))},
                             Cell{0, SearchHitModel::SizeColumn, TRUtility::formatedFileSizeAsString(12)},
                             Cell{0, SearchHitModel::DateColumn,
                                  KVDisplayFormat::dateTime(SearchViewController::hitTime(QStringLiteral("2024-03-01 10:00:00")))},
                             Cell{0, SearchHitModel::VersionColumn, QStringLiteral("3")},
                             Cell{1, SearchHitModel::SizeColumn, QStringLiteral("-")},
                             Cell{1, SearchHitModel::DateColumn, QStringLiteral("not a time")},
                             Cell{2, SearchHitModel::NameColumn,
                                  RestoreTreeModel::displayName(QStringLiteral("/Data/../x")) + QStringLiteral(" (cannot be restored)")}}) {
        // Row and column as one number for the trace: row 1, column 2 reads as 12.
        SCOPED_TRACE(cell.row * 10 + cell.column);
        EXPECT_EQ(model.text(cell.row, cell.column), cell.shown);
        EXPECT_EQ(model.data(model.index(cell.row, cell.column)).toString(), cell.shown);
    }
    EXPECT_TRUE(model.data(model.index(2, 0), Qt::ToolTipRole).toString().startsWith(QLatin1String("This name cannot be restored safely")));

    const auto state = [&](int row) { return model.data(model.index(row, 0), Qt::CheckStateRole); };
    EXPECT_EQ(state(0).toInt(), Qt::Unchecked);
    EXPECT_EQ(state(1).toInt(), Qt::Checked) << "the page's tick comes in with it";
    // An invalid QVariant for the check state makes a Qt view draw no box at all, whereas
    // Qt::Unchecked would draw an empty one that invites a click.
    EXPECT_FALSE(state(2).isValid()) << "no box for a name that cannot be restored";
    EXPECT_FALSE(model.isTicked(2));
    EXPECT_TRUE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_FALSE(model.flags(model.index(2, 0)).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_FALSE(model.flags(model.index(0, 1)).testFlag(Qt::ItemIsUserCheckable));

    // setData returns true for a click it passed on through tickAsked, though the tick is still
    // unchanged. The other two calls, on a row that cannot be restored and on a column without a
    // box, return false and ask nothing, so the list holds a single entry.
    EXPECT_TRUE(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(model.setData(model.index(2, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(model.setData(model.index(0, 1), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(asked, (QList<std::pair<int, bool>>{{0, true}}));
    EXPECT_FALSE(model.isTicked(0)) << "the page keeps the tick, then sets it";
    // setTicked is how the page answers the click once it has noted the tick. It checks the row
    // again, so row 2 stays unticked even when the page asks for it directly.
    model.setTicked(0, true);
    model.setTicked(2, true);
    EXPECT_EQ(state(0).toInt(), Qt::Checked);
    EXPECT_FALSE(model.isTicked(2));

    model.setAllTicked(false);
    EXPECT_FALSE(model.isTicked(0) || model.isTicked(1));
    model.setAllTicked(true);
    EXPECT_TRUE(model.isTicked(0) && model.isTicked(1));
    EXPECT_FALSE(model.isTicked(2));
    EXPECT_EQ(resets, 1) << "ticks change cells, not the page";

    // Empty rows clear the table, with a reset of its own, which makes two in all. The call
    // returns the rows shown until then, so that their owner can keep them or let them go.
    const SearchHitModel::Rows replaced = model.showPage({}, {});
    EXPECT_EQ(replaced, SearchHitModel::Rows(rows)) << "the page's rows go back to their owner";
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(resets, 2);
}

// The page trail: where each page starts stays for the pages before a
// reload, and a page's ticks kept while its file lacks them are laid over
// the page shown again (its older file's ticks or none), until a write
// holds them.
TEST(SearchPageTrail, StartsAndTicksOfPagesWhoseFilesLackThem)
{
    // Makes a page of as many hits as there are ticks, named f1.txt, f2.txt and so on, so that the
    // same place means the same file in the page as left and as read again.
    const auto page = [](std::initializer_list<bool> ticks) {
        QVariantList hits;
        int i = 0;
        for (const bool ticked : ticks)
            hits.append(QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Docs/f%1.txt").arg(++i)},
                                    {QStringLiteral("checked"), ticked}});
        return hits;
    };
    const auto ticksOf = [](const QVariantList &hits) {
        QList<bool> ticks;
        for (const QVariant &hit : hits)
            ticks << hit.toMap().value(QStringLiteral("checked")).toBool();
        return ticks;
    };
    struct Case
    {
        const char *what;
        QVariantList left;       // the page as it was left
        bool written;            // whether its file took it
        QVariantList shownAgain; // the page as read again (its older file, or the server's)
        bool laidOver;
        QList<bool> ticks;
    };
    // The third case matters most: the page was left with no ticks, and its older file has both.
    // The kept state must win there too, so unticking is remembered as much as ticking, giving
    // {false, false}.
    const std::vector<Case> cases = {
        {"written: the file holds the ticks", page({true, false}), true, page({true, false}), false, {true, false}},
        {"not written, the older file without ticks", page({false, true, true}), false, page({false, false, false}), true, {false, true, true}},
        {"not written, the older file with other ticks", page({false, false}), false, page({true, true}), true, {false, false}},
        {"not written, asked for again from the server", page({true, false}), false, page({false, false}), true, {true, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SearchPageTrail trail;
        // The page's ticks are kept in the trail only when the write failed; after a good write
        // the file has them and the trail need not.
        trail.pageWritten(2, c.left, c.written);
        // A copy, because applyTicks changes the list it is given. Its return value says whether
        // kept ticks were laid over it; if not, the list stays as it was read.
        QVariantList shown = c.shownAgain;
        EXPECT_EQ(trail.applyTicks(2, shown), c.laidOver);
        EXPECT_EQ(ticksOf(shown), c.ticks);
        QVariantList otherPage = page({false, false});
        EXPECT_FALSE(trail.applyTicks(1, otherPage)) << "another page keeps its own";
        // A later write that holds them ends the keeping.
        trail.pageWritten(2, c.left, true);
        // Read afresh from the case, without the ticks laid over it before, to show that nothing
        // is kept for page 2 after the good write.
        QVariantList read = c.shownAgain;
        EXPECT_FALSE(trail.applyTicks(2, read));
    }

    SearchPageTrail trail;
    // A page whose start is not known gives no value, so callers must test the result before they
    // read refId or fileType from it.
    EXPECT_FALSE(trail.start(1));
    trail.setStart(1, {QStringLiteral("1000"), QStringLiteral("F")});
    trail.setStart(2, {QStringLiteral("2000"), QStringLiteral("D")});
    trail.setStart(3, {QStringLiteral("3000"), QStringLiteral("F")});
    // Pages 1 and 2 both have a failed write, so ticks are kept on either side of the cut that
    // dropFrom(2) makes below.
    trail.pageWritten(1, page({true}), false);
    trail.pageWritten(2, page({true}), false);
    ASSERT_TRUE(trail.start(2));
    EXPECT_EQ(trail.start(2)->refId, QStringLiteral("2000"));
    EXPECT_EQ(trail.start(2)->fileType, QStringLiteral("D"));
    // Page 2 asked for again: it starts where it did; the pages after it
    // and its kept ticks go, the page before keeps its.
    trail.dropFrom(2);
    EXPECT_TRUE(trail.start(2));
    EXPECT_FALSE(trail.start(3));
    QVariantList second = page({false});
    EXPECT_FALSE(trail.applyTicks(2, second));
    QVariantList first = page({false});
    EXPECT_TRUE(trail.applyTicks(1, first));
    // clear forgets starts and kept ticks alike, as a new search needs: its pages have the same
    // numbers, and the old ticks would otherwise fall on other files.
    trail.clear();
    EXPECT_FALSE(trail.start(1));
    EXPECT_FALSE(trail.applyTicks(1, first));
}
