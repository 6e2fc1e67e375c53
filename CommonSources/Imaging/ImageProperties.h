#pragma once
#include <QString>

// The embedded metadata of one image file: its capture and digitising
// dates, GPS position and place text, and camera model. Keeps no state.
//
// A position is signed by its hemisphere: south latitudes and west
// longitudes are negative, so a photo taken in Sydney or Lima is not
// placed at its mirror image in the north or east.
//
// Reading parses a user's file: only the child that runs with that user's
// rights calls these.
class ImageProperties
{
public:
    ImageProperties() = delete;

    // "yyyy/MM/dd HH:mm:ss" from the stored EXIF text; empty when absent.
    static QString getImageCapturedTime(const QString &path);
    static QString getImageDigitizedTime(const QString &path);
    static QString getImageCapturedLocation(const QString &path);
    // Both outputs are set when the image has a GPS part (an empty text for
    // a value it lacks); otherwise they are left as they were.
    static void getGPSLocation(const QString &path, QString &latitude, QString &longitude);
    static QString getImageCapturedDeviceInfo(const QString &path);
    // "2021:07:04 10:11:12" -> "2021/07/04 10:11:12"; empty without a space.
    static QString convertToAuthDateFormat(const QString &exifDate);
};
