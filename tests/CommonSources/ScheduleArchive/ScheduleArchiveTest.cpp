/*
 * Checks how scheduled jobs are stored in a keyed archive and read back, how each profile's jobs
 * are split into a part for its user, and how the next job is picked. The archive tests share a
 * fixture with a temporary root; those about parts write etc/passwd under it before the archive,
 * because a profile name is matched to a user id through that file. They also need to run as root,
 * since the parts belong to other users. Further tests cover the notification choices and the
 * limits on nesting and file size that a reader keeps.
 */
#include "Platform/AtomicFile.h"
#include "tests/Support/DeepInput.h"
#include "Platform/InputBounds.h"
#include "Platform/PerUserRecord.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "CommonSources/Utility/KeyedArchive.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Builds a job with its fields filled in, so that one lost on the way through the archive shows up
// in a comparison. Several tests name its values, such as frequency 5, profile alice and notifyMe
// 3; change them together.
KavoraScheduleItem sampleJob()
{
    KavoraScheduleItem job;
    job.setScheduleType(1);
    job.setBackupType(2);
    // In zones that move to summer time that night this local time may not exist. The tests
    // compare it with values derived from this same call and not with a fixed instant.
    job.setScheduleTime(QDateTime(QDate(2026, 3, 29), QTime(2, 30, 15)));
    job.setFrequency(5);
    job.setStatus(3);
    job.setModified(1);
    job.setDestination(QStringLiteral("Drive"));
    // Joins the account and the profile name that are set separately below.
    job.setUsername(QStringLiteral("acc: alice"));
    job.setKavoraUserName(QStringLiteral("acc"));
    job.setProfileName(QStringLiteral("alice"));
    job.setEmailids(QStringLiteral("a@example.test"));
    job.setDisplayDesktopNotification(true);
    job.setShouldStartMissedScheduleBackup(true);
    job.setSendEmailNotification(true);
    job.setUserAtServer(QStringLiteral("acc@host::travine"));
    job.setServerName(QStringLiteral("host"));
    job.setQuotaServerName(QStringLiteral("quota"));
    // Set so that the tests have a password for the writer to drop.
    job.setPassword(QStringLiteral("scrambled"));
    job.setProcessReferenceFile(QStringLiteral("/home/alice/set.plist"));
    // A text and not a flag: YES makes isUseSSL true, while a lower-case yes does not.
    job.setSSL(QStringLiteral("YES"));
    job.setScheduleTimeSettings(4);
    job.setSelectedDaysForSchedule({1, 3});
    job.setSendLogExtract(true);
    job.setNotifyOnFailure(true);
    job.setIsAutoSyncEnabled(true);
    job.setNotifyMe(3);
    job.setScheduleBackupWillRestart(true);
    return job;
}

// Compares two jobs through their archive objects, so a field added there is covered without a
// change here. Pairs are matched by index, so the order of the fields counts too. A field that
// toArchiveObject leaves out is not compared.
void expectSameFields(const KavoraScheduleItem &a, const KavoraScheduleItem &b)
{
    const KeyedArchiveObject left = a.toArchiveObject();
    const KeyedArchiveObject right = b.toArchiveObject();
    // Stops before the loop if the counts differ, as the loop indexes both lists by the left one's
    // size. It returns from this helper only; the calling test goes on.
    ASSERT_EQ(left.fields.size(), right.fields.size());
    for (qsizetype i = 0; i < left.fields.size(); ++i) {
        EXPECT_EQ(left.fields[i].first, right.fields[i].first);
        EXPECT_EQ(left.fields[i].second, right.fields[i].second) << left.fields[i].first.toStdString();
    }
}

class ScheduleArchiveTest : public ::testing::Test
{
protected:
    // Only names the file; a test has to write it before there is an archive.
    QString archivePath() const { return root.filePath(QStringLiteral("SchedulerSettings.plist")); }
    TempRoot root;
};

} // namespace

