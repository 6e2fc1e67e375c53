#pragma once
#include <QDateTime>
#include <QDialog>

class QCalendarWidget;
class QDateTimeEdit;

// The window in which the user picks the moment the account is shown as it
// stood: a date and time field and a day calendar kept in step, neither of
// which goes past now.
class SnapshotCalendar : public QDialog
{
    Q_OBJECT
public:
    explicit SnapshotCalendar(QWidget *parent = nullptr);

    // Now is the latest moment and the one offered first.
    void resetToNow();
    // The chosen moment, to the second, in local time.
    QDateTime chosenMoment() const;
    void setChosenMoment(const QDateTime &moment);

    QDateTimeEdit *mDateCalendar;
    QCalendarWidget *mDayCalender;

private:
    bool isUpdateCalender = false;
};
