#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

// The plain ground behind the main window's views. A press of the left
// button on it, or on a part of a view that takes no press itself (a
// label, the empty space of a page), drags the window: it moves the window,
// or, from the 16 x 16 corner at the ground's lower right, resizes it
// within the window's minimum and maximum size. The window manager does
// the drag where it can; otherwise the ground follows the pointer until the
// button is let go. It takes no keyboard focus.
class KVGroundView : public QWidget
{
    Q_OBJECT
public:
    enum class Drag { None, Move, Resize };

    explicit KVGroundView(QWidget *parent = nullptr);

    // The corner that resizes, in the ground's coordinates.
    QRect resizeRect() const;
    // The drag a press at the point starts.
    Drag dragAt(const QPoint &point) const { return resizeRect().contains(point) ? Drag::Resize : Drag::Move; }
    // What the running drag does (None between drags).
    Drag currentDrag() const { return mDrag; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Drag mDrag = Drag::None;
    // The window's place and size, and the pointer on the screen, at the press.
    QPoint mPressPosition;
    QSize mPressSize;
    QPoint mPressPoint;
};
