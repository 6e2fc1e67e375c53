#include "CommonSources/Imaging/ImageProperties.h"

#include <QFile>
#include <QLocale>
#include <QStringList>

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <optional>

namespace {

// The EXIF block of the image; none when the file cannot be read or holds
// no metadata. Exiv2 reports problems by exceptions.
std::optional<Exiv2::ExifData> exifOf(const QString &path)
{
    try {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get())
            return std::nullopt;
        image->readMetadata();
        return image->exifData();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QString text(const Exiv2::ExifData &exif, const char *key)
{
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found == exif.end())
        return QString();
    return QString::fromStdString(found->toString()).trimmed();
}

bool hasGroup(const Exiv2::ExifData &exif, const char *group)
{
    for (const Exiv2::Exifdatum &datum : exif)
        if (datum.groupName() == group)
            return true;
    return false;
}

// Degrees, minutes and seconds as three rationals, signed by the reference
// ("S" and "W" are negative); empty when the value is absent or malformed.
QString coordinate(const Exiv2::ExifData &exif, const char *key, const char *referenceKey, char negative)
{
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found == exif.end() || found->count() < 1)
        return QString();
    double degrees = 0;
    double unit = 1;
    for (long i = 0; i < std::min<long>(3, found->count()); ++i) {
        const Exiv2::Rational part = found->toRational(i);
        if (part.second == 0)
            return QString();
        degrees += double(part.first) / part.second / unit;
        unit *= 60;
    }
    if (!std::isfinite(degrees))
        return QString();
    const QString reference = text(exif, referenceKey).toUpper();
    if (reference.startsWith(QLatin1Char(negative)))
        degrees = -degrees;
    return QString::number(degrees, 'g', QLocale::FloatingPointShortest);
}

QString date(const QString &path, const char *key)
{
    const std::optional<Exiv2::ExifData> exif = exifOf(path);
    return exif ? ImageProperties::convertToAuthDateFormat(text(*exif, key)) : QString();
}

} // namespace

QString ImageProperties::convertToAuthDateFormat(const QString &exifDate)
{
    const QStringList parts = exifDate.split(QLatin1Char(' '));
    if (parts.size() < 2)
        return QString();
    QString day = parts.at(0);
    day.replace(QLatin1Char(':'), QLatin1Char('/'));
    return day + QLatin1Char(' ') + parts.at(1);
}

QString ImageProperties::getImageCapturedTime(const QString &path)
{
    return date(path, "Exif.Photo.DateTimeOriginal");
}

QString ImageProperties::getImageDigitizedTime(const QString &path)
{
    return date(path, "Exif.Photo.DateTimeDigitized");
}

QString ImageProperties::getImageCapturedLocation(const QString &path)
{
    const std::optional<Exiv2::ExifData> exif = exifOf(path);
    if (!exif)
        return QString();
    // The place text may carry an 8-byte character-code prefix.
    QString place = text(*exif, "Exif.GPSInfo.GPSAreaInformation");
    if (place.startsWith(QLatin1String("charset=")))
        place = place.section(QLatin1Char(' '), 1);
    return place;
}

void ImageProperties::getGPSLocation(const QString &path, QString &latitude, QString &longitude)
{
    const std::optional<Exiv2::ExifData> exif = exifOf(path);
    if (!exif || !hasGroup(*exif, "GPSInfo"))
        return;
    latitude = coordinate(*exif, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", 'S');
    longitude = coordinate(*exif, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", 'W');
}

QString ImageProperties::getImageCapturedDeviceInfo(const QString &path)
{
    const std::optional<Exiv2::ExifData> exif = exifOf(path);
    return exif ? text(*exif, "Exif.Image.Model") : QString();
}
