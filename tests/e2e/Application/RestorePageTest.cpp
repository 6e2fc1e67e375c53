// The restore page with the real daemon and the stand-ins: a folder backed
// up from the backup page is browsed in the restore page's lazy tree (one
// storage-tool listing per opened folder), a folder and two files are
// ticked and restored into a chosen folder, with progress in the page and
// the summary at the end; the restored tree is the backed-up one. A folder
// restored to its original place brings back what was deleted there and
// replaces what was edited since. Server names that could climb out of the
// destination are shown and never written outside it. A folder
// the desktop user cannot write is refused before the daemon starts. A
// file's older version is listed from the tree's context menu and restored,
// and a restore slowed down by the stand-in shows its file progress in the
// page and in the tab list's mini box. A file
// deleted from the tree leaves the next listing and waits in the trash
// page, from which it is restored, put back where it was, deleted for good,
// and the trash emptied. The search page finds 2,500 backed-up files by
// name a page of 1000 at a time (a page seen before comes back without a
// tool run), restores two hits, lists a hit's versions and sends a hit to
// the trash, puts it back and deletes it forever. A deduplicating account is browsed as it stood at a moment
// chosen in the calendar, between two backups, and its files restored as
// they were then; the size of a folder (now and then) and a file's
// properties come from the tree's menu.
// Screenshots of the page go to the build folder.
#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Backup/KVDisplayPath.h"
#include "tests/Kavora/Support/OpenedUrls.h"
#include "tests/e2e/Application/RestorePageFixture.h"
#include "Kavora/Restore/RestoreItemActions.h"
#include "Kavora/Restore/RestorePreviewUpload.h"
#include "tests/Support/TestFiles.h"
#include "tests/e2e/LocalBackup/AttachedDrive.h"
#include "Kavora/Restore/RestoreRunControls.h"
#include "Kavora/Restore/StovaFolderSizeController.h"
#include "CommonSources/StovaLib/StovaArgumentFile.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/PropertyList.h"

#include <QBuffer>
#include <QImageReader>
#include <QProgressBar>

namespace {

// Takes the addresses the application opens in the browser.
class BrowserCatcher : public QObject
{
    Q_OBJECT
public:
    BrowserCatcher()
    {
        for (const char *scheme : {"https", "http"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    ~BrowserCatcher() override
    {
        for (const char *scheme : {"https", "http"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl &address) { opened << address; }
};

} // namespace

TEST_F(RestorePage, BrowseTickAFolderAndTwoFilesAndRestoreThemIntoAChosenFolder)
{
    addFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'), 1600000000);
    addFile(QStringLiteral("Docs/deep/b c.txt"), QByteArray(5000, 'b'), 1600003600);
    addFile(QStringLiteral("Docs/deep/Ünïcødé 日本.txt"), "unicode", 1600007200);
    for (int i = 0; i < 12; ++i)
        addFile(QStringLiteral("Docs/many/f%1.bin").arg(i), QByteArray(40000, char('a' + i)), 1600000000 + i);
    addFile(QStringLiteral("Music/m.mp3"), QByteArray(7000, 'm'));
    addFile(QStringLiteral("notes.txt"), "notes", 1600000000);
    addFile(QStringLiteral("extra.txt"), "extra words", 1600000000);
    addFile(QStringLiteral("other.txt"), "not ticked");
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    BackupViewController *backup = controller->backupViewController();
    backup->view()->startBackupImmdtly->click();
    ASSERT_TRUE(spinUntil([&] { return completed(0) || completed(1); }, 90000)) << routed.size() << " reports";

    RemoteViewController *page = controller->remoteViewController();
    controller->tabViewController()->displayRestoreView();
    page->restoreView()->resize(900, 620);
    page->restoreInitialise();
    RestoreTreeModel *tree = page->treeModel();
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000))
        << qPrintable(page->restoreView()->mStatusLabel->text());
    const QString dataPath = itemPathOf(data());
    ASSERT_FALSE(dataPath.isEmpty());
    ASSERT_TRUE(openFolders(page, dataPath));
    ASSERT_TRUE(openFolders(page, dataPath + QStringLiteral("/Docs")));
    EXPECT_FALSE(tree->isFetched(dataPath + QStringLiteral("/Docs/deep"))) << "folders are listed when opened";
    EXPECT_EQ(tree->rowCount(tree->indexForPath(dataPath)), 5);
    // Nothing ticked: an alert says so.
    EXPECT_EQ(answerAlert("restoreSetNotice", true, [&] { page->restoreView()->mRestoreButton->click(); }, nullptr,
                          QStringLiteral("restore-nothing-ticked")),
              QStringLiteral("Please select a file/folder that you wish to restore."));
    EXPECT_FALSE(page->isRestoreRunning());

    tree->setData(tree->indexForPath(dataPath + QStringLiteral("/Docs")), Qt::Checked, Qt::CheckStateRole);
    tree->setData(tree->indexForPath(dataPath + QStringLiteral("/notes.txt")), Qt::Checked, Qt::CheckStateRole);
    tree->setData(tree->indexForPath(dataPath + QStringLiteral("/extra.txt")), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(tree->nodeForPath(dataPath)->checkState, -1);
    const QString chosen = home() + QStringLiteral("/Restored");
    QDir().mkpath(chosen);
    giveTree(home());

    // A folder alice may not write is refused before the daemon hears of it.
    const QString rootsOwn = root.filePath(QStringLiteral("srv/not-alices"));
    QDir().mkpath(rootsOwn);
    page->setRestoreDestination(rootsOwn);
    page->restoreView()->mRestoreButton->click();
    EXPECT_FALSE(page->isRestoreRunning());
    EXPECT_TRUE(page->restoreView()->mStatusLabel->text().startsWith(QStringLiteral("You cannot write to")))
        << qPrintable(page->restoreView()->mStatusLabel->text());

    page->setRestoreDestination(chosen);
    // The refusal was for the other folder.
    EXPECT_TRUE(page->restoreView()->mStatusLabel->isHidden()) << qPrintable(page->restoreView()->mStatusLabel->text());
    // The list beside the tree shows the set once its save on the set's
    // queue is back: the picture is of what the user sees then.
    ASSERT_TRUE(spinUntil([&] { return page->restoresetViewController()->restoreFiles().size() == 3; }, 20000))
        << qPrintable(page->restoresetViewController()->restoreFiles().join(QLatin1Char(' ')));
    saveScreenshot(page->restoreView(), QStringLiteral("restore-ticked"));

    page->restoreView()->mRestoreButton->click();
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(page->restoreView()->mStatusLabel->text());
    // The stand-ins restore these files faster than the daemon's first
    // file report (it paces them at 250 ms): the running page is the one
    // the Restore button leaves until the daemon's answers come.
    EXPECT_TRUE(page->restoreView()->mProgressPanel->isVisibleTo(page->restoreView()));
    EXPECT_FALSE(page->restoreView()->mRestoreButton->isEnabled());
    saveScreenshot(page->restoreView(), QStringLiteral("restore-running"));
    QString title;
    EXPECT_EQ(answerAlert("restoreInProgressNotice", true, [&] { page->startRestore(); }, &title),
              QStringLiteral("Unable to proceed as another instance of the restore operation is underway."));
    EXPECT_EQ(title, QStringLiteral("Restore in progress"));
    ASSERT_TRUE(spinUntil([&] { return completed(2); }, 90000)) << qPrintable(reportsOf(2));
    EXPECT_FALSE(page->isRestoreRunning());
    EXPECT_TRUE(page->restoreView()->mRestoreButton->isEnabled());
    EXPECT_EQ(std::count_if(routed.cbegin(), routed.cend(), [](const QVariantMap &r) {
                  return r.value("progressType").toInt() == 0 && r.value("operationDetailedType").toInt() == 2;
              }), 1) << "one restore reached the daemon: " << qPrintable(reportsOf(2));
    EXPECT_TRUE(QDir(rootsOwn).isEmpty());
    ASSERT_TRUE(spinUntil([&] { return page->restoreView()->mRestoreSummaryPanel->isVisibleTo(page->restoreView()); }, 5000));
    const QString summary = page->summaryText();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("The restore finished."))) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("Files restored now: 17,"))) << qPrintable(summary);
    EXPECT_EQ(controller->tabViewController()->currentPage(), page->restoreView()) << "the restore page is the one shown";
    saveScreenshot(page->restoreView(), QStringLiteral("restore-summary"));

    EXPECT_EQ(treeOf(chosen + QStringLiteral("/Docs")), treeOf(data() + QStringLiteral("/Docs")));
    EXPECT_EQ(readAll(chosen + QStringLiteral("/notes.txt")), QByteArray("notes"));
    EXPECT_EQ(readAll(chosen + QStringLiteral("/extra.txt")), QByteArray("extra words"));
    EXPECT_FALSE(QFileInfo::exists(chosen + QStringLiteral("/Music"))) << "an unticked folder stays on the account";
    EXPECT_FALSE(QFileInfo::exists(chosen + QStringLiteral("/other.txt")));
    EXPECT_EQ(QFileInfo(chosen + QStringLiteral("/Docs/a.txt")).ownerId(), kAliceUid);
}

// The restore set beside the tree: two folders and a file ticked are
// listed there and saved as the page's set; one leaves the set only through
// the confirmation (Cancel keeps it, Remove unticks it in the tree); the
// application opened again reads the set back, ticks included; a file's
// properties come from the list's menu; and the restore brings back exactly
// what is left in the set.
TEST_F(RestorePage, TheRestoreSetBesideTheTreeIsSavedEditedReadBackAndRestored)
{
    addFile(QStringLiteral("Docs/a.txt"), "alpha", 1600000000);
    addFile(QStringLiteral("Docs/deep/b.txt"), "beta", 1600000000);
    addFile(QStringLiteral("Music/m.mp3"), QByteArray(7000, 'm'));
    addFile(QStringLiteral("notes.txt"), "notes", 1600000000);
    addFile(QStringLiteral("other.txt"), "not ticked");
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    page = openRestorePage();
    const QString top = itemPathOf(data());
    ASSERT_TRUE(openFolders(page, top));
    RestoresetViewController *list = page->restoresetViewController();
    RestoresetView *listView = list->view();
    ASSERT_TRUE(listView->isVisibleTo(page->restoreView()));
    EXPECT_TRUE(listView->mDefaultLabel->isVisibleTo(listView)) << "the empty set says what to do";
    saveScreenshot(page->restoreView(), QStringLiteral("restore-set-empty"));

    // The first page restores into the default folder of alice's home, made
    // and kept in her restore folder file.
    const QString kept = KVRestoreDestination::filePath(kAccount);
    const QString byDefault = home() + QStringLiteral("/Restored Files");
    EXPECT_EQ(page->restoreDestination(), byDefault);
    EXPECT_TRUE(QFileInfo(byDefault).isDir());
    EXPECT_EQ(readAll(kept), byDefault.toUtf8());
    saveScreenshot(page->restoreView(), QStringLiteral("restore-destination-default"));
    QPushButton *schedule = page->restoreView()->mRestoreScheduleButton;
    EXPECT_EQ(answerAlert("restoreScheduleNotice", true, [&] { schedule->click(); }),
              QStringLiteral("There are no files / folders selected for restore."));

    RestoreTreeModel *tree = page->treeModel();
    for (const char *item : {"Docs", "Music", "notes.txt"})
        tree->setData(tree->indexForPath(top + QLatin1Char('/') + QLatin1String(item)), Qt::Checked, Qt::CheckStateRole);
    const QStringList three = {top + QStringLiteral("/Docs"), top + QStringLiteral("/Music"), top + QStringLiteral("/notes.txt")};
    ASSERT_TRUE(spinUntil([&] { return list->restoreFiles() == three; }, 5000)) << qPrintable(list->restoreFiles().join(' '));
    const QString selectionPath = KVAppUser::homePath(QStringLiteral("RestoresetPath"), {kAccount});
    const QString recordsPath = KVAppUser::homePath(QStringLiteral("RestoreSetSizePath"), {kAccount});
    EXPECT_EQ(PropertyList::readFile(selectionPath).toMap(),
              (QVariantMap{{three.at(0), false}, {three.at(1), false}, {three.at(2), true}}));
    EXPECT_EQ(PropertyList::readFile(recordsPath).toList().size(), 3) << "a ticked folder is one record";
    EXPECT_FALSE(listView->mDefaultLabel->isVisibleTo(listView));
    saveScreenshot(page->restoreView(), QStringLiteral("restore-set-ticked"));

    // With a set and no restore schedule yet the page asks first: No stays,
    // Yes opens the scheduler on its restore tab, without the backup kinds,
    // which come back once the scheduler is left.
    KVTabViewController *tabs = controller->tabViewController();
    SchedulerView *scheduler = controller->schedulerController()->view();
    EXPECT_EQ(answerAlert("restoreScheduleQuestion", false, [&] { schedule->click(); }),
              QStringLiteral("Would you like to schedule the restore for future date and time?"));
    EXPECT_EQ(tabs->currentPage(), page->restoreView());
    answerAlert("restoreScheduleQuestion", true, [&] { schedule->click(); });
    ASSERT_EQ(tabs->currentPage(), scheduler);
    EXPECT_TRUE(controller->schedulerController()->isRestoreTab());
    EXPECT_FALSE(scheduler->mBackupTypePopUpButton->isVisibleTo(scheduler));
    EXPECT_EQ(scheduler->mRestoreDestinationField->text(), byDefault) << "the scheduled restore goes where the page restores";
    saveScreenshot(scheduler, QStringLiteral("restore-destination-scheduler"));
    // A restore schedule saved (hours away), the button opens it at once.
    scheduler->dailyScheduleJobButton->setChecked(true);
    scheduler->scheduleTimeField->setTime(QTime::currentTime().addSecs(4 * 3600));
    scheduler->SaveChangesButton->click();
    ASSERT_TRUE(spinUntil([&] { return controller->hasRestoreSchedule(); }, 20000)) << qPrintable(scheduler->mMessageLabel->text());
    tabs->displayRestoreView();
    EXPECT_TRUE(scheduler->mBackupTypePopUpButton->isVisibleTo(scheduler));
    EXPECT_EQ(answerAlert("restoreScheduleQuestion", false, [&] { schedule->click(); }), QString()) << "not asked again";
    EXPECT_EQ(tabs->currentPage(), scheduler);
    EXPECT_TRUE(controller->schedulerController()->isRestoreTab());
    tabs->displayRestoreView();

    // The folder chosen with the choose button is the destination and kept.
    const QString chosen = home() + QStringLiteral("/Chosen/Restores");
    QDir().mkpath(chosen);
    giveTree(home());
    QString startedAt;
    page->setFolderChooser([&](const QString &start) {
        startedAt = start;
        return chosen;
    });
    page->restoreView()->mrRestoreDestinationButton->click();
    EXPECT_EQ(startedAt, byDefault) << "the panel starts at the destination";
    EXPECT_EQ(page->restoreDestination(), chosen);
    EXPECT_EQ(readAll(kept), chosen.toUtf8());
    saveScreenshot(page->restoreView(), QStringLiteral("restore-destination-chosen"));

    // The file's properties, asked from the list's menu.
    QString info;
    QObject::connect(list, &RestoresetViewController::infoShown, [&](const QString &message) { info = message; });
    list->getInfo(2);
    ASSERT_TRUE(spinUntil([&] { return !info.isEmpty(); }, 30000));
    EXPECT_TRUE(info.startsWith(QStringLiteral("Size of 'notes.txt' is ") + TRUtility::formatedFileSizeAsString(5))) << qPrintable(info);

    // Music is chosen for removal: Cancel keeps it, Remove takes it out.
    const auto removeMusic = [&](QPushButton *answer, bool screenshot) {
        listView->mRestoresetTableView->setCurrentIndex(list->index(1));
        QString shown;
        QTimer::singleShot(0, [&, answer, screenshot] {
            shown = listView->theTextView->toPlainText();
            if (screenshot)
                saveScreenshot(listView->mFileListingPanel, QStringLiteral("restore-set-confirm"));
            answer->click();
        });
        listView->mRemoveButton->click();
        return shown;
    };
    EXPECT_EQ(removeMusic(listView->mCancelButton, true), three.at(1));
    EXPECT_EQ(list->restoreFiles(), three) << "Cancel keeps it";
    EXPECT_EQ(tree->nodeForPath(three.at(1))->checkState, 1);
    EXPECT_EQ(removeMusic(listView->mDeleteSelectedFiles, false), three.at(1));
    const QStringList two = {three.at(0), three.at(2)};
    ASSERT_TRUE(spinUntil([&] { return list->restoreFiles() == two; }, 5000)) << qPrintable(list->restoreFiles().join(' '));
    EXPECT_EQ(tree->nodeForPath(three.at(1))->checkState, 0) << "unticked in the tree";
    EXPECT_EQ(PropertyList::readFile(selectionPath).toMap(), (QVariantMap{{two.at(0), false}, {two.at(1), true}}));

    // The application opened again reads the set back.
    controller.reset();
    ASSERT_TRUE(openApplication());
    page = openRestorePage();
    list = page->restoresetViewController();
    EXPECT_EQ(list->restoreFiles(), two);
    tree = page->treeModel();
    const RestoreTreeModel::Node *first = tree->nodeForPath(top.section(QLatin1Char('/'), 0, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->checkState, -1) << "items below it are chosen";
    ASSERT_TRUE(openFolders(page, top));
    EXPECT_EQ(tree->nodeForPath(two.at(0))->checkState, 1);
    EXPECT_EQ(tree->nodeForPath(two.at(1))->checkState, 1);
    EXPECT_EQ(tree->nodeForPath(three.at(1))->checkState, 0);
    saveScreenshot(page->restoreView(), QStringLiteral("restore-set-read-back"));

    // The new page restores into the kept folder, made again when it went.
    EXPECT_EQ(page->restoreDestination(), chosen);
    // A kept folder on a disk not mounted is shown but not made: it would
    // land in the bare folder the disk is mounted on.
    const QString unplugged = QStringLiteral("/media/alice/Kavora No Such Disk/Restores");
    ASSERT_TRUE(KVRestoreDestination::write(kAccount, unplugged));
    page->setRestoreDestinationUI();
    EXPECT_EQ(page->restoreDestination(), unplugged);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/media/alice/Kavora No Such Disk")));
    ASSERT_TRUE(KVRestoreDestination::write(kAccount, chosen));
    ASSERT_TRUE(QDir(chosen).removeRecursively());
    page->setRestoreDestinationUI();
    ASSERT_TRUE(QFileInfo(chosen).isDir());
    giveTree(home());
    saveScreenshot(page->restoreView(), QStringLiteral("restore-destination-restoring"));
    page->restoreView()->mRestoreButton->click();
    ASSERT_TRUE(spinUntil([&] { return completed(2); }, 90000)) << qPrintable(reportsOf(2));
    EXPECT_EQ(treeOf(chosen + QStringLiteral("/Docs")), treeOf(data() + QStringLiteral("/Docs")));
    EXPECT_EQ(readAll(chosen + QStringLiteral("/notes.txt")), QByteArray("notes"));
    EXPECT_FALSE(QFileInfo::exists(chosen + QStringLiteral("/Music"))) << "removed from the set";
    EXPECT_FALSE(QFileInfo::exists(chosen + QStringLiteral("/other.txt")));
    EXPECT_EQ(list->restoreFiles(), two) << "the set stays after the restore";
}

// A folder ticked in the tree goes back to its original place: the page's
// destination is the folder it was backed up from. A file deleted since
// comes back; the page asks about the file edited since, newer than its
// backup, and only about it, and on Replace the backed-up copy takes its
// place; a file left as it was is found already present and not written
// again. The summary counts them so.
TEST_F(RestorePage, AFolderRestoredToItsOriginalPlaceBringsBackTheDeletedAndReplacesTheEdited)
{
    addFile(QStringLiteral("Docs/gone.txt"), "deleted since", 1600000000);
    addFile(QStringLiteral("Docs/edited.txt"), "as it was backed up", 1600000000);
    addFile(QStringLiteral("Docs/same.txt"), "never changed", 1600000000);
    // Not ticked: Docs stays the topmost ticked item (a folder whose items
    // are all ticked is itself restored, with the path down to it).
    addFile(QStringLiteral("other.txt"), "stays on the account", 1600000000);
    const QString docs = backUpAndOpen(QStringLiteral("Docs"));
    ASSERT_FALSE(docs.isEmpty()) << routed.size() << " reports";
    const QString original = data() + QStringLiteral("/Docs");
    ASSERT_TRUE(QFile::remove(original + QStringLiteral("/gone.txt")));
    addFile(QStringLiteral("Docs/edited.txt"), "edited after the backup, and longer", 1700000000);
    const auto inodeOf = [](const QString &path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const ino_t untouched = inodeOf(original + QStringLiteral("/same.txt"));
    giveTree(home());

    RestoreTreeModel *tree = page->treeModel();
    tree->setData(tree->indexForPath(docs), Qt::Checked, Qt::CheckStateRole);
    page->setRestoreDestination(data());
    const QString question = answerExistingFilesQuestion("mReplaceButton", [&] {
        page->restoreView()->mRestoreButton->click();
        ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(page->restoreView()->mStatusLabel->text());
        ASSERT_TRUE(spinUntil([&] { return completed(2); }, 90000)) << qPrintable(reportsOf(2));
    });
    EXPECT_TRUE(question.contains(QStringLiteral("Docs/edited.txt"))) << qPrintable(question);
    EXPECT_FALSE(question.contains(QStringLiteral("same.txt"))) << "the unchanged file is not asked about: " << qPrintable(question);
    ASSERT_TRUE(spinUntil([&] { return page->restoreView()->mRestoreSummaryPanel->isVisibleTo(page->restoreView()); }, 5000));
    const QString summary = page->summaryText();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("The restore finished."))) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("Files considered for restore: 3\n"
                                                "Files already present in the restore location: 1\n"
                                                "Files restored now: 2,")))
        << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("\nLocal files replaced by the restored copy: 1\n"))) << qPrintable(summary);
    saveScreenshot(page->restoreView(), QStringLiteral("restore-original-place-summary"));

    EXPECT_EQ(readAll(original + QStringLiteral("/gone.txt")), QByteArray("deleted since"));
    EXPECT_EQ(readAll(original + QStringLiteral("/edited.txt")), QByteArray("as it was backed up"));
    EXPECT_EQ(QFileInfo(original + QStringLiteral("/edited.txt")).lastModified().toSecsSinceEpoch(), 1600000000);
    EXPECT_EQ(readAll(original + QStringLiteral("/same.txt")), QByteArray("never changed"));
    EXPECT_EQ(inodeOf(original + QStringLiteral("/same.txt")), untouched) << "an unchanged file is not written again";
    EXPECT_EQ(QDir(original).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("edited.txt"), QStringLiteral("gone.txt"), QStringLiteral("same.txt")}))
        << "nothing nested below the original folder, no partial copy left";
    for (const char *name : {"/gone.txt", "/edited.txt"})
        EXPECT_EQ(QFileInfo(original + QLatin1String(name)).ownerId(), kAliceUid) << name;
}

