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
    // A catcher that leaves the area's cursor as it is.
    enum class Cursor { PointingHand, Unchanged };
    EventCatcherView(QWidget *area, EventCatcherViewDelegate *delegate, Cursor cursor);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> mArea;
    EventCatcherViewDelegate *mDelegate;
};

// The same click catcher for the backup pages' figures, without the hand:
// a click there refreshes what the area shows rather than opening anything.
class BackupEventCatcherView : public EventCatcherView
{
    Q_OBJECT
public:
    explicit BackupEventCatcherView(QWidget *area, EventCatcherViewDelegate *delegate = nullptr)
        : EventCatcherView(area, delegate, Cursor::Unchanged)
    {
    }
};
