// A new user's first session with the application, the real daemon and the
// stand-ins, with the keyboard only: sign in, choose a folder, save it with
// Return, back up and read the summary, disconnect, sign in again, back up
// again and read the second summary. Each step leaves a screenshot named
// walk-*.png in the build folder's screenshots.
#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "Kavora/Backup/BackupView.h"
#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/Backup/BackupsetViewController.h"
#include "tests/e2e/Support/ExistingFilesQuestion.h"
#include "Kavora/Backup/FileSystemController.h"
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/LoginViewController.h"
#include "tests/Support/SpinUntil.h"
#include "Platform/PropertyList.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "tests/e2e/Support/RestoreTreeOpening.h"
#include "Kavora/Restore/RestoreView.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Shell/TabView.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>

namespace {

class NewUserWalk : public ApplicationRoadFixture
{
protected:
    void TearDown() override
    {
        controller.reset();
        ApplicationRoadFixture::TearDown();
    }

    KVMainWindow *window() const { return controller->mainWindow(); }
    LoginView *form() const { return controller->loginViewController()->view(); }
    BackupViewController *page() const { return controller->backupViewController(); }

    // Tab until the keyboard is on the widget (a person reads where it is).
    static bool tabTo(QWidget *target)
    {
        for (int presses = 0; presses < 40; ++presses) {
            if (QApplication::focusWidget() == target)
                return true;
            pressKey(Qt::Key_Tab);
        }
        return QApplication::focusWidget() == target;
    }

    bool signedIn() const { return controller->isLoginCompleted() && controller->connected(); }

    // Backs up from the page's Backup Now with the keyboard; returns the
    // summary once it is shown.
    QDialog *backUp(const QString &runningShot)
    {
        if (!tabTo(page()->view()->startBackupImmdtly))
            return nullptr;
        pressKey(Qt::Key_Space);
        if (!spinUntil([&] { return page()->mBackupRunning() || page()->summaryPanel()->isVisible(); }, 30000))
            return nullptr;
        // Looked at while the run is on, the keyboard is on the page; a small
        // set's run on a loaded machine may have ended before this look, and
        // its summary, a window of its own, may have taken the keyboard.
        QWidget *focus = QApplication::focusWidget();
        QDialog *summary = page()->summaryPanel();
        EXPECT_TRUE(page()->view()->isAncestorOf(focus)
                    || (summary->isVisible() && (focus == summary || summary->isAncestorOf(focus))))
            << "the keyboard stays on the page, not on " << (focus ? qPrintable(focus->objectName()) : "nothing");
        saveScreenshot(window(), runningShot);
        if (!spinUntil([&] { return page()->summaryPanel()->isVisible(); }, 90000))
            return nullptr;
        return page()->summaryPanel();
    }

