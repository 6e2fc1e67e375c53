/*
 * Paints the product's icon with QPainter at the requested pixel size and hands it out as a
 * multi-size icon, a single pixmap, or a widget with the product's name below it. All of these go
 * through drawn(), whose coordinates are fractions of the size, so the proportions hold at 16
 * pixels as at 128. Nothing is cached: each call paints again. QPixmap needs a running
 * QGuiApplication, so these functions can be used only after it exists.
 */
#include "Kavora/Login/ProductMark.h"

#include "CommonSources/Utility/TRLocalizedString.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

// A cloud over an upward arrow on a rounded square of the product's blue.
QPixmap drawn(int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap holds undefined pixels; this fill also keeps the corners outside the rounded
    // square transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x24, 0x6b, 0xb3));
    painter.drawRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);
    painter.setBrush(Qt::white);
    QPainterPath cloud;
    cloud.addEllipse(QRectF(s * 0.16, s * 0.40, s * 0.30, s * 0.30));
    cloud.addEllipse(QRectF(s * 0.32, s * 0.24, s * 0.38, s * 0.38));
    cloud.addEllipse(QRectF(s * 0.54, s * 0.40, s * 0.30, s * 0.30));
    cloud.addRect(QRectF(s * 0.31, s * 0.52, s * 0.38, s * 0.18));
    // The parts overlap: with the default odd-even rule their overlaps would
    // be holes in the cloud.
    cloud.setFillRule(Qt::WindingFill);
    painter.drawPath(cloud.simplified());
    painter.setBrush(QColor(0x24, 0x6b, 0xb3));
    QPolygonF arrow;
    // Seven points, clockwise from the tip. At size 64 the tip lies at (32, 21.76) and the shaft
    // is 6.4 wide, from 0.45 to 0.55 of the width.
    arrow << QPointF(s * 0.50, s * 0.34) << QPointF(s * 0.62, s * 0.48) << QPointF(s * 0.55, s * 0.48)
          << QPointF(s * 0.55, s * 0.64) << QPointF(s * 0.45, s * 0.64) << QPointF(s * 0.45, s * 0.48)
          << QPointF(s * 0.38, s * 0.48);
    painter.drawPolygon(arrow);
    return pixmap;
}

} // namespace

QIcon ProductMark::icon()
{
    QIcon icon;
    for (int size : {16, 32, 64, 128})
        icon.addPixmap(drawn(size));
    return icon;
}

QPixmap ProductMark::pixmap(int size)
{
    return drawn(size);
}

QWidget *ProductMark::make()
{
    // Made without a parent, so the caller has to place or delete it; the layout makes both labels
    // its children.
    auto *mark = new QWidget;
    mark->setObjectName(QStringLiteral("mProductMark"));
    auto *image = new QLabel;
    image->setPixmap(drawn(64));
    image->setAlignment(Qt::AlignCenter);
    auto *name = new QLabel(TRLocalizedString(QStringLiteral("ApplicationFullName")));
    name->setObjectName(QStringLiteral("mProductName"));
    QFont font = name->font();
    font.setPointSizeF(font.pointSizeF() * 1.8);
    font.setBold(true);
    name->setFont(font);
    name->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(mark);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(image);
    layout->addWidget(name);
    return mark;
}
