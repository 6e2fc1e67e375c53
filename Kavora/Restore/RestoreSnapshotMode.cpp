/*
 * Switches the restore page between the account as it stands now and as it stood at a chosen
 * moment. The calendar's accepted signal leads to enterSnapshotView, which stores the moment as
 * local-time text, and leaveSnapshotView clears it. Both flush waiting ticks first and ask for a
 * new tree listing last, once the mode and moment are settled.
 */
#include "Kavora/Restore/RestoreSnapshotMode.h"

#include "CommonSources/Utility/KVDisplayFormat.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/RestoreView.h"
#include "Kavora/Restore/SnapshotCalendar.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QLabel>

#include <algorithm>

RestoreSnapshotMode::RestoreSnapshotMode(RemoteViewController *page) : QObject(page), mPage(page) {}

QString RestoreSnapshotMode::snapshotEndMicroseconds(const QString &localDate)
{
    const QDateTime moment = QDateTime::fromString(localDate, QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    // Text without a zone is read as local time; in a UTC zone "01-01-1970 00:00:01" gives
    // "1000000". Empty or malformed text gives an empty string.
    return moment.isValid() ? QString::number(moment.toSecsSinceEpoch() * 1000000) : QString();
}

void RestoreSnapshotMode::reset()
{
    isSnapShotForDedup = false;
    mEndDate.clear();
}

void RestoreSnapshotMode::snapShotForDedupAction()
{
    if (!mPage->restoreView() || !TRUtility::isDedupServer())
        return;
    if (mPage->isAdoptToComputerPromptNeeded()) {
        mPage->checkForDevicesAndSHowAdoptWindowIsLoginTime(false);
        return;
    }
    // Made and connected once, then reused, so one OK enters the view once.
    if (!mCalendarWindow) {
        mCalendarWindow = new SnapshotCalendar(mPage->view());
        connect(mCalendarWindow, &QDialog::accepted, this, [this] { enterSnapshotView(mCalendarWindow->chosenMoment()); });
    }
    mCalendarWindow->resetToNow();
    mCalendarWindow->open();
}

void RestoreSnapshotMode::enterSnapshotView(const QDateTime &moment)
{
    RestoreView *view = mPage->restoreView();
    if (!view || !moment.isValid())
        return;
    // A moment still to come holds nothing more than now does.
    const QDateTime chosen = std::min(moment, QDateTime::currentDateTime());
    // Milliseconds are dropped, so 14:05:09.730 becomes 14:05:09 and the label matches the stored
    // text.
    const QDateTime toTheSecond(chosen.date(), QTime(chosen.time().hour(), chosen.time().minute(), chosen.time().second()));
    // The ticks made so far belong to the files as they are now.
    mPage->flushRestoreSet();
    isSnapShotForDedup = true;
    // Runs with the mode already on, so that the view's set is emptied, not the ordinary one.
    mPage->discardRestoreSet();
    mEndDate = toTheSecond.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    mPage->hideRestoreVersionWindowIfItIsOpened();
    view->mSnapshotBackupLabel->setText(tr("List of files backed up on or before %1").arg(KVDisplayFormat::dateTime(toTheSecond)));
    mPage->showSnapshotControls(true);
    mPage->refreshRestoreTree();
}

void RestoreSnapshotMode::leaveSnapshotView()
{
    // Without this check, a call outside the view would discard the ordinary restore set.
    if (!isSnapShotForDedup)
        return;
    mPage->flushRestoreSet();
    mPage->discardRestoreSet();
    // Only after the discard, which still needs the mode on, and before the refresh, which needs
    // it off.
    reset();
    mPage->showSnapshotControls(false);
    if (mPage->restoreView())
        mPage->refreshRestoreTree();
}

SnapshotCalendar *RestoreSnapshotMode::calendarWindow() const
{
    // Null until the calendar is first opened.
    return mCalendarWindow;
}
