#include "Kavora/Shell/KVPageJobs.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/ArchiveCleanup/ArchiveCleanupWindowController.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/RestoreRequestingPage.h"
#include "Kavora/Restore/StovaDeleteController.h"
#include "Kavora/Restore/StovaSearchController.h"
#include "Kavora/Restore/TrashDedupView.h"
#include "Kavora/Restore/TrashDeduplicationViewController.h"
#include "Kavora/Search/SearchView.h"
#include "Kavora/Search/SearchViewController.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Kavora/Shell/TabView.h"

#include <QEventLoop>
#include <QStackedWidget>
#include <QTimer>

#include <functional>
#include <optional>

using Origin = RestoreRequestingPage::Origin;

namespace {

// Runs the window's thread until `running` answers false (the ends that
// can make it so quit `wait`) or msecs pass; true once nothing runs.
bool waitWhile(QEventLoop &wait, int msecs, const std::function<bool()> &running)
{
    QTimer::singleShot(msecs, &wait, &QEventLoop::quit);
    if (running())
        wait.exec();
    return !running();
}

} // namespace

KVPageJobs::KVPageJobs(KVTabViewController *tabs, RemoteViewController *restorePage, SearchViewController *searchPage,
                       SearchViewController *trashPage, TrashDeduplicationViewController *trashTree)
    : mTabs(tabs), mRestorePage(restorePage), mSearchPage(searchPage), mTrashPage(trashPage), mTrashTree(trashTree)
{
}

void KVPageJobs::restoreRequestedBy(const RestoreRequestingPage *requester)
{
    const auto origin = requester ? std::optional<Origin>(requester->restoreOrigin()) : std::nullopt;
    mTabs->setSearchInProgress(origin == Origin::SearchPage);
    mTabs->setTrashSearchInProgress(origin == Origin::TrashSearch);
    mTabs->setMIsTrashTreeViewRestoreProgress(origin == Origin::TrashTree);
}

std::optional<Origin> KVPageJobs::runningRestoreOrigin() const
{
    if (mTabs->isSearchInProgress())
        return Origin::SearchPage;
    if (mTabs->isTrashSearchInProgress())
        return Origin::TrashSearch;
    // A trash tree's restore started by another client, or before this
    // application started, is the trash tree's too.
    if (mTabs->mIsTrashTreeViewRestoreProgress() || mRestorePage->isTrashTreeViewRestoreRunning())
        return Origin::TrashTree;
    return std::nullopt;
}

QString KVPageJobs::restorePageName() const
{
    const std::optional<Origin> origin = runningRestoreOrigin();
    return !origin                          ? QStringLiteral("restore")
           : *origin == Origin::SearchPage  ? QStringLiteral("search")
           : *origin == Origin::TrashSearch ? QStringLiteral("trash")
                                            : QStringLiteral("trash tree");
}

void KVPageJobs::showRestoreProgress()
{
    QStackedWidget *pages = mTabs->view()->mTabView;
    const std::optional<Origin> origin = runningRestoreOrigin();
    QWidget *shown = origin == Origin::SearchPage    ? static_cast<QWidget *>(mSearchPage->searchView())
                     : origin == Origin::TrashSearch ? static_cast<QWidget *>(mTrashPage->searchView())
                     : origin == Origin::TrashTree   ? static_cast<QWidget *>(mTrashTree->view())
                                                     : nullptr;
    if (shown && pages->indexOf(shown) >= 0)
        pages->setCurrentWidget(shown);
    else
        mTabs->displayRestoreView();
}

bool KVPageJobs::hasRunNotRecordedYet() const
{
    return mRestorePage->isRunAwaitingTheDaemon() || isPageTransferRunning();
}

bool KVPageJobs::isPageTransferRunning() const
{
    return mSearchPage->isOwnTransferRunning() || mTrashPage->isOwnTransferRunning();
}

void KVPageJobs::stopRestore()
{
    if (mRestorePage->isRestoreRunning())
        KVAppTrace::log(QStringLiteral("The running restore of the %1 page is stopped").arg(restorePageName()));
    mRestorePage->stopProcess();
    stopPageTransfers();
}

