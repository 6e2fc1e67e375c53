#include "SchedulerController.h"

#include "KVAppUser.h"
#include "KavoraNotificationDetails.h"
#include "KavoraScheduleNextRun.h"
#include "KavoraScheduleWire.h"
#include "PropertyList.h"
#include "SchedulerView.h"
#include "TRLocalizedString.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>

namespace {

const QString kMessageName = QStringLiteral("ScheduleDetails");
constexpr int kWeekDays = 7;

bool usesTwentyFourHourClock()
{
    return !QLocale().timeFormat(QLocale::ShortFormat).contains(QLatin1Char('a'), Qt::CaseInsensitive);
}

QString kindText(const KavoraScheduleItem &job)
{
    if (job.scheduleType() == KavoraScheduleItem::kRestoreJob)
        return TRLocalizedString(QStringLiteral("Restore"));
    switch (job.backupType()) {
    case KavoraScheduleItem::kLocalBackup:
        return TRLocalizedString(QStringLiteral("Local Backup"));
    case KavoraScheduleItem::kNetworkDriveBackup:
        return TRLocalizedString(QStringLiteral("NetworkAndExternal Drive Backup"));
    default:
        return TRLocalizedString(QStringLiteral("Online Backup"));
    }
}

} // namespace

SchedulerController::SchedulerController(Sender send, const QString &account, bool isStovaUser, QObject *parent)
    : QObject(parent), mSend(std::move(send)), mAccount(account), mIsStovaUser(isStovaUser), mView(new SchedulerView),
      mDisplayNextScheduleTimer(new QTimer(this))
{
    SchedulerView *v = mView;
    // Accounts of the older kind have online schedules only.
    if (!mIsStovaUser) {
        while (v->mBackupTypePopUpButton->count() > 1)
            v->mBackupTypePopUpButton->removeItem(1);
        v->mBackupTypePopUpButton->setEnabled(false);
    }
    connect(v->mBackupTypePopUpButton, &QComboBox::currentIndexChanged, this, [this] {
        mIsDirtyWindow = false;
        setSchedulerUI();
    });
    connect(v->dailyScheduleJobButton, &QCheckBox::toggled, this, [this](bool on) {
        // A daily schedule starts with every day; the user narrows it.
        if (on && !mFilling && getDaysFromUI().isEmpty())
            setDaysUI({0, 1, 2, 3, 4, 5, 6});
        for (QCheckBox *cell : std::as_const(mView->mDayMatrix))
            cell->setEnabled(on);
        markDirty();
    });
    for (QCheckBox *cell : std::as_const(v->mDayMatrix))
        connect(cell, &QCheckBox::toggled, this, &SchedulerController::markDirty);
    for (QCheckBox *box : {v->startImmediateJobButton, v->desktopNotificationButton, v->startMissedJobButton,
                           v->emailNotificationButton, v->enableCutoffForScheduleJobPreferenceButton})
        connect(box, &QCheckBox::toggled, this, &SchedulerController::markDirty);
    connect(v->emailNotificationButton, &QCheckBox::toggled, v->emailIdsField, &QLineEdit::setEnabled);
    connect(v->emailNotificationButton, &QCheckBox::toggled, v->notifyMe, &QComboBox::setEnabled);
    connect(v->notifyMe, &QComboBox::currentIndexChanged, this, &SchedulerController::markDirty);
    connect(v->emailIdsField, &QLineEdit::textEdited, this, &SchedulerController::markDirty);
    connect(v->scheduleTimeField, &QTimeEdit::timeChanged, this, &SchedulerController::markDirty);
    connect(v->cutoffTime, &QTimeEdit::timeChanged, this, &SchedulerController::markDirty);
    connect(v->enableCutoffForScheduleJobPreferenceButton, &QCheckBox::toggled, v->cutoffTime, &QTimeEdit::setEnabled);
    connect(v->SaveChangesButton, &QPushButton::clicked, this, &SchedulerController::saveChanges);
    connect(v->mRemoveScheduleButton, &QPushButton::clicked, this, &SchedulerController::removeSchedule);

    // One list request at a time: while the daemon is away the link holds
    // the requests, and they should not pile up.
    connect(mDisplayNextScheduleTimer, &QTimer::timeout, this, [this] {
        if (mView && mView->isVisible() && mListsInFlight == 0)
            loadSchedules();
    });
    mDisplayNextScheduleTimer->start(kDisplayRefreshMsecs);
    setSchedulerUI();
    fillTable();
}

