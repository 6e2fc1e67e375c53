#pragma once
#include <QPointer>
#include <QRect>
#include <QString>

#include <optional>

class QLabel;
class QWidget;

// A short confirmation beside the status item: one centred line, wrapped
// at kTextWidth, in a frameless tool window that closes by itself after
// kCloseAfterMs. At most one is shown in the process: a new one replaces
// the one shown (trayPopOver holds it).
class KVTrayPopOverController
{
public:
    static constexpr int kTextWidth = 315;
    static constexpr int kCloseAfterMs = 10000;

    // Shows the text next to the status item at the geometry given (the top
    // right of the screen when the item's place is not known, as a tray on
    // the session bus tells it only after a click); without a status item
    // nothing is shown and no close is planned.
    static void showPopoverMessage(const QString &text, const std::optional<QRect> &statusItem);
    static void closePopoverMessage();
    // The pop-over shown, or null.
    static QWidget *trayPopOver();
    static QLabel *messageLabel();
};
