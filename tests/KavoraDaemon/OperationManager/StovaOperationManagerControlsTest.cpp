// The operation manager's controls on its own operation folder: the
// bandwidth file, pause and resume, the cancel file and the elapsed time.
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "Platform/PropertyList.h"
#include "KavoraDaemon/OperationManager/StovaBackupRestoreHandlerProtocol.h"
#include "KavoraDaemon/OperationManager/StovaOperationManager.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

// One object serves as main controller and delegate of the manager. A bandwidth change it is told
// of is kept as text, so a test can check which key was in force, with which value and how often
// it was told.
class Controller : public StovaBackupRestoreHandlerProtocol
{
public:
    const KavoraUserData &UserObject() const override { return user; }
    QString profile() const override { return QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name); }
    void setEnginesStopped(bool) override {}
    void bandwidthThrottleValueDidChanged(const QString &value, const QString &key) override
    {
        changes << key + QLatin1Char('=') + value;
    }

    KavoraUserData user;
    QStringList changes;
};

class StovaOperationManagerControls : public ::testing::Test
{
protected:
    // The user name acc has to match the key under which setPreferences stores the settings.
    void SetUp() override
    {
        controller.user.setUserName(QStringLiteral("acc"));
        manager.setMainController(&controller);
        manager.setDelegate(&controller);
        manager.setApplicationSupportFolder(root.filePath(QStringLiteral("var/lib/kavora/acc")));
    }

    // The settings sit one level above the support folder, in a map from user name to that user's
    // settings. A failed ASSERT leaves this helper but not the test that called it.
    void setPreferences(const QVariantMap &preferences)
    {
        ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora"))));
        ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist")),
                                            QVariantMap{{QStringLiteral("acc"), preferences}}));
    }

    // Reads from disk at each call. A file that can't be opened gives <missing>, which a test can
    // tell from an empty one.
    QString file(const char *name) const
    {
        QFile control(manager.operationFolder() + QLatin1String(name));
        return control.open(QIODevice::ReadOnly) ? QString::fromUtf8(control.readAll()) : QStringLiteral("<missing>");
    }

    // Members are destroyed from last to first: the manager goes before the controller it was
    // given and before the folder it works in.
    TempRoot root;
    Controller controller;
    StovaOperationManager manager;
};

} // namespace

TEST_F(StovaOperationManagerControls, TheFolderHoldsTheCancelAndBandwidthFiles)
{
    manager.setDestinationPath(QStringLiteral("Mac"));
    EXPECT_EQ(manager.DestinationPath(), QStringLiteral("/Mac"));
    manager.setDestinationPath(QStringLiteral("/Mac"));
    EXPECT_EQ(manager.DestinationPath(), QStringLiteral("/Mac"));
    ASSERT_TRUE(manager.createTempFilePaths());
    EXPECT_TRUE(manager.operationFolder().endsWith(QLatin1String("/var/lib/kavora/acc/Operation/Backup/")));
    EXPECT_EQ(file("intCancel"), QStringLiteral("0"));
    EXPECT_EQ(file("TRThrottle"), QStringLiteral("100"));
    manager.setCancel(true);
    EXPECT_EQ(file("intCancel"), QStringLiteral("3"));
    manager.removeTempFilePaths();
    EXPECT_FALSE(QFile::exists(manager.operationFolder()));
}

TEST_F(StovaOperationManagerControls, TheIdleSettingAppliesWhileTheMachineIsIdleAndChangesAreToldOnce)
{
    setPreferences({{QStringLiteral("EnableBandwidthThrottleKey"), true},
                    {QStringLiteral("BandwidthThrottleForIdleKey"), 80},
                    {QStringLiteral("BandwidthThrottleAutoPauseKey"), 30}});
    // No SystemIdleState file exists yet, so the auto pause value 30 applies. Creating the files
    // already tells the delegate this first change.
    ASSERT_TRUE(manager.createTempFilePaths());
    EXPECT_EQ(file("TRThrottle"), QStringLiteral("30"));
    // The presence of the file is what counts; it is empty. The first call then moves the limit
    // from 30 to 80, and the second finds 80 in force and tells nothing, which leaves two changes.
    root.writeFile(QStringLiteral("var/lib/kavora/SystemIdleState"), "");
    manager.setBandwidthThrottle();
    manager.setBandwidthThrottle();
    EXPECT_EQ(file("TRThrottle"), QStringLiteral("80"));
    EXPECT_EQ(controller.changes, (QStringList{"BandwidthThrottleAutoPauseKey=30", "BandwidthThrottleForIdleKey=80"}));
}

TEST_F(StovaOperationManagerControls, APauseHoldsTheToolAndResumeGivesBackTheValueInForce)
{
    setPreferences({{QStringLiteral("BandwidthThrottleKey"), 40}});
    ASSERT_TRUE(manager.createTempFilePaths());
    manager.pause(true);
    EXPECT_EQ(file("TRThrottle"), QStringLiteral("-1"));
    // A tick while paused changes nothing, even when the setting changed.
    setPreferences({{QStringLiteral("BandwidthThrottleKey"), 60}});
    manager.updateBackupRestoreScreenTime(1.0);
    EXPECT_EQ(file("TRThrottle"), QStringLiteral("-1"));
    manager.pause(false);
    // The 60 saved during the pause was not taken up, so resume writes 40 back.
    EXPECT_EQ(file("TRThrottle"), QStringLiteral("40"));

    // Without a bandwidth file, resume writes the value held from before.
    QFile::remove(manager.operationFolder() + QStringLiteral("TRThrottle"));
    // The settings still say 60 here, so the 40 expected below has to be the value the manager
    // holds.
    manager.pause(true);
    manager.pause(false);
    EXPECT_EQ(file("TRThrottle"), QStringLiteral("40"));
}

// A restore's file only holds it: the backup's limit, and a change of it
// during the run, never slow the restore.
TEST_F(StovaOperationManagerControls, ARestoresFileHoldsItWhilePausedAndNeverLimitsIt)
{
    setPreferences({{QStringLiteral("BandwidthThrottleKey"), 40}});
    // Set before the files are made, because the flag decides the folder and the first value:
    // Restore and 100, not Backup and 40.
    manager.setRestore(true);
    ASSERT_TRUE(manager.createTempFilePaths());
    EXPECT_TRUE(manager.operationFolder().endsWith(QLatin1String("/Operation/Restore/")));
    EXPECT_EQ(file("TRThrottle"), QStringLiteral("100"));
    manager.pause(true);
    EXPECT_EQ(file("TRThrottle"), QStringLiteral("-1"));
    manager.pause(false);
    EXPECT_EQ(file("TRThrottle"), QStringLiteral("100"));
    setPreferences({{QStringLiteral("BandwidthThrottleKey"), 20}});
    manager.setBandwidthThrottle();
    manager.updateBackupRestoreScreenTime(1.0);
    EXPECT_EQ(file("TRThrottle"), QStringLiteral("100"));
    // The filter looks for the text within an entry; BandwidthThrottleAutoPauseKey doesn't contain
    // it.
    EXPECT_TRUE(controller.changes.filter(QStringLiteral("BandwidthThrottleKey")).isEmpty()) << controller.changes.join(' ').toStdString();
}

TEST_F(StovaOperationManagerControls, ElapsedTimeReadsHoursMinutesAndSeconds)
{
    manager.setRestore(true);
    // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds, with each part padded to two
    // digits. No operation files are needed for this.
    manager.updateBackupRestoreScreenTime(3725.0);
    EXPECT_EQ(manager.elapsedtime(), QStringLiteral("01:02:05"));
}