SchedulerController::~SchedulerController() = default;

int SchedulerController::backupTypeTag() const
{
    return mIsStovaUser ? mView->mBackupTypePopUpButton->currentData().toInt() : KavoraScheduleItem::kOnlineBackup;
}

void SchedulerController::send(const QString &action, const QVariantMap &schedule, const QVariantMap &cutoff)
{
    QVariantMap data{{QStringLiteral("Action"), action}};
    if (!schedule.isEmpty())
        data.insert(QStringLiteral("Schedule"), schedule);
    if (!cutoff.isEmpty())
        data.insert(QStringLiteral("Cutoff"), cutoff);
    mSend({{QStringLiteral("type"), kMessageName}, {QStringLiteral("data"), data}});
}

void SchedulerController::loadSchedules()
{
    ++mListsInFlight;
    send(QStringLiteral("List"));
}

void SchedulerController::didReceiveScheduleDetails(const QVariantMap &answer)
{
    // Answers come in the order of the requests; a list asked for before a
    // save shows the schedules as they were until the save's own answer.
    const bool answersChange = answer.value(QStringLiteral("Action")).toString() != QLatin1String("List");
    if (answersChange && mPendingSaves > 0)
        --mPendingSaves;
    if (!answersChange && mListsInFlight > 0)
        --mListsInFlight;
    const bool succeeded = answer.value(QStringLiteral("Status")).toString() == QLatin1String("Success");
    const QString reason = answer.value(QStringLiteral("Reason")).toString();
    if (succeeded) {
        mCutoffs = answer.value(QStringLiteral("Cutoffs")).toMap();
        showSchedules(answer.value(QStringLiteral("Schedules")).toList(), answersChange);
    }
    if (answersChange) {
        mView->SaveChangesButton->setEnabled(mPendingSaves == 0 && !mIsLocked);
        showMessage(succeeded ? TRLocalizedString(QStringLiteral("Changes saved.")) : reason, !succeeded);
        emit saveFinished(succeeded, reason);
    } else if (!succeeded) {
        showMessage(reason, true);
    }
}

void SchedulerController::showSchedules(const QVariantList &schedules, bool afterChange)
{
    mSchedules.clear();
    for (const QVariant &entry : schedules) {
        const QVariantMap wire = entry.toMap();
        QString reason;
        std::optional<KavoraScheduleItem> job = KavoraScheduleWire::applyWire(KavoraScheduleItem(), wire, &reason);
        if (!job)
            continue;
        job->setStatus(wire.value(QStringLiteral("status")).toInt());
        mSchedules.append(*job);
    }
    if (afterChange && mPendingSaves == 0)
        mIsDirtyWindow = false;
    if (!mIsDirtyWindow)
        setSchedulerUI();
    fillTable();
    displayNextSchedule();
}

std::optional<KavoraScheduleItem> SchedulerController::scheduleOfKind(int backupType) const
{
    for (const KavoraScheduleItem &job : mSchedules)
        if (job.scheduleType() == KavoraScheduleItem::kBackupJob && job.backupType() == backupType)
            return job;
    return std::nullopt;
}

