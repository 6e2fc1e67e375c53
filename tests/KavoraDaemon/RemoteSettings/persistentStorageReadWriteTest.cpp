// The settings store's reading of the dashboard's texts and its run dates.
#include "KavoraDaemon/RemoteSettings/persistentStorageReadWrite.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

namespace {

using Store = persistentStorageReadWrite;

// Digits count weekdays from 1 while the list counts from 0, so 246 becomes 1, 3, 5. The run-date
// rows further down place index 1 on a Monday, which makes 0 Sunday and 6 Saturday.
TEST(persistentStorageReadWrite, DaysTextGivesAWeekdayPerCharacterAndMinusOneForOthers)
{
    EXPECT_EQ(Store::getDaysFromServerUI(QStringLiteral("246")), (QList<int>{1, 3, 5}));
    EXPECT_EQ(Store::getDaysFromServerUI(QStringLiteral("17")), (QList<int>{0, 6}));
    EXPECT_TRUE(Store::getDaysFromServerUI(QString()).isEmpty());
    // The word has nine characters and none of them is a weekday digit, hence nine entries of -1.
    // The list keeps the length of the text instead of dropping what it can't read, so a caller
    // has to expect -1 among the days.
    EXPECT_EQ(Store::getDaysFromServerUI(QStringLiteral("Immediate")), QList<int>(9, -1));
}

TEST(persistentStorageReadWrite, TimeOfDayReadsEveryFormTheDashboardSendsAndNoImpossibleTime)
{
    // An invalid QTime in expected marks a text that has to be refused. Midnight is a valid QTime,
    // so a refusal can't be mixed up with a time of 00:00.
    struct Case
    {
        const char *text;
        QTime expected;
    };
    // The date may have its year first, with hyphens or underscores, or last. 03-24-2026 can be
    // read with the month first only, so both orders of day and month have to be tried. An offset
    // such as +0530 is passed over and the clock digits stay 21:30. Missing seconds are accepted
    // after a closing colon, yet 9:5 is refused. 2026-02-30 is refused for its date although
    // 10:00:00 is a proper time, so the date is checked too.
    const Case cases[] = {
        {"2026-03-04 21:30:05", QTime(21, 30, 5)},
        {"2026_03_04 21:30:05", QTime(21, 30, 5)},
        {"04-03-2026 07:00:00", QTime(7, 0)},
        {"03-24-2026 07:15:00", QTime(7, 15)},
        {"2026-03-04 21:30:00 +0530", QTime(21, 30)},
        {"21:30:00", QTime(21, 30)},
        {"21:30:", QTime(21, 30)},
        {"9:5", QTime()},
        {"25:61:00", QTime()},
        {"2026-02-30 10:00:00", QTime()},
        {"noon", QTime()},
        {"", QTime()},
    };
    for (const Case &test : cases) {
        // The rows share the same expectations, so a failure is told apart by the text the trace
        // adds to its message.
        SCOPED_TRACE(test.text);
        const std::optional<QTime> read = Store::dashboardTimeOfDay(QLatin1String(test.text));
        if (test.expected.isValid()) {
            // A fatal check, because the next line dereferences the optional, which is undefined
            // when it is empty.
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(*read, test.expected);
        } else {
            EXPECT_FALSE(read.has_value());
        }
    }
}

// The current time is an argument of nextTransferDate, so these fixed dates give the same answers
// on whatever day the test runs.
TEST(persistentStorageReadWrite, NextRunIsTheNextSlotAfterNowNeverFurther)
{
    // Monday 2026-03-02.
    const QDateTime monday(QDate(2026, 3, 2), QTime(10, 0));
    // Builds dates in March 2026, where the 1st is a Sunday, the 2nd a Monday, the 5th a Thursday
    // and the 9th the following Monday.
    const auto at = [](int day, int hour, int minute = 0, int second = 0) {
        return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second));
    };
    struct Case
    {
        const char *name;
        QDateTime d;
        // The codes as the rows use them: 0 immediate, 1 hourly, 2 daily, 3 weekly, 4 monthly, 5
        // chosen weekdays.
        int frequency;
        // Filled in for frequency 5, with Monday as 1 and Thursday as 4. At 22:00:30 Monday's
        // 22:00 slot still counts, so a result may lie up to a minute before now; at 22:01 the
        // answer moves on to Thursday the 5th. With no weekday given the answer is a week after
        // today, the 9th, although today's 22:00 is still ahead.
        QList<int> days;
        QDateTime now;
        QDateTime expected;
    };
    // The date is counted from now and the time of day comes from the first date. Daily at 11:00
    // seen at 10:00 gives the 2nd, daily at 9:00 gives the 3rd. Hourly keeps the minute alone:
    // 10:10 gives 10:15, 10:20 gives 11:15. Weekly gives the 9th, a week after today, and not the
    // 8th, a week after the start; monthly gives April 2 in the same way. Immediate puts the
    // stored 08:00 on today's date even though it has passed.
    const Case cases[] = {
        {"daily, later today", at(1, 11), 2, {}, monday, at(2, 11)},
        {"daily, passed today", at(1, 9), 2, {}, monday, at(3, 9)},
        {"hourly, this hour", at(1, 9, 15), 1, {}, at(2, 10, 10), at(2, 10, 15)},
        {"hourly, next hour", at(1, 9, 15), 1, {}, at(2, 10, 20), at(2, 11, 15)},
        {"weekly, passed", at(1, 9), 3, {}, monday, at(9, 9)},
        {"monthly, passed", at(1, 9), 4, {}, monday, QDateTime(QDate(2026, 4, 2), QTime(9, 0))},
        {"weekdays, less than a minute past", at(1, 22), 5, {1, 4}, at(2, 22, 0, 30), at(2, 22)},
        {"weekdays, a minute past", at(1, 22), 5, {1, 4}, at(2, 22, 1), at(5, 22)},
        {"weekdays, none", at(1, 22), 5, {}, monday, at(9, 22)},
        {"immediate", at(1, 8), 0, {}, monday, at(2, 8)},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Store::nextTransferDate(test.d, test.frequency, test.days, test.now), test.expected);
    }
}

