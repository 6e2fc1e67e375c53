// The backup page's line naming the account's folder this computer backs
// up into, in a real window with the real daemon: it shows the daemon's
// name, Change edits it in place, Escape leaves it, Return has the daemon
// keep the new one, and the next backup goes to that folder.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "Kavora/Backup/BackupLocationLine.h"
#include "Kavora/Backup/BackupView.h"
#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Platform/PropertyList.h"
#include "tests/e2e/Application/OnDisplay/ScreenPhotograph.h"
#include "Kavora/Settings/SettingsGeneralView.h"
#include "Kavora/Settings/SettingsViewController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

class BackupPage : public ApplicationRoadFixture
{
protected:
    void TearDown() override
    {
        controller.reset();
        ApplicationRoadFixture::TearDown();
    }

    void shoot(const QString &name) { EXPECT_TRUE(photographScreen(controller->mainWindow(), name)); }

    static void press(Qt::Key key, QWidget *to)
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(to, &down);
    }

    std::unique_ptr<KVMainController> controller;
    QList<QVariantMap> routed;
};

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
    EXPECT_EQ(QApplication::focusWidget(), line->mBackupLocationTextField);
    line->mBackupLocationTextField->setText(QStringLiteral("Never kept"));
    press(Qt::Key_Escape, line->mBackupLocationTextField);
    EXPECT_FALSE(line->mBackupLocationTextField->isVisible());
    EXPECT_EQ(line->mBackupLocationNameLabel->text(), first);

    // Return keeps the new name, as cleaned by the daemon.
    line->mBackupLocationButton->click();
    line->mBackupLocationTextField->setText(QStringLiteral("Studio PC/.."));
    shoot(QStringLiteral("backup-page-location-editing"));
    press(Qt::Key_Return, line->mBackupLocationTextField);
    ASSERT_TRUE(spinUntil([&] { return line->mBackupLocationNameLabel->text() == QLatin1String("StudioPC"); }, 10000))
        << qPrintable(line->mBackupLocationNameLabel->text()) << " / " << qPrintable(line->mBackupLocationFailure->text());
    EXPECT_FALSE(line->mBackupLocationTextField->isVisible());
    shoot(QStringLiteral("backup-page-location-changed"));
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
    ASSERT_TRUE(spinUntil([&] { return controller->backupViewController()->mBackupRunning() || finished(); }, 30000));
    if (!finished())
        EXPECT_FALSE(line->mBackupLocationButton->isEnabled()) << "the folder of a running backup stays";
    ASSERT_TRUE(spinUntil(finished, 90000));
    EXPECT_TRUE(storedCopy(QStringLiteral("/keep.txt")).contains(QStringLiteral("/StudioPC/"))) << qPrintable(storedCopy(QStringLiteral("/keep.txt")));
    EXPECT_TRUE(spinUntil([&] { return line->mBackupLocationButton->isEnabled(); }, 10000));
}

} // namespace
