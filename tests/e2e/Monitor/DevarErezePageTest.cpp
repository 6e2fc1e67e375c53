// The Devar Ereze page beside the user's real monitor and sync engine, on
// her session bus: the page's switch turns sync on (the monitor starts the
// engine's link and the folder syncs) and off (sync stops, the files stay),
// and its Move button carries the folder to another place while the engine
// is stopped, after which sync goes on there without sending files again.
#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "tests/e2e/Monitor/MonitorSyncFixture.h"
#include "Kavora/DevarEreze/SelectiveSyncViewController.h"
#include "tests/Support/SpinUntil.h"
#include "Kavora/DevarEreze/SyncViewController.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QCheckBox>
#include <QSet>
#include <QDialog>
#include <QMenu>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QProcess>
#include <QUrl>

namespace {

class DevarEreze : public MonitorSync
{
protected:
    void SetUp() override
    {
        MonitorSync::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The page posts on the session bus of the desktop user.
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
        KVAppUser::set(QStringLiteral("alice"), home());
    }

    void TearDown() override
    {
        KVAppUser::set(QString(), QString());
        MonitorSync::TearDown();
    }

    QString home() const { return computer.root() + QStringLiteral("/home/alice"); }
    // A file of alice's, as she would write it.
    void writeAsAlice(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        giveToAlice(QFileInfo(path).path());
    }
    // The account web service's stand-in, named in alice's settings; it is
    // also the storage web server the sync details name.
    void startAccountService()
    {
        QString error;
        ASSERT_TRUE(account.startService(&error)) << qPrintable(error);
        const QString file = home() + QStringLiteral("/.config/kavora/Kavora.plist");
        QVariantMap settings = PropertyList::readFile(file).toMap();
        settings.insert(account.appSettings());
        const QString service = QUrl(settings.value(QStringLiteral("AccountServiceURL")).toString()).authority();
        settings.insert(QStringLiteral("ScriptHostAddresses"), QVariantMap{{QStringLiteral("web.sync.test"), service}});
        ASSERT_TRUE(PropertyList::writeFile(file, settings));
        const QString details = home() + QStringLiteral("/.local/share/kavora/Sync/LastSyncUserLoginDetails.plist");
        QVariantMap sync = PropertyList::readFile(details).toMap();
        sync.insert(QStringLiteral("stovawebserver"), QStringLiteral("web.sync.test"));
        ASSERT_TRUE(PropertyList::writeFile(details, sync));
    }
    bool syncStateIs(bool on) const
    {
        const QVariantMap states = PropertyList::readFile(SyncViewController::syncStatePath()).toMap();
        return states.contains(QStringLiteral("alice")) && states.value(QStringLiteral("alice")).toBool() == on;
    }
};

TEST_F(DevarEreze, ThePageTurnsSyncOnAndOffThroughTheMonitor)
{
    ASSERT_TRUE(PropertyList::writeFile(home() + QStringLiteral("/.local/share/kavora/SyncState.plist"),
                                        QVariantMap{{QStringLiteral("alice"), false}}));
    startEngine();
    startMonitorAsAlice(monitor, computer.root(), home(), busAddress);
    ASSERT_TRUE(tray.shows([](const TrayItemState &item) { return item.toolTipText == QLatin1String("Kavora"); }, &last));

    SyncViewController page(QStringLiteral("alice"));
    SyncView *view = page.view();
    view->resize(760, 420);
    page.syncClicked();
    EXPECT_EQ(page.state(), SyncViewController::Disabled);
    EXPECT_EQ(view->syncHomePathField->toolTip(), computer.folder());
    EXPECT_EQ(view->mSyncStatusButton->text(), QStringLiteral("Enable Sync"));
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("devar-ereze-off")));

    view->mSyncStatusButton->click();
    EXPECT_EQ(page.state(), SyncViewController::Enabled);
    // The page and the monitor, which hears of the switch, both write the
    // state file; it says "on" once both are done.
    EXPECT_TRUE(spinUntil([&] { return syncStateIs(true); }, 10000));
    ASSERT_TRUE(tipEndsWith("\nSync: All files are up to date")) << qPrintable(last.toolTipText);
    computer.write(QStringLiteral("from the page.txt"), "synced");
    const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/from the page.txt"));
    ASSERT_TRUE(waitFor([&] { return readAll(stored) == "synced"; }, kSyncMs)) << computer.trace().right(3000).toStdString();
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("devar-ereze-on")));

    // Turning it off asks first; "No" changes nothing.
    QStringList questions;
    page.setConfirmation([&](const QString &question) {
        questions << question;
        return questions.size() > 1;
    });
    view->mSyncStatusButton->click();
    EXPECT_EQ(page.state(), SyncViewController::Enabled);
    view->mSyncStatusButton->click();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(page.state(), SyncViewController::Disabled);
    EXPECT_TRUE(spinUntil([&] { return syncStateIs(false); }, 10000));
    ASSERT_TRUE(tray.shows([](const TrayItemState &item) { return item.toolTipText == QLatin1String("Kavora"); }, &last))
        << qPrintable(last.toolTipText);
    computer.write(QStringLiteral("after stop.txt"), "stays here");
    EXPECT_EQ(readAll(computer.folder() + QStringLiteral("/from the page.txt")), "synced") << "the local files stay";
}

