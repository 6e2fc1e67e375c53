#include "Kavora/Backup/ProgressViewController.h"

#include "Kavora/Backup/KVDisplayPath.h"
#include "Kavora/Backup/ProgressViewDelegateProtocol.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <utility>

ProgressViewController::ProgressViewController(QObject *parent)
    : QObject(parent), mView(new ProgressView), mElapsedClock(new ElapsedClock(this))
{
    connect(mElapsedClock, &ElapsedClock::ticked, this, [this](const QString &text) {
        mView->mElapsedTime->setText(TRLocalizedString(QStringLiteral("Elapsed Time: %1")).arg(text));
    });
    connect(mView->mPauseButton, &QPushButton::clicked, this, &ProgressViewController::pause);
    connect(mView->mStopButton, &QPushButton::clicked, this, &ProgressViewController::stop);
    connect(mView->hideProgressBtn, &QPushButton::clicked, this, &ProgressViewController::toggle);
    connect(mView->mBandwidthThrottlingSlider, &QSlider::valueChanged, this, [this](int percent) {
        mView->mBandwidthThrottingValue->setText(QStringLiteral("%1 %").arg(percent));
        if (mDelegateObject)
            mDelegateObject->sendBandwidthchaged(percent);
    });
    resetFigures();
    stopIndeterminateProgressIndicator();
    displayBandWidthThrottle(false);
}

ProgressViewController::~ProgressViewController()
{
    if (mView && !mView->parent())
        delete mView;
}

void ProgressViewController::onOperationStart()
{
    resetFigures();
    // The time shows from the first second, whatever the daemon reports.
    mElapsedClock->start();
}

void ProgressViewController::onOperationEnd()
{
    mElapsedClock->stop();
    ongoingpause(false);
}

void ProgressViewController::resetFigures()
{
    mIsStopped = false;
    mStatusBeforePause.clear();
    mView->mHorizontalProgressIndicator->setValue(0);
    for (QLabel *label : {mView->mSpeedText, mView->mEstimatedTime, mView->mElapsedTime, mView->mPercentageText,
                          mView->mCompletedFiles, mView->mRemaingFiles})
        label->clear();
    // Cleared as it is shown: a resize would bring the last path back.
    KVDisplayPath::showText(mView->mFilePath, QString());
    mView->mFilesPreparingTextLabel->setText(TRLocalizedString(QStringLiteral("Preparing file list...")));
    setHiddenStopButton(true);
    setHiddenPauseButton(true);
    ongoingpause(false);
}

void ProgressViewController::setElapsedTime(const QString &text)
{
    if (mElapsedClock->isRunning()) {
        mElapsedClock->align(text);
        return;
    }
    if (!text.isEmpty())
        mView->mElapsedTime->setText(TRLocalizedString(QStringLiteral("Elapsed Time: %1")).arg(text));
}

void ProgressViewController::setEstimatedTime(const QString &text)
{
    mView->mEstimatedTime->setText(TRLocalizedString(QStringLiteral("Estimated Time: %1")).arg(text));
}

void ProgressViewController::setCompletedFiles(const QString &text)
{
    mView->mCompletedFiles->setText(TRLocalizedString(QStringLiteral("Completed Files: %1")).arg(text));
}

void ProgressViewController::setRemaingFiles(const QString &text)
{
    mView->mRemaingFiles->setText(TRLocalizedString(QStringLiteral("Remaining Files: %1")).arg(text));
}

void ProgressViewController::setPercentage(const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char(' ')).remove(QLatin1Char('%'));
    if (digits.toDouble() > 0)
        mView->mPercentageText->setText(QStringLiteral("%1 %").arg(text));
    mView->mHorizontalProgressIndicator->setValue(qBound(0, int(digits.toDouble()), 100));
}

void ProgressViewController::setFilePath(const QString &text)
{
    // A path line is often wider than the panel: its middle gives way.
    KVDisplayPath::showText(mView->mFilePath, text);
    if (isPreparing())
        stopIndeterminateProgressIndicator();
    if (!text.isEmpty())
        mView->mHorizontalProgressIndicator->show();
}

bool ProgressViewController::isPreparing() const
{
    return !mView->mProgressIndicator->isHidden() || !mView->mFilesPreparingTextLabel->isHidden();
}

void ProgressViewController::setSpeedtext(const QString &text)
{
    if (!isPreparing())
        mView->mSpeedText->setText(text);
}

void ProgressViewController::setProgressStatus(const QString &text)
{
    if (isPreparing())
        return;
    // While paused the panel says so; the status comes back on resume.
    if (mElapsedClock->isPaused())
        mStatusBeforePause = text;
    else
        mView->mProceesStatus->setText(text);
}

