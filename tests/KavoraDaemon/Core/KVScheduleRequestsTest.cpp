// The scheduler page's requests to the daemon: a profile lists, saves and
// deletes only its own schedules, the owner comes from the connection and
// never from the record, and a value no schedule may hold is refused with
// the archive left as it was.
#include "KavoraDaemon/Core/KVScheduleRequests.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleWire.h"
#include "Platform/PropertyList.h"
#include "tests/KavoraDaemon/Core/CoreTestSupport.h"
#include "tests/Support/TempRoot.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Sends List, Save and Delete requests to KVScheduleRequests::answer and checks both the answer
// and the files it leaves. The fixture puts the schedule archive and the account's cut-off file
// under a temporary root, and the tests add a lock file where locks matter. The account and
// profile go in as arguments beside the request, as the connection would supply them, so no
// request map names its owner. Most checks read the archive back after the call, because an answer
// alone does not show that a refused request changed nothing.
class KVScheduleRequestsTest : public ::testing::Test
{
protected:
    QString archive() const { return root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist")); }
    // The path is fixed to the account "acc", also when ask() is given another account.
    QString cutoffFile() const { return KVScheduleRequests::cutoffPath(QStringLiteral("acc")); }

    // Makes an archive entry with its owner filled in. The password is set so that the tests can
    // tell when it gets out in an answer. The date is the 16th where wire() uses the 17th, so a
    // saved time can be told from a stored one.
    static KavoraScheduleItem job(const QString &account, const QString &profile, int backupType, const QTime &at)
    {
        KavoraScheduleItem item;
        item.setUsername(account + QStringLiteral(": ") + profile);
        item.setKavoraUserName(account);
        item.setProfileName(profile);
        item.setBackupType(backupType);
        item.setPassword(QStringLiteral("c2VjcmV0"));
        item.setScheduleTime(QDateTime(QDate(2026, 12, 16), at));
        return item;
    }

    // Makes the schedule map a client would send. The item gets no account, profile or user name,
    // so an owner found in the archive after a save can only have come from the arguments of
    // answer().
    static QVariantMap wire(int backupType, const QTime &at, int frequency = KavoraScheduleItem::kDaily)
    {
        KavoraScheduleItem item;
        item.setBackupType(backupType);
        item.setFrequency(frequency);
        item.setScheduleTime(QDateTime(QDate(2026, 12, 17), at));
        item.setSelectedDaysForSchedule({1, 3});
        item.setEmailids(QStringLiteral("a@example.com"));
        return KavoraScheduleWire::toWire(item);
    }

    // Puts the action and schedule into one request and answers it as the given owner. It carries
    // no cut-off, so tests that need one build the request themselves and call answer() directly.
    QVariantMap ask(const QString &action, const QVariantMap &schedule = {}, const QString &account = QStringLiteral("acc"),
                    const QString &profile = QStringLiteral("alice"))
    {
        return KVScheduleRequests::answer({{QStringLiteral("Action"), action}, {QStringLiteral("Schedule"), schedule}},
                                          account, profile, archive(), cutoffFile());
    }

    // An archive that cannot be read looks the same here as an empty one. Where the difference
    // matters, the tests compare the raw bytes instead.
    QList<KavoraScheduleItem> stored() const { return KavoraScheduleArchive::read(archive()).value_or(QList<KavoraScheduleItem>()); }

    TempRoot root;
};

TEST_F(KVScheduleRequestsTest, ListShowsOnlyTheExactOwnersSchedules)
{
    // The placeholder is there to make the folder exist, since the archive is written straight
    // into it on the next line.
    root.writeFile(QStringLiteral("var/lib/kavora/.keep"), "");
    // Account and profile must both match. Going by "acc" alone would give three schedules, and
    // going by "alice" alone would give three as well; only the first and the last entry match
    // both.
    ASSERT_TRUE(KavoraScheduleArchive::write(archive(), {job("acc", "alice", 0, QTime(9, 0)), job("acc", "bob", 0, QTime(10, 0)),
                                                         job("other", "alice", 1, QTime(11, 0)), job("acc", "alice", 1, QTime(12, 0))}));
    const QVariantMap answer = ask(QStringLiteral("List"));
    ASSERT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));
    EXPECT_EQ(answer.value(QStringLiteral("Action")).toString(), QStringLiteral("List")) << "the page tells answers apart";
    const QVariantList schedules = answer.value(QStringLiteral("Schedules")).toList();
    ASSERT_EQ(schedules.size(), 2);
    // The answer keeps the order of the archive, so backup type 0 comes before 1.
    EXPECT_EQ(schedules.at(0).toMap().value(QStringLiteral("backupType")).toInt(), 0);
    EXPECT_EQ(schedules.at(1).toMap().value(QStringLiteral("backupType")).toInt(), 1);
    for (const QVariant &entry : schedules) {
        const QVariantMap map = entry.toMap();
        EXPECT_FALSE(map.contains(QStringLiteral("password"))) << "no secret leaves the daemon";
        EXPECT_FALSE(map.contains(QStringLiteral("username")));
    }
    // A profile with none gets an empty list, and a missing archive is no error.
    EXPECT_TRUE(ask(QStringLiteral("List"), {}, QStringLiteral("acc"), QStringLiteral("carol")).value(QStringLiteral("Schedules")).toList().isEmpty());
    // Without an archive the list still succeeds, so a machine where nothing was ever saved needs
    // no special case on the page.
    QFile::remove(archive());
    EXPECT_EQ(ask(QStringLiteral("List")).value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));
}