TEST_F(DevarEreze, MovingTheFolderStopsSyncCarriesEveryFileAndSyncGoesOnInTheNewPlace)
{
    startEngine();
    startMonitorAsAlice(monitor, computer.root(), home(), busAddress);
    computer.write(QStringLiteral("kept/one.txt"), "one");
    giveToAlice(computer.folder());
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "kept/one.txt") == "one"; }, kSyncMs)) << computer.trace().right(3000).toStdString();
    ASSERT_TRUE(tipEndsWith("\nSync: All files are up to date")) << qPrintable(last.toolTipText);

    SyncViewController page(QStringLiteral("alice"));
    page.view()->resize(760, 420);
    page.syncClicked();
    ASSERT_EQ(page.state(), SyncViewController::Enabled);
    const QString place = home() + QStringLiteral("/Documents");
    QDir().mkpath(place);
    giveToAlice(place);
    QStringList alerts;
    page.setConfirmation([](const QString &) { return true; });
    page.setAlert([&](const QString &, const QString &text) { alerts << text; });
    page.setFolderChooser([&](const QString &start) {
        EXPECT_EQ(start, home());
        return place;
    });
    // What the page tells the session's programs, in order. The engine posts
    // notices of its own on the same bus (a listing it got) at any moment:
    // only the page's names count here.
    const QString sync = TRLocalizedString(QStringLiteral("EnableDisableSync"));
    const QString moveStarted = TRLocalizedString(QStringLiteral("moveStarted"));
    const QString completed = TRLocalizedString(QStringLiteral("moveCompleted"));
    const QSet<QString> pageNames{sync, moveStarted, completed};
    QStringList told;
    DistributedNotificationCenter *center = DistributedNotificationCenter::defaultCenter();
    const int token = center->addObserver(QString(), [&](const QString &name, const QString &, const QVariantMap &info) {
        if (pageNames.contains(name))
            told << (name + QLatin1Char(' ') + info.value(QStringLiteral("Operation")).toString()).trimmed();
    });
    bool finished = false, moved = false;
    QObject::connect(&page, &SyncViewController::moveFinished, [&](bool ok) {
        finished = true;
        moved = ok;
    });
    // The page refuses while the engine is at work (a listing cycle); the
    // user tries again.
    const bool started = spinUntil([&] {
        alerts.clear();
        page.view()->modifyButton->click();
        return page.isMoving() || finished;
    }, kSyncMs);
    ASSERT_TRUE(started) << qPrintable(alerts.join('\n'));
    ASSERT_TRUE(spinUntil([&] { return finished; }, kSyncMs));
    ASSERT_TRUE(moved) << qPrintable(alerts.join('\n'));
    const QString newFolder = place + QStringLiteral("/Zozor-Overi");
    EXPECT_EQ(page.syncFolderPath(), newFolder);
    EXPECT_EQ(page.view()->syncHomePathField->toolTip(), newFolder);
    EXPECT_EQ(readAll(newFolder + QStringLiteral("/kept/one.txt")), "one");
    EXPECT_FALSE(QFileInfo::exists(computer.folder()));
    EXPECT_TRUE(saveScreenshot(page.view(), QStringLiteral("devar-ereze-moved")));
    // Sync was stopped before the move and started again after it. The
    // notices of two names may arrive in either order when posted together:
    // what counts is that both came before the move's end.
    const QString disable = sync + QStringLiteral(" DisableSync");
    const QString enable = sync + QStringLiteral(" EnableSync");
    EXPECT_TRUE(spinUntil([&] { return told.contains(enable); }, kSyncMs)) << qPrintable(told.join('|'));
    center->removeObserver(token);
    const qsizetype end = told.indexOf(completed);
    ASSERT_GE(end, 0) << qPrintable(told.join('|'));
    EXPECT_TRUE(QSet<QString>(told.cbegin(), told.cbegin() + end) == (QSet<QString>{disable, moveStarted})) << qPrintable(told.join('|'));
    EXPECT_EQ(told.indexOf(enable), end + 1) << qPrintable(told.join('|'));
    // The engine that was told to stop unlinks the computer through a web
    // service this fixture does not run, so it is ended here; the session's
    // next engine syncs the new place.
    engine.kill();
    engine.waitForFinished();
    giveToAlice(home());
    startEngine();
    ASSERT_NO_FATAL_FAILURE(writeAsAlice(newFolder + QStringLiteral("/made there.txt"), "there"));
    EXPECT_TRUE(waitFor([&] { return readAll(storage + "made there.txt") == "there"; }, kSyncMs)) << computer.trace().right(3000).toStdString();
    EXPECT_EQ(account.indexRows(QStringLiteral("/kept/one.txt"), QStringLiteral("upload")), 1);
    EXPECT_EQ(account.indexRows(QStringLiteral("/kept/one.txt"), QStringLiteral("delete")), 0);
    EXPECT_EQ(readAll(storage + "kept/one.txt"), "one");
}

