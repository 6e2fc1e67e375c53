#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include "Kavora/Restore/RestoreDestinationField.h"

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include "Kavora/Restore/RestoreRequestingPage.h"
#include "Kavora/Search/KVRBackupManager.h"
#include "Kavora/Search/SearchPageTrail.h"
#include "Kavora/Search/StovaBackupManager.h"

#include <memory>

class RemoteViewController;
class SearchView;
namespace kavora::app { class StovaSearchController; }
class VersionViewController;

// The search page's controller: it searches the account by name a page
// of 1000 hits at a time (StovaSearchController), shows the hits with
// their check boxes, pages forward and back, restores the ticked hits or
// a hit's older version through the restore page, and lists a hit's
// versions in its own version panel. A hit whose path could leave the
// destination (a "..", "." or control character in a part) is shown but
// cannot be ticked. The trash page is the same page over the account's
// trash: it lists every deleted file (when first shown and on Refresh),
// and restores them, or an older version of one, from the trash. Over a
// drive's local backup it searches through the daemon, and a hit's
// versions are the daemon's reading of the drive (the version panel's
// local-disk listing).
// Window's thread.
class SearchViewController : public QObject, public RestoreRequestingPage, public KVRBackupRestoreHandlerProtocol
{
    Q_OBJECT
public:
    SearchViewController(RemoteViewController *restorePage, bool trash, QObject *parent = nullptr);
    bool isTrash() const { return mTrash; }
    // The trash page: lists everything in the trash.
    void listTrash();
    // The ticked items back to their place
    // (KVDeviceCommand::MoveToOriginal) or out of the trash for good
    // (DeleteFromTrash), the deletions once the user said Yes to the
    // question; the message that nothing is ticked, or empty.
    QString changeCheckedTrashItems(int operation);
    // The trash page: everything out of the trash for good, once the user
    // said Yes.
    void emptyTrash();
    // The search page: the ticked hits to the account's trash, once the
    // user said Yes; the message that nothing is ticked, or empty.
    QString deleteCheckedHits();
    // The search page: the ticked hits shared through a web link. The
    // account web service gives a sign-in token for them and the sharing
    // page opens in the browser; the refusal, or empty when the request
    // went out.
    QString shareCheckedHits();
    // The token request's body: "uid", "pwd", "op_type" "share",
    // "filePaths", "folderPaths" (without their "/" at the end) and, for a
    // device, "device_id" as "<nickname>_<plain device id>".
    static QJsonObject shareRequestBody(const QVariantMap &userDetails, const QStringList &files, const QStringList &folders,
                                        const QString &nickName, const QString &deviceId);

    // A new page for the tab list, which owns it.
    QWidget *makeView();
    SearchView *searchView() const;
    kavora::app::StovaSearchController *searchController() const { return mSearchController; }
    VersionViewController *versionViewController() const { return mVersionViewController; }

    // Starts a search of key below root ("/" the whole account); an empty
    // key starts nothing.
    void searchforPath(const QString &key, const QString &root);
    // The account signed out: the page lets go of all of it. A search under
    // way ends its tool; the hits, their page state, the versions and the
    // last restore's summary go; the trash page lists the next account's
    // trash when it is shown next.
    void initializersAfterDisconnect();
    // "Search in This Folder": every file below root online; on a drive's
    // backup the files directly in root, the drive's look-up of a folder.
    void searchInFolder(const QString &root);
    // 1 the next page, 0 the one before.
    void NavigateContent(int tag);
    // The hits of the page shown, each with "checked".
    QVariantList searchResult() const { return mSearchResult; }
    // A hit's time as the list shows it (the fields written, no zone):
    // year first ("-" or "/" between the date's parts) or month first, as
    // a drive's database writes it; invalid for a text of neither form.
    static QDateTime hitTime(const QString &written);
    void setChecked(int row, bool checked);
    // Restores the ticked hits into the page's destination; the refusal,
    // or empty. The Restore button waits for the restore's end.
    QString restoreCheckedHits();
    void operationDidFinishSuccessfully(const QString &message) override { restoreEnded(message); }
    // The trash page says a restore went through in its own words; the
    // search page repeats the restore page's.
    QString successWording() const override { return mTrash ? tr("Restore completed successfully") : QString(); }
    void operationDidFailWithError(const QString &message) override { restoreEnded(message); }
    void operationDidCancel(const QString &message) override { restoreEnded(message); }
    void restoreSummaryDidArrive(const QString &summary) override;
    Origin restoreOrigin() const override { return mTrash ? Origin::TrashSearch : Origin::SearchPage; }
    // Lists the versions of the hit of a row in the version panel.
    void showVersionsOfRow(int row);
    // Show Versions: the versions of the one ticked file, or of the
    // highlighted one when nothing is ticked; otherwise the page says what
    // to choose, and that is returned.
    QString showVersionsOfChosenFile();
    void removeVersionView();

