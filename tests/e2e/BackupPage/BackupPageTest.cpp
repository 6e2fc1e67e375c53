// The backup page with the real daemon and the stand-ins: folders checked in
// the set window are saved in the files the daemon reads and come back
// checked when the window opens again; Backup Now backs up exactly those
// folders with progress from the daemon and ends with the summary; Pause,
// Resume and Stop reach a running backup and the page follows the daemon's
// answers. Screenshots of the page go to the build folder.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "Kavora/Backup/BackupView.h"
#include "Kavora/Backup/BackupViewController.h"
#include "CommonSources/SettingsPanes/ExcludeView.h"
#include "CommonSources/SettingsPanes/ExcludeViewController.h"
#include "KavoraMonitor/Shell/KVMonitorBackupSettingsWindow.h"
#include "Kavora/Backup/BackupsetViewController.h"
#include "Kavora/Backup/FileSystemController.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/LoginViewController.h"
#include "Kavora/Backup/ProgressViewController.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/SpinUntil.h"
#include "tests/e2e/BackupPage/StandInDevices.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Backup/TreeViewNode.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDirIterator>
#include <QLabel>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QApplication>
#include <QPalette>
#include <QSlider>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeView>

namespace {

// Drives the page through its own widgets and checks what comes back at three places: the reports
// the daemon sends, the plist files under the home folder, and the copies in the storage. Files,
// account and daemon are prepared before openApplication builds the controller, because the page
// reads its set and limits from that state. Reports arrive through progressRouted and pile up in
// routed; tests spin the event loop until a condition on that list, a widget or a file holds. In
// the reports progressType 1 carries progress, 4 a pause, 5 a resumption and 6 the end, whether
// finished or cancelled.
class BackupPageTest : public ApplicationRoadFixture
{
protected:
    void TearDown() override
    {
        // The application goes before the base fixture takes down what it set up. Its callbacks
        // write to routed and questions, which are still alive at this point.
        controller.reset();
        ApplicationRoadFixture::TearDown();
    }

    // Starts the application signed in to the account; the page answers
    // every question with its default button.
    BackupViewController *openApplication()
    {
        controller = std::make_unique<KVMainController>();
        // Connected before the sign-in, so that a report routed during it is not lost.
        QObject::connect(controller.get(), &KVMainController::progressRouted,
                         [this](const QVariantMap &report) { routed << report; });
        // A failed sign-in gives null, which is why callers assert on the page before using it.
        if (!signInThroughTheForm(*controller))
            return nullptr;
        BackupViewController *page = controller->backupViewController();
        // Recording each message lets a test prove that a backup ran without asking anything; the
        // returned 1 stands for the default button.
        page->setQuestion([this](const QString &message, const QString &, const QString &) {
            questions << message;
            return 1;
        });
        // The tree gets the test's data folder as its single root, so the machine's real folders
        // play no part in the checks.
        page->fileSystemController()->setTopLevelPaths({data()});
        return page;
    }

    // Expands a folder in the set window's tree and waits for its children. Returns null when the
    // path has no node yet or when loading does not end in time. Callers open the parent first:
    // data() before data()/Docs.
    static TreeViewNode *openFolder(BackupViewController *page, const QString &path)
    {
        FileSystemController *tree = page->fileSystemController();
        TreeViewNode *node = tree->mController()->nodeForPath(path);
        if (!node)
            return nullptr;
        page->outlineView()->expand(tree->indexForPath(path));
        // A view whose layout is still pending may only note the expansion, so the children are
        // also asked for directly.
        tree->fetchMore(tree->indexForPath(path));
        return spinUntil([&] { return node->isExpanded(); }) ? node : nullptr;
    }

    // Looks through the whole list, not just the newest report, so it stays true once the end has
    // been seen. Nothing clears routed: a second backup in the same test would count as completed
    // at once.
    bool completed() const
    {
        return std::any_of(routed.cbegin(), routed.cend(), [](const QVariantMap &r) { return r.value("progressType").toInt() == 6; });
    }

