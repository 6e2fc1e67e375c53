#pragma once
#include "Kavora/Restore/RestoreRequestingPage.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class ArchiveCleanupWindowController;
class KVTabViewController;
class RemoteViewController;
class SearchViewController;
class StovaDeleteController;
class TrashDeduplicationViewController;

// The work the restore, search and trash pages run, as sign-out and the
// window's close see it: which page the running restore belongs to (the
// tab list's marks), the restores the daemon has not listed among its jobs
// (a request not taken yet, a page's own transfer), and the searches and
// deletions under way, the archive cleanup's among them. Sign-out ends the
// account's searches and deletions and has the pages let go of the
// account; the close ends what cannot outlive the window. Window's thread.
class KVPageJobs
{
public:
    // How long the close waits for the end of a run it stopped.
    static constexpr int kCloseWaitMs = 30000;

    KVPageJobs(KVTabViewController *tabs, RemoteViewController *restorePage, SearchViewController *searchPage,
               SearchViewController *trashPage, TrashDeduplicationViewController *trashTree);

    // The restore page's word on the page that asked for the restore now
    // running (none: its own, or none runs).
    void restoreRequestedBy(const RestoreRequestingPage *requester);
    // The restore mini box's Show progress: the page whose restore runs.
    void showRestoreProgress();

    // A restore asked for here that the daemon has not listed yet, or a
    // search or trash page's own transfer (no daemon job at all).
    bool hasRunNotRecordedYet() const;
    // A search or trash page's own transfer runs: the application's work,
    // which ends with it.
    bool isPageTransferRunning() const;
    // The running restore stops, wherever it was started: the daemon's
    // through the restore page, a page's own transfer on that page.
    void stopRestore();
    void stopPageTransfers();
    // Stops the pages' own transfers and waits, up to so long, for their
    // ends, which write their session logs; false when one had not ended:
    // its log is then written as a stopped one.
    bool stopPageTransfersAndWait(int msecs);

    // The deletions the pages run now (into the trash, out of it, put back).
    QList<StovaDeleteController *> runningDeletions() const;
    // The archive cleanup of the signed-in account, whose list window
    // deletes from the account too.
    void setArchiveCleanup(ArchiveCleanupWindowController *cleanup) { mArchiveCleanup = cleanup; }

    // Waits, up to so long, for the end of the archive cleanup's deletion
    // (stopped), which writes its session log; false when it had not
    // ended: its log is then ended as cut off.
    bool waitForArchiveCleanupEnd(int msecs);

    // The account signed out, its runs stopped or kept as answered: its
    // searches and deletions end, a restore it keeps leaves the pages,
    // which let go of everything of the account.
    void accountSignedOut();
    // The window closes for good: the deletions end (nothing would show
    // their end) and the searches' tools with them; the archive cleanup's
    // end is waited for, up to kCloseWaitMs.
    void windowCloses();

private:
    // The page of the running restore; none: the restore page's own.
    std::optional<RestoreRequestingPage::Origin> runningRestoreOrigin() const;
    // Its name, for the trace.
    QString restorePageName() const;
    void stopSearchesAndDeletions();

    KVTabViewController *mTabs;
    RemoteViewController *mRestorePage;
    SearchViewController *mSearchPage;
    SearchViewController *mTrashPage;
    TrashDeduplicationViewController *mTrashTree;
    QPointer<ArchiveCleanupWindowController> mArchiveCleanup;
};
