#include "Kavora/Restore/RestoreRunControls.h"

#include "Kavora/Restore/NamedWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

RestoreRunControls::RestoreRunControls(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("mRestoreRunControls"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    mRunStatusLabel = named<QLabel>("mRunStatusLabel");
    mRunStatusLabel->setWordWrap(true);
    row->addWidget(mRunStatusLabel, 1);
    // The buttons keep to the right when a page hides the line.
    row->addStretch();
    mPauseButton = named<QPushButton>("mPauseButton", tr("Pause"));
    mStopButton = named<QPushButton>("mStopButton", tr("Stop"));
    row->addWidget(mPauseButton);
    row->addWidget(mStopButton);
    hide();
}

void RestoreRunControls::showRun(bool running, bool paused, bool stopping, const QString &line)
{
    setVisible(running);
    mRunStatusLabel->setText(line);
    mPauseButton->setText(paused ? tr("Resume") : tr("Pause"));
    mPauseButton->setToolTip(paused ? tr("Go on with the restore") : tr("Hold the restore; Resume goes on where it stopped"));
    mStopButton->setToolTip(tr("Stop the restore; what was restored so far stays"));
    // Nothing more is asked of a restore that is stopping.
    mPauseButton->setEnabled(running && !stopping);
    mStopButton->setEnabled(running && !stopping);
}
