/*
 * Checks which entries of a cache folder are old enough to remove, and when the next purge is due.
 * The fixture fills a temporary cache with day folders, a conflict folder and two entries without
 * a date in their names. The tests then move the time they pass in, not the files' own times, to
 * make the entries older. The due rule is tested apart from the disk, on fixed dates.
 */
#include "KavoraSync/Engine/SyncCachePurge.h"
#include "tests/Support/TempRoot.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Cuts the paths to their last part and sorts them, so the order in which the folder is listed
// doesn't matter.
QStringList names(const QStringList &paths)
{
    QStringList result;
    for (const QString &path : paths)
        result.append(QFileInfo(path).fileName());
    result.sort();
    return result;
}

class SyncCachePurgeTest : public ::testing::Test
{
protected:
    SyncCachePurgeTest() : mCache(mRoot.path() + QStringLiteral("/.KVSCache"))
    {
        const QDate today = QDate::currentDate();
        // Two days and three days back lie on either side of the limit. "odd folder" has no date
        // in its name, so its age can only come from when it was made.
        for (const QString &folder : {today.toString(QStringLiteral("yyyy-MM-dd")),
                                      today.addDays(-2).toString(QStringLiteral("yyyy-MM-dd")),
                                      today.addDays(-3).toString(QStringLiteral("yyyy-MM-dd")),
                                      QStringLiteral("ConflictData"), QStringLiteral("odd folder")})
            mRoot.writeFile(QStringLiteral(".KVSCache/") + folder + QStringLiteral("/Docs/a.txt"), "kept aside");
        mRoot.writeFile(QStringLiteral(".KVSCache/loose file"), "x");
    }

    // Must stay declared before mCache, whose initializer already asks it for its path.
    TempRoot mRoot;
    QString mCache;
};

TEST_F(SyncCachePurgeTest, EntriesGoOnceThreeDaysOldAndConflictDataNever)
{
    const QDate today = QDate::currentDate();
    // Taken after the fixture has written its files, so three days and one second later even the
    // newest entry is past the limit.
    const QDateTime now = QDateTime::currentDateTime();
    struct Case
    {
        const char *when;
        QDateTime at;
        QStringList removed;
    };
    const QString threeDaysAgo = today.addDays(-3).toString(QStringLiteral("yyyy-MM-dd"));
    const QString twoDaysAgo = today.addDays(-2).toString(QStringLiteral("yyyy-MM-dd"));
    const QString todays = today.toString(QStringLiteral("yyyy-MM-dd"));
    // At 10:00, for example, today's folder counts as 10 hours old. It is 3 days 9 hours old at
    // the second row's time and goes, while the loose file made just now stays.
    const QList<Case> cases = {
        // Day folders count from the start of their day.
        {"now", now, {threeDaysAgo}},
        // Entries made just now are 2 days 23 hours old then: they stay.
        // Today's folder counts from midnight: in the first hour of a day it
        // is not yet three days old then.
        {"in 2 days 23 hours", now.addSecs(3 * 86400 - 3600),
         now.time() >= QTime(1, 0) ? QStringList{threeDaysAgo, twoDaysAgo, todays} : QStringList{threeDaysAgo, twoDaysAgo}},
        {"in exactly 3 days", now.addSecs(3 * 86400 + 1),
         QStringList{threeDaysAgo, twoDaysAgo, todays, QStringLiteral("loose file"), QStringLiteral("odd folder")}},
    };
    for (const Case &c : cases) {
        QStringList expected = c.removed;
        // Sorted as names() sorts, since the rows list their entries in another order.
        expected.sort();
        EXPECT_EQ(names(SyncCachePurge::entriesToRemove(mCache, c.at)), expected) << c.when;
    }
}

TEST_F(SyncCachePurgeTest, AMissingCacheOrEntryRemovesNothing)
{
    // The time lies a year ahead, so the empty result comes from the missing folder and not from
    // young entries.
    EXPECT_TRUE(SyncCachePurge::entriesToRemove(mRoot.path() + QStringLiteral("/nothing here"),
                                                QDateTime::currentDateTime().addYears(1))
                    .isEmpty());
    EXPECT_FALSE(SyncCachePurge::madeAt(mCache + QStringLiteral("/gone")).isValid());
}

TEST(SyncCachePurgeDue, APurgeIsDueSevenCalendarDaysAfterTheLastAndNeverBeforeTheFirst)
{
    // Five past midnight sets calendar days apart from elapsed time: from 23:50 on the 9th only 6
    // days and 15 minutes have passed, yet the purge is due.
    const QDateTime now(QDate(2026, 12, 16), QTime(0, 5));
    // An invalid time stands for no purge so far.
    EXPECT_FALSE(SyncCachePurge::isDue(QDateTime(), now));
    EXPECT_FALSE(SyncCachePurge::isDue(now.addDays(-6), now));
    // Calendar days: late on the 9th to early on the 16th is seven.
    EXPECT_TRUE(SyncCachePurge::isDue(QDateTime(QDate(2026, 12, 9), QTime(23, 50)), now));
    EXPECT_TRUE(SyncCachePurge::isDue(now.addDays(-30), now));
}

} // namespace
