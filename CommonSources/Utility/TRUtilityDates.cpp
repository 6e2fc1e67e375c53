// Date and time texts, number texts, random values and the window frame.
#include "CommonSources/Utility/TRUtility.h"

#include "CommonSources/Utility/KVDisplayFormat.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>

#include <optional>

#include <unistd.h>

namespace {

const QString kSessionFormat = QStringLiteral("MM-dd-yyyy HH:mm:ss");

// Every date text of the programs is written in English, whatever the locale.
const QLocale &english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QString now(const QString &format)
{
    // Log lines ask for the time once per file: within one second the text
    // of a format without milliseconds is the same, so it is made once.
    struct Made
    {
        qint64 second = -1;
        QString format;
        QString text;
    };
    static thread_local Made made;
    if (format.contains(QLatin1Char('z')))
        return english().toString(QDateTime::currentDateTime(), format);
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (made.second != second || made.format != format)
        made = {second, format, english().toString(QDateTime::fromSecsSinceEpoch(second), format)};
    return made.text;
}

QDateTime sessionDate(const QString &text)
{
    return english().toDateTime(text, kSessionFormat);
}

} // namespace

QString TRUtility::getSessionLogTime()
{
    return now(kSessionFormat);
}

QString TRUtility::getLogTime()
{
    return now(QStringLiteral("MM-dd-yyyy-HH-mm-ss"));
}

// Two runs can start within one second (a short run and the next one):
// the later takes the next free second so that it never writes into the
// earlier run's log, and the names keep their order and their form.
QString TRUtility::freeLogPath(const QString &folder)
{
    const QString format = QStringLiteral("MM-dd-yyyy-HH-mm-ss");
    QString path = folder + QLatin1Char('/') + getLogTime();
    QDateTime time = english().toDateTime(QFileInfo(path).fileName(), format);
    while (QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral(".summary"))) {
        time = time.addSecs(1);
        path = folder + QLatin1Char('/') + english().toString(time, format);
    }
    return path;
}

QString TRUtility::getLogTimeWithMiliSeconds()
{
    return now(QStringLiteral("MM-dd-yyyy-HH-mm-ss.zzz"));
}

QString TRUtility::getCurrentGMTTimeInSeconds()
{
    return QString::number(qRound64(QDateTime::currentMSecsSinceEpoch() / 1000.0));
}

QString TRUtility::convertDateFormatToUnixWithIntegerType(const QString &date)
{
    if (date.isNull())
        return QString();
    const QDateTime parsed = sessionDate(date);
    return parsed.isValid() ? QString::number(parsed.toSecsSinceEpoch()) : QStringLiteral("0");
}

QString TRUtility::convertDateFormatToGMT(const QString &unixSeconds)
{
    if (unixSeconds.isNull())
        return QString();
    const qint64 seconds = qint64(unixSeconds.trimmed().toDouble());
    return english().toString(QDateTime::fromSecsSinceEpoch(seconds), kSessionFormat);
}

bool TRUtility::compareDates(const QString &nanosecondsA, const QString &nanosecondsB)
{
    if (nanosecondsA.isNull() || nanosecondsB.isNull())
        return false;
    return nanosecondsA.toDouble() / 1e9 == nanosecondsB.toDouble() / 1e9;
}

QString TRUtility::getSessionDurationWithStartDate(const QString &start, const QString &end)
{
    const QDateTime from = sessionDate(start);
    const QDateTime to = sessionDate(end);
    const qint64 seconds = from.isValid() && to.isValid() ? from.secsTo(to) : 0;
    if (seconds <= 0)
        return QStringLiteral("--:--:--");
    return KVDisplayFormat::duration(seconds);
}

QString TRUtility::timeDisplayFormatHour(int hour, int minute, int seconds)
{
    return QString::asprintf("%02d:%02d:%02d", hour, minute, seconds);
}

QString TRUtility::removePrefixedZeroesFromString(const QString &text)
{
    if (text.isNull())
        return QString();
    static const QRegularExpression leadingZeros(QStringLiteral("^0*"));
    QString trimmed = text;
    trimmed.remove(leadingZeros);
    return trimmed.isEmpty() ? QStringLiteral("0") : trimmed;
}

QString TRUtility::appendZeroesToString(const QString &text)
{
    if (text.isNull())
        return QString();
    return text.rightJustified(20, QLatin1Char('0'));
}

qint64 TRUtility::randomNumberBetween(qint64 minimum, qint64 maximum)
{
    if (minimum > maximum)
        std::swap(minimum, maximum);
    if (minimum == maximum)
        return minimum;
    return QRandomGenerator::global()->bounded(minimum, maximum + 1);
}

