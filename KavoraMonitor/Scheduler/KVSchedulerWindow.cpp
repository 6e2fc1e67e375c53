/*
 * Shows the scheduled jobs of all users in a table, with the selected job's settings in a panel
 * below. A reload copies the list from the scheduler controller into mJobs, and table rows are
 * matched to jobs by index, so the two have to be refilled together. The toolbar and the save path
 * store nothing themselves: they emit signals for the owner of the window to act on, and the
 * outcome of a save comes back through settingsSaveFinished. A save may pass two questions, one
 * about stopping a running job and one about a new cut-off, before it is emitted. Edits pending in
 * the panel hold back its refill, so the periodic reload doesn't overwrite what the user is
 * typing.
 */
#include "KavoraMonitor/Scheduler/KVSchedulerWindow.h"

#include "KavoraMonitor/Scheduler/KavoraSchedulerController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QAction>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QScopedValueRollback>
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

using kavora::monitor::KavoraSchedulerController;

namespace {

// The order here is shared by the header labels in the constructor and the cells list in
// ReloadSchedules. A new column needs a place in all three, before ColumnCount, which serves as
// the number of columns.
enum Column { UserColumn, JobColumn, FrequencyColumn, TimeColumn, StatusColumn, ColumnCount };

// Any type other than kRestoreJob is shown as a backup.
QString jobText(const KavoraScheduleItem &job)
{
    return job.scheduleType() == KavoraScheduleItem::kRestoreJob ? TRLocalizedString(QStringLiteral("Restore"))
                                                                 : TRLocalizedString(QStringLiteral("Backup"));
}

// The daemon keeps one job of each kind for an owner, so a job whose time
// or frequency was just changed is still the one of its owner and kind.
bool isSameKind(const KavoraScheduleItem &a, const KavoraScheduleItem &b)
{
    return a.username() == b.username() && a.scheduleType() == b.scheduleType() && a.backupType() == b.backupType();
}

// A job that waits for its time says so rather than showing nothing.
QString statusText(const KavoraScheduleItem &job)
{
    return job.status() == KavoraScheduleItem::kWaiting ? TRLocalizedString(QStringLiteral("Waiting")) : job.statusString();
}

} // namespace

