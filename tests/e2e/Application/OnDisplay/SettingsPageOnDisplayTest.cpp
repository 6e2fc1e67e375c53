// The general settings the other programs read, set on the settings page
// of the application in a real window: each is saved in the account's
// entry of the settings file and taken by the program it governs (the
// monitor, on alice's session bus; the daemon at the next backup; the set
// window), both ways, on and off again. The computer-name field takes
// typing only: the clipboard and the selection stay out of it.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "Kavora/Backup/BackupView.h"
#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/Backup/FileSystemController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "tests/e2e/Monitor/MonitorProcess.h"
#include "tests/e2e/Support/NoticeBus.h"
#include "Platform/PropertyList.h"
#include "tests/e2e/Application/OnDisplay/ScreenPhotograph.h"
#include "Kavora/Settings/SettingsGeneralView.h"
#include "Kavora/Settings/SettingsView.h"
#include "Kavora/Settings/SettingsViewController.h"
#include "tests/e2e/Monitor/TrayWatcher.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QJsonArray>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>

#include <sys/stat.h>

namespace {

class SettingsPageOnDisplay : public ApplicationRoadFixture
{
protected:
    void TearDown() override
    {
        stopMonitor(mMonitor);
        controller.reset();
        ApplicationRoadFixture::TearDown();
    }

    // Alice's session bus, which the application (this process) posts its
    // notices on as her desktop session's programs do, and the tray her
    // monitor shows its item in.
    void startSessionBus()
    {
        QString error;
        const QString socket = root.filePath(QStringLiteral("run/user/1000/bus"));
        ASSERT_TRUE(mBus.start(socket, kAliceUid, kAliceUid, &error)) << qPrintable(error);
        mBusAddress = QStringLiteral("unix:path=") + socket;
        ::chmod(QFile::encodeName(root.filePath(QStringLiteral("run/user/1000"))).constData(), 0700);
        ASSERT_TRUE(mTray.start(mBusAddress, &error)) << qPrintable(error);
        qputenv("DBUS_SESSION_BUS_ADDRESS", mBusAddress.toUtf8());
    }

    // Her monitor, offscreen so that its status item is its own on the bus
    // (whose image names the test reads).
    void startMonitor()
    {
        stopMonitor(mMonitor);
        giveTree(home());
        startMonitorAsAlice(mMonitor, root.path(), home(), mBusAddress, QStringLiteral("offscreen"));
        ASSERT_EQ(mMonitor.state(), QProcess::Running);
        ASSERT_TRUE(spinUntil([&] { return !mTray.items().isEmpty() && !mTray.itemState().iconName.isEmpty(); }, 30000));
    }

    bool openApplication()
    {
        controller = std::make_unique<KVMainController>();
        controller->awakeFromNib();
        controller->mainWindow()->resize(900, 720);
        controller->mainWindow()->show();
        return spinUntil([&] { return controller->isLoginCompleted() && controller->connected(); }, 30000);
    }

    SettingsViewController *openSettings()
    {
        const int row = int(controller->tabViewController()->rowTitles().indexOf(QStringLiteral("Settings")));
        controller->tabViewController()->selectRow(row);
        return controller->settingsViewController();
    }

    bool save(SettingsViewController *settings)
    {
        bool answered = false, succeeded = false;
        const auto connection = QObject::connect(settings, &SettingsViewController::saveFinished, [&](bool ok) {
            answered = true;
            succeeded = ok;
        });
        settings->view()->SaveChangesButton->click();
        spinUntil([&] { return answered; }, 20000);
        QObject::disconnect(connection);
        return answered && succeeded;
    }

    void shoot(const QString &name) { EXPECT_TRUE(photographScreen(controller->mainWindow(), name)); }

    QVariantMap storedSettings() const
    {
        return PropertyList::readFile(home() + QStringLiteral("/.config/kavora/Kavora.plist")).toMap().value(kAccount).toMap();
    }

