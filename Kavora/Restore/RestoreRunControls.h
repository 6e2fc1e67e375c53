#pragma once
#include <QFrame>

class QLabel;
class QProgressBar;
class QPushButton;

// The running restore's line and buttons on every page that starts a
// restore (the restore, search and trash pages): what the restore does now,
// Pause (Resume while it is paused) and Stop, under their outlet names.
// Hidden while no restore runs; the restore page's controller keeps every
// page's row in step with the one restore of the account.
class RestoreRunControls : public QFrame
{
    Q_OBJECT
public:
    explicit RestoreRunControls(QWidget *parent = nullptr);

    // A percentage not known yet (the restore's files are still listed):
    // the bar runs busy.
    static constexpr int kBusy = -1;
    // The state to show: running or not, paused, a stop asked for and not
    // yet ended, the line that says how far it is, its percentage (kBusy)
    // and the file it brings back now (empty when none is told).
    void showRun(bool running, bool paused, bool stopping, const QString &line, int percentage = 0, const QString &file = {});
    // A page whose panel shows the progress itself keeps to the buttons.
    void setShowsProgress(bool shows);

    QLabel *mRunStatusLabel;
    QProgressBar *mRunProgressBar;
    QLabel *mRunFileLabel;
    QPushButton *mPauseButton;
    QPushButton *mStopButton;
};
