/*
 * Shows one job's settings and turns the controls back into a job to store. setScheduledJobFields
 * keeps the job in mJob and fills the controls with mFilling set; a person's edits then pass
 * through handlers that keep the rows and the day picker in step before changed is emitted.
 * resultToStore reads the controls through updateSchedulerEditWindow, which starts from a copy of
 * mJob, so that what the panel does not show is carried over. The checked row decides the
 * frequency; no checked row means that the job is to be removed.
 */
#include "KavoraMonitor/Scheduler/KVScheduleSettingsPanel.h"

#include "KavoraMonitor/Scheduler/KVDayControl.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleNextRun.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QEvent>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Looked up when shown, in the language chosen by then.
QString dailyTitle()
{
    return TRLocalizedString(QStringLiteral("Daily schedule"));
}

QString weekDaysTitle()
{
    return TRLocalizedString(QStringLiteral("Week-Day(s)"));
}

int weekday(const QDate &date)
{
    // QDate counts Monday 1 to Sunday 7; the remainder by 7 turns Sunday into 0 and leaves the
    // others, so Saturday stays 6.
    return date.dayOfWeek() % KVDayControl::kWeekDays; // Sunday is 0
}

// The day of a month, or its last day when the month is shorter.
QDate dayOfMonth(int year, int month, int day)
{
    const QDate first(year, month, 1);
    // Day 31 gives 28 February in 2023 and 30 April in April; a plain QDate with day 31 would be
    // invalid there.
    return QDate(year, month, qMin(day, first.daysInMonth()));
}

QString kindText(const KavoraScheduleItem &job)
{
    if (job.scheduleType() == KavoraScheduleItem::kRestoreJob)
        return TRLocalizedString(QStringLiteral("Restore"));
    switch (job.backupType()) {
    case KavoraScheduleItem::kLocalBackup:
        return TRLocalizedString(QStringLiteral("Local backup"));
    case KavoraScheduleItem::kNetworkDriveBackup:
        return TRLocalizedString(QStringLiteral("Network drive backup"));
    default:
        return TRLocalizedString(QStringLiteral("Online backup"));
    }
}

} // namespace

