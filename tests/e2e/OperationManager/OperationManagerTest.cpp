// The classic backup session of a storage-tool account all the way: the
// built daemon, asked with a "BackupRestore" start message, walks the
// profile's set into list parts, runs two storage-tool engines (the
// stand-in) on them, sends "Progress" messages, and writes the session log
// and the day's log-index record; a killed engine runs its list again, an
// account condition ends the run as a failure, and a stop cancels it.
#include "CommonSources/StovaLib/KVDatabasePathsIndex.h"
#include "Platform/ChildProcess.h"
#include "tests/e2e/LocalBackup/AttachedDrive.h"
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/EditedNoteRestore.h"
#include "tests/e2e/Support/FileDatabaseRows.h"
#include "tests/e2e/Support/NoticeBus.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "tests/e2e/Support/Polling.h"
#include "Platform/PropertyList.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "tests/e2e/Support/UserAttributes.h"

#include <QDateTime>
#include <QDirIterator>
#include <QHash>
#include <QMap>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <functional>
#include <numeric>

#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

class OperationManager : public DaemonRoadFixture
{
protected:
    // Enough small files for two list parts, in folders with blanks and
    // names beyond ASCII.
    QStringList makeTree(int count, int size = 40)
    {
        QStringList files;
        for (int i = 0; i < count; ++i) {
            const QByteArray content = QByteArray::number(i * 7919).repeated(size / 4 + 1).left(size);
            files << addFile(i % 3 == 0   ? QStringLiteral("plain/f%1.txt").arg(i)
                             : i % 3 == 1 ? QStringLiteral("with spaces/a file %1.txt").arg(i)
                                          : QStringLiteral("Ünïcødé/deep/фото %1.dat").arg(i),
                             content);
        }
        return files;
    }

    // What the account's logs folder holds: the day's upload records of this
    // computer (their text) and its session files (path -> text).
    struct AccountLogs
    {
        QByteArray records;
        QMap<QString, QByteArray> sessions;
    };
    AccountLogs accountLogs() const
    {
        AccountLogs logs;
        QDirIterator files(storage() + QStringLiteral("/acc/home/backup_restore_logs_do_not_delete"), QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (QFileInfo(path).path().endsWith(QLatin1String("/log")))
                logs.sessions.insert(path, readAll(path));
            else
                logs.records = readAll(path);
        }
        return logs;
    }

    // The account's used space in MiB, as the daemon stores it scrambled.
    double usedQuota() const
    {
        const QVariantMap record = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/UserDetails.plist"))).toMap();
        return KVStringExtensions::decryptedString(record.value(QStringLiteral("USEDQUOTASIZE")).toString()).toDouble();
    }

    void start(const char *state = "Start", const char *jobType = "IntBackup", const QVariantMap &extra = {})
    {
        sendClassic(QLatin1String(jobType), QLatin1String(state), extra);
    }

    // A restore of files and folders (paths in the account) into a folder.
    void startRestore(const QString &into, const QStringList &files, const QStringList &folders = {})
    {
        QVariantList sizes;
        for (const QString &file : files)
            sizes << QVariantMap{{QStringLiteral("FileName"), file}, {QStringLiteral("FileType"), QStringLiteral("File")}};
        for (const QString &folder : folders)
            sizes << QVariantMap{{QStringLiteral("FileName"), folder}, {QStringLiteral("FileType"), QStringLiteral("Folder")}};
        start("Start", "IntRestore",
              {{QStringLiteral("dragDrop"), QVariantMap{{QStringLiteral("restoreLocation"), into},
                                                         {QStringLiteral("restoreFilesSize"), sizes}}}});
    }

    // The path in the account of a file backed up.
    QString accountPath(const QString &file) const
    {
        return stored(file.mid(root.path().size())).mid((storage() + "/acc/home").size());
    }

    QList<QVariantMap> readSession() { return readClassicSession(); }

    // The desktop notices of the sessions' ends whose text is that one.
    static int noticesWith(const NoticeBus &bus, const QString &text)
    {
        const QList<RecordedNotice> notices = bus.notices();
        return int(std::count_if(notices.cbegin(), notices.cend(), [&](const RecordedNotice &notice) { return notice.body == text; }));
    }
    static std::string noticeTexts(const NoticeBus &bus)
    {
        QStringList texts;
        for (const RecordedNotice &notice : bus.notices())
            texts << notice.title + QStringLiteral(": ") + notice.body;
        return texts.join(QLatin1Char('\n')).toStdString();
    }

    // A restore session (request() gives its data for a restore folder) of
    // the Notes folder over a note edited since its backup, as each answer
    // to the restore page's question has it: the session puts each copy
    // back under its path below the restore folder (notesBelow, the whole
    // path it was backed up from unless told), where the notes of an
    // earlier restore were edited; the edit is never lost without the
    // user's say, an unchanged file stays, no second name is left.
    void expectEditedNoteRestores(const std::function<QVariantMap(const QString &)> &request, QString notesBelow = {})
    {
        const QString into = home() + QStringLiteral("/Restored notes");
        const QString notes = into + (notesBelow.isEmpty() ? data() + QStringLiteral("/Notes") : notesBelow);
        for (const EditedNoteCase &c : editedNoteCases()) {
            SCOPED_TRACE(c.choice ? c.choice : "no choice");
            QDir().mkpath(notes);
            removeCopiesBesideTheNote(notes);
            root.writeFile(QDir(root.path()).relativeFilePath(notes + QStringLiteral("/note.txt")), "edited after the backup");
            QFile::remove(notes + QStringLiteral("/same.txt"));
            QFile::copy(data() + QStringLiteral("/Notes/same.txt"), notes + QStringLiteral("/same.txt"));
            giveTree(into);
            QVariantMap data = request(into);
            if (c.choice)
                data.insert(QStringLiteral("existingFileChoice"), QLatin1String(c.choice));
            start("Start", "IntRestore", data);
            const QList<QVariantMap> session = readSession();
            ASSERT_FALSE(session.isEmpty());
            EXPECT_EQ(states(session).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(4000).toStdString();
            EXPECT_EQ(readAll(notes + QStringLiteral("/same.txt")), QByteArray("never changed"));
            expectEditedNoteFiles(c, notes, kAliceUid);
            EXPECT_EQ(QDir(notes).entryList(QDir::Files | QDir::Hidden).size(), 2 + c.beside)
                << QDir(notes).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
        }
    }

    static QStringList states(const QList<QVariantMap> &messages)
    {
        QStringList names;
        for (const QVariantMap &message : messages)
            names << message.value(QStringLiteral("State")).toString();
        return names;
    }

    static QVariantMap endData(const QList<QVariantMap> &messages)
    {
        return messages.isEmpty() ? QVariantMap() : messages.last().value(QStringLiteral("data")).toMap();
    }

    void expectStored(const QStringList &files)
    {
        for (const QString &path : files) {
            const QString copy = stored(path.mid(root.path().size()));
            ASSERT_FALSE(copy.isEmpty()) << path.toStdString();
            EXPECT_EQ(readAll(copy), readAll(path)) << path.toStdString();
        }
    }

    QString sessionsFolder() const { return home() + QStringLiteral("/.local/state/kavora/logs/Sessions"); }

    // A deduplicated account's tree of linkable files: two twins of one
    // content and a file of its own (files from 1100 KiB on get a content
    // id of their own).
    QStringList makeTwins()
    {
        constexpr int kLinkable = 1100 * 1024;
        const auto content = [](int i) {
            return (QByteArray("file ") + QByteArray::number(i) + ' ').repeated(kLinkable / 7 + 1).left(kLinkable);
        };
        QStringList files{addFile(QStringLiteral("twins/a.bin"), content(1)), addFile(QStringLiteral("twins/b.bin"), content(1)),
                          addFile(QStringLiteral("twins/other.bin"), content(2))};
        giveTree(data());
        return files;
    }

    // Whether the account holds each file (by name) as a link to content
    // it held already.
    QHash<QString, bool> linkedByName()
    {
        QHash<QString, bool> linked;
        SqlDatabase catalog;
        QString error;
        if (!catalog.open(storage() + QStringLiteral("/acc/catalog.db"), &error)) {
            ADD_FAILURE() << error.toStdString();
            return linked;
        }
        for (const QVariantList &row : catalog.query(QStringLiteral("SELECT path, linked FROM files WHERE in_trash = 0")))
            linked.insert(QFileInfo(row.at(0).toString()).fileName(), row.at(1).toBool());
        return linked;
    }

    // One twin went up, the other was linked to it; the third is content of
    // its own.
    void expectTwinsLinked()
    {
        const QHash<QString, bool> linked = linkedByName();
        EXPECT_EQ(int(linked.value(QStringLiteral("a.bin"))) + int(linked.value(QStringLiteral("b.bin"))), 1);
        EXPECT_FALSE(linked.value(QStringLiteral("other.bin"), true));
    }

    // The files below a folder by name.
    static QHash<QString, QString> filesByName(const QString &folder)
    {
        QHash<QString, QString> found;
        for (QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories); files.hasNext();) {
            const QString path = files.next();
            found.insert(QFileInfo(path).fileName(), path);
        }
        return found;
    }

    // Each file came back below the folder with its own bytes, as alice's.
    void expectRestoredByName(const QString &into, const QStringList &files)
    {
        const QHash<QString, QString> restored = filesByName(into);
        for (const QString &file : files) {
            const QString copy = restored.value(QFileInfo(file).fileName());
            ASSERT_FALSE(copy.isEmpty()) << file.toStdString() << " not below " << into.toStdString();
            EXPECT_EQ(readAll(copy), readAll(file)) << copy.toStdString();
            EXPECT_EQ(QFileInfo(copy).ownerId(), kAliceUid) << copy.toStdString();
        }
    }

    // A classic restore session of the kind the extra keys name, of the
    // items given, into a new folder of alice's.
    QList<QVariantMap> classicRestore(const QString &into, const QVariantList &items, const QVariantMap &kind)
    {
        QDir().mkpath(into);
        giveTree(into);
        QVariantMap extra = kind;
        extra.insert(QStringLiteral("dragDrop"), QVariantMap{{QStringLiteral("restoreLocation"), into},
                                                             {QStringLiteral("restoreFilesSize"), items}});
        start("Start", "IntRestore", extra);
        return readSession();
    }

    // Once the change capture marked each file's row waiting for a backup,
    // one classic backup sends them all and nothing else.
    void backUpWhenWaiting(const QStringList &files)
    {
        const QString state = root.filePath(QStringLiteral("var/lib/kavora"));
        ASSERT_TRUE(waitFor([&] {
            const QHash<QString, int> rows = fileDatabaseBackupStatus(state);
            return std::all_of(files.cbegin(), files.cend(), [&](const QString &file) { return rows.value(file) != 0; });
        }, 30000)) << files.join(' ').toStdString() << " never wait for a backup\n"
                   << trace("DeduplicationTrace.log").right(3000).toStdString();
        start();
        const QList<QVariantMap> run = readSession();
        ASSERT_EQ(states(run).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(4000).toStdString();
        EXPECT_EQ(endData(run).value("succesFileCount").toInt(), files.size()) << files.join(' ').toStdString();
    }

    static QVariantMap entry(const QString &name, const char *type)
    {
        return {{QStringLiteral("FileName"), name}, {QStringLiteral("FileType"), QLatin1String(type)}};
    }

    // The session logs of the runs so far, oldest first.
    QStringList sessionLogs() const
    {
        QStringList logs = QDir(sessionsFolder() + "/Backup").entryList({QStringLiteral("*")}, QDir::Files, QDir::Name);
        logs = logs.filter(QRegularExpression(QStringLiteral("^[0-9-]+$")));
        for (QString &log : logs)
            log = QString::fromUtf8(readAll(sessionsFolder() + "/Backup/" + log));
        return logs;
    }

    // The summaries of the runs so far, oldest first.
    QStringList summaries() const
    {
        QStringList texts;
        for (const QString &name : QDir(sessionsFolder() + "/Backup").entryList({QStringLiteral("*.summary")}, QDir::Files, QDir::Name))
            texts << QString::fromUtf8(readAll(sessionsFolder() + "/Backup/" + name));
        return texts;
    }

    QString logIndex() const
    {
        QDirIterator files(sessionsFolder() + "/LOGXML", {QStringLiteral("*.xml")}, QDir::Files);
        QString all;
        while (files.hasNext())
            all += QString::fromUtf8(readAll(files.next()));
        return all;
    }

    QString operationFolder(const char *kind = "Backup") const
    {
        return root.filePath(QStringLiteral("var/lib/kavora/acc/Operation/%1/").arg(QLatin1String(kind)));
    }

    // A running engine tool of the operation folder: its process id, 0 when none runs.
    static pid_t engineOf(const QString &folder)
    {
        QDirIterator processes("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
        while (processes.hasNext()) {
            const QString entry = processes.next();
            if (readAll(entry + "/cmdline").contains("--utf8-cmd=" + folder.toUtf8()))
                return pid_t(QFileInfo(entry).fileName().toLongLong());
        }
        return 0;
    }

    // A process's nice value and I/O class ("10 idle"), as the kernel keeps them.
    static QString priorityOf(pid_t pid)
    {
        const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
        // The fields after the command's name: state is the 3rd, nice the 19th.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        const long ioprio = ::syscall(SYS_ioprio_get, 1, int(pid));
        static const char *const classes[] = {"none", "realtime", "best-effort", "idle"};
        return QStringLiteral("%1 %2").arg(QString::fromLatin1(fields.value(16)),
                                           QLatin1String(ioprio < 0 ? "gone" : classes[(ioprio >> 13) & 3]));
    }

    // A drive of alice's, mounted for the test, chosen by the profile.
    bool attachDrive()
    {
        volume = root.filePath(QStringLiteral("media/Drive"));
        if (!drive.attach(volume))
            return false;
        chooseLocalDrive(volume);
        return true;
    }

    // Signs in, attaches the drive and starts the daemon; false when no
    // drive can be mounted here.
    bool startWithDrive()
    {
        signIn();
        if (!attachDrive())
            return false;
        startDaemon();
        return true;
    }

    void TearDown() override
    {
        DaemonRoadFixture::TearDown();
        drive.detach();
    }

    QString volume;
    AttachedDrive drive;
};

} // namespace

TEST_F(OperationManager, BacksUpTheSetOnTwoEnginesAndASecondRunFindsEverythingPresent)
{
    const QStringList files = makeTree(1200);
    signIn();
    startDaemon();
    const double usedBefore = usedQuota();
    start();
    const QList<QVariantMap> first = readSession();
    const QStringList firstStates = states(first);
    ASSERT_EQ(firstStates.value(firstStates.size() - 1), QStringLiteral("Success")) << firstStates.join(' ').toStdString();
    // The throttle in force, then the start and the set's size.
    EXPECT_EQ(firstStates.first(), QStringLiteral("BandwidthChanged"));
    EXPECT_EQ(firstStates.mid(firstStates.indexOf("Start"), 2), (QStringList{"Start", "SizeCalculated"}));
    const QVariantMap done = endData(first);
    EXPECT_EQ(done.value("filesConsideredForBackup").toInt(), files.size());
    EXPECT_EQ(done.value("succesFileCount").toInt(), files.size());
    EXPECT_EQ(done.value("failureFileCount").toInt(), 0);
    expectStored(files);
    // What went counts in the account's used space.
    const double bytesSent = done.value("TotalBackedupSize").toDouble();
    EXPECT_GT(bytesSent, 0);
    EXPECT_NEAR(usedQuota(), usedBefore + bytesSent / 1048576.0, 1e-5);

    // Both engines worked, each on its own list part, with the argument
    // file form: no secret on any traced command line.
    const QString jobs = trace("InteractiveTrace.log");
    EXPECT_TRUE(jobs.contains("Start Engine 1 ----FireBackupProcessForEngine ForFileCount : File_0")) << jobs.toStdString();
    EXPECT_TRUE(jobs.contains("Start Engine 2 ----FireBackupProcessForEngine  ForFileCount : File_1"));
    // The first list's engine starts while the walk still goes on.
    EXPECT_LT(jobs.indexOf("Start Engine 1 "), jobs.indexOf("Set listed: 1200 files")) << jobs.toStdString();
    EXPECT_TRUE(jobs.contains("--files-from=" + operationFolder() + "SourceA"));
    EXPECT_FALSE(jobs.contains("--password-file="));
    EXPECT_FALSE(jobs.contains("encoded-pw"));
    // The operation folder is the daemon's, given to the profile's user,
    // and it is gone once the run is over.
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(operationFolder()); }));

    // The session log names the run and every file backed up; the day's
    // index has its record.
    const QStringList logs = sessionLogs();
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs.first().contains("Username: acc"));
    EXPECT_TRUE(logs.first().contains("Backed up successfully"));
    EXPECT_TRUE(logs.first().contains(QStringLiteral("Files considered for backup: %1").arg(files.size())));
    EXPECT_TRUE(logs.first().contains("[Full Backup]"));
    EXPECT_TRUE(logs.first().contains(files.last().mid(root.path().size())));
    EXPECT_TRUE(logIndex().contains("<status>Success</status>")) << logIndex().toStdString();
    // The account's logs get the run's record and its session file, with
    // a line for every file sent.
    AccountLogs sent;
    ASSERT_TRUE(waitFor([&] {
        sent = accountLogs();
        return sent.sessions.size() == 1 && sent.records.contains("</records>");
    })) << trace("InteractiveTrace.log").right(2000).toStdString();
    for (const char *part : {"<uname>acc</uname>", "<status>Success</status>", "<optype>Interactive Backup</optype>",
                             "Files backed up now: 1200 Size: "})
        EXPECT_TRUE(sent.records.contains(part)) << part << " in " << sent.records.toStdString();
    const QByteArray sessionFile = sent.sessions.first();
    EXPECT_TRUE(sent.records.contains(QFileInfo(sent.sessions.firstKey()).fileName().toUtf8()));
    EXPECT_EQ(sessionFile.count("[Full Backup]"), files.size());
    EXPECT_TRUE(sessionFile.contains("Backed up successfully\r\n")) << sessionFile.right(500).toStdString();
    EXPECT_FALSE(sessionFile.contains("encoded-pw"));

    // A second run moves nothing and counts every file as present.
    start();
    const QList<QVariantMap> second = readSession();
    ASSERT_EQ(states(second).last(), QStringLiteral("Success"));
    EXPECT_EQ(endData(second).value("succesFileCount").toInt(), 0);
    EXPECT_EQ(endData(second).value("incSuccessFileCount").toInt(), files.size());
    EXPECT_TRUE(waitFor([&] { return logIndex().count("<record>") == 2; }));
    // Its record joins the day's records; its session file is its own.
    EXPECT_TRUE(waitFor([&] {
        sent = accountLogs();
        return sent.sessions.size() == 2 && sent.records.count("</record>") == 2;
    })) << sent.records.toStdString();
    // Files already present take no more space.
    EXPECT_NEAR(usedQuota(), usedBefore + bytesSent / 1048576.0, 1e-5);
}