    // "Showing 2001 - 2037 items" for page 2 holding 37 rows.
    static QString pageCountText(int pageIndex, int rows);
    // The daemon's page of an older account's search.
    void didReceiveOlderAccountPage(const QVariantMap &answer);
    // The daemon's answer to a search of a local backup.
    void didReceiveLocalSearchAnswer(const QVariantMap &answer);
    // The daemon's versions of a local search's hit, for the panel.
    void didReceiveLocalVersionsAnswer(const QVariantMap &answer);
    // The search runs on the local backup the restore page shows (a drive
    // or a Wi-Fi device's volume); true from the search's start to the
    // next one's.
    bool isLocalSearch() const { return mIsLocalSearch; }
    // The version column: a search of a local backup shows none (a hit's
    // versions are asked for with Show Versions), the account's online
    // search shows it; an older account keeps no versions.
    void hideVersionColumnForLocalSearch();
    // A local search started on one folder from the restore page's menu:
    // every file below that folder.
    void setContextualMenuLocalSearchFlag(bool contextual) { isLocalContextualMenuSearch = contextual; }
    // Restores the hit of a row (the table's menu) into the page's
    // destination; the refusal, or empty.
    QString restoreHitOfRow(int row);
    // The restore-set record of a hit: its path from the top ("/" first),
    // a folder's without its trailing "/". A drive's database names its
    // items so too (the computer's folder first), as the restore page's
    // tree does.
    static QVariantMap restoreRecordOfHit(const QVariantMap &hit);
    // An older account's files and folders restored on the direct road
    // (the daemon's preferences choose no tunnel) go through the
    // application's own two-engine manager, which finds a folder's files by
    // the daemon's search; with the tunnel the daemon restores them, and a
    // drive's hits come from the drive. The manager of the running one, or
    // null.
    static bool restoresThroughOwnManager(bool olderAccount, bool ssl, const QVariantList &records, bool fromDrive = false);
    KVRBackupManager *olderAccountTransfer() const { return mOlderAccountTransfer.get(); }
    // A storage-service account's files and folders come back through the
    // application's own two-engine manager of the storage tool when the
    // user's defaults say so ("RestoreSearchHitsHere"); the daemon restores
    // a deduplicating account's, the trash's and a drive's. The manager of
    // the running one, or null.
    static bool restoresThroughStovaManager(bool chosen, bool olderAccount, bool dedup, const QVariantList &records,
                                            bool fromDrive);
    kavora::app::StovaBackupManager *stovaTransfer() const { return mStovaTransfer.get(); }
    // A restore this page runs itself (no daemon job tells of it): the
    // shell asks about it at sign-out and window close like any restore.
    bool isOwnTransferRunning() const { return mOlderAccountTransfer || mStovaTransfer; }
    // What the page's Stop does.
    void stopOwnTransfer();
    // The application quits before the stopped transfer has ended: its
    // session log is written now, as a stopped one, from what it has done
    // so far; its end, should it still come, writes none.
    void logOwnTransferAsStopped();
    // A start or progress report that comes after Pause keeps the paused line.
    bool ownTransferPaused() const;
    void operationDidStart(KVRBackupManager *) override;
    // Until then the bar is busy: a share of the files found so far would
    // run ahead of the whole.
    void operationDidFinishFileListGeneration(qint64 totalBytes) override;
    void operationDidReceiveData(const QVariantMap &record, KVRBackupManager *) override;
    void operationElapsedTimeString(const QString &elapsed) override;
    void operationDidFinishSuccessfully(KVRBackupManager *manager) override;
    void operationDidFailWithError(const QString &text, KVRBackupManager *manager) override;
    void operationDidCancel(KVRBackupManager *manager) override;
    // Whether every part of a hit's path may become a local path.
    static bool isRestorablePath(const QString &path);
    // "N items found", with a word when the list was cut.
    static QString foundText(qsizetype found, bool cut);
    // The last drive search's hits came from the drive's folder structure,
    // its database being unreadable (set by the search controller).
    bool mIsDBConnectionFailed() const { return mDBConnectionFailed; }
    void setMIsDBConnectionFailed(bool failed) { mDBConnectionFailed = failed; }

signals:
    // A share's sign-in token came: the address of the sharing page, or
    // empty when the service refused.
    void shareAnswered(const QString &address);
    // A page of hits is shown (or none was found), or the search failed.
    void searchFinished(bool success);
    // A deletion of hits, a put-back or deletion of trash items ended: the items done, and why
    // not all (empty when all were).
    void trashChanged(const QStringList &done, const QString &failure);
    // The back button: the restore page is wanted.
    void backToRestoreRequested();
    // The page's own transfer has ended, its session log written.
    void ownTransferEnded();

private:
    void searchDidReceiveData(const QVariantList &hits);
    void searchDidFinishSuccessfully();
    void searchDidFailWithError(const QString &error);
    // shownBefore: the page just left when going forward; where the next
    // page starts is taken from it, not from its file.
    void fetchFromFileOrServer(int pageIndex, const QVariantList *shownBefore = nullptr);
    // After a deletion or a put back of items of the page shown: that page
    // is fetched again (a drive's search, or with whole the search, runs
    // again).
    void reloadCurrentPage(bool whole);
    void reloadTable();
    // The tick kept with the hit of a row that may be ticked; false for
    // another row.
    bool markChecked(int row, bool checked);
    // The account's restore folder as kept, else the restore page's;
    // a folder the user typed stays.
    void showStoredRestoreDestination();
    void hideRestoreSummary();
    void updatePageButtons();
    void startAnimation(const QString &operation);
    void stopAnimation();
    void checkAllChanged(int state);
    void showMessage(const QString &text);
    void runTrashOperation(int operation, const QStringList &items);
    void restoreEnded(const QString &message);
    // Hands the records to the restore page (the one restore of the
    // account); the refusal, or empty.
    QString startRestoreOfRecords(const QVariantList &records);
    QString startOlderAccountTransfer(const QVariantList &records);
    QString startStovaTransfer(const QVariantList &records);
    void stovaTransferEnded(int outcome, const QString &message);
    // The end of the transfer of that kind this page runs: its session log
    // (once), its manager let go, the page's row hidden, the text shown.
    enum class OwnTransfer { Stova, OlderAccount };
    void endOwnTransfer(OwnTransfer kind, const QString &text, bool success = false);
    // The session log of the transfer held now (running, or ending), with
    // its counts and lines so far; once: an end that comes after a log
    // written as stopped writes no second one.
    void logOwnTransfer(const QString &text, bool success);
    // The session log of the ended transfer, and its record for the log page.
    void writeTransferSessionLog(const QDateTime &start, qint64 considered, int restored, int failed, const QStringList &lines,
                                 const QString &message, bool success);
    // The Restore button off while a restore this page asked for runs.
    void setRestoreButtonWaiting(bool waiting);

