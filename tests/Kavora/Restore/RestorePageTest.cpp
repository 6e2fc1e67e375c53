// The restore page's browsing and restore start against a recording shell:
// the tool's listing lines become entries, the lazy tree ticks and keeps
// the restore set, names that could leave the destination are never
// restored, a destination the user cannot write is refused before anything
// reaches the daemon, and the daemon's reports drive the progress panel and
// the summary.
#include "tests/Kavora/Support/AlertAnswer.h"
#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "Kavora/Restore/RestoreItemActions.h"
#include "Kavora/Restore/StovaDeleteController.h"
#include "tests/Kavora/Support/OpenedUrls.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Kavora/Restore/RecordingRestoreHost.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/RemoteViewHost.h"
#include "Kavora/Restore/RestoreExistingFiles.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "Kavora/Restore/RestoreRunControls.h"
#include "Kavora/Restore/RestoreSetStore.h"
#include "Kavora/Restore/RestoreView.h"
#include "Kavora/Restore/RestoresetView.h"
#include "Kavora/Restore/RestoresetViewController.h"
#include "tests/Support/SpinUntil.h"
#include "Kavora/Restore/StovaFolderSizeController.h"
#include "Kavora/Restore/StovaGetInfoController.h"
#include "Kavora/Restore/StovaListingController.h"
#include "Kavora/Restore/TrashDedupView.h"
#include "Kavora/Search/SearchView.h"
#include "Kavora/Search/SearchViewController.h"
#include "Kavora/Restore/TrashDeduplicationViewController.h"
#include "Kavora/Restore/TrustedDeviceCheck.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QCoreApplication>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QUrl>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

using kavora::app::StovaListingController;

namespace {

using RestoreHost = RecordingRestoreHost;

QVariantMap entry(const QString &path, const char *type, qint64 size = 0)
{
    return {{QStringLiteral("FileName"), path},
            {QStringLiteral("FileModificationDate"), QStringLiteral("2024-03-01 10:00:00")},
            {QStringLiteral("VersionInfo"), QStringLiteral("1")},
            {QStringLiteral("FileSize"), QString::number(size)},
            {QStringLiteral("FileType"), QLatin1String(type)}};
}

QStringList names(const QVariantList &records)
{
    QStringList list;
    for (const QVariant &record : records)
        list << record.toMap().value(QStringLiteral("FileName")).toString() + QLatin1Char('=')
                    + record.toMap().value(QStringLiteral("FileType")).toString();
    return list;
}

// The names of the actions the tree's menu offers on a row.
QStringList offeredActions(RemoteViewController &page, const QModelIndex &index)
{
    std::unique_ptr<QMenu> menu(page.contextMenuForIndex(index));
    QStringList names;
    for (const QAction *action : menu->actions())
        names << action->objectName();
    return names;
}

class RestorePage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.reset(page.makeView());
        restoreView = page.restoreView();
        page.treeModel()->addChildren(QString(), {entry("/Docs", "D"), entry("/note.txt", "F", 9)});
        destination = environment.home() + QStringLiteral("/Restored");
        QDir().mkpath(destination);
        ::chown(QFile::encodeName(destination).constData(), AppTestEnvironment::kAliceUid, AppTestEnvironment::kAliceUid);
    }

    // What the page saved last is on disk and in the list.
    void saved()
    {
        page.flushRestoreSet();
        QCoreApplication::processEvents();
    }
    // The saved set a Refresh or a source change reads off the window's
    // thread is the tree's and the list's, and the tree's top was asked for.
    void readBack()
    {
        page.flushRestoreSet();
        QCoreApplication::processEvents();
    }
    // A restore asked for has gone as far as it goes without the daemon:
    // the set read on its queue, the look at the destination's files on the
    // pool, and what each handed back to the window's thread have run. The
    // test waits for that work, not for a time: the saves before the read
    // sync their files to a disk that other programs may keep busy for
    // seconds.
    void restoreStartSettled()
    {
        page.flushRestoreSet();
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    QVariantMap selectionFile(const char *key = "RestoresetPath") const
    {
        return PropertyList::readFile(KVAppUser::homePath(QLatin1String(key), {"acc"})).toMap();
    }
    QVariantList recordFile(const char *key = "RestoreSetSizePath") const
    {
        return PropertyList::readFile(KVAppUser::homePath(QLatin1String(key), {"acc"})).toList();
    }
    void tick(const char *itemPath, bool on = true)
    {
        page.treeModel()->setData(page.treeModel()->indexForPath(QLatin1String(itemPath)), on ? Qt::Checked : Qt::Unchecked,
                                  Qt::CheckStateRole);
    }

    AppTestEnvironment environment;
    RestoreHost host;
    RemoteViewController page{&host};
    std::unique_ptr<QWidget> view;
    RestoreView *restoreView = nullptr;
    QString destination;
};

} // namespace

TEST_F(RestorePage, ListingLinesBecomeEntriesWithTheKeysTheyCarry)
{
    const QStringList lines = {
        QStringLiteral("connection established"),
        QStringLiteral("<item restype=\"F\" size=\"12\" file_ver=\"3\" thumb=\"0\" fname=\"a b.txt\" mod_time=\"2024-03-01 10:00:00\"/>"),
        QStringLiteral("<item restype=\"D\" size=\"0\" fname=\"no time\"/>"),
        QStringLiteral("<item fname=\"x &amp; &lt;y&gt;\" mod_time=\"t\" />"),
        QStringLiteral("[2024-03-01 10:00:00][12][1][0][flat]"),
        QString()};
    const QVariantList top = StovaListingController::parseListingOutput(lines, QString());
    ASSERT_EQ(top.size(), 3);
    const QVariantMap first = top.at(0).toMap();
    EXPECT_EQ(first.value("FileName").toString(), QStringLiteral("/a b.txt")) << "the top's entries begin with /";
    EXPECT_EQ(first.value("FileSize").toString(), QStringLiteral("12"));
    EXPECT_EQ(first.value("VersionInfo").toString(), QStringLiteral("3"));
    EXPECT_EQ(first.value("FileType").toString(), QStringLiteral("F"));
    EXPECT_EQ(first.value("FileModificationDate").toString(), QStringLiteral("2024-03-01 10:00:00"));
    EXPECT_EQ(top.at(1).toMap().keys(), QStringList{"FileName"}) << "no keys after the first missing one";
    EXPECT_EQ(top.at(2).toMap().keys(), (QStringList{"FileModificationDate", "FileName"}));
    EXPECT_EQ(top.at(2).toMap().value("FileName").toString(), QStringLiteral("/x & <y>"));
    EXPECT_EQ(StovaListingController::parseListingOutput(lines.mid(1, 1), QStringLiteral("Docs")).at(0).toMap().value("FileName"),
              QStringLiteral("Docs/a b.txt"));

    struct Case
    {
        const char *output;
        const char *error;
        bool fails;
    };
    const Case cases[] = {{"<item fname=\"a\"/>", "", false},
                          {"<item fname=\"a\"/>", "IOERROR: [/x], : Path not Found", true},
                          {"<item fname=\"a\"/>", "kvstova Error: something", true},
                          {"Invalid device id", "", true},
                          {"", "encryption verification failed", true},
                          {"", "warning: slow", false}};
    for (const Case &c : cases)
        EXPECT_EQ(!StovaListingController::failureOfRun(QLatin1String(c.output), QLatin1String(c.error)).isEmpty(), c.fails)
            << c.output << " / " << c.error;
}

TEST_F(RestorePage, ListingsAskTheToolForOneFolderOfTheAccountOrOfTheDevice)
{
    const QVariantMap user = {{QStringLiteral("KavoraUsername"), QStringLiteral("Acc")},
                              {QStringLiteral("serverName"), QStringLiteral("st.example")}};
    const QVariantMap object = {{QStringLiteral("filepath"), QStringLiteral("Docs/sub")},
                                {QStringLiteral("deviceid"), QStringLiteral("kvd_d1_dvk")}};
    EXPECT_EQ(KVDeviceCommand::argumentsForOperationType(KVDeviceCommand::ListFolderNoDevice, object, user),
              (QStringList{"--proxy=", "--timeout=900", "--auth-list2", "--port=443", "acc@st.example::home/Docs/sub"}));
    EXPECT_EQ(KVDeviceCommand::argumentsForOperationType(KVDeviceCommand::ListFolder, object, user),
              (QStringList{"--proxy=", "--auth-list", "--device-id=kvd_d1_dvk", "--port=443", "acc@st.example::home/Docs/sub"}));
    QVariantMap snapshot = object;
    snapshot.insert(QStringLiteral("enddate"), QStringLiteral("1704103200000000"));
    EXPECT_EQ(KVDeviceCommand::argumentsForOperationType(KVDeviceCommand::SnapshotListing, snapshot, user),
              (QStringList{"--proxy=", "--timeout=900", "--snap-shot2", "--snapshot-sdate=0", "--snapshot-edate=1704103200000000",
                           "--device-id=kvd_d1_dvk", "--port=443", "acc@st.example::home/Docs/sub"}));

    EXPECT_EQ(KVDeviceCommand::argumentsForOperationType(KVDeviceCommand::FolderSize, object, user),
              (QStringList{"--proxy=", "-v", "--get-size", "--timeout=900", "--device-id=kvd_d1_dvk", "--port=443",
                           "acc@st.example::home/Docs/sub"}));
    EXPECT_EQ(KVDeviceCommand::argumentsForOperationType(KVDeviceCommand::FolderSizeSnapshot, snapshot, user),
              (QStringList{"--proxy=", "--timeout=900", "--snap-shot2", "--snapshot-sdate=0", "--snapshot-edate=1704103200000000",
                           "--folder-size", "--device-id=kvd_d1_dvk", "--port=443", "acc@st.example::home/Docs/sub"}));

    EXPECT_EQ(KVDeviceCommand::argumentsForOperationType(KVDeviceCommand::UploadRate, {}, user),
              (QStringList{"--proxy=", "--trf-uprate", "--trf-time=10", "--port=443", "acc@st.example::home/"}))
        << "the upload test sends to the top of the account";

    StovaListingController listing(user);
    listing.setIsDedup(true);
    EXPECT_FALSE(listing.startListing()) << "a deduplicated account without a device lists nothing";
}

TEST_F(RestorePage, ASnapshotRunBecomesTheChildrenOfTheListedFolder)
{
    // The tool names every item below the folder by its whole path, a
    // folder with a "/" at its end, in no set order.
    const QStringList lines = {
        QStringLiteral("<item fname=\"/Docs/sub/deep/x.txt\" restype=\"F\" size=\"4\" file_ver=\"2\" mod_time=\"t1\"/>"),
        QStringLiteral("<item fname=\"/Docs/sub/a.txt\" restype=\"F\" size=\"7\" file_ver=\"3\" mod_time=\"t2\"/>"),
        QStringLiteral("<item fname=\"/Docs/sub/deep/\" restype=\"D\" size=\"0\" file_ver=\"0\" mod_time=\"t3\"/>"),
        QStringLiteral("<item fname=\"/Docs/sub/only/y/z.txt\" restype=\"F\" size=\"1\" file_ver=\"1\" mod_time=\"t4\"/>"),
        QStringLiteral("<item fname=\"/Docs/subway.txt\" restype=\"F\" size=\"1\" file_ver=\"1\" mod_time=\"t5\"/>"),
        QStringLiteral("<item fname=\"/Docs/sub/\" restype=\"D\" size=\"0\" file_ver=\"0\" mod_time=\"t6\"/>")};
    const QVariantList children =
        StovaListingController::snapshotChildren(StovaListingController::parseListingOutput(lines, QString()), QStringLiteral("Docs/sub"));
    QStringList shown;
    for (const QVariant &child : children) {
        const QVariantMap entry = child.toMap();
        shown << entry.value("FileName").toString() + QLatin1Char(' ') + entry.value("FileType").toString() + QLatin1Char(' ')
                     + entry.value("VersionInfo").toString();
    }
    EXPECT_EQ(shown, (QStringList{"Docs/sub/deep D 0", "Docs/sub/a.txt F 3", "Docs/sub/only D 0"}))
        << "each child once, the folder itself and a neighbour sharing its name's start left out";

    const QVariantList top = StovaListingController::snapshotChildren(
        StovaListingController::parseListingOutput(lines.mid(4, 1), QString()), QString());
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(top.at(0).toMap().value("FileName").toString(), QStringLiteral("/Docs")) << "the top's entries begin with /";

    // A stored path that climbs out gives a child named "..": shown, never
    // restored, never listed further.
    const QVariantList climbing = StovaListingController::snapshotChildren(
        StovaListingController::parseListingOutput(
            {QStringLiteral("<item fname=\"/Docs/sub/../../etc/passwd\" restype=\"F\" size=\"1\" file_ver=\"1\"/>"),
             QStringLiteral("<item fname=\"/Docs/sub/b&#10;c.txt\" restype=\"F\" size=\"1\" file_ver=\"1\"/>")},
            QString()),
        QStringLiteral("Docs/sub"));
    RestoreTreeModel tree;
    tree.addChildren(QString(), {entry("/Docs", "D")});
    tree.addChildren(QStringLiteral("Docs"), {entry("Docs/sub", "D")});
    tree.addChildren(QStringLiteral("Docs/sub"), climbing);
    ASSERT_EQ(tree.rowCount(tree.indexForPath(QStringLiteral("Docs/sub"))), 2);
    for (int row = 0; row < 2; ++row) {
        const QModelIndex child = tree.index(row, 0, tree.indexForPath(QStringLiteral("Docs/sub")));
        EXPECT_FALSE(tree.setData(child, Qt::Checked, Qt::CheckStateRole)) << qPrintable(child.data().toString());
        EXPECT_FALSE(tree.canFetchMore(child));
    }
    EXPECT_TRUE(tree.restoreSetRecords().isEmpty());
}

// The account keeps its session logs in a folder of its own beside the
// backups: the tree shows what the user backed up, not that folder.
TEST_F(RestorePage, TheAccountsLogFolderIsNotListed)
{
    RestoreTreeModel tree;
    tree.addChildren(QString(), {entry("/backup_restore_logs_do_not_delete", "D"), entry("/Docs", "D")});
    ASSERT_EQ(tree.rowCount(), 1);
    EXPECT_EQ(tree.index(0, 0).data().toString(), QStringLiteral("Docs"));
    // A folder of that name the user backed up, deeper down, is theirs.
    tree.addChildren(QStringLiteral("Docs"), {entry("Docs/backup_restore_logs_do_not_delete", "D")});
    EXPECT_EQ(tree.rowCount(tree.indexForPath(QStringLiteral("Docs"))), 1);
}

TEST_F(RestorePage, ASnapshotsEndDateLeavesAsLocalMicrosecondsInDigitsOnly)
{
    const QString sent = RemoteViewController::snapshotEndMicroseconds(QStringLiteral("01-02-2024 10:00:00"));
    EXPECT_EQ(sent.size(), 16) << qPrintable(sent);
    EXPECT_TRUE(std::all_of(sent.cbegin(), sent.cend(), [](QChar c) { return c.isDigit(); })) << qPrintable(sent);
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(sent.toLongLong() / 1000), QDateTime(QDate(2024, 1, 2), QTime(10, 0)))
        << "the moment in local time";
    for (const char *bad : {"", "2024-01-02 10:00:00", "13-01-2024 10:00:00", "01-02-2024"})
        EXPECT_TRUE(RemoteViewController::snapshotEndMicroseconds(QLatin1String(bad)).isEmpty()) << bad;
}

