// The rename/delete run's guards: batches of lock files, and which errors
// mean the network cut a rename off.
#include "KavoraSync/Engine/MainSyncController.h"

#include <gtest/gtest.h>

namespace {

QVariantMap rename(const QString &from, const QString &to)
{
    // Both names go into the entry because the guard judges both sides of a rename, not just the
    // old name.
    return {{QStringLiteral("OriginalPath"), from}, {QStringLiteral("RenamedPath"), to}};
}

// A batch counts as excluded only if every entry goes from one ~$ file name to another.
TEST(SyncRenameGuards, ARenameBatchOfLockFilesAloneIsNotSent)
{
    // An empty batch has no entry that speaks against it, so it counts as excluded too.
    EXPECT_TRUE(MainSyncController::AreAllToBeExcluded({}));
    EXPECT_TRUE(MainSyncController::AreAllToBeExcluded(
        {rename(QStringLiteral("/Docs/~$report.docx"), QStringLiteral("/Docs/~$report2.docx"))}));
    // One side a real name: the rename goes.
    EXPECT_FALSE(MainSyncController::AreAllToBeExcluded(
        {rename(QStringLiteral("/Docs/~$report.docx"), QStringLiteral("/Docs/report.docx"))}));
    // One ordinary rename is enough to let the whole batch go, the lock files' entry included.
    EXPECT_FALSE(MainSyncController::AreAllToBeExcluded(
        {rename(QStringLiteral("/~$a"), QStringLiteral("/~$b")), rename(QStringLiteral("/a.txt"), QStringLiteral("/b.txt"))}));
    // A folder whose name begins so is no lock file.
    EXPECT_FALSE(MainSyncController::AreAllToBeExcluded({rename(QStringLiteral("/~$old/"), QStringLiteral("/~$new/"))}));
}

// Deletions are judged more loosely than renames: a file name without an extension, such as
// README, is excludable as well. A path ending in a slash is a folder and is not, though its name
// has no dot either. As with renames, a single other path, here notes.txt, decides for the whole
// batch.
TEST(SyncRenameGuards, ADeletionBatchOfLockFilesOrNamesWithoutExtensionShowsNoDeletion)
{
    struct Case
    {
        QStringList paths;
        bool excludable;
    };
    const Case cases[] = {
        {{}, true},
        {{QStringLiteral("/Docs/~$report.docx")}, true},
        {{QStringLiteral("/README")}, true},
        {{QStringLiteral("/Docs/")}, false},
        {{QStringLiteral("/~$lock.docx"), QStringLiteral("/notes.txt")}, false},
        {{QStringLiteral("/~$lock.docx"), QStringLiteral("/Makefile")}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MainSyncController::AreAllToBeExcludedDelete(c.paths), c.excludable) << c.paths.join(',').toStdString();
}

// The decision rests on the error text alone.
TEST(SyncRenameGuards, OnlyANetworkCutOffReplacesARename)
{
    for (const char *cut : {"rsync: connection unexpectedly closed (0 bytes received so far)", "read error: Connection reset by peer",
                            "kvstova error: timeout in data send", "connect timed out", "error in kvstova protocol data stream (code 12)"})
        EXPECT_TRUE(MainSyncController::isAbruptNetworkError(QString::fromLatin1(cut))) << cut;
    // A refusal by the server or a missing file is an answer, not a cut-off, and an empty text
    // must not be taken for one.
    for (const char *other : {"@ERROR: access refused", "No such file or directory", ""})
        EXPECT_FALSE(MainSyncController::isAbruptNetworkError(QString::fromLatin1(other))) << other;
}

} // namespace
