// The application's two-engine transfer of an older account's files
// without a server: the client's progress lines become the progress records
// (one line in three sent, every file's last at once, the percentage
// against an assumed total when none is known, the rates' ring of ten), the
// elapsed time reads as hours, minutes and seconds, the client's error
// lines give their reasons, the command line keeps the password off it and
// refuses an account value that could be read as an option, and a restore
// of files is dealt into lists for both engines.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/KeptAsideNames.h"
#include "tests/Support/TestFiles.h"
#include "tests/Support/TestProcesses.h"
#include "Kavora/Search/KVRBackupManager.h"
#include "Kavora/Search/KVRRestoreSessionLog.h"
#include "Kavora/Search/KVRTransferProgress.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/Utility/KVRestoreKeptAsideRecord.h"
#include "Kavora/Search/SearchViewController.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A client's progress line for a file: size, offset, bytes moved so far,
// total, cumulative skip, percent, rate, remaining time, type and name.
QString progressLine(qint64 size, qint64 moved, int percent, const char *rate, const char *type, const char *name)
{
    const auto number = [](qint64 value) { return QStringLiteral("[%1]").arg(value, 15); };
    return number(size) + number(size) + number(moved) + number(size) + number(0)
           + QStringLiteral("[%1][%2][00:00:00][%3][%4]").arg(percent, 7).arg(QLatin1String(rate), 11).arg(QLatin1String(type), QLatin1String(name));
}

// The ends of an operation its delegate is told, and the end of its lists
// (their bytes), each in the order told.
struct Ends : KVRBackupRestoreHandlerProtocol
{
    int started = 0, finished = 0;
    QStringList failures;
    QList<qint64> listed;
    QStringList order;
    void operationDidStart(KVRBackupManager *) override { ++started, order << "start"; }
    void operationDidFinishFileListGeneration(qint64 bytes) override { listed << bytes, order << "lists"; }
    void operationDidFinishSuccessfully(KVRBackupManager *) override { ++finished, order << "end"; }
    void operationDidFailWithError(const QString &text, KVRBackupManager *) override { failures << text, order << "end"; }
};

} // namespace

TEST(TwoEngineTransfer, ProgressLinesBecomeRecordsOneInThreeAndEveryFilesEnd)
{
    KVRTransferProgress progress;
    // Three lines of a file on its way: the first is sent, the next two wait.
    QStringList moving;
    for (int percent : {10, 40, 70})
        moving << progressLine(1000, percent * 10, percent, "1.00kB/s", "FULL", "Docs/a.txt");
    QList<QVariantMap> sent = progress.takeOutput(moving.join(QLatin1Char('\n')), 0, 4000, 2, true);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value("filename").toString(), QStringLiteral("/Docs/a.txt"));
    EXPECT_EQ(sent.first().value("tansferMode").toString(), QStringLiteral("[Full Restore]"));
    EXPECT_EQ(sent.first().value("fileTransferedStatus").toString(), QStringLiteral("Inprogress"));
    EXPECT_EQ(sent.first().value("totalFileCount").toString(), QStringLiteral("2"));
    EXPECT_EQ(sent.first().value("speed").toString(), QStringLiteral("%1/s").arg(TRUtility::formatedFileSizeInBits(0)))
        << "the average is of the rates before the line's own";

    // The file's last line goes at once and counts the file as restored.
    sent = progress.takeOutput(progressLine(1000, 1000, 100, "2.00kB/s", "FULL", "Docs/a.txt"), 0, 4000, 2, true);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value("fileTransferedStatus").toString(), QStringLiteral("Done"));
    EXPECT_EQ(sent.first().value("percentage").toString(), QStringLiteral("25"));
    EXPECT_EQ(sent.first().value("transferSpeed").toString(),
              QStringLiteral("%1 out of %2").arg(TRUtility::formatedFileSizeAsString(1000), TRUtility::formatedFileSizeAsString(4000)));
    EXPECT_EQ(progress.successCount(), 1);
    EXPECT_EQ(progress.lastFile(), QStringLiteral("/Docs/a.txt"));

    // A file already in sync is done without being moved; short lines,
    // lines that do not parse and "(null)" names change nothing.
    sent = progress.takeOutput(progressLine(500, 500, 100, "0.00kB/s", "FILE IN SYNC", "Docs/b.txt") + QStringLiteral("\nshort\n")
                                   + progressLine(1, 1, 100, "0.00kB/s", "FULL", "(null)"),
                               1, 4000, 2, true);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value("tansferMode").toString(), QStringLiteral("[Sync File]"));
    EXPECT_EQ(progress.syncedCount(), 1);
    EXPECT_EQ(progress.successCount(), 1) << "a file in sync is no file restored";
}

