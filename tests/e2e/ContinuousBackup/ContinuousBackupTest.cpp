// Continuous backup all the way: the built daemon watches a profile's
// backup set through the kernel's file events and backs the changes up as
// continuous backups (start type 2) through the stand-in storage tool.
#include "Platform/ChildProcess.h"
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/FileDatabaseRows.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "Platform/PropertyList.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <csignal>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Changes real files in a backup set and judges the running daemon only by what it leaves outside:
// its traces, the storage folder, the account's file database and the change journal. Set-up
// prepares a signed-in account and five small files but does not start the daemon, so a test can
// still alter preferences, faults or the kind of account before it calls a start helper. The
// daemon works on its own time, so tests poll with waitFor, and they check that something did not
// happen only after a later event or a quiet daemon shows the moment has passed. Helpers with
// fatal assertions or skips leave only themselves, so a caller that must stop too wraps them in
// ASSERT_NO_FATAL_FAILURE and asks IsSkipped().
class ContinuousBackup : public DaemonRoadFixture
{
protected:
    // Short enough that a collected change is taken up well inside the waits of 30 and 60 seconds;
    // the test that kills the daemon writes 3600 instead, to keep a change uncollected by any
    // backup.
    static constexpr int kIntervalSeconds = 2;

    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        // A skip in the base class returns only from the base SetUp, so without this check the
        // rest would go on with a fixture that is not ready.
        if (IsSkipped())
            return;
        // These five files are the whole starting set, and tests depend on their number and
        // contents: one holds a checksum run at file 5, another compares the size of b.txt, which
        // is 1 byte here. Adding a file means looking at those tests again.
        addFile(QStringLiteral("a.txt"), "first a");
        addFile(QStringLiteral("b.txt"), "b");
        addFile(QStringLiteral("c.txt"), "c");
        addFile(QStringLiteral("d.txt"), "d");
        addFile(QStringLiteral("olddir/inner.txt"), "inner");
        QDir().mkpath(outside());
        signIn();
        // Frequency 10 goes with the timer that startWatching() expects by default. The real-time
        // test writes the same file again with 1 and then expects no timer line in the trace.
        writePlist(QStringLiteral("var/lib/kavora/acc/CDP.plist"),
                   QVariantMap{{QStringLiteral("Enabled"), QStringLiteral("1")},
                               {QStringLiteral("Frequency"), QStringLiteral("10")},
                               {QStringLiteral("Username"), kAccount}});
        setInterval(kIntervalSeconds);
    }

    // Writes the daemon preferences as one map, the interval together with any other keys a test
    // needs. The interval goes in last, so it wins over the same key in other. Calls belong before
    // the daemon start that is to use them.
    void setInterval(int seconds, const QVariantMap &other = {})
    {
        QVariantMap preferences = other;
        preferences.insert(QStringLiteral("ContinuousBackupIntervalSeconds"), seconds);
        writeDaemonPreferences(preferences);
    }

    // Lies under the same root as the set but not in it, so a plain rename(2) can carry items
    // across the border of the set in either direction; rename fails between two file systems.
    QString outside() const { return root.filePath(QStringLiteral("outside")); }
    // The list that changes spill to while a backup runs. Changes collected but not yet handed on
    // are looked for in a sibling file with .pending added to this name.
    QString changeList() const { return root.filePath(QStringLiteral("var/lib/kavora/acc/CDPTemp.txt")); }

    // Starts the daemon and waits until it watches; skips where the kernel
    // refuses both event sources. Without timer: a deduplicating account in
    // real time.
    void startWatching(bool withTimer = true)
    {
        startDaemon();
        // The wait ends on either outcome. Waiting for success alone would turn a kernel without
        // file events into a timeout and a failure rather than a skip.
        ASSERT_TRUE(waitFor([&] {
            const QString text = trace("DaemonTrace.log");
            return text.contains(QLatin1String("Continuous backup watches the backup set of acc with"))
                   || text.contains(QLatin1String("Continuous backup cannot watch"));
        })) << trace("DaemonTrace.log").toStdString();
        const QString text = trace("DaemonTrace.log");
        // The skip returns from this helper only and the test body carries on, which is why
        // callers ask IsSkipped() afterwards.
        if (text.contains(QLatin1String("Continuous backup cannot watch")))
            GTEST_SKIP() << "the kernel refuses both file-event sources here";
        // Compared for equality, so passing false demands that the timer line is absent and does
        // not merely leave it unchecked.
        EXPECT_EQ(text.contains(QLatin1String("Stova CDP Timer started")), withTimer);
    }

    bool watchesWithFanotify() const
    {
        // Meaningful only after startWatching(), which waits for this announcement; before that
        // the answer is false whatever the source will be.
        return trace("DaemonTrace.log").contains(QLatin1String("Continuous backup watches the backup set of acc with fanotify"));
    }

    // The path lists of the continuous backups started so far.
    QList<QStringList> requests() const
    {
        // One inner list for each start line in the trace: a line ending in "backup:
        // /s/a.txt,/s/b.txt" gives two paths, and a line with nothing after the marker gives an
        // empty list that still counts as a request. Deduplicating accounts rely on that last
        // case. A comma in a file name would split it in two, so names used with this helper must
        // have none.
        QList<QStringList> found;
        const QString marker = QStringLiteral("Starting Stova CDP backup: ");
        for (const QString &line : trace("DaemonTrace.log").split(QLatin1Char('\n'))) {
            const qsizetype at = line.indexOf(marker);
            if (at >= 0)
                found.append(line.mid(at + marker.size()).trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts));
        }
        return found;
    }
    QStringList requestedPaths() const
    {
        // Flattens the requests of the whole trace, repeats included. A path stays in the result
        // once any backup has named it, so this cannot tell which backup it was; use requests()
        // for that.
        QStringList all;
        for (const QStringList &paths : requests())
            all += paths;
        return all;
    }

    QString storedCopy(const QString &path) const
    {
        // Matches by the end of the path, because the storage side keeps the file under a prefix
        // of its own. With root /tmp/r, the path /tmp/r/home/a.txt leaves the tail /home/a.txt,
        // whose leading slash keeps it from matching in the middle of a longer name. The path must
        // lie under root; the first match is returned, or an empty string when there is none.
        QDirIterator files(storage() + QStringLiteral("/acc/home"), QDir::Files, QDirIterator::Subdirectories);
        const QString tail = path.mid(root.path().size());
        while (files.hasNext()) {
            const QString candidate = files.next();
            if (candidate.endsWith(tail))
                return candidate;
        }
        return QString();
    }
    bool isStored(const QString &path) const
    {
        // Name and content must both agree, so after a file is rewritten its older stored copy
        // does not count, and waiting on this waits for the new version. A path with no copy is
        // false without either file being read.
        const QString copy = storedCopy(path);
        return !copy.isEmpty() && readAll(copy) == readAll(path);
    }
    // Every file now in the folder is kept on the storage side as it is.
    bool storageHoldsTheFolder() const
    {
        // Looks in one direction only: extra files on the storage side go unnoticed, and an empty
        // folder passes. Hidden files are left out too, since QDir::Files does not list them
        // without QDir::Hidden. The folder is listed afresh on each call, so polling follows later
        // changes.
        QDirIterator files(data(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            if (!isStored(files.next()))
                return false;
        return true;
    }
    // Says that no job record exists at this moment, not that no change is waiting for the next
    // interval. Tests therefore wait for their expected result first and call this afterwards,
    // before they check what must be absent.
    void waitForQuietDaemon() { ASSERT_TRUE(waitFor([&] { return !hasJobRecord(); }, 60000)); }

    // The paths of the file rows of the account's file database.
    QSet<QString> fileRows() const { return fileDatabaseRows(root.filePath(QStringLiteral("var/lib/kavora"))); }

    // The given columns of a file's row (of trfile f); empty when there is none.
    QVariantList rowValues(const QString &path, const QString &columns) const
    {
        // The database is found by its file name and opened anew for each call, so a poll sees
        // what the daemon has written since. A database that is not there yet, or does not open,
        // gives the same empty list as a missing row.
        QDirIterator found(root.filePath(QStringLiteral("var/lib/kavora")), {QStringLiteral("acc.tr")}, QDir::Files,
                           QDirIterator::Subdirectories);
        SqlDatabase db;
        if (!found.hasNext() || !db.open(found.next(), nullptr, KVDatabaseKey::databaseKey()))
            return {};
        const QFileInfo info(path);
        // Folder and file names are stored in single quotes, the folder with a closing slash:
        // /r/home/a.txt is looked up as '/r/home/' and 'a.txt'. Those two are bound as values,
        // while columns is pasted into the statement and must be fixed text from the test, using
        // the aliases f and d.
        const auto rows = db.query(QStringLiteral("SELECT %1 FROM trfile f JOIN trfolder d ON d.DIRID = f.DIRID "
                                                  "WHERE d.NAME = ? AND f.NAME = ?").arg(columns),
                                   {QStringLiteral("'%1/'").arg(info.path()), QStringLiteral("'%1'").arg(info.fileName())});
        return rows.isEmpty() ? QVariantList() : rows.first();
    }
    // SEEK_ID, FULLPATHSEEK_ID, CDP_CONSIDERED and EXCLUDED of a file's
    // row; empty when there is none.
    QVariantList rowMarks(const QString &path) const
    {
        // Callers index this order: 0 and 1 are the seek ids, 2 is the continuous-backup mark, 3
        // the exclusion. On an empty list value(n).toInt() is 0, so a comparison with 1 also
        // proves that the row exists, while one with 0 does not; at(n) needs a size check first.
        return rowValues(path, QStringLiteral("f.SEEK_ID, f.FULLPATHSEEK_ID, f.CDP_CONSIDERED, f.EXCLUDED"));
    }

    // The paths the change journal holds.
    QStringList journalPaths() const
    {
        QDirIterator found(root.filePath(QStringLiteral("var/lib/kavora")), {QStringLiteral("cdptemp_acc.tr")}, QDir::Files,
                           QDirIterator::Subdirectories);
        SqlDatabase db;
        // An absent journal and an emptied one both give an empty list. Tests that expect an empty
        // journal at the end therefore first wait until it holds their change.
        if (!found.hasNext() || !db.open(found.next(), nullptr, KVDatabaseKey::databaseKey()))
            return {};
        // mid(1).chopped(1) takes off exactly one character at each end, so '/s/c.txt' in quotes
        // becomes /s/c.txt. The entry of a renamed folder keeps its closing slash, which is why
        // tests look for names such as "olddir/".
        QStringList paths;
        for (const QVariantList &row : db.query(QStringLiteral("SELECT FILE_PATH FROM cdp_temp")))
            paths.append(row.at(0).toString().mid(1).chopped(1)); // stored in quotes
        return paths;
    }

    // Starts watching a deduplicating account and waits for its first walk.
    // byServer: deduplicated by the server (type 2), not by the account's
    // own setting (type 1).
    void startWatchingDeduplicated(bool withTimer = true, bool byServer = false)
    {
        // The account is made deduplicating before the daemon starts, and the two files for the
        // server's variant are written after it, so that they have the last word: deduplication is
        // on in the user information and off in the account's own setting.
        makeAccountDeduplicating();
        if (byServer) {
            writePlist(QStringLiteral("var/lib/kavora/acc/UserInfo.plist"),
                       QVariantMap{{QStringLiteral("Username"), kAccount}, {QStringLiteral("dedup"), QStringLiteral("on")}});
            writePlist(QStringLiteral("var/lib/kavora/acc/DeduplicationSetting.plist"),
                       QVariantMap{{QStringLiteral("deduplicationEnabled"), false}});
        }
        ASSERT_NO_FATAL_FAILURE(startWatching(withTimer));
        if (IsSkipped())
            return;
        // Completion means the rows of the starting files are there. Changes made earlier would
        // meet the walk still at work and wait in the journal, which would hide the direct path
        // from change to row that most callers want to see.
        ASSERT_TRUE(waitFor([&] {
            return trace("DeduplicationTrace.log").contains(QLatin1String("ENUMERATION_TIME> ENUMERATION COMPLETED"));
        }, 60000)) << trace("DeduplicationTrace.log").toStdString();
    }

    // Starts watching a deduplicating account, then a slow backup (about
    // 10 kB/s an engine) that is paused once its first file has gone: it
    // runs, held, while the test changes the set, however long that takes.
    // beforeBackup runs once the account is watched.
    void startSlowBackupOfADeduplicatingAccount(bool byServer = false, const std::function<void()> &beforeBackup = {})
    {
        writeStandInConfig(100000);
        // Preferences are written again with the bandwidth limit added to the usual interval,
        // still before the daemon starts.
        setInterval(kIntervalSeconds, {{QStringLiteral("BandwidthThrottleKey"), 10}});
        // At about 10 kB/s each file of 20000 bytes takes around two seconds, long enough for the
        // pause to arrive with files still to go. Each file is filled with its own letter, a to h,
        // so no two have equal content for deduplication to fold together.
        for (int i = 0; i < 8; ++i)
            addFile(QStringLiteral("slow/%1.bin").arg(i), QByteArray(20000, char('a' + i)));
        ASSERT_NO_FATAL_FAILURE(startWatchingDeduplicated(true, byServer));
        if (IsSkipped())
            return;
        // Runs between the finished walk and the start of the backup, so changes made here reach
        // the rows directly and not through the journal. A fatal failure inside it ends this
        // helper as well.
        if (beforeBackup)
            ASSERT_NO_FATAL_FAILURE(beforeBackup());
        sendOperation(deduplicatedBackupRequest(0));
        // The pause is sent only after the backup has answered, so that it meets a running job.
        // Sent straight after the start, it could arrive before there is anything to pause.
        ASSERT_FALSE(readUntil(1).isEmpty());
        sendOperation(deduplicatedBackupRequest(1));
        ASSERT_FALSE(readUntil(4, 30000).isEmpty()) << "the backup is paused";
    }
    // Lets the slow backup go on (engines it starts from now on at full
    // speed) and waits for its completion.
    void finishSlowBackup()
    {
        // The storage side is set up again before any engine goes on.
        writeStandInConfig(0);
        // The registration follows the new configuration and comes before the resume request;
        // engines started by the resume need both in place.
        registerDeduplicatingDevice();
        sendOperation(deduplicatedBackupRequest(2));
        // Any status that is not negative will do, since the set was changed while this backup
        // ran. The caller's concern is what happens after the completion, not a perfect result
        // here.
        ASSERT_GE(completionStatus(readUntil(6, 180000)), 0);
    }
    // actionType: 0 start, 1 pause, 2 resume.
    QVariantMap deduplicatedBackupRequest(int actionType) const
    {
        // The fixture's plain request with the same action type, marked for a deduplicating
        // server. Start, pause and resume all go through here so that they describe the same kind
        // of job.
        QVariantMap request = backupRequest(actionType);
        request.insert(QStringLiteral("serverType"), 1);
        return request;
    }

    // Continuous backups that the daemon started from the file rows.
    int backupsFromRows() const
    {
        // Counts over the whole trace. Zero while a backup is held shows that no continuous backup
        // slipped in beside it; afterwards at least one is expected, since changes may be spread
        // over several.
        return int(trace("DeduplicationTrace.log").count(QLatin1String("CDP_> Initiating CDP backup from")));
    }

    // Writes "bad\xFF.txt" into the set; the readable form of its path.
    QString writeFileNamedNotUtf8()
    {
        // Built as raw bytes and opened with open(2), because the byte 0xFF never occurs in UTF-8
        // and a QString would not carry it to the disk unchanged. The escape ends at the dot,
        // which is not a hexadecimal digit, so exactly one odd byte goes into the name.
        const QByteArray bad = QFile::encodeName(data()) + "/bad\xFF.txt";
        const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        // EXPECT and not ASSERT, because the fatal macros contain a bare return and do not compile
        // in a function that returns a value.
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
        // Here the backslash is a real character: the result ends in the four characters \xFF
        // followed by .txt. It is the text to look for in the logs and does not name the file on
        // disk.
        return data() + QStringLiteral("/bad\\xFF.txt");
    }

    // Creates missing parent folders and replaces old content. The file is closed when the
    // function returns, so its data is complete for whoever opens it next. The path comes back so
    // that a call can stand inside a list or an assignment.
    QString write(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(content);
        return path;
    }
    static void move(const QString &from, const QString &to)
    {
        // Calls rename(2) directly because QFile::rename may fall back to copying and deleting,
        // which the kernel reports as other events than a move. Moving a folder this way raises
        // events for the folder alone and none for the files in it.
        ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0)
            << from.toStdString() << " -> " << to.toStdString();
    }
};

