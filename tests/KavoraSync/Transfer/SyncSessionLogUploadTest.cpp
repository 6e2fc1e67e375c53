// The engine's session-log keeper: the day's file of its staging folder,
// the staged copy, the end of an upload, the port file, and the listing passing the logs
// folder over.
#include "KavoraSync/Transfer/OnlineLogController.h"
#include "KavoraSync/Transfer/SynListingController.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An ASSERT macro needs a void function and ends only this helper when it fails, so the calling
// test goes on. The one byte written is what the staged-copy test later expects to find untouched.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

TEST(SyncSessionLogUpload, TheDaysFileStaysWithBackupTimeAndOtherDaysGo)
{
    QTemporaryDir folder;
    const QString today = QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
    const QString yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("MM-dd-yyyy"));
    // The folder gets a file of another day, the day's own file, a text file and a subfolder; only
    // the first may go.
    touch(folder.filePath(yesterday + QStringLiteral("_01.xml")));
    touch(folder.filePath(today + QStringLiteral("_02.xml")));
    touch(folder.filePath(QStringLiteral("BackupTime.txt")));
    QDir().mkpath(folder.filePath(QStringLiteral("sub")));
    // The call both picks the name and clears the folder, so it has to come before the folder is
    // read back.
    EXPECT_EQ(OnlineLogController::SessionFile(folder.path()), today + QStringLiteral("_02.xml"));
    QStringList left = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Both lists are sorted because the expected order depends on today's date and on how the
    // directory listing sorts names.
    left.sort();
    QStringList kept{QStringLiteral("BackupTime.txt"), today + QStringLiteral("_02.xml"), QStringLiteral("sub")};
    kept.sort();
    EXPECT_EQ(left, kept);
}

TEST(SyncSessionLogUpload, AnEmptyFolderGivesANewNameOfTodayAndTheTime)
{
    QTemporaryDir folder;
    const QString name = OnlineLogController::SessionFile(folder.path());
    const QString today = QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
    EXPECT_TRUE(name.startsWith(today + QLatin1Char('_'))) << name.toStdString();
    EXPECT_TRUE(name.endsWith(QStringLiteral(".xml")));
    // The date takes 10 characters, so the name has 10 + 1 + 14 + 4 = 29. The 14 between the
    // underscore and the extension are checked by their count alone.
    EXPECT_EQ(name.size(), today.size() + 1 + 14 + 4);
}

// The staged copy of a session log: whole across the copy's chunks, never
// over a name already there, nothing left when the log cannot be read.
TEST(SyncSessionLogUpload, TheStagedCopyIsTheWholeLogAndTakesNoNameInUse)
{
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("12-31-2026_sync.sync-up"));
    QByteArray lines;
    // 5 << 19 is 2,621,440 bytes, and the loop stops at the first line that reaches it. The
    // running number makes each line different, so a chunk lost, repeated or swapped would show in
    // the comparison.
    for (int line = 0; lines.size() < (5 << 19); ++line)
        lines += "Synced up /d" + QByteArray::number(line % 97) + "/file" + QByteArray::number(line) + ".txt\n";
    {
        // The inner block closes the file, which flushes its buffer, before the copy reads it.
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines);
    }
    const QString staged = folder.filePath(QStringLiteral("staged"));
    ASSERT_TRUE(OnlineLogController::stageCopy(log, staged));
    QFile copy(staged);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), lines);

    const QString taken = folder.filePath(QStringLiteral("taken"));
    touch(taken);
    // A refusal alone is not enough: the file already there must also keep its single byte, so it
    // may not be opened with truncation first.
    EXPECT_FALSE(OnlineLogController::stageCopy(log, taken));
    QFile kept(taken);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("x"));

    const QString fromNothing = folder.filePath(QStringLiteral("from-nothing"));
    EXPECT_FALSE(OnlineLogController::stageCopy(folder.filePath(QStringLiteral("gone.sync-up")), fromNothing));
    EXPECT_FALSE(QFile::exists(fromNothing));
}

TEST(SyncSessionLogUpload, OnlyAFinishedStateRemovesTheStagingFolder)
{
    QTemporaryDir folder;
    const QString staging = folder.filePath(QStringLiteral("TEMP1/"));
    QDir().mkpath(staging);
    OnlineLogController *controller = OnlineLogController::SharedOnlineLogController();
    // The location has to be set before the states are reported, since it names the folder that
    // state 1 removes. The controller is shared, so this setting outlives the test.
    controller->SetTempSessionFilelocation(staging);
    controller->OperationState(0);
    EXPECT_EQ(controller->state(), 0);
    EXPECT_TRUE(QDir(staging).exists());
    controller->OperationState(1);
    EXPECT_FALSE(QDir(staging).exists());
}

TEST(SyncSessionLogUpload, StagingFoldersLeftByAnEndedProcessGoAtTheNextStart)
{
    QTemporaryDir folder;
    QDir().mkpath(folder.filePath(QStringLiteral("TEMP12292026230000000/")));
    touch(folder.filePath(QStringLiteral("TEMP12292026230000000/log.sync-up")));
    touch(folder.filePath(QStringLiteral("kept.txt")));
    // The leftover folder still holds a file, so it must be removed with its contents. An empty
    // user and name are enough here, as only the folder passed last matters to the checks.
    OnlineLogController::SharedOnlineLogController()->setAccount(kavora::sync::User(), QString(), folder.path());
    EXPECT_FALSE(QDir(folder.filePath(QStringLiteral("TEMP12292026230000000"))).exists());
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("kept.txt"))));
}

TEST(SyncSessionLogUpload, TheListingPassesTheLogsFolderOver)
{
    // The name must match as the whole first part of the path.
    // "/backup_restore_logs_do_not_delete2/x" begins with the same text but goes on with "2"
    // instead of a slash, and under "/Docs" the name is not at the top.
    const struct {
        const char *name;
        bool passedOver;
    } cases[] = {
        {"/backup_restore_logs_do_not_delete", true},
        {"/backup_restore_logs_do_not_delete/", true},
        {"/backup_restore_logs_do_not_delete/pc/12-29-2026_sync.sync-up", true},
        {"/backup_restore_logs_do_not_delete2/x", false},
        {"/Docs/backup_restore_logs_do_not_delete/x", false},
        {"/notes.txt", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SynListingController::isLogsFolderItem(QString::fromUtf8(c.name)), c.passedOver) << c.name;
    // The computer's folder lies below the very name the listing passes over, so uploaded logs do
    // not come back as items to sync.
    EXPECT_EQ(OnlineLogController::serverFolder(QStringLiteral("pc1")), QStringLiteral("/backup_restore_logs_do_not_delete/pc1/"));
}

TEST(SyncSessionLogUpload, OnlyAPortIsWrittenToThePortFile)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("port"));
    // A port is a whole number from 1 to 65535: 65536 is one too many, and "44x" fails for its
    // trailing letter. Text that would read as another option is refused as well.
    const struct {
        const char *text;
        bool written;
    } cases[] = {{"8443", true}, {"0", false}, {"65536", false}, {"44x", false}, {"", false}, {"--proxy=evil", false}};
    for (const auto &c : cases) {
        // Without this, the 8443 written by the first row would still be there for the refused
        // rows, and the fallback to 443 would not be seen.
        QFile::remove(file);
        EXPECT_EQ(TRUtility::writePort(file, QString::fromUtf8(c.text)), c.written) << c.text;
        EXPECT_EQ(TRUtility::portParam(file), c.written ? QStringLiteral("--port=") + QString::fromUtf8(c.text)
                                                                 : QStringLiteral("--port=443"))
            << c.text;
    }
}

} // namespace
