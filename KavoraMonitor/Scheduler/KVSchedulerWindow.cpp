#include "KVSchedulerWindow.h"

#include "KavoraSchedulerController.h"
#include "TRLocalizedString.h"

#include <QAction>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

enum Column { UserColumn, JobColumn, FrequencyColumn, TimeColumn, StatusColumn, ColumnCount };

QString jobText(const KavoraScheduleItem &job)
{
    return job.scheduleType() == KavoraScheduleItem::kRestoreJob ? QStringLiteral("Restore") : QStringLiteral("Backup");
}

// A job that waits for its time says so rather than showing nothing.
QString statusText(const KavoraScheduleItem &job)
{
    return job.status() == KavoraScheduleItem::kWaiting ? QStringLiteral("Waiting") : job.statusString();
}

} // namespace

KVSchedulerWindow::KVSchedulerWindow(const KavoraSchedulerController &scheduler, QWidget *parent)
    : QWidget(parent), mScheduler(scheduler), mRefreshTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("schedulerSummaryWindow"));
    setWindowTitle(QStringLiteral("%1 Scheduled Jobs").arg(TRLocalizedString(QStringLiteral("ApplicationFullName"))));
    auto *toolbar = new QToolBar;
    toolbar->setObjectName(QStringLiteral("Kavora Scheduler Toolbar Identifier"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto withSelected = [this](void (KVSchedulerWindow::*signal)(const KavoraScheduleItem &)) {
        return [this, signal] {
            if (const auto job = selectedSchedule())
                emit(this->*signal)(*job);
        };
    };
    mEditItem = toolbar->addAction(QStringLiteral("Edit"), this, withSelected(&KVSchedulerWindow::editRequested));
    mEditItem->setObjectName(QStringLiteral("EditItem"));
    mEditItem->setToolTip(QStringLiteral("Change when the selected job runs and its notices"));
    mImmediateItem = toolbar->addAction(QStringLiteral("Immediate"), this, withSelected(&KVSchedulerWindow::immediateRequested));
    mImmediateItem->setObjectName(QStringLiteral("ImmediateItem"));
    mImmediateItem->setToolTip(QStringLiteral("Start the selected backup now"));
    mRefreshItem = toolbar->addAction(QStringLiteral("Refresh"), this, &KVSchedulerWindow::ReloadSchedules);
    mRefreshItem->setObjectName(QStringLiteral("RefreshItem"));
    mStopTransferItem = toolbar->addAction(QStringLiteral("Stop Transfer"), this, [this] { emit stopRequested(); });
    mStopTransferItem->setObjectName(QStringLiteral("StopTransferItem"));
    mStopTransferItem->setToolTip(QStringLiteral("Stop the scheduled job that is running"));
    mDeleteItem = toolbar->addAction(QStringLiteral("Delete"), this, withSelected(&KVSchedulerWindow::deleteRequested));
    mDeleteItem->setObjectName(QStringLiteral("DeleteItem"));
    mDeleteItem->setToolTip(QStringLiteral("Delete the selected job"));

    schedulerSummaryTV = new QTableWidget(0, ColumnCount);
    schedulerSummaryTV->setObjectName(QStringLiteral("schedulerSummaryTV"));
    schedulerSummaryTV->setHorizontalHeaderLabels(
        {QStringLiteral("Account: user"), QStringLiteral("Job"), QStringLiteral("Repeats"), QStringLiteral("Time"), QStringLiteral("Status")});
    schedulerSummaryTV->setSelectionBehavior(QAbstractItemView::SelectRows);
    schedulerSummaryTV->setSelectionMode(QAbstractItemView::SingleSelection);
    schedulerSummaryTV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    schedulerSummaryTV->verticalHeader()->hide();
    schedulerSummaryTV->setAlternatingRowColors(true);
    schedulerSummaryTV->setShowGrid(false);
    // The account and user column takes the room the others leave.
    QHeaderView *header = schedulerSummaryTV->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(UserColumn, QHeaderView::Stretch);
    header->setMinimumSectionSize(90);
    connect(schedulerSummaryTV, &QTableWidget::itemSelectionChanged, this, &KVSchedulerWindow::validateToolbar);

    mEmptyLabel = new QLabel;
    mEmptyLabel->setObjectName(QStringLiteral("mEmptyLabel"));
    mEmptyLabel->setAlignment(Qt::AlignCenter);
    mEmptyLabel->setWordWrap(true);

    auto *heading = new QLabel(QStringLiteral("Scheduled jobs of every user of this computer"));
    heading->setObjectName(QStringLiteral("headerLabel"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(heading);
    layout->addWidget(schedulerSummaryTV);
    layout->addWidget(mEmptyLabel);
    resize(640, 320);

    mRefreshTimer->setInterval(kRefreshMs);
    connect(mRefreshTimer, &QTimer::timeout, this, &KVSchedulerWindow::ReloadSchedules);
}

std::optional<KavoraScheduleItem> KVSchedulerWindow::selectedSchedule() const
{
    const QList<QTableWidgetSelectionRange> ranges = schedulerSummaryTV->selectedRanges();
    if (ranges.isEmpty() || ranges.first().topRow() >= mJobs.size())
        return std::nullopt;
    return mJobs.at(ranges.first().topRow());
}

void KVSchedulerWindow::ReloadSchedules()
{
    const std::optional<KavoraScheduleItem> selected = selectedSchedule();
    mJobs = mScheduler.kavoraSchedulerDetailsForAllUsers();
    schedulerSummaryTV->setRowCount(int(mJobs.size()));
    int selectedRow = -1;
    for (int row = 0; row < mJobs.size(); ++row) {
        const KavoraScheduleItem &job = mJobs.at(row);
        const QStringList cells = {job.username(), jobText(job), job.frequencyString().trimmed(),
                                   job.scheduleTimeString(true), statusText(job)};
        for (int column = 0; column < ColumnCount; ++column)
            schedulerSummaryTV->setItem(row, column, new QTableWidgetItem(cells.at(column)));
        if (selected && job.isSameJob(*selected))
            selectedRow = row;
    }
    if (selectedRow >= 0)
        schedulerSummaryTV->selectRow(selectedRow);
    mEmptyLabel->setText(mScheduler.isArchiveUnreadable()
                             ? QStringLiteral("The list of scheduled jobs could not be read. "
                                              "It is read again every few seconds.")
                             : QStringLiteral("No scheduled jobs yet. Set a schedule for your backup in the Kavora application."));
    schedulerSummaryTV->setVisible(!mJobs.isEmpty());
    mEmptyLabel->setVisible(mJobs.isEmpty());
    validateToolbar();
}

void KVSchedulerWindow::showSchedulerMainWindow()
{
    ReloadSchedules();
    show();
    raise();
    activateWindow();
    mRefreshTimer->start();
}

void KVSchedulerWindow::hideEvent(QHideEvent *event)
{
    mRefreshTimer->stop();
    QWidget::hideEvent(event);
}

// A job can be started only while none runs; stop needs a running one.
void KVSchedulerWindow::validateToolbar()
{
    bool running = false;
    for (const KavoraScheduleItem &job : std::as_const(mJobs))
        running = running || job.status() == KavoraScheduleItem::kInProgress;
    const std::optional<KavoraScheduleItem> selected = selectedSchedule();
    mImmediateItem->setEnabled(selected && !running && selected->scheduleType() == KavoraScheduleItem::kBackupJob);
    mStopTransferItem->setEnabled(running);
    mEditItem->setEnabled(selected.has_value());
    mDeleteItem->setEnabled(selected.has_value());
}
