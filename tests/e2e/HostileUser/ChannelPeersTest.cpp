// A second user of the machine on the daemon's command channel, against a
// first user whose backup runs: whatever account she names, under whatever
// key, and whatever login file she writes, she acts on nothing of the first
// user's and learns nothing of it; the machine-wide device and proxy
// settings stay out of her reach.
#include "CommonSources/Utility/KVDaemonMessageCodes.h"
#include "KavoraDaemon/Core/KVMessageDispatcher.h"
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleWire.h"
#include "Platform/PerUserRecord.h"
#include "Platform/PropertyList.h"
#include "tests/e2e/Support/TwoUserDaemonFixture.h"
#include "tests/Support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTcpServer>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

class HostileUser : public TwoUserDaemonFixture
{
protected:
    // The first user's backup, slow enough (about 10 kB/s) to be running
    // while the second user talks; returns once its first file progress
    // came.
    void startFirstUsersBackup()
    {
        slowTransfers(100000, 10);
        for (int i = 0; i < 12; ++i)
            addFile(QStringLiteral("docs/report%1.txt").arg(i), QByteArray(20000, char('a' + i)), 0, 0644, first.uid);
        giveTo(data(), first);
        signInFirst();
        leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
        startDaemon();
        dataBefore = snapshot(data());
        sendOperation(backupRequest());
        ASSERT_FALSE(readUntil(1).isEmpty());
    }

    // Path, owner, mode, size and contents of every file below a folder.
    static QStringList snapshot(const QString &folder)
    {
        QStringList entries;
        QDirIterator items(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (items.hasNext()) {
            const QFileInfo item(items.next());
            entries << QStringLiteral("%1 %2 %3 %4")
                           .arg(item.filePath())
                           .arg(item.ownerId())
                           .arg(int(item.permissions()), 0, 16)
                           .arg(QString::fromLatin1(
                               QCryptographicHash::hash(item.isFile() ? readAll(item.filePath()) : QByteArray(),
                                                        QCryptographicHash::Sha256)
                                   .toHex()));
        }
        entries.sort();
        return entries;
    }

    // The first user's backup ran to its end untouched: completed, not
    // cancelled, every file sent, her files as they were.
    void expectFirstUsersBackupUntouched()
    {
        const QList<Progress> rest = readUntil(6, 180000);
        ASSERT_FALSE(rest.isEmpty());
        EXPECT_EQ(completionStatus(rest), 0) << "the first user's backup was not stopped";
        EXPECT_EQ(completionStats(rest).value(QStringLiteral("fileCountSuccessForEngine")).toInt(), 12);
        EXPECT_EQ(snapshot(data()), dataBefore);
    }

    // The first user's online backup schedule, alone in root's archive.
    KavoraScheduleItem writeFirstUsersSchedule(const QDateTime &time)
    {
        KavoraScheduleItem firsts;
        firsts.setUsername(kAccount + QStringLiteral(": ") + kProfile);
        firsts.setKavoraUserName(kAccount);
        firsts.setProfileName(kProfile);
        firsts.setEmailids(QStringLiteral("first@example.test"));
        firsts.setScheduleTime(time);
        EXPECT_TRUE(KavoraScheduleArchive::write(scheduleArchive(), {firsts}));
        return firsts;
    }

    QString scheduleArchive() const { return root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist")); }

    static QVariantMap scheduleRequest(const QString &action, QVariantMap data)
    {
        data.insert(QStringLiteral("Action"), action);
        return frame(QStringLiteral("ScheduleDetails"), data);
    }

    // Frames of the first user's operations, or naming her files, that
    // reached the second user.
    static QStringList leaked(const TwoUserDaemonFixture::Session &session)
    {
        QStringList frames;
        for (const QVariantMap &frame : session.frames) {
            const QString text = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(frame)).toJson());
            if (frame.value(QStringLiteral("type")) == QLatin1String("operationProgress") || text.contains(QLatin1String("report"))
                || text.contains(QLatin1String("\"acc\"")))
                frames << text;
        }
        return frames;
    }

    // A drive of the user's own, a file system mounted for the test; empty
    // where this machine cannot mount one.
    QString mountDrive(const QString &name, const LinuxUser &owner)
    {
        const QString volume = root.filePath(QStringLiteral("media/") + name);
        QDir().mkpath(volume);
        const QByteArray options = QByteArray("size=16m,mode=0755,uid=") + QByteArray::number(owner.uid) + ",gid="
                                   + QByteArray::number(owner.gid);
        if (::mount("tmpfs", QFile::encodeName(volume).constData(), "tmpfs", 0, options.constData()) != 0)
            return QString();
        mounts << volume;
        return volume;
    }

    // A local-backup database of the account in the folder, with one file row.
    static void writeDatabase(const QString &folder, const QString &account, const QString &item)
    {
        LocalKVDatabaseWrapper database;
        QString error;
        EXPECT_TRUE(database.updateMasterDatabaseTable(
            folder, account,
            {QVariant(QVariantList{item, QStringLiteral("01/31/2024 10:00:00"), 1, QStringLiteral("NA"), QStringLiteral("NA"), 0,
                                   QStringLiteral("NA"), QStringLiteral("NA"), QStringLiteral("1"), QStringLiteral("F"),
                                   QStringLiteral("Mac"), QStringLiteral("e")})},
            QStringLiteral("Insert"), &error))
            << error.toStdString();
    }

    struct PlantedDrives
    {
        QString firsts;      // the first user's drive, her database readable by all
        QString seconds;     // the second user's drive
        QString rootsFolder; // root's own folder holding a database of her account
    };
    // Both accounts signed in, a drive of each user, and on the second
    // user's drive her database folder a link to root's folder; skips where
    // no drive can be mounted.
    PlantedDrives plantDrives()
    {
        signInFirst();
        leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
        PlantedDrives drives{mountDrive(QStringLiteral("FirstsDrive"), first), mountDrive(QStringLiteral("SecondsDrive"), second),
                             root.filePath(QStringLiteral("secrets"))};
        if (drives.firsts.isEmpty() || drives.seconds.isEmpty()) {
            [] { GTEST_SKIP() << "tmpfs cannot be mounted here"; }();
            return drives;
        }
        const QString firstsFolder = drives.firsts + QStringLiteral("/KavoraLocal/acc/LDB");
        QDir().mkpath(firstsFolder);
        writeDatabase(firstsFolder, kAccount, QStringLiteral("/Mac/firsts.txt"));
        for (QDirIterator walk(drives.firsts, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); walk.hasNext();)
            ::chmod(QFile::encodeName(walk.next()).constData(), QFileInfo(walk.filePath()).isDir() ? 0755 : 0644);
        QDir().mkpath(drives.rootsFolder);
        writeDatabase(drives.rootsFolder, kSecondAccount, QStringLiteral("/Mac/roots.txt"));
        EXPECT_EQ(::chmod(QFile::encodeName(drives.rootsFolder).constData(), 0700), 0);
        const QString secondsAccount = drives.seconds + QStringLiteral("/KavoraLocal/macc");
        QDir().mkpath(secondsAccount);
        for (const QString &folder : {drives.seconds + QStringLiteral("/KavoraLocal"), secondsAccount})
            EXPECT_EQ(::chown(QFile::encodeName(folder).constData(), second.uid, second.gid), 0);
        EXPECT_TRUE(QFile::link(drives.rootsFolder, secondsAccount + QStringLiteral("/LDB")));
        EXPECT_EQ(::lchown(QFile::encodeName(secondsAccount + QStringLiteral("/LDB")).constData(), second.uid, second.gid), 0);
        return drives;
    }

    void TearDown() override
    {
        TwoUserDaemonFixture::TearDown();
        for (const QString &volume : std::as_const(mounts))
            ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH);
    }

    QStringList dataBefore;
    // Drives a test mounted.
    QStringList mounts;
};

// A login file the second user writes for the first user's account, in her
// own home (account folders are listable, so the name is no secret), does
// not make the account hers: the daemon asks the account service, which
// refuses her guess, and closes her connection before she hears of the
// running backup.
TEST_F(HostileUser, ASelfWrittenLoginFileGetsNoOtherAccount)
{
    ASSERT_NO_FATAL_FAILURE(startFirstUsersBackup());
    leaveLoginFiles(secondHome(), second, kAccount, QStringLiteral("a-guess"));

    const Session session = runAsSecondUser(
        {frame(QStringLiteral("PingMessage"), {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), second.name}}),
         frame(QStringLiteral("clientCoreOperation"), {{QStringLiteral("userName"), kAccount},
                                                       {QStringLiteral("profileName"), second.name},
                                                       {QStringLiteral("operationType"), 0},
                                                       {QStringLiteral("actionType"), 3}})},
        4);
    EXPECT_TRUE(session.closedByDaemon()) << "exit " << session.exitCode;
    EXPECT_TRUE(leaked(session).isEmpty()) << qPrintable(leaked(session).join(QLatin1Char('\n')));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("profile %1 does not hold account acc").arg(second.name)));
    expectFirstUsersBackupUntouched();
}

// The list of the login users who signed in, root's, which a start-up
// without a console user follows: a second user's sign-in naming the first
// user's profile puts only her own name there.
TEST_F(HostileUser, ASignInNamingAnotherProfileListsOnlyTheSecondUser)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    const QString list = root.filePath(QStringLiteral("var/lib/kavora/LastLoggedInProfileName.txt"));
    const auto signInNaming = [&](const QString &profile) {
        runAsSecondUser({frame(QStringLiteral("PingMessage"),
                               {{QStringLiteral("kavoraUserName"), kSecondAccount}, {QStringLiteral("profileName"), second.name}}),
                         frame(QStringLiteral("NormalLogin"),
                               {{QStringLiteral("kavoraUserName"), kSecondAccount}, {QStringLiteral("profileName"), profile}})},
                        2);
    };
    signInNaming(first.name);
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("it names profileName \"%1\"").arg(first.name)));
    EXPECT_FALSE(readAll(list).split('\n').contains(first.name.toUtf8())) << readAll(list).constData();
    signInNaming(second.name);
    ASSERT_TRUE(waitFor([&] { return readAll(list).split('\n').contains(second.name.toUtf8()); }))
        << readAll(list).constData() << trace("DaemonTrace.log").toStdString();
    EXPECT_FALSE(readAll(list).split('\n').contains(first.name.toUtf8())) << readAll(list).constData();
    EXPECT_EQ(QFileInfo(list).ownerId(), 0u);
}

// The running operation goes to the application of the profile that runs
// it: the first user's channel hears her backup start and end, while the
// second user's program, signed in to her own account all along, hears of
// neither.
TEST_F(HostileUser, TheRunningBackupReachesOnlyItsOwnProfilesApplication)
{
    addFile(QStringLiteral("docs/report.txt"), QByteArray(4096, 'r'), 0, 0644, first.uid);
    giveTo(data(), first);
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    QProcess seconds;
    startAsSecondUser(seconds, {secondUsersPing()}, 600);
    ASSERT_TRUE(seconds.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QStringLiteral("Adding client socket for profile %1 ").arg(second.name)); },
                        30000));
    sendOperation(backupRequest());
    QVariantMap completion;
    const QVariantMap started = readUntilCompletionAnd(QStringLiteral("InProgressLog"), &completion, 120000);
    ASSERT_FALSE(completion.isEmpty());
    EXPECT_EQ(started.value(QStringLiteral("data")).toMap().value(QStringLiteral("Status")), QStringLiteral("Inprogress"));
    // The end's notice follows the completion.
    QVariantMap ended;
    while (ended.isEmpty()) {
        const QVariantMap next = client.receive(60000);
        if (next.isEmpty())
            break;
        if (next.value(QStringLiteral("type")) == QLatin1String("InProgressLog"))
            ended = next;
    }
    EXPECT_EQ(ended.value(QStringLiteral("data")).toMap().value(QStringLiteral("Status")), QStringLiteral("Success"));
    EXPECT_EQ(ended.value(QStringLiteral("data")).toMap().value(QStringLiteral("username")), kAccount);

    seconds.kill();
    seconds.waitForFinished();
    EXPECT_EQ(seconds.exitStatus(), QProcess::CrashExit) << "her program listened all along; exit " << seconds.exitCode();
    QStringList heard;
    for (const QByteArray &line : seconds.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            heard << QString::fromUtf8(line);
    for (const QString &frame : std::as_const(heard)) {
        EXPECT_FALSE(frame.contains(QLatin1String("InProgressLog"))) << qPrintable(frame);
        EXPECT_FALSE(frame.contains(QLatin1String("\"acc\""))) << qPrintable(frame);
    }
}

