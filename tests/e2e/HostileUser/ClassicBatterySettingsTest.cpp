// A scheduled classic run reads the profile's battery settings in her home
// with her rights only: a link she plants there to a file only root may
// read tells the run nothing, while the same settings in her own file make
// it give way to the battery.
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "tests/e2e/Support/OlderAccountRoad.h"
#include "tests/e2e/Support/Polling.h"
#include "Platform/PropertyList.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class HostileClassicBatterySettings : public OlderAccountRoad
{
protected:
    QString settingsFile() const { return home() + QStringLiteral("/.config/kavora/Kavora.plist"); }

    void startTimerRun()
    {
        QVariantMap request = classicRequest("Start");
        request.insert(QStringLiteral("isTimerBackup"), 1);
        client.send(QStringLiteral("BackupRestore"), request);
    }
};

} // namespace

TEST_F(HostileClassicBatterySettings, ALinkToRootsSettingsIsNotReadForTheBattery)
{
    root.writeFile(QStringLiteral("sys/class/power_supply/BAT0/type"), "Battery\n");
    root.writeFile(QStringLiteral("sys/class/power_supply/BAT0/present"), "1\n");
    root.writeFile(QStringLiteral("sys/class/power_supply/BAT0/status"), "Discharging\n");
    root.writeFile(QStringLiteral("sys/class/power_supply/BAT0/capacity"), "50\n");
    addFile(QStringLiteral("Docs/a.txt"), "some words");
    choosePreferences({{QStringLiteral("SchedulerTickSeconds"), 86400}});
    signInOlder();
    KavoraScheduleItem job;
    job.setKavoraUserName(kAccount);
    job.setProfileName(kProfile);
    job.setScheduleType(KavoraScheduleItem::kBackupJob);
    job.setBackupType(KavoraScheduleItem::kOnlineBackup);
    job.setFrequency(KavoraScheduleItem::kDaily);
    job.setStatus(KavoraScheduleItem::kWaiting);
    job.setScheduleTime(QDateTime(QDate::currentDate().addDays(1), QTime(9, 0)));
    const QString archive = root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist"));
    QDir().mkpath(QFileInfo(archive).path());
    ASSERT_TRUE(KavoraScheduleArchive::write(archive, {job}));

    // Settings that would stop any run, where only root reads them.
    const QVariantMap stopEverything{
        {kAccount, QVariantMap{{QStringLiteral("batteryButtonStatus"), 1}, {QStringLiteral("batteryPercent"), 100}}}};
    const QString rootOnly = root.filePath(QStringLiteral("var/lib/kavora/battery-secret.plist"));
    ASSERT_TRUE(PropertyList::writeFile(rootOnly, stopEverything));
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0600), 0);
    QDir().mkpath(QFileInfo(settingsFile()).path());
    ASSERT_TRUE(QFile::link(rootOnly, settingsFile()));
    giveTree(home() + QStringLiteral("/.config"));
    startDaemon();

    startTimerRun();
    const QString end = waitForClassicEnd(1);
    EXPECT_TRUE(end.startsWith(QLatin1String("Backup completed successfully"))) << end.toStdString();
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("skipped due to low battery")));

    // The same settings in her own file are hers, and are followed.
    ASSERT_TRUE(QFile::remove(settingsFile()));
    ASSERT_TRUE(PropertyList::writeFile(settingsFile(), stopEverything));
    giveTree(home() + QStringLiteral("/.config"));
    startTimerRun();
    EXPECT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(QLatin1String("the backup is refused: Backup has been skipped due to low battery"));
    })) << trace("DaemonTrace.log").right(3000).toStdString();
}