TEST(persistentStorageReadWrite, DashboardPathsLoseOnlyTheirLeadingNameAndBackslashes)
{
    struct Case
    {
        const char *given;
        const char *expected;
    };
    // What stands before the first slash is dropped, and a text that begins with a slash has
    // nothing to lose there. Backslashes go, a closing slash goes, and x/.. is resolved, so
    // /home/alice/x/../y becomes /home/alice/y. Documents has no slash, so it counts as the path
    // itself and not as a leading name; an empty text stays empty.
    const Case cases[] = {
        {"Startup Disk/home/alice/Documents", "/home/alice/Documents"},
        // A leading name that occurs again later stays there.
        {"a/home/alice/data/a", "/home/alice/data/a"},
        {"/home/alice/My\\ Files/", "/home/alice/My Files"},
        {"/home/alice/x/../y", "/home/alice/y"},
        {"Documents", "Documents"},
        {"", ""},
    };
    for (const Case &test : cases)
        EXPECT_EQ(Store::localPathOfDashboardPath(QLatin1String(test.given)), QLatin1String(test.expected)) << test.given;
}

// A propagated path becomes the same local path on every road: default
// folders and paths whose first component holds ":" are the profile's
// home's, the rest lies under "/"; the online set leaves out what lies on a
// network share or an attached disk, the local set keeps it.
TEST(persistentStorageReadWrite, PropagatedPathsLandInTheHomeOrUnderTheRootAndTheOnlineSetLeavesDrivesOut)
{
    // The home, the share and the stick lie below this temporary root, so their expected paths
    // carry its prefix, while paths such as /srv/data are plain text conversions and need no file
    // behind them.
    TempRoot root;
    // The sixth field is alice's home, which the conversion finds below the temporary root as the
    // path kept in the next variable.
    root.writeFile(QStringLiteral("etc/passwd"), "alice:x:1000:1000::/home/alice:/bin/sh\n");
    const QString home = root.filePath(QStringLiteral("home/alice"));
    const QString share = root.filePath(QStringLiteral("mnt/share"));
    const QString usb = root.filePath(QStringLiteral("media/alice/Stick"));
    // One plain disk at /, one stick on a USB-style device name with vfat, and one cifs share. The
    // two-argument arg() fills both places in a single pass, so a percent sign in the first path
    // can't be taken for the second place.
    root.writeFile(QStringLiteral("proc/self/mountinfo"), QStringLiteral("27 1 254:0 / / rw - ext4 /dev/vda rw\n"
                                                                         "70 27 8:17 / %1 rw - vfat /dev/sdb1 rw\n"
                                                                         "71 27 0:60 / %2 rw - cifs //nas/share rw\n")
                                                              .arg(usb, share)
                                                              .toUtf8());
    // The mount table has to be written before this refresh, and the refresh has to come before
    // the first conversion; otherwise the share and the stick of this root would not be known as
    // drives.
    TRUtility::updateListOfNetworkDevices();
    // The same text is converted once for each set, since the two may differ. An empty optional
    // means that the text gives no path for that set.
    struct Case
    {
        QString given;
        std::optional<QString> online;
        std::optional<QString> local;
    };
    // A text without a leading slash gets one. With a leading slash the first component is empty,
    // which is why /srv:x/y stays under / while Home:/projects moves into the home. Library/Mail
    // is a default folder for the online set but not for the local one, so it lands in two places;
    // Documents is one for both and Movies for neither. The drive rows cut the first character
    // with mid(1) to get the form without the leading slash.
    const Case cases[] = {
        {QStringLiteral("srv/data/report.txt"), QStringLiteral("/srv/data/report.txt"), QStringLiteral("/srv/data/report.txt")},
        {QStringLiteral("/srv/data/"), QStringLiteral("/srv/data"), QStringLiteral("/srv/data")},
        {QStringLiteral("srv/data\\"), QStringLiteral("/srv/data"), QStringLiteral("/srv/data")},
        // The first component holds ":": a place in the home, every ":" gone.
        {QStringLiteral(":projects/site"), home + QStringLiteral("/projects/site"), home + QStringLiteral("/projects/site")},
        {QStringLiteral("Home:/projects"), home + QStringLiteral("/Home/projects"), home + QStringLiteral("/Home/projects")},
        {QStringLiteral("a:b:/c"), home + QStringLiteral("/ab/c"), home + QStringLiteral("/ab/c")},
        // A ":" further down is a character of a name.
        {QStringLiteral("srv/10:30/notes"), QStringLiteral("/srv/10:30/notes"), QStringLiteral("/srv/10:30/notes")},
        {QStringLiteral("/srv:x/y"), QStringLiteral("/srv:x/y"), QStringLiteral("/srv:x/y")},
        // Default folders of each set.
        {QStringLiteral("Documents"), home + QStringLiteral("/Documents"), home + QStringLiteral("/Documents")},
        {QStringLiteral("Library/Mail"), home + QStringLiteral("/Library/Mail"), QStringLiteral("/Library/Mail")},
        {QStringLiteral("Movies"), QStringLiteral("/Movies"), QStringLiteral("/Movies")},
        // An empty part names nothing, not the whole disk.
        {QString(), std::nullopt, std::nullopt},
        {QStringLiteral("\\"), std::nullopt, std::nullopt},
        // Drives: out of the online set, in the local one; a sibling whose
        // name only begins like the share is no part of it.
        {share.mid(1) + QStringLiteral("/docs"), std::nullopt, share + QStringLiteral("/docs")},
        {usb.mid(1), std::nullopt, usb},
        {share.mid(1) + QStringLiteral("2/docs"), share + QStringLiteral("2/docs"), share + QStringLiteral("2/docs")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.given.toStdString());
        // The set's name picks the rules: which names are default folders and whether drives are
        // left out.
        EXPECT_EQ(Store::localPathOfPropagatedPath(test.given, QStringLiteral("defaultbackupset"), QStringLiteral("alice")), test.online);
        EXPECT_EQ(Store::localPathOfPropagatedPath(test.given, QStringLiteral("localbackupset"), QStringLiteral("alice")), test.local);
    }
    // Unlike the conversion above, this call hands srv/data back as given, with no slash put in
    // front.
    EXPECT_EQ(Store::macroDefinedForPath(QStringLiteral("srv/data"), QStringLiteral("alice")), QStringLiteral("srv/data"));
}

