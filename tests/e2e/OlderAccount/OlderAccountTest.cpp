// The older account type all the way: the built daemon backs a profile's
// folder up and restores it through the stand-in of the rsync-style client,
// which runs the real rsync client against a real rsync daemon, through the
// daemon's own stunnel client and a real stunnel server, or straight to the
// rsync daemon's port when the user chose no tunnel; a tunnel that fails
// fails the run, never sending it around the tunnel. The account password
// must never show on a command line, in a trace, a log or a work file.
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "tests/e2e/Support/Listing/OlderAccountListing.h"
#include "tests/e2e/Support/OlderAccountRoad.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QUrl>

#include <atomic>
#include <iostream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Watches the command lines of the clients, rsync and stunnel processes
// while it lives.
class CommandLineWatch
{
public:
    CommandLineWatch()
        : mThread([this] { watch(); })
    {
    }
    ~CommandLineWatch()
    {
        mStop = true;
        mThread.join();
    }
    QStringList seen() const
    {
        QMutexLocker locker(&mLock);
        return mSeen;
    }

private:
    void watch()
    {
        while (!mStop) {
            const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
            for (const QString &pid : pids) {
                QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                const QString line = QString::fromUtf8(file.readAll()).replace(QChar(0), QLatin1Char(' '));
                if (!line.contains(QLatin1String("kavora-travine-client")) && !line.startsWith(QLatin1String("rsync "))
                    && !line.contains(QLatin1String("kavora_ver_001")) && !line.contains(QLatin1String("stunnel")))
                    continue;
                QMutexLocker locker(&mLock);
                if (!mSeen.contains(line))
                    mSeen << line;
            }
            std::this_thread::yield();
        }
    }

    mutable QMutex mLock;
    QStringList mSeen;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

class OlderAccount : public OlderAccountRoad
{
protected:
    static constexpr QLatin1String kLogsFolder{"backup_restore_logs_do_not_delete"};

