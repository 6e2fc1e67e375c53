// The server events of a pass: what becomes of a set of renames or
// deletions made here, by what the server and the pass allow. A shell
// script stands in for the storage tool; the cycle is a recorder.
#include "KavoraSync/Engine/SyncServerEventRun.h"
#include "KavoraSync/Engine/SyncListingSummary.h"

#include "KavoraSync/Engine/SyncLocalLedger.h"
#include "KavoraSync/Engine/SyncServerMemory.h"
#include "tests/KavoraSync/Engine/SyncRunTestSupport.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class EventRecorder : public QuietRunCycle<SyncServerEventRun::Cycle>
{
public:
    void handleFileChange(const QString &fullPath, const SyncFileRecord *) override { changed.append(fullPath.mid(root.size())); }
    void startPushing(const QString &, const QString &messageID, const QString &) override { pushed.append(messageID); }
    void showActivity(const QString &toolTip) override { activities.append(toolTip); }
    void endActivity(const QString &toolTip) override { activities.removeOne(toolTip); }
    QVariantMap eventSets() override { return sets; }
    void eventsDone() override { ++setsDone; }
    bool eventsUnpublished() override { return false; }
    void queueDeletion(const QString &relativePath) override { requeued.append(QStringLiteral("delete ") + relativePath); }
    void queueRenameEvent(const QString &oldPath, const QString &newPath) override
    {
        requeued.append(QStringLiteral("rename %1 %2").arg(oldPath, newPath));
    }
    QStringList queuedFolders() override { return folders; }
    void foldersDone() override {}
    void queueFolder(const QString &relativePath) override { requeued.append(QStringLiteral("folder ") + relativePath); }
    void forgetUnsentEvents(const QStringList &oldPaths) override { forgotten += oldPaths; }
    void backUp(const QString &fullPath) override { backedUp.append(fullPath.mid(root.size())); }
    bool keepsEditOverDeletion(const QString &, const QVariantMap &) override { return false; }
    void runDedupListing() override {}
    void listAtNextPass() override {}
    bool listedThisPass() const override { return listed; }
    quint64 newestListedIndex() const override { return 7; }
    void tellFileManager(const QVariant &payload, int type) override
    {
        fileManager.append(QString::number(type) + QLatin1Char(' ') + payload.toStringList().join(QLatin1Char(',')));
    }

    QString root;
    QVariantMap sets;
    QStringList folders;
    bool listed = true;
    int setsDone = 0;
    QStringList changed, pushed, activities, requeued, forgotten, backedUp, fileManager;
};

QVariantMap renames(const QList<std::pair<QString, QString>> &pairs)
{
    QVariantList entries;
    for (const auto &[from, to] : pairs)
        entries.append(QVariantMap{{QStringLiteral("OriginalPath"), from}, {QStringLiteral("RenamedPath"), to}});
    return {{QStringLiteral("rename"), entries}};
}

QVariantMap deletions(const QStringList &paths)
{
    QVariantList entries;
    for (const QString &path : paths)
        entries.append(path);
    return {{QStringLiteral("delete"), entries}};
}

class ServerEventRun : public ::testing::Test
{
public:
    ServerEventRun()
    {
        QDir().mkpath(root());
        cycle.root = root();
        run.renameDelete().setExecutorPath(tool());
        run.renameDelete().setWorkFolder(dir.filePath(QStringLiteral("events")));
        run.deletionLook().listing().setExecutorPath(tool());
        run.deletionLook().setFolder(dir.filePath(QStringLiteral("events/look")));
    }

    QString root() const { return dir.filePath(QStringLiteral("sync")); }
    QString tool() const { return dir.filePath(QStringLiteral("tool.sh")); }
    // The stand-in tool: it counts its runs and does what the case says.
    void toolDoes(const QString &commands)
    {
        TestFiles::writeScript(tool(), QStringLiteral("echo run >> '%1'\n%2\n").arg(dir.filePath(QStringLiteral("runs")), commands).toUtf8());
    }
    int toolRuns() const
    {
        QFile file(dir.filePath(QStringLiteral("runs")));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }
    void write(const QString &relativePath) { TestFiles::write(root() + relativePath, "x"); }

    QTemporaryDir dir;
    EventRecorder cycle;
    SyncLocalLedger ledger;
    SyncServerMemory serverMemory;
    SyncListingSummary summary;
    SyncServerEventRun run{cycle, {ledger, serverMemory, summary}, root(), QStringLiteral("syncer")};
};