// Stores a filled job beside a default one, so both set values and the record's defaults have to
// come back, in the order written.
TEST_F(ScheduleArchiveTest, EveryFieldButThePasswordSurvivesTheArchive)
{
    KavoraScheduleItem job = sampleJob();
    ASSERT_TRUE(KavoraScheduleArchive::write(archivePath(), {job, KavoraScheduleItem()}));
    const auto jobs = KavoraScheduleArchive::read(archivePath());
    ASSERT_TRUE(jobs.has_value());
    ASSERT_EQ(jobs->size(), 2);
    // The writer drops the password, so the expected job loses it as well before the rest is
    // compared.
    job.setPassword(QString());
    expectSameFields(jobs->at(0), job);
    EXPECT_EQ(jobs->at(0).notifyMe(), 3);
    EXPECT_EQ(jobs->at(1).destination(), QStringLiteral("My Kavora"));
    EXPECT_EQ(jobs->at(1).frequency(), KavoraScheduleItem::kDaily);
}

// The archive's users read their parts of it: a job that carries an
// account's scrambled password (as an older archive may) is written without
// it, and the archive itself is closed to others.
TEST_F(ScheduleArchiveTest, AReadableArchiveNeverHoldsAPassword)
{
    KavoraScheduleItem job = sampleJob();
    job.setPassword(QStringLiteral("c2JfTV2bpTCxYCPoX6IbbY=="));
    // The callback changes the list in place and returns true to have it written. There is no
    // archive yet, so update also has to create one.
    ASSERT_TRUE(KavoraScheduleArchive::update(archivePath(), [&](QList<KavoraScheduleItem> &jobs, bool) {
        jobs = {job};
        return true;
    }));
    QFile file(archivePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw bytes are searched, not the parsed job: the text is plain ASCII and would stand
    // unchanged in a binary or an XML property list.
    EXPECT_FALSE(file.readAll().contains("c2JfTV2bpTCxYCPoX6IbbY=="));
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther), QFileDevice::Permissions());
    const auto jobs = KavoraScheduleArchive::read(archivePath());
    ASSERT_TRUE(jobs && jobs->size() == 1);
    EXPECT_TRUE(jobs->at(0).password().isEmpty());
    // Dropping the password must leave the other fields, here the mail addresses, as they were.
    EXPECT_EQ(jobs->at(0).emailids(), job.emailids());
}

