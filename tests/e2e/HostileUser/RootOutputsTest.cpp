// What the root daemon writes for itself (its traces, its records, its work
// files) against a second user of the machine: after alice's backup, bob
// walks the daemon's log and state trees with his own rights and reads
// nothing root wrote there but the settings every user's programs read.
// And hard links where root writes in alice's tree: root never writes
// through one to the file it shares a body with.
#include "RealUsersDaemonFixture.h"

#include <QDir>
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
    EXPECT_EQ(modeOf(QFileInfo(earlier).path()) & 077, 0u);

    // The state tree: only the settings every user's programs read (the
    // port file and the daemon's shared status files) are open to bob, and
    // none of them names alice, her account or her files.
    QStringList shared;
    for (const char *name : {"DaemonPort.plist", "DaemonPreferences.plist", "SchedulerStatus.txt", "SchedulerSettings.plist",
                             "ApplicationStatus.plist", "AppStatus.plist", "RetainDetails.plist", "MachineInfo.plist",
                             "MachineDetails.txt", "SystemIdleState", "MultiplePCState.plist", "CurrentJobs.plist",
                             "DeviceInfo.plist", "acc/UserDetails.plist", "acc/UserInfo.plist", "acc/AccountType.txt",
                             "acc/DeviceInfo.plist", "acc/BackupFailCount.plist", "acc/NotificationDetails.plist"})
        shared << QStringLiteral("var/lib/kavora/") + QLatin1String(name);
    for (const QString &file : readableBy(bob, root.filePath(QStringLiteral("var/lib/kavora")))) {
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