    // Backs up 400 kB through a storage that lets percent of 100 kB/s pass
    // from the page's Backup Now; returns the page once the daemon reports
    // the first file name. Files of 4 kB: the first is reported within a
    // few seconds even at 1 %.
    BackupViewController *startSlowBackup(int percent)
    {
        // The limit is in place before the daemon starts, so the first byte is already slow. At 10
        // percent 10 kB pass each second and the 400 kB last about 40 seconds; at 1 percent one 4
        // kB file takes about 4 seconds.
        slowTransfers(100000, percent);
        // The letter repeats every 26 files, so f0 and f26 hold the same bytes under different
        // names.
        for (int i = 0; i < 100; ++i)
            addFile(QStringLiteral("big/f%1.bin").arg(i), QByteArray(4000, char('a' + i % 26)));
        signIn();
        startDaemon();
        BackupViewController *page = openApplication();
        if (!page)
            return nullptr;
        // No folder is chosen here: the set left by the sign-in is the whole data folder, which
        // contains big.
        page->view()->startBackupImmdtly->click();
        // A progress report without a file name does not count, since the backup may still be
        // preparing. Waiting for a name means that a pause, a stop or a new limit meets a transfer
        // under way.
        const bool moving = spinUntil([&] {
            return std::any_of(routed.cbegin(), routed.cend(), [](const QVariantMap &r) {
                return r.value("progressType").toInt() == 1
                       && r.value("operationData").toMap().value("progressData").toMap().contains("filename");
            });
        }, 60000);
        return moving ? page : nullptr;
    }

