// Two computers edit one file at once: both edits stay in sight, as files,
// in both sync folders, and the user is told.
//
// Each case runs SYNC_CONFLICT_RUNS times (3 by default), each run with
// fresh computers and its own offset between the two edits: inside one
// cycle, across a cycle boundary, or while the first edit is going up.
// SYNC_CONFLICT_SEED repeats a run's offsets.
#include "tests/e2e/Support/Polling.h"
#include "tests/e2e/Sync/SyncMonitorPeer.h"
#include "tests/e2e/Sync/SyncTwoComputers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

const int kConflictSyncMs = syncWaitMs();

int conflictRuns()
{
    const int wanted = qEnvironmentVariableIntValue("SYNC_CONFLICT_RUNS");
    return wanted > 0 ? wanted : 3;
}

QString describeTree(const QMap<QString, QByteArray> &tree)
{
    QString text;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        text += it.key() + QStringLiteral(" = ") + QString::fromUtf8(it.value().left(60)) + QLatin1Char('\n');
    return text;
}

// When the second edit comes after the first.
enum class EditOffset { InsideOneCycle, AcrossACycle, DuringTheUpload };

const char *offsetName(EditOffset offset)
{
    switch (offset) {
    case EditOffset::InsideOneCycle:
        return "inside one cycle";
    case EditOffset::AcrossACycle:
        return "across a cycle boundary";
    case EditOffset::DuringTheUpload:
        return "during the first edit's upload";
    }
    return "";
}

