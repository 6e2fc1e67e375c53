// The download run of a pass: what it does with each wanted file before the
// tool runs, what the user hears of the files that came, and what a run
// that did not bring everything leaves behind. A shell script stands in for
// the storage tool; the cycle the run reports to is a recorder.
#include "KavoraSync/Engine/SyncDownloadRun.h"

#include "KavoraSync/Database/SyncContentSeals.h"
#include "KavoraSync/Engine/ExcludedFilesCollections.h"
#include "KavoraSync/Engine/SyncFetchLedger.h"
#include "KavoraSync/Engine/SyncListingSummary.h"
#include "KavoraSync/Engine/SyncLocalLedger.h"
#include "KavoraSync/Engine/SyncServerMemory.h"
#include "KavoraSync/Engine/SyncSessionLog.h"
#include "KavoraSync/Engine/SyncTransferProgress.h"
#include "Platform/BeneathFolder.h"
#include "tests/KavoraSync/Engine/SyncRunTestSupport.h"
#include "tests/Support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// The listed copies' time, which the stand-in tool gives the files it writes.
constexpr qint64 kListedSeconds = 1767323045; // 2026-01-02 03:04:05 UTC
const QString kListedTime = QStringLiteral("2026-01-02 03:04:05");

QVariantMap listed(const QString &name, qint64 size, const QString &checksum = QString())
{
    QVariantMap item{{QStringLiteral("fname"), name},
                     {QStringLiteral("size"), size},
                     {QStringLiteral("mod_time"), kListedTime},
                     {QStringLiteral("file_ver"), 2},
                     {QStringLiteral("ref_id"), QStringLiteral("ref") + name}};
    if (!checksum.isEmpty())
        item.insert(QStringLiteral("chksum"), checksum);
    return item;
}

class DownloadRecorder : public QuietRunCycle<SyncDownloadRun::Cycle>
{
public:
    bool locallyChanged(const QString &relativePath, const SyncFileRecord &) override { return edited.contains(relativePath); }
    QString moveToCacheWithoutDate(const QString &relativePath) override
    {
        setAside.append(relativePath);
        return setAsideFails ? QString() : QStringLiteral("/cache") + relativePath;
    }
    QString placeConflictCopy(const QString &relativePath, const QString &source, bool keepSource) override
    {
        conflictCopies.append(relativePath + QLatin1Char('<') + source + (keepSource ? " kept" : " moved"));
        return relativePath + QStringLiteral(" (conflict)");
    }
    bool makeServerFolder(const QString &relativeFolder) override
    {
        madeFolders.append(relativeFolder);
        return QDir().mkpath(root + relativeFolder);
    }
    void removeEmptiedFolders(const QString &relativeFolder) override { emptiedFolders.append(relativeFolder); }
    QStringList cacheEntries() const override { return {}; }
    bool moveFromCache(const QString &, const QVariantMap &, const QStringList &) override { return false; }
    void noteServerContent(const QString &relativePath, const SyncFileRecord &, const QVariantMap &, const QString &) override
    {
        inSync.append(relativePath);
    }
    void writeSyncedRows() override {}
    void sendLocalDeletion(const QString &relativePath) override { deletionsSent.append(relativePath); }
    QStringList syncedRowsBelow(const QString &relativeFolder) override { return rowsBelow(syncedRows, relativeFolder); }
    void handleFileChange(const QString &fullPath, const SyncFileRecord *) override { changed.append(fullPath.mid(root.size())); }
    void deleteHalfRestoredFiles(const QStringList &folders, bool) override { halfWrittenLookedFor += folders; }
    QHash<QString, QString> checksumsOf(const QStringList &fullPaths) override
    {
        QHash<QString, QString> sums;
        for (const QString &path : fullPaths)
            sums.insert(path.mid(root.size()), checksums.value(path.mid(root.size())));
        return sums;
    }
    void reportTransferEnd(const StovaBackupManager &, StovaBackupManager::Outcome outcome) override { ends.append(outcome); }
    void showNotice(const QString &notice) override { notices.append(notice); }

    QString root;
    QStringList syncedRows;
    QSet<QString> edited;
    bool setAsideFails = false;
    QHash<QString, QString> checksums; // what the tool's checksum of a local file gives
    QStringList setAside, conflictCopies, madeFolders, emptiedFolders, inSync, deletionsSent, changed, halfWrittenLookedFor,
        notices;
    QList<StovaBackupManager::Outcome> ends;
};

