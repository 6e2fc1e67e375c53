/*
 * Checks the rules of a cleanup that deletes backups of files gone from the computer, one pure
 * step at a time and each on small fixed inputs. A run narrows the backup set's entries, judges
 * each stored row by its mark and its age, checks the chosen share against a limit, adds
 * thumbnails, drops paths that can't be sent, and cuts the rest into lists. The tool's answer is
 * then read back, so that only names it reported count as deleted. The stored marks tie runs
 * together: a time stamp written by one run must be readable in a later one.
 */
#include "KavoraDaemon/Scheduler/KavoraPeriodicCleanupRules.h"

#include <QSet>
#include <gtest/gtest.h>

using Rules = KavoraPeriodicCleanupRules;

namespace {

// A fixed local time that is passed in as the run's time, so the ages below don't depend on the
// day the tests run.
const QDateTime kNow = QDateTime(QDate(2026, 3, 10), QTime(12, 0, 0));

// An invalid date leaves the SYNC_DATE key out altogether, so the judging meets a row without the
// key; an empty string is a different case and stays in the map.
QVariantMap row(const QString &path, const QVariant &date)
{
    QVariantMap map{{QStringLiteral("FILEPATH"), path}};
    if (date.isValid())
        map.insert(QStringLiteral("SYNC_DATE"), date);
    return map;
}

// One file as the cleanup finds it, and what a single judging must make of it. The mark to write
// and the choice to delete are checked apart, since a file can be left alone, be newly marked, or
// be chosen without a new mark.
struct MarkCase
{
    const char *name;
    QVariant stored; // invalid: no value
    bool missing;
    int days;
    const char *expectedMark; // nullptr: none; "now": the run's time stamp
    bool chosen;
};

} // namespace

// A file is chosen only when it is missing and its stored stamp is at least the given days old.
// With 30 days and a run at noon on 10 March, a stamp of 8 February 12:00 is chosen and one of
// 12:01 is not.
TEST(PeriodicCleanupRules, MarksAndChoicesFollowTheGracePeriod)
{
    const QString stamp = Rules::timeStamp(kNow);
    const QString thirtyDaysAgo = Rules::timeStamp(kNow.addDays(-30));
    // One minute after the limit, so the age falls 60 seconds short of 30 whole days; a rule that
    // counted calendar days would wrongly choose it.
    const QString almost = Rules::timeStamp(kNow.addDays(-30).addSecs(60));
    // A mark is written only when it changes what is stored: a present file already at NA gets
    // none, while one with an empty value or an old stamp is set to NA, which ends its wait. For a
    // missing file NA, an empty value, no value and unreadable text all start the wait now. With 0
    // days a stamp made in this run is old enough, but one two days ahead is not.
    const QList<MarkCase> cases = {
        {"present, NA", QStringLiteral("NA"), false, 30, nullptr, false},
        {"missing, NA", QStringLiteral("NA"), true, 30, "now", false},
        {"missing, empty", QString(QLatin1String("")), true, 30, "now", false},
        {"missing, no value", QVariant(), true, 30, "now", false},
        {"present, empty", QString(QLatin1String("")), false, 30, "NA", false},
        {"back before its days", thirtyDaysAgo, false, 30, "NA", false},
        {"missing for the whole days", thirtyDaysAgo, true, 30, nullptr, true},
        {"a minute short of the days", almost, true, 30, nullptr, false},
        {"unreadable mark restarts the wait", QStringLiteral("yesterday"), true, 30, "now", false},
        {"mark in the future", Rules::timeStamp(kNow.addDays(2)), true, 0, nullptr, false},
        {"days 0, marked this run", stamp, true, 0, nullptr, true},
    };
    for (const MarkCase &c : cases) {
        const QString path = QStringLiteral("/home/ann/") + QLatin1String(c.name);
        // Each judging gets a single row, so any mark or choice can only be that file's. The
        // callback answers true for a missing file, not for one that exists.
        const Rules::Judgement judgement =
            Rules::judge({row(path, c.stored)}, [&](const QString &) { return c.missing; }, c.days, kNow);
        EXPECT_EQ(judgement.chosen.contains(path), c.chosen) << c.name;
        // No expected mark means that the list must be empty, not that it holds an empty mark. The
        // loop goes on here because there is no first entry to look at.
        if (!c.expectedMark) {
            EXPECT_TRUE(judgement.marks.isEmpty()) << c.name;
            continue;
        }
        // Stops the test before first() is called on an empty list.
        ASSERT_EQ(judgement.marks.size(), 1) << c.name;
        const QVariantMap mark = judgement.marks.first().toMap();
        EXPECT_EQ(mark.value(QStringLiteral("fileName")).toString(), path) << c.name;
        // The table can't hold the run's stamp, as it is worked out at run time, so the word "now"
        // stands for it; other texts such as NA are compared as they are.
        EXPECT_EQ(mark.value(QStringLiteral("syncStatus")).toString(),
                  qstrcmp(c.expectedMark, "now") == 0 ? stamp : QString::fromLatin1(c.expectedMark))
            << c.name;
    }
}

