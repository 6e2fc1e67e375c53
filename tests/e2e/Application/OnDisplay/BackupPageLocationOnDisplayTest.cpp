// The backup page's line naming the account's folder this computer backs
// up into, in a real window with the real daemon: it shows the daemon's
// name, Change edits it in place, Escape leaves it, Return has the daemon
// keep the new one, and the next backup goes to that folder.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "CommonSources/SettingsPanes/ExcludeViewController.h"
#include "CommonSources/SettingsPanes/NetworkViewController.h"
#include "Kavora/Backup/BackupLocationLine.h"
#include "Kavora/Backup/BackupSetWindowShortcuts.h"
#include "Kavora/Backup/BackupsetViewController.h"
#include "Kavora/Backup/BackupView.h"
#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Controls/KVGroundView.h"
#include "Kavora/Backup/DedupBackupContainerView.h"
#include "Kavora/Backup/DedupBackupContainerViewController.h"
#include "Kavora/LocalBackup/LocalBackupView.h"
#include "Kavora/LocalBackup/LocalBackupViewController.h"
#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Platform/PropertyList.h"
#include "tests/e2e/Application/OnDisplay/ScreenPhotograph.h"
#include "Kavora/Settings/SettingsGeneralView.h"
#include "Kavora/Settings/SettingsViewController.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QDropEvent>
#include <QMimeData>
#include <QTableWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QPushButton>
#include <QScreen>
#include <QRadioButton>
#include <QTreeView>

#include <functional>

namespace {

// Drives the backup page through its real widgets against a running daemon, and checks the outcome
// on the widgets and, in several tests, in the files left on disk as well. The helper that opens
// the page signs in, starts the daemon, then builds the controller and waits until login and
// connection are both done, so a test begins on a live page. Progress reports gather in a list
// that the tests running a backup search for the end of the run. Answers from the daemon arrive
// through the event loop, so the tests spin with a time limit for those and check directly only
// what a click or key does at once.
class BackupPage : public ApplicationRoadFixture
{
protected:
    void TearDown() override
    {
        // The controller must go here, before the base fixture is torn down. Left to the
        // destructor it would outlive TearDown, and it would also outlive `routed`, which is
        // declared after it and so destroyed before it, while the progress connection still
        // appends to that list.
        controller.reset();
        ApplicationRoadFixture::TearDown();
    }

    // Needs a controller with a window. A failed photograph marks the test failed but lets it go
    // on, since the later checks do not depend on the picture.
    void shoot(const QString &name) { EXPECT_TRUE(photographScreen(controller->mainWindow(), name)); }

    static void press(Qt::Key key, QWidget *to)
    {
        // Only the key press is sent, without a release, and straight to the widget whether or not
        // it has the focus. sendEvent handles it before returning, so a caller may check the
        // effect on the next line.
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(to, &down);
    }

    // Signed in with the daemon, on the backup page; `beforeStart` runs
    // once the account's files are there, before the programs start.
    void openBackupPage(const std::function<void()> &beforeStart = {})
    {
        signIn();
        // An empty function tests false, so callers that need no preparation pass nothing. Files
        // written here are in place before the daemon and the application can read them.
        if (beforeStart)
            beforeStart();
        startDaemon();
        controller = std::make_unique<KVMainController>();
        // Connected before awakeFromNib, so that no report routed during the start is missed.
        QObject::connect(controller.get(), &KVMainController::progressRouted, [this](const QVariantMap &report) { routed << report; });
        controller->awakeFromNib();
        controller->mainWindow()->resize(900, 640);
        controller->mainWindow()->show();
        // A fatal assertion inside a helper only returns from the helper. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE, without which a test would go on with a page that never
        // connected.
        ASSERT_TRUE(spinUntil([&] { return controller->isLoginCompleted() && controller->connected(); }, 30000));
        controller->tabViewController()->selectRow(0);
    }

