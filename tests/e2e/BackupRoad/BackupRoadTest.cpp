// One backup request all the way: the built daemon, started as root in a
// temporary root, backs up a profile's folder through the stand-in storage
// tool, as the application asks it over the command channel; pause,
// resume, stop, a refused second start, and retries after a refused
// connection and a killed engine.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/UserFileIdentity.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The actions of a request on the running backup.
constexpr int kPause = 1;
constexpr int kResume = 2;
constexpr int kStop = 3;

class BackupRoad : public DaemonRoadFixture
{
protected:
    // A file of the set, counted as one the profile's user can read or not.
    void addSetFile(const QString &relative, const QByteArray &content, mode_t mode = 0644, uid_t owner = kAliceUid)
    {
        const QString path = addFile(relative, content, 0, mode, owner);
        (mode & 0044 || owner == kAliceUid ? readable : unreadable).append(path);
    }

    // A few hundred files: deep folders, spaces, names beyond ASCII, and
    // some the profile's user may not read.
    void makeTree(int count, int size = 64)
    {
        QString deep = QStringLiteral("deep");
        for (int level = 1; level < 12; ++level)
            deep += QStringLiteral("/level %1").arg(level);
        for (int i = 0; i < count; ++i) {
            const QByteArray content = QByteArray::number(i).repeated(size / 4 + 1).left(size);
            switch (i % 4) {
            case 0:
                addSetFile(QStringLiteral("plain/file%1.txt").arg(i), content);
                break;
            case 1:
                addSetFile(QStringLiteral("with spaces/a file %1.txt").arg(i), content);
                break;
            case 2:
                addSetFile(QStringLiteral("Ünïcødé/фото №%1 日本.txt").arg(i), content);
                break;
            default:
                addSetFile(deep + QStringLiteral("/f%1.dat").arg(i), content);
            }
        }
        for (int i = 0; i < 3; ++i)
            addSetFile(QStringLiteral("private/secret%1.txt").arg(i), "root only", 0600, 0);
    }

    QString backupFolder() const { return operationFolder(QStringLiteral("Backup")); }

    // A backup of slow transfers (about 10 kB/s an engine), which runs for
    // many seconds; returns once its first file progress came.
    void startSlowBackup()
    {
        slowTransfers(100000, 10);
        makeTree(40, 20000);
        signIn();
        startDaemon();
        sendOperation(backupRequest());
        ASSERT_FALSE(readUntil(1).isEmpty());
    }

    QStringList listFile(const QString &name) const
    {
        return QString::fromUtf8(readAll(backupFolder() + name)).split('\n', Qt::SkipEmptyParts);
    }

    QStringList readable;
    QStringList unreadable;
};

