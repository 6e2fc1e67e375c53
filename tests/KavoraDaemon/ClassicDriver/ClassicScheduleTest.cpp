/*
 * Schedule items are written to an archive file in a temporary folder, and KVClassicSchedule picks
 * from it the job that a run belongs to. The choice is an optional item, which scheduleTimeOf()
 * turns into a time, falling back to the run's own start when there is none. All job times are set
 * in hours from one fixed start, so the expected time of a row tells which job was picked.
 */
#include "KavoraDaemon/ClassicDriver/KVClassicSchedule.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QDateTime kStarted(QDate(2026, 5, 4), QTime(10, 0));

// Negative hours make a job that was already due when the run started, positive ones a job still
// to come. The defaults give a waiting online backup.
KavoraScheduleItem job(const QString &account, const QString &profile, int hoursFromStart,
                       int status = KavoraScheduleItem::kWaiting, int backupType = KavoraScheduleItem::kOnlineBackup)
{
    KavoraScheduleItem item;
    item.setKavoraUserName(account);
    item.setProfileName(profile);
    item.setScheduleType(KavoraScheduleItem::kBackupJob);
    item.setBackupType(backupType);
    item.setStatus(status);
    item.setScheduleTime(kStarted.addSecs(hoursFromStart * 3600));
    return item;
}

} // namespace

// The run belongs to its account's and profile's online backup job: the one
// in progress, else the one that came due last, else the first; jobs of
// another account, profile or kind are not its.
TEST(ClassicSchedule, ARunTakesTheTimeOfItsOwnOnlineBackupJob)
{
    QTemporaryDir folder;
    const QString archive = folder.filePath(QStringLiteral("SchedulerSettings.plist"));
    // These three are in progress and due an hour before the start, so any of them would win over
    // the run's own jobs if account, profile or kind were not compared.
    const KavoraScheduleItem otherAccount = job(QStringLiteral("bob"), QStringLiteral("alice"), -1, KavoraScheduleItem::kInProgress);
    const KavoraScheduleItem otherProfile = job(QStringLiteral("acc"), QStringLiteral("carol"), -1, KavoraScheduleItem::kInProgress);
    const KavoraScheduleItem local =
        job(QStringLiteral("acc"), QStringLiteral("alice"), -1, KavoraScheduleItem::kInProgress, KavoraScheduleItem::kLocalBackup);
    // In the second row the jobs at -7, -2 and +2 hours are the run's own, and -2 is the latest
    // already due. The third row shows that an account stored as "acc: Backup" still counts as
    // acc.
    const struct
    {
        const char *name;
        QList<KavoraScheduleItem> jobs;
        QDateTime expected;
    } cases[] = {
        {"in progress", {otherAccount, job(QStringLiteral("acc"), QStringLiteral("alice"), -5),
                         job(QStringLiteral("acc"), QStringLiteral("alice"), -3, KavoraScheduleItem::kInProgress)},
         kStarted.addSecs(-3 * 3600)},
        {"last due", {job(QStringLiteral("acc"), QStringLiteral("alice"), 2), job(QStringLiteral("acc"), QStringLiteral("alice"), -7),
                      job(QStringLiteral("acc"), QStringLiteral("alice"), -2), otherProfile, local},
         kStarted.addSecs(-2 * 3600)},
        {"only later", {job(QStringLiteral("acc: Backup"), QStringLiteral("alice"), 4), job(QStringLiteral("acc"), QStringLiteral("alice"), 6)},
         kStarted.addSecs(4 * 3600)},
        {"none of its own", {otherAccount, otherProfile, local}, kStarted},
    };
    for (const auto &row : cases) {
        // The rows share one archive path, so a row's checks mean something only if its own jobs
        // were written.
        ASSERT_TRUE(KavoraScheduleArchive::write(archive, row.jobs)) << row.name;
        const std::optional<KavoraScheduleItem> chosen =
            KVClassicSchedule::jobFor(QStringLiteral("acc"), QStringLiteral("alice"), archive, kStarted);
        // No job is set at the start time itself, so an expected time equal to it stands for no
        // job found.
        EXPECT_EQ(chosen.has_value(), row.expected != kStarted) << row.name;
        EXPECT_EQ(KVClassicSchedule::scheduleTimeOf(chosen, kStarted), row.expected) << row.name;
    }
    // An archive that does not exist is treated like one without a matching job.
    const std::optional<KavoraScheduleItem> none =
        KVClassicSchedule::jobFor(QStringLiteral("acc"), QStringLiteral("alice"), folder.filePath(QStringLiteral("none")), kStarted);
    EXPECT_FALSE(none.has_value());
    EXPECT_EQ(KVClassicSchedule::scheduleTimeOf(none, kStarted), kStarted);
}
