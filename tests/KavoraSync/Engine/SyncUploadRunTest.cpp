// The upload run of a pass: which of the queued files go up, what a file
// sent tells of the server's copy it replaced, and the pace that keeps a
// file written without a break from going up at every pass. A shell script
// stands in for the storage tool; the cycle is a recorder.
#include "KavoraSync/Engine/SyncUploadRun.h"

#include "KavoraSync/Database/SyncContentSeals.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Engine/ExcludedFilesCollections.h"
#include "KavoraSync/Engine/SyncConflictKeeper.h"
#include "KavoraSync/Engine/SyncFilesInWriting.h"
#include "KavoraSync/Engine/SyncListingSummary.h"
#include "KavoraSync/Engine/SyncLocalLedger.h"
#include "KavoraSync/Engine/SyncRefusedFiles.h"
#include "KavoraSync/Engine/SyncServerMemory.h"
#include "KavoraSync/Engine/SyncSessionLog.h"
#include "KavoraSync/Engine/SyncTransferProgress.h"
#include "tests/KavoraSync/Engine/SyncRunTestSupport.h"
#include "tests/Support/TestFiles.h"
#include "Platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

class UploadRecorder : public QuietRunCycle<SyncUploadRun::Cycle>
{
public:
    void reportTransferEnd(const StovaBackupManager &, StovaBackupManager::Outcome outcome) override { ends.append(outcome); }
    // Whether the run's working files were still there when the push went:
    // the other computers are told before their removal, which can wait
    // long for the disk's journal after large files.
    void startPushing(const QString &, const QString &messageID, const QString &) override
    {
        pushed.append(messageID);
        workingFilesAtPush.append(QFileInfo::exists(workingFolder));
    }
    void askDatabaseForUploads() override { ++questions; }
    bool uploadAnswerOnItsWay() override { return answerOnItsWay; }
    QStringList takeUploadQueue() override { return std::exchange(queue, {}); }
    QSet<QString> resultsOnTheirWay() override { return onTheirWay; }
    void addTransferredFile(const QString &relativePath, const SyncFileRecord &, const QString &refId, const QString &) override
    {
        results.append(relativePath + (refId.isEmpty() ? QString() : QLatin1Char(' ') + refId));
    }
    QStringList takeDedupShare(const QStringList &paths) override { return paths; }
    bool isUnselected(const QString &relativePath) const override { return relativePath.startsWith(QLatin1String("/Out/")); }
    bool syncedAs(const QString &relativePath, const SyncFileRecord &) override { return synced.contains(relativePath); }
    void noteSynced(const QString &relativePath, const SyncFileRecord &, const SyncFileRecord *) override
    {
        notedSynced.append(relativePath);
    }
    void fileWentUp(const QString &relativePath) override { wentUp.append(relativePath); }
    void uploadsStarting() override {}
    void uploadsEnded() override {}

    int questions = 0;
    bool answerOnItsWay = false;
    QStringList queue;
    QSet<QString> onTheirWay;
    QSet<QString> synced;
    QStringList results, notedSynced, wentUp, pushed;
    QString workingFolder;
    QList<bool> workingFilesAtPush;
    QList<StovaBackupManager::Outcome> ends;
};

// Hands the runner's reports of sent files to the run, as the cycle does.
class UploadForwarder : public StovaBackupRestoreHandlerProtocol
{
public:
    explicit UploadForwarder(SyncUploadRun &run) : mRun(run) {}
    void operationDidReceiveData(const QString &relativePath, const QString &version, const QString &refId, bool inSync) override
    {
        mRun.fileSent(relativePath, version, refId, inSync);
    }

private:
    SyncUploadRun &mRun;
};

