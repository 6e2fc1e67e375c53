// The version panel of the restore page against a recording shell: the
// tool's version lines become rows (a line without a version number is
// none), the tool is asked for the file's versions on the account, the
// device or a trash, the context menu offers versions only for files that
// have older ones, and the chosen row becomes the daemon's file-version
// restore request with the destination.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "tests/Kavora/Restore/RecordingRestoreHost.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "Kavora/Restore/RestoreView.h"
#include "Kavora/Restore/StovaVersionHistoryController.h"
#include "Kavora/Restore/VersionView.h"
#include "Kavora/Restore/VersionViewController.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using RecordingHost = RecordingRestoreHost;

// An entry as a folder listing gives it. The version is text, and it is what the menu goes by: "1"
// means there is no older version, "2" that there is one.
QVariantMap listed(const QString &path, const char *type, const char *version)
{
    return {{QStringLiteral("FileName"), path},
            {QStringLiteral("FileModificationDate"), QStringLiteral("2024-03-01 10:00:00")},
            {QStringLiteral("VersionInfo"), QLatin1String(version)},
            {QStringLiteral("FileSize"), QStringLiteral("10")},
            {QStringLiteral("FileType"), QLatin1String(type)}};
}

// The object names of the visible actions, in menu order. Hidden ones are left out, because an
// action can be in the menu without being offered.
QStringList visibleActions(QMenu *menu)
{
    QStringList names;
    for (QAction *action : menu->actions()) {
        if (action->isVisible())
            names << action->objectName();
    }
    return names;
}

// The order of the members matters: the page holds a pointer to the host and makes the view, so
// they are destroyed in the order view, page, host, and the environment goes last.
class VersionPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.reset(page.makeView());
        // The empty path stands for the root of the tree. The names start with a slash here, while
        // the tests look the items up without it. In the last name the escape ends at "n", which
        // is no hex digit; a name going on with a letter from a to f would be swallowed by it.
        page.treeModel()->addChildren(QString(), {listed("/Docs", "D", "0"), listed("/once.txt", "F", "1"),
                                                  listed("/twice.txt", "F", "2"), listed(QStringLiteral("/bad\x01name"), "F", "4")});
        destination = environment.home() + QStringLiteral("/Restored");
        // The folder is created by the user running the test, then handed to alice by number, as
        // owner and as group.
        QDir().mkpath(destination);
        ::chown(QFile::encodeName(destination).constData(), AppTestEnvironment::kAliceUid, AppTestEnvironment::kAliceUid);
        page.setRestoreDestination(destination);
    }

    AppTestEnvironment environment;
    RecordingHost host;
    RemoteViewController page{&host};
    std::unique_ptr<QWidget> view;
    QString destination;
};

} // namespace

TEST(VersionListing, ToolLinesBecomeRowsAndLinesWithoutANumberAreDropped)
{
    // Of these lines two count. The connection message, the empty line, the item without ver and
    // the one whose ver is "x" must all disappear without disturbing their neighbours.
    const QString output = QStringLiteral(
        "connection established\n"
        "<item mod_time=\"2024/03/01 10:00:05\" size=\"1536\" ver=\"1\"/>\n"
        "<item mod_time=\"2024-03-02 23:59:59\" size=\"12\"/>\n"
        "\n"
        "<item mod_time=\"2024-03-03 08:07:06\" size=\"2048\" ver=\"3\"/>\n"
        "<item mod_time=\"t\" size=\"1\" ver=\"x\"/>\n");
    const QVariantList versions = StovaVersionHistoryController::parseVersionOutput(output, QStringLiteral("/Docs/a.txt"));
    ASSERT_EQ(versions.size(), 2);
    const QVariantMap first = versions.at(0).toMap();
    EXPECT_EQ(first.value("fileVersion").toString(), QStringLiteral("1")) << "the tool's order stays";
    // The tool's dates come with slashes or with dashes, and both have to end up month first with
    // slashes: 2024/03/01 becomes 03/01/2024, and 2024-03-03 further down becomes 03/03/2024.
    EXPECT_EQ(first.value("modificationDate").toString(), QStringLiteral("03/01/2024 10:00:05"));
    // The exact byte count is kept beside the readable size, of which the next check asks only
    // that it is there.
    EXPECT_EQ(first.value("sizeInBytes").toULongLong(), 1536u);
    EXPECT_FALSE(first.value("fileSize").toString().isEmpty());
    // The tool's lines do not name the file; the name comes from the second argument.
    EXPECT_EQ(first.value("FileName").toString(), QStringLiteral("/Docs/a.txt"));
    EXPECT_EQ(versions.at(1).toMap().value("modificationDate").toString(), QStringLiteral("03/03/2024 08:07:06"));
    // A text that is no date comes back unchanged instead of empty.
    EXPECT_EQ(StovaVersionHistoryController::monthFirstDate(QStringLiteral("not a date")), QStringLiteral("not a date"));
}