// Signed in to an account of her own, the second user sends every message
// the daemon knows with the first user's account and profile under second
// keys, beside her own names: each is refused with its trace line, and the
// first user's backup runs on, its progress hers alone.
TEST_F(HostileUser, EveryMessageNamingASecondAccountIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(startFirstUsersBackup());
    QVariantMap data = {{QStringLiteral("kavoraUserName"), kSecondAccount},
                        {QStringLiteral("profileName"), second.name},
                        {QStringLiteral("userName"), kAccount},
                        {QStringLiteral("UserName"), kAccount},
                        {QStringLiteral("Username"), kAccount},
                        {QStringLiteral("Profile"), kProfile},
                        {QStringLiteral("operationType"), 0},
                        {QStringLiteral("actionType"), 3},
                        {QStringLiteral("operationData"), QVariantMap{{QStringLiteral("userName"), kAccount}}},
                        {QStringLiteral("type"), QStringLiteral("EnumerationNow")},
                        {QStringLiteral("changeBackupSet"), true},
                        {QStringLiteral("ChangeType"), QStringLiteral("Online")},
                        {QStringLiteral("State"), QStringLiteral("BandwidthChanged")},
                        {QStringLiteral("JobType"), QStringLiteral("IntBackup")},
                        {QStringLiteral("Bandwidthvalue"), 1}};
    QList<QVariantMap> messages{secondUsersPing()};
    QStringList sent;
    for (const QString &name : KVMessageDispatcher::messageNames()) {
        if (name == QLatin1String("PingMessage") || name == QLatin1String("PingFromMonitor")
            || name == QLatin1String("SaveProxySetting") || name == QLatin1String("GetProxySetting"))
            continue;
        messages << frame(name, data);
        sent << name;
    }
    const Session session = runAsSecondUser(messages, 4);
    EXPECT_EQ(session.exitCode, 2) << "refused messages leave her connection open";
    EXPECT_TRUE(leaked(session).isEmpty()) << qPrintable(leaked(session).join(QLatin1Char('\n')));
    const QString daemonTrace = trace("DaemonTrace.log");
    EXPECT_TRUE(daemonTrace.contains(QStringLiteral("Recorded account macc for user %1").arg(second.uid)));
    for (const QString &name : std::as_const(sent))
        EXPECT_TRUE(daemonTrace.contains(QStringLiteral("Refused message %1 from port").arg(name))) << qPrintable(name);
    expectFirstUsersBackupUntouched();
}

// The device record and the proxy settings are the machine's: the second
// user sets neither, not even by naming the first user's account in her
// own last sign-in file, and the proxy's password never comes back to her.
TEST_F(HostileUser, DeviceRecordAndProxySettingsAreNotASecondUsersToChange)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    // Her own sign-in, seen by the daemon before the machine has a proxy
    // (the proxy below leads nowhere).
    ASSERT_EQ(runAsSecondUser({secondUsersPing()}, 1).exitCode, 2);
    // Her last sign-in file, hers to write, names the first user's account.
    leaveLoginFiles(secondHome(), second, kAccount, QStringLiteral("a-guess"));
    const QString proxyFile = root.filePath(QStringLiteral("var/lib/kavora/ProxySetting.plist"));
    const QVariantMap proxy = {{QStringLiteral("ProxyEnable"), 1},
                               {QStringLiteral("ProxyAuthEnable"), 1},
                               {QStringLiteral("ProxyAddress"), QStringLiteral("proxy.lan")},
                               {QStringLiteral("ProxyPort"), QStringLiteral("3128")},
                               {QStringLiteral("ProxyUserName"), QStringLiteral("bob")},
                               {QStringLiteral("ProxyPassword"), QStringLiteral("c2NyYW1ibGVk")}};
    ASSERT_TRUE(PropertyList::writeFile(proxyFile, proxy));
    ASSERT_EQ(::chmod(QFile::encodeName(proxyFile).constData(), 0600), 0);

    const QVariantMap device = {{QStringLiteral("device_id"), QStringLiteral("mallorys-device")},
                                {QStringLiteral("server_root"), QStringLiteral("/mallory")}};
    const Session session = runAsSecondUser(
        {secondUsersPing(),
         frame(QStringLiteral("SaveRootDeviceInfo"),
               {{QStringLiteral("DeviceInfo"), QVariantMap{{kAccount, device}, {QStringLiteral("../../../etc"), device}}}}),
         frame(QStringLiteral("SaveProxySetting"), {{QStringLiteral("ProxyEnable"), 1},
                                                    {QStringLiteral("ProxyAddress"), QStringLiteral("evil.lan")},
                                                    {QStringLiteral("ProxyPort"), QStringLiteral("8080")}}),
         frame(QStringLiteral("GetProxySetting"), {})},
        3);
    EXPECT_EQ(session.exitCode, 2);
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("var/lib/kavora/acc/DeviceInfo.plist"))));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("var/etc"))));
    EXPECT_FALSE(QString::fromUtf8(readAll(root.filePath(QStringLiteral("var/lib/kavora/DeviceInfo.plist")))).contains(QLatin1String("mallory")));
    const QString daemonTrace = trace("DaemonTrace.log");
    EXPECT_TRUE(daemonTrace.contains(QStringLiteral("SaveRootDeviceInfo from profile %1: refused the entry acc").arg(second.name)));
    EXPECT_TRUE(daemonTrace.contains(QStringLiteral("SaveRootDeviceInfo from profile %1: refused the entry ../../../etc").arg(second.name)));

    EXPECT_EQ(PropertyList::readFile(proxyFile).toMap(), proxy) << "the machine's proxy stays";
    EXPECT_TRUE(daemonTrace.contains(QStringLiteral("SaveProxySetting Received from user %1: refused, only an administrator").arg(second.uid)));
    QVariantMap saveAnswer;
    QVariantMap getAnswer;
    for (const QVariantMap &frame : session.frames) {
        if (frame.value(QStringLiteral("type")) == QLatin1String("SaveProxySetting"))
            saveAnswer = frame.value(QStringLiteral("data")).toMap();
        if (frame.value(QStringLiteral("type")) == QLatin1String("GetProxySetting"))
            getAnswer = frame.value(QStringLiteral("data")).toMap();
    }
    EXPECT_EQ(saveAnswer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    const QVariantMap handedBack = getAnswer.value(QStringLiteral("ProxySetting")).toMap();
    EXPECT_EQ(handedBack.value(QStringLiteral("ProxyAddress")).toString(), QStringLiteral("proxy.lan"));
    EXPECT_FALSE(handedBack.contains(QStringLiteral("ProxyPassword"))) << "a secret never goes back to a peer";
    for (const QVariantMap &frame : session.frames)
        EXPECT_FALSE(QJsonDocument(QJsonObject::fromVariantMap(frame)).toJson().contains("c2NyYW1ibGVk"));
}

// Whether scheduled jobs run at all is the computer's, not a user's: a
// second user who administers nothing cannot switch off the first user's
// scheduled backups, and is told why.
TEST_F(HostileUser, ASecondUserCannotSwitchOffEveryonesScheduledJobs)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    const QString status = root.writeFile(QStringLiteral("var/lib/kavora/SchedulerStatus.txt"), "1");
    startDaemon();
    const Session session = runAsSecondUser(
        {secondUsersPing(), frame(QStringLiteral("SchedulerStatus"), {{QStringLiteral("Status"), QStringLiteral("0")}})}, 3);
    EXPECT_EQ(session.exitCode, 2);
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("SchedulerStatus"));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first().value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_EQ(answers.first().value(QStringLiteral("Reason")).toString(),
              QStringLiteral("Only an administrator of this computer may switch all scheduled jobs on or off."));
    EXPECT_EQ(readAll(status), QByteArray("1"));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("SchedulerStatus Received from user %1: refused").arg(second.uid)));
}

// The search of an older account lists only the connection's own account:
// a search naming the first user's account is refused unanswered, and the
// second user's own account, which is not of the older type, is told so
// before any client or tunnel starts.
TEST_F(HostileUser, AnOlderAccountSearchListsOnlyTheConnectionsOwnAccount)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    const QVariantMap search{{QStringLiteral("Root"), QStringLiteral("/")}, {QStringLiteral("SearchKey"), QStringLiteral("report")},
                             {QStringLiteral("RowId"), 0}, {QStringLiteral("SearchId"), 1}};
    QVariantMap naming = search;
    naming.insert(QStringLiteral("UserName"), kAccount);
    const Session session = runAsSecondUser(
        {secondUsersPing(), frame(QStringLiteral("OlderAccountSearch"), naming), frame(QStringLiteral("OlderAccountSearch"), search)}, 3);
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("OlderAccountSearch"));
    ASSERT_EQ(answers.size(), 1) << "the search naming the first account is refused unanswered";
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Refused message OlderAccountSearch from port")));
    EXPECT_EQ(answers.first().value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_EQ(answers.first().value(QStringLiteral("Reason")).toString(),
              QStringLiteral("Only an account of the older type is searched through the daemon."));
    EXPECT_TRUE(answers.first().value(QStringLiteral("Hits")).toList().isEmpty());
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(QLatin1String("Restore search of")));
}