void ProgressViewController::setMessage(const QString &text)
{
    mView->mMessage->setText(text);
}

void ProgressViewController::startIndeterminateProgressIndicator()
{
    mView->mProceesStatus->clear();
    mView->mHorizontalProgressIndicator->hide();
    mView->mProgressIndicator->show();
    mView->mFilesPreparingTextLabel->show();
}

void ProgressViewController::stopIndeterminateProgressIndicator()
{
    mView->mHorizontalProgressIndicator->show();
    mView->mProgressIndicator->hide();
    mView->mFilesPreparingTextLabel->hide();
}

void ProgressViewController::setHiddenPauseButton(bool hidden)
{
    mView->mPauseButton->setHidden(hidden);
}

void ProgressViewController::setHiddenStopButton(bool hidden)
{
    mView->mStopButton->setHidden(hidden);
}

void ProgressViewController::ongoingpause(bool paused)
{
    mView->mPauseButton->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    mView->mPauseButton->setToolTip(mView->mPauseButton->text());
    if (paused == mElapsedClock->isPaused() || (paused && !mElapsedClock->isRunning()))
        return;
    if (paused) {
        mStatusBeforePause = mView->mProceesStatus->text();
        mElapsedClock->pause();
        mView->mProceesStatus->setText(TRLocalizedString(QStringLiteral("Paused")));
    } else {
        mElapsedClock->resume();
        mView->mProceesStatus->setText(std::exchange(mStatusBeforePause, QString()));
    }
}

namespace {

bool isIdleOrInUseBandwidthKey(const QString &key)
{
    return key == QLatin1String("BandwidthThrottleForIdleKey") || key == QLatin1String("BandwidthThrottleAutoPauseKey");
}

} // namespace

void ProgressViewController::setBandwidthTrottle(int percent, const QString &key)
{
    {
        const QSignalBlocker quiet(mView->mBandwidthThrottlingSlider);
        mView->mBandwidthThrottlingSlider->setValue(percent);
    }
    mCurrentBandWidthKey = key;
    mView->mAlertToolTipForAutoPause->setVisible(isIdleOrInUseBandwidthKey(key));
    mView->mAlertToolTipForAutoPause->setEnabled(isIdleOrInUseBandwidthKey(key));
    mView->mBandwidthThrottingValue->setText(QStringLiteral("%1 %").arg(mView->mBandwidthThrottlingSlider->value()));
}

void ProgressViewController::displayBandWidthThrottle(bool show)
{
    mView->mAlertToolTipForAutoPause->setVisible(show && isIdleOrInUseBandwidthKey(mCurrentBandWidthKey));
    for (QWidget *control : {static_cast<QWidget *>(mView->mBandwidthThrottingValue), static_cast<QWidget *>(mView->mBandwidthLabel),
                             static_cast<QWidget *>(mView->mBandwidthThrottlingSlider)}) {
        control->setVisible(show);
        control->setEnabled(show);
    }
}

void ProgressViewController::pause()
{
    const bool pausing = mView->mPauseButton->text().contains(QLatin1String("Pause"));
    ongoingpause(pausing);
    if (!mDelegateObject)
        return;
    if (pausing)
        mDelegateObject->pauseProcess(this);
    else
        mDelegateObject->resumeProcess(this);
}

void ProgressViewController::stop()
{
    if (mConfirmStop && !mConfirmStop())
        return;
    mIsStopped = true;
    // The owner takes a paused run out of its pause as it stops it, and can
    // put the pause back when the stop could not be sent.
    if (mDelegateObject)
        mDelegateObject->stopProcess(this);
    else
        ongoingpause(false);
}

bool ProgressViewController::stopWith(const QString &stoppingStatus, const std::function<bool()> &send)
{
    const bool wasPaused = isPaused();
    const bool pauseHidden = mView->mPauseButton->isHidden();
    const bool stopHidden = mView->mStopButton->isHidden();
    // Out of a pause first: the status the run had before it comes back.
    ongoingpause(false);
    const QString status = mView->mProceesStatus->text();
    setProgressStatus(stoppingStatus);
    if (send())
        return true;
    mIsStopped = false;
    setProgressStatus(status);
    ongoingpause(wasPaused);
    setHiddenPauseButton(pauseHidden);
    setHiddenStopButton(stopHidden);
    return false;
}

void ProgressViewController::toggle()
{
    if (mDelegateObject)
        mDelegateObject->toggleProgressView(this, true);
}
