// The restore page's tree in a real window, with the real daemon and the
// stand-ins: an older version of a whole folder restored from the tree's
// menu, the tree sorted by its columns, items dragged out of it to a file
// manager, and the deduplicating account's trash page showing a trashed
// file's versions and restoring one with its progress on the page; a file
// of a drive's local backup showing its versions, read from the drive by
// the daemon, in the restore page's own panel, and the chosen one coming
// back from the drive. Each state is photographed from the screen (build/screenshots/restore-tree-*.png).
#include "tests/e2e/Application/OnDisplay/ScreenPhotograph.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "tests/e2e/Application/RestorePageFixture.h"
#include "Kavora/Restore/RestoreRunControls.h"
#include "Kavora/Restore/VersionView.h"
#include "Kavora/Restore/VersionViewController.h"
#include "Platform/PropertyList.h"
#include "tests/Kavora/Support/OpenedUrls.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QDirIterator>
#include <QItemSelectionModel>
#include <QHeaderView>
#include <QMimeData>
#include <QTableWidget>

#include <sys/mount.h>

namespace {

void shootScreen(KVMainController *app, const QString &step)
{
    EXPECT_TRUE(photographScreen(app->mainWindow(), QStringLiteral("restore-tree-%1").arg(step))) << qPrintable(step);
}

// The names of a folder's rows as the tree shows them, in order.
QStringList rowNames(RestoreTreeModel *tree, const QString &folder)
{
    QStringList names;
    const QModelIndex parent = tree->indexForPath(folder);
    for (int row = 0; row < tree->rowCount(parent); ++row)
        names << tree->index(row, RestoreTreeModel::NameColumn, parent).data().toString();
    return names;
}

// Every file below a folder, as paths relative to it.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files << QDir(folder).relativeFilePath(walk.next());
    files.sort();
    return files;
}

QAction *menuAction(QMenu *menu, const char *name)
{
    return menu ? menu->findChild<QAction *>(QLatin1String(name)) : nullptr;
}

} // namespace