    std::unique_ptr<KVMainController> controller;
};

TEST_F(NewUserWalk, ANewUsersFirstSessionWithTheKeyboardOnly)
{
    addFile(QStringLiteral("Docs/letter.txt"), QByteArray(3000, 'l'));
    addFile(QStringLiteral("Docs/photo.jpg"), QByteArray(9000, 'p'));
    // Left out by the rules: two hidden files and a folder the settings
    // exclude (it counts once, whatever it holds).
    addFile(QStringLiteral("Docs/.lock"), "left out");
    addFile(QStringLiteral(".notes.swp"), "left out");
    addFile(QStringLiteral("Build/a.o"), QByteArray(500, 'o'));
    addFile(QStringLiteral("Build/b.o"), QByteArray(500, 'o'));
    QDir().mkpath(home() + QStringLiteral("/Projects")); // not chosen
    signIn();
    const QString settings = home() + QStringLiteral("/.config/kavora/Kavora.plist");
    QVariantMap defaults = PropertyList::readFile(settings).toMap();
    QVariantMap account = defaults.value(kAccount).toMap();
    account.insert(QStringLiteral("User specified Exclusion"), QVariantMap{{data() + QStringLiteral("/Build"), true}});
    defaults.insert(kAccount, account);
    QDir().mkpath(QFileInfo(settings).path());
    ASSERT_TRUE(PropertyList::writeFile(settings, defaults));
    // A new user: no remembered sign-in and nothing chosen yet.
    QFile::remove(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist"));
    QFile::remove(home() + QStringLiteral("/.local/share/kavora/acc/Backupset.plist"));
    QFile::remove(home() + QStringLiteral("/.local/share/kavora/acc/BackupsetSize.plist"));
    giveTree(home());
    startDaemon();

    controller = std::make_unique<KVMainController>();
    controller->awakeFromNib();
    window()->resize(1100, 720);
    ASSERT_TRUE(showActive(window()));
    ASSERT_EQ(QApplication::focusWidget(), form()->mUsernameField) << "the keyboard starts in the name field";
    saveScreenshot(window(), QStringLiteral("walk-01-sign-in"));

    // Sign in: name, Tab, password, Return.
    typeText(kAccount);
    pressKey(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), form()->mPasswordField);
    typeText(QStringLiteral("pw1"));
    saveScreenshot(window(), QStringLiteral("walk-02-typed"));
    pressKey(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000)) << qPrintable(form()->mErrorLabel->text());
    QLabel *empty = page()->view()->findChild<QLabel *>(QStringLiteral("mDefaultLabel"));
    ASSERT_TRUE(spinUntil([&] { return empty->isVisible(); }, 5000)) << "the page says what to do first";
    ASSERT_EQ(QApplication::focusWidget(), page()->view()->changeBackupSetButton) << "the keyboard is on Change...";
    saveScreenshot(window(), QStringLiteral("walk-03-nothing-chosen"));