    // The account's daily job, due now.
    QDateTime scheduleNow()
    {
        const QDateTime time = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
        KavoraScheduleItem job;
        job.setFrequency(KavoraScheduleItem::kDaily);
        job.setScheduleTime(time);
        job.setUsername(kAccount + QStringLiteral(": ") + kProfile);
        job.setKavoraUserName(kAccount);
        job.setProfileName(kProfile);
        EXPECT_TRUE(KavoraScheduleArchive::write(root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist")), {job}));
        clock.start();
        return time;
    }

    // Files deep in folders, with spaces and non-ASCII names.
    QStringList makeDocuments()
    {
        QStringList files;
        QString deep = QStringLiteral("Docs/deep");
        for (int level = 1; level < 7; ++level)
            deep += QStringLiteral("/level %1").arg(level);
        for (int i = 0; i < 12; ++i) {
            const QByteArray content = QByteArray::number(i * 7919).repeated(40 + i * 300);
            const qint64 mtime = 1600000000 + i * 3600;
            if (i % 3 == 0)
                files << addFile(QStringLiteral("Docs/plain/file%1.txt").arg(i), content, mtime);
            else if (i % 3 == 1)
                files << addFile(QStringLiteral("Docs/with spaces/a file %1.txt").arg(i), content, mtime);
            else
                files << addFile(deep + QStringLiteral("/Ünïcødé №%1 日本.txt").arg(i), content, mtime);
        }
        return files;
    }

    // The computer's folder of the account in the module.
    QString computerFolder() const
    {
        // Snapshot folders of the server and the operations' logs lie beside it.
        QStringList folders = QDir(server->moduleFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        folders.removeIf([](const QString &name) {
            return name.startsWith(QLatin1String("BackUp_nightly.")) || name == kLogsFolder;
        });
        return folders.size() == 1 ? server->moduleFolder() + QLatin1Char('/') + folders.first() : QString();
    }

    // A local file's copy in the module: the set is sent by full path.
    QString moduleCopy(const QString &localPath) const
    {
        return computerFolder() + localPath;
    }

    void expectInModule(const QStringList &files) const
    {
        ASSERT_FALSE(computerFolder().isEmpty()) << "nothing in the module";
        for (const QString &file : files) {
            const QString copy = moduleCopy(file);
            ASSERT_TRUE(QFileInfo(copy).isFile()) << copy.toStdString();
            EXPECT_EQ(readAll(copy), readAll(file)) << copy.toStdString();
            EXPECT_EQ(QFileInfo(copy).lastModified(), QFileInfo(file).lastModified()) << copy.toStdString();
        }
    }

    QStringList engineArguments() const
    {
        return QString::fromUtf8(readAll(operationFolder(QStringLiteral("Backup")) + QStringLiteral("ArgData_0.txt")))
            .split(QLatin1Char('\n'));
    }

    // The password is in no file of the daemon's or the profile's (traces,
    // logs, work and argument files, settings) and on no command line.
    void expectPasswordNowhere(const QStringList &commandLines) const
    {
        EXPECT_FALSE(commandLines.filter(QStringLiteral("kavora_ver_001 --utf8-cmd=")).isEmpty()) << "no client was seen";
        for (const QString &line : commandLines)
            EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
        // The servers' own files (the rsync daemon's secrets, the service's
        // accounts) hold it, of course.
        const QString serverFolder = root.filePath(QStringLiteral("srv"));
        const QString serviceAccounts = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QDirIterator files(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.startsWith(serverFolder) || path == serviceAccounts || QFileInfo(path).size() > 8 * 1024 * 1024)
                continue;
            EXPECT_FALSE(readAll(path).contains(kPassword.toUtf8())) << path.toStdString();
        }
    }

};

// The tests of the daemon's finished parts that need an account of the older type.
using DaemonCompletion = OlderAccount;

// A finished backup sends the operation's session file and the day's upload
// record into the account's module with the rsync-style client, past the
// operation's tunnel, with the password in no command line; the day's second
// backup sends both records in one record file and its own session file.
TEST_F(DaemonCompletion, AnOlderAccountsBackupsSendTheirSessionFilesIntoTheModule)
{
    const QStringList documents = makeDocuments();
    signInOlder();
    CommandLineWatch watch;
    startDaemon();
    const QString logs = server->moduleFolder() + QLatin1Char('/') + kLogsFolder;
    QStringList records;
    QStringList sessions;
    const auto sent = [&](int backups) {
        records.clear();
        sessions.clear();
        QDirIterator files(logs, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            (QFileInfo(path).path().endsWith(QLatin1String("/log")) ? sessions : records) << path;
        }
        return records.size() == 1 && sessions.size() == backups
               && readAll(records.constFirst()).count("</record>") == backups;
    };
    for (int backups = 1; backups <= 2; ++backups) {
        if (backups == 2)
            addFile(QStringLiteral("Docs/second run.txt"), "second", 1600200000);
        ASSERT_EQ(backUpOlder(), 0);
        ASSERT_TRUE(waitFor([&] { return sent(backups); }, 60000))
            << records.join(QLatin1Char(' ')).toStdString() << " | " << sessions.join(QLatin1Char(' ')).toStdString()
            << trace("DaemonTrace.log").right(3000).toStdString();
    }
    // Both in the computer's folder: the record file beside the "log" folder.
    for (const QString &session : std::as_const(sessions))
        EXPECT_EQ(QFileInfo(QFileInfo(session).path()).path(), QFileInfo(records.constFirst()).path());
    EXPECT_EQ(QFileInfo(QFileInfo(records.constFirst()).path()).path(), logs);
    const QByteArray sentRecords = readAll(records.constFirst());
    EXPECT_TRUE(sentRecords.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?><records>")) << sentRecords.left(200).toStdString();
    EXPECT_TRUE(sentRecords.trimmed().endsWith("</records>"));
    EXPECT_EQ(sentRecords.count("<record>"), 2) << sentRecords.toStdString();
    // The operations went through the tunnel, the uploads past it.
    EXPECT_TRUE(engineArguments().contains(QStringLiteral("--port=%1").arg(backupPort)));
    EXPECT_FALSE(watch.seen().filter(QRegularExpression(QStringLiteral("kavora_ver_001 --utf8-cmd=\\S*/SessionUpload/"))).isEmpty())
        << watch.seen().join(QLatin1Char('\n')).toStdString();
    expectPasswordNowhere(watch.seen());
}

// The module login of the session upload comes from login details the user
// can write: one that the client would take for an option is refused, and
// nothing is sent under it.
TEST_F(DaemonCompletion, ALoginNameThatWouldBeAnOptionSendsNoSessionFiles)
{
    makeDocuments();
    signInOlder();
    QVariantMap details = loginDetails();
    details.insert(QStringLiteral("Username"), QStringLiteral("-e/bin/sh"));
    ASSERT_TRUE(PropertyList::writeFile(loginDetailsPath(), details));
    ASSERT_EQ(::chown(QFile::encodeName(loginDetailsPath()).constData(), 1000, 1000), 0);
    startDaemon();
    backUpOlder();
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QLatin1String("/BAckup_01.txt is refused: ")); }, 60000))
        << trace("DaemonTrace.log").right(3000).toStdString();
    // The failure is told after the refusal's line.
    EXPECT_TRUE(waitFor([&] {
        return trace("InteractiveTrace.log").contains(QLatin1String("Session log upload failed for user: -e/bin/sh"));
    }, 10000));
    EXPECT_FALSE(QFileInfo::exists(server->moduleFolder() + QLatin1Char('/') + kLogsFolder));
}

} // namespace