    std::unique_ptr<KVMainController> controller;
    // Reports in order of arrival, so last() is the newest; after completed() the tests read
    // completionStatus from it.
    QList<QVariantMap> routed;
    QStringList questions;
};

// Of the four files only the two in Docs may reach the storage. Music is the unchosen neighbour,
// and .hidden must not show up in the reopened tree.
TEST_F(BackupPageTest, ChosenFoldersAreSavedBackedUpAndShownAgain)
{
    addFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    addFile(QStringLiteral("Docs/b.txt"), QByteArray(5000, 'b'));
    addFile(QStringLiteral("Music/m.mp3"), QByteArray(7000, 'm'));
    addFile(QStringLiteral(".hidden/h.txt"), "hidden");
    signIn();
    startDaemon();
    BackupViewController *page = openApplication();
    ASSERT_TRUE(page);

    // Each opening, saving or cancelling of the set is followed by waitForBackupSet before the
    // window, the files or a backup are looked at.
    page->changeBackupset();
    page->waitForBackupSet();
    ASSERT_TRUE(page->backupsetWindow()->isVisible());
    TreeViewNode *top = openFolder(page, data());
    ASSERT_TRUE(top);
    // A node's state is 1 when checked, 0 when unchecked and -1 when only part of what lies below
    // it is checked.
    EXPECT_EQ(top->checkState(), 1) << "the set the sign-in left";
    FileSystemController *tree = page->fileSystemController();
    // The top is cleared first because its check covers everything below; Docs is then checked
    // alone and becomes the single saved entry.
    tree->setData(tree->indexForPath(data()), Qt::Unchecked, Qt::CheckStateRole);
    tree->setData(tree->indexForPath(data() + "/Docs"), Qt::Checked, Qt::CheckStateRole);
    page->backupsetWindow()->findChild<QPushButton *>(QStringLiteral("SaveButton"))->click();
    page->waitForBackupSet();
    giveTree(home());
    const QString setFile = home() + QStringLiteral("/.local/share/kavora/acc/Backupset.plist");
    // The chosen folder itself is saved, not the files in it, and the size file must have exactly
    // the same keys.
    EXPECT_EQ(PropertyList::readFile(setFile).toStringList(), QStringList{data() + "/Docs"});
    EXPECT_EQ(PropertyList::readFile(home() + QStringLiteral("/.local/share/kavora/acc/BackupsetSize.plist")).toMap().keys(),
              QStringList{data() + "/Docs"});

    // Backup Now: a real backup of the chosen folder.
    page->view()->resize(900, 600);
    page->view()->startBackupImmdtly->click();
    ASSERT_TRUE(spinUntil([&] { return page->mBackupRunning(); }, 30000));
    saveScreenshot(page->view(), QStringLiteral("backup-page-e2e-running"));
    // The number of reports in the failure text tells a daemon that stayed silent from a backup
    // that was merely too slow.
    ASSERT_TRUE(spinUntil([&] { return completed(); }, 90000)) << routed.size() << " reports";
    EXPECT_TRUE(questions.isEmpty()) << qPrintable(questions.join('\n'));
    EXPECT_FALSE(page->mBackupRunning());
    // The summary may open a little after the last report, so it gets a wait of its own.
    ASSERT_TRUE(spinUntil([&] { return page->summaryPanel()->isVisible(); }, 5000));
    const QString summary = page->summaryText();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Start Time: "))) << qPrintable(summary);
    // The two files are a.txt and b.txt; a count of 3 or 4 would mean that Music or .hidden had
    // been considered too.
    EXPECT_TRUE(summary.contains(QStringLiteral("Files considered for backup: 2 \n"))) << qPrintable(summary);
    saveScreenshot(page->summaryPanel(), QStringLiteral("backup-page-e2e-summary"));
    EXPECT_FALSE(storedCopy(QStringLiteral("Docs/a.txt")).isEmpty());
    EXPECT_FALSE(storedCopy(QStringLiteral("Docs/b.txt")).isEmpty());
    EXPECT_TRUE(storedCopy(QStringLiteral("Music/m.mp3")).isEmpty()) << "an unchosen folder stays at home";

    // Opening the window again shows the saved checks; hidden files only
    // when the settings ask for them.
    page->changeBackupset();
    page->waitForBackupSet();
    top = openFolder(page, data());
    ASSERT_TRUE(top);
    // Docs is checked and Music is not, so their parent is partly checked.
    EXPECT_EQ(top->checkState(), -1);
    QStringList names;
    for (TreeViewNode *child : top->children())
        names << child->relativePath() + QLatin1Char('=') + QString::number(child->checkState());
    // The exact list also proves that .hidden is not shown, as it would be a third entry.
    EXPECT_EQ(names, (QStringList{"Docs=1", "Music=0"}));
    // Cancel leaves the saved set as it is, so the list below still has Docs as its one row.
    page->backupsetWindow()->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    page->waitForBackupSet();

    // The list shows the entry with its size, and a missing one within a refresh.
    QTableWidget *list = page->backupsetViewController()->mBackupsetTableView();
    // Column 1 shows "--" until a size is known. The row count is tested first because an empty
    // table has no item to ask for its text.
    ASSERT_TRUE(spinUntil([&] { return list->rowCount() == 1 && list->item(0, 1)->text() != QLatin1String("--"); }, 10000));
    // The folder vanishes behind the page's back, so only the periodic refresh can notice it; the
    // wait is therefore one interval plus three seconds.
    QDir(data() + "/Docs").removeRecursively();
    ASSERT_TRUE(spinUntil([&] { return list->item(0, 1) && list->item(0, 1)->text() == QLatin1String("Folder is missing"); },
                          BackupsetViewController::kRefreshIntervalMs + 3000));
}

// After a login the application asks the daemon for the sizes of its set;
// the list shows the daemon's figures in place of the stale ones it kept.
TEST_F(BackupPageTest, TheSetListShowsTheDaemonsSizesAfterALogin)
{
    // The sizes add up to 3000 + 5000 + 7000 = 15000 bytes in 3 files. The one in Docs/deep is
    // included, so subfolders have to be counted too.
    addFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    addFile(QStringLiteral("Docs/deep/b.txt"), QByteArray(5000, 'b'));
    addFile(QStringLiteral("Music/m.mp3"), QByteArray(7000, 'm'));
    signIn();
    const QString sizeFile = home() + QStringLiteral("/.local/share/kavora/acc/BackupsetSize.plist");
    // A wrong size of 1 is planted before the application starts, so a later 15000 cannot be a
    // leftover.
    ASSERT_TRUE(PropertyList::writeFile(sizeFile, QVariantMap{{data(), QStringLiteral("1")}}));
    giveTree(home());
    startDaemon();
    BackupViewController *page = openApplication();
    ASSERT_TRUE(page);
    page->backupsetViewController()->readBackupSetFromFile();

    ASSERT_TRUE(spinUntil([&] { return PropertyList::readFile(sizeFile).toMap().value(data()) == QStringLiteral("15000"); },
                          30000))
        << "the daemon's size did not reach the list";
    QTableWidget *list = page->backupsetViewController()->mBackupsetTableView();
    // Column 2 is the file count. The file is checked first and the list afterwards with its own
    // wait, since the list follows the file.
    ASSERT_TRUE(spinUntil([&] { return list->rowCount() == 1 && list->item(0, 2)->text() == QStringLiteral("3"); }));
    // The expected text comes from the application's own formatter, so the test fixes the number
    // of bytes and not the wording.
    EXPECT_EQ(list->item(0, 1)->text(), TRUtility::formatedFileSizeAsString(15000));
    EXPECT_EQ(page->totalsLabel()->text(), QStringLiteral("Total Size: %1").arg(TRUtility::formatedFileSizeAsString(15000)));
}

// The account's first sign-in on this computer shows, a second later,
// where its backup set is chosen: a note under Change..., inside the page,
// beside the side bar's note on the Scheduler row; a press anywhere ends it.
TEST_F(BackupPageTest, AFirstSignInPointsAtWhereTheBackupSetIsChosenUntilAPress)
{
    // signIn() is left out on purpose: the other tests prepare the account with it, while here the
    // form has to make the first sign-in.
    startDaemon();
    BackupViewController *page = openApplication();
    ASSERT_TRUE(page);
    ASSERT_TRUE(spinUntil([&] { return page->isDisplayingBackupVisualHelp(); }, 10000));
    BackupView *view = page->view();
    // Grabbing the window forces its pending layout, and the events that follow are then handled,
    // so the positions read below are final.
    controller->mainWindow()->grab();
    QCoreApplication::processEvents();
    const QRect guide = view->mImgView1->geometry();
    // The button may sit deeper in the page than the guide, so its rectangle is mapped to the
    // view's coordinates before the two are compared.
    const QRect button(view->changeBackupSetButton->mapTo(view, QPoint(0, 0)), view->changeBackupSetButton->size());
    EXPECT_GT(guide.top(), button.bottom()) << "under the button";
    EXPECT_TRUE(guide.left() <= button.center().x() && button.center().x() <= guide.right()) << "its arrow at the button";
    EXPECT_TRUE(view->rect().contains(guide));
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("backup-first-sign-in-guide")));

    // The title is neither the guide nor the button, so it stands for a press anywhere. sendEvent
    // delivers at once, which is why the next check needs no wait.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), view->mPageTitle->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->mPageTitle, &press);
    EXPECT_FALSE(page->isDisplayingBackupVisualHelp());
}

