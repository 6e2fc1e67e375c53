// The schedule watcher of the built daemon: scheduled jobs start as core
// operations of start type 1 and move on after their run; missed jobs,
// disabled schedules, low battery, the cut-off, a wake request on sleep,
// and the application editing the archive while the daemon moves a job.
#include "tests/e2e/Scheduler/SchedulerRoad.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "tests/e2e/Support/NoticeBus.h"
#include "Platform/PropertyList.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <functional>

TEST_F(SchedulerRoad, ADueDailyJobRunsAsAScheduledOperationAndMovesOnADay)
{
    constexpr qint64 kAccountRate = 40000;
    writeStandInConfig(kAccountRate);
    startDaemon();
    // Written once the channel is connected, so that no progress is missed.
    const QDateTime time = wholeSeconds(QDateTime::currentDateTime());
    writeJobs({dailyJob(time)});
    clock.start();
    EXPECT_TRUE(waitFor([&] { return scheduledJobRecorded(); })) << "the running-jobs file shows the scheduled job";
    const QList<Progress> messages = readUntil();
    EXPECT_EQ(completionStatus(messages), 0);
    ASSERT_TRUE(waitForTime(time.addDays(1)));
    EXPECT_TRUE(waitFor([&] { return readAll(root.filePath(QStringLiteral("var/lib/kavora/acc/pause.txt"))) == "0"; }));
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QLatin1String("Starting Operation With type OnlineBackupOp")));
    EXPECT_FALSE(QDir(storage() + QStringLiteral("/acc/home")).isEmpty());
    // The upload rate measured before the start, in kilobytes a second, is
    // kept for the backup's pacing in the profile's folder, the profile's.
    const QString rateFile = home() + QStringLiteral("/.local/share/kavora/acc/BandwidthRate.txt");
    EXPECT_EQ(readAll(rateFile), QByteArray::number(kAccountRate / 1024));
    EXPECT_EQ(QFileInfo(rateFile).ownerId(), 1000u);
}

TEST_F(SchedulerRoad, AMissedJobIsCarriedForwardWhenMissedJobsAreNotAllowed)
{
    const QDateTime missed = wholeSeconds(QDateTime::currentDateTime().addSecs(-3 * 3600));
    writeJobs({dailyJob(missed)});
    startDaemon();
    ASSERT_TRUE(waitForTime(missed.addDays(1)));
    EXPECT_FALSE(trace("ScheduleTrace.log").contains(QLatin1String("Starting Schedule operation")));
}

TEST_F(SchedulerRoad, AMissedJobRunsOnceWhenMissedJobsAreAllowed)
{
    const QDateTime missed = wholeSeconds(QDateTime::currentDateTime().addSecs(-3 * 3600));
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/NotificationDetails.plist"),
               QVariantMap{{QStringLiteral("startMissedJobState"), true}});
    writeStandInConfig(40000);
    startDaemon();
    writeJobs({dailyJob(missed)});
    clock.start();
    EXPECT_EQ(completionStatus(readUntil()), 0);
    ASSERT_TRUE(waitForTime(missed.addDays(1)));
    const QString schedule = trace("ScheduleTrace.log");
    EXPECT_EQ(schedule.count(QLatin1String("Starting Schedule operation")), 1) << schedule.toStdString();
}

TEST_F(SchedulerRoad, DisabledSchedulesSkipTheJobWithTheirReport)
{
    const QDateTime time = wholeSeconds(QDateTime::currentDateTime().addSecs(-5));
    root.writeFile(QStringLiteral("var/lib/kavora/SchedulerStatus.txt"), "0");
    writeJobs({dailyJob(time)});
    startDaemon();
    ASSERT_TRUE(waitForTime(time.addDays(1)));
    EXPECT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains(QLatin1String("You have disabled all scheduled jobs.")); }));
    EXPECT_FALSE(trace("ScheduleTrace.log").contains(QLatin1String("Starting Schedule operation")));
}

