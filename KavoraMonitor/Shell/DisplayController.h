#pragma once
#include "KavoraMonitor/Logs/KVSessionLogList.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

class DisplayWindow;

// The notice windows of the monitor, for backups and for the sync engine
// alike: one DisplayWindow at a time for a job or quota report, closed by
// itself after kCloseAfterMs, its close, view-logs and upgrade buttons
// passed on. Its "View Logs" opens the session-log window, which lists the
// backup and the sync session logs newest first (sortByDate).
class DisplayController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCloseAfterMs = 120000;

    explicit DisplayController(QObject *parent = nullptr);
    ~DisplayController() override;

    // The report ("Title", "Message", "Subtitle1" to "Subtitle3",
    // "UsedQuota") in a new window, replacing the one on show.
    void displayMessage(const QVariantMap &notice);
    void close();
    DisplayWindow *displayWindow() const;
    bool isCloseTimerActive() const { return mCloseTimer.isActive(); }
    // The window's "View Logs".
    void didClickViewLogs();
    // Whether record b started before record a: sorting with it puts the
    // newest log first.
    static bool sortByDate(const KVSessionLogList::Entry &a, const KVSessionLogList::Entry &b);

signals:
    void viewLogsRequested();
    void upgradeAccount();

private:
    QPointer<DisplayWindow> mWindow;
    QTimer mCloseTimer;
};
