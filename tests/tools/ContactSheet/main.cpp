// Puts every screenshot of a folder on one page, each under its name, so a
// reviewer sees all windows at once: contact-sheet <folder> writes
// <folder>/contact-sheet.png (the sheet itself is left out of the next one).
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

// Sizes are in pixels. The sheet is always 12 + 4 * (360 + 12) = 1500 wide, even for a single
// shot, and each row adds 240 + 22 + 12 = 274 to its height.
constexpr int kColumns = 4;
constexpr int kCellWidth = 360;
constexpr int kImageHeight = 240;
constexpr int kCaptionHeight = 22;
constexpr int kGap = 12;

QImage contactSheet(const QFileInfoList &shots)
{
    // Rounds up so that a partly filled last row gets its space: 4 shots need 1 row, 5 need 2.
    const int rows = (int(shots.size()) + kColumns - 1) / kColumns;
    const int cellHeight = kImageHeight + kCaptionHeight;
    QImage sheet(kGap + kColumns * (kCellWidth + kGap), kGap + rows * (cellHeight + kGap), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < shots.size(); ++i) {
        // Cells fill left to right, then down: shot 5 lands in column 1, row 1, at x 384 and y
        // 286.
        const QRect cell(kGap + (i % kColumns) * (kCellWidth + kGap), kGap + (i / kColumns) * (cellHeight + kGap), kCellWidth,
                         cellHeight);
        // Fits the shot into 360 x 240, enlarging small ones too. One of 720 x 960 becomes 180 x
        // 240 and is drawn 90 pixels in from the cell's left edge.
        const QImage shot = QImage(shots.at(i).filePath()).scaled(kCellWidth, kImageHeight, Qt::KeepAspectRatio,
                                                                  Qt::SmoothTransformation);
        painter.drawImage(cell.left() + (kCellWidth - shot.width()) / 2, cell.top(), shot);
        painter.setPen(QColor(200, 200, 200));
        // A one-pixel outline reaches one pixel past the rectangle's size, hence the smaller
        // rectangle.
        painter.drawRect(cell.adjusted(0, 0, -1, -1));
        painter.setPen(Qt::black);
        painter.drawText(QRect(cell.left(), cell.top() + kImageHeight, kCellWidth, kCaptionHeight),
                         Qt::AlignCenter | Qt::TextSingleLine, shots.at(i).completeBaseName());
    }
    return sheet;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the application object, which picks its platform plugin when constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Counted after construction because Qt takes the options it recognises out of argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: contact-sheet <folder of screenshots>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QString output = folder.filePath(QStringLiteral("contact-sheet.png"));
    QFileInfoList shots = folder.entryInfoList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    shots.removeIf([&](const QFileInfo &shot) { return shot.absoluteFilePath() == QFileInfo(output).absoluteFilePath(); });
    if (shots.isEmpty()) {
        std::fprintf(stderr, "contact-sheet: no screenshots in %s\n", argv[1]);
        return 1;
    }
    if (!contactSheet(shots).save(output)) {
        std::fprintf(stderr, "contact-sheet: %s could not be written\n", qPrintable(output));
        return 1;
    }
    std::printf("%s: %lld screenshots\n", qPrintable(output), static_cast<long long>(shots.size()));
    return 0;
}