KVScheduleSettingsPanel::KVScheduleSettingsPanel(QWidget *parent)
    : QWidget(parent), timeSettingsMatrix(new QButtonGroup(this)), dayControlClassInstance(new KVDayControl),
      dayPopupButton(new QComboBox), scheduleTimeField(new QTimeEdit),
      enableCutoffForScheduleJobPreferenceButton(new QCheckBox(TRLocalizedString(QStringLiteral("Stop a scheduled backup still running at")))),
      cutoffTime(new QTimeEdit),
      // The options are worded as on the application's scheduler page.
      desktopNotificationButton(new QCheckBox(TRLocalizedString(QStringLiteral("Show desktop notification")))),
      shouldStartMissedScheduleBackupButton(new QCheckBox(TRLocalizedString(QStringLiteral("Start the missed backup when computer is turned on")))),
      enableEmailIDNotificationForScheduleJobPreferenceButton(new QCheckBox(TRLocalizedString(QStringLiteral("Send e-mail notification to:")))),
      emailIDField(new QLineEdit), mMessageLabel(new QLabel)
{
    setObjectName(QStringLiteral("scheduleSttingConainerBox"));
    // An exclusive group could not have every row off, the state that stands for removal, so
    // setRow keeps the rows apart by hand.
    timeSettingsMatrix->setExclusive(false);
    auto *rows = new QVBoxLayout;
    const QList<QPair<int, QString>> titles = {{kDailyRow, dailyTitle()},
                                               {kHourlyRow, TRLocalizedString(QStringLiteral("Hourly schedule"))},
                                               {kOnceRow, TRLocalizedString(QStringLiteral("Once, right away"))},
                                               {kMonthlyRow, TRLocalizedString(QStringLiteral("Monthly schedule, on day"))}};
    for (const auto &[tag, title] : titles) {
        auto *box = new QCheckBox(title);
        box->setObjectName(QStringLiteral("timeSettingsRow%1").arg(tag));
        timeSettingsMatrix->addButton(box, tag);
        if (tag == kMonthlyRow) {
            auto *monthly = new QHBoxLayout;
            monthly->addWidget(box);
            monthly->addWidget(dayPopupButton);
            monthly->addStretch();
            rows->addLayout(monthly);
        } else {
            rows->addWidget(box);
        }
        if (tag == kDailyRow)
            rows->addWidget(dayControlClassInstance);
    }
    // An item's index is its day less 1, which setScheduledJobFields relies on; the data holds the
    // day itself.
    for (int day = 1; day <= 31; ++day)
        dayPopupButton->addItem(QString::number(day), day);
    dayPopupButton->setObjectName(QStringLiteral("dayPopupButton"));
    scheduleTimeField->setObjectName(QStringLiteral("scheduleTimeField"));
    scheduleTimeField->setDisplayFormat(QStringLiteral("HH:mm"));
    scheduleTimeField->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cutoffTime->setObjectName(QStringLiteral("cutoffTime"));
    cutoffTime->setDisplayFormat(QStringLiteral("HH:mm"));
    // A click selects the hour or minute it lands on (eventFilter).
    for (QTimeEdit *field : {scheduleTimeField, cutoffTime}) {
        // Clicks arrive at the line edit inside the time field, not at the field itself, so the
        // filter sits there.
        if (auto *text = field->findChild<QLineEdit *>())
            text->installEventFilter(this);
    }
    emailIDField->setObjectName(QStringLiteral("emailIDField"));
    emailIDField->setPlaceholderText(QStringLiteral("name@example.com, another@example.com"));
    mMessageLabel->setObjectName(QStringLiteral("mMessageLabel"));
    mMessageLabel->setWordWrap(true);
    mMessageLabel->setStyleSheet(QStringLiteral("color: #b00020"));
    mMessageLabel->hide();

    auto *cutoff = new QHBoxLayout;
    cutoff->addWidget(enableCutoffForScheduleJobPreferenceButton);
    cutoff->addWidget(cutoffTime);
    cutoff->addStretch();
    auto *email = new QHBoxLayout;
    email->addWidget(enableEmailIDNotificationForScheduleJobPreferenceButton);
    email->addWidget(emailIDField, 1);
    auto *notices = new QVBoxLayout;
    notices->addWidget(desktopNotificationButton);
    notices->addWidget(shouldStartMissedScheduleBackupButton);
    notices->addLayout(email);

    auto *jobLabel = new QLabel;
    jobLabel->setObjectName(QStringLiteral("jobLabel"));
    auto *form = new QFormLayout;
    form->addRow(TRLocalizedString(QStringLiteral("Job:")), jobLabel);
    form->addRow(TRLocalizedString(QStringLiteral("Repeats:")), rows);
    form->addRow(TRLocalizedString(QStringLiteral("Start time:")), scheduleTimeField);
    form->addRow(TRLocalizedString(QStringLiteral("Cut-off:")), cutoff);
    form->addRow(TRLocalizedString(QStringLiteral("Notices:")), notices);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(form);
    layout->addWidget(mMessageLabel);

    // buttonClicked comes after the box has toggled, so isChecked is the new state. The setChecked
    // calls in setRow do not emit it, so the handler does not call itself.
    connect(timeSettingsMatrix, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton *button) { updateScheduleTimeSettings(button, button->isChecked()); });
    connect(dayControlClassInstance, &KVDayControl::stateDidChange, this, &KVScheduleSettingsPanel::stateDidChange);
    connect(dayPopupButton, &QComboBox::activated, this, &KVScheduleSettingsPanel::dayPopupSelected);
    connect(enableCutoffForScheduleJobPreferenceButton, &QCheckBox::toggled, this, &KVScheduleSettingsPanel::enableControls);
    connect(enableEmailIDNotificationForScheduleJobPreferenceButton, &QCheckBox::toggled, this,
            &KVScheduleSettingsPanel::enableControls);
    // Any edit a person makes is a pending change until it is stored or
    // dropped; filling the panel is not.
    const auto edited = [this] {
        if (mFilling)
            return;
        mIsScheduleChanged = true;
        emit changed();
    };
    // Connected after the handlers above, as Qt calls slots in the order of connection: whoever
    // hears changed finds the rows already settled, for instance when asking hasTiming.
    connect(timeSettingsMatrix, &QButtonGroup::buttonClicked, this, edited);
    connect(dayControlClassInstance, &KVDayControl::stateDidChange, this, edited);
    connect(dayPopupButton, &QComboBox::activated, this, edited);
    connect(scheduleTimeField, &QTimeEdit::timeChanged, this, edited);
    connect(cutoffTime, &QTimeEdit::timeChanged, this, edited);
    for (QCheckBox *box : {enableCutoffForScheduleJobPreferenceButton, desktopNotificationButton, shouldStartMissedScheduleBackupButton,
                           enableEmailIDNotificationForScheduleJobPreferenceButton})
        connect(box, &QCheckBox::toggled, this, edited);
    connect(emailIDField, &QLineEdit::textEdited, this, edited);
}