// Hands the runner's reports of fetched files to the run, as the cycle does.
class DownloadForwarder : public StovaBackupRestoreHandlerProtocol
{
public:
    explicit DownloadForwarder(SyncDownloadRun &run) : mRun(run) {}
    void operationDidReceiveData(const QString &relativePath, const QString &, const QString &refId, bool inSync) override
    {
        mRun.fileFetched(relativePath, refId, inSync);
    }

private:
    SyncDownloadRun &mRun;
};

class DownloadRun : public ::testing::Test
{
public:
    // The cases' set-ups reach the fixture's folders and recorder.
    DownloadRun() : tree(root())
    {
        QDir().mkpath(root());
        cycle.root = root();
        fetchLedger.setFile(dir.filePath(QStringLiteral("support/under-way.json")));
        sessionLog.setFolders(dir.filePath(QStringLiteral("logs")), dir.filePath(QStringLiteral("xml")));
        useTool(run, forwarder);
    }

    // A run's tool is the stand-in below, on the fixture's folders.
    void useTool(SyncDownloadRun &downloads, DownloadForwarder &delegate)
    {
        StovaBackupManager &runner = downloads.runner();
        runner.setExecutorPath(dir.filePath(QStringLiteral("tool.sh")));
        runner.setApplicationSupportFolder(dir.filePath(QStringLiteral("support")));
        runner.setBackupSourceFolder(root());
        runner.setDelegate(&delegate);
        runner.setRetryDelayMs(60000);
    }
    // A run of the fixture's records and tool with a wait of its own
    // between failed runs of a set.
    struct PacedRun
    {
        PacedRun(DownloadRun &fixture, qint64 waitMs)
            : run{fixture.cycle,
                  {fixture.ledger, fixture.seals, fixture.serverMemory, fixture.fetchLedger, fixture.excluded, fixture.tree,
                   fixture.sessionLog, fixture.summary, fixture.progress},
                  fixture.root(), waitMs}
        {
            fixture.useTool(run, forwarder);
        }
        SyncDownloadRun run;
        DownloadForwarder forwarder{run};
    };

    QString root() const { return dir.filePath(QStringLiteral("sync")); }

    // The stand-in tool keeps the list it was given; when it writes, each
    // file of the list gets the given bytes and the listed time (its folder
    // made where it is missing), and the tool reports it done. What the user
    // does while the tool runs comes first, as shell.
    void tool(bool writes, const QString &meanwhile = QString())
    {
        TestFiles::writeScript(dir.filePath(QStringLiteral("tool.sh")),
                               QStringLiteral(
                         "for arg in \"$@\"; do case \"$arg\" in --o=*) output=\"${arg#--o=}\";; "
                         "--files-from=*) list=\"${arg#--files-from=}\";; esac; done\n"
                         "listed=$(cat \"$list\"); printf '%s\\n' \"$listed\" >> '%1'\n"
                         "%3\n%2\n")
                         .arg(dir.filePath(QStringLiteral("asked")),
                              writes ? QStringLiteral(
                                           "while IFS= read -r f || [ -n \"$f\" ]; do mkdir -p \"$(dirname '%1'\"$f\")\"; "
                                           "printf '1234' > '%1'\"$f\"; "
                                           "touch -d @%2 '%1'\"$f\"; printf '<item offset=\"4\" size=\"4\" tottrf_sz=\"4\" "
                                           "tot_sz=\"4\" cum_size=\"0\" per=\"100\" rate_trf=\"1.00kB/s\" remain_time=\"0\" "
                                           "trf_type=\"FULL\" fname=\"%s\" file_ver=\"2\"/>\\n' \"$f\" >> \"$output\"; "
                                           "done < \"$list\"")
                                           .arg(root())
                                           .arg(kListedSeconds)
                                     : QStringLiteral("exit 0"),
                              meanwhile)
                                   .toUtf8());
    }
    // The files the tool was asked for, in all its runs.
    QSet<QString> asked() const
    {
        QFile file(dir.filePath(QStringLiteral("asked")));
        QSet<QString> paths;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (!line.isEmpty())
                    paths.insert(QString::fromUtf8(line));
            }
        }
        return paths;
    }
    void write(const QString &relativePath, const QByteArray &bytes) { TestFiles::write(root() + relativePath, bytes); }

    QTemporaryDir dir;
    DownloadRecorder cycle;
    SyncLocalLedger ledger;
    SyncContentSeals seals;
    SyncServerMemory serverMemory;
    SyncFetchLedger fetchLedger;
    ExcludedFilesCollections excluded;
    BeneathFolder tree;
    SyncSessionLog sessionLog;
    SyncListingSummary summary;
    SyncTransferProgress progress;
    // The cases run one failed set after another: no wait between them.
    SyncDownloadRun run{cycle, {ledger, seals, serverMemory, fetchLedger, excluded, tree, sessionLog, summary, progress}, root(), 0};
    DownloadForwarder forwarder{run};
};