TEST_F(KVScheduleRequestsTest, SaveAddsOrReplacesTheOwnersScheduleOfTheKindOnly)
{
    root.writeFile(QStringLiteral("var/lib/kavora/.keep"), "");
    KavoraScheduleItem running = job("acc", "alice", 0, QTime(9, 0));
    // A run state other than waiting is stored, so that an edit which reset it would show up
    // below.
    running.setStatus(KavoraScheduleItem::kInProgress);
    ASSERT_TRUE(KavoraScheduleArchive::write(archive(), {running, job("acc", "bob", 0, QTime(10, 0))}));

    // An edit of the online schedule keeps its place and run state.
    ASSERT_EQ(ask(QStringLiteral("Save"), wire(0, QTime(18, 30), KavoraScheduleItem::kSelectedDays)).value(QStringLiteral("Status")).toString(),
              QStringLiteral("Success"));
    // A local schedule is new.
    const QVariantMap answer = ask(QStringLiteral("Save"), wire(1, QTime(7, 15)));
    // The answer to a save lists the schedules of the asking owner only: two here, although the
    // archive now holds three with bob's.
    ASSERT_EQ(answer.value(QStringLiteral("Schedules")).toList().size(), 2);

    // The edit replaced entry 0 in place, bob's stayed at 1, and the new local schedule was
    // appended at 2. An owner's schedule is found by its kind, so saving type 0 again does not add
    // a second one.
    const QList<KavoraScheduleItem> jobs = stored();
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(jobs.at(0).username(), QStringLiteral("acc: alice"));
    // Both the date and the time come from the request: the entry was stored for the 16th at 9:00.
    EXPECT_EQ(jobs.at(0).scheduleTime(), QDateTime(QDate(2026, 12, 17), QTime(18, 30)));
    EXPECT_EQ(jobs.at(0).frequency(), KavoraScheduleItem::kSelectedDays);
    EXPECT_EQ(jobs.at(0).selectedDaysForSchedule(), (QList<int>{1, 3}));
    EXPECT_EQ(jobs.at(0).status(), KavoraScheduleItem::kInProgress);
    EXPECT_EQ(jobs.at(1).username(), QStringLiteral("acc: bob"));
    EXPECT_EQ(jobs.at(1).scheduleTime().time(), QTime(10, 0)) << "bob's schedule of the same kind is untouched";
    EXPECT_EQ(jobs.at(2).username(), QStringLiteral("acc: alice"));
    EXPECT_EQ(jobs.at(2).kavoraUserName(), QStringLiteral("acc"));
    EXPECT_EQ(jobs.at(2).profileName(), QStringLiteral("alice"));
    EXPECT_EQ(jobs.at(2).backupType(), 1);
    EXPECT_EQ(jobs.at(2).status(), KavoraScheduleItem::kWaiting);
    EXPECT_TRUE(jobs.at(2).password().isEmpty()) << "the archive is readable by all";

    // Deleting removes the owner's of that kind, and nobody else's.
    ASSERT_EQ(ask(QStringLiteral("Delete"), {{QStringLiteral("scheduleType"), 0}, {QStringLiteral("backupType"), 0}})
                  .value(QStringLiteral("Schedules")).toList().size(), 1);
    // Bob's online schedule and alice's local one remain: the delete needed the owner and the kind
    // to match, and each of these differs in one of them.
    const QList<KavoraScheduleItem> left = stored();
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left.at(0).username(), QStringLiteral("acc: bob"));
    EXPECT_EQ(left.at(1).backupType(), 1);
}

