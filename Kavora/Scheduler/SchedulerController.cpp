/*
 * Drives the schedule form of one account: it asks the daemon for the list of schedules, shows the
 * one whose schedule type and backup type match the kind chosen in the form, and sends saves and
 * deletes back. Answers arrive in didReceiveScheduleDetails, which replaces the stored list and
 * refills form, table and next-event text. Two flags keep user input and program input apart:
 * mFilling is set while code changes the widgets, and mIsDirtyWindow protects unsaved edits from
 * being overwritten by a list that arrives on the timer. Counters of requests in flight decide
 * when the next list may be asked for and when Save is enabled again. Edits that touch a running
 * job go through a question first, and a refusal puts the stored schedule back into the form.
 */
#include "Kavora/Scheduler/SchedulerController.h"

#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/AppModels/KVRestoreDestination.h"
#include "CommonSources/ScheduleArchive/KavoraNotificationDetails.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleNextRun.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleWire.h"
#include "Platform/PropertyList.h"
#include "Kavora/Scheduler/SchedulerView.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>

namespace {

// Goes out as the "type" of each request built by scheduleRequest. Stop requests carry a different
// type, so the two never share a message.
const QString kMessageName = QStringLiteral("ScheduleDetails");
constexpr int kWeekDays = 7;
const char kStopQuestion[] = "Are you sure you wish to stop the scheduled job operation?";
const char kStopForImmediateQuestion[] = "Scheduled job is in progress. Would you like to stop it and start an immediate backup?";
const char kStopAndDeleteQuestion[] = "Scheduled job is in progress. Would you like to stop it and delete the job?";
const char kModifyQuestion[] = "Scheduled job is in progress. Modifying the Scheduler parameters will interrupt the job and it "
                               "will restart only at the modified time.\n\nWould you like to proceed?";

// A restore is recognised by its schedule type before the backup type is looked at, because a
// restore edited here carries kNoBackup and would otherwise fall into the default branch and read
// as an online backup.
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

// The kinds an account cannot use are taken out of the combo box before its signal is connected,
// so removing them does not refill a form that is still being set up.
SchedulerController::SchedulerController(Sender send, const QString &account, bool isStovaUser, QObject *parent)
    : QObject(parent), mSend(std::move(send)), mAccount(account), mIsStovaUser(isStovaUser), mView(new SchedulerView),
      mDisplayNextScheduleTimer(new QTimer(this))
{
    SchedulerView *v = mView;
    // Accounts of the older kind back up online only; they restore too.
    if (!mIsStovaUser)
        for (int type : {KavoraScheduleItem::kLocalBackup, KavoraScheduleItem::kNetworkDriveBackup})
            v->mBackupTypePopUpButton->removeItem(v->mBackupTypePopUpButton->findData(type));
    // Without a folder chooser installed the button does nothing. The chooser is looked up at the
    // click, so it can be installed after construction.
    connect(v->mChooseRestoreDestinationButton, &QPushButton::clicked, this, [this] {
        if (!mChooseRestoreFolder)
            return;
        // Kept in the account's restore folder when the schedule is saved.
        const QString chosen = mChooseRestoreFolder(mView->mRestoreDestinationField->text(), mView);
        // An empty answer leaves field and dirty state as they were. Setting the text from code
        // does not emit textEdited, so the form has to be marked dirty by hand here.
        if (!chosen.isEmpty()) {
            mView->mRestoreDestinationField->setText(chosen);
            markDirty();
        }
    });
    connect(v->mRestoreDestinationField, &QLineEdit::textEdited, this, &SchedulerController::markDirty);
    // Switching the kind drops unsaved edits: the flag is cleared and the form is filled from the
    // stored schedule of the new kind, or with the defaults if there is none.
    connect(v->mBackupTypePopUpButton, &QComboBox::currentIndexChanged, this, [this] {
        mIsDirtyWindow = false;
        setSchedulerUI();
    });
    // Runs for user clicks and for changes made while filling. The question is skipped while
    // filling. Otherwise an empty result, meaning that no job is affected, counts as permission to
    // go on, and a refusal leaves at once because interruptRunningJob has already restored the
    // form.
    connect(v->dailyScheduleJobButton, &QCheckBox::toggled, this, [this](bool on) {
        if (!mFilling && !interruptRunningJob(on ? kModifyQuestion : kStopAndDeleteQuestion, [](const KavoraScheduleItem &) {
                return true;
            }).value_or(true))
            return;
        // A daily schedule starts with every day; the user narrows it.
        if (on && !mFilling && getDaysFromUI().isEmpty())
            setDaysUI({0, 1, 2, 3, 4, 5, 6});
        // One or the other: a repeating job never also starts now.
        if (on && mView->startImmediateJobButton->isChecked()) {
            // With mFilling set, ImmidiatelyRunSchedule returns at once, so unticking the box asks
            // no second question. It also means that nobody else enables the time field, which is
            // why that is done here. The old value is put back rather than false, because this can
            // run inside a fill.
            const bool filling = std::exchange(mFilling, true);
            mView->startImmediateJobButton->setChecked(false);
            mView->scheduleTimeField->setEnabled(true);
            mFilling = filling;
        }
        for (QCheckBox *cell : std::as_const(mView->mDayMatrix))
            cell->setEnabled(on);
        markDirty();
    });
    for (QCheckBox *cell : std::as_const(v->mDayMatrix))
        connect(cell, &QCheckBox::toggled, this, &SchedulerController::markDirty);
    connect(v->startImmediateJobButton, &QCheckBox::toggled, this, &SchedulerController::ImmidiatelyRunSchedule);
    connect(v->mStopScheduleButton, &QPushButton::clicked, this, &SchedulerController::askToStopRunningSchedule);
    // Held in a member function object, so each question of this class passes through one place.
    // Only a result of 1 counts as consent; any other way of ending the alert is a no.
    mAsk = [this](const QString &question) {
        AlertPaneWindowController alert(TRLocalizedString(QStringLiteral("Yes")), TRLocalizedString(QStringLiteral("No")), QString(),
                                        nullptr, mView);
        alert.setObjectName(QStringLiteral("scheduleQuestion"));
        return alert.displayMessage(question, TRLocalizedString(QStringLiteral("ApplicationFullName")), true) == 1;
    };
    for (QCheckBox *box : {v->desktopNotificationButton, v->startMissedJobButton,
                           v->emailNotificationButton, v->enableCutoffForScheduleJobPreferenceButton})
        connect(box, &QCheckBox::toggled, this, &SchedulerController::markDirty);
    // These enable links follow the box on each toggle, filling included. toggled is emitted only
    // on a change, so setSchedulerUI sets the enabled state itself as well.
    connect(v->emailNotificationButton, &QCheckBox::toggled, v->emailIdsField, &QLineEdit::setEnabled);
    connect(v->emailNotificationButton, &QCheckBox::toggled, v->notifyMe, &QComboBox::setEnabled);
    connect(v->notifyMe, &QComboBox::currentIndexChanged, this, &SchedulerController::markDirty);
    connect(v->emailIdsField, &QLineEdit::textEdited, this, &SchedulerController::markDirty);
    // Filling sets the time too and must not raise the question. A refusal has already put the
    // stored time back, so the form is then left unmarked.
    connect(v->scheduleTimeField, &QTimeEdit::timeChanged, this, [this] {
        if (mFilling)
            return;
        // A repeating job of this kind that runs restarts only at the new time.
        if (interruptRunningJob(kModifyQuestion, [](const KavoraScheduleItem &job) {
                return job.frequency() == KavoraScheduleItem::kDaily || job.frequency() == KavoraScheduleItem::kSelectedDays;
            }).value_or(true))
            markDirty();
    });
    connect(v->cutoffTime, &QTimeEdit::timeChanged, this, &SchedulerController::markDirty);
    connect(v->enableCutoffForScheduleJobPreferenceButton, &QCheckBox::toggled, v->cutoffTime, &QTimeEdit::setEnabled);
    connect(v->SaveChangesButton, &QPushButton::clicked, this, &SchedulerController::saveChanges);
    connect(v->mRemoveScheduleButton, &QPushButton::clicked, this, &SchedulerController::removeSchedule);

    // One list request at a time: while the daemon is away the link holds
    // the requests, and they should not pile up.
    connect(mDisplayNextScheduleTimer, &QTimer::timeout, this, [this] {
        if (mListsInFlight == 0)
            loadSchedules();
    });
    // The timer keeps asking for lists for as long as the controller lives. A tick that finds a
    // list still unanswered does nothing, so a silent daemon costs one waiting request and not one
    // for each tick.
    mDisplayNextScheduleTimer->start(kDisplayRefreshMsecs);
    // The monitor's schedule manager announces each change it saved, so the
    // form does not wait for the next refresh to show it.
    mScheduleChangedObserver = DistributedNotificationCenter::defaultCenter()->addObserver(
        TRLocalizedString(QStringLiteral("updateSchedularUI")), [this](const QString &, const QString &, const QVariantMap &) {
            if (mListsInFlight == 0)
                loadSchedules();
        });
    // No list has arrived yet, so this shows the form as it looks without a schedule: 21:00, all
    // seven days ticked but disabled, and neither start box on.
    setSchedulerUI();
    fillTable();
}

SchedulerController::~SchedulerController()
{
    // The observer's callback captures this controller, so it has to be removed before the object
    // goes; a later announcement would otherwise call into a destroyed object.
    DistributedNotificationCenter::defaultCenter()->removeObserver(mScheduleChangedObserver);
}

bool SchedulerController::isRestoreTab() const
{
    return mView->mBackupTypePopUpButton->currentData().toInt() == SchedulerView::kRestoreTag;
}

// Leaving a restore tab that was never entered does nothing, so the kind the user picked stays. On
// a real change the new combo index refills the form through its signal, and leaving restore goes
// back to the first kind.
void SchedulerController::setIsRestoreTab(bool restore)
{
    if (!restore && !mRestoreTabOnly)
        return;
    mRestoreTabOnly = restore;
    QComboBox *kind = mView->mBackupTypePopUpButton;
    kind->setCurrentIndex(restore ? kind->findData(SchedulerView::kRestoreTag) : 0);
    kind->setHidden(restore);
    mView->mBackupTypeLabel->setHidden(restore);
}

// Restore mode is left first, which shows the kind box again. Where the local entry was removed
// for the account, findData gives -1 and the kind stays as it is.
void SchedulerController::setLocalTag()
{
    setIsRestoreTab(false);
    QComboBox *kind = mView->mBackupTypePopUpButton;
    if (const int local = kind->findData(KavoraScheduleItem::kLocalBackup); local >= 0)
        kind->setCurrentIndex(local);
}

// Unticks the box without running its handler, so no running job is interrupted and no question
// appears. The time field is therefore enabled here, unless the schedule is locked.
void SchedulerController::clearStartImmediately()
{
    if (!mView->startImmediateJobButton->isChecked())
        return;
    const bool filling = std::exchange(mFilling, true);
    mView->startImmediateJobButton->setChecked(false);
    mFilling = filling;
    mView->scheduleTimeField->setEnabled(!mIsLocked);
    // The form differs from the saved schedule now: a list arriving from
    // the daemon does not tick the box again.
    markDirty();
}

// Together with editedScheduleType this is the key of a schedule: requests, matching and the
// cutoff lookup use it. Restores have kNoBackup, and accounts of the older kind get the online
// type whatever the combo box holds.
int SchedulerController::backupTypeTag() const
{
    if (isRestoreTab())
        return KavoraScheduleItem::kNoBackup;
    return mIsStovaUser ? mView->mBackupTypePopUpButton->currentData().toInt() : KavoraScheduleItem::kOnlineBackup;
}

int SchedulerController::editedScheduleType() const
{
    return isRestoreTab() ? KavoraScheduleItem::kRestoreJob : KavoraScheduleItem::kBackupJob;
}

QVariantMap SchedulerController::editedKind() const
{
    return {{QStringLiteral("scheduleType"), editedScheduleType()}, {QStringLiteral("backupType"), backupTypeTag()}};
}

void SchedulerController::send(const QString &action, const QVariantMap &schedule, const QVariantMap &cutoff)
{
    mSend(scheduleRequest(action, schedule, cutoff));
}

// The counter goes up before the request is sent, so an answer delivered within the call would
// still find it raised.
void SchedulerController::loadSchedules()
{
    ++mListsInFlight;
    send(QStringLiteral("List"));
}

// Handles the answers to List, Save and Delete. The counters are lowered first because
// showSchedules and lockSchedulerDetails read mPendingSaves to decide whether the form may be
// refilled and Save enabled.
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
    // A failed answer leaves the stored schedules, the cutoffs and the user's edits untouched, so
    // a refused save can be corrected and sent again.
    if (succeeded) {
        mFilledFromDaemon = true;
        mCutoffs = answer.value(QStringLiteral("Cutoffs")).toMap();
        showSchedules(answer.value(QStringLiteral("Schedules")).toList(), answersChange);
        // The exchange stands before the emptiness test so that the first successful list uses up
        // the request for a default even when schedules exist. Otherwise the default could appear
        // much later, after the user had deleted the last schedule. A failed list keeps the
        // request for the next one.
        if (!answersChange && std::exchange(mCreateDefaultPending, false) && mSchedules.isEmpty()) {
            ++mPendingSaves;
            ++mDefaultSavesInFlight;
            send(QStringLiteral("Save"), KavoraScheduleWire::toWire(defaultSchedule(QDateTime::currentDateTime())),
                 {{QStringLiteral("Enabled"), false},
                  {QStringLiteral("Time"), TRUtility::getDefault5AMDateValue().toSecsSinceEpoch()}});
        }
    }
    // The message comes after showSchedules on purpose: refilling may clear the label when a lock
    // has just gone. With two changes in flight the first answer leaves mPendingSaves at 1, so
    // Save stays disabled until the second.
    if (answersChange) {
        mView->SaveChangesButton->setEnabled(mPendingSaves == 0 && !mIsLocked);
        // The default schedule was no change of the user's: nothing to confirm.
        const bool defaultSave = mDefaultSavesInFlight > 0;
        if (defaultSave)
            --mDefaultSavesInFlight;
        if (!defaultSave || !succeeded)
            showMessage(succeeded ? TRLocalizedString(QStringLiteral("Changes saved.")) : reason, !succeeded);
        // Sent for each answer to a change, so also for deletes and for the default schedule, and
        // with the daemon's reason when it failed.
        emit saveFinished(succeeded, reason);
    } else if (!succeeded) {
        showMessage(reason, true);
    }
}

