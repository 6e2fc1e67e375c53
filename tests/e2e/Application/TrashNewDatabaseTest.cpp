// An account of the storage service that does not deduplicate but whose
// server keeps the newer database: the sign-in asks the storage tool which
// kind it is, and its trash is then a tree, browsed like a deduplicated
// account's, rather than searched. An account on the older database keeps
// the searched trash page.
#include "tests/e2e/Application/RestorePageFixture.h"
#include "CommonSources/AppModels/KVAppTrace.h"

TEST_F(RestorePage, AnAccountOnTheNewerDatabaseBrowsesItsTrashAsATree)
{
    addFile(QStringLiteral("Docs/keep.txt"), "kept", 1600000000);
    addFile(QStringLiteral("Docs/gone.txt"), "deleted, then seen in the trash", 1600000000);
    signIn();
    setStandInAccountField(QStringLiteral("newDB"), true);
    startDaemon();
    ASSERT_TRUE(openApplication());
    ASSERT_TRUE(spinUntil([&] { return controller->isNewDBStovaUser(); }, 30000)) << "the sign-in learns the kind";
    EXPECT_FALSE(TRUtility::isDedupServer());
    ASSERT_TRUE(backUpFromThePage());
    page = openRestorePage();
    const QString docs = itemPathOf(data()) + QStringLiteral("/Docs");
    ASSERT_TRUE(openFolders(page, docs));
    bool deleted = false;
    QObject::connect(page, &RemoteViewController::itemsDeleted,
                     [&](const QStringList &items, const QString &why) { deleted = items.size() == 1 && why.isEmpty(); });
    page->deleteItems({docs + QStringLiteral("/gone.txt")});
    ASSERT_TRUE(spinUntil([&] { return deleted; }, 30000));

    TrashDeduplicationViewController *trash = openDedupTrash();
    TrashDedupView *view = trash->view();
    EXPECT_EQ(controller->tabViewController()->currentPage(), view) << "the tree, not the searched trash";
    RestoreTreeModel *trashTree = trash->treeModel();
    ASSERT_TRUE(spinUntil([&] { return trashTree->isFetched(QString()); }, 30000)) << qPrintable(view->mOpLabel->text());
    ASSERT_TRUE(openFoldersOf(trashTree, view->mOutlineView, docs)) << qPrintable(view->mOpLabel->text());
    EXPECT_EQ(trashTree->rowCount(trashTree->indexForPath(docs)), 1) << "only what was deleted";
    EXPECT_NE(trashTree->nodeForPath(docs + QStringLiteral("/gone.txt")), nullptr);
    saveScreenshot(view, QStringLiteral("trash-new-database-tree"));

    // Empty Trash empties the account's one trash, without a device.
    QString failure = QStringLiteral("no answer");
    QObject::connect(trash, &TrashDeduplicationViewController::trashChanged,
                     [&](const QStringList &, const QString &why) { failure = why; });
    answerAlert("emptyTrashQuestion", true, [&] { view->mEmptyTrashNowBtn->click(); });
    ASSERT_NO_FATAL_FAILURE(emptyTheTrashTree(trash, failure));
    saveScreenshot(view, QStringLiteral("trash-new-database-emptied"));
}

TEST_F(RestorePage, AnAccountOnTheOlderDatabaseKeepsTheSearchedTrash)
{
    signIn();
    setStandInAccountField(QStringLiteral("newDB"), false);
    startDaemon();
    ASSERT_TRUE(openApplication());
    // The check's answer comes back as a trace line; the kind stays the
    // older one and the Trash button leads to the searched page.
    ASSERT_TRUE(spinUntil([&] { return readAll(KVAppTrace::path()).contains("Data from new db clu : "); }, 30000));
    EXPECT_TRUE(readAll(KVAppTrace::path()).contains("desc=\"old db\""));
    page = openRestorePage();
    page->restoreView()->mViewTrashButton->click();
    EXPECT_FALSE(controller->isNewDBStovaUser());
    EXPECT_EQ(controller->tabViewController()->currentPage(), controller->trashViewController()->searchView());
}
