// The main controller with the stand-in web service and the daemon's side
// of the command channel played by the test: start-up, the hand-over of a
// sign-in, the messages to the daemon in their order, Backup Now, progress
// routing to the mini progress, bad frames, and a daemon restart.
#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/Backup/BackupsetViewController.h"
#include "Kavora/Backup/DedupBackupContainerView.h"
#include "Kavora/Backup/DedupBackupContainerViewController.h"
#include "tests/Kavora/Support/OpenedUrls.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/Kavora/Support/FakeDaemon.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Restore/DataTransferRateController.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/TrustedDeviceCheck.h"
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/LoginViewController.h"
#include "Kavora/Login/LoginSideActions.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/PropertyList.h"
#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/SpinUntil.h"
#include "Kavora/Shell/TabView.h"
#include "tests/Kavora/Support/TunnelProxy.h"
#include "Kavora/LocalBackup/LocalBackupView.h"
#include "Kavora/LocalBackup/LocalBackupViewController.h"
#include "CommonSources/LogPage/LogView.h"
#include "CommonSources/LogPage/LogViewController.h"
#include "Kavora/Scheduler/SchedulerController.h"
#include "Kavora/Scheduler/SchedulerView.h"
#include "Kavora/Settings/SettingsView.h"
#include "Kavora/Settings/SettingsViewController.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleWire.h"
#include "Kavora/Backup/ProgressView.h"
#include "Kavora/Backup/BackupView.h"

#include <QScrollArea>
#include <QScrollBar>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QJsonObject>
#include <QUrlQuery>
#include <QtEndian>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace {

// Builds one operationProgress report as the daemon sends it. Without a percentage operationData
// stays an empty map, and the tests send progressType 0 and 6 in that form; with one, progressData
// and enumCompleted go in together. The three operation numbers are 0 here, so a test about
// another kind of run overwrites them in the returned map.
QVariantMap progress(const QString &user, int progressType, const QVariant &percentage = QVariant())
{
    QVariantMap data;
    if (percentage.isValid()) {
        data.insert(QStringLiteral("progressData"), QVariantMap{{QStringLiteral("percentage"), percentage}});
        data.insert(QStringLiteral("enumCompleted"), true);
    }
    return {{QStringLiteral("type"), QStringLiteral("operationProgress")},
            {QStringLiteral("operationType"), 0},
            {QStringLiteral("operationDetailedType"), 0},
            {QStringLiteral("operationStartType"), 0},
            {QStringLiteral("userName"), user},
            {QStringLiteral("profileName"), QStringLiteral("alice")},
            {QStringLiteral("progressType"), progressType},
            {QStringLiteral("operationData"), data}};
}

class KVMainControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // The service and the daemon stand before the controller is made. A fatal failure here
        // keeps gtest from running the test body, so no test goes on with a controller that is
        // still null.
        ASSERT_TRUE(env.startService({{QStringLiteral("alice"), aliceAtTheService()}}, &error))
            << qPrintable(error);
        ASSERT_TRUE(daemon.listen());
        controller = std::make_unique<KVMainController>();
        // resets counts the pages' resets after a lost link, and handled lists the report types
        // the controller has dealt with, in their order. handled matters most for reports that
        // must change nothing: a test waits for the entry first, and the unchanged state then
        // means something.
        QObject::connect(controller.get(), &KVMainController::pagesReset, [this] { ++resets; });
        QObject::connect(controller.get(), &KVMainController::reportHandled, [this](const QString &type) { handled << type; });
    }

    // Virtual so that a derived fixture can give the service another account record. SetUp calls
    // it on the complete object, where the override is in force, which would not hold in this
    // class's constructor.
    virtual QJsonObject aliceAtTheService() const { return storageServiceAccount("pw1"); }
    QString portFile() const { return env.root.filePath(QStringLiteral("run/kavora/DaemonPort.plist")); }
    LoginView *loginView() const { return controller->loginViewController()->view(); }
    TabView *tabView() const { return controller->tabViewController()->view(); }

    // Signs in through the real form and returns when RemoteManage has reached the daemon. That
    // message comes after the greeting, the login and the set announcements, so those are recorded
    // by then; FullDiskAccess may still follow. On a failure the form's error text and the frames
    // received so far are printed.
    void signIn()
    {
        controller->awakeFromNib();
        loginView()->mUsernameField->setText(QStringLiteral("alice"));
        loginView()->mPasswordField->setText(QStringLiteral("pw1"));
        loginView()->mLoginButton->click();
        ASSERT_TRUE(spinUntil([&] { return daemon.types().contains(QStringLiteral("RemoteManage")); }, 20000))
            << qPrintable(loginView()->mErrorLabel->text()) << " frames: " << qPrintable(daemon.types().join(QLatin1Char(',')));
        // The backup page reads and saves the stored set off the window's
        // thread; the tests change those files after the sign-in.
        controller->backupViewController()->waitForBackupSet();
    }

    // Reads the whole trace file again at each call, so a wait whose condition searches the trace
    // sees lines written since the last look.
    QString trace() const { return KVStringExtensions::loadStringFromFile(KVAppTrace::path()); }

    // The account button's sign-out, confirmed (no job question comes).
    void signOutConfirming()
    {
        // The answer is queued before the click below, because the click opens the question and
        // does not return until it is answered. The zero timer then fires while the panel waits.
        QTimer::singleShot(0, [] {
            if (AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel(); panel && panel->isVisible())
                panel->mOkButton()->click();
        });
        tabView()->mShowLoginPanelBtn->click();
        ASSERT_TRUE(spinUntil([&] { return daemon.types().contains(QStringLiteral("Logout")); }, 5000));
    }

    // The sign-in form of the same process again, after a sign-out.
    void signInAgain()
    {
        // The daemon's list of types grows over the whole test and already holds the RemoteManage
        // of the first sign-in. Comparing counts, for example 1 before and 2 after, waits for the
        // new one, where contains() would return at once.
        const qsizetype signInsBefore = daemon.types().count(QStringLiteral("RemoteManage"));
        loginView()->mPasswordField->setText(QStringLiteral("pw1"));
        loginView()->mLoginButton->click();
        ASSERT_TRUE(spinUntil([&] { return daemon.types().count(QStringLiteral("RemoteManage")) > signInsBefore; }, 20000))
            << qPrintable(loginView()->mErrorLabel->text());
    }

    // The order of these members matters. The initializer of daemon calls portFile(), which reads
    // env.root, so env has to be built first. Members go in reverse order, so the controller with
    // its link is destroyed while daemon and env still stand.
    AppTestEnvironment env;
    FakeDaemon daemon{portFile()};
    std::unique_ptr<KVMainController> controller;
    int resets = 0;
    QStringList handled;
};

TEST_F(KVMainControllerTest, RootIsRefusedBeforeAnythingHappens)
{
    // The check is a static function of the user's name, so a program can ask it before it builds
    // any controller.
    EXPECT_TRUE(KVMainController::refusesRoot(QStringLiteral("root")));
    EXPECT_FALSE(KVMainController::refusesRoot(QStringLiteral("alice")));
}

TEST_F(KVMainControllerTest, StartUpShowsTheSignInFormWithoutADaemonConnection)
{
    controller->awakeFromNib();
    EXPECT_TRUE(controller->mainWindow()->isShowingLoginView());
    EXPECT_FALSE(tabView()->mTableView->isEnabled());
    // A fresh install: the default settings have no user to be filed under,
    // and the service settings in the same file stay as they are.
    const QString defaults = env.home() + QStringLiteral("/.config/kavora/Kavora.plist");
    const QVariantMap settings = PropertyList::readFile(defaults).toMap();
    // A per-user entry in this file is a nested map. Finding none shows that start-up did not file
    // the defaults under an empty name while no last user is known.
    EXPECT_TRUE(std::none_of(settings.cbegin(), settings.cend(),
                             [](const QVariant &value) { return value.typeId() == QMetaType::QVariantMap; }));
    EXPECT_TRUE(settings.contains(QStringLiteral("AccountServiceURL")));
    EXPECT_EQ(controller->operationType(QStringLiteral("Local Delete")), QStringLiteral("16"));
    // This wait is expected to run out: spinUntil returns false after 300 ms without a connection.
    // It proves no more than those 300 ms, so the null link asked for next shows that none was
    // even made.
    EXPECT_FALSE(spinUntil([&] { return daemon.connections() > 0; }, 300)) << "no link before a sign-in";
    EXPECT_EQ(controller->TCPwithDaemon(), nullptr);
}

TEST_F(KVMainControllerTest, StartUpMovesFlatDefaultSettingsUnderTheUser)
{
    const QString base = env.home() + QStringLiteral("/.local/share/kavora");
    QDir().mkpath(base);
    // Start-up takes the user's name from this file to know where the flat settings belong.
    // RememberDetails is 0, so the name is known and yet no automatic sign-in follows.
    PropertyList::writeFile(base + QStringLiteral("/LastUserLoginDetails.plist"),
                            QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("alice")}, {QStringLiteral("RememberDetails"), 0}});
    const QString defaults = env.home() + QStringLiteral("/.config/kavora/Kavora.plist");
    PropertyList::writeFile(defaults, QVariantMap{{QStringLiteral("MonochromeMenuIcon"), true}, {QStringLiteral("AutoUpdate"), false}});
    controller->awakeFromNib();
    const QVariantMap stored = PropertyList::readFile(defaults).toMap();
    // The two flat settings arrive under the user with the values they had, one true and one
    // false. batteryPercent 20 and batteryButtonStatus 0 were not in the file: start-up fills in
    // defaults for them in the same entry.
    const QVariantMap entry = stored.value(QStringLiteral("alice")).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("MonochromeMenuIcon")).toBool(), true);
    EXPECT_EQ(entry.value(QStringLiteral("AutoUpdate")).toBool(), false);
    EXPECT_EQ(entry.value(QStringLiteral("batteryPercent")).toInt(), 20);
    EXPECT_EQ(entry.value(QStringLiteral("batteryButtonStatus")).toInt(), 0);
    EXPECT_TRUE(stored.contains(QStringLiteral("MonochromeMenuIcon"))) << "the flat keys stay";
}

// The application's settings and the daemon's are one file under both
// names; a settings file of an earlier version joins it at start without
// overriding what the daemon already acted on, and goes once joined. An
// unreadable file stops the join with nothing changed.
TEST_F(KVMainControllerTest, StartUpJoinsTheEarlierSettingsFileIntoTheOneTheDaemonReads)
{
    const QString unified = KVAppUser::homePath(QStringLiteral("ApplicationUserDefault"));
    EXPECT_EQ(KVAppUser::homePath(QStringLiteral("AppDefaultSettings")), unified);
    const QString previous = env.home() + QStringLiteral("/.config/kavora/AppDefaultSettings.plist");
    const QVariantMap daemonSide{{QStringLiteral("AccountServiceURL"), QStringLiteral("https://svc.test")},
                                 {QStringLiteral("acc"), QVariantMap{{QStringLiteral("User specified Exclusion"), QVariantMap{{QStringLiteral("/tmp/x"), 1}}},
                                                                     {QStringLiteral("NotifyFaiulreValue"), 7}}}};
    // The join goes key by key inside an account. NotifyFaiulreValue is in both files, 7 in the
    // daemon's and 9 here, and 7 has to win; ShowHiddenFilesKey is here alone and is added; the
    // second account exists here alone and comes over as a whole.
    const QVariantMap earlier{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("ShowHiddenFilesKey "), true}, {QStringLiteral("NotifyFaiulreValue"), 9}}},
                              {QStringLiteral("bob"), QVariantMap{{QStringLiteral("AutomaticSync"), true}}}};

    ASSERT_TRUE(PropertyList::writeFile(unified, daemonSide));
    env.root.writeFile(QStringLiteral("home/alice/.config/kavora/AppDefaultSettings.plist"), "not a property list");
    // The join is run on its own first, with an earlier file that does not parse. Both files have
    // to stay: removing the unreadable one would throw away settings that were never taken over.
    // The later start then repeats the join with a readable file.
    KVMainController::adoptPreviousDefaultSettings();
    EXPECT_EQ(PropertyList::readFile(unified).toMap(), daemonSide) << "an unreadable earlier file changes nothing";
    EXPECT_TRUE(QFile::exists(previous));

    ASSERT_TRUE(PropertyList::writeFile(previous, earlier));
    controller->awakeFromNib();
    const QVariantMap joined = PropertyList::readFile(unified).toMap();
    EXPECT_EQ(joined.value(QStringLiteral("AccountServiceURL")).toString(), QStringLiteral("https://svc.test"));
    const QVariantMap acc = joined.value(QStringLiteral("acc")).toMap();
    // Keys are matched character by character, so the space at the end of this one belongs to it,
    // in the file and in the lookup alike.
    EXPECT_EQ(acc.value(QStringLiteral("ShowHiddenFilesKey ")).toBool(), true);
    EXPECT_EQ(acc.value(QStringLiteral("NotifyFaiulreValue")).toInt(), 7) << "the daemon's value stays";
    EXPECT_EQ(acc.value(QStringLiteral("User specified Exclusion")).toMap().value(QStringLiteral("/tmp/x")).toInt(), 1);
    EXPECT_EQ(joined.value(QStringLiteral("bob")).toMap().value(QStringLiteral("AutomaticSync")).toBool(), true);
    EXPECT_FALSE(QFile::exists(previous));
}

// The sign-in's web requests take the proxy the daemon answers with, not
// what the application could read itself: here the file says no proxy and
// the daemon names an authenticating one.
TEST_F(KVMainControllerTest, SignInRequestsGoThroughTheProxyTheDaemonNames)
{
    TunnelProxy proxy;
    ASSERT_TRUE(proxy.listen());
    proxy.requireCredentials(QStringLiteral("bob"), QStringLiteral("s3cret"));
    const QString file = env.root.filePath(QStringLiteral("var/lib/kavora/ProxySetting.plist"));
    ASSERT_TRUE(PropertyList::writeFile(file, QVariantMap{{QStringLiteral("ProxyEnable"), 0}}));
    // The daemon hands out the proxy's password in encrypted form, so the application has to
    // decrypt it before it can answer the proxy's demand for credentials. The file written above
    // switches the proxy off: requests that followed the file would leave tunnels at 0.
    daemon.setProxySetting({{QStringLiteral("ProxyEnable"), 1},
                            {QStringLiteral("ProxyAuthEnable"), 1},
                            {QStringLiteral("ProxyAddress"), QStringLiteral("127.0.0.1")},
                            {QStringLiteral("ProxyPort"), QString::number(proxy.port())},
                            {QStringLiteral("ProxyUserName"), QStringLiteral("bob")},
                            {QStringLiteral("ProxyPassword"), KVStringExtensions::encryptedString(QStringLiteral("s3cret"))}});
    signIn();
    EXPECT_GE(daemon.proxyQueries(), 1);
    EXPECT_GT(proxy.tunnels, 0);
    EXPECT_TRUE(std::any_of(proxy.requests.cbegin(), proxy.requests.cend(),
                            [](const QByteArray &head) { return head.contains("Proxy-Authorization"); }));
    // The clear password went into a request header, so the application did hold it; the trace
    // must still not contain it.
    EXPECT_FALSE(trace().contains(QLatin1String("s3cret")));
}