TEST_F(ContinuousBackup, ChangesInTheSetEndInAContinuousBackupOfThemAlone)
{
    startWatching();
    // A prefix and not a file: it is the set's folder with a closing slash, to which the tests
    // append names.
    const QString file = [&](const char *name) { return data() + QLatin1Char('/') + QLatin1String(name); }("");
    write(file + "new.txt", "new");
    write(file + "a.txt", "second a, longer");
    move(file + "b.txt", file + "b2.txt");                        // inside the set
    write(outside() + "/in.txt", "came in");
    move(outside() + "/in.txt", file + "in.txt");                  // into it
    move(file + "c.txt", outside() + "/c.txt");                    // out of it
    ASSERT_TRUE(QFile::remove(file + "d.txt"));                   // deleted
    write(file + "newdir/x.txt", "x");                             // a new folder with a file
    move(file + "olddir", file + "renameddir");                    // a folder renamed
    write(outside() + "/movedin/deep/y.txt", "y");
    move(outside() + "/movedin", file + "movedin");                // a folder moved in

    // The moved-in folder is the last change made, so a request that names it is the mark that the
    // daemon has worked its way through the burst. The second wait then covers uploads still on
    // their way.
    ASSERT_TRUE(waitFor([&] { return requestedPaths().contains(file + "movedin"); }, 30000))
        << trace("DaemonTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] { return storageHoldsTheFolder(); }, 60000));
    waitForQuietDaemon();

    // Taken once the daemon is quiet, so the list holds every request the checks below are about,
    // above all the ones that must not name a path.
    const QStringList requested = requestedPaths();
    for (const char *name : {"new.txt", "a.txt", "b2.txt", "in.txt", "newdir", "renameddir", "movedin"})
        EXPECT_TRUE(requested.contains(file + QLatin1String(name))) << name << ": " << requested.join(' ').toStdString();
    // Deleted and moved-out items never reach a request; a file inside a
    // requested folder is carried by its folder.
    for (const char *name : {"d.txt", "c.txt", "b.txt", "newdir/x.txt", "olddir"})
        EXPECT_FALSE(requested.contains(file + QLatin1String(name))) << name;
    // No request names these two files; they can reach the storage only through the request for
    // their folder.
    EXPECT_TRUE(isStored(file + "movedin/deep/y.txt"));
    EXPECT_TRUE(isStored(file + "renameddir/inner.txt"));
    EXPECT_FALSE(isStored(file + "c.txt")) << "never backed up: it left before any backup";
    const QString jobs = trace("InteractiveTrace.log");
    EXPECT_TRUE(jobs.contains(QLatin1String("start engine files creation for STOVA CDP backup"))) << jobs.toStdString();
}

TEST_F(ContinuousBackup, HiddenAndSandboxSaveFilesInTheSetAreNotBackedUpButTheFileSavedThroughOneIs)
{
    startWatching();
    const QString file = data() + QLatin1Char('/');
    // One name is hidden by its leading dot, the other carries the sandbox mark and exists only
    // until the rename. After the rename the same content has an ordinary name, and that name is
    // the one expected in a backup.
    write(file + ".secret.txt", "hidden");
    write(file + "report.sb-1-x", "saved through a sandbox file");
    move(file + "report.sb-1-x", file + "report.txt");
    write(file + "kept.txt", "kept");

    // Waiting for both wanted files first gives the later checks their weight: the hidden file was
    // written before kept.txt, so it had its chance to show up in a request.
    ASSERT_TRUE(waitFor([&] { return requestedPaths().contains(file + "kept.txt") && requestedPaths().contains(file + "report.txt"); }, 30000))
        << trace("DaemonTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] { return isStored(file + "kept.txt") && isStored(file + "report.txt"); }, 60000));
    waitForQuietDaemon();
    const QStringList requested = requestedPaths();
    for (const char *name : {".secret.txt", "report.sb-1-x"}) {
        EXPECT_FALSE(requested.contains(file + QLatin1String(name))) << name;
        EXPECT_FALSE(isStored(file + QLatin1String(name))) << name;
    }
}

TEST_F(ContinuousBackup, WritesOfTheDaemonsOwnToolAreNotChangesButAToolOfTheSameNameIsSeen)
{
    startWatching();
    // The test needs a source that tells which process made a change. Fanotify reports a process
    // id with each event, inotify does not.
    if (!watchesWithFanotify())
        GTEST_SKIP() << "the inotify fallback cannot tell the writer of a change";
    // A first continuous backup puts a.txt on the storage side.
    write(data() + QStringLiteral("/a.txt"), "to restore");
    ASSERT_TRUE(waitFor([&] { return isStored(data() + QStringLiteral("/a.txt")); }, 30000));
    waitForQuietDaemon();
    // Marks where the requests of the first upload end. It is read after the daemon is quiet, so
    // that no late request for a.txt is counted as caused by the restore.
    const int before = int(requests().size());

    // The daemon's storage tool puts it back in its place.
    const QString lost = data() + QStringLiteral("/a.txt");
    // The restore request wants the path as the account knows it, which is what remains of the
    // stored path after the folder acc/home. The copy surely exists here, since the wait above is
    // fatal when it fails.
    const QString account = storedCopy(lost).mid((storage() + QStringLiteral("/acc/home")).size());
    ASSERT_TRUE(QFile::remove(lost));
    // The size of 10 is the length of "to restore". A changed text above needs a changed number
    // here.
    sendOperation(restoreRequest(2, {{QStringLiteral("restoreLocation"), data()},
                                     {QStringLiteral("restoreSetSize"),
                                      QVariantList{QVariantMap{{QStringLiteral("FileName"), account},
                                                               {QStringLiteral("FileType"), QStringLiteral("File")},
                                                               {QStringLiteral("fileSize"), 10}}}}}));
    ASSERT_EQ(completionStatus(readUntil()), 0);
    // Proves that the tool really wrote into the watched folder. Without it, the check that no
    // backup names the file would also pass when nothing was restored.
    ASSERT_EQ(readAll(lost), "to restore");
    waitForQuietDaemon();

    // Another program that takes the tool's name writes a file.
    const QString impostor = root.filePath(QStringLiteral("bin/kavora_ver_001"));
    QDir().mkpath(QFileInfo(impostor).path());
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/cp"), impostor));
    ASSERT_EQ(::chmod(QFile::encodeName(impostor).constData(), 0755), 0);
    write(outside() + QStringLiteral("/note.txt"), "by a namesake");
    const QString note = data() + QStringLiteral("/note.txt");
    const ChildProcess::Result copied = ChildProcess::run({impostor, outside() + QStringLiteral("/note.txt"), note}, 10000);
    ASSERT_EQ(copied.exitCode, 0) << copied.standardError.toStdString();

    // The note was written after the restore, so once it is requested the events of the restore
    // have had their turn as well, and the loop below can expect to find nothing of them.
    ASSERT_TRUE(waitFor([&] { return requestedPaths().contains(note); }, 30000)) << trace("DaemonTrace.log").toStdString();
    const QList<QStringList> later = requests().mid(before);
    for (const QStringList &paths : later)
        EXPECT_FALSE(paths.contains(lost)) << "the restore's own writes started a backup";
}

TEST_F(ContinuousBackup, ABurstDuringABackupSpillsToTheChangeListAndIsBackedUpNext)
{
    // About 10 kB/s an engine: the backup outlasts the burst.
    writeStandInConfig(100000);
    setInterval(kIntervalSeconds, {{QStringLiteral("BandwidthThrottleKey"), 10}});
    // 20 files of 20000 bytes are 400000 bytes, some 40 seconds of work for one engine at about 10
    // kB/s, so the backup is still running while 1200 small files are written.
    for (int i = 0; i < 20; ++i)
        addFile(QStringLiteral("slow/%1.bin").arg(i), QByteArray(20000, char('a' + i)));
    startWatching();
    sendOperation(backupRequest());
    ASSERT_FALSE(readUntil(1).isEmpty());

    QStringList burst;
    for (int i = 0; i < 1200; ++i)
        burst << write(data() + QStringLiteral("/burst/f%1.txt").arg(i), QByteArray::number(i));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(changeList()); }, 30000)) << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Backup is running so we need to skip Stova CDP for now")));
    const QStringList spilled = QString::fromUtf8(readAll(changeList())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The list is read as soon as it exists, so some of the 1200 paths may not be in it yet. The
    // later wait checks that all of them are backed up.
    EXPECT_GE(spilled.size(), 1000);
    const QFileInfo info(changeList());
    // The daemon must own the list as root, closed to others and not writable by the group: mode
    // 0640 passes, while 0644 fails because others could read it.
    EXPECT_EQ(info.ownerId(), 0u);
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::WriteGroup), 0);

    // The throttle is lifted only now that the spill has been seen. Done earlier, the backup could
    // finish before the burst is through and no list would be needed.
    writeStandInConfig(0);
    ASSERT_EQ(completionStatus(readUntil(6, 180000)), 0);
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(burst.cbegin(), burst.cend(), [&](const QString &path) { return isStored(path); });
    }, 120000));
    // Checked after the last file of the burst is stored: by then the list must have been
    // consumed, or its paths would be backed up again.
    EXPECT_FALSE(QFileInfo::exists(changeList()));
}