// A propagated change merged into a set never leaves a path below another
// path of the set, and a parent taken out with some of its children kept
// (the dashboard's partly ticked folder) leaves those children.
TEST(persistentStorageReadWrite, APropagatedChangeFoldsParentsAndChildrenOfTheSet)
{
    // In a change, true adds the path and false removes it. The lists are compared with their
    // order: what stays of the set comes first and added paths follow, so Music precedes Documents
    // in the first row.
    const struct Case
    {
        const char *name;
        QStringList existing;
        QList<std::pair<QString, bool>> changes;
        QStringList merged;
    } cases[] = {
        {"a parent replaces its children", {"/h/Documents/a", "/h/Music", "/h/Documents/b/c"}, {{"/h/Documents", true}}, {"/h/Music", "/h/Documents"}},
        {"a child under a parent is in already", {"/h/Documents"}, {{"/h/Documents/a", true}}, {"/h/Documents"}},
        {"a path in the set is not added twice", {"/h/Documents"}, {{"/h/Documents", true}}, {"/h/Documents"}},
        {"a sibling with a common prefix is no child", {"/h/Doc"}, {{"/h/Documents", true}}, {"/h/Doc", "/h/Documents"}},
        {"a parent and its child given together: the parent", {}, {{"/h/Documents/a", true}, {"/h/Documents", true}}, {"/h/Documents"}},
        {"a parent removed, children of it kept",
         {"/h/Documents", "/h/Music"},
         {{"/h/Documents/b", true}, {"/h/Documents", false}, {"/h/Documents/a", true}},
         {"/h/Music", "/h/Documents/a", "/h/Documents/b"}},
        {"a child removed under a parent added at once", {"/h/Documents/a"}, {{"/h/Documents/a", false}, {"/h/Documents", true}}, {"/h/Documents"}},
        {"a removal of what is not there changes nothing", {"/h/Music"}, {{"/h/Documents", false}}, {"/h/Music"}},
        {"the whole disk holds everything", {"/"}, {{"/h/Documents", true}}, {"/"}},
        {"the whole disk replaces every entry", {"/h/Documents", "/srv"}, {{"/", true}}, {"/"}},
    };
    // Removals take effect before additions, whatever their order in the change: Documents goes,
    // then its children a and b are added, and a comes before b although b was given first. A
    // child is recognised by whole components, so /h/Documents is not below /h/Doc. The path /
    // already ends in a slash and still has to count as the parent of /h/Documents.
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Store::addToBackupset(test.changes, test.existing), test.merged);
    }
}