// The file is a keyed archive whose top key refers to an array of objects of
// the record's class carrying all 27 keys, integers inline and texts as
// references.
TEST_F(ScheduleArchiveTest, TheFileIsAKeyedArchiveObjectGraph)
{
    // Read back below as a bare property list, not through KeyedArchive, so an error made alike by
    // its writer and reader cannot hide.
    ASSERT_TRUE(KavoraScheduleArchive::write(archivePath(), {sampleJob()}));
    QFile file(archivePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QVariantMap archive = PropertyList::fromData(file.readAll()).toMap();
    EXPECT_EQ(archive.value(QStringLiteral("$archiver")).toString(), QStringLiteral("NSKeyedArchiver"));
    // The flat table that references point into by index. Index 0 holds $null, which stands for a
    // nil object.
    const QVariantList objects = archive.value(QStringLiteral("$objects")).toList();
    ASSERT_FALSE(objects.isEmpty());
    EXPECT_EQ(objects.first().toString(), QStringLiteral("$null"));
    // Follows one reference: a map with CF$UID 3 gives objects[3]. An index outside the table
    // gives an invalid variant, so a broken reference fails a check and does not crash.
    auto at = [&objects](const QVariant &reference) {
        return objects.value(reference.toMap().value(QStringLiteral("CF$UID")).toInt());
    };
    // The way to the array goes from $top over the key Schedules to a reference, and from there
    // into the table.
    const QVariantMap array = at(archive.value(QStringLiteral("$top")).toMap().value(QStringLiteral("Schedules"))).toMap();
    EXPECT_EQ(at(array.value(QStringLiteral("$class"))).toMap().value(QStringLiteral("$classname")).toString(),
              QStringLiteral("NSMutableArray"));
    const QVariantMap record = at(array.value(QStringLiteral("NS.objects")).toList().value(0)).toMap();
    EXPECT_EQ(at(record.value(QStringLiteral("$class"))).toMap().value(QStringLiteral("$classname")).toString(),
              QStringLiteral("KavoraScheduleItem"));
    EXPECT_EQ(record.size(), 28); // 27 keys and "$class"
    EXPECT_EQ(record.value(QStringLiteral("frequency")).toInt(), 5);
    EXPECT_EQ(record.value(QStringLiteral("isUseSSL")).toBool(), true);
    EXPECT_EQ(at(record.value(QStringLiteral("profileName"))).toString(), QStringLiteral("alice"));
    // A date is an object of its own, whose NS.time counts seconds from 1 January 2001 UTC.
    // 978307200 is the distance from the Unix epoch to that day, so midnight at its start would be
    // stored as 0.
    const QVariantMap date = at(record.value(QStringLiteral("scheduleTime"))).toMap();
    EXPECT_EQ(date.value(QStringLiteral("NS.time")).toDouble(),
              double(sampleJob().scheduleTime().toSecsSinceEpoch() - 978307200));
}

TEST_F(ScheduleArchiveTest, MissingKeysAndFilesReadAsTheRecordSays)
{
    // The key is taken out before archiving. The sample job sets it to true, so the false read
    // below can only come from its absence.
    KeyedArchiveObject partial = sampleJob().toArchiveObject();
    partial.fields.removeIf([](const auto &field) { return field.first == QLatin1String("scheduleBackupWillRestart"); });
    root.writeFile(QStringLiteral("partial"), KeyedArchive::archive(QStringLiteral("Schedules"),
                                                                      QVariantList{QVariant::fromValue(partial)}));
    const auto partialJobs = KavoraScheduleArchive::read(root.filePath(QStringLiteral("partial")));
    ASSERT_TRUE(partialJobs && partialJobs->size() == 1);
    EXPECT_FALSE(partialJobs->at(0).scheduleBackupWillRestart());

    // A sound archive without the key Schedules reads as an empty list, whereas a missing file or
    // an empty path gives no list at all. Callers have to keep the two apart.
    root.writeFile(QStringLiteral("other"), KeyedArchive::archive(QStringLiteral("Other"), QVariantList{}));
    const auto noKey = KavoraScheduleArchive::read(root.filePath(QStringLiteral("other")));
    ASSERT_TRUE(noKey.has_value());
    EXPECT_TRUE(noKey->isEmpty());

    EXPECT_FALSE(KavoraScheduleArchive::read(root.filePath(QStringLiteral("missing"))).has_value());
    EXPECT_FALSE(KavoraScheduleArchive::read(QString()).has_value());
}

// A damaged archive is never written over: its jobs could still be saved.
TEST_F(ScheduleArchiveTest, ADamagedArchiveIsLeftAlone)
{
    // Begins like a binary property list but has no valid content behind the header, so it is
    // parsing that fails, not opening.
    const QString path = root.writeFile(QStringLiteral("SchedulerSettings.plist"), "bplist00 broken");
    EXPECT_FALSE(KavoraScheduleArchive::read(path).has_value());
    bool called = false;
    // update has to give up before the callback runs; otherwise the appended job would replace
    // whatever the damaged file still holds.
    EXPECT_FALSE(KavoraScheduleArchive::update(path, [&](QList<KavoraScheduleItem> &jobs, bool) {
        called = true;
        jobs.append(KavoraScheduleItem());
        return true;
    }));
    EXPECT_FALSE(called);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("bplist00 broken"));
}

// It names every profile's jobs: its owner alone reads it.
TEST_F(ScheduleArchiveTest, TheArchiveIsItsOwnersAlone)
{
    // With no umask the mode checked below has to come from the writer itself. Under a strict
    // umask a careless mode could pass unnoticed.
    const mode_t previous = ::umask(0);
    ASSERT_TRUE(KavoraScheduleArchive::write(archivePath(), {sampleJob()}));
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(archivePath()).constData(), &info), 0);
    // The mask strips the file type and keeps the permission and special bits, so a stray setuid
    // bit would fail as well.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Each profile's user reads her part, her own file holding her profile's
