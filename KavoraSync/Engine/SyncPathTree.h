#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>

// A binary search tree of texts (UTF-8 bytes). Each node decides by its own
// comparison whether a path's search goes on to the left, to the right or
// ends on it; the base node matches nothing in particular and answers 0.
class Node
{
public:
    Node() = default;
    virtual ~Node() = default;
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    Node *Parent() const { return mParent; }
    void SetParent(Node *parent) { mParent = parent; }
    // The children are owned: replacing one releases the old one.
    Node *LChild() const { return mLChild.get(); }
    Node *RChild() const { return mRChild.get(); }
    void SetLChild(std::unique_ptr<Node> child);
    void SetRChild(std::unique_ptr<Node> child);
    void SetData(const QString &text) { mData = text.toUtf8(); }
    QString Data() const { return QString::fromUtf8(mData); }

    // Below 0: the path sorts before this node; above 0: after; 0: matched.
    virtual int Compare(const QByteArray &path, qsizetype index) const;
    // The search from the root down: the last comparison's answer, 0 when a
    // node matched. A missing root answers 0 as well, so a caller tells an
    // empty tree apart itself.
    static int TreeLookUp(const Node *root, const QByteArray &path, qsizetype index);
    // Nodes in the tree below and including root.
    static qsizetype count(const Node *root);

protected:
    Node *mParent = nullptr;
    std::unique_ptr<Node> mLChild;
    std::unique_ptr<Node> mRChild;
    QByteArray mData;
};

// A node holding one file type (lower case, no leading "."): it matches the
// path's bytes from the index on when they are that type exactly, byte by
// byte, and otherwise orders them by their bytes.
class FileTypeNode : public Node
{
public:
    int Compare(const QByteArray &path, qsizetype index) const override;

    // A balanced tree of the types of a list (texts, trimmed, lower case,
    // leading "." removed, empty and repeated ones dropped); none for a list
    // without a type.
    static std::unique_ptr<FileTypeNode> treeOfTypes(const QVariant &list);
    // The type of a path as the tree compares it: the text after the last
    // "." of its name, lower case, as UTF-8; empty for a name without one.
    static QByteArray typeOf(const QString &path);
    // The path's type is in the tree (never for an empty tree or type).
    static bool holdsTypeOf(const Node *root, const QString &path);
};
