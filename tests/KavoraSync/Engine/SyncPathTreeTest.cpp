#include "KavoraSync/Engine/SyncPathTree.h"

#include <QStringList>
#include <QVariantList>

#include <gtest/gtest.h>

// The tree of a type list: the list's types as the filter compares them (one
// node each, repeated and empty ones dropped), found wherever they sit; a
// beginning or a continuation of a listed type is another type; no tree for
// a list without a type, and an empty tree holds nothing.
TEST(SyncPathTreeTest, ATypeTreeHoldsExactlyTheListsTypes)
{
    const QVariantList list{QStringLiteral("JPG"), QStringLiteral(".png"), QStringLiteral(" tar.gz "), QStringLiteral("jpg"),
                            QStringLiteral(""), QStringLiteral("..."), QStringLiteral("b"), QStringLiteral("zz"),
                            QStringLiteral("mp3"), QStringLiteral("ä")};
    const auto tree = FileTypeNode::treeOfTypes(list);
    ASSERT_TRUE(tree);
    EXPECT_EQ(Node::count(tree.get()), 7);
    const struct
    {
        const char *path;
        bool held;
    } cases[] = {
        {"/a/x.jpg", true}, {"/a/x.JPG", true}, {"/a/x.png", true}, {"/a/x.b", true}, {"/a/x.zz", true},
        {"/a/x.mp3", true}, {"/a/x.Ä", true}, {"/a/x.gz", false}, {"/a/x.jp", false}, {"/a/x.jpgx", false},
        {"/a/x.a", false}, {"/a/x.zzz", false}, {"/a/x", false}, {"/a/x.", false}, {"/a.jpg/x", false},
        {"/a/x.tar.gz", false}, // a type never holds a "."
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileTypeNode::holdsTypeOf(tree.get(), QString::fromUtf8(c.path)), c.held) << c.path;

    EXPECT_FALSE(FileTypeNode::treeOfTypes(QVariantList{QStringLiteral(" "), QStringLiteral(".")}));
    EXPECT_FALSE(FileTypeNode::treeOfTypes(QVariant()));
    EXPECT_FALSE(FileTypeNode::holdsTypeOf(nullptr, QStringLiteral("/a/x.jpg")));
}

// The search answers the comparison that ended it: 0 on a match, and the
// side the missing child was on otherwise; a tree without a root answers 0,
// and a plain node matches whatever it is asked.
TEST(SyncPathTreeTest, TheLookUpAnswersTheLastComparison)
{
    const auto tree = FileTypeNode::treeOfTypes(QVariantList{QStringLiteral("m"), QStringLiteral("c"), QStringLiteral("t")});
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->Data(), QStringLiteral("m"));
    ASSERT_TRUE(tree->LChild() && tree->RChild());
    EXPECT_EQ(tree->LChild()->Parent(), tree.get());
    EXPECT_EQ(Node::TreeLookUp(tree.get(), "t", 0), 0);
    EXPECT_EQ(Node::TreeLookUp(tree.get(), "x.c", 2), 0); // compared from the index on
    EXPECT_LT(Node::TreeLookUp(tree.get(), "a", 0), 0);
    EXPECT_GT(Node::TreeLookUp(tree.get(), "z", 0), 0);
    EXPECT_GT(Node::TreeLookUp(tree.get(), "cc", 0), 0);
    EXPECT_EQ(Node::TreeLookUp(nullptr, "a", 0), 0);
    Node plain;
    plain.SetData(QStringLiteral("x"));
    EXPECT_EQ(Node::TreeLookUp(&plain, "y", 0), 0);
}