// What meets a wanted file here decides whether the tool is asked for it,
// and whether the listing counts as all here afterwards.
TEST_F(DownloadRun, WhatLiesAtAWantedPathDecidesItsFetch)
{
    const struct
    {
        const char *row;
        QString path;
        std::function<void(DownloadRun &)> here;
        bool fetched;
        bool allHere; // with a tool that writes nothing, no fetched file is here
        QStringList setAside;
        QStringList conflictCopies;
        QStringList inSync;
    } cases[] = {
        {"nothing here", QStringLiteral("/a.txt"), [](DownloadRun &) {}, true, false, {}, {}, {}},
        {"an unchanged older copy", QStringLiteral("/a.txt"), [](DownloadRun &t) { t.write(QStringLiteral("/a.txt"), "old"); }, true, false, {}, {}, {}},
        {"an edit made here, set aside and kept beside", QStringLiteral("/a.txt"),
         [](DownloadRun &t) {
             t.write(QStringLiteral("/a.txt"), "mine");
             t.cycle.edited.insert(QStringLiteral("/a.txt"));
         },
         true, false, {QStringLiteral("/a.txt")}, {QStringLiteral("/a.txt</cache/a.txt kept")}, {}},
        {"an edit that cannot be set aside waits", QStringLiteral("/a.txt"),
         [](DownloadRun &t) {
             t.write(QStringLiteral("/a.txt"), "mine");
             t.cycle.edited.insert(QStringLiteral("/a.txt"));
             t.cycle.setAsideFails = true;
         },
         false, false, {QStringLiteral("/a.txt")}, {}, {}},
        {"a folder in the way", QStringLiteral("/a.txt"), [](DownloadRun &t) { QDir().mkpath(t.root() + QStringLiteral("/a.txt")); }, false, false, {}, {}, {}},
        {"a link on the way", QStringLiteral("/linked/a.txt"),
         [](DownloadRun &t) {
             QDir().mkpath(t.dir.filePath(QStringLiteral("elsewhere")));
             QFile::link(t.dir.filePath(QStringLiteral("elsewhere")), t.root() + QStringLiteral("/linked"));
         },
         false, true, {}, {}, {}},
        {"the listed content already here, by its checksum", QStringLiteral("/a.txt"),
         [](DownloadRun &t) {
             t.write(QStringLiteral("/a.txt"), "1234");
             t.cycle.checksums.insert(QStringLiteral("/a.txt"), QStringLiteral("sum"));
         },
         false, true, {}, {}, {QStringLiteral("/a.txt")}},
        {"the same size under another checksum", QStringLiteral("/a.txt"),
         [](DownloadRun &t) {
             t.write(QStringLiteral("/a.txt"), "4321");
             t.cycle.checksums.insert(QStringLiteral("/a.txt"), QStringLiteral("other"));
         },
         true, false, {}, {}, {}},
    };
    for (const auto &c : cases) {
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
        QFile::remove(dir.filePath(QStringLiteral("asked")));
        cycle = DownloadRecorder();
        cycle.root = root();
        c.here(*this);
        tool(false);
        const QString &path = c.path;
        run.listingStarted();
        run.want(path, listed(path, 4, QStringLiteral("sum")));
        EXPECT_EQ(run.run(), c.allHere) << c.row;
        EXPECT_EQ(asked().contains(path), c.fetched) << c.row;
        EXPECT_EQ(cycle.setAside, c.setAside) << c.row;
        EXPECT_EQ(cycle.conflictCopies, c.conflictCopies) << c.row;
        EXPECT_EQ(cycle.inSync, c.inSync) << c.row;
        EXPECT_FALSE(run.hasWanted()) << c.row;
        // The link's target never got a file.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("elsewhere/a.txt")))) << c.row;
    }
}

