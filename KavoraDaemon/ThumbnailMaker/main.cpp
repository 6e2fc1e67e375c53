// Makes the previews of one batch of images. The daemon starts it with the
// rights of the user whose files the images are, so decoding never runs as
// root: KavoraThumbnailMaker <batch folder>. It reads the batch's list
// "source.trthmtxt" (a property-list array of image paths), mirrors each
// image's folders below the batch folder and writes the previews there. For
// every entry of the list it prints one line on standard output, in list
// order: "ok", or "failed <reason>" (a reason on one line); an image that
// fails is skipped and the batch goes on.
#include "BackgroundPriority.h"
#include "PropertyList.h"
#include "ThumbnailRenditions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

QString makeThumbnails(const QString &batchFolder, const QString &image)
{
    const QString folder = QDir::cleanPath(batchFolder + QLatin1Char('/') + QFileInfo(image).path()) + QLatin1Char('/');
    if (!QDir().mkpath(folder))
        return QStringLiteral("the folder %1 could not be made").arg(folder);
    return ThumbnailRenditions::render(image, folder);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: KavoraThumbnailMaker <batch folder>\n");
        return 1;
    }
    BackgroundPriority::applyToCurrentThread();
    const QString batchFolder = arguments.at(1);
    const QVariantList list = PropertyList::readFile(batchFolder + QStringLiteral("/source.trthmtxt")).toList();
    for (const QVariant &entry : list) {
        const QString image = entry.toString();
        QString reason = QDir::isAbsolutePath(image) ? makeThumbnails(batchFolder, image)
                                                     : QStringLiteral("not an absolute path");
        reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QByteArray line = reason.isEmpty() ? QByteArray("ok\n") : "failed " + reason.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
    return 0;
}