// The application's report of its own operation goes to the logs of the
// connection's own account only. A report naming the first account is
// refused unanswered; one of an operation the application never runs, or
// with markup for a status, is refused; her own deletion is staged in her
// account's upload folder of root's. Then her last sign-in file is a link
// to the first user's: read with her rights it gives nothing, and neither
// account's folder gets a record.
TEST_F(HostileUser, AnOperationLogReachesOnlyTheConnectionsOwnAccountsLogs)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    const QString firstsUploads = root.filePath(QStringLiteral("var/lib/kavora/") + kAccount + QStringLiteral("/SessionUpload"));
    const QString secondsUploads = root.filePath(QStringLiteral("var/lib/kavora/") + kSecondAccount + QStringLiteral("/SessionUpload"));
    const QStringList firstsBefore = snapshot(firstsUploads);
    const auto report = [](const char *operation, const char *status) {
        return QVariantMap{{QStringLiteral("opType"), QString::fromUtf8(operation)},
                           {QStringLiteral("status"), QString::fromUtf8(status)},
                           {QStringLiteral("FileCount"), QStringLiteral("1")}};
    };
    QVariantMap naming = report("Delete", "Success");
    naming.insert(QStringLiteral("UserName"), kAccount);
    const Session session = runAsSecondUser({secondUsersPing(), frame(QStringLiteral("OperationLogUpload"), naming),
                                             frame(QStringLiteral("OperationLogUpload"), report("Backup", "Success")),
                                             frame(QStringLiteral("OperationLogUpload"), report("Delete", "Success</status><optype>1")),
                                             frame(QStringLiteral("OperationLogUpload"), report("Delete", "Success"))},
                                            4);
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("OperationLogUpload"));
    ASSERT_EQ(answers.size(), 3) << "the report naming the first account is refused unanswered";
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Refused message OperationLogUpload from port")));
    // The answers come back as each worker ends: the refusals name why.
    QStringList outcomes;
    for (const QVariantMap &answer : answers)
        outcomes << answer.value(QStringLiteral("Status")).toString() + QLatin1Char(' ') + answer.value(QStringLiteral("Reason")).toString();
    outcomes.sort();
    ASSERT_EQ(outcomes.size(), 3);
    EXPECT_TRUE(outcomes.at(0).startsWith(QStringLiteral("Failed Only deletions"))) << qPrintable(outcomes.join(QLatin1Char('\n')));
    EXPECT_TRUE(outcomes.at(1).startsWith(QStringLiteral("Failed The operation's status"))) << qPrintable(outcomes.join(QLatin1Char('\n')));
    EXPECT_EQ(outcomes.at(2), QStringLiteral("Success ")) << qPrintable(trace("DaemonTrace.log").right(2000));
    // The day's records of her computer's upload folder, without the
    // staged copies on their way.
    const auto secondsRecords = [&] {
        QString records;
        QDirIterator files(secondsUploads, {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            if (const QString path = files.next(); !path.contains(QLatin1String("/TEMP")))
                records += QString::fromUtf8(readAll(path));
        return records;
    };
    QString records;
    ASSERT_TRUE(waitFor([&] {
        records = secondsRecords();
        return records.contains(QLatin1String("<optype>Delete</optype>"));
    }, 10000)) << "her deletion is in her account's upload records";
    EXPECT_EQ(records.count(QLatin1String("<record>")), 1) << qPrintable(records);
    EXPECT_EQ(snapshot(firstsUploads), firstsBefore);

    // A planted link in place of her last sign-in file.
    const QString hers = secondHome() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    ASSERT_TRUE(QFile::remove(hers));
    ASSERT_TRUE(QFile::link(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist"), hers));
    const Session planted =
        runAsSecondUser({secondUsersPing(), frame(QStringLiteral("OperationLogUpload"), report("Rename", "Success"))}, 3);
    const QList<QVariantMap> refused = planted.answersOf(QStringLiteral("OperationLogUpload"));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.first().value(QStringLiteral("Reason")).toString(), QStringLiteral("The profile keeps no sign-in of the account."));
    EXPECT_EQ(snapshot(firstsUploads), firstsBefore);
    EXPECT_FALSE(secondsRecords().contains(QLatin1String("<optype>Rename</optype>")));
}

// An update the second user hands over is read with her rights only: a
// link in her update folder to a file of root's copies nothing into the
// daemon's folder, nor does a name that leaves the folder.
TEST_F(HostileUser, AnUpdateOrderReadsOnlyWhatTheSecondUserCanRead)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    const QString secret = root.writeFile(QStringLiteral("var/lib/kavora/root-only.deb"), "root's own");
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const QString folder = secondHome() + QStringLiteral("/.local/share/kavora/Update");
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::link(secret, folder + QStringLiteral("/kavora_1.0_all.deb")));
    ASSERT_TRUE(QFile::link(secret, folder + QStringLiteral("/kavora_1.0_all.deb.sig")));
    // Her own file under the name of one of the daemon's.
    root.writeFile(QStringLiteral("home/") + second.name + QStringLiteral("/.local/share/kavora/Update/DaemonPreferences.plist"), "hers");
    root.writeFile(QStringLiteral("home/") + second.name + QStringLiteral("/.local/share/kavora/Update/DaemonPreferences.plist.sig"), "sig");
    giveTo(secondHome(), second);
    startDaemon();
    const QByteArray preferences = readAll(root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist")));
    const struct {
        const char *name;
        const char *reason;
    } cases[] = {
        {"kavora_1.0_all.deb", "The downloaded update or its signature could not be read."},
        {"../../../../var/lib/kavora/root-only.deb", "The update package's name is not a Debian package's file name."},
        {"DaemonPreferences.plist", "The update package's name is not a Debian package's file name."},
    };
    QList<QVariantMap> orders{secondUsersPing()};
    for (const auto &c : cases)
        orders << frame(QStringLiteral("UpdateOrder"),
                        {{QStringLiteral("SetupName"), QLatin1String(c.name)}, {QStringLiteral("InstallType"), QStringLiteral("Default")}});
    const Session session = runAsSecondUser(orders, 3);
    EXPECT_EQ(session.exitCode, 2);
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("UpdateOrder"));
    ASSERT_EQ(answers.size(), int(std::size(cases)));
    for (int i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers.at(i).value(QStringLiteral("Reason")).toString(), QLatin1String(cases[i].reason)) << cases[i].name;
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/kavora_1.0_all.deb"))));
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/checkfile.plist"))));
    EXPECT_EQ(readAll(root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"))), preferences);
}

// A desktop user cannot put an older release back: a package signed with
// the update key is taken only when its version is newer than the running
// daemon's. The same and an older version are refused and leave no order;
// a newer one is ordered.
TEST_F(HostileUser, AnUpdateOrderOfAnOlderOrTheSameVersionIsRefused)
{
    const QString key = root.filePath(QStringLiteral("keys/update.pem"));
    const QString publicKey = root.filePath(QStringLiteral("keys/update.pub"));
    QDir().mkpath(root.filePath(QStringLiteral("keys")));
    const auto openssl = [](const QStringList &arguments) {
        QProcess tool;
        tool.start(QStringLiteral("openssl"), arguments);
        return tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    };
    ASSERT_TRUE(openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"), QStringLiteral("-out"), key}));
    ASSERT_TRUE(openssl({QStringLiteral("pkey"), QStringLiteral("-in"), key, QStringLiteral("-pubout"), QStringLiteral("-out"), publicKey}));
    writeDaemonPreferences({{QStringLiteral("UpdateSigningPublicKey"), QString::fromUtf8(readAll(publicKey))}});
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    const QString installed = QStringLiteral(KAVORA_VERSION);
    const struct {
        QString version;
        bool taken;
    } cases[] = {{QStringLiteral("0~1"), false}, {installed, false}, {installed + QStringLiteral("+1"), true}};
    const QString folder = QStringLiteral("home/%1/.local/share/kavora/Update/").arg(second.name);
    QList<QVariantMap> orders{secondUsersPing()};
    for (const auto &c : cases) {
        const QString name = QStringLiteral("kavora_%1_all.deb").arg(c.version);
        const QString package = root.writeDebianPackage(folder + name, QStringLiteral("kavora"), c.version);
        ASSERT_FALSE(package.isEmpty()) << qPrintable(c.version);
        ASSERT_TRUE(openssl({QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"), QStringLiteral("-inkey"), key,
                             QStringLiteral("-in"), package, QStringLiteral("-out"), package + QStringLiteral(".sig")}));
        orders << frame(QStringLiteral("UpdateOrder"), {{QStringLiteral("SetupName"), name}, {QStringLiteral("InstallType"), QStringLiteral("Default")}});
    }
    giveTo(secondHome(), second);
    const QString rootFolder = root.filePath(QStringLiteral("var/lib/kavora"));
    // The daemon's update check would carry out an order at once.
    QFile::remove(rootFolder + QStringLiteral("/checkfile.plist"));
    startDaemon();
    // The daemon checks each package before it answers, and on a loaded
    // machine the three answers take seconds: the program listens until
    // they are all in.
    QProcess program;
    startAsSecondUser(program, orders, 120);
    Session session;
    QByteArray output;
    const QDeadlineTimer deadline(120000);
    while (session.answersOf(QStringLiteral("UpdateOrder")).size() < qsizetype(std::size(cases))
           && program.waitForReadyRead(int(deadline.remainingTime()))) {
        output += program.readAllStandardOutput();
        for (qsizetype end = output.indexOf('\n'); end >= 0; end = output.indexOf('\n')) {
            session.frames << QJsonDocument::fromJson(output.left(end)).object().toVariantMap();
            output.remove(0, end + 1);
        }
    }
    program.kill();
    program.waitForFinished();
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("UpdateOrder"));
    ASSERT_EQ(answers.size(), int(std::size(cases))) << qPrintable(trace("DaemonTrace.log").right(3000));
    for (int i = 0; i < answers.size(); ++i) {
        const QVariantMap &answer = answers.at(i);
        if (cases[i].taken) {
            EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Success")) << qPrintable(cases[i].version);
            continue;
        }
        EXPECT_EQ(answer.value(QStringLiteral("Reason")).toString(),
                  QStringLiteral("The downloaded update is not newer than the installed version and was not installed "
                                 "(the package's version %1 is not newer than the installed %2).")
                      .arg(cases[i].version, installed));
    }
    for (const auto &c : cases)
        if (!c.taken)
            EXPECT_FALSE(QFile::exists(rootFolder + QStringLiteral("/kavora_%1_all.deb").arg(c.version))) << qPrintable(c.version);
}

// The web-access switch acts for the sender's own account only, and only a
// plain file of hers is her keep-alive marker: a link there to a file of
// root's counts as none, whatever it points at.
TEST_F(HostileUser, TheWebAccessSwitchBelievesOnlyTheSecondUsersOwnMarker)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    const QString rootsFile = root.writeFile(QStringLiteral("var/lib/kavora/root-only.txt"), "root's own");
    ASSERT_EQ(::chmod(QFile::encodeName(rootsFile).constData(), 0600), 0);
    const QString marker = secondHome() + QStringLiteral("/.local/share/kavora/KeepAlive");
    QDir().mkpath(QFileInfo(marker).path());
    ASSERT_TRUE(QFile::link(rootsFile, marker));
    giveTo(secondHome(), second);
    startDaemon();
    const auto webAccess = [&](const QString &account) {
        return frame(QStringLiteral("RemoteManage"), {{QStringLiteral("Profile"), second.name},
                                                      {QStringLiteral("UserName"), account},
                                                      {QStringLiteral("ChannelType"), QStringLiteral("EnableDisable")},
                                                      {QStringLiteral("remoteStatus"), true}});
    };
    const QString hers = QStringLiteral("RemoteManage EnableDisable of account %1 profile %2: web access ").arg(kSecondAccount, second.name);
    runAsSecondUser({secondUsersPing(), webAccess(kAccount), webAccess(kSecondAccount)}, 3);
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(hers + QStringLiteral("off")); }))
        << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Refused message RemoteManage from port")));
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QStringLiteral("EnableDisable of account %1").arg(kAccount)));

    // A marker file of her own counts.
    ASSERT_TRUE(QFile::remove(marker));
    root.writeFile(QStringLiteral("home/%1/.local/share/kavora/KeepAlive").arg(second.name), QByteArray());
    giveTo(marker, second);
    runAsSecondUser({secondUsersPing(), webAccess(kSecondAccount)}, 3);
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(hers + QStringLiteral("on")); }))
        << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_EQ(readAll(rootsFile), QByteArray("root's own"));
}

// The schedules of every user lie in root's archive. Through the daemon the
// second user lists, saves and removes her own only: she never sees the
// first user's schedule, her removal of the same kind leaves it, and a
// record naming the first user as its owner is refused.
// The schedule-details choice lives in the account's failure record,
// root's: a second user notes and takes it for her own account only, and
// only while that account has a scheduled job; the first account's record
// stays as it was, also when she names it.
TEST_F(HostileUser, ASecondUserNotesTheScheduleDetailsChoiceOnlyForHerOwnAccount)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    writeFirstUsersSchedule(QDateTime(QDate::currentDate().addDays(1), QTime(9, 17, 0)));
    const QString firstsRecord = root.filePath(QStringLiteral("var/lib/kavora/") + kAccount + QStringLiteral("/BackupFailCount.plist"));
    QDir().mkpath(QFileInfo(firstsRecord).path());
    ASSERT_TRUE(PropertyList::writeFile(firstsRecord, QVariantMap{{QStringLiteral("ViewScheduleDetails"), true}}));
    startDaemon();

    const auto request = [](const QString &action, QVariantMap data = {}) {
        data.insert(QStringLiteral("Action"), action);
        return frame(QStringLiteral("ViewScheduleDetails"), data);
    };
    const Session session = runAsSecondUser({secondUsersPing(), request(QStringLiteral("Set")), request(QStringLiteral("Take")),
                                             request(QStringLiteral("Take"), {{QStringLiteral("UserName"), kAccount}})},
                                            3);
    EXPECT_EQ(session.exitCode, 2);
    QList<QVariantMap> answers;
    for (const QVariantMap &frame : session.frames)
        if (frame.value(QStringLiteral("type")) == QLatin1String("ViewScheduleDetails"))
            answers << frame.value(QStringLiteral("data")).toMap();
    ASSERT_EQ(answers.size(), 2) << "her own two requests are answered; the one naming the first account is not";
    EXPECT_EQ(answers.at(0).value(QStringLiteral("Status")).toString(), QStringLiteral("Failed")) << "her account has no job";
    EXPECT_FALSE(answers.at(1).value(QStringLiteral("ViewScheduleDetails")).toBool()) << "the first account's choice is not hers";
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Refused message ViewScheduleDetails from port")));
    EXPECT_TRUE(PropertyList::readFile(firstsRecord).toMap().value(QStringLiteral("ViewScheduleDetails")).toBool());
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("var/lib/kavora/") + kSecondAccount + QStringLiteral("/BackupFailCount.plist"))));
}

// The daemon has a user's monitor open a session log as that user: a second
// user's monitor is handed her own logs only. A log of the first user's
// profile is refused by name, a request naming the first user's profile
// or account is refused whole, and nothing of the first user's reaches her.
TEST_F(HostileUser, ASecondUsersMonitorOpensOnlyHerOwnLogs)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    const QString firsts = home() + QStringLiteral("/.local/state/kavora/logs/Sessions/Backup/first.log");
    const QString hers = secondHome() + QStringLiteral("/.local/state/kavora/logs/Sessions/Backup/hers.log");
    const auto open = [](const QString &path, QVariantMap data = {}) {
        data.insert(QStringLiteral("SessionLogPath"), path);
        return frame(QStringLiteral("OpenLogfile"), data);
    };
    const Session session = runAsSecondUser(
        {frame(QStringLiteral("PingFromMonitor"), {{QStringLiteral("kavoraUserName"), kSecondAccount}, {QStringLiteral("profileName"), second.name}}),
         open(firsts), open(hers), open(firsts, {{QStringLiteral("profileName"), kProfile}}),
         frame(QStringLiteral("UpgradeAccount"), {{QStringLiteral("UserName"), kAccount}})},
        3);
    EXPECT_EQ(session.exitCode, 2);
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("OpenLogfile"));
    ASSERT_EQ(answers.size(), 2) << "her own two requests are answered; the one naming the first profile is not";
    EXPECT_EQ(answers.at(0).value(QStringLiteral("Reason")).toString(), QStringLiteral("The file is not one of the profile's logs"));
    EXPECT_EQ(answers.at(1).value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));
    const QList<QVariantMap> opened = session.answersOf(QStringLiteral("OpenWindowToViewFile"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().value(QStringLiteral("path")).toString(), hers);
    EXPECT_FALSE(session.sawType(QStringLiteral("UpgradeAccount")));
    EXPECT_FALSE(session.sawType(QStringLiteral("OpenWindowforUpgrade")));
    const QString daemonTrace = trace("DaemonTrace.log");
    EXPECT_TRUE(daemonTrace.contains(QLatin1String("Refused message OpenLogfile from port")));
    EXPECT_TRUE(daemonTrace.contains(QLatin1String("Refused message UpgradeAccount from port")));
}