// Sets a file's modification time to the second given, with its own
// nanoseconds: two edits of one size and one second.
void setSecond(const QString &path, qint64 second, long nanoseconds)
{
    const timespec times[2] = {{second, nanoseconds}, {second, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

QByteArray conflictEdit(const char *computer, int run, int size = 0)
{
    QByteArray text = QByteArrayLiteral("edited on ") + computer + " in run " + QByteArray::number(run);
    if (size > 0)
        text = text.leftJustified(size, '.');
    return text;
}

// One run: a fresh account, two computers with their engines and monitors.
struct ConflictRun
{
    ConflictRun()
        : a(QStringLiteral("A"), account.config()),
          b(QStringLiteral("B"), account.config()),
          monitorA(a),
          monitorB(b)
    {
        a.start();
        b.start();
    }

    // Writes the files on A (or on B) and waits until both computers have
    // them and have recorded them as in sync.
    bool startWith(const QMap<QString, QByteArray> &files, bool writtenOnB = false)
    {
        SyncComputer &writer = writtenOnB ? b : a;
        SyncComputer &reader = writtenOnB ? a : b;
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            writer.write(it.key(), it.value());
        return waitFor([&] {
            const QMap<QString, QByteArray> tree = reader.tree();
            for (auto it = files.cbegin(); it != files.cend(); ++it) {
                if (tree.value(it.key()) != it.value())
                    return false;
            }
            // The files land before the download run ends; only its end
            // records them, and a pause before it would cut the run short.
            for (const SyncComputer *computer : {&a, &b}) {
                const QMap<QString, QString> rows = computer->databaseRows();
                for (auto it = files.cbegin(); it != files.cend(); ++it) {
                    if (rows.value(QLatin1Char('/') + it.key()) != QLatin1String("1"))
                        return false;
                }
            }
            return writer.tree() == tree;
        }, kConflictSyncMs);
    }

    // Waits for the moment of the second edit after the first, made on
    // the computer given.
    static void waitForTheOffset(EditOffset offset, QRandomGenerator &random, const SyncComputer &first,
                                 const QByteArray &traceBefore)
    {
        switch (offset) {
        case EditOffset::InsideOneCycle:
            QThread::msleep(random.bounded(250));
            return;
        case EditOffset::AcrossACycle:
            QThread::msleep(300 + random.bounded(1200));
            return;
        case EditOffset::DuringTheUpload:
            // The first computer's next upload run has begun.
            waitFor([&] { return first.trace().mid(traceBefore.size()).contains("Sync up of"); }, kConflictSyncMs);
            return;
        }
    }

    bool noticeGiven() const
    {
        for (const MonitorPeer *monitor : {&monitorA, &monitorB}) {
            for (const QString &message : monitor->received()) {
                if (message.startsWith(QLatin1String("501 N1035||")))
                    return true;
            }
        }
        return false;
    }

    // The sync session logs of both computers hold the line of the meeting.
    bool logged() const
    {
        for (const SyncComputer *computer : {&a, &b}) {
            QDirIterator it(computer->root() + QStringLiteral("/home/alice/.local/state/kavora/logs/Sync/Sessions"),
                            QDir::Files);
            while (it.hasNext()) {
                const QByteArray log = readAll(it.next());
                if (log.contains("Changed on this computer and on another at once")
                    || log.contains("Edited on this computer while its folder was renamed on another"))
                    return true;
            }
        }
        return false;
    }

    // Both folders alike, every content present as a file in each, and the
    // user told.
    bool settled(const QList<QByteArray> &contents, const QString &gone) const
    {
        const QMap<QString, QByteArray> tree = a.tree();
        if (tree != b.tree() || tree.contains(gone))
            return false;
        for (const QByteArray &content : contents) {
            if (!tree.values().contains(content))
                return false;
        }
        return noticeGiven() && logged();
    }

    // The server's copy of the shared file.
    QString stored() const { return QDir(account.storage()).filePath(QStringLiteral("syncer/home/Docs/shared.txt")); }
    // A run the fault plan holds is waiting; release lets it go on.
    QString standInState() const { return QDir(account.storage()).filePath(QStringLiteral(".standin-state")); }
    // Once the held run's process id is in the file: the file appears
    // empty before the stand-in has written it.
    bool held() const { return readAll(standInState() + QStringLiteral("/held")).trimmed().toInt() > 0; }
    bool release() const
    {
        QFile file(standInState() + QStringLiteral("/release"));
        return file.open(QIODevice::WriteOnly);
    }

    std::string state() const
    {
        return ("A:\n" + describeTree(a.tree()) + "B:\n" + describeTree(b.tree()) + "A's trace:\n"
                + QString::fromUtf8(a.trace().right(4000)) + "B's trace:\n" + QString::fromUtf8(b.trace().right(4000))
                + "A's monitor: " + monitorA.received().join(QLatin1Char(',')) + "\nB's monitor: "
                + monitorB.received().join(QLatin1Char(',')))
            .toStdString();
    }

    SyncAccount account;
    SyncComputer a;
    SyncComputer b;
    MonitorPeer monitorA;
    MonitorPeer monitorB;
};

class SyncConflict : public ::testing::Test
{
protected:
    SyncConflict()
    {
        const quint32 seed = qEnvironmentVariableIsSet("SYNC_CONFLICT_SEED") ? quint32(qEnvironmentVariableIntValue("SYNC_CONFLICT_SEED"))
                                                                             : QRandomGenerator::global()->generate();
        random.seed(seed);
        RecordProperty("seed", std::to_string(seed));
        std::printf("SYNC_CONFLICT_SEED=%u\n", seed);
    }

    // Runs the case once per run, the offset kinds in turn: edit makes the
    // two edits of run n, whose contents must both be found afterwards, and
    // a folder of the name gone must not be there.
    void repeat(const std::function<void(ConflictRun &, EditOffset, int)> &edit, const std::function<QList<QByteArray>(int)> &contents,
                const QString &gone = QString())
    {
        for (int n = 1; n <= conflictRuns(); ++n) {
            const EditOffset offset = EditOffset((n - 1) % 3);
            SCOPED_TRACE(QStringLiteral("run %1, second edit %2").arg(n).arg(QLatin1String(offsetName(offset))).toStdString());
            ConflictRun run;
            ASSERT_TRUE(run.startWith({{QStringLiteral("Docs/shared.txt"), "the first text"}})) << run.state();
            // Neither computer hears of the other's change until both are
            // made: an edit made after its computer fetched the other one is
            // a later edit, not one made at once, and under load a fetch can
            // come inside any offset. Uploads still go while listings fail.
            run.account.setFaultPlan(R"([{"op": "sync-listing", "error": "refused", "times": 1000000}])");
            ASSERT_NO_FATAL_FAILURE(edit(run, offset, n));
            run.account.setFaultPlan("[]");
            const QList<QByteArray> expected = contents(n);
            EXPECT_TRUE(waitFor([&] { return run.settled(expected, gone); }, kConflictSyncMs)) << run.state();
        }
    }

    QRandomGenerator random;
};

TEST_F(SyncConflict, EditsOfDifferentSizesBothStayInSight)
{
    repeat(
        [&](ConflictRun &r, EditOffset offset, int n) {
            const QByteArray before = r.a.trace();
            r.a.write(QStringLiteral("Docs/shared.txt"), conflictEdit("A", n, 40));
            ConflictRun::waitForTheOffset(offset, random, r.a, before);
            r.b.write(QStringLiteral("Docs/shared.txt"), conflictEdit("B", n, 90));
        },
        [](int n) { return QList<QByteArray>{conflictEdit("A", n, 40), conflictEdit("B", n, 90)}; });
}

TEST_F(SyncConflict, EditsOfOneSizeInOneSecondBothStayInSight)
{
    repeat(
        [&](ConflictRun &r, EditOffset offset, int n) {
            const qint64 second = QDateTime::currentSecsSinceEpoch();
            const QByteArray before = r.a.trace();
            r.a.write(QStringLiteral("Docs/shared.txt"), conflictEdit("A", n, 64));
            ASSERT_NO_FATAL_FAILURE(setSecond(r.a.path(QStringLiteral("Docs/shared.txt")), second, 100));
            ConflictRun::waitForTheOffset(offset, random, r.a, before);
            r.b.write(QStringLiteral("Docs/shared.txt"), conflictEdit("B", n, 64));
            ASSERT_NO_FATAL_FAILURE(setSecond(r.b.path(QStringLiteral("Docs/shared.txt")), second, 900000));
        },
        [](int n) { return QList<QByteArray>{conflictEdit("A", n, 64), conflictEdit("B", n, 64)}; });
}

// A renames the folder, B edits the file in it under the old name, and A
// then edits the file under the new name: both edits end in the renamed
// folder, and no folder of the old name comes back.
TEST_F(SyncConflict, AnEditInsideAFolderRenamedOnTheOtherComputerFollowsTheRename)
{
    repeat(
        [&](ConflictRun &r, EditOffset offset, int n) {
            ASSERT_TRUE(QDir().rename(r.a.path(QStringLiteral("Docs")), r.a.path(QStringLiteral("Papers"))));
            const QByteArray before = r.b.trace();
            r.b.write(QStringLiteral("Docs/shared.txt"), conflictEdit("B", n, 70));
            ConflictRun::waitForTheOffset(offset, random, r.b, before);
            r.a.write(QStringLiteral("Papers/shared.txt"), conflictEdit("A", n, 30));
        },
        [](int n) { return QList<QByteArray>{conflictEdit("A", n, 30), conflictEdit("B", n, 70)}; }, QStringLiteral("Docs/"));
}

// A's upload lands on B's edit, which A never listed (listings fail), and
// A is stopped before it could fetch B's copy from the server's versions:
// at its next start it still brings B's copy back beside its own.
TEST_F(SyncConflict, AStopBetweenAnUploadAndTheFetchOfTheCopyItReplacedLosesNothing)
{
    ConflictRun r;
    ASSERT_TRUE(r.startWith({{QStringLiteral("Docs/shared.txt"), "the first text"}})) << r.state();
    r.account.setFaultPlan(R"([{"op": "sync-listing", "error": "refused", "times": 1000000},
                               {"op": "restore", "error": "refused", "times": 1000000}])");
    const QString stored = QDir(r.account.storage()).filePath(QStringLiteral("syncer/home/Docs/shared.txt"));
    r.b.write(QStringLiteral("Docs/shared.txt"), "edited on B");
    ASSERT_TRUE(waitFor([&] { return readAll(stored) == "edited on B"; }, kConflictSyncMs)) << r.state();
    r.a.write(QStringLiteral("Docs/shared.txt"), "edited on A, unaware of B");
    // The pass that found the replaced copy ended (its fetch failed) once
    // the next pass's listing has failed.
    ASSERT_TRUE(waitFor([&] {
        const QByteArray trace = r.a.trace();
        const qsizetype found = trace.indexOf("which this computer had not seen");
        return found >= 0 && trace.indexOf("Listing error", found) >= 0;
    }, kConflictSyncMs)) << r.state();
    r.a.kill();
    r.account.setFaultPlan("[]");
    r.a.start();
    EXPECT_TRUE(waitFor([&] { return r.settled({"edited on A, unaware of B", "edited on B"}, QString()); },
                        kConflictSyncMs))
        << r.state();
}

// A's engine is stopped once it synced the file (sent it, or fetched B's
// copy), B's edit goes up while A is stopped, and A's edit goes up after its
// restart before A could list B's (listings fail). The version A last saw
// is kept in its database: A finds that its upload replaced a version it
// never saw and brings B's copy back beside its own.
TEST_F(SyncConflict, AnEditSentAfterARestartOverACopyItsComputerNeverSawKeepsThatCopy)
{
    for (const bool fetchedByA : {false, true}) {
        SCOPED_TRACE(fetchedByA ? "A fetched the first copy" : "A sent the first copy");
        ConflictRun r;
        ASSERT_TRUE(r.startWith({{QStringLiteral("Docs/shared.txt"), "the first text"}}, fetchedByA)) << r.state();
        // The stop comes once A's file list holds the server's version of
        // the copy, which the case is about, not only once its row is in sync.
        ASSERT_TRUE(waitFor([&] {
            return !r.a.databaseRows(QStringLiteral("FILE_TABLE"), QStringLiteral("FILE_VER"))
                        .value(QStringLiteral("/Docs/shared.txt")).isEmpty();
        }, kConflictSyncMs)) << r.state();
        r.a.kill();
        r.account.setFaultPlan(R"([{"op": "sync-listing", "error": "refused", "times": 1000000}])");
        r.b.write(QStringLiteral("Docs/shared.txt"), "edited on B");
        ASSERT_TRUE(waitFor([&] { return readAll(r.stored()) == "edited on B"; }, kConflictSyncMs)) << r.state();
        r.a.start();
        r.a.write(QStringLiteral("Docs/shared.txt"), "edited on A after its restart");
        ASSERT_TRUE(waitFor([&] { return r.a.trace().contains("which this computer had not seen"); }, kConflictSyncMs))
            << r.state();
        r.account.setFaultPlan("[]");
        EXPECT_TRUE(waitFor([&] { return r.settled({"edited on A after its restart", "edited on B"}, QString()); },
                            kConflictSyncMs))
            << r.state();
    }
}

// B deletes a file, or the folder that holds it, and A's edit of the file,
// which B never saw, reaches the server at the moment force makes it. The
// server deletes by path: sent over the edit, B's deletion would take it to
// the account's trash. The edit stays, on both computers and on the server;
// the rest of a deleted folder goes.
void expectTheEditOutlivesTheDeletion(const std::function<void(ConflictRun &, const QString &)> &force)
{
    for (const QString &deleted : {QStringLiteral("Docs/shared.txt"), QStringLiteral("Docs")}) {
        SCOPED_TRACE(deleted.toStdString());
        ConflictRun r;
        ASSERT_TRUE(r.startWith({{QStringLiteral("Docs/shared.txt"), "the first text"}, {QStringLiteral("Docs/other.txt"), "other"}}))
            << r.state();
        ASSERT_NO_FATAL_FAILURE(force(r, deleted));
        r.account.setFaultPlan("[]");
        const bool folderDeleted = deleted == QLatin1String("Docs");
        EXPECT_TRUE(waitFor([&] {
            const QMap<QString, QByteArray> tree = r.a.tree();
            return tree.value(QStringLiteral("Docs/shared.txt")) == "edited on A"
                && tree.contains(QStringLiteral("Docs/other.txt")) != folderDeleted && tree == r.b.tree();
        }, kConflictSyncMs)) << r.state();
        EXPECT_EQ(readAll(r.stored()).toStdString(), "edited on A");
    }
}

void removeOnB(ConflictRun &r, const QString &deleted)
{
    const QString local = r.b.path(deleted);
    ASSERT_TRUE(QFileInfo(local).isDir() ? QDir(local).removeRecursively() : QFile::remove(local));
}

// The edit has landed once A's engine is told that the server recorded it:
// the stored copy is in place a moment before the server's record of it,
// and a look at the server in between would not see it yet.
void editOnA(ConflictRun &r)
{
    const qsizetype before = r.a.trace().size();
    r.a.write(QStringLiteral("Docs/shared.txt"), "edited on A");
    ASSERT_TRUE(waitFor([&] { return r.a.trace().mid(before).contains("/Docs/shared.txt is version"); }, kConflictSyncMs))
        << r.state();
    ASSERT_EQ(readAll(r.stored()), "edited on A");
}

// A renames the folder; B, unaware, edits the file under the old name, which
// puts it back on the server there until B hears of the rename and follows
// it. A's fetch of that copy fails until then: the folder of the old name A
// made to hold it does not stay behind, alone on A.
TEST_F(SyncConflict, AFolderMadeForAFetchThatFoundNothingDoesNotStay)
{
    ConflictRun r;
    ASSERT_TRUE(r.startWith({{QStringLiteral("Docs/shared.txt"), "the first text"}})) << r.state();
    r.account.setFaultPlan(R"([{"op": "sync-listing", "error": "refused", "times": 1000000},
                               {"op": "restore", "error": "refused", "times": 1000000}])");
    ASSERT_TRUE(QDir().rename(r.a.path(QStringLiteral("Docs")), r.a.path(QStringLiteral("Papers"))));
    const QString renamed = QDir(r.account.storage()).filePath(QStringLiteral("syncer/home/Papers/shared.txt"));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(renamed); }, kConflictSyncMs)) << r.state();
    r.b.write(QStringLiteral("Docs/shared.txt"), "edited on B");
    ASSERT_TRUE(waitFor([&] { return r.b.trace().contains("The upload of /Docs/shared.txt found it gone from the server"); },
                        kConflictSyncMs))
        << r.state();
    // A lists B's copy under the old name and cannot fetch it; B hears of the
    // rename and follows it.
    const qsizetype before = r.a.trace().size();
    r.account.setFaultPlan(R"([{"op": "restore", "error": "refused", "times": 1000000}])");
    ASSERT_TRUE(waitFor([&] { return r.a.trace().mid(before).contains("Sync down ended"); }, kConflictSyncMs)) << r.state();
    ASSERT_TRUE(waitFor([&] { return !r.b.tree().contains(QStringLiteral("Docs/")); }, kConflictSyncMs)) << r.state();
    r.account.setFaultPlan("[]");
    EXPECT_TRUE(waitFor([&] {
        const QMap<QString, QByteArray> tree = r.a.tree();
        return !tree.contains(QStringLiteral("Docs/")) && tree == r.b.tree()
            && tree.value(QStringLiteral("Papers/shared.txt")) == "edited on B";
    }, kConflictSyncMs)) << r.state();
}

