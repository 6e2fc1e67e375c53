// The search page over a local backup on a drive, in real windows on a
// display with a window manager, with the real daemon and the stand-ins:
// the restore page shows the drive's backup, the search page finds files of
// it by name through the daemon (which holds the key of the drive's
// database), and a hit comes back from the drive, alone from the table's
// menu or ticked with Restore Now; a hit's versions, read from the drive's
// database by the daemon, show in the page's version panel and the chosen
// one comes back; the restore tree sizes a drive's folder the same way.
// Each state is photographed from the
// screen (build/screenshots/search-drive-*.png).
#include "tests/e2e/Application/OnDisplay/ScreenPhotograph.h"
#include "Kavora/Restore/VersionView.h"
#include "Kavora/Restore/VersionViewController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "tests/e2e/Application/RestorePageFixture.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>

#include <sys/mount.h>

namespace {

void shootScreen(KVMainController *app, const QString &step)
{
    EXPECT_TRUE(photographScreen(app->mainWindow(), QStringLiteral("search-drive-%1").arg(step))) << qPrintable(step);
}

QStringList shownNames(SearchView *view)
{
    QStringList names;
    for (int row = 0; row < view->mHits->rowCount(); ++row)
        names << view->mHits->text(row, 0);
    return names;
}

} // namespace