TEST_F(KVScheduleRequestsTest, RefusedRequestsLeaveTheArchiveAsItWas)
{
    root.writeFile(QStringLiteral("var/lib/kavora/.keep"), "");
    ASSERT_TRUE(KavoraScheduleArchive::write(archive(), {job("acc", "alice", 0, QTime(9, 0))}));
    // The raw bytes are compared, so even a rewrite that keeps the schedules but alters the file
    // counts as a change.
    const QByteArray before = readAll(archive());
    // The map is taken by value, so each case starts from an unchanged "good". Calls can be nested
    // to alter two keys, as the restore case does.
    const auto with = [](QVariantMap map, const char *key, const QVariant &value) {
        map.insert(QLatin1String(key), value);
        return map;
    };
    // Apart from the altered key this request is acceptable, so each refusal can be put down to
    // the one thing its case changes.
    const QVariantMap good = wire(0, QTime(20, 0));
    const struct
    {
        const char *what;
        QString action;
        QVariantMap schedule;
        QString account;
    } cases[] = {
        {"unknown backup type", QStringLiteral("Save"), with(good, "backupType", 7), QStringLiteral("acc")},
        {"restore kind with a backup type", QStringLiteral("Save"), with(with(good, "scheduleType", 1), "backupType", 0), QStringLiteral("acc")},
        {"unknown frequency", QStringLiteral("Save"), with(good, "frequency", 9), QStringLiteral("acc")},
        {"weekday out of range", QStringLiteral("Save"), with(good, "selectedDaysForSchedule", QVariantList{1, 7}), QStringLiteral("acc")},
        {"no time", QStringLiteral("Save"), with(good, "scheduleTime", QStringLiteral("soon")), QStringLiteral("acc")},
        {"control characters in the addresses", QStringLiteral("Save"), with(good, "emailids", QStringLiteral("a@b.c\nBcc: x@y.z")), QStringLiteral("acc")},
        {"unknown action", QStringLiteral("Wipe"), good, QStringLiteral("acc")},
        {"connection without an account", QStringLiteral("Save"), good, QString()},
    };
    for (const auto &c : cases) {
        // The account goes in as an argument; the last case leaves it empty while the schedule
        // itself is good.
        const QVariantMap answer = ask(c.action, c.schedule, c.account);
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed")) << c.what;
        EXPECT_FALSE(answer.value(QStringLiteral("Reason")).toString().isEmpty()) << c.what;
        // The action is given back on a refusal too, even when it is one the daemon does not know.
        EXPECT_EQ(answer.value(QStringLiteral("Action")).toString(), c.action) << c.what;
        EXPECT_EQ(readAll(archive()), before) << c.what;
    }
    // An archive that cannot be read is never written over.
    root.writeFile(QStringLiteral("var/lib/kavora/SchedulerSettings.plist"), "not an archive");
    // This is the unaltered good request, so it is the state of the archive that makes it fail.
    // Treating unreadable content as an empty list would replace it with a single schedule.
    EXPECT_EQ(ask(QStringLiteral("Save"), good).value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_EQ(readAll(archive()), QByteArray("not an archive"));
}

// The cut-off a save carries is kept for the account and backup type in the
// daemon's file the scheduler reads; the list answer shows it.
TEST_F(KVScheduleRequestsTest, TheCutoffOfASaveIsKeptForItsBackupType)
{
    root.writeFile(QStringLiteral("var/lib/kavora/.keep"), "");
    // Each account has its own folder for this file. Only the parent folder exists at this point,
    // so the save below has to get the account's folder made as well.
    EXPECT_EQ(cutoffFile(), root.filePath(QStringLiteral("var/lib/kavora/acc/NotificationDetails.plist")));
    // The same moment takes three forms: seconds since the epoch in the request, a date-time in
    // the stored file, and seconds again in the list answer.
    const QDateTime five(QDate(2026, 12, 16), QTime(5, 0));
    const QVariantMap request{{QStringLiteral("Action"), QStringLiteral("Save")},
                              {QStringLiteral("Schedule"), wire(1, QTime(22, 0))},
                              {QStringLiteral("Cutoff"), QVariantMap{{QStringLiteral("Enabled"), true}, {QStringLiteral("Time"), five.toSecsSinceEpoch()}}}};
    const QVariantMap answer = KVScheduleRequests::answer(request, QStringLiteral("acc"), QStringLiteral("alice"), archive(), cutoffFile());
    ASSERT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Success")) << qPrintable(answer.value("Reason").toString());
    const QVariantMap stored = PropertyList::readFile(cutoffFile()).toMap();
    // Backup type 1 selects the keys that begin with "Local"; the online kind uses the same names
    // without that prefix, so both fit in one file without touching each other.
    EXPECT_TRUE(stored.value(QStringLiteral("LocalEnableCutoffTimeKey")).toBool());
    EXPECT_EQ(stored.value(QStringLiteral("LocalCutoffTimeKey")).toDateTime(), five);
    EXPECT_FALSE(stored.contains(QStringLiteral("EnableCutoffTimeKey"))) << "the online cut-off is not touched";
    // The list answer keys the cut-offs by backup type written as text, so "1" is the local one.
    // The online one was never set and reads as off.
    const QVariantMap shown = ask(QStringLiteral("List")).value(QStringLiteral("Cutoffs")).toMap();
    EXPECT_TRUE(shown.value(QStringLiteral("1")).toMap().value(QStringLiteral("Enabled")).toBool());
    EXPECT_EQ(shown.value(QStringLiteral("1")).toMap().value(QStringLiteral("Time")).toLongLong(), five.toSecsSinceEpoch());
    EXPECT_FALSE(shown.value(QStringLiteral("0")).toMap().value(QStringLiteral("Enabled")).toBool());

    // A cut-off without a time is refused, and the schedule is not saved either.
    QVariantMap noTime = request;
    // The schedule is switched to the online kind, which is not stored yet. Had it been saved in
    // spite of the bad cut-off, the archive would hold two entries instead of one.
    noTime.insert(QStringLiteral("Schedule"), wire(0, QTime(23, 0)));
    noTime.insert(QStringLiteral("Cutoff"), QVariantMap{{QStringLiteral("Enabled"), true}});
    EXPECT_EQ(KVScheduleRequests::answer(noTime, QStringLiteral("acc"), QStringLiteral("alice"), archive(), cutoffFile())
                  .value(QStringLiteral("Status")).toString(),
              QStringLiteral("Failed"));
    EXPECT_EQ(KavoraScheduleArchive::read(archive())->size(), 1);
    // An account name that cannot name a folder has no cut-off file.
    for (const char *name : {"../acc", "..", "a/b", ""})
        EXPECT_TRUE(KVScheduleRequests::cutoffPath(QLatin1String(name)).isEmpty()) << name;
}

} // namespace