// An online session of an account without deduplication lists the set
// from the account's file database, walked anew into it before each run,
// unless the profile's status file says its walk has not completed: then
// the session walks the set itself and leaves the database alone. Each
// row changes the set first, so that a database left from an earlier run
// would show.
TEST_F(OperationManager, AnOnlineSessionListsTheSetFromTheFileDatabaseWalkedAnewUnlessTheWalkIsIncomplete)
{
    QStringList files = makeTree(1200);
    signIn();
    startDaemon();
    const QString statusFile = home() + QStringLiteral("/.local/share/kavora/acc/UserStatusForDedup.plist");
    const QString state = root.filePath(QStringLiteral("var/lib/kavora"));
    struct Case
    {
        const char *status; // "EnumerationStatus", or nullptr for no status file
        bool fromDatabase;
    };
    const Case cases[] = {{"0", false}, {nullptr, true}, {"1", true}, {"", true}, {"0", false}};
    int round = 0;
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.status ? entry.status : "no status file");
        ++round;
        QFile::remove(statusFile);
        if (entry.status)
            writePlist(statusFile.mid(root.path().size() + 1), QVariantMap{{QStringLiteral("EnumerationStatus"), QLatin1String(entry.status)}});
        giveTree(home() + QStringLiteral("/.local"));
        // One file leaves the set and one comes into it.
        ASSERT_TRUE(QFile::remove(files.takeFirst()));
        files << addFile(QStringLiteral("plain/round %1.txt").arg(round), QByteArray("round ").repeated(round));
        const QSet<QString> rowsBefore = fileDatabaseRows(state);
        const QString traceBefore = trace("InteractiveTrace.log");

        start();
        const QList<QVariantMap> session = readSession();
        ASSERT_EQ(states(session).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(3000).toStdString();
        EXPECT_EQ(endData(session).value("filesConsideredForBackup").toInt(), files.size());
        // After the first run only the new file is sent.
        EXPECT_EQ(endData(session).value("succesFileCount").toInt(), round == 1 ? files.size() : 1);
        expectStored({files.last()});
        const QString traced = trace("InteractiveTrace.log").mid(traceBefore.size());
        EXPECT_TRUE(traced.contains(QStringLiteral("Set listed: %1 files").arg(files.size()))) << traced.right(2000).toStdString();
        EXPECT_EQ(traced.contains("FetchRecordsFromDBAndUpload : Normal User : deleting all records"), entry.fromDatabase);
        EXPECT_EQ(traced.contains("ExecuteBackup : Follow old Backup flow"), !entry.fromDatabase);
        const QSet<QString> rows = fileDatabaseRows(state);
        if (entry.fromDatabase)
            EXPECT_EQ(rows, QSet<QString>(files.cbegin(), files.cend())) << "the database holds the set as it is now";
        else
            EXPECT_EQ(rows, rowsBefore) << "the session's own walk leaves the database as it was";
    }
}

// A session that walks the set itself reads it as the profile's user and
// follows no link: a folder only root may open and a link to root's files,
// both planted in the set, send nothing, while the rest goes whole.
TEST_F(OperationManager, ASessionsOwnWalkSendsNothingBehindALinkOrARootOnlyFolder)
{
    const QStringList files = makeTree(6);
    const QString secret = addFile(QStringLiteral("closed/secret.txt"), "root only", 0, 0600, 0);
    const QString closed = QFileInfo(secret).path();
    ASSERT_EQ(::chown(QFile::encodeName(closed).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
    const QString rootFolder = root.filePath(QStringLiteral("var/lib/kavora/held"));
    QDir().mkpath(rootFolder);
    QFile held(rootFolder + QStringLiteral("/held.txt"));
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    held.write("root's own");
    held.close();
    const QString link = data() + QStringLiteral("/link to root");
    ASSERT_TRUE(QFile::link(rootFolder, link));
    signIn();
    startDaemon();
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/UserStatusForDedup.plist"),
               QVariantMap{{QStringLiteral("EnumerationStatus"), QStringLiteral("0")}});
    giveTree(home() + QStringLiteral("/.local"));

    start();
    const QList<QVariantMap> session = readSession();
    ASSERT_EQ(states(session).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_TRUE(trace("InteractiveTrace.log").contains("ExecuteBackup : Follow old Backup flow"));
    EXPECT_EQ(endData(session).value("succesFileCount").toInt(), files.size());
    expectStored(files);
    EXPECT_TRUE(stored(secret.mid(root.path().size())).isEmpty());
    EXPECT_TRUE(stored((link + QStringLiteral("/held.txt")).mid(root.path().size())).isEmpty());
}

TEST_F(OperationManager, AKilledEngineRunsItsListAgainAndNothingIsLost)
{
    // About fifty kB/s: the engine still runs some seconds past the kill.
    slowTransfers(100000, 50);
    const QStringList files = makeTree(40, 20000);
    signIn();
    startDaemon();
    start();
    // The run has been going for a while, as its clock shows.
    QList<QVariantMap> before;
    while (before.isEmpty() || before.last().value("data").toMap().value("elapsedtime").toString() < QLatin1String("00:00:02")) {
        const QVariantMap message = client.receive(30000);
        ASSERT_FALSE(message.isEmpty()) << "no progress";
        if (message.value("type") == QLatin1String("Progress") && message.value("State") == QLatin1String("InProgress"))
            before << message;
    }
    // Kill the engine's tool while it runs: its list runs again.
    ASSERT_TRUE(waitFor([&] {
        const pid_t pid = engineOf(operationFolder());
        return pid > 0 && ::kill(pid, SIGKILL) == 0;
    }));
    const QList<QVariantMap> session = readSession();
    EXPECT_TRUE(states(session).contains(QStringLiteral("Retry"))) << states(session).join(' ').toStdString();
    // The engine's second run goes on with the run's clock.
    QString clock;
    for (const QVariantMap &message : before + session) {
        const QString elapsed = message.value("data").toMap().value("elapsedtime").toString();
        if (message.value("State") != QLatin1String("InProgress") || elapsed.isEmpty())
            continue;
        EXPECT_TRUE(elapsed >= clock) << "the run's clock went back from " << clock.toStdString() << " to "
                                      << elapsed.toStdString();
        clock = elapsed;
    }
    // A slow run shows its files as they go, with the set's total.
    QVariantMap shown;
    for (const QVariantMap &message : session)
        if (message.value("State") == QLatin1String("InProgress"))
            shown = message.value("data").toMap();
    EXPECT_EQ(shown.value("totalFileCount").toInt(), files.size());
    qint64 total = 0;
    for (const QString &file : files)
        total += QFileInfo(file).size();
    EXPECT_EQ(shown.value("RemoteTotalSize").toLongLong(), total);
    EXPECT_EQ(shown.value("showPercentage").toString(), QStringLiteral("Yes"));
    ASSERT_EQ(states(session).last(), QStringLiteral("Success")) << states(session).join(' ').toStdString();
    EXPECT_EQ(endData(session).value("failureFileCount").toInt(), 0);
    expectStored(files);
    EXPECT_TRUE(trace("InteractiveTrace.log").contains("Retrying Engine 1 RetryCount = 1"));
}

// A restore the daemon's death cut short had kept aside the user's files it
// lands on: the daemon's next start puts each back, with her rights, though
// nobody restores into that folder again nor opens the application.
TEST_F(OperationManager, WhatARestoreCutShortByTheDaemonsDeathKeptAsideComesBackAtItsNextStart)
{
    const QStringList files = makeTree(30, 20000);
    signIn();
    startDaemon();
    start();
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));
    QStringList paths;
    for (const QString &file : files)
        paths << accountPath(file);
    const QString into = home() + QStringLiteral("/Restored");
    startRestore(into, paths);
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));
    // Her work on each restored file since, which the next restore keeps
    // aside while its engines write there.
    QMap<QString, QByteArray> work;
    for (const QString &path : std::as_const(paths)) {
        const QString local = into + path;
        work.insert(local, "her work on " + QFileInfo(local).fileName().toUtf8());
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << local.toStdString();
        file.write(work.value(local));
    }
    const auto keptAside = [&] {
        QStringList names;
        for (QDirIterator it(into, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            if (const QString path = it.next(); path.contains(QLatin1String(".kavora-local-")))
                names << path;
        return names;
    };

    slowTransfers(100000, 50);
    startRestore(into, paths);
    ASSERT_TRUE(waitFor([&] { return engineOf(operationFolder("Restore")) > 0 && !keptAside().isEmpty(); }, 60000))
        << trace("InteractiveTrace.log").right(3000).toStdString();
    daemon.kill();
    ASSERT_TRUE(daemon.waitForFinished(10000));
    // Its engines end with it, at the latest here.
    ASSERT_TRUE(waitFor([&] {
        const pid_t engine = engineOf(operationFolder("Restore"));
        return engine <= 0 || (::kill(engine, SIGKILL) != 0 && errno == ESRCH);
    }));
    ASSERT_FALSE(keptAside().isEmpty());

    startDaemon();
    EXPECT_TRUE(waitFor([&] { return keptAside().isEmpty(); }, 60000))
        << keptAside().join(u'\n').toStdString() << trace("InteractiveTrace.log").right(3000).toStdString();
    // Each file's work is back: under its name, or beside what the cut-short
    // engine wrote there meanwhile.
    const QMap<QString, QByteArray> now = filesBelow(into);
    for (auto it = work.cbegin(); it != work.cend(); ++it) {
        bool found = false;
        for (auto held = now.cbegin(); held != now.cend() && !found; ++held)
            found = QFileInfo(into + QLatin1Char('/') + held.key()).path() == QFileInfo(it.key()).path() && held.value() == it.value();
        EXPECT_TRUE(found) << it.key().toStdString();
        EXPECT_EQ(QFileInfo(it.key()).ownerId(), kAliceUid) << it.key().toStdString();
    }
    EXPECT_TRUE(QDir(root.filePath(QStringLiteral("var/lib/kavora/.KeptAside/alice"))).entryList(QDir::Files).isEmpty())
        << "the record of the dead restore is gone once settled";
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QLatin1String("Kept aside at a stop: [alice] ")))
        << trace("InteractiveTrace.log").right(3000).toStdString();
}

// A backup is background work: its engines run at nice 10 in the idle I/O
// class, as every backup of the daemon does. A restore the user waits for
// runs at the daemon's own priority.
TEST_F(OperationManager, ABackupsEnginesYieldToTheUserAndARestoresDoNot)
{
    // The engines run for seconds, long enough to be seen at work.
    slowTransfers(100000, 50);
    const QStringList files = makeTree(40, 20000);
    signIn();
    startDaemon();
    start();
    QString backup;
    ASSERT_TRUE(waitFor([&] {
        const pid_t engine = engineOf(operationFolder());
        backup = engine > 0 ? priorityOf(engine) : QString();
        return !backup.isEmpty() && !backup.endsWith(QLatin1String("gone"));
    }));
    EXPECT_EQ(backup, QStringLiteral("10 idle"));
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));

    const QString daemonPriority = priorityOf(pid_t(daemon.processId()));
    startRestore(home() + QStringLiteral("/Restored"), {}, {QFileInfo(accountPath(files.at(1))).path()});
    QString restore;
    ASSERT_TRUE(waitFor([&] {
        const pid_t engine = engineOf(operationFolder("Restore"));
        restore = engine > 0 ? priorityOf(engine) : QString();
        return !restore.isEmpty() && !restore.endsWith(QLatin1String("gone"));
    }));
    EXPECT_NE(restore, QStringLiteral("10 idle"));
    EXPECT_EQ(restore.section(QLatin1Char(' '), 0, 0), daemonPriority.section(QLatin1Char(' '), 0, 0));
    EXPECT_EQ(states(readSession()).last(), QStringLiteral("Success"));
}

TEST_F(OperationManager, ABlockedAccountEndsTheRunAsAFailureAndAStopCancelsIt)
{
    makeTree(30);
    signIn();
    injectFaults(R"([{"run": 1, "text": "@ERROR: account has been blocked", "exit": 5}])");
    startDaemon();
    start();
    const QList<QVariantMap> blocked = readSession();
    ASSERT_EQ(states(blocked).last(), QStringLiteral("FailWithError")) << states(blocked).join(' ').toStdString();
    EXPECT_EQ(endData(blocked).value("ErrorString").toString(), QStringLiteral("Account has been blocked"));
    EXPECT_TRUE(waitFor([&] { return logIndex().contains("<status>Failure</status>"); }));
    EXPECT_TRUE(sessionLogs().value(0).contains("Account has been blocked"));

    // A slow run stopped by the user ends as cancelled, and the next start
    // is taken (the first job has let go).
    slowTransfers(100000, 5);
    makeTree(30, 20000);
    start();
    ASSERT_TRUE(waitFor([&] {
        return trace("InteractiveTrace.log").count("Start Engine 1 ----FireBackupProcessForEngine ForFileCount : File_0") == 2;
    }));
    // A pause holds the tool (it waits on the bandwidth file); a stop still
    // ends the held run.
    start("Pause");
    EXPECT_TRUE(waitFor([&] { return storageToolHeld(); })) << "the tool was not held";
    start("Stop");
    const QList<QVariantMap> cancelled = readSession();
    ASSERT_EQ(states(cancelled).last(), QStringLiteral("Cancel")) << states(cancelled).join(' ').toStdString();
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count("BackupRestore IntBackup finished for acc alice") == 2; }));
}