TEST_F(OlderAccount, BacksUpThroughTheTunnelAndStraightToTheServer)
{
    const QStringList documents = makeDocuments();
    signInOlder();
    CommandLineWatch watch;
    startDaemon();

    // SSL by default: the daemon's stunnel client on its backup port, the
    // module addressed on loopback.
    ASSERT_EQ(backUpOlder(), 0);
    expectInModule(documents);
    QStringList arguments = engineArguments();
    EXPECT_TRUE(arguments.contains(QStringLiteral("--port=%1").arg(backupPort))) << arguments.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(arguments.filter(QStringLiteral("acc@localhost::travine/")).size(), 1);
    const QString configuration = root.filePath(QStringLiteral("var/lib/kavora/stunnel/backup/stunnel.conf"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(configuration).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_uid, 0u);
    const QStringList lines = QString::fromUtf8(readAll(configuration)).split(QLatin1Char('\n'));
    // Started by root, it goes on as nobody.
    EXPECT_EQ(lines.mid(1, 7), (QStringList{QStringLiteral("foreground=yes"), QStringLiteral("client=yes"),
                                            QStringLiteral("socket = r:TCP_NODELAY=1"), QStringLiteral("setuid = 65534"),
                                            QStringLiteral("setgid = 65534"), QStringLiteral("[Kavora]"),
                                            QStringLiteral("accept  = %1").arg(backupPort)}));
    EXPECT_TRUE(lines.contains(QStringLiteral("connect = %1:10900").arg(server->address())));
    // The tunnel lives as long as the operation.
    const QRegularExpressionMatch started =
        QRegularExpression(QStringLiteral("stunnel started for %1 on port %2 \\(pid (\\d+)\\)")
                               .arg(QRegularExpression::escape(server->address()))
                               .arg(backupPort))
            .match(trace("InteractiveTrace.log"));
    ASSERT_TRUE(started.hasMatch());
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(QStringLiteral("/proc/") + started.captured(1)); }, 5000));

    // SSL off: straight to the server's port, no tunnel.
    choosePreferences({{QStringLiteral("SKeyL"), false}});
    const QString added = addFile(QStringLiteral("Docs/later, added.txt"), "added for the direct run", 1600100000);
    ASSERT_EQ(backUpOlder(), 0);
    expectInModule(documents + QStringList{added});
    arguments = engineArguments();
    EXPECT_TRUE(arguments.contains(QStringLiteral("--port=65368")));
    EXPECT_EQ(arguments.filter(QStringLiteral("acc@%1::travine/").arg(server->address())).size(), 1);
    EXPECT_EQ(trace("InteractiveTrace.log").count(QStringLiteral("stunnel started for")), 1);
    // The server saw the module asked for (its log tells each request).
    QStringList transfers = server->moduleRequests();
    transfers.removeIf([](const QString &request) { return request.startsWith(QStringLiteral("travine/") + kLogsFolder); });
    EXPECT_FALSE(transfers.isEmpty()) << server->logs().toStdString();

    expectPasswordNowhere(watch.seen());
}