TEST(persistentStorageReadWrite, ALockStringLocksByPositionAndSkipsPositionsWithoutASetting)
{
    // Position 0 is chk_cdp and position 9 is exclude, the two places that hold a 1 here. Ten
    // characters less the two positions without a setting give the eight keys counted below.
    const QVariantMap locks = Store::getLockState(QStringLiteral("1000000001"));
    EXPECT_EQ(locks.value(QStringLiteral("chk_cdp")).toInt(), 1);
    EXPECT_EQ(locks.value(QStringLiteral("exclude")).toInt(), 1);
    // The fallback of -1 makes a missing key fail; without it, an absent setting would read as 0
    // and pass for an unlocked one.
    for (const char *unlocked : {"chk_7dayalert", "chk_pwroff", "chk_wake", "chk_asksave", "chk_update", "chk_autopause"})
        EXPECT_EQ(locks.value(QLatin1String(unlocked), -1).toInt(), 0) << unlocked;
    // Positions 7 and 8 lock nothing.
    EXPECT_EQ(locks.size(), 8);

    // Beyond the 34 positions nothing counts; a character that is not a
    // digit stores 0.
    const QVariantMap longer = Store::getLockState(QString(33, QLatin1Char('0')) + QStringLiteral("1111"));
    // The text has 37 characters: 33 zeros fill positions 0 to 32, the first 1 falls on position
    // 33, the last that counts, and the other three 1s are ignored. The 34 positions leave 31
    // keys, so three of them add no key of their own.
    EXPECT_EQ(longer.value(QStringLiteral("show_hidden")).toInt(), 1);
    EXPECT_EQ(longer.size(), 31);
    EXPECT_EQ(Store::getLockState(QStringLiteral("x")).value(QStringLiteral("chk_cdp")).toInt(), 0);
}

