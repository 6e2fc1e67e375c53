#pragma once
#include <QWidget>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

// The archive-cleanup section of the settings tab: the periodic cleanup
// the daemon runs (on or off, every so many days, at most a share of the
// backup set) and a cleanup now with its own share, which the backup page
// runs.
class ArchiveCleanupSettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit ArchiveCleanupSettingsView(QWidget *parent = nullptr);

    QCheckBox *automaticSyncButtonForStova;
    QSpinBox *numberOfDayStepper;
    QSpinBox *percentageOfFilesStepper;
    // Shown while the administrator holds the periodic cleanup.
    QLabel *periodicCleanupLock;
    // The share of the backup set a cleanup now may remove.
    QSpinBox *totalPercentageTextField;
    QPushButton *mCleanupBtn;
    QLabel *cleanupWarningTextLabel;
    // Shown while the list of files to clean up is prepared.
    QLabel *otlPrepareSyncList;
    QProgressBar *preparingFileListIndicator;
};
