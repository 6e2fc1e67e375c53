// File operations below a folder whose names come from outside: no name and
// no link inside the folder leads one of them out, by openat2 and by the
// walk taken where the kernel has no openat2.
#include "Platform/BeneathFolder.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Maps each entry under the folder to its content, for comparing two states of a tree. Keys keep
// their leading slash, since only the folder's own path is cut off: below "top/m" the file "moved"
// gets the key "/moved". The iterator is not told to follow links, so a linked folder is listed
// but not entered.
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A folder cannot be opened as a file, so it gets a fixed mark instead of content. That
        // way a folder wrongly made outside, even an empty one, changes the map too.
        files.insert(path.mid(folder.size()), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<folder>"));
    }
    return files;
}

// The sync folder "top" holds a file, a link to the folder "outside" and a
// link to a file there; "outside" holds a file of its own.
class BeneathFolderTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // True forces the walk, false leaves openat2 in use. The switch is set before a test
        // builds its BeneathFolder.
        BeneathFolder::setWalkOnlyForTests(GetParam());
        root.writeFile(QStringLiteral("top/a/file"), "inside");
        root.writeFile(QStringLiteral("outside/keep"), "kept outside");
        ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("outside")), top() + QStringLiteral("/Linked")));
        ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("outside/keep")), top() + QStringLiteral("/keepLink")));
        // Taken last, once everything outside is in place, so that any later difference comes from
        // the operations under test.
        before = filesBelow(root.filePath(QStringLiteral("outside")));
    }
    // The switch belongs to the class, not to one object, so it would stay on for later tests if
    // it were not put back here.
    void TearDown() override { BeneathFolder::setWalkOnlyForTests(false); }

    QString top() const { return root.filePath(QStringLiteral("top")); }
    void expectOutsideUntouched() const
    {
        // Comparing whole maps finds added, missing, renamed and rewritten entries alike.
        EXPECT_EQ(filesBelow(root.filePath(QStringLiteral("outside"))), before);
    }

    TempRoot root;
    QMap<QString, QByteArray> before;
};

TEST_P(BeneathFolderTest, NoOperationPassesALinkOrClimbsOut)
{
    // Each refusal is tried with the link or the ".." on the source side and on the target side,
    // because a rename has to check both names.
    const BeneathFolder tree(top());
    EXPECT_FALSE(tree.rename(QStringLiteral("/a/file"), QStringLiteral("/Linked/moved")));
    EXPECT_FALSE(tree.rename(QStringLiteral("/Linked/keep"), QStringLiteral("/stolen")));
    EXPECT_FALSE(tree.rename(QStringLiteral("/a/file"), QStringLiteral("/../moved")));
    EXPECT_FALSE(tree.rename(QStringLiteral("/../outside/keep"), QStringLiteral("/stolen")));
    EXPECT_FALSE(tree.link(QStringLiteral("/a/file"), QStringLiteral("/Linked/second")));
    EXPECT_FALSE(tree.makeFolders(QStringLiteral("/Linked/new/deeper")));
    EXPECT_FALSE(tree.makeFolders(QStringLiteral("/../made")));
    EXPECT_FALSE(tree.removeFile(QStringLiteral("/Linked/keep")));
    EXPECT_FALSE(tree.removeFolder(QStringLiteral("/Linked")));
    // The last argument chooses between copying (true) and moving (false). This call also makes
    // the file that the next line tries to move in.
    EXPECT_FALSE(tree.bringIn(root.writeFile(QStringLiteral("own/copy"), "own"), QStringLiteral("/Linked/copy"), true));
    EXPECT_FALSE(tree.bringIn(root.filePath(QStringLiteral("own/copy")), QStringLiteral("/Linked/copy"), false));
    // Success would be a descriptor of zero or more, so a refusal shows as a negative number.
    EXPECT_LT(tree.openFolder(QStringLiteral("/Linked")), 0);
    expectOutsideUntouched();
    // "top" lies directly in the root, so "/../moved" and "/../made" would have landed at these
    // two places.
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("moved"))));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("made"))));
    EXPECT_TRUE(QFileInfo(top() + QStringLiteral("/a/file")).isFile());
}

TEST_P(BeneathFolderTest, ALinkAtTheLastStepIsRenamedOrRemovedItself)
{
    const BeneathFolder tree(top());
    EXPECT_TRUE(tree.exists(QStringLiteral("/keepLink")));
    EXPECT_TRUE(tree.rename(QStringLiteral("/keepLink"), QStringLiteral("/a/renamedLink")));
    // Asks about the entry itself: a rename that followed the link would have left no link under
    // the new name.
    EXPECT_TRUE(QFileInfo(top() + QStringLiteral("/a/renamedLink")).isSymLink());
    EXPECT_TRUE(tree.removeFile(QStringLiteral("/a/renamedLink")));
    EXPECT_FALSE(tree.exists(QStringLiteral("/a/renamedLink")));
    expectOutsideUntouched();
}

