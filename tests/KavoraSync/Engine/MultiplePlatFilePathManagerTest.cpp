/*
 * Checks how names ending in a blank are detected, which replacement names they get, and how the
 * rename pass applies them. A path check both answers whether the path can sync and collects the
 * offending names; timerMethod later renames what was collected. The rename test therefore runs
 * its checks first, then calls timerMethod twice on the same checker.
 */
#include "KavoraSync/Engine/MultiplePlatFilePathManager.h"
#include "tests/Support/TempRoot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Sets the item's modification time a minute back, as a file whose copy
// has ended.
void settle(const QString &path)
{
    // The same time serves as access and modification time, since utimensat takes both, in that
    // order. A failed assertion here leaves only this helper, not the calling test.
    const timespec past{QDateTime::currentSecsSinceEpoch() - 60, 0};
    const timespec times[2] = {past, past};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

TEST(MultiplePlatFilePathManager, ChecksCollectTheNamesEndingInABlankAlongThePath)
{
    struct Case
    {
        const char *path;
        bool fileSyncs;
        bool compatible;
    };
    const QList<Case> cases = {
        {"/r/a/b.txt", true, true},
        {"/r/a /b.txt", false, false},      // its folder's name ends in a blank
        {"/r/b.txt  ", false, false},       // two blanks
        {"/r/x /y /z.txt", false, false},
        {"/r/ leading.txt", true, true},    // a leading blank is fine
        {"/r/tab\t", true, true},           // only U+0020 counts
    };
    for (const Case &c : cases) {
        // A new checker for each row keeps names collected from one path out of the next row's
        // answer.
        MultiplePlatFilePathManager checker(QStringLiteral("/r"));
        EXPECT_EQ(checker.checkPathCompatiblityOfFile(QString::fromUtf8(c.path)), c.fileSyncs) << c.path;
        EXPECT_EQ(checker.isCompatible(QString::fromUtf8(c.path)), c.compatible) << c.path;
    }
    // Only the blanks at the end go; the one between a and b stays.
    EXPECT_EQ(MultiplePlatFilePathManager::trimWhiteSpaceSuffix(QStringLiteral("a b  ")), QStringLiteral("a b"));
}

TEST(MultiplePlatFilePathManager, TargetsTrimThenAddTheConflictSuffixBeforeAFilesExtension)
{
    // The number counts the attempts: 0 gives the trimmed name, 1 the bare suffix, and from 2 on
    // the suffix carries the number less one, so 3 gives "Conflict 2".
    EXPECT_EQ(MultiplePlatFilePathManager::target(QStringLiteral("/r/notes.txt  "), 0, false), QStringLiteral("/r/notes.txt"));
    EXPECT_EQ(MultiplePlatFilePathManager::target(QStringLiteral("/r/notes.txt "), 1, false),
              QStringLiteral("/r/notes (White Space Conflict).txt"));
    EXPECT_EQ(MultiplePlatFilePathManager::target(QStringLiteral("/r/notes.txt "), 3, false),
              QStringLiteral("/r/notes (White Space Conflict 2).txt"));
    // For a folder, ".v2" is part of the name and not an extension, so the suffix goes after it.
    EXPECT_EQ(MultiplePlatFilePathManager::target(QStringLiteral("/r/Docs.v2 "), 2, true),
              QStringLiteral("/r/Docs.v2 (White Space Conflict 1)"));
    EXPECT_EQ(MultiplePlatFilePathManager::target(QStringLiteral("/r/README "), 1, false),
              QStringLiteral("/r/README (White Space Conflict)"));
}

TEST(MultiplePlatFilePathManager, TheRenamePassTakesFreeNamesOnlyAndWaitsForAFileStillBeingWritten)
{
    TempRoot root;
    const QString sync = root.path() + QStringLiteral("/sync");
    // Holds the path of inner.txt, whose own name is fine; the check below fails because of its
    // parent "Docs ".
    const QString folder = root.writeFile(QStringLiteral("sync/Docs /inner.txt"), "inner");
    const QString taken = root.writeFile(QStringLiteral("sync/taken.txt"), "kept as it is");
    // With taken.txt and this name both in use, attempts 0 and 1 fail for "taken.txt " and attempt
    // 2 gives "taken (White Space Conflict 1).txt".
    root.writeFile(QStringLiteral("sync/taken (White Space Conflict).txt"), "also kept");
    const QString blank = root.writeFile(QStringLiteral("sync/taken.txt "), "the blank one");
    const QString fresh = root.writeFile(QStringLiteral("sync/fresh.txt "), "still being written");
    // Only this file is made old. "Docs " is just as new as fresh.txt but is renamed in the first
    // pass, so the wait holds back the file and not the folder.
    settle(blank);
    MultiplePlatFilePathManager checker(sync);
    for (const QString &file : {QFileInfo(folder).filePath(), blank, fresh})
        EXPECT_FALSE(checker.checkPathCompatiblityOfFile(file)) << file.toStdString();
    const QList<MultiplePlatFilePathManager::Renamed> renamed = checker.timerMethod();
    ASSERT_EQ(renamed.size(), 2);
    EXPECT_EQ(renamed.at(0).to, sync + QStringLiteral("/Docs"));
    EXPECT_EQ(renamed.at(1).to, sync + QStringLiteral("/taken (White Space Conflict 1).txt"));
    EXPECT_TRUE(QFileInfo::exists(sync + QStringLiteral("/Docs/inner.txt")));
    QFile kept(taken);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept as it is"));
    // The file still being written waits; once settled, it goes too.
    EXPECT_TRUE(QFileInfo::exists(fresh));
    settle(fresh);
    // No path is checked again before this pass: the name that had to wait stays collected, and
    // the two already renamed are not reported twice.
    const QList<MultiplePlatFilePathManager::Renamed> later = checker.timerMethod();
    ASSERT_EQ(later.size(), 1);
    EXPECT_EQ(later.first().to, sync + QStringLiteral("/fresh.txt"));
}

} // namespace