TEST_F(RestorePage, AFolderSizeIsTheToolsSizeLineOrTheCodeOfItsError)
{
    const QString line = QStringLiteral("<item folder_size=\"4096\" files_count=\"3\"/>");
    const struct
    {
        QString output;
        QString error;
        QVariantMap expected;
    } cases[] = {
        {line, {}, {{"fileSize", "4096"}, {"FileCount", "3"}}},
        {{}, QStringLiteral("@ERROR: account is under maintenance"), {{"fileSize", "-2"}}},
        {{}, QStringLiteral("@ERROR: account has been cancelled"), {{"fileSize", "-3"}}},
        {{}, QStringLiteral("Invalid device id"), {{"fileSize", "-4"}}},
        {QStringLiteral("encryption verification failed"), QStringLiteral("@ERROR: bad"), {{"fileSize", "-5"}}},
        {{}, QStringLiteral("something else"), {{"fileSize", "-1"}}},
        {line, QStringLiteral("warning: slow link"), {{"fileSize", "4096"}, {"FileCount", "3"}}},
        {QStringLiteral("connected\n"), {}, {}},
        // A value that is no whole number is not a size: the error's code stands.
        {QStringLiteral("<item folder_size=\"4 GB\" files_count=\"3\"/>"), QStringLiteral("@ERROR: bad"),
         {{"fileSize", "-1"}, {"FileCount", "3"}}},
        {QStringLiteral("<item folder_size=\"4096\"/>\n<item files_count=\"-7\"/>"), {}, {{"fileSize", "4096"}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StovaFolderSizeController::folderSizeResult(c.output, c.error), c.expected) << qPrintable(c.output + c.error);
}

// A size is shown in an alert; a status code is acted on as for any run
// of the account's tool; a failed size script says so on the status line.
TEST_F(RestorePage, AFolderSizeIsShownInAnAlertAndAStatusIsActedOn)
{
    const struct
    {
        const char *name;
        QVariantMap result;
        bool counted;
        QString alert;
        int encryptionAlerts;
        int accountCancels;
    } cases[] = {
        {"counted", {{"fileSize", "4096"}, {"FileCount", "3"}}, true,
         QStringLiteral("Folder Size: %1\nFile Count: 3").arg(TRUtility::formatedFileSizeAsString(4096)), 0, 0},
        {"from a drive's folder structure", {{"fileSize", 17}, {"FileCount", 3}, {"isDBConnectionFailed", true}}, true,
         QStringLiteral("Folder Size: %1\nFile Count: 3\nCounted from the drive's folder structure: its backup database cannot be "
                        "read.")
             .arg(TRUtility::formatedFileSizeAsString(17)),
         0, 0},
        {"kilobytes", {{"fileSize", "12"}}, false, QStringLiteral("Folder Size: %1").arg(TRUtility::formatedFileSizeAsString(12000)), 0, 0},
        {"maintenance", {{"fileSize", "-2"}}, true, QStringLiteral("Your account is under maintenance. Try later."), 0, 0},
        {"cancelled", {{"fileSize", "-3"}}, true, QString(), 0, 1},
        {"key refused", {{"fileSize", "-5"}}, true, QString(), 1, 0},
        {"other error", {{"fileSize", "-1"}}, true, QStringLiteral("Unable to retrieve the file size at this moment. Try again later. "), 0, 0},
        {"no answer", {}, true, QStringLiteral("Unable to retrieve the file size at this moment. Try again later. "), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        host.encryptionAlerts = 0;
        host.accountCancels = 0;
        QVariantMap fetched{{"none", true}};
        const QMetaObject::Connection seen = QObject::connect(
            &page, &RemoteViewController::folderSizeFetched, [&](const QString &, const QVariantMap &result) { fetched = result; });
        EXPECT_EQ(answerAlert("folderSizeNotice", true, [&] { page.FolderSizeCalculationDidFinish(QStringLiteral("Docs"), c.result, c.counted); }),
                  c.alert);
        QObject::disconnect(seen);
        EXPECT_EQ(fetched, c.result);
        EXPECT_EQ(host.encryptionAlerts, c.encryptionAlerts);
        EXPECT_EQ(host.accountCancels, c.accountCancels);
    }
    page.FolderSizeCalculationDidFailWithError(QStringLiteral("Docs"), QStringLiteral("script failed"));
    EXPECT_EQ(restoreView->mStatusLabel->text(), QStringLiteral("Unable to fetch folder size. Try later."));
}

TEST_F(RestorePage, PropertiesTakeOneValueALineAndTheLastOfEachKind)
{
    const QVariantMap properties = StovaGetInfoController::parsePropertiesOutput(
        {QStringLiteral("<item create_time=\"2024-01-01 10:00:00\" mod_time=\"2024-02-01 10:00:00\"/>"),
         QStringLiteral("<item mod_time=\"2024-03-01 10:00:00\"/>"), QStringLiteral("<item size=\"10\"/>"),
         QStringLiteral("<item size=\"12\"/>"), QStringLiteral("[flat][line]"), QStringLiteral("<item other=\"x\"/>"),
         QStringLiteral("<item files_count=\"1\"/>")});
    EXPECT_EQ(properties, (QVariantMap{{"CreationTime", "2024-01-01 10:00:00"},
                                       {"ModificationTime", "2024-03-01 10:00:00"},
                                       {"FileSize", "12"},
                                       {"FileCount", "1"}}));
    EXPECT_TRUE(StovaGetInfoController::parsePropertiesOutput({QStringLiteral("connected")}).isEmpty());
}

// A local request goes to the daemon with the restore set's is-file flag;
// only the answer for its own drive and item is its own, and a
// deduplicated drive's computer folder is reported by the computer's name.
TEST_F(RestorePage, ALocalPropertiesRequestTakesOnlyItsOwnAnswer)
{
    QList<QVariantMap> sent;
    StovaGetInfoController info({});
    info.setLocalDrive(QStringLiteral("/media/alice/Drive"));
    info.setDaemonSender([&sent](const QVariantMap &message) { sent.append(message); });
    QList<QVariantMap> reported;
    QStringList failures;
    QObject::connect(&info, &StovaGetInfoController::FolderSizeCalculationDidFinishSuccessfully,
                     [&](StovaGetInfoController *, const QVariantMap &output) { reported.append(output); });
    QObject::connect(&info, &StovaGetInfoController::FolderSizeCalculationDidFailWithError,
                     [&](const QString &error, StovaGetInfoController *) { failures.append(error); });

    info.getLocalInfoForPath(QStringLiteral("/mac/home/a.txt"), true);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first(), (QVariantMap{{"type", "LocalRestoreProperties"},
                                         {"data", QVariantMap{{"Drive", "/media/alice/Drive"},
                                                              {"pathForInfo", "mac/home/a.txt"},
                                                              {"isFolder", true}}}}));
    EXPECT_EQ(info.pathForItem(), QStringLiteral("/mac/home/a.txt"));
    const QVariantMap success{{"Drive", "/media/alice/Drive"}, {"pathForInfo", "mac/home/a.txt"}, {"Status", "Success"},
                              {"fileSize", 5}, {"lastModifiedDate", "01/31/2024 10:00:00"}};
    QVariantMap otherDrive = success;
    otherDrive.insert("Drive", "/media/alice/Other");
    QVariantMap otherItem = success;
    otherItem.insert("pathForInfo", "mac/home/b.txt");
    info.queryFinishedWithOutput(otherDrive);
    info.queryFinishedWithOutput(otherItem);
    EXPECT_TRUE(reported.isEmpty());
    info.queryFinishedWithOutput(success);
    info.queryFinishedWithOutput(success);
    EXPECT_EQ(reported, QList<QVariantMap>{success}) << "answered once";

    info.getLocalInfoForPath(QStringLiteral("/mac/home"), false);
    info.queryFinishedWithOutput({{"Drive", "/media/alice/Drive"}, {"pathForInfo", "mac/home"}, {"Status", "Failure"},
                                  {"ErrorMssg", "LDB cannot be accessed"}});
    EXPECT_EQ(failures, QStringList{QStringLiteral("LDB cannot be accessed")});

    info.setIsDedupServer(true);
    info.setLocalNickName(QStringLiteral("Study Mac"));
    info.getLocalInfoForPath(QStringLiteral("/mac"), false);
    EXPECT_EQ(info.pathForItem(), QStringLiteral("Study Mac"));
    info.getLocalInfoForPath(QStringLiteral("/mac/home"), false);
    EXPECT_EQ(info.pathForItem(), QStringLiteral("/mac/home"));
}

// A drive folder's size is asked of the daemon for the folder's item path;
// only the answer for that drive and folder is reported, once: its whole
// dictionary on success, its message on failure, nothing for an answer
// without a known status (the request goes on waiting).
TEST_F(RestorePage, ALocalFolderSizeReportsOnlyItsOwnAnswerOnce)
{
    const QString drive = QStringLiteral("/media/alice/Drive");
    const auto answer = [&](const QString &path, const QString &status) {
        QVariantMap reply{{"Drive", drive}, {"pathForInfo", path}, {"isFolder", false}};
        if (status == QLatin1String("Success"))
            reply.insert({{"Status", status}, {"fileSize", "59"}, {"FileCount", "3"}});
        else if (!status.isEmpty())
            reply.insert({{"Status", status}, {"ErrorMssg", "LDB cannot be accessed"}});
        return reply;
    };
    QVariantMap otherDrive = answer(QStringLiteral("mac/Docs"), QStringLiteral("Success"));
    otherDrive.insert("Drive", "/media/alice/Other");
    const struct
    {
        const char *name;
        QString filePath;
        QString asked;
        QList<QVariantMap> answers;
        QStringList reported;
    } cases[] = {
        {"its own success", QStringLiteral("/mac/Docs"), QStringLiteral("mac/Docs"),
         {answer(QStringLiteral("mac/Docs"), QStringLiteral("Success"))}, {QStringLiteral("size 59 count 3")}},
        {"a failure", QStringLiteral("/mac/Docs/"), QStringLiteral("mac/Docs"),
         {answer(QStringLiteral("mac/Docs"), QStringLiteral("Failure"))}, {QStringLiteral("failed: LDB cannot be accessed")}},
        {"other drive, other folder, no status, then its own",
         QStringLiteral("/mac/Docs"), QStringLiteral("mac/Docs"),
         {otherDrive, answer(QStringLiteral("mac/Doc"), QStringLiteral("Success")), answer(QStringLiteral("mac/Docs"), QString()),
          answer(QStringLiteral("mac/Docs"), QStringLiteral("Success"))},
         {QStringLiteral("size 59 count 3")}},
        {"a second answer", QStringLiteral("/mac/Docs"), QStringLiteral("mac/Docs"),
         {answer(QStringLiteral("mac/Docs"), QStringLiteral("Failure")), answer(QStringLiteral("mac/Docs"), QStringLiteral("Success"))},
         {QStringLiteral("failed: LDB cannot be accessed")}},
        {"the drive's top", QStringLiteral("/"), QString(QLatin1String("")),
         {answer(QString(QLatin1String("")), QStringLiteral("Success"))}, {QStringLiteral("size 59 count 3")}},
    };
    for (const auto &c : cases) {
        QList<QVariantMap> sent;
        QStringList reported;
        StovaFolderSizeController size({});
        size.setFilePath(c.filePath);
        size.setLocalDrive(drive);
        size.setDaemonSender([&sent](const QVariantMap &message) { sent.append(message); });
        QObject::connect(&size, &StovaFolderSizeController::FolderSizeCalculationDidFinishSuccessfully,
                         [&](StovaFolderSizeController *, const QVariantMap &result) {
                             reported << QStringLiteral("size %1 count %2").arg(result.value("fileSize").toString(), result.value("FileCount").toString());
                         });
        QObject::connect(&size, &StovaFolderSizeController::FolderSizeCalculationDidFailWithError,
                         [&](const QString &error, StovaFolderSizeController *) { reported << QStringLiteral("failed: ") + error; });
        size.startLocalFolderSizeCalculation();
        ASSERT_EQ(sent.size(), 1) << c.name;
        EXPECT_EQ(sent.first(), (QVariantMap{{"type", "LocalRestoreProperties"},
                                             {"data", QVariantMap{{"Drive", drive}, {"pathForInfo", c.asked}, {"isFolder", false}}}}))
            << c.name;
        for (const QVariantMap &reply : c.answers)
            size.queryFinishedWithOutput(reply);
        EXPECT_EQ(reported, c.reported) << c.name;
    }
    // Without a drive nothing is asked.
    QList<QVariantMap> sent;
    StovaFolderSizeController online({});
    online.setFilePath(QStringLiteral("/mac/Docs"));
    online.setDaemonSender([&sent](const QVariantMap &message) { sent.append(message); });
    online.startLocalFolderSizeCalculation();
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(RestorePage, OnlyAClearTrustedOrNotTrustedReplyIsTakenAtItsWord)
{
    const struct
    {
        const char *reply;
        int result;
    } cases[] = {
        {R"({"message":"SUCCESS","desc":{"is_trusted":true}})", 1},
        {R"({"message":"ERROR","desc":{"is_trusted":false}})", 2},
        {R"({"message":"SUCCESS","desc":{"is_trusted":false}})", 0},
        {R"({"message":"ERROR","desc":{"is_trusted":true}})", 0},
        {R"({"message":"ERROR","desc":{}})", 0},
        {R"({"message":"SUCCESS","desc":{"is_trusted":"true"}})", 0},
        {R"({"message":"ERROR","desc":"INVALID_USER"})", 0},
        {"not json", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TrustedDeviceCheck::trustResult(QJsonDocument::fromJson(c.reply).object()), c.result) << c.reply;
}

TEST_F(RestorePage, TheTreeTicksLazilyAndKeepsTheRestoreSet)
{
    RestoreTreeModel tree;
    tree.addChildren(QString(), {entry("/Docs", "D"), entry("/top.txt", "F", 5), entry("/Music", "D")});
    ASSERT_EQ(tree.rowCount(), 3);
    EXPECT_EQ(tree.index(0, 0).data().toString(), QStringLiteral("Docs")) << "folders first";
    const QModelIndex docs = tree.indexForPath(QStringLiteral("Docs"));
    EXPECT_TRUE(tree.hasChildren(docs));
    EXPECT_TRUE(tree.canFetchMore(docs));
    QStringList asked;
    QObject::connect(&tree, &RestoreTreeModel::listingRequested, [&](const QString &path) { asked << path; });
    tree.fetchMore(docs);
    tree.fetchMore(docs);
    EXPECT_EQ(asked, QStringList{"Docs"}) << "one listing per folder at a time";

    // A folder ticked before it is listed: its children come in ticked.
    tree.setData(docs, Qt::Checked, Qt::CheckStateRole);
    tree.addChildren(QStringLiteral("Docs"), {entry("Docs/a.txt", "F", 3), entry("Docs/b.txt", "F", 4), entry("Docs/deep", "D")});
    EXPECT_EQ(tree.nodeForPath(QStringLiteral("Docs/b.txt"))->checkState, 1);
    EXPECT_EQ(names(tree.restoreSetRecords()), QStringList{"/Docs=Folder"});

    // Unticking one child makes the folder partly ticked and lists the rest.
    tree.setData(tree.indexForPath(QStringLiteral("Docs/b.txt")), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(tree.nodeForPath(QStringLiteral("Docs"))->checkState, -1);
    EXPECT_EQ(tree.data(docs, Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    tree.setData(tree.indexForPath(QStringLiteral("top.txt")), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(names(tree.restoreSetRecords()), (QStringList{"/Docs/deep=Folder", "/Docs/a.txt=File", "/top.txt=File"}));
    EXPECT_EQ(tree.restoreSetRecords().at(1).toMap().value("fileSize").toString(), QStringLiteral("3"));

    // Ticking the last child ticks the folder again.
    tree.setData(tree.indexForPath(QStringLiteral("Docs/b.txt")), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(tree.nodeForPath(QStringLiteral("Docs"))->checkState, 1);
    EXPECT_EQ(names(tree.restoreSetRecords()), (QStringList{"/Docs=Folder", "/top.txt=File"}));

    // A failed listing may be asked again.
    tree.fetchMore(tree.indexForPath(QStringLiteral("Music")));
    tree.listingFailed(QStringLiteral("Music"));
    EXPECT_TRUE(tree.canFetchMore(tree.indexForPath(QStringLiteral("Music"))));
}

// An older account signed in with another name than the account's (an
// e-mail address) sees its nightly snapshot folders under the account's
// name; their item paths stay the server's, and no other name changes.
TEST_F(RestorePage, ASnapshotFolderIsShownWithTheAccountsNameInPlaceOfTheSignInName)
{
    RestoreTreeModel tree;
    tree.addChildren(QString(), {entry("/BackUp_nightly.3_ann@example.test", "D"), entry("/ann@example.test notes", "D")});
    const auto shown = [&] {
        QStringList names;
        for (int row = 0; row < tree.rowCount(); ++row)
            names << tree.index(row, RestoreTreeModel::NameColumn).data().toString();
        return names;
    };
    EXPECT_EQ(shown(), (QStringList{"BackUp_nightly.3_ann@example.test", "ann@example.test notes"}));
    tree.setSnapshotNames(QStringLiteral("ann@example.test"), QStringLiteral("ann7"));
    EXPECT_EQ(shown(), (QStringList{"BackUp_nightly.3_ann7", "ann@example.test notes"}));
    EXPECT_NE(tree.nodeForPath(QStringLiteral("BackUp_nightly.3_ann@example.test")), nullptr) << "the path stays the server's";
    tree.setSnapshotNames(QString(), QStringLiteral("ann7"));
    EXPECT_EQ(shown().first(), QStringLiteral("BackUp_nightly.3_ann@example.test"));
}

// The restore set names a ticked snapshot item as the tree shows it: the
// snapshot folder with the account's name. What lies below the folder keeps
// the sign-in name wherever it stands, and other paths are left alone.
TEST_F(RestorePage, ARestoreSetRecordNamesTheSnapshotFolderWithTheAccountsName)
{
    RestoreTreeModel tree;
    const struct
    {
        const char *fileName;
        const char *recorded;
    } cases[] = {
        {"/BackUp_nightly.3_ann@example.test/mac/home/a.txt", "/BackUp_nightly.3_ann7/mac/home/a.txt"},
        {"/BackUp_nightly.3_ann@example.test", "/BackUp_nightly.3_ann7"},
        {"/BackUp_nightly.3_ann@example.test/mac/ann@example.test/a.txt", "/BackUp_nightly.3_ann7/mac/ann@example.test/a.txt"},
        {"/mac/BackUp_nightly.3_ann@example.test/a.txt", "/mac/BackUp_nightly.3_ann@example.test/a.txt"},
        {"/ann@example.test notes/a.txt", "/ann@example.test notes/a.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tree.snapshotRecordPath(QString::fromUtf8(c.fileName)), QString::fromUtf8(c.fileName)) << "no names given";
    tree.setSnapshotNames(QStringLiteral("ann@example.test"), QStringLiteral("ann7"));
    for (const auto &c : cases)
        EXPECT_EQ(tree.snapshotRecordPath(QString::fromUtf8(c.fileName)), QString::fromUtf8(c.recorded)) << c.fileName;
}

// A folder listed again from the menu asks for its listing anew; what was
// ticked below it, at any depth, stays in the restore set and comes back
// ticked as the folders are listed again, unless the new listing lacks it.
TEST_F(RestorePage, AFolderRefreshedKeepsWhatWasTickedBelowItUnlessItIsGone)
{
    RestoreTreeModel tree;
    tree.addChildren(QString(), {entry("/Docs", "D"), entry("/top.txt", "F", 5)});
    EXPECT_FALSE(tree.refreshFolder(QStringLiteral("Docs"))) << "a folder never listed is listed by opening it";
    tree.addChildren(QStringLiteral("Docs"), {entry("Docs/a.txt", "F", 3), entry("Docs/gone.txt", "F", 1), entry("Docs/deep", "D"),
                                              entry("Docs/b.txt", "F", 4)});
    tree.addChildren(QStringLiteral("Docs/deep"), {entry("Docs/deep/x.txt", "F", 7), entry("Docs/deep/y.txt", "F", 8)});
    for (const char *ticked : {"Docs/a.txt", "Docs/gone.txt", "Docs/deep/x.txt"})
        tree.setData(tree.indexForPath(QLatin1String(ticked)), Qt::Checked, Qt::CheckStateRole);
    const QStringList before = names(tree.restoreSetRecords());

    QStringList asked;
    QObject::connect(&tree, &RestoreTreeModel::listingRequested, [&](const QString &path) { asked << path; });
    ASSERT_TRUE(tree.refreshFolder(QStringLiteral("Docs")));
    EXPECT_EQ(asked, QStringList{"Docs"});
    EXPECT_EQ(tree.rowCount(tree.indexForPath(QStringLiteral("Docs"))), 0);
    QStringList waiting = names(tree.restoreSetRecords());
    waiting.sort();
    QStringList sortedBefore = before;
    sortedBefore.sort();
    EXPECT_EQ(waiting, sortedBefore) << "the ticks wait for the listing";

    // gone.txt was deleted on the server meanwhile, c.txt is new.
    tree.addChildren(QStringLiteral("Docs"), {entry("Docs/a.txt", "F", 3), entry("Docs/deep", "D"), entry("Docs/b.txt", "F", 4),
                                              entry("Docs/c.txt", "F", 2)});
    EXPECT_EQ(tree.nodeForPath(QStringLiteral("Docs/a.txt"))->checkState, 1);
    EXPECT_EQ(tree.nodeForPath(QStringLiteral("Docs/b.txt"))->checkState, 0);
    EXPECT_EQ(tree.nodeForPath(QStringLiteral("Docs/c.txt"))->checkState, 0);
    EXPECT_EQ(tree.nodeForPath(QStringLiteral("Docs/deep"))->checkState, -1) << "something below it is ticked";
    waiting = names(tree.restoreSetRecords());
    waiting.sort();
    EXPECT_EQ(waiting, (QStringList{"/Docs/a.txt=File", "/Docs/deep/x.txt=File"}));
    tree.addChildren(QStringLiteral("Docs/deep"), {entry("Docs/deep/x.txt", "F", 7), entry("Docs/deep/y.txt", "F", 8)});
    EXPECT_EQ(tree.nodeForPath(QStringLiteral("Docs/deep/x.txt"))->checkState, 1);
    EXPECT_EQ(tree.nodeForPath(QStringLiteral("Docs/deep/y.txt"))->checkState, 0);
    EXPECT_EQ(names(tree.restoreSetRecords()), (QStringList{"/Docs/deep/x.txt=File", "/Docs/a.txt=File"})) << "each once";

    // Unticking a folder whose ticked items wait for their listing drops them.
    ASSERT_TRUE(tree.refreshFolder(QStringLiteral("Docs")));
    tree.setData(tree.indexForPath(QStringLiteral("Docs")), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_TRUE(tree.restoreSetRecords().isEmpty());
}

// A stored name that would step out of the destination, or hold a line
// break or a NUL (which no restore list or file name can carry), is shown
// but is neither ticked, listed nor restored, even when its folder is
// ticked as a whole.
TEST_F(RestorePage, NamesThatCouldLeaveTheDestinationAreShownButNeverRestored)
{
    const QStringList unsafe = {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("a/../../etc"),
                                QStringLiteral("bad\nname"), QStringLiteral("carriage\rreturn"),
                                QStringLiteral("nul") + QChar(u'\0') + QStringLiteral("inside")};
    for (const QString &name : unsafe)
        EXPECT_FALSE(RestoreTreeModel::isSafeName(name)) << qPrintable(RestoreTreeModel::displayName(name));
    EXPECT_TRUE(RestoreTreeModel::isSafeName(QStringLiteral("..hidden")));
    EXPECT_TRUE(RestoreTreeModel::isSafeName(QStringLiteral("Ünïcødé 日本.txt")));

    RestoreTreeModel tree;
    tree.addChildren(QString(), {entry("/Docs", "D")});
    QVariantList children = {entry("Docs/ok.txt", "F", 1)};
    for (const QString &name : unsafe)
        children << entry("Docs/" + name, "D");
    tree.addChildren(QStringLiteral("Docs"), children);
    ASSERT_EQ(tree.rowCount(tree.indexForPath(QStringLiteral("Docs"))), unsafe.size() + 1);
    tree.setData(tree.indexForPath(QStringLiteral("Docs")), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(tree.nodeForPath(QStringLiteral("Docs"))->checkState, 1) << "the safe child makes the folder wholly ticked";

    tree.setData(tree.indexForPath(QStringLiteral("Docs/ok.txt")), Qt::Unchecked, Qt::CheckStateRole);
    for (int row = 0; row < tree.rowCount(tree.indexForPath(QStringLiteral("Docs"))); ++row) {
        const QModelIndex child = tree.index(row, 0, tree.indexForPath(QStringLiteral("Docs")));
        if (child.data().toString() == QLatin1String("ok.txt"))
            continue;
        EXPECT_FALSE(tree.flags(child) & Qt::ItemIsUserCheckable) << qPrintable(child.data().toString());
        EXPECT_FALSE(tree.setData(child, Qt::Checked, Qt::CheckStateRole));
        EXPECT_FALSE(tree.canFetchMore(child));
        EXPECT_FALSE(child.data().toString().contains(QLatin1Char('\n')));
    }
    EXPECT_TRUE(tree.restoreSetRecords().isEmpty());
}

// Any other control character is a legal part of a Linux name and the
// daemon restores it: such a name is shown with a stand-in mark, without a
// "cannot be restored" label, and is ticked like any other; a new name the
// user types still may not hold one.
TEST_F(RestorePage, ANameWithAControlCharacterIsShownMarkedAndRestoredLikeAnyOther)
{
    RestoreTreeModel tree;
    tree.addChildren(QString(), {entry("/Docs", "D")});
    tree.addChildren(QStringLiteral("Docs"), {entry("Docs/bell\x07.txt", "F", 1), entry("Docs/esc\x1b", "D"), entry("Docs/del\x7f", "F", 2)});
    const QModelIndex docs = tree.indexForPath(QStringLiteral("Docs"));
    QStringList shown;
    for (int row = 0; row < tree.rowCount(docs); ++row) {
        const QModelIndex child = tree.index(row, RestoreTreeModel::NameColumn, docs);
        shown << child.data().toString();
        EXPECT_TRUE(tree.flags(child) & Qt::ItemIsUserCheckable) << qPrintable(child.data().toString());
        EXPECT_FALSE(child.data(Qt::ToolTipRole).isValid());
    }
    EXPECT_EQ(shown, (QStringList{"esc?", "bell?.txt", "del?"}));
    EXPECT_TRUE(tree.canFetchMore(tree.indexForPath(QStringLiteral("Docs/esc\x1b"))));
    ASSERT_TRUE(tree.setData(tree.indexForPath(QStringLiteral("Docs/bell\x07.txt")), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(names(tree.restoreSetRecords()), QStringList{QStringLiteral("/Docs/bell\x07.txt=File")});
    tree.setData(docs, Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(tree.nodeForPath(QStringLiteral("Docs/del\x7f"))->checkState, 1);

    for (const QString &typed : {QStringLiteral("bell\x07.txt"), QStringLiteral("tab\tname")})
        EXPECT_FALSE(RestoreTreeModel::isPlainName(typed)) << qPrintable(RestoreTreeModel::displayName(typed));
    EXPECT_TRUE(RestoreTreeModel::isPlainName(QStringLiteral("plain name.txt")));
}

TEST_F(RestorePage, RestoreWritesTheSetAndHandsTheRestoreToTheDaemon)
{
    QString refusal = QStringLiteral("none");
    EXPECT_EQ(answerAlert("restoreSetNotice", true, [&] { refusal = page.startRestore(); }),
              QStringLiteral("Please select a file/folder that you wish to restore."))
        << "nothing ticked";
    EXPECT_EQ(refusal, QStringLiteral("Please select a file/folder that you wish to restore."));
    EXPECT_TRUE(host.operations.isEmpty());
    page.treeModel()->setData(page.treeModel()->indexForPath(QStringLiteral("Docs")), Qt::Checked, Qt::CheckStateRole);
    page.treeModel()->setData(page.treeModel()->indexForPath(QStringLiteral("note.txt")), Qt::Checked, Qt::CheckStateRole);
    page.setRestoreDestination(destination + QStringLiteral("/"));
    ASSERT_EQ(page.startRestore(), QString());
    // It goes out once the destination's files have been looked at (there
    // are none: nothing to ask, and a differing file would be kept beside).
    restoreStartSettled();
    ASSERT_EQ(host.operations.size(), 1);
    EXPECT_EQ(host.operations.first().value("operationData").toMap().value("existingFileChoice").toString(), "keepBoth");
    const QVariantMap sent = host.operations.first();
    EXPECT_EQ(sent.value("operationType").toInt(), 2);
    EXPECT_EQ(sent.value("operationDetailedType").toInt(), 2);
    EXPECT_EQ(sent.value("operationData").toMap().value("restoreLocation").toString(), destination);
    const QVariantList records = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("RestoreSetSizePath"), {"acc"})).toList();
    EXPECT_EQ(names(records), (QStringList{"/Docs=Folder", "/note.txt=File"}));
    const QVariantMap selection = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("RestoresetPath"), {"acc"})).toMap();
    EXPECT_EQ(selection.value("note.txt").toBool(), true);
    EXPECT_EQ(selection.value("Docs").toBool(), false);
    EXPECT_TRUE(page.isRestoreRunning());
    EXPECT_FALSE(restoreView->mRestoreButton->isEnabled());
    QString title;
    EXPECT_EQ(answerAlert("restoreInProgressNotice", true, [&] { page.startRestore(); }, &title),
              QStringLiteral("Unable to proceed as another instance of the restore operation is underway."))
        << "one restore at a time";
    EXPECT_EQ(title, QStringLiteral("Restore in progress"));
    EXPECT_EQ(host.operations.size(), 1);
}

// Refused before the daemon hears of it: no folder, a missing one, a
// relative one, one alice may not write (though this test runs as root).
TEST_F(RestorePage, ADestinationTheUserCannotWriteIsRefusedBeforeTheDaemonStarts)
{
    page.treeModel()->setData(page.treeModel()->indexForPath(QStringLiteral("note.txt")), Qt::Checked, Qt::CheckStateRole);
    const QString locked = environment.home() + QStringLiteral("/locked");
    QDir().mkpath(locked);
    ::chown(QFile::encodeName(locked).constData(), 0, 0);
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    const QString readOnly = environment.home() + QStringLiteral("/readonly");
    QDir().mkpath(readOnly);
    ::chown(QFile::encodeName(readOnly).constData(), AppTestEnvironment::kAliceUid, AppTestEnvironment::kAliceUid);
    ::chmod(QFile::encodeName(readOnly).constData(), 0555);
    for (const QString &folder : {QString(), destination + QStringLiteral("/missing"), QStringLiteral("relative/folder"), locked, readOnly}) {
        page.setRestoreDestination(folder);
        const QString refusal = page.startRestore();
        EXPECT_FALSE(refusal.isEmpty()) << qPrintable(folder);
        EXPECT_EQ(page.restoreView()->mStatusLabel->text(), refusal);
    }
    EXPECT_TRUE(host.operations.isEmpty());
    EXPECT_FALSE(page.isRestoreRunning());
    ::chmod(QFile::encodeName(locked).constData(), 0777);
    EXPECT_EQ(RemoteViewController::destinationRefusal(locked), QString()) << "a folder anyone may write";
}

namespace {

// A report of the daemon on a restore of the account, by default one alice
// asked for herself.
QVariantMap restoreReport(int type, QVariantMap data, const QVariantMap &top = {})
{
    if (type == 6 && !data.contains(QStringLiteral("shouldShowDisplaySummary")))
        data.insert(QStringLiteral("shouldShowDisplaySummary"), QStringLiteral("1"));
    QVariantMap report{{"progressType", type},       {"operationType", 2},        {"operationDetailedType", 2},
                       {"operationStartType", 0},    {"profileName", "alice"},    {"operationData", data}};
    report.insert(top);
    return report;
}

const QVariantMap kFinished{{"completionStatus", 0},
                            {"statsData", QVariantMap{{"fileCountConsideredForEngine", "1"}, {"fileCountSuccessForEngine", "1"}}}};

} // namespace

TEST_F(RestorePage, TheDaemonsReportsDriveTheProgressAndTheSummary)
{
    const auto report = [](int type, const QVariantMap &data) { return restoreReport(type, data); };
    page.didReceiveOperationProgress(report(0, {}));
    EXPECT_TRUE(page.isRestoreRunning()) << "a restore started elsewhere shows too";
    EXPECT_FALSE(restoreView->mProgressPanel->isHidden());
    // Busy until the daemon has listed the run's files; its percentage after.
    EXPECT_EQ(restoreView->mProgressBar->maximum(), 0);
    page.didReceiveOperationProgress(report(2, {}));
    page.didReceiveOperationProgress(report(1, {{"progressData", QVariantMap{{"percentage", "45 %"}, {"filename", "/Docs/a\nb.txt"}}}}));
    EXPECT_EQ(restoreView->mProgressBar->maximum(), 100);
    EXPECT_EQ(restoreView->mProgressBar->value(), 45);
    EXPECT_FALSE(restoreView->mOutputLabel->text().contains(QLatin1Char('\n')));
    page.didReceiveOperationProgress(report(6, {{"completionStatus", 0},
                                                {"statsData", QVariantMap{{"startTime", "03-01-2024 10:00:00"},
                                                                          {"endTime", "03-01-2024 10:01:00"},
                                                                          {"fileCountConsideredForEngine", "3"},
                                                                          {"fileCountSuccessForEngine", "2"},
                                                                          {"fileCountSyncForEngine", "1"},
                                                                          {"totalBackedUpFileSizeForEngine", "2500"}}}}));
    EXPECT_FALSE(page.isRestoreRunning());
    EXPECT_TRUE(restoreView->mProgressPanel->isHidden());
    EXPECT_FALSE(restoreView->mRestoreSummaryPanel->isHidden());
    const QString summary = page.summaryText();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("The restore finished."))) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("Files considered for restore: 3"))) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("\n\nFiles considered for restore: 3\n"
                                                "Files already present in the restore location: 1\n"
                                                "Files restored now: 2, Size: %1\n")
                                     .arg(TRUtility::formatedFileSizeAsString(2500))))
        << qPrintable(summary);
    EXPECT_FALSE(summary.contains(QStringLiteral("Files failed to restore"))) << "no failure, no line";
    EXPECT_EQ(host.nextScheduleShown, 0) << "a restore a user asked for leaves the scheduler's summary alone";

    // A failure shows no summary; the page says under the tree why it ended.
    QString ended;
    QObject::connect(&page, &RemoteViewController::restoreEnded, [&](const QString &text) { ended = text; });
    page.didReceiveOperationProgress(report(0, {}));
    EXPECT_TRUE(restoreView->mRestoreSummaryPanel->isHidden()) << "the last run's summary goes when the next starts";
    page.didReceiveOperationProgress(report(6, {{"completionStatus", 1},
                                                {"statsData", QVariantMap{{"fileCountFailureForEngine", "4"},
                                                                          {"errorString", "\nReason: Path not Found"}}}}));
    EXPECT_TRUE(restoreView->mRestoreSummaryPanel->isHidden());
    EXPECT_EQ(restoreView->mStatusLabel->text(), QStringLiteral("The restore failed. Reason: Path not Found"));
    EXPECT_TRUE(ended.startsWith(QStringLiteral("The restore failed."))) << "the search and trash pages hear of it";
    EXPECT_TRUE(ended.contains(QStringLiteral("Files restored now: 0, Size: %1\nFiles failed to restore: 4\nReason: Path not Found\n")
                                   .arg(TRUtility::formatedFileSizeAsString(0))))
        << qPrintable(ended);
    page.didReceiveOperationProgress(report(0, {}));
    page.didReceiveOperationProgress(report(6, {{"completionStatus", 2}}));
    EXPECT_TRUE(restoreView->mRestoreSummaryPanel->isHidden());
    EXPECT_EQ(restoreView->mStatusLabel->text(), QStringLiteral("The restore was stopped."));
    EXPECT_TRUE(restoreView->mRestoreButton->isEnabled());
}

// Restore reads the saved set on the set's queue: it returns at once, the
// page shows the restore starting and takes ticks meanwhile, and a second
// Restore while the set is read is refused as during any run. Started while a Refresh still reads the set back, it
// restores the saved set, not the tree that does not hold it yet.
TEST_F(RestorePage, ARestoreStartedWhileTheSetIsReadGoesOutOnceWithTheSavedSet)
{
    page.setRestoreDestination(destination);
    tick("note.txt");
    const auto restoredNames = [&] {
        return names(PropertyList::readFile(KVAppUser::homePath(QStringLiteral("RestoreSetSizePath"), {"acc"})).toList());
    };
    ASSERT_EQ(page.startRestore(), QString());
    EXPECT_TRUE(host.operations.isEmpty()) << "the set is being read";
    EXPECT_TRUE(page.isRestoreRunning());
    EXPECT_FALSE(restoreView->mRestoreButton->isEnabled());
    EXPECT_EQ(restoreView->mOpLabel->text(), QStringLiteral("Preparing the restore…"));
    EXPECT_EQ(answerAlert("restoreInProgressNotice", true, [&] { page.startRestore(); }),
              QStringLiteral("Unable to proceed as another instance of the restore operation is underway."));
    tick("Docs");
    EXPECT_EQ(page.treeModel()->nodeForPath(QStringLiteral("Docs"))->checkState, 1) << "the page takes ticks meanwhile";
    restoreStartSettled();
    EXPECT_EQ(host.operations.size(), 1);
    EXPECT_TRUE(page.isRestoreRunning());
    page.didReceiveOperationProgress(restoreReport(6, kFinished));
    ASSERT_FALSE(page.isRestoreRunning());
    saved();
    EXPECT_EQ(restoredNames(), (QStringList{"/Docs=Folder", "/note.txt=File"}));

    // A sign-out while the set is read drops the restore: nothing goes out
    // once the read is in.
    ASSERT_EQ(page.startRestore(), QString());
    page.stopProcessBeforeSignOut();
    EXPECT_FALSE(page.isRestoreRunning());
    EXPECT_EQ(restoreView->mStatusLabel->text(), QStringLiteral("The restore was stopped."));
    page.flushRestoreSet();
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.isRestoreRunning());
    EXPECT_EQ(host.operations.size(), 1);

    // A new page reads the set back; Restore before the read is in.
    view.reset(page.makeView());
    restoreView = page.restoreView();
    page.setRestoreDestination(destination);
    page.refreshRestoreTree();
    ASSERT_TRUE(page.treeModel()->restoreSetRecords().isEmpty()) << "the Refresh's read is on its way";
    ASSERT_EQ(page.startRestore(), QString());
    restoreStartSettled();
    ASSERT_EQ(host.operations.size(), 2);
    EXPECT_EQ(restoredNames(), (QStringList{"/Docs=Folder", "/note.txt=File"})) << "the saved set, not an empty one";
    QStringList pending = names(page.treeModel()->restoreSetRecords());
    pending.sort();
    EXPECT_EQ(pending, (QStringList{"/Docs=Folder", "/note.txt=File"}));

    // The set emptied and read back: the read finds nothing to restore.
    page.didReceiveOperationProgress(restoreReport(6, kFinished));
    readBack();
    page.treeModel()->removeAllNode();
    saved();
    page.refreshRestoreTree();
    QString said;
    EXPECT_EQ(answerAlert("restoreSetNotice", true,
                          [&] {
                              said = page.startRestore();
                              restoreStartSettled();
                          }),
              QStringLiteral("Please select a file/folder that you wish to restore."));
    EXPECT_EQ(said, QString()) << "known once the set is read";
    EXPECT_FALSE(restoreView->mProgressPanel->isVisibleTo(restoreView)) << "the start shown ended";
    EXPECT_TRUE(restoreView->mRestoreButton->isEnabled());
    EXPECT_EQ(host.operations.size(), 2);
}

// A stop asked between the restore's request and the daemon's first report
// of it (a sign-out in that moment) is kept and goes once the daemon has
// taken the run: before the daemon knows the run, a stop would be lost and the
// restore would go on to its end.
TEST_F(RestorePage, AStopAskedBeforeTheDaemonTookTheRunGoesOnceItHas)
{
    page.treeModel()->setData(page.treeModel()->indexForPath(QStringLiteral("note.txt")), Qt::Checked, Qt::CheckStateRole);
    page.setRestoreDestination(destination + QStringLiteral("/"));
    ASSERT_EQ(page.startRestore(), QString());
    restoreStartSettled();
    ASSERT_EQ(host.operations.size(), 1);
    const qsizetype sent = host.operations.size();
    page.stopProcess();
    QCoreApplication::processEvents();
    EXPECT_EQ(host.operations.size(), sent) << "nothing the daemon could take yet";
    page.didReceiveOperationProgress(restoreReport(0, {}, {{"operationDetailedType", 2}}));
    ASSERT_TRUE(spinUntil([&] { return host.operations.size() == sent + 1; }, 5000)) << "the kept stop went";
    EXPECT_EQ(host.operations.last().value(QStringLiteral("actionType")).toInt(), 3);
    page.stopProcess();
    QCoreApplication::processEvents();
    EXPECT_EQ(host.operations.size(), sent + 1) << "one stop";

    // A kept stop ends with its run: the next run is not stopped.
    page.didReceiveOperationProgress(restoreReport(6, {{"completionStatus", 2}}, {{"operationDetailedType", 2}}));
    ASSERT_FALSE(page.isRestoreRunning());
    ASSERT_EQ(page.startRestore(), QString());
    restoreStartSettled();
    ASSERT_EQ(host.operations.size(), sent + 2);
    page.stopProcess();
    page.didReceiveOperationProgress(restoreReport(6, {{"completionStatus", 1}}, {{"operationDetailedType", 2}}));
    page.didReceiveOperationProgress(restoreReport(0, {}, {{"operationDetailedType", 2}}));
    QCoreApplication::processEvents();
    EXPECT_EQ(host.operations.size(), sent + 2) << "a stop kept for a run that ended untaken goes nowhere";
}

// The running restore is held, let go on and stopped by the kind the
// daemon reported it as, once the daemon has taken it, and only one stop is
// asked for; the page stays on the run until the daemon says it ended. A
// pause from elsewhere shows too. A daemon that goes under the run (its link
// drops) leaves the page taking restores again.
TEST_F(RestorePage, TheRunningRestoreIsHeldLetGoOnAndStoppedAndALostDaemonEndsIt)
{
    RestoreRunControls *row = restoreView->mRunControls;
    page.stopProcess();
    page.pauseProcess();
    EXPECT_TRUE(host.operations.isEmpty()) << "nothing runs: nothing to stop";

    page.didReceiveOperationProgress(restoreReport(0, {}, {{"operationDetailedType", 4}}));
    EXPECT_FALSE(row->isHidden());
    EXPECT_TRUE(row->mPauseButton->isEnabled());
    const auto action = [&](int actionType) {
        return QVariantMap{{"operationType", 2}, {"operationDetailedType", 4}, {"actionType", actionType}, {"operationData", QVariantMap()}};
    };
    page.pauseProcess();
    ASSERT_EQ(host.operations.size(), 1);
    EXPECT_EQ(host.operations.last(), action(1));
    EXPECT_TRUE(page.isRestorePaused());
    EXPECT_EQ(row->mPauseButton->text(), QStringLiteral("Resume"));
    EXPECT_EQ(row->mRunStatusLabel->text(), QStringLiteral("Paused"));
    page.pauseProcess();
    EXPECT_EQ(host.operations.size(), 1) << "a held run is not held again";
    page.didReceiveOperationProgress(restoreReport(5, {}, {{"operationDetailedType", 4}}));
    EXPECT_FALSE(page.isRestorePaused()) << "let go on elsewhere";
    page.didReceiveOperationProgress(restoreReport(4, {}, {{"operationDetailedType", 4}}));
    EXPECT_TRUE(page.isRestorePaused()) << "held elsewhere";
    row->mPauseButton->click();
    EXPECT_EQ(host.operations.last(), action(2));
    EXPECT_FALSE(page.isRestorePaused());
    row->mStopButton->click();
    EXPECT_EQ(host.operations.last(), action(3));
    EXPECT_TRUE(page.isRestoreRunning()) << "until the daemon says the run ended";
    EXPECT_FALSE(row->mStopButton->isEnabled());
    EXPECT_EQ(row->mRunStatusLabel->text(), QStringLiteral("Stopping restore operation..."));
    page.stopProcess();
    EXPECT_EQ(host.operations.size(), 3) << "one stop";
    page.didReceiveOperationProgress(restoreReport(6, {{"completionStatus", 2}}, {{"operationDetailedType", 4}}));
    EXPECT_FALSE(page.isRestoreRunning());
    EXPECT_TRUE(row->isHidden());

    QString ended;
    QObject::connect(&page, &RemoteViewController::restoreEnded, [&](const QString &text) { ended = text; });
    page.didReceiveOperationProgress(restoreReport(1, {}));
    ASSERT_TRUE(page.isRestoreRunning());
    page.daemonLinkLost();
    EXPECT_FALSE(page.isRestoreRunning()) << "the lost run would refuse every restore until the next sign-in";
    EXPECT_TRUE(page.refuseWhileRestoreRuns(nullptr).isEmpty());
    EXPECT_TRUE(restoreView->mRestoreButton->isEnabled());
    EXPECT_TRUE(restoreView->mProgressPanel->isHidden());
    EXPECT_TRUE(row->isHidden());
    EXPECT_TRUE(ended.contains(QStringLiteral("connection to the Kavora service was lost"))) << qPrintable(ended);
    EXPECT_EQ(page.statusText(), ended);
    page.stopProcess();
    EXPECT_EQ(host.operations.size(), 3) << "nothing runs any more";
}

// A restore the daemon reports by its job's state (a dashboard's, a
// schedule's) shows from its first report on, counts its elapsed time each
// second once the daemon says so, is held and stopped as that job, and ends
// with the job's summary for this desktop user's own restore; another
// profile's ends without one.
TEST_F(RestorePage, AJobStateRestoreShowsItsProgressAndTimeIsHeldAsItsJobAndEndsWithItsSummary)
{
    RestoreRunControls *row = restoreView->mRunControls;
    page.didreceiveProgressMessage({}, QStringLiteral("Start"), QStringLiteral("IntRestore"));
    EXPECT_TRUE(page.isRestoreRunning());
    EXPECT_FALSE(restoreView->mProgressPanel->isHidden());
    EXPECT_FALSE(restoreView->mRestoreButton->isEnabled());
    EXPECT_EQ(restoreView->mProgressBar->maximum(), 0) << "busy until the job's size is known";
    page.didreceiveProgressMessage({}, QStringLiteral("SizeCalculated"), QStringLiteral("IntRestore"));
    page.didreceiveProgressMessage({{"percentage", "40"}, {"filename", "/Docs/a.txt"}, {"totalFileCount", 5}},
                                   QStringLiteral("InProgress"), QStringLiteral("IntRestore"));
    EXPECT_EQ(restoreView->mProgressBar->maximum(), 100);
    EXPECT_EQ(restoreView->mProgressBar->value(), 40);
    EXPECT_EQ(restoreView->mOutputLabel->text(), QStringLiteral("Restoring /Docs/a.txt"));
    page.didreceiveProgressMessage({}, QStringLiteral("Elapsedtime"), QStringLiteral("IntRestore"));
    ASSERT_TRUE(spinUntil([&] { return restoreView->mOpLabel->text().contains(QStringLiteral("Elapsed time: ")); }, 30000))
        << qPrintable(restoreView->mOpLabel->text());
    const QString oneSecond = restoreView->mOpLabel->text();
    ASSERT_TRUE(spinUntil([&] { return restoreView->mOpLabel->text() != oneSecond; }, 30000)) << "the time goes on each second";

    row->mPauseButton->click();
    ASSERT_FALSE(host.messages.isEmpty());
    const QVariantMap held = host.messages.last().value("data").toMap();
    EXPECT_EQ(host.messages.last().value("type").toString(), QStringLiteral("BackupRestore"));
    EXPECT_EQ(held.value("JobType").toString(), QStringLiteral("IntRestore"));
    EXPECT_EQ(held.value("State").toString(), QStringLiteral("Pause"));
    EXPECT_EQ(held.value("UserName").toString(), QStringLiteral("acc"));
    EXPECT_TRUE(host.operations.isEmpty()) << "no core operation for a job";
    EXPECT_TRUE(restoreView->mOpLabel->text().startsWith(QStringLiteral("Paused"))) << qPrintable(restoreView->mOpLabel->text());
    row->mPauseButton->click();
    EXPECT_EQ(host.messages.last().value("data").toMap().value("State").toString(), QStringLiteral("Resume"));
    row->mStopButton->click();
    EXPECT_EQ(host.messages.last().value("data").toMap().value("State").toString(), QStringLiteral("Stop"));

    QString ended;
    QObject::connect(&page, &RemoteViewController::restoreEnded, [&](const QString &text) { ended = text; });
    page.didreceiveProgressMessage({{"Profile", KVAppUser::profileName()}, {"isRemoteStart", false}, {"succesFileCount", 4},
                                    {"incSuccessFileCount", 1}, {"restoreSize", "2500"}, {"StartTime", "03-01-2024 10:00:00"}},
                                   QStringLiteral("Success"), QStringLiteral("IntRestore"));
    EXPECT_FALSE(page.isRestoreRunning());
    EXPECT_TRUE(restoreView->mRestoreButton->isEnabled());
    EXPECT_TRUE(row->isHidden());
    EXPECT_FALSE(restoreView->mRestoreSummaryPanel->isHidden());
    EXPECT_TRUE(page.summaryText().contains(QStringLiteral("Files considered for restore: 5\n"
                                                           "Files already present in the restore location: 1\n"
                                                           "Files restored now: 4, Size: %1")
                                                .arg(TRUtility::formatedFileSizeAsString(2500))))
        << qPrintable(page.summaryText());
    EXPECT_EQ(ended, page.summaryText());
    EXPECT_EQ(restoreView->mStatusLabel->text(), QStringLiteral("Restore completed successfully"));
    const QString elapsed = restoreView->mOpLabel->text();
    QElapsedTimer wait;
    wait.start();
    spinUntil([&] { return wait.elapsed() > 1300; }, 2000);
    EXPECT_EQ(restoreView->mOpLabel->text(), elapsed) << "the time stands once the run ended";

    // Another profile's scheduled job: shown, ended, no summary.
    page.didreceiveProgressMessage({}, QStringLiteral("Start"), QStringLiteral("SchRestore"));
    EXPECT_TRUE(restoreView->mRestoreSummaryPanel->isHidden());
    EXPECT_FALSE(page.isInteractive());
    page.didreceiveProgressMessage({{"Profile", "bob"}}, QStringLiteral("Success"), QStringLiteral("SchRestore"));
    EXPECT_FALSE(page.isRestoreRunning());
    EXPECT_TRUE(page.isInteractive());
    EXPECT_TRUE(restoreView->mRestoreSummaryPanel->isHidden());
    page.didreceiveProgressMessage({{"ErrorString", "Path not Found"}}, QStringLiteral("FailWithError"), QStringLiteral("IntRestore"));
    EXPECT_FALSE(page.isRestoreRunning()) << "an end of no run changes nothing";
}

// Every road a restore reaches the page by leaves the busy indicator for
// the percentage once the daemon has listed the run's files, as each
// sender tells it: the core operation by its progress type 2 (or
// enumCompleted on the report the page catches up by), the restore job by
// "SizeCalculated" (or showPercentage on the report the page catches up
// by, the daemon's "SizeCalculated" after the "Start" it tells a joining
// application), a file version restore by its progress at once. Before
// that no percentage shows, on the page nor on the row of the run.
TEST_F(RestorePage, EveryRoadOfARestoreLeavesTheBusyIndicatorForThePercentageOnceItsFilesAreListed)
{
    constexpr int busy = RestoreRunControls::kBusy;
    struct Step
    {
        int type; // a core operation's progress type; -1: a job-state report
        const char *state;
        QVariantMap data;
        int shown;
    };
    const auto progress = [](const char *percentage, QVariantMap more = {}) {
        more.insert("percentage", QLatin1String(percentage));
        more.insert("filename", "/Docs/a.txt");
        return more;
    };
    const auto typed = [](const char *percentage, bool listed, QVariantMap more = {}) {
        more.insert("percentage", QLatin1String(percentage));
        return QVariantMap{{"progressData", more}, {"enumCompleted", listed}};
    };
    const QVariantMap version{{"FileVersionRestore", "1"}};
    const QVariantMap shown{{"showPercentage", "Yes"}};
    const struct
    {
        const char *name;
        QVariantMap top;
        const char *job;
        QList<Step> steps;
    } roads[] = {
        {"a restore of the account", {}, nullptr,
         {{0, "", {}, busy}, {1, "", typed("5 %", false), busy}, {2, "", {}, 0}, {1, "", typed("30 %", true), 30}}},
        {"a scheduled restore", {{"operationStartType", 1}}, nullptr,
         {{0, "", {}, busy}, {2, "", {}, 0}, {1, "", typed("30 %", true), 30}}},
        {"a restore from a drive", {{"operationType", 3}}, nullptr,
         {{0, "", {}, busy}, {1, "", typed("5 %", false), busy}, {2, "", {}, 0}, {1, "", typed("30 %", true), 30}}},
        {"a file's version", {{"operationDetailedType", 6}}, nullptr,
         {{0, "", {}, busy}, {1, "", typed("30 %", false, version), 30}}},
        {"another client's restore joined with its files listed", {}, nullptr, {{1, "", typed("30 %", true), 30}}},
        {"another client's restore joined while it lists", {}, nullptr,
         {{1, "", typed("5 %", false), busy}, {1, "", typed("6 %", true), busy}, {2, "", {}, 0}, {1, "", typed("30 %", true), 30}}},
        {"another client's restore joined at a retry", {}, nullptr,
         {{3, "", {}, busy}, {1, "", typed("30 %", true), 30}}},
        {"the account's restore job", {}, "IntRestore",
         {{-1, "Start", {}, busy}, {-1, "InProgress", progress("5"), busy}, {-1, "SizeCalculated", {}, 0},
          {-1, "InProgress", progress("30", shown), 30}}},
        {"a drive's restore job", {}, "IntLocalRestore",
         {{-1, "Start", {}, busy}, {-1, "Elapsedtime", {}, busy}, {-1, "SizeCalculated", {}, 0},
          {-1, "InProgress", progress("30", shown), 30}}},
        {"a scheduled restore job", {}, "SchRestore",
         {{-1, "Start", {}, busy}, {-1, "SizeCalculated", {}, 0}, {-1, "InProgress", progress("30", shown), 30}}},
        {"a file version's job", {}, "IntRestore", {{-1, "Start", {}, busy}, {-1, "InProgress", progress("30", version), 30}}},
        {"a job joined with its size known", {}, "IntRestore", {{-1, "InProgress", progress("30", shown), 30}}},
        {"a job joined before its size is known", {}, "IntRestore",
         {{-1, "InProgress", progress("5"), busy}, {-1, "InProgress", progress("6"), busy}, {-1, "SizeCalculated", {}, 0},
          {-1, "InProgress", progress("30", shown), 30}}},
        {"a job joined at its start with its size known", {}, "IntRestore",
         {{-1, "Start", {}, busy}, {-1, "SizeCalculated", {}, 0}, {-1, "InProgress", progress("30", shown), 30}}},
        {"a job joined at a retry", {}, "IntRestore",
         {{-1, "InProgress", progress("30", shown), 30}, {-1, "Retry", {}, 30}, {-1, "InProgress", progress("31", shown), 31}}},
    };
    RestoreRunControls *row = restoreView->mRunControls;
    for (const auto &road : roads) {
        SCOPED_TRACE(road.name);
        for (const Step &step : road.steps) {
            SCOPED_TRACE(step.type >= 0 ? QByteArray::number(step.type).constData() : step.state);
            if (step.type >= 0)
                page.didReceiveOperationProgress(restoreReport(step.type, step.data, road.top));
            else
                page.didreceiveProgressMessage(step.data, QLatin1String(step.state), QLatin1String(road.job));
            ASSERT_TRUE(page.isRestoreRunning());
            EXPECT_EQ(page.shouldDisplayRestorePercentage(), step.shown != busy);
            EXPECT_EQ(restoreView->mProgressBar->maximum(), step.shown == busy ? 0 : 100);
            EXPECT_EQ(row->mRunProgressBar->maximum(), step.shown == busy ? 0 : 100) << "the run's row too";
            if (step.shown != busy) {
                EXPECT_EQ(restoreView->mProgressBar->value(), step.shown);
                EXPECT_EQ(row->mRunProgressBar->value(), step.shown);
                EXPECT_TRUE(restoreView->mOpLabel->text().contains(QStringLiteral("%1%").arg(step.shown)))
                    << qPrintable(restoreView->mOpLabel->text());
            } else {
                EXPECT_FALSE(restoreView->mOpLabel->text().contains(QLatin1Char('%'))) << qPrintable(restoreView->mOpLabel->text());
            }
        }
        if (road.job)
            page.didreceiveProgressMessage({}, QStringLiteral("Cancel"), QLatin1String(road.job));
        else
            page.didReceiveOperationProgress(restoreReport(6, {{"completionStatus", 2}}, road.top));
        ASSERT_FALSE(page.isRestoreRunning());
        EXPECT_FALSE(page.shouldDisplayRestorePercentage()) << "the next run starts busy";
        EXPECT_EQ(restoreView->mProgressBar->maximum(), 100);
        EXPECT_EQ(restoreView->mProgressBar->value(), 0);
    }
}

// The daemon's end of a restore job carries the job's own counts, its
// fields as the daemon's restore session writes them (every one a text):
// the summary says those, also when no progress line named a file count
// on the way (a version restore reports none).
TEST_F(RestorePage, AJobStateSummaryShowsTheCountsAndSizeTheDaemonsEndCarries)
{
    const auto daemonEnd = [](const char *failed) {
        return QVariantMap{{"filesConsideredForRestore", "3"}, {"succesFileCount", "2"},        {"incSuccessFileCount", "1"},
                           {"failureFileCount", failed},       {"restoreSize", "3150000"},       {"StartTime", "03-01-2024 10:00:00"},
                           {"Profile", KVAppUser::profileName()}, {"restoreLocation", "/home/alice/Restored"}};
    };
    const QString counts = QStringLiteral("Files considered for restore: 3\n"
                                          "Files already present in the restore location: 1\n"
                                          "Files restored now: 2, Size: %1")
                               .arg(TRUtility::formatedFileSizeAsString(3150000));
    const struct
    {
        const char *state;
        const char *failed;
        bool summaryShown;
    } cases[] = {{"Success", "0", true}, {"FailWithError", "1", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        restoreView->mRestoreSummaryPanel->hide();
        QString ended;
        const QMetaObject::Connection heard =
            QObject::connect(&page, &RemoteViewController::restoreEnded, [&](const QString &text) { ended = text; });
        page.didreceiveProgressMessage({}, QStringLiteral("Start"), QStringLiteral("IntRestore"));
        page.didreceiveProgressMessage(daemonEnd(c.failed), QLatin1String(c.state), QStringLiteral("IntRestore"));
        QObject::disconnect(heard);
        EXPECT_FALSE(page.isRestoreRunning());
        EXPECT_TRUE(ended.contains(counts)) << qPrintable(ended);
        EXPECT_EQ(ended.contains(QStringLiteral("Files failed to Restore: 1")), QLatin1String(c.failed) == QLatin1String("1"))
            << qPrintable(ended);
        EXPECT_EQ(!restoreView->mRestoreSummaryPanel->isHidden(), c.summaryShown);
        if (c.summaryShown)
            EXPECT_EQ(page.summaryText(), ended);
    }
}

// A job that failed says so under the tree in the job's own words: its
// reason when the job gave one long enough to say anything, the general
// text otherwise; its summary counts what was not restored.
TEST_F(RestorePage, AFailedJobSaysItsReasonOrTheGeneralTextAndCountsWhatWasNotRestored)
{
    const struct {
        const char *error;
        QString status;
    } cases[] = {
        {"Path not Found", QStringLiteral("Unable to continue the operation. \nReason: Path not Found.")},
        {"Oops", QStringLiteral("Unable to continue operation.")},
        {"", QStringLiteral("Unable to continue operation.")},
    };
    for (const auto &c : cases) {
        QString ended;
        const QMetaObject::Connection heard =
            QObject::connect(&page, &RemoteViewController::restoreEnded, [&](const QString &text) { ended = text; });
        page.didreceiveProgressMessage({}, QStringLiteral("Start"), QStringLiteral("IntRestore"));
        page.didreceiveProgressMessage({{"Profile", KVAppUser::profileName()}, {"isRemoteStart", false}, {"failureFileCount", 2},
                                        {"ErrorString", c.error}},
                                       QStringLiteral("FailWithError"), QStringLiteral("IntRestore"));
        QObject::disconnect(heard);
        EXPECT_FALSE(page.isRestoreRunning()) << c.error;
        EXPECT_EQ(restoreView->mStatusLabel->text(), c.status) << c.error;
        EXPECT_TRUE(ended.contains(QStringLiteral("\nFiles failed to Restore: 2"))) << qPrintable(ended);
    }
}

// What became of local files that differed from the restored copies is
// counted in the summary, after what was restored, and only when there were
// any; the summary belongs to its source, so another source takes it away.
TEST_F(RestorePage, TheSummaryCountsWhatBecameOfDifferingLocalFilesAndGoesWithTheSource)
{
    const QVariantMap stats{{"fileCountConsideredForEngine", "7"}, {"fileCountSuccessForEngine", "3"},
                            {"fileCountSyncForEngine", "1"},       {"fileCountReplacedForEngine", "1"},
                            {"fileCountKeptBothForEngine", "2"},   {"fileCountSkippedForEngine", "3"}};
    page.didReceiveOperationProgress(restoreReport(0, {}));
    page.didReceiveOperationProgress(restoreReport(6, {{"completionStatus", 0}, {"statsData", stats}}));
    ASSERT_FALSE(restoreView->mRestoreSummaryPanel->isHidden());
    const QString summary = page.summaryText();
    EXPECT_TRUE(summary.contains(QStringLiteral("Files restored now: 3, Size: %1\n"
                                                "Local files replaced by the restored copy: 1\n"
                                                "Local files kept, the restored copy beside them: 2\n"
                                                "Files skipped, the local file kept: 3\n"
                                                "Restored to: ")
                                     .arg(TRUtility::formatedFileSizeAsString(0))))
        << qPrintable(summary);

    page.didReceiveOperationProgress(restoreReport(0, {}));
    page.didReceiveOperationProgress(restoreReport(6, kFinished));
    EXPECT_FALSE(page.summaryText().contains(QStringLiteral("Local files"))) << qPrintable(page.summaryText());
    EXPECT_FALSE(page.summaryText().contains(QStringLiteral("skipped"))) << qPrintable(page.summaryText());

    ASSERT_FALSE(restoreView->mRestoreSummaryPanel->isHidden());
    page.clickedDestMenu(environment.home() + QStringLiteral("/Drive"));
    EXPECT_TRUE(restoreView->mRestoreSummaryPanel->isHidden()) << "the online restore's summary is not the drive's";
}

// Reports the page has no use for (a pause, a resume, a type it does not
// know) and an end it does not know leave the page as it was, each with
// its trace line; a retry says so on the progress line.
TEST_F(RestorePage, ReportsAndEndsThePageDoesNotKnowChangeNothingButTheTrace)
{
    QFile::remove(KVAppTrace::path());
    const auto traced = [] {
        QFile trace(KVAppTrace::path());
        return trace.open(QIODevice::ReadOnly) ? QString::fromUtf8(trace.readAll()) : QString();
    };
    for (const int type : {4, 5, 9}) {
        page.didReceiveOperationProgress(restoreReport(type, {}));
        EXPECT_FALSE(page.isRestoreRunning()) << type;
        EXPECT_TRUE(restoreView->mProgressPanel->isHidden()) << type;
        EXPECT_TRUE(restoreView->mRestoreButton->isEnabled()) << type;
        EXPECT_TRUE(traced().contains(QStringLiteral("ProgressIssue Couldn't recognize progressType %1 {").arg(type)))
            << type << ": " << qPrintable(traced());
    }
    page.didReceiveOperationProgress(restoreReport(0, {}));
    page.didReceiveOperationProgress(restoreReport(3, {}));
    EXPECT_EQ(restoreView->mOutputLabel->text(), QStringLiteral("Retrying..."));
    page.didReceiveOperationProgress(restoreReport(6, {{"completionStatus", 7}}));
    EXPECT_TRUE(traced().contains(QStringLiteral("ProgressIssue Couldn't recognize completionCode 7 {"))) << qPrintable(traced());
    EXPECT_TRUE(page.isRestoreRunning()) << "no end the page knows";
    EXPECT_FALSE(restoreView->mProgressPanel->isHidden());
    EXPECT_TRUE(restoreView->mRestoreSummaryPanel->isHidden());
    page.didReceiveOperationProgress(restoreReport(6, kFinished));
    EXPECT_FALSE(page.isRestoreRunning());
}

namespace {

// A page that asks the restore page for restores, and what it heard.
class RequestingPage : public QObject, public RestoreRequestingPage
{
public:
    void operationDidFinishSuccessfully(const QString &message) override { heard << QStringLiteral("done: ") + message; }
    void operationDidFailWithError(const QString &message) override { heard << QStringLiteral("failed: ") + message; }
    void operationDidCancel(const QString &message) override { heard << QStringLiteral("stopped: ") + message; }
    void restoreSummaryDidArrive(const QString &summary) override { summaries << summary; }
    Origin restoreOrigin() const override { return Origin::SearchPage; }
    QStringList heard;
    QStringList summaries;
};

} // namespace

// How a restore ends is told to the page that asked for it, once; a
// restore of the restore page's own, or one it did not start, tells no
// other page; a page gone meanwhile is not told.
TEST_F(RestorePage, OnlyThePageThatAskedForARestoreHearsHowItEnded)
{
    page.setRestoreDestination(destination);
    const QVariantList records = {QVariantMap{{"FileName", "/note.txt"}, {"FileType", "File"}, {"fileSize", "9"}}};
    const struct
    {
        QVariantMap end;
        QString heard;
    } cases[] = {
        {kFinished, "done: The restore finished."},
        {{{"completionStatus", 1}, {"statsData", QVariantMap{{"errorString", "Reason: Path not Found"}}}},
         "failed: The restore failed. Reason: Path not Found"},
        {{{"completionStatus", 2}}, "stopped: The restore was stopped."},
    };
    RequestingPage search;
    for (const auto &c : cases) {
        search.heard.clear();
        ASSERT_EQ(page.restoreRecords(records, 4, &search), QString());
        page.didReceiveOperationProgress(restoreReport(0, {}));
        EXPECT_TRUE(search.heard.isEmpty()) << "not before the end";
        page.didReceiveOperationProgress(restoreReport(6, c.end));
        EXPECT_EQ(search.heard, QStringList{c.heard});
        // The next run is not the page's.
        page.didReceiveOperationProgress(restoreReport(0, {}));
        page.didReceiveOperationProgress(restoreReport(6, kFinished));
        EXPECT_EQ(search.heard, QStringList{c.heard}) << "a restore started elsewhere";
    }

    search.heard.clear();
    ASSERT_EQ(page.restoreRecords(records, 4, &search), QString());
    tick("note.txt");
    saved();
    EXPECT_EQ(answerAlert("restoreInProgressNotice", true, [&] { page.startRestore(); }),
              QStringLiteral("Unable to proceed as another instance of the restore operation is underway."));
    page.didReceiveOperationProgress(restoreReport(6, kFinished));
    ASSERT_EQ(search.heard, QStringList{"done: The restore finished."}) << "the refused start takes nothing from it";
    ASSERT_EQ(page.startRestore(), QString());
    page.didReceiveOperationProgress(restoreReport(6, kFinished));
    EXPECT_EQ(search.heard.size(), 1) << "the restore page's own restore";

    {
        RequestingPage gone;
        ASSERT_EQ(page.restoreRecords(records, 3, &gone), QString());
    }
    page.didReceiveOperationProgress(restoreReport(6, kFinished));
    EXPECT_FALSE(page.isRestoreRunning());
}

namespace {

// A page that tells a restore's success in words of its own, as the trash
// pages do.
class WordedRequestingPage : public RequestingPage
{
public:
    QString successWording() const override { return QStringLiteral("Restore completed successfully"); }
};

} // namespace

// Such a page gets the summary opened with its own words, from the
// operation's report and from the older job-state report alike, so that
// its line and its summary say the success one way; the restore page's
// own summary keeps the restore page's words.
TEST_F(RestorePage, APageWithItsOwnWordsForASuccessGetsTheSummaryOpenedWithThem)
{
    page.setRestoreDestination(destination);
    const QVariantList records = {QVariantMap{{"FileName", "/note.txt"}, {"FileType", "File"}, {"fileSize", "9"}}};
    WordedRequestingPage trash;
    const auto inTrashWords = [&] {
        QStringList lines = page.summaryText().split(QLatin1Char('\n'));
        lines.first() = QStringLiteral("Restore completed successfully");
        return lines.join(QLatin1Char('\n'));
    };
    ASSERT_EQ(page.restoreRecords(records, 4, &trash), QString());
    page.didReceiveOperationProgress(restoreReport(0, {}));
    page.didReceiveOperationProgress(restoreReport(6, kFinished));
    EXPECT_EQ(trash.heard, QStringList{"done: Restore completed successfully"});
    ASSERT_EQ(trash.summaries.size(), 1);
    EXPECT_TRUE(page.summaryText().startsWith(QStringLiteral("The restore finished.\nStart Time: "))) << qPrintable(page.summaryText());
    EXPECT_EQ(trash.summaries.last(), inTrashWords());

    ASSERT_EQ(page.restoreRecords(records, 4, &trash), QString());
    page.didreceiveProgressMessage({}, QStringLiteral("Start"), QStringLiteral("IntRestore"));
    page.didreceiveProgressMessage({{"Profile", KVAppUser::profileName()}, {"isRemoteStart", false}, {"succesFileCount", 1},
                                    {"restoreSize", "9"}, {"StartTime", "03-01-2024 10:00:00"}},
                                   QStringLiteral("Success"), QStringLiteral("IntRestore"));
    EXPECT_EQ(trash.heard, (QStringList{"done: Restore completed successfully", "done: Restore completed successfully"}));
    ASSERT_EQ(trash.summaries.size(), 2) << "the job-state report's summary did not reach the page";
    EXPECT_TRUE(page.summaryText().startsWith(QStringLiteral("The restore finished.\nStart Time: "))) << qPrintable(page.summaryText());
    EXPECT_EQ(trash.summaries.last(), inTrashWords());
}

// A failure that says the device is not the account's leads to the device
// check; one that says the private key was refused to the key's alert;
// any other only ends the run.
TEST_F(RestorePage, AFailureNamingTheDeviceOrTheKeyLeadsToTheDeviceCheckOrTheKeysAlert)
{
    TRUtility::setUserTypeWithDedupServerState(true);
    struct Reset
    {
        ~Reset() { TRUtility::setUserTypeWithDedupServerState(false); }
    } reset;
    const struct
    {
        const char *error;
        bool deviceCheck;
        int keyAlerts;
    } cases[] = {
        {"Unable to perform the restore operation.\nReason: Failed to get the device information.", true, 0},
        {"@ERROR: INVALID DEVICE ID", true, 0},
        {"Unable to perform the restore operation.\nReason: Encryption verification failed.", false, 1},
        {"Unable to perform the restore operation.\nReason: Path not Found", false, 0},
    };
    for (const auto &c : cases) {
        host.encryptionAlerts = 0;
        bool listed = false;
        const QMetaObject::Connection connection = QObject::connect(&page, &RemoteViewController::deviceRequestHandled,
                                                                    [&](const QString &what) { listed = what == "list"; });
        page.didReceiveOperationProgress(restoreReport(0, {}));
        page.didReceiveOperationProgress(
            restoreReport(6, {{"completionStatus", 1}, {"statsData", QVariantMap{{"errorString", QString::fromUtf8(c.error)}}}}));
        EXPECT_EQ(page.isListing(), c.deviceCheck) << c.error;
        EXPECT_EQ(host.encryptionAlerts, c.keyAlerts) << c.error;
        if (c.deviceCheck)
            EXPECT_TRUE(spinUntil([&] { return listed; }, 30000)) << c.error;
        QObject::disconnect(connection);
    }
    // A finished or stopped run names no fault, whatever its text.
    for (const int status : {0, 2}) {
        page.didReceiveOperationProgress(restoreReport(0, {}));
        page.didReceiveOperationProgress(restoreReport(
            6, {{"completionStatus", status}, {"statsData", QVariantMap{{"errorString", "encryption verification failed"}}}}));
        EXPECT_EQ(host.encryptionAlerts, 0) << status;
        EXPECT_FALSE(page.isListing()) << status;
    }
}

// Every application signed in to the account hears of its restores: the
// summary is for the desktop user who asked for the restore, and only when
// the daemon asks for one.
TEST_F(RestorePage, ASummaryShowsOnlyForTheDesktopUserWhoAskedAndWhenTheDaemonWantsOne)
{
    const struct
    {
        const char *what;
        QVariantMap top;
        QString wanted;
        bool shown;
    } cases[] = {
        {"alice's own restore", {}, "1", true},
        {"another desktop user's restore of the account", {{"profileName", "bob"}}, "1", false},
        {"one the daemon wants no summary of", {}, "0", false},
        {"a file version restore of alice's: its alert instead", {{"operationDetailedType", 6}}, "1", false},
    };
    for (const auto &c : cases) {
        QVariantMap finished = kFinished;
        finished.insert("shouldShowDisplaySummary", c.wanted);
        page.didReceiveOperationProgress(restoreReport(0, {}, c.top));
        page.didReceiveOperationProgress(restoreReport(6, finished, c.top));
        EXPECT_EQ(!restoreView->mRestoreSummaryPanel->isHidden(), c.shown) << c.what;
        EXPECT_FALSE(page.isRestoreRunning()) << c.what;
        EXPECT_TRUE(restoreView->mStatusLabel->text().isEmpty()) << c.what << ": " << qPrintable(restoreView->mStatusLabel->text());
    }
}

// A file's older version restored for alice is offered to be viewed: the
// alert's View opens the folder it went to. A failed one, or another
// desktop user's, offers nothing.
TEST_F(RestorePage, ARestoredVersionIsOfferedToBeViewedInItsFolder)
{
    OpenedUrls files(QStringLiteral("file"));
    const QVariantMap version{{"operationDetailedType", 6}};
    QVariantMap finished = kFinished;
    finished.insert("restoreLocation", destination);
    page.didReceiveOperationProgress(restoreReport(0, {}, version));
    QString title;
    EXPECT_EQ(answerAlert("versionRestoredQuestion", true,
                          [&] {
                              page.didReceiveOperationProgress(restoreReport(6, finished, version));
                              spinUntil([&] { return !files.opened.isEmpty(); }, 5000);
                          },
                          &title),
              QStringLiteral("Restore operation has been completed successfully. Click the 'View' button to view the restored item(s)."));
    EXPECT_EQ(title, QStringLiteral("Kavora"));
    EXPECT_EQ(files.opened, QList<QUrl>{QUrl::fromLocalFile(destination)});
    EXPECT_TRUE(restoreView->mRestoreSummaryPanel->isHidden());
    EXPECT_FALSE(page.isRestoreRunning());

    const auto offered = [&](const QVariantMap &end, const QVariantMap &top) {
        page.didReceiveOperationProgress(restoreReport(0, {}, top));
        page.didReceiveOperationProgress(restoreReport(6, end, top));
        AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
        return panel && panel->isVisible() && panel->objectName() == QLatin1String("versionRestoredQuestion");
    };
    EXPECT_FALSE(offered({{"completionStatus", 1}}, version)) << "failed";
    QVariantMap bobs = version;
    bobs.insert("profileName", "bob");
    EXPECT_FALSE(offered(finished, bobs)) << "another desktop user's";
    EXPECT_TRUE(offered(finished, version));
    AlertPaneWindowController::mostRecentPanel()->mCancelButton()->click();
    EXPECT_EQ(files.opened.size(), 1) << "Cancel opens nothing";
}

// A scheduled restore changes what the scheduler's summary says: the run is
// shown when it starts and the next event once it has ended; the page then
// takes restores of the user's as interactive ones again.
TEST_F(RestorePage, AScheduledRestoreShowsTheNextScheduleAtItsStartAndItsEndAndNoSummary)
{
    const QVariantMap scheduled{{"operationStartType", 1}};
    page.setIsInteractive(false);
    // The page may first hear of the run in the middle of it.
    page.didReceiveOperationProgress(restoreReport(1, {{"progressData", QVariantMap{{"percentage", "10 %"}}}}, scheduled));
    EXPECT_EQ(host.nextScheduleShown, 1);
    page.didReceiveOperationProgress(restoreReport(1, {{"progressData", QVariantMap{{"percentage", "60 %"}}}}, scheduled));
    EXPECT_EQ(host.nextScheduleShown, 1) << "once per run";
    QVariantMap finished = kFinished;
    finished.insert("shouldShowDisplaySummary", "0");
    page.didReceiveOperationProgress(restoreReport(6, finished, scheduled));
    EXPECT_EQ(host.nextScheduleShown, 2);
    EXPECT_TRUE(restoreView->mRestoreSummaryPanel->isHidden());
    EXPECT_TRUE(page.isInteractive());

    page.didReceiveOperationProgress(restoreReport(0, {}));
    page.didReceiveOperationProgress(restoreReport(6, kFinished));
    EXPECT_EQ(host.nextScheduleShown, 2);
    EXPECT_FALSE(restoreView->mRestoreSummaryPanel->isHidden());
}

namespace {

// The host of an account of the older type: its files are reached through
// the web host's scripts.
class OlderAccountHost : public RecordingRestoreHost
{
public:
    QVariantMap accountUserDetails() const override
    {
        QVariantMap details = RecordingRestoreHost::accountUserDetails();
        details.insert(QStringLiteral("isStova"), false);
        return details;
    }
};

} // namespace

// The server of an older account keeps its nightly snapshots in folders at
// the top of the account: they stand first in the tree, the other
// computers' folders next, and neither they nor anything in them is deleted
// or offered for deletion, while the live items beside them are.
TEST(OlderAccountSnapshots, StandFirstAndAreNeverDeleted)
{
    AppTestEnvironment environment;
    OlderAccountHost host;
    RemoteViewController page{&host};
    std::unique_ptr<QWidget> view(page.makeView());
    RestoreTreeModel *tree = page.treeModel();
    tree->addChildren(QString(), {entry("/Alpha", "D"), entry("/Work_MAC", "D"), entry("/BackUp_nightly.7_snap", "D"),
                                  entry("/a.txt", "F", 1), entry("/BackUp_nightly.2_snap", "D"), entry("/Home_MAC", "D")});
    QStringList order;
    for (int row = 0; row < tree->rowCount(); ++row)
        order << tree->index(row, RestoreTreeModel::NameColumn).data().toString();
    EXPECT_EQ(order, (QStringList{"BackUp_nightly.2_snap", "BackUp_nightly.7_snap", "Home_MAC", "Work_MAC", "Alpha", "a.txt"}));
    tree->addChildren(QStringLiteral("BackUp_nightly.2_snap"), {entry("BackUp_nightly.2_snap/mac", "D")});
    tree->addChildren(QStringLiteral("BackUp_nightly.2_snap/mac"), {entry("BackUp_nightly.2_snap/mac/f.txt", "F", 4)});

    const auto offers = [&](const QString &itemPath) { return offeredActions(page, tree->indexForPath(itemPath)); };
    EXPECT_EQ(offers(QStringLiteral("BackUp_nightly.2_snap")), (QStringList{"mRefreshMenuItem", "mSearchMenuItem", "mGetSizeMenuItem"}));
    EXPECT_EQ(offers(QStringLiteral("BackUp_nightly.2_snap/mac/f.txt")), QStringList());
    EXPECT_EQ(offers(QStringLiteral("Alpha")), (QStringList{"mRefreshMenuItem", "mSearchMenuItem", "mGetSizeMenuItem", "mDeleteMenuItem"}));

    // A set that holds one snapshot item is refused whole, before any script.
    QStringList deleted{QStringLiteral("not answered")};
    QString failure;
    QObject::connect(&page, &RemoteViewController::itemsDeleted, [&](const QStringList &items, const QString &why) {
        deleted = items;
        failure = why;
    });
    page.deleteItems({QStringLiteral("a.txt"), QStringLiteral("BackUp_nightly.2_snap/mac/f.txt")});
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_EQ(failure, QStringLiteral("The snapshot files selected cannot be deleted."));
    EXPECT_EQ(page.restoreView()->mStatusLabel->text(), failure);
    EXPECT_NE(tree->nodeForPath(QStringLiteral("a.txt")), nullptr);
}

// The row a folder shows while it is listed, once it is listed empty or
// when its listing failed is no item: its menu is the menu of a click beside
// the rows, online and on a drive's backup. Its path is empty, the
// account's top, so an item action on it would delete or rename the top.
TEST_F(RestorePage, APlaceholderRowsMenuOffersNoItemAction)
{
    const auto offers = [&](const QModelIndex &index) { return offeredActions(page, index).join(QLatin1Char(' ')); };
    const std::function<void(RestoreTreeModel *)> states[] = {
        [](RestoreTreeModel *) {},
        [](RestoreTreeModel *tree) { tree->addChildren(QStringLiteral("Docs"), {}); },
        [](RestoreTreeModel *tree) {
            tree->listingFailed(QStringLiteral("Docs"), RestoreTreeModel::listingFailureText(QStringLiteral("timed out")));
        },
    };
    const QString drive = environment.home() + QStringLiteral("/media/Drive");
    ASSERT_TRUE(QDir().mkpath(drive));
    for (const bool onDrive : {false, true}) {
        if (onDrive) {
            page.clickedDestMenu(drive);
            readBack();
        }
        for (const auto &state : states) {
            RestoreTreeModel *tree = page.treeModel();
            tree->addChildren(QString(), {entry("/Docs", "D"), entry("/note.txt", "F", 9)});
            tree->fetchMore(tree->indexForPath(QStringLiteral("Docs")));
            state(tree);
            const QModelIndex row = tree->index(0, RestoreTreeModel::NameColumn, tree->indexForPath(QStringLiteral("Docs")));
            SCOPED_TRACE(qPrintable((onDrive ? QStringLiteral("drive: ") : QStringLiteral("online: ")) + row.data().toString()));
            ASSERT_TRUE(tree->nodeAtIndex(row)->isPlaceholder);
            EXPECT_EQ(offers(row), offers(QModelIndex()));
            EXPECT_TRUE(offers(tree->indexForPath(QStringLiteral("note.txt"))).contains(QStringLiteral("mDeleteMenuItem")))
                << "an item beside it is offered its actions";
        }
    }
}

// Every tick saves the set: a ticked folder is one record, not one per
// child; the list beside the tree shows the selection file's items; a new
// page takes the saved set back as ticks waiting for their folders, with
// the records they were saved with; unticking the last item deletes both
// files.
TEST_F(RestorePage, TheRestoreSetIsSavedAfterEachTickAndReadBackByANewPage)
{
    page.treeModel()->addChildren(QStringLiteral("Docs"), {entry("Docs/a.txt", "F", 3), entry("Docs/deep", "D")});
    tick("Docs");
    tick("note.txt");
    saved();
    EXPECT_EQ(selectionFile(), (QVariantMap{{"Docs", false}, {"note.txt", true}}));
    EXPECT_EQ(names(recordFile()), (QStringList{"/Docs=Folder", "/note.txt=File"}));
    RestoresetViewController *list = page.restoresetViewController();
    EXPECT_EQ(list->restoreFiles(), (QStringList{"Docs", "note.txt"}));
    EXPECT_TRUE(list->view()->mDefaultLabel->isHidden());

    // A new page: the items are ticked once their folder is listed and are
    // in the set meanwhile, as they were saved.
    view.reset(page.makeView());
    page.refreshRestoreTree();
    readBack();
    QStringList pending = names(page.treeModel()->restoreSetRecords());
    pending.sort(); // the record list has no order of its own
    EXPECT_EQ(pending, (QStringList{"/Docs=Folder", "/note.txt=File"}));
    EXPECT_EQ(page.restoresetViewController()->restoreFiles(), (QStringList{"Docs", "note.txt"}));
    page.treeModel()->addChildren(QString(), {entry("/Docs", "D"), entry("/note.txt", "F", 9), entry("/other.txt", "F", 1)});
    EXPECT_EQ(page.treeModel()->nodeForPath(QStringLiteral("Docs"))->checkState, 1);
    EXPECT_EQ(page.treeModel()->nodeForPath(QStringLiteral("other.txt"))->checkState, 0);

    tick("Docs", false);
    saved();
    EXPECT_EQ(names(recordFile()), QStringList{"/note.txt=File"});
    tick("note.txt", false);
    saved();
    EXPECT_FALSE(QFileInfo::exists(KVAppUser::homePath(QStringLiteral("RestoresetPath"), {"acc"})));
    EXPECT_FALSE(QFileInfo::exists(KVAppUser::homePath(QStringLiteral("RestoreSetSizePath"), {"acc"})));
    EXPECT_FALSE(page.restoresetViewController()->view()->mDefaultLabel->isHidden()) << "the empty set says what to do";
}

// An item of the saved set whose folder is not listed keeps its saved
// record; one saved without a record is restored by its name alone and not
// listed; one whose folder's listing lacks it leaves the set.
TEST_F(RestorePage, ASavedItemNotListedYetKeepsItsRecordUntilItsFolderIsListed)
{
    QDir().mkpath(QFileInfo(KVAppUser::homePath(QStringLiteral("RestoresetPath"), {"acc"})).path());
    ASSERT_TRUE(PropertyList::writeFile(KVAppUser::homePath(QStringLiteral("RestoresetPath"), {"acc"}),
                                        QVariantMap{{"Docs/deep/x.txt", true}, {"Docs/gone.txt", true}, {"Docs/bare", false}}));
    ASSERT_TRUE(PropertyList::writeFile(KVAppUser::homePath(QStringLiteral("RestoreSetSizePath"), {"acc"}),
                                        QVariantList{QVariantMap{{"FileName", "/Docs/deep/x.txt"}, {"FileType", "File"}, {"fileSize", "77"}},
                                                     QVariantMap{{"FileName", "/Docs/gone.txt"}, {"FileType", "File"}, {"fileSize", "5"}}}));
    page.refreshRestoreTree();
    readBack();
    page.treeModel()->addChildren(QString(), {entry("/Docs", "D")});
    EXPECT_EQ(page.treeModel()->nodeForPath(QStringLiteral("Docs"))->checkState, -1) << "items below it are chosen";
    page.saveDataToDisk();
    saved();
    QVariantList records = recordFile();
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(selectionFile(), (QVariantMap{{"Docs/deep/x.txt", true}, {"Docs/gone.txt", true}})) << "a bare name is not listed";
    for (const QVariant &record : records) {
        if (record.toMap().value("FileName") == QLatin1String("/Docs/deep/x.txt")) {
            EXPECT_EQ(record.toMap().value("fileSize").toString(), QStringLiteral("77"));
        } else if (record.toMap().value("FileName") == QLatin1String("/Docs/bare")) {
            EXPECT_EQ(record.toMap().keys(), QStringList{"FileName"});
        }
    }
    // Docs is listed without gone.txt: gone from the account, gone from
    // the set; the bare name, listed now, has its record.
    page.treeModel()->addChildren(QStringLiteral("Docs"), {entry("Docs/deep", "D"), entry("Docs/bare", "D")});
    saved();
    EXPECT_EQ(selectionFile(), (QVariantMap{{"Docs/deep/x.txt", true}, {"Docs/bare", false}}));
    EXPECT_EQ(page.treeModel()->nodeForPath(QStringLiteral("Docs/deep"))->checkState, -1);
}

// A drive deletion's answer is about the drive it was asked of: when it
// comes after the page has moved to another drive, that page's status,
// folders and trash are left as they are.
TEST_F(RestorePage, ADriveDeletionEndingAfterTheSourceChangedTouchesNothingOfTheNewSource)
{
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "the page moved to another drive" : "the page still shows the drive");
        const QString asked = environment.home() + QStringLiteral("/media/Asked");
        const QString other = environment.home() + QStringLiteral("/media/Other");
        ASSERT_TRUE(QDir().mkpath(asked));
        ASSERT_TRUE(QDir().mkpath(other));
        page.clickedDestMenu(asked);
        readBack();
        page.treeModel()->addChildren(QString(), {entry("/Docs", "D")});
        page.treeModel()->addChildren(QStringLiteral("Docs"), {entry("Docs/a.txt", "F", 5)});
        int deletedSignals = 0;
        const QMetaObject::Connection counted =
            QObject::connect(&page, &RemoteViewController::itemsDeleted, [&] { ++deletedSignals; });
        page.deleteItems({QStringLiteral("Docs/a.txt")});
        ASSERT_EQ(host.messages.last().value("type").toString(), QStringLiteral("LocalRestoreSearch"));
        QVariantMap lookUp = host.messages.last().value("data").toMap();
        if (moved) {
            page.clickedDestMenu(other);
            readBack();
        }
        const QString statusBefore = restoreView->mStatusLabel->text();
        const qsizetype sentBefore = host.messages.size();
        lookUp.insert(QStringLiteral("Status"), QStringLiteral("Success"));
        lookUp.insert(QStringLiteral("Files"), QVariantList{QStringLiteral("Docs/a.txt")});
        lookUp.insert(QStringLiteral("Entries"), QVariantList{QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Docs/a.txt")},
                                                                          {QStringLiteral("FileType"), QStringLiteral("F")}}});
        page.didReceiveLocalSearchAnswer(lookUp);
        ASSERT_EQ(host.messages.last().value("type").toString(), QStringLiteral("DeleteFilesFromDB"));
        const QVariantMap deletion = host.messages.last().value("data").toMap();
        EXPECT_EQ(deletion.value("Drive").toString(), asked);
        page.didReceiveLocalDelete({{QStringLiteral("Drive"), asked},
                                    {QStringLiteral("deleteArray"), deletion.value("deleteArray")},
                                    {QStringLiteral("Status"), QStringLiteral("Success")}});
        const auto listingsSince = std::count_if(host.messages.cbegin() + sentBefore, host.messages.cend(), [](const QVariantMap &message) {
            return message.value(QStringLiteral("type")) == QLatin1String("LocalRestoreListing");
        });
        if (moved) {
            EXPECT_EQ(deletedSignals, 0);
            EXPECT_EQ(restoreView->mStatusLabel->text(), statusBefore);
            EXPECT_EQ(listingsSince, 0) << "no folder of the other drive is listed again";
        } else {
            EXPECT_EQ(deletedSignals, 1);
            EXPECT_EQ(restoreView->mStatusLabel->text(), QStringLiteral("Deleted from the drive's backup: 1 item(s)."));
            EXPECT_EQ(listingsSince, 1);
        }
        QObject::disconnect(counted);
    }
}

// A drive deletion given up at sign-out or close, before the daemon was
// asked, is the leaving account's: the page lists nothing again and shows
// no outcome of it.
TEST_F(RestorePage, ADriveDeletionGivenUpLeavesThePageQuiet)
{
    const QString drive = environment.home() + QStringLiteral("/media/Asked");
    ASSERT_TRUE(QDir().mkpath(drive));
    page.clickedDestMenu(drive);
    readBack();
    page.treeModel()->addChildren(QString(), {entry("/Docs", "D")});
    page.treeModel()->addChildren(QStringLiteral("Docs"), {entry("Docs/a.txt", "F", 5)});
    int deletedSignals = 0;
    QObject::connect(&page, &RemoteViewController::itemsDeleted, [&] { ++deletedSignals; });
    page.deleteItems({QStringLiteral("Docs/a.txt")});
    ASSERT_EQ(host.messages.last().value("type").toString(), QStringLiteral("LocalRestoreSearch"));
    auto *deletion = page.itemActions()->findChild<StovaDeleteController *>();
    ASSERT_NE(deletion, nullptr);
    const qsizetype sentBefore = host.messages.size();
    deletion->cancelDelete();
    QCoreApplication::processEvents();
    const auto listingsSince = std::count_if(host.messages.cbegin() + sentBefore, host.messages.cend(), [](const QVariantMap &message) {
        return message.value(QStringLiteral("type")) == QLatin1String("LocalRestoreListing");
    });
    EXPECT_EQ(listingsSince, 0);
    EXPECT_EQ(deletedSignals, 0);
    EXPECT_FALSE(restoreView->mStatusLabel->text().contains(KVDeviceCommand::kCancelledText)) << qPrintable(restoreView->mStatusLabel->text());
}

// A drive's listing writes its dates month first: each is read as the
// tree's listing time, an impossible one as none.
TEST_F(RestorePage, ADrivesListingDatesAreReadMonthFirst)
{
    const QString drive = environment.home() + QStringLiteral("/media/Here");
    ASSERT_TRUE(QDir().mkpath(drive));
    page.clickedDestMenu(drive);
    readBack();
    page.treeModel()->addChildren(QString(), {entry("/Docs", "D")});
    const auto onDrive = [](const char *name, const char *date) {
        return QVariantMap{{QStringLiteral("name"), QLatin1String(name)},
                           {QStringLiteral("FileType"), QStringLiteral("F")},
                           {QStringLiteral("FileSize"), QStringLiteral("3")},
                           {QStringLiteral("FileModificationDate"), QLatin1String(date)}};
    };
    bool listed = false;
    QObject::connect(&page, &RemoteViewController::listingFinished, [&](const QString &folder, bool success) {
        listed = folder == QLatin1String("Docs") && success;
    });
    page.didReceiveLocalListing({{QStringLiteral("Drive"), page.localRestoreSource()},
                                 {QStringLiteral("Folder"), QStringLiteral("Docs")},
                                 {QStringLiteral("Status"), QStringLiteral("Success")},
                                 {QStringLiteral("Entries"), QVariantList{onDrive("a.txt", "03/01/2024 10:00:05"),
                                                                          onDrive("b.txt", "12/31/1999 23:59:59"),
                                                                          onDrive("leap.txt", "02/29/2023 10:00:00"),
                                                                          onDrive("month.txt", "13/01/2024 10:00:00"),
                                                                          onDrive("clock.txt", "03/01/2024 24:00:00"),
                                                                          onDrive("text.txt", "03/0x/2024 10:00:00")}}});
    EXPECT_TRUE(listed);
    const RestoreTreeModel *tree = page.treeModel();
    const auto modified = [tree](const char *itemPath) {
        const RestoreTreeModel::Node *node = tree->nodeForPath(QLatin1String(itemPath));
        return node ? node->modified : QDateTime::fromSecsSinceEpoch(-1, Qt::UTC);
    };
    EXPECT_EQ(modified("Docs/a.txt"), QDateTime(QDate(2024, 3, 1), QTime(10, 0, 5), Qt::UTC));
    EXPECT_EQ(modified("Docs/b.txt"), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC));
    for (const char *none : {"Docs/leap.txt", "Docs/month.txt", "Docs/clock.txt", "Docs/text.txt"})
        EXPECT_FALSE(modified(none).isValid()) << none;
}

// A drive whose database cannot be read is listed from its folder
// structure: the batches that come while the daemon reads a folder are
// counted on the status line and the folder's rows go in whole with the
// last answer, so a ticked item of the saved set that comes in a later
// batch stays ticked; the page says where the rows come from. A failure
// after some batches drops them, and a new listing starts afresh.
TEST_F(RestorePage, AFolderListedFromTheDrivesFolderStructureGoesInWholeWithItsLastBatch)
{
    const QString drive = environment.home() + QStringLiteral("/media/Here");
    ASSERT_TRUE(QDir().mkpath(drive));
    page.clickedDestMenu(drive);
    readBack();
    page.treeModel()->addChildren(QString(), {entry("/Docs", "D")});
    tick("Docs");
    const auto batch = [&](int from, int count, bool running, const char *status = "Success", bool truncated = false) {
        QVariantList entries;
        for (int i = from; i < from + count; ++i)
            entries << QVariantMap{{QStringLiteral("name"), QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'))},
                                   {QStringLiteral("FileType"), QStringLiteral("F")},
                                   {QStringLiteral("FileSize"), QStringLiteral("5")},
                                   {QStringLiteral("FileModificationDate"), QStringLiteral("03/01/2024 10:00:05")},
                                   {QStringLiteral("VersionInfo"), QStringLiteral("1")}};
        page.didReceiveLocalListing({{QStringLiteral("Drive"), page.localRestoreSource()},
                                     {QStringLiteral("Folder"), QStringLiteral("Docs")},
                                     {QStringLiteral("Status"), QLatin1String(status)},
                                     {QStringLiteral("Reason"), QStringLiteral("gone")},
                                     {QStringLiteral("isDBConnectionFailed"), true},
                                     {QStringLiteral("isListingRunning"), running},
                                     {QStringLiteral("Truncated"), truncated},
                                     {QStringLiteral("Entries"), entries}});
    };
    const auto rows = [&] {
        const RestoreTreeModel::Node *docs = page.treeModel()->nodeForPath(QStringLiteral("Docs"));
        return docs ? int(docs->children.size()) : -1;
    };
    int finished = 0;
    QObject::connect(&page, &RemoteViewController::listingFinished, [&](const QString &folder, bool success) {
        finished += folder == QLatin1String("Docs") && success;
    });

    batch(0, 20, true);
    batch(20, 20, true);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(restoreView->mStatusLabel->text(), QStringLiteral("Reading the folder from the drive's folder structure: 40 items so far"));
    batch(40, 5, false);
    EXPECT_EQ(rows(), 45);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(page.isDBConnectionFailed());
    EXPECT_TRUE(restoreView->mStatusLabel->text().startsWith(QStringLiteral("The backup's database on this drive cannot be read")));
    EXPECT_EQ(page.treeModel()->nodeForPath(QStringLiteral("Docs/f44.txt"))->checkState, 1) << "the ticked folder's rows are ticked";

    // A failure after a batch: nothing of it stays for the next listing.
    batch(0, 20, true);
    batch(0, 0, false, "Failed");
    page.treeModel()->refreshFolder(QStringLiteral("Docs"));
    batch(50, 3, false);
    EXPECT_EQ(rows(), 3);
    EXPECT_FALSE(restoreView->mStatusLabel->text().contains(QStringLiteral("more"))) << "a whole listing says no cut";

    // A folder the daemon listed to its bound says it holds more.
    page.treeModel()->refreshFolder(QStringLiteral("Docs"));
    batch(0, 20, true);
    batch(20, 3, false, "Success", true);
    EXPECT_EQ(rows(), 23);
    EXPECT_TRUE(restoreView->mStatusLabel->text().endsWith(QStringLiteral("The folder holds more: only its first 23 items are shown.")))
        << qPrintable(restoreView->mStatusLabel->text());
}

// A Refresh reads the saved set on the set's queue: it returns before the
// set is the tree's (the list offers nothing meanwhile), the page says at
// once that it lists, and the top is asked for once the tree holds the
// set. A save asked for meanwhile writes nothing over the set being read.
// A read overtaken by a reset of the tree (a re-index starting) is
// dropped: no listing of a drive being rebuilt. What the page says after
// the Refresh (how a re-index ended) stands.
TEST_F(RestorePage, ARefreshReadsTheSavedSetOffTheWindowsThreadAndListsOnceTheTreeHoldsIt)
{
    const QString drive = environment.home() + QStringLiteral("/media/Here");
    ASSERT_TRUE(QDir().mkpath(drive));
    page.clickedDestMenu(drive);
    readBack();
    page.treeModel()->addChildren(QString(), {entry("/Docs", "D"), entry("/note.txt", "F", 9)});
    tick("note.txt");
    saved();
    ASSERT_EQ(names(recordFile("LocalRestoreSetSizePath")), QStringList{"/note.txt=File"});
    const auto listingsAsked = [&] {
        return std::count_if(host.messages.cbegin(), host.messages.cend(), [](const QVariantMap &message) {
            return message.value(QStringLiteral("type")) == QLatin1String("LocalRestoreListing");
        });
    };
    const qsizetype before = listingsAsked();
    RestoresetViewController *list = page.restoresetViewController();

    page.refreshRestoreTree();
    EXPECT_TRUE(page.treeModel()->restoreSetRecords().isEmpty()) << "the set is read off the window's thread";
    EXPECT_TRUE(list->restoreFiles().isEmpty());
    EXPECT_EQ(restoreView->mStatusLabel->text(), QStringLiteral("Listing the local backup on Here…"));
    EXPECT_EQ(listingsAsked(), before) << "the top is listed once the set is in";
    page.saveDataToDisk();
    readBack();
    EXPECT_EQ(names(page.treeModel()->restoreSetRecords()), QStringList{"/note.txt=File"});
    EXPECT_EQ(list->restoreFiles(), QStringList{"note.txt"});
    EXPECT_EQ(listingsAsked(), before + 1);
    EXPECT_EQ(names(recordFile("LocalRestoreSetSizePath")), QStringList{"/note.txt=File"}) << "the save while reading wrote nothing";

    page.refreshRestoreTree();
    page.dropListings();
    readBack();
    EXPECT_EQ(listingsAsked(), before + 1) << "the tree emptied since does not list for the read";
    EXPECT_TRUE(page.treeModel()->restoreSetRecords().isEmpty());

    page.refreshRestoreTree();
    const QString ended = QStringLiteral("The database of the local backup could not be re-indexed: the link was lost");
    page.showStatus(ended);
    readBack();
    EXPECT_EQ(listingsAsked(), before + 2);
    EXPECT_EQ(restoreView->mStatusLabel->text(), ended);
    EXPECT_EQ(list->restoreFiles(), QStringList{"note.txt"});
}

namespace {

// What the window's thread is handed from the set's queue, one message at
// a time: after each, the test looks at the page before the next.
class QueueAnswers : public QObject
{
public:
    QueueAnswers(QObject *store, std::function<void()> afterEach) : mStore(store), mAfterEach(std::move(afterEach))
    {
        store->installEventFilter(this);
    }
    ~QueueAnswers() override { mStore->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != mStore || event->type() != QEvent::MetaCall)
            return false;
        watched->event(event);
        mAfterEach();
        return true;
    }

private:
    QObject *mStore;
    std::function<void()> mAfterEach;
};

} // namespace

// Ticks still waiting to be saved when Refresh is pressed are saved before
// the set is read back, on the same queue. Until the read is the tree's,
// the save's end shows nothing in the list, and items a page takes out of
// the set meanwhile delete nothing behind the read: the tree and the files
// agree once it is in.
TEST_F(RestorePage, ASaveEndingWhileTheSetIsReadShowsNothingAndARemovalThenDeletesNoFiles)
{
    tick("note.txt");
    saved();
    tick("Docs");
    RestoresetViewController *list = page.restoresetViewController();
    const auto taken = [&] { return !page.treeModel()->restoreSetRecords().isEmpty(); };
    QList<QStringList> shownWhileReading;
    bool removed = false;
    QueueAnswers answers(page.findChild<RestoreSetStore *>(), [&] {
        if (taken())
            return;
        shownWhileReading.append(list->restoreFiles());
        if (!std::exchange(removed, true))
            list->removeContentsFromRestoreSetWithDetails({QStringLiteral("Docs"), QStringLiteral("note.txt")});
    });

    page.refreshRestoreTree();
    EXPECT_TRUE(list->restoreFiles().isEmpty());
    readBack();
    ASSERT_TRUE(removed) << "the save's end came before the read's";
    for (const QStringList &shown : shownWhileReading)
        EXPECT_TRUE(shown.isEmpty()) << "rows shown while the set was read: " << qPrintable(shown.join(u' '));
    QStringList pending = names(page.treeModel()->restoreSetRecords());
    pending.sort();
    EXPECT_EQ(pending, (QStringList{"/Docs=Folder", "/note.txt=File"})) << "the waiting tick was saved before the read";
    EXPECT_EQ(list->restoreFiles(), (QStringList{"Docs", "note.txt"}));
    EXPECT_EQ(selectionFile(), (QVariantMap{{"Docs", false}, {"note.txt", true}})) << "the files the tree holds are on disk";
    QStringList records = names(recordFile());
    records.sort();
    EXPECT_EQ(records, (QStringList{"/Docs=Folder", "/note.txt=File"}));
}

// Removal from the list: the panel lists the chosen paths; Cancel keeps
// them, Remove unticks them in the tree and saves; removing every item
// empties the set; "remove all" answered No changes nothing, Yes empties
// it; removal without the panel takes out only the items it names.
TEST_F(RestorePage, ItemsLeaveTheRestoreSetOnlyThroughTheConfirmation)
{
    page.treeModel()->addChildren(QString(),
                                  {entry("/Docs", "D"), entry("/note.txt", "F", 9), entry("/a.txt", "F", 1), entry("/b.txt", "F", 2)});
    tick("Docs");
    tick("note.txt");
    tick("a.txt");
    saved();
    RestoresetViewController *list = page.restoresetViewController();
    RestoresetView *listView = list->view();
    ASSERT_EQ(list->restoreFiles(), (QStringList{"Docs", "a.txt", "note.txt"}));
    const auto answerPanel = [&](QPushButton *button, QString *shown) {
        QTimer::singleShot(0, [=] {
            *shown = listView->theTextView->toPlainText();
            button->click();
        });
    };
    QString shown;
    answerPanel(listView->mCancelButton, &shown);
    list->deleteIndexes({0, 2});
    saved();
    EXPECT_EQ(shown, QStringLiteral("Docs\nnote.txt"));
    EXPECT_EQ(list->restoreFiles().size(), 3) << "Cancel keeps them";
    EXPECT_TRUE(list->filesPathsToBeDeleted().isEmpty());

    answerPanel(listView->mDeleteSelectedFiles, &shown);
    list->deleteIndexes({0, 2});
    saved();
    EXPECT_EQ(list->restoreFiles(), QStringList{"a.txt"});
    EXPECT_EQ(page.treeModel()->nodeForPath(QStringLiteral("Docs"))->checkState, 0) << "unticked in the tree";
    EXPECT_EQ(page.treeModel()->nodeForPath(QStringLiteral("note.txt"))->checkState, 0);
    EXPECT_EQ(selectionFile(), (QVariantMap{{"a.txt", true}}));

    QString title;
    EXPECT_EQ(answerAlert("removeAllQuestion", false, [&] { list->deleteAllItems(); }, &title),
              QStringLiteral("Are you sure you want to remove all item(s) from restore set ?"));
    EXPECT_EQ(title, TRLocalizedString(QStringLiteral("ApplicationFullName")));
    saved();
    EXPECT_EQ(list->restoreFiles(), QStringList{"a.txt"}) << "No changes nothing";
    EXPECT_FALSE(answerAlert("removeAllQuestion", true, [&] { list->deleteAllItems(); }).isEmpty());
    saved();
    EXPECT_TRUE(list->restoreFiles().isEmpty());
    EXPECT_EQ(page.treeModel()->nodeForPath(QStringLiteral("a.txt"))->checkState, 0);
    EXPECT_FALSE(QFileInfo::exists(KVAppUser::homePath(QStringLiteral("RestoreSetSizePath"), {"acc"})));

    // Items a page names without asking leave the set; as many paths as
    // the set holds, one of them beside it, leave the rest in it.
    tick("b.txt");
    tick("note.txt");
    saved();
    list->removeContentsFromRestoreSetWithDetails({QStringLiteral("note.txt"), QStringLiteral("a.txt")});
    saved();
    EXPECT_EQ(list->restoreFiles(), QStringList{"b.txt"});
    EXPECT_EQ(page.treeModel()->nodeForPath(QStringLiteral("b.txt"))->checkState, 1);
    EXPECT_EQ(selectionFile(), (QVariantMap{{"b.txt", true}}));

    // The last items removed through the panel empty the set as well.
    answerPanel(listView->mDeleteSelectedFiles, &shown);
    list->deleteIndexes({0});
    saved();
    EXPECT_EQ(page.treeModel()->nodeForPath(QStringLiteral("b.txt"))->checkState, 0);
    EXPECT_FALSE(QFileInfo::exists(KVAppUser::homePath(QStringLiteral("RestoresetPath"), {"acc"})));
}

// A local backup's set is keyed by its volume; the set saved for another
// volume replaces it.
TEST_F(RestorePage, ALocalBackupsRestoreSetIsKeptUnderItsVolumeAndReplacedByAnothers)
{
    const auto onVolume = [&](const QString &volume) {
        page.clickedDestMenu(volume);
        readBack();
        page.treeModel()->addChildren(QString(), {entry("/Docs", "D"), entry("/note.txt", "F", 9)});
    };
    onVolume(QStringLiteral("/media/VolumeA"));
    tick("note.txt");
    saved();
    EXPECT_EQ(selectionFile("LocalRestoresetPath"), (QVariantMap{{"VolumeA", QVariantMap{{"note.txt", true}}}}));
    EXPECT_EQ(names(recordFile("LocalRestoreSetSizePath")), QStringList{"/note.txt=File"});
    EXPECT_FALSE(QFileInfo::exists(KVAppUser::homePath(QStringLiteral("RestoresetPath"), {"acc"}))) << "the account's set is apart";
    onVolume(QStringLiteral("/media/VolumeB"));
    EXPECT_TRUE(page.restoresetViewController()->restoreFiles().isEmpty()) << "B has no set yet";
    tick("Docs");
    saved();
    EXPECT_EQ(selectionFile("LocalRestoresetPath"), (QVariantMap{{"VolumeB", QVariantMap{{"Docs", false}}}}));
    EXPECT_EQ(names(recordFile("LocalRestoreSetSizePath")), QStringList{"/Docs=Folder"});
}

// A drive taken away after it became the source cannot be re-indexed, nor
// one a running backup may be writing (a scheduled one, or one to a drive
// however it started): an alert says which and nothing starts. With nothing
// holding it back (a restore only reads the database) the re-index starts.
TEST_F(RestorePage, AReindexOfADriveNoLongerThereOrDuringABackupIsRefusedWithAnAlert)
{
    page.clickedDestMenu(environment.home() + QStringLiteral("/media/Gone"));
    EXPECT_EQ(answerAlert("volumeEjectedNotice", true, [&] { page.reIndexLocalDisk(); }),
              QStringLiteral("Unable to proceed as destination volume ejected."));
    EXPECT_FALSE(page.isReIndexInProgress());

    const QString drive = environment.home() + QStringLiteral("/media/Here");
    ASSERT_TRUE(QDir().mkpath(drive));
    page.clickedDestMenu(drive);
    using Hold = RemoteViewHost::ReindexHold;
    const struct
    {
        Hold hold;
        const char *alert;
        const char *text;
    } cases[] = {
        {Hold::ScheduledBackup, "scheduleBackupNotice", "Schedule backup is in progress. Try later."},
        {Hold::DriveBackup, "localBackupNotice", "A backup to a drive is in progress. Try later."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.alert);
        host.runningJobsHold = c.hold;
        EXPECT_EQ(answerAlert(c.alert, true, [&] { page.reIndexLocalDisk(); }), QString::fromUtf8(c.text));
        EXPECT_FALSE(page.isReIndexInProgress());
    }
    host.runningJobsHold = Hold::None;
    page.reIndexLocalDisk();
    EXPECT_TRUE(page.isReIndexInProgress());
}

// The local backup page's Restore shows this page on the first local source
// of its menu, the local page's destination; without a local backup the
// account stays the source and the page says why.
TEST_F(RestorePage, ShowRestoreViewTakesTheLocalPagesDestinationAsTheSource)
{
    page.showRestoreView();
    EXPECT_TRUE(page.localRestoreSource().isEmpty());
    EXPECT_EQ(restoreView->mStatusLabel->text(), QStringLiteral("No local backup of this account is attached."));

    const QString drive = environment.home() + QStringLiteral("/Stick");
    ASSERT_TRUE(QDir().mkpath(drive + QStringLiteral("/KavoraLocal/acc")));
    QFile destination(KVAppUser::homePath(QStringLiteral("DestinationDrivePath"), {"acc"}));
    QDir().mkpath(QFileInfo(destination).path());
    ASSERT_TRUE(destination.open(QIODevice::WriteOnly));
    destination.write(drive.toUtf8());
    destination.close();
    page.showRestoreView();
    EXPECT_EQ(page.localRestoreSource(), drive);
    EXPECT_EQ(restoreView->mDestination->currentIndex(), 1);
    EXPECT_EQ(restoreView->mDestination->currentText(), QStringLiteral("Local Device: [Stick]"));
}

// On a deduplicated account the computer menu offers the account's devices
// online. Choosing another one empties the restore set and the trash page's
// set: both were chosen from the former device, and would be restored or
// put back from the new one.
TEST_F(RestorePage, AnotherDeviceChosenOnlineEmptiesTheRestoreSetAndTheTrashsSet)
{
    TRUtility::setUserTypeWithDedupServerState(true);
    struct Reset
    {
        ~Reset() { TRUtility::setUserTypeWithDedupServerState(false); }
    } reset;
    TrashDeduplicationViewController trash(&page);
    std::unique_ptr<QWidget> trashView(trash.makeView());
    trash.treeModel()->addChildren(QString(), {entry("/Old", "D"), entry("/gone.txt", "F", 4)});
    trash.treeModel()->setData(trash.treeModel()->indexForPath(QStringLiteral("gone.txt")), Qt::Checked, Qt::CheckStateRole);
    tick("note.txt");
    saved();
    const QStringList trashFiles = page.restoreSetFiles(3);
    ASSERT_TRUE(QFileInfo::exists(trashFiles.at(0)));
    ASSERT_EQ(trash.restoresetViewController()->restoreFiles(), QStringList{"gone.txt"});
    ASSERT_FALSE(selectionFile().isEmpty());

    const auto device = [](const char *id) {
        return QStringLiteral("<item device_id=\"%1\" nick_name=\"name-%1\" server_root=\"/%1\" uid=\"M-%1\" os=\"Linux 6\" "
                              "bucket_type=\"D\" bucket_ctime=\"1700000000\" />\n")
            .arg(QLatin1String(id));
    };
    int changes = 0;
    QObject::connect(&page, &RemoteViewController::restoreDeviceChanged, [&] { ++changes; });
    page.parseDiskIdResponse(QStringLiteral("connection established\n") + device("d1") + device("d2"), false);
    QComboBox *menu = restoreView->mNickName;
    ASSERT_EQ(menu->count(), 2);
    EXPECT_FALSE(menu->isHidden());
    EXPECT_EQ(menu->itemText(1), QStringLiteral("name-d2"));
    EXPECT_EQ(changes, 0) << "listing the devices changes nothing";
    EXPECT_TRUE(QFileInfo::exists(trashFiles.at(0)));

    menu->setCurrentIndex(1);
    emit menu->activated(1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(page.currentDeviceId(), RemoteViewController::wrappedDeviceId(QStringLiteral("d2")));
    EXPECT_EQ(page.restoreNickName(), QStringLiteral("name-d2"));
    saved();
    EXPECT_TRUE(selectionFile().isEmpty()) << "the restore set was the former device's";
    EXPECT_TRUE(page.restoresetViewController()->restoreFiles().isEmpty());
    for (const QString &file : trashFiles)
        EXPECT_FALSE(QFileInfo::exists(file)) << qPrintable(file);
    EXPECT_TRUE(trash.restoresetViewController()->restoreFiles().isEmpty());
    EXPECT_EQ(trash.treeModel()->nodeForPath(QStringLiteral("gone.txt")), nullptr) << "nothing of the former trash stays";

    // The same device again is no change.
    emit menu->activated(1);
    EXPECT_EQ(changes, 1);
}

// A restore into a folder that holds a file of the same name: the page looks
// at it first and asks only when it may differ from the account's copy
// (another size or time than the listing's); the answer travels in the
// request, Cancel sends nothing and frees the page.
TEST_F(RestorePage, AFileThatMayDifferIsAskedAboutAndTheAnswerTravelsInTheRequest)
{
    using Choice = RestoreExistingFiles::Choice;
    const QString local = destination + QStringLiteral("/note.txt");
    const QDateTime listed = page.treeModel()->nodeForPath(QStringLiteral("note.txt"))->modified;
    ASSERT_TRUE(listed.isValid());
    QStringList asked;
    std::optional<Choice> answer;
    page.setExistingFilesAsker([&](const QStringList &files, const QString &) {
        asked = files;
        return answer;
    });
    tick("note.txt");
    saved();
    page.setRestoreDestination(destination);
    const struct
    {
        const char *content;
        bool listedTime;
        std::optional<Choice> answer;
        bool asks;
        const char *sent; // nullptr: nothing went out
    } cases[] = {
        {"123456789", true, Choice::Replace, false, "keepBoth"},
        {"longer than the account's copy", true, Choice::Replace, true, "replace"},
        {"123456789", false, Choice::Skip, true, "skip"},
        {"longer than the account's copy", true, Choice::KeepBoth, true, "keepBoth"},
        {"longer than the account's copy", true, std::nullopt, true, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.content) + (c.sent ? c.sent : " cancelled"));
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        QFile stamp(local);
        ASSERT_TRUE(stamp.open(QIODevice::ReadWrite));
        ASSERT_TRUE(stamp.setFileTime(c.listedTime ? listed : listed.addSecs(3600), QFileDevice::FileModificationTime));
        stamp.close();
        host.operations.clear();
        asked.clear();
        answer = c.answer;
        ASSERT_EQ(page.startRestore(), QString());
        EXPECT_TRUE(page.isRestoreRunning()) << "no second restore while the files are looked at";
        restoreStartSettled();
        ASSERT_TRUE(!host.operations.isEmpty() || !page.isRestoreRunning());
        EXPECT_EQ(asked, c.asks ? QStringList{local} : QStringList{});
        if (!c.sent) {
            EXPECT_TRUE(host.operations.isEmpty());
            EXPECT_TRUE(restoreView->mRestoreButton->isEnabled());
            EXPECT_EQ(page.statusText(), QStringLiteral("The restore was cancelled: nothing was restored."));
            continue;
        }
        ASSERT_EQ(host.operations.size(), 1);
        EXPECT_EQ(host.operations.first().value("operationData").toMap().value("existingFileChoice").toString(),
                  QLatin1String(c.sent));
        page.didReceiveOperationProgress(restoreReport(6, kFinished));
        EXPECT_FALSE(page.isRestoreRunning());
    }
}

// A sign-out while the files already in the restore folder are looked at or
// asked about drops the start: once the user is asked no more, nothing goes
// out and the page stays off the run (before, the request went out after the
// sign-out, and an online one asked the service about this computer without
// the account's details, whose refusal then opened an alert over the
// signed-out window).
TEST_F(RestorePage, ASignOutWhileTheFilesAreAskedAboutSendsNothing)
{
    const QString local = destination + QStringLiteral("/note.txt");
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("longer than the account's copy");
    file.close();
    bool asked = false;
    page.setExistingFilesAsker([&](const QStringList &, const QString &) {
        asked = true;
        page.stopProcessBeforeSignOut();
        return std::optional<RestoreExistingFiles::Choice>(RestoreExistingFiles::Choice::Replace);
    });
    tick("note.txt");
    saved();
    page.setRestoreDestination(destination);
    ASSERT_EQ(page.startRestore(), QString());
    ASSERT_TRUE(spinUntil([&] { return asked; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.operations.isEmpty()) << "the restore went out after the sign-out";
    EXPECT_FALSE(page.isRestoreRunning());
    EXPECT_EQ(page.statusText(), QStringLiteral("The restore was stopped."));
    EXPECT_TRUE(restoreView->mRestoreButton->isEnabled());
}

// The daemon refused the restore the page asked for (another of the
// account's restores holds its place): the page is free again at once; a
// run the daemon reported stays on the page.
TEST_F(RestorePage, ARestoreTheDaemonRefusedFreesThePage)
{
    const QString refused = QStringLiteral("Unable to proceed as another instance of the restore operation is underway.");
    tick("note.txt");
    saved();
    page.setRestoreDestination(destination);
    ASSERT_EQ(page.startRestore(), QString());
    ASSERT_TRUE(spinUntil([&] { return !host.operations.isEmpty(); }, 5000));
    ASSERT_TRUE(page.isRestoreRunning());
    page.restoreRefusedByTheDaemon(refused);
    EXPECT_FALSE(page.isRestoreRunning());
    EXPECT_TRUE(restoreView->mRestoreButton->isEnabled());
    EXPECT_EQ(page.statusText(), refused);

    host.operations.clear();
    ASSERT_EQ(page.startRestore(), QString());
    ASSERT_TRUE(spinUntil([&] { return !host.operations.isEmpty(); }, 5000));
    page.didReceiveOperationProgress(restoreReport(0, {}));
    page.restoreRefusedByTheDaemon(refused);
    EXPECT_TRUE(page.isRestoreRunning()) << "a run the daemon reported is not another's refusal";
    page.didReceiveOperationProgress(restoreReport(6, kFinished));
    EXPECT_FALSE(page.isRestoreRunning());
}

// A request the shell could not send gets no answer: the page takes
// restores again at once and says why, and Restore sends once it can.
TEST_F(RestorePage, ARestoreRequestNotSentFreesThePageWithTheReason)
{
    tick("note.txt");
    saved();
    page.setRestoreDestination(destination);
    host.sends = false;
    ASSERT_EQ(page.startRestore(), QString());
    ASSERT_TRUE(spinUntil([&] { return !page.isRestoreRunning(); }, 5000)) << "the page shows a restore that never started";
    restoreStartSettled();
    EXPECT_TRUE(host.operations.isEmpty());
    EXPECT_TRUE(restoreView->mRestoreButton->isEnabled());
    EXPECT_TRUE(restoreView->mProgressPanel->isHidden());
    EXPECT_TRUE(page.statusText().startsWith(QStringLiteral("The restore was not started"))) << page.statusText().toStdString();
    saveScreenshot(view.get(), QStringLiteral("restore-page-request-not-sent"));

    host.sends = true;
    ASSERT_EQ(page.startRestore(), QString());
    ASSERT_TRUE(spinUntil([&] { return !host.operations.isEmpty(); }, 5000));
    EXPECT_TRUE(page.isRestoreRunning());
}

// A pause, resume or stop of the running restore that did not go out leaves
// the run's row as the run stands, with the reason: the same button offers
// the same action again.
TEST_F(RestorePage, APauseResumeOrStopNotSentLeavesTheRunsRowAsTheRunStands)
{
    struct Case
    {
        const char *name;
        bool pausedBefore;
        std::function<void()> press;
        const char *said;
    };
    RestoreRunControls *row = restoreView->mRunControls;
    const std::vector<Case> cases = {
        {"pause", false, [&] { row->mPauseButton->click(); }, "The restore was not paused"},
        {"resume", true, [&] { row->mPauseButton->click(); }, "The restore was not resumed"},
        {"stop of a paused run", true, [&] { row->mStopButton->click(); }, "The restore was not stopped"},
        {"stop", false, [&] { row->mStopButton->click(); }, "The restore was not stopped"},
    };
    page.didReceiveOperationProgress(restoreReport(0, {}, {{"operationDetailedType", 4}}));
    ASSERT_TRUE(page.isRestoreRunning());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page.didReceiveOperationProgress(restoreReport(c.pausedBefore ? 4 : 5, {}, {{"operationDetailedType", 4}}));
        ASSERT_EQ(page.isRestorePaused(), c.pausedBefore);
        const QString line = row->mRunStatusLabel->text();
        host.sends = false;
        c.press();
        host.sends = true;
        EXPECT_TRUE(page.isRestoreRunning());
        EXPECT_EQ(page.isRestorePaused(), c.pausedBefore);
        EXPECT_EQ(row->mPauseButton->text(), c.pausedBefore ? QStringLiteral("Resume") : QStringLiteral("Pause"));
        EXPECT_TRUE(row->mPauseButton->isEnabled());
        EXPECT_TRUE(row->mStopButton->isEnabled()) << "the stop that never went out is shown as under way";
        EXPECT_EQ(row->mRunStatusLabel->text(), line);
        EXPECT_TRUE(page.statusText().startsWith(QLatin1String(c.said))) << page.statusText().toStdString();
        if (QLatin1String(c.name) == QLatin1String("stop of a paused run"))
            saveScreenshot(view.get(), QStringLiteral("restore-page-stop-not-sent"));
    }
    EXPECT_TRUE(host.operations.isEmpty()) << "nothing went out";
    row->mStopButton->click();
    ASSERT_EQ(host.operations.size(), 1) << "the stop goes once it can";
    EXPECT_EQ(host.operations.last().value(QStringLiteral("actionType")).toInt(), 3);
}

// A restore the daemon reports by its job's state is held and stopped by a
// message that goes only while the link is up: with the link down the page
// says it was not sent and the row stays as the run stands, and nothing is
// kept to act later on a daemon that may no longer run the job.
TEST_F(RestorePage, AJobStatesPauseResumeOrStopWithTheLinkDownIsToldNotSent)
{
    // The search and trash pages hold and stop the same run with their own
    // buttons, and say why too.
    SearchViewController search(&page, false);
    std::unique_ptr<QWidget> searchPage(search.makeView());
    TrashDeduplicationViewController trash(&page);
    std::unique_ptr<QWidget> trashPage(trash.makeView());
    RestoreRunControls *row = restoreView->mRunControls;
    for (const char *job : {"IntRestore", "IntLocalRestore"}) {
        SCOPED_TRACE(job);
        page.didreceiveProgressMessage({}, QStringLiteral("Start"), QLatin1String(job));
        ASSERT_TRUE(page.isRestoreRunning());
        for (const bool paused : {false, true}) {
            if (paused != page.isRestorePaused())
                row->mPauseButton->click();
            ASSERT_EQ(page.isRestorePaused(), paused);
            for (QPushButton *button : {row->mPauseButton, row->mStopButton}) {
                SCOPED_TRACE(paused ? "paused" : "running");
                SCOPED_TRACE(qPrintable(button->objectName()));
                const QString line = row->mRunStatusLabel->text();
                const qsizetype sentBefore = host.messages.size();
                host.sends = false;
                button->click();
                host.sends = true;
                EXPECT_EQ(host.messages.size(), sentBefore) << "nothing kept for a later link";
                EXPECT_TRUE(page.isRestoreRunning());
                EXPECT_EQ(page.isRestorePaused(), paused);
                EXPECT_EQ(row->mPauseButton->text(), paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
                EXPECT_TRUE(row->mPauseButton->isEnabled());
                EXPECT_TRUE(row->mStopButton->isEnabled()) << "the stop that never went out is shown as under way";
                EXPECT_EQ(row->mRunStatusLabel->text(), line);
                const char *said = button == row->mStopButton ? "The restore was not stopped"
                                   : paused                   ? "The restore was not resumed"
                                                              : "The restore was not paused";
                EXPECT_TRUE(page.statusText().startsWith(QLatin1String(said))) << page.statusText().toStdString();
            }
        }
        EXPECT_TRUE(search.searchView()->mOutputLabel->text().startsWith(QLatin1String("The restore was not stopped")))
            << search.searchView()->mOutputLabel->text().toStdString();
        EXPECT_TRUE(trash.view()->mOpLabel->text().startsWith(QLatin1String("The restore was not stopped")))
            << trash.view()->mOpLabel->text().toStdString();
        // The search page's own Stop, with the link down.
        RestoreRunControls *searchRow = search.searchView()->mRestoreRunControls;
        const qsizetype sentBefore = host.messages.size();
        page.showStatus(QString());
        host.sends = false;
        searchRow->mStopButton->click();
        host.sends = true;
        EXPECT_EQ(host.messages.size(), sentBefore);
        EXPECT_TRUE(searchRow->mStopButton->isEnabled());
        EXPECT_TRUE(page.statusText().startsWith(QLatin1String("The restore was not stopped"))) << page.statusText().toStdString();
        if (QLatin1String(job) == QLatin1String("IntLocalRestore")) {
            saveScreenshot(view.get(), QStringLiteral("restore-page-job-stop-not-sent"));
            searchPage->resize(900, 600);
            saveScreenshot(searchPage.get(), QStringLiteral("search-page-job-stop-not-sent"));
        }
        row->mStopButton->click();
        ASSERT_FALSE(host.messages.isEmpty());
        const QVariantMap stop = host.messages.last().value("data").toMap();
        EXPECT_EQ(stop.value("State").toString(), QStringLiteral("Stop")) << "the stop goes once it can";
        EXPECT_EQ(stop.value("isLocalRestore").toBool(), QLatin1String(job) == QLatin1String("IntLocalRestore"));
        EXPECT_FALSE(row->mStopButton->isEnabled());
        page.didreceiveProgressMessage({}, QStringLiteral("Cancel"), QLatin1String(job));
        ASSERT_FALSE(page.isRestoreRunning());
    }
    EXPECT_TRUE(host.operations.isEmpty()) << "no core operation for a job";
}

// What the look finds below a folder that comes back: a file the listed
// folder does not hold is never restored over; a file the listing shows the
// same is not asked about; one of a folder not listed yet may differ; a link
// is never a file to lose.
TEST(RestoreExistingFilesLook, AFoldersLocalFilesAreAskedAboutOnlyWhenTheyMayDiffer)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString docs = folder.filePath(QStringLiteral("Docs"));
    QDir().mkpath(docs + QStringLiteral("/Deep"));
    const auto write = [](const QString &path, const QByteArray &content, qint64 modified) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.flush();
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(modified), QFileDevice::FileModificationTime));
    };
    write(docs + QStringLiteral("/same.txt"), "same", 1600000000);
    write(docs + QStringLiteral("/edited.txt"), "edited since", 1700000000);
    write(docs + QStringLiteral("/new.txt"), "never backed up", 1700000000);
    write(docs + QStringLiteral("/Deep/unlisted.txt"), "in a folder not listed", 1600000000);
    ASSERT_TRUE(QFile::link(docs + QStringLiteral("/edited.txt"), docs + QStringLiteral("/link.txt")));
    RestoreExistingFiles::Look look;
    look.records = {QVariantMap{{"FileName", "/acc/Docs"}, {"FileType", "Folder"}, {"fileSize", "0"}}};
    look.destination = folder.path();
    look.known = {{"acc/Docs/same.txt", {4, 1600000000}}, {"acc/Docs/edited.txt", {4, 1600000000}},
                  {"acc/Docs/link.txt", {4, 1600000000}}};
    look.listedFolders = {"acc/Docs"};
    QStringList found = RestoreExistingFiles::differingFiles(look);
    found.sort();
    EXPECT_EQ(found, (QStringList{docs + QStringLiteral("/Deep/unlisted.txt"), docs + QStringLiteral("/edited.txt")}));
    EXPECT_EQ(RestoreExistingFiles::differingFiles(look, 1).size(), 1) << "the look stops at its limit";
    // Nothing of the folder's name at the destination: nothing to ask.
    look.destination = folder.filePath(QStringLiteral("Elsewhere"));
    EXPECT_TRUE(RestoreExistingFiles::differingFiles(look).isEmpty());
}

