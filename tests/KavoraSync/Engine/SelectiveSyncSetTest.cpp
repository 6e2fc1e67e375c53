// Which folders the user left out of sync, and which paths that takes along.
#include "Platform/PropertyList.h"
#include "KavoraSync/Engine/SelectiveSyncSet.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SelectiveSyncSetTest, OnlyTheTopMostFoldersMarkedZeroAreLeftOut)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("SelectiveSync.plist"));
    // Nothing has been written at this path yet, so a missing file must read as no folder left
    // out.
    EXPECT_TRUE(SelectiveSyncSet::unselectedFolders(file).isEmpty());
    // Of the entries marked "0", /A/B goes because /A already covers it, while /Kept/Inner/ stays,
    // without its end slash, because its parent is marked "1". /a stands beside /A since case
    // counts. The root and a path with no leading slash are passed over.
    PropertyList::writeFile(file, QVariantMap{{QStringLiteral("/A"), QStringLiteral("0")},
                                              {QStringLiteral("/A/B"), QStringLiteral("0")},
                                              {QStringLiteral("/Kept"), QStringLiteral("1")},
                                              {QStringLiteral("/Kept/Inner/"), QStringLiteral("0")},
                                              {QStringLiteral("/a"), QStringLiteral("0")},
                                              {QStringLiteral("/"), QStringLiteral("0")},
                                              {QStringLiteral("relative"), QStringLiteral("0")}});
    EXPECT_EQ(SelectiveSyncSet::unselectedFolders(file),
              (QSet<QString>{QStringLiteral("/A"), QStringLiteral("/Kept/Inner"), QStringLiteral("/a")}));
}

TEST(SelectiveSyncSetTest, APathIsLeftOutOnlyAtOrBelowAWholeFolderName)
{
    SelectiveSyncSet set;
    // Before setFolders the set is empty and leaves nothing out.
    EXPECT_FALSE(set.isUnselected(QStringLiteral("/Photos/x.jpg")));
    // The two names share a prefix, and '.' sorts just before '/': in plain string order
    // /Photos.lib falls between /Photos and /Photos/2020/x.jpg, which must still be matched to
    // /Photos.
    set.setFolders({QStringLiteral("/Photos"), QStringLiteral("/Photos.lib")});
    const struct
    {
        const char *path;
        bool unselected;
    } cases[] = {
        {"/Photos", true},         {"/Photos/2020/x.jpg", true}, {"/Photos.lib/a", true},
        {"/Photos.library/a", false}, {"/Photos2/x.jpg", false},  {"/photos/x.jpg", false},
        {"/Docs/Photos/x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(set.isUnselected(QString::fromUtf8(c.path)), c.unselected) << c.path;
}

} // namespace