// A note edited since its backup, restored into its original place from the
// tree: the page asks first (Replace, Keep Both, Skip, Cancel). Skip leaves
// the edit and says so; Keep Both leaves the edit and puts the backed-up
// copy beside it; Cancel sends nothing. Each summary counts what happened.
TEST_F(RestorePage, ARestoreOverANoteEditedSinceAsksAndTheLocalEditSurvives)
{
    addFile(QStringLiteral("Notes/note.txt"), "as it was backed up", 1600000000);
    addFile(QStringLiteral("Notes/same.txt"), "never changed", 1600000000);
    // Not ticked: Notes stays the topmost ticked item.
    addFile(QStringLiteral("other.txt"), "stays on the account", 1600000000);
    const QString notes = backUpAndOpen(QStringLiteral("Notes"));
    ASSERT_FALSE(notes.isEmpty()) << routed.size() << " reports";
    const QString original = data() + QStringLiteral("/Notes");
    addFile(QStringLiteral("Notes/note.txt"), "edited after the backup", 1700000000);
    giveTree(home());
    RestoreTreeModel *tree = page->treeModel();
    tree->setData(tree->indexForPath(notes), Qt::Checked, Qt::CheckStateRole);
    page->setRestoreDestination(data());
    page->restoreView()->resize(900, 620);

    struct Case
    {
        const char *button;
        const char *line;
        int beside;
    };
    const Case cases[] = {{"mSkipButton", "Files skipped, the local file kept: 1", 0},
                          {"mKeepBothButton", "Local files kept, the restored copy beside them: 1", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        const qsizetype before = completions(2);
        const QString question = answerExistingFilesQuestion(
            c.button,
            [&] {
                page->restoreView()->mRestoreButton->click();
                ASSERT_TRUE(spinUntil([&] { return completions(2) > before; }, 90000)) << qPrintable(reportsOf(2));
            },
            QStringLiteral("restore-existing-question-%1").arg(QLatin1String(c.button)));
        EXPECT_TRUE(question.contains(QStringLiteral("Notes/note.txt"))) << qPrintable(question);
        EXPECT_FALSE(question.contains(QStringLiteral("same.txt"))) << qPrintable(question);
        ASSERT_TRUE(spinUntil([&] { return page->restoreView()->mRestoreSummaryPanel->isVisibleTo(page->restoreView()); }, 5000));
        const QString summary = page->summaryText();
        EXPECT_TRUE(summary.contains(QLatin1String(c.line))) << qPrintable(summary);
        EXPECT_TRUE(summary.contains(QStringLiteral("Files already present in the restore location: 1\n"))) << qPrintable(summary);
        saveScreenshot(page->restoreView(), QStringLiteral("restore-existing-summary-%1").arg(QLatin1String(c.button)));
        EXPECT_EQ(readAll(original + QStringLiteral("/note.txt")), QByteArray("edited after the backup"));
        const QStringList beside = QDir(original).entryList({QStringLiteral("note (restored *).txt")}, QDir::Files);
        ASSERT_EQ(beside.size(), c.beside);
        if (c.beside)
            EXPECT_EQ(readAll(original + QLatin1Char('/') + beside.constFirst()), QByteArray("as it was backed up"));
    }

    // Cancel: nothing goes out, the page says so and takes the next restore.
    const qsizetype before = completions(2);
    const QString asked = answerExistingFilesQuestion("mCancelButton", [&] {
        page->restoreView()->mRestoreButton->click();
        spinUntil([&] { return !page->isRestoreRunning(); }, 30000);
    });
    EXPECT_FALSE(asked.isEmpty());
    EXPECT_FALSE(page->isRestoreRunning());
    EXPECT_TRUE(page->restoreView()->mRestoreButton->isEnabled());
    EXPECT_EQ(page->restoreView()->mStatusLabel->text(), QStringLiteral("The restore was cancelled: nothing was restored."));
    spinUntil([] { return false; }, 1500);
    EXPECT_EQ(completions(2), before);
}

TEST_F(RestorePage, ListTheVersionsOfAFileAndRestoreTheOlderOneThenSeeTheProgressOfASlowRestore)
{
    addFile(QStringLiteral("Notes/report.txt"), "the first words", 1600000000);
    QByteArray big(900 * 1024, Qt::Uninitialized);
    for (qsizetype at = 0; at < big.size(); ++at)
        big[at] = char((at * 131) % 251);
    addFile(QStringLiteral("Big/big.bin"), big, 1600000000);
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    addFile(QStringLiteral("Notes/report.txt"), "the second words, longer", 1600099999);
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";

    RemoteViewController *page = openRestorePage();
    RestoreTreeModel *tree = page->treeModel();
    const QString dataPath = itemPathOf(data());
    ASSERT_FALSE(dataPath.isEmpty());
    ASSERT_TRUE(openFolders(page, dataPath + QStringLiteral("/Notes")));
    const QString report = dataPath + QStringLiteral("/Notes/report.txt");
    EXPECT_EQ(tree->nodeForPath(report)->version, 2);

    // The context menu lists the file's versions into the panel.
    std::unique_ptr<QMenu> menu(page->contextMenuForIndex(tree->indexForPath(report)));
    QAction *showVersions = menu->findChild<QAction *>(QStringLiteral("mShowViewPreviousVersionsMenuItem"));
    ASSERT_NE(showVersions, nullptr);
    bool listedWell = false;
    bool listed = false;
    QObject::connect(page, &RemoteViewController::versionsListed, [&](bool success) {
        listed = true;
        listedWell = success;
    });
    showVersions->trigger();
    ASSERT_TRUE(spinUntil([&] { return listed; }, 30000));
    ASSERT_TRUE(listedWell) << qPrintable(page->versionViewController()->fileLabel());
    VersionViewController *panel = page->versionViewController();
    QTableWidget *table = panel->view()->mVersionTableView;
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("1"));
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("2"));
    EXPECT_EQ(panel->versionsArray().at(0).toMap().value("sizeInBytes").toLongLong(), 15);
    EXPECT_EQ(panel->fileLabel(), QStringLiteral("Versions of file: /") + report);
    panel->selectRow(0);
    saveScreenshot(page->restoreView(), QStringLiteral("versions-listed"));

    const QString versions = home() + QStringLiteral("/Versions");
    QDir().mkpath(versions);
    giveTree(home());
    page->setRestoreDestination(versions);
    panel->view()->mRestoreVersionButton->click();
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(page->restoreView()->mStatusLabel->text());
    // Its end offers to show the folder it went to.
    OpenedUrls folders(QStringLiteral("file"));
    EXPECT_EQ(answerAlert("versionRestoredQuestion", true,
                          [&] { ASSERT_TRUE(spinUntil([&] { return completed(6) && !folders.opened.isEmpty(); }, 90000)) << qPrintable(reportsOf(6)); },
                          nullptr, QStringLiteral("versions-restored")),
              QStringLiteral("Restore operation has been completed successfully. Click the 'View' button to view the restored item(s)."));
    EXPECT_EQ(folders.opened, QList<QUrl>{QUrl::fromLocalFile(versions)});
    EXPECT_FALSE(page->isRestoreRunning());
    EXPECT_EQ(readAll(versions + QStringLiteral("/report.txt")), QByteArray("the first words"));
    EXPECT_EQ(QFileInfo(versions + QStringLiteral("/report.txt")).ownerId(), kAliceUid);
    EXPECT_EQ(readAll(data() + QStringLiteral("/Notes/report.txt")), QByteArray("the second words, longer"))
        << "the current file stays as it is";

    // A restore the stand-in sends slowly reports its files while it runs.
    // The daemon refuses, without a word, a restore asked for before it has
    // let the last one go (it says so in its trace just after the summary).
    ASSERT_TRUE(spinUntil([&] { return trace("InteractiveTrace.log").contains(QStringLiteral("Restore Completed and removed from controller")); }, 30000));
    slowTheStandIn(200 * 1024);
    ASSERT_TRUE(openFolders(page, dataPath + QStringLiteral("/Big")));
    tree->setData(tree->indexForPath(dataPath + QStringLiteral("/Notes")), Qt::Unchecked, Qt::CheckStateRole);
    tree->setData(tree->indexForPath(dataPath + QStringLiteral("/Big")), Qt::Checked, Qt::CheckStateRole);
    const QString slow = home() + QStringLiteral("/Slow");
    QDir().mkpath(slow);
    giveTree(home());
    page->setRestoreDestination(slow);
    page->restoreView()->mRestoreButton->click();
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(page->restoreView()->mStatusLabel->text());
    QString fileShown;
    int highest = 0;
    int miniHighest = 0;
    TabView *tabs = controller->tabViewController()->view();
    const auto look = [&] {
        if (tabs->mRestoreMiniProgressBox->isVisibleTo(tabs))
            miniHighest = std::max(miniHighest, tabs->mRestoreMiniProgressBar->value());
        if (page->restoreView()->mProgressPanel->isVisibleTo(page->restoreView())) {
            const QString shown = page->restoreView()->mOutputLabel->text();
            if (fileShown.isEmpty() && !shown.isEmpty()) {
                fileShown = shown;
                saveScreenshot(page->restoreView(), QStringLiteral("restore-progress"));
            }
            highest = std::max(highest, page->restoreView()->mProgressBar->value());
        }
    };
    // The pages are looked at as each report has reached them too: on a busy
    // machine the reports may all arrive between two looks of the wait, the
    // last one ending the restore and hiding what the others showed.
    const QMetaObject::Connection eachReport =
        QObject::connect(controller.get(), &KVMainController::progressRouted, [&look] { look(); });
    const bool ended = spinUntil([&] {
        look();
        return completions(2) > 0;
    }, 90000);
    QObject::disconnect(eachReport);
    ASSERT_TRUE(ended) << qPrintable(reportsOf(2));
    EXPECT_TRUE(std::any_of(routed.cbegin(), routed.cend(), [](const QVariantMap &r) {
        return r.value("progressType").toInt() == 1 && r.value("operationDetailedType").toInt() == 2;
    })) << "no file report arrived: " << qPrintable(reportsOf(2));
    EXPECT_EQ(fileShown, QStringLiteral("Restoring Big/big.bin"));
    EXPECT_GT(highest, 0);
    EXPECT_GT(miniHighest, 0) << "the tab list's mini box shows the restore too";
    EXPECT_FALSE(tabs->mRestoreMiniProgressBox->isVisibleTo(tabs)) << "and goes once it ends";
    EXPECT_EQ(readAll(slow + QStringLiteral("/Big/big.bin")), big);
}

