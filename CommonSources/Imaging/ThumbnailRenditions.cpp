#include "CommonSources/Imaging/ThumbnailRenditions.h"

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

QImage ThumbnailRenditions::rendition(const QImage &image, const Kind &kind, QSize original)
{
    if (!original.isValid())
        original = image.size();
    if (!kind.square)
        return fitInto(image, kind.size);
    if (original.width() == original.height() || kind.size.width() > qMin(original.width(), original.height()))
        return fitInto(image, kind.size);
    const int side = qMin(image.width(), image.height());
    const QRect centre((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    return fitInto(image.copy(centre), kind.size);
}

// The size to decode at: the intermediate size when the image is larger
// and the result still covers the largest square kind; else the full size.
QSize ThumbnailRenditions::decodeSize(QSize full)
{
    return decodeSize(full, kinds());
}

QSize ThumbnailRenditions::decodeSize(QSize full, const QList<Kind> &kinds)
{
    QSize box;
    for (const Kind &kind : kinds)
        if (!kind.square)
            box = box.expandedTo(kind.size);
    if (box.isEmpty())
        return full;
    if (full.width() <= box.width() && full.height() <= box.height())
        return full;
    const QSize fitted = full.scaled(box, Qt::KeepAspectRatio);
    int largestSquare = 0;
    for (const Kind &kind : kinds)
        if (kind.square)
            largestSquare = qMax(largestSquare, kind.size.width());
    return qMin(fitted.width(), fitted.height()) >= largestSquare ? fitted : full;
}

QString ThumbnailRenditions::render(const QString &source, const QString &folder)
{
    return render(source, folder, kinds());
}

QString ThumbnailRenditions::render(const QString &source, const QString &folder, const QList<Kind> &kinds)
{
    const QFileInfo info(source);
    if (!info.exists())
        return QStringLiteral("the file no longer exists");
    if (!info.isFile())
        return QStringLiteral("not a regular file");
    QImageReader reader(source);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && qint64(stored.width()) * stored.height() > kLargestPixelCount)
        return QStringLiteral("the image is too large (%1 x %2)").arg(stored.width()).arg(stored.height());
    // The reader scales before it turns the image upright.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize full = turned ? stored.transposed() : stored;
    const QSize decoded = full.isValid() ? decodeSize(full, kinds) : full;
    if (decoded != full)
        reader.setScaledSize(turned ? decoded.transposed() : decoded);
    const QImage image = reader.read();
    if (image.isNull())
        return QStringLiteral("the image could not be decoded: %1").arg(reader.errorString());
    const QImage flat = opaque(image);
    for (const Kind &kind : kinds) {
        if (kind.size.isEmpty())
            continue;
        const QString output = folder + info.fileName() + kind.suffix;
        QImageWriter writer(output, "jpeg");
        writer.setQuality(kind.quality);
        if (!writer.write(rendition(flat, kind, full.isValid() ? full : flat.size())))
            return QStringLiteral("%1 could not be written: %2").arg(output, writer.errorString());
    }
    return QString();
}
