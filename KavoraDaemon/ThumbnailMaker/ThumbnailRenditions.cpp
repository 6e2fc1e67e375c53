#include "ThumbnailRenditions.h"

#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace {

// Sizes beyond this are refused before decoding (a hostile header could
// otherwise ask for gigabytes).
constexpr qint64 kLargestPixelCount = 400LL * 1000 * 1000;

QImage fitInto(const QImage &image, QSize box)
{
    if (image.width() <= box.width() && image.height() <= box.height())
        return image;
    return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// JPEG has no transparency: transparent parts show on white.
QImage opaque(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

} // namespace

const QList<ThumbnailRenditions::Kind> &ThumbnailRenditions::kinds()
{
    static const QList<Kind> list = {{QSize(1280, 960), 62, QStringLiteral("_THINT"), false},
                                     {QSize(135, 135), 62, QStringLiteral("_THSML"), true},
                                     {QSize(40, 40), 80, QStringLiteral("_THTIN"), true}};
    return list;
}

QImage ThumbnailRenditions::rendition(const QImage &image, const Kind &kind)
{
    if (!kind.square)
        return fitInto(image, kind.size);
    const int side = qMin(image.width(), image.height());
    if (image.width() == image.height() || kind.size.width() > side)
        return fitInto(image, kind.size);
    const QRect centre((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    return fitInto(image.copy(centre), kind.size);
}

QString ThumbnailRenditions::render(const QString &source, const QString &folder)
{
    const QFileInfo info(source);
    if (!info.exists())
        return QStringLiteral("the file no longer exists");
    if (!info.isFile())
        return QStringLiteral("not a regular file");
    QImageReader reader(source);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kLargestPixelCount)
        return QStringLiteral("the image is too large (%1 x %2)").arg(size.width()).arg(size.height());
    const QImage image = reader.read();
    if (image.isNull())
        return QStringLiteral("the image could not be decoded: %1").arg(reader.errorString());
    const QImage flat = opaque(image);
    for (const Kind &kind : kinds()) {
        const QString output = folder + info.fileName() + kind.suffix;
        QImageWriter writer(output, "jpeg");
        writer.setQuality(kind.quality);
        if (!writer.write(rendition(flat, kind)))
            return QStringLiteral("%1 could not be written: %2").arg(output, writer.errorString());
    }
    return QString();
}
