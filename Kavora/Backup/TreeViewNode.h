#pragma once
#include <QDateTime>
#include <QList>
#include <QString>

#include <limits>
#include <vector>

// One entry of a check-box file tree. The check state is 1 checked, 0
// unchecked, -1 mixed (part of a folder's content chosen).
//
// A node knows its full path from creation on: the children of the tree's
// root item (whose own path is empty) are whole paths ("/", a volume's mount
// point); every other node is its parent's path joined with its name.
// Children are owned by their parent. A loader may build nodes on its own
// thread; once a node is part of a tree it is touched on the window's
// thread only.
class TreeViewNode
{
public:
    enum CheckState : qint64 { Unchecked = 0, Checked = 1, Mixed = -1 };

    // A modification time of kUndated: the node has none (a missing entry,
    // a volume).
    static constexpr qint64 kUndated = std::numeric_limits<qint64>::min();
    TreeViewNode(const QString &path, TreeViewNode *parent, qint64 checkState, bool isDir,
                 const QString &fileSize = QString(), qint64 modified = kUndated);
    // A child of the folder at parentPath built apart from the tree (by a
    // loader); setChildren or appendChild links it.
    static TreeViewNode *detachedChild(const QString &parentPath, const QString &name, qint64 checkState, bool isDir,
                                       const QString &fileSize = QString(), qint64 modified = kUndated);
    ~TreeViewNode();
    TreeViewNode(const TreeViewNode &) = delete;
    TreeViewNode &operator=(const TreeViewNode &) = delete;

    QString relativePath() const { return mRelativePath; }
    QString fullPath() const { return mFullPath; }
    TreeViewNode *parent() const { return mParent; }
    // Re-parents a node built apart from its tree (the path stays).
    void setParent(TreeViewNode *parent) { mParent = parent; }

    // The loaded children; reading them marks the node expanded (its
    // children have been asked for).
    const QList<TreeViewNode *> &children();
    // -1 for a file, else the number of loaded children (without marking).
    qsizetype numberOfChildren() const { return mIsAFile ? -1 : mChildren.size(); }
    TreeViewNode *childAtIndex(qsizetype index) const;
    // The row of a child, in constant time.
    qsizetype indexOfChild(const TreeViewNode *child) const { return child->mParent == this ? child->mRow : -1; }
    // Takes ownership of the nodes, replacing (and deleting) the present ones
    // that are not among them.
    void setChildren(const QList<TreeViewNode *> &children);
    void appendChild(TreeViewNode *child);
    // The same children in another order: the n-th of places is the row
    // now of the child that comes n-th (as many places as children).
    void reorderChildren(const std::vector<size_t> &places);

    qint64 checkState() const { return mCheckState; }
    void setCheckBoxState(qint64 state) { mCheckState = state; }
    bool isAFile() const { return mIsAFile; }
    bool isExpanded() const { return mIsExpanded; }
    void setIsExpanded(bool expanded) { mIsExpanded = expanded; }
    bool isHistorySet() const { return mIsHistorySet; }
    void setIsHistorySet(bool history) { mIsHistorySet = history; }
    bool isExcluded() const { return mIsExcluded; }
    void setIsExcluded(bool excluded) { mIsExcluded = excluded; }
    // The folder holds entries the tree does not show (hidden files, system
    // folders): ticking all it shows does not choose the whole folder.
    bool hasUnlistedChildren() const { return mHasUnlistedChildren; }
    void setHasUnlistedChildren(bool unlisted) { mHasUnlistedChildren = unlisted; }
    QString fileSize() const { return mFileSize; }
    void setFileSize(const QString &size) { mFileSize = size; }
    // Milliseconds since the epoch, or kUndated. Kept as a number: the
    // sorts copy it, and only a row shown turns it into a local time.
    qint64 modified() const { return mModified; }
    QDateTime modificationDate() const { return mModified == kUndated ? QDateTime() : QDateTime::fromMSecsSinceEpoch(mModified); }
    qint64 mSize = 0;

private:
    QString mRelativePath;
    QString mFullPath;
    TreeViewNode *mParent;
    qsizetype mRow = 0;
    QList<TreeViewNode *> mChildren;
    qint64 mCheckState;
    bool mIsAFile;
    bool mIsExpanded = false;
    bool mIsHistorySet = false;
    bool mIsExcluded = false;
    bool mHasUnlistedChildren = false;
    QString mFileSize;
    qint64 mModified;
};
