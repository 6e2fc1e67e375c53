// The metadata read from an image: the date text, the signed position and
// what a file without metadata gives.
#include "CommonSources/Imaging/ImageProperties.h"
#include "tests/Support/TempRoot.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

namespace {

TEST(ImageProperties, ExifDateBecomesTheDateText)
{
    // Colons become slashes in the date but stay in the time. A date without a time gives nothing,
    // and a zone after the time is dropped. With two spaces the part after the first one is empty,
    // so the result ends with the date and its space.
    const QList<std::pair<QString, QString>> cases = {
        {"2021:07:04 10:11:12", "2021/07/04 10:11:12"},
        {"2021:07:04", ""},
        {"2021:07:04 10:11:12 +02:00", "2021/07/04 10:11:12"},
        {"2021:07:04  10:11:12", "2021/07/04 "},
        {"", ""},
    };
    for (const auto &[exif, expected] : cases)
        EXPECT_EQ(ImageProperties::convertToAuthDateFormat(exif), expected) << exif.toStdString();
}

TEST(ImageProperties, PositionsAreSignedByHemisphere)
{
    TempRoot root;
    struct Case
    {
        // Degrees, minutes and seconds as fractions: 33 + 51/60 + 36/3600 = 33.86 and 70 + 40/60 +
        // 12/3600 = 70.67. S and W make the value negative.
        const char *latitudeRef, *latitude, *longitudeRef, *longitude;
        QString expectedLatitude, expectedLongitude;
    };
    const QList<Case> cases = {
        {"S", "33/1 51/1 36/1", "W", "70/1 40/1 12/1", "-33.86", "-70.67"},
        {"N", "33/1 51/1 36/1", "E", "70/1 40/1 12/1", "33.86", "70.67"},
        {"N", "0/1 30/1 0/0", "E", "1/2 0/1 0/1", "", "0.5"}, // a zero denominator gives no value
    };
    const QString path = root.filePath(QStringLiteral("photo.jpg"));
    for (const Case &item : cases) {
        // Saving the picture anew drops the tags of the previous case, as the path is the same
        // each time.
        QImage(8, 8, QImage::Format_RGB32).save(path, "JPEG");
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        // Exiv2 parses the text by the tag's own type, so "33/1 51/1 36/1" becomes three
        // rationals. The tags reach the file only with writeMetadata().
        image->exifData()["Exif.GPSInfo.GPSLatitudeRef"] = std::string(item.latitudeRef);
        image->exifData()["Exif.GPSInfo.GPSLatitude"] = std::string(item.latitude);
        image->exifData()["Exif.GPSInfo.GPSLongitudeRef"] = std::string(item.longitudeRef);
        image->exifData()["Exif.GPSInfo.GPSLongitude"] = std::string(item.longitude);
        image->writeMetadata();
        // A starting value that no case expects, so the empty latitude of the last case proves
        // that the text was overwritten.
        QString latitude = QStringLiteral("unset");
        QString longitude = QStringLiteral("unset");
        ImageProperties::getGPSLocation(path, latitude, longitude);
        // Six characters hold "-33.86" exactly; a positive value has room for one more, so its
        // text must really end at "33.86".
        EXPECT_EQ(latitude.left(6), item.expectedLatitude) << item.latitude;
        EXPECT_EQ(longitude.left(6), item.expectedLongitude) << item.longitude;
    }
}

TEST(ImageProperties, NoMetadataGivesEmptyTextsAndLeavesThePositionAlone)
{
    TempRoot root;
    const QString plain = root.filePath(QStringLiteral("plain.png"));
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(plain));
    // A valid picture without metadata, a path with no file, and a file that is no picture: none
    // of them may throw out of these calls.
    for (const QString &path : {plain, root.filePath(QStringLiteral("missing.jpg")),
                                root.writeFile(QStringLiteral("text.jpg"), "not an image")}) {
        EXPECT_TRUE(ImageProperties::getImageDigitizedTime(path).isEmpty());
        EXPECT_TRUE(ImageProperties::getImageCapturedDeviceInfo(path).isEmpty());
        // Without a position the caller's texts stay untouched, unlike the zero denominator above,
        // which empties them. Callers must therefore set them beforehand.
        QString latitude = QStringLiteral("kept");
        QString longitude = QStringLiteral("kept");
        ImageProperties::getGPSLocation(path, latitude, longitude);
        EXPECT_EQ(latitude, QStringLiteral("kept"));
        EXPECT_EQ(longitude, QStringLiteral("kept"));
    }
}

} // namespace
