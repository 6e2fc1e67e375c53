/*
 * Lays out the status line, the bar and the two buttons in a row with the file's name beneath, and
 * sets them from the state handed to showRun(). That state is not kept, so each call must bring
 * all of it. The buttons are connected to nothing here.
 */
#include "Kavora/Restore/RestoreRunControls.h"

#include "Kavora/Restore/NamedWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

RestoreRunControls::RestoreRunControls(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("mRestoreRunControls"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    column->addLayout(row);
    mRunStatusLabel = named<QLabel>("mRunStatusLabel");
    mRunStatusLabel->setWordWrap(true);
    row->addWidget(mRunStatusLabel, 1);
    mRunProgressBar = named<QProgressBar>("mRunProgressBar");
    mRunProgressBar->setRange(0, 100);
    mRunProgressBar->setMaximumWidth(260);
    row->addWidget(mRunProgressBar, 1);
    // The buttons keep to the right when a page hides the line.
    row->addStretch();
    mPauseButton = named<QPushButton>("mPauseButton", tr("Pause"));
    mStopButton = named<QPushButton>("mStopButton", tr("Stop"));
    row->addWidget(mPauseButton);
    row->addWidget(mStopButton);
    mRunFileLabel = named<QLabel>("mRunFileLabel");
    mRunFileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(mRunFileLabel);
    // Stays hidden until showRun() is told of a running restore.
    hide();
}

// showRun() sets the contents of these two but not their own visibility, so one call here lasts
// over later updates.
void RestoreRunControls::setShowsProgress(bool shows)
{
    mRunProgressBar->setVisible(shows);
    mRunFileLabel->setVisible(shows);
}

void RestoreRunControls::showRun(bool running, bool paused, bool stopping, const QString &line, int percentage, const QString &file)
{
    setVisible(running);
    mRunStatusLabel->setText(line);
    // A range of 0 to 0 is what makes QProgressBar run busy. While running, -1 gives that range
    // and value 0, and 42 gives 0 to 100 and value 42; once the run is over the range is 0 to 100
    // again, so the bar does not stay busy.
    const bool busy = running && percentage == kBusy;
    mRunProgressBar->setRange(0, busy ? 0 : 100);
    mRunProgressBar->setValue(running && !busy ? percentage : 0);
    mRunFileLabel->setText(running ? file : QString());
    mPauseButton->setText(paused ? tr("Resume") : tr("Pause"));
    mPauseButton->setToolTip(paused ? tr("Go on with the restore") : tr("Hold the restore; Resume goes on where it stopped"));
    mStopButton->setToolTip(tr("Stop the restore; what was restored so far stays"));
    // Nothing more is asked of a restore that is stopping.
    mPauseButton->setEnabled(running && !stopping);
    mStopButton->setEnabled(running && !stopping);
}