// The space the engine counted is shown while sync is on; Recalculate has
// the engine count again through the monitor and the page waits for its
// answer; sync stopped from the monitor's menu shows the page as off.
TEST_F(DevarEreze, TheSyncSpaceIsShownCountedAgainOnRequestAndSyncStoppedFromTheMonitorShowsOff)
{
    account.configure({QStringLiteral("storage.test")}, R"("quotaBytes": 1048576)");
    startEngine();
    startMonitorAsAlice(monitor, computer.root(), home(), busAddress);
    computer.write(QStringLiteral("counted.bin"), QByteArray(2048, 'c'));
    giveToAlice(computer.folder());
    const QString details = home() + QStringLiteral("/.local/share/kavora/Sync/LastSyncUserLoginDetails.plist");
    ASSERT_TRUE(waitFor([&] { return PropertyList::readFile(details).toMap().value(QStringLiteral("USEDQUOTASIZE")).toLongLong() >= 2048; }, kSyncMs))
        << computer.trace().right(3000).toStdString();

    SyncViewController page(QStringLiteral("alice"));
    page.view()->resize(760, 420);
    page.syncClicked();
    ASSERT_EQ(page.state(), SyncViewController::Enabled);
    SyncView *view = page.view();
    EXPECT_FALSE(view->syncQuotaDisplayField->isHidden());
    EXPECT_TRUE(view->syncQuotaDisplayField->text().contains(QStringLiteral(" out of "))) << qPrintable(view->syncQuotaDisplayField->text());
    EXPECT_TRUE(saveScreenshot(view, QStringLiteral("devar-ereze-space")));

    view->syncQuotaCalculateBtn->click();
    EXPECT_FALSE(view->syncQuotaCalculateBtn->isEnabled()) << "one count at a time";
    EXPECT_TRUE(spinUntil([&] { return view->syncQuotaCalculateBtn->isEnabled(); }, kSyncMs)) << "the engine's answer came back";

    ASSERT_TRUE(post(QStringLiteral("disablingSyncFromMonitor")));
    EXPECT_TRUE(spinUntil([&] { return page.state() == SyncViewController::Disabled; }, kSyncMs));
    EXPECT_TRUE(view->syncQuotaDisplayField->isHidden());
}

