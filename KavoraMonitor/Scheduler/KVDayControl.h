#pragma once
#include <QList>
#include <QWidget>

class QToolButton;

// The edit sheet's week-day picker: seven toggles, Sunday leftmost, whose
// numbers (0 Sunday to 6 Saturday) are those a job's selected days hold.
class KVDayControl : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWeekDays = 7;

    explicit KVDayControl(QWidget *parent = nullptr);

    // The numbers of the chosen days, ascending.
    QList<int> selectedDays() const;
    // Chooses the days named (numbers outside 0 to 6 are ignored); the
    // others keep their state.
    void setSelectedDays(const QList<int> &days);
    // 0 when all seven are chosen, 1 when none is, -1 otherwise.
    int dayState() const;
    // 0 chooses all, 1 clears all, any other value changes nothing.
    void setDayState(int state);
    QToolButton *dayButton(int day) const { return mSectionsArray.at(day); }

signals:
    // A person changed the days (not a call of the setters).
    void stateDidChange();

private:
    QList<QToolButton *> mSectionsArray;
};
