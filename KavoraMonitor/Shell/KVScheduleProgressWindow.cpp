#include "KavoraMonitor/Shell/KVScheduleProgressWindow.h"

#include "CommonSources/Utility/TRLocalizedString.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *label(QWidget *parent, const QString &name)
{
    auto *field = new QLabel(parent);
    field->setObjectName(name);
    return field;
}

const QString kZeroTime = QStringLiteral("00:00:00");

} // namespace

KVScheduleProgressWindow::KVScheduleProgressWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("scScheduleprogresswindow"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    scProceesStatus = label(this, QStringLiteral("scProceesStatus"));
    QFont bold = scProceesStatus->font();
    bold.setBold(true);
    scProceesStatus->setFont(bold);
    layout->addWidget(scProceesStatus);
    auto *bars = new QHBoxLayout;
    scLevelIndicator = new QProgressBar(this);
    scLevelIndicator->setObjectName(QStringLiteral("scLevelIndicator"));
    scLevelIndicator->setRange(0, 100);
    scLevelIndicator->setTextVisible(false);
    scProgressIndicator1 = new QProgressBar(this);
    scProgressIndicator1->setObjectName(QStringLiteral("scProgressIndicator1"));
    scProgressIndicator1->setRange(0, 0);
    scProgressIndicator1->setTextVisible(false);
    scPercentageText = label(this, QStringLiteral("scPercentageText"));
    scPercentageText->setMinimumWidth(48);
    scPercentageText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bars->addWidget(scLevelIndicator, 1);
    bars->addWidget(scProgressIndicator1, 1);
    bars->addWidget(scPercentageText);
    layout->addLayout(bars);
    scFilePath = label(this, QStringLiteral("scFilePath"));
    scFilePath->setWordWrap(true);
    layout->addWidget(scFilePath);
    auto *figures = new QGridLayout;
    scElapsedTime = label(this, QStringLiteral("scElapsedTime"));
    scEstimatedTime = label(this, QStringLiteral("scEstimatedTime"));
    scSpeedText = label(this, QStringLiteral("scSpeedText"));
    scRemaingFiles_Dedup = label(this, QStringLiteral("scRemaingFiles_Dedup"));
    scCompletedFiles_Dedup = label(this, QStringLiteral("scCompletedFiles_Dedup"));
    figures->addWidget(scElapsedTime, 0, 0);
    figures->addWidget(scEstimatedTime, 0, 1);
    figures->addWidget(scRemaingFiles_Dedup, 1, 0);
    figures->addWidget(scCompletedFiles_Dedup, 1, 1);
    figures->addWidget(scSpeedText, 2, 0, 1, 2);
    scBandwidthThrottingValue = label(this, QStringLiteral("scBandwidthThrottingValue"));
    scBandwidthThrottingValue->setToolTip(TRLocalizedString(QStringLiteral("Change it on the backup page of the Kavora application.")));
    figures->addWidget(scBandwidthThrottingValue, 3, 0, 1, 2);
    layout->addLayout(figures);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    scPauseButton = new QPushButton(TRLocalizedString(QStringLiteral("Pause")), this);
    scPauseButton->setObjectName(QStringLiteral("scPauseButton"));
    scStopButton = new QPushButton(TRLocalizedString(QStringLiteral("Stop")), this);
    scStopButton->setObjectName(QStringLiteral("scStopButton"));
    buttons->addWidget(scPauseButton);
    buttons->addWidget(scStopButton);
    layout->addLayout(buttons);
    connect(scPauseButton, &QPushButton::clicked, this, [this] { mPaused ? emit resumeClicked() : emit pauseClicked(); });
    connect(scStopButton, &QPushButton::clicked, this, &KVScheduleProgressWindow::stopClicked);
    // The window is as tall as what it shows: a long file name wraps
    // within the fixed width instead of leaving gaps or widening it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    scFilePath->setFixedWidth(412);
    reset();
}

QString KVScheduleProgressWindow::phaseText() const
{
    if (!mScheduled)
        return mOperationType >= 2 ? TRLocalizedString(QStringLiteral("Restore progress")) : TRLocalizedString(QStringLiteral("Backup progress"));
    return mOperationType >= 2 ? TRLocalizedString(QStringLiteral("Scheduled Restore progress"))
                               : TRLocalizedString(QStringLiteral("Scheduled Backup progress"));
}

QString KVScheduleProgressWindow::titleFor(const QString &account, int operationType, bool scheduled)
{
    if (operationType >= 2)
        return (scheduled ? TRLocalizedString(QStringLiteral("Scheduled restore progress of %1"))
                          : TRLocalizedString(QStringLiteral("Restore progress of %1")))
            .arg(account);
    if (scheduled)
        return TRLocalizedString(QStringLiteral("Scheduled %1 backup progress of %2"))
            .arg(operationType == 1 ? QStringLiteral("local") : QStringLiteral("online"), account);
    return (operationType == 1 ? TRLocalizedString(QStringLiteral("Local backup progress of %1"))
                               : TRLocalizedString(QStringLiteral("Online backup progress of %1")))
        .arg(account);
}