// Notices switched off on the page keep the monitor from showing sync's
// notices: the folder goes away, the monitor stops sync without a notice on
// the desktop, and the page shows sync off.
TEST_F(DevarEreze, NoticesSwitchedOffOnThePageAreNotShownAndAVanishedFolderShowsSyncOff)
{
    startEngine();
    startMonitorAsAlice(monitor, computer.root(), home(), busAddress);
    computer.write(QStringLiteral("kept.txt"), "kept");
    const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/kept.txt"));
    ASSERT_TRUE(waitFor([&] { return readAll(stored) == "kept"; }, kSyncMs)) << computer.trace().right(3000).toStdString();

    SyncViewController page(QStringLiteral("alice"));
    page.syncClicked();
    ASSERT_EQ(page.state(), SyncViewController::Enabled);
    QCheckBox *notices = page.view()->mShowNotificationButton;
    EXPECT_TRUE(notices->isChecked()) << "notices are on until turned off";
    notices->setChecked(false);
    const QString state = home() + QStringLiteral("/.local/share/kavora/Sync/alice/InProcess.plist");
    EXPECT_EQ(PropertyList::readFile(state).toMap().value(QStringLiteral("Notify")).toString(), QStringLiteral("0"));
    giveToAlice(home());

    ASSERT_TRUE(QDir(computer.folder()).removeRecursively());
    const QString monitorTrace = home() + QStringLiteral("/.local/state/kavora/logs/MonitorTrace.log");
    EXPECT_TRUE(waitFor([&] { return readAll(monitorTrace).contains("Notify value == 0"); }, kSyncMs)) << "the monitor had a notice to hold back";
    EXPECT_TRUE(spinUntil([&] { return page.state() == SyncViewController::Disabled; }, kSyncMs));
    const QList<RecordedNotice> shown = bus.notices();
    EXPECT_TRUE(std::none_of(shown.cbegin(), shown.cend(), [](const RecordedNotice &n) { return n.title == QLatin1String("KavoraSync"); }));
}

