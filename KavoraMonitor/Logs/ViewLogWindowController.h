#pragma once
#include <QWidget>

class LogViewController;
class QPushButton;

// The log viewer: the application's log page, on the desktop user's daily
// log index, in a window of the monitor's own, so that the logs can be
// read, and the dashboard's deletions done, while the application is not
// running.
class ViewLogWindowController : public QWidget
{
    Q_OBJECT
public:
    explicit ViewLogWindowController(QWidget *parent = nullptr);

    LogViewController *logViewController() const { return mLogViewController; }
    // Reads the stored period again and brings the window forward, its
    // first row selected.
    void showLogsWindow();

    // Asks for the same logs in the application's window instead.
    QPushButton *viewLogsInKavoraButton;

signals:
    void viewLogsInKavoraRequested();

private:
    LogViewController *mLogViewController;
};
