/*
 * Drives the scheduler's watcher through whole ticks against a fake daemon and files in a
 * temporary root. A test writes the job archive and settings, sets the fake clock, makes a
 * scheduler and calls readSchedulerSettingPlist once for each tick. The watcher asks the fake for
 * the time, the power state and running operations, and its requests to start, stop, wake or sleep
 * land in lists the test reads. Its other results are read back from the archive and the record
 * files. A started job stays in progress until complete() plays the end of the run.
 */
#include "KavoraDaemon/Logging/KavoraOperationLogsController.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "KavoraDaemon/Scheduler/KavoraSchedulerController.h"
#include "KavoraDaemon/Scheduler/KavoraUploadRateCheck.h"
#include "KavoraDaemon/Scheduler/KavoraSchedulerDaemonLink.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PowerEvents.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using kavora::daemon::KavoraSchedulerController;

namespace {

// The account names the folder under var/lib/kavora and the key of the user's settings; the
// profile is the local user, and has to match the passwd line and the home folder made in SetUp.
const QString kAccount = QStringLiteral("acc");
const QString kProfile = QStringLiteral("alice");

// The daemon as the watcher sees it: a clock the test sets, and records of
// the requests the watcher makes.
class FakeLink : public KavoraSchedulerDaemonLink
{
public:
    // Time stands still until a test moves the clock, so two ticks in a row see the same second.
    QDateTime now() const override { return clock; }
    QString consoleUser() const override { return kProfile; }
    int typeOfUser(const QString &) const override { return accountType; }
    void startScheduleOperation(const QVariantMap &details) override { starts.append(details); }
    // The type is kept beside the details, so that a test can check both halves of the request.
    void stopOperation(const QVariantMap &details, int type) override { stops.append({details, type}); }
    // Reported as never running, so the stop request below has nothing to record.
    bool isStovaCDPBackupRunning(const QVariantMap &) const override { return false; }
    void stopStovaCDPBackup(const QVariantMap &) override {}
    // An empty map means that no interactive operation is running; a filled one makes the watcher
    // skip a due job.
    QVariantMap runningOperationForUser(const QString &, int) const override { return interactive; }
    // The watcher learns from this answer whether its start was taken, since
    // startScheduleOperation itself returns nothing.
    bool isScheduledOperationKnown(const QString &, const QString &, int) const override { return startTaken; }
    bool hasBattery() const override { return battery; }
    QVariantMap firstPowerSource() const override { return powerSource; }
    bool scheduleWake(const QDateTime &date) override
    {
        // Kept in order, so the last entry is the wake asked for most recently; the request is
        // always reported as granted.
        wakes.append(date);
        return true;
    }
    bool requestSleep() override
    {
        ++sleeps;
        return true;
    }
    void powerOff() override { ++powerOffs; }
    bool fetchAndUpdateUploadTransferRateForUser(const QString &user, const QString &profile) override
    {
        // Stored as "user/profile", which lets one comparison check both names as well as the
        // number of calls.
        rateChecks.append(user + QLatin1Char('/') + profile);
        return true;
    }

    // Has to be set before the first tick; SetUp does it, and tests move it on by hand.
    QDateTime clock;
    int accountType = 0;
    bool startTaken = true;
    bool battery = false;
    // Read together with the battery flag: without a battery set, these values don't stand for a
    // machine that can run low.
    QVariantMap powerSource;
    QVariantMap interactive;
    // Grows over all ticks and all schedulers of a test, because the fake outlives them; tests
    // that loop over cases clear it each time.
    QList<QVariantMap> starts;
    QList<QPair<QVariantMap, int>> stops;
    QList<QDateTime> wakes;
    int sleeps = 0;
    int powerOffs = 0;
    QStringList rateChecks;
};

QDateTime clockAt(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The user name field joins account and profile as "acc: alice", while the two plain fields hold
// them apart; all three must name the same pair. In these tests frequency 0 is one-time, 2 daily
// and 5 chosen weekdays.
KavoraScheduleItem job(int frequency, const QDateTime &time, int backupType = 0)
{
    KavoraScheduleItem item;
    item.setFrequency(frequency);
    item.setScheduleTime(time);
    item.setBackupType(backupType);
    item.setUsername(kAccount + QStringLiteral(": ") + kProfile);
    item.setKavoraUserName(kAccount);
    item.setProfileName(kProfile);
    return item;
}

// The framework builds this anew for each test, so no file, clock or recorded request is carried
// from one test to the next. Within a test the fake is shared by all schedulers made there.
class SchedulerControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Gives alice the user number 1000 and her home folder. A later test hands files to that
        // same number, so the two must be changed together.
        root.writeFile(QStringLiteral("etc/passwd"), "alice:x:1000:1000:Alice:/home/alice:/bin/sh\n");
        QDir().mkpath(root.filePath(QStringLiteral("home/alice")));
        // The account's folder must be there, as the end of a run leaves its pause file in it.
        QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora/acc")));
        // Half a minute past ten, so a job set for 10:00:00 is due at the first tick and well
        // inside its window.
        link->clock = clockAt("2026-05-04 10:00:30");
    }