// The folders of the account come from the account's web service; a
// folder unchecked and saved leaves this computer and stays on the account,
// and checked again it comes back.
TEST_F(DevarEreze, FoldersLeftOutInTheSelectiveSyncWindowLeaveTheComputerAndComeBack)
{
    ASSERT_NO_FATAL_FAILURE(startAccountService());
    computer.write(QStringLiteral("Photos/p.jpg"), "p");
    computer.write(QStringLiteral("Docs/Work/w.txt"), "w");
    computer.write(QStringLiteral("Docs/Home/h.txt"), "h");
    giveToAlice(home());
    startEngine();
    startMonitorAsAlice(monitor, computer.root(), home(), busAddress);
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "Photos/p.jpg") == "p" && readAll(storage + "Docs/Home/h.txt") == "h"; }, kSyncMs))
        << computer.trace().right(3000).toStdString();

    // The account's out-of-box folder is not one to choose.
    ASSERT_TRUE(QDir().mkpath(storage + QStringLiteral("Out of Box/ComputerA/home")));

    SyncViewController page(QStringLiteral("alice"));
    page.syncClicked();
    ASSERT_EQ(page.state(), SyncViewController::Enabled);
    ASSERT_FALSE(page.view()->mSelectiveSyncButton->isHidden());
    page.view()->mSelectiveSyncButton->click();
    SelectiveSyncViewController *window = page.selectiveSyncController();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(spinUntil([&] { return window->itemForPath(QStringLiteral("/Photos")) && window->itemForPath(QStringLiteral("/Docs")); }, kSyncMs));
    QTreeWidget *tree = window->outlineView();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Docs"));
    window->itemForPath(QStringLiteral("/Docs"))->setExpanded(true);
    ASSERT_TRUE(spinUntil([&] { return window->itemForPath(QStringLiteral("/Docs/Work")) != nullptr; }, kSyncMs));
    EXPECT_EQ(window->itemForPath(QStringLiteral("/Docs"))->childCount(), 2);

    QStringList questions;
    window->setConfirmation([&](const QString &question) {
        questions << question;
        return true;
    });
    window->itemForPath(QStringLiteral("/Photos"))->setCheckState(0, Qt::Unchecked);
    window->itemForPath(QStringLiteral("/Docs/Work"))->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(window->itemForPath(QStringLiteral("/Docs"))->checkState(0), Qt::PartiallyChecked);
    window->window()->resize(640, 440);
    EXPECT_TRUE(saveScreenshot(window->window(), QStringLiteral("devar-ereze-selective-sync")));
    window->window()->findChild<QPushButton *>(QStringLiteral("pOKButton"))->click();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_FALSE(window->window()->isVisible());
    const QString choice = home() + QStringLiteral("/.local/share/kavora/Sync/syncer/SelectiveSync.plist");
    EXPECT_EQ(PropertyList::readFile(choice).toMap(),
              (QVariantMap{{QStringLiteral("/Photos"), QStringLiteral("0")}, {QStringLiteral("/Docs"), QStringLiteral("-1")},
                           {QStringLiteral("/Docs/Work"), QStringLiteral("0")}, {QStringLiteral("/Docs/Home"), QStringLiteral("1")}}));
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(computer.path(QStringLiteral("Photos"))) && !QFileInfo::exists(computer.path(QStringLiteral("Docs/Work"))); }, kSyncMs))
        << computer.trace().right(3000).toStdString();
    EXPECT_EQ(readAll(computer.path(QStringLiteral("Docs/Home/h.txt"))), "h");
    EXPECT_EQ(readAll(storage + "Photos/p.jpg"), "p") << "left out here, kept on the account";
    EXPECT_EQ(readAll(storage + "Docs/Work/w.txt"), "w");

    // Back again: saving adds nothing to leave out, so nothing is asked.
    page.view()->mSelectiveSyncButton->click();
    ASSERT_TRUE(window->window()->isVisible());
    window->itemForPath(QStringLiteral("/Photos"))->setCheckState(0, Qt::Checked);
    window->window()->findChild<QPushButton *>(QStringLiteral("pOKButton"))->click();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(waitFor([&] { return readAll(computer.path(QStringLiteral("Photos/p.jpg"))) == "p"; }, kSyncMs))
        << computer.trace().right(3000).toStdString();
    EXPECT_FALSE(QFileInfo::exists(computer.path(QStringLiteral("Docs/Work"))));

    // Cancel puts the saved choice back in the window and the file.
    page.view()->mSelectiveSyncButton->click();
    QCheckBox *all = window->checkAllBox();
    EXPECT_EQ(all->checkState(), Qt::PartiallyChecked) << "Docs is partly kept";
    window->itemForPath(QStringLiteral("/Docs/Home"))->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(window->itemForPath(QStringLiteral("/Docs"))->checkState(0), Qt::PartiallyChecked);
    window->window()->findChild<QPushButton *>(QStringLiteral("pCancelButton"))->click();
    EXPECT_FALSE(window->window()->isVisible());
    EXPECT_EQ(window->itemForPath(QStringLiteral("/Docs/Home"))->checkState(0), Qt::Checked);
    EXPECT_EQ(PropertyList::readFile(choice).toMap().value(QStringLiteral("/Docs/Home")).toString(), QStringLiteral("1"));

    // All folders: everything comes back, and nothing is asked.
    page.view()->mSelectiveSyncButton->click();
    all->click();
    EXPECT_EQ(all->checkState(), Qt::Checked);
    EXPECT_EQ(window->itemForPath(QStringLiteral("/Docs/Work"))->checkState(0), Qt::Checked);
    window->window()->findChild<QPushButton *>(QStringLiteral("pOKButton"))->click();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(waitFor([&] { return readAll(computer.path(QStringLiteral("Docs/Work/w.txt"))) == "w"; }, kSyncMs))
        << computer.trace().right(3000).toStdString();

    // A folder made on the account since is listed by the context menu's
    // Refresh; "Open folder" needs a folder of this computer.
    ASSERT_TRUE(QDir().mkpath(storage + QStringLiteral("Docs/Made on the web")));
    std::unique_ptr<QMenu> menu(window->contextMenuFor(window->itemForPath(QStringLiteral("/Docs"))));
    EXPECT_TRUE(menu->findChild<QAction *>(QStringLiteral("openFolder"))->isEnabled());
    menu->findChild<QAction *>(QStringLiteral("refresh"))->trigger();
    EXPECT_TRUE(spinUntil([&] { return window->itemForPath(QStringLiteral("/Docs/Made on the web")) != nullptr; }, kSyncMs));
    EXPECT_EQ(window->itemForPath(QStringLiteral("/Docs"))->childCount(), 3);
    menu.reset(window->contextMenuFor(nullptr));
    EXPECT_FALSE(menu->findChild<QAction *>(QStringLiteral("openFolder"))->isEnabled());
}