TEST(VersionListing, TheToolIsAskedForTheVersionsOfTheAccountTheDeviceOrATrash)
{
    // No proxy and no port are given, so the arguments must carry an empty "--proxy=" and the
    // default port 443. The user name is written in lower case in the remote.
    const QVariantMap user = {{QStringLiteral("KavoraUsername"), QStringLiteral("Acc")},
                              {QStringLiteral("serverName"), QStringLiteral("st.example")}};
    // The device id is there for all four operations, but only the two device ones may pass it on.
    // The path has no leading slash, and one is put between home and it.
    const QVariantMap object = {{QStringLiteral("filepath"), QStringLiteral("Docs/a.txt")},
                                {QStringLiteral("deviceid"), QStringLiteral("kvd_d1_dvk")}};
    const QStringList common = {"--version-info", "--no-relative", "--timeout=900"};
    const struct
    {
        KVDeviceCommand::Operation type;
        QStringList middle;
    } cases[] = {{KVDeviceCommand::Versions, {}},
                 {KVDeviceCommand::VersionsInTrash, {"--trash"}},
                 {KVDeviceCommand::VersionsOfDevice, {"--device-id=kvd_d1_dvk"}},
                 {KVDeviceCommand::VersionsOfDeviceTrash, {"--trash", "--device-id=kvd_d1_dvk"}}};
    for (const auto &c : cases) {
        // Lists are compared position by position, so the order is checked too: the trash option
        // before the device id, and both before the port.
        EXPECT_EQ(KVDeviceCommand::argumentsForOperationType(c.type, object, user),
                  (QStringList{"--proxy="} + common + c.middle + QStringList{"--port=443", "acc@st.example::home/Docs/a.txt"}))
            << int(c.type);
    }
}

// A file of a drive's backup: the drive's folder joins the remote without a
// "/" between home and it, and "--def-local=" stands only while the key
// check files agree, telling the account's own key from the default one.
TEST(VersionListing, TheVersionsOfADrivesFileNameItsFolderAndTheKeyOnlyWhileTheChecksAgree)
{
    const QString ownKey = KVStringExtensions::encryptedString(QStringLiteral("my own secret"));
    // An account counts as using the default key when its stored key decrypts to this word; any
    // other stored key is its own.
    const QString defaultKey = KVStringExtensions::encryptedString(QStringLiteral("pvtkey"));
    // With agreeing checks the default key gives 1 and an own key gives 0. With differing checks
    // the option is left out for both, rather than sent with a guess.
    const struct
    {
        QString storedKey;
        bool agree;
        QStringList keyOption;
    } cases[] = {{defaultKey, true, {"--def-local=1"}},
                 {ownKey, true, {"--def-local=0"}},
                 {defaultKey, false, {}},
                 {ownKey, false, {}}};
    for (const auto &c : cases) {
        // This time a port is given, and it has to replace the default 443 of the test above.
        const QVariantMap user = {{QStringLiteral("KavoraUsername"), QStringLiteral("Acc")},
                                  {QStringLiteral("serverName"), QStringLiteral("st.example")},
                                  {QStringLiteral("stovasrvrport"), QStringLiteral("7443")},
                                  {QStringLiteral("pvtkey"), c.storedKey}};
        // The keys must be spelled as the argument builder reads them, poratbleDest included: its
        // value is expected both in "--portable-dest=" and in the remote. The proxy argument is
        // passed on whole, as the first argument.
        const QVariantMap object = {{QStringLiteral("proxyargument"), QStringLiteral("--proxy=p:3128")},
                                    {QStringLiteral("poratbleDest"), QStringLiteral("/media/disk/Kavora/acc")},
                                    {QStringLiteral("filepath"), QStringLiteral("/Docs/a.txt")},
                                    {QStringLiteral("keysagree"), c.agree}};
        // The key option has its fixed place between "--portable" and "--portable-dest=". The
        // remote is home, the drive's folder and the file's path run together, since the last two
        // bring their own slashes.
        EXPECT_EQ(KVDeviceCommand::argumentsForOperationType(KVDeviceCommand::VersionsOfLocalBackup, object, user),
                  QStringList({"--proxy=p:3128", "--version-info", "--no-relative", "--enc-opt", "--mask-name", "--portable"})
                      + c.keyOption
                      + QStringList({"--portable-dest=/media/disk/Kavora/acc", "--timeout=900", "--port=7443",
                                     "acc@st.example::home/media/disk/Kavora/acc/Docs/a.txt"}))
            << (c.storedKey == defaultKey ? "default key" : "own key") << (c.agree ? ", checks agree" : ", checks differ");
    }
}