void KVScheduleProgressWindow::setUpForOperation(const QString &account, int operationType, bool showPercentage, bool scheduled)
{
    reset();
    mOperationType = operationType;
    mScheduled = scheduled;
    mAccount = account;
    setWindowTitle(titleFor(account, operationType, scheduled));
    scPauseButton->setVisible(operationType < 2);
    // Only an online backup is held to the bandwidth limit.
    scBandwidthThrottingValue->setVisible(operationType == 0);
    scLevelIndicator->setVisible(showPercentage);
    scProgressIndicator1->setVisible(!showPercentage);
    scProceesStatus->setText(showPercentage ? phaseText() : TRLocalizedString(QStringLiteral("Preparing file list...")));
}

void KVScheduleProgressWindow::setScheduled(bool scheduled)
{
    if (scheduled == mScheduled)
        return;
    const bool phaseShown = scProceesStatus->text() == phaseText();
    mScheduled = scheduled;
    setWindowTitle(titleFor(mAccount, mOperationType, scheduled));
    if (phaseShown)
        scProceesStatus->setText(phaseText());
}

void KVScheduleProgressWindow::showBandwidth(const QString &percent)
{
    scBandwidthThrottingValue->setText(percent == QLatin1String("100")
                                           ? TRLocalizedString(QStringLiteral("Bandwidth: no limit"))
                                           : TRLocalizedString(QStringLiteral("Bandwidth: up to %1 % of the connection")).arg(percent));
}

void KVScheduleProgressWindow::showEnumerationCompleted()
{
    scLevelIndicator->show();
    scProgressIndicator1->hide();
    scProceesStatus->setText(phaseText());
}

void KVScheduleProgressWindow::showProgress(const QVariantMap &progress)
{
    showEnumerationCompleted();
    const auto text = [&](const char *key) { return progress.value(QLatin1String(key)).toString(); };
    if (progress.contains(QStringLiteral("elapsedtime")))
        scElapsedTime->setText(TRLocalizedString(QStringLiteral("Elapsed Time: %1")).arg(text("elapsedtime")));
    if (progress.contains(QStringLiteral("percentage"))) {
        const double percentage = progress.value(QStringLiteral("percentage")).toDouble();
        scLevelIndicator->setValue(qRound(percentage));
        // A zero moves the bar only.
        if (int(percentage) > 0)
            scPercentageText->setText(QStringLiteral("%1 %").arg(qRound(percentage)));
    }
    if (progress.contains(QStringLiteral("transferSpeed")))
        scSpeedText->setText(text("transferSpeed"));
    if (progress.contains(QStringLiteral("estimatedTime")))
        scEstimatedTime->setText(TRLocalizedString(QStringLiteral("Estimated Time: %1")).arg(text("estimatedTime")));
    if (progress.contains(QStringLiteral("dedupRemainingFiles")))
        scRemaingFiles_Dedup->setText(TRLocalizedString(QStringLiteral("Remaining Files: %1")).arg(text("dedupRemainingFiles")));
    if (progress.contains(QStringLiteral("dedupCompletedFiles")))
        scCompletedFiles_Dedup->setText(TRLocalizedString(QStringLiteral("Completed Files: %1")).arg(text("dedupCompletedFiles")));
    if (progress.contains(QStringLiteral("filename"))) {
        const QString mode = text("tansferMode");
        const QString shown = mode.toLower().contains(QLatin1String("sync")) ? QString() : mode;
        scFilePath->setText(QStringLiteral("%1 %2  (%3)").arg(shown, text("filename"), text("filesize")).trimmed());
    }
}

void KVScheduleProgressWindow::showPaused(bool paused)
{
    mPaused = paused;
    scPauseButton->setText(paused ? TRLocalizedString(QStringLiteral("Resume")) : TRLocalizedString(QStringLiteral("Pause")));
    scPauseButton->setToolTip(paused ? TRLocalizedString(QStringLiteral("Resume backup operation"))
                                     : TRLocalizedString(QStringLiteral("Pause backup operation")));
}

void KVScheduleProgressWindow::showPhase(const QString &text)
{
    scProceesStatus->setText(text);
}

void KVScheduleProgressWindow::reset()
{
    close();
    showPaused(false);
    scProceesStatus->setText(TRLocalizedString(QStringLiteral("Preparing file list...")));
    scSpeedText->clear();
    scEstimatedTime->clear();
    scFilePath->clear();
    scPercentageText->clear();
    scRemaingFiles_Dedup->clear();
    scCompletedFiles_Dedup->clear();
    scBandwidthThrottingValue->clear();
    scBandwidthThrottingValue->hide();
    scElapsedTime->setText(TRLocalizedString(QStringLiteral("Elapsed Time: %1")).arg(kZeroTime));
    scLevelIndicator->setValue(0);
    scLevelIndicator->hide();
    scProgressIndicator1->show();
}