// An account that never had sync here gets the set-up state. Activating
// creates the account's sync account on the account web service, writes
// its details and enables sync: the engine the session starts then syncs
// the new folder. A wrong stored password stops the set-up with nothing
// written.
TEST_F(DevarEreze, ActivatingSyncCreatesTheSyncAccountWritesItsDetailsAndTheEngineSyncs)
{
    ASSERT_NO_FATAL_FAILURE(startAccountService());
    const QString support = home() + QStringLiteral("/.local/share/kavora/");
    const QString details = support + QStringLiteral("Sync/LastSyncUserLoginDetails.plist");
    ASSERT_TRUE(QFile::remove(details));
    ASSERT_TRUE(QFile::remove(support + QStringLiteral("Sync/SyncFolderPath.plist")));
    ASSERT_TRUE(PropertyList::writeFile(support + QStringLiteral("SyncState.plist"), QVariantMap()));
    const auto signIn = [&](const char *password) {
        ASSERT_TRUE(PropertyList::writeFile(support + QStringLiteral("LastUserLoginDetails.plist"),
                                            QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("alice")},
                                                        {QStringLiteral("KavoraPassword"),
                                                         KVStringExtensions::encryptedString(QLatin1String(password))}}));
    };
    giveToAlice(home());
    startMonitorAsAlice(monitor, computer.root(), home(), busAddress);

    SyncViewController page(QStringLiteral("alice"));
    page.view()->resize(760, 420);
    page.syncClicked();
    ASSERT_EQ(page.state(), SyncViewController::Activate);
    ASSERT_TRUE(page.view()->mSyncStatusButton->isEnabled());
    EXPECT_TRUE(saveScreenshot(page.view(), QStringLiteral("devar-ereze-not-set-up")));

    signIn("not the password");
    page.view()->mSyncStatusButton->click();
    ASSERT_TRUE(spinUntil([&] { return page.view()->mSyncStatusButton->isEnabled(); }, kSyncMs));
    // A refused password is named as such, with what to do about it.
    EXPECT_EQ(page.view()->mMessageLabel->text(),
              QStringLiteral("The account's name or password was refused. Disconnect, sign in again, then turn Devar Ereze on again."));
    EXPECT_EQ(page.state(), SyncViewController::Activate);
    EXPECT_FALSE(QFileInfo::exists(details));

    signIn("pw0");
    page.view()->mSyncStatusButton->click();
    ASSERT_TRUE(spinUntil([&] { return page.state() == SyncViewController::Enabled; }, kSyncMs)) << qPrintable(page.view()->mMessageLabel->text());
    EXPECT_EQ(account.serviceRequests(QStringLiteral("/kavoraweb/appjsp/KVWebSyncAccountConfigure.jsp")).size(), 2);
    const QVariantMap written = PropertyList::readFile(details).toMap();
    EXPECT_EQ(written.value(QStringLiteral("KavoraSync username")).toString(), QStringLiteral("syncer"));
    EXPECT_EQ(KVStringExtensions::decryptedString(written.value(QStringLiteral("KavoraSync password")).toString()), QStringLiteral("pw1"));
    EXPECT_EQ(written.value(QStringLiteral("stovaserver")).toString(), QStringLiteral("storage.test"));
    EXPECT_EQ(QFileInfo(details).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    const QString folder = home() + QStringLiteral("/Zozor-Overi");
    EXPECT_EQ(page.syncFolderPath(), folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(syncStateIs(true));
    // The new folder holds the help text; the engine syncs it with the rest.
    EXPECT_TRUE(readAll(folder + QStringLiteral("/ReadMe.txt")).startsWith("This is your Devar Ereze folder."));
    // The file manager's side bar shows the folder first.
    EXPECT_EQ(readAll(home() + QStringLiteral("/.config/gtk-3.0/bookmarks")),
              (QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded) + QStringLiteral(" Zozor-Overi\n")).toUtf8());
    // The desktop's gio gave the folder the product's icon, or, where the
    // desktop keeps no file metadata, said why it could not.
    QProcess gio;
    gio.start(QStringLiteral("gio"), {QStringLiteral("info"), QStringLiteral("-a"), QStringLiteral("metadata::custom-icon-name"), folder});
    gio.waitForFinished(10000);
    EXPECT_TRUE(gio.readAllStandardOutput().contains("metadata::custom-icon-name: kavora")
                || readAll(KVAppTrace::path()).contains("The Devar Ereze folder keeps the plain icon"));
    EXPECT_TRUE(saveScreenshot(page.view(), QStringLiteral("devar-ereze-activated")));

    giveToAlice(home());
    startEngine();
    ASSERT_NO_FATAL_FAILURE(writeAsAlice(folder + QStringLiteral("/first.txt"), "first"));
    const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/first.txt"));
    EXPECT_TRUE(waitFor([&] { return readAll(stored) == "first"; }, kSyncMs)) << computer.trace().right(3000).toStdString();
}

