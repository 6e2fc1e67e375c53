// A user of the machine writes what they like into their own login details,
// and an administrator's mistake or a settings file can hold anything too:
// the root daemon must not let such values reach a program it starts as
// root. A server name with a line break and an "exec" line, or proxy
// credentials with one, are refused before any tunnel starts, with the
// reason in the trace; the tunnel that does start runs without root's
// rights.
#include "CommonSources/Utility/KVStringExtensions.h"
#include "tests/e2e/Support/Listing/OlderAccountListing.h"
#include "tests/e2e/Support/OlderAccountRoad.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every process that runs with the daemon's tunnel configuration while it
// lives, with the real uid it last had (a tunnel starts as root and drops
// its rights once it has read its configuration).
class TunnelWatch
{
public:
    explicit TunnelWatch(const QString &configurationFolder)
        : mFolder(configurationFolder.toUtf8())
        , mThread([this] { watch(); })
    {
    }
    ~TunnelWatch()
    {
        mStop = true;
        mThread.join();
    }
    QHash<QString, uint> seen() const
    {
        QMutexLocker locker(&mLock);
        return mSeen;
    }

    // The processes running now whose command line names the folder.
    static QStringList running(const QByteArray &folder)
    {
        QStringList found;
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs)) {
            QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (command.open(QIODevice::ReadOnly) && command.readAll().contains(folder))
                found.append(pid);
        }
        return found;
    }

private:
    void watch()
    {
        while (!mStop) {
            for (const QString &pid : running(mFolder)) {
                QFile status(QStringLiteral("/proc/%1/status").arg(pid));
                if (!status.open(QIODevice::ReadOnly))
                    continue;
                for (const QByteArray &line : status.readAll().split('\n')) {
                    if (!line.startsWith("Uid:"))
                        continue;
                    QMutexLocker locker(&mLock);
                    mSeen.insert(pid, line.mid(4).simplified().split(' ').value(0).toUInt());
                }
            }
            std::this_thread::yield();
        }
    }

    const QByteArray mFolder;
    mutable QMutex mLock;
    QHash<QString, uint> mSeen;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

class HostileUser : public OlderAccountRoad
{
protected:
    void SetUp() override
    {
        OlderAccountRoad::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        addFile(QStringLiteral("Docs/a.txt"), "some words", 1600000000);
        addFile(QStringLiteral("Docs/b.txt"), "more words", 1600000100);
        signInOlder();
    }

    QString tunnelFolder() const { return root.filePath(QStringLiteral("var/lib/kavora/stunnel")); }
    // What an "exec" line that root ran would leave.
    QString proof() const { return root.filePath(QStringLiteral("ran-as-root")); }
    QString execLines() const
    {
        return QStringLiteral("\n[pwn]\naccept = 127.0.0.1:0\nexec = /usr/bin/touch\nexecArgs = touch %1\n").arg(proof());
    }

    // The user's own login details, changed as that user could.
    void setLoginValue(const QString &key, const QString &value)
    {
        QVariantMap details = loginDetails();
        details.insert(key, value);
        ASSERT_TRUE(PropertyList::writeFile(loginDetailsPath(), details));
        ASSERT_EQ(::chown(QFile::encodeName(loginDetailsPath()).constData(), kAliceUid, kAliceUid), 0);
    }