TEST(VersionListing, TheTableShowsThreeColumnsAndNothingForAnyOther)
{
    // The same keys that the parser of the tool's lines fills, so a key renamed there has to be
    // renamed for the table as well.
    const QVariantMap version = {{QStringLiteral("fileVersion"), QStringLiteral("4")},
                                 {QStringLiteral("fileSize"), QStringLiteral("1.5 KB")},
                                 {QStringLiteral("modificationDate"), QStringLiteral("03/01/2024 10:00:05")}};
    EXPECT_EQ(VersionViewController::cellText(version, QStringLiteral("versions")), QStringLiteral("4"));
    EXPECT_EQ(VersionViewController::cellText(version, QStringLiteral("size")), QStringLiteral("1.5 KB"));
    // The month-first text of the parser is read again and written for display, where the seconds
    // are dropped.
    EXPECT_EQ(VersionViewController::cellText(version, QStringLiteral("mod")), QStringLiteral("Mar 1, 2024 10:00 AM"))
        << "the list writes dates as every window does";
    // An unknown column gives an empty cell, not some other column's value.
    EXPECT_EQ(VersionViewController::cellText(version, QStringLiteral("other")), QString());
}

TEST_F(VersionPanel, TheMenuOffersVersionsOnlyForFilesWithOlderOnes)
{
    RestoreTreeModel *tree = page.treeModel();
    // A control character in a name is restored like any other character.
    const struct
    {
        // Paths as the tree keeps them, without the leading slash of the listing's names.
        const char *path;
        bool offered;
    } cases[] = {{"Docs", false}, {"once.txt", false}, {"twice.txt", true}, {"bad\x01name", true}};
    for (const auto &c : cases) {
        // The page hands over a new menu for each call and the caller has to delete it.
        std::unique_ptr<QMenu> menu(page.contextMenuForIndex(tree->indexForPath(QLatin1String(c.path))));
        EXPECT_EQ(visibleActions(menu.get()).contains(QStringLiteral("mShowViewPreviousVersionsMenuItem")), c.offered) << c.path;
    }
    // An invalid index still gives a menu, just one without actions, so the caller need not check
    // for null here.
    std::unique_ptr<QMenu> none(page.contextMenuForIndex(QModelIndex()));
    EXPECT_TRUE(none->actions().isEmpty()) << "a click beside the rows";
}

TEST_F(VersionPanel, ListingAFileShowsThePanelTitledWithItsAccountPath)
{
    std::unique_ptr<QMenu> menu(page.contextMenuForIndex(page.treeModel()->indexForPath(QStringLiteral("twice.txt"))));
    // Found by its object name, so the wording shown in the menu can change without breaking this.
    QAction *versions = menu->findChild<QAction *>(QStringLiteral("mShowViewPreviousVersionsMenuItem"));
    ASSERT_NE(versions, nullptr);
    // The checks below follow without any wait: the panel is open and titled as soon as the action
    // has run, before a listing could have answered.
    versions->trigger();
    EXPECT_TRUE(page.isVersionViewShown());
    EXPECT_EQ(page.versionViewController()->fileLabel(), QStringLiteral("Versions of file: /twice.txt"));
    EXPECT_EQ(page.versionViewController()->versionFilePath(), QStringLiteral("/twice.txt"));
    // The tree knows "/Docs" but not this file, so the panel opens from the path alone. The tree's
    // "twice.txt" got a slash put before it above; this path already has one and must not get a
    // second.
    page.showVersionHistory(QStringLiteral("/Docs/a.txt"));
    EXPECT_EQ(page.versionViewController()->versionFilePath(), QStringLiteral("/Docs/a.txt")) << "a leading / stays one";
    page.versionViewController()->view()->mCloseButton->click();
    EXPECT_FALSE(page.isVersionViewShown());
}

