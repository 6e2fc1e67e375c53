// What the root daemon writes for itself (its traces, its records, its work
// files) against a second user of the machine: after alice's backup, bob
// walks the daemon's log and state trees with his own rights and reads
// nothing root wrote there but the settings every user's programs read.
// And hard links where root writes in alice's tree: root never writes
// through one to the file it shares a body with.
#include "tests/e2e/Support/RealUsersDaemonFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class HostileUser : public RealUsersDaemonFixture
{
protected:
    // The regular files below the folder that the user can open for
    // reading, found by the kernel's own check (find as that user).
    QStringList readableBy(const LinuxUser &user, const QString &folder) const
    {
        QProcess find;
        runAsUser(find, user);
        find.start(QStringLiteral("/usr/bin/find"), {folder, QStringLiteral("-type"), QStringLiteral("f"),
                                                     QStringLiteral("-readable")});
        EXPECT_TRUE(find.waitForFinished(60000));
        QStringList files;
        for (const QByteArray &line : find.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                files << QDir(root.path()).relativeFilePath(QFile::decodeName(line));
        return files;
    }
    static mode_t modeOf(const QString &path)
    {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
    }
};

} // namespace

// An earlier version's traces (0644 in a 0755 folder) are closed at the
// start; the traces of alice's backup are made closed. bob reads none of
// them, and of the state tree only the settings every program reads, in
// which nothing names alice.
TEST_F(HostileUser, RootsTracesAndRecordsAreClosedToASecondUser)
{
    const QString logs = root.filePath(QStringLiteral("var/log/kavora"));
    const QString earlier = root.writeFile(QStringLiteral("var/log/kavora/Earlier/OldTrace.log"),
                                           "Backup of /home/alice/Data/private.txt for acc\n");
    for (const QString &folder : {logs, QFileInfo(earlier).path()})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(earlier).constData(), 0644), 0);
    ASSERT_TRUE(readableBy(bob, logs).contains(QStringLiteral("var/log/kavora/Earlier/OldTrace.log")))
        << "the walk reads what bob may read";
    addFile(QStringLiteral("Docs/private.txt"), "alice's own", 0, 0600);
    signIn();
    handOverToAlice(root.path());

    backUpToTheEnd();

    ASSERT_TRUE(trace("OperationTrace.log").contains(QLatin1String("private.txt"))
                || trace("DaemonTrace.log").contains(QLatin1String("acc")))
        << "the traces name alice's backup";
    EXPECT_EQ(readableBy(bob, logs), QStringList()) << "bob reads root's traces";
    EXPECT_EQ(modeOf(logs) & 027, 0u) << "the log folder is root's alone";
    for (const char *name : {"DaemonTrace.log", "OperationTrace.log", "Earlier/OldTrace.log"}) {
        const QString path = logs + QLatin1Char('/') + QLatin1String(name);
        if (QFileInfo::exists(path))
            EXPECT_EQ(modeOf(path) & 077, 0u) << name;
    }
    EXPECT_EQ(modeOf(QFileInfo(earlier).path()) & 066, 0u) << "others may not list root's folders";

    // The state tree: only the settings every user's programs read (the
    // port file and the daemon's shared status files) are open to bob, and
    // none of them names alice, her account or her files.
    QStringList shared;
    // The schedule archive and the running-jobs list name every profile's
    // jobs: bob reads neither (OwnRecordsTest.cpp).
    for (const char *name : {"DaemonPort.plist", "DaemonPreferences.plist", "SchedulerStatus.txt",
                             "ApplicationStatus.plist", "AppStatus.plist", "RetainDetails.plist", "MachineInfo.plist",
                             "MachineDetails.txt", "SystemIdleState", "MultiplePCState.plist",
                             "DeviceInfo.plist", "acc/UserDetails.plist", "acc/UserInfo.plist", "acc/AccountType.txt",
                             "acc/DeviceInfo.plist", "acc/BackupFailCount.plist", "acc/NotificationDetails.plist"})
        shared << QStringLiteral("var/lib/kavora/") + QLatin1String(name);
    // The console user's home, as public as the user database makes it.
    const QString consoleHome = QStringLiteral("var/lib/kavora/userhomePath.txt");
    // The programs that read them still can.
    const QStringList alices = readableBy(alice, root.filePath(QStringLiteral("var/lib/kavora")));
    for (const QString &file : QStringList{consoleHome, QStringLiteral("var/lib/kavora/DaemonPreferences.plist")})
        if (QFileInfo::exists(root.filePath(file)))
            EXPECT_TRUE(alices.contains(file)) << "alice's programs cannot read " << file.toStdString();
    for (const QString &file : readableBy(bob, root.filePath(QStringLiteral("var/lib/kavora")))) {
        if (file == consoleHome)
            continue;
        EXPECT_TRUE(shared.contains(file)) << "bob reads root's " << file.toStdString();
        const QByteArray content = readAll(root.filePath(file));
        for (const char *foreign : {"alice", "private.txt", "/home/"})
            EXPECT_FALSE(content.contains(foreign)) << file.toStdString() << " names " << foreign;
    }
}

