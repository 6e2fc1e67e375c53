// The list of files a restore-delete took off the account: read from the
// profile's home by account type, only this computer's paths of an older
// account, and removed once read.
#include "KavoraDaemon/Core/ArchiveCleanupController.h"
#include "tests/KavoraDaemon/Core/CoreTestSupport.h"
#include "tests/Support/QtPrinters.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(ArchiveCleanupRestoreDelete, TheListIsReadByAccountTypeAndRemoved)
{
    TempRoot root;
    writeUsers(root, {QStringLiteral("alice:%1:/home/alice").arg(::getuid())});
    const QString folder = root.filePath(QStringLiteral("home/alice/.local/share/kavora/acc/"));
    const QString textList = folder + QStringLiteral("RestoreDeletedFilesList.txt");
    const QString productionList = folder + QStringLiteral("RestoreDeletedFilesProductionList.plist");
    struct Case
    {
        const char *name;
        int accountType;
        QString profile;
        QStringList expected;
        bool listRemoved;
    };
    const QList<Case> cases = {
        {"deduplicating account", 2, QStringLiteral("alice"), {QStringLiteral("/d/a.txt"), QStringLiteral("/d/sub/")}, true},
        {"older account: this computer only", 0, QStringLiteral("alice"), {QStringLiteral("/d/mine.txt")}, true},
        {"unknown profile", 2, QStringLiteral("nobody-here"), {}, false},
    };
    for (const Case &item : cases) {
        writeText(textList, "/d/a.txt\n\n/d/sub/\n");
        writePlist(productionList, QVariantMap{{QStringLiteral("mac1"), QStringList{QStringLiteral("/d/mine.txt")}},
                                               {QStringLiteral("other"), QStringList{QStringLiteral("/d/theirs.txt")}}});
        EXPECT_EQ(ArchiveCleanupController::takeRestoreDeletedPaths(item.profile, QStringLiteral("acc"), item.accountType,
                                                                    QStringLiteral("mac1")),
                  item.expected)
            << item.name;
        const QString used = item.accountType == 0 ? productionList : textList;
        EXPECT_EQ(!QFileInfo::exists(used), item.listRemoved) << item.name;
    }
    // A missing list, or an account name that leaves the folder, gives nothing.
    QFile::remove(textList);
    EXPECT_TRUE(ArchiveCleanupController::takeRestoreDeletedPaths(QStringLiteral("alice"), QStringLiteral("acc"), 2, {}).isEmpty());
    writeText(root.filePath(QStringLiteral("home/alice/.local/share/RestoreDeletedFilesList.txt")), "/d/x.txt\n");
    EXPECT_TRUE(ArchiveCleanupController::takeRestoreDeletedPaths(QStringLiteral("alice"), QStringLiteral(".."), 2, {}).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("home/alice/.local/share/RestoreDeletedFilesList.txt"))));
}

// An older account's list names every computer's deletions, which all
// leave the account's listing; a computer key that is no plain folder name,
// or a path that does not start at the computer's top, names nothing there.
TEST(ArchiveCleanupRestoreDelete, AnOlderAccountsListGivesEveryComputersServerPaths)
{
    TempRoot root;
    writeUsers(root, {QStringLiteral("alice:%1:/home/alice").arg(::getuid())});
    const QString productionList = root.filePath(QStringLiteral("home/alice/.local/share/kavora/acc/RestoreDeletedFilesProductionList.plist"));
    writePlist(productionList, QVariantMap{{QStringLiteral("mac1"), QStringList{QStringLiteral("/d/mine.txt")}},
                                           {QStringLiteral("other"), QStringList{QStringLiteral("/d/theirs.txt"), QStringLiteral("loose.txt")}},
                                           {QStringLiteral(".."), QStringList{QStringLiteral("/etc/x")}},
                                           {QStringLiteral("a/b"), QStringList{QStringLiteral("/y")}}});
    QStringList serverPaths;
    EXPECT_EQ(ArchiveCleanupController::takeRestoreDeletedPaths(QStringLiteral("alice"), QStringLiteral("acc"), 0, QStringLiteral("mac1"),
                                                                &serverPaths),
              QStringList{QStringLiteral("/d/mine.txt")});
    serverPaths.sort();
    EXPECT_EQ(serverPaths, (QStringList{QStringLiteral("/mac1/d/mine.txt"), QStringLiteral("/other/d/theirs.txt")}));
    EXPECT_FALSE(QFileInfo::exists(productionList));
}