TEST_F(BackupRoad, BacksUpTheSetAndASecondRunUploadsNothingNew)
{
    // Transfers of about 4 kB/s an engine spread the files' reports over a
    // few seconds: all of them inside the quarter second after the start,
    // as a fast run on a loaded machine may bring them, would show none.
    slowTransfers(40000, 10);
    makeTree(300);
    signIn();
    startDaemon();
    sendOperation(backupRequest());

    const QList<Progress> first = readUntil();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first.first().type(), 0);
    const QString jobs = trace("InteractiveTrace.log");
    EXPECT_TRUE(jobs.contains("Starting Operation With type OnlineBackupOp")) << jobs.toStdString();

    // Engines ran over the numbered lists; together the lists hold every
    // readable file and nothing else, one path a line.
    EXPECT_FALSE(listFile("File_0").isEmpty());
    EXPECT_FALSE(listFile("File_1").isEmpty());
    QStringList listed;
    QDirIterator lists(backupFolder(), {QStringLiteral("File_*")}, QDir::Files);
    while (lists.hasNext())
        listed += listFile(QFileInfo(lists.next()).fileName());
    listed.sort();
    QStringList expected = readable;
    expected.sort();
    EXPECT_EQ(listed, expected);
    EXPECT_FALSE(readAll(backupFolder() + "File_0").endsWith('\n'));
    const QString arguments0 = QString::fromUtf8(readAll(backupFolder() + "ArgData_0.txt"));
    EXPECT_TRUE(arguments0.contains("--files-from=" + backupFolder() + "File_0")) << arguments0.toStdString();
    EXPECT_FALSE(arguments0.contains("--password-file="));
    EXPECT_TRUE(QFileInfo::exists(backupFolder() + "ArgData_1.txt"));

    // Every readable file is kept, byte for byte.
    for (const QString &path : std::as_const(readable)) {
        const QString copy = stored(path.mid(root.path().size()));
        ASSERT_FALSE(copy.isEmpty()) << path.toStdString();
        EXPECT_EQ(readAll(copy), readAll(path)) << path.toStdString();
    }
    for (const QString &path : std::as_const(unreadable))
        EXPECT_TRUE(stored(path.mid(root.path().size())).isEmpty()) << path.toStdString();

    // File progress at most every quarter second; the counts add up.
    expectFileProgressPaced(first);
    const QVariantMap done = completionStats(first);
    EXPECT_EQ(completionStatus(first), 0);
    EXPECT_EQ(done.value("fileCountSuccessForEngine").toInt(), readable.size());
    EXPECT_EQ(done.value("fileCountFailureForEngine").toInt(), unreadable.size());
    EXPECT_EQ(done.value("fileCountConsideredForEngine").toInt(), readable.size() + unreadable.size());

    // The unreadable files are in the operation's log with the reason.
    const QString logs = profileLogs();
    const QStringList logFiles = profileLogFiles();
    const QString dailyIndex = QDate::currentDate().toString("MM-dd-yyyy") + ".xml";
    EXPECT_TRUE(std::any_of(logFiles.cbegin(), logFiles.cend(),
                            [&](const QString &file) { return QFileInfo(file).fileName() == dailyIndex; }));
    for (const QString &path : std::as_const(unreadable))
        EXPECT_TRUE(logs.contains(path.mid(root.path().size())) || logs.contains(path)) << path.toStdString();

    // Quota recorded, job record gone.
    EXPECT_TRUE(QFileInfo::exists(root.filePath("var/lib/kavora/acc/UserDetails.plist")));
    EXPECT_TRUE(jobRecordGone());

    // The same set again: nothing is uploaded, everything is in sync.
    sendOperation(backupRequest());
    const QList<Progress> second = readUntil();
    const QVariantMap again = completionStats(second);
    EXPECT_EQ(again.value("fileCountSuccessForEngine").toInt(), 0);
    EXPECT_EQ(again.value("fileCountSyncForEngine").toInt(), readable.size());
    EXPECT_EQ(again.value("fileCountFailureForEngine").toInt(), unreadable.size());
}