// A page that asks for a restore gets the summary the restore page shows,
// once, for a restore that went through; a failure or a stop brings none.
TEST_F(RestorePage, ThePageThatAskedGetsTheRestorePagesOwnSummary)
{
    page.setRestoreDestination(destination);
    const QVariantList records = {QVariantMap{{"FileName", "/note.txt"}, {"FileType", "File"}, {"fileSize", "9"}}};
    const QVariantMap counted{{"completionStatus", 0},
                              {"statsData", QVariantMap{{"fileCountConsideredForEngine", "1"}, {"fileCountSuccessForEngine", "1"}}}};
    RequestingPage search;
    for (const QVariantMap &end : {counted, QVariantMap{{"completionStatus", 1}}, QVariantMap{{"completionStatus", 2}}}) {
        search.summaries.clear();
        host.operations.clear();
        ASSERT_EQ(page.restoreRecords(records, 4, &search), QString());
        restoreStartSettled();
        ASSERT_EQ(host.operations.size(), 1);
        page.didReceiveOperationProgress(restoreReport(0, {}));
        page.didReceiveOperationProgress(restoreReport(6, end));
        if (end.value("completionStatus").toInt() == 0) {
            EXPECT_EQ(search.summaries, QStringList{page.summaryText()});
            EXPECT_TRUE(page.summaryText().contains(QStringLiteral("Files restored now: 1,"))) << qPrintable(page.summaryText());
        } else {
            EXPECT_TRUE(search.summaries.isEmpty()) << end.value("completionStatus").toInt();
        }
    }
}