    // Choose the data folder: Space on Change..., Down to the folder, Space
    // ticks it, Return saves. The test's homes lie in /tmp, which the tree
    // leaves out as a system folder: they stand at the top of the tree as
    // homes on a disk of their own would.
    page()->fileSystemController()->setTopLevelPaths({QStringLiteral("/"), root.filePath(QStringLiteral("home"))});
    pressKey(Qt::Key_Space);
    QDialog *setWindow = page()->backupsetWindow();
    ASSERT_TRUE(setWindow->isVisible());
    FileSystemController *tree = page()->fileSystemController();
    QTreeView *outline = page()->outlineView();
    ASSERT_TRUE(spinUntil([&] { return tree->indexForPath(data()).isValid() && outline->currentIndex() == tree->indexForPath(home()); },
                          30000))
        << "the window opens on the home folder";
    ASSERT_EQ(QApplication::focusWidget(), outline);
    for (int presses = 0; presses < 10 && outline->currentIndex() != tree->indexForPath(data()); ++presses)
        pressKey(Qt::Key_Down);
    ASSERT_EQ(outline->currentIndex(), tree->indexForPath(data()));
    pressKey(Qt::Key_Space);
    ASSERT_EQ(tree->data(tree->indexForPath(data()), Qt::CheckStateRole).toInt(), Qt::Checked);
    QLabel *chosen = setWindow->findChild<QLabel *>(QStringLiteral("mChosenSizeLabel"));
    ASSERT_TRUE(spinUntil([&] { return chosen->text() == QStringLiteral("Chosen: 12 KB"); }, 10000))
        << "the total of what is ticked, without the hidden and excluded files: " << qPrintable(chosen->text());
    saveScreenshot(setWindow, QStringLiteral("walk-04-folder-ticked"));
    pressKey(Qt::Key_Return);
    // The set is written on the set store's worker; the window closes once it is.
    ASSERT_TRUE(spinUntil([&] { return !setWindow->isVisible(); }, 10000)) << "Return saved and closed the window";
    ASSERT_TRUE(showActive(window())); // the window manager's part once the window closes
    giveTree(home());
    QTableWidget *list = page()->backupsetViewController()->mBackupsetTableView();
    ASSERT_TRUE(spinUntil([&] { return list->rowCount() == 1 && list->item(0, 2) && !list->item(0, 2)->text().isEmpty(); }, 30000))
        << "the new folder's size and file count";
    EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("~/Data"));
    EXPECT_EQ(list->item(0, 2)->text(), QStringLiteral("2"));
    saveScreenshot(window(), QStringLiteral("walk-05-folder-chosen"));

    // The first backup and its summary.
    QDialog *summary = backUp(QStringLiteral("walk-06-backing-up"));
    ASSERT_TRUE(summary) << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "no focus");
    EXPECT_EQ(summary->findChild<QLabel *>(QStringLiteral("notificationTitle"))->text(), QStringLiteral("Backup completed successfully"));
    EXPECT_TRUE(page()->summaryText().contains(QStringLiteral("Files considered for backup: 2 \n"))) << qPrintable(page()->summaryText());
    EXPECT_TRUE(page()->summaryText().contains(QStringLiteral("\n3 files / folders were left out by the exclusion rules")))
        << qPrintable(page()->summaryText());
    saveScreenshot(summary, QStringLiteral("walk-07-first-summary"));
    pressKey(Qt::Key_Return, summary);
    ASSERT_FALSE(summary->isVisible()) << "Return closes the summary";
    QLabel *last = page()->view()->findChild<QLabel *>(QStringLiteral("mLastBackupLabel"));
    EXPECT_TRUE(last->text().endsWith(QStringLiteral("Backup completed successfully"))) << qPrintable(last->text());
    saveScreenshot(window(), QStringLiteral("walk-08-after-first-backup"));

    // Disconnect: it asks; Return on the question disconnects.
    ASSERT_TRUE(showActive(window()));
    EXPECT_EQ(QApplication::focusWidget(), page()->view()->startBackupImmdtly)
        << "the keyboard came back to Backup Now, not " << qPrintable(QApplication::focusWidget()->objectName() + QLatin1Char(' ') + QApplication::focusWidget()->metaObject()->className());
    ASSERT_TRUE(tabTo(controller->tabViewController()->view()->mShowLoginPanelBtn));
    QString question;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
        if (!panel || !panel->isVisible() || !question.isEmpty())
            return;
        question = panel->findChild<QLabel *>(QStringLiteral("mMessageString"))->text();
        saveScreenshot(panel, QStringLiteral("walk-09-disconnect-question"));
        pressKey(Qt::Key_Return, panel);
    });
    answer.start(20);
    pressKey(Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return window()->isShowingLoginView(); }, 10000));
    answer.stop();
    EXPECT_EQ(question, LoginViewController::kDisconnectQuestion.arg(kAccount));
    saveScreenshot(window(), QStringLiteral("walk-10-disconnected"));

    // Sign in again: the remembered password is there; Return signs in.
    ASSERT_TRUE(showActive(window()));
    ASSERT_EQ(QApplication::focusWidget(), form()->mPasswordField);
    pressKey(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000)) << qPrintable(form()->mErrorLabel->text());
    ASSERT_EQ(QApplication::focusWidget(), page()->view()->startBackupImmdtly) << "the keyboard is on Backup Now";
    EXPECT_TRUE(page()->view()->findChild<QLabel *>(QStringLiteral("mLastBackupLabel"))->text().endsWith(
        QStringLiteral("Backup completed successfully")));
    saveScreenshot(window(), QStringLiteral("walk-11-signed-in-again"));

    // The second backup reports and ends with its own summary.
    addFile(QStringLiteral("Docs/new-note.txt"), QByteArray(1200, 'n'));
    giveTree(home());
    summary = backUp(QStringLiteral("walk-12-backing-up-again"));
    ASSERT_TRUE(summary) << "the second backup never reported";
    EXPECT_EQ(summary->findChild<QLabel *>(QStringLiteral("notificationTitle"))->text(), QStringLiteral("Backup completed successfully"));
    EXPECT_TRUE(page()->summaryText().contains(QStringLiteral("Files considered for backup: 3 \n"))) << qPrintable(page()->summaryText());
    // Only the new note went up now: the size is its own, not the set's.
    EXPECT_TRUE(page()->summaryText().contains(QStringLiteral("Files backed up now: 1, Size: %1 \n")
                                                   .arg(TRUtility::formatedFileSizeAsString(QVariant::fromValue(1200)))))
        << qPrintable(page()->summaryText());
    EXPECT_TRUE(page()->summaryText().contains(QStringLiteral("\n3 files / folders were left out by the exclusion rules")))
        << qPrintable(page()->summaryText());
    saveScreenshot(summary, QStringLiteral("walk-13-second-summary"));
    EXPECT_TRUE(page()->view()->changeBackupSetButton->isEnabled());
}