TEST_F(KVMainControllerTest, SignInWritesTheLoginFilesAndAnnouncesTheAccountInOrder)
{
    signIn();
    // The announcements; a first sign-in asks for the account's schedules
    // once, to give it one, and that list also feeds the side bar's summary.
    // The set's readability is asked last.
    EXPECT_TRUE(spinUntil([&] { return daemon.types().contains(QStringLiteral("FullDiskAccess")); }, 10000));
    // The whole list is compared, so a message that is added, lost or moved fails here.
    // BackupSetChanged stands twice, for the online set and then for the local one, and the checks
    // below tell the two apart by ChangeType. They address the frames by index, 0 to 3 and 5, so a
    // change of this order moves them too.
    EXPECT_EQ(daemon.types(), (QStringList{QStringLiteral("PingMessage"), QStringLiteral("NormalLogin"), QStringLiteral("BackupSetChanged"),
                                           QStringLiteral("BackupSetChanged"), QStringLiteral("ScheduleDetails"),
                                           QStringLiteral("RemoteManage"), QStringLiteral("FullDiskAccess")}));
    const QList<QVariantMap> frames = daemon.frames();
    const QVariantMap ping = frames.at(0).value(QStringLiteral("data")).toMap();
    EXPECT_EQ(ping.value(QStringLiteral("profileName")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(ping.value(QStringLiteral("kavoraUserName")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(frames.at(1).value(QStringLiteral("data")).toMap().value(QStringLiteral("userType")).toInt(), 0);
    EXPECT_EQ(frames.at(2).value(QStringLiteral("data")).toMap().value(QStringLiteral("ChangeType")).toString(), QStringLiteral("Online"));
    EXPECT_EQ(frames.at(3).value(QStringLiteral("data")).toMap().value(QStringLiteral("ChangeType")).toString(), QStringLiteral("Local"));
    const QVariantMap manage = frames.at(5).value(QStringLiteral("data")).toMap();
    EXPECT_EQ(manage.value(QStringLiteral("ChannelType")).toString(), QStringLiteral("EnableDisable"));
    EXPECT_TRUE(manage.value(QStringLiteral("OnLogin")).toBool());

    for (const QString &path : {env.home() + QStringLiteral("/.local/share/kavora/alice/LoginDetails.plist"),
                                env.home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist")}) {
        // The password in these files can be decrypted again, hence the mode 0600, which leaves
        // other desktop users no access. The raw bytes are searched as well as the parsed value,
        // since a clear copy under another key would not show in the Password entry.
        EXPECT_EQ(fileMode(path), 0600) << qPrintable(path);
        const QVariantMap details = PropertyList::readFile(path).toMap();
        EXPECT_EQ(KVStringExtensions::decryptedString(details.value(QStringLiteral("Password")).toString()), QStringLiteral("pw1"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("pw1")) << "no clear password in " << qPrintable(path);
    }
    EXPECT_FALSE(trace().contains(QLatin1String("pw1")));
    EXPECT_FALSE(controller->mainWindow()->isShowingLoginView());
    EXPECT_EQ(controller->tabViewController()->rowTitles(),
              (QStringList{QStringLiteral("Backup"), QStringLiteral("Restore"), QStringLiteral("Scheduler"), QStringLiteral("Devar Ereze"),
                           QStringLiteral("Settings"), QStringLiteral("Logs"), QStringLiteral("Network Drives")}));
    EXPECT_EQ(controller->tabViewController()->currentPage()->objectName(), QStringLiteral("DedupBackupContainerView"));
    EXPECT_EQ(controller->backupContainer()->view()->mPages->currentWidget()->objectName(), QStringLiteral("BackupView"));
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("main-window")));
}

// The backup tab offers the online page and the local page in one place:
// the choice shows its page with a bold title, and the tab list's mini
// progress shows the running backup whose page went out of view. The help
// button opens the chosen page's help. An account that is not a storage-tool
// account sees the online page alone.
TEST_F(KVMainControllerTest, TheBackupTabChoosesBetweenTheOnlineAndTheLocalPage)
{
    signIn();
    DedupBackupContainerViewController *container = controller->backupContainer();
    DedupBackupContainerView *view = container->view();
    const auto shownPage = [&] { return view->mPages->currentWidget()->objectName(); };
    const auto boldTitle = [&] {
        return view->changeBackupTypeBtn->font().bold() ? view->changeBackupTypeBtn->text() : view->localBackupTypeChangeBtn->text();
    };
    ASSERT_FALSE(view->mRadioBox->isHidden()) << "a storage-tool account has the choice";
    EXPECT_EQ(shownPage(), QStringLiteral("BackupView"));
    EXPECT_EQ(boldTitle(), QStringLiteral("Backup files to my Kavora account"));

    daemon.send(progress(QStringLiteral("alice"), 1, QStringLiteral("45")));
    ASSERT_TRUE(spinUntil([&] { return tabView()->mBackupMiniPercentage->text() == QStringLiteral("45 %"); }, 5000));
    // The box is hidden by hand, so that its return can come from the switch to the local page
    // alone. That switch takes the running online backup's own panel out of view, and the mini
    // progress has to stand in for it.
    tabView()->mBackupMiniProgressBox->hide();
    view->localBackupTypeChangeBtn->click();
    EXPECT_EQ(shownPage(), QStringLiteral("LocalBackupView"));
    EXPECT_EQ(boldTitle(), QStringLiteral("Backup files to Local, Wi-Fi or Ferrow device"));
    EXPECT_FALSE(view->changeBackupTypeBtn->isChecked());
    EXPECT_FALSE(tabView()->mBackupMiniProgressBox->isHidden()) << "the online backup runs out of view";
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("backup-container-local")));

    // Collects the https pages opened while it lives. Two help buttons are pressed on the local
    // page and the same two on the online page, which makes four entries: 0 and 1 have to lead to
    // the local backup's help, 2 and 3 to the online one's.
    const OpenedUrls browser(QStringLiteral("https"));
    view->onlineHelp->click();
    tabView()->onlineHelp->click();
    // Ends the online backup before the switch back. Then no run of either kind is left, and the
    // mini progress has nothing to show when the local page goes out of view.
    daemon.send(progress(QStringLiteral("alice"), 6));
    ASSERT_TRUE(spinUntil([&] { return !controller->backupViewController()->mBackupRunning(); }, 5000));
    view->changeBackupTypeBtn->click();
    EXPECT_EQ(shownPage(), QStringLiteral("BackupView"));
    EXPECT_TRUE(tabView()->mBackupMiniProgressBox->isHidden()) << "no local backup runs";
    view->onlineHelp->click();
    tabView()->onlineHelp->click();
    // The tab's own help button and the one of the side bar's header.
    ASSERT_EQ(browser.opened.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(browser.opened.at(i).path().endsWith(i < 2 ? QStringLiteral("/help/Linux/local_backup.htm") : QStringLiteral("/help/Linux/backup")))
            << qPrintable(browser.opened.at(i).toString());
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("backup-container-online")));

    // Another account type: back to the online page, the choice gone.
    view->localBackupTypeChangeBtn->click();
    // The call is made while the local page is open. It has to change the page as well as hide the
    // choice, or the user would be left on a page with no button leading back.
    // resetBackupViewFrame then gives the choice back.
    container->loadBackupType(false);
    EXPECT_EQ(shownPage(), QStringLiteral("BackupView"));
    EXPECT_TRUE(view->mRadioBox->isHidden());
    container->resetBackupViewFrame();
    EXPECT_FALSE(view->mRadioBox->isHidden());
}

// The window's first size shows the whole online backup page, Backup Now
// included, without scrolling: with no set, after the taller local page,
// with a set, and with a running backup's panel in the page.
TEST_F(KVMainControllerTest, TheBackupPageShowsBackupNowAtTheWindowsFirstSize)
{
    signIn();
    KVMainWindow *window = controller->mainWindow();
    // The page is measured in the size the window opens with.
    ASSERT_EQ(window->size(), QSize(900, 600));
    QScrollArea *scroll = controller->backupContainer()->view()->scrollView;
    QPushButton *backupNow = controller->backupViewController()->view()->startBackupImmdtly;
    // Measures one state of the page. The button's rectangle is moved into the viewport's
    // coordinates and has to lie inside it whole. The scroll bar is checked apart from that, since
    // the button could be in view while the page still scrolls; a maximum of 0 means that the
    // content is no higher than the view.
    const auto shownWhole = [&](const char *state) {
        // Laid out as the screen shows it.
        layOutAndGrab(window);
        const QRect button(backupNow->mapTo(scroll->viewport(), QPoint(0, 0)), backupNow->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(button))
            << state << ": the button at " << button.y() << "+" << button.height() << " of a view " << scroll->viewport()->height() << " high";
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << state << ": the page scrolls";
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisibleTo(scroll)) << state << ": a scroll bar covers the page's right edge";
    };
    shownWhole("no set");
    // Back from the taller local page.
    DedupBackupContainerView *container = controller->backupContainer()->view();
    // A QStackedWidget by default asks for the room of its largest page. A container that kept to
    // that would scroll on the shorter online page too, so the height has to follow the page
    // shown.
    container->localBackupTypeChangeBtn->click();
    container->changeBackupTypeBtn->click();
    shownWhole("back from the local page");
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("main-window-backup-no-set")));

    const QString set = KVAppUser::homePath(QStringLiteral("BackupsetPath"), {QStringLiteral("alice")});
    QDir().mkpath(QFileInfo(set).path());
    ASSERT_TRUE(PropertyList::writeFile(set, QStringList{env.home()}));
    BackupsetViewController *list = controller->backupViewController()->backupsetViewController();
    list->readBackupSetFromFile();
    // The list reads the set off the window's thread. Measured without this wait, the page might
    // still be laid out without the set's row.
    list->waitForRefresh();
    shownWhole("a set");

    daemon.send(progress(QStringLiteral("alice"), 1, QStringLiteral("45")));
    ASSERT_TRUE(spinUntil([&] { return tabView()->mBackupMiniPercentage->text() == QStringLiteral("45 %"); }, 5000));
    // Makes sure that the page really shows the running backup's panel before it is measured;
    // otherwise the fourth state would be the third one again.
    ASSERT_EQ(controller->backupViewController()->view()->mBackupBox->currentWidget(),
              controller->backupViewController()->view()->mProgressPlaceholder);
    shownWhole("a running backup");
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("main-window-backup-running")));
}

