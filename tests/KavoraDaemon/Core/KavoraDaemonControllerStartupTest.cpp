/*
 * Runs the start-up and clean-up calls of a KavoraDaemonController and checks what they leave on
 * disk, among child processes and in the idle flag. The Startup fixture prepares a temporary root
 * with one user, alice, names her as the console user and loads the controller's file paths before
 * a test body runs. The tests then mostly follow one path: seed a log, plist or folder whose place
 * is looked up by key, make the controller call, and read the result back. Where a limit is
 * tested, the sizes lie exactly on it or one byte above.
 */
#include "Platform/ChildProcess.h"
#include "tests/KavoraDaemon/Core/CoreTestSupport.h"
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "Platform/PowerEvents.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace {

// gtest builds a new fixture for each test, so a controller, its profile list and its idle flag do
// not carry over from one test to the next.
class Startup : public ::testing::Test
{
protected:
    Startup() : console("KAVORA_CONSOLE_USER", "alice")
    {
        // This runs after the controller member is constructed but before its paths are loaded.
        // The entry is name, uid and home; the home is written without the root, and the tests
        // find it again at home/alice below the root.
        writeUsers(root, {QStringLiteral("alice:1000:/home/alice")});
        controller.loadAppFilePath();
    }

    // Members are built in this order and destroyed in reverse: the controller is constructed with
    // the root and the console user already set, and is gone before either is taken back.
    TempRoot root;
    ScopedEnvironment console;
    KavoraDaemonController controller;
};

QString logPath(const char *key)
{
    return TRLocalizedString(QLatin1String(key));
}

} // namespace

TEST_F(Startup, RetainSettingsAreWrittenOnceWithBothSwitchesOff)
{
    const QString path = logPath("RetainDetailsFile");
    // With no file there yet, the call writes both switches as the text "0".
    controller.writeReatinOperationFile();
    const QVariantMap written = PropertyList::readFile(path).toMap();
    EXPECT_EQ(written.value(QStringLiteral("ShouldRetainLogs")).toString(), QStringLiteral("0"));
    EXPECT_EQ(written.value(QStringLiteral("ShouldRetainCoreOperationFiles")).toString(), QStringLiteral("0"));
    // Masking with the two write bits and comparing with empty permissions fails if either group
    // or others may write.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());

    // A file that already exists must survive the call: the "1" put here would come back as "0" if
    // the defaults were written again.
    writePlist(path, QVariantMap{{QStringLiteral("ShouldRetainLogs"), QStringLiteral("1")}});
    controller.writeReatinOperationFile();
    EXPECT_EQ(PropertyList::readFile(path).toMap().value(QStringLiteral("ShouldRetainLogs")).toString(), QStringLiteral("1"));
}

TEST_F(Startup, LargeLogsAreCutToTheirLastPart)
{
    // One byte above 512000, with the last 51200 bytes set to z. The a's fill the first 460801
    // bytes, so one of them left in the result would show a cut at the wrong place.
    QByteArray big(512001, 'a');
    big.replace(big.size() - 51200, 51200, QByteArray(51200, 'z'));
    writeText(logPath("InteractiveSessionLog"), big);
    // Exactly 512000 bytes is still within the limit, so this log keeps its full size.
    writeText(logPath("OperationTraceFilePath"), QByteArray(512000, 'b'));
    controller.truncateSessionLogs();
    EXPECT_EQ(readAll(logPath("InteractiveSessionLog")), QByteArray(51200, 'z'));
    EXPECT_EQ(QFileInfo(logPath("OperationTraceFilePath")).size(), 512000);
}

TEST_F(Startup, LargeTracesAreDeletedByTheirOwnLimit)
{
    // One row is a log key, the size written to it and whether the file must still exist
    // afterwards. MonitorTraceFilePath and DaemonTraceFilePath have the same 102401 bytes but
    // different outcomes, so the limit depends on the key; 204800 bytes are kept for
    // RemoteTraceFile, while 204801 are too many for three other logs.
    struct Case
    {
        const char *key;
        qint64 size;
        bool kept;
    } cases[] = {
        {"MonitorTraceFilePath", 102401, false},   {"DaemonTraceFilePath", 102401, true},
        {"DeduplicationTraceFilePath", 204801, false}, {"RemoteTraceFile", 204800, true},
        {"ScheduledBackupLog", 204801, false},      {"AppInterfaceTraceFilePath", 204801, false},
        {"ScheduleTraceFilePath", 300000, false},
    };
    for (const Case &c : cases)
        writeText(logPath(c.key), QByteArray(c.size, 'x'));
    // All seven files are in place before this single call, so one clean-up has to apply the
    // different limits side by side.
    controller.cleanupLogFiles();
    for (const Case &c : cases)
        EXPECT_EQ(QFileInfo::exists(logPath(c.key)), c.kept) << c.key;
    // The clean-up reports into the daemon trace, which is why that file has to outlive it. The
    // logged name is ScheduleBackupLog, while the lookup key is ScheduledBackupLog; the two
    // spellings are not interchangeable.
    EXPECT_TRUE(logText("DaemonTraceFilePath").contains(QLatin1String("Removing ScheduleBackupLog")));
}

