/*
 * Builds and edits the nodes of a check-box file tree. A node's paths are settled while it is
 * made, from its parent or, for a detached node, from a parent path alone. The functions that link
 * or reorder children keep mParent and mRow in step with the order of mChildren, which lets
 * indexOfChild answer without a search.
 */
#include "Kavora/Backup/TreeViewNode.h"

#include <QSet>

namespace {

QString joinedPath(const QString &folder, const QString &name)
{
    // The root folder already ends in a slash: "/" and "etc" give "/etc", not "//etc".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

TreeViewNode::TreeViewNode(const QString &path, TreeViewNode *parent, qint64 checkState, bool isDir,
                           const QString &fileSize, qint64 modified)
    : mParent(parent), mCheckState(checkState), mIsAFile(!isDir), mFileSize(fileSize), mModified(modified)
{
    const bool topLevel = !parent || parent->fullPath().isEmpty();
    if (topLevel) {
        mFullPath = path;
        mRelativePath = path;
    } else {
        // Only the last component counts: under the parent "/home", both "docs" and "/old/docs"
        // become "/home/docs".
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        mRelativePath = slash >= 0 ? path.mid(slash + 1) : path;
        mFullPath = joinedPath(parent->fullPath(), mRelativePath);
    }
}

TreeViewNode::~TreeViewNode()
{
    qDeleteAll(mChildren);
}

TreeViewNode *TreeViewNode::detachedChild(const QString &parentPath, const QString &name, qint64 checkState, bool isDir,
                                         const QString &fileSize, qint64 modified)
{
    auto *node = new TreeViewNode(name, nullptr, checkState, isDir, fileSize, modified);
    // Without a parent the constructor treats the name as a top-level path, so both paths are set
    // again here.
    node->mRelativePath = name;
    node->mFullPath = parentPath.isEmpty() ? name : joinedPath(parentPath, name);
    return node;
}

const QList<TreeViewNode *> &TreeViewNode::children()
{
    mIsExpanded = true;
    return mChildren;
}

TreeViewNode *TreeViewNode::childAtIndex(qsizetype index) const
{
    return index >= 0 && index < mChildren.size() ? mChildren.at(index) : nullptr;
}

void TreeViewNode::setChildren(const QList<TreeViewNode *> &children)
{
    // A folder listed for the first time has nothing to let go: no set of
    // its (maybe 100,000) new children is made then.
    if (!mChildren.isEmpty()) {
        // A node may be in both lists; deleting it would leave a dangling pointer in the new one.
        const QSet<TreeViewNode *> kept(children.cbegin(), children.cend());
        for (TreeViewNode *old : std::as_const(mChildren)) {
            if (!kept.contains(old))
                delete old;
        }
    }
    mChildren = children;
    for (qsizetype row = 0; row < mChildren.size(); ++row) {
        mChildren.at(row)->mParent = this;
        mChildren.at(row)->mRow = row;
    }
}

void TreeViewNode::reorderChildren(const std::vector<size_t> &places)
{
    QList<TreeViewNode *> ordered;
    ordered.reserve(mChildren.size());
    // Places {2, 0, 1} turn a, b, c into c, a, b. Each row must occur exactly once: a repeated
    // child would be deleted twice by the destructor, an omitted one never.
    for (const size_t place : places)
        ordered.append(mChildren.at(qsizetype(place)));
    mChildren = std::move(ordered);
    for (qsizetype row = 0; row < mChildren.size(); ++row)
        mChildren.at(row)->mRow = row;
}

void TreeViewNode::appendChild(TreeViewNode *child)
{
    child->mParent = this;
    child->mRow = mChildren.size();
    mChildren.append(child);
}
