// The restore search: its command lines, its reading of result lines, and
// the stand-in storage tool run in search mode with faults.
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/OperationInputs/KavoraRestorePaths.h"
#include "KavoraDaemon/OperationInputs/KavoraRestoreSearchController.h"
#include "KavoraDaemon/OperationInputs/KavoraSearchControllerDelegateProtocol.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "tests/Support/QtPrinters.h"
#include "tests/KavoraDaemon/OperationInputs/Restore/RestoreTestSupport.h"
#include "CommonSources/StovaLib/KavoraProcessLib.h"
#include "Platform/InputBounds.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Answers account type 1 for whatever user is asked about. Installing it is what makes the
// controller build the command lines of a deduplicated account.
class DedupServices : public KavoraCoreOperationDaemonServices
{
public:
    int typeOfUser(const QString &) override { return 1; }
};

// Receives what the controller hands over and keeps it in two forms: events holds the order and
// size of the calls, records holds the files of all batches in one flat list. A test can thus
// check separately how the results were cut into pieces and what was in them.
class RecordingSearchDelegate : public KavoraSearchControllerDelegateProtocol
{
public:
    // Shared with the controller through searchOperationData(), so a test that changes the restore
    // kind here changes how the next command line or result line is treated.
    std::shared_ptr<KavoraOperationDataModel> operation = std::make_shared<KavoraOperationDataModel>();
    QString endDate;
    QList<QVariantMap> records;
    QStringList events; // "start", "data <n>", "finish", "fail", "cancel"
    QString failure;

    void searchDidStart(KavoraRestoreSearchController *) override { events << QStringLiteral("start"); }
    void searchDidReceiveData(const QVariantList &batch, KavoraRestoreSearchController *) override
    {
        // The batch size goes into the event text, so "data 2" followed by "data 1" is
        // distinguishable from one batch of three.
        events << QStringLiteral("data %1").arg(batch.size());
        for (const QVariant &item : batch)
            records << item.toMap();
    }
    void searchDidFinishSuccessfully(KavoraRestoreSearchController *) override { events << QStringLiteral("finish"); }
    void searchDidFailWithError(const QString &error, KavoraRestoreSearchController *) override
    {
        events << QStringLiteral("fail");
        failure = error;
    }
    void searchDidCancel(KavoraRestoreSearchController *) override { events << QStringLiteral("cancel"); }
    std::shared_ptr<KavoraOperationDataModel> searchOperationData() const override { return operation; }
    QString snapShotEndDate() const override { return endDate; }

    // True after any of the three ways a search can end, not just success. It looks at the whole
    // event list, so events must be cleared before another run, or the wait for that run would be
    // over at once.
    bool ended() const
    {
        return events.contains(QStringLiteral("finish")) || events.contains(QStringLiteral("fail"))
               || events.contains(QStringLiteral("cancel"));
    }
};

// Owns the test root, the user made from it, the delegate and one ready controller. The members
// are built in that order and destroyed in reverse, so the controller goes before the delegate it
// holds a pointer to.
class RestoreSearchTest : public ::testing::Test
{
protected:
    RestoreSearchTest()
    {
        user->setDeviceID(QStringLiteral("DEV1"));
        configure(search);
        delegate.operation->setOperationType(2);
        delegate.operation->setOperationDetailedType(2);
    }

    // Gives a controller what it needs before a start. It is separate from the constructor so that
    // tests can prepare a second controller for the same user and delegate, which then shares the
    // work folder of the first.
    void configure(KavoraRestoreSearchController &controller)
    {
        KVSupportFileManager paths;
        paths.setKavoraUserName(QStringLiteral("alice"));
        paths.setProfileName(QStringLiteral("alice"));
        controller.setDelegate(&delegate);
        controller.setExecutorPath(RestoreTestRoot::stovaPath());
        controller.setMKVSupportFileManger(paths);
        // A proxy argument with nothing after the equals sign stands for no proxy. The command
        // line leaves it out, as the plain case of the command line test shows.
        controller.setProxyDetails(QStringLiteral("--proxy="));
        controller.setProcessTimingMsecs(20);
    }

    bool searchFolder(const QString &folder) { return searchFolder(search, folder); }

    // The coordinator is shared by the whole process, so a test that switched deduplication on
    // would otherwise change the account type for the tests that run after it.
    ~RestoreSearchTest() override { useDeduplication(false); }

    // Swaps the whole services object on the shared coordinator. Controllers that already exist
    // are affected too, which is why the command line test can switch between cases with a single
    // controller.
    void useDeduplication(bool on)
    {
        KavoraCoreOperationsCoordinator::sharedCoordinator()->setDaemonServices(
            on ? std::make_shared<DedupServices>() : std::make_shared<KavoraCoreOperationDaemonServices>());
    }

