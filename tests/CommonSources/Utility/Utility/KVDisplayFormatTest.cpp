#include "CommonSources/Utility/KVDisplayFormat.h"

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

const QDateTime kMorning(QDate(2026, 12, 29), QTime(11, 20, 28));
const QDateTime kAfternoon(QDate(2026, 3, 5), QTime(13, 5, 9));

TEST(KVDisplayFormat, OneFormForEveryMoment)
{
    EXPECT_EQ(KVDisplayFormat::dateTime(kMorning), QStringLiteral("Dec 29, 2026 11:20 AM"));
    EXPECT_EQ(KVDisplayFormat::dateTime(kAfternoon), QStringLiteral("Mar 5, 2026 1:05 PM"));
    EXPECT_EQ(KVDisplayFormat::date(kAfternoon), QStringLiteral("Mar 5, 2026"));
    EXPECT_EQ(QLocale::c().toString(kMorning, KVDisplayFormat::dateTimePattern()), KVDisplayFormat::dateTime(kMorning))
        << "an editor shows what the lists show";
    EXPECT_TRUE(KVDisplayFormat::dateTime(QDateTime()).isEmpty()) << "no time is no text, not a made-up one";
}

TEST(KVDisplayFormat, TheProcessLocaleChangesNothing)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString shown = KVDisplayFormat::dateTime(kMorning);
    QLocale::setDefault(before);
    EXPECT_EQ(shown, QStringLiteral("Dec 29, 2026 11:20 AM"));
}

TEST(KVDisplayFormat, SessionTimesInEitherClock)
{
    const struct {
        const char *given;
        const char *shown;
    } cases[] = {
        {"12-29-2026 11:20:28", "Dec 29, 2026 11:20 AM"},
        {"12-29-2026 11:20:28 am", "Dec 29, 2026 11:20 AM"},
        {" 03-05-2026 01:05:09 PM ", "Mar 5, 2026 1:05 PM"},
        {"not a time", "not a time"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KVDisplayFormat::sessionTime(QLatin1String(c.given)), QLatin1String(c.shown)) << c.given;
}

} // namespace