TEST_F(KVMainControllerTest, BackupNowSendsTheRequestAndProgressMovesTheMiniProgress)
{
    signIn();
    const QString set = KVAppUser::homePath(QStringLiteral("BackupsetPath"), {QStringLiteral("alice")});
    QDir().mkpath(QFileInfo(set).path());
    // The stored set names one folder that exists, the environment's home, so that Backup Now has
    // something to back up.
    ASSERT_TRUE(PropertyList::writeFile(set, QStringList{env.home()}));
    auto *backupNow = tabView()->findChild<QPushButton *>(QStringLiteral("mBackupNowButton"));
    ASSERT_NE(backupNow, nullptr);
    backupNow->click();
    ASSERT_TRUE(spinUntil([&] { return daemon.types().contains(QStringLiteral("clientCoreOperation")); }, 5000));
    const QVariantMap request = daemon.frames().last().value(QStringLiteral("data")).toMap();
    EXPECT_EQ(request.value(QStringLiteral("userName")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(request.value(QStringLiteral("profileName")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(request.value(QStringLiteral("operationType")).toInt(), 0);
    EXPECT_EQ(request.value(QStringLiteral("actionType")).toInt(), 0);
    EXPECT_EQ(request.value(QStringLiteral("operationStartType")).toInt(), 0);
    EXPECT_EQ(request.value(QStringLiteral("serverType")).toInt(), 0);

    // The percentage travels as the text "45" and is shown as "45 %". The same first report enters
    // the run in the shell's job list as OnlineBackupOp, which follows from the operation type 0
    // that progress() puts in.
    daemon.send(progress(QStringLiteral("alice"), 1, QStringLiteral("45")));
    ASSERT_TRUE(spinUntil([&] { return tabView()->mBackupMiniPercentage->text() == QStringLiteral("45 %"); }, 5000));
    EXPECT_FALSE(tabView()->mBackupMiniProgressBox->isHidden());
    EXPECT_EQ(controller->currentProcess(), QStringList{QStringLiteral("OnlineBackupOp")});

    // Another account's report is dropped with its trace line.
    daemon.send(progress(QStringLiteral("mallory"), 1, QStringLiteral("90")));
    // The dropped report changes no widget, so its trace line is the sign that it has been dealt
    // with. Only after that does the unchanged "45 %" prove anything.
    ASSERT_TRUE(spinUntil([&] { return trace().contains(QLatin1String("ProgressIssue Didn't consider operation tcp message  for data")); }, 5000));
    EXPECT_EQ(tabView()->mBackupMiniPercentage->text(), QStringLiteral("45 %"));

    // Two frames in one segment are two reports; an empty frame and a body
    // that is no JSON object are skipped and the next frame still counts.
    daemon.sendRaw(FakeDaemon::frame(R"({"type":"InvalidDeviceId","data":""})") + FakeDaemon::frame(R"({"type":"StopSyncOnLogout","data":{}})"));
    ASSERT_TRUE(spinUntil([&] { return handled.contains(QStringLiteral("StopSyncOnLogout")); }, 5000));
    EXPECT_TRUE(handled.contains(QStringLiteral("InvalidDeviceId")));
    // Three bodies that are no JSON object in three ways: empty, malformed, and valid JSON that is
    // an array. The good frame stands last in the same write, so it is reached only if the link
    // skips the others by their lengths and stays connected.
    daemon.sendRaw(FakeDaemon::frame(QByteArray()) + FakeDaemon::frame("{not json") + FakeDaemon::frame("[1,2]")
                   + FakeDaemon::frame(R"({"type":"FullDiskAccessCheck","data":{}})"));
    ASSERT_TRUE(spinUntil([&] { return handled.contains(QStringLiteral("FullDiskAccessCheck")); }, 5000));
    // The three are the two reports sent together and FullDiskAccessCheck. Neither the bad frames
    // nor the operationProgress reports add an entry to handled.
    EXPECT_EQ(handled.size(), 3);

    // A report with progressType 6 ends the run: the mini progress goes and the job leaves the
    // list.
    daemon.send(progress(QStringLiteral("alice"), 6));
    ASSERT_TRUE(spinUntil([&] { return tabView()->mBackupMiniProgressBox->isHidden(); }, 5000));
    EXPECT_TRUE(controller->currentProcess().isEmpty());
}

TEST_F(KVMainControllerTest, ReportsAboutTheOnlineSetReachTheBackupPage)
{
    signIn();
    BackupViewController *page = controller->backupViewController();
    const QString set = KVAppUser::homePath(QStringLiteral("BackupsetPath"), {QStringLiteral("alice")});
    QDir().mkpath(QFileInfo(set).path());
    ASSERT_TRUE(PropertyList::writeFile(set, QStringList{env.home()}));
    // The size file is keyed by the folder's path and holds the size as text. The page needs it,
    // besides the set itself, for the line of totals checked at the end.
    ASSERT_TRUE(PropertyList::writeFile(KVAppUser::homePath(QStringLiteral("BackupsetSizePath"), {QStringLiteral("alice")}),
                                        QVariantMap{{env.home(), QStringLiteral("1234")}}));
    const auto report = [](const char *type, const QVariantMap &data) { return QVariantMap{{"type", type}, {"data", data}}; };
    daemon.send(report("scanningStatus", {{"UserName", "alice"}, {"profile", "alice"}, {"backuptype", "Online"}, {"state", "start"}}));
    ASSERT_TRUE(spinUntil([&] { return page->isBackupsetEnumerationInProgress(); }, 5000));
    // The other account's refresh is sent before the stop of the scan. The link delivers in order,
    // so once the stop has taken effect the refresh has been dealt with too, and the list that is
    // still empty shows that it was ignored although the set file now has an entry.
    daemon.send(report("refreshView", {{"UserName", "mallory"}}));
    daemon.send(report("scanningStatus", {{"UserName", "alice"}, {"profile", "alice"}, {"backuptype", "Online"}, {"state", "stop"}}));
    ASSERT_TRUE(spinUntil([&] { return !page->isBackupsetEnumerationInProgress(); }, 5000));
    QTableWidget *list = page->backupsetViewController()->mBackupsetTableView();
    EXPECT_EQ(list->rowCount(), 0) << "another account's report changes nothing";
    daemon.send(report("refreshView", {{"UserName", "alice"}, {"profile", "alice"}}));
    ASSERT_TRUE(spinUntil([&] { return list->rowCount() == 1; }, 5000));
    EXPECT_EQ(list->item(0, 0)->toolTip(), env.home());
    EXPECT_TRUE(page->totalsLabel()->text().startsWith(QStringLiteral("Total Size: ")));
}

// The daemon's delete on the local set leaves the online set's window as
// it is; its delete on the online set closes that window.
TEST_F(KVMainControllerTest, OnlyADeleteOnTheOnlineSetClosesItsWindow)
{
    signIn();
    BackupViewController *page = controller->backupViewController();
    page->changeBackupset();
    ASSERT_TRUE(spinUntil([&] { return page->backupsetWindow()->isVisible(); }, 5000));
    page->waitForBackupSet();
    // Sends a delete on one set and waits until the controller has handled it. handled is emptied
    // first, because the second call would otherwise find the first call's entry and return before
    // its own report arrived.
    const auto deleted = [&](const char *setType) {
        handled.clear();
        daemon.send(QVariantMap{{"type", "UpdateFileCount"},
                                {"data", QVariantMap{{"UserName", "alice"}, {"backuptype", setType}, {"deleteAction", "deleteAction"}}}});
        return spinUntil([&] { return handled.contains(QStringLiteral("UpdateFileCount")); }, 5000);
    };
    // The local delete goes first. The online one closes the window, and after that nothing could
    // show that the local one leaves it open.
    ASSERT_TRUE(deleted("Local"));
    EXPECT_TRUE(page->backupsetWindow()->isVisible()) << "a delete on the local set closed the online set's window";
    ASSERT_TRUE(deleted("Online"));
    EXPECT_TRUE(spinUntil([&] { return !page->backupsetWindow()->isVisible(); }, 5000));
}

TEST_F(KVMainControllerTest, LinkSurvivesADaemonRestart)
{
    signIn();
    daemon.send(progress(QStringLiteral("alice"), 1, QStringLiteral("12")));
    ASSERT_TRUE(spinUntil([&] { return !tabView()->mBackupMiniProgressBox->isHidden(); }, 5000));

    daemon.stop();
    // The stop closes the connection and the pages are reset. The running backup can no longer be
    // ended by a report, so the reset itself has to take away the mini progress, the running state
    // and the job entry, and leave Backup Now usable.
    ASSERT_TRUE(spinUntil([&] { return resets == 1; }, 5000));
    EXPECT_TRUE(tabView()->mBackupMiniProgressBox->isHidden());
    EXPECT_FALSE(controller->backupViewController()->mBackupRunning()) << "no report of the backup will come";
    EXPECT_TRUE(tabView()->findChild<QPushButton *>(QStringLiteral("mBackupNowButton"))->isEnabled());
    EXPECT_TRUE(controller->currentProcess().isEmpty());
    EXPECT_TRUE(controller->daemonRestarted());

    // A second daemon stands on the same port file. The link must look the port up there again at
    // its next attempt instead of holding on to the one it knew, and it has to greet the new
    // daemon before it sends anything else.
    FakeDaemon restarted(portFile());
    ASSERT_TRUE(restarted.listen());
    ASSERT_TRUE(spinUntil([&] { return !restarted.frames().isEmpty(); }, 10000));
    EXPECT_EQ(restarted.types().first(), QStringLiteral("PingMessage"));
    EXPECT_EQ(resets, 1) << "the pages reset once per outage";

    // A frame above 16 MiB closes the connection; the link comes back.
    QByteArray header(8, '\0');
    // A frame begins with its length as eight bytes, lowest first. 17 * 1024 * 1024 is 17825792,
    // above the limit of 16777216. The header alone is sent, so the link has to refuse by the
    // announced length, without waiting for a body that never comes.
    qToLittleEndian<quint64>(quint64(17) * 1024 * 1024, header.data());
    restarted.sendRaw(header);
    // Two connections and two greetings: the link gave up the first connection, came back by
    // itself and introduced the account anew.
    ASSERT_TRUE(spinUntil([&] { return restarted.connections() == 2 && restarted.types().count(QStringLiteral("PingMessage")) == 2; }, 10000));
}

// The link's state is the daemon's: down while the daemon is away, up again
// once it is back. Backup Now pressed while it is down sends nothing, not
// even later: a request left waiting in the link would start a backup
// behind the user's back whenever a daemon came up. A page's run request
// (the local backup's, the restore's) is refused, so that the page can say
// so; once the daemon is back it goes out.
TEST_F(KVMainControllerTest, TheLinkIsDownWhileTheDaemonIsAwayAndBackupNowSendsNothingIntoIt)
{
    signIn();
    const QString set = KVAppUser::homePath(QStringLiteral("BackupsetPath"), {QStringLiteral("alice")});
    QDir().mkpath(QFileInfo(set).path());
    ASSERT_TRUE(PropertyList::writeFile(set, QStringList{env.home()}));
    EXPECT_TRUE(controller->connected());

    daemon.stop();
    ASSERT_TRUE(spinUntil([&] { return resets == 1; }, 5000));
    EXPECT_FALSE(controller->connected());
    EXPECT_FALSE(controller->isDaemonConnected());
    tabView()->findChild<QPushButton *>(QStringLiteral("mBackupNowButton"))->click();
    // A request for a core operation and a message sent with sendToDaemonWhileLinked are both
    // answered with a bool, and while the link is down that has to be false and nothing may be
    // kept. sendToDaemon gives no such answer: its message is held until the link returns.
    const QVariantMap localStart = {{QStringLiteral("operationType"), 1},
                                    {QStringLiteral("operationDetailedType"), 1},
                                    {QStringLiteral("actionType"), 0},
                                    {QStringLiteral("operationData"), QVariantMap()}};
    EXPECT_FALSE(controller->sendDataToDaemonForCoreOperationWithDetails(localStart)) << "a request for a link that is down was taken";
    // A running job's Stop is refused the same way; a message that waits
    // for the link (a setting the daemon keeps) still waits.
    const QVariantMap jobStop = {{QStringLiteral("type"), QStringLiteral("BackupRestore")},
                                 {QStringLiteral("data"), QVariantMap{{QStringLiteral("State"), QStringLiteral("Stop")}}}};
    EXPECT_FALSE(controller->sendToDaemonWhileLinked(jobStop)) << "a job's stop for a link that is down was taken";
    controller->sendToDaemon({{QStringLiteral("type"), QStringLiteral("KeptForTheLink")}, {QStringLiteral("data"), QVariantMap()}});

    FakeDaemon restarted(portFile());
    ASSERT_TRUE(restarted.listen());
    ASSERT_TRUE(spinUntil([&] { return controller->connected() && !restarted.frames().isEmpty(); }, 10000));
    // A request sent now arrives after anything the link had kept back.
    controller->sendData({{QStringLiteral("type"), QStringLiteral("Marker")}, {QStringLiteral("data"), QVariantMap()}});
    ASSERT_TRUE(spinUntil([&] { return restarted.types().contains(QStringLiteral("Marker")); }, 5000));
    EXPECT_FALSE(restarted.types().contains(QStringLiteral("clientCoreOperation"))) << qPrintable(restarted.types().join(QLatin1Char(',')));
    EXPECT_FALSE(restarted.types().contains(QStringLiteral("BackupRestore"))) << qPrintable(restarted.types().join(QLatin1Char(',')));
    EXPECT_TRUE(restarted.types().contains(QStringLiteral("KeptForTheLink"))) << qPrintable(restarted.types().join(QLatin1Char(',')));
    EXPECT_TRUE(controller->sendToDaemonWhileLinked(jobStop));
    EXPECT_TRUE(spinUntil([&] { return restarted.types().contains(QStringLiteral("BackupRestore")); }, 5000));

    // The very request refused above is taken now, so the refusal came from the state of the link
    // and not from what the request holds.
    EXPECT_TRUE(controller->sendDataToDaemonForCoreOperationWithDetails(localStart));
    EXPECT_TRUE(spinUntil([&] { return restarted.types().contains(QStringLiteral("clientCoreOperation")); }, 5000));
}

TEST_F(KVMainControllerTest, RememberedAccountSignsInAutomaticallyAtStart)
{
    const QString base = env.home() + QStringLiteral("/.local/share/kavora");
    QDir().mkpath(base);
    // A start needs three things from this file to sign in by itself: the user name, the encrypted
    // password and RememberDetails 1. No field is filled and no button pressed in this test.
    PropertyList::writeFile(base + QStringLiteral("/LastUserLoginDetails.plist"),
                            QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("alice")},
                                        {QStringLiteral("KavoraPassword"), KVStringExtensions::encryptedString(QStringLiteral("pw1"))},
                                        {QStringLiteral("RememberDetails"), 1}});
    controller->awakeFromNib();
    ASSERT_TRUE(spinUntil([&] { return daemon.types().contains(QStringLiteral("RemoteManage")); }, 20000))
        << qPrintable(loginView()->mErrorLabel->text());
    // AutoLogin stands where a typed sign-in sends NormalLogin, right after the greeting, and is
    // how the daemon tells the two apart.
    EXPECT_EQ(daemon.types().mid(0, 2), (QStringList{QStringLiteral("PingMessage"), QStringLiteral("AutoLogin")}));
    EXPECT_FALSE(daemon.types().contains(QStringLiteral("NormalLogin")));
}

// Unticking "Remember me" stops the automatic sign-in at once and takes the
// stored password with it; the account's own details keep it.
TEST_F(KVMainControllerTest, UntickingRememberMeDropsTheStoredPassword)
{
    const QString last = env.home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    QDir().mkpath(QFileInfo(last).absolutePath());
    const QString scrambled = KVStringExtensions::encryptedString(QStringLiteral("pw1"));
    // The password is stored under two keys, KavoraPassword and Password, and both have to go.
    // RememberDetails is already 1, so the call with true that follows has to leave it at that.
    PropertyList::writeFile(last, QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("alice")},
                                              {QStringLiteral("KavoraPassword"), scrambled},
                                              {QStringLiteral("Password"), scrambled},
                                              {QStringLiteral("RememberDetails"), 1}});
    controller->rememberMe(true);
    EXPECT_EQ(PropertyList::readFile(last).toMap().value(QStringLiteral("RememberDetails")).toInt(), 1);
    controller->rememberMe(false);
    // The whole map is compared, so a password left under either key fails. The user name has to
    // stay, and RememberDetails becomes 0 instead of being removed.
    EXPECT_EQ(PropertyList::readFile(last).toMap(), (QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("alice")},
                                                                 {QStringLiteral("RememberDetails"), 0}}));
    EXPECT_EQ(fileMode(last), 0600);
}

// Builds a report in the common envelope. more takes the fields that the older reports carry
// beside data, such as State, UserName and operation. type and data are put in last, so an entry
// of the same name in more is replaced and cannot win over the arguments.
QVariantMap report(const QString &type, const QVariant &data, const QVariantMap &more = {})
{
    QVariantMap map = more;
    map.insert(QStringLiteral("type"), type);
    map.insert(QStringLiteral("data"), data);
    return map;
}

