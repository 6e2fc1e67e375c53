#pragma once
#include <QHash>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class TreeViewNode;
class TreeViewControllerProtocol;

// The nodes and check states of a check-box file tree, and the backup set
// they stand for.
//
// The root item (path "") is never shown; its children are the file
// system root "/" and the mounted volumes. Every node of the tree is in the
// path map under its full path. The pending set holds chosen paths whose
// nodes are not loaded yet (the stored set, read before the folders are
// listed); a folder's listed children take their paths out of it when they
// join the tree, so the set never misses a path in between.
//
// Window's thread only; the pending set is also guarded by a lock for
// readers on other threads.
class TreeViewController
{
public:
    TreeViewController();
    ~TreeViewController();

    void setDelegate(TreeViewControllerProtocol *delegate) { mDelegate = delegate; }
    void setRootNodeWithPath(const QString &path);
    TreeViewNode *mRootItem() const { return mRoot.get(); }
    // Deletes every node; the pending and history sets stay.
    void clearAllNodes();

    TreeViewNode *nodeForPath(const QString &path) const { return mMapTable.value(path); }
    // Puts loaded nodes under a folder of the tree, registering them.
    void installChildren(TreeViewNode *folder, const QList<TreeViewNode *> &children);

    // The pending set.
    QSet<QString> mBackupSet() const;
    void setMBackupSet(const QSet<QString> &paths);
    // Answers 1 when the pending set holds the path (and takes it out), -1
    // when it holds a path below it, 0 otherwise.
    int consumePendingState(const QString &path);
    bool hasPendingBelow(const QString &folder) const;
    void clearBackupSet();

    // Checks or unchecks a node as a click on its box does.
    void toggleCheckboxStateforNode(TreeViewNode *node);
    // Gives the node's state (0 or 1) to its loaded content.
    static void updateChildNode(TreeViewNode *node);
    // Chooses a path, loaded or not; saves unless the path was chosen already.
    void addNodeWithPath(const QString &path, bool isDir);
    // Unchooses a path, loaded or not, and saves.
    void removeNodeWithPath(const QString &path);
    void removeNodesWithPathArray(const QStringList &paths);
    void saveWithReload(bool reload);

    // The chosen nodes' paths (each only once: a checked folder stands for
    // its content), with the pending paths.
    QStringList getBackupSet() const;
    // The set as stored for the daemon: without the grey entries of items
    // that no longer exist.
    QStringList getMaskedBackupSet() const;

private:
    void registerSubtree(TreeViewNode *node);
    void unregisterSubtree(TreeViewNode *node);
    void removePendingAt(const QString &path);
    void setAncestorsMixed(TreeViewNode *node);
    QStringList chosenPaths(bool skipHistory) const;
    void reload();

    std::unique_ptr<TreeViewNode> mRoot;
    QHash<QString, TreeViewNode *> mMapTable;
    mutable QRecursiveMutex mMutex;
    QSet<QString> mPending;
    TreeViewControllerProtocol *mDelegate = nullptr;
};