// The daemon stops under a running restore. A Stop pressed as it goes and
// one pressed once the page knows the link is down leave nothing kept for
// the daemon that comes back: the page ends the run, says why, offers no
// Stop that would only be kept, and once the daemon is back it restores
// again.
TEST_F(RestorePage, AStopWithTheDaemonStoppedIsNotKeptAndThePageRestoresAgainOnceItIsBack)
{
    QByteArray big(900 * 1024, Qt::Uninitialized);
    for (qsizetype at = 0; at < big.size(); ++at)
        big[at] = char((at * 137) % 251);
    addFile(QStringLiteral("Big/big.bin"), big, 1600000000);
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    page = openRestorePage();
    RestoreView *view = page->restoreView();
    RestoreTreeModel *tree = page->treeModel();
    const QString dataPath = itemPathOf(data());
    ASSERT_FALSE(dataPath.isEmpty());
    ASSERT_TRUE(openFolders(page, dataPath + QStringLiteral("/Big")));
    tree->setData(tree->indexForPath(dataPath + QStringLiteral("/Big")), Qt::Checked, Qt::CheckStateRole);
    slowTheStandIn(50 * 1024);
    const QString first = home() + QStringLiteral("/First");
    QDir().mkpath(first);
    giveTree(home());
    page->setRestoreDestination(first);
    view->mRestoreButton->click();
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(view->mStatusLabel->text());
    RestoreRunControls *row = view->mRunControls;
    ASSERT_TRUE(spinUntil([&] { return row->mStopButton->isEnabled() && !row->isHidden(); }, 60000)) << qPrintable(view->mOpLabel->text());

    stopDaemon();
    // Pressed before the page has heard the link go.
    row->mStopButton->click();
    ASSERT_TRUE(spinUntil([&] { return !controller->connected() && !page->isRestoreRunning(); }, 30000))
        << qPrintable(view->mStatusLabel->text());
    EXPECT_TRUE(row->isHidden()) << "no Stop is offered for a run the page no longer has";
    EXPECT_TRUE(view->mRestoreButton->isEnabled());
    // The daemon ends its runs as it stops and says so, or the link's loss
    // ends the run: either way the page is no longer stopping.
    EXPECT_TRUE(page->statusText() == QLatin1String("The restore was stopped.")
                || page->statusText().contains(QLatin1String("connection to the Kavora service was lost")))
        << qPrintable(page->statusText());
    page->stopProcess();
    EXPECT_FALSE(page->isRestoreRunning());
    saveScreenshot(view, QStringLiteral("restore-page-daemon-stopped-under-a-restore"));

    slowTheStandIn(0);
    startDaemon();
    ASSERT_TRUE(spinUntil([&] { return controller->connected(); }, 30000));
    const qsizetype ended = completions(2);
    const QString second = home() + QStringLiteral("/Second");
    QDir().mkpath(second);
    giveTree(home());
    page->setRestoreDestination(second);
    ASSERT_TRUE(spinUntil([&] { return view->mRestoreButton->isEnabled(); }, 30000));
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000)) << qPrintable(view->mStatusLabel->text());
    ASSERT_TRUE(openFolders(page, dataPath + QStringLiteral("/Big")));
    tree->setData(tree->indexForPath(dataPath + QStringLiteral("/Big")), Qt::Checked, Qt::CheckStateRole);
    view->mRestoreButton->click();
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(view->mStatusLabel->text());
    ASSERT_TRUE(spinUntil([&] { return completions(2) > ended && !page->isRestoreRunning(); }, 90000)) << qPrintable(reportsOf(2));
    // The folder comes back below the chosen one by its path in the account.
    QStringList restored;
    for (QDirIterator it(second, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        restored << it.next();
    ASSERT_EQ(restored.size(), 1) << "with the daemon back the page restores again: " << qPrintable(restored.join(QLatin1Char(' ')));
    EXPECT_TRUE(restored.first().endsWith(QLatin1String("/Big/big.bin"))) << qPrintable(restored.first());
    EXPECT_EQ(readAll(restored.first()), big);
}

TEST_F(TrashPage, AFileDeletedFromTheTreeWaitsInTheTrashAndComesBackFromIt)
{
    addFile(QStringLiteral("Docs/keep.txt"), "kept", 1600000000);
    addFile(QStringLiteral("Docs/gone.txt"), "deleted, then wanted again", 1600000000);
    const QString docs = backUpAndOpen(QStringLiteral("Docs"));
    ASSERT_FALSE(docs.isEmpty()) << routed.size() << " reports";
    RestoreTreeModel *tree = page->treeModel();
    ASSERT_EQ(tree->rowCount(tree->indexForPath(docs)), 2);
    bool deleted = false;
    QString failure = QStringLiteral("no answer");
    QObject::connect(page, &RemoteViewController::itemsDeleted, [&](const QStringList &items, const QString &why) {
        deleted = items.size() == 1;
        failure = why;
    });
    // The tree's Delete asks first; No deletes nothing.
    std::unique_ptr<QMenu> menu(page->contextMenuForIndex(tree->indexForPath(docs + QStringLiteral("/gone.txt"))));
    QAction *remove = menu->findChild<QAction *>(QStringLiteral("mDeleteMenuItem"));
    ASSERT_NE(remove, nullptr);
    // The question names the item and where it goes.
    const QString question = answerAlert("deleteQuestion", false, [&] { remove->trigger(); }, nullptr, QStringLiteral("restore-delete-question"));
    EXPECT_TRUE(question.startsWith(QStringLiteral("Move \u201c/")) && question.contains(QStringLiteral("/gone.txt\u201d from your account to its trash?")))
        << qPrintable(question);
    EXPECT_EQ(failure, QStringLiteral("no answer")) << "No";
    answerAlert("deleteQuestion", true, [&] { remove->trigger(); });
    ASSERT_TRUE(spinUntil([&] { return deleted || failure != QStringLiteral("no answer"); }, 30000));
    ASSERT_TRUE(deleted) << qPrintable(failure);
    EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ASSERT_TRUE(spinUntil([&] { return tree->rowCount(tree->indexForPath(docs)) == 1; }, 30000)) << "the next listing";
    EXPECT_NE(tree->nodeForPath(docs + QStringLiteral("/keep.txt")), nullptr);

    // The trash page lists it (on Refresh; also when first shown).
    SearchViewController *trash = controller->trashViewController();
    SearchView *view = trash->searchView();
    bool listed = false;
    QObject::connect(trash, &SearchViewController::searchFinished, [&](bool well) { listed = well; });
    view->resize(900, 620);
    view->mSearchButton->click();
    ASSERT_TRUE(spinUntil([&] { return listed; }, 30000)) << qPrintable(view->mOutputLabel->text());
    ASSERT_EQ(view->mHits->rowCount(), 1);
    EXPECT_TRUE(view->mHits->text(0, 0).endsWith(QStringLiteral("/Docs/gone.txt")))
        << qPrintable(view->mHits->text(0, 0));
    saveScreenshot(view, QStringLiteral("trash-list"));

    const QString back = home() + QStringLiteral("/FromTrash");
    QDir().mkpath(back);
    giveTree(home());
    view->mRestoreDestinationLabel->setText(back);
    // Nothing ticked: an alert, and no restore.
    EXPECT_EQ(answerAlert("restoreSetNotice", true, [&] { view->mRestoreButton->click(); }),
              QStringLiteral("Please select a file that you wish to restore."));
    EXPECT_FALSE(page->isRestoreRunning());
    view->mHits->setData(view->mHits->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    view->mRestoreButton->click();
    // The page's Restore waits for the end of the restore it asked for; the
    // search page, which asked for none, hears nothing of it.
    EXPECT_FALSE(view->mRestoreButton->isEnabled());
    EXPECT_EQ(view->mRestoreButton->toolTip(), QStringLiteral("Restore in progress"));
    SearchView *searchView = controller->searchViewController()->searchView();
    const QString searchLine = searchView->mOutputLabel->text();
    ASSERT_TRUE(spinUntil([&] { return completed(3); }, 90000)) << qPrintable(view->mOutputLabel->text()) << qPrintable(reportsOf(3));
    EXPECT_EQ(readAll(back + QStringLiteral("/gone.txt")), QByteArray("deleted, then wanted again"));
    EXPECT_EQ(QFileInfo(back + QStringLiteral("/gone.txt")).ownerId(), kAliceUid);
    // The end reaches the restore page, or it would refuse the next restore.
    EXPECT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 5000));
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Restore completed successfully"));
    // Its summary says it in the same words.
    EXPECT_TRUE(view->mRestoreSummaryPanel->isVisibleTo(view));
    EXPECT_TRUE(view->mRestoreSummaryTextView->toPlainText().startsWith(QStringLiteral("Restore completed successfully\nStart Time: ")))
        << qPrintable(view->mRestoreSummaryTextView->toPlainText());
    EXPECT_TRUE(view->mRestoreButton->isEnabled());
    EXPECT_EQ(view->mRestoreButton->toolTip(), QStringLiteral("Restore files"));
    EXPECT_EQ(searchView->mOutputLabel->text(), searchLine);
    saveScreenshot(view, QStringLiteral("trash-restored"));

    // Put back and delete forever with nothing ticked say so on the
    // message line.
    view->mHits->setData(view->mHits->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    view->mPutBackButton->click();
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("No items selected"));
    view->mOutputLabel->clear();
    view->mDeleteForeverButton->click();
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("No items selected"));
    saveScreenshot(view, QStringLiteral("trash-nothing-ticked"));

    // Put back: it leaves the trash and is where it was.
    view->mHits->setData(view->mHits->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    ASSERT_EQ(trashChange(trash, [&] { view->mPutBackButton->click(); }), QString());
    EXPECT_EQ(view->mHits->rowCount(), 0);
    page->requestListing(docs);
    ASSERT_TRUE(spinUntil([&] { return tree->nodeForPath(docs + QStringLiteral("/gone.txt")) != nullptr; }, 30000));

    // Deletes one item of the tree and lists the trash again.
    const auto deleteAndList = [&](const QString &item) {
        deleted = false;
        page->deleteItems({item});
        listed = false;
        return spinUntil([&] { return deleted; }, 30000) && finished(trash, [&] { trash->listTrash(); });
    };

    // Deleted again, then forever once the question is answered Yes: gone
    // from the trash and from the storage. No deletes nothing.
    ASSERT_TRUE(deleteAndList(docs + QStringLiteral("/gone.txt")));
    ASSERT_EQ(view->mHits->rowCount(), 1);
    view->mHits->setData(view->mHits->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    const QString forGood = answerAlert("deleteQuestion", false, [&] { view->mDeleteForeverButton->click(); });
    EXPECT_TRUE(forGood.contains(QStringLiteral("/gone.txt\u201d from the trash for good?"))) << qPrintable(forGood);
    ASSERT_TRUE(finished(trash, [&] { trash->listTrash(); }));
    ASSERT_EQ(view->mHits->rowCount(), 1) << "No";
    view->mHits->setData(view->mHits->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    ASSERT_EQ(trashChange(trash, [&] { answerAlert("deleteQuestion", true, [&] { view->mDeleteForeverButton->click(); }); }), QString());
    EXPECT_EQ(view->mHits->rowCount(), 0);
    QDirIterator stored(storage(), QDir::Files, QDirIterator::Subdirectories);
    while (stored.hasNext())
        EXPECT_FALSE(stored.next().contains(QStringLiteral("gone.txt"))) << "deleted for good";

    // Empty the trash.
    ASSERT_TRUE(deleteAndList(docs + QStringLiteral("/keep.txt")));
    ASSERT_EQ(view->mHits->rowCount(), 1);
    saveScreenshot(view, QStringLiteral("trash-before-emptying"));
    QString asked;
    ASSERT_EQ(trashChange(trash, [&] {
                  asked = answerAlert("emptyTrashQuestion", true, [&] { view->mEmptyTrashButton->click(); }, nullptr,
                                      QStringLiteral("trash-empty-question"));
              }),
              QString());
    EXPECT_EQ(asked, QStringLiteral("Your trash items will be automatically deleted within 30 days.\n Would you like to empty the "
                                    "trash items completely?"));
    EXPECT_EQ(view->mHits->rowCount(), 0);
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("The trash is empty"));
    saveScreenshot(view, QStringLiteral("trash-empty"));

    // Each of these runs is a record of the log page, in the user's own
    // index folder that no one else may write.
    const QString index = controller->logXmlFilePath();
    EXPECT_EQ(QFileInfo(QFileInfo(index).path()).permissions() & (QFileDevice::WriteOther | QFileDevice::WriteGroup), 0);
    KVTabViewController *tabs = controller->tabViewController();
    tabs->selectRow(int(tabs->rowTitles().indexOf(QStringLiteral("Logs"))));
    LogView *logs = controller->logViewController()->view();
    QStringList kinds;
    ASSERT_TRUE(spinUntil([&] {
        kinds.clear();
        for (int row = 0; row < logs->mTableView->rowCount(); ++row)
            kinds << logs->mTableView->item(row, 0)->text();
        return kinds.contains(QStringLiteral("Put Back")) && kinds.contains(QStringLiteral("Delete"));
    }, 10000)) << qPrintable(kinds.join(QLatin1Char(' '))) << qPrintable(QString::fromUtf8(readAll(index)));
    saveScreenshot(controller->mainWindow(), QStringLiteral("log-after-trash-runs"));

    // The account's logs get them too, sent by the daemon from its folder
    // of the account with the counts beside them.
    QString records;
    ASSERT_TRUE(spinUntil([&] {
        records = accountLogRecords();
        return records.contains(QLatin1String("<optype>PutBack</optype>")) && records.count(QLatin1String("<optype>Delete</optype>")) >= 3;
    }, 60000)) << qPrintable(records) << qPrintable(trace("DaemonTrace.log").right(3000));
    EXPECT_TRUE(records.contains(QStringLiteral("<uname>%1</uname><status>Success</status>").arg(kAccount))) << qPrintable(records);
    QDirIterator counts(root.filePath(QStringLiteral("var/lib/kavora/") + kAccount + QStringLiteral("/SessionUpload")),
                        {QStringLiteral("FileCountInfo.plist")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(counts.hasNext());
    EXPECT_EQ(PropertyList::readFile(counts.next()).toMap().value(QStringLiteral("FileCount")).toString(), QStringLiteral("1"));
}

TEST_F(RestorePage, RenamedItemsShowInTheNextListingAndANameThatCouldLeaveItsFolderIsRefused)
{
    addFile(QStringLiteral("Docs/draft.txt"), "a draft", 1600000000);
    addFile(QStringLiteral("Docs/Old/inside.txt"), "inside", 1600000000);
    const QString docs = backUpAndOpen(QStringLiteral("Docs"));
    ASSERT_FALSE(docs.isEmpty()) << routed.size() << " reports";
    RestoreTreeModel *tree = page->treeModel();
    EXPECT_TRUE(menuOffers(docs + QStringLiteral("/draft.txt"), "mRenameMenuItem"));

    for (const QString &bad : {QStringLiteral(".."), QStringLiteral("../../escape"), QStringLiteral("a\nb"), QString()}) {
        EXPECT_FALSE(page->renameItem(docs + QStringLiteral("/draft.txt"), bad).isEmpty()) << qPrintable(bad);
    }
    int renamed = 0;
    QStringList failures;
    QObject::connect(page, &RemoteViewController::itemRenamed, [&](const QString &failure) {
        ++renamed;
        if (!failure.isEmpty())
            failures << failure;
    });
    ASSERT_EQ(page->renameItem(docs + QStringLiteral("/draft.txt"), QStringLiteral("final.txt")), QString());
    ASSERT_EQ(page->renameItem(docs + QStringLiteral("/Old"), QStringLiteral("New Folder")), QString());
    ASSERT_TRUE(spinUntil([&] { return renamed == 2; }, 30000));
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures.join(QLatin1Char('\n')));
    ASSERT_TRUE(spinUntil([&] { return tree->nodeForPath(docs + QStringLiteral("/final.txt")) != nullptr; }, 30000));
    ASSERT_TRUE(spinUntil([&] { return tree->nodeForPath(docs + QStringLiteral("/New Folder")) != nullptr; }, 30000));
    EXPECT_EQ(tree->nodeForPath(docs + QStringLiteral("/draft.txt")), nullptr);
    EXPECT_EQ(tree->nodeForPath(docs + QStringLiteral("/Old")), nullptr);
    ASSERT_TRUE(openFolders(page, docs + QStringLiteral("/New Folder")));
    EXPECT_NE(tree->nodeForPath(docs + QStringLiteral("/New Folder/inside.txt")), nullptr);
}

// The previews of a backed-up image of this computer are made again from
// the image here and go up beside its backup, where the web pages read
// them; the working folder goes once they are sent. Another computer's
// item, or a file that is no image, offers nothing.
TEST_F(RestorePage, AnImagesPreviewsAreMadeAgainFromTheRestoreTreeAndUploadedBesideItsBackup)
{
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(QColor(40, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(photo.save(&buffer, "png"));
    addFile(QStringLiteral("Pictures/beach.png"), png, 1600000000);
    addFile(QStringLiteral("Pictures/notes.txt"), "no image", 1600000000);
    const QString pictures = backUpAndOpen(QStringLiteral("Pictures"));
    ASSERT_FALSE(pictures.isEmpty()) << routed.size() << " reports";
    EXPECT_FALSE(menuOffers(pictures + QStringLiteral("/notes.txt"), "mUploadPreviewsMenuItem"));
    EXPECT_TRUE(menuOffers(pictures, "mChoosePreviewImagesMenuItem")) << "a folder of this computer offers the image picker";
    const QString thumbnails = storage() + QStringLiteral("/acc/thumbnails");
    const auto uploadLines = [&] {
        QList<QJsonObject> runs;
        for (const QByteArray &line : readAll(thumbnails + QStringLiteral("/uploads.jsonl")).split('\n'))
            if (!line.isEmpty())
                runs << QJsonDocument::fromJson(line).object();
        return runs;
    };
    const qsizetype before = uploadLines().size();
    std::unique_ptr<QMenu> menu(page->contextMenuForIndex(page->treeModel()->indexForPath(pictures + QStringLiteral("/beach.png"))));
    QAction *upload = menu->findChild<QAction *>(QStringLiteral("mUploadPreviewsMenuItem"));
    ASSERT_NE(upload, nullptr);
    upload->trigger();
    RestorePreviewUpload *previews = page->itemActions()->previewUpload();
    ASSERT_TRUE(previews->isRunning());
    const QString working = previews->workingFolder();
    EXPECT_EQ(page->statusText(), QStringLiteral("Uploading the previews…"));
    ASSERT_TRUE(spinUntil([&] { return !previews->isRunning(); }, 60000)) << qPrintable(page->statusText());
    EXPECT_EQ(page->statusText(), QStringLiteral("The image's previews were uploaded."));
    const QList<QJsonObject> runs = uploadLines();
    ASSERT_EQ(runs.size(), before + 1) << qPrintable(thumbnails);
    EXPECT_EQ(runs.last().value(QStringLiteral("files")).toInt(), 3);
    // The upload's list is the user's alone, in the preview folder, and
    // goes with the upload.
    const QString list = runs.last().value(QStringLiteral("list")).toString();
    EXPECT_TRUE(list.startsWith(working + QStringLiteral("/Backup_"))) << qPrintable(list);
    EXPECT_FALSE(QFileInfo::exists(list));
    // Beside the image's own backup: the computer's folder, then its path.
    const QString stored = thumbnails + QLatin1Char('/') + pictures + QStringLiteral("/beach.png");
    EXPECT_EQ(QImageReader(stored + QStringLiteral("_THINT")).size(), QSize(1280, 960)) << qPrintable(stored);
    EXPECT_EQ(QImageReader(stored + QStringLiteral("_THSML")).size(), QSize(135, 135));
    EXPECT_EQ(QImageReader(stored + QStringLiteral("_THTIN")).size(), QSize(40, 40));
    EXPECT_FALSE(QFileInfo::exists(working)) << "sent: the working folder goes";
    saveScreenshot(page->restoreView(), QStringLiteral("restore-previews-uploaded"));

    // The picker of a folder (here answered by the test, as the dialog
    // would be): the chosen images' previews, of the picker's sizes.
    QStringList offered;
    const QString folder = data() + QStringLiteral("/Pictures");
    ASSERT_EQ(previews->choosePreviewImages(page->view(), folder, page->accountUserDetails(), page->accountUserName(),
                                            TRUtility::mpcName(),
                                            [&](const QString &where) {
                                                offered << where;
                                                return QStringList{where + QStringLiteral("/beach.png"), where + QStringLiteral("/notes.txt")};
                                            }),
              QString());
    EXPECT_EQ(offered, QStringList{folder}) << "the picker opens on the folder";
    ASSERT_TRUE(spinUntil([&] { return !previews->isRunning(); }, 60000)) << qPrintable(page->statusText());
    EXPECT_EQ(page->statusText(), QStringLiteral("The image's previews were uploaded.")) << "the text file is no image";
    ASSERT_EQ(uploadLines().size(), before + 2);
    EXPECT_EQ(uploadLines().last().value(QStringLiteral("files")).toInt(), 2) << "the picker makes no tiny preview";
    EXPECT_EQ(QImageReader(stored + QStringLiteral("_THSML")).size(), QSize(150, 150));
}

// Names that come from the server are shown as they are, but none of them
// becomes a local path outside the restore's destination: a stored entry
// whose path climbs out of its folder ("..") is shown, can be neither ticked
// nor opened, and is left out when its folder is restored (the daemon checks
// every name its search finds); a name holding a control character is shown
// with a stand-in mark and lands inside the destination.
TEST_F(RestorePage, ServerNamesThatCouldLeaveTheDestinationAreShownButNeverWrittenOutsideIt)
{
    addFile(QStringLiteral("Docs/keep.txt"), "kept", 1600000000);
    const QString controlName = QStringLiteral("bad") + QChar(0x1b) + QStringLiteral("name.txt");
    addFile(QStringLiteral("Docs/") + controlName, "a control character", 1600000000);
    addFile(QStringLiteral("other.txt"), "not ticked", 1600000000);
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    // The account's catalogue gets an entry whose path climbs two folders
    // up from Docs, as a damaged or hostile server listing would name it.
    {
        SqlDatabase catalog;
        QString error;
        ASSERT_TRUE(catalog.open(storage() + QStringLiteral("/acc/catalog.db"), &error)) << error.toStdString();
        const QList<QVariantList> kept =
            catalog.query(QStringLiteral("SELECT path FROM files WHERE in_trash = 0 AND path LIKE ?"), {QStringLiteral("%/Docs/keep.txt")});
        ASSERT_EQ(kept.size(), 1);
        const QString keptPath = kept.first().value(0).toString();
        const QString climbing = keptPath.left(keptPath.size() - int(qstrlen("keep.txt"))) + QStringLiteral("../../escape.txt");
        ASSERT_TRUE(catalog.exec(QStringLiteral("INSERT INTO files SELECT ?, in_trash, version, size, mtime, checksum, stored_at, "
                                                "row_id, linked, device FROM files WHERE path = ? AND in_trash = 0"),
                                 {climbing, keptPath}, &error))
            << error.toStdString();
    }
    page = openRestorePage();
    RestoreTreeModel *tree = page->treeModel();
    const QString docs = itemPathOf(data()) + QStringLiteral("/Docs");
    ASSERT_TRUE(openFolders(page, docs)) << qPrintable(page->restoreView()->mStatusLabel->text());
    const RestoreTreeModel::Node *climber = tree->nodeForPath(docs + QStringLiteral("/.."));
    ASSERT_NE(climber, nullptr) << "the climbing entry is shown";
    EXPECT_FALSE(climber->isSafe);
    EXPECT_FALSE(tree->flags(tree->indexForPath(climber->itemPath)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(tree->canFetchMore(tree->indexForPath(climber->itemPath))) << "and cannot be opened";
    const RestoreTreeModel::Node *control = tree->nodeForPath(docs + QLatin1Char('/') + controlName);
    ASSERT_NE(control, nullptr);
    // Shown with a stand-in mark and no "cannot be restored": it is
    // restored, so it can be ticked on its own too.
    EXPECT_EQ(tree->index(tree->indexForPath(control->itemPath).row(), RestoreTreeModel::NameColumn,
                          tree->indexForPath(docs))
                  .data()
                  .toString(),
              QStringLiteral("bad?name.txt"));
    EXPECT_TRUE(tree->flags(tree->indexForPath(control->itemPath)) & Qt::ItemIsUserCheckable);

    // The whole folder ticked and restored.
    tree->setData(tree->indexForPath(docs), Qt::Checked, Qt::CheckStateRole);
    const QString chosen = restoreTheTickedInto(QStringLiteral("Restored"), QStringLiteral("restore-unsafe-names"));
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(page->restoreView()->mStatusLabel->text());
    ASSERT_TRUE(spinUntil([&] { return completed(2); }, 90000)) << qPrintable(reportsOf(2));
    EXPECT_EQ(readAll(chosen + QStringLiteral("/Docs/keep.txt")), QByteArray("kept")) << qPrintable(page->summaryText());
    EXPECT_EQ(readAll(chosen + QStringLiteral("/Docs/") + controlName), QByteArray("a control character"));
    QStringList escaped;
    for (QDirIterator walk(root.path(), {QStringLiteral("escape.txt")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         walk.hasNext();) {
        const QString found = walk.next();
        if (!found.startsWith(storage() + QLatin1Char('/')))
            escaped << found;
    }
    EXPECT_EQ(escaped, QStringList()) << qPrintable(page->summaryText());
    // The daemon left it out itself; the storage tool never saw it.
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QLatin1String("../../escape.txt | The name holds a \"..\" component")))
        << qPrintable(trace("InteractiveTrace.log").right(3000));
    EXPECT_EQ(filesBelow(chosen), (QStringList{controlName, QStringLiteral("keep.txt")}));
}

// A note found by a search and restored into the folder that holds it,
// edited since its backup: the search page's restore asks the same
// question; Skip leaves the edit, and the page's summary says so.
TEST_F(SearchPage, ANoteFoundAndRestoredOverItsEditedSelfIsAskedAboutAndSkipped)
{
    addFile(QStringLiteral("Notes/note.txt"), "as it was backed up", 1600000000);
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    addFile(QStringLiteral("Notes/note.txt"), "edited after the backup", 1700000000);
    giveTree(home());

    SearchViewController *page = controller->searchViewController();
    SearchView *view = page->searchView();
    ASSERT_NE(view, nullptr);
    view->resize(900, 620);
    view->mSearchField->setText(QStringLiteral("note"));
    ASSERT_TRUE(finished(page, [&] { view->mSearchButton->click(); })) << qPrintable(view->mOutputLabel->text());
    ASSERT_EQ(view->mHits->rowCount(), 1);
    view->mHits->setData(view->mHits->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    view->mRestoreDestinationLabel->setText(data() + QStringLiteral("/Notes"));
    const QString question = answerExistingFilesQuestion(
        "mSkipButton",
        [&] {
            view->mRestoreButton->click();
            ASSERT_TRUE(spinUntil([&] { return completions(4) > 0; }, 90000)) << qPrintable(view->mOutputLabel->text());
        },
        QStringLiteral("search-existing-question"));
    EXPECT_TRUE(question.contains(QStringLiteral("note.txt"))) << qPrintable(question);
    ASSERT_TRUE(spinUntil([&] { return view->mRestoreSummaryPanel->isVisibleTo(view); }, 5000));
    EXPECT_TRUE(view->mRestoreSummaryTextView->toPlainText().contains(QStringLiteral("Files skipped, the local file kept: 1\n")))
        << qPrintable(view->mRestoreSummaryTextView->toPlainText());
    EXPECT_TRUE(view->mRestoreSummaryTextView->toPlainText().contains(
        QStringLiteral("Files restored now: 0, Size: %1\n").arg(TRUtility::formatedFileSizeAsString(QVariant(QStringLiteral("0"))))))
        << "the dropped copy is not counted as restored: " << qPrintable(view->mRestoreSummaryTextView->toPlainText());
    saveScreenshot(view, QStringLiteral("search-existing-skipped"));
    EXPECT_EQ(readAll(data() + QStringLiteral("/Notes/note.txt")), QByteArray("edited after the backup"));
    EXPECT_EQ(QDir(data() + QStringLiteral("/Notes")).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("note.txt")});
}

TEST_F(SearchPage, FindTwentyFiveHundredHitsPageThroughThemRestoreTwoAndShowAHitsVersions)
{
    for (int i = 0; i < 2500; ++i)
        addFile(QStringLiteral("Hits/%1/hit-%2.txt").arg(i / 250).arg(i, 4, 10, QLatin1Char('0')), QByteArray::number(i));
    addFile(QStringLiteral("Notes/report.txt"), "the first words", 1600000000);
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    addFile(QStringLiteral("Notes/report.txt"), "the second words, longer", 1600099999);
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";

    SearchViewController *page = controller->searchViewController();
    SearchView *view = page->searchView();
    ASSERT_NE(view, nullptr);
    view->resize(900, 620);
    view->mSearchField->setText(QStringLiteral("hit-"));
    ASSERT_TRUE(finished(page, [&] { view->mSearchButton->click(); })) << qPrintable(view->mOutputLabel->text());
    EXPECT_EQ(view->mHits->rowCount(), 1000);
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1 - 1000 items"));
    EXPECT_FALSE(view->mPreviousButton->isEnabled());
    EXPECT_TRUE(view->mNextButton->isEnabled());
    saveScreenshot(view, QStringLiteral("search-results"));

    ASSERT_TRUE(finished(page, [&] { view->mNextButton->click(); }));
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1001 - 2000 items"));
    const QString firstOfSecondPage = view->mHits->text(0, 0);
    // Every row of the page ticked, then the next page: the box goes off on
    // the page left, and the next page is the next thousand, not this one.
    view->checkAllButton->setCheckState(Qt::Checked);
    ASSERT_TRUE(finished(page, [&] { view->mNextButton->click(); }));
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 2001 - 2500 items"));
    EXPECT_FALSE(view->mNextButton->isEnabled()) << "a page of fewer than 1000 is the last";
    QStringList seen;
    for (const QVariant &hit : page->searchResult())
        seen << hit.toMap().value("FileName").toString();
    seen.removeDuplicates();
    EXPECT_EQ(seen.size(), 500);
    // Each page fetched is a file of alice's own, in her own folder.
    const QString pages = page->searchController()->tempSearchFolder();
    EXPECT_TRUE(pages.startsWith(home() + QLatin1Char('/'))) << qPrintable(pages);
    EXPECT_EQ(fileMode(pages), 0700);
    EXPECT_EQ(QDir(pages).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("search_0"), QStringLiteral("search_1"), QStringLiteral("search_2")}));
    EXPECT_EQ(fileMode(pages + QStringLiteral("/search_1")), 0600);

    // Back a page: read from its file, with no tool run.
    view->mPreviousButton->click();
    EXPECT_FALSE(page->searchController()->isRunning());
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1001 - 2000 items"));
    EXPECT_EQ(view->mHits->text(0, 0), firstOfSecondPage);
    // A page whose file was damaged is fetched again, after the page before.
    view->mNextButton->click();
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 2001 - 2500 items"));
    {
        QFile damaged(pages + QStringLiteral("/search_1"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("{\"search\":{\"1000\":[{\"FileName\"");
    }
    ASSERT_TRUE(finished(page, [&] { view->mPreviousButton->click(); }));
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1001 - 2000 items"));
    EXPECT_EQ(view->mHits->text(0, 0), firstOfSecondPage);
    EXPECT_EQ(view->mHits->rowCount(), 1000);

    // Two hits of this page restored into a chosen folder; none ticked is
    // refused by an alert.
    const QString chosen = home() + QStringLiteral("/Found");
    QDir().mkpath(chosen);
    giveTree(home());
    EXPECT_EQ(answerAlert("restoreSetNotice", true, [&] { view->mRestoreButton->click(); }),
              QStringLiteral("Please select a file that you wish to restore."));
    EXPECT_TRUE(view->mRestoreButton->isEnabled());
    view->mHits->setData(view->mHits->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    view->mHits->setData(view->mHits->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    QStringList wanted = {QFileInfo(page->searchResult().at(0).toMap().value("FileName").toString()).fileName(),
                          QFileInfo(page->searchResult().at(1).toMap().value("FileName").toString()).fileName()};
    // The restored folder is listed by name, whatever order the hits came in.
    wanted.sort();
    // The page shows the account's kept restore folder; its Change... is
    // the restore page's panel, starting at the folder shown: the folder
    // chosen is kept for the account, Cancel shows the restore page's.
    RemoteViewController *restorePage = controller->remoteViewController();
    EXPECT_EQ(view->mRestoreDestinationLabel->text(), KVDisplayPath::shown(KVRestoreDestination::read(kAccount)));
    QString panelStart;
    QString answer = chosen;
    restorePage->setFolderChooser([&](const QString &start) {
        panelStart = start;
        return answer;
    });
    view->mRestoreDestinationLabel->setText(home());
    view->mrRestoreDestinationButton->click();
    EXPECT_EQ(panelStart, home());
    EXPECT_EQ(view->mRestoreDestinationLabel->text(), KVDisplayPath::shown(chosen));
    EXPECT_EQ(KVRestoreDestination::read(kAccount), chosen);
    EXPECT_EQ(restorePage->restoreDestination(), chosen);
    answer.clear();
    view->mRestoreDestinationLabel->setText(home());
    view->mrRestoreDestinationButton->click();
    EXPECT_EQ(view->mRestoreDestinationLabel->text(), KVDisplayPath::shown(chosen)) << "Cancel";
    // A folder alice may not write is refused; the refusal goes with it.
    const QString rootsOwn = root.filePath(QStringLiteral("srv/not-alices"));
    QDir().mkpath(rootsOwn);
    view->mRestoreDestinationLabel->setText(rootsOwn);
    view->mRestoreButton->click();
    EXPECT_TRUE(view->mOutputLabel->text().startsWith(QStringLiteral("You cannot write to"))) << qPrintable(view->mOutputLabel->text());
    view->mRestoreDestinationLabel->setText(chosen);
    EXPECT_TRUE(view->mOutputLabel->text().isEmpty()) << qPrintable(view->mOutputLabel->text());
    view->mRestoreButton->click();
    EXPECT_FALSE(view->mRestoreButton->isEnabled()) << "until the restore ends";
    EXPECT_EQ(view->mRestoreButton->toolTip(), QStringLiteral("Restore in progress"));
    QString title;
    EXPECT_EQ(answerAlert("restoreInProgressNotice", true, [&] { page->restoreCheckedHits(); }, &title),
              QStringLiteral("Unable to proceed as another instance of the restore operation is underway."));
    EXPECT_EQ(title, QStringLiteral("Restore in progress"));
    ASSERT_TRUE(spinUntil([&] { return completions(4) > 0; }, 90000)) << qPrintable(view->mOutputLabel->text());
    EXPECT_EQ(filesBelow(chosen), (QStringList{wanted.at(0), wanted.at(1)}));
    EXPECT_TRUE(spinUntil([&] { return view->mOutputLabel->text() == QStringLiteral("The restore finished."); }, 5000))
        << qPrintable(view->mOutputLabel->text());
    EXPECT_TRUE(view->mRestoreButton->isEnabled());
    EXPECT_EQ(view->mRestoreButton->toolTip(), QStringLiteral("Restore files"));
    // The restore's summary, the one the restore page shows, on this page.
    EXPECT_TRUE(view->mRestoreSummaryPanel->isVisibleTo(view));
    EXPECT_EQ(view->mRestoreSummaryTextView->toPlainText(), restorePage->summaryText());
    EXPECT_TRUE(view->mRestoreSummaryTextView->toPlainText().contains(QStringLiteral("Files restored now: 2,")))
        << qPrintable(view->mRestoreSummaryTextView->toPlainText());
    saveScreenshot(view, QStringLiteral("search-restore-summary"));

    // The versions of a hit.
    view->mSearchField->setText(QStringLiteral("report"));
    ASSERT_TRUE(finished(page, [&] { view->mSearchButton->click(); }));
    ASSERT_EQ(view->mHits->rowCount(), 1);
    bool listed = false;
    QObject::connect(page->versionViewController(), &VersionViewController::versionsListed, [&](bool well) { listed = well; });
    // Ticked, not highlighted: the tick chooses, as for every other button.
    view->mTableView->clearSelection();
    view->mTableView->setCurrentIndex({});
    view->mHits->setData(view->mHits->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    view->mVersionsButton->click();
    ASSERT_TRUE(spinUntil([&] { return listed; }, 30000)) << qPrintable(view->mOutputLabel->text());
    view->mHits->setData(view->mHits->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    page->removeVersionView();
    listed = false;
    view->mTableView->selectRow(0);
    view->mVersionsButton->click();
    ASSERT_TRUE(spinUntil([&] { return listed; }, 30000)) << qPrintable(page->versionViewController()->fileLabel());
    EXPECT_EQ(page->versionViewController()->view()->mVersionTableView->rowCount(), 2);
    saveScreenshot(view, QStringLiteral("versions-search"));

    // A hit shared: the account web service's sign-in token opens the
    // sharing page in the browser.
    BrowserCatcher browser;
    QString shared = QStringLiteral("no answer");
    QObject::connect(page, &SearchViewController::shareAnswered, [&](const QString &address) { shared = address; });
    EXPECT_EQ(answerAlert("shareNotice", true, [&] { view->mShareButton->click(); }), QStringLiteral("Select file(s)/folder(s) to share"))
        << "nothing ticked";
    view->mHits->setData(view->mHits->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    view->mShareButton->click();
    ASSERT_TRUE(spinUntil([&] { return shared != QStringLiteral("no answer"); }, 30000));
    EXPECT_TRUE(shared.startsWith(QStringLiteral("/kavora/desktop/Auto?token="))) << qPrintable(shared);
    ASSERT_TRUE(spinUntil([&] { return !browser.opened.isEmpty(); }, 5000));
    EXPECT_TRUE(browser.opened.constFirst().toString().endsWith(shared)) << qPrintable(browser.opened.constFirst().toString());
    view->mHits->setData(view->mHits->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);

    // A hit deleted from the search page leaves the next search and waits
    // in the trash.
    view->mHits->setData(view->mHits->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    QString failure = QStringLiteral("no answer");
    QObject::connect(page, &SearchViewController::trashChanged, [&](const QStringList &, const QString &why) { failure = why; });
    const QString toTrash = answerAlert("deleteQuestion", true, [&] { EXPECT_TRUE(finished(page, [&] { view->mDeleteButton->click(); })); });
    EXPECT_TRUE(toTrash.contains(QStringLiteral("/Notes/report.txt\u201d from your account to its trash?"))) << qPrintable(toTrash);
    EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
    EXPECT_EQ(view->mHits->rowCount(), 0);
    SearchViewController *trash = controller->trashViewController();
    ASSERT_TRUE(finished(trash, [&] { trash->listTrash(); }));
    SearchView *trashView = trash->searchView();
    ASSERT_EQ(trashView->mHits->rowCount(), 1);
    const QString hit = trashView->mHits->text(0, 0);
    EXPECT_TRUE(hit.endsWith(QStringLiteral("/Notes/report.txt"))) << qPrintable(hit);

    // Put back from the trash: it leaves the trash, and the search finds it
    // where it was, with its versions.
    trashView->mHits->setData(trashView->mHits->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    ASSERT_EQ(trashChange(trash, [&] { trashView->mPutBackButton->click(); }), QString());
    EXPECT_EQ(trashView->mHits->rowCount(), 0);
    ASSERT_TRUE(finished(page, [&] { view->mSearchButton->click(); }));
    ASSERT_EQ(view->mHits->rowCount(), 1);
    EXPECT_EQ(view->mHits->text(0, 0), hit);
    listed = false;
    view->mTableView->selectRow(0);
    view->mVersionsButton->click();
    ASSERT_TRUE(spinUntil([&] { return listed; }, 30000)) << qPrintable(page->versionViewController()->fileLabel());
    EXPECT_EQ(page->versionViewController()->view()->mVersionTableView->rowCount(), 2);

    // Deleted again, then forever: gone from the trash and from the account.
    view->mHits->setData(view->mHits->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    answerAlert("deleteQuestion", true, [&] { EXPECT_TRUE(finished(page, [&] { page->deleteCheckedHits(); })); });
    ASSERT_TRUE(finished(trash, [&] { trash->listTrash(); }));
    ASSERT_EQ(trashView->mHits->rowCount(), 1);
    trashView->mHits->setData(trashView->mHits->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    ASSERT_EQ(trashChange(trash, [&] { answerAlert("deleteQuestion", true, [&] { trash->changeCheckedTrashItems(KVDeviceCommand::DeleteFromTrash); }); }),
              QString());
    EXPECT_EQ(trashView->mHits->rowCount(), 0);
    ASSERT_TRUE(finished(trash, [&] { trash->listTrash(); }));
    EXPECT_EQ(trashView->mHits->rowCount(), 0) << "gone from the trash";
    ASSERT_TRUE(finished(page, [&] { view->mSearchButton->click(); }));
    EXPECT_EQ(view->mHits->rowCount(), 0) << "and from the account";
}

TEST_F(RestorePage, ADeduplicatingAccountIsBrowsedAndRestoredAsItStoodAtAChosenMoment)
{
    addFile(QStringLiteral("Notes/report.txt"), "the first words", 1600000000);
    addFile(QStringLiteral("Notes/kept.txt"), "unchanged", 1600000000);
    ASSERT_TRUE(signInDeduplicating());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    // The stored times are whole seconds: the moment chosen lies after the
    // first backup and before the second.
    const QDateTime between = QDateTime::currentDateTime().addSecs(1);
    ASSERT_TRUE(spinUntil([&] { return QDateTime::currentDateTime() > between.addSecs(1); }, 5000));
    addFile(QStringLiteral("Notes/report.txt"), "the second words, longer", 1600099999);
    addFile(QStringLiteral("Notes/later.txt"), "backed up after the moment", 1600099999);
    // A deduplicating account backs up what its enumeration found.
    giveTree(data());
    const auto enumerations = [&] { return trace("DeduplicationTrace.log").count(QStringLiteral("ENUMERATION_TIME> ENUMERATION COMPLETED")); };
    const qsizetype enumerated = enumerations();
    requestOnlineEnumeration();
    ASSERT_TRUE(spinUntil([&] { return enumerations() > enumerated; }, 60000));
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";

    page = openRestorePage();
    RestoreView *view = page->restoreView();
    RestoreTreeModel *tree = page->treeModel();
    // A device keeps each file under its whole local path.
    const QString notes = data().mid(1) + QStringLiteral("/Notes");
    ASSERT_TRUE(openFolders(page, notes)) << qPrintable(view->mStatusLabel->text());
    const auto namesIn = [&](const QString &folder) {
        QStringList names;
        const RestoreTreeModel::Node *node = tree->nodeForPath(folder);
        for (const auto &child : node->children)
            names << child->name + QLatin1Char(':') + QString::number(child->version);
        return names.join(QLatin1Char(' '));
    };
    EXPECT_EQ(tree->rowCount(tree->indexForPath(notes)), 3) << "now the folder holds three files: " << qPrintable(namesIn(notes));
    ASSERT_TRUE(view->mSnapShotForDedup->isVisibleTo(view));
    // The size of a folder and the properties of a file, from the tree's menu.
    QVariantMap sized;
    QObject::connect(page, &RemoteViewController::folderSizeFetched, [&](const QString &, const QVariantMap &result) { sized = result; });
    QVariantMap properties;
    QString propertiesFailure = QStringLiteral("no answer");
    QObject::connect(page, &RemoteViewController::propertiesFetched,
                     [&](const QString &, const QVariantMap &answer, const QString &error) {
                         properties = answer;
                         propertiesFailure = error;
                     });
    EXPECT_TRUE(menuOffers(notes, "mGetSizeMenuItem"));
    EXPECT_TRUE(menuOffers(notes + QStringLiteral("/report.txt"), "mPropertiesMenuItem"));
    const auto folderSize = [&](const QString &screenshot) {
        sized.clear();
        return answerAlert("folderSizeNotice", true, [&] {
            page->getFolderSize(notes);
            EXPECT_TRUE(spinUntil([&] { return !sized.isEmpty(); }, 30000));
        }, nullptr, screenshot);
    };
    EXPECT_EQ(folderSize(QStringLiteral("restore-folder-size")), QStringLiteral("Folder Size: 59 bytes\nFile Count: 3"));
    EXPECT_EQ(sized, (QVariantMap{{"fileSize", "59"}, {"FileCount", "3"}})) << "24, 9 and 26 bytes";
    // The tool read the run's arguments from the account's work folder,
    // which goes with the last size asked.
    ASSERT_FALSE(StovaFolderSizeController::argumentFolder().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(StovaFolderSizeController::argumentFolder()));
    page->getInfoForItem(notes + QStringLiteral("/report.txt"));
    ASSERT_TRUE(spinUntil([&] { return propertiesFailure != QStringLiteral("no answer"); }, 30000));
    EXPECT_TRUE(propertiesFailure.isEmpty()) << qPrintable(propertiesFailure);
    EXPECT_EQ(properties.value("FileSize").toString(), QStringLiteral("24"));
    EXPECT_EQ(properties.value("FileCount").toString(), QStringLiteral("1"));
    EXPECT_FALSE(properties.value("ModificationTime").toString().isEmpty());
    saveScreenshot(view, QStringLiteral("restore-properties"));

    // The calendar goes no further than now; its OK lists the snapshot.
    view->mSnapShotForDedup->click();
    SnapshotCalendar *calendar = page->calendarWindow();
    ASSERT_NE(calendar, nullptr);
    EXPECT_LE(calendar->mDateCalendar->maximumDateTime(), QDateTime::currentDateTime());
    calendar->setChosenMoment(between);
    calendar->accept();
    ASSERT_TRUE(page->isSnapshotView());
    EXPECT_EQ(page->snapshotEndDate(), between.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")));
    EXPECT_TRUE(view->mBackButton->isVisibleTo(view));
    EXPECT_FALSE(view->mRefreshButton->isVisibleTo(view));
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000)) << qPrintable(view->mStatusLabel->text());
    // A snapshot shows the past: no hint points at the Refresh it hides.
    page->displayRefreshGuide(true);
    EXPECT_FALSE(page->isRefreshGuideShown());
    ASSERT_TRUE(openFolders(page, notes)) << qPrintable(view->mStatusLabel->text());
    EXPECT_EQ(tree->rowCount(tree->indexForPath(notes)), 2) << "a file backed up after the moment is not in its snapshot";
    EXPECT_EQ(tree->nodeForPath(notes + QStringLiteral("/later.txt")), nullptr);
    ASSERT_NE(tree->nodeForPath(notes + QStringLiteral("/report.txt")), nullptr);
    EXPECT_FALSE(menuOffers(notes + QStringLiteral("/report.txt"), "mDeleteMenuItem")) << "a snapshot's items are not changed";
    EXPECT_EQ(folderSize(QString()), QStringLiteral("Folder Size: 24 bytes\nFile Count: 2"));
    EXPECT_EQ(sized, (QVariantMap{{"fileSize", "24"}, {"FileCount", "2"}})) << "the folder as it was then";

    tree->setData(tree->indexForPath(notes + QStringLiteral("/report.txt")), Qt::Checked, Qt::CheckStateRole);
    tree->setData(tree->indexForPath(notes + QStringLiteral("/kept.txt")), Qt::Checked, Qt::CheckStateRole);
    const QString chosen = restoreTheTickedInto(QStringLiteral("AsItWas"), QStringLiteral("restore-snapshot"));
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(view->mStatusLabel->text());
    ASSERT_TRUE(spinUntil([&] { return completed(5); }, 90000)) << qPrintable(reportsOf(5)) << qPrintable(reportsOf(2));
    ASSERT_TRUE(spinUntil([&] { return view->mRestoreSummaryPanel->isVisibleTo(view); }, 5000));
    EXPECT_TRUE(page->summaryText().startsWith(QStringLiteral("The restore finished."))) << qPrintable(page->summaryText());
    // A device's files come back below its nickname, under their whole path.
    const QString restored = chosen + QStringLiteral("/vm") + data() + QStringLiteral("/Notes");
    EXPECT_EQ(readAll(restored + QStringLiteral("/report.txt")), QByteArray("the first words"))
        << qPrintable(treeOf(chosen).join(QLatin1Char('\n')));
    EXPECT_EQ(readAll(restored + QStringLiteral("/kept.txt")), QByteArray("unchanged"));
    EXPECT_FALSE(QFileInfo::exists(restored + QStringLiteral("/later.txt")));
    EXPECT_EQ(QFileInfo(restored + QStringLiteral("/report.txt")).ownerId(), kAliceUid);
    EXPECT_EQ(readAll(data() + QStringLiteral("/Notes/report.txt")), QByteArray("the second words, longer"));

    // Back to the files as they stand now.
    view->mBackButton->click();
    EXPECT_FALSE(page->isSnapshotView());
    EXPECT_FALSE(view->mBackButton->isVisibleTo(view));
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000));
    ASSERT_TRUE(openFolders(page, notes));
    EXPECT_EQ(tree->rowCount(tree->indexForPath(notes)), 3);
    page->displayRefreshGuide(true);
    EXPECT_TRUE(page->isRefreshGuideShown()) << "the files as they stand take the hint";
    // Entering a snapshot ends a hint on screen.
    view->mSnapShotForDedup->click();
    ASSERT_NE(page->calendarWindow(), nullptr);
    page->calendarWindow()->setChosenMoment(between);
    page->calendarWindow()->accept();
    ASSERT_TRUE(page->isSnapshotView());
    EXPECT_FALSE(page->isRefreshGuideShown());
}

TEST_F(TrashPage, ADeduplicatingAccountsTrashIsATreeFromWhichItemsGoBackAndWhichIsEmptied)
{
    ASSERT_TRUE(backUpADeduplicatingAccountAndTrashTwoItems());
    RestoreTreeModel *tree = page->treeModel();
    const QString docs = dedupDocs();

    // The restore page's Trash button shows the device's trash as a tree.
    TrashDeduplicationViewController *trash = openDedupTrash();
    TrashDedupView *view = trash->view();
    RestoreTreeModel *trashTree = trash->treeModel();
    EXPECT_EQ(controller->tabViewController()->currentPage(), view);
    ASSERT_TRUE(spinUntil([&] { return trashTree->isFetched(QString()); }, 30000)) << qPrintable(view->mOpLabel->text());
    ASSERT_TRUE(openFoldersOf(trashTree, view->mOutlineView, docs)) << qPrintable(view->mOpLabel->text());
    ASSERT_EQ(trashTree->rowCount(trashTree->indexForPath(docs)), 2) << "only what was deleted";
    EXPECT_NE(trashTree->nodeForPath(docs + QStringLiteral("/gone.txt")), nullptr);
    ASSERT_TRUE(openFoldersOf(trashTree, view->mOutlineView, docs + QStringLiteral("/Old")));
    EXPECT_NE(trashTree->nodeForPath(docs + QStringLiteral("/Old/also.txt")), nullptr);
    // Nothing ticked: an alert says so, and nothing is put back.
    EXPECT_EQ(answerAlert("putBackNotice", true, [&] { view->mPutBackFilesBtn->click(); }),
              QStringLiteral("Please select a file/folder that you wish to putback."));
    EXPECT_TRUE(view->mOpLabel->text().isEmpty()) << qPrintable(view->mOpLabel->text());

    QString failure = QStringLiteral("no answer");
    QObject::connect(trash, &TrashDeduplicationViewController::trashChanged,
                     [&](const QStringList &, const QString &why) { failure = why; });
    trashTree->setData(trashTree->indexForPath(docs + QStringLiteral("/gone.txt")), Qt::Checked, Qt::CheckStateRole);
    saveScreenshot(view, QStringLiteral("trash-dedup-tree"));
    view->mPutBackFilesBtn->click();
    ASSERT_TRUE(spinUntil([&] { return failure != QStringLiteral("no answer"); }, 30000));
    EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ASSERT_TRUE(spinUntil([&] { return trashTree->isFetched(QString()); }, 30000));
    ASSERT_TRUE(openFoldersOf(trashTree, view->mOutlineView, docs));
    EXPECT_EQ(trashTree->nodeForPath(docs + QStringLiteral("/gone.txt")), nullptr) << "it left the trash";
    page->requestListing(docs);
    ASSERT_TRUE(spinUntil([&] { return tree->nodeForPath(docs + QStringLiteral("/gone.txt")) != nullptr; }, 30000))
        << "and is where it was";

    // Empty trash, once the question is answered Yes: nothing is left in
    // it. No empties nothing; a second request while one runs is not asked.
    EXPECT_EQ(answerAlert("emptyTrashQuestion", false, [&] { view->mEmptyTrashNowBtn->click(); }),
              QStringLiteral("Your trash items will be automatically deleted within 30 days.\n Would you like to empty the "
                             "trash items completely?"));
    EXPECT_FALSE(trash->isEmptyTrashInProgress());
    failure = QStringLiteral("no answer");
    answerAlert("emptyTrashQuestion", true, [&] { view->mEmptyTrashNowBtn->click(); }, nullptr,
                QStringLiteral("trash-dedup-empty-question"));
    ASSERT_NO_FATAL_FAILURE(emptyTheTrashTree(trash, failure));
    saveScreenshot(view, QStringLiteral("trash-dedup-empty"));
    view->trashBackBtn->click();
    EXPECT_EQ(controller->tabViewController()->currentPage(), page->restoreView());
}

// The trash tree of a deduplicating account restores its ticked items into
// a chosen folder through the daemon, leaving them in the trash; the restore
// page leads to the search page and back.
TEST_F(TrashPage, ADeduplicatingAccountsTrashedItemsAreRestoredIntoAChosenFolder)
{
    ASSERT_TRUE(backUpADeduplicatingAccountAndTrashTwoItems());
    KVTabViewController *tabs = controller->tabViewController();
    page->restoreView()->mSearchButton->click();
    EXPECT_EQ(tabs->currentPage(), controller->searchViewController()->searchView());
    controller->searchViewController()->searchView()->backButton->click();
    EXPECT_EQ(tabs->currentPage(), page->restoreView());
    const QString docs = dedupDocs();

    TrashDeduplicationViewController *trash = openDedupTrash();
    TrashDedupView *view = trash->view();
    RestoreTreeModel *trashTree = trash->treeModel();
    ASSERT_TRUE(spinUntil([&] { return trashTree->isFetched(QString()); }, 30000)) << qPrintable(view->mOpLabel->text());
    ASSERT_TRUE(openFoldersOf(trashTree, view->mOutlineView, docs)) << qPrintable(view->mOpLabel->text());
    EXPECT_EQ(answerAlert("restoreSetNotice", true, [&] { view->mRestoreNowBtn->click(); }),
              QStringLiteral("Please select a file/folder that you wish to restore."));
    EXPECT_FALSE(page->isRestoreRunning());

    trashTree->setData(trashTree->indexForPath(docs + QStringLiteral("/gone.txt")), Qt::Checked, Qt::CheckStateRole);
    trashTree->setData(trashTree->indexForPath(docs + QStringLiteral("/Old")), Qt::Checked, Qt::CheckStateRole);
    // A folder alice may not write is refused before the daemon hears of it.
    const QString rootsOwn = root.filePath(QStringLiteral("srv/not-alices"));
    QDir().mkpath(rootsOwn);
    view->mRestoreDestinationLabel->setText(rootsOwn);
    view->mRestoreNowBtn->click();
    EXPECT_FALSE(page->isRestoreRunning());
    EXPECT_TRUE(view->mOpLabel->text().startsWith(QStringLiteral("You cannot write to"))) << qPrintable(view->mOpLabel->text());

    const QString chosen = home() + QStringLiteral("/FromTrash");
    QDir().mkpath(chosen);
    giveTree(home());
    bool ended = false;
    QObject::connect(page, &RemoteViewController::restoreEnded, [&] { ended = true; });
    view->mRestoreDestinationLabel->setText(chosen);
    // The refusal was for the other folder.
    EXPECT_TRUE(view->mOpLabel->text().isEmpty()) << qPrintable(view->mOpLabel->text());
    EXPECT_TRUE(view->mOpLabel->isHidden());
    saveScreenshot(view, QStringLiteral("trash-dedup-restore-ticked"));
    view->mRestoreNowBtn->click();
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(view->mOpLabel->text());
    EXPECT_FALSE(view->mRestoreNowBtn->isEnabled());
    QString title;
    EXPECT_EQ(answerAlert("restoreInProgressNotice", true, [&] { trash->restoreTrashSetFileFolder(); }, &title),
              QStringLiteral("Unable to proceed as another instance of the restore operation is underway."));
    EXPECT_EQ(title, QStringLiteral("Restore in progress"));
    ASSERT_TRUE(spinUntil([&] { return ended; }, 90000)) << qPrintable(reportsOf(3));
    EXPECT_TRUE(view->mRestoreNowBtn->isEnabled());
    EXPECT_TRUE(view->mOpLabel->text().startsWith(QStringLiteral("Restore completed successfully"))) << qPrintable(view->mOpLabel->text());
    // The summary the restore page shows, in the same panel here, opened
    // with the words the page's line says a success in.
    EXPECT_TRUE(view->mRestoreSummaryPanel->isVisibleTo(view));
    QStringList restorePageLines = page->summaryText().split(QLatin1Char('\n'));
    ASSERT_FALSE(restorePageLines.isEmpty());
    restorePageLines.first() = QStringLiteral("Restore completed successfully");
    EXPECT_EQ(view->mRestoreSummaryTextView->toPlainText(), restorePageLines.join(QLatin1Char('\n')));
    EXPECT_TRUE(view->mRestoreSummaryTextView->toPlainText().contains(QStringLiteral("Files restored now: 2,")))
        << qPrintable(view->mRestoreSummaryTextView->toPlainText());
    saveScreenshot(view, QStringLiteral("trash-dedup-restore-summary"));
    EXPECT_EQ(filesBelow(chosen), (QStringList{QStringLiteral("also.txt"), QStringLiteral("gone.txt")})) << qPrintable(reportsOf(3));
    // The daemon restores a deduplicated trash item below the computer's
    // folder and the whole path it was backed up from.
    QString gone;
    for (QDirIterator walk(chosen, {QStringLiteral("gone.txt")}, QDir::Files, QDirIterator::Subdirectories); walk.hasNext();)
        gone = walk.next();
    EXPECT_TRUE(gone.endsWith(QStringLiteral("/home/alice/Data/Docs/gone.txt"))) << qPrintable(gone);
    const QString restored = QFileInfo(gone).path();
    EXPECT_EQ(readAll(restored + QStringLiteral("/gone.txt")), QByteArray("deleted, then put back"));
    EXPECT_EQ(readAll(restored + QStringLiteral("/Old/also.txt")), QByteArray("deleted for good"));
    EXPECT_EQ(QFileInfo(restored + QStringLiteral("/gone.txt")).ownerId(), kAliceUid);
    EXPECT_TRUE(QDir(rootsOwn).isEmpty());
    EXPECT_NE(trashTree->nodeForPath(docs + QStringLiteral("/gone.txt")), nullptr) << "a restore leaves the trash as it was";
}

// The ticked items of a deduplicating account's trash are its restore set:
// saved after every tick in the files the daemon restores a trash restore
// from, listed beside the trash tree, read back when the page is shown
// again, edited from the list (the item leaves the tree's ticks too). The
// restore brings back exactly the set; put back returns its items and they
// leave the set at once, while the rest of the trash stays.
TEST_F(TrashPage, TheTrashsRestoreSetStandsBesideItsTreeIsEditedRestoredAndPutBack)
{
    ASSERT_TRUE(backUpADeduplicatingAccountAndTrashTwoItems());
    const QString docs = dedupDocs();
    const QString gone = docs + QStringLiteral("/gone.txt");
    const QString old = docs + QStringLiteral("/Old");
    // A third item in the trash's Docs, so that two ticked are not all of it.
    bool deleted = false;
    QObject::connect(page, &RemoteViewController::itemsDeleted, [&](const QStringList &items, const QString &why) {
        deleted = items.size() == 1 && why.isEmpty();
    });
    page->deleteItems({docs + QStringLiteral("/keep.txt")});
    ASSERT_TRUE(spinUntil([&] { return deleted; }, 30000));
    TrashDeduplicationViewController *trash = openDedupTrash();
    TrashDedupView *view = trash->view();
    RestoreTreeModel *trashTree = trash->treeModel();
    RestoresetViewController *list = trash->restoresetViewController();
    RestoresetView *listView = list->view();
    ASSERT_TRUE(spinUntil([&] { return trashTree->isFetched(QString()); }, 30000)) << qPrintable(view->mOpLabel->text());
    ASSERT_TRUE(openFoldersOf(trashTree, view->mOutlineView, docs)) << qPrintable(view->mOpLabel->text());
    EXPECT_FALSE(listView->isVisibleTo(view)) << "no set, no list";

    trashTree->setData(trashTree->indexForPath(gone), Qt::Checked, Qt::CheckStateRole);
    trashTree->setData(trashTree->indexForPath(old), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(list->restoreFiles(), (QStringList{old, gone}));
    EXPECT_TRUE(listView->isVisibleTo(view));
    EXPECT_FALSE(listView->mDefaultLabel->isVisibleTo(listView));
    const QString selectionPath = KVAppUser::homePath(QStringLiteral("RestoresetPathTS"), {kAccount});
    const QString recordsPath = KVAppUser::homePath(QStringLiteral("RestoreSetSizePathTS"), {kAccount});
    EXPECT_EQ(PropertyList::readFile(selectionPath).toMap(), (QVariantMap{{gone, true}, {old, false}}));
    EXPECT_EQ(PropertyList::readFile(recordsPath).toList().size(), 2);
    saveScreenshot(view, QStringLiteral("trash-dedup-restore-set"));

    // Shown again, the page lists the trash anew and reads its set back:
    // the list at once, the ticks as their folder is listed.
    view->trashBackBtn->click();
    trash = openDedupTrash();
    EXPECT_EQ(list->restoreFiles(), (QStringList{old, gone}));
    ASSERT_TRUE(spinUntil([&] { return trashTree->isFetched(QString()); }, 30000)) << qPrintable(view->mOpLabel->text());
    ASSERT_TRUE(openFoldersOf(trashTree, view->mOutlineView, docs));
    EXPECT_EQ(trashTree->nodeForPath(gone)->checkState, 1);
    EXPECT_EQ(trashTree->nodeForPath(old)->checkState, 1);

    // Old leaves the set through the list's panel, and its tick with it.
    listView->mRestoresetTableView->setCurrentIndex(list->index(0));
    QString asked;
    QTimer::singleShot(0, [&] {
        asked = listView->theTextView->toPlainText();
        saveScreenshot(listView->mFileListingPanel, QStringLiteral("trash-dedup-restore-set-confirm"));
        listView->mDeleteSelectedFiles->click();
    });
    listView->mRemoveButton->click();
    EXPECT_EQ(asked, old);
    EXPECT_EQ(list->restoreFiles(), QStringList{gone});
    EXPECT_EQ(trashTree->nodeForPath(old)->checkState, 0);
    EXPECT_EQ(PropertyList::readFile(selectionPath).toMap(), (QVariantMap{{gone, true}}));

    // The restore brings back the set, not what was ticked before.
    const QString chosen = home() + QStringLiteral("/FromTrashSet");
    QDir().mkpath(chosen);
    giveTree(home());
    bool ended = false;
    QObject::connect(page, &RemoteViewController::restoreEnded, [&] { ended = true; });
    view->mRestoreDestinationLabel->setText(chosen);
    view->mRestoreNowBtn->click();
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(view->mOpLabel->text());
    ASSERT_TRUE(spinUntil([&] { return ended; }, 90000)) << qPrintable(reportsOf(3));
    EXPECT_EQ(filesBelow(chosen), QStringList{QStringLiteral("gone.txt")}) << qPrintable(reportsOf(3));
    EXPECT_EQ(list->restoreFiles(), QStringList{gone}) << "a restore leaves the set in place";

    // Put back returns the set's item, which leaves the set at once; Old,
    // no longer in the set, stays in the trash.
    QString failure = QStringLiteral("no answer");
    QObject::connect(trash, &TrashDeduplicationViewController::trashChanged,
                     [&](const QStringList &, const QString &why) { failure = why; });
    view->mPutBackFilesBtn->click();
    ASSERT_TRUE(spinUntil([&] { return failure != QStringLiteral("no answer"); }, 30000));
    EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
    EXPECT_TRUE(list->restoreFiles().isEmpty()) << qPrintable(list->restoreFiles().join(' '));
    EXPECT_FALSE(listView->isVisibleTo(view));
    EXPECT_FALSE(QFileInfo::exists(selectionPath));
    EXPECT_FALSE(QFileInfo::exists(recordsPath));
    ASSERT_TRUE(spinUntil([&] { return trashTree->isFetched(QString()); }, 30000));
    ASSERT_TRUE(openFoldersOf(trashTree, view->mOutlineView, docs));
    EXPECT_EQ(trashTree->nodeForPath(gone), nullptr);
    EXPECT_NE(trashTree->nodeForPath(old), nullptr);
    saveScreenshot(view, QStringLiteral("trash-dedup-restore-set-put-back"));
    page->requestListing(docs);
    ASSERT_TRUE(spinUntil([&] { return page->treeModel()->nodeForPath(gone) != nullptr; }, 30000)) << "it is where it was";

    // With the set empty there is nothing to restore or put back.
    EXPECT_EQ(answerAlert("restoreSetNotice", true, [&] { trash->restoreTrashSetFileFolder(); }),
              QStringLiteral("Please select a file/folder that you wish to restore."));
    EXPECT_EQ(answerAlert("putBackNotice", true, [&] { trash->performPutBackOperation(); }),
              QStringLiteral("Please select a file/folder that you wish to putback."));
}

// The deduplicated trash shows the trash of the device the restore page
// works on. Another device chosen there empties the trash page's restore
// set, chosen from the former device's trash, which would otherwise be
// restored or put back from the new one; the trash page then shows the new
// device's trash with nothing ticked. Screenshot: trash-dedup-other-device.png.
TEST_F(TrashPage, AnotherDeviceChosenOnTheRestorePageEmptiesTheTrashsRestoreSet)
{
    ASSERT_TRUE(backUpADeduplicatingAccountAndTrashTwoItems(true));
    const QString docs = dedupDocs();
    const QString gone = docs + QStringLiteral("/gone.txt");
    TrashDeduplicationViewController *trash = openDedupTrash();
    TrashDedupView *view = trash->view();
    RestoreTreeModel *trashTree = trash->treeModel();
    RestoresetViewController *list = trash->restoresetViewController();
    ASSERT_TRUE(spinUntil([&] { return trashTree->isFetched(QString()); }, 30000)) << qPrintable(view->mOpLabel->text());
    ASSERT_TRUE(openFoldersOf(trashTree, view->mOutlineView, docs)) << qPrintable(view->mOpLabel->text());
    trashTree->setData(trashTree->indexForPath(gone), Qt::Checked, Qt::CheckStateRole);
    ASSERT_EQ(list->restoreFiles(), QStringList{gone});
    const QString selectionPath = KVAppUser::homePath(QStringLiteral("RestoresetPathTS"), {kAccount});
    ASSERT_TRUE(QFileInfo::exists(selectionPath));

    // The same device again changes nothing.
    view->trashBackBtn->click();
    ASSERT_TRUE(chooseDevice(QStringLiteral("vm"))) << qPrintable(page->restoreView()->mStatusLabel->text());
    EXPECT_EQ(list->restoreFiles(), QStringList{gone});

    ASSERT_TRUE(chooseDevice(QStringLiteral("Attic"))) << qPrintable(page->restoreView()->mStatusLabel->text());
    EXPECT_TRUE(list->restoreFiles().isEmpty()) << qPrintable(list->restoreFiles().join(' '));
    EXPECT_FALSE(QFileInfo::exists(selectionPath));
    EXPECT_FALSE(QFileInfo::exists(KVAppUser::homePath(QStringLiteral("RestoreSetSizePathTS"), {kAccount})));

    // The trash page shows the Attic's trash, which holds the same items
    // here, none of them ticked.
    trash = openDedupTrash();
    ASSERT_TRUE(spinUntil([&] { return trashTree->isFetched(QString()); }, 30000)) << qPrintable(view->mOpLabel->text());
    EXPECT_NE(view->mMachineNameLbl->text().indexOf(QStringLiteral("Attic")), -1) << qPrintable(view->mMachineNameLbl->text());
    ASSERT_TRUE(openFoldersOf(trashTree, view->mOutlineView, docs)) << qPrintable(view->mOpLabel->text());
    ASSERT_NE(trashTree->nodeForPath(gone), nullptr);
    EXPECT_EQ(trashTree->nodeForPath(gone)->checkState, 0);
    EXPECT_FALSE(list->view()->isVisibleTo(view)) << "no set, no list";
    saveScreenshot(view, QStringLiteral("trash-dedup-other-device"));
    EXPECT_EQ(answerAlert("restoreSetNotice", true, [&] { view->mRestoreNowBtn->click(); }),
              QStringLiteral("Please select a file/folder that you wish to restore."));
    EXPECT_FALSE(page->isRestoreRunning());
}

// A drive whose database still has its older name ("<account>_Dedup.trenc")
// is listed on the restore page: the daemon gives the database its current
// name first, and a later backup writes on into it instead of starting an
// empty one beside it.
TEST_F(RestorePage, ADrivesDatabaseUnderItsOlderNameTakesItsCurrentNameAndIsListed)
{
    addFile(QStringLiteral("Docs/a.txt"), "kept under the older name", 1600000000);
    const QString computer = restorePageAfterADriveBackup();
    if (computer.isEmpty())
        return;
    const QString database = localDrive() + QStringLiteral("/KavoraLocal/acc/LDB/acc.trenc");
    const QString older = localDrive() + QStringLiteral("/KavoraLocal/acc/LDB/acc_Dedup.trenc");
    ASSERT_TRUE(QFile::rename(database, older));
    RestoreView *view = page->restoreView();
    RestoreTreeModel *tree = page->treeModel();
    const int source = view->mDestination->findData(QFileInfo(localDrive()).canonicalFilePath());
    ASSERT_GE(source, 0);
    view->mDestination->setCurrentIndex(source);
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000)) << qPrintable(view->mStatusLabel->text());
    ASSERT_TRUE(openFolders(page, computer + data() + QStringLiteral("/Docs"))) << qPrintable(view->mStatusLabel->text());
    EXPECT_NE(tree->nodeForPath(computer + data() + QStringLiteral("/Docs/a.txt")), nullptr);
    EXPECT_TRUE(QFileInfo(database).isFile());
    EXPECT_FALSE(QFileInfo::exists(older));
    EXPECT_EQ(QFileInfo(database).ownerId(), kAliceUid) << "renamed with alice's rights, still hers";
    saveScreenshot(view, QStringLiteral("restore-local-older-name"));
}

// A local backup on an attached drive is a source of the restore page: the
// daemon lists its database folder by folder into the tree and restores the
// ticked folder from the drive; the account's online tools (trash,
// snapshots, the tree's menu) are not offered for it, and going back to the
// account lists the account again.
TEST_F(RestorePage, ALocalBackupOnADriveIsBrowsedAndRestoredFromTheRestorePage)
{
    addFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'), 1600000000);
    addFile(QStringLiteral("Docs/deep/b c.txt"), "bee", 1600003600);
    addFile(QStringLiteral("other.txt"), "not ticked", 1600000000);
    const QString computer = restorePageAfterADriveBackup();
    if (computer.isEmpty())
        return;
    RestoreView *view = page->restoreView();
    RestoreTreeModel *tree = page->treeModel();

    const QString drive = QFileInfo(localDrive()).canonicalFilePath();
    const int source = view->mDestination->findData(drive);
    ASSERT_GE(source, 0) << "the drive is offered as a source: " << qPrintable(drive) << " among "
                         << qPrintable(MountTable::volumePaths().join(QLatin1Char(' ')));
    EXPECT_TRUE(view->mDestination->isVisibleTo(view));
    EXPECT_EQ(view->mDestination->itemText(source), QStringLiteral("Local Device: [Drive]"));
    view->mDestination->setCurrentIndex(source);
    EXPECT_EQ(page->localRestoreSource(), drive);
    // The program's file registry names the drive's database folder from it.
    const kavora::app::KVSupportFileManager &files = kavora::app::KVSupportFileManager::idFileManager();
    EXPECT_EQ(files.restoreDestinationDrive(), drive);
    EXPECT_EQ(files.kavoraUserName(), kAccount);
    EXPECT_TRUE(files.pathForApplicationFile(75).startsWith(drive + QLatin1Char('/'))) << qPrintable(files.pathForApplicationFile(75));
    EXPECT_EQ(view->mRestoreLabel->text(), QStringLiteral("Tick the files and folders to get back from the local backup on Drive."));
    for (const QWidget *online : {static_cast<QWidget *>(view->mViewTrashButton), static_cast<QWidget *>(view->mSnapShotForDedup)})
        EXPECT_FALSE(online->isVisibleTo(view)) << qPrintable(online->objectName());
    EXPECT_TRUE(view->mSearchButton->isVisibleTo(view)) << "the daemon searches the drive's backup";
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000)) << qPrintable(view->mStatusLabel->text());
    const QString itemPath = computer + data();
    ASSERT_TRUE(openFolders(page, itemPath + QStringLiteral("/Docs"))) << qPrintable(view->mStatusLabel->text());
    EXPECT_EQ(tree->rowCount(tree->indexForPath(itemPath)), 2);
    const RestoreTreeModel::Node *file = tree->nodeForPath(itemPath + QStringLiteral("/Docs/a.txt"));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isFile);
    EXPECT_EQ(file->size, 3000);
    EXPECT_EQ(file->modified, QDateTime::fromSecsSinceEpoch(1600000000, QTimeZone::utc()));
    for (const char *entry : {"mPropertiesMenuItem", "mRenameMenuItem"})
        EXPECT_FALSE(menuOffers(itemPath + QStringLiteral("/Docs/a.txt"), entry)) << entry << ": the menu acts on the account only";

    // Get Info in the restore set reads the drive's database through the
    // daemon: a file's size and date, then a folder's total and file count,
    // in the window the account's items use.
    RestoresetViewController *list = page->restoresetViewController();
    const QString fileItem = itemPath + QStringLiteral("/Docs/a.txt");
    const QString folderItem = itemPath + QStringLiteral("/Docs");
    tree->setData(tree->indexForPath(fileItem), Qt::Checked, Qt::CheckStateRole);
    ASSERT_TRUE(spinUntil([&] { return list->restoreFiles() == QStringList{fileItem}; }, 5000)) << qPrintable(list->restoreFiles().join(' '));
    EXPECT_EQ(localInfoOf(list, fileItem), QStringLiteral("Size of file 'a.txt'  is %1\nDate Modified: %2")
                                               .arg(TRUtility::formatedFileSizeAsString(3000),
                                                    QDateTime::fromSecsSinceEpoch(1600000000).toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"))));
    tree->setData(tree->indexForPath(folderItem), Qt::Checked, Qt::CheckStateRole);
    ASSERT_TRUE(spinUntil([&] { return list->restoreFiles() == QStringList{folderItem}; }, 5000)) << qPrintable(list->restoreFiles().join(' '));
    EXPECT_EQ(localInfoOf(list, folderItem),
              QStringLiteral("Size of folder 'Docs'  is %1\nContains: 2 files").arg(TRUtility::formatedFileSizeAsString(3003)));
    saveInfoScreenshot(view, list, QStringLiteral("restore-local-info"));

    const QString chosen = restoreTheTickedInto(QStringLiteral("FromDrive"), QStringLiteral("restore-local-ticked"));
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(view->mStatusLabel->text());
    EXPECT_TRUE(page->isLocalSourceRestoreRunning());
    ASSERT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 90000)) << qPrintable(view->mOpLabel->text());
    const QString summary = page->summaryText();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("The restore finished."))) << qPrintable(summary);
    saveScreenshot(view, QStringLiteral("restore-local-summary"));
    EXPECT_EQ(treeOf(chosen + QStringLiteral("/Docs")), treeOf(data() + QStringLiteral("/Docs")));
    EXPECT_FALSE(QFileInfo::exists(chosen + QStringLiteral("/other.txt"))) << "unticked";
    EXPECT_EQ(QFileInfo(chosen + QStringLiteral("/Docs/a.txt")).ownerId(), kAliceUid);

    // A drive whose database is gone, or damaged, answers Get Info with a
    // message under the tree, and the page goes on.
    const QString database = localDrive() + QStringLiteral("/KavoraLocal/acc/LDB/acc.trenc");
    ASSERT_TRUE(QFile::rename(database, database + QStringLiteral(".away")));
    EXPECT_EQ(localInfoOf(list, folderItem), QString());
    EXPECT_EQ(view->mStatusLabel->text(), kLocalInfoFailure);
    QFile damaged(database);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray("no database ") + QByteArray(4000, '\x11'));
    damaged.close();
    view->mStatusLabel->clear();
    EXPECT_EQ(localInfoOf(list, folderItem), QString());
    EXPECT_EQ(view->mStatusLabel->text(), kLocalInfoFailure);
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("LocalRestoreProperties")));

    // Back to the account: its own top is listed again, with its tools.
    view->mDestination->setCurrentIndex(0);
    EXPECT_TRUE(page->localRestoreSource().isEmpty());
    EXPECT_TRUE(view->mViewTrashButton->isVisibleTo(view));
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000));
    EXPECT_EQ(tree->nodeForPath(computer), nullptr) << "nothing of the drive stays in the tree";
}

// A drive that holds the account's local backup is plugged in while the
// restore page shows the account: the source menu offers it at once,
// without a Refresh. Chosen as the source and pulled out again, it leaves
// the menu and the page goes back to the account, as the user would
// expect of a drive that is gone.
TEST_F(RestorePage, ADrivePluggedInOrPulledOutChangesTheSourceMenuAtOnce)
{
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    page = openRestorePage();
    RestoreView *view = page->restoreView();
    view->resize(1000, 640);
    const QString image = root.filePath(QStringLiteral("stick.img"));
    const QString stick = root.filePath(QStringLiteral("media/alice/Stick"));
    AttachedDrive drive;
    if (!drive.plugImage(image, stick))
        GTEST_SKIP() << "a disk image cannot be loop-mounted here";
    ASSERT_TRUE(QDir().mkpath(TRLocalizedPath(QStringLiteral("LocalFolderForDestinationDrive"), {stick, kAccount})));
    drive.detach();
    ASSERT_TRUE(spinUntil([&] { return !MountTable::isMountPoint(stick); }, 10000));
    EXPECT_LT(view->mDestination->findData(stick), 0);

    ASSERT_TRUE(drive.plugImage(image, stick));
    ASSERT_TRUE(spinUntil([&] { return view->mDestination->findData(stick) >= 0; }, 10000))
        << "the drive is offered as a source as soon as it is plugged in";
    EXPECT_EQ(view->mDestination->itemText(view->mDestination->findData(stick)), QStringLiteral("Local Device: [Stick]"));
    EXPECT_TRUE(view->mDestination->isVisibleTo(view));
    EXPECT_TRUE(page->localRestoreSource().isEmpty()) << "the user chooses it";
    saveScreenshot(view, QStringLiteral("restore-source-drive-plugged-in"));
    // The list as the user opens it, on the screen.
    controller->mainWindow()->resize(1180, 760);
    if (showActive(controller->mainWindow())) {
        view->mDestination->showPopup();
        if (spinUntil([&] { return view->mDestination->view()->isVisible(); }, 5000))
            EXPECT_TRUE(view->mDestination->view()->window()->grab().save(
                QDir(builtProgram(QStringLiteral("screenshots"))).filePath(QStringLiteral("restore-source-drive-list-open.png"))));
        view->mDestination->hidePopup();
    }

    view->mDestination->setCurrentIndex(view->mDestination->findData(stick));
    ASSERT_EQ(page->localRestoreSource(), stick);
    drive.detach();
    EXPECT_TRUE(spinUntil([&] { return view->mDestination->findData(stick) < 0; }, 10000)) << "the drive leaves the menu";
    EXPECT_TRUE(spinUntil([&] { return page->localRestoreSource().isEmpty(); }, 10000)) << "the page is back on the account";
    EXPECT_EQ(view->mDestination->currentIndex(), 0);
    EXPECT_EQ(view->mRestoreLabel->text(), QStringLiteral("Tick the files and folders to get back from your account."));
    ASSERT_TRUE(spinUntil([&] { return page->treeModel()->isFetched(QString()); }, 30000)) << qPrintable(view->mStatusLabel->text());
    saveScreenshot(view, QStringLiteral("restore-source-drive-pulled-out"));
}

// A restore from a drive is running when the drive is pulled out: the
// page keeps the drive as its source while the run lasts, so that its
// progress and its end stay the drive's run's. The daemon ends the run for
// the ejected disk; the page then goes back to the account and still says
// how the run ended.
TEST_F(RestorePage, ADrivePulledOutUnderARestoreFromItStaysItsSourceUntilTheRunEnds)
{
    for (int i = 0; i < 8; ++i)
        addFile(QStringLiteral("Big/f%1.bin").arg(i), QByteArray(200000, char('a' + i)), 1600000000);
    const QString image = root.filePath(QStringLiteral("stick.img"));
    const QString stick = root.filePath(QStringLiteral("media/alice/Stick"));
    AttachedDrive drive;
    signIn();
    if (!drive.plugImage(image, stick))
        GTEST_SKIP() << "a disk image cannot be loop-mounted here";
    chooseLocalDrive(stick);
    startDaemon();
    ASSERT_EQ(completionStatus(backUpToLocalDrive()), 0) << trace("InteractiveTrace.log").toStdString();
    ASSERT_TRUE(openApplication());
    page = openRestorePage();
    RestoreView *view = page->restoreView();
    ASSERT_GE(view->mDestination->findData(stick), 0);
    view->mDestination->setCurrentIndex(view->mDestination->findData(stick));
    ASSERT_EQ(page->localRestoreSource(), stick);
    ASSERT_TRUE(spinUntil([&] { return page->treeModel()->isFetched(QString()); }, 30000)) << qPrintable(view->mStatusLabel->text());
    const QString big = computerFolderOnDrive(stick) + data() + QStringLiteral("/Big");
    ASSERT_TRUE(openFolders(page, big)) << qPrintable(view->mStatusLabel->text());
    page->treeModel()->setData(page->treeModel()->indexForPath(big), Qt::Checked, Qt::CheckStateRole);
    ASSERT_TRUE(spinUntil([&] { return page->restoresetViewController()->restoreFiles().size() == 1; }, 5000))
        << "the restore set beside the tree lists the tick";
    slowTransfers(100000, 10);
    restoreTheTickedInto(QStringLiteral("FromStick"), QStringLiteral("restore-source-drive-restoring"));
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(view->mStatusLabel->text());
    // The daemon has taken the run (its Stop is offered) and copies.
    ASSERT_TRUE(spinUntil([&] { return view->mRunControls->mStopButton->isEnabled() && view->mRunControls->mRunProgressBar->value() > 0; }, 60000))
        << qPrintable(view->mOpLabel->text());

    drive.detach();
    // The daemon ends the run for the ejected disk; until it has, the page
    // keeps the drive as the run's source.
    bool keptWhileRunning = true;
    ASSERT_TRUE(spinUntil([&] {
        if (page->isRestoreRunning() && (page->localRestoreSource() != stick || view->mDestination->findData(stick) < 0))
            keptWhileRunning = false;
        return !page->isRestoreRunning();
    }, 120000)) << qPrintable(view->mOpLabel->text());
    EXPECT_TRUE(keptWhileRunning) << "the running restore keeps its source";
    EXPECT_TRUE(spinUntil([&] { return page->localRestoreSource().isEmpty(); }, 10000)) << "then the page is back on the account";
    EXPECT_LT(view->mDestination->findData(stick), 0);
    EXPECT_EQ(view->mRestoreLabel->text(), QStringLiteral("Tick the files and folders to get back from your account."));
    ASSERT_TRUE(spinUntil([&] { return page->treeModel()->isFetched(QString()) && !page->statusText().startsWith(QLatin1String("Listing")); }, 30000))
        << qPrintable(page->statusText());
    EXPECT_TRUE(page->statusText().startsWith(QLatin1String("The restore failed."))) << "how the run ended is still said under the account's tree, not \""
                                                                                      << qPrintable(page->statusText()) << '"';
    EXPECT_TRUE(page->statusText().contains(QLatin1String("the source disk was ejected"))) << qPrintable(page->statusText());
    saveScreenshot(view, QStringLiteral("restore-source-drive-gone-after-the-run"));
}

// A restore schedule saved while the restore page shows a drive's local
// backup restores from that drive at its time. The page, back on the
// account meanwhile, follows the run it did not start: the drive becomes
// its source again, with the progress on the page; a scheduled run ends
// without a summary.
TEST_F(RestorePage, AScheduledRestoreFromADriveShowsOnTheRestorePageOnThatDrive)
{
    addFile(QStringLiteral("Docs/a.txt"), "the scheduled words", 1600000000);
    addFile(QStringLiteral("Docs/deep/b.txt"), "bee", 1600003600);
    addFile(QStringLiteral("other.txt"), "not ticked", 1600000000);
    writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}});
    const QString computer = restorePageAfterADriveBackup();
    if (computer.isEmpty())
        return;
    RestoreView *view = page->restoreView();
    RestoreTreeModel *tree = page->treeModel();
    KVTabViewController *tabs = controller->tabViewController();
    const QString drive = QFileInfo(localDrive()).canonicalFilePath();
    ASSERT_GT(view->mDestination->findData(drive), 0);
    view->mDestination->setCurrentIndex(view->mDestination->findData(drive));
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000)) << qPrintable(view->mStatusLabel->text());
    const QString docs = computer + data() + QStringLiteral("/Docs");
    ASSERT_TRUE(openFolders(page, docs)) << qPrintable(view->mStatusLabel->text());
    tree->setData(tree->indexForPath(docs), Qt::Checked, Qt::CheckStateRole);
    ASSERT_TRUE(spinUntil([&] { return page->restoresetViewController()->restoreFiles() == QStringList{docs}; }, 5000));

    // The Schedule button opens the scheduler's restore tab; the schedule
    // saved there keeps the drive as its source.
    const QString into = scheduleTheRestoreSoon(QStringLiteral("Scheduled"));
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(KVRestoreDestination::readSourceDrive(kAccount), drive);

    // Before its time the user goes back to the account.
    tabs->displayRestoreView();
    view->mDestination->setCurrentIndex(0);
    ASSERT_TRUE(page->localRestoreSource().isEmpty());
    QString followed;
    bool progressShown = false;
    QObject::connect(controller.get(), &KVMainController::progressRouted, [&](const QVariantMap &report) {
        if (report.value("operationType").toInt() != 3 || report.value("progressType").toInt() == 6 || !followed.isEmpty())
            return;
        followed = view->mDestination->currentData().toString();
        progressShown = view->mProgressPanel->isVisibleTo(view) && page->isRestoreRunning();
    });
    ASSERT_TRUE(spinUntil([&] { return completed(2) || !followed.isEmpty(); }, 120000)) << qPrintable(trace("ScheduleTrace.log"));
    EXPECT_EQ(followed, drive) << "the page shows the drive the run restores from";
    EXPECT_TRUE(progressShown);
    ASSERT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 120000)) << qPrintable(view->mOpLabel->text());
    EXPECT_EQ(page->localRestoreSource(), drive);
    EXPECT_EQ(view->mDestination->currentText(), QStringLiteral("Local Device: [Drive]"));
    const auto end = std::find_if(routed.cbegin(), routed.cend(), [](const QVariantMap &report) {
        return report.value("operationType").toInt() == 3 && report.value("progressType").toInt() == 6;
    });
    ASSERT_NE(end, routed.cend());
    EXPECT_EQ(end->value("operationData").toMap().value("completionStatus").toInt(), 0);
    // A scheduled run's summary is not shown: nobody asked for it there.
    EXPECT_FALSE(view->mRestoreSummaryPanel->isVisibleTo(view)) << qPrintable(page->summaryText());
    saveScreenshot(view, QStringLiteral("restore-local-scheduled"));
    EXPECT_EQ(treeOf(into + QStringLiteral("/Docs")), treeOf(data() + QStringLiteral("/Docs")));
    EXPECT_FALSE(QFileInfo::exists(into + QStringLiteral("/other.txt"))) << "unticked";
    EXPECT_TRUE(view->mRestoreButton->isEnabled()) << "the page takes the next restore";
}