    QString selectedPage() const
    {
        // value() gives an empty string for a row outside the list, such as -1 when nothing is
        // selected, so a comparison with a page title fails instead of reading past the end.
        return controller->tabViewController()->rowTitles().value(controller->tabViewController()->selectedRow());
    }

    std::unique_ptr<KVMainController> controller;
    // Grows for the length of a test and is never cleared. A search for a finished run therefore
    // also finds earlier runs, which is why a test that uses it starts just one backup.
    QList<QVariantMap> routed;
};

// Walks the four shortcut buttons of the set window in turn. The first two open windows of their
// own, which are closed with reject() before the next step; the last two close the set window and
// change the page, so it has to be opened again between them.
TEST_F(BackupPage, TheSetWindowOpensTheExclusionAndBandwidthWindowsAndTheSchedulerAndSettingsPages)
{
    ASSERT_NO_FATAL_FAILURE(openBackupPage());
    BackupViewController *page = controller->backupViewController();
    BackupSetWindowShortcuts *shortcuts = page->setWindowShortcuts();
    page->changeBackupset();
    ASSERT_TRUE(spinUntil([&] { return page->backupsetWindow()->isVisible(); }, 5000));
    ASSERT_TRUE(shortcuts->mExcludeButton->isVisible()) << "an account whose server does not deduplicate";
    shoot(QStringLiteral("backup-set-window-shortcuts"));

    // The exclusion window shows the account's rules and saves a new one.
    shortcuts->mExcludeButton->click();
    // The window pointer may still be null just after the click, so it is tested before its
    // visibility.
    ASSERT_TRUE(spinUntil([&] { return shortcuts->excludeWindow() && shortcuts->excludeWindow()->isVisible(); }, 5000));
    ExcludeViewController *exclude = shortcuts->excludeViewController();
    EXPECT_FALSE(exclude->partialRows().isEmpty()) << "the built-in names are listed";
    ASSERT_TRUE(exclude->addPartialPathToExclusionList(QStringLiteral("scratch-cache")));
    shoot(QStringLiteral("backup-set-window-exclusions"));
    shortcuts->excludeWindow()->findChild<QPushButton *>(QStringLiteral("excludeSaveButton"))->click();
    // Read straight after the click, without waiting: saving the exclusions has to be complete,
    // status text included, by the time click() returns.
    EXPECT_EQ(shortcuts->excludeWindow()->findChild<QLabel *>(QStringLiteral("mExcludeStatusLabel"))->text(), QStringLiteral("Saved."));
    // A second controller loads the rules from the account's settings. Asking the window's own
    // controller would prove only that the row is still in its memory.
    ExcludeViewController reread;
    reread.loadExcludeSet(kAccount);
    const QList<ExcludeViewController::Row> partial = reread.partialRows();
    EXPECT_TRUE(std::any_of(partial.cbegin(), partial.cend(), [](const auto &row) { return row.name == QLatin1String("scratch-cache"); }))
        << "the account's settings keep the new name";
    shortcuts->excludeWindow()->reject();

    // The bandwidth window shows the daemon's limits; Save waits for them.
    shortcuts->mBandwidthButton->click();
    ASSERT_TRUE(spinUntil([&] { return shortcuts->bandwidthWindow() && shortcuts->bandwidthWindow()->isVisible(); }, 5000));
    auto *save = shortcuts->bandwidthWindow()->findChild<QPushButton *>(QStringLiteral("bandwidthSaveButton"));
    EXPECT_TRUE(spinUntil([&] { return save->isEnabled(); }, 10000)) << "the daemon answered with the stored limits";
    EXPECT_FALSE(shortcuts->networkViewController()->stored().isEmpty());
    shoot(QStringLiteral("backup-set-window-bandwidth"));
    save->click();
    auto *status = shortcuts->bandwidthWindow()->findChild<QLabel *>(QStringLiteral("mBandwidthStatusLabel"));
    // Waits for any text, then compares it. A refusal thus shows up at once with its own words,
    // rather than as a bare timeout while waiting for "Saved.".
    EXPECT_TRUE(spinUntil([&] { return !status->text().isEmpty(); }, 10000));
    EXPECT_EQ(status->text(), QStringLiteral("Saved."));
    shortcuts->bandwidthWindow()->reject();

    // The scheduler and settings shortcuts leave the window for their pages.
    shortcuts->mScheduleButton->click();
    EXPECT_FALSE(page->backupsetWindow()->isVisible());
    EXPECT_EQ(selectedPage(), QStringLiteral("Scheduler"));
    // The scheduler shortcut left another page selected, so the test returns to the first row
    // before it opens the set window again.
    controller->tabViewController()->selectRow(0);
    page->changeBackupset();
    ASSERT_TRUE(spinUntil([&] { return page->backupsetWindow()->isVisible(); }, 5000));
    shortcuts->mSettingsButton->click();
    EXPECT_FALSE(page->backupsetWindow()->isVisible());
    EXPECT_EQ(selectedPage(), QStringLiteral("Settings"));
}

TEST_F(BackupPage, AFolderDroppedOnTheSetListJoinsTheSet)
{
    // A folder of the home outside the set (the set holds the data folder).
    const QString dropped = home() + QStringLiteral("/Projects");
    ASSERT_TRUE(QDir().mkpath(dropped));
    QFile plan(dropped + QStringLiteral("/plan.txt"));
    // write() returns the number of bytes taken, and "the plan" is 8 characters, so a short write
    // stops the test here. The close that follows flushes the buffer, so the content is on disk
    // before the programs start.
    ASSERT_TRUE(plan.open(QIODevice::WriteOnly) && plan.write("the plan") == 8);
    plan.close();
    ASSERT_NO_FATAL_FAILURE(openBackupPage());
    BackupsetViewController *list = controller->backupViewController()->backupsetViewController();
    QTableWidget *table = list->mBackupsetTableView();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dropped)});
    // Item views take drags on their viewport, not on the frame around it, so the point is in
    // viewport coordinates and each event is sent there.
    const QPoint at = table->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted()) << "the list takes files from a file manager";
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Looks in the stored set file rather than in the page's list, so the drop counts only once it
    // has been written. An unreadable or absent file gives an empty list and simply means not yet.
    const auto inSet = [&] {
        const QVariantList stored = PropertyList::readFile(controller->backupViewController()->backupSetFilePath()).toList();
        return std::any_of(stored.cbegin(), stored.cend(), [&](const QVariant &path) { return path.toString() == dropped; });
    };
    // The set is read and written again off the window's thread.
    EXPECT_TRUE(spinUntil(inSet, 10000)) << qPrintable(controller->backupViewController()->backupSetFilePath());
    // The row may appear before it has been measured. It counts only when its size text does not
    // say "missing" and its count is "1", for plan.txt, the folder's single file.
    const auto listed = [&] {
        const QList<BackupsetViewController::Row> rows = list->backupSet();
        return std::any_of(rows.cbegin(), rows.cend(), [&](const auto &row) {
            return row.path == dropped && !row.sizeText.contains(QLatin1String("missing")) && row.countText == QLatin1String("1");
        });
    };
    EXPECT_TRUE(spinUntil(listed, 10000)) << "the list shows the new entry with the count of its files";
    shoot(QStringLiteral("backup-set-list-after-drop"));

    // Text that names no local file is refused.
    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());

    // The next backup takes the dropped folder's file.
    giveTree(home());
    controller->backupViewController()->view()->startBackupImmdtly->click();
    // A report whose progressType is 6 is taken as the end of the run, wherever it stands in the
    // list, so reports that follow it do not hide it.
    const auto finished = [&] {
        return std::any_of(routed.cbegin(), routed.cend(), [](const QVariantMap &r) { return r.value("progressType").toInt() == 6; });
    };
    ASSERT_TRUE(spinUntil(finished, 90000));
    EXPECT_FALSE(storedCopy(QStringLiteral("/alice/Projects/plan.txt")).isEmpty()) << "the dropped folder's own file";
}