// B's deletion fails until A's edit is on the server.
TEST_F(SyncConflict, ADeletionNeverTakesAnEditItsComputerNeverSaw)
{
    expectTheEditOutlivesTheDeletion([](ConflictRun &r, const QString &deleted) {
        r.account.setFaultPlan(R"([{"op": "delete", "error": "refused", "times": 1000000}])");
        ASSERT_NO_FATAL_FAILURE(removeOnB(r, deleted));
        ASSERT_TRUE(waitFor([&] { return r.b.trace().contains("Delete failed, kept for the next pass"); }, kConflictSyncMs))
            << r.state();
        ASSERT_NO_FATAL_FAILURE(editOnA(r));
        // B's next listing shows the edit and B drops its deletion.
        EXPECT_TRUE(waitFor([&] { return r.b.trace().contains("The deletion of /" + deleted.toUtf8() + " is not sent"); },
                            kConflictSyncMs))
            << r.state();
    });
}

// B's pass has listed the server, and only then, before B's deletion goes,
// A's edit lands. B looks at the server once more right before it deletes,
// finds the copy it never saw and keeps it.
TEST_F(SyncConflict, AnEditLandingBetweenTheListingAndTheDeletionOfItsPassIsKept)
{
    expectTheEditOutlivesTheDeletion([](ConflictRun &r, const QString &deleted) {
        // Both rest, so that the held listing below is B's.
        const QByteArray paused = "Sync is paused: nothing is transferred";
        r.monitorA.send(502);
        r.monitorB.send(502);
        ASSERT_TRUE(waitFor([&] { return r.a.trace().contains(paused) && r.b.trace().contains(paused); }, kConflictSyncMs))
            << r.state();
        ASSERT_NO_FATAL_FAILURE(removeOnB(r, deleted));
        // B's deletion is queued for its next pass.
        ASSERT_TRUE(waitFor([&] {
            QDirIterator it(r.b.supportFile(QString()), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                if (it.next().endsWith(QLatin1String("_delete")))
                    return true;
            }
            return false;
        }, kConflictSyncMs)) << r.state();
        r.account.setFaultPlan(R"([{"op": "sync-listing", "hold": true}])");
        r.monitorB.send(503);
        ASSERT_TRUE(waitFor([&] { return r.held(); }, kConflictSyncMs)) << r.state();
        // B's listing has its answer; A's edit lands after it.
        r.monitorA.send(503);
        ASSERT_NO_FATAL_FAILURE(editOnA(r));
        ASSERT_TRUE(r.release());
        EXPECT_TRUE(waitFor([&] { return r.b.trace().contains("just before its deletion: the copy is kept"); }, kConflictSyncMs))
            << r.state();
    });
}