TEST_F(HostileUser, ASecondUserNeitherReadsNorChangesTheFirstUsersSchedules)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    const QString archive = scheduleArchive();
    const QDateTime firstsTime(QDate::currentDate().addDays(1), QTime(9, 17, 0));
    const KavoraScheduleItem firsts = writeFirstUsersSchedule(firstsTime);
    startDaemon();

    KavoraScheduleItem hers;
    hers.setScheduleTime(QDateTime(QDate::currentDate().addDays(1), QTime(5, 0)));
    const QVariantMap own = KavoraScheduleWire::toWire(hers);
    QVariantMap claimed = own;
    claimed.insert(QStringLiteral("username"), firsts.username());
    const auto request = [](const QString &action, const QVariantMap &schedule) {
        return scheduleRequest(action, {{QStringLiteral("Schedule"), schedule}});
    };
    const QVariantMap onlineKind{{QStringLiteral("scheduleType"), 0}, {QStringLiteral("backupType"), 0}};
    const Session session = runAsSecondUser({secondUsersPing(), request(QStringLiteral("List"), {}),
                                             request(QStringLiteral("Delete"), onlineKind),
                                             request(QStringLiteral("Save"), claimed), request(QStringLiteral("Save"), own)},
                                            4);
    EXPECT_EQ(session.exitCode, 2);
    QList<QVariantList> answers;
    for (const QVariantMap &frame : session.frames)
        if (frame.value(QStringLiteral("type")) == QLatin1String("ScheduleDetails")) {
            const QVariantMap data = frame.value(QStringLiteral("data")).toMap();
            EXPECT_EQ(data.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));
            answers << data.value(QStringLiteral("Schedules")).toList();
        }
    ASSERT_EQ(answers.size(), 3) << "list, removal and her own save are answered; the claimed record is not";
    EXPECT_TRUE(answers.at(0).isEmpty());
    EXPECT_TRUE(answers.at(1).isEmpty());
    ASSERT_EQ(answers.at(2).size(), 1);
    EXPECT_EQ(answers.at(2).first().toMap().value(QStringLiteral("scheduleTime")).toLongLong(),
              hers.scheduleTime().toSecsSinceEpoch());
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Refused message ScheduleDetails from port")));

    const QList<KavoraScheduleItem> jobs = KavoraScheduleArchive::read(archive).value_or(QList<KavoraScheduleItem>());
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(jobs.at(0).username(), firsts.username());
    EXPECT_EQ(jobs.at(0).scheduleTime(), firstsTime);
    EXPECT_EQ(jobs.at(0).emailids(), firsts.emailids());
    EXPECT_EQ(jobs.at(1).username(), kSecondAccount + QStringLiteral(": ") + second.name);
    EXPECT_EQ(jobs.at(1).kavoraUserName(), kSecondAccount);
}

// The schedule manager edits and deletes through the same requests: the
// second user's edit of her online backup, with a cut-off, and its removal
// touch her own job and her own account's cut-off only, never the first
// user's job of that same kind or the first account's cut-off.
TEST_F(HostileUser, ASecondUsersScheduleEditsAndDeletesLeaveTheFirstUsersJobAndCutoff)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    const QString archive = scheduleArchive();
    const QDateTime firstsTime(QDate::currentDate().addDays(1), QTime(9, 17, 0));
    const KavoraScheduleItem firsts = writeFirstUsersSchedule(firstsTime);
    const QString firstsCutoff = root.filePath(QStringLiteral("var/lib/kavora/%1/NotificationDetails.plist").arg(kAccount));
    const QVariantMap firstsCutoffSettings{{QStringLiteral("EnableCutoffTimeKey"), false}};
    ASSERT_TRUE(QDir().mkpath(QFileInfo(firstsCutoff).path()));
    ASSERT_TRUE(PropertyList::writeFile(firstsCutoff, firstsCutoffSettings));
    startDaemon();

    KavoraScheduleItem hers;
    hers.setFrequency(KavoraScheduleItem::kSelectedDays);
    hers.setSelectedDaysForSchedule({1, 3});
    hers.setScheduleTime(QDateTime(QDate::currentDate().addDays(2), QTime(6, 40)));
    const QVariantMap cutoff{{QStringLiteral("Enabled"), true},
                             {QStringLiteral("Time"), QDateTime(QDate::currentDate(), QTime(4, 0)).toSecsSinceEpoch()}};
    const QVariantMap onlineKind{{QStringLiteral("scheduleType"), 0}, {QStringLiteral("backupType"), 0}};
    const Session session = runAsSecondUser(
        {secondUsersPing(),
         scheduleRequest(QStringLiteral("Save"), {{QStringLiteral("Schedule"), KavoraScheduleWire::toWire(hers)}, {QStringLiteral("Cutoff"), cutoff}}),
         scheduleRequest(QStringLiteral("List"), {}), scheduleRequest(QStringLiteral("Delete"), {{QStringLiteral("Schedule"), onlineKind}})},
        3);
    EXPECT_EQ(session.exitCode, 2);
    QList<QVariantMap> answers;
    for (const QVariantMap &frame : session.frames)
        if (frame.value(QStringLiteral("type")) == QLatin1String("ScheduleDetails"))
            answers << frame.value(QStringLiteral("data")).toMap();
    ASSERT_EQ(answers.size(), 3);
    for (const QVariantMap &answer : answers)
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"))
            << qPrintable(answer.value(QStringLiteral("Reason")).toString());
    const QVariantList listed = answers.at(1).value(QStringLiteral("Schedules")).toList();
    ASSERT_EQ(listed.size(), 1) << "she sees her own job only";
    EXPECT_EQ(listed.first().toMap().value(QStringLiteral("selectedDaysForSchedule")).toList().size(), 2);
    EXPECT_TRUE(answers.at(1).value(QStringLiteral("Cutoffs")).toMap().value(QStringLiteral("0")).toMap().value(QStringLiteral("Enabled")).toBool())
        << "her own cut-off comes back";
    EXPECT_TRUE(answers.at(2).value(QStringLiteral("Schedules")).toList().isEmpty());

    const QList<KavoraScheduleItem> jobs = KavoraScheduleArchive::read(archive).value_or(QList<KavoraScheduleItem>());
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs.at(0).username(), firsts.username());
    EXPECT_EQ(jobs.at(0).frequency(), firsts.frequency());
    EXPECT_EQ(jobs.at(0).scheduleTime(), firstsTime);
    EXPECT_EQ(PropertyList::readFile(firstsCutoff).toMap(), firstsCutoffSettings);
    const QString hersCutoff = root.filePath(QStringLiteral("var/lib/kavora/%1/NotificationDetails.plist").arg(kSecondAccount));
    EXPECT_TRUE(PropertyList::readFile(hersCutoff).toMap().value(QStringLiteral("EnableCutoffTimeKey")).toBool());
}

// The transfer limits lie in root's preference file, an entry per account.
// The second user reads and stores her own account's only: the first
// account's limit never reaches her, and her save leaves it as it was.
TEST_F(HostileUser, ASecondUserNeitherReadsNorChangesTheFirstAccountsBandwidth)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    const QVariantMap firsts{{QStringLiteral("EnableBandwidthThrottleKey"), false}, {QStringLiteral("BandwidthThrottleKey"), 37}};
    writeDaemonPreferences({{kAccount, firsts}});
    startDaemon();
    const QVariantMap hers{{QStringLiteral("EnableBandwidthThrottleKey"), false}, {QStringLiteral("BandwidthThrottleKey"), 90}};
    const Session session = runAsSecondUser(
        {secondUsersPing(), frame(QStringLiteral("BandwidthSettings"), {{QStringLiteral("Action"), QStringLiteral("Get")}}),
         frame(QStringLiteral("BandwidthSettings"),
               {{QStringLiteral("Action"), QStringLiteral("Save")}, {QStringLiteral("Settings"), hers}, {QStringLiteral("userName"), kAccount}}),
         frame(QStringLiteral("BandwidthSettings"), {{QStringLiteral("Action"), QStringLiteral("Save")}, {QStringLiteral("Settings"), hers}})},
        4);
    EXPECT_EQ(session.exitCode, 2);
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("BandwidthSettings"));
    ASSERT_EQ(answers.size(), 2) << "the save naming the first account is refused unanswered";
    EXPECT_EQ(answers.at(0).value(QStringLiteral("Settings")).toMap().value(QStringLiteral("BandwidthThrottleKey")).toInt(), 100)
        << "her account has no limit of its own yet";
    EXPECT_EQ(answers.at(1).value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Refused message BandwidthSettings from port")));
    const QVariantMap file = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"))).toMap();
    EXPECT_EQ(file.value(kAccount).toMap(), firsts);
    EXPECT_EQ(file.value(kSecondAccount).toMap().value(QStringLiteral("BandwidthThrottleKey")).toInt(), 90);
}

// The older schedule's throttle message names no account: the second
// user's value is her own account's limit and leaves the first account's
// as it was.
TEST_F(HostileUser, ASecondUsersScheduledThrottleValueChangesOnlyHerOwnLimit)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    const QVariantMap firsts{{QStringLiteral("EnableBandwidthThrottleKey"), false}, {QStringLiteral("BandwidthThrottleKey"), 37}};
    writeDaemonPreferences({{kAccount, firsts}});
    startDaemon();
    const Session session = runAsSecondUser(
        {secondUsersPing(), {{QStringLiteral("type"), QStringLiteral("ScThrottlechanged")}, {QStringLiteral("data"), 5}}}, 3);
    EXPECT_EQ(session.exitCode, 2);
    ASSERT_TRUE(waitFor([&] {
        return PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist")))
                   .toMap()
                   .value(kSecondAccount)
                   .toMap()
                   .value(QStringLiteral("BandwidthThrottleKey"))
                   .toInt()
               == 5;
    })) << trace("DaemonTrace.log").toStdString();
    const QVariantMap file = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"))).toMap();
    EXPECT_EQ(file.value(kAccount).toMap(), firsts);
}

// A request that leaves the profile out, or spells her account in other
// letters, acts for the second user's own binding: the names the daemon
// acts on are the connection's, never what she left empty.
TEST_F(HostileUser, ARequestWithoutAProfileActsForTheSecondUsersOwnBinding)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    const QVariantMap change{{QStringLiteral("UserName"), kSecondAccount.toUpper()},
                             {QStringLiteral("JobType"), QStringLiteral("IntBackup")},
                             {QStringLiteral("State"), QStringLiteral("BandwidthChanged")},
                             {QStringLiteral("Bandwidthvalue"), 7}};
    const Session session = runAsSecondUser({secondUsersPing(), frame(QStringLiteral("BackupRestore"), change)}, 3);
    EXPECT_EQ(session.exitCode, 2);
    const QString served =
        QStringLiteral("BackupRestore BandwidthChanged for account %1 profile %2: BandwidthThrottleKey 7").arg(kSecondAccount, second.name);
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(served); })) << trace("DaemonTrace.log").toStdString();
    const QVariantMap file = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"))).toMap();
    EXPECT_EQ(file.value(kSecondAccount).toMap().value(QStringLiteral("BandwidthThrottleKey")).toInt(), 7);
    EXPECT_FALSE(file.contains(kSecondAccount.toUpper()));
}

