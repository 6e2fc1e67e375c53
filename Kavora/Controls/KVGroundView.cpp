#include "Kavora/Controls/KVGroundView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

KVGroundView::KVGroundView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mainBGView"));
    // A press that falls through a label to the ground leaves the keyboard
    // where it was: in the field being typed in.
    setFocusPolicy(Qt::NoFocus);
}

QRect KVGroundView::resizeRect() const
{
    constexpr int kSide = 16;
    return {width() - kSide, height() - kSide, kSide, kSide};
}

void KVGroundView::paintEvent(QPaintEvent *event)
{
    // The views' own ground: white on a light desktop, the theme's base
    // colour on a dark one.
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
}

void KVGroundView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    const Drag drag = dragAt(event->position().toPoint());
    if (QWindow *window = this->window()->windowHandle()) {
        const bool byManager = drag == Drag::Resize ? window->startSystemResize(Qt::BottomEdge | Qt::RightEdge) : window->startSystemMove();
        if (byManager)
            return;
    }
    mDrag = drag;
    mPressPosition = this->window()->pos();
    mPressSize = this->window()->size();
    mPressPoint = event->globalPosition().toPoint();
}

void KVGroundView::mouseMoveEvent(QMouseEvent *event)
{
    if (mDrag == Drag::None || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    event->accept();
    const QPoint offset = event->globalPosition().toPoint() - mPressPoint;
    QWidget *window = this->window();
    if (mDrag == Drag::Move) {
        window->move(mPressPosition + offset);
        return;
    }
    // resize() keeps the size inside the window's minimum and maximum.
    window->resize(mPressSize.width() + offset.x(), mPressSize.height() + offset.y());
}

void KVGroundView::mouseReleaseEvent(QMouseEvent *event)
{
    if (mDrag == Drag::None) {
        event->ignore();
        return;
    }
    event->accept();
    mDrag = Drag::None;
}