// A folder backed up twice, its files changed in between: the tree's menu
// offers its older versions (the three most recent, then "More ..." with
// further ones); the second most recent, asked about first, brings each
// file back as it was before the change, beside the current files on the
// account, which stay. The tree sorts by a column header in both
// directions, and every folder listed later comes in that order. A file
// dragged out is restored into a folder of its own, whose address the drag
// carries as a file manager expects; the summary's Locate opens it. The
// archive cleanup table is rebuilt from the menu while the account asks
// for it, and the menu no longer offers it then.
TEST_F(RestorePage, AnOlderVersionOfAFolderIsRestoredTheTreeSortsByColumnAndAnItemIsDraggedOut)
{
    addFile(QStringLiteral("Notes/a.txt"), "first a", 1600000000);
    addFile(QStringLiteral("Notes/b.txt"), "first b", 1600000000);
    addFile(QStringLiteral("Notes/c.txt"), "c", 1600000500);
    addFile(QStringLiteral("Notes/Deep/d.txt"), "deep", 1600000000);
    ASSERT_TRUE(openShownApplication());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    addFile(QStringLiteral("Notes/a.txt"), "second a, a longer one", 1600099999);
    addFile(QStringLiteral("Notes/b.txt"), "second b, longer still here", 1600099999);
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    ASSERT_TRUE(closeBackupSummary());

    page = openRestorePage();
    RestoreTreeModel *tree = page->treeModel();
    QTreeView *outline = page->restoreView()->mOutlineView;
    const QString notes = itemPathOf(data()) + QStringLiteral("/Notes");
    ASSERT_TRUE(openFolders(page, notes)) << qPrintable(page->statusText());
    EXPECT_EQ(rowNames(tree, notes), (QStringList{QStringLiteral("Deep"), QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                                                   QStringLiteral("c.txt")}))
        << "folders first, by name, until a header is clicked";

    // Sorting: by size, then by name backwards; a folder opened later comes
    // in the order chosen.
    outline->header()->setSortIndicator(RestoreTreeModel::SizeColumn, Qt::AscendingOrder);
    EXPECT_EQ(rowNames(tree, notes), (QStringList{QStringLiteral("Deep"), QStringLiteral("c.txt"), QStringLiteral("a.txt"),
                                                   QStringLiteral("b.txt")}));
    shootScreen(controller.get(), QStringLiteral("1-sorted-by-size"));
    outline->header()->setSortIndicator(RestoreTreeModel::NameColumn, Qt::DescendingOrder);
    EXPECT_EQ(rowNames(tree, notes), (QStringList{QStringLiteral("Deep"), QStringLiteral("c.txt"), QStringLiteral("b.txt"),
                                                   QStringLiteral("a.txt")}));
    addFile(QStringLiteral("Notes/Deep/e.txt"), "e", 1600000000);
    addFile(QStringLiteral("Notes/Deep/b.txt"), "b", 1600000000);
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    ASSERT_TRUE(closeBackupSummary());
    ASSERT_TRUE(openFolders(page, notes + QStringLiteral("/Deep")));
    EXPECT_EQ(rowNames(tree, notes + QStringLiteral("/Deep")),
              (QStringList{QStringLiteral("e.txt"), QStringLiteral("d.txt"), QStringLiteral("b.txt")}));
    outline->header()->setSortIndicator(RestoreTreeModel::NameColumn, Qt::AscendingOrder);
    outline->collapse(tree->indexForPath(notes + QStringLiteral("/Deep")));

    // The folder's menu, as the user opens it on the row.
    const QString destination = home() + QStringLiteral("/Older");
    QDir().mkpath(destination);
    giveTree(home());
    page->setRestoreDestination(destination);
    const QModelIndex notesRow = tree->indexForPath(notes);
    // A right-click on a row not selected selects that row alone.
    outline->selectionModel()->select(tree->indexForPath(notes + QStringLiteral("/a.txt")),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    emit outline->customContextMenuRequested(outline->visualRect(notesRow).center());
    EXPECT_EQ(outline->selectionModel()->selectedRows(), QModelIndexList{notesRow});
    QMenu *popped = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *shown = qobject_cast<QMenu *>(widget); shown && shown->isVisible())
                popped = shown;
        return popped != nullptr;
    }, 5000));
    EXPECT_NE(popped->findChild<QAction *>(QStringLiteral("mRestoreVersionsMenuItem")), nullptr);
    popped->close();
    std::unique_ptr<QMenu> menu(page->contextMenuForIndex(notesRow));
    QAction *versions = menuAction(menu.get(), "mRestoreVersionsMenuItem");
    ASSERT_NE(versions, nullptr);
    ASSERT_NE(versions->menu(), nullptr);
    EXPECT_NE(menuAction(menu.get(), "mShareMenuItem"), nullptr);
    EXPECT_NE(menuAction(menu.get(), "mViewTrashMenuItem"), nullptr);
    EXPECT_EQ(menuAction(menu.get(), "mRecreateDBMenuItem"), nullptr) << "the account did not ask for a rebuild";
    QAction *more = menuAction(menu.get(), "xtraRestoreOpt");
    ASSERT_NE(more, nullptr);
    ASSERT_NE(more->menu(), nullptr);
    EXPECT_EQ(more->text(), QStringLiteral("More ..."));
    ASSERT_EQ(more->menu()->actions().size(), RemoteViewController::kLastFolderVersion - RemoteViewController::kFirstFurtherFolderVersion + 1);
    EXPECT_EQ(more->menu()->actions().first()->text(), QStringLiteral("4th Most Recent"));
    EXPECT_EQ(more->menu()->actions().last()->text(), QStringLiteral("20th Most Recent"));
    outline->setCurrentIndex(notesRow);
    const QPoint at = outline->viewport()->mapToGlobal(outline->visualRect(notesRow).center());
    menu->popup(at);
    ASSERT_TRUE(spinUntil([&] { return menu->isVisible(); }, 5000));
    versions->menu()->popup(menu->mapToGlobal(menu->actionGeometry(versions).topRight()));
    ASSERT_TRUE(spinUntil([&] { return versions->menu()->isVisible(); }, 5000));
    more->menu()->popup(versions->menu()->mapToGlobal(versions->menu()->actionGeometry(more).topRight()));
    spinUntil([&] { return more->menu()->isVisible(); }, 5000);
    shootScreen(controller.get(), QStringLiteral("2-folder-versions-menu"));
    more->menu()->hide();
    versions->menu()->hide();
    menu->hide();

    // "No" sends nothing; "Yes" restores the second most recent version.
    QAction *second = menuAction(menu.get(), "secondMostRecentVersion");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(answerAlert("folderVersionQuestion", false, [&] { second->trigger(); }),
              QStringLiteral("You have chosen '2nd Most Recent' version to restore. \n\n Would you like to continue?"));
    EXPECT_FALSE(page->isRestoreRunning());
    const QStringList setBefore = page->restoresetViewController()->restoreFiles();
    OpenedUrls folders(QStringLiteral("file"));
    EXPECT_EQ(answerAlert("folderVersionQuestion", true, [&] { second->trigger(); }, nullptr,
                          QStringLiteral("restore-tree-3-folder-version-asked")),
              QStringLiteral("You have chosen '2nd Most Recent' version to restore. \n\n Would you like to continue?"));
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(page->statusText());
    shootScreen(controller.get(), QStringLiteral("4-folder-version-restoring"));
    EXPECT_EQ(answerAlert("versionRestoredQuestion", true,
                          [&] { ASSERT_TRUE(spinUntil([&] { return completed(6) && !folders.opened.isEmpty(); }, 90000)) << qPrintable(reportsOf(6)); },
                          nullptr, QStringLiteral("restore-tree-5-folder-version-restored")),
              QStringLiteral("Restore operation has been completed successfully. Click the 'View' button to view the restored item(s)."));
    EXPECT_EQ(folders.opened, QList<QUrl>{QUrl::fromLocalFile(destination)});
    ASSERT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 10000));
    const QStringList restored = filesBelow(destination);
    EXPECT_EQ(readAll(destination + QStringLiteral("/Notes/a.txt")), QByteArray("first a")) << qPrintable(restored.join(QLatin1Char(' ')));
    EXPECT_EQ(readAll(destination + QStringLiteral("/Notes/b.txt")), QByteArray("first b")) << qPrintable(restored.join(QLatin1Char(' ')));
    EXPECT_EQ(readAll(destination + QStringLiteral("/Notes/c.txt")), QByteArray("c")) << "a file with one version comes as it is";
    EXPECT_EQ(QFileInfo(destination + QStringLiteral("/Notes/a.txt")).ownerId(), kAliceUid);
    EXPECT_EQ(readAll(data() + QStringLiteral("/Notes/a.txt")), QByteArray("second a, a longer one")) << "the computer's file stays";
    EXPECT_EQ(page->restoresetViewController()->restoreFiles(), setBefore) << "the user's restore set is not the folder's";
    shootScreen(controller.get(), QStringLiteral("6-folder-version-done"));
    ASSERT_TRUE(spinUntil([&] { return trace("InteractiveTrace.log").contains(QStringLiteral("Restore Completed and removed from controller")); }, 30000));

    // Dragged out: the drag names the file where the page brings it back.
    const QString cFile = notes + QStringLiteral("/c.txt");
    const qsizetype ended = completions(2);
    std::unique_ptr<QMimeData> dragged(tree->mimeData({tree->indexForPath(cFile)}));
    // The application runs as root here: the folder it made is the user's,
    // as it is when the user runs it (the request leaves at the next turn
    // of the event loop).
    giveTree(home());
    ASSERT_NE(dragged, nullptr);
    EXPECT_TRUE(dragged->hasFormat(QStringLiteral("text/uri-list")));
    ASSERT_EQ(dragged->urls().size(), 1);
    const QString landed = dragged->urls().constFirst().toLocalFile();
    EXPECT_TRUE(landed.startsWith(home() + QStringLiteral("/.cache/kavora/Dragged/restore-"))) << qPrintable(landed);
    EXPECT_TRUE(landed.endsWith(QStringLiteral("/c.txt"))) << qPrintable(landed);
    ASSERT_TRUE(page->isRestoreRunning());
    ASSERT_TRUE(spinUntil([&] { return completions(2) > ended && !page->isRestoreRunning(); }, 90000)) << qPrintable(page->statusText());
    EXPECT_EQ(readAll(landed), QByteArray("c"));
    EXPECT_EQ(QFileInfo(landed).ownerId(), kAliceUid);
    QWidget *summary = page->restoreView()->mRestoreSummaryPanel;
    ASSERT_TRUE(spinUntil([&] { return summary->isVisible(); }, 10000));
    EXPECT_TRUE(page->summaryText().contains(QStringLiteral("Restored to: ") + QFileInfo(landed).path())) << qPrintable(page->summaryText());
    shootScreen(controller.get(), QStringLiteral("7-dragged-out-summary"));
    folders.opened.clear();
    page->restoreView()->mSummaryLocateButton->click();
    EXPECT_EQ(folders.opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(landed).path())}) << "Locate shows the drag's folder";
    EXPECT_FALSE(summary->isVisible());
    ASSERT_TRUE(spinUntil([&] { return trace("InteractiveTrace.log").count(QStringLiteral("Restore Completed and removed from controller")) >= 2; }, 30000));

    // The folder shared from its menu: the web service's sign-in token
    // opens the sharing page in the browser. The Share button with nothing
    // ticked says what to do.
    OpenedUrls secure(QStringLiteral("https"));
    OpenedUrls plain(QStringLiteral("http"));
    QString shared = QStringLiteral("no answer");
    QObject::connect(page, &RemoteViewController::shareAnswered, [&](const QString &address) { shared = address; });
    menu.reset(page->contextMenuForIndex(notesRow));
    ASSERT_NE(menuAction(menu.get(), "mShareMenuItem"), nullptr);
    menuAction(menu.get(), "mShareMenuItem")->trigger();
    ASSERT_TRUE(spinUntil([&] { return shared != QStringLiteral("no answer"); }, 30000));
    EXPECT_TRUE(shared.startsWith(QStringLiteral("/kavora/desktop/Auto?token="))) << qPrintable(shared);
    ASSERT_TRUE(spinUntil([&] { return !secure.opened.isEmpty() || !plain.opened.isEmpty(); }, 5000));
    const QUrl sharing = secure.opened.isEmpty() ? plain.opened.constFirst() : secure.opened.constFirst();
    EXPECT_TRUE(sharing.toString().endsWith(shared)) << qPrintable(sharing.toString());
    EXPECT_EQ(answerAlert("shareNotice", true, [&] { page->restoreView()->mShareFileBUtton->click(); }),
              QStringLiteral("Select file(s)/folder(s) to share."));

    // The folder's public link, from its menu: the service's address for
    // it goes to the clipboard and the status line names it.
    QGuiApplication::clipboard()->clear();
    menu.reset(page->contextMenuForIndex(notesRow));
    ASSERT_NE(menuAction(menu.get(), "mCopyPublicLinkMenuItem"), nullptr);
    menuAction(menu.get(), "mCopyPublicLinkMenuItem")->trigger();
    ASSERT_TRUE(spinUntil([&] { return !QGuiApplication::clipboard()->text().isEmpty(); }, 30000)) << qPrintable(page->statusText());
    const QString link = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(link.startsWith(QStringLiteral("https://127.0.0.1:%1/share/").arg(service.port()))) << qPrintable(link);
    EXPECT_TRUE(page->statusText().contains(link)) << qPrintable(page->statusText());
    const QList<QJsonObject> linkRequests = service.requestsTo(QStringLiteral("/share/getPublicLink"));
    ASSERT_EQ(linkRequests.size(), 1);
    EXPECT_EQ(linkRequests.first().value(QStringLiteral("form")).toObject().value(QStringLiteral("path")).toString(),
              QLatin1Char('/') + notes);
    EXPECT_EQ(linkRequests.first().value(QStringLiteral("form")).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("folder"));
    shootScreen(controller.get(), QStringLiteral("7a-public-link-copied"));

    // The folder's trash, from its menu: the trash page searches below it
    // and finds what was deleted there.
    bool deleted = false;
    QObject::connect(page, &RemoteViewController::itemsDeleted,
                     [&](const QStringList &items, const QString &why) { deleted = items.size() == 1 && why.isEmpty(); });
    page->deleteItems({notes + QStringLiteral("/Deep/d.txt")});
    ASSERT_TRUE(spinUntil([&] { return deleted; }, 30000));
    menu.reset(page->contextMenuForIndex(tree->indexForPath(notes)));
    ASSERT_NE(menuAction(menu.get(), "mViewTrashMenuItem"), nullptr);
    SearchViewController *trash = controller->trashViewController();
    ASSERT_TRUE(finished(trash, [&] { menuAction(menu.get(), "mViewTrashMenuItem")->trigger(); }));
    EXPECT_EQ(controller->tabViewController()->currentPage(), trash->searchView());
    ASSERT_EQ(trash->searchView()->mHits->rowCount(), 1);
    EXPECT_TRUE(trash->searchView()->mHits->text(0, 0).contains(QLatin1String("d.txt")))
        << qPrintable(trash->searchView()->mHits->text(0, 0));
    shootScreen(controller.get(), QStringLiteral("7b-folder-trash"));
    controller->tabViewController()->displayRestoreView();

    // The archive cleanup table, rebuilt when the account asks for it.
    const QString rebuild = home() + QStringLiteral("/.local/share/kavora/") + kAccount + QStringLiteral("/ArchiveCleanupRecreateDBDetails.plist");
    ASSERT_TRUE(PropertyList::writeFile(rebuild, QVariantMap{{QStringLiteral("ShouldRecreateDB"), true}}));
    menu.reset(page->contextMenuForIndex(tree->indexForPath(notes)));
    QAction *recreate = menuAction(menu.get(), "mRecreateDBMenuItem");
    ASSERT_NE(recreate, nullptr);
    recreate->trigger();
    EXPECT_TRUE(spinUntil([&] { return trace("DaemonTrace.log").contains(QStringLiteral("ArchiveCleanupDBRecreationComplete")); }, 60000));
    EXPECT_FALSE(PropertyList::readFile(rebuild).toMap().value(QStringLiteral("ShouldRecreateDB")).toBool());
    menu.reset(page->contextMenuForIndex(tree->indexForPath(notes)));
    EXPECT_EQ(menuAction(menu.get(), "mRecreateDBMenuItem"), nullptr);
}

