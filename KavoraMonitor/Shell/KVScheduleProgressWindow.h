#pragma once
#include <QVariantMap>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress of the job the monitor follows (scheduled or Backup Now): its phase, the
// percentage (a bar and a figure, or a busy bar while the file list is being
// made), elapsed and estimated time, speed, the file being sent, file counts,
// and Pause or Resume and Stop buttons. It only shows; the controller feeds
// it the daemon's reports and acts on its buttons.
class KVScheduleProgressWindow : public QWidget
{
    Q_OBJECT
public:
    explicit KVScheduleProgressWindow(QWidget *parent = nullptr);

    // A job starts: operationType 0 online backup, 1 local backup, 2 and 3
    // restores (which cannot be paused); scheduled, or started by hand (the
    // menu's Backup Now).
    void setUpForOperation(const QString &account, int operationType, bool showPercentage, bool scheduled);
    // The daemon's later reports may tell the kind better than the first.
    void setScheduled(bool scheduled);
    static QString titleFor(const QString &account, int operationType, bool scheduled);
    void showEnumerationCompleted();
    // The figures of one progress report ("progressData").
    void showProgress(const QVariantMap &progress);
    void showPaused(bool paused);
    void showPhase(const QString &text);
    // The share of the connection the online backup may use, in percent.
    void showBandwidth(const QString &percent);
    // Back to the empty state, closed.
    void reset();

signals:
    void pauseClicked();
    void resumeClicked();
    void stopClicked();

private:
    QString phaseText() const;

    QLabel *scProceesStatus;
    QLabel *scFilePath;
    QLabel *scElapsedTime;
    QLabel *scEstimatedTime;
    QLabel *scPercentageText;
    QLabel *scSpeedText;
    QLabel *scBandwidthThrottingValue;
    QLabel *scRemaingFiles_Dedup;
    QLabel *scCompletedFiles_Dedup;
    QProgressBar *scLevelIndicator;
    QProgressBar *scProgressIndicator1;
    QPushButton *scPauseButton;
    QPushButton *scStopButton;
    int mOperationType = 0;
    bool mScheduled = true;
    QString mAccount;
    bool mPaused = false;
};