// A right click on the set list opens its menu; its exclusions item,
// clicked, opens the exclusion window with the account's rules.
TEST_F(BackupPage, TheSetListsMenuOpensTheExclusionWindow)
{
    ASSERT_NO_FATAL_FAILURE(openBackupPage());
    BackupViewController *page = controller->backupViewController();
    QTableWidget *table = page->backupsetViewController()->mBackupsetTableView();
    // The right click below aims at item (0, 0), which is a null pointer while the table is empty,
    // so a first row is required and not just expected.
    ASSERT_TRUE(spinUntil([&] { return table->isVisible() && table->rowCount() > 0; }, 10000)) << "the set is listed";
    QString clicked;
    QTimer poll;
    // The menu runs its own event loop while the right click is being sent, so the code after that
    // send cannot reach it. This timer ticks inside that loop, finds the open popup and works it
    // from there.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        // Stopped before anything else, so that a later tick cannot photograph or click the same
        // menu a second time.
        poll.stop();
        QAction *item = menu->findChild<QAction *>(QStringLiteral("viewExcludeItem"));
        // findChild sees only actions whose parent is the menu. An action may be shown in a menu
        // and belong to another object, so the menu's own action list is searched as well.
        if (!item)
            for (QAction *each : menu->actions())
                if (each->objectName() == QLatin1String("viewExcludeItem"))
                    item = each;
        if (!item || !item->isVisible() || menu->actionGeometry(item).isEmpty()) {
            // With no item to click, the menu has to be closed, or its loop would hold the test
            // forever. `clicked` stays empty and the assertion after the right click reports it.
            menu->close();
            return;
        }
        shoot(QStringLiteral("backup-set-list-menu"));
        // The text is kept before the click, because the click closes the menu and the item need
        // not outlive it.
        clicked = item->text();
        const QPointF at = menu->actionGeometry(item).center();
        // A menu item is triggered by the release, but only after a press on it, so both are sent.
        // The held buttons are the left one during the press and none at the release.
        QMouseEvent press(QEvent::MouseButtonPress, at, menu->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, menu->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(menu, &press);
        QApplication::sendEvent(menu, &release);
    });
    poll.start(50);
    const QPoint at = table->visualItemRect(table->item(0, 0)).center();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &rightClick);
    // If no menu opened, the timer is still running. Left on, it would tick during the waits below
    // and could act on some later popup.
    poll.stop();
    ASSERT_EQ(clicked, QStringLiteral("View exclusions...")) << "the menu had no exclusions item to click";
    BackupSetWindowShortcuts *shortcuts = page->setWindowShortcuts();
    ASSERT_TRUE(spinUntil([&] { return shortcuts->excludeWindow() && shortcuts->excludeWindow()->isVisible(); }, 5000))
        << "the exclusion window did not open";
    EXPECT_FALSE(shortcuts->excludeViewController()->partialRows().isEmpty()) << "the account's rules are listed";
    shoot(QStringLiteral("backup-set-list-menu-exclusions"));
    shortcuts->excludeWindow()->reject();
}

