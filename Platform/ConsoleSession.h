#pragma once
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// Who is logged in at the machine's console, the login history, and a watcher
// that reports when that changes.
//
// The console user is the user of the active session on seat0 as the login
// manager records it (/run/systemd/seats/seat0 and /run/systemd/sessions/*).
// While a greeter (the graphical login screen) is the active session, the
// answer is kLoginWindow. Without a login manager the session records of
// /run/utmp decide: the user logged in on the active virtual terminal or on
// a local X display. The environment variable KAVORA_CONSOLE_USER, when set
// (even to the empty text), is the answer instead, so tests need no real
// login. Every file is read below the root prefix (KavoraRoot).
class ConsoleSession : public QObject
{
    Q_OBJECT
public:
    // The console user while the login screen is shown.
    static const QString kLoginWindow;

    // The current console user; empty when nobody is logged in at it.
    static QString consoleUserName();

    // The user of the most recent console login in the login history
    // (/var/log/wtmp, local terminals and displays only); empty when the
    // history cannot be read or holds none.
    static QString lastConsoleUserName();

    // The users that have a login session now, each once, in record order
    // (login-manager sessions other than the login screen's, then /run/utmp
    // user-process records). With
    // KAVORA_CONSOLE_USER set: that user alone, or nobody when it is empty.
    static QStringList sessionUserNames();
    static bool hasSession(const QString &userName);

    // The watcher. It reports nothing until start() and then only changes;
    // it lives in the thread of its creator (give it a thread with an event
    // loop).
    explicit ConsoleSession(QObject *parent = nullptr);

    // Records the present state and watches the session records (file
    // changes, plus a poll every pollMs milliseconds as a safety net).
    void start(int pollMs = 2000);
    void stop();
    // Compares the present state with the last one and emits the signals for
    // what changed. The watcher calls it; tests call it after changing the
    // override.
    void checkNow();

signals:
    // The console user changed (the raw value: may be kLoginWindow or empty).
    void consoleUserChanged(const QString &userName);
    // The active session of the console changed: the one that was active
    // resigned, the new one became active (user switching, login, logout).
    void sessionDidResignActive(const QString &userName);
    void sessionDidBecomeActive(const QString &userName);

private:
    struct State
    {
        QString sessionId;
        QString userName;
    };
    static State currentState();
    void watchFiles();

    QTimer mPollTimer;
    QFileSystemWatcher mWatcher;
    State mLast;
};
