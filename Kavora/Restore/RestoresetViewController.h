#pragma once
#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class RestoresetView;
class RestoresetViewOwner;

// The restore set shown beside a page's tree (the restore page's, or a
// deduplicated account's trash page's): the items of the selection file
// the page writes after every tick, a line each (the list's model), with a
// message while the set is empty. Items leave the set through a
// confirmation panel (their ticks go from the tree with them), all at once
// after a question, or without asking when the page has dealt with them;
// an item's properties are asked of the account where the page offers
// them. The page owns it; window's thread.
class RestoresetViewController : public QAbstractListModel
{
    Q_OBJECT
public:
    RestoresetViewController(RestoresetViewOwner *owner, QObject *parent);
    ~RestoresetViewController() override;

    // A new view for a new page (the page owns it).
    RestoresetView *makeView();
    RestoresetView *view() const;

    void setRestoreViewController(RestoresetViewOwner *owner) { mOwner = owner; }
    // Whether the set shown is a local backup's (its file is keyed by volume).
    bool isLocalRemoteView() const { return mIsLocalRemoteView; }
    void setMIsLocalRemoteView(bool local) { mIsLocalRemoteView = local; }

    // Shows a selection just written or read back (item path to is-file
    // flag) with its keys, made off the window's thread for a large set.
    void showRestoreSet(const QVariantMap &selection, const QStringList &keys);
    void reloadRestoresetView();
    // The message shows exactly while the set is empty.
    void addRemoveDefaultMessage();
    QStringList restoreFiles() const { return mKeys; }
    QVariantMap restoreMapTable() const { return mRestoreSetMapDictionary; }

    // Asks (modally) before the items at those rows leave the set.
    void deleteIndexes(const QList<int> &rows);
    void deleteSeletedItems();
    // Asks (modally) before the whole set goes.
    void deleteAllItems();
    // The panel's Remove and Cancel.
    void deleteChosenItems();
    void doNotDeleteSelectedItems();
    // Takes the items (item paths) out of the set without asking; the set
    // empties only when every item of it is among them.
    void removeContentsFromRestoreSetWithDetails(const QStringList &itemPaths);
    QString filesPathsToBeDeleted() const { return mFilesPathsToBeDeleted; }
    // Asks the account, or the local source's database, for the
    // properties of the item at the row; the answer is shown in a message
    // box.
    void getInfo(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

signals:
    // The text of an item's properties, or of why they could not be had,
    // as the message box shows it.
    void infoShown(const QString &message);

private:
    void validateMenuItem(int clickedRow);
    void showMenu(const QPoint &at);
    void didFetchProperties(const QVariantMap &properties, const QString &path);
    void unableToFetchPropertiesforFile(const QString &path);
    void FolderSizeCalculationDidFinishSuccessfully(const QString &path, const QVariantMap &output);
    void FolderSizeCalculationDidFailWithError(const QString &error);
    void showMessage(const QString &message);
    void selectionChanged();
    QIcon iconFor(const QString &itemPath, bool isFile) const;

    RestoresetViewOwner *mOwner;
    QPointer<RestoresetView> mView;
    QVariantMap mRestoreSetMapDictionary;
    // The dictionary's keys, in its order: the rows.
    QStringList mKeys;
    QString mFilesPathsToBeDeleted;
    bool mIsLocalRemoteView = false;
    QIcon folderIconImage;
    QIcon fileIconImage;
    mutable QHash<QString, QIcon> mIconsBySuffix;
};