TEST_F(Startup, RetainedLogsAreLeftWhole)
{
    writePlist(logPath("RetainDetailsFile"), QVariantMap{{QStringLiteral("ShouldRetainLogs"), QStringLiteral("1")}});
    // 600000 bytes is far above the 102401 at which the same trace is deleted when logs are not
    // retained, so its survival comes from the setting.
    writeText(logPath("MonitorTraceFilePath"), QByteArray(600000, 'x'));
    controller.truncateSessionLogs();
    controller.cleanupLogFiles();
    EXPECT_EQ(QFileInfo(logPath("MonitorTraceFilePath")).size(), 600000);
}

// Each folder once, on one line of its own even when its name holds a line
// break; the list is then empty, so a second call adds nothing.
TEST_F(Startup, PermissionDeniedFoldersAreLoggedOnceEach)
{
    writeText(logPath("ScheduledBackupLog"), QByteArray()); // the daemon's log folder
    // Nothing has been added yet, so this call must not write a denial line.
    controller.writePermissionDeniedFoldersToLog();
    EXPECT_FALSE(logText("ScheduledBackupLog").contains(QLatin1String("Permission denied")));
    controller.addPermissionDeniedFolders({QStringLiteral("/home/alice/closed"), QStringLiteral("/home/alice/a\nError: forged")});
    controller.writePermissionDeniedFoldersToLog();
    // The same lines go to both logs, and each must hold them once.
    for (const char *key : {"ScheduledBackupLog", "DaemonTraceFilePath"}) {
        const QString text = logText(key);
        EXPECT_EQ(text.count(QLatin1String("Error: /home/alice/closed Reason: Permission denied")), 1) << key;
        // The doubled backslash in this literal stands for a backslash and the letter n in the
        // log: the line break in the folder name is written as two visible characters, which keeps
        // the entry on one line.
        EXPECT_EQ(text.count(QLatin1String("Error: /home/alice/a\\nError: forged Reason: Permission denied")), 1) << key;
        EXPECT_EQ(text.count(QLatin1String("Reason: Permission denied")), 2) << key;
        EXPECT_FALSE(text.contains(QLatin1String("\nError: forged"))) << key;
    }
}

TEST_F(Startup, ProfilesAreTheLoginUsersWithAHome)
{
    // Beside alice stand four users who must be left out: an underscore name with a home under
    // /srv, a user with an empty home, the name daemon, and a uid of 999 where alice has 1000.
    writeUsers(root, {QStringLiteral("alice:1000:/home/alice"), QStringLiteral("_service:1001:/srv/service"),
                      QStringLiteral("nohome:1002:"), QStringLiteral("daemon:1003:/home/daemon"),
                      QStringLiteral("sysuser:999:/home/sysuser")});
    controller.getMacUsers();
    const QHash<QString, QString> profiles = controller.homeDirProfile();
    EXPECT_EQ(profiles.size(), 1);
    // The hash leads from the home directory, with the temporary root in front, to the user name,
    // not the other way round.
    EXPECT_EQ(profiles.value(root.filePath(QStringLiteral("home/alice"))), QStringLiteral("alice"));
}

TEST_F(Startup, GroupCallInformationOfEveryProfileIsRemoved)
{
    // Fills the list of profiles first; the removal below works on the profiles found here.
    controller.getMacUsers();
    const QString home = root.filePath(QStringLiteral("home/alice"));
    const QString info = TRLocalizedPath(QStringLiteral("UserGroupCallInfo"), {home, QStringLiteral("acc")});
    writeText(info, "x");
    // The Username in this file supplies the account part of the path: "acc" leads to the
    // information file written just above.
    writePlist(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home}),
               QVariantMap{{QStringLiteral("Username"), QStringLiteral("acc")}});
    controller.deleteAPICallInfoFile();
    EXPECT_FALSE(QFileInfo::exists(info));

    // A name that would leave the profile's folder is not used as a path.
    const QString outside = TRLocalizedPath(QStringLiteral("UserGroupCallInfo"), {home, QStringLiteral("..")});
    writeText(outside, "x");
    writePlist(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home}),
               QVariantMap{{QStringLiteral("Username"), QStringLiteral("..")}});
    controller.deleteAPICallInfoFile();
    EXPECT_TRUE(QFileInfo::exists(outside));
}

