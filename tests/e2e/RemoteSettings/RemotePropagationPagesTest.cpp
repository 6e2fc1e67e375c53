// The application's side of the dashboard's changes: with the real daemon
// and the application signed in, a "RemoteManage" report of the daemon
// reloads the part of the window it names, and an administrator's lock
// makes the locked controls read-only.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "CommonSources/SettingsPanes/NetworkView.h"
#include "CommonSources/SettingsPanes/NetworkViewController.h"
#include "Platform/PropertyList.h"
#include "Kavora/Scheduler/SchedulerController.h"
#include "Kavora/Settings/SettingsGeneralView.h"
#include "Kavora/Settings/SettingsViewController.h"
#include "tests/Support/SpinUntil.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace {

// Drives a real application controller against the running daemon and checks how its window
// follows "RemoteManage" reports. Each test signs in and starts the daemon before it opens the
// application, then writes a property list under the fixture's root and passes the matching report
// to the controller. The report names only the part that changed, so the file has to be written
// first. Results are polled with spinUntil, since the window may need the event loop to run before
// it shows them.
class RemotePropagation : public ApplicationRoadFixture
{
protected:
    void TearDown() override
    {
        // The controller goes before the base class tears its side down. Left to the member's
        // destructor, it would outlive that teardown, because the fixture object is destroyed only
        // after TearDown.
        controller.reset();
        ApplicationRoadFixture::TearDown();
    }

    // Returns false when login and daemon connection are not both reached within the limit, so
    // callers assert on it before they touch the window.
    bool openApplication()
    {
        controller = std::make_unique<KVMainController>();
        controller->awakeFromNib();
        controller->mainWindow()->show();
        return spinUntil([&] { return controller->isLoginCompleted() && controller->connected(); }, 30000);
    }

    NetworkView *openNetworkPane()
    {
        // Looked up by title, so the order of the rows does not matter here.
        const int row = int(controller->tabViewController()->rowTitles().indexOf(QStringLiteral("Settings")));
        controller->tabViewController()->selectRow(row);
        // Shown by its tab button, as a person shows the section.
        if (auto *tab = controller->settingsViewController()->view()->findChild<QPushButton *>(QStringLiteral("throttleTabButton")))
            tab->click();
        // The view still belongs to the controller; the pointer must not be used once the
        // controller is reset.
        return controller->settingsViewController()->networkViewController()->view();
    }

    // What the daemon reports after it applied a change.
    void report(const QVariantMap &details)
    {
        // Calls the controller's message handler directly, so the test decides when the report
        // arrives, after its file is in place.
        controller->didReceiveIPCMessage({QStringLiteral("RemoteManage"), details});
    }

    // The daemon's own files, as its store writes them after a change.
    void storeThrottle(int percent)
    {
        // Reads, changes and rewrites the whole file, so other accounts and the account's other
        // keys survive. With 40, only the throttle flag (false) and the percentage (40) of this
        // account are replaced.
        const QString path = root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"));
        QVariantMap all = PropertyList::readFile(path).toMap();
        QVariantMap entry = all.value(kAccount).toMap();
        entry.insert(QStringLiteral("EnableBandwidthThrottleKey"), false);
        entry.insert(QStringLiteral("BandwidthThrottleKey"), percent);
        all.insert(kAccount, entry);
        ASSERT_TRUE(PropertyList::writeFile(path, all));
    }

    // Null until openApplication() runs; the other helpers dereference it unchecked.
    std::unique_ptr<KVMainController> controller;
};