// The ways of a run's files are looked at once a folder: a link in the place
// of one file of a folder keeps that file alone from the tool, and every
// file below a linked folder stays away, not only the first of them.
TEST_F(DownloadRun, ALinkOnTheWayOfSomeFilesOfAFolderKeepsOnlyThoseFromTheTool)
{
    QDir().mkpath(dir.filePath(QStringLiteral("elsewhere")));
    QDir().mkpath(root() + QStringLiteral("/plain"));
    write(QStringLiteral("/plain/here.txt"), "old");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere/target.txt")), root() + QStringLiteral("/plain/link.txt")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), root() + QStringLiteral("/linked")));
    tool(false);
    const QStringList wanted = {QStringLiteral("/plain/here.txt"), QStringLiteral("/plain/link.txt"), QStringLiteral("/plain/new.txt"),
                                QStringLiteral("/linked/a.txt"),   QStringLiteral("/linked/b.txt"),   QStringLiteral("/top.txt")};
    run.listingStarted();
    for (const QString &path : wanted)
        run.want(path, listed(path, 4, QStringLiteral("sum")));
    run.run();
    EXPECT_EQ(asked(), (QSet<QString>{QStringLiteral("/plain/here.txt"), QStringLiteral("/plain/new.txt"), QStringLiteral("/top.txt")}));
}

// The files that came are in sync and the user hears of them: one by its
// name, as added or updated; more by their number.
TEST_F(DownloadRun, TheUserHearsWhatTheRunBrought)
{
    const struct
    {
        QStringList wanted;
        QStringList hereBefore;
        QString notice;
    } cases[] = {
        {{QStringLiteral("/new.txt")}, {}, QStringLiteral("N1034||new.txt||added::/new.txt")},
        {{QStringLiteral("/Docs/old.txt")}, {QStringLiteral("/Docs/old.txt")}, QStringLiteral("N1003||old.txt::/Docs/old.txt")},
        {{QStringLiteral("/a.txt"), QStringLiteral("/b.txt")}, {}, QStringLiteral("N1007||2||added")},
        {{QStringLiteral("/a.txt"), QStringLiteral("/b.txt")}, {QStringLiteral("/b.txt")}, QStringLiteral("N1007||2||updated")},
    };
    for (const auto &c : cases) {
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
        cycle = DownloadRecorder();
        cycle.root = root();
        for (const QString &rel : c.hereBefore)
            write(rel, "older content");
        tool(true);
        run.listingStarted();
        for (const QString &rel : c.wanted)
            run.want(rel, listed(rel, 4));
        EXPECT_TRUE(run.run()) << c.notice.toStdString();
        EXPECT_EQ(cycle.notices, QStringList{c.notice});
        QStringList inSync = cycle.inSync;
        inSync.sort();
        EXPECT_EQ(inSync, c.wanted);
        EXPECT_EQ(cycle.ends, QList<StovaBackupManager::Outcome>{StovaBackupManager::Outcome::Done});
        // The run leaves nothing of itself on disk for the next start.
        EXPECT_TRUE(fetchLedger.left().isEmpty());
    }
}