// Root appends its session lines to the files of alice's log folder. Where
// each of them was, alice leaves a hard link to a file of root's (which she
// could do where the kernel's protected_hardlinks is off; the test makes
// the link itself, as root, so it holds on any machine). The second backup
// writes none of root's file, nor changes its mode or owner.
TEST_F(HostileUser, HardLinksInTheUsersLogFolderLeadRootNowhere)
{
    addFile(QStringLiteral("Docs/one.txt"), "one");
    signIn();
    handOverToAlice(root.path());
    backUpToTheEnd();
    const QStringList written = profileLogFiles();
    ASSERT_FALSE(written.isEmpty()) << "the backup wrote alice's logs";

    const QString secret = root.writeFile(QStringLiteral("secrets/root-only"), "root's own\n");
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(secret).path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    for (const QString &file : written) {
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(file).constData()), 0)
            << file.toStdString();
    }
    const auto before = snapshot(QFileInfo(secret).path());

    addFile(QStringLiteral("Docs/two.txt"), "two");
    handOverToAlice(root.path());
    backUpToTheEnd();

    EXPECT_TRUE(snapshot(QFileInfo(secret).path()) == before) << readAll(secret).toStdString();
    EXPECT_EQ(readAll(secret), QByteArray("root's own\n"));
}

// While alice's backup runs, she swaps her log folder for a link to a
// folder of root's. Root writes the run's session log when the run ends:
// it never writes through the link, and root's folder stays as it was.
TEST_F(HostileUser, ALogFolderSwappedForALinkDuringABackupLeadsRootNowhere)
{
    const QString rootsFolder = root.filePath(QStringLiteral("secrets/folder"));
    root.writeFile(QStringLiteral("secrets/folder/kept"), "root's own\n");
    for (const QString &path : {QFileInfo(rootsFolder).path(), rootsFolder})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    const auto before = snapshot(rootsFolder);
    slowTransfers(100000, 10);
    for (int i = 0; i < 8; ++i)
        addFile(QStringLiteral("Docs/part%1.txt").arg(i), QByteArray(20000, char('a' + i)));
    signIn();
    handOverToAlice(root.path());
    const QString logs = home() + QStringLiteral("/.local/state/kavora/logs");
    startDaemon();
    sendOperation(backupRequest());
    ASSERT_FALSE(readUntil(1).isEmpty()) << "the backup runs";
    ASSERT_TRUE(QFileInfo(logs).isDir());

    ASSERT_TRUE(QDir().rename(logs, logs + QStringLiteral(".moved")));
    ASSERT_TRUE(QFile::link(rootsFolder, logs));
    ASSERT_EQ(::lchown(QFile::encodeName(logs).constData(), alice.uid, alice.gid), 0);
    EXPECT_GE(completionStatus(readUntil(6, 90000)), 0) << "the backup ended with a report";
    stopDaemon();

    EXPECT_TRUE(QFileInfo(logs).isSymLink());
    EXPECT_TRUE(snapshot(rootsFolder) == before) << "root wrote through alice's link";
}

// While a restore into alice's folder runs, she swaps that folder for a link
// to a folder of root's holding files of the restored names. Nothing of
// root's is written, handed to her or changed in mode through the link.
TEST_F(HostileUser, ARestoreFolderSwappedForALinkDuringTheRestoreLeadsRootNowhere)
{
    for (int i = 0; i < 8; ++i)
        addFile(QStringLiteral("Docs/part%1.txt").arg(i), QByteArray(20000, char('a' + i)));
    signIn();
    handOverToAlice(root.path());
    backUpToTheEnd();
    const QString base = storage() + QStringLiteral("/acc/home");
    QString stored;
    for (QDirIterator files(base, {QStringLiteral("part0.txt")}, QDir::Files, QDirIterator::Subdirectories); files.hasNext();)
        stored = QFileInfo(files.next()).path().mid(base.size());
    ASSERT_FALSE(stored.isEmpty()) << "the backup stored the folder";

    const QString rootsFolder = root.filePath(QStringLiteral("secrets/folder"));
    for (const char *name : {"part0.txt", "Docs/part0.txt", "Docs/part1.txt"}) {
        const QString file = root.writeFile(QStringLiteral("secrets/folder/") + QLatin1String(name), "root's own\n");
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    }
    const auto before = snapshot(rootsFolder);

    slowTransfers(100000, 10);
    startDaemon();
    const QString into = home() + QStringLiteral("/Restored");
    ASSERT_TRUE(QDir().mkpath(into));
    ASSERT_EQ(::chown(QFile::encodeName(into).constData(), alice.uid, alice.gid), 0);
    sendOperation(restoreRequest(2, {{QStringLiteral("restoreLocation"), into},
                                     {QStringLiteral("restoreSetSize"),
                                      QVariantList{QVariantMap{{QStringLiteral("FileName"), stored},
                                                               {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}}));
    ASSERT_FALSE(readUntil(1).isEmpty()) << "the restore runs";
    // The swap comes between the restore's files (the rest of them go
    // through the link, or fail).
    ASSERT_TRUE(QDir().rename(into, into + QStringLiteral(".moved")));
    ASSERT_TRUE(QFile::link(rootsFolder, into));
    ASSERT_EQ(::lchown(QFile::encodeName(into).constData(), alice.uid, alice.gid), 0);
    EXPECT_GE(completionStatus(readUntil(6, 90000)), 0) << "the restore ended with a report";
    jobRecordGone();
    stopDaemon();

    const auto after = snapshot(rootsFolder);
    EXPECT_EQ(after.size(), before.size()) << "a file was made in root's folder";
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_TRUE(after.contains(it.key()) && after.value(it.key()) == it.value())
            << "changed through the link: " << it.key().toStdString();
}