    void expectRefusedWithoutATunnel(const TunnelWatch &watch, const QString &reason)
    {
        EXPECT_NE(backUpOlder(), 0) << "the backup must fail";
        const QString interactive = trace("InteractiveTrace.log");
        EXPECT_TRUE(interactive.contains(QStringLiteral("The tunnel was not started and the operation is refused: ") + reason))
            << qPrintable(interactive);
        EXPECT_FALSE(interactive.contains(QStringLiteral("stunnel started for")));
        EXPECT_TRUE(watch.seen().isEmpty()) << "a tunnel ran";
        EXPECT_FALSE(QFile::exists(tunnelFolder() + QStringLiteral("/backup/stunnel.conf")));
        EXPECT_FALSE(QFile::exists(proof()));
        // The refused operation's own log may follow it; nothing of the set.
        const QStringList sent = server->moduleFolder().isEmpty()
                                     ? QStringList()
                                     : QDir(server->moduleFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        EXPECT_TRUE(sent.isEmpty() || sent == QStringList{QStringLiteral("backup_restore_logs_do_not_delete")})
            << "nothing of the set may be sent: " << sent.join(QLatin1Char(' ')).toStdString();
    }

    // Both files of her login details, the account's and the last sign-in's.
    void setBothLoginValues(const QString &key, const QString &value)
    {
        setLoginValue(key, value);
        const QString last = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
        QVariantMap lastSignIn = PropertyList::readFile(last).toMap();
        ASSERT_FALSE(lastSignIn.isEmpty());
        lastSignIn.insert(key, value);
        ASSERT_TRUE(PropertyList::writeFile(last, lastSignIn));
        ASSERT_EQ(::chown(QFile::encodeName(last).constData(), kAliceUid, kAliceUid), 0);
    }

    // Her login details, both files of them, hold the value; the account
    // deduplicates, so root downloads its mirror with the tool at start.
    void expectNoMirrorDownloadTool(const QString &key, const QString &value, const QString &reason)
    {
        signIn();
        makeAccountDeduplicating();
        setBothLoginValues(key, value);
        startDaemon();

        const QLatin1String failed("KVServerDatabaseDownlaoder : sever database download failed:");
        ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(failed); }, 60000))
            << trace("DaemonTrace.log").right(3000).toStdString();
        stopDaemon();
        const QString lines = trace("DaemonTrace.log");
        EXPECT_TRUE(lines.contains(failed + QLatin1String("The storage tool is not run: ") + reason)) << lines.toStdString();
        for (const char *toolSaid : {"kvstova error", "travine client error"})
            EXPECT_FALSE(lines.contains(QLatin1String(toolSaid))) << "the tool ran: " << lines.toStdString();
    }
};

} // namespace

TEST_F(HostileUser, ACraftedServerNameIsRefusedBeforeAnyTunnelStarts)
{
    setLoginValue(QStringLiteral("serverName"), server->address() + execLines());
    TunnelWatch watch(tunnelFolder());
    startDaemon();
    expectRefusedWithoutATunnel(watch, QStringLiteral("the server name of the login details is not a host name or address"));

    // A user name that would be an option of the client is refused as well.
    setLoginValue(QStringLiteral("serverName"), server->address());
    setLoginValue(QStringLiteral("Username"), QStringLiteral("-e touch"));
    expectRefusedWithoutATunnel(watch, QStringLiteral("the account name of the login details is not a valid account name"));
}

// A storage-tool account: the names and servers go into the tool's argument
// file, one argument a line, which a line break would add to.
TEST_F(HostileUser, ACraftedServerNameOfAStorageAccountIsRefusedBeforeAnyToolStarts)
{
    signIn();
    setLoginValue(QStringLiteral("serverName"), QStringLiteral("storage.kavora.test\n--rsh=touch ") + proof());
    startDaemon();
    EXPECT_NE(backUp(), 0) << "the backup must fail";
    const QString interactive = trace("InteractiveTrace.log");
    EXPECT_TRUE(interactive.contains(
        QStringLiteral("The operation is refused: the server name of the login details is not a host name or address")))
        << qPrintable(interactive);
    EXPECT_FALSE(QFile::exists(operationFolder(QStringLiteral("Backup")) + QStringLiteral("ArgData_0.txt")));
    EXPECT_FALSE(QFile::exists(proof()));
}

