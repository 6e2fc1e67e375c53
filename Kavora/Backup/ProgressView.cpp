#include "Kavora/Backup/ProgressView.h"

#include "CommonSources/Utility/TRLocalizedString.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

template<typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

ProgressView::ProgressView(QWidget *parent)
    : QFrame(parent), mProceesStatus(named(new QLabel, "mProceesStatus")), mMessage(named(new QLabel, "mMessage")),
      mFilePath(named(new QLabel, "mFilePath")),
      mHorizontalProgressIndicator(named(new QProgressBar, "mHorizontalProgressIndicator")),
      mPercentageText(named(new QLabel, "mPercentageText")), mProgressIndicator(named(new QProgressBar, "mProgressIndicator")),
      mFilesPreparingTextLabel(named(new QLabel, "mFilesPreparingTextLabel")), mElapsedTime(named(new QLabel, "mElapsedTime")),
      mEstimatedTime(named(new QLabel, "mEstimatedTime")), mCompletedFiles(named(new QLabel, "mCompletedFiles")),
      mRemaingFiles(named(new QLabel, "mRemaingFiles")), mSpeedText(named(new QLabel, "mSpeedText")),
      mPauseButton(named(new QPushButton(TRLocalizedString(QStringLiteral("Pause"))), "mPauseButton")),
      mStopButton(named(new QPushButton(TRLocalizedString(QStringLiteral("Stop"))), "mStopButton")),
      hideProgressBtn(named(new QPushButton(TRLocalizedString(QStringLiteral("Hide"))), "hideProgressBtn")),
      mBandwidthLabel(named(new QLabel(TRLocalizedString(QStringLiteral("Bandwidth"))), "mBandwidthLabel")),
      mBandwidthThrottlingSlider(named(new QSlider(Qt::Horizontal), "mBandwidthThrottlingSlider")),
      mBandwidthThrottingValue(named(new QLabel, "mBandwidthThrottingValue")),
      mAlertToolTipForAutoPause(named(new QPushButton(QStringLiteral("i")), "mAlertToolTipForAutoPause"))
{
    setObjectName(QStringLiteral("progressViewBox"));
    setFrameShape(QFrame::StyledPanel);
    QFont status = mProceesStatus->font();
    status.setBold(true);
    mProceesStatus->setFont(status);
    mFilePath->setTextFormat(Qt::PlainText);
    mFilePath->setMinimumWidth(100);
    mHorizontalProgressIndicator->setRange(0, 100);
    mHorizontalProgressIndicator->setTextVisible(false);
    mProgressIndicator->setRange(0, 0);
    mPauseButton->setToolTip(TRLocalizedString(QStringLiteral("Pause")));
    mStopButton->setToolTip(TRLocalizedString(QStringLiteral("Stop operation")));
    mBandwidthThrottlingSlider->setRange(1, 100);
    // One value when the user lets go, not one per step of a drag.
    mBandwidthThrottlingSlider->setTracking(false);
    mAlertToolTipForAutoPause->setToolTip(
        TRLocalizedString(QStringLiteral("This limit applies while the computer is in use or idle, as set in the bandwidth settings.")));

    auto *header = new QHBoxLayout;
    header->addWidget(mProceesStatus, 1);
    header->addWidget(hideProgressBtn);
    auto *bar = new QHBoxLayout;
    bar->addWidget(mHorizontalProgressIndicator, 1);
    bar->addWidget(mProgressIndicator, 1);
    bar->addWidget(mPercentageText);
    auto *figures = new QGridLayout;
    figures->addWidget(mElapsedTime, 0, 0);
    figures->addWidget(mEstimatedTime, 0, 1);
    figures->addWidget(mCompletedFiles, 1, 0);
    figures->addWidget(mRemaingFiles, 1, 1);
    figures->addWidget(mSpeedText, 2, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mBandwidthLabel);
    buttons->addWidget(mBandwidthThrottlingSlider, 1);
    buttons->addWidget(mBandwidthThrottingValue);
    buttons->addWidget(mAlertToolTipForAutoPause);
    buttons->addStretch(1);
    buttons->addWidget(mPauseButton);
    buttons->addWidget(mStopButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(mFilesPreparingTextLabel);
    layout->addWidget(mFilePath);
    layout->addLayout(bar);
    layout->addLayout(figures);
    layout->addWidget(mMessage);
    layout->addStretch(1);
    layout->addLayout(buttons);
}