// Each set ends handled (its files go) whatever became of it; what did not
// reach the server waits in the queue for a later pass, and nothing that
// reached it (or was replaced) waits in the record of unsent events.
TEST_F(ServerEventRun, ASetOfEventsGoesWaitsOrIsReplacedAsTheServerAndThePassAllow)
{
    const struct
    {
        const char *row;
        QVariantMap sets;
        QString tool;              // what the stand-in tool does
        bool listedThisPass;
        bool deletionsWaiting;     // a deletion made here waits for a listing
        int toolRuns;
        QStringList requeued;
        QStringList changed;       // files that go up again
        QStringList forgotten;
        QStringList fileManager;
        QSet<QString> deletedHere {}; // deletions sent, on record for the listing that tells them back
    } cases[] = {
        {"renames of lock files only are not sent", renames({{QStringLiteral("/~$a.docx"), QStringLiteral("/~$b.docx")}}),
         QStringLiteral("exit 0"), true, false, 0, {}, {}, {}, {}},
        {"a rename the network cut off goes as an upload and a deletion",
         renames({{QStringLiteral("/Old/a.txt"), QStringLiteral("/New/a.txt")}}),
         QStringLiteral("echo 'kvstova: connection unexpectedly closed (0 bytes received so far)' >&2; exit 12"), true, false, 1,
         {QStringLiteral("delete /Old/a.txt")}, {QStringLiteral("/New/a.txt")}, {QStringLiteral("/Old/a.txt")},
         {QStringLiteral("1 %1/New/a.txt,%1/New")}},
        {"a rename that failed otherwise waits as it was", renames({{QStringLiteral("/Old/a.txt"), QStringLiteral("/New/a.txt")}}),
         QStringLiteral("echo 'kvstova error: unexplained' >&2; exit 5"), true, false, 1,
         {QStringLiteral("rename /Old/a.txt /New/a.txt")}, {}, {}, {}},
        {"deletions wait for a listing of the pass", deletions({QStringLiteral("/a.txt"), QStringLiteral("/b.txt")}),
         QStringLiteral("exit 0"), false, true, 0, {QStringLiteral("delete /a.txt"), QStringLiteral("delete /b.txt")}, {}, {}, {}},
        {"deletions wait while the server cannot be looked at", deletions({QStringLiteral("/a.txt")}),
         QStringLiteral("echo 'kvstova: failed to connect to host' >&2; exit 10"), true, true, 1,
         {QStringLiteral("delete /a.txt")}, {}, {}, {}},
        // The user made it anew before the run: it goes up as new content.
        {"the deletion of a file there again is not sent", deletions({QStringLiteral("/New/a.txt")}), QStringLiteral("exit 0"),
         true, false, 0, {}, {}, {QStringLiteral("/New/a.txt")}, {}},
        {"deletions the server carried out wait for their echo", deletions({QStringLiteral("/Gone")}), QStringLiteral("exit 0"), true,
         false, 3, {}, {}, {QStringLiteral("/Gone")}, {}, {QStringLiteral("/Gone")}},
        // The server may have deleted some before the error: their echo
        // could still come.
        {"deletions the tool failed on wait, and stay on record",
         deletions({QStringLiteral("/Gone")}),
         // The look before goes well; the deletion, the second run, fails.
         QStringLiteral("if [ \"$(wc -l < \"$(dirname \"$0\")/runs\")\" -eq 2 ]; then echo 'kvstova error: unexplained' >&2; exit 5; fi"),
         true, false, 2, {QStringLiteral("delete /Gone")}, {}, {}, {}, {QStringLiteral("/Gone")}},
    };
    for (const auto &c : cases) {
        QDir(root()).removeRecursively();
        QFile::remove(dir.filePath(QStringLiteral("runs")));
        cycle = EventRecorder();
        cycle.root = root();
        cycle.sets = c.sets;
        cycle.listed = c.listedThisPass;
        write(QStringLiteral("/New/a.txt"));
        if (c.deletionsWaiting)
            ledger.rememberDeletedCopy(QStringLiteral("/a.txt"), QStringLiteral("ref1"));
        else
            ledger.forgetDeletedCopy(QStringLiteral("/a.txt"));
        toolDoes(c.tool);
        // Nothing of an earlier row is on record.
        ledger.sentDeletions().listingStarted();
        ledger.sentDeletions().listingPassed();
        run.run();
        EXPECT_EQ(toolRuns(), c.toolRuns) << c.row;
        EXPECT_EQ(cycle.setsDone, 1) << c.row;
        EXPECT_EQ(cycle.requeued, c.requeued) << c.row;
        EXPECT_EQ(cycle.changed, c.changed) << c.row;
        EXPECT_EQ(cycle.forgotten, c.forgotten) << c.row;
        QStringList told;
        for (const QString &line : c.fileManager)
            told.append(line.arg(root()));
        EXPECT_EQ(cycle.fileManager, told) << c.row;
        // Whatever the run's end, the monitor's line of it is gone.
        EXPECT_TRUE(cycle.activities.isEmpty()) << c.row;
        // Only what the server carried out is told to the other computers.
        EXPECT_EQ(cycle.pushed.isEmpty(), c.deletedHere.isEmpty() || !c.requeued.isEmpty()) << c.row;
        EXPECT_EQ(ledger.sentDeletions().paths(), c.deletedHere) << c.row;
    }
}