TEST_F(ContinuousBackup, AChangeCollectedBeforeTheDaemonIsKilledIsBackedUpAfterItsRestart)
{
    // With an hour between backups the change can be collected but not backed up before the kill,
    // so its later upload must come from what was kept on disk.
    setInterval(3600);
    startWatching();
    const QString late = write(data() + QStringLiteral("/late.txt"), "written before the kill");
    const QString pending = changeList() + QStringLiteral(".pending");
    // This file shows that the change was written down. SIGKILL cannot be caught, so the daemon
    // gets no chance to save anything at its end, and a kill before this point would lose the
    // change.
    ASSERT_TRUE(waitFor([&] { return readAll(pending).contains("late.txt"); }));
    ::kill(pid_t(daemon.processId()), SIGKILL);
    ASSERT_TRUE(daemon.waitForFinished(10000));

    // Back to the short interval before the restart; with 3600 still in force the wait of 60
    // seconds would run out.
    setInterval(kIntervalSeconds);
    startWatching();
    ASSERT_TRUE(waitFor([&] { return isStored(late); }, 60000)) << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(requestedPaths().contains(late));
}

TEST_F(ContinuousBackup, AFileWhoseNameIsNotUtf8IsAFailedItemOfTheContinuousBackupWithItsReason)
{
    startWatching();
    // Alone, the failed item still makes a backup that reports it.
    QString readable;
    ASSERT_NO_FATAL_FAILURE(readable = writeFileNamedNotUtf8());
    ASSERT_TRUE(waitFor([&] { return profileLogs().contains(readable); }, 60000)) << trace("DaemonTrace.log").toStdString();
    waitForQuietDaemon();

    // A sound file after the failed one shows that the failure does not block later continuous
    // backups.
    const QString good = write(data() + QStringLiteral("/good.txt"), "a sound name");
    ASSERT_TRUE(waitFor([&] { return isStored(good); }, 60000)) << trace("DaemonTrace.log").toStdString();
    waitForQuietDaemon();
    const QString logs = profileLogs();
    EXPECT_TRUE(logs.contains(QLatin1String("The file name is not valid UTF-8"))) << logs.toStdString();
    EXPECT_FALSE(requestedPaths().contains(readable)) << "a readable form names no item on disk";
    // Nothing reached the storage under any other name.
    QDirIterator stored(storage() + QStringLiteral("/acc/home"), QDir::Files, QDirIterator::Subdirectories);
    // Looks for the name itself on the storage side, since a changed or repaired form of it would
    // not be found by asking for the exact path.
    while (stored.hasNext()) {
        const QString name = QFileInfo(stored.next()).fileName();
        EXPECT_FALSE(name.startsWith(QLatin1String("bad"))) << name.toStdString();
    }
}

