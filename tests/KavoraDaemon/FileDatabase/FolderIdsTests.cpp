#include "KavoraDaemon/FileDatabase/KVFolderIds.h"

#include <QStringList>

#include <gtest/gtest.h>

// Folders are found by a view into a longer path, text for text: a folder
// that is a prefix of another, or differs only in case, is a folder of its own.
TEST(FolderIdsTest, FoldersAreFoundByTheirExactText)
{
    KVFolderIds ids;
    const QString path = QStringLiteral("/home/ann/Docs/a.txt");
    const QStringView docs = QStringView(path).left(14);
    EXPECT_EQ(ids.find(docs), nullptr);
    ids.add(docs, 7);
    ids.add(QStringLiteral("/home/ann"), 3);
    ids.add(QStringLiteral("/"), 1);
    ASSERT_NE(ids.find(QStringLiteral("/home/ann/Docs")), nullptr);
    EXPECT_EQ(*ids.find(QStringLiteral("/home/ann/Docs")), 7);
    EXPECT_EQ(*ids.find(QStringView(path).left(9)), 3);
    EXPECT_EQ(*ids.find(QStringView(path).left(1)), 1);
    for (const char *other : {"/home/ann/docs", "/home/ann/Doc", "/home/ann/Docs/", "/home", ""})
        EXPECT_EQ(ids.find(QString::fromLatin1(other)), nullptr) << other;
}

// A batch meets thousands of folders: what an earlier folder's look-up gave
// stays valid while more are added.
TEST(FolderIdsTest, EarlierIdsStayValidAsFoldersAreAdded)
{
    KVFolderIds ids;
    const qlonglong *first = ids.add(QStringLiteral("/f0"), 100);
    for (int folder = 1; folder < 5000; ++folder)
        ids.add(QStringLiteral("/f%1").arg(folder), 100 + folder);
    EXPECT_EQ(*first, 100);
    for (int folder = 0; folder < 5000; folder += 499) {
        const QString name = QStringLiteral("/f%1").arg(folder);
        ASSERT_NE(ids.find(name), nullptr) << folder;
        EXPECT_EQ(*ids.find(name), 100 + folder);
    }
}

// Paths come folder by folder, and the folder found last is tried first:
// a folder of the same length, or one that differs only in case, is still
// looked up as itself, and a folder given a new id gives the new one.
TEST(FolderIdsTest, TheFolderFoundLastAnswersOnlyForItself)
{
    KVFolderIds ids;
    ids.add(QStringLiteral("/a/x"), 1);
    ids.add(QStringLiteral("/a/y"), 2);
    const struct {
        const char *folder;
        qlonglong id; // 0: not added
    } lookUps[] = {{"/a/x", 1}, {"/a/x", 1}, {"/a/y", 2}, {"/a/X", 0}, {"/a/y", 2}, {"/a/x", 1},
                   {"/a/x/", 0}, {"/a/", 0}, {"/a/x", 1}, {"", 0}};
    for (const auto &lookUp : lookUps) {
        const qlonglong *found = ids.find(QString::fromLatin1(lookUp.folder));
        EXPECT_EQ(found ? *found : 0, lookUp.id) << lookUp.folder;
    }
    ids.add(QStringLiteral("/a/x"), 5);
    ASSERT_NE(ids.find(QStringLiteral("/a/y")), nullptr);
    ASSERT_NE(ids.find(QStringLiteral("/a/x")), nullptr);
    EXPECT_EQ(*ids.find(QStringLiteral("/a/x")), 5);
    EXPECT_EQ(*ids.idOf(QStringLiteral("/a/y"), [](const QString &) { return QStringLiteral("9"); }), 2);
    EXPECT_EQ(*ids.idOf(QStringLiteral("/a/z"), [](const QString &) { return QStringLiteral("9"); }), 9);
    EXPECT_EQ(*ids.find(QStringLiteral("/a/z")), 9);
}
