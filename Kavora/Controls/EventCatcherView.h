#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>

class QMouseEvent;

// Who hears a click on a catcher's area.
class EventCatcherViewDelegate
{
public:
    virtual ~EventCatcherViewDelegate() = default;
    virtual void viewWasClicked(QMouseEvent *event) = 0;
};

// Turns a press of a mouse button anywhere on an area (a label, a row of
// the side bar) into the delegate's viewWasClicked, before the area's own
// handling, which still runs; the pointing hand shows over the area. A
// catcher without a delegate changes nothing but the cursor.
class EventCatcherView : public QObject
{
    Q_OBJECT
public:
    EventCatcherView(QWidget *area, EventCatcherViewDelegate *delegate = nullptr);

    void setDelegate(EventCatcherViewDelegate *delegate) { mDelegate = delegate; }
    EventCatcherViewDelegate *delegate() const { return mDelegate; }
    QWidget *area() const { return mArea; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> mArea;
    EventCatcherViewDelegate *mDelegate;
};