    // Runs one search to its end by spinning until the delegate has seen one. The result says just
    // that the search ended, and a failed or cancelled one also gives true, so callers check the
    // last event. Events are cleared here but records are not: a second search in the same test
    // adds to the records of the first unless the test clears them.
    bool searchFolder(KavoraRestoreSearchController &controller, const QString &folder)
    {
        delegate.events.clear();
        controller.setPathRoot(folder + QLatin1Char('/'));
        controller.setSearchKey(QString());
        controller.startSearchWithProcessLib();
        return spinUntil([this] { return delegate.ended(); });
    }

    RestoreTestRoot root;
    std::shared_ptr<KavoraUserData> user = root.userData();
    RecordingSearchDelegate delegate;
    KavoraRestoreSearchController search{user};
};

} // namespace

// Compares complete argument lists, order included. The order differs between kinds: a plain
// search has the password before --file and the output paths, while a trash search has the output
// paths before the password.
TEST_F(RestoreSearchTest, CommandLinesFollowTheAccountAndTheRestoreKind)
{
    const QString out = QStringLiteral("--o=") + search.searchWorkFolder() + QStringLiteral("OutData.txt");
    const QString err = QStringLiteral("--e=") + search.searchWorkFolder() + QStringLiteral("ErrorData.txt");
    const QString tool = RestoreTestRoot::stovaPath();
    // The path root /d/ is appended to "home/" with its own leading slash, hence the double slash.
    const QString remote = QStringLiteral("alice@storage.test::home//d/");
    const QStringList head = {QStringLiteral("--timeout=900"), QStringLiteral("--case"), QStringLiteral("--xml-output"),
                              QStringLiteral("--encode"), QStringLiteral("--search")};
    const QString pwd = QStringLiteral("--password-file=pw1");
    const QString key = QStringLiteral("--pvt-key=");
    const QString device = QStringLiteral("--device-id=DEV1");
    const QString port = QStringLiteral("--port=443");
    const QString proxy = QStringLiteral("--proxy=:@10.1.1.1:8080");
    struct Case
    {
        const char *name;
        bool dedup;
        int detailedType;
        // Decides between the two trash cases, which share detailed type 3: with 1 the line
        // carries --trash, with 0 it is the same as a plain search.
        int trashType;
        bool folderVersion;
        // Adds --search-criteria=2 to a deduplicated search. The snapshot case sets it as well and
        // expects no such argument, so the snapshot form takes precedence.
        bool retryArguments;
        QString proxyArgument;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"plain", false, 2, 0, false, false, QStringLiteral("--proxy="),
         head + QStringList{pwd, key, QStringLiteral("--file"), out, err, port, remote}},
        {"plain with proxy", false, 2, 0, false, false, proxy,
         head + QStringList{proxy, pwd, key, QStringLiteral("--file"), out, err, port, remote}},
        {"trash of a new-database account", false, 3, 1, false, false, QStringLiteral("--proxy="),
         head + QStringList{QStringLiteral("--trash"), out, err, pwd, key, port, remote}},
        {"trash of an older-database account", false, 3, 0, false, false, QStringLiteral("--proxy="),
         head + QStringList{pwd, key, QStringLiteral("--file"), out, err, port, remote}},
        {"deduplicated folder version", true, 6, 0, true, false, QStringLiteral("--proxy="),
         head + QStringList{QStringLiteral("--file"), QStringLiteral("--prv-versions=5"), pwd, key, device, out, err, port, remote}},
        {"deduplicated retry", true, 2, 0, false, true, QStringLiteral("--proxy="),
         head + QStringList{QStringLiteral("--search-criteria=2"), pwd, key, device, QStringLiteral("--file"), out, err, port, remote}},
        {"deduplicated snapshot", true, 5, 0, false, true, QStringLiteral("--proxy="),
         {QStringLiteral("--timeout=900"), QStringLiteral("--all"), QStringLiteral("--xml-output"), QStringLiteral("--encode"),
          QStringLiteral("--snap-shot2"), QStringLiteral("--snapshot-sdate=0"), QStringLiteral("--snapshot-edate=2024-01-01"),
          out, err, QStringLiteral("--case"), pwd, key, device, port, remote}},
    };
    // Set for all cases, yet expected in the snapshot line alone, as --snapshot-edate. The other
    // lines must not pick it up.
    delegate.endDate = QStringLiteral("2024-01-01");
    search.setPathRoot(QStringLiteral("/d/"));
    for (const Case &item : cases) {
        // One controller serves all cases, so each setting is written again on every pass. A
        // setting left out here would carry over from the case before.
        useDeduplication(item.dedup);
        delegate.operation->setOperationDetailedType(item.detailedType);
        delegate.operation->setTrashRestoreType(item.trashType);
        search.setIsFolderVersionRestore(item.folderVersion);
        // Version 5 is set in every case but may appear, as --prv-versions=5, just where the
        // folder version flag is on.
        search.setFolderVersion(5);
        search.setShouldUseNewArguments(item.retryArguments);
        search.setProxyDetails(item.proxyArgument);
        // The first element of the arguments is the tool's own path, so the expected list is put
        // behind it.
        EXPECT_EQ(search.searchArguments(), QStringList{tool} + item.expected) << item.name;
    }
}

