#pragma once
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QUrl>

#include "KavoraMonitor/PushNote/DisplayController_PushNote.h"

// The monitor's notes on the desktop, through org.freedesktop.Notifications
// on the user's session bus. A note about a file or folder of the Devar
// Ereze folder can be clicked: the desktop's "default" action opens that
// folder. The quota-exceeded note offers to upgrade the account. Notes go
// away after 10 seconds, the quota-exceeded one after 600. The note on show
// is not shown again while it stays (a sync engine repeats its note as long
// as the state lasts). Sent without waiting; where no notice server runs
// the note shows in the monitor's own small window at the top right of the
// screen instead.
class KVMonitorNotices : public QObject
{
    Q_OBJECT
public:
    explicit KVMonitorNotices(QObject *parent = nullptr);

    // folder: what a click opens (none: the note is not clickable).
    void show(const QString &title, const QString &text, const QString &folder = QString());
    // Expiry of a note in milliseconds.
    static int timeoutFor(const QString &text) { return DisplayController_PushNote::closeAfterMs(text); }
    DisplayController_PushNote &noteWindow() { return mNoteWindow; }

signals:
    // The quota note's upgrade action was chosen.
    void upgradeRequested();

private slots:
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);

private:
    void notify(const QString &title, const QString &text, const QUrl &target);
    void showInWindow(const QString &text, const QUrl &target);

    DisplayController_PushNote mNoteWindow;
    // What a click on a note opens.
    QHash<uint, QUrl> mTargets;
    QSet<uint> mQuotaNotes;
    // The last note, its id once the server gave it, and when it goes.
    QString mShownText;
    uint mShownId = 0;
    QDeadlineTimer mShownUntil;
};
