#include "KavoraSync/Engine/SyncPathTree.h"

#include <QList>

#include <algorithm>
#include <cstring>

void Node::SetLChild(std::unique_ptr<Node> child)
{
    mLChild = std::move(child);
}

void Node::SetRChild(std::unique_ptr<Node> child)
{
    mRChild = std::move(child);
}

int Node::Compare(const QByteArray &path, qsizetype index) const
{
    Q_UNUSED(path);
    Q_UNUSED(index);
    return 0;
}

int Node::TreeLookUp(const Node *root, const QByteArray &path, qsizetype index)
{
    int answer = 0;
    for (const Node *node = root; node;) {
        answer = node->Compare(path, index);
        if (answer == 0)
            break;
        node = answer < 0 ? node->LChild() : node->RChild();
    }
    return answer;
}

qsizetype Node::count(const Node *root)
{
    return root ? 1 + count(root->LChild()) + count(root->RChild()) : 0;
}

int FileTypeNode::Compare(const QByteArray &path, qsizetype index) const
{
    const qsizetype length = std::max<qsizetype>(0, path.size() - index);
    const int common = std::memcmp(path.constData() + std::min(index, path.size()), mData.constData(),
                                   size_t(std::min(length, mData.size())));
    if (common != 0)
        return common;
    return length < mData.size() ? -1 : (length > mData.size() ? 1 : 0);
}

namespace {

// The middle of the sorted range at the top keeps every search within the
// tree's depth of log2(types) + 1 comparisons.
std::unique_ptr<Node> balanced(const QList<QByteArray> &types, qsizetype from, qsizetype to, Node *parent)
{
    if (from >= to)
        return nullptr;
    const qsizetype middle = from + (to - from) / 2;
    auto node = std::make_unique<FileTypeNode>();
    node->SetData(QString::fromUtf8(types.at(middle)));
    node->SetParent(parent);
    node->SetLChild(balanced(types, from, middle, node.get()));
    node->SetRChild(balanced(types, middle + 1, to, node.get()));
    return node;
}

} // namespace

std::unique_ptr<FileTypeNode> FileTypeNode::treeOfTypes(const QVariant &list)
{
    QList<QByteArray> types;
    for (const QVariant &entry : list.toList()) {
        QString type = entry.toString().trimmed().toLower();
        while (type.startsWith(QLatin1Char('.')))
            type.remove(0, 1);
        if (!type.isEmpty())
            types.append(type.toUtf8());
    }
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    std::unique_ptr<Node> root = balanced(types, 0, types.size(), nullptr);
    return std::unique_ptr<FileTypeNode>(static_cast<FileTypeNode *>(root.release()));
}

QByteArray FileTypeNode::typeOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot <= slash ? QByteArray() : path.mid(dot + 1).toLower().toUtf8();
}

bool FileTypeNode::holdsTypeOf(const Node *root, const QString &path)
{
    const QByteArray type = typeOf(path);
    return root && !type.isEmpty() && TreeLookUp(root, type, 0) == 0;
}
