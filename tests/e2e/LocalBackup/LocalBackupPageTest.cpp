// The local backup page with the real daemon: the user chooses an attached
// drive, backs up her local backup set with progress and a summary, and the
// page's Restore opens the restore page on the drive's backup, from which
// she restores into a new folder, which then holds the same tree.
// Screenshots of the pages go to the build folder.
#include "CommonSources/AppModels/BackupSetFiles.h"
#include "tests/e2e/Support/ExistingFilesQuestion.h"
#include "Kavora/Backup/FileSystemController.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Backup/KVDisplayPath.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "tests/e2e/LocalBackup/LocalBackupPageFixture.h"
#include "Kavora/LocalBackup/LocalBackupSetList.h"
#include "Kavora/LocalBackup/LocalTreeViewController.h"
#include "Kavora/Backup/ProgressView.h"
#include "Kavora/LocalBackup/NetworkDriveBackupSetView.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QListWidget>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QItemSelectionModel>
#include <QTreeView>

namespace {

class LocalBackupPageTest : public LocalBackupPageFixture
{
};

} // namespace

TEST_F(LocalBackupPageTest, ADriveChosenOnThePageIsBackedUpToAndRestoredFrom)
{
    QMap<QString, QByteArray> contents;
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("deep/er/b.txt"), QStringLiteral("with space/c.txt")}) {
        contents.insert(name, name.toUtf8() + QByteArray(5000, 'x'));
        addFile(name, contents.value(name));
    }
    LocalBackupViewController *page = openPage();
    ASSERT_NE(page, nullptr) << trace("DaemonTrace.log").toStdString();
    const QString volume = root.filePath(QStringLiteral("media/Stick"));
    if (!drive.attach(volume))
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    LocalBackupView *view = page->view();

    // A folder that is not there, or one of the computer's own disk, is
    // refused with its reason; the saved destination stays as it was.
    const struct
    {
        QString folder;
        const char *reason;
    } refused[] = {{root.filePath(QStringLiteral("media/Gone")), "cannot be written"},
                   {home(), "is not an attached disk"}};
    for (const auto &item : refused) {
        EXPECT_FALSE(page->setDestination(item.folder));
        EXPECT_TRUE(view->mMessageLabel->text().contains(QLatin1String(item.reason))) << view->mMessageLabel->text().toStdString();
        EXPECT_FALSE(QFile::exists(destinationFile()));
    }

    ASSERT_TRUE(page->setDestination(volume));
    EXPECT_EQ(KVStringExtensions::loadStringFromFile(destinationFile()), volume);
    EXPECT_EQ(view->mVolumes->currentData().toString(), volume);
    EXPECT_TRUE(view->mSpaceLabel->text().contains(QLatin1String("free of"))) << view->mSpaceLabel->text().toStdString();
    page->addToBackupSet(data());
    EXPECT_EQ(page->localBackupSet(), QStringList{data()});
    saveScreenshot(view, QStringLiteral("local-backup-destination-chosen"));

    // While it runs, the progress stands where the set was, with Stop in
    // sight, and the time counts from the press.
    view->localStartBackupImmdtly->click();
    ASSERT_TRUE(page->isRunning());
    ProgressView *panel = view->findChild<ProgressView *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(view->localBackupSetBox->isVisibleTo(view));
    EXPECT_TRUE(panel->mStopButton->isVisibleTo(view));
    EXPECT_EQ(panel->mElapsedTime->text(), QStringLiteral("Elapsed Time: 00:00:00"));
    saveScreenshot(view, QStringLiteral("local-backup-running"));
    ASSERT_TRUE(spinUntil([&] { return !page->isRunning(); }, 180000)) << trace("InteractiveTrace.log").toStdString();
    EXPECT_TRUE(view->localBackupSetBox->isVisibleTo(view)) << "the set is back after the run";
    const QString summary = view->mBackupSummaryTextView->toPlainText();
    EXPECT_TRUE(summary.contains(QLatin1String("Local backup completed successfully."))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QLatin1String("Files backed up now: 3,"))) << summary.toStdString();
    EXPECT_TRUE(view->mBackupSummaryTextView->isVisibleTo(view));
    saveScreenshot(view, QStringLiteral("local-backup-summary"));

    // A click on the space line measures the backup on the drive again: the
    // daemon sums the drive's database, with no figure written beforehand.
    qint64 total = 0;
    for (const QByteArray &bytes : std::as_const(contents))
        total += bytes.size();
    const QString usage = home() + QStringLiteral("/.local/share/kavora/acc/LocalDriveUsedSpace.plist");
    QFile::remove(usage);
    page->refreshUsedSpace();
    ASSERT_TRUE(spinUntil([&] { return page->measuredUsedSpace() >= 0; }, 30000)) << trace("DaemonTrace.log").toStdString();
    EXPECT_EQ(page->measuredUsedSpace(), total);
    EXPECT_TRUE(view->mSpaceLabel->text().startsWith(QStringLiteral("Space used: %1").arg(TRUtility::formatedFileSizeAsString(total))))
        << view->mSpaceLabel->text().toStdString();
    EXPECT_FALSE(QFile::exists(usage)) << "the measure is the page's to show";
    saveScreenshot(view, QStringLiteral("local-backup-space-measured"));

    // Restore leads to the restore page, whose source is the drive's backup
    // of the computer that backed up.
    ASSERT_EQ(page->computersOnDestination().size(), 1);
    // Made as alice would have made it: the test runs the page as root.
    const QString into = home() + QStringLiteral("/FromStick");
    QDir().mkpath(into);
    giveTree(into);
    RemoteViewController *restore = restoreFromTheDestination(page, into, QStringLiteral("local-backup-restore-page"));
    ASSERT_NE(restore, nullptr) << trace("InteractiveTrace.log").toStdString();
    EXPECT_EQ(restore->restoreView()->mDestination->currentIndex(), 1);
    EXPECT_EQ(restore->restoreView()->mDestination->currentText(), QStringLiteral("Local Device: [Stick]"));
    EXPECT_TRUE(restore->summaryText().startsWith(QStringLiteral("The restore finished."))) << restore->summaryText().toStdString();
    // The only computer's folder was ticked whole: it comes back by its name.
    EXPECT_EQ(filesBelow(into + QLatin1Char('/') + page->computersOnDestination().constFirst() + data()), contents)
        << filesBelow(into).keys().join(u' ').toStdString();
    saveScreenshot(restore->restoreView(), QStringLiteral("local-backup-restore-summary"));
}

