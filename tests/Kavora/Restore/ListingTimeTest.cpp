// The listing's times are read by hand (a folder of 100,000 entries would
// spend seconds in the format parser): the same instants, and nothing for
// a text of another form.
#include "Kavora/Restore/RestoreTreeModel.h"

#include <QTimeZone>
#include <gtest/gtest.h>

TEST(ListingTime, TheListingsTimesAreReadAsUtcAndOtherTextsAreNoTime)
{
    EXPECT_EQ(RestoreTreeModel::listingTime(QStringLiteral("2024-03-01 10:00:05")),
              QDateTime(QDate(2024, 3, 1), QTime(10, 0, 5), QTimeZone::utc()));
    EXPECT_EQ(RestoreTreeModel::listingTime(QStringLiteral("1999-12-31 23:59:59")).toSecsSinceEpoch(), 946684799);
    // The instant is counted from the civil date: leap days, the turn of
    // a four-century era and times before 1970 land where the calendar has them.
    for (const char *text : {"2024-02-29 12:00:00", "2000-02-29 00:00:00", "2000-03-01 00:00:00", "1900-03-01 08:15:30",
                             "1969-12-31 23:59:59", "1600-01-01 00:00:00", "2100-12-31 23:59:59"}) {
        const QString given = QString::fromLatin1(text);
        QDateTime inUtc = QDateTime::fromString(given, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        inUtc.setTimeZone(QTimeZone::utc());
        EXPECT_EQ(RestoreTreeModel::listingTime(given).toSecsSinceEpoch(), inUtc.toSecsSinceEpoch()) << text;
        EXPECT_TRUE(inUtc.isValid()) << text;
    }
    // The storage web server's listing gives local time with slashes.
    EXPECT_EQ(RestoreTreeModel::listingTime(QStringLiteral("2024/03/01 10:00:05")),
              QDateTime(QDate(2024, 3, 1), QTime(10, 0, 5), Qt::LocalTime));
    for (const char *text : {"", "2024-03-01", "2024/13/01 10:00:05", "2024-13-01 10:00:05", "2024-02-30 10:00:05",
                             "2024-03-01 24:00:00", "2024-03-01T10:00:05", "20x4-03-01 10:00:05", " 2024-03-01 10:00:0"})
        EXPECT_FALSE(RestoreTreeModel::listingTime(QString::fromLatin1(text)).isValid()) << text;
}

// A drive's database writes its times month first: they are the listing's
// instants, with their fields; an impossible date or another text is no time.
TEST(ListingTime, MonthFirstTimesAreTheListingsInstantsAndOtherTextsNoTime)
{
    const struct
    {
        const char *written;
        const char *listing;
    } cases[] = {
        {"03/01/2024 10:00:05", "2024-03-01 10:00:05"},
        {"02/29/2024 23:59:59", "2024-02-29 23:59:59"},
        {"12/31/1969 00:00:00", "1969-12-31 00:00:00"},
        {"02/30/2024 10:00:05", nullptr},
        {"13/01/2024 10:00:05", nullptr},
        {"03/01/2024 24:00:00", nullptr},
        {"2024-03-01 10:00:05", nullptr},
        {"03/01/2024T10:00:05", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        const QDateTime time = RestoreTreeModel::monthFirstTime(QString::fromLatin1(c.written));
        if (!c.listing) {
            EXPECT_FALSE(time.isValid()) << c.written;
            continue;
        }
        EXPECT_EQ(time, RestoreTreeModel::listingTime(QString::fromLatin1(c.listing))) << c.written;
        EXPECT_EQ(time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QLatin1String(c.listing)) << c.written;
    }
}