    // Replaces the whole archive, including any status or time the watcher has written. A failed
    // check leaves only this helper, and the test itself goes on.
    void writeJobs(const QList<KavoraScheduleItem> &jobs)
    {
        ASSERT_TRUE(KavoraScheduleArchive::write(archive(), jobs));
    }
    QString archive() const { return TRLocalizedString(QStringLiteral("SchedulerSettingsFile")); }
    // An archive that can't be read gives an empty list here, and value(0) on that gives a default
    // job, so a broken file shows up as a failed comparison instead of a crash.
    QList<KavoraScheduleItem> jobs() const { return KavoraScheduleArchive::read(archive()).value_or(QList<KavoraScheduleItem>()); }
    void writeUserDefaults(const QVariantMap &settings)
    {
        // The settings lie in the user's home and are keyed by account. Each call writes the whole
        // file, so settings from an earlier call are gone.
        const QString path = TRLocalizedPath(QStringLiteral("ApplicationUserDefault"), {root.filePath(QStringLiteral("home/alice"))});
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{kAccount, settings}}));
    }
    std::unique_ptr<KavoraSchedulerController> makeScheduler()
    {
        // Start-up already works on the archive, so it matters whether a test writes its jobs
        // before or after this call.
        auto scheduler = std::make_unique<KavoraSchedulerController>(link);
        scheduler->inititalizeScheduler();
        return scheduler;
    }
    // What the framework calls when the scheduled operation ends.
    static void complete(KavoraSchedulerController &scheduler, const QVariantMap &details = {})
    {
        // Only this call gets the caller's details, so a request to restart the job is read here,
        // where the job's status and next time are written. The two calls after it finish the run
        // in the order the framework uses.
        scheduler.resetSchedulerPlistAfterScheduleOperationWithDetails(details);
        scheduler.scheduleOperationCompletedWithDetails({});
        scheduler.resetSchedulerFlagOnScheduleOperationCompletion();
    }

    TempRoot root;
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
};

} // namespace

// Follows one job through its whole cycle: due, in progress, ended, and waiting for the next day.
TEST_F(SchedulerControllerTest, ADueDailyJobStartsAndMovesOnADayAfterItsRun)
{
    writeJobs({job(2, clockAt("2026-05-04 10:00:00"))});
    auto scheduler = makeScheduler();
    scheduler->readSchedulerSettingPlist();
    ASSERT_EQ(link->starts.size(), 1);
    const QVariantMap start = link->starts.first();
    // Start type 1 marks the run as a scheduled one; a stop request for it must carry the same
    // value.
    EXPECT_EQ(start.value(QStringLiteral("operationStartType")).toInt(), 1);
    EXPECT_EQ(start.value(QStringLiteral("operationType")).toInt(), 0);
    EXPECT_EQ(start.value(QStringLiteral("operationDetailedType")).toInt(), 0);
    EXPECT_EQ(start.value(QStringLiteral("actionType")).toInt(), 0);
    EXPECT_EQ(start.value(QStringLiteral("userName")).toString(), kAccount);
    EXPECT_TRUE(scheduler->isAnyScheduleOperationInProgress());
    // The status is written to the archive as well as held in memory, so the file must already
    // show the run while it is going on.
    EXPECT_EQ(jobs().value(0).status(), KavoraScheduleItem::kInProgress);

    // A tick during the run starts nothing else.
    scheduler->readSchedulerSettingPlist();
    EXPECT_EQ(link->starts.size(), 1);

    // The run ends forty minutes later, yet the next time is 10:00 on the following day: it is
    // counted from the job's time, not from the end of the run.
    link->clock = clockAt("2026-05-04 10:40:00");
    complete(*scheduler);
    EXPECT_FALSE(scheduler->isAnyScheduleOperationInProgress());
    EXPECT_EQ(jobs().value(0).status(), KavoraScheduleItem::kWaiting);
    EXPECT_EQ(jobs().value(0).scheduleTime(), clockAt("2026-05-05 10:00:00"));
    // The end of a run leaves a plain "0" in the account's pause file, with no line end.
    QFile pause(root.filePath(QStringLiteral("var/lib/kavora/acc/pause.txt")));
    ASSERT_TRUE(pause.open(QIODevice::ReadOnly));
    EXPECT_EQ(pause.readAll(), QByteArray("0"));

    // At 10:40 the old time would still be within its window, so no second start shows that the
    // new date was taken up.
    scheduler->readSchedulerSettingPlist();
    EXPECT_EQ(link->starts.size(), 1);
}