// The server refuses the account's password on every try: the backup ends
// as failed with the login's reason, never as a success with nothing sent.
TEST_F(OlderAccount, ABackupWhoseLoginTheServerRefusesEndsAsFailed)
{
    const QStringList documents = makeDocuments();
    signInOlder();
    ASSERT_TRUE(server->setPassword(QStringLiteral("changed-on-the-server")));
    startDaemon();

    sendOperation(olderBackupRequest());
    const QList<Progress> messages = readUntil(6, 300000);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_NE(completionStatus(messages), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(QStringLiteral("Operation Did Complete With Status 0")));
    // The reason reaches the run's logs.
    bool reasonLogged = false;
    for (QDirIterator walk(root.path(), QDir::Files, QDirIterator::Subdirectories); walk.hasNext() && !reasonLogged;)
        reasonLogged = readAll(walk.next()).contains("auth failed on module travine.");
    EXPECT_TRUE(reasonLogged);
    // Nothing reached the module.
    for (const QString &document : documents)
        EXPECT_FALSE(QDirIterator(server->moduleFolder(), {QFileInfo(document).fileName()}, QDir::Files, QDirIterator::Subdirectories).hasNext())
            << document.toStdString();
}

TEST_F(OlderAccount, TheBackedUpFilesReachTheAccountsListing)
{
    const QStringList documents = makeDocuments();
    signInOlder();
    startDaemon();
    ASSERT_EQ(backUpOlder(), 0);
    const QString folder = root.filePath(QStringLiteral("var/lib/kavora/LDB/") + kAccount);
    EXPECT_TRUE(waitFor([&] { return OlderAccountListing::listsAll(folder, documents); }, 30000))
        << OlderAccountListing::listedPaths(folder).join(QLatin1Char('\n')).toStdString()
                                           << trace("DaemonTrace.log").right(2000).toStdString();
}

// Whoever can block the tunnel's port (a hostile network) must not make
// the account's files travel in clear: after the retries over SSL the run
// ends as failed with the connection failure's reason, the stored choice
// is left as it was, and no engine is pointed at the plain port. The rsync
// daemon can tell: with the tunnel stopped, anything it served came to
// the plain port.
TEST_F(OlderAccount, FailsRatherThanGoingAroundAFailedTunnel)
{
    const QStringList documents = makeDocuments();
    signInOlder();
    choosePreferences({{QStringLiteral("SKeyL"), true}});
    server->stopTunnel();
    startDaemon();

    sendOperation(olderBackupRequest());
    const QList<Progress> messages = readUntil(6, 120000);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(completionStatus(messages), 1) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_TRUE(jobRecordGone());
    const QString reason = QStringLiteral("Connection Failed. Unable to connect to the server. Try later");
    EXPECT_TRUE(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(messages.last().message)).toJson()).contains(reason))
        << "the end message's reason";
    const QString interactive = trace("InteractiveTrace.log");
    EXPECT_TRUE(interactive.contains(QStringLiteral("failed to connect to localhost:%1").arg(backupPort))) << "the tunnel's failure";
    EXPECT_TRUE(interactive.contains(QStringLiteral("Retry for engine with retry count: 4")));
    EXPECT_TRUE(interactive.contains(QStringLiteral("the operation ends as failed and never goes around the tunnel")));
    EXPECT_FALSE(interactive.contains(QStringLiteral("Retry for engine with retry count: 5")));
    // The reason reaches the run's session log.
    const QString sessions = root.filePath(QStringLiteral("var/lib/kavora/") + kAccount + QStringLiteral("/SessionUpload"));
    EXPECT_TRUE(waitFor([&] {
        for (QDirIterator walk(sessions, {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories); walk.hasNext();)
            if (readAll(walk.next()).contains(reason.toUtf8()))
                return true;
        return false;
    }, 10000)) << "no session file holds the reason";

    // Nothing changed the user's choice, and no engine went direct.
    EXPECT_EQ(preferences().value(QStringLiteral("SKeyL")), QVariant(true));
    for (QDirIterator walk(root.path(), {QStringLiteral("ArgData_*.txt")}, QDir::Files, QDirIterator::Subdirectories); walk.hasNext();) {
        const QString path = walk.next();
        EXPECT_FALSE(readAll(path).contains("--port=65368")) << path.toStdString();
    }
    // The session upload goes to the logs folder on the plain port by
    // design; nothing else may.
    for (const QString &request : server->moduleRequests())
        EXPECT_TRUE(request.startsWith(QStringLiteral("travine/") + kLogsFolder)) << request.toStdString();
    EXPECT_TRUE(computerFolder().isEmpty()) << "files reached the module";
    for (const QString &document : documents)
        EXPECT_FALSE(QDirIterator(server->moduleFolder(), {QFileInfo(document).fileName()}, QDir::Files, QDirIterator::Subdirectories).hasNext())
            << document.toStdString();
}