// Replaces the whole list. The table and the next event are renewed each time, but the form only
// when it holds no unsaved edits.
void SchedulerController::showSchedules(const QVariantList &schedules, bool afterChange)
{
    mSchedules.clear();
    for (const QVariant &entry : schedules) {
        const QVariantMap wire = entry.toMap();
        QString reason;
        // An entry that cannot be turned into a schedule is skipped, and the rest of the list is
        // still shown. The reason is not reported.
        std::optional<KavoraScheduleItem> job = KavoraScheduleWire::applyWire(KavoraScheduleItem(), wire, &reason);
        if (!job)
            continue;
        job->setStatus(wire.value(QStringLiteral("status")).toInt());
        mSchedules.append(*job);
    }
    // Only the answer to the last change in flight ends the dirty state. After two quick saves the
    // first answer shows the daemon's state before the second, and refilling from it would take
    // back what the user has just entered.
    if (afterChange && mPendingSaves == 0)
        mIsDirtyWindow = false;
    if (!mIsDirtyWindow)
        setSchedulerUI();
    fillTable();
    displayNextSchedule();
}

// Returns a copy, so it stays valid when the next answer replaces the list. Should two schedules
// have the same kind, the first in the daemon's order is used.
std::optional<KavoraScheduleItem> SchedulerController::scheduleOfEditedKind() const
{
    for (const KavoraScheduleItem &job : mSchedules)
        if (isOfEditedKind(job))
            return job;
    return std::nullopt;
}

