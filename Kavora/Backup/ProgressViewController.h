#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

#include "Kavora/Backup/ElapsedClock.h"
#include "Kavora/Backup/ProgressView.h"

#include <functional>

class ProgressViewDelegateProtocol;

// The progress panel of an operation page. It shows what its owner gives
// it (every figure arrives formatted) and reports the Pause/Resume, Stop and
// hide buttons to its delegate. Window's thread only.
class ProgressViewController : public QObject
{
    Q_OBJECT
public:
    explicit ProgressViewController(QObject *parent = nullptr);
    ~ProgressViewController() override;

    ProgressView *view() const { return mView; }
    void setDelegate(ProgressViewDelegateProtocol *delegate) { mDelegateObject = delegate; }
    bool isStopped() const { return mIsStopped; }

    // A run starts: the figures are cleared and the elapsed time counts
    // from now, every second, by itself.
    void onOperationStart();
    // The run ended: the elapsed time stands.
    void onOperationEnd();
    // The daemon's figure; the clock takes it when it is later than its own.
    void setElapsedTime(const QString &text);
    void setEstimatedTime(const QString &text);
    void setCompletedFiles(const QString &text);
    void setRemaingFiles(const QString &text);
    // A number as text ("42"): the label shows "42 %" only for a value above
    // 0; the bar always follows.
    void setPercentage(const QString &text);
    void setFilePath(const QString &text);
    // Ignored while the file list is being prepared.
    void setSpeedtext(const QString &text);
    void setProgressStatus(const QString &text);
    void setMessage(const QString &text);
    void startIndeterminateProgressIndicator();
    void stopIndeterminateProgressIndicator();
    bool isPreparing() const;
    void setHiddenPauseButton(bool hidden);
    void setHiddenStopButton(bool hidden);
    // The Pause button reads "Resume" while paused; the status says
    // "Paused" and the elapsed time stands until the run goes on.
    void ongoingpause(bool paused);
    bool isPaused() const { return mElapsedClock->isPaused(); }
    // Asked before Stop does anything; Stop goes on only on true.
    void setStopConfirmation(std::function<bool()> confirm) { mConfirmStop = std::move(confirm); }
    // A stop of the run as it stands: the status reads stoppingStatus and a
    // pause is lifted while send() hands the stop on. When it could not go
    // out the run goes on as far as the panel knows: the panel is back as it
    // stood (paused if it was, its Pause and Stop as they were) and false
    // returns, so that the owner says why.
    bool stopWith(const QString &stoppingStatus, const std::function<bool()> &send);

    // The bandwidth slider takes the limit in force and the preference key
    // it stands for; the information button shows only for the idle and
    // in-use keys. The user's choice goes to the delegate.
    void setBandwidthTrottle(int percent, const QString &key);
    void displayBandWidthThrottle(bool show);
    QString currentBandWidthKey() const { return mCurrentBandWidthKey; }

    // The buttons.
    void pause();
    void stop();
    void toggle();

private:
    void resetFigures();

    QPointer<ProgressView> mView;
    ElapsedClock *mElapsedClock;
    std::function<bool()> mConfirmStop;
    QString mStatusBeforePause;
    ProgressViewDelegateProtocol *mDelegateObject = nullptr;
    bool mIsStopped = false;
    QString mCurrentBandWidthKey;
};