TEST_F(ContinuousBackup, ThePathsOfAFailedContinuousBackupGoWithTheNextOne)
{
    // The first upload meets an error that ends the backup at once.
    injectFaults(R"([{"op": "upload", "text": "@ERROR: protocol version mismatch", "exit": 5, "times": 1}])");
    startWatching();
    const QString file = write(data() + QStringLiteral("/retried.txt"), "backed up by the second run");
    ASSERT_TRUE(waitFor([&] { return isStored(file); }, 60000)) << trace("DaemonTrace.log").toStdString();
    const QString text = trace("DaemonTrace.log");
    EXPECT_TRUE(text.contains(QLatin1String("Stova CDP backup failed: its 1 paths wait for the next one"))) << text.toStdString();
    const QList<QStringList> started = requests();
    // At least two requests must name the file, the failed one and the one that carried it again.
    // The stored copy alone would not show that the first attempt took place.
    EXPECT_GE(std::count_if(started.cbegin(), started.cend(), [&](const QStringList &paths) { return paths.contains(file); }), 2);
}

TEST_F(ContinuousBackup, ADeduplicatingAccountsFileRowsFollowRenamesAndDeletions)
{
    makeAccountDeduplicating();
    startWatching();
    const QString file = data() + QLatin1Char('/');
    // The start-up enumeration fills the rows first.
    ASSERT_TRUE(waitFor([&] { return fileRows().contains(file + "b.txt") && fileRows().contains(file + "olddir/inner.txt"); }, 60000))
        << trace("DeduplicationTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] {
        return trace("DeduplicationTrace.log").contains(QLatin1String("ENUMERATION_TIME> ENUMERATION COMPLETED"));
    }, 60000));

    move(file + "b.txt", file + "b2.txt");
    ASSERT_TRUE(QFile::remove(file + "d.txt"));
    move(file + "olddir", file + "renameddir");
    write(outside() + "/arriving/deep/y.txt", "y");
    move(outside() + "/arriving", file + "arriving"); // walked into the rows
    // One reading of the rows serves all six conditions, so they must hold at the same time.
    // Separate readings could each pass at a different moment while the rows are still being
    // changed.
    ASSERT_TRUE(waitFor([&] {
        const QSet<QString> rows = fileRows();
        return rows.contains(file + "b2.txt") && !rows.contains(file + "b.txt") && !rows.contains(file + "d.txt")
               && rows.contains(file + "renameddir/inner.txt") && !rows.contains(file + "olddir/inner.txt")
               && rows.contains(file + "arriving/deep/y.txt");
    }, 30000)) << QStringList(fileRows().values()).join(' ').toStdString();
    EXPECT_TRUE(fileRows().contains(file + "a.txt")) << "unchanged rows stay";
}