TEST_F(VersionPanel, TheChosenVersionGoesToTheDaemonWithTheDestination)
{
    VersionViewController *panel = page.versionViewController();
    // Opened without asking for a listing; the path, the title and the rows are set by hand below.
    page.showVersionView();
    panel->setVersionFilePath(QStringLiteral("/Docs/a.txt"));
    panel->setFileLabel(QStringLiteral("Versions of file: /Docs/a.txt"));
    panel->setVersionsArray(StovaVersionHistoryController::parseVersionOutput(
        QStringLiteral("<item mod_time=\"2024-03-01 10:00:05\" size=\"15\" ver=\"1\"/>\n"
                       "<item mod_time=\"2024-03-02 10:00:05\" size=\"24\" ver=\"2\"/>\n"),
        QStringLiteral("/Docs/a.txt")));
    EXPECT_EQ(panel->view()->mVersionTableView->rowCount(), 2);

    // This is the page's own restore button, not the panel's. While the panel is open without a
    // chosen row, it must neither send a request nor close the panel.
    page.restoreView()->mRestoreButton->click();
    EXPECT_TRUE(host.operations.isEmpty()) << "no version chosen, nothing sent";
    EXPECT_TRUE(page.isVersionViewShown());

    // Row 0 is the first line of the tool's output, version 1 with 15 bytes. The data checked
    // below has to come from this row and not from version 2 with its 24 bytes.
    panel->selectRow(0);
    panel->view()->mRestoreVersionButton->click();
    // Stops the test if nothing was sent, since taking the first of an empty list is not allowed.
    ASSERT_EQ(host.operations.size(), 1);
    const QVariantMap sent = host.operations.first();
    // The daemon's request is pinned by plain numbers here, so a changed value behind a name in
    // the code would show up.
    EXPECT_EQ(sent.value("operationType").toInt(), 2);
    EXPECT_EQ(sent.value("operationDetailedType").toInt(), 6);
    const QVariantMap data = sent.value("operationData").toMap();
    EXPECT_EQ(data.value("versionRestoreType").toInt(), 1);
    EXPECT_EQ(data.value("versionForRestore").toLongLong(), 1);
    EXPECT_EQ(data.value("versionRestoreFileName").toString(), QStringLiteral("/Docs/a.txt"));
    EXPECT_EQ(data.value("OVersionRestoreFileSizeInBytes").toDouble(), 15.0);
    EXPECT_EQ(data.value("OVersionRestoreFileModificationDate").toString(), QStringLiteral("03/01/2024 10:00:05"));
    // The folder that SetUp gave the page; the panel itself was never told of it.
    EXPECT_EQ(data.value("restoreLocation").toString(), destination);
    // The restore counts as running from the moment the request is handed over, without waiting
    // for an answer.
    EXPECT_TRUE(page.isRestoreRunning());
    EXPECT_FALSE(page.isVersionViewShown()) << "the panel closes once the restore goes out";
}