TEST(persistentStorageReadWrite, LockOrdersNameTheirPositionsAndIgnoreOthers)
{
    // The list is split at commas and the space before 9 does no harm. Position 99 is out of range
    // and 7 has no setting, so both vanish, which leaves 0, 9 and 22. The numbering is that of the
    // lock string, with 0 again chk_cdp and 9 again exclude.
    const QVariantMap locks = Store::fetchLockSettings(QStringLiteral("0, 9,99,7,22"), true);
    EXPECT_EQ(locks, (QVariantMap{{QStringLiteral("chk_cdp"), true}, {QStringLiteral("exclude"), true}, {QStringLiteral("Default BackupSet"), true}}));
    // The second argument is the value stored under the key, so a release gives an entry of false
    // rather than no entry.
    EXPECT_EQ(Store::fetchLockSettings(QStringLiteral("17"), false), (QVariantMap{{QStringLiteral("freqLB"), false}}));
}

// A lock notice names the page that reloads: every key of the lock string
// falls on one of them.
TEST(persistentStorageReadWrite, EachLockNamesThePageThatShowsIt)
{
    // Keys of both backup sets share a page: LocalBackupSet and Default BackupSet give bck alike.
    // The comparison is exact, so a page renamed in the store has to be renamed here as well.
    const struct
    {
        const char *key;
        const char *tab;
    } cases[] = {{"freqDB", "sch"},         {"missschLB", "sch"}, {"Default BackupSet", "bck"}, {"LocalBackupSet", "bck"},
                 {"exclude", "exc"},        {"arch_cleanup", "periodic_Cleanup"},
                 {"chk_autopause", "set"},  {"fail_val", "set"},  {"show_hidden", "set"}};
    for (const auto &each : cases)
        EXPECT_EQ(Store::lockTabForKey(QLatin1String(each.key)), QLatin1String(each.tab)) << each.key;
}

} // namespace

// A propagated partial-exclusion text replaces the list, except the default
// entries, which keep this computer's state; lines that are no entry are
// passed over.
TEST(persistentStorageReadWrite, PartialExclusionsComeFromTheTextAndDefaultsKeepTheirState)
{
    // The rows below spell this default out as text, so the check after this line ties them to the
    // list: if the defaults are reordered, the test stops here instead of failing in rows that are
    // hard to read.
    const QString aDefault = persistentStorageReadWrite::getDefaultPartialExclude().value(4);
    ASSERT_EQ(aDefault, QStringLiteral("Backups.backupdb"));
    // The default is switched off so that a text asking for it with 1 can be seen to lose. The
    // other entry is no default, and its absence from the expected maps shows that the old list is
    // replaced.
    const QVariantMap stored{{aDefault, false}, {QStringLiteral("old.tmp"), true}};
    struct Case
    {
        const char *text;
        QVariantMap expected;
    };
    // The last character of a line is its state and the rest its name: cache1 is cache switched
    // on, scratch0 is scratch switched off. A backslash followed by the letter n ends a line just
    // as a real line end does, and other backslashes are dropped, so c\ache1 gives cache. Passed
    // over are a lone 1, which has no name, noflag, which has no digit, and x2, whose digit is
    // neither 0 nor 1. An empty text still leaves the stored default.
    const Case cases[] = {
        {"cache1\\nscratch0", {{QStringLiteral("cache"), true}, {QStringLiteral("scratch"), false}, {aDefault, false}}},
        {"cache1\nBackups.backupdb1\n", {{QStringLiteral("cache"), true}, {aDefault, false}}},
        // The dashboard's own line ends.
        {"cache1\r\nscratch0\r\n", {{QStringLiteral("cache"), true}, {QStringLiteral("scratch"), false}, {aDefault, false}}},
        {"c\\ache1\\n1\\nnoflag\\nx2", {{QStringLiteral("cache"), true}, {aDefault, false}}},
        {"", {{aDefault, false}}},
    };
    for (const Case &test : cases)
        EXPECT_EQ(persistentStorageReadWrite::partialExclusionsFromText(QString::fromUtf8(test.text), stored), test.expected) << test.text;
    // A default this computer never stored is not made up.
    EXPECT_EQ(persistentStorageReadWrite::partialExclusionsFromText(QStringLiteral("Backups.backupdb1"), {}),
              (QVariantMap{{aDefault, true}}));
}

