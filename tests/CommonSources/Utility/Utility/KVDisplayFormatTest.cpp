/*
 * Pins the texts shown for dates, session times and durations, and the way back from a duration to
 * its seconds. The expected texts are fixed English ones, so formatting must not depend on the
 * locale of the process running the tests.
 */
#include "CommonSources/Utility/KVDisplayFormat.h"

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Both moments are built without a time zone, so they are local times and the shown hour is the
// one given here.
const QDateTime kMorning(QDate(2026, 12, 29), QTime(11, 20, 28));
// A one-digit day and an hour past noon show that day and hour lose their leading zero while
// minutes keep theirs: 13:05:09 gives "1:05 PM".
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
    // The default locale is shared by the whole process, so it is put back before the check, and
    // later tests run under the earlier one.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString shown = KVDisplayFormat::dateTime(kMorning);
    QLocale::setDefault(before);
    EXPECT_EQ(shown, QStringLiteral("Dec 29, 2026 11:20 AM"));
}

TEST(KVDisplayFormat, SessionTimesInEitherClock)
{
    // Input is month-day-year, in the 24-hour clock or with am/pm in either case, and outer blanks
    // are ignored. Text that is no time comes back unchanged.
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

TEST(KVDisplayFormat, DurationsSplitIntoHoursMinutesAndSeconds)
{
    struct Case
    {
        qint64 seconds;
        const char *shown;
    };
    // Hours take at least two digits and do not wrap into days. The cast to qint64 matters: 999999
    // * 3600 is 3,599,996,400, too large for a 32-bit int. Negative durations show as zero.
    const Case cases[] = {
        {0, "00:00:00"},       {59, "00:00:59"},          {60, "00:01:00"},
        {3599, "00:59:59"},    {3600, "01:00:00"},        {5 * 3600 + 7 * 60 + 30, "05:07:30"},
        {100 * 3600, "100:00:00"}, {qint64(999999) * 3600 + 61, "999999:01:01"},
        {-1, "00:00:00"},      {-3661, "00:00:00"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KVDisplayFormat::duration(c.seconds), QLatin1String(c.shown)) << c.seconds;
        // Negative values are left out because they do not read back: -1 shows as "00:00:00",
        // which is 0 seconds.
        if (c.seconds >= 0)
            EXPECT_EQ(KVDisplayFormat::durationSeconds(KVDisplayFormat::duration(c.seconds)), c.seconds) << "read back";
    }
    // -1 marks a text that is no duration, here one with two fields instead of three, then one
    // with a negative field.
    EXPECT_EQ(KVDisplayFormat::durationSeconds(QStringLiteral("1:2")), -1);
    EXPECT_EQ(KVDisplayFormat::durationSeconds(QStringLiteral("01:-2:03")), -1);
}