// The port of her last login details goes into the engines' "--port=" the
// same way: one with a line break and another option refuses the backup
// with the servers' trace. Before, the run went on with it.
TEST_F(HostileUser, ACraftedServerPortOfAStorageAccountIsRefusedBeforeAnyToolStarts)
{
    signIn();
    setBothLoginValues(QStringLiteral("stovasrvrport"), QStringLiteral("443\n--rsh=touch ") + proof());
    startDaemon();
    EXPECT_NE(backUp(), 0) << "the backup must fail";
    const QString interactive = trace("InteractiveTrace.log");
    EXPECT_TRUE(interactive.contains(QStringLiteral("The operation is refused: the server port of the login details is not a port")))
        << qPrintable(interactive);
    EXPECT_FALSE(QFile::exists(operationFolder(QStringLiteral("Backup")) + QStringLiteral("ArgData_0.txt")));
    EXPECT_FALSE(QFile::exists(proof()));
}

// The backup refused for the server of her file still ends with its own
// log, and that log's upload puts the same server into the tool's remote
// argument ("user@server::home/..."), with root's copy of the key. It runs
// no tool either. Before, the tool ran with it.
TEST_F(HostileUser, ARefusedBackupsOwnLogIsNotUploadedToItsCraftedServer)
{
    signIn();
    setLoginValue(QStringLiteral("serverName"), QStringLiteral("storage.kavora.test::travine/.."));
    startDaemon();
    EXPECT_NE(backUp(), 0) << "the backup must fail";
    const QLatin1String notRun("The storage tool is not run: the server name of the login details is not a host name or address");
    EXPECT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains(notRun); }, 30000))
        << trace("InteractiveTrace.log").right(3000).toStdString();
    stopDaemon();
    const QString lines = trace("DaemonTrace.log") + trace("InteractiveTrace.log");
    EXPECT_TRUE(lines.contains(QStringLiteral("The operation is refused: the server name of the login details is not a host name "
                                              "or address")))
        << lines.toStdString();
    for (const char *toolSaid : {"kvstova error", "kvstova: "})
        EXPECT_FALSE(lines.contains(QLatin1String(toolSaid))) << "a tool ran: " << lines.toStdString();
}

// The refused backup's own log upload takes her port as well, in "--port=":
// it runs no tool either. Before, the upload went ahead with it and failed
// without a reason ("Session log upload failed for user: acc: ").
TEST_F(HostileUser, ABackupRefusedForItsPortUploadsNoLogWithIt)
{
    signIn();
    setBothLoginValues(QStringLiteral("stovasrvrport"), QStringLiteral("443\n--rsh=touch ") + proof());
    startDaemon();
    EXPECT_NE(backUp(), 0) << "the backup must fail";
    const QLatin1String notRun("The storage tool is not run: the server port of the login details is not a port");
    EXPECT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains(notRun); }, 30000))
        << trace("InteractiveTrace.log").right(3000).toStdString();
    stopDaemon();
    const QString lines = trace("DaemonTrace.log") + trace("InteractiveTrace.log");
    for (const char *toolSaid : {"kvstova error", "kvstova: "})
        EXPECT_FALSE(lines.contains(QLatin1String(toolSaid))) << "a tool ran: " << lines.toStdString();
    EXPECT_FALSE(QFile::exists(proof()));
}

// A deduplicating storage-tool account: root downloads its mirror at start
// with the tool, whose remote argument ("user@server::home/") takes the
// server of her login details, both files of them. A server that is no host
// name (here one that names another module) runs no tool; the download
// fails with the reason. Before, the tool ran with it.
TEST_F(HostileUser, ACraftedServerNameRunsNoToolForTheAccountsMirrorDownload)
{
    expectNoMirrorDownloadTool(QStringLiteral("serverName"), QStringLiteral("storage.kavora.test::travine/.."),
                               QStringLiteral("the server name of the login details is not a host name or address"));
}

// The same download's "--port=" takes the port of her last login details. A
// value that is no port (here one with a line break and another option)
// runs no tool either; before, the tool ran with it.
TEST_F(HostileUser, ACraftedServerPortRunsNoToolForTheAccountsMirrorDownload)
{
    expectNoMirrorDownloadTool(QStringLiteral("stovasrvrport"), QStringLiteral("443\n--rsh=touch ") + proof(),
                               QStringLiteral("the server port of the login details is not a port"));
    EXPECT_FALSE(QFile::exists(proof()));
}

