#pragma once
#include <QObject>
#include <QString>

class KVVersionController;
class KVVersionHistoryWindow;
class QTimer;

// The versions tool's start: one controller and its window, and the poll of
// the trigger file, which another program writes with the full path of the
// file whose versions the user asked for, and of the end request, which the
// sync engine writes when the sync account changes: a tool started before
// the request's time ends, as the versions it shows may be another
// account's.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTriggerPollMs = 5000;

    // A tool started before an end request ends at its next look; started
    // is when the tool began (its process's start in the program, now by
    // default).
    explicit AppDelegate(const QString &consoleUser, QObject *parent = nullptr);
    AppDelegate(const QString &consoleUser, qint64 startedMs, QObject *parent = nullptr);
    static qint64 processStartedMs();
    ~AppDelegate() override;

    // home + "/Downloads/.version.txt".
    static QString triggerFile(const QString &consoleUser);
    // One look at the trigger file: when it is there, it is read, removed
    // and its path listed. Before it, one look at the end request: when it
    // asks tools started before its time to end, the application quits.
    void versions();

    KVVersionController *controller() const { return mVersionController; }
    KVVersionHistoryWindow *window() const { return mWindow; }

private:
    QString mConsoleUser;
    qint64 mStartedMs;
    KVVersionController *mVersionController;
    KVVersionHistoryWindow *mWindow;
    QTimer *versionTimer;
};