// The restore page of an account with nothing backed up says so in the
// tree's one row; a Refresh after a backup shows "Loading..." there until
// the account's items come, and a folder opened shows it until its own
// come. Neither row is an item. Two files ticked are shared with the Share
// button: the ticked items are read once, and the sharing page of both
// opens in the browser.
TEST_F(RestorePage, AFolderShowsItsPlaceholderRowAndTwoTickedFilesAreSharedWithTheButton)
{
    addFile(QStringLiteral("Notes/a.txt"), "a", 1600000000);
    addFile(QStringLiteral("Notes/b.txt"), "b", 1600000000);
    addFile(QStringLiteral("Notes/Deep/d.txt"), "deep", 1600000000);
    ASSERT_TRUE(openShownApplication());
    KVTabViewController *tabs = controller->tabViewController();
    page = openRestorePage();
    RestoreTreeModel *tree = page->treeModel();
    QTreeView *outline = page->restoreView()->mOutlineView;
    ASSERT_EQ(rowNames(tree, QString()), QStringList{QStringLiteral("Nothing has been backed up here yet. Back up from the Backup page, then Refresh.")});
    const QModelIndex emptyRow = tree->index(0, RestoreTreeModel::NameColumn);
    ASSERT_TRUE(tree->nodeAtIndex(emptyRow)->isPlaceholder);
    EXPECT_FALSE(tree->flags(emptyRow) & (Qt::ItemIsUserCheckable | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled));
    EXPECT_EQ(tree->mimeData({emptyRow}), nullptr) << "nothing to drag";
    outline->selectAll();
    EXPECT_TRUE(outline->selectionModel()->selectedIndexes().isEmpty()) << "the row is never selected";
    shootScreen(controller.get(), QStringLiteral("placeholder-1-nothing-backed-up"));

    tabs->displayBackupView();
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    ASSERT_TRUE(closeBackupSummary());
    tabs->displayRestoreView();
    page->restoreView()->mRefreshButton->click();
    ASSERT_NE(tree->mDummyNode(QString()), nullptr) << "the top shows its row while it is listed";
    EXPECT_EQ(tree->mDummyNode(QString())->name, QStringLiteral("Loading..."));
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(QString()); }, 30000)) << qPrintable(page->statusText());
    EXPECT_EQ(tree->mDummyNode(QString()), nullptr) << "the row goes when the items come";

    const QString notes = itemPathOf(data()) + QStringLiteral("/Notes");
    ASSERT_TRUE(openFolders(page, itemPathOf(data()))) << qPrintable(page->statusText());
    const QModelIndex notesRow = tree->indexForPath(notes);
    ASSERT_TRUE(notesRow.isValid());
    outline->expand(notesRow);
    ASSERT_NE(tree->mDummyNode(notes), nullptr) << "the folder shows its row at once";
    EXPECT_EQ(rowNames(tree, notes), QStringList{QStringLiteral("Loading...")});
    // The window drawn at once: a photograph of the screen waits for the
    // windows to draw, and the listing lands meanwhile.
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("restore-tree-placeholder-2-folder-loading")));
    ASSERT_TRUE(spinUntil([&] { return tree->isFetched(notes); }, 30000)) << qPrintable(page->statusText());
    EXPECT_EQ(tree->mDummyNode(notes), nullptr);
    EXPECT_EQ(rowNames(tree, notes), (QStringList{QStringLiteral("Deep"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}));

    // Two files ticked, shared with the button.
    OpenedUrls secure(QStringLiteral("https"));
    OpenedUrls plain(QStringLiteral("http"));
    QString shared = QStringLiteral("no answer");
    QObject::connect(page, &RemoteViewController::shareAnswered, [&](const QString &address) { shared = address; });
    for (const char *name : {"/a.txt", "/b.txt"})
        ASSERT_TRUE(tree->setData(tree->indexForPath(notes + QLatin1String(name)), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(tree->data(notesRow, Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    const qsizetype asked = service.requestsTo(QStringLiteral("/kavora/desktop/getToken/json")).size();
    page->restoreView()->mShareFileBUtton->click();
    ASSERT_TRUE(spinUntil([&] { return shared != QStringLiteral("no answer"); }, 30000));
    EXPECT_TRUE(shared.startsWith(QStringLiteral("/kavora/desktop/Auto?token="))) << qPrintable(shared);
    const QList<QJsonObject> requests = service.requestsTo(QStringLiteral("/kavora/desktop/getToken/json"));
    ASSERT_EQ(requests.size(), asked + 1);
    const QJsonObject body = requests.last().value(QStringLiteral("json")).toObject();
    EXPECT_EQ(body.value(QStringLiteral("op_type")).toString(), QStringLiteral("share"));
    EXPECT_EQ(body.value(QStringLiteral("filePaths")).toString(),
              QLatin1Char('/') + notes + QStringLiteral("/a.txt\n/") + notes + QStringLiteral("/b.txt"));
    EXPECT_EQ(body.value(QStringLiteral("folderPaths")).toString(), QString()) << "the folder partly ticked is not shared whole";
    ASSERT_TRUE(spinUntil([&] { return !secure.opened.isEmpty() || !plain.opened.isEmpty(); }, 5000));
    shootScreen(controller.get(), QStringLiteral("placeholder-3-two-shared"));
}

// Three backups of a folder: its files, then one of them changed, then a
// file added. Its second most recent version, asked from the folder's menu,
// brings back the changed file as it was and those that never changed, not
// the file added since; its third most recent version was never backed up (no file
// has two versions before its current one), and restoring it brings nothing
// and says there is nothing to restore.
TEST_F(RestorePage, AFolderVersionLeavesOutTheFilesAddedSinceAndOneNeverBackedUpRestoresNothing)
{
    addFile(QStringLiteral("Plans/a.txt"), "first a", 1600000000);
    addFile(QStringLiteral("Plans/same.txt"), "same", 1600000000);
    addFile(QStringLiteral("Plans/Deep/d.txt"), "deep", 1600000000);
    ASSERT_TRUE(openShownApplication());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    addFile(QStringLiteral("Plans/a.txt"), "second a, longer", 1600099999);
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    addFile(QStringLiteral("Plans/added.txt"), "added later", 1600199999);
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    ASSERT_TRUE(closeBackupSummary());

    page = openRestorePage();
    const QString plans = itemPathOf(data()) + QStringLiteral("/Plans");
    ASSERT_TRUE(openFolders(page, plans)) << qPrintable(page->statusText());
    const QString destination = home() + QStringLiteral("/Earlier");
    QDir().mkpath(destination);
    giveTree(home());
    page->setRestoreDestination(destination);

    // As the user asks it: the folder's row, its menu, the version.
    const QModelIndex plansRow = page->treeModel()->indexForPath(plans);
    page->restoreView()->mOutlineView->setCurrentIndex(plansRow);
    std::unique_ptr<QMenu> menu(page->contextMenuForIndex(plansRow));
    QAction *second = menuAction(menu.get(), "secondMostRecentVersion");
    QAction *third = menuAction(menu.get(), "thirdMostRecentVersion");
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(answerAlert("folderVersionQuestion", true, [&] { second->trigger(); }),
              QStringLiteral("You have chosen '2nd Most Recent' version to restore. \n\n Would you like to continue?"));
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(page->statusText());
    OpenedUrls folders(QStringLiteral("file"));
    EXPECT_EQ(answerAlert("versionRestoredQuestion", true,
                          [&] { ASSERT_TRUE(spinUntil([&] { return completed(6) && !folders.opened.isEmpty(); }, 90000)) << qPrintable(reportsOf(6)); },
                          nullptr, QStringLiteral("restore-tree-8-earlier-version-restored")),
              QStringLiteral("Restore operation has been completed successfully. Click the 'View' button to view the restored item(s)."));
    ASSERT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 10000));
    ASSERT_TRUE(spinUntil([&] { return trace("InteractiveTrace.log").contains(QStringLiteral("Restore Completed and removed from controller")); }, 30000));
    QStringList names;
    for (const QString &restored : filesBelow(destination))
        names << QFileInfo(restored).fileName();
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("a.txt"), QStringLiteral("d.txt"), QStringLiteral("same.txt")}))
        << "the file added after that version is not part of it";
    EXPECT_EQ(readAll(destination + QStringLiteral("/Plans/a.txt")), QByteArray("first a"));
    EXPECT_EQ(readAll(destination + QStringLiteral("/Plans/same.txt")), QByteArray("same"));
    EXPECT_EQ(readAll(destination + QStringLiteral("/Plans/Deep/d.txt")), QByteArray("deep"));
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/Plans/added.txt")));

    menu.reset(page->contextMenuForIndex(plansRow));
    third = menuAction(menu.get(), "thirdMostRecentVersion");
    ASSERT_NE(third, nullptr);
    const QString never = home() + QStringLiteral("/Never");
    QDir().mkpath(never);
    giveTree(home());
    page->setRestoreDestination(never);
    const qsizetype before = routed.size();
    EXPECT_EQ(answerAlert("folderVersionQuestion", true, [&] { third->trigger(); }),
              QStringLiteral("You have chosen '3rd Most Recent' version to restore. \n\n Would you like to continue?"));
    ASSERT_TRUE(spinUntil([&] { return routed.size() > before && !page->isRestoreRunning(); }, 90000)) << qPrintable(reportsOf(6));
    shootScreen(controller.get(), QStringLiteral("9-version-never-backed-up"));
    EXPECT_TRUE(filesBelow(never).isEmpty()) << qPrintable(filesBelow(never).join(QLatin1Char(' ')));
    EXPECT_TRUE(page->statusText().contains(QStringLiteral("Reason: There are no files to restore"))) << qPrintable(page->statusText());
}