// Items of a drive's backup are deleted from the restore page: the daemon
// takes a folder with all below it and a single file out of the drive's
// database, the page lists the folder again without them, and what was
// not deleted is still restored from the drive.
TEST_F(RestorePage, ItemsDeletedFromADrivesBackupLeaveItsTreeAndTheRestStaysRestorable)
{
    addFile(QStringLiteral("Docs/a.txt"), "gone");
    addFile(QStringLiteral("Docs/deep/b.txt"), "gone with its folder");
    addFile(QStringLiteral("Docs/keep.txt"), "kept");
    const QString computer = restorePageAfterADriveBackup();
    if (computer.isEmpty())
        return;
    RestoreView *view = page->restoreView();
    RestoreTreeModel *tree = page->treeModel();
    const QString docs = computer + data() + QStringLiteral("/Docs");
    ASSERT_NO_FATAL_FAILURE(openOnTheDrive(docs));
    ASSERT_EQ(tree->rowCount(tree->indexForPath(docs)), 3);
    EXPECT_TRUE(menuOffers(docs + QStringLiteral("/a.txt"), "mDeleteMenuItem"));

    const auto [deleted, failure] = deleteFromThePage({docs + QStringLiteral("/a.txt"), docs + QStringLiteral("/deep")});
    EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
    EXPECT_EQ(deleted, (QStringList{docs + QStringLiteral("/a.txt"), docs + QStringLiteral("/deep")}));
    ASSERT_TRUE(spinUntil([&] { return tree->rowCount(tree->indexForPath(docs)) == 1; }, 30000))
        << "the folder is listed again without the deleted items";
    EXPECT_NE(tree->nodeForPath(docs + QStringLiteral("/keep.txt")), nullptr);
    EXPECT_EQ(view->mStatusLabel->text(), QStringLiteral("Deleted from the drive's backup: 2 item(s)."));

    tree->setData(tree->indexForPath(docs), Qt::Checked, Qt::CheckStateRole);
    const QString chosen = restoreTheTickedInto(QStringLiteral("AfterDelete"), QStringLiteral("restore-local-after-delete"));
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(view->mStatusLabel->text());
    ASSERT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 90000)) << qPrintable(view->mOpLabel->text());
    EXPECT_EQ(filesBelow(chosen), QStringList{QStringLiteral("keep.txt")});
}

