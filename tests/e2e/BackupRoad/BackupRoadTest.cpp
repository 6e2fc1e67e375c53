// One backup request all the way: the built daemon, started as root in a
// temporary root, backs up a profile's folder through the stand-in storage
// tool, as the application asks it over the command channel; pause,
// resume, stop, a refused second start, and retries after a refused
// connection and a killed engine.
#include "PropertyList.h"
#include "TempRoot.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kAliceUid = 1000;
const QString kAccount = QStringLiteral("acc");
const QString kProfile = QStringLiteral("alice");
const char kEndLine[] = "End of awakeFromNib : Daemon";

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void own(const QString &path, uid_t uid)
{
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, uid), 0) << path.toStdString();
}

// One connection of the command channel, as the application holds it.
class ChannelClient
{
public:
    bool connectTo(quint16 port) { return (mSocket.connectToHost(QStringLiteral("127.0.0.1"), port), mSocket.waitForConnected(5000)); }

    void send(const QString &type, const QVariantMap &data)
    {
        const QByteArray body = QJsonDocument(QJsonObject{{"type", type}, {"data", QJsonObject::fromVariantMap(data)}})
                                    .toJson(QJsonDocument::Compact);
        quint64 length = quint64(body.size());
        QByteArray frame(sizeof length, Qt::Uninitialized);
        std::memcpy(frame.data(), &length, sizeof length);
        mSocket.write(frame + body);
        mSocket.waitForBytesWritten(5000);
    }

    // The next pushed message; empty on time-out.
    QVariantMap receive(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (true) {
            if (mBuffer.size() >= 8) {
                quint64 length = 0;
                std::memcpy(&length, mBuffer.constData(), sizeof length);
                if (quint64(mBuffer.size()) >= 8 + length) {
                    const QByteArray body = mBuffer.mid(8, qsizetype(length));
                    mBuffer.remove(0, qsizetype(8 + length));
                    return QJsonDocument::fromJson(body).object().toVariantMap();
                }
            }
            const int left = timeoutMs - int(clock.elapsed());
            if (left <= 0 || !mSocket.waitForReadyRead(left))
                return {};
            mBuffer += mSocket.readAll();
        }
    }

private:
    QTcpSocket mSocket;
    QByteArray mBuffer;
};

struct Progress
{
    qint64 at = 0; // ms since the request
    QVariantMap message;
    int type() const { return message.value("progressType").toInt(); }
    QVariantMap data() const { return message.value("operationData").toMap(); }
};

class BackupRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the daemon only starts as root";
        root.writeFile("etc/passwd", "alice:x:1000:1000:Alice:/home/alice:/bin/sh\n");
        root.writeFile("etc/group", "alice:x:1000:\n");
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        QDir().mkpath(home());
        own(home(), kAliceUid);
        writePlist("var/lib/kavora/RemoteLoginCount.plist",
                   QVariantMap{{"lastTimeDaemonStarted", QDateTime::currentDateTimeUtc()}});
        // Work files stay for inspection; engines wait one second to retry.
        writePlist("var/lib/kavora/RetainDetails.plist",
                   QVariantMap{{"ShouldRetainLogs", "0"}, {"ShouldRetainCoreOperationFiles", "1"}});
        writePlist("var/lib/kavora/DaemonPreferences.plist", QVariantMap{{"EngineRetryWaitSeconds", 1}});
        for (const char *tool : {"usr/lib/kavora/kavora_ver_001", "usr/lib/kavora/dedup/kavora_ver_001"}) {
            QDir().mkpath(QFileInfo(root.filePath(tool)).path());
            ASSERT_TRUE(QFile::link(builtProgram("StandIns/stova/stova"), root.filePath(tool)));
        }
        // The storage tool runs as the profile's user.
        QDir().mkpath(storage());
        own(storage(), kAliceUid);
    }

    void TearDown() override { stopDaemon(); }

    QString home() const { return root.filePath("home/alice"); }
    QString storage() const { return root.filePath("etc/kavora/storage"); }
    QString data() const { return home() + "/Data"; }
    QString operationFolder() const { return home() + "/.local/share/kavora/acc/Operation/Backup/"; }

    void writePlist(const QString &relative, const QVariant &value)
    {
        QDir().mkpath(QFileInfo(root.filePath(relative)).path());
        ASSERT_TRUE(PropertyList::writeFile(root.filePath(relative), value));
    }

    // The stand-in's full speed, and the throttle (percent of it) the
    // daemon's settings ask for.
    void slowTransfers(qint64 fullRate, int percent)
    {
        writePlist("var/lib/kavora/DaemonPreferences.plist",
                   QVariantMap{{"EngineRetryWaitSeconds", 1}, {"BandwidthThrottleKey", percent}});
        writeStandInConfig(fullRate);
    }

    void writeStandInConfig(qint64 maxRate = 0)
    {
        const QJsonObject config{
            {"servers", QJsonObject{{"storage.kavora.test", QJsonObject{{"root", "storage"}}}}},
            {"maxRateBytesPerSecond", maxRate},
            {"accounts", QJsonObject{{"acc", QJsonObject{{"password", "pw1"},
                                                         {"encodedPassword", "encoded-pw"},
                                                         {"server", "storage.kavora.test"},
                                                         {"dedup", false},
                                                         {"privateKey", ""},
                                                         {"status", "Y"}}}}}};
        root.writeFile("etc/kavora/standins.json", QJsonDocument(config).toJson());
    }

    // A file of the profile's folder (owned by the profile's user).
    void addFile(const QString &relative, const QByteArray &content, mode_t mode = 0644, uid_t owner = kAliceUid)
    {
        const QString path = data() + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
        own(path, owner);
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
                addFile(QStringLiteral("plain/file%1.txt").arg(i), content);
                break;
            case 1:
                addFile(QStringLiteral("with spaces/a file %1.txt").arg(i), content);
                break;
            case 2:
                addFile(QStringLiteral("Ünïcødé/фото №%1 日本.txt").arg(i), content);
                break;
            default:
                addFile(deep + QStringLiteral("/f%1.dat").arg(i), content);
            }
        }
        for (int i = 0; i < 3; ++i)
            addFile(QStringLiteral("private/secret%1.txt").arg(i), "root only", 0600, 0);
        // Every folder of the set belongs to the profile's user.
        QDirIterator folders(data(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        own(data(), kAliceUid);
        while (folders.hasNext())
            own(folders.next(), kAliceUid);
    }

    // The account files the application writes after sign-in.
    void signIn()
    {
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedChannels);
        helper.start("bash", {sourceFile("scripts/demo-account"), "--home", home(), "--owner", "1000:1000", "--account",
                              kAccount, "--password", "pw1", "--encoded-password", "encoded-pw", "--server",
                              "storage.kavora.test", data()});
        ASSERT_TRUE(helper.waitForFinished(60000));
        ASSERT_EQ(helper.exitCode(), 0);
    }

    QString trace(const char *name) const { return QString::fromUtf8(readAll(root.filePath(QStringLiteral("var/log/kavora/") + name))); }

    void startDaemon()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KAVORA_ROOT", root.path());
        environment.insert("KAVORA_CONSOLE_USER", kProfile);
        daemon.setProcessEnvironment(environment);
        daemon.setProcessChannelMode(QProcess::ForwardedChannels);
        daemon.start(QStringLiteral(KAVORA_DAEMON_PROGRAM), {});
        ASSERT_TRUE(daemon.waitForStarted());
        ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(kEndLine); })) << "daemon start-up";
        const QString portFile = root.filePath("var/lib/kavora/DaemonPort.plist");
        ASSERT_TRUE(waitFor([&] { return PropertyList::readFile(portFile).toMap().value("port").toInt() > 0; }));
        ASSERT_TRUE(client.connectTo(quint16(PropertyList::readFile(portFile).toMap().value("port").toInt())));
        client.send("PingMessage", {{"kavoraUserName", kAccount}, {"profileName", kProfile}});
    }

    void stopDaemon()
    {
        if (daemon.state() == QProcess::NotRunning)
            return;
        daemon.terminate();
        if (!daemon.waitForFinished(15000))
            daemon.kill();
    }

    bool hasJobRecord() const
    {
        return PropertyList::readFile(root.filePath("var/lib/kavora/CurrentJobs.plist")).toMap().contains(kAccount);
    }

    // The completion message goes out just before the coordinator's
    // bookkeeping.
    bool jobRecordGone() const
    {
        return waitFor([&] { return !hasJobRecord(); }, 5000);
    }

    static QVariantMap request(int action)
    {
        return {{"userName", kAccount}, {"profileName", kProfile}, {"operationType", 0}, {"operationDetailedType", 0},
                {"operationStartType", 0}, {"actionType", action}, {"serverType", 0}, {"operationData", QVariantMap()}};
    }

    void send(int action)
    {
        if (action == 0)
            clock.start();
        client.send("clientCoreOperation", request(action));
    }

    // Messages of the backup until the one of the progress type (the
    // completion when -1); empty when it does not come in time.
    QList<Progress> readUntil(int progressType = 6, int timeoutMs = 90000)
    {
        QList<Progress> seen;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            const QVariantMap message = client.receive(int(timeoutMs - waited.elapsed()));
            if (message.isEmpty())
                break;
            if (message.value("type") != QLatin1String("operationProgress"))
                continue;
            seen.append({clock.elapsed(), message});
            progress.append(seen.last());
            if (seen.last().type() == progressType)
                return seen;
        }
        ADD_FAILURE() << "no progress message of type " << progressType;
        return seen;
    }

    static QVariantMap stats(const QList<Progress> &messages)
    {
        return messages.isEmpty() ? QVariantMap() : messages.last().data().value("statsData").toMap();
    }

    // Where a file of the set is kept on the storage side.
    QString stored(const QString &path) const
    {
        QDirIterator files(storage() + "/acc/home", QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString candidate = files.next();
            if (candidate.endsWith(path))
                return candidate;
        }
        return QString();
    }

    QStringList listFile(const QString &name) const
    {
        return QString::fromUtf8(readAll(operationFolder() + name)).split('\n', Qt::SkipEmptyParts);
    }

    TempRoot root;
    QProcess daemon;
    ChannelClient client;
    QElapsedTimer clock;
    QStringList readable;
    QStringList unreadable;
    QList<Progress> progress;
};