// The set of a run that failed waits, when asked again within the wait,
// before the tool is asked for it again, and after the repeat limit it
// stops; the same set after a run that brought it all (the file changed
// again on another computer) goes at once, and so does another set.
TEST_F(DownloadRun, TheSetOfAFailedRunWaitsAndStopsButASetAfterADoneRunGoesAtOnce)
{
    constexpr qint64 waitMs = 300;
    PacedRun pacedRun{*this, waitMs};
    SyncDownloadRun &paced = pacedRun.run;
    const QString a = QStringLiteral("/a.txt");
    // One listing's run of the set; whether the tool was asked for it.
    const auto listing = [&](const QStringList &set) {
        QFile::remove(dir.filePath(QStringLiteral("asked")));
        paced.listingStarted();
        for (const QString &rel : set) {
            QFile::remove(root() + rel);
            paced.want(rel, listed(rel, 4));
        }
        paced.run();
        return !asked().isEmpty();
    };
    const auto afterTheWait = [&] { QThread::msleep(waitMs + 50); };

    const struct
    {
        const char *row;
        bool toolWrites;
        QStringList set;
        std::function<void()> before;
        bool toolAsked;
        bool heldDue; // after the run, and after the wait
    } cases[] = {
        {"a first run that brings the file", true, {a}, [] {}, true, false},
        {"the same file changed again on another computer", true, {a}, [] {}, true, false},
        {"a first run that fails", false, {a}, [] {}, true, false},
        {"the same set at once", false, {a}, [] {}, false, true},
        {"another set at once", false, {QStringLiteral("/b.txt")}, [] {}, true, false},
        {"the first set at once, after another set ran", false, {a}, [] {}, true, false},
        {"the same set once the wait is over", false, {a}, afterTheWait, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        tool(c.toolWrites);
        c.before();
        EXPECT_EQ(listing(c.set), c.toolAsked);
        EXPECT_EQ(paced.heldSetMayGo(QDateTime::currentMSecsSinceEpoch() + waitMs + 1), c.heldDue);
        EXPECT_FALSE(paced.hasWanted());
    }

    // Failed runs in a row of one set: the first and ten repeats go, each
    // after its wait; the eleventh repeat stops until another set comes.
    QFile::remove(dir.filePath(QStringLiteral("asked")));
    tool(false);
    EXPECT_TRUE(listing({QStringLiteral("/c.txt")}));
    for (int repeat = 1; repeat <= SyncRunPacing::kRepeatLimit; ++repeat) {
        SCOPED_TRACE(repeat);
        afterTheWait();
        EXPECT_TRUE(listing({QStringLiteral("/c.txt")}));
    }
    afterTheWait();
    EXPECT_FALSE(listing({QStringLiteral("/c.txt")})) << "stopped after the repeat limit";
    EXPECT_FALSE(paced.heldSetMayGo(QDateTime::currentMSecsSinceEpoch() + waitMs + 1)) << "a stopped set asks for no listing";
    afterTheWait();
    EXPECT_FALSE(listing({QStringLiteral("/c.txt")})) << "still stopped";
    EXPECT_TRUE(listing({QStringLiteral("/c.txt"), QStringLiteral("/d.txt")})) << "another set goes";
    EXPECT_TRUE(listing({QStringLiteral("/c.txt")})) << "the first set again, after another ran";
}

// A set stopped after its repeats is not stopped for good: a newer version
// of its file on the server is another set and goes at once, and the same
// version tries once more when the back-off is over, so a cause that went
// away (the storage serves again) brings the file then.
TEST_F(DownloadRun, AStoppedSetGoesForANewerVersionAtOnceAndForTheSameOneAfterTheBackOff)
{
    constexpr qint64 waitMs = 20;
    PacedRun pacedRun{*this, waitMs};
    SyncDownloadRun &paced = pacedRun.run;
    const QString c = QStringLiteral("/c.txt");
    const auto listing = [&](const QVariantMap &item) {
        QFile::remove(dir.filePath(QStringLiteral("asked")));
        paced.listingStarted();
        paced.want(c, item);
        paced.run();
        return !asked().isEmpty();
    };
    // Listings of the item, each after the wait, until the tool is not
    // asked: how many runs went before the set stopped.
    const auto runsUntilStopped = [&](const QVariantMap &item) {
        int runs = 0;
        while (runs <= 2 * SyncRunPacing::kRepeatLimit) {
            QThread::msleep(waitMs + 5);
            if (!listing(item))
                break;
            ++runs;
        }
        return runs;
    };
    QVariantMap newer = listed(c, 4, QStringLiteral("another"));
    newer.insert(QStringLiteral("file_ver"), 3);

    tool(false);
    ASSERT_EQ(runsUntilStopped(listed(c, 4)), 1 + SyncRunPacing::kRepeatLimit) << "the first run and the limit's repeats";
    EXPECT_TRUE(listing(newer)) << "a newer version of the stopped file goes at once";
    ASSERT_EQ(runsUntilStopped(newer), SyncRunPacing::kRepeatLimit) << "the newer version's repeats";
    tool(true); // the storage serves again
    EXPECT_FALSE(listing(newer)) << "still within the back-off";
    EXPECT_FALSE(QFileInfo::exists(root() + c));
    const qint64 stoppedAt = QDateTime::currentMSecsSinceEpoch();
    EXPECT_FALSE(paced.heldSetMayGo(stoppedAt + waitMs + 1)) << "no listing asked for within the back-off";
    EXPECT_TRUE(paced.heldSetMayGo(stoppedAt + SyncRunPacing::kStopBackOff * waitMs)) << "a listing is asked for when it ends";
    QThread::msleep(SyncRunPacing::kStopBackOff * waitMs + 50);
    EXPECT_TRUE(listing(newer)) << "the back-off is over: one more try";
    EXPECT_EQ(TestFiles::read(root() + c), QByteArray("1234")) << "the file came once the cause went away";
}

// A run that did not bring a file: the folder made for it goes, half-written
// files are looked for where it would have landed, a file the user deleted
// meanwhile goes to the server as deleted, and the listing is not all here.
TEST_F(DownloadRun, ARunCutShortCleansUpAndSendsTheDeletionsMadeMeanwhile)
{
    tool(false);
    write(QStringLiteral("/kept.txt"), "still here");
    ledger.addGoneWhileRestoring(QStringLiteral("/gone.txt"));
    ledger.addGoneWhileRestoring(QStringLiteral("/kept.txt"));
    run.listingStarted();
    run.want(QStringLiteral("/New/deep/file.txt"), listed(QStringLiteral("/New/deep/file.txt"), 4));
    EXPECT_FALSE(run.run());
    EXPECT_EQ(cycle.madeFolders, QStringList{QStringLiteral("/New/deep")});
    EXPECT_EQ(cycle.emptiedFolders, QStringList{QStringLiteral("/New/deep")});
    EXPECT_EQ(cycle.halfWrittenLookedFor, QStringList{root() + QStringLiteral("/New/deep")});
    EXPECT_EQ(cycle.deletionsSent, QStringList{QStringLiteral("/gone.txt")});
    ASSERT_EQ(cycle.ends.size(), 1);
    EXPECT_NE(cycle.ends.first(), StovaBackupManager::Outcome::Done);
}

// A synced folder thrown away while a file in it comes down (moved out of
// the sync folder: its files get no notices of their own) waits for the run's
// end, and the tool makes the folder again for the file it writes. Its other
// synced files are gone all the same and go from the server; the file the run
// brought stays.
TEST_F(DownloadRun, AFolderThrownAwayWhileAFileInItComesDownLosesItsOtherFilesOnTheServer)
{
    cycle.syncedRows = {QStringLiteral("/d/x.txt"), QStringLiteral("/d/f.txt"), QStringLiteral("/d/sub/y.txt")};
    for (const QString &rel : std::as_const(cycle.syncedRows))
        write(rel, "synced");
    QDir().mkpath(dir.filePath(QStringLiteral("Trash")));
    tool(true, QStringLiteral("mv '%1/d' '%2/d'").arg(root(), dir.filePath(QStringLiteral("Trash"))));
    // What the notice of the move out leaves, as the watcher's rule has it
    // for a folder above a file being downloaded.
    ledger.addGoneWhileRestoring(QStringLiteral("/d"));
    run.listingStarted();
    run.want(QStringLiteral("/d/f.txt"), listed(QStringLiteral("/d/f.txt"), 4));
    EXPECT_TRUE(run.run());
    ASSERT_TRUE(QFileInfo::exists(root() + QStringLiteral("/d/f.txt")));
    ASSERT_FALSE(QFileInfo::exists(root() + QStringLiteral("/d/x.txt")));
    QStringList sent = cycle.deletionsSent;
    sent.sort();
    EXPECT_EQ(sent, (QStringList{QStringLiteral("/d/sub/y.txt"), QStringLiteral("/d/x.txt")}));
}

// The files a killed engine's run had put in place are taken back at the
// next start when they hold what was listed; an edit since is left to the
// walk, which sends it up.
TEST_F(DownloadRun, FetchesCutShortByAKillAreTakenBackWhenTheyHoldTheListedCopy)
{
    write(QStringLiteral("/landed.txt"), "1234");
    QFile landed(root() + QStringLiteral("/landed.txt"));
    ASSERT_TRUE(landed.open(QIODevice::ReadWrite));
    landed.setFileTime(QDateTime::fromSecsSinceEpoch(kListedSeconds), QFileDevice::FileModificationTime);
    landed.close();
    write(QStringLiteral("/edited.txt"), "edited after the fetch");
    write(QStringLiteral("/summed.txt"), "1234");
    cycle.checksums.insert(QStringLiteral("/summed.txt"), QStringLiteral("sum"));
    ASSERT_TRUE(fetchLedger.begin({{QStringLiteral("/landed.txt"), listed(QStringLiteral("/landed.txt"), 4)},
                                   {QStringLiteral("/edited.txt"), listed(QStringLiteral("/edited.txt"), 4)},
                                   {QStringLiteral("/summed.txt"), listed(QStringLiteral("/summed.txt"), 4, QStringLiteral("sum"))},
                                   {QStringLiteral("/missing.txt"), listed(QStringLiteral("/missing.txt"), 4)}}));
    run.takeBackFetchesCutShort();
    QStringList inSync = cycle.inSync;
    inSync.sort();
    EXPECT_EQ(inSync, (QStringList{QStringLiteral("/landed.txt"), QStringLiteral("/summed.txt")}));
    EXPECT_TRUE(fetchLedger.left().isEmpty());
}

// The list of downloads under way lies in the user's folder between two
// starts; the names in it are taken back only when the listing would have
// taken them. Each hostile name is planted beside a sound one, and where it
// can name a file, a file with the listed size and time lies there: taken
// back, it would be recorded in sync (and its content never sent up).
TEST_F(DownloadRun, APlantedListOfDownloadsGivesBackOnlyNamesTheListingWouldTake)
{
    const auto landed = [this](const QString &fullPath) {
        TestFiles::write(fullPath, "1234");
        QFile file(fullPath);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << fullPath.toStdString();
        file.setFileTime(QDateTime::fromSecsSinceEpoch(kListedSeconds), QFileDevice::FileModificationTime);
    };
    const struct
    {
        const char *row;
        QString name;
        QString lyingAt; // a file the name would reach, or none
    } cases[] = {
        {"a climb", QStringLiteral("/sub/../climbed.txt"), QStringLiteral("/climbed.txt")},
        {"a climb alone", QStringLiteral("/.."), QString()},
        {"absolute after its slash", QStringLiteral("//outside.txt"), QStringLiteral("/outside.txt")},
        {"no leading slash", QStringLiteral("beside.txt"), QStringLiteral("beside.txt")},
        {"a line break", QStringLiteral("/line\nbreak.txt"), QStringLiteral("/line\nbreak.txt")},
        {"a carriage return", QStringLiteral("/return\r.txt"), QStringLiteral("/return\r.txt")},
        {"an escape", QStringLiteral("/esc\x1b[2J.txt"), QStringLiteral("/esc\x1b[2J.txt")},
        {"NUL", QStringLiteral("/nul") + QChar(0) + QStringLiteral(".txt"), QString()},
        {"an overlong component", QStringLiteral("/") + QString(256, QLatin1Char('x')), QString()},
        {"an overlong path", QStringLiteral("/d").repeated(2100), QString()},
        {"the top alone", QStringLiteral("/"), QString()},
        {"a folder's form", QStringLiteral("/folder/"), QString()},
    };
    for (const auto &c : cases) {
        cycle.inSync.clear();
        landed(root() + QStringLiteral("/landed.txt"));
        if (!c.lyingAt.isEmpty())
            landed(root() + c.lyingAt); // as the run joins it to the folder
        QJsonObject planted;
        planted.insert(QStringLiteral("/landed.txt"), QJsonObject::fromVariantMap(listed(QStringLiteral("/landed.txt"), 4)));
        planted.insert(c.name, QJsonObject::fromVariantMap(listed(c.name, 4)));
        TestFiles::write(dir.filePath(QStringLiteral("support/under-way.json")), QJsonDocument(planted).toJson());

        run.takeBackFetchesCutShort();
        EXPECT_EQ(cycle.inSync, QStringList{QStringLiteral("/landed.txt")}) << c.row;
        EXPECT_TRUE(fetchLedger.left().isEmpty()) << c.row;
    }
}

} // namespace