// The rsync-style search of the older account type goes the way the
// restore's engines go: through the restore's tunnel while SSL holds, and
// straight to the server's port once SSL was given up or never chosen.
TEST_F(RestoreSearchTest, TheRsyncSearchTakesTheConnectionTheRestoreChose)
{
    struct Case
    {
        const char *name;
        bool ssl;
        QString port;
        QString expectedPort;
        QString expectedRemote;
    };
    // The tunnel needs both SSL and a chosen port: then the host becomes localhost and the port
    // 40123. With SSL off the same 40123 is ignored, and with SSL on but no port there is no
    // tunnel to use. Both of these fall back to port 65368 on the server's own name.
    const QList<Case> cases = {
        {"through the tunnel", true, QStringLiteral("--port=40123"), QStringLiteral("--port=40123"),
         QStringLiteral("Alice@localhost::travine/d/")},
        {"SSL given up", false, QStringLiteral("--port=40123"), QStringLiteral("--port=65368"),
         QStringLiteral("Alice@storage.test::travine/d/")},
        {"no connection chosen yet", true, QString(), QStringLiteral("--port=65368"),
         QStringLiteral("Alice@storage.test::travine/d/")},
    };
    // The capital letter tells this name from the lower-case alice given in configure(). The
    // remote address must carry the logged user name, letter case unchanged.
    user->setLoggedUserName(QStringLiteral("Alice"));
    search.setIsStova(false);
    search.setPathRoot(QStringLiteral("/d/"));
    for (const Case &item : cases) {
        user->setIsSSL(item.ssl);
        user->setPort(item.port);
        const QStringList arguments = search.searchArguments();
        // Comparing the filtered list with a one-element list also proves that the port is given
        // once. A tunnel port next to the direct one would fail here.
        EXPECT_EQ(arguments.filter(QStringLiteral("--port=")), QStringList{item.expectedPort}) << item.name;
        EXPECT_EQ(arguments.constLast(), item.expectedRemote) << item.name;
    }
}

TEST_F(RestoreSearchTest, StorageToolLinesBecomeRecordsUpToTheFirstMissingField)
{
    // The bracketed fields are date, size, version, one that no record shows, and the name. Of the
    // five lines, the folder, the text without brackets and the empty line give no record. The XML
    // form gives one, with its character reference decoded, so "b &amp; c.txt" is stored as "b &
    // c.txt".
    search.parseSearchOutput({QStringLiteral("[2024-01-01 10:00:00][12][3][0][/d/a.txt]"),
                              QStringLiteral("[2024-01-01 10:00:00][0][0][0][/d/sub/]"),
                              QStringLiteral("<item fname=\"/d/b &amp; c.txt\" restype=\"F\" size=\"5\" file_ver=\"2\" "
                                             "mod_time=\"t\" thumb=\"0\" in_trash=\"0\" ref_id=\"9\"/>"),
                              QStringLiteral("not a line"), QString()});

    ASSERT_EQ(delegate.records.size(), 2);
    // The whole map is compared, so a bracketed line must yield exactly these four entries. A
    // reference id comes from the XML form alone.
    EXPECT_EQ(delegate.records.at(0),
              (QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/d/a.txt")}, {QStringLiteral("VersionInfo"), QStringLiteral("3")},
                           {QStringLiteral("FileSize"), QStringLiteral("12")},
                           {QStringLiteral("FileModificationDate"), QStringLiteral("2024-01-01 10:00:00")}}));
    EXPECT_EQ(delegate.records.at(1).value(QStringLiteral("FileName")).toString(), QStringLiteral("/d/b & c.txt"));
    EXPECT_EQ(delegate.records.at(1).value(QStringLiteral("RefId")).toString(), QStringLiteral("9"));
    // Parsing records sets this flag, which later decides whether a deduplicated search may be
    // retried after an error.
    EXPECT_TRUE(search.isOutputReceived());

    // Detailed type 5 is the snapshot kind. The same line as before now gets its version added to
    // the name: 3 becomes _TRVER003.
    delegate.operation->setOperationDetailedType(5);
    search.parseSearchOutput({QStringLiteral("[t][12][3][0][/d/a.txt]")});
    EXPECT_EQ(delegate.records.last().value(QStringLiteral("FileName")).toString(), QStringLiteral("/d/a.txt_TRVER003"));
    EXPECT_EQ(search.FileCount(), 3) << "the count runs across searches";
    EXPECT_EQ(delegate.events, (QStringList{QStringLiteral("data 2"), QStringLiteral("data 1")}));
}