TEST_F(SearchPage, ASearchOfADriveBackupFindsAFileAndRestoresItFromTheDrive)
{
    addFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'), 1600000000);
    addFile(QStringLiteral("Docs/deep/report one.txt"), "the report", 1600003600);
    addFile(QStringLiteral("Notes/report two.txt"), "the second report", 1600007200);
    addFile(QStringLiteral("other.txt"), "not a report", 1600000000);
    const QString computer = restorePageAfterADriveBackup();
    if (computer.isEmpty())
        return;
    controller->mainWindow()->resize(1180, 760);
    ASSERT_TRUE(showActive(controller->mainWindow()));
    RestoreView *restoreView = page->restoreView();
    const QString drive = QFileInfo(localDrive()).canonicalFilePath();
    const int source = restoreView->mDestination->findData(drive);
    ASSERT_GE(source, 0) << qPrintable(drive);
    restoreView->mDestination->setCurrentIndex(source);
    ASSERT_EQ(page->localRestoreSource(), drive);
    ASSERT_TRUE(spinUntil([&] { return page->treeModel()->isFetched(QString()); }, 30000)) << qPrintable(page->statusText());
    ASSERT_TRUE(restoreView->mSearchButton->isVisibleTo(restoreView)) << "a drive's backup is searched too";

    // Reached from the restore page, as a person does.
    restoreView->mSearchButton->click();
    SearchViewController *search = controller->searchViewController();
    SearchView *view = search->searchView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->mSearchField->placeholderText(), QStringLiteral("Search your local disk")) << "the field says where it looks";
    view->mSearchField->setText(QStringLiteral("report"));
    ASSERT_TRUE(finished(search, [&] { view->mSearchButton->click(); })) << qPrintable(view->mOutputLabel->text());
    EXPECT_TRUE(search->isLocalSearch());
    const QString base = QLatin1Char('/') + computer + data();
    ASSERT_EQ(shownNames(view), (QStringList{base + QStringLiteral("/Docs/deep/report one.txt"), base + QStringLiteral("/Notes/report two.txt")}))
        << "the files whose names hold the key, by their folder";
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("2 items found"));
    EXPECT_EQ(view->mBackupPathLabel->text(), QStringLiteral("[Location: %1]").arg(drive));
    EXPECT_TRUE(view->mTableView->isColumnHidden(SearchHitModel::VersionColumn))
        << "a local search shows no version column: Show Versions lists a hit's versions";
    for (QWidget *online : {static_cast<QWidget *>(view->mNextButton), static_cast<QWidget *>(view->mShareButton),
                            static_cast<QWidget *>(view->mDeleteButton)})
        EXPECT_FALSE(online->isVisibleTo(view)) << qPrintable(online->objectName());
    EXPECT_EQ(view->mHits->text(0, 1), TRUtility::formatedFileSizeAsString(10));
    shootScreen(controller.get(), QStringLiteral("1-found"));

    // A key that is in no name finds nothing, and says so.
    view->mSearchField->setText(QStringLiteral("nowhere"));
    ASSERT_TRUE(finished(search, [&] { view->mSearchButton->click(); }));
    EXPECT_EQ(view->mHits->rowCount(), 0);
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Items not found"));
    EXPECT_TRUE(view->itemsPlaceHolder->isVisibleTo(view));
    shootScreen(controller.get(), QStringLiteral("2-nothing"));

    // The first hit alone, from the table's menu, into a folder of alice's.
    view->mSearchField->setText(QStringLiteral("report"));
    ASSERT_TRUE(finished(search, [&] { view->mSearchButton->click(); }));
    const QString first = home() + QStringLiteral("/FromSearch");
    QDir().mkpath(first);
    giveTree(home());
    view->mRestoreDestinationLabel->setText(first);
    const qsizetype before = completions(11);
    EXPECT_EQ(search->restoreHitOfRow(0), QString());
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(view->mOutputLabel->text());
    EXPECT_FALSE(view->mRestoreButton->isEnabled()) << "one restore at a time";
    ASSERT_TRUE(spinUntil([&] { return completions(11) > before && !page->isRestoreRunning(); }, 90000))
        << qPrintable(page->summaryText());
    EXPECT_TRUE(view->mRestoreButton->isEnabled());
    QStringList restored;
    QDirIterator walk(first, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext())
        restored << walk.next();
    ASSERT_EQ(restored.size(), 1) << qPrintable(restored.join(QLatin1Char(' ')));
    // A hit comes back by its name, into the folder chosen.
    EXPECT_EQ(restored.first(), first + QStringLiteral("/report one.txt"));
    EXPECT_EQ(readAll(restored.first()), QByteArray("the report"));
    EXPECT_EQ(QFileInfo(restored.first()).ownerId(), kAliceUid);
    shootScreen(controller.get(), QStringLiteral("3-one-restored"));

    // The other one ticked and restored with Restore Now.
    const QString second = home() + QStringLiteral("/Ticked");
    QDir().mkpath(second);
    giveTree(home());
    view->mRestoreDestinationLabel->setText(second);
    view->mHits->setData(view->mHits->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    shootScreen(controller.get(), QStringLiteral("4-ticked"));
    view->mRestoreButton->click();
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(view->mOutputLabel->text());
    ASSERT_TRUE(spinUntil([&] { return completions(11) > before + 1 && !page->isRestoreRunning(); }, 90000))
        << qPrintable(page->summaryText());
    QStringList ticked;
    QDirIterator tickedWalk(second, QDir::Files, QDirIterator::Subdirectories);
    while (tickedWalk.hasNext())
        ticked << tickedWalk.next();
    ASSERT_EQ(ticked.size(), 1) << qPrintable(ticked.join(QLatin1Char(' ')));
    EXPECT_EQ(readAll(ticked.first()), QByteArray("the second report"));
    shootScreen(controller.get(), QStringLiteral("5-ticked-restored"));

    // The drive gone, the page says so before it asks the daemon anything.
    view->mSearchField->setText(QStringLiteral("report"));
    const QString notice = answerAlert("volumeEjectedNotice", true, [&] {
        ::umount2(QFile::encodeName(localDrive()).constData(), MNT_DETACH);
        view->mSearchButton->click();
    });
    EXPECT_EQ(notice, QStringLiteral("Unable to proceed as destination volume ejected."));
}

