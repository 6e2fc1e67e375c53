/*
 * Watches an area through an event filter and hands mouse presses on it to the delegate. The area
 * is the catcher's QObject parent, so destroying the area destroys the catcher too.
 */
#include "Kavora/Controls/EventCatcherView.h"

#include <QEvent>
#include <QMouseEvent>

EventCatcherView::EventCatcherView(QWidget *area, EventCatcherViewDelegate *delegate)
    : EventCatcherView(area, delegate, Cursor::PointingHand)
{
}

EventCatcherView::EventCatcherView(QWidget *area, EventCatcherViewDelegate *delegate, Cursor cursor)
    : QObject(area), mArea(area), mDelegate(delegate)
{
    if (cursor == Cursor::PointingHand)
        area->setCursor(Qt::PointingHandCursor);
    area->installEventFilter(this);
}

bool EventCatcherView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mArea && event->type() == QEvent::MouseButtonPress && mDelegate)
        mDelegate->viewWasClicked(static_cast<QMouseEvent *>(event));
    // QObject's own filter returns false, which lets the event go on.
    return QObject::eventFilter(watched, event);
}
