#pragma once
#include <QFrame>

class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;

// The progress panel's face: the file line, the bar with its percentage,
// times, counts, speed, the status line and message, the "preparing"
// indicator, the bandwidth slider, and the Pause/Resume, Stop and hide
// buttons.
class ProgressView : public QFrame
{
    Q_OBJECT
public:
    explicit ProgressView(QWidget *parent = nullptr);

    QLabel *mProceesStatus;
    QLabel *mMessage;
    QLabel *mFilePath;
    QProgressBar *mHorizontalProgressIndicator;
    QLabel *mPercentageText;
    QProgressBar *mProgressIndicator;
    QLabel *mFilesPreparingTextLabel;
    QLabel *mElapsedTime;
    QLabel *mEstimatedTime;
    QLabel *mCompletedFiles;
    QLabel *mRemaingFiles;
    QLabel *mSpeedText;
    QPushButton *mPauseButton;
    QPushButton *mStopButton;
    QPushButton *hideProgressBtn;
    // The transfer limit in percent of full speed, 1 to 100; the
    // information button explains the idle and in-use limits.
    QLabel *mBandwidthLabel;
    QSlider *mBandwidthThrottlingSlider;
    QLabel *mBandwidthThrottingValue;
    QPushButton *mAlertToolTipForAutoPause;
};