// A snapshot's lines name the version each file had then, in the one form
// of a stored version; a line without a version names none and is left out.
TEST_F(RestoreSearchTest, SnapshotLinesNameTheVersionEachFileHadThen)
{
    delegate.operation->setOperationDetailedType(5);
    search.parseSearchOutput({QStringLiteral("[t][12][3][0][/d/a.txt]"), QStringLiteral("[t][12][12][0][/d/b.txt]"),
                              QStringLiteral("[t][12][140][0][/d/c.txt]"), QStringLiteral("[t][12][-][0][/d/d.txt]"),
                              QStringLiteral("<item fname=\"/d/e.txt\" restype=\"F\" size=\"5\" file_ver=\"27\" mod_time=\"t\" "
                                             "thumb=\"0\" in_trash=\"0\" ref_id=\"9\"/>")});
    QStringList names;
    for (const QVariantMap &record : std::as_const(delegate.records))
        names << record.value(QStringLiteral("FileName")).toString();
    // Versions are padded to three digits: 3 gives 003, 12 gives 012, 27 gives 027, and 140 stays
    // as it is. The file with "-" as its version is missing, so five lines make four records, and
    // the file count agrees.
    EXPECT_EQ(names, (QStringList{QStringLiteral("/d/a.txt_TRVER003"), QStringLiteral("/d/b.txt_TRVER012"),
                                  QStringLiteral("/d/c.txt_TRVER140"), QStringLiteral("/d/e.txt_TRVER027")}));
    EXPECT_EQ(search.FileCount(), 4);
}

TEST_F(RestoreSearchTest, RsyncStyleLinesKeepFilesBelowTheParentFolder)
{
    // Names in this listing are relative. The parent folder goes in front as it stands, so it
    // needs its trailing slash: "/Users/me/" and "docs/a.txt" give "/Users/me/docs/a.txt".
    search.setParentFolderPath(QStringLiteral("/Users/me/"));
    search.setSearchKey(QString());
    search.searchFileInOutput({QStringLiteral("[-rw-r--r--][          12][2024/01/01 10:00:00][docs/a.txt]"),
                               QStringLiteral("[drwxr-xr-x][        4096][2024/01/01 10:00:00][docs]"),
                               QStringLiteral("[drwxr-xr-x][        4096][2024/01/01 10:00:00][.]"),
                               QStringLiteral("[-rw-r--r--][           1][2024/01/01 10:00:00][filelist_final.ldb]"),
                               // rsync groups the digits of its sizes.
                               QStringLiteral("<item perm=\"-rw-r--r--\" size=\"1,234,567\" mod_time=\"2024/01/02 11:00:00\" fname=\"docs/big b.bin\" />")});

    // Two of the five lines survive. The folder docs, the root "." and filelist_final.ldb are
    // dropped.
    ASSERT_EQ(delegate.records.size(), 2);
    EXPECT_EQ(delegate.records.at(0).value(QStringLiteral("FileName")).toString(), QStringLiteral("/Users/me/docs/a.txt"));
    // The size column is padded with blanks on the left, and the record holds the bare number.
    EXPECT_EQ(delegate.records.at(0).value(QStringLiteral("FileSize")).toString(), QStringLiteral("12"));
    EXPECT_EQ(delegate.records.at(1).value(QStringLiteral("FileName")).toString(), QStringLiteral("/Users/me/docs/big b.bin"));
    EXPECT_EQ(delegate.records.at(1).value(QStringLiteral("FileSize")).toString(), QStringLiteral("1234567"));
    EXPECT_EQ(delegate.records.at(1).value(QStringLiteral("FileModificationDate")).toString(), QStringLiteral("2024/01/02 11:00:00"));
}