TEST_F(ContinuousBackup, ADeduplicatingAccountsChangedFilesAreReadByTheToolUnderTheirNewNames)
{
    makeAccountDeduplicating();
    startWatching();
    const QString file = data() + QLatin1Char('/');
    ASSERT_TRUE(waitFor([&] {
        return trace("DeduplicationTrace.log").contains(QLatin1String("ENUMERATION_TIME> ENUMERATION COMPLETED"));
    }, 60000));
    // The seek ids before the rename are kept for comparison. The size check that follows guards
    // the at() calls on this list, which need an element to be there.
    const QVariantList before = rowMarks(file + "b.txt");
    ASSERT_EQ(before.size(), 4) << "the walk gave b.txt a row";
    ASSERT_FALSE(before.at(0).toString().isEmpty());

    move(file + "b.txt", file + "b2.txt");
    write(file + "fresh.txt", "fresh");
    // The renamed row is read again: its seek ids follow the new name. The
    // new file gets its row from the tool, marked for continuous backup.
    ASSERT_TRUE(waitFor([&] {
        // The sizes are tested ahead of the at() calls, as a row that is not written yet gives an
        // empty list. Both seek ids must differ from the old ones, because a row that was only
        // renamed would still carry the ids made from b.txt.
        const QVariantList renamed = rowMarks(file + "b2.txt");
        const QVariantList fresh = rowMarks(file + "fresh.txt");
        return renamed.size() == 4 && renamed.at(0) != before.at(0) && renamed.at(1) != before.at(1)
               && fresh.size() == 4 && !fresh.at(0).toString().isEmpty() && fresh.at(2).toInt() == 1;
    }, 30000)) << trace("DeduplicationTrace.log").toStdString();
    EXPECT_TRUE(rowMarks(file + "b.txt").isEmpty());
    // The checksum run's and the merge's lines come once their rows are written.
    EXPECT_TRUE(waitFor([&] {
        const QString lines = trace("DeduplicationTrace.log");
        return lines.contains(QLatin1String("CHECKSUM UPDATED in trfile for user: acc")) && lines.contains(QLatin1String("backup wanted 1"));
    }, 10000)) << trace("DeduplicationTrace.log").toStdString();
}

TEST_F(ContinuousBackup, WithoutFanotifyTheInotifyFallbackCarriesTheChanges)
{
    // Asks for inotify by preference, so the fallback is tested even where fanotify would work.
    setInterval(kIntervalSeconds, {{QStringLiteral("FileEventSource"), QStringLiteral("inotify")}});
    startWatching();
    EXPECT_FALSE(watchesWithFanotify());
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("with inotify (the writer of a change is unknown")));
    const QString file = data() + QLatin1Char('/');
    // Only the top folder fresh is expected in a request. Inotify watches single folders, so a
    // file put into a new folder before a watch is set there raises no event, and naming the
    // folder covers it.
    write(file + "fresh/deep/new.txt", "new");
    move(file + "b.txt", file + "b2.txt");
    write(outside() + "/in.txt", "in");
    move(outside() + "/in.txt", file + "in.txt");
    ASSERT_TRUE(waitFor([&] {
        const QStringList paths = requestedPaths();
        return paths.contains(file + "fresh") && paths.contains(file + "b2.txt") && paths.contains(file + "in.txt");
    }, 30000)) << trace("DaemonTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] {
        return isStored(file + "fresh/deep/new.txt") && isStored(file + "b2.txt") && isStored(file + "in.txt");
    }, 60000));
    EXPECT_FALSE(isStored(file + "a.txt")) << "unchanged files are not part of a continuous backup";
}

TEST_F(ContinuousBackup, ADeduplicatingAccountsContinuousBackupCarriesTheChangedRowsAndAFolderMovedIn)
{
    ASSERT_NO_FATAL_FAILURE(startWatchingDeduplicated());
    if (IsSkipped())
        return;
    const QString file = data() + QLatin1Char('/');
    write(file + "fresh.txt", "fresh");
    write(file + "a.txt", "second a, longer");
    move(file + "b.txt", file + "b2.txt");
    ASSERT_TRUE(QFile::remove(file + "d.txt"));
    write(outside() + "/arriving/deep/y.txt", "y");
    write(outside() + "/arriving/z.txt", "z");
    move(outside() + "/arriving", file + "arriving");

    // The five paths that must arrive, each under its name after all the moves. The files of the
    // moved-in folder are listed one by one, since here the daemon works with file rows and not
    // with a folder path.
    const QStringList changed{file + "fresh.txt", file + "a.txt", file + "b2.txt", file + "arriving/deep/y.txt",
                              file + "arriving/z.txt"};
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(changed.cbegin(), changed.cend(), [&](const QString &path) { return isStored(path); });
    }, 60000)) << trace("DeduplicationTrace.log").toStdString() << trace("InteractiveTrace.log").toStdString();
    waitForQuietDaemon();
    const QString dedup = trace("DeduplicationTrace.log");
    // Read after the daemon is quiet. Besides the upload it shows the way taken: a backup from the
    // rows, and a new walk for the folder moved in.
    EXPECT_GE(backupsFromRows(), 1) << dedup.toStdString();
    EXPECT_TRUE(dedup.contains(QLatin1String("isCDPAvailable = [1]")));
    EXPECT_TRUE(dedup.contains(QLatin1String("Restarting enumeration for folder move cases"))) << dedup.toStdString();
    // The requests name no path: the backups read the marked rows.
    for (const QStringList &paths : requests())
        EXPECT_TRUE(paths.isEmpty()) << paths.join(' ').toStdString();
    // Only changed rows went; theirs are no longer marked.
    EXPECT_FALSE(isStored(file + "c.txt"));
    EXPECT_FALSE(isStored(file + "olddir/inner.txt"));
    for (const QString &path : changed)
        EXPECT_EQ(rowMarks(path).value(2).toInt(), 0) << path.toStdString();
    EXPECT_TRUE(rowMarks(file + "d.txt").isEmpty());
    EXPECT_TRUE(rowMarks(file + "b.txt").isEmpty());
}