// The dashboard's verification text and the entry it stands for, both ways.
TEST(persistentStorageReadWrite, VerificationTextsGiveHoursOrDaysAtATimeOfDayAndBack)
{
    // The 42 seconds are there to be lost: the expected times carry the hour and minute of the
    // text with zero seconds.
    const QDateTime now(QDate(2026, 12, 16), QTime(14, 5, 42));
    struct Case
    {
        const char *text;
        const char *frequency; // empty: no entry
        const char *count;
        QTime at;
    };
    // The fields are days, hours and minutes. With days at zero the hours become the count, so
    // 00:06:30 means 6 hours and 07:02:30 means 7 days at 02:30. Refused are two or four fields,
    // hour 25, a field that is no number, and 00:00:30, which leaves neither days nor hours to
    // count.
    const Case cases[] = {
        {"00:06:30", "Hours", "6", QTime(6, 30)},
        {"07:02:30", "Days", "7", QTime(2, 30)},
        {"7:23:59", "Days", "7", QTime(23, 59)},
        {"07:02", "", "", {}},
        {"07:02:30:00", "", "", {}},
        {"07:25:00", "", "", {}},
        {"00:00:30", "", "", {}},
        {"xx:02:30", "", "", {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.text);
        const QVariantMap entry = persistentStorageReadWrite::verifyEntryFromText(QLatin1String(test.text), now);
        if (!*test.frequency) {
            EXPECT_TRUE(entry.isEmpty());
            continue;
        }
        EXPECT_EQ(entry.value(QStringLiteral("EnumerationFrequency")).toString(), QLatin1String(test.frequency));
        EXPECT_EQ(entry.value(QStringLiteral("VerifySelection")).toString(), QLatin1String(test.count));
        // The time is put on the day of now even when it has passed: 06:30 of the 16th lies before
        // 14:05.
        EXPECT_EQ(entry.value(QStringLiteral("EnumerationTime")).toDateTime(), QDateTime(now.date(), test.at));
    }
    EXPECT_EQ(persistentStorageReadWrite::verifyTextOfEntry(
                  persistentStorageReadWrite::verifyEntryFromText(QStringLiteral("07:02:30"), now), now),
              QStringLiteral("07:02:30"));
    // An empty entry falls back to two days at the hour and minute of now, so 14:05:42 gives
    // 02:14:05.
    EXPECT_EQ(persistentStorageReadWrite::verifyTextOfEntry({}, now), QStringLiteral("02:14:05"));
}

namespace {

// The user alice (uid 1000) of the root and the folder of her notification
// settings of the account "acc", hers; *notices is their path.
void makeAlicesNotificationFolder(const TempRoot &root, QString *notices)
{
    // Mode 0755 lets users other than the owner pass through the top folder to alice's files. A
    // failed ASSERT leaves this helper alone and not the test, which is why the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    root.writeFile(QStringLiteral("etc/passwd"), "alice:x:1000:1000::/home/alice:/bin/sh\n");
    root.writeFile(QStringLiteral("etc/group"), "alice:x:1000:\n");
    const QString home = root.filePath(QStringLiteral("home/alice"));
    *notices = TRLocalizedPath(QStringLiteral("NotificationDetailsFilePath"), {home, QStringLiteral("acc")});
    ASSERT_TRUE(QDir().mkpath(QFileInfo(*notices).path()));
    // mkpath leaves the new folders to the user running the test, so each one from the settings
    // folder up to the home is given to alice. The walk ends at the parent of the home, whose path
    // no longer begins with it. Giving files to another user needs the privilege to do so, and the
    // test fails here without it.
    for (QString path = QFileInfo(*notices).path(); path.startsWith(home); path = QFileInfo(path).path())
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 1000, 1000), 0);
}