// Narrower still: B's look before its deletion has run, and A's edit lands
// while B's deletion run is on its way, so the deletion takes it to the
// trash by its path. B lists once more after deleting, finds a copy it
// never saw among what went, and puts it back.
TEST_F(SyncConflict, AnEditTakenByADeletionRunUnderWayIsPutBack)
{
    expectTheEditOutlivesTheDeletion([](ConflictRun &r, const QString &deleted) {
        r.account.setFaultPlan(R"([{"op": "delete", "hold": true}])");
        ASSERT_NO_FATAL_FAILURE(removeOnB(r, deleted));
        ASSERT_TRUE(waitFor([&] { return r.held(); }, kConflictSyncMs)) << r.state();
        ASSERT_NO_FATAL_FAILURE(editOnA(r));
        ASSERT_TRUE(r.release());
        EXPECT_TRUE(waitFor([&] { return r.b.trace().contains("as it was deleted here: put back from the trash"); }, kConflictSyncMs))
            << r.state();
    });
}

// B deletes a folder while A renames a file in it, before B's deletion
// reaches the server. A rename is no edit: the folder goes, renamed file
// and all. A file renamed and then edited is an edit B never saw: it stays
// on both computers, and the rest of the folder goes.
TEST_F(SyncConflict, AFileRenamedElsewhereInAFolderDeletedHereGoesWithItUnlessEdited)
{
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "renamed and edited" : "renamed");
        ConflictRun r;
        ASSERT_TRUE(r.startWith({{QStringLiteral("Docs/shared.txt"), "the first text"}, {QStringLiteral("Docs/other.txt"), "other"}}))
            << r.state();
        r.account.setFaultPlan(R"([{"op": "delete", "error": "refused", "times": 1000000}])");
        ASSERT_TRUE(QDir(r.b.path(QStringLiteral("Docs"))).removeRecursively());
        ASSERT_TRUE(waitFor([&] { return r.b.trace().contains("Delete failed, kept for the next pass"); }, kConflictSyncMs))
            << r.state();
        ASSERT_TRUE(QFile::rename(r.a.path(QStringLiteral("Docs/shared.txt")), r.a.path(QStringLiteral("Docs/renamed.txt"))));
        const QString renamedPath = QStringLiteral("/Docs/renamed.txt");
        qint64 row = 0;
        ASSERT_TRUE(waitFor([&] { return (row = r.account.lastIndexRow(renamedPath, QStringLiteral("rename"))) > 0; }, kConflictSyncMs))
            << r.state();
        if (edited) {
            r.a.write(QStringLiteral("Docs/renamed.txt"), "renamed and edited on A");
            ASSERT_TRUE(waitFor([&] { return (row = r.account.lastIndexRow(renamedPath, QStringLiteral("upload"))) > 0; }, kConflictSyncMs))
                << r.state();
        }
        // B has listed the change, and then lets its deletion go.
        ASSERT_TRUE(waitFor([&] { return readAll(r.b.supportFile(QStringLiteral("syncer/indexFile.txt"))).trimmed().toLongLong() >= row; },
                            kConflictSyncMs))
            << r.state();
        r.account.setFaultPlan("[]");
        const QMap<QString, QByteArray> expected = edited
            ? QMap<QString, QByteArray>{{QStringLiteral("Docs/"), QByteArray()}, {QStringLiteral("Docs/renamed.txt"), "renamed and edited on A"}}
            : QMap<QString, QByteArray>();
        EXPECT_TRUE(waitFor([&] { return r.a.tree() == expected && r.b.tree() == expected; }, kConflictSyncMs)) << r.state();
        EXPECT_EQ(QFileInfo::exists(QDir(r.account.storage()).filePath(QStringLiteral("syncer/home/Docs/renamed.txt"))), edited)
            << r.state();
    }
}