void SchedulerController::setSchedulerUI()
{
    mFilling = true;
    SchedulerView *v = mView;
    const std::optional<KavoraScheduleItem> job = scheduleOfKind(backupTypeTag());
    const int frequency = job ? job->frequency() : -1;
    const bool repeating = frequency >= KavoraScheduleItem::kHourly && frequency <= KavoraScheduleItem::kSelectedDays;
    v->scheduleTimeField->setTime(job ? job->scheduleTime().time() : QTime(21, 0));
    v->dailyScheduleJobButton->setChecked(repeating);
    setDaysUI(frequency == KavoraScheduleItem::kDaily || !job ? QList<int>{0, 1, 2, 3, 4, 5, 6}
                                                              : job->selectedDaysForSchedule());
    for (QCheckBox *cell : std::as_const(v->mDayMatrix))
        cell->setEnabled(repeating);
    v->startImmediateJobButton->setChecked(frequency == KavoraScheduleItem::kImmediate);
    v->desktopNotificationButton->setChecked(job ? job->displayDesktopNotification() : true);
    v->startMissedJobButton->setChecked(job ? job->shouldStartMissedScheduleBackup() : true);
    v->emailNotificationButton->setChecked(job && job->sendEmailNotification());
    v->emailIdsField->setText(job ? job->emailids() : QString());
    v->emailIdsField->setEnabled(v->emailNotificationButton->isChecked());
    v->notifyMe->setCurrentIndex(job && job->notifyMe() == 1 ? 1 : 0);
    v->notifyMe->setEnabled(v->emailNotificationButton->isChecked());
    v->mRemoveScheduleButton->setEnabled(job.has_value());
    // Off and 05:00 until the account has one.
    const QVariantMap cutoff = mCutoffs.value(QString::number(backupTypeTag())).toMap();
    const QVariant cutoffSeconds = cutoff.value(QStringLiteral("Time"));
    v->enableCutoffForScheduleJobPreferenceButton->setChecked(cutoff.value(QStringLiteral("Enabled")).toBool());
    v->cutoffTime->setTime(cutoffSeconds.isValid() ? QDateTime::fromSecsSinceEpoch(cutoffSeconds.toLongLong()).time() : QTime(5, 0));
    v->cutoffTime->setEnabled(v->enableCutoffForScheduleJobPreferenceButton->isChecked());
    mFilling = false;
    lockSchedulerDetails();
}

void SchedulerController::lockSchedulerDetails()
{
    // The dashboard keeps the online ("DB") and local ("LB") schedules.
    const int type = backupTypeTag();
    const QString set = type == KavoraScheduleItem::kOnlineBackup ? QStringLiteral("DB")
                        : type == KavoraScheduleItem::kLocalBackup ? QStringLiteral("LB")
                                                                   : QString();
    const QVariantMap locks = PropertyList::readFile(TRLocalizedPath(QStringLiteral("lockDetailsPath"), {mAccount})).toMap();
    const bool wasLocked = mIsLocked;
    mIsLocked = !set.isEmpty()
                && (locks.value(QStringLiteral("freq") + set).toBool() || locks.value(QStringLiteral("nxttrftime") + set).toBool());
    const QString lockedText = QStringLiteral("This option has been locked by Administrator. Contact your Administrator to unlock it.");
    // Said on the page, not only in a tooltip, so that a greyed Save explains itself.
    if (mIsLocked)
        showMessage(lockedText, false);
    else if (wasLocked)
        showMessage(QString(), false);
    mView->SaveChangesButton->setEnabled(!mIsLocked && mPendingSaves == 0);
    mView->mRemoveScheduleButton->setEnabled(!mIsLocked && scheduleOfKind(type).has_value());
    for (QPushButton *button : {mView->SaveChangesButton, mView->mRemoveScheduleButton})
        button->setToolTip(mIsLocked ? lockedText : QString());
}

QList<int> SchedulerController::getDaysFromUI() const
{
    QList<int> days;
    for (int day = 0; day < kWeekDays; ++day)
        if (mView->mDayMatrix.at(day)->isChecked())
            days.append(day);
    return days;
}

