#pragma once
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "Kavora/Restore/RestorePageDialogs.h"
#include "Kavora/Restore/RestoreTreeModel.h"

namespace kavora::app {
class KVPublicLink;
}
class RemoteViewController;
class RestorePreviewUpload;
class RemoteViewHost;
class StovaGetInfoController;

// The actions of the restore page on the items of its tree: which entries
// the tree's context menu offers for a row, the delete (to the account's
// trash; for good on an older account; out of a drive's database through
// the daemon), the rename, a folder's size, a file's properties and an older
// account's snapshot switch. The page (RemoteViewController) keeps the
// Part's operations and hands them here; this class asks the page for its
// source, tree and device. Window's thread; the tools run off it.
class RestoreItemActions : public QObject
{
    Q_OBJECT
public:
    RestoreItemActions(RemoteViewHost *host, RemoteViewController *page);

    // The context menu's entries for a row (none for a row not safe to act on).
    QList<RestorePageDialogs::MenuEntry> menuEntriesFor(const RestoreTreeModel::Node *node);
    void deleteItems(const QStringList &itemPaths);
    QString renameItem(const QString &itemPath, const QString &newName);
    void getFolderSize(const QString &itemPath);
    void FolderSizeCalculationDidFinish(const QString &itemPath, const QVariantMap &result, bool counted);
    void FolderSizeCalculationDidFailWithError(const QString &itemPath, const QString &error);
    void getInfoForItem(const QString &itemPath);
    StovaGetInfoController *getInfoController(QObject *parent);
    void didReceiveLocalProperties(const QVariantMap &answer);
    void didReceiveLocalDelete(const QVariantMap &answer);
    void didReceiveLocalSearchAnswer(const QVariantMap &answer);
    void switchSnapshots();
    // A web link for the items (item paths) opened in the browser: refused
    // with an alert on an account with a private key or with no item.
    QString shareItems(const QStringList &files, const QStringList &folders);
    // The trash page on the deleted items below a folder.
    void viewTrash(const QString &itemPath);
    // Whether the cleanup table of the account is to be rebuilt (its
    // rebuild file says "ShouldRecreateDB"), so the menu offers it.
    bool shouldRecreateArchiveCleanupDB() const;
    QString archiveCleanupRecreateFile() const;
    // The rebuild asked of the daemon; the menu no longer offers it.
    void RecreateArchiveCleanupDB();
    void showSnapshotsSwitch(bool on);
    void logOperation(const QString &operation, qsizetype done, const QString &failure);
    static QString operationName(int deviceCommand);
    // The previews of images of this computer's backup, made again.
    RestorePreviewUpload *previewUpload() const { return mPreviewUpload; }
    // The public link of an item, copied to the clipboard from the menu.
    kavora::app::KVPublicLink *publicLink() const { return mPublicLink; }

signals:
    void itemsDeleted(const QStringList &deleted, const QString &failure);
    void itemRenamed(const QString &failure);
    void folderSizeFetched(const QString &itemPath, const QVariantMap &result);
    void propertiesFetched(const QString &itemPath, const QVariantMap &properties, const QString &error);
    void localPropertiesReceived(const QVariantMap &answer);
    // The daemon's answers to a drive deletion's look-up and deletion.
    void localSearchAnswerReceived(const QVariantMap &answer);
    void localDeleteAnswerReceived(const QVariantMap &answer);
    // A share's token came: the sharing page's path and query, or empty.
    void shareAnswered(const QString &page);

private:
    // The entries of older versions of a folder: the three most recent,
    // then "More ..." with the further ones; each asks before it restores.
    RestorePageDialogs::MenuEntry folderVersionEntries(const QString &itemPath);
    // The menu's Delete: asked first.
    void confirmAndDelete(const QString &itemPath);
    void deleteOlderAccountItems(const QStringList &itemPaths);
    void getOlderAccountFolderSize(const QString &itemPath);
    void folderSizeStatus(int status);
    void deletionEnded(const QStringList &itemPaths, const QStringList &deleted, const QString &failure);
    void listFoldersOfItemsAgain(const QStringList &itemPaths);
    void deleteLocalItems(const QStringList &itemPaths);
    void localDeletionEnded(const QStringList &itemPaths, const QStringList &deleted, const QString &failure,
                            bool pageShowsItsDrive);
    void tellDaemonOlderAccountItemsDeleted(const QStringList &deleted);

    // The entries that make an image's previews again (this computer's
    // items of a plain storage-tool account online).
    QList<RestorePageDialogs::MenuEntry> previewEntries(const RestoreTreeModel::Node *node);

    RemoteViewHost *mHost;
    RemoteViewController *mPage;
    RestorePreviewUpload *mPreviewUpload;
    kavora::app::KVPublicLink *mPublicLink;
    // Each online folder-size run's argument file has its own number; the
    // work folder goes when the last run asked has ended.
    qint64 mFolderSizeArgumentIndex = 0;
    int mFolderSizeRunsOutstanding = 0;
};
