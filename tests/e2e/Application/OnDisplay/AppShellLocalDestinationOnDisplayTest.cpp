// The local backup's destination as the main controller keeps it, in a
// real window with the real daemon: signed in with no drive attached, the
// page asks for a destination; a drive plugged in meanwhile becomes the
// destination offered, and a drive holding a path of the online set has
// the daemon measure that set again. Signing in again keeps the drive,
// shown as ejected while it is away. A destination ejected while signed in
// stays in the menu, chosen and marked as not connected, until it comes back
// or another drive is chosen. Each state photographed
// (build/screenshots/local-destination-*.png).
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Backup/DedupBackupContainerView.h"
#include "Kavora/Backup/DedupBackupContainerViewController.h"
#include "Kavora/LocalBackup/LocalBackupView.h"
#include "Kavora/LocalBackup/LocalBackupViewController.h"
#include "Kavora/Shell/KVLocalDestination.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Platform/PropertyList.h"
#include "tests/e2e/Application/OnDisplay/ScreenPhotograph.h"
#include "tests/e2e/LocalBackup/AttachedDrive.h"

#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>


namespace {

class AppShell : public ApplicationRoadFixture
{
protected:
    void TearDown() override
    {
        controller.reset();
        for (AttachedDrive &drive : drives)
            drive.detach();
        ApplicationRoadFixture::TearDown();
    }

    // A disk (a loop-mounted image whose top folder is alice's) at
    // media/<name> of the test tree; its path, or "" where none mounts.
    QString plugIn(int slot, const char *name)
    {
        const QString folder = root.filePath(QStringLiteral("media/") + QLatin1String(name));
        return drives[slot].plugImage(root.filePath(QLatin1String(name) + QStringLiteral(".img")), folder) ? folder : QString();
    }

    void shoot(const QString &name) { EXPECT_TRUE(photographScreen(controller->mainWindow(), QStringLiteral("local-destination-") + name)); }

    // Signed in with the daemon, on the local backup page.
    void openLocalPage()
    {
        controller = std::make_unique<KVMainController>();
        ASSERT_TRUE(signInThroughTheForm(*controller));
        controller->mainWindow()->resize(900, 640);
        controller->mainWindow()->show();
        controller->tabViewController()->selectRow(0);
        controller->backupContainer()->view()->localBackupTypeChangeBtn->click();
    }

