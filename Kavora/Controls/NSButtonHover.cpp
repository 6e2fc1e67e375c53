/*
 * Keeps a button's cursor and icon in step with its tag, its enabled state and the pointer, and
 * styles buttons as links. The tag selects the special rules; enter, leave and enabled-change
 * events apply them before the base class handles the event.
 */
#include "Kavora/Controls/NSButtonHover.h"

#include "CommonSources/Utility/TRLocalizedString.h"

#include <QEvent>

NSButtonHover::NSButtonHover(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    resetCursorRects();
}

void NSButtonHover::setTag(int tag)
{
    mTag = tag;
    // The new tag may change the cursor rule at once; the icon waits for the next enter, leave or
    // setHoverIcons.
    resetCursorRects();
}

void NSButtonHover::setHoverIcons(const QIcon &normal, const QIcon &hovered)
{
    mNormal = normal;
    mHovered = hovered;
    // With the pointer already over the button, no enter event would come to show the hover icon.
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
    // A button given no hover icon keeps the icon it has.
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

NSButtonHover *NSButtonHover::linkButton(const char *title, const char *name)
{
    // The button has no parent yet: the caller must place it in a widget or layout, or delete it.
    auto *button = new NSButtonHover;
    button->setObjectName(QLatin1String(name));
    setHyperlinkWithTextField(button, TRLocalizedString(QLatin1String(title)));
    return button;
}

void NSButtonHover::setHyperlinkWithTextField(QPushButton *button, const QString &text)
{
    button->setText(text);
    button->setFlat(true);
    // Push buttons in a dialog are auto-default, so Return could otherwise press a link that has
    // the focus.
    button->setAutoDefault(false);
    button->setDefault(false);
    // Setting the hand on an NSButtonHover would override a disabled button's cursor under
    // kNoHandWhenDisabled.
    if (!qobject_cast<NSButtonHover *>(button))
        button->setCursor(Qt::PointingHandCursor);
    // The border is always there, clear until the keyboard reaches the
    // link, so that its ring moves nothing.
    button->setStyleSheet(QStringLiteral("QPushButton { color: rgb(39, 108, 186); text-decoration: underline;"
                                         " border: 1px solid transparent; border-radius: 3px; padding: 1px 5px;"
                                         " background: transparent; }"
                                         "QPushButton:focus { border-color: rgb(240, 160, 48); }"
                                         "QPushButton:disabled { color: rgb(140, 160, 180); }"));
}