// jobs alone (and no password); a profile of no user of this computer gets
// none, and a part whose jobs all went goes too.
TEST_F(ScheduleArchiveTest, EachProfilesUserGetsAPartOfHerOwnJobsAlone)
{
    // Giving a file to another user id takes root, and the parts below must belong to 4001 and
    // 4002.
    ASSERT_EQ(::geteuid(), 0u) << "the suite runs as root";
    // Lists alice and bob but no ghost, whose job therefore has no user to receive a part.
    root.writeFile(QStringLiteral("etc/passwd"), "alice:x:4001:4001::/home/alice:/bin/sh\n"
                                                  "bob:x:4002:4002::/home/bob:/bin/sh\n");
    const auto jobOf = [](const QString &profile, const QString &account) {
        KavoraScheduleItem job = sampleJob();
        job.setProfileName(profile);
        job.setKavoraUserName(account);
        return job;
    };
    const KavoraScheduleItem alices = jobOf(QStringLiteral("alice"), QStringLiteral("acc"));
    const KavoraScheduleItem bobs = jobOf(QStringLiteral("bob"), QStringLiteral("bobs"));
    ASSERT_TRUE(KavoraScheduleArchive::write(archivePath(), {alices, bobs, jobOf(QStringLiteral("ghost"), QStringLiteral("g"))}));

    for (const auto &[uid, profile] : {std::pair<uid_t, QString>{4001, QStringLiteral("alice")}, {4002, QStringLiteral("bob")}}) {
        // The user id goes before the suffix: for 4001 the part is SchedulerSettings.4001.plist,
        // beside the archive.
        const QString part = PerUserRecord::partPath(archivePath(), uid);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(part).constData(), &info), 0) << profile.toStdString();
        EXPECT_EQ(info.st_uid, uid);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        // A part is an archive in its own right and is opened by the same reader.
        const auto jobs = KavoraScheduleArchive::read(part);
        ASSERT_TRUE(jobs.has_value());
        ASSERT_EQ(jobs->size(), 1);
        EXPECT_EQ(jobs->first().profileName(), profile);
        EXPECT_TRUE(jobs->first().password().isEmpty());
    }
    EXPECT_EQ(KavoraScheduleArchive::read(archivePath())->size(), 3) << "the archive keeps every job";
    // The pattern needs something between two dots, so the archive itself is not listed. System
    // and hidden entries are included to catch leftovers of other kinds, and sorting fixes the
    // order for the comparison.
    QStringList parts =
        QDir(root.path()).entryList({QStringLiteral("SchedulerSettings.*.plist")}, QDir::Files | QDir::System | QDir::Hidden);
    parts.sort();
    EXPECT_EQ(parts.join(QLatin1Char(' ')).toStdString(), "SchedulerSettings.4001.plist SchedulerSettings.4002.plist")
        << "the ghost profile got a part";

    // Takes away bob's one job. The update that writes the archive must also remove his part, or
    // he would go on reading a job that no longer exists.
    ASSERT_TRUE(KavoraScheduleArchive::update(archivePath(), [](QList<KavoraScheduleItem> &jobs, bool) {
        jobs.removeIf([](const KavoraScheduleItem &job) { return job.profileName() == QLatin1String("bob"); });
        return true;
    }));
    EXPECT_FALSE(QFileInfo::exists(PerUserRecord::partPath(archivePath(), 4002)));
    EXPECT_TRUE(QFileInfo::exists(PerUserRecord::partPath(archivePath(), 4001)));
}