// A restart request keeps the job's time and starts it at the next tick.
TEST_F(SchedulerControllerTest, ARestartRequestStartsTheJobAgain)
{
    writeJobs({job(2, clockAt("2026-05-04 10:00:00"))});
    auto scheduler = makeScheduler();
    scheduler->readSchedulerSettingPlist();
    // Three hours past the job's time, far outside its window, and missed jobs aren't allowed
    // here. What starts the job at the next tick is therefore the restart mark, not its time.
    link->clock = clockAt("2026-05-04 13:00:00");
    complete(*scheduler, {{QStringLiteral("shouldRestartSchedule"), 1}});
    EXPECT_EQ(jobs().value(0).scheduleTime(), clockAt("2026-05-04 10:00:00"));
    EXPECT_TRUE(jobs().value(0).scheduleBackupWillRestart());
    scheduler->readSchedulerSettingPlist();
    EXPECT_EQ(link->starts.size(), 2);
}

TEST_F(SchedulerControllerTest, AMissedJobRunsOnlyWhenMissedJobsAreAllowed)
{
    // This setting is read from the profile's home and is kept per account; its folder doesn't
    // exist yet and is made here.
    const QString settings = TRLocalizedPath(QStringLiteral("NotificationDetailsFilePath"),
                                             {root.filePath(QStringLiteral("home/alice")), kAccount});
    QDir().mkpath(QFileInfo(settings).path());

    // At 10:00:30 a job of 07:00 is three hours late and no longer in its window, so it counts as
    // missed.
    writeJobs({job(2, clockAt("2026-05-04 07:00:00"))});
    auto scheduler = makeScheduler();
    scheduler->readSchedulerSettingPlist();
    // With no settings file missed jobs aren't allowed: the job is moved to the next day without a
    // start.
    EXPECT_TRUE(link->starts.isEmpty());
    EXPECT_EQ(jobs().value(0).scheduleTime(), clockAt("2026-05-05 07:00:00"));

    // Written while the scheduler is already running: the setting is looked up at the tick, so no
    // new scheduler is needed.
    ASSERT_TRUE(PropertyList::writeFile(settings, QVariantMap{{QStringLiteral("startMissedJobState"), true}}));
    // The first tick has moved the job to the next day, so it is put back to its missed time.
    writeJobs({job(2, clockAt("2026-05-04 07:00:00"))});
    scheduler->readSchedulerSettingPlist();
    ASSERT_EQ(link->starts.size(), 1);
    complete(*scheduler);
    EXPECT_EQ(jobs().value(0).scheduleTime(), clockAt("2026-05-05 07:00:00"));
    // The job now waits for the next day; if it had kept its time, it would count as missed again
    // and run at each tick.
    scheduler->readSchedulerSettingPlist();
    EXPECT_EQ(link->starts.size(), 1);
}

TEST_F(SchedulerControllerTest, DisabledSchedulesSkipTheJobAndMoveItOn)
{
    // This file lies above the accounts' folders; a "0" in it turns the scheduled jobs off.
    root.writeFile(QStringLiteral("var/lib/kavora/SchedulerStatus.txt"), "0");
    writeJobs({job(2, clockAt("2026-05-04 10:00:00"))});
    auto scheduler = makeScheduler();
    scheduler->readSchedulerSettingPlist();
    EXPECT_TRUE(link->starts.isEmpty());
    EXPECT_EQ(scheduler->lastSkipMessage(), QStringLiteral("You have disabled all scheduled jobs."));
    // A skipped job must leave nothing behind that looks like a run: no flag in memory and no
    // status in the archive. It still moves on a day, or it would be due again at the next tick.
    EXPECT_FALSE(scheduler->isAnyScheduleOperationInProgress());
    EXPECT_EQ(jobs().value(0).status(), KavoraScheduleItem::kWaiting);
    EXPECT_EQ(jobs().value(0).scheduleTime(), clockAt("2026-05-05 10:00:00"));
}