    QString autostartFile() const { return home() + QStringLiteral("/.config/autostart/KavoraMonitor.desktop"); }
    QString monitorTrace() const { return home() + QStringLiteral("/.local/state/kavora/logs/MonitorTrace.log"); }

    // The number of lines of the daemon's traces holding the text.
    int daemonTraceLines(const QString &text) const
    {
        int lines = 0;
        QDirIterator files(root.filePath(QStringLiteral("var/log/kavora")), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            lines += int(QString::fromUtf8(readAll(files.next())).count(text));
        return lines;
    }

    // Whether the set window lists the hidden file of the data folder.
    bool setWindowListsHiddenFile()
    {
        BackupViewController *backup = controller->backupViewController();
        controller->tabViewController()->selectRow(0);
        FileSystemController *tree = backup->fileSystemController();
        tree->setTopLevelPaths({data()});
        backup->view()->changeBackupSetButton->click();
        const bool listed = spinUntil([&] { return tree->indexForPath(data()).isValid(); }, 30000);
        EXPECT_TRUE(listed);
        tree->fetchMore(tree->indexForPath(data()));
        spinUntil([&] { return tree->indexForPath(data() + QStringLiteral("/keep.txt")).isValid(); }, 10000);
        const bool hidden = tree->indexForPath(data() + QStringLiteral("/.hidden-notes")).isValid();
        backup->backupsetWindow()->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        return hidden;
    }

    std::unique_ptr<KVMainController> controller;
    NoticeBus mBus;
    TrayWatcher mTray;
    QProcess mMonitor;
    QString mBusAddress;
};

// On a display with a clipboard and a selection, as a person pastes: the
// shortcut, a middle click and the context menu, which offers no Paste.
// The field keeps the stored name, both texts stay where they were, and a
// typed character goes in.
TEST_F(SettingsPageOnDisplay, TheComputerNameFieldTakesTypingAndNoPaste)
{
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    ASSERT_TRUE(showActive(controller->mainWindow()));
    KVMPCNameTextField *name = openSettings()->generalView()->mpcNameText;
    ASSERT_TRUE(spinUntil([&] { return !name->text().isEmpty(); }, 10000));
    const QString stored = name->text();
    QClipboard *clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard->supportsSelection());
    clipboard->setText(QStringLiteral("Pasted"));
    clipboard->setText(QStringLiteral("Selected"), QClipboard::Selection);
    name->setFocus();
    name->end(false);

    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QApplication::sendEvent(name, &paste);
    const QPointF at(6, name->height() / 2);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, at, name->mapToGlobal(at), Qt::MiddleButton,
                          type == QEvent::MouseButtonPress ? Qt::MiddleButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(name, &click);
    }
    QApplication::processEvents();
    EXPECT_EQ(name->text(), stored);
    EXPECT_EQ(clipboard->text(), QStringLiteral("Pasted"));
    EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("Selected"));

    QContextMenuEvent menuAsked(QContextMenuEvent::Mouse, at.toPoint(), name->mapToGlobal(at.toPoint()));
    QApplication::sendEvent(name, &menuAsked);
    QMenu *menu = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }, 5000));
    QStringList entries;
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            entries << action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
    shoot(QStringLiteral("settings-computer-name-menu"));
    EXPECT_FALSE(entries.contains(QStringLiteral("Paste"))) << qPrintable(entries.join(u','));
    EXPECT_TRUE(entries.contains(QStringLiteral("Copy"))) << qPrintable(entries.join(u','));
    menu->close();

    typeText(QStringLiteral("2"), name);
    EXPECT_EQ(name->text(), stored + QLatin1Char('2'));
    EXPECT_EQ(clipboard->text(), QStringLiteral("Pasted"));
}

