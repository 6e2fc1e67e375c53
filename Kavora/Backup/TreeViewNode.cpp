#include "Kavora/Backup/TreeViewNode.h"

#include <QSet>

namespace {

QString joinedPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

TreeViewNode::TreeViewNode(const QString &path, TreeViewNode *parent, qint64 checkState, bool isDir,
                           const QString &fileSize, const QDateTime &modificationDate)
    : mParent(parent), mCheckState(checkState), mIsAFile(!isDir), mFileSize(fileSize), mModificationDate(modificationDate)
{
    const bool topLevel = !parent || parent->fullPath().isEmpty();
    if (topLevel) {
        mFullPath = path;
        mRelativePath = path;
    } else {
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
                                         const QString &fileSize, const QDateTime &modificationDate)
{
    auto *node = new TreeViewNode(name, nullptr, checkState, isDir, fileSize, modificationDate);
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
    const QSet<TreeViewNode *> kept(children.cbegin(), children.cend());
    for (TreeViewNode *old : std::as_const(mChildren)) {
        if (!kept.contains(old))
            delete old;
    }
    mChildren = children;
    for (qsizetype row = 0; row < mChildren.size(); ++row) {
        mChildren.at(row)->mParent = this;
        mChildren.at(row)->mRow = row;
    }
}

void TreeViewNode::appendChild(TreeViewNode *child)
{
    child->mParent = this;
    child->mRow = mChildren.size();
    mChildren.append(child);
}

namespace {

const QLatin1String kNightly("BackUp_nightly");

int sign(qint64 difference)
{
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

} // namespace

int TreeViewNode::compareNameAscending(const TreeViewNode &other) const
{
    const bool nightly = mRelativePath.startsWith(kNightly);
    const bool otherNightly = other.mRelativePath.startsWith(kNightly);
    if (nightly && otherNightly)
        return sign(mRelativePath.compare(other.mRelativePath, Qt::CaseSensitive));
    if (nightly != otherNightly)
        return nightly ? -1 : 1;
    if (mIsAFile != other.mIsAFile)
        return mIsAFile ? 1 : -1;
    return sign(mFullPath.compare(other.mFullPath, Qt::CaseInsensitive));
}

int TreeViewNode::compareNameDescending(const TreeViewNode &other) const
{
    const bool nightly = mRelativePath.startsWith(kNightly) || other.mRelativePath.startsWith(kNightly);
    // Only the plain names turn round; the nightly folders and the
    // folders-first rule keep their place.
    if (nightly || mIsAFile != other.mIsAFile)
        return compareNameAscending(other);
    return -compareNameAscending(other);
}

int TreeViewNode::compareSizeAscending(const TreeViewNode &other) const
{
    if (!mIsAFile || !other.mIsAFile)
        return 0;
    return sign(mSize - other.mSize);
}

int TreeViewNode::compareDateAscending(const TreeViewNode &other) const
{
    if (mIsAFile != other.mIsAFile || !mModificationDate.isValid() || !other.mModificationDate.isValid())
        return 0;
    return sign(other.mModificationDate.msecsTo(mModificationDate));
}