// A job skipped because an interactive backup of the account runs tells the
// dashboard its end only when that backup is another profile's: the skip's
// logs know why it was skipped.
TEST_F(SchedulerControllerTest, AJobSkippedForAnInteractiveBackupReportsItsEndOnlyBesideAnotherProfilesBackup)
{
    // This makes the watcher skip the job in both rounds. Whose backup is running, as far as the
    // notice is concerned, is told by the check set in the loop.
    link->interactive = {{QStringLiteral("operationType"), 0}, {QStringLiteral("profileName"), kProfile}};
    QList<QVariantMap> statuses;
    // The list's address is the observer's key, and the guard below removes it by that same
    // address.
    NotificationCenter::defaultCenter()->addObserver(QStringLiteral("logOperationStatus"), &statuses,
                                                     [&](const NotificationCenter::Notification &note) {
                                                         // Other log notices are let through uncounted, as
                                                         // only the status of a backup tells the dashboard of
                                                         // its end.
                                                         if (note.userInfo.value(QStringLiteral("Type")) == QLatin1String("BackupStatus"))
                                                             statuses.append(note.userInfo);
                                                     });
    // However the body ends (an exception, a fatal check), the observer of
    // this frame's list and the global check go with it, so the next test
    // meets neither.
    const auto restore = qScopeGuard([&statuses] {
        KavoraOperationLogsController::setRunningBackupCheck({});
        NotificationCenter::defaultCenter()->removeObserver(&statuses);
    });
    for (const char *running : {"alice", "bob"}) {
        SCOPED_TRACE(running);
        statuses.clear();
        // Replaces the check of the round before. It answers true for one profile of the account,
        // first the job's own and then another.
        KavoraOperationLogsController::setRunningBackupCheck(
            [running](const QString &account, const QString &profile) { return account == kAccount && profile == QLatin1String(running); });
        // Thirty seconds before the clock is 10:00:00, so the job is due. It is written again for
        // each round because the skip moves it on.
        writeJobs({job(2, link->clock.addSecs(-30))});
        auto scheduler = makeScheduler();
        scheduler->readSchedulerSettingPlist();
        EXPECT_TRUE(link->starts.isEmpty());
        EXPECT_TRUE(scheduler->lastSkipMessage().startsWith(QLatin1String("Scheduled backup has been skipped because Interactive")));
        // With alice's own backup running no status is sent; with bob's running there is exactly
        // one.
        EXPECT_EQ(statuses.size(), QLatin1String(running) == kProfile ? 0 : 1);
        // The notice names the profile of the skipped job, not the one whose backup is running.
        if (!statuses.isEmpty())
            EXPECT_EQ(statuses[0].value(QStringLiteral("ProfileName")), kProfile);
    }
}