TEST_F(ContinuousBackup, ChangesToADeduplicatingAccountDuringABackupWaitInTheJournalAndGoWithTheNextContinuousBackup)
{
    ASSERT_NO_FATAL_FAILURE(startSlowBackupOfADeduplicatingAccount());
    if (IsSkipped())
        return;

    const QString file = data() + QLatin1Char('/');
    write(file + "during.txt", "written during the backup");
    move(file + "c.txt", file + "c2.txt");
    // A rename is journalled under the old name, so c.txt is expected here and c2.txt only after
    // the replay.
    ASSERT_TRUE(waitFor([&] {
        const QStringList journal = journalPaths();
        return journal.contains(file + "during.txt") && journal.contains(file + "c.txt");
    }, 30000)) << journalPaths().join(' ').toStdString() << trace("DeduplicationTrace.log").toStdString()
               << trace("InteractiveTrace.log").right(3000).toStdString();
    // Changing rows while a backup reads them is what the journal is there to avoid, so neither a
    // new row nor a backup from the rows may appear before the held one ends.
    EXPECT_FALSE(fileRows().contains(file + "during.txt")) << "the rows wait for the backup";
    EXPECT_EQ(backupsFromRows(), 0);

    ASSERT_NO_FATAL_FAILURE(finishSlowBackup());
    // The journal is replayed into the rows and a continuous backup takes them.
    ASSERT_TRUE(waitFor([&] { return isStored(file + "during.txt") && isStored(file + "c2.txt"); }, 60000))
        << trace("DeduplicationTrace.log").toStdString();
    waitForQuietDaemon();
    EXPECT_TRUE(trace("DeduplicationTrace.log").contains(QLatin1String("Perform CDP Operation On Enumeration/Backup Completion for user: acc")));
    EXPECT_GE(backupsFromRows(), 1);
    // The entries are gone once they are in the rows; left behind, they would be replayed at the
    // end of the next backup.
    EXPECT_TRUE(journalPaths().isEmpty());
    const QSet<QString> rows = fileRows();
    EXPECT_TRUE(rows.contains(file + "c2.txt") && !rows.contains(file + "c.txt"));
}

TEST_F(ContinuousBackup, FilesOfADeduplicatingAccountKeepTheirExclusionWhenTheirFolderIsRenamed)
{
    // Excludes by a part of the name. It is written before the daemon starts, and only
    // notes-skipme.txt in this test contains the text.
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"),
               QVariantMap{{kAccount, QVariantMap{{QStringLiteral("Partial File Exclusion"),
                                                   QVariantMap{{QStringLiteral("skipme"), true}}}}}});
    ASSERT_NO_FATAL_FAILURE(startWatchingDeduplicated());
    if (IsSkipped())
        return;
    const QString file = data() + QLatin1Char('/');
    // A change of an excluded file gets a row marked excluded.
    write(file + "olddir/sub/notes-skipme.txt", "excluded by its name");
    ASSERT_TRUE(waitFor([&] { return rowMarks(file + "olddir/sub/notes-skipme.txt").value(3).toInt() == 1; }, 30000))
        << trace("DeduplicationTrace.log").toStdString();

    // The folder's rows move with their new name; each file's rules hold
    // at the new place, not the folder's.
    move(file + "olddir", file + "renameddir");
    ASSERT_TRUE(waitFor([&] {
        const QVariantList inner = rowMarks(file + "renameddir/inner.txt");
        const QVariantList notes = rowMarks(file + "renameddir/sub/notes-skipme.txt");
        // The two files of the renamed folder must come out differently: inner.txt not excluded
        // and marked for backup, the notes still excluded. Giving both the state of the folder
        // would fail one of the two.
        return inner.value(3) == 0 && inner.value(2) == 1 && notes.value(3) == 1;
    }, 30000)) << trace("DeduplicationTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] { return isStored(file + "renameddir/inner.txt"); }, 60000))
        << trace("DeduplicationTrace.log").toStdString();
    waitForQuietDaemon();
    EXPECT_FALSE(isStored(file + "renameddir/sub/notes-skipme.txt"));
}

TEST_F(ContinuousBackup, ANewBackupSetKeepsTheCacheCopyOfTheFileDatabaseOnlyWhenItKeepsAnItem)
{
    ASSERT_NO_FATAL_FAILURE(startWatchingDeduplicated());
    if (IsSkipped())
        return;
    const QString cacheCopy = root.filePath(QStringLiteral("var/lib/kavora/LDB_NEW/home/alice/acc/acc_previous.tr"));
    // The copy must be gone first, or its presence at the end of the test would prove nothing.
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(cacheCopy); })) << "the walk's end removes the copy";
    const QString setFile = home() + QStringLiteral("/.local/share/kavora/acc/Backupset.plist");
    const auto changeSet = [&](const QStringList &set, int resets) {
        ASSERT_TRUE(PropertyList::writeFile(setFile, set));
        client.send(QStringLiteral("BackupSetChanged"), {{QStringLiteral("ChangeType"), QStringLiteral("Online")},
                                                         {QStringLiteral("UserName"), kAccount},
                                                         {QStringLiteral("Profile"), kProfile}});
        // The watcher takes the new set right after the cache decision. The
        // next change waits until it watches this set: a reset still reading
        // the set file could take the next set, and then nothing would change.
        const QString watched = QStringLiteral("set watch list for backup set:%1|").arg(set.join(QLatin1Char(',')));
        ASSERT_TRUE(waitFor([&] {
            // This local text hides the fixture's daemon process inside the lambda. The count is
            // compared exactly, so the first change expects 1 and the second 2, and a reset left
            // over from the first cannot pass for the second.
            const QString daemon = trace("DaemonTrace.log");
            return daemon.count(QLatin1String("Reset file fetcher on change of backup set array")) == resets
                   && daemon.contains(watched);
        })) << trace("DaemonTrace.log").toStdString();
    };

    // A set with nothing of the old one: the copy would only mislead.
    ASSERT_NO_FATAL_FAILURE(changeSet({outside()}, 1));
    EXPECT_FALSE(QFileInfo::exists(cacheCopy));
    // A set that keeps an item: the copy is made from the current rows.
    ASSERT_NO_FATAL_FAILURE(changeSet({outside(), data()}, 2));
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(cacheCopy); })) << trace("DeduplicationTrace.log").toStdString();
}