// The search button of the restore page searches the drive's backup; a key
// with a star is a pattern of the whole name, so "report*.txt" finds the
// reports in text and not the one in another format, "*.md" that one alone,
// and a key without a star still finds the names that hold it.
TEST_F(RestorePage, ASearchOfADrivesBackupWithAStarMatchesWholeNames)
{
    addFile(QStringLiteral("Docs/deep/report one.txt"), "the report");
    addFile(QStringLiteral("Notes/report two.txt"), "the second report");
    addFile(QStringLiteral("Notes/report.md"), "in another format");
    addFile(QStringLiteral("other.txt"), "not a report");
    const QString computer = restorePageAfterADriveBackup();
    if (computer.isEmpty())
        return;
    RestoreView *restoreView = page->restoreView();
    const QString drive = QFileInfo(localDrive()).canonicalFilePath();
    const int source = restoreView->mDestination->findData(drive);
    ASSERT_GE(source, 0) << qPrintable(drive);
    restoreView->mDestination->setCurrentIndex(source);
    ASSERT_TRUE(spinUntil([&] { return page->treeModel()->isFetched(QString()); }, 30000)) << qPrintable(page->statusText());
    restoreView->mSearchButton->click();
    SearchViewController *search = controller->searchViewController();
    SearchView *view = search->searchView();
    ASSERT_NE(view, nullptr);
    const QString base = QLatin1Char('/') + computer + data();
    const struct
    {
        const char *key;
        QStringList shown;
    } cases[] = {{"report*.txt", {base + QStringLiteral("/Docs/deep/report one.txt"), base + QStringLiteral("/Notes/report two.txt")}},
                 {"*.MD", {base + QStringLiteral("/Notes/report.md")}},
                 {"report", {base + QStringLiteral("/Docs/deep/report one.txt"), base + QStringLiteral("/Notes/report two.txt"),
                             base + QStringLiteral("/Notes/report.md")}},
                 {"*report", {}}};
    for (const auto &asked : cases) {
        SCOPED_TRACE(asked.key);
        view->mSearchField->setText(QLatin1String(asked.key));
        ASSERT_TRUE(finished(search, [&] { view->mSearchButton->click(); })) << qPrintable(view->mOutputLabel->text());
        QStringList shown;
        for (int row = 0; row < view->mHits->rowCount(); ++row)
            shown << view->mHits->text(row, 0);
        EXPECT_EQ(shown, asked.shown);
        if (QLatin1String(asked.key) == QLatin1String("report*.txt"))
            saveScreenshot(view, QStringLiteral("restore-local-search-pattern"));
    }
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Items not found"));
}