// The stand-in tool's report of every file of its list sent, as version 3
// of the server's copy ($list and $output set before).
QByteArray reportEachFileSent()
{
    return "while IFS= read -r f || [ -n \"$f\" ]; do printf '<item offset=\"1\" size=\"1\" tottrf_sz=\"1\" "
           "tot_sz=\"1\" cum_size=\"0\" per=\"100\" rate_trf=\"1.00kB/s\" remain_time=\"0\" trf_type=\"FULL\" "
           "fname=\"%s\" file_ver=\"3\"/>\\n' \"$f\" >> \"$output\"; done < \"$list\"\n";
}

class UploadRun : public ::testing::Test
{
public:
    UploadRun()
    {
        QDir().mkpath(root());
        StovaBackupManager &runner = run.runner();
        runner.setExecutorPath(dir.filePath(QStringLiteral("tool.sh")));
        runner.setApplicationSupportFolder(dir.filePath(QStringLiteral("support")));
        runner.setBackupSourceFolder(root());
        runner.setRetryDelayMs(60000);
        runner.setDelegate(&forwarder);
        // The stand-in tool keeps the list of each run and reports every
        // file of it sent, as version 3 of the server's copy.
        TestFiles::writeScript(dir.filePath(QStringLiteral("tool.sh")),
                               QStringLiteral(
                         "for arg in \"$@\"; do case \"$arg\" in --o=*) output=\"${arg#--o=}\";; "
                         "--files-from=*) list=\"${arg#--files-from=}\";; esac; done\n"
                         "listed=$(cat \"$list\"); printf '%s\\n' \"$listed\" >> '%1'\n")
                                       .arg(dir.filePath(QStringLiteral("asked")))
                                       .toUtf8()
                                   + reportEachFileSent());
    }

    QString root() const { return dir.filePath(QStringLiteral("sync")); }
    // The user's exclusion lists, as the engine loads them from its file.
    void exclude(const QVariantMap &lists)
    {
        const QString file = dir.filePath(QStringLiteral("exclusions.plist"));
        ASSERT_TRUE(PropertyList::writeFile(file, QVariantMap{{QStringLiteral("syncer"), lists}}));
        excluded.loadExcludedFileListFor(QStringLiteral("syncer"), file);
    }
    void write(const QString &relativePath, const QByteArray &bytes) { TestFiles::write(root() + relativePath, bytes); }
    // A large file a program keeps open for reading and writing in place.
    void keepLargeFileOpenInPlace(const QString &relativePath)
    {
        write(relativePath, QByteArray(SyncFilesInWriting::kCheckedFromBytes, 'x'));
        writer = std::make_unique<QFile>(root() + relativePath);
        ASSERT_TRUE(writer->open(QIODevice::ReadWrite));
    }
    // The files the tool was given, in all its runs, in order.
    QStringList asked() const
    {
        QFile file(dir.filePath(QStringLiteral("asked")));
        QStringList paths;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (!line.isEmpty())
                    paths.append(QString::fromUtf8(line));
            }
        }
        paths.sort();
        return paths;
    }

    QTemporaryDir dir;
    UploadRecorder cycle;
    SyncLocalLedger ledger;
    SyncContentSeals seals;
    SyncServerMemory serverMemory;
    SyncConflictKeeper conflictKeeper;
    SyncRefusedFiles refusals;
    ExcludedFilesCollections excluded;
    SyncSessionLog sessionLog;
    SyncListingSummary summary;
    SyncTransferProgress progress;
    SyncFilesInWriting inWriting;
    // A file some program keeps open for writing.
    std::unique_ptr<QFile> writer;
    SyncUploadRun run{cycle,
                      {ledger, seals, serverMemory, conflictKeeper, refusals, excluded, sessionLog, summary, progress, inWriting},
                      root(),
                      QStringLiteral("syncer"),
                      60000};
    UploadForwarder forwarder{run};
};