TEST_F(HostileUser, CraftedProxyCredentialsAreRefusedBeforeAnyTunnelStarts)
{
    TunnelWatch watch(tunnelFolder());
    startDaemon();
    const struct
    {
        const char *name;
        QString userName;
        QString password;
        QString reason;
    } cases[] = {
        {"user name", QStringLiteral("pat") + execLines(), QStringLiteral("pw"),
         QStringLiteral("the proxy user name is empty or holds control characters")},
        {"password", QStringLiteral("pat"), QStringLiteral("pw") + execLines(),
         QStringLiteral("the proxy password is empty or holds control characters")},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        writePlist(QStringLiteral("var/lib/kavora/ProxySetting.plist"),
                   QVariantMap{{QStringLiteral("ProxyEnable"), 1},
                               {QStringLiteral("ProxyAddress"), QStringLiteral("127.0.0.1")},
                               {QStringLiteral("ProxyPort"), QStringLiteral("3128")},
                               {QStringLiteral("ProxyAuthEnable"), 1},
                               {QStringLiteral("ProxyUserName"), entry.userName},
                               {QStringLiteral("ProxyPassword"), KVStringExtensions::encryptedString(entry.password)}});
        expectRefusedWithoutATunnel(watch, entry.reason);
    }
}

TEST_F(HostileUser, TheTunnelTheDaemonStartsRunsWithoutRootsRights)
{
    TunnelWatch watch(tunnelFolder());
    startDaemon();
    ASSERT_EQ(backUpOlder(), 0);
    EXPECT_TRUE(trace("InteractiveTrace.log")
                    .contains(QStringLiteral("stunnel started for %1 on port %2").arg(server->address()).arg(backupPort)));
    const QHash<QString, uint> tunnels = watch.seen();
    ASSERT_FALSE(tunnels.isEmpty()) << "no tunnel was seen";
    for (auto tunnel = tunnels.begin(); tunnel != tunnels.end(); ++tunnel)
        EXPECT_NE(tunnel.value(), 0u) << "the tunnel " << tunnel.key().toStdString() << " ran as root";
}