// The schedule records the dashboard's store gets, from the schedules the
// daemon's schedule request lists and the profile's notification settings.
TEST(persistentStorageReadWrite, ALocalScheduleShowsItsOffsetAndASetWithoutScheduleItsNoticesOnly)
{
    TempRoot root;
    QString notices;
    ASSERT_NO_FATAL_FAILURE(makeAlicesNotificationFolder(root, &notices));
    // The value 0 is written as a text and the other states as numbers, so the reading has to take
    // both forms.
    ASSERT_TRUE(PropertyList::writeFile(notices, QVariantMap{{QStringLiteral("notifyMe"), QStringLiteral("0")},
                                                             {QStringLiteral("emailEnableState"), 1},
                                                             {QStringLiteral("emailIDs"), QStringLiteral("owner@example.test")},
                                                             {QStringLiteral("desktopNotfnState"), 1}}));
    ASSERT_EQ(::lchown(QFile::encodeName(notices).constData(), 1000, 1000), 0);

    const QDateTime at(QDate(2026, 7, 1), QTime(21, 30));
    Store *store = Store::persistenceInstance();
    // The handler stands in for the daemon's answer and holds references to locals of this test,
    // so it is taken off again once both records are read.
    store->setLocalRequestHandler([&](const QString &type, const QVariantMap &, const QString &, const QString &) {
        if (type != QLatin1String("ScheduleDetails"))
            return QVariantMap();
        // The one schedule has backupType 1. The call below that asks for 1 finds it, the call
        // that asks for 0 finds none.
        return QVariantMap{{QStringLiteral("Status"), QStringLiteral("Success")},
                           {QStringLiteral("Schedules"), QVariantList{QVariantMap{{QStringLiteral("scheduleType"), 0},
                                                                                  {QStringLiteral("backupType"), 1},
                                                                                  {QStringLiteral("frequency"), 5},
                                                                                  {QStringLiteral("selectedDaysForSchedule"), QVariantList{0, 6}},
                                                                                  {QStringLiteral("scheduleTime"), at.toSecsSinceEpoch()}}}}};
    });
    const QVariantMap local = store->updateSchedulerInPresesistance(QStringLiteral("alice"), QStringLiteral("acc"), 1);
    const QVariantMap online = store->updateSchedulerInPresesistance(QStringLiteral("alice"), QStringLiteral("acc"), 0);
    store->setLocalRequestHandler({});

    // The date's own digits and its offset from UTC, as "+hhmm".
    const int offset = at.offsetFromUtc() / 60;
    // The sign is set apart and the digits come from the absolute value, so that minus 210 minutes
    // gives -0330 and 330 minutes give +0530. The offset is that of the machine's own time zone on
    // that date.
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(local.value(QStringLiteral("nxttrftime")).toString(), QStringLiteral("2026-07-01 21:30:00 ") + zone);
    // The weekdays 0 and 6 are written back as the digits 1 and 7, the reverse of
    // getDaysFromServerUI.
    EXPECT_EQ(local.value(QStringLiteral("freq")).toString(), QStringLiteral("17"));
    EXPECT_EQ(local.value(QStringLiteral("recno")).toString(), QStringLiteral("2"));

    // Without a schedule the date, time, frequency and cutoff keys are still there, with empty
    // texts. The whole map is compared, so an additional key would fail as well. mailnoti is 3 for
    // a notifyMe of 0; the next test shows 2 for a notifyMe of 1.
    const QVariantMap expected{{QStringLiteral("recno"), QStringLiteral("1")},
                               {QStringLiteral("bksetname"), QStringLiteral("Default BackupSet_alice")},
                               {QStringLiteral("nxttrftime"), QString()},
                               {QStringLiteral("schtime"), QString()},
                               {QStringLiteral("mailnoti"), QStringLiteral("3")},
                               {QStringLiteral("email"), QStringLiteral("owner@example.test")},
                               {QStringLiteral("uname"), QStringLiteral("acc")},
                               {QStringLiteral("freq"), QString()},
                               {QStringLiteral("cutoff"), QString()},
                               {QStringLiteral("desknoti"), QStringLiteral("1")},
                               {QStringLiteral("misssch"), QStringLiteral("0")}};
    EXPECT_EQ(online, expected);
}