TEST_F(SearchPage, TheVersionsOfADriveSearchHitAreShownAndOneIsRestored)
{
    addFile(QStringLiteral("Docs/plan.txt"), "the plan as backed up", 1600000000);
    addFile(QStringLiteral("Docs/other.txt"), "not it", 1600000000);
    const QString computer = drivesBackupShownOnTheRestorePage();
    if (computer.isEmpty())
        return;
    RestoreView *restoreView = page->restoreView();
    // The restore tree's Get Size of a drive's folder: the daemon sums the
    // drive's database.
    const QString docs = computer + data() + QStringLiteral("/Docs");
    ASSERT_TRUE(openFolders(page, docs)) << qPrintable(page->statusText());
    const QString sized = answerAlert("folderSizeNotice", true, [&] {
        std::unique_ptr<QMenu> menu(page->contextMenuForIndex(page->treeModel()->indexForPath(docs)));
        QAction *getSize = menu->findChild<QAction *>(QStringLiteral("mGetSizeMenuItem"));
        ASSERT_NE(getSize, nullptr) << "a drive's folder has Get Size";
        getSize->trigger();
        // The answer comes from the daemon; its notice is answered as it opens.
        spinUntil([&] { return !page->statusText().startsWith(QLatin1String("Calculating")); }, 30000);
    }, nullptr, QStringLiteral("search-drive-0-folder-size"));
    EXPECT_EQ(sized, QStringLiteral("Folder Size: %1\nFile Count: 2")
                         .arg(TRUtility::formatedFileSizeAsString(qint64(sizeof("the plan as backed up") - 1 + sizeof("not it") - 1))))
        << qPrintable(page->statusText());
    restoreView->mSearchButton->click();
    SearchViewController *search = controller->searchViewController();
    SearchView *view = search->searchView();
    ASSERT_NE(view, nullptr);
    view->mSearchField->setText(QStringLiteral("plan"));
    ASSERT_TRUE(finished(search, [&] { view->mSearchButton->click(); })) << qPrintable(view->mOutputLabel->text());
    const QString path = QLatin1Char('/') + computer + data() + QStringLiteral("/Docs/plan.txt");
    ASSERT_EQ(shownNames(view), QStringList{path});
    const QString stored = view->mHits->text(0, 3);
    EXPECT_FALSE(stored.isEmpty()) << "the hit's version column holds the drive's version";
    ASSERT_TRUE(view->mVersionsButton->isVisibleTo(view)) << "a drive's hit has versions too";

    // The highlighted hit's versions, as the daemon read them from the drive.
    VersionViewController *panel = search->versionViewController();
    view->mTableView->selectRow(0);
    EXPECT_EQ(search->showVersionsOfChosenFile(), QString());
    ASSERT_TRUE(panel->view()->isVisibleTo(view));
    ASSERT_TRUE(spinUntil([&] { return panel->versionsArray().size() == 1; }, 30000)) << qPrintable(panel->fileLabel());
    EXPECT_EQ(panel->fileLabel(), QStringLiteral("Versions of file: %1").arg(path));
    const QVariantMap version = panel->versionsArray().first().toMap();
    EXPECT_EQ(version.value(QStringLiteral("fileVersion")).toString(), stored);
    EXPECT_EQ(version.value(QStringLiteral("sizeInBytes")).toLongLong(), qint64(sizeof("the plan as backed up") - 1));
    EXPECT_EQ(version.value(QStringLiteral("mpcName")).toString(), computer);
    EXPECT_EQ(panel->view()->mVersionTableView->item(0, 0)->text(), stored);
    EXPECT_FALSE(panel->view()->mRestoreVersionButton->isEnabled()) << "no version chosen yet";
    shootScreen(controller.get(), QStringLiteral("6-versions"));

    // That version, chosen and restored into a folder of alice's.
    const QString into = home() + QStringLiteral("/VersionBack");
    QDir().mkpath(into);
    giveTree(home());
    view->mRestoreDestinationLabel->setText(into);
    panel->selectRow(0);
    ASSERT_TRUE(panel->view()->mRestoreVersionButton->isEnabled());
    const qsizetype before = completions(11);
    panel->view()->mRestoreVersionButton->click();
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(view->mOutputLabel->text());
    EXPECT_FALSE(panel->view()->isVisibleTo(view)) << "the panel goes once its restore started";
    ASSERT_TRUE(spinUntil([&] { return completions(11) > before && !page->isRestoreRunning(); }, 90000))
        << qPrintable(page->summaryText());
    EXPECT_EQ(readAll(into + QStringLiteral("/plan.txt")), QByteArray("the plan as backed up"));
    EXPECT_EQ(QFileInfo(into + QStringLiteral("/plan.txt")).ownerId(), kAliceUid);
    shootScreen(controller.get(), QStringLiteral("7-version-restored"));

    // The drive gone, the page says so before it asks the daemon.
    const QString notice = answerAlert("volumeEjectedNotice", true, [&] {
        ::umount2(QFile::encodeName(localDrive()).constData(), MNT_DETACH);
        search->showVersionsOfRow(0);
    });
    EXPECT_EQ(notice, QStringLiteral("Unable to proceed as destination volume ejected."));
    EXPECT_TRUE(panel->versionsArray().isEmpty());
}