// A file an engine moved in full is that engine's alone; its lines sent
// again (the engine retried on the same list) neither reset the engine's
// session bytes nor count the bytes twice.
TEST(TwoEngineTransfer, AFileMovedByOneEngineIsInThatEnginesListOnlyAndCountedOnce)
{
    KVRTransferProgress progress;
    progress.takeOutput(progressLine(1000, 1000, 100, "2.00kB/s", "FULL", "Docs/a.txt"), 0, 4000, 2, true);
    EXPECT_TRUE(progress.containsFileInBackupFileLists(QStringLiteral("/Docs/a.txt"), 0));
    EXPECT_FALSE(progress.containsFileInBackupFileLists(QStringLiteral("/Docs/a.txt"), 1));
    EXPECT_FALSE(progress.containsFileInBackupFileLists(QStringLiteral("/Docs/b.txt"), 0));
    EXPECT_EQ(progress.transferredBytes(), 1000);
    // The retried run starts over with the file, its own counters at 0.
    progress.takeOutput(progressLine(1000, 0, 0, "2.00kB/s", "FULL", "Docs/a.txt"), 0, 4000, 2, true);
    EXPECT_EQ(progress.transferredBytes(), 1000) << "the moved file's bytes stay counted once";
    progress.takeOutput(progressLine(1000, 1000, 100, "2.00kB/s", "FULL", "Docs/a.txt"), 1, 4000, 2, true);
    EXPECT_TRUE(progress.containsFileInBackupFileLists(QStringLiteral("/Docs/a.txt"), 1));
}

TEST(TwoEngineTransfer, APercentageWithoutATotalIsOfTheAssumedOneAndTheRatesKeepTen)
{
    KVRTransferProgress progress;
    QList<QVariantMap> sent = progress.takeOutput(progressLine(1053741824 / 2, 1053741824 / 2, 100, "1.00kB/s", "FULL", "big"), 0, 0, 1, true);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value("percentage").toString(), QStringLiteral("50"));
    EXPECT_EQ(sent.first().value("totalsize").toString(), TRUtility::formatedFileSizeAsString(qint64(1053741824)));
    // Ten rates of 1 kB/s, then ten of 3 kB/s replace them one by one.
    KVRTransferProgress rates;
    for (int i = 0; i < 10; ++i)
        rates.takeOutput(progressLine(10, 1, 10, "1.00kB/s", "FULL", "x"), 0, 100, 1, true);
    EXPECT_DOUBLE_EQ(rates.averageRate(), 1024.0);
    for (int i = 0; i < 5; ++i)
        rates.takeOutput(progressLine(10, 1, 10, "3.00kB/s", "FULL", "x"), 0, 100, 1, true);
    EXPECT_DOUBLE_EQ(rates.averageRate(), 2048.0);
    for (int i = 0; i < 5; ++i)
        rates.takeOutput(progressLine(10, 1, 10, "3.00kB/s", "FULL", "x"), 0, 100, 1, true);
    EXPECT_DOUBLE_EQ(rates.averageRate(), 3072.0);
}

TEST(TwoEngineTransfer, ElapsedTimeAndTheReasonsOfTheClientsErrorLines)
{
    EXPECT_EQ(KVDisplayFormat::duration(3725), QStringLiteral("01:02:05"));
    EXPECT_EQ(KVDisplayFormat::duration(0), QStringLiteral("00:00:00"));
    const struct
    {
        const char *line;
        const char *reason;
    } cases[] = {{"rsync: write failed: NO SPACE LEFT ON DEVICE (28)", "Reason: Not enough free space on device"},
                 {"rsync: open \"/x\" failed: Permission denied (13)", "Reason: permission denied"},
                 {"@ERROR: password mismatch", "Error: Password Mismatch"},
                 {"error in file write", "Reason: error in file write"},
                 {"link_stat \"/a\" failed: No such file or directory (2)", "Reason : No such file or directory"},
                 {"something else entirely", "something else entirely"}};
    for (const auto &c : cases)
        EXPECT_EQ(KVRBackupManager::getErrorDescription(QString::fromUtf8(c.line)), QString::fromUtf8(c.reason)) << c.line;
    EXPECT_TRUE(KVRBackupManager::isRetryableError(QStringLiteral("rsync: failed to connect to 127.0.0.9: Connection refused")));
    EXPECT_FALSE(KVRBackupManager::isRetryableError(QStringLiteral("@ERROR: auth failed on module travine")));
    EXPECT_FALSE(KVRBackupManager::isRetryableError(QString()));
}