// A file of a deduplicating account changed after its first backup and
// then moved to the trash: the trash page hints that Refresh shows what was
// just deleted, its row menu lists the trashed file's versions, and the
// older one is restored from the page, whose own row shows the restore's
// progress with its Stop.
TEST_F(TrashPage, ADeduplicatingAccountsTrashShowsATrashedFilesVersionsAndRestoresOneWithItsProgress)
{
    addFile(QStringLiteral("Docs/keep.txt"), "kept", 1600000000);
    addFile(QStringLiteral("Docs/gone.txt"), "the first words", 1600000000);
    QByteArray big(3 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype at = 0; at < big.size(); ++at)
        big[at] = char((at * 131) % 251);
    addFile(QStringLiteral("Docs/Old/big.bin"), big, 1600000000);
    ASSERT_TRUE(signInDeduplicating());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    addFile(QStringLiteral("Docs/gone.txt"), "the second words, longer", 1600099999);
    // A deduplicating account backs up what its enumeration found.
    giveTree(data());
    const auto enumerations = [&] { return trace("DeduplicationTrace.log").count(QStringLiteral("ENUMERATION_TIME> ENUMERATION COMPLETED")); };
    const qsizetype enumerated = enumerations();
    requestOnlineEnumeration();
    ASSERT_TRUE(spinUntil([&] { return enumerations() > enumerated; }, 60000));
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    ASSERT_TRUE(spinUntil([&] { return controller->backupViewController()->summaryPanel()->isVisible(); }, 10000));
    controller->backupViewController()->summaryPanel()->findChild<QPushButton *>(QStringLiteral("closeSummaryButton"))->click();
    controller->mainWindow()->resize(1180, 760);
    ASSERT_TRUE(showActive(controller->mainWindow()));

    page = openRestorePage();
    const QString docs = dedupDocs();
    ASSERT_TRUE(openFolders(page, docs)) << qPrintable(page->statusText());
    ASSERT_NE(page->treeModel()->nodeForPath(docs + QStringLiteral("/gone.txt")), nullptr);
    EXPECT_EQ(page->treeModel()->nodeForPath(docs + QStringLiteral("/gone.txt"))->version, 2) << "the device keeps the older one";
    bool deleted = false;
    QObject::connect(page, &RemoteViewController::itemsDeleted,
                     [&](const QStringList &items, const QString &why) { deleted = items.size() == 2 && why.isEmpty(); });
    page->deleteItems({docs + QStringLiteral("/gone.txt"), docs + QStringLiteral("/Old")});
    ASSERT_TRUE(spinUntil([&] { return deleted; }, 30000));

    TrashDeduplicationViewController *trash = openDedupTrash();
    TrashDedupView *view = trash->view();
    EXPECT_TRUE(view->trashRefreshGuide->isVisible()) << "the page hints at Refresh after a deletion";
    RestoreTreeModel *trashTree = trash->treeModel();
    ASSERT_TRUE(spinUntil([&] { return trashTree->isFetched(QString()); }, 30000)) << qPrintable(view->mOpLabel->text());
    ASSERT_TRUE(openFoldersOf(trashTree, view->mOutlineView, docs)) << qPrintable(view->mOpLabel->text());
    shootScreen(controller.get(), QStringLiteral("8-dedup-trash-refresh-hint"));
    EXPECT_TRUE(spinUntil([&] { return !view->trashRefreshGuide->isVisible(); }, 15000)) << "the hint goes after ten seconds";

    const QString gone = docs + QStringLiteral("/gone.txt");
    ASSERT_NE(trashTree->nodeForPath(gone), nullptr);
    EXPECT_EQ(trashTree->nodeForPath(gone)->version, 2);
    std::unique_ptr<QMenu> folderMenu(trash->contextMenuForIndex(trashTree->indexForPath(docs + QStringLiteral("/Old"))));
    ASSERT_NE(menuAction(folderMenu.get(), "refreshTrashPath"), nullptr);
    EXPECT_EQ(menuAction(folderMenu.get(), "mShowViewPreviousVersionsMenuItem"), nullptr) << "a folder has no versions";
    std::unique_ptr<QMenu> fileMenu(trash->contextMenuForIndex(trashTree->indexForPath(gone)));
    QAction *showVersions = menuAction(fileMenu.get(), "mShowViewPreviousVersionsMenuItem");
    ASSERT_NE(showVersions, nullptr);
    VersionViewController *panel = trash->versionViewController();
    bool listed = false;
    bool listedWell = false;
    QObject::connect(panel, &VersionViewController::versionsListed, [&](bool success) {
        listed = true;
        listedWell = success;
    });
    showVersions->trigger();
    ASSERT_TRUE(spinUntil([&] { return listed; }, 30000));
    ASSERT_TRUE(listedWell) << qPrintable(panel->fileLabel());
    EXPECT_EQ(panel->fileLabel(), QStringLiteral("Versions of file: /") + gone);
    QTableWidget *table = panel->view()->mVersionTableView;
    ASSERT_EQ(table->rowCount(), 2);
    panel->selectRow(0);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("1"));
    shootScreen(controller.get(), QStringLiteral("9-dedup-trash-versions"));

    const QString versions = home() + QStringLiteral("/TrashVersions");
    QDir().mkpath(versions);
    giveTree(home());
    view->mRestoreDestinationLabel->setText(versions);
    OpenedUrls folders(QStringLiteral("file"));
    EXPECT_EQ(answerAlert("versionRestoredQuestion", true,
                          [&] {
                              view->mRestoreNowBtn->click();
                              ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(view->mOpLabel->text());
                              ASSERT_TRUE(spinUntil([&] { return completed(7) && !folders.opened.isEmpty(); }, 90000)) << qPrintable(reportsOf(7));
                          },
                          nullptr, QStringLiteral("restore-tree-10-dedup-trash-version-restored")),
              QStringLiteral("Restore operation has been completed successfully. Click the 'View' button to view the restored item(s)."));
    ASSERT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 10000));
    // The older version comes back by its name into the computer's folder
    // of the folder chosen on this page, as a deduplicated account's items do.
    QStringList restored;
    QDirIterator walk(versions, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        restored << walk.next();
    ASSERT_EQ(restored.size(), 1) << qPrintable(restored.join(QLatin1Char(' ')));
    EXPECT_EQ(restored.constFirst(), versions + QStringLiteral("/vm/gone.txt"));
    EXPECT_EQ(readAll(restored.constFirst()), QByteArray("the first words"));
    EXPECT_TRUE(view->mRestoreNowBtn->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return trace("InteractiveTrace.log").contains(QStringLiteral("Restore Completed and removed from controller")); }, 30000));

    // The trashed folder restored slowly: the page's own row shows how far
    // it is and stops it.
    slowTheStandIn(160 * 1024);
    giveTree(storage());
    trashTree->setData(trashTree->indexForPath(docs + QStringLiteral("/Old")), Qt::Checked, Qt::CheckStateRole);
    view->mRestoreNowBtn->click();
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(view->mOpLabel->text());
    RestoreRunControls *row = view->mRestoreRunControls;
    ASSERT_TRUE(spinUntil([&] { return row->mStopButton->isEnabled(); }, 60000)) << qPrintable(row->mRunStatusLabel->text());
    EXPECT_TRUE(row->mRunProgressBar->isVisibleTo(view));
    EXPECT_TRUE(row->mRunStatusLabel->text().startsWith(QStringLiteral("Restoring…"))) << qPrintable(row->mRunStatusLabel->text());
    // The row follows the restore page's own progress.
    EXPECT_EQ(row->mRunProgressBar->value(), page->restoreView()->mProgressBar->value());
    EXPECT_EQ(row->mRunFileLabel->text(), page->restoreView()->mOutputLabel->text());
    shootScreen(controller.get(), QStringLiteral("11-dedup-trash-restore-progress"));
    row->mStopButton->click();
    EXPECT_EQ(row->mRunStatusLabel->text(), QStringLiteral("Stopping restore operation..."));
    ASSERT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 60000));
    EXPECT_TRUE(view->mOpLabel->text().startsWith(QStringLiteral("The restore was stopped."))) << qPrintable(view->mOpLabel->text());
    EXPECT_TRUE(view->mRestoreNowBtn->isEnabled());
    shootScreen(controller.get(), QStringLiteral("12-dedup-trash-restore-stopped"));
}