// Fills each widget from the stored schedule of the chosen kind, or with defaults when there is
// none. mFilling covers the whole fill, since the setters emit the same signals as user input and
// would mark the form dirty or ask about a running job.
void SchedulerController::setSchedulerUI()
{
    mFilling = true;
    SchedulerView *v = mView;
    const std::optional<KavoraScheduleItem> job = scheduleOfEditedKind();
    showEditedKind();
    // -1 stands for no schedule, as in saveChanges. The range test below relies on the order of
    // the enum: the values from kHourly to kSelectedDays count as repeating, and -1 and kImmediate
    // do not tick the daily box.
    const int frequency = job ? job->frequency() : -1;
    const bool repeating = frequency >= KavoraScheduleItem::kHourly && frequency <= KavoraScheduleItem::kSelectedDays;
    v->scheduleTimeField->setTime(job ? job->scheduleTime().time() : QTime(21, 0));
    v->dailyScheduleJobButton->setChecked(repeating);
    // A daily schedule and a missing one both show all seven days. In the second case the cells
    // are disabled but ticked, so turning on the daily box starts with the full week.
    setDaysUI(frequency == KavoraScheduleItem::kDaily || !job ? QList<int>{0, 1, 2, 3, 4, 5, 6}
                                                              : job->selectedDaysForSchedule());
    for (QCheckBox *cell : std::as_const(v->mDayMatrix))
        cell->setEnabled(repeating);
    v->startImmediateJobButton->setChecked(frequency == KavoraScheduleItem::kImmediate);
    v->scheduleTimeField->setEnabled(frequency != KavoraScheduleItem::kImmediate);
    v->desktopNotificationButton->setChecked(job ? job->displayDesktopNotification() : true);
    v->startMissedJobButton->setChecked(job ? job->shouldStartMissedScheduleBackup() : true);
    v->emailNotificationButton->setChecked(job && job->sendEmailNotification());
    v->emailIdsField->setText(job ? job->emailids() : QString());
    // Set directly and not left to the toggled signal, which stays silent when the box already had
    // this value.
    v->emailIdsField->setEnabled(v->emailNotificationButton->isChecked());
    v->notifyMe->setCurrentIndex(job && job->notifyMe() == 1 ? 1 : 0);
    v->notifyMe->setEnabled(v->emailNotificationButton->isChecked());
    v->mRemoveScheduleButton->setEnabled(job.has_value());
    // Off and 05:00 until the account has one.
    const QVariantMap cutoff = mCutoffs.value(QString::number(backupTypeTag())).toMap();
    // The stored value is seconds since the epoch, but only its local time of day is shown; the
    // date in it has no effect on the form.
    const QVariant cutoffSeconds = cutoff.value(QStringLiteral("Time"));
    v->enableCutoffForScheduleJobPreferenceButton->setChecked(cutoff.value(QStringLiteral("Enabled")).toBool());
    v->cutoffTime->setTime(cutoffSeconds.isValid() ? QDateTime::fromSecsSinceEpoch(cutoffSeconds.toLongLong()).time() : TRUtility::getDefault5AMDateValue().time());
    v->cutoffTime->setEnabled(v->enableCutoffForScheduleJobPreferenceButton->isChecked());
    mFilling = false;
    // Has to come last: it takes the Remove button back from the state set above when an
    // administrator's lock applies, and it settles the Save button.
    lockSchedulerDetails();
}