TEST(TwoEngineTransfer, ARestoreDealsItsFilesIntoListsAndKeepsThePasswordOffTheCommandLine)
{
    const QTemporaryDir folder;
    const QString operation = folder.filePath(QStringLiteral("op"));
    const QString into = folder.filePath(QStringLiteral("into"));
    QDir().mkpath(operation);
    QDir().mkpath(into);
    const QVariantMap user{{QStringLiteral("KavoraUsername"), QStringLiteral("Acc")},
                           {QStringLiteral("serverName"), QStringLiteral("127.0.0.9")},
                           {QStringLiteral("KavoraPassword"), QStringLiteral("secret-word")}};
    KVRBackupManager manager(user);
    manager.setOperationFolder(operation);
    manager.setBackupSourceFolder(into);
    QString refusal;
    manager.setTravineExecutorPath(folder.filePath(QStringLiteral("missing-client")));
    manager.setFileFolderSetForOperation({QVariantMap{{"FileName", "/mac/a.txt"}, {"FileType", "File"}, {"fileSize", "3"}}});
    EXPECT_FALSE(manager.startRestore(&refusal));
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("The transfer client"))) << qPrintable(refusal);
    EXPECT_FALSE(manager.isRunning());

    // The client: a program that ends at once without a word.
    manager.setTravineExecutorPath(QStringLiteral("/bin/true"));
    manager.setFileFolderSetForOperation({QVariantMap{{"FileName", "/mac/../etc/passwd"}, {"FileType", "File"}}});
    EXPECT_FALSE(manager.startRestore(&refusal));
    EXPECT_TRUE(refusal.contains(QStringLiteral("cannot be restored safely"))) << qPrintable(refusal);

    QVariantList items;
    for (int i = 0; i < 1901; ++i)
        items << QVariantMap{{"FileName", QStringLiteral("/mac/f%1.txt").arg(i)}, {"FileType", "File"}, {"fileSize", "1"}};
    manager.setFileFolderSetForOperation(items << QVariantMap{{"FileName", "/mac/folder"}, {"FileType", "Folder"}});
    EXPECT_FALSE(manager.startRestore(&refusal)) << "a folder's files are found by a search";
    EXPECT_TRUE(refusal.contains(QStringLiteral("search"))) << qPrintable(refusal);
    items.removeLast();
    manager.setFileFolderSetForOperation(items);
    Ends ends;
    manager.setDelegate(&ends);
    ASSERT_TRUE(manager.startRestore(&refusal)) << qPrintable(refusal);
    EXPECT_EQ(ends.started, 1);
    // Both engines hold a list; the third waits for the first to finish.
    const QStringList waiting = QDir(operation).entryList({QStringLiteral("List_*.txt")}, QDir::Files);
    EXPECT_EQ(waiting.size(), 1) << qPrintable(waiting.join(' '));
    for (const char *list : {"SourceA.txt", "SourceB.txt"})
        EXPECT_TRUE(QFileInfo::exists(operation + QLatin1Char('/') + QLatin1String(list))) << list;
    QFile first(operation + QStringLiteral("/SourceA.txt"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll().count('\n'), KVRBackupManager::kListSize) << "the first full list";
    const QStringList arguments = manager.restoreArguments(0, &refusal);
    EXPECT_EQ(arguments.mid(arguments.size() - 2),
              (QStringList{QStringLiteral("acc@127.0.0.9::travine/"), into}));
    EXPECT_TRUE(arguments.contains(QStringLiteral("--port=65368")));
    EXPECT_TRUE(arguments.contains(QStringLiteral("--files-from=") + operation + QStringLiteral("/SourceA.txt")));
    EXPECT_FALSE(arguments.join(QLatin1Char(' ')).contains(QStringLiteral("secret-word"))) << "the password stays in the environment";
    ASSERT_TRUE(spinUntil([&] { return !manager.isRunning(); }, 20000));
    EXPECT_EQ(ends.finished, 1) << "one end of the operation for its three lists";
    EXPECT_EQ(ends.listed, QList<qint64>{1901}) << "the lists of named files are written at the start";
    EXPECT_EQ(ends.order, (QStringList{"start", "lists", "end"}));

    KVRBackupManager odd(QVariantMap{{"KavoraUsername", "--rsh=evil"}, {"serverName", "127.0.0.9"}});
    EXPECT_TRUE(odd.restoreArguments(0, &refusal).isEmpty());
    EXPECT_FALSE(refusal.isEmpty());
    KVRBackupManager remote(QVariantMap{{"KavoraUsername", "acc"}, {"serverName", "host::other"}});
    EXPECT_TRUE(remote.restoreArguments(0, &refusal).isEmpty());
}