// A folder-creation run tells whether the server made every folder asked
// for: only then may the cycle forget the folders the engine made itself.
TEST_F(ServerEventRun, AFolderCreationRunSucceedsOnlyWhenTheServerMadeEveryFolder)
{
    // The stand-in tool makes the folder it is asked for.
    const QString made = QStringLiteral(
        "for a in \"$@\"; do case \"$a\" in --create-dir=*) n=\"${a#--create-dir=}\";; esac; done\n"
        "echo \"<item op=\\\"create directory\\\" op_status=\\\"success\\\" dir_name=\\\"$n\\\" />\"");
    const struct
    {
        const char *row;
        QStringList folders;
        QString tool;
        bool succeeded;
        QStringList requeued;
    } cases[] = {
        {"nothing asked for is no success", {}, made, false, {}},
        {"every folder made", {QStringLiteral("/A"), QStringLiteral("/B")}, made, true, {}},
        {"a folder gone meanwhile is not asked for", {QStringLiteral("/A"), QStringLiteral("/Gone")}, made, true, {}},
        {"the tool ran but made nothing", {QStringLiteral("/A")}, QStringLiteral("exit 0"), false, {}},
        {"the server refused", {QStringLiteral("/A")}, QStringLiteral("echo '@ERROR: quota' >&2; exit 5"), false, {}},
        {"the network cut off: the folder waits", {QStringLiteral("/A")},
         QStringLiteral("echo 'kvstova: failed to connect to host' >&2; exit 10"), false, {QStringLiteral("folder /A")}},
    };
    run.createDir().setExecutorPath(tool());
    ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/A")));
    ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/B")));
    for (const auto &c : cases) {
        cycle.requeued.clear();
        cycle.folders = c.folders;
        toolDoes(c.tool);
        EXPECT_EQ(run.runCreateFolders(), c.succeeded) << c.row;
        EXPECT_EQ(cycle.requeued, c.requeued) << c.row;
        EXPECT_TRUE(cycle.activities.isEmpty()) << c.row;
    }
}

// An empty queue sends nothing and lets the renames already in the queue
// files stop holding their uploads back.
TEST_F(ServerEventRun, AnEmptyQueueReleasesTheUploadsHeldBehindRenamesSent)
{
    toolDoes(QStringLiteral("exit 0"));
    ledger.addPendingRename(QStringLiteral("/New"), [] {});
    ASSERT_TRUE(ledger.isUnderPendingRename(QStringLiteral("/New/a.txt")));
    run.run();
    EXPECT_FALSE(ledger.isUnderPendingRename(QStringLiteral("/New/a.txt")));
    EXPECT_EQ(toolRuns(), 0);
    EXPECT_EQ(cycle.setsDone, 0);
}

TEST_F(ServerEventRun, TheFileManagerHearsOfAFewFoldersOnlyAndLockFileBatchesAreTold)
{
    EXPECT_FALSE(run.sendMessageToFinder({}));
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten.append(QStringLiteral("/Folder %1").arg(i));
    EXPECT_FALSE(run.sendMessageToFinder(ten));

    const struct
    {
        QStringList deleted;
        bool lockFilesOnly;
    } cases[] = {
        {{}, true},
        {{QStringLiteral("/~$report.docx")}, true},
        {{QStringLiteral("/Makefile")}, true},
        {{QStringLiteral("/~$report.docx"), QStringLiteral("/notes.txt")}, false},
        {{QStringLiteral("/Folder/")}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SyncServerEventRun::AreAllToBeExcludedDelete(c.deleted), c.lockFilesOnly) << c.deleted.join(',').toStdString();
}

} // namespace