// An engine that cannot be started (here its argument file cannot be
// written: a folder of root's stands where it goes) ends the run as failed
// with the reason in the session log, instead of leaving it waiting for an
// engine that never ran; the next run goes as usual.
TEST_F(OperationManager, AnEngineThatCannotStartEndsTheRunAsFailed)
{
    const QStringList files = makeTree(6);
    signIn();
    startDaemon();
    start();
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));

    // The start empties the operation folder with the user's rights: a
    // folder of root's with a file in it stays, and chowned with the rest.
    const auto plant = [](const QString &folder) {
        const QString inside = folder + QStringLiteral("ArgData_0.txt/kept");
        QFile file(inside);
        return QDir().mkpath(QFileInfo(inside).path()) && file.open(QIODevice::WriteOnly) && file.write("root's") > 0;
    };
    for (const char *kind : {"Restore", "Backup"}) {
        SCOPED_TRACE(kind);
        const int finishedBefore = trace("DaemonTrace.log").count(QStringLiteral("finished for acc alice"));
        ASSERT_TRUE(plant(operationFolder(kind)));
        const QString into = home() + QStringLiteral("/Restored");
        if (QLatin1String(kind) == QLatin1String("Restore"))
            startRestore(into, {accountPath(files.at(0))});
        else
            start();
        const QList<QVariantMap> session = readSession();
        ASSERT_EQ(states(session).last(), QStringLiteral("FailWithError")) << states(session).join(' ').toStdString();
        EXPECT_EQ(endData(session).value("ErrorString").toString(), QStringLiteral("Unexpected error"));
        EXPECT_TRUE(trace("InteractiveTrace.log").contains("Engine 1 not started: its argument file cannot be written"));
        EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count(QStringLiteral("finished for acc alice")) > finishedBefore; }));
        EXPECT_TRUE(waitFor([&] { return logIndex().count("<status>Failure</status>") >= 1; })) << logIndex().toStdString();
        EXPECT_FALSE(QFileInfo::exists(into + accountPath(files.at(0))));
    }
    EXPECT_TRUE(sessionLogs().last().contains("Reason : Unexpected error.")) << sessionLogs().last().toStdString();

    // The failed run's folder went with it: the next backup runs.
    start();
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));
}

// The items of a restore are dealt in turn to the two engines' lists: a
// restore of three files keeps both engines at work, one list each.
TEST_F(OperationManager, ARestoresFewItemsAreDealtToBothEngines)
{
    const QStringList files = makeTree(3, 3000);
    signIn();
    startDaemon();
    start();
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));
    const auto started = [this](const char *engine) { return int(trace("InteractiveTrace.log").count(QLatin1String(engine))); };
    const int one = started("Start Engine 1 ");
    const int two = started("Start Engine 2 ");

    const QString into = home() + QStringLiteral("/Dealt");
    startRestore(into, {accountPath(files.at(0)), accountPath(files.at(1)), accountPath(files.at(2))});
    const QList<QVariantMap> session = readSession();
    ASSERT_EQ(states(session).last(), QStringLiteral("Success")) << states(session).join(' ').toStdString();
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QRegularExpression(QStringLiteral("Set listed: 3 files, \\d+ bytes, 2 lists"))))
        << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_EQ(started("Start Engine 1 "), one + 1);
    EXPECT_EQ(started("Start Engine 2 "), two + 1);
    for (const QString &file : files)
        EXPECT_EQ(readAll(into + accountPath(file)), readAll(file)) << file.toStdString();
}

TEST_F(OperationManager, RestoresFilesAndFoldersIntoALocationAsTheProfilesUser)
{
    const QStringList files = makeTree(60, 3000);
    signIn();
    startDaemon();
    start();
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));

    // One file and one whole folder (a folder brings all its files).
    const QString single = files.at(0);
    const QString folderFile = files.at(1);
    const QString folder = QFileInfo(accountPath(folderFile)).path();
    const QString into = home() + QStringLiteral("/Restored here");
    startRestore(into, {accountPath(single)}, {folder});
    const QList<QVariantMap> session = readSession();
    ASSERT_EQ(states(session).last(), QStringLiteral("Success")) << states(session).join(' ').toStdString();
    EXPECT_EQ(session.last().value("operation").toString(), QStringLiteral("IntRestore"));

    QStringList expected{single};
    for (const QString &file : files)
        if (file.contains("/with spaces/"))
            expected << file;
    for (const QString &file : expected) {
        const QString restored = into + accountPath(file);
        EXPECT_EQ(readAll(restored), readAll(file)) << restored.toStdString();
        EXPECT_EQ(QFileInfo(restored).ownerId(), kAliceUid) << restored.toStdString();
    }
    // The folder was searched for its files: each is counted.
    EXPECT_EQ(endData(session).value("filesConsideredForRestore").toInt(), expected.size());
    EXPECT_EQ(endData(session).value("succesFileCount").toInt(), expected.size());
    // The restore page's summary shows the size the run brought back.
    qint64 bytes = 0;
    for (const QString &file : expected)
        bytes += QFileInfo(file).size();
    EXPECT_EQ(endData(session).value("restoreSize").toLongLong(), bytes);
    EXPECT_TRUE(waitFor([&] { return logIndex().contains("<optype>3</optype>"); }));
    const QStringList restoreLogs = QDir(sessionsFolder() + "/Restore").entryList(QDir::Files);
    ASSERT_FALSE(restoreLogs.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(readAll(sessionsFolder() + "/Restore/" + restoreLogs.first())).contains("Restored successfully"));
    // The restore's record and session file join the backup's in the account's logs.
    AccountLogs sent;
    EXPECT_TRUE(waitFor([&] {
        sent = accountLogs();
        return sent.sessions.size() == 2 && sent.records.contains("<optype>Restore</optype>");
    })) << sent.records.toStdString();

    // A location the profile's user may not write is refused, and nothing
    // is written there.
    const QString rootOnly = root.filePath(QStringLiteral("rootonly"));
    ASSERT_TRUE(QDir().mkpath(rootOnly));
    startRestore(rootOnly + "/inside", {accountPath(single)});
    const QList<QVariantMap> refused = readSession();
    ASSERT_EQ(states(refused).last(), QStringLiteral("FailWithError"));
    EXPECT_EQ(endData(refused).value("ErrorString").toString(),
              QStringLiteral("Unable to perform the Restore operation. Reason: Restore location does not exist."));
    EXPECT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains("cannot be written by alice"); }));
    EXPECT_FALSE(QFileInfo::exists(rootOnly + "/inside"));

    // A location alice may enter but not write, and a restore of nothing:
    // each says why.
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0755), 0);
    startRestore(rootOnly, {accountPath(single)});
    EXPECT_EQ(endData(readSession()).value("ErrorString").toString(),
              QStringLiteral("Unable to perform the Restore operation. Reason :  Restore location does not have write permissions."));
    startRestore(into, {});
    EXPECT_EQ(endData(readSession()).value("ErrorString").toString(),
              QStringLiteral("Unable to perform the Restore operation, as there are no items found in the Restore set. Check the "
                             "contents of the Restore set."));
}

// The user presses Restore again the moment a restore reported its end,
// while the ended run still lets go of its engines: the second restore is
// not lost, it runs once the first is gone.
TEST_F(OperationManager, ARestoreStartedRightAfterTheLastOneEndedStillRuns)
{
    const QStringList files = makeTree(30, 2000);
    signIn();
    startDaemon();
    start();
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));

    const QString first = home() + QStringLiteral("/First");
    const QString second = home() + QStringLiteral("/Second");
    startRestore(first, {accountPath(files.at(0))});
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));
    startRestore(second, {accountPath(files.at(3))});
    const QList<QVariantMap> again = readSession();
    ASSERT_EQ(states(again).last(), QStringLiteral("Success")) << states(again).join(' ').toStdString();
    EXPECT_EQ(readAll(second + accountPath(files.at(3))), readAll(files.at(3)));
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count("BackupRestore IntRestore finished for acc alice") == 2; }));
    EXPECT_FALSE(trace("DaemonTrace.log").contains("IntRestore Start for account acc profile alice: one runs already"));
}

// A folder of more files than one part of the search's output: its first
// lists go to the engines while the search still reads the rest, and every
// file comes back once.
TEST_F(OperationManager, ARestoreStartsItsEnginesWhileTheFoldersSearchGoesOn)
{
    QStringList files;
    for (int i = 0; i < 2100; ++i)
        files << addFile(QStringLiteral("many/f%1.txt").arg(i), QByteArray::number(i * 31));
    signIn();
    startDaemon();
    start();
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));

    const QString into = home() + QStringLiteral("/Restored");
    // The folder, and one of its files chosen on its own as well.
    startRestore(into, {accountPath(files.at(5))}, {QFileInfo(accountPath(files.first())).path()});
    const QList<QVariantMap> session = readSession();
    ASSERT_EQ(states(session).last(), QStringLiteral("Success")) << states(session).join(' ').toStdString();
    EXPECT_EQ(endData(session).value("filesConsideredForRestore").toInt(), files.size());
    EXPECT_EQ(endData(session).value("succesFileCount").toInt(), files.size());
    for (const QString &file : files)
        ASSERT_EQ(readAll(into + accountPath(file)), readAll(file)) << file.toStdString();
    const QString jobs = trace("InteractiveTrace.log");
    const qsizetype restoreStart = jobs.lastIndexOf("Restore search of ");
    EXPECT_LT(jobs.indexOf("Start Engine 1 ", restoreStart), jobs.indexOf("Set listed: 2100 files", restoreStart))
        << jobs.mid(restoreStart).toStdString();
}

// A chosen folder in which the account holds no file is named in the
// restore's session log and does not fail a restore that brings other files
// back; a restore that finds no file at all fails, naming why, and makes
// nothing.
TEST_F(OperationManager, AnEmptyFolderIsNamedAndARestoreOfNothingFails)
{
    const QStringList files = makeTree(6);
    signIn();
    startDaemon();
    start();
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));
    const QString full = QFileInfo(accountPath(files.at(0))).path();
    const QString empty = QFileInfo(full).path() + QStringLiteral("/nothing here");

    // The session log itself, not its summary.
    const auto restoreLog = [this] {
        const QStringList logs = QDir(sessionsFolder() + "/Restore").entryList(QDir::Files, QDir::Name)
                                     .filter(QRegularExpression(QStringLiteral("^[0-9-]+$")));
        return logs.isEmpty() ? QString() : QString::fromUtf8(readAll(sessionsFolder() + "/Restore/" + logs.last()));
    };
    const QString into = home() + QStringLiteral("/Restored");
    startRestore(into, {}, {full, empty});
    QList<QVariantMap> session = readSession();
    ASSERT_EQ(states(session).last(), QStringLiteral("Success")) << states(session).join(' ').toStdString();
    EXPECT_EQ(endData(session).value("succesFileCount").toInt(), 2);
    EXPECT_TRUE(QFileInfo::exists(into + accountPath(files.at(0))));
    EXPECT_TRUE(waitFor([&] { return restoreLog().contains(QStringLiteral("Empty Folder encountered: [")); })) << restoreLog().toStdString();
    EXPECT_TRUE(restoreLog().contains(QStringLiteral("] ") + empty)) << restoreLog().toStdString();

    const QString nowhere = home() + QStringLiteral("/Restored nothing");
    startRestore(nowhere, {}, {empty});
    session = readSession();
    ASSERT_EQ(states(session).last(), QStringLiteral("FailWithError")) << states(session).join(' ').toStdString();
    EXPECT_EQ(endData(session).value("ErrorString").toString(),
              QStringLiteral("[Failed to continue the Restore operation. Reason: There are no files to restore]"));
    EXPECT_EQ(QDir(nowhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count("BackupRestore IntRestore finished for acc alice") == 2; }));
}

// Each end of a session posts its desktop notice in its case, when the
// user's notice settings ask for one: a backup's and a restore's counts, a
// restore with nothing chosen, a restore the account refuses for its
// password.
TEST_F(OperationManager, EachSessionEndPostsItsNoticeInItsCase)
{
    NoticeBus bus;
    QString error;
    ASSERT_TRUE(bus.start(root.filePath(QStringLiteral("run/user/1000/bus")), kAliceUid, kAliceUid, &error)) << qPrintable(error);
    const QStringList files = makeTree(3);
    signIn();
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/NotificationDetails.plist"),
               QVariantMap{{QStringLiteral("desktopNotfnState"), true}, {QStringLiteral("desktopNotfnStateOfRestore"), true}});
    giveTree(home() + QStringLiteral("/.local"));
    startDaemon();
    const QString into = home() + QStringLiteral("/Restored");
    const struct
    {
        const char *what;
        std::function<void()> run;
        QString title;
        QString notice;
        // The notices the session posts in all.
        int posted = 1;
    } cases[] = {
        {"a backup through", [&] { start(); }, QStringLiteral("Kavora Backup"), QStringLiteral("Backed up file(s): 3 of 3")},
        {"a restore through", [&] { startRestore(into, {accountPath(files.at(0)), accountPath(files.at(1))}); },
         QStringLiteral("Kavora Restore"), QStringLiteral("Restored file(s): 2 of 2")},
        {"a restore of nothing", [&] { startRestore(into, {}); }, QStringLiteral("Kavora Restore"),
         QStringLiteral("Unable to perform the restore operation. Reason: There are no items in the Restore set. Check the contents of "
                        "the Restore set.")},
        {"a restore whose search the account refuses for its password",
         [&] {
             injectFaults(R"([{"op": "search", "text": "@ERROR: password mismatch", "exit": 5}])");
             startRestore(into, {}, {QFileInfo(accountPath(files.at(0))).path()});
         },
         QStringLiteral("Kavora Restore"), QStringLiteral("Unable to perform the restore operation. Reason: Password mismatch")},
        // Its counts, and then a word of its own on the server.
        {"a backup whose server stays out of reach through every retry",
         [&] {
             addFile(QStringLiteral("plain/new.txt"), "to send");
             injectFaults(R"([{"op": "upload", "error": "unreachable", "times": 100}])");
             start();
         },
         QStringLiteral("Kavora Backup"), QStringLiteral("Unable to establish connection with the server."), 2},
    };
    // The daemon posts a user's notices in turn, on a thread of their own:
    // each case waits for all of its.
    const auto sessionNotices = [&bus] {
        const QList<RecordedNotice> notices = bus.notices();
        return std::count_if(notices.cbegin(), notices.cend(),
                             [](const RecordedNotice &n) { return !n.body.contains(QLatin1String("You have not scheduled any backup jobs")); });
    };
    int postedSoFar = 0;
    for (const auto &c : cases) {
        c.run();
        postedSoFar += c.posted;
        EXPECT_FALSE(readSession().isEmpty()) << c.what;
        EXPECT_TRUE(waitFor([&] { return noticesWith(bus, c.notice) == 1; })) << c.what << "\n" << noticeTexts(bus);
        EXPECT_TRUE(waitFor([&] { return sessionNotices() >= postedSoFar; })) << c.what << "\n" << noticeTexts(bus);
        const QList<RecordedNotice> notices = bus.notices();
        const auto it = std::find_if(notices.cbegin(), notices.cend(), [&](const RecordedNotice &n) { return n.body == c.notice; });
        if (it != notices.cend())
            EXPECT_EQ(it->title, c.title) << c.what;
    }
    // Every session posted its notices and no more (beside the daemon's own
    // word that the account has no scheduled backup, which a slow start can
    // let in).
    const int posted = std::accumulate(std::cbegin(cases), std::cend(cases), 0, [](int sum, const auto &c) { return sum + c.posted; });
    EXPECT_EQ(sessionNotices(), posted) << noticeTexts(bus);
    // A session's notices reach the user in the order they were sent: the
    // counts first, then the word on the server.
    QList<RecordedNotice> notices = bus.notices();
    notices.removeIf([](const RecordedNotice &n) { return n.body.contains(QLatin1String("You have not scheduled any backup jobs")); });
    ASSERT_GE(notices.size(), 2) << noticeTexts(bus);
    EXPECT_EQ(notices.last().body, QStringLiteral("Unable to establish connection with the server.")) << noticeTexts(bus);
    EXPECT_TRUE(notices.at(notices.size() - 2).body.startsWith(QLatin1String("Backed up file(s): "))) << noticeTexts(bus);
}

