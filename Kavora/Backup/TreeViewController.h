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
    // The nodes and their index, handed over whole and this tree left
    // empty: freeing a tree of many loaded rows takes the window's thread
    // longer than a turn should, so the caller lets them go elsewhere.
    struct Nodes
    {
        std::unique_ptr<TreeViewNode> root;
        QHash<QString, TreeViewNode *> index;
    };
    Nodes takeAllNodes();

    TreeViewNode *nodeForPath(const QString &path) const { return mMapTable.value(path); }
    // Puts loaded nodes under a folder of the tree, registering them.
    void installChildren(TreeViewNode *folder, const QList<TreeViewNode *> &children);

    // The pending set.
    QSet<QString> mBackupSet() const;
    void setMBackupSet(QSet<QString> paths);
    // Answers 1 when the pending set holds the path (and takes it out), -1
    // when it holds a path below it, 0 otherwise.
    int consumePendingState(const QString &path);
    bool hasPendingBelow(const QString &folder) const;
    // Puts a pending set made elsewhere in place of this one, and hands
    // back the one it replaced.
    QSet<QString> exchangePending(QSet<QString> paths);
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

    // The chosen paths at one moment, made into the set later and on any
    // thread: the loaded nodes' paths in the tree's order, and the pending
    // paths with the path map that leaves out those whose nodes are
    // loaded. The copies share their data with the tree until the tree
    // changes, so taking one costs the window's thread a walk of the
    // loaded nodes only; sorting a large pending set is left to paths().
    struct ChosenSnapshot
    {
        QStringList loaded;
        QSet<QString> pending;
        QHash<QString, TreeViewNode *> nodes; // only its keys are read
        QStringList paths() const;
    };
    ChosenSnapshot chosenSnapshot(bool skipHistory) const;
    // Counts every change of the pending set: a reading taken of it on
    // another thread still holds when the count has not moved.
    quint64 pendingChanges() const;

private:
    void registerSubtree(TreeViewNode *node);
    void unregisterSubtree(TreeViewNode *node);
    void removePendingAt(const QString &path);
    void setAncestorsMixed(TreeViewNode *node);
    void reload();

    std::unique_ptr<TreeViewNode> mRoot;
    QHash<QString, TreeViewNode *> mMapTable;
    mutable QRecursiveMutex mMutex;
    QSet<QString> mPending;
    quint64 mPendingChanges = 0;
    TreeViewControllerProtocol *mDelegate = nullptr;
};