TEST_F(KVMainControllerTest, DaemonAlertsShowTheirTextAndActOnOk)
{
    // The account's storage web server, where a key typed again is
    // checked, answers nothing: the request stays on the loopback.
    env.writeSettings({{QStringLiteral("ScriptHostAddresses"),
                        QJsonObject{{QStringLiteral("storage.kavora.test"), QStringLiteral("127.0.0.1:%1").arg(closedLoopbackPort())}}}});
    struct Case
    {
        QVariantMap report;
        QString text;
        QString traceLine;
    };
    // The order counts. The key failure comes first: its branch locks the pages and frees them
    // again with a new key, so the later cases run on a usable account. An empty traceLine means
    // that no trace line is looked for.
    const QList<Case> cases = {
        {report(QStringLiteral("IncorrectEncryptionKey"), QString()),
         QStringLiteral("Unable to continue the operation as the private encryption key verification has failed."),
         QStringLiteral("Incorrect Encryption Message Received")},
        {report(QStringLiteral("BackupWillRestart"), QString()), QStringLiteral("Backup is about to restart.Try later."),
         QStringLiteral("Interactive backup will restart due to Change backupSet/Verify Now/Exclude")},
        // The daemon refused this profile's start: the account's run of
        // that kind holds its place.
        {report(QStringLiteral("OperationUnderway"),
                QVariantMap{{QStringLiteral("UserName"), QStringLiteral("alice")}, {QStringLiteral("operationKind"), QStringLiteral("Backup")}}),
         QStringLiteral("Unable to proceed as the backup operation is underway."), QStringLiteral("Backup start refused as one runs already")},
        {report(QStringLiteral("OperationUnderway"),
                QVariantMap{{QStringLiteral("UserName"), QStringLiteral("alice")}, {QStringLiteral("operationKind"), QStringLiteral("Restore")}}),
         QStringLiteral("Unable to proceed as another instance of the restore operation is underway."),
         QStringLiteral("Restore start refused as one runs already")},
        {report(QStringLiteral("ArchiveCleanupDBRecreationComplete"), QVariantMap{{QStringLiteral("isSuccessFull"), true}}),
         QStringLiteral("Archive cleanup DB Recreation complete."), QString()},
        {report(QStringLiteral("ArchiveCleanupDBRecreationComplete"), QVariantMap{{QStringLiteral("isSuccessFull"), false}}),
         QStringLiteral("Error occurred during Archive cleanup DB Recreation"), QString()},
    };
    signIn();
    // Some of the cases hide the mini progress when the alert is confirmed, so a running backup
    // has to show it first.
    daemon.send(progress(QStringLiteral("alice"), 1, QStringLiteral("30")));
    ASSERT_TRUE(spinUntil([&] { return !tabView()->mBackupMiniProgressBox->isHidden(); }, 5000));
    for (const Case &c : cases) {
        daemon.send(c.report);
        ASSERT_TRUE(spinUntil([&] {
            // The text is compared besides the visibility, so that some other panel that happens
            // to be open is not taken for the expected one.
            AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
            return panel && panel->isVisible() && panel->findChild<QLabel *>(QStringLiteral("mMessageString"))->text() == c.text;
        }, 5000)) << qPrintable(c.text);
        AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
        EXPECT_TRUE(c.traceLine.isEmpty() || trace().contains(c.traceLine)) << qPrintable(c.traceLine);
        if (c.report.value(QStringLiteral("type")) == QLatin1String("IncorrectEncryptionKey")) {
            EXPECT_TRUE(saveScreenshot(panel, QStringLiteral("alert-panel")));
            // The failure is recorded when the report arrives, but its consequences wait for OK:
            // until then the pages stay usable. After the click they are locked and the form asks
            // for the key.
            EXPECT_TRUE(controller->loginViewController()->encryptionFailedFromCLU());
            EXPECT_TRUE(tabView()->mTableView->isEnabled()) << "the pages stay until the user confirms";
            panel->mOkButton()->click();
            EXPECT_FALSE(tabView()->mTableView->isEnabled());
            EXPECT_TRUE(controller->isEncyptionVerificationFailed());
            // The key is asked for again; the account stays signed in.
            ASSERT_TRUE(controller->mainWindow()->isShowingLoginView());
            EXPECT_EQ(loginView()->currentWidget(), loginView()->mNewEncryptionKeyView);
            // Counted before the new key is entered. The account was never signed out, so
            // accepting the key must free the pages without a single new message to the daemon.
            const int framesBefore = daemon.frames().size();
            loginView()->mPrivateKeyAcceptanceText->setText(QStringLiteral("n3wk3y"));
            loginView()->mEncryptionKeyContinueBtn->click();
            // The storage web server gives no answer about the key here:
            // the key goes on to be proved by the daemon's runs.
            EXPECT_TRUE(spinUntil([&] { return !controller->mainWindow()->isShowingLoginView(); }, 20000));
            EXPECT_TRUE(tabView()->mTableView->isEnabled());
            EXPECT_FALSE(controller->isEncyptionVerificationFailed());
            EXPECT_FALSE(controller->loginViewController()->encryptionFailedFromCLU());
            // The key is kept in two places, in a file of its own with mode 0600 and under pvtkey
            // in the account's login details. Both have to hold the new one, or the two would
            // disagree about which key is in force.
            const QString keyFile = KVAppUser::homePath(QStringLiteral("UserEncKeyPath"), {QStringLiteral("alice")});
            EXPECT_EQ(fileMode(keyFile), 0600);
            EXPECT_EQ(KVStringExtensions::decryptedString(KVStringExtensions::loadStringFromFile(keyFile)), QStringLiteral("n3wk3y"));
            const QVariantMap stored =
                PropertyList::readFile(KVAppUser::homePath(QStringLiteral("LoginDetailsFilePath"), {QStringLiteral("alice")})).toMap();
            EXPECT_EQ(KVStringExtensions::decryptedString(stored.value(QStringLiteral("pvtkey")).toString()), QStringLiteral("n3wk3y"));
            EXPECT_EQ(daemon.frames().size(), framesBefore) << "no second sign-in";
        } else if (c.report.value(QStringLiteral("type")) == QLatin1String("BackupWillRestart")
                   || c.report.value(QStringLiteral("data")).toMap().value(QStringLiteral("operationKind")) == QLatin1String("Backup")) {
            // Shown again when an earlier case hid it: the box stays until OK.
            if (c.report.value(QStringLiteral("type")) == QLatin1String("OperationUnderway"))
                tabView()->mBackupMiniProgressBox->setHidden(false);
            EXPECT_FALSE(tabView()->mBackupMiniProgressBox->isHidden());
            panel->mOkButton()->click();
            EXPECT_TRUE(tabView()->mBackupMiniProgressBox->isHidden());
        } else {
            panel->mOkButton()->click();
        }
        // Read here because the panel is deleted below. 1 is the answer that goes with the OK
        // button, which was pressed in each of the branches above.
        EXPECT_EQ(panel->buttonClicked(), 1);
        // A QPointer turns null when its object is deleted, so it can still be asked afterwards,
        // when the plain pointer may no longer be used. The pending deletion is carried out by
        // sending the DeferredDelete events by hand.
        QPointer<AlertPaneWindowController> answered(panel);
        // The test's loop is no event loop of its own: deferred deletions run here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(answered.isNull()) << "an answered panel goes";
    }
}

// The daemon refused the page's Backup Now (the account's backup runs
// already, asked for elsewhere; or it is about to restart after a change of
// the set): once the user has read why, the page shows its set and Backup
// Now again, and a second start goes out. Before, the page kept its
// progress panel for a run that never came.
TEST_F(KVMainControllerTest, ABackupTheDaemonRefusedGivesThePageBackToItsSet)
{
    signIn();
    const QString set = KVAppUser::homePath(QStringLiteral("BackupsetPath"), {QStringLiteral("alice")});
    QDir().mkpath(QFileInfo(set).path());
    ASSERT_TRUE(PropertyList::writeFile(set, QStringList{env.home()}));
    ASSERT_TRUE(PropertyList::writeFile(KVAppUser::homePath(QStringLiteral("BackupsetSizePath"), {QStringLiteral("alice")}),
                                        QVariantMap{{env.home(), QStringLiteral("1234")}}));
    BackupViewController *page = controller->backupViewController();
    QTableWidget *list = page->backupsetViewController()->mBackupsetTableView();
    page->backupsetViewController()->readBackupSetFromFile();
    ASSERT_TRUE(spinUntil([&] { return list->rowCount() == 1; }, 5000));
    BackupView *view = page->view();
    // Counts the start requests of the whole test. sent goes up by one with each click, so the two
    // have to meet at 1 and 2 inside the loop and at 3 after it.
    const auto starts = [&] { return daemon.types().count(QStringLiteral("clientCoreOperation")); };
    struct Refusal
    {
        QString type;
        QString text;
        QString shot;
    };
    const QVariantMap alice{{QStringLiteral("UserName"), QStringLiteral("alice")}, {QStringLiteral("operationKind"), QStringLiteral("Backup")}};
    const std::vector<Refusal> refusals = {
        {QStringLiteral("OperationUnderway"), QStringLiteral("Unable to proceed as the backup operation is underway."),
         QStringLiteral("backup-page-refused-alert")},
        {QStringLiteral("BackupWillRestart"), QStringLiteral("Backup is about to restart.Try later."),
         QStringLiteral("backup-page-restart-alert")},
    };
    int sent = 0;
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.type.toStdString());
        ASSERT_TRUE(view->startBackupImmdtly->isEnabled());
        view->startBackupImmdtly->click();
        ++sent;
        ASSERT_TRUE(spinUntil([&] { return starts() == sent; }, 5000));
        // The page changes to its progress panel as soon as the request is sent, before the daemon
        // has reported any run. This is the state that a refusal has to undo.
        ASSERT_EQ(view->mBackupBox->currentWidget(), view->mProgressPlaceholder);

        daemon.send(report(refusal.type, alice));
        ASSERT_TRUE(spinUntil([&] {
            AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
            return panel && panel->isVisible() && panel->findChild<QLabel *>(QStringLiteral("mMessageString"))->text() == refusal.text;
        }, 5000));
        EXPECT_TRUE(saveScreenshot(AlertPaneWindowController::mostRecentPanel(), refusal.shot));
        AlertPaneWindowController::mostRecentPanel()->mOkButton()->click();
        // OK has to do three things: bring the set back in place of the progress panel, enable
        // Backup Now again and take the mini progress away. The next round of the loop relies on
        // the second, since it presses the button once more.
        EXPECT_EQ(view->mBackupBox->currentWidget(), view->mBackupsetPlaceholder) << "the page still waits for the refused run";
        EXPECT_TRUE(view->startBackupImmdtly->isEnabled()) << "Backup Now stays disabled";
        EXPECT_TRUE(tabView()->mBackupMiniProgressBox->isHidden());
        // The set is read again as the page shows it.
        EXPECT_TRUE(spinUntil([&] { return list->rowCount() == 1; }, 5000)) << "the set is not shown again";
    }
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("backup-page-after-refusal")));

    view->startBackupImmdtly->click();
    ++sent;
    EXPECT_TRUE(spinUntil([&] { return starts() == sent; }, 5000)) << "the page cannot start again";
    // A run the daemon reported to the page is not the refused one: it stays.
    daemon.send(progress(QStringLiteral("alice"), 0));
    ASSERT_TRUE(spinUntil([&] { return !tabView()->mBackupMiniProgressBox->isHidden(); }, 5000));
    // Called directly, to stand for a refusal that comes after the run's first report. It may not
    // act now: going back to the set would hide a backup that is running.
    page->backupRefusedByTheDaemon();
    EXPECT_EQ(view->mBackupBox->currentWidget(), view->mProgressPlaceholder);
}

TEST_F(KVMainControllerTest, AdoptionByAnotherComputerSignsOutOnlyTheCurrentAccount)
{
    signIn();
    const int framesBefore = daemon.frames().size();
    // This notice names another account. It is traced and counted as handled, but the sign-in, the
    // window and the number of frames sent have to stay as they were.
    daemon.send(report(QStringLiteral("logoutOnAdopt"), QVariantMap{{QStringLiteral("UserName"), QStringLiteral("mallory")}}));
    ASSERT_TRUE(spinUntil([&] { return handled.contains(QStringLiteral("logoutOnAdopt")); }, 5000));
    EXPECT_TRUE(trace().contains(QLatin1String("Received logoutOnAdopt message")));
    EXPECT_TRUE(controller->isLoginCompleted());
    EXPECT_FALSE(controller->mainWindow()->isShowingLoginView());
    EXPECT_EQ(daemon.frames().size(), framesBefore);

    daemon.send(report(QStringLiteral("logoutOnAdopt"), QVariantMap{{QStringLiteral("UserName"), QStringLiteral("alice")}}));
    ASSERT_TRUE(spinUntil([&] { return daemon.types().contains(QStringLiteral("Logout")); }, 5000));
    // The sign-out tells the daemon which account and which desktop profile it concerns, so it can
    // end the matters of this pair alone.
    const QVariantMap logout = daemon.frames().last().value(QStringLiteral("data")).toMap();
    EXPECT_EQ(logout.value(QStringLiteral("kavoraUserName")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(logout.value(QStringLiteral("profileName")).toString(), QStringLiteral("alice"));
    EXPECT_FALSE(controller->isLoginCompleted());
    EXPECT_TRUE(controller->mainWindow()->isShowingLoginView());
    EXPECT_FALSE(tabView()->mTableView->isEnabled());
    EXPECT_TRUE(loginView()->mErrorLabel->text().contains(
        QLatin1String("You have been logged out as this computer has been replaced by another computer.")));
    // The form after an adoption: the user name is filled in and locked, the password is empty,
    // and the form does not count as disconnected, so the same account can sign in again at once.
    // The file with "1" marks the account's disconnection on disk. No MachineDelete goes out,
    // since the computer was replaced and not deleted.
    EXPECT_EQ(loginView()->mUsernameField->text(), QStringLiteral("alice"));
    EXPECT_FALSE(loginView()->mUsernameField->isEnabled());
    EXPECT_TRUE(loginView()->mPasswordField->text().isEmpty());
    EXPECT_FALSE(controller->loginViewController()->isDisconnected()) << "the form waits for the password";
    EXPECT_EQ(KVStringExtensions::loadStringFromFile(KVAppUser::homePath(QStringLiteral("DisconnectFilePath"), {QStringLiteral("alice")})),
              QStringLiteral("1"));
    EXPECT_FALSE(daemon.types().contains(QStringLiteral("MachineDelete")));

    // Reports of the signed-out account no longer act.
    daemon.send(report(QStringLiteral("Progress"), QString(),
                       {{QStringLiteral("State"), QStringLiteral("Start")}, {QStringLiteral("UserName"), QStringLiteral("alice")},
                        {QStringLiteral("operation"), QStringLiteral("IntBackup")}}));
    // The controller still takes the report, as handled shows, and the name in it is the one that
    // was signed in a moment ago. So the check has to look at whether somebody is signed in;
    // comparing names alone would put the job in the list.
    ASSERT_TRUE(spinUntil([&] { return handled.contains(QStringLiteral("Progress")); }, 5000));
    EXPECT_TRUE(controller->currentProcess().isEmpty());
    daemon.send(progress(QStringLiteral("alice"), 1, QStringLiteral("77")));
    ASSERT_TRUE(spinUntil([&] { return trace().contains(QLatin1String("ProgressIssue Didn't consider operation tcp message")); }, 5000));
    EXPECT_TRUE(tabView()->mBackupMiniProgressBox->isHidden());

    // The same account signs in again with its password.
    const int remoteManages = daemon.types().count(QStringLiteral("RemoteManage"));
    loginView()->mPasswordField->setText(QStringLiteral("pw1"));
    loginView()->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return daemon.types().count(QStringLiteral("RemoteManage")) > remoteManages; }, 20000))
        << qPrintable(loginView()->mErrorLabel->text());
    EXPECT_TRUE(controller->isLoginCompleted());
    EXPECT_TRUE(tabView()->mTableView->isEnabled());
    // A sign-in that succeeds removes the mark the adoption left, or the account would still be
    // recorded as disconnected while it is in use.
    EXPECT_FALSE(QFile::exists(KVAppUser::homePath(QStringLiteral("DisconnectFilePath"), {QStringLiteral("alice")})));
}