TEST_F(RemotePropagation, TheSettingsPageShowsTheDashboardsChangeAndTheAdministratorsLockAfterTheReport)
{
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    NetworkView *pane = openNetworkPane();
    // Waiting for the starting value first makes the later "40 %" proof of a change.
    ASSERT_TRUE(spinUntil([&] { return pane->bandwidthThrottingValue->text() == QLatin1String("100 %"); }, 10000));

    storeThrottle(40);
    // Carries no percentage: the 40 has to come from what was stored.
    report({{QStringLiteral("ChannelType"), QStringLiteral("Settings")}, {QStringLiteral("UserName"), kAccount},
            {QStringLiteral("profile"), kProfile}});
    EXPECT_TRUE(spinUntil([&] { return pane->bandwidthThrottingValue->text() == QLatin1String("40 %"); }, 10000))
        << qPrintable(pane->bandwidthThrottingValue->text());
    // Establishes that the slider is usable before the lock, so its disabling below can be put
    // down to the lock.
    EXPECT_TRUE(pane->bandwidthThrottingSlider->isEnabled());

    ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/acc/LockDetails.plist")),
                                        QVariantMap{{QStringLiteral("chk_autopause"), 1}, {QStringLiteral("chk_wake"), 1}}));
    report({{QStringLiteral("ChannelType"), QStringLiteral("UpdateLockDetails")}, {QStringLiteral("UserName"), kAccount},
            {QStringLiteral("profile"), kProfile}, {QStringLiteral("tabType"), QStringLiteral("AllTabs")}});
    // Only the slider is polled; the checks after it expect the other locked controls to have
    // changed by the same moment.
    EXPECT_TRUE(spinUntil([&] { return !pane->bandwidthThrottingSlider->isEnabled(); }, 10000));
    EXPECT_FALSE(pane->mEnableAutopauseCheckbox->isEnabled());
    EXPECT_FALSE(controller->settingsViewController()->generalView()->wakeupFromSleepCheckboxBtn->isEnabled())
        << "a general setting the administrator locked";
    // isHidden() reflects the icon's own state, whether or not its parents are on screen.
    EXPECT_FALSE(pane->bandwidthLockIcon->isHidden());
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("settings-bandwidth-locked-by-administrator")));
}

TEST_F(RemotePropagation, TheAdministratorsLockOfTheOnlineScheduleLeavesTheSchedulerPageUnsaveable)
{
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    controller->tabViewController()->selectRow(int(controller->tabViewController()->rowTitles().indexOf(QStringLiteral("Scheduler"))));
    SchedulerController *scheduler = controller->schedulerController();
    // Saving must be possible first, or the locked check could pass on a page that had not
    // finished loading.
    ASSERT_TRUE(spinUntil([&] { return scheduler->view()->SaveChangesButton->isEnabled(); }, 10000));

    ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/acc/LockDetails.plist")),
                                        QVariantMap{{QStringLiteral("freqDB"), 1}}));
    report({{QStringLiteral("ChannelType"), QStringLiteral("UpdateLockDetails")}, {QStringLiteral("UserName"), kAccount},
            {QStringLiteral("profile"), kProfile}, {QStringLiteral("tabType"), QStringLiteral("sch")}});
    // Both the controller's state and the button must agree, in one poll.
    EXPECT_TRUE(spinUntil([&] { return scheduler->isLocked() && !scheduler->view()->SaveChangesButton->isEnabled(); }, 10000));
    EXPECT_FALSE(scheduler->view()->SaveChangesButton->toolTip().isEmpty());
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("scheduler-locked-by-administrator")));

    // Unlocked again, the page saves again.
    ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/acc/LockDetails.plist")), QVariantMap()));
    // The lock was reported for "sch" alone; the release goes out as "AllTabs", which must reach
    // the scheduler too.
    report({{QStringLiteral("ChannelType"), QStringLiteral("UpdateLockDetails")}, {QStringLiteral("UserName"), kAccount},
            {QStringLiteral("profile"), kProfile}, {QStringLiteral("tabType"), QStringLiteral("AllTabs")}});
    EXPECT_TRUE(spinUntil([&] { return !scheduler->isLocked() && scheduler->view()->SaveChangesButton->isEnabled(); }, 10000));
}

} // namespace