// A restore whose folder search the account refuses ends with the reason
// in the restore's own words, and restores nothing; a refusal for the
// password or the key is named in the restore's session log.
TEST_F(OperationManager, ARestoreWhoseSearchIsRefusedGivesTheAccountsReason)
{
    const QStringList files = makeTree(3);
    signIn();
    startDaemon();
    start();
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));
    const auto restoreLogs = [this] {
        QString all;
        for (const QString &log : QDir(sessionsFolder() + "/Restore").entryList(QDir::Files, QDir::Name)
                                      .filter(QRegularExpression(QStringLiteral("^[0-9-]+$"))))
            all += QString::fromUtf8(readAll(sessionsFolder() + "/Restore/" + log));
        return all;
    };
    const struct
    {
        const char *said;
        QString reason; // empty: not checked
        QString logLine; // empty: none
    } cases[] = {
        {"@ERROR: account has been blocked", QStringLiteral("Account has been blocked"), QString()},
        {"@ERROR: password mismatch", QString(), QStringLiteral("Unable to perform restore operation:  Password mismatch.")},
        {"kvstova error: encryption verification failed", QString(),
         QStringLiteral("Unable to perform restore operation:  encryption verification failed.")},
    };
    const QString into = home() + QStringLiteral("/Restored");
    // The stand-in counts the faults it gave by their place in its plan:
    // each case's fault takes a place of its own.
    QStringList plan;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.said);
        injectFaults(QStringLiteral("[%1]").arg((plan + QStringList{QStringLiteral(R"({"op": "search", "text": "%1", "exit": 5})")
                                                                           .arg(QLatin1String(c.said))})
                                                    .join(QLatin1Char(',')))
                         .toUtf8());
        plan << QStringLiteral(R"({"op": "none"})");
        startRestore(into, {}, {QFileInfo(accountPath(files.at(0))).path()});
        const QList<QVariantMap> session = readSession();
        ASSERT_EQ(states(session).last(), QStringLiteral("FailWithError")) << states(session).join(' ').toStdString();
        if (!c.reason.isEmpty())
            EXPECT_EQ(endData(session).value("ErrorString").toString(), c.reason);
        EXPECT_FALSE(QFileInfo::exists(into + accountPath(files.at(0))));
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(waitFor([&] { return restoreLogs().contains(c.logLine); })) << restoreLogs().toStdString();
            EXPECT_EQ(restoreLogs().count(c.logLine), 1) << "each refusal is named once";
        }
        EXPECT_TRUE(waitFor([&] { return operationsLeft(); }));
    }
}

// A stored version of a file comes back under its name into another folder,
// and beside the file edited since when it goes into the file's own folder.
TEST_F(OperationManager, RestoresAStoredVersionOfOneFileUnderItsName)
{
    const QString file = addFile(QStringLiteral("notes/plan.txt"), "the first words");
    signIn();
    startDaemon();
    start();
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));
    addFile(QStringLiteral("notes/plan.txt"), "the second, longer words", 1700000000);
    start();
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));
    ASSERT_EQ(readAll(stored(file.mid(root.path().size()))), QByteArray("the second, longer words"));

    // The first words are kept as a version; its number is in its name.
    qint64 version = -1;
    for (QDirIterator it(storage() + "/acc/versions", QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString name = QFileInfo(it.next()).fileName();
        if (name.startsWith(QLatin1String("plan.txt_TRVER")))
            version = name.mid(int(qstrlen("plan.txt_TRVER"))).toLongLong();
    }
    ASSERT_GE(version, 0);
    const QString into = home() + QStringLiteral("/Versions");
    start("Start", "VersionRestore",
          {{QStringLiteral("versionFilePath"), accountPath(file)},
           {QStringLiteral("versionSelected"), QString::number(version)},
           {QStringLiteral("restoreLocation"), into}});
    const QList<QVariantMap> session = readSession();
    QStringList versionMessages;
    for (const QVariantMap &message : session)
        if (message.value("type") == QLatin1String("versionRestore"))
            versionMessages << message.value("operation").toString();
    EXPECT_EQ(versionMessages, (QStringList{"versionWillStart", "versionDidFinish"})) << states(session).join(' ').toStdString();
    EXPECT_EQ(readAll(into + "/plan.txt"), QByteArray("the first words"));
    EXPECT_EQ(QFileInfo(into + "/plan.txt").ownerId(), kAliceUid);

    // The same version into the file's own folder, over an edit made since
    // the last backup and beside a file added since: the tool writes the
    // version at the file's name, yet the edit and the new file stay and the
    // version comes beside the edit.
    const QString notes = QFileInfo(file).path();
    addFile(QStringLiteral("notes/plan.txt"), "edited after the last backup", 1750000000);
    const QString added = addFile(QStringLiteral("notes/added.txt"), "added since");
    start("Start", "VersionRestore",
          {{QStringLiteral("versionFilePath"), accountPath(file)},
           {QStringLiteral("versionSelected"), QString::number(version)},
           {QStringLiteral("restoreLocation"), notes}});
    EXPECT_EQ(states(readSession()).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_EQ(readAll(file), QByteArray("edited after the last backup"));
    EXPECT_EQ(readAll(added), QByteArray("added since"));
    const QStringList beside = QDir(notes).entryList({QStringLiteral("plan (restored *).txt")}, QDir::Files);
    ASSERT_EQ(beside.size(), 1) << QDir(notes).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    EXPECT_EQ(readAll(notes + QLatin1Char('/') + beside.constFirst()), QByteArray("the first words"));
    EXPECT_EQ(QDir(notes).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no second name left behind";
}

// One version of one file of a deduplicated account is restored by the
// core operations' own version restore: the classic session says so and
// starts no tool, and the job is let go at once.
TEST_F(OperationManager, ADeduplicatedAccountsFileVersionIsLeftToTheCoreOperations)
{
    makeTree(3);
    signIn();
    makeAccountDeduplicating();
    startDaemon();
    start("Start", "VersionRestore",
          {{QStringLiteral("versionFilePath"), data() + QStringLiteral("/plain/f0.txt")},
           {QStringLiteral("versionSelected"), QStringLiteral("1")},
           {QStringLiteral("restoreLocation"), home() + QStringLiteral("/Versions")}});
    EXPECT_TRUE(waitFor([&] {
        return trace("InteractiveTrace.log").contains("The operation is refused: a IntRestore session does not serve a deduplicated account");
    })) << trace("InteractiveTrace.log").toStdString();
    EXPECT_FALSE(trace("InteractiveTrace.log").contains("Start Engine"));
    EXPECT_FALSE(QFileInfo::exists(operationFolder("Restore") + "ArgData_0.txt"));
}

// A classic session of a deduplicated account does what the core
// operations do for it, with their managers: the backup checks the
// account's file index, takes its lists from the file database and links
// the second twin instead of sending it; the session reports it as its
// other runs (messages, session log). Its restores of a search result, of
// the folder at a version, of a snapshot and of an item of the trash bring
// each file back with its own bytes, the linked one included.
TEST_F(OperationManager, ADeduplicatedAccountsClassicSessionLinksAndRestoresEachKind)
{
    const QStringList files = makeTwins();
    signIn();
    makeAccountDeduplicating();
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return trace("DeduplicationTrace.log").contains("ENUMERATION_TIME> ENUMERATION COMPLETED"); }, 60000))
        << trace("DeduplicationTrace.log").right(3000).toStdString();

    start();
    const QList<QVariantMap> backup = readSession();
    ASSERT_EQ(states(backup).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(4000).toStdString();
    const QString jobs = trace("InteractiveTrace.log");
    EXPECT_TRUE(jobs.contains(QStringLiteral("ExecuteBackup : check new stova Status From Plist = 1")));
    EXPECT_TRUE(jobs.contains(QStringLiteral("IntBackup:Processing Checksum Data for user: acc")));
    EXPECT_TRUE(jobs.contains(QStringLiteral("Running the sync check (attempt 1)")));
    EXPECT_TRUE(jobs.contains(QStringLiteral("Write Link files number of inputFile")));
    EXPECT_EQ(endData(backup).value("filesConsideredForBackup").toInt(), files.size());
    EXPECT_EQ(endData(backup).value("succesFileCount").toInt(), files.size());
    expectTwinsLinked();
    EXPECT_TRUE(sessionLogs().last().contains(QStringLiteral("Backed up successfully"))) << sessionLogs().last().toStdString();
    EXPECT_TRUE(sessionLogs().last().contains(QStringLiteral("other.bin"))) << sessionLogs().last().toStdString();

    // A second run finds the account holding everything: nothing is sent.
    start();
    const QList<QVariantMap> again = readSession();
    ASSERT_EQ(states(again).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(4000).toStdString();
    EXPECT_EQ(endData(again).value("succesFileCount").toInt(), 0);
    EXPECT_EQ(endData(again).value("incSuccessFileCount").toInt(), files.size());

    // A search result: the linked twin comes back with its own bytes.
    const QString found = home() + QStringLiteral("/Found");
    const QList<QVariantMap> search =
        classicRestore(found, {entry(files.at(1), "File")}, {{QStringLiteral("isSearchTrash"), true}});
    ASSERT_EQ(states(search).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(4000).toStdString();
    expectRestoredByName(found, {files.at(1)});
    EXPECT_EQ(filesByName(found).size(), 1);

    // The folder at the version of its backup.
    const QString atVersion = home() + QStringLiteral("/At version");
    const QList<QVariantMap> version = classicRestore(atVersion, {entry(data() + QStringLiteral("/twins"), "Folder")},
                                                      {{QStringLiteral("isFolderVersionRestore"), true},
                                                       {QStringLiteral("folderVersion"), 0}});
    ASSERT_EQ(states(version).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(4000).toStdString();
    expectRestoredByName(atVersion, files);
    EXPECT_EQ(endData(version).value("succesFileCount").toInt(), files.size());

    // A snapshot of the folder as it stood an hour from now: what is there.
    const QString snapshot = home() + QStringLiteral("/Snapshot");
    const QList<QVariantMap> snapped = classicRestore(
        snapshot, {entry(data() + QStringLiteral("/twins"), "Folder")},
        {{QStringLiteral("isSnapShotForDedup"), true},
         {QStringLiteral("snapShotEndDate"), QString::number(QDateTime::currentSecsSinceEpoch() + 3600)}});
    ASSERT_EQ(states(snapped).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(4000).toStdString();
    expectRestoredByName(snapshot, files);

    // An item of the trash.
    const QString list = root.writeFile(QStringLiteral("tmp/trash-list"), files.at(2).toUtf8());
    const ChildProcess::Result trashed = ChildProcess::run(
        {builtProgram(QStringLiteral("StandIns/stova/stova")), QStringLiteral("--delete-items"), QStringLiteral("--password-file=pw1"),
         QStringLiteral("--device-id=device-1"), QStringLiteral("--files-from=") + list, QStringLiteral("acc@storage.kavora.test::home/")},
        60000);
    ASSERT_TRUE(trashed.standardError.isEmpty()) << trashed.standardError.toStdString();
    giveTree(storage());
    ASSERT_FALSE(linkedByName().contains(QStringLiteral("other.bin")));
    const QString fromTrash = home() + QStringLiteral("/From trash");
    const QList<QVariantMap> trash =
        classicRestore(fromTrash, {entry(files.at(2), "File")}, {{QStringLiteral("isDedupTrashRestore"), QStringLiteral("1")},
                                                                  {QStringLiteral("device_id"), QStringLiteral("device-1")}});
    ASSERT_EQ(states(trash).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(4000).toStdString();
    expectRestoredByName(fromTrash, {files.at(2)});
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count("BackupRestore IntRestore finished for acc alice") == 4; }));
}

// The sync check before a deduplicated account's classic backup hears that
// this computer was deleted from the account: the backup ends there with
// that reason, instead of trying the check again and sending the set to a
// device that is gone.
TEST_F(OperationManager, ADeduplicatedAccountsClassicSessionEndsWhenTheSyncCheckFindsTheDeviceDeleted)
{
    makeTwins();
    signIn();
    makeAccountDeduplicating();
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return trace("DeduplicationTrace.log").contains("ENUMERATION_TIME> ENUMERATION COMPLETED"); }, 60000))
        << trace("DeduplicationTrace.log").right(3000).toStdString();
    injectFaults(R"([{"op": "index-search", "text": "kvstova error: device is deleted/removed.", "exit": 5, "times": 3}])");

    start();
    const QList<QVariantMap> backup = readSession();
    ASSERT_EQ(states(backup).last(), QStringLiteral("FailWithError")) << trace("InteractiveTrace.log").right(4000).toStdString();
    EXPECT_TRUE(endData(backup).value("ErrorString").toString().contains(QLatin1String("Device deleted from account")))
        << endData(backup).value("ErrorString").toString().toStdString();
    const QString jobs = trace("InteractiveTrace.log");
    EXPECT_EQ(jobs.count(QStringLiteral("Running the sync check (attempt")), 1) << jobs.right(4000).toStdString();
    EXPECT_FALSE(jobs.contains(QStringLiteral("PerformSyncCheck:Resetting all files")));
    EXPECT_EQ(endData(backup).value("succesFileCount").toInt(), 0);
}