    QString accountFile(const char *key) const { return KVAppUser::homePath(QLatin1String(key), {kAccount}); }
    QString recorded() const
    {
        QFile file(accountFile("DestinationDrivePath"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }
    QString appTrace() const { return QString::fromUtf8(readAll(home() + QStringLiteral("/.local/state/kavora/logs/AppInterfaceTrace.log"))); }
    QString offered() const { return controller->localBackupViewController()->view()->mVolumes->currentData().toString(); }
    // This computer's entry for the account in the daemon's multiple-computer file.
    QVariantMap computerEntry() const
    {
        return PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/MultiplePCState.plist"))).toMap().value(kAccount).toMap();
    }
    QString offeredText() const { return controller->localBackupViewController()->view()->mVolumes->currentText(); }
    // How many menu entries lead to the folder.
    int entriesFor(const QString &volume) const
    {
        const QComboBox *menu = controller->localBackupViewController()->view()->mVolumes;
        int found = 0;
        for (int i = 0; i < menu->count(); ++i)
            found += menu->itemData(i).toString() == volume ? 1 : 0;
        return found;
    }

    std::unique_ptr<KVMainController> controller;
    AttachedDrive drives[2];
};

TEST_F(AppShell, ADrivePluggedInWhileSignedInIsOfferedChosenAtTheNextSignInAndKeptWhenAway)
{
    signIn();
    startDaemon();
    ASSERT_NO_FATAL_FAILURE(openLocalPage());
    EXPECT_TRUE(recorded().isEmpty()) << "no drive to choose at sign-in, and never the computer's own disk";
    EXPECT_TRUE(offered().isEmpty());
    shoot(QStringLiteral("none"));

    // The online set names a folder on the drive about to come.
    const QString volume = root.filePath(QStringLiteral("media/Stick"));
    const QString onDrive = volume + QStringLiteral("/Photos");
    QStringList online = PropertyList::readFile(accountFile("BackupsetPath")).toStringList();
    online << onDrive;
    ASSERT_TRUE(PropertyList::writeFile(accountFile("BackupsetPath"), online));
    ASSERT_EQ(plugIn(0, "Stick"), volume) << "a drive cannot be mounted here";

    // Plugged in, it is offered, not taken.
    QComboBox *volumes = controller->localBackupViewController()->view()->mVolumes;
    ASSERT_TRUE(spinUntil([&] { return volumes->findData(volume) >= 0; }, 10000));
    EXPECT_TRUE(spinUntil([&] {
        return appTrace().contains(QStringLiteral("Volume mounted = %1 Path (part of online Backup set) =%2").arg(volume, onDrive));
    }, 5000)) << qPrintable(appTrace());
    EXPECT_FALSE(appTrace().contains(QLatin1String("part of Local Backup set"))) << "the local set holds nothing on the drive";
    EXPECT_TRUE(recorded().isEmpty()) << "a drive plugged in is not taken by itself";
    shoot(QStringLiteral("plugged-in"));

    // The next sign-in of an account without a destination chooses it.
    controller.reset();
    ASSERT_NO_FATAL_FAILURE(openLocalPage());
    ASSERT_TRUE(spinUntil([&] { return recorded() == volume && offered() == volume; }, 10000))
        << qPrintable(recorded()) << " / " << qPrintable(offered());
    EXPECT_TRUE(QFile::exists(accountFile("DestinationDrivePermissionCheck"))) << "the drive can be written";
    shoot(QStringLiteral("chosen"));

    // Away at the next sign-in, the drive stays the destination.
    controller.reset();
    drives[0].detach();
    ASSERT_NO_FATAL_FAILURE(openLocalPage());
    EXPECT_EQ(recorded(), volume);
    EXPECT_EQ(offered(), volume) << "the ejected destination is still the one chosen";
    EXPECT_TRUE(offeredText().contains(QLatin1String("not connected"))) << qPrintable(offeredText());
    EXPECT_TRUE(appTrace().contains(QStringLiteral("Local backup destination at sign-in: %1 (ejected)").arg(volume)));
    shoot(QStringLiteral("ejected"));
}

// A second drive plugged in does not take the place of the one chosen.
TEST_F(AppShell, ASecondDriveDoesNotReplaceTheChosenDestination)
{
    const QString first = plugIn(0, "First");
    ASSERT_FALSE(first.isEmpty()) << "a drive cannot be mounted here";
    signIn();
    startDaemon();
    ASSERT_NO_FATAL_FAILURE(openLocalPage());
    EXPECT_EQ(recorded(), first) << "the drive attached at sign-in is chosen";
    const QString second = plugIn(1, "Second");
    ASSERT_FALSE(second.isEmpty());
    LocalBackupView *view = controller->localBackupViewController()->view();
    ASSERT_TRUE(spinUntil([&] { return view->mVolumes->findData(second) >= 0; }, 10000)) << "the new drive is offered";
    EXPECT_EQ(recorded(), first);
    EXPECT_EQ(offered(), first);
    shoot(QStringLiteral("second-drive"));
}

// The chosen drive ejected while signed in stays in the menu, still chosen
// and marked as not connected; plugged in again it is listed as any drive
// and the page measures it again; another drive coming and going leaves the
// kept entry alone; choosing another drive takes the kept entry away.
TEST_F(AppShell, AnEjectedDestinationStaysMarkedUntilItComesBackOrAnotherIsChosen)
{
    const QString holiday = plugIn(0, "Holiday");
    ASSERT_FALSE(holiday.isEmpty()) << "a drive cannot be mounted here";
    signIn();
    startDaemon();
    ASSERT_NO_FATAL_FAILURE(openLocalPage());
    ASSERT_EQ(recorded(), holiday);
    LocalBackupViewController *page = controller->localBackupViewController();
    QLabel *space = page->view()->mSpaceLabel;
    ASSERT_TRUE(spinUntil([&] { return offered() == holiday; }, 10000));
    EXPECT_FALSE(offeredText().contains(QLatin1String("not connected"))) << qPrintable(offeredText());
    // The daemon records the drive in this computer's entry for the account.
    EXPECT_TRUE(spinUntil([&] { return computerEntry().value(QStringLiteral("LocalBackupPath")).toString() == QLatin1String("Holiday"); }, 10000))
        << qPrintable(appTrace());
    EXPECT_FALSE(computerEntry().value(QStringLiteral("MultipleMacFolderName")).toString().isEmpty());

    const auto ejected = [&] { return offered() == holiday && offeredText().contains(QLatin1String("not connected")); };
    drives[0].detach();
    ASSERT_TRUE(spinUntil(ejected, 10000)) << qPrintable(offeredText());
    EXPECT_EQ(entriesFor(holiday), 1);
    EXPECT_EQ(page->mLastUnmountedDevice(), holiday);
    EXPECT_EQ(recorded(), holiday) << "the destination stays recorded while away";
    EXPECT_TRUE(spinUntil([&] { return space->text().endsWith(QLatin1String("is not attached")); }, 10000)) << qPrintable(space->text());
    shoot(QStringLiteral("kept-ejected"));

    ASSERT_EQ(plugIn(0, "Holiday"), holiday);
    ASSERT_TRUE(spinUntil([&] { return offered() == holiday && !offeredText().contains(QLatin1String("not connected")); }, 10000))
        << qPrintable(offeredText());
    EXPECT_EQ(entriesFor(holiday), 1) << "the drive back is listed once";
    EXPECT_TRUE(page->mLastUnmountedDevice().isEmpty());
    EXPECT_TRUE(spinUntil([&] { return !space->text().endsWith(QLatin1String("is not attached")); }, 10000)) << qPrintable(space->text());
    shoot(QStringLiteral("back"));

    // Away again; another drive comes and goes: the kept entry stays.
    drives[0].detach();
    ASSERT_TRUE(spinUntil(ejected, 10000));
    const QString other = plugIn(1, "Other");
    ASSERT_FALSE(other.isEmpty());
    QComboBox *volumes = page->view()->mVolumes;
    ASSERT_TRUE(spinUntil([&] { return volumes->findData(other) >= 0; }, 10000));
    drives[1].detach();
    ASSERT_TRUE(spinUntil([&] { return volumes->findData(other) < 0; }, 10000));
    EXPECT_TRUE(ejected()) << qPrintable(offeredText());
    EXPECT_EQ(page->mLastUnmountedDevice(), holiday);

    // The other drive chosen: the ejected one leaves the menu.
    ASSERT_EQ(plugIn(1, "Other"), other);
    ASSERT_TRUE(spinUntil([&] { return volumes->findData(other) >= 0; }, 10000));
    const int row = volumes->findData(other);
    volumes->setCurrentIndex(row);
    emit volumes->activated(row);
    ASSERT_TRUE(spinUntil([&] { return recorded() == other && offered() == other; }, 10000)) << qPrintable(page->view()->mMessageLabel->text());
    EXPECT_EQ(entriesFor(holiday), 0) << "the ejected destination left the menu";
    EXPECT_TRUE(page->mLastUnmountedDevice().isEmpty());
    EXPECT_TRUE(spinUntil([&] { return computerEntry().value(QStringLiteral("LocalBackupPath")).toString() == QLatin1String("Other"); }, 10000));
    shoot(QStringLiteral("another-chosen"));
}

} // namespace
