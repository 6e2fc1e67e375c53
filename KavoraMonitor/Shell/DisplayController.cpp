#include "KavoraMonitor/Shell/DisplayController.h"

#include "KavoraMonitor/Shell/DisplayWindow.h"

DisplayController::DisplayController(QObject *parent) : QObject(parent)
{
    mCloseTimer.setSingleShot(true);
    connect(&mCloseTimer, &QTimer::timeout, this, &DisplayController::close);
}

DisplayController::~DisplayController()
{
    if (mWindow)
        mWindow->close();
}

void DisplayController::displayMessage(const QVariantMap &notice)
{
    close();
    mWindow = new DisplayWindow(notice);
    mWindow->setAttribute(Qt::WA_DeleteOnClose);
    connect(mWindow, &DisplayWindow::upgradeAccount, this, &DisplayController::upgradeAccount);
    connect(mWindow, &DisplayWindow::viewLogs, this, &DisplayController::didClickViewLogs);
    mWindow->showMessage();
    mCloseTimer.start(kCloseAfterMs);
}

void DisplayController::close()
{
    mCloseTimer.stop();
    if (mWindow)
        mWindow->close();
}

void DisplayController::didClickViewLogs()
{
    emit viewLogsRequested();
}

bool DisplayController::sortByDate(const KVSessionLogList::Entry &a, const KVSessionLogList::Entry &b)
{
    return KVSessionLogList::sortByDate(a, b);
}

DisplayWindow *DisplayController::displayWindow() const
{
    return mWindow;
}
