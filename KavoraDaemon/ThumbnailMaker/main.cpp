// Reads users' images for the daemon, which starts it with the rights of the
// user whose files the images are, so that no image is parsed as root.
//
// KavoraThumbnailMaker <batch folder> makes the previews of one batch: it
// reads the batch's list "source.trthmtxt" (a property-list array of image
// paths), mirrors each image's folders below the batch folder and writes the
// previews there. For every entry of the list it prints one line on standard
// output, in list order: "ok", or "failed <reason>" (a reason on one line);
// an image that fails is skipped and the batch goes on.
//
// KavoraThumbnailMaker --metadata <list file> reads the metadata of the
// images named in the list (UTF-8, one path a line) and prints one line per
// entry: "missing" for a file that does not exist, else "ok" followed by the
// digitising time, latitude, longitude and camera model, each after a tab.
#include "Platform/BackgroundPriority.h"
#include "CommonSources/Imaging/ImageProperties.h"
#include "Platform/ProgramOptions.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Imaging/ThumbnailBatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// One field of a metadata line: tabs and line breaks become blanks.
QByteArray field(QString value)
{
    for (const QChar separator : {QLatin1Char('\t'), QLatin1Char('\n'), QLatin1Char('\r')})
        value.replace(separator, QLatin1Char(' '));
    return '\t' + value.toUtf8();
}

void printMetadata(const QString &listPath)
{
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : list.readAll().split('\n')) {
        const QString image = QString::fromUtf8(line);
        QByteArray out("missing\n");
        if (!image.isEmpty() && QFileInfo(image).isFile()) {
            QString latitude;
            QString longitude;
            ImageProperties::getGPSLocation(image, latitude, longitude);
            out = "ok" + field(ImageProperties::getImageDigitizedTime(image)) + field(latitude) + field(longitude)
                + field(ImageProperties::getImageCapturedDeviceInfo(image)) + '\n';
        }
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (const auto done = ProgramOptions(QStringLiteral("KavoraThumbnailMaker"), QStringLiteral("BATCH_FOLDER | --metadata LIST_FILE"),
                                         QStringLiteral("Makes the previews of a batch of images, or reads their metadata, for the backup service."))
                              .option(QStringLiteral("--metadata"), QStringLiteral("LIST_FILE"), QStringLiteral("print the metadata of the images listed"))
                              .operands()
                              .handle(argc, argv))
        return *done;
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    BackgroundPriority::applyToCurrentThread();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--metadata")) {
        printMetadata(arguments.at(2));
        return 0;
    }
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: KavoraThumbnailMaker <batch folder> | --metadata <list file>\n");
        return 1;
    }
    const QString batchFolder = arguments.at(1);
    const QVariantList list = PropertyList::readFile(batchFolder + QStringLiteral("/source.trthmtxt")).toList();
    for (const QVariant &entry : list) {
        const QString image = entry.toString();
        QString reason = QDir::isAbsolutePath(image) ? ThumbnailBatch::makeThumbnails(batchFolder, image)
                                                     : QStringLiteral("not an absolute path");
        reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QByteArray line = reason.isEmpty() ? QByteArray("ok\n") : "failed " + reason.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
    return 0;
}
