#pragma once
#include "Kavora/DevarEreze/SelectiveSyncList.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include <QDialog>
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class SyncRESTListingController;

// The selective-sync window of the Devar Ereze page: the account's folders
// as a tree with check boxes, listed from the account folder by folder as
// the user opens them. Save writes the choice for the sync engine and tells
// the session (the monitor passes it on to the engine); Cancel and closing
// put the saved choice back. Window's thread only.
class SelectiveSyncViewController : public QObject
{
    Q_OBJECT
public:
    // listFile: the sync account's saved choice. The listings go as the
    // sync account of the sync details.
    explicit SelectiveSyncViewController(const QString &listFile, QObject *parent = nullptr);
    ~SelectiveSyncViewController() override;

    QDialog *window() const { return mWindow; }
    QTreeWidget *outlineView() const { return mOutlineView; }
    SelectiveSyncList &list() { return mList; }
    // The question before a save that removes folders (tests answer it).
    void setConfirmation(std::function<bool(const QString &question)> confirm) { mConfirm = std::move(confirm); }
    void setAlert(std::function<void(const QString &text)> alert) { mAlert = std::move(alert); }

    // Reads the saved choice (creating an empty one) and lists the top.
    void initializers();
    // Shows the window; after a failed listing the tree is built again.
    void checkForRefresh();
    // The item of a folder path, or null while it is not listed.
    QTreeWidgetItem *itemForPath(const QString &path) const { return mItems.value(path); }
    bool isListing() const { return !mListings.isEmpty(); }

    void okBtnAction();
    void cancelBtnAction();
    // The check-all box: a mixed box turns on; every top-level folder then
    // takes the box's state.
    void checkUncheckAllTreeNodes();
    // The context menu's "Refresh": lists the folder again, or with no
    // folder the whole tree from the top.
    void refreshSelectedNode(QTreeWidgetItem *item);
    // The local Devar Ereze folder, where "Open folder" looks.
    void setSyncFolder(const QString &folder) { mSyncFolder = folder; }
    QMenu *contextMenuFor(QTreeWidgetItem *item);
    QCheckBox *checkAllBox() const { return checkAllButton; }

signals:
    // A listing arrived (or failed) and the tree shows it.
    void listingFinished(const QString &path, bool succeeded);

private:
    void buildWindow();
    void startListing(const QString &path);
    void fileListingDidFinishSuccessfully(SyncRESTListingController *listing);
    void fileListingDidFailWithError(const QString &message, SyncRESTListingController *listing);
    void itemChanged(QTreeWidgetItem *item);
    void itemExpanded(QTreeWidgetItem *item);
    // Check boxes from the working copy.
    void showStates();
    // Mixed as soon as the top-level folders differ or one is partly kept.
    void handleCheckAllButtonState();
    void refresh();
    void SaveSelectiveSyncChanges();

    SelectiveSyncList mList;
    QPointer<QDialog> mWindow;
    QTreeWidget *mOutlineView = nullptr;
    QPushButton *pOKButton = nullptr;
    QPushButton *pCancelButton = nullptr;
    QCheckBox *checkAllButton = nullptr;
    QString mSyncFolder;
    QLabel *mDefaultLabel = nullptr;
    QHash<QString, QTreeWidgetItem *> mItems;
    QList<SyncRESTListingController *> mListings;
    bool listingFailed = false;
    std::function<bool(const QString &)> mConfirm;
    std::function<void(const QString &)> mAlert;
};
