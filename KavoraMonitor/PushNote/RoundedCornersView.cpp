/*
 * Fills the whole widget with one antialiased path on each paint; alpha 217 of 255 gives 85 %.
 */
#include "KavoraMonitor/PushNote/RoundedCornersView.h"

#include <QPainter>
#include <QPainterPath>

void RoundedCornersView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(body, QColor(0, 0, 0, 217));
}
