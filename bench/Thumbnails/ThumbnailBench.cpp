// Times the previews of a batch of 25 camera-sized photos (4000 x 3000
// JPEG): in this process, and through the thumbnail maker child the daemon
// starts for a batch. Prints images per second for both. The photos are
// made once in the work folder (first argument, /tmp/kavora-thumbnail-bench
// by default); the maker is the built one beside this program's build tree
// (second argument).
#include "Platform/PropertyList.h"
#include "CommonSources/Imaging/ThumbnailRenditions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString work = app.arguments().value(1, QStringLiteral("/tmp/kavora-thumbnail-bench"));
    const QString maker = app.arguments().value(
        2, QCoreApplication::applicationDirPath() + QStringLiteral("/../../KavoraDaemon/KavoraThumbnailMaker"));
    constexpr int kImages = 25;
    QDir().mkpath(work + QStringLiteral("/photos"));
    QVariantList list;
    for (int i = 0; i < kImages; ++i) {
        const QString path = work + QStringLiteral("/photos/photo%1.jpg").arg(i);
        if (!QFile::exists(path)) {
            QImage image(4000, 3000, QImage::Format_RGB32);
            QPainter painter(&image);
            for (int band = 0; band < 30; ++band)
                painter.fillRect(0, band * 100, 4000, 100, QColor::fromHsv((band * 12 + i) % 360, 200, 220));
            painter.end();
            image.save(path, "JPEG", 90);
        }
        list << path;
    }

    const QString inProcess = work + QStringLiteral("/in-process/");
    QDir(inProcess).removeRecursively();
    QDir().mkpath(inProcess);
    QElapsedTimer clock;
    clock.start();
    for (const QVariant &path : std::as_const(list))
        ThumbnailRenditions::render(path.toString(), inProcess);
    const double direct = kImages * 1000.0 / qMax<qint64>(1, clock.elapsed());

    const QString batch = work + QStringLiteral("/batch");
    QDir(batch).removeRecursively();
    QDir().mkpath(batch);
    PropertyList::writeFile(batch + QStringLiteral("/source.trthmtxt"), list);
    clock.restart();
    QProcess child;
    child.start(maker, {batch});
    child.waitForFinished(-1);
    const double throughChild = kImages * 1000.0 / qMax<qint64>(1, clock.elapsed());
    const int made = child.readAllStandardOutput().count("ok\n");

    std::printf("previews of %d photos of 4000 x 3000:\n", kImages);
    std::printf("  in process:        %.1f images/s\n", direct);
    std::printf("  through the child: %.1f images/s (%d made)\n", throughChild, made);
    return made == kImages ? 0 : 1;
}