// A client that cannot connect is tried again, each engine at most ten
// times, and the restore then ends once as failed with the connection's
// text; a client that ends badly without a word fails the restore too,
// never reported as done.
TEST(TwoEngineTransfer, AnEngineThatCannotConnectIsRetriedTenTimesThenTheRestoreFailsOnce)
{
    const QTemporaryDir folder;
    const QString operation = folder.filePath(QStringLiteral("op"));
    QDir().mkpath(operation);
    const QVariantMap user{{QStringLiteral("KavoraUsername"), QStringLiteral("acc")}, {QStringLiteral("serverName"), QStringLiteral("127.0.0.9")}};
    const QVariantList two{QVariantMap{{"FileName", "/mac/a"}, {"FileType", "File"}}, QVariantMap{{"FileName", "/mac/b"}, {"FileType", "File"}}};
    {
        Ends ends;
        KVRBackupManager manager(user);
        manager.setDelegate(&ends);
        manager.setOperationFolder(operation);
        manager.setBackupSourceFolder(folder.path());
        manager.setTravineExecutorPath(QStringLiteral(FAILING_CLIENT_PROGRAM));
        manager.setFileFolderSetForOperation(two);
        manager.setRetryDelays(5, 5);
        QString refusal;
        ASSERT_TRUE(manager.startRestore(&refusal)) << qPrintable(refusal);
        ASSERT_TRUE(spinUntil([&] { return !manager.isRunning(); }, 60000));
        EXPECT_EQ(ends.failures, QStringList{QStringLiteral(
                                     "Unable to continue the operation. Reason: Connection Failed. Unable to connect to the server. Try later")});
        EXPECT_EQ(ends.finished, 0);
        EXPECT_EQ(manager.failureCount(), 2) << "both lists' files are not restored";
        EXPECT_TRUE(manager.engineErrors().contains(QStringLiteral("Connection Failed"))) << qPrintable(manager.engineErrors());
        EXPECT_TRUE(manager.sessionLogLines().contains(QStringLiteral(
            "Unable to continue the operation. Reason: Connection Failed. Unable to connect to the server. Try later")));
    }
    {
        Ends ends;
        KVRBackupManager manager(user);
        manager.setDelegate(&ends);
        manager.setOperationFolder(operation);
        manager.setBackupSourceFolder(folder.path());
        manager.setTravineExecutorPath(QStringLiteral("/bin/false"));
        manager.setFileFolderSetForOperation(two);
        ASSERT_TRUE(manager.startRestore());
        ASSERT_TRUE(spinUntil([&] { return !manager.isRunning(); }, 20000));
        EXPECT_EQ(ends.failures, QStringList{QStringLiteral("Sync down completed**")}) << "failed items, told once";
        EXPECT_EQ(ends.finished, 0);
        EXPECT_TRUE(manager.engineErrors().contains(QStringLiteral("status 1"))) << qPrintable(manager.engineErrors());
    }
}