// The search page's listing names the folders too; the root of the
// listing and the system's own files stay out.
TEST_F(RestoreSearchTest, RsyncStyleLinesOfAPageSearchNameFoldersWithATrailingSlash)
{
    search.setParentFolderPath(QStringLiteral("/Users/me/"));
    search.setSearchKey(QString());
    // Without this switch the same kind of folder lines give no record, as the test before shows.
    search.setReportsFolders(true);
    search.searchFileInOutput({QStringLiteral("[drwxr-xr-x][        4096][2024/01/01 10:00:00][.]"),
                               QStringLiteral("[drwxr-xr-x][        4096][2024/01/01 10:00:00][docs]"),
                               QStringLiteral("[-rw-r--r--][          12][2024/01/01 10:00:00][docs/a.txt]"),
                               QStringLiteral("[drwxr-xr-x][        4096][2024/01/01 10:00:00][backup_restore_logs_do_not_delete]"),
                               QStringLiteral("<item perm=\"drwxr-xr-x\" size=\"4,096\" mod_time=\"2024/01/02 11:00:00\" fname=\"docs/deep\" />")});

    // Of the five lines, the root "." and the log folder are dropped, leaving docs, a.txt and
    // docs/deep in the order of the listing.
    ASSERT_EQ(delegate.records.size(), 3);
    const QVariantMap docs = delegate.records.at(0);
    EXPECT_EQ(docs.value(QStringLiteral("FileName")).toString(), QStringLiteral("/Users/me/docs/"));
    EXPECT_EQ(docs.value(QStringLiteral("FileType")).toString(), QStringLiteral("D"));
    EXPECT_EQ(docs.value(QStringLiteral("FileSize")).toString(), QStringLiteral("-")) << "a folder's block size is no size";
    EXPECT_EQ(delegate.records.at(1).value(QStringLiteral("FileType")).toString(), QStringLiteral("F"));
    EXPECT_EQ(delegate.records.at(1).value(QStringLiteral("FileSize")).toString(), QStringLiteral("12"));
    // The XML form follows the same rule as the bracketed one: a leading d in the permissions
    // makes it a folder, and the name gets its slash.
    EXPECT_EQ(delegate.records.at(2).value(QStringLiteral("FileName")).toString(), QStringLiteral("/Users/me/docs/deep/"));
    EXPECT_EQ(delegate.records.at(2).value(QStringLiteral("FileType")).toString(), QStringLiteral("D"));
}

TEST_F(RestoreSearchTest, FatalSearchTextsAreRecognisedInAnyCase)
{
    EXPECT_TRUE(KavoraRestoreSearchController::containsFatalSearchText(QStringLiteral("KVSTOVA ERROR: something")));
    EXPECT_TRUE(KavoraRestoreSearchController::containsFatalSearchText(QStringLiteral("Invalid Device ID given")));
    // An error about one path must not count as fatal, or a single missing file would end the
    // search for all the others.
    EXPECT_FALSE(KavoraRestoreSearchController::containsFatalSearchText(QStringLiteral("IOERROR: [/x], : Path not Found")));
}

// A block of output read at once (the whole result of a quick search) goes
// to the delegate in pieces, in order, so that lists can be written and
// engines started before the last line is read; a fatal text anywhere in
// the block, in any case, still fails the search with no record at all.
TEST_F(RestoreSearchTest, ALargeBlockOfResultsReachesTheDelegateInPiecesInOrder)
{
    const qsizetype piece = KavoraRestoreSearchController::kLinesPerHandOver;
    // Two full pieces and seven lines over, so that both the hand-over of full pieces and the
    // remainder at the end are exercised.
    const qsizetype total = 2 * piece + 7;
    QStringList lines;
    for (qsizetype i = 0; i < total; ++i)
        lines << QStringLiteral("[2024-01-01 10:00:00][12][1][0][/d/f%1]").arg(i);
    search.updateProgress(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), nullptr);
    // The lines short of a piece wait for more, or for the run's end.
    EXPECT_EQ(delegate.events, (QStringList{QStringLiteral("data %1").arg(piece), QStringLiteral("data %1").arg(piece)}));
    // The end of the run flushes the seven waiting lines first and reports the finish after them.
    // In the other order the delegate would take the search as ended and still receive records.
    search.processFinishedOfEngine(nullptr);

    EXPECT_EQ(delegate.events, (QStringList{QStringLiteral("data %1").arg(piece), QStringLiteral("data %1").arg(piece),
                                            QStringLiteral("data 7"), QStringLiteral("finish")}));
    ASSERT_EQ(delegate.records.size(), total);
    // The step of one less than a piece lands on the last record of the first piece and then close
    // to the end of the second, where a lost or doubled line would shift the numbers.
    for (qsizetype i = 0; i < total; i += piece - 1)
        EXPECT_EQ(delegate.records.at(i).value(QStringLiteral("FileName")).toString(), QStringLiteral("/d/f%1").arg(i));
    EXPECT_EQ(search.FileCount(), total);

    delegate.events.clear();
    delegate.records.clear();
    // The fatal line sits behind a complete first piece. If pieces were handed over while the
    // block was still being checked, that first piece would already be with the delegate.
    // Expecting a lone "fail" means the whole block is checked before anything goes out.
    lines.insert(piece + 3, QStringLiteral("KvStova Error: the account is blocked"));
    search.updateProgress(lines.join(QLatin1Char('\n')), nullptr);
    EXPECT_EQ(delegate.events, QStringList{QStringLiteral("fail")});
    EXPECT_TRUE(delegate.records.isEmpty());
}