void KVPageJobs::stopPageTransfers()
{
    for (SearchViewController *page : {mSearchPage, mTrashPage})
        page->stopOwnTransfer();
}

bool KVPageJobs::stopPageTransfersAndWait(int msecs)
{
    if (!isPageTransferRunning())
        return true;
    KVAppTrace::log(QStringLiteral("The pages' own restores are stopped before the application quits"));
    stopPageTransfers();
    // A transfer ends once its tool has gone: its end comes through the
    // window's thread, so the loop runs until the last one has told of it.
    QEventLoop wait;
    for (SearchViewController *page : {mSearchPage, mTrashPage})
        QObject::connect(page, &SearchViewController::ownTransferEnded, &wait, [this, &wait] {
            if (!isPageTransferRunning())
                wait.quit();
        });
    if (waitWhile(wait, msecs, [this] { return isPageTransferRunning(); }))
        return true;
    // The quit cuts it off: what it did is in its log all the same.
    KVAppTrace::log(QStringLiteral("A page's own restore had not ended %1 ms after its stop: its session log is written as stopped").arg(msecs));
    for (SearchViewController *page : {mSearchPage, mTrashPage})
        page->logOwnTransferAsStopped();
    return false;
}

QList<StovaDeleteController *> KVPageJobs::runningDeletions() const
{
    // Each page keeps its runs as its children until they have answered.
    QList<StovaDeleteController *> running;
    for (const QObject *page : {static_cast<const QObject *>(mRestorePage), static_cast<const QObject *>(mSearchPage),
                                static_cast<const QObject *>(mTrashPage), static_cast<const QObject *>(mTrashTree)})
        for (StovaDeleteController *deletion : page->findChildren<StovaDeleteController *>())
            if (deletion->isRunning())
                running << deletion;
    return running;
}

void KVPageJobs::stopSearchesAndDeletions()
{
    const QList<StovaDeleteController *> deletions = runningDeletions();
    if (!deletions.isEmpty())
        KVAppTrace::log(QStringLiteral("%1 deletion(s) of the pages are cancelled").arg(deletions.size()));
    for (StovaDeleteController *deletion : deletions)
        deletion->cancelDelete();
    if (mArchiveCleanup)
        mArchiveCleanup->stopDeletion();
    for (SearchViewController *page : {mSearchPage, mTrashPage})
        if (kavora::app::StovaSearchController *search = page->searchController(); search && search->isRunning())
            search->cancelSearch();
}

void KVPageJobs::accountSignedOut()
{
    stopSearchesAndDeletions();
    // A run the user asked to stop ends on the page now; one that goes on
    // (a scheduled restore) leaves it, as its reports go to no page.
    mRestorePage->accountSignedOut();
    mRestorePage->setIsRestoreRunning(false);
    restoreRequestedBy(nullptr);
    mSearchPage->initializersAfterDisconnect();
    mTrashPage->initializersAfterDisconnect();
    mTrashTree->initializersAfterDisconnect();
}

bool KVPageJobs::waitForArchiveCleanupEnd(int msecs)
{
    const auto running = [this] { return mArchiveCleanup && mArchiveCleanup->isDeletionRunning(); };
    if (!running())
        return true;
    QEventLoop wait;
    QObject::connect(mArchiveCleanup, &ArchiveCleanupWindowController::cleanupEnded, &wait, &QEventLoop::quit);
    if (waitWhile(wait, msecs, running))
        return true;
    KVAppTrace::log(
        QStringLiteral("The archive cleanup's deletion had not ended %1 ms after its stop: its session log is ended now").arg(msecs));
    mArchiveCleanup->logDeletionAsCutOff();
    return false;
}

void KVPageJobs::windowCloses()
{
    stopSearchesAndDeletions();
    // The archive cleanup's end writes its session log and tells the daemon
    // what left the account; a quitting application never runs the loop
    // that would bring it.
    waitForArchiveCleanupEnd(kCloseWaitMs);
}