// A retry runs only the engine that lost its connection, on the very list
// it failed; the other engine's list is not sent again, and the restore
// that then gets through ends once as done.
TEST(TwoEngineTransfer, ARetrySendsOnlyTheFailedEnginesListAgain)
{
    const QTemporaryDir folder;
    const QString operation = folder.filePath(QStringLiteral("op"));
    QDir().mkpath(operation);
    // The client logs the list of each run; the first run of the list that
    // names "mac/a" cannot connect.
    const QString runs = folder.filePath(QStringLiteral("runs.log"));
    const QString client = folder.filePath(QStringLiteral("client.sh"));
    TestFiles::writeScript(client, QStringLiteral("for a in \"$@\"; do case \"$a\" in --files-from=*) list=${a#--files-from=};; "
                                         "--errlog-from=*) err=${a#--errlog-from=};; esac; done\n"
                                         "echo \"run $(tr '\\n' ' ' < \"$list\")\" >> '%1'\n"
                                         "if grep -qx mac/a \"$list\" && [ ! -e '%1.failed' ]; then : > '%1.failed'; "
                                         "echo 'rsync: failed to connect to 127.0.0.9: Connection refused (111)' >> \"$err\"; exit 10; fi\n")
                                  .arg(runs)
                                  .toUtf8());
    Ends ends;
    KVRBackupManager manager(QVariantMap{{"KavoraUsername", "acc"}, {"serverName", "127.0.0.9"}});
    manager.setDelegate(&ends);
    manager.setOperationFolder(operation);
    manager.setBackupSourceFolder(folder.path());
    manager.setTravineExecutorPath(client);
    manager.setFileFolderSetForOperation({QVariantMap{{"FileName", "/mac/a"}, {"FileType", "File"}},
                                          QVariantMap{{"FileName", "/mac/b"}, {"FileType", "File"}}});
    manager.setRetryDelays(5, 5);
    QString refusal;
    ASSERT_TRUE(manager.startRestore(&refusal)) << qPrintable(refusal);
    ASSERT_TRUE(spinUntil([&] { return !manager.isRunning(); }, 20000));
    EXPECT_TRUE(ends.failures.isEmpty()) << qPrintable(ends.failures.join(' '));
    EXPECT_EQ(ends.finished, 1);
    const auto runsLogged = [&runs] {
        QStringList lines = QString::fromUtf8(TestFiles::read(runs)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString &line : lines)
            line = line.trimmed();
        lines.sort();
        return lines.join(QStringLiteral(" | ")).toStdString();
    };
    EXPECT_EQ(runsLogged(), "run mac/a | run mac/a | run mac/b");
    // Asked directly with no retry waiting, an engine does not run again:
    // a client started would have logged its run by now.
    manager.RetryEnginOne();
    manager.RetryEnginTwo();
    spinUntil([] { return false; }, 1000);
    EXPECT_EQ(runsLogged(), "run mac/a | run mac/a | run mac/b");
}

// The application's own manager serves an older account's files and
// folders on the direct road; the tunnel, a drive's hits and other accounts
// are the daemon's.
TEST(TwoEngineTransfer, OnlyAnOlderAccountsItemsOnTheDirectRoadGoThroughTheOwnManager)
{
    const QVariantList files{QVariantMap{{"FileName", "/a"}, {"FileType", "File"}}};
    const QVariantList withFolder{QVariantMap{{"FileName", "/a"}, {"FileType", "File"}}, QVariantMap{{"FileName", "/b"}, {"FileType", "Folder"}}};
    EXPECT_TRUE(SearchViewController::restoresThroughOwnManager(true, false, files));
    EXPECT_FALSE(SearchViewController::restoresThroughOwnManager(true, true, files));
    EXPECT_FALSE(SearchViewController::restoresThroughOwnManager(false, false, files));
    EXPECT_TRUE(SearchViewController::restoresThroughOwnManager(true, false, withFolder));
    EXPECT_FALSE(SearchViewController::restoresThroughOwnManager(true, true, withFolder));
    EXPECT_FALSE(SearchViewController::restoresThroughOwnManager(true, false, files, true)) << "a drive's hits come from the drive";
    EXPECT_FALSE(SearchViewController::restoresThroughOwnManager(true, false, {}));
}

