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

// "yyyy-MM-dd HH:mm:ss" by its fixed positions: the date and the time of
// day, both valid, or nothing. Views, not copies: the restore tree reads a
// listing's 100,000 times through here.
static bool fixedPositionFields(const QString &text, QDate *date, QTime *time)
{
    if (text.size() < 19)
        return false;
    const QStringView view(text);
    bool ok[6];
    const int year = view.mid(0, 4).toInt(&ok[0]);
    const int month = view.mid(5, 2).toInt(&ok[1]);
    const int day = view.mid(8, 2).toInt(&ok[2]);
    const int hour = view.mid(11, 2).toInt(&ok[3]);
    const int minute = view.mid(14, 2).toInt(&ok[4]);
    const int second = view.mid(17, 2).toInt(&ok[5]);
    for (bool each : ok)
        if (!each)
            return false;
    *date = QDate(year, month, day);
    *time = QTime(hour, minute, second);
    return date->isValid() && time->isValid();
}

QDateTime TRUtility::dateFromString(const QString &text)
{
    QDate date;
    QTime time;
    if (!fixedPositionFields(text, &date, &time))
        return QDateTime();
    return QDateTime(date, time, QTimeZone::systemTimeZone());
}

QDateTime TRUtility::serverDateFromString(const QString &text)
{
    QDate date;
    QTime time;
    if (!fixedPositionFields(text, &date, &time))
        return QDateTime();
    // The instant counted from the civil date: a time made from a date and a
    // time in a zone costs several times more, per entry of a listing.
    constexpr qint64 kJulianDayOf1970 = 2440588;
    return QDateTime::fromSecsSinceEpoch((date.toJulianDay() - kJulianDayOf1970) * 86400 + time.msecsSinceStartOfDay() / 1000,
                                         QTimeZone::utc());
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
