/*
 * Paints each glyph at run time and packs four sizes of it into one QIcon. icon and name are two
 * independent views of a Glyph, one giving pixels and the other a theme name. Both depend on the
 * order of the enum: the painting for the sync frames, the naming for its table.
 */
#include "KavoraMonitor/StatusItem/KVMonitorIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace KVMonitorIcons {

namespace {

// Coordinates lie on a grid of 16 units scaled by s: at 32 pixels s is 2, and the 8 unit middle
// circle becomes 16 pixels wide. lightOnDark has no effect unless monochrome is set.
QPixmap draw(Glyph glyph, bool monochrome, bool lightOnDark, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = monochrome ? (lightOnDark ? QColor(240, 240, 240) : QColor(30, 30, 30)) : QColor(0, 113, 188);
    const qreal s = size / 16.0;
    QPainterPath cloud;
    cloud.addEllipse(QRectF(1 * s, 6 * s, 6 * s, 6 * s));
    cloud.addEllipse(QRectF(4 * s, 3 * s, 8 * s, 8 * s));
    cloud.addEllipse(QRectF(9 * s, 6 * s, 6 * s, 6 * s));
    cloud.addRect(QRectF(4 * s, 8 * s, 8 * s, 4 * s));
    // The parts overlap: with the default odd-even rule their overlaps would
    // be holes in the cloud.
    cloud.setFillRule(Qt::WindingFill);
    painter.fillPath(cloud.simplified(), ink);
    const QColor mark = monochrome ? (lightOnDark ? QColor(30, 30, 30) : QColor(255, 255, 255)) : QColor(255, 255, 255);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mark);
    // The comparison needs the sync frames to stay last in Glyph. Their shift runs from 2 units
    // down at Sync1 through 0 at Sync3 to 2 units up at Sync5, so at 32 pixels the arrow travels
    // from 4 pixels below its normal place to 4 above.
    if (glyph == Glyph::Normal || glyph >= Glyph::Sync1) {
        // Sync frames draw the arrow lower, then higher, each by a point,
        // and cut it at the cloud's edge.
        const qreal lift = glyph == Glyph::Normal ? 0 : (2 - (int(glyph) - int(Glyph::Sync1))) * s;
        QPolygonF arrow({QPointF(8 * s, 4.5 * s), QPointF(10.5 * s, 7.5 * s), QPointF(9 * s, 7.5 * s),
                         QPointF(9 * s, 11 * s), QPointF(7 * s, 11 * s), QPointF(7 * s, 7.5 * s), QPointF(5.5 * s, 7.5 * s)});
        painter.setClipPath(cloud.simplified());
        painter.drawPolygon(arrow.translated(0, lift));
    } else if (glyph == Glyph::Paused) {
        painter.drawRect(QRectF(6 * s, 5 * s, 1.5 * s, 6 * s));
        painter.drawRect(QRectF(8.5 * s, 5 * s, 1.5 * s, 6 * s));
    } else {
        // What remains is Upgrade: a round badge over the top right corner. In monochrome it takes
        // the mark's tone and its arrow the cloud's, so that both stay visible.
        painter.setBrush(monochrome ? mark : QColor(230, 126, 34));
        painter.drawEllipse(QRectF(9 * s, 0, 7 * s, 7 * s));
        painter.setBrush(monochrome ? ink : QColor(255, 255, 255));
        painter.drawPolygon(QPolygonF({QPointF(12.5 * s, 1 * s), QPointF(15 * s, 4 * s), QPointF(10 * s, 4 * s)}));
        painter.drawRect(QRectF(11.75 * s, 4 * s, 1.5 * s, 2.2 * s));
    }
    return pixmap;
}

} // namespace

QIcon icon(Glyph glyph, bool monochrome, bool lightOnDark)
{
    QIcon result;
    for (int size : {16, 22, 32, 64})
        result.addPixmap(draw(glyph, monochrome, lightOnDark, size));
    return result;
}

QString name(Glyph glyph, bool monochrome)
{
    // Indexed by the enum's value, so the rows must keep the order of Glyph: Sync1 is 3 and gives
    // "kavora-monitor-sync-1".
    static const char *const names[] = {"kavora-monitor",        "kavora-monitor-paused", "kavora-monitor-upgrade",
                                        "kavora-monitor-sync-1", "kavora-monitor-sync-2", "kavora-monitor-sync-3",
                                        "kavora-monitor-sync-4", "kavora-monitor-sync-5"};
    const QString base = QLatin1String(names[int(glyph)]);
    return monochrome ? base + QStringLiteral("-symbolic") : base;
}

} // namespace KVMonitorIcons
