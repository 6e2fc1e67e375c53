// The exclusion sizes and checks of the toolbox, links, and the console
// user's id.
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The nested paths below are written without any mkpath first, so the tests rely on
// TestFiles::write creating missing parent folders.
void writeBytes(const QString &path, qsizetype count)
{
    TestFiles::write(path, QByteArray(count, 'x'));
}

TEST(TRUtilityExclusion, SizesCountTheMarkedPathsOfTheUsersKind)
{
    QTemporaryDir root;
    writeBytes(root.filePath(QStringLiteral("a/one")), 100);
    writeBytes(root.filePath(QStringLiteral("a/deep/two")), 50);
    writeBytes(root.filePath(QStringLiteral("file")), 7);
    writeBytes(root.filePath(QStringLiteral("unmarked")), 1000);
    // A folder's own size depends on the file system that holds it, so it is read here and not
    // written as a constant.
    const quint64 deepFolder = quint64(QFileInfo(root.filePath(QStringLiteral("a/deep"))).size());
    const QVariantMap excluded{
        {QStringLiteral("alice"),
         QVariantMap{{QStringLiteral("Default Exclusion"),
                      QVariantMap{{root.filePath(QStringLiteral("a")), true}, {root.filePath(QStringLiteral("unmarked")), false}}},
                     {QStringLiteral("User specified Exclusion"),
                      QVariantMap{{root.filePath(QStringLiteral("file")), true},
                                  {root.filePath(QStringLiteral("missing")), true}}}}}};
    // Only paths marked true count: 100 + 50 for the files below "a", plus the size of the inner
    // folder. The 1000 bytes of "unmarked" stay out, and so does the size of "a" itself.
    EXPECT_EQ(TRUtility::totalSizeOfDefaultExclusionForUser(QStringLiteral("alice"), excluded), 150 + deepFolder);
    // The marked but missing path adds 0 and does not spoil the 7 bytes of the other one.
    EXPECT_EQ(TRUtility::totalSizeOfUserExclusionForUser(QStringLiteral("alice"), excluded), 7u);
    EXPECT_EQ(TRUtility::totalSizeOfUserExclusionForUser(QStringLiteral("bob"), excluded), 0u);
    EXPECT_EQ(TRUtility::totalSizeOfDefaultExclusionForUser(QStringLiteral("alice"), QVariantMap()), 0u);
}

TEST(TRUtilityExclusion, AUserFileIsExcludedBelowAMarkedFolderOnly)
{
    const QVariantMap user{{QStringLiteral("User specified Exclusion"),
                            QVariantMap{{QStringLiteral("/home/a/Music"), true}, {QStringLiteral("/home/a/Films"), false}}}};
    const struct {
        const char *path;
        bool excluded;
    } cases[] = {
        {"/home/a/Music", true},
        {"/home/a/Music/x.mp3", true},
        {"/home/a/MusicBox/x", false},
        {"/home/a/Films/x", false},
        {"/home/a", false},
    };
    // The match goes by whole path components: /home/a/MusicBox/x begins with the text
    // /home/a/Music but lies outside that folder. A parent of a marked folder is not excluded
    // either.
    for (const auto &c : cases)
        EXPECT_EQ(TRUtility::shouldExcludeUserFile(QString::fromUtf8(c.path), user), c.excluded) << c.path;
    EXPECT_FALSE(TRUtility::shouldExcludeUserFile(QStringLiteral("/x"), QVariantMap()));
}

TEST(TRUtilityExclusion, ALinkIsALinkWhateverItPointsTo)
{
    QTemporaryDir root;
    writeBytes(root.filePath(QStringLiteral("file")), 1);
    // Both link targets are relative, so they resolve against the folder of the link: "file" is
    // its neighbour, and "gone" does not exist.
    ASSERT_EQ(::symlink("file", QFile::encodeName(root.filePath(QStringLiteral("link"))).constData()), 0);
    ASSERT_EQ(::symlink("gone", QFile::encodeName(root.filePath(QStringLiteral("dangling"))).constData()), 0);
    EXPECT_TRUE(TRUtility::isSymbolicLink(root.filePath(QStringLiteral("link"))));
    // A check that followed the link would find nothing here, so the link itself has to be
    // examined.
    EXPECT_TRUE(TRUtility::isSymbolicLink(root.filePath(QStringLiteral("dangling"))));
    EXPECT_FALSE(TRUtility::isSymbolicLink(root.filePath(QStringLiteral("file"))));
    EXPECT_FALSE(TRUtility::isSymbolicLink(root.filePath(QStringLiteral("none"))));
}

TEST(TRUtilityExclusion, TheConsoleUsersIdIsItsNumberOrNothing)
{
    // The variable belongs to the whole process, so its value is kept and put back for the tests
    // that run after this one.
    const QByteArray before = qgetenv("KAVORA_CONSOLE_USER");
    const QString me = UserDatabase::userNameForUid(::getuid());
    ASSERT_FALSE(me.isEmpty());
    qputenv("KAVORA_CONSOLE_USER", me.toUtf8());
    EXPECT_EQ(TRUtility::currentConsoleUserID(), QString::number(::getuid()));
    qputenv("KAVORA_CONSOLE_USER", "no-such-user-here");
    EXPECT_EQ(TRUtility::currentConsoleUserID(), QString());
    qputenv("KAVORA_CONSOLE_USER", "");
    EXPECT_EQ(TRUtility::currentConsoleUserID(), QString());
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing; restoring has to keep the two apart.
    if (before.isNull())
        qunsetenv("KAVORA_CONSOLE_USER");
    else
        qputenv("KAVORA_CONSOLE_USER", before);
}

} // namespace