TEST_F(ContinuousBackup, InRealTimeTheChangesOfADeduplicatingAccountStartTheirOwnBackup)
{
    // Replaces the file from SetUp before the daemon starts. With Frequency 1 there is no timer,
    // hence the false passed to startWatchingDeduplicated(), which then insists that no timer was
    // started.
    writePlist(QStringLiteral("var/lib/kavora/acc/CDP.plist"),
               QVariantMap{{QStringLiteral("Enabled"), QStringLiteral("1")},
                           {QStringLiteral("Frequency"), QStringLiteral("1")},
                           {QStringLiteral("Username"), kAccount}});
    ASSERT_NO_FATAL_FAILURE(startWatchingDeduplicated(false));
    if (IsSkipped())
        return;
    const QString fresh = write(data() + QStringLiteral("/fresh.txt"), "backed up at once");
    ASSERT_TRUE(waitFor([&] { return isStored(fresh); }, 60000)) << trace("DeduplicationTrace.log").toStdString();
    waitForQuietDaemon();
    const QString dedup = trace("DeduplicationTrace.log");
    EXPECT_TRUE(dedup.contains(QLatin1String("CDP_> 4. isCalledFromTimer = [0] CDP_REAL_TIME = [1]"))) << dedup.toStdString();
    // The file must have been backed up by the change itself. A timer tick would upload it as
    // well, and the stored copy alone could not tell the two apart.
    EXPECT_FALSE(dedup.contains(QLatin1String("isCalledFromTimer = [1]"))) << "no timer ticks in real time";
    EXPECT_GE(backupsFromRows(), 1);
}

TEST_F(ContinuousBackup, AFileOfADeduplicatingAccountWhoseNameIsNotUtf8IsAFailedItemOfABackupFromTheRows)
{
    ASSERT_NO_FATAL_FAILURE(startWatchingDeduplicated());
    if (IsSkipped())
        return;
    // Alone: no row is marked, yet a backup reports the item.
    QString readable;
    ASSERT_NO_FATAL_FAILURE(readable = writeFileNamedNotUtf8());
    ASSERT_TRUE(waitFor([&] { return profileLogs().contains(readable); }, 60000)) << trace("DeduplicationTrace.log").toStdString();
    waitForQuietDaemon();
    EXPECT_TRUE(profileLogs().contains(QLatin1String("The file name is not valid UTF-8")));
    // The file cannot be named in a row mark, so these checks make sure that the report still came
    // from a backup of the database kind and not from one with a list of paths.
    EXPECT_GE(backupsFromRows(), 1);
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QLatin1String("Initializing DB Fetch type Backup Manager")));
}

TEST_F(ContinuousBackup, FoldersMovedInDuringABackupAndRenamedBeforeItEndsAreBackedUpUnderTheirFinalNames)
{
    ASSERT_NO_FATAL_FAILURE(startSlowBackupOfADeduplicatingAccount());
    if (IsSkipped())
        return;

    const QString file = data() + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(file + "kept"));
    // One folder comes in and is renamed twice before the daemon reads the
    // first change: it is found where it stays.
    write(outside() + "/quick/deep/q.txt", "q");
    // Three moves in a row leave nothing at the first two names. A daemon that walks the folder
    // under the name in the first event finds no such folder and has to follow it to
    // kept/quickest.
    move(outside() + "/quick", file + "quick");
    move(file + "quick", file + "quicker");
    move(file + "quicker", file + "kept/quickest");
    // The other is renamed once its arrival is known, then moved on below.
    write(outside() + "/arriving/deep/y.txt", "y");
    write(outside() + "/arriving/z.txt", "z");
    move(outside() + "/arriving", file + "arriving");
    // Waits until the daemon has taken up the folder under its first name, so that the following
    // rename meets an arrival already known, unlike the quick folder above.
    ASSERT_TRUE(waitFor([&] {
        return trace("DeduplicationTrace.log").contains(QLatin1String("Starting reenumeration of folders moved ") + file + "arriving");
    }, 30000)) << trace("DeduplicationTrace.log").toStdString();
    move(file + "arriving", file + "settling");
    // The journal must hold the first rename before the second one is made, which gives the replay
    // two linked steps to follow: arriving to settling, then settling to kept/settled.
    ASSERT_TRUE(waitFor([&] { return journalPaths().contains(file + "arriving/"); }, 30000))
        << journalPaths().join(' ').toStdString() << trace("DeduplicationTrace.log").toStdString();
    move(file + "settling", file + "kept/settled");
    EXPECT_EQ(backupsFromRows(), 0) << "the backup still runs";

    ASSERT_NO_FATAL_FAILURE(finishSlowBackup());
    const QStringList moved{file + "kept/settled/deep/y.txt", file + "kept/settled/z.txt", file + "kept/quickest/deep/q.txt"};
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(moved.cbegin(), moved.cend(), [&](const QString &path) { return isStored(path); });
    }, 60000)) << trace("DeduplicationTrace.log").toStdString();
    waitForQuietDaemon();
    const QSet<QString> rows = fileRows();
    for (const QString &path : moved)
        EXPECT_TRUE(rows.contains(path)) << path.toStdString();
    // Looks for the passing names anywhere in a row, with slashes on both sides, so that /quick/
    // does not match the final folder quickest.
    for (const QString &row : rows)
        for (const char *gone : {"/quick/", "/quicker/", "/arriving/", "/settling/"})
            EXPECT_FALSE(row.contains(QLatin1String(gone))) << row.toStdString();
    EXPECT_TRUE(journalPaths().isEmpty());
}

TEST_F(ContinuousBackup, AnAccountWhoseServerDeduplicatesChecksumsTheRowsItsChangesLeftBeforeItsContinuousBackup)
{
    ASSERT_NO_FATAL_FAILURE(startWatchingDeduplicated(true, true));
    if (IsSkipped())
        return;

    const QString file = data() + QLatin1Char('/');
    // The first element writes its file while the list is being built; b2.txt is only a name until
    // the move on the next line.
    const QStringList changed{write(file + "fresh.txt", "fresh"), file + "b2.txt"};
    move(file + "b.txt", file + "b2.txt");
    ASSERT_TRUE(waitFor([&] { return isStored(changed.at(0)) && isStored(changed.at(1)); }, 60000))
        << trace("DaemonTrace.log").toStdString();
    waitForQuietDaemon();
    // The merges left both rows without a checksum; the pass before the
    // continuous backup gave them one.
    for (const QString &path : changed) {
        // Both values must be filled: the row is wanted with its checksum, not just with its new
        // name.
        const QVariantList row = rowValues(path, QStringLiteral("f.HASH_VALUE, f.SEEK_ID"));
        ASSERT_EQ(row.size(), 2) << path.toStdString();
        EXPECT_FALSE(row.at(0).toString().isEmpty()) << path.toStdString();
        EXPECT_FALSE(row.at(1).toString().isEmpty()) << path.toStdString();
    }
    EXPECT_TRUE(trace("DeduplicationTrace.log").contains(QLatin1String("CDP_> Checksum pass for merged continuous-backup changes")));
    // This is where the two kinds of deduplication part: requests of an account with its own
    // setting carry no path, those of an account whose server deduplicates do.
    EXPECT_FALSE(requestedPaths().isEmpty()) << "its continuous backups still name their paths";
}