// Broken lines on both sides of a piece boundary are left out; every other
// line of the block is a record, once, in the block's order.
TEST_F(RestoreSearchTest, BrokenLinesAtAPieceBoundaryLoseNoNeighbour)
{
    const qsizetype piece = KavoraRestoreSearchController::kLinesPerHandOver;
    const qsizetype total = 2 * piece + 3;
    // The last line of the first piece and the first line of the second.
    const QSet<qsizetype> broken = {piece - 1, piece};
    QStringList lines;
    QStringList expected;
    for (qsizetype i = 0; i < total; ++i) {
        const QString name = QStringLiteral("/d/f%1").arg(i);
        if (broken.contains(i)) {
            // Cut off inside the size field, so there is no closing bracket and no name to make a
            // record from.
            lines << QStringLiteral("[2024-01-01 10:00:00][12");
            continue;
        }
        lines << QStringLiteral("[2024-01-01 10:00:00][12][1][0][%1]").arg(name);
        expected << name;
    }
    search.updateProgress(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), nullptr);
    search.processFinishedOfEngine(nullptr);

    QStringList names;
    for (const QVariantMap &item : std::as_const(delegate.records))
        names << item.value(QStringLiteral("FileName")).toString();
    EXPECT_EQ(names, expected);
    // Pieces are cut by lines, not by records: each of the first two holds one broken line and
    // therefore delivers one record less than its size. The three lines left over come with the
    // end of the run.
    EXPECT_EQ(delegate.events, (QStringList{QStringLiteral("data %1").arg(piece - 1), QStringLiteral("data %1").arg(piece - 1),
                                            QStringLiteral("data 3"), QStringLiteral("finish")}));
    EXPECT_EQ(search.FileCount(), total - broken.size());
}

// The tool's listing is parsed as it is read, a bounded part at a time: with
// reads shorter than a line every line is cut between reads, yet each file
// comes once, whole, in the listing's order, and the lines short of a piece
// are handed on once at the end, not in scraps of each read (every scrap
// would be written as a short list of its own).
TEST_F(RestoreSearchTest, TheListingIsParsedAsItIsReadInBoundedPieces)
{
    const QString data = root.home() + QStringLiteral("/data");
    QStringList files;
    // The number is padded to two digits, from "file 00.txt" to "file 11.txt", so that sorting by
    // text gives the order of creation and the sorted result can be compared with the list as
    // written. The names contain a blank on purpose of the same check.
    for (int i = 0; i < 12; ++i)
        files << root.writeUserFile(data + QStringLiteral("/file %1.txt").arg(i, 2, 10, QLatin1Char('0')), "x");
    ASSERT_TRUE(root.upload(files));
    // Reads the delegate's records at the moment of the call, so it serves both runs.
    const auto namesFound = [this] {
        QStringList names;
        for (const QVariantMap &item : std::as_const(delegate.records))
            names << item.value(QStringLiteral("FileName")).toString();
        return names;
    };
    // The first run, with the default read size, is the reference. Its order is whatever the tool
    // lists, so it is checked against the files sorted, while the second run must match it
    // unsorted.
    ASSERT_TRUE(searchFolder(data));
    const QStringList whole = namesFound();
    QStringList sorted = whole;
    sorted.sort();
    ASSERT_EQ(sorted, files);

    // searchFolder() clears the events but not the records, and without this the second run would
    // be compared with 24 names.
    delegate.records.clear();
    search.setListingReadBytes(16);
    search.setProcessTimingMsecs(60000);
    ASSERT_TRUE(searchFolder(data));
    EXPECT_EQ(namesFound(), whole);
    EXPECT_EQ(delegate.events.constLast(), QStringLiteral("finish"));
    // Twelve lines are short of a piece, so they must arrive as one batch. Handing on what each
    // 16-byte read completes would show up here as several smaller ones.
    EXPECT_EQ(delegate.events.filter(QStringLiteral("data ")), QStringList{QStringLiteral("data 12")})
        << qPrintable(delegate.events.join(QLatin1Char(',')));
}

TEST_F(RestoreSearchTest, SearchRunsAsTheProfileUserAndFindsTheFolderFiles)
{
    const QString data = root.home() + QStringLiteral("/data");
    // The second file lies in a subfolder, so the search has to go below the folder it was given.
    ASSERT_TRUE(root.upload({root.writeUserFile(data + QStringLiteral("/a.txt"), "a"),
                             root.writeUserFile(data + QStringLiteral("/in/b.txt"), "bb")}));
    ASSERT_TRUE(searchFolder(data));

    EXPECT_EQ(delegate.events.constFirst(), QStringLiteral("start"));
    EXPECT_EQ(delegate.events.constLast(), QStringLiteral("finish"));
    QStringList names;
    for (const QVariantMap &item : std::as_const(delegate.records))
        names << item.value(QStringLiteral("FileName")).toString();
    names.sort();
    EXPECT_EQ(names, (QStringList{data + QStringLiteral("/a.txt"), data + QStringLiteral("/in/b.txt")}));
    EXPECT_FALSE(QFileInfo::exists(search.searchWorkFolder() + QStringLiteral("ArgData.txt.pwd")))
        << "the password file goes with the run";
}