// The same exclusion is edited from two sides, the page's tree and the monitor's settings pane,
// and each has to follow the other before a backup shows that the exclusion counts.
TEST_F(BackupPageTest, AFolderExcludedInTheTreeIsLeftOutOfTheBackup)
{
    addFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    addFile(QStringLiteral("Docs/drafts/d.txt"), QByteArray(4000, 'd'));
    signIn();
    startDaemon();
    BackupViewController *page = openApplication();
    ASSERT_TRUE(page);

    page->changeBackupset();
    page->waitForBackupSet();
    ASSERT_TRUE(openFolder(page, data()));
    FileSystemController *tree = page->fileSystemController();
    // The node for drafts is loaded with the children of Docs, and the menu below needs its index.
    ASSERT_TRUE(openFolder(page, data() + "/Docs"));
    // The caller owns the menu. The action found in it is its child, so the menu must live until
    // the action has been triggered.
    std::unique_ptr<QMenu> menu(page->treeMenuForIndex(tree->indexForPath(data() + "/Docs/drafts")));
    QAction *exclude = menu->findChild<QAction *>(QStringLiteral("excludefilePath"));
    ASSERT_TRUE(exclude && exclude->isEnabled());
    // The monitor's backup settings are open on the account meanwhile.
    KVMonitorBackupSettingsWindow monitorSettings(home(), [] {});
    monitorSettings.showWindow(kAccount, true);
    // Gives -1 when the pane has no row for the path, which keeps a missing row apart from one
    // that is present but switched off.
    const auto monitorRow = [&](const QString &path) {
        for (const ExcludeViewController::Row &row : monitorSettings.excludeViewController()->fullPathRows())
            if (row.name == path)
                return row.state;
        return -1;
    };
    ASSERT_EQ(monitorRow(data() + "/Docs/drafts"), -1);
    exclude->trigger();
    EXPECT_TRUE(tree->mController()->nodeForPath(data() + "/Docs/drafts")->isExcluded());
    EXPECT_TRUE(spinUntil([&] { return monitorRow(data() + "/Docs/drafts") == 1; })) << "the monitor's pane shows the tree's exclusion";
    // The row came from outside, so the pane must not take it for an unsaved edit of its own.
    EXPECT_FALSE(monitorSettings.excludeViewController()->isExcludeSettingChanged());
    // Switched off and on again in the monitor's pane and saved each time,
    // the tree follows.
    TreeViewNode *drafts = tree->mController()->nodeForPath(data() + "/Docs/drafts");
    // Does what a user does in the pane: column 1 holds the path, column 0 the check box, and
    // save() stores the result.
    const auto saveInMonitor = [&](Qt::CheckState state) {
        QTableWidget *rows = monitorSettings.excludeViewController()->view()->mExcludeFilesTableView;
        for (int row = 0; row < rows->rowCount(); ++row)
            if (rows->item(row, 1)->text() == data() + "/Docs/drafts")
                rows->item(row, 0)->setCheckState(state);
        monitorSettings.save();
    };
    saveInMonitor(Qt::Unchecked);
    // The same node is asked after both saves, so the tree has to update it in place.
    EXPECT_TRUE(spinUntil([&] { return !drafts->isExcluded(); })) << "the tree shows the monitor's change";
    saveInMonitor(Qt::Checked);
    EXPECT_TRUE(spinUntil([&] { return drafts->isExcluded(); }));
    page->outlineView()->resize(700, 400);
    saveScreenshot(page->backupsetWindow(), QStringLiteral("backup-set-window-excluded"));
    // Cancel closes the window without touching the exclusion, which the monitor has already
    // saved.
    page->backupsetWindow()->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    page->waitForBackupSet();
    giveTree(home()); // the application runs as the desktop user

    page->view()->startBackupImmdtly->click();
    ASSERT_TRUE(spinUntil([&] { return completed(); }, 90000)) << routed.size() << " reports";
    // The whole data folder is still the set, so a.txt is stored and drafts is missing only
    // because of its exclusion.
    EXPECT_FALSE(storedCopy(QStringLiteral("Docs/a.txt")).isEmpty());
    EXPECT_TRUE(storedCopy(QStringLiteral("Docs/drafts/d.txt")).isEmpty()) << "the excluded folder stays at home";
}

