#include "KavoraDaemon/Enumeration/KVEnumerationSchedule.h"

#include <gtest/gtest.h>

namespace {

QDateTime at(const char *text)
{
    return QDateTime::fromString(QLatin1String(text), Qt::ISODate);
}

TEST(EnumerationSchedule, DueTimesFollowTheFrequency)
{
    const struct
    {
        const char *name;
        QString frequency;
        int count;
        const char *last;
        const char *time; // EnumerationTime
        const char *now;
        bool due;
    } cases[] = {
        {"minutes not yet", QStringLiteral("Minutes"), 5, "2026-03-01T10:00:00", "2026-01-01T00:00:00", "2026-03-01T10:04:59", false},
        {"minutes reached", QStringLiteral("Minutes"), 5, "2026-03-01T10:00:00", "2026-01-01T00:00:00", "2026-03-01T10:05:00", true},
        {"zero hours is one hour", QStringLiteral("Hours"), 0, "2026-03-01T10:00:00", "2026-01-01T00:00:00", "2026-03-01T10:59:59", false},
        {"zero hours reached", QStringLiteral("Hours"), 0, "2026-03-01T10:00:00", "2026-01-01T00:00:00", "2026-03-01T11:00:00", true},
        {"day: last run before the time", QStringLiteral("Days"), 1, "2026-03-01T01:00:00", "2020-05-05T02:00:00", "2026-03-01T02:00:00", true},
        {"day: same day too early", QStringLiteral("Days"), 1, "2026-03-01T01:00:00", "2020-05-05T02:00:00", "2026-03-01T01:59:00", false},
        {"day: last run after the time", QStringLiteral("Days"), 1, "2026-03-01T03:00:00", "2020-05-05T02:00:00", "2026-03-01T23:00:00", false},
        {"day: next day at the time", QStringLiteral("Days"), 1, "2026-03-01T03:00:00", "2020-05-05T02:00:00", "2026-03-02T02:00:00", true},
        {"three days", QStringLiteral("Days"), 3, "2026-03-01T03:00:00", "2020-05-05T02:00:00", "2026-03-03T02:00:00", false},
        {"unknown frequency never due", QStringLiteral("Weeks"), 1, "2020-03-01T03:00:00", "2020-05-05T02:00:00", "2026-03-03T02:00:00", false},
    };
    for (const auto &c : cases) {
        const QVariantMap entry{{QStringLiteral("EnumerationFrequency"), c.frequency},
                                {QStringLiteral("VerifySelection"), c.count},
                                {QStringLiteral("LastEnumeratedTime"), at(c.last)},
                                {QStringLiteral("EnumerationTime"), at(c.time)}};
        EXPECT_EQ(KVEnumerationSchedule::isDue(entry, at(c.now)), c.due) << c.name;
    }
    EXPECT_FALSE(KVEnumerationSchedule::isDue({{QStringLiteral("EnumerationFrequency"), QStringLiteral("Minutes")},
                                               {QStringLiteral("LastEnumeratedTime"), at("2020-01-01T00:00:00")}},
                                              at("2026-01-01T00:00:00")))
        << "without EnumerationTime";
}

} // namespace