TEST_F(SettingsPageOnDisplay, EachGeneralSettingIsSavedAndTakenByTheProgramItGoverns)
{
    addFile(QStringLiteral("keep.txt"), "kept");
    addFile(QStringLiteral(".hidden-notes"), "hidden");
    signIn();
    ASSERT_NO_FATAL_FAILURE(startSessionBus());
    startDaemon();
    ASSERT_TRUE(openApplication());
    ASSERT_NO_FATAL_FAILURE(startMonitor());
    SettingsViewController *settings = openSettings();
    SettingsGeneralView *general = settings->generalView();

    // What each program makes of a setting, read from the program itself.
    struct Row
    {
        const char *control;
        const char *key;
        bool absent; // the control's state when the file has no value
        std::function<bool(bool on)> taken;
    };
    int backups = 0;
    const auto backUp = [&] {
        giveTree(home());
        const int before = daemonTraceLines(QStringLiteral("Engines at once:"));
        controller->tabViewController()->selectRow(0);
        controller->backupViewController()->view()->startBackupImmdtly->click();
        ++backups;
        return spinUntil([&] { return daemonTraceLines(QStringLiteral("Engines at once:")) > before; }, 90000);
    };
    const Row rows[] = {
        {"launchMonitorOnStartup", "launchOnStartup", true,
         [&](bool on) { return spinUntil([&] { return QFile::exists(autostartFile()) == on; }, 20000); }},
        {"monochromeMenuIconButton", "MonochromeMenuIcon", false,
         [&](bool on) {
             return spinUntil([&] { return mTray.itemState().iconName.endsWith(QLatin1String("-symbolic")) == on; }, 20000);
         }},
        {"showHiddenFilesButtonForStova", "ShowHiddenFilesKey ", false, [&](bool on) { return setWindowListsHiddenFile() == on; }},
        {"uploadMultipleFileChunksBtn", "UploadMultipleFileChunksKey", true,
         [&](bool on) {
             const QString line = QStringLiteral("Engines at once: %1 (multiple file chunks %2)").arg(on ? 4 : 2).arg(on ? "on" : "off");
             const int before = daemonTraceLines(line);
             return backUp() && daemonTraceLines(line) > before;
         }},
        // The monitor looks for a newer version a few seconds after it
        // starts, and daily; started again, it looks, unless told not to.
        {"mEnableSoftwareUpdateCheckBox", "AutoUpdate", true,
         [&](bool on) {
             QFile::remove(home() + QStringLiteral("/.local/share/kavora/updatedate.xml"));
             const qsizetype before = QString::fromUtf8(readAll(monitorTrace())).count(QStringLiteral("Start of checkforupdatewithscript"));
             startMonitor();
             const auto looked = [&] {
                 return QString::fromUtf8(readAll(monitorTrace())).count(QStringLiteral("Start of checkforupdatewithscript")) > before;
             };
             if (on)
                 return spinUntil(looked, 20000);
             spinUntil([] { return false; }, 9000);
             return !looked();
         }},
    };

    // Shown with the values of an untouched file, in one column with the
    // others; then each turned over, saved, and turned back.
    for (const Row &row : rows) {
        auto *box = general->findChild<QCheckBox *>(QLatin1String(row.control));
        ASSERT_TRUE(box) << row.control;
        EXPECT_TRUE(box->isVisible()) << row.control;
        EXPECT_EQ(box->isChecked(), row.absent) << row.control;
        EXPECT_EQ(box->geometry().left(), general->wakeupFromSleepCheckboxBtn->geometry().left()) << row.control;
    }
    shoot(QStringLiteral("settings-general-tab"));
    for (const bool turned : {true, false}) {
        for (const Row &row : rows)
            general->findChild<QCheckBox *>(QLatin1String(row.control))->setChecked(turned != row.absent);
        EXPECT_TRUE(settings->isDirtyWindow());
        ASSERT_TRUE(save(settings)) << qPrintable(settings->view()->mMessageLabel->text());
        if (turned)
            shoot(QStringLiteral("settings-general-tab-turned"));
        const QVariantMap stored = storedSettings();
        for (const Row &row : rows) {
            const bool on = turned != row.absent;
            EXPECT_EQ(stored.value(QLatin1String(row.key)).toBool(), on) << row.key;
            EXPECT_TRUE(row.taken(on)) << row.key << (on ? " on" : " off");
            openSettings();
        }
        // Read back by the page too, from the file.
        settings->loadSettings();
        for (const Row &row : rows)
            EXPECT_EQ(general->findChild<QCheckBox *>(QLatin1String(row.control))->isChecked(), turned != row.absent) << row.control;
    }
    EXPECT_EQ(backups, 2);
}