TEST_F(OlderAccount, RestoresAFolderThroughTheTunnelAndRepairsItLater)
{
    const QStringList documents = makeDocuments();
    signInOlder();
    CommandLineWatch watch;
    startDaemon();
    ASSERT_EQ(backUpOlder(), 0);

    // The older type restores below the computer's folder of the location,
    // the module path kept (it begins with the computer's folder too).
    const QString elsewhere = home() + QStringLiteral("/Restored");
    QDir().mkpath(elsewhere);
    giveTree(elsewhere);
    const QString computer = QFileInfo(computerFolder()).fileName();
    const auto restoredCopy = [&](const QString &file) {
        return QStringLiteral("%1/%2/%2%3").arg(elsewhere, computer, file);
    };
    const QVariantMap folderEntry = {{QStringLiteral("FileName"), QLatin1Char('/') + computer + data() + QStringLiteral("/Docs")},
                                     {QStringLiteral("FileType"), QStringLiteral("Folder")}};
    // choice: what becomes of local files that differ (none: keep both).
    const auto restoreFolder = [&](const QString &location, const QString &choice = {}) {
        QVariantMap data{{QStringLiteral("restoreLocation"), location}, {QStringLiteral("restoreSetSize"), QVariantList{folderEntry}}};
        if (!choice.isEmpty())
            data.insert(QStringLiteral("existingFileChoice"), choice);
        QVariantMap request = restoreRequest(2, data);
        request.insert(QStringLiteral("serverType"), 3);
        sendOperation(request);
        const QList<Progress> messages = readUntil(6, 120000);
        EXPECT_TRUE(jobRecordGone());
        EXPECT_EQ(completionStatus(messages), 0);
        return completionStats(messages);
    };

    const QVariantMap first = restoreFolder(elsewhere);
    EXPECT_EQ(first.value(QStringLiteral("fileCountSuccessForEngine")).toInt(), documents.size());

    for (const QString &file : documents) {
        const QString copy = restoredCopy(file);
        ASSERT_TRUE(QFileInfo(copy).isFile()) << copy.toStdString();
        EXPECT_EQ(readAll(copy), readAll(file)) << copy.toStdString();
        EXPECT_EQ(QFileInfo(copy).lastModified(), QFileInfo(file).lastModified()) << copy.toStdString();
        EXPECT_EQ(QFileInfo(copy).ownerId(), kAliceUid) << copy.toStdString();
    }
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QStringLiteral("on port %1").arg(restorePort)));
    // The folder's search went through the tunnel too, never past it.
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QStringLiteral("Restore search of acc@localhost::")))
        << trace("InteractiveTrace.log").toStdString();
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(QStringLiteral("over --port=%1").arg(QStringLiteral("65368"))));

    // Again into the same place: what was lost comes back, the rest is in
    // sync.
    QFile::remove(restoredCopy(documents.at(2)));
    const QVariantMap second = restoreFolder(elsewhere);
    EXPECT_EQ(readAll(restoredCopy(documents.at(2))), readAll(documents.at(2)));
    EXPECT_EQ(second.value(QStringLiteral("fileCountSuccessForEngine")).toInt(), 1);
    EXPECT_EQ(second.value(QStringLiteral("fileCountSyncForEngine")).toInt(), documents.size() - 1);

    // Into the folder it came from, as a request without a choice (a
    // schedule's): the lost file is back in its own place, the spoilt one
    // stays with the backed-up copy beside it.
    const QByteArray lostContent = readAll(documents.at(5));
    const QByteArray spoiltContent = readAll(documents.at(9));
    QFile::remove(documents.at(5));
    addFile(documents.at(9).mid(data().size() + 1), "spoilt", 1700000000);
    const QVariantMap kept = restoreFolder(data());
    EXPECT_EQ(readAll(documents.at(5)), lostContent);
    EXPECT_EQ(readAll(documents.at(9)), QByteArray("spoilt"));
    EXPECT_EQ(kept.value(QStringLiteral("fileCountKeptBothForEngine")).toInt(), 1);
    const QFileInfo spoilt(documents.at(9));
    const QStringList beside = spoilt.dir().entryList({spoilt.completeBaseName() + QStringLiteral(" (restored *")}, QDir::Files);
    ASSERT_EQ(beside.size(), 1) << spoilt.dir().entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(readAll(spoilt.dir().filePath(beside.constFirst())), spoiltContent);
    ASSERT_TRUE(QFile::remove(spoilt.dir().filePath(beside.constFirst())));
    // Again, as the restore page asks after "Replace": the lost and the
    // spoilt file are back in their own places, and nothing lands below a
    // computer's folder there.
    QFile::remove(documents.at(5));
    const QVariantMap inPlace = restoreFolder(data(), QStringLiteral("replace"));
    EXPECT_EQ(readAll(documents.at(5)), lostContent);
    EXPECT_EQ(readAll(documents.at(9)), spoiltContent);
    EXPECT_EQ(QFileInfo(documents.at(5)).ownerId(), kAliceUid);
    EXPECT_EQ(inPlace.value(QStringLiteral("fileCountSuccessForEngine")).toInt(), 2);
    EXPECT_EQ(inPlace.value(QStringLiteral("fileCountSyncForEngine")).toInt(), documents.size() - 2);
    EXPECT_FALSE(QFileInfo::exists(data() + QLatin1Char('/') + computer));

    expectPasswordNowhere(watch.seen());
}

