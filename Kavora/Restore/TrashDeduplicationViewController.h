#pragma once
#include <QObject>
#include "Kavora/Restore/RestoreDestinationField.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "Kavora/Restore/RestoreRequestingPage.h"
#include "Kavora/Restore/RestoresetViewOwner.h"

class RemoteViewController;
class RestoreTreeListings;
class RestoreTreeModel;
class RestoresetViewController;
class TrashDedupView;
class VersionViewController;
class QMenu;
class QModelIndex;
class QWidget;

// The trash page of a deduplicated account: the trash of the restore page's
// device, listed folder by folder into a check-box tree like the restore
// page's. Ticked items form the page's restore set, saved after every
// tick in files of its own (the daemon restores a trash restore from them)
// and listed beside the tree, from which items leave it as on the restore
// page. The set is put back where its items were deleted from (they then
// leave the set), or restored into a chosen folder by the restore page's
// daemon request; the whole trash is emptied. Window's thread; the tool
// runs off it.
class TrashDeduplicationViewController : public QObject, public RestoresetViewOwner, public RestoreRequestingPage
{
    Q_OBJECT
public:
    explicit TrashDeduplicationViewController(RemoteViewController *restorePage, QObject *parent = nullptr);

    // A new page for the tab list, which owns it.
    QWidget *makeView();
    TrashDedupView *view() const { return mView; }
    RestoreTreeModel *treeModel() const override { return mTreeModel; }
    RestoresetViewController *restoresetViewController() const { return mTrashRestoreSetViewController; }

    // Lists the trash's top again (each showing of the page does).
    void displayTrashDedupView();
    // The account signed out: the tree, its listings, the restore set list,
    // the versions and the status line let go of it; the next showing
    // lists the next account's trash.
    void initializersAfterDisconnect();
    void refresh();
    void fetchTrashDataFromServerAtPath(const QString &folderPath);
    // The restore set's items back where they were; the refusal, or empty.
    QString performPutBackOperation();
    // The saved restore set restored into the destination folder through
    // the restore page; the refusal, or empty once the daemon was asked.
    QString restoreTrashSetFileFolder();
    void setRestoreDestination(const QString &folder);
    // Everything in the device's trash removed for good once the user said
    // Yes; a second request while one runs does nothing.
    void performEmptyTrash();
    bool isEmptyTrashInProgress() const { return mIsEmptyTrashInProgress; }

    // The tree's context menu for a row (the caller owns it): Refresh of a
    // folder, Show Versions of a file with older versions.
    QMenu *contextMenuForIndex(const QModelIndex &index);
    void refreshTrashPath(const QString &itemPath);
    // Lists the versions of a trashed file ("/" put in front of an item
    // path) into the page's version panel, which it shows; refused with an
    // alert while the local database is re-indexed.
    void showVersionHistory(const QString &path);
    VersionViewController *versionViewController() const { return mVersionViewController; }
    void showVersionView();
    void removeVersionView();
    bool isVersionViewShown() const;
    // The hint to use Refresh (the restore page asks for it after items
    // went to the trash): shown, and hidden again 10 seconds later.
    void displayRefreshGuide(bool show);
    void hideRefreshGuide();

    // The restore set, as the list beside the tree asks for it.
    void saveDataToDisk() override;
    void saveEmptyDataToDisk() override;
    void reloadData() override;
    // The list stands beside the tree while the set holds items.
    void showRestoresetView() override;
    QString restoreSetSelectionFile() const;
    bool offersItemInfo() const override { return false; }
    void showStatus(const QString &text) override { setOperationName(text); }
    QString statusText() const override;

    // The restore this page asked for ended: its Restore takes the next.
    void operationDidFinishSuccessfully(const QString &message) override { restoreEnded(message); }
    QString successWording() const override { return tr("Restore completed successfully"); }
    void operationDidFailWithError(const QString &message) override { restoreEnded(message); }
    void operationDidCancel(const QString &message) override { restoreEnded(message); }
    void restoreSummaryDidArrive(const QString &summary) override;
    Origin restoreOrigin() const override { return Origin::TrashTree; }

signals:
    // A folder's trash listing ended (tests wait on it).
    void listingFinished(const QString &folderPath, bool success);
    // A put back or an empty trash ended: the items done, and why not all.
    void trashChanged(const QStringList &done, const QString &failure);
    // The back button: the restore page is wanted.
    void backToRestoreRequested();

private:
    void listingEnded(const QString &folder, qsizetype entries, const QString &error);
    void runTrashOperation(int operation, const QStringList &items);
    // The selection file and the record list of the page's set.
    QStringList restoreSetFiles() const;
    // The saved set becomes the tree's pending ticks and the list's rows.
    void loadPendingSelection();
    // Put back ended: the items moved (as the tool names them) leave the set.
    void movedToOriginal(const QStringList &moved);
    void setOperationName(const QString &text);
    void openPanel();
    void restoreEnded(const QString &message);

    RemoteViewController *mRestorePage;
    QPointer<TrashDedupView> mView;
    // The page's "Restore to:" folder, as the field shows it shortened.
    QPointer<RestoreDestinationField> mRestoreDestinationField;
    RestoreTreeModel *mTreeModel;
    RestoreTreeListings *mListings;
    RestoresetViewController *mTrashRestoreSetViewController;
    VersionViewController *mVersionViewController;
    bool mIsEmptyTrashInProgress = false;
    bool mIsTrashTreeViewRestoreRunning = false;
};
