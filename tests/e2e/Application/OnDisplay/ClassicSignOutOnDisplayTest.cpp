// A classic backup of an older account that the user started, held by a
// server that takes the connection and never answers, with the application
// in real windows on a virtual display: Disconnect asks before it would
// stop the run, No keeps the account signed in and the run going, and the
// application opened again shows the run on its backup page. Each state is
// photographed from the screen (build/screenshots/classic-signout-*.png).
#include "tests/e2e/Application/OlderServer/RestorePageOlderServerFixture.h"
#include "tests/e2e/Application/OnDisplay/ScreenPhotograph.h"
#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "Kavora/Backup/BackupView.h"
#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/TabView.h"

#include <QLabel>
#include <QTimer>

namespace {

class ClassicDriver : public RestorePageOlderServer
{
protected:
    QVariantList runningJobs() const
    {
        return PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/CurrentJobs.plist"))).toMap().value(kAccount).toList();
    }

    // The signed-in application on the screen, its window at a desktop size.
    bool openOnScreen()
    {
        if (!signInThroughTheForm())
            return false;
        controller->mainWindow()->resize(1180, 760);
        return showActive(controller->mainWindow());
    }
};

} // namespace

TEST_F(ClassicDriver, TheApplicationAsksAtDisconnectForARunningClassicBackupAndShowsItRunningWhenOpenedAgain)
{
    addFile(QStringLiteral("Docs/report.txt"), "the report");
    signInOlder();
    // The run holds at its engine until the stop.
    ASSERT_NO_FATAL_FAILURE(startClassicBackupHeldAtItsEngine());
    ASSERT_EQ(runningJobs().size(), 1);

    ASSERT_TRUE(openOnScreen()) << qPrintable(controller->loginViewController()->view()->mErrorLabel->text());
    // The question, photographed as it stands, answered No.
    QString question;
    QTimer::singleShot(0, [&] {
        AlertPaneWindowController *panel = nullptr;
        if (!spinUntil([&] { return (panel = AlertPaneWindowController::mostRecentPanel()) && panel->isVisible(); }, 10000))
            return;
        if (const QLabel *message = panel->findChild<QLabel *>(QStringLiteral("mMessageString")))
            question = message->text();
        EXPECT_TRUE(photographScreen(controller->mainWindow(), QStringLiteral("classic-signout-1-asked")));
        panel->mCancelButton()->click();
    });
    controller->tabViewController()->view()->mShowLoginPanelBtn->click();
    EXPECT_EQ(question, QStringLiteral("This action will stop the backup / restore operation which is currently in progress. Would you "
                                       "like to proceed?"));
    EXPECT_TRUE(controller->isLoginCompleted()) << "No keeps the account signed in";
    EXPECT_FALSE(controller->mainWindow()->isShowingLoginView());
    EXPECT_EQ(runningJobs().size(), 1) << "the run goes on";

    // Closed and opened again: the daemon tells the new application of the
    // run, whose engine still waits for the server.
    controller.reset();
    ASSERT_TRUE(openOnScreen());
    controller->tabViewController()->displayBackupView();
    BackupViewController *page = controller->backupViewController();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(spinUntil([&] { return page->isRunning(); }, 20000)) << "the backup page shows no running backup";
    EXPECT_FALSE(page->view()->startBackupImmdtly->isEnabled()) << "a second backup could be started beside it";
    EXPECT_TRUE(photographScreen(controller->mainWindow(), QStringLiteral("classic-signout-2-reopened")));
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("Classic backup: Backup"))) << "the run has not ended";

    client.send(QStringLiteral("BackupRestore"), classicRequest("Stop"));
    EXPECT_TRUE(waitForClassicEnd(1).startsWith(QLatin1String("Backup operation cancelled by the user")));
}