// Reads the lock file again at each fill. A restore shares the online locks, and a network drive
// backup has no set and so is never locked. Either of two keys is enough: for an online backup
// these are "freqDB" and "nxttrftimeDB".
void SchedulerController::lockSchedulerDetails()
{
    // The dashboard keeps the online ("DB") and local ("LB") schedules.
    const int type = backupTypeTag();
    const QString set = type == KavoraScheduleItem::kOnlineBackup || isRestoreTab() ? QStringLiteral("DB")
                        : type == KavoraScheduleItem::kLocalBackup ? QStringLiteral("LB")
                                                                   : QString();
    const QVariantMap locks = PropertyList::readFile(TRLocalizedPath(QStringLiteral("lockDetailsPath"), {mAccount})).toMap();
    // The previous state is kept so that the label is cleared only when a lock has just gone.
    // Clearing it on each fill would wipe "Changes saved." at the next refresh.
    const bool wasLocked = mIsLocked;
    mIsLocked = !set.isEmpty()
                && (locks.value(QStringLiteral("freq") + set).toBool() || locks.value(QStringLiteral("nxttrftime") + set).toBool());
    const QString lockedText =
        TRLocalizedString(QStringLiteral("This option has been locked by Administrator. Contact your Administrator to unlock it."));
    // Said on the page, not only in a tooltip, so that a greyed Save explains itself.
    if (mIsLocked)
        showMessage(lockedText, false);
    else if (wasLocked)
        showMessage(QString(), false);
    mView->SaveChangesButton->setEnabled(!mIsLocked && mPendingSaves == 0);
    mView->mRemoveScheduleButton->setEnabled(!mIsLocked && scheduleOfEditedKind().has_value());
    for (QPushButton *button : {mView->SaveChangesButton, mView->mRemoveScheduleButton})
        button->setToolTip(mIsLocked ? lockedText : QString());
}

// Gives the ticked cells as numbers from 0 to 6 in rising order. The position in mDayMatrix is the
// day number, so the cells must keep their order and there must be at least seven.
QList<int> SchedulerController::getDaysFromUI() const
{
    QList<int> days;
    for (int day = 0; day < kWeekDays; ++day)
        if (mView->mDayMatrix.at(day)->isChecked())
            days.append(day);
    return days;
}

// Ticks the listed days and unticks the others without marking the form dirty. The earlier
// mFilling is restored, not cleared, because setSchedulerUI calls this in the middle of its own
// fill.
void SchedulerController::setDaysUI(const QList<int> &days)
{
    const bool filling = std::exchange(mFilling, true);
    for (int day = 0; day < kWeekDays; ++day)
        mView->mDayMatrix.at(day)->setChecked(days.contains(day));
    mFilling = filling;
}