// At 10 percent the backup lasts about 40 seconds, which leaves time for all three orders while it
// runs.
TEST_F(BackupPageTest, PauseResumeAndStopReachTheRunningBackup)
{
    BackupViewController *page = startSlowBackup(10);
    ASSERT_TRUE(page);
    ProgressView *panel = page->progressViewController()->view();
    // One button both pauses and resumes. The page's state is checked only after the daemon's
    // report, because the click by itself just sends the request.
    panel->mPauseButton->click();
    ASSERT_TRUE(spinUntil([&] {
        return std::any_of(routed.cbegin(), routed.cend(), [](const QVariantMap &r) { return r.value("progressType").toInt() == 4; });
    }, 20000)) << "the daemon reports the pause";
    EXPECT_TRUE(page->isPaused());
    EXPECT_EQ(panel->mPauseButton->text(), QStringLiteral("Resume"));
    panel->mPauseButton->click();
    ASSERT_TRUE(spinUntil([&] {
        return std::any_of(routed.cbegin(), routed.cend(), [](const QVariantMap &r) { return r.value("progressType").toInt() == 5; });
    }, 20000)) << "the daemon reports the resumption";
    EXPECT_FALSE(page->isPaused());
    panel->mStopButton->click();
    // A stop also ends with a report of type 6, so completed() alone does not tell a cancelled
    // backup from a finished one; completionStatus does, with 2 for cancelled and 0 for finished.
    ASSERT_TRUE(spinUntil([&] { return completed(); }, 60000));
    const QVariantMap last = routed.last();
    EXPECT_EQ(last.value("operationData").toMap().value("completionStatus").toInt(), 2) << "cancelled";
    EXPECT_FALSE(page->mBackupRunning());
    EXPECT_TRUE(page->view()->startBackupImmdtly->isEnabled());
}