// Which queued lines still go up, and which are only recorded again.
TEST_F(UploadRun, OnlyQueuedFilesThatStillNeedToGoUpAreTaken)
{
    const struct
    {
        const char *row;
        QString path;
        std::function<void(UploadRun &)> here;
        bool taken;
        bool recordedAgain; // already sent in this state, its result in
        bool leftOut = false; // by the upload manager's exclusion filter
        bool heldBack = false; // as a file still being written, with its trace line
    } cases[] = {
        {"a new file", QStringLiteral("/new.txt"), [](UploadRun &t) { t.write(QStringLiteral("/new.txt"), "x"); }, true, false},
        {"gone since it was queued", QStringLiteral("/gone.txt"), [](UploadRun &) {}, false, false},
        {"a folder", QStringLiteral("/Folder"), [](UploadRun &t) { QDir().mkpath(t.root() + QStringLiteral("/Folder")); }, false,
         false},
        {"a link", QStringLiteral("/link.txt"),
         [](UploadRun &t) {
             t.write(QStringLiteral("/target.txt"), "x");
             QFile::link(t.root() + QStringLiteral("/target.txt"), t.root() + QStringLiteral("/link.txt"));
         },
         false, false, true},
        {"in a folder of the user's exclusion list", QStringLiteral("/Private/file.txt"),
         [](UploadRun &t) {
             t.write(QStringLiteral("/Private/file.txt"), "x");
             t.exclude({{QStringLiteral("User specified Exclusion"), QVariantMap{{t.root() + QStringLiteral("/Private"), true}}}});
         },
         false, false, true},
        {"named by a pattern of the user's list", QStringLiteral("/Docs/disk.ISO"),
         [](UploadRun &t) {
             t.write(QStringLiteral("/Docs/disk.ISO"), "x");
             t.exclude({{QStringLiteral("Partial File Exclusion"), QVariantMap{{QStringLiteral("*.iso"), true}}}});
         },
         false, false, true},
        {"a name that never syncs", QStringLiteral("/movie.part1.rar"),
         [](UploadRun &t) { t.write(QStringLiteral("/movie.part1.rar"), "x"); }, false, false, true},
        {"in a folder left out of sync", QStringLiteral("/Out/file.txt"),
         [](UploadRun &t) { t.write(QStringLiteral("/Out/file.txt"), "x"); }, false, false},
        {"below a rename not yet sent", QStringLiteral("/Renamed/file.txt"),
         [](UploadRun &t) {
             t.write(QStringLiteral("/Renamed/file.txt"), "x");
             t.ledger.addPendingRename(QStringLiteral("/Renamed"), [] {});
         },
         false, false},
        {"refused by the server as it is", QStringLiteral("/refused.txt"),
         [](UploadRun &t) {
             t.write(QStringLiteral("/refused.txt"), "x");
             t.refusals.refuse(QStringLiteral("/refused.txt"), SyncFileRecord::ofEntry(t.root() + QStringLiteral("/refused.txt")),
                               QStringLiteral("SFERROR"));
         },
         false, false},
        {"large, and open for writing by its maker", QStringLiteral("/writing.bin"),
         [](UploadRun &t) {
             t.writer = std::make_unique<QFile>(t.root() + QStringLiteral("/writing.bin"));
             ASSERT_TRUE(t.writer->open(QIODevice::WriteOnly));
             ASSERT_TRUE(t.writer->write(QByteArray(SyncFilesInWriting::kCheckedFromBytes, 'x')) > 0);
             ASSERT_TRUE(t.writer->flush());
         },
         false, false, false, true},
        {"large, written and closed", QStringLiteral("/written.bin"),
         [](UploadRun &t) { t.write(QStringLiteral("/written.bin"), QByteArray(SyncFilesInWriting::kCheckedFromBytes, 'x')); },
         true, false},
        {"sent already in this state", QStringLiteral("/sent.txt"),
         [](UploadRun &t) {
             t.write(QStringLiteral("/sent.txt"), "x");
             t.cycle.synced.insert(QStringLiteral("/sent.txt"));
         },
         false, true},
        {"sent already in this state, its result on its way", QStringLiteral("/sent.txt"),
         [](UploadRun &t) {
             t.write(QStringLiteral("/sent.txt"), "x");
             t.cycle.synced.insert(QStringLiteral("/sent.txt"));
             t.cycle.onTheirWay.insert(QStringLiteral("/sent.txt"));
         },
         false, false},
        // Kept open by a program that reads and writes it in place (a
        // database, a disk image): sent already as it is, it is recorded
        // again, never looked at as one being written.
        {"large, sent already in this state and kept open for reading and writing", QStringLiteral("/kept.img"),
         [](UploadRun &t) {
             t.keepLargeFileOpenInPlace(QStringLiteral("/kept.img"));
             t.cycle.synced.insert(QStringLiteral("/kept.img"));
         },
         false, true},
        {"large, refused as it is and kept open for reading and writing", QStringLiteral("/kept.img"),
         [](UploadRun &t) {
             t.keepLargeFileOpenInPlace(QStringLiteral("/kept.img"));
             t.refusals.refuse(QStringLiteral("/kept.img"), SyncFileRecord::ofEntry(t.root() + QStringLiteral("/kept.img")),
                               QStringLiteral("SFERROR"));
         },
         false, false},
    };
    QStringList traced;
    SyncTrace::setWriter([&traced](SyncTrace::Kind, const QString &line, bool) { traced.append(line); });
    for (const auto &c : cases) {
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
        cycle = UploadRecorder();
        writer.reset();
        ledger.renameSent(QStringLiteral("/Renamed"));
        exclude({});
        c.here(*this);
        traced.clear();
        const QStringList taken = run.takeUploads({c.path, c.path});
        EXPECT_EQ(!traced.filter(c.path + QStringLiteral(" is still being written")).isEmpty(), c.heldBack) << c.row;
        EXPECT_EQ(taken, c.taken ? QStringList{c.path} : QStringList()) << c.row;
        // What the lists and the engine's names leave out, the upload manager's filter left out.
        EXPECT_EQ(run.runner().excludedFiles().contains(c.path), c.leftOut) << c.row;
        EXPECT_EQ(cycle.results, c.recordedAgain ? QStringList{c.path} : QStringList()) << c.row;
    }
    SyncTrace::setWriter({});
}