// The offset is written as sign, hours and minutes with no colon: 5 * 3600 + 30 * 60 seconds
// becomes +0530. Without it a stamp would change its meaning when the computer's time zone changes
// between two runs.
TEST(PeriodicCleanupRules, TimeStampsReadBackToTheSameInstant)
{
    const QDateTime east = QDateTime(QDate(2026, 7, 1), QTime(8, 5, 9), Qt::OffsetFromUTC, 5 * 3600 + 30 * 60);
    EXPECT_EQ(Rules::timeStamp(east), QStringLiteral("2026-07-01 08:05:09 +0530"));
    const QDateTime west = QDateTime(QDate(2026, 1, 2), QTime(23, 0, 0), Qt::OffsetFromUTC, -8 * 3600);
    EXPECT_EQ(Rules::timeStamp(west), QStringLiteral("2026-01-02 23:00:00 -0800"));
    // kNow takes the machine's own zone through the same round trip, beside the two fixed offsets.
    for (const QDateTime &time : {east, west, kNow}) {
        const auto back = Rules::parseTimeStamp(Rules::timeStamp(time));
        ASSERT_TRUE(back.has_value());
        // Compared as seconds since the epoch, because what counts is the instant, not which
        // offset or zone the parsed value carries; the text holds no milliseconds either.
        EXPECT_EQ(back->toSecsSinceEpoch(), time.toSecsSinceEpoch());
    }
    // The empty text and NA must fail to parse, since both are stored for files that have no
    // missing date. A stamp without its offset or without the sign is refused as well, rather than
    // read as local time, and so is month 13.
    for (const char *bad : {"", "NA", "2026-07-01 08:05:09", "2026-07-01 08:05:09 0530", "2026-13-01 08:05:09 +0000"})
        EXPECT_FALSE(Rules::parseTimeStamp(QString::fromLatin1(bad)).has_value()) << bad;
}

// The limit is a percentage of the total and includes its own value: 5 of 100 passes at 5, 6 does
// not. The share isn't rounded down to fit: 1 of 6 is about 16.7 percent, which passes at 20 and
// fails at 5. A limit of 0 refuses even one file, yet 0 of 0 passes without a division by zero.
TEST(PeriodicCleanupRules, TheShareLimitAllowsUpToItsValue)
{
    struct Case
    {
        qint64 chosen, total;
        int limit;
        bool allowed;
    } cases[] = {{5, 100, 5, true}, {6, 100, 5, false}, {1, 100, 0, false}, {1, 6, 20, true}, {1, 6, 5, false}, {0, 0, 0, true}};
    for (const Case &c : cases)
        EXPECT_EQ(Rules::isWithinLimit(c.chosen, c.total, c.limit), c.allowed) << c.chosen << "/" << c.total << " at " << c.limit;
}