// A deletion from a drive looks the chosen files up in the drive's
// database first. A file that left the drive's backup since the page
// listed it is named and not deleted, while the file chosen with it that
// the backup still holds goes, row and copy. A choice of which the backup
// holds nothing sends the daemon no deletion at all. A folder that is
// there passes the daemon's own check (the deletions of the tests above).
TEST_F(RestorePage, ADeletionFromADriveTakesOnlyTheChosenFilesItsBackupStillHolds)
{
    addFile(QStringLiteral("Docs/a.txt"), "gone");
    addFile(QStringLiteral("Docs/keep.txt"), "kept a while");
    addFile(QStringLiteral("Docs/deep/b.txt"), "in a folder");
    const QString computer = restorePageAfterADriveBackup();
    if (computer.isEmpty())
        return;
    RestoreView *view = page->restoreView();
    RestoreTreeModel *tree = page->treeModel();
    const QString docs = computer + data() + QStringLiteral("/Docs");
    ASSERT_NO_FATAL_FAILURE(openOnTheDrive(docs));
    ASSERT_EQ(tree->rowCount(tree->indexForPath(docs)), 3);
    const QString copies = localDrive() + QStringLiteral("/KavoraLocal/acc/") + computer;
    ASSERT_TRUE(copiesBelow(copies).contains(QStringLiteral("keep.txt")));

    ASSERT_TRUE(deleteFromThePage({docs + QStringLiteral("/a.txt")}).second.isEmpty());
    const QString gone = QStringLiteral("the drive's backup holds no file /%1/a.txt").arg(docs);
    const auto deletionsAsked = [&] { return trace("DaemonTrace.log").count(QStringLiteral("DeleteFilesFromDB Received")); };
    const qsizetype asked = deletionsAsked();
    QFile::remove(KVAppTrace::path());

    const auto [none, why] = deleteFromThePage({docs + QStringLiteral("/a.txt")});
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(why, gone);
    EXPECT_EQ(view->mStatusLabel->text(), QStringLiteral("Nothing could be deleted from the drive's backup: ") + gone);
    QFile appTrace(KVAppTrace::path());
    ASSERT_TRUE(appTrace.open(QIODevice::ReadOnly));
    EXPECT_TRUE(appTrace.readAll().contains("No objects in delete set (StovaDeleteController searchDidFinishSuccessfully)"));
    EXPECT_EQ(deletionsAsked(), asked) << "no deletion went to the daemon";

    const auto [deleted, failure] = deleteFromThePage({docs + QStringLiteral("/keep.txt"), docs + QStringLiteral("/a.txt")});
    EXPECT_EQ(deleted, QStringList{docs + QStringLiteral("/keep.txt")});
    EXPECT_EQ(failure, gone);
    EXPECT_EQ(view->mStatusLabel->text(), QStringLiteral("Deleted from the drive's backup: 1 item(s). Not deleted: ") + gone);
    EXPECT_EQ(deletionsAsked(), asked + 1);
    EXPECT_FALSE(copiesBelow(copies).contains(QStringLiteral("keep.txt"))) << "the file the backup held left the drive";
    ASSERT_TRUE(spinUntil([&] { return tree->rowCount(tree->indexForPath(docs)) == 1; }, 30000));
    EXPECT_NE(tree->nodeForPath(docs + QStringLiteral("/deep")), nullptr) << "the folder not chosen stays";
    saveScreenshot(view, QStringLiteral("restore-local-delete-stale"));
}

// Items deleted from a drive's backup leave the drive too: their copies no
// longer take its space, and a re-index, which reads the drive's copies
// alone, does not bring them back.
TEST_F(RestorePage, ItemsDeletedFromADrivesBackupFreeTheirSpaceAndStayGoneAfterAReindex)
{
    addFile(QStringLiteral("Docs/a.txt"), QByteArray(300000, 'a'));
    addFile(QStringLiteral("Docs/deep/b.txt"), QByteArray(200000, 'b'));
    addFile(QStringLiteral("Docs/keep.txt"), "kept");
    if (!backedUpToAttachedDrive())
        return;
    const QString computer = computerFolderOnDrive(localDrive());
    ASSERT_FALSE(computer.isEmpty());
    const QString copies = localDrive() + QStringLiteral("/KavoraLocal/acc/") + computer;
    const QMap<QString, qint64> before = copiesBelow(copies);
    ASSERT_TRUE(before.contains(QStringLiteral("keep.txt"))) << before.keys().join(QLatin1Char(' ')).toStdString();
    const auto isDeleted = [](const QString &name) {
        return name.startsWith(QLatin1String("a.txt")) || name.startsWith(QLatin1String("b.txt"));
    };
    qint64 deletedBytes = 0;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        deletedBytes += isDeleted(it.key()) ? it.value() : 0;
    ASSERT_GE(deletedBytes, 500000) << before.keys().join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(openApplication());
    page = openRestorePage();
    RestoreView *view = page->restoreView();
    RestoreTreeModel *tree = page->treeModel();
    const QString docs = computer + data() + QStringLiteral("/Docs");
    ASSERT_NO_FATAL_FAILURE(openOnTheDrive(docs));
    ASSERT_EQ(tree->rowCount(tree->indexForPath(docs)), 3);

    const QString failure = deleteFromThePage({docs + QStringLiteral("/a.txt"), docs + QStringLiteral("/deep")}).second;
    EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
    const QMap<QString, qint64> left = copiesBelow(copies);
    for (const QString &name : left.keys())
        EXPECT_FALSE(isDeleted(name)) << name.toStdString() << " is still on the drive";
    EXPECT_EQ(bytesOf(left), bytesOf(before) - deletedBytes) << "the deleted copies free their space, and only theirs";

    QString reindexFailure = QStringLiteral("no answer");
    bool reindexed = false;
    QObject::connect(page, &RemoteViewController::reIndexEnded, [&](const QString &why) {
        reindexFailure = why;
        reindexed = true;
    });
    page->reIndexLocalDisk();
    ASSERT_TRUE(spinUntil([&] { return reindexed; }, 60000));
    EXPECT_TRUE(reindexFailure.isEmpty()) << qPrintable(reindexFailure);
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000)) << qPrintable(view->mStatusLabel->text());
    ASSERT_TRUE(openFolders(page, docs)) << qPrintable(view->mStatusLabel->text());
    EXPECT_EQ(tree->rowCount(tree->indexForPath(docs)), 1) << "the deleted items do not come back";
    EXPECT_NE(tree->nodeForPath(docs + QStringLiteral("/keep.txt")), nullptr);
}

// The daemon goes away right after a re-index was asked for: its answer
// can never come, so the page ends the re-index as failed, says why, and
// takes restores again; with the daemon back, a re-index runs to its end.
TEST_F(RestorePage, AReindexWhoseDaemonConnectionDropsEndsAsFailedAndCanBeRunAgain)
{
    addFile(QStringLiteral("Docs/a.txt"), "first");
    if (!backedUpToAttachedDrive())
        return;
    const QString computer = computerFolderOnDrive(localDrive());
    ASSERT_FALSE(computer.isEmpty());
    ASSERT_TRUE(openApplication());
    page = openRestorePage();
    RestoreView *view = page->restoreView();
    const QString docs = computer + data() + QStringLiteral("/Docs");
    ASSERT_NO_FATAL_FAILURE(openOnTheDrive(docs));
    QStringList endings;
    QObject::connect(page, &RemoteViewController::reIndexEnded, [&](const QString &why) { endings << why; });

    page->reIndexLocalDisk();
    ASSERT_TRUE(page->isReIndexInProgress());
    stopDaemon();
    ASSERT_TRUE(spinUntil([&] { return !endings.isEmpty(); }, 30000)) << "the page still waits for the lost answer";
    EXPECT_TRUE(endings.first().contains(QLatin1String("connection to the daemon was lost"))) << qPrintable(endings.first());
    EXPECT_FALSE(page->isReIndexInProgress());
    EXPECT_TRUE(view->mStatusLabel->text().startsWith(QLatin1String("The database of the local backup could not be re-indexed:")))
        << qPrintable(view->mStatusLabel->text());

    startDaemon();
    page->reIndexLocalDisk();
    EXPECT_TRUE(page->isReIndexInProgress()) << "a new re-index is taken";
    ASSERT_TRUE(spinUntil([&] { return endings.size() == 2; }, 60000)) << qPrintable(view->mStatusLabel->text());
    EXPECT_TRUE(endings.last().isEmpty()) << qPrintable(endings.last());
    RestoreTreeModel *tree = page->treeModel();
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000)) << qPrintable(view->mStatusLabel->text());
    ASSERT_TRUE(openFolders(page, docs)) << qPrintable(view->mStatusLabel->text());
    EXPECT_NE(tree->nodeForPath(docs + QStringLiteral("/a.txt")), nullptr);
}

// A drive whose database was damaged cannot be listed; the tree's menu
// re-indexes it: the daemon rebuilds the database from the backup on the
// drive, the page shows the drive's files again and restores from it, and
// while the re-index ran the source could not change.
TEST_F(RestorePage, ADamagedLocalDatabaseIsReindexedFromTheRestorePageAndListedAgain)
{
    addFile(QStringLiteral("Docs/a.txt"), "first", 1600000000);
    addFile(QStringLiteral("Docs/b.txt"), "second", 1600003600);
    if (!backedUpToAttachedDrive())
        return;
    const QString computer = computerFolderOnDrive(localDrive());
    const QString database = localDrive() + QStringLiteral("/KavoraLocal/acc/LDB/acc.trenc");
    QFile damaged(database);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write(QByteArray("no database ") + QByteArray(4000, '\x11'));
    damaged.close();
    ASSERT_TRUE(openApplication());
    page = openRestorePage();
    RestoreView *view = page->restoreView();
    RestoreTreeModel *tree = page->treeModel();
    const QString drive = QFileInfo(localDrive()).canonicalFilePath();
    bool listed = true;
    QObject::connect(page, &RemoteViewController::listingFinished, [&](const QString &folder, bool success) {
        if (folder.isEmpty())
            listed = success;
    });
    view->mDestination->setCurrentIndex(view->mDestination->findData(drive));
    ASSERT_EQ(page->localRestoreSource(), drive);
    ASSERT_TRUE(spinUntil([&] { return !listed; }, 30000)) << "the damaged database is not listed";
    EXPECT_TRUE(menuOffers(QString(), "mReIndexMenuItem"));

    QString failure = QStringLiteral("no answer");
    bool ended = false;
    QObject::connect(page, &RemoteViewController::reIndexEnded, [&](const QString &why) {
        failure = why;
        ended = true;
    });
    // The stand-in holds the rebuild until both refusals are seen: a rebuild
    // of two files could end before the second.
    const QString backup = localDrive() + QStringLiteral("/KavoraLocal/acc");
    TestFiles::write(backup + QStringLiteral("/faults.json"), R"([{"op": "reindex", "hold": true}])");
    giveTree(backup);
    page->reIndexLocalDisk();
    EXPECT_TRUE(page->isReIndexInProgress());
    EXPECT_EQ(view->mStatusLabel->text(), QStringLiteral("Re-indexing Database..."));
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(backup + QStringLiteral("/.standin-state/held")); }, 30000));
    QString refusal;
    EXPECT_EQ(answerAlert("reIndexNotice", true,
                          [&] { refusal = page->restoreRecords({QVariantMap{{QStringLiteral("FileName"), QStringLiteral("x")}}}, 2); }),
              QStringLiteral("Unable to proceed as database re-indexing is underway."));
    EXPECT_EQ(refusal, QStringLiteral("Unable to proceed as database re-indexing is underway."));
    EXPECT_EQ(answerAlert("reIndexNotice", true, [&] { view->mDestination->setCurrentIndex(0); }),
              QStringLiteral("Unable to proceed as database re-indexing is underway."));
    EXPECT_EQ(page->localRestoreSource(), drive) << "the source stays while the re-index runs";
    TestFiles::write(backup + QStringLiteral("/.standin-state/release"), "");
    ASSERT_TRUE(spinUntil([&] { return ended; }, 60000));
    EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
    EXPECT_FALSE(page->isReIndexInProgress());
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000)) << qPrintable(view->mStatusLabel->text());
    const QString itemPath = computer + data();
    ASSERT_TRUE(openFolders(page, itemPath + QStringLiteral("/Docs"))) << qPrintable(view->mStatusLabel->text());
    EXPECT_EQ(tree->rowCount(tree->indexForPath(itemPath + QStringLiteral("/Docs"))), 2);
    saveScreenshot(view, QStringLiteral("local-backup-reindexed"));

    tree->setData(tree->indexForPath(itemPath + QStringLiteral("/Docs")), Qt::Checked, Qt::CheckStateRole);
    const QString chosen = restoreTheTickedInto(QStringLiteral("FromDrive"), QStringLiteral("restore-local-reindexed"));
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(view->mStatusLabel->text());
    ASSERT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 90000)) << qPrintable(view->mOpLabel->text());
    // Docs is all the computer's folder holds: that folder is the ticked
    // item, and it comes back by its name.
    EXPECT_EQ(treeOf(chosen + QLatin1Char('/') + computer + data() + QStringLiteral("/Docs")), treeOf(data() + QStringLiteral("/Docs")));
}

// The drive's database damaged, and beside it the folder structure another
// computer's client writes: <computer>/6D8E774E749/<the rest of each item
// path>, each file a list of its date and size. The account's folder on the
// drive; handed to alice.
namespace {

struct StructureFile
{
    const char *file; // below data()
    qint64 size;
    qint64 modified;
};

QString damageTheDatabaseBesideAFolderStructure(const QString &drive, const QString &computer, const QString &data,
                                                std::initializer_list<StructureFile> files)
{
    QFile damaged(drive + QStringLiteral("/KavoraLocal/acc/LDB/acc.trenc"));
    EXPECT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write(QByteArray("no database ") + QByteArray(4000, '\x11'));
    damaged.close();
    const QString backup = drive + QStringLiteral("/KavoraLocal/acc");
    for (const StructureFile &file : files)
        TestFiles::write(backup + QLatin1Char('/') + computer + QStringLiteral("/6D8E774E749") + data + QLatin1Char('/')
                             + QLatin1String(file.file),
                         PropertyList::toXml(QVariantMap{{QStringLiteral("FileModificationDate"), file.modified},
                                                         {QStringLiteral("Filesize"), file.size}}));
    return backup;
}

} // namespace