// Restore with a destination that holds no backup of the account says so
// on the page and leaves the restore page alone.
TEST_F(LocalBackupPageTest, RestoreFromADestinationWithoutABackupSaysSo)
{
    LocalBackupViewController *page = openPage();
    ASSERT_NE(page, nullptr) << trace("DaemonTrace.log").toStdString();
    const QString volume = root.filePath(QStringLiteral("media/Stick"));
    if (!drive.attach(volume))
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    ASSERT_TRUE(page->setDestination(volume));
    QWidget *shown = controller->tabViewController()->currentPage();
    page->view()->mRestoreNowButton->click();
    EXPECT_EQ(page->view()->mMessageLabel->text(), QStringLiteral("The destination holds no backup of this account."));
    EXPECT_EQ(controller->tabViewController()->currentPage(), shown);
    EXPECT_TRUE(controller->remoteViewController()->localRestoreSource().isEmpty());
}

// A FAT formatted drive is backed up to only once the user agreed to the
// question that names it and the 4 GB limit of its files; "No" starts
// nothing, and a second press while the question is open asks no more.
TEST_F(LocalBackupPageTest, AFatDriveIsBackedUpToOnlyOnceTheUserAgrees)
{
    addFile(QStringLiteral("a.txt"), QByteArray(3000, 'a'));
    LocalBackupViewController *page = openPage();
    ASSERT_NE(page, nullptr) << trace("DaemonTrace.log").toStdString();
    const QString volume = root.filePath(QStringLiteral("media/FatStick"));
    if (!drive.plugFatImage(root.filePath(QStringLiteral("fat.img")), volume))
        GTEST_SKIP() << "a FAT image cannot be made or loop-mounted here";
    LocalBackupView *view = page->view();
    ASSERT_TRUE(page->setDestination(volume));
    page->addToBackupSet(data());
    const auto question = [&] { return view->findChild<QMessageBox *>(QStringLiteral("localBackupVolumeQuestion")); };
    const auto ask = [&] {
        view->localStartBackupImmdtly->click();
        return spinUntil([&] { return question() && question()->isVisible(); }, 10000);
    };

    ASSERT_TRUE(ask());
    EXPECT_FALSE(page->isRunning());
    EXPECT_EQ(question()->text(), QStringLiteral("You have selected 'FatStick' volume for local backup. Would you like to proceed?\n\n"
                                                 "Note: This is a FAT32 format drive, so it can backup files only up to 4 GB in size."));
    saveScreenshot(question(), QStringLiteral("local-backup-fat-question"));
    view->localStartBackupImmdtly->click();
    EXPECT_EQ(view->findChildren<QMessageBox *>().size(), 1);
    question()->button(QMessageBox::No)->click();
    spinUntil([&] { return !question(); }, 5000);
    EXPECT_FALSE(page->isRunning());
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(QLatin1String("LocalBackupOp")));

    ASSERT_TRUE(ask());
    question()->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(page->isRunning());
    ASSERT_TRUE(spinUntil([&] { return !page->isRunning(); }, 180000)) << trace("InteractiveTrace.log").toStdString();
    if (drive.inUserSpace())
        GTEST_SKIP() << "the question was checked; the backup onto FAT needs the kernel's FAT driver (the user-space one "
                        "cannot hold the destination's database)";
    const QString summary = view->mBackupSummaryTextView->toPlainText();
    EXPECT_TRUE(summary.contains(QLatin1String("Local backup completed successfully."))) << summary.toStdString();
    EXPECT_EQ(page->computersOnDestination().size(), 1);
    saveScreenshot(view, QStringLiteral("local-backup-fat-summary"));
}