// A file of a drive's local backup, opened in the restore tree: the row's
// menu offers its versions (a folder's does not), the daemon reads them from
// the drive's database into the restore page's own version panel, and the
// chosen one comes back from the drive into a folder of alice's, hers; the
// tree's own restore set is what it was before. With the drive gone the
// page says so before it asks the daemon.
TEST_F(RestorePage, AFileOfADrivesLocalBackupShowsItsVersionsInTheTreeAndOneIsRestored)
{
    addFile(QStringLiteral("Docs/plan.txt"), "the plan as backed up", 1600000000);
    addFile(QStringLiteral("Docs/other.txt"), "not it", 1600000000);
    const QString computer = drivesBackupShownOnTheRestorePage();
    if (computer.isEmpty())
        return;
    const QString docs = computer + data() + QStringLiteral("/Docs");
    const QString file = docs + QStringLiteral("/plan.txt");
    ASSERT_TRUE(openFolders(page, docs)) << qPrintable(page->statusText());
    EXPECT_FALSE(menuOffers(docs, "mShowViewPreviousVersionsMenuItem")) << "a folder has no versions of its own";
    ASSERT_TRUE(menuOffers(file, "mShowViewPreviousVersionsMenuItem"));

    VersionViewController *panel = page->versionViewController();
    {
        std::unique_ptr<QMenu> menu(page->contextMenuForIndex(page->treeModel()->indexForPath(file)));
        menuAction(menu.get(), "mShowViewPreviousVersionsMenuItem")->trigger();
    }
    ASSERT_TRUE(page->isVersionViewShown());
    ASSERT_TRUE(spinUntil([&] { return panel->versionsArray().size() == 1; }, 30000)) << qPrintable(panel->fileLabel());
    EXPECT_EQ(panel->fileLabel(), QStringLiteral("Versions of file: /%1").arg(file));
    const QVariantMap version = panel->versionsArray().first().toMap();
    EXPECT_FALSE(version.value(QStringLiteral("fileVersion")).toString().isEmpty());
    EXPECT_EQ(version.value(QStringLiteral("sizeInBytes")).toLongLong(), qint64(sizeof("the plan as backed up") - 1));
    EXPECT_EQ(version.value(QStringLiteral("mpcName")).toString(), computer);
    EXPECT_EQ(panel->view()->mVersionTableView->item(0, 0)->text(), version.value(QStringLiteral("fileVersion")).toString());
    EXPECT_FALSE(panel->view()->mRestoreVersionButton->isEnabled()) << "no version chosen yet";
    shootScreen(controller.get(), QStringLiteral("local-versions"));

    // The tree's own set, ticked meanwhile, stays what it was once the
    // version came back.
    const QString ticked = docs + QStringLiteral("/other.txt");
    RestoresetViewController *list = page->restoresetViewController();
    page->treeModel()->setData(page->treeModel()->indexForPath(ticked), Qt::Checked, Qt::CheckStateRole);
    ASSERT_TRUE(spinUntil([&] { return list->restoreFiles() == QStringList{ticked}; }, 5000)) << qPrintable(list->restoreFiles().join(' '));

    const QString into = home() + QStringLiteral("/VersionBack");
    QDir().mkpath(into);
    giveTree(home());
    page->setRestoreDestination(into);
    panel->selectRow(0);
    ASSERT_TRUE(panel->view()->mRestoreVersionButton->isEnabled());
    const qsizetype before = completions(11);
    panel->view()->mRestoreVersionButton->click();
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(page->statusText());
    EXPECT_FALSE(page->isVersionViewShown()) << "the panel goes once its restore started";
    ASSERT_TRUE(spinUntil([&] { return completions(11) > before && !page->isRestoreRunning(); }, 90000))
        << qPrintable(page->summaryText());
    EXPECT_EQ(readAll(into + QStringLiteral("/plan.txt")), QByteArray("the plan as backed up"));
    EXPECT_EQ(QFileInfo(into + QStringLiteral("/plan.txt")).ownerId(), kAliceUid);
    EXPECT_FALSE(QFileInfo::exists(into + QStringLiteral("/other.txt"))) << "only the chosen file";
    EXPECT_EQ(list->restoreFiles(), QStringList{ticked});
    // On disk too, where the next Restore and the daemon read it.
    page->flushRestoreSet();
    const QVariantMap selection = PropertyList::readFile(page->restoreSetFiles().at(0)).toMap();
    EXPECT_EQ(selection.value(page->localRestoreSourceVolume()).toMap().keys(), QStringList{ticked});
    shootScreen(controller.get(), QStringLiteral("local-version-restored"));

    const QString notice = answerAlert("volumeEjectedNotice", true, [&] {
        ::umount2(QFile::encodeName(localDrive()).constData(), MNT_DETACH);
        page->showVersionHistory(file);
    });
    EXPECT_EQ(notice, QStringLiteral("Unable to proceed as destination volume ejected."));
    EXPECT_TRUE(panel->versionsArray().isEmpty());
    EXPECT_FALSE(page->isVersionViewShown());
}