// A's upload run of two edited files has stored the first on the server
// when A is killed: the run's result never reached A. At its next start A
// lists the server's copy as one it never saw, over a file changed since
// its last sync; the content is its own, and no conflict copy appears.
TEST_F(SyncConflict, AnUploadWhoseResultAKillTookAwayIsNoConflictAtTheNextStart)
{
    // Whether A's restart lists the server before its walk has marked the
    // files again varies: each run is a fresh try.
    for (int n = 1; n <= conflictRuns(); ++n) {
        SCOPED_TRACE(n);
        ConflictRun r;
        // The upload set is shared out between the two engines by its bytes:
        // a third file as large as the other two together takes engine two,
        // so both small edits go in one run of engine one, held before its
        // second file.
        const QByteArray large(30, 'L');
        ASSERT_TRUE(r.startWith({{QStringLiteral("Docs/one.txt"), "the first one"},
                                 {QStringLiteral("Docs/two.txt"), "the first two"},
                                 {QStringLiteral("Docs/large.txt"), large}}))
            << r.state();
        r.monitorA.send(502);
        ASSERT_TRUE(waitFor([&] { return r.a.trace().contains("Sync is paused: nothing is transferred"); }, kConflictSyncMs))
            << r.state();
        r.account.setFaultPlan(R"([{"op": "upload", "file": 2, "hold": true}])");
        r.a.write(QStringLiteral("Docs/one.txt"), "one edited on A");
        r.a.write(QStringLiteral("Docs/two.txt"), "two edited on A");
        r.a.write(QStringLiteral("Docs/large.txt"), QByteArray(30, 'E'));
        ASSERT_TRUE(waitFor([&] {
            const QMap<QString, QString> rows = r.a.databaseRows();
            return rows.value(QStringLiteral("/Docs/one.txt")) == QLatin1String("0")
                && rows.value(QStringLiteral("/Docs/two.txt")) == QLatin1String("0")
                && rows.value(QStringLiteral("/Docs/large.txt")) == QLatin1String("0");
        }, kConflictSyncMs)) << r.state();
        r.monitorA.send(503);
        ASSERT_TRUE(waitFor([&] { return r.held(); }, kConflictSyncMs)) << r.state();
        r.a.kill();
        // The held tool was the engine's child: it goes with it, as it would
        // with a machine that stopped.
        const pid_t tool = pid_t(readAll(r.standInState() + QStringLiteral("/held")).trimmed().toInt());
        ASSERT_GT(tool, 0);
        ::kill(tool, SIGKILL);
        r.account.setFaultPlan("[]");
        r.a.start();
        const QMap<QString, QByteArray> expected{{QStringLiteral("Docs/"), QByteArray()},
                                                 {QStringLiteral("Docs/large.txt"), QByteArray(30, 'E')},
                                                 {QStringLiteral("Docs/one.txt"), "one edited on A"},
                                                 {QStringLiteral("Docs/two.txt"), "two edited on A"}};
        EXPECT_TRUE(waitFor([&] { return r.a.tree() == expected && r.b.tree() == expected; }, kConflictSyncMs)) << r.state();
    }
}

} // namespace
