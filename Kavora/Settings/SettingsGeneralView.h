#pragma once
#include <QWidget>

class QCheckBox;
class QSpinBox;

// The general section of the settings tab: power, battery and the warning
// after days without a successful backup.
class SettingsGeneralView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsGeneralView(QWidget *parent = nullptr);

    QCheckBox *wakeupFromSleepCheckboxBtn;
    QCheckBox *powerOffAfterScheduledJobPrefBtn;
    QCheckBox *batteryStatus;
    QSpinBox *batteryPercentage;
    QCheckBox *mScheduleBackupFailAlert;
    QSpinBox *mBackupFailTextField;
};
