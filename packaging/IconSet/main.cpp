// Writes the installation's icon set: the product's icon and the monitor's
// status images, drawn by the same code the programs draw them with, as
// PNG files of the sizes desktops ask for, in an icon theme's layout:
//
//   KavoraIconSet <folder>   ->   <folder>/hicolor/<n>x<n>/apps/<name>.png
#include "KavoraMonitor/StatusItem/KVMonitorIcons.h"
#include "Kavora/Login/ProductMark.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>

namespace {

bool save(const QString &folder, int size, const QString &name, const QPixmap &pixmap)
{
    const QString sizeFolder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(folder).arg(size);
    if (pixmap.width() != size || !QDir().mkpath(sizeFolder)
        || !pixmap.save(sizeFolder + QLatin1Char('/') + name + QStringLiteral(".png"))) {
        std::fprintf(stderr, "KavoraIconSet: cannot write %s at %d pixels\n", qPrintable(name), size);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: KavoraIconSet <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    bool written = true;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
        written = save(folder, size, QStringLiteral("kavora"), ProductMark::pixmap(size)) && written;
    // The status item names its images; a tray that looks them up in the
    // icon theme finds these.
    using KVMonitorIcons::Glyph;
    for (Glyph glyph : {Glyph::Normal, Glyph::Paused, Glyph::Upgrade}) {
        for (bool monochrome : {false, true}) {
            const QIcon icon = KVMonitorIcons::icon(glyph, monochrome, false);
            for (int size : {16, 22, 32, 64})
                written = save(folder, size, KVMonitorIcons::name(glyph, monochrome), icon.pixmap(size)) && written;
        }
    }
    return written ? 0 : 1;
}