// A backup run from the backup page that backed files up: the restore page,
// read before it, points at its Refresh the next time it comes into view,
// and the hint goes by itself; a later showing without a new backup shows
// no hint, and Refresh lists what the backup brought and ends a hint.
TEST_F(RestorePage, AfterABackupTheRestorePageShowsItsRefreshHintOnceAndForAWhile)
{
    addFile(QStringLiteral("Docs/a.txt"), "alpha", 1600000000);
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    controller->mainWindow()->resize(1180, 760);
    ASSERT_TRUE(showActive(controller->mainWindow()));
    KVTabViewController *tabs = controller->tabViewController();
    page = openRestorePage();
    EXPECT_FALSE(page->isRefreshGuideShown()) << "nothing was backed up since the page was read";
    ASSERT_EQ(page->treeModel()->rowCount(QModelIndex()), 1) << "nothing is backed up yet";
    ASSERT_NE(page->treeModel()->mDummyNode(QString()), nullptr) << "the one row is the empty top's";

    tabs->displayBackupView();
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    ASSERT_TRUE(spinUntil([&] { return controller->backupViewController()->view()->startBackupImmdtly->isEnabled(); }, 30000));
    const QString docs = itemPathOf(data()) + QStringLiteral("/Docs");
    tabs->displayRestoreView();
    ASSERT_TRUE(page->isRefreshGuideShown());
    EXPECT_EQ(page->restoreView()->mImgViewRefreshGuide->text(),
              QStringLiteral("Files backed up since this list was read show here after a Refresh."));
    shootScreen(controller.get(), QStringLiteral("refresh-hint"));
    EXPECT_TRUE(spinUntil([&] { return !page->isRefreshGuideShown(); }, 15000)) << "the hint goes after a while";

    tabs->displayBackupView();
    tabs->displayRestoreView();
    EXPECT_FALSE(page->isRefreshGuideShown()) << "the hint is shown once a backup";
    page->restoreView()->mRefreshButton->click();
    ASSERT_TRUE(spinUntil([&] { return page->treeModel()->isFetched(QString()); }, 30000));
    EXPECT_TRUE(openFolders(page, docs)) << "Refresh lists the backup's files";
    EXPECT_NE(page->treeModel()->nodeForPath(docs + QStringLiteral("/a.txt")), nullptr);

    // A backup the tree was read after, by its Refresh, leaves no hint.
    addFile(QStringLiteral("Docs/b.txt"), "beta", 1600000000);
    tabs->displayBackupView();
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    ASSERT_TRUE(spinUntil([&] { return controller->backupViewController()->view()->startBackupImmdtly->isEnabled(); }, 30000));
    tabs->displayRestoreView();
    ASSERT_TRUE(page->isRefreshGuideShown()) << "the second backup brought a file";
    page->restoreView()->mRefreshButton->click();
    EXPECT_FALSE(page->isRefreshGuideShown()) << "Refresh reads the tree again";
    ASSERT_TRUE(spinUntil([&] { return page->treeModel()->isFetched(QString()); }, 30000));
    tabs->displayBackupView();
    tabs->displayRestoreView();
    EXPECT_FALSE(page->isRefreshGuideShown());
}