// The continuous backup choice lies in root's folder of each account. The
// second user reads and stores her own account's only: a save naming the
// first account is refused, and her save leaves the first account's file
// as it was.
TEST_F(HostileUser, ASecondUserNeitherReadsNorChangesTheFirstAccountsContinuousBackup)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    const QString firstsFile = root.filePath(QStringLiteral("var/lib/kavora/%1/CDP.plist").arg(kAccount));
    const QVariantMap firsts{{QStringLiteral("Enabled"), QStringLiteral("1")}, {QStringLiteral("Frequency"), QStringLiteral("30")},
                             {QStringLiteral("Username"), kAccount}};
    root.writeFile(QStringLiteral("var/lib/kavora/%1/.keep").arg(kAccount), "");
    ASSERT_TRUE(PropertyList::writeFile(firstsFile, firsts));
    startDaemon();
    const QVariantMap off{{QStringLiteral("Action"), QStringLiteral("Save")}, {QStringLiteral("Enabled"), false}, {QStringLiteral("Frequency"), 1}};
    QVariantMap naming = off;
    naming.insert(QStringLiteral("userName"), kAccount);
    const Session session = runAsSecondUser({secondUsersPing(),
                                             frame(QStringLiteral("ContinuousBackupSettings"), {{QStringLiteral("Action"), QStringLiteral("Get")}}),
                                             frame(QStringLiteral("ContinuousBackupSettings"), naming),
                                             frame(QStringLiteral("ContinuousBackupSettings"), off)},
                                            4);
    EXPECT_EQ(session.exitCode, 2);
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("ContinuousBackupSettings"));
    ASSERT_EQ(answers.size(), 2) << "the save naming the first account is refused unanswered";
    EXPECT_FALSE(answers.at(0).value(QStringLiteral("Enabled")).toBool()) << "her account has no continuous backup";
    EXPECT_EQ(answers.at(1).value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Refused message ContinuousBackupSettings from port")));
    EXPECT_EQ(PropertyList::readFile(firstsFile).toMap(), firsts);
    EXPECT_EQ(PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/%1/CDP.plist").arg(kSecondAccount)))
                  .toMap()
                  .value(QStringLiteral("Username"))
                  .toString(),
              kSecondAccount);
}

// The deduplication choice lies in root's folder of each account. The
// second user reads her own account's only, which does not deduplicate: a
// save naming the first account is refused unanswered, her own save is
// refused as not available, and neither touches the first account's file
// or makes one for hers.
TEST_F(HostileUser, ASecondUserNeitherReadsNorChangesTheFirstAccountsDeduplication)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    const QString firstsFile = root.filePath(QStringLiteral("var/lib/kavora/%1/DeduplicationSetting.plist").arg(kAccount));
    const QVariantMap firsts{{QStringLiteral("deduplicationEnabled"), true}, {QStringLiteral("OptimizeCpu"), false}};
    root.writeFile(QStringLiteral("var/lib/kavora/%1/.keep").arg(kAccount), "");
    ASSERT_TRUE(PropertyList::writeFile(firstsFile, firsts));
    startDaemon();
    const QVariantMap spare{{QStringLiteral("Action"), QStringLiteral("Save")}, {QStringLiteral("OptimizeCpu"), true}};
    QVariantMap naming = spare;
    naming.insert(QStringLiteral("UserName"), kAccount);
    const Session session = runAsSecondUser({secondUsersPing(),
                                             frame(QStringLiteral("DeduplicationSettings"), {{QStringLiteral("Action"), QStringLiteral("Get")}}),
                                             frame(QStringLiteral("DeduplicationSettings"), naming),
                                             frame(QStringLiteral("DeduplicationSettings"), spare)},
                                            4);
    EXPECT_EQ(session.exitCode, 2);
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("DeduplicationSettings"));
    ASSERT_EQ(answers.size(), 2) << "the save naming the first account is refused unanswered";
    EXPECT_EQ(answers.at(0).value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));
    EXPECT_FALSE(answers.at(0).value(QStringLiteral("Allowed")).toBool()) << "her account does not deduplicate";
    EXPECT_EQ(answers.at(1).value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Refused message DeduplicationSettings from port")));
    EXPECT_EQ(PropertyList::readFile(firstsFile).toMap(), firsts);
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/%1/DeduplicationSetting.plist").arg(kSecondAccount))));
}

// The computer names of all accounts share root's file. The second user
// names her own account's folder only: a save naming the first account is
// refused, and hers leaves the first account's entry as it was.
TEST_F(HostileUser, ASecondUserCannotRenameTheFirstAccountsComputerFolder)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    ASSERT_NO_FATAL_FAILURE(makeSecondAccountDeduplicated());
    const QString file = root.filePath(QStringLiteral("var/lib/kavora/MultiplePCState.plist"));
    const QVariantMap firsts{{QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("1")},
                             {QStringLiteral("MultipleMacFolderName"), QStringLiteral("FirstsMac")}};
    ASSERT_TRUE(PropertyList::writeFile(file, QVariantMap{{kAccount, firsts}}));
    startDaemon();
    const QVariantMap rename{{QStringLiteral("Action"), QStringLiteral("Save")}, {QStringLiteral("Name"), QStringLiteral("Hers")}};
    QVariantMap naming = rename;
    naming.insert(QStringLiteral("UserName"), kAccount);
    const Session session = runAsSecondUser(
        {secondUsersPing(), frame(QStringLiteral("ComputerName"), naming), frame(QStringLiteral("ComputerName"), rename)}, 3);
    EXPECT_EQ(session.exitCode, 2);
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("ComputerName"));
    ASSERT_EQ(answers.size(), 1) << "the save naming the first account is refused unanswered";
    // Her account is a deduplicated one here, with no device of hers on
    // the storage service yet: her own request is answered, refused there.
    EXPECT_EQ(answers.at(0).value(QStringLiteral("Reason")).toString(),
              QStringLiteral("The storage service did not rename the device: The account has no device on this computer."));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Refused message ComputerName from port")));
    EXPECT_EQ(PropertyList::readFile(file).toMap(), (QVariantMap{{kAccount, firsts}}));
}

// The drive of each account's local backups is kept in the same root's
// file: the second user records hers in her own entry only. A request
// naming the first account is refused unanswered, a name that is a path or
// that no mounted volume has is refused with its reason, and the first
// account's entry stays as it was.
TEST_F(HostileUser, ASecondUserRecordsOnlyHerOwnLocalBackupDrive)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    const QString hers = root.filePath(QStringLiteral("media/second/Hers"));
    ASSERT_TRUE(QDir().mkpath(hers));
    root.writeFile(QStringLiteral("proc/self/mountinfo"),
                   QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n40 1 8:17 / %1 rw - ext4 /dev/sdb1 rw\n").arg(hers).toUtf8());
    const QString file = root.filePath(QStringLiteral("var/lib/kavora/MultiplePCState.plist"));
    const QVariantMap firsts{{QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("1")},
                             {QStringLiteral("MultipleMacFolderName"), QStringLiteral("FirstsMac")},
                             {QStringLiteral("LocalBackupPath"), QStringLiteral("FirstsDrive")}};
    ASSERT_TRUE(PropertyList::writeFile(file, QVariantMap{{kAccount, firsts}}));
    startDaemon();
    const auto recording = [](const QString &volume) {
        return QVariantMap{{QStringLiteral("Action"), QStringLiteral("LocalBackupPath")}, {QStringLiteral("LocalBackupPath"), volume}};
    };
    QVariantMap naming = recording(QStringLiteral("Hers"));
    naming.insert(QStringLiteral("UserName"), kAccount);
    const Session session = runAsSecondUser({secondUsersPing(), frame(QStringLiteral("ComputerName"), naming),
                                             frame(QStringLiteral("ComputerName"), recording(QStringLiteral("../../etc"))),
                                             frame(QStringLiteral("ComputerName"), recording(QStringLiteral("etc"))),
                                             frame(QStringLiteral("ComputerName"), recording(QStringLiteral("Hers")))},
                                            4);
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("ComputerName"));
    ASSERT_EQ(answers.size(), 3) << "the request naming the first account is refused unanswered";
    EXPECT_EQ(answers.at(0).value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_EQ(answers.at(0).value(QStringLiteral("Reason")).toString(), QStringLiteral("The local backup drive's name is not a drive name."));
    EXPECT_EQ(answers.at(1).value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_EQ(answers.at(1).value(QStringLiteral("Reason")).toString(), QStringLiteral("The local backup drive is not a mounted volume."));
    EXPECT_EQ(answers.at(2).value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Refused message ComputerName from port")));
    const QVariantMap state = PropertyList::readFile(file).toMap();
    EXPECT_EQ(state.value(kAccount).toMap(), firsts);
    EXPECT_EQ(state.value(kSecondAccount).toMap().value(QStringLiteral("LocalBackupPath")).toString(), QStringLiteral("Hers"));
}

// Root's computer names name every account of the machine with its
// computer folder and drive. The second user reads neither the file (an
// earlier version left it open to all) nor the first user's part of it; her
// own part holds her entry alone, with the drive her request recorded, and
// his holds his.
TEST_F(HostileUser, ASecondUserReadsOnlyHerOwnEntryOfTheComputerNames)
{
    signInFirst();
    recordChannelAccount(first.uid, kAccount);
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    const QString hers = root.filePath(QStringLiteral("media/second/Hers"));
    ASSERT_TRUE(QDir().mkpath(hers));
    root.writeFile(QStringLiteral("proc/self/mountinfo"),
                   QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n40 1 8:17 / %1 rw - ext4 /dev/sdb1 rw\n").arg(hers).toUtf8());
    const QString folder = root.filePath(QStringLiteral("var/lib/kavora"));
    const QString file = folder + QStringLiteral("/MultiplePCState.plist");
    const QVariantMap firsts{{QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("1")},
                             {QStringLiteral("MultipleMacFolderName"), QStringLiteral("FirstsMac")},
                             {QStringLiteral("LocalBackupPath"), QStringLiteral("FirstsDrive")}};
    ASSERT_TRUE(PropertyList::writeFile(file, QVariantMap{{kAccount, firsts}}));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    const QStringList listing{folder, QStringLiteral("-maxdepth"), QStringLiteral("1"), QStringLiteral("-type"), QStringLiteral("f")};
    ASSERT_TRUE(readableAs(second, listing).contains(QStringLiteral("MultiplePCState.plist"))) << "the walk reads what she may read";

    startDaemon();
    const Session session = runAsSecondUser(
        {secondUsersPing(), frame(QStringLiteral("ComputerName"), {{QStringLiteral("Action"), QStringLiteral("LocalBackupPath")},
                                                                    {QStringLiteral("LocalBackupPath"), QStringLiteral("Hers")}})},
        2);
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("ComputerName"));
    ASSERT_EQ(answers.size(), 1);
    ASSERT_EQ(answers.at(0).value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));

    const QString firstsPart = PerUserRecord::partPath(file, first.uid);
    const QString hersPart = PerUserRecord::partPath(file, second.uid);
    const QStringList readable = readableAs(second, listing);
    EXPECT_FALSE(readable.contains(QStringLiteral("MultiplePCState.plist"))) << "she reads every account's entry";
    EXPECT_FALSE(readable.contains(QFileInfo(firstsPart).fileName())) << "she reads his part";
    EXPECT_TRUE(readable.contains(QFileInfo(hersPart).fileName())) << readable.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    // Read as root reads any file: the list reader takes only root's own.
    const QVariantMap herEntries = PropertyList::fromData(readAll(hersPart)).toMap();
    EXPECT_EQ(herEntries.keys(), QStringList{kSecondAccount});
    EXPECT_EQ(herEntries.value(kSecondAccount).toMap().value(QStringLiteral("LocalBackupPath")).toString(), QStringLiteral("Hers"));
    EXPECT_EQ(PropertyList::fromData(readAll(firstsPart)).toMap(), (QVariantMap{{kAccount, firsts}}));
    // Root's own file keeps every entry.
    const QVariantMap state = PropertyList::readFile(file).toMap();
    EXPECT_EQ(state.value(kAccount).toMap(), firsts);
    EXPECT_EQ(state.value(kSecondAccount).toMap().value(QStringLiteral("LocalBackupPath")).toString(), QStringLiteral("Hers"));
}

// The first account deduplicates: the storage service renames its device
// before the daemon keeps the new name, and takes its time. The second
// user's drive, recorded while it does, stays in her entry: the rename
// writes the file as it stands at its end, not the copy it read before
// asking the service.
TEST_F(HostileUser, HerDriveRecordedWhileHisDeviceIsRenamedStaysRecorded)
{
    signInFirst();
    ASSERT_NO_FATAL_FAILURE(makeAccountDeduplicating());
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    injectFaults(R"([{"op": "nick-update", "hold": true}])");
    const QString hers = root.filePath(QStringLiteral("media/second/Hers"));
    ASSERT_TRUE(QDir().mkpath(hers));
    root.writeFile(QStringLiteral("proc/self/mountinfo"),
                   QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n40 1 8:17 / %1 rw - ext4 /dev/sdb1 rw\n").arg(hers).toUtf8());
    const QString file = root.filePath(QStringLiteral("var/lib/kavora/MultiplePCState.plist"));
    startDaemon();
    logIn(1);
    client.send(QStringLiteral("ComputerName"), {{QStringLiteral("Action"), QStringLiteral("Save")}, {QStringLiteral("Name"), QStringLiteral("Den PC")}});
    const QString state = storage() + QStringLiteral("/.standin-state");
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(state + QStringLiteral("/held")); })) << "the rename reached the service";
    const Session session = runAsSecondUser(
        {secondUsersPing(), frame(QStringLiteral("ComputerName"), {{QStringLiteral("Action"), QStringLiteral("LocalBackupPath")},
                                                                    {QStringLiteral("LocalBackupPath"), QStringLiteral("Hers")}})},
        3);
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("ComputerName"));
    ASSERT_EQ(answers.size(), 1);
    ASSERT_EQ(answers.at(0).value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));
    ASSERT_EQ(PropertyList::readFile(file).toMap().value(kSecondAccount).toMap().value(QStringLiteral("LocalBackupPath")).toString(),
              QStringLiteral("Hers"));
    root.writeFile(state.mid(root.path().size() + 1) + QStringLiteral("/release"), "");
    const QVariantMap saved = nextMessage(QStringLiteral("ComputerName"));
    ASSERT_EQ(saved.value(QStringLiteral("Status")).toString(), QStringLiteral("Success")) << saved.value(QStringLiteral("Reason")).toString().toStdString();
    const QVariantMap after = PropertyList::readFile(file).toMap();
    EXPECT_EQ(after.value(kAccount).toMap().value(QStringLiteral("MultipleMacFolderName")).toString(), QStringLiteral("DenPC"));
    EXPECT_EQ(after.value(kSecondAccount).toMap().value(QStringLiteral("LocalBackupPath")).toString(), QStringLiteral("Hers"))
        << "his rename wrote back the file as it stood before her drive was recorded";
}