// Each upload of a path is the next version of it: a gap is another
// computer's copy replaced unseen, kept for its fetch; a version that
// starts again is a path gone from the server meanwhile.
TEST_F(UploadRun, TheVersionAFileWentUpAsTellsWhatItReplaced)
{
    const struct
    {
        const char *row;
        qint64 known;
        QString stored;
        bool inSync;
        QHash<QString, qint64> overwritten;
        bool stray;
    } cases[] = {
        {"the next version", 2, QStringLiteral("3"), false, {}, false},
        {"the first this computer saw", 0, QStringLiteral("5"), false, {}, false},
        {"one version came between", 2, QStringLiteral("4"), false, {{QStringLiteral("/Docs/a.txt"), 3}}, false},
        {"versions came between: the last of them is kept", 2, QStringLiteral("5"), false, {{QStringLiteral("/Docs/a.txt"), 4}},
         false},
        {"found in sync on the server", 2, QStringLiteral("5"), true, {}, false},
        {"the path went away on the server", 4, QStringLiteral("1"), false, {}, true},
        {"the same version again", 4, QStringLiteral("4"), false, {}, true},
    };
    for (const auto &c : cases) {
        const QString rel = QStringLiteral("/Docs/a.txt");
        write(rel, "content");
        serverMemory.clear();
        if (c.known > 0)
            serverMemory.remember(rel, {QStringLiteral("old"), SyncFileRecord(), c.known, false});
        ASSERT_EQ(run.takeUploads({rel}), QStringList{rel}) << c.row;
        run.fileSent(rel, c.stored, QStringLiteral("ref9"), c.inSync);
        EXPECT_EQ(conflictKeeper.takeOverwritten(), c.overwritten) << c.row;
        EXPECT_EQ(run.takeStraysBelow(QStringLiteral("/Docs")), c.stray ? QStringList{rel} : QStringList()) << c.row;
        EXPECT_EQ(serverMemory.knownVersion(rel), c.stored.toLongLong()) << c.row;
        EXPECT_EQ(serverMemory.knownRef(rel), std::optional<QString>(QStringLiteral("ref9"))) << c.row;
    }
}