void SchedulerController::setDaysUI(const QList<int> &days)
{
    const bool filling = std::exchange(mFilling, true);
    for (int day = 0; day < kWeekDays; ++day)
        mView->mDayMatrix.at(day)->setChecked(days.contains(day));
    mFilling = filling;
}

KavoraScheduleItem SchedulerController::createNewScheduleFromUI(int frequency) const
{
    const SchedulerView *v = mView;
    KavoraScheduleItem job;
    job.setScheduleType(KavoraScheduleItem::kBackupJob);
    job.setBackupType(backupTypeTag());
    job.setFrequency(frequency);
    job.setSelectedDaysForSchedule(getDaysFromUI());
    const QTime picked = v->scheduleTimeField->time();
    job.setScheduleTime(QDateTime(QDate::currentDate(), QTime(picked.hour(), picked.minute(), picked.second())));
    job.setDisplayDesktopNotification(v->desktopNotificationButton->isChecked());
    job.setNotifyOnFailure(v->desktopNotificationButton->isChecked());
    job.setShouldStartMissedScheduleBackup(v->startMissedJobButton->isChecked());
    job.setSendEmailNotification(v->emailNotificationButton->isChecked());
    job.setEmailids(v->emailIdsField->text());
    job.setNotifyMe(v->notifyMe->currentData().toInt());
    job.setScheduleTime(nextTransferDate(job, QDateTime::currentDateTime()));
    return job;
}

// Addresses may be separated by ";" or ","; they are kept comma-separated
// without blanks, and each must at least look like an address.
static std::optional<QString> tidyAddresses(const QString &text)
{
    QStringList addresses;
    for (const QString &part : QString(text).replace(QLatin1Char(';'), QLatin1Char(',')).split(QLatin1Char(','))) {
        const QString address = part.trimmed();
        if (address.isEmpty())
            continue;
        const qsizetype at = address.indexOf(QLatin1Char('@'));
        if (at <= 0 || at == address.size() - 1 || address.contains(QLatin1Char(' ')))
            return std::nullopt;
        addresses << address;
    }
    return addresses.join(QLatin1Char(','));
}

void SchedulerController::saveChanges()
{
    SchedulerView *v = mView;
    if (mIsLocked) {
        showMessage(v->SaveChangesButton->toolTip(), true);
        return;
    }
    const std::optional<QString> addresses = tidyAddresses(v->emailIdsField->text());
    if (!addresses || (v->emailNotificationButton->isChecked() && addresses->isEmpty())) {
        showMessage(TRLocalizedString(QStringLiteral("Please enter valid e-mail address(es).")), true);
        return;
    }
    v->emailIdsField->setText(*addresses);
    int frequency = -1;
    if (v->dailyScheduleJobButton->isChecked()) {
        const int days = int(getDaysFromUI().size());
        if (days == 0) {
            showMessage(TRLocalizedString(QStringLiteral("Choose at least one day of the week.")), true);
            return;
        }
        frequency = days == kWeekDays ? KavoraScheduleItem::kDaily : KavoraScheduleItem::kSelectedDays;
    } else if (v->startImmediateJobButton->isChecked()) {
        frequency = KavoraScheduleItem::kImmediate;
    }
    QString reason;
    if (!writeNotificationDetails(&reason)) {
        showMessage(reason, true);
        return;
    }
    v->SaveChangesButton->setEnabled(false);
    ++mPendingSaves;
    if (frequency < 0) {
        // Neither box on: the schedule of this kind goes.
        send(QStringLiteral("Delete"), {{QStringLiteral("scheduleType"), KavoraScheduleItem::kBackupJob},
                                        {QStringLiteral("backupType"), backupTypeTag()}});
        return;
    }
    const QTime cutoff = v->cutoffTime->time();
    send(QStringLiteral("Save"), KavoraScheduleWire::toWire(createNewScheduleFromUI(frequency)),
         {{QStringLiteral("Enabled"), v->enableCutoffForScheduleJobPreferenceButton->isChecked()},
          {QStringLiteral("Time"), QDateTime(QDate::currentDate(), QTime(cutoff.hour(), cutoff.minute())).toSecsSinceEpoch()}});
}