TEST_F(SchedulerRoad, LowBatterySkipsTheJobWithItsReport)
{
    const QDateTime time = wholeSeconds(QDateTime::currentDateTime().addSecs(-5));
    root.writeFile(QStringLiteral("sys/class/power_supply/BAT0/type"), "Battery\n");
    root.writeFile(QStringLiteral("sys/class/power_supply/BAT0/present"), "1\n");
    root.writeFile(QStringLiteral("sys/class/power_supply/BAT0/status"), "Discharging\n");
    root.writeFile(QStringLiteral("sys/class/power_supply/BAT0/capacity"), "20\n");
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"),
               QVariantMap{{kAccount, QVariantMap{{QStringLiteral("batteryButtonStatus"), 1},
                                                  {QStringLiteral("batteryPercent"), 20}}}});
    writeJobs({dailyJob(time)});
    startDaemon();
    ASSERT_TRUE(waitForTime(time.addDays(1)));
    EXPECT_TRUE(waitFor([&] {
        return trace("InteractiveTrace.log").contains(QLatin1String("Backup has been skipped due to low battery."));
    })) << trace("ScheduleTrace.log").toStdString();
    EXPECT_FALSE(trace("ScheduleTrace.log").contains(QLatin1String("Starting Schedule operation")));
}

// The watcher's clock jumps past the cut-off while the backup runs: the
// next tick stops it.
TEST_F(SchedulerRoad, TheCutOffStopsARunningBackupWithinOneTick)
{
    // Half of 20,000 bytes a second: the 400,000 bytes take about 40 s.
    writeStandInConfig(20000);
    preferences.insert(QStringLiteral("BandwidthThrottleKey"), 50);
    writeDaemonPreferences(preferences);
    for (int i = 0; i < 20; ++i)
        addFile(QStringLiteral("big/file%1.bin").arg(i), QByteArray(20000, char('k' + i % 10)));
    const QDateTime now = QDateTime::currentDateTime();
    writePlist(QStringLiteral("var/lib/kavora/acc/NotificationDetails.plist"),
               QVariantMap{{QStringLiteral("EnableCutoffTimeKey"), true},
                           {QStringLiteral("CutoffTimeKey"), now.addSecs(3600).toUTC()}});
    startDaemon();
    writeJobs({dailyJob(now)});
    clock.start();
    ASSERT_FALSE(readUntil(1).isEmpty());
    preferences.insert(QStringLiteral("SchedulerClockOffsetSeconds"), 2 * 3600);
    writeDaemonPreferences(preferences);
    const QList<Progress> rest = readUntil(6, 30000);
    EXPECT_NE(completionStatus(rest), 0);
    EXPECT_TRUE(waitFor([&] { return trace("ScheduleTrace.log").contains(QLatin1String("Stopping Schedule due to cut-off")); }));
    EXPECT_TRUE(trace("ScheduleTrace.log").contains(QLatin1String("Stop Schedule Operation Cancellation Type : 1")));
}

// The application adds jobs while the daemon starts one and moves it on:
// every edit stays.
TEST_F(SchedulerRoad, TheApplicationsEditsAndTheDaemonsMovesAllStay)
{
    startDaemon();
    const QDateTime time = wholeSeconds(QDateTime::currentDateTime());
    writeJobs({dailyJob(time)});
    int added = 0;
    while (!waitForTime(time.addDays(1), 10) && added < 300) {
        KavoraScheduleArchive::update(archive(), [&](QList<KavoraScheduleItem> &list, bool) {
            KavoraScheduleItem job = dailyJob(QDateTime::currentDateTime().addDays(2));
            job.setDestination(QStringLiteral("added %1").arg(added++));
            list.prepend(job);
            return true;
        });
    }
    ASSERT_TRUE(waitForTime(time.addDays(1)));
    const auto list = jobs();
    EXPECT_EQ(list.size(), added + 1);
    EXPECT_GT(added, 0);
}

