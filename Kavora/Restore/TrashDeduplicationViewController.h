#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

class RemoteViewController;
class RestoreTreeListings;
class RestoreTreeModel;
class TrashDedupView;
class QWidget;

// The trash page of a deduplicated account: the trash of the restore page's
// device, listed folder by folder into a check-box tree like the restore
// page's. Ticked items are put back where they were deleted from, or
// restored into a chosen folder by the restore page's daemon request; the
// whole trash is emptied. Window's thread; the tool runs off it.
class TrashDeduplicationViewController : public QObject
{
    Q_OBJECT
public:
    explicit TrashDeduplicationViewController(RemoteViewController *restorePage, QObject *parent = nullptr);

    // A new page for the tab list, which owns it.
    QWidget *makeView();
    TrashDedupView *view() const { return mView; }
    RestoreTreeModel *treeModel() const { return mTreeModel; }

    // Lists the trash's top again (each showing of the page does).
    void displayTrashDedupView();
    void refresh();
    void fetchTrashDataFromServerAtPath(const QString &folderPath);
    // The ticked items back where they were; the refusal, or empty.
    QString performPutBackOperation();
    // The ticked items restored into the destination folder through the
    // restore page; the refusal, or empty once the daemon was asked.
    QString restoreTrashSetFileFolder();
    void setRestoreDestination(const QString &folder);
    // Everything in the device's trash removed for good; a second request
    // while one runs does nothing.
    void performEmptyTrash();
    bool isEmptyTrashInProgress() const { return mIsEmptyTrashInProgress; }

signals:
    // A folder's trash listing ended (tests wait on it).
    void listingFinished(const QString &folderPath, bool success);
    // A put back or an empty trash ended: the items done, and why not all.
    void trashChanged(const QStringList &done, const QString &failure);
    // The back button: the restore page is wanted.
    void backToRestoreRequested();

private:
    void listingEnded(const QString &folder, const QVariantList &entries, const QString &error);
    void runTrashOperation(int operation, const QStringList &items);
    void setOperationName(const QString &text);
    void openPanel();

    RemoteViewController *mRestorePage;
    QPointer<TrashDedupView> mView;
    RestoreTreeModel *mTreeModel;
    RestoreTreeListings *mListings;
    bool mIsEmptyTrashInProgress = false;
    bool mIsTrashTreeViewRestoreRunning = false;
};
