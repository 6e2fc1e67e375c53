#pragma once
#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimeEdit;

// The scheduler page: a form for one schedule at a time (the kind chosen in
// the backup-type menu) above the list of the account's schedules on this
// computer, with the next scheduled event. Built in code; the controls
// carry the object names tests find them by.
class SchedulerView : public QWidget
{
    Q_OBJECT
public:
    explicit SchedulerView(QWidget *parent = nullptr);
    // The type menu's item of the restore schedule; the others carry the
    // backup type they schedule.
    static constexpr int kRestoreTag = 3;

    QLabel *mScheduleTypeTextField;
    QLabel *mNextEventHeading;
    QLabel *mNextEventLabel;
    QLabel *mBackupTypeLabel;
    QComboBox *mBackupTypePopUpButton;
    QLabel *mStartTimeLabel;
    QTimeEdit *scheduleTimeField;
    QCheckBox *dailyScheduleJobButton;
    // Sunday (0) to Saturday (6), the weekday numbers of a schedule.
    QList<QCheckBox *> mDayMatrix;
    QCheckBox *startImmediateJobButton;
    // Restore schedule only: the folder the scheduled restore writes into.
    QLabel *mRestoreDestinationTitle;
    QLineEdit *mRestoreDestinationField;
    QPushButton *mChooseRestoreDestinationButton;
    // The time of day at which a scheduled backup still running is stopped.
    QCheckBox *enableCutoffForScheduleJobPreferenceButton;
    QTimeEdit *cutoffTime;
    QCheckBox *desktopNotificationButton;
    QCheckBox *startMissedJobButton;
    QCheckBox *emailNotificationButton;
    QLineEdit *emailIdsField;
    // When the e-mail goes: tag 0 after every run, 1 after a failed one.
    QComboBox *notifyMe;
    QPushButton *SaveChangesButton;
    QPushButton *mRemoveScheduleButton;
    // Shown while a scheduled job of the account runs on this computer.
    QPushButton *mStopScheduleButton;
    QLabel *mMessageLabel;
    QTableWidget *mSchedulesTable;
    // Stands in for the list while there is no schedule.
    QLabel *mNoScheduleLabel;
};