// The account comes from her last sign-in, a file of hers: the work folders
// are cleared for an account her Linux user signed in to here, and left to
// another user's account that she names.
TEST_F(Startup, ThumbnailWorkFoldersOfTheSignedInAccountAreCleared)
{
    // 1000 is alice's uid in the fixture's user list, and an empty return value means the sign-in
    // was recorded. Without this record "acc" would stand where "bobacc" does below, and its
    // folders would stay.
    ASSERT_EQ(KVChannelAccounts::record(1000, QStringLiteral("acc")), QString());
    // Each row is an account and the entries that must be left in its thumbnail folder. "acc"
    // loses both Thumbs_ entries, a folder and a file, and keeps keep.txt; "bobacc" was not
    // recorded for alice and keeps all three.
    const struct
    {
        const char *account;
        QStringList left;
    } cases[] = {{"acc", {QStringLiteral("keep.txt")}},
                 {"bobacc", {QStringLiteral("Thumbs_1"), QStringLiteral("Thumbs_2.txt"), QStringLiteral("keep.txt")}}};
    for (const auto &c : cases) {
        const QString account = QLatin1String(c.account);
        writePlist(controller.pathForApplicationFile(34), QVariantMap{{QStringLiteral("KavoraUsername"), account}});
        const QString folder = TRLocalizedPath(QStringLiteral("ThumbFolderPath"), {account});
        // The folder holds another one, so deleting it takes a recursive removal.
        QDir().mkpath(folder + QStringLiteral("/Thumbs_1/inner"));
        writeText(folder + QStringLiteral("/Thumbs_2.txt"), "x");
        writeText(folder + QStringLiteral("/keep.txt"), "x");
        controller.deleteTempFolders();
        // The listing is sorted by name and compared as a list, so the expected names have to be
        // in that order too.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), c.left) << c.account;
    }
}

TEST_F(Startup, OnlyOwnTunnelChildrenAreStopped)
{
    QTemporaryDir bin;
    const QString tunnel = bin.filePath(TRLocalizedString(QStringLiteral("SchedulerSTunnelName")));
    // A link gives /bin/sleep the tunnel's name, so a harmless program can stand in for the
    // tunnel.
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/sleep"), tunnel));

    // Three children separate the two conditions for being stopped: this one has the tunnel's name
    // and was started through ChildProcess, the next has only the second property, and the
    // stranger has only the first.
    ChildProcess own;
    own.setArguments({tunnel, QStringLiteral("30")});
    ASSERT_TRUE(own.start());
    ChildProcess unrelated;
    unrelated.setArguments({QStringLiteral("/bin/sleep"), QStringLiteral("30")});
    ASSERT_TRUE(unrelated.start());
    QProcess stranger; // not started through the daemon's child registry
    stranger.start(tunnel, {QStringLiteral("30")});
    ASSERT_TRUE(stranger.waitForStarted());

    controller.cleanExecutables();
    // The child would sleep for 30 seconds, so an end within 3 seconds is the controller's doing,
    // and crashed() tells it from a normal exit.
    EXPECT_TRUE(own.waitForFinished(3000));
    EXPECT_TRUE(own.crashed());
    EXPECT_TRUE(unrelated.isRunning());
    EXPECT_EQ(stranger.state(), QProcess::Running);
    // The controller must leave this process alone, so the test ends it and waits for it itself.
    stranger.kill();
    stranger.waitForFinished();
}

TEST_F(Startup, IdleReportsKeepTheIdleMarker)
{
    QDir().mkpath(controller.applicationFilePathRoot());
    // Subscribes the controller to power events, so it has to come before the first injected
    // report.
    controller.observePowerAndNotifications();
    PowerEvents::instance()->injectIdle(true);
    EXPECT_TRUE(controller.mIsSystemInIdleState);
    EXPECT_TRUE(QFileInfo::exists(logPath("SystemIdleStateFilePath")));
    PowerEvents::instance()->injectIdle(false);
    // PowerEvents is one shared instance that outlives this test, so the injected state is taken
    // back here.
    PowerEvents::instance()->clearInjectedIdle();
    EXPECT_FALSE(controller.mIsSystemInIdleState);
    EXPECT_FALSE(QFileInfo::exists(logPath("SystemIdleStateFilePath")));
}

TEST_F(Startup, SupportFoldersAreCreatedWithoutWorldWrite)
{
    controller.checkForApplicationSupportFolders();
    for (const QString &folder : {controller.applicationFilePathRoot(), controller.applicationFilePathLogsFolder()}) {
        EXPECT_TRUE(QFileInfo(folder).isDir()) << qPrintable(folder);
        // Only the write bit for others is tested; a folder that its group may write to would
        // still pass.
        EXPECT_EQ(QFileInfo(folder).permissions() & QFile::WriteOther, QFile::Permissions());
    }
}