// Builds a schedule from the widgets alone; nothing of the stored one is carried over. One
// checkbox sets both the desktop notification and the failure notification.
KavoraScheduleItem SchedulerController::createNewScheduleFromUI(int frequency) const
{
    const SchedulerView *v = mView;
    KavoraScheduleItem job;
    job.setScheduleType(editedScheduleType());
    job.setBackupType(backupTypeTag());
    job.setFrequency(frequency);
    job.setSelectedDaysForSchedule(getDaysFromUI());
    // Only hours, minutes and seconds are taken, so the milliseconds that QTime::currentTime left
    // in the field for an immediate start are dropped.
    const QTime picked = v->scheduleTimeField->time();
    job.setScheduleTime(QDateTime(QDate::currentDate(), QTime(picked.hour(), picked.minute(), picked.second())));
    job.setDisplayDesktopNotification(v->desktopNotificationButton->isChecked());
    job.setNotifyOnFailure(v->desktopNotificationButton->isChecked());
    job.setShouldStartMissedScheduleBackup(v->startMissedJobButton->isChecked());
    job.setSendEmailNotification(v->emailNotificationButton->isChecked());
    job.setEmailids(v->emailIdsField->text());
    job.setNotifyMe(v->notifyMe->currentData().toInt());
    // The time is set twice. The first call puts the picked time on today's date; this one
    // replaces it with the next start worked out from the job, so frequency and days must already
    // be set.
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
        // Empty parts are skipped, so a separator at the end or two in a row do no harm.
        if (address.isEmpty())
            continue;
        // A missing "@" gives -1 and a leading one gives 0, so a single comparison refuses both;
        // the next condition refuses an "@" at the end. One bad entry refuses the whole text.
        const qsizetype at = address.indexOf(QLatin1Char('@'));
        if (at <= 0 || at == address.size() - 1 || address.contains(QLatin1Char(' ')))
            return std::nullopt;
        addresses << address;
    }
    // An empty text gives an empty string, not nullopt. The caller needs the difference: empty is
    // fine while e-mail is off, malformed is not.
    return addresses.join(QLatin1Char(','));
}

// Checks come first, then the files the daemon needs, then the request. Each early return happens
// before the Save button is disabled and mPendingSaves is raised, because only an answer from the
// daemon sets these right again.
void SchedulerController::saveChanges()
{
    SchedulerView *v = mView;
    if (mIsLocked) {
        showMessage(v->SaveChangesButton->toolTip(), true);
        return;
    }
    const std::optional<QString> addresses = tidyAddresses(v->emailIdsField->text());
    // Malformed addresses are refused even while e-mail notification is off, since they are saved
    // with the schedule all the same.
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
        // Seven ticked days are saved as kDaily, one to six as kSelectedDays. With neither start
        // box on, frequency stays -1 and the save becomes a delete.
        frequency = days == kWeekDays ? KavoraScheduleItem::kDaily : KavoraScheduleItem::kSelectedDays;
    } else if (v->startImmediateJobButton->isChecked()) {
        frequency = KavoraScheduleItem::kImmediate;
        // Starts when saved, not when the box was ticked.
        const bool filling = std::exchange(mFilling, true);
        v->scheduleTimeField->setTime(QTime::currentTime());
        mFilling = filling;
    }
    QString reason;
    // Deleting a restore schedule needs neither files nor a folder, so a negative frequency skips
    // the preparation.
    if (frequency >= 0 && isRestoreTab() && !prepareScheduledRestore(&reason)) {
        showMessage(reason, true);
        return;
    }
    if (!writeNotificationDetails(&reason)) {
        showMessage(reason, true);
        return;
    }
    // Stays disabled until the answers have brought mPendingSaves back to 0, so one click cannot
    // send the same change twice.
    v->SaveChangesButton->setEnabled(false);
    ++mPendingSaves;
    if (frequency < 0) {
        // Neither box on: the schedule of this kind goes.
        send(QStringLiteral("Delete"), editedKind());
        return;
    }
    // A restore is never cut off.
    const QTime cutoff = v->cutoffTime->time();
    // For a restore the map stays empty, and scheduleRequest then leaves "Cutoff" out of the
    // message altogether. For a backup, today's date only carries the time, and the seconds are
    // dropped.
    const QVariantMap cutoffSetting =
        isRestoreTab() ? QVariantMap()
                       : QVariantMap{{QStringLiteral("Enabled"), v->enableCutoffForScheduleJobPreferenceButton->isChecked()},
                                     {QStringLiteral("Time"),
                                      QDateTime(QDate::currentDate(), QTime(cutoff.hour(), cutoff.minute())).toSecsSinceEpoch()}};
    send(QStringLiteral("Save"), KavoraScheduleWire::toWire(createNewScheduleFromUI(frequency)), cutoffSetting);
}

// Checks everything before it writes anything, so an unusable folder or an empty restore set
// leaves the stored destination as it was. On failure the text for the user is in reason, which
// must not be null.
bool SchedulerController::prepareScheduledRestore(QString *reason) const
{
    // The daemon restores the files of the last restore made on the restore
    // page, from the source that page shows now (the account, or a local
    // backup on a drive); without them the schedule would restore nothing,
    // every time.
    const QString drive = mRestoreSource ? mRestoreSource() : QString();
    // An empty drive means that the restore page shows the account itself, and the restore set is
    // then read from a different file than for a local backup.
    const QVariantList restoreSet =
        PropertyList::readFile(KVAppUser::homePath(drive.isEmpty() ? QStringLiteral("RestoreSetSizePath")
                                                                   : QStringLiteral("LocalRestoreSetSizePath"),
                                                   {mAccount}))
            .toList();
    if (restoreSet.isEmpty()) {
        *reason = TRLocalizedString(QStringLiteral("Choose the files to restore on the Restore page and restore them once; "
                                                   "the scheduled restore then restores the same files."));
        return false;
    }
    // The folder has to be absolute: a relative one would depend on the working directory of
    // whichever process resolves it. It must also exist already, as it is not created here.
    const QString folder = QDir::cleanPath(mView->mRestoreDestinationField->text().trimmed());
    const QFileInfo info(folder);
    if (mView->mRestoreDestinationField->text().trimmed().isEmpty() || !info.isAbsolute() || !info.isDir()
        || !info.isWritable()) {
        *reason = TRLocalizedString(QStringLiteral("Choose a folder you can write to for the scheduled restore."));
        return false;
    }
    QString error;
    if (!KVRestoreDestination::write(mAccount, folder, &error)) {
        *reason = TRLocalizedString(QStringLiteral("The restore folder could not be saved: %1")).arg(error);
        return false;
    }
    // The daemon's scheduler restores from the drive named there.
    if (!KVRestoreDestination::writeSourceDrive(mAccount, drive, &error)) {
        *reason = TRLocalizedString(QStringLiteral("The restore folder could not be saved: %1")).arg(error);
        return false;
    }
    return true;
}