// A drive whose database cannot be read, written by another computer's
// client that also left the folder structure beside it: the restore page
// lists the drive's folders and files from the structure (with their sizes
// and dates, and a word of where they come from), a folder's size is the
// sum of its files' lists, and the search finds the files whose path holds
// a part of its key.
TEST_F(RestorePage, ADriveWhoseDatabaseCannotBeReadIsListedSizedAndSearchedFromItsFolderStructure)
{
    addFile(QStringLiteral("Docs/a.txt"), "first", 1600000000);
    addFile(QStringLiteral("Docs/b.txt"), "second", 1600003600);
    addFile(QStringLiteral("Docs/deep/c.txt"), "third!", 1600007200);
    const QString computer = restorePageAfterADriveBackup();
    if (computer.isEmpty())
        return;
    const QString backup = damageTheDatabaseBesideAFolderStructure(
        localDrive(), computer, data(), {{"Docs/a.txt", 5, 1600000000}, {"Docs/b.txt", 6, 1600003600}, {"Docs/deep/c.txt", 6, 1600007200}});
    giveTree(backup);
    ASSERT_TRUE(showTheDriveOnTheRestorePage());
    RestoreView *view = page->restoreView();
    RestoreTreeModel *tree = page->treeModel();
    const QString itemPath = computer + data() + QStringLiteral("/Docs");
    ASSERT_TRUE(openFolders(page, itemPath)) << qPrintable(view->mStatusLabel->text());
    EXPECT_TRUE(page->isDBConnectionFailed());
    const QModelIndex folder = tree->indexForPath(itemPath);
    QStringList rows;
    for (int row = 0; row < tree->rowCount(folder); ++row)
        rows << tree->data(tree->index(row, 0, folder), Qt::DisplayRole).toString();
    rows.sort();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("deep")}));
    EXPECT_EQ(tree->nodeForPath(itemPath + QStringLiteral("/b.txt"))->size, 6);
    EXPECT_EQ(tree->nodeForPath(itemPath + QStringLiteral("/b.txt"))->modified.toSecsSinceEpoch(),
              QDateTime::fromSecsSinceEpoch(1600003600).toSecsSinceEpoch());
    EXPECT_TRUE(view->mStatusLabel->text().startsWith(QStringLiteral("The backup's database on this drive cannot be read")))
        << qPrintable(view->mStatusLabel->text());
    saveScreenshot(controller->mainWindow(), QStringLiteral("restore-local-folder-structure"));
    // A restore reads the database: it ends failed, nothing written.
    tree->setData(tree->indexForPath(itemPath + QStringLiteral("/a.txt")), Qt::Checked, Qt::CheckStateRole);
    const QString chosen = restoreTheTickedInto(QStringLiteral("FromStructure"), QStringLiteral("restore-local-folder-structure-ticked"));
    ASSERT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 90000)) << qPrintable(view->mOpLabel->text());
    EXPECT_TRUE(view->mStatusLabel->text().contains(QStringLiteral("Reason: The backup's database on the drive cannot be read")))
        << qPrintable(view->mStatusLabel->text());
    EXPECT_FALSE(QFileInfo::exists(chosen + QLatin1Char('/') + itemPath + QStringLiteral("/a.txt")));
    saveScreenshot(controller->mainWindow(), QStringLiteral("restore-local-folder-structure-restore"));

    QVariantMap sized;
    QObject::connect(page, &RemoteViewController::folderSizeFetched, [&](const QString &, const QVariantMap &result) { sized = result; });
    EXPECT_EQ(answerAlert("folderSizeNotice", true, [&] {
                  page->getFolderSize(itemPath);
                  EXPECT_TRUE(spinUntil([&] { return !sized.isEmpty(); }, 30000));
              }, nullptr, QStringLiteral("restore-local-folder-structure-size")),
              QStringLiteral("Folder Size: 17 bytes\nFile Count: 3\nCounted from the drive's folder structure: its backup database "
                             "cannot be read."));

    view->mSearchButton->click();
    SearchViewController *search = controller->searchViewController();
    SearchView *searchView = search->searchView();
    ASSERT_NE(searchView, nullptr);
    searchView->mSearchField->setText(QStringLiteral("a.txt%deep"));
    ASSERT_TRUE(finished(search, [&] { searchView->mSearchButton->click(); })) << qPrintable(searchView->mOutputLabel->text());
    QStringList shown;
    for (int row = 0; row < searchView->mHits->rowCount(); ++row)
        shown << searchView->mHits->text(row, 0);
    const QString base = QLatin1Char('/') + itemPath;
    EXPECT_EQ(shown, (QStringList{base + QStringLiteral("/a.txt"), base + QStringLiteral("/deep/c.txt")}));
    EXPECT_TRUE(search->mIsDBConnectionFailed());
    EXPECT_TRUE(searchView->mOutputLabel->text().contains(QStringLiteral("in the drive's folder structure")))
        << qPrintable(searchView->mOutputLabel->text());
    saveScreenshot(controller->mainWindow(), QStringLiteral("restore-local-folder-structure-search"));
}

// A Wi-Fi device's volume is read as a drive's: with the device's database
// damaged, its folder structure lists the device's folders on the restore
// page as a drive's does.
TEST_F(RestorePage, AWifiDevicesVolumeWhoseDatabaseCannotBeReadIsListedFromItsFolderStructure)
{
    if (!WifiDeviceServer::isInstalled())
        GTEST_SKIP() << "nginx is not installed (scripts/bootstrap installs it)";
    WifiDeviceServer device(root.filePath(QStringLiteral("device")));
    ASSERT_TRUE(device.start()) << device.error().toStdString();
    ASSERT_NO_FATAL_FAILURE(useWifiDeviceAddress(device.urlTemplate()));
    addFile(QStringLiteral("Photos/a.jpg"), QByteArray(5000, 'j'), 1600000000);
    signIn();
    attachWifiDevice("192.168.1.20");
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString volume = localDrive();
    startDaemon();
    ASSERT_EQ(completionStatus(backUpToLocalDrive()), 0) << trace("InteractiveTrace.log").toStdString();
    const QString computer = computerFolderOnDrive(volume);
    ASSERT_FALSE(computer.isEmpty());
    giveTree(damageTheDatabaseBesideAFolderStructure(volume, computer, data(), {{"Photos/a.jpg", 5000, 1600000000}}));
    ASSERT_TRUE(openApplication());
    page = openRestorePage();
    RestoreView *view = page->restoreView();
    RestoreTreeModel *tree = page->treeModel();
    view->mDestination->setCurrentIndex(view->mDestination->findData(QFileInfo(volume).canonicalFilePath()));
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000)) << qPrintable(view->mStatusLabel->text());
    const QString photos = computer + data() + QStringLiteral("/Photos");
    ASSERT_TRUE(openFolders(page, photos)) << qPrintable(view->mStatusLabel->text());
    EXPECT_TRUE(page->isDBConnectionFailed());
    ASSERT_EQ(tree->rowCount(tree->indexForPath(photos)), 1);
    EXPECT_EQ(tree->nodeForPath(photos + QStringLiteral("/a.jpg"))->size, 5000);
}

// A local backup on a Wi-Fi storage device (the WebDAV stand-in, another
// maker's device whose small files went over in zip batches) is a source of
// the restore page as a drive is: offered under its volume's name, listed
// by the daemon from the device's database, and restored from.
TEST_F(RestorePage, ALocalBackupOnAWifiDeviceIsBrowsedAndRestoredFromTheRestorePage)
{
    if (!WifiDeviceServer::isInstalled())
        GTEST_SKIP() << "nginx is not installed (scripts/bootstrap installs it)";
    WifiDeviceServer device(root.filePath(QStringLiteral("device")));
    ASSERT_TRUE(device.start()) << device.error().toStdString();
    ASSERT_NO_FATAL_FAILURE(useWifiDeviceAddress(device.urlTemplate()));
    addFile(QStringLiteral("Photos/a.jpg"), QByteArray(5000, 'j'), 1600000000);
    addFile(QStringLiteral("Photos/Ünï cødé/b.txt"), "bee", 1600003600);
    addFile(QStringLiteral("other.txt"), "not ticked", 1600000000);
    signIn();
    attachWifiDevice("192.168.1.20");
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString volume = localDrive();
    startDaemon();
    ASSERT_EQ(completionStatus(backUpToLocalDrive()), 0) << trace("InteractiveTrace.log").toStdString();
    ASSERT_TRUE(trace("InteractiveTrace.log").contains(QLatin1String("Wifi small-file batch")))
        << "the files went to the device: " << trace("InteractiveTrace.log").toStdString();
    const QString computer = computerFolderOnDrive(volume);
    ASSERT_FALSE(computer.isEmpty());
    ASSERT_TRUE(openApplication());
    page = openRestorePage();
    RestoreView *view = page->restoreView();
    RestoreTreeModel *tree = page->treeModel();

    const int source = view->mDestination->findData(QFileInfo(volume).canonicalFilePath());
    ASSERT_GE(source, 0) << "the device is offered as a source among " << qPrintable(MountTable::volumePaths().join(QLatin1Char(' ')));
    EXPECT_EQ(view->mDestination->itemText(source), QStringLiteral("Local Device: [KavoraWifi]"));
    view->mDestination->setCurrentIndex(source);
    EXPECT_EQ(view->mRestoreLabel->text(), QStringLiteral("Tick the files and folders to get back from the local backup on KavoraWifi."));
    EXPECT_FALSE(view->mViewTrashButton->isVisibleTo(view)) << "the account's trash is not the device's";
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000)) << qPrintable(view->mStatusLabel->text());
    const QString itemPath = computer + data();
    ASSERT_TRUE(openFolders(page, itemPath + QStringLiteral("/Photos"))) << qPrintable(view->mStatusLabel->text());
    EXPECT_EQ(tree->rowCount(tree->indexForPath(itemPath)), 2);
    EXPECT_EQ(tree->rowCount(tree->indexForPath(itemPath + QStringLiteral("/Photos"))), 2);
    const RestoreTreeModel::Node *photo = tree->nodeForPath(itemPath + QStringLiteral("/Photos/a.jpg"));
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->size, 5000);
    EXPECT_EQ(photo->modified, QDateTime::fromSecsSinceEpoch(1600000000, QTimeZone::utc()));

    tree->setData(tree->indexForPath(itemPath + QStringLiteral("/Photos")), Qt::Checked, Qt::CheckStateRole);
    const QString chosen = restoreTheTickedInto(QStringLiteral("FromDevice"), QStringLiteral("restore-wifi-ticked"));
    ASSERT_TRUE(page->isLocalSourceRestoreRunning()) << qPrintable(view->mStatusLabel->text());
    ASSERT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 90000)) << qPrintable(view->mOpLabel->text());
    EXPECT_TRUE(page->summaryText().startsWith(QStringLiteral("The restore finished."))) << qPrintable(page->summaryText());
    saveScreenshot(view, QStringLiteral("restore-wifi-summary"));
    EXPECT_EQ(treeOf(chosen + QStringLiteral("/Photos")), treeOf(data() + QStringLiteral("/Photos")));
    EXPECT_FALSE(QFileInfo::exists(chosen + QStringLiteral("/other.txt"))) << "unticked";
    EXPECT_EQ(QFileInfo(chosen + QStringLiteral("/Photos/Ünï cødé/b.txt")).ownerId(), kAliceUid);
}

// The search page looks through a Wi-Fi device's backup as through a
// drive's: the daemon searches the device's database, and a hit comes back
// from the device into a folder of the user's, as hers.
TEST_F(SearchPage, AWifiDevicesBackupIsSearchedAndAHitRestoredFromTheDevice)
{
    if (!WifiDeviceServer::isInstalled())
        GTEST_SKIP() << "nginx is not installed (scripts/bootstrap installs it)";
    WifiDeviceServer device(root.filePath(QStringLiteral("device")));
    ASSERT_TRUE(device.start()) << device.error().toStdString();
    ASSERT_NO_FATAL_FAILURE(useWifiDeviceAddress(device.urlTemplate()));
    addFile(QStringLiteral("Docs/report one.txt"), "the report", 1600000000);
    addFile(QStringLiteral("Notes/report two.txt"), "the second report", 1600003600);
    addFile(QStringLiteral("Notes/other.txt"), "not a hit", 1600000000);
    signIn();
    attachWifiDevice("192.168.1.21");
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString volume = localDrive();
    startDaemon();
    ASSERT_EQ(completionStatus(backUpToLocalDrive()), 0) << trace("InteractiveTrace.log").toStdString();
    const QString computer = computerFolderOnDrive(volume);
    ASSERT_FALSE(computer.isEmpty());
    ASSERT_TRUE(openApplication());
    page = openRestorePage();
    RestoreView *restoreView = page->restoreView();
    const QString source = QFileInfo(volume).canonicalFilePath();
    restoreView->mDestination->setCurrentIndex(restoreView->mDestination->findData(source));
    ASSERT_EQ(page->localRestoreSource(), source);
    ASSERT_TRUE(spinUntil([&] { return page->treeModel()->isFetched(QString()); }, 30000)) << qPrintable(restoreView->mStatusLabel->text());
    ASSERT_TRUE(restoreView->mSearchButton->isVisibleTo(restoreView)) << "a device's backup is searched too";

    restoreView->mSearchButton->click();
    SearchViewController *search = controller->searchViewController();
    SearchView *view = search->searchView();
    ASSERT_NE(view, nullptr);
    view->resize(900, 620);
    view->mSearchField->setText(QStringLiteral("report"));
    ASSERT_TRUE(finished(search, [&] { view->mSearchButton->click(); })) << qPrintable(view->mOutputLabel->text());
    EXPECT_TRUE(search->isLocalSearch());
    const QString base = QLatin1Char('/') + computer + data();
    QStringList names;
    for (int row = 0; row < view->mHits->rowCount(); ++row)
        names << view->mHits->text(row, 0);
    ASSERT_EQ(names, (QStringList{base + QStringLiteral("/Docs/report one.txt"), base + QStringLiteral("/Notes/report two.txt")}));
    saveScreenshot(view, QStringLiteral("search-wifi-found"));

    const QString chosen = home() + QStringLiteral("/FromDeviceSearch");
    QDir().mkpath(chosen);
    giveTree(home());
    view->mRestoreDestinationLabel->setText(chosen);
    EXPECT_EQ(search->restoreHitOfRow(1), QString());
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(view->mOutputLabel->text());
    ASSERT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 90000)) << qPrintable(page->summaryText());
    EXPECT_EQ(filesBelow(chosen), QStringList{QStringLiteral("report two.txt")});
    EXPECT_EQ(readAll(chosen + QStringLiteral("/report two.txt")), QByteArray("the second report"));
    EXPECT_EQ(QFileInfo(chosen + QStringLiteral("/report two.txt")).ownerId(), kAliceUid);
}

// A deduplicated account's drive keeps a database per computer, named in the
// drive's index: the restore page offers those computers in its computer
// menu, this computer first, and show the chosen computer's backup alone.
TEST_F(RestorePage, ADeduplicatedDrivesComputersAreOfferedInTheComputerMenuAndShownOneAtATime)
{
    addFile(QStringLiteral("Docs/a.txt"), "first", 1600000000);
    addFile(QStringLiteral("Docs/deep/b.txt"), "second", 1600003600);
    makeDeduplicatingAtTheService();
    attachLocalDrive();
    if (IsSkipped() || HasFatalFailure())
        return;
    startDaemon();
    // The application asks a deduplicated account's local backup as such.
    QVariantMap request = backupRequest();
    request.insert({{QStringLiteral("operationType"), 1}, {QStringLiteral("operationDetailedType"), 8}, {QStringLiteral("serverType"), 1}});
    sendOperation(request);
    ASSERT_EQ(completionStatus(readUntil(6, 180000)), 0) << trace("InteractiveTrace.log").toStdString();
    const QString account = localDrive() + QStringLiteral("/KavoraLocal/") + kAccount;
    // The drive's index names the database the backup wrote, whose paths
    // start with the computer's folder.
    const QList<KVDatabasePathsIndex::Entry> written = KVDatabasePathsIndex::entries(readAll(account + QStringLiteral("/dbpaths.xml")));
    ASSERT_EQ(written.size(), 1) << readAll(account + QStringLiteral("/dbpaths.xml")).toStdString();
    const QString computer = written.first().computer();
    ASSERT_FALSE(computer.isEmpty()) << qPrintable(written.first().dbPath);
    EXPECT_TRUE(QFileInfo(account + written.first().dbPath).isFile()) << qPrintable(written.first().dbPath);
    // Another computer of the account is named in the index, its database
    // since taken off the drive.
    const QString other = KVDatabasePathsIndex::withComputer({}, QStringLiteral("/srv-other"), QStringLiteral("WRAPother-1WRAP"),
                                                             kAccount, QStringLiteral("/Study"));
    QFile index(account + QStringLiteral("/dbpaths.xml"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write(KVDatabasePathsIndex::withComputer(other, written.first().serverRoot, QStringLiteral("WRAPdevice-1WRAP"), kAccount,
                                                   written.first().nickname)
                    .toUtf8());
    index.close();
    giveTree(account);

    ASSERT_TRUE(openApplication());
    page = openRestorePage();
    RestoreView *view = page->restoreView();
    RestoreTreeModel *tree = page->treeModel();
    // Online the menu offers the account's devices, not the drive's computers.
    EXPECT_EQ(view->mNickName->findText(QStringLiteral("Study")), -1);
    const QString drive = QFileInfo(localDrive()).canonicalFilePath();
    view->mDestination->setCurrentIndex(view->mDestination->findData(drive));
    ASSERT_EQ(page->localRestoreSource(), drive);
    ASSERT_TRUE(view->mNickName->isVisibleTo(view));
    ASSERT_EQ(view->mNickName->count(), 2);
    EXPECT_EQ(view->mNickName->itemText(0), QStringLiteral("Study"));
    EXPECT_EQ(view->mNickName->itemText(1), written.first().nickname + QStringLiteral(" (This Computer)"));
    EXPECT_EQ(view->mNickName->currentIndex(), 1);
    EXPECT_EQ(page->localComputer(), computer);
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000)) << qPrintable(view->mStatusLabel->text());
    EXPECT_EQ(tree->rowCount(QModelIndex()), 1);
    EXPECT_NE(tree->nodeForPath(computer), nullptr);

    // The drive lists every computer's backup it holds; the tree shows the
    // chosen computer's alone.
    view->mNickName->setCurrentIndex(0);
    emit view->mNickName->activated(0);
    EXPECT_EQ(page->localComputer(), QStringLiteral("Study"));
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000)) << qPrintable(view->mStatusLabel->text());
    // No item: the one row says the top is empty.
    ASSERT_EQ(tree->rowCount(QModelIndex()), 1);
    ASSERT_NE(tree->mDummyNode(QString()), nullptr);
    EXPECT_EQ(tree->index(0, 0).data().toString(), QStringLiteral("Nothing has been backed up here yet. Back up from the Backup page, then Refresh."));
    EXPECT_EQ(tree->nodeForPath(computer), nullptr);
    EXPECT_EQ(view->mStatusLabel->text(), QStringLiteral("The drive holds no backup of Study."));
    saveScreenshot(view, QStringLiteral("restore-local-computers"));

    // Refresh keeps the chosen computer.
    view->mRefreshButton->click();
    EXPECT_EQ(view->mNickName->currentIndex(), 0);
    view->mNickName->setCurrentIndex(1);
    emit view->mNickName->activated(1);
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000)) << qPrintable(view->mStatusLabel->text());
    const QString itemPath = computer + data();
    ASSERT_TRUE(openFolders(page, itemPath + QStringLiteral("/Docs/deep"))) << qPrintable(view->mStatusLabel->text());
    EXPECT_EQ(tree->rowCount(tree->indexForPath(itemPath + QStringLiteral("/Docs"))), 2);
    ASSERT_NE(tree->nodeForPath(itemPath + QStringLiteral("/Docs/deep/b.txt")), nullptr);
    EXPECT_EQ(tree->nodeForPath(itemPath + QStringLiteral("/Docs/deep/b.txt"))->size, 6);
    // "Search in This Folder" reads the folder from its computer's database:
    // its own file, not the one of the folder below.
    {
        SearchViewController *search = controller->searchViewController();
        std::unique_ptr<QMenu> menu(page->contextMenuForIndex(tree->indexForPath(itemPath + QStringLiteral("/Docs"))));
        QAction *inFolder = menu->findChild<QAction *>(QStringLiteral("mSearchMenuItem"));
        ASSERT_NE(inFolder, nullptr);
        ASSERT_TRUE(finished(search, [&] { inFolder->trigger(); })) << qPrintable(search->searchView()->mOutputLabel->text());
        SearchHitModel *hits = search->searchView()->mHits;
        ASSERT_EQ(hits->rowCount(), 1);
        EXPECT_EQ(hits->text(0, 0), QLatin1Char('/') + itemPath + QStringLiteral("/Docs/a.txt"));
        controller->tabViewController()->displayRestoreView();
    }
    tree->setData(tree->indexForPath(itemPath + QStringLiteral("/Docs")), Qt::Checked, Qt::CheckStateRole);
    saveScreenshot(view, QStringLiteral("restore-local-computer-ticked"));
    // A deletion looks its files up in their computer's database: the file
    // it holds goes, one it never held is named and nothing else happens.
    {
        const auto [deleted, failure] =
            deleteFromThePage({itemPath + QStringLiteral("/Docs/deep/b.txt"), itemPath + QStringLiteral("/Docs/never.txt")});
        EXPECT_EQ(deleted, QStringList{itemPath + QStringLiteral("/Docs/deep/b.txt")});
        EXPECT_EQ(failure, QStringLiteral("the drive's backup holds no file /%1/Docs/never.txt").arg(itemPath));
        // Listed again, the folder holds no item: its one row says so.
        const QString deep = itemPath + QStringLiteral("/Docs/deep");
        ASSERT_TRUE(spinUntil(
            [&] { return tree->isFetched(deep) && tree->rowCount(tree->indexForPath(deep)) == 1 && tree->mDummyNode(deep); }, 30000));
        EXPECT_EQ(tree->mDummyNode(deep)->name, QStringLiteral("This folder is empty."));
        EXPECT_NE(tree->nodeForPath(itemPath + QStringLiteral("/Docs/a.txt")), nullptr);
    }

    // Back to the account: its devices again.
    view->mDestination->setCurrentIndex(0);
    EXPECT_EQ(view->mNickName->findText(QStringLiteral("Study")), -1);
    EXPECT_EQ(view->mNickName->isVisibleTo(view), !page->onlineDeviceArray().isEmpty());
}

// A deduplicating account's archive cleanup lists the file removed from the
// computer and takes it from the computer's device: the restore page no
// longer shows it, and the file still on the computer stays.
TEST_F(RestorePage, ADeduplicatingAccountsArchiveCleanupTakesTheRemovedFileFromItsDevice)
{
    addFile(QStringLiteral("Docs/keep.txt"), "kept", 1600000000);
    addFile(QStringLiteral("Docs/gone.txt"), "removed from the computer", 1600000000);
    ASSERT_TRUE(signInDeduplicating());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    ASSERT_TRUE(QFile::remove(data() + QStringLiteral("/Docs/gone.txt")));

    ArchiveCleanupWindowController *cleanup = controller->archiveCleanupController();
    controller->backupViewController()->view()->archiveCleanupButton->click();
    ASSERT_TRUE(cleanup->optionsWindow()->isVisible());
    cleanup->optionsWindow()->findChild<QSpinBox *>(QStringLiteral("selectiveArchiveCleanupTextField"))->setValue(100);
    bool shown = false;
    QObject::connect(cleanup, &ArchiveCleanupWindowController::listShown, [&] { shown = true; });
    cleanup->optionsWindow()->findChild<QPushButton *>(QStringLiteral("mCleanupNowButton"))->click();
    ASSERT_TRUE(spinUntil([&] { return shown; }, 60000));
    auto *list = cleanup->listWindow()->findChild<QListWidget *>(QStringLiteral("otlSyncListforDelete"));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), data() + QStringLiteral("/Docs/gone.txt"));
    saveScreenshot(cleanup->listWindow(), QStringLiteral("archive-cleanup-dedup-list"));
    bool ended = false;
    bool succeeded = false;
    QObject::connect(cleanup, &ArchiveCleanupWindowController::cleanupEnded, [&](bool success) {
        ended = true;
        succeeded = success;
    });
    cleanup->listWindow()->findChild<QPushButton *>(QStringLiteral("archiveCleanupDeleteButton"))->click();
    ASSERT_TRUE(spinUntil([&] { return ended; }, 60000));
    EXPECT_TRUE(succeeded);

    page = openRestorePage();
    const QString docs = dedupDocs();
    ASSERT_TRUE(openFolders(page, docs)) << qPrintable(page->restoreView()->mStatusLabel->text());
    EXPECT_EQ(page->treeModel()->nodeForPath(docs + QStringLiteral("/gone.txt")), nullptr) << "it left the device";
    EXPECT_NE(page->treeModel()->nodeForPath(docs + QStringLiteral("/keep.txt")), nullptr);
}