// The account's login details in the profile's home decide: without a
// password (signed out, not remembered) the job waits and moves on; with
// one, or with no details at all (the run reports that), it starts. They
// are read with the user's rights: a link she planted to a root-only file
// without a password reads as no details.
TEST_F(SchedulerControllerTest, AnAccountSignedOutWithoutItsPasswordSkipsTheJob)
{
    // The details are kept per account inside the profile's home, so who owns that path and the
    // folders above it matters to this test.
    const QString details = TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {root.filePath(QStringLiteral("home/alice")), kAccount});
    // Alice may pass through the test's root to her home, as through /,
    // and her home is hers.
    for (const char *folder : {"", "home"})
        ASSERT_EQ(::chmod(QFile::encodeName(root.filePath(QLatin1String(folder))).constData(), 0755), 0);
    QDir().mkpath(QFileInfo(details).path());
    // Hands each folder from the details up to alice's home over to her. The walk stops at "home"
    // itself, and it ends only because the details lie below that folder. Giving files to another
    // user needs root's rights, so the test must run as root.
    for (QString folder = QFileInfo(details).path(); folder != root.filePath(QStringLiteral("home")); folder = QFileInfo(folder).path())
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 1000, 1000), 0);
    const QString rootsFile = root.filePath(QStringLiteral("var/lib/kavora/RootOnly.plist"));
    // The content is that of a signed-out account: if the watcher followed the link with root's
    // rights, it would find no password and skip the job, and the case that expects a start would
    // fail.
    ASSERT_TRUE(PropertyList::writeFile(rootsFile, QVariantMap{{QStringLiteral("Username"), kAccount}}));
    ASSERT_EQ(::chmod(QFile::encodeName(rootsFile).constData(), 0600), 0);
    const struct
    {
        const char *name;
        // No value means that no details file is written; it isn't the same as a file without a
        // password.
        std::optional<QVariantMap> login;
        bool starts;
    } cases[] = {
        {"signed out", QVariantMap{{QStringLiteral("Username"), kAccount}, {QStringLiteral("RememberDetails"), 0}}, false},
        {"empty password", QVariantMap{{QStringLiteral("Username"), kAccount}, {QStringLiteral("Password"), QString()}}, false},
        {"signed in", QVariantMap{{QStringLiteral("Username"), kAccount}, {QStringLiteral("KavoraPassword"), QStringLiteral("xy")}}, true},
        {"encoded only", QVariantMap{{QStringLiteral("Username"), kAccount}, {QStringLiteral("EPassword"), QStringLiteral("xy")}}, true},
        {"no details", std::nullopt, true},
        {"planted link", std::nullopt, true},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        // Takes away the file of the case before, so that "no details" really finds none. On a
        // link it removes the link and leaves its target.
        QFile::remove(details);
        QDir().mkpath(QFileInfo(details).path());
        if (test.login) {
            ASSERT_TRUE(PropertyList::writeFile(details, *test.login));
            // Written by root, the file is given to alice, so that it can be read with her rights.
            ASSERT_EQ(::chown(QFile::encodeName(details).constData(), 1000, 1000), 0);
        } else if (QLatin1String(test.name) == QLatin1String("planted link")) {
            // The link stands at the path of the details and points to root's file, so opening it
            // with her rights is refused.
            ASSERT_TRUE(QFile::link(rootsFile, details));
        }
        // The fake is shared by all cases, so starts from an earlier one would be counted here.
        link->starts.clear();
        writeJobs({job(2, link->clock.addSecs(-30))});
        auto scheduler = makeScheduler();
        scheduler->readSchedulerSettingPlist();
        EXPECT_EQ(link->starts.size(), test.starts ? 1 : 0);
        if (test.starts)
            continue;
        // The reason must be the signed-out account; a job skipped for anything else would satisfy
        // the count of starts above.
        EXPECT_TRUE(scheduler->lastSkipMessage().contains(QLatin1String("it is signed out on this computer"))) << qPrintable(scheduler->lastSkipMessage());
        EXPECT_EQ(jobs().value(0).status(), KavoraScheduleItem::kWaiting);
        // Exactly one day after the job's own time of 10:00:00, not after the tick at 10:00:30.
        EXPECT_EQ(jobs().value(0).scheduleTime(), link->clock.addSecs(-30).addDays(1));
    }
}

TEST_F(SchedulerControllerTest, LowBatterySkipsDailyBackups)
{
    // Turns the battery rule on with a limit of 20 percent.
    writeUserDefaults({{QStringLiteral("batteryButtonStatus"), 1}, {QStringLiteral("batteryPercent"), 20}});
    link->battery = true;
    struct Case
    {
        // The limit counts as low: at 20 the job is skipped, at 21 it starts. A charged battery
        // starts the job even at 20. At 10 the weekday job is skipped but the one-time job still
        // runs.
        int capacity;
        bool charged;
        int frequency;
        bool starts;
    } cases[] = {{20, false, 2, false}, {21, false, 2, true}, {20, true, 2, true}, {10, false, 5, false}, {10, false, 0, true}};
    for (const Case &c : cases) {
        link->starts.clear();
        // The whole map is replaced, so the charged mark of an earlier case can't carry over; when
        // a case isn't charged the key is absent, not false.
        link->powerSource = {{PowerEvents::kCurrentCapacity, c.capacity}};
        if (c.charged)
            link->powerSource.insert(PowerEvents::kIsCharged, true);
        KavoraScheduleItem item = job(c.frequency, clockAt("2026-05-04 10:00:00"));
        // 4 May 2026 is a Monday, day 1, so the weekday job is due today like the others.
        if (c.frequency == 5)
            item.setSelectedDaysForSchedule({1});
        // Made first: its start-up drops one-time jobs whose time has passed.
        auto scheduler = makeScheduler();
        writeJobs({item});
        scheduler->readSchedulerSettingPlist();
        EXPECT_EQ(link->starts.size(), c.starts ? 1 : 0) << c.capacity << " " << c.frequency;
        if (!c.starts)
            EXPECT_EQ(scheduler->lastSkipMessage(), QStringLiteral("Backup has been skipped due to low battery."));
    }
}