// A backup crawling at 1 % of the storage's speed: the slider shows that
// limit, and moving it to 100 % makes the daemon store the choice and the
// running backup take it, so the backup finishes well before 1 % would let it.
TEST_F(BackupPageTest, TheBandwidthSliderSpeedsUpTheRunningBackup)
{
    BackupViewController *page = startSlowBackup(1);
    ASSERT_TRUE(page);
    ProgressView *panel = page->progressViewController()->view();
    EXPECT_EQ(panel->mBandwidthThrottlingSlider->value(), 1);
    EXPECT_FALSE(panel->mBandwidthThrottlingSlider->isHidden());
    // Setting the value from code emits the slider's change signal just as dragging it does.
    panel->mBandwidthThrottlingSlider->setValue(100);
    // At 1 % the 400 kB would take over six minutes.
    ASSERT_TRUE(spinUntil([&] { return completed(); }, 90000));
    EXPECT_EQ(routed.last().value("operationData").toMap().value("completionStatus").toInt(), 0) << "finished, not cancelled";
    // The last of the hundred files is in the storage, so the backup was not cut short.
    EXPECT_FALSE(storedCopy(QStringLiteral("big/f99.bin")).isEmpty());
    // The choice is kept in the daemon's own preferences, under the account's name, and not in the
    // user's home folder.
    const QVariantMap preferences = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"))).toMap();
    EXPECT_EQ(preferences.value(kAccount).toMap().value(QStringLiteral("BandwidthThrottleKey")).toInt(), 100);
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("BackupRestore BandwidthChanged for account acc profile alice: BandwidthThrottleKey 100")));
}

// Runs on the same fixture with the account marked as deduplicating, so the page keeps its set in
// the Dedup files instead.
class DeduplicatedBackupPageTest : public BackupPageTest
{
protected:
    void configureAccount(QJsonObject &account) override { account.insert(QStringLiteral("dedup"), true); }
};