// The dashboard's start-stop notice signs the account out only when it
// blocks the profile: an unblock or a switch of web access leaves the user
// signed in.
TEST_F(KVMainControllerTest, OnlyAStartStopNoticeThatBlocksSignsOut)
{
    signIn();
    // block is a QVariant because the notice may carry it as a truth value, as text or not at all.
    // disable is a separate switch for web access and has no say in the sign-out.
    const auto startStop = [](const QVariant &block, bool disable) {
        return report(QStringLiteral("RemoteManage"), QVariantMap{{QStringLiteral("profile"), QStringLiteral("alice")},
                                                                   {QStringLiteral("ChannelType"), QStringLiteral("StartStop")},
                                                                   {QStringLiteral("disable"), disable},
                                                                   {QStringLiteral("block"), block}});
    };
    // Four notices that must not sign out: block false with either value of disable, the text "0",
    // which has to read as not blocked, and no value for block with disable true.
    for (const auto &[block, disable] : {std::pair{QVariant(false), false}, std::pair{QVariant(false), true},
                                         std::pair{QVariant(QStringLiteral("0")), false}, std::pair{QVariant(), true}}) {
        handled.clear();
        daemon.send(startStop(block, disable));
        ASSERT_TRUE(spinUntil([&] { return handled.contains(QStringLiteral("RemoteManage")); }, 5000));
        // handled says that the report was read, but a sign-out could follow it a little later, so
        // the test waits another 500 ms for one that must not come. A false result is the good one
        // here.
        EXPECT_FALSE(spinUntil([&] { return !controller->isLoginCompleted(); }, 500)) << qPrintable(block.toString()) << disable;
        EXPECT_FALSE(controller->mainWindow()->isShowingLoginView());
    }
    daemon.send(startStop(true, false));
    ASSERT_TRUE(spinUntil([&] { return !controller->isLoginCompleted(); }, 5000));
    EXPECT_TRUE(controller->mainWindow()->isShowingLoginView());
    // A block leaves the form in its disconnected state, unlike an adoption, after which
    // isDisconnected() is false.
    EXPECT_TRUE(controller->loginViewController()->isDisconnected());
}

TEST_F(KVMainControllerTest, ComputerDeletedOnTheWebTellsTheDaemonOnlyWhenItDidNotReportIt)
{
    signIn();
    // The number of frames before the sign-out, so that mid(first) gives what this sign-out alone
    // sent: the sync is stopped, then the account is signed out, and the deletion is told last.
    int first = daemon.frames().size();
    controller->performLogoutOnComputerDelete();
    ASSERT_TRUE(spinUntil([&] { return daemon.types().contains(QStringLiteral("MachineDelete")); }, 5000));
    EXPECT_EQ(daemon.types().mid(first), (QStringList{QStringLiteral("StopSync"), QStringLiteral("Logout"), QStringLiteral("MachineDelete")}));
    const QVariantMap stopSync = daemon.frames().at(first).value(QStringLiteral("data")).toMap();
    EXPECT_EQ(stopSync.value(QStringLiteral("kavoraUserName")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(stopSync.value(QStringLiteral("profileName")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(daemon.frames().last().value(QStringLiteral("data")).toMap().value(QStringLiteral("kavoraUserName")).toString(),
              QStringLiteral("alice"));
    EXPECT_TRUE(loginView()->mErrorLabel->text().contains(QLatin1String("You have been logged out as this computer has been deleted")));
    // The mark that the computer was deleted has to be gone once this sign-out is over, so that it
    // cannot change how a later sign-out of the same process behaves.
    EXPECT_FALSE(controller->loginViewController()->isMachineDeletedFromWeb());

    // Signed in again, the daemon's own report signs out without either message.
    loginView()->mPasswordField->setText(QStringLiteral("pw1"));
    const int remoteManages = daemon.types().count(QStringLiteral("RemoteManage"));
    loginView()->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return daemon.types().count(QStringLiteral("RemoteManage")) > remoteManages; }, 20000))
        << qPrintable(loginView()->mErrorLabel->text());
    first = daemon.frames().size();
    daemon.send(report(QStringLiteral("logoutOnMachineDelete"),
                       QVariantMap{{QStringLiteral("UserName"), QStringLiteral("alice")}, {QStringLiteral("Profile"), QStringLiteral("alice")}}));
    ASSERT_TRUE(spinUntil([&] { return daemon.types().mid(first).contains(QStringLiteral("Logout")); }, 5000));
    // Here the daemon itself brought the news, so it needs neither StopSync nor MachineDelete
    // back; Logout is the one message left.
    EXPECT_EQ(daemon.types().mid(first), QStringList{QStringLiteral("Logout")});
    EXPECT_TRUE(trace().contains(QLatin1String("Received logoutOnMachineDelete message")));
    EXPECT_TRUE(controller->mainWindow()->isShowingLoginView());
}

TEST_F(KVMainControllerTest, OlderFlowProgressAddsEachJobOnceAndIgnoresWhatItDoesNotName)
{
    signIn();
    // An older-flow report names its job by the text in operation and carries State, UserName and
    // operation beside data, where the newer operationProgress uses numbers.
    const auto older = [](const QString &user, const QString &operation) {
        return report(QStringLiteral("Progress"), QString(),
                      {{QStringLiteral("State"), QStringLiteral("InProgress")}, {QStringLiteral("UserName"), user},
                       {QStringLiteral("operation"), operation}});
    };
    daemon.send(older(QStringLiteral("alice"), QStringLiteral("IntBackup")));
    daemon.send(older(QStringLiteral("alice"), QStringLiteral("IntBackup")));
    daemon.send(older(QStringLiteral("mallory"), QStringLiteral("IntRestore")));
    daemon.send(older(QStringLiteral("alice"), QStringLiteral("SomethingElse")));
    daemon.send(older(QStringLiteral("alice"), QStringLiteral("IntLocalRestore")));
    // Five reports arrive and two jobs remain. The second IntBackup is not entered twice, the
    // other account's IntRestore and the unknown name are left out, and the local restore stands
    // after the backup, in the order of arrival.
    ASSERT_TRUE(spinUntil([&] { return handled.count(QStringLiteral("Progress")) == 5; }, 5000));
    EXPECT_EQ(controller->currentProcess(), (QStringList{QStringLiteral("IntBackup"), QStringLiteral("IntLocalRestore")}));

    // An unknown type is ignored without a trace line; a local scan changes nothing.
    const QString before = trace();
    daemon.send(report(QStringLiteral("noSuchReport"), QVariantMap()));
    daemon.send(report(QStringLiteral("scanningStatus"), QVariantMap{{QStringLiteral("UserName"), QStringLiteral("alice")},
                                                                      {QStringLiteral("backuptype"), QStringLiteral("Local")},
                                                                      {QStringLiteral("state"), QStringLiteral("start")}}));
    // The scan report was sent second, so waiting for it covers the unknown report too, which
    // leaves no entry in handled that could be waited for.
    ASSERT_TRUE(spinUntil([&] { return handled.contains(QStringLiteral("scanningStatus")); }, 5000));
    EXPECT_FALSE(handled.contains(QStringLiteral("noSuchReport")));
    // The sign-in's own requests (link, quota, machine details) may still
    // write their lines meanwhile: only the two reports must leave none.
    const QString added = trace().mid(before.size());
    EXPECT_TRUE(trace().startsWith(before));
    EXPECT_FALSE(added.contains(QLatin1String("noSuchReport"))) << added.toStdString();
    EXPECT_FALSE(added.contains(QLatin1String("scanning"), Qt::CaseInsensitive)) << added.toStdString();
    EXPECT_FALSE(controller->backupViewController()->isBackupsetEnumerationInProgress());
}

// The older engine's version-restore reports drive the restore page: a
// start shows the run, its end or a cancel ends it and takes the job off
// the list; another account's report changes nothing.
TEST_F(KVMainControllerTest, OlderVersionRestoreReportsStartAndEndTheRestorePagesRun)
{
    signIn();
    // The step of the restore stands in operation, while State is empty. The three names used
    // below are versionWillStart, versionDidFinish and VersiondidCancel, written exactly so. The
    // profile says on which user's desktop the restore ran.
    const auto version = [](const QString &user, const QString &operation, const QString &profile = QString()) {
        return report(QStringLiteral("versionRestore"), QString(),
                      {{QStringLiteral("State"), QString()}, {QStringLiteral("UserName"), user},
                       {QStringLiteral("operation"), operation}, {QStringLiteral("destination"), QStringLiteral("/home/alice/Restored")},
                       {QStringLiteral("profile"), profile}});
    };
    RemoteViewController *page = controller->remoteViewController();
    // Sends a message and returns once one more versionRestore has been handled. The count is
    // taken first, since this test sends the same type several times and an earlier entry must not
    // pass for the new one.
    const auto handledAfter = [&](const QVariantMap &message) {
        const qsizetype before = handled.count(QStringLiteral("versionRestore"));
        daemon.send(message);
        return spinUntil([&] { return handled.count(QStringLiteral("versionRestore")) > before; }, 5000);
    };
    ASSERT_TRUE(handledAfter(version(QStringLiteral("mallory"), QStringLiteral("versionWillStart"))));
    EXPECT_FALSE(page->isRestoreRunning()) << "another account's report";
    ASSERT_TRUE(handledAfter(version(QStringLiteral("alice"), QStringLiteral("versionWillStart"))));
    EXPECT_TRUE(page->isRestoreRunning());
    // The job enters the shell's list through a Progress report named IntRestore, but its end is
    // told by a versionRestore report. The end therefore has to remove an entry that another type
    // of report made.
    daemon.send(report(QStringLiteral("Progress"), QString(),
                       {{QStringLiteral("State"), QStringLiteral("InProgress")}, {QStringLiteral("UserName"), QStringLiteral("alice")},
                        {QStringLiteral("operation"), QStringLiteral("IntRestore")}}));
    ASSERT_TRUE(spinUntil([&] { return controller->currentProcess().contains(QStringLiteral("IntRestore")); }, 5000));
    // Finished for another desktop user of the account: no offer to view here.
    ASSERT_TRUE(handledAfter(version(QStringLiteral("alice"), QStringLiteral("versionDidFinish"), QStringLiteral("bob"))));
    EXPECT_FALSE(page->isRestoreRunning());
    EXPECT_FALSE(controller->currentProcess().contains(QStringLiteral("IntRestore")));
    EXPECT_TRUE(trace().contains(QLatin1String("received version restore completion")));

    // The cancellation is tried on a second run. The first one has already ended, so without a new
    // start the page would read as idle whatever the cancel report did.
    ASSERT_TRUE(handledAfter(version(QStringLiteral("alice"), QStringLiteral("versionWillStart"))));
    ASSERT_TRUE(page->isRestoreRunning());
    ASSERT_TRUE(handledAfter(version(QStringLiteral("alice"), QStringLiteral("VersiondidCancel"))));
    EXPECT_FALSE(page->isRestoreRunning());
    EXPECT_TRUE(trace().contains(QLatin1String("Version restore cancelled by the user")));
}

// A computer taken over by another: the account's runs on this desktop end
// and the daemon is asked to close the account's dashboard channels before
// the sign-out.
TEST_F(KVMainControllerTest, AnAdoptedComputerClosesTheAccountsDashboardChannels)
{
    signIn();
    KavoraScheduleItem daily;
    daily.setFrequency(KavoraScheduleItem::kDaily);
    daily.setBackupType(KavoraScheduleItem::kOnlineBackup);
    // One hour ahead, so that the schedule does not come due while the test runs. It is there to
    // be deleted: without a schedule the adoption would have none to remove.
    daily.setScheduleTime(QDateTime::currentDateTime().addSecs(3600));
    daemon.send({{QStringLiteral("type"), QStringLiteral("ScheduleDetails")},
                 {QStringLiteral("data"), QVariantMap{{QStringLiteral("Status"), QStringLiteral("Success")},
                                                      {QStringLiteral("Schedules"), QVariantList{KavoraScheduleWire::toWire(daily)}}}}});
    ASSERT_TRUE(spinUntil([&] { return controller->schedulerController()->schedules().size() == 1; }, 5000));
    controller->stopAllOpertaionOnMachineAdopt(QStringLiteral("You have been logged out as this computer has been replaced by another computer."));
    ASSERT_TRUE(spinUntil([&] { return daemon.types().contains(QStringLiteral("StopAllChannel")); }, 5000));
    QVariantMap data;
    // Goes through all the recorded frames and keeps the data of the last StopAllChannel, since
    // its place among them is not fixed.
    for (const QVariantMap &frame : daemon.frames())
        if (frame.value(QStringLiteral("type")) == QLatin1String("StopAllChannel"))
            data = frame.value(QStringLiteral("data")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("UserName")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(data.value(QStringLiteral("Profile")).toString(), KVAppUser::profileName());
    const qsizetype channel = daemon.types().indexOf(QStringLiteral("StopAllChannel"));
    EXPECT_LT(channel, daemon.types().lastIndexOf(QStringLiteral("Logout"))) << "the channels close before the sign-out";
    // The account's schedule here goes, ahead of the sign-out: it would back
    // up into the other computer's device.
    const qsizetype removal = daemon.types().lastIndexOf(QStringLiteral("ScheduleDetails"));
    ASSERT_GT(removal, channel) << qPrintable(daemon.types().join(QLatin1Char(',')));
    const QVariantMap removed = daemon.frames().at(removal).value(QStringLiteral("data")).toMap();
    EXPECT_EQ(removed.value(QStringLiteral("Action")).toString(), QStringLiteral("Delete"));
    EXPECT_EQ(removed.value(QStringLiteral("Schedule")).toMap().value(QStringLiteral("backupType")).toInt(), KavoraScheduleItem::kOnlineBackup);
    EXPECT_LT(removal, daemon.types().lastIndexOf(QStringLiteral("Logout")));
}

TEST_F(KVMainControllerTest, DisconnectAsksOnlyBeforeStoppingWorkThisUserStarted)
{
    signIn();
    const QString jobs = env.root.filePath(QStringLiteral("var/lib/kavora/CurrentJobs.plist"));
    // Writes the file of running jobs that the sign-out looks at: a list of jobs under the
    // account's name. Start type 0 stands here for a run the user started and 1 for one the
    // scheduler started.
    const auto running = [&](int startType) {
        ASSERT_TRUE(PropertyList::writeFile(jobs, QVariantMap{{QStringLiteral("alice"),
                                                               QVariantList{QVariantMap{{QStringLiteral("profileName"), QStringLiteral("alice")},
                                                                                        {QStringLiteral("operationType"), 0},
                                                                                        {QStringLiteral("operationStartType"), startType}}}}}));
    };
    // Answers the question, if one comes, once the panel waits.
    int asked = 0;
    // The click on the account button does not return while a question is open, so the answer is
    // queued first and given from the event loop. asked goes up only when a panel really stood
    // there.
    const auto answer = [&](bool yes) {
        QTimer::singleShot(0, [&asked, yes] {
            if (AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel(); panel && panel->isVisible()) {
                ++asked;
                (yes ? panel->mOkButton() : panel->mCancelButton())->click();
            }
        });
    };

    running(0);
    answer(false);
    tabView()->mShowLoginPanelBtn->click();
    // The click has returned, so the question has been answered. One panel came, No was chosen,
    // and neither the sign-in nor the daemon was touched.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(controller->isLoginCompleted()) << "No keeps the account signed in";
    EXPECT_FALSE(daemon.types().contains(QStringLiteral("Logout")));

    running(1); // a scheduled backup goes on without the application
    answer(true);
    tabView()->mShowLoginPanelBtn->click();
    EXPECT_EQ(asked, 2) << "no stop question for a scheduled job, only the confirmation";
    ASSERT_TRUE(spinUntil([&] { return daemon.types().contains(QStringLiteral("Logout")); }, 5000));
    EXPECT_FALSE(controller->isLoginCompleted());
    EXPECT_TRUE(controller->mainWindow()->isShowingLoginView());
    EXPECT_TRUE(controller->loginViewController()->isDisconnected());
    EXPECT_EQ(loginView()->mUsernameField->text(), QStringLiteral("alice"));
    EXPECT_EQ(loginView()->mPasswordField->text(), QStringLiteral("pw1")) << "a remembered account is filled in";
}

// The speed test after a sign-in leaves its rate under the sign-in form:
// the rate is that account's, and the form a sign-out shows does not show
// it, whichever way the account was signed out.
TEST_F(KVMainControllerTest, ASignOutClearsTheRateTheSignedInAccountMeasured)
{
    // The ways to sign out, each run in a round of its own on the same controller. The lambdas
    // capture the fixture, so they act on the controller of this test.
    const struct
    {
        const char *way;
        std::function<void()> signOut;
    } ways[] = {
        {"disconnect", [this] { controller->disconnectAccount(); }},
        {"computer taken over",
         [this] { controller->stopAllOpertaionOnMachineAdopt(QStringLiteral("This computer has been replaced by another computer.")); }},
    };
    LoginSideActions *side = controller->loginViewController()->sideActions();
    signIn();
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        // The first way left the account signed out, so the second round has to sign in again
        // before there is a rate to clear.
        if (!controller->isLoginCompleted()) {
            loginView()->mPasswordField->setText(QStringLiteral("pw1"));
            loginView()->mLoginButton->click();
            ASSERT_TRUE(spinUntil([&] { return controller->isLoginCompleted(); }, 20000)) << qPrintable(loginView()->mErrorLabel->text());
            controller->backupViewController()->waitForBackupSet();
        }
        // The answer of the sign-in's test, as the shell hands it on.
        side->showMeasuredRate(QStringLiteral("Upload"), QStringLiteral("1110000"));
        ASSERT_TRUE(side->mSpeedResultLabel->text().startsWith(QLatin1String("Upload rate: "))) << qPrintable(side->mSpeedResultLabel->text());
        way.signOut();
        ASSERT_FALSE(controller->isLoginCompleted());
        EXPECT_TRUE(controller->mainWindow()->isShowingLoginView());
        EXPECT_TRUE(side->mSpeedResultLabel->isHidden());
        // Hiding the label is not enough: with its text kept, the old account's rate would be back
        // as soon as something showed the label again.
        EXPECT_TRUE(side->mSpeedResultLabel->text().isEmpty()) << qPrintable(side->mSpeedResultLabel->text());
    }
}

// The sign-in's speed test still runs when the account signs out: its rate
// is still that account's and goes to her rate file, where the daemon
// paces her backups by it, but the signed-out form does not show it. A test
// asked from the signed-out form afterwards shows its own answer there.
TEST_F(KVMainControllerTest, ASpeedTestEndingAfterTheSignOutWritesItsRateButDoesNotShowIt)
{
    // The storage tool answers the rate test once the test lets it go, and
    // nothing else.
    const QString release = env.root.filePath(QStringLiteral("release-rate-test"));
    const QString tool = TRLocalizedString(QStringLiteral("ExecuterPathStova"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(tool).path()));
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The script stands in for the storage tool. A call without --trf-uprate ends at once with
    // code 0 and no output. The rate test looks for the release file every 0.05 s, at most 400
    // times, about 20 s, so the script ends by itself even if the test fails before making the
    // file. Then it prints one item, from which the application reads the rate 2048.
    script.write("#!/bin/sh\ncase \" $* \" in *' --trf-uprate '*) ;; *) exit 0 ;; esac\n"
                 "i=0; while [ ! -e '" + release.toUtf8() + "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                 "echo '<item trf_type=\"upload\" bwrate=\"2048\"/>'\n");
    // Closed before it is used: the text has to be on disk, and Linux does not execute a file that
    // is still open for writing. The execute permission set next is needed as well.
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString rateFile = KVAppUser::homePath(QStringLiteral("BandwidthRate"), {QStringLiteral("alice")});
    // Takes away any rate already stored, so that the 2048 found later comes from the test that is
    // let go after the sign-out.
    QFile::remove(rateFile);

    LoginSideActions *side = controller->loginViewController()->sideActions();
    signIn();
    ASSERT_TRUE(spinUntil([&] { return controller->isLoginCompleted(); }, 20000));
    ASSERT_TRUE(controller->dataTransferRateController()->isUploadRateCalculation()) << "the sign-in's test runs";
    // Signs out while the script still waits for its release file, so the measurement is under way
    // at that moment, as the check before has made sure.
    controller->disconnectAccount();
    ASSERT_FALSE(controller->isLoginCompleted());
    // Creating the file is enough, its content does not matter. It happens after the sign-out is
    // complete, so the answer reaches a form that belongs to nobody's session.
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(spinUntil([&] { return KVStringExtensions::loadStringFromFile(rateFile) == QLatin1String("2048"); }, 20000))
        << "the account's rate file is written all the same";
    EXPECT_FALSE(controller->dataTransferRateController()->isUploadRateCalculation());
    EXPECT_TRUE(side->mSpeedResultLabel->isHidden());
    EXPECT_TRUE(side->mSpeedResultLabel->text().isEmpty()) << qPrintable(side->mSpeedResultLabel->text());

    // The release file exists by now, so this second test answers without waiting. It was asked
    // for from the signed-out form and its rate is shown there: what counts is where a test was
    // started, not whether somebody is signed in.
    ASSERT_TRUE(side->UploadSpeed()) << "the remembered account";
    EXPECT_TRUE(spinUntil([&] { return side->mSpeedResultLabel->text().startsWith(QLatin1String("Upload rate: ")); }, 20000))
        << qPrintable(side->mSpeedResultLabel->text());
    EXPECT_FALSE(side->mSpeedResultLabel->isHidden());
}

// An account whose service does not know this computer as trusted: a
// restore first waits on the code of the two-step verification window.
class KVMainControllerUntrustedComputerTest : public KVMainControllerTest
{
protected:
    // Takes the record of the other tests and changes one field, so the sign-in itself goes as
    // usual and the difference shows first when a restore asks whether the computer is trusted.
    QJsonObject aliceAtTheService() const override
    {
        QJsonObject alice = KVMainControllerTest::aliceAtTheService();
        alice.insert(QStringLiteral("trustedDevice"), false);
        return alice;
    }
};

// Closing the main window while the code window is open keeps both open:
// not even the question about the user's running backup comes, so nothing
// is stopped for a close that does not happen. Once the code window is
// gone the close asks as it always does, and Yes closes.
TEST_F(KVMainControllerUntrustedComputerTest, TheMainWindowStaysOpenWhileTheTwoStepVerificationWindowIsOpen)
{
    signIn();
    // A backup of the user's own is recorded as running, so that a close would normally ask about
    // it. Without the job no question would come in any case, and the empty list checked later
    // would prove nothing.
    ASSERT_TRUE(PropertyList::writeFile(env.root.filePath(QStringLiteral("var/lib/kavora/CurrentJobs.plist")),
                                        QVariantMap{{QStringLiteral("alice"),
                                                     QVariantList{QVariantMap{{QStringLiteral("profileName"), KVAppUser::profileName()},
                                                                              {QStringLiteral("operationType"), 0},
                                                                              {QStringLiteral("operationStartType"), 0}}}}}));
    KVMainWindow *window = controller->mainWindow();
    window->show();
    // Every close question that comes is counted and answered Yes: close,
    // the backup goes on.
    QStringList asked;
    QTimer yes;
    // A repeating timer and not a single shot, because the test cannot know when a question comes
    // or whether one does. The panel's name is noted, so that the end of the test can say which
    // question it was and that it came once.
    QObject::connect(&yes, &QTimer::timeout, [&asked] {
        if (AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel(); panel && panel->isVisible()) {
            asked << panel->objectName();
            panel->mOkButton()->click();
        }
    });
    yes.start(50);
    TrustedDeviceCheck *check = controller->remoteViewController()->trustedDeviceCheck();
    bool proceeded = false;
    // The check calls one of two functions: the first to go on, the second with a reason for
    // giving up. While the window waits neither may run, and the optional tells "not called" from
    // a call with an empty reason.
    std::optional<QString> abandoned;
    check->checkForTrustedIP([&] { proceeded = true; }, [&](const QString &why) { abandoned = why; });
    ASSERT_TRUE(spinUntil([&] { return check->twoStepVerificationWindow() && check->twoStepTrustButton()->isEnabled(); }, 20000))
        << qPrintable(trace().right(2000));
    ASSERT_TRUE(check->twoStepVerificationWindow()->isVisible());

    const qsizetype framesBefore = daemon.frames().size();
    window->close();
    EXPECT_TRUE(window->isVisible()) << "the main window closed under the code window";
    ASSERT_NE(check->twoStepVerificationWindow(), nullptr);
    EXPECT_TRUE(check->twoStepVerificationWindow()->isVisible());
    EXPECT_TRUE(asked.isEmpty()) << qPrintable(asked.join(QLatin1Char(',')));
    EXPECT_FALSE(proceeded);
    EXPECT_FALSE(abandoned.has_value()) << "the waiting restore was given up";
    // Gives a message that might follow the refused close 300 ms to reach the daemon before the
    // frames are counted.
    spinUntil([] { return false; }, 300);
    EXPECT_EQ(daemon.frames().size(), framesBefore) << qPrintable(daemon.types().join(QLatin1Char(',')));

    // Rejecting the code window gives the restore up and takes the obstacle away. The same close
    // now brings its question once, the timer answers Yes, and the window may go.
    check->twoStepVerificationWindow()->reject();
    ASSERT_TRUE(spinUntil([&] { return abandoned.has_value(); }, 5000));
    EXPECT_TRUE(controller->windowShouldClose()) << "Yes closes the window";
    EXPECT_EQ(asked, QStringList{QStringLiteral("closeQuestion")});
}

// A running job of a kind no page of this application stops is left to
// run at a sign-out: nothing is asked of the daemon for it, and the trace
// says so in plain words.
TEST_F(KVMainControllerTest, ASignOutLeavesAJobOfAKindNoPageStopsRunningAndSaysSo)
{
    signIn();
    ASSERT_TRUE(PropertyList::writeFile(env.root.filePath(QStringLiteral("var/lib/kavora/CurrentJobs.plist")),
                                        QVariantMap{{QStringLiteral("alice"),
                                                     QVariantList{QVariantMap{{QStringLiteral("profileName"), QStringLiteral("alice")},
                                                                              {QStringLiteral("operationType"), 7},
                                                                              {QStringLiteral("operationStartType"), 0}}}}}));
    // The timer presses OK on whatever panel comes during the sign-out. How many come does not
    // matter here; the test looks at what the daemon is told and at the trace.
    QTimer yes;
    QObject::connect(&yes, &QTimer::timeout, [] {
        if (AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel(); panel && panel->isVisible())
            panel->mOkButton()->click();
    });
    yes.start(50);
    tabView()->mShowLoginPanelBtn->click();
    ASSERT_TRUE(spinUntil([&] { return daemon.types().contains(QStringLiteral("Logout")); }, 5000));
    EXPECT_TRUE(trace().contains(QLatin1String("The running operation of type 7 is of no kind a page of this application stops: left running")))
        << qPrintable(trace());
    // A stop would go out under this type. Backup Now is not pressed in this test, so a frame of
    // this type could only be a stop for the job left running.
    EXPECT_FALSE(daemon.types().contains(QStringLiteral("clientCoreOperation"))) << "a stop was sent for it";
}

} // namespace

namespace {

TEST(KVMainControllerMachineDetails, EveryFieldStaysOneFieldWhateverItHolds)
{
    const QByteArray body = KVMainController::machineDetailsBody(
        {QStringLiteral("alice"), QStringLiteral("p&w=1 +%"), QStringLiteral("Alice's PC"), QStringLiteral("id-1"), QStringLiteral("1"),
         QStringLiteral("Linux 12.5"), QStringLiteral("1.0")});
    // Seven values went in and seven fields have to come out. The password holds the characters
    // that mean something in a form: & separates fields, = ends a name, + stands for a space and %
    // begins an escape. Left as they are they would split the password or change it.
    const QUrlQuery form(QString::fromLatin1(body));
    EXPECT_EQ(form.queryItems(QUrl::FullyDecoded).size(), 7) << body.constData();
    EXPECT_EQ(form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded), QStringLiteral("p&w=1 +%"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("device_name"), QUrl::FullyDecoded), QStringLiteral("Alice's PC"));
    EXPECT_TRUE(body.startsWith("username=alice&password="));
}

} // namespace