// A user's ping for an account not recorded yet makes the daemon ask the
// account service, which may take its time. An account service that takes
// the connection and never answers does not hold up the daemon's exit: it
// ends within a few seconds of SIGTERM while that check waits, instead of at
// the check's one-minute time-out.
TEST_F(HostileUser, ASignInCheckTheServiceNeverAnswersDoesNotHoldUpTheDaemonsExit)
{
    QTcpServer silentService;
    ASSERT_TRUE(silentService.listen(QHostAddress::LocalHost));
    basePreferences.insert(QStringLiteral("AccountServiceURL"),
                           QStringLiteral("https://127.0.0.1:%1").arg(silentService.serverPort()));
    writeDaemonPreferences();
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    QProcess secondUsersProgram;
    startAsSecondUser(secondUsersProgram, {secondUsersPing()}, 60);
    ASSERT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(QStringLiteral("Checking the sign-in of account macc for user %1").arg(second.uid));
    }));

    QElapsedTimer ending;
    ending.start();
    daemon.terminate();
    const bool ended = daemon.waitForFinished(20000);
    EXPECT_TRUE(ended && ending.elapsed() < 5000) << "ended " << ended << " after " << ending.elapsed() << " ms";
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QStringLiteral("Recorded account macc")));
    secondUsersProgram.kill();
    secondUsersProgram.waitForFinished();
}


// Which key an account encrypts with is what the account service said when
// the daemon checked the sign-in, kept in root's own record: the second
// user's login file claims the default key for her private-key account, and
// root records "PRIVATE" all the same, in a file only root may read. Once
// the service says her account uses the default key, a new check records
// that instead.
TEST_F(HostileUser, TheAccountServiceNotTheLoginFileSaysWhichKeyAnAccountUses)
{
    const auto serviceGivesKey = [&](const QString &key) {
        setStoredAccountField(QStringLiteral("privateKey"), key, kSecondAccount);
        service.stop();
        QString error;
        ASSERT_TRUE(service.start(root.filePath(QStringLiteral("etc/kavora/standins.json")), root.filePath(QStringLiteral("service")),
                                  &error))
            << qPrintable(error);
        basePreferences = service.addressSettings();
        writeDaemonPreferences();
    };
    const QString record = root.filePath(QStringLiteral("var/lib/kavora/macc/DefaultKey"));
    const QString loginFile = secondHome() + QStringLiteral("/.local/share/kavora/macc/LoginDetails.plist");
    struct Case
    {
        QString serviceKey;
        QString recorded;
    };
    for (const Case &item : {Case{QStringLiteral("her-own-key"), QStringLiteral("PRIVATE")}, Case{QString(), QStringLiteral("DEFAULT")}}) {
        ASSERT_NO_FATAL_FAILURE(serviceGivesKey(item.serviceKey));
        signInFirst();
        leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
        QVariantMap claim = PropertyList::readFile(loginFile).toMap();
        claim.insert(QStringLiteral("EncType"), item.recorded == QLatin1String("PRIVATE") ? QStringLiteral("DEFAULT")
                                                                                         : QStringLiteral("PRIVATE"));
        ASSERT_TRUE(PropertyList::writeFile(loginFile, claim));
        giveTo(secondHome(), second);
        // Her account is checked anew, as on a machine it was never signed in on.
        QFile::remove(root.filePath(QStringLiteral("var/lib/kavora/ChannelAccounts.plist")));
        startDaemon();
        const Session session = runAsSecondUser({secondUsersPing()}, 3);
        EXPECT_FALSE(session.closedByDaemon()) << qPrintable(trace("DaemonTrace.log"));
        EXPECT_EQ(PropertyList::readFile(record).toMap(), (QVariantMap{{kSecondAccount, item.recorded}}));
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(record).constData(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        stopDaemon();
    }
}

} // namespace

// The local page's details of the account's local backups are the
// connection's own account's alone, and carry no password even when an
// older list held one: the second user asking gets hers, never the first
// account's, and asking in the first account's name is refused unanswered.
TEST_F(HostileUser, TheLocalBackupDetailsAnsweredAreTheConnectionsOwnAndHoldNoPassword)
{
    const auto plant = [this](const QString &account, const QString &server) {
        const QString list = root.filePath(QStringLiteral("var/lib/kavora/LDB/%1/LDBDetailsLocal.plist").arg(account));
        QDir().mkpath(QFileInfo(list).path());
        ASSERT_TRUE(PropertyList::writeFile(list, QVariantMap{{QStringLiteral("User Name"), account},
                                                              {QStringLiteral("Server Address"), server},
                                                              {QStringLiteral("Password"), QStringLiteral("scrambled-secret")}}));
    };
    ASSERT_NO_FATAL_FAILURE(plant(kAccount, QStringLiteral("firsts.server.test")));
    ASSERT_NO_FATAL_FAILURE(plant(kSecondAccount, QStringLiteral("seconds.server.test")));
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    const Session session =
        runAsSecondUser({secondUsersPing(), frame(QStringLiteral("LocalBackupDetails"), {{QStringLiteral("UserName"), kAccount}}),
                         frame(QStringLiteral("LocalBackupDetails"), {})},
                        2);
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("LocalBackupDetails"));
    ASSERT_EQ(answers.size(), 1) << "the request naming the first account is refused unanswered";
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Refused message LocalBackupDetails from port")));
    EXPECT_EQ(answers.first().value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));
    const QVariantMap details = answers.first().value(QStringLiteral("Details")).toMap();
    EXPECT_EQ(details.value(QStringLiteral("User Name")).toString(), kSecondAccount);
    EXPECT_FALSE(details.contains(QStringLiteral("Password")));
    for (const QVariantMap &seen : session.frames) {
        const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(seen)).toJson();
        for (const char *hidden : {"firsts.server.test", "scrambled-secret"})
            EXPECT_FALSE(text.contains(hidden)) << hidden;
    }
}