// A restore's folders are searched one after the other by the daemon (every
// file below, a page after a full one continuing after its last hit), their
// files dealt onto lists that the engines take while the next folder is
// searched; a folder without files and an unsafe name are named at the end,
// the unsafe one as not restored. Answers of other searches are not theirs.
TEST(TwoEngineTransfer, ARestoresFoldersAreSearchedPageByPageAndTheirFilesListed)
{
    const QTemporaryDir folder;
    const QString operation = folder.filePath(QStringLiteral("op"));
    const QString into = folder.filePath(QStringLiteral("into"));
    QDir().mkpath(operation);
    QDir().mkpath(into);
    KVRBackupManager manager(QVariantMap{{"KavoraUsername", "acc"}, {"serverName", "127.0.0.9"}, {"KavoraPassword", "pw"}});
    manager.setOperationFolder(operation);
    manager.setBackupSourceFolder(into);
    manager.setTravineExecutorPath(QStringLiteral("/bin/true"));
    QList<QVariantMap> asked;
    manager.setSearchRoad([&asked](const QVariantMap &message) { asked << message.value("data").toMap(); });
    manager.setFileFolderSetForOperation({QVariantMap{{"FileName", "/mac/one.txt"}, {"FileType", "File"}, {"fileSize", "4"}},
                                          QVariantMap{{"FileName", "/mac/full"}, {"FileType", "Folder"}},
                                          QVariantMap{{"FileName", "/mac/empty"}, {"FileType", "Folder"}}});
    Ends ends;
    manager.setDelegate(&ends);
    QString refusal;
    ASSERT_TRUE(manager.startRestore(&refusal)) << qPrintable(refusal);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).value("Root").toString(), QStringLiteral("/mac/full"));
    EXPECT_EQ(asked.at(0).value("SearchKey").toString(), QStringLiteral("*"));
    EXPECT_EQ(asked.at(0).value("RowId").toLongLong(), 0);
    const auto answer = [](const QVariantMap &request, const QVariantList &hits) {
        return QVariantMap{{"SearchId", request.value("SearchId")}, {"Status", "Success"}, {"Hits", hits}};
    };
    // Another search's answer: dropped.
    manager.didReceiveOlderAccountPage({{"SearchId", asked.at(0).value("SearchId").toInt() + 100}, {"Status", "Success"}});
    QVariantList page;
    for (int i = 0; i < KVRBackupManager::kListSize + 49; ++i)
        page << QVariantMap{{"FileName", QStringLiteral("/mac/full/f%1").arg(i)}, {"FileSize", "1"}, {"RefId", QString::number(i + 1)}};
    page << QVariantMap{{"FileName", "/mac/full/sub/"}, {"FileType", "D"}, {"RefId", "1000"}};
    ASSERT_EQ(page.size(), 1000);
    manager.didReceiveOlderAccountPage(answer(asked.at(0), page));
    EXPECT_TRUE(manager.isRunning()) << "the next page is still to come";
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.at(1).value("Root").toString(), QStringLiteral("/mac/full"));
    EXPECT_EQ(asked.at(1).value("RowId").toLongLong(), 1000) << "after the full page's last hit";
    manager.didReceiveOlderAccountPage(answer(asked.at(1), {QVariantMap{{"FileName", "/mac/full/sub/last"}, {"RefId", "1001"}},
                                                            QVariantMap{{"FileName", "/mac/full/../x"}, {"RefId", "1002"}}}));
    ASSERT_TRUE(spinUntil([&] { return asked.size() == 3; }, 5000));
    EXPECT_EQ(asked.at(2).value("Root").toString(), QStringLiteral("/mac/empty"));
    EXPECT_TRUE(ends.listed.isEmpty()) << "a folder is still to be searched";
    manager.didReceiveOlderAccountPage(answer(asked.at(2), {}));
    ASSERT_TRUE(spinUntil([&] { return !manager.isRunning(); }, 20000));
    EXPECT_EQ(ends.listed, QList<qint64>{4 + KVRBackupManager::kListSize + 49}) << "once, with the bytes of every file found";
    EXPECT_EQ(ends.order, (QStringList{"start", "lists", "end"}));
    EXPECT_EQ(ends.finished, 0);
    EXPECT_EQ(ends.failures, QStringList{QStringLiteral("Sync down completed**")}) << "one end, with an item not restored";
    EXPECT_EQ(manager.failureCount(), 1);
    EXPECT_TRUE(manager.engineErrors().contains(QStringLiteral("Empty Folder encountered: mac/empty"))) << qPrintable(manager.engineErrors());
    EXPECT_TRUE(manager.engineErrors().contains(QStringLiteral("1 file name(s) could not be restored safely"))) << qPrintable(manager.engineErrors());
    EXPECT_EQ(manager.sessionLogLines(), (QStringList{QStringLiteral("Empty Folder encountered: mac/empty"),
                                                      QStringLiteral("1 file name(s) could not be restored safely.")}));
}