TEST_F(DeduplicatedBackupPageTest, AChangedSetIsOrderedForTheDaemonWhichEnumeratesItAgain)
{
    addFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    addFile(QStringLiteral("Docs/b.txt"), QByteArray(5000, 'b'));
    addFile(QStringLiteral("notes.txt"), "notes");
    addFile(QStringLiteral("other.txt"), "not chosen");
    signIn();
    makeAccountDeduplicating();
    // The device of the account's device file is this computer's.
    setStandInDevices(root, kAccount,
                      {standInDevice(QStringLiteral("device-1"), QStringLiteral("vm"), QStringLiteral("/srv-root"), TRUtility::machineID())});
    startDaemon();
    BackupViewController *page = openApplication();
    ASSERT_TRUE(page);
    // Makes sure the application took the account for a deduplicating one; otherwise the files
    // checked below would not be written at all.
    ASSERT_TRUE(TRUtility::isDedupServer());
    page->changeBackupset();
    page->waitForBackupSet();
    ASSERT_TRUE(openFolder(page, data()));
    FileSystemController *tree = page->fileSystemController();
    tree->setData(tree->indexForPath(data()), Qt::Unchecked, Qt::CheckStateRole);
    // The file is checked before the folder on purpose: the saved order must come from sorting,
    // not from the order of the clicks.
    tree->setData(tree->indexForPath(data() + "/notes.txt"), Qt::Checked, Qt::CheckStateRole);
    tree->setData(tree->indexForPath(data() + "/Docs"), Qt::Checked, Qt::CheckStateRole);
    page->saveChanges();
    page->waitForBackupSet();
    giveTree(home());

    const QString folder = home() + QStringLiteral("/.local/share/kavora/acc/");
    const QVariantMap order = PropertyList::readFile(folder + "DedupBackupsetOrder.plist").toMap();
    // The keys are positions, "0" being first. other.txt was never checked, so the map has two
    // entries.
    EXPECT_EQ(order.value("0").toString(), data() + "/Docs") << "folders before files";
    EXPECT_EQ(order.value("1").toString(), data() + "/notes.txt");
    EXPECT_EQ(order.size(), 2);
    ASSERT_TRUE(spinUntil([&] { return trace("DaemonTrace.log").contains(QLatin1String("Enumeration Received with Details")); }, 20000));
    const QString received = trace("DaemonTrace.log");
    // Cuts the trace from the message to the end of its line, so the words checked next cannot
    // come from another entry. The wait above has already seen the message, so the index is valid.
    const QString line = received.mid(received.indexOf(QLatin1String("Enumeration Received with Details"))).section('\n', 0, 0);
    EXPECT_TRUE(line.contains(QLatin1String("NormalEnumeration")) && line.contains(QLatin1String("Online"))) << qPrintable(line);
    // The daemon's enumeration counts the ordered set into the records.
    ASSERT_TRUE(spinUntil([&] {
        return PropertyList::readFile(folder + "DedupBackupsetSize.plist").toMap().value(data() + "/Docs").toMap().contains("fileCount");
    }, 60000)) << qPrintable(trace("DedupTrace.log").right(2000));
    // The count covers a.txt and b.txt. The wait was for this field, since a record for the path
    // alone would not show that the enumeration had reached it.
    EXPECT_EQ(PropertyList::readFile(folder + "DedupBackupsetSize.plist").toMap().value(data() + "/Docs").toMap().value("fileCount").toInt(), 2);
}

} // namespace

// The page repaints itself when the desktop switches between a light and a
// dark theme, while it is shown: its background and its Backup Now button
// take the theme's colours.
TEST_F(BackupPageTest, ThePageFollowsTheLightOrDarkThemeWhileShown)
{
    signIn();
    startDaemon();
    BackupViewController *page = openApplication();
    ASSERT_NE(page, nullptr);
    BackupView *view = page->view();
    view->resize(720, 520);
    // The palette the test starts with serves as the light theme. Being last in the list, it is
    // also put back for the tests that follow.
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, Qt::white);
    // A point close to the corner shows bare background, with no widget over it.
    const auto corner = [&] { return view->grab().toImage().pixelColor(2, 2); };
    const auto backupNow = [&] {
        QPushButton *button = view->startBackupImmdtly;
        // Three pixels in at half height lies inside the button but left of its caption, so the
        // fill colour is read and not a letter.
        return button->grab().toImage().pixelColor(3, button->height() / 2);
    };
    // Dark comes first because the page is already light; each round is then a real change.
    const struct
    {
        const char *theme;
        QPalette palette;
        QColor background;
        QColor button;
    } themes[] = {{"dark", dark, QColor(27, 27, 27), QColor(10, 132, 220)}, {"light", light, Qt::white, QColor(0, 104, 178)}};
    for (const auto &theme : themes) {
        SCOPED_TRACE(theme.theme);
        QApplication::setPalette(theme.palette);
        // The repaint follows from events, so the background is waited for; the button is read
        // right after it without a further wait.
        EXPECT_TRUE(spinUntil([&] { return corner() == theme.background; })) << corner().name().toStdString();
        EXPECT_EQ(backupNow(), theme.button) << backupNow().name().toStdString();
        saveScreenshot(view, QStringLiteral("backup-page-theme-%1").arg(QLatin1String(theme.theme)));
    }
}
