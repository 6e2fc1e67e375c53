#pragma once
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

// The three previews made of every backed-up image: an intermediate one that
// fits in 1280 x 960, and two square ones of 135 and 40 pixels. Each is a
// JPEG file named after the whole source file name with the kind's suffix.
//
// The image is decoded with its stored orientation applied, so a photo held
// sideways with an orientation tag gets upright previews. An image that
// already fits is converted without resizing; a square kind is first cut to
// the centred square when the image is not square and its shorter side is at
// least the kind's width. A large image is decoded directly at the
// intermediate size (JPEG decoders scale while decoding) when that still
// leaves the square kinds all the pixels they need.
//
// Decoding reads a user's file: only the thumbnail maker, which runs with
// that user's rights, calls render().
class ThumbnailRenditions
{
public:
    struct Kind
    {
        QSize size;
        int quality;
        QString suffix;
        bool square;
    };
    static const QList<Kind> &kinds();

    // Writes the three previews of source into folder (which ends with "/");
    // empty on success, else why the image gave none.
    static QString render(const QString &source, const QString &folder);
    // The same with other kinds; a kind of no size gives no preview.
    static QString render(const QString &source, const QString &folder, const QList<Kind> &kinds);
    // The preview of one kind made from a decoded image; original is the
    // image's full size when it was decoded smaller (the cut is decided on
    // the full size).
    static QImage rendition(const QImage &image, const Kind &kind, QSize original = QSize());
    static QSize decodeSize(QSize full);
    static QSize decodeSize(QSize full, const QList<Kind> &kinds);
};