// Changes the texts to backup or restore wording and hides the controls that do not apply: the
// cutoff for a restore, the destination for a backup. Item texts are replaced in place, so the
// selection in notifyMe is kept.
void SchedulerController::showEditedKind()
{
    SchedulerView *v = mView;
    const bool restore = isRestoreTab();
    v->mScheduleTypeTextField->setText(TRLocalizedString(restore ? QStringLiteral("Schedule restore") : QStringLiteral("Schedule backup")));
    v->mStartTimeLabel->setText(TRLocalizedString(restore ? QStringLiteral("Restore Start Time") : QStringLiteral("Start time:")));
    v->startImmediateJobButton->setText(TRLocalizedString(restore ? QStringLiteral("Start the Restore immediately")
                                                                  : QStringLiteral("Start the backup immediately")));
    v->startMissedJobButton->setText(TRLocalizedString(restore ? QStringLiteral("Start the missed scheduled restore when computer is turned on")
                                                               : QStringLiteral("Start the missed scheduled backup when computer is turned on")));
    v->notifyMe->setItemText(0, TRLocalizedString(restore ? QStringLiteral("after every restore") : QStringLiteral("after every backup")));
    v->notifyMe->setItemText(1, TRLocalizedString(restore ? QStringLiteral("only when a restore fails")
                                                          : QStringLiteral("only when a backup fails")));
    for (QWidget *cutoff : {static_cast<QWidget *>(v->enableCutoffForScheduleJobPreferenceButton), static_cast<QWidget *>(v->cutoffTime)})
        cutoff->setHidden(restore);
    for (QWidget *destination : {static_cast<QWidget *>(v->mRestoreDestinationTitle), static_cast<QWidget *>(v->mRestoreDestinationField),
                                 static_cast<QWidget *>(v->mChooseRestoreDestinationButton)})
        destination->setHidden(!restore);
    // Reads the saved folder again at each fill. A folder chosen but not yet saved survives
    // because choosing it marked the form dirty, which holds back refills by incoming lists.
    if (restore)
        v->mRestoreDestinationField->setText(KVRestoreDestination::read(mAccount));
}

// Saves nothing itself: it only notes the wish and asks for a list. The default is sent by
// didReceiveScheduleDetails once a list shows that the account has no schedule.
void SchedulerController::createDefaultSchedule()
{
    mCreateDefaultPending = true;
    loadSchedules();
}

KavoraScheduleItem SchedulerController::defaultSchedule(const QDateTime &now)
{
    KavoraScheduleItem job;
    job.setScheduleType(KavoraScheduleItem::kBackupJob);
    job.setBackupType(KavoraScheduleItem::kOnlineBackup);
    job.setFrequency(KavoraScheduleItem::kDaily);
    job.setDisplayDesktopNotification(true);
    job.setNotifyOnFailure(true);
    job.setShouldStartMissedScheduleBackup(true);
    // A proposal for tomorrow, the 1st, lands on this month's 1st, which
    // has passed: the job then starts in three hours.
    const QDateTime proposed = KavoraScheduleNextRun::recommendedCalendarDateForSchedule(now);
    // Only day and time come from the proposal; year and month are those of now. On 10 June at
    // 22:00 a proposal for the 11th at 02:00 is kept. On 30 June at 22:00 one for 1 July at 02:00
    // becomes 1 June, which is past, so the job is set to 1 July at 01:00. A day this month does
    // not have takes the same way out.
    QDateTime at(QDate(now.date().year(), now.date().month(), proposed.date().day()), proposed.time());
    if (!at.isValid() || at < now)
        at = now.addSecs(3 * 3600);
    job.setScheduleTime(at);
    return job;
}

// Deletes by kind, not by identity, so it affects the schedule the form shows. Unsaved edits are
// given up at once, which lets the next successful answer refill the form.
void SchedulerController::removeSchedule()
{
    if (mIsLocked)
        return;
    ++mPendingSaves;
    mIsDirtyWindow = false;
    send(QStringLiteral("Delete"), editedKind());
}

QString SchedulerController::notificationDetailsPath(const QString &account)
{
    return KVAppUser::homePath(QStringLiteral("NotificationDetailsFilePath"), {account});
}

// The form is always turned into a daily schedule here, whichever box is on. saveChanges calls
// this before it branches, so the details are also written when the save ends in a delete.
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

// Picks the earliest time and gives nullopt for an empty list. The test is "not earlier than", so
// of two jobs at the same time the later one in the list wins.
std::optional<KavoraScheduleItem> SchedulerController::getNextSchedule(const QList<KavoraScheduleItem> &jobs)
{
    std::optional<KavoraScheduleItem> next;
    for (const KavoraScheduleItem &job : jobs)
        if (!next || !(next->scheduleTime() < job.scheduleTime()))
            next = job;
    return next;
}