// Backup Now without a destination or without a set says what is missing
// and asks the daemon for nothing: the set is looked at first.
TEST_F(LocalBackupPageTest, BackupNowWithoutDestinationOrSetSaysWhatIsMissing)
{
    LocalBackupViewController *page = openPage();
    ASSERT_NE(page, nullptr);
    LocalBackupView *view = page->view();
    view->localStartBackupImmdtly->click();
    EXPECT_FALSE(page->isRunning());
    EXPECT_EQ(view->mMessageLabel->text(), QStringLiteral("Please select file(s)/folder(s) for local backup."));

    page->addToBackupSet(data());
    ASSERT_EQ(page->localBackupSet(), QStringList{data()});
    view->localStartBackupImmdtly->click();
    EXPECT_FALSE(page->isRunning());
    EXPECT_EQ(view->mMessageLabel->text(), QStringLiteral("Please select destination drive."));
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(QLatin1String("LocalBackupOp")));
}

// The page lists the local set as the online page lists its own: each
// item by its path below "~" with its size, or as missing, and the total.
TEST_F(LocalBackupPageTest, TheSetListShowsEachItemsSizeAndTheTotal)
{
    addFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    const QString docs = data() + QStringLiteral("/Docs");
    const QString gone = data() + QStringLiteral("/gone.txt");
    const QString unsized = data();
    const QString setFile = KVAppUser::homePath(QStringLiteral("LocalBackupsetPath"), {kAccount});
    QDir().mkpath(QFileInfo(setFile).path());
    ASSERT_TRUE(PropertyList::writeFile(setFile, QStringList{docs, gone, unsized}));
    ASSERT_TRUE(PropertyList::writeFile(KVAppUser::homePath(QStringLiteral("LocalBackupsetSizePath"), {kAccount}),
                                        QVariantMap{{docs, QStringLiteral("3000")}, {gone, QStringLiteral("12")}, {unsized, QStringLiteral("--")}}));
    LocalBackupViewController *page = openPage();
    ASSERT_NE(page, nullptr) << trace("DaemonTrace.log").toStdString();
    QTreeView *list = page->view()->mLocalBackupSetTableView;
    QAbstractItemModel *rows = list->model();
    // The set's rows are made aside and land in one go.
    ASSERT_TRUE(spinUntil([&] { return rows->rowCount() == 3; }));
    const auto rowOf = [&](const QString &path) -> QModelIndex {
        for (int row = 0; row < rows->rowCount(); ++row)
            if (rows->index(row, 0).data(Qt::UserRole).toString() == path)
                return rows->index(row, 0);
        return {};
    };
    const auto text = [&](const QString &path, int column) { return rowOf(path).siblingAtColumn(column).data().toString(); };
    const QStringList expected[] = {{docs, KVDisplayPath::shown(docs), TRUtility::formatedFileSizeAsString(3000)},
                                    {gone, KVDisplayPath::shown(gone), QStringLiteral("File/Folder is missing")},
                                    {unsized, KVDisplayPath::shown(unsized), QStringLiteral("--")}};
    for (int row = 0; row < 3; ++row) {
        ASSERT_TRUE(rowOf(expected[row].at(0)).isValid()) << expected[row].at(0).toStdString();
        EXPECT_EQ(text(expected[row].at(0), 0), expected[row].at(1));
        if (row < 2)
            EXPECT_EQ(text(expected[row].at(0), 1), expected[row].at(2));
    }
    // Folders come first; the missing file last.
    EXPECT_EQ(rows->index(2, 0).data(Qt::UserRole).toString(), gone);
    EXPECT_TRUE(text(docs, 0).startsWith(QLatin1Char('~')));
    EXPECT_EQ(rowOf(docs).data(Qt::ToolTipRole).toString(), docs);
    // The item not sized yet is measured on the page and counted in.
    ASSERT_TRUE(spinUntil([&] { return rows->rowCount() == 3 && rowOf(unsized).isValid() && text(unsized, 1) != QLatin1String("--"); }));
    EXPECT_EQ(text(unsized, 1), TRUtility::formatedFileSizeAsString(3000));
    EXPECT_EQ(page->view()->mTotalsLabel->text(), QStringLiteral("Total Size: %1").arg(TRUtility::formatedFileSizeAsString(6000)));
    saveScreenshot(page->view(), QStringLiteral("local-backup-set-list-sizes"));
    // Remove takes out the item by its whole path, once the user agreed.
    list->selectionModel()->select(rowOf(docs), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    page->view()->mRemoveButton->click();
    QDialog *question = page->backupSetList()->fileListingPanel();
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(question->isVisible());
    question->findChild<QPushButton *>(QStringLiteral("deleteChosenItems"))->click();
    EXPECT_EQ(page->localBackupSet(), (QStringList{gone, unsized}));
}

// The local tree window opened from the page's Change button: Save keeps
// what was ticked and tells the daemon once the sizes changed; Cancel and
// the window's close button put the set file back as it was when the
// window opened; the page shows the stored set after each.
TEST_F(LocalBackupPageTest, TheLocalTreeWindowSavesOrPutsTheSetBack)
{
    addFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'));
    addFile(QStringLiteral("notes.txt"), QByteArray(200, 'n'));
    LocalBackupViewController *page = openPage();
    ASSERT_NE(page, nullptr) << trace("DaemonTrace.log").toStdString();
    LocalBackupView *view = page->view();
    LocalTreeViewController *window = page->localTreeViewController();
    FileSystemController *tree = window->fileSystemController();
    tree->setTopLevelPaths({data()});
    const QString setFile = KVAppUser::homePath(QStringLiteral("LocalBackupsetPath"), {kAccount});
    const QString sizeFile = KVAppUser::homePath(QStringLiteral("LocalBackupsetSizePath"), {kAccount});
    const QString told = QStringLiteral("Local backup set changed: the daemon is told");
    const auto appTrace = [] { return KVStringExtensions::loadStringFromFile(KVAppTrace::path()); };
    const auto tick = [&](const QString &path, Qt::CheckState state) {
        return spinUntil([&] { return tree->indexForPath(path).isValid(); })
               && tree->setData(tree->indexForPath(path), state, Qt::CheckStateRole);
    };
    const auto openWindow = [&] {
        view->localChangeBackupSetButton->click();
        return window->window()->isVisible() && window->window()->isModal() && window->saveButton()->isEnabled();
    };

    const QString onlineSetFile = KVAppUser::homePath(QStringLiteral("BackupsetPath"), {kAccount});
    const QStringList onlineSet = BackupSetFiles::readArray(onlineSetFile);
    ASSERT_TRUE(openWindow());
    ASSERT_TRUE(tick(data(), Qt::Checked));
    saveScreenshot(window->window(), QStringLiteral("local-tree-window"));
    // The page shows the stored set only once the window is gone.
    EXPECT_EQ(page->view()->mLocalBackupSetTableView->model()->rowCount(), 0);
    window->saveButton()->click();
    EXPECT_FALSE(window->window()->isVisible());
    EXPECT_FALSE(window->saveButton()->isEnabled());
    EXPECT_EQ(page->localBackupSet(), QStringList{data()});
    EXPECT_TRUE(spinUntil([&] { return view->mLocalBackupSetTableView->model()->rowCount() == 1; }));
    EXPECT_TRUE(BackupSetFiles::readDictionary(sizeFile).contains(data()));
    EXPECT_EQ(appTrace().count(told), 1);
    // Nor is the online set touched by the local one.
    EXPECT_EQ(BackupSetFiles::readArray(onlineSetFile), onlineSet);
    saveScreenshot(view, QStringLiteral("local-tree-saved-on-page"));

    // Saving what is stored already leaves the sizes alone: the daemon is
    // not told again.
    ASSERT_TRUE(openWindow());
    window->saveButton()->click();
    EXPECT_EQ(page->localBackupSet(), QStringList{data()});
    EXPECT_EQ(appTrace().count(told), 1);

    const struct
    {
        const char *how;
        std::function<void()> leave;
    } undoes[] = {{"Cancel", [&] { window->window()->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click(); }},
                  {"close button", [&] { window->window()->close(); }}};
    for (const auto &undo : undoes) {
        SCOPED_TRACE(undo.how);
        ASSERT_TRUE(openWindow());
        QFile stored(setFile);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        const QByteArray opened = stored.readAll();
        stored.close();
        ASSERT_TRUE(tick(data(), Qt::Unchecked));
        // The tree writes the set file on its own while the window is open
        // (a drop, the default set).
        tree->saveDataToDisk();
        ASSERT_NE(BackupSetFiles::readArray(setFile), QStringList{data()});
        undo.leave();
        EXPECT_FALSE(window->window()->isVisible());
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_EQ(stored.readAll(), opened);
        EXPECT_EQ(page->localBackupSet(), QStringList{data()});
        EXPECT_TRUE(spinUntil([&] { return view->mLocalBackupSetTableView->model()->rowCount() == 1; }));
        // The tree shows the stored set again.
        EXPECT_TRUE(spinUntil([&] {
            return tree->indexForPath(data()).isValid() && tree->data(tree->indexForPath(data()), Qt::CheckStateRole).toInt() == Qt::Checked;
        }));
    }
    EXPECT_EQ(appTrace().count(told), 1);
}

// A restore from the drive into the folder the notes came from, over one
// edited since its backup: the page asks first, as it does for the
// account's files; Return keeps both, Replace and Skip do as they say, and
// the summary counts what became of the note.
TEST_F(LocalBackupPageTest, ARestoreFromTheDriveOverANoteEditedSinceAsksAndTheSummarySaysWhatHappened)
{
    const QString note = addFile(QStringLiteral("Notes/note.txt"), "as it was backed up", 1600000000);
    addFile(QStringLiteral("Notes/same.txt"), "never changed", 1600000000);
    // Not ticked: Notes stays the topmost ticked item.
    addFile(QStringLiteral("other.txt"), "not restored", 1600000000);
    LocalBackupViewController *page = openPage();
    ASSERT_NE(page, nullptr) << trace("DaemonTrace.log").toStdString();
    const QString volume = root.filePath(QStringLiteral("media/Stick"));
    if (!drive.attach(volume))
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    ASSERT_TRUE(page->setDestination(volume));
    page->addToBackupSet(data());
    ASSERT_TRUE(runToTheEnd(page, page->view()->localStartBackupImmdtly, QStringLiteral("local-backup-running")))
        << trace("InteractiveTrace.log").toStdString();
    const QString notes = data() + QStringLiteral("/Notes");
    RemoteViewController *restore = tickOnTheDestination(page, notes, data());
    ASSERT_NE(restore, nullptr) << trace("InteractiveTrace.log").toStdString();
    restore->restoreView()->resize(900, 620);

    struct Case
    {
        const char *button; // nullptr: Return
        const char *shot;
        QByteArray note;
        const char *line;
        int beside;
        const char *restored; // the note's bytes, unless skipped
    };
    const Case cases[] = {
        {nullptr, "keep-both", "edited after the backup", "Local files kept, the restored copy beside them: 1", 1,
         "Files restored now: 1, Size: 19 bytes"},
        {"mReplaceButton", "replace", "as it was backed up", "Local files replaced by the restored copy: 1", 0,
         "Files restored now: 1, Size: 19 bytes"},
        {"mSkipButton", "skip", "edited after the backup", "Files skipped, the local file kept: 1", 0,
         "Files restored now: 0, Size: 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shot);
        for (const QString &name : QDir(notes).entryList({QStringLiteral("note (restored*")}, QDir::Files))
            QFile::remove(notes + QLatin1Char('/') + name);
        addFile(QStringLiteral("Notes/note.txt"), "edited after the backup", 1700000000);
        giveTree(home());
        const QString question = answerExistingFilesQuestion(
            c.button,
            [&] {
                restore->restoreView()->mRestoreButton->click();
                ASSERT_TRUE(spinUntil([&] { return restore->isRestoreRunning(); }, 5000));
                ASSERT_TRUE(spinUntil([&] { return !restore->isRestoreRunning(); }, 180000));
            },
            QStringLiteral("local-restore-existing-question-%1").arg(QLatin1String(c.shot)));
        EXPECT_TRUE(question.contains(QStringLiteral("Notes/note.txt"))) << qPrintable(question);
        EXPECT_FALSE(question.contains(QStringLiteral("same.txt"))) << qPrintable(question);
        ASSERT_TRUE(spinUntil([&] { return restore->restoreView()->mRestoreSummaryPanel->isVisibleTo(restore->restoreView()); }, 5000));
        const QString summary = restore->summaryText();
        EXPECT_TRUE(summary.contains(QLatin1String(c.line))) << qPrintable(summary);
        EXPECT_TRUE(summary.contains(QStringLiteral("Files already present in the restore location: 1\n"))) << qPrintable(summary);
        EXPECT_TRUE(summary.contains(QLatin1String(c.restored))) << qPrintable(summary);
        saveScreenshot(restore->restoreView(), QStringLiteral("local-restore-existing-summary-%1").arg(QLatin1String(c.shot)));
        EXPECT_EQ(readAll(note), c.note);
        const QStringList beside = QDir(notes).entryList({QStringLiteral("note (restored *).txt")}, QDir::Files);
        ASSERT_EQ(beside.size(), c.beside) << QDir(notes).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
        if (c.beside)
            EXPECT_EQ(readAll(notes + QLatin1Char('/') + beside.constFirst()), QByteArray("as it was backed up"));
        EXPECT_EQ(QDir(data()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("Notes"), QStringLiteral("other.txt")}))
            << "the folder back in its own place, nothing else below the restore folder";
    }
}

// A disk image loop-mounted where a desktop mounts a user's drives (a block
// device, as a USB stick is): the destination list opens with the drive in
// it and stays open while the device search it starts comes back, and the
// Network Drives page lists the drive.
TEST_F(LocalBackupPageTest, AMountedDriveIsInTheOpenDestinationListAndOnNetworkDrives)
{
    LocalBackupViewController *page = openPage();
    ASSERT_NE(page, nullptr) << trace("DaemonTrace.log").toStdString();
    const QString stick = root.filePath(QStringLiteral("media/alice/Stick"));
    if (!drive.plugImage(root.filePath(QStringLiteral("stick.img")), stick))
        GTEST_SKIP() << "a disk image cannot be loop-mounted here";
    LocalBackupView *view = page->view();
    ASSERT_TRUE(spinUntil([&] { return view->mVolumes->findData(stick) >= 0; }, 30000));
    // The page in sight, in its window, as the user has it.
    view->window()->show();
    controller->backupContainer()->view()->localBackupTypeChangeBtn->click();
    ASSERT_TRUE(spinUntil([&] { return view->isVisible(); }, 5000)) << "the local page is in sight";
    view->mVolumes->showPopup();
    ASSERT_TRUE(spinUntil([&] { return view->mVolumes->view()->isVisible(); }, 5000)) << "the destination list opens";
    // The search for Wi-Fi devices the opening started ends meanwhile.
    QElapsedTimer searching;
    searching.start();
    spinUntil([&] { return searching.elapsed() > 4000; }, 6000);
    EXPECT_TRUE(view->mVolumes->view()->isVisible()) << "the destination list stays open";
    EXPECT_GE(view->mVolumes->findData(stick), 0) << "the drive is in the list";
    saveScreenshot(view->window(), QStringLiteral("local-destination-list-page"));
    // The open list is a window of its own: photographed as it is.
    EXPECT_TRUE(view->mVolumes->view()->window()->grab().save(
        QDir(builtProgram(QStringLiteral("screenshots"))).filePath(QStringLiteral("local-destination-list-open.png"))));
    view->mVolumes->hidePopup();

    EXPECT_TRUE(NetworkDriveBackupSetViewController::networkDrives().contains(stick))
        << qPrintable(NetworkDriveBackupSetViewController::networkDrives().join(QLatin1Char(' ')));
    NetworkDriveBackupSetViewController *drives = controller->networkDriveBackupSetViewController();
    ASSERT_NE(drives, nullptr);
    drives->UpdateBackupSetSize();
    QStringList listed;
    for (int row = 0; row < drives->view()->mNetworkDrives->count(); ++row)
        listed << drives->view()->mNetworkDrives->item(row)->text();
    EXPECT_TRUE(listed.contains(stick)) << qPrintable(listed.join(QLatin1Char(' ')));
}

// The online and the local set windows open with one header: the product's
// mark and the window's sentence in bold, in the same colour and place.
TEST_F(LocalBackupPageTest, TheOnlineAndTheLocalSetWindowsHaveOneHeader)
{
    LocalBackupViewController *page = openPage();
    ASSERT_NE(page, nullptr) << trace("DaemonTrace.log").toStdString();
    page->view()->localChangeBackupSetButton->click();
    QDialog *local = page->localTreeViewController()->window();
    ASSERT_TRUE(spinUntil([&] { return local->isVisible(); }, 5000));
    controller->backupViewController()->changeBackupset();
    QDialog *online = controller->backupViewController()->backupsetWindow();
    ASSERT_TRUE(spinUntil([&] { return online->isVisible(); }, 5000));
    const struct
    {
        const char *what;
        QDialog *window;
    } windows[] = {{"online", online}, {"local", local}};
    struct Look
    {
        bool bold;
        QString style;
        int left;
        bool mark;
    };
    QList<Look> looks;
    for (const auto &w : windows) {
        QLabel *text = w.window->findChild<QLabel *>(QStringLiteral("headerText"));
        QLabel *mark = w.window->findChild<QLabel *>(QStringLiteral("headerIcon"));
        ASSERT_NE(text, nullptr) << w.what << " window has the header's sentence";
        ASSERT_NE(mark, nullptr) << w.what << " window has the header's mark";
        EXPECT_FALSE(text->text().isEmpty()) << w.what;
        looks.append({text->font().bold(), text->styleSheet(), text->mapTo(w.window, QPoint()).x(), !mark->pixmap().isNull()});
        saveScreenshot(w.window, QStringLiteral("set-window-header-%1").arg(QLatin1String(w.what)));
    }
    EXPECT_TRUE(looks.at(0).bold && looks.at(1).bold);
    EXPECT_EQ(looks.at(0).style, looks.at(1).style);
    EXPECT_EQ(looks.at(0).left, looks.at(1).left);
    EXPECT_TRUE(looks.at(0).mark && looks.at(1).mark);
    online->reject();
    local->reject();
}

// A local backup writes the account's local-backup details in the daemon's
// folder, with no password in them, and the page names the account and
// its server under the destination once the run has ended.
TEST_F(LocalBackupPageTest, AfterABackupThePageNamesTheAccountAndItsServerFromTheDetailsList)
{
    addFile(QStringLiteral("a.txt"), "alpha");
    LocalBackupViewController *page = openPage();
    ASSERT_NE(page, nullptr) << trace("DaemonTrace.log").toStdString();
    const QString volume = root.filePath(QStringLiteral("media/Stick"));
    if (!drive.attach(volume))
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    LocalBackupView *view = page->view();
    ASSERT_TRUE(page->setDestination(volume));
    page->addToBackupSet(data());
    EXPECT_FALSE(view->mAccountDetailsLabel->isVisibleTo(view)) << "nothing told yet";
    ASSERT_TRUE(runToTheEnd(page, view->localStartBackupImmdtly, QStringLiteral("local-backup-details-running")))
        << trace("InteractiveTrace.log").toStdString();

    const QString list = root.filePath(QStringLiteral("var/lib/kavora/LDB/acc/LDBDetailsLocal.plist"));
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(list); }, 10000)) << trace("DaemonTrace.log").toStdString();
    const QVariantMap details = PropertyList::readFile(list).toMap();
    EXPECT_EQ(details.value(QStringLiteral("User Name")).toString(), QStringLiteral("acc"));
    EXPECT_FALSE(details.value(QStringLiteral("Server Address")).toString().isEmpty());
    EXPECT_EQ(details.value(QStringLiteral("Server IP")), details.value(QStringLiteral("Server Address")));
    EXPECT_TRUE(details.contains(QStringLiteral("Account Type")));
    EXPECT_FALSE(details.contains(QStringLiteral("Password")));
    EXPECT_EQ(QFileInfo(list).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

    ASSERT_TRUE(spinUntil([&] { return view->mAccountDetailsLabel->isVisibleTo(view); }, 10000));
    EXPECT_TRUE(view->mAccountDetailsLabel->text().startsWith(
        QStringLiteral("Backed up as acc of the server %1").arg(details.value(QStringLiteral("Server Address")).toString())))
        << view->mAccountDetailsLabel->text().toStdString();
    saveScreenshot(view, QStringLiteral("local-backup-details"));
}