// A run after the daemon restarted, with one file of the set changed: the
// file database the last run left (the daemon reopens it at its start) is
// read as it was written, nothing is set aside as damaged, and the one
// changed file goes up while every other is found in sync.
TEST_F(BackupRoad, ARunAfterARestartSendsTheOneChangedFileAmongMany)
{
    makeTree(300);
    signIn();
    startDaemon();
    sendOperation(backupRequest());
    ASSERT_EQ(completionStatus(readUntil()), 0);
    stopDaemon();

    const QString changed = readable.at(readable.size() / 2);
    const QByteArray content("written again after the first backup, longer than before");
    addFile(changed.mid(data().size() + 1), content, QDateTime::currentSecsSinceEpoch() + 120);
    startDaemon();
    sendOperation(backupRequest());
    const QList<Progress> again = readUntil();
    EXPECT_EQ(completionStatus(again), 0);
    const QVariantMap counts = completionStats(again);
    EXPECT_EQ(counts.value("fileCountSuccessForEngine").toInt(), 1);
    EXPECT_EQ(counts.value("fileCountSyncForEngine").toInt(), readable.size() - 1);
    EXPECT_EQ(readAll(stored(changed.mid(root.path().size()))), content);
    QDirIterator aside(root.path(), {QStringLiteral("*.corrupt-*")}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(aside.hasNext()) << aside.next().toStdString();
}

TEST_F(BackupRoad, PauseResumeStopAndASecondStartRefused)
{
    ASSERT_NO_FATAL_FAILURE(startSlowBackup());

    const QString throttle = backupFolder() + "TRThrottle";
    EXPECT_TRUE(hasJobRecord());
    sendOperation(backupRequest(kPause));
    readUntil(4, 20000);
    EXPECT_EQ(readAll(throttle), QByteArray("-1"));
    sendOperation(backupRequest(kResume));
    readUntil(5, 20000);
    EXPECT_EQ(readAll(throttle), QByteArray("10"));

    // A second backup of the same kind waits three polls and is refused;
    // the application that asked is told so.
    sendOperation(backupRequest());
    const QVariantMap refusal = nextMessage(QStringLiteral("OperationUnderway"));
    EXPECT_EQ(refusal.value(QStringLiteral("operationKind")).toString(), QStringLiteral("Backup"));
    EXPECT_EQ(refusal.value(QStringLiteral("UserName")).toString(), kAccount);
    EXPECT_TRUE(trace("InteractiveTrace.log").contains("as already an operation exist"))
        << trace("InteractiveTrace.log").right(4000).toStdString();
    // The monitor's Backup Now goes as a scheduled start: refused the same,
    // and the monitor is told.
    ChannelClient monitor;
    ASSERT_NO_FATAL_FAILURE(connectMonitor(monitor));
    QVariantMap monitorStart = backupRequest();
    monitorStart.insert(QStringLiteral("operationStartType"), 1);
    // What the sender says under the key decides nothing.
    monitorStart.insert(QStringLiteral("askedByMonitor"), false);
    monitor.send(QStringLiteral("clientCoreOperation"), monitorStart);
    const QVariantMap monitorRefusal = nextMessage(monitor, QStringLiteral("OperationUnderway"));
    EXPECT_EQ(monitorRefusal.value(QStringLiteral("operationKind")).toString(), QStringLiteral("Backup"));
    EXPECT_EQ(monitorRefusal.value(QStringLiteral("UserName")).toString(), kAccount);

    sendOperation(backupRequest(kStop));
    const QList<Progress> end = readUntil();
    // A client that acts on the end at once finds the run off the jobs.
    EXPECT_FALSE(hasJobRecord());
    EXPECT_EQ(readAll(backupFolder() + "intCancel"), QByteArray("3"));
    ASSERT_FALSE(end.isEmpty());
    EXPECT_EQ(completionStatus(end), 2);
    int starts = 0;
    for (const Progress &entry : std::as_const(progress))
        starts += entry.type() == 0;
    EXPECT_EQ(starts, 1);

    // A start asked for the moment the end came runs, however long the
    // ended run takes to leave.
    sendOperation(backupRequest());
    ASSERT_FALSE(readUntil(0, 60000).isEmpty());
    sendOperation(backupRequest(kStop));
    EXPECT_EQ(completionStatus(readUntil()), 2);
    EXPECT_TRUE(jobRecordGone());
}

TEST_F(BackupRoad, StoppingTheDaemonStopsItsBackupFirstAndExitsCleanly)
{
    ASSERT_NO_FATAL_FAILURE(startSlowBackup());
    ASSERT_TRUE(hasJobRecord());

    daemon.terminate();
    ASSERT_TRUE(daemon.waitForFinished(40000));
    EXPECT_EQ(daemon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.exitCode(), 0);
    EXPECT_TRUE(trace("InteractiveTrace.log").contains("Stopping 1 running operation(s) before the daemon exits"))
        << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_EQ(readAll(backupFolder() + "intCancel"), QByteArray("3"));
    EXPECT_FALSE(hasJobRecord());
    // No storage tool of the backup is left running.
    QDirIterator processes("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString folder = processes.next();
        EXPECT_FALSE(readAll(folder + "/cmdline").contains("--utf8-cmd=" + backupFolder().toUtf8())) << folder.toStdString();
    }
}

TEST_F(BackupRoad, RefusedConnectionAndKilledEngineAreRetriedAndNothingIsLost)
{
    slowTransfers(100000, 20);
    makeTree(40, 20000);
    signIn();
    // The third file of the first run meets a refused connection.
    injectFaults(R"([{"run": 1, "op": "upload", "file": 3, "error": "refused"}])");
    startDaemon();
    sendOperation(backupRequest());
    ASSERT_FALSE(readUntil(3).isEmpty()) << "no retry after the refused connection";

    // Kill a running engine's tool: its engine runs the list again.
    qint64 killed = 0;
    ASSERT_TRUE(waitFor([&] {
        QDirIterator processes("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
        while (processes.hasNext()) {
            const QString folder = processes.next();
            const QByteArray command = readAll(folder + "/cmdline");
            if (command.contains("--utf8-cmd=" + backupFolder().toUtf8())) {
                killed = QFileInfo(folder).fileName().toLongLong();
                return killed > 0 && ::kill(pid_t(killed), SIGKILL) == 0;
            }
        }
        return false;
    }));

    const QList<Progress> end = readUntil();
    const QVariantMap done = completionStats(end);
    EXPECT_EQ(completionStatus(end), 0);
    EXPECT_EQ(done.value("fileCountFailureForEngine").toInt(), unreadable.size());
    EXPECT_EQ(done.value("fileCountConsideredForEngine").toInt(), readable.size() + unreadable.size());
    for (const QString &path : std::as_const(readable)) {
        const QString copy = stored(path.mid(root.path().size()));
        ASSERT_FALSE(copy.isEmpty()) << path.toStdString();
        EXPECT_EQ(readAll(copy), readAll(path));
    }
}

// Another run of the storage tool keeps the account's catalogue locked for
// longer than the tool once waited (a sync run holds it for its whole
// list): the backup's tool runs wait for it and record their files once it
// is free. Giving up made each run fail with an error its engine took for a
// lost connection, and the backup paused two minutes before it went on.
TEST_F(BackupRoad, ACatalogueAnotherRunKeepsLockedDelaysTheBackupWithoutARetry)
{
    for (int i = 0; i < 6; ++i)
        addSetFile(QStringLiteral("first/file%1.txt").arg(i), QByteArray("first ") + QByteArray::number(i));
    signIn();
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    for (int i = 0; i < 6; ++i)
        addSetFile(QStringLiteral("later/file%1.txt").arg(i), QByteArray("later ") + QByteArray::number(i));

    const UserFileIdentity asAlice(kAliceUid);
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(storage() + QStringLiteral("/acc/catalog.db")).constData(), &holder), SQLITE_OK);
    // Its commit waits for the tool runs that read the catalogue meanwhile.
    sqlite3_busy_timeout(holder, 60000);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    sendOperation(backupRequest());
    // Longer than the thirty seconds the tool used to wait.
    std::this_thread::sleep_for(std::chrono::seconds(35));
    EXPECT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);

    const QList<Progress> end = readUntil();
    EXPECT_EQ(completionStatus(end), 0);
    EXPECT_EQ(completionStats(end).value("fileCountSuccessForEngine").toInt(), 6);
    EXPECT_TRUE(std::none_of(end.cbegin(), end.cend(), [](const Progress &p) { return p.type() == 3; }))
        << "an engine retried";
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(QLatin1String("Entered in retrying mode")));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(readAll(stored(QStringLiteral("later/file%1.txt").arg(i))), QByteArray("later ") + QByteArray::number(i));
}

} // namespace