// A finished search is deleted later on the main queue; by then the next
// restore of the profile may have written its own secret files under the
// same names. Deleting the old search must leave them, or the next search
// reaches the tool without a password.
TEST_F(RestoreSearchTest, AFinishedSearchDeletedLateLeavesTheNextSearchsSecretFiles)
{
    const QString data = root.home() + QStringLiteral("/data");
    ASSERT_TRUE(root.upload({root.writeUserFile(data + QStringLiteral("/a.txt"), "a")}));
    // Created with new so that the test picks the moment of deletion, while the fixture's own
    // controller for the same user and work folder lives on.
    auto *earlier = new KavoraRestoreSearchController(user);
    configure(*earlier);
    ASSERT_TRUE(searchFolder(*earlier, data));
    ASSERT_EQ(delegate.events.constLast(), QStringLiteral("finish"));

    // Both controllers were configured alike, so this is also the path at which the earlier search
    // kept its password file.
    const QString nextSecret = search.searchWorkFolder() + QStringLiteral("ArgData.txt.pwd");
    // writeUserFile() returns the path it wrote, so the assertion confirms that the file is in
    // place before the deletion.
    ASSERT_EQ(root.writeUserFile(nextSecret, "next"), nextSecret);
    delete earlier;
    EXPECT_TRUE(QFileInfo::exists(nextSecret)) << "the earlier search took the next one's password file";
}

TEST_F(RestoreSearchTest, DeduplicatedAccountRetriesOnceWithTheRetryArguments)
{
    useDeduplication(true);
    user->setDeviceID(QString());
    // Work files of the first run stay: the second must not read them.
    root.setRetainWorkFiles(true);
    const QString data = root.home() + QStringLiteral("/data");
    ASSERT_TRUE(root.upload({root.writeUserFile(data + QStringLiteral("/a.txt"), "a")}));
    struct Case
    {
        const char *name;
        int faults;
        bool outputBefore;
        QString end;
        bool retried;
    };
    // With one fault the first run fails, the second runs with the retry arguments and finishes.
    // With two faults the second run fails as well and there is no third. In the last case records
    // have already come in, so the first error is final and the retry arguments stay off.
    for (const Case &item : {Case{"one retry error", 1, false, QStringLiteral("finish"), true},
                             Case{"two retry errors", 2, false, QStringLiteral("fail"), true},
                             Case{"after records arrived", 1, true, QStringLiteral("fail"), false}}) {
        root.setFaultPlan(QStringLiteral(R"([{"op": "search", "text": "kvstova error: failed to connect to storage.test: connection refused", "times": %1}])")
                              .arg(item.faults)
                              .toUtf8());
        QDir(root.storage() + QStringLiteral("/.standin-state")).removeRecursively();
        // A new controller for each case, because the retry flag and the output flag stay in the
        // controller after a run and would decide the next case.
        KavoraRestoreSearchController retrying(user);
        retrying.setDelegate(&delegate);
        retrying.setExecutorPath(RestoreTestRoot::stovaPath());
        KVSupportFileManager paths;
        paths.setKavoraUserName(QStringLiteral("alice"));
        paths.setProfileName(QStringLiteral("alice"));
        retrying.setMKVSupportFileManger(paths);
        retrying.setProcessTimingMsecs(20);
        // Puts the controller in the state it has after records arrived, without having to time an
        // error into the middle of a listing.
        retrying.setIsOutputReceived(item.outputBefore);
        // This test starts its searches without searchFolder(), so it clears the events itself.
        // The end of the previous case would otherwise satisfy the wait below.
        delegate.events.clear();
        retrying.setPathRoot(data + QLatin1Char('/'));
        retrying.startSearchWithProcessLib();
        ASSERT_TRUE(spinUntil([this] { return delegate.ended(); })) << item.name;
        EXPECT_EQ(delegate.events.constLast(), item.end) << item.name;
        // The retry flag doubles as the trace of whether a second run was made.
        EXPECT_EQ(retrying.shouldUseNewArguments(), item.retried) << item.name;
        if (item.end == QLatin1String("fail"))
            EXPECT_TRUE(delegate.failure.contains(QStringLiteral("connection refused"))) << item.name;
    }
}

TEST_F(RestoreSearchTest, ConnectionFailureOfAStorageAccountFailsTheSearchInsteadOfFindingNothing)
{
    const QString data = root.home() + QStringLiteral("/data");
    ASSERT_TRUE(root.upload({root.writeUserFile(data + QStringLiteral("/a.txt"), "a")}));
    // Ten refusals, more than one search with a retry could use up, so the connection does not
    // recover during the test.
    root.setFaultPlan(R"([{"op": "search", "error": "refused", "times": 10}])");
    // Passing here just means that the search ended. The checks below tell a failure from an empty
    // result.
    ASSERT_TRUE(searchFolder(data));

    EXPECT_EQ(delegate.events.constLast(), QStringLiteral("fail"));
    EXPECT_TRUE(delegate.failure.contains(QStringLiteral("connection refused"))) << delegate.failure.toStdString();
}