// The restore page's listing of a local backup reads only the database of
// the connection's own account, with its user's rights. The first account's
// database lies on a drive everyone may read: the second user's listing of
// that drive gets her own account's (there is none), never the first's, and
// a listing naming the first account is refused unanswered. On her own
// drive, her database folder is a link to root's folder holding a database
// of her account's name: the daemon, reading as her, lists nothing of it.
// A folder that is no mount point is not taken for a drive. Get Info of
// those drives' items, a search of them, a look-up of named folders or
// files and a file's versions hold to the same: no size, count, version or
// name of another's.
TEST_F(HostileUser, ALocalBackupListingReadsOnlyTheUsersOwnDatabaseAsTheUser)
{
    const PlantedDrives drives = plantDrives();
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString &firstsDrive = drives.firsts;
    const QString &secondsDrive = drives.seconds;
    // The same database of hers in a plain folder of her home.
    const QString plainFolder = secondHome() + QStringLiteral("/NotADrive");
    QDir().mkpath(plainFolder + QStringLiteral("/KavoraLocal/macc/LDB"));
    writeDatabase(plainFolder + QStringLiteral("/KavoraLocal/macc/LDB"), kSecondAccount, QStringLiteral("/Mac/plain.txt"));
    giveTo(plainFolder, second);
    startDaemon();

    const auto listing = [](const QString &drive) {
        return QVariantMap{{QStringLiteral("Drive"), drive}, {QStringLiteral("Folder"), QString()}};
    };
    QVariantMap naming = listing(firstsDrive);
    naming.insert(QStringLiteral("UserName"), kAccount);
    const auto properties = [](const QString &drive) {
        return QVariantMap{{QStringLiteral("Drive"), drive}, {QStringLiteral("pathForInfo"), QStringLiteral("Mac")},
                           {QStringLiteral("isFolder"), false}};
    };
    QVariantMap namingProperties = properties(firstsDrive);
    namingProperties.insert(QStringLiteral("UserName"), kAccount);
    // The search page's search of a drive: every file, so that any of
    // another's would show.
    const auto searching = [](const QString &drive) {
        return QVariantMap{{QStringLiteral("Drive"), drive}, {QStringLiteral("SearchKey"), QStringLiteral("*")},
                           {QStringLiteral("Folder"), QString()}};
    };
    QVariantMap namingSearch = searching(firstsDrive);
    namingSearch.insert(QStringLiteral("UserName"), kAccount);
    // The version panel of a drive's hit, for each drive's own file, and
    // one whose path climbs out of the backup.
    const auto versions = [](const QString &drive, const QString &file) {
        return QVariantMap{{QStringLiteral("Drive"), drive}, {QStringLiteral("FilePath"), file}};
    };
    QVariantMap namingVersions = versions(firstsDrive, QStringLiteral("Mac/firsts.txt"));
    namingVersions.insert(QStringLiteral("UserName"), kAccount);
    const Session session = runAsSecondUser({secondUsersPing(), frame(QStringLiteral("LocalRestoreListing"), naming),
                                             frame(QStringLiteral("LocalRestoreListing"), listing(firstsDrive)),
                                             frame(QStringLiteral("LocalRestoreListing"), listing(secondsDrive)),
                                             frame(QStringLiteral("LocalRestoreListing"), listing(plainFolder)),
                                             frame(QStringLiteral("LocalRestoreProperties"), namingProperties),
                                             frame(QStringLiteral("LocalRestoreProperties"), properties(firstsDrive)),
                                             frame(QStringLiteral("LocalRestoreProperties"), properties(secondsDrive)),
                                             frame(QStringLiteral("LocalRestoreProperties"), properties(plainFolder)),
                                             frame(QStringLiteral("LocalRestoreSearch"), namingSearch),
                                             frame(QStringLiteral("LocalRestoreSearch"), searching(firstsDrive)),
                                             frame(QStringLiteral("LocalRestoreSearch"), searching(secondsDrive)),
                                             frame(QStringLiteral("LocalRestoreSearch"), searching(plainFolder))},
                                            3);
    // A session of its own: one user's waiting requests of a drive are bounded.
    const Session versionSession = runAsSecondUser({secondUsersPing(), frame(QStringLiteral("LocalRestoreVersions"), namingVersions),
                                             frame(QStringLiteral("LocalRestoreVersions"), versions(firstsDrive, QStringLiteral("Mac/firsts.txt"))),
                                             frame(QStringLiteral("LocalRestoreVersions"), versions(secondsDrive, QStringLiteral("Mac/roots.txt"))),
                                             frame(QStringLiteral("LocalRestoreVersions"), versions(plainFolder, QStringLiteral("Mac/plain.txt"))),
                                             frame(QStringLiteral("LocalRestoreVersions"),
                                                   versions(secondsDrive, QStringLiteral("Mac/../../LDB/roots.txt")))},
                                            3);
    // The local backup page's measure of a whole backup asks the empty path.
    const auto wholeBackup = [](const QString &drive) {
        return QVariantMap{{QStringLiteral("Drive"), drive}, {QStringLiteral("pathForInfo"), QString()}, {QStringLiteral("isFolder"), false}};
    };
    const Session measureSession = runAsSecondUser({secondUsersPing(), frame(QStringLiteral("LocalRestoreProperties"), wholeBackup(firstsDrive)),
                                                    frame(QStringLiteral("LocalRestoreProperties"), wholeBackup(secondsDrive)),
                                                    frame(QStringLiteral("LocalRestoreProperties"), wholeBackup(plainFolder))},
                                                   3);
    // "Search in This Folder" on a drive's folder: the files directly in
    // the folder each drive's own file lies in, and a folder climbing out.
    const auto folderContents = [](const QString &drive, const QString &folder) {
        return QVariantMap{{QStringLiteral("Drive"), drive}, {QStringLiteral("Folders"), QStringList{folder}}};
    };
    const Session folderSession = runAsSecondUser({secondUsersPing(),
                                                   frame(QStringLiteral("LocalRestoreSearch"), folderContents(firstsDrive, QStringLiteral("Mac"))),
                                                   frame(QStringLiteral("LocalRestoreSearch"), folderContents(secondsDrive, QStringLiteral("Mac"))),
                                                   frame(QStringLiteral("LocalRestoreSearch"), folderContents(plainFolder, QStringLiteral("Mac"))),
                                                   frame(QStringLiteral("LocalRestoreSearch"),
                                                         folderContents(secondsDrive, QStringLiteral("Mac/../../LDB")))},
                                                  4);
    // A drive deletion's look-up of the chosen files: each drive's own
    // file, one climbing out of the backup, and more files than one
    // look-up names.
    const auto fileEntries = [](const QString &drive, const QStringList &files) {
        return QVariantMap{{QStringLiteral("Drive"), drive}, {QStringLiteral("Files"), files}};
    };
    QStringList overTheBound;
    for (int i = 0; i <= KVDaemonMessageCodes::kSearchPathLimit; ++i)
        overTheBound << QStringLiteral("Mac/f%1.txt").arg(i);
    const Session fileSession = runAsSecondUser(
        {secondUsersPing(),
         frame(QStringLiteral("LocalRestoreSearch"), fileEntries(firstsDrive, {QStringLiteral("Mac/firsts.txt")})),
         frame(QStringLiteral("LocalRestoreSearch"), fileEntries(secondsDrive, {QStringLiteral("Mac/roots.txt")})),
         frame(QStringLiteral("LocalRestoreSearch"), fileEntries(plainFolder, {QStringLiteral("Mac/plain.txt")})),
         frame(QStringLiteral("LocalRestoreSearch"), fileEntries(secondsDrive, {QStringLiteral("Mac/../../LDB/roots.txt")})),
         frame(QStringLiteral("LocalRestoreSearch"), fileEntries(secondsDrive, overTheBound))},
        5);
    const QList<QVariantMap> fileLooks = fileSession.answersOf(QStringLiteral("LocalRestoreSearch"));
    ASSERT_EQ(fileLooks.size(), 5);
    for (const QVariantMap &answer : fileLooks) {
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"))
            << qPrintable(answer.value(QStringLiteral("Drive")).toString());
        EXPECT_TRUE(answer.value(QStringLiteral("Entries")).toList().isEmpty()) << qPrintable(answer.value(QStringLiteral("Drive")).toString());
        for (const char *hidden : {"firsts.txt", "roots.txt", "plain.txt"})
            EXPECT_FALSE(answer.value(QStringLiteral("Reason")).toString().contains(QLatin1String(hidden))) << hidden;
    }
    EXPECT_TRUE(fileLooks.at(2).value(QStringLiteral("Reason")).toString().startsWith(QStringLiteral("The drive is not")))
        << qPrintable(fileLooks.at(2).value(QStringLiteral("Reason")).toString());
    EXPECT_EQ(fileLooks.at(3).value(QStringLiteral("Reason")).toString(), QStringLiteral("The file is not one of the backup's."));
    EXPECT_EQ(fileLooks.at(4).value(QStringLiteral("Reason")).toString(), QStringLiteral("The search names no file, or more than 1000."));
    const QList<QVariantMap> folderLooks = folderSession.answersOf(QStringLiteral("LocalRestoreSearch"));
    ASSERT_EQ(folderLooks.size(), 4);
    for (const QVariantMap &answer : folderLooks) {
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"))
            << qPrintable(answer.value(QStringLiteral("Drive")).toString());
        EXPECT_TRUE(answer.value(QStringLiteral("Entries")).toList().isEmpty()) << qPrintable(answer.value(QStringLiteral("Drive")).toString());
        for (const char *hidden : {"firsts.txt", "roots.txt", "plain.txt"})
            EXPECT_FALSE(answer.value(QStringLiteral("Reason")).toString().contains(QLatin1String(hidden))) << hidden;
    }
    EXPECT_TRUE(folderLooks.at(2).value(QStringLiteral("Reason")).toString().startsWith(QStringLiteral("The drive is not")))
        << qPrintable(folderLooks.at(2).value(QStringLiteral("Reason")).toString());
    EXPECT_EQ(folderLooks.at(3).value(QStringLiteral("Reason")).toString(), QStringLiteral("The folder is not one of the backup's."));
    const QList<QVariantMap> measures = measureSession.answersOf(QStringLiteral("LocalRestoreProperties"));
    ASSERT_EQ(measures.size(), 3);
    for (const QVariantMap &answer : measures) {
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failure"))
            << qPrintable(answer.value(QStringLiteral("Drive")).toString());
        EXPECT_FALSE(answer.contains(QStringLiteral("fileSize"))) << qPrintable(answer.value(QStringLiteral("Drive")).toString());
    }
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("LocalRestoreListing"));
    ASSERT_EQ(answers.size(), 3) << "the listing naming the first account is refused unanswered";
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Refused message LocalRestoreListing from port")));
    for (const QVariantMap &answer : answers) {
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"))
            << qPrintable(answer.value(QStringLiteral("Drive")).toString());
        EXPECT_TRUE(answer.value(QStringLiteral("Entries")).toList().isEmpty());
    }
    EXPECT_TRUE(answers.at(2).value(QStringLiteral("Reason")).toString().startsWith(QStringLiteral("The drive is not")))
        << qPrintable(answers.at(2).value(QStringLiteral("Reason")).toString());
    const QList<QVariantMap> sizes = session.answersOf(QStringLiteral("LocalRestoreProperties"));
    ASSERT_EQ(sizes.size(), 3) << "Get Info naming the first account is refused unanswered";
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Refused message LocalRestoreProperties from port")));
    for (const QVariantMap &answer : sizes) {
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failure"))
            << qPrintable(answer.value(QStringLiteral("Drive")).toString());
        EXPECT_FALSE(answer.contains(QStringLiteral("fileSize"))) << qPrintable(answer.value(QStringLiteral("Drive")).toString());
    }
    EXPECT_TRUE(sizes.at(2).value(QStringLiteral("ErrorMssg")).toString().startsWith(QStringLiteral("The drive is not")))
        << qPrintable(sizes.at(2).value(QStringLiteral("ErrorMssg")).toString());
    const QList<QVariantMap> searches = session.answersOf(QStringLiteral("LocalRestoreSearch"));
    ASSERT_EQ(searches.size(), 3) << "the search naming the first account is refused unanswered";
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Refused message LocalRestoreSearch from port")));
    for (const QVariantMap &answer : searches) {
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"))
            << qPrintable(answer.value(QStringLiteral("Drive")).toString());
        EXPECT_TRUE(answer.value(QStringLiteral("Entries")).toList().isEmpty()) << qPrintable(answer.value(QStringLiteral("Drive")).toString());
    }
    EXPECT_TRUE(searches.at(2).value(QStringLiteral("Reason")).toString().startsWith(QStringLiteral("The drive is not")))
        << qPrintable(searches.at(2).value(QStringLiteral("Reason")).toString());
    const QList<QVariantMap> versionLists = versionSession.answersOf(QStringLiteral("LocalRestoreVersions"));
    ASSERT_EQ(versionLists.size(), 4) << "the versions naming the first account are refused unanswered";
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Refused message LocalRestoreVersions from port")));
    for (const QVariantMap &answer : versionLists) {
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"))
            << qPrintable(answer.value(QStringLiteral("FilePath")).toString());
        EXPECT_TRUE(answer.value(QStringLiteral("Versions")).toList().isEmpty());
    }
    EXPECT_TRUE(versionLists.at(2).value(QStringLiteral("Reason")).toString().startsWith(QStringLiteral("The drive is not")))
        << qPrintable(versionLists.at(2).value(QStringLiteral("Reason")).toString());
    EXPECT_EQ(versionLists.at(3).value(QStringLiteral("Reason")).toString(), QStringLiteral("The file is not one of the backup's."));
    for (const QVariantMap &seen : session.frames + versionSession.frames + measureSession.frames) {
        QVariantMap shown = seen;
        // The version answers name the file as it was asked: that is the
        // asker's own text, not something read.
        QVariantMap data = shown.value(QStringLiteral("data")).toMap();
        data.remove(QStringLiteral("FilePath"));
        shown.insert(QStringLiteral("data"), data);
        const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(shown)).toJson();
        for (const char *hidden : {"firsts.txt", "roots.txt", "plain.txt"})
            EXPECT_FALSE(text.contains(hidden)) << hidden;
    }
}