TEST_F(BackupRoad, BacksUpTheSetAndASecondRunUploadsNothingNew)
{
    writeStandInConfig();
    makeTree(300);
    signIn();
    startDaemon();
    send(0);

    const QList<Progress> first = readUntil();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first.first().type(), 0);
    const QString jobs = trace("InteractiveTrace.log");
    EXPECT_TRUE(jobs.contains("Starting Operation With type OnlineBackupOp")) << jobs.toStdString();

    // Two engines ran over the numbered lists; together the lists hold every
    // readable file and nothing else, one path a line.
    const QStringList list0 = listFile("File_0");
    const QStringList list1 = listFile("File_1");
    EXPECT_FALSE(list0.isEmpty());
    EXPECT_FALSE(list1.isEmpty());
    QStringList listed = list0 + list1;
    listed.sort();
    QStringList expected = readable;
    expected.sort();
    EXPECT_EQ(listed, expected);
    EXPECT_FALSE(readAll(operationFolder() + "File_0").endsWith('\n'));
    const QString arguments0 = QString::fromUtf8(readAll(operationFolder() + "ArgData_0.txt"));
    EXPECT_TRUE(arguments0.contains("--files-from=" + operationFolder() + "File_0")) << arguments0.toStdString();
    EXPECT_FALSE(arguments0.contains("--password-file="));
    EXPECT_TRUE(QFileInfo::exists(operationFolder() + "ArgData_1.txt"));

    // Every readable file is kept, byte for byte.
    for (const QString &path : std::as_const(readable)) {
        const QString copy = stored(path.mid(root.path().size()));
        ASSERT_FALSE(copy.isEmpty()) << path.toStdString();
        EXPECT_EQ(readAll(copy), readAll(path)) << path.toStdString();
    }
    for (const QString &path : std::as_const(unreadable))
        EXPECT_TRUE(stored(path.mid(root.path().size())).isEmpty()) << path.toStdString();

    // File progress at most every quarter second; the counts add up.
    int fileProgress = 0;
    for (const Progress &entry : first)
        fileProgress += entry.type() == 1;
    EXPECT_GE(fileProgress, 1);
    EXPECT_LE(fileProgress, first.last().at / 250 + 2);
    const QVariantMap done = stats(first);
    EXPECT_EQ(first.last().data().value("completionStatus").toInt(), 0);
    EXPECT_EQ(done.value("fileCountSuccessForEngine").toInt(), readable.size());
    EXPECT_EQ(done.value("fileCountFailureForEngine").toInt(), unreadable.size());
    EXPECT_EQ(done.value("fileCountConsideredForEngine").toInt(), readable.size() + unreadable.size());

    // The unreadable files are in the operation's log with the reason.
    QString logs;
    QDirIterator logFiles(home() + "/.local/state/kavora/logs", QDir::Files, QDirIterator::Subdirectories);
    bool dailyIndex = false;
    while (logFiles.hasNext()) {
        const QString file = logFiles.next();
        logs += QString::fromUtf8(readAll(file));
        dailyIndex |= QFileInfo(file).fileName() == QDate::currentDate().toString("MM-dd-yyyy") + ".xml";
    }
    EXPECT_TRUE(dailyIndex);
    for (const QString &path : std::as_const(unreadable))
        EXPECT_TRUE(logs.contains(path.mid(root.path().size())) || logs.contains(path)) << path.toStdString();

    // Quota recorded, job record gone.
    EXPECT_TRUE(QFileInfo::exists(root.filePath("var/lib/kavora/acc/UserDetails.plist")));
    EXPECT_TRUE(jobRecordGone());

    // The same set again: nothing is uploaded, everything is in sync.
    send(0);
    const QList<Progress> second = readUntil();
    const QVariantMap again = stats(second);
    EXPECT_EQ(again.value("fileCountSuccessForEngine").toInt(), 0);
    EXPECT_EQ(again.value("fileCountSyncForEngine").toInt(), readable.size());
    EXPECT_EQ(again.value("fileCountFailureForEngine").toInt(), unreadable.size());
}