    RemoteViewController *mRestorePage;
    const bool mTrash;
    QString mShownRefusal; // the last refusal of a restore, while it shows
    QPointer<SearchView> mView;
    // The page's "Restore to:" folder, as the field shows it shortened.
    QPointer<RestoreDestinationField> mRestoreDestinationField;
    kavora::app::StovaSearchController *mSearchController = nullptr;
    VersionViewController *mVersionViewController;
    QVariantList mSearchResult;
    // The page shown has ticks its file does not hold yet: a tick costs no
    // write, the page is written once when it is left.
    bool mPageTicksUnwritten = false;
    // Where each page starts, and the ticks of pages whose files lack them.
    SearchPageTrail mPageTrail;
    // The page left going forward, until the next page's answer: shown
    // again when that page is empty, with or without its file.
    QVariantList mPageLeft;
    QString currRefId;
    QString lastRefId;
    QString lastFileType;
    // Hidden hits skipped since the search began.
    qint64 xAttrCount = 0;
    // More hits came than a search keeps; the first ones are shown.
    bool mHitsCut = false;
    bool mIsLocalSearch = false;
    bool mDBConnectionFailed = false;
    void runSearch(const QString &key, const QString &root, bool folderContents);
    std::unique_ptr<KVRBackupManager> mOlderAccountTransfer;
    std::unique_ptr<kavora::app::StovaBackupManager> mStovaTransfer;
    // The running transfer's session log is written already.
    bool mOwnTransferLogged = false;
    bool isLocalContextualMenuSearch = false;
    // The drive's hit whose versions the panel shows.
    QVariantMap mLocalVersionHit;
    void showLocalVersionsOfHit(const QVariantMap &hit);
    QString restoreLocalVersion();
};