// The installed time counts 30 whole days; then the details go again and
// the count starts over. No file, no report (the sign-in writes one).
TEST_F(KVMainControllerTest, MachineDetailsGoAfterTheFirstSignInAndEveryThirtyDays)
{
    const QString installed = env.home() + QStringLiteral("/.local/share/kavora/InstalledTime.plist");
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_FALSE(KVMainController::shouldUpdateMachineDetails(now));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).path()));
    // The rows stand around the limit: after 29 days nothing is due, after 30 and after 45 it is.
    // The file is written anew for each row, because a call that answers true changes it.
    for (const auto &[days, due] : QList<std::pair<int, bool>>{{29, false}, {30, true}, {45, true}}) {
        ASSERT_TRUE(PropertyList::writeFile(installed, QVariantMap{{QStringLiteral("AppInstalledTime"), now.addDays(-days)}}));
        EXPECT_EQ(KVMainController::shouldUpdateMachineDetails(now), due) << days;
        // Asking has a side effect. When the report is due the call stores the present time, so
        // the age read back is below 2 s; at 29 days the old time stays, about 2.5 million seconds
        // back. A second call right after a true one would therefore answer false.
        const QDateTime kept = PropertyList::readFile(installed).toMap().value(QStringLiteral("AppInstalledTime")).toDateTime();
        EXPECT_EQ(kept.secsTo(now) < 2, due) << days << " days: the count starts over only when due";
    }
    // Without the file the sign-in that follows counts as the first one: it has to send the
    // details and write the time again, which the last line of the test checks.
    QFile::remove(installed);

    signIn();
    // The sign-in makes other requests of the service too, so those for the device details are
    // picked out by their path.
    const auto reports = [&] {
        QList<QJsonObject> found;
        for (const QJsonObject &request : env.serviceRequests())
            if (request.value(QStringLiteral("path")).toString() == QLatin1String("/cgi-bin/update_user_device_info.cgi"))
                found << request;
        return found;
    };
    ASSERT_TRUE(spinUntil([&] { return !reports().isEmpty(); }, 20000)) << "the account's first sign-in";
    const QJsonObject form = reports().first().value(QStringLiteral("form")).toObject();
    EXPECT_EQ(form.value(QStringLiteral("username")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(form.value(QStringLiteral("password")).toString(), QStringLiteral("<matches>"));
    EXPECT_EQ(form.value(QStringLiteral("enabled")).toString(), QStringLiteral("1"));
    EXPECT_TRUE(form.value(QStringLiteral("os")).toString().startsWith(QLatin1String("Linux ")));
    EXPECT_TRUE(QFile::exists(installed)) << "the sign-in starts the count";
}

// A classic session's reports of a local backup ("Progress" of
// "IntLocalBackup" or "SchLocalBackup") drive the local page as the core
// operation's do: it runs, shows the figures, pauses and resumes with the
// session, and ends with a summary, except after a cancellation for a
// change of the set; the job leaves the shell's list with the end.
TEST_F(KVMainControllerTest, ClassicLocalBackupReportsDriveTheLocalPage)
{
    signIn();
    LocalBackupViewController *page = controller->localBackupViewController();
    ASSERT_NE(page, nullptr);
    ProgressView *panel = page->view()->findChild<ProgressView *>();
    ASSERT_NE(panel, nullptr);
    // Sends one report in the classic form and returns when one more Progress has been handled.
    // The count is taken before sending, since the test sends this type many times.
    const auto classic = [&](const QString &operation, const QString &state, const QVariantMap &data) {
        const qsizetype before = handled.count(QStringLiteral("Progress"));
        daemon.send(report(QStringLiteral("Progress"), data,
                           {{QStringLiteral("State"), state}, {QStringLiteral("UserName"), QStringLiteral("alice")},
                            {QStringLiteral("operation"), operation}}));
        return spinUntil([&] { return handled.count(QStringLiteral("Progress")) > before; }, 5000);
    };
    // The figures of a run's end. They serve the successful run as they are and the cancelled one
    // with a single entry added.
    const QVariantMap ended{{QStringLiteral("incSuccessFileCount"), 3}, {QStringLiteral("succesFileCount"), 3},
                            {QStringLiteral("failureFileCount"), 0},    {QStringLiteral("TotalBackedupSize"), 3000},
                            {QStringLiteral("Profile"), QStringLiteral("alice")}};

    ASSERT_TRUE(classic(QStringLiteral("IntLocalBackup"), QStringLiteral("Start"), {}));
    EXPECT_TRUE(page->isRunning());
    // The prefix of the job's name decides how the page sees the run: IntLocalBackup is
    // interactive, the SchLocalBackup further down is not, though both use the same page.
    EXPECT_EQ(page->jobType(), QStringLiteral("IntLocalBackup"));
    EXPECT_TRUE(page->isInteractiveOperation());
    EXPECT_TRUE(controller->currentProcess().contains(QStringLiteral("IntLocalBackup")));
    ASSERT_TRUE(classic(QStringLiteral("IntLocalBackup"), QStringLiteral("InProgress"),
                        {{QStringLiteral("showPercentage"), QStringLiteral("1")}, {QStringLiteral("percentage"), QStringLiteral("40")},
                         {QStringLiteral("filename"), QStringLiteral("/home/alice/a.txt")}, {QStringLiteral("filesize"), QStringLiteral("1 KB")}}));
    EXPECT_EQ(panel->mPercentageText->text(), QStringLiteral("40 %"));
    EXPECT_TRUE(panel->mFilePath->toolTip().contains(QLatin1String("/home/alice/a.txt")));
    EXPECT_FALSE(page->isPaused());
    // A pause comes as an entry in the data of an InProgress report, while the resumption is a
    // State of its own, so the page has to watch both places.
    ASSERT_TRUE(classic(QStringLiteral("IntLocalBackup"), QStringLiteral("InProgress"), {{QStringLiteral("Pause"), QStringLiteral("1")}}));
    EXPECT_TRUE(page->isPaused());
    ASSERT_TRUE(classic(QStringLiteral("IntLocalBackup"), QStringLiteral("Resume"), {}));
    EXPECT_FALSE(page->isPaused());
    ASSERT_TRUE(classic(QStringLiteral("IntLocalBackup"), QStringLiteral("Success"), ended));
    EXPECT_FALSE(page->isRunning());
    EXPECT_FALSE(controller->currentProcess().contains(QStringLiteral("IntLocalBackup")));
    const QString summary = page->view()->mBackupSummaryTextView->toPlainText();
    EXPECT_TRUE(summary.startsWith(QLatin1String("Local backup completed successfully."))) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QLatin1String("Files backed up now: 3,"))) << qPrintable(summary);

    // A scheduled run cancelled for a change of the set starts again: no
    // summary in between.
    page->view()->mBackupSummaryTextView->clear();
    ASSERT_TRUE(classic(QStringLiteral("SchLocalBackup"), QStringLiteral("Start"), {}));
    EXPECT_TRUE(page->isRunning());
    EXPECT_FALSE(page->isInteractiveOperation());
    // The figures are those of the successful end. What this cancellation carries besides is the
    // IsBackupSetChange entry, which tells the page that the run will start again and that a
    // summary now would be out of place.
    QVariantMap cancelled = ended;
    cancelled.insert(QStringLiteral("IsBackupSetChange"), QStringLiteral("Progress"));
    ASSERT_TRUE(classic(QStringLiteral("SchLocalBackup"), QStringLiteral("Cancel"), cancelled));
    EXPECT_FALSE(page->isRunning());
    EXPECT_TRUE(page->view()->mBackupSummaryTextView->toPlainText().isEmpty());
    EXPECT_FALSE(controller->currentProcess().contains(QStringLiteral("SchLocalBackup")));
}