TEST_F(BackupRoad, PauseResumeStopAndASecondStartRefused)
{
    // Slow transfers (about 10 kB/s an engine): the backup runs for many
    // seconds.
    slowTransfers(100000, 10);
    makeTree(40, 20000);
    signIn();
    startDaemon();
    send(0);
    ASSERT_FALSE(readUntil(1).isEmpty());

    const QString throttle = operationFolder() + "TRThrottle";
    EXPECT_TRUE(hasJobRecord());
    send(1);
    readUntil(4, 20000);
    EXPECT_EQ(readAll(throttle), QByteArray("-1"));
    send(2);
    readUntil(5, 20000);
    EXPECT_EQ(readAll(throttle), QByteArray("10"));

    // A second backup of the same kind waits three polls and is refused.
    send(0);
    ASSERT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains("as already an operation exist"); }))
        << trace("InteractiveTrace.log").right(4000).toStdString();

    send(3);
    const QList<Progress> end = readUntil();
    EXPECT_EQ(readAll(operationFolder() + "intCancel"), QByteArray("3"));
    ASSERT_FALSE(end.isEmpty());
    EXPECT_EQ(end.last().data().value("completionStatus").toInt(), 2);
    int starts = 0;
    for (const Progress &entry : std::as_const(progress))
        starts += entry.type() == 0;
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(jobRecordGone());
}

TEST_F(BackupRoad, RefusedConnectionAndKilledEngineAreRetriedAndNothingIsLost)
{
    slowTransfers(100000, 20);
    makeTree(40, 20000);
    signIn();
    // The third file of the first run meets a refused connection.
    root.writeFile("etc/kavora/storage/faults.json", R"([{"run": 1, "op": "upload", "file": 3, "error": "refused"}])");
    own(root.filePath("etc/kavora/storage/faults.json"), kAliceUid);
    startDaemon();
    send(0);
    ASSERT_FALSE(readUntil(3).isEmpty()) << "no retry after the refused connection";

    // Kill a running engine's tool: its engine runs the list again.
    qint64 killed = 0;
    ASSERT_TRUE(waitFor([&] {
        QDirIterator processes("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
        while (processes.hasNext()) {
            const QString folder = processes.next();
            const QByteArray command = readAll(folder + "/cmdline");
            if (command.contains("--utf8-cmd=" + operationFolder().toUtf8())) {
                killed = QFileInfo(folder).fileName().toLongLong();
                return killed > 0 && ::kill(pid_t(killed), SIGKILL) == 0;
            }
        }
        return false;
    }));

    const QList<Progress> end = readUntil();
    const QVariantMap done = stats(end);
    EXPECT_EQ(end.last().data().value("completionStatus").toInt(), 0);
    EXPECT_EQ(done.value("fileCountFailureForEngine").toInt(), unreadable.size());
    EXPECT_EQ(done.value("fileCountConsideredForEngine").toInt(), readable.size() + unreadable.size());
    for (const QString &path : std::as_const(readable)) {
        const QString copy = stored(path.mid(root.path().size()));
        ASSERT_FALSE(copy.isEmpty()) << path.toStdString();
        EXPECT_EQ(readAll(copy), readAll(path));
    }
}

} // namespace