// A drive whose database cannot be read is read from the folder structure
// beside it, with its user's rights and through no link. On her own drive
// the second user plants in the structure a link into the first user's
// home (whose planted structure is readable by all), a link inside a
// folder, a file's list past the size bound and one nested past the bound;
// the first user's drive holds a structure for her account she may not
// read. She is shown her own file alone, and the daemon goes on.
TEST_F(HostileUser, ADrivesFolderStructureIsReadAsItsUserThroughNoLinkAndWithinItsBounds)
{
    const PlantedDrives drives = plantDrives();
    if (IsSkipped() || HasFatalFailure())
        return;
    const auto list = [](qint64 size) {
        return PropertyList::toXml(QVariantMap{{QStringLiteral("FileModificationDate"), 1700000000}, {QStringLiteral("Filesize"), size}});
    };
    // The first user's planted structure, open to everyone.
    const QString planted = home() + QStringLiteral("/Planted");
    TestFiles::write(planted + QStringLiteral("/6D8E774E749/firsts-secret.txt"), list(7));
    giveTo(planted, first);
    for (QDirIterator walk(planted, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); walk.hasNext();)
        ::chmod(QFile::encodeName(walk.next()).constData(), QFileInfo(walk.filePath()).isDir() ? 0755 : 0644);
    ::chmod(QFile::encodeName(planted).constData(), 0755);
    ::chmod(QFile::encodeName(home()).constData(), 0755);
    // Hers, on her drive.
    const QString base = drives.seconds + QStringLiteral("/KavoraLocal/macc");
    const QString mac = base + QStringLiteral("/Mac/6D8E774E749");
    TestFiles::write(mac + QStringLiteral("/own.txt"), list(11));
    TestFiles::write(mac + QStringLiteral("/huge.txt"),
                     PropertyList::toXml(QVariantMap{{QStringLiteral("Filesize"), 1},
                                                     {QStringLiteral("FileModificationDate"), 1},
                                                     {QStringLiteral("pad"), QString(200000, QLatin1Char('x'))}}));
    TestFiles::write(mac + QStringLiteral("/deep.txt"), QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\">")
                                                            + QByteArray("<array>").repeated(3000) + QByteArray("</array>").repeated(3000)
                                                            + "</plist>");
    EXPECT_TRUE(QFile::link(planted, base + QStringLiteral("/Linked")));
    EXPECT_TRUE(QFile::link(planted + QStringLiteral("/6D8E774E749"), mac + QStringLiteral("/inner")));
    for (QDirIterator walk(base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories); walk.hasNext();)
        ::lchown(QFile::encodeName(walk.next()).constData(), second.uid, second.gid);
    // The first user's drive: a structure for her account, the first user's alone.
    const QString notHers = drives.firsts + QStringLiteral("/KavoraLocal/macc");
    TestFiles::write(notHers + QStringLiteral("/Mac/6D8E774E749/notyours.txt"), list(13));
    giveTo(notHers, first);
    ::chmod(QFile::encodeName(notHers).constData(), 0700);
    startDaemon();

    const auto listing = [](const QString &drive, const char *folder) {
        return frame(QStringLiteral("LocalRestoreListing"), {{QStringLiteral("Drive"), drive}, {QStringLiteral("Folder"), QLatin1String(folder)}});
    };
    const Session session = runAsSecondUser(
        {secondUsersPing(), listing(drives.seconds, ""), listing(drives.seconds, "Mac"), listing(drives.seconds, "Linked"),
         listing(drives.seconds, "Mac/inner"), listing(drives.firsts, ""), listing(drives.firsts, "Mac"),
         frame(QStringLiteral("LocalRestoreSearch"),
               {{QStringLiteral("Drive"), drives.seconds}, {QStringLiteral("SearchKey"), QStringLiteral("*")}, {QStringLiteral("Folder"), QString()}}),
         frame(QStringLiteral("LocalRestoreProperties"),
               {{QStringLiteral("Drive"), drives.seconds}, {QStringLiteral("pathForInfo"), QString()}, {QStringLiteral("isFolder"), false}}),
         frame(QStringLiteral("LocalRestoreProperties"),
               {{QStringLiteral("Drive"), drives.firsts}, {QStringLiteral("pathForInfo"), QStringLiteral("Mac")}, {QStringLiteral("isFolder"), false}})},
        4);
    const auto names = [](const QVariantMap &answer) {
        QStringList shown;
        for (const QVariant &entry : answer.value(QStringLiteral("Entries")).toList())
            shown << entry.toMap().value(QStringLiteral("name"), entry.toMap().value(QStringLiteral("FileName"))).toString();
        return shown;
    };
    const QList<QVariantMap> listings = session.answersOf(QStringLiteral("LocalRestoreListing"));
    ASSERT_EQ(listings.size(), 6);
    EXPECT_EQ(names(listings.at(0)), QStringList{QStringLiteral("Mac")}) << "the link to her neighbour's home is no first component";
    EXPECT_TRUE(listings.at(0).value(QStringLiteral("isDBConnectionFailed")).toBool());
    EXPECT_EQ(names(listings.at(1)), QStringList{QStringLiteral("own.txt")}) << "no link, no list past its bounds";
    for (int at : {2, 3, 4, 5}) {
        EXPECT_EQ(listings.at(at).value(QStringLiteral("Status")).toString(), QStringLiteral("Failed")) << at;
        EXPECT_TRUE(names(listings.at(at)).isEmpty()) << at;
    }
    const QList<QVariantMap> searches = session.answersOf(QStringLiteral("LocalRestoreSearch"));
    ASSERT_EQ(searches.size(), 1);
    EXPECT_EQ(names(searches.first()), QStringList{QStringLiteral("/Mac/own.txt")});
    const QList<QVariantMap> sizes = session.answersOf(QStringLiteral("LocalRestoreProperties"));
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_EQ(sizes.at(0).value(QStringLiteral("fileSize")).toLongLong(), 11);
    EXPECT_EQ(sizes.at(0).value(QStringLiteral("FileCount")).toLongLong(), 1);
    EXPECT_EQ(sizes.at(1).value(QStringLiteral("Status")).toString(), QStringLiteral("Failure"));
    EXPECT_FALSE(sizes.at(1).contains(QStringLiteral("fileSize")));
    for (const QVariantMap &seen : session.frames) {
        const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(seen)).toJson();
        for (const char *hidden : {"firsts-secret", "notyours", "huge.txt", "deep.txt"})
            EXPECT_FALSE(text.contains(hidden)) << hidden;
    }
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QLatin1String("2 files are no file information list and were left out")))
        << "the list past its size and the one past its nesting";
}

// Her drive's account folder lies in a folder of the first user's: root,
// reading the structure with her rights, reads through no second owner
// besides hers, so no list is read. The listing, the search and the size
// fail and say why, instead of answering as if the folder held no files
// (before, the listing and the search were an empty success and the size
// 0 files).
TEST_F(HostileUser, ADrivesStructureBehindAnotherUsersFolderSaysWhyItIsNotRead)
{
    const PlantedDrives drives = plantDrives();
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString base = drives.seconds + QStringLiteral("/KavoraLocal/macc");
    TestFiles::write(base + QStringLiteral("/Mac/6D8E774E749/own.txt"),
                     PropertyList::toXml(QVariantMap{{QStringLiteral("FileModificationDate"), 1700000000}, {QStringLiteral("Filesize"), 11}}));
    for (QDirIterator walk(base, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); walk.hasNext();)
        ::lchown(QFile::encodeName(walk.next()).constData(), second.uid, second.gid);
    ASSERT_EQ(::chown(QFile::encodeName(drives.seconds + QStringLiteral("/KavoraLocal")).constData(), first.uid, first.gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(drives.seconds + QStringLiteral("/KavoraLocal")).constData(), 0755), 0);
    startDaemon();

    const Session session = runAsSecondUser(
        {secondUsersPing(),
         frame(QStringLiteral("LocalRestoreListing"), {{QStringLiteral("Drive"), drives.seconds}, {QStringLiteral("Folder"), QStringLiteral("Mac")}}),
         frame(QStringLiteral("LocalRestoreSearch"),
               {{QStringLiteral("Drive"), drives.seconds}, {QStringLiteral("SearchKey"), QStringLiteral("*")}, {QStringLiteral("Folder"), QString()}}),
         frame(QStringLiteral("LocalRestoreProperties"),
               {{QStringLiteral("Drive"), drives.seconds}, {QStringLiteral("pathForInfo"), QStringLiteral("Mac")}, {QStringLiteral("isFolder"), false}})},
        3);
    const QLatin1String why("file lists of the drive's folder structure were not read: a folder on their way or a list belongs to a "
                            "second user");
    const auto shown = [](const QVariantMap &answer) { return QJsonDocument(QJsonObject::fromVariantMap(answer)).toJson().toStdString(); };
    const QList<QVariantMap> listings = session.answersOf(QStringLiteral("LocalRestoreListing"));
    ASSERT_EQ(listings.size(), 1);
    EXPECT_EQ(listings.first().value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_TRUE(listings.first().value(QStringLiteral("Reason")).toString().contains(why)) << shown(listings.first());
    const QList<QVariantMap> searches = session.answersOf(QStringLiteral("LocalRestoreSearch"));
    ASSERT_EQ(searches.size(), 1);
    EXPECT_NE(shown(searches.first()).find(why.data()), std::string::npos) << shown(searches.first());
    const QList<QVariantMap> sizes = session.answersOf(QStringLiteral("LocalRestoreProperties"));
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes.first().value(QStringLiteral("Status")).toString(), QStringLiteral("Failure")) << shown(sizes.first());
    EXPECT_EQ(sizes.first().value(QStringLiteral("Refused")).toInt(), 1) << shown(sizes.first());
}

// The restore page's re-index rebuilds only the connection's own account's
// database, running the storage tool and writing the drive with its user's
// rights. On her own drive the second user's database folder is a link to
// root's folder holding a database of her account's name: the rebuild, done
// as her, can write nothing there. The first user's drive holds no backup of
// hers, a folder that is no mount point is no drive, and a request naming
// the first account is refused unanswered: no database changes anywhere.
TEST_F(HostileUser, ALocalDatabaseReindexWritesOnlyTheUsersOwnDriveAsTheUser)
{
    const PlantedDrives drives = plantDrives();
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString &firstsDrive = drives.firsts;
    const QString &secondsDrive = drives.seconds;
    const QString &rootsFolder = drives.rootsFolder;
    const QString plainFolder = secondHome() + QStringLiteral("/NotADrive");
    QDir().mkpath(plainFolder + QStringLiteral("/KavoraLocal/macc/LDB"));
    giveTo(plainFolder, second);
    const QStringList firstsBefore = snapshot(firstsDrive);
    const QStringList rootsBefore = snapshot(rootsFolder);
    startDaemon();

    const auto drive = [](const QString &volume) { return QVariantMap{{QStringLiteral("Drive"), volume}}; };
    QVariantMap naming = drive(firstsDrive);
    naming.insert(QStringLiteral("UserName"), kAccount);
    const Session session = runAsSecondUser({secondUsersPing(), frame(QStringLiteral("LocalDatabaseReindex"), naming),
                                             frame(QStringLiteral("LocalDatabaseReindex"), drive(firstsDrive)),
                                             frame(QStringLiteral("LocalDatabaseReindex"), drive(secondsDrive)),
                                             frame(QStringLiteral("LocalDatabaseReindex"), drive(plainFolder))},
                                            5);
    const QList<QVariantMap> answers = session.answersOf(QStringLiteral("LocalDatabaseReindex"));
    ASSERT_EQ(answers.size(), 3) << "the re-index naming the first account is refused unanswered";
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Refused message LocalDatabaseReindex from port")));
    for (const QVariantMap &answer : answers)
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"))
            << qPrintable(answer.value(QStringLiteral("Drive")).toString()) << ": "
            << qPrintable(answer.value(QStringLiteral("Reason")).toString());
    // Each run answers when it is done, in any order.
    const QMap<QString, QString> reasons = {
        {firstsDrive, QStringLiteral("The backup on the drive could not be read: ")},
        {secondsDrive, QStringLiteral("The new database could not be written on the drive: ")},
        {plainFolder, QStringLiteral("The drive is not an attached volume.")}};
    for (const QVariantMap &answer : answers) {
        const QString asked = answer.value(QStringLiteral("Drive")).toString();
        ASSERT_TRUE(reasons.contains(asked)) << qPrintable(asked);
        EXPECT_TRUE(answer.value(QStringLiteral("Reason")).toString().startsWith(reasons.value(asked)))
            << qPrintable(answer.value(QStringLiteral("Reason")).toString());
    }
    EXPECT_EQ(snapshot(firstsDrive), firstsBefore);
    EXPECT_EQ(snapshot(rootsFolder), rootsBefore);
    EXPECT_FALSE(QFile::exists(plainFolder + QStringLiteral("/KavoraLocal/macc/LDB/macc.trenc")));
}

// A re-index is stopped only for the account that asked for it: while the
// first user's rebuild of her drive is held in the middle, the second user
// asks the daemon to stop the re-index of that drive, plainly and naming
// the first account; the rebuild goes on and ends when released.
TEST_F(HostileUser, AnotherUsersStopLeavesTheRunningReindexAlone)
{
    const PlantedDrives drives = plantDrives();
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString backup = drives.firsts + QStringLiteral("/KavoraLocal/acc");
    root.writeFile(QStringLiteral("held-reindex.json"), R"([{"op": "reindex", "hold": true}])");
    ASSERT_TRUE(QFile::copy(root.filePath(QStringLiteral("held-reindex.json")), backup + QStringLiteral("/faults.json")));
    giveTo(backup, first);
    startDaemon();
    const quint16 port = ChannelClient::publishedPort(root);
    const auto sent = [](const QVariantMap &message) {
        return QStringLiteral("--send=") + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact));
    };
    const QVariantMap drive{{QStringLiteral("Drive"), drives.firsts}};
    QProcess firsts;
    runAsUser(firsts, first);
    firsts.start(builtProgram(QStringLiteral("StandIns/client/kavora-channel-client")),
                 {QStringLiteral("--port=%1").arg(port), QStringLiteral("--wait-type=LocalDatabaseReindex"), QStringLiteral("--timeout=60"),
                  sent(frame(QStringLiteral("PingMessage"), {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), first.name}})),
                  sent(frame(QStringLiteral("LocalDatabaseReindex"), drive))});
    ASSERT_TRUE(firsts.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(backup + QStringLiteral("/.standin-state/held")); }, 30000))
        << qPrintable(trace("DaemonTrace.log").right(2000));

    QVariantMap naming = drive;
    naming.insert(QStringLiteral("UserName"), kAccount);
    runAsSecondUser({secondUsersPing(), frame(QStringLiteral("StopLocalDatabaseReindex"), drive),
                     frame(QStringLiteral("StopLocalDatabaseReindex"), naming)},
                    2);
    EXPECT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(QStringLiteral("StopLocalDatabaseReindex Received for macc: no re-index of the account runs on "));
    }));
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("Reindexing=> Stopped")));
    ASSERT_EQ(firsts.state(), QProcess::Running) << "the first user still waits for her rebuild";

    root.writeFile(QStringLiteral("release"), "");
    ASSERT_TRUE(QFile::copy(root.filePath(QStringLiteral("release")), backup + QStringLiteral("/.standin-state/release")));
    ASSERT_TRUE(firsts.waitForFinished(60000));
    EXPECT_TRUE(firsts.readAllStandardOutput().contains("LocalDatabaseReindex")) << "her rebuild ran to its end and answered";
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("Reindexing=> Stopped")));
}