// An existing schedule's notices are those of the profile's notification
// settings, which the daemon acts on when a job ends; a schedule saved
// before its notices were kept there shows its own for what they lack.
TEST(persistentStorageReadWrite, AnExistingSchedulesNoticesComeFromTheNotificationSettingsAndTheScheduleFillsTheirGaps)
{
    TempRoot root;
    QString notices;
    ASSERT_NO_FATAL_FAILURE(makeAlicesNotificationFolder(root, &notices));
    // The schedule's own: after failures only, no e-mail, no desktop
    // notice, missed jobs started.
    const QVariantMap job{{QStringLiteral("scheduleType"), 0},
                          {QStringLiteral("backupType"), 0},
                          {QStringLiteral("frequency"), 2},
                          {QStringLiteral("scheduleTime"), QDateTime(QDate(2026, 7, 1), QTime(21, 30)).toSecsSinceEpoch()},
                          {QStringLiteral("notifyMe"), 1},
                          {QStringLiteral("sendEmailNotification"), false},
                          {QStringLiteral("emailids"), QStringLiteral("item@example.test")},
                          {QStringLiteral("displayDesktopNotification"), false},
                          {QStringLiteral("shouldStartMissedScheduleBackup"), true}};
    Store *store = Store::persistenceInstance();
    store->setLocalRequestHandler([&](const QString &type, const QVariantMap &, const QString &, const QString &) {
        return type == QLatin1String("ScheduleDetails")
                   ? QVariantMap{{QStringLiteral("Status"), QStringLiteral("Success")}, {QStringLiteral("Schedules"), QVariantList{job}}}
                   : QVariantMap();
    });
    struct Case
    {
        const char *what;
        // What the settings file holds for the row; an empty map stands for no file at all.
        QVariantMap file;
        const char *mailnoti;
        const char *email;
        const char *desknoti;
        const char *misssch;
    };
    // Gaps are filled key by key. In the second row the file settles the e-mail alone, and
    // switching it off empties the address although the file names one; notifyMe 1 and the
    // missed-job state come from the schedule, giving 2 and 1. The keys ending in OfLocal don't
    // count for set 0, so the third row gives the same record as having no file.
    const Case cases[] = {
        {"the settings say all",
         {{QStringLiteral("notifyMe"), 0}, {QStringLiteral("emailEnableState"), 1}, {QStringLiteral("emailIDs"), QStringLiteral("owner@example.test")},
          {QStringLiteral("desktopNotfnState"), true}, {QStringLiteral("startMissedJobState"), 0}},
         "3", "owner@example.test", "1", "0"},
        {"e-mail switched off there", {{QStringLiteral("emailEnableState"), 0}, {QStringLiteral("emailIDs"), QStringLiteral("owner@example.test")}},
         "2", "", "0", "1"},
        {"the local set's keys only", {{QStringLiteral("notifyMeOfLocal"), 0}, {QStringLiteral("emailEnableStateOfLocal"), 1}}, "2", "", "0", "1"},
        {"no settings yet", {}, "2", "", "0", "1"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        // The previous row's file would otherwise still be there for the row without settings. On
        // the first pass there is nothing to remove, so the result is not checked.
        QFile::remove(notices);
        if (!test.file.isEmpty()) {
            ASSERT_TRUE(PropertyList::writeFile(notices, test.file));
            ASSERT_EQ(::lchown(QFile::encodeName(notices).constData(), 1000, 1000), 0);
        }
        const QVariantMap record = store->updateSchedulerInPresesistance(QStringLiteral("alice"), QStringLiteral("acc"), 0);
        EXPECT_EQ(record.value(QStringLiteral("mailnoti")).toString(), QLatin1String(test.mailnoti));
        EXPECT_EQ(record.value(QStringLiteral("email")).toString(), QLatin1String(test.email));
        EXPECT_EQ(record.value(QStringLiteral("desknoti")).toString(), QLatin1String(test.desknoti));
        EXPECT_EQ(record.value(QStringLiteral("misssch")).toString(), QLatin1String(test.misssch));
        // A daily schedule, frequency 2, is written as all seven weekday digits.
        EXPECT_EQ(record.value(QStringLiteral("freq")).toString(), QStringLiteral("1234567"));
    }
    store->setLocalRequestHandler({});
}

} // namespace