// A client's line about a file it could not restore becomes the session
// log's reason for the user, with the client's own words beside it; the
// log and its summary are the user's own, and the log page's record names
// the log and the counts.
TEST(TwoEngineTransfer, AFilesFailureGoesIntoTheRestoresSessionLogWithItsReason)
{
    const QTemporaryDir folder;
    const QString operation = folder.filePath(QStringLiteral("op"));
    QDir().mkpath(operation);
    const QString client = folder.filePath(QStringLiteral("client"));
    TestFiles::writeScript(client, "for a in \"$@\"; do case \"$a\" in --errlog-from=*) f=\"${a#--errlog-from=}\";; esac; done\n"
                                   "echo 'rsync: link_stat \"/mac/a\" (in travine) failed: No such file or directory (2)' > \"$f\"\nexit 23\n");
    KVRBackupManager manager(QVariantMap{{"KavoraUsername", "acc"}, {"serverName", "127.0.0.9"}});
    manager.setOperationFolder(operation);
    manager.setBackupSourceFolder(folder.path());
    manager.setTravineExecutorPath(client);
    manager.setFileFolderSetForOperation({QVariantMap{{"FileName", "/mac/a"}, {"FileType", "File"}}});
    QString refusal;
    ASSERT_TRUE(manager.startRestore(&refusal)) << qPrintable(refusal);
    ASSERT_TRUE(spinUntil([&] { return !manager.isRunning(); }, 20000));
    EXPECT_EQ(manager.failureCount(), 1);
    ASSERT_EQ(manager.sessionLogLines().size(), 1) << qPrintable(manager.sessionLogLines().join('\n'));
    EXPECT_EQ(manager.sessionLogLines().first(),
              QStringLiteral("Reason : No such file or directory (rsync: link_stat \"/mac/a\" (in travine) failed: No such file or directory (2))"));
    EXPECT_TRUE(manager.startTime().isValid());

    KVRRestoreSessionLog::Summary summary{manager.startTime(), manager.startTime().addSecs(5), manager.filesConsidered(), 0, 1,
                                          QStringLiteral("/home/a/Back"), QStringLiteral("The restore ended with 1 file(s) not restored"), false};
    QString error;
    const QString log = KVRRestoreSessionLog::write(folder.filePath(QStringLiteral("Sessions")), summary, manager.sessionLogLines(), &error);
    ASSERT_FALSE(log.isEmpty()) << qPrintable(error);
    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(text.startsWith(KVRRestoreSessionLog::summaryText(summary))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Files considered for restore: 1\nFiles restored: 0\nFiles not restored: 1\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(manager.sessionLogLines().first()));
    EXPECT_EQ(written.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    EXPECT_TRUE(QFileInfo::exists(log + QStringLiteral(".summary")));
    const QVariantMap record = KVRRestoreSessionLog::recordDetails(summary, log);
    EXPECT_EQ(record.value("opType").toString(), QStringLiteral("Restore"));
    EXPECT_EQ(record.value("status").toString(), QStringLiteral("Failure"));
    EXPECT_EQ(record.value("FailureCount").toString(), QStringLiteral("1"));
    EXPECT_EQ(record.value("logFilePath").toString(), log);
}

namespace {

// A restore folder with its "mac" folder, an operation folder and a client:
// every line of the client's list becomes "from the server" below the
// destination, its last argument, written under a name of its own and
// renamed into place, as rsync does.
struct OverwritingClient
{
    QTemporaryDir folder;
    QString operation = folder.filePath(QStringLiteral("op"));
    QString into = folder.filePath(QStringLiteral("into"));
    QString client = folder.filePath(QStringLiteral("client"));
    // What the records of kept-aside folders held when the client ran.
    QString recordsSeen = folder.filePath(QStringLiteral("records-seen"));
    bool made = false;
    explicit OverwritingClient(const QString &recordsFolder = {})
    {
        const QByteArray look = recordsFolder.isEmpty() ? QByteArray()
                                                        : "cat \"" + QFile::encodeName(recordsFolder) + "\"/*.txt > \""
                                                              + QFile::encodeName(recordsSeen) + "\" 2>/dev/null\n";
        made = QDir().mkpath(operation) && QDir().mkpath(into + QStringLiteral("/mac"))
               && !TestFiles::writeScript(client,
                                          "for a; do case \"$a\" in --files-from=*) list=\"${a#--files-from=}\";; esac; to=\"$a\"; done\n"
                                              + look
                                              + "while IFS= read -r line; do printf 'from the server' > \"$to/$line.part\" && mv "
                                                "\"$to/$line.part\" \"$to/$line\"; done < \"$list\"\n")
                       .isEmpty();
    }
};

} // namespace

// The client writes each listed file over whatever stands at its place, as
// the rsync-style client does: a file there that the user changed stays
// under its name and the restored copy comes beside it; one whose bytes are
// the restored ones stays as it is, and no second name is left behind.
TEST(TwoEngineTransfer, ARestoreOverAFileTheUserChangedKeepsItAndPutsTheCopyBeside)
{
    const OverwritingClient fixture;
    ASSERT_TRUE(fixture.made);
    const QString &into = fixture.into;
    const QString &operation = fixture.operation;
    const QString &client = fixture.client;
    TestFiles::write(into + QStringLiteral("/mac/edited.txt"), "the user's edit");
    TestFiles::write(into + QStringLiteral("/mac/same.txt"), "from the server");

    KVRBackupManager manager(QVariantMap{{"KavoraUsername", "acc"}, {"serverName", "127.0.0.9"}});
    manager.setOperationFolder(operation);
    manager.setBackupSourceFolder(into);
    manager.setTravineExecutorPath(client);
    manager.setFileFolderSetForOperation({QVariantMap{{"FileName", "/mac/edited.txt"}, {"FileType", "File"}},
                                          QVariantMap{{"FileName", "/mac/same.txt"}, {"FileType", "File"}},
                                          QVariantMap{{"FileName", "/mac/new.txt"}, {"FileType", "File"}}});
    QString refusal;
    ASSERT_TRUE(manager.startRestore(&refusal)) << qPrintable(refusal);
    ASSERT_TRUE(spinUntil([&] { return !manager.isRunning(); }, 20000));

    const QDir mac(into + QStringLiteral("/mac"));
    const auto content = [&](const QString &name) { return TestFiles::readOrMissing(mac.filePath(name)); };
    EXPECT_EQ(content(QStringLiteral("edited.txt")), QByteArray("the user's edit")) << "the edit was written over";
    const QStringList beside = mac.entryList({QStringLiteral("edited (restored *).txt")}, QDir::Files);
    ASSERT_EQ(beside.size(), 1) << qPrintable(mac.entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')));
    EXPECT_EQ(content(beside.constFirst()), QByteArray("from the server"));
    EXPECT_EQ(content(QStringLiteral("same.txt")), QByteArray("from the server"));
    EXPECT_EQ(content(QStringLiteral("new.txt")), QByteArray("from the server"));
    EXPECT_EQ(mac.entryList(QDir::Files | QDir::Hidden).size(), 4) << qPrintable(mac.entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')));
}

// The application died during its own restore, with the user's files kept
// aside under their second names: its next restore into the folder puts them
// back before keeping anything aside, so none stays hidden there. The run
// writes its folder down before its client starts (what the next start of
// the application settles, should this run die too) and drops the record
// once it settled.
TEST(TwoEngineTransfer, ARestoreAfterOneTheApplicationDiedInPutsBackWhatThatOneKeptAside)
{
    const AppTestEnvironment environment;
    const QString records = KVRestoreKeptAsideRecord::folderIn(KVAppUser::homeFolder());
    ASSERT_TRUE(records.startsWith(environment.home())) << qPrintable(records);
    const OverwritingClient fixture(records);
    ASSERT_TRUE(fixture.made);
    const QDir mac(fixture.into + QStringLiteral("/mac"));
    const auto write = [&](const QString &name, const QByteArray &content) { TestFiles::write(mac.filePath(name), content); };
    const auto content = [&](const QString &name) { return TestFiles::readOrMissing(mac.filePath(name)); };
    const pid_t dead = TestProcesses::endedPid();
    ASSERT_GT(dead, 0);
    const auto second = [&](const char *name) { return keptAsideFileName(QLatin1String(name), dead); };
    // Moved aside (no hard link there) and not written back: the only copy.
    write(second("moved.txt"), "the user's only copy");
    // Kept aside by a second name of the file that still stands there.
    write(QStringLiteral("linked.txt"), "the user's work");
    ASSERT_EQ(::link(QFile::encodeName(mac.filePath(QStringLiteral("linked.txt"))).constData(),
                     QFile::encodeName(mac.filePath(second("linked.txt"))).constData()),
              0);
    write(QStringLiteral("edited.txt"), "the user's edit");

    KVRBackupManager manager(QVariantMap{{"KavoraUsername", "acc"}, {"serverName", "127.0.0.9"}});
    manager.setOperationFolder(fixture.operation);
    manager.setBackupSourceFolder(fixture.into);
    manager.setTravineExecutorPath(fixture.client);
    manager.setFileFolderSetForOperation({QVariantMap{{"FileName", "/mac/edited.txt"}, {"FileType", "File"}}});
    QString refusal;
    ASSERT_TRUE(manager.startRestore(&refusal)) << qPrintable(refusal);
    ASSERT_TRUE(spinUntil([&] { return !manager.isRunning(); }, 20000));

    EXPECT_EQ(content(QStringLiteral("moved.txt")), QByteArray("the user's only copy"));
    EXPECT_EQ(content(QStringLiteral("linked.txt")), QByteArray("the user's work"));
    EXPECT_EQ(content(QStringLiteral("edited.txt")), QByteArray("the user's edit"));
    const QStringList beside = mac.entryList({QStringLiteral("edited (restored *).txt")}, QDir::Files);
    ASSERT_EQ(beside.size(), 1) << qPrintable(mac.entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')));
    EXPECT_EQ(content(beside.constFirst()), QByteArray("from the server"));
    EXPECT_TRUE(mac.entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".kavora-local-")).isEmpty())
        << qPrintable(mac.entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')));
    EXPECT_EQ(TestFiles::readOrMissing(fixture.recordsSeen), (mac.path() + QLatin1Char('\n')).toUtf8());
    EXPECT_TRUE(QDir(records).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << qPrintable(QDir(records).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')));
}