// A set list written without its sizes (here before the programs start,
// as another program of the account may write it) is listed whole on the
// backup page, each entry with the size measured from the list file.
TEST_F(BackupPage, ASetListWrittenWithoutItsSizesIsListedWithEachEntrysSize)
{
    addFile(QStringLiteral("report.txt"), QByteArray(3000, 'r'));
    const QString projects = home() + QStringLiteral("/Projects");
    ASSERT_TRUE(QDir().mkpath(projects));
    QFile plan(projects + QStringLiteral("/plan.txt"));
    ASSERT_TRUE(plan.open(QIODevice::WriteOnly) && plan.write(QByteArray(5000, 'p')) == 5000);
    plan.close();
    const QString account = QStringLiteral("home/alice/.local/share/kavora/acc/");
    ASSERT_NO_FATAL_FAILURE(openBackupPage([&] {
        // The list names two entries, and the file of sizes is removed beside it, so the page has
        // no stored figure to show and must measure both.
        writePlist(account + QStringLiteral("Backupset.plist"), QVariantList{data(), projects});
        QFile::remove(root.filePath(account + QStringLiteral("BackupsetSize.plist")));
        giveTree(home());
    }));
    BackupsetViewController *list = controller->backupViewController()->backupsetViewController();
    // Gives an empty string for a path that is not listed, so a wait on a size also waits for the
    // row itself.
    const auto sizeOf = [&](const QString &path) {
        const QList<BackupsetViewController::Row> rows = list->backupSet();
        const auto row = std::find_if(rows.cbegin(), rows.cend(), [&](const auto &each) { return each.path == path; });
        return row == rows.cend() ? QString() : row->sizeText;
    };
    // The Projects folder holds only plan.txt with its 5000 bytes, so its size is known exactly.
    // For the data folder the test asks only for some figure other than the placeholder "--".
    const QString projectsSize = TRUtility::formatedFileSizeAsString(5000);
    EXPECT_TRUE(spinUntil([&] { return sizeOf(projects) == projectsSize && !sizeOf(data()).isEmpty() && sizeOf(data()) != QLatin1String("--"); },
                          20000))
        << qPrintable(sizeOf(projects)) << " / " << qPrintable(sizeOf(data()));
    EXPECT_TRUE(controller->backupViewController()->totalsLabel()->isVisible());
    EXPECT_TRUE(readAll(home() + QStringLiteral("/.local/state/kavora/logs/AppInterfaceTrace.log"))
                    .contains("The backup set is measured whole from its list file"))
        << "one walk of the list file, not one walk an entry";
    shoot(QStringLiteral("backup-set-list-from-list-file"));
}