TEST_F(ContinuousBackup, ChangesWhileTheWalksLastChecksumRunWritesWaitForItAndAreNotOverwritten)
{
    // The walk's checksum run waits at its last file, as over a large one:
    // the files before it are read, their lines not yet written.
    root.writeFile(QStringLiteral("etc/kavora/storage/create-chk/faults.json"), R"([{"file": 5, "hold": true}])");
    giveTree(storage() + QStringLiteral("/create-chk"));
    makeAccountDeduplicating();
    // Not startWatchingDeduplicated(), which waits for the walk to complete; the walk cannot
    // complete while its checksum run is held.
    ASSERT_NO_FATAL_FAILURE(startWatching());
    if (IsSkipped())
        return;
    QFile held(storage() + QStringLiteral("/create-chk/.standin-state/held"));
    // The size is asked for as well as the existence, since a file can be seen between its
    // creation and its first byte.
    ASSERT_TRUE(waitFor([&] { return held.exists() && held.size() > 0; }, 60000))
        << trace("DeduplicationTrace.log").toStdString();

    const QString file = data() + QLatin1Char('/');
    QStringList changed;
    // Only files the held run has already read are changed. The fifth, olddir/inner.txt, is the
    // one it is waiting at.
    for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        changed << write(file + QLatin1String(name), QByteArray("changed while the run waits: ") + name);
    ASSERT_TRUE(waitFor([&] {
        const QStringList journal = journalPaths();
        return std::all_of(changed.cbegin(), changed.cend(), [&](const QString &path) { return journal.contains(path); });
    }, 30000)) << journalPaths().join(' ').toStdString() << trace("DeduplicationTrace.log").toStdString();

    // The run goes on; its lines of the old contents go first, the
    // changes after them.
    QFile release(storage() + QStringLiteral("/create-chk/.standin-state/release"));
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    release.close();
    ASSERT_TRUE(waitFor([&] {
        return trace("DeduplicationTrace.log").contains(QLatin1String("ENUMERATION_TIME> ENUMERATION COMPLETED"));
    }, 120000)) << trace("DeduplicationTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(changed.cbegin(), changed.cend(), [&](const QString &path) {
            // The size tells old lines from new: b.txt had 1 byte and now has 34. If a late line
            // of the checksum run overwrote the change, the row would say 1 and the wait would run
            // out.
            return rowValues(path, QStringLiteral("f.FILE_SIZE")).value(0).toLongLong() == QFileInfo(path).size()
                   && isStored(path);
        });
    }, 60000)) << trace("DeduplicationTrace.log").toStdString();
    waitForQuietDaemon();
    EXPECT_TRUE(journalPaths().isEmpty());
}

TEST_F(ContinuousBackup, FilesOfAnAccountWhoseServerDeduplicatesKeepTheirExclusionWhenTheirFolderIsRenamedDuringABackup)
{
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"),
               QVariantMap{{kAccount, QVariantMap{{QStringLiteral("Partial File Exclusion"),
                                                   QVariantMap{{QStringLiteral("skipme"), true}}}}}});
    const QString file = data() + QLatin1Char('/');
    // A change of an excluded file gets a row marked excluded.
    ASSERT_NO_FATAL_FAILURE(startSlowBackupOfADeduplicatingAccount(true, [&] {
        write(file + "olddir/sub/notes-skipme.txt", "excluded by its name");
        ASSERT_TRUE(waitFor([&] { return rowMarks(file + "olddir/sub/notes-skipme.txt").value(3).toInt() == 1; }, 30000))
            << trace("DeduplicationTrace.log").toStdString();
    }));
    if (IsSkipped())
        return;

    move(file + "olddir", file + "renameddir");
    ASSERT_TRUE(waitFor([&] { return journalPaths().contains(file + "olddir/"); }, 30000))
        << journalPaths().join(' ').toStdString();
    ASSERT_NO_FATAL_FAILURE(finishSlowBackup());
    // The replay moves the rows with the folder; each file's own rules
    // hold at the new place.
    ASSERT_TRUE(waitFor([&] {
        // An empty journal belongs to the condition, because the marks alone could be read while
        // the replay is still at work.
        const QVariantList inner = rowMarks(file + "renameddir/inner.txt");
        const QVariantList notes = rowMarks(file + "renameddir/sub/notes-skipme.txt");
        return inner.value(3) == 0 && notes.value(3) == 1 && journalPaths().isEmpty();
    }, 60000)) << rowMarks(file + "renameddir/inner.txt").value(3).toInt() << " "
               << rowMarks(file + "renameddir/sub/notes-skipme.txt").value(3).toInt() << " journal: "
               << journalPaths().join(' ').toStdString();
}

// A volume mounted into the backup set brings files whose changes were
// never seen as file events: continuous backup looks at its folder whole,
// as at a folder moved in, and backs its files up.
TEST_F(ContinuousBackup, TheFilesOfAVolumeMountedIntoTheSetAreBackedUp)
{
    // True only for a command that started, ended by itself within 30 seconds and returned 0. A
    // missing program therefore counts as a failure just as an error does.
    const auto run = [](const QStringList &arguments) {
        const ChildProcess::Result result = ChildProcess::run(arguments, 30000);
        return result.started && !result.timedOut && !result.crashed && result.exitCode == 0;
    };
    const QString content = root.filePath(QStringLiteral("volume-content"));
    write(content + "/photos/p1.jpg", "picture one");
    write(content + "/notes.txt", "notes on the stick");
    const QString image = root.filePath(QStringLiteral("volume.img"));
    // An image of 8 MB is filled by mkfs.ext4 from the content folder through -d, so the files are
    // in the volume before it is mounted and no write to them ever happens inside the set. -F lets
    // mkfs work on a plain file.
    ASSERT_TRUE(run({QStringLiteral("truncate"), QStringLiteral("-s"), QStringLiteral("8M"), image}));
    ASSERT_TRUE(run({QStringLiteral("mkfs.ext4"), QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-d"), content, image}));
    const QString mountPoint = data() + QStringLiteral("/stick");
    // The mount point is made before the daemon starts, so that it belongs to the first walk and
    // the mount is the only change afterwards.
    QDir().mkpath(mountPoint);
    giveTree(data());
    ASSERT_NO_FATAL_FAILURE(startWatchingDeduplicated());
    if (IsSkipped())
        return;

    // Mounted read-only, so the mount itself adds no writes that could pass for changes. Where
    // loop devices are not allowed the test ends as skipped.
    if (!run({QStringLiteral("mount"), QStringLiteral("-o"), QStringLiteral("loop,ro"), image, mountPoint}))
        GTEST_SKIP() << "no loop mounts here";
    // Unmounts on every way out of the test, including a failed ASSERT, which returns at once. It
    // is declared after the mount has succeeded and after the variables it refers to, so it is
    // destroyed before them. The -l option detaches the volume even while something still uses it.
    struct Unmount
    {
        std::function<void()> undo;
        ~Unmount() { undo(); }
    } unmount{[&] { run({QStringLiteral("umount"), QStringLiteral("-l"), mountPoint}); }};
    const QStringList files{mountPoint + "/photos/p1.jpg", mountPoint + "/notes.txt"};
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(files.cbegin(), files.cend(), [&](const QString &path) { return isStored(path); });
    }, 60000)) << trace("DeduplicationTrace.log").toStdString() << trace("DaemonTrace.log").toStdString();
    // The stored files could also have been found by some later walk; this line shows that the
    // mount was noticed and started the walk.
    EXPECT_TRUE(trace("DeduplicationTrace.log")
                    .contains(QStringLiteral("Volume Mounted %1 ,restarting enum for backupset : %1").arg(mountPoint)));
    waitForQuietDaemon();
}