// The end of a core local backup shows its summary only on the desktop of
// the profile that ran it, and only when the daemon asks for one.
TEST_F(KVMainControllerTest, ALocalBackupSummaryShowsOnlyWhenAskedOnItsOwnDesktop)
{
    signIn();
    LocalBackupViewController *page = controller->localBackupViewController();
    ASSERT_NE(page, nullptr);
    int routed = 0;
    QObject::connect(controller.get(), &KVMainController::progressRouted, [&] { ++routed; });
    // Two conditions have to hold together: the run's profile is this desktop's, and the daemon
    // asks for the summary with "1" or true. The other three rows fail one of them each: the text
    // "0", another profile, and no request at all.
    const struct
    {
        const char *profile;
        QVariant asked;
        bool shown;
    } cases[] = {{"alice", QStringLiteral("1"), true}, {"alice", QStringLiteral("0"), false}, {"bob", QStringLiteral("1"), false},
                 {"alice", QVariant(), false},         {"alice", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.asked.toString().toStdString());
        // The rule is tried twice for each row, first on the function that decides and then with a
        // report through the link, which shows that the page follows it.
        EXPECT_EQ(LocalBackupViewController::shouldDisplaySummaryForOperationWithDetails(
                      {{QStringLiteral("profileName"), QLatin1String(c.profile)},
                       {QStringLiteral("operationData"), QVariantMap{{QStringLiteral("shouldShowDisplaySummary"), c.asked}}}},
                      QStringLiteral("alice")),
                  c.shown);
        page->view()->mBackupSummaryTextView->clear();
        QVariantMap end = progress(QStringLiteral("alice"), 6);
        // progress() gives a report of operation type 0. Type and detailed type are replaced here
        // to make it the end of a local backup, so it reaches the local page.
        end.insert(QStringLiteral("operationType"), 1);
        end.insert(QStringLiteral("operationDetailedType"), 8);
        end.insert(QStringLiteral("profileName"), QLatin1String(c.profile));
        QVariantMap data{{QStringLiteral("completionStatus"), 0}};
        // An invalid QVariant stands for "the daemon did not ask". The key is then left out of the
        // report, which is how such a report would look, instead of being sent with a null value.
        if (c.asked.isValid())
            data.insert(QStringLiteral("shouldShowDisplaySummary"), c.asked);
        end.insert(QStringLiteral("operationData"), data);
        // Three of the rows show nothing on the page, so there would be no widget to wait for. The
        // progressRouted signal tells that the report has been passed on.
        const int before = routed;
        daemon.send(end);
        ASSERT_TRUE(spinUntil([&] { return routed > before; }, 5000));
        EXPECT_EQ(!page->view()->mBackupSummaryTextView->toPlainText().isEmpty(), c.shown);
    }
}

// The local backup page's links lead to the scheduler on the local
// backup's schedule, to the settings' exclusions and to the log page.
TEST_F(KVMainControllerTest, TheLocalBackupPagesLinksLeadToTheSchedulerTheExclusionsAndTheLogs)
{
    signIn();
    LocalBackupViewController *page = controller->localBackupViewController();
    ASSERT_NE(page, nullptr);
    KVTabViewController *tabs = controller->tabViewController();
    page->view()->mScheduleNowLink->click();
    EXPECT_EQ(tabs->currentPage(), controller->schedulerController()->view());
    // The link has to do more than change the page: the scheduler must stand on the local backup,
    // or the user would set times for another kind of backup. The exclusions link is held to the
    // same, with the section of the settings page.
    EXPECT_EQ(controller->schedulerController()->view()->mBackupTypePopUpButton->currentData().toInt(), int(KavoraScheduleItem::kLocalBackup));
    page->view()->mViewExcludeLink->click();
    EXPECT_EQ(tabs->currentPage(), controller->settingsViewController()->view());
    EXPECT_EQ(controller->settingsViewController()->view()->tabbedButton(), SettingsViewController::kExclusionsSection);
    page->view()->mViewLogLink->click();
    EXPECT_EQ(tabs->currentPage(), controller->logViewController()->view());
}

// The administrator's "IsThinClient" makes the application a thin client:
// after a sign-in the monitor is told where the account is managed and the
// application ends; without the setting it stays.
TEST_F(KVMainControllerTest, AThinClientTellsTheMonitorAndEndsAfterItsSignIn)
{
    env.root.writeFile(QStringLiteral("etc/kavora/Overrides.plist"),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                       "<key>IsThinClient</key><string>YES</string></dict></plist>");
    ASSERT_TRUE(QFile::setPermissions(env.root.filePath(QStringLiteral("etc/kavora/Overrides.plist")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    QVariantMap notice;
    // Listens on the session bus as the monitor would. A return of 0 means that the registration
    // failed. The function refers to the local notice, so the observer is removed before the test
    // ends.
    const int observer = DistributedNotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("LoginSuccessForThinClient"), [&](const QString &, const QString &, const QVariantMap &info) { notice = info; });
    ASSERT_NE(observer, 0) << "no session bus";
    signIn();
    EXPECT_TRUE(controller->isThinClient());
    EXPECT_TRUE(TRUtility::isThinClient());
    ASSERT_TRUE(spinUntil([&] { return !notice.isEmpty(); }, 3 * KVMainController::kThinClientEndStepMs));
    EXPECT_EQ(notice.value(QStringLiteral("message")).toString(),
              QStringLiteral("You have successfully logged into your account. To manage backup, restore and other settings log in to ")
                  + KVAppSettings::webApplicationURL(QString()).toString());
    // The notice comes first and the application ends a step later. Finding no such line right
    // after the notice shows that the two do not fall together, which leaves the message time to
    // reach its reader.
    EXPECT_FALSE(trace().contains(QLatin1String("Thin client: signed in, the application ends")));
    EXPECT_TRUE(spinUntil([&] { return trace().contains(QLatin1String("Thin client: signed in, the application ends")); },
                          3 * KVMainController::kThinClientEndStepMs));
    DistributedNotificationCenter::defaultCenter()->removeObserver(observer);

    // A setting other than YES leaves the application as it is.
    env.root.writeFile(QStringLiteral("etc/kavora/Overrides.plist"),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                       "<key>IsThinClient</key><string>NO</string></dict></plist>");
    // The file was rewritten while the process ran, and the answer has to follow it, so the
    // setting is read again here and not remembered from the start.
    EXPECT_FALSE(KVMainController::thinClientSetting());
}

namespace {

TEST_F(KVMainControllerTest, TheDaemonsMinutesBeforeATimedBackupShowUnderTheTabListAndCountTheLastMinute)
{
    signIn();
    // Builds the daemon's report about a timed backup: timerCount is in minutes, and profile and
    // user name say whose countdown it is.
    auto timerReport = [](const QString &user, qint64 minutes) {
        return report(QStringLiteral("updateTimerDetails"),
                      QVariantMap{{QStringLiteral("profile"), KVAppUser::profileName()},
                                  {QStringLiteral("UserName"), user},
                                  {QStringLiteral("timerCount"), minutes}});
    };
    QLabel *label = tabView()->mBackupTimerDisplay;
    EXPECT_TRUE(label->isHidden());

    // Another account's timer is not this page's.
    daemon.send(timerReport(QStringLiteral("mallory"), 7));
    // The label was hidden before and has to stay so; the entry in handled makes sure that the
    // other account's report has arrived before that is checked.
    ASSERT_TRUE(spinUntil([&] { return handled.contains(QStringLiteral("updateTimerDetails")); }, 5000));
    EXPECT_TRUE(label->isHidden());

    daemon.send(timerReport(QStringLiteral("alice"), 5));
    ASSERT_TRUE(spinUntil([&] { return !label->isHidden(); }, 5000));
    EXPECT_EQ(label->text(), QStringLiteral("Your Backup will start within 5 minutes"));
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("backup-start-countdown")));

    // The last minute: the page counts the seconds itself.
    BackupStartCountdown *countdown = controller->backupViewController()->startCountdown();
    daemon.send(timerReport(QStringLiteral("alice"), 1));
    // The count of 1 starts a clock of the page's own. Until its first tick the label says "within
    // a minute", after that it counts down in seconds.
    ASSERT_TRUE(spinUntil([&] { return countdown->isCountingSeconds(); }, 5000));
    EXPECT_EQ(label->text(), QStringLiteral("Your Backup will start within a minute"));
    // From 60 seconds the text reaches 58 after about two ticks, well inside the 5 s allowed. The
    // wait looks at the label again and again, so it catches the text while it stands.
    ASSERT_TRUE(spinUntil([&] { return label->text() == QLatin1String("Your Backup will start within 58 seconds"); }, 5000))
        << qPrintable(label->text());

    // On another page the text stands on the backup tab instead.
    controller->tabViewController()->selectRow(1);
    ASSERT_TRUE(spinUntil([&] { return label->isHidden(); }, 5000));
    auto *button = controller->backupContainer()->view()->mBackupTimerDisplayButton;
    EXPECT_FALSE(button->isHidden());
    // The clock goes on while the text moves to the other page, so just the ending is compared and
    // not the number of seconds.
    EXPECT_TRUE(button->text().endsWith(QLatin1String("seconds"))) << qPrintable(button->text());

    // A sign-out clears it.
    controller->onDisconnect();
    EXPECT_FALSE(countdown->isCountingSeconds());
    EXPECT_TRUE(button->isHidden());
    EXPECT_TRUE(label->isHidden());
}

// The daemon tells the page when the dashboard switched the continuous
// backup's start delay off: on a deduplicated account the countdown shown
// from the old delay goes; any other report leaves it.
TEST_F(KVMainControllerTest, AStartDelaySwitchedOffOnTheDashboardDropsTheCountdown)
{
    signIn();
    // The deduplication state is global to the process. The destructor puts it back to false also
    // when an ASSERT leaves the test early, so that no later test runs with it switched on.
    struct Reset
    {
        ~Reset() { TRUtility::setUserTypeWithDedupServerState(false); }
    } reset;
    QLabel *label = tabView()->mBackupTimerDisplay;
    // The first row meets four conditions: a deduplicated account, the signed-in user, the
    // Settings channel and the setting newCDP. Each further row breaks exactly one of them, so
    // that none can be dropped from the check unnoticed.
    const struct
    {
        const char *name;
        bool dedup;
        const char *user;
        const char *channel;
        const char *settingType;
        bool dropped;
    } cases[] = {
        {"delay switched off", true, "alice", "Settings", "newCDP", true},
        {"an account without deduplication", false, "alice", "Settings", "newCDP", false},
        {"another setting", true, "alice", "Settings", "", false},
        {"another account's change", true, "mallory", "Settings", "newCDP", false},
        {"another channel", true, "alice", "Scheduler", "newCDP", false},
    };
    for (const auto &c : cases) {
        TRUtility::setUserTypeWithDedupServerState(c.dedup);
        daemon.send(report(QStringLiteral("updateTimerDetails"), QVariantMap{{QStringLiteral("profile"), KVAppUser::profileName()},
                                                                             {QStringLiteral("UserName"), QStringLiteral("alice")},
                                                                             {QStringLiteral("timerCount"), 5}}));
        ASSERT_TRUE(spinUntil([&] { return !label->isHidden(); }, 5000)) << c.name;
        // Earlier rounds have left a RemoteManage in the list. Emptied here, the wait below ends
        // with this round's report and the label is not looked at too soon.
        handled.clear();
        daemon.send(report(QStringLiteral("RemoteManage"), QVariantMap{{QStringLiteral("profile"), KVAppUser::profileName()},
                                                                       {QStringLiteral("UserName"), QString::fromLatin1(c.user)},
                                                                       {QStringLiteral("ChannelType"), QString::fromLatin1(c.channel)},
                                                                       {QStringLiteral("settingType"), QString::fromLatin1(c.settingType)}}));
        ASSERT_TRUE(spinUntil([&] { return handled.contains(QStringLiteral("RemoteManage")); }, 5000)) << c.name;
        EXPECT_EQ(label->isHidden(), c.dropped) << c.name;
        if (!c.dropped)
            EXPECT_EQ(label->text(), QStringLiteral("Your Backup will start within 5 minutes")) << c.name;
        // The next case starts from a countdown of its own.
        controller->backupViewController()->updateTimerDetails(std::nullopt);
        ASSERT_TRUE(label->isHidden()) << c.name;
    }
}

} // namespace