// The account's password changed on the web: the engine is refused, the
// monitor stops sync and marks the account in alice's password-change file.
// Her next sign-in (which makes the page) fetches the sync account's new
// password, takes the mark away and turns sync on again through the
// monitor; the engine her session starts again syncs what changed meanwhile
// with the new password.
TEST_F(DevarEreze, TheSignInAfterAPasswordChangeOnTheWebTurnsSyncOnAgainWithTheNewPassword)
{
    const QString support = home() + QStringLiteral("/.local/share/kavora/");
    ASSERT_TRUE(PropertyList::writeFile(support + QStringLiteral("LastUserLoginDetails.plist"),
                                        QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("alice")},
                                                    {QStringLiteral("KavoraPassword"), KVStringExtensions::encryptedString(QStringLiteral("pw0"))}}));
    giveToAlice(home());
    startEngine();
    startMonitorAsAlice(monitor, computer.root(), home(), busAddress);
    ASSERT_TRUE(tipEndsWith("\nSync: All files are up to date")) << qPrintable(last.toolTipText);
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    computer.write(QStringLiteral("before.txt"), "before");
    ASSERT_TRUE(waitFor([&] { return readAll(storage + QStringLiteral("before.txt")) == "before"; }, kSyncMs));

    account.configure({QStringLiteral("storage.test")}, R"("password": "changed on the web")");
    const QString marks = support + QStringLiteral("Sync/SyncPasswordChange.plist");
    ASSERT_TRUE(waitFor([&] { return PropertyList::readFile(marks).toMap().value(QStringLiteral("alice")).toBool(); }, kSyncMs))
        << computer.trace().right(3000).toStdString();
    ASSERT_TRUE(waitFor([&] { return syncStateIs(false); }, kSyncMs));
    ASSERT_TRUE(engine.state() == QProcess::NotRunning || engine.waitForFinished(kSyncMs)) << "the engine ends with the account's end";
    computer.write(QStringLiteral("meanwhile.txt"), "meanwhile");
    // The account web service as it stands after the change.
    ASSERT_NO_FATAL_FAILURE(startAccountService());

    SyncViewController page(QStringLiteral("alice"));
    page.view()->resize(760, 420);
    ASSERT_TRUE(spinUntil([&] { return page.state() == SyncViewController::Enabled; }, kSyncMs))
        << qPrintable(page.view()->mMessageLabel->text());
    EXPECT_FALSE(PropertyList::readFile(marks).toMap().contains(QStringLiteral("alice")));
    EXPECT_TRUE(syncStateIs(true));
    const QVariantMap details = PropertyList::readFile(support + QStringLiteral("Sync/LastSyncUserLoginDetails.plist")).toMap();
    EXPECT_EQ(KVStringExtensions::decryptedString(details.value(QStringLiteral("KavoraSync password")).toString()),
              QStringLiteral("changed on the web"));
    EXPECT_TRUE(saveScreenshot(page.view(), QStringLiteral("devar-ereze-on-after-password-change")));

    // As the user's service manager starts it again.
    giveToAlice(home());
    startEngine();
    ASSERT_TRUE(tipEndsWith("\nSync: All files are up to date")) << qPrintable(last.toolTipText);
    EXPECT_TRUE(waitFor([&] { return readAll(storage + QStringLiteral("meanwhile.txt")) == "meanwhile"; }, kSyncMs))
        << computer.trace().right(3000).toStdString();
    EXPECT_FALSE(PropertyList::readFile(marks).toMap().contains(QStringLiteral("alice")));
}

} // namespace