// On the login manager's sleep notice the daemon sets the machine's wake
// alarm to the time of the next job of an account that wants wake-ups.
TEST_F(SchedulerRoad, GoingToSleepSetsTheWakeAlarmForTheNextJob)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "needs a session bus (dbus-run-session)";
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.login1")));
    const QString alarm = root.writeFile(QStringLiteral("sys/class/rtc/rtc0/wakealarm"), "");
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"),
               QVariantMap{{kAccount, QVariantMap{{QStringLiteral("SleepWakeupModeKey"), true}}}});
    const QDateTime next = wholeSeconds(QDateTime::currentDateTime().addSecs(7200));
    writeJobs({dailyJob(next.addSecs(3600)), dailyJob(next)});
    startDaemon();
    QDBusMessage sleep = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                    QStringLiteral("org.freedesktop.login1.Manager"),
                                                    QStringLiteral("PrepareForSleep"));
    sleep << true;
    ASSERT_TRUE(bus.send(sleep));
    EXPECT_TRUE(waitFor([&] { return readAll(alarm) == QByteArray::number(next.toSecsSinceEpoch()); }))
        << readAll(alarm).toStdString();
    bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// Before a scheduled start the daemon refreshes the account's details from
// the account service over verified TLS, once a day: two jobs of the
// account in a row ask once, and the quota the service gives is stored.
TEST_F(SchedulerRoad, TheAccountDetailsAreRefreshedOnceADayBeforeAScheduledStart)
{
    ASSERT_NO_FATAL_FAILURE(startAccountService([](QJsonObject &account) {
        account.insert(QStringLiteral("quotaBytes"), 1073741824);
    }));
    startDaemon();
    const QDateTime time = wholeSeconds(QDateTime::currentDateTime().addSecs(kServiceClockAhead));
    KavoraScheduleItem second = dailyJob(time);
    second.setDestination(QStringLiteral("second"));
    writeJobs({dailyJob(time), second});
    ASSERT_TRUE(waitFor([&] {
        const auto list = jobs();
        return list.size() == 2 && std::all_of(list.cbegin(), list.cend(), [&](const KavoraScheduleItem &job) {
                   return job.scheduleTime() == time.addDays(1) && job.status() == 0;
               });
    }, 60000)) << trace("ScheduleTrace.log").toStdString();
    const QString requests = QString::fromUtf8(readAll(root.filePath(QStringLiteral("requests.jsonl"))));
    EXPECT_EQ(requests.count(QStringLiteral("user-details")), 1) << requests.toStdString();
    const QVariantMap quota = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/UserDetails.plist"))).toMap();
    EXPECT_EQ(KVStringExtensions::decryptedString(quota.value(QStringLiteral("TOTALQUOTASIZE")).toString()),
              QStringLiteral("1024.000000"));
    EXPECT_TRUE(trace("ScheduleTrace.log").contains(QStringLiteral("Successfully called script per day for user: acc")));
}