void SchedulerController::removeSchedule()
{
    if (mIsLocked)
        return;
    ++mPendingSaves;
    mIsDirtyWindow = false;
    send(QStringLiteral("Delete"), {{QStringLiteral("scheduleType"), KavoraScheduleItem::kBackupJob},
                                    {QStringLiteral("backupType"), backupTypeTag()}});
}

QString SchedulerController::notificationDetailsPath(const QString &account)
{
    return KVAppUser::homePath(QStringLiteral("NotificationDetailsFilePath"), {account});
}

bool SchedulerController::writeNotificationDetails(QString *reason) const
{
    return KavoraNotificationDetails::write(notificationDetailsPath(mAccount), createNewScheduleFromUI(KavoraScheduleItem::kDaily),
                                            reason);
}

QDateTime SchedulerController::nextTransferDate(const KavoraScheduleItem &job, const QDateTime &now)
{
    return KavoraScheduleNextRun::nextTransferDate(job, now);
}

std::optional<QDateTime> SchedulerController::nextScheduleDateForSelectedDays(const KavoraScheduleItem *job,
                                                                             const QDateTime &now)
{
    if (!job)
        return std::nullopt;
    return KavoraScheduleNextRun::nextScheduleDateForSelectedDays(*job, now);
}

std::optional<KavoraScheduleItem> SchedulerController::getNextSchedule(const QList<KavoraScheduleItem> &jobs)
{
    std::optional<KavoraScheduleItem> next;
    for (const KavoraScheduleItem &job : jobs)
        if (!next || !(next->scheduleTime() < job.scheduleTime()))
            next = job;
    return next;
}

QString SchedulerController::nextEventText() const
{
    for (const KavoraScheduleItem &job : mSchedules)
        if (job.status() == KavoraScheduleItem::kInProgress)
            return TRLocalizedString(job.scheduleType() == KavoraScheduleItem::kRestoreJob
                                         ? QStringLiteral("Scheduled restore is in progress...")
                                         : QStringLiteral("Scheduled backup is in progress..."));
    const std::optional<KavoraScheduleItem> next = getNextSchedule(mSchedules);
    return next ? next->scheduleTimeString(usesTwentyFourHourClock()) : TRLocalizedString(QStringLiteral("No Event"));
}

void SchedulerController::displayNextSchedule()
{
    const QString text = nextEventText();
    mView->mNextEventLabel->setText(text);
    emit nextEventShown(text);
}

void SchedulerController::fillTable()
{
    QTableWidget *table = mView->mSchedulesTable;
    table->setRowCount(int(mSchedules.size()));
    table->setHidden(mSchedules.isEmpty());
    mView->mNoScheduleLabel->setHidden(!mSchedules.isEmpty());
    for (int row = 0; row < mSchedules.size(); ++row) {
        const KavoraScheduleItem &job = mSchedules.at(row);
        const QString status = job.statusString().isEmpty() ? TRLocalizedString(QStringLiteral("Waiting")) : job.statusString();
        const QStringList cells = {kindText(job), job.scheduledDays(), job.scheduleTimeString(usesTwentyFourHourClock()), status};
        for (int column = 0; column < cells.size(); ++column) {
            auto *cell = new QTableWidgetItem(cells.at(column));
            cell->setToolTip(cells.at(column));
            table->setItem(row, column, cell);
        }
    }
}

void SchedulerController::markDirty()
{
    if (mFilling)
        return;
    mIsDirtyWindow = true;
    mView->mMessageLabel->clear();
}

void SchedulerController::showMessage(const QString &text, bool failure)
{
    mView->mMessageLabel->setStyleSheet(failure ? QStringLiteral("color: #b00020;") : QStringLiteral("color: #2e7d32;"));
    mView->mMessageLabel->setText(text);
}