// A run sends the queued files once, tells the other computers, and the
// same set asked again at once waits for the pace's wait; the database is
// not asked again while its last answer is still on its way.
// The pass sends set after set before its listing while each run tells
// that a set went: a run that sent nothing says so.
TEST_F(UploadRun, ARunSendsTheQueueAndTheSameSetWaitsBeforeItGoesAgain)
{
    // Nothing queued, or only a file already in sync: no set went.
    EXPECT_FALSE(run.run());
    write(QStringLiteral("/synced.txt"), "s");
    cycle.synced = {QStringLiteral("/synced.txt")};
    cycle.queue = {QStringLiteral("/synced.txt")};
    EXPECT_FALSE(run.run());
    EXPECT_TRUE(asked().isEmpty());
    cycle.questions = 0;

    write(QStringLiteral("/a.txt"), "a");
    write(QStringLiteral("/b.txt"), "b");
    cycle.queue = {QStringLiteral("/a.txt"), QStringLiteral("/b.txt")};
    EXPECT_TRUE(run.run());
    const QStringList both{QStringLiteral("/a.txt"), QStringLiteral("/b.txt")};
    EXPECT_EQ(asked(), both);
    QStringList wentUp = cycle.wentUp;
    wentUp.sort();
    EXPECT_EQ(wentUp, both);
    EXPECT_EQ(cycle.pushed, QStringList{QStringLiteral("1001")});
    EXPECT_EQ(cycle.ends, QList<StovaBackupManager::Outcome>{StovaBackupManager::Outcome::Done});
    // Asked before the run and after it.
    EXPECT_EQ(cycle.questions, 2);

    // Written again at once: held back, not sent.
    write(QStringLiteral("/a.txt"), "aa");
    write(QStringLiteral("/b.txt"), "bb");
    cycle.queue = {QStringLiteral("/a.txt"), QStringLiteral("/b.txt")};
    cycle.answerOnItsWay = true;
    EXPECT_FALSE(run.run());
    EXPECT_EQ(asked(), both);
    EXPECT_EQ(cycle.questions, 2);
    const qint64 left = run.msUntilHeldMayGo(QDateTime::currentMSecsSinceEpoch());
    EXPECT_GT(left, 0);
    EXPECT_LE(left, 60000);
}