// A running job is announced before any coming one, even if another schedule has an earlier time.
// The list is empty before the first answer, which reads as "No Event".
QString SchedulerController::nextEventText() const
{
    for (const KavoraScheduleItem &job : mSchedules)
        if (job.status() == KavoraScheduleItem::kInProgress)
            return TRLocalizedString(job.scheduleType() == KavoraScheduleItem::kRestoreJob
                                         ? QStringLiteral("Scheduled restore is in progress...")
                                         : QStringLiteral("Scheduled backup is in progress..."));
    const std::optional<KavoraScheduleItem> next = getNextSchedule(mSchedules);
    return next ? KVDisplayFormat::dateTime(next->scheduleTime()) : TRLocalizedString(QStringLiteral("No Event"));
}

void SchedulerController::displayNextSchedule()
{
    mView->mNextEventLabel->setText(nextEventText());
    // Enabled again once the stopped job has ended.
    const bool running = getRunningScheduleOfCurrentUser().has_value();
    // mStopSent is cleared here and not when the stop is sent, so until a list shows no running
    // job the user is neither asked again nor able to press Stop twice.
    if (!running) {
        mStopSent = false;
        mView->mStopScheduleButton->setEnabled(true);
    }
    mView->mStopScheduleButton->setHidden(!running);

    // All scheduled jobs switched off is said instead of a time they will
    // not keep; the daemon's status file is readable by all.
    QFile status(TRLocalizedString(QStringLiteral("SchedulerStatusFilePath")));
    // Only a file that can be read and holds exactly "0" apart from blanks means disabled. A
    // missing or unreadable file counts as enabled.
    const bool disabled = status.open(QIODevice::ReadOnly) && status.readAll().trimmed() == "0";
    const QString disabledText = TRLocalizedString(QStringLiteral("Backup status : Disabled"));
    // The three arguments change roles. While a job runs they are the progress text, the disabled
    // notice or nothing, and the account; otherwise a heading, the next time or the disabled
    // notice, and an empty account.
    if (running)
        emit schedulerSummaryChanged(mView->mNextEventLabel->text(), disabled ? disabledText : QString(), mAccount);
    else
        emit schedulerSummaryChanged(TRLocalizedString(QStringLiteral("Next Scheduled Event")),
                                     disabled ? disabledText : mView->mNextEventLabel->text(), QString());
}

// The row count is set first because setItem needs an existing row. The table takes ownership of
// each new item and deletes the one it replaces, so refilling does not leak.
void SchedulerController::fillTable()
{
    QTableWidget *table = mView->mSchedulesTable;
    table->setRowCount(int(mSchedules.size()));
    table->setHidden(mSchedules.isEmpty());
    mView->mNoScheduleLabel->setHidden(!mSchedules.isEmpty());
    for (int row = 0; row < mSchedules.size(); ++row) {
        const KavoraScheduleItem &job = mSchedules.at(row);
        const QString status = job.statusString().isEmpty() ? TRLocalizedString(QStringLiteral("Waiting")) : job.statusString();
        const QStringList cells = {kindText(job), job.scheduledDays(), KVDisplayFormat::dateTime(job.scheduleTime()), status};
        for (int column = 0; column < cells.size(); ++column) {
            auto *cell = new QTableWidgetItem(cells.at(column));
            cell->setToolTip(cells.at(column));
            table->setItem(row, column, cell);
        }
    }
}

std::optional<KavoraScheduleItem> SchedulerController::getRunningScheduleOfCurrentUser() const
{
    for (const KavoraScheduleItem &job : mSchedules)
        if (job.status() == KavoraScheduleItem::kInProgress)
            return job;
    return std::nullopt;
}

// Both parts have to match. The backup type alone would not do, as the schedule type is what tells
// a restore from a backup.
bool SchedulerController::isOfEditedKind(const KavoraScheduleItem &job) const
{
    return job.scheduleType() == editedScheduleType() && job.backupType() == backupTypeTag();
}

// Static, so it also serves accounts without an open form. The restore test comes first: a restore
// gives operation type 2, a local backup 1, and online and network drive backups both give 0.
QVariantMap SchedulerController::stopRequest(const QString &account, const KavoraScheduleItem &job)
{
    // The daemon stops the account's running operation of this type only
    // when this profile started it; the scheduler then moves the job on.
    const int operationType = job.scheduleType() == KavoraScheduleItem::kRestoreJob ? 2
                              : job.backupType() == KavoraScheduleItem::kLocalBackup ? 1
                                                                                     : 0;
    return {{QStringLiteral("type"), QStringLiteral("clientCoreOperation")},
            {QStringLiteral("data"), QVariantMap{{QStringLiteral("profileName"), KVAppUser::profileName()},
                                                 {QStringLiteral("userName"), account},
                                                 {QStringLiteral("operationStartType"), 1},
                                                 {QStringLiteral("operationType"), operationType},
                                                 {QStringLiteral("actionType"), 3},
                                                 {QStringLiteral("operationData"), QVariantMap()}}}};
}

// A local backup goes to the installed local stop function if there is one; everything else,
// network drive backups included, goes to the daemon. Nothing waits for the job to end: mStopSent
// records that a stop is under way.
void SchedulerController::stopScheduleOperation(const KavoraScheduleItem &job)
{
    if (job.scheduleType() != KavoraScheduleItem::kRestoreJob && job.backupType() == KavoraScheduleItem::kLocalBackup && mLocalBackupStop)
        mLocalBackupStop(mAccount);
    else
        mSend(stopRequest(mAccount, job));
    mStopSent = true;
    mView->mStopScheduleButton->setEnabled(false);
    showMessage(TRLocalizedString(QStringLiteral("Stopping the scheduled job...")), false);
}