// The daemon's word that entries left the set's records ("deleteAction",
// its answer to a delete from the set's database) closes the set window.
TEST_F(BackupPage, TheSetWindowClosesWhenTheDaemonDeletedEntriesOfTheSet)
{
    addFile(QStringLiteral("keep.txt"), "kept");
    ASSERT_NO_FATAL_FAILURE(openBackupPage());
    BackupViewController *page = controller->backupViewController();
    page->changeBackupset();
    ASSERT_TRUE(spinUntil([&] { return page->backupsetWindow()->isVisible(); }, 5000));
    QPushButton *save = page->backupsetWindow()->findChild<QPushButton *>(QStringLiteral("SaveButton"));
    ASSERT_TRUE(save);
    EXPECT_TRUE(spinUntil([&] { return save->isEnabled(); }, 10000)) << "the window holds the stored set";
    shoot(QStringLiteral("backup-set-window-before-delete"));
    // Sent over the application's own connection, as a delete from the online set. The named
    // gone.txt was never created by this test, so it is the daemon's answer that must close the
    // window, not a change in the files.
    controller->sendData({{QStringLiteral("type"), QStringLiteral("DeleteOperation")},
                          {QStringLiteral("data"), QVariantMap{{QStringLiteral("UserName"), kAccount},
                                                               {QStringLiteral("Profile"), kProfile},
                                                               {QStringLiteral("BackupsetType"), QStringLiteral("Online")},
                                                               {QStringLiteral("Delete"), QStringList{data() + QStringLiteral("/gone.txt")}}}}});
    EXPECT_TRUE(spinUntil([&] { return !page->backupsetWindow()->isVisible(); }, 15000)) << "the window is still open";
    shoot(QStringLiteral("backup-set-window-closed-after-delete"));
}

