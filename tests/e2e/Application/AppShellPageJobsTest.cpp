// What the restore, search and trash pages run when the account signs out
// or the window closes, against the real daemon and the stand-in storage
// tool: a restore of the search page is asked about and stopped or kept as
// answered, a deletion under way at the close ends with its tool, and the
// pages keep nothing of an account signed out.
#include "tests/Kavora/Support/AlertAnswer.h"
#include "tests/e2e/Application/RestorePageFixture.h"

#include "Kavora/Restore/RestoreItemActions.h"
#include "Kavora/Restore/RestoreView.h"
#include "Kavora/Restore/RestoresetViewController.h"
#include "Kavora/Restore/StovaDeleteController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/KVPageJobs.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/KVStringExtensions.h"

#include <QElapsedTimer>

#include <cerrno>
#include <functional>
#include <signal.h>

namespace {

const QString kSignOutQuestion =
    QStringLiteral("This action will stop the backup / restore operation which is currently in progress. Would you like to proceed?");
const QString kCloseQuestion =
    QStringLiteral("Restore operation is in progress. Would you like to close the application and continue the job in background?");

class AppShellPageJobs : public RestorePage
{
protected:
    // The pid of the stand-in tool's run held by its fault plan, 0 while none is.
    qint64 heldTool() const { return readAll(storage() + QStringLiteral("/.standin-state/held")).toLongLong(); }
    static bool isGone(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

    // Backs up a note, finds it on the search page and restores it into a
    // folder of alice's home, through the daemon or (ownTransfer, alice's
    // choice) through the page's own transfer; the stand-in holds the
    // restore at its file, so that it runs until it is stopped. The search
    // page, or null when a step failed.
    SearchViewController *searchPagesRestoreHeld(bool ownTransfer = false)
    {
        addFile(QStringLiteral("Notes/report.txt"), "the words of the report");
        if (ownTransfer) {
            appSettings.insert(QStringLiteral("RestoreSearchHitsHere"), true);
            signIn();
            writeAppSettings(home(), service.port(), service.caCertificate(), appSettings);
        }
        if (!openShownApplication() || !backUpFromThePage())
            return nullptr;
        SearchViewController *search = controller->searchViewController();
        SearchView *view = search->searchView();
        controller->tabViewController()->view()->mTabView->setCurrentWidget(view);
        view->mSearchField->setText(QStringLiteral("report"));
        if (!finished(search, [&] { view->mSearchButton->click(); }) || view->mHits->rowCount() != 1) {
            ADD_FAILURE() << qPrintable(view->mOutputLabel->text());
            return nullptr;
        }
        injectFaults(R"([{"op": "restore", "file": 1, "hold": true}])");
        const QString chosen = home() + QStringLiteral("/Found");
        QDir().mkpath(chosen);
        giveTree(home());
        view->mRestoreDestinationLabel->setText(chosen);
        const QString refusal = search->restoreHitOfRow(0);
        EXPECT_TRUE(refusal.isEmpty()) << qPrintable(refusal);
        const auto held = [&] {
            return heldTool() > 0
                   && (ownTransfer ? search->stovaTransfer() != nullptr
                                   : hasJobRecord() && controller->remoteViewController()->isRestoreRunning());
        };
        if (!spinUntil(held, 60000)) {
            ADD_FAILURE() << "the restore was not held: " << qPrintable(trace("DaemonTrace.log").right(2000));
            return nullptr;
        }
        return search;
    }

    // Backs up two notes, opens their folder on the restore page and deletes
    // one from its tree; the stand-in holds the deletion's tool before its
    // first item, so that it runs until it is stopped. The notes' folder as
    // the page names it, or empty when a step failed.
    QString restorePagesDeletionHeld()
    {
        addFile(QStringLiteral("Docs/keep.txt"), "kept");
        addFile(QStringLiteral("Docs/gone.txt"), "to the trash");
        signIn();
        startDaemon();
        if (!openApplication())
            return {};
        KVMainWindow *window = controller->mainWindow();
        window->resize(1180, 760);
        if (!showActive(window) || !backUpFromThePage())
            return {};
        page = openRestorePage();
        const QString docs = itemPathOf(data()) + QStringLiteral("/Docs");
        if (!openFolders(page, docs))
            return {};
        injectFaults(R"([{"op": "delete", "hold": true}])");
        std::unique_ptr<QMenu> menu(page->contextMenuForIndex(page->treeModel()->indexForPath(docs + QStringLiteral("/gone.txt"))));
        QAction *remove = menu->findChild<QAction *>(QStringLiteral("mDeleteMenuItem"));
        if (!remove)
            return {};
        answerAlert("deleteQuestion", true, [&] { remove->trigger(); });
        if (!spinUntil([&] { return heldTool() > 0; }, 30000)) {
            ADD_FAILURE() << "the deletion was not held";
            return {};
        }
        return docs;
    }

    // The deduplicating account's trash tree, listed with an item ticked
    // into its restore set, keeps nothing of the account once it signed
    // out by the road given: no rows, no set, no line of it.
    void expectTheTrashTreeLetsGoAfter(const std::function<void()> &signOut, const QString &shot)
    {
        ASSERT_TRUE(backUpADeduplicatingAccountAndTrashTwoItems());
        TrashDeduplicationViewController *trash = openDedupTrash();
        TrashDedupView *view = trash->view();
        RestoreTreeModel *trashTree = trash->treeModel();
        const QString docs = dedupDocs();
        ASSERT_TRUE(spinUntil([&] { return trashTree->isFetched(QString()); }, 30000)) << qPrintable(view->mOpLabel->text());
        ASSERT_TRUE(openFoldersOf(trashTree, view->mOutlineView, docs));
        trashTree->setData(trashTree->indexForPath(docs + QStringLiteral("/gone.txt")), Qt::Checked, Qt::CheckStateRole);
        ASSERT_FALSE(trash->restoresetViewController()->restoreFiles().isEmpty());
        view->resize(1000, 620);
        saveScreenshot(view, QStringLiteral("page-jobs-6-trash-tree-signed-in"));

        signOut();
        ASSERT_FALSE(controller->isLoginCompleted());
        EXPECT_EQ(trashTree->rowCount(QModelIndex()), 0);
        EXPECT_EQ(trashTree->nodeForPath(docs + QStringLiteral("/gone.txt")), nullptr);
        EXPECT_TRUE(trash->restoresetViewController()->restoreFiles().isEmpty());
        EXPECT_TRUE(view->mOpLabel->text().isEmpty()) << qPrintable(view->mOpLabel->text());
        EXPECT_TRUE(view->mMachineNameLbl->text().isEmpty()) << qPrintable(view->mMachineNameLbl->text());
        EXPECT_TRUE(view->trashRefreshGuide->isHidden());
        saveScreenshot(view, shot);
    }
};

} // namespace

// The search page's restore is the search page's to the shell: the restore
// mini box's Show progress leads there. Signing out asks; No keeps the
// account and the restore, Yes stops the restore with the sign-out, the
// daemon lists no job after, and the search page shows nothing of the
// account.
TEST_F(AppShellPageJobs, ASearchPagesRestoreAtSignOutAsksAndOnlyYesStopsIt)
{
    SearchViewController *search = searchPagesRestoreHeld();
    ASSERT_NE(search, nullptr);
    KVTabViewController *tabs = controller->tabViewController();
    RemoteViewController *restorePage = controller->remoteViewController();
    EXPECT_TRUE(tabs->isSearchInProgress());
    EXPECT_FALSE(tabs->isTrashSearchInProgress());
    EXPECT_FALSE(tabs->mIsTrashTreeViewRestoreProgress());
    EXPECT_TRUE(restorePage->isOnlineRestoreRunning());
    tabs->displayRestoreView();
    ASSERT_FALSE(tabs->view()->mRestoreMiniProgressBox->isHidden());
    tabs->view()->mRestoreMiniProgressButton->click();
    EXPECT_EQ(tabs->currentPage(), search->searchView()) << "Show progress opens the page whose restore runs";
    saveScreenshot(controller->mainWindow(), QStringLiteral("page-jobs-1-search-restore-running"));

    const auto signOut = [this] { controller->loginViewController()->DisconnectAccount(true); };
    EXPECT_EQ(answerAlert("AlertPanel", false, signOut, nullptr, QStringLiteral("page-jobs-2-sign-out-asked")), kSignOutQuestion);
    EXPECT_TRUE(controller->isLoginCompleted()) << "No keeps the account signed in";
    EXPECT_TRUE(hasJobRecord()) << "and the restore";
    EXPECT_TRUE(restorePage->isRestoreRunning());
    EXPECT_TRUE(tabs->isSearchInProgress());

    const qint64 tool = heldTool();
    EXPECT_EQ(answerAlert("AlertPanel", true, signOut), kSignOutQuestion);
    EXPECT_FALSE(controller->isLoginCompleted());
    EXPECT_TRUE(spinUntil([&] { return !hasJobRecord(); }, 30000)) << "the restore kept running after the sign-out";
    EXPECT_TRUE(spinUntil([&] { return isGone(tool); }, 30000)) << "its tool";
    EXPECT_FALSE(restorePage->isRestoreRunning());
    EXPECT_FALSE(tabs->isSearchInProgress());
    EXPECT_TRUE(search->searchResult().isEmpty());
    EXPECT_EQ(search->searchView()->mHits->rowCount(), 0);
    EXPECT_TRUE(search->searchView()->mSearchField->text().isEmpty());
    EXPECT_EQ(search->searchController(), nullptr);
    saveScreenshot(search->searchView(), QStringLiteral("page-jobs-3-search-page-after-sign-out"));
}

// Closing the window under the search page's restore asks: Yes closes and
// leaves the restore to the daemon; No (at the next close) stops it, and
// the daemon lists no job after.
TEST_F(AppShellPageJobs, ASearchPagesRestoreAtCloseIsKeptOnYesAndStoppedOnNo)
{
    ASSERT_NE(searchPagesRestoreHeld(), nullptr);
    KVMainWindow *window = controller->mainWindow();
    bool closed = false;
    EXPECT_EQ(answerAlert("closeQuestion", true, [&] { closed = window->close(); }, nullptr, QStringLiteral("page-jobs-4-close-asked")),
              kCloseQuestion);
    EXPECT_TRUE(closed);
    spinUntil([] { return false; }, 1000);
    EXPECT_TRUE(hasJobRecord()) << "Yes leaves the restore running";

    ASSERT_TRUE(showActive(window));
    const qint64 tool = heldTool();
    closed = false;
    EXPECT_EQ(answerAlert("closeQuestion", false, [&] { closed = window->close(); }), kCloseQuestion);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(spinUntil([&] { return !hasJobRecord(); }, 30000)) << "No stops it";
    EXPECT_TRUE(spinUntil([&] { return isGone(tool); }, 30000)) << "with its tool";
}

// The search page's own transfer ends with the application: the close
// offers only to stop it (Stop) or keep the window (Cancel), never to
// leave it running. Cancel keeps the window and the transfer; Stop ends
// the transfer, which writes its session log, before the window goes.
TEST_F(AppShellPageJobs, ASearchPagesOwnTransferAtCloseIsStoppedWithItsLogOrKeptWithTheWindow)
{
    SearchViewController *search = searchPagesRestoreHeld(true);
    ASSERT_NE(search, nullptr);
    KVMainWindow *window = controller->mainWindow();
    const qint64 tool = heldTool();
    const QString stopQuestion = QStringLiteral("A restore started in this window is in progress. It cannot continue once the "
                                                "application is closed. Would you like to stop it and close the application?");
    // A question that offers to leave it running is answered Yes, and the
    // case then fails on what it finds.
    QString asked;
    bool closed = true;
    const QString continueAsked = answerAlert("closeQuestion", true, [&] {
        asked = answerAlert("closeStopsPageRestoreQuestion", false, [&] { closed = window->close(); }, nullptr,
                            QStringLiteral("page-jobs-9-close-stops-own-transfer-asked"));
    });
    EXPECT_TRUE(continueAsked.isEmpty()) << qPrintable(continueAsked);
    EXPECT_EQ(asked, stopQuestion);
    ASSERT_FALSE(closed) << "Cancel keeps the window";
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(search->stovaTransfer(), nullptr) << "and the transfer";
    EXPECT_FALSE(isGone(tool));

    asked = answerAlert("closeStopsPageRestoreQuestion", true, [&] { closed = window->close(); });
    EXPECT_EQ(asked, stopQuestion);
    EXPECT_TRUE(closed);
    // Ended before the close returned: nothing is left for a quit to cut.
    EXPECT_EQ(search->stovaTransfer(), nullptr);
    EXPECT_EQ(search->searchView()->mOutputLabel->text(), QStringLiteral("The restore was stopped."));
    const QDir sessions(home() + QStringLiteral("/.local/state/kavora/logs/Sessions"));
    const QStringList logs = sessions.entryList({QStringLiteral("Restore_*.log")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1) << qPrintable(sessions.path());
    EXPECT_TRUE(readAll(sessions.filePath(logs.first())).startsWith("The restore was stopped.\n"));
    EXPECT_TRUE(spinUntil([&] { return isGone(tool); }, 30000)) << "its tool";
}

// The quit waits for a stopped transfer of a page's own on the signal of
// its end, up to a bound: ended within it, the end wrote the one session
// log; still running at the bound, the log is written then, as a stopped
// one, and its own end, when it comes, writes no second.
TEST_F(AppShellPageJobs, APagesOwnTransferStoppedAtTheQuitHasItsOneSessionLogEndedOrNot)
{
    const QDir sessions(home() + QStringLiteral("/.local/state/kavora/logs/Sessions"));
    const auto logs = [&] { return sessions.entryList({QStringLiteral("Restore_*.log")}, QDir::Files); };
    SearchViewController *search = searchPagesRestoreHeld(true);
    ASSERT_NE(search, nullptr);
    const qint64 tool = heldTool();
    const QString trace = home() + QStringLiteral("/.local/state/kavora/logs/AppInterfaceTrace.log");

    // No time to end: the log is written at the bound.
    EXPECT_FALSE(controller->pageJobs()->stopPageTransfersAndWait(0));
    ASSERT_EQ(logs().size(), 1) << "no session log for the transfer cut off";
    EXPECT_TRUE(readAll(sessions.filePath(logs().first())).startsWith("The restore was stopped.\n"));
    EXPECT_TRUE(QString::fromUtf8(readAll(trace)).contains(QLatin1String("its session log is written as stopped")));
    ASSERT_TRUE(spinUntil([&] { return search->stovaTransfer() == nullptr; }, 30000)) << "the transfer did not end";
    EXPECT_EQ(logs().size(), 1) << "its end wrote a second log";
    EXPECT_TRUE(spinUntil([&] { return isGone(tool); }, 30000));

    // Time enough: its end's signal ends the wait long before the bound.
    // The stand-in counts each entry's holds: the second entry holds this one.
    // Into another folder: the file the first one let land is not fetched again.
    injectFaults(R"([{"op": "restore", "file": 1, "hold": true}, {"op": "restore", "file": 1, "hold": true}])");
    const QString again = home() + QStringLiteral("/FoundAgain");
    QDir().mkpath(again);
    giveTree(home());
    search->searchView()->mRestoreDestinationLabel->setText(again);
    ASSERT_TRUE(search->restoreHitOfRow(0).isEmpty());
    ASSERT_TRUE(spinUntil([&] { return heldTool() > 0 && heldTool() != tool && search->stovaTransfer(); }, 60000))
        << qPrintable(search->searchView()->mOutputLabel->text());
    QElapsedTimer waited;
    waited.start();
    EXPECT_TRUE(controller->pageJobs()->stopPageTransfersAndWait(60000));
    EXPECT_LT(waited.elapsed(), 30000);
    EXPECT_EQ(search->stovaTransfer(), nullptr);
    EXPECT_EQ(logs().size(), 2);
}

// A deletion from the restore page's tree that runs when the window closes
// is given up: its tool ends, nothing is deleted, and no deletion of the
// pages runs after.
TEST_F(AppShellPageJobs, ADeletionRunningAtCloseIsStoppedAndNoneRunsAfter)
{
    const QString docs = restorePagesDeletionHeld();
    ASSERT_FALSE(docs.isEmpty());
    KVMainWindow *window = controller->mainWindow();
    ASSERT_EQ(controller->pageJobs()->runningDeletions().size(), 1);
    saveScreenshot(window, QStringLiteral("page-jobs-5-deletion-running"));
    const qint64 tool = heldTool();

    EXPECT_TRUE(window->close()) << "no job of the daemon's: nothing is asked";
    EXPECT_TRUE(spinUntil([&] { return isGone(tool); }, 30000)) << "the deletion's tool ran on";
    EXPECT_TRUE(spinUntil([&] { return controller->pageJobs()->runningDeletions().isEmpty(); }, 10000));
    EXPECT_FALSE(hasJobRecord());
    EXPECT_TRUE(KVStringExtensions::loadStringFromFile(KVAppTrace::path()).contains(QLatin1String("1 deletion(s) of the pages are cancelled")));
    // The next listing still has it: nothing went to the trash.
    ASSERT_TRUE(showActive(window));
    page->requestListing(docs);
    ASSERT_TRUE(spinUntil([&] { return page->treeModel()->isFetched(docs); }, 30000));
    EXPECT_NE(page->treeModel()->nodeForPath(docs + QStringLiteral("/gone.txt")), nullptr);
}


TEST_F(AppShellPageJobs, TheTrashTreeAfterASignOutShowsNothingOfTheLastAccount)
{
    expectTheTrashTreeLetsGoAfter([&] { controller->loginViewController()->DisconnectAccount(false); },
                                  QStringLiteral("page-jobs-7-trash-tree-after-sign-out"));
}

// The dashboard's block of the profile ends the sign-in without the
// sign-out question; the trash pages let go of the account all the same.
TEST_F(AppShellPageJobs, TheTrashTreeAfterTheDashboardBlocksTheProfileShowsNothingOfTheLastAccount)
{
    expectTheTrashTreeLetsGoAfter([&] { controller->blockProfileFromWeb(); },
                                  QStringLiteral("page-jobs-8-trash-tree-after-profile-block"));
}

// A deletion the sign-out gives up is the signed-out account's: the restore
// page lists nothing again for it and shows no outcome of it.
TEST_F(AppShellPageJobs, ADeletionGivenUpAtSignOutLeavesTheRestorePageQuiet)
{
    const QString docs = restorePagesDeletionHeld();
    ASSERT_FALSE(docs.isEmpty());
    const qint64 tool = heldTool();
    QStringList deletedAnswers;
    QObject::connect(page->itemActions(), &RestoreItemActions::itemsDeleted,
                     [&](const QStringList &, const QString &why) { deletedAnswers << why; });
    controller->loginViewController()->DisconnectAccount(false);
    ASSERT_FALSE(controller->isLoginCompleted());
    EXPECT_TRUE(spinUntil([&] { return isGone(tool); }, 30000));
    EXPECT_TRUE(spinUntil([&] { return controller->pageJobs()->runningDeletions().isEmpty(); }, 10000));
    // Room for an answer that would list again or show an outcome.
    spinUntil([] { return false; }, 2000);
    EXPECT_TRUE(deletedAnswers.isEmpty()) << qPrintable(deletedAnswers.join(QLatin1Char(';')));
    EXPECT_FALSE(page->restoreView()->mStatusLabel->text().contains(KVDeviceCommand::kCancelledText))
        << qPrintable(page->restoreView()->mStatusLabel->text());
}