// A file of a drive's backup is listed through the daemon: the listing
// controller asks for it, an answer for another file or drive is not its,
// its own answer fills the panel once, and a failed one says why.
TEST_F(VersionPanel, ADrivesFileIsListedThroughTheDaemonAndOnlyItsOwnAnswerFillsThePanel)
{
    VersionViewController *panel = page.versionViewController();
    page.showVersionView();
    // A version in the daemon's form. Its size and date have other keys than those the tool's
    // lines are parsed into, so the panel has to take both forms.
    const QVariantMap version = {{QStringLiteral("fileVersion"), 1},
                                 {QStringLiteral("SizeinBytes"), 15},
                                 {QStringLiteral("LMD"), QStringLiteral("2024/03/01 10:00:05")},
                                 {QStringLiteral("mpcName"), QStringLiteral("mac")}};
    // Each answer carries a reason and a version whatever its status. So a success must not report
    // the reason, and a failure must not show the version: the status alone decides.
    const auto answer = [&](const char *drive, const char *file, const char *status) {
        return QVariantMap{{QStringLiteral("Drive"), QLatin1String(drive)}, {QStringLiteral("FilePath"), QLatin1String(file)},
                           {QStringLiteral("Status"), QLatin1String(status)}, {QStringLiteral("Reason"), QStringLiteral("why")},
                           {QStringLiteral("Versions"), QVariantList{version}}};
    };
    const struct
    {
        const char *name;
        QVariantMap answer;
        bool taken;
        int rows;
        QString failure;
    } cases[] = {
        {"another drive's", answer("/media/e", "mac/Docs/a.txt", "Success"), false, 0, {}},
        {"another file's", answer("/media/d", "mac/Docs/b.txt", "Success"), false, 0, {}},
        {"its own", answer("/media/d", "mac/Docs/a.txt", "Success"), true, 1, {}},
        {"its own, failed", answer("/media/d", "mac/Docs/a.txt", "Failed"), true, 0, QStringLiteral("why")},
    };
    // The same panel serves all rows. The third one leaves a version in the table, so the fourth,
    // which expects none, also shows that old rows do not outlive a new listing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QVariantMap> sent;
        int listed = 0;
        QString failure;
        const QMetaObject::Connection ended = QObject::connect(panel, &VersionViewController::versionsListed, [&] { ++listed; });
        const QMetaObject::Connection failed =
            QObject::connect(panel, &VersionViewController::versionHistoryFailed, [&](const QString &why) { failure = why; });
        // The message leaves through the function given here, which records it instead of sending
        // it.
        panel->listLocalVersions(QStringLiteral("/mac/Docs/a.txt"), QStringLiteral("/media/d"), {},
                                 [&](const QVariantMap &message) { sent << message; });
        ASSERT_EQ(sent.size(), 1);
        // The whole message is compared, so an added key fails as well. The path loses its leading
        // slash for the daemon but keeps it in the title. An answer is matched by this same drive
        // and path.
        EXPECT_EQ(sent.first(), (QVariantMap{{QStringLiteral("type"), QStringLiteral("LocalRestoreVersions")},
                                             {QStringLiteral("data"), QVariantMap{{QStringLiteral("Drive"), QStringLiteral("/media/d")},
                                                                                  {QStringLiteral("FilePath"), QStringLiteral("mac/Docs/a.txt")}}}}));
        EXPECT_EQ(panel->fileLabel(), QStringLiteral("Versions of file: /mac/Docs/a.txt"));
        EXPECT_EQ(panel->didReceiveLocalVersionsAnswer(c.answer), c.taken);
        // Once its answer has come, the panel waits for no other, so a repeated one is refused.
        // For a foreign answer this is the second refusal.
        EXPECT_FALSE(panel->didReceiveLocalVersionsAnswer(c.answer)) << "an answer is taken once";
        // A failed answer counts too: versionsListed is signalled once for it, along with
        // versionHistoryFailed, so a listener must not take that signal for success.
        EXPECT_EQ(listed, c.taken ? 1 : 0);
        EXPECT_EQ(panel->view()->mVersionTableView->rowCount(), c.rows);
        EXPECT_EQ(failure, c.failure);
        // A daemon's version keeps its mpcName in the panel's list.
        if (c.rows == 1)
            EXPECT_EQ(panel->versionsArray().first().toMap().value(QStringLiteral("mpcName")).toString(), QStringLiteral("mac"));
        // The two handlers hold references to variables of this pass. Left connected, they would
        // write to dead variables when the next row's answer comes.
        QObject::disconnect(ended);
        QObject::disconnect(failed);
    }
}

// A file deep in the account: the panel's title keeps both ends of its
// path in sight, the file's name above all, however narrow the panel; the
// whole title stays the controller's and the label's tool tip.
TEST(VersionPanelTitle, ADeepPathKeepsItsFileNameInSightAtEveryWidth)
{
    AppTestEnvironment environment;
    VersionViewController panel;
    const QString deep = QStringLiteral("/vm/tmp/tmp.48Nc8Yp6dg/RestorePageVersionsOnDisplay-NKCvxB/home/alice/Data/Docs/plan.txt");
    const QString title = QStringLiteral("Versions of file: ") + deep;
    // The test owns the view, and as it is declared after the controller it is destroyed first.
    std::unique_ptr<QWidget> view(panel.makeView());
    panel.setFileLabel(title);
    QLabel *label = view->findChild<QLabel *>(QStringLiteral("mFileLabel"));
    ASSERT_NE(label, nullptr);
    // Shown so that the layout gives the label a real width to shorten its text to.
    view->show();
    for (const int width : {300, 500, 800, 1400}) {
        view->resize(width, 300);
        // Resizing takes effect in the layout through events, so they are handled before the label
        // is read; otherwise the text could still be the one for the width before.
        QCoreApplication::processEvents();
        const QString shown = label->text();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("plan.txt"))) << width << ": " << qPrintable(shown);
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Vers"))) << width << ": " << qPrintable(shown);
        // Measured in the label's own font against the room inside its margins, so the shortened
        // text must really fit and not be cut off while painting.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width()) << width;
        // Holds both ways: a title that fits is shown whole, and one that does not is shortened.
        // Without this, a label that shortened at all widths would pass.
        EXPECT_EQ(shown == title, label->fontMetrics().horizontalAdvance(title) <= label->contentsRect().width()) << width;
    }
    EXPECT_EQ(panel.fileLabel(), title);
    EXPECT_EQ(label->toolTip(), title);
}