// The dashboard's locks of both sets show on both pages, with their lock
// label and tip, once the settings are saved anywhere in the session
// ("ReloadPreferences"); taken off, the pages unlock the same way.
TEST_F(BackupPage, TheSetLocksShowOnBothPagesWhenThePreferencesAreReloaded)
{
    addFile(QStringLiteral("keep.txt"), "kept");
    ASSERT_NO_FATAL_FAILURE(openBackupPage());
    BackupViewController *page = controller->backupViewController();
    LocalBackupView *local = controller->localBackupViewController()->view();
    EXPECT_TRUE(page->view()->onlineLockImage->isHidden());
    EXPECT_TRUE(page->view()->changeBackupSetButton->isEnabled());
    const QString lockFile = QStringLiteral("var/lib/kavora/acc/LockDetails.plist");
    // Writes both locks first and posts the notification second, since the pages read the file
    // when they hear it. The comparison waits for the wanted state either way: for locked = true
    // it needs isHidden() to be false, and for locked = false it needs true.
    const auto reload = [&](bool locked) {
        writePlist(lockFile, QVariantMap{{QStringLiteral("Default BackupSet"), locked}, {QStringLiteral("LocalBackupSet"), locked}});
        EXPECT_TRUE(DistributedNotificationCenter::defaultCenter()->postNotificationName(TRLocalizedString(QStringLiteral("ReloadPreferences"))));
        return spinUntil([&] { return page->view()->onlineLockImage->isHidden() != locked && local->localLockImage->isHidden() != locked; },
                         10000);
    };
    ASSERT_TRUE(reload(true)) << "the locks were not shown";
    EXPECT_FALSE(page->view()->changeBackupSetButton->isEnabled());
    EXPECT_FALSE(local->localChangeBackupSetButton->isEnabled());
    EXPECT_EQ(page->view()->onlineLockImage->toolTip(),
              QStringLiteral("This option has been locked by Administrator. Contact your Administrator to unlock it."));
    // isHidden() tells only whether the widget itself was hidden, so it also works for the local
    // page while that is out of sight. isVisible() needs every parent shown too, and proves the
    // lock can be seen on the current page.
    EXPECT_TRUE(page->view()->onlineLockImage->isVisible());
    shoot(QStringLiteral("backup-page-set-locked"));
    // The local page's set, locked the same way.
    controller->backupContainer()->view()->localBackupTypeChangeBtn->click();
    EXPECT_TRUE(spinUntil([&] { return local->localLockImage->isVisible(); }, 5000));
    shoot(QStringLiteral("local-backup-page-set-locked"));
    controller->backupContainer()->view()->changeBackupTypeBtn->click();
    // Called directly, because the button that normally leads here is disabled by the lock. The
    // refusal must hold in the method as well as in the button.
    page->changeBackupset();
    EXPECT_FALSE(page->backupsetWindow()->isVisible()) << "a locked set opens no window";

    ASSERT_TRUE(reload(false)) << "the locks stayed";
    EXPECT_TRUE(page->view()->changeBackupSetButton->isEnabled());
    EXPECT_TRUE(local->localChangeBackupSetButton->isEnabled());
    shoot(QStringLiteral("backup-page-set-unlocked"));
}