TEST_F(RestoreSearchTest, CancelEndsTheRunningSearchWithACancel)
{
    const QString data = root.home() + QStringLiteral("/data");
    ASSERT_TRUE(root.upload({root.writeUserFile(data + QStringLiteral("/a.txt"), "a")}));
    search.setPathRoot(data + QLatin1Char('/'));
    search.startSearchWithProcessLib();
    // Called before the event loop has spun, so the search is cancelled right after its start. The
    // cancel event may come later, hence the wait.
    search.cancelSearch();
    ASSERT_TRUE(spinUntil([this] { return delegate.ended(); }));
    EXPECT_EQ(delegate.events.constLast(), QStringLiteral("cancel"));
}

// A listing past its bound (she grew the search's output in her folder) fails
// the search with the reason, for either kind of account: before, the text
// was taken for a file's error, or as lines of the listing, and the search
// ended as found.
TEST_F(RestoreSearchTest, AListingPastItsBoundFailsTheSearchWithTheReason)
{
    // The text is taken from the process library itself rather than spelled out, so the test keeps
    // matching if the wording changes there.
    const QString refusal = KavoraProcessLib::fileRefusal(search.searchWorkFolder() + QStringLiteral("OutData.txt"),
                                                          InputBounds::kMaxListingBytes);
    for (const bool storage : {true, false}) {
        KavoraRestoreSearchController controller{user};
        configure(controller);
        controller.setIsStova(storage);
        delegate.events.clear();
        controller.getError(refusal, nullptr);
        // Comparing the whole list rules out a "finish" or a batch of records next to the failure.
        EXPECT_EQ(delegate.events, QStringList{QStringLiteral("fail")}) << storage;
        EXPECT_EQ(delegate.failure, refusal) << storage;
    }
}

namespace {
// Resident memory of this process in KB, read from the VmRSS line of the Linux status file. A line
// such as "VmRSS: 5120 kB" loses its label, is trimmed and split at the blank, giving 5120. The
// result is -1 if the file cannot be opened or has no such line.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
} // namespace

// A listing without line feeds reaches the search as lines of the runner's
// longest cut (1 Mi characters): they are left out as they come, not held
// until a piece is full, and the lines around them still arrive.
TEST_F(RestoreSearchTest, ALineLongerThanAnyListingLineIsLeftOutNotHeld)
{
    // 1 << 20 is 1,048,576 characters, and a QString takes two bytes for each, so one line is
    // about 2 MiB. Holding all 300 would take about 600 MiB, far above the 64 MiB allowed below.
    const QString line = QString(1 << 20, QLatin1Char('x')) + QLatin1Char('\n');
    const qint64 before = residentKb();
    // Stops the test if the memory could not be read, since a difference from -1 would say
    // nothing.
    ASSERT_GT(before, 0);
    for (int i = 0; i < 300; ++i)
        search.updateProgress(line, nullptr);
    EXPECT_LT(residentKb() - before, 64 * 1024) << "KB held for 300 lines";
    EXPECT_TRUE(delegate.events.isEmpty());

    // A line at the limit is a listing's; one character more is not.
    const QString head = QStringLiteral("[2024-01-01 10:00:00][12][1][0][/d/");
    // Builds a line of exactly the given length: the filler is the size less the head and less one
    // for the closing bracket.
    const auto lineOf = [&](qsizetype size) {
        return head + QString(size - head.size() - 1, QLatin1Char('n')) + QLatin1Char(']');
    };
    const QString kept = lineOf(KavoraRestoreSearchController::kMaxListingLineChars);
    // The line that is too long comes first, so its removal must not take the valid line behind it
    // along.
    search.updateProgress(lineOf(KavoraRestoreSearchController::kMaxListingLineChars + 1) + QLatin1Char('\n') + kept
                              + QLatin1Char('\n'),
                          nullptr);
    search.processFinishedOfEngine(nullptr);
    EXPECT_EQ(delegate.events, (QStringList{QStringLiteral("data 1"), QStringLiteral("finish")}));
    ASSERT_EQ(delegate.records.size(), 1);
    // Three characters before the end of the head is where "/d/" begins, and chopping one removes
    // the closing bracket. What is left is the full name, which shows that a line at the limit is
    // not shortened.
    EXPECT_EQ(delegate.records.at(0).value(QStringLiteral("FileName")).toString(), kept.mid(head.size() - 3).chopped(1));
}