// Up to 5000 paths stay in one list, but a longer input is cut into pieces of 4999, so 5001 gives
// 4999 and 2, and 10001 gives 4999, 4999 and 3. No paths give one empty list, not an empty list of
// lists.
TEST(PeriodicCleanupRules, DeleteListsHoldAtMost5000Paths)
{
    const QList<QPair<int, QList<int>>> cases = {{0, {0}}, {5000, {5000}}, {5001, {4999, 2}}, {10001, {4999, 4999, 3}}};
    for (const auto &c : cases) {
        QStringList paths;
        for (int i = 0; i < c.first; ++i)
            paths << QStringLiteral("/f%1").arg(i);
        // The lists are joined again below, so a path lost, doubled or moved at a cut shows up
        // even when the sizes are right.
        const QList<QStringList> lists = Rules::deleteLists(paths);
        QList<int> sizes;
        QStringList joined;
        for (const QStringList &list : lists) {
            sizes << int(list.size());
            joined += list;
        }
        EXPECT_EQ(sizes, c.second) << c.first;
        EXPECT_EQ(joined, paths) << "every path once, in order";
    }
}

TEST(PeriodicCleanupRules, ImagesBringTheirThumbnailsAndUnsafePathsAreDropped)
{
    // The image ending is matched whatever its case, and the thumbnail endings go after the full
    // name, so b.JPG brings b.JPG_THINT and b.JPG_THSML. They follow all the given paths; the text
    // file brings nothing.
    EXPECT_EQ(Rules::withThumbnails({QStringLiteral("/a/b.JPG"), QStringLiteral("/a/c.txt")}),
              (QStringList{QStringLiteral("/a/b.JPG"), QStringLiteral("/a/c.txt"), QStringLiteral("/a/b.JPG_THINT"),
                           QStringLiteral("/a/b.JPG_THSML")}));
    // Paths with a semicolon or an equals sign are dropped, as are those with a folder part of "."
    // or "..". A dot inside a name, as in b.c, is no such part and stays.
    EXPECT_EQ(Rules::filterUndeletableFiles({QStringLiteral("/a/ok.txt"), QStringLiteral("/a/x;y"), QStringLiteral("/a/k=v"),
                                             QStringLiteral("/a/../etc"), QStringLiteral("/a/./b"), QStringLiteral("/a/b.c")}),
              (QStringList{QStringLiteral("/a/ok.txt"), QStringLiteral("/a/b.c")}));
}

TEST(PeriodicCleanupRules, OnlyWhatTheToolReportsCountsAsDeleted)
{
    // The empty line is skipped, the escaped ampersand is turned back into a plain one, and
    // reading ends at the totals line, so the name after it doesn't count.
    const QString xml = QStringLiteral("<item op=\"deleted\" fname=\"/root/home/a.txt\"/>\n"
                                       "\n"
                                       "<item op=\"deleted\" fname=\"/root/home/b &amp; c.txt\"/>\n"
                                       "<item tot_items_deleted=\"2\"/>\n"
                                       "<item op=\"deleted\" fname=\"/root/after-summary\"/>\n");
    EXPECT_EQ(Rules::deletedNames(xml), (QStringList{QStringLiteral("/root/home/a.txt"), QStringLiteral("/root/home/b & c.txt")}));
    // In the bracket form the name runs to the last bracket of its line, which keeps the one
    // inside "x]y.txt". Failed lines give no name, and neither does the final line here, which has
    // no line end.
    EXPECT_EQ(Rules::deletedNames(QStringLiteral("[deleted][/mac/home/x]y.txt]\n[failed][/mac/z]\n[deleted][/mac/w]")),
              QStringList{QStringLiteral("/mac/home/x]y.txt")});
    // No output, or only an error, gives no names: silence is never taken as success.
    EXPECT_TRUE(Rules::deletedNames(QString()).isEmpty());
    EXPECT_TRUE(Rules::deletedNames(QStringLiteral("kvstova error: connection refused")).isEmpty());

    // Both wordings of a missing file are read, and a name may hold brackets itself, as "gone
    // [1].txt" does. Another reason, such as a refused permission, or a line without a bracketed
    // name gives no entry.
    const QString errors = QStringLiteral("IOERROR: [/root/gone [1].txt], : No such file or directory (2)\n"
                                          "IOERROR: [/root/other.txt] (in travine), Reason: No such file or directory\n"
                                          "IOERROR: [/root/locked.txt], : Permission denied (13)\n"
                                          "IOERROR: no name here, : No such file or directory\n"
                                          "kvstova error: some files could not be transferred");
    EXPECT_EQ(Rules::alreadyGoneNames(errors), (QStringList{QStringLiteral("/root/gone [1].txt"), QStringLiteral("/root/other.txt")}));
    // One other error among the lines is enough to make this false; here there are several.
    EXPECT_FALSE(Rules::reportsOnlyAlreadyGone(errors));
    EXPECT_TRUE(Rules::reportsOnlyAlreadyGone(QStringLiteral("IOERROR: [/a_THINT], : No such file or directory (2)\n"
                                                             "IOERROR: [/a_THSML], : No such file or directory (2)\n")));
    // An empty report must not pass as "only already gone", since it says nothing about the files.
    EXPECT_FALSE(Rules::reportsOnlyAlreadyGone(QString()));
}