TEST_P(BeneathFolderTest, ThePlainWayOfAWriteHasNoLinkOnIt)
{
    const BeneathFolder tree(top());
    EXPECT_TRUE(tree.isPlainWay(QStringLiteral("/a/file")));
    // The entry to be written need not exist yet, and in the next line neither do the folders
    // above it.
    EXPECT_TRUE(tree.isPlainWay(QStringLiteral("/a/new")));
    EXPECT_TRUE(tree.isPlainWay(QStringLiteral("/not/yet/made/file")));
    EXPECT_FALSE(tree.isPlainWay(QStringLiteral("/Linked/new")));
    EXPECT_FALSE(tree.isPlainWay(QStringLiteral("/Linked/deeper/new")));
    EXPECT_FALSE(tree.isPlainWay(QStringLiteral("/keepLink")));
    // No link here, but "file" is a regular file, so nothing can lie below it.
    EXPECT_FALSE(tree.isPlainWay(QStringLiteral("/a/file/below")));
    EXPECT_FALSE(tree.isPlainWay(QStringLiteral("/../outside/keep")));
    // The folders above an entry alone: a link at the entry itself passes.
    EXPECT_TRUE(tree.hasPlainFolders(QStringLiteral("/keepLink")));
    EXPECT_TRUE(tree.hasPlainFolders(QStringLiteral("/Linked")));
    EXPECT_TRUE(tree.hasPlainFolders(QStringLiteral("/not/yet/made")));
    // The same link that passed as the entry itself fails once it is a folder on the way to one.
    EXPECT_FALSE(tree.hasPlainFolders(QStringLiteral("/Linked/keep")));
    EXPECT_FALSE(tree.hasPlainFolders(QStringLiteral("/keepLink/below")));
}

TEST_P(BeneathFolderTest, WorkBelowTheTopIsDoneAsPlainCallsWould)
{
    // The top's own path may pass a link (a system's /home elsewhere).
    ASSERT_TRUE(QFile::link(top(), root.filePath(QStringLiteral("topLink"))));
    const BeneathFolder tree(root.filePath(QStringLiteral("topLink")));
    ASSERT_TRUE(tree.makeFolders(QStringLiteral("/m/n/o")));
    EXPECT_TRUE(QFileInfo(top() + QStringLiteral("/m/n/o")).isDir());
    // Folders that exist already count as success, not as an error.
    EXPECT_TRUE(tree.makeFolders(QStringLiteral("/m/n")));
    EXPECT_TRUE(tree.rename(QStringLiteral("/a/file"), QStringLiteral("/m/n/o/file")));
    // A second name for the same file: it reads "inside" below, and removing it leaves
    // "/m/n/o/file" for its own removal later.
    EXPECT_TRUE(tree.link(QStringLiteral("/m/n/o/file"), QStringLiteral("/m/second")));
    EXPECT_TRUE(tree.bringIn(root.writeFile(QStringLiteral("own/copy"), "own"), QStringLiteral("/m/copied"), true));
    EXPECT_TRUE(tree.bringIn(root.filePath(QStringLiteral("own/copy")), QStringLiteral("/m/moved"), false));
    // The copy before left its source in place, or the move would have had nothing to take. The
    // move has now used it up.
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("own/copy"))));
    EXPECT_EQ(filesBelow(top() + QStringLiteral("/m")).value(QStringLiteral("/moved")), QByteArray("own"));
    EXPECT_EQ(filesBelow(top() + QStringLiteral("/m")).value(QStringLiteral("/second")), QByteArray("inside"));
    EXPECT_TRUE(tree.removeFile(QStringLiteral("/m/second")));
    EXPECT_FALSE(tree.removeFolder(QStringLiteral("/m/n"))); // not empty
    EXPECT_TRUE(tree.removeFile(QStringLiteral("/m/n/o/file")));
    EXPECT_TRUE(tree.removeFolder(QStringLiteral("/m/n/o")));
    EXPECT_FALSE(QFileInfo::exists(top() + QStringLiteral("/m/n/o")));
    // An empty name stands for the top folder itself. The caller owns the descriptor and has to
    // close it.
    const int fd = tree.openFolder(QString());
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        ::close(fd);
}

// Runs every test above twice, and the generator names each run after its way, so that a failure
// tells which of the two broke.
INSTANTIATE_TEST_SUITE_P(BeneathFolder, BeneathFolderTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Walked" : "Openat2");
                         });

} // namespace
