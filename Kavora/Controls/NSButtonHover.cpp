#include "Kavora/Controls/NSButtonHover.h"

#include <QEvent>

NSButtonHover::NSButtonHover(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    resetCursorRects();
}

void NSButtonHover::setTag(int tag)
{
    mTag = tag;
    resetCursorRects();
}

void NSButtonHover::setHoverIcons(const QIcon &normal, const QIcon &hovered)
{
    mNormal = normal;
    mHovered = hovered;
    setIcon(underMouse() && mTag == kSwapsImageOnHover ? mHovered : mNormal);
}

void NSButtonHover::resetCursorRects()
{
    if (mTag == kNoHandWhenDisabled && !isEnabled())
        unsetCursor();
    else
        setCursor(Qt::PointingHandCursor);
}

void NSButtonHover::enterEvent(QEnterEvent *event)
{
    if (mTag == kSwapsImageOnHover && !mHovered.isNull())
        setIcon(mHovered);
    QPushButton::enterEvent(event);
}

void NSButtonHover::leaveEvent(QEvent *event)
{
    if (mTag == kSwapsImageOnHover && !mNormal.isNull())
        setIcon(mNormal);
    QPushButton::leaveEvent(event);
}

void NSButtonHover::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        resetCursorRects();
    QPushButton::changeEvent(event);
}
