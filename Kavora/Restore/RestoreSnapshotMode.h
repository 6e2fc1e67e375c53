#pragma once
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

class RemoteViewController;
class SnapshotCalendar;

// The snapshot view of a deduplicated account: the restore page lists and
// restores the device as it stood at a moment the user picks in the
// calendar window, with a restore set of its own. This class owns whether
// the page is in that view and its moment; entering and leaving save the
// ticks made so far, empty the view's set and list the tree again through
// the page.
class RestoreSnapshotMode : public QObject
{
    Q_OBJECT
public:
    explicit RestoreSnapshotMode(RemoteViewController *page);

    bool isActive() const { return isSnapShotForDedup; }
    // The chosen moment, "MM-dd-yyyy HH:mm:ss" in local time (empty outside the view).
    QString endDate() const { return mEndDate; }
    // The moment as the storage tool takes it.
    QString endMicroseconds() const { return snapshotEndMicroseconds(mEndDate); }
    static QString snapshotEndMicroseconds(const QString &localDate);

    // Opens the calendar (deduplicated accounts; the device check first
    // when this computer has no device); its OK enters the view.
    void snapShotForDedupAction();
    SnapshotCalendar *calendarWindow() const;
    void enterSnapshotView(const QDateTime &moment);
    void leaveSnapshotView();
    // A new page starts on the account as it stands.
    void reset();

private:
    RemoteViewController *mPage;
    QPointer<SnapshotCalendar> mCalendarWindow;
    bool isSnapShotForDedup = false;
    QString mEndDate;
};
