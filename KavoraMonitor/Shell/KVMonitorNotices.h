#pragma once
#include <QDeadlineTimer>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <QObject>

// The monitor's notes on the desktop, through org.freedesktop.Notifications
// on the user's session bus. A note about a file or folder of the Devar
// Ereze folder can be clicked: the desktop's "default" action opens that
// folder. The quota-exceeded note offers to upgrade the account. Notes go away after 10 seconds, the quota-exceeded one after 600.
// The note on show is not shown again while it stays (a sync engine
// repeats its note as long as the state lasts). Sent without waiting;
// dropped when no notice server runs.
class KVMonitorNotices : public QObject
{
    Q_OBJECT
public:
    explicit KVMonitorNotices(QObject *parent = nullptr);

    // folder: what a click opens (none: the note is not clickable).
    void show(const QString &title, const QString &text, const QString &folder = QString());
    // A note whose click opens a page (none: not clickable).
    void showLink(const QString &title, const QString &text, const QUrl &link);
    // Expiry of a note in milliseconds.
    static int timeoutFor(const QString &text);

signals:
    // The quota note's upgrade action was chosen.
    void upgradeRequested();

private slots:
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);

private:
    void notify(const QString &title, const QString &text, const QUrl &target);

    // What a click on a note opens.
    QHash<uint, QUrl> mTargets;
    QSet<uint> mQuotaNotes;
    // The last note, its id once the server gave it, and when it goes.
    QString mShownText;
    uint mShownId = 0;
    QDeadlineTimer mShownUntil;
};