// Empty maps are left out instead of being sent as empty values, so a List request carries nothing
// but its action.
QVariantMap SchedulerController::scheduleRequest(const QString &action, const QVariantMap &schedule, const QVariantMap &cutoff)
{
    QVariantMap data{{QStringLiteral("Action"), action}};
    if (!schedule.isEmpty())
        data.insert(QStringLiteral("Schedule"), schedule);
    if (!cutoff.isEmpty())
        data.insert(QStringLiteral("Cutoff"), cutoff);
    return {{QStringLiteral("type"), kMessageName}, {QStringLiteral("data"), data}};
}

// Builds the requests but sends none; the caller has to send them in the order given. It works on
// the daemon's raw entries, so one that could not be read as a full schedule is still removed.
QList<QVariantMap> SchedulerController::removeAllScheduleJobsOfUser(const QString &account, const QVariantList &schedules)
{
    QList<QVariantMap> stops;
    QList<QVariantMap> removals;
    for (const QVariant &entry : schedules) {
        const QVariantMap wire = entry.toMap();
        // Its kind alone says which operation to stop.
        KavoraScheduleItem job;
        job.setScheduleType(wire.value(QStringLiteral("scheduleType")).toInt());
        job.setBackupType(wire.value(QStringLiteral("backupType")).toInt());
        if (wire.value(QStringLiteral("status")).toInt() == KavoraScheduleItem::kInProgress)
            stops.append(stopRequest(account, job));
        removals.append(scheduleRequest(QStringLiteral("Delete"), {{QStringLiteral("scheduleType"), wire.value(QStringLiteral("scheduleType"))},
                                                                   {QStringLiteral("backupType"), wire.value(QStringLiteral("backupType"))}}));
    }
    // Stops go ahead of all removals, so that a job is told to stop while its schedule still
    // exists. Two schedules of which one runs give three requests: one stop, then two deletes.
    return stops + removals;
}

// The job is copied before the question is shown, because a list arriving while the alert is open
// replaces mSchedules. mStopSent is tested before asking, so a job already being stopped raises no
// question.
void SchedulerController::askToStopRunningSchedule()
{
    const std::optional<KavoraScheduleItem> running = getRunningScheduleOfCurrentUser();
    if (running && !mStopSent && mAsk(TRLocalizedString(QLatin1String(kStopQuestion))))
        stopScheduleOperation(*running);
}

// Has three results: nullopt when no running job is affected and nothing was asked, true when the
// user agreed and the stop was sent, false when the user refused. Callers must keep nullopt and
// false apart, since only a refusal cancels the edit.
std::optional<bool> SchedulerController::interruptRunningJob(const char *question,
                                                            const std::function<bool(const KavoraScheduleItem &)> &concerns)
{
    const std::optional<KavoraScheduleItem> running = getRunningScheduleOfCurrentUser();
    // A job of another kind than the one in the form is left alone, and concerns narrows it
    // further, for example to repeating jobs when the time is changed.
    if (mStopSent || !running || !isOfEditedKind(*running) || !concerns(*running))
        return std::nullopt;
    if (!mAsk(TRLocalizedString(QLatin1String(question)))) {
        // The form shows the stored schedule again.
        mIsDirtyWindow = false;
        setSchedulerUI();
        return false;
    }
    stopScheduleOperation(*running);
    return true;
}

// Ticking the box asks about any running job of this kind. Unticking asks only if the running job
// is itself an immediate one, because a repeating job is not touched by that.
void SchedulerController::ImmidiatelyRunSchedule(bool on)
{
    if (mFilling)
        return;
    SchedulerView *v = mView;
    const std::optional<bool> stopped =
        interruptRunningJob(on ? kStopForImmediateQuestion : kStopAndDeleteQuestion, [on](const KavoraScheduleItem &job) {
            return on || job.frequency() == KavoraScheduleItem::kImmediate;
        });
    // Comparing the optional with false is true only for an explicit refusal; nullopt, where
    // nothing was running, compares unequal and goes on.
    if (stopped == false)
        return;
    markDirty();
    // Agreeing to stop while unticking already disposes of the schedule, so there is nothing left
    // to save. The dirty flag set just above is taken back to let the next list refill the form.
    if (stopped && !on) {
        // The running one-time job was the schedule of this kind; the
        // scheduler drops it once stopped.
        v->scheduleTimeField->setEnabled(!mIsLocked);
        mIsDirtyWindow = false;
        return;
    }
    const bool filling = std::exchange(mFilling, true);
    if (on) {
        // Clears the other choice and its days while mFilling holds back the daily box's own
        // question. Since no day stays ticked, turning the daily box on later finds an empty
        // selection and starts with the full week again.
        v->dailyScheduleJobButton->setChecked(false);
        setDaysUI({});
        for (QCheckBox *cell : std::as_const(v->mDayMatrix))
            cell->setEnabled(false);
        v->scheduleTimeField->setTime(QTime::currentTime());
    }
    v->scheduleTimeField->setEnabled(!on && !mIsLocked);
    mFilling = filling;
}

// The gate for user edits: signals caused by filling end here. A real edit also clears the last
// message, which spoke of the form as it was before.
void SchedulerController::markDirty()
{
    if (mFilling)
        return;
    mIsDirtyWindow = true;
    mView->mMessageLabel->clear();
}

// The colour is set with each text because the label keeps its style, and a success shown after a
// failure would otherwise stay red.
void SchedulerController::showMessage(const QString &text, bool failure)
{
    mView->mMessageLabel->setStyleSheet(failure ? QStringLiteral("color: #b00020;") : QStringLiteral("color: #2e7d32;"));
    mView->mMessageLabel->setText(text);
}