// A classic session of a deduplicated account restores a folder at its
// second most recent version, after three backups (its files, then one of
// them changed, then a file added): the changed file comes back with its
// older bytes under its own name, the file that never changed as it is,
// and the file added since stays out; the folder's current backup, asked
// for afterwards, brings the newer bytes and the added file.
TEST_F(OperationManager, ADeduplicatedAccountsClassicSessionRestoresAFolderAtAnEarlierVersion)
{
    const QString changed = addFile(QStringLiteral("Plans/changed.txt"), "the first words", 1600000000);
    const QString same = addFile(QStringLiteral("Plans/same.txt"), "never changed", 1600000000);
    giveTree(data());
    signIn();
    makeAccountDeduplicating();
    // Continuous backup on, its period longer than the test: its change
    // capture keeps the file database, where the session takes its lists
    // from, in step, and no run of its own starts.
    ASSERT_TRUE(startDaemonWatchingContinuously(3600)) << trace("DaemonTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] { return trace("DeduplicationTrace.log").contains("ENUMERATION_TIME> ENUMERATION COMPLETED"); }, 60000))
        << trace("DeduplicationTrace.log").right(3000).toStdString();
    start();
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(4000).toStdString();
    addFile(QStringLiteral("Plans/changed.txt"), "the second words, longer", 1600099999);
    giveTree(data());
    ASSERT_NO_FATAL_FAILURE(backUpWhenWaiting({changed}));
    const QString added = addFile(QStringLiteral("Plans/added.txt"), "added later", 1600199999);
    giveTree(data());
    ASSERT_NO_FATAL_FAILURE(backUpWhenWaiting({added}));

    const QString plans = data() + QStringLiteral("/Plans");
    const QString earlier = home() + QStringLiteral("/Earlier");
    const QList<QVariantMap> back = classicRestore(earlier, {entry(plans, "Folder")},
                                                   {{QStringLiteral("isFolderVersionRestore"), true}, {QStringLiteral("folderVersion"), 1}});
    ASSERT_EQ(states(back).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(4000).toStdString();
    const QHash<QString, QString> restored = filesByName(earlier);
    EXPECT_EQ(readAll(restored.value(QStringLiteral("changed.txt"))), QByteArray("the first words"))
        << QStringList(restored.keys()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(readAll(restored.value(QStringLiteral("same.txt"))), QByteArray("never changed"));
    EXPECT_FALSE(restored.contains(QStringLiteral("added.txt"))) << "added after the version asked for";
    for (const QString &name : restored.keys())
        EXPECT_FALSE(name.contains(QLatin1String("_TRVER"))) << name.toStdString() << ": a version comes back under its file's name";
    EXPECT_EQ(QFileInfo(restored.value(QStringLiteral("changed.txt"))).ownerId(), kAliceUid);

    const QString latest = home() + QStringLiteral("/Latest");
    const QList<QVariantMap> current = classicRestore(latest, {entry(plans, "Folder")}, {});
    ASSERT_EQ(states(current).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(4000).toStdString();
    expectRestoredByName(latest, {changed, same, added});
}

// What the classic sessions leave to the core operations for such an
// account, the core operations do on the same kind of tree: the backup
// checks the account's file index first, takes its lists from the file
// database and links a copy of content the account holds instead of sending
// it; a restore of the folder brings every file back with its own bytes,
// the linked one included.
TEST_F(OperationManager, ADeduplicatedAccountsTreeIsLinkedByTheCoreOperationsAndComesBackWhole)
{
    const QStringList files = makeTwins();
    signIn();
    makeAccountDeduplicating();
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return trace("DeduplicationTrace.log").contains("ENUMERATION_TIME> ENUMERATION COMPLETED"); }, 60000))
        << trace("DeduplicationTrace.log").right(3000).toStdString();

    QVariantMap backup = backupRequest();
    backup.insert(QStringLiteral("serverType"), 1);
    sendOperation(backup);
    const QList<Progress> sent = readUntil();
    ASSERT_EQ(completionStatus(sent), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    const QString jobs = trace("InteractiveTrace.log");
    EXPECT_TRUE(jobs.contains(QStringLiteral("Running the sync check (attempt 1)")));
    EXPECT_TRUE(jobs.contains(QStringLiteral("Start process file creation for DB Fetch type")));
    EXPECT_TRUE(jobs.contains(QStringLiteral("Write Link files number of inputFile")));
    EXPECT_EQ(completionStats(sent).value("fileCountSuccessForEngine").toInt(), files.size());
    expectTwinsLinked();

    const QString into = home() + QStringLiteral("/Restored");
    ASSERT_TRUE(QDir().mkpath(into));
    giveTree(into);
    QVariantMap restore = restoreRequest(
        2, {{QStringLiteral("restoreLocation"), into},
            {QStringLiteral("restoreSetSize"), QVariantList{QVariantMap{{QStringLiteral("FileName"), data() + QStringLiteral("/twins")},
                                                                        {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}});
    restore.insert(QStringLiteral("serverType"), 1);
    sendOperation(restore);
    const QList<Progress> back = readUntil();
    ASSERT_EQ(completionStatus(back), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    expectRestoredByName(into, files);
}

// A deduplicated account with continuous backup off still has its file
// database follow the set's changes, where Backup Now takes its lists from:
// a file changed and one added are sent by the next backup and come back
// with their new bytes, and no continuous backup runs meanwhile. A change
// made while the daemon was down is found by the walk at its start.
TEST_F(OperationManager, ADeduplicatedAccountWithContinuousBackupOffBacksUpWhatChanged)
{
    const QString changed = addFile(QStringLiteral("Plans/changed.txt"), "the first words", 1600000000);
    const QString same = addFile(QStringLiteral("Plans/same.txt"), "never changed", 1600000000);
    giveTree(data());
    signIn();
    makeAccountDeduplicating();
    // A period short enough that a timer, were there one, would tick during
    // the test.
    ASSERT_TRUE(startDaemonWatchingContinuously(2, false)) << trace("DaemonTrace.log").toStdString();
    const auto walks = [&] { return trace("DeduplicationTrace.log").count("ENUMERATION_TIME> ENUMERATION COMPLETED"); };
    const auto walked = [&](qsizetype times) { return waitFor([&] { return walks() >= times; }, 60000); };
    ASSERT_TRUE(walked(1)) << trace("DeduplicationTrace.log").right(3000).toStdString();
    ASSERT_NO_FATAL_FAILURE(backUpWhenWaiting({changed, same}));

    addFile(QStringLiteral("Plans/changed.txt"), "the second words, longer", 1600099999);
    const QString added = addFile(QStringLiteral("Plans/added.txt"), "added later", 1600199999);
    giveTree(data());
    ASSERT_NO_FATAL_FAILURE(backUpWhenWaiting({changed, added}));
    const QString latest = home() + QStringLiteral("/Latest");
    ASSERT_EQ(states(classicRestore(latest, {entry(data() + QStringLiteral("/Plans"), "Folder")}, {})).last(), QStringLiteral("Success"))
        << trace("InteractiveTrace.log").right(4000).toStdString();
    expectRestoredByName(latest, {changed, same, added});
    EXPECT_EQ(readAll(filesByName(latest).value(QStringLiteral("changed.txt"))), QByteArray("the second words, longer"));

    // Continuous backup stayed off: no timer, no run of its own.
    EXPECT_FALSE(trace("DaemonTrace.log").contains("Stova CDP Timer started")) << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(continuousBackupPaths().isEmpty());
    EXPECT_FALSE(trace("DeduplicationTrace.log").contains("CDP_ENABLED_IN_SETTINGS")) << "a continuous backup was asked for";

    const qsizetype walksBefore = walks();
    stopDaemon();
    addFile(QStringLiteral("Plans/same.txt"), "changed while the daemon was down", 1600299999);
    giveTree(data());
    ASSERT_TRUE(startDaemonWatchingContinuously(2, false));
    ASSERT_TRUE(walked(walksBefore + 1)) << trace("DeduplicationTrace.log").right(3000).toStdString();
    ASSERT_NO_FATAL_FAILURE(backUpWhenWaiting({same}));
    const QString again = home() + QStringLiteral("/Again");
    ASSERT_EQ(states(classicRestore(again, {entry(data() + QStringLiteral("/Plans"), "Folder")}, {})).last(), QStringLiteral("Success"))
        << trace("InteractiveTrace.log").right(4000).toStdString();
    expectRestoredByName(again, {changed, same, added});
}

// The session's controls reach a deduplicated account's run: a pause holds
// its tool, and a stop ends the held run as cancelled and lets the job go.
TEST_F(OperationManager, ADeduplicatedAccountsClassicSessionIsHeldAndStopped)
{
    slowTransfers(100000, 5);
    makeTwins();
    signIn();
    makeAccountDeduplicating();
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return trace("DeduplicationTrace.log").contains("ENUMERATION_TIME> ENUMERATION COMPLETED"); }, 60000));
    start();
    // Held once its first engine runs (in the profile's operation folder of
    // the core operations).
    const QString folder = home() + QStringLiteral("/.local/share/kavora/acc/Operation/Backup/");
    ASSERT_TRUE(waitFor([&] { return engineOf(folder) != 0; }, 60000)) << trace("InteractiveTrace.log").right(3000).toStdString();
    start("Pause");
    EXPECT_TRUE(waitFor([&] { return storageToolHeld(); }, 60000)) << "the tool was not held";
    start("Stop");
    const QList<QVariantMap> cancelled = readSession();
    ASSERT_FALSE(cancelled.isEmpty());
    EXPECT_EQ(states(cancelled).last(), QStringLiteral("Cancel")) << states(cancelled).join(' ').toStdString();
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count("BackupRestore IntBackup finished for acc alice") == 1; }));

}

// A deduplicated account's drive session is the core operations' drive
// backup: this computer's database on the drive and its entry in the
// drive's index (dbpaths.xml), and a restore from the drive brings the same
// bytes back.
TEST_F(OperationManager, ADeduplicatedAccountsDriveSessionWritesTheDrivesIndexAndRestoresWhole)
{
    const QStringList files = makeTwins();
    signIn();
    makeAccountDeduplicating();
    if (!attachDrive())
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return trace("DeduplicationTrace.log").contains("ENUMERATION_TIME> ENUMERATION COMPLETED"); }, 60000));
    start("Start", "IntLocalBackup", {{QStringLiteral("DriveName"), QStringLiteral("Drive")}, {QStringLiteral("mpcName"), QStringLiteral("Office")}});
    const QList<QVariantMap> session = readSession();
    ASSERT_EQ(states(session).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(4000).toStdString();
    EXPECT_EQ(session.last().value("operation").toString(), QStringLiteral("IntLocalBackup"));
    EXPECT_EQ(endData(session).value("succesFileCount").toInt(), files.size());
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QStringLiteral("start create dbpaths.xml")));

    const QString account = volume + QStringLiteral("/KavoraLocal/acc");
    const QList<KVDatabasePathsIndex::Entry> index = KVDatabasePathsIndex::entries(readAll(account + QStringLiteral("/dbpaths.xml")));
    ASSERT_EQ(index.size(), 1) << readAll(account + QStringLiteral("/dbpaths.xml")).toStdString();
    EXPECT_EQ(index.first().serverRoot, QStringLiteral("/srv-root"));
    EXPECT_TRUE(QFileInfo(account + index.first().dbPath).isFile());
    EXPECT_FALSE(QFileInfo::exists(account + QStringLiteral("/LDB"))) << "no database of the classic layout was made";

    const QString into = home() + QStringLiteral("/FromDrive");
    ASSERT_TRUE(QDir().mkpath(into));
    giveTree(into);
    const QString folder = QLatin1Char('/') + index.first().computer() + data() + QStringLiteral("/twins");
    sendOperation(deduplicatedLocalRestoreRequest(volume, {QVariantMap{{QStringLiteral("FileName"), folder},
                                                                       {QStringLiteral("FileType"), QStringLiteral("Folder")}}},
                                                  into));
    const QList<Progress> back = readUntil(6, 180000);
    ASSERT_EQ(completionStatus(back), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    expectRestoredByName(into, files);
}

// A backup to the profile's drive as a session of its own: the engines write
// into the computer's folder on the drive as alice, the drive's database
// records every file, and a restore from the drive brings the same bytes.
TEST_F(OperationManager, BacksUpToADriveWhoseDatabaseARestoreFromTheDriveReads)
{
    // Slow enough that the run shows its files as they go.
    slowTransfers(100000, 20);
    const QStringList files = makeTree(60, 3000);
    if (!startWithDrive())
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    start("Start", "IntLocalBackup", {{QStringLiteral("DriveName"), QStringLiteral("Drive")}, {QStringLiteral("mpcName"), QStringLiteral("Office")}});
    const QList<QVariantMap> session = readSession();
    ASSERT_EQ(states(session).last(), QStringLiteral("Success")) << states(session).join(' ').toStdString()
                                                                 << trace("InteractiveTrace.log").toStdString();
    EXPECT_EQ(session.last().value("operation").toString(), QStringLiteral("IntLocalBackup"));
    QVariantMap shown;
    for (const QVariantMap &message : session)
        if (message.value("State") == QLatin1String("InProgress"))
            shown = message.value("data").toMap();
    EXPECT_EQ(shown.value("totalFileCount").toInt(), files.size()) << states(session).join(' ').toStdString();
    EXPECT_TRUE(files.contains(shown.value("filename").toString())) << shown.value("filename").toString().toStdString();
    EXPECT_EQ(endData(session).value("succesFileCount").toInt(), files.size());
    EXPECT_EQ(endData(session).value("failureFileCount").toInt(), 0);

    // The copies lie in the computer's folder on the drive, alice's; none
    // went to the account.
    const QString computer = volume + QStringLiteral("/KavoraLocal/acc/Office");
    const QMap<QString, QByteArray> onDrive = filesBelow(computer);
    ASSERT_FALSE(onDrive.isEmpty());
    for (auto it = onDrive.cbegin(); it != onDrive.cend(); ++it)
        EXPECT_EQ(QFileInfo(computer + QLatin1Char('/') + it.key()).ownerId(), kAliceUid) << it.key().toStdString();
    EXPECT_TRUE(stored(files.first().mid(root.path().size())).isEmpty());
    EXPECT_TRUE(trace("InteractiveTrace.log").contains("--portable-dest=" + computer + "/"));

    // The session is the device's in its log and in the day's index.
    QStringList logs = QDir(sessionsFolder() + "/Backup").entryList(QDir::Files, QDir::Name).filter(".summary");
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(QString::fromUtf8(readAll(sessionsFolder() + "/Backup/" + logs.first())).contains("Files already present in your device: 0"));
    EXPECT_TRUE(waitFor([&] { return logIndex().contains("<optype>13</optype>"); })) << logIndex().toStdString();
    // The profile learns what the drive holds for the account: the bytes of
    // the files backed up.
    qint64 total = 0;
    for (const QString &file : files)
        total += QFileInfo(file).size();
    const QString usage = home() + QStringLiteral("/.local/share/kavora/acc/LocalDriveUsedSpace.plist");
    EXPECT_TRUE(waitFor([&] { return readAll(usage) == QByteArray::number(total); })) << readAll(usage).toStdString();

    // The landed restore from the drive finds every file in the drive's
    // database and brings the same bytes back.
    const QString into = home() + QStringLiteral("/FromDrive");
    const QList<Progress> restored = restoreFromLocalDrive(volume, QStringLiteral("/Office") + data(), into);
    ASSERT_EQ(completionStatus(restored), 0) << trace("InteractiveTrace.log").toStdString();
    EXPECT_EQ(filesBelow(dataRestoredIn(into)), filesBelow(data()));
}

// Without a sign-in the daemon saw, nothing vouches offline for the key and
// the account: the drive session's tool signs in to the account itself, so
// a key the account refuses writes nothing to the drive; the account's own
// key backs up.
TEST_F(OperationManager, ADriveSessionTheLastSignInDoesNotVouchForIsCheckedByTheAccount)
{
    const QStringList files = makeTree(6);
    if (!startWithDrive())
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    const QVariantMap request{{QStringLiteral("DriveName"), QStringLiteral("Drive")}, {QStringLiteral("mpcName"), QStringLiteral("Office")}};
    setStoredAccountField(QStringLiteral("privateKey"), QStringLiteral("a key the computer does not hold"));
    start("Start", "IntLocalBackup", request);
    QList<QVariantMap> session = readSession();
    ASSERT_EQ(states(session).last(), QStringLiteral("FailWithError")) << states(session).join(' ').toStdString();
    EXPECT_FALSE(trace("InteractiveTrace.log").contains("--def-local"));
    EXPECT_TRUE(filesBelow(volume + QStringLiteral("/KavoraLocal")).isEmpty());
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count("BackupRestore IntLocalBackup finished for acc alice") == 1; }));

    setStoredAccountField(QStringLiteral("privateKey"), QString());
    start("Start", "IntLocalBackup", request);
    session = readSession();
    ASSERT_EQ(states(session).last(), QStringLiteral("Success")) << states(session).join(' ').toStdString()
                                                                 << trace("InteractiveTrace.log").right(3000).toStdString();
    const QStringList onDrive = filesBelow(volume + QStringLiteral("/KavoraLocal/acc/Office")).keys();
    for (const QString &file : files)
        EXPECT_FALSE(onDrive.filter(QFileInfo(file).fileName()).isEmpty()) << file.toStdString();
}

// A start names its drive: anything but a mounted drive, a drive the profile
// has barred, or a computer folder that is no plain name starts nothing and
// writes nothing on any drive.
TEST_F(OperationManager, ADriveBackupIsRefusedForADriveItMayNotUse)
{
    makeTree(5);
    signIn();
    if (!attachDrive())
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    writePlist(QStringLiteral("home/alice/.local/share/kavora/localDrivesPermissions.plist"),
               QVariantMap{{QStringLiteral("Barred"), 0}});
    giveTree(home() + QStringLiteral("/.local"));
    AttachedDrive barred;
    ASSERT_TRUE(barred.attach(root.filePath(QStringLiteral("media/Barred"))));
    startDaemon();
    const struct
    {
        const char *drive;
        const char *computer;
        const char *reason;
    } cases[] = {
        {"NoSuchDrive", "Office", "NoSuchDrive is not a mounted drive"},
        {"/", "Office", "/ is not a mounted drive"},
        {"Barred", "Office", "Barred is not a mounted drive"},
        {"BARRED", "Office", "does not let backups go to"},
        {"Drive", "../Office", "the computer folder '../Office' is not a plain folder name"},
        {"Drive", "LDB", "the computer folder 'LDB' is not a plain folder name"},
    };
    for (const auto &c : cases) {
        // The barred drive by its mount point: not the profile's chosen one.
        const QString name = QLatin1String(c.drive) == QLatin1String("BARRED") ? barred.path() : QString::fromLatin1(c.drive);
        start("Start", "IntLocalBackup", {{QStringLiteral("DriveName"), name}, {QStringLiteral("mpcName"), QLatin1String(c.computer)}});
        EXPECT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains(QLatin1String(c.reason)); }))
            << c.drive << " " << c.computer;
    }
    EXPECT_FALSE(trace("InteractiveTrace.log").contains("Start Engine"));
    EXPECT_TRUE(filesBelow(volume).isEmpty());
    EXPECT_TRUE(filesBelow(barred.path()).isEmpty());
    barred.detach();
}