// A set folder the profile's user cannot read: the backup fails and says
// why, naming the folder; it never ends as a success with nothing done.
TEST_F(BackupRoad, ASetFolderTheProfileUserCannotReadFailsTheBackupWithItsReason)
{
    addSetFile(QStringLiteral("inside/a.txt"), "a");
    ASSERT_EQ(::chown(QFile::encodeName(data()).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(data()).constData(), 0700), 0);
    signIn();
    startDaemon();
    sendOperation(backupRequest());

    const QList<Progress> messages = readUntil();
    EXPECT_EQ(completionStatus(messages), 1);
    const QVariantMap stats = completionStats(messages);
    const QString reason = stats.value(QStringLiteral("errorString")).toString();
    EXPECT_TRUE(reason.contains(QStringLiteral("The backup set cannot be read. Reason: %1 (Permission denied: user "
                                               "\"alice\" cannot read this folder")
                                    .arg(data())))
        << reason.toStdString();
    EXPECT_EQ(stats.value(QStringLiteral("fileCountSuccessForEngine")).toInt(), 0);
    EXPECT_EQ(stats.value(QStringLiteral("fileCountFailureForEngine")).toInt(), 1);
    EXPECT_TRUE(stored(QStringLiteral("inside/a.txt")).isEmpty());
    EXPECT_TRUE(jobRecordGone());
}