TEST_F(OlderAccount, RestoresAFolderOfASnapshotVersion)
{
    const QStringList documents = makeDocuments();
    const QString changed = documents.at(1);
    const QByteArray before = readAll(changed);
    signInOlder();
    startDaemon();
    ASSERT_EQ(backUpOlder(), 0);

    // The server keeps this state as its snapshot 3; then the file changes
    // and the next backup replaces its current copy.
    const QString computer = QFileInfo(computerFolder()).fileName();
    const QString snapshot = QStringLiteral("BackUp_nightly.3_snap");
    const QString snapshotFolder = server->moduleFolder() + QLatin1Char('/') + snapshot;
    QProcess copy;
    const QString current = computerFolder();
    ASSERT_TRUE(QDir().mkpath(snapshotFolder));
    copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), current, snapshotFolder + QLatin1Char('/') + computer});
    ASSERT_TRUE(copy.waitForFinished());
    ASSERT_EQ(copy.exitCode(), 0);
    ASSERT_TRUE(server->addSnapshotModule(3, snapshot));
    addFile(changed.mid(data().size() + 1), "changed after the snapshot", 1700000000);
    ASSERT_EQ(backUpOlder(), 0);
    ASSERT_EQ(readAll(moduleCopy(changed)), QByteArray("changed after the snapshot"));

    // The snapshot's folder, searched and brought back from its module.

    const QString elsewhere = home() + QStringLiteral("/FromSnapshot");
    QDir().mkpath(elsewhere);
    giveTree(elsewhere);
    QVariantMap request = restoreRequest(
        2, {{QStringLiteral("restoreLocation"), elsewhere},
            {QStringLiteral("restoreSetSize"),
             QVariantList{QVariantMap{{QStringLiteral("FileName"),
                                       QStringLiteral("/%1/%2%3/Docs").arg(snapshot, computer, data())},
                                      {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}});
    request.insert(QStringLiteral("serverType"), 3);
    sendOperation(request);
    const QList<Progress> messages = readUntil(6, 120000);
    EXPECT_TRUE(jobRecordGone());
    EXPECT_EQ(completionStatus(messages), 0);
    EXPECT_EQ(completionStats(messages).value(QStringLiteral("fileCountSuccessForEngine")).toInt(), documents.size());
    for (const QString &file : documents) {
        const QString restored = QStringLiteral("%1/%2/%2%3").arg(elsewhere, computer, file);
        ASSERT_TRUE(QFileInfo(restored).isFile()) << restored.toStdString();
        EXPECT_EQ(readAll(restored), file == changed ? before : readAll(file)) << restored.toStdString();
    }

    // The snapshot's folder into its own place: the changed file is as it
    // was when the snapshot was taken.
    QVariantMap intoPlace = request.value(QStringLiteral("operationData")).toMap();
    intoPlace.insert(QStringLiteral("restoreLocation"), data());
    // As the restore page asks after "Replace".
    intoPlace.insert(QStringLiteral("existingFileChoice"), QStringLiteral("replace"));
    request.insert(QStringLiteral("operationData"), intoPlace);
    sendOperation(request);
    const QList<Progress> inPlace = readUntil(6, 120000);
    EXPECT_EQ(completionStatus(inPlace), 0);
    EXPECT_EQ(readAll(changed), before);
    EXPECT_EQ(completionStats(inPlace).value(QStringLiteral("fileCountSuccessForEngine")).toInt(), 1);
}

TEST_F(OlderAccount, AScheduledBackupRefreshesTheAccountAndRunsOnlyAfterTheLoginCheckPasses)
{
    const QStringList documents = makeDocuments();
    // Signed in on a name the account service then replaces by its address.
    signInOlder(QStringLiteral("localhost"));
    choosePreferences({{QStringLiteral("SchedulerTickSeconds"), 1}});
    CommandLineWatch watch;
    startDaemon();
    const QString loginOutput = root.filePath(QStringLiteral("var/lib/kavora/SchedulerLoginInfo.plist"));

    // The right password: the dry run through the tunnel passes, the backup
    // runs.
    scheduleNow();
    EXPECT_EQ(completionStatus(readUntil(6, 120000)), 0);
    expectInModule(documents);
    EXPECT_TRUE(readAll(loginOutput).contains("_exit_cleanup(code=0,"));
    // Root reads it to decide the next check: it stays root's, never the
    // profile user's to write.
    EXPECT_EQ(QFileInfo(loginOutput).ownerId(), 0u);
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("-n -vvv -t -z --timeout=60 --port=%1 acc@localhost::").arg(loginPort)));
    // The daily refresh took the servers over from the service.
    const QVariantMap login = loginDetails();
    EXPECT_EQ(login.value(QStringLiteral("serverName")).toString(), server->address());
    EXPECT_EQ(login.value(QStringLiteral("quotaServername")).toString(), QStringLiteral("web.kavora.test"));
    EXPECT_EQ(login.value(QStringLiteral("UserAtServer")).toString(), QStringLiteral("acc@localhost::travine"));
    // So did the account's job of the schedule archive.
    const auto jobs = KavoraScheduleArchive::read(root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist")));
    ASSERT_TRUE(jobs && jobs->size() == 1);
    EXPECT_EQ(jobs->first().serverName(), server->address());
    EXPECT_EQ(jobs->first().quotaServername(), QStringLiteral("web.kavora.test"));
    EXPECT_EQ(jobs->first().userAtServer(), QStringLiteral("acc@localhost::travine"));
    EXPECT_TRUE(readAll(root.filePath(QStringLiteral("var/lib/kavora/stunnel/backup/stunnel.conf")))
                    .contains(QStringLiteral("connect = %1:10900").arg(server->address()).toUtf8()));
    const QByteArray requests = readAll(root.filePath(QStringLiteral("service-requests.jsonl")));
    EXPECT_TRUE(requests.contains("user-details.cgi")) << requests.toStdString();
    EXPECT_TRUE(requests.contains("<matches>")) << requests.toStdString();

    // A wrong one: six failed attempts, every one through the tunnel (a
    // failing check never goes around it, nor turns SSL off), and the job
    // is refused with its reason.
    server->setPassword(QStringLiteral("changed-on-the-server"));
    const QDateTime second = scheduleNow();
    EXPECT_TRUE(waitFor([&] {
        return trace("InteractiveTrace.log").contains(QStringLiteral("Login failed for the account 'acc'"));
    }, 60000));
    EXPECT_EQ(trace("DaemonTrace.log").count(QStringLiteral("--port=65368 acc@")), 0);
    EXPECT_EQ(trace("DaemonTrace.log").count(QStringLiteral("--timeout=60 --port=%1 acc@localhost::").arg(loginPort)), 1 + 6);
    EXPECT_FALSE(preferences().contains(QStringLiteral("SKeyL")));
    EXPECT_TRUE(readAll(loginOutput).contains("_exit_cleanup(code=5,"));
    EXPECT_TRUE(waitFor([&] {
        const auto jobs = KavoraScheduleArchive::read(root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist")));
        return jobs && !jobs->isEmpty() && jobs->last().scheduleTime() == second.addDays(1);
    }));

    expectPasswordNowhere(watch.seen());
}

// Before each scheduled backup the account's status and quota come from the
// web services: a missing quota record is filled from the quota server the
// service names, a nearly full one gets the larger total the service now
// gives (and the backup runs instead of being refused as over quota), and an
// account the service reports cancelled is refused with its reason and
// marked so.
TEST_F(OlderAccount, AScheduledBackupTakesTheQuotaAndTheAccountStatusFromTheServices)
{
    makeDocuments();
    signInOlder();
    const quint16 port = quint16(QUrl(serviceURL).port());
    const QString quotaServer = QStringLiteral("127.0.0.1:%1").arg(port);
    constexpr qint64 kMiB = 1048576;
    restartAccountService({{QStringLiteral("webServer"), quotaServer},
                           {QStringLiteral("quotaBytes"), 2048 * kMiB},
                           {QStringLiteral("usedBytes"), 1024 * kMiB}});
    choosePreferences({{QStringLiteral("SchedulerTickSeconds"), 1}});
    startDaemon();
    const QString recordPath = root.filePath(QStringLiteral("var/lib/kavora/acc/UserDetails.plist"));
    const auto record = [&] { return PropertyList::readFile(recordPath).toMap(); };
    const auto figure = [&](const char *key) {
        return KVStringExtensions::decryptedString(record().value(QLatin1String(key)).toString());
    };

    // No record yet: it is recalculated from the services.
    ASSERT_FALSE(QFile::exists(recordPath));
    scheduleNow();
    EXPECT_EQ(completionStatus(readUntil(6, 120000)), 0);
    EXPECT_EQ(loginDetails().value(QStringLiteral("quotaServername")).toString(), quotaServer);
    // The backup's end then added what it sent to the used figure.
    EXPECT_EQ(figure("TOTALQUOTASIZE").toDouble(), 2048);
    EXPECT_GE(figure("USEDQUOTASIZE").toDouble(), 1024);
    EXPECT_LT(figure("USEDQUOTASIZE").toDouble(), 1025);
    const QByteArray requests = readAll(root.filePath(QStringLiteral("service-requests.jsonl")));
    EXPECT_TRUE(requests.contains("\"path\":\"/cgi-bin/recalculate_mac.cgi\"")) << requests.toStdString();
    EXPECT_FALSE(requests.contains("<does not match>")) << requests.toStdString();

    // The record says the account is over quota; the service now gives more.
    restartAccountService({{QStringLiteral("webServer"), quotaServer},
                           {QStringLiteral("quotaBytes"), 4096 * kMiB},
                           {QStringLiteral("usedBytes"), 1024 * kMiB}});
    writePlist(QStringLiteral("var/lib/kavora/acc/UserDetails.plist"),
               QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), 1000}, {QStringLiteral("USEDQUOTASIZE"), 1020}});
    scheduleNow();
    EXPECT_EQ(completionStatus(readUntil(6, 120000)), 0);
    EXPECT_EQ(figure("TOTALQUOTASIZE").toDouble(), 4096);
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(QStringLiteral("Quota exceeded")));

    // Cancelled on the service: refused with the reason, and marked so
    // for the notices that follow.
    restartAccountService({{QStringLiteral("webServer"), quotaServer}, {QStringLiteral("status"), QStringLiteral("C")}});
    scheduleNow();
    EXPECT_TRUE(waitFor([&] {
        return trace("InteractiveTrace.log").contains(QStringLiteral("Reason: Account 'acc' has been canceled."));
    }, 60000)) << qPrintable(trace("InteractiveTrace.log"));
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/acc/AccountCanceled"))));
    EXPECT_FALSE(readAll(root.filePath(QStringLiteral("service-requests.jsonl"))).contains(kPassword.toUtf8()));
}