class SettingsPageOnDisplayDeduplicated : public SettingsPageOnDisplay
{
protected:
    void configureAccount(QJsonObject &account) override { account.insert(QStringLiteral("dedup"), true); }
};

// The dashboard's delayed start of continuous backup, which the daemon
// stores in the settings file: the page shows continuous backup switched
// on with the delay row, the request is spent, and the save has the daemon
// keep continuous backup on.
TEST_F(SettingsPageOnDisplayDeduplicated, TheDashboardsDelayedStartTurnsContinuousBackupOnOnce)
{
    addFile(QStringLiteral("keep.txt"), "kept");
    signIn();
    makeAccountDeduplicating();
    makeThisComputerTheAccountsDevice();
    const QString settingsFile = home() + QStringLiteral("/.config/kavora/Kavora.plist");
    QVariantMap all = PropertyList::readFile(settingsFile).toMap();
    QVariantMap mine = all.value(kAccount).toMap();
    mine.insert(QStringLiteral("StartBackupTimer"), true);
    mine.insert(QStringLiteral("StartBackupTimerTextFieldValue"), 30);
    all.insert(kAccount, mine);
    QDir().mkpath(QFileInfo(settingsFile).path());
    ASSERT_TRUE(PropertyList::writeFile(settingsFile, all));
    startDaemon();
    ASSERT_TRUE(openApplication());
    SettingsViewController *settings = openSettings();
    SettingsGeneralView *general = settings->generalView();
    // The daemon's answer about continuous backup (off) leaves the request shown.
    spinUntil([] { return false; }, 1500);
    EXPECT_TRUE(general->cdpCheckboxBtn->isChecked());
    EXPECT_TRUE(general->mStartBackupTimer->isVisible());
    EXPECT_TRUE(general->mStartBackupTimer->isEnabled());
    EXPECT_EQ(general->startBackupTimerStepper->value(), 15);
    EXPECT_EQ(general->startBackupTimerStepper->minimum(), 15);
    EXPECT_EQ(general->startBackupTimerStepper->maximum(), 60);
    EXPECT_TRUE(settings->isDirtyWindow());
    EXPECT_FALSE(storedSettings().value(QStringLiteral("StartBackupTimer")).toBool()) << "the request is spent";
    shoot(QStringLiteral("settings-general-tab-delayed-start"));
    ASSERT_TRUE(save(settings)) << qPrintable(settings->view()->mMessageLabel->text());

    // The daemon keeps it: a page made afresh asks and shows it on.
    const QVariantMap continuous =
        PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"))).toMap().value(kAccount).toMap();
    settings->loadSettings();
    ASSERT_TRUE(spinUntil([&] { return general->cdpCheckboxBtn->isChecked() && !settings->isDirtyWindow(); }, 10000))
        << qPrintable(PropertyList::toXml(continuous));
    // Not again: the spent request leaves a switch turned off alone.
    general->cdpCheckboxBtn->setChecked(false);
    ASSERT_TRUE(save(settings));
    settings->loadSettings();
    spinUntil([] { return false; }, 1500);
    EXPECT_FALSE(general->cdpCheckboxBtn->isChecked());
}

} // namespace