// "Search in This Folder" on a drive's folder in the restore tree: the
// search page lists the files directly in that folder, as the daemon read
// them from the drive's database (a file of a folder below is not one), and
// a ticked hit comes back from the drive.
TEST_F(SearchPage, ADriveFoldersSearchInThisFolderListsItsFilesAndRestoresOne)
{
    addFile(QStringLiteral("Docs/plan.txt"), "the plan", 1600000000);
    addFile(QStringLiteral("Docs/other.txt"), "the other", 1600000000);
    addFile(QStringLiteral("Docs/Deep/below.txt"), "below it", 1600000000);
    addFile(QStringLiteral("Notes/elsewhere.txt"), "elsewhere", 1600000000);
    const QString computer = drivesBackupShownOnTheRestorePage();
    if (computer.isEmpty())
        return;
    const QString docs = computer + data() + QStringLiteral("/Docs");
    ASSERT_TRUE(openFolders(page, docs)) << qPrintable(page->statusText());
    SearchViewController *search = controller->searchViewController();
    std::unique_ptr<QMenu> menu(page->contextMenuForIndex(page->treeModel()->indexForPath(docs)));
    QAction *inFolder = menu->findChild<QAction *>(QStringLiteral("mSearchMenuItem"));
    ASSERT_NE(inFolder, nullptr) << "a drive's folder is searched in too";
    ASSERT_TRUE(inFolder->isEnabled());
    ASSERT_TRUE(finished(search, [&] { inFolder->trigger(); })) << qPrintable(search->searchView()->mOutputLabel->text());
    SearchView *view = search->searchView();
    ASSERT_TRUE(view->isVisibleTo(controller->mainWindow())) << "the search page comes up with the folder's files";
    EXPECT_TRUE(search->isLocalSearch());
    const QString base = QLatin1Char('/') + docs;
    QStringList names = shownNames(view);
    names.sort();
    ASSERT_EQ(names, (QStringList{base + QStringLiteral("/other.txt"), base + QStringLiteral("/plan.txt")}))
        << "the files directly in the folder, none below it or beside it";
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("2 items found"));
    EXPECT_EQ(view->mBackupPathLabel->text(), QStringLiteral("[Location: Docs]"));
    shootScreen(controller.get(), QStringLiteral("8-folder-files"));

    // The plan, ticked, comes back from the drive with Restore Now.
    const int plan = shownNames(view).indexOf(base + QStringLiteral("/plan.txt"));
    const QString into = home() + QStringLiteral("/FromFolder");
    QDir().mkpath(into);
    giveTree(home());
    view->mRestoreDestinationLabel->setText(into);
    view->mHits->setData(view->mHits->index(plan, 0), Qt::Checked, Qt::CheckStateRole);
    const qsizetype before = completions(11);
    view->mRestoreButton->click();
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(view->mOutputLabel->text());
    ASSERT_TRUE(spinUntil([&] { return completions(11) > before && !page->isRestoreRunning(); }, 90000))
        << qPrintable(page->summaryText());
    QStringList restored;
    QDirIterator walk(into, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext())
        restored << walk.next();
    ASSERT_EQ(restored, QStringList{into + QStringLiteral("/plan.txt")});
    EXPECT_EQ(readAll(restored.first()), QByteArray("the plan"));
    EXPECT_EQ(QFileInfo(restored.first()).ownerId(), kAliceUid);
    shootScreen(controller.get(), QStringLiteral("9-folder-file-restored"));
}