// The refresh finds the account now deduplicates and is managed from an
// address: the setting and the addresses are stored, and the daemon, told
// of the change, takes the account as deduplicating and fetches its server
// mirrors for the device.
TEST_F(SchedulerRoad, TheDailyRefreshStoresTheManagementAddressAndSwitchesTheAccountToDeduplication)
{
    ASSERT_NO_FATAL_FAILURE(startAccountService([](QJsonObject &account) {
        account.insert(QStringLiteral("dedup"), true);
        account.insert(QStringLiteral("userDetails"),
                       QJsonObject{{QStringLiteral("remote_manage_server_https"), QStringLiteral("https://rm.kavora.test")},
                                   {QStringLiteral("remote_manage_server"), QStringLiteral("rm.kavora.test")}});
    }));
    writePlist(QStringLiteral("var/lib/kavora/acc/DeviceInfo.plist"),
               QVariantMap{{QStringLiteral("server_root"), QStringLiteral("/srv-root")},
                           {QStringLiteral("device_id"), QStringLiteral("device-1")}});
    startDaemon();
    const QString setting = root.filePath(QStringLiteral("var/lib/kavora/acc/DeduplicationSetting.plist"));
    ASSERT_FALSE(QFileInfo::exists(setting));
    const QDateTime time = wholeSeconds(QDateTime::currentDateTime().addSecs(kServiceClockAhead));
    writeJobs({dailyJob(time)});
    ASSERT_TRUE(waitForTime(time.addDays(1), 60000)) << trace("ScheduleTrace.log").toStdString();

    EXPECT_TRUE(PropertyList::readFile(setting).toMap().value(QStringLiteral("deduplicationEnabled")).toBool());
    for (const char *login : {"home/alice/.local/share/kavora/LastUserLoginDetails.plist",
                              "home/alice/.local/share/kavora/acc/LoginDetails.plist"}) {
        const QVariantMap values = PropertyList::readFile(root.filePath(QLatin1String(login))).toMap();
        EXPECT_EQ(values.value(QStringLiteral("remote_manage_server_https")), QStringLiteral("https://rm.kavora.test")) << login;
        EXPECT_EQ(values.value(QStringLiteral("remotemanageServer")), QStringLiteral("rm.kavora.test")) << login;
    }
    EXPECT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(QStringLiteral("------ initiateRepoServerOperation method called -------"));
    })) << trace("DaemonTrace.log").toStdString();
    const QString daemon = trace("DaemonTrace.log");
    EXPECT_TRUE(daemon.contains(QStringLiteral("--- Sending Deduplication message from ScheduledController to DaemonController ----")));
    EXPECT_TRUE(daemon.contains(QStringLiteral("KavoraDaemonController : DEDUPLICATION message from Kavora recieved ")));
}

// The scheduled online backup of the account has failed for days: the
// console user is told, on the days of the notice interval, even with the
// run notices switched off, and the record keeps that it was told.
TEST_F(SchedulerRoad, ABackupFailingForDaysBringsTheRepeatedFailureNotice)
{
    NoticeBus bus;
    QString error;
    ASSERT_TRUE(bus.start(root.filePath(QStringLiteral("run/user/1000/bus")), kAliceUid, kAliceUid, &error)) << qPrintable(error);
    const QDateTime now = QDateTime::currentDateTime();
    const QString record = QStringLiteral("var/lib/kavora/acc/BackupFailCount.plist");
    writePlist(record, QVariantMap{{QStringLiteral("BackupFailUser"), kAccount},
                                   {QStringLiteral("BackupFailureMsg"), QStringLiteral("Unable to reach the server.")},
                                   {QStringLiteral("BackuoFailCount"), 3},
                                   {QStringLiteral("IsPopShown"), false},
                                   {QStringLiteral("PoupNotifyTime"), now.addDays(-4)},
                                   {QStringLiteral("BackupFailTime"), now.addDays(-3)},
                                   {QStringLiteral("BackupSuccessTime"), now.addDays(-5)}});
    // Not due yet: the job is only looked at.
    writeJobs({dailyJob(now.addSecs(3600))});
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return !bus.notices().isEmpty(); })) << trace("ScheduleTrace.log").toStdString();
    EXPECT_EQ(bus.notices().first().body,
              QStringLiteral("The scheduled backup has been unsuccessful for the past 3 day(s) for the account 'acc'.\n\n"
                             "Unable to reach the server."));
    EXPECT_TRUE(waitFor([&] {
        return PropertyList::readFile(root.filePath(record)).toMap().value(QStringLiteral("IsPopShown")).toBool();
    }));
    EXPECT_EQ(bus.notices().size(), 1);
    EXPECT_FALSE(trace("ScheduleTrace.log").contains(QLatin1String("Starting Schedule operation")));
}