TEST_F(RestorePage, ARestoreOnAComputerNotYetTrustedWaitsForTheMailedCodeAndAWrongOneStopsIt)
{
    addFile(QStringLiteral("Docs/a.txt"), "wanted back", 1600000000);
    // The service does not know this computer as trusted yet.
    setServiceAccountFields({{QStringLiteral("trustedDevice"), false}, {QStringLiteral("otp"), QStringLiteral("482913")}});
    const QString docs = backUpAndOpen(QStringLiteral("Docs"));
    ASSERT_FALSE(docs.isEmpty()) << routed.size() << " reports";
    RestoreView *view = page->restoreView();
    RestoreTreeModel *tree = page->treeModel();
    tree->setData(tree->indexForPath(docs + QStringLiteral("/a.txt")), Qt::Checked, Qt::CheckStateRole);
    const QString chosen = home() + QStringLiteral("/Trusted");
    QDir().mkpath(chosen);
    giveTree(home());
    page->setRestoreDestination(chosen);
    TrustedDeviceCheck *check = page->trustedDeviceCheck();
    QStringList refusals;
    QObject::connect(check, &TrustedDeviceCheck::verificationCodeRefused, [&](const QString &text) { refusals << text; });
    const auto restoresStarted = [&] {
        return std::count_if(routed.cbegin(), routed.cend(), [](const QVariantMap &r) {
            return r.value("progressType").toInt() == 0 && r.value("operationDetailedType").toInt() == 2;
        });
    };

    QString ended;
    QObject::connect(page, &RemoteViewController::restoreEnded, [&](const QString &summary) { ended = summary; });

    // A wrong code is refused and the window stays; closing it stops the restore.
    view->mRestoreButton->click();
    ASSERT_TRUE(spinUntil([&] { return check->twoStepVerificationWindow() && check->twoStepTrustButton()->isEnabled(); }, 30000))
        << qPrintable(view->mStatusLabel->text());
    check->twoStepVerificationCodeTextField()->setText(QStringLiteral("111111"));
    check->twoStepTrustButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !refusals.isEmpty(); }, 30000));
    EXPECT_EQ(refusals, QStringList{QStringLiteral("Entered verification code is invalid")});
    EXPECT_EQ(check->twoStepVerificationErrorLabel()->text(), QStringLiteral("Entered verification code is invalid"));
    ASSERT_NE(check->twoStepVerificationWindow(), nullptr);
    saveScreenshot(check->twoStepVerificationWindow(), QStringLiteral("restore-trusted-device"));
    // The verdict goes 7 s after it was given; the window waits for the next code.
    EXPECT_EQ(check->twoStepVerificationErrorLabel()->displayInterval(), 7000);
    check->twoStepVerificationErrorLabel()->setDisplayInterval(300);
    EXPECT_TRUE(spinUntil([&] { return check->twoStepVerificationErrorLabel()->text().isEmpty(); }, 10000));
    ASSERT_NE(check->twoStepVerificationWindow(), nullptr);
    check->twoStepVerificationWindow()->reject();
    EXPECT_FALSE(page->isRestoreRunning());
    EXPECT_TRUE(view->mRestoreButton->isEnabled());
    EXPECT_TRUE(view->mStatusLabel->text().contains(QStringLiteral("trusted device"))) << qPrintable(view->mStatusLabel->text());
    EXPECT_EQ(ended, view->mStatusLabel->text()) << "the pages waiting for the restore hear why it did not go";
    EXPECT_TRUE(QDir(chosen).isEmpty());

    // The right code lets the next restore go to the daemon.
    view->mRestoreButton->click();
    ASSERT_TRUE(spinUntil([&] { return check->twoStepVerificationWindow() && check->twoStepTrustButton()->isEnabled(); }, 30000));
    check->twoStepVerificationCodeTextField()->setText(QStringLiteral("482913"));
    check->twoStepTrustButton()->click();
    ASSERT_TRUE(spinUntil([&] { return completed(2); }, 90000)) << qPrintable(reportsOf(2)) << qPrintable(view->mStatusLabel->text());
    EXPECT_EQ(restoresStarted(), 1) << "only the confirmed restore reached the daemon";
    EXPECT_EQ(check->twoStepVerificationWindow(), nullptr);
    EXPECT_EQ(filesBelow(chosen), QStringList{QStringLiteral("a.txt")}) << qPrintable(treeOf(chosen).join(QLatin1Char('\n')));
    QDirIterator restored(chosen, {QStringLiteral("a.txt")}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_EQ(restored.hasNext() ? readAll(restored.next()) : QByteArray(), QByteArray("wanted back"));
}

#include "RestorePageTest.moc"

// The restore page of an account of the older type, with the real daemon
// and the web-service stand-in: the browse tree is listed through the
// listing script of the account's web host (one request per opened
// folder), a name that could leave a restore's destination is shown but
// can be neither ticked nor opened, and items deleted from the tree go
// through the delete script: they are gone from the account and from the
// next listing. Screenshot: restore-older-account.png.
namespace {

class RestorePageOlderAccount : public ApplicationRoadFixture
{
protected:
    void SetUp() override
    {
        ApplicationRoadFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        leadScriptHostToTheService();
    }

    void TearDown() override
    {
        controller.reset();
        ApplicationRoadFixture::TearDown();
    }

    void configureAccount(QJsonObject &account) override { makeOlderAccount(account); }

    QString accountFolder() const { return olderAccountFolder(); }

    void addAccountFile(const QString &path, const QByteArray &content)
    {
        const QString full = accountFolder() + QLatin1Char('/') + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    qsizetype listingRequests() const
    {
        qsizetype count = 0;
        for (const QJsonObject &request : service.requests())
            count += request.value(QStringLiteral("path")).toString() == QLatin1String("/cgi-bin/list_files_mac_new_long.cgi");
        return count;
    }

    std::unique_ptr<KVMainController> controller;
};

} // namespace

TEST_F(RestorePageOlderAccount, TheTreeIsListedAndDeletedFromThroughTheWebHostsScripts)
{
    addAccountFile(QStringLiteral("Docs/keep.txt"), "kept");
    addAccountFile(QStringLiteral("Docs/gone.txt"), "deleted");
    addAccountFile(QStringLiteral("Docs/Old/inside.txt"), "deleted with its folder");
    addAccountFile(QStringLiteral("Docs/bad") + QChar(0x1b) + QStringLiteral("name.txt"), "a control character");
    signIn();
    startDaemon();
    controller = std::make_unique<KVMainController>();
    ASSERT_TRUE(signInThroughTheForm(*controller))
        << qPrintable(controller->loginViewController()->view()->mErrorLabel->text()) << " signed in "
        << controller->isLoginCompleted() << " linked " << controller->connected() << "\n"
        << readAll(home() + QStringLiteral("/.local/state/kavora/logs/AppInterfaceTrace.log")).right(3000).constData();
    RemoteViewController *page = controller->remoteViewController();
    ASSERT_TRUE(page->isOlderAccount());
    controller->tabViewController()->displayRestoreView();
    page->restoreView()->resize(900, 620);
    page->restoreInitialise();
    RestoreTreeModel *tree = page->treeModel();
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000)) << qPrintable(page->restoreView()->mStatusLabel->text());
    EXPECT_EQ(listingRequests(), 1);
    ASSERT_EQ(tree->rowCount(QModelIndex()), 1);
    const QModelIndex docs = tree->indexForPath(QStringLiteral("Docs"));
    ASSERT_TRUE(docs.isValid());
    page->restoreView()->mOutlineView->expand(docs);
    tree->fetchMore(docs);
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QStringLiteral("Docs")); }, 30000))
        << qPrintable(page->restoreView()->mStatusLabel->text());
    EXPECT_EQ(listingRequests(), 2);
    QStringList shown;
    for (int row = 0; row < tree->rowCount(docs); ++row)
        shown << tree->index(row, RestoreTreeModel::NameColumn, docs).data().toString();
    // A control character is shown by a stand-in mark; the name is restored
    // like any other.
    EXPECT_EQ(shown, (QStringList{"Old", "bad?name.txt", "gone.txt", "keep.txt"}));
    const RestoreTreeModel::Node *bad = tree->nodeForPath(QStringLiteral("Docs/bad") + QChar(0x1b) + QStringLiteral("name.txt"));
    ASSERT_NE(bad, nullptr);
    EXPECT_TRUE(bad->isSafe);
    EXPECT_TRUE(tree->flags(tree->indexForPath(bad->itemPath)) & Qt::ItemIsUserCheckable);
    tree->setData(tree->indexForPath(QStringLiteral("Docs/keep.txt")), Qt::Checked, Qt::CheckStateRole);
    // The account's scripts size folders and delete; the storage tool's
    // trash, properties, versions and renames are not offered. The daemon
    // searches the account.
    const auto offers = [&](const char *itemPath) {
        std::unique_ptr<QMenu> menu(page->contextMenuForIndex(tree->indexForPath(QLatin1String(itemPath))));
        QStringList names;
        for (const QAction *action : menu->actions())
            names << action->objectName();
        return names;
    };
    EXPECT_EQ(offers("Docs/Old"), (QStringList{"mRefreshMenuItem", "mSearchMenuItem", "mGetSizeMenuItem", "mDeleteMenuItem"}));
    EXPECT_EQ(offers("Docs/keep.txt"), QStringList{"mDeleteMenuItem"});
    EXPECT_FALSE(page->restoreView()->mViewTrashButton->isVisibleTo(page->restoreView()));
    EXPECT_TRUE(page->restoreView()->mSearchButton->isVisibleTo(page->restoreView()));
    // A file that reached the account since shows once the folder is
    // refreshed from its menu; the tick below it stays.
    addAccountFile(QStringLiteral("Docs/new.txt"), "arrived");
    {
        std::unique_ptr<QMenu> menu(page->contextMenuForIndex(tree->indexForPath(QStringLiteral("Docs"))));
        QAction *refresh = menu->findChild<QAction *>(QStringLiteral("mRefreshMenuItem"));
        ASSERT_NE(refresh, nullptr);
        refresh->trigger();
    }
    ASSERT_TRUE(spinUntil([&] { return tree->nodeForPath(QStringLiteral("Docs/new.txt")) != nullptr; }, 30000))
        << qPrintable(page->restoreView()->mStatusLabel->text());
    EXPECT_EQ(listingRequests(), 3);
    EXPECT_EQ(tree->nodeForPath(QStringLiteral("Docs/keep.txt"))->checkState, 1);
    EXPECT_EQ(tree->nodeForPath(QStringLiteral("Docs/new.txt"))->checkState, 0);
    // The nightly snapshots are switched on through the snapshot script.
    QPushButton *snapshots = page->restoreView()->mSnapshotsSwitch;
    ASSERT_TRUE(snapshots->isVisibleTo(page->restoreView()));
    EXPECT_EQ(snapshots->text(), QStringLiteral("Turn Snapshots On"));
    snapshots->click();
    ASSERT_TRUE(spinUntil([&] { return page->restoreView()->mStatusLabel->text() == QStringLiteral("Snapshots are on."); }, 30000))
        << qPrintable(page->restoreView()->mStatusLabel->text());
    EXPECT_EQ(snapshots->text(), QStringLiteral("Turn Snapshots Off"));
    EXPECT_TRUE(snapshots->isEnabled());
    // The folder's size comes from the size script.
    QVariantMap size;
    QObject::connect(page, &RemoteViewController::folderSizeFetched, [&](const QString &, const QVariantMap &result) { size = result; });
    EXPECT_EQ(answerAlert("folderSizeNotice", true, [&] {
                  page->getFolderSize(QStringLiteral("Docs/Old"));
                  EXPECT_TRUE(spinUntil([&] { return !size.isEmpty(); }, 30000)) << qPrintable(page->restoreView()->mStatusLabel->text());
              }),
              QStringLiteral("Folder Size: 23 bytes"));
    EXPECT_EQ(size.value(QStringLiteral("fileSize")).toString(), QStringLiteral("0.023")) << "the script counts kilobytes";
    saveScreenshot(page->restoreView(), QStringLiteral("restore-older-account"));

    QStringList deleted;
    QString failure = QStringLiteral("no answer");
    QObject::connect(page, &RemoteViewController::itemsDeleted, [&](const QStringList &items, const QString &why) {
        deleted = items;
        failure = why;
    });
    // The account's listing database, as the server listing left it.
    const QString listing = root.filePath(QStringLiteral("var/lib/kavora/LDB/%1/%1.tr").arg(kAccount));
    {
        QDir().mkpath(QFileInfo(listing).path());
        SqlDatabase db;
        QString error;
        ASSERT_TRUE(db.open(listing, &error)) << error.toStdString();
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE FILE_TABLE (FILEPATH TEXT PRIMARY KEY, FILE_LMD TEXT, FILE_SIZE NUMERIC, "
                                           "ENC_METHOD TEXT, ENC_PSWD TEXT, FILE_OR_FOLDER INTEGER, BKSET_LMD TEXT, SYNC_DATE TEXT)")));
        for (const char *path : {"\\\\Docs\\gone.txt", "\\\\Docs\\Old", "\\\\Docs\\Old\\inside.txt", "\\\\Docs\\keep.txt",
                                 "\\\\Docs\\gone.txt.old"})
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO FILE_TABLE VALUES (?, 'NA', 1, 'NA', 'NA', 0, 'NA', 'NA')"),
                                {QString::fromLatin1(path)}));
    }
    const auto listed = [&] {
        SqlDatabase db;
        QString error;
        QStringList paths;
        if (db.open(listing, &error))
            for (const QVariantList &row : db.query(QStringLiteral("SELECT FILEPATH FROM FILE_TABLE ORDER BY 1")))
                paths << row.value(0).toString();
        return paths;
    };
    page->deleteItems({QStringLiteral("Docs/gone.txt"), QStringLiteral("Docs/Old")});
    ASSERT_TRUE(spinUntil([&] { return failure != QStringLiteral("no answer"); }, 30000));
    EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
    EXPECT_EQ(deleted, (QStringList{"Docs/gone.txt", "Docs/Old"}));
    // The daemon takes the deleted items, and all below them, out of the
    // listing, and consumes the list the page handed over.
    const QStringList left{QStringLiteral("\\\\Docs\\gone.txt.old"), QStringLiteral("\\\\Docs\\keep.txt")};
    EXPECT_TRUE(spinUntil([&] { return listed() == left; }, 30000)) << qPrintable(listed().join(QLatin1Char(' ')));
    EXPECT_FALSE(QFileInfo::exists(KVAppUser::homePath(QStringLiteral("RestoreDeletedFilesProductionList"), {kAccount})));
    EXPECT_FALSE(QFileInfo::exists(accountFolder() + QStringLiteral("/Docs/gone.txt")));
    EXPECT_FALSE(QFileInfo::exists(accountFolder() + QStringLiteral("/Docs/Old")));
    EXPECT_TRUE(QFileInfo::exists(accountFolder() + QStringLiteral("/Docs/keep.txt")));
    ASSERT_TRUE(spinUntil([&] { return tree->rowCount(tree->indexForPath(QStringLiteral("Docs"))) == 3; }, 30000)) << "the next listing";
    EXPECT_NE(tree->nodeForPath(QStringLiteral("Docs/keep.txt")), nullptr);
    EXPECT_EQ(page->restoreView()->mStatusLabel->text(), QStringLiteral("Deleted: 2 item(s)."));
}

// No page file can be written (a file stands where the page folder goes):
// going forward each page still starts after the last hit of the one shown,
// and an empty page after the last full one leaves that one shown.
TEST_F(SearchPage, NextShowsTheNextThousandWhenNoPageFileCanBeWritten)
{
    for (int i = 0; i < 2000; ++i)
        addFile(QStringLiteral("Hits/%1/hit-%2.txt").arg(i / 250).arg(i, 4, 10, QLatin1Char('0')), QByteArray::number(i));
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    const QString folder = kavora::app::StovaSearchController::searchPageFolder(false);
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    SearchViewController *page = controller->searchViewController();
    SearchView *view = page->searchView();
    ASSERT_NE(view, nullptr);
    view->mSearchField->setText(QStringLiteral("hit-"));
    ASSERT_TRUE(finished(page, [&] { view->mSearchButton->click(); })) << qPrintable(view->mOutputLabel->text());
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1 - 1000 items"));
    EXPECT_TRUE(page->searchController()->tempSearchFolder().isEmpty());
    const QString lastOfFirstPage = view->mHits->text(999, 0);
    ASSERT_TRUE(finished(page, [&] { view->mNextButton->click(); }));
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1001 - 2000 items"));
    EXPECT_EQ(page->searchController()->mCurrentPageIndex, 1);
    EXPECT_NE(view->mHits->text(0, 0), lastOfFirstPage);
    const QString firstOfSecondPage = view->mHits->text(0, 0);
    // The page after the last full one is empty: the page shown stays.
    ASSERT_TRUE(finished(page, [&] { view->mNextButton->click(); }));
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1001 - 2000 items"));
    EXPECT_EQ(page->searchController()->mCurrentPageIndex, 1);
    EXPECT_EQ(view->mHits->text(0, 0), firstOfSecondPage);
    EXPECT_FALSE(view->mNextButton->isEnabled());
}

// No page file can be written: paging back asks for the page before again
// from where it started (not the first page), with the ticks it had when it
// was left.
TEST_F(SearchPage, PreviousShowsThePageBeforeWithItsTicksWhenNoPageFileCanBeWritten)
{
    SearchViewController *page = searchBackedUpHits(2500, [] {
        // A file stands where the page folder goes.
        const QString folder = kavora::app::StovaSearchController::searchPageFolder(false);
        QDir().mkpath(QFileInfo(folder).path());
        QFile blocker(folder);
        EXPECT_TRUE(!folder.isEmpty() && blocker.open(QIODevice::WriteOnly));
    });
    ASSERT_NE(page, nullptr) << routed.size() << " reports";
    SearchView *view = page->searchView();
    ASSERT_TRUE(page->searchController()->tempSearchFolder().isEmpty()) << "no page file can be written";
    ASSERT_TRUE(finished(page, [&] { view->mNextButton->click(); }));
    ASSERT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1001 - 2000 items"));
    const QString firstOfSecondPage = view->mHits->text(0, 0);
    view->mHits->setData(view->mHits->index(3, 0), Qt::Checked, Qt::CheckStateRole);
    ASSERT_TRUE(finished(page, [&] { view->mNextButton->click(); }));
    ASSERT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 2001 - 2500 items"));

    ASSERT_TRUE(finished(page, [&] { view->mPreviousButton->click(); }));
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1001 - 2000 items"));
    EXPECT_EQ(page->searchController()->mCurrentPageIndex, 1);
    EXPECT_EQ(view->mHits->text(0, 0), firstOfSecondPage);
    EXPECT_TRUE(view->mHits->isTicked(3)) << "the tick of the page when it was left";
    EXPECT_FALSE(view->mHits->isTicked(4));
    EXPECT_TRUE(view->mNextButton->isEnabled());
}

// The page left could not be written with its ticks (its file stands as
// first written): read back from that file, it shows the ticks it had.
TEST_F(SearchPage, APageReadBackFromItsFileKeepsTheTicksItsFileCouldNotTake)
{
    SearchViewController *page = searchBackedUpHits(1500);
    ASSERT_NE(page, nullptr) << routed.size() << " reports";
    SearchView *view = page->searchView();
    const QString pages = page->searchController()->tempSearchFolder();
    ASSERT_FALSE(pages.isEmpty());
    const QByteArray firstWritten = readAll(pages + QStringLiteral("/search_0"));
    ASSERT_FALSE(firstWritten.isEmpty());
    for (const int row : {0, 7})
        view->mHits->setData(view->mHits->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    // The page cannot be written beside its file: a folder stands there.
    ASSERT_TRUE(QDir().mkpath(pages + QStringLiteral("/.search_0.part")));
    ASSERT_TRUE(finished(page, [&] { view->mNextButton->click(); }));
    ASSERT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1001 - 1500 items"));
    EXPECT_EQ(readAll(pages + QStringLiteral("/search_0")), firstWritten) << "the file stands as first written";

    view->mPreviousButton->click();
    EXPECT_FALSE(page->searchController()->isRunning()) << "read from its file";
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1 - 1000 items"));
    QList<int> ticked;
    for (int row = 0; row < view->mHits->rowCount(); ++row)
        if (view->mHits->isTicked(row))
            ticked << row;
    EXPECT_EQ(ticked, (QList<int>{0, 7}));
    int checked = 0;
    for (const QVariant &hit : page->searchResult())
        checked += hit.toMap().value(QStringLiteral("checked")).toBool();
    EXPECT_EQ(checked, 2) << "the hits restored are the ticked ones";
}

// A page's ticks, by "Select all" or one by one, stand when the page is left
// and shown again; a tick itself writes nothing, the page is written when
// it is left.
TEST_F(SearchPage, TicksOfThePageLeftStandAndATickWritesNothing)
{
    for (int i = 0; i < 2500; ++i)
        addFile(QStringLiteral("Hits/%1/hit-%2.txt").arg(i / 250).arg(i, 4, 10, QLatin1Char('0')), QByteArray::number(i));
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    SearchViewController *page = controller->searchViewController();
    SearchView *view = page->searchView();
    ASSERT_NE(view, nullptr);
    view->mSearchField->setText(QStringLiteral("hit-"));
    ASSERT_TRUE(finished(page, [&] { view->mSearchButton->click(); })) << qPrintable(view->mOutputLabel->text());
    const auto ticked = [&] {
        int count = 0;
        for (const QVariant &hit : page->searchResult())
            count += hit.toMap().value(QStringLiteral("checked")).toBool();
        return count;
    };
    const QString firstPage = page->searchController()->getAbsFileNameFromIndex(0);
    const QByteArray stored = readAll(firstPage);
    ASSERT_FALSE(stored.isEmpty());
    view->checkAllButton->setCheckState(Qt::Checked);
    EXPECT_EQ(ticked(), 1000);
    EXPECT_EQ(readAll(firstPage), stored) << "ticking wrote the page";
    ASSERT_TRUE(finished(page, [&] { view->mNextButton->click(); }));
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1001 - 2000 items"));
    EXPECT_EQ(view->checkAllButton->checkState(), Qt::Unchecked);
    EXPECT_EQ(ticked(), 0);
    // One row of the second page ticked by itself.
    view->mHits->setData(view->mHits->index(3, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(ticked(), 1);
    view->mPreviousButton->click();
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1 - 1000 items"));
    EXPECT_EQ(ticked(), 1000) << "the ticks of Select all on the page left";
    view->mNextButton->click();
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1001 - 2000 items"));
    EXPECT_EQ(ticked(), 1);
    EXPECT_TRUE(page->searchResult().at(3).toMap().value(QStringLiteral("checked")).toBool());
}