// The cut-off stops the backup at the first tick at or after it, however
// late that tick is; not before.
TEST_F(SchedulerControllerTest, TheCutOffStopsTheBackupAtALateTick)
{
    // The cut-off is read from the account's settings on the root side, not from a file in the
    // user's home.
    const QString settings = TRLocalizedPath(QStringLiteral("NotificationDetailsRootFilePath"), {kAccount});
    // Only the time of day counts. The date of 2001 is years back, yet the stop comes at 10:15 on
    // the day of the run.
    ASSERT_TRUE(PropertyList::writeFile(settings, QVariantMap{{QStringLiteral("EnableCutoffTimeKey"), true},
                                                              {QStringLiteral("CutoffTimeKey"), clockAt("2001-01-01 10:15:00")}}));
    writeJobs({job(2, clockAt("2026-05-04 10:00:00"))});
    auto scheduler = makeScheduler();
    scheduler->readSchedulerSettingPlist();
    ASSERT_EQ(link->starts.size(), 1);
    // One second before the cut-off, so the backup must go on.
    link->clock = clockAt("2026-05-04 10:14:59");
    scheduler->readSchedulerSettingPlist();
    EXPECT_TRUE(link->stops.isEmpty());
    // Almost three minutes late: a check that waited for a tick within the very minute of the
    // cut-off would miss it here.
    link->clock = clockAt("2026-05-04 10:17:45");
    scheduler->readSchedulerSettingPlist();
    ASSERT_EQ(link->stops.size(), 1);
    EXPECT_EQ(link->stops.first().second, 1);
    // The stop carries the start type of a scheduled run, so that it is aimed at this run and not
    // at an interactive one.
    EXPECT_EQ(link->stops.first().first.value(QStringLiteral("operationStartType")).toInt(), 1);
    // The run hasn't reported its end yet, but the stop is asked for only once.
    scheduler->readSchedulerSettingPlist();
    EXPECT_EQ(link->stops.size(), 1);
}

// A start the framework did not take does not leave the watcher waiting
// for a completion that never comes.
TEST_F(SchedulerControllerTest, ARefusedStartMovesTheJobOn)
{
    // The request is still made and recorded; the fake then says that it doesn't know the
    // operation.
    link->startTaken = false;
    writeJobs({job(2, clockAt("2026-05-04 10:00:00"))});
    auto scheduler = makeScheduler();
    scheduler->readSchedulerSettingPlist();
    EXPECT_EQ(link->starts.size(), 1);
    // The flag has to be taken back in the same tick, since no completion call will come to do it.
    // The job also moves on to the next day, so the start isn't tried again at each tick.
    EXPECT_FALSE(scheduler->isAnyScheduleOperationInProgress());
    EXPECT_EQ(jobs().value(0).status(), KavoraScheduleItem::kWaiting);
    EXPECT_EQ(jobs().value(0).scheduleTime(), clockAt("2026-05-05 10:00:00"));
}

// A one-time job waiting for a later time no longer keeps other jobs from
// starting.
TEST_F(SchedulerControllerTest, AOneTimeJobAheadBlocksNothing)
{
    // The one-time job stands first on purpose: the watcher has to go past it to reach the daily
    // job that is due.
    writeJobs({job(0, clockAt("2026-05-04 18:00:00")), job(2, clockAt("2026-05-04 10:00:00"))});
    auto scheduler = makeScheduler();
    scheduler->readSchedulerSettingPlist();
    ASSERT_EQ(link->starts.size(), 1);
    // Makes sure that the last entry is still the daily job before its status is taken as proof of
    // the start.
    EXPECT_EQ(jobs().last().frequency(), 2);
    EXPECT_EQ(jobs().last().status(), KavoraScheduleItem::kInProgress);
}

TEST_F(SchedulerControllerTest, GoingToSleepAsksForAWakeAtTheNextJob)
{
    // The three are out of order, and 09:00 has already passed today, so its next time is
    // tomorrow. The earliest time still ahead is 12:00, the second in the list.
    writeJobs({job(2, clockAt("2026-05-04 18:00:00")), job(2, clockAt("2026-05-04 12:00:00")), job(2, clockAt("2026-05-04 09:00:00"))});
    auto scheduler = makeScheduler();
    scheduler->wakeSystemForUpcomingScheduleOperation();
    // Without the user's setting no wake is asked for, even with jobs ahead.
    EXPECT_TRUE(link->wakes.isEmpty());

    writeUserDefaults({{QStringLiteral("SleepWakeupModeKey"), true}});
    scheduler->wakeSystemForUpcomingScheduleOperation();
    ASSERT_EQ(link->wakes.size(), 1);
    EXPECT_EQ(link->wakes.first(), clockAt("2026-05-04 12:00:00"));

    // Woken early, the stored wake is dropped; a job that woke the machine
    // puts it back to sleep when it is idle.
    scheduler->resetScheduledSleep();
    // An empty file is enough: it is its presence that says the system is idle.
    root.writeFile(QStringLiteral("var/lib/kavora/SystemIdleState"), "");
    // Ten seconds after the wake time, so the job that is due now is the one the machine was woken
    // for.
    link->clock = clockAt("2026-05-04 12:00:10");
    writeJobs({job(2, clockAt("2026-05-04 12:00:00"))});
    scheduler->shouldPreventSystemSleepForOngoingScheduleOperation();
    scheduler->readSchedulerSettingPlist();
    // While the job runs, sleep is held off, and a further wake is asked for 40 seconds after the
    // clock's 12:00:10.
    EXPECT_TRUE(scheduler->shouldPreventSystemSleepForOngoingScheduleOperation());
    EXPECT_EQ(link->wakes.last(), clockAt("2026-05-04 12:00:50"));
    complete(*scheduler);
    // The machine is sent back to sleep only now, at the end of the job, and only once.
    EXPECT_EQ(link->sleeps, 1);
    // A request to shut down is read from the details of the completion and leads to a power-off.
    scheduler->scheduleOperationCompletedWithDetails({{QStringLiteral("shouldShutDown"), true}});
    EXPECT_EQ(link->powerOffs, 1);
}