// A restore the scheduler runs goes on through a sign-out, and its reports
// go to no page then: the restore page lets go of it, so that the next
// sign-in can restore. The shell marks what kind of restore it is from
// its first report.
TEST_F(KVMainControllerTest, AScheduledRestoreThatGoesOnAtSignOutLeavesTheRestorePageAndTheJobList)
{
    signIn();
    RemoteViewController *page = controller->remoteViewController();
    QVariantMap restore = progress(QStringLiteral("alice"), 1, QStringLiteral("30"));
    // These three numbers turn the helper's report into one of a restore that the scheduler
    // started. The page must recognise it from this first report alone: running, an online
    // restore, and not interactive.
    restore.insert(QStringLiteral("operationType"), 2);
    restore.insert(QStringLiteral("operationDetailedType"), 2);
    restore.insert(QStringLiteral("operationStartType"), 1);
    daemon.send(restore);
    ASSERT_TRUE(spinUntil([&] { return page->isRestoreRunning(); }, 5000));
    EXPECT_TRUE(page->isOnlineRestoreRunning());
    EXPECT_FALSE(page->isTrashTreeViewRestoreRunning());
    EXPECT_FALSE(page->isInteractive());
    EXPECT_FALSE(tabView()->mRestoreMiniProgressBox->isHidden());
    // The sign-out learns from this file what is running. Start type 1 marks the restore as the
    // scheduler's, so no question about stopping it may come.
    ASSERT_TRUE(PropertyList::writeFile(env.root.filePath(QStringLiteral("var/lib/kavora/CurrentJobs.plist")),
                                        QVariantMap{{QStringLiteral("alice"),
                                                     QVariantList{QVariantMap{{QStringLiteral("profileName"), QStringLiteral("alice")},
                                                                              {QStringLiteral("operationType"), 2},
                                                                              {QStringLiteral("operationStartType"), 1}}}}}));
    EXPECT_EQ(controller->currentProcess(), QStringList{QStringLiteral("OnlineRestoreOp")});
    // Only the confirmation comes: a scheduled run is not the user's to stop.
    ASSERT_NO_FATAL_FAILURE(signOutConfirming());
    // actionType 3 would ask the daemon to stop a job. No frame of the test so far may carry it; a
    // frame without the field gives an invalid value, which does not equal 3 and passes.
    for (const QVariantMap &frame : daemon.frames())
        EXPECT_NE(frame.value(QStringLiteral("data")).toMap().value(QStringLiteral("actionType")), QVariant(3)) << "nothing is stopped";
    EXPECT_FALSE(page->isRestoreRunning());
    EXPECT_TRUE(tabView()->mRestoreMiniProgressBox->isHidden());

    // It leaves the client's job list with the page: its reports, its
    // end's too, are dropped while nobody is signed in, and a name kept
    // there would stop its next first report from bringing the page up to
    // date after the next sign-in.
    EXPECT_TRUE(controller->currentProcess().isEmpty()) << qPrintable(controller->currentProcess().join(QLatin1Char(',')));
    daemon.send(progress(QStringLiteral("alice"), 6));
    // An ASSERT inside a helper leaves that helper alone. This wrapper makes the test itself stop
    // when the sign-in failed, instead of waiting for reports of an account that is not there.
    ASSERT_NO_FATAL_FAILURE(signInAgain());
    const QString firstReport = QStringLiteral("Adding Job at Client at first message received for operation OnlineRestoreOp");
    // The trace still holds this line from the first sign-in, so the test expects one more and not
    // one. The line is written when a job's name is not yet in the list; a name left over from
    // before the sign-out would suppress it.
    const qsizetype firstReportsBefore = trace().count(firstReport);
    daemon.send(restore);
    ASSERT_TRUE(spinUntil([&] { return page->isRestoreRunning(); }, 5000));
    EXPECT_EQ(controller->currentProcess(), QStringList{QStringLiteral("OnlineRestoreOp")});
    EXPECT_EQ(trace().count(firstReport), firstReportsBefore + 1) << "the next sign-in's first report prepares the page";
}

// The daemon reads the account's notice choices when a schedule runs. The
// close writes them only from a form the daemon has filled, and only when
// the window goes: widgets still at their defaults, or a close she took
// back, leave the stored choices as they are.
TEST_F(KVMainControllerTest, TheNoticeChoicesAreWrittenAtCloseOnlyFromTheDaemonsListAndOnlyWhenTheWindowGoes)
{
    signIn();
    const QString path = SchedulerController::notificationDetailsPath(QStringLiteral("alice"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The stored choices differ from the daemon's list below in the e-mail address alone. The
    // address read back therefore tells whether a close has written the file, while the other
    // three values have to be the same at each check.
    const QVariantMap stored{{QStringLiteral("emailEnableState"), 1},
                             {QStringLiteral("emailIDs"), QStringLiteral("alice@example.com")},
                             {QStringLiteral("desktopNotfnState"), 0},
                             {QStringLiteral("startMissedJobState"), 0}};
    ASSERT_TRUE(PropertyList::writeFile(path, stored));
    const auto expectStored = [&](const QString &address, const char *when) {
        const QVariantMap now = PropertyList::readFile(path).toMap();
        EXPECT_EQ(now.value(QStringLiteral("emailEnableState")).toInt(), 1) << when;
        EXPECT_EQ(now.value(QStringLiteral("emailIDs")).toString(), address) << when;
        EXPECT_EQ(now.value(QStringLiteral("desktopNotfnState")).toInt(), 0) << when;
        EXPECT_EQ(now.value(QStringLiteral("startMissedJobState")).toInt(), 0) << when;
    };

    // No job is recorded yet, so this close is allowed without a question. The form has received
    // no list from the daemon, and its widgets must not be written over the stored choices.
    EXPECT_TRUE(controller->windowShouldClose());
    expectStored(QStringLiteral("alice@example.com"), "a close before the daemon's list");

    KavoraScheduleItem daily;
    daily.setFrequency(KavoraScheduleItem::kDaily);
    daily.setBackupType(KavoraScheduleItem::kOnlineBackup);
    daily.setScheduleTime(QDateTime::currentDateTime().addSecs(3600));
    daily.setSendEmailNotification(true);
    daily.setEmailids(QStringLiteral("bob@example.com"));
    daily.setDisplayDesktopNotification(false);
    daily.setShouldStartMissedScheduleBackup(false);
    daemon.send({{QStringLiteral("type"), QStringLiteral("ScheduleDetails")},
                 {QStringLiteral("data"), QVariantMap{{QStringLiteral("Action"), QStringLiteral("List")},
                                                      {QStringLiteral("Status"), QStringLiteral("Success")},
                                                      {QStringLiteral("Schedules"), QVariantList{KavoraScheduleWire::toWire(daily)}}}}});
    // Turns true once the form has been filled from the daemon's list, which is the condition for
    // a close to write the choices at all.
    ASSERT_TRUE(spinUntil([&] { return controller->schedulerController()->holdsDaemonChoices(); }, 5000));

    // A backup runs: the close question comes, and Cancel keeps the window.
    const QString jobs = env.root.filePath(QStringLiteral("var/lib/kavora/CurrentJobs.plist"));
    ASSERT_TRUE(PropertyList::writeFile(jobs, QVariantMap{{QStringLiteral("alice"),
                                                           QVariantList{QVariantMap{{QStringLiteral("profileName"), KVAppUser::profileName()},
                                                                                    {QStringLiteral("operationType"), 0},
                                                                                    {QStringLiteral("operationStartType"), 0}}}}}));
    QTimer cancel;
    // In the close question the other button is the one that keeps the window, while OK would
    // close it and let the backup go on. The timer repeats, as the question comes up inside the
    // call below.
    QObject::connect(&cancel, &QTimer::timeout, [] {
        if (AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel(); panel && panel->isVisible())
            panel->mOtherButton()->click();
    });
    cancel.start(50);
    // The form holds the daemon's choices now, so a close that wrote them before asking would
    // already have changed the file. The check after it has to find the old address.
    EXPECT_FALSE(controller->windowShouldClose());
    cancel.stop();
    expectStored(QStringLiteral("alice@example.com"), "a close taken back");

    // With the jobs file gone there is nothing to ask about, so this close goes through and the
    // form's choices reach the file.
    ASSERT_TRUE(QFile::remove(jobs));
    EXPECT_TRUE(controller->windowShouldClose());
    expectStored(QStringLiteral("bob@example.com"), "a close after the daemon's list");
}

// The drive of the local backups goes to the daemon once at each sign-in
// and at each choice, on the account's own link once it is up: not into
// the link of the account signed out before, and not both from the queue
// of a link that was down at the choice and again when it came back.
TEST_F(KVMainControllerTest, TheLocalBackupDriveGoesToTheDaemonOnceAtEachSignInAndEachChoice)
{
    const QString stick = env.home() + QStringLiteral("/Stick");
    const QString card = env.home() + QStringLiteral("/Card");
    ASSERT_TRUE(QDir().mkpath(stick));
    ASSERT_TRUE(QDir().mkpath(card));
    // A mount table in the format of Linux's mountinfo under the environment's own root. The root
    // file system and the two folders stand on three different devices, so the application sees
    // Stick and Card as two drives besides the system's.
    env.root.writeFile(QStringLiteral("proc/self/mountinfo"), QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                                             "40 1 8:17 / %1 rw - ext4 /dev/sdb1 rw\n"
                                                                             "41 1 8:33 / %2 rw - ext4 /dev/sdc1 rw\n")
                                                                  .arg(stick, card)
                                                                  .toUtf8());
    // Collects the drives told to one daemon, in their order. A record travels as a ComputerName
    // message whose Action is LocalBackupPath, so type and action are both checked. It carries the
    // drive's folder name, such as Stick, and not its whole path.
    const auto recorded = [](const FakeDaemon &daemon) {
        QStringList drives;
        for (const QVariantMap &frame : daemon.frames()) {
            const QVariantMap data = frame.value(QStringLiteral("data")).toMap();
            if (frame.value(QStringLiteral("type")) == QLatin1String("ComputerName")
                && data.value(QStringLiteral("Action")) == QLatin1String("LocalBackupPath"))
                drives << data.value(QStringLiteral("LocalBackupPath")).toString();
        }
        return drives;
    };
    // A second record would go out before anything sent after it: a
    // request sent now arrives after all the link took so far.
    int markers = 0;
    const auto settled = [&](const FakeDaemon &on) {
        // A new name for each marker, since the daemon's list still holds the earlier ones and a
        // repeated name would be found before the new message arrived.
        const QString marker = QStringLiteral("Marker%1").arg(++markers);
        controller->sendData({{QStringLiteral("type"), marker}, {QStringLiteral("data"), QVariantMap()}});
        ASSERT_TRUE(spinUntil([&] { return on.types().contains(marker); }, 5000)) << qPrintable(on.types().join(QLatin1Char(',')));
    };
    signIn();
    ASSERT_NO_FATAL_FAILURE(settled(daemon));
    // Which of the two drives the page takes first is left open. The test goes by the one chosen
    // and later switches to the other, so it holds either way.
    const QString chosen = controller->localBackupViewController()->destination();
    ASSERT_FALSE(chosen.isEmpty());
    EXPECT_EQ(recorded(daemon), QStringList{QFileInfo(chosen).fileName()}) << "the first sign-in";

    ASSERT_NO_FATAL_FAILURE(signOutConfirming());
    // The same daemon goes on recording, so the records of the first sign-in are counted here and
    // skipped in the comparison. Exactly one may follow for the second sign-in.
    const qsizetype before = recorded(daemon).size();
    ASSERT_NO_FATAL_FAILURE(signInAgain());
    ASSERT_NO_FATAL_FAILURE(settled(daemon));
    EXPECT_EQ(recorded(daemon).mid(before), QStringList{QFileInfo(chosen).fileName()}) << "the sign-in after a sign-out";

    daemon.stop();
    ASSERT_TRUE(spinUntil([&] { return !controller->connected(); }, 5000));
    // Takes the drive that is not in use. Choosing the same one again would be no change, and the
    // record seen at the end could then be the one for the old choice.
    const QString other = chosen == stick ? card : stick;
    ASSERT_TRUE(controller->localBackupViewController()->setDestination(other));
    FakeDaemon restarted(portFile());
    ASSERT_TRUE(restarted.listen());
    ASSERT_TRUE(spinUntil([&] { return controller->connected() && !restarted.frames().isEmpty(); }, 10000));
    ASSERT_NO_FATAL_FAILURE(settled(restarted));
    // This daemon began with an empty list, so one entry with the new drive rules out both the old
    // drive and a second copy of the new one.
    EXPECT_EQ(recorded(restarted), QStringList{QFileInfo(other).fileName()}) << "a choice while the link was down";
}