QAbstractButton *KVScheduleSettingsPanel::row(int tag) const
{
    return timeSettingsMatrix->button(tag);
}

// Returns the tag of the row that is on, or -1. Callers take any negative value for no row, so the
// tags have to be 0 or above.
int KVScheduleSettingsPanel::checkedRow() const
{
    for (QAbstractButton *button : timeSettingsMatrix->buttons())
        if (button->isChecked())
            return timeSettingsMatrix->id(button);
    return -1;
}

// One row at most is on; -1 switches them all off.
void KVScheduleSettingsPanel::setRow(int tag)
{
    for (QAbstractButton *button : timeSettingsMatrix->buttons())
        button->setChecked(timeSettingsMatrix->id(button) == tag);
}

void KVScheduleSettingsPanel::setScheduledJobFields(const KavoraScheduleItem &job, const QVariantMap &cutoff)
{
    // Goes back to its old value however the method ends. Setting the times and boxes below emits
    // signals that would otherwise count as edits.
    const QScopedValueRollback filling(mFilling, true);
    mJob = job;
    mIsScheduleChanged = false;
    const QString user = job.username().section(QStringLiteral(": "), 1);
    findChild<QLabel *>(QStringLiteral("jobLabel"))
        ->setText(TRLocalizedString(QStringLiteral("%1 of account %2, for %3")).arg(kindText(job), job.accountName(), user));
    mMessageLabel->hide();
    // The job's time is turned to local time, since the field, the week day and the day of the
    // month are the user's own; seconds are cut, 09:30:45 showing as 09:30.
    const QDateTime time = job.scheduleTime().toLocalTime();
    scheduleTimeField->setTime(QTime(time.time().hour(), time.time().minute()));
    // The picker is cleared first because setSelectedDays only adds: days of a job shown earlier
    // would stay on.
    dayControlClassInstance->setDayState(1);
    row(kDailyRow)->setText(dailyTitle());
    dayPopupButton->setCurrentIndex(QDate::currentDate().day() - 1);
    switch (job.frequency()) {
    case KavoraScheduleItem::kDaily:
        setRow(kDailyRow);
        dayControlClassInstance->setDayState(0);
        break;
    case KavoraScheduleItem::kSelectedDays:
    case KavoraScheduleItem::kWeekly: {
        // A week-day job without days is read as the working week; a
        // weekly one as the day of its time.
        QList<int> days = job.selectedDaysForSchedule();
        if (days.isEmpty())
            days = job.frequency() == KavoraScheduleItem::kWeekly ? QList<int>{weekday(time.date())} : QList<int>{1, 2, 3, 4, 5};
        setRow(kDailyRow);
        dayControlClassInstance->setSelectedDays(days);
        row(kDailyRow)->setText(dayControlClassInstance->dayState() == 0 ? dailyTitle() : weekDaysTitle());
        break;
    }
    case KavoraScheduleItem::kHourly:
        setRow(kHourlyRow);
        break;
    case KavoraScheduleItem::kMonthly:
        setRow(kMonthlyRow);
        dayPopupButton->setCurrentIndex(time.date().day() - 1);
        break;
    default:
        setRow(kOnceRow);
        break;
    }
    const bool cutoffOn = cutoff.value(QStringLiteral("Enabled")).toBool();
    // Seconds since the epoch, of which only the local time of day is used; without a stored value
    // a default time is shown.
    const QVariant cutoffSeconds = cutoff.value(QStringLiteral("Time"));
    enableCutoffForScheduleJobPreferenceButton->setChecked(cutoffOn);
    // The stored minute, switched on or not, as the application shows it.
    cutoffTime->setTime(cutoffSeconds.isValid() ? QDateTime::fromSecsSinceEpoch(cutoffSeconds.toLongLong()).time() : TRUtility::getDefault5AMDateValue().time());
    // One box stands for two flags: either one switches it on, and a save writes its state to
    // both.
    desktopNotificationButton->setChecked(job.notifyOnFailure() || job.displayDesktopNotification());
    shouldStartMissedScheduleBackupButton->setChecked(job.shouldStartMissedScheduleBackup());
    enableEmailIDNotificationForScheduleJobPreferenceButton->setChecked(job.sendEmailNotification());
    emailIDField->setText(job.emailids());
    // Called outright, since toggled comes only when a box changes, and the new job may differ
    // just in its row or its schedule type.
    enableControls();
}