QString TRUtility::randomStringOfLength(int length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString text;
    text.reserve(qMax(length, 0));
    for (int i = 0; i < length; ++i)
        text.append(QLatin1Char(alphabet[QRandomGenerator::system()->generate() % 36]));
    return text;
}

QString TRUtility::modifyTravineUserName(const QString &name)
{
    return name.toLower();
}

QRectF TRUtility::centerFrameForWindowFrame(const QRectF &frame)
{
    const QString home = UserDatabase::homeDirectoryForUser(UserDatabase::userNameForUid(getuid()));
    const QString preferences =
        TRLocalizedPath(QStringLiteral("ApplicationPreferenceFile"), {home});
    const QStringList parts = PropertyList::readFile(preferences)
                                  .toMap()
                                  .value(QStringLiteral("NSWindow Frame MainWindow"))
                                  .toString()
                                  .split(QLatin1Char(' '));
    if (parts.size() < 4)
        return QRectF();
    const double x = parts.at(0).toDouble(), y = parts.at(1).toDouble();
    const double w = parts.at(2).toDouble(), h = parts.at(3).toDouble();
    return QRectF(x + w / 2 - frame.width() / 2, y + h / 2 - frame.height() / 2, frame.width(), frame.height());
}

// ---- display times, server dates and schedule defaults

QString TRUtility::getSessionLogDisplayTime()
{
    return QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MMM dd, yyyy hh:mm:ss AP"));
}

// "yyyy-MM-dd HH:mm:ss" by its fixed positions, each field of digits only:
// a valid date and time of day, or nothing. Read by hand: the restore
// tree takes a listing's 100,000 times through here.
namespace {
struct CivilTime
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

std::optional<CivilTime> fixedPositionFields(const QString &text)
{
    if (text.size() < 19)
        return std::nullopt;
    bool digits = true;
    const auto number = [&](qsizetype at, qsizetype length) {
        int value = 0;
        for (qsizetype i = at; i < at + length; ++i) {
            const char16_t digit = text.at(i).unicode();
            digits = digits && digit >= u'0' && digit <= u'9';
            value = value * 10 + (digit - u'0');
        }
        return value;
    };
    const CivilTime time{number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2)};
    if (!digits || !QDate::isValid(time.year, time.month, time.day) || !QTime::isValid(time.hour, time.minute, time.second))
        return std::nullopt;
    return time;
}
} // namespace

QDateTime TRUtility::dateFromString(const QString &text)
{
    const std::optional<CivilTime> time = fixedPositionFields(text);
    if (!time)
        return QDateTime();
    return QDateTime(QDate(time->year, time->month, time->day), QTime(time->hour, time->minute, time->second),
                     QTimeZone::systemTimeZone());
}

QDateTime TRUtility::serverDateFromString(const QString &text)
{
    const std::optional<CivilTime> time = fixedPositionFields(text);
    if (!time)
        return QDateTime();
    // The instant counted from the civil date (days since 1970-01-01 of the
    // proleptic Gregorian calendar): a time made from a date and a time in a
    // zone costs several times more, per entry of a listing.
    const int y = time->year - (time->month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (time->month + (time->month > 2 ? -3 : 9)) + 2) / 5 + time->day - 1;
    const qint64 days = qint64(era) * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear - 719468;
    return QDateTime::fromSecsSinceEpoch(days * 86400 + time->hour * 3600 + time->minute * 60 + time->second, Qt::UTC);
}

int TRUtility::compareDate(const QString &text, const QString &path)
{
    const QDateTime date = dateFromString(text);
    const QFileInfo file(path);
    if (!date.isValid() || !file.exists())
        return 0;
    // The text has whole seconds: so has the comparison.
    const qint64 given = date.toSecsSinceEpoch();
    const qint64 modified = file.lastModified().toSecsSinceEpoch();
    return given > modified ? 1 : given < modified ? -1 : 0;
}

QDateTime TRUtility::getDefault5AMDateValue()
{
    return QDateTime(QDate::currentDate(), QTime(5, 0, 0));
}

bool TRUtility::is24HourTimeFormatEnabled()
{
    const QLocale locale = QLocale::system();
    const QString written = locale.toString(QTime::currentTime(), QLocale::ShortFormat);
    return (locale.amText().isEmpty() || !written.contains(locale.amText()))
           && (locale.pmText().isEmpty() || !written.contains(locale.pmText()));
}