// An online job that keeps failing brings its notice once every few days.
TEST_F(SchedulerControllerTest, RepeatedFailuresBringTheNoticeOnItsDays)
{
    // The record of failures is a file of its own for each account; the watcher both reads it and
    // writes to it.
    const QString failures = TRLocalizedPath(QStringLiteral("BackupFailCountFilePath"), {kAccount});
    struct Case
    {
        int interval;
        bool shown;
    } cases[] = {{2, true}, {3, false}};
    // The dates are the same in both rounds and only the user's interval differs: the notice is
    // due at 2 days and not at 3.
    for (const Case &c : cases) {
        writeUserDefaults({{QStringLiteral("BackupFailTextFieldValue"), c.interval}});
        // Written anew each round with the notice not yet shown, because a round that shows it
        // changes the record.
        ASSERT_TRUE(PropertyList::writeFile(failures, QVariantMap{{QStringLiteral("BackupFailUser"), kAccount},
                                                                  {QStringLiteral("PoupNotifyTime"), link->clock.addDays(-4)},
                                                                  {QStringLiteral("IsPopShown"), false},
                                                                  {QStringLiteral("BackupFailTime"), link->clock.addDays(-3)},
                                                                  {QStringLiteral("BackupSuccessTime"), link->clock.addDays(-5)}}));
        // The job lies hours ahead, so nothing starts, and the notice can only come from the tick
        // itself.
        writeJobs({job(2, clockAt("2026-05-04 18:00:00"))});
        auto scheduler = makeScheduler();
        scheduler->readSchedulerSettingPlist();
        EXPECT_TRUE(link->starts.isEmpty());
        // The watcher notes in the record that the notice was shown, and the test reads this mark
        // instead of a window.
        EXPECT_EQ(PropertyList::readFile(failures).toMap().value(QStringLiteral("IsPopShown")).toBool(), c.shown)
            << c.interval;
    }
}