// The storage refuses the account's encryption key: the backup fails with
// its reason and the daemon asks the profile's application for the key.
TEST_F(BackupRoad, ARefusedEncryptionKeyFailsTheBackupAndTheApplicationIsAskedForIt)
{
    addSetFile(QStringLiteral("a.txt"), "a");
    const QString config = root.filePath(QStringLiteral("etc/kavora/standins.json"));
    QJsonObject settings = QJsonDocument::fromJson(readAll(config)).object();
    QJsonObject accounts = settings.value(QStringLiteral("accounts")).toObject();
    QJsonObject account = accounts.value(kAccount).toObject();
    account.insert(QStringLiteral("privateKey"), QStringLiteral("not-the-stored-one"));
    accounts.insert(kAccount, account);
    settings.insert(QStringLiteral("accounts"), accounts);
    root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(settings).toJson());
    signIn();
    startDaemon();
    sendOperation(backupRequest());
    QVariantMap end;
    const QVariantMap asked = readUntilCompletionAnd(QStringLiteral("IncorrectEncryptionKey"), &end);
    ASSERT_FALSE(end.isEmpty());
    EXPECT_TRUE(end.value(QStringLiteral("operationData")).toMap().value(QStringLiteral("statsData")).toMap()
                    .value(QStringLiteral("errorString")).toString().contains(QLatin1String("Encryption verification failed")))
        << QJsonDocument(QJsonObject::fromVariantMap(end)).toJson().toStdString();
    EXPECT_FALSE(asked.isEmpty()) << trace("DaemonTrace.log").right(2000).toStdString();
    EXPECT_TRUE(stored(QStringLiteral("a.txt")).isEmpty());
}

// An account whose login details cannot be read (here they are gone): the
// backup has nothing it may do and ends as a failure, never reported as a
// success.
TEST_F(BackupRoad, AnAccountWithoutReadableLoginDetailsFailsTheBackup)
{
    addSetFile(QStringLiteral("a.txt"), "a");
    signIn();
    const QString login = home() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist");
    ASSERT_TRUE(QFile::remove(login));
    startDaemon();
    sendOperation(backupRequest());

    const QList<Progress> messages = readUntil();
    EXPECT_EQ(completionStatus(messages), 1);
    const QVariantMap stats = completionStats(messages);
    EXPECT_EQ(stats.value(QStringLiteral("fileCountSuccessForEngine")).toInt(), 0);
    EXPECT_TRUE(stats.value(QStringLiteral("errorString")).toString().contains(QLatin1String("login details cannot be read")))
        << stats.value(QStringLiteral("errorString")).toString().toStdString();
    EXPECT_TRUE(stored(QStringLiteral("a.txt")).isEmpty());
    EXPECT_TRUE(jobRecordGone());
}