// Follows one name through the page's label, the daemon's state file, the settings page and the
// path of a stored file. The steps build on each other: the last backup proves something only
// because the name was changed before it.
TEST_F(BackupPage, TheBackupLocationIsShownAndChangedAndTheNextBackupGoesThere)
{
    addFile(QStringLiteral("keep.txt"), "kept");
    signIn();
    startDaemon();
    controller = std::make_unique<KVMainController>();
    QObject::connect(controller.get(), &KVMainController::progressRouted, [this](const QVariantMap &report) { routed << report; });
    controller->awakeFromNib();
    controller->mainWindow()->resize(900, 640);
    controller->mainWindow()->show();
    // Login and connection are both needed, since the location line takes its name from the
    // daemon.
    ASSERT_TRUE(spinUntil([&] { return controller->isLoginCompleted() && controller->connected(); }, 30000));
    controller->tabViewController()->selectRow(0);
    BackupLocationLine *line = controller->backupViewController()->backupLocationLine();
    ASSERT_TRUE(line);
    ASSERT_TRUE(spinUntil([&] { return line->isVisible() && !line->mBackupLocationNameLabel->text().isEmpty(); }, 10000))
        << "the computer's folder is named";
    const QString first = line->mBackupLocationNameLabel->text();
    EXPECT_EQ(line->mBackupLocationLabel1->text(), QStringLiteral("Application is configured to backup to '"));
    shoot(QStringLiteral("backup-page-location"));

    // Escape leaves the name as it was.
    line->mBackupLocationButton->click();
    ASSERT_TRUE(line->mBackupLocationTextField->isVisible());
    EXPECT_EQ(line->mBackupLocationTextField->text(), first);
    // Change must also put the focus in the field. The helper that presses keys sends them
    // straight to the widget and would not notice a field without focus.
    EXPECT_EQ(QApplication::focusWidget(), line->mBackupLocationTextField);
    line->mBackupLocationTextField->setText(QStringLiteral("Never kept"));
    press(Qt::Key_Escape, line->mBackupLocationTextField);
    EXPECT_FALSE(line->mBackupLocationTextField->isVisible());
    EXPECT_EQ(line->mBackupLocationNameLabel->text(), first);

    // Return keeps the new name, as cleaned by the daemon.
    line->mBackupLocationButton->click();
    // A name with characters a folder should not carry: from "Studio PC/.." the daemon drops the
    // space, the slash and the dots, which leaves "StudioPC".
    line->mBackupLocationTextField->setText(QStringLiteral("Studio PC/.."));
    shoot(QStringLiteral("backup-page-location-editing"));
    press(Qt::Key_Return, line->mBackupLocationTextField);
    ASSERT_TRUE(spinUntil([&] { return line->mBackupLocationNameLabel->text() == QLatin1String("StudioPC"); }, 10000))
        << qPrintable(line->mBackupLocationNameLabel->text()) << " / " << qPrintable(line->mBackupLocationFailure->text());
    EXPECT_FALSE(line->mBackupLocationTextField->isVisible());
    shoot(QStringLiteral("backup-page-location-changed"));
    // The state file is read to show that the daemon stored the name under this account, and that
    // the label is not merely repeating what was typed.
    const QVariantMap state = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/MultiplePCState.plist"))).toMap();
    EXPECT_EQ(state.value(kAccount).toMap().value(QStringLiteral("MultipleMacFolderName")).toString(), QStringLiteral("StudioPC"));
    // The settings page names the same folder.
    const int settingsRow = int(controller->tabViewController()->rowTitles().indexOf(QStringLiteral("Settings")));
    controller->tabViewController()->selectRow(settingsRow);
    QLineEdit *settingsName = controller->settingsViewController()->generalView()->mpcNameText;
    EXPECT_TRUE(spinUntil([&] { return settingsName->text() == QLatin1String("StudioPC"); }, 10000)) << qPrintable(settingsName->text());

    // The next backup goes to that folder; no change while it runs.
    controller->tabViewController()->selectRow(0);
    giveTree(home());
    controller->backupViewController()->view()->startBackupImmdtly->click();
    const auto finished = [&] {
        return std::any_of(routed.cbegin(), routed.cend(), [](const QVariantMap &r) { return r.value("progressType").toInt() == 6; });
    };
    // A backup this small may be over before the wait first looks, so a finished run is accepted
    // in place of a running one. The check of the disabled button is then skipped, as it has no
    // running backup to look at.
    ASSERT_TRUE(spinUntil([&] { return controller->backupViewController()->mBackupRunning() || finished(); }, 30000));
    if (!finished())
        EXPECT_FALSE(line->mBackupLocationButton->isEnabled()) << "the folder of a running backup stays";
    ASSERT_TRUE(spinUntil(finished, 90000));
    // storedCopy gives the path at which the file lies in the storage, so the new folder name has
    // to be a whole component of that path.
    EXPECT_TRUE(storedCopy(QStringLiteral("/keep.txt")).contains(QStringLiteral("/StudioPC/"))) << qPrintable(storedCopy(QStringLiteral("/keep.txt")));
    // The page may learn of the end a little after the final report was routed, so the button is
    // given time to come back.
    EXPECT_TRUE(spinUntil([&] { return line->mBackupLocationButton->isEnabled(); }, 10000));
}

} // namespace