// A stop ends a slow drive backup as cancelled, what the drive already holds
// is recorded, and the job lets go so that the next start runs to the end.
TEST_F(OperationManager, AStoppedDriveBackupLetsTheNextOneRun)
{
    slowTransfers(20000, 5);
    const QStringList files = makeTree(30, 20000);
    if (!startWithDrive())
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    const QVariantMap drive{{QStringLiteral("DriveName"), volume}, {QStringLiteral("mpcName"), QStringLiteral("Office")}};
    start("Start", "IntLocalBackup", drive);
    ASSERT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains("Start Engine 1"); }));
    start("Stop", "IntLocalBackup");
    const QList<QVariantMap> cancelled = readSession();
    ASSERT_EQ(states(cancelled).last(), QStringLiteral("Cancel")) << states(cancelled).join(' ').toStdString();
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains("BackupRestore IntLocalBackup finished for acc alice"); }));

    slowTransfers(100000000, 100);
    start("Start", "IntLocalBackup", drive);
    const QList<QVariantMap> second = readSession();
    ASSERT_EQ(states(second).last(), QStringLiteral("Success")) << states(second).join(' ').toStdString();
    const QVariantMap done = endData(second);
    EXPECT_EQ(done.value("succesFileCount").toInt() + done.value("incSuccessFileCount").toInt(), files.size());
    // Files of the stopped run and of the second one alike come back from
    // the drive.
    const QString into = home() + QStringLiteral("/FromDrive");
    ASSERT_EQ(completionStatus(restoreFromLocalDrive(volume, QStringLiteral("/Office") + data(), into)), 0)
        << trace("InteractiveTrace.log").toStdString();
    EXPECT_EQ(filesBelow(dataRestoredIn(into)), filesBelow(data()));
}

// The account's drive database takes one drive backup at a time: a drive
// session is refused while the account's drive backup as an operation runs.
TEST_F(OperationManager, ADriveSessionIsRefusedWhileTheAccountsDriveOperationRuns)
{
    slowTransfers(20000, 5);
    makeTree(30, 20000);
    if (!startWithDrive())
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    QVariantMap request = backupRequest();
    request.insert(QStringLiteral("operationType"), 1);
    request.insert(QStringLiteral("operationDetailedType"), 8);
    sendOperation(request);
    ASSERT_FALSE(readUntil(1, 60000).isEmpty()) << "the drive operation shows no file";
    start("Start", "IntLocalBackup", {{QStringLiteral("DriveName"), volume}, {QStringLiteral("mpcName"), QStringLiteral("Office")}});
    // Any backup of the account that runs leaves the start.
    EXPECT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains("BackupRestore IntLocalBackup Start for account acc profile alice: a backup of the account runs already");
    })) << trace("DaemonTrace.log").toStdString();
    EXPECT_FALSE(QFileInfo::exists(volume + QStringLiteral("/KavoraLocal/acc/Office")));
}

// A restore from the account's backup on the drive as a session of its own,
// started by an "IntRestore" start message for a local restore: the chosen
// file and folder are found in the drive's database, the engines read their
// copies from the computer's folder on the drive as alice, the messages name
// the operation "IntLocalRestore" and show the files as they come, and a
// file the drive does not hold is a failed file of the run.
TEST_F(OperationManager, RestoresFromTheDriveAsASessionWithProgress)
{
    slowTransfers(100000, 20);
    const QStringList files = makeTree(45, 3000);
    if (!startWithDrive())
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    start("Start", "IntLocalBackup", {{QStringLiteral("DriveName"), QStringLiteral("Drive")}, {QStringLiteral("mpcName"), QStringLiteral("Office")}});
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));

    const QString single = files.at(0);
    QStringList expected{single};
    for (const QString &file : files)
        if (file.contains("/with spaces/"))
            expected << file;
    const QString into = home() + QStringLiteral("/From the drive");
    const auto restoreRequest = [&](const QString &drive, const QStringList &chosenFiles) {
        QVariantList sizes;
        for (const QString &file : chosenFiles)
            sizes << QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Office") + file}, {QStringLiteral("FileType"), QStringLiteral("File")}};
        sizes << QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Office") + data() + QStringLiteral("/with spaces")},
                             {QStringLiteral("FileType"), QStringLiteral("Folder")}};
        return QVariantMap{{QStringLiteral("isLocalRestore"), true},
                           {QStringLiteral("destDrive"), drive},
                           {QStringLiteral("mpcName"), QStringLiteral("Office")},
                           {QStringLiteral("dragDrop"), QVariantMap{{QStringLiteral("restoreLocation"), into},
                                                                    {QStringLiteral("restoreFilesSize"), sizes}}}};
    };
    start("Start", "IntRestore", restoreRequest(QStringLiteral("Drive"), {single, data() + QStringLiteral("/plain/never backed up.txt")}));
    const QList<QVariantMap> session = readSession();
    ASSERT_FALSE(session.isEmpty());
    for (const QVariantMap &message : session)
        EXPECT_EQ(message.value("operation").toString(), QStringLiteral("IntLocalRestore"));
    EXPECT_EQ(states(session).first(), QStringLiteral("Start"));
    EXPECT_TRUE(states(session).contains(QStringLiteral("InProgress"))) << states(session).join(' ').toStdString();
    // The file the drive does not hold fails the run; the others came back.
    EXPECT_EQ(states(session).last(), QStringLiteral("FailWithError")) << states(session).join(' ').toStdString();
    EXPECT_EQ(endData(session).value("succesFileCount").toInt(), expected.size());
    EXPECT_EQ(endData(session).value("failureFileCount").toInt(), 1);
    for (const QString &file : expected) {
        const QString restored = into + file;
        EXPECT_EQ(readAll(restored), readAll(file)) << restored.toStdString();
        EXPECT_EQ(QFileInfo(restored).ownerId(), kAliceUid) << restored.toStdString();
    }
    // Nothing outside the chosen file and folder came back.
    EXPECT_FALSE(QFileInfo::exists(into + files.at(2)));
    EXPECT_TRUE(trace("InteractiveTrace.log").contains("--portable-dest=" + volume + "/KavoraLocal/acc/"));
    const QStringList restoreLogs = QDir(sessionsFolder() + "/Restore").entryList(QDir::Files);
    ASSERT_FALSE(restoreLogs.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(readAll(sessionsFolder() + "/Restore/" + restoreLogs.first())).contains("not found on the drive"));

    // A folder of alice's that is no mounted drive restores nothing.
    const QString fake = home() + QStringLiteral("/NotADrive");
    ASSERT_TRUE(QDir().mkpath(fake + QStringLiteral("/KavoraLocal/acc/LDB")));
    start("Start", "IntRestore", restoreRequest(fake, {single}));
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains("refused: no drive to restore from"); }))
        << trace("DaemonTrace.log").toStdString();
}

// A restore session from the account online over a note edited since its
// backup keeps, replaces or skips the edit as the request says, and keeps
// both when it names no choice: the storage tool wrote over the edit.
TEST_F(OperationManager, AnOnlineRestoreSessionKeepsReplacesOrSkipsANoteEditedSince)
{
    addFile(QStringLiteral("Notes/note.txt"), "as it was backed up", 1600000000);
    addFile(QStringLiteral("Notes/same.txt"), "never changed", 1600000000);
    signIn();
    startDaemon();
    start();
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));
    const QString notes = QFileInfo(accountPath(data() + QStringLiteral("/Notes/note.txt"))).path();
    ASSERT_NO_FATAL_FAILURE(expectEditedNoteRestores(
        [&](const QString &into) {
            return QVariantMap{{QStringLiteral("dragDrop"),
                                QVariantMap{{QStringLiteral("restoreLocation"), into},
                                            {QStringLiteral("restoreFilesSize"),
                                             QVariantList{QVariantMap{{QStringLiteral("FileName"), notes},
                                                                      {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}}}};
        },
        notes));
}

// A restore session from the drive into the folder a note came from, over
// the note edited since its backup, as each answer to the restore page's
// question has it: the edit is never lost without the user's say, an
// unchanged file stays as it is, and no second name of a local file is left.
TEST_F(OperationManager, ARestoreSessionFromTheDriveKeepsReplacesOrSkipsANoteEditedSince)
{
    addFile(QStringLiteral("Notes/note.txt"), "as it was backed up", 1600000000);
    addFile(QStringLiteral("Notes/same.txt"), "never changed", 1600000000);
    if (!startWithDrive())
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    start("Start", "IntLocalBackup", {{QStringLiteral("DriveName"), QStringLiteral("Drive")}, {QStringLiteral("mpcName"), QStringLiteral("Office")}});
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));
    ASSERT_NO_FATAL_FAILURE(expectEditedNoteRestores([&](const QString &into) {
        return QVariantMap{{QStringLiteral("isLocalRestore"), true},
                           {QStringLiteral("destDrive"), QStringLiteral("Drive")},
                           {QStringLiteral("mpcName"), QStringLiteral("Office")},
                           {QStringLiteral("dragDrop"),
                            QVariantMap{{QStringLiteral("restoreLocation"), into},
                                        {QStringLiteral("restoreFilesSize"),
                                         QVariantList{QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Office") + data() + QStringLiteral("/Notes")},
                                                                  {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}}}};
    }));
}

// A backup to a Wi-Fi device that is not the product's own, as a session:
// files under 3 MiB go in lists of their own after the others, are staged
// by the engines in alice's folder and reach the device in zip batches
// unpacked there; a file of exactly 3 MiB goes with the others. Every file
// then comes back from the device through a restore session, so the
// batches' records reached the device's database.
TEST_F(OperationManager, ADeviceBackupBringsItsSmallFilesInBatchesAndTheyComeBack)
{
    QStringList files = makeTree(24, 3000);
    const QString atLimit = addFile(QStringLiteral("large/at the limit.bin"), QByteArray(3145728, 'L'));
    const QString below = addFile(QStringLiteral("large/just below.bin"), QByteArray(3145727, 'b'));
    files << atLimit << below;
    if (!startWithDrive())
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    start("Start", "IntLocalBackup",
          {{QStringLiteral("DriveName"), QStringLiteral("Drive")}, {QStringLiteral("mpcName"), QStringLiteral("Office")},
           {QStringLiteral("isWifiDevice"), true}});
    const QList<QVariantMap> session = readSession();
    ASSERT_EQ(states(session).last(), QStringLiteral("Success")) << states(session).join(' ').toStdString()
                                                                 << trace("InteractiveTrace.log").toStdString();
    EXPECT_EQ(endData(session).value("succesFileCount").toInt(), files.size());
    EXPECT_EQ(endData(session).value("failureFileCount").toInt(), 0);

    const QString interactive = trace("InteractiveTrace.log");
    EXPECT_TRUE(interactive.contains("small files go in zip batches")) << interactive.toStdString();
    const QString staging = home() + QStringLiteral("/.local/share/kavora/acc/TempWifzAravevLocation");
    EXPECT_TRUE(interactive.contains("--portable-dest=" + staging + "/Office/")) << interactive.toStdString();
    // The file at the limit went with the others, straight onto the device.
    EXPECT_TRUE(interactive.contains("Small files of the device backup start: 1 lists")) << interactive.toStdString();
    EXPECT_TRUE(interactive.contains("unzipped on the device")) << interactive.toStdString();
    // No copy of alice's files is left in the staging area.
    EXPECT_FALSE(QFileInfo::exists(staging));

    const QString into = home() + QStringLiteral("/From the device");
    QVariantList sizes{QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Office") + data()},
                                   {QStringLiteral("FileType"), QStringLiteral("Folder")}}};
    start("Start", "IntRestore",
          {{QStringLiteral("isLocalRestore"), true},
           {QStringLiteral("destDrive"), QStringLiteral("Drive")},
           {QStringLiteral("dragDrop"), QVariantMap{{QStringLiteral("restoreLocation"), into}, {QStringLiteral("restoreFilesSize"), sizes}}}});
    const QList<QVariantMap> restored = readSession();
    ASSERT_EQ(states(restored).last(), QStringLiteral("Success")) << states(restored).join(' ').toStdString()
                                                                  << trace("InteractiveTrace.log").toStdString();
    EXPECT_EQ(endData(restored).value("succesFileCount").toInt(), files.size());
    EXPECT_EQ(filesBelow(into + data()), filesBelow(data()));
}

// A store folder in the set: once the session's backup ends, the attribute
// lists of its entries go up beside them on the account, with the user's
// attributes as she set them.
TEST_F(OperationManager, AStoreFoldersAttributeListsGoUpAfterTheSession)
{
    const QString inner = addFile(QStringLiteral("Backups.backupdb/Latest/a.txt"), "inner");
    const QString store = QFileInfo(QFileInfo(inner).path()).path();
    ASSERT_EQ(::lsetxattr(QFile::encodeName(QFileInfo(inner).path()).constData(), "user.tag", "x", 1, 0), 0);
    signIn();
    startDaemon();
    start();
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));
    QString list;
    EXPECT_TRUE(waitFor([&] {
        QDirIterator lists(storage() + "/acc/home", {".__Latest.idxlist"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        list = lists.hasNext() ? lists.next() : QString();
        return !list.isEmpty();
    })) << trace("InteractiveTrace.log").toStdString();
    EXPECT_TRUE(QFileInfo(list).path().endsWith(store)) << list.toStdString();
    EXPECT_EQ(PropertyList::readFile(list).toMap().value("Latest").toMap().value("user.tag").toByteArray(), QByteArray("x"));
    // The line comes once the tool that sent the list has ended.
    EXPECT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains("Attribute lists of " + store + " uploaded"); }));
}

