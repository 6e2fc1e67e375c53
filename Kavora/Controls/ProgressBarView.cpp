#include "Kavora/Controls/ProgressBarView.h"

#include <QPainter>

#include <algorithm>

ProgressBarView::ProgressBarView(QWidget *parent)
    : QAbstractButton(parent), mFont(QStringLiteral("Helvetica")), mTextColor(24, 150, 200)
{
    mFont.setStyleHint(QFont::SansSerif);
    mFont.setPixelSize(15);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void ProgressBarView::setProgress(int progress)
{
    progress = std::clamp(progress, 0, 100);
    if (progress == mProgress)
        return;
    mProgress = progress;
    update();
}

QSize ProgressBarView::sizeHint() const
{
    return {2 * kOuterRadius + 2, 2 * kOuterRadius + 2};
}

void ProgressBarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QRectF outer(centre.x() - kOuterRadius, centre.y() - kOuterRadius, 2 * kOuterRadius, 2 * kOuterRadius);
    painter.setPen(Qt::NoPen);
    // The whole ring faintly, so the part still to come reads as a ring.
    QColor track = mTextColor;
    track.setAlpha(40);
    painter.setBrush(track);
    painter.drawEllipse(outer);
    painter.setBrush(mTextColor);
    // Qt counts angles anticlockwise from three o'clock in sixteenths of a
    // degree: twelve o'clock is 90 degrees, and a negative span runs
    // clockwise.
    if (mProgress >= 100)
        painter.drawEllipse(outer);
    else if (mProgress > 0)
        painter.drawPie(outer, 90 * 16, -qRound(mProgress * 3.6 * 16));
    // The disc inside leaves the filled part a ring; it takes the window's
    // field colour (white in the light theme) so the text stays readable.
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawEllipse(centre, kInnerRadius, kInnerRadius);
    painter.setPen(mTextColor);
    painter.setFont(mFont);
    painter.drawText(outer, Qt::AlignCenter, QStringLiteral("%1%").arg(mProgress));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(outer.adjusted(-0.5, -0.5, 0.5, 0.5));
    }
}