// A row chosen: the day picker follows the daily row and is cleared by the
// others; clicking the row that is on switches every row off, which a save
// takes as the job's removal.
void KVScheduleSettingsPanel::updateScheduleTimeSettings(QAbstractButton *button, bool checked)
{
    // With Daily on, a click on Hourly leaves just Hourly on and clears the days; a click on Daily
    // itself arrives with checked false and gives -1, no row.
    const int tag = timeSettingsMatrix->id(button);
    setRow(checked ? tag : -1);
    if (tag == kDailyRow) {
        row(kDailyRow)->setText(dailyTitle());
        dayControlClassInstance->setDayState(checked ? 0 : 1);
    } else {
        dayControlClassInstance->setDayState(1);
    }
    enableControls();
}

void KVScheduleSettingsPanel::stateDidChange()
{
    const int state = dayControlClassInstance->dayState();
    row(kDailyRow)->setText(state == -1 ? weekDaysTitle() : dailyTitle());
    // Choosing a day moves the job to the daily row, whichever row was on; clearing the last day
    // switches all rows off, which a save takes as a removal.
    setRow(state == 1 ? -1 : kDailyRow);
    enableControls();
}

void KVScheduleSettingsPanel::dayPopupSelected()
{
    setRow(kMonthlyRow);
    dayControlClassInstance->setDayState(1);
    row(kDailyRow)->setText(dailyTitle());
    enableControls();
}

// With no row on the job is removed, so nothing else of it can be set; a
// job that runs once right away has no start time to choose.
void KVScheduleSettingsPanel::enableControls()
{
    const int tag = checkedRow();
    const bool scheduled = tag >= 0;
    scheduleTimeField->setEnabled(scheduled && tag != kOnceRow);
    // The cut-off belongs to backup jobs; for others its controls stay off and
    // updateSchedulerEditWindow sets none in the result.
    const bool backup = mJob.scheduleType() == KavoraScheduleItem::kBackupJob;
    enableCutoffForScheduleJobPreferenceButton->setEnabled(scheduled && backup);
    cutoffTime->setEnabled(scheduled && backup && enableCutoffForScheduleJobPreferenceButton->isChecked());
    desktopNotificationButton->setEnabled(scheduled);
    shouldStartMissedScheduleBackupButton->setEnabled(scheduled);
    enableEmailIDNotificationForScheduleJobPreferenceButton->setEnabled(scheduled);
    emailIDField->setEnabled(scheduled && enableEmailIDNotificationForScheduleJobPreferenceButton->isChecked());
}

bool KVScheduleSettingsPanel::hasTiming() const
{
    return checkedRow() >= 0;
}

std::optional<KVScheduleSettingsPanel::Result> KVScheduleSettingsPanel::resultToStore()
{
    QString problem;
    // problem stays empty on success, so showMessage then hides an earlier message.
    const std::optional<Result> result = updateSchedulerEditWindow(QDateTime::currentDateTime(), &problem);
    showMessage(problem);
    return result;
}

void KVScheduleSettingsPanel::showMessage(const QString &text)
{
    mMessageLabel->setText(text);
    mMessageLabel->setVisible(!text.isEmpty());
}