// The same store folder backed up to the profile's drive: its lists go
// into the drive's store of the account beside the copies, as alice, and
// nothing of the drive's backup reaches the account.
TEST_F(OperationManager, AStoreFoldersAttributeListsStayOnTheDriveOfADriveSession)
{
    const QString inner = addFile(QStringLiteral("Backups.backupdb/Latest/a.txt"), "inner");
    const QString store = QFileInfo(QFileInfo(inner).path()).path();
    ASSERT_EQ(::lsetxattr(QFile::encodeName(QFileInfo(inner).path()).constData(), "user.tag", "on-drive", 8, 0), 0);
    if (!startWithDrive())
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    start("Start", "IntLocalBackup", {{QStringLiteral("DriveName"), QStringLiteral("Drive")}, {QStringLiteral("mpcName"), QStringLiteral("Office")}});
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains("Attribute lists of " + store + " "); }))
        << trace("InteractiveTrace.log").toStdString();
    EXPECT_TRUE(trace("InteractiveTrace.log").contains("Attribute lists of " + store + " uploaded"))
        << trace("InteractiveTrace.log").right(3000).toStdString();

    const QString computer = volume + QStringLiteral("/KavoraLocal/acc/Office");
    const QMap<QString, QByteArray> onDrive = filesBelow(computer);
    QString list;
    for (auto it = onDrive.cbegin(); it != onDrive.cend(); ++it) {
        const QString path = computer + QLatin1Char('/') + it.key();
        if (it.key().endsWith(QLatin1String("/.__Latest.idxlist"))
            && PropertyList::readFile(path).toMap().value("Latest").toMap().value("user.tag").toByteArray() == "on-drive")
            list = path;
    }
    ASSERT_FALSE(list.isEmpty()) << QStringList(filesBelow(volume).keys()).join(QLatin1Char('\n')).toStdString()
                                 << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_EQ(QFileInfo(list).ownerId(), kAliceUid);
    QDirIterator onAccount(storage(), {QStringLiteral("*.idxlist")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(onAccount.hasNext()) << onAccount.next().toStdString();
}

// The drive session's lists are recorded in the drive's database: a
// restore session from the drive brings the store folder back with the
// user's attributes of its entry and files, and a file that had none gets
// none.
TEST_F(OperationManager, AStoreFoldersAttributesComeBackWithARestoreSessionFromTheDrive)
{
    const QString tagged = addFile(QStringLiteral("Backups.backupdb/Latest/tagged.txt"), "tagged");
    addFile(QStringLiteral("Backups.backupdb/Latest/plain.txt"), "plain");
    const QString entry = QFileInfo(tagged).path();
    const QString store = QFileInfo(entry).path();
    const QMap<QByteArray, QByteArray> taggedAttributes{{"user.colour", "blue"}, {"user.note", "kept"}};
    const QMap<QByteArray, QByteArray> entryAttributes{{"user.kind", "snapshot"}};
    ASSERT_TRUE(setUserAttributes(tagged, taggedAttributes));
    ASSERT_TRUE(setUserAttributes(entry, entryAttributes));
    if (!startWithDrive())
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    start("Start", "IntLocalBackup", {{QStringLiteral("DriveName"), QStringLiteral("Drive")}, {QStringLiteral("mpcName"), QStringLiteral("Office")}});
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains("Attribute lists recorded in the drive's database"); }))
        << trace("InteractiveTrace.log").right(3000).toStdString();

    ASSERT_TRUE(QDir(store).removeRecursively());
    const QString into = home() + QStringLiteral("/From the drive");
    const QVariantList sizes{QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Office") + store},
                                         {QStringLiteral("FileType"), QStringLiteral("Folder")}}};
    start("Start", "IntRestore",
          {{QStringLiteral("isLocalRestore"), true},
           {QStringLiteral("destDrive"), QStringLiteral("Drive")},
           {QStringLiteral("mpcName"), QStringLiteral("Office")},
           {QStringLiteral("dragDrop"), QVariantMap{{QStringLiteral("restoreLocation"), into}, {QStringLiteral("restoreFilesSize"), sizes}}}});
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(3000).toStdString();
    const QString back = into + entry;
    ASSERT_EQ(readAll(back + QStringLiteral("/tagged.txt")), QByteArray("tagged"));
    EXPECT_EQ(userAttributes(back + QStringLiteral("/tagged.txt")), taggedAttributes);
    EXPECT_EQ(userAttributes(back), entryAttributes);
    EXPECT_TRUE(userAttributes(back + QStringLiteral("/plain.txt")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(into + store + QStringLiteral("/.__Latest.idxlist")));
}

// An application that connects while a session is paused learns it at
// once: the session's last progress message, marked as paused; once it runs
// again, a connecting one learns nothing of a pause.
TEST_F(OperationManager, AnApplicationConnectingToAPausedSessionIsToldItIsPaused)
{
    slowTransfers(100000, 5);
    makeTree(30, 20000);
    signIn();
    startDaemon();
    start();
    QVariantMap shown;
    ASSERT_TRUE(waitFor([&] {
        const QVariantMap message = client.receive(200);
        if (message.value("State") == QLatin1String("InProgress"))
            shown = message;
        return !shown.isEmpty();
    }));
    start("Pause");
    ASSERT_TRUE(waitFor([&] { return storageToolHeld(); })) << "the tool was not held";
    const quint16 port = ChannelClient::publishedPort(root);
    const auto connectAndListen = [&](ChannelClient &second) {
        EXPECT_TRUE(second.connectTo(port));
        second.send(QStringLiteral("PingMessage"), {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), kProfile}});
        QList<QVariantMap> heard;
        for (QVariantMap message = second.receive(3000); !message.isEmpty(); message = second.receive(1000))
            if (message.value("type") == QLatin1String("Progress") && message.value("operation") == QLatin1String("IntBackup"))
                heard << message;
        return heard;
    };
    ChannelClient second;
    const QList<QVariantMap> heard = connectAndListen(second);
    ASSERT_FALSE(heard.isEmpty());
    EXPECT_EQ(heard.first().value("State").toString(), QStringLiteral("InProgress"));
    EXPECT_EQ(heard.first().value("data").toMap().value("Pause").toString(), QStringLiteral("pause"));
    EXPECT_FALSE(heard.first().value("data").toMap().value("filename").toString().isEmpty());

    start("Resume");
    ChannelClient third;
    for (const QVariantMap &message : connectAndListen(third))
        EXPECT_FALSE(message.value("data").toMap().contains("Pause")) << message.value("State").toString().toStdString();
    // The profile's latest connection is the one the daemon talks to.
    start("Stop");
    EXPECT_TRUE(waitFor([&] { return third.receive(200).value("State") == QLatin1String("Cancel"); }));
}

// A paused restore session holds its engines until it is resumed, then
// ends whole: the pause reaches the running tools through the run's hold
// file, it is not only reported. The backup's own limit does not slow the
// restore; the storage's full speed keeps it going for seconds.
TEST_F(OperationManager, APausedRestoreSessionMovesNoBytesUntilResumedAndThenEndsWhole)
{
    const QStringList files = makeTree(40, 16000);
    signIn();
    startDaemon();
    start();
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));
    slowTransfers(32000, 1);

    const QString into = home() + QStringLiteral("/Held restore");
    QStringList folders;
    for (const QString &file : files)
        folders << QFileInfo(accountPath(file)).path();
    folders.removeDuplicates();
    qint64 whole = 0;
    for (const QString &file : files)
        whole += QFileInfo(file).size();
    startRestore(into, {}, folders);
    ASSERT_TRUE(waitFor([&] { return bytesBelow(into) > 0; }, 60000)) << "the restore never began to bring files";
    start("Pause", "IntRestore");
    // Both engines reach their hold, each within the tool's re-read time
    // of its own (a loaded machine lets one lag behind the other).
    ASSERT_TRUE(waitFor([&] { return everyStorageToolHeld(); }, 30000)) << "the storage tools were not held";
    const qint64 held = bytesBelow(into);
    ASSERT_LT(held, whole) << "the restore ended before it was paused";
    QThread::msleep(2000);
    EXPECT_EQ(bytesBelow(into), held) << "bytes arrived while the restore was paused";

    start("Resume", "IntRestore");
    const QList<QVariantMap> session = readSession();
    ASSERT_EQ(states(session).last(), QStringLiteral("Success")) << states(session).join(' ').toStdString();
    EXPECT_TRUE(states(session).contains(QStringLiteral("Resume"))) << states(session).join(' ').toStdString();
    EXPECT_EQ(endData(session).value("succesFileCount").toInt(), files.size());
    for (const QString &file : files)
        EXPECT_EQ(readAll(into + accountPath(file)), readAll(file)) << file.toStdString();
    EXPECT_EQ(bytesBelow(into), whole) << "a partial copy was left";
}

// A stop for a change of the set tells the application that it was not the
// user's and says so in the summary; in the next run a file removed after
// the listing leaves the files considered, so that the counts add up.
TEST_F(OperationManager, AStopForAChangedSetSaysSoAndAFileGoneAfterTheListingLeavesTheTotals)
{
    // Four seconds a file: the engine comes to the last of four long
    // after it is removed.
    slowTransfers(100000, 5);
    const QStringList files = makeTree(4, 20000);
    signIn();
    startDaemon();
    start();
    ASSERT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains("Start Engine 1"); }));
    start("Stop", "IntBackup", {{QStringLiteral("BackupSetChanged"), QStringLiteral("BackupSetChanged")}});
    const QList<QVariantMap> stopped = readSession();
    ASSERT_EQ(states(stopped).last(), QStringLiteral("Cancel")) << states(stopped).join(' ').toStdString();
    EXPECT_EQ(endData(stopped).value("IsBackupSetChange").toString(), QStringLiteral("Progress"));
    ASSERT_EQ(summaries().size(), 1);
    EXPECT_TRUE(summaries().first().contains("Backup operation cancelled since backup set is changed during on going backup"))
        << summaries().first().toStdString();
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains("BackupRestore IntBackup finished for acc alice"); }));

    // The engine takes its files one by one; the last of its list goes
    // before the engine comes to it.
    start();
    ASSERT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").count("Start Engine 1") == 2; }));
    QStringList listed;
    ASSERT_TRUE(waitFor([&] {
        listed = QString::fromUtf8(readAll(operationFolder() + "SourceA")).split('\n', Qt::SkipEmptyParts);
        return listed.size() == files.size();
    }));
    const QString gone = QDir::cleanPath(QLatin1Char('/') + listed.last());
    ASSERT_TRUE(QFile::remove(gone)) << gone.toStdString();
    const QList<QVariantMap> session = readSession();
    ASSERT_FALSE(session.isEmpty());
    const QVariantMap done = endData(session);
    EXPECT_EQ(done.value("filesConsideredForBackup").toInt(), files.size() - 1) << states(session).join(' ').toStdString();
    EXPECT_EQ(done.value("succesFileCount").toInt() + done.value("incSuccessFileCount").toInt() + done.value("failureFileCount").toInt(),
              done.value("filesConsideredForBackup").toInt());
    EXPECT_EQ(states(session).last(), QStringLiteral("Success"));
    EXPECT_TRUE(sessionLogs().last().contains(QStringLiteral("Files considered for backup: %1").arg(files.size() - 1)));
}

// A stop while the small files go to another maker's device, which took
// one engine only, ends the session as cancelled for the online backup
// that starts, lets the job go and leaves no staged copy behind.
TEST_F(OperationManager, AStoppedDeviceSessionLeavesNoStagedCopies)
{
    slowTransfers(20000, 5);
    makeTree(40, 5000);
    if (!startWithDrive())
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    start("Start", "IntLocalBackup",
          {{QStringLiteral("DriveName"), QStringLiteral("Drive")}, {QStringLiteral("mpcName"), QStringLiteral("Office")},
           {QStringLiteral("isWifiDevice"), true}});
    ASSERT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains("Small files of the device backup start"); }));
    start("Stop", "IntLocalBackup", {{QStringLiteral("isBackupStoppedDueToTimer"), true}});
    const QList<QVariantMap> session = readSession();
    ASSERT_EQ(states(session).last(), QStringLiteral("Cancel")) << states(session).join(' ').toStdString();
    EXPECT_EQ(endData(session).value("IsBackupSetChange").toString(), QStringLiteral("Progress"));
    ASSERT_EQ(summaries().size(), 1);
    EXPECT_TRUE(summaries().first().contains("Local backup cancelled due to initialization of Online backup"))
        << summaries().first().toStdString();
    const QString jobs = trace("InteractiveTrace.log");
    EXPECT_TRUE(jobs.contains("Will not start Engine Two for Local backup"));
    EXPECT_FALSE(jobs.contains("Start Engine 2")) << jobs.toStdString();
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains("BackupRestore IntLocalBackup finished for acc alice"); }));
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/.local/share/kavora/acc/TempWifzAravevLocation")))
        << trace("InteractiveTrace.log").toStdString();
}

// A stop for a "Verify Now" request, or for changed exclusion settings,
// names its cause in the summary (the application sends its stop with
// "BackupSetChanged" after either); the run's records call it cancelled,
// and its job lets go.
TEST_F(OperationManager, AStopForVerifyNowOrChangedExclusionsNamesItsCause)
{
    slowTransfers(100000, 5);
    makeTree(8, 20000);
    signIn();
    startDaemon();
    struct Case
    {
        const char *cause;
        bool verifyNow;
        QVariantMap stop;
        const char *summary;
    };
    const QVariantMap changed{{QStringLiteral("BackupSetChanged"), QStringLiteral("BackupSetChanged")}};
    QVariantMap excluded = changed;
    excluded.insert(QStringLiteral("excludeSettingsModified"), true);
    const Case cases[] = {
        {"Verify Now", true, changed,
         "Unable to continue the backup operation. Reason : Backup operation cancelled since user clicked on Verify Now button ."},
        {"exclusions changed", false, excluded,
         "Unable to continue the backup operation. Reason : Backup operation cancelled since exclude settings are modified."},
    };
    int run = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cause);
        ++run;
        start();
        ASSERT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").count("Start Engine 1") == run; }));
        if (c.verifyNow) {
            // The settings tab's "Verify Now".
            client.send(QStringLiteral("Enumeration"), {{QStringLiteral("type"), QStringLiteral("EnumerationNow")},
                                                        {QStringLiteral("UserName"), kAccount},
                                                        {QStringLiteral("Profile"), kProfile}});
            ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count("Enumeration Received") == 1; }));
        }
        start("Stop", "IntBackup", c.stop);
        const QList<QVariantMap> stopped = readSession();
        ASSERT_EQ(states(stopped).last(), QStringLiteral("Cancel")) << states(stopped).join(' ').toStdString();
        EXPECT_EQ(endData(stopped).value("IsBackupSetChange").toString(), QStringLiteral("Progress"));
        ASSERT_EQ(summaries().size(), run);
        EXPECT_TRUE(summaries().last().contains(QLatin1String(c.summary))) << summaries().last().toStdString();
        EXPECT_TRUE(sessionLogs().last().contains("Backup operation cancelled")) << sessionLogs().last().toStdString();
        EXPECT_TRUE(waitFor([&] { return logIndex().count("<status>Cancelled</status>") == run; })) << logIndex().toStdString();
        AccountLogs sent;
        EXPECT_TRUE(waitFor([&] {
            sent = accountLogs();
            return sent.records.count("<status>Cancelled</status>") == run;
        })) << sent.records.toStdString();
        ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count("BackupRestore IntBackup finished for acc alice") == run; }));
    }
}

// The failed files of a run that are few enough, by the account's own limit
// in the profile's settings (read with the profile's rights; five percent
// without one), make it a partial success in the run's records.
TEST_F(OperationManager, AFewFailedFilesWithinTheProfilesLimitMakeAPartialSuccess)
{
    // Root's file, which the engines (running as alice) cannot read: with
    // three files changed since the last run, one of four files fails, 25
    // percent of those tried.
    addFile(QStringLiteral("plain/root only.txt"), "not alice's to read", 0, 0600, 0);
    signIn();
    const QString settings = QStringLiteral("home/alice/.config/kavora/Kavora.plist");
    const QString rootOnly = root.filePath(QStringLiteral("rootonly/Kavora.plist"));
    struct Case
    {
        const char *setting;
        std::function<void()> prepare;
        const char *status;
    };
    const QVariantMap limit30{{kAccount, QVariantMap{{QStringLiteral("NotifyFaiulreValue"), 30}}}};
    const Case cases[] = {
        {"no limit of the account's", [] {}, "Failure"},
        {"a limit of 30 percent", [&] { writePlist(settings, limit30); giveTree(home() + QStringLiteral("/.config")); },
         "Success*"},
        // The profile's settings are a link to a file only root may read:
        // its limit is not the profile's.
        {"a link to root's file", [&] {
             QFile::remove(root.filePath(settings));
             QDir().mkpath(QFileInfo(rootOnly).path());
             ASSERT_TRUE(PropertyList::writeFile(rootOnly, limit30));
             ASSERT_TRUE(QFile::setPermissions(rootOnly, QFile::ReadOwner | QFile::WriteOwner));
             ASSERT_TRUE(QFile::link(rootOnly, root.filePath(settings)));
         }, "Failure"},
    };
    startDaemon();
    int run = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        ++run;
        c.prepare();
        makeTree(3, 40 + 4 * run);
        start();
        const QList<QVariantMap> session = readSession();
        ASSERT_EQ(states(session).last(), QStringLiteral("FailWithError")) << states(session).join(' ').toStdString();
        EXPECT_EQ(endData(session).value("failureFileCount").toInt(), 1);
        EXPECT_EQ(endData(session).value("succesFileCount").toInt(), 3);
        ASSERT_TRUE(waitFor([&] { return logIndex().count("<record>") == run; })) << logIndex().toStdString();
        const QString last = logIndex().split(QStringLiteral("<record>")).last();
        EXPECT_TRUE(last.contains(QStringLiteral("<status>%1</status>").arg(QLatin1String(c.status)))) << last.toStdString();
        EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count("BackupRestore IntBackup finished for acc alice") == run; }));
    }
}

