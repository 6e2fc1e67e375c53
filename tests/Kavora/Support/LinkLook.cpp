#include "LinkLook.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

LinkLook linkLookOf(QPushButton *button)
{
    LinkLook look;
    look.hand = button->cursor().shape() == Qt::PointingHandCursor;
    look.flat = button->isFlat();
    look.pressedByReturn = button->autoDefault() || button->isDefault();
    button->ensurePolished();
    button->resize(button->sizeHint());
    // On white, as a button without a background of its own is seen on
    // its window.
    const QPixmap drawn = button->grab();
    QImage image(drawn.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter(&image).drawPixmap(0, 0, drawn);
    const QRgb background = image.pixel(0, 0);
    // The text's colour is the one its solid strokes have, the most
    // frequent colour other than the background's.
    QHash<QRgb, int> counts;
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel == background)
                continue;
            ++counts[pixel];
            left = qMin(left, x);
            right = qMax(right, x);
        }
    }
    QRgb text = background;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            text = it.key();
        }
    }
    look.text = QColor(text);
    // An underline is a row drawn in the text's colour over most of the
    // text's width; no letter of these titles is that wide.
    const int width = right - left + 1;
    for (int y = 0; width > 0 && y < image.height() && !look.underlined; ++y) {
        int run = 0;
        for (int x = left; x <= right; ++x)
            run += image.pixel(x, y) == text ? 1 : 0;
        look.underlined = run * 10 >= width * 8;
    }
    return look;
}