// An archive an earlier version wrote has no parts: they are written from
// it as it stands, its jobs untouched.
TEST_F(ScheduleArchiveTest, ThePartsOfAnEarlierArchiveAreWrittenFromIt)
{
    ASSERT_EQ(::geteuid(), 0u) << "the suite runs as root";
    root.writeFile(QStringLiteral("etc/passwd"), "alice:x:4001:4001::/home/alice:/bin/sh\n");
    // Called before there is an archive; having nothing to do counts as success.
    EXPECT_TRUE(KavoraScheduleArchive::shareParts(archivePath())) << "no archive, nothing to share";
    ASSERT_TRUE(KavoraScheduleArchive::write(archivePath(), {sampleJob()}));
    // write has just made the part, so it is removed to leave an archive standing without one.
    ASSERT_TRUE(QFile::remove(PerUserRecord::partPath(archivePath(), 4001)));
    ASSERT_TRUE(KavoraScheduleArchive::shareParts(archivePath()));
    const auto part = KavoraScheduleArchive::read(PerUserRecord::partPath(archivePath(), 4001));
    ASSERT_TRUE(part.has_value());
    ASSERT_EQ(part->size(), 1);
    // Compared with the archive's own job and not with sampleJob, which still carries the
    // password.
    expectSameFields(part->first(), KavoraScheduleArchive::read(archivePath())->first());
}