// The walk's restore: back up, edit a note, restore its folder into the
// original place from the restore page. The page asks about the edited note
// alone; Return takes the default, Keep Both, so the local edit survives, the
// backed-up copy lies beside it, and the summary says what happened.
TEST_F(NewUserWalk, RestoreIntoTheOriginalPlaceOverANoteEditedSinceKeepsTheEdit)
{
    addFile(QStringLiteral("Notes/note.txt"), "as it was backed up", 1600000000);
    addFile(QStringLiteral("Notes/todo.txt"), "never changed", 1600000000);
    addFile(QStringLiteral("letter.txt"), "not part of the restore", 1600000000);
    signIn();
    startDaemon();
    controller = std::make_unique<KVMainController>();
    ASSERT_TRUE(signInThroughTheForm(*controller));
    window()->resize(1100, 720);
    ASSERT_TRUE(showActive(window()));
    QDialog *summary = backUp(QStringLiteral("walk-restore-01-backing-up"));
    ASSERT_TRUE(summary) << "the backup never ended";
    pressKey(Qt::Key_Return, summary);
    ASSERT_TRUE(showActive(window()));

    addFile(QStringLiteral("Notes/note.txt"), "edited after the backup", 1700000000);
    giveTree(home());
    RemoteViewController *restore = controller->remoteViewController();
    controller->tabViewController()->displayRestoreView();
    restore->restoreInitialise();
    RestoreTreeModel *tree = restore->treeModel();
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000))
        << qPrintable(restore->restoreView()->mStatusLabel->text());
    const QString notes = itemPathOf(data()) + QStringLiteral("/Notes");
    ASSERT_TRUE(openRestoreTreeFolders(tree, restore->restoreView()->mOutlineView, notes));
    tree->setData(tree->indexForPath(notes), Qt::Checked, Qt::CheckStateRole);
    restore->setRestoreDestination(data());
    saveScreenshot(window(), QStringLiteral("walk-restore-02-ticked"));

    const QString question = answerExistingFilesQuestion(
        nullptr,
        [&] {
            restore->restoreView()->mRestoreButton->click();
            ASSERT_TRUE(spinUntil([&] { return restore->restoreView()->mRestoreSummaryPanel->isVisibleTo(restore->restoreView()); },
                                  90000))
                << qPrintable(restore->restoreView()->mStatusLabel->text());
        },
        QStringLiteral("walk-restore-03-question"));
    EXPECT_TRUE(question.contains(QStringLiteral("Notes/note.txt"))) << qPrintable(question);
    EXPECT_FALSE(question.contains(QStringLiteral("todo.txt"))) << qPrintable(question);
    saveScreenshot(window(), QStringLiteral("walk-restore-04-summary"));

    const QString folder = data() + QStringLiteral("/Notes");
    EXPECT_EQ(readAll(folder + QStringLiteral("/note.txt")), QByteArray("edited after the backup")) << "the local edit survives";
    const QStringList beside = QDir(folder).entryList({QStringLiteral("note (restored *).txt")}, QDir::Files);
    ASSERT_EQ(beside.size(), 1) << qPrintable(QDir(folder).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')));
    EXPECT_EQ(readAll(folder + QLatin1Char('/') + beside.constFirst()), QByteArray("as it was backed up"));
    EXPECT_EQ(readAll(folder + QStringLiteral("/todo.txt")), QByteArray("never changed"));
    const QString text = restore->summaryText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("The restore finished."))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Files already present in the restore location: 1\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Local files kept, the restored copy beside them: 1\n"))) << qPrintable(text);
}

} // namespace