// Builds the result without changing the panel. now is passed in, so that one moment serves all
// the dates. On a refusal it returns nothing and writes the text through problem, which must not
// be null; on success problem is left alone.
std::optional<KVScheduleSettingsPanel::Result> KVScheduleSettingsPanel::updateSchedulerEditWindow(const QDateTime &now,
                                                                                         QString *problem) const
{
    Result result;
    const int tag = checkedRow();
    result.job = mJob;
    // Returned before the address checks, so a bad address does not hold up a removal.
    if (tag < 0) {
        result.remove = true;
        return result;
    }
    KavoraScheduleItem &job = result.job;
    // Today at the chosen time, possibly already past; it is set first because nextTransferDate is
    // given this job, along with now, to find the next run.
    const QDateTime startToday(now.date(), scheduleTimeField->time());
    job.setScheduleTime(startToday);
    switch (tag) {
    case kDailyRow: {
        const QList<int> days = dayControlClassInstance->selectedDays();
        // Seven days are stored as kDaily with an empty list, two as kSelectedDays with their
        // numbers, such as {1, 3}; setScheduledJobFields reads both forms back. Frequency and days
        // are set before nextTransferDate gets the job.
        const bool everyDay = days.size() == KVDayControl::kWeekDays;
        job.setFrequency(everyDay ? KavoraScheduleItem::kDaily : KavoraScheduleItem::kSelectedDays);
        job.setSelectedDaysForSchedule(everyDay ? QList<int>() : days);
        job.setScheduleTime(KavoraScheduleNextRun::nextTransferDate(job, now));
        break;
    }
    case kHourlyRow:
        job.setFrequency(KavoraScheduleItem::kHourly);
        // The day 45 seconds from now: on Saturday at 23:59:30 that is Sunday 00:00:15, so 0 is
        // stored and not 6.
        job.setSelectedDaysForSchedule({weekday(now.addSecs(45).date())});
        job.setScheduleTime(KavoraScheduleNextRun::nextTransferDate(job, now));
        break;
    case kOnceRow: {
        // Far enough ahead for the daemon's next look at the schedules.
        const QDateTime soon = now.addSecs(30);
        job.setFrequency(KavoraScheduleItem::kImmediate);
        // Taken from soon and not from now, so that day and time agree across midnight: Saturday
        // 23:59:45 gives Sunday 00:00:15 and day 0.
        job.setSelectedDaysForSchedule({weekday(soon.date())});
        job.setScheduleTime(soon);
        break;
    }
    default: {
        const int day = dayPopupButton->currentData().toInt();
        QDateTime next(dayOfMonth(now.date().year(), now.date().month(), day), scheduleTimeField->time());
        // A time already past moves to the next month: for day 31 at 09:00, with now at 10:00 on
        // 31 January 2023, next becomes 28 February at 09:00. addMonths shortens the day where
        // needed, so no month is skipped, and it carries December into the next year.
        if (next < now) {
            const QDate following = now.date().addMonths(1);
            next = QDateTime(dayOfMonth(following.year(), following.month(), day), scheduleTimeField->time());
        }
        job.setFrequency(KavoraScheduleItem::kMonthly);
        job.setSelectedDaysForSchedule({weekday(now.addSecs(45).date())});
        job.setScheduleTime(next);
        break;
    }
    }
    job.setNotifyOnFailure(desktopNotificationButton->isChecked());
    job.setDisplayDesktopNotification(desktopNotificationButton->isChecked());
    job.setShouldStartMissedScheduleBackup(shouldStartMissedScheduleBackupButton->isChecked());
    const bool email = enableEmailIDNotificationForScheduleJobPreferenceButton->isChecked();
    QStringList addresses;
    // Spaces and empty parts are dropped: "a, , b" gives the two entries a and b, stored as "a,b".
    for (const QString &address : emailIDField->text().split(QLatin1Char(',')))
        if (!address.trimmed().isEmpty())
            addresses << address.trimmed();
    if (email && addresses.isEmpty()) {
        *problem = TRLocalizedString(QStringLiteral("Enter an email address to receive the email notification"));
        return std::nullopt;
    }
    // Each one an address that the list's "," cannot cut apart.
    if (email && !std::all_of(addresses.cbegin(), addresses.cend(), TRUtility::isValidEmailID)) {
        *problem = TRLocalizedString(QStringLiteral("Provide a valid email address"));
        return std::nullopt;
    }
    job.setSendEmailNotification(email);
    // Stored also while the notice is off, then without the address check, so that the text is
    // still there when the notice is switched on again.
    job.setEmailids(addresses.join(QLatin1Char(',')));
    // Time carries today's date, but setScheduledJobFields reads back only the time of day.
    if (job.scheduleType() == KavoraScheduleItem::kBackupJob)
        result.cutoff = {{QStringLiteral("Enabled"), enableCutoffForScheduleJobPreferenceButton->isChecked()},
                         {QStringLiteral("Time"), QDateTime(now.date(), cutoffTime->time()).toSecsSinceEpoch()}};
    return result;
}

// A click in a time field leaves only a cursor in the hour or the minute,
// where digits typed are refused: the part clicked is selected, so that
// what is typed next replaces it.
bool KVScheduleSettingsPanel::eventFilter(QObject *watched, QEvent *event)
{
    // The watched object is the line edit inside a QTimeEdit, so its parent is the field; for
    // another kind of event or parent this is null and nothing is scheduled.
    auto *field = event->type() == QEvent::MouseButtonRelease && watched->parent() ? qobject_cast<QTimeEdit *>(watched->parent()) : nullptr;
    // Put off to the event loop, as the line edit handles this release after the filter and could
    // still move the cursor. field is also the context object, so the call is dropped if the field
    // is destroyed first. Where the cursor is in no section, the hour is selected.
    if (field)
        QTimer::singleShot(0, field, [field] {
            field->setSelectedSection(field->currentSection() != QDateTimeEdit::NoSection ? field->currentSection()
                                                                                         : QDateTimeEdit::HourSection);
        });
    return QWidget::eventFilter(watched, event);
}