// Builds the widgets and connections but loads no jobs and leaves the timer stopped; both wait for
// showSchedulerMainWindow. The controller is held in mScheduler and asked again on each reload.
KVSchedulerWindow::KVSchedulerWindow(const KavoraSchedulerController &scheduler, QWidget *parent)
    : QWidget(parent), mScheduler(scheduler), mRefreshTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("schedulerSummaryWindow"));
    setWindowTitle(TRLocalizedString(QStringLiteral("%1 Scheduled Jobs")).arg(TRLocalizedString(QStringLiteral("ApplicationFullName"))));
    auto *toolbar = new QToolBar;
    toolbar->setObjectName(QStringLiteral("Kavora Scheduler Toolbar Identifier"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Turns a signal into a slot that looks up the selection when the action is triggered, not
    // when it is connected. With nothing selected it emits nothing, so receivers always get a real
    // job.
    const auto withSelected = [this](void (KVSchedulerWindow::*signal)(const KavoraScheduleItem &)) {
        return [this, signal] {
            if (const auto job = selectedSchedule())
                emit(this->*signal)(*job);
        };
    };
    mNewItem = toolbar->addAction(TRLocalizedString(QStringLiteral("New")), this, [this] { emit newRequested(); });
    mNewItem->setObjectName(QStringLiteral("NewItem"));
    mNewItem->setToolTip(TRLocalizedString(QStringLiteral("Schedule a backup of your account")));
    mEditItem = toolbar->addAction(TRLocalizedString(QStringLiteral("Edit")), this, withSelected(&KVSchedulerWindow::editRequested));
    mEditItem->setObjectName(QStringLiteral("EditItem"));
    mEditItem->setToolTip(TRLocalizedString(QStringLiteral("Change when the selected job runs and its notices")));
    mImmediateItem
        = toolbar->addAction(TRLocalizedString(QStringLiteral("Immediate")), this, withSelected(&KVSchedulerWindow::immediateRequested));
    mImmediateItem->setObjectName(QStringLiteral("ImmediateItem"));
    mImmediateItem->setToolTip(TRLocalizedString(QStringLiteral("Start the selected backup now")));
    mRefreshItem = toolbar->addAction(TRLocalizedString(QStringLiteral("Refresh")), this, &KVSchedulerWindow::ReloadSchedules);
    mRefreshItem->setObjectName(QStringLiteral("RefreshItem"));
    mStopTransferItem = toolbar->addAction(TRLocalizedString(QStringLiteral("Stop Transfer")), this, [this] { emit stopRequested(); });
    mStopTransferItem->setObjectName(QStringLiteral("StopTransferItem"));
    mStopTransferItem->setToolTip(TRLocalizedString(QStringLiteral("Stop the scheduled job that is running")));
    mDeleteItem = toolbar->addAction(TRLocalizedString(QStringLiteral("Delete")), this, withSelected(&KVSchedulerWindow::deleteRequested));
    mDeleteItem->setObjectName(QStringLiteral("DeleteItem"));
    mDeleteItem->setToolTip(TRLocalizedString(QStringLiteral("Delete the selected job")));

    // Created without a parent, like the other widgets here; adding it to the window's layout
    // below gives it one, and with it an owner.
    schedulerSummaryTV = new QTableWidget(0, ColumnCount);
    schedulerSummaryTV->setObjectName(QStringLiteral("schedulerSummaryTV"));
    schedulerSummaryTV->setHorizontalHeaderLabels({TRLocalizedString(QStringLiteral("Account: user")),
                                                   TRLocalizedString(QStringLiteral("Job")), TRLocalizedString(QStringLiteral("Repeats")),
                                                   TRLocalizedString(QStringLiteral("Time")), TRLocalizedString(QStringLiteral("Status"))});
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
    // Has to follow the call for all sections above, which would otherwise set this column back to
    // ResizeToContents.
    header->setSectionResizeMode(UserColumn, QHeaderView::Stretch);
    header->setMinimumSectionSize(90);
    connect(schedulerSummaryTV, &QTableWidget::itemSelectionChanged, this, &KVSchedulerWindow::tableViewSelectionChanged);

    mEmptyLabel = new QLabel;
    mEmptyLabel->setObjectName(QStringLiteral("mEmptyLabel"));
    mEmptyLabel->setAlignment(Qt::AlignCenter);
    mEmptyLabel->setWordWrap(true);

    auto *heading = new QLabel(TRLocalizedString(QStringLiteral("Scheduled jobs of every user of this computer")));
    heading->setObjectName(QStringLiteral("headerLabel"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    syncStatusText = new QLabel;
    syncStatusText->setObjectName(QStringLiteral("syncStatusText"));
    syncStatusText->setWordWrap(true);
    syncStatusText->hide();

    mSettingsPanel = new KVScheduleSettingsPanel;
    SaveSettingsButton = new QPushButton(TRLocalizedString(QStringLiteral("Save Changes")));
    SaveSettingsButton->setObjectName(QStringLiteral("SaveSettingsButton"));
    connect(SaveSettingsButton, &QPushButton::clicked, this, &KVSchedulerWindow::saveChanges);
    // The panel reports changes made by a person, so filling it does not enable the button. A
    // panel that is disabled because the job belongs to another user keeps the button off as well.
    connect(mSettingsPanel, &KVScheduleSettingsPanel::changed, this,
            [this] { SaveSettingsButton->setEnabled(mSettingsPanel->isEnabled()); });
    noteText = new QLabel;
    noteText->setObjectName(QStringLiteral("noteText"));
    noteText->setWordWrap(true);
    auto *saveRow = new QHBoxLayout;
    saveRow->addWidget(noteText, 1);
    saveRow->addWidget(SaveSettingsButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(heading);
    layout->addWidget(syncStatusText);
    // The table and the empty label have the same stretch and are shown in turn, so whichever is
    // visible fills the same space.
    layout->addWidget(schedulerSummaryTV, 1);
    layout->addWidget(mEmptyLabel, 1);
    auto *panelHeading = new QLabel(TRLocalizedString(QStringLiteral("Settings of the selected job")));
    panelHeading->setFont(bold);
    layout->addWidget(panelHeading);
    layout->addWidget(mSettingsPanel);
    layout->addLayout(saveRow);
    resize(720, 640);

    mRefreshTimer->setInterval(kRefreshMs);
    connect(mRefreshTimer, &QTimer::timeout, this, &KVSchedulerWindow::ReloadSchedules);
}

std::optional<KavoraScheduleItem> KVSchedulerWindow::selectedSchedule() const
{
    // Selection is by whole single rows, so the top row of the first range is the selected one.
    // The size check covers the moment in a reload when mJobs is already new but the table still
    // has its old rows: with row 4 selected and a new list of 2 jobs, the result is nothing rather
    // than a read past the end.
    const QList<QTableWidgetSelectionRange> ranges = schedulerSummaryTV->selectedRanges();
    if (ranges.isEmpty() || ranges.first().topRow() >= mJobs.size())
        return std::nullopt;
    return mJobs.at(ranges.first().topRow());
}

// Runs on the timer, on the Refresh action and before the window is shown. It tries to keep the
// same job selected even when the job has moved to another row.
void KVSchedulerWindow::ReloadSchedules()
{
    // Taken as a copy before mJobs is replaced, because the old row number may point to a
    // different job in the new list.
    const std::optional<KavoraScheduleItem> selected = selectedSchedule();
    // Changing the rows and reselecting can fire itemSelectionChanged. While this flag is set,
    // that handler updates the toolbar and stops, so a reload never asks the user about saving.
    // The old value returns when the function ends.
    const QScopedValueRollback reloading(mReloading, true);
    mJobs = mScheduler.kavoraSchedulerDetailsForAllUsers();
    schedulerSummaryTV->setRowCount(int(mJobs.size()));
    int selectedRow = -1;
    for (int row = 0; row < mJobs.size(); ++row) {
        const KavoraScheduleItem &job = mJobs.at(row);
        const QStringList cells = {job.username(), jobText(job), job.frequencyString().trimmed(),
                                   KVDisplayFormat::dateTime(job.scheduleTime()), statusText(job)};
        // The table owns its items, so setting a new one deletes the item it replaces.
        for (int column = 0; column < ColumnCount; ++column)
            schedulerSummaryTV->setItem(row, column, new QTableWidgetItem(cells.at(column)));
        // An exact match wins over one of the same kind, whatever their order. With a job of the
        // same kind in row 1 and the exact one in row 3, selectedRow goes from 1 to 3; with the
        // exact one in row 1, a later job of the same kind leaves it at 1.
        if (selected && (job.isSameJob(*selected) || (selectedRow < 0 && isSameKind(job, *selected))))
            selectedRow = row;
    }
    if (selectedRow >= 0)
        schedulerSummaryTV->selectRow(selectedRow);
    // An empty list has two causes, told apart here: the archive could not be read, or there are
    // no jobs.
    mEmptyLabel->setText(
        mScheduler.isArchiveUnreadable()
            ? TRLocalizedString(QStringLiteral("The list of scheduled jobs could not be read. It is read again every few seconds."))
            : TRLocalizedString(QStringLiteral("No scheduled jobs yet. Set a schedule for your backup in the Kavora application.")));
    schedulerSummaryTV->setVisible(!mJobs.isEmpty());
    mEmptyLabel->setVisible(mJobs.isEmpty());
    showSyncStatus();
    validateToolbar();
    // Goes through the guarded update, so a job whose settings are being edited is left as it is
    // in the panel.
    updateUIForSelectedItem();
}

void KVSchedulerWindow::showSyncStatus()
{
    QFile file(mSyncStatusFile);
    // A missing name or a file that cannot be opened gives an empty status, which hides the line
    // below. Trimming first also drops leading blank lines, so the first section taken next has
    // text whenever the status does.
    const QString status = !mSyncStatusFile.isEmpty() && file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    // Shows the first line alone: a status of "Done", a line break and "3 files" reads "Done"
    // here, with the full text in the tooltip.
    syncStatusText->setText(TRLocalizedString(QStringLiteral("Devar Ereze: %1")).arg(status.section(QLatin1Char('\n'), 0, 0)));
    syncStatusText->setToolTip(status);
    syncStatusText->setVisible(!status.isEmpty());
}

void KVSchedulerWindow::showSchedulerMainWindow()
{
    ReloadSchedules();
    // The first time in the middle of the screen; then where the user left it.
    if (!mPlaced) {
        mPlaced = true;
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // Takes the larger of the current and the preferred size, but no more than the screen
            // offers. With 720x640 now, a hint of 800x500 and an area of 1920x1040 at the origin,
            // this gives 800x640, and the window moves to 559,199.
            const QSize size = frameGeometry().size().expandedTo(sizeHint()).boundedTo(area.size());
            move(area.center() - QPoint(size.width() / 2, size.height() / 2));
        }
    }
    // For a window that is already open, show changes nothing; raise and activateWindow bring it
    // to the front.
    show();
    raise();
    activateWindow();
    mRefreshTimer->start();
}

void KVSchedulerWindow::hideEvent(QHideEvent *event)
{
    // A hidden window does not reread the list; showSchedulerMainWindow reloads at once and starts
    // the timer again.
    mRefreshTimer->stop();
    QWidget::hideEvent(event);
}

// A job can be started only while none runs; stop needs a running one.
void KVSchedulerWindow::validateToolbar()
{
    // Counts the jobs of all users, so another user's running job also disables Immediate and
    // enables Stop Transfer.
    bool running = false;
    for (const KavoraScheduleItem &job : std::as_const(mJobs))
        running = running || job.status() == KavoraScheduleItem::kInProgress;
    const std::optional<KavoraScheduleItem> selected = selectedSchedule();
    mImmediateItem->setEnabled(selected && !running && selected->scheduleType() == KavoraScheduleItem::kBackupJob);
    mStopTransferItem->setEnabled(running);
    mEditItem->setEnabled(selected.has_value());
    mDeleteItem->setEnabled(selected.has_value());
}

void KVSchedulerWindow::tableViewSelectionChanged()
{
    // Done before the reload check, since the actions have to match the selection in either case.
    validateToolbar();
    if (mReloading)
        return;
    const std::optional<KavoraScheduleItem> selected = selectedSchedule();
    // With no pending edits the panel simply follows the selection. When the selection is back on
    // the job being edited, the call below returns early and the edits stay.
    if (!mSettingsPanel->isScheduleChanged() || (selected && selected->isSameJob(mSettingsPanel->job()))) {
        updateUIForSelectedItem();
        return;
    }
    // The panel's edits belong to the job selected before; they are stored
    // or dropped before the panel shows another, with one question however
    // often the selection moves meanwhile.
    if (mSaveQuestion)
        return;
    auto *question = new QMessageBox(QMessageBox::Question, TRLocalizedString(QStringLiteral("ApplicationFullName")),
                                     TRLocalizedString(QStringLiteral("Do you want to save the changes?")),
                                     QMessageBox::Yes | QMessageBox::No, this);
    question->setObjectName(QStringLiteral("saveChangesQuestion"));
    mSaveQuestion = question;
    question->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog does not block, so the selection may have moved again by the time of the answer.
    // Yes saves the job held by the panel, not the one now selected; No drops the edits and shows
    // whatever is selected at that moment.
    connect(question, &QMessageBox::finished, this, [this](int answer) {
        if (answer == QMessageBox::Yes)
            saveChanges();
        else
            setUIForSelectedItem(selectedSchedule());
    });
    question->open();
}

void KVSchedulerWindow::updateUIForSelectedItem()
{
    // Pending edits stay until they are saved or dropped. Code that means to discard them calls
    // setUIForSelectedItem directly.
    if (mSettingsPanel->isScheduleChanged())
        return;
    setUIForSelectedItem(selectedSchedule());
}

// Only the desktop user's own job can be changed here: another user's job
// is shown for reading, and a running one is stopped before its change.
void KVSchedulerWindow::setUIForSelectedItem(const std::optional<KavoraScheduleItem> &job)
{
    mSettingsPanel->setVisible(job.has_value());
    SaveSettingsButton->setVisible(job.has_value());
    // Off after every refill; the panel's changed signal turns it on again.
    SaveSettingsButton->setEnabled(false);
    if (!job) {
        noteText->setText(mJobs.isEmpty() ? QString() : TRLocalizedString(QStringLiteral("Select a job to see its settings.")));
        return;
    }
    // An empty owner matches nobody, so until one is set all jobs are read-only.
    const bool own = !mOwner.isEmpty() && job->username() == mOwner;
    const bool running = job->status() == KavoraScheduleItem::kInProgress;
    // A copy, so that clearing the addresses below leaves the job in mJobs untouched.
    KavoraScheduleItem shown = *job;
    // Another user's addresses are theirs to see.
    if (!own) {
        shown.setSendEmailNotification(false);
        shown.setEmailids(QString());
    }
    // Cut-offs are kept per backup type under the number as text, so type 2 is looked up as "2".
    // They belong to the owner's account, so another user's job is shown with none.
    mSettingsPanel->setScheduledJobFields(shown, own ? mCutoffs.value(QString::number(job->backupType())).toMap() : QVariantMap());
    mSettingsPanel->setEnabled(own);
    noteText->setText(!own          ? TRLocalizedString(QStringLiteral("Only the jobs of your own account can be changed here."))
                          : running ? TRLocalizedString(QStringLiteral("This job is running: saving a change stops it first."))
                                    : QString());
}

// First step of a save: the fields are checked, then a running job needs consent to be stopped,
// then a new cut-off is confirmed, and requestSave emits the result. If the fields cannot be
// stored, the panel has already shown why and the edits stay.
void KVSchedulerWindow::saveChanges()
{
    const std::optional<KVScheduleSettingsPanel::Result> result = mSettingsPanel->resultToStore();
    if (!result)
        return;
    if (mSettingsPanel->job().status() == KavoraScheduleItem::kInProgress) {
        confirmStoppingRunningJob(*result);
        return;
    }
    saveConfirmed(*result);
}

void KVSchedulerWindow::saveConfirmed(const KVScheduleSettingsPanel::Result &result)
{
    // A removal skips the cut-off question, as no job remains for it to end.
    if (!result.remove && isCutoffNewlySet(result)) {
        confirmCutoff(result);
        return;
    }
    requestSave(result);
}

void KVSchedulerWindow::confirmStoppingRunningJob(const KVScheduleSettingsPanel::Result &result)
{
    const QString text = result.remove
        ? TRLocalizedString(QStringLiteral("Scheduled job is in progress. Would you like to stop it and delete the job?"))
        : TRLocalizedString(QStringLiteral("Scheduled job is in progress. Modifying the Scheduler parameters will "
                                           "interrupt the job and it will restart only at the modified "
                                           "time.\n\nWould you like to proceed?"));
    auto *question = new QMessageBox(QMessageBox::Question, TRLocalizedString(QStringLiteral("ApplicationFullName")), text,
                                     QMessageBox::Yes | QMessageBox::No, this);
    question->setObjectName(QStringLiteral("stopRunningScheduleQuestion"));
    // Makes Enter choose No, so a stray key press does not interrupt a running job.
    question->setDefaultButton(QMessageBox::No);
    question->setAttribute(Qt::WA_DeleteOnClose);
    // The result is captured by value because the caller's object is gone by the time the user
    // answers.
    connect(question, &QMessageBox::finished, this, [this, result](int answer) {
        if (answer != QMessageBox::Yes) {
            // Any answer but Yes drops the edits and refills the panel from the selected job.
            setUIForSelectedItem(selectedSchedule());
            return;
        }
        // The captured result is const inside the lambda, so the consent is recorded on a copy. It
        // travels with that copy through the cut-off question, which may still follow.
        KVScheduleSettingsPanel::Result stopping = result;
        stopping.stopRunning = true;
        saveConfirmed(stopping);
    });
    question->open();
}

void KVSchedulerWindow::requestSave(const KVScheduleSettingsPanel::Result &result)
{
    // Prevents a second save while this one is under way; settingsSaveFinished enables the button
    // again if storing fails.
    SaveSettingsButton->setEnabled(false);
    emit settingsSaveRequested(result);
}

bool KVSchedulerWindow::isCutoffNewlySet(const KVScheduleSettingsPanel::Result &result) const
{
    if (!result.cutoff.value(QStringLiteral("Enabled")).toBool())
        return false;
    const QVariantMap before = mCutoffs.value(QString::number(result.job.backupType())).toMap();
    // Compares the time of day and ignores the date, since the stored value is a full moment. A
    // cut-off of 05:00 saved last week equals 05:00 today and raises no question, while a move
    // from 05:00 to 06:00 does.
    const auto timeOf = [](const QVariantMap &cutoff) {
        return QDateTime::fromSecsSinceEpoch(cutoff.value(QStringLiteral("Time")).toLongLong()).time();
    };
    // Switching a cut-off on counts as new even when its time is the same as before.
    return !before.value(QStringLiteral("Enabled")).toBool() || timeOf(before) != timeOf(result.cutoff);
}

void KVSchedulerWindow::confirmCutoff(const KVScheduleSettingsPanel::Result &result)
{
    const QTime time = QDateTime::fromSecsSinceEpoch(result.cutoff.value(QStringLiteral("Time")).toLongLong()).time();
    // Half past five in the afternoon reads 17:30:00 with the 24-hour setting and 05:30:00 with
    // the PM mark otherwise.
    const QString shown = time.toString(TRUtility::is24HourTimeFormatEnabled() ? QStringLiteral("HH:mm:ss") : QStringLiteral("hh:mm:ss AP"));
    auto *question = new QMessageBox(QMessageBox::Question, TRLocalizedString(QStringLiteral("ApplicationFullName")),
                                     QStringLiteral("You have set '%1' as the cut-off time for the scheduled backup operation. This may "
                                                    "terminate the scheduled job before it completes.\n\n")
                                         .arg(shown),
                                     QMessageBox::Ok | QMessageBox::Cancel, this);
    question->setObjectName(QStringLiteral("cutoffQuestion"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::finished, this, [this, result](int answer) {
        if (answer == QMessageBox::Ok) {
            requestSave(result);
            return;
        }
        // Cancel refuses the cut-off, not the save. The panel is changed first and then read
        // again, so the other edits are still stored, now without a cut-off.
        mSettingsPanel->enableCutoffForScheduleJobPreferenceButton->setChecked(false);
        mSettingsPanel->cutoffTime->setTime(TRUtility::getDefault5AMDateValue().time());
        if (std::optional<KVScheduleSettingsPanel::Result> withoutCutoff = mSettingsPanel->resultToStore()) {
            // The result read afresh from the panel does not know about the earlier consent to
            // stop the running job, so it is carried over.
            withoutCutoff->stopRunning = result.stopRunning;
            requestSave(*withoutCutoff);
        }
    });
    question->open();
}

void KVSchedulerWindow::settingsSaveFinished(bool stored, const QString &reason)
{
    // After a failure the edits stay in the panel with the reason under them, ready for another
    // try.
    if (!stored) {
        SaveSettingsButton->setEnabled(true);
        mSettingsPanel->showMessage(reason);
        return;
    }
    // The refill clears the pending state, so selection changes and reloads reach the panel again.
    setUIForSelectedItem(selectedSchedule());
}