TEST(PeriodicCleanupRules, ReportedNamesLoseTheirFirstFolder)
{
    // Only the first folder, which the server side puts in front, is cut off; spaces and the rest
    // of the path stay as they are.
    EXPECT_EQ(Rules::localPathOfReportedName(QStringLiteral("/srv-root/home/ann/a.txt")), QStringLiteral("/home/ann/a.txt"));
    EXPECT_EQ(Rules::localPathOfReportedName(QStringLiteral("/MyMac/home/ann/x y/b.txt")), QStringLiteral("/home/ann/x y/b.txt"));
    // Folders, with IsFile "0", get a closing slash and files don't. The root already ends in one
    // and must not become "//".
    const QVariantMap sizes{{QStringLiteral("/home/ann/Photos"), QVariantMap{{QStringLiteral("IsFile"), QStringLiteral("0")}}},
                            {QStringLiteral("/home/ann/notes.txt"), QVariantMap{{QStringLiteral("IsFile"), QStringLiteral("1")}}},
                            {QStringLiteral("/"), QVariantMap{{QStringLiteral("IsFile"), QStringLiteral("0")}}}};
    const QStringList entries = Rules::backupSetEntries(sizes);
    // Compared as sets, because the order of the entries is no part of the rule.
    EXPECT_EQ(QSet<QString>(entries.cbegin(), entries.cend()),
              (QSet<QString>{QStringLiteral("/home/ann/Photos/"), QStringLiteral("/home/ann/notes.txt"), QStringLiteral("/")}));
}

// A set entry on a removable disk that is not mounted is away, not deleted:
// it is left out of the cleanup, and its files keep their backups.
TEST(PeriodicCleanupRules, EntriesOnADiskThatIsNotMountedAreLeftOut)
{
    // Every entry is a folder, so each kept one is expected with its closing slash.
    const QVariantMap folder{{QStringLiteral("IsFile"), QStringLiteral("0")}};
    // One entry lies in the home folder and the others under places where disks get mounted. USB
    // and USB2 share their first letters, so matching mount points by bare text would keep the
    // wrong one.
    const QVariantMap sizes{{QStringLiteral("/home/ann/Docs"), folder},
                            {QStringLiteral("/media/ann/USB/Photos"), folder},
                            {QStringLiteral("/media/ann/USB2/Music"), folder},
                            {QStringLiteral("/run/media/ann/Disk/Work"), folder},
                            {QStringLiteral("/mnt/backup/old"), folder}};
    const struct {
        QStringList mounted;
        QSet<QString> kept;
    } cases[] = {
        // The list could not be read: nothing is left out.
        {{}, {"/home/ann/Docs/", "/media/ann/USB/Photos/", "/media/ann/USB2/Music/", "/run/media/ann/Disk/Work/", "/mnt/backup/old/"}},
        // "/run" and "/" hold everything and say nothing of the disks; USB is
        // not USB2.
        {{"/", "/run", "/media/ann/USB"}, {"/home/ann/Docs/", "/media/ann/USB/Photos/"}},
        {{"/run/media/ann/Disk", "/mnt/backup"}, {"/home/ann/Docs/", "/run/media/ann/Disk/Work/", "/mnt/backup/old/"}},
    };
    for (const auto &c : cases) {
        // The Docs entry is kept whatever the mount list says: only entries under the mount places
        // are ever left out.
        const QStringList entries = Rules::backupSetEntries(sizes, c.mounted);
        EXPECT_EQ(QSet<QString>(entries.cbegin(), entries.cend()), c.kept) << c.mounted.join(QLatin1Char(' ')).toStdString();
    }
}
