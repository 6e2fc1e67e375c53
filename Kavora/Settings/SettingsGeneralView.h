#pragma once
#include "Kavora/Controls/KVMPCNameTextField.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimeEdit;

// The general section of the settings tab: the computer's name on the
// account, continuous backup, power,
// battery and the warning after days without a successful backup.
class SettingsGeneralView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsGeneralView(QWidget *parent = nullptr);

    // Continuous backup and how often it sends: real time, 10, 30 or 60
    // minutes (the item data is the stored frequency).
    // The name of this computer's folder on the account.
    KVMPCNameTextField *mpcNameText;
    // The language of the application's windows: English, French, German
    // or Spanish (the item data is the language code).
    QComboBox *languageButton;
    QLabel *languageLabel;
    QCheckBox *cdpCheckboxBtn;
    // Shown where the account allows deduplication: sparing the processor
    // turns deduplication off.
    QCheckBox *optimizeCPU;
    QComboBox *cdpFrequencyPopUp;
    QCheckBox *wakeupFromSleepCheckboxBtn;
    QCheckBox *powerOffAfterScheduledJobPrefBtn;
    // Read by the monitor: whether the desktop session starts it, and its
    // status item in black and white.
    QCheckBox *launchMonitorOnStartup;
    QCheckBox *monochromeMenuIconButton;
    // Read by the set window: hidden files and folders are listed.
    QCheckBox *showHiddenFilesButtonForStova;
    // Read by the daemon at every backup: four engines send at once, not two.
    QCheckBox *uploadMultipleFileChunksBtn;
    // Read by the monitor's daily check for a newer version.
    QCheckBox *mEnableSoftwareUpdateCheckBox;
    // Deduplicated accounts only: a continuous backup waits this long after
    // a change before it starts (15 to 60 minutes); follows the continuous
    // backup switch.
    QCheckBox *mStartBackupTimer;
    QSpinBox *startBackupTimerStepper;
    QCheckBox *batteryStatus;
    QSpinBox *batteryPercentage;
    QCheckBox *mScheduleBackupFailAlert;
    QSpinBox *mBackupFailTextField;
    // A finished backup is reported as failed when more than this share of
    // its files failed, or was missing (1 to 10 percent).
    QSpinBox *mNotifyFailureTextField;
    QSpinBox *mNotifySpecialFailureTextField;
    // Deduplicated accounts only: every how many days and at what time the
    // daemon walks the backup set again to verify it, and a walk now.
    QWidget *verifyBackupSetContinerBox;
    QSpinBox *verifySelectionTextField;
    QTimeEdit *verifySelectionDatePicker;
    QPushButton *nowButton;
};