// At each start the archive is shared: written again only when it is open
// to others or a profile's part is missing, else left as it stands.
TEST_F(ScheduleArchiveTest, AnArchiveIsWrittenAgainAtStartOnlyWhenOpenOrAPartIsMissing)
{
    root.writeFile(QStringLiteral("etc/passwd"), "alice:x:4001:4001::/home/alice:/bin/sh\n");
    ASSERT_TRUE(KavoraScheduleArchive::write(archivePath(), {sampleJob()}));
    const QString part = PerUserRecord::partPath(archivePath(), 4001);
    // Gives the file's inode number, or 0 if there is no such file. Putting a new file in its
    // place changes the number, so an unchanged one shows the file was left alone.
    const auto inode = [](const QString &path) {
        struct stat status {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    const ino_t master = inode(archivePath());
    const ino_t own = inode(part);
    // Both files must exist at the start; otherwise two zeros would compare equal below and prove
    // nothing.
    ASSERT_NE(master, ino_t(0));
    ASSERT_NE(own, ino_t(0));
    ASSERT_TRUE(KavoraScheduleArchive::shareParts(archivePath()));
    EXPECT_EQ(inode(archivePath()), master) << "a shared archive was written again";
    EXPECT_EQ(inode(part), own) << "a part in place was written again";

    // Opens the archive to others with its part still in place, so the mode alone has to bring
    // about the repair.
    ASSERT_EQ(::chmod(QFile::encodeName(archivePath()).constData(), 0644), 0);
    ASSERT_TRUE(KavoraScheduleArchive::shareParts(archivePath()));
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(archivePath()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // The other cause by itself: the archive is closed again and only the part is missing.
    ASSERT_TRUE(QFile::remove(part));
    ASSERT_TRUE(KavoraScheduleArchive::shareParts(archivePath()));
    EXPECT_TRUE(QFileInfo::exists(part));
}

// Writers that read, change and write back at the same time lose no edit.
TEST_F(ScheduleArchiveTest, ConcurrentWritersLoseNoEdit)
{
    // Eight writers with ten edits each must leave 80 jobs, starting from no archive.
    constexpr int kWriters = 8;
    constexpr int kEditsEach = 10;
    QList<QThread *> writers;
    for (int w = 0; w < kWriters; ++w) {
        // The writer's number is captured by value because the loop goes on changing it while the
        // threads run.
        writers.append(QThread::create([this, w] {
            for (int e = 0; e < kEditsEach; ++e) {
                // Reading, changing and writing back have to be one step against the other
                // writers. If two read the same list, the later write would drop the earlier one's
                // job and the total would fall below 80.
                KavoraScheduleArchive::update(archivePath(), [&](QList<KavoraScheduleItem> &jobs, bool) {
                    KavoraScheduleItem job;
                    // Names the writer and its edit, as in 3-7, so the jobs can be told apart.
                    job.setDestination(QStringLiteral("%1-%2").arg(w).arg(e));
                    jobs.append(job);
                    return true;
                });
            }
        }));
        writers.last()->start();
    }
    for (QThread *writer : writers) {
        // A QThread must have finished before it is deleted, and the object from create() belongs
        // to the caller. Waiting also ensures that the count below sees the edits complete.
        writer->wait();
        delete writer;
    }
    const auto jobs = KavoraScheduleArchive::read(archivePath());
    ASSERT_TRUE(jobs.has_value());
    EXPECT_EQ(jobs->size(), kWriters * kEditsEach);
}

TEST(ScheduleItemTest, CopyTextsAndEquality)
{
    const KavoraScheduleItem job = sampleJob();
    // copy() is not a full duplicate: notifyMe, the chosen days and the time settings start again
    // from zero or empty, although the sample sets them to 3, Monday and Wednesday, and 4.
    const KavoraScheduleItem copy = job.copy();
    EXPECT_EQ(copy.notifyMe(), 0);
    EXPECT_TRUE(copy.selectedDaysForSchedule().isEmpty());
    EXPECT_EQ(copy.scheduleTimeSettings(), 0);
    EXPECT_EQ(copy.profileName(), job.profileName());

    KavoraScheduleItem item;
    item.setSSL(QStringLiteral("yes"));
    EXPECT_FALSE(item.isUseSSL());
    item.setFrequency(5);
    // 1 is Monday and 3 is Wednesday; 9 is no weekday and is left out of the text without an
    // error.
    item.setSelectedDaysForSchedule({1, 9, 3});
    EXPECT_EQ(item.scheduledDays(), QStringLiteral("Monday,Wednesday"));
    item.setSelectedDaysForSchedule({});
    EXPECT_EQ(item.scheduledDays(), QStringLiteral("None"));
    item.setFrequency(1);
    // The blank at the end is part of the text.
    EXPECT_EQ(item.frequencyString(), QStringLiteral("Hourly "));
    // A status outside the known ones gets a text of its own, so callers need no range check
    // before asking.
    item.setStatus(7);
    EXPECT_EQ(item.statusString(), QStringLiteral("InvalidStatus"));

    KavoraScheduleItem later = job;
    // Moves 02:30:15 to 02:30:45, which still counts as equal when the later job is asked about
    // the earlier one. The reverse is not equal, so the comparison is one-sided and the order of
    // its operands matters. At 61 seconds it fails in this direction too.
    later.setScheduleTime(job.scheduleTime().addSecs(30));
    EXPECT_TRUE(later.isEqualToScheduleItem(job));
    EXPECT_FALSE(job.isEqualToScheduleItem(later));
    later.setScheduleTime(job.scheduleTime().addSecs(61));
    EXPECT_FALSE(later.isEqualToScheduleItem(job));
}

// The notice's next job: repeating, waiting, not past; fewest whole minutes
// from now, and the first in archive order within the same minute.
TEST(ScheduleItemTest, TheNextJobIsTheSoonestWaitingRepeatingOne)
{
    // The present is passed in, so the choice does not depend on the clock of the machine.
    const QDateTime now(QDate(2026, 5, 4), QTime(10, 0, 0));
    // Builds a job at an offset from now; a negative offset puts it in the past.
    const auto job = [&now](qint64 secondsFromNow, int frequency, int status, const char *profile) {
        KavoraScheduleItem item;
        item.setScheduleTime(now.addSecs(secondsFromNow));
        item.setFrequency(frequency);
        item.setStatus(status);
        item.setProfileName(QString::fromLatin1(profile));
        return item;
    };
    const int daily = KavoraScheduleItem::kDaily, waiting = KavoraScheduleItem::kWaiting;
    // In the tie row, 630 and 605 seconds are both ten whole minutes, so the first job wins
    // although the second is due 25 seconds sooner. In the row of left-out jobs the weekly one is
    // furthest away, at 3600 seconds, and still wins because the others do not qualify.
    const struct
    {
        const char *name;
        QList<KavoraScheduleItem> jobs;
        const char *expected; // profile of the chosen job, empty for none
    } cases[] = {
        {"no jobs", {}, ""},
        {"soonest wins", {job(7200, daily, waiting, "later"), job(600, daily, waiting, "sooner")}, "sooner"},
        {"immediate, past and running jobs are left out",
         {job(60, KavoraScheduleItem::kImmediate, waiting, "now"), job(-60, daily, waiting, "past"),
          job(120, daily, KavoraScheduleItem::kInProgress, "running"), job(3600, KavoraScheduleItem::kWeekly, waiting, "weekly")},
         "weekly"},
        {"same minute: archive order", {job(630, daily, waiting, "first"), job(605, daily, waiting, "second")}, "first"},
        {"only left-out jobs", {job(-1, daily, waiting, "past"), job(60, daily, KavoraScheduleItem::kCompleted, "done")}, ""},
    };
    for (const auto &entry : cases) {
        const auto next = KavoraScheduleArchive::nextScheduledItem(entry.jobs, now);
        // No job gives a null QString, which Qt treats as equal to the empty text in the table.
        EXPECT_EQ(next ? next->profileName() : QString(), QString::fromLatin1(entry.expected)) << entry.name;
    }
    // Nine hours and five minutes after 10:00 is 19:05, an afternoon time on which the 12-hour and
    // 24-hour forms differ.
    const KavoraScheduleItem evening = job(9 * 3600 + 5 * 60, daily, waiting, "evening");
    EXPECT_EQ(evening.scheduleTimeString(), QStringLiteral("05/04/2026 07:05 PM"));
    EXPECT_EQ(evening.scheduleTimeString(true), QStringLiteral("05/04/2026 19:05"));
}

#include "CommonSources/ScheduleArchive/KavoraNotificationDetails.h"

namespace {

// Saving the restore schedule's choices leaves the backups' desktop-notice
// and missed-job choices as they were, and the other way round.
TEST(NotificationDetailsTest, RestoreAndBackupChoicesAreKeptApart)
{
    TempRoot root;
    const QString path = root.filePath(QStringLiteral("NotificationDetails.plist"));
    KavoraScheduleItem backup;
    backup.setDisplayDesktopNotification(true);
    backup.setShouldStartMissedScheduleBackup(true);
    QString reason;
    ASSERT_TRUE(KavoraNotificationDetails::write(path, backup, &reason)) << qPrintable(reason);

    KavoraScheduleItem restore;
    // The job's type sends its choices to the restore keys; the backup item above keeps its
    // default type.
    restore.setScheduleType(KavoraScheduleItem::kRestoreJob);
    restore.setBackupType(KavoraScheduleItem::kNoBackup);
    // The opposite of the backup's choices, so a value written to the wrong key would show.
    restore.setDisplayDesktopNotification(false);
    restore.setShouldStartMissedScheduleBackup(false);
    restore.setSendEmailNotification(true);
    restore.setEmailids(QStringLiteral("me@example.test"));
    ASSERT_TRUE(KavoraNotificationDetails::write(path, restore, &reason)) << qPrintable(reason);

    QVariantMap details = PropertyList::readFile(path).toMap();
    EXPECT_EQ(details.value(QStringLiteral("desktopNotfnState")).toInt(), 1);
    EXPECT_EQ(details.value(QStringLiteral("startMissedJobState")).toInt(), 1);
    EXPECT_EQ(details.value(QStringLiteral("desktopNotfnStateOfRestore")).toInt(), 0);
    EXPECT_EQ(details.value(QStringLiteral("restoreStartMissedJobState")).toInt(), 0);
    EXPECT_EQ(details.value(QStringLiteral("emailIDsOfRestore")).toString(), QStringLiteral("me@example.test"));
    // The restore job turned mail on, yet the backup's mail state stays 0.
    EXPECT_EQ(details.value(QStringLiteral("emailEnableState")).toInt(), 0);

    // Only the missed-job choice changes, from 1 to 0. The backup still wants desktop notices, so
    // a 1 in the restore's desktop key below would mean that the keys were mixed.
    backup.setShouldStartMissedScheduleBackup(false);
    ASSERT_TRUE(KavoraNotificationDetails::write(path, backup, &reason));
    details = PropertyList::readFile(path).toMap();
    EXPECT_EQ(details.value(QStringLiteral("startMissedJobState")).toInt(), 0);
    EXPECT_EQ(details.value(QStringLiteral("restoreStartMissedJobState")).toInt(), 0);
    EXPECT_EQ(details.value(QStringLiteral("desktopNotfnStateOfRestore")).toInt(), 0);
}

} // namespace

namespace {

// Wraps an empty list until it is depth levels deep: 1 gives [] and 3 gives [[[]]].
QVariant nestedList(int depth)
{
    QVariant value = QVariantList();
    for (int i = 1; i < depth; ++i)
        value = QVariantList{value};
    return value;
}

// Counts the levels that nestedList made by following the first element down. The innermost list
// is empty and ends the loop, so it is added at the end: [[[]]] gives 2 and then 1, which is 3. A
// value that is no list gives 0.
int nestingOf(QVariant value)
{
    int depth = 0;
    for (; value.typeId() == QMetaType::QVariantList && !value.toList().isEmpty(); value = value.toList().first())
        ++depth;
    return depth + (value.typeId() == QMetaType::QVariantList ? 1 : 0);
}

} // namespace

// Archives are outside input where a user could have written them: an
// archive nested past the bound, by its references or by the property list
// that holds it, is refused with its reason instead of overflowing the
// reader's stack, and one of a sane depth reads.
TEST(KeyedArchiveTest, AnArchivePastTheNestingBoundIsRefused)
{
    // The first two rows are deep in the property list itself; the other two are flat there and
    // deep through their references. 600 lies above the limit of 512 and 100 below it, so both
    // sides are tried.
    const struct {
        const char *what;
        QByteArray data;
        const char *reason; // empty: read
        int depth;
    } cases[] = {
        {"a binary list 60,000 deep", deepBinaryList(60000), "nested deeper than 512 levels", 0},
        {"an XML list 60,000 deep", deepXmlList(60000), "nested deeper than 512 levels", 0},
        {"references 600 deep", KeyedArchive::archive(QStringLiteral("root"), nestedList(600)), "nested deeper than 512 levels", 0},
        {"references 100 deep", KeyedArchive::archive(QStringLiteral("root"), nestedList(100)), "", 100},
    };
    for (const auto &c : cases) {
        bool hasKey = false;
        QString error;
        const QVariant value = KeyedArchive::unarchive(c.data, QStringLiteral("root"), &hasKey, &error);
        // An empty reason marks a row that must be read.
        if (*c.reason) {
            EXPECT_FALSE(value.isValid()) << c.what;
            // Looks for the reason within the message, which may say more around it.
            EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.what << ": " << error.toStdString();
        } else {
            EXPECT_TRUE(hasKey) << c.what << ": " << error.toStdString();
            // The full depth has to come back, so a reader that cut the nesting short would fail
            // here.
            EXPECT_EQ(nestingOf(value), c.depth) << c.what;
        }
    }
}

// The archive is bounded in size before it is read whole.
TEST_F(ScheduleArchiveTest, AnArchiveLargerThanTheBoundIsNotRead)
{
    KavoraScheduleItem job = sampleJob();
    // This one text has as many characters as a file may have bytes, so the archive around it
    // pushes the file over the bound.
    job.setEmailids(QString(int(InputBounds::kMaxFileBytes), QLatin1Char('a')));
    // Written past KavoraScheduleArchive::write, so the test rests on the reader's limit alone.
    ASSERT_TRUE(AtomicFile::write(archivePath(), KeyedArchive::archive(QStringLiteral("Schedules"),
                                                                       QVariantList{QVariant::fromValue(job.toArchiveObject())})));
    // Makes sure the file really exceeds the bound; otherwise the refusal below could have another
    // cause.
    ASSERT_GT(QFileInfo(archivePath()).size(), InputBounds::kMaxFileBytes);
    EXPECT_FALSE(KavoraScheduleArchive::read(archivePath()).has_value());

    // 1 << 20 is 1,048,576 characters. A text this long still goes through whole, so it is the
    // file's size that is limited and not long texts as such.
    job.setEmailids(QString(1 << 20, QLatin1Char('a')));
    ASSERT_TRUE(KavoraScheduleArchive::write(archivePath(), {job}));
    const auto jobs = KavoraScheduleArchive::read(archivePath());
    ASSERT_TRUE(jobs && jobs->size() == 1);
    EXPECT_EQ(jobs->first().emailids().size(), 1 << 20);
}