namespace {

// What an administrator locked for the account stays: a save changing a
// locked setting of the kind, or a delete while its timing is locked, is
// refused with the lock's message and the archive and cut-off stay; what is
// not locked, or a save that changes nothing locked, goes through.
TEST_F(KVScheduleRequestsTest, SettingsLockedByTheAdministratorAreNotChanged)
{
    // The account's folder is made up front because the test itself writes the lock file, before
    // any save could have made a folder.
    root.writeFile(QStringLiteral("var/lib/kavora/acc/.keep"), "");
    const QString locked = QStringLiteral("This option has been locked by Administrator. Contact your Administrator to unlock it.");
    struct Case
    {
        const char *name;
        QVariantMap locks;
        // Applied to a copy of the stored schedule, so the request differs from the archive in
        // just what the case is about.
        std::function<void(KavoraScheduleItem &)> edit;
        bool refused;
    };
    // The date is the 18th while the stored schedule is for the 16th at 9:30, so even a time with
    // the same minute changes the stored value.
    const auto at = [](int hour, int minute) { return QDateTime(QDate(2026, 12, 18), QTime(hour, minute)); };
    // The start time lock covers the time of day and not the date: moving to 21:00 is refused,
    // while the 19th at 9:30 goes through. A lock ending in "LB" concerns the local kind and so
    // does not hold back an edit of the online one.
    const QList<Case> cases = {
        {"start time locked, moved", {{QStringLiteral("nxttrftimeDB"), true}}, [&](KavoraScheduleItem &j) { j.setScheduleTime(at(21, 0)); }, true},
        {"start time locked, next day same minute", {{QStringLiteral("nxttrftimeDB"), true}},
         [&](KavoraScheduleItem &j) { j.setScheduleTime(at(9, 30).addDays(1)); }, false},
        {"frequency locked, hourly", {{QStringLiteral("freqDB"), true}}, [](KavoraScheduleItem &j) { j.setFrequency(KavoraScheduleItem::kHourly); }, true},
        {"frequency locked, notice changed", {{QStringLiteral("freqDB"), true}},
         [](KavoraScheduleItem &j) { j.setDisplayDesktopNotification(!j.displayDesktopNotification()); }, false},
        {"e-mail locked, address changed", {{QStringLiteral("emailDB"), true}}, [](KavoraScheduleItem &j) { j.setEmailids(QStringLiteral("b@example.com")); }, true},
        {"notice locked", {{QStringLiteral("desknotiDB"), true}},
         [](KavoraScheduleItem &j) { j.setDisplayDesktopNotification(!j.displayDesktopNotification()); }, true},
        {"missed jobs locked", {{QStringLiteral("misschDB"), true}},
         [](KavoraScheduleItem &j) { j.setShouldStartMissedScheduleBackup(!j.shouldStartMissedScheduleBackup()); }, true},
        {"only the local kind locked", {{QStringLiteral("freqLB"), true}}, [](KavoraScheduleItem &j) { j.setFrequency(KavoraScheduleItem::kHourly); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KavoraScheduleItem mine = job(QStringLiteral("acc"), QStringLiteral("alice"), KavoraScheduleItem::kOnlineBackup, QTime(9, 30));
        mine.setFrequency(KavoraScheduleItem::kDaily);
        mine.setEmailids(QStringLiteral("a@example.com"));
        // Archive and locks are both written anew for each case, so neither an accepted edit nor
        // an earlier lock reaches the next one.
        ASSERT_TRUE(KavoraScheduleArchive::write(archive(), {mine}));
        ASSERT_TRUE(PropertyList::writeFile(KVScheduleRequests::lockPath(QStringLiteral("acc")), c.locks));
        KavoraScheduleItem edited = mine;
        c.edit(edited);
        const QVariantMap answer = ask(QStringLiteral("Save"), KavoraScheduleWire::toWire(edited));
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), c.refused ? QStringLiteral("Failed") : QStringLiteral("Success"));
        // A successful answer has no reason, and a missing key reads as an empty string, so one
        // comparison covers both outcomes.
        EXPECT_EQ(answer.value(QStringLiteral("Reason")).toString(), c.refused ? locked : QString());
        ASSERT_EQ(stored().size(), 1);
        // All five settings must equal the old ones when the save was refused, and at least one
        // must differ when it was accepted. This works only while each accepted case changes one
        // of the five; a new case that edits something else needs its own check.
        EXPECT_EQ(stored().first().scheduleTime() == mine.scheduleTime() && stored().first().frequency() == mine.frequency()
                      && stored().first().emailids() == mine.emailids()
                      && stored().first().displayDesktopNotification() == mine.displayDesktopNotification()
                      && stored().first().shouldStartMissedScheduleBackup() == mine.shouldStartMissedScheduleBackup(),
                  c.refused);
    }

    // A locked timing cannot be deleted; nor can a locked cut-off change.
    const QVariantMap online{{QStringLiteral("scheduleType"), 0}, {QStringLiteral("backupType"), 0}};
    // Both locks are set together: the first is to stop the delete, the second the change of the
    // cut-off.
    ASSERT_TRUE(PropertyList::writeFile(KVScheduleRequests::lockPath(QStringLiteral("acc")),
                                        QVariantMap{{QStringLiteral("freqDB"), true}, {QStringLiteral("cutoffDB"), true}}));
    EXPECT_EQ(ask(QStringLiteral("Delete"), online).value(QStringLiteral("Reason")).toString(), locked);
    EXPECT_EQ(stored().size(), 1);
    // The schedule is sent just as it is stored, so the frequency lock finds no change and only
    // the cut-off can cause the refusal.
    const QVariantMap withCutoff{{QStringLiteral("Action"), QStringLiteral("Save")},
                                 {QStringLiteral("Schedule"), KavoraScheduleWire::toWire(stored().first())},
                                 {QStringLiteral("Cutoff"), QVariantMap{{QStringLiteral("Enabled"), true},
                                                                        {QStringLiteral("Time"), at(5, 0).toSecsSinceEpoch()}}}};
    EXPECT_EQ(KVScheduleRequests::answer(withCutoff, QStringLiteral("acc"), QStringLiteral("alice"), archive(), cutoffFile())
                  .value(QStringLiteral("Reason")).toString(),
              locked);
    // The refusal has to leave the cut-off off as well, not merely report the lock.
    EXPECT_FALSE(PropertyList::readFile(cutoffFile()).toMap().value(QStringLiteral("EnableCutoffTimeKey")).toBool());
    // The same save with the cut-off as it stands goes through.
    QVariantMap unchanged = withCutoff;
    // The cut-off is already off, so sending it as off counts as no change, even though a time
    // comes with it.
    unchanged.insert(QStringLiteral("Cutoff"), QVariantMap{{QStringLiteral("Enabled"), false}, {QStringLiteral("Time"), at(5, 0).toSecsSinceEpoch()}});
    EXPECT_EQ(KVScheduleRequests::answer(unchanged, QStringLiteral("acc"), QStringLiteral("alice"), archive(), cutoffFile())
                  .value(QStringLiteral("Status")).toString(),
              QStringLiteral("Success"));
}

// The restore schedule follows the online locks; the network-drive schedule
// is never locked, since the dashboard keeps none of it.
TEST_F(KVScheduleRequestsTest, EachKindFollowsItsOwnLocks)
{
    root.writeFile(QStringLiteral("var/lib/kavora/acc/.keep"), "");
    struct Case
    {
        const char *name;
        int scheduleType;
        int backupType;
        const char *lock;
        bool refused;
    };
    // Frequency locks stand for the rest here. The restore cases use kNoBackup because a restore
    // schedule with a backup type is refused on its own account, which would hide the effect of
    // the lock.
    const QList<Case> cases = {
        {"restore, online lock", KavoraScheduleItem::kRestoreJob, KavoraScheduleItem::kNoBackup, "freqDB", true},
        {"restore, local lock", KavoraScheduleItem::kRestoreJob, KavoraScheduleItem::kNoBackup, "freqLB", false},
        {"local, local lock", KavoraScheduleItem::kBackupJob, KavoraScheduleItem::kLocalBackup, "freqLB", true},
        {"network drive, local lock", KavoraScheduleItem::kBackupJob, KavoraScheduleItem::kNetworkDriveBackup, "freqLB", false},
        {"network drive, online lock", KavoraScheduleItem::kBackupJob, KavoraScheduleItem::kNetworkDriveBackup, "freqDB", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KavoraScheduleItem mine = job(QStringLiteral("acc"), QStringLiteral("alice"), c.backupType, QTime(9, 30));
        // job() leaves the schedule type alone, so it is set here for the restore cases; kind and
        // lock are looked up from both numbers.
        mine.setScheduleType(c.scheduleType);
        mine.setFrequency(KavoraScheduleItem::kDaily);
        ASSERT_TRUE(KavoraScheduleArchive::write(archive(), {mine}));
        ASSERT_TRUE(PropertyList::writeFile(KVScheduleRequests::lockPath(QStringLiteral("acc")), QVariantMap{{QLatin1String(c.lock), true}}));
        KavoraScheduleItem edited = mine;
        // The stored frequency is daily, so this is a real change, and the frequency lock has
        // something to refuse.
        edited.setFrequency(KavoraScheduleItem::kImmediate);
        EXPECT_EQ(ask(QStringLiteral("Save"), KavoraScheduleWire::toWire(edited)).value(QStringLiteral("Status")).toString(),
                  c.refused ? QStringLiteral("Failed") : QStringLiteral("Success"));
        ASSERT_EQ(stored().size(), 1);
        EXPECT_EQ(stored().first().frequency(), c.refused ? KavoraScheduleItem::kDaily : KavoraScheduleItem::kImmediate);
        const QVariantMap kind{{QStringLiteral("scheduleType"), c.scheduleType}, {QStringLiteral("backupType"), c.backupType}};
        // The delete runs after the save on the same archive, so it shows that a frequency lock
        // also protects the schedule from removal: a locked kind leaves one entry, any other
        // leaves none.
        EXPECT_EQ(ask(QStringLiteral("Delete"), kind).value(QStringLiteral("Status")).toString(),
                  c.refused ? QStringLiteral("Failed") : QStringLiteral("Success"));
        EXPECT_EQ(stored().size(), c.refused ? 1 : 0);
    }
}

} // namespace