// A restore from a Wi-Fi device takes as many engines as a backup to it
// does: two from the product's own device, one from another maker's, which
// then takes every list. Either way every file comes back.
TEST_F(OperationManager, ARestoreFromAnotherMakersDeviceRunsOneEngine)
{
    // More files than one list holds (950 a list).
    const QStringList files = makeTree(1000, 10);
    if (!startWithDrive())
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    start("Start", "IntLocalBackup", {{QStringLiteral("DriveName"), QStringLiteral("Drive")}, {QStringLiteral("mpcName"), QStringLiteral("Office")}});
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(3000).toStdString();
    struct Case
    {
        QByteArray address;
        bool engineTwo;
    };
    int run = 0;
    for (const Case &c : {Case{"10.10.10.254", true}, Case{"192.168.1.20", false}}) {
        SCOPED_TRACE(c.address.constData());
        ++run;
        root.writeFile(QStringLiteral("home/alice/.local/share/kavora/WifiDeviceAddress.txt"), c.address);
        const QString before = trace("InteractiveTrace.log");
        const QString into = home() + QStringLiteral("/From ") + QString::fromLatin1(c.address);
        const QVariantList sizes{QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Office") + data()},
                                             {QStringLiteral("FileType"), QStringLiteral("Folder")}}};
        start("Start", "IntRestore",
              {{QStringLiteral("isLocalRestore"), true},
               {QStringLiteral("isWifiRestore"), true},
               {QStringLiteral("destDrive"), QStringLiteral("Drive")},
               {QStringLiteral("dragDrop"), QVariantMap{{QStringLiteral("restoreLocation"), into}, {QStringLiteral("restoreFilesSize"), sizes}}}});
        const QList<QVariantMap> restored = readSession();
        ASSERT_FALSE(restored.isEmpty()) << trace("DaemonTrace.log").right(3000).toStdString();
        ASSERT_EQ(states(restored).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(3000).toStdString();
        EXPECT_EQ(endData(restored).value("succesFileCount").toInt(), files.size());
        EXPECT_EQ(filesBelow(into + data()), filesBelow(data()));
        // The job lets go once its engines have ended.
        ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count("BackupRestore IntRestore finished for acc alice") == run; }));
        const QString run = trace("InteractiveTrace.log").mid(before.size());
        EXPECT_EQ(run.contains("Start Engine 2"), c.engineTwo) << run.right(3000).toStdString();
        EXPECT_EQ(run.contains("Will not start Engine Two for Local restore"), !c.engineTwo);
        EXPECT_TRUE(run.contains("Start Engine 1"));
    }
}

// The drive of a drive session goes away while the engines write to it:
// the application may say so with its stop, or the daemon sees the drive
// leave the mount table. Either way the session ends as failed, with the
// ejected disk in its summary and its records, and its job lets go; once
// the drive is back the next session completes.
TEST_F(OperationManager, ADriveEjectedDuringADriveSessionEndsItAsFailed)
{
    NoticeBus bus;
    QString error;
    ASSERT_TRUE(bus.start(root.filePath(QStringLiteral("run/user/1000/bus")), kAliceUid, kAliceUid, &error)) << qPrintable(error);
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/NotificationDetails.plist"),
               QVariantMap{{QStringLiteral("desktopNotfnState"), true}});
    slowTransfers(100000, 50);
    const QStringList files = makeTree(20, 20000);
    const QMap<QString, QByteArray> contents = filesBelow(data());
    signIn();
    volume = root.filePath(QStringLiteral("media/Drive"));
    const QString image = root.filePath(QStringLiteral("drive.img"));
    if (!drive.plugImage(image, volume))
        GTEST_SKIP() << "no loop mounts here";
    chooseLocalDrive(volume);
    startDaemon();
    const QVariantMap request{{QStringLiteral("DriveName"), QStringLiteral("Drive")}, {QStringLiteral("mpcName"), QStringLiteral("Office")}};
    const QString ejected = QStringLiteral("Local backup failed as the target disk was ejected. Load the disk to continue with backup.");
    struct Case
    {
        const char *how;
        bool unplug;
    };
    int run = 0;
    for (const Case &c : {Case{"the application's stop", false}, Case{"the drive unplugged", true}}) {
        SCOPED_TRACE(c.how);
        ++run;
        start("Start", "IntLocalBackup", request);
        ASSERT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").count("Start Engine 1") == run; }));
        if (c.unplug)
            drive.detach();
        else
            start("Stop", "IntLocalBackup", {{QStringLiteral("isDiskEjectedWhileBackupIsInProgress"), true}});
        const QList<QVariantMap> session = readSession();
        ASSERT_EQ(states(session).last(), QStringLiteral("Cancel")) << states(session).join(' ').toStdString();
        EXPECT_FALSE(endData(session).contains("IsBackupSetChange"));
        ASSERT_EQ(summaries().size(), run);
        EXPECT_TRUE(summaries().last().contains(ejected)) << summaries().last().toStdString();
        EXPECT_FALSE(summaries().last().contains("cancelled by the user")) << summaries().last().toStdString();
        EXPECT_TRUE(sessionLogs().last().contains(ejected)) << sessionLogs().last().toStdString();
        EXPECT_TRUE(waitFor([&] { return logIndex().count("<status>Failure</status>") == run; })) << logIndex().toStdString();
        EXPECT_FALSE(logIndex().contains("<status>Cancelled</status>"));
        ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count("BackupRestore IntLocalBackup finished for acc alice") == run; }));
        if (c.unplug)
            EXPECT_TRUE(trace("InteractiveTrace.log").contains("IntLocalBackup: the drive " + volume + " was ejected during the operation"));
        // The user is told on the desktop too, once a session.
        EXPECT_TRUE(waitFor([&] { return noticesWith(bus, ejected) == run; })) << noticeTexts(bus);
    }
    EXPECT_EQ(filesBelow(data()), contents);

    // Back again: the next session records its files as any other does.
    ASSERT_TRUE(drive.plugImage(image, volume));
    slowTransfers(0, 100);
    start("Start", "IntLocalBackup", request);
    const QList<QVariantMap> again = readSession();
    ASSERT_EQ(states(again).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_FALSE(summaries().last().contains(ejected));
    EXPECT_EQ(endData(again).value("succesFileCount").toInt() + endData(again).value("incSuccessFileCount").toInt(), files.size());
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count("BackupRestore IntLocalBackup finished for acc alice") == 3; }));

    // A restore from the drive, which is unplugged while it reads.
    slowTransfers(100000, 50);
    const QVariantList sizes{QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Office") + data()},
                                         {QStringLiteral("FileType"), QStringLiteral("Folder")}}};
    start("Start", "IntRestore",
          {{QStringLiteral("isLocalRestore"), true},
           {QStringLiteral("destDrive"), QStringLiteral("Drive")},
           {QStringLiteral("dragDrop"), QVariantMap{{QStringLiteral("restoreLocation"), home() + QStringLiteral("/From the drive")},
                                                     {QStringLiteral("restoreFilesSize"), sizes}}}});
    ASSERT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").count("Start Engine 1") == 4; }));
    drive.detach();
    const QList<QVariantMap> restore = readSession();
    ASSERT_FALSE(restore.isEmpty());
    ASSERT_EQ(states(restore).last(), QStringLiteral("Cancel")) << states(restore).join(' ').toStdString();
    const QStringList restoreSummaries = QDir(sessionsFolder() + "/Restore").entryList({QStringLiteral("*.summary")}, QDir::Files);
    ASSERT_EQ(restoreSummaries.size(), 1);
    const QString restoreSummary = QString::fromUtf8(readAll(sessionsFolder() + "/Restore/" + restoreSummaries.first()));
    EXPECT_TRUE(restoreSummary.startsWith("Restore failed as the source disk was ejected. Load the disk to continue with restore."))
        << restoreSummary.toStdString();
    EXPECT_TRUE(waitFor([&] { return logIndex().count("<status>Failure</status>") == 3; })) << logIndex().toStdString();
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains("BackupRestore IntRestore finished for acc alice"); }));
}

// A volume that holds part of the backup set is unplugged while a session
// backs it up: the files it took along leave the run, and the session log
// and the summary note that drives of the set were disconnected.
TEST_F(OperationManager, AVolumeOfTheSetUnpluggedMidSessionIsNotedAtItsEnd)
{
    slowTransfers(100000, 50);
    makeTree(4, 20000);
    signIn();
    volume = root.filePath(QStringLiteral("media/Photos"));
    if (!drive.plugImage(root.filePath(QStringLiteral("photos.img")), volume))
        GTEST_SKIP() << "no loop mounts here";
    for (int i = 0; i < 6; ++i)
        root.writeFile(QStringLiteral("media/Photos/picture %1.jpg").arg(i), QByteArray(20000, char('a' + i)));
    giveTree(volume);
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/Backupset.plist"), QVariantList{data(), volume});
    giveTree(home() + QStringLiteral("/.local"));
    startDaemon();
    start();
    ASSERT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains("Start Engine 1"); }));
    drive.detach();
    const QList<QVariantMap> session = readSession();
    ASSERT_FALSE(session.isEmpty());
    const QString note = QStringLiteral("NOTE:  Files / folders may not be considered for backup if the selected drives are disconnected.");
    EXPECT_TRUE(trace("InteractiveTrace.log").contains("Volume UnMounted observed during interactive backup: " + volume));
    ASSERT_EQ(states(session).last(), QStringLiteral("Success")) << states(session).join(' ').toStdString()
                                                                 << trace("InteractiveTrace.log").right(3000).toStdString();
    ASSERT_EQ(summaries().size(), 1);
    EXPECT_TRUE(summaries().first().contains("\n\n" + note)) << summaries().first().toStdString();
    EXPECT_TRUE(sessionLogs().first().contains("\n" + note)) << sessionLogs().first().toStdString();
    // Every file of the home folder is there; the counts add up.
    const QVariantMap done = endData(session);
    EXPECT_EQ(done.value("succesFileCount").toInt() + done.value("incSuccessFileCount").toInt() + done.value("failureFileCount").toInt(),
              done.value("filesConsideredForBackup").toInt());
    EXPECT_GE(done.value("succesFileCount").toInt(), 4);
}

// A drive of the set that is not plugged in when the backup starts is
// noted at the end as one that went away; an entry missing elsewhere (a
// file deleted since it was chosen) is not.
TEST_F(OperationManager, AVolumeOfTheSetNotMountedAtTheStartIsNotedAtItsEnd)
{
    makeTree(4, 2000);
    signIn();
    volume = root.filePath(QStringLiteral("media/Photos"));
    QDir().mkpath(volume);
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/Backupset.plist"),
               QVariantList{data(), volume + QStringLiteral("/Holidays"), home() + QStringLiteral("/deleted.txt")});
    giveTree(home() + QStringLiteral("/.local"));
    startDaemon();
    start();
    const QList<QVariantMap> session = readSession();
    ASSERT_EQ(states(session).last(), QStringLiteral("Success")) << states(session).join(' ').toStdString();
    EXPECT_EQ(endData(session).value("succesFileCount").toInt(), 4);
    const QString interactive = trace("InteractiveTrace.log");
    EXPECT_EQ(interactive.count("Volume not mounted at the start of the interactive backup: "), 1) << interactive.right(3000).toStdString();
    EXPECT_TRUE(interactive.contains("Volume not mounted at the start of the interactive backup: " + volume))
        << interactive.right(3000).toStdString();
    const QString note = QStringLiteral("NOTE:  Files / folders may not be considered for backup if the selected drives are disconnected.");
    ASSERT_EQ(summaries().size(), 1);
    EXPECT_TRUE(summaries().first().contains(note)) << summaries().first().toStdString();
}

// An online restore into a drive that is unplugged while it writes stops
// at once with the target disk's text, instead of going on against the
// empty mount point left behind (root's, as a desktop leaves it); the
// files it restored before stay on the drive.
TEST_F(OperationManager, ARestoreIntoADriveThatLeavesStopsAndWritesNothingBesideIt)
{
    const QStringList files = makeTree(30, 20000);
    signIn();
    startDaemon();
    start();
    ASSERT_EQ(states(readSession()).last(), QStringLiteral("Success"));
    volume = root.filePath(QStringLiteral("media/Restore disk"));
    if (!drive.plugImage(root.filePath(QStringLiteral("restore.img")), volume))
        GTEST_SKIP() << "no loop mounts here";
    slowTransfers(100000, 50);
    const qsizetype enginesBefore = trace("InteractiveTrace.log").count("Start Engine 1");
    const QString into = volume + QStringLiteral("/Restored");
    startRestore(into, {}, {QFileInfo(accountPath(files.at(0))).path()});
    ASSERT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").count("Start Engine 1") > enginesBefore; }));
    ASSERT_TRUE(waitFor([&] { return QDir(into).exists(); }));
    drive.detach();
    const QList<QVariantMap> session = readSession();
    ASSERT_FALSE(session.isEmpty());
    ASSERT_EQ(states(session).last(), QStringLiteral("Cancel")) << states(session).join(' ').toStdString();
    const QStringList restoreSummaries = QDir(sessionsFolder() + "/Restore").entryList({QStringLiteral("*.summary")}, QDir::Files);
    ASSERT_EQ(restoreSummaries.size(), 1);
    const QString summary = QString::fromUtf8(readAll(sessionsFolder() + "/Restore/" + restoreSummaries.first()));
    EXPECT_TRUE(summary.startsWith("Restore failed as the target disk was ejected. Load the disk to continue with restore.")) << summary.toStdString();
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains("BackupRestore IntRestore finished for acc alice"); }));
    EXPECT_FALSE(QFileInfo::exists(into)) << "nothing was written into the empty mount point";

    ASSERT_TRUE(drive.plugImage(root.filePath(QStringLiteral("restore.img")), volume));
    EXPECT_TRUE(QDir(into).exists()) << "what was restored before stays on the drive";
}

// A second backup of one account does not start beside the first, which
// reads and writes the same file records: a classic start is left, with
// its trace line, while the core operations' online backup of the account
// runs, and while its classic online session runs; once the first has
// ended, the same start runs through.
TEST_F(OperationManager, ASecondBackupOfTheAccountIsNotStartedBesideTheFirst)
{
    const QStringList files = makeTree(30, 20000);
    signIn();
    slowTransfers(100000, 5);
    startDaemon();
    const auto classicStarts = [&](const char *jobType) {
        return trace("DaemonTrace.log").count(QStringLiteral("BackupRestore %1 starts for account acc").arg(QLatin1String(jobType)));
    };
    const struct
    {
        const char *what;
        std::function<void()> startFirst;
        std::function<bool()> firstRuns;
        const char *second;
        std::function<void()> stopFirst;
    } cases[] = {
        {"the core operations' online backup", [&] { sendOperation(backupRequest()); }, [&] { return hasJobRecord(); }, "IntBackup",
         [&] {
             sendOperation(backupRequest(3));
             EXPECT_FALSE(readUntil().isEmpty());
             EXPECT_TRUE(waitFor([&] { return jobRecordGone(); }));
         }},
        {"a classic online session", [&] { start(); }, [&] { return classicStarts("IntBackup") == 1; }, "IntLocalBackup",
         [&] {
             start("Stop");
             EXPECT_EQ(states(readSession()).last(), QStringLiteral("Cancel"));
             EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains("BackupRestore IntBackup finished for acc alice"); }));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype startsBefore = classicStarts(c.second);
        c.startFirst();
        ASSERT_TRUE(waitFor([&] { return c.firstRuns(); }, 60000)) << trace("DaemonTrace.log").right(3000).toStdString();
        start("Start", c.second, {{QStringLiteral("DriveName"), QStringLiteral("Backups")}});
        const QString left = QStringLiteral("BackupRestore %1 Start for account acc profile alice: a backup of the account runs already")
                                 .arg(QLatin1String(c.second));
        EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(left); })) << trace("DaemonTrace.log").right(3000).toStdString();
        EXPECT_EQ(classicStarts(c.second), startsBefore);
        c.stopFirst();
    }

    // The account's backups have ended: the classic start runs through.
    slowTransfers(100000, 100);
    start();
    const QList<QVariantMap> session = readSession();
    ASSERT_FALSE(session.isEmpty());
    EXPECT_EQ(states(session).last(), QStringLiteral("Success")) << trace("InteractiveTrace.log").right(3000).toStdString();
    expectStored(files);
}
