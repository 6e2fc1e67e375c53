/*
 * Turns one line of checksum output into a record for the file database and converts its times
 * between epoch seconds and local date text. parse cuts the line, then sends the time field
 * through convertDateFormatToGMT and the size through withoutLeadingZeros; the other fields pass
 * as they are. Both converters share kDateFormat, so the text one writes the other can read.
 */
#include "KavoraDaemon/Enumeration/KVChecksumLine.h"

#include <QDateTime>
#include <QStringList>

#include <cmath>

namespace {

const QString kDateFormat = QStringLiteral("MM-dd-yyyy HH:mm:ss");
// Seconds to the end of the year 9999.
constexpr double kLatestSeconds = 253402300800.0;

QString withoutLeadingZeros(const QString &digits)
{
    // The last digit is kept even when it is a zero: "000" gives "0", "0120" gives "120", and an
    // empty field stays empty.
    qsizetype first = 0;
    while (first < digits.size() - 1 && digits.at(first) == QLatin1Char('0'))
        ++first;
    return digits.mid(first);
}

} // namespace

std::optional<QVariantMap> KVChecksumLine::parse(const QString &line)
{
    const qsizetype colon = line.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    // Fields after the sixth are ignored; an empty field still counts, as split keeps empty parts.
    const QStringList fields = line.mid(colon + 1).split(QLatin1Char('$'));
    if (fields.size() < 6)
        return std::nullopt;
    return QVariantMap{{QStringLiteral("CHECKSUM_FILENAME"), line.left(colon)},
                       {QStringLiteral("CHECKSUM_VALUE"), fields.at(0)},
                       {QStringLiteral("CHECKSUM_FILELMD"), convertDateFormatToGMT(fields.at(1))},
                       {QStringLiteral("CHECKSUM_FILESIZE"), withoutLeadingZeros(fields.at(2))},
                       {QStringLiteral("CHECKSUM_FILESEEKID"), fields.at(3)},
                       {QStringLiteral("CHECKSUM_FOLDERSEEKID"), fields.at(4)},
                       {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), fields.at(5)},
                       {QStringLiteral("BACKUP_STATUS"), 1}};
}

QString KVChecksumLine::convertDateFormatToGMT(const QString &seconds)
{
    bool ok = false;
    const double value = seconds.toDouble(&ok);
    // The tool's time is seconds since 1970; one beyond any date (or not a
    // number at all) is no time, not a number cut to fit.
    if (!ok || !(std::fabs(value) < kLatestSeconds))
        return {};
    return QDateTime::fromSecsSinceEpoch(qint64(value)).toString(kDateFormat);
}

QString KVChecksumLine::convertDateFormatToUnix(const QString &text)
{
    if (text.isNull())
        return {};
    const QDateTime when = QDateTime::fromString(text, kDateFormat);
    return when.isValid() ? QString::number(when.toSecsSinceEpoch()) : QString();
}