// A scheduled run's failure recorded without a job's schedule time. Failing
// on three days after a last success, it reaches the scheduler's notice on
// the day of the interval, with the run's reason; the days are made to pass
// by moving the record's dates back.
TEST_F(SchedulerControllerTest, AClassicRunFailingOnSeveralDaysReachesTheNotice)
{
    const QString failures = TRLocalizedPath(QStringLiteral("BackupFailCountFilePath"), {kAccount});
    // The counting below isn't given a "now" the test could move, so time is made to pass by
    // shifting each date in the record back; counts and texts stay as they are.
    const auto daysPass = [&](int days) {
        QVariantMap record = PropertyList::readFile(failures).toMap();
        for (auto it = record.begin(); it != record.end(); ++it)
            if (it.value().typeId() == QMetaType::QDateTime)
                it.value() = it.value().toDateTime().addDays(-days);
        // A failed check leaves only this function, not the test around it.
        ASSERT_TRUE(PropertyList::writeFile(failures, record));
    };
    writeUserDefaults({{QStringLiteral("BackupFailTextFieldValue"), 2}});
    // Starts from a success of this moment, which the next line moves five days back.
    ASSERT_TRUE(PropertyList::writeFile(failures, QVariantMap{{QStringLiteral("BackupSuccessTime"), QDateTime::currentDateTime()}}));
    daysPass(5);
    // A day passes after each failure, so at the end the three lie three, two and one days back,
    // and the success eight.
    for (int day = 0; day < 3; ++day) {
        KavoraOperationLogsController::countScheduledBackupOutcome(failures, kAccount, 2, QStringLiteral("Unable to reach the server."),
                                                                   QDateTime());
        daysPass(1);
    }
    const QVariantMap counted = PropertyList::readFile(failures).toMap();
    // The key is spelled this way in the stored record, so the test must use the same letters.
    EXPECT_EQ(counted.value(QStringLiteral("BackuoFailCount")).toInt(), 3);
    // Counting alone shows no notice; that is left to the scheduler's tick.
    EXPECT_FALSE(counted.value(QStringLiteral("IsPopShown")).toBool());

    // The first failure only starts the record: the failing days, and so
    // the notice's, count from the second.
    // The scheduler's morning of today, so that the job six hours on falls on
    // the same day at whatever hour the test runs.
    link->clock = QDateTime(QDate::currentDate(), QTime(9, 0));
    // Six hours after nine is 15:00, still ahead, so the tick starts nothing.
    writeJobs({job(2, link->clock.addSecs(6 * 3600))});
    // The scheduler lives only for this statement; what it did is read from the file afterwards.
    makeScheduler()->readSchedulerSettingPlist();
    EXPECT_TRUE(link->starts.isEmpty());
    // Read afresh, because the tick has changed the file since the first reading.
    const QVariantMap told = PropertyList::readFile(failures).toMap();
    // The second failure is two days back, which matches the interval of 2.
    EXPECT_TRUE(told.value(QStringLiteral("IsPopShown")).toBool());
    // The text is the one passed when the failures were counted, so the reason has come through
    // the record unchanged.
    EXPECT_EQ(told.value(QStringLiteral("BackupFailureMsg")).toString(), QStringLiteral("Unable to reach the server."));
}

// Only a backup that sends (online or to a network drive) has its upload
// rate measured before it starts; a restore starts without.
TEST_F(SchedulerControllerTest, TheUploadRateIsMeasuredBeforeABackupThatSendsToTheAccount)
{
    // Both kinds of type are needed: the restore case has the same backup type as the online
    // backup, so only its schedule type can keep the rate from being measured.
    struct Case
    {
        const char *name;
        int scheduleType;
        int backupType;
        bool measured;
    };
    const QList<Case> cases = {
        {"online backup", KavoraScheduleItem::kBackupJob, KavoraScheduleItem::kOnlineBackup, true},
        {"network drive", KavoraScheduleItem::kBackupJob, KavoraScheduleItem::kNetworkDriveBackup, true},
        {"restore", KavoraScheduleItem::kRestoreJob, KavoraScheduleItem::kOnlineBackup, false},
    };
    for (const Case &c : cases) {
        // The fake outlives each scheduler, so the records of the case before must go.
        link->rateChecks.clear();
        link->starts.clear();
        KavoraScheduleItem item = job(2, clockAt("2026-05-04 10:00:00"), c.backupType);
        item.setScheduleType(c.scheduleType);
        writeJobs({item});
        auto scheduler = makeScheduler();
        scheduler->readSchedulerSettingPlist();
        // The restore must start as well, so its empty list of checks can't come from a job that
        // never ran.
        ASSERT_EQ(link->starts.size(), 1) << c.name;
        // Exactly one measurement for the job's account and profile, or none at all.
        EXPECT_EQ(link->rateChecks, c.measured ? QStringList{kAccount + QStringLiteral("/") + kProfile} : QStringList()) << c.name;
    }
}

// The rate is taken as text from the line marked as an upload. A download line before it is passed
// over, so the second case gives 7 and not 99, and the last line needs no line end.
TEST(UploadRateCheck, TheRateComesFromTheUploadLineOnly)
{
    struct Case
    {
        const char *output;
        // No value means that nothing was measured: the upload line is absent, has no rate, or has
        // one that isn't a number, like "fast". An error from the server and empty output end the
        // same way.
        std::optional<QString> rate;
    };
    const QList<Case> cases = {
        {"connection established\n<item trf_type=\"upload\" bwrate=\"2048\" />\n", QStringLiteral("2048")},
        {"<item trf_type=\"download\" bwrate=\"99\" />\n<item trf_type=\"upload\" bwrate=\"7\" />", QStringLiteral("7")},
        {"<item trf_type=\"upload\" bwrate=\"fast\" />", std::nullopt},
        {"<item trf_type=\"upload\" />", std::nullopt},
        {"@ERROR: password mismatch", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KavoraUploadRateCheck::rateFromOutput(QString::fromUtf8(c.output)), c.rate) << c.output;
}