// The classic driver walks the user's set and starts the client as root's
// child: links the user planted in the set lead nowhere the user could not
// read, and a crafted server name stops the run before any tunnel or engine.
TEST_F(HostileUser, TheClassicDriverFollowsNoPlantedLinkAndRefusesACraftedServer)
{
    const QString secretFolder = root.filePath(QStringLiteral("root-only"));
    ASSERT_TRUE(QDir().mkpath(secretFolder));
    ASSERT_EQ(::chmod(QFile::encodeName(secretFolder).constData(), 0700), 0);
    const QString secret = root.writeFile(QStringLiteral("root-only/secret.txt"), "root's own secret words");
    ASSERT_TRUE(QFile::link(secret, data() + QStringLiteral("/Docs/secret link.txt")));
    ASSERT_TRUE(QFile::link(secretFolder, data() + QStringLiteral("/Docs/folder link")));
    // A link the user left in the work folder of the last run (the user's,
    // as that run handed it over), which the next run empties.
    const QString work = root.filePath(QStringLiteral("var/lib/kavora/acc/Classic"));
    ASSERT_TRUE(QDir().mkpath(work));
    ASSERT_TRUE(QFile::link(secretFolder, work + QStringLiteral("/planted")));
    ASSERT_EQ(::chown(QFile::encodeName(work).constData(), kAliceUid, kAliceUid), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(work + QStringLiteral("/planted")).constData(), kAliceUid, kAliceUid), 0);
    startDaemon();

    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    const QString end = waitForClassicEnd(1);
    EXPECT_TRUE(end.startsWith(QLatin1String("Backup completed successfully (files backed up 2, in sync 0, failed 0, total 2)")))
        << end.toStdString();
    for (QDirIterator it(server->moduleFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        EXPECT_FALSE(readAll(file).contains("root's own secret")) << file.toStdString();
    }
    EXPECT_TRUE(QFile::exists(secret)) << "emptying the work folder went through the link";
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/planted")));
    // The account's listing learns of the files sent, as root writes it:
    // none of the links, and in journals of root's own.
    const QString listing = root.filePath(QStringLiteral("var/lib/kavora/LDB/acc"));
    ASSERT_TRUE(waitFor([&] { return OlderAccountListing::listedPaths(listing).size() >= 2; }, 30000))
        << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_TRUE(OlderAccountListing::listedPaths(listing).filter(QStringLiteral("link")).isEmpty())
        << OlderAccountListing::listedPaths(listing).join(QLatin1Char('\n')).toStdString();
    for (const QFileInfo &journal : QDir(listing).entryInfoList(QDir::Files)) {
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(journal.filePath()).constData(), &status), 0);
        EXPECT_EQ(status.st_uid, 0u) << journal.fileName().toStdString();
        EXPECT_EQ(status.st_mode & S_IWOTH, 0u) << journal.fileName().toStdString();
    }

    // The first run's tunnel may still be on its way out after the end.
    ASSERT_TRUE(waitFor([&] { return TunnelWatch::running(tunnelFolder().toUtf8()).isEmpty(); }));
    TunnelWatch watch(tunnelFolder());
    setLoginValue(QStringLiteral("serverName"), server->address() + execLines());
    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    EXPECT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log")
            .contains(QLatin1String("Classic backup: the backup is refused: the server name of the login details is not a host name or address"));
    }));
    EXPECT_TRUE(watch.seen().isEmpty()) << "a tunnel ran";
    EXPECT_FALSE(QFile::exists(proof()));
}

// A run the daemon's end cut short leaves its work folder, which belongs to
// the engines' user; the next start removes it. Links the user put there,
// to a folder and to a file root alone may touch, go themselves: nothing
// they name is emptied or removed.
TEST_F(HostileUser, TheStartUpRemovesALeftClassicWorkFolderAndNothingItsLinksName)
{
    const QString secretFolder = root.filePath(QStringLiteral("root-only"));
    ASSERT_TRUE(QDir().mkpath(secretFolder + QStringLiteral("/inner")));
    ASSERT_EQ(::chmod(QFile::encodeName(secretFolder).constData(), 0700), 0);
    const QString secret = root.writeFile(QStringLiteral("root-only/inner/secret.txt"), "root's own secret words");
    const QString work = root.filePath(QStringLiteral("var/lib/kavora/acc/Classic"));
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/deeper")));
    root.writeFile(QStringLiteral("var/lib/kavora/acc/Classic/BackupSet_0.txt"), "/home/alice/Data/a.txt\n");
    root.writeFile(QStringLiteral("var/lib/kavora/acc/Classic/deeper/OutData_1_BackupSet_0.txt"), "lines");
    ASSERT_TRUE(QFile::link(secretFolder, work + QStringLiteral("/folder link")));
    ASSERT_TRUE(QFile::link(secret, work + QStringLiteral("/deeper/file link")));
    for (const QString &path : {work, work + QStringLiteral("/deeper"), work + QStringLiteral("/BackupSet_0.txt"),
                                work + QStringLiteral("/deeper/OutData_1_BackupSet_0.txt"), work + QStringLiteral("/folder link"),
                                work + QStringLiteral("/deeper/file link")})
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), kAliceUid, kAliceUid), 0) << path.toStdString();
    startDaemon();

    EXPECT_FALSE(QFileInfo::exists(work)) << "the work folder stayed";
    EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("var/lib/kavora/acc"))));
    EXPECT_EQ(readAll(secret), "root's own secret words");
    EXPECT_TRUE(QFileInfo(secretFolder + QStringLiteral("/inner")).isDir());
}