// A deletion made here of a file, or a folder, of the upload under way stops
// it; the run's other files are the next run's first, and a deletion of
// anything else leaves the upload alone.
TEST_F(UploadRun, ADeletionOfAFileOfTheUploadUnderWayStopsItAndTheRestGoesNext)
{
    const QString afterDelete = dir.filePath(QStringLiteral("BackupFileEntriesAfterDelete"));
    run.setAfterDeleteFile(afterDelete);
    // The stand-in tool: a list with the large file waits for the cancel
    // (ten seconds at most); any other is sent whole.
    TestFiles::writeScript(dir.filePath(QStringLiteral("tool.sh")),
                           QStringLiteral(
                               "for arg in \"$@\"; do case \"$arg\" in --o=*) output=\"${arg#--o=}\";; "
                               "--files-from=*) list=\"${arg#--files-from=}\";; --chk-cancel=*) cancel=\"${arg#--chk-cancel=}\";; esac; done\n"
                               "cat \"$list\" >> '%1'; echo >> '%1'\n"
                               "if grep -q '^/Going/' \"$list\"; then n=0; while [ \"$(cat \"$cancel\" 2>/dev/null)\" != 3 ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done; exit 20; fi\n")
                                   .arg(dir.filePath(QStringLiteral("asked")))
                                   .toUtf8()
                               + reportEachFileSent());
    write(QStringLiteral("/Going/large.bin"), "l");
    write(QStringLiteral("/rest.txt"), "r");
    cycle.queue = {QStringLiteral("/Going/large.bin"), QStringLiteral("/rest.txt")};
    bool sent = true;
    std::thread uploading([&] { sent = run.run(); });
    for (int i = 0; i < 400 && !run.isRunning(); ++i)
        QThread::msleep(25);
    ASSERT_TRUE(run.isRunning());
    EXPECT_FALSE(run.stopIfDeletionTouches({QStringLiteral("/Gone"), QStringLiteral("/rest")}));
    EXPECT_TRUE(run.stopIfDeletionTouches({QStringLiteral("/Going/large.bin")}));
    // The folder's own notice, as the run stops: the rest is kept once.
    EXPECT_FALSE(run.stopIfDeletionTouches({QStringLiteral("/Going")}));
    uploading.join();
    EXPECT_FALSE(sent);
    EXPECT_EQ(cycle.ends, QList<StovaBackupManager::Outcome>{StovaBackupManager::Outcome::Cancelled});
    EXPECT_EQ(TestFiles::read(afterDelete), QByteArray("/rest.txt"));
    // Nothing runs now: a deletion stops nothing.
    EXPECT_FALSE(run.stopIfDeletionTouches({QStringLiteral("/rest.txt")}));

    // The next pass: the rest goes, though the queue is empty.
    run.runner().clearCancel();
    QFile::remove(dir.filePath(QStringLiteral("asked")));
    cycle.ends.clear();
    EXPECT_TRUE(run.run());
    EXPECT_EQ(asked(), QStringList{QStringLiteral("/rest.txt")});
    EXPECT_EQ(cycle.ends, QList<StovaBackupManager::Outcome>{StovaBackupManager::Outcome::Done});
    EXPECT_FALSE(QFileInfo::exists(afterDelete));
}

// Only a run the server holds, whole or in part, answers that a set went:
// after a run that failed the pass does not start the next set at once.
// The other computers hear of such a set while the run's working files are
// still there, and the files are gone once the run ends.
TEST_F(UploadRun, OnlyARunWhoseSetTheServerHoldsAnswersThatASetWent)
{
    using Outcome = StovaBackupManager::Outcome;
    const struct
    {
        const char *what;
        // The stand-in tool's script; empty: the fixture's, every file sent.
        const char *tool;
        Outcome outcome;
        bool sent;
    } cases[] = {
        {"every file sent", "", Outcome::Done, true},
        {"no file reported sent", "exit 0", Outcome::PartlyFailed, true},
        {"an ended account", "for arg in \"$@\"; do case \"$arg\" in --e=*) errors=\"${arg#--e=}\";; esac; done\n"
                             "echo '@ERROR: account has been expired' >> \"$errors\"; exit 5",
         Outcome::Failed, false},
    };
    cycle.workingFolder = dir.filePath(QStringLiteral("support/Operation/syncUp"));
    int n = 0;
    for (const auto &c : cases) {
        if (*c.tool)
            TestFiles::writeScript(dir.filePath(QStringLiteral("tool.sh")), c.tool);
        // A file of its own each time: the same set would be held back.
        const QString rel = QStringLiteral("/file%1.txt").arg(++n);
        write(rel, "x");
        cycle.queue = {rel};
        cycle.ends.clear();
        cycle.pushed.clear();
        cycle.workingFilesAtPush.clear();
        EXPECT_EQ(run.run(), c.sent) << c.what;
        EXPECT_EQ(cycle.ends, QList<Outcome>{c.outcome}) << c.what;
        EXPECT_EQ(cycle.pushed.size(), c.sent ? 1 : 0) << c.what;
        EXPECT_EQ(cycle.workingFilesAtPush, c.sent ? QList<bool>{true} : QList<bool>()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(cycle.workingFolder)) << c.what;
    }
}

} // namespace
