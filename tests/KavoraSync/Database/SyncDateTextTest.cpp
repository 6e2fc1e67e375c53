// The sync database's date texts, written and read by position. The
// hand-made forms must give what the calendar gives for the same time.
#include "KavoraSync/Database/SyncDateText.h"

#include <gtest/gtest.h>

TEST(SyncDateText, ServerTimeReadsOnlyTheExactShapeOfARealDate)
{
    const struct {
        const char *text;
        qint64 seconds; // -1: refused
    } cases[] = {
        {"1970-01-01 00:00:00", 0},
        {"2026-12-16 19:05:59", 1797447959},
        {"2024-02-29 23:59:59", 1709251199},   // a leap day
        {"2023-02-29 12:00:00", -1},           // no such day
        {"2026-13-01 00:00:00", -1},
        {"2026-12-16 24:00:00", -1},
        {"2026-12-16 19:60:00", -1},
        {"2026-12-16 19:05:60", -1},
        {"2026-12-16T19:05:59", -1},
        {"2026-12-16 19:05:59 +0000", -1},     // the database's form, not the server's
        {"2026-12-16 19:05:5", -1},
        {"2026-1a-16 19:05:59", -1},
        {"NA", -1},
        {"", -1},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(SyncDateText::serverSeconds(text), c.seconds) << c.text;
        if (c.seconds >= 0) {
            QDateTime byCalendar = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            byCalendar.setTimeSpec(Qt::UTC);
            EXPECT_EQ(SyncDateText::serverSeconds(text), byCalendar.toSecsSinceEpoch()) << c.text;
        }
    }
}

TEST(SyncDateText, WrittenTimeIsUtcZeroPaddedAndReadsBack)
{
    const QDateTime times[] = {
        QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC),
        QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC),
        QDateTime(QDate(2026, 6, 1), QTime(0, 30, 0), Qt::OffsetFromUTC, 2 * 3600), // given in another zone
    };
    for (const QDateTime &time : times) {
        const QString text = SyncDateText::fromDateTime(time);
        EXPECT_EQ(text, time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000"))
            << text.toStdString();
        EXPECT_EQ(SyncDateText::dateFromString(text), time) << text.toStdString();
        EXPECT_EQ(SyncDateText::serverSeconds(text.left(19)), time.toSecsSinceEpoch()) << text.toStdString();
    }
    EXPECT_EQ(SyncDateText::fromDateTime(QDateTime(QDate(2026, 6, 1), QTime(0, 30, 0), Qt::OffsetFromUTC, 2 * 3600)),
              QStringLiteral("2026-05-31 22:30:00 +0000"));
}

// The time of a file is written from its seconds by day counting: every day
// from before the epoch to past the century's non-leap year, and the ends of
// the range, read as the calendar does.
TEST(SyncDateText, TimeFromSecondsIsTheCalendarsOnEveryDay)
{
    const auto calendar = [](const QDateTime &time) {
        return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
    };
    for (QDate day(1968, 12, 30); day < QDate(2101, 3, 2); day = day.addDays(1)) {
        for (const QTime time : {QTime(0, 0, 0), QTime(13, 37, 42), QTime(23, 59, 59)}) {
            const QDateTime when(day, time, Qt::UTC);
            ASSERT_EQ(SyncDateText::fromSeconds(when.toSecsSinceEpoch()), calendar(when)) << day.toString().toStdString();
        }
    }
    for (const QDateTime &edge : {QDateTime(QDate(1, 1, 1), QTime(0, 0, 0), Qt::UTC),
                                  QDateTime(QDate(1600, 2, 29), QTime(12, 0, 0), Qt::UTC),
                                  QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC)})
        EXPECT_EQ(SyncDateText::fromSeconds(edge.toSecsSinceEpoch()), calendar(edge));
}