// "Restore to:" shows the folder as the backup page shows paths ("~" for
// the home folder, the start in sight, the whole path as the tool tip),
// while the restore goes into the whole path; what the user types there,
// "~/..." included, is the folder. The trash page's field is the same.
TEST_F(RestorePage, RestoreToShowsTheHomeAsATildeAndRestoresIntoTheWholeFolder)
{
    const QString deep = destination + QStringLiteral("/a folder with a rather long name/and another one below it/and the last");
    QDir().mkpath(deep);
    TrashDeduplicationViewController trash(&page);
    std::unique_ptr<QWidget> trashView(trash.makeView());
    QLineEdit *trashField = trashView->findChild<QLineEdit *>(QStringLiteral("mRestoreDestinationLabel"));
    ASSERT_NE(trashField, nullptr);
    const struct
    {
        QString folder;
        QString shown;
    } cases[] = {
        {destination, QStringLiteral("~/Restored")},
        {deep, QStringLiteral("~/Restored/a folder with a rather long name/and another one below it/and the last")},
        {environment.home(), QStringLiteral("~")},
        {environment.root.filePath(QStringLiteral("srv/shared")), environment.root.filePath(QStringLiteral("srv/shared"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        page.setRestoreDestination(c.folder);
        EXPECT_EQ(restoreView->mRestoreDestinationLabel->text(), c.shown);
        EXPECT_EQ(restoreView->mRestoreDestinationLabel->toolTip(), c.folder);
        EXPECT_EQ(restoreView->mRestoreDestinationLabel->cursorPosition(), 0) << "the start in sight";
        EXPECT_EQ(page.restoreDestination(), c.folder);
        trash.setRestoreDestination(c.folder);
        EXPECT_EQ(trashField->text(), c.shown);
        EXPECT_EQ(page.restoreDestination(), c.folder);
    }

    // Typed by the user: "~/" stands for the home folder.
    restoreView->mRestoreDestinationLabel->clear();
    typeText(QStringLiteral("~/Restored"), restoreView->mRestoreDestinationLabel);
    EXPECT_EQ(page.restoreDestination(), destination);
    EXPECT_EQ(restoreView->mRestoreDestinationLabel->toolTip(), destination);

    // The restore goes into the whole folder, not into "~/Restored".
    tick("note.txt");
    page.setRestoreDestination(destination);
    ASSERT_EQ(page.startRestore(), QString());
    restoreStartSettled();
    ASSERT_EQ(host.operations.size(), 1);
    EXPECT_EQ(host.operations.first().value("operationData").toMap().value("restoreLocation").toString(), destination);
}

// Each entry of a folder's older versions asks before it restores, names
// the version in its question and hands the daemon the folder and the
// version's place; the user's restore set is not touched. "No" sends
// nothing; a file or a tag beyond the last offered is no folder version.
TEST_F(RestorePage, AnOlderFolderVersionIsAskedAboutAndHandedToTheDaemonWithItsPlace)
{
    tick("note.txt");
    saved();
    const QVariantMap setBefore = selectionFile();
    page.setRestoreDestination(destination);
    struct Case
    {
        int tag;
        const char *name;
    };
    for (const Case &item : {Case{0, "Most Recent"}, Case{1, "2nd Most Recent"}, Case{2, "3rd Most Recent"}, Case{3, "4th Most Recent"},
                             Case{19, "20th Most Recent"}}) {
        SCOPED_TRACE(item.tag);
        const QString question =
            QStringLiteral("You have chosen '%1' version to restore. \n\n Would you like to continue?").arg(QLatin1String(item.name));
        const qsizetype before = host.operations.size();
        EXPECT_EQ(answerAlert("folderVersionQuestion", false, [&] { page.restoreFolderVersion(QStringLiteral("Docs"), item.tag); }), question);
        EXPECT_EQ(host.operations.size(), before) << "No sends nothing";
        EXPECT_EQ(answerAlert("folderVersionQuestion", true, [&] { page.restoreFolderVersion(QStringLiteral("Docs"), item.tag); }), question);
        ASSERT_EQ(host.operations.size(), before + 1);
        const QVariantMap sent = host.operations.last();
        EXPECT_EQ(sent.value("operationType").toInt(), 2);
        EXPECT_EQ(sent.value("operationDetailedType").toInt(), 6);
        const QVariantMap data = sent.value("operationData").toMap();
        EXPECT_EQ(data.value("versionRestoreType").toInt(), 0);
        EXPECT_EQ(data.value("versionForRestore").toInt(), item.tag);
        EXPECT_EQ(names(data.value("restoreSetSize").toList()), QStringList{"/Docs=Folder"});
        EXPECT_EQ(data.value("restoreLocation").toString(), destination);
        // The run ends before the next case.
        page.didReceiveOperationProgress({{"operationType", 2}, {"operationDetailedType", 6}, {"progressType", 6},
                                          {"operationData", QVariantMap{{"completionStatus", 1}}}});
        ASSERT_FALSE(page.isRestoreRunning());
    }
    EXPECT_EQ(selectionFile(), setBefore) << "the restore set stays the user's";
    const qsizetype sentBefore = host.operations.size();
    EXPECT_FALSE(page.restoreFolderVersion(QStringLiteral("note.txt"), 1).isEmpty()) << "a file has no folder versions";
    EXPECT_FALSE(page.restoreFolderVersion(QStringLiteral("Docs"), RemoteViewController::kLastFolderVersion + 1).isEmpty());
    EXPECT_EQ(host.operations.size(), sentBefore);
}

// A header sorts every listed level and each folder listed later; equal
// values keep name order, names without regard to case.
TEST_F(RestorePage, TheTreeSortsByAColumnAtEveryLevelAndKeepsTheOrderForLaterListings)
{
    RestoreTreeModel *tree = page.treeModel();
    tree->addChildren(QStringLiteral("Docs"), {entry("Docs/b.txt", "F", 30), entry("Docs/A.txt", "F", 10), entry("Docs/c.txt", "F", 10),
                                               entry("Docs/Sub", "D")});
    const auto rows = [tree](const QString &folder) {
        QStringList shown;
        const QModelIndex parent = folder.isEmpty() ? QModelIndex() : tree->indexForPath(folder);
        for (int row = 0; row < tree->rowCount(parent); ++row)
            shown << tree->index(row, 0, parent).data().toString();
        return shown;
    };
    EXPECT_EQ(rows("Docs"), (QStringList{"Sub", "A.txt", "b.txt", "c.txt"})) << "folders first until a header is clicked";
    restoreView->mOutlineView->header()->setSortIndicator(RestoreTreeModel::SizeColumn, Qt::DescendingOrder);
    EXPECT_EQ(rows("Docs"), (QStringList{"b.txt", "A.txt", "c.txt", "Sub"}));
    EXPECT_EQ(rows(QString()), (QStringList{"note.txt", "Docs"}));
    restoreView->mOutlineView->header()->setSortIndicator(RestoreTreeModel::NameColumn, Qt::AscendingOrder);
    EXPECT_EQ(rows("Docs"), (QStringList{"A.txt", "b.txt", "c.txt", "Sub"}));
    tree->addChildren(QStringLiteral("Docs/Sub"), {entry("Docs/Sub/z", "F"), entry("Docs/Sub/Y", "F"), entry("Docs/Sub/x", "D")});
    EXPECT_EQ(rows("Docs/Sub"), (QStringList{"x", "Y", "z"})) << "a folder listed later comes sorted";
}

// A drag carries the files' addresses in a folder of its own below the
// user's cache, and the restore of the dragged items into that folder goes
// to the daemon with the items in its request; the saved set stays.
TEST_F(RestorePage, ItemsDraggedOutAreRestoredIntoTheDragsOwnFolderWhoseAddressesTheDragCarries)
{
    RestoreTreeModel *tree = page.treeModel();
    std::unique_ptr<QMimeData> dragged(tree->mimeData({tree->indexForPath(QStringLiteral("note.txt")), tree->indexForPath(QStringLiteral("Docs")),
                                                       tree->indexForPath(QStringLiteral("note.txt"))}));
    ASSERT_NE(dragged, nullptr);
    ASSERT_EQ(dragged->urls().size(), 2);
    const QString folder = QFileInfo(dragged->urls().at(0).toLocalFile()).path();
    EXPECT_TRUE(folder.startsWith(environment.home() + QStringLiteral("/.cache/kavora/Dragged/restore-"))) << qPrintable(folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(dragged->urls().at(0), QUrl::fromLocalFile(folder + QStringLiteral("/note.txt")));
    EXPECT_EQ(dragged->urls().at(1), QUrl::fromLocalFile(folder + QStringLiteral("/Docs")));
    restoreStartSettled();
    ASSERT_EQ(host.operations.size(), 1);
    const QVariantMap data = host.operations.last().value("operationData").toMap();
    EXPECT_EQ(host.operations.last().value("operationDetailedType").toInt(), 2);
    EXPECT_EQ(data.value("restoreLocation").toString(), folder);
    EXPECT_EQ(names(data.value("restoreSetSize").toList()), (QStringList{"/note.txt=File", "/Docs=Folder"}));
    EXPECT_TRUE(selectionFile().isEmpty()) << "nothing was ticked";
    // One restore at a time: a second drag while it runs carries nothing.
    EXPECT_EQ(answerAlert("restoreInProgressNotice", true,
                          [&] { EXPECT_EQ(tree->mimeData({tree->indexForPath(QStringLiteral("note.txt"))}), nullptr); }),
              QStringLiteral("Unable to proceed as another instance of the restore operation is underway."));
}

// A double click closes an open folder with every folder below it and opens
// a closed one; a click beside the rows takes the selection away.
TEST_F(RestorePage, ADoubleClickClosesAFolderWithItsFoldersAndAClickBesideTheRowsDeselects)
{
    RestoreTreeModel *tree = page.treeModel();
    QTreeView *outline = restoreView->mOutlineView;
    tree->addChildren(QStringLiteral("Docs"), {entry("Docs/Sub", "D")});
    tree->addChildren(QStringLiteral("Docs/Sub"), {entry("Docs/Sub/a.txt", "F")});
    const QModelIndex docs = tree->indexForPath(QStringLiteral("Docs"));
    const QModelIndex sub = tree->indexForPath(QStringLiteral("Docs/Sub"));
    outline->expand(docs);
    outline->expand(sub);
    emit outline->doubleClicked(docs);
    EXPECT_FALSE(outline->isExpanded(docs));
    EXPECT_FALSE(outline->isExpanded(sub)) << "the folders below close with it";
    emit outline->doubleClicked(docs);
    EXPECT_TRUE(outline->isExpanded(docs));
    EXPECT_FALSE(outline->isExpanded(sub));

    outline->resize(600, 400);
    outline->show();
    outline->selectionModel()->select(docs, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QPointF beside(10, outline->viewport()->height() - 5);
    QMouseEvent press(QEvent::MouseButtonPress, beside, outline->viewport()->mapToGlobal(beside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(outline->viewport(), &press);
    EXPECT_FALSE(outline->selectionModel()->hasSelection());
}

// The summary's buttons: View Log wants the log page, Locate opens the
// folder the restore went to, Close only hides it; each hides the summary.
TEST_F(RestorePage, TheSummarysViewLogLocateAndCloseDoWhatTheySay)
{
    page.setRestoreDestination(destination);
    const auto finishOne = [&] {
        page.didReceiveOperationProgress(restoreReport(0, {}));
        page.didReceiveOperationProgress(restoreReport(6, kFinished));
        ASSERT_FALSE(restoreView->mRestoreSummaryPanel->isHidden());
    };
    OpenedUrls folders(QStringLiteral("file"));
    bool logWanted = false;
    QObject::connect(&page, &RemoteViewController::viewLogRequested, [&] { logWanted = true; });

    ASSERT_NO_FATAL_FAILURE(finishOne());
    restoreView->mSummaryViewLogButton->click();
    EXPECT_TRUE(logWanted);
    EXPECT_TRUE(restoreView->mRestoreSummaryPanel->isHidden());

    ASSERT_NO_FATAL_FAILURE(finishOne());
    restoreView->mSummaryLocateButton->click();
    EXPECT_EQ(folders.opened, QList<QUrl>{QUrl::fromLocalFile(destination)});
    EXPECT_TRUE(restoreView->mRestoreSummaryPanel->isHidden());

    ASSERT_NO_FATAL_FAILURE(finishOne());
    folders.opened.clear();
    restoreView->mSummaryCloseButton->click();
    EXPECT_TRUE(restoreView->mRestoreSummaryPanel->isHidden());
    EXPECT_TRUE(folders.opened.isEmpty());
}

// The page joins a job at a live "Retry" (the run stalled, or it joins
// from a line the daemon kept from before the size was known); the run
// goes on with its size known, and its marked lines open the percentage.
TEST_F(RestorePage, AJobJoinedAtARetryOrByAnEarlierLineShowsItsPercentageOnceALineIsMarked)
{
    const QVariantMap marked{{"percentage", "30"}, {"filename", "/Docs/a.txt"}, {"showPercentage", "Yes"}};
    page.didreceiveProgressMessage({}, QStringLiteral("Retry"), QStringLiteral("IntRestore"));
    ASSERT_TRUE(page.isRestoreRunning());
    EXPECT_FALSE(page.shouldDisplayRestorePercentage());
    page.didreceiveProgressMessage(marked, QStringLiteral("InProgress"), QStringLiteral("IntRestore"));
    EXPECT_TRUE(page.shouldDisplayRestorePercentage()) << "busy for the rest of the run";
    EXPECT_EQ(restoreView->mProgressBar->maximum(), 100);
    EXPECT_EQ(restoreView->mProgressBar->value(), 30);
}

TEST_F(RestorePage, AJobCaughtUpByALineFromBeforeItsSizeShowsItsPercentageFromTheNextMarkedLine)
{
    page.didreceiveProgressMessage({{"percentage", "5"}, {"filename", "/Docs/a.txt"}}, QStringLiteral("InProgress"),
                                   QStringLiteral("IntRestore"));
    EXPECT_FALSE(page.shouldDisplayRestorePercentage()) << "a line without the mark keeps the page busy";
    page.didreceiveProgressMessage({}, QStringLiteral("Retry"), QStringLiteral("IntRestore"));
    page.didreceiveProgressMessage({{"percentage", "30"}, {"filename", "/Docs/a.txt"}, {"showPercentage", "Yes"}},
                                   QStringLiteral("InProgress"), QStringLiteral("IntRestore"));
    EXPECT_TRUE(page.shouldDisplayRestorePercentage()) << "busy for the rest of the run";
}
